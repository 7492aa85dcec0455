// The record store on a real SQLite file: scans, fetches, writes, installed
// statements, streamed mode and the schema.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/binding.h"
#include "payroll/database.h"
#include "payroll/error.h"
#include "payroll/tables.h"
#include "sqlite/sql_params.h"

namespace payroll {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/payroll-store-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/payroll.db";
    ASSERT_TRUE(OpenDatabase(path_, OpenMode::kCreate)) << FileError();
    ASSERT_TRUE(CreateSchema()) << FileError();
  }
  void TearDown() override {
    CloseDatabase();
    std::filesystem::remove_all(dir_);
  }

  void Sql(const std::string& sql) { ASSERT_TRUE(ExecuteSql(sql)) << sql << ": " << FileError(); }

  // Reads a single integer with a separate connection, as another program would.
  long long Query(const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    long long v = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
  }

  std::string dir_;
  std::string path_;
};

TEST_F(StoreTest, ScanStartsAtKeyFollowsKeyOrderAndEndsWithError) {
  // Inserted out of order; equal keys of CAD keep insertion order.
  Sql("INSERT INTO CAD (AGRUPADOR, CONCEPTO, PORCENTAJE) VALUES "
      "('B', '02', 1), ('A', '09', 2), ('B', '01', 3), ('B', '01', 4), ('C', '00', 5), ('B', '01', 6)");
  auto& cad = Tables().CAD;
  ASSERT_TRUE(cad.Open());
  cad.Clear(ClearMode::kLowest);
  cad.rec.agrupador = "B";
  ASSERT_TRUE(cad.Set(key::kCadLlave));
  std::vector<std::string> seen;
  while (cad.Next()) seen.push_back(cad.rec.agrupador.str() + cad.rec.concepto.str() + ":" +
                                    std::to_string(static_cast<int>(cad.rec.porcentaje)));
  EXPECT_EQ(ErrorCode(), kNoRecord);
  EXPECT_EQ(seen, (std::vector<std::string>{"B01:3", "B01:4", "B01:6", "B02:1", "C00:5"}));
  // At the end the record keeps the last row read.
  EXPECT_EQ(cad.rec.agrupador.view(), "C");
}

TEST_F(StoreTest, LongScanWithEqualKeysCrossesBatchesWithoutRepeatsOrGaps) {
  Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO CAD (AGRUPADOR, CONCEPTO, PORCENTAJE) SELECT 'A', printf('%02d', i % 7), i FROM n");
  auto& cad = Tables().CAD;
  ASSERT_TRUE(cad.Open());
  cad.Clear(ClearMode::kLowest);
  ASSERT_TRUE(cad.Set(key::kCadLlave));
  int count = 0;
  std::string last_concept;
  double last_value = 0;
  while (cad.Next()) {
    const std::string c = cad.rec.concepto.str();
    if (c == last_concept) EXPECT_GT(cad.rec.porcentaje, last_value) << "insertion order within equal keys";
    else EXPECT_GT(c, last_concept);
    last_concept = c;
    last_value = cad.rec.porcentaje;
    ++count;
  }
  EXPECT_EQ(count, 3000);
}

TEST_F(StoreTest, ScanSurvivesUpdatesAndDeletesOfTheRowsItRead) {
  Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
      "INSERT INTO MLQ (TIPO_NOM, EMPLEADO, CONCEPTO, VALOR) SELECT '01', printf('E%03d', i), '0001', i FROM n");
  auto& mlq = Tables().MLQ;
  ASSERT_TRUE(mlq.Open());
  mlq.Clear(ClearMode::kLowest);
  ASSERT_TRUE(mlq.Set(key::kMlqLlave));
  int seen = 0;
  while (mlq.Next()) {
    ++seen;
    if (seen % 2 == 0) {
      ASSERT_TRUE(mlq.Delete());
    } else {
      mlq.rec.valor *= 10;
      ASSERT_TRUE(mlq.Put());
    }
  }
  EXPECT_EQ(seen, 100);
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), 50);
  EXPECT_EQ(Query("SELECT sum(VALOR) FROM MLQ"), 10 * 2500);  // 1 + 3 + ... + 99 = 2500
}

