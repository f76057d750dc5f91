#include "reader/modules/JavaScript/js_global.h"

#include "reader/modules/JavaScript/js_runtime.h"

namespace {

struct StoreHolder {
  std::unique_ptr<CJS_PersistentGlobals> store;
  int references = 0;
};

// GUI thread only, like every script object.
StoreHolder& Holder() {
  static StoreHolder holder;
  return holder;
}

// No storage is attached in this system: the store starts empty and its
// save on the last release has nowhere to go.
void AcquireStore() {
  StoreHolder& holder = Holder();
  if (holder.references++ == 0) holder.store = std::make_unique<CJS_PersistentGlobals>(nullptr, std::vector<uint8_t>());
}

void ReleaseStore() {
  StoreHolder& holder = Holder();
  if (holder.references == 0 || --holder.references > 0) return;
  holder.store->Save();
  holder.store.reset();
}

// The interceptors act only on a live global object of this class; anything
// else goes on to the ordinary handling of the property.
template <class Info>
CJS_Global* Native(const Info& info, CJS_Runtime*& runtime) {
  return cjs_detail::Native<CJS_Global>(info.Holder(), runtime);
}

std::string KeyOfName(v8::Isolate* isolate, v8::Local<v8::Name> name) {
  // Plain ASCII names are the same bytes in every code page the system
  // uses, so they skip the conversion.
  if (name->IsString()) {
    v8::Local<v8::String> text = name.As<v8::String>();
    if (text->IsOneByte()) {
      std::string key(static_cast<size_t>(text->Length()), '\0');
      text->WriteOneByte(isolate, reinterpret_cast<uint8_t*>(key.data()), 0, text->Length(),
                         v8::String::NO_NULL_TERMINATION);
      bool ascii = true;
      for (char byte : key) ascii = ascii && static_cast<unsigned char>(byte) < 128;
      if (ascii) return key;
    }
  }
  v8::String::Utf8Value utf8(isolate, name);
  if (!*utf8) return {};
  return CJS_Global::KeyOf(vl_widestring::from_utf8(*utf8, utf8.length()));
}

void Throw(CJS_Runtime* runtime, const char* member, const CJS_CallResult& result) {
  runtime->ThrowException(CJS_MemberErrorText(CJS_Global::kName, member, result.error));
}

void OnGet(v8::Local<v8::Name> name, const v8::PropertyCallbackInfo<v8::Value>& info) {
  CJS_Runtime* runtime = nullptr;
  CJS_Global* global = Native(info, runtime);
  if (!global) return;
  CJS_CallResult result = global->GetVariable(runtime, KeyOfName(info.GetIsolate(), name));
  if (!result.success)
    Throw(runtime, "GetProperty", result);
  else if (!result.value.IsEmpty())
    info.GetReturnValue().Set(result.value);
}

// A successful write is not claimed: the ordinary store on the object also
// takes place.
void OnSet(v8::Local<v8::Name> name, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<v8::Value>& info) {
  static bool storing = false;
  if (storing) return;
  CJS_Runtime* runtime = nullptr;
  CJS_Global* global = Native(info, runtime);
  if (!global) return;
  CJS_CallResult result = global->PutVariable(runtime, KeyOfName(info.GetIsolate(), name), value);
  if (!result.success) {
    Throw(runtime, "PutProperty", result);
    return;
  }
  // The engine does not store past an interceptor that reports every name
  // present, so the ordinary own property is made here.
  storing = true;
  const bool stored =
      info.Holder()->CreateDataProperty(info.GetIsolate()->GetCurrentContext(), name, value).FromMaybe(false);
  storing = false;
  if (stored) info.GetReturnValue().Set(value);
}

// Every string name is present, so `in` is true for any of them.
void OnQuery(v8::Local<v8::Name> name, const v8::PropertyCallbackInfo<v8::Integer>& info) {
  CJS_Runtime* runtime = nullptr;
  if (!Native(info, runtime)) return;
  const bool method = KeyOfName(info.GetIsolate(), name) == "setPersistent";
  info.GetReturnValue().Set(static_cast<int32_t>(method ? v8::DontDelete : v8::None));
}

// Not claimed either: an own property of that name is deleted as well; an
// unknown name fails silently.
void OnDelete(v8::Local<v8::Name> name, const v8::PropertyCallbackInfo<v8::Boolean>& info) {
  CJS_Runtime* runtime = nullptr;
  CJS_Global* global = Native(info, runtime);
  if (!global) return;
  (void)global->DeleteVariable(KeyOfName(info.GetIsolate(), name));
}

const CJS_MethodRow kGlobalMethods[] = {
    CJS_METHOD(CJS_Global, setPersistent),
};

}  // namespace

