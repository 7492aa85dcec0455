// Values that no novelty and no totals row may carry: NaN, an infinity, or
// a magnitude above payroll::kMaxAmount (9999999999999.99). Each is a failed
// append at the fatal-error prompt that names the employee (or the
// dispatch) and the value; the scripted user goes on. Values at the limit
// are written as they are.
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drx74/net_pay_fixture.h"
#include "payroll/decimal.h"
#include "payroll/globals.h"
#include "support/fixtures.h"
#include "support/on_each_backend.h"
#include "support/run_setup.h"

namespace payroll::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// E1's salary novelty from these settings. Refused cases add E2, whose
// salary is one day base (worth "Dias"), to show that the run goes on,
// unless his novelty would be refused as well (the hours of a day are the
// payroll type's).
struct SalaryValueCase {
  const char* name;
  const char* dias;
  double dias_base;
  double salario;
  const char* redondeo = "";
  double horas_dia = 0.0;            // hours recorded when not 0
  std::optional<double> written = std::nullopt;  // E1's NVN:VALOR when it is written
  const char* totals = "";           // and the TEV:VALORES text
  const char* prompt = "";           // otherwise the fatal-error prompt
  bool with_e2 = true;
};
void PrintTo(const SalaryValueCase& c, std::ostream* os) { *os << c.name; }

const SalaryValueCase kSalaryValueCases[] = {
    // "Dias" past the 32-bit range is taken as 2147483647 days: at 273000 a
    // day that is far past what a column holds.
    {.name = "DaysPastTheirRange", .dias = "2147483648", .dias_base = 30, .salario = 8190000,
     .prompt = "Empleado E1 concepto SAL: valor 586263035631000 excede el maximo de "
               "9999999999999.99; novedad no grabada"},
    {.name = "DaysAtTheirLimit", .dias = "2147483647", .dias_base = 30, .salario = 30,
     .written = 2147483647.0, .totals = "2147483647.00"},
    // Through the decimal, 1e300 would be written as a saturated 1.7e38.
    {.name = "HugeSalary", .dias = "1", .dias_base = 1, .salario = 1e300,
     .prompt = "Empleado E1 concepto SAL: valor 1e+300 excede el maximo"},
    {.name = "HugeSalaryRounded", .dias = "1", .dias_base = 1, .salario = 1e300, .redondeo = "1",
     .prompt = "Empleado E1 concepto SAL: valor 1e+300 excede el maximo"},
    // 30 days of 1e308 is an infinity, which rounding would turn into 0.
    {.name = "InfiniteValue", .dias = "30", .dias_base = 1, .salario = 1e308,
     .prompt = "Empleado E1 concepto SAL: valor inf no es un numero finito"},
    {.name = "InfiniteValueRounded", .dias = "30", .dias_base = 1, .salario = 1e308,
     .redondeo = "100", .prompt = "Empleado E1 concepto SAL: valor inf no es un numero finito"},
    {.name = "ValueAtTheLimit", .dias = "1", .dias_base = 1, .salario = kMaxAmount,
     .written = kMaxAmount, .totals = "9999999999999.99"},
    {.name = "ValueJustPastTheLimit", .dias = "1", .dias_base = 1, .salario = 1e13,
     .prompt = "valor 1e+13 excede el maximo de 9999999999999.99"},
    // The written value is the rounded one: at the limit, rounded past it.
    {.name = "RoundedPastTheLimit", .dias = "1", .dias_base = 1, .salario = kMaxAmount,
     .redondeo = "1", .prompt = "Empleado E1 concepto SAL: valor 1e+13 excede el maximo"},
    {.name = "HoursPastTheLimit", .dias = "1", .dias_base = 1, .salario = 3000,
     .horas_dia = 1e300, .prompt = "Empleado E1 concepto SAL: horas 1e+300 excede el maximo",
     .with_e2 = false},
};

class SalaryValueTest : public OnEachBackendWith<RunFixture, SalaryValueCase> {};

