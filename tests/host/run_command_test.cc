// drx74 run on small fixture databases: exit statuses, message lines, the
// summary, the existing-dispatch check, --replace, and the terminal.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "host/parsed_output.h"
#include "payroll/host/database.h"
#include "run_summary.h"
#include "support/fixtures.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

using payroll::test::AddEmployee;
using payroll::test::AddSalary;
using payroll::test::ReadNovelties;
using payroll::test::ReadTotals;
using payroll::test::Rows;
using payroll::test::TempDatabase;

// A trigger that refuses every novelty.
::testing::AssertionResult RefuseNovelties(TempDatabase& db) {
  // ReplaceWithoutANewTotalsRowKeepsTheOldDispatchExactly drops this refusal again by the name
  // refuse_nvn, and kRefusedLater repeats the text "novelties refused", so changing either string
  // here means changing it there too.
  return payroll::test::RefuseInserts(db, "refuse_nvn", "NVN", "", "novelties refused");
}

// SQLite refuses a novelty at its append, which the writer examines: its
// fatal-error prompt. PostgreSQL keeps the run's streamed appends and writes
// them together, so its refusal comes after the writer was told the row was
// appended, and fails the run as a whole: exit 4 with the engine's reason.
bool RefusedAtTheAppend(const TempDatabase& db) { return db.backend() == payroll::test::Backend::kSqlite; }
// HasLine compares this as a whole line, so the wording, the punctuation and the closing "nothing
// was written" must all match what the command prints.
constexpr const char kRefusedLater[] =
    "drx74 run: the run's transaction failed: NVN append failed: novelties refused; nothing was written";

// Compares whole lines, not substrings: a line with a prefix in front or more words after it does
// not count. An expected line must therefore be given complete.
bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : Lines(text)) {
    if (l == line) return true;
  }
  return false;
}

int CountLinesStartingWith(const std::string& text, const std::string& prefix) {
  int n = 0;
  // Searching backwards from position 0 can match only at the start of the line, so this is a
  // starts-with test; each true result adds 1 to the count.
  for (const std::string& l : Lines(text)) n += l.rfind(prefix, 0) == 0;
  return n;
}

// Type 01 class 01, period 2024-03 01 (30 days, "Dias" 30, factor 100):
// E1 earns 900, E2 1200, E3 has no salary.
void Seed(TempDatabase& db) {
  // A failed ASSERT_ returns from Seed only, not from its caller. After SetUp, GoogleTest itself
  // then leaves the test body out; a test that calls Seed directly goes on with the next
  // statement.
  ASSERT_TRUE(db.ok()) << db.error();
  ASSERT_TRUE(payroll::test::SeedSalaryRun(db, {}));
  ASSERT_TRUE(AddEmployee(db, {.codigo = "E1"}));
  ASSERT_TRUE(AddEmployee(db, {.codigo = "E2", .nombre_1 = "Luis", .nombre_2 = "Gómez"}));
  ASSERT_TRUE(AddEmployee(db, {.codigo = "E3"}));
  ASSERT_TRUE(AddSalary(db, "E1", "2020-01-01", 900));
  // With the full 30 days at factor 100 a run pays both salaries whole, 900 + 1200 = 2100.00, in
  // two novelties. The expected totals in the tests below rest on these two amounts, and E3 is
  // there to give the one message.
  ASSERT_TRUE(AddSalary(db, "E2", "2020-01-01", 1200));
}

// What a run changes from the fixture's run; set through the chained
// setters: RunOptions().Dispatch("02").Extra({"--replace"}).
struct RunOptions {
  std::string dispatch = "01";
  std::string run_concept = "SAL";
  std::string period = "01";
  std::string user = "tester";  // "" = no --user
  std::vector<std::string> extra;

  // The setters return the object itself, so a chain that starts from a temporary has to be used
  // or copied within the same expression, as the calls and the case tables here do.
  RunOptions& Dispatch(std::string v) { dispatch = std::move(v); return *this; }
  RunOptions& Concept(std::string v) { run_concept = std::move(v); return *this; }
  RunOptions& Period(std::string v) { period = std::move(v); return *this; }
  RunOptions& User(std::string v) { user = std::move(v); return *this; }
  RunOptions& Extra(std::vector<std::string> v) {
    // Appends instead of replacing, so Extra({"--replace"}).Extra(c.extra) passes both sets, and
    // adding --json to a case keeps the options the case already had.
    extra.insert(extra.end(), v.begin(), v.end());
    return *this;
  }
};

