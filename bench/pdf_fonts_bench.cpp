// pdf_font::create_from_dict over 200 embedded TrueType programs against
// FT_New_Memory_Face over the same bytes, and get_char_width of a composite
// font with 10,000 sorted ranges against the in-order scan.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/font/pdf_font.h"
#include "engine/font/pdf_font_cid.h"
#include "engine/font/vl_font_manager.h"
#include "engine/pdf/pdf_object.h"

namespace {

// Times font creation and character-width lookup, each in two variants that share their input.
// programs() reads the font files once per process, and both creation benchmarks cycle through
// them in the same order, so font i has the same bytes on either side. The two width benchmarks
// build the same dictionary through wide_font() and step through the same codes; they differ in
// the w_sorted flag. Dictionaries and fonts are made only after engine_started() has succeeded; it
// registers the font hooks, then initialises the context, once, and remembers the result.
bool engine_started() {
  static const bool ok = [] {
    vl_font_register_hooks();
    return vl_global_context_init();
  }();
  return ok;
}

std::vector<std::vector<uint8_t>>& programs() {
  static std::vector<std::vector<uint8_t>> all = [] {
    std::vector<std::vector<uint8_t>> files;
    for (const char* name : {"dejavu/DejaVuSans.ttf", "dejavu/DejaVuSerif.ttf", "dejavu/DejaVuSansMono.ttf",
                             "liberation2/LiberationSans-Regular.ttf", "liberation2/LiberationSerif-Regular.ttf",
                             "liberation2/LiberationMono-Regular.ttf", "liberation2/LiberationSans-Bold.ttf",
                             "liberation2/LiberationSerif-Italic.ttf"}) {
      std::ifstream in(std::string("/usr/share/fonts/truetype/") + name, std::ios::binary);
      // The extra parentheses around the first iterator keep this from being parsed as a function
      // declaration. A file that cannot be opened gives an empty vector and is left out below, so
      // the set depends on the fonts installed.
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!bytes.empty()) files.push_back(std::move(bytes));
    }
    return files;
  }();
  return all;
}

constexpr int k_fonts = 200;

void BM_ft_new_memory_face(benchmark::State& state) {
  auto& files = programs();
  if (files.empty()) {
    state.SkipWithError("no fonts");
    return;
  }
  FT_Library library;
  FT_Init_FreeType(&library);
  for (auto _ : state) {
    for (int i = 0; i < k_fonts; ++i) {
      // Wraps around the loaded files: with all 8 present, fonts 0, 8 and 16 use the same bytes
      // and each file is opened 25 times per iteration.
      const auto& bytes = files[static_cast<size_t>(i) % files.size()];
      FT_Face face = nullptr;
      FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
      // A width of 0 means "same as the height", so this asks for 64 by 64 pixels. It is skipped
      // when the open failed and left face null.
      if (face) FT_Set_Pixel_Sizes(face, 0, 64);
      benchmark::DoNotOptimize(face);
      FT_Done_Face(face);
    }
  }
  FT_Done_FreeType(library);
}
BENCHMARK(BM_ft_new_memory_face)->Unit(benchmark::kMillisecond);

