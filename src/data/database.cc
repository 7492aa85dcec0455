#include "payroll/database.h"

#include "payroll/error.h"
#include "session.h"
#include "store.h"

namespace payroll {
namespace {

constexpr const char* kHostUnit = "host_transaction";

bool NoDatabase() {
  SetError(kFileNotOpen, "no database is open");
  return false;
}

}  // namespace

bool OpenDatabase(std::string_view target, OpenMode mode) {
  CloseDatabase();
  std::unique_ptr<Store> store = OpenSqliteStore(target, mode);
  if (!store) return false;
  Session().store = std::move(store);
  ClearError();
  return true;
}

void CloseDatabase() {
  CloseAllTables();
  Session().store.reset();
}

bool DatabaseIsOpen() { return CurrentStore() != nullptr; }

bool CreateSchema() {
  Store* s = CurrentStore();
  return s ? s->CreateSchema() : NoDatabase();
}

bool IsPayrollDatabase() {
  Store* s = CurrentStore();
  return s != nullptr && s->IsPayrollDatabase();
}

std::string ConcatOperator() {
  Store* s = CurrentStore();
  return s ? s->ConcatOperator() : std::string("||");
}

bool BeginTransaction() {
  Store* s = CurrentStore();
  return s ? s->BeginUnit(kHostUnit) : NoDatabase();
}

bool CommitTransaction() {
  Store* s = CurrentStore();
  return s ? s->ReleaseUnit(kHostUnit) : NoDatabase();
}

void RollbackTransaction() {
  if (Store* s = CurrentStore()) s->RollbackUnit(kHostUnit);
}

bool ExecuteSql(std::string_view sql) {
  Store* s = CurrentStore();
  return s ? s->Execute(sql) : NoDatabase();
}

}  // namespace payroll
