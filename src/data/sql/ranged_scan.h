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

// The room of a finished key scan: its rows, ids and key values (all
// empty), kept for the next scan so that scans that follow one another
// allocate nothing once their buffers have grown.
struct ScanBuffers {
  std::vector<char> rows;
  std::vector<int64_t> ids;
  std::vector<SqlKey> keys;
  SqlKey position;
};

// The buffers of finished scans of one store, a few at a time. Shared with
// the scans; used by the store's thread.
class ScanBufferPool {
 public:
  static constexpr size_t kMaxSpare = 4;  // scans open together: a chain, a history, a policy's

  bool Take(ScanBuffers* out) {
    if (spare_.empty()) return false;
    *out = std::move(spare_.back());
    spare_.pop_back();
    return true;
  }
  void Give(ScanBuffers&& b) {
    if (spare_.size() < kMaxSpare) spare_.push_back(std::move(b));
  }

 private:
  std::vector<ScanBuffers> spare_;
};

class RangedScan : public HintedScan {
 public:
  // With `read_on`, a scan that starts past the end of the rows held reads
  // as far ahead as they were being read (the scans move forward through
  // the key, each reading a few rows: one employee's after another's), for
  // a driver whose every query is a round trip; otherwise it starts again
  // from its hint.
  // `pool` (may be null) lends the scan the buffers of a finished one and
  // takes its own back when it ends.
  RangedScan(const KeyDesc& key, std::shared_ptr<ScanHints> hints, std::shared_ptr<ScanBufferPool> pool,
             const void* record, int max_batch, bool read_on = false)
      : HintedScan(key, std::move(hints)), max_batch_(max_batch), read_on_(read_on), pool_(std::move(pool)) {
    if (ScanBuffers b; pool_ != nullptr && pool_->Take(&b)) {
      rows_.swap(b.rows);
      ids_.swap(b.ids);
      keys_.swap(b.keys);
      pos_.key.swap(b.position);
    }
    KeyOfRecordInto(key, record, &pos_.key);
    want_ = batch_;
  }
  ~RangedScan() override {
    if (pool_ == nullptr) return;
    ScanBuffers b;
    Drop();
    keys_.clear();
    b.rows.swap(rows_);
    b.ids.swap(ids_);
    b.keys.swap(keys_);
    b.position.swap(pos_.key);
    pool_->Give(std::move(b));
  }
  RangedScan(const RangedScan&) = delete;
  RangedScan& operator=(const RangedScan&) = delete;

 protected:
  // True when the store may run an operation (its failure set otherwise).
  virtual bool StoreUsable() = 0;
  // The failure the store set (Store::TakeStatus).
  virtual Status StoreFailure() = 0;
  // The connection's read cache while a transaction is open, else nullptr.
  virtual ReadCache* Cache() = 0;
  // Reads up to `batch` rows of the key from `from` on, in key order, each
  // into a NewRow with its row id, and each row's key values (as stored)
  // into `keys`. The number of rows, or -1 with the store's failure set
  // (the transaction's hard failure recorded).
  virtual int ReadBatch(const ScanPosition& from, int batch, std::vector<SqlKey>* keys) = 0;

  Status Refill() override {
    Drop();
    if (!StoreUsable()) return StoreFailure();
    if (done_) return Status(kNoRecord);
    ReadCache* cache = Cache();
    if (cache != nullptr) {
      switch (ServeFromRange(cache->Range(key_))) {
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

  Served ServeFromRange(KeyRange& r) {
    if (!r.Covers(pos_)) return Served::kNo;
    size_t first = r.FirstAfter(pos_);
    // A scan that starts here needs nothing before its start.
    if (!pos_.after_row) first -= r.DropBefore(first, size_);
    const size_t n = std::min(r.size() - first, static_cast<size_t>(want_));
    if (n == 0) {
      if (r.complete) return Served::kEnd;
      // The rows read up to the range's end were deleted since: the scan
      // goes on after the last of them.
      pos_ = r.high;
      return Served::kNo;
    }
    for (size_t i = first; i < first + n; ++i)
      std::memcpy(NewRow(r.ids[i]), r.records.data() + i * size_, size_);
    const size_t last = first + n - 1;
    pos_.Set(r.keys[last], r.ids[last]);
    r.last_served = last;
    if (last + 1 == r.size() && r.complete) done_ = true;
    if (want_ < max_batch_) want_ *= 2;
    return Served::kRows;
  }

  Status Query(ReadCache* cache) {
    KeyRange* r = cache != nullptr ? &cache->Range(key_) : nullptr;
    const bool extending = r != nullptr && r->valid && !r->complete && pos_.after_row && r->high.after_row &&
                           r->high.id == pos_.id && CompareKeys(r->high.key, pos_.key) == 0;
    const bool past_end = read_on_ && r != nullptr && r->valid && !r->complete && r->high.after_row &&
                          RowIsAfter(pos_.key, pos_.id, r->high);
    const int batch = (extending || past_end) && r->readahead > batch_ ? r->readahead : batch_;
    const ScanPosition from = pos_;
    keys_.clear();
    const int rows = ReadBatch(from, batch, &keys_);
    if (rows < 0) {
      Drop();
      return StoreFailure();
    }
    if (rows > 0) pos_.Set(keys_.back(), ids_.back());
    if (rows < batch) done_ = true;
    if (r != nullptr) {
      if (!extending) {
        r->Reset();
        r->valid = true;
        r->low = from;
      }
      for (int i = 0; i < rows; ++i) {
        const auto at = static_cast<size_t>(i);
        r->Append(std::move(keys_[at]), ids_[at], rows_.data() + at * size_, size_);
      }
      if (rows > 0) r->high.Set(pos_.key, pos_.id);  // pos_: the last row read
      r->complete = done_;
      r->readahead = batch < max_batch_ ? batch * 2 : max_batch_;
      r->Bound(size_);
    }
    if (!extending && batch_ < max_batch_) batch_ *= 2;
    if (rows == 0) return Status(kNoRecord);
    return Status();
  }

  const int max_batch_;
  const bool read_on_;
  ScanPosition pos_;
  int want_ = kFirstScanBatch;  // rows taken from the range at a time
  bool done_ = false;
  std::vector<SqlKey> keys_;  // of the rows of the last batch read
  std::shared_ptr<ScanBufferPool> pool_;
};

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_RANGED_SCAN_H_
