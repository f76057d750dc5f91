/*
 * Runs scripts for document, field, page, screen and other events inside a V8-based runtime and
 * brings their outcome back as C++ values. A setter first resets the shared record and fills it
 * for one event; a run method then enters the runtime through WithRuntime and passes its text to
 * RunCore, which allows one run at a time per context. Logic scripts are wrapped in a frame that
 * ends in VIDODI.result, and the methods read ret_val or query_list from that object. Those reads
 * can run script code too, so they stay under a watched span that EndReads closes before a value
 * is handed to the caller. Failures become one formatted line that goes to the caller, the log and
 * the host.
 */
#include "reader/modules/JavaScript/js_event_context.h"

#include <QDebug>
#include <cstdio>
#include <cstdlib>

#include "engine/form/pdf_formfield.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/rf_reader.h"
#include "reader/modules/JavaScript/js_classes.h"
#include "reader/modules/JavaScript/js_field.h"
#include "reader/modules/JavaScript/js_object.h"

namespace {

// One row of the table below, which is indexed by kind minus one. Its rows must keep the order of
// the JS_EVENT_ constants: a row inserted or moved on one side alone would give scripts the wrong
// event.name and event.type.
struct EventName {
  const char16_t* name;
  const char16_t* type;
};

// Names and types of the kinds 1..40.
const EventName kEventNames[] = {
    {u"Init", u"App"},           {u"Open", u"Doc"},           {u"WillPrint", u"Doc"},
    {u"DidPrint", u"Doc"},       {u"WillSave", u"Doc"},       {u"DidSave", u"Doc"},
    {u"WillClose", u"Doc"},      {u"Open", u"Page"},          {u"Close", u"Page"},
    {u"InView", u"Page"},        {u"OutView", u"Page"},       {u"Mouse Down", u"Field"},
    {u"Mouse Up", u"Field"},     {u"Mouse Enter", u"Field"},  {u"Mouse Exit", u"Field"},
    {u"Focus", u"Field"},        {u"Blur", u"Field"},         {u"Keystroke", u"Field"},
    {u"Validate", u"Field"},     {u"Calculate", u"Field"},    {u"Format", u"Field"},
    {u"Change", u"Field"},       {u"LogicalControl", u"Field"}, {u"LogicalVerify", u"Field"},
    {u"Focus", u"Screen"},       {u"Blur", u"Screen"},        {u"Open", u"Screen"},
    {u"Close", u"Screen"},       {u"Mouse Down", u"Screen"},  {u"Mouse Up", u"Screen"},
    {u"Mouse Enter", u"Screen"}, {u"Mouse Exit", u"Screen"},  {u"InView", u"Screen"},
    {u"OutView", u"Screen"},     {u"Exec", u"Batch"},         {u"Exec", u"Menu"},
    {u"Exec", u"Console"},       {u"Exec", u"External"},      {u"Mouse Up", u"BookMark"},
    {u"Mouse Up", u"Link"},
};

vl_widestring Wide(const char16_t* text) { return vl_widestring(vl_widestring_view(text)); }

// A null field gives an empty name, so the field setters accept a null target.
vl_widestring FieldName(pdf_formfield* field) { return field ? field->get_full_name() : vl_widestring(); }

// The script becomes the body of a function, so its var declarations stay local and a return ends
// only that body. The line break before the closing brace keeps a trailing // comment in the
// script from swallowing it. VIDODI.result comes last because the value of the last expression
// statement is what the run returns.
const char16_t kFrameHead[] = u"VIDODI.__reset();\r\n(function(){\r\n";
const char16_t kFrameTail[] = u"\r\n})(); \r\nVIDODI.result;";

}  // namespace

// Clears the data of the previous event, above all the pointers into an earlier caller's
// variables, which may no longer exist. With those pointers null, Change(), SelStart(), SelEnd()
// and Rc() fall back to the record's own fields.
void CJS_EventRecord::Reset(int newKind) {
  kind = newKind;
  value = nullptr;
  sourceName.release();
  targetName.release();
  ownChange.release();
  changeEx.release();
  change = nullptr;
  commitKey = -1;
  keyDown = modifier = shift = willCommit = fieldFull = ownRc = false;
  ownSelEnd = ownSelStart = 0;
  selEnd = selStart = nullptr;
  rc = nullptr;
  targetBookmark = nullptr;
  targetDocument.Reset();
  targetScreen.Reset();
}

CJS_EventContext::CJS_EventContext(CJS_Runtime* runtime) : runtime_(runtime) {}
CJS_EventContext::~CJS_EventContext() = default;

// Kind 0, the state before a setter has run, gives an empty string. Kind 18, the field keystroke,
// reads row 17: "Keystroke" here and "Field" from GetEventType.
vl_widestring CJS_EventContext::GetEventName() const {
  if (record_.kind < 1 || record_.kind > 40) return {};
  return Wide(kEventNames[record_.kind - 1].name);
}

