// The record store: the narrow interface between the tables of the data
// module and a database back end. Exported to the PostgreSQL driver, a
// library of its own (postgres/pg_driver.h). One store is one connection, used by one
// thread's tables. Every operation sets the thread's error indicator
// (payroll/error.h) and returns false on failure.
//
// Transactions. The units of work of one connection nest: the outermost is
// a write transaction, the inner ones savepoints. While a unit is open the
// store remembers the first hard failure of the transaction: a read error
// that is not the end of the data or a missed fetch, a failure the engine
// answers by ending or aborting the transaction (a trigger's
// RAISE(ROLLBACK), a full disk, a lost connection), a refused commit, or a
// refused write that its caller leaves unexamined (RecordFailure). From then
// on every operation fails at once with that cause, so that nothing runs in
// autocommit behind the transaction's back, and the outermost unit can only
// be rolled back. A write that the engine refuses while the transaction goes
// on (a constraint, a trigger's RAISE(ABORT)) is undone alone and is no hard
// failure by itself.
#ifndef PAYROLL_DATA_STORE_H_
#define PAYROLL_DATA_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "payroll/error.h"
#include "payroll/export.h"
#include "payroll/field.h"
#include "payroll/host/database.h"
#include "error_setters.h"
#include "sql/schema_sql.h"

namespace payroll {

// An open scan or the rows of an installed statement.
// A cursor may outlive the store that made it (a table keeps its scan
// until it is positioned again or closed): its destructor never reaches the
// store, and its table calls Next only while that store is the thread's
// (the serial of the store is stamped on the cursor).
class PAYROLL_DATA_API Cursor {
 public:
  virtual ~Cursor() = default;
  // Reads the next row into `record` and its row id into `id`. At the end it
  // fails with kNoRecord and leaves the record as it was.
  virtual bool Next(void* record, int64_t* id) = 0;

  // The serial of the store that made the cursor (Store::serial()).
  uint64_t store_serial() const { return store_serial_; }
  void set_store_serial(uint64_t serial) { store_serial_ = serial; }

 private:
  uint64_t store_serial_ = 0;
};

class PAYROLL_DATA_API Store {
 public:
  Store();
  virtual ~Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // A number no other store of the process has had, so that what was made
  // by a store that is gone is told apart from what the current one made,
  // even when the new store sits at the old one's address.
  uint64_t serial() const { return serial_; }

  // The engine's SQL dialect. The payroll schema's creation, version and
  // catalogue are the SQL layer's (sql/schema_flow.h), on the operations
  // below.
  virtual SqlDialect dialect() const = 0;
  // Runs a statement and reads every row it returns, each column as its
  // text (NULL as the empty text), into `rows`.
  virtual bool QueryText(std::string_view sql, std::vector<std::vector<std::string>>* rows) = 0;
  virtual std::string ConcatOperator() const = 0;

  // First row (in insertion order) whose key fields equal the record's.
  // Not found: kRecordNotFound, record untouched.
  virtual bool Fetch(const KeyDesc& key, void* record, int64_t* id) = 0;
  // A scan in key order from the first entry not below the record's key
  // values. Rows deleted or changed after the scan read them ahead are not
  // seen again; the scan never repeats or skips a row it has not yet read
  // because of a change to another row.
  virtual std::unique_ptr<Cursor> Scan(const KeyDesc& key, const void* record) = 0;
  // Runs a statement on behalf of a table; its rows map to the table's
  // fields by column name. The rows are read when the statement is
  // installed, so deleting them while reading is safe. nullptr when refused.
  virtual std::unique_ptr<Cursor> Query(const TableDesc& table, std::string_view sql) = 0;

