// export --all, import --all into a fresh database of either back end, and
// export --all again: the same files, byte for byte, every table with every
// row and its ID.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "data/table_registry.h"
#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

using payroll::test::Backend;
using payroll::test::BackendName;
using payroll::test::Contents;
using payroll::test::TempDatabase;

struct Direction {
  Backend from;
  Backend to;
};

class ExportImportRoundTrip : public ::testing::TestWithParam<Direction> {};

TEST_P(ExportImportRoundTrip, GivesTheSameFilesAgain) {
  TempDatabase source(GetParam().from, Contents::kNothing);
  TempDatabase target(GetParam().to);
  for (const TempDatabase* db : {&source, &target}) {
    if (db->unavailable()) GTEST_SKIP() << db->error();
    ASSERT_TRUE(db->ok()) << db->error();
  }
  // The demo with a net-pay run done: texts with accents, dates, reals of
  // every kind of the run, decimals and times of the totals row.
  CommandResult r = RunCommand({"demo", "--db", source.path(), "--employees", "150"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunCommand({"run", "--db", source.path(), "--type", "02", "--class", "01", "--year", "2026", "--month",
                  "03", "--period", "01", "--dispatch", "01", "--concept", "0900", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  TempFolder folder;
  r = RunCommand({"export", "--db", source.path(), "--all", folder.File("first")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunCommand({"import", "--db", target.path(), "--all", folder.File("first")});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  r = RunCommand({"export", "--db", target.path(), "--all", folder.File("again")});
  ASSERT_EQ(r.status, 0) << r.err;
  int n = 0;
  const payroll::TableDesc* const* all = payroll::AllTables(&n);
  for (int i = 0; i < n; ++i) {
    const std::string name = std::string(all[i]->prefix) + ".csv";
    const std::string first = ReadFile(folder.File("first/" + name));
    EXPECT_FALSE(first.empty()) << name;
    EXPECT_EQ(ReadFile(folder.File("again/" + name)), first) << name;
  }
  EXPECT_GT(target.Count("MLQ"), 0);
}

INSTANTIATE_TEST_SUITE_P(Directions, ExportImportRoundTrip,
                         ::testing::Values(Direction{Backend::kSqlite, Backend::kPostgres},
                                           Direction{Backend::kPostgres, Backend::kSqlite},
                                           Direction{Backend::kSqlite, Backend::kSqlite},
                                           Direction{Backend::kPostgres, Backend::kPostgres}),
                         [](const ::testing::TestParamInfo<Direction>& info) {
                           return BackendName(info.param.from) + "To" + BackendName(info.param.to);
                         });

}  // namespace
}  // namespace host::test
