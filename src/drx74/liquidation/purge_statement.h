// The novelty purge statement: selects every NVN row of one employee in the
// run's payroll type, class and period, of every dispatch and concept.
#ifndef DRX74_LIQUIDATION_PURGE_STATEMENT_H_
#define DRX74_LIQUIDATION_PURGE_STATEMENT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "run/run_state.h"

namespace drx74 {

// The run values the statement selects on, as they go into the literals.
struct PurgeKey {
  std::string_view tipo_nom;
  std::string_view clase_nom;
  std::string_view ano;
  std::string_view mes;
  std::string_view prd;
  std::string_view empleado;
};

enum class PurgeRefusal {
  kNone,
  kUnknownOperator,  // GLO:DRIVERPEGAR is not the back end's concatenation operator
  kTooLong,          // the statement does not fit the statement buffer
};

struct PurgeStatement {
  PurgeRefusal refusal = PurgeRefusal::kNone;
  std::string sql;  // empty when refused
};

// True when `op`, trailing blanks removed, is `store_operator`: the
// operator the open back end concatenates texts with
// (payroll::ConcatOperator()). Another dialect's operator is refused, not
// taken: "+" adds on SQLite and PostgreSQL, so a purge built with it would
// select nothing and silently delete nothing.
bool IsConcatOperator(std::string_view op, std::string_view store_operator);

// Joins the fifteen pieces of the statement:
//   SELECT * FROM NVN  WHERE NVN.TIPO_NOM = <type> AND NVN.CLASE_NOM = <class>
//   AND NVN.ANO <op> NVN.MES <op> NVN.PERIODO = <year month period joined>
//   AND NVN.EMPLEADO = <employee>
// Every value becomes a literal through FNSQLFMT; the operator, trailing
// blanks removed, is the only text taken as it stands, and only when
// IsConcatOperator(driverpegar, store_operator) accepts it. A statement
// longer than `capacity` is refused rather than cut: a cut statement could
// select other employees' rows.
PurgeStatement BuildPurgeStatement(const PurgeKey& key, std::string_view driverpegar,
                                   std::string_view store_operator,
                                   size_t capacity = kSqlCapacity);
// The same into `sql`, whose text is replaced (left empty when refused):
// its buffer is reused, so that a purge per employee built in one kept
// string allocates nothing once it is large enough.
PurgeRefusal BuildPurgeStatement(const PurgeKey& key, std::string_view driverpegar,
                                 std::string_view store_operator, std::string* sql,
                                 size_t capacity = kSqlCapacity);

}  // namespace drx74

#endif  // DRX74_LIQUIDATION_PURGE_STATEMENT_H_
