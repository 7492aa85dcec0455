// What one connection has read inside its open write transaction: the rows
// of recent key scans as contiguous key ranges, and the results of fetches
// by key. While the connection holds its write transaction (the database's
// write lock on SQLite, the run's advisory locks on PostgreSQL) no other
// writer changes what the run reads, so the only changes to follow are the
// connection's own: an insert or a delete patches the ranges and fetches of
// its table, a rewrite patches the rows held, a change of a row's key
// forgets what is held for the table, and the end of the transaction (or a
// rollback, or SQL the store does not see into) forgets everything.
//
// Rows are held as their records, and ordered by the key values the records
// are stored with, compared in the record bytes in the engines' order for
// the payroll schema's key columns (NULL, then numbers, then texts byte by
// byte: SQLite's order, and PostgreSQL's for "C"-collated texts), so that a
// cached range answers exactly what the engine would. Used by one thread.
#ifndef PAYROLL_DATA_SQL_READ_CACHE_H_
#define PAYROLL_DATA_SQL_READ_CACHE_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "payroll/field.h"
#include "sql/field_codec.h"
#include "sql/row_condition.h"
#include "sql/sql_value.h"

namespace payroll {

// A place in a key's order, read where it is held: the key values a record
// is stored with (`stored` null), or key values as stored; with the row id
// and whether it stands right after that row or before every row of those
// values. Valid while what it points into is unchanged.
struct KeyPoint {
  const char* record = nullptr;
  const SqlKey* stored = nullptr;
  int64_t id = 0;
  bool after_row = false;
};

// The order of two places' key values: -1, 0 or 1.
inline int ComparePointKeys(const KeyOrder& key, const KeyPoint& a, const KeyPoint& b) {
  if (a.stored == nullptr && b.stored == nullptr) return key.Compare(a.record, b.record);
  if (a.stored != nullptr && b.stored != nullptr) return CompareKeys(*a.stored, *b.stored);
  return a.stored != nullptr ? -CompareRecordKey(key.key(), b.record, *a.stored)
                             : CompareRecordKey(key.key(), a.record, *b.stored);
}

// True when the row `row` (its key values and id) comes after the place `at`.
inline bool RowIsAfter(const KeyOrder& key, const KeyPoint& row, const KeyPoint& at) {
  const int c = ComparePointKeys(key, row, at);
  if (!at.after_row) return c >= 0;
  return c > 0 || (c == 0 && row.id > at.id);
}

// Where a scan stands: before the first row whose key is not below its key
// values (after_row false), or right after the row (its key values, id)
// (after_row true). The key values are those `record` is stored with, or
// `stored` after a row whose stored key values are not its record's.
struct ScanPosition {
  std::vector<char> record;  // a record of the key's table
  SqlKey stored;             // read instead of `record` when use_stored
  bool use_stored = false;
  int64_t id = 0;
  bool after_row = false;

  KeyPoint Point() const { return {record.data(), use_stored ? &stored : nullptr, id, after_row}; }

  // Before the rows of the key values `r` is stored with; reuses the room
  // held.
  void Before(const void* r, size_t record_size) {
    Copy(static_cast<const char*>(r), record_size);
    use_stored = false;
    id = 0;
    after_row = false;
  }
  // Right after the row `row` of record `r`.
  void After(const char* r, size_t record_size, int64_t row) {
    Copy(r, record_size);
    use_stored = false;
    id = row;
    after_row = true;
  }
  // Right after the row `row` whose stored key values are `values`.
  void AfterStored(const SqlKey& values, int64_t row) {
    stored = values;
    use_stored = true;
    id = row;
    after_row = true;
  }

 private:
  void Copy(const char* r, size_t record_size) {
    if (record.size() == record_size) std::memcpy(record.data(), r, record_size);
    else record.assign(r, r + record_size);
  }
};

// The rows of one key from a lower bound on, with none missing between
// them, in the key's order. Every row held is stored with the key values
// its record gives, so rows are ordered by their records.
//
// `stamp` changes whenever a row held comes, goes or moves to another
// index, the rows before `begin` stop being held, or the range is
// forgotten; rows read on at its end and rows rewritten in place leave it.
// A scan that stands right after the row at index i - 1 and finds the stamp
// it saw then goes on at index i without searching.
struct KeyRange {
  static constexpr size_t kMaxRows = 2048;  // the rows a range holds unless its cache says otherwise

