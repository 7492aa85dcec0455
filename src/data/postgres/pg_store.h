// The PostgreSQL back end of the record store.
#ifndef PAYROLL_DATA_POSTGRES_PG_STORE_H_
#define PAYROLL_DATA_POSTGRES_PG_STORE_H_

#include <memory>
#include <string_view>

#include "payroll/host/database.h"
#include "store.h"

namespace payroll {

// Connects to a PostgreSQL database given by a libpq connection string or
// URI, with the payroll schema as one more setting of it (server_target.h).
// The session's search_path is pinned to that schema (then pg_temp;
// pg_catalog before both), whatever the server, the role or the connection
// string set it to, so every name the store sends means the payroll
// schema's table or a built-in. The database must exist in either mode; the
// schema too with kExisting, while kCreate creates it when absent.
// CreateSchema then creates the payroll tables in it. nullptr with the
// error indicator set when the connection fails.
std::unique_ptr<Store> OpenPostgresStore(std::string_view target, OpenMode mode);

}  // namespace payroll

#endif  // PAYROLL_DATA_POSTGRES_PG_STORE_H_
