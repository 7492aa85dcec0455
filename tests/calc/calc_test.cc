/*
 * Tests the variable lookup, the salary lookup and the quoting of SQL text literals. The lookup
 * tests build a fresh database file, fill it with plain INSERTs and open the relations they need;
 * O_VARCPT then takes its key as arguments, while O_CNSHSL works from the shared EMP record and
 * glo.f_final. Both leave the row they found in the shared table records, which the tests inspect
 * afterwards. The literal tests need no payroll database: they compare strings or hand the quoted
 * text to an in-memory SQLite.
 */
#include "payroll/host/calc.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/dates.h"
#include "payroll/globals.h"
#include "payroll/host/database.h"
#include "payroll/records.h"
#include "payroll/tables.h"

namespace payroll {
namespace {

Date Day(int y, unsigned m, unsigned d) { return MakeDate(y, m, d).value(); }

// A payroll database in a temporary file, connected to this thread.
class CalcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name and process id keep tests that run side by side off each other's file; the remove
    // below clears a leftover from an earlier process with the same id, so CreateSchema starts
    // from nothing.
    path_ = ::testing::TempDir() + "calc_" + info->name() + "_" + std::to_string(getpid()) + ".db";
    std::remove(path_.c_str());
    ASSERT_TRUE(OpenDatabase(path_, OpenMode::kCreate)) << path_;
    ASSERT_TRUE(CreateSchema());
    // glo outlives the test, and the salary tests overwrite the period end; TearDown puts this
    // value back so that no later test inherits it.
    saved_f_final_ = glo.f_final;
  }

  void TearDown() override {
    glo.f_final = saved_f_final_;
    CloseDatabase();
    std::remove(path_.c_str());
  }

  void Sql(const std::string& sql) { ASSERT_TRUE(ExecuteSql(sql)) << sql; }

  std::string path_;
  Date saved_f_final_;
};

// --- O_VARCPT ---------------------------------------------------------------

class VariableTest : public CalcTest {
 protected:
  void SetUp() override {
    CalcTest::SetUp();
    // Dias has both a row for concept 0001 and a blank-concept row, with different values, so the
    // result shows which one was taken. Redondeo has the blank row alone and Neto the 0001 row
    // alone, for lookups with one half missing.
    Sql("INSERT INTO CVR (NOMBRE, AMBITO, GRUPO, CONCEPTO, VALOR) VALUES "
        "('Dias', '0101', 'Nm', '0001', '30'),"
        "('Dias', '0101', 'Nm', '', '31'),"
        "('dias', '0101', 'Nm', '0002', 'lower case'),"
        "('Redondeo', '0101', 'Nm', '', '100'),"
        "('Neto', '0101', 'Nm', '0001', 'S'),"
        "('Dias', '0102', 'Nm', '0001', 'other class'),"
        "('ABCDEFGHIJKLMNOPQRSTUVWXYZ1234', 'No', 'No', '', 'thirty wide')");
    ASSERT_TRUE(Tables().CVR.RelateOpen());
  }
  void TearDown() override {
    // The relation is closed while its database is still open; CalcTest::TearDown closes that and
    // deletes the file.
    Tables().CVR.RelateClose();
    CalcTest::TearDown();
  }
};

struct VariableCase {
  const char* what;
  const char* name;
  const char* scope;
  const char* group;
  const char* concept_code;
  // 1 allows a second search with a blank concept when the first finds nothing; the cases with 0
  // and 2 expect no such search.
  uint8_t flag;
  const char* expected;
};