  KeyRange(const KeyDesc& k, size_t most_rows)
      : key(&k), order(k), record_size(k.table->record_size), max_rows(most_rows) {}

  const KeyDesc* key;
  KeyOrder order;
  size_t record_size;
  size_t max_rows;  // held at most, the newer half kept when a read goes past it
  uint64_t stamp = 0;
  bool valid = false;
  ScanPosition low;        // the range holds every row after `low` (see Low) up to `high`
  ScanPosition high;       // right after the last row read (rows deleted since included)
  bool complete = false;   // no row of the table follows the last one
  int readahead = 0;       // rows asked for when the range is extended
  size_t begin = 0;        // rows before `begin` are no longer held
  size_t last_served = 0;  // index of the last row handed to a scan
  std::vector<int64_t> ids;
  std::vector<char> records;

  size_t size() const { return ids.size(); }
  bool empty() const { return begin >= ids.size(); }
  void Reset() {
    ++stamp;
    valid = false;
    last_served = 0;
    complete = false;
    begin = 0;
    high.after_row = false;
    high.use_stored = false;
    ids.clear();
    records.clear();
  }

  const char* Record(size_t i) const { return records.data() + i * record_size; }
  KeyPoint Row(size_t i) const { return {Record(i), nullptr, ids[i], true}; }

  // Where the rows held start: right after row begin - 1 while rows before
  // `begin` are still in the vectors, else at `low`.
  KeyPoint Low() const { return begin > 0 ? Row(begin - 1) : low.Point(); }

  // True when every row after `p` up to the range's end is held.
  bool Covers(const KeyPoint& p) const {
    if (!valid) return false;
    // Lower side: the rows after p are all after the range's start.
    const KeyPoint from = Low();
    const int c = ComparePointKeys(order, p, from);
    if (!from.after_row) {
      if (c < 0) return false;
    } else if (!p.after_row) {
      if (c <= 0) return false;
    } else if (c < 0 || (c == 0 && p.id < from.id)) {
      return false;
    }
    if (complete) return true;
    // Upper side: p stands before the last row read.
    return high.after_row && RowIsAfter(order, high.Point(), p);
  }

  // True when the row `row` lies within what the range holds: after its
  // start, and not after its last row unless nothing follows that.
  bool Spans(const KeyPoint& row) const {
    if (!valid || !RowIsAfter(order, row, Low())) return false;
    if (complete) return true;
    return high.after_row && !RowIsAfter(order, row, high.Point());
  }

  // Index of the first row held after p (size() when none), where the rows
  // before index `from` are known not to come after p. Scans move forward,
  // so the search gallops from the front of the range before it halves.
  size_t FirstAfter(const KeyPoint& p, size_t from = 0) const {
    size_t lo = from > begin ? from : begin, hi = ids.size();
    auto after = [&](size_t i) { return RowIsAfter(order, Row(i), p); };
    // A scan that starts again usually starts a little before the last row
    // served: gallop down from there to bound the search.
    if (last_served > lo && last_served < hi && after(last_served)) {
      hi = last_served;
      for (size_t step = 1; hi > lo; step *= 2) {
        const size_t probe = hi - lo > step ? hi - step : lo;
        if (!after(probe)) {
          lo = probe + 1;
          break;
        }
        hi = probe;
      }
    } else {
      for (size_t step = 1; lo < hi; step *= 2) {
        const size_t probe = lo + step - 1 < hi ? lo + step - 1 : hi - 1;
        if (after(probe)) {
          hi = probe;
          break;
        }
        lo = probe + 1;
      }
    }
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (after(mid)) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  }

  // A row read after every row held; the reader sets `high` after the last.
  void Append(int64_t id, const char* record) {
    ids.push_back(id);
    records.insert(records.end(), record, record + record_size);
  }
  // The same for a row whose record the reader writes into the room
  // returned (zeroed), before anything else is done to the range.
  char* AppendRoom(int64_t id) {
    ids.push_back(id);
    records.resize(records.size() + record_size);
    return records.data() + records.size() - record_size;
  }

  // Forgets the rows before index i; the range then starts after row i - 1.
  // Returns how far the indexes of the rows held moved down. Rows are only
  // ever added, rewritten or removed from `begin` on, so row begin - 1 stays
  // where it is until the rows before `begin` are erased.
  size_t DropBefore(size_t i) {
    if (i <= begin) return 0;
    ++stamp;
    begin = i;
    if (begin <= max_rows / 2) return 0;
    return EraseBeforeBegin();
  }

