/*
 * Gathers the PostgreSQL back end's entry points in one constant table and returns its address
 * through a symbol with C linkage.
 */
#include "postgres/pg_driver.h"

#include <libpq-fe.h>

#include "payroll/export.h"
#include "postgres/pg_store.h"

namespace {

bool ReadsAsConninfo(const char* text) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(text, &error);
  // Still null after a successful parse, which PQfreemem accepts.
  PQfreemem(error);
  if (options == nullptr) return false;
  PQconninfoFree(options);
  return true;
}

constexpr payroll::PostgresDriver kDriver = {
    payroll::kPostgresDriverVersion,
    payroll::OpenPostgresStore,
    PQlibVersion,
    ReadsAsConninfo,
};

}  // namespace

extern "C" PAYROLL_EXPORT const payroll::PostgresDriver* payroll_postgres_driver() { return &kDriver; }
