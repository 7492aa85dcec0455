// drx74 export on each back end: the header and the values in the form the
// schema holds them, reals that read back as the same double, every table
// with --all into files of their owner, and the failures it reports.
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csv.h"
#include "data/table_registry.h"
#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "payroll/error.h"
#include "payroll/host/bulk_append.h"
#include "payroll/tables.h"
#include "support/on_each_backend.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

// Each test runs against a fresh database of the back end in its parameter. The cases fill it by
// SQL or through a table's own record, run drx74 export as a command, and compare its exit status,
// output and files with what they put in. CsvRows and ModeOf turn the written files back into
// fields and permission bits.
class ExportCommandTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // Under 022 a file created with the usual 0666 would come out as 0644, so the 0600 and 0700
    // expected below can only come from the command itself. It is set before the skip below
    // because TearDown runs for a skipped test too and restores the saved value.
    saved_umask_ = ::umask(022);  // the command inherits it
    db_ = std::make_unique<TempDatabase>(GetParam());
    if (db_->unavailable()) GTEST_SKIP() << db_->error();
    ASSERT_TRUE(db_->ok()) << db_->error();
  }
  void TearDown() override { ::umask(saved_umask_); }

  TempDatabase& db() { return *db_; }

 private:
  std::unique_ptr<TempDatabase> db_;
  mode_t saved_umask_ = 0;
};

// The rows of a CSV text, each as its fields.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  CsvReader reader = CsvReader::FromText(text);
  CsvReader::Status s;
  while ((s = reader.Next()) == CsvReader::Status::kRow) {
    std::vector<std::string>& row = rows.emplace_back();
    for (size_t i = 0; i < reader.size(); ++i) row.emplace_back(reader.field(i));
  }
  // The loop stops on any status but kRow; only kEnd means that the whole text was read. After a
  // malformed row the test fails here, but the rows before it are still returned.
  EXPECT_EQ(s, CsvReader::Status::kEnd) << reader.error() << " at line " << reader.error_line();
  return rows;
}

