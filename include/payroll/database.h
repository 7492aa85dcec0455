// The payroll database of the calling thread.
//
// OpenDatabase connects the calling thread's tables to a database; every
// table operation of the thread then goes to it. The embedded default is
// SQLite: `target` is a file name (":memory:" for a private in-memory
// database). The server back end is PostgreSQL: a "postgresql://" or
// "postgres://" URI, or "pg:" followed by a libpq connection string
// ("pg:host=/run/postgresql dbname=payroll"), whose database must exist
// whatever the mode. The connection waits up to kBusyTimeoutMs for a lock
// held by another connection before an operation fails.
#ifndef PAYROLL_DATABASE_H_
#define PAYROLL_DATABASE_H_

#include <string>
#include <string_view>

#include "payroll/export.h"

namespace payroll {

inline constexpr int kBusyTimeoutMs = 5000;

// Version of the payroll schema that this data module creates and reads,
// recorded in PAYROLL_SCHEMA.VERSION.
inline constexpr int kSchemaVersion = 1;

enum class OpenMode {
  kExisting,  // the database must exist
  kCreate,    // created when absent
};

// Connects this thread to the database; replaces an earlier connection of
// the thread (its tables are closed first). False with the error indicator
// set when it cannot be opened.
[[nodiscard]] PAYROLL_DATA_API bool OpenDatabase(std::string_view target,
                                                 OpenMode mode = OpenMode::kExisting);
// The target as it may be shown in a message or a log: a PostgreSQL target
// without its password; a file name unchanged.
PAYROLL_DATA_API std::string DisplayTarget(std::string_view target);

// Closes every table of the thread and its connection.
PAYROLL_DATA_API void CloseDatabase();
PAYROLL_DATA_API bool DatabaseIsOpen();

// Creates the payroll schema (tables and keys) where it is missing; changes
// nothing in an existing payroll database.
[[nodiscard]] PAYROLL_DATA_API bool CreateSchema();
// True when the connected database holds the payroll schema.
PAYROLL_DATA_API bool IsPayrollDatabase();

// The SQL dialect's text-concatenation operator ("||" for SQLite and
// PostgreSQL).
PAYROLL_DATA_API std::string ConcatOperator();

// Transactions of the host around a run. Begin/Commit/Rollback nest with the
// streamed mode of the tables (a streamed table inside a transaction writes
// at the transaction's commit).
[[nodiscard]] PAYROLL_DATA_API bool BeginTransaction();
[[nodiscard]] PAYROLL_DATA_API bool CommitTransaction();
PAYROLL_DATA_API void RollbackTransaction();

// Runs SQL that returns no rows (schema work, fixtures, maintenance).
[[nodiscard]] PAYROLL_DATA_API bool ExecuteSql(std::string_view sql);

}  // namespace payroll

#endif  // PAYROLL_DATABASE_H_
