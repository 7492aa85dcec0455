// Rows rewritten inside the run without their outcome examined: a rewrite
// that leaves the keys alone is written as its other fields only (both back
// ends), one that moves a key is written whole, and either, refused by the
// engine, fails the whole transaction with nothing of it committed.
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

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

// A rewrite that would leave a row the run itself appended as it is (the
// net pass's weighted results at 100 %) need not reach the engine: on the
// server it is not sent, as no other session can have changed that row. A
// row that was there before the run is rewritten whatever it holds, and
// every row ends as written. The rewrites that reach the engine are counted
// by a trigger.
TEST_P(UnexaminedRewriteTest, ARewriteThatChangesNothingOfARowTheRunAppendedIsNotSent) {
  Sql("CREATE TABLE UPDATES_SEEN (N INTEGER)");
  Sql("INSERT INTO UPDATES_SEEN (N) VALUES (0)");
  if (pg()) {
    Sql("CREATE FUNCTION count_update() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN UPDATE UPDATES_SEEN SET "
        "N = N + 1; RETURN NEW; END$$");
    Sql("CREATE TRIGGER count_update AFTER UPDATE ON MLQ FOR EACH ROW EXECUTE FUNCTION count_update()");
  } else {
    Sql("CREATE TRIGGER count_update AFTER UPDATE ON MLQ BEGIN UPDATE UPDATES_SEEN SET N = N + 1; END");
  }
  Sql("INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR) VALUES "
      "('02', '01', '2026', '03', '02', 'E9', '0001', 5)");
  auto& mlq = Tables().MLQ;
  ASSERT_TRUE(mlq.Open());
  ASSERT_TRUE(BeginRunTransaction("period 2026-03 02", 0)) << FileError();
  ASSERT_TRUE(BeginTransaction()) << FileError();  // the policy's and the net pass's unit inside the run
  {
    const UnexaminedWrites unexamined;
    for (const auto& [empleado, concepto, valor] :
         {std::tuple{"E1", "0001", 5.0}, std::tuple{"E1", "0002", 7.0}, std::tuple{"E2", "0001", -0.0}}) {
      mlq.Clear();
      mlq.rec.tipo_nom = "02";
      mlq.rec.clase_nom = "01";
      mlq.rec.ano = "2026";
      mlq.rec.mes = "03";
      mlq.rec.periodo = "02";
      mlq.rec.empleado = empleado;
      mlq.rec.concepto = concepto;
      mlq.rec.valor = valor;
      ASSERT_TRUE(mlq.Add()) << FileError();
    }
    mlq.Clear(ClearMode::kLowest);
    mlq.rec.tipo_nom = "02";
    ASSERT_TRUE(mlq.Set(key::kMlqLlave)) << FileError();
    int seen = 0;
    while (mlq.Next() && mlq.rec.tipo_nom.view() == "02") {
      ++seen;
      // E1 0002 changes; -0 becomes 0, another value as the engine keeps it.
      if (mlq.rec.concepto.view() == "0002") mlq.rec.valor = 70;
      if (mlq.rec.empleado.view() == "E2") mlq.rec.valor = 0.0;
      IgnoreResult(mlq.Put());
    }
    EXPECT_EQ(seen, 4);
  }
  ASSERT_TRUE(CommitTransaction()) << FileError();  // the inner unit
  ASSERT_TRUE(CommitTransaction()) << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE EMPLEADO = 'E1' AND CONCEPTO = '0001' AND VALOR = 5"), 1);
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE EMPLEADO = 'E1' AND CONCEPTO = '0002' AND VALOR = 70"), 1);
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE EMPLEADO = 'E2' AND VALOR = 0"), 1);
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE EMPLEADO = 'E9' AND VALOR = 5"), 1);
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), 4);
  // On the server: E1 0002, E2 and E9; SQLite writes each rewrite.
  EXPECT_EQ(Query("SELECT N FROM UPDATES_SEEN"), pg() ? 3 : 4);
}

}  // namespace
}  // namespace payroll
