/*
 * Puts the host's side of a run in place before DRX74 is called and takes it away afterwards.
 * PrepareRun passes the run's description through the globals and the thread's table records, then
 * installs the runtime and clock by address, so both must live until EndHostRun removes them.
 * RunFixture owns these objects with the database and ties the steps to a test's set-up and
 * tear-down.
 */
#include "support/run_setup.h"

#include "payroll/error.h"
#include "payroll/globals.h"
#include "payroll/host/clock.h"
#include "payroll/host/database.h"
#include "payroll/host/drx74.h"
#include "payroll/records.h"
#include "payroll/table.h"
#include "payroll/tables.h"

namespace payroll::test {

::testing::AssertionResult PrepareRun(const RunParams& p, HostRuntime& runtime, Clock& clock) {
  // Comes before every other assignment, since it wipes whatever an earlier run left in the
  // globals.
  glo = Globals{};
  glo.tipo_nom = p.tipo_nom;
  glo.clase_nom = p.clase_nom;
  glo.ano = p.ano;
  glo.mes = p.mes;
  glo.prd = p.prd;
  glo.envio = p.envio;
  glo.string = p.string;
  glo.usuario = p.usuario;
  glo.pathdll = p.pathdll;
  glo.driverpegar = ConcatOperator();

  // NOM and TNM are not in the run's table set: the run reads the payroll
  // type from NOM, the salary lookup the type's parameters from TNM.
  ThreadTables& t = Tables();
  IgnoreResult(t.NOM.RelateOpen(0));
  IgnoreResult(t.TNM.RelateOpen(0));

  // The host reads the calendar row into the CPR record and leaves it there.
  if (!t.CPR.RelateOpen(0)) {
    return ::testing::AssertionFailure() << "CPR cannot be opened: " << Error();
  }
  t.CPR.Clear();
  // Fetch looks the row up by the key fields in the record, so they are set after Clear and before
  // the call.
  t.CPR.rec.tipo_nom = p.tipo_nom;
  t.CPR.rec.clase_nom = p.clase_nom;
  t.CPR.rec.ano = p.ano;
  t.CPR.rec.mes = p.mes;
  t.CPR.rec.periodo = p.prd;
  // The result is kept so that CPR is closed whether or not the row was found.
  const bool found = t.CPR.Fetch(key::kCprLlave);
  t.CPR.RelateClose(0);
  if (!found) {
    return ::testing::AssertionFailure() << "no calendar row for " << p.tipo_nom << "/"
                                         << p.clase_nom << " " << p.ano << "-" << p.mes
                                         << " period " << p.prd;
  }

  InstallRuntime(&runtime);
  InstallClock(&clock);
  glo.numero = 0;
  glo.treg = 0;
  glo.horas = 0.0;
  glo.valores = 0.0;
  return ::testing::AssertionSuccess();
}

void CallDrx74() { DRX74(); }

void EndHostRun() {
  Tables().NOM.RelateClose(0);
  Tables().TNM.RelateClose(0);
  InstallRuntime(nullptr);
  InstallClock(nullptr);
}

Date D(const char* iso) {
  const auto d = ParseDate(iso);
  // EXPECT, because a fatal assertion cannot be used in a function that returns a value; the test
  // is marked failed and goes on with a default date.
  EXPECT_TRUE(d.has_value()) << "bad date " << iso;
  return d.value_or(Date{});
}

Time T(int hour, int minute, int second) {
  const auto t = MakeTime(hour, minute, second);
  EXPECT_TRUE(t.has_value()) << "bad time";
  return t.value_or(Time{});
}

RunFixture::RunFixture(Backend backend) : db(backend), clock(D("2024-04-02"), T(10, 30, 0)) {}

void RunFixture::SetUp() {
  if (db.unavailable()) {
    GTEST_SKIP() << "PAYROLL_TEST_PG is not set (bash scripts/start-postgres.sh starts a server)";
  }
  ASSERT_TRUE(db.ok()) << db.error();
}

// GoogleTest also calls this after SetUp has skipped or failed, when no run was prepared.
void RunFixture::TearDown() { EndHostRun(); }

::testing::AssertionResult RunFixture::Seed(const SalaryRunConfig& config) {
  SalaryRunConfig c = config;
  // The run's own values replace those in the config, but the calendar dates and the concept do
  // not follow: a test that sets params.mes to "04" still gets 2024-03-01 as F_INICIAL unless it
  // changes that too.
  c.tipo_nom = params.tipo_nom;
  c.clase_nom = params.clase_nom;
  c.ano = params.ano;
  c.mes = params.mes;
  c.periodo = params.prd;
  return SeedSalaryRun(db, c);
}

void RunFixture::Run() {
  // A failure here leaves only Run, before DRX74; the calling test body carries on.
  ASSERT_TRUE(StartRun());
  CallDrx74();
}

}  // namespace payroll::test
