// The thin layer between the script objects and V8. It knows nothing of
// documents: per isolate it keeps a list of object classes (a name, a kind
// and two hooks), builds the script context whose global and static objects
// are instances of those classes, ties every script object to its native
// ("per-object data"), runs or compiles script texts and reports their
// errors in one record form.
//
// Hostile scripts: every run is watched, and so is every read of its results
// (a getter, toString or proxy trap runs script code too). A run that
// outlives the time limit is terminated from a watchdog thread; time spent
// in a modal dialog does not count. The memory limit is kept below V8's own:
// V8 is given room for the largest object it can make above the limit, so
// that a run which crosses the limit can always unwind instead of aborting
// the process. Both end as an ordinary script error.
#pragma once

#include <v8.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class CJS_Object;
class CVLJS_Engine;
class CVLJS_Watchdog;

// Object-class kinds.
enum : int {
  VLJS_DYNAMIC = 0,  // made on demand, any number
  VLJS_STATIC = 1,   // one instance, a property of the global object
  VLJS_GLOBAL = 2,   // the global object itself
};

using CVLJS_ConstructorHook = void (*)(CVLJS_Engine* engine, v8::Local<v8::Object> object);
using CVLJS_DestructorHook = void (*)(v8::Local<v8::Object> object);

// Which limit cut a run short.
enum class CVLJS_LimitHit { none, time, memory };

// The array-buffer bytes of one runtime, counted against its memory limit.
// The collector may free buffers off the script thread: counts are atomic.
struct CVLJS_BufferBudget {
  // False, and the request remembered as refused, when it does not fit.
  bool Take(size_t bytes);
  void Give(size_t bytes) { inUse.fetch_sub(bytes, std::memory_order_relaxed); }

  std::atomic<size_t> inUse{0};
  size_t limit = 0;
  // Bytes of the last refused request; 0 once a request succeeded.
  std::atomic<size_t> refused{0};
  // Called on the script thread when a request is refused.
  void (*onRefused)(void* data) = nullptr;
  void* data = nullptr;
};

// What a failed compile or run reports.
struct CVLJS_ScriptError {
  int32_t line = -1;
  int32_t column = -1;
  vl_widestring exception;
  vl_widestring sourceLine;
  // Text form of the script global __zor_dvp_no__; empty while it is absent
  // or undefined (no data check running).
  vl_widestring dvpNo;
};

// The tie between a script object and its native: internal field 0 holds
// the tag (the address of one static text), field 1 this record.
struct CVLJS_PerObjectData {
  explicit CVLJS_PerObjectData(int32_t id);
  ~CVLJS_PerObjectData();
  CVLJS_PerObjectData(const CVLJS_PerObjectData&) = delete;
  CVLJS_PerObjectData& operator=(const CVLJS_PerObjectData&) = delete;

  // The record of an object with exactly 2 internal fields and the tag in
  // field 0; otherwise null.
  static CVLJS_PerObjectData* Get(v8::Local<v8::Object> object);
  static void Attach(v8::Local<v8::Object> object, CVLJS_PerObjectData* data);
  static void Clear(v8::Local<v8::Object> object);

  int32_t classId;
  std::unique_ptr<CJS_Object> native;
};

struct CVLJS_ObjectClass {
  const char* name = nullptr;  // not copied
  int kind = VLJS_DYNAMIC;
  CVLJS_ConstructorHook constructor = nullptr;
  CVLJS_DestructorHook destructor = nullptr;
  v8::Isolate* isolate = nullptr;
  v8::Global<v8::FunctionTemplate> function;
  v8::Global<v8::Signature> signature;
};

// Per-isolate data, in embedder slot 1.
struct CVLJS_IsolateData {
  static CVLJS_IsolateData* Get(v8::Isolate* isolate);
  static CVLJS_IsolateData* Ensure(v8::Isolate* isolate);

