// The thin layer between the script objects and V8. It knows nothing of
// documents: per isolate it keeps a list of object classes (a name, a kind
// and two hooks), builds the script context whose global and static objects
// are instances of those classes, ties every script object to its native
// ("per-object data"), runs or compiles script texts and reports their
// errors in one record form.
//
// Hostile scripts: every run is watched. A run that outlives the time limit
// is terminated from a watchdog thread, and an isolate that nears its heap
// limit terminates the run and gets a little more room to unwind; both end
// as an ordinary script error.
#pragma once

#include <v8.h>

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

 protected:
  // Called once the isolate exists: installs the heap-limit guard.
  void InstallLimits();
  // Stops the watchdog and disposes the isolate (owners of the isolate).
  void DisposeIsolate();
  v8::Local<v8::ObjectTemplate> GlobalTemplate();

 private:
  static size_t OnNearHeapLimit(void* data, size_t current, size_t initial);
  void DestroyObjectNative(CVLJS_ObjectClass* cls, v8::Local<v8::Object> object);
  void FreeIsolateData();
  bool Execute(const vl_widestring& script, bool run, v8::Local<v8::Value>* result, CVLJS_ScriptError& error);
  void FillError(v8::TryCatch& tryCatch, CVLJS_ScriptError& error);
  vl_widestring ReadDvpNo();

  v8::Global<v8::Context> context_;
  std::vector<v8::Global<v8::Object>> staticObjects_;
  std::map<std::u16string, v8::Global<v8::Array>> constArrays_;
  std::unique_ptr<CVLJS_Watchdog> watchdog_;
  // Nesting of runs: only the outermost is watched and cancelled.
  int runDepth_ = 0;
  bool heapLimitHit_ = false;
  size_t heapLimit_ = 0;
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
// Requests above this many bytes get no memory.
inline constexpr size_t VLJS_MAX_ARRAY_BUFFER = 268435456;
