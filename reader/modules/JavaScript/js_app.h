// The script object app: message boxes and sounds through the reader, mail,
// script timers, the form's calculation switch, fixed descriptions of the
// viewer, and the bridge to the data specification and the hosting page.
// With it: the script-timer record and the TimerObj object.
#pragma once

#include <map>
#include <memory>
#include <set>

#include "reader/modules/JavaScript/js_object.h"
#include "reader/modules/JavaScript/js_runtime.h"

class CJS_App;
class IRF_SystemHandler;

// Argument positions of a call: in order, or, for a lone object argument
// (not an array), the members named by `names` (undefined members stay
// empty). Extra arguments are dropped.
std::vector<v8::Local<v8::Value>> VLJS_ExpandNamedArguments(CJS_Runtime* runtime, const CJS_Args& args,
                                                            std::initializer_list<const char*> names);
// True for a string, number, boolean, date, object, null or undefined.
bool VLJS_IsKnownArgumentKind(v8::Local<v8::Value> value);

// Sets the runtime's blocking flag for the duration of a modal reader call.
// The time the user spends in it does not count against the run's limit.
class CJS_BlockingScope {
 public:
  explicit CJS_BlockingScope(CJS_Runtime* runtime) : runtime_(runtime) {
    runtime_->SetBlocking(true);
    runtime_->PauseWatch();
  }
  ~CJS_BlockingScope() {
    runtime_->ResumeWatch();
    runtime_->SetBlocking(false);
  }
  CJS_BlockingScope(const CJS_BlockingScope&) = delete;
  CJS_BlockingScope& operator=(const CJS_BlockingScope&) = delete;

 private:
  CJS_Runtime* runtime_;
};

// One timer made by setInterval or setTimeOut.
struct CJS_ScriptTimer {
  CJS_ScriptTimer() = default;
  // Stops its platform timer and leaves the timer map.
  ~CJS_ScriptTimer();
  CJS_ScriptTimer(const CJS_ScriptTimer&) = delete;
  CJS_ScriptTimer& operator=(const CJS_ScriptTimer&) = delete;

  // Process-wide: platform timer id to record.
  static std::map<int32_t, CJS_ScriptTimer*>& TimerMap();
  // The platform timer callback: runs the script as an external event
  // under the document's lock, unless the runtime is blocked in a modal
  // reader call; a one-shot timer goes after its first expiry, a zero
  // time-out once its script has run.
  static void OnTimer(int32_t timerId);

  uint8_t kind = 0;  // 0 repeating, 1 one-shot
  bool running = false;
  // Runs in a row that a time or memory limit cut short.
  int32_t limitEndings = 0;
  int32_t timerId = 0;
  uint32_t timeOut = 0;
  vl_widestring script;
  vlcore::ObservedPtr<CJS_Runtime> runtime;
  CJS_App* owner = nullptr;
  IRF_SystemHandler* systemHandler = nullptr;  // the reader's, which outlives its documents
};

// The shortest period handed to the platform: a Qt timer of 0 ms would
// fire on every idle pass and spin the GUI thread.
inline constexpr int32_t JS_MIN_TIMER_PERIOD = 10;

// Limits on script timers that a real form never reaches and a hostile one
// always does. The reader sets them from its settings; tests change them.
struct CJS_TimerLimits {
  // Live timers of one document; a time-out counts until it has run.
  int32_t maxLiveTimers = 1000;
  // Milliseconds; a shorter period or delay is lengthened to it.
  int32_t minPeriod = JS_MIN_TIMER_PERIOD;
  // An interval whose runs end at a limit this many times in a row stops.
  int32_t maxLimitEndings = 3;

  static CJS_TimerLimits& Current();
};

class CJS_TimerObj : public CJS_Object {
 public:
  static constexpr char kName[] = "TimerObj";
  static inline int classId = -1;
  using CJS_Object::CJS_Object;
  int32_t timerId = 0;
};

class CJS_App : public CJS_Object {
 public:
  static constexpr char kName[] = "app";
  static inline int classId = -1;
  using CJS_Object::CJS_Object;
  ~CJS_App() override;

  static void DefineClass(CJS_Runtime* runtime);
  // Removes the record from the timer set, destroying it.
  void RemoveTimer(CJS_ScriptTimer* timer);
  size_t GetTimerCount() const { return timers_.size(); }

#define CJS_APP_PROPERTY(name)                     \
  CJS_CallResult get_##name(CJS_Runtime* runtime); \
  CJS_CallResult set_##name(CJS_Runtime* runtime, v8::Local<v8::Value> value);
  CJS_APP_PROPERTY(activeDocs)
  CJS_APP_PROPERTY(calculate)
  CJS_APP_PROPERTY(formsVersion)
  CJS_APP_PROPERTY(fs)
  CJS_APP_PROPERTY(fullscreen)
  CJS_APP_PROPERTY(language)
  CJS_APP_PROPERTY(media)
  CJS_APP_PROPERTY(platform)
  CJS_APP_PROPERTY(runtimeHighlight)
  CJS_APP_PROPERTY(viewerType)
  CJS_APP_PROPERTY(viewerVariation)
  CJS_APP_PROPERTY(viewerVersion)
#undef CJS_APP_PROPERTY

  CJS_CallResult alert(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult beep(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult clearInterval(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult mailMsg(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult response(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult setInterval(CJS_Runtime* runtime, const CJS_Args& args) { return StartTimer(runtime, args, 0); }
  CJS_CallResult setTimeOut(CJS_Runtime* runtime, const CJS_Args& args) { return StartTimer(runtime, args, 1); }
  CJS_CallResult getLogicalScript(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult setLogicalScript(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult execPDFScript(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult log(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult execExternalScript(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult execExternalEvent(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult Nothing(CJS_Runtime*, const CJS_Args&) { return CJS_CallResult::Ok(); }
  CJS_CallResult NotSupported(CJS_Runtime*, const CJS_Args&) { return CJS_CallResult::Fail(9); }

 private:
  CJS_CallResult StartTimer(CJS_Runtime* runtime, const CJS_Args& args, uint8_t kind);

  bool calculate_ = true;
  bool runtimeHighlight_ = false;
  std::set<std::unique_ptr<CJS_ScriptTimer>> timers_;
};

// The document form's calculation switch (Document.calculate, app.calculate).
bool CJS_GetFormCalculate(CRF_Document* document);
void CJS_SetFormCalculate(CRF_Document* document, bool on);
