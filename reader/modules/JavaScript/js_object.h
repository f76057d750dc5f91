// What every script object shares: the native base class and its link to
// the runtime, the result form of native members, the numbered message
// texts, and the binding tables with the wrappers through which every
// property access and method call reaches its native member.
//
// A class declares its members as rows:
//   CJS_PROPERTY(CJS_Event, rc)     -> CJS_CallResult get_rc(CJS_Runtime*),
//                                      CJS_CallResult set_rc(CJS_Runtime*, v8::Local<v8::Value>)
//   CJS_METHOD(CJS_Console, println) -> CJS_CallResult println(CJS_Runtime*, const CJS_Args&)
// and carries `static constexpr char kName[]` and `static inline int classId`.
#pragma once

#include <QString>
#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/base/vl_widestring.h"
#include "reader/framework/rf_observable.h"
#include "reader/modules/JavaScript/vljs_engine.h"

class CJS_Runtime;

using CJS_Args = std::vector<v8::Local<v8::Value>>;

// What a native member returns to its wrapper.
struct CJS_CallResult {
  bool success = true;
  vl_widestring error;
  v8::Local<v8::Value> value;

  static CJS_CallResult Ok() { return {}; }
  static CJS_CallResult Ok(v8::Local<v8::Value> value) {
    CJS_CallResult result;
    result.value = value;
    return result;
  }
  // One of the numbered texts (CJS_GetMessageText).
  static CJS_CallResult Fail(int messageNumber);
  static CJS_CallResult Fail(const vl_widestring& text) {
    CJS_CallResult result;
    result.success = false;
    result.error = text;
    return result;
  }
};

// The translated text of a message number (1..25); any other gives "".
vl_widestring CJS_GetMessageText(int number);
// "object.member: text", or "object: text" without a member.
vl_widestring CJS_MemberErrorText(const char* object, const char* member, const vl_widestring& text);

vl_widestring CJS_ToWide(const QString& text);
QString CJS_ToQString(const vl_widestring& text);

// Base of every script object's native.
class CJS_Object {
 public:
  CJS_Object(CJS_Runtime* runtime, v8::Local<v8::Object> object);
  virtual ~CJS_Object();
  CJS_Object(const CJS_Object&) = delete;
  CJS_Object& operator=(const CJS_Object&) = delete;

  v8::Isolate* GetIsolate() const { return isolate_; }
  // Empty once the collector took the script object.
  v8::Local<v8::Object> GetScriptObject() const { return object_.Get(isolate_); }
  // Null once the runtime is destroyed.
  CJS_Runtime* GetRuntime() const { return runtime_.Get(); }

 private:
  v8::Isolate* isolate_;
  // Weak: a native must not keep its own script object alive, or the
  // collector could never reclaim a dynamic object.
  v8::Global<v8::Object> object_;
  vlcore::ObservedPtr<CJS_Runtime> runtime_;
};

// ---- binding tables

struct CJS_ConstantRow {
  const char* name;
  int kind;  // 0 number, anything else text
  double number;
  const char* text;
};

struct CJS_PropertyRow {
  const char* name;
  v8::AccessorNameGetterCallback getter;
  v8::AccessorNameSetterCallback setter;
};

struct CJS_MethodRow {
  const char* name;
  v8::FunctionCallback method;
};

void CJS_DefineConstants(CVLJS_Engine* engine, int classId, const CJS_ConstantRow* rows, size_t count);
void CJS_DefineProperties(CVLJS_Engine* engine, int classId, const CJS_PropertyRow* rows, size_t count);
void CJS_DefineMethods(CVLJS_Engine* engine, int classId, const CJS_MethodRow* rows, size_t count);

// The common destructor hook: the native leaves the per-object data and is
// destroyed.
void CJS_DestructorHook(v8::Local<v8::Object> object);
// Puts a new native into the object's per-object data (destroying one that
// was there), or destroys it when the object carries none.
void CJS_BindNative(v8::Local<v8::Object> object, CJS_Object* native);
CJS_Runtime* CJS_EngineRuntime(CVLJS_Engine* engine);

