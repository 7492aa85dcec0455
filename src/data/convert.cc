// Text-to-number conversion: blanks around, optional sign, digits, optional
// fraction; anything else is 0.
#include "payroll/convert.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace payroll {
namespace {

// A number as the rule reads it, blanks removed.
struct NumberText {
  bool negative = false;
  std::string_view integer;   // digits before the point (may be empty)
  std::string_view fraction;  // digits after the point (may be empty)
  std::string_view body;      // the number without its sign
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Digits(std::string_view s, size_t* i) {
  const size_t start = *i;
  while (*i < s.size() && IsDigit(s[*i])) ++*i;
  return s.substr(start, *i - start);
}

// False when the text breaks the rule.
bool Scan(std::string_view text, NumberText* out) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  const std::string_view s = text.substr(first, last - first);
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out->negative = s[i++] == '-';
  const size_t body_start = i;
  out->integer = Digits(s, &i);
  if (i < s.size() && s[i] == '.') {
    ++i;
    out->fraction = Digits(s, &i);
  }
  if (i != s.size() || (out->integer.empty() && out->fraction.empty())) return false;
  out->body = s.substr(body_start);
  return true;
}

}  // namespace

double TextToReal(std::string_view text) {
  NumberText n;
  if (!Scan(text, &n)) return 0.0;
  double v = 0.0;
  const auto res = std::from_chars(n.body.data(), n.body.data() + n.body.size(), v,
                                   std::chars_format::fixed);
  if (res.ec == std::errc::result_out_of_range) {
    // Beyond the reals: too large when it has a non-zero integer part,
    // otherwise too small.
    const bool large = n.integer.find_first_not_of('0') != std::string_view::npos;
    v = large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return n.negative ? -v : v;
}

int32_t TextToInt32(std::string_view text) {
  NumberText n;
  if (!Scan(text, &n)) return 0;
  // The fraction is dropped; the integer digits saturate at the range ends.
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  int64_t v = 0;
  for (char c : n.integer) {
    v = v * 10 + (c - '0');
    if (v > kLimit) {
      v = kLimit;
      break;
    }
  }
  if (n.negative) return static_cast<int32_t>(-v);  // -kLimit is the 32-bit minimum
  return v >= kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(v);
}

uint8_t TextToByte(std::string_view text) {
  return static_cast<uint8_t>(static_cast<uint32_t>(TextToInt32(text)) & 0xFFu);
}

}  // namespace payroll
