// Employee net: replaces the employee's novelties of the period by one net
// novelty worth the signed, weighted sum of the aggregator members'
// liquidation results.

#include <cmath>
#include <string>
#include <string_view>

#include "liquidation/purge_statement.h"
#include "payroll/error.h"
#include "payroll/globals.h"
#include "payroll/host/database.h"
#include "payroll/records.h"
#include "payroll/text.h"
#include "run/phases.h"
#include "services/host.h"

namespace drx74 {
namespace {

using payroll::ClearMode;
using payroll::Cut;
using payroll::IgnoreResult;
using payroll::TextEq;
using payroll::TrimRight;

// A run value as `field` holds it: cut to the field's width, without
// trailing blanks (the store writes texts without them, and SQL equality
// must agree with the run's own text comparison).
template <size_t N>
std::string_view AsField(std::string_view value, const payroll::Text<N>& /*field*/) {
  return TrimRight(Cut(value, N));
}

// Deletes every NVN row of the employee in the run's type, class and period.
// A statement that is refused or cannot be installed deletes nothing.
void PurgeNovelties(RunState& st) {
  const payroll::Globals& glo = payroll::glo;
  auto& nvn = st.t.NVN;
  const PurgeKey key{
      AsField(glo.tipo_nom, nvn.rec.tipo_nom),
      AsField(glo.clase_nom, nvn.rec.clase_nom),
      AsField(glo.ano, nvn.rec.ano),
      AsField(glo.mes, nvn.rec.mes),
      AsField(glo.prd, nvn.rec.periodo),
      AsField(st.t.EMP.rec.codigo, nvn.rec.empleado),
  };
  // Only the open back end's own operator is taken: another dialect's would
  // build a statement that runs and selects nothing.
  // Built in a string kept from one employee to the next, the text before
  // the employee's literal kept while the run's values stay.
  thread_local PurgeStatementWriter writer;
  switch (writer.Write(key, glo.driverpegar, payroll::ConcatOperator())) {
    case PurgeRefusal::kNone:
      break;
    case PurgeRefusal::kUnknownOperator:
      st.loc.sql_nvn.Clear();
      FatalPrompt(payroll::RunCode::kPurgeRefused, "Operador de concatenacion no soportado: '" +
                  std::string(TrimRight(glo.driverpegar)) + "'");
      return;
    case PurgeRefusal::kTooLong:
      // Values cut to their columns keep the statement far below the
      // buffer; the refusal guards against a cut statement ever running.
      st.loc.sql_nvn.Clear();
      FatalPrompt(payroll::RunCode::kPurgeRefused, "Sentencia de depuracion de novedades mayor de " +
                  std::to_string(kSqlCapacity) + " caracteres");
      return;
  }
  const std::string& sql = writer.sql();
  st.loc.sql_nvn = sql;
  // One statement deletes the rows the purge statement selects; the store
  // may send it with its next round trip, and count its rows in st.purged
  // when the answer comes. Its outcome is not examined: a deletion the
  // engine refuses is the run's hard failure (the table notes it). A
  // statement the engine refuses is shown; going on deletes nothing.
  // The statement fits the field and ends with a quote: the field holds it
  // as it stands.
  if (!nvn.DeleteSelectedDeferred(sql, &st.purged)) {
    if (!payroll::TransactionFailed()) FatalPrompt(payroll::RunCode::kPurgeRefused, payroll::Error() + " " + payroll::FileError());
  }
}

// The employee's part of the key of his results (MLQ:MLQLLAVE), the same
// for every member of the chain: the run's type, class and period and the
// employee's code, as the fields hold them.
struct EmployeeResults {
  std::string_view tipo_nom;
  std::string_view clase_nom;
  std::string_view ano;
  std::string_view mes;
  std::string_view prd;
  std::string empleado;
};

EmployeeResults EmployeeResultsKey(RunState& st) {
  const payroll::Globals& glo = payroll::glo;
  const auto& mlq = st.t.MLQ.rec;
  return {AsField(glo.tipo_nom, mlq.tipo_nom), AsField(glo.clase_nom, mlq.clase_nom),
          AsField(glo.ano, mlq.ano),           AsField(glo.mes, mlq.mes),
          AsField(glo.prd, mlq.periodo),       std::string(TrimRight(st.t.EMP.rec.codigo))};
}

// Weights, signs and writes back the employee's results of the current
// chain row's member (CAD and CPT current).
void MemberSum(RunState& st, const EmployeeResults& key) {
  auto& mlq = st.t.MLQ;
  const auto& cad = st.t.CAD.rec;
  const auto& cpt = st.t.CPT.rec;
  // The key the scan starts at; each row read is compared with it field by
  // field, so that splits of type and class (or year, month and period)
  // cannot alias one another.
  const std::string_view tipo_nom = key.tipo_nom;
  const std::string_view clase_nom = key.clase_nom;
  const std::string_view ano = key.ano;
  const std::string_view mes = key.mes;
  const std::string_view prd = key.prd;
  const std::string_view empleado = key.empleado;
  const std::string concepto(TrimRight(cad.concepto));

  mlq.Clear(ClearMode::kLowest);
  mlq.rec.tipo_nom = tipo_nom;
  mlq.rec.clase_nom = clase_nom;
  mlq.rec.ano = ano;
  mlq.rec.mes = mes;
  mlq.rec.periodo = prd;
  mlq.rec.empleado = empleado;
  mlq.rec.concepto = concepto;
  IgnoreResult(mlq.Set(payroll::key::kMlqLlave));
  // The weighted results are written back unexamined: the store may send
  // them with its next round trip.
  const payroll::UnexaminedWrites unexamined;
  while (mlq.Next()) {
    if (!TextEq(mlq.rec.tipo_nom, tipo_nom) || !TextEq(mlq.rec.clase_nom, clase_nom)) break;
    if (!TextEq(mlq.rec.ano, ano) || !TextEq(mlq.rec.mes, mes) || !TextEq(mlq.rec.periodo, prd))
      break;
    if (!TextEq(mlq.rec.empleado, empleado)) break;
    if (!TextEq(mlq.rec.concepto, concepto)) break;
    // Division first, then the product: this order fixes the result.
    mlq.rec.valor = (cad.porcentaje / 100.0) * mlq.rec.valor;
    if (TextEq(cpt.tiponm, "1")) {
      st.wrk.neto += mlq.rec.valor;
    } else {
      st.wrk.neto -= mlq.rec.valor;
    }
    IgnoreResult(mlq.Put());
  }
}

// Runs the member sum for every chain row of TLC:AGR_LIQ whose member
// concept exists.
void ChainSum(RunState& st) {
  auto& cad = st.t.CAD;
  auto& cpt = st.t.CPT;
  const EmployeeResults key = EmployeeResultsKey(st);
  cad.Clear(ClearMode::kLowest);
  cad.rec.agrupador = TrimRight(st.tlc.agr_liq);
  IgnoreResult(cad.Set(payroll::key::kCadLlave));
  while (cad.Next()) {
    if (!TextEq(cad.rec.agrupador, st.tlc.agr_liq)) break;
    cpt.Clear();
    cpt.rec.codigo = cad.rec.concepto;
    if (!cpt.Fetch(payroll::key::kCptLlave)) continue;
    MemberSum(st, key);
  }
}

}  // namespace

void EmployeeNet(RunState& st) {
  PurgeNovelties(st);
  st.wrk.neto = 0.0;
  ChainSum(st);
  // A net of zero or below writes nothing; the purge stays done. A net that
  // is not a number (results of an infinity earned and deducted) goes to the
  // writer, which refuses it with the employee's name: taken as "not
  // positive" it would leave him without novelties and without a word.
  if (st.wrk.neto > 0.0 || std::isnan(st.wrk.neto)) {
    st.loc.cpt_nov = st.loc.concepto;
    st.wrk.valor = st.wrk.neto;
    WriteNovelty(st);
  }
}

}  // namespace drx74
