// The DRX74 entry: one call is one run. It creates the run state, runs the
// phases in their fixed order and leaves every run through the exit path,
// which closes the table set, empties GLO:TAB_C and closes the binding scope
// before the run state is released.

#include <memory>
#include <string>

#include "generation/amount_check.h"
#include "payroll/binding.h"
#include "payroll/dates.h"
#include "payroll/decimal.h"
#include "payroll/globals.h"
#include "payroll/host/drx74.h"
#include "payroll/host/runtime.h"
#include "payroll/table.h"
#include "run/phases.h"
#include "run/run_configuration.h"
#include "run/run_state.h"
#include "services/host.h"

namespace drx74 {
namespace {

using payroll::IgnoreResult;

// Thrown by EndRun and caught only by DRX74: skips the rest of the step that
// ended the run. Private to this file, so no routine can catch it on the way.
struct EndRunSignal {};

// Counters and NVN for the passes, then the passes, then NVN back to its
// relation manager. None of the NVN operations is examined.
void RunPasses(RunState& st) {
  payroll::Globals& glo = payroll::glo;
  st.loc.consecutivo = 1;
  st.loc.cont_emp = 0;
  glo.treg = 0;
  glo.numero = 0;
  st.loc.tot_emp = st.t.EMP.Records();

  auto& nvn = st.t.NVN;
  nvn.Close();
  IgnoreResult(nvn.Open(payroll::kReadWriteDenyNone));
  IgnoreResult(nvn.Stream());

  SalaryPass(st);  // for a net-pay run it ends with the liquidation pass

  nvn.Close();  // ends the streamed mode: the buffered rows are written here
  IgnoreResult(nvn.Flush());
  IgnoreResult(nvn.RelateOpen(0));
}

// The dispatch totals row. GLO:HORAS and GLO:VALORES hold what they held when
// DRX74 was called plus the run's rows; GLO:VALORES goes to 2 places, a third
// decimal rounded half away from zero. The append is not examined. Totals
// that are no amounts (a sum past payroll::kMaxAmount, an infinity the host
// left in GLO:VALORES) are a failed append shown at the fatal-error prompt:
// through the decimal they would be written as 0.00 or saturated.
void WriteTotalsRow(RunState& st) {
  const payroll::Globals& glo = payroll::glo;
  std::string problem = AmountProblem("valores", glo.valores);
  if (problem.empty()) problem = AmountProblem("horas", glo.horas);
  if (!problem.empty()) {
    st.end = payroll::RunCode::kTotalsNotAmounts;
    FatalPrompt(st.end, "Envio " + glo.envio + ": " + problem + "; totales no grabados");
    return;
  }
  auto& tev = st.t.TEV;
  tev.Clear(payroll::ClearMode::kBlank);
  payroll::TevRecord& r = tev.rec;
  r.tipo_nom = glo.tipo_nom;  // texts cut to their field's width
  r.clase_nom = glo.clase_nom;
  r.ano = glo.ano;
  r.mes = glo.mes;
  r.periodo = glo.prd;
  r.envio = glo.envio;
  r.horas = glo.horas;
  r.valores = Decimal::FromDouble(glo.valores).RoundToPlaces(2);
  r.numero = static_cast<double>(glo.numero);
  r.usuario = glo.usuario;
  r.fecha = payroll::Today();
  r.hora = payroll::TimeOfDay();
  r.estado = "1";
  // Not examined by the run: a refusal is noted as the transaction's
  // failure, as for every unexamined write. The host is told as well.
  const bool added = tev.Add();
  IgnoreResult(added);
  st.end = added ? payroll::RunCode::kWritten : payroll::RunCode::kTotalsNotWritten;
}

// Steps after the binding scope is open; every way out is EndRun.
[[noreturn]] void RunPhases(RunState& st) {
  payroll::glo.tab_c.Free();
  OpenTableSet(st);
  LoadRunConfiguration(st);  // ends the run itself when it cannot go on
  if (IsNetPayRun(st)) BuildConceptTable(st);

  RunPasses(st);

  if (payroll::glo.numero == 0) {
    ShowMessage(payroll::MessageKind::kDispatchNotWritten,
                "Envio " + payroll::glo.envio + " No generado - Revise", {},
                payroll::Icon::kQuestion, payroll::Buttons::kDefault);
    st.end = payroll::RunCode::kNoNovelties;
    EndRun(st);
  }
  WriteTotalsRow(st);
  EndRun(st);
}

// The host's runtime hears how the run ended; nothing it throws leaves the
// entry.
void TellRunEnd(payroll::RunCode end) {
  try {
    ReportRunEnd(end);
  } catch (...) {
  }
}

void EndBatchWrite(RunState& st) {
  try {
    if (st.t.NVN.is_streamed()) st.t.NVN.Close();
  } catch (...) {
  }
}

// The closing work of the exit path. Each step runs even when an earlier one
// failed, so that the scope is closed whatever happened to the tables.
void CloseRun(RunState& st) {
  try {
    CloseTableSet(st);
  } catch (...) {
  }
  payroll::glo.tab_c.Free();
  try {
    payroll::BindClose();
  } catch (...) {
  }
}

}  // namespace

void EndRun(RunState& /*st*/) { throw EndRunSignal{}; }

// Here beside the entry, the only one that may end the run: drx74 check
// links ReadRunConfiguration without it.
void LoadRunConfiguration(RunState& st) {
  const payroll::RunCode end = ReadRunConfiguration(st, nullptr);
  if (end != payroll::RunCode::kNone) {
    st.end = end;
    EndRun(st);
  }
}

}  // namespace drx74

// Nothing escapes the entry: EndRun is its normal way out, and any other
// exception (an allocation failure, a fault in a called library) ends the run
// through the same closing work.
extern "C" PAYROLL_EXPORT void DRX74(void) {
  using drx74::RunState;
  std::unique_ptr<RunState> st;
  try {
    st = std::make_unique<RunState>(payroll::Tables());
    payroll::BindOpen(payroll::kBindInherit);
  } catch (...) {
    drx74::TellRunEnd(payroll::RunCode::kRunBrokenOff);
    return;  // nothing was opened yet
  }
  try {
    drx74::RunPhases(*st);
  } catch (const drx74::EndRunSignal&) {
  } catch (...) {
    // Broken off inside the passes: end NVN's batch-write mode, so that the
    // thread's connection is not left inside it. The rows appended so far
    // stay; no totals row is written for them.
    drx74::EndBatchWrite(*st);
    st->end = payroll::RunCode::kRunBrokenOff;
  }
  drx74::CloseRun(*st);
  const payroll::RunCode end =
      st->end == payroll::RunCode::kNone ? payroll::RunCode::kRunBrokenOff : st->end;
  st.reset();
  drx74::TellRunEnd(end);
}
