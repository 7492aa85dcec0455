// What a PostgreSQL target holds besides libpq's settings: the schema of the
// payroll tables, and whether a password is written in it.
//
// A target is a libpq connection string ("host=/run/postgresql
// dbname=payroll") or URI ("postgresql://clerk@db.example/payroll"). The
// payroll schema is one more setting of either, read here and never handed
// to libpq: "schema=payroll" among the keyword = value pairs (quoted as
// libpq quotes a value: 'two words', with \' and \\), or the query
// parameter "?schema=payroll" of a URI (percent-encoded as libpq decodes
// its parameters). Without it the schema is "public".
//
// Plain text work: no libpq, no server; safe from any thread. Built into
// the data module and into the PostgreSQL driver, each with its own copy.
#ifndef PAYROLL_DATA_SERVER_TARGET_H_
#define PAYROLL_DATA_SERVER_TARGET_H_

#include <string>
#include <string_view>

namespace payroll {

inline constexpr const char* kDefaultPayrollSchema = "public";
// PostgreSQL's longest name (NAMEDATALEN - 1 bytes); a longer one would be
// cut by the server and name another schema.
inline constexpr size_t kMaxSchemaName = 63;

struct ServerTarget {
  std::string conninfo;  // the target without its schema setting, for libpq
  std::string schema;    // the payroll schema, unquoted: "public", "Payroll 2026"
};

// Splits a connection string or URI (without the "pg:" prefix). False with
// *error set when the schema setting cannot be read (an unterminated quote,
// a bad percent escape), is given twice, is empty, or is longer than
// kMaxSchemaName bytes; the error never quotes anything but the schema.
// Settings other than the schema are left for libpq to judge.
bool SplitServerTarget(std::string_view target, ServerTarget* out, std::string* error);

// True when the connection string or URI (without "pg:") writes a password:
// a "password" setting, or the user:password part of a URI.
bool HoldsPassword(std::string_view target);

}  // namespace payroll

#endif  // PAYROLL_DATA_SERVER_TARGET_H_
