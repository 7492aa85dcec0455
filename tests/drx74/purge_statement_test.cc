#include "liquidation/purge_statement.h"

#include <string>

#include <gtest/gtest.h>

#include "run/run_state.h"
#include "services/policy_call.h"

namespace drx74 {
namespace {

const PurgeKey kExampleKey{"01", "02", "2021", "10", "01", "123"};

TEST(PurgeStatementTest, WorkedExampleWithPlus) {
  const PurgeStatement s = BuildPurgeStatement(kExampleKey, "+");
  ASSERT_EQ(s.refusal, PurgeRefusal::kNone);
  EXPECT_EQ(s.sql,
            "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '02' AND "
            "NVN.ANO + NVN.MES + NVN.PERIODO = '20211001' AND NVN.EMPLEADO = '123'");
}

TEST(PurgeStatementTest, DoubleBarOperatorWithTrailingBlanks) {
  const PurgeStatement s = BuildPurgeStatement(kExampleKey, "||   ");
  ASSERT_EQ(s.refusal, PurgeRefusal::kNone);
  EXPECT_EQ(s.sql,
            "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '02' AND "
            "NVN.ANO || NVN.MES || NVN.PERIODO = '20211001' AND NVN.EMPLEADO = '123'");
}

TEST(PurgeStatementTest, ValuesBecomeLiterals) {
  const PurgeKey key{"0'1", "02", "2021", "1'", "01", "O'Neil'; DELETE FROM NVN; --"};
  const PurgeStatement s = BuildPurgeStatement(key, "||");
  ASSERT_EQ(s.refusal, PurgeRefusal::kNone);
  EXPECT_EQ(s.sql,
            "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '0''1' AND NVN.CLASE_NOM = '02' AND "
            "NVN.ANO || NVN.MES || NVN.PERIODO = '20211''01' AND "
            "NVN.EMPLEADO = 'O''Neil''; DELETE FROM NVN; --'");
}

TEST(PurgeStatementTest, RefusesOperatorsOfNoSupportedDialect) {
  const char* const kRefused[] = {
      "",   "   ", " ||",  "|",   "| |", "++", "&&", "CONCAT", "||;", "+ ||",
      "'", "|| NVN.MES) OR (1=1", "\t||",
  };
  for (const char* op : kRefused) {
    const PurgeStatement s = BuildPurgeStatement(kExampleKey, op);
    EXPECT_EQ(s.refusal, PurgeRefusal::kUnknownOperator) << "operator [" << op << "]";
    EXPECT_TRUE(s.sql.empty()) << "operator [" << op << "]";
  }
}

TEST(PurgeStatementTest, OverLongStatementIsRefusedNotCut) {
  // Everything but the employee code's characters.
  const size_t fixed = BuildPurgeStatement({"01", "02", "2021", "10", "01", ""}, "||").sql.size();
  ASSERT_GT(fixed, 0u);
  const std::string fits(kSqlCapacity - fixed, 'E');
  const std::string one_more(kSqlCapacity - fixed + 1, 'E');

  const PurgeStatement at_capacity =
      BuildPurgeStatement({"01", "02", "2021", "10", "01", fits}, "||");
  ASSERT_EQ(at_capacity.refusal, PurgeRefusal::kNone);
  EXPECT_EQ(at_capacity.sql.size(), kSqlCapacity);

  const PurgeStatement too_long =
      BuildPurgeStatement({"01", "02", "2021", "10", "01", one_more}, "||");
  EXPECT_EQ(too_long.refusal, PurgeRefusal::kTooLong);
  EXPECT_TRUE(too_long.sql.empty());
}

TEST(PolicyFileNameTest, JoinsFolderNameAndSuffixWithoutBlanks) {
  EXPECT_EQ(PolicyFileName("/opt/pol/   ", "POL1    "), "/opt/pol/POL1.dll");
  EXPECT_EQ(PolicyFileName("/opt/pol/", ""), "/opt/pol/.dll");
  EXPECT_EQ(PolicyFileName("/opt/pol/", "   "), "/opt/pol/.dll");
  // Leading blanks belong to the name.
  EXPECT_EQ(PolicyFileName("/opt/pol/", " POL1"), "/opt/pol/ POL1.dll");
}

TEST(PolicyFileNameTest, PlainFileNames) {
  struct Case {
    const char* name;
    bool plain;
  } const kCases[] = {
      {"POL1", true},       {"POL1   ", true},    {"", true},           {"POL.1", true},
      {"../POL1", false},   {"..", false},       {"a..b", false},      {"sub/POL1", false},
      {"/etc/POL1", false}, {"sub\\POL1", false}, {"..\\POL1", false}, {"POL1/", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsPlainFileName(c.name), c.plain) << "name [" << c.name << "]";
  }
}

}  // namespace
}  // namespace drx74
