// POL1, the sample policy library, called by a real net-pay run of the
// command: what it leaves in MLQ.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "support/fixtures.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

using payroll::test::AddConcept;
using payroll::test::AddEmployee;
using payroll::test::AddSalary;
using payroll::test::Rows;
using payroll::test::TempDatabase;

// A net-pay payroll type 01/01 with policy POL1, period 2024-03 01. The
// aggregator AGR chains the salary concept SUEL, a percentage PCT (10 %), a
// fixed amount FIX (50, standing twice) and ZER, which has neither.
// On each back end.
class Pol1Test : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (db_.unavailable()) GTEST_SKIP() << db_.error();
    ASSERT_TRUE(db_.ok()) << db_.error();
    payroll::test::SalaryRunConfig c;
    c.concepto = "NET";
    c.neto = "NET";
    c.cpt_agr_liq = "AGR";
    c.cpt_salario = "SUEL";
    ASSERT_TRUE(payroll::test::SeedSalaryRun(db_, c));
    ASSERT_TRUE(db_.Exec("UPDATE NOM SET POLITICA = 'POL1'"));
    ASSERT_TRUE(AddConcept(db_, "SUEL", 100, "Sueldo"));
    ASSERT_TRUE(AddConcept(db_, "PCT", 10, "Descuento"));
    ASSERT_TRUE(AddConcept(db_, "FIX", 0, "Auxilio"));
    ASSERT_TRUE(AddConcept(db_, "ZER", 0, "Sin valor"));
    ASSERT_TRUE(db_.Exec("UPDATE CPT SET TIPONM = '1' WHERE CODIGO IN ('SUEL', 'FIX')"));
    ASSERT_TRUE(db_.Exec("UPDATE CPT SET TIPONM = '2' WHERE CODIGO IN ('PCT', 'ZER')"));
    ASSERT_TRUE(db_.Exec("UPDATE CPT SET VALOR = 50 WHERE CODIGO = 'FIX'"));
    for (const char* member : {"SUEL", "PCT", "FIX", "ZER", "FIX"}) {
      ASSERT_TRUE(db_.Insert("CAD", {{"AGRUPADOR", "AGR"}, {"CONCEPTO", member},
                                     {"PORCENTAJE", "100"}}));
    }

    ASSERT_TRUE(AddEmployee(db_, {.codigo = "E1"}));
    ASSERT_TRUE(AddEmployee(db_, {.codigo = "E2"}));
    ASSERT_TRUE(AddEmployee(db_, {.codigo = "E3", .f_ingreso = "2024-04-10"}));  // after the end
    ASSERT_TRUE(AddEmployee(db_, {.codigo = "E4", .estado = "R"}));
    ASSERT_TRUE(AddEmployee(db_, {.codigo = "E5", .clase_nom = "02"}));
    ASSERT_TRUE(AddEmployee(db_, {.codigo = "E1'Q"}));  // a quote in the code
    ASSERT_TRUE(AddSalary(db_, "E1", "2020-01-01", 900));
    ASSERT_TRUE(AddSalary(db_, "E2", "2020-01-01", 1200));
    ASSERT_TRUE(AddSalary(db_, "E1'Q", "2020-01-01", 400));
    ASSERT_TRUE(AddSalary(db_, "E3", "2024-04-10", 600));

    // An earlier dispatch of the period: its salary novelty counts, its other
    // concept does not; a novelty of another period does not either.
    AddNovelty("05", "03", "SUEL", 100);
    AddNovelty("05", "03", "OTRO", 77);
    AddNovelty("05", "02", "SUEL", 500);
    // Results the policy replaces (E1, this period) and keeps (the others).
    AddResult("E1", "03", "OLD", 7);
    AddResult("E1", "03", "OLD2", 8);
    AddResult("E1", "02", "SUEL", 3);
    AddResult("E1'Q", "03", "OLD", 5);
    AddResult("E1'Q", "03", "SUEL", 6);
    AddResult("E10", "03", "SUEL", 13);  // not an employee: its code only starts as E1's
    AddResult("E4", "03", "SUEL", 9);
    AddResult("E5", "03", "SUEL", 11, "02");
  }

  void AddNovelty(const char* envio, const char* mes, const char* concepto, double valor) {
    ASSERT_TRUE(db_.Insert("NVN", {{"TIPO_NOM", "01"}, {"CLASE_NOM", "01"}, {"ENVIO", envio},
                                   {"ANO", "2024"}, {"MES", mes}, {"PERIODO", "01"},
                                   {"EMPLEADO", "E1"}, {"CONCEPTO", concepto},
                                   {"VALOR", std::to_string(valor)}}));
  }
  void AddResult(const char* empleado, const char* mes, const char* concepto, double valor,
                 const char* clase = "01") {
    ASSERT_TRUE(db_.Insert("MLQ", {{"TIPO_NOM", "01"}, {"CLASE_NOM", clase}, {"ANO", "2024"},
                                   {"MES", mes}, {"PERIODO", "01"}, {"EMPLEADO", empleado},
                                   {"CONCEPTO", concepto}, {"VALOR", std::to_string(valor)}}));
  }

  TempDatabase db_{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Backends, Pol1Test, kBackendValues, BackendParamName);

