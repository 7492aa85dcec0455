/*
 * Holds the text conversions to one shared rule. Each table row is converted to a real, a 32-bit
 * integer and a byte: blanks around the number are ignored, junk gives 0, the integer is the real
 * with its fraction dropped and held within its range, and the byte is the low eight bits of that
 * integer. Two further tests cover exact reals and texts beyond the range of a double.
 */
#include "payroll/convert.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace payroll {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

struct Case {
  std::string text;
  double real;
  int32_t int32;
  uint8_t byte;
};

const Case kCases[] = {
    // text                 real        int32       byte
    {"42", 42, 42, 42},
    {"  42  ", 42, 42, 42},
    {"+42", 42, 42, 42},
    {"-42", -42, -42, 214},
    {"0", 0, 0, 0},
    {"007", 7, 7, 7},
    {"12.9", 12.9, 12, 12},
    {"-12.9", -12.9, -12, 244},
    {"-0.5", -0.5, 0, 0},
    {".5", 0.5, 0, 0},
    {"5.", 5, 5, 5},
    {"  -3.25 ", -3.25, -3, 253},
    {"300", 300, 300, 44},
    {"-1", -1, -1, 255},
    {"255", 255, 255, 255},
    {"256", 256, 256, 0},
    {"350.50", 350.5, 350, 94},
    // Blanks only: no number.
    {"", 0, 0, 0},
    {"     ", 0, 0, 0},
    // Junk anywhere makes the whole text 0.
    {"12abc", 0, 0, 0},
    {"abc", 0, 0, 0},
    {"1 2", 0, 0, 0},
    {"- 5", 0, 0, 0},
    {"--5", 0, 0, 0},
    {"+-5", 0, 0, 0},
    {".", 0, 0, 0},
    {"-", 0, 0, 0},
    {"1.2.3", 0, 0, 0},
    {"1,5", 0, 0, 0},
    {"1e3", 0, 0, 0},
    {"0x1F", 0, 0, 0},
    {"inf", 0, 0, 0},
    {"nan", 0, 0, 0},
    {"\t5", 0, 0, 0},  // a tab is not a blank
    {"5\n", 0, 0, 0},
    {std::string("5\0", 2), 0, 0, 0},
    // The 32-bit range: saturated; the byte is the low 8 bits of that.
    {"2147483647", 2147483647, kMax, 255},
    {"2147483648", 2147483648.0, kMax, 255},
    {"99999999999999999999", 1e20, kMax, 255},
    {"-2147483648", -2147483648.0, kMin, 0},
    {"-2147483649", -2147483649.0, kMin, 0},
    {"-99999999999999999999.5", -1e20, kMin, 0},
    {"2147483647.99", 2147483647.99, kMax, 255},
};

TEST(ConvertTest, OneRuleForEveryConversion) {
  for (const Case& c : kCases) {
    EXPECT_DOUBLE_EQ(TextToReal(c.text), c.real) << '"' << c.text << '"';
    EXPECT_EQ(TextToInt32(c.text), c.int32) << '"' << c.text << '"';
    EXPECT_EQ(TextToByte(c.text), c.byte) << '"' << c.text << '"';
  }
}

TEST(ConvertTest, RealIsTheNearestDouble) {
  // Compared with EXPECT_EQ because EXPECT_DOUBLE_EQ above lets values a few units in the last
  // place apart pass.
  EXPECT_EQ(TextToReal("0.1"), 0.1);
  EXPECT_EQ(TextToReal(" 0.30000000000000004"), 0.1 + 0.2);
  EXPECT_EQ(TextToReal("123456789.123456789"), 123456789.123456789);
}

TEST(ConvertTest, RealsBeyondTheirRange) {
  // 1 with 400 zeros is past the largest double, about 1.8e308, yet it is a valid number: the
  // integer saturates and does not fall back to 0 as for junk.
  const std::string huge = "1" + std::string(400, '0');
  EXPECT_EQ(TextToReal(huge), std::numeric_limits<double>::infinity());
  EXPECT_EQ(TextToReal("-" + huge), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(TextToInt32(huge), kMax);
  EXPECT_EQ(TextToInt32("-" + huge + ".5"), kMin);
  const std::string tiny = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(TextToReal(tiny), 0.0);
  EXPECT_EQ(TextToReal("-" + tiny), 0.0);
  EXPECT_EQ(TextToInt32(tiny), 0);
}

}  // namespace
}  // namespace payroll
