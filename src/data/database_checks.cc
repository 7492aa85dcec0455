/*
 * Resets the results of a DatabaseChecks, then fills them from one batch of queries: the schema
 * version first, then the missing columns and missing rights if asked for. The two read flags tell
 * an empty list that was checked from one never read.
 */
#include "payroll/host/database_checks.h"

#include <string>
#include <vector>

#include "error_setters.h"
#include "rights_query.h"
#include "sql/schema_flow.h"
#include "status.h"
#include "store.h"

namespace payroll {

void ReadDatabaseChecks(DatabaseChecks* checks) {
  DatabaseChecks& c = *checks;
  c.version = 0;
  c.version_denied_to.clear();
  c.schema_read = false;
  c.missing_schema.clear();
  c.rights_read = false;
  c.missing_rights.clear();
  c.role.clear();
  Store* store = CurrentStore();
  if (store == nullptr) {
    ClearError();
    return;
  }
  // The version's queries first: where there is no version table the
  // others, not needed then, are not run.
  const SqlDialect d = store->dialect();
  std::vector<std::string> more;
  // Taken before the push, this is the index the next query's answer will have; the version's
  // answers fill 0 and 1. With both checks the columns are at 2 and the rights at 3; without the
  // schema check the rights move to 2.
  const size_t columns_at = 2 + more.size();
  if (c.schema) more.push_back(SchemaColumnsQuery(d));
  const size_t rights_at = 2 + more.size();
  const bool roles = c.rights.has_value() && d == SqlDialect::kPostgres;  // SQLite has none
  if (roles) more.push_back(RightsQuery());
  TextAnswers answers;
  const Status read = QueryAfterVersion(*store, more, &answers);
  c.version = SchemaVersionFrom(answers, read);
  if (c.version < 0) c.version_denied_to = VersionTableDeniedTo(answers);
  if (c.version < 1) return;
  if (c.schema) {
    // Too few answers mean the batch stopped before this query, so its status is reported.
    if (answers.size() <= columns_at) {
      Report(read);
      return;
    }
    MissingFromColumns(answers[columns_at], &c.missing_schema);
    c.schema_read = true;
  }
  if (c.rights.has_value()) {
    if (roles) {
      if (answers.size() <= rights_at) {
        Report(read);
        return;
      }
      RightsFrom(*c.rights, answers[rights_at], &c.missing_rights, &c.role);
    }
    c.rights_read = true;
  }
  ClearError();
}

}  // namespace payroll
