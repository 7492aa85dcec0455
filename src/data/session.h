// The calling thread's connection and tables.
#ifndef PAYROLL_DATA_SESSION_H_
#define PAYROLL_DATA_SESSION_H_

#include <memory>
#include <string_view>

#include "payroll/tables.h"
#include "error_setters.h"
#include "table_trace.h"
#include "store.h"

namespace payroll {

// The table operation that failed last on the thread ("MLQ" and
// "update"), for the cause of a failure its caller leaves unexamined; none
// when `prefix` is null. Both texts live as long as the program (a table's
// descriptor, a literal): a scan's end, which fails too, copies nothing.
struct FailedOperation {
  const char* prefix = nullptr;
  const char* operation = nullptr;
};

struct ThreadSession {
  std::unique_ptr<Store> store;  // declared first: outlives the tables' cursors
  ThreadTables tables;
  TableTrace trace;
  FailedOperation last_failed;
  ThreadErrorState* error = ThisThreadErrorState();  // the thread's, made with the session
};

// The calling thread's session, made on its first use. A table operation
// looks it up once: it is found through one plain pointer of the thread.
ThreadSession& Session();

// Tells the thread's observer, if any, about a table operation.
void Trace(const char* table, std::string_view operation);

// Closes every table of the thread.
void CloseAllTables();

}  // namespace payroll

#endif  // PAYROLL_DATA_SESSION_H_
