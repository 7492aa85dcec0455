// The upgrade of a version-1 database (made with the version-1 SQL) to the
// constrained schema, and of a version-2 one to the schema with the run's
// log, on each back end.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/host/schema_upgrade.h"
#include "payroll/tables.h"
#include "store_fixture.h"
#include "support/schema_v1.h"

namespace payroll {
namespace {

using Outcome = SchemaUpgrade::Outcome;

// Makes databases of schema versions 1, 2 and 3, fills them with rows, runs UpgradeSchema and
// checks what it left. SetUp keeps the fixture's database as the model (`fresh_`) and opens a
// version-1 one as `target_`; UpgradeSchema takes no argument and works on the database opened
// last. Results are read back by Lines and Catalogue over a separate connection: an upgraded
// schema must equal the model's, a refused one its own state from before. A test that opens
// another database must pass its name to both, since `target_` does not follow. Two derived suites
// hold the tests that concern one engine.
class SchemaUpgradeTest : public StoreFixture, public ::testing::WithParamInterface<Backend> {
 protected:
  Backend backend() const override { return GetParam(); }

  // Runs before each test and leaves the engine connected to an unconstrained version-1 database.
  // Tests that start from another version open their own database over it.
  void SetUp() override {
    StoreFixture::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // tested here; otherwise the rest would go on with a store that was never made.
    if (IsSkipped() || HasFatalFailure()) return;
    // Must come before `target_` is replaced: this is the sole record of where the fixture's
    // database is, and the tests compare catalogues with it.
    fresh_ = target_;
    target_ = NewDatabase("v1");
    ASSERT_TRUE(OpenDatabase(target_, OpenMode::kCreate)) << FileError();
    Sql(test::SchemaV1Sql(pg()));
  }

  // Every row of a statement, its columns joined by " ", read through a
  // connection of its own on `target`.
  std::vector<std::string> Lines(const std::string& sql, const std::string& target) {
    // A NULL column and an empty text both come out as nothing between the blanks. Thus ID 3, code
    // E2 and two NULLs read "3 E2  ", with two blanks at the end, and a test that must tell NULL
    // from empty needs a query of its own. Being a second connection, it sees committed work only.
    std::vector<std::string> out;
    if (pg()) {
      // libpq gets the target without its first three characters, whereas SQLite below takes the
      // target whole as its file name.
      PgConn c(PQconnectdb(target.substr(3).c_str()));
      PgResult r(PQexec(c.get(), sql.c_str()));
      // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
      // vector. A failed statement has no rows, so the loop below is passed over and the result is
      // empty.
      EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(c.get());
      for (int row = 0; row < PQntuples(r.get()); ++row) {
        std::string line;
        for (int col = 0; col < PQnfields(r.get()); ++col) {
          if (col > 0) line += ' ';
          line += PQgetvalue(r.get(), row, col);
        }
        out.push_back(line);
      }
      return out;
    }
    sqlite3* db = nullptr;
    // Read-only, so that reading a database back can neither create a missing file nor change the
    // one under test.
    sqlite3_open_v2(target.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
    // A statement that did not prepare leaves `st` null; the test on it ends the loop at once, and
    // finalizing a null statement does nothing.
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      std::string line;
      for (int col = 0; col < sqlite3_column_count(st); ++col) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        if (col > 0) line += ' ';
        // SQLite gives a null pointer for NULL, which a string cannot be appended from; PQgetvalue
        // gives an empty string for it, so both engines yield the same line.
        line += t ? t : "";
      }
      out.push_back(line);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }
  std::vector<std::string> Lines(const std::string& sql) { return Lines(sql, target_); }

  // The schema as the catalogue describes it: tables, constraints, indexes
  // (PostgreSQL: and the tables' storage parameters).
  std::vector<std::string> Catalogue(const std::string& target) {
    // SQLite keeps the text of each CREATE statement, so here two schemas are equal only when
    // their SQL matches to the letter, constraints included. Triggers and views are rows of
    // sqlite_master too and count in the comparison.
    if (!pg()) return Lines("SELECT type, name, sql FROM sqlite_master ORDER BY name", target);
    std::vector<std::string> out = Lines(StorageSql(), target);
    // Ordered by table and constraint name, not by the order of creation, so that constraints made
    // again by an upgrade compare equal to those of a new database. The name is compared as well
    // as the definition.
    for (const std::string& s : Lines(
        "SELECT conrelid::regclass::text, conname, pg_get_constraintdef(oid) FROM pg_constraint "
        "WHERE connamespace = current_schema()::regnamespace ORDER BY 1, 2", target))
      out.push_back(s);
    for (const std::string& s : Lines("SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() "
                                      "ORDER BY indexname", target))
      out.push_back(s);
    // Columns are listed in their order in the table without printing their positions: a column
    // out of place shows, a gap in the numbering does not.
    for (const std::string& s : Lines("SELECT table_name, column_name, data_type, is_nullable, column_default "
                                      "FROM information_schema.columns WHERE table_schema = current_schema() "
                                      "ORDER BY 1, ordinal_position", target))
      out.push_back(s);
    return out;
  }

