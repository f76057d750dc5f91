// Date and time patterns of format scripts, their Qt form, and simple
// calculations parsed from calculate scripts.
#include <gtest/gtest.h>

#include "reader/framework/form/rf_widget.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// Checks the two script parsers of the widget on plain text, without a document. Format scripts
// yield a date or time pattern, which is then turned into Qt's notation; calculate scripts yield
// an operation number and a list of operands. Both tests run over tables in which unsuitable
// scripts stand beside good ones, so the fallback results are fixed as well.
std::string U8(const vl_widestring& w) {
  const vl_bytestring b = w.to_utf8();
  return std::string(b.c_str(), size_t(b.get_length()));
}

class WidgetScriptsTest : public vl_engine_test {};

TEST_F(WidgetScriptsTest, FormatPatternsAndTheirQtForm) {
  struct Row {
    const char* script;
    const char* pattern;
    const char* qt;
  };
  // Indexes outside the built-in list, such as 20 and -1, fall back to "m/d". A missing index, a
  // leading blank or a number format gives an empty pattern.
  const Row rows[] = {
      {"AFDate_FormatEx(\"yyyy-mm-dd HH:MM\");", "yyyy-mm-dd HH:MM", "yyyy-MM-dd HH:mm"},
      {"AFDate_Format(2);", "mm/dd/yy", "MM/dd/yy"},
      {"AFDate_Format(20);", "m/d", "M/d"},
      {"AFDate_Format(-1);", "m/d", "M/d"},
      {"AFDate_Format(10);", "mmm d, yyyy", "MMM d, yyyy"},
      {"AFTime_Format(7);", "HH:MM:ss", "HH:mm:ss"},
      {"AFTime_Format(1);", "h:MM tt", "h:mm tt"},
      {"AFTime_FormatEx(\"HH:MM\");", "HH:MM", "HH:mm"},
      {" AFDate_FormatEx(\"yyyy\");", "", ""},
      {"AFDate_Format();", "", ""},
      {"AFNumber_Format(2);", "", ""},
      {"", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.script);
    const vl_widestring pattern = CRF_Widget::FormatPatternOf(vl_widestring::from_utf8(r.script));
    EXPECT_EQ(U8(pattern), r.pattern);
    // Converts the table's pattern, not the parser's result, so an error in one function does not
    // show up as a failure of the other. Month and minute letters swap case: "mm/dd/yy" becomes
    // "MM/dd/yy", "HH:MM" becomes "HH:mm".
    EXPECT_EQ(RF_SwapMonthMinuteCase(QString::fromUtf8(r.pattern)).toStdString(), r.qt);
  }
  // Literal digits are no letters.
  EXPECT_EQ(RF_SwapMonthMinuteCase(QStringLiteral("11-22")), QStringLiteral("11-22"));
}

TEST_F(WidgetScriptsTest, SimpleCalculations) {
  struct Row {
    const char* script;
    int operation;
    QStringList operands;
  };
  // Operation names match in either case and the operands may come as "new Array" or in brackets.
  // Text that cannot be parsed as a known operation gives 6 with no operands, even if a list is
  // present; an empty script gives 0. An empty operand is kept in its place.
  const Row rows[] = {
      {"AFSimple_Calculate(\"sum\", new Array (\"a\", \"b.c\"));", 1, {"a", "b.c"}},
      {"AFSimple_Calculate(\"PRD\", [\"x\"]);", 2, {"x"}},
      {"AFSimple_Calculate(\"MAX\", [\"\", \"y\"]);", 5, {"", "y"}},
      {"AFSimple_Calculate(\"median\", [\"a\"]);", 6, {}},
      {"event.value = other();", 6, {}},
      {"AFSimple_Calculate(sum", 6, {}},
      {"", 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.script);
    // A fresh list for each row, so operands from an earlier row cannot leak into the comparison.
    QStringList operands;
    EXPECT_EQ(CRF_Widget::ParseSimpleCalculationScript(vl_widestring::from_utf8(r.script), operands), r.operation);
    EXPECT_EQ(operands, r.operands);
  }
}

}  // namespace