TEST_P(Pol1Test, ReplacesTheResultsOfThePeriodByOnePerConcept) {
  const CommandResult r = RunCommand({"run", "--db", db_.path(), "--type", "01", "--class",
                                      "01", "--year", "2024", "--month", "03", "--period", "01",
                                      "--dispatch", "01", "--concept", "NET", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // the library was found and called

  EXPECT_EQ(db_.Query("SELECT EMPLEADO, CLASE_NOM, MES, CONCEPTO, VALOR FROM MLQ "
                      "ORDER BY EMPLEADO, CLASE_NOM, MES, CONCEPTO"),
            (Rows{
                {"E1", "01", "02", "SUEL", "3.0"},
                {"E1", "01", "03", "FIX", "50.0"},
                {"E1", "01", "03", "PCT", "100.0"},   // 10 % of 900 + 100
                {"E1", "01", "03", "SUEL", "1000.0"},  // this run's 900 and dispatch 05's 100
                {"E1'Q", "01", "03", "FIX", "50.0"},
                {"E1'Q", "01", "03", "PCT", "40.0"},
                {"E1'Q", "01", "03", "SUEL", "400.0"},
                {"E10", "01", "03", "SUEL", "13.0"},
                {"E2", "01", "03", "FIX", "50.0"},
                {"E2", "01", "03", "PCT", "120.0"},
                {"E2", "01", "03", "SUEL", "1200.0"},
                {"E3", "01", "03", "FIX", "50.0"},  // no salary novelty: no salary
                {"E3", "01", "03", "PCT", "0.0"},
                {"E3", "01", "03", "SUEL", "0.0"},
                {"E4", "01", "03", "SUEL", "9.0"},  // inactive: left alone
                {"E5", "02", "03", "SUEL", "11.0"},  // another class
            }));
}

// A --policy-dir that any user may write: POL1 there is refused before it
// is loaded, the message says why and how to mend it, and the run ends at
// the fatal-error prompt with nothing written. Mended, the same run goes.
TEST_P(Pol1Test, PolicyDirOthersMayWriteIsRefusedUntilMended) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string dir = folder.File("pol");
  std::filesystem::create_directory(dir);
  std::filesystem::copy_file(std::filesystem::path(DRX74_COMMAND).parent_path() / "policies/POL1.dll",
                             dir + "/POL1.dll");
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  const std::vector<std::string> run = {"run", "--db", db_.path(), "--type", "01", "--class",
                                        "01", "--year", "2024", "--month", "03", "--period",
                                        "01", "--dispatch", "01", "--concept", "NET",
                                        "--policy-dir", dir, "--on-fatal", "end", "--quiet"};
  const Rows results_before = db_.Query("SELECT * FROM MLQ ORDER BY ID");

  CommandResult r = RunCommand(run);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(Lines(r.err)[0], "message: Politica " + dir + "/POL1.dll (untrusted: folder " + dir +
                                 " (mode 0777) is writable by its group and others; fix: chmod "
                                 "go-w " + dir + ") [ No ubicada ]")
      << r.err;
  EXPECT_NE(std::find(Lines(r.err).begin(), Lines(r.err).end(), "fatal: 8"), Lines(r.err).end())
      << r.err;
  EXPECT_EQ(db_.Query("SELECT * FROM MLQ ORDER BY ID"), results_before);
  EXPECT_EQ(db_.Count("TEV"), 0);

  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  r = RunCommand(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace host::test
