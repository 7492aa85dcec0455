// Tests of the command on each back end: a fresh payroll database per test
// on SQLite or PostgreSQL (skipped with the reason when the server is not
// available), seeded for a small salary run.
#ifndef TESTS_HOST_BACKEND_FIXTURE_H_
#define TESTS_HOST_BACKEND_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/on_each_backend.h"
#include "support/temp_database.h"

namespace host::test {

using payroll::test::Backend;
using payroll::test::TempDatabase;

// A temporary folder, removed with what it holds.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);

class BackendTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;

  // Type 01 class 01, periods 2024-03 01 and 02 (30 and 31 days, "Dias" 30,
  // run concept SAL with factor 100): E1 Ana Perez earns 900, E2 Luis Gómez
  // 1200, E3 has no salary.
  void SeedSalaryRun();

  // drx74 run of the seeded payroll for that period and dispatch, by user
  // "tester".
  std::vector<std::string> RunArgs(const std::string& dispatch,
                                   const std::string& period = "01") const;
  // COMMAND --db ... --type 01 --class 01 --year 2024 --month 03 --period P,
  // then --dispatch when one is given.
  std::vector<std::string> PeriodArgs(const std::string& command, const std::string& period,
                                      const std::string& dispatch = "") const;

  TempDatabase& db() { return *db_; }
  const TempDatabase& db() const { return *db_; }

 private:
  std::unique_ptr<TempDatabase> db_;
};

// The summary lines drx74 run prints for dispatch 01 of the seeded salary
// run (E1 and E2 paid, E3 without a salary), all but the last, its time.
std::vector<std::string> SeededRunSummary();

// INSTANTIATE_TEST_SUITE_P(..., BackendTest subclass, kBackendValues, BackendParamName)
using payroll::test::BackendParamName;
using payroll::test::kBackendValues;

}  // namespace host::test

#endif  // TESTS_HOST_BACKEND_FIXTURE_H_
