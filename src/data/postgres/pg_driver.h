// The entry of the PostgreSQL driver: the one symbol its library
// (libpayroll-pg.so, the only library of the platform that links libpq)
// exports. The data module loads the library the first time a server target
// is opened or libpq is asked something (postgres_driver.h), so a process
// that opens only SQLite files never loads libpq.
//
// The library and the data module are built together; the version below
// only keeps a stale library from an earlier build or install from being
// used.
#ifndef PAYROLL_DATA_POSTGRES_PG_DRIVER_H_
#define PAYROLL_DATA_POSTGRES_PG_DRIVER_H_

#include <memory>
#include <string_view>

#include "payroll/host/database.h"
#include "store.h"

namespace payroll {

inline constexpr int kPostgresDriverVersion = 1;

struct PostgresDriver {
  int version;  // kPostgresDriverVersion of the library's build
  // OpenPostgresStore (pg_store.h).
  std::unique_ptr<Store> (*open_store)(std::string_view conninfo, OpenMode mode);
  // libpq's PQlibVersion(): 150018 for 15.18.
  int (*library_version)();
  // True when libpq reads `text` as a "keyword=value ..." connection string
  // of keywords it knows (PQconninfoParse), the payroll schema's setting
  // (server_target.h) taken out first.
  bool (*reads_as_conninfo)(const char* text);
};

}  // namespace payroll

#define PAYROLL_POSTGRES_DRIVER_SYMBOL "payroll_postgres_driver"

// The driver's table of entry points; valid while the process runs.
extern "C" const payroll::PostgresDriver* payroll_postgres_driver();

#endif  // PAYROLL_DATA_POSTGRES_PG_DRIVER_H_
