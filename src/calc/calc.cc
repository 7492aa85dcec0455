// The calculation library. It works on the calling thread's tables through
// the data module, like any procedure of the run: the CVR, HSL and TNM
// records are its working buffers and end up as each function says.
#include "payroll/host/calc.h"

#include <cstring>

#include "data/error_setters.h"
#include "payroll/error.h"
#include "payroll/globals.h"
#include "payroll/records.h"
#include "payroll/tables.h"
#include "payroll/text.h"

namespace payroll {
namespace {

// Fetches the CVR row of the four key values into the CVR record. A value
// longer than its field cannot equal any stored one, so it finds nothing
// rather than matching on its cut form.
bool FetchVariable(std::string_view name, std::string_view scope, std::string_view group,
                   std::string_view concept_code) {
  auto& cvr = Tables().CVR;
  CvrRecord& rec = cvr.rec;
  if (name.size() > decltype(rec.nombre)::kWidth || scope.size() > decltype(rec.ambito)::kWidth ||
      group.size() > decltype(rec.grupo)::kWidth ||
      concept_code.size() > decltype(rec.concepto)::kWidth) {
    return false;
  }
  rec.nombre = name;
  rec.ambito = scope;
  rec.grupo = group;
  rec.concepto = concept_code;
  return cvr.Fetch(key::kCvrLlave);
}

}  // namespace

std::string O_VARCPT(std::string_view name, std::string_view scope, std::string_view group,
                     std::string_view concept_code, uint8_t flag) {
  return LookUpVariable(name, scope, group, concept_code, flag).value;
}

VariableLookup LookUpVariable(std::string_view name, std::string_view scope,
                              std::string_view group, std::string_view concept_code,
                              uint8_t flag) {
  // Stored texts carry no trailing blanks, so the trimmed arguments are the
  // values to compare.
  name = TrimRight(name);
  scope = TrimRight(scope);
  group = TrimRight(group);
  concept_code = TrimRight(concept_code);
  auto& cvr = Tables().CVR;
  if (FetchVariable(name, scope, group, concept_code)) {
    return {cvr.rec.valor.str(), VariableFound::kConcept};
  }
  if (flag == 1 && !concept_code.empty() && FetchVariable(name, scope, group, {})) {
    return {cvr.rec.valor.str(), VariableFound::kAllConcepts};
  }
  return {};
}

uint8_t O_CNSHSL() {
  ThreadTables& t = Tables();
  auto& hsl = t.HSL;
  const std::string employee(TrimRight(t.EMP.rec.codigo.view()));
  const Date period_end = glo.f_final;
  const HslRecord saved = hsl.rec;

  // The employee's history in date order; the empty date sorts first and
  // counts as before every date.
  bool found = false;
  HslRecord best{};
  hsl.Clear(ClearMode::kLowest);
  hsl.rec.empleado = employee;
  if (hsl.Set(key::kHslLlave)) {
    while (hsl.Next()) {
      if (!TextEq(hsl.rec.empleado.view(), employee)) break;
      // Equal dates keep the first row, as a fetch by the key would.
      if (hsl.rec.f_vigencia <= period_end && (!found || hsl.rec.f_vigencia > best.f_vigencia)) {
        best = hsl.rec;
        found = true;
      }
    }
  }
  if (!found) {
    hsl.rec = saved;
    return 1;
  }
  hsl.rec = best;

  auto& tnm = t.TNM;
  tnm.Clear();
  tnm.rec.tipo_nom = t.EMP.rec.tipo_nom.view();
  tnm.rec.clase_nom = t.EMP.rec.clase_nom.view();
  if (!tnm.Fetch(key::kTnmLlave)) tnm.Clear();
  ClearError();
  return 0;
}

// The value ends at its first NUL byte, as a text field's value does; every
// other byte is copied as it is (a standard literal has no escapes besides
// the doubled quote, so backslashes and the like stand for themselves).
char* WriteSqlLiteral(std::string_view value, char* out) {
  const size_t nul = value.find('\0');
  if (nul != std::string_view::npos) value = value.substr(0, nul);
  *out++ = '\'';
  // The runs between quotes in one piece each, a quote doubled after its run.
  for (size_t quote = value.find('\''); quote != std::string_view::npos; quote = value.find('\'')) {
    std::memcpy(out, value.data(), quote + 1);
    out += quote + 1;
    *out++ = '\'';
    value.remove_prefix(quote + 1);
  }
  if (!value.empty()) std::memcpy(out, value.data(), value.size());
  out += value.size();
  *out++ = '\'';
  return out;
}

void AppendSqlLiteral(std::string_view value, std::string* out) {
  const size_t at = out->size();
  out->resize(at + SqlLiteralRoom(value));
  out->resize(static_cast<size_t>(WriteSqlLiteral(value, out->data() + at) - out->data()));
}

std::string FNSQLFMT(std::string_view value) {
  std::string literal;
  AppendSqlLiteral(value, &literal);
  return literal;
}

}  // namespace payroll
