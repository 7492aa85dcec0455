// The SQLite back end of the record store.
//
// Every table has an "ID INTEGER PRIMARY KEY" column (the row id) beside its
// fields; keys are indexes on their columns (non-unique ones end with ID, so
// equal keys follow insertion order). Scans read their rows in batches with
// keyset continuation ("(k1, ..., ID) > (last values)"), so no statement
// stays open across the caller's writes and a scan costs the same wherever
// it starts; a long batch reads that bound as the ranges of the index it is
// made of, one after the other. Statements are prepared once per connection
// and reused; their SQL text is built only when they are prepared.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "payroll/dates.h"
#include "payroll/decimal.h"
#include "payroll/error.h"
#include "payroll/records.h"
#include "payroll/table.h"
#include "payroll/text.h"
#include "table_registry.h"
#include "error_setters.h"
#include "sql/field_codec.h"
#include "sql/statement_sql.h"
#include "sql/ranged_scan.h"
#include "sql/read_cache.h"
#include "sql/result_columns.h"
#include "sql/sql_params.h"
#include "sql/statement_cache.h"
#include "buffered_rows.h"
#include "sql/schema_sql.h"
#include "store.h"

namespace payroll {
namespace {

// A key's next scan starts with as many rows as its last scan was asked
// for, so that scans of one length (a chain, an employee's history) take a
// single statement each.
constexpr int kMaxBatch = kMaxScanBatch;
constexpr size_t kQueryCacheSize = 32;
constexpr PlaceholderStyle kStyle = PlaceholderStyle::kQuestion;

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Resets a statement on every way out of a use. Every use binds all of the
// statement's parameters, so bindings are not cleared.
class StmtUse {
 public:
  explicit StmtUse(sqlite3_stmt* s) : s_(s) {}
  ~StmtUse() { sqlite3_reset(s_); }
  StmtUse(const StmtUse&) = delete;
  StmtUse& operator=(const StmtUse&) = delete;

