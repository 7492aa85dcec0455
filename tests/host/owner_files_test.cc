// Files that hold payroll data are their owner's: under the usual umask 022
// the database (with its -wal and -shm files), a run's --messages file and a
// report's --html page are created readable and writable by their owner
// only; a file that exists keeps its mode.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "host/command_runner.h"

namespace host::test {
namespace {

// The permission bits of `path`; -1 when it is not there.
int ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

class OwnerFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    saved_umask_ = ::umask(022);  // the command inherits it
  }
  void TearDown() override { ::umask(saved_umask_); }

  std::vector<std::string> Run(const std::string& db, const std::string& messages) const {
    return {"run", "--db", db, "--type", "01", "--class", "01", "--year", "2026", "--month",
            "03", "--period", "01", "--dispatch", "01", "--concept", "0001", "--replace",
            "--quiet", "--messages", messages};
  }
  std::vector<std::string> Report(const std::string& db, const std::string& html) const {
    return {"report", "--db", db, "--type", "01", "--class", "01", "--year", "2026", "--month",
            "03", "--period", "01", "--html", html};
  }

  TempFolder folder_;
  mode_t saved_umask_ = 0;
};

TEST_F(OwnerFilesTest, NewFilesAreTheOwnersAlone) {
  const std::string db = folder_.File("payroll.db");
  CommandResult r = RunCommand({"demo", "--db", db, "--employees", "20"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ModeOf(db), 0600);

  // A reader of the database in WAL mode makes its -wal and -shm files:
  // SQLite gives them the database's mode.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM EMP", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(ModeOf(db + "-wal"), 0600);
  EXPECT_EQ(ModeOf(db + "-shm"), 0600);
  sqlite3_close(reader);

  r = RunCommand(Run(db, folder_.File("messages.txt")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ModeOf(folder_.File("messages.txt")), 0600);

  r = RunCommand(Report(db, folder_.File("report.html")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ModeOf(folder_.File("report.html")), 0600);

  const std::string empty = folder_.File("new.db");
  r = RunCommand({"init", "--db", empty});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ModeOf(empty), 0600);
}

// A database, messages file and page shared on purpose stay shared: the
// command writes them again without changing their modes.
TEST_F(OwnerFilesTest, ExistingFilesKeepTheirMode) {
  const std::string db = folder_.File("payroll.db");
  ASSERT_EQ(RunCommand({"demo", "--db", db, "--employees", "20"}).status, 0);
  ASSERT_EQ(::chmod(db.c_str(), 0640), 0);
  for (const char* name : {"messages.txt", "report.html"}) {
    std::ofstream(folder_.File(name)) << "old\n";
    ASSERT_EQ(::chmod(folder_.File(name).c_str(), 0644), 0);
  }

  CommandResult r = RunCommand({"init", "--db", db});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunCommand(Run(db, folder_.File("messages.txt")));
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunCommand(Report(db, folder_.File("report.html")));
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(ModeOf(db), 0640);
  EXPECT_EQ(ModeOf(folder_.File("messages.txt")), 0644);
  EXPECT_EQ(ModeOf(folder_.File("report.html")), 0644);
  EXPECT_EQ(ReadFile(folder_.File("report.html")).rfind("<!DOCTYPE", 0), 0u)
      << "the page was not written again";
}

// A page that cannot be written is a failure, and the name it was to be
// written to stays what it was: here a link to /dev/full, a disk that is
// always full (given /dev/full itself, a command run as root removed the
// device).
TEST_F(OwnerFilesTest, APageThatCannotBeWrittenLeavesWhatWasThere) {
  const std::string db = folder_.File("payroll.db");
  ASSERT_EQ(RunCommand({"demo", "--db", db, "--employees", "20"}).status, 0);
  const std::string page = folder_.File("full.html");
  ASSERT_EQ(::symlink("/dev/full", page.c_str()), 0);
  const std::vector<std::vector<std::string>> forms = {
      {}, {"--employee", "1010000148"}, {"--compare", "2026-02-02"}};
  for (const std::vector<std::string>& form : forms) {
    std::vector<std::string> args = Report(db, page);
    args.insert(args.end(), form.begin(), form.end());
    const CommandResult r = RunCommand(args);
    const std::string shown = form.empty() ? "the period" : form[0];
    EXPECT_NE(r.status, 0) << shown;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << shown << ": " << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(page.c_str(), &st), 0) << shown << ": the link was removed";
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << shown;
  }
}

// A file that a command replaces is never its database: a slip of the
// output's name (export --db payroll.db EMP payroll.db) once emptied the
// database it was reading.
TEST_F(OwnerFilesTest, AnOutputNamingTheDatabaseIsRefusedAndTheDatabaseKept) {
  const std::string db = folder_.File("payroll.db");
  ASSERT_EQ(RunCommand({"demo", "--db", db, "--employees", "20"}).status, 0);
  const std::string before = ReadFile(db);
  const std::string same = folder_.File("./payroll.db");
  const std::vector<std::vector<std::string>> commands = {
      {"export", "--db", db, "EMP", same},
      Report(db, same),
      [&] {
        std::vector<std::string> employee = Report(db, same);
        employee.insert(employee.end(), {"--employee", "1010000148"});
        return employee;
      }(),
      Run(db, same)};
  for (const std::vector<std::string>& args : commands) {
    const CommandResult r = RunCommand(args);
    EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("the database file"), std::string::npos) << args[0] << ": " << r.err;
    EXPECT_TRUE(ReadFile(db) == before) << args[0] << ": the database changed";
  }
}

}  // namespace
}  // namespace host::test
