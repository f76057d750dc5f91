/*
 * Does date arithmetic on times held as a double of milliseconds since 1970, and parses date text
 * against a format. Most functions split such a time into year, month, day and clock fields or put
 * it together again, without regard to time zones; JSDate_LocalTime and JSDate_UniversalTime move
 * between UTC and local wall time. JSDate_ParseWithFormat starts from the current local time,
 * overwrites the fields that the format names and rebuilds a time from them. JSDate_EngineParse
 * hands the text to the script engine's own Date.parse instead and brings its answer to local
 * time.
 */
#include "reader/modules/JavaScript/js_date.h"

#include <QChar>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <string_view>

#include "engine/base/rf_calendar.h"
#include "reader/modules/JavaScript/js_runtime.h"

namespace {

// 365.2425 days of 86,400,000 ms, the mean length of a Gregorian year.
constexpr double kMsPerMeanYear = 31556952000.0;

// A double as a 32-bit integer, truncated; NaN and values outside the range
// give the smallest 32-bit integer (never undefined behaviour).
int32_t ToInt32(double value) {
  // The range test is written as a negation because NaN fails every comparison; that way it takes
  // the fallback and does not reach the cast.
  if (!(value >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
        value <= static_cast<double>(std::numeric_limits<int32_t>::max())))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Start of 1 January, so 1970 gives 0 and 1971 gives 365 days, or 31,536,000,000 ms.
double StartOfYear(int32_t year) { return static_cast<double>(JSDate_DayFromYear(year)) * kJSDate_MsPerDay; }

// floor(t / unit) modulo m, the remainder made non-negative.
int32_t Cyclic(double t, double unit, double modulus) {
  // Taking the floor before the remainder makes times before 1970 come out right: t = -1 ms with
  // the hour unit gives -1, and adding 24 gives hour 23 of the day before.
  double r = std::fmod(std::floor(t / unit), modulus);
  if (r < 0) r += modulus;
  return ToInt32(r);
}

// The zone's offset east of UTC in milliseconds at the instant; the
// standard offset when the instant cannot be broken down.
double OffsetAt(double t) {
  // localtime_r need not read the zone settings itself, and the timezone variable used below is
  // set by tzset, so this call has to come first.
  tzset();
  const double seconds = std::trunc(t / kJSDate_MsPerSecond);
  // The bound keeps the cast to time_t in range; NaN fails the test too and takes the standard
  // offset.
  if (std::fabs(seconds) < 1e15) {
    const auto instant = static_cast<time_t>(seconds);
    struct tm local {};
    if (localtime_r(&instant, &local)) return static_cast<double>(local.tm_gmtoff) * kJSDate_MsPerSecond;
  }
  // timezone counts seconds west of UTC, hence the minus sign: one hour east is -3600 there and
  // +3,600,000 ms here.
  return -static_cast<double>(timezone) * kJSDate_MsPerSecond;
}

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsDateSeparator(char16_t c) { return c == u'-' || c == u'.' || c == u'/' || c == u':' || c == u'\\'; }

const char* const kMonthAbbreviations[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                           "jul", "aug", "sep", "oct", "nov", "dec"};
const char* const kMonthNames[] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};

// Folds ASCII letters only, which is enough for the English month names it is compared with.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

bool JSDate_IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t JSDate_DayFromYear(int32_t year) { return RF_DaysFromCivil(year, 1, 1); }

// Estimates the year from the mean year length and then corrects it step by step against the exact
// year starts. For t = -1 the estimate is 1970, whose start 0 lies after t, so one step down gives
// 1969.
int32_t JSDate_YearFromTime(double t) {
  if (std::isnan(t)) return std::numeric_limits<int32_t>::min();
  // The clamp keeps 1970 plus the estimate inside 32 bits, so the cast on the next line cannot
  // overflow.
  const double estimate = std::clamp(std::trunc(t / kMsPerMeanYear), -1e9, 1e9);
  int32_t y = 1970 + static_cast<int32_t>(estimate);
  // The estimate is off by at most a year or two; the bound keeps times far
  // outside the calendar from looping.
  if (t >= StartOfYear(y)) {
    for (int step = 0; step < 8 && y < std::numeric_limits<int32_t>::max() && StartOfYear(y + 1) <= t; ++step) ++y;
  } else {
    for (int step = 0; step < 8 && y > std::numeric_limits<int32_t>::min() && StartOfYear(y) > t; ++step) --y;
  }
  return y;
}

// Counts from 0, so 1 January is day 0. NaN gives the smallest 32-bit integer, which the month and
// date functions take as invalid through its sign.
int32_t JSDate_DayWithinYear(double t) {
  return ToInt32(std::floor(t / kJSDate_MsPerDay) - static_cast<double>(JSDate_DayFromYear(JSDate_YearFromTime(t))));
}

// Returns 0 for January to 11 for December, and -1 for a time that has no valid day.
int32_t JSDate_MonthFromTime(double t) {
  const int32_t d = JSDate_DayWithinYear(t);
  if (d < 0) return -1;
  if (d <= 30) return 0;
  // Day counts at the end of February through December in a common year; a leap day is taken off
  // before the comparison. Day 59 is 1 March in a common year, but in a leap year 59 - 1 = 58 is
  // below 59 and gives February.
  static const int32_t bounds[] = {59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
  const int32_t leap = JSDate_IsLeapYear(JSDate_YearFromTime(t)) ? 1 : 0;
  for (int32_t i = 0; i < 11; ++i)
    if (d - leap < bounds[i]) return i + 1;
  return -1;
}

int32_t JSDate_DateFromTime(double t) {
  const int32_t d = JSDate_DayWithinYear(t);
  const int32_t leap = JSDate_IsLeapYear(JSDate_YearFromTime(t)) ? 1 : 0;
  // Each entry is one less than the days before its month, starting with March, so that the result
  // counts from 1. Day 59 of a common year gives 59 - 0 - 58 = 1 March, and day 60 of a leap year
  // 60 - 1 - 58 = 1 March.
  static const int32_t before[] = {58, 89, 119, 150, 180, 211, 242, 272, 303, 333};
  const int32_t month = JSDate_MonthFromTime(t);
  if (month < 0) return 0;
  if (month == 0) return d + 1;
  if (month == 1) return d - 30;
  return d - leap - before[month - 2];
}

int32_t JSDate_HourFromTime(double t) { return Cyclic(t, kJSDate_MsPerHour, 24); }
int32_t JSDate_MinFromTime(double t) { return Cyclic(t, kJSDate_MsPerMinute, 60); }
int32_t JSDate_SecFromTime(double t) { return Cyclic(t, kJSDate_MsPerSecond, 60); }

// Gives the local wall time, to the second, in the same millisecond form as a UTC time. It can be
// split directly with the field functions and must not go through JSDate_LocalTime again. If the
// local time cannot be had, the UTC time is returned.
double JSDate_Now() {
  tzset();
  const time_t now = time(nullptr);
  struct tm local {};
  if (!localtime_r(&now, &local)) return static_cast<double>(now) * kJSDate_MsPerSecond;
  return (static_cast<double>(JSDate_DayFromYear(local.tm_year + 1900)) + local.tm_yday) * kJSDate_MsPerDay +
         local.tm_hour * kJSDate_MsPerHour + local.tm_min * kJSDate_MsPerMinute + local.tm_sec * kJSDate_MsPerSecond;
}

// month counts from 1 here, unlike the result of JSDate_MonthFromTime. A month outside 1 to 12 has
// 0 days, so no day fits it.
int32_t JSDate_DaysInMonth(int32_t year, int32_t month) {
  static const int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return days[month - 1] + (month == 2 && JSDate_IsLeapYear(year) ? 1 : 0);
}

double JSDate_LocalTime(double t) {
  if (!JSDate_IsFinite(t)) return t;
  return t + OffsetAt(t);
}

// The offset depends on the true instant, which is what is being looked for. Suppose the offset
// goes from +1 h to +2 h at instant T and local is T + 0.5 h: the first lookup gives +2 h and the
// guess T - 1.5 h, where the offset is +1 h, so the result is T - 0.5 h.
double JSDate_UniversalTime(double local) {
  if (!JSDate_IsFinite(local)) return local;
  // The offset is looked up at a first guess, then at the instant it gives.
  const double guess = local - OffsetAt(local);
  return local - OffsetAt(guess);
}

// Returns days since 1970 for a month that counts from 0 and a date that counts from 1. The date
// is not checked against the month, so date 0 is the last day of the month before.
double JSDate_MakeDay(double year, double month, double date) {
  if (!JSDate_IsFinite(year) || !JSDate_IsFinite(month) || !JSDate_IsFinite(date)) return std::nan("");
  // Months outside 0 to 11 carry into the year: month 14 of 2023 becomes month 2 of 2024, and
  // month -1 becomes month 11 of the year before.
  const double y = std::trunc(year) + std::floor(std::trunc(month) / 12);
  double m = std::fmod(std::trunc(month), 12);
  if (m < 0) m += 12;
  if (y < std::numeric_limits<int32_t>::min() || y > std::numeric_limits<int32_t>::max()) return std::nan("");
  const auto year32 = static_cast<int32_t>(y);
  const auto month32 = static_cast<int32_t>(m);
  static const int32_t cumulative[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // The leap day counts only from March on. For 5 March 2024 this is 59 + 1 = 60, the year starts
  // at day 19723, and the result is 19723 + 60 + 5 - 1 = 19787.
  const int32_t before = cumulative[month32] + (month32 >= 2 && JSDate_IsLeapYear(year32) ? 1 : 0);
  const double t = (static_cast<double>(before) + JSDate_DayFromYear(year32)) * kJSDate_MsPerDay;
  // Splits the first of the month back into its fields; if they do not come out the same, the year
  // is beyond what the calendar functions can represent, and the result is NaN.
  if (JSDate_YearFromTime(t) != year32 || JSDate_MonthFromTime(t) != month32 || JSDate_DateFromTime(t) != 1)
    return std::nan("");
  return std::floor(t / kJSDate_MsPerDay) + std::trunc(date) - 1;
}

// Applies no limits, so hour 24 gives 86,400,000 ms, which JSDate_MakeDate carries into the next
// day.
double JSDate_MakeTime(double hours, double minutes, double seconds) {
  return hours * kJSDate_MsPerHour + minutes * kJSDate_MsPerMinute + seconds * kJSDate_MsPerSecond;
}

double JSDate_MakeDate(double day, double time) {
  if (!JSDate_IsFinite(day) || !JSDate_IsFinite(time)) return std::nan("");
  return day * kJSDate_MsPerDay + time;
}

bool JSDate_IsFinite(double number) { return std::isfinite(number); }

// Reads at most maxDigits digits from position and stops at the first other character. "2024-03"
// from 0 with a limit of 4 gives value 2024 and count 4. A count of 0 means that no digit was
// there or that the position lies outside the text, so callers test the count and not the value.
JSDate_Digits JSDate_ScanDigits(const vl_widestring& text, int32_t position, int32_t maxDigits) {
  JSDate_Digits digits;
  const std::u16string_view units = text.view().to_std();
  if (position < 0 || static_cast<size_t>(position) >= units.size()) return digits;
  const int32_t limit = std::min(maxDigits, 11);
  // 64 bits hold 11 digits; the value saturates instead of wrapping.
  int64_t value = 0;
  size_t i = static_cast<size_t>(position);
  while (digits.count < limit && i < units.size() && IsAsciiDigit(units[i])) {
    value = value * 10 + (units[i] - u'0');
    ++i;
    ++digits.count;
  }
  digits.value = static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
  return digits;
}

// Walks format and value side by side, with i in the format and j in the value. The first member
// of the result is 0 for a time, 1 when the text does not fit the format and 2 when it fits but
// names no valid date or time; the last two come with NaN.
JSDate_Parsed JSDate_ParseWithFormat(const vl_widestring& valueText, const vl_widestring& formatText) {
  const double now = JSDate_Now();
  // Fields that the format does not mention keep the value of the current local time.
  int32_t year = JSDate_YearFromTime(now);
  int32_t month = JSDate_MonthFromTime(now) + 1;
  int32_t day = JSDate_DateFromTime(now);
  int32_t hour = JSDate_HourFromTime(now);
  int32_t minute = JSDate_MinFromTime(now);
  int32_t second = JSDate_SecFromTime(now);
  bool afternoon = false;
  const std::u16string_view value = valueText.view().to_std();
  const std::u16string_view format = formatText.view().to_std();
  if (value.empty() || format.empty()) return {0, now};

  const auto vlen = static_cast<int64_t>(value.size());
  // Gives a zero character outside the value, so the code below can look ahead past its end.
  const auto at = [&](int64_t j) -> char16_t { return j >= 0 && j < vlen ? value[static_cast<size_t>(j)] : u'\0'; };
  const auto alnumRun = [&](int64_t j) {
    int64_t count = 0;
    while (j + count < vlen && QChar(value[static_cast<size_t>(j + count)]).isLetterOrNumber()) ++count;
    return count;
  };
  size_t i = 0;
  int64_t j = 0;
  bool wrong = false;
  // Leaves the field and j unchanged when the value has ended or holds no digit here; the check
  // after the switch then turns that into a misfit.
  const auto scan = [&](int32_t& field, int32_t maxDigits) {
    if (j >= vlen) return;
    const JSDate_Digits digits = JSDate_ScanDigits(valueText, static_cast<int32_t>(j), maxDigits);
    if (digits.count > 0) field = digits.value;
    j += digits.count;
  };
  while (i < format.size()) {
    const char16_t c = format[i];
    if (IsDateSeparator(c)) {
      // A separator of the format meets a separator of the value (any of
      // them, leniently), never a digit or a letter: "2024-03-05" does not
      // fit "dd-mmm-yyyy".
      if (j < vlen && !IsDateSeparator(at(j))) {
        wrong = true;
        break;
      }
      ++i;
      ++j;
      continue;
    }
    if (std::u16string_view(u"HMdhmsty").find(c) == std::u16string_view::npos) {
      // A value may end before a literal of the format, and the rest of the format is then
      // ignored. "05/03/2024" fits "dd/mm/yyyy HH:MM" this way and takes the hour and minute from
      // the current time.
      if (j >= vlen) break;
      if (at(j) != c) {
        wrong = true;
        break;
      }
      ++i;
      ++j;
      continue;
    }
    size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    // A run of five or more format letters counts as literal text. One character is consumed per
    // pass and the run is counted again, so "yyyyy" wants a literal y and then reads a four-digit
    // year.
    if (run >= 5) {
      if (at(j) != c || j >= vlen) {
        wrong = true;
        break;
      }
      ++i;
      ++j;
      continue;
    }
    const int64_t start = j;
    switch (c) {
      case u'H':
      case u'h':
      case u'M':
      case u'd':
      case u's': {
        // Case matters: M is the minute and m, handled below, the month, while H and h both mean
        // the hour. One or two letters read a number; three or four skip as many characters, so
        // "ddd" steps over "Tue" and leaves the day as it was.
        int32_t& field = c == u'M' ? minute : c == u'd' ? day : c == u's' ? second : hour;
        if (run <= 2)
          scan(field, 2);
        else
          j += static_cast<int64_t>(run);
        break;
      }
      case u'm':
        if (run <= 2) {
          scan(month, 2);
        } else if (run == 3) {
          const int64_t count = alnumRun(j);
          bool found = false;
          // The name must stand alone as three letters: "Mar" matches, "March" does not. Without a
          // match the month is tried as digits, so "03" still works with "mmm".
          if (count == 3) {
            for (int32_t k = 0; k < 12 && !found; ++k) {
              const char* name = kMonthAbbreviations[k];
              if (Lower(at(j)) == name[0] && Lower(at(j + 1)) == name[1] && Lower(at(j + 2)) == name[2]) {
                month = k + 1;
                j += 3;
                found = true;
              }
            }
          }
          if (!found) scan(month, 3);
        } else {
          const int64_t count = alnumRun(j);
          bool found = false;
          // Nine is the length of "september". Any part of a month name matches and the first
          // month in order wins, so "Sept" gives 9 and "ma" gives March rather than May.
          if (count <= 9) {
            std::string letters;
            for (int64_t k = 0; k < count; ++k) {
              const char16_t unit = Lower(at(j + k));
              // A character outside ASCII becomes one that occurs in no month name, so the text
              // cannot match by accident.
              letters.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x01');
            }
            for (int32_t k = 0; k < 12 && !found; ++k) {
              if (std::string_view(kMonthNames[k]).find(letters) != std::string_view::npos) {
                month = k + 1;
                j += count;
                found = true;
              }
            }
          }
          if (!found) scan(month, 4);
        }
        break;
      case u'y':
        // A single y skips one character, "yy" reads two digits, "yyy" is a misfit and "yyyy"
        // reads up to four. "2024" against "yy" reads 20, finds another digit and fails.
        if (run == 1) {
          j += 1;
        } else if (run == 2) {
          scan(year, 2);
          // "yy" before further digits: the value holds a longer year, which
          // the lenient readers take whole.
          if (j > start && IsAsciiDigit(at(j))) wrong = true;
        } else if (run == 3) {
          wrong = true;
        } else {
          scan(year, 4);
        }
        break;
      case u't':
        if (run == 1)
          afternoon = at(j) == u'p';
        else if (run == 2)
          afternoon = at(j) == u'p' && at(j + 1) == u'm';
        // Moves on by the length of the run even at the end of the value, so a missing am or pm
        // mark is no misfit here and leaves afternoon false.
        j += static_cast<int64_t>(run);
        break;
      default:
        break;
    }
    if (wrong) break;
    i += run;
    // Every field must consume something. "05/03" against "dd/mm/yyyy" gets past the second
    // separator, finds nothing for the year and ends here as a misfit.
    if (j == start) {
      wrong = true;
      break;
    }
  }

  // Digits right after the last field read mean a longer number than the
  // format holds there ("05/03/2024" against "yyyy-mm-dd" ends in "24"):
  // the format does not fit. Other text after it (" am") stays unread.
  if (!wrong && j < vlen && IsAsciiDigit(at(j))) wrong = true;
  if (wrong) return {1, std::nan("")};
  // Years 0 to 99 fall into this century: 24 becomes 2024 and 99 becomes 2099.
  if (year >= 0 && year <= 99) year += 2000;
  // Adds 12 for any afternoon hour just for the bound: 12 pm counts as 24 and passes, 13 pm as 25
  // and is refused.
  const int64_t checkedHour = static_cast<int64_t>(hour) + (afternoon ? 12 : 0);
  if (month < 1 || month > 12 || day < 1 || day > 31 || checkedHour < 0 || checkedHour > 24 || minute < 0 ||
      minute > 60 || second < 0 || second > 60)
    return {2, std::nan("")};
  // A day past its month's end is no date (31 February is not 2 March).
  if (day > JSDate_DaysInMonth(year, month)) return {2, std::nan("")};
  // "12 pm" is noon; the check above keeps the old bound on the hour.
  const int32_t clockHour = afternoon && hour < 12 ? hour + 12 : hour;
  // JSDate_MakeDay counts months from 0, hence month - 1.
  const double result = JSDate_MakeDate(JSDate_MakeDay(year, month - 1, day), JSDate_MakeTime(clockHour, minute, second));
  if (std::isnan(result)) return {2, result};
  return {0, result};
}

// Returns 0 when Date.parse is missing, throws or gives no number. Text that the engine cannot
// read gives NaN, which is passed on as it is, so callers have both results to test for.
double JSDate_EngineParse(CJS_Runtime* runtime, const vl_widestring& text) {
  v8::Isolate* isolate = runtime->GetIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = runtime->GetContext();
  if (context.IsEmpty()) return 0;
  // A script may have replaced Date or Date.parse: whatever it throws stays
  // here and reads as "no usable parse".
  v8::TryCatch tryCatch(isolate);
  // Date and parse are looked up on the global object at each call, so the function found is
  // whatever the script has there at that moment; hence the type checks before it is used.
  v8::Local<v8::Object> global = context->Global();
  v8::Local<v8::Value> date;
  if (!global->Get(context, v8::String::NewFromUtf8Literal(isolate, "Date")).ToLocal(&date) || !date->IsObject())
    return 0;
  v8::Local<v8::Value> parse;
  if (!date.As<v8::Object>()->Get(context, v8::String::NewFromUtf8Literal(isolate, "parse")).ToLocal(&parse) ||
      !parse->IsFunction())
    return 0;
  v8::Local<v8::Value> argument = runtime->NewString(text);
  v8::Local<v8::Value> result;
  if (!parse.As<v8::Function>()->Call(context, global, 1, &argument).ToLocal(&result) || !result->IsNumber()) return 0;
  const double number = result.As<v8::Number>()->Value();
  // Date.parse answers in UTC, and the conversion brings the result to the same local form that
  // JSDate_ParseWithFormat returns.
  return JSDate_IsFinite(number) ? JSDate_LocalTime(number) : number;
}