TEST_F(StoreTest, MissedFetchLeavesTheRecordAsItWas) {
  Sql("INSERT INTO CPT (CODIGO, DESCRIPCION, FACTOR) VALUES ('0001', 'Sueldo', 100)");
  auto& cpt = Tables().CPT;
  ASSERT_TRUE(cpt.Open());
  cpt.Clear();
  cpt.rec.codigo = "0001";
  ASSERT_TRUE(cpt.Fetch(key::kCptLlave));
  EXPECT_EQ(cpt.rec.descripcion.view(), "Sueldo");
  EXPECT_EQ(cpt.rec.factor, 100.0);

  cpt.rec.codigo = "0404";
  EXPECT_FALSE(cpt.Fetch(key::kCptLlave));
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  EXPECT_EQ(Error(), "Record Not Found");
  EXPECT_EQ(cpt.rec.codigo.view(), "0404");
  EXPECT_EQ(cpt.rec.descripcion.view(), "Sueldo");
  EXPECT_EQ(cpt.rec.factor, 100.0);
}

TEST_F(StoreTest, TextsAreCutToTheirWidthsAndWrittenWithoutTrailingBlanks) {
  auto& cpt = Tables().CPT;
  ASSERT_TRUE(cpt.Open());
  cpt.Clear();
  cpt.rec.codigo = "12345678";
  cpt.rec.descripcion = "Auxilio   ";
  EXPECT_EQ(cpt.rec.codigo.view(), "1234");
  ASSERT_TRUE(cpt.Add());
  EXPECT_EQ(Query("SELECT count(*) FROM CPT WHERE CODIGO = '1234' AND DESCRIPCION = 'Auxilio'"), 1);

  // A longer text written by another program reads cut to the width.
  Sql("INSERT INTO CPT (CODIGO, TIPONM) VALUES ('9999', 'ABC')");
  cpt.Clear();
  cpt.rec.codigo = "9999";
  ASSERT_TRUE(cpt.Fetch(key::kCptLlave));
  EXPECT_EQ(cpt.rec.tiponm.view(), "A");
}

TEST_F(StoreTest, NullColumnsReadAsBlankOrZero) {
  // Another program inserts a row naming only some columns.
  Sql("INSERT INTO EMP (CODIGO, TIPO_NOM, CLASE_NOM) VALUES ('E1', '01', '01')");
  Sql("UPDATE EMP SET NOMBRE_1 = NULL, F_INGRESO = NULL");
  Sql("INSERT INTO TEV (TIPO_NOM, HORAS, VALORES, NUMERO, HORA) VALUES ('01', NULL, NULL, NULL, NULL)");
  auto& emp = Tables().EMP;
  ASSERT_TRUE(emp.Open());
  emp.Clear();
  emp.rec.nombre_1 = "stale";
  emp.rec.f_ingreso = Date{5};
  emp.rec.codigo = "E1";
  ASSERT_TRUE(emp.Fetch(key::kEmpCodigo));
  EXPECT_EQ(emp.rec.nombre_1.view(), "");
  EXPECT_TRUE(emp.rec.f_ingreso.empty());
  EXPECT_EQ(emp.rec.estado.view(), "");

  auto& tev = Tables().TEV;
  ASSERT_TRUE(tev.Open());
  ASSERT_TRUE(tev.InstallSql("SELECT * FROM TEV"));
  ASSERT_EQ(tev.AccessNext(), 0);
  EXPECT_EQ(tev.rec.horas, 0.0);
  EXPECT_EQ(tev.rec.numero, 0.0);
  EXPECT_EQ(tev.rec.valores.ToString(2), "0.00");
  EXPECT_EQ(tev.rec.hora.value, 0);
}

TEST_F(StoreTest, DatesTimesAndDecimalsAreStoredAsText) {
  auto& tev = Tables().TEV;
  ASSERT_TRUE(tev.Open());
  tev.Clear();
  tev.rec.tipo_nom = "01";
  tev.rec.valores = *Decimal::Parse("350.5");
  tev.rec.fecha = *MakeDate(2026, 12, 22);
  tev.rec.hora = *MakeTime(9, 5, 7);
  ASSERT_TRUE(tev.Add());
  EXPECT_EQ(Query("SELECT count(*) FROM TEV WHERE VALORES = '350.50' AND FECHA = '2026-12-22' "
                  "AND HORA = '09:05:07'"), 1);
}

TEST_F(StoreTest, InstalledStatementRowsComeBackAndCanBeDeletedOneByOne) {
  Sql("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, EMPLEADO, ANO, MES, PERIODO, VALOR) VALUES "
      "('01', '01', 'A''1', '2026', '01', '01', 1), ('01', '01', 'A''1', '2026', '01', '02', 2), "
      "('01', '01', 'A''1', '2026', '02', '01', 3), ('01', '01', 'B', '2026', '01', '01', 4)");
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.InstallSql("SELECT * FROM NVN  WHERE NVN.EMPLEADO = 'A''1' AND NVN.ANO || NVN.MES = '202601'   "));
  std::vector<double> values;
  while (nvn.AccessNext() == 0) {
    values.push_back(nvn.rec.valor);
    EXPECT_EQ(nvn.rec.empleado.view(), "A'1");
    ASSERT_TRUE(nvn.Delete());
  }
  EXPECT_EQ(ErrorCode(), kNoRecord);
  EXPECT_EQ(values, (std::vector<double>{1, 2}));
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 2);
}