  std::vector<std::unique_ptr<CVLJS_ObjectClass>> classes;
  // Dynamic objects by their per-object data (weak handles).
  std::map<CVLJS_PerObjectData*, v8::Global<v8::Object>> dynamicObjects;
  // Records of collected objects whose second-pass callback has not run yet;
  // owned here so that a callback that never comes leaks nothing.
  std::set<CVLJS_PerObjectData*> collected;
  // The global template of an isolate without a class of kind 2.
  v8::Global<v8::ObjectTemplate> fallbackGlobal;
};

// Value helpers over the current isolate and context.
class CVL_V8 {
 public:
  explicit CVL_V8(v8::Isolate* isolate = nullptr) : isolate_(isolate) {}
  v8::Isolate* GetIsolate() const { return isolate_; }

  v8::Local<v8::Number> NewNumber(double value);
  v8::Local<v8::Number> NewNumber(float value);
  v8::Local<v8::Value> GetObjectProperty(v8::Local<v8::Object> object, const char* name);
  bool PutObjectProperty(v8::Local<v8::Object> object, const char* name, v8::Local<v8::Value> value);
  v8::Local<v8::Object> ToObject(v8::Local<v8::Value> value);
  v8::Local<v8::Array> ToArray(v8::Local<v8::Value> value);

 protected:
  v8::Isolate* isolate_;
};

class CVLJS_Engine : public CVL_V8 {
 public:
  explicit CVLJS_Engine(v8::Isolate* isolate = nullptr);
  virtual ~CVLJS_Engine();
  CVLJS_Engine(const CVLJS_Engine&) = delete;
  CVLJS_Engine& operator=(const CVLJS_Engine&) = delete;
  // Runs of this engine now on the stack (a dialog one of them opened may be
  // waiting): the isolate must not be disposed while there is one.
  int RunDepth() const { return runDepth_; }

  // ---- classes and the context (each enters the isolate and a handle scope)
  int DefineObjectClass(const char* name, int kind, CVLJS_ConstructorHook constructor,
                        CVLJS_DestructorHook destructor);
  void DefineObjectMethod(int classId, const char* name, v8::FunctionCallback callback);
  void DefineObjectProperty(int classId, const char* name, v8::AccessorNameGetterCallback getter,
                            v8::AccessorNameSetterCallback setter);
  void DefineObjectConstant(int classId, const char* name, double number);
  void DefineObjectConstant(int classId, const char* name, const char* text);
  // Installs interceptors of string-named properties on the class's instances.
  void DefineObjectNamedHandler(int classId, const v8::NamedPropertyHandlerConfiguration& handler);
  void DefineGlobalFunction(const char* name, v8::FunctionCallback callback);
  void DefineGlobalConstant(const vl_widestring& name, v8::FunctionCallback getter);
  void CreateContext();
  void ReleaseContext();
  void SetConstArray(const vl_widestring& name, v8::Local<v8::Array> array);
  v8::Local<v8::Array> GetConstArray(const vl_widestring& name);

  // ---- running (the caller has entered the isolate, a handle scope and the context)
  bool CompileScript(const vl_widestring& script, CVLJS_ScriptError& error);
  bool RunScript(const vl_widestring& script, v8::Local<v8::Value>& result, CVLJS_ScriptError& error);

  // ---- objects
  v8::Local<v8::Object> NewBoundObject(int classId, bool isStatic);
  v8::Local<v8::Object> GetThisObject();
  CJS_Object* GetBoundObject(v8::Local<v8::Object> object);
  void ThrowException(const vl_widestring& text);
  v8::Local<v8::Object> GetStaticObject(int classId);
  v8::Local<v8::Context> GetContext() { return context_.Get(isolate_); }
  bool HasContext() const { return !context_.IsEmpty(); }
  int GetClassCount();

  // ---- strings
  v8::Local<v8::String> NewString(const vl_widestring& text);
  vl_widestring ToWideString(v8::Local<v8::Value> value);