// For Dias, 0101, Nm, 0003 there is no row: flag 0 gives an empty text, flag 1 goes on to the
// blank concept and gives 31. The over-wide keys guard against cutting: 00011 cut to four
// characters would match 0001 and give 30, yet 31 is expected with the flag.
const VariableCase kVariableCases[] = {
    {"exact row", "Dias", "0101", "Nm", "0001", 0, "30"},
    {"exact row wins over the fallback", "Dias", "0101", "Nm", "0001", 1, "30"},
    {"no row, no fallback", "Dias", "0101", "Nm", "0003", 0, ""},
    {"no row, fallback to blank concept", "Dias", "0101", "Nm", "0003", 1, "31"},
    {"fallback only when the flag is 1", "Dias", "0101", "Nm", "0003", 2, ""},
    {"blank concept asked directly", "Dias", "0101", "Nm", "", 0, "31"},
    {"blank-concept row only", "Redondeo", "0101", "Nm", "0001", 1, "100"},
    {"blank-concept row not taken without flag", "Redondeo", "0101", "Nm", "0001", 0, ""},
    {"no fallback row either", "Neto", "0101", "Nm", "0002", 1, ""},
    {"trailing blanks do not count", "Dias  ", "0101 ", "Nm   ", "0001 ", 0, "30"},
    {"blank concept of blanks", "Dias", "0101", "Nm", "    ", 0, "31"},
    {"leading blanks do count", " Dias", "0101", "Nm", "0001", 1, ""},
    {"case counts: upper", "DIAS", "0101", "Nm", "0001", 1, ""},
    {"case counts: lower row", "dias", "0101", "Nm", "0002", 0, "lower case"},
    {"case counts: not the lower row", "Dias", "0101", "Nm", "0002", 1, "31"},
    {"scope", "Dias", "0102", "Nm", "0001", 1, "other class"},
    {"scope without fallback row", "Dias", "0102", "Nm", "0002", 1, ""},
    {"group", "Dias", "0101", "NM", "0001", 1, ""},
    {"name at its full width", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "No", "No", "", 0, "thirty wide"},
    // Cut to 30 characters it would equal the row above.
    {"name wider than its field", "ABCDEFGHIJKLMNOPQRSTUVWXYZ12345", "No", "No", "", 1, ""},
    {"concept wider than its field", "Dias", "0101", "Nm", "00011", 0, ""},
    {"concept wider than its field, fallback", "Dias", "0101", "Nm", "00011", 1, "31"},
    {"scope wider than its field", "Dias", "0101xxxxxxxxxxxxxxxxx", "Nm", "0001", 1, ""},
};

TEST_F(VariableTest, LooksUpTheRowAndItsFallback) {
  for (const VariableCase& c : kVariableCases) {
    EXPECT_EQ(O_VARCPT(c.name, c.scope, c.group, c.concept_code, c.flag), c.expected) << c.what;
  }
}

// Asked for 0003, the lookup ends on the blank-concept row; the shared record must hold that row
// and not the key that was asked.
TEST_F(VariableTest, FoundRowIsTheCurrentCvrRecord) {
  ASSERT_EQ(O_VARCPT("Dias", "0101", "Nm", "0003", 1), "31");
  const CvrRecord& rec = Tables().CVR.rec;
  EXPECT_EQ(rec.nombre.view(), "Dias");
  EXPECT_EQ(rec.concepto.view(), "");
  EXPECT_EQ(rec.valor.view(), "31");
}

TEST_F(VariableTest, ClosedTableFindsNothing) {
  Tables().CVR.RelateClose();
  EXPECT_EQ(O_VARCPT("Dias", "0101", "Nm", "0001", 1), "");
  ASSERT_TRUE(Tables().CVR.RelateOpen());
}

// --- O_CNSHSL ---------------------------------------------------------------

class SalaryTest : public CalcTest {
 protected:
  void SetUp() override {
    CalcTest::SetUp();
    // Inserted out of date order; neighbours of E1 in key order on both
    // sides ("E0" before, "E10" right after "E1").
    Sql("INSERT INTO HSL (EMPLEADO, F_VIGENCIA, SALARIO) VALUES "
        "('E1', '2024-04-01', 1500),"
        "('E0', '2024-03-15', 9001),"
        "('E1', '2023-01-01', 1000),"
        "('E10', '2024-02-01', 9010),"
        "('E1', '2024-03-31', 1200),"
        "('E2', '2020-01-01', 9002),"
        "('E3', '2025-01-01', 800),"
        "('E3', '', 500)");
    Sql("INSERT INTO TNM (TIPO_NOM, CLASE_NOM, HORAS_DIA, DIAS_BASE) VALUES "
        "('01', '01', 8, 30), ('01', '02', 7.5, 15)");
    ASSERT_TRUE(Tables().HSL.RelateOpen());
    ASSERT_TRUE(Tables().TNM.RelateOpen());
    SetEmployee("E1", "01", "01");
  }
  void TearDown() override {
    Tables().HSL.RelateClose();
    Tables().TNM.RelateClose();
    CalcTest::TearDown();
  }

  // O_CNSHSL has no parameters: the employee it looks up is whatever stands in the EMP record.
  // Assigning a blank record first keeps fields of the previous case from surviving.
  static void SetEmployee(const char* code, const char* type, const char* cls) {
    EmpRecord& emp = Tables().EMP.rec;
    emp = EmpRecord{};
    emp.codigo = code;
    emp.tipo_nom = type;
    emp.clase_nom = cls;
  }
};

struct SalaryCase {
  const char* what;
  const char* employee;
  Date period_end;
  // 0 when a salary was found, 1 when not; the two fields after it are compared for 0 only.
  uint8_t result;
  double salary;      // when found
  Date valid_from;    // when found
};

