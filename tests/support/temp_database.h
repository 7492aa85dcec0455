// A fresh payroll database in a temporary SQLite file, connected to the
// calling thread, with helpers to insert fixture rows and read rows back.
#ifndef TESTS_SUPPORT_TEMP_DATABASE_H_
#define TESTS_SUPPORT_TEMP_DATABASE_H_

#include <cstdint>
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

class TempDatabase {
 public:
  // Creates the file, connects the calling thread to it (kCreate) and
  // creates the payroll schema. ok() tells whether all of it worked.
  TempDatabase();
  // Disconnects the thread (CloseDatabase) and removes the file.
  ~TempDatabase();
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

  // Runs SQL through the thread's payroll connection (payroll::ExecuteSql).
  ::testing::AssertionResult Exec(std::string_view sql);
  // Inserts one row into the table with that prefix. Every column of the
  // record gets a value: the given one, otherwise the empty text, 0 or the
  // empty date. A column the record does not have is an error.
  ::testing::AssertionResult Insert(std::string_view table, const ColumnValues& values);

  // Reads through a separate connection on the same file, so it sees what
  // has been committed (and rolls back what a process ended in the middle of
  // a transaction left behind). Throws std::runtime_error when SQLite
  // refuses the statement (gtest reports it as a failure of the test).
  Rows Query(std::string_view sql) const;
  // First column of the first row; "" when there is no row.
  std::string QueryValue(std::string_view sql) const;
  double QueryDouble(std::string_view sql) const;
  // Rows of a table, optionally with a WHERE condition.
  int64_t Count(std::string_view table, std::string_view where = {}) const;

 private:
  std::string dir_;
  std::string path_;
  std::string error_;
};

// The text as an SQL string literal.
std::string SqlQuote(std::string_view text);

}  // namespace payroll::test

#endif  // TESTS_SUPPORT_TEMP_DATABASE_H_
