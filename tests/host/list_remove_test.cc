// drx74 list and drx74 remove on each back end, and what list, remove and
// report say when a table they read cannot be read.
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

using payroll::test::Rows;

// Writes totals rows straight into TEV instead of running dispatches, so that dates, users and
// amounts are fixed and the output can be compared whole.
class ListCommandTest : public BackendTest {
 protected:
  // Totals rows as other programs may have written them, out of date order.
  void AddTotals(const std::string& periodo, const std::string& envio, const std::string& fecha,
                 const std::string& hora, const std::string& usuario,
                 const std::string& valores) {
    // Type, class, year and month are the same in each row, which leaves period, dispatch, date
    // and time to tell them apart. NUMERO 3 and HORAS 1.5 come back as rows 3 and hours 1.50. A
    // failed assertion here leaves this helper, not the test that called it.
    ASSERT_TRUE(db().Insert("TEV", {{"TIPO_NOM", "01"},
                                    {"CLASE_NOM", "01"},
                                    {"ANO", "2024"},
                                    {"MES", "03"},
                                    {"PERIODO", periodo},
                                    {"ENVIO", envio},
                                    {"NUMERO", "3"},
                                    {"HORAS", "1.5"},
                                    {"VALORES", valores},
                                    {"USUARIO", usuario},
                                    {"FECHA", fecha},
                                    {"HORA", hora},
                                    {"ESTADO", "1"}}));
  }
};

