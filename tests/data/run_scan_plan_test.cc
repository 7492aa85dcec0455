// Inside a run's transaction the key scans of a table the run itself filled
// walk the key's index. The server's statistics of NVN say what it held
// before the run (nothing, here); once the run has written tens of
// thousands of novelties, the planner would answer a batch of 8,192 rows by
// reading the whole table and sorting it, a hundred milliseconds a batch.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/error.h"
#include "payroll/host/bulk_append.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"
#include "store_fixture.h"

namespace payroll {
namespace {

class RunScanPlanTest : public StoreFixture, public ::testing::WithParamInterface<Backend> {
 protected:
  Backend backend() const override { return GetParam(); }

  // Whether the engine, asked in this connection, plans the run's scan of
  // NVN's key (a batch from the first employee on) without a sort; the
  // plan's lines when it sorts. SQLite walks the key's index whatever it
  // holds: it keeps no statistics that a run could outgrow.
  std::string SortedNoveltyScan() {
    if (!pg()) return "";
    const std::string scan =
        "SELECT ID, TIPO_NOM, CLASE_NOM, CONSECUTIVO, ENVIO, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, HORAS, "
        "VALOR, FECHA, REF_1, F_GRABA, REF_2 FROM NVN WHERE (TIPO_NOM, CLASE_NOM, EMPLEADO, ANO, MES, PERIODO, "
        "ID) > ('02', '01', '', '', '', '', 0) ORDER BY TIPO_NOM, CLASE_NOM, EMPLEADO, ANO, MES, PERIODO, ID "
        "LIMIT 8192";
    // Raises with the plan when a line of it sorts.
    const bool unsorted = ExecuteSql(
        "DO $$DECLARE line text; plan text := ''; BEGIN FOR line IN EXPLAIN " + scan +
        " LOOP plan := plan || line || E'\\n'; END LOOP; IF plan LIKE '%Sort%' OR plan NOT LIKE "
        "'%nvn_nvnllave%' THEN RAISE EXCEPTION 'plan: %', plan; END IF; END$$");
    return unsorted ? "" : FileError();
  }
};

INSTANTIATE_TEST_SUITE_P(Backends, RunScanPlanTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::kSqlite ? "Sqlite" : "Postgres");
                         });

TEST_P(RunScanPlanTest, AScanOfNoveltiesTheRunWroteWalksTheKeysIndex) {
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(BeginRunTransaction("period 2026-03 02", 0)) << FileError();
  {
    BulkAppend load(nvn);
    for (int i = 0; i < 80000; ++i) {
      nvn.Clear();
      nvn.rec.tipo_nom = "02";
      nvn.rec.clase_nom = "01";
      nvn.rec.ano = "2026";
      nvn.rec.mes = "03";
      nvn.rec.periodo = "02";
      nvn.rec.envio = "01";
      nvn.rec.empleado = "E" + std::to_string(100000 + (i * 7919) % 80000);
      nvn.rec.concepto = "0001";
      nvn.rec.valor = i;
      ASSERT_TRUE(load.Add()) << FileError();
    }
    ASSERT_TRUE(load.Finish()) << FileError();
  }
  EXPECT_EQ(SortedNoveltyScan(), "");
  RollbackTransaction();
}

// A statement that still sorts there (no index gives its order) is costed
// as the disabled sort makes it, far past the cost from which the server
// would compile its plan to machine code first: it is not compiled.
TEST_P(RunScanPlanTest, AStatementThatSortsInARunIsNotCompiledFirst) {
  if (!pg()) GTEST_SKIP() << "SQLite compiles no plan";
  ASSERT_TRUE(BeginRunTransaction("period 2026-03 02", 0)) << FileError();
  EXPECT_TRUE(ExecuteSql(
      "DO $$DECLARE line text; plan text := ''; BEGIN FOR line IN EXPLAIN SELECT EMPLEADO FROM NVN ORDER BY "
      "VALOR LOOP plan := plan || line || E'\\n'; END LOOP; IF plan NOT LIKE '%Sort%' OR plan LIKE '%JIT%' "
      "THEN RAISE EXCEPTION 'plan: %', plan; END IF; END$$"))
      << FileError();
  RollbackTransaction();
}

}  // namespace
}  // namespace payroll
