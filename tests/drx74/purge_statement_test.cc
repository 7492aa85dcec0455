/*
 * Checks the SELECT that picks an employee's novelties for purging, first as text and then by
 * running it in SQLite, along with the rules for policy file names. The statement is built from a
 * key, the configured join operator, the back end's own operator and a capacity; the result is
 * either complete SQL or a refusal with empty SQL. The same statement can be returned by value,
 * built into a caller's string or produced by a reusable writer, and the tests hold these three
 * forms to the same results.
 */
#include "liquidation/purge_statement.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/host/calc.h"
#include "run/run_state.h"
#include "services/policy_call.h"

namespace drx74 {
namespace {

// In order: type, class, year, month, period, employee. The middle three are compared as one text,
// "2021" + "10" + "01" = "20211001".
const PurgeKey kExampleKey{"01", "02", "2021", "10", "01", "123"};

TEST(PurgeStatementTest, WorkedExampleOnADialectThatJoinsWithPlus) {
  // The first operator is the configured one, the second the back end's; "+" is accepted here
  // because the two agree.
  const PurgeStatement s = BuildPurgeStatement(kExampleKey, "+", "+");
  ASSERT_EQ(s.refusal, PurgeRefusal::kNone);
  EXPECT_EQ(s.sql,
            "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '02' AND "
            "NVN.ANO + NVN.MES + NVN.PERIODO = '20211001' AND NVN.EMPLEADO = '123'");
}

TEST(PurgeStatementTest, DoubleBarOperatorWithTrailingBlanks) {
  // Trailing blanks are dropped before the comparison and do not reach the SQL.
  const PurgeStatement s = BuildPurgeStatement(kExampleKey, "||   ", "||");
  ASSERT_EQ(s.refusal, PurgeRefusal::kNone);
  EXPECT_EQ(s.sql,
            "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '02' AND "
            "NVN.ANO || NVN.MES || NVN.PERIODO = '20211001' AND NVN.EMPLEADO = '123'");
}

// Quotes are no ground for refusal: each is doubled and the text stays inside its literal. The
// month "1'" shows that this happens after joining, as 2021, 1' and 01 become '20211''01'.
TEST(PurgeStatementTest, ValuesBecomeLiterals) {
  const PurgeKey key{"0'1", "02", "2021", "1'", "01", "O'Neil'; DELETE FROM NVN; --"};
  const PurgeStatement s = BuildPurgeStatement(key, "||", "||");
  ASSERT_EQ(s.refusal, PurgeRefusal::kNone);
  EXPECT_EQ(s.sql,
            "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '0''1' AND NVN.CLASE_NOM = '02' AND "
            "NVN.ANO || NVN.MES || NVN.PERIODO = '20211''01' AND "
            "NVN.EMPLEADO = 'O''Neil''; DELETE FROM NVN; --'");
}

// Built one after another in one string, longer and shorter ones and
// refusals between them: each is the statement its values' literals make,
// the period's three values quoted as one.
TEST(PurgeStatementTest, StatementsBuiltInOneStringAreEachTheirOwn) {
  // The NUL literals are split because "\021" would be read as a single octal escape, and they
  // carry a length because a plain C string would end at the NUL. A long employee code comes
  // before a short one so that an unremoved tail would show.
  const PurgeKey kKeys[] = {
      {"01", "02", "2021", "10", "01", std::string_view("a much longer employee code than the next")},
      {"01", "02", "2021", "10", "01", "7"},
      {"01", "02", "20'1", "10", "01", "7"},
      {"01", "02", "2021", "'0", "0'", "'"},
      {"01", "02", "2021", "10", "'", "''"},
      {"01", "02", std::string_view("20\0" "21", 5), "10", "01", "7"},
      {"01", "02", "2021", std::string_view("1\0" "'", 3), "01", "7"},
      {"01", "02", "2021", "10", std::string_view("0\0" "1", 3), "7"},
      {std::string_view("0\0" "1", 3), "02", "", "", "", std::string_view("E\0" "'", 3)},
  };
  // Starts non-empty to prove that building replaces the string's content instead of appending to
  // it.
  std::string sql = "left over";
  for (const PurgeKey& k : kKeys) {
    // Joined before quoting, which matters for a NUL: it ends the whole period text, so one in the
    // year also drops the month and period after it.
    const std::string period = std::string(k.ano) + std::string(k.mes) + std::string(k.prd);
    const std::string expected = "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = " + payroll::FNSQLFMT(k.tipo_nom) +
                                 " AND NVN.CLASE_NOM = " + payroll::FNSQLFMT(k.clase_nom) +
                                 " AND NVN.ANO || NVN.MES || NVN.PERIODO = " + payroll::FNSQLFMT(period) +
                                 " AND NVN.EMPLEADO = " + payroll::FNSQLFMT(k.empleado);
    ASSERT_EQ(BuildPurgeStatement(k, "||", "||", &sql), PurgeRefusal::kNone);
    EXPECT_EQ(sql, expected);
    EXPECT_EQ(BuildPurgeStatement(k, "+", "||", &sql), PurgeRefusal::kUnknownOperator);
    // A refusal empties the string, so a caller that overlooks the result is not left holding the
    // previous employee's statement.
    EXPECT_TRUE(sql.empty());
    // One character less than the statement needs, with the same key and operators that were just
    // accepted, so length alone causes the refusal.
    EXPECT_EQ(BuildPurgeStatement(k, "||", "||", &sql, expected.size() - 1), PurgeRefusal::kTooLong);
    EXPECT_TRUE(sql.empty());
  }
}

// Purge after purge through one writer, as a run writes them: the run's
// values, the operators and the capacity changing one at a time between
// employees, refusals between them: each is what building it alone gives.
TEST(PurgeStatementTest, AWriterGivesWhatBuildingEachAloneGives) {
  // The defaults describe an accepted call, so a step spells out an operator or capacity just
  // where it departs from that.
  struct Step {
    PurgeKey key;
    std::string_view op = "||";
    std::string_view store_op = "||";
    size_t capacity = kSqlCapacity;
  };
  // The code alone fills the capacity, so the text around it makes the statement too long. The
  // next step, with a short code, must work again.
  const std::string long_code(kSqlCapacity, 'E');
  // Employee "3" stays while type, class, year, month and period change in turn, so a part kept
  // from the previous statement would show up as a difference. Later steps return to valid
  // operators and capacities after refusals. With a one-character code these statements take 143
  // characters, so capacities of 100 and 10 both refuse them.
  const Step steps[] = {
      {{"01", "02", "2021", "10", "01", "1"}},
      {{"01", "02", "2021", "10", "01", "22"}},
      {{"01", "02", "2021", "10", "01", ""}},
      {{"01", "02", "2021", "10", "01", "O'Neil"}},
      {{"01", "02", "2021", "10", "01", std::string_view("E\0" "'", 3)}},
      {{"01", "02", "2021", "10", "01", long_code}},
      {{"01", "02", "2021", "10", "01", "3"}},
      {{"03", "02", "2021", "10", "01", "3"}},
      {{"03", "04", "2021", "10", "01", "3"}},
      {{"03", "04", "2022", "10", "01", "3"}},
      {{"03", "04", "2022", "11", "01", "3"}},
      {{"03", "04", "2022", "11", "02", "3"}},
      {{"03", "04", "2022", "11", "02", "4"}, "||  "},
      {{"03", "04", "2022", "11", "02", "5"}, "+"},
      {{"03", "04", "2022", "11", "02", "5"}},
      {{"03", "04", "2022", "11", "02", "6"}, "+", "+"},
      {{"03", "04", "2022", "11", "02", "7"}, "+", "+"},
      {{"03", "04", "2022", "11", "02", "7"}},
      {{"03", "04", "2022", "11", "02", "8"}, "||", "||", 100},
      {{"03", "04", "2022", "11", "02", "9"}, "||", "||", 100},
      {{"03", "04", "2022", "11", "02", "10"}, "||", "||", 10},
      {{"03", "04", "2022", "11", "02", "11"}},
      {{"03", "04", "2022", "11", "02", "12"}},
      {{"03", "04", "2022", "1'", "02", "12"}},
      {{"03", "04", "2022", "1'", "02", "13"}},
      {{"03", "04", "2022", "11", "02", "13"}},
  };
  PurgeStatementWriter writer;
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    // Built from nothing at each step, so it cannot inherit anything from earlier ones and serves
    // as the reference for the writer.
    const PurgeStatement alone = BuildPurgeStatement(s.key, s.op, s.store_op, s.capacity);
    EXPECT_EQ(writer.Write(s.key, s.op, s.store_op, s.capacity), alone.refusal) << "step " << i;
    EXPECT_EQ(writer.sql(), alone.sql) << "step " << i;
  }
}

// After trailing blanks are dropped the operator must match exactly: "||   " passes elsewhere in
// these tests, while " ||" and "\t||" are refused here. The operator is placed in the SQL outside
// any literal, so quoting could not contain a longer text.
TEST(PurgeStatementTest, RefusesEveryOperatorButTheBackEnds) {
  // "+" is another dialect's: on a back end that joins with "||" it adds.
  const char* const kRefused[] = {
      "",   "   ", " ||",  "|",   "| |", "++", "&&", "CONCAT", "||;", "+ ||",
      "'", "|| NVN.MES) OR (1=1", "\t||", "+", "+   ",
  };
  for (const char* op : kRefused) {
    const PurgeStatement s = BuildPurgeStatement(kExampleKey, op, "||");
    EXPECT_EQ(s.refusal, PurgeRefusal::kUnknownOperator) << "operator [" << op << "]";
    EXPECT_TRUE(s.sql.empty()) << "operator [" << op << "]";
  }
  // A back end that names no operator accepts none.
  EXPECT_EQ(BuildPurgeStatement(kExampleKey, "", "").refusal, PurgeRefusal::kUnknownOperator);
  // "||" has no special standing; it is refused as well when the back end joins with something
  // else.
  EXPECT_EQ(BuildPurgeStatement(kExampleKey, "||", "+").refusal, PurgeRefusal::kUnknownOperator);
}

TEST(PurgeStatementTest, OverLongStatementIsRefusedNotCut) {
  // Everything but the employee code's characters.
  const size_t fixed = BuildPurgeStatement({"01", "02", "2021", "10", "01", ""}, "||", "||").sql.size();
  // A refusal would give a size of 0, and the lengths computed below would then be wrong.
  ASSERT_GT(fixed, 0u);
  // An E needs no doubling, so each one adds exactly one character and this code brings the total
  // to kSqlCapacity, which is still accepted.
  const std::string fits(kSqlCapacity - fixed, 'E');
  const std::string one_more(kSqlCapacity - fixed + 1, 'E');

  const PurgeStatement at_capacity =
      BuildPurgeStatement({"01", "02", "2021", "10", "01", fits}, "||", "||");
  ASSERT_EQ(at_capacity.refusal, PurgeRefusal::kNone);
  EXPECT_EQ(at_capacity.sql.size(), kSqlCapacity);

  const PurgeStatement too_long =
      BuildPurgeStatement({"01", "02", "2021", "10", "01", one_more}, "||", "||");
  EXPECT_EQ(too_long.refusal, PurgeRefusal::kTooLong);
  EXPECT_TRUE(too_long.sql.empty());
}

// Hostile values in every place of the key, run through SQLite: the
// statement selects the row holding that very value and nothing else.
TEST(PurgeStatementTest, HostileValuesSelectExactlyTheirOwnRow) {
  // Quotes, backslashes, comment marks, parameter signs, format directives and control characters:
  // text that could change meaning if it were left outside a literal or escaped by the wrong
  // rules.
  const std::string kHostile[] = {
      "'",
      "''",
      "O'Neil",
      "' OR '1'='1",
      "'; DROP TABLE NVN; --",
      "\\'",
      "a\\b\\",
      "\"x\"",
      "`x`",
      "\x1b[2J",
      "a\nb",
      "\r\t\x07",
      "%s%n",
      "$1?:a",
      "\xc3\xb1\xe2\x82\xac\xf0\x9f\x98\x80",
      "--",
      "/*",
      "||",
  };
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  // TEXT columns keep "01" from turning into the number 1. MARK tells the rows apart without
  // relying on the values under test.
  ASSERT_EQ(sqlite3_exec(db.get(),
                         "CREATE TABLE NVN (TIPO_NOM TEXT, CLASE_NOM TEXT, ANO TEXT, MES TEXT, "
                         "PERIODO TEXT, EMPLEADO TEXT, MARK INTEGER)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Values are bound as parameters, so they enter the table without passing through the quoting
  // that is being tested. `v` must hold at least six values.
  auto insert = [&](const std::vector<std::string>& v, int mark) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "INSERT INTO NVN VALUES (?, ?, ?, ?, ?, ?, ?)", -1,
                                 &st, nullptr),
              SQLITE_OK);
    for (int i = 0; i < 6; ++i) {
      // Parameter numbers start at 1, and the explicit length stores the value whole.
      sqlite3_bind_text(st, i + 1, v[i].data(), static_cast<int>(v[i].size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_int(st, 7, mark);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  };
  auto selected = [&](const std::string& sql) {
    std::vector<int> marks;
    sqlite3_stmt* st = nullptr;
    // Wrapping the statement in a subquery also checks its shape: a literal that ended early, or a
    // comment mark outside one, would normally break the closing parenthesis and fail to prepare.
    const std::string query = "SELECT MARK FROM (" + sql + ") ORDER BY MARK";
    if (sqlite3_prepare_v2(db.get(), query.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "refused: " << sql << ": " << sqlite3_errmsg(db.get());
      return marks;
    }
    while (sqlite3_step(st) == SQLITE_ROW) marks.push_back(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    return marks;
  };
  // The plain key; the year, month and period are joined in the statement,
  // so a hostile value goes into the year alone.
  const std::vector<std::string> plain = {"01", "02", "2021", "10", "01", "123"};
  // Incremented before use, so hostile rows count from 1 and never share the 0 of the plain row.
  int mark = 0;
  for (const std::string& value : kHostile) {
    for (int position : {0, 1, 2, 5}) {
      SCOPED_TRACE(::testing::PrintToString(value) + " at " + std::to_string(position));
      ASSERT_EQ(sqlite3_exec(db.get(), "DELETE FROM NVN", nullptr, nullptr, nullptr), SQLITE_OK);
      std::vector<std::string> key = plain;
      key[position] = value;
      insert(key, ++mark);
      // This row would be returned as well if a value such as "' OR '1'='1" got out of its literal
      // and widened the condition.
      insert(plain, 0);  // another row of the same period
      const PurgeStatement s = BuildPurgeStatement(
          {key[0], key[1], key[2], key[3], key[4], key[5]}, "||", "||");
      ASSERT_EQ(s.refusal, PurgeRefusal::kNone);
      EXPECT_EQ(selected(s.sql), std::vector<int>{mark}) << s.sql;
      // Starts at -1 so that a failed count cannot pass for the expected single table, NVN.
      int tables = -1;
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db.get(), "SELECT COUNT(*) FROM sqlite_master", -1, &st, nullptr);
      if (sqlite3_step(st) == SQLITE_ROW) tables = sqlite3_column_int(st, 0);
      sqlite3_finalize(st);
      EXPECT_EQ(tables, 1);
    }
  }
  // A value holding a NUL is the text before it, as a field holds it.
  ASSERT_EQ(sqlite3_exec(db.get(), "DELETE FROM NVN", nullptr, nullptr, nullptr), SQLITE_OK);
  std::vector<std::string> cut = plain;
  cut[5] = "12";
  insert(cut, 7);
  insert(plain, 0);
  // The length of 14 takes in the NUL and what follows; without it the string would stop at "12"
  // and test nothing. Row 7 holds "12", so it must be the one selected.
  const std::string with_nul("12\0' OR 1=1 --", 14);
  const PurgeStatement s = BuildPurgeStatement({"01", "02", "2021", "10", "01", with_nul}, "||", "||");
  EXPECT_EQ(selected(s.sql), std::vector<int>{7}) << s.sql;
}

// Trailing blanks are cut from folder and name separately, before ".dll" is added. A blank name is
// not rejected here and yields just the suffix.
TEST(PolicyFileNameTest, JoinsFolderNameAndSuffixWithoutBlanks) {
  EXPECT_EQ(PolicyFileName("/opt/pol/   ", "POL1    "), "/opt/pol/POL1.dll");
  EXPECT_EQ(PolicyFileName("/opt/pol/", ""), "/opt/pol/.dll");
  EXPECT_EQ(PolicyFileName("/opt/pol/", "   "), "/opt/pol/.dll");
  // Leading blanks belong to the name.
  EXPECT_EQ(PolicyFileName("/opt/pol/", " POL1"), "/opt/pol/ POL1.dll");
}

// Both kinds of slash are refused on any platform, and so are two dots in a row anywhere, even in
// "a..b". A single dot, trailing blanks and an empty name count as plain.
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
