// One employee's salary novelty as the salary pass decides it, for the pass
// and for drx74 check: one routine decides, so that the two cannot
// disagree.
#ifndef DRX74_GENERATION_SALARY_NOVELTY_H_
#define DRX74_GENERATION_SALARY_NOVELTY_H_

#include "payroll/records.h"
#include "run/run_state.h"

namespace drx74 {

// The run concept's factor as the multipliers of the novelty, formed once
// for the run by RunFactor, which first replaces a factor of 0 or less in
// TLC:FACTOR by 100 (the change stays for the rest of the run).
struct Factor {
  double fraction;  // factor / 100
  double percent;   // factor
};
Factor RunFactor(RunState& st);

// True when the employee is of the run's type and class (GLO:TIPO_NOM,
// GLO:CLASE_NOM), compared field by field: the scans end at the first who
// is not.
bool InRunTypeAndClass(const payroll::EmpRecord& emp);

// True when the salary pass takes the employee (of the run's type and
// class): a blank status, hired by the period's end (GLO:F_FINAL; the same
// day counts).
bool TakenBySalaryPass(const payroll::EmpRecord& emp);

enum class SalaryOutcome {
  kNovelty,           // WRK:VALOR above 0: a novelty is written
  kNoHistory,         // no salary history in force at the period's end: "sin salario definido"
  kNoDayBase,         // the payroll type's day base (TNM) is 0 or less, or TNM has no row
  kSalaryNotPositive, // the salary in force is 0 or less
  kNoValue,           // the value is not above 0: no novelty, no message
};

// For the current EMP record, taken by the pass: the proration, the salary
// lookup (O_CNSHSL, with HSL cleared first) and the value and hours, into
// WRK:PROPORCION, WRK:SALARIO_DIA, WRK:RES_HSL, WRK:VALOR and WRK:HORAS,
// and LOC:CPT_NOV for a novelty (VSY:CPT_SALARIO and the period's full
// hours in a net-pay run). Leaves HSL and TNM as O_CNSHSL leaves them.
// Shows nothing and writes nothing.
SalaryOutcome DecideSalaryNovelty(RunState& st, const Factor& factor);

}  // namespace drx74

#endif  // DRX74_GENERATION_SALARY_NOVELTY_H_
