// The field list of the designer on a template of 50 pages with 40 widgets
// each (2,000 text fields): VellumFieldsWidget::LoadDocument builds the tree
// in reading order. The reference loads the same pages' annotation lists
// (every annotation wrapped by its handler, as the page views need them)
// and walks every field of the engine form with its full name, on a second
// copy of the template so that the two share no caches. The list should
// stay within 1.5x of the reference. A third run reads only the pages'
// widget dictionaries and their controls (no wrapping), the floor below
// which no list built from the document can go.
#include <benchmark/benchmark.h>

#include <QTreeWidget>
#include <string>

#include "app/designer/vellum_fields_widget.h"
#include "bench/pdf_bench_support.h"
#include "bench/reader_bench_support.h"
#include "engine/base/vl_matrix.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/view/rf_page_annot_list.h"

namespace {

constexpr int kPages = 50;
constexpr int kPerPage = 40;

struct BenchEnv {
  reader_bench::reader_env env;
  CRF_Document* document = nullptr;
  CRF_Document* reference = nullptr;
  BenchEnv() {
    const int firstPage = 3, firstField = firstPage + kPages;
    pdf_bench::file_writer w;
    std::string pageRefs, fieldRefs;
    for (int p = 0; p < kPages; ++p) {
      std::string annots;
      for (int i = 0; i < kPerPage; ++i) {
        const int n = p * kPerPage + i, number = firstField + n;
        const int x = 40 + (i % 4) * 135, y = 60 + (i / 4) * 70;
        w.object(number, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(n) + ") /Rect [" +
                             std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 120) + " " +
                             std::to_string(y + 20) + "] /P " + std::to_string(firstPage + p) + " 0 R >>");
        annots += std::to_string(number) + " 0 R ";
      }
      fieldRefs += annots;
      w.object(firstPage + p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
      pageRefs += std::to_string(firstPage + p) + " 0 R ";
    }
    w.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fieldRefs + "] >> >>");
    w.object(2, "<< /Type /Pages /Kids [" + pageRefs + "] /Count " + std::to_string(kPages) + " >>");
    const QString path = env.write("fields.pdf", w.finish(1));
    document = env.open(path);
    reference = env.open(path);
  }
};

BenchEnv& Env() {
  static BenchEnv* env = new BenchEnv;
  return *env;
}

void BM_field_list_load(benchmark::State& state) {
  CRF_Document* document = Env().document;
  if (!document || !document->GetInterForm(1)->GetPDFInterForm()) return state.SkipWithError("no form");
  VellumFieldsWidget list(Env().env.reader, nullptr);
  for (auto _ : state) {
    // Emptying the tree of the previous pass is not part of loading.
    state.PauseTiming();
    list.Reload(nullptr);
    state.ResumeTiming();
    list.LoadDocument(document);
    benchmark::DoNotOptimize(list.Tree()->topLevelItemCount());
  }
  state.SetItemsProcessed(state.iterations() * kPages * kPerPage);
}

void BM_annot_lists_and_form_walk(benchmark::State& state) {
  CRF_Document* document = Env().reference;
  pdf_interform* form = document ? document->GetInterForm(1)->GetPDFInterForm() : nullptr;
  if (!form) return state.SkipWithError("no form");
  for (auto _ : state) {
    int64_t sum = 0;
    for (int index = 0; index < document->GetPageCount(); ++index) {
      CRF_PageAnnotList list(document, index);
      list.LoadPage(document, index);
      list.LoadAnnots();
      sum += list.CountAnnots();
    }
    pdf_field_list fields;
    form->collect_fields(fields);
    for (int32_t i = 0; i < fields.get_size(); ++i) sum += fields[i]->get_full_name().get_length();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPages * kPerPage);
}

void BM_widget_dictionaries_walk(benchmark::State& state) {
  CRF_Document* document = Env().document;
  pdf_interform* form = document ? document->GetInterForm(1)->GetPDFInterForm() : nullptr;
  if (!form) return state.SkipWithError("no form");
  pdf_document* pdf = document->GetPDFDocument();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int index = 0; index < pdf->get_page_count(); ++index) {
      pdf_object_dictionary* pageDict = pdf->get_page(index);
      pdf_object_array* annots = pdf_object_dictionary::get_array(pageDict, "Annots");
      pdf_page page;
      page.load(pdf, pageDict);
      vl_matrix matrix;
      page.get_display_matrix(matrix, 0, 0, int32_t(page.width), int32_t(page.height), 0);
      for (int32_t k = 0; k < pdf_object_array::get_count(annots); ++k) {
        pdf_object_dictionary* widget = pdf_object_array::get_dict(annots, k);
        vl_float_rect rect = pdf_object_dictionary::get_rect(widget, "Rect");
        matrix.transform_rect(rect);
        sum += static_cast<int64_t>(rect.left) + (form->get_control(widget) ? 1 : 0);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPages * kPerPage);
}

}  // namespace

BENCHMARK(BM_field_list_load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_annot_lists_and_form_walk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_widget_dictionaries_walk)->Unit(benchmark::kMillisecond);
