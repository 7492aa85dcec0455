/*
 * Builds the SQL text that reads, scans, inserts, updates, deletes and counts a table's records,
 * from its TableDesc and KeyDesc. Names and a scan's limit go into the text as they stand; values
 * are left to placeholders. These are numbered from 1 in the order they appear, since a bare "?"
 * carries no number, so one binding order serves both styles. Fetches and scans select the same
 * column list, so one row layout serves them all.
 */
#include "sql/statement_sql.h"

#include <optional>

#include "sql/schema_sql.h"

namespace payroll {
namespace {

// "p, p, ..." of parameters first..first+n-1.
std::string Placeholders(PlaceholderStyle style, int first, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i > 0) s += ", ";
    s += Placeholder(style, first + i);
  }
  return s;
}

std::string SelectFrom(const TableDesc& t) { return "SELECT " + ColumnList(t) + " FROM " + t.prefix; }

std::string ScanOrder(const KeyDesc& key, bool by_id, std::string_view limit) {
  std::string s = " ORDER BY " + KeyColumns(key, by_id) + " LIMIT ";
  s += limit;
  return s;
}

}  // namespace

std::string Placeholder(PlaceholderStyle style, int n) {
  if (style == PlaceholderStyle::kQuestion) return "?";
  std::string p = "$";
  p += std::to_string(n);
  return p;
}

std::string FieldColumns(const TableDesc& t) {
  std::string cols;
  for (int i = 0; i < t.field_count; ++i) {
    if (i > 0) cols += ", ";
    cols += t.fields[i].column;
  }
  return cols;
}

std::string FetchSql(const KeyDesc& key, PlaceholderStyle style) {
  const TableDesc& t = *key.table;
  std::string sql = SelectFrom(t);
  for (int i = 0; i < key.field_count; ++i) {
    sql += i == 0 ? " WHERE " : " AND ";
    sql += t.fields[key.fields[i]].column;
    sql += " = " + Placeholder(style, i + 1);
  }
  // Several records may share the key; the one with the lowest ID is taken.
  return sql + " ORDER BY ID LIMIT 1";
}

// Compares the key columns as one row, so the first differing column decides. `by_id` changes only
// the order here: no ID is bound.
std::string ScanFromSql(const KeyDesc& key, bool by_id, PlaceholderStyle style, std::string_view limit) {
  return SelectFrom(*key.table) + " WHERE (" + KeyColumns(key, false) + ") >= (" +
         Placeholders(style, 1, key.field_count) + ")" + ScanOrder(key, by_id, limit);
}

// With `by_id` the ID is compared last and bound after the key's values, so records that share a
// key are not skipped. Without it, ">" passes over all records with the bound key.
std::string ScanAfterSql(const KeyDesc& key, bool by_id, PlaceholderStyle style, std::string_view limit) {
  return SelectFrom(*key.table) + " WHERE (" + KeyColumns(key, by_id) + ") > (" +
         Placeholders(style, 1, key.field_count + (by_id ? 1 : 0)) + ")" + ScanOrder(key, by_id, limit);
}

// One stretch of the row comparison: the first `equal` fields fixed, the next one ranged, `equal`
// + 1 values bound. For a key (A, B), `equal` 1 gives "A = $1 AND B > $2", and 2 gives "A = $1 AND
// B = $2 AND ID > $3".
std::string ScanPartSql(const KeyDesc& key, int equal, bool or_equal, PlaceholderStyle style,
                        std::string_view limit) {
  const TableDesc& t = *key.table;
  std::string sql = SelectFrom(t) + " WHERE ";
  for (int i = 0; i < equal; ++i) {
    sql += t.fields[key.fields[i]].column;
    sql += " = " + Placeholder(style, i + 1) + " AND ";
  }
  sql += equal < key.field_count ? t.fields[key.fields[equal]].column : "ID";
  sql += or_equal ? " >= " : " > ";
  sql += Placeholder(style, equal + 1);
  return sql + ScanOrder(key, true, limit);
}

