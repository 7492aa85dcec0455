// The payroll schema as versions 1 and 2 of the data module made it, for
// databases that the upgrade starts from.
#ifndef TESTS_SUPPORT_SCHEMA_V1_H_
#define TESTS_SUPPORT_SCHEMA_V1_H_

#include <string>

namespace payroll::test {

// Every table with its keys, and PAYROLL_SCHEMA holding version 1, as SQL
// for SQLite or (postgres) for PostgreSQL.
std::string SchemaV1Sql(bool postgres);

// Version 2: the tables and keys of version 1 with their constraints, and
// no run's log (tables RUN and RMS), PAYROLL_SCHEMA holding version 2.
// Made from the current descriptions of those tables, which version 3 left
// as they were.
std::string SchemaV2Sql(bool postgres);

}  // namespace payroll::test

#endif  // TESTS_SUPPORT_SCHEMA_V1_H_
