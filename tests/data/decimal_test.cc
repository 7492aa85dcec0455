/*
 * Pins down the decimal arithmetic behind the payroll figures: rounding, conversion from and to
 * double, parsing, the four operations and comparison. Tables of literal cases fix the rules, with
 * D turning text into exact decimals and FromDouble bringing in floating-point values. Two
 * randomized tests then compare the conversions with the long way through text, using fixed seeds
 * so that the generators repeat their sequence. Equality ignores the number of places, so tests
 * that care about the scale compare ToString instead.
 */
#include "payroll/decimal.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace payroll {
namespace {

// A text that Parse refuses is reported and replaced by zero, so the calling test goes on without
// reading an empty optional.
Decimal D(const char* text) {
  const auto d = Decimal::Parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Decimal());
}

// Values computed in floating point land next to a half; their 15-digit
// form is the half itself, so they must round as the half does.
struct UnitCase {
  const char* what;
  double value;
  int64_t unit;
  int64_t expected;
};

// 0.285 * 100 is 28.499999999999996 as a real. Its 15-digit form is 28.5000000000000, a half, so
// it rounds to 29, where rounding the real itself would give 28.
const UnitCase kUnitCases[] = {
    {"12.5 to units", 12.5, 1, 13},
    {"12.49 to units", 12.49, 1, 12},
    {"123.4 to tens", 123.4, 10, 120},
    {"125 to tens", 125, 10, 130},
    {"250 to hundreds", 250, 100, 300},
    {"249.99 to hundreds", 249.99, 100, 200},
    {"500 to thousands", 500, 1000, 1000},
    {"499.99 to thousands", 499.99, 1000, 0},
    {"-12.5 to units", -12.5, 1, -13},
    {"-12.49 to units", -12.49, 1, -12},
    {"-125 to tens", -125, 10, -130},
    {"-250 to hundreds", -250, 100, -300},
    {"-500 to thousands", -500, 1000, -1000},
    {"-499.99 to thousands", -499.99, 1000, 0},
    {"0.5 to units", 0.5, 1, 1},
    {"2.5 to units (no bankers' rounding)", 2.5, 1, 3},
    {"exact multiple", 3000, 1000, 3000},
    {"zero", 0.0, 100, 0},
    // 12.499999999999998: the closest real below 12.5.
    {"12.5 less one ulp", std::nextafter(12.5, 0.0), 1, 13},
    {"0.1 * 125", 0.1 * 125, 1, 13},
    {"0.285 * 100 = 28.499999999999996", 0.285 * 100, 1, 29},
    {"1.15 * 100 = 114.99999999999999", 1.15 * 100, 10, 120},
    {"4.35 * 100 = 434.99999999999994", 4.35 * 100, 10, 440},
    {"1.005 * 1000 = 1004.9999999999999", 1.005 * 1000, 10, 1010},
    {"-(0.285 * 100)", -(0.285 * 100), 1, -29},
};

TEST(DecimalTest, RoundToMultipleSendsHalvesAwayFromZero) {
  for (const UnitCase& c : kUnitCases) {
    const Decimal r = Decimal::FromDouble(c.value).RoundToMultiple(c.unit);
    EXPECT_EQ(r, Decimal::FromInt(c.expected)) << c.what << ": got " << r.ToString();
    EXPECT_EQ(r.Truncate(), c.expected) << c.what;
  }
}

TEST(DecimalTest, RoundToMultipleOfExactHalves) {
  EXPECT_EQ(D("0.05").RoundToMultiple(1), Decimal::FromInt(0));
  // Parsed from text, this keeps all its digits and stays below the half: 100. Taken through a
  // double it would be 150 and give 200.
  EXPECT_EQ(D("149.999999999999999999").RoundToMultiple(100), Decimal::FromInt(100));
  EXPECT_EQ(D("150").RoundToMultiple(100), Decimal::FromInt(200));
  EXPECT_EQ(D("-150.000000000000000001").RoundToMultiple(100), Decimal::FromInt(-200));
}

struct PlacesCase {
  const char* what;
  double value;
  int places;
  const char* expected;  // ToString(places)
};

// -0.004 rounds to zero, and zero has no sign in the output; 99.5 to no places carries into a
// third digit.
const PlacesCase kPlacesCases[] = {
    // 2.675 is 2.67499999999999982... as a real.
    {"2.675", 2.675, 2, "2.68"},
    {"-2.675", -2.675, 2, "-2.68"},
    {"1.005", 1.005, 2, "1.01"},
    {"0.125", 0.125, 2, "0.13"},
    {"-0.125", -0.125, 2, "-0.13"},
    {"0.124999", 0.124999, 2, "0.12"},
    {"-0.004 keeps no minus sign", -0.004, 2, "0.00"},
    {"350.5 padded", 350.5, 2, "350.50"},
    {"integer padded", 7, 3, "7.000"},
    {"to no places", 99.5, 0, "100"},
    {"0.1 + 0.2", 0.1 + 0.2, 2, "0.30"},
};

