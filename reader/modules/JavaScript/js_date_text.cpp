/*
 * Turns local time values into text under a run-length date format, and reads date texts back into
 * time values. Writing splits the value into calendar fields once and then walks the format by
 * runs of equal letters. Reading under a format tries the strict parser first and falls back to
 * the bare numbers of the text. That fallback rebuilds a month/day/year text with the current time
 * of day and has the script engine parse it. The GMT reader stands apart: it splits the text into
 * words and computes the value itself, turning to the engine when the result is NaN.
 */
#include "reader/modules/JavaScript/js_date_text.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "reader/modules/JavaScript/js_date.h"

namespace {

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// snprintf returns the length the text needs, not what it stored, so the loop is bounded by the
// buffer too; a negative error result appends nothing.
void AppendNumber(std::u16string& out, const char* format, int32_t number) {
  char buffer[32];
  const int size = std::snprintf(buffer, sizeof buffer, format, number);
  for (int k = 0; k < size && k < static_cast<int>(sizeof buffer); ++k) out.push_back(static_cast<char16_t>(buffer[k]));
}

void AppendAscii(std::u16string& out, std::string_view text) {
  for (char c : text) out.push_back(static_cast<char16_t>(c));
}

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Leading sign and digits as an integer, 0 when there are none; saturates.
int32_t LeadingInteger(std::u16string_view word) {
  // Clamping after every digit keeps value * 10 + 9 far inside 64 bits however long the word is.
  // The negative end is therefore -2147483647, which still fits the 32-bit result.
  size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == u'+' || word[i] == u'-')) negative = word[i++] == u'-';
  int64_t value = 0;
  for (; i < word.size() && IsAsciiDigit(word[i]); ++i)
    value = std::min<int64_t>(value * 10 + (word[i] - u'0'), std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

vl_widestring CJS_DateToText(double value, const vl_widestring& formatText) {
  const int32_t year = JSDate_YearFromTime(value);
  const int32_t month = JSDate_MonthFromTime(value) + 1;
  const int32_t day = JSDate_DateFromTime(value);
  const int32_t hour = JSDate_HourFromTime(value);
  const int32_t minute = JSDate_MinFromTime(value);
  const int32_t second = JSDate_SecFromTime(value);
  // 0 stays 0, 12 stays 12, and 13 to 23 become 1 to 11.
  const int32_t hour12 = hour <= 12 ? hour : hour - 12;
  // Noon and after are "pm"; midnight keeps "0:MM am".
  const bool pm = hour >= 12;
  const std::u16string_view format = formatText.view().to_std();
  std::u16string out;
  size_t i = 0;
  while (i < format.size()) {
    const char16_t c = format[i];
    if (std::u16string_view(u"ymdHhMst").find(c) == std::u16string_view::npos) {
      out.push_back(c);
      ++i;
      continue;
    }
    // Counting stops at 5, which is enough to tell that a run is too long. Then one letter is
    // copied and the scan moves on by one, so the last four letters still count as a run: "yyyyy"
    // in 2024 gives "y2024".
    size_t run = 1;
    while (run < 5 && i + run < format.size() && format[i + run] == c) ++run;
    if (run >= 5) {
      out.push_back(c);
      ++i;
      continue;
    }
    // Day, hour, minute and second share this rule: one letter writes the plain number, two pad it
    // to two digits, and three or four are copied as they stand.
    const auto number = [&](int32_t n) {
      if (run == 1) AppendNumber(out, "%d", n);
      else if (run == 2) AppendNumber(out, "%02d", n);
      else out.append(run, c);
    };
    switch (c) {
      case u'y':
        // The second modulo keeps the two digits non-negative for years before 0: -5 % 100 is -5,
        // which becomes 95.
        if (run == 2) AppendNumber(out, "%02d", ((year % 100) + 100) % 100);
        else if (run == 4) AppendNumber(out, "%04d", year);
        else out.append(run, c);
        break;
      case u'm':
        // A month outside 1-12 writes no name, which also keeps the index inside the name tables.
        if (run <= 2) AppendNumber(out, run == 1 ? "%d" : "%02d", month);
        else if (month >= 1 && month <= 12) AppendAscii(out, run == 3 ? kShortMonths[month - 1] : kLongMonths[month - 1]);
        break;
      case u'd':
        number(day);
        break;
      case u'H':
        number(hour);
        break;
      case u'h':
        number(hour12);
        break;
      case u'M':
        number(minute);
        break;
      case u's':
        number(second);
        break;
      case u't':
        if (run == 1) out.push_back(pm ? u'p' : u'a');
        else if (run == 2) AppendAscii(out, pm ? "pm" : "am");
        else out.append(run, c);
        break;
      default:
        break;
    }
    i += run;
  }
  return vl_widestring::construct(out.data(), static_cast<int32_t>(out.size()));
}

double CJS_DateFromBareNumbers(CJS_Runtime* runtime, const vl_widestring& text, bool& wrong) {
  const double now = JSDate_Now();
  // Set before any reading, so each early return of the current time reports failure; it is
  // cleared just before the engine is asked.
  wrong = true;
  const std::u16string_view units = text.view().to_std();
  std::vector<int32_t> numbers;
  for (size_t i = 0; i < units.size() && numbers.size() < 3;) {
    if (!IsAsciiDigit(units[i])) {
      ++i;
      continue;
    }
    // At most four digits make one number, so a longer digit run is split: "20240115" reads as
    // 2024 and 115. The unit at i is a digit, so count is at least 1 and the loop moves on.
    const JSDate_Digits digits = JSDate_ScanDigits(text, static_cast<int32_t>(i), 4);
    numbers.push_back(digits.value);
    i += static_cast<size_t>(digits.count);
  }
  if (numbers.size() < 2) return now;
  int32_t year = JSDate_YearFromTime(now);
  int32_t month = 0;
  int32_t day = 0;
  const auto in = [](int32_t n, int32_t low, int32_t high) { return n >= low && n <= high; };
  const int32_t a = numbers[0];
  const int32_t b = numbers[1];
  // Month first wins when both orders fit: "3/5" is 5 March, while "25/3" can be 25 March alone.
  // The year is the current local one, so "2/29" passes in leap years only.
  if (numbers.size() == 2) {
    if (in(a, 1, 12) && in(b, 1, 31)) {
      month = a;
      day = b;
    } else if (in(a, 1, 31) && in(b, 1, 12)) {
      day = a;
      month = b;
    } else {
      return now;
    }
  } else {
    const int32_t c = numbers[2];
    // A leading number above 12 is tried as the year first. A trailing year must exceed 31, so
    // "3/5/2024" is 5 March 2024, but "3/5/24" fits no pattern.
    if (a > 12 && in(b, 1, 12) && in(c, 1, 31)) {
      year = a;
      month = b;
      day = c;
    } else if (in(a, 1, 12) && in(b, 1, 31) && c > 31) {
      month = a;
      day = b;
      year = c;
    } else if (in(a, 1, 31) && in(b, 1, 12) && c > 31) {
      day = a;
      month = b;
      year = c;
    } else {
      return now;
    }
  }
  // No day past its month's end: the engine would carry it into the next.
  if (day > JSDate_DaysInMonth(year, month)) return now;
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%d/%d/%d %d:%d:%d", month, day, year, JSDate_HourFromTime(now),
                JSDate_MinFromTime(now), JSDate_SecFromTime(now));
  wrong = false;
  return JSDate_EngineParse(runtime, vl_widestring::from_ascii(buffer));
}

