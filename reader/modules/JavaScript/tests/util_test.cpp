// The script object util: printf pieces, printing and reading dates under
// three time zones and a Chinese process locale, masks and byteToChar.
#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "reader/modules/JavaScript/tests/js_test_support.h"
#include "reader/modules/JavaScript/tests/js_time_zone.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// The suite is instantiated over kTestZones at the end, so each test runs once per zone. An
// expected text must hold in all of them or be worked out from the local time.
class UtilTest : public ZonedScriptTest {
 protected:
  // Splices the expression into String( ) inside a try block, so a thrown error comes back as text
  // starting with "throw:" and one table can hold both results and errors. The argument must be a
  // single expression without a semicolon.
  QString Run(const QString& expression) {
    return Eval(runtime, "try { String(" + expression + ") } catch (e) { 'throw:' + e }");
  }
  struct Row {
    const char* expression;
    const char* expected;
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the expression is
  // printed to tell which row failed.
  void Check(const std::vector<Row>& rows) {
    for (const Row& row : rows)
      EXPECT_EQ(Run(QString::fromUtf8(row.expression)), QString::fromUtf8(row.expected)) << row.expression;
  }
};

TEST_P(UtilTest, PrintfFormatsEachPieceWithItsValue) {
  // Pieces that lack a value or have an unsupported form stay as written: with one argument, '%d
  // and %d' fills the first piece and keeps the second. A width of 1024 is still honoured. A
  // doubled backslash leaves the escape to the script, a single one is resolved by the C++
  // compiler.
  const std::vector<Row> rows = {
      {"util.printf('%5.2f|', 3.14159)", " 3.14|"},
      {"util.printf('%d items', 3.9)", "3 items"},
      {"util.printf('%d and %d', 7)", "7 and %d"},
      {"util.printf('100%%')", "100%%"},
      {"util.printf('Name: %s', 'Bob')", "Name: Bob"},
      {"util.printf('%s!', '\\u4e2d\\u6587\\ud83d\\ude00')", "\u4e2d\u6587\U0001F600!"},
      {"util.printf('[%-6s][%6s][%.2s]', 'ab', 'cd', '\u4e2d\u6587\u5b57')", "[ab    ][    cd][\u4e2d\u6587]"},
      {"util.printf('%05d|%x|%X|%o|%+d', 42, 255, 255, 8, 5)", "00042|ff|FF|10|+5"},
      {"util.printf('%c%c', 65, 0x4e2d)", "A\u4e2d"},
      {"util.printf('%.3e', 12345.678)", "1.235e+04"},
      {"util.printf('%ld|%.123d|%p|%*d', 1, 2, 3, 4)", "%ld|%.123d|%p|%*d"},
      {"util.printf('%999999999d', 1)", "%999999999d"},
      {"util.printf('%.2000f', 1)", "%.2000f"},
      {"util.printf('%1024d', 1).length", "1024"},
      {"util.printf('no pieces')", "no pieces"},
      {"util.printf()", "throw:util.printf: Incorrect number of parameters passed to function."},
  };
  Check(rows);
}

TEST_P(UtilTest, PrintfNumbersIgnoreTheProcessLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // The returned text may be overwritten by the next setlocale call, so it is copied before the
  // locale changes.
  const std::string saved = previous ? previous : "C";
  // German writes 2.5 with a comma, which would show in the result if the process locale were
  // used.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) std::setlocale(LC_NUMERIC, "zh_CN.UTF-8");
  EXPECT_EQ(Run("util.printf('%.1f', 2.5)"), "2.5");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_P(UtilTest, PrintdWritesTheLocalReading) {
  // Script months count from zero, so 2 is March. The variable stays on the global object for the
  // rows below, each of which is a script of its own.
  ASSERT_EQ(Eval(runtime, "var d = new Date(2024, 2, 5, 7, 5, 9); 0"), "0");
  // Eight times "Tuesday" with blanks makes 8*7+7 = 63 characters and is printed; nine times makes
  // 71 and gives an empty text.
  const std::vector<Row> rows = {
      {"util.printd(0, d)", "D:20240305070509"},
      {"util.printd(1, d)", "2024.03.05 07:05:09"},
      {"util.printd(2, d)", "2024/03/05 07:05:09"},
      {"util.printd(3, d)", "throw:util.printd: Incorrect parameter value."},
      {"util.printd('h:MM', d)", "7:05"},
      {"util.printd('yyyy-mm-dd HH:MM', d)", "2024-03-05 07:05"},
      {"util.printd('d.m.yy', d)", "5.3.24"},
      {"util.printd('dddd, mmmm d', d)", "Tuesday, March 5"},
      {"util.printd('ddd mmm tt', d)", "Tue Mar AM"},
      {"util.printd('100% s', d)", "100 9"},
      {"util.printd('dddd dddd dddd dddd dddd dddd dddd dddd', d)",
       "Tuesday Tuesday Tuesday Tuesday Tuesday Tuesday Tuesday Tuesday"},
      {"util.printd('dddd dddd dddd dddd dddd dddd dddd dddd dddd', d)", ""},
      {"util.printd('yyyy', d, true)", "throw:util.printd: Operation not supported."},
      {"util.printd(true, d)", "throw:util.printd: Incorrect parameter type."},
      {"util.printd('yyyy', 5)", "throw:util.printd: The second parameter can't be converted to a Date."},
      {"util.printd('yyyy', new Date(NaN))", "throw:util.printd: The second parameter is an invalid Date."},
      {"util.printd('yyyy')", "throw:util.printd: Incorrect number of parameters passed to function."},
  };
  Check(rows);
}

TEST_P(UtilTest, PrintdNamesStayEnglishUnderAChineseLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  VL_REQUIRE_ORACLE(std::setlocale(LC_ALL, "zh_CN.UTF-8") != nullptr, std::string("the zh_CN.UTF-8 locale"));
  EXPECT_EQ(Run("util.printd('dddd mmmm tt', new Date(2024, 2, 5, 17, 0, 0))"), "Tuesday March PM");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_P(UtilTest, ScandReadsBackWhatPrintdWrites) {
  // Both directions use local time, so the text must survive the round trip in every zone.
  for (const char* text : {"2024/03/05 17:30", "2024/07/15 02:30", "1999/12/31 23:59"}) {
    const QString expression = QString("util.printd('yyyy/mm/dd HH:MM', util.scand('yyyy/mm/dd HH:MM', '%1'))").arg(text);
    EXPECT_EQ(Run(expression), text);
  }
  // Fields the format does not name keep the current local time.
  const struct tm now = LocalNow();
  EXPECT_EQ(Run("util.scand('yyyy/mm/dd', '2024/03/05').getHours()"), QString::number(now.tm_hour));
  EXPECT_EQ(Run("util.scand('yyyy/mm/dd', '').getFullYear()"), QString::number(now.tm_year + 1900));
  EXPECT_EQ(Run("util.scand('yyyy/mm/dd', 'hello').getDate()"), QString::number(now.tm_mday));
  // 13 cannot be a month, so the two numbers are expected to swap: day 13, month 5, which getMonth
  // counts from zero as 4.
  EXPECT_EQ(Run("util.scand('m/d/yyyy', '13/5/2024').getMonth()"), "4");
  EXPECT_EQ(Run("util.scand('yyyy')"), "throw:util.scand: Incorrect number of parameters passed to function.");
}

TEST_P(UtilTest, PrintxAndByteToChar) {
  // Mask characters skip input that does not fit: '999-999' over '12-34' takes 1, 2, 3, writes its
  // own dash, then takes 4 and stops as the input ends. The four backslashes reach the mask as
  // one, which makes the star after it literal.
  const std::vector<Row> rows = {
      {"util.printx('(999) 999', '123456')", "(123) 456"},
      {"util.printx('999-999', '12-34')", "123-4"},
      {"util.printx('>AAA', 'abc')", "ABC"},
      {"util.printx('>?<?=?', 'aBc')", "Abc"},
      {"util.printx('X-X', '#a!1')", "a-1"},
      {"util.printx('\\\\*9*', '1abc')", "*1abc"},
      {"util.printx('9')", "throw:util.printx: Incorrect number of parameters passed to function."},
      {"util.byteToChar(65)", "A"},
      {"util.byteToChar(0).length", "1"},
      {"util.byteToChar(256)", "throw:util.byteToChar: Incorrect parameter value."},
      {"util.byteToChar(-1)", "throw:util.byteToChar: Incorrect parameter value."},
      {"util.byteToChar()", "throw:util.byteToChar: Incorrect number of parameters passed to function."},
  };
  Check(rows);
}

INSTANTIATE_TEST_SUITE_P(Zones, UtilTest, ::testing::ValuesIn(kTestZones), ZoneTestName);

}  // namespace
