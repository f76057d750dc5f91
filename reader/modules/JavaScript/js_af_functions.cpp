/*
 * Implements the form script functions for numbers, percentages, masks, calculations and ranges,
 * and registers them as script globals together with the date functions and some constants. Most
 * of them take the value from the running event's record and then rewrite it, or set the record's
 * return code to false to refuse the input. The number and percent formats each have a reader that
 * accepts a text if formatting the number it read gives the same text again. That lets a format
 * run twice without changing the number, and lets calculations add up fields by the text they
 * show. Form fields, the target's colour and logic scripts are reached through one replaceable
 * access object shared by all runtimes.
 */
#include "reader/modules/JavaScript/js_af_functions.h"

#include <QCoreApplication>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_action.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/modules/JavaScript/js_af_date.h"
#include "reader/modules/JavaScript/js_color.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/js_glue.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "reader/modules/JavaScript/js_util.h"

namespace {

// Shortest text that reads back as the number, without exponent.
vl_widestring PlainNumberText(double number) {
  // Large enough for any finite double in fixed notation: the largest has 309 digits before the
  // point, the smallest need about 325 characters after it.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), number, std::chars_format::fixed);
  if (result.ec != std::errc()) return vl_widestring(u"0");
  return vl_widestring::from_utf8(buffer, static_cast<int32_t>(result.ptr - buffer));
}

// The document's own fields: text and combo boxes by the form layer's
// formatted value, the target field through event.target, logic scripts of
// the reader's data specification.
class DocumentFormAccess : public IJS_AFFormAccess {
 public:
  // Adds one text for each field found under the name. A field without a usable text still adds an
  // empty one, which SimpleCalculate reads as 0 and counts towards an average.
  void CalculationTexts(CJS_Runtime* runtime, const vl_widestring& name, std::vector<vl_widestring>& texts) override {
    CRF_Document* document = runtime->GetDocument();
    CRF_InterForm* form = document && document->IsLoaded() ? document->GetInterForm(1) : nullptr;
    pdf_interform* pdfForm = form ? form->GetPDFInterForm() : nullptr;
    // No form means no texts, so the calculation goes on as if the name matched nothing.
    if (!pdfForm) return;
    const int32_t count = pdfForm->count_fields(name);
    for (int32_t i = 0; i < count; ++i) {
      pdf_formfield* field = pdfForm->get_field(i, name);
      if (!field) continue;
      vl_widestring text;
      switch (field->get_field_type()) {
        case pdf_formfield::type_check_box:
        case pdf_formfield::type_radio_button:
          for (int32_t c = 0; c < field->count_controls(); ++c) {
            pdf_formcontrol* control = field->get_control(c);
            // The first checked control decides; with none checked the text stays empty.
            if (control && control->is_checked()) {
              text = control->get_export_value();
              break;
            }
          }
          break;
        case pdf_formfield::type_list_box:
          // Several selected items have no single value, so the text stays empty and counts as 0.
          if (field->count_selected_items() <= 1) field->get_current_value(text);
          break;
        case pdf_formfield::type_combo_box:
        case pdf_formfield::type_text: {
          int handwriting = 0;
          text = form->GetFormattedValue(field, handwriting);
          // A value stored in its own number format (a calculated total)
          // counts as the number it shows.
          double number = 0;
          // Without this step a total shown as "1,234.50" would be read up to the comma and count
          // as 1. Read through its own format it becomes "1234.5".
          if (CJS_ReadFormattedNumber(RF_GetFieldEmbeddedScript(field, pdf_aaction::format), text, number))
            text = PlainNumberText(number);
          break;
        }
        default:
          break;
      }
      texts.push_back(text);
    }
  }
  bool GetTargetTextColor(CJS_EventContext* context, v8::Local<v8::Value>& color) override {
    CJS_Runtime* runtime = context->GetRuntime();
    v8::Local<v8::Object> target = TargetField(runtime);
    if (target.IsEmpty()) return false;
    v8::TryCatch tryCatch(runtime->GetIsolate());
    // Reading the property can run script code and throw; the conversion to a local handle then
    // fails and the result is false.
    return target->Get(runtime->GetContext(), runtime->NewString(vl_widestring(u"textColor"))).ToLocal(&color);
  }
  void SetTargetTextColor(CJS_EventContext* context, v8::Local<v8::Value> color) override {
    CJS_Runtime* runtime = context->GetRuntime();
    v8::Local<v8::Object> target = TargetField(runtime);
    if (target.IsEmpty()) return;
    v8::TryCatch tryCatch(runtime->GetIsolate());
    // V8 wants the result of Set to be looked at. A failed write is accepted: the colour is
    // decoration and must not stop the format.
    if (target->Set(runtime->GetContext(), runtime->NewString(vl_widestring(u"textColor")), color).IsNothing()) return;
  }
  bool SetLogicScriptForbidden(CJS_Runtime* runtime, const vl_widestring& name, bool forbidden) override {
    CRF_Document* document = runtime->GetDocument();
    CRF_Reader* reader = document ? document->GetReader() : nullptr;
    // False when there is no document, reader or data specification, as well as when the
    // specification itself reports false.
    return reader && reader->dataSpec && reader->dataSpec->SetScriptForbidden(name, forbidden);
  }

