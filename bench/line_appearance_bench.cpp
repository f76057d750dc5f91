// CPA_WriteLineAppearance of a coloured line of width 2 with two closed
// arrow heads and an interior colour, against the floor of the same work:
// the stroke colour, width, segment and fill numbers formatted with
// snprintf("%.3f") and the two ending paths from the path generators.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_markup_paths.h"
#include "reader/framework/rf_reader.h"
#include "reader/modules/LineArrow/la_line_annot.h"

// No reader runs here; the reader core the module links wants a table.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

struct engine_session {
  engine_session() { vl_global_context_init(); }
  ~engine_session() { vl_global_context_shutdown(); }
};
engine_session g_session;

pdf_object_array* Numbers(std::initializer_list<float> values) {
  pdf_object_array* array = pdf_new_array();
  for (float v : values) pdf_object_array::add_number(array, v);
  return array;
}

void BM_LineAppearance(benchmark::State& state) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at(dict, "Rect", Numbers({99, 99, 301, 251}));
  pdf_object_dictionary::set_at(dict, "L", Numbers({100, 100, 300, 250}));
  pdf_object_dictionary::set_at(dict, "C", Numbers({1, 0, 0}));
  pdf_object_dictionary::set_at(dict, "IC", Numbers({0, 1, 0}));
  pdf_object_dictionary* bs = pdf_new_dictionary();
  pdf_object_dictionary::set_at_number(bs, "W", 2);
  pdf_object_dictionary::set_at(dict, "BS", bs);
  pdf_object_array* le = pdf_new_array();
  pdf_object_array::add_name(le, vl_bytestring::construct("ClosedArrow"));
  pdf_object_array::add_name(le, vl_bytestring::construct("ClosedArrow"));
  pdf_object_dictionary::set_at(dict, "LE", le);
  auto* stream = vl_new<pdf_object_stream>();
  pdf_object_stream::init_stream(stream, pdf_new_dictionary());
  for (auto _ : state) {
    CPA_WriteLineAppearance(dict, stream, nullptr);
    benchmark::DoNotOptimize(stream->data_buffer);
  }
  pdf_object::destroy(stream);
  pdf_object::destroy(dict);
}
BENCHMARK(BM_LineAppearance);

void BM_FormatAndEndingPathsAlone(benchmark::State& state) {
  const float numbers[] = {1, 0, 0, 2, 100, 100, 300, 250, 0, 1, 0};
  for (auto _ : state) {
    std::string content;
    char buf[32];
    for (float v : numbers) {
      std::snprintf(buf, sizeof buf, "%.3f ", static_cast<double>(v));
      content += buf;
    }
    vl_bytestring first, second;
    vl_float_rect box1, box2;
    GetClosedArrowPath({100, 100}, {-200, -150}, 2, first, box1);
    GetClosedArrowPath({300, 250}, {200, 150}, 2, second, box2);
    benchmark::DoNotOptimize(content.data());
    benchmark::DoNotOptimize(first.bytes());
    benchmark::DoNotOptimize(second.bytes());
  }
}
BENCHMARK(BM_FormatAndEndingPathsAlone);

}  // namespace
