/*
 * Converts between script colour arrays and CPDW_Color, and implements the script object color on
 * top of that. Reading a property turns the stored colour into a new array and writing one parses
 * an array back, so scripts do not share an array with the object. convert and equal go through
 * the same two conversions and leave the CPDW_Color work to ConvertTo.
 */
#include "reader/modules/JavaScript/js_color.h"

#include <cmath>

namespace {

// Exact comparison: same length, every unit equal and in 1..127.
bool IsName(const vl_widestring& text, const char* name) {
  return text.equals_ascii(vl_bytestring_view(name));
}

// Any name other than the three tested, "T" as well as a misspelt one, gives transparent.
int KindOfName(const vl_widestring& text) {
  if (IsName(text, "G")) return CPDW_Color::kind_gray;
  if (IsName(text, "RGB")) return CPDW_Color::kind_rgb;
  if (IsName(text, "CMYK")) return CPDW_Color::kind_cmyk;
  return CPDW_Color::kind_transparent;
}

}  // namespace

// Reading an element can run script code through a getter, so the order of reads is visible to
// scripts. ["G", 0.5, 1] reads just two elements, and ["RGB", 1] gives 1, 0, 0 because missing
// components count as 0.
CPDW_Color CJS_ArrayToColor(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  v8::Local<v8::Array> array = runtime->ToArray(value);
  if (array.IsEmpty() || array->Length() < 1) return CPDW_Color();
  v8::Local<v8::Context> context = runtime->GetContext();
  const uint32_t length = array->Length();
  auto element = [&](uint32_t i) -> v8::Local<v8::Value> {
    v8::Local<v8::Value> out;
    return array->Get(context, i).ToLocal(&out) ? out : v8::Local<v8::Value>();
  };
  // Components are read in order and only when reached.
  auto component = [&](uint32_t i) -> float {
    if (i >= length) return 0;
    v8::Local<v8::Value> item = element(i);
    if (item.IsEmpty()) return 0;
    return static_cast<float>(item->NumberValue(context).FromMaybe(0));
  };
  const vl_widestring type = runtime->ToWideString(element(0));
  if (IsName(type, "T")) return CPDW_Color();
  // Each component is fetched just before the first type that needs it is tested. An unknown type
  // name therefore has all four read before the result falls back to transparent.
  const float c1 = component(1);
  if (IsName(type, "G")) return CPDW_Color(CPDW_Color::kind_gray, c1);
  const float c2 = component(2);
  const float c3 = component(3);
  if (IsName(type, "RGB")) return CPDW_Color(CPDW_Color::kind_rgb, c1, c2, c3);
  const float c4 = component(4);
  if (IsName(type, "CMYK")) return CPDW_Color(CPDW_Color::kind_cmyk, c1, c2, c3, c4);
  return CPDW_Color();
}

v8::Local<v8::Array> CJS_ColorToArray(CJS_Runtime* runtime, const CPDW_Color& color) {
  static const char* const kTypes[] = {"T", "G", "RGB", "CMYK"};
  // kind indexes both kTypes and used, so the tables must follow the numbering of the kinds, and
  // this check keeps the index inside them. Kind 2 with 1, 0, 0 becomes the four elements ["RGB",
  // 1, 0, 0].
  if (color.kind < 0 || color.kind > 3) return {};
  const int used[] = {0, 1, 3, 4};
  const float parts[] = {color.c1, color.c2, color.c3, color.c4};
  v8::Isolate* isolate = runtime->GetIsolate();
  v8::Local<v8::Context> context = runtime->GetContext();
  v8::Local<v8::Array> array = v8::Array::New(isolate, used[color.kind] + 1);
  if (array->Set(context, 0, v8::String::NewFromUtf8(isolate, kTypes[color.kind]).ToLocalChecked()).IsNothing())
    return {};
  for (int i = 0; i < used[color.kind]; ++i)
    if (array->Set(context, i + 1, v8::Number::New(isolate, static_cast<double>(parts[i]))).IsNothing()) return {};
  return array;
}

