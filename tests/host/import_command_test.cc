// drx74 import on each back end: a company's files loaded and run, each
// kind of refusal with its message, the database unchanged after any
// refusal (every table compared), --replace, --all, standard input, and a
// trigger that refuses a row in the middle of the import.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend_fixture.h"
#include "command_runner.h"
#include "csv.h"
#include "payroll/tables.h"

namespace host::test {
namespace {

using payroll::test::Contents;
using payroll::test::Rows;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

std::vector<const payroll::TableDesc*> AllTables() {
  payroll::ThreadTables& t = payroll::Tables();
  std::vector<const payroll::TableDesc*> all;
#define PAYROLL_TABLE_DESC(prefix, Type, FIELDS) all.push_back(&t.prefix.desc());
  PAYROLL_TABLES(PAYROLL_TABLE_DESC)
#undef PAYROLL_TABLE_DESC
  return all;
}

// "ID, CODIGO, ...": the table's columns in the schema's order.
std::string ColumnList(const payroll::TableDesc& t) {
  std::string s = "ID";
  for (int i = 0; i < t.field_count; ++i) s += std::string(", ") + t.fields[i].column;
  return s;
}

// Every row of every payroll table, with its id.
std::vector<Rows> Snapshot(const TempDatabase& db) {
  std::vector<Rows> all;
  for (const payroll::TableDesc* t : AllTables())
    all.push_back(db.Query("SELECT " + ColumnList(*t) + " FROM " + t->prefix +
                           " ORDER BY ID"));
  return all;
}

// Each non-empty table of `db` as DIR/TABLE.csv, header and ids included,
// the values as the database gives their text.
void WriteTables(const TempDatabase& db, const std::string& dir) {
  for (const payroll::TableDesc* t : AllTables()) {
    const Rows rows = db.Query("SELECT " + ColumnList(*t) + " FROM " + t->prefix +
                               " ORDER BY ID");
    if (rows.empty()) continue;
    std::string text;
    CsvWriter w(&text);
    w.Field("ID");
    for (int i = 0; i < t->field_count; ++i) w.Field(t->fields[i].column);
    w.EndRow();
    for (const auto& row : rows) {
      for (const auto& v : row) w.Field(v);
      w.EndRow();
    }
    ASSERT_TRUE(w.Flush());
    // Lower case, as a spreadsheet might save them.
    std::string name = t->prefix;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    WriteFile(dir + "/" + name + ".csv", text);
  }
}

class ImportCommandTest : public BackendTest {
 protected:
  std::vector<std::string> Import(std::vector<std::string> rest) const {
    std::vector<std::string> args = {"import", "--db", db().path()};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  }
  TempFolder files_;
};

TEST_P(ImportCommandTest, ACompanysFilesLoadWithTheirIdsAndRun) {
  SeedSalaryRun();
  if (HasFatalFailure()) return;
  WriteTables(db(), files_.path());
  const std::vector<Rows> source = Snapshot(db());

  TempDatabase fresh(GetParam(), Contents::kNothing);
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  ASSERT_EQ(RunCommand({"init", "--db", fresh.path()}).status, 0);
  CommandResult r = RunCommand({"import", "--db", fresh.path(), "--all", files_.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("EMP: 3 rows imported from "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("HSL: 2 rows imported from "), std::string::npos) << r.out;
  EXPECT_EQ(Snapshot(fresh), source) << "every table, ids and values, as in the source";

  // Rows added later get new ids past the imported ones.
  r = RunCommand({"import", "--db", fresh.path(), "HSL", files_.File("hsl.csv")});
  EXPECT_EQ(r.status, 2) << "the same ids again are duplicate keys";
  EXPECT_NE(r.err.find("hsl.csv:2: a duplicate key: "), std::string::npos) << r.err;
  WriteFile(files_.File("more.csv"), "EMPLEADO,F_VIGENCIA,SALARIO\nE3,2020-01-01,700.5\n");
  r = RunCommand({"import", "--db", fresh.path(), "hsl", files_.File("more.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fresh.Query("SELECT CASE WHEN ID > 2 THEN 1 ELSE 0 END, SALARIO FROM HSL WHERE EMPLEADO = 'E3'"),
            (Rows{{"1", "700.5"}}));

  // The imported company runs as the one it came from (E3 now has a salary).
  std::vector<std::string> run = RunArgs("01");
  run[2] = fresh.path();
  r = RunCommand(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fresh.QueryDouble("SELECT SUM(VALOR) FROM NVN"), 900 + 1200 + 700.5);
}

TEST_P(ImportCommandTest, FileFormsAndColumnsInAnyOrderAndCase) {
  // A byte-order mark, CRLF, a quoted comma, quote and line end, columns
  // in another order and case, a subset; the empty field is the empty date.
  WriteFile(files_.File("emp.csv"),
            "\xEF\xBB\xBF" "nombre_1,Codigo,F_INGRESO\r\n"
            "\"P\xC3\xA9rez, \"\"Ana\"\"\",E1,2024-01-15\r\n"
            "\"Luis\r\nsegundo\",E2,\r\n");
  CommandResult r = RunCommand(Import({"emp", files_.File("emp.csv")}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "EMP: 2 rows imported from " + files_.File("emp.csv") + "; 2 in the table\n");
  EXPECT_EQ(db().Query("SELECT CODIGO, NOMBRE_1, F_INGRESO, NOMBRE_2 FROM EMP ORDER BY ID"),
            (Rows{{"E1", "P\xC3\xA9rez, \"Ana\"", "2024-01-15", ""},
                  {"E2", "Luis\r\nsegundo", "", ""}}));

  // Standard input, with --replace: the table holds only the new rows.
  WriteFile(files_.File("in.csv"), "CODIGO\nE9\n");
  r = RunProgram("/bin/sh", {"-c", "exec \"$0\" import --db \"$1\" --replace EMP - < \"$2\"",
                             DRX74_COMMAND, db().path(), files_.File("in.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "EMP: 1 row imported from <stdin>, 2 replaced; 1 in the table\n");
  EXPECT_EQ(db().Query("SELECT CODIGO FROM EMP"), (Rows{{"E9"}}));
  // Without --replace rows are added.
  r = RunCommand(Import({"EMP", files_.File("emp.csv")}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(db().Count("EMP"), 3);
}

// Each kind of refusal: its messages (on standard error, after
// "drx74 import: ") and the database exactly as it was.
TEST_P(ImportCommandTest, EveryRefusalIsListedAndNothingIsLoaded) {
  SeedSalaryRun();
  if (HasFatalFailure()) return;
  const std::vector<Rows> before = Snapshot(db());
  struct Case {
    const char* name;
    std::string table;
    std::string csv;
    std::vector<std::string> errors;  // each "F:LINE: ..." with F the file
  };
  const Case cases[] = {
      {"values breaking each rule",
       "EMP",
       "CODIGO,F_INGRESO,NOMBRE_1\n"
       "E7,2024-13-01,ok\n"
       "E8 ,2024-02-30,\"two\nlines\"\n"
       "\"E9\",,\"" + std::string(61, 'x') + "\"\n",
       {"F:2: F_INGRESO \"2024-13-01\": EMP.F_INGRESO: a date YYYY-MM-DD or empty",
        "F:3: CODIGO \"E8 \": EMP.CODIGO: at most 20 bytes, no NUL or trailing blank",
        "F:3: F_INGRESO \"2024-02-30\": EMP.F_INGRESO: a date YYYY-MM-DD or empty",
        "F:5: NOMBRE_1 \"" + std::string(61, 'x') +
            "\": EMP.NOMBRE_1: at most 60 bytes, no NUL or trailing blank",
        "4 refusals"}},
      {"numbers", "HSL",
       "EMPLEADO,SALARIO,ID\nE1,1.234,50\nE1,\"1,234\",51\nE1,1e999,52\nE1,12,x\nE1,nan,0\n",
       {"F:3: SALARIO \"1,234\": HSL.SALARIO: a finite number",
        "F:4: SALARIO \"1e999\": HSL.SALARIO: a finite number",
        "F:5: ID \"x\": HSL.ID: a whole number from 1 up",
        "F:6: SALARIO \"nan\": HSL.SALARIO: a finite number",
        "F:6: ID \"0\": HSL.ID: a whole number from 1 up"}},
      {"unknown and repeated columns", "EMP", "CODIGO,SUELDO,codigo\nE7,1,E8\n",
       {"F:1: column \"SUELDO\": no column of EMP (ID, CODIGO, NOMBRE_1,",
        "F:1: column \"codigo\" named twice"}},
      {"no header", "EMP", "", {"F:1: no header row naming the columns (the file is empty)"}},
      {"fields too many or too few", "EMP", "CODIGO,NOMBRE_1\nE7\nE8,a,b\nE9,c\n",
       {"F:2: 1 field where the header names 2", "F:3: 3 fields where the header names 2"}},
      {"not utf-8", "EMP", "CODIGO,NOMBRE_1\nE7,ok\nE8,Nu\xF1" "ez\n",
       {"F:3: bytes that are not UTF-8"}},
      {"a quote out of place", "EMP", "CODIGO\nE7\"x\n",
       {"F:2: a quote inside an unquoted field"}},
      {"duplicate keys, in the file and with the table", "EMP", "CODIGO\nE7\nE1\nE7\n",
       {"F:3: a duplicate key: ", "F:4: a duplicate key: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = files_.File("in.csv");
    WriteFile(file, c.csv);
    const CommandResult r = RunCommand(Import({c.table, file}));
    EXPECT_EQ(r.status, 2) << r.err;
    size_t at = 0;
    for (std::string want : c.errors) {
      if (want.starts_with("F:")) want = "drx74 import: " + file + want.substr(1);
      const size_t found = r.err.find(want, at);
      EXPECT_NE(found, std::string::npos) << "want \"" << want << "\" in order in:\n" << r.err;
      if (found != std::string::npos) at = found + want.size();
    }
    EXPECT_NE(r.err.find("; nothing imported\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Snapshot(db()), before);
  }

  // A hundred refusals are listed, the rest counted.
  std::string many = "CODIGO,F_INGRESO\n";
  for (int i = 0; i < 130; ++i) many += "X" + std::to_string(i) + ",2024-1-1\n";
  WriteFile(files_.File("many.csv"), many);
  CommandResult r = RunCommand(Import({"EMP", files_.File("many.csv")}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Lines(r.err).size(), 102u) << r.err;
  EXPECT_NE(r.err.find("many.csv:101: F_INGRESO \"2024-1-1\""), std::string::npos);
  EXPECT_EQ(r.err.find("many.csv:102: "), std::string::npos);
  EXPECT_NE(r.err.find("drx74 import: and 30 more refusals\n"
                       "drx74 import: 130 refusals; nothing imported\n"),
            std::string::npos)
      << r.err;

  // --all: a file named for no table is refused, naming it, before the
  // database is touched; a refusal in any file leaves every table as it was.
  TempFolder dir;
  WriteFile(dir.File("EMP.csv"), "CODIGO\nE7\n");
  WriteFile(dir.File("staff.csv"), "CODIGO\nE8\n");
  WriteFile(dir.File("notes.txt"), "not a table\n");
  r = RunCommand(Import({"--all", dir.path()}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "drx74 import: " + dir.File("staff.csv") +
                       ": no payroll table is named \"staff\"\ndrx74 import: nothing imported\n");
  std::remove(dir.File("staff.csv").c_str());
  WriteFile(dir.File("hsl.CSV"), "EMPLEADO,SALARIO\nE7,abc\n");
  r = RunCommand(Import({"--replace", "--all", dir.path()}));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(dir.File("hsl.CSV") + ":2: SALARIO \"abc\": HSL.SALARIO: a finite number"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Snapshot(db()), before) << "EMP neither emptied nor added to";

  // A table that is no payroll table, and a missing file: usage errors.
  r = RunCommand(Import({"STAFF", files_.File("many.csv")}));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no payroll table is named \"STAFF\""), std::string::npos) << r.err;
  r = RunCommand(Import({"EMP", files_.File("absent.csv")}));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot open " + files_.File("absent.csv") + ": No such file"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Snapshot(db()), before);
}

// A trigger refuses one row in the middle of the import (after whole
// batches went in): the row is named with its line, and nothing is left.
TEST_P(ImportCommandTest, ARowTheEngineRefusesLeavesNothing) {
  SeedSalaryRun();
  if (HasFatalFailure()) return;
  const std::vector<Rows> before = Snapshot(db());
  if (GetParam() == payroll::test::Backend::kSqlite) {
    ASSERT_TRUE(db().Exec("CREATE TRIGGER refuse_hsl BEFORE INSERT ON HSL WHEN NEW.EMPLEADO = "
                          "'BAD' BEGIN SELECT RAISE(ABORT, 'no salary for BAD'); END"));
  } else {
    ASSERT_TRUE(db().Exec("CREATE FUNCTION refuse_hsl() RETURNS trigger LANGUAGE plpgsql AS "
                          "$$BEGIN IF NEW.EMPLEADO = 'BAD' THEN RAISE EXCEPTION 'no salary for "
                          "BAD'; END IF; RETURN NEW; END$$"));
    ASSERT_TRUE(db().Exec("CREATE TRIGGER refuse_hsl BEFORE INSERT ON HSL FOR EACH ROW "
                          "EXECUTE FUNCTION refuse_hsl()"));
  }
  std::string csv = "EMPLEADO,F_VIGENCIA,SALARIO\n";
  for (int i = 0; i < 10000; ++i)
    csv += (i == 9000 ? std::string("BAD") : "E" + std::to_string(i)) + ",2024-01-01,100\n";
  WriteFile(files_.File("hsl.csv"), csv);
  CommandResult r = RunCommand(Import({"HSL", files_.File("hsl.csv")}));
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("hsl.csv:9002: the database refused the row: "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("no salary for BAD"), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.err).size(), 2u) << r.err;
  EXPECT_EQ(Snapshot(db()), before);

  if (GetParam() == payroll::test::Backend::kSqlite) {
    // A trigger that ends the transaction: the import is lost (exit 4).
    ASSERT_TRUE(db().Exec("DROP TRIGGER refuse_hsl"));
    ASSERT_TRUE(db().Exec("CREATE TRIGGER end_hsl BEFORE INSERT ON HSL WHEN NEW.EMPLEADO = "
                          "'BAD' BEGIN SELECT RAISE(ROLLBACK, 'import ended'); END"));
    r = RunCommand(Import({"--replace", "HSL", files_.File("hsl.csv")}));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("import ended"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing imported"), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(db()), before);
  }
}

TEST_P(ImportCommandTest, RefusesADatabaseThatIsNoPayrollOne) {
  WriteFile(files_.File("emp.csv"), "CODIGO\nE1\n");
  const std::string other = files_.File("other.db");
  ASSERT_EQ(RunProgram("sqlite3", {other, "CREATE TABLE T (X)"}).status, 0);
  CommandResult r = RunCommand({"import", "--db", other, "EMP", files_.File("emp.csv")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is not a payroll database"), std::string::npos) << r.err;
  ASSERT_TRUE(db().Exec("UPDATE PAYROLL_SCHEMA SET VERSION = 1"));
  r = RunCommand(Import({"EMP", files_.File("emp.csv")}));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("holds payroll schema version 1"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportCommandTest, kBackendValues, BackendParamName);

}  // namespace
}  // namespace host::test
