#include "engine/base/pdf_datetime.h"

#include <time.h>

#include <climits>
#include <cstdlib>

#include "engine/base/rf_calendar.h"

namespace {

constexpr int64_t k_seconds_per_day = 86400;
// Far beyond any 16-bit year; keeps the arithmetic below free of overflow.
constexpr int64_t k_seconds_limit = int64_t{1} << 50;

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The process's offset east of UTC, in minutes, in force at `instant`.
int32_t local_offset_minutes_at(int64_t instant) {
  tzset();
  time_t t = static_cast<time_t>(instant);
  struct tm local;
  if (localtime_r(&t, &local)) return static_cast<int32_t>(local.tm_gmtoff / 60);
  // Outside what the runtime can convert: the zone's standard offset.
  return static_cast<int32_t>(-timezone / 60);
}

void fill_fields(pdf_datetime& out, int64_t seconds) {
  int64_t days = floor_div(seconds, k_seconds_per_day);
  int64_t in_day = seconds - days * k_seconds_per_day;
  RF_CivilDate date = RF_CivilFromDays(static_cast<int32_t>(days));
  RF_MillisecondSplit split = RF_SplitMilliseconds(in_day * 1000);
  out.year = date.year;
  out.month = date.month;
  out.day = date.day;
  out.hour = static_cast<uint16_t>(split.hours);
  out.minute = static_cast<uint16_t>(split.minutes);
  out.second = static_cast<uint16_t>(split.seconds);
}

int64_t clamp_seconds(int64_t seconds) {
  if (seconds > k_seconds_limit) return k_seconds_limit;
  if (seconds < -k_seconds_limit) return -k_seconds_limit;
  return seconds;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Ordered comparison of two records converted to UTC: <0, 0, >0.
int compare_utc(const pdf_datetime& a, const pdf_datetime& b) {
  pdf_datetime ua;
  pdf_datetime ub;
  a.to_utc(ua);
  b.to_utc(ub);
  const int64_t ka[6] = {ua.year, ua.month, ua.day, ua.hour, ua.minute, ua.second};
  const int64_t kb[6] = {ub.year, ub.month, ub.day, ub.hour, ub.minute, ub.second};
  for (int i = 0; i < 6; ++i) {
    if (ka[i] != kb[i]) return ka[i] < kb[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace

int64_t vl_get_utc_seconds() {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return static_cast<int64_t>(now.tv_sec);
}

int32_t pdf_datetime::offset_minutes() const {
  int32_t magnitude = std::abs(int32_t{tz_hour}) * 60 + tz_minute;
  return offset_is_negative() ? -magnitude : magnitude;
}

void pdf_datetime::set_offset_minutes(int32_t minutes) {
  // Offsets beyond a day are not real zones; keep the fields meaningful.
  if (minutes > 24 * 60) minutes = 24 * 60;
  if (minutes < -24 * 60) minutes = -24 * 60;
  tz_hour = static_cast<int16_t>(minutes / 60);
  tz_minute = static_cast<uint16_t>(std::abs(minutes) % 60);
  tz_negative = minutes < 0 ? 1 : 0;
}

void pdf_datetime::set_now() { set_from_seconds_local(vl_get_utc_seconds()); }

void pdf_datetime::set_from_seconds_local(int64_t seconds) {
  seconds = clamp_seconds(seconds);
  set_offset_minutes(local_offset_minutes_at(seconds));
  fill_fields(*this, seconds + int64_t{offset_minutes()} * 60);
}

void pdf_datetime::set_from_seconds_utc(int64_t seconds) {
  fill_fields(*this, clamp_seconds(seconds));
  tz_hour = 0;
  tz_minute = 0;
  tz_negative = 0;
}

void pdf_datetime::set_from_systemtime(const vl_system_time& time) {
  year = static_cast<int16_t>(time.year);
  month = time.month;
  day = time.day;
  hour = time.hour;
  minute = time.minute;
  second = time.second;

  // The offset in force at that local clock time: let the runtime resolve it
  // (tm_isdst -1 lets it decide whether daylight saving applies).
  tzset();
  struct tm local = {};
  local.tm_year = time.year - 1900;
  local.tm_mon = time.month - 1;
  local.tm_mday = time.day;
  local.tm_hour = time.hour;
  local.tm_min = time.minute;
  local.tm_sec = time.second;
  local.tm_isdst = -1;
  local.tm_wday = -1;  // mktime sets it on success; -1 is also a valid result
  mktime(&local);
  if (local.tm_wday < 0) {
    set_offset_minutes(static_cast<int32_t>(-timezone / 60));
    return;
  }
  set_offset_minutes(static_cast<int32_t>(local.tm_gmtoff / 60));
}

int64_t pdf_datetime::to_seconds() const {
  int64_t days = RF_DaysFromCivil(year, month, day);
  return days * k_seconds_per_day + int64_t{hour} * 3600 + int64_t{minute} * 60 + second -
         int64_t{offset_minutes()} * 60;
}

void pdf_datetime::to_utc(pdf_datetime& out) const { out.set_from_seconds_utc(to_seconds()); }

void pdf_datetime::to_local(pdf_datetime& out) const { out.set_from_seconds_local(to_seconds()); }

bool pdf_datetime::is_later_than(const pdf_datetime& other) const { return compare_utc(*this, other) > 0; }

bool pdf_datetime::is_earlier_than(const pdf_datetime& other) const { return compare_utc(*this, other) < 0; }

bool pdf_datetime::is_later_or_equal(const pdf_datetime& a, const pdf_datetime& b) { return compare_utc(a, b) >= 0; }

void pdf_datetime::parse(vl_bytestring_view text) {
  const char* p = text.data();
  const int32_t n = text.get_length();
  int32_t i = 0;
  while (i < n && !is_digit(p[i])) ++i;
  if (i >= n) return;

  // Up to `limit` digits directly at i; stops at the first non-digit.
  auto read_adjacent = [&](int limit, int* count) {
    int value = 0;
    *count = 0;
    while (i < n && *count < limit && is_digit(p[i])) {
      value = value * 10 + (p[i++] - '0');
      ++*count;
    }
    return value;
  };
  // The next two digits, skipping anything else before and between them.
  auto read_pair = [&](int* count) {
    int value = 0;
    *count = 0;
    while (i < n && *count < 2) {
      if (is_digit(p[i])) {
        value = value * 10 + (p[i] - '0');
        ++*count;
      }
      ++i;
    }
    return value;
  };

  int count = 0;
  year = static_cast<int16_t>(read_adjacent(4, &count));
  if (count != 4 || i >= n) return;

  uint16_t* parts[4] = {&month, &day, &hour, &minute};
  for (uint16_t* part : parts) {
    int value = read_pair(&count);
    if (count > 0) *part = static_cast<uint16_t>(value);
    if (count < 2 || i >= n) return;
  }
  int value = read_pair(&count);
  if (count > 0) second = static_cast<uint16_t>(value);
  if (i >= n) return;

  char sign = p[i];
  if (sign != '+' && sign != '-') return;
  ++i;
  int hours = read_adjacent(2, &count);
  if (count == 0) return;
  tz_hour = static_cast<int16_t>(sign == '-' ? -hours : hours);
  tz_negative = sign == '-' ? 1 : 0;
  tz_minute = 0;  // "+08" alone means +08'00', not the minutes held before
  if (count != 2 || i >= n) return;
  if (p[i] != '\'') return;
  ++i;
  int minutes = read_adjacent(2, &count);
  if (count > 0) tz_minute = static_cast<uint16_t>(minutes);
}

namespace {

vl_bytestring format_with(const pdf_datetime& d, const char* pattern) {
  vl_bytestring text;
  char sign = d.offset_is_negative() ? '-' : '+';
  if (!text.format(pattern, int{d.year}, int{d.month}, int{d.day}, int{d.hour}, int{d.minute}, int{d.second}, sign,
                   std::abs(int{d.tz_hour}), int{d.tz_minute}))
    text.release();
  return text;
}

}  // namespace

vl_bytestring pdf_datetime::to_pdf_string() const {
  return format_with(*this, "D:%4d%02d%02d%02d%02d%02d%c%02d'%02d'");
}

vl_bytestring pdf_datetime::to_readable_string() const {
  return format_with(*this, "%04d-%02d-%02d %02d:%02d:%02d%c%02d:%02d");
}

vl_bytestring pdf_datetime::to_iso_string() const {
  return format_with(*this, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d");
}
