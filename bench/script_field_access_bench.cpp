// bench_script_field_access: 100 000 reads of a Field object's readonly and
// value (the value passes the form layer's format step) through the member
// glue, against a bare V8 accessor returning a constant string.
#include <benchmark/benchmark.h>

#include "bench/script_bench_support.h"

#include "bench/pdf_bench_support.h"

#include <QFile>
#include <QTemporaryDir>

#include "reader/modules/JavaScript/js_object.h"
#include "reader/modules/JavaScript/js_runtime.h"

namespace {

// One page with the text field "visit" (value "12") as its own widget.
QByteArray FormPdf() {
  return QByteArray::fromStdString(pdf_bench::one_field_form(
      "[0 0 200 200]", "/FT /Tx /T (visit) /V (12) /Rect [10 10 100 30] /DA (/Helv 10 Tf 0 g)"));
}

// The base constructor has started the engine before this body runs. The runtime is the document's
// own, so the form is loaded first and the pointer is not freed here.
struct Setting : ScriptBenchReader {
  Setting() {
    LoadForm(FormPdf());
    runtime = static_cast<CJS_Runtime*>(CJS_GetDocumentRuntime(document.get()));
    // The scope stays open to the end of the constructor: the V8 handles below need it, and so
    // does the call of Run, which opens no scope of its own.
    CJS_RuntimeScope scope(runtime);
    v8::Isolate* isolate = runtime->GetIsolate();
    v8::Local<v8::ObjectTemplate> bare = v8::ObjectTemplate::New(isolate);
    bare->SetAccessor(v8::String::NewFromUtf8Literal(isolate, "value"),
                      [](v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
                        // The text equals the field's /V, so both value benchmarks read the same
                        // two characters.
                        info.GetReturnValue().Set(v8::String::NewFromUtf8Literal(info.GetIsolate(), "12"));
                      });
    runtime->PutObjectProperty(runtime->GetThisObject(), "bare",
                               bare->NewInstance(runtime->GetContext()).ToLocalChecked());
    // The field is kept as a global of the script context, so the timed loops measure member reads
    // without a getField call.
    Run("field = getField('visit')");
  }
  // The caller must hold a CJS_RuntimeScope, as the result is a local V8 handle. Errors are
  // dropped.
  void Run(const char* script) {
    v8::Local<v8::Value> result;
    CVLJS_ScriptError error;
    runtime->RunScript(CJS_ToWide(QString::fromUtf8(script)), result, error);
  }
  CJS_Runtime* runtime = nullptr;
};

Setting& Shared() {
  static Setting setting;
  return setting;
}

// The runtime is entered once, outside the timing. The inner handle scope frees each run's result,
// so handles do not pile up over the iterations.
void Reads(benchmark::State& state, const char* script) {
  Setting& setting = Shared();
  CJS_RuntimeScope scope(setting.runtime);
  for (auto _ : state) {
    v8::HandleScope inner(setting.runtime->GetIsolate());
    setting.Run(script);
  }
  // The factor must equal the loop bound written in the scripts below. Five iterations, for
  // example, count as 500,000 reads.
  state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_FieldReadonly(benchmark::State& state) {
  Reads(state, "var n; for (var i = 0; i < 100000; ++i) n = field.readonly; n");
}
BENCHMARK(BM_FieldReadonly)->Unit(benchmark::kMillisecond);

void BM_FieldValue(benchmark::State& state) {
  Reads(state, "var n; for (var i = 0; i < 100000; ++i) n = field.value; n");
}
BENCHMARK(BM_FieldValue)->Unit(benchmark::kMillisecond);

// This is the baseline: the same loop as for the field, but the read ends in a callback that only
// returns a constant.
void BM_BareAccessor(benchmark::State& state) {
  Reads(state, "var n; for (var i = 0; i < 100000; ++i) n = bare.value; n");
}
BENCHMARK(BM_BareAccessor)->Unit(benchmark::kMillisecond);

}  // namespace
