// The run driver on fixture databases: the phases' order and exit path, the
// dispatch totals row, the table set and the binding scope.

#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/table_registry.h"
#include "payroll/binding.h"
#include "payroll/globals.h"
#include "payroll/host/runtime.h"
#include "payroll/tables.h"
#include "support/fixtures.h"
#include "support/on_each_backend.h"
#include "support/run_setup.h"
#include "support/table_trace.h"

namespace payroll::test {
namespace {

// The table set, in the order it is opened and closed.
const std::vector<std::string> kTableSet = {
    "VSY", "CPT", "CVR", "EMP", "HSL", "CTI", "TIM", "TEV", "MSP", "CMP", "LIB",
    "ACU", "AHE", "APE", "APT", "ASE", "CHE", "CTB", "DNH", "EBE", "EMR", "INE",
    "MGL", "MLQ", "NTU", "OGR", "OSA", "PRF", "REE", "TAG", "CAD", "VAC"};

// A field of each bound record, and one of a table that is not bound.
const char* const kBoundNames[] = {"VSY:CPT_SALARIO", "CPT:CODIGO", "CVR:NOMBRE",
                                   "EMP:CODIGO",      "HSL:SALARIO", "CTI:CODIGO",
                                   "TIM:CODIGO",      "TEV:VALORES"};

std::vector<std::string> OpenTablesOfTheSet() {
  std::vector<std::string> open;
  for (const std::string& name : kTableSet) {
    if (FindTable(name)->is_open()) open.push_back(name);
  }
  return open;
}

class RunTestFixture : public RunFixture {
 protected:
  using RunFixture::RunFixture;

  void AddPaidEmployees(int n) {
    for (int i = 1; i <= n; ++i) {
      const std::string code = "E00" + std::to_string(i);
      ASSERT_TRUE(AddEmployee(db, {.codigo = code}));
      ASSERT_TRUE(AddSalary(db, code, "2020-01-01", 3000.0));
    }
  }
};

using RunTest = OnEachBackend<RunTestFixture>;
INSTANTIATE_TEST_SUITE_P(Backends, RunTest, kBackendValues, BackendParamName);

// One employee worth 250.50 and 5.0 hours.
SalaryRunConfig OneRowOf250_50() {
  SalaryRunConfig c;
  c.dias = "1";
  c.dias_base = 1.0;
  c.horas_dia = 5.0;
  c.grb_hrs = "S";
  return c;
}

struct TotalsCase {
  const char* name;
  double horas_on_entry;
  double valores_on_entry;
  double horas;
  const char* valores;
};
void PrintTo(const TotalsCase& c, std::ostream* os) { *os << c.name; }

class TotalsRowTest : public OnEachBackendWith<RunTestFixture, TotalsCase> {};

// GLO:HORAS and GLO:VALORES are not reset by the run: the totals row adds
// the run's rows to what they held on entry.
TEST_P(TotalsRowTest, CarriesWhatTheGlobalsHeldOnEntry) {
  const TotalsCase& p = Param();
  params.usuario = "maria";
  ASSERT_TRUE(Seed(OneRowOf250_50()));
  ASSERT_TRUE(AddEmployee(db, {.codigo = "E001"}));
  ASSERT_TRUE(AddSalary(db, "E001", "2020-01-01", 250.50));
  ASSERT_TRUE(StartRun());
  glo.horas = p.horas_on_entry;
  glo.valores = p.valores_on_entry;
  CallDrx74();

  const auto totals = ReadTotals(db);
  ASSERT_EQ(totals.size(), 1u);
  const TotalsRow& t = totals[0];
  EXPECT_EQ(t.tipo_nom, "01");
  EXPECT_EQ(t.clase_nom, "01");
  EXPECT_EQ(t.ano, "2024");
  EXPECT_EQ(t.mes, "03");
  EXPECT_EQ(t.periodo, "01");
  EXPECT_EQ(t.envio, "01");
  EXPECT_DOUBLE_EQ(t.horas, p.horas);
  EXPECT_EQ(t.valores, p.valores);
  EXPECT_EQ(t.numero, 1.0);
  EXPECT_EQ(t.usuario, "maria");
  EXPECT_EQ(t.fecha, "2024-04-02");
  EXPECT_EQ(t.hora, "10:30:00");
  EXPECT_EQ(t.estado, "1");
  EXPECT_TRUE(runtime.messages().empty());
  EXPECT_EQ(runtime.run_ends(), std::vector<RunCode>{RunCode::kWritten});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TotalsRowTest,
    ::testing::Combine(kBackendValues,
                       ::testing::Values(TotalsCase{"Zero", 0.0, 0.0, 5.0, "250.50"},
                                         TotalsCase{"HeldByTheHost", 8.0, 100.0, 13.0, "350.50"},
                                         // A third decimal is rounded half away from zero.
                                         TotalsCase{"ThirdDecimal", 0.0, 0.005, 5.0, "250.51"})),
    BackendCaseName<TotalsCase>([](const TotalsCase& c) { return c.name; }));

TEST_P(RunTest, DispatchAndUserAreCutToTheirFields) {
  params.envio = "123";
  params.usuario = std::string(30, 'u') + "VWXYZ";
  ASSERT_TRUE(Seed());
  AddPaidEmployees(1);
  Run();

  const auto totals = ReadTotals(db);
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals[0].envio, "12");
  EXPECT_EQ(totals[0].usuario, std::string(30, 'u'));
  const auto rows = ReadNovelties(db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].envio, "12");
}

