// A key scan that both back ends share. Inside a transaction it reads from
// the rows the connection already holds for the key (the read cache) where
// they cover its position, and extends them when it reads on from their
// end, with batches growing up to the driver's largest; elsewhere it reads
// batches of its own, each continuing after the last row read ("(k1, ...,
// ID) > (its values)"), so that no statement stays open across the caller's
// writes and a scan costs the same wherever it starts.
//
// The scan belongs to the thread of its store and must not outlive it.
#ifndef PAYROLL_DATA_SQL_RANGED_SCAN_H_
#define PAYROLL_DATA_SQL_RANGED_SCAN_H_

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "buffered_rows.h"
#include "payroll/error.h"
#include "sql/field_codec.h"
#include "sql/read_cache.h"

namespace payroll {

// What a driver's batch of a key scan tells beside its records: the stored
// key values of its last row, and whether every row is stored with the key
// values its record gives. The schema's checks make that so for every row
// (no trailing blank, nothing past a field's width, dates that are dates),
// and then the rows are ordered by their records and the read cache can
// hold them; a row stored otherwise (written past the checks) is read as
// the engine orders it, the scan going on after its stored values, and the
// batch is not held. Allocates nothing once its buffers have grown.
class StoredKeys {
 public:
  // Before the first row of a batch of `key`.
  void Start(const KeyDesc& key) {
    key_ = &key;
    as_in_records_ = true;
    last_as_in_record_ = true;
    row_as_in_record_ = true;
    differs_.assign(static_cast<size_t>(key.field_count), 0);
  }

  // The stored value `c` of the key's field k, decoded into `row` already.
  template <typename Column>
  void Read(int k, const Column& c, const char* row) {
    const FieldDesc& f = key_->table->fields[key_->fields[k]];
    if (!StoredAsInRecord(c, f, row)) NotAsInRecord(k, c);
  }
  // The same for a value `c` of the key's field k that is not stored as its
  // record gives it (DecodeKeyField returned false).
  template <typename Column>
  void NotAsInRecord(int k, const Column& c) {
    const FieldDesc& f = key_->table->fields[key_->fields[k]];
    if (row_as_in_record_) {
      last_.resize(static_cast<size_t>(key_->field_count));
      row_as_in_record_ = false;
    }
    differs_[static_cast<size_t>(k)] = 1;
    last_[static_cast<size_t>(k)] = StoredValue(c, f);
  }

  // After the key fields of a row: `row` is its record.
  void EndRow(const char* row) {
    last_as_in_record_ = row_as_in_record_;
    if (row_as_in_record_) return;
    as_in_records_ = false;
    for (int k = 0; k < key_->field_count; ++k) {
      const auto i = static_cast<size_t>(k);
      if (differs_[i] == 0) FieldValueInto(key_->table->fields[key_->fields[k]], row, &last_[i]);
      differs_[i] = 0;
    }
    row_as_in_record_ = true;
  }

  // True when every row of the batch is stored with its record's key values.
  bool as_in_records() const { return as_in_records_; }
  // True when the last row read is; else last() holds its stored values.
  bool last_as_in_record() const { return last_as_in_record_; }
  const SqlKey& last() const { return last_; }

 private:
  const KeyDesc* key_ = nullptr;
  bool as_in_records_ = true;
  bool last_as_in_record_ = true;
  bool row_as_in_record_ = true;
  std::vector<char> differs_;  // per key field: the current row's stored value is not its record's
  SqlKey last_;
};

// The room of a key scan besides its rows: its positions and what its
// batches told of their stored keys, kept from one scan for the next so
// that scans that follow one another allocate nothing once their buffers
// have grown.
struct ScanRoom {
  std::vector<char> rows;  // a finished scan's, empty
  std::vector<int64_t> ids;
  ScanPosition position;
  ScanPosition from;
  StoredKeys stored;
  std::vector<int> key_position;  // per field of the table: its place in the key, or -1
};

// The room of finished scans of one store, a few at a time. Shared with
// the scans; used by the store's thread.
class ScanRoomPool {
 public:
  static constexpr size_t kMaxSpare = 4;  // scans open together: a chain, a history, a policy's

