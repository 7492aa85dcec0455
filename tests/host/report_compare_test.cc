// drx74 report --compare and --compare-dispatch on each back end: employees
// new, gone, changed and the same, sorted by the size of the change, the
// --min-change filter, the totals per concept against what NVN holds; each
// form parses.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "host/parsed_output.h"
#include "support/fixtures.h"

namespace host::test {
namespace {

// Runs payroll three times so that the report has two periods, and two dispatches of one period,
// to set against each other. The tests take the report's own selection as "here" and the one named
// by the compare options as "there", and check its figures against sums read straight from NVN.
class ReportCompare : public BackendTest {
 protected:
  // Period 01 dispatch 01: E1 900, E2 1200. Then E1 earns 990, E3 300 and
  // E2 leaves: period 01 dispatch 02 and period 02 dispatch 01 pay E1 990
  // and E3 300.
  void SetUp() override {
    BackendTest::SetUp();
    // A skip in the base SetUp returns only from that function, so this one has to stop by itself
    // before it touches the database.
    if (IsSkipped()) return;
    SeedSalaryRun();
    // This run has to come before the changes below, since it is the one that pays E1 900 and E2
    // 1200.
    ASSERT_EQ(RunCommand(RunArgs("01", "01")).status, 0);
    ASSERT_TRUE(payroll::test::AddSalary(db(), "E1", "2024-03-01", 990));
    ASSERT_TRUE(payroll::test::AddSalary(db(), "E3", "2024-01-01", 300));
    // E2 is made inactive before the two later runs, which is what makes it gone, or new, in the
    // comparisons.
    ASSERT_TRUE(db().Exec("UPDATE EMP SET ESTADO = 'R' WHERE CODIGO = 'E2'"));
    ASSERT_EQ(RunCommand(RunArgs("02", "01")).status, 0);
    ASSERT_EQ(RunCommand(RunArgs("01", "02")).status, 0);
  }
  CommandResult Report(const std::string& period, const std::string& dispatch,
                       std::vector<std::string> extra) const {
    std::vector<std::string> args = PeriodArgs("report", period, dispatch);
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCommand(args);
  }
  // Runs the report with --json and parses what it prints. The checks are EXPECT because ASSERT
  // cannot be used in a function that returns a value; on a failure the caller gets a null Json,
  // whose look-ups give null instead of crashing.
  Json ReportJson(const std::string& period, const std::string& dispatch,
                  std::vector<std::string> extra) const {
    extra.push_back("--json");
    const CommandResult r = Report(period, dispatch, extra);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string error;
    std::optional<Json> json = Json::Parse(r.out, &error);
    EXPECT_TRUE(json.has_value()) << error << "\n" << r.out;
    return json ? *json : Json();
  }
  // What NVN holds for the employee in a period (and dispatch).
  double Value(const std::string& employee, const std::string& period,
               const std::string& dispatch = "") const {
    // COALESCE turns the sum of no rows into 0, so an employee without pay in the period reads as
    // 0.
    std::string sql = "SELECT COALESCE(SUM(VALOR), 0) FROM NVN WHERE EMPLEADO = '" + employee +
                      "' AND PERIODO = '" + period + "'";
    // Without a dispatch the sum runs over all dispatches of the period: E1 in period 01 has 900 +
    // 990 = 1890.
    if (!dispatch.empty()) sql += " AND ENVIO = '" + dispatch + "'";
    return db().QueryDouble(sql);
  }
};

struct Expected {
  const char* employee;
  const char* status;
};

// Checks the employees and their order, so the expected list has to follow the report's sorting.
// The ASSERT on the size ends only this helper; the calling test goes on.
void ExpectEmployees(const Json& json, const std::vector<Expected>& expected) {
  ASSERT_EQ(json["employees"].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(json["employees"][i]["employee"].str(), expected[i].employee) << i;
    EXPECT_EQ(json["employees"][i]["status"].str(), expected[i].status) << i;
  }
}

TEST_P(ReportCompare, AnotherPeriodPerEmployeeLargestChangeFirst) {
  // No dispatch is named on either side, so whole periods are compared: period 02 holds 990 and
  // 300, period 01 holds both of its dispatches.
  const Json json = ReportJson("02", "", {"--compare", "2024-03-01"});
  EXPECT_EQ(json["period"].str(), "02");
  EXPECT_EQ(json["compare"]["period"].str(), "01");
  EXPECT_TRUE(json["compare"]["dispatch"].is_null());
  // E2 gone (-1200), E1 -900 (both dispatches of period 01 there), E3 the same.
  ExpectEmployees(json, {{"E2", "gone"}, {"E1", "changed"}, {"E3", "same"}});
  const Json& e1 = json["employees"][1];
  EXPECT_EQ(e1["here"].number(), Value("E1", "02"));
  EXPECT_EQ(e1["there"].number(), Value("E1", "01"));
  EXPECT_EQ(e1["difference"].number(), Value("E1", "02") - Value("E1", "01"));
  // -900 / 1890 is -47.619 %, and the tolerance of 0.005 accepts it rounded to two decimals,
  // -47.62.
  EXPECT_NEAR(e1["change_pct"].number(), -900.0 / 1890.0 * 100, 0.005);
  const Json& e2 = json["employees"][0];
  // A side without the employee is null, not 0, which tells someone who was not paid from someone
  // paid nothing.
  EXPECT_TRUE(e2["here"].is_null());
  EXPECT_EQ(e2["there"].number(), Value("E2", "01"));
  // Here are E1 and E3; there are E1, E2 and E3, with E1 counted once although two dispatches pay
  // it.
  EXPECT_EQ(json["counts"]["here"].number(), 2);
  EXPECT_EQ(json["counts"]["there"].number(), 3);
  EXPECT_EQ(json["counts"]["gone"].number(), 1);
  EXPECT_EQ(json["counts"]["same"].number(), 1);

  // Totals per concept and in all, as NVN holds them.
  ASSERT_EQ(json["concepts"].size(), 1u);
  const Json& sal = json["concepts"][0];
  EXPECT_EQ(sal["concept"].str(), "SAL");
  EXPECT_EQ(sal["rows_here"].number(), db().QueryDouble("SELECT COUNT(*) FROM NVN WHERE PERIODO = '02'"));
  EXPECT_EQ(sal["rows_there"].number(), db().QueryDouble("SELECT COUNT(*) FROM NVN WHERE PERIODO = '01'"));
  EXPECT_EQ(sal["here"].number(), db().QueryDouble("SELECT SUM(VALOR) FROM NVN WHERE PERIODO = '02'"));
  EXPECT_EQ(sal["there"].number(), db().QueryDouble("SELECT SUM(VALOR) FROM NVN WHERE PERIODO = '01'"));
  // SAL is the only concept, so its difference has to equal that of the whole.
  EXPECT_EQ(json["total"]["difference"].number(), sal["difference"].number());
  // Asked with has() because a look-up gives null both for a missing member and for one that is
  // present as null.
  EXPECT_FALSE(json["total"].has("concept"));

  // The text: a line per employee in the same order.
  const CommandResult text = Report("02", "", {"--compare", "2024-03-01"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Comparison of type 01 class 01, period 2024-03 02 with period 2024-03 01\n"),
            std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Employees  2 here, 3 there: 0 new, 1 gone, 1 changed, 1 the same; 3 shown\n"),
            std::string::npos) << text.out;
  // The line break and the blank pin the code to the start of a line and to its full length.
  const size_t e2_at = text.out.find("\nE2 ");
  const size_t e1_at = text.out.find("\nE1 ");
  const size_t e3_at = text.out.find("\nE3 ");
  EXPECT_TRUE(e2_at < e1_at && e1_at < e3_at) << text.out;
  EXPECT_NE(text.out.find("-47.62 %"), std::string::npos) << text.out;
}

TEST_P(ReportCompare, AnotherDispatchWithNewAndGoneAndTheMinimumChange) {
  // Dispatch 01 of period 01 (E1 900, E2 1200) against its dispatch 02 (E1
  // 990, E3 300).
  const std::vector<std::string> compare = {"--compare-dispatch", "2"};
  // Dispatch 01 is here and 02 is there, so E2, paid only in the earlier run, counts as new and E3
  // as gone. The sizes 1200, 300 and 90 give the order whatever their sign.
  Json json = ReportJson("01", "01", compare);
  EXPECT_EQ(json["dispatch"].str(), "01");
  // The option was given as 2 and is reported in its two-digit form.
  EXPECT_EQ(json["compare"]["dispatch"].str(), "02");
  EXPECT_EQ(json["compare"]["period"].str(), "01");
  ExpectEmployees(json, {{"E2", "new"}, {"E3", "gone"}, {"E1", "changed"}});
  EXPECT_EQ(json["employees"][2]["here"].number(), Value("E1", "01", "01"));
  EXPECT_EQ(json["employees"][2]["there"].number(), Value("E1", "01", "02"));
  EXPECT_TRUE(json["employees"][0]["there"].is_null());
  // A new employee has no earlier value to take a percentage of.
  EXPECT_TRUE(json["employees"][0]["change_pct"].is_null());

  // E1 changed by -9.09 %: shown from 9 % down, hidden from 10 %; new and
  // gone ones always; the counts stay those of all employees.
  struct Case {
    const char* min;
    std::vector<Expected> shown;
  };
  // E1 goes from 990 there to 900 here, and -90 / 990 is -9.0909 %. The minimum is held against
  // the size without the sign, so 9 and 9.09 keep E1 and 10 drops it.
  for (const Case& c : std::vector<Case>{
           {"9", {{"E2", "new"}, {"E3", "gone"}, {"E1", "changed"}}},
           {"9.09", {{"E2", "new"}, {"E3", "gone"}, {"E1", "changed"}}},
           {"10", {{"E2", "new"}, {"E3", "gone"}}},
           {"0", {{"E2", "new"}, {"E3", "gone"}, {"E1", "changed"}}}}) {
    SCOPED_TRACE(c.min);
    std::vector<std::string> args = compare;
    args.push_back("--min-change");
    args.push_back(c.min);
    json = ReportJson("01", "01", args);
    ExpectEmployees(json, c.shown);
    EXPECT_EQ(json["min_change"].number(), std::strtod(c.min, nullptr));
    // Stays 1 even where E1 is filtered out; only the shown count follows the list.
    EXPECT_EQ(json["counts"]["changed"].number(), 1);
    EXPECT_EQ(json["counts"]["shown"].number(), static_cast<double>(c.shown.size()));
  }
  // An employee whose value did not change is left out by any minimum above 0.
  json = ReportJson("02", "", {"--compare", "2024-03-01", "--compare-dispatch", "02",
                               "--min-change", "0.01"});
  // Dispatch 02 of period 01 and period 02 pay the same 990 and 300, so the filter leaves no one.
  ExpectEmployees(json, {});
  // The same comparison without a minimum lists both, which shows that the filter emptied the list
  // above.
  json = ReportJson("02", "", {"--compare", "2024-03-01", "--compare-dispatch", "02"});
  ExpectEmployees(json, {{"E1", "same"}, {"E3", "same"}});
  // Nor is one whose value was 0 and still is, which has no percentage;
  // one that was 0 and is not has changed by more than any minimum.
  ASSERT_TRUE(db().Exec("UPDATE NVN SET VALOR = 0 WHERE EMPLEADO = 'E1'"));
  json = ReportJson("02", "", {"--compare", "2024-03-01", "--compare-dispatch", "02",
                               "--min-change", "0.01"});
  ExpectEmployees(json, {});
  // Now E1 has 5 here and 0 there, and must pass a minimum of 50 although no percentage can be
  // worked out. E3, unchanged, stays hidden.
  ASSERT_TRUE(db().Exec("UPDATE NVN SET VALOR = 5 WHERE EMPLEADO = 'E1' AND PERIODO = '02'"));
  json = ReportJson("02", "", {"--compare", "2024-03-01", "--compare-dispatch", "02",
                               "--min-change", "50"});
  ExpectEmployees(json, {{"E1", "changed"}});
}

TEST_P(ReportCompare, CsvHasOneRowPerEmployeeAndConceptAndTheTotal) {
  const CommandResult r = Report("01", "01", {"--compare-dispatch", "02", "--csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string error;
  const auto csv = ParseCsv(r.out, &error);
  ASSERT_TRUE(csv.has_value()) << error;
  // The header, three employees, one concept and the total.
  ASSERT_EQ(csv->size(), 1u + 3u + 1u + 1u) << r.out;
  // Rows of each kind have the header's width, with empty fields where a column does not apply to
  // them.
  for (const auto& row : *csv) EXPECT_EQ(row.size(), csv->at(0).size());
  EXPECT_EQ(csv->at(0).at(0), "kind");
  // E2 is new, so the there and percentage fields are empty while here and difference both hold
  // 1200.00. The accented name also has to come through unchanged.
  EXPECT_EQ(csv->at(1), (std::vector<std::string>{"employee", "E2", "Luis Gómez", "", "", "", "",
                                                   "1200.00", "", "1200.00", "", "new"}));
  // Row 3 is E1, the smallest change, and field 10 is its percentage.
  EXPECT_EQ(csv->at(3).at(10), "-9.09");
  EXPECT_EQ(csv->at(4).at(0), "concept_total");
  EXPECT_EQ(csv->at(5).at(0), "total");
}

// Each bad option must end the command with status 2, a message on standard error that names the
// trouble, and nothing on standard output.
TEST_P(ReportCompare, OptionsAreChecked) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  for (const Case& c : std::vector<Case>{
           {{"--compare", "2024-03"}, "--compare is a period YYYY-MM-PP"},
           {{"--compare", "2024-13-01"}, "--compare"},
           {{"--compare", "2024-03-01"}, "the report's own selection"},
           {{"--compare-dispatch", "123"}, "--compare-dispatch"},
           {{"--min-change", "5"}, "--min-change goes with"},
           {{"--compare", "2024-03-02", "--min-change", "-1"}, "--min-change is a percentage"},
           {{"--compare", "2024-03-02", "--min-change", "nan"}, "--min-change is a percentage"},
           {{"--compare", "2024-03-02", "--employee", "E1"}, "not both"}}) {
    SCOPED_TRACE(c.says);
    // The report itself is on period 01 without a dispatch, so comparing with 2024-03-01 would set
    // it against itself. The cases with 2024-03-02 name a different period, which leaves the other
    // option as the one at fault.
    const CommandResult r = Report("01", "", c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportCompare, kBackendValues, BackendParamName);

}  // namespace
}  // namespace host::test
