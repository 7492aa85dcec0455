// Date and time-of-day fields, and today's date and the time of day.
//
// A Date is a day number: 1 is 0001-01-01 of the proleptic Gregorian
// calendar, and 0 is the empty date, which compares before every real date.
// A Time is the second of the day plus one (1 is 00:00:00); 0 is no time.
// Both are stored by the record store as text: "YYYY-MM-DD" and "HH:MM:SS",
// the empty value as the empty text.
#ifndef PAYROLL_DATES_H_
#define PAYROLL_DATES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "payroll/export.h"

namespace payroll {

struct Date {
  int32_t day = 0;  // day number; 0 = empty

  bool empty() const { return day == 0; }
  friend auto operator<=>(const Date&, const Date&) = default;
};

struct Time {
  int32_t value = 0;  // second of the day + 1; 0 = no time

  friend auto operator<=>(const Time&, const Time&) = default;
};

// Day number of a calendar date; nullopt when the date does not exist: a
// year outside 1..9999, a month outside 1..12, a day the month does not have.
PAYROLL_DATA_API std::optional<Date> MakeDate(int year, unsigned month, unsigned day);
// "YYYY-MM-DD"; the empty date is "".
PAYROLL_DATA_API std::string FormatDate(Date d);
// Parses "YYYY-MM-DD"; "" gives the empty date; anything else nullopt.
PAYROLL_DATA_API std::optional<Date> ParseDate(std::string_view text);
// Calendar parts of a real date (year, month, day); d must not be empty.
struct YearMonthDay {
  int year;
  unsigned month;
  unsigned day;
};
PAYROLL_DATA_API YearMonthDay SplitDate(Date d);

PAYROLL_DATA_API std::optional<Time> MakeTime(int hour, int minute, int second);
// "HH:MM:SS"; no time is "".
PAYROLL_DATA_API std::string FormatTime(Time t);
PAYROLL_DATA_API std::optional<Time> ParseTime(std::string_view text);

// Today's date and the time of day, from the system clock in local time
// unless the host installed another (payroll/host/clock.h).
PAYROLL_DATA_API Date Today();
PAYROLL_DATA_API Time TimeOfDay();

}  // namespace payroll

#endif  // PAYROLL_DATES_H_