 private:
  // The running event's target as a Field script object (event.target), or
  // empty when the event has none.
  static v8::Local<v8::Object> TargetField(CJS_Runtime* runtime) {
    v8::Isolate* isolate = runtime->GetIsolate();
    v8::TryCatch tryCatch(isolate);
    v8::Local<v8::Context> context = runtime->GetContext();
    v8::Local<v8::Value> event;
    v8::Local<v8::Value> target;
    // The order of the tests matters: the cast to an object is valid only after IsObject, and
    // either Get may throw, which the TryCatch absorbs.
    if (!context->Global()->Get(context, runtime->NewString(vl_widestring(u"event"))).ToLocal(&event) ||
        !event->IsObject() ||
        !event.As<v8::Object>()->Get(context, runtime->NewString(vl_widestring(u"target"))).ToLocal(&target) ||
        !target->IsObject())
      return {};
    // No handle scope is opened here, so the returned handle lives in the caller's scope.
    return target.As<v8::Object>();
  }
};

DocumentFormAccess g_documentAccess;
// Shared by the whole process, not kept per runtime. CJS_SetAFFormAccess replaces it and goes back
// to the document's own access when given null.
IJS_AFFormAccess* g_access = &g_documentAccess;

// ---- conversions

int32_t ArgInt(CJS_Runtime* runtime, const CJS_Args& args, size_t index) {
  if (index >= args.size()) return 0;
  v8::TryCatch tryCatch(runtime->GetIsolate());
  // Follows the script rules for integers: 1.9 gives 1, and a text that is no number gives 0. A
  // conversion that throws gives 0 too.
  return args[index]->Int32Value(runtime->GetContext()).FromMaybe(0);
}

double ArgNumber(CJS_Runtime* runtime, const CJS_Args& args, size_t index) {
  if (index >= args.size()) return 0;
  v8::TryCatch tryCatch(runtime->GetIsolate());
  // Differs from ArgInt for a text that is no number: the result is NaN, which callers test where
  // they must tell it from a real 0.
  return args[index]->NumberValue(runtime->GetContext()).FromMaybe(0);
}

bool ArgBool(CJS_Runtime* runtime, const CJS_Args& args, size_t index) {
  // Script truth, not the meaning of the word: any text that is not empty counts as true, even
  // "false".
  return index < args.size() && args[index]->BooleanValue(runtime->GetIsolate());
}

vl_widestring ArgText(CJS_Runtime* runtime, const CJS_Args& args, size_t index) {
  if (index >= args.size()) return {};
  v8::TryCatch tryCatch(runtime->GetIsolate());
  return runtime->ToWideString(args[index]);
}

// Values and currency texts both go through this conversion, so they can be compared byte by byte;
// FromLocal is the way back.
std::string Local(const vl_widestring& text) {
  vl_bytestring bytes = text.to_local();
  return std::string(bytes.c_str(), static_cast<size_t>(bytes.get_length()));
}

vl_widestring FromLocal(const std::string& text) {
  return vl_widestring::from_local_bytestring(vl_bytestring::construct(text.data(), static_cast<int32_t>(text.size())));
}

std::string TrimSpaces(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  // Blanks alone are removed. Tabs and line breaks stay and count as part of the text.
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

void ReplaceAll(std::string& text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
}

// The C library's text-to-double reading (white space, sign, digits,
// point, exponent, the longest such beginning), independent of the locale.
double ReadDouble(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  // std::from_chars skips no white space and knows no plus sign, so both are consumed here.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // from_chars would accept a minus of its own, so a second sign such as in "+-5" has to be
  // stopped here; the result is 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0;
  double value = 0;
  const char* first = text.data() + i;
  // Reads the longest numeric beginning, so "-1.5x" gives -1.5. Text without a number, or a number
  // outside the range of a double, gives 0.
  if (std::from_chars(first, text.data() + text.size(), value, std::chars_format::general).ec != std::errc()) return 0;
  return negative ? -value : value;
}

// ASCII digits and letters only: digits of other writing systems do not count.
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A failed store (a pending termination) leaves the element out.
void Put(v8::Local<v8::Array> array, v8::Local<v8::Context> context, uint32_t index, v8::Local<v8::Value> value) {
  if (array->Set(context, index, value).IsNothing()) return;
}

// ---- the running event

CJS_EventRecord* Record(CJS_Runtime* runtime) {
  CJS_EventContext* context = runtime->GetCurrentContext();
  return context ? &context->GetRecord() : nullptr;
}

void FormAlert(CJS_Runtime* runtime, const vl_widestring& message) { CJS_FormAlert(runtime, message); }

// The text the field would hold after the edit: value "12345" with change "9" over positions 1 to
// 3 gives "1", "9" and "45", so "1945". A start of 0 or less keeps nothing in front, and a
// negative end keeps nothing behind.
vl_widestring MergeChangeText(const vl_widestring& value, const vl_widestring& change, int32_t start, int32_t end) {
  const std::u16string_view text = value.view().to_std();
  const auto length = static_cast<int32_t>(text.size());
  std::u16string out;
  // The start is limited to the text length, so a position past the end keeps the whole value and
  // appends the change.
  if (start > 0) out.append(text.substr(0, static_cast<size_t>(std::min(start, length))));
  out.append(change.view().to_std());
  if (end >= 0 && end < length) out.append(text.substr(static_cast<size_t>(end)));
  return vl_widestring::construct(out.data(), static_cast<int32_t>(out.size()));
}

bool Exactly(const CJS_Args& args, size_t count) { return args.size() == count; }

CJS_CallResult CountFailure() { return CJS_CallResult::Fail(2); }

// ---- numbers and percentages

// Digits of |number| with d decimals (d at most 15), the sign flag and the
// position of the point.
std::string FixedPointText(double number, int places, bool& negative, size_t& point) {
  // The digits are written without a sign; the caller places it through the flag, because a
  // currency text or parentheses may have to go between.
  negative = number < 0;
  double value = std::fabs(number);
  const int d = std::min(places, 15);
  // Adds half a unit of the twelfth decimal, so that a value stored just below a half rounds up:
  // 1.005 with two places gives "1.01" instead of "1.00". With 12 or more decimals the addition
  // could itself show up in the text, so it is left out.
  if (d <= 11) value = (value * 1e12 + 0.5) / 1e12;
  // The first call only measures. The buffer needs one character more for the closing null, which
  // the resize below cuts off again.
  const int size = std::snprintf(nullptr, 0, "%.*f", d, value);
  std::string text(static_cast<size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", d, value);
  text.resize(static_cast<size_t>(std::max(size, 0)));
  point = text.find('.');
  // Without decimals the point lies behind the last digit, so grouping still counts from the right
  // place.
  if (point == std::string::npos) point = text.size();
  return text;
}

// Inserts mark at point - 3, point - 6, ... while the position exceeds floor.
void InsertGrouping(std::string& text, size_t point, char mark, size_t floor) {
  // Goes from right to left, so an insertion does not shift the positions still to come:
  // "1234567.50" with the point at 7 gets marks at 4 and 1 and becomes "1,234,567.50". The test
  // against 3 comes first because the positions are unsigned and would wrap around.
  for (size_t position = point; position >= 3 && position - 3 > floor; position -= 3)
    text.insert(position - 3, 1, mark);
}

// The display arguments of the number format.
struct NumberStyle {
  int places = 0;
  // 0 groups with commas, 1 does not group, and both use a decimal point. 2 groups with points, 3
  // does not group, and both use a decimal comma.
  int separator = 0;
  // 0 writes a minus, 1 shows the sign by colour alone, 2 uses parentheses, 3 uses parentheses and
  // colour. The text is made in NumberText, the colour in NumberFormat.
  int negativeStyle = 0;
  std::string currency;
  bool currencyInFront = false;
};

// The text the number format writes for a number already read.
std::string NumberText(double number, const NumberStyle& style, bool& negative) {
  if (style.places > 0) number += 1e-15;
  size_t point = 0;
  std::string digits = FixedPointText(number, style.places, negative, point);
  // Must come before the grouping, since the inserted marks move the decimal mark away from point.
  if (point < digits.size() && (style.separator == 2 || style.separator == 3)) digits[point] = ',';
  if (style.separator == 0 || style.separator == 2) InsertGrouping(digits, point, style.separator == 0 ? ',' : '.', 0);
  // The currency is attached before the sign, so the sign ends up outermost: -1234.5 with "$" in
  // front, two places and separator 0 gives "-$1,234.50" in style 0 and "($1,234.50)" in style 2.
  // ReadNumberText takes the parts off in the opposite order.
  std::string result = style.currencyInFront ? style.currency + digits : digits + style.currency;
  if (negative) {
    if (style.negativeStyle == 0) result.insert(0, 1, '-');
    if (style.negativeStyle == 2 || style.negativeStyle == 3) result = "(" + result + ")";
  }
  return result;
}

bool StripPrefix(std::string& text, const std::string& prefix) {
  // On a mismatch the text is left unchanged. An empty prefix matches any text.
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  text.erase(0, prefix.size());
  return true;
}

bool StripSuffix(std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  text.resize(text.size() - suffix.size());
  return true;
}

// The plain number of digits written with the given grouping and decimal
// marks ('\0': none); false for anything else.
bool ReadMarkedDigits(std::string text, char grouping, char decimal, double& number) {
  // Reads leniently: grouping marks are skipped wherever they stand. The callers catch misplaced
  // ones by formatting the number again and comparing.
  std::string plain;
  bool point = false;
  for (char c : text) {
    if (grouping && c == grouping) continue;
    // A second decimal mark falls through to the last branch and makes the text unreadable.
    if (c == decimal && !point) {
      point = true;
      plain.push_back('.');
    } else if (c >= '0' && c <= '9') {
      plain.push_back(c);
    } else {
      return false;
    }
  }
  // The formats write a digit before the decimal mark, so ".5" cannot be one of their texts.
  if (plain.empty() || plain[0] < '0' || plain[0] > '9') return false;
  number = ReadDouble(plain);
  return true;
}

// True when the text is exactly what the number format writes for some
// number under the same style, that number given: a value shown through
// its own format keeps it (a calculated total stores its formatted text).
bool ReadNumberText(const std::string& text, const NumberStyle& style, double& number) {
  std::string rest = text;
  bool negative = false;
  // In style 1 the text carries no sign, so the number read from it is the amount without its
  // sign.
  if (style.negativeStyle == 0) negative = StripPrefix(rest, "-");
  if (style.negativeStyle == 2 || style.negativeStyle == 3) {
    negative = rest.size() >= 2 && rest.front() == '(' && rest.back() == ')';
    if (negative) rest = rest.substr(1, rest.size() - 2);
  }
  // A currency that is set must be present at its side; a bare number is no formatted text.
  if (!style.currency.empty() &&
      !(style.currencyInFront ? StripPrefix(rest, style.currency) : StripSuffix(rest, style.currency)))
    return false;
  const char grouping = style.separator == 0 ? ',' : style.separator == 2 ? '.' : '\0';
  const char decimal = style.separator == 2 || style.separator == 3 ? ',' : '.';
  double read = 0;
  if (!ReadMarkedDigits(rest, grouping, decimal, read)) return false;
  if (negative) read = -read;
  bool ignored = false;
  // The comparison is the real test. With two places and separator 0, "1,234.50" is read as 1234.5
  // and written the same way, so it is accepted. "1,5" is read as 15 but written as "15.00", so it
  // is refused and the caller can take the comma as a decimal mark.
  if (NumberText(read, style, ignored) != text) return false;
  number = read;
  return true;
}

// The display arguments of the percent format.
struct PercentStyle {
  int places = 0;
  // 0 to 3 mean the same as in NumberStyle; 4 and above group with an apostrophe and keep the
  // decimal point.
  int separator = 0;
  bool percentInFront = false;
};

// The text the percent format writes for a number already read (places 0
// to 512, separator 0 to 49).
std::string PercentText(double number, const PercentStyle& style) {
  // Here printf writes the minus into the digits, unlike in FixedPointText, so the position of the
  // point includes it.
  const double product = number * 100;
  // Sized from a first pass: 512 decimals are written in full.
  const int size = std::snprintf(nullptr, 0, "%.*f", style.places, product);
  std::string out(static_cast<size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*f", style.places, product);
  out.resize(static_cast<size_t>(std::max(size, 0)));
  size_t point = out.find('.');
  if (point == std::string::npos) point = out.size();
  if ((style.separator == 2 || style.separator == 3) && point < out.size()) out[point] = ',';
  const int separator = style.separator;
  const char mark = separator == 0 ? ',' : separator == 2 ? '.' : separator >= 4 ? '\'' : '\0';
  // The higher floor for a negative number keeps a mark from landing right behind the minus:
  // "-123" must not become "-,123".
  if (mark) InsertGrouping(out, point, mark, product < 0 ? 1 : 0);
  return style.percentInFront ? "%" + out : out + "%";
}

// As ReadNumberText, for the percent format.
bool ReadPercentText(const std::string& text, const PercentStyle& style, double& number) {
  std::string rest = text;
  // The percent sign stands outside the minus on the front side, as in "%-5", so it has to come
  // off before the minus is looked for.
  if (!(style.percentInFront ? StripPrefix(rest, "%") : StripSuffix(rest, "%"))) return false;
  const bool negative = StripPrefix(rest, "-");
  const int separator = style.separator;
  // The marks must be chosen exactly as in PercentText, or the comparison below would refuse its
  // own texts.
  const char grouping = separator == 0 ? ',' : separator == 2 ? '.' : separator >= 4 ? '\'' : '\0';
  const char decimal = separator == 2 || separator == 3 ? ',' : '.';
  double product = 0;
  if (!ReadMarkedDigits(rest, grouping, decimal, product)) return false;
  const double read = (negative ? -product : product) / 100;
  // Dividing by 100 and multiplying again can lose a little, so the number counts as read only if
  // it gives the identical text.
  if (PercentText(read, style) != text) return false;
  number = read;
  return true;
}

// Formats the event's value in place: first it tries to read the value as its own output, then as
// typed text, and finally it sets the target's colour if the style asks for one.
CJS_CallResult NumberFormat(CJS_Runtime* runtime, const CJS_Args& args) {
  if (!Exactly(args, 6)) return CountFailure();
  CJS_EventContext* context = runtime->GetCurrentContext();
  if (!context) return CJS_CallResult::Ok();
  CJS_EventRecord& record = context->GetRecord();
  if (!record.value) return CJS_CallResult::Fail(vl_widestring(u"No event handler"));
  std::string text = TrimSpaces(Local(*record.value));
  // A blank value stays as it is, so an empty field does not turn into a formatted zero.
  if (text.empty()) return CJS_CallResult::Ok();
  NumberStyle style;
  // The sign of the places is dropped: -2 works like 2.
  style.places = std::abs(ArgInt(runtime, args, 0));
  style.separator = ArgInt(runtime, args, 1);
  // An unknown separator or negative style falls back to 0 and does not fail the call.
  // CJS_ReadFormattedNumber repeats these rules and has to change with them.
  if (style.separator < 0 || style.separator > 3) style.separator = 0;
  style.negativeStyle = ArgInt(runtime, args, 2);
  if (style.negativeStyle < 0 || style.negativeStyle > 3) style.negativeStyle = 0;
  const int negativeStyle = style.negativeStyle;
  style.currency = Local(ArgText(runtime, args, 4));
  style.currencyInFront = ArgBool(runtime, args, 5);

  double number = 0;
  // Without this test a second run on "1,234.50" would turn the comma into a point, read 1.234 and
  // lose the rest.
  const bool alreadyFormatted = ReadNumberText(text, style, number);
  if (!alreadyFormatted) {
    // Otherwise a comma always reads as the decimal point: stored forms rely on it.
    ReplaceAll(text, ',', '.');
    number = ReadDouble(text);
  }
  bool negative = false;
  const std::string result = NumberText(number, style, negative);
  *record.value = FromLocal(result);

  // A text already shown in style 1 carries no sign: its colour stays.
  if (alreadyFormatted && negativeStyle == 1) return CJS_CallResult::Ok();
  if (negativeStyle == 1 || negativeStyle == 3) {
    if (!g_access) return CJS_CallResult::Ok();
    // Red for a negative number and black otherwise, in the array form that scripts use for
    // colours.
    v8::Local<v8::Array> wanted = v8::Array::New(runtime->GetIsolate(), 4);
    const double rgb[3] = {negative ? 1.0 : 0.0, 0, 0};
    v8::Local<v8::Context> scriptContext = runtime->GetContext();
    Put(wanted, scriptContext, 0, runtime->NewString(vl_widestring(u"RGB")));
    for (uint32_t i = 0; i < 3; ++i) Put(wanted, scriptContext, i + 1, runtime->NewNumber(rgb[i]));
    if (negative) {
      g_access->SetTargetTextColor(context, wanted);
    } else {
      v8::Local<v8::Value> current;
      // If the present colour cannot be read, it is left alone.
      if (!g_access->GetTargetTextColor(context, current)) return CJS_CallResult::Ok();
      const CPDW_Color have = CJS_ArrayToColor(runtime, current);
      const CPDW_Color black = CJS_ArrayToColor(runtime, wanted);
      const float haveParts[4] = {have.c1, have.c2, have.c3, have.c4};
      const float blackParts[4] = {black.c1, black.c2, black.c3, black.c4};
      bool differs = have.kind != black.kind;
      // The parts are floating-point numbers that passed through a script array, so differences
      // below 0.0001 count as equal and a field that is already black is not written again.
      for (int i = 0; i < 4 && !differs; ++i) differs = std::fabs(haveParts[i] - blackParts[i]) >= 1e-4f;
      if (differs) g_access->SetTargetTextColor(context, wanted);
    }
  }
  return CJS_CallResult::Ok();
}

// A sign may stand only at the front, and point and comma together may occur once. An exponent
// needs its own sign: "1e+5" passes, "1e5" does not.
bool CommitTextValid(const std::string& text) {
  bool mark = false;
  bool exponent = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' || c == '-') {
      if (i != 0) return false;
    } else if (c == '.' || c == ',') {
      if (mark) return false;
      mark = true;
    } else if (c == 'e' || c == 'E') {
      if (exponent || i + 1 >= text.size() || (text[i + 1] != '+' && text[i + 1] != '-')) return false;
      exponent = true;
      ++i;  // the exponent's sign goes with it
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// Serves as the percent keystroke function too. On commit it checks the whole text; before that it
// checks the typed characters and merges them into the value.
CJS_CallResult NumberKeystroke(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() < 2) return CountFailure();
  CJS_EventRecord* record = Record(runtime);
  if (!record || !record->value) return CJS_CallResult::Ok();
  const vl_widestring& value = *record->value;
  if (record->willCommit) {
    std::string text = TrimSpaces(Local(value));
    // Clearing the field is allowed.
    if (text.empty()) return CJS_CallResult::Ok();
    ReplaceAll(text, ',', '.');
    text = TrimSpaces(text);
    // Units above 127 never pass: check the wide text, not the code page's.
    bool ascii = true;
    for (char16_t unit : value.view().to_std()) ascii = ascii && unit < 128;
    if (ascii && CommitTextValid(text)) return CJS_CallResult::Ok();
    // A refused commit is reported in three ways: return code, alert and failed call. A refused
    // keystroke sets just the return code, so typing a wrong key shows no message.
    record->Rc() = false;
    const vl_widestring message = CJS_GetMessageText(3);
    FormAlert(runtime, message);
    return CJS_CallResult::Fail(message);
  }
  // This and the views below point into the record's own strings, so neither the value nor the
  // change may be assigned until the checks are done.
  const std::u16string_view text = value.view().to_std();
  const int32_t selStart = record->SelStart();
  const int32_t selEnd = record->SelEnd();
  std::u16string_view selected;
  if (selStart != -1) {
    // Limited to the text length, because substr throws for a start beyond the end.
    const size_t from = std::min(static_cast<size_t>(std::max(selStart, 0)), text.size());
    selected = text.substr(from, static_cast<size_t>(std::max(selEnd - selStart, 0)));
  }
  // True if a minus will still be there after the edit; one inside the selection is about to be
  // replaced and does not count.
  bool sign = text.find(u'-') != std::u16string_view::npos && selected.find(u'-') == std::u16string_view::npos;
  if (sign && !selected.empty() && selStart == 0) {
    record->Rc() = false;
    return CJS_CallResult::Ok();
  }
  const int separator = ArgInt(runtime, args, 1);
  // Only the mark of the field's own style can be typed, so a point is refused in a decimal-comma
  // field.
  const char16_t mark = separator == 2 || separator == 3 ? u',' : u'.';
  bool decimal = text.find(mark) != std::u16string_view::npos;
  const std::u16string_view change = record->Change().view().to_std();
  for (size_t i = 0; i < change.size(); ++i) {
    const char16_t c = change[i];
    bool allowed = false;
    if (c == mark) {
      allowed = !decimal;
      decimal = true;
    } else if (c == u'-') {
      // A minus must be the first typed character, at the very start of the value, with none left
      // there: "-5" typed in front of "12" passes and gives "-512".
      allowed = i == 0 && !sign && selStart == 0;
      sign = true;
    } else {
      allowed = IsDigit(c);
    }
    // One bad character refuses the whole change, so pasted text goes in complete or not at all.
    if (!allowed) {
      record->Rc() = false;
      return CJS_CallResult::Ok();
    }
  }
  *record->value = MergeChangeText(value, record->Change(), selStart, selEnd);
  return CJS_CallResult::Ok();
}

// Takes the value as a fraction: "0.85" with no places becomes "85%".
CJS_CallResult PercentFormat(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() < 2) return CountFailure();
  CJS_EventRecord* record = Record(runtime);
  if (!record || !record->value) return CJS_CallResult::Ok();
  const int places = ArgInt(runtime, args, 0);
  const int separator = ArgInt(runtime, args, 1);
  // The third argument is optional; without it the percent sign goes behind the number.
  const bool percentInFront = args.size() > 2 && ArgBool(runtime, args, 2);
  // Wrong arguments fail here, while the number format replaces them with 0.
  if (places < 0 || separator < 0 || separator > 49) return CJS_CallResult::Fail(17);
  if (places > 512) {
    *record->value = vl_widestring(u"%");
    return CJS_CallResult::Ok();
  }
  std::string text = TrimSpaces(Local(*record->value));
  // Unlike in the number format, an empty field is shown as zero: "0.00%" with two places.
  if (text.empty()) text = "0";
  const PercentStyle style{places, separator, percentInFront};
  double number = 0;
  // Recognising its own output keeps the format repeatable: "85%" is read back as 0.85, where
  // plain reading would give 85 and then "8500%".
  if (!ReadPercentText(text, style, number)) {
    // The comma-decimal styles type their decimal mark as ",": "0,85" is
    // the user's 0.85, not 0.
    if (separator == 2 || separator == 3) ReplaceAll(text, ',', '.');
    number = ReadDouble(text);
  }
  const std::string out = PercentText(number, style);
  *record->value = FromLocal(out);
  return CJS_CallResult::Ok();
}

CJS_CallResult MakeNumber(CJS_Runtime* runtime, const CJS_Args& args) {
  if (!Exactly(args, 1)) return CountFailure();
  std::u16string text(ArgText(runtime, args, 0).view().to_std());
  // Every comma becomes a point before the conversion, so "1,5" is 1.5.
  for (char16_t& c : text)
    if (c == u',') c = u'.';
  v8::Local<v8::Value> coerced =
      runtime->ToNumberIfNumeric(runtime->NewString(vl_widestring::construct(text.data(), static_cast<int32_t>(text.size()))));
  if (coerced->IsNumber()) return CJS_CallResult::Ok(coerced);
  // Text that is no number gives 0, so the script can calculate with the result without testing
  // it.
  return CJS_CallResult::Ok(v8::Integer::New(runtime->GetIsolate(), 0));
}

CJS_CallResult ExtractNums(CJS_Runtime* runtime, const CJS_Args& args) {
  if (!Exactly(args, 1)) return CountFailure();
  std::u16string text(ArgText(runtime, args, 0).view().to_std());
  // A leading decimal mark gets a zero in front, so ".5" gives the two parts "0" and "5".
  if (!text.empty() && (text[0] == u'.' || text[0] == u',')) text.insert(text.begin(), u'0');
  v8::Local<v8::Context> context = runtime->GetContext();
  v8::Local<v8::Array> numbers = v8::Array::New(runtime->GetIsolate());
  uint32_t count = 0;
  for (size_t i = 0; i < text.size();) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    // Each unbroken run of digits becomes one text: "a12b3" gives "12" and "3". As texts they keep
    // leading zeros.
    size_t end = i;
    while (end < text.size() && IsDigit(text[end])) ++end;
    Put(numbers, context, count++,
                       runtime->NewString(vl_widestring::construct(text.data() + i, static_cast<int32_t>(end - i))));
    i = end;
  }
  // Without any digit the script gets undefined, not an empty array.
  if (count == 0) return CJS_CallResult::Ok(v8::Undefined(runtime->GetIsolate()));
  return CJS_CallResult::Ok(numbers);
}

CJS_CallResult MergeChange(CJS_Runtime* runtime, const CJS_Args& args) {
  if (!Exactly(args, 1)) return CountFailure();
  CJS_EventRecord* record = Record(runtime);
  if (!record) return CJS_CallResult::Ok();
  const vl_widestring value = record->value ? *record->value : vl_widestring();
  // On commit there is no edit left to apply, so the value is returned as it stands. In both cases
  // the record stays unchanged.
  if (record->willCommit) return CJS_CallResult::Ok(runtime->NewString(value));
  return CJS_CallResult::Ok(
      runtime->NewString(MergeChangeText(value, record->Change(), record->SelStart(), record->SelEnd())));
}

// ---- special formats

CJS_CallResult SpecialFormat(CJS_Runtime* runtime, const CJS_Args& args) {
  if (!Exactly(args, 1)) return CountFailure();
  CJS_EventRecord* record = Record(runtime);
  if (!record || !record->value) return CJS_CallResult::Ok();
  const vl_widestring value = *record->value;
  // An argument that is not a number counts as 0.
  const int number = std::isnan(ArgNumber(runtime, args, 0)) ? 0 : ArgInt(runtime, args, 0);
  const char16_t* mask = u"";
  switch (number) {
    case 0: mask = u"99999"; break;
    case 1: mask = u"99999-9999"; break;
    case 2:
      // The ten-place mask is applied first just to measure the value: a result shorter than 10
      // selects the short telephone form.
      mask = CJS_Util::FormatMask(vl_widestring(vl_widestring_view(u"9999999999")), value).get_length() < 10
                 ? u"999-9999"
                 : u"(999) 999-9999";
      break;
    case 3: mask = u"999-99-9999"; break;
    // Any other number leaves the mask empty.
    default: break;
  }
  *record->value = CJS_Util::FormatMask(vl_widestring(vl_widestring_view(mask)), value);
  return CJS_CallResult::Ok();
}

// Placeholders accept a class of characters, while any other mask character accepts only itself.
bool MaskCharMatches(char16_t typed, char16_t mask) {
  switch (mask) {
    case u'9': return IsDigit(typed);
    case u'A': return IsLetter(typed);
    case u'O': return IsLetter(typed) || IsDigit(typed);
    case u'X': return true;
    default: return typed == mask;
  }
}

// Must name the same characters as the cases in MaskCharMatches. One missing here would be
// inserted into the text as a literal.
bool IsPlaceholder(char16_t mask) { return mask == u'9' || mask == u'A' || mask == u'O' || mask == u'X'; }

void Refuse(CJS_Runtime* runtime, CJS_EventRecord& record, int message) {
  FormAlert(runtime, CJS_GetMessageText(message));
  record.Rc() = false;
}

// Checks against the mask: the whole value on commit, the typed change before that. While typing
// it may add literals to the change.
CJS_CallResult SpecialKeystrokeEx(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.empty()) return CountFailure();
  CJS_EventRecord* record = Record(runtime);
  if (!record || !record->value) return CJS_CallResult::Ok();
  // Copied into its own string, because a view of the temporary argument text would dangle after
  // this statement.
  const std::u16string mask(ArgText(runtime, args, 0).view().to_std());
  if (mask.empty()) return CJS_CallResult::Ok();
  const std::u16string_view value = record->value->view().to_std();
  const auto maskLength = static_cast<int64_t>(mask.size());
  if (record->willCommit) {
    if (value.empty()) return CJS_CallResult::Ok();
    // Tested before the comparison, which relies on the value being no longer than the mask.
    if (value.size() > mask.size()) {
      Refuse(runtime, *record, 4);
      return CJS_CallResult::Ok();
    }
    size_t matched = 0;
    while (matched < value.size() && MaskCharMatches(value[matched], mask[matched])) ++matched;
    // The whole mask has to be filled: "123" against "99999" matches three characters and is
    // refused.
    if (matched != mask.size()) Refuse(runtime, *record, 3);
    return CJS_CallResult::Ok();
  }
  const std::u16string_view change = record->Change().view().to_std();
  // Deleting types nothing and is let through without a check.
  if (change.empty()) return CJS_CallResult::Ok();
  const int64_t selStart = record->SelStart();
  const int64_t selEnd = record->SelEnd();
  // The length after the edit: the value less the selection plus the change. Replacing one
  // character in a full field therefore still fits.
  if (maskLength < static_cast<int64_t>(value.size()) - (selEnd - selStart) + static_cast<int64_t>(change.size()) ||
      selStart >= maskLength) {
    Refuse(runtime, *record, 4);
    return CJS_CallResult::Ok();
  }
  // A character that lands on a literal gets the literal inserted in front
  // and is checked against the next position, so no typed character is
  // lost; typing the literal itself just passes.
  std::u16string out;
  int64_t position = std::max<int64_t>(selStart, 0);
  for (char16_t typed : change) {
    for (;;) {
      // Inserted literals use up positions as well, so the mask can run out here although the
      // length test above passed.
      if (position >= maskLength) {
        Refuse(runtime, *record, 4);
        return CJS_CallResult::Ok();
      }
      const char16_t slot = mask[static_cast<size_t>(position++)];
      if (IsPlaceholder(slot) || typed == slot) {
        // A wrong character on a placeholder is refused without an alert, unlike a text that is
        // too long.
        if (!MaskCharMatches(typed, slot)) {
          record->Rc() = false;
          return CJS_CallResult::Ok();
        }
        out.push_back(typed);
        break;
      }
      // With mask "999-9999" and "4" typed at position 3, the hyphen is added here, the loop goes
      // on to the next position, and the change becomes "-4".
      out.push_back(slot);
    }
  }
  // Written after the loop because the typed characters are a view into this text. The event's
  // value itself is not changed here.
  record->Change() = vl_widestring::construct(out.data(), static_cast<int32_t>(out.size()));
  return CJS_CallResult::Ok();
}

CJS_CallResult SpecialKeystroke(CJS_Runtime* runtime, const CJS_Args& args) {
  if (!Exactly(args, 1)) return CountFailure();
  CJS_EventRecord* record = Record(runtime);
  if (!record || !record->value) return CJS_CallResult::Ok();
  // An argument that is not a number takes the postal-code mask; other
  // numbers than 0 to 3 the empty mask, which checks nothing.
  const char* mask = "99999";
  if (!std::isnan(ArgNumber(runtime, args, 0))) {
    switch (ArgInt(runtime, args, 0)) {
      case 0: mask = "99999"; break;
      // The keystroke masks hold digits alone; SpecialFormat puts the hyphens and parentheses in
      // later.
      case 1: mask = "999999999"; break;
      case 2:
        // Up to seven characters, counting value and change together, use the short telephone
        // mask; the eighth switches to the long one.
        mask = record->value->get_length() + record->Change().get_length() > 7 ? "9999999999" : "9999999";
        break;
      case 3: mask = "999999999"; break;
      default: mask = ""; break;
    }
  }
  // One argument is all that the mask function needs; it takes the rest from the same event
  // record.
  CJS_Args forwarded{runtime->NewString(vl_widestring::from_ascii(mask))};
  return SpecialKeystrokeEx(runtime, forwarded);
}

// ---- calculation, range and logic scripts

enum class Operation { None, Avg, Sum, Prd, Min, Max };

// Names in other letter cases behave exactly as the capitals.
Operation OperationOf(const vl_widestring& name) {
  std::u16string upper(name.view().to_std());
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  if (upper == u"AVG") return Operation::Avg;
  if (upper == u"SUM") return Operation::Sum;
  if (upper == u"PRD") return Operation::Prd;
  if (upper == u"MIN") return Operation::Min;
  if (upper == u"MAX") return Operation::Max;
  // An unknown name is no error: the callers succeed without a result.
  return Operation::None;
}

// An average is added up here like a sum; dividing by the count is left to the callers.
double Apply(Operation operation, double r, double v) {
  switch (operation) {
    case Operation::Avg:
    case Operation::Sum: return r + v;
    case Operation::Prd: return r * v;
    case Operation::Min: return r > v ? v : r;
    case Operation::Max: return v > r ? v : r;
    case Operation::None: break;
  }
  return r;
}

CJS_CallResult Simple(CJS_Runtime* runtime, const CJS_Args& args) {
  if (!Exactly(args, 3)) return CountFailure();
  const Operation operation = OperationOf(ArgText(runtime, args, 0));
  const double a = ArgNumber(runtime, args, 1);
  const double b = ArgNumber(runtime, args, 2);
  // Comes before the test of the operation, so a bad number fails the call even with an unknown
  // name.
  if (std::isnan(a) || std::isnan(b)) return CJS_CallResult::Fail(17);
  if (operation == Operation::None) return CJS_CallResult::Ok();
  double result = Apply(operation, a, b);
  // For two numbers the average is half the sum: 3 and 4 give 3.5.
  if (operation == Operation::Avg) result /= 2;
  return CJS_CallResult::Ok(runtime->NewNumber(result));
}

// Array elements are taken as they are, while a plain text is split at commas and trimmed.
std::vector<vl_widestring> FieldNameList(CJS_Runtime* runtime, v8::Local<v8::Value> fields) {
  std::vector<vl_widestring> names;
  if (fields->IsArray()) {
    v8::Local<v8::Array> array = fields.As<v8::Array>();
    v8::Local<v8::Context> context = runtime->GetContext();
    for (uint32_t i = 0; i < array->Length(); ++i) {
      v8::TryCatch tryCatch(runtime->GetIsolate());
      v8::Local<v8::Value> element;
      names.push_back(array->Get(context, i).ToLocal(&element) ? runtime->ToWideString(element) : vl_widestring());
    }
    return names;
  }
  // An empty part would stand for the whole form, the calculated field
  // included: a stray comma must not add every field.
  const std::u16string text(runtime->ToWideString(fields).view().to_std());
  size_t begin = 0;
  // The comparison includes the length itself, so an empty last part is visited once and the loop
  // then ends. "a, b,,c" gives a, b and c.
  while (begin <= text.size()) {
    size_t end = text.find(u',', begin);
    if (end == std::u16string::npos) end = text.size();
    std::u16string_view part(text.data() + begin, end - begin);
    while (!part.empty() && part.front() == u' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == u' ') part.remove_suffix(1);
    if (!part.empty()) names.push_back(vl_widestring::construct(part.data(), static_cast<int32_t>(part.size())));
    begin = end + 1;
  }
  return names;
}

CJS_CallResult SimpleCalculate(CJS_Runtime* runtime, const CJS_Args& args) {
  // The field list has to be an array or a text; other kinds are treated like a wrong argument
  // count.
  if (!Exactly(args, 2) || !(args[1]->IsArray() || args[1]->IsString())) return CountFailure();
  const Operation operation = OperationOf(ArgText(runtime, args, 0));
  const std::vector<vl_widestring> names = FieldNameList(runtime, args[1]);
  // A product has to start at 1, or every result would be 0. Without any field it stays at 1, the
  // other operations at 0.
  double r = operation == Operation::Prd ? 1 : 0;
  int n = 0;
  bool first = true;
  for (const vl_widestring& name : names) {
    std::vector<vl_widestring> texts;
    // One name may deliver several texts, and each counts as a value of its own.
    if (g_access) g_access->CalculationTexts(runtime, name, texts);
    for (const vl_widestring& text : texts) {
      const double v = CJS_ReadCalculationNumber(VLJS_Trimmed(text));
      // Minimum and maximum start from the first value; otherwise the starting 0 would win over 5
      // and 7 as their minimum.
      if (first && (operation == Operation::Min || operation == Operation::Max)) r = v;
      first = false;
      if (operation == Operation::None) return CJS_CallResult::Ok();
      r = Apply(operation, r, v);
      ++n;
    }
  }
  // The count is tested so that an average over no fields stays 0 and is not divided by zero.
  if (operation == Operation::Avg && n > 0) r /= n;
  // Rounds to six decimals to hide binary residue: 0.1 + 0.2 is stored as 0.3. Adding 0.49 instead
  // of 0.5 lets an exact half at the seventh decimal fall.
  r = std::floor(r * 1000000 + 0.49) / 1000000;
  CJS_EventRecord* record = Record(runtime);
  if (record && record->value) *record->value = runtime->ToWideString(runtime->NewNumber(r));
  return CJS_CallResult::Ok();
}

// The text is looked up by its English form, so changing a message also changes its translation
// key. A translation has to keep every "%ls".
vl_widestring Filled(const char* format, const vl_widestring& first, const vl_widestring* second = nullptr) {
  QString text = QCoreApplication::translate("JavaScript", format);
  text.replace(text.indexOf(QLatin1String("%ls")), 3, CJS_ToQString(first));
  // The first marker is gone by now, so the same search finds the second one.
  if (second) text.replace(text.indexOf(QLatin1String("%ls")), 3, CJS_ToQString(*second));
  return CJS_ToWide(text);
}

CJS_CallResult RangeValidate(CJS_Runtime* runtime, const CJS_Args& args) {
  if (!Exactly(args, 4)) return CountFailure();
  CJS_EventRecord* record = Record(runtime);
  if (!record || !record->value || record->value->is_empty()) return CJS_CallResult::Ok();
  // The reading stops at the first character that is not part of a number, and text without a
  // number counts as 0.
  const double x = ReadDouble(Local(*record->value));
  const bool lowerOn = ArgBool(runtime, args, 0);
  const double lower = ArgNumber(runtime, args, 1);
  const bool upperOn = ArgBool(runtime, args, 2);
  const double upper = ArgNumber(runtime, args, 3);
  // The bounds are also fetched as text, so the message shows them in the script's own form and
  // not as converted numbers.
  const vl_widestring lowerText = ArgText(runtime, args, 1);
  const vl_widestring upperText = ArgText(runtime, args, 3);
  vl_widestring message;
  if (lowerOn && upperOn) {
    // Both bounds are allowed values. A bound that is no number becomes NaN, for which the
    // comparison is false, so it refuses nothing.
    if (x < lower || x > upper)
      message = Filled("The input value must be greater than or equal to %ls and less than or equal to %ls.",
                       lowerText, &upperText);
  } else if (lowerOn) {
    if (x < lower) message = Filled("The input value must be greater than or equal to %ls.", lowerText);
  } else if (upperOn) {
    if (x > upper) message = Filled("The input value must be less than or equal to %ls.", upperText);
  }
  // The message doubles as the result of the check: as long as it is empty, the value is in range.
  if (!message.is_empty()) {
    FormAlert(runtime, message);
    record->Rc() = false;
  }
  return CJS_CallResult::Ok();
}

CJS_CallResult EnableLogicalJS(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() < 2) return CountFailure();
  const vl_widestring name = ArgText(runtime, args, 0);
  const bool enabled = ArgBool(runtime, args, 1);
  // The script says enabled while the access object expects forbidden, hence the negation. An
  // empty name changes nothing.
  if (!name.is_empty() && g_access) g_access->SetLogicScriptForbidden(runtime, name, !enabled);
  return CJS_CallResult::Ok();
}

// ---- constants

struct TextConstant {
  const char* name;
  const char* text;
};

// Handed to scripts exactly as written. The row number is compiled into the getter, and the
// registration covers the whole table, so a new row needs no other change.
const TextConstant kTexts[] = {
    {"IDS_GREATER_THAN", "Invalid value: must be greater than or equal to % s."},
    {"IDS_GT_AND_LT", "Invalid value: must be greater than or equal to % s and less than or equal to % s."},
    {"IDS_LESS_THAN", "Invalid value: must be less than or equal to % s."},
    {"IDS_INVALID_MONTH", "**Invalid**"},
    {"IDS_INVALID_DATE", "Invalid date / time: please ensure that the date / time exists.Field"},
    {"IDS_INVALID_VALUE", "The value entered does not match the format of the field"},
    {"IDS_AM", "am"},
    {"IDS_PM", "pm"},
    {"IDS_MONTH_INFO",
     "January[1] February[2] March[3] April[4] May[5] June[6] July[7] August[8] September[9] October[10] "
     "November[11] December[12] Sept[9] Jan[1] Feb[2] Mar[3] Apr[4] Jun[6] Jul[7] Aug[8] Sep[9] Oct[10] "
     "Nov[11] Dec[12]"},
    {"IDS_STARTUP_CONSOLE_MSG", "** ^ _ ^ **"},
};

// A V8 callback is a plain function pointer without data of its own, so each row gets its own
// instance with the index built in.
template <size_t Index>
void TextGetter(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(
      v8::String::NewFromUtf8(info.GetIsolate(), kTexts[Index].text).FromMaybe(v8::Local<v8::String>()));
}

template <size_t... I>
void DefineTexts(CJS_Runtime* runtime, std::index_sequence<I...>) {
  (runtime->DefineGlobalConstant(vl_widestring::from_ascii(kTexts[I].name), TextGetter<I>), ...);
}

// A constant whose script value is an array of pattern texts.
struct ArrayConstant {
  const char* name;
  std::vector<const char*> elements;
};

// Entry patterns allow an unfinished text, commit patterns describe a complete one: "\d{0,5}" fits
// "12", "\d{5}" does not. They contain no anchors, so matching the whole text is up to the script
// using them.
const ArrayConstant kArrays[] = {
    {"RE_NUMBER_ENTRY_DOT_SEP", {R"([+-]?\d*\.?\d*)"}},
    {"RE_NUMBER_COMMIT_DOT_SEP", {R"([+-]?\d+(\.\d+)?)", R"([+-]?\.\d+)", R"([+-]?\d+\.)"}},
    {"RE_NUMBER_ENTRY_COMMA_SEP", {R"([+-]?\d*,?\d*)"}},
    {"RE_NUMBER_COMMIT_COMMA_SEP", {R"([+-]?\d+([.,]\d+)?)", R"([+-]?[.,]\d+)", R"([+-]?\d+[.,])"}},
    {"RE_ZIP_ENTRY", {R"(\d{0,5})"}},
    {"RE_ZIP_COMMIT", {R"(\d{5})"}},
    {"RE_ZIP4_ENTRY", {R"(\d{0,5}(\.|[- ])?\d{0,4})"}},
    {"RE_ZIP4_COMMIT", {R"(\d{5}(\.|[- ])?\d{4})"}},
    {"RE_PHONE_ENTRY",
     {R"(\d{0,3}(\.|[- ])?\d{0,3}(\.|[- ])?\d{0,4})", R"(\(\d{0,3})",
      R"(\(\d{0,3}\)(\.|[- ])?\d{0,3}(\.|[- ])?\d{0,4})", R"(\(\d{0,3}(\.|[- ])?\d{0,3}(\.|[- ])?\d{0,4})",
      R"(\d{0,3}\)(\.|[- ])?\d{0,3}(\.|[- ])?\d{0,4})", R"(011(\.|[- \d])*)"}},
    {"RE_PHONE_COMMIT",
     {R"(\d{3}(\.|[- ])?\d{4})", R"(\d{3}(\.|[- ])?\d{3}(\.|[- ])?\d{4})",
      R"(\(\d{3}\)(\.|[- ])?\d{3}(\.|[- ])?\d{4})", R"(011(\.|[- \d])*)"}},
    {"RE_SSN_ENTRY", {R"(\d{0,3}(\.|[- ])?\d{0,2}(\.|[- ])?\d{0,4})"}},
    {"RE_SSN_COMMIT", {R"(\d{3}(\.|[- ])?\d{2}(\.|[- ])?\d{4})"}},
};

CJS_Runtime* RuntimeOfCall(const v8::FunctionCallbackInfo<v8::Value>& info) {
  return cjs_detail::GlobalRuntime(info.Holder());
}

template <size_t Index>
void ArrayGetter(const v8::FunctionCallbackInfo<v8::Value>& info) {
  CJS_Runtime* runtime = RuntimeOfCall(info);
  // Without a runtime the script reads undefined.
  if (!runtime) return;
  const vl_widestring name = vl_widestring::from_ascii(kArrays[Index].name);
  v8::Local<v8::Array> array = runtime->GetConstArray(name);
  if (array.IsEmpty()) {
    // Made on the first read and kept: every later read returns the same
    // array, a script's change to it included.
    v8::Local<v8::Context> context = runtime->GetContext();
    array = v8::Array::New(runtime->GetIsolate());
    uint32_t index = 0;
    for (const char* element : kArrays[Index].elements)
      Put(array, context, index++, runtime->NewString(vl_widestring::from_ascii(element)));
    // Stored per runtime under the constant's name, which therefore has to be unique in the table.
    runtime->SetConstArray(name, array);
  }
  info.GetReturnValue().Set(array);
}

template <size_t... I>
void DefineArrays(CJS_Runtime* runtime, std::index_sequence<I...>) {
  (runtime->DefineGlobalConstant(vl_widestring::from_ascii(kArrays[I].name), ArrayGetter<I>), ...);
}

}  // namespace

