// The record store: the narrow interface between the tables of the data
// module and a database back end. Exported to the PostgreSQL driver, a
// library of its own (postgres/pg_driver.h). One store is one connection,
// used by one thread's tables. Every operation returns its outcome as a
// Status (status.h); its caller, the table above all, puts a failure on the
// thread's error indicator (payroll/error.h), once.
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
//
// Kept writes. Inside a unit nested in a transaction of the store's own
// units a driver may keep streamed appends and unexamined writes
// (InsertStreamed, InsertUnexamined and the others) and send them later,
// many in one statement. A kept write reaches the engine before any later
// operation of the store that reads or writes its table, and before
// anything whose reach the store does not know (SQL run by Execute or
// QueryText, an installed statement, a RemoveSelected whose condition may
// read more than its own table's columns, a unit's beginning or end); at
// the latest when its unit ends. The kept writes of one table
// reach the engine in the order they were made, each as it was made (a
// trigger of the table sees every one). Writes of different tables may
// reach it in another order than they were made: what a trigger of one
// table does to another goes with the first table's writes.
#ifndef PAYROLL_DATA_STORE_H_
#define PAYROLL_DATA_STORE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "payroll/error.h"
#include "payroll/export.h"
#include "payroll/field.h"
#include "payroll/host/database.h"
#include "error_setters.h"
#include "sql/schema_sql.h"
#include "status.h"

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
  virtual Status Next(void* record, int64_t* id) = 0;
  // Positions the cursor again as the store's Scan(key, record) would
  // position a new one, so that a table positioned again and again on one
  // key keeps one scan: true when done; false, the cursor unchanged, when
  // it cannot (it is no key scan of `key`). Only while the store that made
  // it is the thread's.
  virtual bool Restart(const KeyDesc& /*key*/, const void* /*record*/) { return false; }

  // The serial of the store that made the cursor (Store::serial()).
  uint64_t store_serial() const { return store_serial_; }
  void set_store_serial(uint64_t serial) { store_serial_ = serial; }

 private:
  uint64_t store_serial_ = 0;
};

