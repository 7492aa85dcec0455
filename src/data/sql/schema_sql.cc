#include "sql/schema_sql.h"

#include <string>

#include "payroll/host/database.h"
#include "payroll/records.h"
#include "table_registry.h"

namespace payroll {
namespace {

// A decimal's mantissa fits 128 bits up to 38 digits.
constexpr int kDecimalDigits = 38;

// Dates, times and decimals are stored as text too, not only kText.
bool IsTextKind(FieldKind k) { return k != FieldKind::kReal && k != FieldKind::kLong; }

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A real date on PostgreSQL, without a regular expression: every COPY of
// novelties checks two dates a row, and a regular expression costs more
// than the rest of the row's rules. Ten characters with '-' the fifth and
// eighth and no other '-', every character a digit or '-' (so ASCII,
// ten bytes), a year other than 0000, a month that has the day. The
// digits compare as text in the columns' byte order; the month's last day
// is '' for a month that does not exist, never NULL, which would pass.
std::string PostgresDateCheck(const std::string& c) {
  const std::string year = "substr(" + c + ", 1, 4)::int";
  const std::string day = "substr(" + c + ", 9, 2)";
  return c + " = '' OR (" + c + " LIKE '____-__-__' AND " + c + " NOT LIKE '%-%-%-%' AND btrim(" + c +
         ", '0123456789-') = '' AND " + c + " >= '0001' AND CASE substr(" + c +
         ", 6, 2) WHEN '01' THEN '31' WHEN '02' THEN CASE WHEN " + year + " % 4 = 0 AND (" + year +
         " % 100 <> 0 OR " + year + " % 400 = 0) THEN '29' ELSE '28' END WHEN '03' THEN '31'"
         " WHEN '04' THEN '30' WHEN '05' THEN '31' WHEN '06' THEN '30' WHEN '07' THEN '31'"
         " WHEN '08' THEN '31' WHEN '09' THEN '30' WHEN '10' THEN '31' WHEN '11' THEN '30'"
         " WHEN '12' THEN '31' ELSE '' END >= " + day + " AND " + day + " <> '00')";
}

}  // namespace

std::string ColumnRule(const TableDesc& t, const FieldDesc& f, SqlDialect d) {
  std::string rule;
  switch (f.kind) {
    case FieldKind::kText:
      rule = "at most " + std::to_string(f.width) + (f.width == 1 ? " byte" : " bytes") +
             ", no NUL or trailing blank";
      break;
    case FieldKind::kDate: rule = "a date YYYY-MM-DD or empty"; break;
    case FieldKind::kTime: rule = "a time HH:MM:SS or empty"; break;
    case FieldKind::kDecimal: rule = "a number with " + std::to_string(f.width) + " places"; break;
    case FieldKind::kLong:
      if (d == SqlDialect::kSqlite) rule = "a 32-bit integer";
      break;
    case FieldKind::kReal: rule = "a finite number"; break;
  }
  if (rule.empty()) return rule;
  // Table and column lead the name, so an engine error that quotes the constraint shows which
  // column broke which rule.
  return std::string(t.prefix) + "." + f.column + ": " + rule;
}

std::string ColumnCheck(const FieldDesc& f, SqlDialect d) {
  const std::string c = f.column;
  const bool lite = d == SqlDialect::kSqlite;
  switch (f.kind) {
    case FieldKind::kText:
      if (lite)
        return "length(CAST(" + c + " AS BLOB)) <= " + std::to_string(f.width) + " AND instr(CAST(" + c +
               " AS BLOB), x'00') = 0 AND " + c + " NOT GLOB '* '";
      // NOT LIKE reads the bytes in place; right() counts the characters
      // and copies one. No UTF-8 character but the blank ends in 0x20.
      return "octet_length(" + c + ") <= " + std::to_string(f.width) + " AND " + c + " NOT LIKE '% '";
    case FieldKind::kDate:
      if (lite) return c + " = '' OR (date(" + c + ", '+0 days') IS " + c + " AND " + c + " >= '0001')";
      return PostgresDateCheck(c);
    case FieldKind::kTime:
      if (lite) return c + " = '' OR time(" + c + ", '+0 seconds') IS " + c;
      return c + " = '' OR " + c + " ~ '^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$'";
    case FieldKind::kDecimal: {
      const int places = f.width;
      const int whole = kDecimalDigits - places;
      if (!lite)
        return c + " ~ '^-?[0-9]{1," + std::to_string(whole) + "}" +
               (places > 0 ? "[.][0-9]{" + std::to_string(places) + "}" : std::string()) + "$'";
      // An optional sign, a digit, then only digits up to the point.
      const std::string tail = places > 0 ? "." + Repeat("[0-9]", places) : std::string();
      const int tail_size = places > 0 ? places + 1 : 0;
      return "(" + c + " GLOB '[0-9]*' OR " + c + " GLOB '-[0-9]*') AND " + c + " GLOB '*[0-9]" + tail +
             "' AND substr(" + c + ", 2, length(" + c + ") - " + std::to_string(tail_size + 1) +
             ") NOT GLOB '*[^0-9]*' AND length(" + c + ") - (" + c + " GLOB '-*') <= " +
             std::to_string(whole + tail_size);
    }
    case FieldKind::kLong:
      if (lite) return c + " BETWEEN -2147483648 AND 2147483647";
      return "";
    case FieldKind::kReal:
      // 9e999 reads as infinity; SQLite stores no NaN, PostgreSQL sorts
      // NaN above infinity.
      if (lite) return c + " > -9e999 AND " + c + " < 9e999";
      return c + " > '-Infinity' AND " + c + " < 'Infinity'";
  }
  return "";
}

std::string ColumnViolation(const FieldDesc& f, SqlDialect d) {
  const std::string check = ColumnCheck(f, d);
  if (d == SqlDialect::kPostgres) return check.empty() ? std::string() : "NOT coalesce(" + check + ", true)";
  const std::string c = f.column;
  std::string type;
  if (IsTextKind(f.kind)) type = "typeof(" + c + ") IN ('text', 'null')";
  else if (f.kind == FieldKind::kReal) type = "typeof(" + c + ") IN ('real', 'integer', 'null')";
  else type = "typeof(" + c + ") IN ('integer', 'null')";
  // The check needs its parentheses because the date and time conditions contain OR, which binds
  // weaker than AND. For NULL the check is unknown, coalesce makes it 1 and the row does not count
  // as a violation.
  return "NOT coalesce(" + type + (check.empty() ? std::string() : " AND (" + check + ")") + ", 1)";
}

std::string PostgresStorage(const TableDesc& t) {
  // Compares the address of the description, so a copy of that table's description would get no
  // parameters.
  return &t == key::kMlqLlave.table ? "fillfactor = 50" : std::string();
}

std::string CreateTableSql(const TableDesc& t, SqlDialect d) {
  const bool lite = d == SqlDialect::kSqlite;
  std::string sql = std::string("CREATE TABLE ") + t.prefix +
                    (lite ? " (ID INTEGER PRIMARY KEY" : " (ID BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
  for (int i = 0; i < t.field_count; ++i) {
    const FieldDesc& f = t.fields[i];
    sql += ",\n  ";
    sql += f.column;
    if (f.kind == FieldKind::kReal) sql += lite ? " REAL" : " DOUBLE PRECISION";
    else if (f.kind == FieldKind::kLong) sql += " INTEGER";
    else sql += lite ? " TEXT" : " TEXT COLLATE \"C\"";
    // Unique indexes in both engines treat NULLs as distinct, so a nullable key column would let
    // duplicate keys in.
    if (IsKeyColumn(t, i)) sql += std::string(" NOT NULL DEFAULT ") + KeyColumnDefault(f);
    const std::string check = ColumnCheck(f, d);
    if (!check.empty()) sql += " CONSTRAINT \"" + ColumnRule(t, f, d) + "\" CHECK (" + check + ")";
  }
  if (lite) return sql + ") STRICT;\n";
  const std::string storage = PostgresStorage(t);
  return sql + (storage.empty() ? ")" : ") WITH (" + storage + ")") + ";\n";
}

std::string CreateIndexesSql(const TableDesc& t, bool if_not_exists) {
  std::string sql;
  for (int k = 0; k < t.key_count; ++k) {
    const KeyDesc& key = *t.keys[k];
    sql += key.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
    if (if_not_exists) sql += "IF NOT EXISTS ";
    // A key that is not unique gets ID as its last column, which puts rows with equal keys in a
    // definite order. A unique key must not have it: with ID added no two entries would ever be
    // equal.
    sql += IndexName(key) + " ON " + t.prefix + " (" + KeyColumns(key, !key.unique) + ");\n";
  }
  return sql;
}

// The text opens no transaction itself; CreatePayrollSchema runs it inside a unit of work so that
// a failure midway leaves nothing behind.
std::string CreateSchemaSql(SqlDialect d) {
  std::string sql;
  int n = 0;
  const TableDesc* const* all = AllTables(&n);
  for (int i = 0; i < n; ++i) sql += CreateTableSql(*all[i], d) + CreateIndexesSql(*all[i]);
  sql += "CREATE TABLE PAYROLL_SCHEMA (VERSION INTEGER NOT NULL);\n";
  sql += "INSERT INTO PAYROLL_SCHEMA (VERSION) VALUES (" + std::to_string(kSchemaVersion) + ");\n";
  return sql;
}

}  // namespace payroll
