// The script object global: variables that outlive one script run, kept per
// document runtime. Reads, writes, `in` and `delete` on it go through named
// interceptors to the variable table; the process-wide persistent store is
// referenced for the object's life and its records seed the table.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "reader/modules/JavaScript/js_globals.h"
#include "reader/modules/JavaScript/js_object.h"

struct CJS_GlobalValue {
  enum : uint8_t { kNumber = 0, kBoolean = 1, kText = 2, kObject = 3, kNull = 4 };
  uint8_t kind = kNumber;
  bool boolean = false;
  double number = 0;
  std::string text;  // local code page
  v8::Global<v8::Object> object;
  bool persistent = false;
  bool deleted = false;
};

class CJS_Global : public CJS_Object {
 public:
  static constexpr char kName[] = "global";
  static inline int classId = -1;
  // Stored objects nest no deeper than this when they are rebuilt.
  static constexpr int kMaxObjectDepth = 32;

  CJS_Global(CJS_Runtime* runtime, v8::Local<v8::Object> object);
  ~CJS_Global() override;

  static void DefineClass(CJS_Runtime* runtime);
  // The process-wide store while at least one global object lives (the
  // first creates it, the last saves and deletes it); null otherwise.
  static CJS_PersistentGlobals* Store();

  // The key of a script name: its text in the local code page.
  static std::string KeyOf(const vl_widestring& name);

  CJS_CallResult SetVariable(const std::string& name, uint8_t kind, double number, bool boolean,
                             const std::string& text, v8::Local<v8::Object> object, bool persistent);
  CJS_CallResult PutVariable(CJS_Runtime* runtime, const std::string& name, v8::Local<v8::Value> value);
  // Ok without value when the ordinary lookup should go on.
  CJS_CallResult GetVariable(CJS_Runtime* runtime, const std::string& name);
  CJS_CallResult DeleteVariable(const std::string& name);
  CJS_CallResult SetPersistentFlag(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult setPersistent(CJS_Runtime* runtime, const CJS_Args& args) { return SetPersistentFlag(runtime, args); }

  const CJS_GlobalValue* Find(const std::string& name) const;

 private:
  void LoadStoredVariables(CJS_Runtime* runtime, v8::Local<v8::Object> object);
  void FillObjectFromRecord(CJS_Runtime* runtime, v8::Local<v8::Object> object, const CJS_GlobalVariable& record,
                            int depth);

  std::map<std::string, std::unique_ptr<CJS_GlobalValue>> variables_;
};