vl_widestring CJS_EventContext::GetEventType() const {
  if (record_.kind < 1 || record_.kind > 40) return {};
  return Wide(kEventNames[record_.kind - 1].type);
}

// ---- running

template <typename Body>
bool CJS_EventContext::WithRuntime(Body body) {
  // Without a document or a script context the body never runs and the caller's error text stays
  // as it was. The scope lasts until the body has returned, so V8 handles made in the body must
  // not be carried out of it.
  if (!runtime_->GetDocument() || !runtime_->HasContext()) return false;
  CJS_RuntimeScope scope(runtime_);
  return body();
}

bool CJS_EventContext::RunCore(const vl_widestring& script, bool checkOnly, vl_widestring& error,
                               v8::Local<v8::Value>* result) {
  // A context is not re-entrant: a script that leads back to a run on this same context is refused
  // here with a message, and the outer run goes on.
  if (busy_) {
    error = CJS_GetMessageText(10);
    return false;
  }
  // Clears the flag on each way out, including the refusal by the runtime below.
  struct Busy {
    bool& flag;
    explicit Busy(bool& f) : flag(f) { flag = true; }
    ~Busy() { flag = false; }
  } busy(busy_);
  // Copies, because script objects can reach the record through GetRecord() while the script runs.
  // Removal must name the same target and kind that were added.
  const vl_widestring target = record_.targetName;
  const int kind = record_.kind;
  // A refused event was not added, so this path returns without removing it.
  if (!runtime_->AddRunningEvent(target, kind)) {
    error = CJS_GetMessageText(11);
    return false;
  }
  bool ok = true;
  CVLJS_ScriptError failure;
  // An empty script counts as a successful run: nothing is executed, result stays an empty handle
  // and the method returns true.
  if (!script.is_empty()) {
    if (checkOnly) {
      ok = runtime_->CompileScript(script, failure);
    } else {
      v8::Local<v8::Value> value;
      ok = runtime_->RunScript(script, value, failure);
      // Handed over whether or not the run succeeded, so callers have to test the handle for
      // emptiness before using it.
      if (result) *result = value;
    }
  }
  // The event leaves the runtime's list before the error is reported, since reporting calls out to
  // the host. This context itself is still busy at that point.
  runtime_->RemoveRunningEvent(target, kind);
  if (!ok) ReportError(failure, error);
  // True means that the script was accepted, not that it succeeded. A script that throws gives
  // true with error filled, so a caller that needs success must look at both.
  return true;
}

void CJS_EventContext::ReportError(const CVLJS_ScriptError& failure, vl_widestring& error) {
  char line[16];
  std::snprintf(line, sizeof line, "%05d", failure.line);
  QString text = QStringLiteral("[ Line: ") + QLatin1String(line);
  if (!failure.dvpNo.is_empty()) text += QStringLiteral(", dvp_no:") + CJS_ToQString(failure.dvpNo);
  // During a host call the shortened call text stands in for the source line, which keeps the
  // call's argument out of this part of the message.
  const vl_widestring& source = reportedCall_.is_empty() ? failure.sourceLine : reportedCall_;
  text += QStringLiteral(" { ") + CJS_ToQString(source) + QStringLiteral(" } ] : ") +
          CJS_ToQString(failure.exception);
  error = CJS_ToWide(text);
  RF_WriteLog(RF_LOG_SCRIPT, "Javascript Error: %s", text.toUtf8().constData());
  CRF_Document* document = runtime_->GetDocument();
  // The document or its reader may be missing; the caller's error and the log entry have been
  // written by then, and only the host event is dropped.
  if (CRF_Reader* reader = document ? document->GetReader() : nullptr)
    reader->RaiseHostEvent(QStringLiteral("javascriptError"), QStringList{text});
}

// A syntax error still returns true and shows only in error, which is not cleared on success.
// False means that nothing was checked: no document or context, a busy context, or an event the
// runtime refused.
bool CJS_EventContext::CheckScriptSyntax(const vl_widestring& script, vl_widestring& error) {
  return WithRuntime([&] { return RunCore(script, true, error, nullptr); });
}

bool CJS_EventContext::RunEventScript(const vl_widestring& script, vl_widestring& error) {
  return WithRuntime([&] { return RunCore(script, false, error, nullptr); });
}

