// What a fuzz target does when it finds a fault: says what it expected and
// what it got, on standard error, and aborts, so that libFuzzer keeps the
// input as a crash and the corpus replay fails.
#ifndef PAYROLL_FUZZ_CHECK_H_
#define PAYROLL_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace payroll_fuzz {

// The text with every byte outside printable ASCII as \xNN, for messages.
inline std::string Shown(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

[[noreturn]] inline void Fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace payroll_fuzz

// CHECK_THAT(condition, message): message is a std::string expression built
// only when the condition fails.
#define CHECK_THAT(cond, message)                                          \
  do {                                                                     \
    if (!(cond)) ::payroll_fuzz::Fail(__FILE__, __LINE__, (message));      \
  } while (0)

#endif  // PAYROLL_FUZZ_CHECK_H_