 private:
  sqlite3_stmt* s_;
};

// SQLite has no NaN: bound as a real it would be stored as NULL and read
// back as 0. Bound as text, the STRICT REAL column refuses it, as
// PostgreSQL's check refuses it there.
int BindReal(sqlite3_stmt* st, int idx, double v) {
  if (std::isnan(v)) return sqlite3_bind_text(st, idx, "NaN", 3, SQLITE_STATIC);
  return sqlite3_bind_double(st, idx, v);
}

// Binds one field of a record as the field codec stores it. Texts of the
// record are bound in place (SQLITE_STATIC): the record must stay unchanged
// until the statement has been stepped and reset.
int BindField(sqlite3_stmt* st, int idx, const FieldDesc& f, const void* record) {
  struct Binder {
    sqlite3_stmt* st;
    int idx;
    int Text(std::string_view v, bool in_record) {
      return sqlite3_bind_text(st, idx, v.data(), static_cast<int>(v.size()),
                               in_record ? SQLITE_STATIC : SQLITE_TRANSIENT);
    }
    int Real(double v) { return BindReal(st, idx, v); }
    int Integer(int64_t v) { return sqlite3_bind_int64(st, idx, v); }
  } binder{st, idx};
  return EncodeField(f, record, binder);
}

int BindValue(sqlite3_stmt* st, int idx, const SqlValue& v) {
  switch (v.type) {
    case SqlValue::kInteger: return sqlite3_bind_int64(st, idx, v.i);
    case SqlValue::kReal: return BindReal(st, idx, v.d);
    case SqlValue::kNull: return sqlite3_bind_null(st, idx);
    case SqlValue::kText: break;
  }
  return sqlite3_bind_text(st, idx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
}

// What one statement's parameters were bound to, so that binding a row
// like the last one binds only the parameters whose values differ (SQLite
// keeps a statement's bindings across its resets; binding a text costs
// about as much as the engine's work on one column of a row).
//
// A text of the record is bound in place (SQLITE_STATIC): the engine reads
// its bytes when the statement steps, not when it is bound. Bound again
// from the same bytes of the same length (the same record, a table's own
// record from one row to the next), the binding already reads what the
// record now holds, whatever changed in those bytes meanwhile, and is
// kept. Such a binding may outlive its record: it is never stepped again
// before the parameter is bound anew, or found to be bound to the very
// bytes that are to be bound. Short texts made for the call (a date), whole
// numbers and reals are compared by value; a longer text made for the call
// is always bound.
//
// Belongs to one statement: the parameters it binds are bound by nothing
// else. It is created with the statement and goes with it. A failed
// binding leaves the parameter unknown.
class RowBinder {
 public:
  // Binds `f` of `record` as parameter `idx` (1-based) of `st`, unless it is
  // bound to that already. SQLITE_OK or the engine's code.
  int Bind(sqlite3_stmt* st, int idx, const FieldDesc& f, const void* record) {
    Sink sink = SinkOf(st, idx);
    return EncodeField(f, record, sink);
  }
  // Binds `bytes`, which stay unchanged until the statement is reset, as
  // text parameter `idx` in place, unless it is bound to them already.
  int BindInPlace(sqlite3_stmt* st, int idx, std::string_view bytes) { return SinkOf(st, idx).Text(bytes, true); }
  // Every parameter unknown: the statement was bound by other means.
  void Forget() { bound_.clear(); }

 private:
  static constexpr size_t kCopied = 16;  // the longest text made for a call that is remembered

  struct Bound {
    enum class Kind : uint8_t { kUnknown, kInPlace, kCopied, kReal, kInteger };
    Kind kind = Kind::kUnknown;
    size_t size = 0;                // kInPlace, kCopied: the text's length
    const char* data = nullptr;     // kInPlace: the bytes bound
    char copy[kCopied];             // kCopied: the text bound
    int64_t integer = 0;            // kInteger: the value; kReal: the value's bits
  };

  struct Sink {
    sqlite3_stmt* st;
    int idx;
    Bound& b;
    int Text(std::string_view v, bool in_record) {
      if (in_record) {
        if (b.kind == Bound::Kind::kInPlace && b.data == v.data() && b.size == v.size()) return SQLITE_OK;
        b.kind = Bound::Kind::kUnknown;
        const int rc = sqlite3_bind_text(st, idx, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        if (rc == SQLITE_OK) b.kind = Bound::Kind::kInPlace, b.data = v.data(), b.size = v.size();
        return rc;
      }
      if (b.kind == Bound::Kind::kCopied && b.size == v.size() && std::memcmp(b.copy, v.data(), v.size()) == 0)
        return SQLITE_OK;
      b.kind = Bound::Kind::kUnknown;
      const int rc = sqlite3_bind_text(st, idx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      if (rc == SQLITE_OK && v.size() <= kCopied) {
        b.kind = Bound::Kind::kCopied;
        b.size = v.size();
        if (!v.empty()) std::memcpy(b.copy, v.data(), v.size());
      }
      return rc;
    }
    int Real(double v) {
      int64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      if (b.kind == Bound::Kind::kReal && b.integer == bits) return SQLITE_OK;
      b.kind = Bound::Kind::kUnknown;
      const int rc = BindReal(st, idx, v);
      if (rc == SQLITE_OK) b.kind = Bound::Kind::kReal, b.integer = bits;
      return rc;
    }
    int Integer(int64_t v) {
      if (b.kind == Bound::Kind::kInteger && b.integer == v) return SQLITE_OK;
      b.kind = Bound::Kind::kUnknown;
      const int rc = sqlite3_bind_int64(st, idx, v);
      if (rc == SQLITE_OK) b.kind = Bound::Kind::kInteger, b.integer = v;
      return rc;
    }
  };

  Sink SinkOf(sqlite3_stmt* st, int idx) {
    if (static_cast<size_t>(idx) > bound_.size()) bound_.resize(static_cast<size_t>(idx));
    return Sink{st, idx, bound_[static_cast<size_t>(idx) - 1]};
  }

  std::vector<Bound> bound_;  // per parameter, from 1
};

// A column of the statement's current row, as the field codec reads it. Its
// type is read once, before any conversion, and its text at most once, so
// that a key column decoded into the record and kept as a key value costs
// one read. The column's value is looked up once and read with the
// sqlite3_value routines: the connection is opened with SQLITE_OPEN_NOMUTEX
// and used by one thread, so no mutex guards it and the unprotected value
// sqlite3_column_value gives reads as a protected one would. It is read
// before the statement steps on or is reset.
class SqliteColumn {
 public:
  SqliteColumn(sqlite3_stmt* st, int col) : value_(sqlite3_column_value(st, col)), type_(sqlite3_value_type(value_)) {}
  StoredType Type() const {
    switch (type_) {
      case SQLITE_NULL: return StoredType::kNull;
      case SQLITE_INTEGER: return StoredType::kInteger;
      case SQLITE_FLOAT: return StoredType::kReal;
      case SQLITE_TEXT: return StoredType::kText;
      default: return StoredType::kOther;
    }
  }
  [[gnu::always_inline]] std::string_view Text() const {
    if (!has_text_) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value_));
      text_ = p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(value_))) : std::string_view();
      has_text_ = true;
    }
    return text_;
  }
  double Real() const { return sqlite3_value_double(value_); }
  int64_t Integer() const { return sqlite3_value_int64(value_); }

 private:
  sqlite3_value* value_;
  int type_;
  mutable std::string_view text_;
  mutable bool has_text_ = false;
};

void ReadField(sqlite3_stmt* st, int col, const FieldDesc& f, void* record) {
  DecodeField(SqliteColumn(st, col), f, record);
}

// Reads a row selected as "ID, <every field>" into a record.
void ReadRow(sqlite3_stmt* st, const TableDesc& t, void* record, int64_t* id) {
  *id = sqlite3_column_int64(st, 0);
  for (int i = 0; i < t.field_count; ++i) ReadField(st, i + 1, t.fields[i], record);
}

class SqliteStore;

struct KeyStatements {
  StmtPtr fetch;
  StmtPtr scan_first;
  StmtPtr scan_next;
  // ScanPartSql's: parts[equal], and the part k-1 with or_equal.
  std::vector<StmtPtr> parts;
  StmtPtr part_from;
};

