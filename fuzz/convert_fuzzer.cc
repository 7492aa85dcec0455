// The text-to-number conversion against the rule its header states.
//
// Input: any text. The reference reads it by the rule (blanks around, an
// optional sign, digits, an optional fraction, at least one digit): a text
// that breaks the rule converts to 0; otherwise TextToReal is the correctly
// rounded real (strtod of the same digits), TextToInt32 the integer part
// saturated at the 32-bit ends, and TextToByte its low 8 bits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "payroll/convert.h"

namespace {

using payroll_fuzz::Shown;

struct Reading {
  bool neg = false;
};

// The rule without blanks: an optional sign, digits, an optional '.' and
// digits, at least one digit in all.
std::optional<Reading> ParseRule(std::string_view s) {
  Reading r;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) r.neg = s[i++] == '-';
  size_t digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  if (i != s.size() || digits == 0) return std::nullopt;
  return r;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string what = '"' + Shown(text) + '"';
  const double real = payroll::TextToReal(text);
  const int32_t integer = payroll::TextToInt32(text);
  const uint8_t byte = payroll::TextToByte(text);

  const std::string_view body = Trimmed(text);
  const auto exact = ParseRule(body);
  if (!exact) {
    CHECK_THAT(real == 0.0 && integer == 0 && byte == 0,
               "TextToReal/Int32/Byte of " + what + " are not all 0");
    return 0;
  }

  // strtod reads the same digits correctly rounded (C locale).
  const std::string digits(body);
  const double want_real = std::strtod(digits.c_str(), nullptr);
  CHECK_THAT(real == want_real || (std::isnan(real) && std::isnan(want_real)),
             "TextToReal(" + what + ") is " + std::to_string(real) + ", want " +
                 std::to_string(want_real));

  // The integer part, saturated: more than ten significant digits is
  // beyond the 32-bit range whatever they are.
  std::string_view whole = body.substr(body[0] == '+' || body[0] == '-' ? 1 : 0);
  whole = whole.substr(0, whole.find('.'));
  whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
  int64_t magnitude = 0;
  if (whole.size() > 10) {
    magnitude = int64_t{1} << 40;
  } else {
    for (char c : whole) magnitude = magnitude * 10 + (c - '0');
  }
  const int64_t want_int =
      std::clamp<int64_t>(exact->neg ? -magnitude : magnitude, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max());
  CHECK_THAT(integer == want_int, "TextToInt32(" + what + ") is " + std::to_string(integer) +
                                      ", want " + std::to_string(want_int));
  CHECK_THAT(byte == static_cast<uint8_t>(static_cast<uint32_t>(integer) & 0xFFu),
             "TextToByte(" + what + ") is " + std::to_string(byte));
  return 0;
}
