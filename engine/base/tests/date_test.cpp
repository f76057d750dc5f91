/*
 * Checks how pdf_datetime parses, prints, compares and converts between zones, under time zones
 * that the fixture sets through the TZ variable. Expected dates are written as plain field lists,
 * which compare with == and print readably when a check fails. Parsing starts from a preset date,
 * so a field the text does not reach shows up as unchanged. Zone tests convert seconds to local
 * fields and mostly back again, which catches an offset with the wrong size or sign. TZ belongs to
 * the whole process, so the fixture puts it back after each test.
 */
#include "engine/base/pdf_datetime.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/vl_engine_fixture.h"

namespace {

// Runs each test in a chosen time zone (POSIX TZ rules, so no zone database
// is needed) and restores the previous one afterwards.
class pdf_datetime_test : public vl_engine_test {
 protected:
  // Empty when TZ was not set at all, which is different from TZ set to an empty string and is
  // restored differently. The text is copied because setenv may invalidate what getenv returned.
  std::optional<std::string> saved_tz;
  void SetUp() override {
    vl_engine_test::SetUp();
    if (const char* tz = std::getenv("TZ")) saved_tz = tz;
    use_zone("UTC0");
  }
  void TearDown() override {
    if (saved_tz)
      setenv("TZ", saved_tz->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    vl_engine_test::TearDown();
  }
  static void use_zone(const char* tz) {
    setenv("TZ", tz, 1);
    // The C library keeps its own copy of the zone rules, and setenv alone does not promise to
    // refresh it.
    tzset();
  }
};

// The sign of the offset sits in tz_hour, so -03'30' is -3 and 30. An offset such as -00'30' has
// no sign here and is checked through offset_minutes or the printed text.
struct fields {
  int year, month, day, hour, minute, second, tz_hour, tz_minute;
};

fields of(const pdf_datetime& d) {
  return {d.year, d.month, d.day, d.hour, d.minute, d.second, d.tz_hour, d.tz_minute};
}

bool operator==(const fields& a, const fields& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.tz_hour == b.tz_hour && a.tz_minute == b.tz_minute;
}

std::ostream& operator<<(std::ostream& out, const fields& f) {
  return out << f.year << '-' << f.month << '-' << f.day << ' ' << f.hour << ':' << f.minute << ':' << f.second
             << " tz " << f.tz_hour << ':' << f.tz_minute;
}

// Narrows without range checks, so callers pass values that fit. It cannot build a zone like
// -00:30, since -0 is plain 0; that case is reached by parsing or from a local zone.
pdf_datetime make(int year, int month, int day, int hour, int minute, int second, int tz_hour, int tz_minute) {
  pdf_datetime d;
  d.year = static_cast<int16_t>(year);
  d.month = static_cast<uint16_t>(month);
  d.day = static_cast<uint16_t>(day);
  d.hour = static_cast<uint16_t>(hour);
  d.minute = static_cast<uint16_t>(minute);
  d.second = static_cast<uint16_t>(second);
  d.tz_hour = static_cast<int16_t>(tz_hour);
  d.tz_minute = static_cast<uint16_t>(tz_minute);
  return d;
}

// Every field set to a value no text below produces.
pdf_datetime preset() { return make(1999, 11, 22, 11, 11, 11, 5, 45); }

}  // namespace

TEST_F(pdf_datetime_test, parse_fills_what_the_text_gives) {
  struct parse_case {
    const char* text;
    fields expected;
  };
  const parse_case cases[] = {
      {"D:20210517083000+08'00'", {2021, 5, 17, 8, 30, 0, 8, 0}},
      {"D:2021", {2021, 11, 22, 11, 11, 11, 5, 45}},
      {"D:202105", {2021, 5, 22, 11, 11, 11, 5, 45}},
      // "Z" leaves the zone fields as they were.
      {"D:20210517083000Z", {2021, 5, 17, 8, 30, 0, 5, 45}},
      {"D:20210517083000-03'30'", {2021, 5, 17, 8, 30, 0, -3, 30}},
      // Separators between the two-digit parts are skipped.
      {"2021-05-17 08:30:15", {2021, 5, 17, 8, 30, 15, 5, 45}},
      // An offset without minutes has zero minutes, not the old ones.
      {"D:20210517083000+08", {2021, 5, 17, 8, 30, 0, 8, 0}},
      {"D:20210517083000+08'", {2021, 5, 17, 8, 30, 0, 8, 0}},
      // A one-digit part is stored and ends the parse.
      {"D:2021051", {2021, 5, 1, 11, 11, 11, 5, 45}},
      // Fewer than four year digits: stored, nothing more is read.
      {"D:21-05-17", {21, 11, 22, 11, 11, 11, 5, 45}},
      {"", {1999, 11, 22, 11, 11, 11, 5, 45}},
      {"D:", {1999, 11, 22, 11, 11, 11, 5, 45}},
      {"D:2021-", {2021, 11, 22, 11, 11, 11, 5, 45}},
  };
  for (const parse_case& c : cases) {
    // A fresh preset for each row, so nothing parsed earlier can pass for a field that was left
    // alone.
    pdf_datetime d = preset();
    d.parse(vl_bytestring_view(c.text));
    EXPECT_EQ(of(d), c.expected) << '"' << c.text << '"';
  }
}

TEST_F(pdf_datetime_test, text_forms) {
  pdf_datetime d = preset();
  d.parse(vl_bytestring_view("D:20210517083000+08'00'"));
  EXPECT_EQ(d.to_pdf_string().view().to_std(), "D:20210517083000+08'00'");
  EXPECT_EQ(d.to_readable_string().view().to_std(), "2021-05-17 08:30:00+08:00");
  EXPECT_EQ(d.to_iso_string().view().to_std(), "2021-05-17T08:30:00+08:00");

  pdf_datetime west = make(2021, 5, 17, 8, 30, 0, -3, 30);
  EXPECT_EQ(west.to_pdf_string().view().to_std(), "D:20210517083000-03'30'");
  EXPECT_EQ(west.to_readable_string().view().to_std(), "2021-05-17 08:30:00-03:30");
  EXPECT_EQ(west.to_iso_string().view().to_std(), "2021-05-17T08:30:00-03:30");

  // Half an hour west keeps its sign through parse and print.
  pdf_datetime small = preset();
  small.parse(vl_bytestring_view("D:20210517083000-00'30'"));
  EXPECT_EQ(small.offset_minutes(), -30);
  EXPECT_EQ(small.to_pdf_string().view().to_std(), "D:20210517083000-00'30'");
  // 08:30 in a zone half an hour behind UTC is 09:00 UTC.
  EXPECT_EQ(small.to_seconds(), make(2021, 5, 17, 9, 0, 0, 0, 0).to_seconds());
  // Reuses the object that held a negative offset: the plus sign must clear the remembered minus,
  // although tz_hour is 0 both times.
  small.parse(vl_bytestring_view("D:20210517083000+00'30'"));
  EXPECT_EQ(small.offset_minutes(), 30);
  EXPECT_EQ(small.to_pdf_string().view().to_std(), "D:20210517083000+00'30'");
}

TEST_F(pdf_datetime_test, seconds_and_comparisons) {
  pdf_datetime d;
  d.set_from_seconds_utc(0);
  EXPECT_EQ(of(d), (fields{1970, 1, 1, 0, 0, 0, 0, 0}));
  // One second before the epoch belongs to the previous day. Division that rounds toward zero
  // would land on 1 January 1970 instead.
  d.set_from_seconds_utc(-1);
  EXPECT_EQ(of(d), (fields{1969, 12, 31, 23, 59, 59, 0, 0}));
  d.set_from_seconds_utc(951782400);  // a leap day
  EXPECT_EQ(of(d), (fields{2000, 2, 29, 0, 0, 0, 0, 0}));
  d.set_from_seconds_utc(-86400LL * 719468);  // 0000-03-01
  EXPECT_EQ(of(d), (fields{0, 3, 1, 0, 0, 0, 0, 0}));

  const pdf_datetime west = make(2021, 5, 17, 8, 30, 0, -3, 30);
  // West of UTC the local clock is behind, so 3 h 30 min, or 210 minutes, is added to reach UTC:
  // 08:30 becomes 12:00.
  EXPECT_EQ(west.to_seconds(), make(2021, 5, 17, 8, 30, 0, 0, 0).to_seconds() + 210 * 60);
  pdf_datetime utc;
  west.to_utc(utc);
  EXPECT_EQ(of(utc), (fields{2021, 5, 17, 12, 0, 0, 0, 0}));

  const pdf_datetime east = make(2021, 5, 17, 8, 0, 0, 8, 0);  // 00:00 UTC
  const pdf_datetime later = make(2021, 5, 17, 1, 0, 0, 0, 0);
  EXPECT_FALSE(east.is_later_than(later));
  EXPECT_TRUE(east.is_earlier_than(later));
  EXPECT_TRUE(later.is_later_than(east));
  EXPECT_TRUE(pdf_datetime::is_later_or_equal(later, east));
  EXPECT_FALSE(pdf_datetime::is_later_or_equal(east, later));
  // 23:00 on the 16th at -01:00 is 00:00 UTC on the 17th, the same instant as east. Comparison
  // must go by instant, so neither strict test holds although the fields differ.
  const pdf_datetime same = make(2021, 5, 16, 23, 0, 0, -1, 0);
  EXPECT_TRUE(pdf_datetime::is_later_or_equal(same, east));
  EXPECT_FALSE(same.is_later_than(east));
  EXPECT_FALSE(same.is_earlier_than(east));
}

TEST_F(pdf_datetime_test, local_time_uses_the_offset_in_force_at_the_instant) {
  // POSIX offsets count westward, so CET-1 is one hour east of UTC. Summer time runs from the last
  // Sunday in March to the last Sunday in October, ending at 03:00 local time.
  use_zone("CET-1CEST,M3.5.0,M10.5.0/3");  // central Europe with daylight saving
  const int64_t summer = make(2021, 7, 1, 10, 0, 0, 0, 0).to_seconds();
  const int64_t winter = make(2021, 1, 15, 10, 0, 0, 0, 0).to_seconds();

  pdf_datetime d;
  d.set_from_seconds_local(summer);
  EXPECT_EQ(of(d), (fields{2021, 7, 1, 12, 0, 0, 2, 0}));
  EXPECT_EQ(d.to_seconds(), summer);
  d.set_from_seconds_local(winter);
  EXPECT_EQ(of(d), (fields{2021, 1, 15, 11, 0, 0, 1, 0}));
  EXPECT_EQ(d.to_seconds(), winter);

  // Around the spring change (01:00 UTC on 28 March 2021) the clock jumps.
  const int64_t change = make(2021, 3, 28, 1, 0, 0, 0, 0).to_seconds();
  // The last second of winter time prints as 01:59:59 and the next as 03:00:00, so no local time
  // between 02:00 and 03:00 appears.
  d.set_from_seconds_local(change - 1);
  EXPECT_EQ(d.to_pdf_string().view().to_std(), "D:20210328015959+01'00'");
  d.set_from_seconds_local(change);
  EXPECT_EQ(d.to_pdf_string().view().to_std(), "D:20210328030000+02'00'");

  pdf_datetime local;
  make(2021, 7, 1, 10, 0, 0, 0, 0).to_local(local);
  EXPECT_EQ(of(local), (fields{2021, 7, 1, 12, 0, 0, 2, 0}));

  // The 4 is not the day of the month; the 1 after it is, as the expected 1 July shows. The clock
  // reading is already local, so 12:00 stays 12:00 and only the offset is looked up.
  vl_system_time clock = {2021, 7, 4, 1, 12, 0, 0, 500};
  d.set_from_systemtime(clock);
  EXPECT_EQ(of(d), (fields{2021, 7, 1, 12, 0, 0, 2, 0}));
  clock.month = 1;
  d.set_from_systemtime(clock);
  EXPECT_EQ(of(d), (fields{2021, 1, 1, 12, 0, 0, 1, 0}));
}

TEST_F(pdf_datetime_test, zones_west_and_under_an_hour) {
  use_zone("<-0330>3:30");  // Newfoundland standard time
  pdf_datetime d;
  d.set_from_seconds_local(0);
  // Midnight UTC less 3 h 30 min is 20:30 on the day before, so the date and the year change too.
  EXPECT_EQ(d.to_pdf_string().view().to_std(), "D:19691231203000-03'30'");
  EXPECT_EQ(d.to_seconds(), 0);

  use_zone("<-0030>0:30");
  d.set_from_seconds_local(0);
  // The hour part of the offset is 0 and cannot carry the minus, so this fails if the sign is
  // taken from tz_hour alone.
  EXPECT_EQ(d.to_pdf_string().view().to_std(), "D:19691231233000-00'30'");
  EXPECT_EQ(d.to_readable_string().view().to_std(), "1969-12-31 23:30:00-00:30");
  EXPECT_EQ(d.to_seconds(), 0);
}

TEST_F(pdf_datetime_test, now_agrees_with_the_clock) {
  use_zone("<+0545>-5:45");
  const int64_t before = vl_get_utc_seconds();
  pdf_datetime d;
  // Read between two clock readings, so the result is bounded by them and the check needs no
  // guessed tolerance.
  d.set_now();
  const int64_t after = vl_get_utc_seconds();
  EXPECT_EQ(d.tz_hour, 5);
  EXPECT_EQ(d.tz_minute, 45);
  EXPECT_GE(d.to_seconds(), before);
  EXPECT_LE(d.to_seconds(), after);
  EXPECT_NEAR(static_cast<double>(before), static_cast<double>(time(nullptr)), 2.0);
}
