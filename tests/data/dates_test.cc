#include "payroll/dates.h"
#include "payroll/host/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "data/local_date.h"

namespace payroll {
namespace {

TEST(DatesTest, DayNumbersRoundTripAndCompare) {
  const Date a = *MakeDate(2026, 2, 28);
  const Date b = *MakeDate(2026, 3, 1);
  EXPECT_EQ(b.day - a.day, 1);
  EXPECT_EQ(MakeDate(2024, 3, 1)->day - MakeDate(2024, 2, 1)->day, 29);
  EXPECT_EQ(FormatDate(a), "2026-02-28");
  EXPECT_EQ(*ParseDate("2026-03-01"), b);
  EXPECT_EQ(MakeDate(1, 1, 1)->day, 1);
  EXPECT_LT(Date{}, *MakeDate(1, 1, 1)) << "the empty date comes before every date";
}

TEST(DatesTest, BadTextsAreRefused) {
  for (const char* bad : {"2026-02-30", "2026-13-01", "26-01-01", "2026/01/01", "2026-1-01", "abcd-ef-gh"})
    EXPECT_FALSE(ParseDate(bad).has_value()) << bad;
  EXPECT_TRUE(ParseDate("")->empty());
  EXPECT_EQ(FormatDate(Date{}), "");
}

TEST(DatesTest, DatesThatDoNotExistAreRefused) {
  struct Case {
    int year;
    unsigned month;
    unsigned day;
  };
  const Case bad[] = {
      {2026, 0, 1},    {2026, 13, 1},  {2026, 257, 1},  {2026, 269, 1},  // 269 % 256 = 13
      {2026, 1, 0},    {2026, 1, 32},  {2026, 1, 257},  {2026, 1, 258},  // 258 % 256 = 2
      {2026, 2, 29},   {2024, 2, 30},  {2026, 4, 31},   {2026, 4294967295u, 1},
      {2026, 1, 4294967295u}, {0, 1, 1}, {10000, 1, 1}, {-1, 1, 1},
  };
  for (const Case& c : bad) {
    EXPECT_FALSE(MakeDate(c.year, c.month, c.day).has_value())
        << c.year << "-" << c.month << "-" << c.day;
  }
  EXPECT_EQ(FormatDate(*MakeDate(2024, 2, 29)), "2024-02-29");
  EXPECT_EQ(FormatDate(*MakeDate(9999, 12, 31)), "9999-12-31");
}

TEST(DatesTest, TimesOfDay) {
  EXPECT_EQ(FormatTime(*MakeTime(0, 0, 0)), "00:00:00");
  EXPECT_EQ(FormatTime(*MakeTime(23, 59, 59)), "23:59:59");
  EXPECT_EQ(*ParseTime("09:05:07"), *MakeTime(9, 5, 7));
  EXPECT_FALSE(ParseTime("24:00:00").has_value());
  EXPECT_EQ(FormatTime(Time{}), "");
}

class FixedClock : public Clock {
 public:
  Date Today() override { return *MakeDate(2026, 12, 22); }
  Time Now() override { return *MakeTime(10, 30, 0); }
};

TEST(DatesTest, AnInstalledClockIsTheOneRead) {
  FixedClock clock;
  InstallClock(&clock);
  EXPECT_EQ(FormatDate(Today()), "2026-12-22");
  EXPECT_EQ(FormatTime(TimeOfDay()), "10:30:00");
  EXPECT_EQ(FormatDate(Today()), "2026-12-22") << "asked again, the installed clock still answers";
  InstallClock(nullptr);
  const std::time_t before = std::time(nullptr);
  const Date today = Today();
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(today == LocalDateAt(before) || today == LocalDateAt(after)) << FormatDate(today);
  EXPECT_GT(today.day, MakeDate(2020, 1, 1)->day);
}

// The date localtime_r gives for a second.
Date LocaltimeDate(std::time_t second) {
  std::tm tm{};
  localtime_r(&second, &tm);
  return *MakeDate(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon) + 1, static_cast<unsigned>(tm.tm_mday));
}

// Sets TZ for the test's life and restores it.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// The remembered date of the last second asked is that second's date only:
// around local midnights (of zones east and west of Greenwich, a half-hour
// one, and the days a summer time begins and ends), asked in the order a
// clock gives them and then out of it, every second has localtime_r's date.
TEST(DatesTest, LocalDateOfASecondIsLocaltimesAcrossMidnight) {
  struct Case {
    const char* zone;
    int year, month, day;
  };
  const Case cases[] = {
      {"UTC0", 2026, 3, 1},
      {"ART3", 2026, 12, 31},                     // three hours west: the year changes
      {"IST-5:30", 2024, 2, 29},                  // five and a half hours east, a leap day
      {"PST8PDT,M3.2.0,M11.1.0", 2026, 3, 8},     // summer time begins at 02:00 that day
      {"PST8PDT,M3.2.0,M11.1.0", 2026, 11, 1},    // and ends that day
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", 2026, 9, 27},
  };
  for (const Case& c : cases) {
    ZoneScope zone(c.zone);
    std::tm midnight{};
    midnight.tm_year = c.year - 1900;
    midnight.tm_mon = c.month - 1;
    midnight.tm_mday = c.day;
    midnight.tm_isdst = -1;
    const std::time_t t = std::mktime(&midnight);
    ASSERT_NE(t, static_cast<std::time_t>(-1)) << c.zone;
    ASSERT_EQ(LocaltimeDate(t), *MakeDate(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)))
        << c.zone;
    for (const std::time_t s : {t - 2, t - 1, t - 1, t, t, t + 1, t - 1, t, t - 86400, t - 86400 + 1, t})
      EXPECT_EQ(LocalDateAt(s), LocaltimeDate(s))
          << c.zone << " " << c.year << "-" << c.month << "-" << c.day << ", second " << (s - t);
  }
}

}  // namespace
}  // namespace payroll