TEST_P(SalaryValueTest, IsWrittenOnlyWhenAColumnHoldsIt) {
  const SalaryValueCase& p = Param();
  SalaryRunConfig c;
  c.dias = p.dias;
  c.dias_base = p.dias_base;
  c.redondeo = p.redondeo;
  if (p.horas_dia != 0.0) {
    c.grb_hrs = "S";
    c.horas_dia = p.horas_dia;
  }
  ASSERT_TRUE(Seed(c));
  ASSERT_TRUE(AddEmployee(db, {.codigo = "E1"}));
  ASSERT_TRUE(AddSalary(db, "E1", "2020-01-01", p.salario));
  const bool refused = !p.written.has_value();
  if (refused && p.with_e2) {
    ASSERT_TRUE(AddEmployee(db, {.codigo = "E2"}));
    ASSERT_TRUE(AddSalary(db, "E2", "2020-01-01", p.dias_base));
  }
  Run();

  const auto rows = ReadNovelties(db);
  const auto totals = ReadTotals(db);
  ASSERT_EQ(totals.size(), refused && !p.with_e2 ? 0u : 1u);
  if (!refused) {
    EXPECT_TRUE(runtime.fatal_prompts().empty()) << runtime.fatal_prompts().front();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].valor, *p.written);
    EXPECT_EQ(totals[0].valores, p.totals);
    return;
  }
  ASSERT_EQ(runtime.fatal_prompts().size(), 1u);
  EXPECT_NE(runtime.fatal_prompts()[0].find(p.prompt), std::string::npos)
      << runtime.fatal_prompts()[0];
  EXPECT_EQ(runtime.fatal_causes(), std::vector<RunCode>{RunCode::kNoveltyNotWritten});
  // Nothing of E1 reached NVN or the totals; E2 was written after him.
  if (!p.with_e2) {
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(runtime.message_texts(), std::vector<std::string>{"Envio 01 No generado - Revise"});
    return;
  }
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].empleado, "E2");
  EXPECT_EQ(rows[0].consecutivo, 2.0);
  EXPECT_TRUE(IsAmount(rows[0].valor));
  EXPECT_TRUE(IsAmount(rows[0].horas));
  EXPECT_EQ(totals[0].numero, 1.0);
  EXPECT_EQ(totals[0].valores, Decimal::FromDouble(rows[0].valor).ToString(2));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SalaryValueTest,
    ::testing::Combine(kBackendValues, ::testing::ValuesIn(kSalaryValueCases)),
    BackendCaseName<SalaryValueCase>([](const SalaryValueCase& c) { return c.name; }));

// Totals that no column holds: the rows are written, the totals row is not.
struct TotalsValueCase {
  const char* name;
  std::vector<double> salaries;  // one employee each, one day at a day base of 1
  double valores_on_entry;       // GLO:VALORES as the host left it
  const char* prompt;
};
void PrintTo(const TotalsValueCase& c, std::ostream* os) { *os << c.name; }

class TotalsValueTest : public OnEachBackendWith<RunFixture, TotalsValueCase> {};

