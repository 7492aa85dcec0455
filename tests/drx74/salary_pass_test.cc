// The salary pass on fixture databases: which employees get a salary
// novelty, what it is worth, and what the progress display shows.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/host/runtime.h"
#include "support/fixtures.h"
#include "support/on_each_backend.h"
#include "support/run_setup.h"

namespace payroll::test {
namespace {

std::vector<std::string> Employees(const std::vector<NoveltyRow>& rows) {
  std::vector<std::string> codes;
  for (const NoveltyRow& r : rows) codes.push_back(r.empleado);
  return codes;
}

using SalaryPassTest = OnEachBackend<RunFixture>;
INSTANTIATE_TEST_SUITE_P(Backends, SalaryPassTest, kBackendValues, BackendParamName);

// HSL:SALARIO 900, TNM:DIAS_BASE 30, TLC:DIAS 15, factor 50, 8 hours a day:
// daily salary 30, value 225.00, hours 60.0 when hours are recorded.
struct HoursCase {
  const char* grb_hrs;
  double horas;
};
void PrintTo(const HoursCase& c, std::ostream* os) { *os << "Grb_Hrs \"" << c.grb_hrs << '"'; }

class WorkedExampleTest : public OnEachBackendWith<RunFixture, HoursCase> {};

TEST_P(WorkedExampleTest, ValueAndHours) {
  SalaryRunConfig c;
  c.dias = "15";
  c.factor = 50.0;
  c.horas_dia = 8.0;
  c.dias_base = 30.0;
  c.grb_hrs = Param().grb_hrs;
  ASSERT_TRUE(Seed(c));
  ASSERT_TRUE(AddEmployee(db, {.codigo = "E001"}));
  ASSERT_TRUE(AddSalary(db, "E001", "2023-12-01", 900.0));
  Run();

  const auto rows = ReadNovelties(db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows[0].valor, 225.0);
  EXPECT_DOUBLE_EQ(rows[0].horas, Param().horas);
  EXPECT_EQ(rows[0].concepto, "SAL");
  EXPECT_TRUE(runtime.messages().empty());
}

// Hours are recorded only when "Grb_Hrs" is exactly "S".
INSTANTIATE_TEST_SUITE_P(HoursSwitch, WorkedExampleTest,
                         ::testing::Combine(kBackendValues,
                                            ::testing::Values(HoursCase{"S", 60.0},
                                                              HoursCase{"N", 0.0},
                                                              HoursCase{"s", 0.0},
                                                              HoursCase{"", 0.0})),
                         BackendCaseName<HoursCase>());

// The same employees seen from two runs. In key order type "01" class "02"
// comes just before type "010" class "2": taken joined, both are "0102", and
// the scan of the first would run on into the second.
struct FilterCase {
  const char* tipo_nom;
  const char* clase_nom;
  std::vector<std::string> written;
};
void PrintTo(const FilterCase& c, std::ostream* os) {
  *os << "run " << c.tipo_nom << "/" << c.clase_nom;
}

class FilterTest : public OnEachBackendWith<RunFixture, FilterCase> {};

TEST_P(FilterTest, OnlyActiveEmployeesOfTheRunHiredByThePeriodEnd) {
  params.tipo_nom = Param().tipo_nom;
  params.clase_nom = Param().clase_nom;
  ASSERT_TRUE(Seed());  // period 2024-03-01 to 2024-03-30, no proration
  const Employee employees[] = {
      {.codigo = "E01", .tipo_nom = "01", .clase_nom = "02"},
      {.codigo = "E02", .tipo_nom = "01", .clase_nom = "02", .estado = "R"},
      {.codigo = "E03", .f_ingreso = "2024-03-31", .tipo_nom = "01", .clase_nom = "02"},
      {.codigo = "E04", .f_ingreso = "2024-03-30", .tipo_nom = "01", .clase_nom = "02"},
      {.codigo = "E05", .tipo_nom = "01", .clase_nom = "01"},
      {.codigo = "E06", .tipo_nom = "01", .clase_nom = "00"},
      {.codigo = "E07", .tipo_nom = "010", .clase_nom = "2"},
      {.codigo = "E08", .tipo_nom = "02", .clase_nom = "02"},
  };
  for (const Employee& e : employees) {
    ASSERT_TRUE(AddEmployee(db, e));
    ASSERT_TRUE(AddSalary(db, e.codigo, "2020-01-01", 3000.0));
  }
  // Payroll-type parameters for the other types, so that a wrongly visited
  // employee would have a salary too.
  const std::pair<std::string, std::string> types[] = {
      {"01", "01"}, {"01", "00"}, {"02", "02"}, {"01", "02"}, {"010", "2"}};
  for (const auto& [tipo, clase] : types) {
    if (params.tipo_nom == tipo && params.clase_nom == clase) continue;
    ASSERT_TRUE(db.Insert("TNM", {{"TIPO_NOM", tipo}, {"CLASE_NOM", clase},
                                  {"HORAS_DIA", "8"}, {"DIAS_BASE", "30"}}));
  }
  Run();

  const auto rows = ReadNovelties(db);
  EXPECT_EQ(Employees(rows), Param().written);
  for (const NoveltyRow& r : rows) EXPECT_DOUBLE_EQ(r.valor, 3000.0) << r.empleado;
  // Skipped employees are not counted: one progress refresh per written row.
  EXPECT_EQ(runtime.progress().size(), Param().written.size());
  EXPECT_TRUE(runtime.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FilterTest,
    ::testing::Combine(kBackendValues, ::testing::Values(FilterCase{"01", "02", {"E01", "E04"}},
                                                         FilterCase{"010", "2", {"E07"}})),
    BackendCaseName<FilterCase>());

// Proration of employees hired inside the period: days from the hire date
// to the period end over the days of the period, both ends included.
struct ProrationCase {
  const char* name;
  const char* ctl_ing;
  const char* f_ingreso;
  const char* f_inicial;
  const char* f_final;
  double fraction;
};
void PrintTo(const ProrationCase& c, std::ostream* os) { *os << c.name; }

class ProrationTest : public OnEachBackendWith<RunFixture, ProrationCase> {};

TEST_P(ProrationTest, ValueAndHoursCarryTheFraction) {
  const ProrationCase& p = Param();
  SalaryRunConfig c;
  c.dias = "30";
  c.ctl_ing = p.ctl_ing;
  c.grb_hrs = "S";
  c.f_inicial = p.f_inicial;
  c.f_final = p.f_final;
  ASSERT_TRUE(Seed(c));
  ASSERT_TRUE(AddEmployee(db, {.codigo = "E001", .f_ingreso = p.f_ingreso}));
  ASSERT_TRUE(AddSalary(db, "E001", "2020-01-01", 3000.0));  // 100 a day
  Run();

  const auto rows = ReadNovelties(db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(rows[0].valor, 3000.0 * p.fraction, 1e-9);
  EXPECT_NEAR(rows[0].horas, 240.0 * p.fraction, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProrationTest,
    ::testing::Combine(kBackendValues, ::testing::Values(
        ProrationCase{"HiredOnThe16th", "S", "2024-03-16", "2024-03-01", "2024-03-30", 0.5},
        ProrationCase{"HiredOnTheLastDay", "S", "2024-03-30", "2024-03-01", "2024-03-30",
                      1.0 / 30.0},
        // The fraction counts calendar days, not TLC:DIAS.
        ProrationCase{"ThirtyOneDayPeriod", "S", "2024-03-11", "2024-03-01", "2024-03-31",
                      21.0 / 31.0},
        ProrationCase{"HiredOnTheFirstDay", "S", "2024-03-01", "2024-03-01", "2024-03-30", 1.0},
        ProrationCase{"HiredBefore", "S", "2023-07-10", "2024-03-01", "2024-03-30", 1.0},
        ProrationCase{"NoHireDate", "S", "", "2024-03-01", "2024-03-30", 1.0},
        ProrationCase{"LowerCaseSwitch", "s", "2024-03-16", "2024-03-01", "2024-03-30", 1.0},
        ProrationCase{"SwitchOff", "N", "2024-03-16", "2024-03-01", "2024-03-30", 1.0})),
    BackendCaseName<ProrationCase>([](const ProrationCase& c) { return c.name; }));

// Employees without a salary: one message each, no novelty.
struct NoSalaryCase {
  const char* name;
  const char* f_vigencia;  // of the salary row; nullptr: no row
  double salario;
  double dias_base;
  const char* extra_sql;
};
void PrintTo(const NoSalaryCase& c, std::ostream* os) { *os << c.name; }

class NoSalaryTest : public OnEachBackendWith<RunFixture, NoSalaryCase> {};

TEST_P(NoSalaryTest, MessageAndNothingWritten) {
  const NoSalaryCase& p = Param();
  SalaryRunConfig c;
  c.dias_base = p.dias_base;
  ASSERT_TRUE(Seed(c));
  ASSERT_TRUE(AddEmployee(db, {.codigo = "E001"}));
  if (p.f_vigencia != nullptr) {
    ASSERT_TRUE(AddSalary(db, "E001", p.f_vigencia, p.salario));
  }
  if (*p.extra_sql != '\0') {
    ASSERT_TRUE(db.Exec(p.extra_sql));
  }
  size_t progress_at_message = 0;
  runtime.set_on_message([&](const MessageRecord&) {
    if (progress_at_message == 0) progress_at_message = runtime.progress().size();
  });
  Run();

  ASSERT_EQ(runtime.messages().size(), 2u);
  const MessageRecord& m = runtime.messages()[0];
  EXPECT_EQ(m.text, "Empleado E001 sin salario definido");
  EXPECT_EQ(m.kind, MessageKind::kNoSalary);
  EXPECT_EQ(m.caption, "");
  EXPECT_EQ(m.icon, Icon::kNone);
  EXPECT_EQ(m.buttons, Buttons::kDefault);
  // He is counted and shown before his message.
  EXPECT_EQ(progress_at_message, 1u);
  // The run then has nothing to dispatch.
  EXPECT_EQ(runtime.messages()[1].text, "Envio 01 No generado - Revise");
  EXPECT_EQ(db.Count("NVN"), 0);
  EXPECT_EQ(db.Count("TEV"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoSalaryTest,
    ::testing::Combine(kBackendValues, ::testing::Values(
        NoSalaryCase{"NoSalaryRow", nullptr, 0.0, 30.0, ""},
        NoSalaryCase{"SalaryInForceOnlyAfterThePeriod", "2024-03-31", 3000.0, 30.0, ""},
        NoSalaryCase{"ZeroSalary", "2020-01-01", 0.0, 30.0, ""},
        NoSalaryCase{"ZeroDayBase", "2020-01-01", 3000.0, 0.0, ""},
        NoSalaryCase{"NegativeDayBase", "2020-01-01", 3000.0, -30.0, ""},
        NoSalaryCase{"NoPayrollTypeParameters", "2020-01-01", 3000.0, 30.0, "DELETE FROM TNM"})),
    BackendCaseName<NoSalaryCase>([](const NoSalaryCase& c) { return c.name; }));

TEST_P(SalaryPassTest, RowsAreNumberedWithoutGapAcrossAnEmployeeWithoutSalary) {
  ASSERT_TRUE(Seed());
  for (const char* code : {"E001", "E002", "E003"}) ASSERT_TRUE(AddEmployee(db, {.codigo = code}));
  ASSERT_TRUE(AddSalary(db, "E001", "2020-01-01", 3000.0));
  ASSERT_TRUE(AddSalary(db, "E003", "2020-01-01", 1500.0));
  Run();

  const auto rows = ReadNovelties(db);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].empleado, "E001");
  EXPECT_EQ(rows[0].consecutivo, 1.0);
  EXPECT_EQ(rows[1].empleado, "E003");
  EXPECT_EQ(rows[1].consecutivo, 2.0);
  EXPECT_EQ(runtime.message_texts(), std::vector<std::string>{"Empleado E002 sin salario definido"});
  const auto totals = ReadTotals(db);
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals[0].numero, 2.0);
  EXPECT_EQ(totals[0].valores, "4500.00");
}

// The run concept's factor, a percentage; 0 or less means 100.
struct FactorCase {
  const char* name;
  double factor;
  double valor;  // of 10 days at 100 a day
};
void PrintTo(const FactorCase& c, std::ostream* os) { *os << c.name; }

class FactorTest : public OnEachBackendWith<RunFixture, FactorCase> {};

TEST_P(FactorTest, ValueIsScaledByTheFactor) {
  SalaryRunConfig c;
  c.dias = "10";
  c.factor = Param().factor;
  ASSERT_TRUE(Seed(c));
  for (const char* code : {"E001", "E002"}) {
    ASSERT_TRUE(AddEmployee(db, {.codigo = code}));
    ASSERT_TRUE(AddSalary(db, code, "2020-01-01", 3000.0));
  }
  Run();

  const auto rows = ReadNovelties(db);
  ASSERT_EQ(rows.size(), 2u);
  for (const NoveltyRow& r : rows) EXPECT_NEAR(r.valor, Param().valor, 1e-9) << r.empleado;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FactorTest,
    ::testing::Combine(
        kBackendValues,
        ::testing::Values(FactorCase{"Zero", 0.0, 1000.0}, FactorCase{"Negative", -5.0, 1000.0},
                          FactorCase{"Half", 50.0, 500.0},
                          FactorCase{"TwelveAndAHalf", 12.5, 125.0},
                          // Kept to 2 places, a third decimal rounded half up.
                          FactorCase{"ThirdDecimal", 12.345, 123.5})),
    BackendCaseName<FactorCase>([](const FactorCase& c) { return c.name; }));

TEST_P(SalaryPassTest, ProgressCountsAgainstAllEmployeeRecords) {
  ASSERT_TRUE(Seed());
  // Texts with trailing blanks, as a program that bypasses the schema's
  // checks can store them: the run trims them all the same.
  ASSERT_TRUE(db.IgnoreChecks());
  // Seven EMP records; three of them counted by this run.
  const Employee employees[] = {
      {.codigo = "E1", .nombre_1 = "Ana   ", .nombre_2 = "Perez  "},
      {.codigo = "E2", .nombre_1 = "Luis", .nombre_2 = ""},
      {.codigo = "E25", .estado = "R"},
      {.codigo = "E3", .nombre_1 = "Marta", .nombre_2 = "Gomez"},
      {.codigo = "X1", .tipo_nom = "02"},
      {.codigo = "X2", .tipo_nom = "02"},
      {.codigo = "X3", .clase_nom = "02"},
  };
  for (const Employee& e : employees) {
    ASSERT_TRUE(AddEmployee(db, e));
    ASSERT_TRUE(AddSalary(db, e.codigo, "2020-01-01", 3000.0));
  }
  Run();

  const auto& progress = runtime.progress();
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0].nmbemp, "Generando Ana Perez");
  EXPECT_EQ(progress[0].treg, 14);
  EXPECT_EQ(progress[1].nmbemp, "Generando Luis ");
  EXPECT_EQ(progress[1].treg, 28);
  EXPECT_EQ(progress[2].nmbemp, "Generando Marta Gomez");
  EXPECT_EQ(progress[2].treg, 42);
}

}  // namespace
}  // namespace payroll::test