TEST_P(ListCommandTest, ShowsEveryDispatchNewestFirst) {
  // Inserted as first, second, third, the rows must come out as second, third, first, which is
  // neither the insertion order nor its reverse. The first and third share a date, so the time
  // decides: 17:45:10 comes before 09:00:00.
  AddTotals("01", "01", "2024-03-16", "09:00:00", "ana", "100.00");
  AddTotals("02", "01", "2024-04-01", "08:30:00", "luis \"el\" gómez", "2500.50");
  AddTotals("01", "02", "2024-03-16", "17:45:10", "ana", "-3.25");

  CommandResult r = RunCommand({"list", "--db", db().path()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole text is compared, padding included. The user column is 15 wide, the length in
  // characters of the longest name; in UTF-8 that name takes 16 bytes, so padding by bytes would
  // shift its row. Hours and status appear in the CSV and JSON forms but not here.
  EXPECT_EQ(r.out,
            "Type  Class  Year  Month  Period  Dispatch  Rows    Value  User             Date\n"
            "----  -----  ----  -----  ------  --------  ----  -------  ---------------  "
            "-------------------\n"
            "01    01     2024  03     02      01           3  2500.50  luis \"el\" gómez  "
            "2024-04-01 08:30:00\n"
            "01    01     2024  03     01      02           3    -3.25  ana              "
            "2024-03-16 17:45:10\n"
            "01    01     2024  03     01      01           3   100.00  ana              "
            "2024-03-16 09:00:00\n");

  r = RunCommand({"list", "--db", db().path(), "--csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Quotes inside a field are doubled and the field is quoted; the plain names stay bare.
  EXPECT_EQ(r.out,
            "type,class,year,month,period,dispatch,rows,hours,value,user,date,time,status\n"
            "01,01,2024,03,02,01,3,1.50,2500.50,\"luis \"\"el\"\" gómez\",2024-04-01,08:30:00,1\n"
            "01,01,2024,03,01,02,3,1.50,-3.25,ana,2024-03-16,17:45:10,1\n"
            "01,01,2024,03,01,01,3,1.50,100.00,ana,2024-03-16,09:00:00,1\n");

  r = RunCommand({"list", "--db", db().path(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  // One line for each bracket and one for each of the three dispatches.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "[");
  EXPECT_EQ(lines[1],
            " {\"type\": \"01\", \"class\": \"01\", \"year\": \"2024\", \"month\": \"03\", "
            "\"period\": \"02\", \"dispatch\": \"01\", \"rows\": 3, \"hours\": 1.50, "
            "\"value\": 2500.50, \"user\": \"luis \\\"el\\\" gómez\", \"date\": \"2024-04-01\", "
            "\"time\": \"08:30:00\", \"status\": \"1\"},");
  EXPECT_NE(lines[2].find("\"dispatch\": \"02\""), std::string::npos);
  // The comma right after the digits shows that the value is a bare number with two decimals, not
  // a quoted string.
  EXPECT_NE(lines[2].find("\"value\": -3.25,"), std::string::npos);
  EXPECT_NE(lines[3].find("\"value\": 100.00,"), std::string::npos);
  EXPECT_EQ(lines[4], "]");
}

TEST_P(ListCommandTest, EmptyDatabaseListsNothing) {
  // Each form has its own way of being empty: a sentence for people, an empty array that still
  // parses as JSON, and a CSV header without rows.
  EXPECT_EQ(RunCommand({"list", "--db", db().path()}).out, "(no dispatches)\n");
  EXPECT_EQ(RunCommand({"list", "--db", db().path(), "--json"}).out, "[]\n");
  EXPECT_EQ(RunCommand({"list", "--db", db().path(), "--csv"}).out,
            "type,class,year,month,period,dispatch,rows,hours,value,user,date,time,status\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, ListCommandTest, kBackendValues, BackendParamName);

// Three dispatches: 01 and 02 of period 01, 01 of period 02. Each test
// removes dispatch 01 of period 01, or fails to, and checks that nothing else
// changed.
class RemoveCommandTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this check the seeding
    // would go on with no database to use.
    if (IsSkipped()) return;
    SeedSalaryRun();
    // Dispatch 02 shares the period of the target and the third run shares its dispatch number, so
    // a removal that matched on one of the two alone would take rows of a neighbour.
    for (const auto& [dispatch, period] : {std::pair{"01", "01"}, {"02", "01"}, {"01", "02"}}) {
      const CommandResult r = RunCommand(RunArgs(dispatch, period));
      ASSERT_EQ(r.status, 0) << r.err;
    }
    // Taken once all three runs are in, as the state that a refused removal must leave.
    before_ = Everything();
    // Each run writes two novelties and one totals row, so three runs make 6 and 3. ExpectRemoved
    // relies on these numbers.
    ASSERT_EQ(db().Count("NVN"), 6);
    ASSERT_EQ(db().Count("TEV"), 3);
  }

  // Reads all columns, so a changed value shows as well as a missing row. The order by ID makes
  // two snapshots comparable; the TEV rows follow those of NVN in one list.
  Rows Everything() const {
    Rows rows = db().Query("SELECT * FROM NVN ORDER BY ID");
    for (auto& r : db().Query("SELECT * FROM TEV ORDER BY ID")) rows.push_back(r);
    return rows;
  }
  // Without extra arguments the command is not confirmed, which the tests of the question and of
  // the refusal depend on.
  std::vector<std::string> Remove(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = PeriodArgs("remove", "01", "01");
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Names just the two columns that differ among the three dispatches.
  static constexpr const char* kTarget = "ENVIO = '01' AND PERIODO = '01'";
  // One dispatch less leaves 6 - 2 = 4 novelties and 3 - 1 = 2 totals rows. The counts for the
  // target show that the missing rows are its own.
  void ExpectRemoved() const {
    EXPECT_EQ(db().Count("NVN", kTarget), 0);
    EXPECT_EQ(db().Count("TEV", kTarget), 0);
    EXPECT_EQ(db().Count("NVN"), 4);
    EXPECT_EQ(db().Count("TEV"), 2);
  }

  Rows before_;
};

TEST_P(RemoveCommandTest, WithYesShowsTheDispatchAndRemovesOnlyIt) {
  const CommandResult r = RunCommand(Remove({"--yes"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "To remove: dispatch 01 of type 01 class 01 period 2024-03 01");
  // The text compared stops at the first digit of the year, because the date is that of the run
  // and changes from day to day.
  EXPECT_EQ(lines[1].rfind("  totals row  2 rows, value 2100.00, by tester on 2", 0), 0u)
      << lines[1];
  // Stands apart from the totals row so that the two can be compared before removal; here both say
  // 2 rows and 2100.00.
  EXPECT_EQ(lines[2], "  novelties   2 rows, value 2100.00");
  EXPECT_EQ(lines[3],
            "Removed dispatch 01 of type 01 class 01 period 2024-03 01: 1 totals row, 2 "
            "novelties");
  ExpectRemoved();
  // The dispatch can be run again.
  EXPECT_EQ(RunCommand(RunArgs("01")).status, 0);
}

TEST_P(RemoveCommandTest, AsksOnATerminalAndRemovesOnlyOnYes) {
  struct Case {
    std::string typed;
    int status;
    bool removed;
  };
  // All cases share one database, so the confirmed one must come last: after it there is no
  // dispatch left to ask about. An empty answer and the end of input both count as no, the default
  // shown by the capital N. Declining exits with 1, unlike the 2 of a command that could not ask.
  for (const Case& c : std::vector<Case>{{"n\n", 1, false},
                                         {"\n", 1, false},
                                         {"\x04", 1, false},  // end of input (Ctrl-D)
                                         {"yes\n", 0, true}}) {
    SCOPED_TRACE("typed \"" + c.typed + "\"");
    const CommandResult r = RunOnTerminal(Remove(), c.typed);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The question goes to standard error, which keeps standard output to the description and the
    // outcome.
    EXPECT_NE(r.err.find("Remove dispatch 01 of type 01 class 01 period 2024-03 01? [y/N]"),
              std::string::npos)
        << r.err;
    if (c.removed) {
      ExpectRemoved();
    } else {
      EXPECT_NE(r.out.find("Nothing removed."), std::string::npos) << r.out;
      EXPECT_EQ(Everything(), before_);
    }
  }
}

TEST_P(RemoveCommandTest, RefusesWithoutYesWhenNoOneCanBeAsked) {
  // RunCommand, unlike RunOnTerminal, gives the command no terminal to ask on, as a script would.
  const CommandResult r = RunCommand(Remove());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("nothing removed: not asked on a terminal; give --yes"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Everything(), before_);
}

TEST_P(RemoveCommandTest, NoSuchDispatchIsAnError) {
  std::vector<std::string> args = PeriodArgs("remove", "01", "09");
  // With the confirmation given, the status 2 can come from the missing dispatch and not from the
  // refusal to go on unasked. This also covers the short form of --yes.
  args.push_back("-y");
  const CommandResult r = RunCommand(args);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no dispatch 09 of type 01 class 01 period 2024-03 01"),
            std::string::npos)
      << r.err;
  // The dispatch is looked up before anything is printed, so no "To remove" line appears.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Everything(), before_);
}

// The totals row's delete is refused after the novelties' went through: the
// whole removal is rolled back.
TEST_P(RemoveCommandTest, RefusedDeleteRemovesNothing) {
  // SQLite can raise the error inside the trigger body, while PostgreSQL needs a function for the
  // trigger to call. Both give the same message, so the checks below serve either engine.
  if (GetParam() == Backend::kSqlite) {
    ASSERT_TRUE(db().Exec("CREATE TRIGGER refuse_tev BEFORE DELETE ON TEV BEGIN "
                          "SELECT RAISE(ABORT, 'totals are kept'); END"));
  } else {
    ASSERT_TRUE(db().Exec("CREATE FUNCTION refuse_tev() RETURNS trigger LANGUAGE plpgsql AS "
                          "$$BEGIN RAISE EXCEPTION 'totals are kept'; END$$"));
    ASSERT_TRUE(db().Exec("CREATE TRIGGER refuse_tev BEFORE DELETE ON TEV FOR EACH ROW "
                          "EXECUTE FUNCTION refuse_tev()"));
  }
  const CommandResult r = RunCommand(Remove({"--yes"}));
  // Status 4 marks a refusal by the database during the removal, apart from the 2 of a request
  // turned down beforehand.
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("the database refused to remove dispatch 01"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("totals are kept"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing removed"), std::string::npos) << r.err;
  // The search is case-sensitive, so the "To remove" line may have been printed already; the
  // closing "Removed" line must not.
  EXPECT_EQ(r.out.find("Removed"), std::string::npos) << r.out;
  EXPECT_EQ(Everything(), before_);
}

// The server refuses at the commit (a deferred constraint trigger): a
// failure, and the dispatch is still there.
TEST_P(RemoveCommandTest, RefusedCommitIsAFailure) {
  if (GetParam() != Backend::kPostgres) GTEST_SKIP() << "deferred triggers are PostgreSQL's";
  ASSERT_TRUE(db().Exec("CREATE FUNCTION refuse_commit() RETURNS trigger LANGUAGE plpgsql AS "
                        "$$BEGIN RAISE EXCEPTION 'commit refused'; END$$"));
  // INITIALLY DEFERRED puts the trigger off to the end of the transaction: the delete statements
  // succeed and the exception comes out of the COMMIT. A command that looked at the deletes alone
  // would report success.
  ASSERT_TRUE(db().Exec("CREATE CONSTRAINT TRIGGER refuse_commit AFTER DELETE ON TEV "
                        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
                        "EXECUTE FUNCTION refuse_commit()"));
  const CommandResult r = RunCommand(Remove({"--yes"}));
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("refused to commit the removal of dispatch 01"), std::string::npos)
      << r.err;
  // Success may be announced after the commit and not before it.
  EXPECT_EQ(r.out.find("Removed"), std::string::npos) << r.out;
  EXPECT_EQ(Everything(), before_);
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoveCommandTest, kBackendValues, BackendParamName);

// A table that cannot be read fails the command with the engine's own
// reason, which names the table: closing the table after the failed read
// must not leave the complaint without it.
class UnreadableTableTest : public BackendTest {
 protected:
  // Confirmed in advance, because a missing confirmation would also exit with 2 and hide the
  // failure under test.
  std::vector<std::string> RemoveArgs() const {
    std::vector<std::string> args = PeriodArgs("remove", "01", "01");
    args.push_back("--yes");
    return args;
  }
};

TEST_P(UnreadableTableTest, CommandsSayTheEnginesReason) {
  struct Case {
    const char* name;
    const char* table;  // renamed away for the command
    std::vector<std::string> args;
    const char* complaint;
  };
  // Shared by both remove cases: the complaint is the same for TEV and NVN, so the engine's reason
  // is what tells which table failed.
  const char* const remove = "drx74 remove: cannot read dispatch 01 of type 01 class 01 period 2024-03 01: ";
  const Case cases[] = {
      {"list", "TEV", {"list", "--db", db().path()}, "drx74 list: cannot read the dispatch totals (TEV): "},
      {"report", "TEV", PeriodArgs("report", "01"),
       "drx74 report: cannot read the dispatch totals (TEV): "},
      {"remove, totals", "TEV", RemoveArgs(), remove},
      {"remove, novelties", "NVN", RemoveArgs(), remove},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = c.table;
    // Renaming makes the table unreadable under its own name but keeps its definition, so it can
    // be put back for the next case.
    ASSERT_TRUE(db().Command("ALTER TABLE " + table + " RENAME TO " + table + "_AWAY"));
    const CommandResult r = RunCommand(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    const std::string complaint = c.complaint;
    // Must hold before going on, since the next line cuts off as many characters as the complaint
    // has.
    ASSERT_EQ(r.err.rfind(complaint, 0), 0u) << r.err;
    std::string reason = r.err.substr(complaint.size());
    // PostgreSQL folds unquoted names to lower case and reports tev where the statement said TEV,
    // so both sides are lowered before the search. The cast to unsigned char is needed because
    // tolower is undefined for negative values, which bytes outside ASCII can have.
    for (char& ch : reason) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string name = table;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Searches the part after the complaint, because the complaint itself may contain "(TEV)" and
    // would satisfy the check without any reason from the engine.
    EXPECT_NE(reason.find(name), std::string::npos) << r.err;
    // The next case expects the full schema, with just its own table away.
    ASSERT_TRUE(db().Command("ALTER TABLE " + table + "_AWAY RENAME TO " + table));
  }
}
INSTANTIATE_TEST_SUITE_P(Backends, UnreadableTableTest, kBackendValues, BackendParamName);

}  // namespace
}  // namespace host::test