struct TableStatements {
  StmtPtr insert;
  RowBinder insert_binder;  // insert's parameters
  StmtPtr insert_with_id;
  RowBinder insert_with_id_binder;  // insert_with_id's field parameters
  StmtPtr scan_by_id;
  StmtPtr update;
  StmtPtr update_data;  // the fields outside every key, when the keys are unchanged
  RowBinder update_data_binder;  // update_data's parameters
  StmtPtr remove;
  StmtPtr count;
  std::map<const KeyDesc*, KeyStatements> keys;
};

struct CachedQuery {
  StmtPtr stmt;
  const TableDesc* table;
  std::vector<int> column_field;  // per result column: ColumnField
  RowBinder binder;  // the parameters of a deletion's values, bound in place
};

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(DbPtr db) : db_(std::move(db)) {}
  ~SqliteStore() override {
    queries_.Clear();
    tables_.clear();
  }

  // Sets the operation's failure from a failed call with result code `rc`. A
  // failure the engine answers by ending the transaction (a trigger's
  // RAISE(ROLLBACK), some full-disk and I/O errors), one that leaves the
  // database unfit for the rest of the transaction (a full disk, an I/O
  // error, a corrupt file, no memory, a lock), and any failure of a read
  // (`read`: it would otherwise pass for the end of the data) are the
  // transaction's hard failure.
  bool Fail(int rc, bool read = false) {
    const int primary = rc & 0xff;
    const int code = rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY ? kDuplicateKey
                     : primary == SQLITE_BUSY || primary == SQLITE_LOCKED                 ? kFileLocked
                                                                                          : kDriverError;
    const std::string text = sqlite3_errmsg(db_.get());
    SetStatus(code, text);
    // What was read in the transaction is no longer known to hold.
    cache_.Clear();
    if (!units_.empty()) {
      if (!InTransaction()) RecordFailure(text + " (the database rolled the transaction back)");
      else if (read || IsHardCode(primary)) RecordFailure(text);
    }
    return false;
  }

  static bool IsHardCode(int primary) {
    switch (primary) {
      case SQLITE_FULL: case SQLITE_IOERR: case SQLITE_CORRUPT: case SQLITE_NOTADB:
      case SQLITE_NOMEM: case SQLITE_READONLY: case SQLITE_BUSY: case SQLITE_LOCKED:
      case SQLITE_CANTOPEN: case SQLITE_INTERRUPT: case SQLITE_ABORT: case SQLITE_PROTOCOL:
      case SQLITE_PERM: case SQLITE_NOLFS:
        return true;
      default:
        return false;
    }
  }

  // A read that could not even start (its statement refused): the failure
  // set says why; it is the transaction's hard failure.
  bool ReadFailed() {
    RecordFailure(StatusCause());
    return false;
  }

  sqlite3_stmt* Prepare(StmtPtr& slot, const std::string& sql) {
    if (slot) return slot.get();
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v3(db_.get(), sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) {
      Fail(rc);
      return nullptr;
    }
    slot.reset(st);
    return st;
  }

  // The statement of a slot; `make_sql` builds its text the first time.
  template <typename MakeSql>
  sqlite3_stmt* PrepareOnce(StmtPtr& slot, MakeSql&& make_sql) {
    if (slot) return slot.get();
    return Prepare(slot, make_sql());
  }

  TableStatements& For(const TableDesc& t) { return tables_[&t]; }

  // Runs a statement that returns no rows.
  bool Run(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return Fail(sqlite3_extended_errcode(db_.get()));
    return true;
  }

  bool DoExecute(std::string_view sql) override {
    if (!Usable()) return false;
    // Transactions begin and end here, and the SQL may write anything.
    cache_.Clear();
    std::string text(sql);
    const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Fail(sqlite3_extended_errcode(db_.get()));
    CheckStillInTransaction();
    ClearStatus();
    return true;
  }

  SqlDialect dialect() const override { return SqlDialect::kSqlite; }

  bool DoQueryText(std::string_view sql, std::vector<std::vector<std::string>>* rows) override {
    StmtPtr st;
    sqlite3_stmt* s = Prepare(st, std::string(sql));
    if (!s) return false;
    rows->clear();
    const int cols = sqlite3_column_count(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      std::vector<std::string>& row = rows->emplace_back();
      for (int c = 0; c < cols; ++c) {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s, c));
        row.emplace_back(p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, c))) : std::string());
      }
    }
    if (rc != SQLITE_DONE) return Fail(sqlite3_extended_errcode(db_.get()));
    ClearStatus();
    return true;
  }

  std::string ConcatOperator() const override { return "||"; }

  int BindKey(sqlite3_stmt* st, const KeyDesc& key, const void* record) {
    for (int i = 0; i < key.field_count; ++i) {
      const int rc = BindField(st, i + 1, key.table->fields[key.fields[i]], record);
      if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
  }

  // Inside a transaction only this connection can change what it reads.
  bool InTransaction() const override { return sqlite3_get_autocommit(db_.get()) == 0; }

  bool DoFetch(const KeyDesc& key, void* record, int64_t* id) override {
    if (!Usable()) return false;
    const TableDesc& t = *key.table;
    const bool cached = InTransaction();
    // The cache's name of the fetch, built in room the store keeps when
    // the cache does not find the fetch by the record's bytes: a fetch the
    // cache answers allocates nothing.
    std::string& cache_key = fetch_key_;
    if (cached) {
      if (const FetchResult* r = cache_.FindFetch(key, record, &cache_key)) {
        if (!r->found) {
          SetStatus(kRecordNotFound);
          return false;
        }
        std::memcpy(record, r->record.data(), t.record_size);
        *id = r->id;
        return true;
      }
    }
    KeyStatements& ks = For(t).keys[&key];
    sqlite3_stmt* st = PrepareOnce(ks.fetch, [&] { return FetchSql(key, kStyle); });
    if (!st) return ReadFailed();
    StmtUse use(st);
    if (int rc = BindKey(st, key, record); rc != SQLITE_OK) return Fail(rc, true);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) {
      if (cached) cache_.PutFetch(key, cache_key, FetchResult{});
      SetStatus(kRecordNotFound);
      return false;
    }
    if (rc != SQLITE_ROW) return Fail(sqlite3_extended_errcode(db_.get()), true);
    // The row's values are the statement's own from here on; the key texts
    // bound from the record are no longer read.
    ReadRow(st, t, record, id);
    if (cached) {
      const char* bytes = static_cast<const char*>(record);
      cache_.PutFetch(key, cache_key, FetchResult{true, *id, std::vector<char>(bytes, bytes + t.record_size)});
    }
    return true;
  }

  // A key scan: the shared ranged scan over this connection's statements.
  class KeyScan final : public RangedScan {
   public:
    KeyScan(SqliteStore& store, const KeyDesc& key, const void* record)
        : RangedScan(key, store.scan_hints_, store.scan_rooms_, record, kMaxBatch), store_(store) {}

   protected:
    bool StoreUsable() override { return store_.Usable(); }
    Status StoreFailure() override { return store_.TakeStatus(); }
    ReadCache* Cache() override { return store_.InTransaction() ? &store_.cache_ : nullptr; }

    int ReadBatch(const ScanPosition& from, int batch, StoredKeys* stored) override {
      if (batch < kPartsFromBatch) return ReadWhole(from, batch, stored);
      const TableDesc& t = *key_.table;
      KeyStatements& ks = store_.For(t).keys[&key_];
      const int n = key_.field_count;
      ks.parts.resize(static_cast<size_t>(n) + 1);
      // The bound's parts in key order, each read while the batch is not
      // full: SQLite seeks to each part's first row and yields its rows
      // without judging the whole bound on every row, as it does for the
      // comparison of row values.
      int rows = 0;
      for (int equal = from.after_row ? n : n - 1; equal >= 0 && rows < batch; --equal) {
        const bool or_equal = !from.after_row && equal == n - 1;
        StmtPtr& slot = or_equal ? ks.part_from : ks.parts[static_cast<size_t>(equal)];
        sqlite3_stmt* st =
            store_.PrepareOnce(slot, [&] { return ScanPartSql(key_, equal, or_equal, kStyle, "?"); });
        if (!st) return store_.ReadFailed(), -1;
        StmtUse use(st);
        const int key_values = equal < n ? equal + 1 : n;
        Bind(st, from, key_values);
        int param = key_values + 1;
        if (equal == n) sqlite3_bind_int64(st, param++, from.id);
        const int read = Read(st, param, batch - rows, stored);
        if (read < 0) return -1;
        rows += read;
      }
      return rows;
    }

   private:
    // Below this many rows a batch is read with one statement of the whole
    // bound: each part that holds too few rows costs another statement's
    // binding, seek and reset, several rows' reading. (On the payroll
    // runs, where this lies between 2 and 256 rows makes little
    // difference: the batches that count are the scans' long ones.)
    static constexpr int kPartsFromBatch = 16;

    // The batch with one statement of the whole bound.
    int ReadWhole(const ScanPosition& from, int batch, StoredKeys* stored) {
      KeyStatements& ks = store_.For(*key_.table).keys[&key_];
      // Ordered by ID after the key columns, unique key or not.
      sqlite3_stmt* st = from.after_row
          ? store_.PrepareOnce(ks.scan_next, [&] { return ScanAfterSql(key_, true, kStyle, "?"); })
          : store_.PrepareOnce(ks.scan_first, [&] { return ScanFromSql(key_, true, kStyle, "?"); });
      if (!st) return store_.ReadFailed(), -1;
      StmtUse use(st);
      Bind(st, from, key_.field_count);
      int param = key_.field_count + 1;
      if (from.after_row) sqlite3_bind_int64(st, param++, from.id);
      return Read(st, param, batch, stored);
    }

    // Binds the position's first `count` key values as parameters
    // 1..count. The position's record stays unchanged until the statement
    // is reset.
    void Bind(sqlite3_stmt* st, const ScanPosition& from, int count) {
      const TableDesc& t = *key_.table;
      for (int k = 0; k < count; ++k) {
        if (from.use_stored) BindValue(st, k + 1, from.stored[static_cast<size_t>(k)]);
        else BindField(st, k + 1, t.fields[key_.fields[k]], from.record.data());
      }
    }

    // Binds `limit` as parameter `param` and reads the statement's rows,
    // each into a NewRow, telling `stored` their stored key values. The
    // number of rows, or -1 with the store's failure set.
    int Read(sqlite3_stmt* st, int param, int limit, StoredKeys* stored) {
      const TableDesc& t = *key_.table;
      sqlite3_bind_int(st, param, limit);
      int rows = 0;
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        char* row = BatchRow(sqlite3_column_int64(st, 0));
        // Each column is read once: into the record, and a key column's
        // stored value checked against it as it is read.
        for (int i = 0; i < t.field_count; ++i) {
          const SqliteColumn column(st, i + 1);
          if (const int k = KeyPosition(i); k < 0) DecodeField(column, t.fields[i], row);
          else if (!DecodeKeyField(column, t.fields[i], row)) stored->NotAsInRecord(k, column);
        }
        stored->EndRow(row);
        ++rows;
      }
      if (rc != SQLITE_DONE) return store_.Fail(sqlite3_extended_errcode(store_.db_.get()), true), -1;
      return rows;
    }

    SqliteStore& store_;
  };

  std::unique_ptr<Cursor> DoScan(const KeyDesc& key, const void* record) override {
    return std::make_unique<KeyScan>(*this, key, record);
  }

  // Every row in row id order, kIdScanBatch rows a statement.
  class IdScan final : public BufferedRows {
   public:
    IdScan(SqliteStore& store, const TableDesc& t) : BufferedRows(t.record_size), store_(store), t_(t) {}

   protected:
    Status Refill() override {
      Drop();
      if (done_) return Status(kNoRecord);
      if (!store_.Usable()) return store_.TakeStatus();
      sqlite3_stmt* st = store_.PrepareOnce(store_.For(t_).scan_by_id, [&] {
        return ScanByIdSql(t_, kStyle, std::to_string(kIdScanBatch));
      });
      if (!st) return store_.ReadFailed(), store_.TakeStatus();
      StmtUse use(st);
      sqlite3_bind_int64(st, 1, last_id_);
      int rows = 0;
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        int64_t id = 0;
        char* row = NewRow(0);
        std::memset(row, 0, t_.record_size);
        ReadRow(st, t_, row, &id);
        ids_.back() = id;
        last_id_ = id;
        ++rows;
      }
      if (rc != SQLITE_DONE) return store_.Fail(sqlite3_extended_errcode(store_.db_.get()), true), store_.TakeStatus();
      if (rows < kIdScanBatch) done_ = true;
      if (rows == 0) return Status(kNoRecord);
      return Status();
    }

   private:
    static constexpr int kIdScanBatch = 1024;
    SqliteStore& store_;
    const TableDesc& t_;
    int64_t last_id_ = std::numeric_limits<int64_t>::min();
    bool done_ = false;
  };

  std::unique_ptr<Cursor> DoScanById(const TableDesc& t) override { return std::make_unique<IdScan>(*this, t); }

  CachedQuery* PrepareQuery(const TableDesc& t, const std::string& text) {
    if (CachedQuery* q = queries_.Find(text); q != nullptr && q->table == &t) return q;
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db_.get(), text.c_str(), static_cast<int>(text.size()),
                                SQLITE_PREPARE_PERSISTENT, &st, &tail);
    if (rc != SQLITE_OK) {
      Fail(rc);
      return nullptr;
    }
    StmtPtr stmt(st);
    if (st == nullptr) {
      SetStatus(kDriverError, "the statement is empty");
      return nullptr;
    }
    if (tail != nullptr && !IsBlank(std::string_view(tail))) {
      SetStatus(kDriverError, "only one statement can be installed on a table");
      return nullptr;
    }
    std::vector<int> fields =
        ColumnFields(t, sqlite3_column_count(st), [st](int c) { return sqlite3_column_name(st, c); });
    return &queries_.Put(text, CachedQuery{std::move(stmt), &t, std::move(fields), {}}, [](CachedQuery&) {});
  }

  std::unique_ptr<Cursor> DoQuery(const TableDesc& t, std::string_view sql) override {
    if (!Usable()) return nullptr;
    ParameterizedSql ps = ParameterizeLiterals(TrimRight(sql));
    CachedQuery* q = PrepareQuery(t, ps.text);
    if (q == nullptr) return nullptr;
    sqlite3_stmt* st = q->stmt.get();
    StmtUse use(st);
    if (static_cast<int>(ps.values.size()) != sqlite3_bind_parameter_count(st)) {
      SetStatus(kDriverError, "the statement's parameters cannot be bound");
      return nullptr;
    }
    q->binder.Forget();  // bound here with copies of the values
    for (size_t i = 0; i < ps.values.size(); ++i) {
      const std::string& v = ps.values[i];
      sqlite3_bind_text(st, static_cast<int>(i) + 1, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    // A statement that may write, or that begins or ends a transaction,
    // leaves nothing read before it known to hold.
    const bool was_in_transaction = InTransaction();
    if (!sqlite3_stmt_readonly(st)) cache_.Clear();
    auto rows = std::make_unique<BufferedRows>(t.record_size);  // read when installed
    std::vector<char> blank(t.record_size, 0);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      int64_t id = 0;
      for (size_t c = 0; c < q->column_field.size(); ++c)
        if (q->column_field[c] == kRowIdColumn) id = sqlite3_column_int64(st, static_cast<int>(c));
      char* row = rows->NewRow(id);
      std::memcpy(row, blank.data(), t.record_size);
      for (size_t c = 0; c < q->column_field.size(); ++c) {
        const int f = q->column_field[c];
        if (f >= 0) ReadField(st, static_cast<int>(c), t.fields[f], row);
      }
    }
    if (rc != SQLITE_DONE) {
      Fail(sqlite3_extended_errcode(db_.get()), sqlite3_stmt_readonly(st) != 0);
      return nullptr;
    }
    if (InTransaction() != was_in_transaction) cache_.Clear();
    CheckStillInTransaction();
    ClearStatus();
    return rows;
  }

  bool DoInsert(const TableDesc& t, const void* record, int64_t* id) override {
    if (!Usable()) return false;
    TableStatements& ts = For(t);
    sqlite3_stmt* st = PrepareOnce(ts.insert, [&] { return InsertSql(t, kStyle); });
    if (!st) return false;
    // The record is not changed before the statement is reset (StmtUse): a
    // text bound in place reads what it holds now.
    StmtUse use(st);
    for (int i = 0; i < t.field_count; ++i)
      if (int rc = ts.insert_binder.Bind(st, i + 1, t.fields[i], record); rc != SQLITE_OK) return Fail(rc);
    if (!Run(st)) return false;
    *id = sqlite3_last_insert_rowid(db_.get());
    cache_.RowInserted(t, *id, record);
    return true;
  }

  bool DoInsertWithId(const TableDesc& t, const void* record, int64_t id) override {
    if (!Usable()) return false;
    TableStatements& ts = For(t);
    sqlite3_stmt* st = PrepareOnce(ts.insert_with_id, [&] { return InsertWithIdSql(t, kStyle); });
    if (!st) return false;
    StmtUse use(st);
    sqlite3_bind_int64(st, 1, id);
    for (int i = 0; i < t.field_count; ++i)
      if (int rc = ts.insert_with_id_binder.Bind(st, i + 2, t.fields[i], record); rc != SQLITE_OK) return Fail(rc);
    if (!Run(st)) return false;
    cache_.RowInserted(t, id, record);
    return true;
  }

  // Writes the fields outside every key when the row's key fields already
  // hold the record's values: the indexes are then left untouched. 1 when
  // written, 0 when the row is absent or a key field differs, -1 on error.
  int UpdateData(const TableDesc& t, int64_t id, const void* record) {
    TableStatements& ts = For(t);
    std::vector<int>& data = data_fields_[&t];
    if (data.empty()) {
      for (int i = 0; i < t.field_count; ++i)
        if (!IsKeyColumn(t, i)) data.push_back(i);
      if (data.empty() || static_cast<int>(data.size()) == t.field_count) data.push_back(-1);
    }
    if (data.back() == -1) return 0;  // no key, or nothing outside the keys
    sqlite3_stmt* st = PrepareOnce(ts.update_data, [&] { return UpdateDataSql(t, data, kStyle); });
    if (!st) return -1;
    StmtUse use(st);
    RowBinder& binder = ts.update_data_binder;
    int idx = 1;
    for (int f : data)
      if (int rc = binder.Bind(st, idx++, t.fields[f], record); rc != SQLITE_OK) return Fail(rc), -1;
    sqlite3_bind_int64(st, idx++, id);
    for (int i = 0; i < t.field_count; ++i) {
      if (!IsKeyColumn(t, i)) continue;
      if (int rc = binder.Bind(st, idx++, t.fields[i], record); rc != SQLITE_OK) return Fail(rc), -1;
    }
    if (!Run(st)) return -1;
    return sqlite3_changes(db_.get()) > 0 ? 1 : 0;
  }

  bool DoUpdate(const TableDesc& t, int64_t id, const void* record) override {
    if (!Usable()) return false;
    // Most updates rewrite result fields of a row read by key; changing a
    // key field moves the row in its indexes and takes the full statement.
    switch (UpdateData(t, id, record)) {
      case 1:
        cache_.RowRewritten(t, id, record);
        return true;
      case -1:
        cache_.ForgetTable(t);
        return false;
      default: break;
    }
    sqlite3_stmt* st = PrepareOnce(For(t).update, [&] { return UpdateSql(t, kStyle); });
    if (!st) return false;
    StmtUse use(st);
    for (int i = 0; i < t.field_count; ++i)
      if (int rc = BindField(st, i + 1, t.fields[i], record); rc != SQLITE_OK) return Fail(rc);
    sqlite3_bind_int64(st, t.field_count + 1, id);
    cache_.ForgetTable(t);  // the row's key may have changed
    if (!Run(st)) return false;
    if (sqlite3_changes(db_.get()) == 0) {
      SetStatus(kNoRecord);
      return false;
    }
    return true;
  }

  bool DoRemove(const TableDesc& t, int64_t id) override {
    if (!Usable()) return false;
    sqlite3_stmt* st = PrepareOnce(For(t).remove, [&] { return RemoveSql(t, kStyle); });
    if (!st) return false;
    StmtUse use(st);
    sqlite3_bind_int64(st, 1, id);
    if (!Run(st)) {
      cache_.ForgetTable(t);
      return false;
    }
    if (sqlite3_changes(db_.get()) == 0) {
      SetStatus(kNoRecord);
      return false;
    }
    cache_.RowRemoved(t, id);
    return true;
  }

  // One DELETE of the statement's rows, at once (SQLite answers without a
  // round trip). Which rows went is not read back: what the cache holds of
  // the table is forgotten. The DELETE's text and its values are built in
  // buffers the store keeps (a DELETE like the last one is not parsed
  // again), and the values are bound without a copy: a purge per employee
  // allocates nothing once they are large enough.
  bool DoRemoveSelected(const TableDesc& t, std::string_view sql, bool /*may_defer*/,
                        const std::shared_ptr<int64_t>& deleted, bool* refused) override {
    if (!Usable()) return false;
    // The statement's literals become parameters before it becomes a
    // DELETE (the text ahead of the condition holds none): a statement
    // like the last one, on the same table, keeps the last one's DELETE.
    const ParameterizedSql& ps = remove_params_.Parameterize(TrimRight(sql));
    if (!remove_params_.same_shape() || remove_table_ != &t) {
      remove_table_ = nullptr;
      if (!RemoveSelectedSql(t, ps.text, &remove_sql_)) return NotDeletable(t, refused);
      remove_table_ = &t;
    }
    CachedQuery* q = PrepareQuery(t, remove_sql_);
    if (q == nullptr) {
      *refused = true;
      return false;
    }
    sqlite3_stmt* st = q->stmt.get();
    StmtUse use(st);
    if (static_cast<int>(ps.values.size()) != sqlite3_bind_parameter_count(st)) {
      *refused = true;
      return SetStatus(kDriverError, "the statement's parameters cannot be bound");
    }
    // In place: the values, in buffers the parameterizer keeps, stay
    // unchanged until the statement is reset at the end of this call, and
    // a purge like the last one (the employee's values, one after
    // another's) finds most of them bound to those buffers already.
    for (size_t i = 0; i < ps.values.size(); ++i)
      if (int rc = q->binder.BindInPlace(st, static_cast<int>(i) + 1, ps.values[i]); rc != SQLITE_OK) {
        *refused = true;
        return Fail(rc);
      }
    cache_.ForgetTable(t);
    if (!Run(st)) return false;
    CheckStillInTransaction();
    *deleted += sqlite3_changes64(db_.get());
    return true;
  }

  bool DoCount(const TableDesc& t, int64_t* count) override {
    if (!Usable()) return false;
    sqlite3_stmt* st = PrepareOnce(For(t).count, [&] { return CountSql(t); });
    if (!st) return ReadFailed();
    StmtUse use(st);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) return Fail(sqlite3_extended_errcode(db_.get()), true);
    *count = sqlite3_column_int64(st, 0);
    return true;
  }

  // Runs a unit command; false with the failure set.
  bool UnitCommand(const std::string& sql) {
    cache_.Clear();
    if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      return Fail(sqlite3_extended_errcode(db_.get()));
    ClearStatus();
    return true;
  }

  // Outside a transaction a unit begins one with the write lock
  // (BEGIN IMMEDIATE), so that waiting for another writer happens here,
  // within `wait_ms`, and a database that cannot be written is refused here;
  // inside one it is a savepoint.
  bool DoBeginUnit(const std::string& name, std::string_view /*lock*/, int wait_ms) override {
    if (!InTransaction()) {
      // Units left open by a transaction that a hard failure ended stay
      // until their owner rolls back; others were ended by the caller's SQL.
      if (!units_.empty() && transaction_failed()) return Usable();
      units_.clear();
      ClearFailure();
      sqlite3_busy_timeout(db_.get(), wait_ms < 0 ? 0 : wait_ms);
      const bool begun = UnitCommand("BEGIN IMMEDIATE");
      sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
      if (!begun) return false;
      // A file opened read-only (no write permission) takes BEGIN IMMEDIATE
      // and refuses only the first write.
      if (sqlite3_db_readonly(db_.get(), "main") == 1) {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        SetStatus(kAccessDenied, "attempt to write a readonly database (the file is opened read-only)");
        return false;
      }
      units_.push_back(name);
      outer_begins_ = true;
      return true;
    }
    if (!Usable()) return false;
    if (!UnitCommand("SAVEPOINT " + QuotedIdentifier(name))) return false;
    if (units_.empty()) outer_begins_ = false;
    units_.push_back(name);
    return true;
  }

  // A deferred transaction whose first read, here, fixes the snapshot
  // that the write-ahead log keeps for it until it ends.
  bool DoBeginSnapshot(const std::string& name) override {
    if (InTransaction() || !units_.empty()) return SetStatus(kDriverError, "a snapshot cannot begin inside a transaction");
    ClearFailure();
    if (!UnitCommand("BEGIN DEFERRED")) return false;
    if (!UnitCommand("SELECT count(*) FROM PAYROLL_SCHEMA")) {
      const Status failed = TakeStatus();
      (void)sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      return SetStatus(failed.code(), failed.driver_text());
    }
    units_.push_back(name);
    outer_begins_ = true;
    return true;
  }

  // Ends the transaction of the outermost unit with a rollback; the
  // operation's failure is left to the caller.
  void RollBackTransaction() override {
    units_.clear();
    cache_.Clear();
    if (InTransaction()) (void)sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    ClearFailure();
  }

  bool DoReleaseUnit(const std::string& name) override {
    const int at = FindUnit(name);
    if (at < 0) return NoSuchUnit(name);
    if (at == 0 && outer_begins_) {
      if (transaction_failed() || !InTransaction()) {
        const std::string cause = transaction_failed() ? transaction_failure()
                                                       : std::string("it had ended before its commit");
        RollBackTransaction();
        SetStatus(kDriverError, "the transaction was rolled back: " + cause);
        return false;
      }
      units_.clear();
      cache_.Clear();
      if (sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int rc = sqlite3_extended_errcode(db_.get());
        const std::string text = sqlite3_errmsg(db_.get());
        RollBackTransaction();
        const int primary = rc & 0xff;
        SetStatus(primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? kFileLocked : kDriverError,
                 "the commit failed: " + text);
        return false;
      }
      ClearFailure();
      ClearStatus();
      return true;
    }
    units_.resize(static_cast<size_t>(at));
    if (!Usable()) return false;
    return UnitCommand("RELEASE " + QuotedIdentifier(name));
  }

  void RollBackToUnit(const std::string& name) override {
    if (!InTransaction()) return;  // ended by a failure, which is recorded
    if (UnitCommand("ROLLBACK TO " + QuotedIdentifier(name))) (void)UnitCommand("RELEASE " + QuotedIdentifier(name));
  }

  sqlite3* db() { return db_.get(); }

 private:
  DbPtr db_;
  std::unordered_map<const TableDesc*, TableStatements> tables_;
  std::shared_ptr<ScanHints> scan_hints_ = std::make_shared<ScanHints>();
  std::shared_ptr<ScanRoomPool> scan_rooms_ = std::make_shared<ScanRoomPool>();
  ReadCache cache_;  // what this connection read in its open transaction
  std::string fetch_key_;  // DoFetch's name of its fetch in cache_
  // Per table: the fields outside every key (-1 alone: no fast update).
  std::unordered_map<const TableDesc*, std::vector<int>> data_fields_;
  StatementCache<CachedQuery> queries_{kQueryCacheSize};
  // DoRemoveSelected's DELETE, with parameters for its literals, and the
  // literals: one employee's purge after another differs only in them.
  std::string remove_sql_;
  const TableDesc* remove_table_ = nullptr;  // remove_sql_'s table; null: none held
  LiteralParameterizer remove_params_{PlaceholderStyle::kQuestion};
};

