// What a run would read and decide, without running it: the configuration
// phase, the concept table, the policy library up to its call and each
// employee's salary decision, made by the run's own routines (run
// configuration, concept table build, salary decision, policy file name and
// loader), so that drx74 check and the run cannot disagree. Writes no
// table.
//
// Not exported from the module: the host links these objects itself.
#ifndef DRX74_RUN_RUN_CHECK_H_
#define DRX74_RUN_RUN_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "generation/salary_novelty.h"
#include "payroll/host/library_call.h"
#include "payroll/host/run_codes.h"
#include "run/run_configuration.h"

namespace drx74 {

// One employee the run would report or leave without a novelty.
struct CheckedEmployee {
  std::string codigo;
  SalaryOutcome outcome;
  double salary = 0.0;     // HSL:SALARIO found (0 when none)
  std::string problem;     // a value the novelty's columns cannot hold, when not empty
};

// One row of the aggregator's chain.
struct ChainMember {
  std::string concepto;
  double porcentaje = 0.0;
  bool found = false;     // CPT has the concept
  bool in_table = false;  // the concept table took it
};

struct RunCheck {
  // Why the run would end in its configuration; kNone when it goes on.
  payroll::RunCode end = payroll::RunCode::kNone;
  ConfigurationTrace configuration;
  std::string concepto;       // LOC:CONCEPTO
  std::string descripcion;    // of the run concept
  std::string factor;         // TLC:FACTOR as the run uses it ("100.00")
  std::string grb_hrs, ctl_ing, redondeo, neto, agr_liq;
  int32_t dias = 0;
  std::string cpt_salario;    // VSY:CPT_SALARIO
  bool net_pay = false;

  // A net-pay run's payroll type, concept table and policy library.
  bool payroll_type_found = false;
  std::string politica;       // NOM:POLITICA
  bool parametriza = false;
  bool suma_ajuste = false;
  std::vector<ChainMember> chain;
  size_t table_entries = 0;   // GLO:N_CPT
  std::string policy_file;    // LOC:DLL_POLITICA as the run builds it
  int policy_result = payroll::kCallOk;  // as the run's call would end before the entry
  payroll::LibraryProbe policy;

  // Employees of the run's type and class.
  int64_t of_type_class = 0;
  int64_t inactive = 0;             // a status that is not blank: left out by both passes
  int64_t hired_after = 0;          // hired after the period: left out of the salary pass
  int64_t salary_pass = 0;          // counted by the salary pass
  int64_t novelties = 0;            // would get a salary novelty
  int64_t net_pass = 0;             // handled by the net pass
  std::vector<CheckedEmployee> reported;  // the salary pass's messages and refusals, in order
  // The salary novelties' totals as the totals row would count them, and
  // why they cannot be written there (empty when they can).
  double value_sum = 0.0;
  double hours_sum = 0.0;
  std::string totals_problem;
};

// With the run described in the globals and the CPR record, and NOM and TNM
// open, as the host does before DRX74 (payroll/host/drx74.h): reads what a
// run would read into `out`. Messages and prompts of the configuration go
// to the installed runtime; the library is loaded but its entry not
// called. Opens and closes the run's table set and binding scope.
void CheckRun(RunCheck* out);

}  // namespace drx74

#endif  // DRX74_RUN_RUN_CHECK_H_
