#include "reader/modules/JavaScript/js_runtime.h"

#include <QMutexLocker>
#include <cmath>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/rf_reader.h"
#include "reader/modules/JavaScript/js_af_functions.h"
#include "reader/modules/JavaScript/js_app.h"
#include "reader/modules/JavaScript/js_classes.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/js_field.h"

// ---- runtime

CJS_Runtime::CJS_Runtime(CRF_Document* document, void (*extraClasses)(CJS_Runtime*))
    : fieldObjects_(std::make_unique<CJS_FieldObjects>()) {
  document_.Reset(document);
  isolate_ = v8::Isolate::New(IsolateParams());
  InstallLimits();
  DefineClasses();
  if (extraClasses) extraClasses(this);

  // The context and its global objects are made under the document's lock,
  // with an event context on the stack for the constructor hooks.
  QMutexLocker locker(document ? &document->lock : nullptr);
  NewEventContext();
  CreateContext();
  {
    CJS_RuntimeScope scope(this);
    if (CJS_Document* native = GetDocumentObject()) native->SetDocument(document);
  }
  ReleaseEventContext(nullptr);
}

CJS_Runtime::~CJS_Runtime() {
  NotifyObservers();
  // Kept Field objects are let go while the isolate still exists.
  fieldObjects_->Clear();
  ReleaseContext();
  contexts_.clear();
  DisposeIsolate();
  runningEvents_.clear();
  document_.Reset();
  NotifyObservers();
}

void CJS_Runtime::DefineClasses() {
  CJS_DefineRuntimeClasses(this);
  CJS_DefineFormFunctions(this);
}

IRF_JSContext* CJS_Runtime::NewEventContext() {
  contexts_.push_back(std::make_unique<CJS_EventContext>(this));
  return contexts_.back().get();
}

void CJS_Runtime::ReleaseEventContext(IRF_JSContext*) {
  if (!contexts_.empty()) contexts_.pop_back();
}

IRF_JSContext* CJS_Runtime::GetCurrentEventContext() { return GetCurrentContext(); }

bool CJS_Runtime::AddRunningEvent(const vl_widestring& target, int kind) {
  return runningEvents_.emplace(target, kind).second;
}

void CJS_Runtime::RemoveRunningEvent(const vl_widestring& target, int kind) {
  runningEvents_.erase({target, kind});
}

bool CJS_Runtime::HasRunningEvent(const vl_widestring& target, int kind) const {
  return runningEvents_.count({target, kind}) > 0;
}

CJS_Document* CJS_Runtime::GetDocumentObject() {
  v8::Local<v8::Object> global = GetThisObject();
  CVLJS_PerObjectData* data = CVLJS_PerObjectData::Get(global);
  if (!data || data->classId != CJS_Document::classId) return nullptr;
  return static_cast<CJS_Document*>(data->native.get());
}

v8::Local<v8::Value> CJS_Runtime::ToNumberIfNumeric(v8::Local<v8::Value> value) {
  if (value.IsEmpty()) return value;
  bool textIsNaN = false;
  if (value->IsString()) {
    vl_bytestring text = vl_bytestring::from_widestring(ToWideString(value));
    if (text.get_length() == 0) return value;
    textIsNaN = text.view() == vl_bytestring_view("NaN");
  }
  v8::TryCatch tryCatch(isolate_);
  v8::Local<v8::Number> number;
  if (!value->ToNumber(isolate_->GetCurrentContext()).ToLocal(&number)) return value;
  if (std::isnan(number->Value()) && !textIsNaN) return value;
  return number;
}

// ---- factory

namespace {
constexpr char kTimeLimitKey[] = "app.script.common.timelimit";
// Timer limits: live timers per document, the shortest period in
// milliseconds, and how many limit endings in a row stop an interval.
constexpr char kMaxTimersKey[] = "app.script.common.maxtimers";
constexpr char kMinTimerPeriodKey[] = "app.script.common.mintimerperiod";
constexpr char kIntervalLimitEndingsKey[] = "app.script.common.intervallimitendings";

void ReadCount(CRF_Preferences* preferences, const char* key, int32_t low, int32_t high, int32_t& out) {
  if (!preferences->GetNode(key, false)) return;
  const float value = preferences->GetFloat(key, static_cast<float>(out));
  if (value >= static_cast<float>(low) && value <= static_cast<float>(high)) out = static_cast<int32_t>(value);
}
}  // namespace

IRF_JSRuntime* CJS_RuntimeFactory::CreateRuntime(CRF_Document* document) {
  if (!document) return nullptr;
  // The engine is process-wide: a factory made after another was released
  // finds it running and does not start it again.
  VLJS_StartEngine();
  started_ = true;
  // The reader's setting for runaway scripts, in seconds, when one is set.
  if (CRF_App* app = RF_GetApp()) {
    CRF_Preferences* preferences = app->GetPreferences();
    if (preferences && preferences->GetNode(kTimeLimitKey, false)) {
      const float seconds = preferences->GetFloat(kTimeLimitKey, 10.0f);
      if (seconds > 0 && seconds < 86400) CVLJS_Engine::SetScriptTimeLimit(static_cast<int>(seconds * 1000));
    }
    if (preferences) {
      CJS_TimerLimits& limits = CJS_TimerLimits::Current();
      ReadCount(preferences, kMaxTimersKey, 1, 1000000, limits.maxLiveTimers);
      ReadCount(preferences, kMinTimerPeriodKey, 1, 60000, limits.minPeriod);
      ReadCount(preferences, kIntervalLimitEndingsKey, 1, 1000, limits.maxLimitEndings);
    }
  }
  return new CJS_Runtime(document);
}

void CJS_RuntimeFactory::DestroyRuntime(IRF_JSRuntime* runtime) { delete static_cast<CJS_Runtime*>(runtime); }

void CJS_RuntimeFactory::Release() {
  if (--refCount_ <= 0) delete this;
}

// ---- module

CJS_Module::CJS_Module(CRF_Reader* reader) : reader_(reader) {
  CRF_App* app = RF_GetApp();
  if (app && !app->scriptRuntimeFactory) app->scriptRuntimeFactory = new CJS_RuntimeFactory;
  if (reader_) reader_->appEventHandlers.append(this);
}

CJS_Module::~CJS_Module() {
  if (reader_) reader_->UnregisterAppEventHandler(this);
}

void CJS_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct("JavaScript"); }

IRF_Module* CJS_Module::Create(CRF_Reader* reader) { return new CJS_Module(reader); }

IRF_JSRuntime* CJS_GetDocumentRuntime(CRF_Document* document) {
  CRF_App* app = RF_GetApp();
  if (!document || !app || !app->scriptRuntimeFactory || !app->scriptsEnabled) return nullptr;
  if (!document->jsRuntime) document->jsRuntime = app->scriptRuntimeFactory->CreateRuntime(document);
  return document->jsRuntime;
}
