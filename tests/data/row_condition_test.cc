// The condition reader judges a record as the engines judge the stored row,
// or says it cannot: every case here is one where a wrong answer would keep
// a row a deletion must take, or refuse one it could judge.
#include "sql/row_condition.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/error.h"
#include "payroll/records.h"
#include "payroll/tables.h"
#include "store_fixture.h"

namespace payroll {
namespace {

// kNotUnderstood stands apart from kDoesNotMatch because a refusal says nothing about the row: it
// arises when the statement cannot be read at all, before any record is compared.
enum class Verdict { kMatches, kDoesNotMatch, kNotUnderstood };

// Gives failure messages a readable verdict, since gtest does not know the enumerators' names.
const char* Name(Verdict v) {
  return v == Verdict::kMatches ? "matches" : v == Verdict::kDoesNotMatch ? "does not match" : "not understood";
}

// A net novelty of employee E1, type 01, class 02, period 2026-03 01.
NvnRecord Novelty() {
  // REF_1 and REF_2 are left unset. The cases that compare REF_1 with '' or join both columns
  // around EMPLEADO count on them being blank.
  NvnRecord r{};
  r.tipo_nom = "01";
  r.clase_nom = "02";
  // Year, month and period join to '2026' + '03' + '01' = '20260301', the literal in kPurge, so
  // the unchanged novelty matches that statement.
  r.ano = "2026";
  r.mes = "03";
  r.periodo = "01";
  r.envio = "01";
  r.empleado = "E1";
  r.concepto = "NET";
  // Equal to the 5 that the refused statements compare VALOR with, so those are turned down
  // although the value itself agrees.
  r.valor = 5;
  return r;
}

// Reads the statement afresh against the NVN descriptor on every call, so no case depends on the
// one before. An empty result from Read becomes kNotUnderstood; only a condition that was read
// gets to see the record.
Verdict Judge(const std::string& sql, const NvnRecord& r) {
  std::optional<RowCondition> c = RowCondition::Read(NvnRecord::desc(), sql);
  if (!c) return Verdict::kNotUnderstood;
  return c->Matches(&r) ? Verdict::kMatches : Verdict::kDoesNotMatch;
}

// Four terms joined by AND, one of them over three joined columns. The table prefix on each column
// and the two blanks before WHERE are part of what must be understood.
constexpr const char* kPurge =
    "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '02' AND NVN.ANO || NVN.MES || "
    "NVN.PERIODO = '20260301' AND NVN.EMPLEADO = 'E1'";

// One row of the table that both the reader's test and the engines' test walk, so a verdict
// written here is checked against the reader and against SQLite and PostgreSQL.
struct Case {
  const char* what;
  std::string sql;
  std::function<void(NvnRecord&)> change;  // of the novelty, nullptr = none
  Verdict verdict;
};

// Statements the reader judges, each with a novelty and the verdict.
std::vector<Case> JudgedCases() {
  // Each statement must be valid SQL on both back ends, because the engine test installs it as it
  // stands. No case here expects kNotUnderstood, which that test would count as no row selected.
  // Some literals with bytes beyond ASCII are split in two because a hex escape takes every hex
  // digit that follows: "\xb1ez" would swallow the e.
  return {
      {"the purge's own statement", kPurge, nullptr, Verdict::kMatches},
      {"another employee", kPurge, [](NvnRecord& r) { r.empleado = "E10"; }, Verdict::kDoesNotMatch},
      {"an employee that the literal begins", kPurge, [](NvnRecord& r) { r.empleado = "E"; },
       Verdict::kDoesNotMatch},
      {"another class", kPurge, [](NvnRecord& r) { r.clase_nom = "01"; }, Verdict::kDoesNotMatch},
      {"another period", kPurge, [](NvnRecord& r) { r.periodo = "02"; }, Verdict::kDoesNotMatch},
      {"the joined columns split elsewhere", "SELECT * FROM NVN WHERE ANO || MES || PERIODO = '202603'",
       [](NvnRecord& r) {
         // '2026' + '' + '03' still gives '202603'. The joined text is what is compared, so a
         // reader that cut the literal into a year and a month of 03 would wrongly say no.
         r.mes = "";
         r.periodo = "03";
       },
       Verdict::kMatches},
      {"trailing blanks in the record are not stored", kPurge, [](NvnRecord& r) { r.empleado = "E1   "; },
       Verdict::kMatches},
      {"a literal's trailing blank counts", "SELECT * FROM NVN WHERE EMPLEADO = 'E1 '", nullptr,
       Verdict::kDoesNotMatch},
      {"a leading blank counts", "SELECT * FROM NVN WHERE EMPLEADO = 'E1'", [](NvnRecord& r) { r.empleado = " E1"; },
       Verdict::kDoesNotMatch},
      {"case counts in values", "SELECT * FROM NVN WHERE EMPLEADO = 'e1'", nullptr, Verdict::kDoesNotMatch},
      {"keywords and names in any case", "select * from nvn where Nvn.Empleado = 'E1' and concepto='NET'",
       nullptr, Verdict::kMatches},
      {"tabs and line ends between words", "SELECT\t*\nFROM NVN\r\nWHERE\tEMPLEADO\n=\n'E1'", nullptr,
       Verdict::kMatches},
      {"a doubled quote is one quote", "SELECT * FROM NVN WHERE EMPLEADO = 'O''Neil'",
       [](NvnRecord& r) { r.empleado = "O'Neil"; }, Verdict::kMatches},
      {"a backslash is a backslash", "SELECT * FROM NVN WHERE EMPLEADO = 'A\\' AND CONCEPTO = 'NET'",
       [](NvnRecord& r) { r.empleado = "A\\"; }, Verdict::kMatches},
      {"bytes beyond ASCII compare as bytes", "SELECT * FROM NVN WHERE EMPLEADO = 'N\xc3\xba\xc3\xb1" "ez'",
       [](NvnRecord& r) { r.empleado = "N\xc3\xba\xc3\xb1" "ez"; }, Verdict::kMatches},
      {"composed and decomposed forms differ", "SELECT * FROM NVN WHERE EMPLEADO = 'Nu\xcc\x81nez'",
       [](NvnRecord& r) { r.empleado = "N\xc3\xba" "nez"; }, Verdict::kDoesNotMatch},
      {"the empty text equals a blank field", "SELECT * FROM NVN WHERE REF_1 = ''", nullptr, Verdict::kMatches},
      {"a blank is not the empty text", "SELECT * FROM NVN WHERE REF_1 = ' '", nullptr, Verdict::kDoesNotMatch},
      {"the empty text joined", "SELECT * FROM NVN WHERE REF_1 || EMPLEADO || REF_2 = 'E1'", nullptr,
       Verdict::kMatches},
      {"one false term is enough", "SELECT * FROM NVN WHERE EMPLEADO = 'E1' AND CONCEPTO = 'XX'", nullptr,
       Verdict::kDoesNotMatch},
      {"no blank needed around the operators", "SELECT * FROM NVN WHERE ANO||MES='202603'AND EMPLEADO='E1'",
       nullptr, Verdict::kMatches},
  };
}

NvnRecord NoveltyOf(const Case& c) {
  NvnRecord r = Novelty();
  // The test for nullptr is needed: calling an empty std::function throws std::bad_function_call.
  if (c.change) c.change(r);
  return r;
}

TEST(RowCondition, JudgesTheRowAsTheEnginesDo) {
  for (const Case& c : JudgedCases()) {
    EXPECT_EQ(Judge(c.sql, NoveltyOf(c)), c.verdict) << c.what << ": " << c.sql << " should be " << Name(c.verdict);
  }
}

// The verdicts are the engines' own: each novelty, stored alone, is the row
// the statement selects exactly when the reader says it matches.
class RowConditionOnTheEngine : public StoreFixture, public ::testing::WithParamInterface<Backend> {
 protected:
  // The test parameter picks the store, so the same test body runs once on each back end.
  Backend backend() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Backends, RowConditionOnTheEngine,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           // gtest needs a distinct name for each parameter. Whatever is not
                           // kSqlite is called Postgres here, so a further back end in the list
                           // needs a name of its own.
                           return std::string(info.param == Backend::kSqlite ? "Sqlite" : "Postgres");
                         });

TEST_P(RowConditionOnTheEngine, SelectsTheRowsTheReaderMatches) {
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open()) << FileError();
  for (const Case& c : JudgedCases()) {
    // Empties the table so that the novelty added next is its only row; the count below can then
    // be read as a plain yes or no.
    Sql("DELETE FROM NVN");
    nvn.rec = NoveltyOf(c);
    ASSERT_TRUE(nvn.Add()) << c.what << ": " << FileError();
    // The assertions stop the test at a failed step, as a statement that was not installed would
    // otherwise look like one that selected nothing.
    ASSERT_TRUE(nvn.InstallSql(c.sql)) << c.what << ": " << FileError();
    int selected = 0;
    while (nvn.AccessNext() == 0) ++selected;
    EXPECT_EQ(selected, c.verdict == Verdict::kMatches ? 1 : 0) << c.what << ": " << c.sql;
  }
  nvn.Close();
}

