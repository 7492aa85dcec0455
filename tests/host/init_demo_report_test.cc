// drx74 init, demo and report, and the demo database run end to end.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/command_runner.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

namespace fs = std::filesystem;

// A temporary folder, removed with what it holds.
class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "drx74-host-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Runs SQL on a database file through its own connection.
std::vector<std::vector<std::string>> Sql(const std::string& path, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* t = sqlite3_column_text(stmt, i);
        row.emplace_back(t != nullptr ? reinterpret_cast<const char*>(t) : "");
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

std::string One(const std::string& path, const std::string& sql) {
  const auto rows = Sql(path, sql);
  return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

TEST(InitCommand, CreatesTheSchemaOnceAndRefusesOtherFiles) {
  TempDir dir;
  const std::string fresh = dir.File("new.db");
  CommandResult r = RunCommand({"init", "--db", fresh});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(One(fresh, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'EMP'"), "1");

  // A second init changes nothing, not even a byte of the file.
  Sql(fresh, "INSERT INTO EMP (CODIGO) VALUES ('E1')");
  const std::string before = ReadFile(fresh);
  r = RunCommand({"init", "--db", fresh});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("nothing changed"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(fresh), before);

  // Files that are not payroll databases stay as they are.
  const std::string text = dir.File("notes.txt");
  WriteFile(text, "shopping list\n");
  const std::string other = dir.File("other.db");
  Sql(other, "CREATE TABLE things (name TEXT)");
  for (const std::string& path : {text, other}) {
    SCOPED_TRACE(path);
    const std::string content = ReadFile(path);
    r = RunCommand({"init", "--db", path});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is not a payroll database"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(path), content);
  }
}

TEST(DemoCommand, RefusesToOverwriteAFile) {
  TempDir dir;
  const std::string path = dir.File("demo.db");
  WriteFile(path, "keep me\n");
  const CommandResult r = RunCommand({"demo", "--db", path});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(path), "keep me\n");
}

// One demo database for the tests below, with both payroll types run for
// 2026-03 period 01.
class DemoDatabase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    db_ = dir_->File("demo.db");
    demo_ = RunCommand({"demo", "--db", db_, "--employees", "300"});
    salary_run_ = RunCommand(Run("01", "0001"));
    net_run_ = RunCommand(Run("02", "0900"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::vector<std::string> Run(const std::string& type, const std::string& run_concept) {
    return {"run",    "--db",     db_,  "--type",     type, "--class",   "01",
            "--year", "2026",     "--month", "03",    "--period", "01", "--dispatch",
            "01",     "--concept", run_concept, "--user", "demo"};
  }
  static std::vector<std::string> Report(const std::string& type) {
    return {"report", "--db",    db_,  "--type",   type, "--class", "01",
            "--year", "2026",    "--month", "03", "--period", "01"};
  }

  static TempDir* dir_;
  static std::string db_;
  static CommandResult demo_, salary_run_, net_run_;
};
TempDir* DemoDatabase::dir_ = nullptr;
std::string DemoDatabase::db_;
CommandResult DemoDatabase::demo_, DemoDatabase::salary_run_, DemoDatabase::net_run_;

TEST_F(DemoDatabase, HoldsTheCasesARunMeetsAndBothTypesRun) {
  ASSERT_EQ(demo_.status, 0) << demo_.err;
  EXPECT_EQ(One(db_, "SELECT COUNT(*) FROM EMP"), "300");
  // Inside the period, after it, inactive, without salary, salary history.
  EXPECT_NE(One(db_, "SELECT COUNT(*) FROM EMP WHERE TIPO_NOM = '01' AND "
                     "F_INGRESO > '2026-03-01' AND F_INGRESO <= '2026-03-15'"),
            "0");
  EXPECT_NE(One(db_, "SELECT COUNT(*) FROM EMP WHERE F_INGRESO > '2026-03-15'"), "0");
  EXPECT_NE(One(db_, "SELECT COUNT(*) FROM EMP WHERE ESTADO <> ''"), "0");
  EXPECT_NE(One(db_, "SELECT COUNT(*) FROM EMP WHERE CODIGO NOT IN (SELECT EMPLEADO FROM HSL)"),
            "0");
  EXPECT_NE(One(db_, "SELECT COUNT(*) FROM (SELECT EMPLEADO FROM HSL GROUP BY EMPLEADO "
                     "HAVING COUNT(*) > 1)"),
            "0");
  EXPECT_EQ(One(db_, "SELECT COUNT(*) FROM CPR"), "48");  // 2 types x 12 months x 2

  ASSERT_EQ(salary_run_.status, 0) << salary_run_.err;
  ASSERT_EQ(net_run_.status, 0) << net_run_.err;
  EXPECT_EQ(net_run_.err.find("Politica"), std::string::npos) << net_run_.err;
  for (const CommandResult* run : {&salary_run_, &net_run_}) {
    // The demo holds employees without a salary; the summary counts them.
    EXPECT_NE(run->out.find(" \u00d7 sin salario definido"), std::string::npos) << run->out;
  }
  EXPECT_EQ(One(db_, "SELECT COUNT(*) FROM TEV"), "2");
  // The net-pay run left one net novelty per employee, of the run concept.
  EXPECT_EQ(One(db_, "SELECT COUNT(*) FROM NVN WHERE TIPO_NOM = '02' AND CONCEPTO <> '0900'"),
            "0");
  EXPECT_NE(One(db_, "SELECT COUNT(*) FROM NVN WHERE TIPO_NOM = '02'"), "0");
}

TEST_F(DemoDatabase, NetPayTypeOverridesTheSolidarityFactor) {
  ASSERT_EQ(net_run_.status, 0) << net_run_.err;
  // Stored with factor 0, the override makes it 1 % of the salary.
  const auto rows = Sql(db_,
                        "SELECT s.VALOR, f.VALOR FROM MLQ s JOIN MLQ f ON f.EMPLEADO = s.EMPLEADO "
                        "AND f.ANO = s.ANO AND f.MES = s.MES AND f.PERIODO = s.PERIODO "
                        "WHERE s.CONCEPTO = '0001' AND f.CONCEPTO = '0103' AND s.VALOR > 0");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    EXPECT_NEAR(std::stod(row[1]), std::stod(row[0]) / 100.0, 0.005) << row[0];
  }
}

TEST_F(DemoDatabase, ReportAlignsItsColumnsOrWritesCsv) {
  ASSERT_EQ(salary_run_.status, 0) << salary_run_.err;
  const CommandResult table = RunCommand(Report("01"));
  ASSERT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> lines = Lines(table.out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Novelties of type 01 class 01, period 2026-03 01");
  // The novelty table: header, rule, rows, all ending at the same column
  // (names hold accented letters, which take one column each).
  auto columns = [](const std::string& s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  EXPECT_EQ(lines[2].rfind("Dispatch  Employee", 0), 0u) << lines[2];
  const std::string novelties = One(db_, "SELECT COUNT(*) FROM NVN WHERE TIPO_NOM = '01'");
  const size_t rows = std::stoul(novelties);
  ASSERT_GE(lines.size(), 4 + rows);
  for (size_t i = 3; i < 4 + rows; ++i) {
    EXPECT_EQ(columns(lines[i]), columns(lines[2])) << lines[i];
  }
  EXPECT_NE(table.out.find("Totals per concept"), std::string::npos);
  EXPECT_NE(table.out.find("Dispatch totals"), std::string::npos);

  std::vector<std::string> csv_args = Report("01");
  csv_args.push_back("--csv");
  const CommandResult csv = RunCommand(csv_args);
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> csv_lines = Lines(csv.out);
  ASSERT_FALSE(csv_lines.empty());
  EXPECT_EQ(csv_lines[0],
            "kind,dispatch,employee,name,concept,description,rows,hours,value,user,date,time,"
            "status");
  std::map<std::string, int> kinds;
  std::string concept_total;
  std::string dispatch_total;
  for (size_t i = 1; i < csv_lines.size(); ++i) {
    const std::string& l = csv_lines[i];
    const std::string kind = l.substr(0, l.find(','));
    ++kinds[kind];
    auto field = [&](int n) {
      size_t start = 0;
      for (int k = 0; k < n; ++k) start = l.find(',', start) + 1;
      return l.substr(start, l.find(',', start) - start);
    };
    if (kind == "concept_total") concept_total = field(8);
    if (kind == "dispatch_total") dispatch_total = field(8);
  }
  EXPECT_EQ(kinds["novelty"], static_cast<int>(rows));
  EXPECT_EQ(kinds["concept_total"], 1);
  EXPECT_EQ(kinds["dispatch_total"], 1);
  EXPECT_EQ(concept_total, dispatch_total);  // one concept, one dispatch
  EXPECT_EQ(dispatch_total, One(db_, "SELECT VALORES FROM TEV WHERE TIPO_NOM = '01'"));
}

}  // namespace
}  // namespace host::test
