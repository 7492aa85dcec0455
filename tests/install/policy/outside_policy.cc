// A policy library written outside the payroll tree: every employee of the
// run's type and class with a blank status earns 5000.00 of each concept
// "0001" of the concept table, and nothing else: a round value, which the
// run's rounding leaves as it is. The employees' net novelties then show
// that the run called this library.
#include <string>

#include "payroll/concept_entry.h"
#include "payroll/globals.h"
#include "payroll/policy.h"
#include "payroll/tables.h"
#include "payroll/text.h"

namespace {

void Liquidate() {
  const payroll::Globals& glo = payroll::glo;
  bool pays = false;
  for (const payroll::TbcEntry& entry : glo.tab_c) {
    pays = pays || payroll::TextEq(entry.codigo, "0001");
  }
  if (!pays) return;

  auto& t = payroll::Tables();
  const payroll::EmpRecord saved_emp = t.EMP.rec;
  const payroll::MlqRecord saved_mlq = t.MLQ.rec;
  const std::string tipo(payroll::Cut(glo.tipo_nom, 4));
  const std::string clase(payroll::Cut(glo.clase_nom, 4));
  t.EMP.Clear(payroll::ClearMode::kLowest);
  t.EMP.rec.tipo_nom = tipo;
  t.EMP.rec.clase_nom = clase;
  if (t.EMP.Set(payroll::key::kEmpLlave2)) {
    while (t.EMP.Next() && payroll::TextEq(t.EMP.rec.tipo_nom, tipo) &&
           payroll::TextEq(t.EMP.rec.clase_nom, clase)) {
      if (!payroll::IsBlank(t.EMP.rec.estado)) continue;
      t.MLQ.Clear();
      t.MLQ.rec.tipo_nom = tipo;
      t.MLQ.rec.clase_nom = clase;
      t.MLQ.rec.ano = payroll::Cut(glo.ano, 4);
      t.MLQ.rec.mes = payroll::Cut(glo.mes, 2);
      t.MLQ.rec.periodo = payroll::Cut(glo.prd, 2);
      t.MLQ.rec.empleado = t.EMP.rec.codigo.view();
      t.MLQ.rec.concepto = "0001";
      t.MLQ.rec.valor = 5000.00;
      payroll::IgnoreResult(t.MLQ.Add());
    }
  }
  t.EMP.rec = saved_emp;
  t.MLQ.rec = saved_mlq;
}

}  // namespace

PAYROLL_POLICY_ENTRY() {
  try {
    Liquidate();
  } catch (...) {
    // Nothing crosses the library boundary.
  }
}