// Type, class, year and month are fixed to the period that Seed fills; only the rest varies. The
// database path must stay the third element, because TargetThatIsNotAPayrollDatabaseIsRefused
// overwrites it by index.
std::vector<std::string> RunArgs(const TempDatabase& db, const RunOptions& o) {
  std::vector<std::string> args = {
      "run",     "--db",   db.path(), "--type",   "01",       "--class",   "01",
      "--year",  "2024",   "--month", "03",       "--period", o.period,    "--dispatch",
      o.dispatch, "--concept", o.run_concept};
  // An empty user leaves the option out altogether instead of passing an empty value, which is how
  // LoginNameIsTheDefaultUser reaches the command's own default.
  if (!o.user.empty()) {
    args.push_back("--user");
    args.push_back(o.user);
  }
  args.insert(args.end(), o.extra.begin(), o.extra.end());
  return args;
}

// Everything stored for the dispatches, for exact comparison.
Rows Dispatches(const TempDatabase& db) {
  // SELECT * takes in the ID column, so rows that were deleted and written again under new IDs
  // compare as different even when their amounts are equal. After one seeded run the result holds
  // two NVN rows followed by one TEV row.
  Rows rows = db.Query("SELECT * FROM NVN ORDER BY ID");
  for (auto& r : db.Query("SELECT * FROM TEV ORDER BY ID")) rows.push_back(r);
  return rows;
}

// Each test on a fresh database of each back end.
class RunCommandTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // The skip returns before Seed touches a database that cannot be reached, and GoogleTest then
    // does not run the test body.
    if (db_.unavailable()) GTEST_SKIP() << db_.error();
    Seed(db_);
  }
  // Only builds the argument list on the fixture's database; nothing is executed until the result
  // is handed to RunCommand or RunOnTerminal.
  std::vector<std::string> Run(RunOptions o = {}) const { return RunArgs(db_, o); }
  // The qualified name is needed: inside the class a plain Dispatches would find this member,
  // which takes no argument, and hide the function of the namespace.
  Rows Dispatches() const { return host::test::Dispatches(db_); }

  TempDatabase db_{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Backends, RunCommandTest, kBackendValues, BackendParamName);

TEST_P(RunCommandTest, WritesTheDispatchAndPrintsItsSummary) {
  const CommandResult r = RunCommand(Run());
  ASSERT_EQ(r.status, 0) << r.err;
  // Compared exactly, so this also shows that nothing else, such as a progress line, reaches
  // standard error when it is not a terminal.
  EXPECT_EQ(r.err, "message: Empleado E3 sin salario definido\n");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  // The last line carries the elapsed time, which differs from run to run. The first six are
  // compared whole and the seventh only up to "0.", which holds for a run of less than a second.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), SeededRunSummary());
  EXPECT_EQ(lines.back().rfind("  time        0.", 0), 0u) << r.out;

  const auto totals = ReadTotals(db_);
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals[0].envio, "01");
  EXPECT_EQ(totals[0].usuario, "tester");
  EXPECT_EQ(totals[0].valores, "2100.00");
  EXPECT_EQ(ReadNovelties(db_).size(), 2u);
}

TEST_P(RunCommandTest, LoginNameIsTheDefaultUser) {
  ASSERT_EQ(RunCommand(Run(RunOptions().User(""))).status, 0);
  const auto totals = ReadTotals(db_);
  ASSERT_EQ(totals.size(), 1u);
  // The login name depends on the machine, so the test can only ask that some name was stored and
  // that it is not the one the other tests pass.
  EXPECT_FALSE(totals[0].usuario.empty());
  EXPECT_NE(totals[0].usuario, "tester");
}

using RunCommandStatus = RunCommandTest;
// RunCommandStatus is another name for the same fixture class, but GoogleTest goes by the suite
// name, so it needs an instantiation of its own to get its back ends.
INSTANTIATE_TEST_SUITE_P(Backends, RunCommandStatus, kBackendValues, BackendParamName);