  // ---- limits of hostile scripts
  // Milliseconds a run may take before it is terminated (process-wide; the
  // reader sets it from its settings, tests lower it).
  static void SetScriptTimeLimit(int milliseconds);
  static int GetScriptTimeLimit();
  // Old-generation heap limit of isolates made afterwards, in bytes.
  static void SetHeapLimit(size_t bytes);
  static size_t GetHeapLimit();
  // The error texts of the two endings.
  static const char16_t* TimeLimitText();
  static const char16_t* HeapLimitText();
  static const char16_t* LimitText(CVLJS_LimitHit hit);
  // Room V8 gets above the memory limit: well above the largest single
  // object V8 makes (a string or element store of 1 GiB), so that a run
  // crossing the limit with one allocation still unwinds. Array buffers
  // are capped far below (VLJS_MAX_ARRAY_BUFFER).
  static constexpr size_t kHeapHeadroom = size_t{1536} << 20;

  // The limit that ended the last outermost run, once; none afterwards.
  CVLJS_LimitHit TakeLastRunLimit() {
    const CVLJS_LimitHit hit = lastRunLimit_;
    lastRunLimit_ = CVLJS_LimitHit::none;
    return hit;
  }
  // True once the running span has reached a limit; native loops over
  // script data check it, since they run no script code that V8 could stop.
  bool LimitReached() const;

  // Watched spans: native code that reads or converts script results keeps
  // the run's time limit until control is back in native code. Nested
  // spans and runs share the outermost one's limit.
  void BeginWatch();
  // Ends a span; the outermost reports the limit that cut it short and
  // lets the isolate run again.
  CVLJS_LimitHit EndWatch();
  // A modal dialog: its time does not count against the run's limit. A
  // script run from the dialog's event loop gets a limit of its own.
  void PauseWatch();
  void ResumeWatch();

 protected:
  // Isolate parameters with this engine's memory limits and its own
  // array-buffer allocator (kept until the engine goes).
  v8::Isolate::CreateParams IsolateParams();
  // Called once the isolate exists: installs the heap-limit guards.
  void InstallLimits();
  // Stops the watchdog and disposes the isolate (owners of the isolate).
  void DisposeIsolate();
  v8::Local<v8::ObjectTemplate> GlobalTemplate();

 private:
  static size_t OnNearHeapLimit(void* data, size_t current, size_t initial);
  static void OnGarbageCollected(v8::Isolate* isolate, v8::GCType type, v8::GCCallbackFlags flags, void* data);
  static void OnBufferRefused(void* data);
  static void OnBufferRefusedInterrupt(v8::Isolate* isolate, void* data);
  // Heap objects and array buffers in use.
  size_t MemoryInUse();
  // After a run: whether it left more in use than the limit allows (a
  // run's memory cannot always be stopped while V8 makes it).
  bool RunLeftTooMuchMemory();
  // Lets the isolate run again after a limit, back at the configured heap.
  void ClearLimit(CVLJS_LimitHit hit);
  void DestroyObjectNative(CVLJS_ObjectClass* cls, v8::Local<v8::Object> object);
  void FreeIsolateData();
  bool Execute(const vl_widestring& script, bool run, v8::Local<v8::Value>* result, CVLJS_ScriptError& error);
  void FillError(v8::TryCatch& tryCatch, CVLJS_ScriptError& error);
  vl_widestring ReadDvpNo();

