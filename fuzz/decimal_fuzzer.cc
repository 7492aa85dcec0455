// Decimal arithmetic against an exact reference.
//
// Input: "A|B|P|U" (later fields may be missing). A and B are read with
// Decimal::Parse; every operation of the two, and the roundings of A to P
// places and to a multiple of U, must give exactly what the header
// promises, computed here with integers of any size. A real read from A's
// text (strtod, so exponents, "inf" and "nan" too) goes through FromDouble.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "exact.h"
#include "payroll/decimal.h"

namespace {

using payroll::Decimal;
using payroll_fuzz::BigUint;
using payroll_fuzz::CompareValues;
using payroll_fuzz::Exact;
using payroll_fuzz::RoundHalfAway;
using payroll_fuzz::Shown;
using payroll_fuzz::ToText;

constexpr int kMaxScale = 38;
const BigUint kMaxMagnitude((static_cast<unsigned __int128>(1) << 127) - 1);

Exact Of(const Decimal& d) {
  const __int128 m = d.mantissa();
  const unsigned __int128 mag =
      m < 0 ? static_cast<unsigned __int128>(-(m + 1)) + 1 : static_cast<unsigned __int128>(m);
  return Exact{m < 0, BigUint(mag), d.scale()};
}

Exact Saturated(bool neg) { return Exact{neg, kMaxMagnitude, 0}; }

// What every Decimal holds: a scale of 0..38 and a mantissa of at most
// 2^127 - 1 either way.
void CheckShape(const Decimal& d, const std::string& what) {
  CHECK_THAT(d.scale() >= 0 && d.scale() <= kMaxScale,
             what + ": scale " + std::to_string(d.scale()));
  CHECK_THAT(d.mantissa() >= -static_cast<__int128>(kMaxMagnitude.Low128()),
             what + ": mantissa below -(2^127 - 1)");
}

void CheckValue(const Decimal& got, const Exact& want, const std::string& what) {
  CheckShape(got, what);
  CHECK_THAT(CompareValues(Of(got), want) == 0,
             what + ": got " + got.ToString() + ", want " + ToText(want));
}

// An exact value brought into a Decimal as the header says: the fewest
// lowest places dropped (a half away from zero) that make it fit, or the
// largest magnitude when nothing does.
Exact Narrow(const Exact& v) {
  if (v.scale <= kMaxScale && v.mag <= kMaxMagnitude) return v;
  // 2^127 - 1 has 39 digits: dropping fewer than digits - 39 places leaves
  // 40 digits or more, which never fit. Starting there only saves time.
  const int digits = static_cast<int>(v.mag.ToDigits().size());
  const int fewest = std::max(v.scale > kMaxScale ? v.scale - kMaxScale : 1, digits - 39);
  for (int drop = fewest; drop <= v.scale; ++drop) {
    const BigUint m = RoundHalfAway(v.mag, drop);
    if (m <= kMaxMagnitude) return Exact{v.neg && !m.IsZero(), m, v.scale - drop};
  }
  return Saturated(v.neg);
}

Exact Sum(const Exact& a, const Exact& b) {
  const int s = std::max(a.scale, b.scale);
  const BigUint am = a.mag * BigUint::Pow10(s - a.scale);
  const BigUint bm = b.mag * BigUint::Pow10(s - b.scale);
  Exact r;
  r.scale = s;
  if (a.neg == b.neg) {
    r.neg = a.neg;
    r.mag = am + bm;
  } else if (am < bm) {
    r.neg = b.neg;
    r.mag = bm - am;
  } else {
    r.neg = a.neg;
    r.mag = am - bm;
  }
  if (r.mag.IsZero()) r.neg = false;
  return r;
}

Exact Negated(Exact v) {
  v.neg = !v.neg && !v.mag.IsZero();
  return v;
}

// Quotient to 18 places, truncated; fewer places when it does not fit.
Exact Quotient(const Exact& a, const Exact& b) {
  if (b.mag.IsZero()) return Exact{};
  const bool neg = a.neg != b.neg;
  // |a| / |b| * 10^places = a.mag * 10^(places + b.scale) / (b.mag * 10^a.scale),
  // truncated; one place fewer is that truncated by 10 again.
  int places = Decimal::kDivisionPlaces;
  BigUint q, r;
  BigUint::DivMod(a.mag * BigUint::Pow10(places + b.scale), b.mag * BigUint::Pow10(a.scale), &q, &r);
  for (; kMaxMagnitude < q; --places) {
    if (places == 0) return Saturated(neg);
    BigUint::DivMod(q, BigUint(10), &q, &r);
  }
  return Exact{neg && !q.IsZero(), q, places};
}

Exact RoundedToPlaces(const Exact& v, int places) {
  if (places >= v.scale) return v;
  const BigUint q = RoundHalfAway(v.mag, v.scale - places);
  if (places >= 0) return Narrow(Exact{v.neg && !q.IsZero(), q, places});
  return Narrow(Exact{v.neg && !q.IsZero(), q * BigUint::Pow10(-places), 0});
}

// The exact value of a finite real's 15-significant-digit form.
Exact FifteenDigits(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", x);
  std::string_view s(buf);
  const size_t e = s.find('e');
  auto v = payroll_fuzz::ParsePlain(s.substr(0, e));
  const int exp = std::atoi(std::string(s.substr(e + 1)).c_str());
  Exact r = *v;
  r.scale -= exp;
  if (r.scale < 0) {
    r.mag = r.mag * BigUint::Pow10(-r.scale);
    r.scale = 0;
  }
  return r;
}

// A small integer field, saturated to [lo, hi]; `fallback` when empty or
// malformed.
int64_t Field(std::string_view text, int64_t lo, int64_t hi, int64_t fallback) {
  const auto v = payroll_fuzz::ParsePlain(text);
  if (!v || v->scale != 0) return fallback;
  const BigUint limit(static_cast<unsigned __int128>(hi > -lo ? hi : -lo));
  if (limit < v->mag) return v->neg ? lo : hi;
  const int64_t m = static_cast<int64_t>(v->mag.Low128());
  return std::clamp<int64_t>(v->neg ? -m : m, lo, hi);
}

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t bar = text.find('|', start);
    fields.push_back(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) return fields;
    start = bar + 1;
  }
}

