#include "liquidation/purge_statement.h"

#include <utility>

#include "payroll/host/calc.h"
#include "payroll/text.h"

namespace drx74 {

bool IsConcatOperator(std::string_view op, std::string_view store_operator) {
  return !store_operator.empty() && payroll::TrimRight(op) == store_operator;
}

PurgeStatement BuildPurgeStatement(const PurgeKey& key, std::string_view driverpegar,
                                   std::string_view store_operator, size_t capacity) {
  PurgeStatement out;
  if (!IsConcatOperator(driverpegar, store_operator)) {
    out.refusal = PurgeRefusal::kUnknownOperator;
    return out;
  }
  const std::string_view op = payroll::TrimRight(driverpegar);

  std::string period(key.ano);
  period += key.mes;
  period += key.prd;

  std::string sql;
  // Room for the fixed text and the literals in one allocation.
  sql.reserve(128 + 2 * (key.tipo_nom.size() + key.clase_nom.size() + period.size() + key.empleado.size()) +
              2 * op.size());
  sql += "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = ";
  sql += payroll::FNSQLFMT(key.tipo_nom);
  sql += " AND ";
  sql += "NVN.CLASE_NOM = ";
  sql += payroll::FNSQLFMT(key.clase_nom);
  sql += " AND ";
  sql += "NVN.ANO ";
  sql += op;
  sql += " NVN.MES ";
  sql += op;
  sql += " NVN.PERIODO = ";
  sql += payroll::FNSQLFMT(period);
  sql += " AND ";
  sql += "NVN.EMPLEADO = ";
  sql += payroll::FNSQLFMT(key.empleado);

  if (sql.size() > capacity) {
    out.refusal = PurgeRefusal::kTooLong;
    return out;
  }
  out.sql = std::move(sql);
  return out;
}

}  // namespace drx74
