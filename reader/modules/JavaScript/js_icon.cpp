#include "reader/modules/JavaScript/js_icon.h"

#include "reader/modules/JavaScript/js_glue.h"
#include "reader/modules/JavaScript/js_runtime.h"

namespace {

const CJS_PropertyRow kIconProperties[] = {
    CJS_PROPERTY(CJS_Icon, name),
};

}  // namespace

void CJS_Icon::DefineClass(CJS_Runtime* runtime) {
  CJS_ClassTables tables;
  tables.properties = kIconProperties;
  tables.propertyCount = std::size(kIconProperties);
  CJS_DefineNativeClass<CJS_Icon>(runtime, VLJS_DYNAMIC, tables);
}

CJS_CallResult CJS_Icon::get_name(CJS_Runtime* runtime) { return CJS_CallResult::Ok(runtime->NewString(name_)); }

CJS_CallResult CJS_Icon::set_name(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseReadOnly(); }

v8::Local<v8::Object> CJS_NewIcon(CJS_Runtime* runtime, const vl_widestring& name) {
  v8::Local<v8::Object> object = runtime->NewBoundObject(CJS_Icon::classId, false);
  if (object.IsEmpty()) return object;
  CVLJS_PerObjectData* data = CVLJS_PerObjectData::Get(object);
  if (!data || data->classId != CJS_Icon::classId || !data->native) return {};
  static_cast<CJS_Icon*>(data->native.get())->SetIconName(name);
  return object;
}