  // PostgreSQL: every table of the schema with its storage parameters.
  static std::string StorageSql() {
    // `reloptions` is NULL for a table without parameters; the "-" makes that visible in the line.
    // Relkind 'r' leaves out indexes, sequences and views.
    return "SELECT relname, coalesce(reloptions::text, '-') FROM pg_class "
           "WHERE relnamespace = current_schema()::regnamespace AND relkind = 'r' ORDER BY 1";
  }

  std::string fresh_;  // a database made at the current version
};

// The generator's text ends each test's name, so a failure tells which back end it came from.
// GoogleTest wants these names unique within the suite and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, SchemaUpgradeTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::kSqlite ? "Sqlite" : "Postgres");
                         });

TEST_P(SchemaUpgradeTest, KeepsEveryRowWithItsIdAndGivesTheSchemaOfANewDatabase) {
  // IDs 1, 3 and 4: a row deleted leaves its gap.
  Sql("INSERT INTO EMP (CODIGO, NOMBRE_1, F_INGRESO, TIPO_NOM, CLASE_NOM) VALUES "
      "('E1', 'Peña', '2024-02-29', '01', '01'), ('E0', '', '', '', ''), ('E2', NULL, NULL, '01', '01'), "
      "('E3', '', '', '01', '01')");
  Sql("DELETE FROM EMP WHERE CODIGO = 'E0'");
  Sql("INSERT INTO HSL (EMPLEADO, F_VIGENCIA, SALARIO) VALUES ('E1', '2026-01-01', 1300000.5)");
  Sql("INSERT INTO CPT (CODIGO, PRIORIDAD) VALUES ('0001', -7)");
  Sql("INSERT INTO TEV (TIPO_NOM, VALORES, FECHA, HORA) VALUES ('01', '350.50', '2026-03-31', '10:20:30')");
  // A database made by version 1 takes what version 2 refuses.
  Sql("INSERT INTO NVN (EMPLEADO) VALUES ('E1 ')");
  // The row has shown that version 1 takes a trailing blank. It must go before the upgrade, which
  // would be refused on account of it.
  Sql("DELETE FROM NVN");
  ASSERT_EQ(DatabaseSchemaVersion(), 1);

  const SchemaUpgrade up = UpgradeSchema();
  ASSERT_EQ(up.outcome, Outcome::kUpgraded) << FileError();
  EXPECT_EQ(up.from_version, 1);
  // Three rows of EMP are left after the delete, and HSL, CPT and TEV have one each: 3 + 1 + 1 + 1
  // = 6. The emptied NVN adds none.
  EXPECT_EQ(up.rows, 6);
  EXPECT_EQ(DatabaseSchemaVersion(), kSchemaVersion);
  EXPECT_EQ(Catalogue(target_), Catalogue(fresh_));

  EXPECT_EQ(Lines("SELECT ID, CODIGO, NOMBRE_1, F_INGRESO FROM EMP ORDER BY ID"),
            (std::vector<std::string>{"1 E1 Peña 2024-02-29", "3 E2  ", "4 E3  "}));
  EXPECT_EQ(Lines("SELECT ID, SALARIO FROM HSL"), std::vector<std::string>{"1 1300000.5"});
  EXPECT_EQ(Lines("SELECT ID, PRIORIDAD FROM CPT"), std::vector<std::string>{"1 -7"});
  EXPECT_EQ(Lines("SELECT ID, VALORES, FECHA, HORA FROM TEV"), std::vector<std::string>{"1 350.50 2026-03-31 10:20:30"});

  // The keys work, new rows follow the old IDs, the rules hold.
  auto& emp = Tables().EMP;
  ASSERT_TRUE(emp.Open());
  emp.Clear();
  emp.rec.codigo = "E3";
  ASSERT_TRUE(emp.Fetch(key::kEmpCodigo));
  EXPECT_EQ(emp.rec.f_ingreso, Date{});
  emp.Clear();
  emp.rec.codigo = "E4";
  ASSERT_TRUE(emp.Add()) << FileError();
  // The highest ID carried over is 4, so the next must be 5. A copy that kept the IDs but not the
  // counter behind them would hand out one already in use, or start again from 1.
  EXPECT_EQ(Query("SELECT ID FROM EMP WHERE CODIGO = 'E4'"), 5);
  // The very statement that version 1 accepted above.
  EXPECT_FALSE(ExecuteSql("INSERT INTO NVN (EMPLEADO) VALUES ('E1 ')"));

  EXPECT_EQ(UpgradeSchema().outcome, Outcome::kCurrent);
}

