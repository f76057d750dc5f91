/*
 * Checks and rewrites the running event's value as a date or time, and parses dates handed in by
 * scripts. The numbered variants look up a format text in a table and continue in the format-text
 * bodies, so a date and a time take the same path. Those bodies get the value and commit flag from
 * the current event record. An unreadable text goes through one refusal step that shows the alert,
 * and the event's value stays as it was.
 */
#include "reader/modules/JavaScript/js_af_date.h"

#include <QString>
#include <cmath>
#include <iterator>

#include "reader/modules/JavaScript/js_af_functions.h"
#include "reader/modules/JavaScript/js_date_text.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/js_runtime.h"

namespace {

// A script passes the position in this table, so the order is part of the interface: 2 means
// "mm/dd/yy", and a new format belongs at the end.
const char* const kDateFormats[] = {
    "m/d",      "m/d/yy",   "mm/dd/yy",     "mm/yy",        "d-mmm",          "d-mmm-yy",      "dd-mmm-yy",
    "yy-mm-dd", "mmm-yy",   "mmmm-yy",      "mmm d, yyyy",  "mmmm d, yyyy",   "m/d/yy h:MM tt", "m/d/yy HH:MM",
};
const char* const kTimeFormats[] = {"HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"};

// Null when no event is running; the callers test it before touching the value.
CJS_EventRecord* Record(CJS_Runtime* runtime) {
  CJS_EventContext* context = runtime->GetCurrentContext();
  return context ? &context->GetRecord() : nullptr;
}

// A missing argument gives an empty text. The TryCatch holds back an exception thrown while a
// script object converts itself to text.
vl_widestring Text(CJS_Runtime* runtime, const CJS_Args& args, size_t index) {
  if (index >= args.size()) return {};
  v8::TryCatch tryCatch(runtime->GetIsolate());
  return runtime->ToWideString(args[index]);
}

// "The input value can't be parsed as a valid date/time (format)."
vl_widestring DateErrorText(const vl_widestring& format) {
  // The format goes in at the first "%ls", three characters long; a message without the marker is
  // used as it is.
  QString text = CJS_ToQString(CJS_GetMessageText(5));
  const int at = text.indexOf(QLatin1String("%ls"));
  if (at >= 0) text.replace(at, 3, CJS_ToQString(format));
  return CJS_ToWide(text);
}

// A value the readers could not take as a date: alert, and the text for
// the caller's failure.
vl_widestring RefuseDate(CJS_Runtime* runtime, const vl_widestring& format) {
  const vl_widestring message = DateErrorText(format);
  CJS_FormAlert(runtime, message);
  return message;
}

// The numbered format as the only argument of the body it continues as.
template <size_t N>
CJS_CallResult WithTableFormat(CJS_Runtime* runtime, const CJS_Args& args, const char* const (&formats)[N],
                               CJS_CallResult (*body)(CJS_Runtime*, const CJS_Args&)) {
  // The count is checked first because args[0] is read below without a further test.
  if (args.size() != 1) return CJS_CallResult::Fail(2);
  int32_t number = 0;
  {
    v8::TryCatch tryCatch(runtime->GetIsolate());
    number = args[0]->Int32Value(runtime->GetContext()).FromMaybe(0);
  }
  // Numbers outside the table fall back to entry 0: with the 14 date formats both 14 and -1 give
  // "m/d". A text that is no number converts to 0 as well.
  if (number < 0 || static_cast<size_t>(number) >= N) number = 0;
  const CJS_Args chosen{runtime->NewString(vl_widestring::from_ascii(formats[number]))};
  return body(runtime, chosen);
}

}  // namespace

CJS_CallResult CJS_AFDate_FormatEx(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() != 1) return CJS_CallResult::Fail(2);
  CJS_EventRecord* record = Record(runtime);
  if (!record || !record->value || record->value->is_empty()) return CJS_CallResult::Ok();
  const vl_widestring format = Text(runtime, args, 0);
  // A reference into the record, not a copy, so the assignment further down changes it too.
  const vl_widestring& value = *record->value;
  // A text without a date is refused like an unreadable one: the value is
  // kept, never replaced by today's date.
  bool wrong = false;
  // A text containing "GMT" is read without the field's format, and that reader has no part in
  // setting wrong.
  const double date = value.view().to_std().find(u"GMT") != std::u16string_view::npos
                          ? CJS_DateFromGmtText(runtime, value)
                          : CJS_DateFromText(runtime, value, format, &wrong);
  if (std::isnan(date) || wrong) return CJS_CallResult::Fail(RefuseDate(runtime, format));
  *record->value = CJS_DateToText(date, format);
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_AFDate_KeystrokeEx(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() != 1) return CJS_CallResult::Fail(vl_widestring(u"AFDate_KeystrokeEx's parameter size not correct"));
  CJS_EventRecord* record = Record(runtime);
  // Keystrokes before the commit pass unchecked, since a half-typed date could not be read yet.
  if (!record || !record->willCommit) return CJS_CallResult::Ok();
  if (!record->value || record->value->is_empty()) return CJS_CallResult::Ok();
  const vl_widestring format = Text(runtime, args, 0);
  bool wrong = false;
  const double date = CJS_DateFromText(runtime, *record->value, format, &wrong);
  if (wrong || std::isnan(date)) {
    // The refusal reaches the event through its return code; the call itself still succeeds,
    // unlike in CJS_AFDate_FormatEx.
    RefuseDate(runtime, format);
    record->Rc() = false;
  }
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_AFDate_Format(CJS_Runtime* runtime, const CJS_Args& args) {
  return WithTableFormat(runtime, args, kDateFormats, CJS_AFDate_FormatEx);
}

CJS_CallResult CJS_AFDate_Keystroke(CJS_Runtime* runtime, const CJS_Args& args) {
  return WithTableFormat(runtime, args, kDateFormats, CJS_AFDate_KeystrokeEx);
}

CJS_CallResult CJS_AFTime_Format(CJS_Runtime* runtime, const CJS_Args& args) {
  return WithTableFormat(runtime, args, kTimeFormats, CJS_AFDate_FormatEx);
}

CJS_CallResult CJS_AFTime_Keystroke(CJS_Runtime* runtime, const CJS_Args& args) {
  return WithTableFormat(runtime, args, kTimeFormats, CJS_AFDate_KeystrokeEx);
}

CJS_CallResult CJS_AFParseDateEx(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() != 2) return CJS_CallResult::Fail(2);
  const vl_widestring text = Text(runtime, args, 0);
  const vl_widestring format = Text(runtime, args, 1);
  bool wrong = false;
  const double date = CJS_DateFromText(runtime, text, format, &wrong);
  if (std::isnan(date) || wrong) return CJS_CallResult::Fail(RefuseDate(runtime, format));
  // Works without a running event: the date goes back to the script as a number.
  return CJS_CallResult::Ok(v8::Number::New(runtime->GetIsolate(), date));
}
