// Decimal arithmetic for percentages, the proration and the rounding of
// novelty values.
//
// A Decimal is an exact value mantissa * 10^-scale with a 128-bit mantissa.
// Division is carried to 18 places after the point (truncated), which keeps
// at least 15 significant digits for every quotient the run forms.
// A real converts to a Decimal through its 15-significant-digit form, so
// binary noise (12.499999999999998 for a value computed as 12.5) does not
// flip a rounding.
#ifndef PAYROLL_DECIMAL_H_
#define PAYROLL_DECIMAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "payroll/export.h"

namespace payroll {

// The largest magnitude of an amount a run writes (NVN:VALOR and NVN:HORAS,
// TEV:VALORES and TEV:HORAS): 13 digits before the point and 2 after, the
// 15 significant digits that a real keeps through its conversion to a
// Decimal and through the text of an SQL column. A larger value would lose
// its cents on the way (FromDouble of 1e300 is not 1e300).
inline constexpr double kMaxAmount = 9999999999999.99;
// True when v is a number (not NaN, not an infinity) of magnitude at most
// kMaxAmount.
PAYROLL_DATA_API bool IsAmount(double v);

class PAYROLL_DATA_API Decimal {
 public:
  static constexpr int kDivisionPlaces = 18;

  Decimal() = default;
  static Decimal FromInt(int64_t v);
  // Through the real's 15-significant-digit form; NaN and infinities give 0.
  static Decimal FromDouble(double v);
  // Plain decimal text: optional sign, digits, optional fraction. nullopt
  // for anything else or when it does not fit.
  static std::optional<Decimal> Parse(std::string_view text);

  double ToDouble() const;
  // The integer part: the fraction is dropped (toward zero).
  int64_t Truncate() const;
  // The nearest multiple of unit (unit > 0); a half goes away from zero.
  Decimal RoundToMultiple(int64_t unit) const;
  // Rounded to `places` places after the point; a half goes away from zero.
  Decimal RoundToPlaces(int places) const;
  // Exact text with exactly `places` places (rounded, halves away from
  // zero), e.g. ToString(2) of 350.5 is "350.50". With places < 0 the
  // value's own scale is kept.
  std::string ToString(int places = -1) const;

  PAYROLL_DATA_API friend Decimal operator+(const Decimal& a, const Decimal& b);
  PAYROLL_DATA_API friend Decimal operator-(const Decimal& a, const Decimal& b);
  PAYROLL_DATA_API friend Decimal operator*(const Decimal& a, const Decimal& b);
  // Quotient to kDivisionPlaces places, truncated; division by zero gives 0.
  PAYROLL_DATA_API friend Decimal operator/(const Decimal& a, const Decimal& b);
  PAYROLL_DATA_API friend bool operator==(const Decimal& a, const Decimal& b);
  PAYROLL_DATA_API friend bool operator<(const Decimal& a, const Decimal& b);
  friend bool operator<=(const Decimal& a, const Decimal& b) { return !(b < a); }
  friend bool operator>(const Decimal& a, const Decimal& b) { return b < a; }
  friend bool operator>=(const Decimal& a, const Decimal& b) { return !(a < b); }

  __int128 mantissa() const { return mantissa_; }
  int scale() const { return scale_; }

 private:
  Decimal(__int128 m, int s) : mantissa_(m), scale_(s) {}
  __int128 mantissa_ = 0;
  int scale_ = 0;
};

}  // namespace payroll

#endif  // PAYROLL_DECIMAL_H_
