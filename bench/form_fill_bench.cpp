// Opening, filling and incrementally saving a form of 109 fields with 333
// widgets (106 fields of three widgets, three of five; kids of one field
// dictionary, or repeated top-level dictionaries of one name), every
// widget's appearance regenerated. Aim: at most 1.2x the figure before several
// dictionaries per field, missing resources and unencodable text were
// handled (0.037 s where pdftk fill_form takes 0.62 s), and under 0.1 s.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/form_bench_support.h"
#include "bench/pdf_bench_support.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_creator.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_parser.h"

namespace {

using form_bench::engine_session;

constexpr int k_fields = 109;

// repeated: each field is that many top-level dictionaries of one name
// (one widget each), as quiz and worksheet packages write them; else one
// field dictionary with kid widgets.
std::string form_file(bool repeated) {
  pdf_bench::file_writer w;
  std::string fields, annots;
  int next = 6;
  for (int f = 0; f < k_fields; ++f) {
    const int kids = f < 106 ? 3 : 5;
    const int parent = repeated ? 0 : next++;
    const std::string name = "/FT /Tx /T (answer" + std::to_string(f) + ") /DA (/Helv 10 Tf 0 g)";
    std::string kid_refs;
    for (int k = 0; k < kids; ++k) {
      const int widget = next++;
      const int x = 20 + (k % 5) * 110, y = 20 + (f % 25) * 30;
      w.object(widget, "<< /Type /Annot /Subtype /Widget " +
                           (repeated ? name : "/Parent " + std::to_string(parent) + " 0 R") + " /P 3 0 R /F 4 /Rect [" +
                           std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 100) + " " +
                           std::to_string(y + 20) + "] >>");
      kid_refs += std::to_string(widget) + " 0 R ";
      annots += std::to_string(widget) + " 0 R ";
    }
    if (repeated) {
      fields += kid_refs;
    } else {
      w.object(parent, "<< " + name + " /Kids [" + kid_refs + "] >>");
      fields += std::to_string(parent) + " 0 R ";
    }
  }
  w.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
  w.object(4, "<< /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>");
  w.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  return w.finish(1);
}

void BM_fill_and_save(benchmark::State& state) {
  engine_session session;
  const std::string bytes = form_file(state.range(0) != 0);
  int round = 0;
  for (auto _ : state) {
    auto* copy = static_cast<uint8_t*>(vl_alloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    pdf_parser parser;
    if (parser.start_parse(vl_new<vl_memory_streamreader>(copy, int32_t(bytes.size()), true)) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    pdf_interform form(parser.get_document());
    form.set_generate_appearances(true);
    const vl_widestring suffix = vl_widestring::from_utf8(std::to_string(++round).c_str(), -1);
    int stale = 0;
    for (int32_t i = 0; i < form.count_fields(); ++i) {
      vl_widestring value(vl_widestring_view(u"Answer "));
      value += suffix.view();
      stale += form.get_field(i)->set_value(value, false, false, false) != pdf_formfield::set_done;
    }
    vl_memory_streamwriter sink;
    pdf_creator writer(parser.get_document());
    writer.set_sink(&sink);
    if (stale != 0 || form.count_fields() != k_fields || !writer.create(pdf_creator_incremental)) {
      state.SkipWithError("fill or save failed");
      break;
    }
    benchmark::DoNotOptimize(sink.buffer.size);
  }
}
// Arg: kid widgets (0) or repeated top-level dictionaries (1).
BENCHMARK(BM_fill_and_save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
