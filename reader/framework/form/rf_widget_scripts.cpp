// A widget's date and time patterns from its field's format script, and the
// operation and operands of an "AFSimple_Calculate" calculate script.
#include <string>

#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"

namespace {

const char* const kDatePatterns[14] = {"m/d",         "m/d/yy",       "mm/dd/yy",       "mm/yy",       "d-mmm",
                                       "d-mmm-yy",    "dd-mmm-yy",    "yy-mm-dd",       "mmm-yy",      "mmmm-yy",
                                       "mmm d, yyyy", "mmmm d, yyyy", "m/d/yy h:MM tt", "m/d/yy HH:MM"};
const char* const kTimePatterns[4] = {"HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"};

QString ToQString(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.c_str()), text.get_length());
}

// The JavaScript of the field's own additional action under the key.
vl_widestring FieldScript(pdf_formfield* field, const char* key) {
  pdf_object_dictionary* aa = field ? field->get_additional_action() : nullptr;
  pdf_object_dictionary* action = pdf_object_dictionary::get_dict(aa, key);
  return pdf_object_dictionary::get_unicode_text(action, "JS");
}

// Leading blanks and a sign, then digits; 0 without digits.
int ReadIndex(const QString& text) {
  int i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  while (i < text.size() && text[i].isDigit() && value < 100000) value = value * 10 + text[i++].digitValue();
  return int(negative ? -value : value);
}

}  // namespace

// Each run of m/M letters changes case as a whole, so "mmm" stays one month
// name and literal digits are never touched.
QString RF_SwapMonthMinuteCase(const QString& text) {
  QString out = text;
  for (int i = 0; i < out.size(); ++i) {
    if (out[i] == 'm')
      out[i] = 'M';
    else if (out[i] == 'M')
      out[i] = 'm';
  }
  return out;
}

vl_widestring CRF_Widget::FormatPatternOf(const vl_widestring& script) {
  const QString text = ToQString(script);
  const int open = text.indexOf('(');
  const int close = text.indexOf(')');
  if (open < 0 || close < 0 || close <= open + 1) return vl_widestring();
  QString inner = text.mid(open + 1, close - open - 1);
  inner.remove('"');
  if (text.startsWith(QLatin1String("AFDate_FormatEx")) || text.startsWith(QLatin1String("AFTime_FormatEx")))
    return RF_QStringToWideString(inner);
  if (text.startsWith(QLatin1String("AFDate_Format"))) {
    int index = ReadIndex(inner);
    if (index < 0 || index > 13) index = 0;
    return vl_widestring::from_utf8(kDatePatterns[index]);
  }
  if (text.startsWith(QLatin1String("AFTime_Format"))) {
    int index = ReadIndex(inner);
    if (index < 0 || index > 3) index = 2;
    return vl_widestring::from_utf8(kTimePatterns[index]);
  }
  return vl_widestring();
}

vl_widestring CRF_Widget::GetFormatPattern() { return FormatPatternOf(FieldScript(GetField(), "F")); }

QString CRF_Widget::GetDateTimeFormat() { return RF_SwapMonthMinuteCase(ToQString(GetFormatPattern())); }

int CRF_Widget::ParseSimpleCalculationScript(const vl_widestring& script, QStringList& operands) {
  const QString text = ToQString(script);
  if (text.isEmpty()) return 0;
  const int call = text.indexOf(QLatin1String("AFSimple_Calculate"));
  if (call < 0) return 6;
  const int first = text.indexOf('"', call);
  const int second = first < 0 ? -1 : text.indexOf('"', first + 1);
  if (second < 0) return 6;
  static const char* const kNames[] = {"SUM", "PRD", "AVG", "MIN", "MAX"};
  const QString name = text.mid(first + 1, second - first - 1).toUpper();
  int operation = 6;
  for (int i = 0; i < 5; ++i)
    if (name == QLatin1String(kNames[i])) operation = i + 1;
  if (operation == 6) return 6;
  for (int from = second + 1;;) {
    const int open = text.indexOf('"', from);
    const int close = open < 0 ? -1 : text.indexOf('"', open + 1);
    if (close < 0) break;
    operands << text.mid(open + 1, close - open - 1);
    from = close + 1;
  }
  return operation;
}

void CRF_Widget::ParseSimpleCalculation() {
  // The calculate script that runs: the data specification's or the document's.
  const vl_widestring script =
      GetInterForm() ? GetInterForm()->GetFieldScript(GetField(), 15) : FieldScript(GetField(), "C");
  const int operation = ParseSimpleCalculationScript(script, simpleCalcOperands);
  // Without a calculate script the operation keeps its value.
  if (script.get_length() > 0) simpleCalcOperation = operation;
  simpleCalcParsed = 1;
}