double CJS_DateFromGmtText(CJS_Runtime* runtime, const vl_widestring& text) {
  const std::u16string_view units = text.view().to_std();
  std::vector<std::u16string_view> words;
  size_t begin = 0;
  // The loop runs one step past the end to close the last word. Two separators in a row make an
  // empty word, which counts towards the eight.
  for (size_t i = 0; i <= units.size(); ++i) {
    if (i == units.size() || units[i] == u' ' || units[i] == u':') {
      words.push_back(units.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  if (words.size() != 8) return 0;
  int32_t month = 1;
  for (int32_t k = 0; k < 12; ++k) {
    const std::string_view name = kShortMonths[k];
    if (words[1].size() == name.size() && std::equal(name.begin(), name.end(), words[1].begin())) {
      month = k + 1;
      break;
    }
  }
  // "Fri Mar 15 10:20:30 GMT 2024" gives year 2024, month index 2, day 15 and 10:20:30. The
  // weekday and zone words are not looked at.
  const double value =
      JSDate_MakeDate(JSDate_MakeDay(LeadingInteger(words[7]), month - 1, LeadingInteger(words[2])),
                      JSDate_MakeTime(LeadingInteger(words[3]), LeadingInteger(words[4]), LeadingInteger(words[5])));
  return std::isnan(value) ? JSDate_EngineParse(runtime, text) : value;
}

// When the format fits, wrong is left untouched, so a caller that passes it must set it
// beforehand.
double CJS_DateFromText(CJS_Runtime* runtime, const vl_widestring& text, const vl_widestring& format, bool* wrong) {
  const JSDate_Parsed parsed = JSDate_ParseWithFormat(text, format);
  if (parsed.code == 0) return parsed.value;
  // A text that fits the format but names no date (a month past 12, a day
  // past its month's end) is not given to the engine's reader, which would
  // carry the surplus into a date the text never meant ("2/30/2024" as
  // 1 March); only the bare-number reading, which checks both, may read it.
  bool bareWrong = false;
  const double value = CJS_DateFromBareNumbers(runtime, text, bareWrong);
  if (wrong) *wrong = bareWrong;
  return value;
}
