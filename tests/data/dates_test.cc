#include "payroll/dates.h"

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
