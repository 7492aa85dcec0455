/*
 * Converts dates and times between their calendar parts, their text and the single integers that
 * store them, and supplies the current date and time. Parsing checks the layout and the digits,
 * then leaves the range checks to MakeDate and MakeTime. An empty text stands for an empty value,
 * whereas a malformed one gives nullopt. Today and TimeOfDay ask the installed clock, or the
 * system clock when none is installed.
 */
#include "payroll/dates.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "local_date.h"
#include "payroll/host/clock.h"

namespace payroll {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Day number 1 is 0001-01-01.
const sys_days kDayZero = sys_days{year_month_day{std::chrono::year{1}, std::chrono::January,
                                                  std::chrono::day{1}}} -
                          days{1};

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// Expects digits only and checks nothing; the parsers call AllDigits first.
int ToInt(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

std::tm Local(std::time_t second) {
  std::tm tm{};
  localtime_r(&second, &tm);
  return tm;
}

class SystemClock final : public Clock {
 public:
  // The date changes only from one second to another: within one it is
  // the date already worked out (a run asks for it at every row it writes).
  Date Today() override { return LocalDateAt(std::time(nullptr)); }
  Time Now() override {
    std::tm tm = Local(std::time(nullptr));
    // A leap second can be reported as 60, which MakeTime refuses; it is held at 59 so the time
    // does not turn empty.
    return MakeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec).value_or(Time{});
  }
};

SystemClock system_clock;
Clock* installed_clock = nullptr;

}  // namespace

std::optional<Date> MakeDate(int year, unsigned month, unsigned day) {
  if (year < 1 || year > 9999) return std::nullopt;
  // std::chrono keeps a month and a day in one byte: 257 would become 1.
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  // Catches days that pass the range check but are not in the month, such as 30 February.
  if (!ymd.ok()) return std::nullopt;
  // Counted from the day before 0001-01-01, so that date gives 1 and 1970-01-01 gives 719163. No
  // valid date gives 0.
  return Date{static_cast<int32_t>((sys_days{ymd} - kDayZero).count())};
}

YearMonthDay SplitDate(Date d) {
  year_month_day ymd{kDayZero + days{d.day}};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day())};
}

std::string FormatDate(Date d) {
  if (d.empty() || d.day < 0) return "";
  YearMonthDay p = SplitDate(d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", p.year, p.month, p.day);
  return buf;
}

std::optional<Date> ParseDate(std::string_view text) {
  if (text.empty()) return Date{};
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  std::string_view y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d)) return std::nullopt;
  return MakeDate(ToInt(y), ToInt(m), ToInt(d));
}

std::optional<Time> MakeTime(int hour, int minute, int second) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  // Seconds since midnight plus one, which keeps 0 free for the empty time: 00:00:00 is 1 and
  // 23:59:59 is 86400.
  return Time{hour * 3600 + minute * 60 + second + 1};
}

std::string FormatTime(Time t) {
  if (t.value <= 0) return "";
  // Takes off the one that MakeTime added: 3662 becomes 3661, shown as 01:01:01.
  int s = t.value - 1;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600 % 100, s / 60 % 60, s % 60);
  return buf;
}

std::optional<Time> ParseTime(std::string_view text) {
  if (text.empty()) return Time{};
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  std::string_view h = text.substr(0, 2), m = text.substr(3, 2), s = text.substr(6, 2);
  if (!AllDigits(h) || !AllDigits(m) || !AllDigits(s)) return std::nullopt;
  return MakeTime(ToInt(h), ToInt(m), ToInt(s));
}

Date LocalDateAt(std::time_t second) {
  struct Remembered {
    std::time_t second;
    Date date;
    bool held = false;
  };
  // One remembered answer per thread, so threads share nothing here and need no lock. The held
  // flag tells a fresh entry from a real result for second 0.
  thread_local Remembered last;
  if (last.held && last.second == second) return last.date;
  const std::tm tm = Local(second);
  last.date = MakeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday).value_or(Date{});
  last.second = second;
  last.held = true;
  return last.date;
}

// Keeps the bare pointer without owning it, so the clock must outlive its use; null brings the
// system clock back.
void InstallClock(Clock* clock) { installed_clock = clock; }
Date Today() { return (installed_clock ? installed_clock : &system_clock)->Today(); }
Time TimeOfDay() { return (installed_clock ? installed_clock : &system_clock)->Now(); }

}  // namespace payroll