// Only the first four characters of GLO:STRING name the run concept.
TEST_P(RunTest, RunConceptIsTheFirstFourCharactersOfTheHostText) {
  SalaryRunConfig c;
  c.concepto = "SALA";
  ASSERT_TRUE(Seed(c));
  AddPaidEmployees(1);
  params.string = "SALARIO MENSUAL";
  Run();
  EndHostRun();
  params.string = "SALAxyz";
  params.envio = "02";
  Run();

  const auto rows = ReadNovelties(db);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].concepto, "SALA");
  EXPECT_EQ(rows[1].concepto, "SALA");
}

TEST_P(RunTest, SecondCallNumbersFromOneAgain) {
  ASSERT_TRUE(Seed());
  AddPaidEmployees(3);
  Run();
  EndHostRun();
  params.envio = "02";
  Run();

  for (const char* envio : {"01", "02"}) {
    const auto consecutivos = db.Query(std::string("SELECT CONSECUTIVO FROM NVN WHERE ENVIO = '") +
                                       envio + "' ORDER BY ID");
    EXPECT_EQ(consecutivos, (Rows{{"1.0"}, {"2.0"}, {"3.0"}})) << "dispatch " << envio;
  }
  const auto totals = ReadTotals(db);
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(totals[0].numero, 3.0);
  EXPECT_EQ(totals[1].numero, 3.0);
  EXPECT_EQ(totals[1].envio, "02");
}

// A dispatch without novelties: the message keeps GLO:ENVIO as it is, and no
// totals row is written.
class NoNoveltyTest : public OnEachBackendWith<RunTestFixture, const char*> {};

TEST_P(NoNoveltyTest, ShowsTheMessageAndWritesNothing) {
  params.envio = Param();
  ASSERT_TRUE(Seed());
  ASSERT_TRUE(AddEmployee(db, {.codigo = "E001", .tipo_nom = "02"}));  // another type
  ASSERT_TRUE(AddSalary(db, "E001", "2020-01-01", 3000.0));
  ASSERT_TRUE(StartRun());
  TableTraceRecorder trace;
  CallDrx74();

  ASSERT_EQ(runtime.messages().size(), 1u);
  const MessageRecord& m = runtime.messages()[0];
  EXPECT_EQ(m.text, "Envio " + std::string(Param()) + " No generado - Revise");
  EXPECT_EQ(m.kind, MessageKind::kDispatchNotWritten);
  EXPECT_EQ(m.caption, "");
  EXPECT_EQ(m.icon, Icon::kQuestion);
  EXPECT_EQ(m.buttons, Buttons::kDefault);
  EXPECT_TRUE(runtime.progress().empty());
  EXPECT_EQ(runtime.run_ends(), std::vector<RunCode>{RunCode::kNoNovelties});
  EXPECT_EQ(db.Count("NVN"), 0);
  EXPECT_EQ(db.Count("TEV"), 0);
  EXPECT_EQ(trace.TablesOf("RelateClose"), kTableSet);
  EXPECT_TRUE(OpenTablesOfTheSet().empty());
}

INSTANTIATE_TEST_SUITE_P(Dispatches, NoNoveltyTest,
                         ::testing::Combine(kBackendValues, ::testing::Values("01", " 7", "123")),
                         BackendCaseName<const char*>());

// Runs that end in their configuration: with a message or none, nothing
// written, the table set closed, and the host's counters untouched.
struct EarlyEndCase {
  const char* name;
  const char* string;  // GLO:STRING
  const char* dias;
  const char* neto;
  std::vector<std::string> messages;
  bool period_copied;  // the period globals were set before the end
  RunCode end;         // what the host is told, silent ends included
};
void PrintTo(const EarlyEndCase& c, std::ostream* os) { *os << c.name; }

class EarlyEndTest : public OnEachBackendWith<RunTestFixture, EarlyEndCase> {};

