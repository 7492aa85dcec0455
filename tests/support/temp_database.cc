#include "support/temp_database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "payroll/database.h"
#include "payroll/error.h"
#include "payroll/field.h"
#include "payroll/records.h"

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

std::string StoreError() {
  std::string text = payroll::Error();
  if (!payroll::FileError().empty()) text += " " + payroll::FileError();
  return text;
}

}  // namespace

std::string SqlQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

TempDatabase::TempDatabase() {
  std::string templ = (std::filesystem::temp_directory_path() / "payroll-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) {
    error_ = "cannot create a temporary folder";
    return;
  }
  dir_ = templ;
  path_ = dir_ + "/payroll.db";
  if (!payroll::OpenDatabase(path_, payroll::OpenMode::kCreate)) {
    error_ = "OpenDatabase: " + StoreError();
    return;
  }
  if (!payroll::CreateSchema()) error_ = "CreateSchema: " + StoreError();
}

TempDatabase::~TempDatabase() {
  payroll::CloseDatabase();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

::testing::AssertionResult TempDatabase::Exec(std::string_view sql) {
  if (payroll::ExecuteSql(sql)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "SQL refused: " << sql << ": " << StoreError();
}

::testing::AssertionResult TempDatabase::Insert(std::string_view table,
                                                const ColumnValues& values) {
  const std::string prefix(table);
  const payroll::TableDesc* desc = payroll::FindTableDesc(prefix.c_str());
  if (desc == nullptr) return ::testing::AssertionFailure() << "no table " << table;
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
    for (const auto& [column, value] : values) {
      if (column == f.column) given = &value;
    }
    const bool numeric = f.kind == payroll::FieldKind::kReal || f.kind == payroll::FieldKind::kLong;
    std::string literal;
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
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  SqliteHandle db(raw);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + path_);
  sqlite3_busy_timeout(db.get(), 5000);
  sqlite3_stmt* raw_stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &raw_stmt,
                         nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db.get()));
  }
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
  if (step != SQLITE_DONE) {
    throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db.get()));
  }
  return rows;
}

std::string TempDatabase::QueryValue(std::string_view sql) const {
  const Rows rows = Query(sql);
  if (rows.empty() || rows.front().empty()) return {};
  return rows.front().front();
}

double TempDatabase::QueryDouble(std::string_view sql) const {
  return std::strtod(QueryValue(sql).c_str(), nullptr);
}

int64_t TempDatabase::Count(std::string_view table, std::string_view where) const {
  std::string sql = "SELECT COUNT(*) FROM " + std::string(table);
  if (!where.empty()) sql += " WHERE " + std::string(where);
  return std::strtoll(QueryValue(sql).c_str(), nullptr, 10);
}

}  // namespace payroll::test
