// Calendar routines, the reading of date texts against a format and the
// date-text writers and lenient readers, under three time zones.
#include <cmath>
#include <limits>
#include <memory>

#include "engine/base/rf_calendar.h"
#include "reader/modules/JavaScript/js_date.h"
#include "reader/modules/JavaScript/js_date_text.h"
#include "reader/modules/JavaScript/js_object.h"
#include "reader/modules/JavaScript/tests/js_test_support.h"
#include "reader/modules/JavaScript/tests/js_time_zone.h"

namespace {

constexpr double kDay = 86400000.0;
// 2024-03-05 14:07:09 counted as universal (python calendar.timegm).
constexpr double k20240305_140709 = 1709647629000.0;

vl_widestring W(const char* text) { return vl_widestring::from_ascii(text); }

TEST(DateCalendarTest, AgreesWithTheSharedCalendarOverAMillionDaysEachWay) {
  for (int32_t day = -1000000; day <= 1000000; ++day) {
    const RF_CivilDate civil = RF_CivilFromDays(day);
    for (const double t : {day * kDay, day * kDay + kDay - 1}) {
      ASSERT_EQ(JSDate_YearFromTime(t), civil.year) << day;
      ASSERT_EQ(JSDate_MonthFromTime(t) + 1, civil.month) << day;
      ASSERT_EQ(JSDate_DateFromTime(t), civil.day) << day;
    }
    ASSERT_EQ(JSDate_MakeDay(civil.year, civil.month - 1, civil.day), day);
  }
}

using DateZoneTest = ZonedScriptTest;

TEST_P(DateZoneTest, EdgesOfYearsMonthsAndTheDay) {
  EXPECT_EQ(JSDate_YearFromTime(0), 1970);
  EXPECT_EQ(JSDate_YearFromTime(-1), 1969);
  EXPECT_EQ(JSDate_YearFromTime(946684800000.0), 2000);
  EXPECT_EQ(JSDate_YearFromTime(946684800000.0 - 1), 1999);
  // Day 59 of a leap year is 29 February, of a common year 1 March.
  const double leap59 = (JSDate_DayFromYear(2024) + 59) * kDay;
  EXPECT_EQ(JSDate_MonthFromTime(leap59), 1);
  EXPECT_EQ(JSDate_DateFromTime(leap59), 29);
  const double common59 = (JSDate_DayFromYear(2023) + 59) * kDay;
  EXPECT_EQ(JSDate_MonthFromTime(common59), 2);
  EXPECT_EQ(JSDate_DateFromTime(common59), 1);
  // Day numbers by python's date arithmetic.
  EXPECT_EQ(JSDate_MakeDay(2023, 13, 1), 19754);  // 2024-02-01
  EXPECT_EQ(JSDate_MakeDay(2023, -1, 1), 19327);  // 2022-12-01
  EXPECT_EQ(JSDate_MakeDay(2023, 1, 31), 19419);  // runs on to 2023-03-03
  EXPECT_EQ(JSDate_HourFromTime(-1), 23);
  EXPECT_EQ(JSDate_MinFromTime(-1), 59);
  EXPECT_EQ(JSDate_SecFromTime(-1), 59);
  EXPECT_TRUE(std::isnan(JSDate_MakeDate(std::nan(""), 0)));
  EXPECT_TRUE(std::isnan(JSDate_MakeDate(1, std::numeric_limits<double>::infinity())));
}

TEST_P(DateZoneTest, HugeNumbersNeitherOverflowNorLoop) {
  const JSDate_Digits eleven = JSDate_ScanDigits(W("99999999999"), 0, 11);
  EXPECT_EQ(eleven.count, 11);
  EXPECT_EQ(eleven.value, std::numeric_limits<int32_t>::max());
  const JSDate_Digits capped = JSDate_ScanDigits(W("1234567890123"), 0, 40);
  EXPECT_EQ(capped.count, 11);
  EXPECT_EQ(JSDate_ScanDigits(W("12"), 2, 4).count, 0);
  EXPECT_EQ(JSDate_ScanDigits(W("12"), -3, 4).count, 0);
  for (const double year : {2147483647.0, -2147483648.0, 1e300, -1e300})
    EXPECT_TRUE(std::isnan(JSDate_MakeDay(year, 0, 1))) << year;
  EXPECT_TRUE(std::isnan(JSDate_MakeDay(2024, 1e300, 1)));
  EXPECT_TRUE(std::isnan(JSDate_MakeDay(std::nan(""), 0, 1)));
  EXPECT_EQ(JSDate_MonthFromTime(std::nan("")), -1);
  (void)JSDate_YearFromTime(1e300);
  (void)JSDate_DateFromTime(-1e300);
}

TEST_P(DateZoneTest, LocalTimeFollowsTheZoneAndItsSummerTime) {
  // 2024-01-15 and 2024-07-15, 12:00 UTC; offsets as `date` shows them.
  const struct {
    const char* zone;
    double winterHours, summerHours;
  } offsets[] = {{"UTC", 0, 0}, {"Asia/Shanghai", 8, 8}, {"Europe/Berlin", 1, 2}};
  for (const auto& row : offsets) {
    if (std::string(row.zone) != GetParam()) continue;
    for (const auto& [instant, hours] : {std::pair{1705320000000.0, row.winterHours},
                                         std::pair{1721044800000.0, row.summerHours}}) {
      EXPECT_EQ(JSDate_LocalTime(instant), instant + hours * 3600000.0);
      EXPECT_EQ(JSDate_UniversalTime(instant + hours * 3600000.0), instant);
    }
  }
  // The local time value of now is the C library's local reading.
  const struct tm now = LocalNow();
  const CivilFields fields = CivilOf(JSDate_Now());
  EXPECT_EQ(fields.year, now.tm_year + 1900);
  EXPECT_EQ(fields.month, now.tm_mon + 1);
  EXPECT_EQ(fields.day, now.tm_mday);
  EXPECT_EQ(std::fmod(JSDate_Now(), 1000.0), 0);
}

struct ParseRow {
  const char* value;
  const char* format;
  int code;
  // Expected fields; 0 means "the current local one" (year, month, day) and
  // -1 "not checked" (hour, minute, second).
  int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
};

TEST_P(DateZoneTest, ParseWithFormatReadsFieldsAndRefusesBadOnes) {
  const ParseRow rows[] = {
      {"2024/03/05 14:07:09", "yyyy/mm/dd HH:MM:ss", 0, 2024, 3, 5, 14, 7, 9},
      {"12/25", "mm/dd yyyy", 0, 0, 12, 25, -1, -1, -1},
      {"12/25", "mm/dd/yyyy", 1},
      {"12-25", "mm/dd", 0, 0, 12, 25, -1, -1, -1},
      {"2024/13/01", "yyyy/mm/dd", 2},
      // A separator of the format meets a separator of the value, any of
      // them, never another character: "2024-03-05" does not fit dd-mmm-yyyy.
      {"2024x03", "yyyy/mm", 1},
      {"2024-03-05", "dd-mmm-yyyy", 1},
      {"05.03.2024", "dd/mm/yyyy", 0, 2024, 3, 5, -1, -1, -1},
      // Digits left after the last field: a longer number than it holds.
      {"05/03/2024", "yyyy-mm-dd", 1},
      // The day is checked against its month (no 2 March for 31 February).
      {"31/02/2024", "dd/mm/yyyy", 2},
      {"29/02/2023", "dd/mm/yyyy", 2},
      {"29/02/2024", "dd/mm/yyyy", 0, 2024, 2, 29, -1, -1, -1},
      {"31/04/2024", "dd/mm/yyyy", 2},
      {"Sept 5, 2024", "mmmm d, yyyy", 0, 2024, 9, 5, -1, -1, -1},
      {"ju 5, 2024", "mmmm d, yyyy", 0, 2024, 6, 5, -1, -1, -1},
      {"MAR 5 2024", "mmm d yyyy", 0, 2024, 3, 5, -1, -1, -1},
      {"5 pm", "h tt", 0, 0, 0, 0, 17, -1, -1},
      {"12 pm", "h tt", 0, 0, 0, 0, 12, -1, -1},  // noon, the same day
      {"12 am", "h tt", 0, 0, 0, 0, 12, -1, -1},  // the old reading stays
      {"13 pm", "h tt", 2},
      {"99", "yy", 0, 2099, 0, 0, -1, -1, -1},
      {"100", "yyyy", 0, 100, 0, 0, -1, -1, -1},
      {"3/5/2024", "m/d/yy", 1},  // a longer year than "yy" holds
      {"3/5/24", "m/d/yy", 0, 2024, 3, 5, -1, -1, -1},
      {"2024", "yyy", 1},
      {"x", "yyyyy", 1},
      {"a/1", "m/d", 1},
      {"5:61", "h:MM", 2},
  };
  const struct tm now = LocalNow();
  for (const ParseRow& row : rows) {
    SCOPED_TRACE(std::string(row.value) + " | " + row.format);
    const JSDate_Parsed parsed = JSDate_ParseWithFormat(W(row.value), W(row.format));
    ASSERT_EQ(parsed.code, row.code);
    if (row.code != 0) continue;
    const CivilFields f = CivilOf(parsed.value);
    EXPECT_EQ(f.year, row.year ? row.year : now.tm_year + 1900);
    EXPECT_EQ(f.month, row.month ? row.month : now.tm_mon + 1);
    EXPECT_EQ(f.day, row.day ? row.day : now.tm_mday);
    if (row.hour >= 0) {
      EXPECT_EQ(f.hour, row.hour);
    }
    if (row.minute >= 0) {
      EXPECT_EQ(f.minute, row.minute);
    }
    if (row.second >= 0) {
      EXPECT_EQ(f.second, row.second);
    }
  }
  EXPECT_EQ(JSDate_ParseWithFormat(W("2024/03/05 14:07:09"), W("yyyy/mm/dd HH:MM:ss")).value, k20240305_140709);
  const JSDate_Parsed empty = JSDate_ParseWithFormat({}, W("mm/dd"));
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(CivilOf(empty.value).day, now.tm_mday);
}

TEST_P(DateZoneTest, DateToTextWritesEveryRun) {
  const struct {
    double value;
    const char* format;
    const char* text;
  } rows[] = {
      {k20240305_140709, "m/d/yy h:MM tt", "3/5/24 2:07 pm"},
      {k20240305_140709, "mmmm d, yyyy", "March 5, 2024"},
      {k20240305_140709, "dd-mmm-yy", "05-Mar-24"},
      {k20240305_140709, "HH:MM:ss", "14:07:09"},
      {k20240305_140709, "yyyyy", "y2024"},
      {k20240305_140709, "ddd", "ddd"},
      {k20240305_140709, "y t", "y p"},
      {1709641800000.0, "h:MM tt", "12:30 pm"},  // noon is afternoon
      {1709598600000.0, "h:MM tt", "0:30 am"},   // midnight as before
      {1709643600000.0, "h:MM tt", "1:00 pm"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(CJS_ToQString(CJS_DateToText(row.value, W(row.format))), QString(row.text)) << row.format;
}

TEST_P(DateZoneTest, LenientReadersTakeBareNumbersAndGmtTexts) {
  CJS_RuntimeScope scope(runtime);
  const struct tm now = LocalNow();
  const struct {
    const char* text;
    bool wrong;
    int year, month, day;  // 0: the current local one
  } rows[] = {
      // The last four: no day past its month's end, whichever order reads it.
      {"5-20-2024", false, 2024, 5, 20}, {"5/20", false, 0, 5, 20},
      {"20/5", false, 0, 5, 20},         {"2024.5.20", false, 2024, 5, 20},
      {"20 5 2024", false, 2024, 5, 20}, {"hello", true, 0, 0, 0},
      {"3/4/24", true, 0, 0, 0},         {"", true, 0, 0, 0},
      {"40/40", true, 0, 0, 0},          {"31/2/2024", true, 0, 0, 0},
      {"2024-02-30", true, 0, 0, 0},     {"2/30", true, 0, 0, 0},
      {"29.2.2024", false, 2024, 2, 29},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    bool wrong = !row.wrong;
    const double value = CJS_DateFromBareNumbers(runtime, W(row.text), wrong);
    EXPECT_EQ(wrong, row.wrong);
    const CivilFields f = CivilOf(value);
    EXPECT_EQ(f.year, row.year ? row.year : now.tm_year + 1900);
    EXPECT_EQ(f.month, row.month ? row.month : now.tm_mon + 1);
    EXPECT_EQ(f.day, row.day ? row.day : now.tm_mday);
  }
  EXPECT_EQ(CJS_DateFromGmtText(runtime, W("Tue Mar 05 14:07:09 GMT 2024")), k20240305_140709);
  EXPECT_EQ(CJS_DateFromGmtText(runtime, W("Tue Mar 05 2024 14:07:09 GMT+0800 (CST)")), 0);

  // The format reader first, then the engine's reader, then the numbers.
  bool wrong = true;
  const CivilFields thirteenth = CivilOf(CJS_DateFromText(runtime, W("13/5/2024"), W("m/d/yyyy"), &wrong));
  EXPECT_FALSE(wrong);
  EXPECT_EQ(thirteenth.year, 2024);
  EXPECT_EQ(thirteenth.month, 5);
  EXPECT_EQ(thirteenth.day, 13);
  const CivilFields march = CivilOf(CJS_DateFromText(runtime, W("3.5"), W("m/d/yyyy")));
  EXPECT_EQ(march.month, 3);
  EXPECT_EQ(march.day, 5);
  EXPECT_EQ(march.year, now.tm_year + 1900);
  const CivilFields full = CivilOf(CJS_DateFromText(runtime, W("3/5/2024"), W("m/d/yy")));
  EXPECT_EQ(full.year, 2024);
  EXPECT_EQ(full.day, 5);
  // yyyy-mm-dd under another format is read as that date.
  wrong = true;
  const CivilFields iso = CivilOf(CJS_DateFromText(runtime, W("2024-03-05"), W("dd-mmm-yyyy"), &wrong));
  EXPECT_FALSE(wrong);
  EXPECT_EQ(iso.year, 2024);
  EXPECT_EQ(iso.month, 3);
  EXPECT_EQ(iso.day, 5);
  // A day past its month's end fits the format but is no date: refused,
  // never carried into March by the engine's reader.
  for (const char* text : {"2/30/2024", "31/2/2024"}) {
    wrong = false;
    const double refused = CJS_DateFromText(runtime, W(text), W("m/d/yyyy"), &wrong);
    EXPECT_TRUE(wrong || std::isnan(refused)) << text;
  }
}

TEST_P(DateZoneTest, EngineParseGivesTheLocalReadingOrRefuses) {
  CJS_RuntimeScope scope(runtime);
  // The engine reads the text on the local clock; the local time value is
  // that reading counted as universal.
  EXPECT_EQ(JSDate_EngineParse(runtime, W("5/20/2024 0:0:0")), 1716163200000.0);
  EXPECT_TRUE(std::isnan(JSDate_EngineParse(runtime, W("no date"))));
  EXPECT_EQ(Eval(runtime, "Date.parse = function() { throw 1; }; 0"), "0");
  EXPECT_EQ(JSDate_EngineParse(runtime, W("5/20/2024")), 0);
  EXPECT_EQ(Eval(runtime, "Date = 5; 0"), "0");
  EXPECT_EQ(JSDate_EngineParse(runtime, W("5/20/2024")), 0);
}

INSTANTIATE_TEST_SUITE_P(Zones, DateZoneTest, ::testing::ValuesIn(kTestZones), ZoneTestName);

}  // namespace
