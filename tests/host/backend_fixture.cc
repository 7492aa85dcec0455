/*
 * Gives a test a fresh database on the back end of its parameter, fills it with a small payroll
 * and builds the command lines that address it. SetUp must have made the database before the
 * seeding or the argument lists, as both reach it through db(). RunArgs builds on PeriodArgs, so a
 * run and the other commands name the same type, class, year and month. The expected summary is
 * written out by hand and must change together with the seeded salaries.
 */
#include "host/backend_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/fixtures.h"

namespace host::test {

// mkdtemp fills in the X's in place, so it needs a writable string. If it fails, the path stays
// empty and the destructor removes nothing.
TempFolder::TempFolder() {
  std::string templ = (std::filesystem::temp_directory_path() / "drx74-host-XXXXXX").string();
  if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value is 900 for E1 plus 1200 for E2. E3 counts among the 3 employees but gives the one
// message instead of a novelty.
std::vector<std::string> SeededRunSummary() {
  return {
      "Dispatch 01 written: type 01 class 01 period 2024-03 01, concept SAL",
      "  employees   3",
      "  novelties   written 2",
      "  value       written 2100.00",
      "  hours       0.00",
      "  messages    1 \u00d7 sin salario definido",
  };
}

void BackendTest::SetUp() {
  db_.reset();  // the thread's connection is the new database's
  db_ = std::make_unique<TempDatabase>(GetParam());
  // Checked before ok(), so that a missing server skips the test and does not fail it.
  if (db_->unavailable()) {
    GTEST_SKIP() << "PAYROLL_TEST_PG is not set (bash scripts/start-postgres.sh starts a server)";
  }
  ASSERT_TRUE(db_->ok()) << db_->error();
}

void BackendTest::SeedSalaryRun() {
  using payroll::test::AddEmployee;
  using payroll::test::AddSalary;
  ASSERT_TRUE(payroll::test::SeedSalaryRun(db(), {}));
  ASSERT_TRUE(db().Insert("CPR", {{"TIPO_NOM", "01"},
                                  {"CLASE_NOM", "01"},
                                  {"ANO", "2024"},
                                  {"MES", "03"},
                                  {"PERIODO", "02"},
                                  {"F_INICIAL", "2024-03-01"},
                                  {"F_FINAL", "2024-03-31"}}));
  ASSERT_TRUE(AddEmployee(db(), {.codigo = "E1"}));
  ASSERT_TRUE(AddEmployee(db(), {.codigo = "E2", .nombre_1 = "Luis", .nombre_2 = "Gómez"}));
  ASSERT_TRUE(AddEmployee(db(), {.codigo = "E3"}));
  ASSERT_TRUE(AddSalary(db(), "E1", "2020-01-01", 900));
  ASSERT_TRUE(AddSalary(db(), "E2", "2020-01-01", 1200));
}

std::vector<std::string> BackendTest::RunArgs(const std::string& dispatch,
                                              const std::string& period) const {
  std::vector<std::string> args = PeriodArgs("run", period, dispatch);
  for (const char* a : {"--concept", "SAL", "--user", "tester", "--quiet"}) args.push_back(a);
  return args;
}

std::vector<std::string> BackendTest::PeriodArgs(const std::string& command,
                                                 const std::string& period,
                                                 const std::string& dispatch) const {
  std::vector<std::string> args = {command,   "--db",    db().path(), "--type",  "01",
                                   "--class", "01",      "--year",    "2024",    "--month",
                                   "03",      "--period", period};
  // An empty dispatch leaves the option out altogether, since an empty value would be refused.
  if (!dispatch.empty()) {
    args.push_back("--dispatch");
    args.push_back(dispatch);
  }
  return args;
}

}  // namespace host::test
