// Text fields of records, globals and the run state.
//
// Text<N>      holds at most N bytes, NUL-terminated (N + 1 bytes);
//              assignment cuts a longer source to its longest prefix of
//              whole UTF-8 characters that fits in N bytes.
// FixedText<N> always holds exactly N bytes, blank-padded: the same prefix,
//              followed by blanks.
//
// Widths count bytes: "ñ" takes 2 of them. A cut never splits a UTF-8
// character, so a valid UTF-8 source gives valid UTF-8 (a back end that
// checks its encoding accepts it). A byte that is not part of a valid
// character counts as one character of its own.
//
// Both are plain character arrays (standard layout, alignment 1), so they can
// stand inside packed structures whose byte layout is a contract.
//
// Comparison everywhere in the payroll system: two texts are equal when they
// are equal after trailing blanks are removed; case counts; a text is blank
// when it is empty or all blanks.
#ifndef PAYROLL_TEXT_H_
#define PAYROLL_TEXT_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace payroll {

// The text without its trailing blanks.
constexpr std::string_view TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

constexpr bool IsBlank(std::string_view s) { return TrimRight(s).empty(); }

// Equal when equal after trailing blanks are removed; case counts.
constexpr bool TextEq(std::string_view a, std::string_view b) {
  return TrimRight(a) == TrimRight(b);
}

namespace text_internal {

// WholeCharactersIn for a text longer than n. Out of line: inlined into a
// small fixed field, the compiler cannot see that s is longer than n here.
[[gnu::noinline]] constexpr size_t CutBefore(std::string_view s, size_t n) {
  auto continues = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  if (!continues(s[n])) return n;
  // The character's first byte is at most 3 bytes before the cut.
  size_t start = n;
  while (start > 0 && n - start < 3 && continues(s[start - 1])) --start;
  if (start == 0) return n;
  const auto lead = static_cast<unsigned char>(s[start - 1]);
  const size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                                                       : 0;
  // Cut before the lead byte when its character reaches past the cut.
  return length > n - (start - 1) ? start - 1 : n;
}

}  // namespace text_internal

// The length of the longest prefix of s that holds at most n bytes and does
// not end inside a UTF-8 character: s.size() when s fits, else n, less the
// bytes of a character that starts before byte n and ends after it.
constexpr size_t WholeCharactersIn(std::string_view s, size_t n) {
  return s.size() <= n ? s.size() : text_internal::CutBefore(s, n);
}

// True when s is valid UTF-8: no stray continuation byte, no overlong form,
// no surrogate, nothing above U+10FFFF, no character cut short.
constexpr bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (s.size() - i < length) return false;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < low || second > high) return false;
    for (size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The longest prefix of s of whole characters that fits in n bytes (all of
// s when it fits).
constexpr std::string_view Cut(std::string_view s, size_t n) {
  return s.substr(0, WholeCharactersIn(s, n));
}

template <size_t N>
struct Text {
  static constexpr size_t kWidth = N;

  char data_[N + 1] = {};

  Text() = default;
  Text(std::string_view s) { Assign(s); }  // NOLINT: implicit like a field assignment
  Text(const char* s) { Assign(s); }       // NOLINT
  Text& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  Text& operator=(const char* s) {
    Assign(s);
    return *this;
  }

  void Assign(std::string_view s) {
    const size_t n = WholeCharactersIn(s, N);
    if (n > 0) std::memmove(data_, s.data(), n);
    data_[n] = '\0';
  }
  void Clear() { data_[0] = '\0'; }

  std::string_view view() const { return {data_, ::strnlen(data_, N)}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT
  const char* c_str() const { return data_; }
};

template <size_t N>
struct FixedText {
  static constexpr size_t kWidth = N;

  char data_[N];

  FixedText() { Clear(); }
  FixedText(std::string_view s) { Assign(s); }  // NOLINT
  FixedText(const char* s) { Assign(s); }       // NOLINT
  FixedText& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  FixedText& operator=(const char* s) {
    Assign(s);
    return *this;
  }

  // The longest prefix of whole characters of s that fits, blank-padded to N.
  void Assign(std::string_view s) {
    const size_t n = WholeCharactersIn(s, N);
    if (n > 0) std::memmove(data_, s.data(), n);
    std::memset(data_ + n, ' ', N - n);
  }
  void Clear() { std::memset(data_, ' ', N); }

  std::string_view view() const { return {data_, N}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT
};

}  // namespace payroll

#endif  // PAYROLL_TEXT_H_
