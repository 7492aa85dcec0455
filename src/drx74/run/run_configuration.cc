// The configuration phase: the first rows of VSY and PRF, the run concept and
// its factor, the run settings (TLC) and the period dates. A missing concept,
// a period without days and a net-pay run without aggregator end the run.

#include <string>
#include <string_view>

#include "payroll/convert.h"
#include "payroll/decimal.h"
#include "payroll/error.h"
#include "payroll/globals.h"
#include "payroll/host/calc.h"
#include "payroll/records.h"
#include "payroll/table.h"
#include "payroll/text.h"
#include "run/phases.h"
#include "services/host.h"

namespace drx74 {
namespace {

using payroll::Cut;
using payroll::IgnoreResult;
using payroll::O_VARCPT;
using payroll::TrimRight;

// Installs `sql` on the table through its statement buffer and reads the
// first row into the record. A refused statement shows the fatal-error
// prompt; when the user goes on, the fetch is still made (and fails), and
// whether a row came back is not examined.
template <size_t N>
void ReadFirstRow(payroll::TableBase& table, Text<N>& buffer, std::string_view sql) {
  buffer = sql;
  if (!table.InstallSql(TrimRight(buffer))) {
    FatalPrompt(payroll::RunCode::kConfigurationRefused, payroll::Error() + " " + payroll::FileError());
  }
  IgnoreResult(table.AccessNext());
}

}  // namespace

void LoadRunConfiguration(RunState& st) {
  payroll::Globals& glo = payroll::glo;
  ReadFirstRow(st.t.VSY, st.loc.sql_vsy, "SELECT * FROM VSY");
  ReadFirstRow(st.t.PRF, st.loc.sql_prf, "SELECT * FROM PRF");

  // Only the first four characters of GLO:STRING name the run concept.
  st.loc.concepto = Cut(glo.string, 4);
  auto& cpt = st.t.CPT;
  cpt.Clear(payroll::ClearMode::kBlank);
  cpt.rec.codigo = st.loc.concepto;
  if (!cpt.Fetch(payroll::key::kCptLlave)) {
    ShowMessage(payroll::MessageKind::kConceptNotFound,
                "Concepto No Ubicado " + st.loc.concepto.str(), {}, payroll::Icon::kQuestion,
                payroll::Buttons::kDefault);
    st.end = payroll::RunCode::kConceptNotFound;
    EndRun(st);
  }
  // A third decimal of the factor is rounded, half away from zero.
  st.tlc.factor = Decimal::FromDouble(cpt.rec.factor).RoundToPlaces(2);

  // Payroll-type settings are scoped by the type's text followed directly by
  // the class's text.
  const std::string scope = glo.tipo_nom + glo.clase_nom;
  const std::string_view code = cpt.rec.codigo;

  st.tlc.dias = payroll::TextToInt32(O_VARCPT("Dias", scope, "Nm", code, 1));
  if (st.tlc.dias < 1) {
    st.end = payroll::RunCode::kDaysBelowOne;  // silent: the host learns why from st.end
    EndRun(st);
  }
  st.tlc.ctl_ing = O_VARCPT("Ctl_Ing", scope, "Nm", code, 0);
  st.tlc.redondeo = O_VARCPT("Redondeo", scope, "Nm", code, 0);
  st.tlc.n_var_sys = payroll::TextToByte(O_VARCPT("N_Var_Sys", "No", "No", code, 0));
  st.tlc.grb_hrs = O_VARCPT("Grb_Hrs", "No", "No", code, 0);
  st.tlc.neto = O_VARCPT("Neto", scope, "Nm", code, 0);

  // The host leaves the run's period in the CPR record.
  const payroll::CprRecord& cpr = st.t.CPR.rec;
  glo.f_inicial = cpr.f_inicial;
  glo.f_final = cpr.f_final;
  glo.f_cierre = cpr.f_cierre;
  glo.mes_contable = cpr.mes_contable;

  if (!IsNetPayRun(st)) return;
  st.tlc.agr_liq = O_VARCPT("Cpt_Agr_Liq", "Ag", "Ag", code, 1);
  if (payroll::IsBlank(st.tlc.agr_liq)) {
    st.end = payroll::RunCode::kNoAggregator;  // silent, as the Dias end
    EndRun(st);
  }
}

}  // namespace drx74
