// bench_script_glue: 100 000 reads of Icon.name through the member glue,
// against a bare V8 accessor returning a constant string.
// bench_script_global: 100 000 reads of global.x through the named
// interceptor, against a plain object's property.
#include <benchmark/benchmark.h>

#include "bench/script_bench_support.h"

#include <QDir>
#include <memory>

#include "engine/base/vl_global_context.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/modules/JavaScript/js_icon.h"
#include "reader/modules/JavaScript/js_runtime.h"


namespace {

// No file is loaded here. The setting makes a runtime of its own on the empty document instead of
// asking the document for one.
struct Setting : ScriptBenchReader {
  Setting() {
    runtime = std::make_unique<CJS_Runtime>(document.get());
    // This covers the handles made below and the call of Run at the end, which relies on its
    // caller's scope.
    CJS_RuntimeScope scope(runtime.get());
    v8::Isolate* isolate = runtime->GetIsolate();
    v8::Local<v8::Object> global = runtime->GetThisObject();
    // The icon's name and the bare accessor's constant are the same text, "Seal", so the two loops
    // differ in the path of the read and not in its result.
    runtime->PutObjectProperty(global, "icon", CJS_NewIcon(runtime.get(), CJS_ToWide(QStringLiteral("Seal"))));
    v8::Local<v8::ObjectTemplate> bare = v8::ObjectTemplate::New(isolate);
    bare->SetAccessor(v8::String::NewFromUtf8Literal(isolate, "name"),
                      [](v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
                        info.GetReturnValue().Set(v8::String::NewFromUtf8Literal(info.GetIsolate(), "Seal"));
                      });
    runtime->PutObjectProperty(global, "bare", bare->NewInstance(runtime->GetContext()).ToLocalChecked());
    // Both objects get an x of 1, so the two summing loops do the same arithmetic and each ends at
    // 100,000.
    Run("global.x = 1; plain = {x: 1}");
  }
  void Run(const char* script) {
    v8::Local<v8::Value> result;
    CVLJS_ScriptError error;
    runtime->RunScript(CJS_ToWide(QString::fromUtf8(script)), result, error);
  }
  // As a member of the derived struct it is destroyed before the base's document, which the
  // runtime was built on.
  std::unique_ptr<CJS_Runtime> runtime;
};

Setting& Shared() {
  static Setting setting;
  return setting;
}

// One runtime scope spans the loop, while a handle scope per iteration releases that run's result.
void Reads(benchmark::State& state, const char* script) {
  Setting& setting = Shared();
  CJS_RuntimeScope scope(setting.runtime.get());
  for (auto _ : state) {
    v8::HandleScope inner(setting.runtime->GetIsolate());
    setting.Run(script);
  }
  // Keep the factor equal to the loop bound in the scripts, or the items per second no longer mean
  // reads.
  state.SetItemsProcessed(state.iterations() * 100000);
}

#ifdef VL_BENCH_GLOBAL
// This pair is built only when VL_BENCH_GLOBAL is defined. Otherwise the program holds the icon
// pair below, so one build never measures both.
void BM_GlobalInterceptorRead(benchmark::State& state) {
  Reads(state, "var s = 0; for (var i = 0; i < 100000; ++i) s += global.x; s");
}
BENCHMARK(BM_GlobalInterceptorRead)->Unit(benchmark::kMillisecond);

// The baseline for the global object: an ordinary property read with the same loop and sum.
void BM_PlainObjectRead(benchmark::State& state) {
  Reads(state, "var s = 0; for (var i = 0; i < 100000; ++i) s += plain.x; s");
}
BENCHMARK(BM_PlainObjectRead)->Unit(benchmark::kMillisecond);
#else
// The closing n makes the last name read the value of the script.
void BM_IconNameThroughGlue(benchmark::State& state) {
  Reads(state, "var n; for (var i = 0; i < 100000; ++i) n = icon.name; n");
}
BENCHMARK(BM_IconNameThroughGlue)->Unit(benchmark::kMillisecond);

// Same loop as for the icon, so the difference between the two is the cost of the member glue.
void BM_BareAccessor(benchmark::State& state) {
  Reads(state, "var n; for (var i = 0; i < 100000; ++i) n = bare.name; n");
}
BENCHMARK(BM_BareAccessor)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