  // Forgets the rows before index i, and lets go of their room at once;
  // the range then starts after row i - 1.
  void ForgetBefore(size_t i) {
    if (i > begin) {
      ++stamp;
      begin = i;
    }
    if (begin == 0) return;
    EraseBeforeBegin();
    ++stamp;
  }

  // Erases the rows before `begin` (at least one), the range then starting
  // after the last of them; how many went.
  size_t EraseBeforeBegin() {
    low.After(Record(begin - 1), record_size, ids[begin - 1]);
    const size_t shift = begin;
    ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(shift));
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(shift * record_size));
    begin = 0;
    last_served = last_served >= shift ? last_served - shift : 0;
    return shift;
  }

  // Bounds the memory a range holds: keeps the newer half.
  void Bound() {
    if (ids.size() - begin > max_rows) static_cast<void>(DropBefore(ids.size() - max_rows / 2));
  }

  // Index of the row `id` held, size() when it is not held. The row written
  // is almost always one just handed to a scan; `record` (when given, the
  // row's record with its key values) finds any other by halving.
  size_t Find(int64_t id, const char* record) const {
    if (id <= 0 || empty()) return ids.size();
    if (const size_t near = FindNear(id); near < ids.size()) return near;
    if (record != nullptr) {
      const size_t i = FirstAfter(KeyPoint{record, nullptr, id - 1, true});
      return i < ids.size() && ids[i] == id ? i : ids.size();
    }
    for (size_t j = begin; j < ids.size(); ++j)
      if (ids[j] == id) return j;
    return ids.size();
  }

  // Index of the row `id` when it is one of those around the last row
  // handed to a scan or at the end, size() otherwise.
  size_t FindNear(int64_t id) const {
    if (id <= 0 || empty()) return ids.size();
    for (size_t around : {last_served, ids.size() - 1}) {
      const size_t from = around >= begin + 8 ? around - 8 : begin;
      for (size_t j = from; j <= around + 1 && j < ids.size(); ++j)
        if (ids[j] == id) return j;
    }
    return ids.size();
  }

  // Replaces the record of a row whose key did not change.
  void Patch(int64_t id, const void* record) {
    const size_t i = Find(id, static_cast<const char*>(record));
    if (i < ids.size()) std::memcpy(records.data() + i * record_size, record, record_size);
  }

  // Takes a new row of the table into the range where it belongs.
  void Insert(int64_t id, const void* record) {
    const char* bytes = static_cast<const char*>(record);
    const KeyPoint row{bytes, nullptr, id, true};
    if (!Spans(row)) return;
    // A new row most often comes after every row held.
    const size_t i = !empty() && RowIsAfter(order, row, Row(ids.size() - 1)) ? ids.size() : FirstAfter(row);
    ++stamp;
    const auto at = static_cast<std::ptrdiff_t>(i);
    ids.insert(ids.begin() + at, id);
    records.insert(records.begin() + at * static_cast<std::ptrdiff_t>(record_size), bytes, bytes + record_size);
    if (last_served >= i && last_served + 1 < ids.size()) ++last_served;
    Bound();
  }

  // Takes out every row held from index `from` up to `to` that
  // `deleted(record)` says was deleted.
  template <typename Deleted>
  void RemoveWhere(size_t from, size_t to, Deleted deleted) {
    size_t kept = from;
    size_t served = last_served;
    for (size_t i = from; i < to; ++i) {
      if (deleted(Record(i))) {
        if (i <= last_served && served > begin) --served;
        continue;
      }
      if (kept != i) {
        ids[kept] = ids[i];
        std::memcpy(records.data() + kept * record_size, Record(i), record_size);
      }
      ++kept;
    }
    if (kept == to) return;
    ++stamp;
    const auto k = static_cast<std::ptrdiff_t>(kept);
    const auto t = static_cast<std::ptrdiff_t>(to);
    const auto size = static_cast<std::ptrdiff_t>(record_size);
    ids.erase(ids.begin() + k, ids.begin() + t);
    records.erase(records.begin() + k * size, records.begin() + t * size);
    last_served = served;
  }

  // The rows held whose first `n` key fields, text fields all, store the
  // texts `values` (one per field): indexes [first, second). They stand
  // together, since rows are held in the key's order and texts are ordered
  // byte by byte.
  std::pair<size_t, size_t> RowsStoring(const std::string_view* values, int n) const {
    // The order of row i's first n key fields against the values.
    const auto order = [&](size_t i) {
      for (int f = 0; f < n; ++f) {
        const int c = TextFieldValue(key->table->fields[key->fields[f]], Record(i)).compare(values[f]);
        if (c != 0) return c;
      }
      return 0;
    };
    size_t lo = begin, hi = ids.size();
    while (lo < hi) {  // the first row not below the values
      const size_t mid = lo + (hi - lo) / 2;
      if (order(mid) < 0) lo = mid + 1;
      else hi = mid;
    }
    const size_t first = lo;
    hi = ids.size();
    while (lo < hi) {  // the first row above them
      const size_t mid = lo + (hi - lo) / 2;
      if (order(mid) <= 0) lo = mid + 1;
      else hi = mid;
    }
    return {first, lo};
  }

  // Takes a deleted row out of the range.
  void Remove(int64_t id) {
    const size_t i = Find(id, nullptr);
    if (i >= ids.size()) return;
    ++stamp;
    const auto at = static_cast<std::ptrdiff_t>(i);
    ids.erase(ids.begin() + at);
    records.erase(records.begin() + at * static_cast<std::ptrdiff_t>(record_size),
                  records.begin() + (at + 1) * static_cast<std::ptrdiff_t>(record_size));
    if (last_served >= i && last_served > begin) --last_served;
  }
};

