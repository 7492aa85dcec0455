// Scenario fixtures on each back end of the record store. A fixture whose
// constructor takes the Backend (RunFixture and its subclasses) becomes a
// value-parameterized one:
//
//   class SalaryPassTest : public OnEachBackend<RunFixture> {};
//   TEST_P(SalaryPassTest, ...) { ... }
//   INSTANTIATE_TEST_SUITE_P(Backends, SalaryPassTest, kBackendValues, BackendParamName);
//
// and, with a table of cases, OnEachBackendWith<Fixture, Case>, whose test
// reads its case with Param():
//
//   INSTANTIATE_TEST_SUITE_P(Units, RoundingTest,
//                            ::testing::Combine(kBackendValues, ::testing::Values(...)),
//                            BackendCaseName<RoundingCase>(...));
//
// The PostgreSQL instances are skipped, with the reason, when
// PAYROLL_TEST_PG is not set.
#ifndef TESTS_SUPPORT_ON_EACH_BACKEND_H_
#define TESTS_SUPPORT_ON_EACH_BACKEND_H_

#include <string>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "support/temp_database.h"

namespace payroll::test {

inline const auto kBackendValues = ::testing::ValuesIn(kBackends);

// "SQLite", "PostgreSQL".
inline std::string BackendParamName(const ::testing::TestParamInfo<Backend>& info) {
  return BackendName(info.param);
}

// "SQLite_One": the back end and the name `name_of` gives the case (the
// case's index in its table when none is given).
template <typename Case, typename NameOf>
auto BackendCaseName(NameOf name_of) {
  return [name_of](const ::testing::TestParamInfo<std::tuple<Backend, Case>>& info) {
    return BackendName(std::get<0>(info.param)) + "_" + std::string(name_of(std::get<1>(info.param)));
  };
}
template <typename Case>
auto BackendCaseName() {
  return [](const ::testing::TestParamInfo<std::tuple<Backend, Case>>& info) {
    return BackendName(std::get<0>(info.param)) + "_" + std::to_string(info.index);
  };
}

// GetParam is static, so the back end is known before Fixture is built.
template <typename Fixture>
class OnEachBackend : public ::testing::WithParamInterface<Backend>, public Fixture {
 protected:
  OnEachBackend() : Fixture(GetParam()) {}
};

template <typename Fixture, typename Case>
class OnEachBackendWith : public ::testing::WithParamInterface<std::tuple<Backend, Case>>,
                          public Fixture {
 protected:
  using Interface = ::testing::WithParamInterface<std::tuple<Backend, Case>>;
  OnEachBackendWith() : Fixture(std::get<0>(Interface::GetParam())) {}
  static const Case& Param() { return std::get<1>(Interface::GetParam()); }
};

}  // namespace payroll::test

#endif  // TESTS_SUPPORT_ON_EACH_BACKEND_H_