// Parse: the exact value when it has one within 38 places and 127 bits,
// nullopt otherwise.
std::optional<Decimal> CheckParse(std::string_view text) {
  const auto got = Decimal::Parse(text);
  auto want = payroll_fuzz::ParsePlain(text);
  if (want) {
    // The fewest places that hold the value.
    while (want->scale > 0) {
      BigUint q, r;
      BigUint::DivMod(want->mag, BigUint(10), &q, &r);
      if (!r.IsZero()) break;
      want->mag = q;
      --want->scale;
    }
    if (want->scale > kMaxScale || kMaxMagnitude < want->mag) want.reset();
  }
  CHECK_THAT(got.has_value() == want.has_value(),
             "Parse(\"" + Shown(text) + "\") " + (got ? "accepted " + got->ToString() : "refused"));
  if (got) CheckValue(*got, *want, "Parse(\"" + Shown(text) + "\")");
  return got;
}

void CheckToDouble(const Decimal& a, const Exact& ea) {
  // strtod reads a decimal text correctly rounded (the C locale is in force).
  const std::string text = ToText(ea);
  const double want = std::strtod(text.c_str(), nullptr);
  const double got = a.ToDouble();
  CHECK_THAT(got == want, a.ToString() + ".ToDouble() is " + std::to_string(got));
}

void CheckFromDouble(double x) {
  const Decimal got = Decimal::FromDouble(x);
  char shown[64];
  std::snprintf(shown, sizeof shown, "%.17g", x);
  const std::string what = std::string("FromDouble(") + shown + ")";
  if (!std::isfinite(x)) {
    CheckValue(got, Exact{}, what);
    return;
  }
  CheckValue(got, Narrow(FifteenDigits(x)), what);
}

