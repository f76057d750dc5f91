// The engine's calendar date with a time-zone offset: PDF date strings
// ("D:YYYYMMDDHHmmSS+HH'mm'"), the readable and ISO forms used by audit
// records, and conversions to and from seconds since 1970 (UTC).
//
// Local time is taken from the process's time zone with the offset in force
// at the instant concerned (daylight saving included), and the offset stored
// in the record is the one the fields were computed with, so to_seconds()
// gives back exactly the instant a record was filled from.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"

// A broken-down clock time as the platform's system-time call returns it.
struct vl_system_time {
  uint16_t year;
  uint16_t month;        // 1..12
  uint16_t day_of_week;  // ignored here
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;  // ignored here
};

// Current time in whole seconds since 1970-01-01 00:00 UTC.
int64_t vl_get_utc_seconds();

class pdf_datetime {
 public:
  int16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  // Offset from UTC, east positive: hours carry the sign, minutes take it.
  int16_t tz_hour = 0;
  uint16_t tz_minute = 0;
  // Set for offsets west of UTC; the only place the sign of an offset under
  // one hour (tz_hour 0, such as -00'30') is kept.
  uint16_t tz_negative = 0;

  // Offset in minutes: tz_hour * 60 +/- tz_minute, negative when tz_hour < 0
  // or tz_hour is 0 and tz_negative is set.
  int32_t offset_minutes() const;
  bool offset_is_negative() const { return tz_hour < 0 || (tz_hour == 0 && tz_negative != 0); }
  // Stores an offset in minutes into the three tz fields.
  void set_offset_minutes(int32_t minutes);

  // Now, in local time.
  void set_now();
  // That instant in local time (the offset in force at it) / in UTC (offset 0).
  void set_from_seconds_local(int64_t seconds);
  void set_from_seconds_utc(int64_t seconds);
  // Date and time copied from the record; the offset is the local zone's at that local time.
  void set_from_systemtime(const vl_system_time& time);

  // Seconds since 1970 UTC of the fields and offset.
  int64_t to_seconds() const;
  void to_utc(pdf_datetime& out) const;
  void to_local(pdf_datetime& out) const;

  // Compared as instants.
  bool is_later_than(const pdf_datetime& other) const;
  bool is_earlier_than(const pdf_datetime& other) const;
  static bool is_later_or_equal(const pdf_datetime& a, const pdf_datetime& b);

  // Fills the fields the text gives and keeps the others (callers usually
  // set_now() first). A leading "D:" or any other non-digit prefix is
  // skipped; separators between the two-digit parts are skipped; a "Z" or
  // other character where the offset sign belongs leaves the offset as it
  // was. An offset given without minutes has 0 minutes. Never fails.
  void parse(vl_bytestring_view text);

  // "D:20210517083000+08'00'"
  vl_bytestring to_pdf_string() const;
  // "2021-05-17 08:30:00+08:00"
  vl_bytestring to_readable_string() const;
  // "2021-05-17T08:30:00+08:00"
  vl_bytestring to_iso_string() const;
};