template <class C>
void CJS_ConstructorHook(CVLJS_Engine* engine, v8::Local<v8::Object> object) {
  CJS_BindNative(object, new C(CJS_EngineRuntime(engine), object));
}

struct CJS_ClassTables {
  const CJS_ConstantRow* constants = nullptr;
  size_t constantCount = 0;
  const CJS_PropertyRow* properties = nullptr;
  size_t propertyCount = 0;
  const CJS_MethodRow* methods = nullptr;
  size_t methodCount = 0;
};

// Defines a class and walks its tables in the order constants, properties,
// methods. A class with a constructor hook gets the common destructor hook.
int CJS_DefineClass(CVLJS_Engine* engine, const char* name, int kind, CVLJS_ConstructorHook constructor,
                    const CJS_ClassTables& tables = {});

// The same for a native class C: its id is kept in C::classId (every
// runtime defines the classes in the same order, so the ids agree).
template <class C>
int CJS_DefineNativeClass(CVLJS_Engine* engine, int kind, const CJS_ClassTables& tables = {}) {
  C::classId = CJS_DefineClass(engine, C::kName, kind, CJS_ConstructorHook<C>, tables);
  return C::classId;
}

// ---- wrappers

template <size_t N>
struct CJS_Name {
  constexpr CJS_Name(const char (&value)[N]) { std::copy_n(value, N, text); }
  char text[N];
};

namespace cjs_detail {

// Steps shared by every wrapper: the holder must carry per-object data of
// this class, have a native and a living runtime; otherwise the access is
// silently ignored.
template <class C>
C* Native(v8::Local<v8::Object> holder, CJS_Runtime*& runtime) {
  CVLJS_PerObjectData* data = CVLJS_PerObjectData::Get(holder);
  if (!data || data->classId != C::classId || !data->native) return nullptr;
  runtime = data->native->GetRuntime();
  if (!runtime) return nullptr;
  return static_cast<C*>(data->native.get());
}

void Report(CJS_Runtime* runtime, const CJS_CallResult& result, const char* object, const char* member,
            v8::ReturnValue<v8::Value> out);
void ReportSet(CJS_Runtime* runtime, const CJS_CallResult& result, const char* object, const char* member);

}  // namespace cjs_detail

template <class C, CJS_Name Member, CJS_CallResult (C::*Getter)(CJS_Runtime*)>
void CJS_PropertyGet(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  CJS_Runtime* runtime = nullptr;
  C* native = cjs_detail::Native<C>(info.Holder(), runtime);
  if (!native) return;
  cjs_detail::Report(runtime, (native->*Getter)(runtime), C::kName, Member.text, info.GetReturnValue());
}

template <class C, CJS_Name Member, CJS_CallResult (C::*Setter)(CJS_Runtime*, v8::Local<v8::Value>)>
void CJS_PropertySet(v8::Local<v8::Name>, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info) {
  CJS_Runtime* runtime = nullptr;
  C* native = cjs_detail::Native<C>(info.Holder(), runtime);
  if (!native) return;
  cjs_detail::ReportSet(runtime, (native->*Setter)(runtime, value), C::kName, Member.text);
}

template <class C, CJS_Name Member, CJS_CallResult (C::*Method)(CJS_Runtime*, const CJS_Args&)>
void CJS_MethodCall(const v8::FunctionCallbackInfo<v8::Value>& info) {
  CJS_Runtime* runtime = nullptr;
  C* native = cjs_detail::Native<C>(info.Holder(), runtime);
  if (!native) return;
  CJS_Args args;
  args.reserve(static_cast<size_t>(info.Length()));
  for (int i = 0; i < info.Length(); ++i) args.push_back(info[i]);
  cjs_detail::Report(runtime, (native->*Method)(runtime, args), C::kName, Member.text, info.GetReturnValue());
}

#define CJS_PROPERTY(C, name) \
  CJS_PropertyRow { #name, CJS_PropertyGet<C, #name, &C::get_##name>, CJS_PropertySet<C, #name, &C::set_##name> }
#define CJS_METHOD(C, name) \
  CJS_MethodRow { #name, CJS_MethodCall<C, #name, &C::name> }
