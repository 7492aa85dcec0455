// Liquidation pass: hands the run to the payroll type's policy library, then
// nets every eligible employee of the run's type and class.

#include <cstdint>
#include <string>
#include <string_view>

#include "payroll/decimal.h"
#include "payroll/globals.h"
#include "payroll/records.h"
#include "payroll/table.h"
#include "payroll/text.h"
#include "run/phases.h"
#include "run/progress_text.h"
#include "services/host.h"
#include "services/policy_call.h"

namespace drx74 {
namespace {

using payroll::Cut;
using payroll::TextEq;
using payroll::TrimRight;

// count * 100 / total, the fraction dropped; 0 for an empty table.
int32_t Percent(int32_t count, int32_t total) {
  return total == 0 ? 0 : static_cast<int32_t>(int64_t{count} * 100 / total);
}

// Loads the policy library and calls its entry. A failed call is shown, and
// when the user goes on the run continues as after a successful one.
void CallPolicyLibrary(RunState& st) {
  const std::string_view politica = st.t.NOM.rec.politica;
  // The whole name is called, or none: a name longer than the field is
  // refused, not cut to another file's name.
  const std::string file_name = PolicyFileName(payroll::glo.pathdll, politica);
  st.loc.dll_politica = file_name;
  std::string why;
  st.wrk.res_call =
      CallPolicy(politica, file_name, decltype(st.loc.dll_politica)::kWidth, &why);
  if (st.wrk.res_call != 0) {
    // A library refused as untrusted says which entry is at fault and how
    // to put it right after the name.
    std::string text = "Politica " + st.loc.dll_politica.str();
    if (!why.empty()) text += " (" + why + ")";
    ShowMessage(payroll::MessageKind::kPolicyNotLoaded, text, " No ubicada ",
                payroll::Icon::kQuestion, payroll::Buttons::kOk);
    FatalPrompt(payroll::PolicyCallCode(st.wrk.res_call), std::to_string(st.wrk.res_call));
  }
}

// The employee pass: the run's type and class in EMP:EMPLLAVE2 order,
// blank status only, no hire-date test.
void NetEmployees(RunState& st) {
  payroll::Globals& glo = payroll::glo;
  auto& emp = st.t.EMP;
  // The scan's type and class; every row read is compared with them field
  // by field.
  const std::string_view tipo_nom = TrimRight(Cut(glo.tipo_nom, 4));
  const std::string_view clase_nom = TrimRight(Cut(glo.clase_nom, 4));

  emp.Clear(payroll::ClearMode::kLowest);
  emp.rec.tipo_nom = tipo_nom;
  emp.rec.clase_nom = clase_nom;
  payroll::IgnoreResult(emp.Set(payroll::key::kEmpLlave2));
  while (emp.Next()) {
    if (!TextEq(emp.rec.tipo_nom, tipo_nom) || !TextEq(emp.rec.clase_nom, clase_nom)) break;
    if (!payroll::IsBlank(emp.rec.estado)) continue;

    ++st.loc.cont_emp;
    glo.treg = Percent(st.loc.cont_emp, st.loc.tot_emp);
    SetProgressText("Neto de ", emp.rec);
    RefreshProgress(payroll::ProgressPhase::kNetPass);

    EmployeeNet(st);
  }
}

}  // namespace

void LiquidationPass(RunState& st) {
  payroll::Globals& glo = payroll::glo;

  // The policy library's inputs.
  glo.nmbemp = "Inicia Liquidacion ";
  RefreshProgress(payroll::ProgressPhase::kPolicyCall);
  glo.e_d = "";
  glo.variablealfa = "FilExc";
  glo.tipprc = "L";
  glo.tipnmn = "N";
  glo.regcpt = 0;
  glo.treg = 0;
  glo.tab_d.Free();
  glo.tab_n.Free();

  CallPolicyLibrary(st);
  ResetCursor();

  glo.treg = 0;
  st.loc.cont_emp = 0;
  st.loc.tot_emp = st.t.EMP.Records();
  // Whatever the library left in its lists is discarded.
  glo.tab_n.Free();
  glo.tab_d.Free();

  NetEmployees(st);
  // The purges' deletions may still be on their way: flushing NVN brings
  // in their counts.
  payroll::IgnoreResult(st.t.NVN.Flush());
  ReportPurged(st.purged.rows());
}

}  // namespace drx74
