// What a command checks of the calling thread's database before it works
// on it, read together: the payroll schema's version (DatabaseSchemaVersion,
// payroll/host/schema_upgrade.h), and, when asked, the tables and columns
// the database lacks (MissingSchema, payroll/host/database.h) and the
// rights the session's role lacks (MissingRights,
// payroll/host/server_rights.h). A server answers every query of them in
// one round trip; each answer is the one the routine named gives.
//
// Host side: for hosts and the tests; not installed.
#ifndef PAYROLL_HOST_DATABASE_CHECKS_H_
#define PAYROLL_HOST_DATABASE_CHECKS_H_

#include <optional>
#include <string>
#include <vector>

#include "payroll/export.h"
#include "payroll/host/server_rights.h"

namespace payroll {

struct DatabaseChecks {
  // Asked: the schema's tables and columns; the role's rights of `rights`.
  bool schema = false;
  std::optional<Rights> rights;

  // Answered, as DatabaseSchemaVersion.
  int version = 0;
  // When the version could not be read (-1) because the session's role
  // lacks SELECT on PAYROLL_SCHEMA (a server's right): that role.
  std::string version_denied_to;
  // With `schema`, when read: as MissingSchema.
  bool schema_read = false;
  std::vector<std::string> missing_schema;
  // With `rights`, when read: as MissingRights.
  bool rights_read = false;
  std::vector<std::string> missing_rights;
  std::string role;
};

// Reads the checks that `checks` asks for and puts their answers in it. The
// schema and rights checks are read only where the version is 1 or more
// (a payroll database of some version). Judged in the order above, the
// first that cannot be read ends them: the version is then -1, or
// schema_read or rights_read stays false, and the error indicator holds
// why; the checks after it stay unread. Otherwise the error indicator is
// clear. Writes nothing.
PAYROLL_DATA_API void ReadDatabaseChecks(DatabaseChecks* checks);

}  // namespace payroll

#endif  // PAYROLL_HOST_DATABASE_CHECKS_H_
