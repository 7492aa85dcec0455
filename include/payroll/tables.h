// The calling thread's tables. Each thread has its own instance of every
// table (record buffer, scan, open state); the routines of a run share them.
#ifndef PAYROLL_TABLES_H_
#define PAYROLL_TABLES_H_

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

}  // namespace payroll

#endif  // PAYROLL_TABLES_H_
