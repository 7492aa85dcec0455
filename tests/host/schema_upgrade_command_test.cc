// drx74 init on a database made by version 1 of the schema: the other
// commands send the user to it, it upgrades a sound database (which then
// runs as a new one does) and lists what stops the upgrade of another,
// leaving it as it was. SQLite files, and one PostgreSQL database when
// PAYROLL_TEST_PG names a server.
#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/table_registry.h"
#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "payroll/host/database.h"
#include "payroll/records.h"
#include "support/schema_v1.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

// Runs SQL (any number of statements) on a file through its own connection.
void Exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // ASSERT in a helper returns from this helper alone; the calling test runs on, so a failed open
  // shows as a recorded failure followed by whatever the test checks next.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* msg = nullptr;
  // There is no transaction around the script: sqlite3_exec stops at the first statement that
  // fails, and the ones before it stay applied. It reads a C string, so a NUL byte has to be
  // written in SQL as char(0).
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
  EXPECT_EQ(rc, SQLITE_OK) << (msg ? msg : "") << "\n" << sql.substr(0, 200);
  sqlite3_free(msg);
  sqlite3_close(db);
}

// The rows of a query, columns joined by "|".
std::vector<std::string> Rows(const std::string& path, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  // Read-only, so that looking at a file can neither create nor change it; the tests compare what
  // this returns before and after a command.
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // When the prepare failed, st is null: the failure is already recorded and the caller gets an
  // empty vector.
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::string line;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      if (c > 0) line += '|';
      // A NULL column adds the same empty text as '' does: the row (1, NULL, 'a') becomes "1||a".
      line += t ? t : "";
    }
    out.push_back(line);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// What a file holds: its catalogue and the rows of the tables that the
