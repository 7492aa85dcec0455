// A fresh payroll database, connected to the calling thread, with helpers to
// insert fixture rows and read rows back: a temporary SQLite file, or a new
// database on the PostgreSQL server that the libpq connection string in
// PAYROLL_TEST_PG names (dropped again at the end).
#ifndef TESTS_SUPPORT_TEMP_DATABASE_H_
#define TESTS_SUPPORT_TEMP_DATABASE_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace payroll::test {

// Column name and value, as text: "CODIGO", "E001"; "F_INGRESO", "2024-03-16";
// "SALARIO", "900". Numbers are written as given, every other kind quoted.
using ColumnValues = std::vector<std::pair<std::string, std::string>>;
// Rows read back: each column as SQLite's text of it; NULL is "".
using Rows = std::vector<std::vector<std::string>>;

enum class Backend { kSqlite, kPostgres };
// "SQLite", "PostgreSQL": names test parameters.
std::string BackendName(Backend backend);
void PrintTo(Backend backend, std::ostream* os);
inline constexpr Backend kBackends[] = {Backend::kSqlite, Backend::kPostgres};

// What a TempDatabase starts with.
enum class Contents {
  kPayrollSchema,  // the payroll schema, and the thread connected to it
  kNothing,        // no file yet / an empty server database; the thread not connected
};

class TempDatabase {
 public:
  // Creates the file (or the database on the server), connects the calling
  // thread to it (kCreate) and creates the payroll schema; with kNothing
  // only names a file in a new folder (or creates an empty database on the
  // server), for a command to create. ok() tells whether all of it worked;
  // unavailable() that PostgreSQL was asked for and PAYROLL_TEST_PG is not
  // set (skip the test).
  explicit TempDatabase(Backend backend = Backend::kSqlite,
                        Contents contents = Contents::kPayrollSchema);
  // Disconnects the thread (CloseDatabase) and removes the file.
  ~TempDatabase();
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  bool ok() const { return error_.empty(); }
  bool unavailable() const { return unavailable_; }
  const std::string& error() const { return error_; }
  Backend backend() const { return backend_; }
  // The target as OpenDatabase and the command's --db take it: the file's
  // name, or "pg:" and a connection string.
  const std::string& path() const { return path_; }

  // Runs SQL through the thread's payroll connection (payroll::ExecuteSql).
  ::testing::AssertionResult Exec(std::string_view sql);
  // From here on the thread's connection writes rows that break the
  // schema's CHECK rules, as a program that bypasses them could: SQLite
  // ignores them on this connection, PostgreSQL drops them.
  ::testing::AssertionResult IgnoreChecks();
  // Inserts one row into the table with that prefix. Every column of the
  // record gets a value: the given one, otherwise the empty text, 0 or the
  // empty date. A column the record does not have is an error.
  ::testing::AssertionResult Insert(std::string_view table, const ColumnValues& values);

  // Reads through a separate connection on the same database, so it sees
  // what has been committed (and rolls back what a process ended in the
  // middle of a transaction left behind). Throws std::runtime_error when
  // the engine refuses the statement (gtest reports it as a failure of the
  // test). Values are SQLite's text of them on both back ends: a REAL 900 is
  // "900.0", also when PostgreSQL writes it "900".
  Rows Query(std::string_view sql) const;
  // Runs statements that return no rows through a separate connection, as
  // another program would (on SQLite it creates the file when there is
  // none).
  ::testing::AssertionResult Command(std::string_view sql) const;
  // First column of the first row; "" when there is no row.
  std::string QueryValue(std::string_view sql) const;
  double QueryDouble(std::string_view sql) const;
  // Rows of a table, optionally with a WHERE condition.
  int64_t Count(std::string_view table, std::string_view where = {}) const;

 private:
  Backend backend_;
  std::string dir_;
  std::string path_;
  std::string error_;
  bool unavailable_ = false;
  std::string pg_admin_;     // PAYROLL_TEST_PG
  std::string pg_database_;  // the database created on the server
  std::string pg_target_;    // libpq connection string of that database
};

// The text as an SQL string literal.
std::string SqlQuote(std::string_view text);

}  // namespace payroll::test

#endif  // TESTS_SUPPORT_TEMP_DATABASE_H_
