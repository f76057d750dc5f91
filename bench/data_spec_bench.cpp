// A 5,000-item data specification loaded into the reader's model against
// jsoncpp parsing the same text alone (the aim: within 1.5x of the parse).
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <memory>
#include <string>

#include <QByteArray>

#include "bench/form_bench_support.h"
#include "reader/framework/form/rf_data_spec.h"

namespace {

// Measures CRF_DataSpec::LoadJson and a bare jsoncpp parse on the same generated JSON. Both
// benchmarks take the text from one shared buffer and report bytes per second over its size, so
// their rates compare directly. Only the LoadJson run depends on the engine session having
// started.
form_bench::engine_session g_session;

constexpr int kItems = 5000;

// The current layout: 5,000 field specifications with two codes each, one
// logic script per tenth field, and the two document scripts.
QByteArray SpecificationText() {
  std::string text = R"({"data_check_list": [)";
  for (int i = 0; i < kItems; ++i) {
    const std::string n = std::to_string(i);
    // The comma goes before each item but the first, since JSON allows none after the last.
    if (i) text += ',';
    // Fifty consecutive fields share a table prefix, so item 123 is named "T2/F123".
    text += R"({"name": "T)" + std::to_string(i / 50) + "/F" + n + R"(", "cn_name": "Field )" + n +
            R"(", "type": "text", "min": "0", "max": "99", "include_min": 1, "include_max": 0, "dvp_no": "D)" + n +
            R"(", "code_list": [{"item_code": "1", "item_title": "Yes"}, {"item_code": "2", "item_title": "No"}]})";
  }
  text += R"(], "logical_script_list": [)";
  for (int i = 0; i < kItems; i += 10) {
    if (i) text += ',';
    // The name is formed as in the first list, so each script entry matches a field there: i = 120
    // gives "T2/F120".
    text += R"({"name": "T)" + std::to_string(i / 50) + "/F" + std::to_string(i) +
            R"(", "calc_script": "event.value = 1;", "valid_script": "check();"})";
  }
  text += R"(], "initialize_script": {"script": "init();"}, "logical_control": {"script": "control();"},
    "logical_verify_list": []})";
  // QByteArray copies the bytes here, so the result outlives the local string.
  return QByteArray(text.data(), static_cast<int>(text.size()));
}

const QByteArray& Text() {
  static const QByteArray text = SpecificationText();
  return text;
}

void BM_LoadJson(benchmark::State& state) {
  if (!g_session.ok) {
    state.SkipWithError("engine start-up failed");
    return;
  }
  const QByteArray& text = Text();
  for (auto _ : state) {
    // Each pass loads into a new, empty model; its construction here and its destruction below
    // stay outside the timing.
    state.PauseTiming();
    auto spec = std::make_unique<CRF_DataSpec>();
    state.ResumeTiming();
    if (!spec->LoadJson(text)) {
      state.SkipWithError("the specification did not load");
      return;
    }
    benchmark::DoNotOptimize(spec.get());
    state.PauseTiming();
    spec.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void BM_JsonCppParseAlone(benchmark::State& state) {
  const QByteArray& text = Text();
  Json::CharReaderBuilder builder;
  for (auto _ : state) {
    // The value tree and the reader are created and destroyed inside the timed pass, while the
    // builder is set up once.
    Json::Value root;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.constData(), text.constData() + text.size(), &root, &errors)) {
      state.SkipWithError("jsoncpp did not parse the text");
      return;
    }
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

}  // namespace

BENCHMARK(BM_LoadJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonCppParseAlone)->Unit(benchmark::kMillisecond);
