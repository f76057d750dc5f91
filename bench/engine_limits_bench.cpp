// Linear-time aims on hostile shapes. Each case reports its cost per unit
// (key, byte) so that the large case reads as a ratio to the small one.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/codec/vl_flate.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_syntax.h"

namespace {

void ensure_engine() {
  static const bool started = vl_global_context_init();
  (void)started;
}

std::string dictionary_text(int keys) {
  std::string text = "<<";
  for (int i = 0; i < keys; ++i) text += " /Key" + std::to_string(i) + " " + std::to_string(i);
  return text + " >>";
}

// Parsing a dictionary of N distinct keys; per-key time stays flat from
// 500 to 40,000 keys.
void BM_dictionary_parse(benchmark::State& state) {
  ensure_engine();
  const int keys = static_cast<int>(state.range(0));
  const std::string text = dictionary_text(keys);
  for (auto _ : state) {
    pdf_simple_memory_reader reader(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    pdf_syntax_parser parser;
    parser.attach(&reader, 0, static_cast<int32_t>(text.size()));
    pdf_object* object = parser.get_object(nullptr, 0, 0, 0, nullptr);
    benchmark::DoNotOptimize(object);
    pdf_object::destroy(object);
  }
  state.counters["ns_per_key"] =
      benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_dictionary_parse)->Arg(500)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> deflated_zeros(size_t size) {
  std::vector<uint8_t> plain(size, 0);
  uLongf out_size = compressBound(static_cast<uLong>(size));
  std::vector<uint8_t> out(out_size);
  compress2(out.data(), &out_size, plain.data(), static_cast<uLong>(size), 9);
  out.resize(out_size);
  return out;
}

// A thousandfold Flate stream with no size hint (the buffer grows as it
// goes) against the same stream into a buffer sized from the start.
void BM_flate_bomb(benchmark::State& state) {
  ensure_engine();
  const size_t size = size_t{64} << 20;
  static const std::vector<uint8_t> z = deflated_zeros(size);
  const bool sized = state.range(0) != 0;
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t produced = 0, used = 0;
    const bool ok = vl_inflate_to_buffer(z.data(), static_cast<uint32_t>(z.size()),
                                         sized ? static_cast<uint32_t>(size) : 0, &out, &produced, &used);
    benchmark::DoNotOptimize(ok);
    vl_free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_flate_bomb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A content stream that inflates to 1 GiB in two Flate stages, loaded as a
// page's content is: the output stops at the 256 MiB content limit.
void BM_flate_content_bomb(benchmark::State& state) {
  ensure_engine();
  static const std::vector<uint8_t> two_stage = [] {
    const std::vector<uint8_t> one = deflated_zeros(size_t{1} << 30);
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(one.size())));
    uLongf out_size = static_cast<uLong>(out.size());
    compress2(out.data(), &out_size, one.data(), static_cast<uLong>(one.size()), 9);
    out.resize(out_size);
    return out;
  }();
  for (auto _ : state) {
    uint8_t* stage = nullptr;
    uint32_t stage_size = 0, used = 0;
    bool cut = false;
    (void)vl_inflate_to_buffer_capped(two_stage.data(), static_cast<uint32_t>(two_stage.size()), 0,
                                      (uint64_t{256} << 20) * 4 + 65536, true, &stage, &stage_size, &used, &cut);
    uint8_t* out = nullptr;
    uint32_t produced = 0;
    (void)vl_inflate_to_buffer_capped(stage, stage_size, 0, uint64_t{256} << 20, true, &out, &produced, &used, &cut);
    benchmark::DoNotOptimize(out);
    vl_free(out);
    vl_free(stage);
  }
}
BENCHMARK(BM_flate_content_bomb)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
