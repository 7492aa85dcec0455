// The store's key scan statements on SQLite itself: the parts of a scan's
// bound select, one after the other, what the comparison of row values
// selects, and each is taken by the key's index.
#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/tables.h"
#include "sql/schema_sql.h"
#include "sql/statement_sql.h"

namespace payroll {
namespace {

class Db {
 public:
  Db() { sqlite3_open(":memory:", &db_); }
  ~Db() { sqlite3_close_v2(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void Exec(const std::string& sql) {
    char* msg = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << sql << ": " << msg;
  }
  // The row ids `sql` selects, its parameters bound to `values` (NULL
  // where a value is absent), then `limit`.
  std::vector<long long> Ids(const std::string& sql, const std::vector<const char*>& values, int limit) {
    std::vector<long long> ids;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db_);
    int p = 1;
    for (const char* v : values) {
      if (v == nullptr) sqlite3_bind_null(st, p++);
      else sqlite3_bind_text(st, p++, v, -1, SQLITE_TRANSIENT);
    }
    sqlite3_bind_int(st, p, limit);
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return ids;
  }
  std::string Plan(const std::string& sql) {
    std::string out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(st, 3)) + std::string(";");
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// NULL key values cannot be stored in a payroll database; on a copy of
// CAD whose key columns take them, the parts still select exactly what the
// comparison of row values selects, for bounds of NULLs too, equal keys in
// insertion order.
TEST(ScanStatementsTest, TheBoundsPartsSelectWhatTheComparisonOfRowValuesSelects) {
  const KeyDesc& key = key::kCadLlave;
  Db db;
  std::string create = CreateTableSql(*key.table, SqlDialect::kSqlite);
  for (size_t at; (at = create.find(" NOT NULL")) != std::string::npos;) create.erase(at, 9);
  db.Exec(create + CreateIndexesSql(*key.table));
  const std::vector<const char*> values = {nullptr, "", "A", "AB", "B"};
  std::string rows;
  for (int pass = 0; pass < 2; ++pass)  // every pair twice
    for (const char* a : values)
      for (const char* b : values)
        rows += std::string(rows.empty() ? "" : ", ") + "(" + (a ? "'" + std::string(a) + "'" : "NULL") + ", " +
                (b ? "'" + std::string(b) + "'" : "NULL") + ")";
  db.Exec("INSERT INTO CAD (AGRUPADOR, CONCEPTO) VALUES " + rows);
  const int n = key.field_count;
  constexpr int kAll = 1000;
  for (const char* a : values)
    for (const char* b : values) {
      const std::vector<const char*> bound = {a, b};
      const std::string where = std::string(a ? a : "NULL") + ", " + (b ? b : "NULL");
      // From the bound: the part n-1 with or_equal, then n-2, ..., 0.
      std::vector<long long> parts;
      for (int equal = n - 1; equal >= 0; --equal) {
        const std::vector<const char*> used(bound.begin(), bound.begin() + equal + 1);
        for (long long id : db.Ids(ScanPartSql(key, equal, equal == n - 1, PlaceholderStyle::kQuestion, "?"), used, kAll))
          parts.push_back(id);
      }
      EXPECT_EQ(parts, db.Ids(ScanFromSql(key, true, PlaceholderStyle::kQuestion, "?"), bound, kAll))
          << "from (" << where << ")";
      // After a row of the bound, for ids among and around those of the
      // rows of equal keys: the part n (ID), then n-1, ..., 0.
      for (const char* id : {"0", "7", "40", "1000"}) {
        std::vector<const char*> after = bound;
        after.push_back(id);
        parts.clear();
        for (int equal = n; equal >= 0; --equal) {
          const std::vector<const char*> used(after.begin(), after.begin() + (equal < n ? equal + 1 : n + 1));
          for (long long row : db.Ids(ScanPartSql(key, equal, false, PlaceholderStyle::kQuestion, "?"), used, kAll))
            parts.push_back(row);
        }
        EXPECT_EQ(parts, db.Ids(ScanAfterSql(key, true, PlaceholderStyle::kQuestion, "?"), after, kAll))
            << "after (" << where << ", " << id << ")";
      }
    }
}

// Every part seeks on an index (the key's, or for a part that fixes a
// unique key's columns, that key's) and needs no sort.
TEST(ScanStatementsTest, EveryPartIsTakenByTheKeysIndexWithoutSorting) {
  Db db;
  db.Exec(CreateSchemaSql(SqlDialect::kSqlite));
  for (const KeyDesc* key : {&key::kEmpLlave2, &key::kNvnLlave}) {
    for (int equal = key->field_count; equal >= 0; --equal)
      for (bool or_equal : {false, true}) {
        if (or_equal && equal != key->field_count - 1) continue;
        const std::string sql = ScanPartSql(*key, equal, or_equal, PlaceholderStyle::kQuestion, "?");
        const std::string plan = db.Plan(sql);
        EXPECT_EQ(plan.rfind("SEARCH ", 0), 0u) << sql << "\n" << plan;
        EXPECT_NE(plan.find(" INDEX "), std::string::npos) << sql << "\n" << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << plan;
      }
  }
}

}  // namespace
}  // namespace payroll