struct FetchResult {
  bool found = false;
  int64_t id = 0;
  std::vector<char> record;
};

// What the fetches of one key found, by the name of the key values fetched
// (FetchCacheKeyOfRecord); and a few of those results by the bytes of the
// key fields of the record that fetched them, so that a fetch made again
// from the same bytes finds its result without naming it. Equal bytes are
// equal values; the same values in other bytes (past a text's end, say)
// are found by their name. `stamp` changes whenever a result is taken out:
// a result remembered under another stamp is not used.
struct KeyFetches {
  static constexpr int kRemembered = 32;  // slots of two results each
  static constexpr size_t kMaxKeyBytes = 64;

  explicit KeyFetches(const KeyDesc& key) {
    // The bytes from the first key field's to the end of the last one's
    // (up to the next field of the table).
    const TableDesc& t = *key.table;
    size_t begin = t.record_size, end = 0;
    for (int k = 0; k < key.field_count; ++k) {
      const size_t offset = t.fields[key.fields[k]].offset;
      size_t field_end = t.record_size;
      for (int i = 0; i < t.field_count; ++i)
        if (t.fields[i].offset > offset && t.fields[i].offset < field_end) field_end = t.fields[i].offset;
      if (offset < begin) begin = offset;
      if (field_end > end) end = field_end;
    }
    if (key.field_count > 0 && end - begin <= kMaxKeyBytes) {
      bytes_begin = begin;
      bytes_size = end - begin;
    }
  }

  struct Remembered {
    const FetchResult* result = nullptr;
    uint64_t stamp = 0;
    char bytes[kMaxKeyBytes];
  };

  // The slot of the record's key bytes (bytes_size > 0): its two results,
  // the one found last first.
  Remembered* SlotOf(const char* record) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < bytes_size; ++i) h = (h ^ static_cast<unsigned char>(record[bytes_begin + i])) * 16777619u;
    return remembered[h % kRemembered];
  }
  // The result remembered in `slot` for the record's bytes, or nullptr.
  const FetchResult* Find(const Remembered* slot, const char* record) const {
    for (int way = 0; way < 2; ++way) {
      const Remembered& r = slot[way];
      if (r.result != nullptr && r.stamp == stamp && std::memcmp(r.bytes, record + bytes_begin, bytes_size) == 0)
        return r.result;
    }
    return nullptr;
  }
  // Remembers `result` in `slot` for the record's bytes, before the one
  // found last.
  void Remember(Remembered* slot, const char* record, const FetchResult* result) {
    slot[1] = slot[0];
    slot[0].result = result;
    slot[0].stamp = stamp;
    std::memcpy(slot[0].bytes, record + bytes_begin, bytes_size);
  }
  void Forget() {
    results.clear();
    ++stamp;
  }

  std::unordered_map<std::string, FetchResult> results;
  uint64_t stamp = 0;
  size_t bytes_begin = 0;
  size_t bytes_size = 0;  // 0: nothing is remembered by bytes
  Remembered remembered[kRemembered][2];
};

