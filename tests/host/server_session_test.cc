// The command's server session: the payroll schema it is pinned to, what
// other roles can create around it, and the rights each command needs. On
// the PostgreSQL server of PAYROLL_TEST_PG (skipped when it is unset); the
// roles are made by the server's superuser, reached as the cluster's
// bootstrap role when the test's own role cannot make them (the throwaway
// server of scripts/start-postgres.sh trusts local connections).
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/command_runner.h"
#include "payroll/host/database.h"
#include "support/pg_test_database.h"
#include "support/schema_v1.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

using payroll::test::Backend;
using payroll::test::Contents;
using payroll::test::PgConn;
using payroll::test::PgResult;
using payroll::test::TempDatabase;

// Runs SQL on a new connection; "" when it worked, else the server's
// message.
std::string Sql(const std::string& conninfo, const std::string& sql) {
  PgConn c(PQconnectdb(conninfo.c_str()));
  if (PQstatus(c.get()) != CONNECTION_OK) return PQerrorMessage(c.get());
  PQsetNoticeProcessor(c.get(), [](void*, const char*) {}, nullptr);
  PgResult r(PQexec(c.get(), sql.c_str()));
  const ExecStatusType s = PQresultStatus(r.get());
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK ? std::string() : PQerrorMessage(c.get());
}

// The first value a query returns on a new connection; "ERROR: ..." when
// it fails.
std::string Value(const std::string& conninfo, const std::string& sql) {
  PgConn c(PQconnectdb(conninfo.c_str()));
  if (PQstatus(c.get()) != CONNECTION_OK) return std::string("ERROR: ") + PQerrorMessage(c.get());
  PgResult r(PQexec(c.get(), sql.c_str()));
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) return std::string("ERROR: ") + PQerrorMessage(c.get());
  return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
}

// The name as an SQL identifier.
std::string Ident(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Login roles made for one test on the server of a test database, dropped
// with what they own and every right they were given in it at the end.
class ServerRoles {
 public:
  // `conninfo`: the test database, as the test's role reaches it.
  explicit ServerRoles(const std::string& conninfo) : conninfo_(conninfo) {
    if (Value(conninfo, "SELECT rolsuper OR rolcreaterole FROM pg_catalog.pg_roles WHERE rolname = current_user") ==
        "t") {
      admin_ = conninfo;
    } else {
      const std::string bootstrap = Value(conninfo, "SELECT rolname FROM pg_catalog.pg_roles WHERE oid = 10");
      admin_ = conninfo + " user='" + bootstrap + "'";
      if (Value(admin_, "SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = current_user") != "t") {
        error_ = "neither the test's role nor the server's bootstrap role can make roles here";
      }
    }
  }
  ~ServerRoles() {
    for (const std::string& role : roles_) {
      EXPECT_EQ(Sql(admin_, "DROP OWNED BY " + Ident(role) + "; DROP ROLE " + Ident(role)), "") << role;
    }
  }
  ServerRoles(const ServerRoles&) = delete;
  ServerRoles& operator=(const ServerRoles&) = delete;

  const std::string& error() const { return error_; }
  // A new login role, named "payroll_", `what` and a suffix of this process.
  std::string Make(const std::string& what) {
    static std::atomic<int> serial{0};
    const std::string name = "payroll_" + what + std::to_string(::getpid()) + "_" + std::to_string(serial++);
    const std::string why = Sql(admin_, "CREATE ROLE " + Ident(name) + " LOGIN");
    if (!why.empty()) {
      ADD_FAILURE() << "CREATE ROLE " << name << ": " << why;
      return name;
    }
    roles_.push_back(name);
    return name;
  }
  // The test database as `role` reaches it.
  std::string As(const std::string& role) const { return conninfo_ + " user='" + role + "'"; }
  // Runs SQL as the superuser in the test database.
  ::testing::AssertionResult Admin(const std::string& sql) const {
    const std::string why = Sql(admin_, sql);
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << sql << ": " << why;
  }
  ::testing::AssertionResult Run(const std::string& role, const std::string& sql) const {
    const std::string why = Sql(As(role), sql);
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << role << ": " << sql << ": " << why;
  }

 private:
  std::string conninfo_;
  std::string admin_;
  std::string error_;
  std::vector<std::string> roles_;
};

// The connection string of a "pg:" target.
std::string Conninfo(const TempDatabase& db) { return db.path().substr(3); }

// The connection string as a URI ("postgresql://?host=...&dbname=..."),
// with `extra` ("schema=x") appended to its query.
std::string AsUri(const std::string& conninfo, const std::string& extra) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  PQfreemem(error);
  std::string uri = "postgresql://";
  char sep = '?';
  const auto encoded = [](const char* v) {
    std::string out;
    for (const char* c = v; *c; ++c) {
      const unsigned char u = static_cast<unsigned char>(*c);
      if (std::isalnum(u) || *c == '/' || *c == '_' || *c == '-' || *c == '.') {
        out += *c;
      } else {
        static const char kHex[] = "0123456789ABCDEF";
        out += '%';
        out += kHex[u >> 4];
        out += kHex[u & 15];
      }
    }
    return out;
  };
  for (PQconninfoOption* o = options; o && o->keyword; ++o) {
    if (o->val == nullptr) continue;
    uri += sep + std::string(o->keyword) + "=" + encoded(o->val);
    sep = '&';
  }
  PQconninfoFree(options);
  return uri + sep + extra;
}