  // A finished scan's room, or new room.
  std::unique_ptr<ScanRoom> Take() {
    if (spare_.empty()) return std::make_unique<ScanRoom>();
    std::unique_ptr<ScanRoom> room = std::move(spare_.back());
    spare_.pop_back();
    return room;
  }
  void Give(std::unique_ptr<ScanRoom> room) {
    if (spare_.size() < kMaxSpare) spare_.push_back(std::move(room));
  }

 private:
  std::vector<std::unique_ptr<ScanRoom>> spare_;
};

class RangedScan : public HintedScan {
 public:
  // A scan that starts past the end of the rows held reads as far ahead as
  // they were being read (the scans move forward through the key, each
  // reading a few rows: one employee's after another's), not from its hint:
  // a query costs a round trip on a server and a statement's binding, seek
  // and reset in process, several rows' reading either way, and the rows
  // read ahead serve the scans that follow.
  // `pool` (may be null) lends the scan the room of a finished one and
  // takes its own back when it ends. Each query that reads on asks for
  // `growth` times the rows of the last (a power of two), up to `max_batch`
  // (one too): a driver whose query costs a round trip grows faster, and
  // may ask for more than kFirstScanBatch rows (`first_batch`) in the first
  // query of a key never scanned to a read.
  RangedScan(const KeyDesc& key, std::shared_ptr<ScanHints> hints, std::shared_ptr<ScanRoomPool> pool,
             const void* record, int max_batch, int growth = 2, int first_batch = kFirstScanBatch)
      : HintedScan(key, std::move(hints), first_batch),
        max_batch_(max_batch),
        growth_(growth),
        pool_(std::move(pool)),
        room_(pool_ != nullptr ? pool_->Take() : std::make_unique<ScanRoom>()),
        pos_(room_->position),
        from_(room_->from),
        stored_(room_->stored) {
    rows_.swap(room_->rows);
    ids_.swap(room_->ids);
    room_->key_position.assign(static_cast<size_t>(key.table->field_count), -1);
    for (int k = 0; k < key.field_count; ++k) room_->key_position[static_cast<size_t>(key.fields[k])] = k;
    pos_.Before(record, size_);
    want_ = batch_;
  }
  ~RangedScan() override {
    if (pool_ == nullptr) return;
    Drop();
    room_->rows.swap(rows_);
    room_->ids.swap(ids_);
    pool_->Give(std::move(room_));
  }
  RangedScan(const RangedScan&) = delete;
  RangedScan& operator=(const RangedScan&) = delete;

  // As this scan's end and a new scan of the key from `record` would leave
  // it, keeping its room.
  bool Restart(const KeyDesc& key, const void* record) override {
    if (&key != &key_) return false;
    StartAgain();
    Drop();
    pos_.Before(record, size_);
    want_ = batch_;
    done_ = false;
    stepping_ = false;
    return true;
  }

 protected:
  // True when the store may run an operation (its failure set otherwise).
  virtual bool StoreUsable() = 0;
  // The failure the store set (Store::TakeStatus).
  virtual Status StoreFailure() = 0;
  // The connection's read cache while a transaction is open, else nullptr.
  virtual ReadCache* Cache() = 0;
  // Reads up to `batch` rows of the key from `from` on, in key order, each
  // into a BatchRow with its row id, telling `stored` (started for the key)
  // each row's stored key values. The number of rows, or -1 with the
  // store's failure set (the transaction's hard failure recorded).
  virtual int ReadBatch(const ScanPosition& from, int batch, StoredKeys* stored) = 0;