class ReadCache {
 public:
  static constexpr size_t kMaxFetches = 1024;  // per key
  static constexpr int kMaxFixedFields = 16;   // key fields a purge's range is narrowed by

  // Each range holds at most `range_rows` rows (at least twice the longest
  // batch its scans read, so that a batch is never dropped before it is
  // served).
  explicit ReadCache(size_t range_rows = KeyRange::kMaxRows) : range_rows_(range_rows) {}

  // The range of `key`: the same object for as long as the cache lives
  // (forgetting a range resets it), so that a scan may keep it.
  KeyRange& Range(const KeyDesc& key) { return ranges_.try_emplace(&key, key, range_rows_).first->second; }

  // What a fetch of `key` by the key values of `record` found, when that
  // is held; else nullptr with the fetch's name for PutFetch in `name`
  // (whose room is reused). Valid until the cache next changes.
  const FetchResult* FindFetch(const KeyDesc& key, const void* record, std::string* name) {
    KeyFetches& f = Fetches(key);
    const char* bytes = static_cast<const char*>(record);
    KeyFetches::Remembered* slot = nullptr;
    if (f.bytes_size > 0) {
      slot = f.SlotOf(bytes);
      if (const FetchResult* r = f.Find(slot, bytes)) return r;
    }
    FetchCacheKeyOfRecordInto(key, record, name);
    auto found = f.results.find(*name);
    if (found == f.results.end()) return nullptr;
    if (slot != nullptr) f.Remember(slot, bytes, &found->second);
    return &found->second;
  }
  // What a fetch of `key` by the key values of `record` finds, answered
  // from the rows of the key's range when they tell it: when the range
  // holds every row from before those values on to a row past them (or to
  // the table's end). The first row of those values in the key's order
  // (lowest id first), as the engine's fetch finds it. True with `*found`
  // (and the row's record in `out`, its id in `*id`); false when the range
  // cannot tell.
  bool FetchFromRange(const KeyDesc& key, const void* record, bool* found, void* out, int64_t* id) const {
    const auto it = ranges_.find(&key);
    if (it == ranges_.end() || !it->second.valid) return false;
    const KeyRange& r = it->second;
    const KeyPoint at{static_cast<const char*>(record), nullptr, 0, false};
    if (!r.Covers(at)) return false;
    const size_t i = r.FirstAfter(at);
    if (i == r.size()) {
      if (!r.complete) return false;  // the rows read up to the range's end were deleted since
      *found = false;
      return true;
    }
    *found = CompareRecordKeys(key, r.Record(i), record) == 0;
    if (*found) {
      std::memcpy(out, r.Record(i), r.record_size);
      *id = r.ids[i];
    }
    return true;
  }

  void PutFetch(const KeyDesc& key, std::string name, FetchResult result) {
    KeyFetches& f = Fetches(key);
    if (f.results.size() >= kMaxFetches) f.Forget();
    f.results.emplace(std::move(name), std::move(result));
  }

  // A row's key changed, or the table changed in ways not followed here.
  void ForgetTable(const TableDesc& t) {
    for (int k = 0; k < t.key_count; ++k) {
      if (auto r = ranges_.find(t.keys[k]); r != ranges_.end()) r->second.Reset();
      if (auto f = fetches_.find(t.keys[k]); f != fetches_.end()) f->second.Forget();
    }
  }

  // The row `id` was rewritten with `record`, its key fields unchanged.
  void RowRewritten(const TableDesc& t, int64_t id, const void* record) {
    for (int k = 0; k < t.key_count; ++k) {
      const KeyDesc& key = *t.keys[k];
      if (auto f = fetches_.find(&key); f != fetches_.end() && !f->second.results.empty()) {
        // Only the fetch that found this row holds its old fields.
        for (auto& [values, result] : f->second.results)
          if (result.found && result.id == id)
            std::memcpy(result.record.data(), record, t.record_size);
      }
      auto r = ranges_.find(&key);
      if (r != ranges_.end() && r->second.valid) r->second.Patch(id, record);
    }
  }

  // The copy held of the row `id` of `t`, valid until the cache next
  // changes; nullptr when none is held.
  const char* Held(const TableDesc& t, int64_t id) const {
    for (int k = 0; k < t.key_count; ++k) {
      auto r = ranges_.find(t.keys[k]);
      if (r == ranges_.end() || !r->second.valid) continue;
      const size_t i = r->second.Find(id, nullptr);
      if (i < r->second.size()) return r->second.Record(i);
    }
    return nullptr;
  }

