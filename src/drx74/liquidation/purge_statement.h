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

// BuildPurgeStatement purge after purge into a string it keeps, as a run
// purges one employee after another. While the run's values (type, class,
// year, month, period), the operator, the back end's operator and the
// capacity are those of the last statement built, the text up to the
// employee's literal is the last one's, and only that literal is written
// again; any change, or a refusal, has the next one built whole. Each
// Write gives what BuildPurgeStatement gives for its arguments. One
// user's at a time.
class PurgeStatementWriter {
 public:
  PurgeRefusal Write(const PurgeKey& key, std::string_view driverpegar, std::string_view store_operator,
                     size_t capacity = kSqlCapacity);
  // The last statement written; empty when it was refused. Valid until
  // the next Write.
  const std::string& sql() const { return sql_; }

 private:
  // True when the held prefix was built from these arguments.
  bool Holds(const PurgeKey& key, std::string_view driverpegar, std::string_view store_operator,
             size_t capacity) const;

  static constexpr size_t kParts = 7;  // type, class, year, month, period and the two operators
  std::string sql_;
  size_t prefix_ = 0;  // sql_'s bytes before the employee's literal; 0: none held
  // What the held prefix was built from: the parts back to back, and each
  // one's length.
  std::string parts_;
  size_t part_size_[kParts] = {};
  size_t capacity_ = 0;
};

}  // namespace drx74

#endif  // DRX74_LIQUIDATION_PURGE_STATEMENT_H_