// The mask drops the file type: a regular file's 0100600 becomes 0600. If stat fails, the zeroed
// struct gives 0, which matches no mode expected here.
mode_t ModeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_P(ExportCommandTest, WritesEveryColumnInTheSchemasForm) {
  // Texts that need quoting, accents, an empty date, a time, a decimal, and
  // reals printed whole, with their shortest digits and never with an
  // exponent; rows in ID order whatever their key order.
  ASSERT_TRUE(db().Command(
      "INSERT INTO TEV (ID, TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, HORAS, VALORES, NUMERO, USUARIO, "
      "FECHA, HORA, ESTADO) VALUES "
      "(7, '02', '01', '2026', '03', '01', '01', 0.30000000000000004, '-0.25', 1e21, 'Peña, \"la jefa\"', "
      "'2026-03-16', '14:05:09', 'A'),"
      "(3, '01', '01', '2026', '03', '02', '01', 1423500, '350.50', 0.0000001, 'two\nlines', '', '', '')"));
  // The lower-case name must find TEV.
  const CommandResult r = RunCommand({"export", "--db", db().path(), "tev"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The whole text is compared, so column order, quoting and line ends count too. Row 3 comes
  // first although it was inserted second, 1e21 is a 1 with 21 zeros, and the decimal 350.50 keeps
  // its last zero.
  EXPECT_EQ(r.out,
            "ID,TIPO_NOM,CLASE_NOM,ANO,MES,PERIODO,ENVIO,HORAS,VALORES,NUMERO,USUARIO,FECHA,HORA,ESTADO\n"
            "3,01,01,2026,03,02,01,1423500,350.50,0.0000001,\"two\nlines\",,,\n"
            "7,02,01,2026,03,01,01,0.30000000000000004,-0.25,1000000000000000000000,"
            "\"Peña, \"\"la jefa\"\"\",2026-03-16,14:05:09,A\n");
  // "-" is standard output too; an empty table is its header alone.
  const CommandResult empty = RunCommand({"export", "--db", db().path(), "CPT", "-"});
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out,
            "ID,CODIGO,DESCRIPCION,TIPONM,PRIORIDAD,MARCA_1,MOD_PREST,MARCA_2,TIEMPO,VALOR,FACTOR,POL_PERIOD,"
            "POL_RESTRIC,AGRUP_TRAB,DATONM,ASOCIACION,TABLA\n");
}

TEST_P(ExportCommandTest, RealsReadBackAsTheSameDouble) {
  // These are the edges of the double format: neighbours of 1, the smallest and largest
  // magnitudes, and 2^53 + 1, which no double holds, so the literal is already 9007199254740992
  // when stored.
  const std::vector<double> values = {1.0 / 3,
                                      2.0 / 3 * 1e10,
                                      std::nextafter(1.0, 2.0),
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::max(),
                                      -std::numeric_limits<double>::min(),
                                      123456.789,
                                      9007199254740993.0,
                                      0.0};
  auto& hsl = payroll::Tables().HSL;
  ASSERT_TRUE(hsl.Open()) << payroll::FileError();
  {
    // The values go in as doubles from the record, not as numbers written into an SQL text. The
    // block ends the loader's life before the table is closed.
    payroll::BulkAppend load(hsl);
    for (double v : values) {
      hsl.Clear();
      hsl.rec.empleado = "E";
      hsl.rec.salario = v;
      ASSERT_TRUE(load.Add());
    }
    ASSERT_TRUE(load.Finish()) << payroll::FileError();
  }
  hsl.Close();
  const CommandResult r = RunCommand({"export", "--db", db().path(), "HSL"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = CsvRows(r.out);
  ASSERT_EQ(rows.size(), values.size() + 1);
  for (size_t i = 0; i < values.size(); ++i) {
    // Column 3 is SALARIO. Pairing row i + 1 with values[i] relies on the IDs rising in the order
    // the rows were added.
    const std::string& text = rows[i + 1][3];
    SCOPED_TRACE(text);
    // Without an exponent the smallest denormal, 5e-324, needs 323 zeros between the point and its
    // 5.
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
    double back = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    // from_chars stops at the first character it cannot use, so the end must be checked as well or
    // trailing characters would go unnoticed.
    ASSERT_TRUE(ec == std::errc() && end == text.data() + text.size());
    // Comparing bytes also tells 0.0 from -0.0, which == takes as equal.
    EXPECT_EQ(std::memcmp(&back, &values[i], sizeof back), 0) << back << " for " << values[i];
  }
}

TEST_P(ExportCommandTest, AllWritesEveryTableIntoFilesOfItsOwner) {
  ASSERT_TRUE(db().Command("INSERT INTO EMP (CODIGO, NOMBRE_1) VALUES ('E1', 'Ana'), ('E2', 'Luis')"));
  ASSERT_TRUE(db().Command("INSERT INTO CPT (CODIGO) VALUES ('0001')"));
  TempFolder folder;
  const std::string dir = folder.File("new/backup");
  // Only the parent is made here; the command has to create "backup" itself, with the mode checked
  // below.
  ASSERT_EQ(::mkdir(folder.File("new").c_str(), 0755), 0);
  CommandResult r = RunCommand({"export", "--db", db().path(), "--all", dir});
  ASSERT_EQ(r.status, 0) << r.err;
  int n = 0;
  const payroll::TableDesc* const* all = payroll::AllTables(&n);
  // Three rows are the two of EMP and the one of CPT, so every other table must be empty.
  EXPECT_NE(r.out.find(" 3 rows in " + std::to_string(n) + " files"), std::string::npos) << r.out;
  EXPECT_EQ(ModeOf(dir), 0700u);
  for (int i = 0; i < n; ++i) {
    const std::string path = dir + "/" + all[i]->prefix + ".csv";
    SCOPED_TRACE(path);
    EXPECT_EQ(ModeOf(path), 0600u);
    const auto rows = CsvRows(ReadFile(path));
    ASSERT_FALSE(rows.empty());
    // field_count leaves out the ID column, hence the 1: TEV has 13 fields and 14 names in its
    // header.
    EXPECT_EQ(rows[0].size(), static_cast<size_t>(all[i]->field_count) + 1);
    EXPECT_EQ(static_cast<int64_t>(rows.size()) - 1, db().Count(all[i]->prefix));
  }
  // Row 2 is E2, after the header and E1; column 2 is NOMBRE_1, after ID and CODIGO.
  EXPECT_EQ(CsvRows(ReadFile(dir + "/EMP.csv"))[2][2], "Luis");

  // Again into the same folder: an existing file is replaced and keeps the
  // mode it was given.
  ASSERT_EQ(::chmod((dir + "/EMP.csv").c_str(), 0640), 0);
  // With one row fewer the new file is shorter, so any remainder of the old contents would show in
  // the row count below.
  ASSERT_TRUE(db().Command("DELETE FROM EMP WHERE CODIGO = 'E2'"));
  r = RunCommand({"export", "--db", db().path(), "--all", dir});
  ASSERT_EQ(r.status, 0) << r.err;
  // 0640 is neither the command's own 0600 nor the 0644 that the umask would give, so it can only
  // be the mode set above.
  EXPECT_EQ(ModeOf(dir + "/EMP.csv"), 0640u);
  EXPECT_EQ(CsvRows(ReadFile(dir + "/EMP.csv")).size(), 2u);

  // One table to a file, also owner-only.
  r = RunCommand({"export", "--db", db().path(), "emp", folder.File("emp.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(": 1 row of EMP written to " + folder.File("emp.csv")), std::string::npos) << r.out;
  EXPECT_EQ(ModeOf(folder.File("emp.csv")), 0600u);
  // The table has not changed since the second --all, so both ways of exporting it must give the
  // same bytes.
  EXPECT_EQ(ReadFile(folder.File("emp.csv")), ReadFile(dir + "/EMP.csv"));
}

TEST_P(ExportCommandTest, RefusesAndReportsWhatItCannotDo) {
  TempFolder folder;
  ASSERT_TRUE(db().Command("INSERT INTO EMP (CODIGO) VALUES ('E1')"));
  const std::string plain = folder.File("plain");
  std::ofstream(plain) << "a file\n";
  // Status 2 goes with requests refused or a target that cannot be created, 5 with output that
  // fails while being written. The text in says need only occur somewhere in standard error.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {"no such table", {"export", "--db", db().path(), "EMPLOYEES"}, 2, "no payroll table \"EMPLOYEES\""},
      {"a table and --all", {"export", "--db", db().path(), "EMP", "--all", folder.path()}, 2, "either"},
      {"nothing to export", {"export", "--db", db().path()}, 2, "name the table"},
      {"three operands", {"export", "--db", db().path(), "EMP", "a.csv", "b.csv"}, 2, "unexpected argument"},
      {"a folder that is missing", {"export", "--db", db().path(), "EMP", folder.File("none/emp.csv")}, 2,
       "cannot create"},
      {"--all onto a file", {"export", "--db", db().path(), "--all", plain}, 2, "cannot create the folder"},
      {"a full disk", {"export", "--db", db().path(), "EMP", "/dev/full"}, 5, "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult r = RunCommand(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // Standard output that cannot be written.
  const CommandResult full = RunWithOutputTo({"export", "--db", db().path(), "EMP"}, "/dev/full");
  // On Linux /dev/full opens normally and fails each write with "no space left", so the error
  // appears only once the rows are written or flushed.
  EXPECT_EQ(full.status, 5) << full.err;
  // A database that is not a payroll database.
  const std::string other = folder.File("other.db");
  {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the command opens it.
    std::ofstream(other) << "not a database at all, just text\n";
  }
  // The target is a file whatever the back end of the parameter.
  const CommandResult not_payroll = RunCommand({"export", "--db", other, "EMP"});
  EXPECT_EQ(not_payroll.status, 2);
  EXPECT_NE(not_payroll.err.find("is not a payroll database"), std::string::npos) << not_payroll.err;
}

INSTANTIATE_TEST_SUITE_P(Backends, ExportCommandTest, kBackendValues, BackendParamName);

}  // namespace
}  // namespace host::test
