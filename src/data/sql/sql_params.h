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

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_SQL_PARAMS_H_
