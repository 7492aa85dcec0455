// FNSQLFMT against SQLite: the literal, read back by the engine, is the
// value (up to its first NUL), and it ends where the literal ends.
//
// Input: any bytes, the value. "SELECT <literal>, 1" must prepare as one
// statement of two columns with nothing left over, and its first column
// must be a text of exactly the value's bytes.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "payroll/host/calc.h"

namespace {

using payroll_fuzz::Shown;

sqlite3* Connection() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    if (sqlite3_open(":memory:", &d) != SQLITE_OK) payroll_fuzz::Fail(__FILE__, __LINE__, "open");
    return d;
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view value = input.substr(0, input.find('\0'));
  const std::string literal = payroll::FNSQLFMT(input);
  const std::string what = "FNSQLFMT(\"" + Shown(input) + "\") = " + Shown(literal);

  const std::string sql = "SELECT " + literal + ", 1";
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(Connection(), sql.data(), static_cast<int>(sql.size()), &stmt,
                                    &tail);
  CHECK_THAT(rc == SQLITE_OK && stmt != nullptr,
             what + ": refused: " + sqlite3_errmsg(Connection()));
  CHECK_THAT(tail == sql.data() + sql.size(), what + ": text left after the statement");
  CHECK_THAT(sqlite3_column_count(stmt) == 2, what + ": the literal does not end where it should");
  CHECK_THAT(sqlite3_step(stmt) == SQLITE_ROW, what + ": no row");
  CHECK_THAT(sqlite3_column_type(stmt, 0) == SQLITE_TEXT, what + ": not a text");
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  const std::string_view got(text, static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
  CHECK_THAT(got == value, what + ": reads back as \"" + Shown(got) + "\"");
  CHECK_THAT(sqlite3_column_int(stmt, 1) == 1, what + ": second column is not 1");
  sqlite3_finalize(stmt);
  return 0;
}
