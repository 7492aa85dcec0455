// What the operator sees of a run: the progress line (a pure rendering,
// and drawn on a pseudo-terminal), the summary in text and JSON on both
// back ends, and where the run's messages go.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "figures.h"
#include "host/command_runner.h"
#include "progress_line.h"
#include "run_summary.h"
#include "support/fixtures.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

using payroll::MessageKind;
using payroll::ProgressPhase;
using payroll::test::AddEmployee;
using payroll::test::AddSalary;
using payroll::test::Contents;
using payroll::test::TempDatabase;

// Checks that each lead byte is followed by its full number of continuation bytes, which fails
// when a name is cut inside a character. "P\xc3\xa9" passes: 0xC3 asks for two bytes and 0xA9 is a
// continuation. Cut after 0xC3, the sequence runs past the end and the result is false.
bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto u = static_cast<unsigned char>(s[i]);
    const size_t n = u < 0x80 ? 1 : (u & 0xE0) == 0xC0 ? 2 : (u & 0xF0) == 0xE0 ? 3 : (u & 0xF8) == 0xF0 ? 4 : 0;
    // A stray continuation byte such as 0xA9 matches no lead pattern and gives n = 0. Returning
    // here also keeps the loop from standing still on a step of zero.
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// ---- The progress line as a pure rendering --------------------------------

ProgressState SalaryPassHalfway() {
  // The figures are chosen to be followed by hand: 2580 of 6000 is 43%, which fills 8 of the 20
  // cells of the bar; 2580 in 2.0 seconds is 1,290/s; the 3420 that remain take about 2.65
  // seconds, shown as 0:02.
  ProgressState s;
  s.phase = ProgressPhase::kSalaryPass;
  s.done = 2580;
  s.total = 6000;
  s.elapsed = 2.5;
  // Differs from elapsed on purpose. The rate of 1,290/s comes from the time of the phase; over
  // the 2.5 seconds of the whole run it would be 1,032/s.
  s.phase_elapsed = 2.0;
  s.text = "Generando Ana P\xc3\xa9rez";
  return s;
}