  // Room for the next row of the batch ReadBatch reads, whose record the
  // driver fills (and tells `stored` of) before it asks for the next. Inside
  // a transaction the rows go straight into the read cache's range of the
  // key, and the scan hands them out from there, so that a batch is held
  // once; rows whose stored key values are not their records' are kept
  // apart, as the range must not hold them.
  char* BatchRow(int64_t id) {
    if (into_ != nullptr) {
      if (stored_.as_in_records()) return into_->AppendRoom(id);
      TakeBatchBack();
    }
    return NewRow(id);
  }

  // The place of the table's field `field` in the key, or -1.
  int KeyPosition(int field) const { return room_->key_position[static_cast<size_t>(field)]; }

  Status Refill() override {
    Drop();
    if (!StoreUsable()) return StoreFailure();
    if (done_) return Status(kNoRecord);
    ReadCache* cache = Cache();
    if (cache != nullptr) {
      switch (ServeFromRange(RangeIn(*cache))) {
        case Served::kRows: return Status();
        case Served::kEnd:
          done_ = true;
          return Status(kNoRecord);
        case Served::kNo: break;
      }
    }
    return Query(cache);
  }

 private:
  enum class Served { kNo, kRows, kEnd };

  // The cache's range of the key, looked up once per cache.
  KeyRange& RangeIn(ReadCache& cache) {
    if (range_cache_ != &cache) {
      range_ = &cache.Range(key_);
      range_cache_ = &cache;
      // The range holds at least the longest batch and a quarter more.
      range_->max_rows = std::max(range_->max_rows, static_cast<size_t>(max_batch_) + max_batch_ / 4);
    }
    return *range_;
  }

  Served ServeFromRange(KeyRange& r) {
    size_t first;
    if (stepping_ && r.stamp == stamp_) {
      // Right after the row at index next_ - 1, and nothing held has come,
      // gone or moved since.
      first = next_;
    } else if (r.valid && pos_.after_row && !pos_.use_stored && r.last_served >= r.begin &&
               r.last_served < r.size() && r.ids[r.last_served] == pos_.id) {
      // Right after the last row served, which is held: a row keeps its
      // key while it is held, and the rows after it are held too.
      first = r.last_served + 1;
    } else {
      const KeyPoint at = pos_.Point();
      if (!r.Covers(at)) return Served::kNo;
      // Nothing held from the range's start on, and nothing follows.
      if (r.empty() && r.complete) return Served::kEnd;
      if (!pos_.after_row && r.begin < r.size()) {
        // A scan that starts again where the last one started (which
        // dropped the rows before its start) starts at the first row held.
        first = RowIsAfter(r.order, r.Row(r.begin), at) ? r.begin : r.FirstAfter(at, r.begin + 1);
      } else {
        first = r.FirstAfter(at);
      }
      // A scan that starts here needs nothing before its start.
      if (!pos_.after_row) first -= r.DropBefore(first);
    }
    const size_t n = std::min(r.size() - first, static_cast<size_t>(want_));
    if (n == 0) {
      if (r.complete) return Served::kEnd;
      // The scan stands at the range's end, or the rows read up to there
      // were deleted since: it goes on after the last row read.
      pos_ = r.high;
      stepping_ = false;
      return Served::kNo;
    }
    AppendRows(r.ids.data() + first, r.Record(first), n);
    const size_t last = first + n - 1;
    pos_.After(r.Record(last), size_, r.ids[last]);
    r.last_served = last;
    Step(r, last + 1);
    if (last + 1 == r.size() && r.complete) done_ = true;
    if (want_ < max_batch_ && want_ < kMaxScanBatch) want_ *= 2;
    return Served::kRows;
  }

  // The scan stands right after the row at index `next` - 1 of `r` as it
  // is now.
  void Step(const KeyRange& r, size_t next) {
    next_ = next;
    stamp_ = r.stamp;
    stepping_ = true;
  }

