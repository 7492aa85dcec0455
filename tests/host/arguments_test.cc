// Arguments of the drx74 command: help, and the arguments that are refused
// with exit status 2 and a message naming what is wrong.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "arguments.h"
#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "support/fixtures.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

using payroll::test::TempDatabase;

// Help wins over the checks on values: "run --month 13 --help" exits with 0, although month 13
// alone is refused with status 2. Standard error must stay empty, so a caller can page or pipe the
// help text.
TEST(CommandHelp, EveryCommandDescribesItselfOnStandardOutput) {
  const std::vector<std::vector<std::string>> cases = {
      {"--help"},          {"init", "--help"},   {"demo", "--help"},
      {"run", "--help"},   {"report", "--help"}, {"run", "--month", "13", "--help"},
      {"list", "--help"},  {"remove", "-h"},     {"help", "run"},
      {"-h"},
  };
  for (const auto& args : cases) {
    // The trace takes two words where there are two; the one-word cases "--help" and "-h" have no
    // args[1] to read.
    SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : args[0]);
    const CommandResult r = RunCommand(args);
    EXPECT_EQ(r.status, 0);
    // rfind from position 0 can match only at the very start, so 0 means that the text begins with
    // the usage line; a match further on would give npos.
    EXPECT_EQ(r.out.rfind("Usage: drx74", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// On a seeded database of each back end.
class BadArguments : public ::testing::TestWithParam<Backend> {
 protected:
  // The skip comes before the assertions, so a back end without a server counts as skipped and not
  // as failed. E1, with a salary of 900, is the one employee added here with a salary; the counts
  // of 1 in the tests below rest on that.
  void SetUp() override {
    if (db_.unavailable()) GTEST_SKIP() << db_.error();
    ASSERT_TRUE(db_.ok()) << db_.error();
    ASSERT_TRUE(payroll::test::SeedSalaryRun(db_, {}));
    ASSERT_TRUE(payroll::test::AddEmployee(db_, {.codigo = "E1"}));
    ASSERT_TRUE(payroll::test::AddSalary(db_, "E1", "2020-01-01", 900));
  }

  // A valid run of the fixture with one option replaced or added.
  std::vector<std::string> Run(const std::string& option, const std::string& value) {
    // The order is kept as pairs, so each value directly follows its name in the result;
    // ALoneDigitNamesTheTwoDigitValue relies on that when it changes values in place.
    std::vector<std::pair<std::string, std::string>> options = {
        {"--db", db_.path()}, {"--type", "01"},     {"--class", "01"},   {"--year", "2024"},
        {"--month", "03"},    {"--period", "01"},   {"--dispatch", "01"}, {"--concept", "SAL"},
    };
    bool replaced = false;
    // Bound by reference, so that the assignment changes the list itself and not a copy.
    for (auto& [name, v] : options) {
      if (name == option) {
        v = value;
        replaced = true;
      }
    }
    // An option outside the list, such as --user or --bogus, goes to the end after valid ones.
    // Run("--year", "24") instead changes the year in place, so the option is not given twice,
    // which would be refused for another reason.
    if (!replaced) options.emplace_back(option, value);
    std::vector<std::string> args = {"run"};
    for (const auto& [name, v] : options) {
      args.push_back(name);
      args.push_back(v);
    }
    return args;
  }

  // Built with the fixture object, before SetUp runs. GoogleTest makes a new object for each test,
  // so rows written by one test are not seen by the next.
  TempDatabase db_{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Backends, BadArguments, kBackendValues, BackendParamName);

// The expected message is matched as a part of standard error, so a case may give just the
// beginning of a diagnostic. Standard output must stay empty, since the arguments are refused
// before there is a result to print.
TEST_P(BadArguments, AreRefusedWithStatusTwoAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // part of the diagnostic
  };
  const std::string db = db_.path();
  // Lengths count bytes, not letters: "\xc3\xb1\xc3\xb1o" is three letters but 2 + 2 + 1 = 5
  // bytes, one over the limit of 4. The UTF-8 cases differ in kind: \xff occurs nowhere in UTF-8,
  // "ana\xc3" ends within a two-byte letter, and \xed\xa0\x80 would encode a surrogate, which
  // UTF-8 excludes.
  const std::vector<Case> cases = {
      {{}, "Usage: drx74 COMMAND"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {Run("--type", ""), "--type must not be empty"},
      {Run("--type", "ABCDE"), "--type must be at most 4 bytes, not 5 (got \"ABCDE\")"},
      {Run("--type", "\xc3\xb1\xc3\xb1o"), "--type must be at most 4 bytes, not 5"},
      {Run("--type", "0\xff"), "--type must be UTF-8 text"},
      {Run("--type", "0\x1b"), "--type must not hold blanks or control characters"},
      {Run("--type", "0 1"), "--type must not hold blanks"},
      {Run("--class", "12345"), "--class must be at most 4 bytes"},
      {Run("--year", "24"), "--year must be a 4-digit year"},
      {Run("--year", "20x4"), "--year must be a 4-digit year"},
      {Run("--year", "02024"), "--year must be a 4-digit year"},
      {Run("--month", "13"), "--month must be 01 to 12 (got \"13\")"},
      {Run("--month", "00"), "--month must be 01 to 12"},
      {Run("--month", "0"), "--month must be 01 to 12 (got \"0\")"},
      {Run("--period", "123"), "--period must be at most 2 bytes"},
      {Run("--dispatch", ""), "--dispatch must not be empty"},
      {Run("--dispatch", "100"), "--dispatch must be at most 2 bytes"},
      {Run("--concept", ""), "--concept must not be empty"},
      {Run("--on-fatal", "maybe"), "--on-fatal must be end or continue (got \"maybe\")"},
      {Run("--user", ""), "--user must not be empty"},
      {Run("--user", "ana\nfatal: forged"),
       "--user must not hold control characters (got \"ana\\x0afatal: forged\")"},
      {{"frob\x1b[2J"}, "unknown command \"frob\\x1b[2J\""},
      {Run("--user", "ana\xc3"), "--user must be UTF-8 text"},
      {Run("--concept", "\x1b[2J"), "--concept must not hold control characters"},
      {Run("--concept", "S\xed\xa0\x80"), "--concept must be UTF-8 text"},
      {Run("--bogus", "1"), "unknown option --bogus"},
      {Run("--db", "/nonexistent/dir/payroll.db"), "cannot open database /nonexistent/dir"},
      {{"run", "--db", db, "--type", "01"}, "missing option --class"},
      {{"run", "--type", "01"}, "missing option --db (or set DRX74_DB)"},
      {{"run", "-x"}, "unknown option -x"},
      {{"help", "frobnicate"}, "drx74 help: no command \"frobnicate\""},
      {{"list", "--db", db, "--csv", "--json"}, "give only one of --csv and --json"},
      {{"run", "--db", db, "--type", "01", "--type", "02"}, "--type given more than once"},
      {{"run", "--db", db, "--type"}, "option --type needs a value"},
      {{"run", "--quiet=yes"}, "option --quiet takes no value"},
      {{"run", "stray"}, "unexpected argument \"stray\""},
      {{"init"}, "missing option --db"},
      {{"demo", "--db", db + ".new", "--employees", "0"}, "--employees must be a whole number"},
      {{"demo", "--db", db + ".new", "--employees", "12x"}, "--employees must be a whole number"},
      {{"report", "--db", db, "--type", "01", "--class", "01", "--year", "2024", "--month",
        "13", "--period", "01"},
       "--month must be 01 to 12"},
      {{"report", "--db", db, "--type", "01", "--class", "01", "--year", "2024", "--month",
        "03", "--period", "01", "--dispatch", "123"},
       "--dispatch must be at most 2 bytes"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Joined with blanks for the trace, so a failure shows the whole command line of its case.
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const CommandResult r = RunCommand(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // What the arguments held is shown escaped: no line is forged.
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    // The user "ana\nfatal: forged" would begin a line with "fatal" if its newline were printed
    // raw; escaped as \x0a it stays within the line of the diagnostic.
    for (const std::string& line : Lines(r.err)) EXPECT_NE(line.rfind("fatal", 0), 0u) << line;
    EXPECT_EQ(r.out, "");
  }
  // Counted once after the loop: a refused case that wrote a row would have left it here,
  // whichever case it was.
  EXPECT_EQ(db_.Count("NVN"), 0);
  EXPECT_EQ(db_.Count("TEV"), 0);
}

// Words that are no option are the command's operands, wherever they
// stand, up to the number it takes; "-" alone is one.
TEST(Operands, AreTakenInOrderUpToTheCommandsNumber) {
  // The option db takes a value and quiet, also given as -q, takes none. That is what keeps "x.db"
  // from being counted as an operand while the "EMP" after -q is one.
  const std::vector<OptionSpec> specs = {{"db", '\0', "FILE", true, "", {}}, {"quiet", 'q', {}, false, "", {}}};
  const struct {
    std::vector<std::string> args;
    size_t max;
    std::vector<std::string> operands;  // empty with `refused`
    bool refused;
  } cases[] = {
      {{"EMP", "--db", "x.db", "-"}, 2, {"EMP", "-"}, false},
      {{"--db", "x.db", "-q", "EMP"}, 2, {"EMP"}, false},
      {{"--db", "x.db", "EMP", "a", "b"}, 2, {}, true},
      {{"--db", "x.db", "EMP"}, 0, {}, true},
      {{"--db", "x.db", "-x"}, 2, {}, true},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto parsed = Options::Parse(c.args, specs, &error, c.max);
    // The message reads args[2], so a case needs at least three arguments; the shortest ones here
    // have exactly three. The error text is printed too, as it tells why a case was refused
    // unexpectedly.
    ASSERT_EQ(!parsed.has_value(), c.refused) << c.args[2] << " " << error;
    // A refused case has no parsed options to look into.
    if (parsed) {
      EXPECT_EQ(parsed->operands(), c.operands);
      EXPECT_EQ(parsed->Get("db"), "x.db");
    }
  }
}

// Just one ASCII digit is padded. "\xd9\xa1" is a single digit character in another script, but
// two bytes and not ASCII, so it comes back unchanged, as do the empty string and " 1".
TEST(PadLoneDigit, GivesALoneDigitItsLeadingZeroAndLeavesTheRest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "01"}, {"0", "00"},  {"9", "09"},    {"01", "01"}, {"12", "12"}, {"", ""},
      {"A", "A"},  {"1A", "1A"}, {"123", "123"}, {" 1", " 1"}, {"\xd9\xa1", "\xd9\xa1"},
  };
  for (const auto& [given, used] : cases) {
    // The quotes in the message make an empty or blank value visible.
    EXPECT_EQ(PadLoneDigit(given), used) << "\"" << given << "\"";
  }
}

// "1" and "01" name the same month, period and dispatch in every command.
TEST_P(BadArguments, ALoneDigitNamesTheTwoDigitValue) {
  // The first run writes the dispatch with two-digit values. The second asks for the same one with
  // "3", "1" and "1", so its refusal as already run proves that both spellings lead to the same
  // stored key.
  const CommandResult first = RunCommand(Run("--dispatch", "01"));
  ASSERT_EQ(first.status, 0) << first.err;
  std::vector<std::string> again = Run("--dispatch", "1");
  // The bound i + 1 keeps the value after a name within the list.
  for (size_t i = 0; i + 1 < again.size(); ++i) {
    if (again[i] == "--month") again[i + 1] = "3";
    if (again[i] == "--period") again[i + 1] = "1";
  }
  const CommandResult second = RunCommand(again);
  EXPECT_EQ(second.status, 2) << second.err;
  EXPECT_NE(second.err.find("dispatch 01 of type 01 class 01 period 2024-03 01 was already run"),
            std::string::npos)
      << second.err;
  // Still the rows of the first run alone: one dispatch and one novelty, for E1.
  EXPECT_EQ(db_.Count("TEV"), 1);
  EXPECT_EQ(db_.Count("NVN"), 1);

  // Reading must pad as well as writing: the report is asked with single digits for rows stored
  // under 03, 01 and 01.
  const CommandResult report =
      RunCommand({"report", "--db", db_.path(), "--type", "01", "--class", "01", "--year", "2024",
                  "--month", "3", "--period", "1", "--dispatch", "1", "--csv"});
  ASSERT_EQ(report.status, 0) << report.err;
  int novelties = 0;
  // The comparison gives 0 or 1, so the sum counts the lines that begin with this prefix.
  for (const std::string& line : Lines(report.out)) novelties += line.rfind("novelty,01,E1,", 0) == 0;
  EXPECT_EQ(novelties, 1) << report.out;
}

// Output that cannot be written fails the command, after the database work
// is done; the message names the reason.
TEST_P(BadArguments, FullStandardOutputFailsTheCommand) {
  const std::vector<std::string> report = {"report", "--db", db_.path(), "--type", "01",
                                           "--class", "01", "--year", "2024", "--month", "03",
                                           "--period", "01"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // The order matters: the run comes first and stores its dispatch although its output fails, so
  // the report after it has rows to print.
  const std::vector<Case> cases = {
      {"run", Run("--user", "tester")},
      {"report", report},
      {"help", {"run", "--help"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening /dev/full succeeds, but a write to it fails as on a full disk, so the failure
    // appears only when the command writes its output.
    const CommandResult r = RunWithOutputTo(c.args, "/dev/full");
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("drx74: cannot write to standard output"), std::string::npos) << r.err;
  }
  EXPECT_EQ(db_.Count("TEV"), 1);  // the run itself was done
}

}  // namespace
}  // namespace host::test
