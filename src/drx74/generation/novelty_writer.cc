// The novelty writer: the only place a run appends a row to NVN. It turns the
// run state into one novelty of the current employee and keeps the run's
// novelty counters.

#include <cstdint>
#include <string>
#include <string_view>

#include "generation/amount_check.h"
#include "payroll/dates.h"
#include "payroll/decimal.h"
#include "payroll/error.h"
#include "payroll/globals.h"
#include "payroll/records.h"
#include "payroll/table.h"
#include "payroll/text.h"
#include "run/phases.h"
#include "services/host.h"

namespace drx74 {
namespace {

// The rounding unit named by TLC:REDONDEO without its trailing blanks, or 0
// when the text names none of the four units ("01", " 10", "5" and blank
// leave the value unrounded).
int64_t RoundingUnit(std::string_view redondeo) {
  const std::string_view unit = payroll::TrimRight(redondeo);
  if (unit == "1") return 1;
  if (unit == "10") return 10;
  if (unit == "100") return 100;
  if (unit == "1000") return 1000;
  return 0;
}


// The prompt names the store's error and, when there is one, the driver's.
std::string AppendErrorText() {
  std::string text = payroll::Error();
  if (!payroll::FileError().empty()) text += " " + payroll::FileError();
  return text;
}

// Why the row's value or hours cannot be written, naming the employee; empty
// when both are amounts the columns hold.
std::string ValueProblem(const payroll::NvnRecord& r) {
  std::string problem = AmountProblem("valor", r.valor);
  if (problem.empty()) problem = AmountProblem("horas", r.horas);
  if (problem.empty()) return problem;
  return "Empleado " + std::string(payroll::TrimRight(r.empleado)) + " concepto " +
         std::string(payroll::TrimRight(r.concepto)) + ": " + problem + "; novedad no grabada";
}

}  // namespace

// Rounded to the unit in decimal arithmetic, halves away from zero. A value
// that is no amount stays as it is, for the check to name it: through the
// decimal an infinity would become 0 and 1e300 a saturated 1.7e38.
double RoundedNoveltyValue(double value, std::string_view redondeo) {
  const int64_t unit = RoundingUnit(redondeo);
  if (unit == 0 || !payroll::IsAmount(value)) return value;
  return Decimal::FromDouble(value).RoundToMultiple(unit).ToDouble();
}

void WriteNovelty(RunState& st) {
  payroll::Globals& glo = payroll::glo;
  const payroll::EmpRecord& emp = st.t.EMP.rec;
  auto& nvn = st.t.NVN;
  nvn.Clear(payroll::ClearMode::kBlank);
  payroll::NvnRecord& r = nvn.rec;
  r.consecutivo = static_cast<double>(st.loc.consecutivo);
  r.tipo_nom = glo.tipo_nom;  // texts cut to their field's width
  r.clase_nom = glo.clase_nom;
  r.ano = glo.ano;
  r.mes = glo.mes;
  r.periodo = glo.prd;
  r.envio = glo.envio;
  r.empleado = emp.codigo;
  r.concepto = st.loc.cpt_nov;
  r.fecha = glo.f_final;
  r.f_graba = payroll::Today();
  r.valor = RoundedNoveltyValue(st.wrk.valor, st.tlc.redondeo);
  r.horas = st.wrk.horas;  // never rounded
  r.ref_1 = emp.ref_1;
  r.ref_2 = emp.ref_2;

  // A value the columns cannot hold is a failed append: the row is not sent.
  const std::string problem = ValueProblem(r);
  const bool appended = problem.empty() && nvn.Add();
  if (!appended) FatalPrompt(payroll::RunCode::kNoveltyNotWritten, problem.empty() ? AppendErrorText() : problem);  // returns when the user goes on

  // The sequence number advances past a failed row; the totals count only
  // rows really appended, so the dispatch totals never report a row that is
  // not in NVN.
  ++st.loc.consecutivo;
  if (!appended) return;
  ++glo.numero;
  glo.valores += r.valor;
  glo.horas += r.horas;
}

}  // namespace drx74
