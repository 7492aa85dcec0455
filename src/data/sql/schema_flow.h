// The payroll schema on a connection, the same on every engine: its version
// read from PAYROLL_SCHEMA, its creation in an empty database, and the
// tables and columns a database lacks. The flow runs on the store's own
// operations (QueryText, Execute, units of work); only its catalogue queries
// are the engine's, chosen by the store's dialect. Each sets the error
// indicator as the store operations do.
#ifndef PAYROLL_DATA_SQL_SCHEMA_FLOW_H_
#define PAYROLL_DATA_SQL_SCHEMA_FLOW_H_

#include <string>
#include <vector>

#include "store.h"

namespace payroll {

// The version in PAYROLL_SCHEMA: 0 when the table is absent, -1 with the
// error indicator set when it cannot be read.
int ReadSchemaVersion(Store& store);

// True when the database holds a payroll schema of any version.
inline bool HoldsPayrollSchema(Store& store) { return ReadSchemaVersion(store) >= 1; }

// Creates the schema of kSchemaVersion in a database without tables, all of
// it or (failing) none, in a unit of work of its own; a payroll database of
// that version is left as it is, one of another version or a database with
// other tables is refused.
[[nodiscard]] bool CreatePayrollSchema(Store& store);

// Appends to `missing` the tables ("MLQ") and columns ("CAD.PORCENTAJE") of
// the payroll schema that the database lacks, compared without regard to
// case. False with the error set when the catalogue cannot be read.
[[nodiscard]] bool FindMissingSchema(Store& store, std::vector<std::string>* missing);

// Gives each payroll table that the database holds (as a plain table) the
// storage parameters that this schema makes it with (PostgresStorage),
// where the table has no fill factor of its own: a fill factor that someone
// set on the table is kept, and so are its other parameters. Appends the tables it changed to `changed` ("MLQ"); nothing to do
// on SQLite. The changes go to the server in one batch, in the caller's
// transaction when one is open: all of them or none. False with the error
// set when the catalogue cannot be read or the server refuses a change.
[[nodiscard]] bool SetStorageParameters(Store& store, std::vector<std::string>* changed);

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_SCHEMA_FLOW_H_
