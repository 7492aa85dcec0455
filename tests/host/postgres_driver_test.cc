// The PostgreSQL driver is a library of its own that the data module loads
// only for a server database: a command on an SQLite file never loads it or
// libpq, and without it a server target fails with the loader's reason
// while SQLite files work as before.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "host/command_runner.h"

namespace host::test {
namespace {

namespace fs = std::filesystem;

// The dynamic loader's trace of the libraries it loads, on standard error.
const Environment kTraceLibraries = {{"LD_DEBUG", "libs"}};

bool Loaded(const CommandResult& r, const std::string& library) {
  return r.err.find("/" + library) != std::string::npos;
}

TEST(PostgresDriver, IsLoadedOnlyForAServerDatabaseOrTheVersion) {
  TempFolder dir;
  const std::string db = dir.File("payroll.db");
  const std::vector<std::string> period = {"--type", "01", "--class", "01", "--year", "2026",
                                           "--month", "03", "--period", "02"};
  std::vector<std::string> run = {"run", "--db", db, "--dispatch", "01", "--concept", "0001",
                                  "--quiet"};
  run.insert(run.end(), period.begin(), period.end());
  std::vector<std::string> report = {"report", "--db", db, "--csv"};
  report.insert(report.end(), period.begin(), period.end());
  const std::vector<std::vector<std::string>> sqlite_commands = {
      {"demo", "--db", db, "--employees", "5"}, run, report, {"list", "--db", db}};
  for (const std::vector<std::string>& args : sqlite_commands) {
    SCOPED_TRACE(args[0]);
    const CommandResult r = RunCommand(args, kTraceLibraries);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(Loaded(r, "libpayroll-data.so")) << "no loader trace";
    EXPECT_FALSE(Loaded(r, "libpayroll-pg.so"));
    EXPECT_FALSE(Loaded(r, "libpq.so.5"));
  }
  CommandResult r = RunCommand({"--version"}, kTraceLibraries);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Loaded(r, "libpayroll-pg.so") && Loaded(r, "libpq.so.5"));

  TempDatabase server(Backend::kPostgres);
  if (server.unavailable()) GTEST_SKIP() << "PAYROLL_TEST_PG is not set (the server half)";
  ASSERT_TRUE(server.ok()) << server.error();
  r = RunCommand({"list", "--db", server.path()}, kTraceLibraries);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Loaded(r, "libpayroll-pg.so") && Loaded(r, "libpq.so.5"));
}

TEST(PostgresDriver, MissingFailsServerTargetsWithTheReason) {
  // The command with its libraries in a folder of its own, without the
  // driver: the command finds its libraries beside itself.
  TempFolder dir;
  const fs::path command = DRX74_COMMAND;
  for (const fs::directory_entry& e : fs::directory_iterator(command.parent_path())) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name == "libpayroll-pg.so") continue;
    if (name == command.filename() || name.ends_with(".so")) {
      fs::copy_file(e.path(), dir.File(name));
    }
  }
  const std::string drx74 = dir.File(command.filename().string());
  const std::string driver = dir.File("libpayroll-pg.so");

  CommandResult r = RunProgram(drx74, {"demo", "--db", dir.File("payroll.db"), "--employees", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunProgram(drx74, {"list", "--db", dir.File("payroll.db")});
  EXPECT_EQ(r.status, 0) << r.err;

  r = RunProgram(drx74, {"list", "--db", "pg:host=/nonexistent dbname=payroll"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot load the PostgreSQL driver: " + driver + ": "), std::string::npos)
      << r.err;
  // Without libpq nothing can tell a connection string from a file name.
  r = RunProgram(drx74, {"list", "--db", "host=/nonexistent dbname=payroll"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot tell whether \"host=/nonexistent dbname=payroll\" is a PostgreSQL "
                       "connection string (cannot load the PostgreSQL driver"),
            std::string::npos)
      << r.err;
  r = RunProgram(drx74, {"--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nlibpq not available: cannot load the PostgreSQL driver: " + driver + ": "),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace host::test