TEST_F(StoreTest, RefusedStatementSetsTheErrorIndicatorWithTheDriversText) {
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  struct Case {
    const char* sql;
    const char* driver_text_part;
  };
  const Case cases[] = {
      {"SELECT * FROM NO_SUCH_TABLE", "no such table"},
      {"SELEC * FROM NVN", "syntax error"},
      {"SELECT * FROM NVN; DELETE FROM NVN", "only one statement"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(nvn.InstallSql(c.sql)) << c.sql;
    EXPECT_EQ(ErrorCode(), kDriverError) << c.sql;
    EXPECT_EQ(Error(), "File System Error") << c.sql;
    EXPECT_NE(FileError().find(c.driver_text_part), std::string::npos) << c.sql << ": " << FileError();
    EXPECT_NE(nvn.AccessNext(), 0) << "nothing installed after " << c.sql;
  }
}

TEST_F(StoreTest, StreamedAppendsAreAllThereAfterClose) {
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.Stream());
  for (int i = 1; i <= 500; ++i) {
    nvn.Clear();
    nvn.rec.consecutivo = i;
    nvn.rec.empleado = "E" + std::to_string(i);
    ASSERT_TRUE(nvn.Add());
  }
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0) << "other connections see nothing before close";
  nvn.Close();
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 500);
}

TEST_F(StoreTest, StreamedAppendsAreGoneAfterACrashBeforeClose) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto& nvn = Tables().NVN;
    if (!nvn.Open() || !nvn.Stream()) _exit(10);
    for (int i = 1; i <= 100; ++i) {
      nvn.Clear();
      nvn.rec.consecutivo = i;
      if (!nvn.Add()) _exit(11);
    }
    _exit(0);  // dies without closing the table
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  CloseDatabase();
  ASSERT_TRUE(OpenDatabase(path_));
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0);
}

TEST_F(StoreTest, HostTransactionRollsBackAStreamNestedInIt) {
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(BeginTransaction());
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.Stream());
  nvn.Clear();
  ASSERT_TRUE(nvn.Add());
  nvn.Close();
  RollbackTransaction();
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0);

  ASSERT_TRUE(BeginTransaction());
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.Stream());
  ASSERT_TRUE(nvn.Add());
  nvn.Close();
  ASSERT_TRUE(CommitTransaction());
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 1);
}

TEST_F(StoreTest, AFailedAppendReportsTheEnginesText) {
  Sql("CREATE TRIGGER refuse BEFORE INSERT ON NVN BEGIN SELECT RAISE(ABORT, 'novelties are locked'); END");
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  nvn.Clear();
  EXPECT_FALSE(nvn.Add());
  EXPECT_EQ(ErrorCode(), kDriverError);
  EXPECT_NE(FileError().find("novelties are locked"), std::string::npos);

  auto& cpt = Tables().CPT;
  ASSERT_TRUE(cpt.Open());
  cpt.Clear();
  cpt.rec.codigo = "0001";
  ASSERT_TRUE(cpt.Add());
  EXPECT_FALSE(cpt.Add());
  EXPECT_EQ(ErrorCode(), kDuplicateKey);
}

TEST_F(StoreTest, OperationsOnAClosedTableFail) {
  auto& emp = Tables().EMP;
  emp.Close();
  EXPECT_FALSE(emp.Fetch(key::kEmpCodigo));
  EXPECT_EQ(ErrorCode(), kFileNotOpen);
  EXPECT_FALSE(emp.Add());
  EXPECT_EQ(emp.Records(), 0);
  EXPECT_TRUE(emp.Flush()) << "flushing a closed table does nothing";
}

TEST_F(StoreTest, RelationManagerCountsOpens) {
  auto& emp = Tables().EMP;
  ASSERT_TRUE(emp.RelateOpen(0));
  ASSERT_TRUE(emp.RelateOpen(0));
  emp.RelateClose(0);
  EXPECT_TRUE(emp.is_open());
  emp.RelateClose(0);
  EXPECT_FALSE(emp.is_open());
}

