/*
 * Carries out the calls of the script object app, mostly by handing them to the reader of the
 * runtime's document, and runs the script timers. A timer record is owned by the app object that
 * started it, while a process-wide map finds it by its platform id when it expires. Script code
 * can run while a timer or a modal call is in progress and may destroy the very record being
 * served, so records are looked up again after a run. Calls that open a window hold the blocking
 * flag, which keeps timer scripts from running meanwhile. The tables at the end bind script names
 * to members, several of which do nothing or refuse.
 */
#include "reader/modules/JavaScript/js_app.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <algorithm>

#include "reader/framework/app/rf_log.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/modules/JavaScript/js_document.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/js_glue.h"

namespace {

QString Text(CJS_Runtime* runtime, v8::Local<v8::Value> value) { return CJS_ToQString(runtime->ToWideString(value)); }

// An absent value, or one whose conversion throws, counts as 0.
int Integer(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  return value.IsEmpty() ? 0 : value->Int32Value(runtime->GetContext()).FromMaybe(0);
}

// Null when the runtime has no document or the document has no reader, so callers test the result.
CRF_Reader* ReaderOf(CJS_Runtime* runtime) {
  CRF_Document* document = runtime->GetDocument();
  return document ? document->GetReader() : nullptr;
}

using Blocking = CJS_BlockingScope;

}  // namespace

// ---- arguments

bool VLJS_IsKnownArgumentKind(v8::Local<v8::Value> value) {
  // An empty handle is how VLJS_ExpandNamedArguments marks a missing argument, and it must be
  // caught before the handle is dereferenced. An undefined passed by position is not empty and
  // counts as known.
  if (value.IsEmpty()) return false;
  return value->IsString() || value->IsNumber() || value->IsBoolean() || value->IsDate() || value->IsObject() ||
         value->IsNull() || value->IsUndefined();
}

std::vector<v8::Local<v8::Value>> VLJS_ExpandNamedArguments(CJS_Runtime* runtime, const CJS_Args& args,
                                                            std::initializer_list<const char*> names) {
  // There is one slot for each name however many arguments came, so callers may index each
  // position they named without checking the size.
  std::vector<v8::Local<v8::Value>> out(names.size());
  // A lone array is kept as a positional argument, because alert takes an array as its message.
  if (args.size() == 1 && args[0]->IsObject() && !args[0]->IsArray()) {
    v8::Local<v8::Object> object = args[0].As<v8::Object>();
    size_t i = 0;
    for (const char* name : names) {
      v8::Local<v8::Value> member = runtime->GetObjectProperty(object, name);
      // The slot index advances for skipped members too, so each value stays at the position of
      // its name. With {cTitle: "x"}, alert finds slots 0 to 2 empty and the title in slot 3.
      if (!member.IsEmpty() && !member->IsUndefined()) out[i] = member;
      ++i;
    }
    return out;
  }
  for (size_t i = 0; i < out.size() && i < args.size(); ++i) out[i] = args[i];
  return out;
}

// ---- timers

CJS_TimerLimits& CJS_TimerLimits::Current() {
  // One set for the whole process, handed out by reference: a changed limit holds from the next
  // time it is read.
  static CJS_TimerLimits limits;
  return limits;
}

std::map<int32_t, CJS_ScriptTimer*>& CJS_ScriptTimer::TimerMap() {
  // The pointers are not owned here. Each record takes itself out in its destructor, so an entry
  // found in the map points to a live record.
  static std::map<int32_t, CJS_ScriptTimer*> map;
  return map;
}

CJS_ScriptTimer::~CJS_ScriptTimer() {
  // Id 0 means that no platform timer was made, so there is nothing to unhook.
  if (timerId != 0) {
    auto it = TimerMap().find(timerId);
    // The entry goes only if it still belongs to this record; another one stored under the same id
    // must stay.
    if (it != TimerMap().end() && it->second == this) TimerMap().erase(it);
    // The platform timer goes too, so that nothing keeps firing for a
    // record that no longer exists.
    if (systemHandler) systemHandler->KillTimer(timerId);
  }
  runtime.Reset();
}

