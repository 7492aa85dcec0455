#include "payroll/dates.h"
#include "payroll/host/clock.h"

#include <gtest/gtest.h>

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
  InstallClock(nullptr);
  EXPECT_GT(Today().day, MakeDate(2020, 1, 1)->day);
}

}  // namespace
}  // namespace payroll