// Shows nothing when there is no reader or its script alerts are switched off. The callers set the
// return code themselves, so input is refused even when no message appears.
void CJS_FormAlert(CJS_Runtime* runtime, const vl_widestring& message) {
  CRF_Document* document = runtime->GetDocument();
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (!reader || !reader->enableJSAlert) return;
  reader->Alert(CJS_ToQString(message), QString(), 0, 3);
}

// The pointer is kept without taking ownership, so the object has to live until another one is
// set.
void CJS_SetAFFormAccess(IJS_AFFormAccess* access) { g_access = access ? access : &g_documentAccess; }
IJS_AFFormAccess* CJS_GetAFFormAccess() { return g_access; }

namespace {

// The arguments of a format script that is one call of the named function
// with literal arguments (numbers, booleans, quoted texts); false for any
// other script.
bool FormatCallArguments(const std::string& script, const char* name, std::vector<std::string>& arguments) {
  std::string text = TrimSpaces(script);
  // The name must be followed by a parenthesis, apart from blanks, so a longer function name with
  // the same beginning does not match.
  if (!StripPrefix(text, name)) return false;
  text = TrimSpaces(text);
  if (!StripPrefix(text, "(")) return false;
  while (!text.empty() && (text.back() == ';' || text.back() == ' ')) text.pop_back();
  if (!StripSuffix(text, ")")) return false;
  std::string current;
  char quote = '\0';
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      // A backslash inside quotes takes the next character literally, so an escaped quote does not
      // end the text.
      if (c == '\\' && i + 1 < text.size()) {
        current.push_back(text[++i]);
      } else if (c == quote) {
        quote = '\0';
      } else {
        current.push_back(c);
      }
    } else if (c == '"' || c == '\'') {
      // The quotes are not stored: "$" in quotes arrives as the bare sign, and blanks between them
      // are kept.
      quote = c;
    } else if (c == ' ' || c == '\t') {
      continue;  // blanks outside quotes separate nothing
    } else if (c == ',') {
      arguments.push_back(current);
      current.clear();
    } else if (c == '(' || c == ')') {
      // Turns away nested calls, and also scripts with a second call behind the first, whose
      // parentheses turn up here.
      return false;  // not a literal
    } else {
      current.push_back(c);
    }
  }
  if (quote) return false;
  // The last argument has no comma behind it. An empty pair of parentheses therefore gives one
  // empty argument.
  arguments.push_back(current);
  return true;
}

