// Pieces of the member glue that every script object class shares beyond
// the property and method wrappers of js_object.h: the refusal bodies, the
// wrapper of a setter without body, the wrapper of a global function, and
// the text routines of the built-in form functions.
#pragma once

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#include "reader/modules/JavaScript/js_object.h"

// The shared bodies of refused members: "Operation not supported." and
// "Cannot assign to readonly property.".
CJS_CallResult RefuseNotSupported();
CJS_CallResult RefuseReadOnly();

// Setter of a property without a body of its own: any value is accepted and
// nothing happens (receivers of another class are ignored as everywhere).
template <class C>
void CJS_PropertySetIgnored(v8::Local<v8::Name>, v8::Local<v8::Value>, const v8::PropertyCallbackInfo<void>& info) {
  CJS_Runtime* runtime = nullptr;
  (void)cjs_detail::Native<C>(info.Holder(), runtime);
}

#define CJS_PROPERTY_GET_ONLY(C, name) \
  CJS_PropertyRow { #name, CJS_PropertyGet<C, #name, &C::get_##name>, CJS_PropertySetIgnored<C> }

using CJS_GlobalFunctionBody = CJS_CallResult (*)(CJS_Runtime* runtime, const CJS_Args& args);

namespace cjs_detail {
// The runtime of the object a global function was called on (the global
// object or its proxy); null when it has none or it is gone.
CJS_Runtime* GlobalRuntime(v8::Local<v8::Object> holder);
}  // namespace cjs_detail

// A global function: no class check; a failure throws "Name: message".
template <CJS_Name Function, CJS_GlobalFunctionBody Body>
void CJS_GlobalCall(const v8::FunctionCallbackInfo<v8::Value>& info) {
  CJS_Runtime* runtime = cjs_detail::GlobalRuntime(info.Holder());
  if (!runtime) return;
  CJS_Args args;
  args.reserve(static_cast<size_t>(info.Length()));
  for (int i = 0; i < info.Length(); ++i) args.push_back(info[i]);
  cjs_detail::Report(runtime, Body(runtime, args), Function.text, nullptr, info.GetReturnValue());
}

// Trimmed copies: trailing, then leading white space goes (the engine's
// fixed white-space set, independent of the process locale).
vl_widestring VLJS_Trimmed(const vl_widestring& text);
vl_bytestring VLJS_Trimmed(const vl_bytestring& text);
// The text with one unit put in front.
vl_widestring VLJS_Prepend(const vl_widestring& text, char16_t unit);