TEST(DecimalTest, RoundToPlacesAndToString) {
  for (const PlacesCase& c : kPlacesCases) {
    const Decimal d = Decimal::FromDouble(c.value);
    EXPECT_EQ(d.ToString(c.places), c.expected) << c.what;
    EXPECT_EQ(d.RoundToPlaces(c.places), D(c.expected)) << c.what;
  }
}

TEST(DecimalTest, RoundToNegativePlacesRoundsToTensAndHundreds) {
  // Negative places count to the left of the point: -1 rounds to multiples of 10, -2 to multiples
  // of 100.
  EXPECT_EQ(D("125").RoundToPlaces(-1), Decimal::FromInt(130));
  EXPECT_EQ(D("-249.99").RoundToPlaces(-2), Decimal::FromInt(-200));
}

TEST(DecimalTest, FromDoubleGoesThroughFifteenDigits) {
  EXPECT_EQ(Decimal::FromDouble(std::nextafter(12.5, 0.0)).ToString(), "12.5");
  EXPECT_EQ(Decimal::FromDouble(0.1 + 0.2).ToString(), "0.3");
  // Nine digits stand before the point, so six of the fifteen are left behind it.
  EXPECT_EQ(Decimal::FromDouble(123456789.123456789).ToString(), "123456789.123457");
  EXPECT_EQ(Decimal::FromDouble(1e-5).ToString(), "0.00001");
  EXPECT_EQ(Decimal::FromDouble(2.5e20).ToString(), "250000000000000000000");
  EXPECT_EQ(Decimal::FromDouble(-0.0).ToString(), "0");
  // Too small for the places a Decimal can hold, hence zero; NaN and the infinities have no
  // decimal value and give zero as well.
  EXPECT_EQ(Decimal::FromDouble(1e-300), Decimal());
  EXPECT_EQ(Decimal::FromDouble(std::numeric_limits<double>::quiet_NaN()), Decimal());
  EXPECT_EQ(Decimal::FromDouble(std::numeric_limits<double>::infinity()), Decimal());
  EXPECT_EQ(Decimal::FromDouble(-std::numeric_limits<double>::infinity()), Decimal());
}

// The real's 15-significant-digit text, read back as a decimal without the
// text's trailing zeros: what FromDouble is meant to give, by the long way.
// nullopt when the text does not fit a Decimal as written (beyond about
// 10^38 or below 10^-38), where FromDouble rounds or saturates.
std::optional<Decimal> ThroughText(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  const std::string text(buf, res.ptr);  // "-d.dddddddddddddde-07"
  const size_t e = text.find('e');
  const bool negative = text[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i)
    if (text[i] != '.') digits += text[i];
  // 12.5 gives 1.25000000000000e+01: the digits are 125000000000000 and the scale is 14 - 1 = 13.
  // Dropping twelve zeros leaves 125 with scale 1, that is 12.5.
  int scale = 14 - std::stoi(text.substr(e + 1));  // the value is digits * 10^-scale
  // Stops at scale 0, because the zeros of a whole number such as 100 are part of its value, and
  // keeps one digit so that zero does not become an empty text.
  while (scale > 0 && digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    --scale;
  }
  if (scale < 0) digits.append(static_cast<size_t>(-scale), '0');
  // 0.00001 arrives as digit 1 with scale 5: five zeros go in front, giving 000001, and the point
  // after the first.
  if (scale > 0) {
    if (digits.size() <= static_cast<size_t>(scale))
      digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(scale), 1, '.');
  }
  if (negative) digits.insert(0, 1, '-');
  return Decimal::Parse(digits);
}

