// The interfaces through which the reader layer reaches the script engine.
// The script module implements them; the application object holds the one
// factory of the process, and each document keeps the runtime made for it.
// Slot order is declaration order (the destructors come last).
#pragma once

class CRF_Document;
class IRF_JSContext;

// The script world of one document.
class IRF_JSRuntime {
 public:
  // A new event context, pushed on the runtime's context stack.
  virtual IRF_JSContext* NewEventContext() = 0;
  // Destroys the top context and pops it (the argument is not consulted);
  // nothing happens with an empty stack.
  virtual void ReleaseEventContext(IRF_JSContext* context) = 0;
  // The top context, or null.
  virtual IRF_JSContext* GetCurrentEventContext() = 0;
  // The document the runtime serves, or null after it died.
  virtual CRF_Document* GetDocument() = 0;
  virtual ~IRF_JSRuntime() = default;
};

// One per process: made by the script module, released by the application
// object's teardown.
class IRF_JSRuntimeFactory {
 public:
  // A new runtime for the document, owned by the caller until handed back.
  virtual IRF_JSRuntime* CreateRuntime(CRF_Document* document) = 0;
  virtual void DestroyRuntime(IRF_JSRuntime* runtime) = 0;
  // Drops one reference; the last one destroys the factory.
  virtual void Release() = 0;
  virtual ~IRF_JSRuntimeFactory() = default;
};