// The result is emptied first, so each failing path leaves it empty. A script that throws still
// returns true with error set, as in RunCore.
bool CJS_EventContext::RunEventScriptWithResult(const vl_widestring& script, vl_widestring& error,
                                                vl_widestring& result) {
  result = vl_widestring();
  return WithRuntime([&] {
    // The text conversion may run the script's own toString: it shares
    // the run's limits.
    CVLJS_WatchedSpan span(runtime_);
    v8::Local<v8::Value> value;
    // Kept apart from error so that text the caller left there is not mistaken for a failure of
    // this run.
    vl_widestring failure;
    const bool taken = RunCore(script, false, failure, &value);
    if (!failure.is_empty()) error = failure;
    vl_widestring text;
    // An undefined completion value, such as that of a script with only declarations, gives an
    // empty text instead of the word "undefined".
    if (taken && failure.is_empty() && !value.IsEmpty() && !value->IsUndefined()) {
      v8::TryCatch quiet(runtime_->GetIsolate());
      text = runtime_->ToWideString(value);
    }
    // Must follow the conversion above and precede the assignment below: a conversion cut off by a
    // limit then yields false and an empty result.
    if (!EndReads(span, error)) return false;
    result = text;
    return taken;
  });
}

bool CJS_EventContext::HasHostLibrary() {
  return WithRuntime([&] { return HasLogicLibrary(); });
}

// Function "load" with argument "1,2" runs VIDODI.load(1,2) and is reported as VIDODI.load(...).
// The argument is pasted in as source text, so a string has to arrive as a finished literal, such
// as QuoteLiteral builds.
bool CJS_EventContext::RunHostCall(const vl_widestring& function, const vl_widestring& argument,
                                   vl_widestring& error) {
  vl_widestring call = Wide(u"VIDODI.");
  call += function.view();
  vl_widestring script = call;
  script += vl_widestring_view(u"(");
  script += argument.view();
  script += vl_widestring_view(u")");
  call += vl_widestring_view(u"(...)");
  // Clears reportedCall_ on return, or later runs on this context would report their errors under
  // this call's text.
  struct Reported {
    vl_widestring& slot;
    ~Reported() { slot = vl_widestring(); }
  } reported{reportedCall_};
  reportedCall_ = call;
  vl_widestring result;
  // Stricter than the other runners: a call that throws gives false. As error is tested as a
  // whole, it must be empty on entry, or a successful call also returns false.
  return RunEventScriptWithResult(script, error, result) && error.is_empty();
}

vl_widestring CJS_EventContext::LogicFrame(const vl_widestring& script) {
  vl_widestring text = Wide(kFrameHead);
  text += script.view();
  text += vl_widestring_view(kFrameTail);
  return text;
}

vl_widestring CJS_EventContext::QuoteLiteral(const vl_widestring& text) {
  // Escaped so that a quote or backslash in outside data stays text; a
  // plain value reads as it did unquoted.
  std::u16string out = u"\"";
  // Works on UTF-16 units, so surrogate pairs pass through unchanged. The text a"b becomes "a\"b",
  // and an empty text becomes a pair of quotes.
  for (char16_t unit : text.view().to_std()) {
    switch (unit) {
      case u'"': out += u"\\\""; break;
      case u'\\': out += u"\\\\"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\t': out += u"\\t"; break;
      // The line and paragraph separators ended a string literal in JavaScript before ES2019, so
      // they are escaped like line breaks.
      case 0x2028: out += u"\\u2028"; break;
      case 0x2029: out += u"\\u2029"; break;
      default:
        // The remaining control characters take the two-digit form: unit 7 becomes \x07, which
        // with its terminator needs five of the eight bytes.
        if (unit < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02x", unsigned(unit));
          for (const char* p = buffer; *p; ++p) out += char16_t(*p);
        } else {
          out += unit;
        }
    }
  }
  out += u'"';
  return vl_widestring::construct(out.data(), static_cast<int32_t>(out.size()));
}

// Joins the scripts into one text with a single reset at the top, so that what they leave in
// VIDODI.result adds up over the list. Each has its own function and sees no var of another. Being
// one text, a syntax error in one entry stops the whole list from running, and an uncaught
// exception stops the entries after it.
vl_widestring CJS_EventContext::LogicListScript(const std::vector<QVariantMap>& scripts) {
  QString text = QStringLiteral("VIDODI.__reset();\r\n");
  for (const QVariantMap& entry : scripts) {
    // The number is outside data and is quoted, while the script goes in as source. A missing key
    // yields an empty string, hence an empty literal or an empty function body.
    text += QStringLiteral("__zor_dvp_no__=") +
            CJS_ToQString(QuoteLiteral(CJS_ToWide(entry.value(QStringLiteral("dvp_no")).toString()))) +
            QStringLiteral(";\r\n(function(){\r\n") + entry.value(QStringLiteral("script")).toString() +
            QStringLiteral("\r\n})();\r\n");
  }
  text += QStringLiteral("VIDODI.result;");
  return CJS_ToWide(text);
}

// To be called after the last read of a run's values and before any is passed on. A limit hit here
// overwrites an earlier message in error.
bool CJS_EventContext::EndReads(CVLJS_WatchedSpan& span, vl_widestring& error) {
  const CVLJS_LimitHit hit = span.Finish();
  if (hit == CVLJS_LimitHit::none) return true;
  CVLJS_ScriptError failure;
  failure.exception = vl_widestring(CVLJS_Engine::LimitText(hit));
  ReportError(failure, error);
  return false;
}

