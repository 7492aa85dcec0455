// The calling thread's connection and tables.
#ifndef PAYROLL_DATA_SESSION_H_
#define PAYROLL_DATA_SESSION_H_

#include <memory>
#include <string_view>

#include "payroll/tables.h"
#include "table_trace.h"
#include "store.h"

namespace payroll {

struct ThreadSession {
  std::unique_ptr<Store> store;  // declared first: outlives the tables' cursors
  ThreadTables tables;
  TableTrace trace;
};

ThreadSession& Session();

// Tells the thread's observer, if any, about a table operation.
void Trace(const char* table, std::string_view operation);

// Closes every table of the thread.
void CloseAllTables();

}  // namespace payroll

#endif  // PAYROLL_DATA_SESSION_H_
