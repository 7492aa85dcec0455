// drx74 report --employee on each back end: one employee's novelties of a
// salary-only and of a net-pay dispatch, and for the net the liquidation
// results with the weights the run gave them, checked against what the
// database holds after the run; each form parses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "host/parsed_output.h"
#include "support/fixtures.h"

namespace host::test {
namespace {

using payroll::test::AddConcept;
using payroll::test::AddEmployee;
using payroll::test::AddSalary;

Json ParsedJson(const std::string& text) {
  std::string error;
  std::optional<Json> json = Json::Parse(text, &error);
  EXPECT_TRUE(json.has_value()) << error << "\n" << text;
  return json ? *json : Json();
}

std::vector<std::vector<std::string>> ParsedCsv(const std::string& text) {
  std::string error;
  auto csv = ParseCsv(text, &error);
  EXPECT_TRUE(csv.has_value()) << error << "\n" << text;
  return csv ? *csv : std::vector<std::vector<std::string>>();
}

class ReportEmployee : public BackendTest {
 protected:
  std::vector<std::string> Report(const std::string& employee, std::vector<std::string> extra = {},
                                  const std::string& dispatch = "") const {
    std::vector<std::string> args = PeriodArgs("report", "01", dispatch);
    args.push_back("--employee");
    args.push_back(employee);
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // A net-pay payroll of type 01 class 01, run concept NET, aggregator AGR,
  // rounding to 100, and no policy library (the call fails and the run goes
  // on): the net pass weights the results MLQ holds before the run. Chain:
  // SUEL 100 % earned, PCT 50 % deducted, FIX at 100 % and again at 50 %
  // earned, ZER 0 % earned, GONE (not in CPT).
  void SeedNetRun() {
    payroll::test::SalaryRunConfig c;
    c.concepto = "NET";
    c.neto = "NET";
    c.cpt_agr_liq = "AGR";
    c.redondeo = "100";
    ASSERT_TRUE(payroll::test::SeedSalaryRun(db(), c));
    ASSERT_TRUE(AddConcept(db(), "SUEL", 100, "Sueldo"));
    ASSERT_TRUE(AddConcept(db(), "PCT", 0, "Descuento"));
    ASSERT_TRUE(AddConcept(db(), "FIX", 0, "Auxilio"));
    ASSERT_TRUE(AddConcept(db(), "ZER", 0, "Sin peso"));
    ASSERT_TRUE(db().Exec("UPDATE CPT SET TIPONM = '1' WHERE CODIGO IN ('SUEL', 'FIX', 'ZER')"));
    ASSERT_TRUE(db().Exec("UPDATE CPT SET TIPONM = '2' WHERE CODIGO = 'PCT'"));
    const std::vector<std::pair<const char*, const char*>> chain = {
        {"SUEL", "100"}, {"PCT", "50"}, {"FIX", "100"}, {"FIX", "50"}, {"ZER", "0"}, {"GONE", "100"}};
    for (const auto& [member, pct] : chain) {
      ASSERT_TRUE(db().Insert("CAD", {{"AGRUPADOR", "AGR"}, {"CONCEPTO", member}, {"PORCENTAJE", pct}}));
    }
    ASSERT_TRUE(AddEmployee(db(), {.codigo = "E1"}));
    ASSERT_TRUE(AddEmployee(db(), {.codigo = "E2", .nombre_1 = "Luis", .nombre_2 = "Gómez"}));
    ASSERT_TRUE(AddSalary(db(), "E1", "2020-01-01", 900));
    ASSERT_TRUE(AddSalary(db(), "E2", "2020-01-01", 1200));
    AddResult("E1", "SUEL", 1000);
    AddResult("E1", "PCT", 300);
    AddResult("E1", "FIX", 80);
    AddResult("E1", "ZER", 70);
    AddResult("E1", "GONE", 999);   // its member is not in CPT: not weighted, not counted
    AddResult("E1", "OUT", 555);    // not in the chain
    AddResult("E2", "SUEL", 100);
    AddResult("E2", "PCT", 300);    // 100 - 150: not above 0
    AddResult("E1", "SUEL", 4444, "02");  // another period
  }
  void AddResult(const char* empleado, const char* concepto, double valor, const char* periodo = "01") {
    ASSERT_TRUE(db().Insert("MLQ", {{"TIPO_NOM", "01"}, {"CLASE_NOM", "01"}, {"ANO", "2024"},
                                    {"MES", "03"}, {"PERIODO", periodo}, {"EMPLEADO", empleado},
                                    {"CONCEPTO", concepto}, {"VALOR", payroll::test::Num(valor)}}));
  }
  CommandResult RunNet(const std::string& dispatch = "01") {
    std::vector<std::string> args = PeriodArgs("run", "01", dispatch);
    for (const char* a : {"--concept", "NET", "--user", "tester", "--quiet", "--on-fatal", "continue",
                          "--policy-dir", "/nonexistent/policies"}) {
      args.push_back(a);
    }
    return RunCommand(args);
  }
  double Stored(const std::string& empleado, const std::string& concepto) {
    return db().QueryDouble("SELECT VALOR FROM MLQ WHERE EMPLEADO = '" + empleado +
                            "' AND CONCEPTO = '" + concepto + "' AND PERIODO = '01'");
  }
};

TEST_P(ReportEmployee, SalaryOnlyDispatchShowsTheNoveltiesAndNoNet) {
  SeedSalaryRun();
  ASSERT_EQ(RunCommand(RunArgs("01")).status, 0);
  ASSERT_EQ(RunCommand(RunArgs("02")).status, 0);
  ASSERT_TRUE(db().Exec("UPDATE CPT SET DESCRIPCION = 'Salario, \"base\"'"));

  CommandResult r = RunCommand(Report("E2"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Employee E2 Luis Gómez, type 01 class 01, period 2024-03 01\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("01        SAL      Salario, \"base\"   0.00  1200.00"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Net of concept"), std::string::npos) << r.out;

  EXPECT_NE(r.out.find("02        SAL      Salario, \"base\"   0.00  1200.00"), std::string::npos)
      << r.out;
  EXPECT_EQ(ParsedJson(RunCommand(Report("E2", {"--json"})).out)["novelties"].size(), 2u);

  const Json json = ParsedJson(RunCommand(Report("E2", {"--json"}, "01")).out);
  EXPECT_EQ(json["dispatch"].str(), "01");
  EXPECT_EQ(json["employee"].str(), "E2");
  EXPECT_EQ(json["name"].str(), "Luis Gómez");
  ASSERT_EQ(json["novelties"].size(), 1u);
  EXPECT_EQ(json["novelties"][0]["concept"].str(), "SAL");
  EXPECT_EQ(json["novelties"][0]["description"].str(), "Salario, \"base\"");
  EXPECT_EQ(json["novelties"][0]["value"].number(),
            db().QueryDouble("SELECT VALOR FROM NVN WHERE EMPLEADO = 'E2' AND ENVIO = '01'"));
  EXPECT_EQ(json["nets"].size(), 0u);

  const auto csv = ParsedCsv(RunCommand(Report("E2", {"--csv"}, "01")).out);
  ASSERT_EQ(csv.size(), 2u);
  EXPECT_EQ(csv[0].at(0), "kind");
  EXPECT_EQ(csv[1], (std::vector<std::string>{"novelty", "E2", "01", "SAL", "Salario, \"base\"", "",
                                               "", "0.00", "1200.00", "", "", "", ""}));

  // E3 earns nothing; an employee EMP does not hold is said so; a dispatch
  // that does not exist selects nothing.
  for (const std::vector<std::string>& args :
       {Report("E3", {"--json"}), Report("NOBODY", {"--json"}), Report("E2", {"--json"}, "07")}) {
    const Json empty = ParsedJson(RunCommand(args).out);
    EXPECT_EQ(empty["novelties"].size(), 0u);
    EXPECT_EQ(empty["nets"].size(), 0u);
  }
  EXPECT_TRUE(ParsedJson(RunCommand(Report("NOBODY", {"--json"})).out)["name"].is_null());
  EXPECT_NE(RunCommand(Report("NOBODY")).out.find("Employee NOBODY (not in EMP)"), std::string::npos);
}

TEST_P(ReportEmployee, NetPayDispatchShowsTheWeightedResultsThatMadeTheNet) {
  SeedNetRun();
  const CommandResult run = RunNet();
  ASSERT_EQ(run.status, 0) << run.err << run.out;

  const Json json = ParsedJson(RunCommand(Report("E1", {"--json"})).out);
  ASSERT_EQ(json["novelties"].size(), 1u);  // the salary novelty was purged: the net is left
  EXPECT_EQ(json["novelties"][0]["concept"].str(), "NET");
  const double novelty = db().QueryDouble("SELECT VALOR FROM NVN WHERE EMPLEADO = 'E1'");
  EXPECT_EQ(novelty, 1000.0);  // 970 rounded to 100
  EXPECT_EQ(json["novelties"][0]["value"].number(), novelty);

  ASSERT_EQ(json["nets"].size(), 1u);
  const Json& net = json["nets"][0];
  EXPECT_EQ(net["concept"].str(), "NET");
  EXPECT_EQ(net["aggregator"].str(), "AGR");
  // In the net pass's order: the chain by its key (FIX, FIX, PCT, SUEL,
  // ZER; GONE is not in CPT), each member's results by theirs.
  struct Line {
    const char* code;
    const char* effect;
    std::optional<double> value;
    double percentage;
    double weighted;
  };
  const std::vector<Line> expected = {
      {"FIX", "adds", 80, 100, 80},   {"FIX", "adds", 80, 50, 40},
      {"PCT", "deducts", 300, 50, 150}, {"SUEL", "adds", 1000, 100, 1000},
      {"ZER", "adds", std::nullopt, 0, 0}};
  ASSERT_EQ(net["results"].size(), expected.size()) << RunCommand(Report("E1")).out;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const Json& line = net["results"][i];
    EXPECT_EQ(line["concept"].str(), expected[i].code);
    EXPECT_EQ(line["effect"].str(), expected[i].effect);
    if (expected[i].value) {
      EXPECT_DOUBLE_EQ(line["value"].number(), *expected[i].value);
    } else {
      EXPECT_TRUE(line["value"].is_null());  // 0 % left nothing of it in MLQ
    }
    EXPECT_EQ(line["percentage"].number(), expected[i].percentage);
    EXPECT_DOUBLE_EQ(line["weighted"].number(), expected[i].weighted);
  }
  // The last weighting of each member is what MLQ holds now.
  for (const auto& [code, at] : std::vector<std::pair<const char*, size_t>>{
           {"FIX", 1}, {"PCT", 2}, {"SUEL", 3}, {"ZER", 4}}) {
    EXPECT_EQ(net["results"][at]["weighted"].number(), Stored("E1", code)) << code;
  }
  EXPECT_EQ(Stored("E1", "GONE"), 999.0);
  EXPECT_EQ(net["net"].number(), 970.0);
  EXPECT_EQ(net["rounded"].number(), novelty);
  EXPECT_EQ(net["novelty_value"].number(), novelty);
  EXPECT_TRUE(net["note"].is_null());

  const CommandResult text = RunCommand(Report("E1"));
  EXPECT_NE(text.out.find("Net of concept NET: the liquidation results of the period weighted by "
                          "the chain of aggregator AGR"),
            std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Net  970.00, rounded 1000.00: the net novelty\n"), std::string::npos)
      << text.out;

  // E2's net is not above 0: no novelty, and the report says why.
  const Json e2 = ParsedJson(RunCommand(Report("E2", {"--json"})).out);
  EXPECT_EQ(e2["novelties"].size(), 0u);
  ASSERT_EQ(e2["nets"].size(), 1u);
  EXPECT_EQ(e2["nets"][0]["net"].number(), -50.0);
  EXPECT_TRUE(e2["nets"][0]["novelty_value"].is_null());
  EXPECT_EQ(e2["nets"][0]["note"].str(), "not above 0: no net novelty written");

  // CSV: a row per novelty, per weighting and per net.
  const auto csv = ParsedCsv(RunCommand(Report("E1", {"--csv"})).out);
  ASSERT_EQ(csv.size(), 1u + 1u + expected.size() + 1u);
  for (const auto& row : csv) EXPECT_EQ(row.size(), csv[0].size());
  EXPECT_EQ(csv[1].at(0), "novelty");
  EXPECT_EQ(csv[3], (std::vector<std::string>{"result", "E1", "", "FIX", "Auxilio", "AGR", "adds",
                                              "", "80.00", "50.00", "40.00", "", ""}));
  EXPECT_EQ(csv.back(), (std::vector<std::string>{"net", "E1", "", "NET", "", "AGR", "", "",
                                                  "1000.00", "", "970.00", "1000.00", ""}));

  // The page: the same figures, grouped, every text escaped, no script.
  ASSERT_TRUE(db().Exec("UPDATE CPT SET DESCRIPCION = '<i>Sueldo</i>' WHERE CODIGO = 'SUEL'"));
  const CommandResult page = RunCommand(Report("E1", {"--html", "-"}));
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.out.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(page.out.find("<script"), std::string::npos);
  EXPECT_EQ(page.out.find("<i>"), std::string::npos);
  EXPECT_NE(page.out.find("<tr><td>SUEL</td><td>&lt;i&gt;Sueldo&lt;/i&gt;</td><td>adds</td>"
                          "<td class=\"n\">1,000.00</td><td class=\"n\">100.00</td>"
                          "<td class=\"n\">1,000.00</td></tr>"),
            std::string::npos) << page.out;
  EXPECT_NE(page.out.find("<p class=\"net\">Net 970.00, rounded 1,000.00: the net novelty</p>"),
            std::string::npos) << page.out;

  // Results changed after the run: the report shows what MLQ holds and says
  // that the net novelty no longer is its sum.
  ASSERT_TRUE(db().Exec("UPDATE MLQ SET VALOR = 2000 WHERE EMPLEADO = 'E1' AND CONCEPTO = 'SUEL'"));
  const Json changed = ParsedJson(RunCommand(Report("E1", {"--json"})).out);
  EXPECT_EQ(changed["nets"][0]["net"].number(), 1970.0);
  EXPECT_NE(changed["nets"][0]["note"].str().find("changed since the run"), std::string::npos);
}

TEST_P(ReportEmployee, CodeAndOtherFormsAreChecked) {
  SeedSalaryRun();
  for (const std::vector<std::string>& args :
       {Report("E 1"), Report(std::string(21, 'E')), Report("E1", {"--compare", "2024-03-02"}),
        Report("E1", {"--min-change", "5"})}) {
    const CommandResult r = RunCommand(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportEmployee, kBackendValues, BackendParamName);

}  // namespace
}  // namespace host::test