TEST_P(TotalsValueTest, LeaveTheRunWithoutATotalsRow) {
  const TotalsValueCase& p = Param();
  SalaryRunConfig c;
  c.dias = "1";
  c.dias_base = 1.0;
  ASSERT_TRUE(Seed(c));
  for (size_t i = 0; i < p.salaries.size(); ++i) {
    const std::string code = "E" + std::to_string(i + 1);
    ASSERT_TRUE(AddEmployee(db, {.codigo = code}));
    ASSERT_TRUE(AddSalary(db, code, "2020-01-01", p.salaries[i]));
  }
  ASSERT_TRUE(StartRun());
  glo.valores = p.valores_on_entry;
  CallDrx74();

  ASSERT_EQ(runtime.fatal_prompts().size(), 1u);
  EXPECT_NE(runtime.fatal_prompts()[0].find(p.prompt), std::string::npos)
      << runtime.fatal_prompts()[0];
  EXPECT_EQ(runtime.fatal_causes(), std::vector<RunCode>{RunCode::kTotalsNotAmounts});
  EXPECT_EQ(runtime.run_ends(), std::vector<RunCode>{RunCode::kTotalsNotAmounts});
  EXPECT_EQ(db.Count("TEV"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TotalsValueTest,
    ::testing::Combine(
        kBackendValues,
        ::testing::Values(
            // Each novelty is an amount; their sum is not.
            TotalsValueCase{"SumPastTheLimit", {5e12, 5e12}, 0.0,
                            "Envio 01: valores 1e+13 excede el maximo de 9999999999999.99; "
                            "totales no grabados"},
            // Through the decimal an infinity would be written as 0.00.
            TotalsValueCase{"InfinityLeftByTheHost", {3000}, kInf,
                            "Envio 01: valores inf no es un numero finito; totales no grabados"},
            TotalsValueCase{"NaNLeftByTheHost", {3000}, std::nan(""),
                            "Envio 01: valores nan no es un numero finito"})),
    BackendCaseName<TotalsValueCase>([](const TotalsValueCase& c) { return c.name; }));

// Nets from liquidation results that the recording policy leaves in MLQ:
// ING earned at 100 %, DED deducted at 50 %. The schema refuses an infinite
// result; the policy writes them here past its checks, as a program that
// bypasses them could.
struct NetValueCase {
  const char* name;
  double ing;
  double ded;
  std::optional<double> written;  // E1's net when it is written (the limit)
  const char* prompt = "";        // otherwise the fatal-error prompt
};
void PrintTo(const NetValueCase& c, std::ostream* os) { *os << c.name; }

class NetValueTest : public OnEachBackendWith<NetPayFixture, NetValueCase> {};

TEST_P(NetValueTest, IsWrittenOnlyWhenAColumnHoldsIt) {
  const NetValueCase& p = Param();
  SeedNetPay();
  ASSERT_TRUE(db.IgnoreChecks());
  AddMember("ING", "1");
  AddMember("DED", "2");
  AddChain("AGR", "ING", 100);
  AddChain("AGR", "DED", 50);
  // No salary novelties: the nets are all the run writes. Refused cases add
  // E2 with a net of 1000, to show that the run goes on.
  AddRunEmployee("E1", 0.0);
  policy().mlq_rows = {{"01", "01", "2024", "03", "01", "E1", "ING", p.ing},
                       {"01", "01", "2024", "03", "01", "E1", "DED", p.ded}};
  const bool refused = !p.written.has_value();
  if (refused) {
    AddRunEmployee("E2", 0.0);
    policy().mlq_rows.push_back({"01", "01", "2024", "03", "01", "E2", "ING", 1000.0});
  }
  Run();

  EXPECT_EQ(policy().seen.failed_appends, 0);
  if (!refused) {
    EXPECT_TRUE(runtime.fatal_prompts().empty()) << runtime.fatal_prompts().front();
    const auto values = NoveltyColumn("E1", "VALOR");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(std::stod(values[0]), *p.written);
    const auto totals = ReadTotals(db);
    ASSERT_EQ(totals.size(), 1u);
    EXPECT_EQ(totals[0].valores, "9999999999999.99");
    return;
  }
  EXPECT_EQ(NoveltyColumn("E2", "VALOR"), (std::vector<std::string>{"1000.0"}));
  ASSERT_EQ(runtime.fatal_prompts().size(), 1u);
  EXPECT_NE(runtime.fatal_prompts()[0].find(p.prompt), std::string::npos)
      << runtime.fatal_prompts()[0];
  EXPECT_TRUE(NoveltyColumn("E1", "VALOR").empty());
  // The totals hold E2's net alone.
  const auto totals = ReadTotals(db);
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals[0].valores, "1000.00");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetValueTest,
    ::testing::Combine(
        kBackendValues,
        ::testing::Values(
            NetValueCase{"Infinite", kInf, 0.0, std::nullopt,
                         "Empleado E1 concepto NET: valor inf no es un numero finito; "
                         "novedad no grabada"},
            // An infinity earned and deducted: the net is not a number, and
            // not taken for a net of zero.
            NetValueCase{"NotANumber", kInf, kInf, std::nullopt,
                         "Empleado E1 concepto NET: valor nan no es un numero finito"},
            NetValueCase{"PastTheLimit", 2e13, 1e13, std::nullopt,
                         "Empleado E1 concepto NET: valor 1.5e+13 excede el maximo"},
            NetValueCase{"AtTheLimit", kMaxAmount, 0.0, kMaxAmount})),
    BackendCaseName<NetValueCase>([](const NetValueCase& c) { return c.name; }));

}  // namespace
}  // namespace payroll::test