void CJS_ScriptTimer::OnTimer(int32_t timerId) {
  // The platform hands over only an id. An unknown id is ignored, and so is an expiry that arrives
  // while the same timer's script is still running, for instance when that script waits in a
  // window.
  auto it = TimerMap().find(timerId);
  if (it == TimerMap().end() || it->second->running) return;
  CJS_ScriptTimer* timer = it->second;
  timer->running = true;
  CJS_Runtime* runtime = timer->runtime.Get();
  CRF_Reader* reader = nullptr;
  // A time-out of 0 runs too, at the first expiry (scripts defer work so).
  bool ran = false;
  bool cutShort = false;
  if (timer->owner && runtime && !runtime->IsBlocking()) {
    if (CRF_Document* document = runtime->GetDocument()) {
      // Copied, because the script may clear its own timer and so destroy the record that holds
      // the text.
      const vl_widestring script = timer->script;
      reader = document->GetReader();
      QMutexLocker locker(&document->lock);
      IRF_JSContext* context = runtime->NewEventContext();
      context->SetExternalExecEvent();
      vl_widestring error;
      (void)runtime->TakeLastRunLimit();
      context->RunEventScript(script, error);
      ran = true;
      // The mark was also taken just before the run and thrown away, so a limit reached by an
      // earlier script is not charged to this timer.
      cutShort = runtime->TakeLastRunLimit() != CVLJS_LimitHit::none;
      runtime->ReleaseEventContext(context);
    }
  }
  // The script may have cleared its own timer.
  it = TimerMap().find(timerId);
  // Until this check has passed, the pointer may be dangling and must not be followed. Comparing
  // addresses also rules out a different record that now has the same id.
  if (it == TimerMap().end() || it->second != timer) return;
  timer->running = false;
  // A one-shot timer that expires during a modal wait is dropped if its time-out was above 0: a
  // delay of 500 is lost, while a delay of 0 is tried again at the next expiry. Without a document
  // there is nothing left to wait for, and the record goes in either case.
  if (timer->kind == 1 && timer->owner) {
    // Deferred work is not lost to a modal wait: a zero time-out stays live
    // until its script has run.
    const bool deferred = timer->timeOut == 0 && !ran && runtime && runtime->GetDocument();
    if (!deferred) timer->owner->RemoveTimer(timer);
    return;
  }
  // An expiry that was skipped says nothing about the script, so it neither raises nor resets the
  // count.
  if (!ran) return;
  // Only an unbroken row counts. With a limit of 3, the runs cut, cut, complete, cut give 1, 2, 0,
  // 1 and the interval goes on; three cut runs in succession stop it.
  timer->limitEndings = cutShort ? timer->limitEndings + 1 : 0;
  if (timer->limitEndings < CJS_TimerLimits::Current().maxLimitEndings || !timer->owner) return;
  // Each firing would freeze the reader for the whole limit again.
  const QString text = QCoreApplication::translate(
                           "JavaScript", "The interval timer was stopped: its script reached a limit %1 times in a row.")
                           .arg(timer->limitEndings);
  RF_WriteLog(RF_LOG_SCRIPT, "Javascript Error: %s", text.toUtf8().constData());
  if (reader) reader->RaiseHostEvent(QStringLiteral("javascriptError"), QStringList{text});
  // Comes last, since it destroys the record that the message and the owner pointer were read
  // from.
  timer->owner->RemoveTimer(timer);
}

// Destroying the records takes them out of the map and stops their platform timers, so no later
// expiry can reach a record whose owner is gone.
CJS_App::~CJS_App() { timers_.clear(); }

// The set is ordered by its owning pointers and cannot be searched with a raw one, hence the walk.
// A pointer that is not in the set is ignored; otherwise the caller's pointer is dead on return.
void CJS_App::RemoveTimer(CJS_ScriptTimer* timer) {
  auto it = std::find_if(timers_.begin(), timers_.end(), [timer](const auto& owned) { return owned.get() == timer; });
  if (it != timers_.end()) timers_.erase(it);
}

