// Hostile texts in every place a run puts text into SQL or onto the
// terminal, on both back ends: employee codes through the purge statement's
// literals and the messages, the user, the run concept, the payroll type and
// class. Each must reach the database as the very value (or be refused with
// nothing written) and reach the terminal on one escaped line.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/command_runner.h"
#include "support/fixtures.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

using payroll::test::AddEmployee;
using payroll::test::AddSalary;
using payroll::test::Backend;
using payroll::test::ColumnValues;
using payroll::test::Rows;
using payroll::test::TempDatabase;

// Employee codes (EMPLEADO holds 20 bytes; none ends with a blank).
const std::vector<std::string> kHostileCodes = {
    "O'Neil",
    "' OR '1'='1",
    "'; DROP TABLE NVN;--",
    "a\\b\\'",
    "\"dq\"`bt`",
    "E\x1b[2J\x1b[H",
    "E\nfatal: forged",
    "E\r\x07\x7f",
    "\xc3\x81\xc3\x89\xc3\x8d\xc3\x93\xc3\x9a\xc3\xb1\xe2\x82\xac\xf0\x9f\x98\x80",
    "%s%n%x",
    "$1 ?1 :a @b",
    "\xc2\x9b" "2J",
    "--",
};

// Standard error printed nothing that a terminal would take as a control
// sequence, and no line that the data forged.
void ExpectOnlyOwnLines(const std::string& err, int fatal_lines) {
  for (char c : err) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_FALSE((u < 0x20 && c != '\n') || u == 0x7f) << "control byte " << int{u} << " in\n" << err;
  }
  EXPECT_EQ(err.find("\xc2\x9b"), std::string::npos) << err;
  int fatal = 0;
  for (const std::string& line : Lines(err)) {
    fatal += line.rfind("fatal: ", 0) == 0;
    EXPECT_TRUE(line.rfind("message: ", 0) == 0 || line.rfind("fatal: ", 0) == 0 ||
                line.rfind("drx74", 0) == 0 || line.rfind("Try ", 0) == 0)
        << line;
  }
  EXPECT_EQ(fatal, fatal_lines) << err;
}

class HostileValues : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (db_.unavailable()) GTEST_SKIP() << db_.error();
    ASSERT_TRUE(db_.ok()) << db_.error();
  }

  std::vector<std::string> Run(const std::string& concept_code, const std::string& dispatch,
                               const std::string& user) const {
    return {"run",      "--db",     db_.path(),   "--type",    "01",   "--class",
            "01",       "--year",   "2024",       "--month",   "03",   "--period",
            "01",       "--dispatch", dispatch,   "--concept", concept_code, "--user",
            user,       "--policy-dir", "/nonexistent/", "--on-fatal", "continue", "--quiet"};
  }

  void AddNovelty(const std::string& empleado, const ColumnValues& where, double valor) {
    ColumnValues row = {{"TIPO_NOM", "01"}, {"CLASE_NOM", "01"}, {"ENVIO", "09"},
                                       {"ANO", "2024"},    {"MES", "03"},       {"PERIODO", "01"},
                                       {"EMPLEADO", empleado}, {"CONCEPTO", "OLD"},
                                       {"VALOR", std::to_string(valor)}};
    for (const auto& [column, value] : where) {
      for (auto& [c, v] : row) {
        if (c == column) v = value;
      }
    }
    ASSERT_TRUE(db_.Insert("NVN", row));
  }

  TempDatabase db_{GetParam()};
};

