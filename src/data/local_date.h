// The local calendar date of a second of the system clock, as the system
// clock behind payroll::Today() reads it.
#ifndef PAYROLL_DATA_LOCAL_DATE_H_
#define PAYROLL_DATA_LOCAL_DATE_H_

#include <ctime>

#include "payroll/dates.h"
#include "payroll/export.h"

namespace payroll {

// The date that localtime_r gives for `second`, in the time zone in force
// at the call. The calendar work is done once per second asked: the
// calling thread remembers the last second and its date, so that asking
// again within the same second (a run writes many rows in one) only
// compares the second. A time zone changed within one second is seen from
// the next one on. Thread-safe: each thread has its own memory.
PAYROLL_DATA_API Date LocalDateAt(std::time_t second);

}  // namespace payroll

#endif  // PAYROLL_DATA_LOCAL_DATE_H_
