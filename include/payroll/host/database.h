// The payroll database of the calling thread.
//
// OpenDatabase connects the calling thread's tables to a database; every
// table operation of the thread then goes to it. The embedded default is
// SQLite: `target` is a file name (":memory:" for a private in-memory
// database). The server back end is PostgreSQL: a "postgresql://" or
// "postgres://" URI, or "pg:" followed by a libpq connection string
// ("pg:host=/run/postgresql dbname=payroll"), whose database must exist
// whatever the mode. A server target may name the schema that holds the
// payroll tables ("schema=payroll" among the settings, "?schema=payroll" in
// a URI; "public" when it names none): the session then reaches only that
// schema's tables and PostgreSQL's built-ins, whatever the server's
// search_path says; kCreate creates the schema when it is absent. The
// connection waits up to kBusyTimeoutMs for a lock held by another
// connection before an operation fails.
//
// The PostgreSQL driver is a library of its own, the only one that links
// libpq. It is loaded the first time a server target is opened or libpq is
// asked something below, so that a process that opens only SQLite files
// never loads it or libpq; when it cannot be loaded, opening a server target
// fails with the reason.
//
// Host side: for hosts, the module and the tests; not installed with the
// policy author's headers (a policy library runs inside the run's
// connection and transaction and opens none of its own).
#ifndef PAYROLL_HOST_DATABASE_H_
#define PAYROLL_HOST_DATABASE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "payroll/export.h"