CJS_PersistentGlobals* CJS_Global::Store() { return Holder().store.get(); }

std::string CJS_Global::KeyOf(const vl_widestring& name) {
  vl_bytestring local = name.to_local();
  if (!local.is_empty() || name.is_empty())
    return std::string(local.c_str(), static_cast<size_t>(local.get_length()));
  // The code page cannot hold some character: convert character by
  // character, each one it cannot hold becoming its default character.
  std::string out;
  const char16_t* units = name.c_str();
  const int32_t length = name.get_length();
  for (int32_t i = 0; i < length;) {
    const int32_t count =
        (units[i] >= 0xD800 && units[i] < 0xDC00 && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) ? 2 : 1;
    vl_bytestring one = vl_widestring::construct(units + i, count).to_local();
    if (one.is_empty())
      out += '?';
    else
      out.append(one.c_str(), static_cast<size_t>(one.get_length()));
    i += count;
  }
  return out;
}

CJS_Global::CJS_Global(CJS_Runtime* runtime, v8::Local<v8::Object> object) : CJS_Object(runtime, object) {
  AcquireStore();
  if (runtime) LoadStoredVariables(runtime, object);
}

CJS_Global::~CJS_Global() {
  variables_.clear();
  ReleaseStore();
}

void CJS_Global::DefineClass(CJS_Runtime* runtime) {
  CJS_ClassTables tables;
  tables.methods = kGlobalMethods;
  tables.methodCount = std::size(kGlobalMethods);
  CJS_DefineNativeClass<CJS_Global>(runtime, VLJS_STATIC, tables);
  runtime->DefineObjectNamedHandler(
      classId, v8::NamedPropertyHandlerConfiguration(OnGet, OnSet, OnQuery, OnDelete, nullptr, v8::Local<v8::Value>(),
                                                     v8::PropertyHandlerFlags::kOnlyInterceptStrings));
}

const CJS_GlobalValue* CJS_Global::Find(const std::string& name) const {
  auto it = variables_.find(name);
  return it == variables_.end() ? nullptr : it->second.get();
}