// Runs each case twice, with the summary as text and as JSON, and checks the exit status, a line
// of standard error, the rows left in NVN and TEV, and the reason code. Where PostgreSQL refuses a
// novelty later than SQLite does, the expectations are replaced before the checks.
TEST_P(RunCommandStatus, ExitStatusTellsHowTheRunEnded) {
  struct Case {
    const char* name;
    // May be null when the seeded database is used as it is; the loop tests it before calling. It
    // runs after Seed, since the updates need the seeded rows.
    std::function<void(TempDatabase&)> setup;
    RunOptions options;
    int status;
    // Empty means that no line is looked for. For a case that ends with status 1 in text form it
    // says more: no "message: " may then appear at all.
    std::string line;  // a line of standard error
    // Rows in the whole table after the run, including what the setup left there: "dispatch run
    // before" expects 2 and 1 from its first run although the second one is refused.
    int64_t novelties;
    int64_t totals;
    // The code the summary gives as the reason, when the run ended without
    // its totals row.
    const char* reason = nullptr;
  };
  auto refuse = [](TempDatabase& db) { ASSERT_TRUE(RefuseNovelties(db)); };
  auto huge_e1 = [](TempDatabase& db) {
    // Only E1 goes past the limit. Going on at the prompt therefore still writes E2's 1200, which
    // gives one novelty, a totals row and status 0.
    ASSERT_TRUE(db.Exec("UPDATE HSL SET SALARIO = 1e300 WHERE EMPLEADO = 'E1'"));
  };
  // Each 6e12 is below the limit of 9999999999999.99, but the two together make 1.2e13, which is
  // above it. So both novelties pass and only the totals row fails.
  auto huge_both = [](TempDatabase& db) { ASSERT_TRUE(db.Exec("UPDATE HSL SET SALARIO = 6e12")); };
  const std::string kHugeE1Line =
      "fatal: Empleado E1 concepto SAL: valor 1e+300 excede el maximo de 9999999999999.99; "
      "novedad no grabada";
  const std::vector<Case> cases = {
      {"totals row written", nullptr, RunOptions(), 0, "message: Empleado E3 sin salario definido", 2, 1},
      {"concept missing", nullptr, RunOptions().Concept("NOPE"), 1,
       "message: Concepto No Ubicado NOPE", 0, 0, "concept-not-found"},
      {"nothing to write",
       [](TempDatabase& db) { ASSERT_TRUE(db.Exec("UPDATE EMP SET ESTADO = 'R'")); },
       RunOptions(), 1,
       "message: Envio 01 No generado - Revise", 0, 0, "no-novelties"},
      // Silent ends: no message, and the summary still says why.
      {"period without days",
       [](TempDatabase& db) { ASSERT_TRUE(db.Exec("UPDATE CVR SET VALOR = '0' WHERE NOMBRE = 'Dias'")); },
       RunOptions(), 1, "", 0, 0, "days-below-one"},
      {"net pay without aggregator",
       [](TempDatabase& db) {
         // This sets the net variable alone. MessageWithCaptionShowsItInBrackets also sets
         // Cpt_Agr_Liq and so gets past this end to the policy call.
         ASSERT_TRUE(payroll::test::SetVariable(db, "Neto", "0101", "Nm", "SAL", "NETO"));
       },
       RunOptions(), 1, "", 0, 0, "no-aggregator"},
      {"append refused, ended at the prompt", refuse, RunOptions().Extra({"--on-fatal", "end"}), 3, "",
       0, 0, "novelty-not-written"},
      {"append refused, passed at the prompt", refuse, RunOptions().Extra({"--on-fatal", "continue"}), 1,
       "message: Envio 01 No generado - Revise", 0, 0, "no-novelties"},
      {"no calendar row", nullptr, RunOptions().Period("02"), 2, "", 0, 0, "no-calendar-row"},
      {"dispatch run before",
       [](TempDatabase& db) { ASSERT_EQ(RunCommand(RunArgs(db, RunOptions())).status, 0); },
       RunOptions(), 2, "", 2, 1, "dispatch-exists"},
      {"usage", nullptr, RunOptions().Extra({"--wait", "soon"}), 2, "", 0, 0, "usage"},
      // A value no column holds is a refused append at the prompt.
      {"value past the limit, ended at the prompt", huge_e1, RunOptions().Extra({"--on-fatal", "end"}),
       3, kHugeE1Line, 0, 0, "novelty-not-written"},
      {"value past the limit, passed at the prompt", huge_e1,
       RunOptions().Extra({"--on-fatal", "continue"}), 0, kHugeE1Line, 1, 1},
      // Each novelty holds its value, the totals row not their sum: the run
      // is left without its totals row, and so nothing of it is kept.
      {"totals past the limit, passed at the prompt", huge_both,
       RunOptions().Extra({"--on-fatal", "continue"}), 1,
       "fatal: Envio 01: valores 1.2e+13 excede el maximo de 9999999999999.99; totales no grabados",
       0, 0, "totals-not-amounts"},
  };
  for (const Case& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (json ? ", --json" : ""));
      // A fresh database for each turn is necessary: on a shared one, the dispatch written by the
      // text turn would make the JSON turn end with 2 and dispatch-exists.
      TempDatabase db(GetParam());
      Seed(db);
      if (c.setup) c.setup(db);
      RunOptions options = c.options;
      if (json) options.Extra({"--json"});
      const CommandResult r = RunCommand(RunArgs(db, options));
      // Picks its cases by the start of their names, so renaming a row of the table can change
      // what is expected of it on PostgreSQL. The cases with values past the limit are not picked,
      // as they end alike on both back ends.
      const bool refused_later =
          std::string_view(c.name).starts_with("append refused") && !RefusedAtTheAppend(db);
      const int status = refused_later ? 4 : c.status;
      EXPECT_EQ(r.status, status) << r.err;
      const std::string line = refused_later ? kRefusedLater : c.line;
      if (!line.empty()) {
        EXPECT_TRUE(HasLine(r.err, line)) << r.err;
      }
      EXPECT_EQ(db.Count("NVN"), c.novelties);
      EXPECT_EQ(db.Count("TEV"), c.totals);
      // The first choice wins: the late refusal, then the reason of the case, then an empty
      // string. Empty stands for a written run and is checked below as a JSON null.
      const std::string reason = refused_later ? "transaction-failed" : c.reason ? c.reason : "";
      if (json) {
        // One object at every exit status, saying how it ended and why.
        std::string error;
        const std::optional<Json> out = Json::Parse(r.out, &error);
        ASSERT_TRUE(out.has_value()) << error << "\n" << r.out;
        EXPECT_EQ((*out)["exit_status"].number(), status) << r.out;
        EXPECT_EQ((*out)["outcome"].str(), std::string(OutcomeName(status))) << r.out;
        EXPECT_EQ((*out)["written"].boolean(), status == 0) << r.out;
        if (reason.empty()) {
          EXPECT_TRUE((*out)["reason"].is_null()) << r.out;
        } else {
          EXPECT_EQ((*out)["reason"]["code"].str(), reason) << r.out;
          EXPECT_FALSE((*out)["reason"]["words"].str().empty()) << r.out;
        }
        // The checks below read the text summary and the complaint in words, so the JSON turn
        // stops here.
        continue;
      }
      // A run that ended without its totals row gives the reason twice, in the summary on standard
      // output and in the complaint on standard error, with the same code in both.
      if (status == 1) {
        EXPECT_NE(r.out.find("  reason      " + reason + ": "), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("drx74 run: the run ended without a dispatch totals row (" + reason + ": "),
                  std::string::npos)
            << r.err;
        // The silent ends stay silent in the messages.
        if (c.line.empty()) {
          EXPECT_EQ(r.err.find("message: "), std::string::npos) << r.err;
        }
      }
      if (status == 2 || status == 3) {
        EXPECT_EQ(r.out, "") << "no summary in text: the complaint says why";
      }
    }
  }
}