// A new database holds salaries: its file is created readable and writable
// by its owner only (0600, whatever the umask) before SQLite opens it, and
// SQLite gives the -wal and -shm files it makes the database file's mode
// (and, as root, its owner). True when this call created the (empty) file;
// false when it exists (and keeps its mode), when `file` names no file of
// its own (":memory:", "" for a temporary database, a "file:" URI), or when
// it cannot be created (SQLite then says why).
bool CreateOwnerOnly(const std::string& file) {
  if (file.empty() || file == ":memory:" || file.starts_with("file:")) return false;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool owner_only = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  if (!owner_only) {
    ::unlink(file.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(std::string_view path, OpenMode mode) {
  // Memory statistics cost a global lock on every allocation of the engine;
  // nothing here reads them. The setting only takes before the engine's first
  // use in the process, and is otherwise refused and harmless.
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
  const std::string file(path);
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (mode == OpenMode::kCreate) flags |= SQLITE_OPEN_CREATE;
  const bool made = mode == OpenMode::kCreate && CreateOwnerOnly(file);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  DbPtr db(raw);
  if (rc != SQLITE_OK) {
    if (made) ::unlink(file.c_str());
    SetError(kDriverError, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    return nullptr;
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  // Reading the catalogue tells a database from a file that is not one.
  sqlite3_stmt* raw_st = nullptr;
  int step = sqlite3_prepare_v2(raw,
                                "SELECT count(*) = 0 OR sum(type = 'table' AND name = 'PAYROLL_SCHEMA') > 0 "
                                "FROM sqlite_master",
                                -1, &raw_st, nullptr);
  StmtPtr catalogue(raw_st);
  if (step == SQLITE_OK) step = sqlite3_step(raw_st);
  if (step != SQLITE_ROW) {
    const int primary = sqlite3_errcode(raw) & 0xff;
    SetError(primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? kFileLocked : kDriverError, sqlite3_errmsg(raw));
    return nullptr;
  }
  const bool ours = sqlite3_column_int(raw_st, 0) != 0;  // empty, or a payroll database
  catalogue.reset();
  // A write-ahead log: readers never wait for a run's commit, nor a run for
  // readers, and a process killed mid-run leaves its work in the log, where
  // the next connection ignores it. Every commit reaches the disk before it
  // returns. Another program's database is left as it is, and a file that
  // cannot be written keeps its journal.
  if (ours) (void)sqlite3_exec(raw, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  (void)sqlite3_exec(raw, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
  ClearError();
  return std::make_unique<SqliteStore>(std::move(db));
}

}  // namespace payroll