int ArgumentInt(const std::vector<std::string>& arguments, size_t index) {
  // A missing argument, or one that does not begin with a number, gives 0.
  return index < arguments.size() ? std::atoi(arguments[index].c_str()) : 0;
}

bool ArgumentBool(const std::vector<std::string>& arguments, size_t index) {
  return index < arguments.size() && arguments[index] == "true";
}

}  // namespace

// Finds the number behind a shown text by rebuilding the style from the field's format script. The
// arguments must be treated as in NumberFormat and PercentFormat, or the text would not match its
// own format.
bool CJS_ReadFormattedNumber(const vl_widestring& formatScript, const vl_widestring& value, double& number) {
  const std::string script = Local(formatScript);
  const std::string text = TrimSpaces(Local(value));
  if (text.empty()) return false;
  std::vector<std::string> arguments;
  if (FormatCallArguments(script, "AFNumber_Format", arguments)) {
    // NumberFormat fails with any other count, so such a script cannot have produced the text.
    if (arguments.size() != 6) return false;
    NumberStyle style;
    style.places = std::abs(ArgumentInt(arguments, 0));
    style.separator = ArgumentInt(arguments, 1);
    if (style.separator < 0 || style.separator > 3) style.separator = 0;
    style.negativeStyle = ArgumentInt(arguments, 2);
    if (style.negativeStyle < 0 || style.negativeStyle > 3) style.negativeStyle = 0;
    style.currency = arguments[4];
    style.currencyInFront = ArgumentBool(arguments, 5);
    return ReadNumberText(text, style, number);
  }
  // A failed attempt may have left some arguments behind, which would shift the ones read next.
  arguments.clear();
  if (FormatCallArguments(script, "AFPercent_Format", arguments)) {
    if (arguments.size() < 2) return false;
    const PercentStyle style{ArgumentInt(arguments, 0), ArgumentInt(arguments, 1),
                             arguments.size() > 2 && ArgumentBool(arguments, 2)};
    // The same limits as in PercentFormat, whose values outside them give no readable number.
    if (style.places < 0 || style.places > 512 || style.separator < 0 || style.separator > 49) return false;
    return ReadPercentText(text, style, number);
  }
  return false;
}