TEST(DecimalTest, FromDoubleAgreesWithTheFifteenDigitText) {
  std::mt19937_64 rng(20260301);
  std::vector<double> values = {
      // Ties at the 15th digit go to the even digit, as the text does.
      1000000000000005.0, 1000000000000015.0, 100000000000000.5, 100000000000001.5, 99999999999999.95,
      999999999999999.5, 999999999999999.4, 1e15, std::nextafter(1e15, 0.0), 1e-7,
      std::nextafter(1e-7, 0.0), std::nextafter(1e-7, 1.0), 9.999999999999995e-8, 0.5, 0.1, 1.0 / 3,
      2.0 / 3, 1423500.0, 711750.0000000001, 12.5, std::nextafter(12.5, 0.0), 4.0, 1e14, 5e-324};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> decade(-10, 17);
  std::uniform_int_distribution<int64_t> cents(0, 100'000'000'000);
  for (int i = 0; i < 50'000; ++i) {
    // Reals spread over every decade around the fast range, payroll-like
    // products and quotients, and values of a few places.
    values.push_back(unit(rng) * std::pow(10.0, decade(rng)));
    values.push_back(static_cast<double>(cents(rng)) / 100.0);
    values.push_back(static_cast<double>(cents(rng) % 10'000'000) / 30.0 * 15.0 * (unit(rng) < 0.5 ? 1.0 : 0.04));
    // Random bits also give huge, tiny, subnormal and non-finite doubles; the non-finite ones are
    // skipped below.
    double bits;
    const uint64_t raw = rng();
    std::memcpy(&bits, &raw, sizeof bits);
    values.push_back(bits);
  }
  int mismatches = 0;
  int64_t compared = 0;
  for (double v : values) {
    for (double signed_v : {v, -v}) {
      if (!std::isfinite(signed_v)) continue;
      const std::optional<Decimal> slow = ThroughText(signed_v);
      const double a = std::fabs(signed_v);
      // In this range the text needs at most 21 places and 15 significant digits, so it fits.
      // Requiring a value here keeps the comparison from passing by skipping the very amounts that
      // matter.
      if (a >= 1e-7 && a < 1e15) {
        EXPECT_TRUE(slow.has_value()) << signed_v;  // payroll-size reals are always compared
      }
      if (!slow) continue;
      ++compared;
      const Decimal fast = Decimal::FromDouble(signed_v);
      // The same value and the same scale.
      if (fast.ToString() != slow->ToString() && ++mismatches <= 10) {
        ADD_FAILURE() << std::hexfloat << signed_v << std::defaultfloat << " (" << signed_v
                      << "): " << fast.ToString() << " against " << slow->ToString();
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << compared;
}

TEST(DecimalTest, ToDoubleIsTheNearestReal) {
  EXPECT_EQ(D("0.1").ToDouble(), 0.1);
  EXPECT_EQ(D("-350.50").ToDouble(), -350.5);
  EXPECT_EQ(Decimal::FromDouble(0.1 + 0.2).ToDouble(), 0.3);
  // The quotient is cut after 18 places, an error far smaller than half the spacing of doubles
  // near 1/3, so the nearest real is still that of 1.0 / 3.0.
  EXPECT_EQ((Decimal::FromInt(1) / Decimal::FromInt(3)).ToDouble(), 1.0 / 3.0);
  EXPECT_EQ(Decimal::FromDouble(2.5e20).ToDouble(), 2.5e20);
}

// Whatever way ToDouble takes, it gives the real nearest the exact decimal,
// as reading the decimal's text does: short and long mantissas, few and many
// places.
TEST(DecimalTest, ToDoubleAgreesWithReadingTheText) {
  std::mt19937_64 rng(7);
  auto digits = [&](int n) {
    std::string d;
    for (int k = 0; k < n; ++k) d.push_back(static_cast<char>('0' + rng() % 10));
    return d;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text = i % 2 == 0 ? "" : "-";
    // At most 17 digits before the point and 20 after it: 37 digits stay below 2^127, about 1.7 *
    // 10^38, so Parse has to accept each text.
    text += digits(1 + static_cast<int>(rng() % 17));
    if (const int places = static_cast<int>(rng() % 21); places > 0) text += '.' + digits(places);
    const std::optional<Decimal> parsed = Decimal::Parse(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    const Decimal x = *parsed;
    double expected = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    ASSERT_EQ(x.ToDouble(), expected) << text;
  }
}

TEST(DecimalTest, TruncateDropsTheFractionTowardZero) {
  EXPECT_EQ(D("12.99").Truncate(), 12);
  EXPECT_EQ(D("-12.99").Truncate(), -12);
  EXPECT_EQ(D("0.999999999999999999").Truncate(), 0);
  EXPECT_EQ(D("-0.5").Truncate(), 0);
  EXPECT_EQ(D("123456789012").Truncate(), 123456789012);
}

struct DivisionCase {
  const char* a;
  const char* b;
  const char* expected;  // ToString() of the quotient
};

// The last case has 25 digits before the point; 13 places bring it to 38 digits, and one more
// would pass 2^127. A negative quotient too small for 18 places becomes plain zero.
const DivisionCase kDivisionCases[] = {
    {"1", "3", "0.333333333333333333"},
    {"2", "3", "0.666666666666666666"},  // truncated, not rounded
    {"-2", "3", "-0.666666666666666666"},
    {"2", "-3", "-0.666666666666666666"},
    {"15", "30", "0.500000000000000000"},
    {"1", "0.000000000000000003", "333333333333333333.333333333333333333"},
    {"0.000000000000000000001", "1", "0.000000000000000000"},
    {"-0.000000000000000000001", "1", "0.000000000000000000"},
    // Too large for 18 places: as many as the mantissa holds, truncated.
    {"20000000000000000000000000", "3", "6666666666666666666666666.6666666666666"},
};

TEST(DecimalTest, DivisionCarriesEighteenPlacesTruncated) {
  for (const DivisionCase& c : kDivisionCases) {
    EXPECT_EQ((D(c.a) / D(c.b)).ToString(), c.expected) << c.a << " / " << c.b;
  }
  EXPECT_EQ(D("10") / D("4"), D("2.5"));
  // Division by zero yields zero instead of failing.
  EXPECT_EQ(D("12.5") / D("0"), Decimal());
}

TEST(DecimalTest, AdditionAndSubtractionAreExact) {
  EXPECT_EQ((D("350.50") + D("0.25")).ToString(), "350.75");
  EXPECT_EQ((D("0.1") + D("0.2")), D("0.3"));
  // Written over 18 places the sum is 10^38 + 1, which still fits below 2^127, so nothing is lost.
  EXPECT_EQ((D("100000000000000000000") + D("0.000000000000000001")).ToString(),
            "100000000000000000000.000000000000000001");
  EXPECT_EQ((D("1.5") - D("2.25")).ToString(), "-0.75");
  EXPECT_EQ((D("-1.5") - D("-1.5")).ToString(), "0.0");
}

TEST(DecimalTest, MultiplicationKeepsItsPlacesWhileTheyFit) {
  // The places of the factors add up, 2 + 0 here and 1 + 1 in the next line, and trailing zeros
  // stay.
  EXPECT_EQ((D("350.50") * D("2")).ToString(), "701.00");
  EXPECT_EQ((D("-0.5") * D("0.5")).ToString(), "-0.25");
  EXPECT_EQ((D("-0.5") * D("0")), Decimal());
  // A salary times a quotient of days: 36 places, exact.
  const Decimal ratio = D("15") / D("30");
  EXPECT_EQ(D("1234567.89") * ratio, D("617283.945"));
}

TEST(DecimalTest, ProductsTooLongForTheMantissaGiveUpPlacesNotMagnitude) {
  const Decimal third = Decimal::FromInt(1) / Decimal::FromInt(3);
  const Decimal cube = third * third * third;  // 54 places before narrowing
  EXPECT_EQ(cube.ToString(10), "0.0370370370");
  EXPECT_LE(cube.scale(), 38);

  const Decimal salary = D("123456789012.345678901234567890");
  // Exactly, the square has 23 digits before the point and 36 places after it, 59 in all; the
  // mantissa holds about 38, so places are dropped.
  const Decimal square = salary * salary;
  EXPECT_EQ(square.ToString(6), "15241578753238836750495.351563");
  EXPECT_EQ(square.Truncate(), std::numeric_limits<int64_t>::max());  // beyond int64
  EXPECT_EQ((square / salary).ToString(6), "123456789012.345679");
}

TEST(DecimalTest, ParseAcceptsPlainDecimalTextOnly) {
  EXPECT_EQ(D("350.50").ToString(), "350.50");  // the written scale is kept
  EXPECT_EQ(D("+7").ToString(), "7");
  EXPECT_EQ(D("-0").ToString(), "0");
  EXPECT_EQ(D(".5"), D("0.5"));
  EXPECT_EQ(D("5."), D("5"));
  EXPECT_EQ(D("000123.4500"), D("123.45"));

  // Stricter than TextToReal: blanks around the number are refused, and a text with too many
  // digits or places is refused instead of rounded.
  const char* const kRefused[] = {
      "", " 1", "1 ", "1e5", "--1", "+-1", ".", "-", "1.2.3", "abc", "0x10", "1,5",
      // beyond 2^127
      "999999999999999999999999999999999999999",
      // more places than the mantissa carries
      "0.111111111111111111111111111111111111111",
  };
  for (const char* text : kRefused) {
    EXPECT_FALSE(Decimal::Parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(DecimalTest, ComparisonIgnoresScale) {
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_LT(D("-1"), D("0.5"));
  // Without their points these are -25 and -225, so comparing them before bringing both to the
  // same scale would reverse the answer.
  EXPECT_LT(D("-2.5"), D("-2.25"));
  EXPECT_LT(D("0.000000000000000001"), D("0.00000000000000001"));
  // At 18 places the two are 10^38 and 10^38 - 1, one apart; a double could not tell them apart.
  EXPECT_GT(D("100000000000000000000"), D("99999999999999999999.999999999999999999"));
  EXPECT_GE(D("2"), D("2.0"));
  EXPECT_FALSE(D("2") < D("2.000"));
}

}  // namespace
}  // namespace payroll
