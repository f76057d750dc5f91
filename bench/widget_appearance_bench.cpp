// Widget appearances of a generated 1,000-field form (10 pages of 100 text
// fields with values, Helvetica from the AcroForm's resources): every
// widget regenerated through the form object (which also looks for shared
// streams) and without it, as loading with "NeedAppearances" does. Then a
// page's annotations drawn a first and a second time; the counter
// "parses_on_redraw" must stay 0 (the cached forms are reused).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/form_bench_support.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_widget_appearance.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"

namespace {

using form_bench::engine_session;

// Builds a form of 1,000 text fields in memory and times generating their appearances and
// redrawing one page of them. Each benchmark makes its own engine_session and then its own
// form_doc, in that order, so the document is gone before the session ends. The generating
// benchmarks walk the widget list that form_doc collected and differ in whether a pdf_interform is
// passed. The redraw benchmark generates the appearances untimed, draws once to fill the caches,
// and compares parse counts before and after the timed draws.
constexpr int k_pages = 10;
constexpr int k_per_page = 100;

// Shortens the dictionary calls below, which take a vl_bytestring and not a C string.
vl_bytestring b(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

// The form of the benchmark, built in memory.
struct form_doc {
  pdf_document doc;
  // Plain pointers to dictionaries that were added to doc; form_doc does not free them, and they
  // must not be used after doc is gone.
  std::vector<pdf_object_dictionary*> widgets;
  std::vector<pdf_object_dictionary*> pages;

  form_doc() {
    (void)doc.create_new_doc();
    pdf_object_dictionary* acroform = form_bench::add_helv_acroform(doc, "WinAnsiEncoding");
    pdf_object_array* fields = pdf_new_array();
    (void)pdf_object_dictionary::set_at(acroform, "Fields", fields);
    for (int p = 0; p < k_pages; ++p) {
      pdf_object_dictionary* page = doc.create_new_page(p);
      pages.push_back(page);
      pdf_object_array* annots = pdf_new_array();
      (void)pdf_object_dictionary::set_at(page, "Annots", annots);
      for (int i = 0; i < k_per_page; ++i) {
        const std::string name = "field" + std::to_string(p * k_per_page + i);
        // The dictionary is added to the document right away because the references placed in
        // Annots and Fields below need its object number. It serves as field and widget in one.
        pdf_object_dictionary* w = pdf_new_dictionary();
        (void)doc.add_indirect_object(w);
        (void)pdf_object_dictionary::set_at_name(w, "Type", b("Annot"));
        (void)pdf_object_dictionary::set_at_name(w, "Subtype", b("Widget"));
        (void)pdf_object_dictionary::set_at_name(w, "FT", b("Tx"));
        (void)pdf_object_dictionary::set_at_string(w, "T", b(name.c_str()));
        (void)pdf_object_dictionary::set_at_string(w, "V", b(("Value of " + name).c_str()));
        // Four columns 130 apart and 25 rows 28 apart. Widgets are 120 x 20, so they do not
        // overlap: the last one, i = 99, starts at x 440 and y 722 and ends at 560 and 742.
        const float x = float(50 + (i % 4) * 130), y = float(50 + (i / 4) * 28);
        (void)pdf_object_dictionary::set_at_rect(w, "Rect", vl_float_rect(x, x + 120, y, y + 20));
        (void)pdf_object_dictionary::set_at_integer(w, "F", 4);
        (void)pdf_object_dictionary::set_at_reference(w, "P", &doc, page->objnum);
        (void)pdf_object_array::add_reference(annots, &doc, w->objnum);
        (void)pdf_object_array::add_reference(fields, &doc, w->objnum);
        widgets.push_back(w);
      }
    }
  }
};

void BM_generate_with_form(benchmark::State& state) {
  engine_session session;
  form_doc form_file;
  // Created after form_doc has filled the Fields array, and outside the loop, so building the form
  // object is not timed.
  pdf_interform form(&form_file.doc);
  for (auto _ : state) {
    int written = 0;
    for (pdf_object_dictionary* w : form_file.widgets) written += pdf_generate_widget_appearance(w, &form_file.doc, &form);
    benchmark::DoNotOptimize(written);
    // The results of one round must add up to 1,000, one for each widget; otherwise the timing
    // would cover less work than it claims.
    if (written != int(form_file.widgets.size())) state.SkipWithError("a widget was not generated");
  }
  // Makes the report show widgets per second: each iteration counts as 1,000 items.
  state.SetItemsProcessed(state.iterations() * int64_t(form_file.widgets.size()));
}
BENCHMARK(BM_generate_with_form)->Unit(benchmark::kMillisecond);

void BM_generate_without_form(benchmark::State& state) {
  engine_session session;
  form_doc form_file;
  for (auto _ : state) {
    int written = 0;
    // DoNotOptimize below keeps the sum in use, so the calls cannot be dropped as having no
    // effect.
    for (pdf_object_dictionary* w : form_file.widgets) written += pdf_generate_widget_appearance(w, &form_file.doc, nullptr);
    benchmark::DoNotOptimize(written);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(form_file.widgets.size()));
}
BENCHMARK(BM_generate_without_form)->Unit(benchmark::kMillisecond);

// First draw parses (and caches) every appearance of the page; the timed
// second draw only renders.
void BM_redraw_page_annotations(benchmark::State& state) {
  engine_session session;
  form_doc form_file;
  // The appearance streams have to exist before the page's annotations can be drawn from them.
  // This is setup and not timed.
  for (pdf_object_dictionary* w : form_file.widgets) (void)pdf_generate_widget_appearance(w, &form_file.doc, nullptr);
  pdf_page page;
  page.load(&form_file.doc, form_file.pages[0]);
  pdf_annotlist list(&page);
  vl_render_device device;
  if (!device.create(612, 792, VL_DIB_RGB, 0, nullptr)) {
    state.SkipWithError("no device");
    return;
  }
  vl_matrix display;
  page.get_display_matrix(display, 0, 0, 612, 792, 0);
  // Adds up the parse counts of the page's annotations. The counts belong to the entries of this
  // list, so the first draw and the timed draws must go through the same list.
  auto parses = [&] {
    int64_t n = 0;
    for (int32_t i = 0; i < list.get_count(); ++i) n += list.get_at(i)->get_parse_count();
    return n;
  };
  list.display_on_device(&page, &device, &display);
  // Taken after the first draw, so it holds the parses needed to fill the caches.
  const int64_t first = parses();
  for (auto _ : state) list.display_on_device(&page, &device, &display);
  state.counters["parses_first_draw"] = double(first);
  // The total runs on across draws, so the first count is taken off: a total still at 100 after a
  // first count of 100 gives 0.
  state.counters["parses_on_redraw"] = double(parses() - first);
}
BENCHMARK(BM_redraw_page_annotations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