  // True when a copy of the row `id` is held and every key of the table
  // has the same values in it as in `record`: a rewrite with `record` can
  // then be followed with RowRewritten.
  bool HoldsWithSameKeys(const TableDesc& t, int64_t id, const void* record) const {
    const char* old = Held(t, id);
    if (old == nullptr) return false;
    for (int k = 0; k < t.key_count; ++k)
      if (CompareRecordKeys(*t.keys[k], old, record) != 0) return false;
    return true;
  }

  // The row `id` was added with the record's values. A fetch that found its
  // key already found an older row, which stays the first.
  void RowInserted(const TableDesc& t, int64_t id, const void* record) {
    for (int k = 0; k < t.key_count; ++k) {
      const KeyDesc& key = *t.keys[k];
      if (auto f = fetches_.find(&key); f != fetches_.end() && !f->second.results.empty()) {
        FetchCacheKeyOfRecordInto(key, record, &inserted_key_);
        auto e = f->second.results.find(inserted_key_);
        if (e != f->second.results.end() && !e->second.found) {
          f->second.results.erase(e);
          ++f->second.stamp;
        }
      }
      auto r = ranges_.find(&key);
      if (r != ranges_.end() && r->second.valid) r->second.Insert(id, record);
    }
  }

  // The row `id` was deleted.
  void RowRemoved(const TableDesc& t, int64_t id) {
    for (int k = 0; k < t.key_count; ++k) {
      const KeyDesc& key = *t.keys[k];
      if (auto f = fetches_.find(&key); f != fetches_.end()) {
        // A fetch that found this row would now find the next one, if any.
        if (std::erase_if(f->second.results, [id](const auto& e) { return e.second.found && e.second.id == id; }) > 0)
          ++f->second.stamp;
      }
      auto r = ranges_.find(&key);
      if (r != ranges_.end() && r->second.valid) r->second.Remove(id);
    }
  }

  // The rows of `t` that meet `condition` were deleted (every row when it
  // is null: the table is forgotten). The rows held that meet it are taken
  // out: a row held is stored as its record reads. Where the condition
  // fixes the first fields of a key to texts, only the rows of the key's
  // range that store those texts are judged; every row held otherwise.
  // What fetches found is forgotten, since a fetched row may be stored
  // otherwise.
  void RowsRemovedWhere(const TableDesc& t, RowCondition* condition) {
    if (condition == nullptr) return ForgetTable(t);
    const auto matches = [condition](const char* record) { return condition->Matches(record); };
    for (int k = 0; k < t.key_count; ++k) {
      if (auto f = fetches_.find(t.keys[k]); f != fetches_.end()) f->second.Forget();
      auto r = ranges_.find(t.keys[k]);
      if (r == ranges_.end() || !r->second.valid) continue;
      KeyRange& range = r->second;
      const KeyDesc& key = *t.keys[k];
      std::string_view fixed[kMaxFixedFields];
      int n = 0;
      while (n < key.field_count && n < kMaxFixedFields) {
        const std::string* text = condition->FixedText(t.fields[key.fields[n]]);
        if (text == nullptr) break;
        fixed[n++] = *text;
      }
      if (n == 0) {
        range.RemoveWhere(range.begin, range.size(), matches);
        continue;
      }
      const auto [first, last] = range.RowsStoring(fixed, n);
      range.RemoveWhere(first, last, matches);
    }
  }

  // Forgets everything (a range keeps its room, at most range_rows rows).
  void Clear() {
    for (auto& [key, range] : ranges_) range.Reset();
    for (auto& [key, fetches] : fetches_) fetches.Forget();
  }

 private:
  // The fetches of `key`; the last key's found again without a search.
  KeyFetches& Fetches(const KeyDesc& key) {
    if (&key != last_fetched_key_) {
      last_fetches_ = &fetches_.try_emplace(&key, key).first->second;
      last_fetched_key_ = &key;
    }
    return *last_fetches_;
  }

  size_t range_rows_;
  std::unordered_map<const KeyDesc*, KeyRange> ranges_;
  // A key's entry stays for the cache's life (forgetting clears it), so
  // that what it remembers points into it.
  std::unordered_map<const KeyDesc*, KeyFetches> fetches_;
  const KeyDesc* last_fetched_key_ = nullptr;
  KeyFetches* last_fetches_ = nullptr;
  std::string inserted_key_;  // RowInserted's fetch key, its room kept
};

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_READ_CACHE_H_