TEST_P(RunCommandTest, RefusedAppendShowsTheFatalPromptAndEndsWithThree) {
  ASSERT_TRUE(RefuseNovelties(db_));
  // The fixed answer "end" keeps the run from waiting for an operator. On SQLite it ends the run
  // at E1's or E2's first refused append, hence exactly one fatal line; on PostgreSQL the prompt
  // is not reached.
  const CommandResult r = RunCommand(Run(RunOptions().Extra({"--on-fatal", "end"})));
  if (RefusedAtTheAppend(db_)) {
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(CountLinesStartingWith(r.err, "fatal: "), 1) << r.err;
    EXPECT_EQ(r.out, "");  // ended at once: no summary
  } else {
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(CountLinesStartingWith(r.err, "fatal: "), 0) << r.err;
    EXPECT_TRUE(HasLine(r.err, kRefusedLater)) << r.err;
    EXPECT_NE(r.out.find("not written"), std::string::npos) << r.out;
  }
  EXPECT_EQ(db_.Count("NVN"), 0);
  EXPECT_EQ(db_.Count("TEV"), 0);
}

TEST_P(RunCommandTest, MessageWithCaptionShowsItInBrackets) {
  // A net-pay run whose payroll type names no policy library.
  ASSERT_TRUE(payroll::test::SetVariable(db_, "Neto", "0101", "Nm", "SAL", "NET"));
  ASSERT_TRUE(payroll::test::SetVariable(db_, "Cpt_Agr_Liq", "Ag", "Ag", "", "AGR"));
  const CommandResult r =
      RunCommand(Run(RunOptions().Extra({"--policy-dir", "/nonexistent/policies", "--on-fatal", "end"})));
  EXPECT_EQ(r.status, 3);
  // Without a library name the path is just the policy directory, a slash and the suffix .dll. The
  // caption comes after the text, in brackets with a space on each side.
  EXPECT_TRUE(HasLine(r.err, "message: Politica /nonexistent/policies/.dll [ No ubicada ]"))
      << r.err;
  EXPECT_EQ(CountLinesStartingWith(r.err, "fatal: "), 1) << r.err;
}

