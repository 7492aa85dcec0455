// Decimal arithmetic on a 128-bit mantissa with a decimal scale.
//
// Intermediate results (aligned sums, products, scaled dividends) are formed
// exactly in 256 bits (int256.h) and then brought back to 128 bits by
// dropping the lowest places, rounded with halves away from zero. Values of payroll size
// never lose anything that way; only products of two values with many
// places each give up places beyond what the mantissa can hold.
#include "payroll/decimal.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include "int256.h"

namespace payroll {
namespace {

using int256::DivMod;
using int256::DivRound;
using int256::i128;
using int256::Mul;
using int256::MulPow10;
using int256::Pow10;
using int256::Pow10Wide;
using int256::U256;
using int256::u128;

// The largest magnitude a mantissa holds; kept symmetric so negation is safe.
constexpr u128 kMaxMagnitude = int256::kMaxSignedMagnitude;
// Places beyond this are rounded away; 10^38 is the largest power of ten
// below 2^127.
constexpr int kMaxScale = int256::kMaxPow10;

u128 Magnitude(i128 m) { return m < 0 ? static_cast<u128>(-(m + 1)) + 1 : static_cast<u128>(m); }

// Signed value mag * 10^-scale of any size, before it becomes a Decimal.
struct Wide {
  bool negative = false;
  U256 mag;
  int scale = 0;
};

// Aligns a and b on the larger scale (always exact: scales are at most
// kMaxScale and mantissas below 2^127, so the aligned values fit 256 bits).
void Align(const Decimal& a, const Decimal& b, Wide* wa, Wide* wb) {
  const int s = a.scale() > b.scale() ? a.scale() : b.scale();
  wa->negative = a.mantissa() < 0;
  wb->negative = b.mantissa() < 0;
  wa->mag = *MulPow10(U256::Of(Magnitude(a.mantissa())), s - a.scale());
  wb->mag = *MulPow10(U256::Of(Magnitude(b.mantissa())), s - b.scale());
  wa->scale = wb->scale = s;
}


// A Decimal's parts; the arithmetic builds them and the members of Decimal
// (which alone reach its constructor) wrap them.
struct Parts {
  i128 mantissa = 0;
  int scale = 0;
};

Parts Saturated(bool negative) {
  const i128 m = static_cast<i128>(kMaxMagnitude);
  return Parts{negative ? -m : m, 0};
}

Parts Signed(bool negative, u128 mag, int scale) {
  const i128 m = static_cast<i128>(mag);
  return Parts{negative ? -m : m, scale};
}

// Brings a wide value into the mantissa: drops the fewest lowest places that
// make it fit, rounded with a half away from zero. A value too large even
// without places saturates at the largest magnitude.
Parts Narrow(const Wide& w) {
  if (w.scale <= kMaxScale && w.mag.Fits128()) return Signed(w.negative, w.mag.lo, w.scale);
  for (int drop = w.scale > kMaxScale ? w.scale - kMaxScale : 1; drop <= w.scale; ++drop) {
    // Past 10^77 every 256-bit magnitude rounds to zero.
    const U256 m = drop > 77 ? U256{} : DivRound(w.mag, Pow10Wide(drop));
    if (m.Fits128()) return Signed(w.negative && !m.IsZero(), m.lo, w.scale - drop);
  }
  return Saturated(w.negative);
}

// Digits of a decimal number: optional sign, digits, optional '.' and
// digits (at least one digit in all) and, when allowed, an exponent
// ("e-05"). Exact; nullopt for malformed text or more than 256 bits.
std::optional<Wide> ParseWide(std::string_view text, bool allow_exponent) {
  Wide w;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) w.negative = text[i++] == '-';
  // Zeros are held back until a later digit needs them, so that leading
  // and trailing zeros never count against the 256 bits.
  int pending = 0;
  int digits = 0;
  auto take_digit = [&](char c) -> bool {
    ++digits;
    if (c == '0') {
      ++pending;
      return true;
    }
    const auto shifted = MulPow10(w.mag, pending + 1);
    pending = 0;
    if (!shifted) return false;
    const U256 next = *shifted + U256::Of(static_cast<u128>(c - '0'));
    if (next < *shifted) return false;
    w.mag = next;
    return true;
  };
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (!take_digit(text[i])) return std::nullopt;
  }
  if (pending > 0) {
    const auto shifted = MulPow10(w.mag, pending);
    if (!shifted) return std::nullopt;
    w.mag = *shifted;
    pending = 0;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (!take_digit(text[i])) return std::nullopt;
      ++w.scale;
    }
  }
  if (digits == 0) return std::nullopt;
  if (allow_exponent && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    int exp = 0;
    const size_t start = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (exp > 100000) return std::nullopt;
      exp = exp * 10 + (text[i] - '0');
    }
    if (i == start) return std::nullopt;
    w.scale += exp_negative ? exp : -exp;
  }
  if (i != text.size()) return std::nullopt;
  // Trailing zeros of the fraction keep the written scale when they fit.
  if (pending > 0) {
    const auto shifted = MulPow10(w.mag, pending);
    if (shifted && shifted->Fits128() && w.scale <= kMaxScale) {
      w.mag = *shifted;
    } else {
      w.scale -= pending;
    }
  }
  if (w.scale < 0) {
    const auto shifted = MulPow10(w.mag, -w.scale);
    if (!shifted) return std::nullopt;
    w.mag = *shifted;
    w.scale = 0;
  }
  if (w.mag.IsZero()) w.negative = false;
  return w;
}

