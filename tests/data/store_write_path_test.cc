// The record store's fast paths: an update that leaves the key fields alone
// writes only the other fields; a key's scans size their first batch from
// the last scan of that key. Both must stay invisible: these tests check
// that rows and scans come out as without them.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"

namespace payroll {
namespace {

class StoreWritePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/payroll-store-write-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/payroll.db";
    ASSERT_TRUE(OpenDatabase(path_, OpenMode::kCreate)) << FileError();
    ASSERT_TRUE(CreateSchema()) << FileError();
    ASSERT_TRUE(ExecuteSql(
        "INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR) VALUES "
        "('02', '01', '2026', '03', '02', 'E1', '0001', 100), "
        "('02', '01', '2026', '03', '02', 'E2', '0001', 200), "
        "('02', '01', '2026', '03', '02', 'E3', '0001', 300)"))
        << FileError();
    ASSERT_TRUE(Tables().MLQ.Open());
  }
  void TearDown() override {
    CloseDatabase();
    std::filesystem::remove_all(dir_);
  }

  // "EMPLEADO:CONCEPTO:VALOR" of every MLQ row in key order, read by a scan.
  std::vector<std::string> Rows() {
    auto& mlq = Tables().MLQ;
    mlq.Clear(ClearMode::kLowest);
    EXPECT_TRUE(mlq.Set(key::kMlqLlave));
    std::vector<std::string> out;
    while (mlq.Next())
      out.push_back(mlq.rec.empleado.str() + ":" + mlq.rec.concepto.str() + ":" +
                    std::to_string(static_cast<int>(mlq.rec.valor)));
    return out;
  }

  // Positions the MLQ record on employee `code`'s first row.
  void FetchEmployee(const char* code) {
    auto& mlq = Tables().MLQ;
    mlq.Clear(ClearMode::kLowest);
    mlq.rec.tipo_nom = "02";
    mlq.rec.clase_nom = "01";
    mlq.rec.ano = "2026";
    mlq.rec.mes = "03";
    mlq.rec.periodo = "02";
    mlq.rec.empleado = code;
    ASSERT_TRUE(mlq.Set(key::kMlqLlave));
    ASSERT_TRUE(mlq.Next());
    ASSERT_EQ(mlq.rec.empleado.view(), code);
  }

  std::string dir_;
  std::string path_;
};

TEST_F(StoreWritePathTest, PutWritesDataFieldsInPlaceAndMovesARowWhoseKeyChanged) {
  struct Case {
    const char* name;
    void (*change)(MlqRecord& r);
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"value only", [](MlqRecord& r) { r.valor = 250; }, {"E1:0001:100", "E2:0001:250", "E3:0001:300"}},
      {"employee (a key field)", [](MlqRecord& r) { r.empleado = "E9"; },
       {"E1:0001:100", "E3:0001:300", "E9:0001:200"}},
      {"concept and value", [](MlqRecord& r) {
         r.concepto = "0000";
         r.valor = 7;
       },
       {"E1:0001:100", "E2:0000:7", "E3:0001:300"}},
      // A key field that differs only by trailing blanks is the same key.
      {"trailing blanks", [](MlqRecord& r) {
         r.empleado = "E2  ";
         r.valor = 1;
       },
       {"E1:0001:100", "E2:0001:1", "E3:0001:300"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ExecuteSql("UPDATE MLQ SET EMPLEADO = 'E2', CONCEPTO = '0001', VALOR = 200 WHERE ID = 2"));
    FetchEmployee("E2");
    c.change(Tables().MLQ.rec);
    ASSERT_TRUE(Tables().MLQ.Put()) << Error() << " " << FileError();
    EXPECT_EQ(Rows(), c.expected);
  }
}

TEST_F(StoreWritePathTest, PutOfARowDeletedMeanwhileFailsWhetherOrNotItsKeyChanged) {
  for (bool change_key : {false, true}) {
    SCOPED_TRACE(change_key ? "key changed" : "key kept");
    FetchEmployee("E2");
    ASSERT_TRUE(ExecuteSql("DELETE FROM MLQ WHERE EMPLEADO = 'E2'"));
    auto& mlq = Tables().MLQ;
    mlq.rec.valor = 5;
    if (change_key) mlq.rec.empleado = "E7";
    EXPECT_FALSE(mlq.Put());
    EXPECT_EQ(ErrorCode(), kNoRecord);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"E1:0001:100", "E3:0001:300"}));
    ASSERT_TRUE(ExecuteSql(
        "INSERT INTO MLQ (ID, TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR) "
        "VALUES (2, '02', '01', '2026', '03', '02', 'E2', '0001', 200)"));
  }
}

TEST_F(StoreWritePathTest, AScanReturnsItsWholeRangeWhateverTheLastScanOfItsKeyRead) {
  ASSERT_TRUE(ExecuteSql(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
      "INSERT INTO CAD (AGRUPADOR, CONCEPTO, PORCENTAJE) "
      "SELECT CASE WHEN i <= 3 THEN 'A' WHEN i <= 1000 THEN 'B' ELSE 'C' END, printf('%04d', i), i FROM n"));
  auto& cad = Tables().CAD;
  ASSERT_TRUE(cad.Open());
  // The rows of one aggregator, counted as a chain walk reads them.
  auto chain = [&](const char* agrupador, int stop_after) {
    cad.Clear(ClearMode::kLowest);
    cad.rec.agrupador = agrupador;
    EXPECT_TRUE(cad.Set(key::kCadLlave));
    int n = 0;
    double sum = 0;
    while (n < stop_after && cad.Next() && cad.rec.agrupador.view() == agrupador) {
      ++n;
      sum += cad.rec.porcentaje;
    }
    return std::to_string(n) + "/" + std::to_string(static_cast<long long>(sum));
  };
  // Short, long, short, cut off early, then long again: each scan is whole.
  EXPECT_EQ(chain("A", 1 << 30), "3/6");
  EXPECT_EQ(chain("B", 1 << 30), "997/500494");  // 4 + ... + 1000
  EXPECT_EQ(chain("A", 1 << 30), "3/6");
  EXPECT_EQ(chain("B", 1), "1/4");
  EXPECT_EQ(chain("C", 1 << 30), "500/625250");  // 1001 + ... + 1500
  EXPECT_EQ(chain("B", 1 << 30), "997/500494");
}

}  // namespace
}  // namespace payroll