// Reads the number at the start of the text and ignores what follows: "12.5 kg" is 12.5. Exponents
// and grouping marks end the number, so "1e3" is 1.
double CJS_ReadCalculationNumber(const vl_widestring& text) {
  const std::u16string_view units = text.view().to_std();
  size_t i = 0;
  while (i < units.size() && vl_is_unicode_space(units[i])) ++i;
  std::string number;
  if (i < units.size() && (units[i] == u'+' || units[i] == u'-')) {
    // A plus is skipped without being stored, since from_chars would not accept it.
    if (units[i] == u'-') number.push_back('-');
    ++i;
  }
  const size_t signWidth = number.size();
  while (i < units.size() && IsDigit(units[i])) number.push_back(static_cast<char>(units[i++]));
  if (i < units.size() && units[i] == u'.') {
    number.push_back('.');
    ++i;
    // At most 11 decimals are kept; further digits are cut off, not rounded.
    for (int kept = 0; i < units.size() && IsDigit(units[i]) && kept < 11; ++i, ++kept)
      number.push_back(static_cast<char>(units[i]));
  }
  // A sign or a point without any digit counts as 0, while ".5" is still read as 0.5.
  if (number.size() == signWidth || number.substr(signWidth) == ".") return 0;
  double value = 0;
  // If the number is too large for a double, from_chars leaves value untouched and the result is
  // 0.
  std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
  return value;
}

