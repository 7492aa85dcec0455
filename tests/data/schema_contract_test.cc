// The schema as a contract, on each back end: another program that writes
// the tables with plain SQL cannot store a value that a record cannot hold,
// and stores every value that it can.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/records.h"
#include "payroll/tables.h"
#include "sql/schema_sql.h"
#include "store_fixture.h"
#include "support/schema_v1.h"
#include "table_registry.h"

namespace payroll {
namespace {

class SchemaContractTest : public StoreFixture, public ::testing::WithParamInterface<Backend> {
 protected:
  Backend backend() const override { return GetParam(); }

  // Runs SQL through a connection of its own, as another program would;
  // the engine's message, or "" when the statement was taken.
  std::string OtherProgram(const std::string& sql) {
    if (pg()) {
      PgConn c(PQconnectdb(target_.substr(3).c_str()));
      PQsetNoticeProcessor(c.get(), [](void*, const char*) {}, nullptr);
      PgResult r(PQexec(c.get(), sql.c_str()));
      if (PQresultStatus(r.get()) == PGRES_COMMAND_OK) return "";
      const std::string m = PQresultErrorMessage(r.get());
      return m.empty() ? "refused" : m;
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(target_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    std::string out = rc == SQLITE_OK ? "" : msg ? msg : "refused";
    sqlite3_free(msg);
    sqlite3_close(db);
    return out;
  }

  // A NUL inside a text, in the back end's SQL.
  std::string WithNul() const { return pg() ? "'E1' || chr(0)" : "'E1' || char(0) || 'x'"; }
  // An infinite real and (PostgreSQL) NaN, in the back end's SQL; SQLite
  // stores NaN as NULL.
  std::string Infinite(bool negative) const {
    return pg() ? (negative ? "'-Infinity'" : "'Infinity'") : (negative ? "-9e999" : "9e999");
  }
  std::string NotANumber() const { return pg() ? "'NaN'" : "9e999"; }
};

INSTANTIATE_TEST_SUITE_P(Backends, SchemaContractTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::kSqlite ? "Sqlite" : "Postgres");
                         });

struct Refused {
  const char* why;
  const char* table;
  const char* columns;  // the columns the row names
  std::string values;   // their SQL values
  const char* message;  // a part of the engine's message ("" for any)
};

TEST_P(SchemaContractTest, ValuesARecordCannotHoldAreRefused) {
  const std::vector<Refused> cases = {
      // A code longer than its field would read cut, one employee then
      // aliasing another.
      {"code longer than its field", "EMP", "CODIGO", "'E0000000000000000001X'", "EMP.CODIGO: at most 20 bytes"},
      {"width in bytes, not characters", "CPT", "CODIGO", "'ññ1'", "CPT.CODIGO: at most 4 bytes"},
      {"concept code too long in a novelty", "NVN", "CONCEPTO", "'00011'", "NVN.CONCEPTO"},
      {"trailing blank in a key column", "NVN", "EMPLEADO", "'E1 '", "NVN.EMPLEADO"},
      {"trailing blank in a text", "EMP", "CODIGO, NOMBRE_1", "'E1', 'Ana '", "EMP.NOMBRE_1"},
      {"blank text", "CPT", "CODIGO, DESCRIPCION", "'0001', ' '", "CPT.DESCRIPCION"},
      {"NUL in a text", "EMP", "CODIGO", WithNul(), ""},
      // Dates that would read as the empty date or as another day.
      {"date with slashes", "EMP", "CODIGO, F_INGRESO", "'E1', '2026/05/20'", "EMP.F_INGRESO: a date"},
      {"date with a time", "EMP", "CODIGO, F_INGRESO", "'E1', '2026-05-20 00:00:00'", "EMP.F_INGRESO"},
      {"date with a trailing letter", "HSL", "EMPLEADO, F_VIGENCIA", "'E1', '2026-05-01x'", "HSL.F_VIGENCIA"},
      {"day that does not exist", "HSL", "EMPLEADO, F_VIGENCIA", "'E1', '2026-02-29'", "HSL.F_VIGENCIA"},
      {"day 31 of a 30-day month", "CPR", "F_FINAL", "'2026-04-31'", "CPR.F_FINAL"},
      {"month 13", "CPR", "F_INICIAL", "'2026-13-01'", "CPR.F_INICIAL"},
      {"year 0", "NVN", "FECHA", "'0000-01-01'", "NVN.FECHA"},
      {"date without its zeros", "NVN", "F_GRABA", "'2026-5-1'", "NVN.F_GRABA"},
      {"time past the day", "TEV", "HORA", "'24:00:00'", "TEV.HORA"},
      {"time without seconds", "TEV", "HORA", "'12:30'", "TEV.HORA"},
      // Numbers that are not numbers.
      {"salary with thousands separators", "HSL", "EMPLEADO, SALARIO", "'E1', '1,300,000'", ""},
      {"infinite salary", "HSL", "EMPLEADO, SALARIO", "'E1', " + Infinite(false), "HSL.SALARIO: a finite number"},
      {"negative infinite factor", "CPT", "CODIGO, FACTOR", "'0001', " + Infinite(true), "CPT.FACTOR"},
      {"salary not a number", "HSL", "EMPLEADO, SALARIO", "'E1', " + NotANumber(), "HSL.SALARIO"},
      {"text in an integer column", "CPT", "CODIGO, PRIORIDAD", "'0001', '12abc'", ""},
      {"integer beyond 32 bits", "CPT", "CODIGO, PRIORIDAD", "'0001', 2147483648", ""},
      // Dispatch totals: exact decimal text with two places.
      {"totals with one place", "TEV", "VALORES", "'350.5'", "TEV.VALORES: a number with 2 places"},
      {"totals without places", "TEV", "VALORES", "'350'", "TEV.VALORES"},
      {"totals as a real", "TEV", "VALORES", "350.5", "TEV.VALORES"},
      {"totals with a separator", "TEV", "VALORES", "'1,350.50'", "TEV.VALORES"},
      {"totals with two signs", "TEV", "VALORES", "'--1.00'", "TEV.VALORES"},
      {"totals empty", "TEV", "VALORES", "''", "TEV.VALORES"},
      {"totals beyond 38 digits", "TEV", "VALORES", "'" + std::string(37, '9') + ".00'", "TEV.VALORES"},
  };
  for (const Refused& c : cases) {
    const std::string sql =
        std::string("INSERT INTO ") + c.table + " (" + c.columns + ") VALUES (" + c.values + ")";
    const std::string message = OtherProgram(sql);
    EXPECT_NE(message, "") << c.why << ": " << sql;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.why << ": " << message;
  }
  // Nothing of it was stored; an update to such a value is refused too.
  EXPECT_EQ(Query("SELECT count(*) FROM EMP") + Query("SELECT count(*) FROM HSL") +
                Query("SELECT count(*) FROM TEV") + Query("SELECT count(*) FROM NVN"),
            0);
  ASSERT_EQ(OtherProgram("INSERT INTO EMP (CODIGO, F_INGRESO) VALUES ('E1', '2026-05-20')"), "");
  EXPECT_NE(OtherProgram("UPDATE EMP SET F_INGRESO = '2026/05/20'"), "");
  EXPECT_NE(OtherProgram("UPDATE EMP SET CODIGO = 'E1 '"), "");
  EXPECT_EQ(Query("SELECT count(*) FROM EMP WHERE CODIGO = 'E1' AND F_INGRESO = '2026-05-20'"), 1);
}

// What a record's date holds: "" or "YYYY-MM-DD" of a day that exists,
// years 0001 to 9999, ASCII digits.
bool RealDate(const std::string& v) {
  if (v.empty()) return true;
  if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (v[i] < '0' || v[i] > '9') return false;
  const int y = std::stoi(v.substr(0, 4));
  const int m = std::stoi(v.substr(5, 2));
  const int d = std::stoi(v.substr(8, 2));
  const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= days[m - 1];
}

std::string TwoDigits(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

// Dates around every month's end and the leap rules, and real dates with
// one character replaced, inserted or removed.
std::vector<std::string> DateCandidates() {
  std::vector<std::string> out = {
      "", " ", "  ", "2024-1-01", "2024-01-1", "24-01-01", "2024-01-01 ", " 2024-01-01", "2024-01-01T00",
      "2024/01/01", "2024-01--1", "-024-01-01", "+024-01-01", "20240101", "2024-0101-", "2024--01-01",
      "0000-01-01", "0000-02-29", "00000-01-01", "abcd-ef-gh", "----------", "0000000000", "2024-02-30",
      "2023-02-29", "1900-02-29", "2000-02-29", "2100-02-29", "2400-02-29", "2024-13-01", "2024-00-10",
      "2024-06-31", "2024-07-31", "2024-01-00", "2024-01-32", "9999-12-32", "10000-01-01", "2024-01-01\n",
      "2024-01-0\t", "2024-02-2%", "2024-02-2_", "2024-02-\xd9\xa9", "\xef\xbc\x92" "024-01-01",
      "2024-01-\xc2\xb9\xc2\xb9", "2-24-01-01", "2024-01--1", "2024-1--01", "202--01-01"};
  for (const char* y : {"0000", "0001", "0004", "0100", "1582", "1900", "2000", "2023", "2024", "2100", "2400", "9999"})
    for (int m = 0; m <= 13; ++m)
      for (int d = 0; d <= 32; ++d) out.push_back(std::string(y) + "-" + TwoDigits(m) + "-" + TwoDigits(d));
  std::vector<std::string> chars;
  for (int c = 1; c < 128; ++c)
    if (c != '\'') chars.push_back(std::string(1, static_cast<char>(c)));
  // Arabic-Indic, fullwidth and superscript digits, NBSP, a letter.
  for (const char* c : {"\xd9\xa0", "\xd9\xa9", "\xef\xbc\x90", "\xef\xbc\x99", "\xc2\xb2", "\xc2\xa0", "\xc3\xb1"})
    chars.push_back(c);
  for (const std::string base : {"2024-02-29", "2023-12-31", "0001-01-01", "9999-12-31"}) {
    for (size_t p = 0; p <= base.size(); ++p) {
      for (const std::string& c : chars) {
        if (p < base.size()) out.push_back(base.substr(0, p) + c + base.substr(p + 1));
        out.push_back(base.substr(0, p) + c + base.substr(p));
      }
      if (p < base.size()) out.push_back(base.substr(0, p) + base.substr(p + 1));
    }
  }
  return out;
}

// Texts of a 4-byte field: widths in bytes, blanks and what LIKE reads as
// its own characters.
std::vector<std::string> TextCandidates() {
  return {"", " ", "  ", "a", "a ", " a", "a  ", "abcd", "abc ", "abcde", "\xc3\xb1", "\xc3\xb1\xc3\xb1",
          "\xc3\xb1\xc3\xb1x", "a\xc2\xa0", "\xe3\x80\x80", "a\t", "a\n", "%", "% ", "_", "_ ", "\\", "\\ ",
          "a%", "%%%%", "0001", "001 "};
}

TEST_P(SchemaContractTest, EachRuleAcceptsExactlyTheValuesItsFieldHolds) {
  // The schema's condition and, on PostgreSQL, the form versions 2 and 3
  // wrote, each against what the field holds, over NULL and every
  // candidate, in one statement a form.
  const auto field = [](const char* column) -> const FieldDesc& {
    const TableDesc& nvn = NvnRecord::desc();
    for (int f = 0; f < nvn.field_count; ++f)
      if (std::string(nvn.fields[f].column) == column) return nvn.fields[f];
    throw std::logic_error(column);
  };
  const FieldDesc& date = field("FECHA");
  const FieldDesc& text = field("CONCEPTO");
  ASSERT_EQ(date.kind, FieldKind::kDate);
  ASSERT_EQ(text.kind, FieldKind::kText);
  ASSERT_EQ(text.width, 4);
  struct Rule {
    const FieldDesc& field;
    std::vector<std::string> values;
    bool (*holds)(const std::string&);
  };
  const std::vector<Rule> rules = {
      {date, DateCandidates(), &RealDate},
      {text, TextCandidates(), [](const std::string& v) { return v.size() <= 4 && (v.empty() || v.back() != ' '); }},
  };
  const SqlDialect d = pg() ? SqlDialect::kPostgres : SqlDialect::kSqlite;
  for (const Rule& rule : rules) {
    std::vector<std::string> forms = {ColumnCheck(rule.field, d)};
    if (pg()) forms.push_back(test::OldPostgresCheck(rule.field));
    std::string values = "(0, NULL, 1)";
    for (size_t i = 0; i < rule.values.size(); ++i) {
      std::string quoted = "'";
      for (char c : rule.values[i]) quoted += c == '\'' ? std::string("''") : std::string(1, c);
      values += ", (" + std::to_string(i + 1) + ", " + quoted + "', " + (rule.holds(rule.values[i]) ? "1" : "0") + ")";
    }
    for (const std::string& form : forms) {
      SCOPED_TRACE(form);
      const std::string kept = pg() ? "coalesce((" + form + "), true) = (WANT = 1)" : "coalesce((" + form + "), 1) = WANT";
      const std::string sql = std::string("WITH X(I, V, WANT) AS (VALUES ") + values + ") SELECT " +
                              "coalesce(min(I), -1) FROM (SELECT I, V" + (pg() ? " COLLATE \"C\"" : "") + " AS " +
                              rule.field.column + ", WANT FROM X) AS T WHERE NOT (" + kept + ")";
      const long long first = Query(sql);
      EXPECT_EQ(first, -1) << "misjudged: '" << (first > 0 ? rule.values[first - 1] : std::string("NULL")) << "'";
    }
  }
}

// A refused write names the rule it broke: PostgreSQL cuts a constraint
// name past 63 bytes, so that a longer rule would be shown cut, or two
// rules would clash when the schema is made.
TEST(SchemaRules, EveryRuleFitsAPostgresName) {
  int n = 0;
  const TableDesc* const* all = AllTables(&n);
  for (int i = 0; i < n; ++i)
    for (int f = 0; f < all[i]->field_count; ++f)
      for (SqlDialect d : {SqlDialect::kSqlite, SqlDialect::kPostgres})
        EXPECT_LE(ColumnRule(*all[i], all[i]->fields[f], d).size(), 63u) << ColumnRule(*all[i], all[i]->fields[f], d);
}

TEST_P(SchemaContractTest, ValuesARecordCanHoldAreStoredAndReadBack) {
  // The widest values, the date limits, NULL and the empty value.
  ASSERT_EQ(OtherProgram("INSERT INTO EMP (CODIGO, NOMBRE_1, F_INGRESO, TIPO_NOM) VALUES "
                         "('E0000000000000000001', 'Peña', '2024-02-29', '01'), "
                         "('E2', NULL, NULL, '01'), ('E3', '', '', '01'), "
                         "('E4', 'x', '0001-01-01', '01'), ('E5', 'y', '9999-12-31', '01')"),
            "");
  ASSERT_EQ(OtherProgram("INSERT INTO CPT (CODIGO, PRIORIDAD) VALUES ('ññ', -2147483648), ('0002', 2147483647)"), "");
  ASSERT_EQ(OtherProgram("INSERT INTO HSL (EMPLEADO, F_VIGENCIA, SALARIO) VALUES ('E2', '2026-01-01', '1300000'), "
                         "('E3', '2026-01-01', 1.7976931348623157e308), ('E4', '2026-01-01', -1e308)"),
            "");
  ASSERT_EQ(OtherProgram("INSERT INTO TEV (TIPO_NOM, VALORES, HORA) VALUES "
                         "('01', '350.50', '23:59:59'), ('02', '-0.25', ''), ('03', NULL, NULL), "
                         "('04', '" + std::string(36, '9') + ".99', '00:00:00')"),
            "");

  auto& emp = Tables().EMP;
  ASSERT_TRUE(emp.Open());
  emp.Clear();
  emp.rec.codigo = "E0000000000000000001";
  ASSERT_TRUE(emp.Fetch(key::kEmpCodigo)) << FileError();
  EXPECT_EQ(emp.rec.nombre_1.view(), "Peña");
  EXPECT_EQ(FormatDate(emp.rec.f_ingreso), "2024-02-29");
  emp.Clear();
  emp.rec.codigo = "E5";
  ASSERT_TRUE(emp.Fetch(key::kEmpCodigo));
  EXPECT_EQ(FormatDate(emp.rec.f_ingreso), "9999-12-31");

  auto& cpt = Tables().CPT;
  ASSERT_TRUE(cpt.Open());
  cpt.Clear();
  cpt.rec.codigo = "ññ";
  ASSERT_TRUE(cpt.Fetch(key::kCptLlave));
  EXPECT_EQ(cpt.rec.prioridad, -2147483647 - 1);

  auto& hsl = Tables().HSL;
  ASSERT_TRUE(hsl.Open());
  hsl.Clear(ClearMode::kLowest);
  hsl.rec.empleado = "E2";
  ASSERT_TRUE(hsl.Set(key::kHslLlave));
  ASSERT_TRUE(hsl.Next());
  EXPECT_EQ(hsl.rec.salario, 1300000.0);

  // What the engine itself writes keeps the rules: blanks trimmed, the
  // empty date and time, the totals with their two places.
  auto& tev = Tables().TEV;
  ASSERT_TRUE(tev.Open());
  tev.Clear();
  tev.rec.tipo_nom = "09  ";
  tev.rec.usuario = "ana   ";
  tev.rec.valores = Decimal::Parse("-1234.5").value();
  ASSERT_TRUE(tev.Add()) << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM TEV WHERE TIPO_NOM = '09' AND USUARIO = 'ana' AND "
                  "VALORES = '-1234.50' AND FECHA = '' AND HORA = ''"),
            1);
}

}  // namespace
}  // namespace payroll