// A colour that cannot be put into an array reads as an empty array, so scripts get an array in
// either case.
CJS_CallResult CJS_Color::Read(CJS_Runtime* runtime, const CPDW_Color& color) {
  v8::Local<v8::Array> array = CJS_ColorToArray(runtime, color);
  return CJS_CallResult::Ok(array.IsEmpty() ? v8::Array::New(runtime->GetIsolate()) : array);
}

// A value that is no array fails with 16 and leaves the colour alone. An array that cannot be
// understood is accepted and sets transparent.
CJS_CallResult CJS_Color::Write(CJS_Runtime* runtime, CPDW_Color& color, v8::Local<v8::Value> value) {
  if (value.IsEmpty() || !value->IsArray()) return CJS_CallResult::Fail(16);
  color = CJS_ArrayToColor(runtime, value);
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Color::convert(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() < 2) return CJS_CallResult::Fail(2);
  if (!args[0]->IsArray()) return CJS_CallResult::Fail(16);
  const int target = KindOfName(runtime->ToWideString(args[1]));
  const CPDW_Color converted = CJS_ArrayToColor(runtime, args[0]).ConvertTo(target);
  return Read(runtime, converted);
}

CJS_CallResult CJS_Color::equal(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() < 2) return CJS_CallResult::Fail(2);
  if (!args[0]->IsArray() || !args[1]->IsArray()) return CJS_CallResult::Fail(16);
  CPDW_Color a = CJS_ArrayToColor(runtime, args[0]);
  CPDW_Color b = CJS_ArrayToColor(runtime, args[1]);
  // The two colours are compared in the higher of their kinds: a gray and an RGB colour are both
  // converted to RGB first, so the order of the arguments does not decide the kind.
  const int common = a.kind > b.kind ? a.kind : b.kind;
  a = a.ConvertTo(common);
  b = b.ConvertTo(common);
  bool same = a.kind == b.kind;
  const float pa[] = {a.c1, a.c2, a.c3, a.c4};
  const float pb[] = {b.c1, b.c2, b.c3, b.c4};
  // Compares all four components with a tolerance, so 0.5 and 0.50005 count as equal and 0.5 and
  // 0.501 do not. A NaN fails both comparisons and makes the colours differ.
  for (int i = 0; same && i < 4; ++i) {
    const double difference = static_cast<double>(pa[i] - pb[i]);
    same = difference > -0.0001 && difference < 0.0001;
  }
  return CJS_CallResult::Ok(v8::Boolean::New(runtime->GetIsolate(), same));
}

namespace {

#define COLOR_PROPERTY(name) CJS_PROPERTY(CJS_Color, name)
const CJS_PropertyRow kColorProperties[] = {
    COLOR_PROPERTY(black), COLOR_PROPERTY(blue),    COLOR_PROPERTY(cyan), COLOR_PROPERTY(dkGray),
    COLOR_PROPERTY(gray),  COLOR_PROPERTY(green),   COLOR_PROPERTY(ltGray), COLOR_PROPERTY(magenta),
    COLOR_PROPERTY(red),   COLOR_PROPERTY(transparent), COLOR_PROPERTY(white), COLOR_PROPERTY(yellow),
};
#undef COLOR_PROPERTY
const CJS_MethodRow kColorMethods[] = {CJS_METHOD(CJS_Color, convert), CJS_METHOD(CJS_Color, equal)};

}  // namespace

// The tables are static and hold no colours; the twelve default colours are members of each
// CJS_Color object.
void CJS_Color::DefineClass(CJS_Runtime* runtime) {
  CJS_ClassTables tables;
  tables.properties = kColorProperties;
  tables.propertyCount = std::size(kColorProperties);
  tables.methods = kColorMethods;
  tables.methodCount = std::size(kColorMethods);
  CJS_DefineNativeClass<CJS_Color>(runtime, VLJS_STATIC, tables);
}