// Serves setInterval (kind 0) and setTimeOut (kind 1). The record is filled in completely before
// it is entered in the map, and then moved into the set that owns it.
CJS_CallResult CJS_App::StartTimer(CJS_Runtime* runtime, const CJS_Args& args, uint8_t kind) {
  if (args.empty() || args.size() > 2) return CJS_CallResult::Fail(2);
  vl_widestring script = runtime->ToWideString(args[0]);
  if (script.is_empty()) return CJS_CallResult::Fail(3);
  // Without a second argument the period is 1000 ms. One that is not a number becomes 0 and is
  // lengthened to the shortest period below.
  const int period = args.size() == 2 ? Integer(runtime, args[1]) : 1000;
  const CJS_TimerLimits& limits = CJS_TimerLimits::Current();
  // A negative limit is raised to 0 first: cast directly to size_t it would become a huge number
  // and lift the cap, whereas 0 refuses every timer.
  if (timers_.size() >= static_cast<size_t>(std::max(limits.maxLiveTimers, 0)))
    return CJS_CallResult::Fail(CJS_ToWide(
        QCoreApplication::translate("JavaScript", "Too many timers: a document keeps at most %1 at a time.")
            .arg(limits.maxLiveTimers)));
  auto timer = std::make_unique<CJS_ScriptTimer>();
  timer->kind = kind;
  // Keeps the delay as asked for, not as lengthened, because OnTimer treats 0 specially. A delay
  // of 5 is stored as 5 and one of -5 as 0, while the platform gets 10 for both under the default
  // limits.
  timer->timeOut = kind == 1 ? static_cast<uint32_t>(std::max(period, 0)) : 0;
  timer->script = script;
  timer->runtime.Reset(runtime);
  timer->owner = this;
  CRF_Reader* reader = ReaderOf(runtime);
  timer->systemHandler = reader ? reader->GetSystemHandler() : nullptr;
  if (timer->systemHandler) {
    timer->timerId = timer->systemHandler->SetTimer(std::max(period, limits.minPeriod), CJS_ScriptTimer::OnTimer);
    // A failed start leaves the id at 0, which is kept out of the map so that such records do not
    // displace one another under one key.
    if (timer->timerId != 0) CJS_ScriptTimer::TimerMap()[timer->timerId] = timer.get();
  }
  // Read now, because the move on the next line leaves the local pointer empty.
  const int32_t id = timer->timerId;
  timers_.insert(std::move(timer));
  v8::Local<v8::Object> object = runtime->NewBoundObject(CJS_TimerObj::classId, false);
  CJS_TimerObj* native = object.IsEmpty() ? nullptr : static_cast<CJS_TimerObj*>(runtime->GetBoundObject(object));
  if (!native) return CJS_CallResult::Ok();
  // The script's object holds just the id, not the record. If it outlives the timer, a later
  // clearInterval finds no entry instead of following a dead pointer.
  native->timerId = id;
  return CJS_CallResult::Ok(object);
}

// Also bound as clearTimeOut, since both kinds of timer hand out the same object. Clearing a timer
// that has already gone is a quiet success.
CJS_CallResult CJS_App::clearInterval(CJS_Runtime*, const CJS_Args& args) {
  if (args.size() != 1) return CJS_CallResult::Fail(2);
  if (!args[0]->IsObject()) return CJS_CallResult::Ok();
  CVLJS_PerObjectData* data = CVLJS_PerObjectData::Get(args[0].As<v8::Object>());
  // A script may pass any object at all, so the class is checked before the cast to CJS_TimerObj.
  if (!data || data->classId != CJS_TimerObj::classId || !data->native) return CJS_CallResult::Ok();
  const int32_t id = static_cast<CJS_TimerObj*>(data->native.get())->timerId;
  auto it = CJS_ScriptTimer::TimerMap().find(id);
  // The map spans all documents, so removal goes through the owner stored in the record and not
  // through this object.
  if (id != 0 && it != CJS_ScriptTimer::TimerMap().end() && it->second->owner) it->second->owner->RemoveTimer(it->second);
  return CJS_CallResult::Ok();
}

// ---- messages, sounds, mail