TEST_P(RunCommandTest, CalendarRowStartingAfterItsEndIsRefused) {
  // The start is moved to one day after the seeded end, 2024-03-30, which is the smallest possible
  // reversal.
  ASSERT_TRUE(db_.Exec("UPDATE CPR SET F_INICIAL = '2024-03-31'"));
  const CommandResult r = RunCommand(Run());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("starts on 2024-03-31, after its end 2024-03-30"), std::string::npos)
      << r.err;
  EXPECT_EQ(db_.Count("NVN"), 0);
  EXPECT_EQ(db_.Count("TEV"), 0);
}

TEST_P(RunCommandTest, MissingCalendarRowIsRefused) {
  ASSERT_TRUE(db_.Exec("DELETE FROM CPR"));
  const CommandResult r = RunCommand(Run());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no calendar row (CPR) for type 01 class 01 period 2024-03 01"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(db_.Count("NVN"), 0);
}

// A file that is no database; on the server, a database without the
// payroll schema's mark.
TEST_P(RunCommandTest, TargetThatIsNotAPayrollDatabaseIsRefused) {
  std::vector<std::string> args = Run();
  const std::string path = db_.path() + ".txt";
  if (GetParam() == Backend::kSqlite) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a database\n", f);
    std::fclose(f);
    // Element 0 is "run" and element 1 is "--db", so element 2 is the path that RunArgs put there.
    args[2] = path;  // --db
  } else {
    ASSERT_TRUE(db_.Exec("DROP TABLE PAYROLL_SCHEMA"));
  }
  const CommandResult r = RunCommand(args);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is not a payroll database"), std::string::npos) << r.err;
  // On PostgreSQL this file was not created; the removal then fails and its result is ignored.
  std::remove(path.c_str());
}

// The schema's version is read before anything else: a database of
// another version, or whose version cannot be told, is refused with what
// to do, and nothing is written. Each case changes the version table
// further.
TEST_P(RunCommandTest, ADatabaseOfAnotherOrNoSchemaVersionIsRefused) {
  // Taken from the constant so that the neighbouring versions stay one below and one above when
  // the schema version moves on.
  const std::string older = std::to_string(payroll::kSchemaVersion - 1);
  const std::string newer = std::to_string(payroll::kSchemaVersion + 1);
  const std::string none = "is not a payroll database (create one with 'drx74 init')";
  const struct {
    const char* name;
    std::string sql;
    std::string said;
  } cases[] = {
      {"an older version", "UPDATE PAYROLL_SCHEMA SET VERSION = " + older,
       "holds payroll schema version " + older + "; upgrade it to version " +
           std::to_string(payroll::kSchemaVersion) + " with 'drx74 init --db "},
      {"a later version", "UPDATE PAYROLL_SCHEMA SET VERSION = " + newer,
       "holds payroll schema version " + newer + ", newer than this drx74 reads (" +
           std::to_string(payroll::kSchemaVersion) + ")"},
      {"no version row", "DELETE FROM PAYROLL_SCHEMA", none},
      {"a version table without its column", "DROP TABLE PAYROLL_SCHEMA; CREATE TABLE PAYROLL_SCHEMA (X INTEGER)",
       none},
      {"no version table", "DROP TABLE PAYROLL_SCHEMA", none},
  };
  // The order of the cases matters, as they share one database: both updates need the version row
  // that the third case deletes, and the last case drops the table that the fourth one made again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_.Command(c.sql));
    const CommandResult r = RunCommand(Run());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(db_.Count("NVN"), 0);
    EXPECT_EQ(db_.Count("TEV"), 0);
    EXPECT_EQ(db_.Count("RUN"), 0);
  }
}

