/*
 * Fills one constant table with the driver's version and entry points and returns its address
 * through an exported function with C linkage, so it can be found by its plain name.
 */
#include "postgres/pg_driver.h"

#include <libpq-fe.h>

#include "payroll/export.h"
#include "postgres/pg_store.h"
#include "server_target.h"

namespace {

bool ReadsAsConninfo(const char* text) {
  // The payroll schema's setting is ours, not libpq's.
  payroll::ServerTarget split;
  std::string ignored;
  // A text the split refuses still passes here; OpenPostgresStore then reports the split's own
  // error.
  if (!payroll::SplitServerTarget(text, &split, &ignored)) return true;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(split.conninfo.c_str(), &error);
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