// The run and the reads of its result object share one limit: a getter or
// toString left on the result is script code too.
template <typename Use>
bool CJS_EventContext::RunLogicForRetVal(const vl_widestring& script, vl_widestring& error, Use use) {
  return WithRuntime([&] {
    CVLJS_WatchedSpan span(runtime_);
    v8::Local<v8::Value> result;
    // The return value is not needed: after a refused run result is still empty, and read stays
    // false unless a ret_val turns up.
    RunCore(LogicFrame(script), false, error, &result);
    bool read = false;
    {
      // Drops an exception thrown by a getter or a conversion during the read. A limit hit is
      // still noticed, by EndReads after this block.
      v8::TryCatch quiet(runtime_->GetIsolate());
      v8::Local<v8::Object> object = runtime_->ToObject(result);
      v8::Local<v8::Value> value = runtime_->GetObjectProperty(object, "ret_val");
      if (!value.IsEmpty()) read = use(value);
    }
    return EndReads(span, error) && read;
  });
}

// The flag is written only on success; on false it keeps the caller's value.
bool CJS_EventContext::RunLogicForFlag(const vl_widestring& script, vl_widestring& error, bool& flag) {
  bool read = false;
  if (!RunLogicForRetVal(script, error, [&](v8::Local<v8::Value> value) {
        // This is not JavaScript truthiness. Booleans count as they are, null and undefined are
        // false, and everything else is true, so 0, an empty string and the string "false" all set
        // the flag.
        read = value->IsBoolean() ? value->IsTrue() : !(value->IsNull() || value->IsUndefined());
        return true;
      }))
    return false;
  flag = read;
  return true;
}

// Needs the runtime to be entered already, so callers wrap it in WithRuntime. Only a property of
// the global object itself counts; a name declared with top-level let or const is not one.
bool CJS_EventContext::HasLogicLibrary() {
  v8::Isolate* isolate = runtime_->GetIsolate();
  v8::TryCatch quiet(isolate);
  v8::Local<v8::Context> context = runtime_->GetContext();
  // Read through the property's descriptor: a document's own getter under
  // that name must not run here, outside the watched run.
  v8::Local<v8::Value> descriptor;
  if (!context->Global()->GetOwnPropertyDescriptor(context, runtime_->NewString(Wide(u"VIDODI"))).ToLocal(&descriptor) ||
      !descriptor->IsObject())
    return false;
  // The descriptor's own fields are plain data; only they are read, never
  // the prototype chain a script may have changed.
  v8::Local<v8::Object> fields = descriptor.As<v8::Object>();
  auto own = [&](const char* name, v8::Local<v8::Value>& out) {
    const v8::Local<v8::String> key = v8::String::NewFromUtf8(isolate, name).ToLocalChecked();
    // The ownership test comes first because GetRealNamedProperty also searches the prototype
    // chain. An exception in the test counts as absent.
    return fields->HasOwnProperty(context, key).FromMaybe(false) &&
           fields->GetRealNamedProperty(context, key).ToLocal(&out);
  };
  v8::Local<v8::Value> getter;
  // An accessor counts as a library without being called, so what it would return stays unknown
  // here.
  if (own("get", getter) && getter->IsFunction()) return true;
  v8::Local<v8::Value> library;
  return own("value", library) && !library->IsNullOrUndefined();
}

// Runs without the frame and without entering the runtime, which the caller must have done. The
// script leaves its answer in event.value, so no completion value is asked for.
bool CJS_EventContext::RunCalculateDirectly(const vl_widestring& script, vl_widestring& error) {
  vl_widestring failure;
  const bool taken = RunCore(script, false, failure, nullptr);
  if (!failure.is_empty()) error = failure;
  return taken && failure.is_empty();
}

bool CJS_EventContext::RunLogicForText(const vl_widestring& script, vl_widestring& error, vl_widestring& text) {
  // An ordinary form has no host library: its calculation runs as every
  // viewer runs it, the script's event.value being the result.
  if (record_.kind == JS_EVENT_FIELD_CALCULATE && WithRuntime([&] { return !HasLogicLibrary(); })) {
    // A calculation that throws ends here with false and leaves text untouched, even if it had
    // already set event.value.
    if (!WithRuntime([&] { return RunCalculateDirectly(script, error); })) return false;
    // The pointer leads to the variable given to SetFieldCalculateEvent. In a form without the
    // library, a script event.value = 6 hands back "6" here; with the library, the text comes from
    // ret_val instead.
    if (record_.value) text = *record_.value;
    return true;
  }
  vl_widestring read;
  if (!RunLogicForRetVal(script, error, [&](v8::Local<v8::Value> value) {
        read = runtime_->ToWideString(value);
        return true;
      }))
    return false;
  text = read;
  return true;
}