CJS_CallResult CJS_App::alert(CJS_Runtime* runtime, const CJS_Args& args) {
  auto positions = VLJS_ExpandNamedArguments(runtime, args, {"cMsg", "nIcon", "nType", "cTitle"});
  if (!VLJS_IsKnownArgumentKind(positions[0])) return CJS_CallResult::Fail(2);
  CRF_Document* document = runtime->GetDocument();
  if (!document) return CJS_CallResult::Ok(v8::Integer::New(runtime->GetIsolate(), 0));
  QString message;
  // An array is shown as a bracketed list: ["a", 1] becomes "[a, 1]". An element that cannot be
  // read leaves an empty place, so the others keep their positions.
  if (positions[0]->IsArray()) {
    v8::Local<v8::Array> array = positions[0].As<v8::Array>();
    QStringList parts;
    for (uint32_t i = 0; i < array->Length(); ++i) {
      v8::Local<v8::Value> element;
      parts << (array->Get(runtime->GetContext(), i).ToLocal(&element) ? Text(runtime, element) : QString());
    }
    message = QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
  } else {
    message = Text(runtime, positions[0]);
  }
  const int icon = VLJS_IsKnownArgumentKind(positions[1]) ? Integer(runtime, positions[1]) : 0;
  const int type = VLJS_IsKnownArgumentKind(positions[2]) ? Integer(runtime, positions[2]) : 0;
  const QString title =
      VLJS_IsKnownArgumentKind(positions[3]) ? Text(runtime, positions[3]) : CJS_ToQString(CJS_GetMessageText(1));
  int button = 0;
  {
    // Ends with this block, after the window has closed. While it lasts, timer expiries skip their
    // scripts and the run's time limit is paused.
    Blocking blocking(runtime);
    document->SetFocusAnnot(nullptr);
    CRF_Reader* reader = document->GetReader();
    // The reader's slot takes the icon before the button set.
    if (reader && reader->enableJSAlert) button = reader->Alert(message, title, icon, type);
  }
  return CJS_CallResult::Ok(v8::Integer::New(runtime->GetIsolate(), button));
}

CJS_CallResult CJS_App::beep(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() != 1) return CJS_CallResult::Fail(2);
  CRF_Reader* reader = ReaderOf(runtime);
  if (!runtime->GetDocument()) return CJS_CallResult::Ok();
  IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr;
  int code = 4;
  if (VLJS_IsKnownArgumentKind(args[0])) {
    v8::Maybe<int32_t> converted = args[0]->Int32Value(runtime->GetContext());
    // The conversion fails when the argument's own conversion code throws. The call then still
    // succeeds, with beep 0.
    if (converted.IsNothing()) {
      if (system) system->Beep(0);
      return CJS_CallResult::Ok();
    }
    code = converted.FromJust();
  }
  // Codes from 100 up are passed to the host as a playSound event with the number as text; 99
  // still goes to the system's beep.
  if (code >= 100) {
    if (reader) reader->RaiseHostEvent(QStringLiteral("playSound"), {QString::number(code)});
  } else if (system) {
    system->Beep(code);
  }
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_App::mailMsg(CJS_Runtime* runtime, const CJS_Args& args) {
  auto positions = VLJS_ExpandNamedArguments(runtime, args, {"bUI", "cTo", "cCc", "cBcc", "cSubject", "cMsg"});
  if (!VLJS_IsKnownArgumentKind(positions[0])) return CJS_CallResult::Fail(2);
  const bool showWindow = positions[0]->BooleanValue(runtime->GetIsolate());
  // The recipient may be missing only when the script asks for the window, where the user can fill
  // it in.
  if (!VLJS_IsKnownArgumentKind(positions[1]) && !showWindow) return CJS_CallResult::Fail(2);
  // A missing field becomes an empty string, so the reader's slot gets its full list of arguments.
  auto text = [&](size_t i) { return VLJS_IsKnownArgumentKind(positions[i]) ? Text(runtime, positions[i]) : QString(); };
  // A form script never sends mail unseen: the reader's mail slot always
  // shows its window, whatever bUI says.
  CRF_Reader* reader = ReaderOf(runtime);
  Blocking blocking(runtime);
  if (reader) reader->SendMail(QString(), text(1), text(2), text(3), text(4), text(5));
  return CJS_CallResult::Ok();
}

// Checks that there is a question but never asks it: the script gets an empty result, not an
// answer.
CJS_CallResult CJS_App::response(CJS_Runtime* runtime, const CJS_Args& args) {
  auto positions = VLJS_ExpandNamedArguments(runtime, args, {"cQuestion", "cTitle", "cDefault", "bPassword", "cLabel"});
  return VLJS_IsKnownArgumentKind(positions[0]) ? CJS_CallResult::Ok() : CJS_CallResult::Fail(2);
}

// ---- the data specification and the host page