namespace payroll {

class TableBase;

inline constexpr int kBusyTimeoutMs = 5000;

// Version of the payroll schema that this data module creates and reads,
// recorded in PAYROLL_SCHEMA.VERSION. Version 2 holds every row to what its
// record can hold; version 3 adds the run's log (RUN, RMS); version 4 holds
// the same rules on PostgreSQL in forms that cost the server less a row.
// payroll/host/schema_upgrade.h upgrades a database of versions 1 to 3.
inline constexpr int kSchemaVersion = 4;

enum class OpenMode {
  kExisting,  // the database must exist
  kCreate,    // created when absent
};

// Connects this thread to the database; replaces an earlier connection of
// the thread (its tables are closed first, as by CloseDatabase). False with
// the error indicator set when it cannot be opened.
[[nodiscard]] PAYROLL_DATA_API bool OpenDatabase(std::string_view target,
                                                 OpenMode mode = OpenMode::kExisting);
// The target as it may be shown in a message or a log: a PostgreSQL target
// without its password; a file name unchanged.
PAYROLL_DATA_API std::string DisplayTarget(std::string_view target);
// True when a PostgreSQL target writes a password (a "password" setting,
// the user:password part of a URI); false for a file name.
PAYROLL_DATA_API bool TargetHoldsPassword(std::string_view target);

// libpq's version: 150018 for 15.18. 0 with the error indicator set when
// the driver cannot be loaded.
PAYROLL_DATA_API int PostgresLibraryVersion();
// Whether libpq reads `text` as a connection string ("host=/run/postgresql
// dbname=payroll": keyword=value pairs of keywords it knows). A text without
// '=' is none, and asks nothing of the driver. nullopt with the error
// indicator set when the driver cannot be loaded.
PAYROLL_DATA_API std::optional<bool> ReadsAsConninfo(std::string_view text);

// Closes every table of the thread and its connection. A table of one's
// own (not one of payroll::Tables()) stays open and keeps its record, but
// nothing it had of this database: its scan or installed statement then
// fails with "File Not Open", and it has no current row, so that Put and
// Delete fail with "Record Not Available" instead of acting on the row of
// the next database that has the same id (payroll/table.h).
PAYROLL_DATA_API void CloseDatabase();
PAYROLL_DATA_API bool DatabaseIsOpen();

// Creates the payroll schema (tables, keys and constraints) in a database
// without tables; changes nothing in a payroll database of kSchemaVersion;
// refuses a database of another version (see payroll/host/schema_upgrade.h).
[[nodiscard]] PAYROLL_DATA_API bool CreateSchema();
// True when the connected database holds the payroll schema.
PAYROLL_DATA_API bool IsPayrollDatabase();

// The SQL dialect's text-concatenation operator ("||" for SQLite and
// PostgreSQL).
PAYROLL_DATA_API std::string ConcatOperator();

// Transactions of the host around a run. Begin/Commit/Rollback nest with the
// streamed mode of the tables (a streamed table inside a transaction writes
// at the transaction's commit).
//
// A transaction begun outside any other is a write transaction from its
// start. BeginTransaction waits up to kBusyTimeoutMs for the write lock;
// BeginRunTransaction up to `wait_ms`, and on PostgreSQL also takes the
// advisory lock named `lock` (runs of one period take turns there, runs of
// others go on side by side; SQLite has one writer at a time). Both fail
// with kFileLocked when another connection keeps the lock past the wait,
// and with the engine's reason when the database refuses to write (a
// read-only file; BeginRunTransaction on a read-only PostgreSQL database:
// kAccessDenied).
//
// While it is open, the connection remembers the transaction's first hard
// failure (see TransactionFailed) and then refuses every operation at
// once. CommitTransaction commits only a transaction without one: otherwise,
// or when the engine refuses the commit, it rolls back, leaves no
// transaction open and fails with the reason in the error indicator.
[[nodiscard]] PAYROLL_DATA_API bool BeginTransaction();
[[nodiscard]] PAYROLL_DATA_API bool BeginRunTransaction(std::string_view lock, int wait_ms);
// A read-only transaction that sees the database as it was when it began,
// until CommitTransaction or RollbackTransaction ends it: what other
// connections commit meanwhile (a run) is not seen, each such commit wholly
// in the snapshot or not at all. It takes no write lock and keeps no writer
// waiting (SQLite: its write-ahead log keeps the snapshot; PostgreSQL:
// repeatable read). For reading many tables as of one moment (export,
// copy); nothing is written in it. Fails inside a transaction.
[[nodiscard]] PAYROLL_DATA_API bool BeginSnapshot();
[[nodiscard]] PAYROLL_DATA_API bool CommitTransaction();
PAYROLL_DATA_API void RollbackTransaction();

// True when the open transaction had a hard failure, so that it can only be
// rolled back: a read error that is not the end of the data or a missed
// fetch; the engine ending or aborting the transaction (a trigger's
// RAISE(ROLLBACK), a full disk, a lost server connection); a refused write
// whose result its caller did not examine (IgnoreResult, payroll/table.h).
// A write refused while the transaction goes on (a constraint, a trigger's
// RAISE(ABORT)) is not one: its caller examines it. False outside a
// transaction.
PAYROLL_DATA_API bool TransactionFailed();
// The engine's text of that first failure; "" when there is none.
PAYROLL_DATA_API std::string TransactionFailure();

// The tables ("MLQ") and columns ("CAD.PORCENTAJE") of the payroll schema
// that the connected database lacks; empty when it has them all. False with
// the error indicator set when the catalogue cannot be read.
[[nodiscard]] PAYROLL_DATA_API bool MissingSchema(std::vector<std::string>* missing);

// The calling thread's instance of every table of the payroll schema, in
// the schema's order (payroll/records.h, PAYROLL_TABLES): what a command
// that moves whole databases (export --all, copy) goes through, so that a
// table added to the schema is moved too. The tables live as long as the
// thread's (payroll::Tables()).
PAYROLL_DATA_API std::vector<TableBase*> SchemaTables();

// After loading many rows into `table` (demo, import, copy): brings the
// database's planner statistics of the table up to date, so that the first
// run after the load reads its keys through their indexes. On PostgreSQL
// this is ANALYZE of the table; inside a transaction its statistics are
// committed or rolled back with the rows, and a role that does not own the
// table is skipped by the server with a warning, not a failure. SQLite needs
// none: nothing is done. False with the error indicator set when the server
// refuses it; the rows loaded stay as they are and the transaction goes on
// (a lost connection is still the transaction's hard failure, which its
// commit reports).
PAYROLL_DATA_API bool AnalyzeTable(const TableBase& table);

// Runs SQL that returns no rows (schema work, fixtures, maintenance).
[[nodiscard]] PAYROLL_DATA_API bool ExecuteSql(std::string_view sql);

}  // namespace payroll

#endif  // PAYROLL_HOST_DATABASE_H_
