// The recording test policy (see recording_policy.h).
#include "drx74/recording_policy.h"

#include <cstring>

#include "payroll/binding.h"
#include "payroll/concept_entry.h"
#include "payroll/export.h"
#include "payroll/globals.h"
#include "payroll/policy.h"
#include "payroll/tables.h"

namespace {

// Holds one state object that the test fills before a run and reads afterwards through the
// exported getter. The policy entry first snapshots the run's globals into it, then appends the
// requested MLQ rows and, if told, list entries. The list sizes therefore exclude what this call
// adds.
recording_policy::State& TheState() {
  static recording_policy::State state;
  return state;
}

void Record(recording_policy::Seen& seen) {
  const payroll::Globals& glo = payroll::glo;
  // Drops the previous call's tab_c, bound names and failed_appends, which would otherwise
  // accumulate.
  seen = recording_policy::Seen();
  seen.nmbemp = glo.nmbemp.str();
  seen.e_d = glo.e_d.str();
  seen.variablealfa = glo.variablealfa.str();
  seen.tipprc = glo.tipprc.str();
  seen.tipnmn = glo.tipnmn.str();
  seen.regcpt = glo.regcpt;
  seen.treg = glo.treg;
  seen.n_cpt = glo.n_cpt;
  seen.wsumaju = glo.wsumaju;
  seen.tab_d_size = glo.tab_d.size();
  seen.tab_n_size = glo.tab_n.size();
  for (const payroll::TbcEntry& e : glo.tab_c) {
    // Sized up front, so the copy keeps embedded zero bytes.
    std::string bytes(sizeof e, '\0');
    std::memcpy(bytes.data(), &e, sizeof e);
    seen.tab_c.push_back(std::move(bytes));
  }
  for (const std::string& name : TheState().names_to_look_up) {
    seen.bound[name] = payroll::BindLookup(name).has_value();
  }
}

void WriteResults(recording_policy::State& state) {
  auto& mlq = payroll::Tables().MLQ;
  for (const recording_policy::MlqRow& row : state.mlq_rows) {
    mlq.Clear();
    mlq.rec.tipo_nom = row.tipo_nom;
    mlq.rec.clase_nom = row.clase_nom;
    mlq.rec.ano = row.ano;
    mlq.rec.mes = row.mes;
    mlq.rec.periodo = row.periodo;
    mlq.rec.empleado = row.empleado;
    mlq.rec.concepto = row.concepto;
    mlq.rec.valor = row.valor;
    // A failure doesn't stop the loop: if one of three rows fails, the count is 1 and the others
    // are still tried.
    if (!mlq.Add()) ++state.seen.failed_appends;
  }
}

}  // namespace

extern "C" PAYROLL_EXPORT recording_policy::State* recording_policy_state(void) {
  return &TheState();
}

PAYROLL_POLICY_ENTRY() {
  recording_policy::State& state = TheState();
  ++state.calls;
  // Must come before WriteResults, since resetting seen would erase the failures counted there.
  Record(state.seen);
  WriteResults(state);
  if (state.fill_lists) {
    payroll::glo.tab_d.Add({"D1", "left by the policy"});
    payroll::glo.tab_n.Add({"N1", "left by the policy"});
  }
}
