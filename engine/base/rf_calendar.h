// Calendar arithmetic shared by the engine's dates and the reader framework:
// days since 1970-01-01 <-> proleptic Gregorian civil dates, and the split of a
// millisecond count into hours, minutes, seconds and milliseconds. Pure
// functions; no engine context needed.
#pragma once

#include <cstdint>

struct RF_CivilDate {
  int16_t year;   // may be 0 or negative (proleptic calendar)
  uint8_t month;  // 1..12
  uint8_t day;    // 1..31
};

struct RF_MillisecondSplit {
  int32_t hours;
  int32_t minutes;       // 0..59
  int64_t seconds;       // 0..59
  int64_t milliseconds;  // 0..999
  int32_t negative;      // 1 when the count was negative, else 0
};

// Civil date of a day number (0 is 1970-01-01, negative before). Years outside
// the 16-bit range wrap; every 32-bit day number is accepted.
[[nodiscard]] RF_CivilDate RF_CivilFromDays(int32_t days);

// Day number of a civil date (inverse of RF_CivilFromDays). Months outside
// 1..12 and days outside the month are not rejected: the arithmetic simply
// runs on, so callers validate first. The result wraps to 32 bits.
[[nodiscard]] int32_t RF_DaysFromCivil(int32_t year, int32_t month, int32_t day);
[[nodiscard]] inline int32_t RF_DaysFromCivil(const RF_CivilDate& date) {
  return RF_DaysFromCivil(date.year, date.month, date.day);
}

// Split of the magnitude of a signed millisecond count; INT64_MIN is handled
// (its magnitude does not fit a signed 64-bit value). Hours wrap to 32 bits
// beyond about 245,000 years.
[[nodiscard]] RF_MillisecondSplit RF_SplitMilliseconds(int64_t milliseconds);
