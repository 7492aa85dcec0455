// The schema version of the connected payroll database, and the upgrade of
// a database made by an earlier version of this data module.
//
// Version 1 had the tables and keys without constraints; version 2 holds
// every row to what its record can hold: texts within their width and
// without NUL or trailing blanks, real dates and times, exact decimal text,
// numbers that are numbers (README, "The database"); version 3 adds the
// tables of the run's log (RUN, RMS); version 4 (kSchemaVersion) holds the
// same rules on PostgreSQL in cheaper forms (its texts' and dates' CHECK
// conditions; on SQLite nothing changed but the version).
// Storage parameters (on PostgreSQL, MLQ's fill factor) belong to no
// version: what a table lacks of them is set on a database of either.
// Both work on the calling thread's connection (payroll/host/database.h).
//
// Host side: for hosts (drx74 init) and the tests; not installed.
#ifndef PAYROLL_HOST_SCHEMA_UPGRADE_H_
#define PAYROLL_HOST_SCHEMA_UPGRADE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "payroll/export.h"

namespace payroll {

// The version recorded in the database's PAYROLL_SCHEMA: 0 when the
// database holds no payroll schema (or none is open), -1 with the error
// indicator set when it cannot be read.
[[nodiscard]] PAYROLL_DATA_API int DatabaseSchemaVersion();

// A stored value that the current schema refuses.
struct SchemaViolation {
  std::string table;   // "EMP"
  int64_t id = 0;      // the row's ID
  std::string column;  // "F_INGRESO"
  std::string value;   // as stored, its bytes unchanged
  std::string rule;    // the rule it breaks: "a date YYYY-MM-DD or empty"
};

struct SchemaUpgrade {
  enum class Outcome {
    kUpgraded,  // brought to kSchemaVersion, every row kept
    kCurrent,   // already at kSchemaVersion; nothing changed but the
                // storage parameters in `storage_set`
    kRefused,   // rows break the current schema; nothing changed
    kFailed,    // the database refused the upgrade or is no payroll
                // database of an older version; nothing changed, the
                // error indicator says why
  };
  Outcome outcome = Outcome::kFailed;
  int from_version = 0;  // the version found
  // kRefused: the offending values, table by table in row order, at most
  // kMaxReported of them; `violations` counts them all.
  std::vector<SchemaViolation> reported;
  int64_t violations = 0;
  int64_t rows = 0;  // kUpgraded: the rows kept, over every table
  // kUpgraded, kCurrent: the tables ("MLQ") that were given the storage
  // parameters a new database makes them with, because they had none of
  // their own (PostgreSQL; MLQ's fill factor). Empty on SQLite.
  std::vector<std::string> storage_set;
};

inline constexpr int kMaxReported = 100;

// Brings a payroll database of version 1, 2 or 3 to kSchemaVersion in one
// transaction: its rows are checked against the current rules and, when
// every value keeps them, a version-1 database's are copied into
// constrained tables with the same IDs (SQLite; triggers, views and
// indexes of other programs on the tables are made again) or the
// constraints are added to the tables in place (PostgreSQL); a version-2
// or version-3 database on PostgreSQL gets its texts' and dates'
// constraints again in their current forms, under the same names; then
// the tables of the run's log are created (empty) where the database
// lacks them, and the tables get their storage parameters. Any failure
// rolls the whole upgrade back. On a database of kSchemaVersion it only
// sets the storage parameters that its tables lack (kCurrent; kFailed,
// nothing changed, when the server refuses). Must be called outside a
// transaction.
[[nodiscard]] PAYROLL_DATA_API SchemaUpgrade UpgradeSchema();

}  // namespace payroll

#endif  // PAYROLL_HOST_SCHEMA_UPGRADE_H_
