/*
 * Checks the conversions between day numbers and civil dates, and the splitting of milliseconds
 * into clock fields. Day 0 is 1970-01-01, and dates follow the Gregorian leap-year rule in both
 * directions, with a year 0 before year 1. The conversions are compared with a table, a calendar
 * walked day by day and the C library, then run at the integer limits.
 */
#include "engine/base/rf_calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>

namespace {

// Only returns the comparison; the caller has to wrap it in an EXPECT or ASSERT for a mismatch to
// count.
bool expect_date(const RF_CivilDate& date, int year, int month, int day) {
  return date.year == year && date.month == month && date.day == day;
}

TEST(RfCalendar, KnownDays) {
  // The rows sit around leap days and year changes. 2000 is a leap year, so 1 March is 10957 + 60
  // = 11017; 2100 is not, so it is 47482 + 59 = 47541. Year 0 divides by 400 and therefore has a
  // 29 February.
  const struct {
    int32_t days;
    int year, month, day;
  } cases[] = {
      {0, 1970, 1, 1},      {-1, 1969, 12, 31},   {11016, 2000, 2, 29}, {11017, 2000, 3, 1},
      {59, 1970, 3, 1},     {-719468, 0, 3, 1},   {-719469, 0, 2, 29},  {-719528, 0, 1, 1},
      {-719529, -1, 12, 31}, {2932896, 9999, 12, 31}, {-141427, 1582, 10, 15},
      {47482, 2100, 1, 1},  {47541, 2100, 3, 1},  {10957, 2000, 1, 1},  {-25508, 1900, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    const RF_CivilDate date = RF_CivilFromDays(c.days);
    // The casts make month and day print as numbers even if their type is character-sized.
    EXPECT_TRUE(expect_date(date, c.year, c.month, c.day))
        << date.year << "-" << int(date.month) << "-" << int(date.day);
    EXPECT_EQ(RF_DaysFromCivil(c.year, c.month, c.day), c.days);
  }
  EXPECT_EQ(RF_DaysFromCivil(2000, 3, 1), 11017);
}

// An independent calendar: walk day by day from 1970-01-01 with the leap-year
// rule, in both directions, and compare both conversions at every step.
TEST(RfCalendar, AgreesWithDayByDayCalendarOverAMillionDaysEachWay) {
  // The remainder of an exact multiple is 0 for negative years too, so the rule also holds for the
  // part of the backward walk before year 0.
  auto is_leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  auto month_length = [&](int y, int m) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : lengths[m - 1];
  };
  // A million days is about 2,738 years, so the walks cross several 400-year cycles.
  constexpr int32_t span = 1000000;
  {
    int y = 1970, m = 1, d = 1;
    for (int32_t z = 0; z <= span; ++z) {
      const RF_CivilDate date = RF_CivilFromDays(z);
      ASSERT_TRUE(expect_date(date, y, m, d)) << z;
      ASSERT_EQ(RF_DaysFromCivil(date), z);
      if (++d > month_length(y, m)) {
        d = 1;
        if (++m > 12) m = 1, ++y;
      }
    }
  }
  {
    int y = 1970, m = 1, d = 1;
    for (int32_t z = 0; z >= -span; --z) {
      const RF_CivilDate date = RF_CivilFromDays(z);
      ASSERT_TRUE(expect_date(date, y, m, d)) << z;
      ASSERT_EQ(RF_DaysFromCivil(y, m, d), z);
      if (--d < 1) {
        // Month and year step back before the day is set, because the new day is the length of the
        // month just entered: 1 March goes to 28 or 29 February.
        if (--m < 1) m = 12, --y;
        d = month_length(y, m);
      }
    }
  }
}

// The C library's own UTC conversion, over the years it is defined for.
TEST(RfCalendar, AgreesWithGmtime) {
  // The range runs from 1901 to 2134 and so includes 2100, which is not a leap year. The 64-bit
  // counter matters: 60000 * 86400 does not fit in 32 bits.
  for (int64_t z = -25000; z <= 60000; z += 37) {
    const time_t seconds = static_cast<time_t>(z * 86400);
    std::tm tm{};
    ASSERT_NE(gmtime_r(&seconds, &tm), nullptr);
    const RF_CivilDate date = RF_CivilFromDays(static_cast<int32_t>(z));
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    ASSERT_TRUE(expect_date(date, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)) << z;
  }
}

TEST(RfCalendar, ExtremeDayNumbersDoNotOverflow) {
  // Years leave the 16-bit range, but the arithmetic itself stays defined
  // (the sanitizer build checks that) and month/day stay in range.
  for (int32_t z : {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), -719468 * 2}) {
    const RF_CivilDate date = RF_CivilFromDays(z);
    EXPECT_GE(date.month, 1);
    EXPECT_LE(date.month, 12);
    EXPECT_GE(date.day, 1);
    EXPECT_LE(date.day, 31);
  }
  (void)RF_DaysFromCivil(std::numeric_limits<int32_t>::max(), 12, 31);
  (void)RF_DaysFromCivil(std::numeric_limits<int32_t>::min(), 1, 1);
  (void)RF_DaysFromCivil(2000, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

TEST(RfSplitMilliseconds, Table) {
  // The fields hold the magnitude and the sign is kept apart: -3723004 is 3600000 + 2 * 60000 + 3
  // * 1000 + 4 with negative set to 1. Hours do not roll over into days, so 86400000 gives 24. The
  // INT64_MIN row matters because its magnitude does not fit in a signed 64-bit integer.
  const struct {
    int64_t value;
    int32_t hours, minutes;
    int64_t seconds, milliseconds;
    int32_t negative;
  } cases[] = {
      {-3723004, 1, 2, 3, 4, 1},
      {3723004, 1, 2, 3, 4, 0},
      {0, 0, 0, 0, 0, 0},
      {-1, 0, 0, 0, 1, 1},
      {999, 0, 0, 0, 999, 0},
      {59999, 0, 0, 59, 999, 0},
      {3599999, 0, 59, 59, 999, 0},
      {86400000, 24, 0, 0, 0, 0},
      {int64_t{3600000} * 100000 + 61001, 100000, 1, 1, 1, 0},
      // |INT64_MIN| = 9223372036854775808 ms = 2562047788015 h 12 min 55 s 808 ms;
      // the hours wrap to 32 bits.
      {std::numeric_limits<int64_t>::min(), static_cast<int32_t>(2562047788015 & 0xFFFFFFFF), 12, 55, 808, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const RF_MillisecondSplit split = RF_SplitMilliseconds(c.value);
    EXPECT_EQ(split.hours, c.hours);
    EXPECT_EQ(split.minutes, c.minutes);
    EXPECT_EQ(split.seconds, c.seconds);
    EXPECT_EQ(split.milliseconds, c.milliseconds);
    EXPECT_EQ(split.negative, c.negative);
  }
}

}  // namespace
