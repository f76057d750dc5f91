// The script world of one document (its own isolate and context, the
// object classes in their fixed order, the stack of event contexts and the
// set of running events), the process's runtime factory and the scripting
// module the reader creates first.
#pragma once

#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/base/vl_widestring.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_observable.h"
#include "reader/modules/JavaScript/vljs_engine.h"

class CJS_EventContext;
class CJS_FieldObjects;
class CRF_Reader;

// A pointer to a document that becomes empty when the document dies. The
// document is observable once the document layer makes it so; until then
// the runtime's owner (the document) outlives every use.
template <typename T, bool = std::is_base_of_v<vlcore::Observable, T>>
class CJS_WatchPtr {
 public:
  void Reset(T* object = nullptr) { ptr_.Reset(object); }
  T* Get() const { return ptr_.Get(); }

 private:
  vlcore::ObservedPtr<T> ptr_;
};

template <typename T>
class CJS_WatchPtr<T, false> {
 public:
  void Reset(T* object = nullptr) { ptr_ = object; }
  T* Get() const { return ptr_; }

 private:
  T* ptr_ = nullptr;
};

class CJS_Runtime : public IRF_JSRuntime, public CVLJS_Engine, public vlcore::Observable {
 public:
  // Makes the isolate and defines the classes; the caller has started the
  // engine (VLJS_StartEngine).
  // extraClasses: defines further classes after the fixed ones (programs
  // that embed their own objects; tests).
  explicit CJS_Runtime(CRF_Document* document, void (*extraClasses)(CJS_Runtime*) = nullptr);
  ~CJS_Runtime() override;

  // ---- IRF_JSRuntime
  IRF_JSContext* NewEventContext() override;
  void ReleaseEventContext(IRF_JSContext* context) override;
  IRF_JSContext* GetCurrentEventContext() override;
  CRF_Document* GetDocument() override { return document_.Get(); }
  bool IsRunningScript() override { return RunDepth() > 0; }

  CJS_EventContext* GetCurrentContext() const {
    return contexts_.empty() ? nullptr : contexts_.back().get();
  }

  // ---- running-event set: (target name, event kind)
  // True when the pair was not there yet.
  bool AddRunningEvent(const vl_widestring& target, int kind);
  void RemoveRunningEvent(const vl_widestring& target, int kind);
  bool HasRunningEvent(const vl_widestring& target, int kind) const;

  // Set by members that wait on a modal reader operation; script timers
  // skip their scripts meanwhile.
  bool IsBlocking() const { return blocking_; }
  void SetBlocking(bool blocking) { blocking_ = blocking; }

  // A number when the value is a number or numeric text, else the value.
  v8::Local<v8::Value> ToNumberIfNumeric(v8::Local<v8::Value> value);

  // The native of the global Document object.
  class CJS_Document* GetDocumentObject();
  // The runtime's Field objects, one per field.
  CJS_FieldObjects& GetFieldObjects() { return *fieldObjects_; }

 private:
  void DefineClasses();

  CJS_WatchPtr<CRF_Document> document_;
  std::unique_ptr<CJS_FieldObjects> fieldObjects_;
  std::vector<std::unique_ptr<CJS_EventContext>> contexts_;
  // Ordered by the name's code units, then the kind; the texts are shared,
  // not copied.
  struct RunningEventOrder {
    bool operator()(const std::pair<vl_widestring, int>& a, const std::pair<vl_widestring, int>& b) const {
      const int order = a.first.view().to_std().compare(b.first.view().to_std());
      return order != 0 ? order < 0 : a.second < b.second;
    }
  };
  std::set<std::pair<vl_widestring, int>, RunningEventOrder> runningEvents_;
  bool ownsIsolate_ = true;
  bool blocking_ = false;
};

// Scope that enters a runtime's isolate, a handle scope and its context.
class CJS_RuntimeScope {
 public:
  explicit CJS_RuntimeScope(CJS_Runtime* runtime)
      : isolateScope_(runtime->GetIsolate()),
        handleScope_(runtime->GetIsolate()),
        context_(runtime->GetContext()),
        contextScope_(context_) {}

 private:
  v8::Isolate::Scope isolateScope_;
  v8::HandleScope handleScope_;
  v8::Local<v8::Context> context_;
  v8::Context::Scope contextScope_;
};

class CJS_RuntimeFactory : public IRF_JSRuntimeFactory {
 public:
  CJS_RuntimeFactory() = default;
  IRF_JSRuntime* CreateRuntime(CRF_Document* document) override;
  void DestroyRuntime(IRF_JSRuntime* runtime) override;
  void Release() override;
  ~CJS_RuntimeFactory() override = default;

  int GetRefCount() const { return refCount_; }
  void AddRef() { ++refCount_; }

 private:
  // Whether this factory has seen the engine started; the engine itself is
  // process-wide state (VLJS_StartEngine) that outlives factories.
  bool started_ = false;
  int refCount_ = 1;
};

class CJS_Module : public IRF_Module, public IRF_AppEventHandler {
 public:
  explicit CJS_Module(CRF_Reader* reader);
  ~CJS_Module() override;
  void GetName(vl_bytestring& name) override;
  void Release() override { delete this; }
  void OnActivate(bool) override {}
  void OnPreferencesChanged(CRF_Preferences*) override {}

  // The module-table entry.
  static IRF_Module* Create(CRF_Reader* reader);

 private:
  CRF_Reader* reader_;
};

// The document's runtime, made on first use through the application's
// factory; null while there is no factory or scripting is switched off.
IRF_JSRuntime* CJS_GetDocumentRuntime(CRF_Document* document);