TEST_P(SchemaUpgradeTest, RowsThatBreakTheRulesAreListedAndNothingChanges) {
  // Row 1 is good, row 2 has a code of 21 bytes for a field of 20, row 3 a date with slashes, and
  // row 4 breaks two rules at once. The list has an entry for each bad value, so row 4 appears
  // twice, once for each column.
  Sql("INSERT INTO EMP (CODIGO, F_INGRESO) VALUES ('E1', '2026-05-20'), "
      "('E0000000000000000001X', '2026-05-20'), ('E4', '2026/05/20'), ('E5 ', '2026-05-20 00:00:00')");
  Sql("INSERT INTO HSL (EMPLEADO, F_VIGENCIA, SALARIO) VALUES ('E1', '2026-05-01x', 1), ('E1', '2026-01-01', 2)");
  Sql("INSERT INTO TEV (TIPO_NOM, ENVIO, VALORES) VALUES ('01', '01', '350.50'), ('01', '02', '350.5')");
  Sql("INSERT INTO NVN (EMPLEADO, CONCEPTO) VALUES ('E1', '0001'), ('E1 ', '0001')");
  std::vector<std::string> expected = {
      "EMP 2 CODIGO E0000000000000000001X",
      "EMP 3 F_INGRESO 2026/05/20",
      "EMP 4 CODIGO E5 ",
      "EMP 4 F_INGRESO 2026-05-20 00:00:00",
      "HSL 1 F_VIGENCIA 2026-05-01x",
  };
  if (!pg()) {
    // Only a REAL column of SQLite without STRICT takes a text salary.
    Sql("UPDATE HSL SET SALARIO = '1,300,000' WHERE ID = 2");
    expected.push_back("HSL 2 SALARIO 1,300,000");
  }
  // The third row of HSL, hence ID 3. In SQLite the literal 9e999 overflows to infinity and is
  // shown as "Inf"; PostgreSQL shows "Infinity".
  Sql(std::string("INSERT INTO HSL (EMPLEADO, F_VIGENCIA, SALARIO) VALUES ('E1', '2026-02-01', ") +
      (pg() ? "'Infinity'" : "9e999") + ")");
  expected.push_back(pg() ? "HSL 3 SALARIO Infinity" : "HSL 3 SALARIO Inf");
  expected.push_back("TEV 2 VALORES 350.5");
  expected.push_back("NVN 2 EMPLEADO E1 ");
  const std::vector<std::string> before = Catalogue(target_);

  const SchemaUpgrade up = UpgradeSchema();
  ASSERT_EQ(up.outcome, Outcome::kRefused) << FileError();
  std::vector<std::string> reported;
  for (const SchemaViolation& v : up.reported)
    reported.push_back(v.table + " " + std::to_string(v.id) + " " + v.column + " " + v.value);
  // Vectors compare in order, so this also fixes the order of the report: tables in turn, rows by
  // ID, and CODIGO before F_INGRESO within row 4 of EMP.
  EXPECT_EQ(reported, expected);
  // Eight bad values on PostgreSQL and nine on SQLite, which adds the text salary.
  EXPECT_EQ(up.violations, static_cast<int64_t>(expected.size()));
  EXPECT_EQ(up.reported[1].rule, "a date YYYY-MM-DD or empty");

  EXPECT_EQ(DatabaseSchemaVersion(), 1);
  EXPECT_EQ(Catalogue(target_), before);
  // Four rows in EMP and three in HSL, good and bad alike: a refusal deletes nothing.
  EXPECT_EQ(Query("SELECT count(*) FROM EMP") + Query("SELECT count(*) FROM HSL"), 7);
}

TEST_P(SchemaUpgradeTest, ReportsTheFirstValuesAndCountsThemAll) {
  // The cross join gives 1 x 10 x 6 = 60 rows, each with a trailing blank in both columns, which
  // makes 120 bad values.
  Sql("INSERT INTO CAD (AGRUPADOR, CONCEPTO) SELECT 'A ', 'B ' FROM (SELECT 1 AS x) one, "
      "(SELECT 1 AS y UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5 UNION ALL "
      "SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL SELECT 9 UNION ALL SELECT 10) a, "
      "(SELECT 1 AS z UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5 UNION ALL "
      "SELECT 6) b");
  const SchemaUpgrade up = UpgradeSchema();
  ASSERT_EQ(up.outcome, Outcome::kRefused);
  EXPECT_EQ(up.violations, 120);
  // The list stops at `kMaxReported` while `violations` goes on counting, so the size of the list
  // must not be taken for the total.
  ASSERT_EQ(up.reported.size(), static_cast<size_t>(kMaxReported));
  EXPECT_EQ(up.reported[0].column, "AGRUPADOR");
  EXPECT_EQ(up.reported[1].column, "CONCEPTO");
  // Both of the first two entries belong to one row: the report goes row by row, not through one
  // column of the whole table first.
  EXPECT_EQ(up.reported[1].id, up.reported[0].id);
}