// A net-pay run whose policy is not found (the operator goes on): every
// hostile employee's earlier novelties of the period are purged through the
// literal of its code, and its net written; a purge that matched more (or
// less) than the code would show in the rows left.
TEST_P(HostileValues, EmployeeCodesReachThePurgeTheRowsAndTheTerminalIntact) {
  payroll::test::SalaryRunConfig c;
  c.concepto = "NET";
  c.neto = "NET";
  c.cpt_agr_liq = "AGR";
  ASSERT_TRUE(payroll::test::SeedSalaryRun(db_, c));
  ASSERT_TRUE(payroll::test::AddConcept(db_, "ING", 100, "Ingreso"));
  ASSERT_TRUE(db_.Exec("UPDATE CPT SET TIPONM = '1' WHERE CODIGO = 'ING'"));
  ASSERT_TRUE(db_.Insert("CAD", {{"AGRUPADOR", "AGR"}, {"CONCEPTO", "ING"}, {"PORCENTAJE", "100"}}));

  for (size_t i = 0; i < kHostileCodes.size(); ++i) {
    const std::string& code = kHostileCodes[i];
    ASSERT_TRUE(AddEmployee(db_, {.codigo = code, .nombre_1 = code, .nombre_2 = code}));
    ASSERT_TRUE(db_.Insert("MLQ", {{"TIPO_NOM", "01"}, {"CLASE_NOM", "01"}, {"ANO", "2024"},
                                   {"MES", "03"}, {"PERIODO", "01"}, {"EMPLEADO", code},
                                   {"CONCEPTO", "ING"}, {"VALOR", std::to_string(100 + i)}}));
    AddNovelty(code, {}, 1);  // purged
    // Kept: the same code in another period, another employee in this one.
    AddNovelty(code, {{"MES", "02"}}, 2);
  }
  // Rows of codes that are not employees of the run, near the hostile ones.
  AddNovelty("KEEP", {}, 3);
  AddNovelty("O", {}, 4);
  AddNovelty("' OR '1'='1'", {}, 5);

  if (db_.backend() == Backend::kPostgres) {
    // A server whose sessions read backslashes in literals as escapes, and
    // texts as Latin-1, by default: the run's own session must do neither.
    ASSERT_TRUE(db_.Exec("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET "
                         "standard_conforming_strings = off', current_database()); END $$"));
    ASSERT_TRUE(db_.Exec("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET "
                         "client_encoding = ''LATIN1''', current_database()); END $$"));
  }
  const CommandResult r = RunCommand(Run("NET", "01", "tester"));
  EXPECT_EQ(r.status, 0) << r.err;
  // The failed policy call's prompt only; one message per employee without
  // a salary (all of them) plus the policy's.
  ExpectOnlyOwnLines(r.err, 1);
  EXPECT_EQ(static_cast<size_t>(std::count(r.err.begin(), r.err.end(), '\n')),
            kHostileCodes.size() + 1 /* policy */ + 1 /* prompt */)
      << r.err;
  EXPECT_NE(r.err.find("message: Empleado E\\x0afatal: forged sin salario definido"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("message: Empleado E\\x1b[2J\\x1b[H sin salario definido"),
            std::string::npos)
      << r.err;

  for (size_t i = 0; i < kHostileCodes.size(); ++i) {
    const std::string& code = kHostileCodes[i];
    SCOPED_TRACE(::testing::PrintToString(code));
    const std::string where = "EMPLEADO = " + payroll::test::SqlQuote(code);
    EXPECT_EQ(db_.Query("SELECT MES, CONCEPTO, VALOR FROM NVN WHERE " + where + " ORDER BY MES"),
              (Rows{{"02", "OLD", "2.0"}, {"03", "NET", std::to_string(100 + i) + ".0"}}));
  }
  EXPECT_EQ(db_.Count("NVN", "EMPLEADO IN ('KEEP', 'O', " +
                                 payroll::test::SqlQuote("' OR '1'='1'") + ")"),
            3);
  EXPECT_EQ(db_.Count("TEV"), 1);
}

// The user and the run concept are bound as parameters; type and class too.
TEST_P(HostileValues, UserConceptTypeAndClassAreStoredOrRefusedAsGiven) {
  ASSERT_TRUE(payroll::test::SeedSalaryRun(db_, {}));
  ASSERT_TRUE(AddEmployee(db_, {.codigo = "E1"}));
  ASSERT_TRUE(AddSalary(db_, "E1", "2020-01-01", 900));

  struct UserCase {
    std::string given;
    std::string stored;  // USUARIO holds 30 bytes
  };
  const UserCase users[] = {
      {std::string(29, 'a') + "\xc3\xb1", std::string(29, 'a')},  // cut before the character
      {std::string(28, 'a') + "\xc3\xb1", std::string(28, 'a') + "\xc3\xb1"},
      {"'; DROP TABLE TEV;--", "'; DROP TABLE TEV;--"},
      {"O'Brien \\ \"x\" `y`", "O'Brien \\ \"x\" `y`"},
      {"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
       "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},
      {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80",
       "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
      {"%s%n $1 ?", "%s%n $1 ?"},
  };
  int dispatch = 10;
  for (const UserCase& u : users) {
    SCOPED_TRACE(::testing::PrintToString(u.given));
    const std::string envio = std::to_string(dispatch++);
    const CommandResult r = RunCommand(Run("SAL", envio, u.given));
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectOnlyOwnLines(r.err, 0);
    EXPECT_EQ(db_.QueryValue("SELECT USUARIO FROM TEV WHERE ENVIO = '" + envio + "'"), u.stored);
    EXPECT_EQ(db_.Count("NVN", "ENVIO = '" + envio + "'"), 1);
  }

  // Refused before anything is written, or a run that finds nothing.
  struct Refused {
    std::vector<std::string> args;
    int status;
    std::string shown;  // part of standard error
  };
  auto with = [&](const std::string& option, const std::string& value) {
    std::vector<std::string> args = Run("SAL", "02", "tester");
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == option) args[i + 1] = value;
    }
    return args;
  };
  const Refused refused[] = {
      {with("--concept", "';--"), 1, "message: Concepto No Ubicado ';--"},
      {with("--concept", "\\'\""), 1, "message: Concepto No Ubicado \\\\'\""},
      {with("--concept", "S\nfatal: x"), 2, "--concept must not hold control characters"},
      {with("--user", "\x1b]0;title\x07"), 2, "--user must not hold control characters"},
      {with("--user", "ab\xff"), 2, "--user must be UTF-8 text (got \"ab\\xff\")"},
      {with("--type", "0'1"), 2, "0'1"},
      {with("--class", "\\'"), 2, "\\\\'"},
      {with("--type", "'--"), 2, "'--"},
  };
  const Rows before = db_.Query("SELECT COUNT(*) FROM NVN UNION ALL SELECT COUNT(*) FROM TEV");
  for (const Refused& c : refused) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(::testing::PrintToString(shown));
    const CommandResult r = RunCommand(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
    for (char ch : r.err) EXPECT_FALSE(ch == '\x1b' || ch == '\r' || ch == '\x07') << r.err;
  }
  EXPECT_EQ(db_.Query("SELECT COUNT(*) FROM NVN UNION ALL SELECT COUNT(*) FROM TEV"), before);
}

INSTANTIATE_TEST_SUITE_P(Backends, HostileValues, ::testing::ValuesIn(payroll::test::kBackends),
                         [](const auto& info) { return payroll::test::BackendName(info.param); });

}  // namespace
}  // namespace host::test