TEST_F(StoreTest, ReadOnlyTablesRefuseWrites) {
  auto& cpt = Tables().CPT;
  ASSERT_TRUE(cpt.Open(kReadOnly));
  cpt.Clear();
  EXPECT_FALSE(cpt.Add());
  EXPECT_EQ(ErrorCode(), kAccessDenied);
}

TEST_F(StoreTest, BoundNamesAreVisibleUntilTheScopeCloses) {
  auto& emp = Tables().EMP;
  BindOpen(kBindInherit);
  BindRecord(emp);
  emp.rec.codigo = "E77";
  auto f = BindLookup("EMP:CODIGO");
  ASSERT_TRUE(f.has_value());
  EXPECT_STREQ(static_cast<const char*>(f->address), "E77");
  BindOpen(kBindIsolated);
  EXPECT_FALSE(BindLookup("EMP:CODIGO").has_value());
  BindClose();
  EXPECT_TRUE(BindLookup("EMP:CODIGO").has_value());
  BindClose();
  EXPECT_FALSE(BindLookup("EMP:CODIGO").has_value());
}

TEST_F(StoreTest, SchemaIsKeptAndForeignDatabasesAreRefused) {
  EXPECT_TRUE(IsPayrollDatabase());
  Sql("INSERT INTO VSY (CPT_SALARIO) VALUES ('0001')");
  ASSERT_TRUE(CreateSchema());
  EXPECT_EQ(Query("SELECT count(*) FROM VSY"), 1) << "creating the schema again changes nothing";
  CloseDatabase();

  const std::string other = dir_ + "/other.db";
  ASSERT_TRUE(OpenDatabase(other, OpenMode::kCreate));
  ASSERT_TRUE(ExecuteSql("CREATE TABLE notes (x)"));
  EXPECT_FALSE(IsPayrollDatabase());
  EXPECT_FALSE(CreateSchema());
  CloseDatabase();

  const std::string junk = dir_ + "/junk.db";
  FILE* f = std::fopen(junk.c_str(), "w");
  std::fputs("this is not a database, just some text that is long enough to matter.........", f);
  std::fclose(f);
  EXPECT_FALSE(OpenDatabase(junk));
  EXPECT_FALSE(OpenDatabase(dir_ + "/missing.db"));
}

TEST_F(StoreTest, PurgeAndScansUseTheirIndexes) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto plan = [&](const std::string& sql) {
    std::string out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(st, 3)) + std::string(";");
    sqlite3_finalize(st);
    return out;
  };
  const std::string purge = plan(
      "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = ? AND NVN.CLASE_NOM = ? AND NVN.ANO || NVN.MES || "
      "NVN.PERIODO = ? AND NVN.EMPLEADO = ?");
  EXPECT_NE(purge.find("USING INDEX NVN_NVNLLAVE (TIPO_NOM=? AND CLASE_NOM=? AND EMPLEADO=?)"), std::string::npos) << purge;
  const std::string scan = plan(
      "SELECT ID FROM EMP WHERE (TIPO_NOM, CLASE_NOM, CODIGO, ID) > (?, ?, ?, ?) "
      "ORDER BY TIPO_NOM, CLASE_NOM, CODIGO, ID LIMIT 8");
  EXPECT_NE(scan.find("USING COVERING INDEX EMP_EMPLLAVE2 ((TIPO_NOM,CLASE_NOM,CODIGO"), std::string::npos) << scan;
  EXPECT_EQ(scan.find("TEMP B-TREE"), std::string::npos) << scan;
  sqlite3_close(db);
}

TEST(SqlParamsTest, LiteralsBecomeParameters) {
  struct Case {
    const char* sql;
    const char* text;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"SELECT * FROM T WHERE A = 'x' AND B = 'it''s'", "SELECT * FROM T WHERE A = ? AND B = ?", {"x", "it's"}},
      {"SELECT 'a;--b' /* 'c' */ -- 'd'\n", "SELECT ? /* 'c' */ -- 'd'\n", {"a;--b"}},
      {"SELECT \"it's\" FROM T WHERE A = ''", "SELECT \"it's\" FROM T WHERE A = ?", {""}},
      {"SELECT * FROM T WHERE A = ?", "SELECT * FROM T WHERE A = ?", {}},
      {"SELECT X'00' FROM T WHERE A = 'x'", "SELECT X'00' FROM T WHERE A = 'x'", {}},
      {"SELECT 'unterminated", "SELECT 'unterminated", {}},
  };
  for (const Case& c : cases) {
    ParameterizedSql p = ParameterizeLiterals(c.sql);
    EXPECT_EQ(p.text, c.text) << c.sql;
    EXPECT_EQ(p.values, c.values) << c.sql;
  }
}

}  // namespace
}  // namespace payroll
