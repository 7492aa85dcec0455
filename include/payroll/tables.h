// The calling thread's tables. Each thread has its own instance of every
// table (record buffer, scan, open state); the routines of a run share them.
#ifndef PAYROLL_TABLES_H_
#define PAYROLL_TABLES_H_

#include <functional>
#include <string_view>

#include "payroll/export.h"
#include "payroll/records.h"
#include "payroll/table.h"

namespace payroll {

struct ThreadTables {
#define PAYROLL_TABLE_MEMBER(prefix, Type, FIELDS) Table<Type> prefix;
  PAYROLL_TABLES(PAYROLL_TABLE_MEMBER)
#undef PAYROLL_TABLE_MEMBER
};

// The calling thread's tables, created on first use.
PAYROLL_DATA_API ThreadTables& Tables();
// The calling thread's table with that prefix ("EMP"), or nullptr.
PAYROLL_DATA_API TableBase* FindTable(std::string_view prefix);

// Observes table operations of this thread (open, close, stream and the
// like; not the per-row reads and writes): for diagnostics and tests.
// An empty function removes the observer.
using TableTrace = std::function<void(std::string_view table, std::string_view operation)>;
PAYROLL_DATA_API void SetTableTrace(TableTrace trace);

}  // namespace payroll

#endif  // PAYROLL_TABLES_H_
