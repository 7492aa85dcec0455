// drx74 init, demo and report, and the demo database run end to end.
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "payroll/host/database.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

// Binary mode writes the bytes as given, so a later ReadFile can be compared with the same string.
// The stream is a temporary that closes at the end of the statement, which puts the content on
// disk before the command under test opens the file. An existing file is truncated.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

using payroll::test::Backend;
using payroll::test::Contents;
using payroll::test::Rows;
using payroll::test::TempDatabase;

// Keeps no database of its own: init needs databases without a payroll schema, so the test makes
// them itself.
class InitCommand : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, InitCommand, kBackendValues, BackendParamName);

TEST_P(InitCommand, CreatesTheSchemaOnceAndRefusesOtherDatabases) {
  const bool lite = GetParam() == Backend::kSqlite;
  TempDatabase fresh(GetParam(), Contents::kNothing);
  // Asked before ok(), so a back end that is not there skips the test instead of failing it.
  if (fresh.unavailable()) GTEST_SKIP() << fresh.error();
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  CommandResult r = RunCommand({"init", "--db", fresh.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fresh.Count("EMP"), 0);

  // A second init changes nothing: not a row, not even a byte of the file.
  ASSERT_TRUE(fresh.Command("INSERT INTO EMP (CODIGO) VALUES ('E1')"));
  // Read after the insert, so the E1 row is part of the bytes compared. A server database has no
  // file: there the string stays empty and the comparison below is left out.
  const std::string before = lite ? ReadFile(fresh.path()) : std::string();
  r = RunCommand({"init", "--db", fresh.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("nothing changed"), std::string::npos) << r.out;
  // The row would be gone if the second init had dropped and created the tables anew.
  EXPECT_EQ(fresh.Count("EMP"), 1);
  if (lite) {
    EXPECT_EQ(ReadFile(fresh.path()), before);
  }

  // Databases of other programs stay as they are: one with a table of its
  // own, and for files a text too.
  TempDatabase other(GetParam(), Contents::kNothing);
  ASSERT_TRUE(other.ok()) << other.error();
  // The table makes the database a foreign one; an empty one would be accepted, as fresh was
  // above. Its row is looked for again at the end.
  ASSERT_TRUE(other.Command("CREATE TABLE things (name TEXT); INSERT INTO things VALUES ('a')"));
  std::vector<std::string> targets = {other.path()};
  TempFolder dir;
  const std::string text = dir.File("notes.txt");
  if (lite) {
    WriteFile(text, "shopping list\n");
    targets.push_back(text);
  }
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    // Taken for each target just before its init, so a refusal that still wrote to the file would
    // show.
    const std::string content = lite ? ReadFile(target) : std::string();
    r = RunCommand({"init", "--db", target});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is not a payroll database"), std::string::npos) << r.err;
    if (lite) {
      EXPECT_EQ(ReadFile(target), content);
    }
  }
  EXPECT_EQ(other.Query("SELECT name FROM things"), (Rows{{"a"}}));
  // Query throws when the statement fails, so this shows that the refused init left no EMP table
  // beside things.
  EXPECT_THROW(other.Query("SELECT COUNT(*) FROM EMP"), std::runtime_error);
}

class DemoCommandTest : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, DemoCommandTest, kBackendValues, BackendParamName);

// A file that exists, or a server database that holds a payroll already.
TEST_P(DemoCommandTest, RefusesToOverwriteADatabase) {
  // The two back ends refuse for different reasons: a file because it exists, whatever it holds
  // (here plain text), and a server database because of the payroll schema inside it.
  if (GetParam() == Backend::kSqlite) {
    TempFolder dir;
    const std::string path = dir.File("demo.db");
    WriteFile(path, "keep me\n");
    const CommandResult r = RunCommand({"demo", "--db", path});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(path), "keep me\n");
    return;
  }
  // Without kNothing the database comes with the payroll tables, which the insert into EMP needs.
  TempDatabase db(GetParam());
  if (db.unavailable()) GTEST_SKIP() << db.error();
  ASSERT_TRUE(db.ok()) << db.error();
  ASSERT_TRUE(db.Insert("EMP", {{"CODIGO", "KEEP"}}));
  payroll::CloseDatabase();
  const CommandResult r = RunCommand({"demo", "--db", db.path()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("already holds a payroll database"), std::string::npos) << r.err;
  EXPECT_EQ(db.Query("SELECT CODIGO FROM EMP"), (Rows{{"KEEP"}}));
}

// One demo database per back end for the tests below, with both payroll
// types run for 2026-03 period 01.
class DemoDatabase : public ::testing::TestWithParam<Backend> {
 protected:
  // Owns one database and keeps the results of the three commands that filled it, for the tests to
  // assert on later.
  struct Demo {
    std::unique_ptr<TempDatabase> db;
    CommandResult demo, salary_run, net_run;
  };

