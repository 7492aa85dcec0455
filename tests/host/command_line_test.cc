// The command line as operators expect it: --version, help COMMAND, short
// options, the database from DRX74_DB, and the ways to name a server
// database.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "payroll/host/database.h"

namespace host::test {
namespace {

TEST(CommandLine, VersionNamesTheCommandTheSchemaAndTheLibraries) {
  // libpq gives its version as one number, major times 10000 plus minor: 160003 is split below
  // into 160003 / 10000 = 16 and 160003 % 100 = 3, hence "16.3".
  const int pq = PQlibVersion();
  for (const char* flag : {"--version", "-V"}) {
    SCOPED_TRACE(flag);
    const CommandResult r = RunCommand({flag});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    // "drx74 " is six characters long, so a longer line has something after the name.
    EXPECT_TRUE(lines[0].rfind("drx74 ", 0) == 0 && lines[0].size() > 6) << lines[0];
    EXPECT_EQ(lines[1], "payroll schema " + std::to_string(payroll::kSchemaVersion));
    EXPECT_EQ(lines[2], std::string("SQLite ") + sqlite3_libversion());
    EXPECT_EQ(lines[3], "libpq " + std::to_string(pq / 10000) + "." + std::to_string(pq % 100));
  }
}

TEST(CommandLine, HelpCommandAndShortFlagShowTheCommandsHelp) {
  EXPECT_EQ(RunCommand({"help"}).out, RunCommand({"--help"}).out);
  for (const char* command : {"init", "demo", "run", "report", "list", "remove"}) {
    SCOPED_TRACE(command);
    // The output of "help COMMAND" serves as the reference that -h and --help must equal to the
    // last byte.
    const CommandResult help = RunCommand({"help", command});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind(std::string("Usage: drx74 ") + command, 0), 0u) << help.out;
    EXPECT_EQ(RunCommand({command, "-h"}).out, help.out);
    EXPECT_EQ(RunCommand({command, "--help"}).out, help.out);
  }
  // Every command's help names the server targets of --db.
  EXPECT_NE(RunCommand({"help", "report"}).out.find("pg:CONNINFO"), std::string::npos);
  EXPECT_NE(RunCommand({"--help"}).out.find("postgresql://"), std::string::npos);
}

class DatabaseTarget : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // A skip in BackendTest::SetUp returns only from there. Without this check the seeding would
    // go on with a database that is not available.
    if (IsSkipped()) return;
    SeedSalaryRun();
    // Dispatch 07 is the mark by which the tests below recognise this database in the output of
    // list.
    ASSERT_EQ(RunCommand(RunArgs("07")).status, 0);
  }
  // The blanks on both sides belong to the search, so that a 07 inside a date or a longer number
  // does not count.
  static bool ListsTheDispatch(const CommandResult& r) {
    return r.status == 0 && r.out.find("  07  ") != std::string::npos;
  }
};

TEST_P(DatabaseTarget, ComesFromDrx74DbWhenNoDbIsGiven) {
  CommandResult r = RunCommand({"list"}, {{"DRX74_DB", db().path()}});
  EXPECT_TRUE(ListsTheDispatch(r)) << r.out << r.err;
  // --db wins over the environment.
  r = RunCommand({"list", "--db", db().path()}, {{"DRX74_DB", "/nonexistent/x.db"}});
  EXPECT_TRUE(ListsTheDispatch(r)) << r.out << r.err;
  // The counterpart of the call above: the same variable without --db must fail, which shows that
  // the variable is read and that --db had overridden it.
  r = RunCommand({"list"}, {{"DRX74_DB", "/nonexistent/x.db"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot open database /nonexistent/x.db"), std::string::npos) << r.err;
  // An empty variable is no database.
  r = RunCommand({"list"}, {{"DRX74_DB", ""}});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("missing option --db (or set DRX74_DB)"), std::string::npos) << r.err;
}

TEST_P(DatabaseTarget, ServerIsReachedByAConnectionStringWithoutPrefix) {
  if (GetParam() != Backend::kPostgres) GTEST_SKIP() << "a server target";
  const std::string conninfo = db().path().substr(3);  // without "pg:"
  // Makes sure that cutting three characters left a string of keywords and values; otherwise the
  // calls below would test some other kind of target.
  ASSERT_EQ(conninfo.rfind("host=", 0), 0u) << conninfo;
  CommandResult r = RunCommand({"list", "--db", conninfo});
  EXPECT_TRUE(ListsTheDispatch(r)) << r.out << r.err;
  r = RunCommand({"list"}, {{"DRX74_DB", conninfo}});
  EXPECT_TRUE(ListsTheDispatch(r)) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseTarget, kBackendValues, BackendParamName);

// The name is relative, so it is a file only in the folder passed as working directory. There the
// same text can be read both as a file and as a connection string.
TEST(DatabaseTargetName, ThatIsAlsoAFileIsRefusedAsAmbiguous) {
  TempFolder dir;
  // The temporary stream is closed at the end of this statement, so the empty file is in place
  // before the command starts.
  std::ofstream(dir.File("dbname=payroll")) << "";
  CommandResult r = RunCommand({"init", "--db", "dbname=payroll"}, {}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is both a file and a PostgreSQL connection string; write "
                       "./dbname=payroll for the file or pg:dbname=payroll for the server"),
            std::string::npos)
      << r.err;
  // Still empty: the refusal came before anything was written to the file. The later checks for
  // content show the opposite, that init did take the name as a file.
  EXPECT_EQ(ReadFile(dir.File("dbname=payroll")), "");
  // Written as a path it is the file.
  r = RunCommand({"init", "--db", "./dbname=payroll"}, {}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(dir.File("dbname=payroll")), "");
  // A file name with "=" that libpq does not read as a connection string
  // stays a file name.
  r = RunCommand({"init", "--db", dir.File("run=1.db")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(dir.File("run=1.db")), "");
}

TEST(DatabaseTargetName, PasswordIsNeverShown) {
  TempFolder dir;
  // A file with this name gives the target the same double reading as in the test above, so the
  // command has to refuse a target that holds a password.
  std::ofstream(dir.File("password=secret host=x")) << "";
  const CommandResult r = RunCommand({"list", "--db", "password=secret host=x"}, {}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace host::test
