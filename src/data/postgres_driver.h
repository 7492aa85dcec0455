// The PostgreSQL driver library, loaded on first use.
//
// The library (postgres/pg_driver.h) lies beside the data module's own
// (libpayroll-data.so), in the build tree as where it is installed. It is
// loaded once, the first time one of these asks for it, and stays loaded
// until the process ends. Safe to call from any thread.
#ifndef PAYROLL_DATA_POSTGRES_DRIVER_H_
#define PAYROLL_DATA_POSTGRES_DRIVER_H_

#include "postgres/pg_driver.h"

namespace payroll {

// The driver; nullptr with the error indicator set (kDriverError, the
// loader's reason: the library or libpq missing, a library of another
// build) when it cannot be loaded. A later call tries again.
const PostgresDriver* LoadPostgresDriver();

}  // namespace payroll

#endif  // PAYROLL_DATA_POSTGRES_DRIVER_H_
