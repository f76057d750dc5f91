// Runtime creation and one compile + run through the engine, against bare
// V8 isolates, contexts and scripts with the same flags.
#include <benchmark/benchmark.h>

#include "bench/script_bench_support.h"

#include <QApplication>
#include <QDir>
#include <QMutexLocker>
#include <memory>

#include "engine/base/vl_global_context.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/js_object.h"


namespace {


// Nothing is added to the base: no file is loaded, and the benchmarks make their own runtimes on
// the shared, empty document.
struct Setting : ScriptBenchReader {};

// The first call starts the application and the script engine, and later calls return the same
// setting. The benchmarks call it before their loops, so the start-up is not timed.
Setting& Shared() {
  static Setting setting;
  return setting;
}

void BM_RuntimeCreateRelease(benchmark::State& state) {
  CRF_Document* document = Shared().document.get();
  for (auto _ : state) {
    // The pointer goes out of scope at the end of each iteration, so the release is timed together
    // with the creation.
    auto runtime = std::make_unique<CJS_Runtime>(document);
    benchmark::DoNotOptimize(runtime.get());
  }
}
BENCHMARK(BM_RuntimeCreateRelease)->Unit(benchmark::kMicrosecond);

void BM_BareIsolateAndContext(benchmark::State& state) {
  // Called for its effect alone: V8 must be started before an isolate can be made, and building
  // the setting does that.
  Shared();
  for (auto _ : state) {
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = VLJS_GetArrayBufferAllocator();
    v8::Isolate* isolate = v8::Isolate::New(params);
    {
      // The inner block closes the handle and isolate scopes before Dispose, since an isolate must
      // not be disposed of while it is still entered.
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
  // One runtime serves the whole loop and the script text is converted ahead of it, so creating
  // them is not part of the figure.
  CJS_Runtime runtime(Shared().document.get());
  CJS_RuntimeScope scope(&runtime);
  const vl_widestring script = CJS_ToWide(QStringLiteral("event.rc = true; 1"));
  for (auto _ : state) {
    // Without a scope per iteration the result handles would add up until the runtime scope
    // closes.
    v8::HandleScope inner(runtime.GetIsolate());
    v8::Local<v8::Value> result;
    CVLJS_ScriptError error;
    benchmark::DoNotOptimize(runtime.RunScript(script, result, error));
  }
}
BENCHMARK(BM_EngineCompileRun);

// Bare V8: one isolate and context with an `event` object, the text
// compiled and run on every iteration.
void BareCompileRun(benchmark::State& state, const char* text) {
  Shared();
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = VLJS_GetArrayBufferAllocator();
  v8::Isolate* isolate = v8::Isolate::New(params);
  {
    v8::Isolate::Scope isolateScope(isolate);
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope contextScope(context);
    // The scripts assign to event.rc, and without this object that would throw a ReferenceError. A
    // plain object is enough, as nothing reads the property back.
    context->Global()->Set(context, v8::String::NewFromUtf8Literal(isolate, "event"), v8::Object::New(isolate)).Check();
    for (auto _ : state) {
      v8::HandleScope inner(isolate);
      v8::TryCatch tryCatch(isolate);
      // Making the V8 string from the text is part of each timed iteration, along with compiling
      // and running it.
      v8::Local<v8::String> source = v8::String::NewFromUtf8(isolate, text).ToLocalChecked();
      // ToLocalChecked ends the process if the text does not compile, so callers must pass valid
      // script.
      v8::Local<v8::Script> script = v8::Script::Compile(context, source).ToLocalChecked();
      benchmark::DoNotOptimize(script->Run(context));
    }
  }
  isolate->Dispose();
}

// The text must stay the same as in BM_EngineCompileRun, or the two figures cannot be compared.
void BM_BareCompileRun(benchmark::State& state) { BareCompileRun(state, "event.rc = true; 1"); }
BENCHMARK(BM_BareCompileRun);

// The full calling protocol: lock, new context, keystroke setter, run, release.
void BM_RunEventScriptProtocol(benchmark::State& state) {
  CRF_Document* document = Shared().document.get();
  CJS_Runtime runtime(document);
  const vl_widestring script = CJS_ToWide(QStringLiteral("event.rc = true"));
  // The arguments of the event live outside the loop, so making them is not timed.
  vl_widestring change, value, error;
  int selEnd = 0, selStart = 0;
  bool rc = false;
  for (auto _ : state) {
    // The lock is taken anew in each iteration and released at its end, after the context has been
    // given back, so the context is created, used and released under the document's lock.
    QMutexLocker locker(&document->lock);
    IRF_JSContext* context = runtime.NewEventContext();
    context->SetFieldKeystrokeEvent(change, vl_widestring(), false, false, selEnd, selStart, false, nullptr, value,
                                    false, false, rc);
    benchmark::DoNotOptimize(context->RunEventScript(script, error));
    // Each context from NewEventContext is handed back to the same runtime, so none are left over
    // from one iteration to the next.
    runtime.ReleaseEventContext(context);
  }
}
BENCHMARK(BM_RunEventScriptProtocol);

// The baseline for the protocol above, with the same script text. The gap between the two is the
// cost of the lock, the context and the keystroke set-up on top of the engine's own run.
void BM_BareCompileRunEventText(benchmark::State& state) { BareCompileRun(state, "event.rc = true"); }
BENCHMARK(BM_BareCompileRunEventText);

}  // namespace
