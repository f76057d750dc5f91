#include "reader/modules/JavaScript/js_object.h"

#include <QCoreApplication>

#include "reader/modules/JavaScript/js_runtime.h"

namespace {

const char* const kMessages[] = {
    "Alert",
    "Incorrect number of parameters passed to function.",
    "The input value is invalid.",
    "The input value is too long.",
    "The input value can't be parsed as a valid date/time (%ls).",
    "The input value must be greater than or equal to %ls and less than or equal to %ls.",
    "The input value must be greater than or equal to %ls.",
    "The input value must be less than or equal to %ls.",
    "Operation not supported.",
    "System is busy.",
    "Duplicate formfield event found.",
    "The second parameter can't be converted to a Date.",
    "The second parameter is an invalid Date.",
    "Global value not found.",
    "Cannot assign to readonly property.",
    "Incorrect parameter type.",
    "Incorrect parameter value.",
    "Permission denied.",
    "Object no longer exists.",
    "Object is of the wrong type.",
    "Unknown property.",
    "Set not possible, invalid or unknown.",
    "User gesture required.",
    "Too many occurances.",
    "Unknown method.",
};

}  // namespace

vl_widestring CJS_ToWide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

QString CJS_ToQString(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

vl_widestring CJS_GetMessageText(int number) {
  if (number < 1 || number > static_cast<int>(std::size(kMessages))) return {};
  return CJS_ToWide(QCoreApplication::translate("JavaScript", kMessages[number - 1]));
}

vl_widestring CJS_MemberErrorText(const char* object, const char* member, const vl_widestring& text) {
  QString out = QString::fromUtf8(object ? object : "");
  if (member) out += QLatin1Char('.') + QString::fromUtf8(member);
  out += QStringLiteral(": ") + CJS_ToQString(text);
  return CJS_ToWide(out);
}

CJS_CallResult CJS_CallResult::Fail(int messageNumber) { return Fail(CJS_GetMessageText(messageNumber)); }

CJS_Object::CJS_Object(CJS_Runtime* runtime, v8::Local<v8::Object> object)
    : isolate_(object->GetIsolate()), object_(isolate_, object), runtime_(runtime) {
  object_.SetWeak();
}

CJS_Object::~CJS_Object() {
  runtime_.Reset();
  object_.Reset();
}

void CJS_DefineConstants(CVLJS_Engine* engine, int classId, const CJS_ConstantRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (rows[i].kind == 0)
      engine->DefineObjectConstant(classId, rows[i].name, rows[i].number);
    else
      engine->DefineObjectConstant(classId, rows[i].name, rows[i].text);
  }
}

void CJS_DefineProperties(CVLJS_Engine* engine, int classId, const CJS_PropertyRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) engine->DefineObjectProperty(classId, rows[i].name, rows[i].getter, rows[i].setter);
}

void CJS_DefineMethods(CVLJS_Engine* engine, int classId, const CJS_MethodRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) engine->DefineObjectMethod(classId, rows[i].name, rows[i].method);
}

int CJS_DefineClass(CVLJS_Engine* engine, const char* name, int kind, CVLJS_ConstructorHook constructor,
                    const CJS_ClassTables& tables) {
  int id = engine->DefineObjectClass(name, kind, constructor, constructor ? CJS_DestructorHook : nullptr);
  CJS_DefineConstants(engine, id, tables.constants, tables.constantCount);
  CJS_DefineProperties(engine, id, tables.properties, tables.propertyCount);
  CJS_DefineMethods(engine, id, tables.methods, tables.methodCount);
  return id;
}

void CJS_DestructorHook(v8::Local<v8::Object> object) {
  CVLJS_PerObjectData* data = CVLJS_PerObjectData::Get(object);
  if (data) data->native.reset();
}

void CJS_BindNative(v8::Local<v8::Object> object, CJS_Object* native) {
  CVLJS_PerObjectData* data = CVLJS_PerObjectData::Get(object);
  if (data)
    data->native.reset(native);
  else
    delete native;
}

CJS_Runtime* CJS_EngineRuntime(CVLJS_Engine* engine) { return static_cast<CJS_Runtime*>(engine); }

namespace cjs_detail {

void Report(CJS_Runtime* runtime, const CJS_CallResult& result, const char* object, const char* member,
            v8::ReturnValue<v8::Value> out) {
  if (result.success) {
    if (!result.value.IsEmpty()) out.Set(result.value);
    return;
  }
  runtime->ThrowException(CJS_MemberErrorText(object, member, result.error));
}

void ReportSet(CJS_Runtime* runtime, const CJS_CallResult& result, const char* object, const char* member) {
  if (!result.success) runtime->ThrowException(CJS_MemberErrorText(object, member, result.error));
}

}  // namespace cjs_detail
