/*
 * Checks the width-limited text types, the UTF-8 helpers beneath them and the ordered concept
 * list. Text assigned to a field is cut to its width in bytes, moving back to a character boundary
 * where needed; the fixed kind then fills the rest with blanks. Comparison ignores that padding,
 * so both kinds can be matched against plain literals. The list tests rely on the same fields for
 * their sort key and codes.
 */
#include "payroll/text.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "payroll/concept_entry.h"
#include "payroll/lists.h"

namespace payroll {
namespace {

TEST(TextTest, TextIsCutOnAssignmentFixedTextIsPadded) {
  Text<4> t = "123456";
  EXPECT_EQ(t.view(), "1234");
  t = "ab";
  EXPECT_EQ(t.view(), "ab");
  FixedText<4> f = "ab";
  EXPECT_EQ(f.view(), "ab  ");
  f = "abcdef";
  EXPECT_EQ(f.view(), "abcd");
  Text<3> self = "xyz";
  // The source view points into the field being assigned, so the copy has to cope with overlap:
  // "yz" moves down one byte within its own storage.
  self = self.view().substr(1);  // overlapping assignment
  EXPECT_EQ(self.view(), "yz");
}

// Widths count bytes, not characters. With "a€" and width 2, the cut would fall after the first of
// the three euro bytes, so only "a" stays.
TEST(TextTest, CutsNeverSplitAUtf8Character) {
  // "ñ" is 2 bytes, "€" 3, "😀" 4.
  struct Case {
    const char* name;
    std::string in;
    size_t width;
    std::string kept;
  };
  const Case cases[] = {
      {"fits", "a\xc3\xb1", 3, "a\xc3\xb1"},
      {"cut before a 2-byte char", "aa\xc3\xb1", 3, "aa"},
      {"cut after a 2-byte char", "a\xc3\xb1" "b", 3, "a\xc3\xb1"},
      {"cut inside a 3-byte char, 1 byte in", "ab\xe2\x82\xac", 3, "ab"},
      {"cut inside a 3-byte char, 2 bytes in", "a\xe2\x82\xac", 2, "a"},
      {"cut inside a 4-byte char", "a\xf0\x9f\x98\x80", 4, "a"},
      {"4-byte char at the start", "\xf0\x9f\x98\x80", 3, ""},
      {"cut right after a 4-byte char", "\xf0\x9f\x98\x80" "b", 4, "\xf0\x9f\x98\x80"},
      {"user of 29 a and one n-tilde", std::string(29, 'a') + "\xc3\xb1", 30, std::string(29, 'a')},
      // Bytes that are not UTF-8 count one each.
      {"latin-1 byte", "ab\xf1" "cd", 3, "ab\xf1"},
      {"stray continuations", "a\x80\x80\x80\x80", 3, "a\x80\x80"},
      {"lead byte already complete before the cut", "\xc3\xb1\x80", 2, "\xc3\xb1"},
      {"ascii before a continuation", "ab\x80", 2, "ab"},
      {"width 0", "\xc3\xb1", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cut(c.in, c.width), c.kept);
    // The result is a byte length despite the name: "a\xc3\xb1" at width 3 gives 3, not 2.
    EXPECT_EQ(WholeCharactersIn(c.in, c.width), c.kept.size());
  }
  Text<30> user;
  user = std::string(29, 'a') + "\xc3\xb1";
  EXPECT_EQ(user.view(), std::string(29, 'a'));
  // Six bytes into four: the second euro sign would keep only one byte, so it is dropped whole and
  // three bytes remain.
  Text<4> code = "\xe2\x82\xac\xe2\x82\xac";
  EXPECT_EQ(code.view(), "\xe2\x82\xac");
  FixedText<4> fixed = "a\xf0\x9f\x98\x80";
  EXPECT_EQ(fixed.view(), "a   ");  // padded where the character did not fit
  EXPECT_TRUE(TextEq(fixed, "a"));
  FixedText<3> exact = "a\xc3\xb1";
  EXPECT_EQ(exact.view(), "a\xc3\xb1");
}

TEST(TextTest, Utf8Validity) {
  // A string built from a bare literal ends at its first NUL, so the embedded-NUL case passes its
  // length of 3.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xc3\xb1\xe2\x82\xac\xf0\x9f\x98\x80", true},
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xed\x9f\xbf", true},         // U+D7FF
      {"\xc3", false},                  // cut short
      {"\xe2\x82", false},
      {"\x80", false},                  // stray continuation
      {"\xc0\xaf", false},             // overlong
      {"\xe0\x80\xaf", false},
      {"\xf0\x80\x80\xaf", false},
      {"\xed\xa0\x80", false},        // surrogate
      {"\xf4\x90\x80\x80", false},   // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xff", false},
      {"a\xc3" "b", false},
      {std::string("a\0b", 3), true},  // NUL is a character; fields stop at it
  };
  for (const auto& [text, valid] : cases) {
    // PrintToString escapes unprintable bytes, keeping a failure readable for malformed input.
    EXPECT_EQ(IsUtf8(text), valid) << ::testing::PrintToString(text);
  }
}

// Leading blanks, letter case and extra digits still count as differences.
TEST(TextTest, ComparisonIgnoresTrailingBlanksOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"S", "S   ", true}, {"", "   ", true}, {" S", "S", false}, {"s", "S", false}, {"01", "010", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TextEq(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
  EXPECT_TRUE(IsBlank("    "));
  EXPECT_FALSE(IsBlank(" x "));
}

// The type is the sort key. Adding A, B, C, D with types 2, 1, 2 and blank yields D, B, A, C: A
// stays ahead of C.
TEST(SortedListTest, EqualKeysGoAfterTheEntriesAlreadyThere) {
  ConceptTable list;
  auto entry = [](const char* type, const char* code) {
    TbcEntry e{};
    e.tiponm = type;
    e.codigo = code;
    return e;
  };
  list.Add(entry("2", "A"));
  list.Add(entry("1", "B"));
  list.Add(entry("2", "C"));
  // A blank sorts below the digits, so the entry added last comes first.
  list.Add(entry(" ", "D"));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].codigo.view(), "D   ");
  EXPECT_EQ(list[1].codigo.view(), "B   ");
  EXPECT_EQ(list[2].codigo.view(), "A   ");
  EXPECT_EQ(list[3].codigo.view(), "C   ");
  list.Free();
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace payroll