void CheckOperations(const Decimal& a, const Decimal& b, int places, int64_t unit) {
  const Exact ea = Of(a), eb = Of(b);
  const std::string as = a.ToString(), bs = b.ToString();
  CheckValue(a + b, Narrow(Sum(ea, eb)), as + " + " + bs);
  CheckValue(a - b, Narrow(Sum(ea, Negated(eb))), as + " - " + bs);
  CheckValue(a * b, Narrow(Exact{ea.neg != eb.neg && !(ea.mag * eb.mag).IsZero(), ea.mag * eb.mag,
                                 ea.scale + eb.scale}),
             as + " * " + bs);
  CheckValue(a / b, Quotient(ea, eb), as + " / " + bs);
  const int c = CompareValues(ea, eb);
  CHECK_THAT((a == b) == (c == 0), as + " == " + bs);
  CHECK_THAT((a < b) == (c < 0), as + " < " + bs);
  CHECK_THAT((a > b) == (c > 0), as + " > " + bs);

  // Roundings.
  const std::string ps = std::to_string(places);
  const Exact rounded = RoundedToPlaces(ea, places);
  CheckValue(a.RoundToPlaces(places), rounded, as + ".RoundToPlaces(" + ps + ")");
  if (places >= 0) {
    // Exactly `places` places, the rounded value.
    Exact shown = rounded;
    if (shown.scale < places) {
      shown.mag = shown.mag * BigUint::Pow10(places - shown.scale);
      shown.scale = places;
    }
    const std::string got = a.ToString(places);
    CHECK_THAT(got == ToText(shown), as + ".ToString(" + ps + ") is " + got);
  }
  CHECK_THAT(as == ToText(ea), "ToString() of " + ToText(ea) + " is " + as);
  const std::string us = std::to_string(unit);
  if (unit > 0) {
    // The nearest multiple of unit: |v| / unit = mag / (unit * 10^scale).
    const BigUint divisor = BigUint(static_cast<unsigned __int128>(unit)) * BigUint::Pow10(ea.scale);
    BigUint q, r;
    BigUint::DivMod(ea.mag, divisor, &q, &r);
    if (divisor <= r + r) q = q + BigUint(1);
    const BigUint m = q * BigUint(static_cast<unsigned __int128>(unit));
    CheckValue(a.RoundToMultiple(unit), Narrow(Exact{ea.neg && !m.IsZero(), m, 0}),
               as + ".RoundToMultiple(" + us + ")");
  } else {
    CheckValue(a.RoundToMultiple(unit), ea, as + ".RoundToMultiple(" + us + ")");
  }

  // The integer part, saturated at the 64-bit ends.
  BigUint q, r;
  BigUint::DivMod(ea.mag, BigUint::Pow10(ea.scale), &q, &r);
  const BigUint top(static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()));
  int64_t want;
  if (top < q) {
    want = ea.neg ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  } else {
    want = static_cast<int64_t>(q.Low128());
    if (ea.neg) want = -want;
  }
  CHECK_THAT(a.Truncate() == want, as + ".Truncate() is " + std::to_string(a.Truncate()));

  CheckToDouble(a, ea);
  CheckFromDouble(a.ToDouble());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return -1;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> f = Split(input);
  const std::string_view a_text = f[0];
  const std::string_view b_text = f.size() > 1 ? f[1] : "1";
  const int places = static_cast<int>(f.size() > 2 ? Field(f[2], -90, 90, 2) : 2);
  const int64_t unit = f.size() > 3 ? Field(f[3], std::numeric_limits<int64_t>::min() + 1,
                                            std::numeric_limits<int64_t>::max(), 1)
                                    : 1;

  // Any text strtod reads, through FromDouble.
  const std::string a_string(a_text);
  CheckFromDouble(std::strtod(a_string.c_str(), nullptr));

  const auto a = CheckParse(a_text);
  const auto b = CheckParse(b_text);
  if (!a || !b) return 0;
  CheckOperations(*a, *b, places, unit);
  CheckOperations(*b, *a, places, unit);
  return 0;
}