TEST(ProgressLine, RendersThePhaseCountsRateAndTimeWithinTheTerminal) {
  struct Case {
    const char* name;
    ProgressState state;
    int columns;
    // This and no_color are handed to StyleFor as they stand, so the test does not depend on the
    // environment it runs in.
    const char* term;      // nullptr: unset
    const char* no_color;  // nullptr: unset
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  };
  ProgressState net_end = SalaryPassHalfway();
  net_end.phase = ProgressPhase::kNetPass;
  // Marks a run of two passes, and with it the label gets its "1/2" or "2/2"; a plain salary run
  // shows neither.
  net_end.net_pay = true;
  net_end.done = 3870;
  net_end.total = 4000;  // the count before the run held inactive ones
  // Once finished, the line takes the count reached as its total: 3,870/3,870 at 100%, although
  // 4000 had been expected. Unfinished, it would still be measured against the 4000.
  net_end.finished = true;
  ProgressState chain;
  chain.phase = ProgressPhase::kConceptChain;
  // Serves directly as the percentage in this phase: 25 gives 25% and 5 of the 20 cells, with no
  // count, since there is no total to divide by.
  chain.regcpt = 25;
  ProgressState policy;
  policy.phase = ProgressPhase::kPolicyCall;
  policy.text = "Inicia Liquidacion ";
  ProgressState first_of_two = SalaryPassHalfway();
  first_of_two.net_pay = true;
  ProgressState unknown_total = SalaryPassHalfway();
  // With a total of zero there is nothing to divide by, so the percentage, the bar and the time
  // left are dropped, while the count and the rate stay.
  unknown_total.total = 0;
  ProgressState more_than_counted = SalaryPassHalfway();
  // 6100 of 6000 would be over 101%. The line stops at 99%, keeps 100% for a finished phase, and
  // leaves out the time left.
  more_than_counted.done = 6100;
  ProgressState just_begun = SalaryPassHalfway();
  // After 0.05 seconds the rate would come out as 51,600/s. The line holds it back, and with it
  // the time left that is derived from it.
  just_begun.phase_elapsed = 0.05;
  ProgressState hostile = SalaryPassHalfway();
  // An employee's name could carry control characters. Printed as they are, these would clear the
  // screen or break the line, so they must come out as visible \x1b and \x0a.
  hostile.text = "Generando \x1b[2J\n";
  ProgressState long_name = SalaryPassHalfway();
  // The letter a is written as \x61 because a hex escape takes in every hex digit that follows it:
  // \xad with a plain a behind it would be read as one longer escape.
  long_name.text = "Generando \xc3\x81ngela Mar\xc3\xad\x61 Jos\xc3\xa9 Rodr\xc3\xadguez Mu\xc3\xb1oz";

  // The narrow cases follow from the columns that may be used, one fewer than the terminal has. At
  // 8 columns 7 are left, just enough for "salary ". At 32 columns 31 are left: label, percentage
  // and count take 28, and the time would make it 33.
  const std::vector<Case> cases = {
      {"colour terminal", SalaryPassHalfway(), 100, "xterm", nullptr,
       {"\x1b[1msalary pass\x1b[0m", "\x1b[32m########\x1b[0m", " 43%", "2,580/6,000", "1,290/s",
        "left 0:02", " 0:02 ", "Generando Ana P\xc3\xa9rez"},
       {"1/2"}},
      {"NO_COLOR", SalaryPassHalfway(), 100, "xterm", "1",
       {"salary pass [########............]  43% 2,580/6,000 1,290/s left 0:02 0:02 Generando Ana"},
       {"\x1b"}},
      {"NO_COLOR empty is not set", SalaryPassHalfway(), 100, "xterm", "", {"\x1b[32m"}, {}},
      {"TERM=dumb", SalaryPassHalfway(), 100, "dumb", nullptr, {"salary pass [########"}, {"\x1b"}},
      {"TERM unset", SalaryPassHalfway(), 100, nullptr, nullptr, {"salary pass"}, {"\x1b"}},
      {"narrow: the name goes first", SalaryPassHalfway(), 60, "dumb", nullptr,
       {" 43% 2,580/6,000 1,290/s left 0:02 0:02"}, {"Generando"}},
      {"narrower: the bar and the rate go", SalaryPassHalfway(), 32, "dumb", nullptr,
       {"salary pass  43% 2,580/6,000"}, {"[", "/s"}},
      {"tiny: the label is cut", SalaryPassHalfway(), 8, "xterm", nullptr, {"salary "}, {"\x1b"}},
      {"end of a net-pay run", net_end, 100, "dumb", nullptr,
       {"net pass 2/2 [####################] 100% 3,870/3,870 "}, {"left", "Neto", "4,000"}},
      {"first pass of two", first_of_two, 100, "dumb", nullptr, {"salary pass 1/2 ["}, {}},
      {"concept chain shows GLO:REGCPT", chain, 100, "dumb", nullptr,
       {"concept chain [#####...............]  25% 0:00"}, {"/"}},
      {"policy call", policy, 100, "dumb", nullptr, {"policy 0:00 Inicia Liquidacion"}, {"%"}},
      {"total not known", unknown_total, 100, "dumb", nullptr, {"salary pass 2,580 1,290/s 0:02"},
       {"%", "left"}},
      {"more than counted stays below 100", more_than_counted, 100, "dumb", nullptr, {" 99% 6,100/6,000"},
       {"100%", "left"}},
      {"no rate in the first moments", just_begun, 100, "dumb", nullptr, {"2,580/6,000 0:02"}, {"/s", "left"}},
      {"control characters of the text escaped", hostile, 100, "dumb", nullptr,
       {"Generando \\x1b[2J\\x0a"}, {"\x1b", "\n"}},
      {"a cut name stays UTF-8", long_name, 70, "dumb", nullptr, {"Generando \xc3\x81ngela"}, {"Mu\xc3\xb1oz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalStyle style = StyleFor(c.columns, c.term, c.no_color);
    const std::string line = RenderProgressLine(c.state, style);
    // One column stays free. On many terminals text that fills the last column lets the cursor
    // wrap to the next line, and a carriage return would then no longer lead back to the start of
    // the drawing.
    EXPECT_LE(VisibleColumns(line), static_cast<size_t>(c.columns - 1)) << line;
    EXPECT_TRUE(ValidUtf8(line)) << line;
    // The rendering holds only the content of the line. The carriage return that moves back to its
    // start belongs to the code that draws it.
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    for (const std::string& s : c.shown) EXPECT_NE(line.find(s), std::string::npos) << s << " in " << line;
    for (const std::string& s : c.absent) EXPECT_EQ(line.find(s), std::string::npos) << s << " in " << line;
  }
}

// The line of export and copy: the action and table, the rows, the rate
// once steady and the time, fitted as the run's line is.
TEST(TransferLineTest, ShowsRowsAndRateAndFitsTheTerminal) {
  // 1234567 rows in 2.5 seconds are 493,826.8 a second, shown cut to 493,826. Without the rate the
  // line takes 28 columns and fits the 29 usable ones of a 30-column terminal; at 25 columns only
  // the 23 up to "rows" fit. A single row is written "1 row", and 0.05 seconds is too short for a
  // rate.
  const struct {
    const char* name;
    TransferState state;
    int columns;
    const char* term;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  } cases[] = {
      {"colour", {"copy", "HSL", 1234567, 2.5}, 100, "xterm",
       {"\x1b[1mcopy HSL\x1b[0m 1,234,567 rows 493,826 rows/s 0:02"}, {}},
      {"plain", {"export", "EMP", 1, 0.05}, 100, "dumb", {"export EMP 1 row 0:00"}, {"/s", "\x1b"}},
      {"narrow: the rate goes first", {"copy", "HSL", 1234567, 2.5}, 30, "dumb",
       {"copy HSL 1,234,567 rows 0:02"}, {"/s"}},
      {"narrower: then the time", {"copy", "HSL", 1234567, 2.5}, 25, "dumb", {"copy HSL 1,234,567 rows"},
       {"0:02"}},
      {"a table name from outside is escaped", {"export", "E\x1b[2J", 5, 1}, 100, "dumb", {"E\\x1b[2J"},
       {"\x1b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = RenderTransferLine(c.state, StyleFor(c.columns, c.term, nullptr));
    EXPECT_LE(VisibleColumns(line), static_cast<size_t>(c.columns - 1)) << line;
    for (const std::string& s : c.shown) EXPECT_NE(line.find(s), std::string::npos) << s << " in " << line;
    for (const std::string& s : c.absent) EXPECT_EQ(line.find(s), std::string::npos) << s << " in " << line;
  }
}

// The progress line's clock: whole seconds, the leading figure without a
// leading zero, hours from an hour on and at most 99 of them.
TEST(ProgressClockTest, WholeSecondsInMinutesOrHours) {
  // Fractions are cut off and not rounded, so 59.999 stays at 0:59. 359999 seconds are exactly
  // 99:59:59, and larger finite values stay there. A negative value, a NaN and infinity all give
  // 0:00, so infinity does not count as a very long time.
  const struct {
    double seconds;
    const char* shown;
  } cases[] = {
      {0, "0:00"},          {7.9, "0:07"},         {59.999, "0:59"},      {60, "1:00"},
      {754, "12:34"},       {3599.5, "59:59"},     {3600, "1:00:00"},     {3723, "1:02:03"},
      {36000, "10:00:00"},  {359999, "99:59:59"},  {1e12, "99:59:59"},    {-1, "0:00"},
      {std::numeric_limits<double>::quiet_NaN(), "0:00"}, {std::numeric_limits<double>::infinity(), "0:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Clock(c.seconds), c.shown) << c.seconds;
}

// Amounts as the report's page shows them: the whole part's digits grouped,
// the rest as it stands; a text that is no number is left alone.
TEST(GroupedDecimalTest, GroupsTheWholePartOnly) {
  // Grouping covers the digits after an optional sign and stops at the first other character, so
  // "1234 %" keeps its ending. Texts without leading digits, such as "", "-" and "-inf", come back
  // unchanged.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"3399383200.00", "3,399,383,200.00"}, {"0.00", "0.00"},       {"999.99", "999.99"},
      {"1000.00", "1,000.00"},               {"-1234567.5", "-1,234,567.5"},
      {"+100000", "+100,000"},               {"12", "12"},           {"", ""},
      {"-", "-"},                            {"nan", "nan"},         {"-inf", "-inf"},
      {"1234 %", "1,234 %"},
  };
  for (const auto& c : cases) EXPECT_EQ(GroupedDecimal(c.text), c.shown) << c.text;
}

// ---- The summary as a pure rendering --------------------------------------

RunSummary NetPayRun() {
  // The written run that the tests below start from and change. Its numbers fit together: 414
  // novelties were counted into the totals row, the net pass purged 207 of them, and 207 remain.
  RunSummary s;
  s.period = {"02", "01", "2026", "03", "01"};
  s.envio = "01";
  s.run_concept = "0900";
  s.counts.salary_employees = 207;
  s.counts.net_employees = 210;
  s.counts.concept_chain = true;
  s.counts.net_pass = true;
  s.counts.purged = 207;
  // The messages are an array of counts indexed by kind, so each kind needs the cast to be used as
  // an index. The text summary groups the thousands, 1,563, while the JSON gives the bare number.
  s.counts.messages[static_cast<size_t>(MessageKind::kNoSalary)] = 1563;
  s.written = true;
  s.rows_counted = 414;
  // The written value is a text and the present one a number. Both must come out with two
  // decimals, 7500.00 and 1500.00.
  s.value_counted = "7500.00";
  s.hours_counted = 12.5;
  // Says that rows_now and value_now were really read. They are the source of the "in the dispatch
  // now" parts of the text and of the in_dispatch members in the JSON.
  s.contents_known = true;
  s.rows_now = 207;
  s.value_now = 1500;
  // The text shows whole seconds from a minute on, 1:15, while the JSON keeps three decimals,
  // 75.200.
  s.seconds = 75.2;
  return s;
}

TEST(RunSummary, SaysWhyTheTotalsRowAndTheDispatchDiffer) {
  EXPECT_EQ(SummaryText(NetPayRun()),
            "Dispatch 01 written: type 02 class 01 period 2026-03 01, concept 0900\n"
            "  employees   207 (salary pass), 210 (net pass)\n"
            "  novelties   written 414 (207 purged by the net pass), in the dispatch now 207\n"
            "  value       written 7500.00, in the dispatch now 1500.00\n"
            "  hours       12.50\n"
            "  messages    1,563 \u00d7 sin salario definido\n"
            "  time        1:15\n");
  EXPECT_EQ(SummaryJson(NetPayRun()),
            "{\"outcome\":\"committed\",\"exit_status\":0,\"written\":true,\"reason\":null,\"type\":\"02\",\"class\":\"01\",\"year\":\"2026\",\"month\":\"03\","
            "\"period\":\"01\",\"dispatch\":\"01\",\"concept\":\"0900\","
            "\"employees\":{\"salary_pass\":207,\"net_pass\":210},"
            "\"novelties\":{\"written\":414,\"purged_from_dispatch\":207,\"purged\":207,\"in_dispatch\":207},"
            "\"value\":{\"written\":7500.00,\"in_dispatch\":1500.00},\"hours\":12.50,"
            "\"messages\":{\"no_salary\":1563,\"concept_not_found\":0,\"policy_not_loaded\":0,"
            "\"dispatch_not_written\":0,\"other\":0},\"fatal_prompts\":0,\"seconds\":75.200}\n");

  // The purge also reached other dispatches of the period.
  RunSummary wider = NetPayRun();
  // The dispatch itself lost 414 - 207 = 207 novelties, so of 210 purged ones 3 must have belonged
  // to other dispatches. Only then does the text get its separate "purged" line.
  wider.counts.purged = 210;
  EXPECT_NE(SummaryText(wider).find(
                "  purged      210 novelties of the period by the net pass, 3 of other dispatches\n"),
            std::string::npos)
      << SummaryText(wider);

  // Ended without a totals row.
  RunSummary ended;
  ended.period = {"01", "01", "2024", "03", "01"};
  ended.envio = "01";
  // The quote and the line end test both ways of escaping. The text keeps the quote and shows the
  // line end as \x0a, so the summary line is not broken; the JSON writes \" and \n.
  ended.run_concept = "NO\"PE\n";
  ended.counts.messages[static_cast<size_t>(MessageKind::kConceptNotFound)] = 1;
  ended.counts.fatal_prompts = 2;
  ended.counts.purged = 5;  // rolled back with the run
  // The contents are known and empty, which is different from not known: the JSON gives 0.00 for
  // in_dispatch, while the written value is null because there is no totals row.
  ended.contents_known = true;
  // A run that wrote nothing gets no lines for novelties, value or hours. The fatal prompts are
  // listed under the messages, on a line of their own.
  EXPECT_EQ(SummaryText(ended),
            "Dispatch 01 not written: type 01 class 01 period 2024-03 01, concept NO\"PE\\x0a\n"
            "  employees   0\n"
            "  messages    1 \u00d7 Concepto No Ubicado\n"
            "              2 \u00d7 fatal-error prompt\n"
            "  time        0.00 s\n");
  const std::string json = SummaryJson(ended);
  EXPECT_NE(json.find("\"written\":false"), std::string::npos) << json;
  EXPECT_NE(json.find("\"concept\":\"NO\\\"PE\\n\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"value\":{\"written\":null,\"in_dispatch\":0.00}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"concept_not_found\":1"), std::string::npos) << json;
  // The five purged novelties were set in the counts, yet the JSON reports 0, since the purge was
  // undone together with the run.
  EXPECT_NE(json.find("\"purged\":0,"), std::string::npos) << json;
}

// ---- Messages: one line each, on the terminal the first few, or a file ----

class RunMessages : public ::testing::Test {
 protected:
  // Seven employees without a salary, one with.
  void SetUp() override {
    ASSERT_TRUE(db_.ok()) << db_.error();
    ASSERT_TRUE(payroll::test::SeedSalaryRun(db_, {}));
    ASSERT_TRUE(AddEmployee(db_, {.codigo = "E0"}));
    // E0 is needed for the runs to succeed: with nobody paid there would be no totals row, and
    // they would not end with 0.
    ASSERT_TRUE(AddSalary(db_, "E0", "2020-01-01", 900));
    // Seven is more than the five messages that a terminal shows one by one, so the same data
    // exercises both the full list and the shortened one.
    for (int i = 1; i <= 7; ++i) ASSERT_TRUE(AddEmployee(db_, {.codigo = "N" + std::to_string(i)}));
  }
  // The caller gives each run a dispatch number of its own, because a second run of the same
  // dispatch would be refused.
  std::vector<std::string> Run(const std::string& envio, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"run",      "--db",     db_.path(), "--type",   "01",
                                     "--class",  "01",       "--year",   "2024",     "--month",
                                     "03",       "--period", "01",       "--dispatch", envio,
                                     "--concept", "SAL",     "--user",   "tester"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    // Each search starts one character after the last hit, so the loop moves on and ends when find
    // reports npos.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  TempDatabase db_;
};

TEST_F(RunMessages, StayOneLineEachOffATerminalOrGoToTheMessagesFile) {
  const CommandResult piped = RunCommand(Run("01"));
  ASSERT_EQ(piped.status, 0) << piped.err;
  // Off a terminal no message is held back: all seven lines appear, and the summary counts the
  // same seven.
  EXPECT_EQ(Count(piped.err, " sin salario definido\n"), 7) << piped.err;
  EXPECT_NE(piped.out.find("  messages    7 \u00d7 sin salario definido\n"), std::string::npos) << piped.out;

  const CommandResult terminal = RunOnTerminal(Run("02", {"--quiet"}), "", 100, {"TERM=xterm"});
  ASSERT_EQ(terminal.status, 0) << terminal.err;
  // On a terminal the first five are shown, and one line refers to the summary for the rest. The
  // line ends are "\r\n" here because the output passes through a terminal.
  EXPECT_EQ(Count(terminal.err, " sin salario definido\r\n"), 5) << terminal.err;
  EXPECT_EQ(Count(terminal.err, "message: ... more like this are counted in the summary"), 1)
      << terminal.err;

  const std::string file = db_.path() + ".messages";
  const CommandResult to_file = RunCommand(Run("03", {"--messages", file}));
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  // With --messages the messages leave standard error altogether. The seven line ends counted in
  // the file below show that it holds one line for each and nothing else.
  EXPECT_EQ(to_file.err, "");
  std::ifstream in(file);
  const std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(Count(kept, "message: Empleado N"), 7) << kept;
  EXPECT_EQ(Count(kept, "\n"), 7) << kept;
  std::remove(file.c_str());

  const CommandResult nowhere = RunCommand(Run("04", {"--messages", "/nonexistent/dir/m.txt"}));
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find("cannot write the messages file /nonexistent/dir/m.txt"),
            std::string::npos)
      << nowhere.err;
  // The file that cannot be written is found out before the run stores anything, so dispatch 04
  // has no totals row.
  EXPECT_EQ(db_.Count("TEV", "ENVIO = '04'"), 0);

  // The messages file is replaced: the database's own name is refused, by
  // --db or by DRX74_DB, and the database is left as it was.
  const std::string same = std::filesystem::path(db_.path()).parent_path().string() + "/./" +
                           std::filesystem::path(db_.path()).filename().string();
  // The path in "same" has "/./" before the file name: it is the same file under a different
  // spelling, so comparing the two texts would not notice it.
  std::vector<std::string> by_env = Run("05", {"--messages", same});
  // Removes elements 1 and 2 and leaves "run" in front, so the database can only come from
  // DRX74_DB.
  by_env.erase(by_env.begin() + 1, by_env.begin() + 3);  // "--db", path
  for (const CommandResult& refused :
       {RunCommand(Run("05", {"--messages", same})), RunCommand(by_env, {{"DRX74_DB", db_.path()}})}) {
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--messages names the database file"), std::string::npos) << refused.err;
    // The three rows are those of dispatches 01, 02 and 03. Had the messages file replaced the
    // database, they would be gone.
    EXPECT_EQ(db_.Count("TEV"), 3);
  }
}

// The JSON summary without its time, which differs from run to run.
std::string WithoutSeconds(const std::string& json) {
  // The seconds are the last member, so cutting here also drops the closing brace and the line
  // end; an expected text must therefore stop before them. A text without that member is returned
  // unchanged.
  const size_t at = json.find(",\"seconds\":");
  return at == std::string::npos ? json : json.substr(0, at);
}

// ---- A fixture run on each back end: the line on a terminal, the summary -

// The seeded salary run of BackendTest: E1 and E2 are paid, E3 has no
// salary; the salary pass counts all three.
class RunDisplay : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // A skip inside BackendTest::SetUp returns from that function only, so it has to be asked for
    // here before anything is seeded.
    if (IsSkipped()) return;
    SeedSalaryRun();
  }
  // RunArgs without its --quiet, and the extra arguments.
  std::vector<std::string> Args(const std::string& dispatch, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = RunArgs(dispatch);
    // The tests of this fixture look at the progress line, which --quiet would suppress.
    std::erase(args, std::string("--quiet"));
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
};

TEST_P(RunDisplay, LineOnATerminalFollowsTermAndNoColorAndNeverShowsElsewhere) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool escapes;  // erase sequences and the like
    bool colours;
  };
  // A name without "=" stands for a variable that is not set. NO_COLOR is listed in each case, so
  // a value in the environment of the test run cannot change the colours.
  const Case cases[] = {
      {"colour terminal", {"TERM=xterm", "NO_COLOR"}, true, true},
      {"NO_COLOR", {"TERM=xterm", "NO_COLOR=1"}, true, false},
      {"TERM=dumb", {"TERM=dumb", "NO_COLOR"}, false, false},
      {"no TERM", {"TERM", "NO_COLOR"}, false, false},
  };
  constexpr int kColumns = 60;
  int dispatch = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes a dispatch of its own, 01 to 04, and the piped run takes 09, so none of
    // them meets the check for an existing dispatch.
    const std::string envio = "0" + std::to_string(++dispatch);
    const CommandResult r = RunOnTerminal(Args(envio), "", kColumns, c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares two truth values, so the test fails both when escapes are missing and when they
    // appear where they should not.
    EXPECT_EQ(r.err.find("\x1b") != std::string::npos, c.escapes) << r.err;
    EXPECT_EQ(r.err.find("\x1b[32m") != std::string::npos, c.colours) << r.err;
    EXPECT_EQ(r.err.find("\x1b[1m") != std::string::npos, c.colours) << r.err;
    EXPECT_NE(r.err.find("message: Empleado E3 sin salario definido\r\n"), std::string::npos) << r.err;
    // Every drawing stays inside the terminal; the last one, kept, shows
    // the pass done.
    std::vector<std::string> drawings;
    size_t start = 0;
    for (size_t i = 0; i <= r.err.size(); ++i) {
      // Each drawing starts with a carriage return and messages end with a line end, so cutting at
      // both separates them. The extra turn at i equal to the size closes the last piece, which
      // may have no end mark.
      if (i == r.err.size() || r.err[i] == '\r' || r.err[i] == '\n') {
        const std::string piece = r.err.substr(start, i - start);
        if (piece.find("salary pass") != std::string::npos) drawings.push_back(piece);
        start = i + 1;
      }
    }
    ASSERT_FALSE(drawings.empty()) << r.err;
    for (const std::string& d : drawings) {
      EXPECT_LE(VisibleColumns(d), static_cast<size_t>(kColumns - 1)) << d;
    }
    // In colour the bar ends with a reset sequence before its bracket, so the plain text of the
    // whole line cannot be matched there and only the part from that reset on is looked for.
    EXPECT_NE(drawings.back().find(c.colours ? "\x1b[0m] 100% 3/3 "
                                             : "salary pass [####################] 100% 3/3 "),
              std::string::npos)
        << drawings.back();
    EXPECT_NE(r.out.find("Dispatch " + envio + " written"), std::string::npos) << r.out;
  }

  // Standard error a pipe: no line at all, whatever TERM says.
  const CommandResult piped = RunCommand(Args("09"), {{"TERM", "xterm"}});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "message: Empleado E3 sin salario definido\n");
}

TEST_P(RunDisplay, SummaryAsTextAndJson) {
  const CommandResult text = RunCommand(Args("01"));
  ASSERT_EQ(text.status, 0) << text.err;
  const std::vector<std::string> lines = Lines(text.out);
  ASSERT_EQ(lines.size(), 7u) << text.out;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), SeededRunSummary());
  EXPECT_EQ(lines.back().rfind("  time        0.", 0), 0u) << text.out;

  const CommandResult json = RunCommand(Args("02", {"--json"}));
  ASSERT_EQ(json.status, 0) << json.err;
  // The expected text has no closing brace because WithoutSeconds cuts it off. in_dispatch is null
  // here, unlike in NetPayRun, where contents_known is set.
  EXPECT_EQ(WithoutSeconds(json.out),
            "{\"outcome\":\"committed\",\"exit_status\":0,\"written\":true,\"reason\":null,\"type\":\"01\",\"class\":\"01\",\"year\":\"2024\",\"month\":\"03\","
            "\"period\":\"01\",\"dispatch\":\"02\",\"concept\":\"SAL\","
            "\"employees\":{\"salary_pass\":3,\"net_pass\":0},"
            "\"novelties\":{\"written\":2,\"purged_from_dispatch\":0,\"purged\":0,\"in_dispatch\":null},"
            "\"value\":{\"written\":2100.00,\"in_dispatch\":null},\"hours\":0.00,"
            "\"messages\":{\"no_salary\":1,\"concept_not_found\":0,\"policy_not_loaded\":0,"
            "\"dispatch_not_written\":0,\"other\":0},\"fatal_prompts\":0");
  // WithoutSeconds dropped the end of the output, so the closing line end is checked on the uncut
  // text.
  EXPECT_EQ(json.out.back(), '\n');
  EXPECT_EQ(db().Count("TEV"), 2);
}

