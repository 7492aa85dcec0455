// Text fields of records, globals and the run state.
//
// Text<N>      holds at most N characters, NUL-terminated (N + 1 bytes);
//              assignment cuts a longer source to its first N characters.
// FixedText<N> always holds exactly N characters, blank-padded (N bytes).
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

// The first n characters of s (all of s when it is shorter).
constexpr std::string_view Cut(std::string_view s, size_t n) {
  return s.substr(0, s.size() < n ? s.size() : n);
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
    const size_t n = s.size() < N ? s.size() : N;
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

  // The first N characters of s, blank-padded to N.
  void Assign(std::string_view s) {
    const size_t n = s.size() < N ? s.size() : N;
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