// True even when the script threw; error carries the failure, and the result object is ignored.
bool CJS_EventContext::RunLogic(const vl_widestring& script, vl_widestring& error) {
  return WithRuntime([&] { return RunCore(LogicFrame(script), false, error, nullptr); });
}

bool CJS_EventContext::RunLogicForQueries(const vl_widestring& script, vl_widestring& error) {
  return WithRuntime([&] {
    CVLJS_WatchedSpan span(runtime_);
    v8::Local<v8::Value> result;
    RunCore(LogicFrame(script), false, error, &result);
    // No result object means false, while a result without a query_list counts as applied. Queries
    // are added as they are read, so those added before a limit was hit stay in place although
    // false is returned.
    const bool applied = !runtime_->ToObject(result).IsEmpty() && ApplyQueryList(result);
    return EndReads(span, error) && applied;
  });
}

// Differs from RunLogicForQueries only in its text: all scripts share one run, one limit and one
// result object, so their queries are applied together at the end.
bool CJS_EventContext::RunLogicListForQueries(const std::vector<QVariantMap>& scripts, vl_widestring& error) {
  return WithRuntime([&] {
    CVLJS_WatchedSpan span(runtime_);
    v8::Local<v8::Value> result;
    RunCore(LogicListScript(scripts), false, error, &result);
    const bool applied = !runtime_->ToObject(result).IsEmpty() && ApplyQueryList(result);
    return EndReads(span, error) && applied;
  });
}

// Runs the call without the logic frame, so VIDODI.__reset() is not called. The name is quoted and
// therefore cannot end the argument early.
bool CJS_EventContext::GetSASValue(const vl_widestring& name, vl_widestring& value) {
  return WithRuntime([&] {
    vl_widestring script = Wide(u"VIDODI.__getSASValueForPDF(");
    script += QuoteLiteral(name).view();
    script += vl_widestring_view(u");");
    // The caller learns of a failure only through false; its text still reaches the log and the
    // host through ReportError.
    vl_widestring ownError;
    CVLJS_WatchedSpan span(runtime_);
    v8::Local<v8::Value> result;
    RunCore(script, false, ownError, &result);
    bool normal = false;
    vl_widestring read;
    {
      v8::TryCatch quiet(runtime_->GetIsolate());
      v8::Local<v8::Object> object = runtime_->ToObject(result);
      v8::Local<v8::Value> status = runtime_->GetObjectProperty(object, "status");
      // The value is read only when the status is exactly NORMAL; any other or missing status
      // makes the method return false and leaves the caller's value alone.
      if (!status.IsEmpty() && runtime_->ToWideString(status).equal(vl_widestring_view(u"NORMAL"))) {
        read = runtime_->ToWideString(runtime_->GetObjectProperty(object, "value"));
        normal = true;
      }
    }
    if (!EndReads(span, ownError) || !normal) return false;
    value = read;
    return true;
  });
}

// An entry needs a string pdf_field and must match the current visit and sequence; entries that do
// not are skipped without an error.
bool CJS_EventContext::ApplyQueryList(v8::Local<v8::Value> completion) {
  CRF_Document* document = runtime_->GetDocument();
  v8::Local<v8::Object> object = runtime_->ToObject(completion);
  if (!document || object.IsEmpty()) return true;
  v8::TryCatch quiet(runtime_->GetIsolate());
  v8::Local<v8::Array> list = runtime_->ToArray(runtime_->GetObjectProperty(object, "query_list"));
  if (list.IsEmpty()) return !runtime_->LimitReached();
  CRF_Reader* reader = document->GetReader();
  // Without a reader both values are empty, so only entries that name no visit and no sequence can
  // match.
  const QString visit = reader ? CJS_ReaderGlobalValue(reader, QStringLiteral("file_VISITNUM")) : QString();
  const QString sequence = reader ? CJS_ReaderGlobalValue(reader, QStringLiteral("file_SequenceIndex")) : QString();
  qDebug() << "Query count:" << list->Length();
  v8::Local<v8::Context> context = runtime_->GetContext();
  for (uint32_t i = 0; i < list->Length(); ++i) {
    // Reads of holes run no script code that V8 could stop: a sparse list
    // of four billion entries ends here.
    if (runtime_->LimitReached()) return false;
    v8::Local<v8::Value> item;
    if (!list->Get(context, i).ToLocal(&item)) continue;
    v8::Local<v8::Object> entry = runtime_->ToObject(item);
    if (entry.IsEmpty()) continue;
    v8::Local<v8::Value> field = runtime_->GetObjectProperty(entry, "pdf_field");
    if (field.IsEmpty() || !field->IsString()) continue;
    auto textOf = [&](const char* key) {
      v8::Local<v8::Value> v = runtime_->GetObjectProperty(entry, key);
      // Only strings count: a VISITNUM given as the number 3 reads as empty and so matches each
      // visit, while "3" is compared.
      return !v.IsEmpty() && v->IsString() ? CJS_ToQString(runtime_->ToWideString(v)) : QString();
    };
    const QString entryVisit = textOf("VISITNUM");
    const QString entrySequence = textOf("SEQID");
    // With current visit "2", an entry with VISITNUM "2" or none passes and one with "3" is
    // skipped. The sequence is tested the same way, and both must pass.
    if (!(entryVisit.isEmpty() || entryVisit == visit)) continue;
    if (!(entrySequence.isEmpty() || entrySequence == sequence)) continue;
    const QString message = CJS_ToQString(runtime_->ToWideString(runtime_->GetObjectProperty(entry, "message")));
    v8::Local<v8::Value> highlight = runtime_->GetObjectProperty(entry, "highlight");
    // Highlighting is the default: a missing or undefined highlight marks the field, while null,
    // false and 0 do not.
    const bool mark = highlight.IsEmpty() || highlight->IsUndefined() || highlight->BooleanValue(runtime_->GetIsolate());
    // Tested again after the reads, since a getter or toString may have used up the limit; an
    // entry read only in part must not become a query.
    if (runtime_->LimitReached()) return false;
    CJS_AddFieldQuery(document, CJS_ToQString(runtime_->ToWideString(field)), message, mark);
  }
  // Catches a limit hit while reading a last entry that was then skipped.
  return !runtime_->LimitReached();
}

