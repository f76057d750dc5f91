// See review_quads.cmake for what is measured and the ratio aimed at.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/vl_engine.h"
#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/text/pdf_text_object.h"
#include "reader/framework/text/pdf_textpage.h"
#include "reader/modules/Signature/sg_tools.h"
#include "form_bench_support.h"
// The reader library wants a module table; the quadrilaterals need none.
#include "reader/framework/app/tests/fake_module_table.cpp"

namespace {

// Compares two ways of getting a quadrilateral for each of the 200 characters in a form field's
// appearance. One benchmark calls the reader's function on the field's control; the other parses
// the appearance stream, builds a text page from it and asks for every character itself. Both use
// one document that is put together in memory on first use. If the control cannot be found there,
// both benchmarks are skipped with an error.
form_bench::engine_session g_session;

// A document with one read-only text field whose appearance shows 200
// characters in five lines.
struct quads_setup {
  quads_setup() {
    (void)doc.create_new_doc();
    // A dictionary receives its object number when it is added to the document, so this one is
    // added before the catalog refers to it by objnum. The stream and the widget below follow the
    // same order.
    pdf_object_dictionary* acroform = pdf_new_dictionary();
    (void)doc.add_indirect_object(acroform);
    (void)pdf_object_dictionary::set_at_reference(doc.get_root(), "AcroForm", &doc, acroform->objnum);
    pdf_object_array* fields = pdf_new_array();
    (void)pdf_object_dictionary::set_at(acroform, "Fields", fields);
    pdf_object_dictionary* page = doc.create_new_page(0);
    std::string content = "BT /F1 10 Tf 12 TL 2 67 Td\n";
    // Five lines of 40 equal letters, A to E. The ' operator steps down 12 before showing, so the
    // baselines are 55, 43, 31, 19 and 7, all inside the 70-point box.
    for (int line = 0; line < 5; ++line) content += "(" + std::string(40, static_cast<char>('A' + line)) + ") '\n";
    content += "ET\n";
    pdf_object_dictionary* font = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_name(font, "Type", vl_bytestring("Font"));
    (void)pdf_object_dictionary::set_at_name(font, "Subtype", vl_bytestring("Type1"));
    (void)pdf_object_dictionary::set_at_name(font, "BaseFont", vl_bytestring("Helvetica"));
    pdf_object_dictionary* fonts = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at(fonts, "F1", font);
    pdf_object_dictionary* resources = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at(resources, "Font", fonts);
    pdf_object_dictionary* sd = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_name(sd, "Subtype", vl_bytestring("Form"));
    (void)pdf_object_dictionary::set_at_rect(sd, "BBox", vl_float_rect(0, 300, 0, 70));
    (void)pdf_object_dictionary::set_at(sd, "Resources", resources);
    // Created empty around its dictionary; the content bytes are set once the dictionary's parent
    // link points back to the stream.
    stream = pdf_new_stream(nullptr, 0, sd);
    sd->parent = stream;
    (void)pdf_object_stream::set_data(stream, reinterpret_cast<const uint8_t*>(content.data()),
                                      static_cast<int32_t>(content.size()), false);
    // The number is kept because the widget's appearance entry refers to the stream by it.
    const uint32_t streamNumber = doc.add_indirect_object(stream);
    widget = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_name(widget, "FT", vl_bytestring("Tx"));
    (void)pdf_object_dictionary::set_at_string(widget, "T", vl_bytestring("text"));
    (void)pdf_object_dictionary::set_at_integer(widget, "Ff", 1);
    (void)pdf_object_dictionary::set_at_name(widget, "Subtype", vl_bytestring("Widget"));
    (void)pdf_object_dictionary::set_at_rect(widget, "Rect", vl_float_rect(50, 350, 600, 670));
    pdf_object_dictionary* ap = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_reference(ap, "N", &doc, streamNumber);
    (void)pdf_object_dictionary::set_at(widget, "AP", ap);
    (void)doc.add_indirect_object(widget);
    (void)pdf_object_dictionary::set_at_reference(widget, "P", &doc, page->objnum);
    (void)pdf_object_array::add_reference(fields, &doc, widget->objnum);
    // Made last, when the field list, the widget and its appearance are all linked into the
    // document.
    form = std::make_unique<pdf_interform>(&doc);
    control = form->get_control(widget);
  }
  // Declared before the form, which is given its address and so has to be destroyed first.
  pdf_document doc;
  pdf_object_stream* stream = nullptr;
  pdf_object_dictionary* widget = nullptr;
  std::unique_ptr<pdf_interform> form;
  pdf_formcontrol* control = nullptr;
};

// Built on the first call and never deleted, so its destructor does not run at exit, where it
// could come after the engine's shutdown.
quads_setup& S() {
  static quads_setup* s = new quads_setup();
  return *s;
}

void BM_WidgetTextQuads(benchmark::State& state) {
  quads_setup& s = S();
  if (!s.control) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    std::vector<SG_Quad> quads = RF_GetWidgetTextQuads(nullptr, s.control);
    // 5 lines x 40 characters must give 200 quadrilaterals; any other number stops the run, so a
    // time is not reported for incomplete work.
    if (quads.size() != 200) return state.SkipWithError(("quadrilaterals: " + std::to_string(quads.size())).c_str());
    benchmark::DoNotOptimize(quads);
  }
}
BENCHMARK(BM_WidgetTextQuads);

void BM_TextPageQuadsOfTheForm(benchmark::State& state) {
  quads_setup& s = S();
  if (!s.control) return state.SkipWithError("set-up failed");
  // The box and the widget rectangle are both 300 x 70, so placing the form needs no scaling, only
  // a shift to the rectangle's corner at (50, 600).
  const vl_matrix matrix(1, 0, 0, 1, 50, 600);
  for (auto _ : state) {
    // A new form object each time puts the parsing of the content inside the measurement.
    auto xobject = std::make_unique<pdf_form_xobject>(&s.doc, nullptr, s.stream);
    xobject->parse_content(nullptr, nullptr, 0, 0);
    vl_array<CRF_TextQuad> found;
    {
      // The inner block ends the text page's life before release_objects removes the page objects
      // it was built from.
      CRF_TextPage text(nullptr, 1);
      text.AddFormObjects(xobject.get(), matrix);
      // Each character is requested as a range of length 1, and the results gather in one array.
      for (int32_t i = 0; i < text.CountChars(); ++i) text.GetCharRangeQuads(i, 1, found);
    }
    xobject->release_objects();
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_TextPageQuadsOfTheForm);

}  // namespace
