// A clock that always tells the same day and time.
#ifndef TESTS_SUPPORT_FIXED_CLOCK_H_
#define TESTS_SUPPORT_FIXED_CLOCK_H_

#include "payroll/dates.h"
#include "payroll/host/clock.h"

namespace payroll::test {

class FixedClock final : public Clock {
 public:
  FixedClock(Date today, Time now) : today_(today), now_(now) {}

  void Set(Date today, Time now) {
    today_ = today;
    now_ = now;
  }
  Date Today() override { return today_; }
  Time Now() override { return now_; }

 private:
  Date today_;
  Time now_;
};

}  // namespace payroll::test

#endif  // TESTS_SUPPORT_FIXED_CLOCK_H_