std::string ScanByIdSql(const TableDesc& t, PlaceholderStyle style, std::string_view limit) {
  std::string sql = SelectFrom(t) + " WHERE ID > " + Placeholder(style, 1) + " ORDER BY ID LIMIT ";
  sql += limit;
  return sql;
}

// The ID is parameter 1, so field i is parameter i + 2; in InsertSql it is i + 1.
std::string InsertWithIdSql(const TableDesc& t, PlaceholderStyle style) {
  return std::string("INSERT INTO ") + t.prefix + " (ID, " + FieldColumns(t) + ") VALUES (" +
         Placeholders(style, 1, t.field_count + 1) + ")";
}

std::string InsertSql(const TableDesc& t, PlaceholderStyle style) {
  return std::string("INSERT INTO ") + t.prefix + " (" + FieldColumns(t) + ") VALUES (" +
         Placeholders(style, 1, t.field_count) + ")";
}

std::string UpdateSql(const TableDesc& t, PlaceholderStyle style) {
  std::string sql = std::string("UPDATE ") + t.prefix + " SET ";
  for (int i = 0; i < t.field_count; ++i) {
    if (i > 0) sql += ", ";
    sql += t.fields[i].column;
    sql += " = " + Placeholder(style, i + 1);
  }
  return sql + " WHERE ID = " + Placeholder(style, t.field_count + 1);
}

// Binds the `data` fields, then the ID, then the key columns in table order: with `data` {2} and
// key columns 0 and 1, field 2 is $1, the ID $2 and the key columns $3 and $4. No row changes
// unless its key columns equal the bound values. `data` must not be empty, or SET has no
// assignment.
std::string UpdateDataSql(const TableDesc& t, const std::vector<int>& data, PlaceholderStyle style) {
  std::string sql = std::string("UPDATE ") + t.prefix + " SET ";
  int n = 0;
  for (size_t j = 0; j < data.size(); ++j) {
    if (j > 0) sql += ", ";
    sql += t.fields[data[j]].column;
    sql += " = " + Placeholder(style, ++n);
  }
  sql += " WHERE ID = " + Placeholder(style, ++n);
  for (int i = 0; i < t.field_count; ++i) {
    if (!IsKeyColumn(t, i)) continue;
    sql += " AND ";
    sql += t.fields[i].column;
    sql += " = " + Placeholder(style, ++n);
  }
  return sql;
}

std::string RemoveSql(const TableDesc& t, PlaceholderStyle style) {
  return std::string("DELETE FROM ") + t.prefix + " WHERE ID = " + Placeholder(style, 1);
}

bool RemoveSelectedSql(const TableDesc& t, std::string_view select, std::string* out) {
  // "SELECT", "*", "FROM" and the table's name, each after blanks, then
  // the rest after a blank or nothing.
  // The blanks and letters of the "C" locale, without a call per character.
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  size_t at = 0;
  const auto word = [&](std::string_view w) {
    while (at < select.size() && blank(select[at])) ++at;
    if (select.size() - at < w.size()) return false;
    // Only the statement's side is raised to upper case, so a table name with a lower-case letter
    // never matches.
    for (size_t i = 0; i < w.size(); ++i)
      if (upper(select[at + i]) != w[i]) return false;
    at += w.size();
    return true;
  };
  if (!word("SELECT") || !word("*") || !word("FROM") || !word(t.prefix)) return false;
  // Keeps a longer name that merely begins with the table's from matching.
  if (at < select.size() && !blank(select[at])) return false;
  // `out` is written only after a match, and before `select` is copied, so `select` must not point
  // into it.
  out->assign("DELETE FROM ");
  out->append(t.prefix);
  out->append(select.substr(at));
  return true;
}

std::optional<std::string> RemoveSelectedSql(const TableDesc& t, std::string_view select) {
  std::string sql;
  if (!RemoveSelectedSql(t, select, &sql)) return std::nullopt;
  return sql;
}

std::string CountSql(const TableDesc& t) { return std::string("SELECT count(*) FROM ") + t.prefix; }

std::string QuotedIdentifier(std::string_view name) {
  std::string s = "\"";
  for (char c : name) {
    // A quote inside the name is doubled: a"b becomes "a""b".
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\"";
}

}  // namespace payroll
