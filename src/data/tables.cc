#include "payroll/tables.h"

#include <cstring>
#include <utility>
#include <vector>

#include "payroll/host/database.h"
#include "session.h"
#include "table_registry.h"
#include "table_trace.h"

namespace payroll {

namespace {

// The thread's session once it is made: a plain value, so that finding it
// passes no guard of the session's construction.
thread_local ThreadSession* current_session = nullptr;

// The session itself, which forgets the pointer as it goes.
struct SessionHolder {
  ThreadSession session;
  ~SessionHolder() { current_session = nullptr; }
};

ThreadSession& MakeSession() {
  thread_local SessionHolder holder;
  current_session = &holder.session;
  return holder.session;
}

}  // namespace

ThreadSession& Session() {
  if (ThreadSession* s = current_session) return *s;
  return MakeSession();
}

Store* CurrentStore() { return Session().store.get(); }

ThreadTables& Tables() { return Session().tables; }

TableBase* FindTable(std::string_view prefix) {
  ThreadTables& t = Tables();
#define PAYROLL_FIND(p, Type, FIELDS) \
  if (prefix == #p) return &t.p;
  PAYROLL_TABLES(PAYROLL_FIND)
#undef PAYROLL_FIND
  return nullptr;
}

std::vector<TableBase*> SchemaTables() {
  ThreadTables& t = Tables();
  return {
#define PAYROLL_TABLE_PTR(p, Type, FIELDS) &t.p,
      PAYROLL_TABLES(PAYROLL_TABLE_PTR)
#undef PAYROLL_TABLE_PTR
  };
}

void CloseAllTables() {
  ThreadTables& t = Tables();
#define PAYROLL_CLOSE(p, Type, FIELDS) t.p.Close();
  PAYROLL_TABLES(PAYROLL_CLOSE)
#undef PAYROLL_CLOSE
}

void SetTableTrace(TableTrace trace) { Session().trace = std::move(trace); }

void Trace(const char* table, std::string_view operation) {
  ThreadSession& s = Session();
  if (s.trace) s.trace(table, operation);
}

}  // namespace payroll
