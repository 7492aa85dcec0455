// SQL texts that every back end of the record store derives from the table
// descriptions: column lists, key columns and index names, and the schema
// itself with the constraints that hold every row to what its record can
// hold. Exported to the PostgreSQL driver (postgres/pg_driver.h).
#ifndef PAYROLL_DATA_SQL_SCHEMA_SQL_H_
#define PAYROLL_DATA_SQL_SCHEMA_SQL_H_

#include <string>

#include "payroll/export.h"
#include "payroll/field.h"

namespace payroll {

enum class SqlDialect { kSqlite, kPostgres };

inline bool KeyHasColumn(const KeyDesc& k, int field) {
  for (int i = 0; i < k.field_count; ++i)
    if (k.fields[i] == field) return true;
  return false;
}

// True when the field is a column of one of the table's keys.
inline bool IsKeyColumn(const TableDesc& t, int field) {
  for (int i = 0; i < t.key_count; ++i)
    if (KeyHasColumn(*t.keys[i], field)) return true;
  return false;
}

// "ID, <every field's column>", the order rows are read in.
inline std::string ColumnList(const TableDesc& t) {
  std::string s = "ID";
  for (int i = 0; i < t.field_count; ++i) {
    s += ", ";
    s += t.fields[i].column;
  }
  return s;
}

// The key's columns in key order, with ", ID" when with_id.
inline std::string KeyColumns(const KeyDesc& k, bool with_id) {
  std::string s;
  for (int i = 0; i < k.field_count; ++i) {
    if (i > 0) s += ", ";
    s += k.table->fields[k.fields[i]].column;
  }
  if (with_id) s += ", ID";
  return s;
}

// "EMP:EMPLLAVE2" is the index EMP_EMPLLAVE2.
inline std::string IndexName(const KeyDesc& k) {
  std::string s = k.name;
  for (char& c : s)
    if (c == ':') c = '_';
  return s;
}

// The schema contract. Every column keeps what its field holds:
// - a text at most `width` bytes, without NUL and without a trailing blank;
// - a date "YYYY-MM-DD" that exists (years 0001 to 9999) or "";
// - a time "HH:MM:SS" of a real time of day, or "";
// - a decimal as exact text with its `width` places ("350.50", "-0.25"),
//   at most 38 digits in all;
// - a long a 32-bit integer, a real a finite number (SQLite: STRICT
//   tables; the PostgreSQL column types hold the rest).
// NULL passes every rule (it reads as blank, zero or the empty value); key
// columns are NOT NULL with a default.

// The rule of a column, also the name of its CHECK constraint:
// "EMP.CODIGO: at most 20 bytes, no NUL or trailing blank". "" for a
// column that its type alone holds (a long on PostgreSQL).
PAYROLL_DATA_API std::string ColumnRule(const TableDesc& t, const FieldDesc& f, SqlDialect d);
// The CHECK condition of that rule; "" when there is none.
PAYROLL_DATA_API std::string ColumnCheck(const FieldDesc& f, SqlDialect d);
// A condition that holds for a stored value that the constrained table
// refuses: the rule broken, or (SQLite) a value of a storage class that
// the STRICT column does not take. For checking a table made without the
// constraints; never true for NULL.
PAYROLL_DATA_API std::string ColumnViolation(const FieldDesc& f, SqlDialect d);

// The default of a key column: '' or 0.
inline const char* KeyColumnDefault(const FieldDesc& f) {
  return f.kind == FieldKind::kReal || f.kind == FieldKind::kLong ? "0" : "''";
}

// The table's storage parameters on PostgreSQL, as CREATE TABLE ... WITH
// (...) and ALTER TABLE ... SET (...) take them; "" when it has none (the
// server's defaults). MLQ: "fillfactor = 50". The net pass rewrites each
// result row of its employees once, in the run's transaction, so the row's
// old version stays beside its new one until the run commits; with half of
// each page free both fit on the page, the update is heap-only and writes
// neither index. SQLite has no such setting.
PAYROLL_DATA_API std::string PostgresStorage(const TableDesc& t);

// "CREATE TABLE <prefix> (...)" with its constraints (PostgreSQL: and its
// storage parameters), without the indexes.
PAYROLL_DATA_API std::string CreateTableSql(const TableDesc& t, SqlDialect d);
// "CREATE [UNIQUE] INDEX ..." of each key of the table, one a line.
// `if_not_exists` skips an index that exists under its name.
PAYROLL_DATA_API std::string CreateIndexesSql(const TableDesc& t, bool if_not_exists = false);
// The whole schema: every table with its keys, and PAYROLL_SCHEMA holding
// kSchemaVersion.
PAYROLL_DATA_API std::string CreateSchemaSql(SqlDialect d);

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_SCHEMA_SQL_H_
