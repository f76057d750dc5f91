// The script object Annot: one annotation of a page, held weakly; a script
// reads its subtype and name and shows or hides it.
#pragma once

#include "reader/framework/annot/rf_annot.h"
#include "reader/modules/JavaScript/js_object.h"
#include "reader/modules/JavaScript/js_runtime.h"

class CJS_Annot : public CJS_Object {
 public:
  static constexpr char kName[] = "Annot";
  static inline int classId = -1;
  using CJS_Object::CJS_Object;
  ~CJS_Annot() override { annot_.Reset(); }

  static void DefineClass(CJS_Runtime* runtime);
  void SetAnnot(CRF_Annot* annot) { annot_.Reset(annot); }
  CRF_Annot* GetAnnot() const { return annot_.Get(); }

  CJS_CallResult get_hidden(CJS_Runtime* runtime);
  CJS_CallResult set_hidden(CJS_Runtime* runtime, v8::Local<v8::Value> value);
  CJS_CallResult get_name(CJS_Runtime* runtime);
  CJS_CallResult set_name(CJS_Runtime* runtime, v8::Local<v8::Value> value);
  CJS_CallResult get_type(CJS_Runtime* runtime);
  CJS_CallResult set_type(CJS_Runtime* runtime, v8::Local<v8::Value> value);

 private:
  vlcore::ObservedPtr<CRF_Annot> annot_;
};