TEST_F(SalaryTest, PicksTheSalaryInForceAtThePeriodEnd) {
  // The row wanted is the one with the latest F_VIGENCIA not after the period end: on 2024-03-30
  // that is 2023-01-01 with 1000, a day later 2024-03-31 with 1200. For E1 on 2022-12-31 the
  // nearest earlier key belongs to E0, so expecting 1 also proves that another employee's salary
  // is not taken.
  const SalaryCase cases[] = {
      {"before every row", "E1", Day(2022, 12, 31), 1, 0, {}},
      {"first row's day", "E1", Day(2023, 1, 1), 0, 1000, Day(2023, 1, 1)},
      {"day before a change", "E1", Day(2024, 3, 30), 0, 1000, Day(2023, 1, 1)},
      {"change on the period end", "E1", Day(2024, 3, 31), 0, 1200, Day(2024, 3, 31)},
      {"latest row", "E1", Day(2030, 1, 1), 0, 1500, Day(2024, 4, 1)},
      {"empty date is before every date", "E3", Day(2024, 3, 31), 0, 500, {}},
      {"empty date loses to a real one", "E3", Day(2025, 1, 1), 0, 800, Day(2025, 1, 1)},
      {"employee without history", "E9", Day(2024, 3, 31), 1, 0, {}},
      {"employee between others", "E5", Day(2030, 1, 1), 1, 0, {}},
  };
  for (const SalaryCase& c : cases) {
    SetEmployee(c.employee, "01", "01");
    glo.f_final = c.period_end;
    HslRecord& hsl = Tables().HSL.rec;
    // Marks that no row holds, so that a lookup that finds nothing can be seen to leave the record
    // alone.
    hsl = HslRecord{};
    hsl.empleado = "before";
    hsl.salario = -1;
    EXPECT_EQ(O_CNSHSL(), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(hsl.empleado.view(), c.employee) << c.what;
      EXPECT_EQ(hsl.salario, c.salary) << c.what;
      EXPECT_EQ(hsl.f_vigencia, c.valid_from) << c.what;
    } else {
      // Not found: the record as it was.
      EXPECT_EQ(hsl.empleado.view(), "before") << c.what;
      EXPECT_EQ(hsl.salario, -1) << c.what;
    }
  }
}

TEST_F(SalaryTest, FillsTheTnmRowOfTheEmployeesTypeAndClass) {
  glo.f_final = Day(2024, 3, 31);
  SetEmployee("E1", "01", "02");
  ASSERT_EQ(O_CNSHSL(), 0);
  const TnmRecord& tnm = Tables().TNM.rec;
  EXPECT_EQ(tnm.tipo_nom.view(), "01");
  EXPECT_EQ(tnm.clase_nom.view(), "02");
  EXPECT_EQ(tnm.horas_dia, 7.5);
  EXPECT_EQ(tnm.dias_base, 15);
}

TEST_F(SalaryTest, ClearsTheTnmRecordWhenTheTypeHasNoRow) {
  glo.f_final = Day(2024, 3, 31);
  TnmRecord& tnm = Tables().TNM.rec;
  // Leftovers of another type: if the failed TNM search left them in place, the caller would
  // compute with 8 hours and 30 days that are not this employee's. The salary itself is still
  // found, hence the result 0.
  tnm.tipo_nom = "01";
  tnm.clase_nom = "01";
  tnm.horas_dia = 8;
  tnm.dias_base = 30;
  SetEmployee("E1", "09", "09");
  ASSERT_EQ(O_CNSHSL(), 0);
  EXPECT_EQ(Tables().HSL.rec.salario, 1200);
  EXPECT_EQ(tnm.horas_dia, 0);
  EXPECT_EQ(tnm.dias_base, 0);
  EXPECT_EQ(tnm.tipo_nom.view(), "");
}

TEST_F(SalaryTest, ClosedTablesFindNothing) {
  glo.f_final = Day(2024, 3, 31);
  Tables().HSL.RelateClose();
  Tables().TNM.RelateClose();
  EXPECT_EQ(O_CNSHSL(), 1);
  // History readable but no TNM table: a salary with the record cleared.
  ASSERT_TRUE(Tables().HSL.RelateOpen());
  Tables().TNM.rec.dias_base = 30;
  EXPECT_EQ(O_CNSHSL(), 0);
  EXPECT_EQ(Tables().HSL.rec.salario, 1200);
  EXPECT_EQ(Tables().TNM.rec.dias_base, 0);
  ASSERT_TRUE(Tables().TNM.RelateOpen());
}

// --- FNSQLFMT ---------------------------------------------------------------

