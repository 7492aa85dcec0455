// The payroll schema as version 1 of the data module made it (tables and
// keys, no constraints), for databases that the upgrade starts from.
#ifndef TESTS_SUPPORT_SCHEMA_V1_H_
#define TESTS_SUPPORT_SCHEMA_V1_H_

#include <string>

namespace payroll::test {

// Every table with its keys, and PAYROLL_SCHEMA holding version 1, as SQL
// for SQLite or (postgres) for PostgreSQL.
std::string SchemaV1Sql(bool postgres);

}  // namespace payroll::test

#endif  // TESTS_SUPPORT_SCHEMA_V1_H_