  // Moves the rows of the batch being read out of the range into the
  // scan's own, and forgets the range: a row of the batch is not stored
  // with its record's key values.
  void TakeBatchBack() {
    KeyRange& r = *std::exchange(into_, nullptr);
    const size_t n = r.size() - into_first_;
    if (n > 0) AppendRows(r.ids.data() + into_first_, r.Record(into_first_), n);
    r.Reset();
  }

  Status Query(ReadCache* cache) {
    stepping_ = false;
    KeyRange* r = cache != nullptr ? &RangeIn(*cache) : nullptr;
    const bool extending = r != nullptr && r->valid && !r->complete && pos_.after_row && r->high.after_row &&
                           r->high.id == pos_.id &&
                           ComparePointKeys(r->order, r->high.Point(), pos_.Point()) == 0;
    const bool past_end = r != nullptr && r->valid && !r->complete && r->high.after_row &&
                          RowIsAfter(r->order, pos_.Point(), r->high.Point());
    const int batch = (extending || past_end) && r->readahead > batch_ ? r->readahead : batch_;
    from_ = pos_;
    stored_.Start(key_);
    if (r != nullptr) {
      if (!extending) {
        r->Reset();
        r->valid = true;
        r->low = from_;
      } else if (r->size() - r->begin + static_cast<size_t>(batch) > r->max_rows) {
        // The rows read last make room for the batch before it comes, so
        // that the range never holds more than its most.
        r->ForgetBefore(r->size() - (r->max_rows > static_cast<size_t>(batch) ? r->max_rows - batch : 0));
      }
      into_ = r;
      into_first_ = r->size();
    }
    const int rows = ReadBatch(from_, batch, &stored_);
    if (into_ != nullptr && !stored_.as_in_records()) TakeBatchBack();
    KeyRange* held = std::exchange(into_, nullptr);
    if (rows < 0) {
      Drop();
      if (held != nullptr) held->Reset();
      return StoreFailure();
    }
    if (!extending) batch_ = std::min(batch_ * growth_, max_batch_);
    if (held == nullptr) {
      // Read into the scan's own rows: no range, or rows the engine orders
      // otherwise than their records (not held).
      if (rows > 0) {
        if (stored_.last_as_in_record()) pos_.After(rows_.data() + rows_.size() - size_, size_, ids_.back());
        else pos_.AfterStored(stored_.last(), ids_.back());
      }
      if (rows < batch) done_ = true;
      if (rows == 0) return Status(kNoRecord);
      return Status();
    }
    // The batch is the range's last rows: the range reaches right after
    // its last row, and the scan goes on from its first.
    const size_t first = into_first_;
    if (rows > 0) held->high.After(held->Record(held->size() - 1), size_, held->ids.back());
    held->complete = rows < batch;
    held->readahead = std::min(batch * growth_, max_batch_);
    Step(*held, first);
    switch (ServeFromRange(*held)) {
      case Served::kRows: return Status();
      case Served::kEnd:
        done_ = true;
        return Status(kNoRecord);
      case Served::kNo: break;
    }
    done_ = true;
    return Status(kNoRecord);
  }

  const int max_batch_;
  const int growth_;
  std::shared_ptr<ScanRoomPool> pool_;
  std::unique_ptr<ScanRoom> room_;
  ScanPosition& pos_;    // where the scan stands
  ScanPosition& from_;   // where the last query started
  StoredKeys& stored_;   // of the rows of the last batch read
  int want_ = kFirstScanBatch;  // rows taken from the range at a time
  bool done_ = false;
  ReadCache* range_cache_ = nullptr;  // the cache range_ belongs to
  KeyRange* range_ = nullptr;         // its range of the key
  bool stepping_ = false;             // the scan stands at index next_ of range_ while its stamp is stamp_
  size_t next_ = 0;
  uint64_t stamp_ = 0;
  KeyRange* into_ = nullptr;  // the range the batch being read goes into, if any
  size_t into_first_ = 0;     // the index there of the batch's first row
};

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_RANGED_SCAN_H_
