#include "liquidation/purge_statement.h"


#include "payroll/host/calc.h"
#include "payroll/text.h"

namespace drx74 {

bool IsConcatOperator(std::string_view op, std::string_view store_operator) {
  return !store_operator.empty() && payroll::TrimRight(op) == store_operator;
}

PurgeRefusal BuildPurgeStatement(const PurgeKey& key, std::string_view driverpegar,
                                 std::string_view store_operator, std::string* sql, size_t capacity) {
  sql->clear();
  if (!IsConcatOperator(driverpegar, store_operator)) return PurgeRefusal::kUnknownOperator;
  const std::string_view op = payroll::TrimRight(driverpegar);

  // The year, month and period go into one literal: quoted as one value,
  // so that a quote in any of them is doubled as it would be in the
  // joined text.
  const auto joined_period = [&] {
    const std::string_view parts[] = {key.ano, key.mes, key.prd};
    if (key.ano.find_first_of(std::string_view("'\0", 2)) == std::string_view::npos &&
        key.mes.find_first_of(std::string_view("'\0", 2)) == std::string_view::npos) {
      // Nothing in the first two ends or doubles anything: the three
      // literals' texts side by side.
      sql->push_back('\'');
      for (size_t i = 0; i < 2; ++i) sql->append(parts[i]);
      const size_t open = sql->size();
      payroll::AppendSqlLiteral(key.prd, sql);
      sql->erase(open, 1);  // the period's own opening quote
      return;
    }
    std::string period(key.ano);
    period += key.mes;
    period += key.prd;
    payroll::AppendSqlLiteral(period, sql);
  };

  sql->append("SELECT * FROM NVN  WHERE NVN.TIPO_NOM = ");
  payroll::AppendSqlLiteral(key.tipo_nom, sql);
  sql->append(" AND NVN.CLASE_NOM = ");
  payroll::AppendSqlLiteral(key.clase_nom, sql);
  sql->append(" AND NVN.ANO ");
  sql->append(op);
  sql->append(" NVN.MES ");
  sql->append(op);
  sql->append(" NVN.PERIODO = ");
  joined_period();
  sql->append(" AND NVN.EMPLEADO = ");
  payroll::AppendSqlLiteral(key.empleado, sql);

  if (sql->size() > capacity) {
    sql->clear();
    return PurgeRefusal::kTooLong;
  }
  return PurgeRefusal::kNone;
}

PurgeStatement BuildPurgeStatement(const PurgeKey& key, std::string_view driverpegar,
                                   std::string_view store_operator, size_t capacity) {
  PurgeStatement out;
  out.refusal = BuildPurgeStatement(key, driverpegar, store_operator, &out.sql, capacity);
  return out;
}

}  // namespace drx74
