// See signature_appearance.cmake for what is measured and the ratio aimed at.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/form_bench_support.h"
#include "engine/base/vl_memory.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/vl_engine.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_content_generator.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/edit/vle_fontmap.h"
#include "reader/framework/widgets/wnd/pdw_signature.h"
#include "reader/modules/Signature/sg_signature_appearance.h"

namespace {

// Constructed at namespace scope, ahead of main and so before a benchmark creates its document.
form_bench::engine_session g_session;

vl_widestring w16(const char16_t* t) { return vl_widestring(vl_widestring_view(t)); }

// Edges run left, right, bottom, top, which makes the widget 240 - 40 = 200 wide and 120 - 40 = 80
// high.
constexpr vl_float_rect widget_rect(40, 240, 40, 120);

// A document with one signature widget, and the entry over it.
struct signature_setup : ISG_AppearanceEntry {
  signature_setup() {
    (void)doc.create_new_doc();
    // The dictionary is added to the document before the catalog refers to it, because the
    // reference is written from its objnum.
    pdf_object_dictionary* acroform = pdf_new_dictionary();
    (void)doc.add_indirect_object(acroform);
    (void)pdf_object_dictionary::set_at_reference(doc.get_root(), "AcroForm", &doc, acroform->objnum);
    // Put into the AcroForm while still empty; the pointer is kept so that the widget can be
    // appended below once it has an object number.
    pdf_object_array* fields = pdf_new_array();
    (void)pdf_object_dictionary::set_at(acroform, "Fields", fields);
    pdf_object_dictionary* page = doc.create_new_page(0);
    // Field and widget share one dictionary: FT makes it a signature field, Subtype and Rect make
    // it an annotation. A font size of 0 in DA asks for automatic sizing.
    widget = pdf_new_dictionary();
    (void)doc.add_indirect_object(widget);
    (void)pdf_object_dictionary::set_at_name(widget, "Subtype", vl_bytestring(vl_bytestring_view("Widget")));
    (void)pdf_object_dictionary::set_at_name(widget, "FT", vl_bytestring(vl_bytestring_view("Sig")));
    (void)pdf_object_dictionary::set_at_rect(widget, "Rect", widget_rect);
    (void)pdf_object_dictionary::set_at_string(widget, "DA", vl_bytestring(vl_bytestring_view("/Helv 0 Tf 0 g")));
    (void)pdf_object_dictionary::set_at_reference(widget, "P", &doc, page->objnum);
    (void)pdf_object_array::add_reference(fields, &doc, widget->objnum);
    // The form is built only after Fields holds the widget, so it is constructed over a complete
    // AcroForm.
    form = std::make_unique<pdf_interform>(&doc);
    // Two layers over the same dictionary: the engine annotation wraps it, and the reader
    // annotation holds a raw pointer to the engine one.
    engine_annot = std::make_unique<pdf_annot>(widget, nullptr);
    annot = std::make_unique<CRF_Annot>(engine_annot.get(), nullptr);
    settings.fontName = w16(u"Helvetica");
    settings.nameText = w16(u"Dr. Ada Byron");
    settings.text = w16(u"Approved for the trial record");
    // An opaque red square of 300 x 300 = 90000 pixels, larger than the 200 x 80 widget in both
    // directions.
    vl_dib* seal = vl_new<vl_dib>();
    (void)seal->create(300, 300, VL_DIB_ARGB);
    seal->clear(0xFFE00000);
    settings.sealImage = RF_ShareDib(seal);
  }
  CRF_Annot* GetAnnot() override { return annot.get(); }
  pdf_document* GetPDFDocument() override { return &doc; }
  pdf_interform* GetPDFInterForm() override { return form.get(); }
  // There is no view in this setup, so the appearance is built without one.
  CRF_PageView* GetPageView() override { return nullptr; }
  CRF_SignatureSettings& GetAppearanceSettings() override { return settings; }
  bool IsSingleFieldReview() override { return false; }
  int GetAppearanceMode(IRF_Module*) override { return 0; }
  void MarkModified() override {}

  // Members are destroyed in reverse order, so the document goes last, after the form built on its
  // address, and engine_annot outlives annot, which points to it.
  pdf_document doc;
  pdf_object_dictionary* widget = nullptr;
  std::unique_ptr<pdf_interform> form;
  std::unique_ptr<pdf_annot> engine_annot;
  std::unique_ptr<CRF_Annot> annot;
  CRF_SignatureSettings settings;
};

void BM_BuildAppearance(benchmark::State& state) {
  // The setup stands outside the loop, so creating the document and the seal bitmap is not timed.
  signature_setup s;
  for (auto _ : state) {
    // Reset to null in each pass, so no seal stream of the previous build is handed to the next.
    pdf_object_stream* seal = nullptr;
    benchmark::DoNotOptimize(CSG_SignatureAppearance::BuildAppearance(s, nullptr, &seal, nullptr));
  }
}
BENCHMARK(BM_BuildAppearance);

// The same window content into a plain form XObject. A window makes its
// seal's image object once, and the window of a build lives for that build
// only, so the window (and its font map) is made per drawing here too.
void BM_WindowIntoFormXObject(benchmark::State& state) {
  signature_setup s;
  // The widget's size moved to the origin: 0 to 200 across and 0 to 80 up. It serves both as the
  // window's rectangle and as the form's BBox.
  const vl_float_rect box(0, widget_rect.right - widget_rect.left, 0, widget_rect.top - widget_rect.bottom);
  for (auto _ : state) {
    CVLE_FontMap map(&s.doc);
    (void)map.FindFontIndex(vl_bytestring(vl_bytestring_view("Helvetica")));
    CPDW_SignatureAppearanceDefault window;
    if (!window.Create(box, &map, CPDW_Color(CPDW_Color::kind_rgb, 0, 0, 0), nullptr)) {
      state.SkipWithError("no window");
      return;
    }
    // Texts, date and seal come from the same settings that BuildAppearance reads through the
    // entry, which keeps the two benchmarks comparable.
    const CRF_SignatureSettings& t = s.settings;
    window.SetDate(t.date, true);
    window.SetText(t.text);
    window.SetNameTexts(t.nameText, t.secondNameText);
    window.SetSealImage(t.sealImage.get(), t.sealResolutionX, t.sealResolutionY);
    pdf_object_dictionary* dict = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_rect(dict, "BBox", box);
    // Created with no data and length 0; the content comes from the window's drawing, not from the
    // stream.
    pdf_object_stream* stream = pdf_new_stream(nullptr, 0, dict);
    dict->parent = stream;
    (void)s.doc.add_indirect_object(stream);
    pdf_form_xobject xobject(&s.doc, nullptr, stream);
    // The order matters from here: the empty stream is parsed, the window draws into the form, the
    // generator turns the result into content, and only then are the form's objects released.
    xobject.parse_content(nullptr, nullptr, 0, 0);
    pdf_object_stream* seal = nullptr;
    (void)window.DrawToForm(&xobject, &s.doc, vl_matrix(), &seal, nullptr);
    pdf_content_generator generator(&xobject);
    benchmark::DoNotOptimize(generator.generate_content());
    xobject.release_objects();
  }
}
BENCHMARK(BM_WindowIntoFormXObject);

}  // namespace