TEST_P(SchemaUpgradeTest, UniqueKeysAreCheckedAndNullKeysTakeTheirDefault) {
  // Another program made EMP again without its unique key on CODIGO and
  // without NOT NULL on TIPO_NOM.
  if (pg()) {
    // PostgreSQL can take the key, the NOT NULL and the default off in place.
    Sql("DROP INDEX EMP_EMPLLAVE1");
    Sql("ALTER TABLE EMP ALTER COLUMN TIPO_NOM DROP NOT NULL, ALTER COLUMN TIPO_NOM DROP DEFAULT");
  } else {
    Sql("DROP INDEX EMP_EMPLLAVE1");
    Sql("DROP INDEX EMP_EMPLLAVE2");
    Sql("ALTER TABLE EMP RENAME TO EMP_OLD");
    // A table made from a SELECT gets the column names and the rows but no primary key, default,
    // NOT NULL or index. The rows inserted below therefore carry their IDs explicitly.
    Sql("CREATE TABLE EMP AS SELECT * FROM EMP_OLD");
    Sql("DROP TABLE EMP_OLD");
  }
  // Code E1 is in rows 1, 3 and 5. Row 2 has a NULL where the schema wants a value, which is not
  // reported: the upgrade fills it in.
  Sql("INSERT INTO EMP (ID, CODIGO, TIPO_NOM, CLASE_NOM) VALUES (1, 'E1', '01', '01'), (2, 'E2', NULL, '01'), "
      "(3, 'E1', '02', '01'), (4, 'E3', '01', '01'), (5, 'E1', '01', '01')");
  const std::vector<std::string> before = Catalogue(target_);

  SchemaUpgrade up = UpgradeSchema();
  ASSERT_EQ(up.outcome, Outcome::kRefused) << FileError();
  std::vector<std::string> reported;
  for (const SchemaViolation& v : up.reported)
    reported.push_back(v.table + " " + std::to_string(v.id) + " " + v.column + " " + v.value + ": " + v.rule);
  // Each duplicate is set against the first holder of the key: row 5 names row 1, not row 3. The
  // first holder is not listed itself, so three equal rows make two violations.
  EXPECT_EQ(reported, (std::vector<std::string>{"EMP 3 CODIGO E1: unique (row 1 holds the same values)",
                                                "EMP 5 CODIGO E1: unique (row 1 holds the same values)"}));
  EXPECT_EQ(up.violations, 2);
  EXPECT_EQ(Catalogue(target_), before);

  Sql("DELETE FROM EMP WHERE ID IN (3, 5)");
  up = UpgradeSchema();
  ASSERT_EQ(up.outcome, Outcome::kUpgraded) << FileError();
  EXPECT_EQ(Catalogue(target_), Catalogue(fresh_));
  EXPECT_EQ(Lines("SELECT ID, CODIGO, TIPO_NOM FROM EMP ORDER BY ID"),
            (std::vector<std::string>{"1 E1 01", "2 E2 ", "4 E3 01"}));
  // The line above reads the same for NULL as for an empty text. A comparison with NULL is never
  // true in SQL, so the count of 1 proves that row 2 lost its NULL.
  EXPECT_EQ(Query("SELECT count(*) FROM EMP WHERE TIPO_NOM = ''"), 1);
  EXPECT_FALSE(ExecuteSql("INSERT INTO EMP (CODIGO) VALUES ('E1')"));
}

// Version 1 had no key on the totals rows: two rows of one dispatch (a
// race of two runs, or another program) stop the upgrade, and a row whose
// dispatch columns were NULL is kept with blanks, as it read.
TEST_P(SchemaUpgradeTest, TwoTotalsRowsOfOneDispatchAreListed) {
  // Row 3 repeats row 1 in all six key columns. Row 2 differs from them in ENVIO alone and is no
  // duplicate; row 4 has NULL in five of the six.
  Sql("INSERT INTO TEV (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, VALORES) VALUES "
      "('01', '01', '2026', '03', '01', '01', '100.00'), ('01', '01', '2026', '03', '01', '02', '5.00'), "
      "('01', '01', '2026', '03', '01', '01', '100.00'), ('02', NULL, NULL, NULL, NULL, NULL, '1.00')");
  SchemaUpgrade up = UpgradeSchema();
  ASSERT_EQ(up.outcome, Outcome::kRefused) << FileError();
  ASSERT_EQ(up.reported.size(), 1u);
  EXPECT_EQ(up.reported[0].table, "TEV");
  EXPECT_EQ(up.reported[0].id, 3);
  // For a key of several columns the report joins the names with ", " and, in the same order, the
  // values. It is one violation, not six.
  EXPECT_EQ(up.reported[0].column, "TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO");
  EXPECT_EQ(up.reported[0].value, "01, 01, 2026, 03, 01, 01");
  EXPECT_EQ(up.reported[0].rule, "unique (row 1 holds the same values)");

  Sql("DELETE FROM TEV WHERE ID = 3");
  up = UpgradeSchema();
  ASSERT_EQ(up.outcome, Outcome::kUpgraded) << FileError();
  EXPECT_EQ(Lines("SELECT ID, TIPO_NOM, CLASE_NOM, ENVIO, VALORES FROM TEV ORDER BY ID"),
            (std::vector<std::string>{"1 01 01 01 100.00", "2 01 01 02 5.00", "4 02   1.00"}));
  // The total differs from row 1's and is valid in itself, so only the key on the six dispatch
  // columns can refuse this row.
  EXPECT_FALSE(ExecuteSql("INSERT INTO TEV (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, VALORES) VALUES "
                          "('01', '01', '2026', '03', '01', '01', '1.00')"));
  EXPECT_EQ(Catalogue(target_), Catalogue(fresh_));
}

