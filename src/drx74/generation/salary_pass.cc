// Salary novelty pass: one salary novelty for every active employee of the
// run's type and class hired by the end of the period who has a salary.

#include <cstdint>
#include <string>
#include <string_view>

#include "payroll/dates.h"
#include "payroll/decimal.h"
#include "payroll/globals.h"
#include "payroll/host/calc.h"
#include "payroll/records.h"
#include "payroll/table.h"
#include "payroll/text.h"
#include "generation/salary_novelty.h"
#include "run/phases.h"
#include "run/progress_text.h"
#include "services/host.h"

namespace drx74 {
namespace {

using payroll::Cut;
using payroll::TextEq;
using payroll::TrimRight;


// Progress: the employee is counted against all records of EMP; the
// percentage is the integer quotient, its fraction dropped (0 for an empty
// table).
void ShowProgress(RunState& st, const payroll::EmpRecord& emp) {
  payroll::Globals& glo = payroll::glo;
  ++st.loc.cont_emp;
  const int64_t product = int64_t{st.loc.cont_emp} * 100;
  glo.treg = st.loc.tot_emp == 0 ? 0 : static_cast<int32_t>(product / st.loc.tot_emp);
  SetProgressText("Generando ", emp);
  RefreshProgress(payroll::ProgressPhase::kSalaryPass);
}

// The fraction of the period an employee hired inside it earns: the days
// from the hire date to the period end over the days of the whole period,
// both ends included, in decimal arithmetic. Hired on the 16th of a 30-day
// period: 15/30. Never above 1.
double Proration(payroll::Date hired, payroll::Date start, payroll::Date end) {
  const int64_t worked = int64_t{end.day} - hired.day + 1;
  const int64_t period = int64_t{end.day} - start.day + 1;
  if (period <= 0 || worked >= period) return 1.0;
  if (worked <= 0) return 0.0;
  return (Decimal::FromInt(worked) / Decimal::FromInt(period)).ToDouble();
}

void ReportNoSalary(const payroll::EmpRecord& emp) {
  ShowMessage(payroll::MessageKind::kNoSalary,
              "Empleado " + emp.codigo.str() + " sin salario definido");
}

// Steps 5 to 12 for one employee who passed the filters.
void SalaryNovelty(RunState& st, const Factor& factor) {
  const payroll::EmpRecord& emp = st.t.EMP.rec;
  ShowProgress(st, emp);
  switch (DecideSalaryNovelty(st, factor)) {
    case SalaryOutcome::kNovelty:
      WriteNovelty(st);
      return;
    case SalaryOutcome::kNoHistory:
    case SalaryOutcome::kNoDayBase:
    case SalaryOutcome::kSalaryNotPositive:
      ReportNoSalary(emp);
      return;
    case SalaryOutcome::kNoValue:
      return;
  }
}

}  // namespace

Factor RunFactor(RunState& st) {
  // A factor of 0 or less counts as 100 %.
  if (st.tlc.factor <= Decimal()) st.tlc.factor = Decimal::FromInt(100);
  return Factor{(st.tlc.factor / Decimal::FromInt(100)).ToDouble(), st.tlc.factor.ToDouble()};
}

// Type and class are compared field by field, each cut to its 4-character
// field: compared joined, type "010" class "2" would pass for "01" "02".
bool InRunTypeAndClass(const payroll::EmpRecord& emp) {
  return TextEq(emp.tipo_nom, Cut(payroll::glo.tipo_nom, 4)) &&
         TextEq(emp.clase_nom, Cut(payroll::glo.clase_nom, 4));
}

bool TakenBySalaryPass(const payroll::EmpRecord& emp) {
  // Hired on the last day counts.
  return payroll::IsBlank(emp.estado) && !(emp.f_ingreso > payroll::glo.f_final);
}

SalaryOutcome DecideSalaryNovelty(RunState& st, const Factor& factor) {
  const payroll::Globals& glo = payroll::glo;
  const payroll::EmpRecord& emp = st.t.EMP.rec;
  st.wrk.proporcion = 1.0;
  if (emp.f_ingreso > glo.f_inicial && st.tlc.ctl_ing.view() == "S") {
    st.wrk.proporcion = Proration(emp.f_ingreso, glo.f_inicial, glo.f_final);
  }

  st.wrk.salario_dia = 0.0;
  st.t.HSL.Clear(payroll::ClearMode::kBlank);
  st.wrk.res_hsl = payroll::O_CNSHSL();
  if (st.wrk.res_hsl != 0) return SalaryOutcome::kNoHistory;
  // A day base of 0 or less is a payroll type without salary definition: it
  // gets the same message rather than an infinite or undefined daily salary.
  const payroll::TnmRecord& tnm = st.t.TNM.rec;
  if (!(tnm.dias_base > 0.0)) return SalaryOutcome::kNoDayBase;
  st.wrk.salario_dia = st.t.HSL.rec.salario / tnm.dias_base;
  if (!(st.wrk.salario_dia > 0.0)) return SalaryOutcome::kSalaryNotPositive;

  st.wrk.horas = 0.0;
  const double dias = static_cast<double>(st.tlc.dias);
  const double f = factor.fraction;
  st.wrk.valor = ((st.wrk.salario_dia * dias) * f) * st.wrk.proporcion;
  if (st.tlc.grb_hrs.view() == "S") {
    st.wrk.horas = ((dias * tnm.horas_dia) * f) * st.wrk.proporcion;
  }
  if (!(st.wrk.valor > 0.0)) return SalaryOutcome::kNoValue;

  st.loc.cpt_nov = st.loc.concepto;
  if (IsNetPayRun(st)) {
    // Salary novelties of a net-pay run carry the system's salary concept
    // and the period's full hours, whatever the hours switch and proration.
    st.loc.cpt_nov = Cut(st.t.VSY.rec.cpt_salario, 4);
    st.wrk.horas = ((dias * tnm.horas_dia) * factor.percent) / 100.0;
  }
  return SalaryOutcome::kNovelty;
}

void SalaryPass(RunState& st) {
  const payroll::Globals& glo = payroll::glo;
  auto& emp = st.t.EMP;
  emp.Clear(payroll::ClearMode::kLowest);
  emp.rec.tipo_nom = Cut(glo.tipo_nom, 4);
  emp.rec.clase_nom = Cut(glo.clase_nom, 4);
  // A scan that cannot be positioned reads nothing, like an empty type.
  payroll::IgnoreResult(emp.Set(payroll::key::kEmpLlave2));
  const Factor factor = RunFactor(st);
  // Any read error ends the scan, as the end of the table does.
  while (emp.Next()) {
    if (!InRunTypeAndClass(emp.rec)) break;
    if (!TakenBySalaryPass(emp.rec)) continue;
    SalaryNovelty(st, factor);
  }

  if (!IsNetPayRun(st)) return;
  // The net novelties carry the hours the scan left only when hours are
  // recorded.
  if (st.tlc.grb_hrs.view() != "S") st.wrk.horas = 0.0;
  LiquidationPass(st);
}

}  // namespace drx74