std::string DigitsOf(u128 v) {
  char buf[40];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  std::string s(buf, n);
  return std::string(s.rbegin(), s.rend());
}

}  // namespace

Decimal Decimal::FromInt(int64_t v) { return Decimal(static_cast<i128>(v), 0); }

namespace {

// The 15-significant-digit form of a finite real of payroll size (zero, or
// a magnitude from 10^-7 to below 10^15), worked out in integers: the real
// is m / 2^shift exactly, so m * 10^k / 2^shift, rounded to the nearest
// integer with a half to even as the text conversion rounds, is its value
// in units of 10^-k; k is chosen so that the integer has 15 digits. nullopt
// for any other real.
std::optional<Parts> FifteenDigits(double v) {
  const double a = std::fabs(v);
  if (a == 0.0) return Parts{};
  if (!(a >= 1e-7 && a < 1e15)) return std::nullopt;
  int exponent = 0;
  const double fraction = std::frexp(a, &exponent);  // a = fraction * 2^exponent
  const u128 m = static_cast<u128>(static_cast<uint64_t>(std::ldexp(fraction, 53)));
  const int shift = 53 - exponent;  // from 3 (a < 2^50) to 76 (a >= 2^-24)
  // a >= 2^(exponent - 1): its decimal exponent is at least this, and at
  // most one more.
  int k = 14 - static_cast<int>(std::floor((exponent - 1) * 0.30102999566398120));
  constexpr u128 kLow = Pow10(14), kHigh = Pow10(15);
  u128 q = (m * Pow10(k)) >> shift;  // k <= 22: m * 10^k < 2^127
  if (q >= kHigh) {
    --k;
    q = (m * Pow10(k)) >> shift;
  }
  if (q < kLow || q >= kHigh) return std::nullopt;  // not reached; the text path decides
  const u128 x = m * Pow10(k);
  const u128 rest = x & ((static_cast<u128>(1) << shift) - 1);
  const u128 half = static_cast<u128>(1) << (shift - 1);
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  const i128 mantissa = static_cast<i128>(q);
  return Parts{v < 0 ? -mantissa : mantissa, k};
}

}  // namespace

bool IsAmount(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxAmount; }

Decimal Decimal::FromDouble(double v) {
  if (!std::isfinite(v)) return Decimal();
  Parts p;
  if (const std::optional<Parts> fast = FifteenDigits(v)) {
    p = *fast;
  } else {
    // 15 significant digits: one before the point and 14 after.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    const auto w = ParseWide(std::string_view(buf, res.ptr - buf), /*allow_exponent=*/true);
    if (!w) return Decimal(Saturated(v < 0).mantissa, 0);
    p = Narrow(*w);
  }
  // The 15-digit form carries no scale of its own: keep the shortest.
  while (p.scale > 0 && p.mantissa % 10 == 0) {
    p.mantissa /= 10;
    --p.scale;
  }
  return Decimal(p.mantissa, p.scale);
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  auto w = ParseWide(text, /*allow_exponent=*/false);
  if (!w) return std::nullopt;
  if (w->scale > kMaxScale || !w->mag.Fits128()) return std::nullopt;
  const Parts p = Signed(w->negative, w->mag.lo, w->scale);
  return Decimal(p.mantissa, p.scale);
}

