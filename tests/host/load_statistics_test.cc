// After drx74 demo, import or copy has loaded a table, the first run reads
// that table's keys through their indexes. On PostgreSQL the planner judges
// by the table's statistics: a table loaded moments ago, before the
// server's autovacuum looked at it, counts as small, and the keyset scan of
// EMP's type-and-class key was answered by reading the whole table and
// sorting it (20 times slower at 100,000 employees) until the loaders
// analysed what they wrote. SQLite plans the same scan by its index with no
// statistics at all.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

using payroll::test::Contents;
using payroll::test::Rows;

// The run's scan of the employees of one payroll type and class, in the
// form the store sends it (keyset continuation, a batch at a time).
constexpr const char* kEmployeeScan =
    "SELECT ID, CODIGO, NOMBRE_1, NOMBRE_2, F_INGRESO, TIPO_NOM, CLASE_NOM, REF_1, ESTADO, REF_2 FROM EMP "
    "WHERE (TIPO_NOM, CLASE_NOM, CODIGO, ID) > ('02', '01', '', 0) "
    "ORDER BY TIPO_NOM, CLASE_NOM, CODIGO, ID LIMIT 8192";

// The plan of that scan, one line per step, as the engine explains it.
std::string EmployeeScanPlan(const TempDatabase& db) {
  const std::string explain =
      db.backend() == Backend::kPostgres ? "EXPLAIN " : "EXPLAIN QUERY PLAN ";
  std::string plan;
  for (const std::vector<std::string>& row : db.Query(explain + kEmployeeScan)) {
    for (const std::string& field : row) plan += field + " ";
    plan += "\n";
  }
  return plan;
}

// Whether the plan walks EMP's type-and-class key (index EMP_EMPLLAVE2)
// rather than reading the table whole.
bool WalksTheKey(const std::string& plan) {
  return plan.find("emp_empllave2") != std::string::npos || plan.find("EMP_EMPLLAVE2") != std::string::npos;
}

class LoadStatisticsTest : public BackendTest {};

// Large enough that a table the planner takes for empty is read whole.
constexpr const char* kEmployees = "20000";

TEST_P(LoadStatisticsTest, TheFirstRunAfterALoadWalksTheKeysIndex) {
  TempDatabase demo(GetParam(), Contents::kNothing);
  if (demo.unavailable()) GTEST_SKIP() << demo.error();
  ASSERT_TRUE(demo.ok()) << demo.error();
  const CommandResult made = RunCommand({"demo", "--db", demo.path(), "--employees", kEmployees});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(WalksTheKey(EmployeeScanPlan(demo))) << "after demo:\n" << EmployeeScanPlan(demo);

  // The demo's employees moved by export and import into an empty payroll.
  TempFolder folder;
  const CommandResult exported = RunCommand({"export", "--db", demo.path(), "--all", folder.File("all")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  TempDatabase imported(GetParam());
  ASSERT_TRUE(imported.ok()) << imported.error();
  const CommandResult loaded = RunCommand({"import", "--db", imported.path(), "--all", folder.File("all")});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  ASSERT_EQ(imported.Count("EMP"), 20000);
  EXPECT_TRUE(WalksTheKey(EmployeeScanPlan(imported))) << "after import:\n" << EmployeeScanPlan(imported);

  // And copied, whole, into another.
  TempDatabase copied(GetParam());
  ASSERT_TRUE(copied.ok()) << copied.error();
  const CommandResult copy = RunCommand({"copy", "--db", demo.path(), "--to", copied.path()});
  ASSERT_EQ(copy.status, 0) << copy.err;
  ASSERT_EQ(copied.Count("EMP"), 20000);
  EXPECT_TRUE(WalksTheKey(EmployeeScanPlan(copied))) << "after copy:\n" << EmployeeScanPlan(copied);
}

INSTANTIATE_TEST_SUITE_P(Backends, LoadStatisticsTest, kBackendValues, BackendParamName);

}  // namespace
}  // namespace host::test