TEST_P(EarlyEndTest, EndsThroughTheExitPath) {
  const EarlyEndCase& p = Param();
  SalaryRunConfig c;
  c.dias = p.dias;
  c.neto = p.neto;
  c.cpt_agr_liq = "";
  ASSERT_TRUE(Seed(c));
  AddPaidEmployees(2);
  params.string = p.string;
  ASSERT_TRUE(StartRun());
  glo.numero = 7;
  glo.treg = 42;
  TableTraceRecorder trace;
  CallDrx74();

  EXPECT_EQ(runtime.message_texts(), p.messages);
  EXPECT_EQ(runtime.run_ends(), std::vector<RunCode>{p.end});
  for (const MessageRecord& m : runtime.messages()) {
    EXPECT_EQ(m.icon, Icon::kQuestion);
    EXPECT_EQ(m.kind, MessageKind::kConceptNotFound);
  }
  EXPECT_EQ(db.Count("NVN"), 0);
  EXPECT_EQ(db.Count("TEV"), 0);
  EXPECT_EQ(glo.numero, 7);
  EXPECT_EQ(glo.treg, 42);
  EXPECT_EQ(glo.f_final, p.period_copied ? D("2024-03-30") : Date{});
  EXPECT_TRUE(glo.tab_c.empty());
  // The passes never started.
  EXPECT_TRUE(trace.OperationsOn("NVN").empty());
  EXPECT_EQ(trace.TablesOf("RelateOpen"), kTableSet);
  EXPECT_EQ(trace.TablesOf("RelateClose"), kTableSet);
  EXPECT_TRUE(OpenTablesOfTheSet().empty());
  EXPECT_FALSE(BindLookup("EMP:CODIGO").has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyEndTest,
    ::testing::Combine(kBackendValues, ::testing::Values(
        EarlyEndCase{"ConceptMissing", "XYZ1", "30", "", {"Concepto No Ubicado XYZ1"}, false,
                     RunCode::kConceptNotFound},
        EarlyEndCase{"NoDays", "SAL", "0", "", {}, false, RunCode::kDaysBelowOne},
        EarlyEndCase{"NegativeDays", "SAL", "-3", "", {}, false, RunCode::kDaysBelowOne},
        EarlyEndCase{"DaysNotDefined", "SAL", "", "", {}, false, RunCode::kDaysBelowOne},
        EarlyEndCase{"NetPayWithoutAggregator", "SAL", "30", "NETO", {}, true,
                     RunCode::kNoAggregator})),
    BackendCaseName<EarlyEndCase>([](const EarlyEndCase& c) { return c.name; }));

TEST_P(RunTest, TableSetIsOpenedAndClosedInItsOrder) {
  ASSERT_TRUE(Seed());
  AddPaidEmployees(2);
  ASSERT_TRUE(StartRun());
  TableTraceRecorder trace;
  CallDrx74();

  std::vector<std::string> opened = kTableSet;
  opened.push_back("NVN");  // handed back to its relation manager after the passes
  EXPECT_EQ(trace.TablesOf("RelateOpen"), opened);
  EXPECT_EQ(trace.TablesOf("RelateClose"), kTableSet);
  EXPECT_TRUE(OpenTablesOfTheSet().empty());
  EXPECT_EQ(db.Count("NVN"), 2);
  EXPECT_EQ(db.Count("TEV"), 1);
}

// The records of eight tables are known by name while the passes run (the
// calculation and policy libraries look them up), and no longer afterwards.
TEST_P(RunTest, BoundNamesLiveWhileTheRunLasts) {
  ASSERT_TRUE(Seed());
  AddPaidEmployees(2);
  std::vector<std::string> missing;
  std::vector<std::string> employees_seen;
  bool other_table_bound = false;
  bool streamed = true;
  runtime.set_on_progress([&] {
    for (const char* name : kBoundNames) {
      if (!BindLookup(name).has_value()) missing.push_back(name);
    }
    other_table_bound = other_table_bound || BindLookup("MSP:CODIGO").has_value();
    if (auto code = BindLookup("EMP:CODIGO")) {
      employees_seen.push_back(static_cast<const Text<20>*>(code->address)->str());
    }
    streamed = streamed && Tables().NVN.is_streamed();
  });
  Run();

  EXPECT_TRUE(missing.empty()) << missing.front();
  EXPECT_FALSE(other_table_bound);
  // The bound field is the current record's: it follows the scan.
  EXPECT_EQ(employees_seen, (std::vector<std::string>{"E001", "E002"}));
  EXPECT_TRUE(streamed);
  for (const char* name : kBoundNames) EXPECT_FALSE(BindLookup(name).has_value()) << name;
}

// A fault that breaks the run off in the middle of its passes (here the
// progress display throwing) does not escape DRX74, and the run still leaves
// through the exit path.
TEST_P(RunTest, ExceptionInsideThePassesLeavesThroughTheExitPath) {
  ASSERT_TRUE(Seed());
  AddPaidEmployees(3);
  runtime.set_on_progress([&] {
    if (runtime.progress().size() == 2) throw std::runtime_error("display gone");
  });
  ASSERT_TRUE(StartRun());
  EXPECT_NO_THROW(CallDrx74());

  EXPECT_TRUE(OpenTablesOfTheSet().empty());
  EXPECT_FALSE(BindLookup("EMP:CODIGO").has_value());
  EXPECT_TRUE(glo.tab_c.empty());
  // The batch write was ended: the row appended before the fault is in the
  // table for every connection; no totals row was written.
  EXPECT_FALSE(Tables().NVN.is_streamed());
  EXPECT_EQ(db.Count("NVN"), 1);
  EXPECT_EQ(db.Count("TEV"), 0);
  EXPECT_EQ(runtime.run_ends(), std::vector<RunCode>{RunCode::kRunBrokenOff});
}

}  // namespace
}  // namespace payroll::test