CJS_CallResult CJS_App::getLogicalScript(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.empty()) return CJS_CallResult::Fail(2);
  CRF_Reader* reader = ReaderOf(runtime);
  // Without a reader the script gets an empty text, the same as for a script that is itself empty.
  vl_widestring text = reader ? reader->GetLogicalScript(runtime->ToWideString(args[0])) : vl_widestring();
  return CJS_CallResult::Ok(runtime->NewString(text));
}

CJS_CallResult CJS_App::setLogicalScript(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() < 2) return CJS_CallResult::Fail(2);
  if (CRF_Reader* reader = ReaderOf(runtime))
    reader->SetLogicalScript(runtime->ToWideString(args[0]), runtime->ToWideString(args[1]));
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_App::execPDFScript(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.empty()) return CJS_CallResult::Fail(2);
  CRF_Reader* reader = ReaderOf(runtime);
  // Runs the text through the reader and hands what it returns back to the script. Without a
  // reader nothing runs and the result is empty.
  vl_widestring text = reader ? reader->RunScript(runtime->ToWideString(args[0])) : vl_widestring();
  return CJS_CallResult::Ok(runtime->NewString(text));
}

CJS_CallResult CJS_App::log(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.empty()) return CJS_CallResult::Fail(2);
  // Goes to the host as an event, not to the reader's own log, which OnTimer writes to.
  if (CRF_Reader* reader = ReaderOf(runtime)) reader->RaiseHostEvent(QStringLiteral("javascriptLog"), {Text(runtime, args[0])});
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_App::execExternalScript(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.empty()) return CJS_CallResult::Fail(2);
  // Only raises the event; nothing the host may produce comes back to the calling script.
  if (CRF_Reader* reader = ReaderOf(runtime))
    reader->RaiseHostEvent(QStringLiteral("execExternalScript"), {Text(runtime, args[0])});
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_App::execExternalEvent(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() < 2) return CJS_CallResult::Fail(2);
  if (CRF_Reader* reader = ReaderOf(runtime))
    reader->RaiseHostEvent(QStringLiteral("execExternalEvent"), {Text(runtime, args[0]), Text(runtime, args[1])});
  return CJS_CallResult::Ok();
}

// ---- properties

CJS_CallResult CJS_App::get_activeDocs(CJS_Runtime* runtime) {
  v8::Local<v8::Object> global = runtime->GetThisObject();
  CVLJS_PerObjectData* data = CVLJS_PerObjectData::Get(global);
  // The list has one entry, the script's own document, and is made only when the global object
  // really is backed by a CJS_Document.
  if (!data || data->classId != CJS_Document::classId || !data->native) return CJS_CallResult::Ok();
  // Scripts get the global proxy, the object they know as `this`: the
  // real global object behind it must not leak into script hands.
  v8::Local<v8::Array> array = v8::Array::New(runtime->GetIsolate(), 1);
  if (array->Set(runtime->GetContext(), 0, runtime->GetContext()->Global()).IsNothing()) return CJS_CallResult::Ok();
  return CJS_CallResult::Ok(array);
}
CJS_CallResult CJS_App::set_activeDocs(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }

CJS_CallResult CJS_App::get_calculate(CJS_Runtime* runtime) {
  return CJS_CallResult::Ok(v8::Boolean::New(runtime->GetIsolate(), calculate_));
}
CJS_CallResult CJS_App::set_calculate(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  calculate_ = value->BooleanValue(runtime->GetIsolate());
  // The flag is kept here for the getter and passed on to the document's form as well.
  CJS_SetFormCalculate(runtime->GetDocument(), calculate_);
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_App::get_runtimeHighlight(CJS_Runtime* runtime) {
  return CJS_CallResult::Ok(v8::Boolean::New(runtime->GetIsolate(), runtimeHighlight_));
}
CJS_CallResult CJS_App::set_runtimeHighlight(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  // Only remembered, so that a script reads back what it wrote; nothing else in this class uses
  // it.
  runtimeHighlight_ = value->BooleanValue(runtime->GetIsolate());
  return CJS_CallResult::Ok();
}

// The expression is pasted into the getter's body and evaluated at each read, which is why it can
// use the getter's runtime parameter. Assignments are refused.
#define CJS_APP_FIXED(name, make)                                                                           \
  CJS_CallResult CJS_App::get_##name(CJS_Runtime* runtime) { return CJS_CallResult::Ok(make); }             \
  CJS_CallResult CJS_App::set_##name(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }
CJS_APP_FIXED(formsVersion, v8::Integer::New(runtime->GetIsolate(), 7))
CJS_APP_FIXED(language, runtime->NewString(CJS_ToWide(QStringLiteral("ENU"))))
CJS_APP_FIXED(platform, runtime->NewString(CJS_ToWide(QStringLiteral("WIN"))))
CJS_APP_FIXED(viewerType, runtime->NewString(CJS_ToWide(QStringLiteral("vellum"))))
CJS_APP_FIXED(viewerVariation, runtime->NewString(CJS_ToWide(QStringLiteral("Full"))))
CJS_APP_FIXED(viewerVersion, v8::Integer::New(runtime->GetIsolate(), 8))
#undef CJS_APP_FIXED

#define CJS_APP_UNSUPPORTED(name)                                                          \
  CJS_CallResult CJS_App::get_##name(CJS_Runtime*) { return RefuseNotSupported(); }              \
  CJS_CallResult CJS_App::set_##name(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }
CJS_APP_UNSUPPORTED(fs)
CJS_APP_UNSUPPORTED(fullscreen)
CJS_APP_UNSUPPORTED(media)
#undef CJS_APP_UNSUPPORTED

// ---- definition

namespace {

#define APP_PROPERTY(name) CJS_PROPERTY(CJS_App, name)
const CJS_PropertyRow kAppProperties[] = {
    APP_PROPERTY(activeDocs), APP_PROPERTY(calculate), APP_PROPERTY(formsVersion),     APP_PROPERTY(fs),
    APP_PROPERTY(fullscreen), APP_PROPERTY(language),  APP_PROPERTY(media),            APP_PROPERTY(platform),
    APP_PROPERTY(runtimeHighlight), APP_PROPERTY(viewerType), APP_PROPERTY(viewerVariation), APP_PROPERTY(viewerVersion),
};
#undef APP_PROPERTY

#define APP_METHOD(name) CJS_METHOD(CJS_App, name)
// Binds a script name to a member of another name, so that one function can serve several script
// methods.
#define APP_AS(name, member) CJS_MethodRow{#name, CJS_MethodCall<CJS_App, #name, &CJS_App::member>}
// Names bound to Nothing succeed without any effect, so a form that calls launchURL or goBack
// carries on. Those bound to NotSupported fail with message 9, which the script sees as an error.
const CJS_MethodRow kAppMethods[] = {
    APP_METHOD(alert),         APP_METHOD(beep),          APP_AS(browseForDoc, Nothing),
    APP_METHOD(clearInterval), APP_AS(clearTimeOut, clearInterval), APP_AS(execDialog, Nothing),
    APP_AS(execMenuItem, NotSupported), APP_AS(findComponent, Nothing), APP_AS(goBack, Nothing),
    APP_AS(goForward, Nothing), APP_AS(launchURL, Nothing), APP_METHOD(mailMsg),
    APP_AS(newFDF, Nothing),   APP_AS(newDoc, NotSupported), APP_AS(openDoc, NotSupported),
    APP_AS(openFDF, Nothing),  APP_AS(popUpMenuEx, NotSupported), APP_AS(popUpMenu, NotSupported),
    APP_METHOD(response),      APP_METHOD(setInterval),   APP_METHOD(setTimeOut),
    APP_METHOD(getLogicalScript), APP_METHOD(setLogicalScript), APP_METHOD(execPDFScript),
    APP_METHOD(log),           APP_METHOD(execExternalScript), APP_METHOD(execExternalEvent),
};
#undef APP_METHOD
#undef APP_AS

}  // namespace

// The tables refer to the arrays above by pointer and count. The arrays have static storage, so
// they stay valid after the local tables object is gone.
void CJS_App::DefineClass(CJS_Runtime* runtime) {
  CJS_ClassTables tables;
  tables.properties = kAppProperties;
  tables.propertyCount = std::size(kAppProperties);
  tables.methods = kAppMethods;
  tables.methodCount = std::size(kAppMethods);
  CJS_DefineNativeClass<CJS_App>(runtime, VLJS_STATIC, tables);
}
