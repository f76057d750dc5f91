// The script object Icon: a named button icon. Whoever hands an Icon to a
// script (the document's icon methods, a button's icon reader) makes it with
// CJS_NewIcon and the name.
#pragma once

#include "reader/modules/JavaScript/js_object.h"

class CJS_Icon : public CJS_Object {
 public:
  static constexpr char kName[] = "Icon";
  static inline int classId = -1;
  using CJS_Object::CJS_Object;

  static void DefineClass(CJS_Runtime* runtime);

  const vl_widestring& GetIconName() const { return name_; }
  void SetIconName(const vl_widestring& name) { name_ = name; }

  CJS_CallResult get_name(CJS_Runtime* runtime);
  CJS_CallResult set_name(CJS_Runtime* runtime, v8::Local<v8::Value> value);

 private:
  vl_widestring name_;
};

// A new Icon script object of the runtime carrying the name; empty when the
// runtime has no context.
v8::Local<v8::Object> CJS_NewIcon(CJS_Runtime* runtime, const vl_widestring& name);