// The server refuses the commit of a replaced dispatch (a deferred
// constraint trigger): the summary does not say "written", and the old
// dispatch is what the database holds.
TEST_P(RunDisplay, LostCommitIsNotReportedAsWritten) {
  if (GetParam() != Backend::kPostgres) GTEST_SKIP() << "deferred triggers are PostgreSQL's";
  ASSERT_EQ(RunCommand(Args("01")).status, 0);
  const auto before = db().Query("SELECT * FROM NVN ORDER BY ID");
  // Installed only after the first run, whose own insert into TEV would otherwise be refused too.
  ASSERT_TRUE(db().Exec("CREATE FUNCTION refuse_commit() RETURNS trigger LANGUAGE plpgsql AS "
                        "$$BEGIN RAISE EXCEPTION 'commit refused'; END$$"));
  // Being deferred, the trigger fires at the commit and not at the insert. The run gets through
  // all its writes and learns of the failure only at the very end, which is the moment under test.
  ASSERT_TRUE(db().Exec("CREATE CONSTRAINT TRIGGER refuse_commit AFTER INSERT ON TEV "
                        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
                        "EXECUTE FUNCTION refuse_commit()"));
  // Both turns replace the same dispatch in the same database. This works because a lost commit
  // leaves the old rows as they were, which each turn checks at its end.
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    std::vector<std::string> extra = {"--replace"};
    if (json) extra.push_back("--json");
    const CommandResult r = RunCommand(Args("01", extra));
    EXPECT_EQ(r.status, 4) << r.out;
    EXPECT_EQ(r.out.find("Dispatch 01 written"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"written\":true"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(json ? "{\"outcome\":\"lost\",\"exit_status\":4,\"written\":false,"
                              "\"reason\":{\"code\":\"commit-refused\","
                              : "Dispatch 01 not written: "),
              std::string::npos)
        << r.out;
    if (!json) {
      EXPECT_NE(r.out.find("  reason      commit-refused: "), std::string::npos) << r.out;
    }
    EXPECT_EQ(db().Query("SELECT * FROM NVN ORDER BY ID"), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RunDisplay, kBackendValues, BackendParamName);

// ---- The summary of a demo run, on each back end --------------------------

// The first column of the first row of a query on a database file.
std::string One(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string value;
  // Opened read-only and without the flag to create it, so a wrong path fails instead of leaving
  // an empty database behind.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr) {
      // A missing row or an SQL NULL leaves the value empty, and the check at the end reports that
      // as a failure.
      value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
  }
  // Reached after a failed open as well, because SQLite can hand back a handle that must be closed
  // even then.
  sqlite3_close(db);
  if (value.empty()) ADD_FAILURE() << "no value for " << sql;
  return value;
}

TEST(RunSummaryOnBothBackEnds, CountsWhatTheDatabaseHolds) {
  // SQLite always; PostgreSQL too when PAYROLL_TEST_PG names a server, and
  // then both must say the same.
  TempDatabase pg(Backend::kPostgres, Contents::kNothing);
  // Without a server the test goes on with SQLite alone. The PostgreSQL database starts with
  // nothing in it, because the demo command fills it.
  if (!pg.unavailable()) {
    ASSERT_TRUE(pg.ok()) << pg.error();
  }
  TempDatabase sqlite;  // only for its folder and file name
  const std::string file = sqlite.path() + ".demo";
  // The SQLite file comes first, so results[0] is always its result; the figures read from that
  // file further down are compared with it.
  std::vector<std::string> targets = {file};
  if (!pg.unavailable()) targets.push_back(pg.path());
  struct Result {
    std::string salary_json, net_json, net_text, report;
  };
  std::vector<Result> results;
  for (const std::string& db : targets) {
    SCOPED_TRACE(db == file ? "SQLite" : "PostgreSQL");
    const CommandResult demo = RunCommand({"demo", "--db", db, "--employees", "60"});
    ASSERT_EQ(demo.status, 0) << demo.err;
    // Returns the output, so it must use EXPECT_: an ASSERT_ needs a function that returns void. A
    // failed run therefore still hands back what it printed.
    auto run = [&](const char* type, const char* run_concept, const char* period, bool json) {
      std::vector<std::string> args = {"run",    "--db",    db,      "--type",     type,
                                       "--class", "01",     "--year", "2026",      "--month",
                                       "03",     "--period", period, "--dispatch", "01",
                                       "--concept", run_concept, "--user", "tester"};
      if (json) args.push_back("--json");
      const CommandResult r = RunCommand(args);
      EXPECT_EQ(r.status, 0) << r.err;
      return r.out;
    };
    Result r;
    // The three runs differ in type or period, so each can use dispatch number 01 without being
    // taken for a repeat.
    r.salary_json = run("01", "0001", "01", true);
    r.net_json = run("02", "0900", "01", true);
    r.net_text = run("02", "0900", "02", false);  // the second half of the month
    const CommandResult report = RunCommand({"report", "--db", db, "--type", "02", "--class", "01",
                                             "--year", "2026", "--month", "03", "--period", "02"});
    EXPECT_EQ(report.status, 0) << report.err;
    r.report = report.out;
    results.push_back(r);
  }
  ASSERT_EQ(results.size(), targets.size());
  if (results.size() == 2) {
    // Everything but the elapsed time must agree, character by character, between the two back
    // ends.
    EXPECT_EQ(WithoutSeconds(results[0].salary_json), WithoutSeconds(results[1].salary_json));
    EXPECT_EQ(WithoutSeconds(results[0].net_json), WithoutSeconds(results[1].net_json));
  }

  // The figures are the database's: the totals row counts the purged salary
  // novelties, the dispatch holds one net novelty per netted employee.
  auto figures = [&](const char* period) {
    const std::string where = std::string(" WHERE TIPO_NOM = '02' AND PERIODO = '") + period + "'";
    // The cast gives the count as a plain integer, which is how the JSON and the text print it.
    const std::string written = One(file, "SELECT CAST(NUMERO AS INTEGER) FROM TEV" + where);
    const std::string now = One(file, "SELECT COUNT(*) FROM NVN" + where);
    // The join pairs the totals row with each novelty of its period, so COUNT(*) is the number of
    // novelties left and the difference is what was purged. This relies on one totals row for the
    // type and period, which each run here leaves.
    const std::string purged =
        One(file, "SELECT CAST(NUMERO AS INTEGER) - COUNT(*) FROM TEV, NVN USING (TIPO_NOM, PERIODO)" + where);
    // With nothing purged, the written and the present count would be equal and the comparisons
    // below would not tell them apart.
    EXPECT_NE(purged, "0");
    return std::vector<std::string>{written, purged, now};
  };
  const std::vector<std::string> first = figures("01");
  const std::string& net = results[0].net_json;
  // first[1] stands twice because the purge reached this dispatch alone, so the number purged from
  // it is the number purged in all.
  EXPECT_NE(net.find("\"novelties\":{\"written\":" + first[0] + ",\"purged_from_dispatch\":" +
                     first[1] + ",\"purged\":" + first[1] + ",\"in_dispatch\":" + first[2] + "}"),
            std::string::npos)
      << net;
  const std::vector<std::string> second = figures("02");
  EXPECT_NE(results[0].net_text.find("  novelties   written " + second[0] + " (" + second[1] +
                                     " purged by the net pass), in the dispatch now " + second[2] +
                                     "\n"),
            std::string::npos)
      << results[0].net_text;
  // The report says it too, in the same words, on both back ends.
  for (const Result& r : results) {
    // The leading and closing line ends make this a match of a whole line of the report. The
    // figures come from the SQLite file, yet the PostgreSQL report must show them too.
    EXPECT_NE(r.report.find("\nDispatch 01: written " + second[0] + " (" + second[1] +
                            " purged by the net pass), in the dispatch now " + second[2] + "\n"),
              std::string::npos)
        << r.report;
  }
  // The demo command made this file under a name of its own beside the temporary database, so the
  // test removes it itself.
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace host::test
