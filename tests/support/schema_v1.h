// The payroll schema as versions 1, 2 and 3 of the data module made it,
// for databases that the upgrade starts from.
#ifndef TESTS_SUPPORT_SCHEMA_V1_H_
#define TESTS_SUPPORT_SCHEMA_V1_H_

#include <string>

#include "payroll/field.h"

namespace payroll::test {

// Every table with its keys, and PAYROLL_SCHEMA holding version 1, as SQL
// for SQLite or (postgres) for PostgreSQL.
std::string SchemaV1Sql(bool postgres);

// Version 2: the tables and keys of version 1 with their constraints, and
// no run's log (tables RUN and RMS), PAYROLL_SCHEMA holding version 2.
// Made from the current descriptions of those tables, which versions 3 and
// 4 left as they were, with the PostgreSQL conditions of OldPostgresCheck.
std::string SchemaV2Sql(bool postgres);

// Version 3: every table of today with its keys and version 2's
// conditions, PAYROLL_SCHEMA holding version 3.
std::string SchemaV3Sql(bool postgres);

// A text's or a date's CHECK condition on PostgreSQL as versions 2 and 3
// wrote it (the same rule as ColumnCheck's); "" for other kinds, whose
// conditions did not change.
std::string OldPostgresCheck(const FieldDesc& f);

}  // namespace payroll::test

#endif  // TESTS_SUPPORT_SCHEMA_V1_H_
