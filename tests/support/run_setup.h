// A run set up the way the host sets it up before it calls DRX74.
#ifndef TESTS_SUPPORT_RUN_SETUP_H_
#define TESTS_SUPPORT_RUN_SETUP_H_

#include <string>

#include <gtest/gtest.h>

#include "payroll/dates.h"
#include "payroll/host/clock.h"
#include "payroll/host/runtime.h"
#include "support/fixed_clock.h"
#include "support/fixtures.h"
#include "support/scripted_runtime.h"
#include "support/temp_database.h"

namespace payroll::test {

// The run as the host describes it in the globals.
struct RunParams {
  std::string tipo_nom = "01";
  std::string clase_nom = "01";
  std::string ano = "2024";
  std::string mes = "03";
  std::string prd = "01";
  std::string envio = "01";
  std::string string = "SAL";  // GLO:STRING: the run concept first
  std::string usuario = "tester";
  std::string pathdll;  // folder of the policy libraries, with its separator
};

// On the calling thread's open database: resets every global to its start
// value, sets the run globals from `p` (GLO:DRIVERPEGAR is the store's
// concatenation operator), opens NOM and TNM through their relation
// managers, fills the CPR record from the calendar row of the run's type,
// class, year, month and period (fails when there is none), installs the
// runtime and the clock and sets GLO:NUMERO, GLO:TREG, GLO:HORAS and
// GLO:VALORES to 0.
::testing::AssertionResult PrepareRun(const RunParams& p, HostRuntime& runtime, Clock& clock);
// Calls the module's entry.
void CallDrx74();
// Undoes PrepareRun's host side: closes NOM and TNM, removes the runtime and
// the clock.
void EndHostRun();

// Day numbers from "YYYY-MM-DD" (the test fails on a bad date) and times.
Date D(const char* iso);
Time T(int hour, int minute, int second);

// Base fixture of the run scenarios: a fresh database on the back end given
// (support/on_each_backend.h runs a scenario on each), a scripted runtime, a
// clock fixed at 2024-04-02 10:30:00. Seed the database, then StartRun() and
// CallDrx74(); TearDown undoes the host side. SetUp skips the test when its
// back end is not available; a subclass's SetUp returns when
// SetUpFailedOrSkipped().
class RunFixture : public ::testing::Test {
 protected:
  explicit RunFixture(Backend backend = Backend::kSqlite);
  void SetUp() override;
  static bool SetUpFailedOrSkipped() { return HasFatalFailure() || IsSkipped(); }
  void TearDown() override;

  // Seeds SeedSalaryRun(db, config) with the run's type, class and period.
  ::testing::AssertionResult Seed(const SalaryRunConfig& config = {});
  ::testing::AssertionResult StartRun() { return PrepareRun(params, runtime, clock); }
  // StartRun, then DRX74; the test fails when the run could not be prepared.
  void Run();

  TempDatabase db;
  ScriptedRuntime runtime;
  FixedClock clock;
  RunParams params;
};

}  // namespace payroll::test

#endif  // TESTS_SUPPORT_RUN_SETUP_H_