// A statement read after another of the same shape takes only its
// literals: it must then judge every record as reading it alone does, and
// a statement of another shape, or one not understood, is not taken.
TEST(RowCondition, AStatementLikeTheLastOneJudgesAsReadingItAloneDoes) {
  // Differs from kPurge only in the last literal, E2 for E1, so the two can be taken after each
  // other in either order.
  const std::string purge_e2 =
      "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '02' AND NVN.ANO || NVN.MES || "
      "NVN.PERIODO = '20260301' AND NVN.EMPLEADO = 'E2'";
  // Here last is read in full, next is then offered to that same condition, and taken is whether
  // it should accept. Literals may change in length and hold doubled quotes, but text outside them
  // must agree: one more blank before the equals sign is already another shape. In 'E1'' OR ''x'
  // the doubled quotes keep the literal open, leaving = 'x' as surplus. The explicit length 39
  // keeps the NUL and the closing quote, where a plain C string would end at the NUL.
  const struct {
    std::string last;
    std::string next;
    bool taken;
  } cases[] = {
      {kPurge, purge_e2, true},
      {purge_e2, kPurge, true},
      {kPurge, "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '' AND NVN.CLASE_NOM = '02' AND NVN.ANO || NVN.MES || "
               "NVN.PERIODO = '2026031' AND NVN.EMPLEADO = 'O''Neil'", true},
      {"SELECT * FROM NVN WHERE EMPLEADO = 'O''Neil' AND CONCEPTO = 'NET'",
       "SELECT * FROM NVN WHERE EMPLEADO = 'E1' AND CONCEPTO = 'N''ET'", true},
      {"SELECT * FROM NVN WHERE EMPLEADO = 'E2'", "SELECT * FROM NVN WHERE EMPLEADO = 'E1'", true},
      // Other shapes.
      {"SELECT * FROM NVN WHERE EMPLEADO = 'E2'", "SELECT * FROM NVN WHERE CONCEPTO = 'NET'", false},
      {"SELECT * FROM NVN WHERE EMPLEADO = 'E2'", "SELECT * FROM NVN WHERE EMPLEADO  = 'E1'", false},
      {"SELECT * FROM NVN WHERE EMPLEADO = 'E2'", "SELECT * FROM NVN WHERE EMPLEADO = 'E1' AND CONCEPTO = 'NET'",
       false},
      {"SELECT * FROM NVN WHERE EMPLEADO = 'E2' AND CONCEPTO = 'NET'", "SELECT * FROM NVN WHERE EMPLEADO = 'E1'",
       false},
      {"SELECT * FROM NVN WHERE EMPLEADO = 'E2'", "SELECT * FROM NVN WHERE EMPLEADO = 'E1'x", false},
      // Not understood.
      {"SELECT * FROM NVN WHERE EMPLEADO = 'E2'", "SELECT * FROM NVN WHERE EMPLEADO = 'E1", false},
      {"SELECT * FROM NVN WHERE EMPLEADO = 'E2'", "SELECT * FROM NVN WHERE EMPLEADO = 'E1' 'x'", false},
      {"SELECT * FROM NVN WHERE EMPLEADO = 'E2'", "SELECT * FROM NVN WHERE EMPLEADO = 'E1'' OR ''x' = 'x'",
       false},
      {"SELECT * FROM NVN WHERE EMPLEADO = 'E2'", std::string("SELECT * FROM NVN WHERE EMPLEADO = 'E\0'", 39),
       false},
  };
  std::vector<NvnRecord> records;
  for (const Case& c : JudgedCases()) records.push_back(NoveltyOf(c));
  // E2 gives the second purge statement a record to match; the others are near misses or quoted
  // names.
  for (const char* e : {"E2", "O'Neil", "", "E1x"}) {
    records.push_back(Novelty());
    records.back().empleado = e;
  }
  // Employee E1 with concept N'ET is the one record that satisfies the statement with the literal
  // 'N''ET'.
  records.push_back(Novelty());
  records.back().concepto = "N'ET";
  // Fits the purge with an empty payroll type: '2026' + '03' + '1' = '2026031', and the employee
  // is O'Neil.
  records.push_back(Novelty());
  records.back().tipo_nom = "";
  records.back().periodo = "1";
  records.back().empleado = "O'Neil";
  for (const auto& c : cases) {
    // Read anew for each case, so literals taken in one case cannot carry over into the next.
    std::optional<RowCondition> last = RowCondition::Read(NvnRecord::desc(), c.last);
    ASSERT_TRUE(last) << c.last;
    ASSERT_EQ(last->ReadLiteralsOf(c.next), c.taken) << c.last << "\nthen " << c.next;
    // After a refusal nothing is asked of the old condition, so this test sets no rule for the
    // state it is left in.
    if (!c.taken) continue;
    // The yardstick: the same text read from scratch, which must agree with the reused condition
    // on every record.
    std::optional<RowCondition> alone = RowCondition::Read(NvnRecord::desc(), c.next);
    ASSERT_TRUE(alone) << c.next;
    int matched = 0;
    for (const NvnRecord& r : records) {
      EXPECT_EQ(last->Matches(&r), alone->Matches(&r)) << c.next << " on " << r.empleado.str();
      matched += alone->Matches(&r) ? 1 : 0;
    }
    // Two conditions that match nothing would agree on every record and prove little, so each
    // accepted statement needs at least one match.
    EXPECT_GT(matched, 0) << c.next << ": no record tells the literals apart";
    // And the next one after it.
    ASSERT_TRUE(last->ReadLiteralsOf(c.last)) << c.next << "\nthen " << c.last;
  }
}