  // Runs once for the suite, outside any test, so GetParam() cannot be used and every back end is
  // prepared here in a loop. The results are stored and not asserted, which lets each test fail on
  // the command it depends on.
  static void SetUpTestSuite() {
    for (Backend backend : payroll::test::kBackends) {
      // The enum value is the array index here and in demo(), so the values must stay within 0 to
      // the number of back ends minus one.
      Demo& d = demos_[static_cast<int>(backend)];
      d.db = std::make_unique<TempDatabase>(backend, Contents::kNothing);
      // The entry keeps its database but has empty results; SetUp then skips or fails the tests of
      // this back end.
      if (!d.db->ok()) continue;
      // The order matters: demo creates the schema and the employees that both runs read.
      d.demo = RunCommand({"demo", "--db", d.db->path(), "--employees", "300"});
      d.salary_run = RunCommand(Run(d.db->path(), "01", "0001"));
      d.net_run = RunCommand(Run(d.db->path(), "02", "0900"));
    }
  }
  static void TearDownTestSuite() {
    // Assigning an empty Demo destroys the database now, not during static destruction at exit.
    for (Demo& d : demos_) d = Demo();
  }
  void SetUp() override {
    if (db().unavailable()) GTEST_SKIP() << db().error();
    ASSERT_TRUE(db().ok()) << db().error();
  }

  // Takes the target as an argument because SetUpTestSuite calls it where db() would have no
  // parameter to go by. Report below uses db() and so needs a running test.
  static std::vector<std::string> Run(const std::string& target, const std::string& type,
                                      const std::string& run_concept) {
    return {"run",    "--db",      target,      "--type", type,   "--class",  "01",
            "--year", "2026",      "--month",   "03",     "--period", "01", "--dispatch",
            "01",     "--concept", run_concept, "--user", "demo"};
  }
  static std::vector<std::string> Report(const std::string& type) {
    return {"report", "--db", db().path(), "--type",   type, "--class", "01",
            "--year", "2026", "--month",   "03",       "--period", "01"};
  }

  static const Demo& demo() { return demos_[static_cast<int>(GetParam())]; }
  static const TempDatabase& db() { return *demo().db; }
  static Rows Sql(const std::string& sql) { return db().Query(sql); }
  // Returns the value as text, which is why counts are compared with strings such as "300".
  static std::string One(const std::string& sql) { return db().QueryValue(sql); }

  static Demo demos_[std::size(payroll::test::kBackends)];
};
// A static member that is not inline needs this definition outside the class.
DemoDatabase::Demo DemoDatabase::demos_[std::size(payroll::test::kBackends)];
INSTANTIATE_TEST_SUITE_P(Backends, DemoDatabase, kBackendValues, BackendParamName);

TEST_P(DemoDatabase, HoldsTheCasesARunMeetsAndBothTypesRun) {
  ASSERT_EQ(demo().demo.status, 0) << demo().demo.err;
  EXPECT_EQ(One("SELECT COUNT(*) FROM EMP"), "300");
  // Inside the period, after it, inactive, without salary, salary history.
  EXPECT_NE(One("SELECT COUNT(*) FROM EMP WHERE TIPO_NOM = '01' AND "
                     "F_INGRESO > '2026-03-01' AND F_INGRESO <= '2026-03-15'"),
            "0");
  EXPECT_NE(One("SELECT COUNT(*) FROM EMP WHERE F_INGRESO > '2026-03-15'"), "0");
  EXPECT_NE(One("SELECT COUNT(*) FROM EMP WHERE ESTADO <> ''"), "0");
  EXPECT_NE(One("SELECT COUNT(*) FROM EMP WHERE CODIGO NOT IN (SELECT EMPLEADO FROM HSL)"),
            "0");
  EXPECT_NE(One("SELECT COUNT(*) FROM (SELECT EMPLEADO FROM HSL GROUP BY EMPLEADO "
                     "HAVING COUNT(*) > 1) AS t"),
            "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM CPR"), "48");  // 2 types x 12 months x 2

  ASSERT_EQ(demo().salary_run.status, 0) << demo().salary_run.err;
  ASSERT_EQ(demo().net_run.status, 0) << demo().net_run.err;
  // Checked apart from the status: a complaint about the policy on standard error fails the test
  // even if the run exits with 0.
  EXPECT_EQ(demo().net_run.err.find("Politica"), std::string::npos) << demo().net_run.err;
  for (const CommandResult* run : {&demo().salary_run, &demo().net_run}) {
    // The demo holds employees without a salary; the summary counts them.
    EXPECT_NE(run->out.find(" \u00d7 sin salario definido"), std::string::npos) << run->out;
  }
  // One totals row for each run: two types, one dispatch each.
  EXPECT_EQ(One("SELECT COUNT(*) FROM TEV"), "2");
  // The net-pay run left one net novelty per employee, of the run concept.
  EXPECT_EQ(One("SELECT COUNT(*) FROM NVN WHERE TIPO_NOM = '02' AND CONCEPTO <> '0900'"),
            "0");
  // Guards the zero just above, which an empty NVN would give as well.
  EXPECT_NE(One("SELECT COUNT(*) FROM NVN WHERE TIPO_NOM = '02'"), "0");
}