// ---- objects for the script

CJS_Field* CJS_EventContext::MakeFieldObject(const vl_widestring& name) {
  // A field of the runtime's document: the one object the runtime keeps
  // for it, as getField gives it.
  CRF_Document* target = record_.targetDocument.Get();
  // Sharing is possible only when the event names no other document, because the kept objects
  // belong to the runtime's own document.
  CJS_Document* shared = runtime_->GetDocumentObject();
  if (shared && (!target || target == runtime_->GetDocument())) {
    v8::Local<v8::Object> kept = runtime_->GetFieldObjects().Get(runtime_, shared, name);
    if (!kept.IsEmpty()) return static_cast<CJS_Field*>(runtime_->GetBoundObject(kept));
  }
  // Reached for another document, or when no kept object was obtained. The field gets a Document
  // object of its own, which must be given its document before the field is bound to it.
  v8::Local<v8::Object> documentObject = runtime_->NewBoundObject(CJS_Document::classId, false);
  v8::Local<v8::Object> fieldObject = runtime_->NewBoundObject(CJS_Field::classId, false);
  if (documentObject.IsEmpty() || fieldObject.IsEmpty()) return nullptr;
  auto* documentNative = static_cast<CJS_Document*>(runtime_->GetBoundObject(documentObject));
  auto* fieldNative = static_cast<CJS_Field*>(runtime_->GetBoundObject(fieldObject));
  if (!documentNative || !fieldNative) return nullptr;
  CRF_Document* document = record_.targetDocument.Get();
  documentNative->SetDocument(document ? document : runtime_->GetDocument());
  fieldNative->BindToField(documentNative, name);
  return fieldNative;
}

CJS_Field* CJS_EventContext::GetTargetField() { return MakeFieldObject(record_.targetName); }

// ---- setters

void CJS_EventContext::SetDocumentEvent(int kind, CRF_Document* document) {
  // Reset has to come first because it clears the target document and the names; setters that also
  // take a name assign it after this call for the same reason.
  record_.Reset(kind);
  record_.targetDocument.Reset(document);
}

void CJS_EventContext::SetFieldPointerEvent(int kind, bool modifier, bool shift, pdf_formfield* target,
                                            vl_widestring* value) {
  // Mouse down, enter and exit pass a null value, while mouse up, focus and blur pass the address
  // of the caller's variable. That variable must outlive the script run, as the record keeps only
  // the pointer.
  record_.Reset(kind);
  record_.modifier = modifier;
  record_.shift = shift;
  record_.targetName = FieldName(target);
  record_.value = value;
}

void CJS_EventContext::SetScreenEvent(int kind, bool modifier, bool shift, CRF_Annot* screen) {
  record_.Reset(kind);
  record_.modifier = modifier;
  record_.shift = shift;
  record_.targetScreen.Reset(screen);
}

// No target document is set, so MakeFieldObject falls back to the runtime's document.
void CJS_EventContext::SetAppInitEvent() { record_.Reset(JS_EVENT_APP_INIT); }

void CJS_EventContext::SetDocOpenEvent(CRF_Document* document, const vl_widestring& targetName) {
  SetDocumentEvent(JS_EVENT_DOC_OPEN, document);
  record_.targetName = targetName;
}

