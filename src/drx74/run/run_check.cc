/*
 * Replays a run's decisions and copies their results into a RunCheck, appending no novelty or
 * totals row. CheckRun owns the run state and the closing work, and Check does the reading in
 * between. The order in Check matters: the configuration phase fills st.tlc, which decides whether
 * this is a net-pay run and names the aggregator, and the concept table must stand in GLO:TAB_C
 * before the chain is compared with it. The employee pass comes last and uses the run factor.
 */
#include "run/run_check.h"

#include <memory>
#include <string>

#include "generation/amount_check.h"
#include "payroll/binding.h"
#include "payroll/globals.h"
#include "payroll/records.h"
#include "payroll/table.h"
#include "payroll/text.h"
#include "run/phases.h"
#include "services/policy_call.h"

namespace drx74 {
namespace {

using payroll::Cut;
using payroll::TextEq;
using payroll::TrimRight;

// Makes an owned copy, because a view into a table record changes with the next row read.
std::string Field(std::string_view v) { return std::string(TrimRight(v)); }

// The aggregator's chain rows as the build and the net pass walk them.
void ReadChain(RunState& st, RunCheck* out) {
  auto& cad = st.t.CAD;
  auto& cpt = st.t.CPT;
  cad.Clear(payroll::ClearMode::kLowest);
  cad.rec.agrupador = st.tlc.agr_liq;
  if (!cad.Set(payroll::key::kCadLlave)) return;
  while (cad.Next()) {
    // Rows come in key order, so the first row of another aggregator ends the chain.
    if (!TextEq(cad.rec.agrupador, st.tlc.agr_liq)) break;
    ChainMember m;
    m.concepto = Field(cad.rec.concepto);
    m.porcentaje = cad.rec.porcentaje;
    out->chain.push_back(m);
  }
  for (ChainMember& m : out->chain) {
    cpt.Clear(payroll::ClearMode::kBlank);
    cpt.rec.codigo = m.concepto;
    m.found = cpt.Fetch(payroll::key::kCptLlave);
    for (const payroll::TbcEntry& e : payroll::glo.tab_c) {
      if (TextEq(e.codigo, m.concepto)) m.in_table = true;
    }
  }
}

// The policy library as the liquidation pass would call it, short of the
// entry (services/policy_call.h's rules, then the loader's).
void ProbePolicy(RunState& st, RunCheck* out) {
  const std::string_view politica = st.t.NOM.rec.politica;
  out->politica = Field(politica);
  const std::string file_name = PolicyFileName(payroll::glo.pathdll, politica);
  // The field may cut a long name, so policy_file can be shorter than the full name whose length
  // is tested below.
  st.loc.dll_politica = file_name;
  out->policy_file = st.loc.dll_politica.str();
  const std::string_view name = TrimRight(file_name);
  if (!IsPlainFileName(politica) || name.size() > decltype(st.loc.dll_politica)::kWidth) {
    out->policy_result = payroll::kCallNameRefused;
    out->policy.result = payroll::kCallNameRefused;
    return;
  }
  out->policy = payroll::ProbeLibrary(name);
  out->policy_result = out->policy.result;
}

// Both passes' employees, in EMP:EMPLLAVE2 order, decided as the salary
// pass decides them.
void ReadEmployees(RunState& st, RunCheck* out) {
  const payroll::Globals& glo = payroll::glo;
  auto& emp = st.t.EMP;
  emp.Clear(payroll::ClearMode::kLowest);
  emp.rec.tipo_nom = Cut(glo.tipo_nom, 4);
  emp.rec.clase_nom = Cut(glo.clase_nom, 4);
  if (!emp.Set(payroll::key::kEmpLlave2)) return;
  const Factor factor = RunFactor(st);
  while (emp.Next()) {
    if (!InRunTypeAndClass(emp.rec)) break;
    ++out->of_type_class;
    if (!payroll::IsBlank(emp.rec.estado)) {
      ++out->inactive;
      continue;
    }
    // Counted before the hire-date test: of 10 rows with 2 not blank in status and 3 hired after,
    // net_pass is 8 and salary_pass 5.
    ++out->net_pass;
    if (!TakenBySalaryPass(emp.rec)) {
      ++out->hired_after;
      continue;
    }
    ++out->salary_pass;
    const SalaryOutcome outcome = DecideSalaryNovelty(st, factor);
    if (outcome == SalaryOutcome::kNovelty) {
      // The writer refuses a value or hours its columns cannot hold.
      std::string problem = AmountProblem("valor", st.wrk.valor);
      if (problem.empty()) problem = AmountProblem("horas", st.wrk.horas);
      if (problem.empty()) {
        ++out->novelties;
        out->value_sum += RoundedNoveltyValue(st.wrk.valor, st.tlc.redondeo);
        out->hours_sum += st.wrk.horas;
        continue;
      }
      // The outcome stays kNovelty here; only the non-empty problem tells this entry from a
      // written novelty.
      out->reported.push_back({Field(emp.rec.codigo), outcome, st.t.HSL.rec.salario, problem});
      continue;
    }
    // Such an employee counts in salary_pass but appears neither in novelties nor in reported.
    if (outcome == SalaryOutcome::kNoValue) continue;
    out->reported.push_back({Field(emp.rec.codigo), outcome,
                             outcome == SalaryOutcome::kNoHistory ? 0.0 : st.t.HSL.rec.salario, ""});
  }
  // The loop counts net_pass for any run, so it is cleared when no net pass would follow.
  if (!IsNetPayRun(st)) out->net_pass = 0;
  out->totals_problem = AmountProblem("valores", out->value_sum);
  if (out->totals_problem.empty()) out->totals_problem = AmountProblem("horas", out->hours_sum);
}

void Check(RunState& st, RunCheck* out) {
  payroll::glo.tab_c.Free();
  OpenTableSet(st);
  out->end = ReadRunConfiguration(st, &out->configuration);
  out->concepto = st.loc.concepto.str();
  out->descripcion = Field(st.t.CPT.rec.descripcion);
  out->factor = st.tlc.factor.ToString(2);
  out->dias = st.tlc.dias;
  out->grb_hrs = Field(st.tlc.grb_hrs);
  out->ctl_ing = Field(st.tlc.ctl_ing);
  out->redondeo = Field(st.tlc.redondeo);
  out->neto = Field(st.tlc.neto);
  out->agr_liq = Field(st.tlc.agr_liq);
  out->cpt_salario = Field(st.t.VSY.rec.cpt_salario);
  out->net_pay = IsNetPayRun(st);
  // Tested after the copies, so a run ended by Dias 0 still shows its concept, factor and days.
  if (out->end != payroll::RunCode::kNone) return;
  if (out->net_pay) {
    BuildConceptTable(st);
    out->table_entries = payroll::glo.tab_c.size();
    out->payroll_type_found = st.payroll_type_found;
    out->parametriza = st.wrk.parametriza == 1.0;
    out->suma_ajuste = payroll::glo.wsumaju == 1;
    ProbePolicy(st, out);
    ReadChain(st, out);
  }
  // Kept in case ReadEmployees throws, since CheckRun then reports what was filled in so far.
  out->factor = st.tlc.factor.ToString(2);
  ReadEmployees(st, out);
  out->factor = st.tlc.factor.ToString(2);
}

}  // namespace

void CheckRun(RunCheck* out) {
  *out = RunCheck{};
  auto st = std::make_unique<RunState>(payroll::Tables());
  // Outside the try: a failure here goes to the caller, with no table opened yet.
  payroll::BindOpen(payroll::kBindInherit);
  try {
    Check(*st, out);
  } catch (...) {
    out->end = payroll::RunCode::kRunBrokenOff;
  }
  // Each closing step has its own try, so a failure in closing the tables cannot leave the binding
  // scope open.
  try {
    CloseTableSet(*st);
  } catch (...) {
  }
  payroll::glo.tab_c.Free();
  try {
    payroll::BindClose();
  } catch (...) {
  }
}

}  // namespace drx74
