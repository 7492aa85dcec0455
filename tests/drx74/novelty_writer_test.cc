// The novelty writer on fixture databases: the row it appends, the rounding
// of its value, its counters, and a refused append.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/globals.h"
#include "payroll/host/database.h"
#include "payroll/host/runtime.h"
#include "support/fixtures.h"
#include "support/on_each_backend.h"
#include "support/run_setup.h"

namespace payroll::test {
namespace {

// One day at a day base of 1 and factor 100: the novelty's unrounded value is
// the employee's salary.
SalaryRunConfig ValueIsSalary() {
  SalaryRunConfig c;
  c.dias = "1";
  c.dias_base = 1.0;
  c.factor = 100.0;
  c.grb_hrs = "S";
  c.horas_dia = 7.25;
  return c;
}

class NoveltyWriterFixture : public RunFixture {
 protected:
  using RunFixture::RunFixture;

  // Employees E1, E2, ... with these salaries, in this order.
  void AddEmployeesEarning(const std::vector<double>& salaries) {
    for (size_t i = 0; i < salaries.size(); ++i) {
      const std::string code = "E" + std::to_string(i + 1);
      ASSERT_TRUE(AddEmployee(db, {.codigo = code}));
      ASSERT_TRUE(AddSalary(db, code, "2020-01-01", salaries[i]));
    }
  }
};

using NoveltyWriterTest = OnEachBackend<NoveltyWriterFixture>;
INSTANTIATE_TEST_SUITE_P(Backends, NoveltyWriterTest, kBackendValues, BackendParamName);

TEST_P(NoveltyWriterTest, RowCarriesTheRunAndTheEmployee) {
  params.envio = "07";
  ASSERT_TRUE(Seed());
  ASSERT_TRUE(AddEmployee(db, {.codigo = "E001",
                               .f_ingreso = "2024-03-16",
                               .ref_1 = "CC-1",
                               .ref_2 = "BANCO-9"}));
  ASSERT_TRUE(AddSalary(db, "E001", "2020-01-01", 3000.0));
  Run();

  const auto rows = ReadNovelties(db);
  ASSERT_EQ(rows.size(), 1u);
  const NoveltyRow& r = rows[0];
  EXPECT_EQ(r.consecutivo, 1.0);
  EXPECT_EQ(r.tipo_nom, "01");
  EXPECT_EQ(r.clase_nom, "01");
  EXPECT_EQ(r.ano, "2024");
  EXPECT_EQ(r.mes, "03");
  EXPECT_EQ(r.periodo, "01");
  EXPECT_EQ(r.envio, "07");
  EXPECT_EQ(r.empleado, "E001");
  EXPECT_EQ(r.concepto, "SAL");
  EXPECT_EQ(r.fecha, "2024-03-30");    // the period end, whatever the hire date
  EXPECT_EQ(r.f_graba, "2024-04-02");  // the day of the run
  EXPECT_EQ(r.ref_1, "CC-1");
  EXPECT_EQ(r.ref_2, "BANCO-9");
  EXPECT_EQ(r.valor, 3000.0);
  EXPECT_EQ(r.horas, 0.0);
}

// TLC:REDONDEO names a unit only when it is exactly "1", "10", "100" or
// "1000" (trailing blanks aside); any other text leaves the value as it is.
struct RoundingCase {
  const char* name;
  const char* redondeo;
  std::vector<double> salaries;
  std::vector<double> written;
};
void PrintTo(const RoundingCase& c, std::ostream* os) { *os << c.name; }

class RoundingTest : public OnEachBackendWith<NoveltyWriterFixture, RoundingCase> {};

TEST_P(RoundingTest, ValueIsRoundedToTheUnitAndHoursNever) {
  const RoundingCase& p = Param();
  SalaryRunConfig c = ValueIsSalary();
  c.redondeo = p.redondeo;
  ASSERT_TRUE(Seed(c));
  AddEmployeesEarning(p.salaries);
  Run();

  const auto rows = ReadNovelties(db);
  ASSERT_EQ(rows.size(), p.written.size());
  double sum = 0.0;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_DOUBLE_EQ(rows[i].valor, p.written[i]) << rows[i].empleado;
    EXPECT_DOUBLE_EQ(rows[i].horas, 7.25) << rows[i].empleado;
    sum += p.written[i];
  }
  // The totals add the rounded values.
  const auto totals = ReadTotals(db);
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_NEAR(std::stod(totals[0].valores), sum, 0.005);
  EXPECT_DOUBLE_EQ(totals[0].horas, 7.25 * static_cast<double>(rows.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Units, RoundingTest,
    ::testing::Combine(kBackendValues, ::testing::Values(
        RoundingCase{"One", "1", {12.5, 12.5, 12.49}, {13.0, 13.0, 12.0}},
        RoundingCase{"Ten", "10", {123.4, 125.0}, {120.0, 130.0}},
        RoundingCase{"Hundred", "100", {250.0, 249.99}, {300.0, 200.0}},
        // 499.99 rounds to 0 and the row is still written.
        RoundingCase{"Thousand", "1000", {500.0, 499.99}, {1000.0, 0.0}},
        // A longer setting keeps its first four characters.
        RoundingCase{"TenThousandCutToThousand", "10000", {500.0}, {1000.0}},
        RoundingCase{"Blank", "", {12.345}, {12.345}},
        RoundingCase{"Five", "5", {12.5}, {12.5}},
        RoundingCase{"LeadingZero", "01", {12.5}, {12.5}},
        RoundingCase{"LeadingBlank", " 10", {123.4}, {123.4}})),
    BackendCaseName<RoundingCase>([](const RoundingCase& c) { return c.name; }));

// Faults injected by the engine: a trigger refuses the novelty of E2.
::testing::AssertionResult RefuseE2(TempDatabase& db) {
  return RefuseInserts(db, "refuse_e2", "NVN", "NEW.EMPLEADO = 'E2'", "novedad rechazada");
}

TEST_P(NoveltyWriterTest, RefusedAppendPassedAtThePromptIsNotCounted) {
  ASSERT_TRUE(Seed(ValueIsSalary()));
  AddEmployeesEarning({1000.0, 2000.0, 3000.0});
  ASSERT_TRUE(RefuseE2(db));
  Run();  // the scripted user goes on

  ASSERT_EQ(runtime.fatal_prompts().size(), 1u);
  EXPECT_NE(runtime.fatal_prompts()[0].find("novedad rechazada"), std::string::npos)
      << runtime.fatal_prompts()[0];
  EXPECT_EQ(runtime.fatal_causes(), std::vector<RunCode>{RunCode::kNoveltyNotWritten});
  // The refused row used up its sequence number ...
  const auto rows = ReadNovelties(db);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].empleado, "E1");
  EXPECT_EQ(rows[0].consecutivo, 1.0);
  EXPECT_EQ(rows[1].empleado, "E3");
  EXPECT_EQ(rows[1].consecutivo, 3.0);
  // ... but the totals report only the rows that are in NVN.
  EXPECT_EQ(glo.numero, 2);
  const auto totals = ReadTotals(db);
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals[0].numero, 2.0);
  EXPECT_EQ(totals[0].valores, "4000.00");
  EXPECT_DOUBLE_EQ(totals[0].horas, 2 * 7.25);
}

using NoveltyWriterDeathTest = NoveltyWriterTest;
INSTANTIATE_TEST_SUITE_P(Backends, NoveltyWriterDeathTest, kBackendValues, BackendParamName);

TEST_P(NoveltyWriterDeathTest, EndingTheProgramAtThePromptWritesNothing) {
  ASSERT_TRUE(Seed(ValueIsSalary()));
  AddEmployeesEarning({1000.0, 2000.0, 3000.0});
  ASSERT_TRUE(RefuseE2(db));
  runtime.ScriptFatal({FatalChoice::kEndProgram});
  // The run happens in a child process with a connection of its own.
  CloseDatabase();
  EXPECT_EXIT(
      {
        if (OpenDatabase(db.path()) && PrepareRun(params, runtime, clock)) CallDrx74();
      },
      ::testing::ExitedWithCode(kEndProgramExitCode), "novedad rechazada");
  // E1's row was appended inside the uncommitted batch write.
  EXPECT_EQ(db.Count("NVN"), 0);
  EXPECT_EQ(db.Count("TEV"), 0);
}

}  // namespace
}  // namespace payroll::test
