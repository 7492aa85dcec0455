// Turns the string literals of an SQL statement into parameters, so that
// statements that differ only in their literals share one prepared
// statement. The values are bound as text, which is what the literals
// denote.
#ifndef PAYROLL_DATA_SQL_SQL_PARAMS_H_
#define PAYROLL_DATA_SQL_SQL_PARAMS_H_

#include <string>
#include <string_view>
#include <vector>

#include "payroll/export.h"

namespace payroll {

// How a parameter is written: "?" (SQLite) or "$1", "$2", ... (PostgreSQL).
enum class PlaceholderStyle { kQuestion, kDollar };

struct ParameterizedSql {
  std::string text;                 // the statement with each literal replaced by a placeholder
  std::vector<std::string> values;  // the literals' values, in order
};

// Single-quoted literals outside identifiers and comments become
// placeholders. The statement is returned unchanged (no values) when it
// already has parameters, holds an unterminated literal, or a literal is
// prefixed (X'..', E'..'). With kDollar, "::" is a cast, not a parameter;
// "$" (parameters, dollar quotes) leaves the statement unchanged.
PAYROLL_DATA_API ParameterizedSql ParameterizeLiterals(std::string_view sql,
                                                       PlaceholderStyle style = PlaceholderStyle::kQuestion);
// The same into `out`, whose text and values are replaced; their buffers
// are reused, so that a caller that keeps `out` from one statement to the
// next allocates nothing once they are large enough.
PAYROLL_DATA_API void ParameterizeLiterals(std::string_view sql, PlaceholderStyle style,
                                           ParameterizedSql* out);

// ParameterizeLiterals statement after statement, in one style. A
// statement that differs from the last one parsed only in its literals'
// values (the same text around them) is not parsed again: the text before,
// between and after its literals is compared with the last one's, and only
// the literals are read; a literal that holds the last statement's value
// for it, without a doubled quote, is compared with that value instead of
// read. A store's purge of one employee after another takes this path (only
// the employee's literal differs). One user's at a time.
class PAYROLL_DATA_API LiteralParameterizer {
 public:
  explicit LiteralParameterizer(PlaceholderStyle style) : style_(style) {}

  // ParameterizeLiterals(sql, style); valid until the next call.
  const ParameterizedSql& Parameterize(std::string_view sql);
  // True when the last Parameterize took a statement like the one before
  // it (only its literals read): whatever the caller derived from the
  // text of that one holds for this one.
  bool same_shape() const { return same_shape_; }

 private:
  // True, with out_.values set to sql's literals, when sql has the shape of
  // last_; out_.values unspecified otherwise.
  bool SameShape(std::string_view sql);

  PlaceholderStyle style_;
  std::string last_;            // the last statement parsed
  std::vector<size_t> literals_;  // where each of its literals opens and ends (past the quote), in pairs
  std::vector<char> plain_;       // per value of out_: written in its literal without a doubled quote
  bool shaped_ = false;         // last_ had its literals turned into parameters
  bool same_shape_ = false;     // the last Parameterize found last_'s shape
  ParameterizedSql out_;
};

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_SQL_PARAMS_H_
