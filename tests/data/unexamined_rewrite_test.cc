// Rows rewritten inside the run without their outcome examined: a rewrite
// that leaves the keys alone is written as its other fields only (both back
// ends), one that moves a key is written whole, and either, refused by the
// engine, fails the whole transaction with nothing of it committed.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/table.h"
#include "payroll/tables.h"
#include "store_fixture.h"

namespace payroll {
namespace {

class UnexaminedRewriteTest : public StoreFixture, public ::testing::WithParamInterface<Backend> {
 protected:
  Backend backend() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Backends, UnexaminedRewriteTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::kSqlite ? "Sqlite" : "Postgres");
                         });

TEST_P(UnexaminedRewriteTest, KeysKeptOrMovedLandAsWrittenAndARefusalFailsTheWhole) {
  struct Case {
    const char* name;
    double first_value;  // E1 0001's new VALOR (its keys kept)
    bool refused;        // the engine refuses that value (a finite number is the rule)
  };
  const Case cases[] = {
      {"every rewrite taken", 10, false},
      {"a rewrite of the other fields refused", std::numeric_limits<double>::infinity(), true},
  };
  auto& mlq = Tables().MLQ;
  ASSERT_TRUE(mlq.Open());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sql("DELETE FROM MLQ");
    Sql("INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR) VALUES "
        "('02', '01', '2026', '03', '02', 'E1', '0001', 1), ('02', '01', '2026', '03', '02', 'E1', '0002', 2), "
        "('02', '01', '2026', '03', '02', 'E2', '0001', 3)");
    ASSERT_TRUE(BeginRunTransaction("period 2026-03 02", 0)) << FileError();
    ASSERT_TRUE(BeginTransaction()) << FileError();  // the net pass's unit inside the run
    {
      const UnexaminedWrites unexamined;
      mlq.Clear(ClearMode::kLowest);
      mlq.rec.tipo_nom = "02";
      ASSERT_TRUE(mlq.Set(key::kMlqLlave)) << FileError();
      while (mlq.Next() && mlq.rec.empleado.view() == "E1") {
        if (mlq.rec.concepto.view() == "0001") {
          mlq.rec.valor = c.first_value;  // the keys stay
        } else {
          mlq.rec.concepto = "0009";  // a key moves
          mlq.rec.valor = 20;
        }
        IgnoreResult(mlq.Put());
      }
    }
    const bool released = CommitTransaction();  // the inner unit
    if (c.refused) {
      EXPECT_FALSE(released && CommitTransaction());
      EXPECT_TRUE(TransactionFailed() || !released);
      RollbackTransaction();
      EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE VALOR IN (1, 2, 3)"), 3);
      EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), 3);
      continue;
    }
    ASSERT_TRUE(released) << FileError();
    ASSERT_TRUE(CommitTransaction()) << FileError();
    EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE EMPLEADO = 'E1' AND CONCEPTO = '0001' AND VALOR = 10"), 1);
    EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE EMPLEADO = 'E1' AND CONCEPTO = '0009' AND VALOR = 20"), 1);
    EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE EMPLEADO = 'E2' AND CONCEPTO = '0001' AND VALOR = 3"), 1);
    EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), 3);
  }
}

}  // namespace
}  // namespace payroll
