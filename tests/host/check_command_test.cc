// drx74 check against the run it predicts, on both back ends: every way a
// run ends without writing is an error of check with the run's own code,
// and the run then writes nothing and gives that code; a clean
// configuration is a dispatch check announced for the employees the run
// then takes; the employees check reports are those the run reports.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "host/parsed_output.h"
#include "support/fixtures.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

using payroll::test::AddEmployee;
using payroll::test::AddSalary;
using payroll::test::Contents;
using payroll::test::SetVariable;
using payroll::test::TempDatabase;

// The run's type, class, concept and period; the period 2024-03 01 of the
// salary fixture, 2026-03 01 of the demo.
struct Target {
  std::string tipo = "01";
  std::string clase = "01";
  std::string ano = "2024";
  std::string periodo = "01";
  std::string run_concept = "SAL";
};
// The defaults of Target are the salary fixture, so a case names only the member in which it
// differs, as in Target{.periodo = "02"}.
const Target kSalary;
const Target kDemoNet{"02", "01", "2026", "01", "0900"};
const Target kDemoSalary{"01", "01", "2026", "01", "0001"};

// Check and run get the same type, class, period and concept, so their results can be compared.
// Only a run is given a dispatch and a user here; a check that needs a dispatch passes it in
// `extra`. Because an option given twice is refused, `extra` must not repeat one already in the
// list.
std::vector<std::string> Args(const std::string& command, const TempDatabase& db, const Target& t,
                              std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {command,   "--db",     db.path(), "--type",   t.tipo,
                                   "--class", t.clase,    "--year",  t.ano,      "--month",
                                   "03",      "--period", t.periodo, "--concept", t.run_concept};
  if (command == "run") {
    args.insert(args.end(), {"--dispatch", "01", "--user", "tester", "--quiet"});
  }
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Output that is not JSON fails the test but does not stop it: an empty Json comes back, and the
// later checks run on that. Both streams are shown, as the reason is often on standard error.
Json Parsed(const CommandResult& r) {
  std::string error;
  std::optional<Json> json = Json::Parse(r.out, &error);
  EXPECT_TRUE(json.has_value()) << error << "\n" << r.out << r.err;
  return json.value_or(Json());
}

// Codes keep the order of the report and are not made unique, so a comparison with a list of one
// code also proves that there is no second error.
std::vector<std::string> FindingCodes(const Json& check, const std::string& level) {
  std::vector<std::string> codes;
  const Json& findings = check["findings"];
  for (size_t i = 0; i < findings.size(); ++i) {
    if (findings[i]["level"].str() == level) codes.push_back(findings[i]["code"].str());
  }
  return codes;
}

// The employees named by check's no-salary warnings, and by the run's
// "sin salario definido" messages.
std::set<std::string> CheckedNoSalary(const Json& check) {
  std::set<std::string> out;
  const Json& findings = check["findings"];
  for (size_t i = 0; i < findings.size(); ++i) {
    if (findings[i]["code"].str() != "no-salary") continue;
    const std::string& where = findings[i]["where"].str();
    const std::string& detail = findings[i]["detail"].str();
    // "Empleado CODE sin salario definido: ..."
    const size_t at = detail.find(' ') + 1;
    // For "Empleado E3 sin salario definido" the first blank is at 8, so the code starts at 9; the
    // next blank is at 11, and 11 - 9 = 2 bytes give "E3".
    out.insert(detail.substr(at, detail.find(' ', at) - at));
    EXPECT_FALSE(where.empty());
  }
  return out;
}
std::set<std::string> RunNoSalary(const CommandResult& run) {
  std::set<std::string> out;
  for (const std::string& line : Lines(run.err)) {
    const std::string prefix = "message: Empleado ";
    // In "message: Empleado E3 sin salario definido" the prefix is 18 bytes long and the ending is
    // found at 20, which leaves the 2 bytes "E3". Lines with other messages lack the prefix or the
    // ending and are passed over.
    const size_t end = line.find(" sin salario definido");
    if (line.rfind(prefix, 0) == 0 && end != std::string::npos) {
      out.insert(line.substr(prefix.size(), end - prefix.size()));
    }
  }
  return out;
}

// Type 01 class 01, 2024-03 01: E1 earns 900, E2 1200, E3 has no salary.
void SeedSalary(TempDatabase& db) {
  ASSERT_TRUE(db.ok()) << db.error();
  ASSERT_TRUE(payroll::test::SeedSalaryRun(db, {}));
  ASSERT_TRUE(AddEmployee(db, {.codigo = "E1"}));
  ASSERT_TRUE(AddEmployee(db, {.codigo = "E2"}));
  ASSERT_TRUE(AddEmployee(db, {.codigo = "E3"}));
  // E3 gets no salary row, which gives check and run an employee to name in their no-salary
  // messages.
  ASSERT_TRUE(AddSalary(db, "E1", "2020-01-01", 900));
  ASSERT_TRUE(AddSalary(db, "E2", "2020-01-01", 1200));
}

// What the run writes, for comparison before and after.
std::vector<int64_t> Written(const TempDatabase& db) {
  // The order is fixed, so two results compare table by table.
  return {db.Count("NVN"), db.Count("TEV"), db.Count("MLQ")};
}

class CheckCommandTest : public ::testing::TestWithParam<Backend> {
 protected:
  // A fresh database: the salary fixture, or the demo (with its net-pay
  // type 02).
  std::unique_ptr<TempDatabase> Fresh(bool demo) {
    // The demo command is given a database with nothing in it and fills it itself, while the
    // salary fixture needs the payroll schema to be there before its rows are inserted.
    auto db = std::make_unique<TempDatabase>(GetParam(), demo ? Contents::kNothing
                                                              : Contents::kPayrollSchema);
    if (db->unavailable()) return nullptr;
    if (demo) {
      const CommandResult r = RunCommand({"demo", "--db", db->path(), "--employees", "60"});
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      SeedSalary(*db);
    }
    return db;
  }
};
INSTANTIATE_TEST_SUITE_P(Backends, CheckCommandTest, kBackendValues, BackendParamName);

// Each case breaks one thing, asks check, then makes the run. Check exits with 1 for all of these,
// whatever status the run ends with: 1, 2 or 3 by the kind of failure. The link between the two is
// the code, which must be the same in both reports.
TEST_P(CheckCommandTest, EveryEndWithoutWritingIsAnErrorWithTheRunsCode) {
  struct Case {
    const char* name;
    bool demo;
    Target target;
    const char* sql;  // what breaks the configuration (through another connection)
    // Given to the run alone. The cases that end with status 3 pass --on-fatal end, so the first
    // fatal error stops the run.
    std::vector<std::string> run_extra;
    const char* code;
    int run_status;
  };
  // The total case has no WHERE, so E1 and E2 both get 6e12 and the sum becomes 1.2e13; the single
  // novelty case gives 1e300 to E1 alone. The two cases without SQL need no change in the
  // database, as their target already names a concept or a period that is not there.
  const std::vector<Case> cases = {
      {"concept missing", false, Target{.run_concept = "NOPE"}, nullptr, {}, "concept-not-found", 1},
      {"Dias 0", false, kSalary, "UPDATE CVR SET VALOR = '0' WHERE NOMBRE = 'Dias'", {}, "days-below-one", 1},
      {"Dias not set", false, kSalary, "DELETE FROM CVR WHERE NOMBRE = 'Dias'", {}, "days-below-one", 1},
      {"Dias not a number", false, kSalary, "UPDATE CVR SET VALOR = 'quince' WHERE NOMBRE = 'Dias'", {},
       "days-below-one", 1},
      {"net pay without aggregator", false, kSalary,
       "INSERT INTO CVR (NOMBRE, AMBITO, GRUPO, CONCEPTO, VALOR) VALUES ('Neto', '0101', 'Nm', 'SAL', 'NETO')",
       {}, "no-aggregator", 1},
      {"demo's net pay without aggregator", true, kDemoNet, "DELETE FROM CVR WHERE NOMBRE = 'Cpt_Agr_Liq'", {},
       "no-aggregator", 1},
      {"nobody active", false, kSalary, "UPDATE EMP SET ESTADO = 'R'", {}, "no-novelties", 1},
      {"no day base", false, kSalary, "DELETE FROM TNM", {}, "no-novelties", 1},
      {"totals past the limit", false, kSalary, "UPDATE HSL SET SALARIO = 6e12", {"--on-fatal", "continue"},
       "totals-not-amounts", 1},
      {"a novelty past the limit", false, kSalary, "UPDATE HSL SET SALARIO = 1e300 WHERE EMPLEADO = 'E1'",
       {"--on-fatal", "end"}, "novelty-not-written", 3},
      {"policy library missing", true, kDemoNet, "UPDATE NOM SET POLITICA = 'NOPE' WHERE TIPO_NOM = '02'",
       {"--on-fatal", "end"}, "policy-not-found", 3},
      {"payroll type missing", true, kDemoNet, "DELETE FROM NOM WHERE TIPO_NOM = '02'", {"--on-fatal", "end"},
       "policy-not-found", 3},
      {"no calendar row", false, Target{.periodo = "02"}, nullptr, {}, "no-calendar-row", 2},
      {"a column the run reads missing", false, kSalary, "ALTER TABLE CAD DROP COLUMN PORCENTAJE", {},
       "schema-incomplete", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database for each case, because the SQL of a case damages the configuration for good
    // and would spoil the next one.
    std::unique_ptr<TempDatabase> db = Fresh(c.demo);
    // The skip leaves the whole test and not just this turn of the loop; the back end is the same
    // for all the cases.
    if (db == nullptr) {
      GTEST_SKIP() << "no PostgreSQL server (PAYROLL_TEST_PG)";
    }
    if (c.sql != nullptr) {
      ASSERT_TRUE(db->Command(c.sql));
    }
    // Taken after the configuration is broken and before check. Comparing with these counts and
    // not with zero also holds for a database that the demo has filled.
    const std::vector<int64_t> before = Written(*db);

    const CommandResult check = RunCommand(Args("check", *db, c.target, {"--json"}));
    EXPECT_EQ(check.status, 1) << check.out << check.err;
    const Json report = Parsed(check);
    EXPECT_FALSE(report["would_write"].boolean());
    const std::vector<std::string> errors = FindingCodes(report, "error");
    // Searched for and not compared as a whole, since one broken setting may lead to further
    // errors beside the expected one.
    EXPECT_NE(std::find(errors.begin(), errors.end(), c.code), errors.end())
        << ::testing::PrintToString(errors);
    EXPECT_EQ(Written(*db), before) << "check writes nothing";
    // The text says the same in its last line.
    const CommandResult text = RunCommand(Args("check", *db, c.target));
    EXPECT_EQ(text.status, 1);
    const std::vector<std::string> lines = Lines(text.out);
    // Asserted, because back() of an empty list is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("A run would write no dispatch: ", 0), 0u) << text.out;
    EXPECT_NE(lines.back().find(c.code), std::string::npos) << text.out;

    // Copied, as the case itself is const and --json has to be added.
    std::vector<std::string> extra = c.run_extra;
    extra.push_back("--json");
    const CommandResult run = RunCommand(Args("run", *db, c.target, extra));
    // The run comes after both checks, so its failure also shows that they left the broken
    // configuration as it was.
    EXPECT_EQ(run.status, c.run_status) << run.out << run.err;
    const Json summary = Parsed(run);
    EXPECT_FALSE(summary["written"].boolean());
    EXPECT_EQ(summary["reason"]["code"].str(), c.code) << run.out;
    EXPECT_EQ(Written(*db), before) << "the run wrote nothing";
  }
}

// The first run commits dispatch 01. After that the same dispatch is an error for check and status
// 2 for the run, and --replace alone turns the check back to 0.
TEST_P(CheckCommandTest, AnExistingDispatchIsAnErrorUnlessReplaced) {
  std::unique_ptr<TempDatabase> db = Fresh(false);
  if (db == nullptr) GTEST_SKIP() << "no PostgreSQL server (PAYROLL_TEST_PG)";
  ASSERT_EQ(RunCommand(Args("run", *db, kSalary)).status, 0);
  const std::vector<int64_t> before = Written(*db);

  // Given as "1" here and as "01" further down: both must find the stored dispatch 01.
  const CommandResult check = RunCommand(Args("check", *db, kSalary, {"--dispatch", "1", "--json"}));
  EXPECT_EQ(check.status, 1) << check.out;
  EXPECT_EQ(FindingCodes(Parsed(check), "error"), std::vector<std::string>{"dispatch-exists"});
  const CommandResult run = RunCommand(Args("run", *db, kSalary, {"--json"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(Parsed(run)["reason"]["code"].str(), "dispatch-exists");
  EXPECT_EQ(Written(*db), before);

  const CommandResult replaced =
      RunCommand(Args("check", *db, kSalary, {"--dispatch", "01", "--replace", "--json"}));
  EXPECT_EQ(replaced.status, 0) << replaced.out;
}

// A policy library in a folder that others can write: the loader would not
// load it, and check says so with the code the run then gives.
TEST_P(CheckCommandTest, AnUntrustedPolicyLibraryIsAnError) {
  // The demo's type 02 is used because its net pay needs a policy library; the salary fixture
  // would not show the error.
  std::unique_ptr<TempDatabase> db = Fresh(true);
  if (db == nullptr) GTEST_SKIP() << "no PostgreSQL server (PAYROLL_TEST_PG)";
  char dir[] = "/tmp/drx74-policy-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::filesystem::path folder(dir);
  // The library is a true copy of the built one, so the folder's mode is the only thing left for
  // check to object to.
  std::filesystem::copy_file(std::filesystem::path(DRX74_COMMAND).parent_path() / "policies" / "POL1.dll",
                             folder / "POL1.dll");
  // mkdtemp makes the folder for its owner only. chmod sets the mode exactly, without the umask
  // that would take the write bits from a mode given at creation.
  ASSERT_EQ(::chmod(dir, 0777), 0);
  const std::vector<int64_t> before = Written(*db);

  const CommandResult check =
      RunCommand(Args("check", *db, kDemoNet, {"--policy-dir", folder.string(), "--json"}));
  EXPECT_EQ(check.status, 1) << check.out;
  const Json report = Parsed(check);
  EXPECT_EQ(FindingCodes(report, "error"), std::vector<std::string>{"policy-untrusted"});
  // The three flags separate the reasons: the library is there, but it is not trusted, and for
  // that it is not loadable. "Not found" would be another code, policy-not-found.
  EXPECT_TRUE(report["policy_library"]["found"].boolean());
  EXPECT_FALSE(report["policy_library"]["trusted"].boolean());
  EXPECT_FALSE(report["policy_library"]["loadable"].boolean());

  // With --on-fatal end the refused library ends the run with status 3 and nothing is written.
  const CommandResult run = RunCommand(
      Args("run", *db, kDemoNet, {"--policy-dir", folder.string(), "--on-fatal", "end", "--json"}));
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(Parsed(run)["reason"]["code"].str(), "policy-untrusted");
  EXPECT_EQ(Written(*db), before);
  std::filesystem::remove_all(folder);
}

// A clean configuration: check announces the dispatch and its employees,
// the run commits it for them, and both name the same employees without a
// salary.
TEST_P(CheckCommandTest, CleanConfigurationIsTheDispatchTheRunWrites) {
  struct Case {
    const char* name;
    bool demo;
    Target target;
  };
  // One target without net pay in each data set and one with it, so both branches below are taken.
  for (const Case& c : {Case{"salary fixture", false, kSalary}, Case{"demo salary-only", true, kDemoSalary},
                        Case{"demo net pay", true, kDemoNet}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TempDatabase> db = Fresh(c.demo);
    if (db == nullptr) {
      GTEST_SKIP() << "no PostgreSQL server (PAYROLL_TEST_PG)";
    }
    const CommandResult check = RunCommand(Args("check", *db, c.target, {"--json"}));
    // Asserted, since the comparisons that follow make sense only for a check that found no error.
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    const Json report = Parsed(check);
    EXPECT_TRUE(report["would_write"].boolean());
    EXPECT_TRUE(FindingCodes(report, "error").empty());
    // Refers into `report`, which lives to the end of this turn of the loop.
    const Json& read = report["employees_read"];

    // Messages go to standard error one line each when it is not a
    // terminal.
    const CommandResult run = RunCommand(Args("run", *db, c.target, {"--json"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const Json summary = Parsed(run);
    EXPECT_EQ(summary["outcome"].str(), "committed");
    // Both passes are compared apart, so an employee counted in the wrong pass is noticed even
    // when the sum is right.
    EXPECT_EQ(read["salary_pass"].number(), summary["employees"]["salary_pass"].number());
    EXPECT_EQ(read["net_pass"].number(), summary["employees"]["net_pass"].number());
    if (!report["net_pay"].boolean()) {
      // Without net pay an employee who is paid gets one novelty, so the two numbers agree: 2 in
      // the salary fixture, for E1 and E2.
      EXPECT_EQ(report["employees"].number(), summary["novelties"]["written"].number());
    } else {
      // The totals row counts the salary novelties the net pass purged.
      EXPECT_GE(summary["novelties"]["written"].number(), read["with_novelty"].number());
      EXPECT_EQ(report["policy_library"]["entry"].boolean(), true);
      EXPECT_EQ(report["policy_library"]["abi_version"].number(), 1);
    }
    EXPECT_EQ(CheckedNoSalary(report), RunNoSalary(run));
    // The sets hold a name once, however often it is reported. Comparing the size with the run's
    // own count therefore also catches an employee reported twice.
    EXPECT_EQ(CheckedNoSalary(report).size(), summary["messages"]["no_salary"].number());
    EXPECT_EQ(db->Count("TEV"), 1);
  }
}

// The settings as the run reads them, with the scope each was found in.
TEST_P(CheckCommandTest, SettingsSayWhereTheyWereFound) {
  std::unique_ptr<TempDatabase> db = Fresh(false);
  if (db == nullptr) GTEST_SKIP() << "no PostgreSQL server (PAYROLL_TEST_PG)";
  // Dias for every concept of the type and class, not the concept's own.
  ASSERT_TRUE(db->Command("UPDATE CVR SET CONCEPTO = '' WHERE NOMBRE = 'Dias'"));
  // Check alone is enough here; no dispatch is written.
  const Json report = Parsed(RunCommand(Args("check", *db, kSalary, {"--json"})));
  const Json& settings = report["settings"];
  std::vector<std::string> seen;
  for (size_t i = 0; i < settings.size(); ++i) {
    // Builds "name=value found scope". A setting that is not set has an empty value, which gives
    // "Redondeo= not set 0101".
    seen.push_back(settings[i]["name"].str() + "=" + settings[i]["value"].str() + " " +
                   settings[i]["found"].str() + " " + settings[i]["scope"].str());
  }
  // The order is compared too. Dias is found under "all concepts" because its concept was emptied
  // above, while Ctl_Ing still has its own row for the concept; 0101 is type 01 followed by class
  // 01.
  EXPECT_EQ(seen, (std::vector<std::string>{"Dias=30 all concepts 0101", "Ctl_Ing=N concept 0101",
                                            "Redondeo= not set 0101", "N_Var_Sys=5 concept No",
                                            "Grb_Hrs=N concept No", "Neto= not set 0101"}));
  // Period 01 of the fixture has 30 days and so ends on March 30, not on the last day of the
  // month.
  EXPECT_EQ(report["calendar"]["end"].str(), "2024-03-30");
  EXPECT_EQ(report["run_concept"]["factor"].number(), 100);
}

}  // namespace
}  // namespace host::test