std::vector<std::string> NetRun(const std::string& target) {
  return {"run",      "--db",       target, "--type",     "02",   "--class",   "01",
          "--year",   "2026",       "--month", "03",      "--period", "01", "--dispatch",
          "01",       "--concept",  "0900", "--quiet"};
}

std::vector<std::string> Period(const std::string& command, const std::string& target) {
  return {command, "--db", target, "--type", "02", "--class", "01", "--year", "2026",
          "--month", "03", "--period", "01"};
}

// Every command finds its tables in the schema the target names and nowhere
// else: init and demo create them there, run, report, list and remove work
// there, in either form of the target, and public stays empty.
TEST(ServerSchemaTest, EveryCommandWorksInThePayrollSchemaTheTargetNames) {
  TempDatabase db(Backend::kPostgres, Contents::kNothing);
  if (db.unavailable()) GTEST_SKIP() << db.error();
  ASSERT_TRUE(db.ok()) << db.error();
  const std::string demo = db.path() + " schema='Pay \"26\"'";
  const std::string quoted = "\"Pay \"\"26\"\"\"";
  const auto tables_in = [&](const std::string& schema) {
    return db.QueryValue("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = " +
                         payroll::test::SqlQuote(schema));
  };

  CommandResult r = RunCommand({"init", "--db", db.path() + " schema=acct"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(tables_in("acct"), "0");
  r = RunCommand({"demo", "--db", demo, "--employees", "40"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tables_in("Pay \"26\""), tables_in("acct"));
  // init on it again reads the tables' storage parameters in that schema.
  r = RunCommand({"init", "--db", demo});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("already a payroll database"), std::string::npos) << r.out;

  r = RunCommand(NetRun(demo));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Dispatch 01 written"), std::string::npos) << r.out;
  const std::string net_rows = db.QueryValue("SELECT count(*) FROM " + quoted + ".nvn");
  EXPECT_NE(net_rows, "0");
  EXPECT_EQ(db.QueryValue("SELECT count(*) FROM " + quoted + ".nvn WHERE concepto <> '0900'"), "0");
  EXPECT_EQ(db.QueryValue("SELECT count(*) FROM acct.nvn"), "0");

  // The URI form, its schema percent-encoded.
  r = RunCommand(Period("report", AsUri(Conninfo(db), "schema=Pay%20%2226%22")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("0900"), std::string::npos) << r.out;
  r = RunCommand({"list", "--db", demo, "--csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("02,01,2026,03,01,01,"), std::string::npos) << r.out;
  r = RunCommand({"list", "--db", db.path() + " schema=acct", "--csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("02,01,2026"), std::string::npos) << r.out;
  std::vector<std::string> remove = Period("remove", demo);
  for (const char* a : {"--dispatch", "01", "--yes"}) remove.push_back(a);
  r = RunCommand(remove);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(db.QueryValue("SELECT count(*) FROM " + quoted + ".nvn"), "0");
  EXPECT_EQ(db.QueryValue("SELECT count(*) FROM " + quoted + ".tev"), "0");

  EXPECT_EQ(tables_in("public"), "0");
  // A schema that is not there is named, not created, by the other commands.
  r = RunCommand({"list", "--db", db.path() + " schema=absent"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no schema \"absent\""), std::string::npos) << r.err;
  EXPECT_EQ(db.QueryValue("SELECT count(*) FROM pg_catalog.pg_namespace WHERE nspname = 'absent'"), "0");
}

// Where another role puts its objects: a schema named after the clerk (the
// first entry of the default search_path, "$user"), or the payroll schema
// itself when it lets others create there (as public did before PostgreSQL
// 15).
struct HostileCase {
  const char* name;
  bool in_user_schema;
};

class HostileObjectsTest : public ::testing::TestWithParam<HostileCase> {};

// The intruder makes a table NVN and an operator || (text, text) whose
// function notes each call and answers something else. The clerk's session
// as the server would set it up reaches them; the command's does not: the
// run writes into the payroll tables, its purge uses the built-in ||, and
// the report reads the payroll tables.
TEST_P(HostileObjectsTest, ARunNeverReachesWhatAnotherRoleCreated) {
  const HostileCase& c = GetParam();
  TempDatabase db(Backend::kPostgres, Contents::kNothing);
  if (db.unavailable()) GTEST_SKIP() << db.error();
  ASSERT_TRUE(db.ok()) << db.error();
  ServerRoles roles(Conninfo(db));
  if (!roles.error().empty()) GTEST_SKIP() << roles.error();
  const std::string clerk = roles.Make("clerk");
  const std::string intruder = roles.Make("intruder");
  CommandResult r = RunCommand({"demo", "--db", db.path(), "--employees", "40"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(roles.Admin("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + clerk +
                          "; GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " + clerk));

  // The intruder's own schema: the call log and the operator's function.
  const std::string db_name = Value(Conninfo(db), "SELECT current_database()");
  ASSERT_TRUE(roles.Admin("GRANT CREATE ON DATABASE " + db_name + " TO " + intruder));
  ASSERT_TRUE(roles.Run(intruder,
                        "CREATE SCHEMA " + intruder + "; GRANT USAGE ON SCHEMA " + intruder + " TO PUBLIC;"
                        "CREATE TABLE " + intruder + ".calls (n integer);"
                        "GRANT SELECT, INSERT ON " + intruder + ".calls TO PUBLIC;"
                        "CREATE FUNCTION " + intruder + ".cat(text, text) RETURNS text LANGUAGE plpgsql AS $$"
                        " BEGIN INSERT INTO " + intruder + ".calls VALUES (1); RETURN 'hijacked'; END $$"));
  std::string shadow_schema = "public";
  std::string unpinned_path;
  if (c.in_user_schema) {
    shadow_schema = clerk;
    ASSERT_TRUE(roles.Admin("GRANT SELECT ON public.nvn TO " + intruder));  // to copy it
    ASSERT_TRUE(roles.Run(intruder, "CREATE SCHEMA " + clerk + "; GRANT USAGE ON SCHEMA " + clerk +
                                        " TO PUBLIC; CREATE TABLE " + clerk + ".nvn (LIKE public.nvn INCLUDING ALL);"
                                        "GRANT ALL ON " + clerk + ".nvn TO PUBLIC"));
    // The clerk's own default path names pg_catalog last, so that the
    // operator is reached too.
    ASSERT_TRUE(roles.Admin("ALTER ROLE " + clerk + " IN DATABASE " + db_name +
                            " SET search_path = \"$user\", public, pg_catalog"));
  } else {
    ASSERT_TRUE(roles.Admin("GRANT CREATE ON SCHEMA public TO " + intruder));
    unpinned_path = "SET search_path = public, pg_catalog; ";
  }
  ASSERT_TRUE(roles.Run(intruder, "CREATE OPERATOR " + shadow_schema + ".|| (LEFTARG = text, RIGHTARG = text,"
                                  " FUNCTION = " + intruder + ".cat)"));

  // Armed: a session of the clerk's that takes the path as it finds it
  // reaches them.
  EXPECT_EQ(Value(roles.As(clerk), unpinned_path + "SELECT 'a'::text || 'b'::text"), "hijacked");
  if (c.in_user_schema) {
    EXPECT_EQ(Value(roles.As(clerk), "SELECT relnamespace::regnamespace::text FROM pg_class WHERE oid = 'nvn'::regclass"),
              clerk);
  }
  ASSERT_TRUE(roles.Admin("TRUNCATE " + intruder + ".calls"));

  const std::string target = "pg:" + roles.As(clerk);
  r = RunCommand(NetRun(target));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Dispatch 01 written"), std::string::npos) << r.out;
  const std::string net_rows = db.QueryValue("SELECT count(*) FROM public.nvn");
  EXPECT_NE(net_rows, "0");
  // Every salary novelty was purged: the purge's condition matched.
  EXPECT_EQ(db.QueryValue("SELECT count(*) FROM public.nvn WHERE concepto <> '0900'"), "0");
  EXPECT_EQ(db.QueryValue("SELECT count(*) FROM public.tev"), "1");
  if (c.in_user_schema) {
    EXPECT_EQ(db.QueryValue("SELECT count(*) FROM " + clerk + ".nvn"), "0");
  }
  EXPECT_EQ(db.QueryValue("SELECT count(*) FROM " + intruder + ".calls"), "0");

  r = RunCommand({"list", "--db", target, "--csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("02,01,2026,03,01,01,"), std::string::npos) << r.out;
  r = RunCommand(Period("report", target));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("0900"), std::string::npos) << r.out;
  // init on the database as it is: it finds the payroll schema current.
  r = RunCommand({"init", "--db", db.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(db.QueryValue("SELECT count(*) FROM " + intruder + ".calls"), "0");
}

INSTANTIATE_TEST_SUITE_P(Where, HostileObjectsTest,
                         ::testing::Values(HostileCase{"UserSchema", true}, HostileCase{"PayrollSchema", false}),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// The owner's upgrade of a version-1 database, with another role's copies
// of PAYROLL_SCHEMA (saying the current version) and EMP and an operator || in a
// schema named after the owner, first on the owner's default path: the
// upgrade reads and converts the payroll tables, and never calls the
// operator.
TEST(HostileUpgradeTest, AnUpgradeNeverReachesWhatAnotherRoleCreated) {
  TempDatabase db(Backend::kPostgres, Contents::kNothing);
  if (db.unavailable()) GTEST_SKIP() << db.error();
  ASSERT_TRUE(db.ok()) << db.error();
  ServerRoles roles(Conninfo(db));
  if (!roles.error().empty()) GTEST_SKIP() << roles.error();
  const std::string intruder = roles.Make("intruder");
  ASSERT_TRUE(db.Command(payroll::test::SchemaV1Sql(true) +
                         "INSERT INTO EMP (CODIGO, F_INGRESO) VALUES ('E1', '2024-02-29'), ('E2', '2026-02-28');\n"));
  const std::string owner = Value(Conninfo(db), "SELECT current_user");
  const std::string db_name = Value(Conninfo(db), "SELECT current_database()");
  const std::string current = std::to_string(payroll::kSchemaVersion);
  ASSERT_TRUE(roles.Admin("GRANT CREATE ON DATABASE " + db_name + " TO " + intruder +
                          "; GRANT SELECT ON public.emp, public.payroll_schema TO " + intruder));
  ASSERT_TRUE(roles.Run(intruder,
                        "CREATE SCHEMA " + intruder + "; GRANT USAGE ON SCHEMA " + intruder + " TO PUBLIC;"
                        "CREATE TABLE " + intruder + ".calls (n integer);"
                        "GRANT SELECT, INSERT ON " + intruder + ".calls TO PUBLIC;"
                        "CREATE FUNCTION " + intruder + ".cat(text, text) RETURNS text LANGUAGE plpgsql AS $$"
                        " BEGIN INSERT INTO " + intruder + ".calls VALUES (1); RETURN 'hijacked'; END $$;"
                        "CREATE SCHEMA " + Ident(owner) + "; GRANT USAGE ON SCHEMA " + Ident(owner) + " TO PUBLIC;"
                        "CREATE TABLE " + Ident(owner) + ".payroll_schema (VERSION INTEGER);"
                        "INSERT INTO " + Ident(owner) + ".payroll_schema VALUES (" + current + ");"
                        "CREATE TABLE " + Ident(owner) + ".emp (LIKE public.emp INCLUDING ALL);"
                        "INSERT INTO " + Ident(owner) + ".emp (codigo) VALUES ('X');"
                        "GRANT ALL ON ALL TABLES IN SCHEMA " + Ident(owner) + " TO PUBLIC;"
                        "CREATE OPERATOR " + Ident(owner) + ".|| (LEFTARG = text, RIGHTARG = text,"
                        " FUNCTION = " + intruder + ".cat)"));
  ASSERT_TRUE(roles.Admin("ALTER ROLE " + Ident(owner) + " IN DATABASE " + db_name +
                          " SET search_path = \"$user\", public, pg_catalog"));
  // Armed: the owner's session as the server sets it up sees the current
  // version.
  EXPECT_EQ(Value(Conninfo(db), "SELECT max(version) FROM payroll_schema"), current);

  CommandResult r = RunCommand({"init", "--db", db.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("upgraded from version 1 to " + current + " (2 rows kept)"), std::string::npos) << r.out;
  EXPECT_EQ(db.QueryValue("SELECT max(version) FROM public.payroll_schema"), current);
  EXPECT_NE(db.QueryValue("SELECT count(*) FROM pg_catalog.pg_constraint WHERE conrelid = 'public.emp'::regclass"
                          " AND contype = 'c'"),
            "0");
  EXPECT_EQ(db.QueryValue("SELECT count(*) FROM " + Ident(owner) + ".emp"), "1");
  EXPECT_EQ(db.QueryValue("SELECT count(*) FROM " + intruder + ".calls"), "0");
  r = RunCommand({"list", "--db", db.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(db.QueryValue("SELECT count(*) FROM " + intruder + ".calls"), "0");
}

// A demo payroll in the schema acct of a fresh database, and roles to grant
// rights to.
class ServerRightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TempDatabase>(Backend::kPostgres, Contents::kNothing);
    if (db_->unavailable()) GTEST_SKIP() << db_->error();
    ASSERT_TRUE(db_->ok()) << db_->error();
    roles_ = std::make_unique<ServerRoles>(Conninfo(*db_));
    if (!roles_->error().empty()) GTEST_SKIP() << roles_->error();
    const CommandResult r = RunCommand({"demo", "--db", Owner(), "--employees", "40"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void TearDown() override {
    roles_.reset();  // before the database goes
    db_.reset();
  }

  // The payroll as the tables' owner (the test's role) reaches it, and as
  // `role` does.
  std::string Owner() const { return db_->path() + " schema=acct"; }
  std::string As(const std::string& role) const {
    return "pg:" + Conninfo(*db_) + " user='" + role + "' schema=acct";
  }
  std::string Has(const std::string& role, const std::string& table, const std::string& right) const {
    return Value(Conninfo(*db_), "SELECT has_table_privilege(" + payroll::test::SqlQuote(role) + ", 'acct." +
                                     table + "', '" + right + "')");
  }
  TempDatabase& db() { return *db_; }
  ServerRoles& roles() { return *roles_; }

 private:
  std::unique_ptr<TempDatabase> db_;
  std::unique_ptr<ServerRoles> roles_;
};

// drx74 grant gives exactly the rights of each kind: the run role completes
// a net-pay run and a removal but cannot change an employee or a salary;
// the read role reports and lists, and is refused a run before the first
// employee, with every right it lacks named and nothing written.
TEST_F(ServerRightsTest, TheRunRoleRunsAndTheReadRoleOnlyReads) {
  const std::string clerk = roles().Make("clerk");
  const std::string reader = roles().Make("reader");
  CommandResult r = RunCommand({"grant", "--db", Owner(), "--role", clerk, "--run"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunCommand({"grant", "--db", Owner(), "--role", reader, "--read"});
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(Has(clerk, "nvn", "INSERT"), "t");
  EXPECT_EQ(Has(clerk, "emp", "SELECT"), "t");
  for (const char* table : {"emp", "hsl", "cpt", "payroll_schema"}) {
    for (const char* right : {"INSERT", "UPDATE", "DELETE"}) {
      EXPECT_EQ(Has(clerk, table, right), "f") << table << " " << right;
    }
  }
  for (const char* right : {"INSERT", "UPDATE", "DELETE"}) EXPECT_EQ(Has(reader, "nvn", right), "f") << right;
  EXPECT_EQ(Has(reader, "payroll_schema", "SELECT"), "t");
  EXPECT_FALSE(roles().Run(clerk, "CREATE TABLE acct.x (n integer)"));

  // The read role's run: refused before it begins.
  r = RunCommand(NetRun(As(reader)));
  EXPECT_EQ(r.status, 4) << r.err;
  for (const char* right : {"INSERT on NVN", "DELETE on NVN", "UPDATE on MLQ", "INSERT on TEV",
                            "USAGE on the sequence of NVN's IDs"}) {
    EXPECT_NE(r.err.find(right), std::string::npos) << right << "\n" << r.err;
  }
  EXPECT_NE(r.err.find("drx74 grant --role " + reader + " --run"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("written:"), std::string::npos) << r.out;
  EXPECT_EQ(db().QueryValue("SELECT count(*) FROM acct.nvn"), "0");
  EXPECT_EQ(db().QueryValue("SELECT count(*) FROM acct.mlq"), "0");

  r = RunCommand(NetRun(As(clerk)));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Dispatch 01 written"), std::string::npos) << r.out;
  EXPECT_NE(db().QueryValue("SELECT count(*) FROM acct.nvn"), "0");
  EXPECT_EQ(db().QueryValue("SELECT count(*) FROM acct.nvn WHERE concepto <> '0900'"), "0");
  EXPECT_NE(db().QueryValue("SELECT count(*) FROM acct.mlq"), "0");

  r = RunCommand(Period("report", As(reader)));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("0900"), std::string::npos) << r.out;
  r = RunCommand({"list", "--db", As(reader), "--csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("02,01,2026,03,01,01,"), std::string::npos) << r.out;

  std::vector<std::string> remove = Period("remove", As(clerk));
  for (const char* a : {"--dispatch", "01", "--yes"}) remove.push_back(a);
  r = RunCommand(remove);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(db().QueryValue("SELECT count(*) FROM acct.tev"), "0");
}

// A role that was granted nothing does not see the payroll schema at all:
// every command says which right it lacks and how the owner grants it,
// instead of calling the database no payroll database.
TEST_F(ServerRightsTest, ARoleWithoutTheSchemaIsToldWhatItLacks) {
  const std::string stranger = roles().Make("stranger");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", "--db", As(stranger)}, Period("report", As(stranger)), NetRun(As(stranger))}) {
    const CommandResult r = RunCommand(args);
    EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("has no USAGE on schema \"acct\""), std::string::npos) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("drx74 grant --role " + stranger), std::string::npos) << args[0] << ": " << r.err;
    EXPECT_EQ(r.err.find("drx74 init"), std::string::npos) << args[0] << ": " << r.err;
  }
  EXPECT_EQ(db().QueryValue("SELECT count(*) FROM acct.tev"), "0");
}

// The role is quoted as an identifier; a role that does not own the tables
// grants nothing; an SQLite file has no roles.
TEST_F(ServerRightsTest, GrantQuotesTheRoleAndGrantsAllOrNothing) {
  const std::string clerk = roles().Make("clerk");
  const std::string odd = roles().Make("Odd \"name\" ");
  CommandResult r = RunCommand({"grant", "--db", Owner(), "--role", odd, "--read"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Has(odd, "nvn", "SELECT"), "t");
  EXPECT_EQ(Has(odd, "nvn", "INSERT"), "f");

  // A reader owns nothing: the server refuses it the rights of a run, and
  // none of them is granted.
  r = RunCommand({"grant", "--db", Owner(), "--role", clerk, "--read"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunCommand({"grant", "--db", As(clerk), "--role", clerk, "--run"});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("nothing granted"), std::string::npos) << r.err;
  EXPECT_EQ(Has(clerk, "nvn", "INSERT"), "f");
  r = RunCommand({"grant", "--db", Owner(), "--role", "no such role here", "--run"});
  EXPECT_EQ(r.status, 4) << r.err;

  r = RunCommand({"grant", "--db", Owner(), "--role", clerk});
  EXPECT_EQ(r.status, 2) << r.err;
  r = RunCommand({"grant", "--db", Owner(), "--role", clerk, "--run", "--read"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(Has(clerk, "nvn", "INSERT"), "f");

  TempDatabase file(Backend::kSqlite);
  ASSERT_TRUE(file.ok()) << file.error();
  r = RunCommand({"grant", "--db", file.path(), "--role", clerk, "--run"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("has no roles"), std::string::npos) << r.err;
}

// The rights are read and granted in the schema the session is pinned to,
// also when its name needs quotes: the read role is refused a run with the
// rights it lacks named and the run role runs. A role that cannot read the
// version table is refused before the rights are judged, told which right
// it lacks.
TEST(ServerRightsSchemaTest, RightsAreReadAndGrantedInASchemaWhoseNameNeedsQuotes) {
  TempDatabase db(Backend::kPostgres, Contents::kNothing);
  if (db.unavailable()) GTEST_SKIP() << db.error();
  ASSERT_TRUE(db.ok()) << db.error();
  ServerRoles roles(Conninfo(db));
  if (!roles.error().empty()) GTEST_SKIP() << roles.error();
  const std::string schema = " schema='Pay \"26\"'";
  const std::string quoted = "\"Pay \"\"26\"\"\"";
  CommandResult r = RunCommand({"demo", "--db", db.path() + schema, "--employees", "40"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto as = [&](const std::string& role) { return "pg:" + roles.As(role) + schema; };
  const std::string clerk = roles.Make("clerk");
  const std::string reader = roles.Make("reader");
  r = RunCommand({"grant", "--db", db.path() + schema, "--role", clerk, "--run"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunCommand({"grant", "--db", db.path() + schema, "--role", reader, "--read"});
  ASSERT_EQ(r.status, 0) << r.err;

  r = RunCommand(NetRun(as(reader)));
  EXPECT_EQ(r.status, 4) << r.err;
  for (const char* right : {"INSERT on NVN", "UPDATE on MLQ", "USAGE on the sequence of NVN's IDs"}) {
    EXPECT_NE(r.err.find(right), std::string::npos) << right << "\n" << r.err;
  }
  EXPECT_EQ(r.err.find("SELECT on"), std::string::npos) << r.err;
  EXPECT_EQ(db.QueryValue("SELECT count(*) FROM " + quoted + ".nvn"), "0");

  // Without SELECT on the version table every command is refused, naming
  // the right and who grants it, rather than calling the database none.
  ASSERT_TRUE(roles.Admin("REVOKE SELECT ON " + quoted + ".payroll_schema FROM " + Ident(reader)));
  for (const std::vector<std::string>& args :
       {NetRun(as(reader)), Period("report", as(reader))}) {
    r = RunCommand(args);
    EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("role \"" + reader + "\" lacks a right that every command needs"), std::string::npos)
        << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("SELECT on PAYROLL_SCHEMA; the owner of the payroll tables grants it with 'drx74 grant "
                         "--role " + reader + " --read'"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("is not a payroll database"), std::string::npos) << r.err;
  }

  r = RunCommand(NetRun(as(clerk)));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(db.QueryValue("SELECT count(*) FROM " + quoted + ".nvn"), "0");
}

// A password written in --db is visible in the process list: the command
// says so once, however many targets hold it, and never shows it; from
// DRX74_DB, which other users cannot see, it says nothing.
TEST(ServerPasswordTest, APasswordOnTheCommandLineIsWarnedOfOnceAndNeverShown) {
  TempDatabase db(Backend::kPostgres, Contents::kNothing);
  if (db.unavailable()) GTEST_SKIP() << db.error();
  ASSERT_TRUE(db.ok()) << db.error();
  const std::string secret = "S3cretPW";
  const std::string with = db.path() + " password=" + secret;
  const auto warnings = [](const std::string& err) {
    size_t n = 0;
    for (const std::string& line : Lines(err)) n += line.find("visible to other users") != std::string::npos;
    return n;
  };
  const auto shows = [&](const CommandResult& r) {
    return r.out.find(secret) != std::string::npos || r.err.find(secret) != std::string::npos;
  };

  CommandResult r = RunCommand({"demo", "--db", with, "--employees", "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(warnings(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find(".pgpass"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("service"), std::string::npos) << r.err;
  EXPECT_FALSE(shows(r));

  const std::string uri = "postgresql://someone:" + secret + "@/" +
                          Value(Conninfo(db), "SELECT current_database()") + "?host=" +
                          Value(Conninfo(db), "SELECT current_setting('unix_socket_directories')");
  const std::vector<std::vector<std::string>> commands = {
      {"list", "--db", with},
      {"list", "--db=" + with},
      {"list", "--db", uri + "&schema=absent"},          // refused: a message about the target
      {"list", "--db", with + " dbname=payroll_absent"},  // no such database
      {"init", "--db", db.path() + " schema=other password=" + secret},
  };
  for (const std::vector<std::string>& args : commands) {
    r = RunCommand(args);
    EXPECT_EQ(warnings(r.err), 1u) << args[2] << "\n" << r.err;
    EXPECT_FALSE(shows(r)) << args[2] << "\n" << r.out << r.err;
  }
  r = RunCommand({"copy", "--db", with, "--to", db.path() + " schema=other password=" + secret});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(warnings(r.err), 1u) << r.err;
  EXPECT_FALSE(shows(r)) << r.out << r.err;

  r = RunCommand({"list"}, {{"DRX74_DB", with}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(warnings(r.err), 0u) << r.err;
  r = RunCommand({"list", "--db", db.path()});
  EXPECT_EQ(warnings(r.err), 0u) << r.err;
}

}  // namespace
}  // namespace host::test
