#include "dispatch.h"

#include "payroll/error.h"
#include "payroll/host/calc.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"

namespace host {

std::string PeriodCondition(const PeriodKey& period) {
  using payroll::FNSQLFMT;
  return "TIPO_NOM = " + FNSQLFMT(period.tipo_nom) + " AND CLASE_NOM = " +
         FNSQLFMT(period.clase_nom) + " AND ANO = " + FNSQLFMT(period.ano) +
         " AND MES = " + FNSQLFMT(period.mes) + " AND PERIODO = " + FNSQLFMT(period.periodo);
}

bool ReadDispatches(const PeriodKey& period, const std::optional<std::string>& envio,
                    std::vector<payroll::TevRecord>* out) {
  out->clear();
  auto& tev = payroll::Tables().TEV;
  if (!tev.RelateOpen(0)) return false;
  std::string sql = "SELECT * FROM TEV WHERE " + PeriodCondition(period);
  if (envio) sql += " AND ENVIO = " + payroll::FNSQLFMT(*envio);
  sql += " ORDER BY ENVIO";
  bool ok = tev.InstallSql(sql);
  if (ok) {
    while (tev.AccessNext() == payroll::kNoError) out->push_back(tev.rec);
  }
  tev.RelateClose(0);
  return ok;
}

bool DeleteDispatch(const PeriodKey& period, const std::string& envio) {
  const std::string where =
      " WHERE " + PeriodCondition(period) + " AND ENVIO = " + payroll::FNSQLFMT(envio);
  return payroll::ExecuteSql("DELETE FROM NVN" + where) &&
         payroll::ExecuteSql("DELETE FROM TEV" + where);
}

}  // namespace host