TEST_P(DemoDatabase, NetPayTypeOverridesTheSolidarityFactor) {
  ASSERT_EQ(demo().net_run.status, 0) << demo().net_run.err;
  // Stored with factor 0, the override makes it 1 % of the salary.
  const auto rows = Sql("SELECT s.VALOR, f.VALOR FROM MLQ s JOIN MLQ f ON f.EMPLEADO = s.EMPLEADO "
                        "AND f.ANO = s.ANO AND f.MES = s.MES AND f.PERIODO = s.PERIODO "
                        "WHERE s.CONCEPTO = '0001' AND f.CONCEPTO = '0103' AND s.VALOR > 0");
  // Without rows the loop would pass having checked nothing.
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    // Half a cent allows for rounding to two decimals: a salary of 1234.56 gives 12.3456, and a
    // stored 12.35 is off by 0.0044.
    EXPECT_NEAR(std::stod(row[1]), std::stod(row[0]) / 100.0, 0.005) << row[0];
  }
}

TEST_P(DemoDatabase, ReportAlignsItsColumnsOrWritesCsv) {
  ASSERT_EQ(demo().salary_run.status, 0) << demo().salary_run.err;
  const CommandResult table = RunCommand(Report("01"));
  ASSERT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> lines = Lines(table.out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Novelties of type 01 class 01, period 2026-03 01");
  // The novelty table: header, rule, rows, all ending at the same column
  // (names hold accented letters, which take one column each).
  auto columns = [](const std::string& s) {
    size_t n = 0;
    // Counts the bytes that start a UTF-8 character. Continuation bytes are 10xxxxxx and give 0x80
    // under the mask, so "gómez" is 6 bytes but 5 columns.
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  // rfind from position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(lines[2].rfind("Dispatch  Employee", 0), 0u) << lines[2];
  const std::string novelties = One("SELECT COUNT(*) FROM NVN WHERE TIPO_NOM = '01'");
  const size_t rows = std::stoul(novelties);
  ASSERT_GE(lines.size(), 4 + rows);
  for (size_t i = 3; i < 4 + rows; ++i) {
    EXPECT_EQ(columns(lines[i]), columns(lines[2])) << lines[i];
  }
  EXPECT_NE(table.out.find("Totals per concept"), std::string::npos);
  EXPECT_NE(table.out.find("Dispatch totals"), std::string::npos);

  std::vector<std::string> csv_args = Report("01");
  csv_args.push_back("--csv");
  const CommandResult csv = RunCommand(csv_args);
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> csv_lines = Lines(csv.out);
  ASSERT_FALSE(csv_lines.empty());
  EXPECT_EQ(csv_lines[0],
            "kind,dispatch,employee,name,concept,description,rows,hours,value,user,date,time,"
            "status");
  std::map<std::string, int> kinds;
  std::string concept_total;
  std::string dispatch_total;
  for (size_t i = 1; i < csv_lines.size(); ++i) {
    const std::string& l = csv_lines[i];
    const std::string kind = l.substr(0, l.find(','));
    ++kinds[kind];
    // Returns field n counted from 0, by skipping n commas: in the header above, field 8 is value.
    // Commas inside quotes are counted too, so the fields before n must hold none. For the last
    // field find gives npos and substr stops at the end of the line.
    auto field = [&](int n) {
      size_t start = 0;
      for (int k = 0; k < n; ++k) start = l.find(',', start) + 1;
      return l.substr(start, l.find(',', start) - start);
    };
    if (kind == "concept_total") concept_total = field(8);
    if (kind == "dispatch_total") dispatch_total = field(8);
  }
  // The CSV must carry as many novelties as NVN holds, the same number the table was checked
  // against.
  EXPECT_EQ(kinds["novelty"], static_cast<int>(rows));
  EXPECT_EQ(kinds["concept_total"], 1);
  EXPECT_EQ(kinds["dispatch_total"], 1);
  EXPECT_EQ(concept_total, dispatch_total);  // one concept, one dispatch
  // Ties the printed total to the stored totals row; both are compared as text, so the number of
  // decimals counts too.
  EXPECT_EQ(dispatch_total, One("SELECT VALORES FROM TEV WHERE TIPO_NOM = '01'"));
}

}  // namespace
}  // namespace host::test
