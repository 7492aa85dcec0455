// What one SQLite connection has read inside its open transaction: the rows
// of recent key scans as contiguous key ranges, and the results of fetches
// by key. While the connection holds a transaction no other connection can
// change what it has read, so the only changes to follow are the
// connection's own: a write to a table forgets or patches what is held for
// it, and the end of the transaction (or a rollback, or SQL the store does
// not see into) forgets everything.
//
// Key values are held as SQL values and compared in SQLite's order (NULL,
// then numbers, then texts byte by byte), so that a cached range answers
// exactly what the engine would.
#ifndef PAYROLL_DATA_SQLITE_READ_CACHE_H_
#define PAYROLL_DATA_SQLITE_READ_CACHE_H_

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "payroll/field.h"

namespace payroll {

// A copy of one SQL value: a key value of a row, or one bound from a record.
struct SqlValue {
  int type = SQLITE_NULL;
  int64_t i = 0;
  double d = 0;
  std::string s;

  static SqlValue From(sqlite3_stmt* st, int col) {
    SqlValue v;
    v.type = sqlite3_column_type(st, col);
    switch (v.type) {
      case SQLITE_INTEGER: v.i = sqlite3_column_int64(st, col); break;
      case SQLITE_FLOAT: v.d = sqlite3_column_double(st, col); break;
      case SQLITE_NULL: break;
      default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        v.s.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, col)));
        v.type = SQLITE_TEXT;
      }
    }
    return v;
  }
  static SqlValue Text(std::string_view text) {
    SqlValue v;
    v.type = SQLITE_TEXT;
    v.s.assign(text.data(), text.size());
    return v;
  }
  static SqlValue Integer(int64_t n) {
    SqlValue v;
    v.type = SQLITE_INTEGER;
    v.i = n;
    return v;
  }
  static SqlValue Real(double x) {
    SqlValue v;
    v.type = SQLITE_FLOAT;
    v.d = x;
    return v;
  }
  int Bind(sqlite3_stmt* st, int idx) const {
    switch (type) {
      case SQLITE_INTEGER: return sqlite3_bind_int64(st, idx, i);
      case SQLITE_FLOAT: return sqlite3_bind_double(st, idx, d);
      case SQLITE_NULL: return sqlite3_bind_null(st, idx);
      default: return sqlite3_bind_text(st, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
  }
};

using SqlKey = std::vector<SqlValue>;

// SQLite's order of values of different or equal storage classes.
inline int CompareValues(const SqlValue& a, const SqlValue& b) {
  auto rank = [](int type) {
    return type == SQLITE_NULL ? 0 : (type == SQLITE_INTEGER || type == SQLITE_FLOAT) ? 1 : type == SQLITE_TEXT ? 2 : 3;
  };
  const int ra = rank(a.type), rb = rank(b.type);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 1) {
    if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    const double x = a.type == SQLITE_INTEGER ? static_cast<double>(a.i) : a.d;
    const double y = b.type == SQLITE_INTEGER ? static_cast<double>(b.i) : b.d;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  const int c = std::string_view(a.s).compare(b.s);  // bytes as unsigned, like memcmp
  return c < 0 ? -1 : c > 0 ? 1 : 0;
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
};

// True when the row (key, id) comes after the position.
inline bool RowIsAfter(const SqlKey& key, int64_t id, const ScanPosition& p) {
  const int c = CompareKeys(key, p.key);
  if (!p.after_row) return c >= 0;
  return c > 0 || (c == 0 && id > p.id);
}

// The rows of one key from a lower bound on, with none missing between them.
struct KeyRange {
  static constexpr size_t kMaxRows = 2048;

  bool valid = false;
  ScanPosition low;        // the range holds every row after `low` up to its last row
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
    keys.clear();
    ids.clear();
    records.clear();
  }

  // True when every row after `p` up to the range's end is held.
  bool Covers(const ScanPosition& p) const {
    if (!valid) return false;
    // Lower side: the rows after p are all after `low`.
    const int c = CompareKeys(p.key, low.key);
    if (!low.after_row) {
      if (c < 0) return false;
    } else if (!p.after_row) {
      if (c <= 0) return false;
    } else if (c < 0 || (c == 0 && p.id < low.id)) {
      return false;
    }
    if (complete) return true;
    // Upper side: p stands before the last row held.
    return !empty() && RowIsAfter(keys.back(), ids.back(), p);
  }

  // Index of the first row held after p (size() when none). Scans move
  // forward, so the search gallops from the front of the range before it
  // halves.
  size_t FirstAfter(const ScanPosition& p) const {
    size_t lo = begin, hi = ids.size();
    for (size_t step = 1; lo < hi; step *= 2) {
      const size_t probe = lo + step - 1 < hi ? lo + step - 1 : hi - 1;
      if (RowIsAfter(keys[probe], ids[probe], p)) {
        hi = probe;
        break;
      }
      lo = probe + 1;
    }
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (RowIsAfter(keys[mid], ids[mid], p)) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  }

  void Append(SqlKey key, int64_t id, const char* record, size_t record_size) {
    keys.push_back(std::move(key));
    ids.push_back(id);
    records.insert(records.end(), record, record + record_size);
  }

  // Forgets the rows before index i; the range then starts after row i - 1.
  // Returns how far the indexes of the rows held moved down.
  size_t DropBefore(size_t i, size_t record_size) {
    if (i <= begin) return 0;
    low = ScanPosition{keys[i - 1], ids[i - 1], true};
    begin = i;
    if (begin <= kMaxRows / 2) return 0;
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

  // Replaces the record of a row whose key did not change.
  template <typename MakeKey>
  void Patch(int64_t id, MakeKey make_key, const void* record, size_t record_size) {
    if (id <= 0) return;
    // The row rewritten is almost always one just handed to a scan.
    size_t i = ids.size();
    for (size_t around : {last_served, ids.size() - 1}) {
      const size_t from = around >= begin + 8 ? around - 8 : begin;
      for (size_t j = from; j <= around && j < ids.size(); ++j)
        if (ids[j] == id) i = j;
      if (i < ids.size()) break;
    }
    if (i == ids.size()) i = FirstAfter(ScanPosition{make_key(), id - 1, true});
    if (i < ids.size() && ids[i] == id)
      std::memcpy(records.data() + i * record_size, record, record_size);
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

  // A row of the table was added or deleted, or its key changed.
  void ForgetTable(const TableDesc& t) {
    for (int k = 0; k < t.key_count; ++k) {
      ranges_.erase(t.keys[k]);
      fetches_.erase(t.keys[k]);
    }
  }
  // The row `id` was rewritten with its key fields unchanged.
  template <typename KeyOf>
  void RowRewritten(const TableDesc& t, int64_t id, const void* record, KeyOf key_of) {
    for (int k = 0; k < t.key_count; ++k) {
      fetches_.erase(t.keys[k]);
      auto r = ranges_.find(t.keys[k]);
      if (r != ranges_.end() && r->second.valid)
        r->second.Patch(id, [&] { return key_of(*t.keys[k], record); }, record, t.record_size);
    }
  }
  void Clear() {
    ranges_.clear();
    fetches_.clear();
  }

 private:
  std::unordered_map<const KeyDesc*, KeyRange> ranges_;
  std::unordered_map<const KeyDesc*, std::unordered_map<std::string, FetchResult>> fetches_;
};

}  // namespace payroll

#endif  // PAYROLL_DATA_SQLITE_READ_CACHE_H_
