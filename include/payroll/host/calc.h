// The calculation library: configuration variables, the salary in force,
// and SQL literals.
//
// Host side: for the module and the command, not installed with the
// policy author's headers (a policy library links the data module only).
#ifndef PAYROLL_HOST_CALC_H_
#define PAYROLL_HOST_CALC_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "payroll/export.h"

namespace payroll {

// The VALOR of the CVR row whose NOMBRE, AMBITO, GRUPO and CONCEPTO equal
// the arguments (trailing blanks not significant, case significant); when
// there is none and flag is 1, the row with the same name, scope and group
// and a blank CONCEPTO; otherwise the blank text.
PAYROLL_CALC_API std::string O_VARCPT(std::string_view name, std::string_view scope,
                                      std::string_view group, std::string_view concept_code,
                                      uint8_t flag = 0);

// O_VARCPT's answer and which row gave it: the concept's own
// (kConcept), the row with a blank CONCEPTO that flag 1 falls back to
// (kAllConcepts), or none (kNone, the blank text). O_VARCPT is
// LookUpVariable(...).value.
enum class VariableFound : uint8_t { kNone, kConcept, kAllConcepts };
struct VariableLookup {
  std::string value;
  VariableFound found = VariableFound::kNone;
};
PAYROLL_CALC_API VariableLookup LookUpVariable(std::string_view name, std::string_view scope,
                                               std::string_view group,
                                               std::string_view concept_code, uint8_t flag = 0);

// For the current EMP record: the HSL row of EMP:CODIGO with the latest
// F_VIGENCIA not after GLO:F_FINAL. Found: the HSL record holds that row, the
// TNM record the TNM row of the employee's type and class (cleared to zeros
// when there is none), result 0. Not found: result 1, HSL as it was.
PAYROLL_CALC_API uint8_t O_CNSHSL();

// The value as a standard SQL string literal: in single quotes, every single
// quote inside doubled. The literal denotes exactly the value; like a text
// field's, the value ends at a NUL byte, if it holds one.
PAYROLL_CALC_API std::string FNSQLFMT(std::string_view value);
// FNSQLFMT(value) appended to `out`, without a string of its own: a caller
// that builds statement after statement in one buffer allocates nothing
// once it is large enough.
PAYROLL_CALC_API void AppendSqlLiteral(std::string_view value, std::string* out);
// The most FNSQLFMT(value) can take: every byte a doubled quote, and the
// two quotes around.
constexpr size_t SqlLiteralRoom(std::string_view value) { return 2 * value.size() + 2; }
// FNSQLFMT(value) written at `out`, which has SqlLiteralRoom(value) bytes
// of room; the end of what was written.
PAYROLL_CALC_API char* WriteSqlLiteral(std::string_view value, char* out);

}  // namespace payroll

#endif  // PAYROLL_HOST_CALC_H_