// tests write.
std::vector<std::string> Contents(const std::string& path) {
  // sqlite_master keeps the text of the CREATE statements, so a changed definition shows here as
  // well as an added or dropped table or index. Sorting by name makes the list independent of the
  // order of creation.
  std::vector<std::string> out = Rows(path, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
  // The row is prefixed with its table's name, so equal rows of two tables stay distinct. The
  // inner parentheses make a std::string first; table + " " would add two pointers and not
  // compile.
  for (const char* table : {"EMP", "HSL", "NVN", "PAYROLL_SCHEMA"})
    for (const std::string& row : Rows(path, std::string("SELECT * FROM ") + table)) out.push_back(table + (" " + row));
  return out;
}

// A version-1 database holding the rows of `source`, table by table.
void MakeVersionOneCopy(const std::string& source, const std::string& path) {
  // false asks for the SQLite form of the version-1 script; the PostgreSQL tests pass true.
  std::string sql = payroll::test::SchemaV1Sql(false);
  // The attachment belongs to one connection, so the schema, the ATTACH and the copies go into a
  // single script for one Exec. Both files hold tables of the same names, hence main. and src.
  // below.
  sql += "ATTACH DATABASE '" + source + "' AS src;\n";
  int n = 0;
  const payroll::TableDesc* const* all = payroll::AllTables(&n);
  // Run log tables get no rows in the copy. For the others SELECT * pairs columns by position, so
  // both versions must have the same columns in the same order.
  for (int i = 0; i < n; ++i)
    if (!payroll::IsRunLogTable(*all[i]))
      sql += std::string("INSERT INTO main.") + all[i]->prefix + " SELECT * FROM src." + all[i]->prefix + ";\n";
  Exec(path, sql);
}

// PostgreSQL: MLQ's storage parameters ("" for none).
constexpr const char* kMlqOptions = "SELECT coalesce(reloptions::text, '') FROM pg_class WHERE oid = 'mlq'::regclass";

std::vector<std::string> RunArgs(const std::string& db) {
  return {"run",      "--db",   db,         "--type", "01",   "--class",   "01",   "--year",
          "2026",     "--month", "03",      "--period", "01", "--dispatch", "01", "--concept",
          "0001",     "--user",  "tester",  "--quiet"};
}

// Names the same type, class and period as RunArgs, without a dispatch or a concept.
std::vector<std::string> ReportArgs(const std::string& db) {
  return {"report", "--db", db, "--type", "01", "--class", "01", "--year", "2026", "--month", "03", "--period", "01"};
}

// The demo database serves twice: its rows fill the version-1 copy, and its catalogue and run
// results are what the upgraded copy must match.
TEST(SchemaUpgradeCommand, VersionOneDatabaseIsUpgradedByInitAndThenRunsAsANewOne) {
  TempFolder dir;
  const std::string fresh = dir.File("demo.db");
  const std::string old = dir.File("old.db");
  ASSERT_EQ(RunCommand({"demo", "--db", fresh, "--employees", "120"}).status, 0);
  MakeVersionOneCopy(fresh, old);
  // The premise of the test: one version row, holding 1. A newer version row carried over by the
  // copy would show here.
  ASSERT_EQ(Rows(old, "SELECT VERSION FROM PAYROLL_SCHEMA"), std::vector<std::string>{"1"});

  // The other commands name the way forward and touch nothing.
  const std::vector<std::string> before = Contents(old);
  for (const auto& args : {RunArgs(old), ReportArgs(old)}) {
    const CommandResult r = RunCommand(args);
    EXPECT_EQ(r.status, 2) << args[0];
    // The expected text is built from kSchemaVersion, so it follows a change of the current
    // version.
    EXPECT_NE(r.err.find(old + " holds payroll schema version 1; upgrade it to version " + std::to_string(payroll::kSchemaVersion) + " with 'drx74 init --db " +
                         old + "'"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(Contents(old), before);

  CommandResult r = RunCommand({"init", "--db", old});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(old + ": payroll schema upgraded from version 1 to " + std::to_string(payroll::kSchemaVersion)),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Rows(old, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  // The comparison includes the CREATE text, so an upgraded table must be defined word for word as
  // in a new database, not merely behave alike.
  EXPECT_EQ(Rows(old, "SELECT type, name, sql FROM sqlite_master ORDER BY name"),
            Rows(fresh, "SELECT type, name, sql FROM sqlite_master ORDER BY name"));
  r = RunCommand({"init", "--db", old});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("nothing changed"), std::string::npos) << r.out;

  // The same run on the upgraded and on the new database writes the same.
  ASSERT_EQ(RunCommand(RunArgs(old)).status, 0);
  ASSERT_EQ(RunCommand(RunArgs(fresh)).status, 0);
  // ID is among the columns, so both runs must also number their rows alike.
  const std::string rows = "SELECT ID, EMPLEADO, CONCEPTO, HORAS, VALOR, FECHA FROM NVN ORDER BY ID";
  // Guards the next comparison, which two empty results would pass.
  EXPECT_GT(Rows(old, rows).size(), 10u);
  EXPECT_EQ(Rows(old, rows), Rows(fresh, rows));
  EXPECT_EQ(Rows(old, "SELECT HORAS, VALORES, NUMERO FROM TEV"), Rows(fresh, "SELECT HORAS, VALORES, NUMERO FROM TEV"));
}

// Version 1 accepts these values, since Exec expects its script to succeed. The sound row ('E3',
// '2026-05-20') stands among them to show that the listing leaves good values out.
TEST(SchemaUpgradeCommand, ValuesTheSchemaRefusesAreListedAndTheFileIsLeftAsItWas) {
  TempFolder dir;
  const std::string old = dir.File("old.db");
  Exec(old, payroll::test::SchemaV1Sql(false) +
                "INSERT INTO EMP (CODIGO, F_INGRESO) VALUES ('E0000000000000000001X', '2020-01-01'), "
                "('E2', '2026/05/20'), ('E3', '2026-05-20');\n"
                "INSERT INTO HSL (EMPLEADO, F_VIGENCIA, SALARIO) VALUES ('E3', '2026-01-01', '1,300,000');\n"
                "INSERT INTO NVN (EMPLEADO) VALUES ('E' || char(0) || 'ñ'), ('E3 ');\n"
                // Another program dropped a unique key and wrote a second row for it.
                "DROP INDEX CPT_CPTLLAVE;\n"
                "INSERT INTO CPT (CODIGO) VALUES ('0001'), ('0002'), ('0001');\n");
  const std::vector<std::string> before = Contents(old);
  const CommandResult r = RunCommand({"init", "--db", old});
  EXPECT_EQ(r.status, 2);
  // The whole error output is compared, order included. The six are one from CPT, two from EMP,
  // one from HSL and two from NVN; of the duplicate pair just the later row is listed, naming the
  // earlier. 'E', NUL, 'ñ' is four bytes in UTF-8, so it is the NUL that breaks the rule, not the
  // length; the message prints it as \x00.
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{
                "drx74 init: " + old + ": cannot upgrade schema version 1 to " + std::to_string(payroll::kSchemaVersion) + ": 6 stored values break the "
                                       "schema's rules; nothing changed",
                "  CPT row 3 CODIGO '0001': must be unique (row 1 holds the same values)",
                "  EMP row 1 CODIGO 'E0000000000000000001X': must be at most 20 bytes, no NUL or trailing blank",
                "  EMP row 2 F_INGRESO '2026/05/20': must be a date YYYY-MM-DD or empty",
                "  HSL row 1 SALARIO '1,300,000': must be a finite number",
                "  NVN row 1 EMPLEADO 'E\\x00ñ': must be at most 20 bytes, no NUL or trailing blank",
                "  NVN row 2 EMPLEADO 'E3 ': must be at most 20 bytes, no NUL or trailing blank",
            }));
  EXPECT_EQ(r.out, "");
  // The catalogue is part of this, so the dropped index CPT_CPTLLAVE must still be absent: a
  // refused init does not put it back.
  EXPECT_EQ(Contents(old), before);
}

TEST(SchemaUpgradeCommand, DatabaseOfALaterVersionIsRefusedByEveryCommand) {
  TempFolder dir;
  const std::string later = dir.File("later.db");
  ASSERT_EQ(RunCommand({"demo", "--db", later, "--employees", "20"}).status, 0);
  const std::string version = std::to_string(payroll::kSchemaVersion + 1);
  const std::string current = std::to_string(payroll::kSchemaVersion);
  // The tables stay those of the current version and just the number is raised by one, so the
  // refusal must rest on the stored version.
  Exec(later, "UPDATE PAYROLL_SCHEMA SET VERSION = " + version);
  const std::vector<std::string> before = Contents(later);
  for (const auto& args : {RunArgs(later), ReportArgs(later)}) {
    const CommandResult r = RunCommand(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find(later + " holds payroll schema version " + version + ", newer than this drx74 reads (" + current + ")"),
              std::string::npos)
        << r.err;
  }
  // init words its refusal differently from the run and the report, and must not take the database
  // back to the current version.
  const CommandResult r = RunCommand({"init", "--db", later});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("schema version " + version + "; this program uses version " + current), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing changed"), std::string::npos) << r.err;
  EXPECT_EQ(Contents(later), before);
}

TEST(SchemaUpgradeCommand, VersionOnePostgresDatabaseIsCheckedThenUpgraded) {
  const payroll::test::TempDatabase db(payroll::test::Backend::kPostgres,
                                       payroll::test::Contents::kNothing);
  // Checked before ok(), so that having no server skips the test, while a database that could not
  // be made on a server fails it.
  if (db.unavailable()) GTEST_SKIP() << db.error();
  ASSERT_TRUE(db.ok()) << db.error();
  const std::string& target = db.path();
  // 2024 is a leap year and 2026 is not, so 2024-02-29 is a date and 2026-02-29 is not: the check
  // must know the calendar, not just the pattern YYYY-MM-DD.
  ASSERT_TRUE(db.Command(payroll::test::SchemaV1Sql(true) +
                         "INSERT INTO EMP (CODIGO, F_INGRESO) VALUES ('E1', '2024-02-29'), ('E2', '2026-02-29');\n"
                         "INSERT INTO TEV (TIPO_NOM, VALORES) VALUES ('01', '350.50');\n"));

  CommandResult r = RunCommand(ReportArgs(target));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("holds payroll schema version 1; upgrade it to version " + std::to_string(payroll::kSchemaVersion) + " with 'drx74 init"), std::string::npos)
      << r.err;
  r = RunCommand({"init", "--db", target});
  EXPECT_EQ(r.status, 2);
  // The line breaks at both ends pin a complete line of the listing.
  EXPECT_NE(r.err.find("\n  EMP row 2 F_INGRESO '2026-02-29': must be a date YYYY-MM-DD or empty\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(db.QueryValue("SELECT max(VERSION) FROM PAYROLL_SCHEMA"), "1");

  // With the one refused value replaced, the same init must now go through.
  ASSERT_TRUE(db.Command("UPDATE EMP SET F_INGRESO = '2026-02-28' WHERE CODIGO = 'E2'"));
  r = RunCommand({"init", "--db", target});
  EXPECT_EQ(r.status, 0) << r.err;
  // The three rows are two of EMP and one of TEV; the version row is not counted.
  EXPECT_NE(r.out.find("payroll schema upgraded from version 1 to " + std::to_string(payroll::kSchemaVersion) + " (3 rows kept)"), std::string::npos) << r.out;
  EXPECT_EQ(db.QueryValue("SELECT max(VERSION) FROM PAYROLL_SCHEMA"), std::to_string(payroll::kSchemaVersion));
  // ORDER BY ID inside string_agg fixes the order, which the server otherwise leaves open. The
  // dates must read back unchanged.
  EXPECT_EQ(db.QueryValue("SELECT string_agg(CODIGO || ' ' || F_INGRESO, ',' ORDER BY ID) FROM EMP"),
            "E1 2024-02-29,E2 2026-02-28");
  // An upgraded database gets MLQ's storage parameter too, not just a new one.
  EXPECT_EQ(db.QueryValue(kMlqOptions), "{fillfactor=50}");
  EXPECT_EQ(RunCommand(ReportArgs(target)).status, 0);
}

// A current PostgreSQL database whose MLQ lacks its fill factor (made
// before MLQ had one) is run as it is; init gives MLQ the fill factor and
// says so, and a second init changes nothing.
TEST(SchemaUpgradeCommand, InitGivesMlqOfACurrentPostgresDatabaseItsFillFactor) {
  const payroll::test::TempDatabase db(payroll::test::Backend::kPostgres,
                                       payroll::test::Contents::kNothing);
  if (db.unavailable()) GTEST_SKIP() << db.error();
  ASSERT_TRUE(db.ok()) << db.error();
  const std::string& target = db.path();
  ASSERT_EQ(RunCommand({"demo", "--db", target, "--employees", "20"}).status, 0);
  // The premise: a new database has the parameter. A fill factor of 50 makes inserts leave half of
  // a page free, room for later versions of updated rows.
  EXPECT_EQ(db.QueryValue(kMlqOptions), "{fillfactor=50}");

  ASSERT_TRUE(db.Command("ALTER TABLE MLQ RESET (fillfactor)"));
  CommandResult r = RunCommand(RunArgs(target));
  ASSERT_EQ(r.status, 0) << r.err;
  // The run succeeded without the parameter and did not restore it; that is left to init.
  EXPECT_EQ(db.QueryValue(kMlqOptions), "");

  r = RunCommand({"init", "--db", target});
  EXPECT_EQ(r.status, 0) << r.err;
  // Matching from the colon to the line break leaves out the target's name but pins the rest of
  // the message.
  EXPECT_NE(r.out.find(": already a payroll database; gave MLQ the storage parameters of a new database\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(db.QueryValue(kMlqOptions), "{fillfactor=50}");
  r = RunCommand({"init", "--db", target});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(": already a payroll database; nothing changed\n"), std::string::npos) << r.out;
  EXPECT_EQ(db.QueryValue(kMlqOptions), "{fillfactor=50}");
}

}  // namespace
}  // namespace host::test
