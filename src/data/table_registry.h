// The registry of the payroll tables: their descriptions and the calling
// thread's instances, found by prefix. For the data module, its store back
// ends and the tests; a procedure or a policy library names its tables
// (payroll/tables.h).
#ifndef PAYROLL_DATA_TABLE_REGISTRY_H_
#define PAYROLL_DATA_TABLE_REGISTRY_H_

#include <string_view>

#include "payroll/export.h"
#include "payroll/field.h"
#include "payroll/table.h"

namespace payroll {

// Every table description, in PAYROLL_TABLES order; *count receives their
// number. The descriptions live as long as the process.
PAYROLL_DATA_API const TableDesc* const* AllTables(int* count);
// True for the tables of the run's log (RUN, RMS), which schema version 3
// added to those of version 2.
PAYROLL_DATA_API bool IsRunLogTable(const TableDesc& t);
// The description of the table with that prefix ("EMP"), or nullptr.
PAYROLL_DATA_API const TableDesc* FindTableDesc(const char* prefix);

// The calling thread's table with that prefix ("EMP"), or nullptr; it lives
// as long as the thread's tables (payroll::Tables()).
PAYROLL_DATA_API TableBase* FindTable(std::string_view prefix);

}  // namespace payroll

#endif  // PAYROLL_DATA_TABLE_REGISTRY_H_