TEST_P(RunCommandTest, DispatchRunTwiceIsRefusedNamingItsDateAndUser) {
  ASSERT_EQ(RunCommand(Run()).status, 0);
  const Rows before = Dispatches();
  // Read back from the totals row instead of taken from the clock, so the expected date is the
  // stored one even if midnight passes between the two runs.
  const std::string date = ReadTotals(db_).at(0).fecha;

  const CommandResult r = RunCommand(Run());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("dispatch 01 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("already run on " + date), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("by tester"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--replace"), std::string::npos) << r.err;
  // A refused run must leave the first dispatch untouched, its row IDs included.
  EXPECT_EQ(Dispatches(), before);

  // Another dispatch of the same period is a run of its own.
  EXPECT_EQ(RunCommand(Run(RunOptions().Dispatch("02"))).status, 0);
}

TEST_P(RunCommandTest, ReplaceRemovesTheOldDispatchAndKeepsTheOthers) {
  ASSERT_EQ(RunCommand(Run(RunOptions().Dispatch("02"))).status, 0);
  ASSERT_EQ(RunCommand(Run()).status, 0);
  ASSERT_TRUE(db_.Exec("UPDATE HSL SET SALARIO = 1500 WHERE EMPLEADO = 'E1'"));
  // Taken after the raise of E1's salary but before the replacement. Dispatch 02 was written with
  // 900 and must keep that amount, which shows that --replace neither deletes nor recomputes
  // another dispatch.
  const Rows dispatch_02 = db_.Query("SELECT * FROM NVN WHERE ENVIO = '02' ORDER BY ID");

  const CommandResult r = RunCommand(Run(RunOptions().User("second").Extra({"--replace"})));
  ASSERT_EQ(r.status, 0) << r.err;
  // E1's new 1500 and E2's unchanged 1200 make 2700.00.
  EXPECT_TRUE(HasLine(r.out, "  value       written 2700.00")) << r.out;

  EXPECT_EQ(db_.Query("SELECT * FROM NVN WHERE ENVIO = '02' ORDER BY ID"), dispatch_02);
  EXPECT_EQ(db_.Query("SELECT EMPLEADO, VALOR FROM NVN WHERE ENVIO = '01' ORDER BY EMPLEADO"),
            (Rows{{"E1", "1500.0"}, {"E2", "1200.0"}}));
  EXPECT_EQ(db_.Query("SELECT ENVIO, USUARIO, VALORES FROM TEV ORDER BY ENVIO"),
            (Rows{{"01", "second", "2700.00"}, {"02", "tester", "2100.00"}}));
}

TEST_P(RunCommandTest, ReplaceOfAMissingDispatchIsAPlainRun) {
  const CommandResult r = RunCommand(Run(RunOptions().Extra({"--replace"})));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(db_.Count("TEV"), 1);
}

