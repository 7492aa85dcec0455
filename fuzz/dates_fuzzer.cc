// The date and time functions against a calendar computed here by counting.
//
// Input: "N|Y|M|D|TEXT" (later fields may be missing). N is a day number
// (also a time value), Y, M and D the arguments of MakeDate and MakeTime,
// TEXT what ParseDate and ParseTime read (it may hold '|' itself).
// Checked: day numbers and calendar dates convert both ways for every day
// of 0001-01-01..9999-12-31; MakeDate refuses every date that does not
// exist; FormatDate and ParseDate, FormatTime and ParseTime read back what
// they write; the parsers accept exactly "YYYY-MM-DD" and "HH:MM:SS" of
// real dates and times, or "".
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "exact.h"
#include "payroll/dates.h"

namespace {

using payroll_fuzz::Shown;

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool Leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Needs m in 1..12, since it indexes the table without a check of its own.
int64_t DaysIn(int64_t y, int64_t m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

// Days in the years 1 to y - 1, so year 1 gives 0. For y = 5, p is 4 and the sum is 1460 + 1 =
// 1461, the one leap day being that of year 4.
int64_t DaysBeforeYear(int64_t y) {
  const int64_t p = y - 1;
  return 365 * p + p / 4 - p / 100 + p / 400;
}

// Day number of a calendar date, nullopt when it does not exist (or lies
// outside years 1..9999).
std::optional<int32_t> DayNumber(int64_t y, int64_t m, int64_t d) {
  // The month is tested before DaysIn is called, because || stops at the first true term and
  // DaysIn may only see months 1 to 12.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysIn(y, m)) return std::nullopt;
  int64_t n = DaysBeforeYear(y);
  for (int64_t i = 1; i < m; ++i) n += DaysIn(y, i);
  // Day 1 is 0001-01-01, so no real date yields 0 and that value stays free for the empty date.
  return static_cast<int32_t>(n + d);
}

// 3651694 days before year 9999 plus its 365 give 3652059.
const int32_t kLastDay = *DayNumber(9999, 12, 31);

// Inverse of DayNumber, for n from 1 to kLastDay only; CheckDayNumber returns before calling it
// for any other n.
payroll::YearMonthDay Calendar(int32_t n) {
  // The last year that starts before day n.
  int y = 1;
  for (int hi = 9999; y < hi;) {
    // Rounded up so that the search ends: with y = 1 and hi = 2, rounding down would pick y again
    // and never move.
    const int mid = (y + hi + 1) / 2;
    // Strictly less, because a year's last day equals the count before the next year: day 365 is
    // still in year 1, and day 366 is the first of year 2.
    if (DaysBeforeYear(mid) < n) {
      y = mid;
    } else {
      hi = mid - 1;
    }
  }
  // Day of the year, counted from 1. Day 60 of year 1 loses 31 for January and 28 for February,
  // which leaves 1 March.
  int64_t rest = n - DaysBeforeYear(y);
  unsigned m = 1;
  while (rest > DaysIn(y, m)) rest -= DaysIn(y, m++);
  return {y, m, static_cast<unsigned>(rest)};
}

std::string Text(const payroll::YearMonthDay& p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", p.year, p.month, p.day);
  return buf;
}

// True for an empty text as well; callers fix the length first.
bool Digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Expects digits only, checked by the caller; with at most four of them the int cannot overflow.
int Number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// An integer field saturated to [lo, hi]; 0 when empty or malformed.
int64_t Field(std::string_view text, int64_t lo, int64_t hi) {
  const auto v = payroll_fuzz::ParsePlain(text);
  if (!v || v->scale != 0) return 0;
  // Up to 62 bits the magnitude and its negative both fit int64_t. Anything longer lies beyond the
  // 32-bit limits the callers pass, so it goes straight to the end on its side.
  if (v->mag.Bits() > 62) return v->neg ? lo : hi;
  const int64_t m = static_cast<int64_t>(v->mag.Low128());
  return v->neg ? (-m < lo ? lo : -m) : (m > hi ? hi : m);
}

void CheckDayNumber(int32_t n) {
  const std::string what = "day " + std::to_string(n);
  const std::string formatted = payroll::FormatDate(payroll::Date{n});
  if (n <= 0) {
    CHECK_THAT(formatted.empty(), what + ": FormatDate is \"" + Shown(formatted) + "\"");
    return;
  }
  if (n > kLastDay) return;  // no calendar date has it
  const payroll::YearMonthDay want = Calendar(n);
  const payroll::YearMonthDay got = payroll::SplitDate(payroll::Date{n});
  CHECK_THAT(got.year == want.year && got.month == want.month && got.day == want.day,
             what + ": SplitDate is " + Text(got) + ", want " + Text(want));
  CHECK_THAT(formatted == Text(want), what + ": FormatDate is \"" + Shown(formatted) + "\"");
  const auto made = payroll::MakeDate(want.year, want.month, want.day);
  CHECK_THAT(made && made->day == n, what + ": MakeDate(" + Text(want) + ") differs");
  const auto parsed = payroll::ParseDate(formatted);
  CHECK_THAT(parsed && parsed->day == n, what + ": ParseDate(\"" + formatted + "\") differs");
}

void CheckMakeDate(int32_t y, uint32_t m, uint32_t d) {
  const auto got = payroll::MakeDate(y, m, d);
  // The unsigned month and day widen to int64_t without changing value, so a wrapped 4294967295 is
  // refused as too large.
  const auto want = DayNumber(y, m, d);
  const std::string what = "MakeDate(" + std::to_string(y) + ", " + std::to_string(m) + ", " +
                           std::to_string(d) + ")";
  // Agreement on has_value comes first; a mismatch aborts here, so *want below is present whenever
  // got is.
  CHECK_THAT(got.has_value() == want.has_value(),
             what + (got ? " gives day " + std::to_string(got->day) : " is refused"));
  if (got) CHECK_THAT(got->day == *want, what + " gives day " + std::to_string(got->day));
}

void CheckParseDate(std::string_view text) {
  const auto got = payroll::ParseDate(text);
  std::optional<int32_t> want;
  if (text.empty()) {
    // The empty text is the one input that reads as day 0, which DayNumber never returns.
    want = 0;
  } else if (text.size() == 10 && text[4] == '-' && text[7] == '-' && Digits(text.substr(0, 4)) &&
             Digits(text.substr(5, 2)) && Digits(text.substr(8, 2))) {
    // The right shape is not enough: 2023-02-29 gets this far, and DayNumber leaves want empty.
    want = DayNumber(Number(text.substr(0, 4)), Number(text.substr(5, 2)),
                     Number(text.substr(8, 2)));
  }
  const std::string what = "ParseDate(\"" + Shown(text) + "\")";
  CHECK_THAT(got.has_value() == want.has_value(),
             what + (got ? " gives day " + std::to_string(got->day) : " is refused"));
  if (!got) return;
  CHECK_THAT(got->day == *want, what + " gives day " + std::to_string(got->day));
  CHECK_THAT(payroll::FormatDate(*got) == text, what + " does not format back");
}

std::optional<int32_t> TimeValue(int64_t h, int64_t m, int64_t s) {
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return std::nullopt;
  // One more than the seconds since midnight: 00:00:00 is 1 and 23:59:59 is 86400, leaving 0 for
  // the empty time.
  return static_cast<int32_t>(h * 3600 + m * 60 + s + 1);
}

void CheckTimes(int32_t value, int32_t h, int32_t m, int32_t s, std::string_view text) {
  const auto made = payroll::MakeTime(h, m, s);
  const auto want_made = TimeValue(h, m, s);
  const std::string what_made =
      "MakeTime(" + std::to_string(h) + ", " + std::to_string(m) + ", " + std::to_string(s) + ")";
  CHECK_THAT(made.has_value() == want_made.has_value() && (!made || made->value == *want_made),
             what_made + " differs");

  const std::string formatted = payroll::FormatTime(payroll::Time{value});
  if (value <= 0) {
    CHECK_THAT(formatted.empty(), "FormatTime(" + std::to_string(value) + ") is not empty");
  } else if (value <= 86400) {
    // Undoes the offset of one: value 3662 is second 3661, written 01:01:01. Values above 86400
    // are not checked.
    const int sec = value - 1;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", sec / 3600, sec / 60 % 60, sec % 60);
    CHECK_THAT(formatted == buf, "FormatTime(" + std::to_string(value) + ") is " + formatted);
    const auto back = payroll::ParseTime(formatted);
    CHECK_THAT(back && back->value == value, "ParseTime(" + formatted + ") differs");
  }

  const auto got = payroll::ParseTime(text);
  std::optional<int32_t> want;
  if (text.empty()) {
    want = 0;
  } else if (text.size() == 8 && text[2] == ':' && text[5] == ':' && Digits(text.substr(0, 2)) &&
             Digits(text.substr(3, 2)) && Digits(text.substr(6, 2))) {
    want = TimeValue(Number(text.substr(0, 2)), Number(text.substr(3, 2)),
                     Number(text.substr(6, 2)));
  }
  const std::string what = "ParseTime(\"" + Shown(text) + "\")";
  CHECK_THAT(got.has_value() == want.has_value() && (!got || got->value == *want), what + " differs");
  if (got) CHECK_THAT(payroll::FormatTime(*got) == text, what + " does not format back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Returning -1 tells libFuzzer not to add the input to the corpus.
  if (size > 256) return -1;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view fields[4];
  // Each pass cuts one field off the front, so after four passes input holds the rest, further
  // bars included: "1|2|3|4|a|b" leaves "a|b". When bars run out, the remaining fields and input
  // are empty, and Field reads those as 0.
  for (auto& field : fields) {
    const size_t bar = input.find('|');
    field = input.substr(0, bar);
    input = bar == std::string_view::npos ? std::string_view() : input.substr(bar + 1);
  }
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kUMax = std::numeric_limits<uint32_t>::max();
  const auto n = static_cast<int32_t>(Field(fields[0], kMin, kMax));
  const auto y = static_cast<int32_t>(Field(fields[1], kMin, kMax));
  // Month and day as the unsigned arguments receive them, negatives wrapped.
  const auto m = static_cast<uint32_t>(Field(fields[2], -kUMax, kUMax));
  const auto d = static_cast<uint32_t>(Field(fields[3], -kUMax, kUMax));

  CheckDayNumber(n);
  CheckMakeDate(y, m, d);
  CheckParseDate(input);
  // The cast back to int32_t undoes the wrap, so a field of -1 reaches MakeTime as -1 and its
  // refusal of negative minutes and seconds is tested too.
  CheckTimes(n, y, static_cast<int32_t>(m), static_cast<int32_t>(d), input);
  return 0;
}
