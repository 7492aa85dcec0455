/*
 * Rewrites arbitrary bytes as text that a terminal shows without acting on it. Printable ASCII and
 * valid UTF-8 pass through, while control characters and malformed bytes become visible escapes.
 * The scan goes left to right and each step consumes at least one byte, so it ends on any input.
 */
#include "terminal_text.h"

#include <cstdint>

namespace host {

namespace {

// Writes a fixed number of digits, highest first, keeping leading zeros: 0x1b with 2 digits gives
// "1b", 0x0a gives "0a".
void AppendHex(std::string* out, const char* prefix, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  *out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    *out += kDigits[(value >> shift) & 0xF];
  }
}

// The length of the valid UTF-8 character at s[i] (2 to 4), or 0 when the
// bytes there are not one. Stores its value in *code_point.
size_t Utf8Length(std::string_view s, size_t i, uint32_t* code_point) {
  const auto lead = static_cast<unsigned char>(s[i]);
  size_t length;
  uint32_t value;
  uint32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // min rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates and values past
  // U+10FFFF are refused too.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

}  // namespace

std::string SafeForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Doubled so that a backslash in the text cannot be mistaken for the start of an escape
    // written here.
    if (byte == '\\') {
      out += "\\\\";
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendHex(&out, "\\x", byte, 2);
      ++i;
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
    } else {
      uint32_t code_point = 0;
      const size_t length = Utf8Length(text, i, &code_point);
      // Only one byte is consumed, so a valid character right after a broken one is still
      // recognised.
      if (length == 0) {
        AppendHex(&out, "\\x", byte, 2);
        ++i;
      } else if (code_point <= 0x9F) {
        AppendHex(&out, "\\u", code_point, 4);
        i += length;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
    }
  }
  return out;
}

}  // namespace host