// Version 2 had the constraints: its tables stay as they are, rows, IDs
// and all (and the triggers of other programs on them), and the run's log
// is added, empty and held to its rules.
TEST_P(SchemaUpgradeTest, AVersionTwoDatabaseGainsTheRunLogAndKeepsItsTables) {
  // The engine moves to this database while `target_` still names the version-1 one, so the reads
  // below pass `v2` explicitly.
  const std::string v2 = NewDatabase("v2");
  ASSERT_TRUE(OpenDatabase(v2, OpenMode::kCreate)) << FileError();
  Sql(test::SchemaV2Sql(pg()));
  Sql("INSERT INTO EMP (CODIGO, F_INGRESO, TIPO_NOM, CLASE_NOM) VALUES ('E1', '2024-02-29', '01', '01'), "
      "('E2', '', '01', '01')");
  Sql("INSERT INTO TEV (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, VALORES) VALUES "
      "('01', '01', '2026', '03', '01', '01', '350.50')");
  // Any DELETE on EMP aborts while this trigger exists. An upgrade that emptied the table would
  // fail, and one that lost the trigger would be caught by the DELETE tried after it.
  if (!pg()) Sql("CREATE TRIGGER keep_emp BEFORE DELETE ON EMP BEGIN SELECT RAISE(ABORT, 'kept'); END");
  ASSERT_EQ(DatabaseSchemaVersion(), 2);
  const std::vector<std::string> emp = Lines("SELECT ID, CODIGO, F_INGRESO FROM EMP ORDER BY ID", v2);

  const SchemaUpgrade up = UpgradeSchema();
  ASSERT_EQ(up.outcome, Outcome::kUpgraded) << FileError();
  EXPECT_EQ(up.from_version, 2);
  // Two rows of EMP and one of TEV: rows of tables left in place are counted too.
  EXPECT_EQ(up.rows, 3);
  EXPECT_EQ(DatabaseSchemaVersion(), kSchemaVersion);
  EXPECT_EQ(Lines("SELECT ID, CODIGO, F_INGRESO FROM EMP ORDER BY ID", v2), emp);
  EXPECT_EQ(Lines("SELECT count(*) FROM RUN", v2), std::vector<std::string>{"0"});
  EXPECT_EQ(Lines("SELECT count(*) FROM RMS", v2), std::vector<std::string>{"0"});
  if (pg()) {
    EXPECT_EQ(Catalogue(v2), Catalogue(fresh_));
  } else {
    EXPECT_FALSE(ExecuteSql("DELETE FROM EMP"));
    // The trigger is a row of sqlite_master that a new database does not have, so it has to go
    // before the catalogues are compared.
    ASSERT_TRUE(ExecuteSql("DROP TRIGGER keep_emp")) << FileError();
    EXPECT_EQ(Catalogue(v2), Catalogue(fresh_));
  }
  EXPECT_FALSE(ExecuteSql("INSERT INTO RMS (RUN_ID, ORDEN, TEXTO) VALUES (1, 1, 'ends in a blank ')"));
  // RUN was just found empty, so a message is accepted without its run being there. The next
  // insert repeats the pair RUN_ID 1, ORDEN 1 and is refused for that alone.
  EXPECT_TRUE(ExecuteSql("INSERT INTO RMS (RUN_ID, ORDEN, TEXTO) VALUES (1, 1, 'a message')")) << FileError();
  EXPECT_FALSE(ExecuteSql("INSERT INTO RMS (RUN_ID, ORDEN, TEXTO) VALUES (1, 1, 'the same place')"));

  // Done once: a second upgrade finds the current version.
  EXPECT_EQ(UpgradeSchema().outcome, Outcome::kCurrent) << FileError();
}