// The operations return their outcome (status.h) and leave the thread's
// error indicator alone. A driver implements the Do... operations: each
// returns true, or false after SetStatus (or a helper of its own that calls
// it) with the failure the operation returns.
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
  virtual std::string ConcatOperator() const = 0;

  // Runs a statement and reads every row it returns, each column as its
  // text (NULL as the empty text), into `rows`.
  Status QueryText(std::string_view sql, std::vector<std::vector<std::string>>* rows) {
    return Outcome(DoQueryText(sql, rows));
  }
  // Runs the queries `sqls` (one statement each) in order, as QueryText
  // would one after another, and appends each one's rows to `answers`, one
  // entry per query: a server answers them all in one round trip. The first
  // that fails ends them: its failure is returned, `answers` holds those
  // before it, and those after it are not run. Meant for reads: outside a
  // unit of work a server runs them in one transaction of its own, so that
  // the failure of one undoes what those before it wrote.
  Status QueryTexts(const std::vector<std::string>& sqls,
                    std::vector<std::vector<std::vector<std::string>>>* answers) {
    answers->clear();
    return Outcome(DoQueryTexts(sqls, answers));
  }

  // First row (in insertion order) whose key fields equal the record's.
  // Not found: kRecordNotFound, record untouched.
  Status Fetch(const KeyDesc& key, void* record, int64_t* id) { return Outcome(DoFetch(key, record, id)); }
  // A scan in key order from the first entry not below the record's key
  // values. Rows deleted or changed after the scan read them ahead are not
  // seen again; the scan never repeats or skips a row it has not yet read
  // because of a change to another row. Its failures come with its rows.
  std::unique_ptr<Cursor> Scan(const KeyDesc& key, const void* record) { return DoScan(key, record); }
  // Runs a statement on behalf of a table; its rows map to the table's
  // fields by column name. The rows are read when the statement is
  // installed, so deleting them while reading is safe. `rows` is nullptr
  // when the statement is refused.
  // Every row of the table in row id order, read in batches, each after
  // the last row id read ("ID > last"), so that no statement stays open
  // across the caller's writes. Rows added while it reads with ids above
  // the last one read are seen; inside a snapshot (BeginSnapshot) every
  // batch reads the snapshot. Its failures come with its rows.
  std::unique_ptr<Cursor> ScanById(const TableDesc& table) { return DoScanById(table); }
  Status Query(const TableDesc& table, std::string_view sql, std::unique_ptr<Cursor>* rows) {
    *rows = DoQuery(table, sql);
    return Outcome(*rows != nullptr);
  }

  Status Insert(const TableDesc& table, const void* record, int64_t* id) {
    return Outcome(DoInsert(table, record, id));
  }
  // Appends a row of a table in streamed mode. Inside a unit nested in a
  // transaction of the store's own units the store may keep the row
  // and write it later together with others (kept writes, above). The row's id is
  // given at once. A kept row that the engine then refuses is the
  // transaction's hard failure (its text the cause): the row was reported
  // appended, so nothing after it may commit. The default inserts at once.
  Status InsertStreamed(const TableDesc& table, const void* record, int64_t* id) {
    return Outcome(DoInsertStreamed(table, record, id));
  }
  // Writes whose outcome the caller does not examine (UnexaminedWrites):
  // inside a unit nested in a transaction of the store's own units the
  // store may keep them and send them later (kept writes, above), and
  // report them done; one
  // that the engine then refuses is the transaction's hard failure (its
  // text the cause), as an unexamined failure is (RecordFailure). An update
  // or delete of a row that is gone changes nothing. The defaults run at
  // once.
  Status InsertUnexamined(const TableDesc& table, const void* record, int64_t* id) {
    return Outcome(DoInsertUnexamined(table, record, id));
  }
  Status UpdateUnexamined(const TableDesc& table, int64_t id, const void* record) {
    return Outcome(DoUpdateUnexamined(table, id, record));
  }
  Status RemoveUnexamined(const TableDesc& table, int64_t id) { return Outcome(DoRemoveUnexamined(table, id)); }
  // The row with `id`; kNoRecord when there is none.
  Status Update(const TableDesc& table, int64_t id, const void* record) {
    return Outcome(DoUpdate(table, id, record));
  }
  Status Remove(const TableDesc& table, int64_t id) { return Outcome(DoRemove(table, id)); }
  // Deletes, with one statement, every row of `table` that the query `sql`
  // (an installed statement's text, "SELECT * FROM <the table> ...")
  // selects, and adds the number of rows it deleted to `*deleted`. A
  // statement of another form, or one the engine cannot prepare, fails with
  // `refused` set and deletes nothing; a deletion the engine refuses after
  // fails with `refused` clear and deletes nothing. Kept writes that the
  // statement could read are written first, as before an installed
  // statement.
  //
  // With `may_defer`, inside a unit nested in a transaction of the store's
  // own units, the store may send the deletion later with other work, as
  // an unexamined write (see InsertUnexamined), once the engine has taken
  // the statement (so that a statement it refuses is still refused here):
  // it then succeeds at once, keeps a share of `deleted` and adds to it
  // when the engine's answer arrives, at the latest when a unit of work
  // begins or ends; never when the deletion is not sent (its transaction
  // failed or was rolled back first). Otherwise the rows are added before
  // it returns, unless it fails, and `deleted` is not kept: it may then
  // share nothing (a count on the caller's stack).
  Status RemoveSelected(const TableDesc& table, std::string_view sql, bool may_defer,
                        const std::shared_ptr<int64_t>& deleted, bool* refused) {
    *refused = false;
    return Outcome(DoRemoveSelected(table, sql, may_defer, deleted, refused));
  }
  Status Count(const TableDesc& table, int64_t* count) { return Outcome(DoCount(table, count)); }
  // Brings the planner's statistics of `table` up to date after many rows
  // were loaded into it (AnalyzeTable, payroll/host/database.h).
  Status Analyze(const TableDesc& table) { return Outcome(DoAnalyze(table)); }
  // Appends `count` records, stored back to back in `records`, as Insert
  // would one by one; all of them or (failing) none. With `ids` (one per
  // record) each row gets its id, and the engine's next new id of the table
  // is moved past the largest (a duplicate id is refused as a duplicate
  // key); without, the table gives them. The default inserts them one by
  // one inside a unit of its own.
  Status AppendRows(const TableDesc& table, const char* records, const int64_t* ids, size_t count) {
    return Outcome(DoAppendRows(table, records, ids, count));
  }

  // Named nesting units of work. A unit begun outside any transaction
  // begins a write transaction: it takes the database's write lock (SQLite)
  // or the advisory lock named `lock` when there is one (PostgreSQL),
  // waiting up to `wait_ms` for another connection to let go of it, and
  // fails with kFileLocked when it does not. Any other unit is a savepoint
  // (`lock` and `wait_ms` unused). Releasing the outermost unit commits; a
  // commit that fails or that the engine turns into a rollback leaves no
  // transaction open and fails with the reason. Releasing or rolling back a
  // unit ends the units nested in it. A rollback fails only for a unit that
  // is not open (or with what the engine said while undoing). Inside a
  // transaction of the store's own units a driver may send a nested unit's
  // savepoint and its release later, with the next statement, as kept
  // writes are sent: one the engine then refuses (an aborted transaction, a
  // lost connection) is the transaction's hard failure. A unit rolled back
  // before anything of it reached the engine sends nothing.
  Status BeginUnit(const std::string& name, std::string_view lock, int wait_ms) {
    return Outcome(DoBeginUnit(name, lock, wait_ms));
  }
  // Begins a read-only transaction under the unit `name` that reads one
  // snapshot of the database, taken when it begins, until it ends
  // (ReleaseUnit or RollbackUnit): what other connections commit meanwhile
  // is not seen, and a commit of theirs is wholly in it or not at all. It
  // takes no write lock and keeps no writer waiting. Fails inside a
  // transaction. Writes inside it are refused.
  Status BeginSnapshot(const std::string& name) { return Outcome(DoBeginSnapshot(name)); }
  Status ReleaseUnit(const std::string& name) { return Outcome(DoReleaseUnit(name)); }
  Status RollbackUnit(const std::string& name) {
    status_ = Status();
    DoRollbackUnit(name);
    return std::exchange(status_, Status());
  }

  Status Execute(std::string_view sql) { return Outcome(DoExecute(sql)); }

  // True while the engine has a transaction open on the connection (one of
  // the store's units or not).
  bool transaction_open() const { return InTransaction(); }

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

  // The failure of the operation in progress, for what reads on behalf of
  // the store (its cursors): taken, so that the store holds none after.
  Status TakeStatus() { return std::exchange(status_, Status()); }

 protected:
  virtual bool DoQueryText(std::string_view sql, std::vector<std::vector<std::string>>* rows) = 0;
  // One DoQueryText after another, up to the first that fails.
  virtual bool DoQueryTexts(const std::vector<std::string>& sqls,
                            std::vector<std::vector<std::vector<std::string>>>* answers) {
    for (const std::string& sql : sqls) {
      if (!DoQueryText(sql, &answers->emplace_back())) {
        answers->pop_back();
        return false;
      }
    }
    return true;
  }
  virtual bool DoFetch(const KeyDesc& key, void* record, int64_t* id) = 0;
  virtual std::unique_ptr<Cursor> DoScan(const KeyDesc& key, const void* record) = 0;
  virtual std::unique_ptr<Cursor> DoScanById(const TableDesc& table) = 0;
  virtual std::unique_ptr<Cursor> DoQuery(const TableDesc& table, std::string_view sql) = 0;
  virtual bool DoInsert(const TableDesc& table, const void* record, int64_t* id) = 0;
  // Inserts the record as the row `id` (DoAppendRows' default with ids).
  virtual bool DoInsertWithId(const TableDesc& table, const void* record, int64_t id) = 0;
  virtual bool DoInsertStreamed(const TableDesc& table, const void* record, int64_t* id) {
    return DoInsert(table, record, id);
  }
  virtual bool DoInsertUnexamined(const TableDesc& table, const void* record, int64_t* id) {
    return DoInsert(table, record, id);
  }
  virtual bool DoUpdateUnexamined(const TableDesc& table, int64_t id, const void* record) {
    return DoUpdate(table, id, record);
  }
  virtual bool DoRemoveUnexamined(const TableDesc& table, int64_t id) { return DoRemove(table, id); }
  virtual bool DoUpdate(const TableDesc& table, int64_t id, const void* record) = 0;
  virtual bool DoRemove(const TableDesc& table, int64_t id) = 0;
  virtual bool DoRemoveSelected(const TableDesc& table, std::string_view sql, bool may_defer,
                                const std::shared_ptr<int64_t>& deleted, bool* refused) = 0;
  // The failure of a statement DoRemoveSelected cannot turn into a DELETE.
  bool NotDeletable(const TableDesc& table, bool* refused) {
    *refused = true;
    return SetStatus(kDriverError, std::string("only the rows of SELECT * FROM ") + table.prefix + " can be deleted");
  }
  virtual bool DoCount(const TableDesc& table, int64_t* count) = 0;
  // SQLite plans a key's scan by its index without statistics: nothing to do.
  virtual bool DoAnalyze(const TableDesc& /*table*/) { return true; }
  virtual bool DoAppendRows(const TableDesc& table, const char* records, const int64_t* ids, size_t count);
  virtual bool DoBeginUnit(const std::string& name, std::string_view lock, int wait_ms) = 0;
  virtual bool DoBeginSnapshot(const std::string& name) = 0;
  virtual bool DoReleaseUnit(const std::string& name) = 0;
  // Rolls back the open unit `name` and the units nested in it: the
  // outermost unit, when it began the transaction, ends it; another rolls
  // back to its savepoint. Leaves the failure, if any, set.
  void DoRollbackUnit(const std::string& name) {
    const int at = FindUnit(name);
    if (at < 0) {
      NoSuchUnit(name);
      return;
    }
    if (at == 0 && outer_begins_) {
      RollBackTransaction();
      ClearStatus();
      return;
    }
    units_.resize(static_cast<size_t>(at));
    RollBackToUnit(name);
  }
  // The engine's part of it: end the transaction with a rollback, forgetting
  // the units and the transaction's failure; undo the work since the
  // savepoint of `name` (no longer among the open units) and release it.
  virtual void RollBackTransaction() = 0;
  virtual void RollBackToUnit(const std::string& name) = 0;
  virtual bool DoExecute(std::string_view sql) = 0;

  // The failure the operation in progress returns: the last one set wins.
  // Returns false, for `return SetStatus(...)`.
  bool SetStatus(int code, std::string_view driver_text = {}) {
    status_ = Status(code, std::string(driver_text));
    return false;
  }
  void ClearStatus() { status_ = Status(); }
  int StatusCode() const { return status_.code(); }
  const std::string& StatusText() const { return status_.driver_text(); }
  // The driver's text of the failure set, or the code's own text.
  std::string StatusCause() const { return status_.cause(); }

  // True when an operation may run. After a hard failure: false, with the
  // failure set to it.
  bool Usable() {
    if (!failed_) return true;
    return SetStatus(kDriverError, "the transaction failed earlier: " + failure_);
  }
  void ClearFailure() {
    failed_ = false;
    failure_.clear();
  }
  // True while a unit of this store is open.
  bool UnitsOpen() const { return !units_.empty(); }
  // True while the engine has a transaction open on the connection.
  virtual bool InTransaction() const = 0;

  // The open unit `name`, innermost first; -1 when none is open.
  int FindUnit(const std::string& name) const {
    for (int i = static_cast<int>(units_.size()) - 1; i >= 0; --i)
      if (units_[static_cast<size_t>(i)] == name) return i;
    return -1;
  }
  bool NoSuchUnit(const std::string& name) { return SetStatus(kDriverError, "no such savepoint: " + name); }

  // After a statement that succeeded: one that ended the transaction under
  // the units (the caller's own COMMIT or ROLLBACK) leaves them nothing to
  // commit, so it is a hard failure.
  void CheckStillInTransaction() {
    if (!units_.empty() && !InTransaction()) RecordFailure("a statement ended the transaction before its end");
  }

  // The units of work the drivers keep (their SQL is the engine's).
  std::vector<std::string> units_;  // open units, outermost first
  bool outer_begins_ = false;       // the outermost unit began the transaction

 private:
  // The status of a Do... operation that returned `ok`.
  Status Outcome(bool ok) {
    if (ok) {
      status_ = Status();
      return Status();
    }
    if (status_.ok()) return Status(kDriverError, "the operation failed");
    return std::exchange(status_, Status());
  }

  const uint64_t serial_;  // from one counter in the data module, whichever library makes the store
  bool failed_ = false;
  std::string failure_;
  Status status_;  // the failure of the operation in progress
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
