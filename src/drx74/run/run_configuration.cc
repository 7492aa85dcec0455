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
#include "run/run_configuration.h"
#include "services/host.h"

namespace drx74 {
namespace {

using payroll::Cut;
using payroll::IgnoreResult;
using payroll::TrimRight;

// Installs `sql` on the table through its statement buffer and reads the
// first row into the record. A refused statement shows the fatal-error
// prompt; when the user goes on, the fetch is still made (and fails), and
// whether a row came back is not examined by the run. `refused` and `row`
// say what happened.
template <size_t N>
void ReadFirstRow(payroll::TableBase& table, Text<N>& buffer, std::string_view sql, bool* refused,
                  bool* row) {
  buffer = sql;
  *refused = !table.InstallSql(TrimRight(buffer));
  if (*refused) {
    FatalPrompt(payroll::RunCode::kConfigurationRefused, payroll::Error() + " " + payroll::FileError());
  }
  const int code = table.AccessNext();
  IgnoreResult(code);
  *row = code == payroll::kNoError;
}

// One setting, asked of the calculation library as O_VARCPT does; noted in
// the trace.
std::string Setting(ConfigurationTrace* trace, std::string_view name, const std::string& scope,
                    std::string_view group, std::string_view code, uint8_t flag) {
  payroll::VariableLookup found = payroll::LookUpVariable(name, scope, group, code, flag);
  if (trace != nullptr) {
    trace->settings.push_back(
        {name, scope, group, std::string(TrimRight(code)), flag, found.value, found.found});
  }
  return std::move(found.value);
}

}  // namespace

payroll::RunCode ReadRunConfiguration(RunState& st, ConfigurationTrace* trace) {
  ConfigurationTrace unused;
  ConfigurationTrace* t = trace != nullptr ? trace : &unused;
  payroll::Globals& glo = payroll::glo;
  ReadFirstRow(st.t.VSY, st.loc.sql_vsy, "SELECT * FROM VSY", &t->vsy_refused, &t->vsy_row);
  ReadFirstRow(st.t.PRF, st.loc.sql_prf, "SELECT * FROM PRF", &t->prf_refused, &t->prf_row);

  // Only the first four characters of GLO:STRING name the run concept.
  st.loc.concepto = Cut(glo.string, 4);
  auto& cpt = st.t.CPT;
  cpt.Clear(payroll::ClearMode::kBlank);
  cpt.rec.codigo = st.loc.concepto;
  t->concept_found = cpt.Fetch(payroll::key::kCptLlave);
  if (!t->concept_found) {
    ShowMessage(payroll::MessageKind::kConceptNotFound,
                "Concepto No Ubicado " + st.loc.concepto.str(), {}, payroll::Icon::kQuestion,
                payroll::Buttons::kDefault);
    return payroll::RunCode::kConceptNotFound;
  }
  // A third decimal of the factor is rounded, half away from zero.
  st.tlc.factor = Decimal::FromDouble(cpt.rec.factor).RoundToPlaces(2);

  // Payroll-type settings are scoped by the type's text followed directly by
  // the class's text.
  const std::string scope = glo.tipo_nom + glo.clase_nom;
  const std::string_view code = cpt.rec.codigo;

  st.tlc.dias = payroll::TextToInt32(Setting(trace, "Dias", scope, "Nm", code, 1));
  // Silent: the host learns why from the code.
  if (st.tlc.dias < 1) return payroll::RunCode::kDaysBelowOne;
  st.tlc.ctl_ing = Setting(trace, "Ctl_Ing", scope, "Nm", code, 0);
  st.tlc.redondeo = Setting(trace, "Redondeo", scope, "Nm", code, 0);
  st.tlc.n_var_sys = payroll::TextToByte(Setting(trace, "N_Var_Sys", "No", "No", code, 0));
  st.tlc.grb_hrs = Setting(trace, "Grb_Hrs", "No", "No", code, 0);
  st.tlc.neto = Setting(trace, "Neto", scope, "Nm", code, 0);

  // The host leaves the run's period in the CPR record.
  const payroll::CprRecord& cpr = st.t.CPR.rec;
  glo.f_inicial = cpr.f_inicial;
  glo.f_final = cpr.f_final;
  glo.f_cierre = cpr.f_cierre;
  glo.mes_contable = cpr.mes_contable;

  if (!IsNetPayRun(st)) return payroll::RunCode::kNone;
  st.tlc.agr_liq = Setting(trace, "Cpt_Agr_Liq", "Ag", "Ag", code, 1);
  // Silent, as the Dias end.
  if (payroll::IsBlank(st.tlc.agr_liq)) return payroll::RunCode::kNoAggregator;
  return payroll::RunCode::kNone;
}

}  // namespace drx74
