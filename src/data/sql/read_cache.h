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
// Key values are held as SQL values and compared in the engines' order for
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
#include <vector>

#include "payroll/field.h"

namespace payroll {

// A copy of one SQL value: a key value of a row, or one taken from a record.
struct SqlValue {
  enum Type : uint8_t { kNull, kInteger, kReal, kText };
  Type type = kNull;
  int64_t i = 0;
  double d = 0;
  std::string s;

  static SqlValue Text(std::string_view text) {
    SqlValue v;
    v.type = kText;
    v.s.assign(text.data(), text.size());
    return v;
  }
  static SqlValue Integer(int64_t n) {
    SqlValue v;
    v.type = kInteger;
    v.i = n;
    return v;
  }
  static SqlValue Real(double x) {
    SqlValue v;
    v.type = kReal;
    v.d = x;
    return v;
  }
};

using SqlKey = std::vector<SqlValue>;

// The engines' order of values of different or equal kinds.
inline int CompareValues(const SqlValue& a, const SqlValue& b) {
  auto rank = [](SqlValue::Type type) {
    return type == SqlValue::kNull ? 0 : type == SqlValue::kText ? 2 : 1;
  };
  const int ra = rank(a.type), rb = rank(b.type);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 1) {
    if (a.type == SqlValue::kInteger && b.type == SqlValue::kInteger) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    const double x = a.type == SqlValue::kInteger ? static_cast<double>(a.i) : a.d;
    const double y = b.type == SqlValue::kInteger ? static_cast<double>(b.i) : b.d;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  const int c = std::string_view(a.s).compare(b.s);  // bytes as unsigned, like memcmp
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

inline bool operator==(const SqlValue& a, const SqlValue& b) {
  return a.type == b.type && CompareValues(a, b) == 0;
}

inline int CompareKeys(const SqlKey& a, const SqlKey& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (int c = CompareValues(a[i], b[i]); c != 0) return c;
  return 0;
}

// Where a scan stands: before the first row whose key is not below `key`
// (after_row false), or right after the row (key, id) (after_row true).
struct ScanPosition {
  SqlKey key;
  int64_t id = 0;
  bool after_row = false;

  // Right after the row (k, id); reuses the room of the key held.
  void Set(const SqlKey& k, int64_t row) {
    key = k;
    id = row;
    after_row = true;
  }
};

// True when the row (key, id) comes after the position (at_key, at_id,
// after_row) of a ScanPosition.
inline bool RowIsAfter(const SqlKey& key, int64_t id, const SqlKey& at_key, int64_t at_id, bool after_row) {
  const int c = CompareKeys(key, at_key);
  if (!after_row) return c >= 0;
  return c > 0 || (c == 0 && id > at_id);
}

// True when the row (key, id) comes after the position.
inline bool RowIsAfter(const SqlKey& key, int64_t id, const ScanPosition& p) {
  return RowIsAfter(key, id, p.key, p.id, p.after_row);
}

// The rows of one key from a lower bound on, with none missing between them.
struct KeyRange {
  static constexpr size_t kMaxRows = 2048;

  bool valid = false;
  ScanPosition low;        // the range holds every row after `low` (see LowKey) up to `high`
  ScanPosition high;       // right after the last row read (rows deleted since included)
  bool complete = false;   // no row of the table follows the last one
  int readahead = 0;       // rows asked for when the range is extended
  size_t begin = 0;        // rows before `begin` are no longer held
  size_t last_served = 0;  // index of the last row handed to a scan
  std::vector<SqlKey> keys;
  std::vector<int64_t> ids;
  std::vector<char> records;

  size_t size() const { return ids.size(); }
  bool empty() const { return begin >= ids.size(); }
  void Reset() {
    valid = false;
    last_served = 0;
    complete = false;
    begin = 0;
    high = ScanPosition{};
    keys.clear();
    ids.clear();
    records.clear();
  }

  // Where the rows held start: right after row begin - 1 while rows before
  // `begin` are still in the vectors (they are dropped without copying the
  // key of the last of them), else at `low`.
  const SqlKey& LowKey() const { return begin > 0 ? keys[begin - 1] : low.key; }
  int64_t LowId() const { return begin > 0 ? ids[begin - 1] : low.id; }
  bool LowAfterRow() const { return begin > 0 || low.after_row; }

  // True when every row after `p` up to the range's end is held.
  bool Covers(const ScanPosition& p) const {
    if (!valid) return false;
    // Lower side: the rows after p are all after the range's start.
    const int c = CompareKeys(p.key, LowKey());
    if (!LowAfterRow()) {
      if (c < 0) return false;
    } else if (!p.after_row) {
      if (c <= 0) return false;
    } else if (c < 0 || (c == 0 && p.id < LowId())) {
      return false;
    }
    if (complete) return true;
    // Upper side: p stands before the last row read.
    return high.after_row && RowIsAfter(high.key, high.id, p);
  }

  // True when the row (key, id) lies within what the range holds: after
  // its start, and not after its last row unless nothing follows that.
  bool Spans(const SqlKey& key, int64_t id) const {
    if (!valid || !RowIsAfter(key, id, LowKey(), LowId(), LowAfterRow())) return false;
    if (complete) return true;
    return high.after_row && !RowIsAfter(key, id, high);
  }

  // Index of the first row held after p (size() when none). Scans move
  // forward, so the search gallops from the front of the range before it
  // halves.
  size_t FirstAfter(const ScanPosition& p) const { return FirstAfter(p.key, p.id, p.after_row); }
  // The same for the position (key, id, after_row), without a copy of the key.
  size_t FirstAfter(const SqlKey& key, int64_t id, bool after_row) const {
    size_t lo = begin, hi = ids.size();
    // A scan that starts again usually starts a little before the last row
    // served: gallop down from there to bound the search.
    if (last_served > lo && last_served < hi && RowIsAfter(keys[last_served], ids[last_served], key, id, after_row)) {
      hi = last_served;
      for (size_t step = 1; hi > lo; step *= 2) {
        const size_t probe = hi - lo > step ? hi - step : lo;
        if (!RowIsAfter(keys[probe], ids[probe], key, id, after_row)) {
          lo = probe + 1;
          break;
        }
        hi = probe;
      }
      while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (RowIsAfter(keys[mid], ids[mid], key, id, after_row)) hi = mid;
        else lo = mid + 1;
      }
      return lo;
    }
    for (size_t step = 1; lo < hi; step *= 2) {
      const size_t probe = lo + step - 1 < hi ? lo + step - 1 : hi - 1;
      if (RowIsAfter(keys[probe], ids[probe], key, id, after_row)) {
        hi = probe;
        break;
      }
      lo = probe + 1;
    }
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (RowIsAfter(keys[mid], ids[mid], key, id, after_row)) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  }

  // A row read after every row held; the reader sets `high` after the last.
  void Append(SqlKey key, int64_t id, const char* record, size_t record_size) {
    keys.push_back(std::move(key));
    ids.push_back(id);
    records.insert(records.end(), record, record + record_size);
  }

  // Forgets the rows before index i; the range then starts after row i - 1.
  // Returns how far the indexes of the rows held moved down. Rows are only
  // ever added, rewritten or removed from `begin` on, so row begin - 1 stays
  // where it is until the rows before `begin` are erased.
  size_t DropBefore(size_t i, size_t record_size) {
    if (i <= begin) return 0;
    begin = i;
    if (begin <= kMaxRows / 2) return 0;
    low.Set(keys[begin - 1], ids[begin - 1]);
    const size_t shift = begin;
    keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(shift));
    ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(shift));
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(shift * record_size));
    begin = 0;
    last_served = last_served >= shift ? last_served - shift : 0;
    return shift;
  }

  // Bounds the memory a range holds: keeps the newer half.
  void Bound(size_t record_size) {
    if (ids.size() - begin > kMaxRows) static_cast<void>(DropBefore(ids.size() - kMaxRows / 2, record_size));
  }

  // Index of the row `id` held, size() when it is not held. The row written
  // is almost always one just handed to a scan; `key` (when given) finds
  // any other by halving.
  size_t Find(int64_t id, const SqlKey* key) const {
    if (id <= 0 || empty()) return ids.size();
    if (const size_t near = FindNear(id); near < ids.size()) return near;
    if (key != nullptr) {
      const size_t i = FirstAfter(*key, id - 1, true);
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

  // Replaces the record of a row whose key did not change. `key()` gives
  // the row's key values; it is called only when the row is not near the
  // last one served.
  template <typename KeyFn>
  void Patch(int64_t id, KeyFn key, const void* record, size_t record_size) {
    size_t i = FindNear(id);
    if (i == ids.size()) {
      const SqlKey& values = key();
      i = Find(id, &values);
    }
    if (i < ids.size()) std::memcpy(records.data() + i * record_size, record, record_size);
  }

  // Takes a new row of the table into the range where it belongs.
  void Insert(const SqlKey& key, int64_t id, const void* record, size_t record_size) {
    if (!Spans(key, id)) return;
    const size_t i = FirstAfter(key, id, true);
    const auto at = static_cast<std::ptrdiff_t>(i);
    keys.insert(keys.begin() + at, key);
    ids.insert(ids.begin() + at, id);
    const char* bytes = static_cast<const char*>(record);
    records.insert(records.begin() + at * static_cast<std::ptrdiff_t>(record_size), bytes, bytes + record_size);
    if (last_served >= i && last_served + 1 < ids.size()) ++last_served;
    Bound(record_size);
  }

  // Takes a deleted row out of the range.
  void Remove(int64_t id, size_t record_size) {
    const size_t i = Find(id, nullptr);
    if (i >= ids.size()) return;
    const auto at = static_cast<std::ptrdiff_t>(i);
    keys.erase(keys.begin() + at);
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

class ReadCache {
 public:
  static constexpr size_t kMaxFetches = 1024;  // per key

  KeyRange& Range(const KeyDesc& key) { return ranges_[&key]; }

  const FetchResult* FindFetch(const KeyDesc& key, const std::string& values) const {
    auto k = fetches_.find(&key);
    if (k == fetches_.end()) return nullptr;
    auto f = k->second.find(values);
    return f == k->second.end() ? nullptr : &f->second;
  }
  void PutFetch(const KeyDesc& key, std::string values, FetchResult result) {
    auto& m = fetches_[&key];
    if (m.size() >= kMaxFetches) m.clear();
    m.emplace(std::move(values), std::move(result));
  }

  // A row's key changed, or the table changed in ways not followed here.
  void ForgetTable(const TableDesc& t) {
    for (int k = 0; k < t.key_count; ++k) {
      ranges_.erase(t.keys[k]);
      fetches_.erase(t.keys[k]);
    }
  }

  // The row `id` was rewritten with its key fields unchanged. `key_into(key,
  // record, &values)` sets a key's values of a record; `cache_key(values)`
  // the fetch results' name for them.
  template <typename KeyInto>
  void RowRewritten(const TableDesc& t, int64_t id, const void* record, KeyInto key_into) {
    for (int k = 0; k < t.key_count; ++k) {
      const KeyDesc& key = *t.keys[k];
      if (auto f = fetches_.find(&key); f != fetches_.end() && !f->second.empty()) {
        // Only the fetch that found this row holds its old fields.
        for (auto& [values, result] : f->second)
          if (result.found && result.id == id)
            std::memcpy(result.record.data(), record, t.record_size);
      }
      auto r = ranges_.find(&key);
      if (r != ranges_.end() && r->second.valid) {
        auto values = [&]() -> const SqlKey& {
          key_into(key, record, &scratch_);
          return scratch_;
        };
        r->second.Patch(id, values, record, t.record_size);
      }
    }
  }

  // True when a copy of the row `id` is held and every key of the table
  // has the same values in it as in `record`: a rewrite with `record` can
  // then be followed with RowRewritten.
  template <typename KeyOf>
  bool HoldsWithSameKeys(const TableDesc& t, int64_t id, const void* record, KeyOf key_of) const {
    const char* old = nullptr;
    for (int k = 0; k < t.key_count && old == nullptr; ++k) {
      auto r = ranges_.find(t.keys[k]);
      if (r == ranges_.end() || !r->second.valid) continue;
      const size_t i = r->second.Find(id, nullptr);
      if (i < r->second.size()) old = r->second.records.data() + i * t.record_size;
    }
    if (old == nullptr) return false;
    for (int k = 0; k < t.key_count; ++k)
      if (key_of(*t.keys[k], old) != key_of(*t.keys[k], record)) return false;
    return true;
  }

  // The row `id` was added with the record's values. A fetch that found its
  // key already found an older row, which stays the first.
  template <typename KeyInto, typename CacheKey>
  void RowInserted(const TableDesc& t, int64_t id, const void* record, KeyInto key_into, CacheKey cache_key) {
    for (int k = 0; k < t.key_count; ++k) {
      const KeyDesc& key = *t.keys[k];
      auto f = fetches_.find(&key);
      auto r = ranges_.find(&key);
      const bool fetches = f != fetches_.end() && !f->second.empty();
      const bool range = r != ranges_.end() && r->second.valid;
      if (!fetches && !range) continue;
      key_into(key, record, &scratch_);
      if (fetches) {
        auto e = f->second.find(cache_key(scratch_));
        if (e != f->second.end() && !e->second.found) f->second.erase(e);
      }
      if (range) r->second.Insert(scratch_, id, record, t.record_size);
    }
  }

  // The row `id` was deleted.
  void RowRemoved(const TableDesc& t, int64_t id) {
    for (int k = 0; k < t.key_count; ++k) {
      const KeyDesc& key = *t.keys[k];
      if (auto f = fetches_.find(&key); f != fetches_.end()) {
        // A fetch that found this row would now find the next one, if any.
        std::erase_if(f->second, [id](const auto& e) { return e.second.found && e.second.id == id; });
      }
      auto r = ranges_.find(&key);
      if (r != ranges_.end() && r->second.valid) r->second.Remove(id, t.record_size);
    }
  }

  void Clear() {
    ranges_.clear();
    fetches_.clear();
  }

 private:
  std::unordered_map<const KeyDesc*, KeyRange> ranges_;
  SqlKey scratch_;  // a key's values of a record being followed
  std::unordered_map<const KeyDesc*, std::unordered_map<std::string, FetchResult>> fetches_;
};

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_READ_CACHE_H_