// Makes everything here visible to scripts under its global name. The name is given twice, once to
// register the function and once for the wrapper around the call, and the two have to agree.
void CJS_DefineFormFunctions(CJS_Runtime* runtime) {
  // The table's order.
  runtime->DefineGlobalFunction("AFDate_Format", CJS_GlobalCall<"AFDate_Format", CJS_AFDate_Format>);
  runtime->DefineGlobalFunction("AFDate_FormatEx", CJS_GlobalCall<"AFDate_FormatEx", CJS_AFDate_FormatEx>);
  runtime->DefineGlobalFunction("AFDate_Keystroke", CJS_GlobalCall<"AFDate_Keystroke", CJS_AFDate_Keystroke>);
  runtime->DefineGlobalFunction("AFDate_KeystrokeEx", CJS_GlobalCall<"AFDate_KeystrokeEx", CJS_AFDate_KeystrokeEx>);
  runtime->DefineGlobalFunction("AFExtractNums", CJS_GlobalCall<"AFExtractNums", ExtractNums>);
  runtime->DefineGlobalFunction("AFMakeNumber", CJS_GlobalCall<"AFMakeNumber", MakeNumber>);
  runtime->DefineGlobalFunction("AFMergeChange", CJS_GlobalCall<"AFMergeChange", MergeChange>);
  runtime->DefineGlobalFunction("AFNumber_Format", CJS_GlobalCall<"AFNumber_Format", NumberFormat>);
  runtime->DefineGlobalFunction("AFNumber_Keystroke", CJS_GlobalCall<"AFNumber_Keystroke", NumberKeystroke>);
  runtime->DefineGlobalFunction("AFParseDateEx", CJS_GlobalCall<"AFParseDateEx", CJS_AFParseDateEx>);
  runtime->DefineGlobalFunction("AFPercent_Format", CJS_GlobalCall<"AFPercent_Format", PercentFormat>);
  // Shares the number function, since typing a percentage follows the same rules as typing a
  // number.
  runtime->DefineGlobalFunction("AFPercent_Keystroke", CJS_GlobalCall<"AFPercent_Keystroke", NumberKeystroke>);
  runtime->DefineGlobalFunction("AFRange_Validate", CJS_GlobalCall<"AFRange_Validate", RangeValidate>);
  runtime->DefineGlobalFunction("AFSimple", CJS_GlobalCall<"AFSimple", Simple>);
  runtime->DefineGlobalFunction("AFSimple_Calculate", CJS_GlobalCall<"AFSimple_Calculate", SimpleCalculate>);
  runtime->DefineGlobalFunction("AFSpecial_Format", CJS_GlobalCall<"AFSpecial_Format", SpecialFormat>);
  runtime->DefineGlobalFunction("AFSpecial_Keystroke", CJS_GlobalCall<"AFSpecial_Keystroke", SpecialKeystroke>);
  runtime->DefineGlobalFunction("AFSpecial_KeystrokeEx", CJS_GlobalCall<"AFSpecial_KeystrokeEx", SpecialKeystrokeEx>);
  runtime->DefineGlobalFunction("AFTime_Format", CJS_GlobalCall<"AFTime_Format", CJS_AFTime_Format>);
  // The same body as for dates: the format text alone decides whether a date or a time is read and
  // written.
  runtime->DefineGlobalFunction("AFTime_FormatEx", CJS_GlobalCall<"AFTime_FormatEx", CJS_AFDate_FormatEx>);
  runtime->DefineGlobalFunction("AFTime_Keystroke", CJS_GlobalCall<"AFTime_Keystroke", CJS_AFTime_Keystroke>);
  runtime->DefineGlobalFunction("AFTime_KeystrokeEx", CJS_GlobalCall<"AFTime_KeystrokeEx", CJS_AFDate_KeystrokeEx>);
  runtime->DefineGlobalFunction("Tabula_EnableLogicalJS", CJS_GlobalCall<"Tabula_EnableLogicalJS", EnableLogicalJS>);
  // The index sequences come from the table sizes, so each row of both tables gets its own getter.
  DefineTexts(runtime, std::make_index_sequence<std::size(kTexts)>());
  DefineArrays(runtime, std::make_index_sequence<std::size(kArrays)>());
}
