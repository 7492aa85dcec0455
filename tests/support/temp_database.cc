/*
 * Sets up a throwaway payroll database on either back end and takes it down again. The constructor
 * works step by step and stops at the first failure, leaving its message in error_, so callers
 * check the outcome before using the object. Exec, IgnoreChecks and Insert go through the thread's
 * payroll connection, while Query and Command open a connection of their own for each call. The
 * single-value helpers are built on Query, which brings the results of both engines to the same
 * text.
 */
#include "support/temp_database.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "data/table_registry.h"
#include "payroll/error.h"
#include "payroll/field.h"
#include "payroll/host/database.h"
#include "payroll/records.h"
#include "support/pg_test_database.h"

namespace payroll::test {
namespace {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Runs SQL on a new connection; the server's message when it fails.
std::string PgCommand(const std::string& conninfo, const std::string& sql) {
  PgConn c(PQconnectdb(conninfo.c_str()));
  // PQerrorMessage points into the connection object; the text is copied into the returned string
  // before c goes out of scope.
  if (PQstatus(c.get()) != CONNECTION_OK) return PQerrorMessage(c.get());
  // Swallows server notices, which libpq would otherwise print to stderr.
  PQsetNoticeProcessor(c.get(), [](void*, const char*) {}, nullptr);
  PgResult r(PQexec(c.get(), sql.c_str()));
  if (PQresultStatus(r.get()) == PGRES_COMMAND_OK) return {};
  return PQerrorMessage(c.get());
}

// A PostgreSQL double as SQLite writes a REAL as text (15 significant
// digits, always with a point), so that the tests read one text on both
// back ends: 900 is "900.0", 1e20 "1.0e+20", an infinity "Inf".
std::string SqliteRealText(const char* pg_text) {
  const std::string_view t(pg_text);
  if (t == "Infinity") return "Inf";
  if (t == "-Infinity") return "-Inf";
  if (t == "NaN") return "";  // SQLite stores NaN as NULL
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", std::strtod(pg_text, nullptr));
  std::string out(buf);
  // The point goes before an exponent if there is one, otherwise at the end: 1e15 prints as
  // "1e+15" and becomes "1.0e+15", -2 becomes "-2.0", and 0.25 stays as it is.
  if (out.find('.') == std::string::npos) {
    const size_t e = out.find('e');
    out.insert(e == std::string::npos ? out.size() : e, ".0");
  }
  return out;
}

// Type ids built into PostgreSQL, the same in every database, so PQftype can be compared with them
// directly.
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;

std::string StoreError() {
  std::string text = payroll::Error();
  if (!payroll::FileError().empty()) text += " " + payroll::FileError();
  return text;
}

}  // namespace

// Doubles each single quote: O'Neil becomes 'O''Neil', and empty text ''. Backslashes pass
// unchanged, so PostgreSQL must run with standard_conforming_strings on to read them literally.
std::string SqlQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string BackendName(Backend backend) {
  return backend == Backend::kSqlite ? "SQLite" : "PostgreSQL";
}

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failure
// messages.
void PrintTo(Backend backend, std::ostream* os) { *os << BackendName(backend); }

TempDatabase::TempDatabase(Backend backend, Contents contents) : backend_(backend) {
  const bool schema = contents == Contents::kPayrollSchema;
  if (backend_ == Backend::kPostgres) {
    const char* admin = std::getenv("PAYROLL_TEST_PG");
    if (admin == nullptr || *admin == '\0') {
      // error_ is set as well, so ok() is false here too; a test that wants to skip has to ask
      // unavailable() first.
      unavailable_ = true;
      error_ = "PAYROLL_TEST_PG is not set";
      return;
    }
    pg_admin_ = admin;
    static std::atomic<int> serial{0};
    // The process id keeps parallel test processes apart and the counter keeps databases within
    // one process apart: process 4711 gets payroll_tmp4711_0, then payroll_tmp4711_1.
    pg_database_ = "payroll_tmp" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
    // Process ids get reused, so a killed run may have left a database of this name behind.
    if (std::string why = DropTestDatabase(pg_admin_, pg_database_); !why.empty()) {
      error_ = "DROP DATABASE: " + why;
      pg_database_.clear();
      return;
    }
    // PostgreSQL accepts an encoding different from the template's only with template0. CREATE
    // DATABASE cannot run inside a transaction block, so it is sent as a single statement.
    if (std::string why = PgCommand(pg_admin_, "CREATE DATABASE " + pg_database_ +
                                                   " TEMPLATE template0 ENCODING 'UTF8'");
        !why.empty()) {
      error_ = "CREATE DATABASE: " + why;
      // An empty name tells the destructor that there is nothing to drop. Later failures keep the
      // name, so the database is still removed.
      pg_database_.clear();
      return;
    }
    pg_target_ = WithDatabase(pg_admin_, pg_database_);
    path_ = "pg:" + pg_target_;
    if (!schema) return;
    if (!payroll::OpenDatabase(path_, payroll::OpenMode::kCreate)) {
      error_ = "OpenDatabase: " + StoreError();
      return;
    }
    if (!payroll::CreateSchema()) error_ = "CreateSchema: " + StoreError();
    return;
  }
  // mkdtemp replaces the six X's in place, which is why it gets the string's writable buffer.
  std::string templ = (std::filesystem::temp_directory_path() / "payroll-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) {
    error_ = "cannot create a temporary folder";
    return;
  }
  dir_ = templ;
  path_ = dir_ + "/payroll.db";
  if (!schema) return;
  if (!payroll::OpenDatabase(path_, payroll::OpenMode::kCreate)) {
    error_ = "OpenDatabase: " + StoreError();
    return;
  }
  if (!payroll::CreateSchema()) error_ = "CreateSchema: " + StoreError();
}

// The thread disconnects first, because PostgreSQL refuses to drop a database that still has
// sessions. This also runs after a constructor that stopped early, and the empty names then skip
// the removal.
TempDatabase::~TempDatabase() {
  payroll::CloseDatabase();
  if (!pg_database_.empty()) {
    const std::string why = DropTestDatabase(pg_admin_, pg_database_);
    EXPECT_EQ(why, "") << "DROP DATABASE " << pg_database_;
  }
  if (!dir_.empty()) {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

::testing::AssertionResult TempDatabase::Exec(std::string_view sql) {
  if (payroll::ExecuteSql(sql)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "SQL refused: " << sql << ": " << StoreError();
}

::testing::AssertionResult TempDatabase::IgnoreChecks() {
  if (backend_ == Backend::kSqlite) return Exec("PRAGMA ignore_check_constraints = ON");
  return Exec(
      "DO $$DECLARE r record; BEGIN FOR r IN SELECT conrelid::regclass AS t, conname "
      "FROM pg_constraint WHERE contype = 'c' AND connamespace = current_schema()::regnamespace "
      "LOOP EXECUTE format('ALTER TABLE %s DROP CONSTRAINT %I', r.t, r.conname); END LOOP; END$$");
}

::testing::AssertionResult TempDatabase::Insert(std::string_view table,
                                                const ColumnValues& values) {
  const std::string prefix(table);
  const payroll::TableDesc* desc = payroll::FindTableDesc(prefix.c_str());
  if (desc == nullptr) return ::testing::AssertionFailure() << "no table " << table;
  // Checked up front because the loop below walks the descriptor's columns and would silently pass
  // over a misspelled name.
  for (const auto& [column, value] : values) {
    bool known = false;
    for (int i = 0; i < desc->field_count; ++i) known = known || column == desc->fields[i].column;
    if (!known) return ::testing::AssertionFailure() << table << " has no column " << column;
  }
  std::string columns;
  std::string literals;
  for (int i = 0; i < desc->field_count; ++i) {
    const payroll::FieldDesc& f = desc->fields[i];
    const std::string* given = nullptr;
    // The scan does not stop at a match, so the last value wins when a column is given twice.
    for (const auto& [column, value] : values) {
      if (column == f.column) given = &value;
    }
    const bool numeric = f.kind == payroll::FieldKind::kReal || f.kind == payroll::FieldKind::kLong;
    std::string literal;
    // A numeric column given "900" gets 900 unquoted, and 0 when the value is missing or empty;
    // other kinds fall back to ''.
    if (numeric) {
      literal = given != nullptr && !given->empty() ? *given : "0";
    } else {
      literal = SqlQuote(given != nullptr ? *given : std::string());
    }
    if (i > 0) {
      columns += ", ";
      literals += ", ";
    }
    columns += f.column;
    literals += literal;
  }
  return Exec("INSERT INTO " + prefix + " (" + columns + ") VALUES (" + literals + ")");
}

Rows TempDatabase::Query(std::string_view sql) const {
  if (backend_ == Backend::kPostgres) {
    PgConn c(PQconnectdb(pg_target_.c_str()));
    if (PQstatus(c.get()) != CONNECTION_OK) {
      throw std::runtime_error(std::string("cannot connect: ") + PQerrorMessage(c.get()));
    }
    // Reads standard literals and UTF-8, whatever the database's defaults.
    PgResult set(PQexec(c.get(), "SET standard_conforming_strings = on; SET client_encoding = 'UTF8'"));
    const std::string text(sql);
    PgResult r(PQexec(c.get(), text.c_str()));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
      throw std::runtime_error(text + ": " + PQerrorMessage(c.get()));
    }
    Rows rows;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      std::vector<std::string> row;
      for (int k = 0; k < PQnfields(r.get()); ++k) {
        const Oid type = PQftype(r.get(), k);
        // A NULL float skips the conversion and falls through to the general case, where libpq
        // yields an empty value of length 0.
        if ((type == kFloat8Oid || type == kFloat4Oid) && !PQgetisnull(r.get(), i, k)) {
          row.push_back(SqliteRealText(PQgetvalue(r.get(), i, k)));
          continue;
        }
        row.emplace_back(PQgetvalue(r.get(), i, k), static_cast<size_t>(PQgetlength(r.get(), i, k)));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }
  sqlite3* raw = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error rather than a new empty database. Write
  // access lets SQLite roll back a leftover journal.
  const int rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // Owned before rc is checked, since SQLite usually hands out a handle even when opening fails,
  // and it must be closed.
  SqliteHandle db(raw);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + path_);
  // Waits up to 5 seconds for another connection's lock instead of failing at once.
  sqlite3_busy_timeout(db.get(), 5000);
  sqlite3_stmt* raw_stmt = nullptr;
  // The length is passed because the view need not be null-terminated. Only the first statement in
  // the text is compiled.
  if (sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &raw_stmt,
                         nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db.get()));
  }
  // Declared after db so that it is finalized first; sqlite3_close refuses while a statement is
  // still open.
  StmtHandle stmt(raw_stmt);
  Rows rows;
  int step;
  while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    std::vector<std::string> row;
    const int n = sqlite3_column_count(stmt.get());
    for (int i = 0; i < n; ++i) {
      const unsigned char* text = sqlite3_column_text(stmt.get(), i);
      row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(std::move(row));
  }
  // The loop also ends on an error such as a lock timeout; throwing keeps a partial result from
  // passing as complete.
  if (step != SQLITE_DONE) {
    throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db.get()));
  }
  return rows;
}