  virtual bool Insert(const TableDesc& table, const void* record, int64_t* id) = 0;
  // Appends a row of a table in streamed mode. Inside a unit nested in a
  // transaction of the store's own units the store may keep the row
  // and write it later together with others: at the latest when a unit of
  // work begins or ends, before a statement of its own reads or writes the
  // table, and before it runs SQL it does not see into. The row's id is
  // given at once. A kept row that the engine then refuses is the
  // transaction's hard failure (its text the cause): the row was reported
  // appended, so nothing after it may commit. The default inserts at once.
  virtual bool InsertStreamed(const TableDesc& table, const void* record, int64_t* id) {
    return Insert(table, record, id);
  }
  // Writes whose outcome the caller does not examine (UnexaminedWrites):
  // inside a unit nested in a transaction of the store's own units the
  // store may send them later, with other work, and report them done; one
  // that the engine then refuses is the transaction's hard failure (its
  // text the cause), as an unexamined failure is (RecordFailure). An update
  // or delete of a row that is gone changes nothing. The defaults run at
  // once.
  virtual bool InsertUnexamined(const TableDesc& table, const void* record, int64_t* id) {
    return Insert(table, record, id);
  }
  virtual bool UpdateUnexamined(const TableDesc& table, int64_t id, const void* record) {
    return Update(table, id, record);
  }
  virtual bool RemoveUnexamined(const TableDesc& table, int64_t id) { return Remove(table, id); }
  virtual bool Update(const TableDesc& table, int64_t id, const void* record) = 0;
  virtual bool Remove(const TableDesc& table, int64_t id) = 0;
  virtual bool Count(const TableDesc& table, int64_t* count) = 0;
  // Appends `count` records, stored back to back in `records`, as Insert
  // would one by one; all of them or (failing) none. The default inserts
  // them one by one inside a unit of its own.
  virtual bool AppendRows(const TableDesc& table, const char* records, size_t count);

  // Named nesting units of work. A unit begun outside any transaction
  // begins a write transaction: it takes the database's write lock (SQLite)
  // or the advisory lock named `lock` when there is one (PostgreSQL),
  // waiting up to `wait_ms` for another connection to let go of it, and
  // fails with kFileLocked when it does not. Any other unit is a savepoint
  // (`lock` and `wait_ms` unused). Releasing the outermost unit commits; a
  // commit that fails or that the engine turns into a rollback leaves no
  // transaction open and fails with the reason. Releasing or rolling back a
  // unit ends the units nested in it.
  virtual bool BeginUnit(const std::string& name, std::string_view lock, int wait_ms) = 0;
  virtual bool ReleaseUnit(const std::string& name) = 0;
  virtual void RollbackUnit(const std::string& name) = 0;

  virtual bool Execute(std::string_view sql) = 0;

  // The open transaction's first hard failure; false and "" when there is
  // none or no unit is open.
  bool transaction_failed() const { return failed_; }
  const std::string& transaction_failure() const { return failure_; }
  // Records `cause` as the transaction's hard failure when a unit is open
  // and none is recorded yet.
  void RecordFailure(std::string_view cause) {
    if (failed_ || !UnitsOpen()) return;
    failed_ = true;
    failure_ = cause;
  }

 protected:
  // True when an operation may run. After a hard failure: false, with the
  // error indicator set to it.
  bool Usable() {
    if (!failed_) return true;
    SetError(kDriverError, "the transaction failed earlier: " + failure_);
    return false;
  }
  void ClearFailure() {
    failed_ = false;
    failure_.clear();
  }
  // True while a unit of this store is open.
  virtual bool UnitsOpen() const = 0;

 private:
  const uint64_t serial_;  // from one counter in the data module, whichever library makes the store
  bool failed_ = false;
  std::string failure_;
};

// Opens the SQLite back end on a file (":memory:" for a private database).
std::unique_ptr<Store> OpenSqliteStore(std::string_view path, OpenMode mode);

// Sets the error indicator for a payroll database whose schema version is
// not kSchemaVersion; returns false.
PAYROLL_DATA_API bool OtherSchemaVersion(int version);

// The calling thread's store, or nullptr when it has no database.
Store* CurrentStore();

}  // namespace payroll

#endif  // PAYROLL_DATA_STORE_H_
