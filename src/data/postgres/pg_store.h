// The PostgreSQL back end of the record store.
#ifndef PAYROLL_DATA_POSTGRES_PG_STORE_H_
#define PAYROLL_DATA_POSTGRES_PG_STORE_H_

#include <memory>
#include <string_view>

#include "payroll/host/database.h"
#include "store.h"

namespace payroll {

// Connects to a PostgreSQL database given by a libpq connection string or
// URI. The database must exist in either mode; CreateSchema then creates the
// payroll tables in its current schema. nullptr with the error indicator set
// when the connection fails.
std::unique_ptr<Store> OpenPostgresStore(std::string_view conninfo, OpenMode mode);

}  // namespace payroll

#endif  // PAYROLL_DATA_POSTGRES_PG_STORE_H_