void CJS_EventContext::SetDocWillPrintEvent(CRF_Document* d) { SetDocumentEvent(JS_EVENT_DOC_WILL_PRINT, d); }
void CJS_EventContext::SetDocDidPrintEvent(CRF_Document* d) { SetDocumentEvent(JS_EVENT_DOC_DID_PRINT, d); }
void CJS_EventContext::SetDocWillSaveEvent(CRF_Document* d) { SetDocumentEvent(JS_EVENT_DOC_WILL_SAVE, d); }
void CJS_EventContext::SetDocDidSaveEvent(CRF_Document* d) { SetDocumentEvent(JS_EVENT_DOC_DID_SAVE, d); }
void CJS_EventContext::SetDocWillCloseEvent(CRF_Document* d) { SetDocumentEvent(JS_EVENT_DOC_WILL_CLOSE, d); }

void CJS_EventContext::SetFieldLogicalControlEvent(CRF_Document* document, pdf_formfield* field) {
  SetDocumentEvent(JS_EVENT_FIELD_LOGICAL_CONTROL, document);
  if (field) record_.targetName = FieldName(field);
}

void CJS_EventContext::SetFieldLogicalVerifyEvent(CRF_Document* document, pdf_formfield* field) {
  SetDocumentEvent(JS_EVENT_FIELD_LOGICAL_VERIFY, document);
  if (field) record_.targetName = FieldName(field);
}

void CJS_EventContext::SetPageOpenEvent(CRF_Document* d) { SetDocumentEvent(JS_EVENT_PAGE_OPEN, d); }
void CJS_EventContext::SetPageCloseEvent(CRF_Document* d) { SetDocumentEvent(JS_EVENT_PAGE_CLOSE, d); }
void CJS_EventContext::SetPageInViewEvent(CRF_Document* d) { SetDocumentEvent(JS_EVENT_PAGE_IN_VIEW, d); }
void CJS_EventContext::SetPageOutViewEvent(CRF_Document* d) { SetDocumentEvent(JS_EVENT_PAGE_OUT_VIEW, d); }

void CJS_EventContext::SetFieldMouseDownEvent(bool m, bool s, pdf_formfield* t) {
  SetFieldPointerEvent(JS_EVENT_FIELD_MOUSE_DOWN, m, s, t, nullptr);
}
void CJS_EventContext::SetFieldMouseEnterEvent(bool m, bool s, pdf_formfield* t) {
  SetFieldPointerEvent(JS_EVENT_FIELD_MOUSE_ENTER, m, s, t, nullptr);
}
void CJS_EventContext::SetFieldMouseExitEvent(bool m, bool s, pdf_formfield* t) {
  SetFieldPointerEvent(JS_EVENT_FIELD_MOUSE_EXIT, m, s, t, nullptr);
}
void CJS_EventContext::SetFieldMouseUpEvent(bool m, bool s, pdf_formfield* t, vl_widestring& v) {
  SetFieldPointerEvent(JS_EVENT_FIELD_MOUSE_UP, m, s, t, &v);
}
void CJS_EventContext::SetFieldFocusEvent(bool m, bool s, pdf_formfield* t, vl_widestring& v) {
  SetFieldPointerEvent(JS_EVENT_FIELD_FOCUS, m, s, t, &v);
}
void CJS_EventContext::SetFieldBlurEvent(bool m, bool s, pdf_formfield* t, vl_widestring& v) {
  SetFieldPointerEvent(JS_EVENT_FIELD_BLUR, m, s, t, &v);
}

// Only the value leads back to the caller. A script's writes to the change text or rc land in the
// record's own fields and go no further.
void CJS_EventContext::SetFieldChangeEvent(pdf_formfield* target, vl_widestring& value) {
  record_.Reset(JS_EVENT_FIELD_CHANGE);
  record_.targetName = FieldName(target);
  record_.value = &value;
}

// The source may be null, which leaves its name empty. Both value and rc point at the caller's
// variables, so the caller must read rc after the run to see whether the script set it.
void CJS_EventContext::SetFieldCalculateEvent(pdf_formfield* source, pdf_formfield* target, vl_widestring& value,
                                              bool& rc) {
  record_.Reset(JS_EVENT_FIELD_CALCULATE);
  if (source) record_.sourceName = FieldName(source);
  record_.targetName = FieldName(target);
  record_.value = &value;
  record_.rc = &rc;
}

// A format event is presented as a commit, with willCommit true and commitKey 0 in place of the
// reset value of -1. It has no rc to hand back.
void CJS_EventContext::SetFieldFormatEvent(pdf_formfield* target, vl_widestring& value) {
  record_.Reset(JS_EVENT_FIELD_FORMAT);
  record_.commitKey = 0;
  record_.targetName = FieldName(target);
  record_.value = &value;
  record_.willCommit = true;
}