::testing::AssertionResult TempDatabase::Command(std::string_view sql) const {
  const std::string text(sql);
  if (backend_ == Backend::kPostgres) {
    if (std::string why = PgCommand(pg_target_, text); !why.empty()) {
      return ::testing::AssertionFailure() << text << ": " << why;
    }
    return ::testing::AssertionSuccess();
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  SqliteHandle db(raw);
  if (rc != SQLITE_OK) return ::testing::AssertionFailure() << "cannot open " << path_;
  sqlite3_busy_timeout(db.get(), 5000);
  char* error = nullptr;
  if (sqlite3_exec(db.get(), text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // SQLite allocated the message, so it is copied before being freed.
    const std::string why = error != nullptr ? error : "";
    sqlite3_free(error);
    return ::testing::AssertionFailure() << text << ": " << why;
  }
  return ::testing::AssertionSuccess();
}

std::string TempDatabase::QueryValue(std::string_view sql) const {
  const Rows rows = Query(sql);
  if (rows.empty() || rows.front().empty()) return {};
  return rows.front().front();
}

double TempDatabase::QueryDouble(std::string_view sql) const {
  // No row, NULL and text that is not a number all give 0, the same as a stored zero.
  return std::strtod(QueryValue(sql).c_str(), nullptr);
}

// Both arguments go into the SQL as they stand, so text values in the condition need SqlQuote:
// "EMP" with "CODIGO = 'E001'" counts the rows having that code.
int64_t TempDatabase::Count(std::string_view table, std::string_view where) const {
  std::string sql = "SELECT COUNT(*) FROM " + std::string(table);
  if (!where.empty()) sql += " WHERE " + std::string(where);
  return std::strtoll(QueryValue(sql).c_str(), nullptr, 10);
}

}  // namespace payroll::test
