/*
 * Gathers the payroll rows of a period, or of one dispatch of it, into a ReportData, and checks
 * the stored dispatch totals against the rows gathered. ReadReport walks NVN once, taking names
 * from EMP and descriptions from CPT on the way and summing per concept, then adds the totals rows
 * from ReadDispatches. DispatchesWhoseRowsDiffer works on that result alone, so ReadReport has to
 * fill it first.
 */
#include "report_data.h"

#include <map>

#include "commands.h"
#include "output_format.h"
#include "payroll/error.h"
#include "payroll/host/calc.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"
#include "run_summary.h"

namespace host {

namespace {

}  // namespace

bool ReadReport(const PeriodKey& period, const std::optional<std::string>& envio,
                ReportData* out, std::string* error) {
  out->period = period;
  out->envio = envio;
  out->novelties.clear();
  out->concepts.clear();
  auto& tables = payroll::Tables();
  auto& nvn = tables.NVN;
  auto& emp = tables.EMP;
  auto& cpt = tables.CPT;
  // Run on each way out once opening has begun, even when just some of the three tables opened.
  auto close = [&] {
    cpt.RelateClose(0);
    emp.RelateClose(0);
    nvn.RelateClose(0);
  };
  if (!nvn.RelateOpen(0) || !emp.RelateOpen(0) || !cpt.RelateOpen(0)) {
    *error = "cannot open the tables: " + StoreReason();
    close();
    return false;
  }
  std::string sql = "SELECT * FROM NVN WHERE " + PeriodCondition(period);
  if (envio) sql += " AND ENVIO = " + payroll::FNSQLFMT(*envio);
  // This order keeps the rows of an employee within a dispatch together, which the memory of a
  // single name below relies on.
  sql += " ORDER BY ENVIO, EMPLEADO, CONCEPTO, CONSECUTIVO";
  if (!nvn.InstallSql(sql)) {
    *error = "cannot read the novelties (NVN): " + StoreReason();
    close();
    return false;
  }

  std::map<std::string, ConceptTotal> concepts;
  std::string last_employee;
  std::string last_name;
  bool have_employee = false;
  int code;
  while ((code = nvn.AccessNext()) == payroll::kNoError) {
    const payroll::NvnRecord& n = nvn.rec;
    const std::string employee = FieldText(n.empleado);
    // have_employee makes the first row look up its name even when its code is empty and so equals
    // the initial last_employee.
    if (!have_employee || employee != last_employee) {
      emp.Clear();
      emp.rec.codigo = employee;
      last_name = emp.Fetch(payroll::key::kEmpCodigo)
                      ? FieldText(emp.rec.nombre_1) + " " + FieldText(emp.rec.nombre_2)
                      : std::string();
      last_employee = employee;
      have_employee = true;
    }
    const std::string concepto = FieldText(n.concepto);
    auto [it, added] = concepts.try_emplace(concepto);
    if (added) {
      it->second.concepto = concepto;
      cpt.Clear();
      cpt.rec.codigo = concepto;
      if (cpt.Fetch(payroll::key::kCptLlave)) it->second.descripcion = FieldText(cpt.rec.descripcion);
    }
    it->second.rows += 1;
    it->second.horas += n.horas;
    it->second.valor += n.valor;
    out->novelties.push_back({FieldText(n.envio), employee, last_name, concepto, n.horas, n.valor});
  }
  if (code != payroll::kNoRecord) {  // a read error, not the end of the rows
    *error = "cannot read the novelties (NVN): " + StoreReason();
    close();
    return false;
  }
  close();
  // The map is walked in key order, which gives the totals by concept code without a sort.
  for (auto& [code, total] : concepts) out->concepts.push_back(std::move(total));

  std::string why;
  if (!ReadDispatches(period, envio, &out->dispatches, &why)) {
    *error = "cannot read the dispatch totals (TEV): " + why;
    return false;
  }
  return true;
}

std::vector<DispatchRowsDiffer> DispatchesWhoseRowsDiffer(const ReportData& data) {
  std::vector<DispatchRowsDiffer> out;
  for (const payroll::TevRecord& t : data.dispatches) {
    const std::string dispatch = FieldText(t.envio);
    int64_t now = 0;
    // A dispatch without novelty lines counts 0. With 414 written and 207 lines here, the dispatch
    // is listed with a note made from both counts.
    for (const NoveltyLine& n : data.novelties) now += n.envio == dispatch;
    const auto written = static_cast<int64_t>(t.numero);
    if (written != now) out.push_back({dispatch, DispatchRowsNote(written, now)});
  }
  return out;
}

}  // namespace host
