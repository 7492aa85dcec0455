// What a --db value names: an SQLite file or a PostgreSQL server database.
#ifndef DRX74_HOST_DATABASE_TARGET_H_
#define DRX74_HOST_DATABASE_TARGET_H_

#include <optional>
#include <string>
#include <string_view>

namespace host {

// The target for payroll::OpenDatabase of a --db value. A value that libpq
// reads as a connection string ("host=/run/postgresql dbname=payroll":
// keyword=value pairs of keywords libpq knows) gets the "pg:" prefix; a
// "pg:" or "postgres(ql)://" target and any other value (a file name) are
// returned as they are. A connection string that is also the name of an
// existing file is ambiguous: nullopt, with *error saying how to write
// either. Reads the file system only to find that file. A value with a '='
// asks the PostgreSQL driver (payroll::ReadsAsConninfo); when the driver
// cannot be loaded such a value is the file when that exists, and else
// nullopt with *error giving the reason.
std::optional<std::string> DatabaseTarget(std::string_view given, std::string* error);

}  // namespace host

#endif  // DRX74_HOST_DATABASE_TARGET_H_
