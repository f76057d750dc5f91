#include "reader/modules/JavaScript/js_glue.h"

#include "reader/modules/JavaScript/js_runtime.h"

CJS_CallResult RefuseNotSupported() { return CJS_CallResult::Fail(9); }

CJS_CallResult RefuseReadOnly() { return CJS_CallResult::Fail(15); }

namespace cjs_detail {

CJS_Runtime* GlobalRuntime(v8::Local<v8::Object> holder) {
  CVLJS_PerObjectData* data = CVLJS_PerObjectData::Get(holder);
  CJS_Object* native = data ? data->native.get() : nullptr;
  if (!native) {
    // The global proxy carries nothing; its prototype is the bound global.
    v8::Local<v8::Value> prototype = holder->GetPrototype();
    data = prototype->IsObject() ? CVLJS_PerObjectData::Get(prototype.As<v8::Object>()) : nullptr;
    native = data ? data->native.get() : nullptr;
  }
  return native ? native->GetRuntime() : nullptr;
}

}  // namespace cjs_detail

vl_widestring VLJS_Trimmed(const vl_widestring& text) {
  vl_widestring out = text;
  out.trim_right();
  out.trim_left();
  return out;
}

vl_bytestring VLJS_Trimmed(const vl_bytestring& text) {
  const char* bytes = text.c_str();
  int32_t end = text.get_length();
  // Bytes above 127 belong to multi-byte characters of the code page and
  // are never white space on their own.
  auto space = [](char byte) {
    const auto unit = static_cast<unsigned char>(byte);
    return unit < 128 && vl_is_unicode_space(static_cast<char16_t>(unit));
  };
  while (end > 0 && space(bytes[end - 1])) --end;
  int32_t begin = 0;
  while (begin < end && space(bytes[begin])) ++begin;
  if (begin == 0 && end == text.get_length()) return text;
  return vl_bytestring::construct(bytes + begin, end - begin);
}

vl_widestring VLJS_Prepend(const vl_widestring& text, char16_t unit) {
  const char16_t front[] = {unit, 0};
  vl_widestring out = vl_widestring::construct(front, 1);
  out += text.view();
  return out;
}
