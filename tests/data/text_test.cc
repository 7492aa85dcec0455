#include "payroll/text.h"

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
  self = self.view().substr(1);  // overlapping assignment
  EXPECT_EQ(self.view(), "yz");
}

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