// Version 3 held the same rules; on PostgreSQL its texts' and dates'
// constraints are made again in today's forms, under their names, rows
// and IDs kept. A constraint that someone dropped comes back; a row that
// it would refuse stops the upgrade, and nothing changes.
TEST_P(SchemaUpgradeTest, AVersionThreeDatabaseGetsTheRulesOfANewOne) {
  struct Case {
    const char* why;
    bool dropped;   // NVN.FECHA's constraint dropped by someone
    bool breaking;  // and a row stored that it refuses
  };
  const std::vector<Case> cases = {
      {"as version 3 made it", false, false},
      {"a rule dropped", true, false},
      {"a rule dropped and broken", true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A database for each case, numbered from `v3_0`, so that no case meets the rows or the
    // dropped rule of the one before.
    const std::string v3 = NewDatabase("v3_" + std::to_string(n++));
    ASSERT_TRUE(OpenDatabase(v3, OpenMode::kCreate)) << FileError();
    Sql(test::SchemaV3Sql(pg()));
    Sql("INSERT INTO EMP (CODIGO, F_INGRESO, TIPO_NOM, CLASE_NOM) VALUES ('E1', '2024-02-29', '01', '01'), "
        "('E2', '', '01', '01')");
    Sql("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, EMPLEADO, CONCEPTO, FECHA, F_GRABA, VALOR) VALUES "
        "('01', '01', 'E1', '0001', '2026-03-31', '2026-04-01', 12.5), ('01', '01', 'E2', '0002', '', NULL, 1)");
    Sql("INSERT INTO RUN (TIPO_NOM, CLASE_NOM, F_INICIO, H_INICIO) VALUES ('01', '01', '2026-04-01', '10:20:30')");
    // SQLite cannot drop a CHECK from a table, so there the rule is suspended for this connection
    // and the schema text stays whole. On PostgreSQL the constraint is really gone and the upgrade
    // has to put it back.
    if (c.dropped) {
      if (pg()) Sql("ALTER TABLE NVN DROP CONSTRAINT \"NVN.FECHA: a date YYYY-MM-DD or empty\"");
      else Sql("PRAGMA ignore_check_constraints = ON");
    }
    // 2026 is not a leap year, so the day does not exist although the text has the right shape.
    if (c.breaking) Sql("INSERT INTO NVN (EMPLEADO, FECHA) VALUES ('E3', '2026-02-29')");
    // Back on before the upgrade in every case: left off, the setting would let the bad inserts
    // tried at the end of the loop through.
    if (!pg()) Sql("PRAGMA ignore_check_constraints = OFF");
    ASSERT_EQ(DatabaseSchemaVersion(), 3);
    const std::vector<std::string> before = Catalogue(v3);
    const std::string rows = "SELECT ID, EMPLEADO, CONCEPTO, FECHA, F_GRABA, VALOR FROM NVN ORDER BY ID";
    const std::vector<std::string> nvn = Lines(rows, v3);
    const std::vector<std::string> emp = Lines("SELECT ID, CODIGO, F_INGRESO FROM EMP ORDER BY ID", v3);

    const SchemaUpgrade up = UpgradeSchema();
    EXPECT_EQ(up.from_version, 3);
    // These reads stand before the split between refused and upgraded because rows and IDs must be
    // the same after either.
    EXPECT_EQ(Lines(rows, v3), nvn);
    EXPECT_EQ(Lines("SELECT ID, CODIGO, F_INGRESO FROM EMP ORDER BY ID", v3), emp);
    EXPECT_EQ(Lines("SELECT ID, F_INICIO, H_INICIO FROM RUN", v3), std::vector<std::string>{"1 2026-04-01 10:20:30"});
    if (c.breaking) {
      EXPECT_EQ(up.outcome, Outcome::kRefused);
      ASSERT_EQ(up.reported.size(), 1u);
      EXPECT_EQ(up.reported[0].column, "FECHA");
      EXPECT_EQ(up.reported[0].value, "2026-02-29");
      EXPECT_EQ(DatabaseSchemaVersion(), 3);
      // On PostgreSQL the state from before lacks the dropped constraint, so a refused upgrade
      // must not have restored it, nor remade any of the others.
      EXPECT_EQ(Catalogue(v3), before);
      continue;
    }
    ASSERT_EQ(up.outcome, Outcome::kUpgraded) << FileError();
    // Two rows each in EMP and NVN and one in RUN.
    EXPECT_EQ(up.rows, 5);
    EXPECT_EQ(DatabaseSchemaVersion(), kSchemaVersion);
    EXPECT_EQ(Catalogue(v3), Catalogue(fresh_));
    EXPECT_FALSE(ExecuteSql("INSERT INTO NVN (EMPLEADO, FECHA) VALUES ('E3', '2026-02-29')"));
    EXPECT_FALSE(ExecuteSql("INSERT INTO RUN (TIPO_NOM, F_FIN) VALUES ('01', '2023-02-29')"));
    EXPECT_FALSE(ExecuteSql("INSERT INTO EMP (CODIGO) VALUES ('E3 ')"));
    EXPECT_EQ(UpgradeSchema().outcome, Outcome::kCurrent) << FileError();
  }
}

TEST_P(SchemaUpgradeTest, ADatabaseOfThisVersionIsLeftAsItIs) {
  // SetUp left the engine on the version-1 database, so the current one has to be opened again
  // before UpgradeSchema can look at it.
  ASSERT_TRUE(OpenDatabase(fresh_, OpenMode::kExisting)) << FileError();
  const std::vector<std::string> before = Catalogue(fresh_);
  const SchemaUpgrade up = UpgradeSchema();
  EXPECT_EQ(up.outcome, Outcome::kCurrent) << FileError();
  EXPECT_EQ(up.storage_set, std::vector<std::string>{});
  EXPECT_EQ(Catalogue(fresh_), before);
  EXPECT_EQ(DatabaseSchemaVersion(), kSchemaVersion);
}

// A suite name of its own, so that its tests can be instantiated for PostgreSQL alone. The tests
// of the base suite are not run again under it.
class PostgresSchemaUpgradeTest : public SchemaUpgradeTest {};

INSTANTIATE_TEST_SUITE_P(Postgres, PostgresSchemaUpgradeTest, ::testing::Values(Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>&) { return std::string("Postgres"); });

// The net pass rewrites every result row once in its transaction: MLQ
// keeps half of each page free, so that the new version of a row lands on
// its page and the update touches no index. Nothing else needs room.
TEST_P(PostgresSchemaUpgradeTest, MlqKeepsRoomOnItsPagesInANewAndAnUpgradedDatabase) {
  std::vector<std::string> expected;
  // The table names come from the database itself and only the parameters are laid down, so a new
  // table needs no change here unless it has parameters of its own. The blank in "mlq " keeps
  // longer names with that beginning apart.
  for (const std::string& line : Lines(StorageSql(), fresh_))
    expected.push_back(line.substr(0, 4) == "mlq " ? "mlq {fillfactor=50}" : line.substr(0, line.find(' ')) + " -");
  EXPECT_EQ(Lines(StorageSql(), fresh_), expected);
  // Shows that the version-1 table starts without parameters, so the fill factor found after the
  // upgrade was set by it.
  EXPECT_EQ(Lines("SELECT coalesce(reloptions::text, '-') FROM pg_class WHERE oid = 'mlq'::regclass"),
            std::vector<std::string>{"-"});

  ASSERT_EQ(UpgradeSchema().outcome, Outcome::kUpgraded) << FileError();
  // Compares the whole list, so the upgraded database must also have the same tables as the new
  // one, none more and none fewer.
  EXPECT_EQ(Lines(StorageSql()), expected);
}

// A database of this version made before MLQ had its fill factor gets it
// from UpgradeSchema (drx74 init); one that someone set on the table stays.
TEST_P(PostgresSchemaUpgradeTest, ADatabaseOfThisVersionGetsTheFillFactorItLacks) {
  struct Case {
    const char* why;
    const char* setup;  // on a new database
    std::vector<std::string> set;
    const char* options;  // MLQ's storage parameters after
  };
  // `set` is what UpgradeSchema must report as changed. A fill factor of 70 is respected and
  // nothing is reported; parameters without a fill factor are kept and 50 is added after them, the
  // order in which PostgreSQL lists them.
  const std::vector<Case> cases = {
      {"made by this program", "", {}, "{fillfactor=50}"},
      {"made without the fill factor", "ALTER TABLE MLQ RESET (fillfactor)", {"MLQ"}, "{fillfactor=50}"},
      {"a fill factor of its own", "ALTER TABLE MLQ SET (fillfactor = 70)", {}, "{fillfactor=70}"},
      {"other parameters of its own", "ALTER TABLE MLQ RESET (fillfactor); ALTER TABLE MLQ SET "
       "(autovacuum_enabled = false, toast_tuple_target = 4000)", {"MLQ"},
       "{autovacuum_enabled=false,toast_tuple_target=4000,fillfactor=50}"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string target = NewDatabase("current" + std::to_string(n++));
    ASSERT_TRUE(OpenDatabase(target, OpenMode::kCreate)) << FileError();
    ASSERT_TRUE(CreateSchema()) << FileError();
    if (*c.setup != '\0') Sql(c.setup);
    // Taken after the setup and before the upgrade, to show that no table but MLQ has its
    // parameters touched.
    const std::vector<std::string> others =
        Lines("SELECT relname, coalesce(reloptions::text, '-') FROM pg_class WHERE relnamespace = "
              "current_schema()::regnamespace AND relname <> 'mlq' ORDER BY 1", target);

    SchemaUpgrade up = UpgradeSchema();
    // The outcome is `kCurrent` even where a parameter was set, since the schema version did not
    // change; `storage_set` alone tells that something was done.
    EXPECT_EQ(up.outcome, Outcome::kCurrent) << FileError();
    EXPECT_EQ(up.storage_set, c.set);
    const std::string mlq = "SELECT reloptions::text FROM pg_class WHERE oid = 'mlq'::regclass";
    EXPECT_EQ(Lines(mlq, target), std::vector<std::string>{c.options});
    EXPECT_EQ(Lines("SELECT relname, coalesce(reloptions::text, '-') FROM pg_class WHERE relnamespace = "
                    "current_schema()::regnamespace AND relname <> 'mlq' ORDER BY 1", target),
              others);
    EXPECT_EQ(DatabaseSchemaVersion(), kSchemaVersion);

    // A second call must find nothing left to set, so running it repeatedly does no harm to
    // parameters already there.
    up = UpgradeSchema();
    EXPECT_EQ(up.outcome, Outcome::kCurrent) << FileError();
    EXPECT_EQ(up.storage_set, std::vector<std::string>{});
    EXPECT_EQ(Lines(mlq, target), std::vector<std::string>{c.options});
  }
}

class SqliteSchemaUpgradeTest : public SchemaUpgradeTest {};

INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteSchemaUpgradeTest, ::testing::Values(Backend::kSqlite),
                         [](const ::testing::TestParamInfo<Backend>&) { return std::string("Sqlite"); });

TEST_P(SqliteSchemaUpgradeTest, TriggersViewsAndOtherIndexesOfTheTablesAreKept) {
  Sql("CREATE TABLE AUDIT (CODIGO TEXT)");
  Sql("CREATE INDEX EMP_BY_NAME ON EMP (NOMBRE_1)");
  Sql("CREATE VIEW ACTIVE AS SELECT CODIGO FROM EMP WHERE ESTADO = ''");
  Sql("CREATE TRIGGER EMP_AUDIT AFTER INSERT ON EMP BEGIN INSERT INTO AUDIT VALUES (NEW.CODIGO); END");
  // Inserted while the trigger exists, so AUDIT already holds E1 when the upgrade begins.
  Sql("INSERT INTO EMP (CODIGO, ESTADO) VALUES ('E1', '')");
  const std::vector<std::string> others = Lines(
      "SELECT type, name, sql FROM sqlite_master WHERE name IN ('AUDIT', 'EMP_BY_NAME', 'ACTIVE', 'EMP_AUDIT') "
      "ORDER BY name");
  ASSERT_EQ(others.size(), 4u);

  ASSERT_EQ(UpgradeSchema().outcome, Outcome::kUpgraded) << FileError();
  EXPECT_EQ(Lines("SELECT type, name, sql FROM sqlite_master WHERE name IN ('AUDIT', 'EMP_BY_NAME', 'ACTIVE', "
                  "'EMP_AUDIT') ORDER BY name"),
            others);
  Sql("INSERT INTO EMP (CODIGO, ESTADO) VALUES ('E2', '')");
  // E1 stands here once: carrying the rows of EMP over must not fire the trigger, or it would be
  // logged again. E2 shows that the trigger still works afterwards.
  EXPECT_EQ(Lines("SELECT CODIGO FROM AUDIT ORDER BY CODIGO"), (std::vector<std::string>{"E1", "E2"}));
  EXPECT_EQ(Lines("SELECT CODIGO FROM ACTIVE ORDER BY CODIGO"), (std::vector<std::string>{"E1", "E2"}));
  // SQLite's own check that each index agrees with its table, the index added by hand included.
  EXPECT_EQ(Lines("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST_P(SqliteSchemaUpgradeTest, AColumnTheSchemaDoesNotHaveIsNotDropped) {
  Sql("ALTER TABLE EMP ADD COLUMN BADGE TEXT");
  Sql("INSERT INTO EMP (CODIGO, BADGE) VALUES ('E1', 'b-17')");
  const std::vector<std::string> before = Catalogue(target_);
  const SchemaUpgrade up = UpgradeSchema();
  // `kFailed` and not `kRefused`: no row breaks a rule, but going on would lose the data in BADGE.
  // The cause is therefore in FileError, which names the table and the column, and not in a list
  // of violations.
  EXPECT_EQ(up.outcome, Outcome::kFailed);
  EXPECT_NE(FileError().find("EMP has a column BADGE"), std::string::npos) << FileError();
  EXPECT_EQ(DatabaseSchemaVersion(), 1);
  EXPECT_EQ(Catalogue(target_), before);
  EXPECT_EQ(Lines("SELECT BADGE FROM EMP"), std::vector<std::string>{"b-17"});
}

}  // namespace
}  // namespace payroll
