// Adds the current member concept to the concept table GLO:TAB_C.

#include "payroll/concept_entry.h"
#include "payroll/globals.h"
#include "payroll/text.h"
#include "run/phases.h"

namespace drx74 {

void AddConceptEntry(RunState& st) {
  payroll::Globals& glo = payroll::glo;
  const auto& cpt = st.t.CPT.rec;
  const auto& vsy = st.t.VSY.rec;

  ++glo.n_cpt;

  // The reserved stretches are not the run's to set; they stay zero.
  payroll::TbcEntry e{};
  e.tiponm = cpt.tiponm;  // an empty type becomes a blank
  e.prioridad = st.wrk.prioridad;
  e.codigo = cpt.codigo;
  e.descripcion = cpt.descripcion;  // cut to 30
  e.marca_1 = cpt.marca_1;
  e.mod_prest = cpt.mod_prest;
  e.marca_2 = cpt.marca_2;
  e.tiempo = cpt.tiempo;
  e.valor = cpt.valor;
  e.factor = cpt.factor;
  e.pol_period = cpt.pol_period;
  e.pol_restric = cpt.pol_restric;
  e.agrup_trab = cpt.agrup_trab;
  e.datonm = cpt.datonm;
  e.asociacion = cpt.asociacion;
  e.tabla = cpt.tabla;
  // The system's salary concept always carries the system's period policy.
  if (payroll::TextEq(vsy.cpt_salario, e.codigo)) e.pol_period = vsy.pol_period;  // cut to 5

  glo.tab_c.Add(e);  // after the entries of the same type already there
}

}  // namespace drx74
