// See widget_windows.cmake for what is measured and the ratios aimed at.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/form_bench_support.h"
#include "engine/base/vl_memory.h"
#include "engine/form/vl_engine.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_content_generator.h"
#include "engine/render/pdf_render_context.h"
#include "reader/framework/widgets/wnd/pdw_edit.h"
#include "reader/framework/edit/vle_fontmap.h"
#include "reader/framework/widgets/wnd/pdw_signature.h"

namespace {

// Compares drawing form windows directly on a device with rendering the same kind of content as
// PDF content. edit_setup creates an edit window and stores its appearance stream, so one
// benchmark calls DrawAppearance and its partner replays the stream through render_stream. The
// signature pair does the same with a window drawn on the device and a form XObject filled once
// and then rendered repeatedly. Setup stays outside the timed loops, and the engine session at
// namespace level is there before any of them runs.
form_bench::engine_session g_session;

// Makes the byte strings that the font map and the dictionary calls take.
vl_bytestring b(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

// A white bitmap with a device attached to it. The bitmap is declared first so that it outlives
// the device that draws into it.
struct device_of {
  device_of(int w, int h) {
    (void)bitmap.create(w, h, VL_DIB_ARGB);
    bitmap.clear(0xFFFFFFFF);
    (void)device.attach(&bitmap, 0, 0, nullptr, false);
  }
  vl_dib bitmap;
  vl_render_device device;
};

// A document, its Helvetica font map and an edit window over it.
struct edit_setup {
  // Document, font map and window are declared in the order they depend on each other: the map is
  // given the document, the window is given the map.
  pdf_document doc;
  std::unique_ptr<CVLE_FontMap> map;
  std::unique_ptr<CPDW_Edit> edit;
  std::string stream;
  edit_setup(const vl_float_rect& rect, uint32_t styles, const std::u16string& text) {
    (void)doc.create_new_doc();
    map = std::make_unique<CVLE_FontMap>(&doc);
    (void)map->FindFontIndex(b("Helvetica"));
    PDW_CreateParam p;
    p.rect = rect;
    p.font_map = map.get();
    p.flags = pdw_flag::visible | pdw_flag::border | pdw_flag::background | styles;
    p.background_color = CPDW_Color(CPDW_Color::kind_gray, 0.95f);
    p.border_color = CPDW_Color(CPDW_Color::kind_gray, 0);
    p.text_color = CPDW_Color(CPDW_Color::kind_gray, 0);
    p.font_size = 10;
    edit = std::make_unique<CPDW_Edit>();
    edit->Create(p);
    edit->SetText(PDW_FromU16(text));
    // The stream is captured once, before a benchmark sets focus or a selection, so replaying it
    // shows the plain field.
    edit->GetAppearanceStream(stream);
  }
  // The window goes first, while the font map it was created with still exists.
  ~edit_setup() { edit.reset(); }
};

void render_stream(edit_setup& s, vl_render_device* device, const vl_matrix& m) {
  // The stream names its fonts by resource name, so the context needs the window's own resource
  // dictionary. A new context is made on each call and is part of the time.
  pdf_render_context ctx(&s.doc, s.edit->GetResources(), nullptr);
  ctx.draw_content(device, s.stream.data(), int32_t(s.stream.size()), &m);
}

void BM_text_field_window(benchmark::State& state) {
  edit_setup s({0, 200, 0, 24}, pdw_edit_style::middle, u"Patient 0042, visit 3");
  device_of d(200, 24);
  // PDF coordinates grow upwards and bitmap rows downwards. The matrix maps y to 24 - y, so the
  // field's top edge at 24 falls on row 0.
  const vl_matrix m(1, 0, 0, -1, 0, 24);
  for (auto _ : state) s.edit->DrawAppearance(&d.device, &m);
}
BENCHMARK(BM_text_field_window)->Unit(benchmark::kMicrosecond);

void BM_text_field_stream_only(benchmark::State& state) {
  edit_setup s({0, 200, 0, 24}, pdw_edit_style::middle, u"Patient 0042, visit 3");
  device_of d(200, 24);
  const vl_matrix m(1, 0, 0, -1, 0, 24);
  for (auto _ : state) render_stream(s, &d.device, m);
}
BENCHMARK(BM_text_field_stream_only)->Unit(benchmark::kMicrosecond);

std::u16string long_text() {
  std::u16string t;
  while (t.size() < 2000) t += u"adverse event noted at the follow-up visit ";
  // The phrase is repeated past 2,000 characters and then cut, so the length is exact whatever the
  // phrase.
  t.resize(2000);
  return t;
}

void BM_focused_multiline_edit(benchmark::State& state) {
  edit_setup s({0, 400, 0, 300}, pdw_edit_style::multiline | pdw_edit_style::wordwrap, long_text());
  s.edit->SetFocus();
  // Focus and a selection from 100 to 400 are set before timing, so the direct draw includes what
  // a field in use shows.
  s.edit->SetSel(100, 400);
  device_of d(400, 300);
  const vl_matrix m(1, 0, 0, -1, 0, 300);
  for (auto _ : state) s.edit->DrawAppearance(&d.device, &m);
}
BENCHMARK(BM_focused_multiline_edit)->Unit(benchmark::kMillisecond);

void BM_multiline_stream_only(benchmark::State& state) {
  // Same rectangle, styles and text as the focused edit, but without focus or selection.
  edit_setup s({0, 400, 0, 300}, pdw_edit_style::multiline | pdw_edit_style::wordwrap, long_text());
  device_of d(400, 300);
  const vl_matrix m(1, 0, 0, -1, 0, 300);
  for (auto _ : state) render_stream(s, &d.device, m);
}
BENCHMARK(BM_multiline_stream_only)->Unit(benchmark::kMillisecond);

// The default signature with a 2000 x 2000 seal at 600 dpi (240 points).
struct signature_setup {
  pdf_document doc;
  std::unique_ptr<CVLE_FontMap> map;
  // Allocated with vl_new, so it has to be released with vl_delete, as the destructor does, and
  // not with plain delete.
  vl_dib* seal = vl_new<vl_dib>();
  CPDW_SignatureAppearanceDefault window;
  signature_setup() {
    (void)doc.create_new_doc();
    map = std::make_unique<CVLE_FontMap>(&doc);
    (void)map->FindFontIndex(b("Helvetica"));
    (void)seal->create(2000, 2000, VL_DIB_ARGB);
    // The alpha byte 0x80 makes the red seal about half transparent, so drawing it needs blending
    // and not just a copy.
    seal->clear(0x80C00000);
    (void)window.Create({0, 400, 0, 260}, map.get(), CPDW_Color(CPDW_Color::kind_gray, 0), nullptr);
    window.SetNameTexts(PDW_FromU16(u"Dr. Ada Byron"), vl_widestring());
    pdf_datetime date;
    // The current time is used, so the date text differs from run to run.
    date.set_now();
    window.SetDate(date, true);
    window.SetSideBySide(true);
    window.SetSealImage(seal, 600, 600);
  }
  ~signature_setup() { vl_delete(seal); }
};

void BM_signature_on_device(benchmark::State& state) {
  signature_setup s;
  device_of d(400, 260);
  const vl_matrix m(1, 0, 0, -1, 0, 260);
  for (auto _ : state) s.window.DrawAppearance(&d.device, &m);
}
BENCHMARK(BM_signature_on_device)->Unit(benchmark::kMillisecond);

void BM_signature_form_render_only(benchmark::State& state) {
  signature_setup s;
  // Dictionary of an empty form XObject whose BBox equals the signature window's 400 x 260
  // rectangle, so the content is not clipped short.
  pdf_object_dictionary* dict = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_name(dict, "Subtype", b("Form"));
  (void)pdf_object_dictionary::set_at_rect(dict, "BBox", vl_float_rect(0, 400, 0, 260));
  (void)pdf_object_dictionary::set_at(dict, "Resources", pdf_new_dictionary());
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, dict);
  dict->parent = stream;
  (void)s.doc.add_indirect_object(stream);
  auto* form = new pdf_form_xobject(&s.doc, nullptr, stream);
  // The stream was created without data, so parsing finds nothing to draw. The content comes from
  // DrawToForm, called once before the loop.
  form->parse_content(nullptr, nullptr, 0, 0);
  (void)s.window.DrawToForm(form, &s.doc, vl_matrix(), nullptr, nullptr);
  device_of d(400, 260);
  const vl_matrix m(1, 0, 0, -1, 0, 260);
  for (auto _ : state) {
    // Only the context, the layer and the rendering are timed, not the building of the form. A
    // layer that cannot be added is not rendered.
    pdf_render_context ctx(&s.doc, form->resources, nullptr);
    if (ctx.append_layer(form, &m)) ctx.render(&d.device, nullptr, nullptr, nullptr);
  }
  // The form is released and deleted by hand before s goes out of scope, because it was created
  // over the document that s owns.
  form->release_objects();
  delete form;
}
BENCHMARK(BM_signature_form_render_only)->Unit(benchmark::kMillisecond);

}  // namespace
