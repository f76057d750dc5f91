// 100 000 calls of AFNumber_Format(2,0,0,0,"",true) from one script in a
// format event, against a native function bound through the same global
// glue that only formats the value with snprintf("%.2f"); and one
// AFSimple_Calculate("SUM", ...) over 200 fields of a form access whose
// texts are ready (the calculation loop, not the form's reading).
#include <benchmark/benchmark.h>

#include "bench/script_bench_support.h"

#include <QDir>
#include <QMutexLocker>
#include <cstdio>
#include <memory>

#include "engine/base/vl_global_context.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/modules/JavaScript/js_af_functions.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/js_glue.h"


namespace {

// Formats the event's value in place: "-1234.5" becomes "-1234.50". The script's arguments are
// ignored, and without a context, record or value the call succeeds and changes nothing. Text that
// is no number reads as 0 through atof and gives "0.00".
CJS_CallResult BaselineFormat(CJS_Runtime* runtime, const CJS_Args& args) {
  CJS_EventContext* context = runtime->GetCurrentContext();
  CJS_EventRecord* record = context ? &context->GetRecord() : nullptr;
  if (!record || !record->value) return CJS_CallResult::Ok();
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", std::atof(record->value->to_local().c_str()));
  *record->value = vl_widestring::from_ascii(text);
  return CJS_CallResult::Ok();
}

// Handed to the runtime's constructor, so that scripts find BaselineFormat as a global function.
void DefineBaseline(CJS_Runtime* runtime) {
  runtime->DefineGlobalFunction("BaselineFormat", CJS_GlobalCall<"BaselineFormat", BaselineFormat>);
}

// Stands in for the form: a request for texts appends one fixed "12.5" and looks nothing up, so
// 200 requests sum to 2500.
class ReadyTexts : public IJS_AFFormAccess {
 public:
  void CalculationTexts(CJS_Runtime*, const vl_widestring&, std::vector<vl_widestring>& texts) override {
    texts.push_back(vl_widestring(u"12.5"));
  }
  bool GetTargetTextColor(CJS_EventContext*, v8::Local<v8::Value>&) override { return false; }
  void SetTargetTextColor(CJS_EventContext*, v8::Local<v8::Value>) override {}
  bool SetLogicScriptForbidden(CJS_Runtime*, const vl_widestring&, bool) override { return false; }
};

// The base part supplies the document and is built first and destroyed last, so the runtime, a
// member here, is gone before the document it points to.
struct Setting : ScriptBenchReader {
  Setting() {
    CVLJS_Engine::SetScriptTimeLimit(600000);
    runtime = std::make_unique<CJS_Runtime>(document.get(), DefineBaseline);
  }
  std::unique_ptr<CJS_Runtime> runtime;
};

// Built on the first call and then shared by the benchmarks. They call it ahead of their timed
// loops, so the start-up is not measured.
Setting& Shared() {
  static Setting setting;
  return setting;
}

// Runs the script once per iteration in a fresh event context, with the document locked. The event
// works on value, which therefore has to outlive the context released at the end. Locking and
// context set-up are timed too, equally for both format benchmarks.
void RunFormatScript(benchmark::State& state, const char* script) {
  Setting& setting = Shared();
  const vl_widestring text = vl_widestring::from_ascii(script);
  for (auto _ : state) {
    QMutexLocker locker(&setting.document->lock);
    vl_widestring value(u"-1234.5");
    IRF_JSContext* context = setting.runtime->NewEventContext();
    context->SetFieldFormatEvent(nullptr, value);
    vl_widestring error;
    benchmark::DoNotOptimize(context->RunEventScript(text, error));
    setting.runtime->ReleaseEventContext(context);
  }
  // The factor has to match the loop count written in the scripts.
  state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_AFNumberFormat(benchmark::State& state) {
  RunFormatScript(state,
                  "for (var i = 0; i < 100000; ++i) { event.value = '-1234.5'; AFNumber_Format(2,0,0,0,'',true); }");
}
BENCHMARK(BM_AFNumberFormat)->Unit(benchmark::kMillisecond);

// Same loop, assignment and arguments as the benchmark above, so the difference lies in the called
// function. The value is set anew on each pass because the call overwrites it.
void BM_BaselineSnprintf(benchmark::State& state) {
  RunFormatScript(state, "for (var i = 0; i < 100000; ++i) { event.value = '-1234.5'; BaselineFormat(2,0,0,0,'',true); }");
}
BENCHMARK(BM_BaselineSnprintf)->Unit(benchmark::kMillisecond);

void BM_AFSimpleCalculate200(benchmark::State& state) {
  Setting& setting = Shared();
  ReadyTexts access;
  CJS_SetAFFormAccess(&access);
  QString names;
  // Builds "f0,f1" and so on up to f199, with no comma before the first name.
  for (int i = 0; i < 200; ++i) names += (i ? "," : "") + QStringLiteral("f%1").arg(i);
  const vl_widestring script = CJS_ToWide("AFSimple_Calculate('SUM', '" + names + "')");
  for (auto _ : state) {
    QMutexLocker locker(&setting.document->lock);
    vl_widestring value;
    bool rc = true;
    IRF_JSContext* context = setting.runtime->NewEventContext();
    context->SetFieldCalculateEvent(nullptr, nullptr, value, rc);
    vl_widestring error;
    benchmark::DoNotOptimize(context->RunEventScript(script, error));
    setting.runtime->ReleaseEventContext(context);
  }
  // access lives on this function's stack, so the global pointer to it must be cleared before
  // returning.
  CJS_SetAFFormAccess(nullptr);
}
BENCHMARK(BM_AFSimpleCalculate200)->Unit(benchmark::kMicrosecond);

}  // namespace