double Decimal::ToDouble() const {
  // A mantissa below 2^53 and a scale up to 22 are both exact as reals, and
  // one correctly rounded division gives the correctly rounded value.
  static constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr __int128 kExactMantissa = static_cast<__int128>(1) << 53;
  if (scale_ >= 0 && scale_ <= 22 && mantissa_ < kExactMantissa && mantissa_ > -kExactMantissa)
    return static_cast<double>(static_cast<int64_t>(mantissa_)) / kExactPow10[scale_];
  const std::string s = ToString();
  double v = 0.0;
  // from_chars takes no '+' and reads the C locale's form whatever the
  // process locale is; it rounds correctly, like strtod.
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

int64_t Decimal::Truncate() const {
  const u128 q = Magnitude(mantissa_) / Pow10(scale_);
  constexpr u128 kMax = static_cast<u128>(std::numeric_limits<int64_t>::max());
  if (mantissa_ < 0) {
    if (q > kMax) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(q);
  }
  if (q > kMax) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(q);
}

Decimal Decimal::RoundToMultiple(int64_t unit) const {
  if (unit <= 0) return *this;
  const U256 divisor = Mul(static_cast<u128>(unit), Pow10(scale_));
  const U256 q = DivRound(U256::Of(Magnitude(mantissa_)), divisor);
  const auto product = Mul(q, static_cast<u128>(unit));
  if (!product) return Decimal(Saturated(mantissa_ < 0).mantissa, 0);
  const Parts p = Narrow(Wide{mantissa_ < 0 && !product->IsZero(), *product, 0});
  return Decimal(p.mantissa, p.scale);
}

Decimal Decimal::RoundToPlaces(int places) const {
  if (places >= scale_) return *this;
  const int drop = scale_ - places;
  const U256 mag = U256::Of(Magnitude(mantissa_));
  const U256 q = drop > 77 ? U256{} : DivRound(mag, Pow10Wide(drop));
  Wide w{mantissa_ < 0 && !q.IsZero(), q, places};
  if (places < 0) {
    // Tens, hundreds...: the rounded count of them, times the unit.
    const auto shifted = MulPow10(q, -places);
    if (!shifted) return Decimal(Saturated(mantissa_ < 0).mantissa, 0);
    w.mag = *shifted;
    w.scale = 0;
  }
  const Parts p = Narrow(w);
  return Decimal(p.mantissa, p.scale);
}

std::string Decimal::ToString(int places) const {
  const Decimal v = places < 0 ? *this : RoundToPlaces(places);
  std::string digits = DigitsOf(Magnitude(v.mantissa_));
  if (v.scale_ > 0) {
    if (digits.size() < static_cast<size_t>(v.scale_) + 1) {
      digits.insert(0, static_cast<size_t>(v.scale_) + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - static_cast<size_t>(v.scale_), 1, '.');
  }
  if (places > v.scale_) {
    if (v.scale_ == 0) digits += '.';
    digits.append(static_cast<size_t>(places - v.scale_), '0');
  }
  if (v.mantissa_ < 0) digits.insert(0, 1, '-');
  return digits;
}

namespace {

// a + b for aligned wide values.
Wide AddWide(const Wide& a, const Wide& b) {
  Wide r;
  r.scale = a.scale;
  if (a.negative == b.negative) {
    r.negative = a.negative;
    r.mag = a.mag + b.mag;  // both below 2^254: no carry out
  } else if (a.mag < b.mag) {
    r.negative = b.negative;
    r.mag = b.mag - a.mag;
  } else {
    r.negative = a.negative;
    r.mag = a.mag - b.mag;
  }
  if (r.mag.IsZero()) r.negative = false;
  return r;
}

}  // namespace

Decimal operator+(const Decimal& a, const Decimal& b) {
  Wide wa, wb;
  Align(a, b, &wa, &wb);
  const Parts p = Narrow(AddWide(wa, wb));
  return Decimal(p.mantissa, p.scale);
}

Decimal operator-(const Decimal& a, const Decimal& b) {
  Wide wa, wb;
  Align(a, b, &wa, &wb);
  wb.negative = !wb.negative && !wb.mag.IsZero();
  const Parts p = Narrow(AddWide(wa, wb));
  return Decimal(p.mantissa, p.scale);
}

Decimal operator*(const Decimal& a, const Decimal& b) {
  const U256 mag = Mul(Magnitude(a.mantissa_), Magnitude(b.mantissa_));
  const bool negative = (a.mantissa_ < 0) != (b.mantissa_ < 0) && !mag.IsZero();
  const Parts p = Narrow(Wide{negative, mag, a.scale_ + b.scale_});
  return Decimal(p.mantissa, p.scale);
}

Decimal operator/(const Decimal& a, const Decimal& b) {
  if (b.mantissa_ == 0) return Decimal();
  const U256 divisor = U256::Of(Magnitude(b.mantissa_));
  const bool negative = (a.mantissa_ < 0) != (b.mantissa_ < 0);
  // quotient * 10^places = a.m * 10^(places + b.scale - a.scale) / b.m
  int places = Decimal::kDivisionPlaces;
  int exp = places + b.scale_ - a.scale_;
  U256 dividend = U256::Of(Magnitude(a.mantissa_));
  if (exp < 0) {
    // Truncating twice equals truncating once: floor(floor(x/p)/d) = floor(x/(p*d)).
    dividend = U256::Of(dividend.lo / Pow10(-exp));
    exp = 0;
  }
  std::optional<U256> scaled = MulPow10(dividend, exp);
  while (!scaled) {  // a huge dividend: fewer places
    --places;
    --exp;
    scaled = MulPow10(dividend, exp);
  }
  U256 q, r;
  DivMod(*scaled, divisor, &q, &r);
  const U256 ten = U256::Of(10);
  while (!q.Fits128()) {
    if (places == 0) return Decimal(Saturated(negative).mantissa, 0);
    DivMod(q, ten, &q, &r);  // truncated, like the quotient itself
    --places;
  }
  const Parts p = Signed(negative && !q.IsZero(), q.lo, places);
  return Decimal(p.mantissa, p.scale);
}

bool operator==(const Decimal& a, const Decimal& b) {
  Wide wa, wb;
  Align(a, b, &wa, &wb);
  return wa.negative == wb.negative && wa.mag == wb.mag;
}

bool operator<(const Decimal& a, const Decimal& b) {
  Wide wa, wb;
  Align(a, b, &wa, &wb);
  if (wa.negative != wb.negative) return wa.negative;
  return wa.negative ? wb.mag < wa.mag : wa.mag < wb.mag;
}

}  // namespace payroll