// Some of these would select the novelty on an engine, such as IN ('E1'), and are still refused:
// the reader must give no verdict on a form outside its grammar. Others look almost right, such as
// two literals parted by a line end, which PostgreSQL joins into 'E1'.
TEST(RowCondition, RefusesToJudgeAnythingElse) {
  const std::string where = "SELECT * FROM NVN WHERE ";
  // Held as std::string so that the entry with a NUL keeps its full 16 bytes, closing quote
  // included.
  const std::string refused[] = {
      "SELECT * FROM NVN",
      "SELECT * FROM NVN WHERE",
      "SELECT ID FROM NVN WHERE EMPLEADO = 'E1'",
      "SELECT * FROM EMP WHERE CODIGO = 'E1'",
      "SELECT * FROM NVN N WHERE N.EMPLEADO = 'E1'",
      "SELECT * FROM main.NVN WHERE EMPLEADO = 'E1'",
      "SELECT * FROM NVN, EMP WHERE EMPLEADO = 'E1'",
      where + "EMPLEADO = 'E1' OR EMPLEADO = 'E2'",
      where + "(EMPLEADO = 'E1')",
      where + "NOT EMPLEADO = 'E2'",
      where + "EMPLEADO <> 'E2'",
      where + "EMPLEADO < 'E2'",
      where + "EMPLEADO == 'E1'",
      where + "EMPLEADO LIKE 'E%'",
      where + "EMPLEADO IN ('E1')",
      where + "EMPLEADO IS NULL",
      where + "EMPLEADO = NULL",
      where + "EMPLEADO = 1",
      where + "'E1' = EMPLEADO",
      where + "EMPLEADO || 'x' = 'E1x'",
      where + "ANO | MES = '202603'",
      where + "EMPLEADO = 'E1' AND",
      where + "AND EMPLEADO = 'E1'",
      where + "EMPLEADO = 'E1';",
      where + "EMPLEADO = 'E1' -- the first",
      where + "EMPLEADO = 'E1' /* the first */",
      where + "EMPLEADO = 'E1",
      where + "EMPLEADO = 'E' 'E1'",
      where + "EMPLEADO = 'E'\n'1'",
      where + "EMPLEADO = E'E1'",
      where + "EMPLEADO = N'E1'",
      where + "EMPLEADO = U&'E1'",
      where + "EMPLEADO = X'4531'",
      where + "EMPLEADO = ?",
      where + "EMPLEADO = $1",
      where + "EMPLEADO = 'E1'::text",
      where + "EMPLEADO COLLATE NOCASE = 'e1'",
      where + "\"EMPLEADO\" = 'E1'",
      where + "[EMPLEADO] = 'E1'",
      where + "`EMPLEADO` = 'E1'",
      where + "EMP.CODIGO = 'E1'",
      where + "main.NVN.EMPLEADO = 'E1'",
      where + "NO_SUCH_COLUMN = 'E1'",
      where + "ID = '1'",
      where + "VALOR = '5'",
      where + "CONSECUTIVO = '1'",
      where + "FECHA = ''",
      where + "EMPLEADO = 'E1' AND VALOR = 5",
      where + "EMPLEADO\f= 'E1'",
      where + "EMPLEADO = 'E1\xc2\xa0'\xc2\xa0",
      where + std::string("EMPLEADO = 'E1\0'", 16),
      where + "EMPLEADO$ = 'E1'",
  };
  for (const std::string& sql : refused) {
    // The unchanged novelty serves for all of them, as the refusal has to come from the statement
    // alone.
    EXPECT_EQ(Judge(sql, Novelty()), Verdict::kNotUnderstood) << sql;
  }
}

}  // namespace
}  // namespace payroll