void BM_pdf_font_create_from_dict(benchmark::State& state) {
  if (!engine_started()) {
    state.SkipWithError("engine");
    return;
  }
  auto& files = programs();
  std::vector<pdf_object_dictionary*> dicts;
  for (int i = 0; i < k_fonts; ++i) {
    const auto& bytes = files[static_cast<size_t>(i) % files.size()];
    pdf_object_dictionary* dict = pdf_new_dictionary();
    pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring(vl_bytestring_view("TrueType")));
    pdf_object_dictionary::set_at_name(dict, "BaseFont", vl_bytestring(vl_bytestring_view("ABCDEF+Embedded")));
    pdf_object_dictionary::set_at_name(dict, "Encoding", vl_bytestring(vl_bytestring_view("WinAnsiEncoding")));
    pdf_object_dictionary* descriptor = pdf_new_dictionary();
    pdf_object_dictionary::set_at_integer(descriptor, "Flags", 32);
    // Every dictionary gets its own copy in engine memory, because the vectors in programs() are
    // shared with the other benchmark and stay in use. The buffer goes to the stream and is not
    // freed in this function.
    auto* buffer = static_cast<uint8_t*>(vl_alloc(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    pdf_object_dictionary::set_at(descriptor, "FontFile2",
                                  pdf_new_stream(buffer, static_cast<int32_t>(bytes.size()), pdf_new_dictionary()));
    pdf_object_dictionary::set_at(dict, "FontDescriptor", descriptor);
    dicts.push_back(dict);
  }
  // The dictionaries are built once, before the timing; an iteration covers creating and
  // destroying 200 fonts from them.
  for (auto _ : state) {
    for (pdf_object_dictionary* dict : dicts) {
      pdf_font* font = pdf_font::create_from_dict(nullptr, dict);
      benchmark::DoNotOptimize(font);
      pdf_font::destroy(font);
    }
  }
  for (pdf_object_dictionary* dict : dicts) pdf_object::destroy(dict);
}
BENCHMARK(BM_pdf_font_create_from_dict)->Unit(benchmark::kMillisecond);

// A Type0 font whose "W" holds 10,000 sorted, disjoint ranges.
pdf_font* wide_font(pdf_object_dictionary*& dict) {
  // Handed back through the reference because the caller has to destroy it, after the font built
  // from it.
  dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring(vl_bytestring_view("Type0")));
  pdf_object_dictionary::set_at_name(dict, "Encoding", vl_bytestring(vl_bytestring_view("Identity-H")));
  pdf_object_dictionary* cid = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(cid, "Subtype", vl_bytestring(vl_bytestring_view("CIDFontType2")));
  pdf_object_array* w = pdf_new_array();
  // Triples of first code, last code and width: 0 3 100, then 6 9 101, up to 59994 59997 199.
  // Codes 4 and 5 of each group of six lie in no range, so lookups also meet misses.
  for (int32_t i = 0; i < 10000; ++i) {
    pdf_object_array::add_integer(w, i * 6);
    pdf_object_array::add_integer(w, i * 6 + 3);
    pdf_object_array::add_integer(w, 100 + i % 900);
  }
  pdf_object_dictionary::set_at(cid, "W", w);
  pdf_object_array* descendants = pdf_new_array();
  pdf_object_array::add_object(descendants, cid);
  pdf_object_dictionary::set_at(dict, "DescendantFonts", descendants);
  return pdf_font::create_from_dict(nullptr, dict);
}

void BM_cid_width_sorted_ranges(benchmark::State& state) {
  if (!engine_started()) return;
  pdf_object_dictionary* dict = nullptr;
  pdf_font* font = wide_font(dict);
  uint32_t code = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(font->get_char_width(code));
    // 7919 shares no factor with 60000, so the walk visits every code from 0 to 59999 once before
    // it repeats, in jumps rather than in neighbouring order.
    code = (code + 7919) % 60000;
  }
  pdf_font::destroy(font);
  pdf_object::destroy(dict);
}
BENCHMARK(BM_cid_width_sorted_ranges);

void BM_cid_width_in_order_scan(benchmark::State& state) {
  if (!engine_started()) return;
  pdf_object_dictionary* dict = nullptr;
  pdf_font* font = wide_font(dict);
  // The cast relies on the Type0 dictionary having produced a pdf_cid_font. The flag is changed on
  // the finished font, before the first timed lookup.
  auto* cid = static_cast<pdf_cid_font*>(font);
  cid->w_sorted = false;  // the plain scan, same answers
  uint32_t code = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(font->get_char_width(code));
    code = (code + 7919) % 60000;
  }
  pdf_font::destroy(font);
  pdf_object::destroy(dict);
}
BENCHMARK(BM_cid_width_in_order_scan);

}  // namespace
