/*
 * Composes the SELECT that picks out one employee's novelties of a period, and keeps the text so
 * that the next employee replaces only its tail. Build writes the whole statement and reports
 * where the employee's literal begins. PurgeStatementWriter::Write calls it when Holds finds a
 * changed run value, operator or capacity; otherwise it cuts its string back to that point and
 * appends the new literal, which works because that literal comes last. A refusal leaves the
 * string empty and prefix_ at 0, so the following Write builds afresh.
 */
#include "liquidation/purge_statement.h"

#include <cstring>


#include "payroll/host/calc.h"
#include "payroll/text.h"

namespace drx74 {

bool IsConcatOperator(std::string_view op, std::string_view store_operator) {
  // Trailing blanks of the run's operator don't count, leading ones do: "|| " matches "||", " ||"
  // does not. Without the emptiness test a blank operator would match an empty store operator.
  return !store_operator.empty() && payroll::TrimRight(op) == store_operator;
}

namespace {

constexpr std::string_view kSelect = "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = ";
constexpr std::string_view kClass = " AND NVN.CLASE_NOM = ";
constexpr std::string_view kYear = " AND NVN.ANO ";
constexpr std::string_view kMonth = " NVN.MES ";
constexpr std::string_view kPeriod = " NVN.PERIODO = ";
constexpr std::string_view kEmployee = " AND NVN.EMPLEADO = ";

char* Put(std::string_view text, char* out) {
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// True when the value holds no quote and no NUL byte (one pass over it).
bool Plain(std::string_view value) {
  for (const char c : value)
    if (c == '\'' || c == '\0') return false;
  return true;
}

// BuildPurgeStatement, with where the employee's literal begins in `*prefix`.
PurgeRefusal Build(const PurgeKey& key, std::string_view driverpegar, std::string_view store_operator,
                   std::string* sql, size_t capacity, size_t* prefix) {
  sql->clear();
  if (!IsConcatOperator(driverpegar, store_operator)) return PurgeRefusal::kUnknownOperator;
  const std::string_view op = payroll::TrimRight(driverpegar);

  const size_t period_size = key.ano.size() + key.mes.size() + key.prd.size();
  // Room for the worst case, since the pieces are then written through a bare pointer. The period
  // counts double because each character may be a quote, plus 2 for the enclosing quotes: "2024",
  // "01" and "02" reserve 18 and use 10. A piece added below must be added here too.
  sql->resize(kSelect.size() + kClass.size() + kYear.size() + kMonth.size() + kPeriod.size() +
              kEmployee.size() + 2 * op.size() + payroll::SqlLiteralRoom(key.tipo_nom) +
              payroll::SqlLiteralRoom(key.clase_nom) + 2 * period_size + 2 +
              payroll::SqlLiteralRoom(key.empleado));
  char* const begin = sql->data();
  char* p = begin;
  p = Put(kSelect, p);
  p = payroll::WriteSqlLiteral(key.tipo_nom, p);
  p = Put(kClass, p);
  p = payroll::WriteSqlLiteral(key.clase_nom, p);
  p = Put(kYear, p);
  p = Put(op, p);
  p = Put(kMonth, p);
  p = Put(op, p);
  p = Put(kPeriod, p);
  // The year, month and period are one literal, quoted as their joined
  // text is: a NUL byte in one ends it, a quote in any is doubled.
  if (Plain(key.ano) && Plain(key.mes) && Plain(key.prd)) {
    *p++ = '\'';
    p = Put(key.ano, p);
    p = Put(key.mes, p);
    p = Put(key.prd, p);
    *p++ = '\'';
  } else {
    std::string period(key.ano);
    period += key.mes;
    period += key.prd;
    p = payroll::WriteSqlLiteral(period, p);
  }
  p = Put(kEmployee, p);
  *prefix = static_cast<size_t>(p - begin);
  p = payroll::WriteSqlLiteral(key.empleado, p);
  // Drops the unused room first, so that the capacity is tested against the real length.
  sql->resize(static_cast<size_t>(p - begin));

  if (sql->size() > capacity) {
    sql->clear();
    return PurgeRefusal::kTooLong;
  }
  return PurgeRefusal::kNone;
}

}  // namespace

PurgeRefusal BuildPurgeStatement(const PurgeKey& key, std::string_view driverpegar,
                                 std::string_view store_operator, std::string* sql, size_t capacity) {
  size_t prefix = 0;
  return Build(key, driverpegar, store_operator, sql, capacity, &prefix);
}

bool PurgeStatementWriter::Holds(const PurgeKey& key, std::string_view driverpegar,
                                 std::string_view store_operator, size_t capacity) const {
  if (prefix_ == 0 || capacity != capacity_) return false;
  const std::string_view parts[kParts] = {key.tipo_nom, key.clase_nom, key.ano,         key.mes,
                                          key.prd,      driverpegar,   store_operator};
  // A few bytes each, compared in line.
  const char* held = parts_.data();
  for (size_t i = 0; i < kParts; ++i) {
    const std::string_view part = parts[i];
    // Comparing lengths keeps "01" "2" from passing for "0" "12", whose joined characters are the
    // same, and keeps the reading of parts_ within its end.
    if (part.size() != part_size_[i]) return false;
    for (const char c : part)
      if (c != *held++) return false;
  }
  return true;
}

PurgeRefusal PurgeStatementWriter::Write(const PurgeKey& key, std::string_view driverpegar,
                                         std::string_view store_operator, size_t capacity) {
  if (!Holds(key, driverpegar, store_operator, capacity)) {
    size_t prefix = 0;
    // Build overwrites sql_, so the old prefix is void even if the build is refused.
    prefix_ = 0;
    const PurgeRefusal refusal = Build(key, driverpegar, store_operator, &sql_, capacity, &prefix);
    if (refusal != PurgeRefusal::kNone) return refusal;
    const std::string_view parts[kParts] = {key.tipo_nom, key.clase_nom, key.ano,         key.mes,
                                            key.prd,      driverpegar,   store_operator};
    parts_.clear();
    // Same order as in Holds, which walks the joined characters part by part.
    for (size_t i = 0; i < kParts; ++i) {
      parts_.append(parts[i]);
      part_size_[i] = parts[i].size();
    }
    capacity_ = capacity;
    prefix_ = prefix;
    return PurgeRefusal::kNone;
  }
  sql_.resize(prefix_);
  if (Plain(key.empleado)) {
    sql_.push_back('\'');
    sql_.append(key.empleado);
    sql_.push_back('\'');
  } else {
    payroll::AppendSqlLiteral(key.empleado, &sql_);
  }
  // A longer employee code can exceed the capacity although the previous one fitted.
  if (sql_.size() > capacity) {
    sql_.clear();
    prefix_ = 0;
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
