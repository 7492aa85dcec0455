// Sample data for a payroll database: the demo database of "drx74 demo",
// also used by the benchmarks and the command's tests.
//
// What it holds (year kDemoYear):
// - two payroll types of class "01": "01", a salary-only payroll (run
//   concept "0001"), and "02", a parametrised net-pay payroll (run concept
//   "0900", aggregator "9000", policy library POL1);
// - a calendar of two periods a month for both: "01" from the 1st to the
//   15th, "02" from the 16th to the month's end;
// - employees with Spanish names, three in five of type 01, the others of
//   type 02; about one in eight hired during the year (some inside any given
//   period, some after it), one in 31 inactive, one in 67 without salary,
//   and some with more than one salary history row;
// - the concepts, the aggregation chain, the configuration variables (run
//   settings, origins and a factor override) and the single rows of VSY and
//   PRF.
#ifndef DRX74_HOST_DEMO_DATA_H_
#define DRX74_HOST_DEMO_DATA_H_

#include <cstdint>
#include <string>

namespace host {

inline constexpr int kDemoYear = 2026;
inline constexpr int64_t kDemoDefaultEmployees = 600;

struct DemoCounts {
  int64_t employees = 0;
  int64_t salary_only = 0;     // of type 01
  int64_t net_pay = 0;         // of type 02
  int64_t inactive = 0;
  int64_t without_salary = 0;
  int64_t hired_in_year = 0;
  int64_t salary_rows = 0;
};

// Fills the database of the calling thread, which must hold the payroll
// schema and no data, in one transaction. False with a reason in *error
// (and nothing written) when a write fails.
bool FillDemoDatabase(int64_t employees, DemoCounts* counts, std::string* error);

}  // namespace host

#endif  // DRX74_HOST_DEMO_DATA_H_