CJS_CallResult CJS_Global::SetVariable(const std::string& name, uint8_t kind, double number, bool boolean,
                                       const std::string& text, v8::Local<v8::Object> object, bool persistent) {
  if (name.empty()) return CJS_CallResult::Fail(21);
  if (kind > CJS_GlobalValue::kNull) return CJS_CallResult::Fail(20);
  std::unique_ptr<CJS_GlobalValue>& slot = variables_[name];
  if (!slot) {
    slot = std::make_unique<CJS_GlobalValue>();
    slot->persistent = persistent;
  } else if (slot->deleted || slot->kind != kind) {
    slot->boolean = false;
    slot->number = 0;
    slot->text.clear();
  }
  slot->kind = kind;
  slot->deleted = false;
  switch (kind) {
    case CJS_GlobalValue::kNumber:
      slot->number = number;
      break;
    case CJS_GlobalValue::kBoolean:
      slot->boolean = boolean;
      break;
    case CJS_GlobalValue::kText:
      slot->text = text;
      break;
    case CJS_GlobalValue::kObject:
      slot->object.Reset();
      if (!object.IsEmpty()) slot->object.Reset(GetIsolate(), object);
      break;
    default:
      break;
  }
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Global::PutVariable(CJS_Runtime* runtime, const std::string& name, v8::Local<v8::Value> value) {
  if (value->IsNumber())
    return SetVariable(name, CJS_GlobalValue::kNumber, value.As<v8::Number>()->Value(), false, {}, {}, false);
  if (value->IsBoolean())
    return SetVariable(name, CJS_GlobalValue::kBoolean, 0, value->BooleanValue(GetIsolate()), {}, {}, false);
  if (value->IsString())
    return SetVariable(name, CJS_GlobalValue::kText, 0, false, KeyOf(runtime->ToWideString(value)), {}, false);
  if (!value->IsObject()) {
    if (value->IsNull()) return SetVariable(name, CJS_GlobalValue::kNull, 0, false, {}, {}, false);
    if (value->IsUndefined()) {
      (void)DeleteVariable(name);
      return CJS_CallResult::Ok();
    }
    return CJS_CallResult::Fail(20);
  }
  return SetVariable(name, CJS_GlobalValue::kObject, 0, false, {}, value.As<v8::Object>(), false);
}

CJS_CallResult CJS_Global::GetVariable(CJS_Runtime* runtime, const std::string& name) {
  auto it = variables_.find(name);
  if (it == variables_.end() || it->second->deleted) return CJS_CallResult::Ok();
  const CJS_GlobalValue& value = *it->second;
  v8::Isolate* isolate = GetIsolate();
  switch (value.kind) {
    case CJS_GlobalValue::kNumber:
      return CJS_CallResult::Ok(v8::Number::New(isolate, value.number));
    case CJS_GlobalValue::kBoolean:
      return CJS_CallResult::Ok(v8::Boolean::New(isolate, value.boolean));
    case CJS_GlobalValue::kText:
      return CJS_CallResult::Ok(
          runtime->NewString(vl_widestring::from_local_bytestring(vl_bytestring::construct(
              value.text.data(), static_cast<int32_t>(value.text.size())))));
    case CJS_GlobalValue::kObject:
      if (value.object.IsEmpty()) return CJS_CallResult::Ok();
      return CJS_CallResult::Ok(value.object.Get(isolate));
    case CJS_GlobalValue::kNull:
      return CJS_CallResult::Ok(v8::Null(isolate));
    default:
      return CJS_CallResult::Fail(20);
  }
}

CJS_CallResult CJS_Global::DeleteVariable(const std::string& name) {
  auto it = variables_.find(name);
  if (it == variables_.end()) return CJS_CallResult::Fail(21);
  it->second->deleted = true;
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Global::SetPersistentFlag(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() != 2) return CJS_CallResult::Fail(2);
  auto it = variables_.find(KeyOf(runtime->ToWideString(args[0])));
  if (it == variables_.end() || it->second->deleted) return CJS_CallResult::Fail(14);
  it->second->persistent = args[1]->BooleanValue(GetIsolate());
  return CJS_CallResult::Ok();
}

void CJS_Global::LoadStoredVariables(CJS_Runtime* runtime, v8::Local<v8::Object> object) {
  CJS_PersistentGlobals* store = Store();
  if (!store || store->Variables().empty()) return;
  v8::Isolate* isolate = GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  for (const auto& record : store->Variables()) {
    const bool persistent = record->persistent;
    v8::Local<v8::Value> value;
    v8::Local<v8::Object> made;
    switch (record->kind) {
      case CJS_GlobalVariable::kNumber:
        SetVariable(record->name, record->kind, record->number, false, {}, {}, persistent);
        value = v8::Number::New(isolate, record->number);
        break;
      case CJS_GlobalVariable::kBoolean:
        SetVariable(record->name, record->kind, 0, record->boolean, {}, {}, persistent);
        value = v8::Boolean::New(isolate, record->boolean);
        break;
      case CJS_GlobalVariable::kText:
        SetVariable(record->name, record->kind, 0, false, record->text, {}, persistent);
        value = runtime->NewString(vl_widestring::from_utf8(record->text.data(), static_cast<int32_t>(record->text.size())));
        break;
      case CJS_GlobalVariable::kObject:
        made = v8::Object::New(isolate);
        FillObjectFromRecord(runtime, made, *record, 0);
        SetVariable(record->name, record->kind, 0, false, {}, made, persistent);
        value = made;
        break;
      case CJS_GlobalVariable::kNull:
        SetVariable(record->name, record->kind, 0, false, {}, {}, persistent);
        value = v8::Null(isolate);
        break;
      default:
        continue;
    }
    const vl_widestring name = vl_widestring::from_local_bytestring(
        vl_bytestring::construct(record->name.data(), static_cast<int32_t>(record->name.size())));
    if (object->Set(context, runtime->NewString(name), value).IsNothing()) return;
  }
}

void CJS_Global::FillObjectFromRecord(CJS_Runtime* runtime, v8::Local<v8::Object> object,
                                      const CJS_GlobalVariable& record, int depth) {
  if (!GetRuntime() || depth >= kMaxObjectDepth) return;
  v8::Isolate* isolate = GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  for (const auto& entry : record.properties) {
    v8::Local<v8::Value> value;
    switch (entry->kind) {
      case CJS_GlobalVariable::kNumber:
        value = v8::Number::New(isolate, entry->number);
        break;
      case CJS_GlobalVariable::kBoolean:
        value = v8::Boolean::New(isolate, entry->boolean);
        break;
      case CJS_GlobalVariable::kText:
        value = runtime->NewString(vl_widestring::from_utf8(entry->text.data(), static_cast<int32_t>(entry->text.size())));
        break;
      case CJS_GlobalVariable::kNull:
        value = v8::Null(isolate);
        break;
      case CJS_GlobalVariable::kObject: {
        v8::Local<v8::Object> inner = v8::Object::New(isolate);
        FillObjectFromRecord(runtime, inner, *entry, depth + 1);
        value = inner;
        break;
      }
      default:
        continue;
    }
    if (object->Set(context, runtime->NewString(vl_widestring::from_utf8(entry->name.c_str())), value).IsNothing()) return;
  }
}