TEST_P(RunCommandTest, ReplaceWithoutANewTotalsRowKeepsTheOldDispatchExactly) {
  struct Case {
    const char* name;
    bool refuse_novelties;
    std::vector<std::string> extra;
    std::string run_concept;
    int status;
  };
  const std::vector<Case> cases = {
      {"concept missing", false, {}, "NOPE", 1},
      {"append refused, ended at the prompt", true, {"--on-fatal", "end"}, "SAL", 3},
      {"append refused, passed at the prompt", true, {"--on-fatal", "continue"}, "SAL", 1},
  };
  // One old dispatch serves all the cases, because none of them may change it. It has to be
  // written before a refusal is installed, which would stop this run as well.
  ASSERT_EQ(RunCommand(Run()).status, 0);
  const Rows before = Dispatches();
  ASSERT_EQ(before.size(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refuse_novelties) {
      ASSERT_TRUE(RefuseNovelties(db_));
    }
    const CommandResult r =
        RunCommand(Run(RunOptions().Concept(c.run_concept).Extra({"--replace"}).Extra(c.extra)));
    // Only a refused append on PostgreSQL turns the expected status into 4; the missing concept
    // ends with 1 on both back ends.
    EXPECT_EQ(r.status, c.refuse_novelties && !RefusedAtTheAppend(db_) ? 4 : c.status) << r.err;
    if (c.status == 1 || (c.refuse_novelties && !RefusedAtTheAppend(db_))) {
      EXPECT_NE(r.err.find("the old dispatch 01 is kept"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Dispatches(), before);
    if (c.refuse_novelties) {
      // Dropped after each case, so that the next one can install the refusal again under the same
      // name.
      ASSERT_TRUE(payroll::test::DropRefusal(db_, "refuse_nvn", "NVN"));
    }
  }
}

TEST_P(RunCommandTest, ProgressLineOnlyOnATerminalAndNotWhenQuiet) {
  // E1 and E2 are the run's employees that the salary pass counts, and E3
  // too (his message follows his refresh).
  const CommandResult shown = RunOnTerminal(Run(), "", 100, {"TERM=xterm", "NO_COLOR=1"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.err.find("\rsalary pass ["), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("Generando "), std::string::npos) << shown.err;
  // The line is cleared before a message; the last drawing shows the whole
  // run done and stays, ended by a line end.
  EXPECT_NE(shown.err.find("\r\x1b[Kmessage: Empleado E3 sin salario definido"),
            std::string::npos)
      << shown.err;
  // The output ends in "\r\n", whose carriage return is the last but one character. Starting the
  // search one character before it finds the return that opens the last drawing instead.
  const size_t last = shown.err.rfind('\r', shown.err.size() - 3);
  ASSERT_NE(last, std::string::npos) << shown.err;
  const std::string final_line = shown.err.substr(last);
  EXPECT_EQ(final_line.rfind("\rsalary pass [####################] 100% 3/3 ", 0), 0u)
      << final_line;
  // Five characters: the erase sequence \x1b[K takes three, and the line end, which the terminal
  // shows as "\r\n", takes two.
  EXPECT_EQ(final_line.substr(final_line.size() - 5), "\x1b[K\r\n") << final_line;

  // Deleting the totals row is enough for dispatch 01 to be run again without --replace; its
  // novelties are still in NVN.
  ASSERT_TRUE(db_.Exec("DELETE FROM TEV"));
  const CommandResult quiet = RunOnTerminal(Run(RunOptions().Extra({"--quiet"})), "");
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("salary pass"), std::string::npos) << quiet.err;
  EXPECT_NE(quiet.err.find("message: Empleado E3 sin salario definido"), std::string::npos);

  ASSERT_TRUE(db_.Exec("DELETE FROM TEV"));
  const CommandResult piped = RunCommand(Run());
  ASSERT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err.find('\r'), std::string::npos);
}

TEST_P(RunCommandTest, FatalPromptAsksTheOperatorOnATerminal) {
  if (!RefusedAtTheAppend(db_)) GTEST_SKIP() << "PostgreSQL refuses a streamed novelty after its append: no prompt";
  ASSERT_TRUE(RefuseNovelties(db_));
  struct Case {
    // "e" ends the run and "g" goes on. "maybe" is no answer and is asked about again, so the
    // third case needs three lines for its two refused appends, and "go on" is taken as well as
    // "g".
    const char* typed;
    int status;
  };
  // One prompt per refused append: two employees with a salary.
  for (const Case& c : {Case{"e\n", 3}, Case{"g\ng\n", 1}, Case{"maybe\ng\ngo on\n", 1}}) {
    SCOPED_TRACE(c.typed);
    // None of these inputs leads to a totals row, so the same database and dispatch serve every
    // turn without --replace.
    const CommandResult r = RunOnTerminal(Run(RunOptions().Extra({"--quiet"})), c.typed);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find("End the program or go on?"), std::string::npos) << r.err;
  }
  // A fixed answer is not asked for.
  const CommandResult fixed = RunOnTerminal(Run(RunOptions().Extra({"--quiet", "--on-fatal", "end"})), "g\n");
  // The typed "g" would have led to status 1, so status 3 shows that the option decided and not
  // the input.
  EXPECT_EQ(fixed.status, 3);
  EXPECT_EQ(fixed.err.find("End the program or go on?"), std::string::npos) << fixed.err;
}

}  // namespace
}  // namespace host::test
