// Builds the concept table GLO:TAB_C from the aggregator's chain in CAD,
// with the payroll type's settings and per-payroll overrides.

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "payroll/convert.h"
#include "payroll/decimal.h"
#include "payroll/globals.h"
#include "payroll/host/calc.h"
#include "payroll/records.h"
#include "payroll/text.h"
#include "run/phases.h"
#include "services/host.h"

namespace drx74 {
namespace {

using payroll::CptRecord;
using payroll::IgnoreResult;
using payroll::TextEq;

// Group of the concept-table variables of the calculation library.
constexpr std::string_view kGroup = "NM";

// The answer of O_VARCPT for one of the current member's variables.
std::string AskConcept(std::string_view key, const CptRecord& cpt) {
  const payroll::Globals& glo = payroll::glo;
  const std::string scope = glo.tipo_nom + glo.clase_nom;
  return payroll::O_VARCPT(key, scope, kGroup, cpt.codigo, 0);
}

// True when the origin, upper-cased, is `letter` followed only by blanks.
bool OriginIs(std::string_view origen, char letter) {
  return !origen.empty() &&
         std::toupper(static_cast<unsigned char>(origen[0])) == letter &&
         payroll::IsBlank(origen.substr(1));
}

enum class Admission { kSkip, kAsRead, kOverride };

Admission DecideOrigin(double parametriza, std::string_view origen) {
  if (parametriza == 1.0) {
    if (OriginIs(origen, 'P')) return Admission::kOverride;
    if (OriginIs(origen, 'N') || OriginIs(origen, 'G')) return Admission::kAsRead;
    return Admission::kSkip;
  }
  return OriginIs(origen, 'N') ? Admission::kSkip : Admission::kAsRead;
}

// One per-payroll override: the variable's key and where its answer goes.
struct Override {
  std::string_view key;
  void (*store)(RunState& st, const std::string& answer);
};

// In the order they are asked. "Cpn:Tipo" and "Cpn:dato" are eight
// characters; case counts in every key.
constexpr Override kOverrides[] = {
    {"Cpn:Descripcion", [](RunState& st, const std::string& a) { st.t.CPT.rec.descripcion = a; }},
    {"Cpn:Tipo", [](RunState& st, const std::string& a) { st.t.CPT.rec.tiponm = a; }},
    {"Cpn:Prioridad",
     [](RunState& st, const std::string& a) { st.wrk.prioridad = payroll::TextToInt32(a); }},
    {"Cpn:Mod_Prest", [](RunState& st, const std::string& a) { st.t.CPT.rec.mod_prest = a; }},
    {"Cpn:Tiempo",
     [](RunState& st, const std::string& a) { st.t.CPT.rec.tiempo = payroll::TextToReal(a); }},
    {"Cpn:Valor",
     [](RunState& st, const std::string& a) { st.t.CPT.rec.valor = payroll::TextToReal(a); }},
    {"Cpn:Factor",
     [](RunState& st, const std::string& a) { st.t.CPT.rec.factor = payroll::TextToReal(a); }},
    {"Cpn:Pol_period", [](RunState& st, const std::string& a) { st.t.CPT.rec.pol_period = a; }},
    {"Cpn:pol_restric", [](RunState& st, const std::string& a) { st.t.CPT.rec.pol_restric = a; }},
    {"Cpn:agrup_trab", [](RunState& st, const std::string& a) { st.t.CPT.rec.agrup_trab = a; }},
    {"Cpn:dato", [](RunState& st, const std::string& a) { st.t.CPT.rec.datonm = a; }},
    {"Cpn:asociacion", [](RunState& st, const std::string& a) { st.t.CPT.rec.asociacion = a; }},
    {"Cpn:tabla", [](RunState& st, const std::string& a) { st.t.CPT.rec.tabla = a; }},
};

// A blank first answer leaves the attribute as read; a set one is asked
// again and the second answer is stored (texts cut to their field).
void ApplyOverrides(RunState& st) {
  for (const Override& o : kOverrides) {
    if (payroll::IsBlank(AskConcept(o.key, st.t.CPT.rec))) continue;
    o.store(st, AskConcept(o.key, st.t.CPT.rec));
  }
}

}  // namespace

void BuildConceptTable(RunState& st) {
  payroll::Globals& glo = payroll::glo;
  auto& nom = st.t.NOM;

  glo.wsumaju = 0;
  st.wrk.parametriza = 0.0;
  // The NOM record keeps this row for the rest of the run: the liquidation
  // pass takes the policy name from it.
  nom.Clear();
  nom.rec.tipo_nom = payroll::TrimRight(payroll::Cut(glo.tipo_nom, 4));
  nom.rec.clase_nom = payroll::TrimRight(payroll::Cut(glo.clase_nom, 4));
  st.payroll_type_found = nom.Fetch(payroll::key::kNomLlave);
  if (st.payroll_type_found) {
    if (TextEq(nom.rec.suma_ajuste, "A")) glo.wsumaju = 1;
    if (TextEq(nom.rec.parametriza, "S")) st.wrk.parametriza = 1.0;
  }
  glo.n_cpt = 0;
  WalkConceptChain(st);
}

void WalkConceptChain(RunState& st) {
  payroll::Globals& glo = payroll::glo;
  auto& cad = st.t.CAD;
  auto& cpt = st.t.CPT;

  st.wrk.cont_cad = 0;
  st.wrk.tot_cad = cad.Records();  // every aggregator's rows

  cad.Clear(payroll::ClearMode::kLowest);
  cad.rec.agrupador = payroll::TrimRight(st.tlc.agr_liq);
  IgnoreResult(cad.Set(payroll::key::kCadLlave));
  while (cad.Next()) {
    if (!TextEq(cad.rec.agrupador, st.tlc.agr_liq)) break;

    cpt.Clear();
    cpt.rec.codigo = cad.rec.concepto;
    if (!cpt.Fetch(payroll::key::kCptLlave)) continue;  // not counted

    ++st.wrk.cont_cad;
    const payroll::Decimal pct = payroll::Decimal::FromInt(int64_t{st.wrk.cont_cad} * 100) /
                                 payroll::Decimal::FromInt(st.wrk.tot_cad);
    glo.regcpt = static_cast<int32_t>(pct.Truncate());
    RefreshProgress(payroll::ProgressPhase::kConceptChain);

    st.wrk.prioridad = cpt.rec.prioridad;
    st.wrk.origen = AskConcept("Origen", cpt.rec);  // first 32 characters
    switch (DecideOrigin(st.wrk.parametriza, st.wrk.origen)) {
      case Admission::kSkip:
        continue;
      case Admission::kOverride:
        ApplyOverrides(st);
        break;
      case Admission::kAsRead:
        break;
    }
    AddConceptEntry(st);
  }
}

}  // namespace drx74
