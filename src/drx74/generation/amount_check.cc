#include "generation/amount_check.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "payroll/decimal.h"

namespace drx74 {
namespace {

// The shortest text that reads back as the same real; "nan" whatever the
// sign bit of a NaN.
std::string RealText(double v) {
  if (std::isnan(v)) return "nan";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

}  // namespace

std::string AmountProblem(std::string_view what, double value) {
  if (payroll::IsAmount(value)) return {};
  std::string text(what);
  text += ' ';
  text += RealText(value);
  text += std::isfinite(value) ? " excede el maximo de " + RealText(payroll::kMaxAmount)
                               : std::string(" no es un numero finito");
  return text;
}

}  // namespace drx74
