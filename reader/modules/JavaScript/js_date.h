// Calendar routines of the form scripts' date functions. Time values are
// milliseconds since 1970-01-01 00:00 in a double, proleptic Gregorian. A
// universal time value is a script Date's; a local time value counts the
// local wall-clock reading as if it were universal (its hour and day are the
// local ones).
#pragma once

#include <cstdint>

#include "engine/base/vl_widestring.h"

class CJS_Runtime;

inline constexpr double kJSDate_MsPerDay = 86400000.0;
inline constexpr double kJSDate_MsPerHour = 3600000.0;
inline constexpr double kJSDate_MsPerMinute = 60000.0;
inline constexpr double kJSDate_MsPerSecond = 1000.0;

bool JSDate_IsLeapYear(int32_t year);
// Days of the month (1-12) in the year; 0 for a month outside 1-12.
int32_t JSDate_DaysInMonth(int32_t year, int32_t month);
// Day number (days since 1970-01-01) of the year's 1 January.
int32_t JSDate_DayFromYear(int32_t year);
int32_t JSDate_YearFromTime(double t);
int32_t JSDate_DayWithinYear(double t);
// 0 (January) to 11; -1 outside the calendar.
int32_t JSDate_MonthFromTime(double t);
// 1 to 31; 0 outside the calendar.
int32_t JSDate_DateFromTime(double t);
int32_t JSDate_HourFromTime(double t);
int32_t JSDate_MinFromTime(double t);
int32_t JSDate_SecFromTime(double t);

// The current local time value in whole seconds.
double JSDate_Now();
// The local time value of a universal one: the zone's offset in force at
// that instant, daylight saving included.
double JSDate_LocalTime(double t);
// The universal instant whose local reading is the local time value (the
// inverse of JSDate_LocalTime; in a skipped hour, the offset before it).
double JSDate_UniversalTime(double local);

// Day number of the date, or NaN. The month may be any number (it runs into
// other years); the day of the month is not checked. Values beyond the
// 32-bit range give NaN.
double JSDate_MakeDay(double year, double month, double date);
double JSDate_MakeTime(double hours, double minutes, double seconds);
double JSDate_MakeDate(double day, double time);
bool JSDate_IsFinite(double number);

struct JSDate_Digits {
  int32_t value = 0;  // saturates at INT32_MAX
  int32_t count = 0;
};
// Reads at most maxDigits (never more than 11) ASCII digits from position.
JSDate_Digits JSDate_ScanDigits(const vl_widestring& text, int32_t position, int32_t maxDigits);

// Reads the value against a date format: code 0 with the local time value,
// 1 when the format does not fit the value, 2 when a field is out of range.
struct JSDate_Parsed {
  int code = 0;
  double value = 0;
};
JSDate_Parsed JSDate_ParseWithFormat(const vl_widestring& value, const vl_widestring& format);

// The script engine's own Date.parse of the text as a local time value; NaN
// when it cannot read the text, 0 when the engine offers no usable parse.
// The runtime's isolate and context are entered by the caller.
double JSDate_EngineParse(CJS_Runtime* runtime, const vl_widestring& text);