// The change text, both selection ends, the value and rc are kept by address, so a script can
// alter the edit in progress. All of them must stay alive until the run has ended; changeEx and
// the flags travel one way only.
void CJS_EventContext::SetFieldKeystrokeEvent(vl_widestring& change, const vl_widestring& changeEx, bool keyDown,
                                              bool modifier, int& selEnd, int& selStart, bool shift,
                                              pdf_formfield* target, vl_widestring& value, bool willCommit,
                                              bool fieldFull, bool& rc) {
  record_.Reset(JS_EVENT_FIELD_KEYSTROKE);
  record_.commitKey = 0;
  record_.change = &change;
  record_.changeEx = changeEx;
  record_.keyDown = keyDown;
  record_.modifier = modifier;
  record_.selEnd = &selEnd;
  record_.selStart = &selStart;
  record_.shift = shift;
  record_.targetName = FieldName(target);
  record_.value = &value;
  record_.willCommit = willCommit;
  record_.fieldFull = fieldFull;
  record_.rc = &rc;
}

void CJS_EventContext::SetFieldValidateEvent(vl_widestring& change, const vl_widestring& changeEx, bool keyDown,
                                             bool modifier, bool shift, pdf_formfield* target, vl_widestring& value,
                                             bool& rc) {
  // Unlike a keystroke, this event has no selection, so its ends read 0 from the record's own
  // fields, and commitKey stays at -1.
  record_.Reset(JS_EVENT_FIELD_VALIDATE);
  record_.change = &change;
  record_.changeEx = changeEx;
  record_.keyDown = keyDown;
  record_.modifier = modifier;
  record_.shift = shift;
  record_.targetName = FieldName(target);
  record_.value = &value;
  record_.rc = &rc;
}

void CJS_EventContext::SetScreenFocusEvent(bool m, bool s, CRF_Annot* a) { SetScreenEvent(JS_EVENT_SCREEN_FOCUS, m, s, a); }
void CJS_EventContext::SetScreenBlurEvent(bool m, bool s, CRF_Annot* a) { SetScreenEvent(JS_EVENT_SCREEN_BLUR, m, s, a); }
void CJS_EventContext::SetScreenOpenEvent(bool m, bool s, CRF_Annot* a) { SetScreenEvent(JS_EVENT_SCREEN_OPEN, m, s, a); }
void CJS_EventContext::SetScreenCloseEvent(bool m, bool s, CRF_Annot* a) { SetScreenEvent(JS_EVENT_SCREEN_CLOSE, m, s, a); }
void CJS_EventContext::SetScreenMouseDownEvent(bool m, bool s, CRF_Annot* a) {
  SetScreenEvent(JS_EVENT_SCREEN_MOUSE_DOWN, m, s, a);
}
void CJS_EventContext::SetScreenMouseUpEvent(bool m, bool s, CRF_Annot* a) {
  SetScreenEvent(JS_EVENT_SCREEN_MOUSE_UP, m, s, a);
}
void CJS_EventContext::SetScreenMouseEnterEvent(bool m, bool s, CRF_Annot* a) {
  SetScreenEvent(JS_EVENT_SCREEN_MOUSE_ENTER, m, s, a);
}
void CJS_EventContext::SetScreenMouseExitEvent(bool m, bool s, CRF_Annot* a) {
  SetScreenEvent(JS_EVENT_SCREEN_MOUSE_EXIT, m, s, a);
}
void CJS_EventContext::SetScreenInViewEvent(bool m, bool s, CRF_Annot* a) {
  SetScreenEvent(JS_EVENT_SCREEN_IN_VIEW, m, s, a);
}
void CJS_EventContext::SetScreenOutViewEvent(bool m, bool s, CRF_Annot* a) {
  SetScreenEvent(JS_EVENT_SCREEN_OUT_VIEW, m, s, a);
}

// The bookmark is held as a plain pointer, unlike the document and screen targets with their watch
// pointers, so it must stay alive while the script runs.
void CJS_EventContext::SetBookmarkMouseUpEvent(pdf_bookmark* bookmark) {
  record_.Reset(JS_EVENT_BOOKMARK_MOUSE_UP);
  record_.targetBookmark = bookmark;
}

void CJS_EventContext::SetLinkMouseUpEvent(CRF_Document* d) { SetDocumentEvent(JS_EVENT_LINK_MOUSE_UP, d); }

// The name is assigned after SetDocumentEvent, whose reset would otherwise erase it.
void CJS_EventContext::SetMenuExecEvent(CRF_Document* document, const vl_widestring& targetName) {
  SetDocumentEvent(JS_EVENT_MENU_EXEC, document);
  record_.targetName = targetName;
}

void CJS_EventContext::SetBatchExecEvent(CRF_Document* d) { SetDocumentEvent(JS_EVENT_BATCH_EXEC, d); }
void CJS_EventContext::SetConsoleExecEvent() { record_.Reset(JS_EVENT_CONSOLE_EXEC); }
void CJS_EventContext::SetExternalExecEvent() { record_.Reset(JS_EVENT_EXTERNAL_EXEC); }
