// The tests' own databases on the PostgreSQL server of PAYROLL_TEST_PG: owned
// libpq handles, the connection string of one of the server's databases,
// and dropping a test's database. Header only: the store tests use it
// without the rest of the test support.
#ifndef TESTS_SUPPORT_PG_TEST_DATABASE_H_
#define TESTS_SUPPORT_PG_TEST_DATABASE_H_

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace payroll::test {

struct PgCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct PgClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgConn = std::unique_ptr<PGconn, PgCloser>;
using PgResult = std::unique_ptr<PGresult, PgClearer>;

// The connection string `admin` with its database replaced by `dbname`.
inline std::string WithDatabase(const std::string& admin, const std::string& dbname) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(admin.c_str(), &error);
  PQfreemem(error);
  std::string out;
  for (PQconninfoOption* o = options; o && o->keyword; ++o) {
    if (o->val == nullptr || std::string(o->keyword) == "dbname") continue;
    out += std::string(o->keyword) + "='";
    for (const char* c = o->val; *c; ++c) {
      if (*c == '\'' || *c == '\\') out += '\\';
      out += *c;
    }
    out += "' ";
  }
  PQconninfoFree(options);
  return out + "dbname='" + dbname + "'";
}

// Drops database `name`, when it exists, through a new connection made with
// the libpq connection string `admin`: "" when it is gone, otherwise the
// server's message. The sessions of the test's role still in the database
// (a connection a test left open, a killed command's) are ended first; the
// plain DROP DATABASE then waits for them to exit and itself stops an
// autovacuum worker that has gone into the fresh database. DROP DATABASE
// WITH (FORCE) would refuse the whole drop instead, whenever that worker is
// there, since the test's role may not signal the server's own processes.
inline std::string DropTestDatabase(const std::string& admin, const std::string& name) {
  const PgConn c(PQconnectdb(admin.c_str()));
  if (PQstatus(c.get()) != CONNECTION_OK) return PQerrorMessage(c.get());
  PQsetNoticeProcessor(c.get(), [](void*, const char*) {}, nullptr);
  const char* const values[] = {name.c_str()};
  const PgResult ended(
      PQexecParams(c.get(),
                   "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                   " WHERE datname = $1 AND usename = current_user AND pid <> pg_backend_pid()",
                   1, nullptr, values, nullptr, nullptr, 0));
  if (PQresultStatus(ended.get()) != PGRES_TUPLES_OK) return PQerrorMessage(c.get());
  const PgResult dropped(PQexec(c.get(), ("DROP DATABASE IF EXISTS " + name).c_str()));
  if (PQresultStatus(dropped.get()) != PGRES_COMMAND_OK) return PQerrorMessage(c.get());
  return {};
}

}  // namespace payroll::test

#endif  // TESTS_SUPPORT_PG_TEST_DATABASE_H_
