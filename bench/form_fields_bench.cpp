// Loading the field tree of a generated 5,000-field form (50 groups of 100
// text fields) against the floor of the same work: resolving every object
// of the file through the document's indirect objects alone; and the form's
// control lookup of every widget at 1,000 and 10,000 fields (ten times the
// fields within twelve times the time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_parser.h"

namespace {

// Generates PDF forms in memory, parses them and times work on the resulting documents. The
// session object below starts the engine during static initialisation, before any benchmark opens
// a file, and shuts it down at exit. The bytes of each form are built once and shared, while
// open_file gives each parser a copy of its own. The object numbering chosen in form_file is a
// contract: BM_ControlLookup recomputes it to find the widgets, so the two must change together.
struct engine_session {
  engine_session() { vl_global_context_init(); }
  ~engine_session() { vl_global_context_shutdown(); }
};
engine_session g_session;

constexpr int k_per_group = 100;

// Objects are numbered in the order they are written: 1 catalog, 2 an empty page tree, 3 the
// AcroForm, then the groups from 4, then the fields. With 50 groups the groups are 4 to 53 and the
// fields 54 to 5053, so objects ends at 5053.
struct form_file {
  std::string bytes;
  int objects = 0;
  explicit form_file(int k_groups) {
    std::vector<size_t> offsets;
    bytes = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // The offset is recorded before the object's header is written, and the new size of the list
    // is the object's number. References are computed ahead of the objects they name, so the calls
    // must keep to the numbering above.
    auto add = [&](const std::string& body) {
      offsets.push_back(bytes.size());
      bytes += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const int first_group = 4;
    const int first_field = first_group + k_groups;
    std::string fields;
    for (int g = 0; g < k_groups; ++g) fields += std::to_string(first_group + g) + " 0 R ";
    add("<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>");
    add("<< /Type /Pages /Kids [] /Count 0 >>");
    add("<< /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) >>");
    for (int g = 0; g < k_groups; ++g) {
      std::string kids;
      for (int i = 0; i < k_per_group; ++i) kids += std::to_string(first_field + g * k_per_group + i) + " 0 R ";
      add("<< /T (group" + std::to_string(g) + ") /Kids [" + kids + "] >>");
    }
    // Same order as the Kids arrays: with 50 groups, field 2 of group 1 is object 54 + 100 + 2 =
    // 156.
    for (int g = 0; g < k_groups; ++g)
      for (int i = 0; i < k_per_group; ++i)
        add("<< /T (field" + std::to_string(i) + ") /FT /Tx /Parent " + std::to_string(first_group + g) +
            " 0 R /Subtype /Widget /Rect [0 0 100 20] /F 4 >>");
    objects = int(offsets.size());
    // Taken before the table is appended, because startxref must give the position of the xref
    // keyword itself.
    const size_t xref = bytes.size();
    // The count is one more than the objects because entry 0, the head of the free list, is part
    // of the table.
    bytes += "xref\n0 " + std::to_string(objects + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (size_t at : offsets) {
      // An entry must be exactly 20 bytes, including the space before the newline, since readers
      // may find entries by multiplication.
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
      bytes += line;
    }
    bytes += "trailer\n<< /Size " + std::to_string(objects + 1) + " /Root 1 0 R >>\nstartxref\n" +
             std::to_string(xref) + "\n%%EOF\n";
    // The same file for a peer run (pdf-lib's getFields): VL_FORM_BENCH_DUMP=<path>.
    if (const char* dump = k_groups == 50 ? std::getenv("VL_FORM_BENCH_DUMP") : nullptr) {
      if (FILE* f = std::fopen(dump, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    }
  }
};

// The first call builds all three forms, whichever is asked for. Any count other than 10 or 100
// gets the form of 50 groups, so a new size needs a new static here.
const form_file& file(int groups = 50) {
  static const form_file f50(50), f10(10), f100(100);
  return groups == 10 ? f10 : groups == 100 ? f100 : f50;
}

// Returns null if the parse fails; otherwise the caller must vl_delete the parser.
pdf_parser* open_file(int groups = 50) {
  const std::string& bytes = file(groups).bytes;
  auto* copy = static_cast<uint8_t*>(vl_alloc(bytes.size()));
  std::memcpy(copy, bytes.data(), bytes.size());
  auto* reader = vl_new<vl_memory_streamreader>(copy, int32_t(bytes.size()), true);
  auto* parser = vl_new<pdf_parser>();
  if (parser->start_parse(reader) != 0) {
    vl_delete(parser);
    return nullptr;
  }
  return parser;
}

void BM_ResolveObjectsOnly(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    pdf_parser* parser = open_file();
    state.ResumeTiming();
    pdf_document* doc = parser ? parser->get_document() : nullptr;
    // Starts at 1 because object 0 is the free entry, and includes the last number. Without a
    // document the loop does nothing.
    for (int n = 1; doc && n <= file().objects; ++n) benchmark::DoNotOptimize(doc->get_indirect_object(uint32_t(n)));
    state.PauseTiming();
    vl_delete(parser);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ResolveObjectsOnly)->Unit(benchmark::kMillisecond);

void BM_LoadFieldTree(benchmark::State& state) {
  int32_t fields = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pdf_parser* parser = open_file();
    state.ResumeTiming();
    {
      // The inner block ends the form before the timer is paused, so its teardown is timed too,
      // and it is gone before the parser is deleted.
      pdf_interform form(parser ? parser->get_document() : nullptr);
      fields = form.count_fields();
      benchmark::DoNotOptimize(fields);
    }
    state.PauseTiming();
    vl_delete(parser);
    state.ResumeTiming();
  }
  // Shows in the report whether the last iteration really saw 5,000 fields.
  state.counters["fields"] = fields;
}
BENCHMARK(BM_LoadFieldTree)->Unit(benchmark::kMillisecond);

// Every widget's control looked up by its dictionary, as the reader's form
// layer does for each widget it meets.
void BM_ControlLookup(benchmark::State& state) {
  // 1,000 fields give 10 groups and 10,000 give 100, the sizes that file() knows. Another argument
  // would open the 50-group form and no longer match the numbers computed below.
  const int groups = static_cast<int>(state.range(0)) / k_per_group;
  pdf_parser* parser = open_file(groups);
  pdf_document* doc = parser ? parser->get_document() : nullptr;
  if (!doc) {
    state.SkipWithError("open failed");
    vl_delete(parser);
    return;
  }
  pdf_interform form(doc);
  const int first_field = 4 + groups;
  // Resolved before the loop, so that only get_control is timed.
  std::vector<const pdf_object_dictionary*> widgets;
  for (int n = first_field; n < first_field + groups * k_per_group; ++n)
    widgets.push_back(pdf_object::get_dict(doc->get_indirect_object(uint32_t(n))));
  for (auto _ : state) {
    int found = 0;
    for (const pdf_object_dictionary* widget : widgets) found += form.get_control(widget) != nullptr;
    // A single miss ends the run, so a time is never reported for lookups that did not all
    // succeed.
    if (found != groups * k_per_group) {
      state.SkipWithError("a control was not found");
      break;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(widgets.size()));
  vl_delete(parser);
}
BENCHMARK(BM_ControlLookup)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
