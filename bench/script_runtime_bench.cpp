// Runtime creation and one compile + run through the engine, against bare
// V8 isolates, contexts and scripts with the same flags.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QMutexLocker>
#include <memory>

#include "engine/base/vl_global_context.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/js_object.h"

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {CJS_Module::Create};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

class BenchReader : public CRF_Reader {
 public:
  bool IsToolVisible(const QString&) override { return false; }
  void SetToolVisible(const QString&, bool) override {}
  int OpenFile(const QString&, int) override { return 0; }
  int SaveCurrentDocument() override { return 0; }
  int SaveAs(const QString&) override { return 0; }
  int CloseDocumentWindow(CRF_Document*) override { return 0; }
  int ActivateFrameWindow(void*) override { return 0; }
  int ActivateDocumentWindow(CRF_Document*) override { return 0; }
  void OnDocModifiedStateChanged(CRF_Document*, bool) override {}
  void SetFullScreen(bool) override {}
  void UpdateToolState() override {}
  void UpdateUIState() override {}
  bool PostCommand(const QString&) override { return false; }
};

struct Setting {
  Setting() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_script_runtime";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    vl_global_context_init();
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReaderBench"), QDir::tempPath());
    reader = std::make_unique<BenchReader>();
    document = std::make_unique<CRF_Document>(reader.get());
    VLJS_StartEngine();
  }
  QApplication* app;
  std::unique_ptr<BenchReader> reader;
  std::unique_ptr<CRF_Document> document;
};

Setting& Shared() {
  static Setting setting;
  return setting;
}

void BM_RuntimeCreateRelease(benchmark::State& state) {
  CRF_Document* document = Shared().document.get();
  for (auto _ : state) {
    auto runtime = std::make_unique<CJS_Runtime>(document);
    benchmark::DoNotOptimize(runtime.get());
  }
}
BENCHMARK(BM_RuntimeCreateRelease)->Unit(benchmark::kMicrosecond);

void BM_BareIsolateAndContext(benchmark::State& state) {
  Shared();
  for (auto _ : state) {
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = VLJS_GetArrayBufferAllocator();
    v8::Isolate* isolate = v8::Isolate::New(params);
    {
      v8::Isolate::Scope isolateScope(isolate);
      v8::HandleScope scope(isolate);
      v8::Local<v8::Context> context = v8::Context::New(isolate);
      benchmark::DoNotOptimize(context);
    }
    isolate->Dispose();
  }
}
BENCHMARK(BM_BareIsolateAndContext)->Unit(benchmark::kMicrosecond);

void BM_EngineCompileRun(benchmark::State& state) {
  CJS_Runtime runtime(Shared().document.get());
  CJS_RuntimeScope scope(&runtime);
  const vl_widestring script = CJS_ToWide(QStringLiteral("event.rc = true; 1"));
  for (auto _ : state) {
    v8::HandleScope inner(runtime.GetIsolate());
    v8::Local<v8::Value> result;
    CVLJS_ScriptError error;
    benchmark::DoNotOptimize(runtime.RunScript(script, result, error));
  }
}
BENCHMARK(BM_EngineCompileRun);

void BM_BareCompileRun(benchmark::State& state) {
  Shared();
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = VLJS_GetArrayBufferAllocator();
  v8::Isolate* isolate = v8::Isolate::New(params);
  {
    v8::Isolate::Scope isolateScope(isolate);
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope contextScope(context);
    v8::Local<v8::Object> event = v8::Object::New(isolate);
    context->Global()->Set(context, v8::String::NewFromUtf8Literal(isolate, "event"), event).Check();
    for (auto _ : state) {
      v8::HandleScope inner(isolate);
      v8::TryCatch tryCatch(isolate);
      v8::Local<v8::String> text = v8::String::NewFromUtf8Literal(isolate, "event.rc = true; 1");
      v8::Local<v8::Script> script = v8::Script::Compile(context, text).ToLocalChecked();
      benchmark::DoNotOptimize(script->Run(context));
    }
  }
  isolate->Dispose();
}
BENCHMARK(BM_BareCompileRun);

// The full calling protocol: lock, new context, keystroke setter, run, release.
void BM_RunEventScriptProtocol(benchmark::State& state) {
  CRF_Document* document = Shared().document.get();
  CJS_Runtime runtime(document);
  const vl_widestring script = CJS_ToWide(QStringLiteral("event.rc = true"));
  vl_widestring change, value, error;
  int selEnd = 0, selStart = 0;
  bool rc = false;
  for (auto _ : state) {
    QMutexLocker locker(&document->lock);
    IRF_JSContext* context = runtime.NewEventContext();
    context->SetFieldKeystrokeEvent(change, vl_widestring(), false, false, selEnd, selStart, false, nullptr, value,
                                    false, false, rc);
    benchmark::DoNotOptimize(context->RunEventScript(script, error));
    runtime.ReleaseEventContext(context);
  }
}
BENCHMARK(BM_RunEventScriptProtocol);

void BM_BareCompileRunEventText(benchmark::State& state) {
  Shared();
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = VLJS_GetArrayBufferAllocator();
  v8::Isolate* isolate = v8::Isolate::New(params);
  {
    v8::Isolate::Scope isolateScope(isolate);
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope contextScope(context);
    context->Global()->Set(context, v8::String::NewFromUtf8Literal(isolate, "event"), v8::Object::New(isolate)).Check();
    for (auto _ : state) {
      v8::HandleScope inner(isolate);
      v8::TryCatch tryCatch(isolate);
      v8::Local<v8::String> text = v8::String::NewFromUtf8Literal(isolate, "event.rc = true");
      benchmark::DoNotOptimize(v8::Script::Compile(context, text).ToLocalChecked()->Run(context));
    }
  }
  isolate->Dispose();
}
BENCHMARK(BM_BareCompileRunEventText);

}  // namespace
