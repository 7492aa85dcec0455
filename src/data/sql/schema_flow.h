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

// The answers of Store::QueryTexts: each query's rows.
using TextAnswers = std::vector<std::vector<std::vector<std::string>>>;

// The version in PAYROLL_SCHEMA: 0 when the table is absent, -1 with the
// error indicator set when it cannot be read. Its two queries go together
// (one round trip to a server).
int ReadSchemaVersion(Store& store);

// Runs ReadSchemaVersion's queries, and the queries `more` after them, as
// one Store::QueryTexts (one round trip to a server) into `answers`: how
// many tables named PAYROLL_SCHEMA there are, then its highest VERSION,
// which fails where there is no such table and so ends them (`more`, not
// needed then, is not run). Inside a transaction, where a read that fails
// may end it, the table is looked for first, and the rest asked only where
// it is there. Returns what QueryTexts returned.
Status QueryAfterVersion(Store& store, const std::vector<std::string>& more, TextAnswers* answers);
// The version that QueryAfterVersion's `answers` and `read` tell, as
// ReadSchemaVersion gives it, setting the error indicator as it does.
int SchemaVersionFrom(const TextAnswers& answers, const Status& read);

// The role that QueryAfterVersion's `answers` tell may not read
// PAYROLL_SCHEMA (a server's right), when the table is there and the role
// lacks SELECT on it; empty otherwise (always on SQLite).
std::string VersionTableDeniedTo(const TextAnswers& answers);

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
// FindMissingSchema's one query, and what it finds from that query's rows.
std::string SchemaColumnsQuery(SqlDialect d);
void MissingFromColumns(const std::vector<std::vector<std::string>>& rows, std::vector<std::string>* missing);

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
