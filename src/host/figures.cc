/*
 * Turns counts and seconds into short text for a person. Grouped and GroupedDecimal place commas
 * by the number of digits still to come, one from an integer, the other inside a decimal text.
 * Duration shows hundredths below a minute and leaves longer times to Clock, which drops the
 * fraction.
 */
#include "figures.h"

#include <cmath>
#include <cstdio>

namespace host {

std::string Grouped(int64_t n) {
  const bool negative = n < 0;
  // In unsigned arithmetic, so that the lowest value has a magnitude.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits = std::to_string(magnitude);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  if (negative) out += '-';
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 1563, three digits remain at i = 1, so the comma goes there; i > 0 prevents a leading
    // one, as in 563.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string GroupedDecimal(std::string_view text) {
  const size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  size_t end = sign;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  const size_t digits = end - sign;
  if (digits == 0) return std::string(text);
  std::string out(text.substr(0, sign));
  out.reserve(text.size() + digits / 3);
  for (size_t i = 0; i < digits; ++i) {
    if (i > 0 && (digits - i) % 3 == 0) out += ',';
    out += text[sign + i];
  }
  out += text.substr(end);
  return out;
}

std::string Clock(double seconds) {
  // Converting NaN or infinity to an integer is undefined, so this must precede the cast.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  if (seconds > 359999) seconds = 359999;  // 99:59:59
  const auto whole = static_cast<int64_t>(seconds);
  // Digit by digit: the progress line writes it at every drawing. The
  // leading figure (hours up to 99, or minutes) has no leading zero.
  char buf[16];
  char* p = buf;
  const auto lead = [&p](int64_t v) {
    if (v >= 10) *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  const auto two = [&p](int64_t v) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  if (whole >= 3600) {
    lead(whole / 3600);
    *p++ = ':';
    // 3723 seconds: 1 hour, 62 % 60 = 2 minutes, 3 seconds, so "1:02:03".
    two(whole / 60 % 60);
  } else {
    lead(whole / 60);
  }
  *p++ = ':';
  two(whole % 60);
  return std::string(buf, p);
}

std::string Duration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  if (seconds < 60) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", seconds);
    return buf;
  }
  return Clock(seconds);
}

}  // namespace host
