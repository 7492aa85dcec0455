// What the commands that move whole tables stand on, on both back ends:
// RowScan reads every row in id order, a snapshot keeps what other
// connections commit out of it, and BulkAppend::AddWithId keeps ids and
// moves the table's next id past them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/error.h"
#include "payroll/host/bulk_append.h"
#include "payroll/host/database.h"
#include "payroll/host/row_scan.h"
#include "payroll/tables.h"
#include "store_fixture.h"

namespace payroll {
namespace {

class RowScanTest : public StoreFixture, public ::testing::WithParamInterface<Backend> {
 protected:
  Backend backend() const override { return GetParam(); }

  // The ids and employees of HSL, read with a RowScan.
  static std::vector<std::pair<int64_t, std::string>> ScanHsl() {
    std::vector<std::pair<int64_t, std::string>> out;
    auto& hsl = Tables().HSL;
    EXPECT_TRUE(hsl.Open(kReadOnly | kDenyNone)) << FileError();
    RowScan rows(hsl);
    int64_t id = 0;
    while (rows.Next(&id)) out.emplace_back(id, std::string(hsl.rec.empleado.view()));
    EXPECT_EQ(ErrorCode(), kNoRecord) << FileError();
    hsl.Close();
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Backends, RowScanTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::kSqlite ? "Sqlite" : "Postgres");
                         });

TEST_P(RowScanTest, ReadsEveryRowInIdOrderAcrossBatches) {
  // Ids given out of order and with gaps, more rows than one batch reads,
  // employees that sort otherwise than the ids.
  const int n = 9000;
  auto& hsl = Tables().HSL;
  ASSERT_TRUE(hsl.Open());
  {
    BulkAppend load(hsl);
    for (int i = n; i >= 1; --i) {
      hsl.Clear();
      hsl.rec.empleado = "E" + std::to_string(n - i);
      hsl.rec.salario = i;
      ASSERT_TRUE(load.AddWithId(i * 3)) << FileError();
    }
    ASSERT_TRUE(load.Finish()) << FileError();
  }
  hsl.Close();
  const auto rows = ScanHsl();
  ASSERT_EQ(rows.size(), static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    ASSERT_EQ(rows[static_cast<size_t>(i - 1)].first, i * 3);
    ASSERT_EQ(rows[static_cast<size_t>(i - 1)].second, "E" + std::to_string(n - i));
  }
  // An empty table ends at once.
  auto& cpt = Tables().CPT;
  ASSERT_TRUE(cpt.Open());
  RowScan none(cpt);
  int64_t id = 0;
  EXPECT_FALSE(none.Next(&id));
  EXPECT_EQ(ErrorCode(), kNoRecord);
}

TEST_P(RowScanTest, KeptIdsMoveTheNextIdPastThem) {
  auto& hsl = Tables().HSL;
  ASSERT_TRUE(hsl.Open());
  {
    BulkAppend load(hsl);
    for (int64_t id : {int64_t{7}, int64_t{5000000000}, int64_t{12}}) {
      hsl.Clear();
      hsl.rec.empleado = "K" + std::to_string(id);
      ASSERT_TRUE(load.AddWithId(id)) << FileError();
    }
    ASSERT_TRUE(load.Finish()) << FileError();
  }
  // A row added without an id comes after the largest, through the table
  // and through a new batch alike.
  hsl.Clear();
  hsl.rec.empleado = "new";
  ASSERT_TRUE(hsl.Add()) << FileError();
  {
    BulkAppend load(hsl);
    hsl.rec.empleado = "batch";
    ASSERT_TRUE(load.Add());
    ASSERT_TRUE(load.Finish()) << FileError();
  }
  EXPECT_EQ(Query("SELECT ID FROM HSL WHERE EMPLEADO = 'new'"), 5000000001LL);
  EXPECT_EQ(Query("SELECT ID FROM HSL WHERE EMPLEADO = 'batch'"), 5000000002LL);
  // An id already taken is refused as a duplicate key, the batch with it.
  {
    BulkAppend load(hsl);
    hsl.rec.empleado = "again";
    ASSERT_TRUE(load.AddWithId(99));
    ASSERT_TRUE(load.AddWithId(12));
    EXPECT_FALSE(load.Finish());
    EXPECT_EQ(ErrorCode(), kDuplicateKey) << FileError();
  }
  EXPECT_EQ(Query("SELECT count(*) FROM HSL"), 5);
}

TEST_P(RowScanTest, SnapshotLeavesOutWhatOthersCommitMeanwhile) {
  auto& hsl = Tables().HSL;
  ASSERT_TRUE(hsl.Open());
  {
    BulkAppend load(hsl);
    for (int i = 0; i < 5000; ++i) {
      hsl.Clear();
      hsl.rec.empleado = "S" + std::to_string(i);
      ASSERT_TRUE(load.Add());
    }
    ASSERT_TRUE(load.Finish()) << FileError();
  }
  hsl.Close();
  ASSERT_TRUE(BeginSnapshot()) << FileError();
  ASSERT_TRUE(hsl.Open(kReadOnly | kDenyNone));
  RowScan rows(hsl);
  int64_t id = 0;
  ASSERT_TRUE(rows.Next(&id)) << FileError();
  // Another program commits while the scan is part way: new rows at the
  // end, a row changed and one deleted ahead of the scan, and a row of
  // another table.
  OtherConnection other(*this);
  ASSERT_TRUE(other.Run("INSERT INTO HSL (EMPLEADO, SALARIO) VALUES ('late', 2)"));
  ASSERT_TRUE(other.Run("UPDATE HSL SET EMPLEADO = 'changed' WHERE EMPLEADO = 'S4990'"));
  ASSERT_TRUE(other.Run("DELETE FROM HSL WHERE EMPLEADO = 'S4999'"));
  ASSERT_TRUE(other.Run("INSERT INTO CPT (CODIGO) VALUES ('0001')"));
  int read = 1;
  bool saw_last = false;
  while (rows.Next(&id)) {
    ++read;
    EXPECT_NE(hsl.rec.empleado.view(), "late");
    EXPECT_NE(hsl.rec.empleado.view(), "changed");
    saw_last = saw_last || hsl.rec.empleado.view() == "S4999";
  }
  EXPECT_EQ(ErrorCode(), kNoRecord) << FileError();
  EXPECT_EQ(read, 5000);
  EXPECT_TRUE(saw_last);
  auto& cpt = Tables().CPT;
  ASSERT_TRUE(cpt.Open(kReadOnly | kDenyNone));
  RowScan concepts(cpt);
  EXPECT_FALSE(concepts.Next(&id));
  EXPECT_EQ(ErrorCode(), kNoRecord);
  // The snapshot kept no writer waiting, and ends as a transaction does.
  ASSERT_TRUE(CommitTransaction()) << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM HSL"), 5000);
  RowScan after(cpt);
  EXPECT_TRUE(after.Next(&id)) << FileError();
  // A snapshot begins outside a transaction only.
  ASSERT_TRUE(BeginTransaction());
  EXPECT_FALSE(BeginSnapshot());
  RollbackTransaction();
}

TEST_P(RowScanTest, FailsOnceItsDatabaseIsGone) {
  ASSERT_TRUE(ExecuteSql("INSERT INTO HSL (EMPLEADO) VALUES ('A'), ('B')"));
  auto& hsl = Tables().HSL;
  ASSERT_TRUE(hsl.Open());
  RowScan rows(hsl);
  int64_t id = 0;
  ASSERT_TRUE(rows.Next(&id));
  // The same database opened again is another connection: the scan does
  // not go on in it.
  CloseDatabase();
  ASSERT_TRUE(OpenDatabase(target_)) << FileError();
  ASSERT_TRUE(hsl.Open());
  EXPECT_FALSE(rows.Next(&id));
  EXPECT_EQ(ErrorCode(), kFileNotOpen);
}

}  // namespace
}  // namespace payroll
