// See widgets.cmake for what is measured and the ratios aimed at.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/form_bench_support.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_vt_writers.h"
#include "engine/form/vl_engine.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/widgets/pdw_color.h"
#include "reader/framework/edit/pdw_fontmap.h"
#include "reader/framework/edit/vle_edit.h"
#include "reader/framework/edit/vle_fontmap.h"

namespace {

form_bench::engine_session g_session;

constexpr int k_borders = 100000;

void BM_beveled_border(benchmark::State& state) {
  const CPDW_Color black(CPDW_Color::kind_gray, 0), white(CPDW_Color::kind_gray, 1), gray(CPDW_Color::kind_gray, 0.5f);
  for (auto _ : state) {
    for (int i = 0; i < k_borders; ++i) {
      const float x = float(i % 500);
      benchmark::DoNotOptimize(CPDW_CoreUtils::GetBorderStream(vl_float_rect(x, x + 120, 10, 30), 2, black, white,
                                                               gray, pdf_border_beveled, CPDW_Dash{}));
    }
  }
}
BENCHMARK(BM_beveled_border)->Unit(benchmark::kMillisecond);

// The 35 numbers of one beveled border (three gray levels, twelve points,
// one rectangle pair) formatted alone.
void BM_border_numbers_only(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < k_borders; ++i) {
      const float x = float(i % 500);
      vl_binary_buf out;
      for (float v : {1.0f, x + 1, 11.0f, x + 1, 29.0f, x + 119, 29.0f, x + 118, 28.0f, x + 2, 28.0f, x + 2, 12.0f,
                      0.5f, x + 119, 29.0f, x + 119, 11.0f, x + 1, 11.0f, x + 2, 12.0f, x + 118, 12.0f, x + 118,
                      28.0f, 0.0f, x, 10.0f, 120.0f, 20.0f, x + 1, 11.0f, 118.0f, 18.0f})
        out.append_float(v);
      benchmark::DoNotOptimize(out.get_bytestring());
    }
  }
}
BENCHMARK(BM_border_numbers_only)->Unit(benchmark::kMillisecond);

vl_bytestring b(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

// A document with a "Helv" form font and a multi-line edit of some text.
struct edit_setup {
  pdf_document doc;
  std::unique_ptr<CVLE_FontMap> map;
  std::unique_ptr<CVLE_Edit> edit;
  explicit edit_setup(const std::u16string& text, vl_float_rect plate = vl_float_rect(0, 300, 0, 400)) {
    (void)doc.create_new_doc();
    map = std::make_unique<CVLE_FontMap>(&doc);
    (void)map->FindFontIndex(b("Helvetica"));
    edit = std::make_unique<CVLE_Edit>(vl_new<pdf_vt>(), true);
    edit->SetFontMap(map.get());
    edit->SetLayoutRect(plate, false);
    edit->SetMultiLine(true, false);
    edit->SetAutoWrap(true, false);
    edit->SetFontSize(10, false);
    edit->Initialize();
    edit->SetText(text.c_str(), true);
  }
};

std::u16string sections(int count, int length) {
  std::u16string text;
  for (int s = 0; s < count; ++s) {
    if (s) text += u"\r\n";
    for (int i = 0; i < length; ++i) text.push_back(i % 6 == 5 ? u' ' : char16_t(u'a' + i % 26));
  }
  return text;
}

void BM_edit_appearance_stream(benchmark::State& state) {
  edit_setup setup(sections(20, 100));
  for (auto _ : state)
    benchmark::DoNotOptimize(CVLE_Edit::GetEditAppearanceStream(setup.edit.get(), {0, 0}, nullptr, true, 0));
}
BENCHMARK(BM_edit_appearance_stream);

void BM_vt_text_stream(benchmark::State& state) {
  edit_setup setup(sections(20, 100));
  pdf_vt* vt = setup.edit->GetVariableText();
  for (auto _ : state)
    benchmark::DoNotOptimize(pdf_generate_vt_text_stream(setup.map.get(), vt->get_iterator(), {0, 0}, true, 0));
}
BENCHMARK(BM_vt_text_stream);

// Two widgets with the same DA font: the second map's initialization finds
// the document's font object of the first.
void BM_second_widget_font_map(benchmark::State& state) {
  pdf_document doc;
  (void)doc.create_new_doc();
  (void)form_bench::add_helv_acroform(doc);
  pdf_object_dictionary* widgets[2];
  for (pdf_object_dictionary*& w : widgets) {
    w = pdf_new_dictionary();
    (void)doc.add_indirect_object(w);
    (void)pdf_object_dictionary::set_at_name(w, "Subtype", b("Widget"));
  }
  pdf_interform form(&doc);
  CRF_FontMap first(&form, widgets[0], "N");
  first.Initialize();
  pdf_font* font = nullptr;
  for (auto _ : state) {
    CRF_FontMap second(&form, widgets[1], "N");
    second.Initialize();
    font = second.get_font(0);
  }
  state.counters["same_font"] = font && font == first.get_font(0) ? 1 : 0;
}
BENCHMARK(BM_second_widget_font_map);

// One character typed and taken back at the middle of a text.
void typed(benchmark::State& state, int count, int length) {
  edit_setup setup(sections(count, length), vl_float_rect(0, 300, 0, 4000));
  CVLE_Edit& edit = *setup.edit;
  edit.SetCaret(edit.GetTotalChars() / 2);
  for (auto _ : state) {
    edit.InsertWord(u'x');
    edit.Backspace();
  }
}
void BM_type_in_5000_chars_of_50_sections(benchmark::State& state) { typed(state, 50, 100); }
void BM_type_in_100_chars(benchmark::State& state) { typed(state, 1, 100); }
BENCHMARK(BM_type_in_5000_chars_of_50_sections);
BENCHMARK(BM_type_in_100_chars);

}  // namespace
