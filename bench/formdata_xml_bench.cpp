// Form-data XML export of a 50-page form with 2,000 text fields, opened and
// exported per iteration, against `qpdf --json=2 --json-key=acroform` on the
// same file; CollectWidgetOrder on 2,000 and 20,000 widgets (n log n).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pdf_bench_support.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/form/export/rf_form_data_xml.h"

namespace {

// Builds forms as PDF bytes in memory and times the export and the widget ordering on them.
// MakeForm writes the file, Open parses a private copy of it, and each benchmark deletes the
// parser it received. The export and the qpdf run share the bytes cached by Form2000, so both work
// on the same file.
pdf_bench::engine_session session;

// Objects are 1 catalog, 2 page tree, then the pages from 3, then the fields. With 50 pages and
// 2,000 fields the pages are 3 to 52 and the fields 53 to 2052. pages must not be zero, as it is
// used as a divisor.
std::string MakeForm(int pages, int fields) {
  pdf_bench::file_writer w;
  const int firstPage = 3, firstField = firstPage + pages;
  std::string kids, refs;
  std::vector<std::string> annots(static_cast<size_t>(pages));
  for (int i = 0; i < fields; ++i) {
    // Fields are dealt to the pages in turn, so neighbours in the Fields array lie on different
    // pages and the field order is not the page order.
    const int page = i % pages, number = firstField + i;
    annots[size_t(page)] += std::to_string(number) + " 0 R ";
    refs += std::to_string(number) + " 0 R ";
    // Position within the page, in lines of four. With 50 pages, field 205 is on page index 5 in
    // row 4, which is column 0 of the second line: Rect [50 680 170 700].
    const int row = i / pages;
    w.object(number, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(i) + ") /V (value " +
                         std::to_string(i) + ") /P " + std::to_string(firstPage + page) + " 0 R /Rect [" +
                         std::to_string(50 + (row % 4) * 130) + " " + std::to_string(740 - (row / 4) * 60) + " " +
                         std::to_string(170 + (row % 4) * 130) + " " + std::to_string(760 - (row / 4) * 60) +
                         "] /MaxLen 20 /AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"\", false\\);) >> >> >>");
  }
  for (int p = 0; p < pages; ++p) {
    kids += std::to_string(firstPage + p) + " 0 R ";
    w.object(firstPage + p, "<< /Type /Page /Parent 2 0 R /Annots [" + annots[size_t(p)] + "] >>");
  }
  w.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs + "] >> >>");
  // The MediaBox stands on the page tree root, and the pages inherit it.
  w.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 612 792] >>");
  return w.finish(1);
}

const std::string& Form2000() {
  static const std::string bytes = MakeForm(50, 2000);
  return bytes;
}

pdf_parser* Open(const std::string& bytes) {
  auto* copy = static_cast<uint8_t*>(vl_alloc(bytes.size()));
  std::memcpy(copy, bytes.data(), bytes.size());
  auto* parser = vl_new<pdf_parser>();
  if (parser->start_parse(vl_new<vl_memory_streamreader>(copy, int32_t(bytes.size()), true)) != 0) {
    vl_delete(parser);
    return nullptr;
  }
  return parser;
}

// Parsing and deleting the parser are timed along with the export, because the qpdf time also
// covers opening the file.
void BM_FormDataXml2000Fields(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) {
    pdf_parser* parser = Open(Form2000());
    if (!parser) {
      state.SkipWithError("open failed");
      break;
    }
    const vl_bytestring xml = BuildFormDataXml(parser->get_document(), vl_widestring::from_utf8("form.pdf"));
    size = size_t(xml.get_length());
    vl_delete(parser);
  }
  state.counters["bytes"] = double(size);
}
BENCHMARK(BM_FormDataXml2000Fields)->Unit(benchmark::kMillisecond);

void BM_QpdfAcroFormJson2000Fields(benchmark::State& state) {
  const std::string path = "/tmp/vl_bench_formdata_2000.pdf";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command reads it.
  std::ofstream(path, std::ios::binary) << Form2000();
  const std::string command = "qpdf --json=2 --json-key=acroform " + path + " >/dev/null 2>&1";
  pdf_bench::run_peer_command(state, command, "qpdf not available");
}
// The work is done in a child process, which this process's CPU time would not show, so wall time
// is used.
BENCHMARK(BM_QpdfAcroFormJson2000Fields)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CollectWidgetOrder(benchmark::State& state) {
  const int fields = int(state.range(0));
  // Keeps 40 fields on each page at either size: 2,000 fields make 50 pages and 20,000 make 500.
  const std::string bytes = MakeForm(fields / 40, fields);
  pdf_parser* parser = Open(bytes);
  if (!parser) {
    state.SkipWithError("open failed");
    return;
  }
  pdf_interform form(parser->get_document());
  for (auto _ : state) {
    // A new list each time, so its growth is part of the measured cost.
    std::vector<WidgetOrderEntry> list;
    CollectWidgetOrder(parser->get_document(), &form, list);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetComplexityN(fields);
  vl_delete(parser);
}
BENCHMARK(BM_CollectWidgetOrder)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

}  // namespace
