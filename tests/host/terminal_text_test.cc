// Texts printed on the terminal: control characters and bytes that are not
// UTF-8 become visible escapes, everything else is kept.
#include "terminal_text.h"

#include <string>

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(SafeForTerminal, EscapesWhatCouldMoveTheCursorOrForgeALine) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain ascii", "E0001 sin salario definido", "E0001 sin salario definido"},
      {"utf-8 kept", "Nu\xc3\xb1" "ez \xe2\x82\xac \xf0\x9f\x98\x80", "Nu\xc3\xb1" "ez \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"empty", "", ""},
      {"newline forging a fatal line", "E1\nfatal: forged", "E1\\x0afatal: forged"},
      {"carriage return", "E1\rfatal:", "E1\\x0dfatal:"},
      {"escape sequence", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"nul", std::string("a\0b", 3), "a\\x00b"},
      {"tab and bell", "\t\a", "\\x09\\x07"},
      {"del", "a\x7f", "a\\x7f"},
      {"backslash doubled", "a\\x1b", "a\\\\x1b"},
      {"c1 csi as utf-8", "\xc2\x9b" "2J", "\\u009b2J"},
      {"c1 next line", "a\xc2\x85" "b", "a\\u0085b"},
      {"first char after c1 kept", "\xc2\xa0", "\xc2\xa0"},
      {"raw 8-bit csi", "\x9b" "2J", "\\x9b2J"},
      {"stray continuation", "a\x80", "a\\x80"},
      {"cut sequence at end", "a\xc3", "a\\xc3"},
      {"cut sequence before ascii", "\xe2\x82x", "\\xe2\\x82x"},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"overlong three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"invalid lead", "\xff\xfe", "\\xff\\xfe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SafeForTerminal(c.in), c.out) << c.name;
  }
}

TEST(SafeForTerminal, NoResultHoldsAControlByte) {
  // Every single byte and every pair of bytes: the result is one line of
  // printable text (bytes >= 0x80 only inside whole UTF-8 characters).
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string in = {static_cast<char>(a), static_cast<char>(b)};
      const std::string out = SafeForTerminal(in);
      for (size_t i = 0; i < out.size(); ++i) {
        const auto u = static_cast<unsigned char>(out[i]);
        ASSERT_FALSE(u < 0x20 || u == 0x7f) << a << " " << b;
        if (u == 0xc2 && i + 1 < out.size()) {
          ASSERT_GE(static_cast<unsigned char>(out[i + 1]), 0xa0) << a << " " << b;
        }
      }
    }
  }
}

}  // namespace
}  // namespace host
