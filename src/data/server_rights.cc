#include "payroll/host/server_rights.h"

#include <map>
#include <string>
#include <vector>

#include "error_setters.h"
#include "payroll/error.h"
#include "rights_query.h"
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

// The payroll schema the session is pinned to, as the CTE "pinned" of one
// column nsp: the first entry of its search_path, which the server shows
// quoted when it needs quotes ("Pay 26", pg_temp) and plain otherwise
// (acct, pg_temp); NULL when its quotes are not closed.
constexpr const char* kPinnedSchema =
    "WITH pinned AS (SELECT CASE WHEN pg_catalog.left(p, 1) = '\"'"
    " THEN pg_catalog.replace(pg_catalog.substring(p, '^\"((?:[^\"]|\"\")*)\"'), '\"\"', '\"')"
    " ELSE pg_catalog.split_part(p, ',', 1) END AS nsp"
    " FROM (SELECT pg_catalog.current_setting('search_path') AS p) AS path) ";

// The name of the schema the session is pinned to ("" for none).
bool PinnedSchema(Store& store, std::string* schema) {
  std::vector<std::vector<std::string>> rows;
  if (!Report(store.QueryText(std::string(kPinnedSchema) + "SELECT nsp FROM pinned", &rows))) return false;
  *schema = rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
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

std::string RightsQuery() {
  // The role, the pinned schema and the role's USAGE on it, beside each
  // table of the schema with its SELECT, INSERT, UPDATE and DELETE, and
  // USAGE on every sequence it owns (the identity of its ID); one row with
  // the role and the schema alone when the schema holds no table.
  return std::string(kPinnedSchema) +
         "SELECT current_user, pinned.nsp, coalesce((SELECT pg_catalog.has_schema_privilege(n.oid, 'USAGE')"
         " FROM pg_catalog.pg_namespace AS n WHERE n.nspname = pinned.nsp), true), t.*"
         " FROM pinned LEFT JOIN LATERAL (SELECT pg_catalog.upper(c.relname::text),"
         " pg_catalog.has_table_privilege(c.oid, 'SELECT'), pg_catalog.has_table_privilege(c.oid, 'INSERT'),"
         " pg_catalog.has_table_privilege(c.oid, 'UPDATE'), pg_catalog.has_table_privilege(c.oid, 'DELETE'),"
         " coalesce((SELECT pg_catalog.bool_and(pg_catalog.has_sequence_privilege(s.oid, 'USAGE'))"
         "   FROM pg_catalog.pg_depend AS d JOIN pg_catalog.pg_class AS s ON s.oid = d.objid"
         "   WHERE d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass"
         "   AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass"
         "   AND d.refobjid = c.oid AND s.relkind = 'S'), true)"
         " FROM pg_catalog.pg_class AS c JOIN pg_catalog.pg_namespace AS n ON n.oid = c.relnamespace"
         " WHERE n.nspname = pinned.nsp AND c.relkind IN ('r', 'p')) AS t ON true";
}

void RightsFrom(Rights rights, const std::vector<std::vector<std::string>>& rows, std::vector<std::string>* missing,
                std::string* role) {
  missing->clear();
  role->clear();
  constexpr size_t kColumns = 9;
  if (!rows.empty() && rows[0].size() == kColumns) {
    *role = rows[0][0];
    if (rows[0][2] != "t") missing->push_back("USAGE on schema " + QuotedIdentifier(rows[0][1]));
  }
  std::map<std::string, std::vector<std::string>> held;  // table: its five answers
  for (const std::vector<std::string>& row : rows) {
    if (row.size() == kColumns && !row[3].empty()) held[row[3]] = std::vector<std::string>(row.begin() + 4, row.end());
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
}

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
  std::vector<std::vector<std::string>> rows;
  if (!Report(store->QueryText(RightsQuery(), &rows))) return false;
  RightsFrom(rights, rows, missing, role);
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
