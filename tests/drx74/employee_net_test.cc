// The employee net: purge of the period's novelties, weighted and signed
// member sums written back to MLQ, and the net novelty.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drx74/net_pay_fixture.h"
#include "payroll/globals.h"
#include "payroll/host/database.h"

namespace payroll::test {
namespace {

using Values = std::vector<std::string>;

// An earning (type "1", 100 %) and a deduction (type "2", 50 %) in the chain.
class EmployeeNetFixture : public NetPayFixture {
 protected:
  using NetPayFixture::NetPayFixture;

  void SeedChain() {
    SeedNetPay();
    AddMember("ING", "1");
    AddMember("DED", "2");
    AddChain("AGR", "DED", 50);
    AddChain("AGR", "ING", 100);
  }
};

using EmployeeNetTest = OnEachBackend<EmployeeNetFixture>;
INSTANTIATE_TEST_SUITE_P(Backends, EmployeeNetTest, kBackendValues, BackendParamName);

TEST_P(EmployeeNetTest, PurgeDeletesThePeriodsNoveltiesOfTheEmployeeOnly) {
  SeedChain();
  AddRunEmployee("E1");
  AddRunEmployee("O'Neil");
  AddResult("E1", "ING", 1000);
  AddResult("O'Neil", "ING", 400);
  // Deleted: the same type, class and period, whatever dispatch or concept.
  AddNovelty("E1", "XX", 1, {{"ENVIO", "02"}});
  AddNovelty("E1", "YY", 2);
  AddNovelty("O'Neil", "XX", 3, {{"ENVIO", "07"}});
  // Kept: another period, month, year, type, class or employee.
  AddNovelty("E1", "XX", 11, {{"PERIODO", "02"}});
  AddNovelty("E1", "XX", 12, {{"MES", "04"}});
  AddNovelty("E1", "XX", 13, {{"ANO", "2023"}});
  AddNovelty("E1", "XX", 14, {{"TIPO_NOM", "02"}});
  AddNovelty("E1", "XX", 15, {{"CLASE_NOM", "02"}});
  AddNovelty("E9", "XX", 16);
  AddNovelty("O'Neil'", "XX", 17);
  AddNovelty("E10", "XX", 18);
  Run();

  EXPECT_TRUE(runtime.fatal_prompts().empty());
  // Each employee's salary novelty and older rows gave way to the net.
  EXPECT_EQ(NoveltyColumn("E1", "CONCEPTO"), (Values{"NET"}));
  EXPECT_EQ(NoveltyColumn("E1", "VALOR"), (Values{"1000.0"}));
  EXPECT_EQ(NoveltyColumn("O'Neil", "CONCEPTO"), (Values{"NET"}));
  EXPECT_EQ(NoveltyColumn("O'Neil", "VALOR"), (Values{"400.0"}));
  // The host is told how many rows the purges deleted (salary rows
  // included), once the pass is over.
  EXPECT_EQ(runtime.purges(), (std::vector<int64_t>{5}));
  const Rows kept = db.Query("SELECT VALOR FROM NVN WHERE CONCEPTO = 'XX' ORDER BY VALOR");
  EXPECT_EQ(kept, (Rows{{"11.0"}, {"12.0"}, {"13.0"}, {"14.0"}, {"15.0"}, {"16.0"}, {"17.0"},
                        {"18.0"}}));
}

TEST_P(EmployeeNetTest, ResultsAreWeightedSignedAndWrittenBack) {
  SeedChain();
  AddChain("AGR", "GONE", 100);  // a chain member without its concept
  AddMember("OTRA", "1");        // a concept outside the chain
  AddRunEmployee("E1");
  AddRunEmployee("E2");
  // E1 from the policy, in the same run: 1000 at 100 % earned, 300 at 50 %
  // deducted.
  policy().mlq_rows = {{"01", "01", "2024", "03", "01", "E1", "ING", 1000.0},
                       {"01", "01", "2024", "03", "01", "E1", "DED", 300.0}};
  // E2: several rows of one member, a missing member, rows outside the run.
  AddResult("E2", "ING", 400);
  AddResult("E2", "ING", 100);
  AddResult("E2", "DED", 60);
  AddResult("E2", "DED", 40);
  AddResult("E2", "GONE", 999);
  AddResult("E2", "OTRA", 888);
  AddResult("E2", "DED", 777, "02");
  AddResult("E9", "DED", 666);
  Run();

  EXPECT_EQ(policy().seen.failed_appends, 0);
  EXPECT_EQ(ResultValue("E1", "ING"), 1000.0);
  EXPECT_EQ(ResultValue("E1", "DED"), 150.0);
  EXPECT_EQ(NoveltyColumn("E1", "VALOR"), (Values{"850.0"}));
  EXPECT_EQ(NoveltyColumn("E1", "CONCEPTO"), (Values{"NET"}));

  EXPECT_EQ(db.Query("SELECT VALOR FROM MLQ WHERE EMPLEADO = 'E2' AND PERIODO = '01' AND "
                     "CONCEPTO IN ('ING', 'DED') ORDER BY CONCEPTO, VALOR"),
            (Rows{{"20.0"}, {"30.0"}, {"100.0"}, {"400.0"}}));
  EXPECT_EQ(NoveltyColumn("E2", "VALOR"), (Values{"450.0"}));  // 500 - 50
  // Not members, or outside the employee and period: untouched.
  EXPECT_EQ(ResultValue("E2", "GONE"), 999.0);
  EXPECT_EQ(ResultValue("E2", "OTRA"), 888.0);
  EXPECT_EQ(ResultValue("E2", "DED", "02"), 777.0);
  EXPECT_EQ(ResultValue("E9", "DED"), 666.0);
}

TEST_P(EmployeeNetTest, TypeAndClassSplitOtherwiseDoNotAlias) {
  // Type "010" with class "1" joins to the run's "01" "01". The rows are
  // placed so that each scan meets them right after the run's own rows.
  SeedChain();
  AddRunEmployee("E1");
  AddResult("E1", "ING", 100);
  ASSERT_TRUE(db.Insert("MLQ", {{"TIPO_NOM", "010"}, {"CLASE_NOM", "1"}, {"ANO", "2024"},
                                {"MES", "03"}, {"PERIODO", "01"}, {"EMPLEADO", "E1"},
                                {"CONCEPTO", "ING"}, {"VALOR", "5000"}}));
  Employee split;
  split.codigo = "A5";  // before E1 among the run's results
  split.tipo_nom = "010";
  split.clase_nom = "1";
  ASSERT_TRUE(AddEmployee(db, split));
  AddResult("A5", "ING", 300);
  Run();

  EXPECT_EQ(NoveltyColumn("E1", "VALOR"), (Values{"100.0"}));
  EXPECT_EQ(db.QueryDouble("SELECT VALOR FROM MLQ WHERE TIPO_NOM = '010'"), 5000.0);
  EXPECT_TRUE(NoveltyColumn("A5", "VALOR").empty());
  EXPECT_EQ(ResultValue("A5", "ING"), 300.0);
}

TEST_P(EmployeeNetTest, NetOfZeroOrBelowWritesNothingAndKeepsThePurge) {
  SeedChain();
  AddRunEmployee("ZERO");
  AddRunEmployee("NEG");
  AddRunEmployee("NONE");
  AddResult("ZERO", "ING", 100);
  AddResult("ZERO", "DED", 200);  // 100 - 100
  AddResult("NEG", "DED", 10);
  AddNovelty("NEG", "XX", 5, {{"ENVIO", "03"}});
  Run();

  EXPECT_TRUE(NoveltyColumn("ZERO", "VALOR").empty());
  EXPECT_TRUE(NoveltyColumn("NEG", "VALOR").empty());
  EXPECT_TRUE(NoveltyColumn("NONE", "VALOR").empty());
  EXPECT_EQ(db.Count("NVN"), 0);
  // Three salary rows were written and purged: the run counts them.
  EXPECT_EQ(db.QueryValue("SELECT NUMERO FROM TEV"), "3.0");
}

TEST_P(EmployeeNetTest, TotalsRowCountsThePurgedSalaryRows) {
  SeedChain();
  AddRunEmployee("E1");
  AddRunEmployee("E2");
  AddResult("E1", "ING", 1000);
  AddResult("E2", "ING", 500);
  Run();

  EXPECT_EQ(db.Count("NVN"), 2);
  const Rows tev = db.Query("SELECT NUMERO, VALORES FROM TEV");
  ASSERT_EQ(tev.size(), 1u);
  // Two salary rows of 3000 (purged) and the nets 1000 and 500.
  EXPECT_EQ(tev[0][0], "4.0");
  EXPECT_EQ(tev[0][1], "7500.00");
  EXPECT_EQ(NoveltyColumn("E1", "CONSECUTIVO"), (Values{"3.0"}));
  EXPECT_EQ(NoveltyColumn("E2", "CONSECUTIVO"), (Values{"4.0"}));
}

TEST_P(EmployeeNetTest, UnknownConcatenationOperatorDeletesNothing) {
  SeedChain();
  AddRunEmployee("E1");
  AddResult("E1", "ING", 1000);
  AddNovelty("E1", "XX", 7, {{"ENVIO", "02"}});
  // "+" adds on SQLite: a purge built with it would delete nothing silently.
  for (const char* op : {"+", "+  ", "CONCAT", "|| 1=1 OR ", ""}) {
    SCOPED_TRACE(std::string("GLO:DRIVERPEGAR [") + op + "]");
    ASSERT_TRUE(db.Exec("DELETE FROM NVN WHERE CONCEPTO <> 'XX'"));
    runtime.Clear();
    ASSERT_TRUE(StartRun());
    glo.driverpegar = op;
    CallDrx74();
    ASSERT_EQ(runtime.fatal_prompts().size(), 1u);
    EXPECT_NE(runtime.fatal_prompts()[0].find("concatenacion"), std::string::npos)
        << runtime.fatal_prompts()[0];
    EXPECT_EQ(runtime.fatal_causes(), std::vector<RunCode>{RunCode::kPurgeRefused});
    // The user went on: nothing deleted, the net written beside.
    EXPECT_EQ(NoveltyColumn("E1", "VALOR"), (Values{"7.0", "3000.0", "1000.0"}));
  }
}

TEST_P(EmployeeNetTest, StatementTheEngineRefusesDeletesNothing) {
  SeedChain();
  AddRunEmployee("E1");
  AddNovelty("E1", "XX", 7, {{"ENVIO", "02"}});
  // After the salary pass, before the employee pass, the purge's column
  // goes away: the engine refuses the statement.
  runtime.set_on_progress([] {
    if (glo.nmbemp.view() == "Inicia Liquidacion ") {
      EXPECT_TRUE(ExecuteSql("ALTER TABLE NVN RENAME COLUMN PERIODO TO PERIODO_X"));
    }
  });
  Run();

  ASSERT_EQ(runtime.fatal_prompts().size(), 1u);
  const char* engine_text = db.backend() == Backend::kSqlite ? "no such column: NVN.PERIODO"
                                                              : "column nvn.periodo does not exist";
  EXPECT_NE(runtime.fatal_prompts()[0].find(engine_text), std::string::npos)
      << runtime.fatal_prompts()[0];
  EXPECT_EQ(runtime.fatal_causes(), std::vector<RunCode>{RunCode::kPurgeRefused});
  EXPECT_EQ(db.Count("NVN", "EMPLEADO = 'E1'"), 2);  // the old row and the salary
}

}  // namespace
}  // namespace payroll::test