  v8::Global<v8::Context> context_;
  std::vector<v8::Global<v8::Object>> staticObjects_;
  std::map<std::u16string, v8::Global<v8::Array>> constArrays_;
  std::unique_ptr<CVLJS_Watchdog> watchdog_;
  // Nesting of runs: only the outermost reports a limit.
  int runDepth_ = 0;
  // Nesting of watched spans (every run is one); spans opened while a
  // dialog pauses the limit start at the depth of the pause.
  int watchDepth_ = 0;
  struct PausedWatch {
    int depth;
    int64_t remainingMs;  // -1: the watchdog was not armed
    bool heapLimitHit;
  };
  std::vector<PausedWatch> paused_;
  // Counts outermost spans, so that a late interrupt finds its span gone.
  uint64_t spanSerial_ = 0;
  uint64_t refusedSpan_ = 0;
  std::atomic<bool> heapLimitHit_{false};
  CVLJS_LimitHit lastRunLimit_ = CVLJS_LimitHit::none;
  size_t heapLimit_ = 0;
  size_t hardHeapLimit_ = 0;
  // Memory in use after the last run: what the runs before left behind is
  // not charged to a later one.
  size_t memoryBaseline_ = 0;
  // Collections so far, and at the start of the outermost span, with its time.
  uint64_t gcCount_ = 0;
  uint64_t spanGcCount_ = 0;
  std::chrono::steady_clock::time_point spanStart_;
  CVLJS_BufferBudget bufferBudget_;
  std::unique_ptr<v8::ArrayBuffer::Allocator> bufferAllocator_;
};

// Arms the watch over reads of a run's results for the scope.
class CVLJS_WatchedSpan {
 public:
  explicit CVLJS_WatchedSpan(CVLJS_Engine* engine) : engine_(engine) { engine_->BeginWatch(); }
  ~CVLJS_WatchedSpan() { Finish(); }
  CVLJS_WatchedSpan(const CVLJS_WatchedSpan&) = delete;
  CVLJS_WatchedSpan& operator=(const CVLJS_WatchedSpan&) = delete;
  // Ends the span early; the limit that cut the reads short (a limit the
  // run itself reached was reported by the run).
  CVLJS_LimitHit Finish() {
    if (!engine_) return CVLJS_LimitHit::none;
    CVLJS_Engine* engine = engine_;
    engine_ = nullptr;
    return engine->EndWatch();
  }

 private:
  CVLJS_Engine* engine_;
};

// Leave the isolate / context when a scope ends.
class VLJS_LeaveIsolate {
 public:
  explicit VLJS_LeaveIsolate(v8::Isolate* isolate) : isolate_(isolate) {}
  ~VLJS_LeaveIsolate() { isolate_->Exit(); }
  VLJS_LeaveIsolate(const VLJS_LeaveIsolate&) = delete;
  VLJS_LeaveIsolate& operator=(const VLJS_LeaveIsolate&) = delete;

 private:
  v8::Isolate* isolate_;
};

class VLJS_LeaveContext {
 public:
  explicit VLJS_LeaveContext(v8::Local<v8::Context> context) : context_(context) {}
  ~VLJS_LeaveContext() { context_->Exit(); }
  VLJS_LeaveContext(const VLJS_LeaveContext&) = delete;
  VLJS_LeaveContext& operator=(const VLJS_LeaveContext&) = delete;

 private:
  v8::Local<v8::Context> context_;
};

// ---- the process-wide V8 state (vljs_platform.cpp)

// Starts V8 once per process (ICU location, platform, flags, Initialize and
// the debug line "v8::V8::Initialize()"); later calls do nothing. V8 cannot
// start again after it was disposed, so factories come and go above this.
void VLJS_StartEngine();
bool VLJS_IsEngineStarted();
// How many times V8 was started in this process (0 or 1).
int VLJS_EngineStartCount();
// Disposes V8 at process exit (tests call it from their global environment).
void VLJS_ShutdownEngine();
// Runs the platform's pending foreground tasks of the isolate.
void VLJS_PumpMessages(v8::Isolate* isolate);
// The process-wide array-buffer allocator (created on first use).
v8::ArrayBuffer::Allocator* VLJS_GetArrayBufferAllocator();
// An allocator that also charges every buffer to the budget; the budget
// must outlive it.
std::unique_ptr<v8::ArrayBuffer::Allocator> VLJS_NewArrayBufferAllocator(CVLJS_BufferBudget* budget);
// Requests above this many bytes get no memory.
inline constexpr size_t VLJS_MAX_ARRAY_BUFFER = 268435456;