struct DbCloser {
  // SQLite refuses to close a connection that still has unfinalized statements, so the tests
  // declare each Stmt after its Db and scope exit destroys them in the right order.
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Both SQLite tests run through these. They are built from C strings or a repeat count and contain
// no NUL byte, since a literal ends at the first one and would not come back whole.
const std::vector<std::string> kHostileValues = {
    "",
    "plain",
    "O'Brien",
    "'",
    "''",
    "'; DROP TABLE T; --",
    "x' OR '1'='1",
    "x'); DELETE FROM T; SELECT ('",
    "-- comment",
    "a -- b",
    "/* comment */",
    "/*",
    "*/'",
    "\\",
    "a\\'b",
    "\\'; DROP TABLE T; --",
    "\"double\" `back`",
    ";",
    "?1 :name @p $v",
    "%s %d %%",
    "line\nbreak\r\ttab",
    "\x01\x1f\x7f",
    "ñandú — 日本語 € 🙂",
    "\xff\xfe invalid UTF-8 \xc3",
    "trailing blanks   ",
    std::string(5000, '\''),
};

TEST(SqlLiteralTest, DoublesQuotesInsideSingleQuotes) {
  EXPECT_EQ(FNSQLFMT(""), "''");
  EXPECT_EQ(FNSQLFMT("O'Brien"), "'O''Brien'");
  EXPECT_EQ(FNSQLFMT("''"), "''''''");
  EXPECT_EQ(FNSQLFMT("a\\b"), "'a\\b'");
}

TEST(SqlLiteralTest, AppendedLiteralIsFnsqlfmtsAfterWhatWasThere) {
  const std::string kValues[] = {"", "'", "''", "a'", "'a", "a''b'c", "x", std::string("ab\0c'd", 6),
                                 std::string("\0'", 2), "O'Neil'; --"};
  std::string out = "= ";
  std::string expected = "= ";
  for (const std::string& v : kValues) {
    AppendSqlLiteral(v, &out);
    expected += FNSQLFMT(v) + " ";
    out += ' ';
    EXPECT_EQ(out, expected) << v;
  }
}

TEST(SqlLiteralTest, ValueEndsAtItsFirstNulByte) {
  // SQLite stops reading statement text at a NUL when given no length; cutting the value there
  // keeps the closing quote in what it reads.
  EXPECT_EQ(FNSQLFMT(std::string("ab\0c'd", 6)), "'ab'");
}

TEST(SqlLiteralTest, HostileValuesRoundTripThroughSqlite) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  Db db(raw);
  for (const std::string& value : kHostileValues) {
    const std::string sql = "SELECT " + FNSQLFMT(value);
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &st, &tail), SQLITE_OK)
        << value << ": " << sqlite3_errmsg(db.get());
    Stmt stmt(st);
    EXPECT_STREQ(tail, "") << value;  // one statement, nothing after it
    ASSERT_EQ(sqlite3_column_count(st), 1) << value;
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << value;
    // The text is fetched before its byte count, as the count refers to the UTF-8 form that
    // sqlite3_column_text produces.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const std::string got(text, sqlite3_column_bytes(st, 0));
    EXPECT_EQ(got, value);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << value;
  }
}

// As the novelty purge uses it: after "= " in a WHERE clause, run by an
// interface that executes every statement of the text.
TEST(SqlLiteralTest, HostileValuesSelectExactlyTheirRowInAWhereClause) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  Db db(raw);
  auto exec = [&](const std::string& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &err);
    const std::string msg = err ? err : "";
    sqlite3_free(err);
    // Empty means success; a failure without a message is turned into "error" so that it cannot
    // pass for one.
    return rc == SQLITE_OK ? std::string() : msg.empty() ? "error" : msg;
  };
  ASSERT_EQ(exec("CREATE TABLE T (V TEXT)"), "");
  for (const std::string& value : kHostileValues) {
    ASSERT_EQ(exec("DELETE FROM T"), "");
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "INSERT INTO T VALUES (?1), ('other'), ('')", -1,
                                 &st, nullptr),
              SQLITE_OK);
    Stmt insert(st);
    // Bound as a parameter, the value reaches the table without FNSQLFMT, so a quoting mistake
    // cannot cancel itself out between the INSERT and the DELETE.
    sqlite3_bind_text(st, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);

    ASSERT_EQ(exec("DELETE FROM T WHERE V = " + FNSQLFMT(value)), "") << value;
    // The table is still there, and exactly the value's rows are gone.
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT V FROM T ORDER BY rowid", -1, &st, nullptr),
              SQLITE_OK)
        << value;
    Stmt select(st);
    std::vector<std::string> left;
    while (sqlite3_step(st) == SQLITE_ROW) {
      left.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                        sqlite3_column_bytes(st, 0));
    }
    std::vector<std::string> expected;
    // For the empty value the bound row and the '' row are both deleted and only "other" is left;
    // for the rest both extra rows must survive.
    for (const char* v : {"other", ""}) {
      if (value != v) expected.emplace_back(v);
    }
    EXPECT_EQ(left, expected) << value;
  }
}

}  // namespace
}  // namespace payroll
