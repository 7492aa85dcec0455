// Inside a transaction the store answers scans and fetches from what it has
// already read. The same random mix of scans, fetches and writes run inside
// a transaction and in autocommit mode (where nothing is held) must see the
// same rows.
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"
#include "store_fixture.h"

namespace payroll {
namespace {

std::string Row(const CadRecord& r) {
  return r.agrupador.str() + "/" + r.concepto.str() + "=" + std::to_string(r.porcentaje);
}

// Runs `steps` random operations on CAD and returns what they saw. Inside a
// scan only the current row is rewritten or deleted: what a scan sees of
// rows moved ahead of it depends on how far it has read ahead.
std::string Exercise(unsigned seed, int steps) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto code = [&](int n) { return std::string(1, static_cast<char>('A' + pick(n))); };
  auto& cad = Tables().CAD;
  std::string seen;
  for (int step = 0; step < steps; ++step) {
    seen += "|";
    switch (pick(10)) {
      case 0:
      case 1:
      case 2:
      case 3: {  // a scan, with writes on some of the rows it reads
        cad.Clear(ClearMode::kLowest);
        cad.rec.agrupador = code(6);
        cad.rec.concepto = code(6);
        if (!cad.Set(key::kCadLlave)) return "set failed";
        const int n = pick(14);
        // Some scans delete every row they read, as a policy clears its
        // results before writing new ones.
        const bool clears = pick(5) == 0;
        for (int i = 0; i < n && cad.Next(); ++i) {
          seen += Row(cad.rec) + ";";
          switch (clears ? 1 : pick(8)) {
            case 0:
              cad.rec.porcentaje += 1;
              if (!cad.Put()) seen += "put failed;";
              break;
            case 1:
            case 2:
              if (!cad.Delete()) seen += "delete failed;";
              break;
            default:
              break;
          }
        }
        break;
      }
      case 4:
      case 5: {  // a fetch
        cad.Clear();
        cad.rec.agrupador = code(6);
        cad.rec.concepto = code(6);
        seen += cad.Fetch(key::kCadLlave) ? Row(cad.rec) : "absent";
        break;
      }
      case 6: {  // a fetch, then a write of what it found, its key too
        cad.Clear();
        cad.rec.agrupador = code(6);
        cad.rec.concepto = code(6);
        if (cad.Fetch(key::kCadLlave)) {
          cad.rec.porcentaje *= 2;
          if (pick(2) == 0) cad.rec.concepto = code(6);
          if (!cad.Put()) seen += "put failed";
        }
        break;
      }
      default: {  // an append
        cad.Clear();
        cad.rec.agrupador = code(6);
        cad.rec.concepto = code(6);
        cad.rec.porcentaje = step;
        if (!cad.Add()) seen += "add failed";
        break;
      }
    }
  }
  return seen;
}

class ReadCacheTest : public StoreFixture, public ::testing::WithParamInterface<Backend> {
 protected:
  Backend backend() const override { return GetParam(); }

  // A fresh database with the same starting rows each time.
  void Fresh(const std::string& name) {
    CloseDatabase();
    const std::string target = NewDatabase(name);
    ASSERT_FALSE(target.empty());
    ASSERT_TRUE(OpenDatabase(target, OpenMode::kCreate)) << FileError();
    ASSERT_TRUE(CreateSchema()) << FileError();
    if (pg()) {
      ASSERT_TRUE(ExecuteSql(
          "INSERT INTO CAD (AGRUPADOR, CONCEPTO, PORCENTAJE) "
          "SELECT chr(65 + i % 6), chr(65 + i * 7 % 6), i FROM generate_series(1, 400) AS n(i)"))
          << FileError();
    } else {
      ASSERT_TRUE(ExecuteSql("PRAGMA synchronous = OFF"));
      ASSERT_TRUE(ExecuteSql(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
          "INSERT INTO CAD (AGRUPADOR, CONCEPTO, PORCENTAJE) "
          "SELECT char(65 + i % 6), char(65 + i * 7 % 6), i FROM n"));
    }
    ASSERT_TRUE(Tables().CAD.Open());
  }
};

INSTANTIATE_TEST_SUITE_P(Backends, ReadCacheTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::kSqlite ? "Sqlite" : "Postgres");
                         });

