#include "sql/schema_flow.h"

#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "payroll/error.h"
#include "payroll/host/database.h"
#include "error_setters.h"
#include "sql/schema_sql.h"
#include "table_registry.h"

namespace payroll {
namespace {

// Begin, rollback and release must all give this same name, or they would not refer to the same
// unit.
constexpr const char* kCreateUnit = "payroll_create_schema";

// The engine's catalogue, as the flow asks it.
struct Catalogue {
  // One row: how many tables of the connection's schema are named
  // PAYROLL_SCHEMA; on a server also whether the session's role may read
  // it ("t" or "f", "t" when there is none) and the role.
  const char* has_version_table;
  // One row: how many tables the connection's schema holds.
  const char* table_count;
  // Every column of the connection's schema as (TABLE, COLUMN), upper case.
  const char* columns;
  // Every table of the connection's schema as (TABLE, its storage
  // parameters "name=value,..."), the name upper case; nullptr when the
  // engine has no storage parameters.
  const char* storage;
};

const Catalogue& CatalogueOf(SqlDialect d) {
  static const Catalogue kSqlite = {
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'PAYROLL_SCHEMA'",
      "SELECT count(*) FROM sqlite_master WHERE type = 'table'",
      "SELECT upper(m.name), upper(c.name) FROM sqlite_master AS m, pragma_table_info(m.name) AS c "
      "WHERE m.type = 'table'",
      nullptr,
  };
  static const Catalogue kPostgres = {
      "SELECT count(*), coalesce(bool_and(pg_catalog.has_table_privilege(c.oid, 'SELECT')), true), "
      "current_user FROM pg_catalog.pg_class AS c "
      "WHERE c.relnamespace = (SELECT n.oid FROM pg_catalog.pg_namespace AS n WHERE n.nspname = current_schema()) "
      "AND c.relname = 'payroll_schema' "
      "AND c.relkind IN ('r', 'p')",
      "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema()",
      "SELECT upper(table_name), upper(column_name) FROM information_schema.columns "
      "WHERE table_schema = current_schema()",
      "SELECT upper(relname), coalesce(array_to_string(reloptions, ','), '') FROM pg_catalog.pg_class "
      "WHERE relnamespace = (SELECT n.oid FROM pg_catalog.pg_namespace AS n WHERE n.nspname = current_schema()) "
      "AND relkind = 'r'",
  };
  return d == SqlDialect::kSqlite ? kSqlite : kPostgres;
}

// The integer of a query's first row and column (NULL, or no row, is 0).
long long NumberOf(const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty() || rows[0].empty()) return 0;
  return std::strtoll(rows[0][0].c_str(), nullptr, 10);
}

// The integer of a query's first row and column, as NumberOf; -1 with the
// error indicator set when the query fails.
long long ReadNumber(Store& store, const char* sql) {
  std::vector<std::vector<std::string>> rows;
  if (!Report(store.QueryText(sql, &rows))) return -1;
  return NumberOf(rows);
}

std::string Upper(std::string v) {
  for (char& c : v)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return v;
}

// True when a storage parameter list ("fillfactor=50,autovacuum_enabled=off")
// names `name`.
bool HasParameter(const std::string& list, const std::string& name) {
  // An item must begin with the name and its equals sign, so a longer name that merely contains it
  // does not match. In "fillfactor=50,autovacuum_enabled=off" the first item ends at 13 and the
  // next starts at 14; after the last item `at` passes the size and the loop ends.
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(at, end - at);
    if (item.compare(0, name.size() + 1, name + "=") == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

Status QueryAfterVersion(Store& store, const std::vector<std::string>& more, TextAnswers* answers) {
  const char* const has_table = CatalogueOf(store.dialect()).has_version_table;
  const char* const version = "SELECT max(VERSION) FROM PAYROLL_SCHEMA";
  if (!store.transaction_open()) {
    std::vector<std::string> queries = {has_table, version};
    queries.insert(queries.end(), more.begin(), more.end());
    return store.QueryTexts(queries, answers);
  }
  // Inside a transaction a read that fails may end it (PostgreSQL): the
  // rest is asked only where the version table is there.
  const Status looked = store.QueryTexts({has_table}, answers);
  if (!looked.ok() || NumberOf(answers->front()) <= 0) return looked;
  std::vector<std::string> queries = {version};
  queries.insert(queries.end(), more.begin(), more.end());
  TextAnswers rest;
  const Status read = store.QueryTexts(queries, &rest);
  answers->insert(answers->end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return read;
}

int SchemaVersionFrom(const TextAnswers& answers, const Status& failure) {
  if (answers.empty()) return Report(failure) ? 0 : -1;
  if (NumberOf(answers[0]) <= 0) {
    ClearError();
    return 0;
  }
  if (answers.size() < 2) return Report(failure) ? 0 : -1;
  ClearError();
  return static_cast<int>(NumberOf(answers[1]));
}

std::string VersionTableDeniedTo(const TextAnswers& answers) {
  if (answers.empty() || answers[0].empty() || answers[0][0].size() < 3) return {};
  const std::vector<std::string>& row = answers[0][0];
  return NumberOf(answers[0]) > 0 && row[1] == "f" ? row[2] : std::string();
}

int ReadSchemaVersion(Store& store) {
  TextAnswers answers;
  const Status read = QueryAfterVersion(store, {}, &answers);
  return SchemaVersionFrom(answers, read);
}

bool CreatePayrollSchema(Store& store) {
  const int version = ReadSchemaVersion(store);
  if (version < 0) return false;
  // Only the version number is compared here; FindMissingSchema is what looks at the tables and
  // columns themselves.
  if (version == kSchemaVersion) {
    ClearError();
    return true;
  }
  if (version > 0) return OtherSchemaVersion(version);
  const long long tables = ReadNumber(store, CatalogueOf(store.dialect()).table_count);
  if (tables < 0) return false;
  if (tables > 0) {
    SetError(kDriverError, "the database holds other tables: it is not a payroll database");
    return false;
  }
  if (!Report(store.BeginUnit(kCreateUnit, {}, kBusyTimeoutMs))) return false;
  // The failure is reported after the rollback, whose own result is dropped, so the caller learns
  // why the creation failed.
  if (const Status created = store.Execute(CreateSchemaSql(store.dialect())); !created.ok()) {
    (void)store.RollbackUnit(kCreateUnit);
    return Report(created);
  }
  return Report(store.ReleaseUnit(kCreateUnit));
}

bool SetStorageParameters(Store& store, std::vector<std::string>* changed) {
  const char* storage = CatalogueOf(store.dialect()).storage;
  if (storage == nullptr) {
    ClearError();
    return true;
  }
  std::vector<std::vector<std::string>> rows;
  if (!Report(store.QueryText(storage, &rows))) return false;
  std::string sql;
  std::vector<std::string> tables;
  int n = 0;
  const TableDesc* const* all = AllTables(&n);
  for (int i = 0; i < n; ++i) {
    const TableDesc& t = *all[i];
    const std::string wanted = PostgresStorage(t);
    if (wanted.empty()) continue;
    const std::string table = Upper(t.prefix);
    // A table the database lacks matches no row and is passed over without an error.
    for (const std::vector<std::string>& row : rows) {
      if (row.size() < 2 || row[0] != table || HasParameter(row[1], "fillfactor")) continue;
      sql += std::string("ALTER TABLE ") + t.prefix + " SET (" + wanted + ");\n";
      tables.push_back(t.prefix);
    }
  }
  if (!sql.empty() && !Report(store.Execute(sql))) return false;
  // Appended only once the batch has succeeded, so a refused change leaves the caller's list
  // untouched.
  changed->insert(changed->end(), tables.begin(), tables.end());
  ClearError();
  return true;
}

std::string SchemaColumnsQuery(SqlDialect d) { return CatalogueOf(d).columns; }

bool FindMissingSchema(Store& store, std::vector<std::string>* missing) {
  std::vector<std::vector<std::string>> rows;
  if (!Report(store.QueryText(SchemaColumnsQuery(store.dialect()), &rows))) return false;
  MissingFromColumns(rows, missing);
  ClearError();
  return true;
}

void MissingFromColumns(const std::vector<std::vector<std::string>>& rows, std::vector<std::string>* missing) {
  std::set<std::pair<std::string, std::string>> have;
  std::set<std::string> tables;
  for (const std::vector<std::string>& row : rows) {
    if (row.size() < 2) continue;
    tables.insert(row[0]);
    have.emplace(row[0], row[1]);
  }
  int n = 0;
  const TableDesc* const* all = AllTables(&n);
  for (int i = 0; i < n; ++i) {
    const TableDesc& t = *all[i];
    const std::string table = Upper(t.prefix);
    if (tables.count(table) == 0) {
      missing->push_back(t.prefix);
      continue;
    }
    if (have.count({table, "ID"}) == 0) missing->push_back(std::string(t.prefix) + ".ID");
    for (int f = 0; f < t.field_count; ++f)
      if (have.count({table, Upper(t.fields[f].column)}) == 0)
        missing->push_back(std::string(t.prefix) + "." + t.fields[f].column);
  }
}

}  // namespace payroll
