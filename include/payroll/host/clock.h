// The clock behind payroll::Today() and payroll::TimeOfDay()
// (payroll/dates.h). A host or a test installs its own (a fixed day, say);
// by default it is the system clock in local time.
#ifndef PAYROLL_HOST_CLOCK_H_
#define PAYROLL_HOST_CLOCK_H_

#include "payroll/dates.h"
#include "payroll/export.h"

namespace payroll {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date Today() = 0;
  virtual Time Now() = 0;
};

// Installs a clock for the whole process; nullptr restores the system clock.
// The clock must outlive its installation. Not synchronized: install it
// before a run, never while one reads the clock.
PAYROLL_DATA_API void InstallClock(Clock* clock);

}  // namespace payroll

#endif  // PAYROLL_HOST_CLOCK_H_