TEST_P(ReadCacheTest, ScansAndFetchesInsideATransactionSeeTheConnectionsOwnWrites) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    Fresh("plain" + std::to_string(seed));
    const std::string plain = Exercise(seed, 600);

    Fresh("cached" + std::to_string(seed));
    ASSERT_TRUE(BeginTransaction());
    const std::string cached = Exercise(seed, 600);
    ASSERT_TRUE(CommitTransaction());
    if (cached != plain) {
      size_t at = 0;
      while (at < cached.size() && at < plain.size() && cached[at] == plain[at]) ++at;
      const size_t from = at < 300 ? 0 : at - 300;
      FAIL() << "seed " << seed << ", first difference at " << at << "\n  plain:  ..."
             << plain.substr(from, 400) << "\n  cached: ..." << cached.substr(from, 400);
    }
  }
}

TEST_P(ReadCacheTest, ARollbackIsNotAnsweredFromWhatWasReadBeforeIt) {
  Fresh("rollback");
  auto& cad = Tables().CAD;
  ASSERT_TRUE(BeginTransaction());
  cad.Clear();
  cad.rec.agrupador = "A";
  cad.rec.concepto = "A";
  ASSERT_TRUE(cad.Fetch(key::kCadLlave));
  const double before = cad.rec.porcentaje;
  ASSERT_TRUE(cad.Stream());  // a nested unit
  cad.rec.porcentaje = before + 1000;
  ASSERT_TRUE(cad.Put());
  cad.Close();  // the nested unit's writes stay in the transaction
  ASSERT_TRUE(cad.Open());
  cad.Clear();
  cad.rec.agrupador = "A";
  cad.rec.concepto = "A";
  ASSERT_TRUE(cad.Fetch(key::kCadLlave));
  EXPECT_EQ(cad.rec.porcentaje, before + 1000);
  RollbackTransaction();

  ASSERT_TRUE(BeginTransaction());
  cad.Clear();
  cad.rec.agrupador = "A";
  cad.rec.concepto = "A";
  ASSERT_TRUE(cad.Fetch(key::kCadLlave));
  EXPECT_EQ(cad.rec.porcentaje, before);
  cad.Clear(ClearMode::kLowest);
  cad.rec.agrupador = "A";
  ASSERT_TRUE(cad.Set(key::kCadLlave));
  ASSERT_TRUE(cad.Next());
  EXPECT_EQ(cad.rec.porcentaje, before);
  RollbackTransaction();
}

TEST_P(ReadCacheTest, TransactionsEndedByOtherMeansForgetWhatWasRead) {
  Fresh("ended");
  auto& cad = Tables().CAD;
  auto fetch_a = [&] {
    cad.Clear();
    cad.rec.agrupador = "A";
    cad.rec.concepto = "A";
    EXPECT_TRUE(cad.Fetch(key::kCadLlave));
    return cad.rec.porcentaje;
  };
  const double stored = fetch_a();
  // SQLite's RAISE(ROLLBACK) ends the transaction from inside a write;
  // PostgreSQL has no such trigger (its refused write is undone alone).
  if (!pg()) {
    ASSERT_TRUE(ExecuteSql("CREATE TRIGGER stop BEFORE INSERT ON CAD WHEN NEW.AGRUPADOR = 'Z' "
                           "BEGIN SELECT RAISE(ROLLBACK, 'stopped'); END"));
  }
  struct Case {
    const char* name;
    bool sqlite_only;
    std::function<void()> end;  // ends the transaction behind the store's back
  };
  const Case cases[] = {
      // SQLite runs it; PostgreSQL refuses it, which ends the transaction too.
      {"an installed statement", false, [&] { (void)cad.InstallSql("ROLLBACK"); }},
      {"a trigger that rolls the whole transaction back", true,
       [&] {
         cad.Clear();
         cad.rec.agrupador = "Z";
         EXPECT_FALSE(cad.Add());
       }},
  };
  for (const Case& c : cases) {
    if (c.sqlite_only && pg()) continue;
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(BeginTransaction());
    fetch_a();
    cad.rec.porcentaje = stored + 1;
    ASSERT_TRUE(cad.Put());
    EXPECT_EQ(fetch_a(), stored + 1);
    c.end();
    // Nothing more runs, in autocommit least of all, until the rollback.
    EXPECT_TRUE(TransactionFailed());
    cad.Clear();
    cad.rec.agrupador = "A";
    cad.rec.concepto = "A";
    EXPECT_FALSE(cad.Fetch(key::kCadLlave));
    EXPECT_FALSE(CommitTransaction());
    EXPECT_FALSE(TransactionFailed());
    EXPECT_EQ(fetch_a(), stored);
  }
}

}  // namespace
}  // namespace payroll
