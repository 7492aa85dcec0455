#include "payroll/host/server_rights.h"

#include <map>
#include <string>
#include <vector>

#include "error_setters.h"
#include "payroll/error.h"
#include "sql/statement_sql.h"
#include "status.h"
#include "store.h"
#include "table_registry.h"

namespace payroll {
namespace {

constexpr const char* kGrantUnit = "payroll_grant";
constexpr const char* kVersionTable = "PAYROLL_SCHEMA";

// The text as an SQL string literal (standard_conforming_strings is on).
std::string Literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// The payroll schema the session is pinned to: the first entry of its
// search_path, which the server shows quoted when it needs quotes
// ("Pay 26", pg_temp) and plain otherwise (acct, pg_temp).
bool PinnedSchema(Store& store, std::string* schema) {
  std::vector<std::vector<std::string>> rows;
  if (!Report(store.QueryText("SELECT pg_catalog.current_setting('search_path')", &rows))) return false;
  schema->clear();
  const std::string path = rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
  if (path.empty() || path[0] != '"') {
    *schema = path.substr(0, path.find(','));
    return true;
  }
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '"') {
      *schema += path[i];
    } else if (i + 1 < path.size() && path[i + 1] == '"') {
      *schema += '"';
      ++i;
    } else {
      return true;
    }
  }
  schema->clear();  // unterminated
  return true;
}

// Every payroll table's name, the version table last.
std::vector<std::string> PayrollTables() {
  int count = 0;
  const TableDesc* const* tables = AllTables(&count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.emplace_back(tables[i]->prefix);
  out.emplace_back(kVersionTable);
  return out;
}

bool NoRoles() {
  SetError(kDriverError,
           "an SQLite database has no roles: who may read or write it is the file's mode "
           "(share it with a group by its mode and group)");
  return false;
}

}  // namespace

bool MissingRights(Rights rights, std::vector<std::string>* missing, std::string* role) {
  missing->clear();
  role->clear();
  Store* store = CurrentStore();
  if (store == nullptr) {
    SetError(kFileNotOpen, "no database is open");
    return false;
  }
  if (store->dialect() != SqlDialect::kPostgres) {
    ClearError();
    return true;
  }
  std::string schema;
  if (!PinnedSchema(*store, &schema)) return false;
  const std::string nsp = Literal(schema);
  // One query: the role and its USAGE on the schema, beside each table of
  // the schema with its SELECT, INSERT, UPDATE and DELETE, and USAGE on
  // every sequence it owns (the identity of its ID); one row with the role
  // alone when the schema holds no table.
  std::vector<std::vector<std::string>> rows;
  if (!Report(store->QueryText(
          "SELECT current_user, coalesce((SELECT pg_catalog.has_schema_privilege(n.oid, 'USAGE')"
          " FROM pg_catalog.pg_namespace AS n WHERE n.nspname = " + nsp + "), true), t.*"
          " FROM (SELECT 1) AS one LEFT JOIN (SELECT pg_catalog.upper(c.relname::text),"
          " pg_catalog.has_table_privilege(c.oid, 'SELECT'), pg_catalog.has_table_privilege(c.oid, 'INSERT'),"
          " pg_catalog.has_table_privilege(c.oid, 'UPDATE'), pg_catalog.has_table_privilege(c.oid, 'DELETE'),"
          " coalesce((SELECT pg_catalog.bool_and(pg_catalog.has_sequence_privilege(s.oid, 'USAGE'))"
          "   FROM pg_catalog.pg_depend AS d JOIN pg_catalog.pg_class AS s ON s.oid = d.objid"
          "   WHERE d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass"
          "   AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass"
          "   AND d.refobjid = c.oid AND s.relkind = 'S'), true)"
          " FROM pg_catalog.pg_class AS c JOIN pg_catalog.pg_namespace AS n ON n.oid = c.relnamespace"
          " WHERE n.nspname = " + nsp + " AND c.relkind IN ('r', 'p')) AS t ON true",
          &rows))) {
    return false;
  }
  if (!rows.empty() && rows[0].size() == 8) {
    *role = rows[0][0];
    if (rows[0][1] != "t") missing->push_back("USAGE on schema " + QuotedIdentifier(schema));
  }
  std::map<std::string, std::vector<std::string>> held;  // table: its five answers
  for (std::vector<std::string>& row : rows) {
    if (row.size() == 8 && !row[2].empty()) held[row[2]] = std::vector<std::string>(row.begin() + 3, row.end());
  }
  const auto lacks = [&](const std::string& table, int right) {
    const auto it = held.find(table);
    return it != held.end() && it->second[static_cast<size_t>(right)] != "t";
  };
  for (const std::string& table : PayrollTables()) {
    if (lacks(table, 0)) missing->push_back("SELECT on " + table);
  }
  if (rights == Rights::kRun) {
    static const char* const kWrites[] = {"INSERT", "UPDATE", "DELETE"};
    for (const char* table : kRunWrites) {
      for (int w = 0; w < 3; ++w) {
        if (lacks(table, w + 1)) missing->push_back(std::string(kWrites[w]) + " on " + table);
      }
      if (lacks(table, 4)) missing->push_back(std::string("USAGE on the sequence of ") + table + "'s IDs");
    }
  }
  ClearError();
  return true;
}

bool GrantRights(std::string_view role, Rights rights) {
  Store* store = CurrentStore();
  if (store == nullptr) {
    SetError(kFileNotOpen, "no database is open");
    return false;
  }
  if (store->dialect() != SqlDialect::kPostgres) return NoRoles();
  std::string schema;
  if (!PinnedSchema(*store, &schema)) return false;
  const std::string to = " TO " + QuotedIdentifier(role);
  std::vector<std::string> statements = {"GRANT USAGE ON SCHEMA " + QuotedIdentifier(schema) + to};
  std::string tables;
  for (const std::string& table : PayrollTables()) tables += (tables.empty() ? "" : ", ") + table;
  statements.push_back("GRANT SELECT ON TABLE " + tables + to);
  if (rights == Rights::kRun) {
    std::string writes;
    std::string sequences;
    for (const char* table : kRunWrites) {
      writes += (writes.empty() ? "" : ", ") + std::string(table);
      std::vector<std::vector<std::string>> rows;
      if (!Report(store->QueryText(std::string("SELECT pg_catalog.pg_get_serial_sequence(") + Literal(table) +
                                       ", 'id')",
                                   &rows))) {
        return false;
      }
      // The server's own text of the name: qualified and quoted as needed.
      if (!rows.empty() && !rows[0].empty() && !rows[0][0].empty()) {
        sequences += (sequences.empty() ? "" : ", ") + rows[0][0];
      }
    }
    statements.push_back("GRANT INSERT, UPDATE, DELETE ON TABLE " + writes + to);
    if (!sequences.empty()) statements.push_back("GRANT USAGE ON SEQUENCE " + sequences + to);
  }
  if (!Report(store->BeginUnit(kGrantUnit, {}, kBusyTimeoutMs))) return false;
  for (const std::string& sql : statements) {
    if (const Status done = store->Execute(sql); !done.ok()) {
      (void)store->RollbackUnit(kGrantUnit);
      return Report(done);
    }
  }
  return Report(store->ReleaseUnit(kGrantUnit));
}

}  // namespace payroll
