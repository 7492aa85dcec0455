// The record store: the narrow interface between the tables of the data
// module and a database back end. One store is one connection, used by one
// thread's tables. Every operation sets the thread's error indicator
// (payroll/error.h) and returns false on failure.
#ifndef PAYROLL_DATA_STORE_H_
#define PAYROLL_DATA_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "payroll/database.h"
#include "payroll/field.h"

namespace payroll {

// An open scan or the rows of an installed statement.
class Cursor {
 public:
  virtual ~Cursor() = default;
  // Reads the next row into `record` and its row id into `id`. At the end it
  // fails with kNoRecord and leaves the record as it was.
  virtual bool Next(void* record, int64_t* id) = 0;
};

class Store {
 public:
  virtual ~Store() = default;

  virtual bool CreateSchema() = 0;
  virtual bool IsPayrollDatabase() = 0;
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
  virtual bool Update(const TableDesc& table, int64_t id, const void* record) = 0;
  virtual bool Remove(const TableDesc& table, int64_t id) = 0;
  virtual bool Count(const TableDesc& table, int64_t* count) = 0;
  // Appends `count` records, stored back to back in `records`, as Insert
  // would one by one; all of them or (failing) none. The default inserts
  // them one by one inside a unit of its own.
  virtual bool AppendRows(const TableDesc& table, const char* records, size_t count);

  // Named nesting units of work: a savepoint begun outside any transaction
  // starts one, and its release commits it.
  virtual bool BeginUnit(const std::string& name) = 0;
  virtual bool ReleaseUnit(const std::string& name) = 0;
  virtual void RollbackUnit(const std::string& name) = 0;

  virtual bool Execute(std::string_view sql) = 0;
};

// Opens the SQLite back end on a file (":memory:" for a private database).
std::unique_ptr<Store> OpenSqliteStore(std::string_view path, OpenMode mode);

// The calling thread's store, or nullptr when it has no database.
Store* CurrentStore();

}  // namespace payroll

#endif  // PAYROLL_DATA_STORE_H_
