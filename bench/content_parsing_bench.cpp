// Page parses through pdf_page::parse_content over generated content: 5,000
// "Tj" in one font (a fixed-width font behind the font seam, so the font
// lookup is a cache hit), and 1,000 inline images of 4x4 gray pixels. Each
// is compared with a plain element pass of the content lexer; a progressive
// parse with a pause object that never pauses is compared with the plain
// parse of the text page; a page read from a file that draws 500 and 5,000
// image objects of its own (each looked up in the document's image cache)
// shows the parse linear in the images.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/pdf_bench_support.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_pause.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/render/pdf_content_lexer.h"
#include "engine/render/pdf_content_parser.h"
#include "engine/render/pdf_font_seam.h"
#include "engine/render/pdf_pageobject_hooks.h"

namespace {

int g_font_tag = 0;

void install_font() {
  pdf_font_ops& ops = pdf_get_font_ops();
  ops.count_char = [](pdf_font*, const uint8_t*, int32_t len) { return len; };
  ops.get_next_char = [](pdf_font*, const uint8_t* b, int32_t len, int32_t& off) -> uint32_t {
    return off < len ? b[off++] : (off++, 0u);
  };
  ops.get_char_size = [](pdf_font*, uint32_t) { return 1; };
  ops.get_char_width = [](pdf_font*, uint32_t, int32_t) { return 500; };
  ops.get_char_bbox = [](pdf_font*, uint32_t, vl_rect& box, int32_t) { box = vl_rect(0, 700, 500, -200); };
  ops.load_font = [](pdf_document*, pdf_object_dictionary*) { return reinterpret_cast<pdf_font*>(&g_font_tag); };
}

struct engine_session {
  engine_session() {
    vl_global_context_init();
    vl_render_register_content_hooks();
    pdf_image_install_hooks();
    install_font();
  }
  ~engine_session() { vl_global_context_shutdown(); }
};
engine_session g_session;

std::string text_content() {
  std::string s = "BT /F1 10 Tf 14 TL\n";
  for (int i = 0; i < 5000; ++i) {
    char line[96];
    std::snprintf(line, sizeof(line), "%d %d Td (Line %d of the page text) Tj\n", i % 7, -(i % 3), i);
    s += line;
  }
  return s + "ET\n";
}

std::string image_content() {
  std::string s;
  for (int i = 0; i < 1000; ++i) {
    char line[128];
    std::snprintf(line, sizeof(line), "q 4 0 0 4 %d %d cm BI /W 4 /H 4 /CS /G /BPC 8 ID ", i % 500, i % 700);
    s += line;
    s += std::string(16, static_cast<char>('a' + i % 26));
    s += " EI Q\n";
  }
  return s;
}

// A document with one page over the content.
struct page_fixture {
  explicit page_fixture(const std::string& content) : text(content) {
    doc.create_new_doc();
    page_dict = doc.create_new_page(0);
    auto* buffer = static_cast<uint8_t*>(vl_alloc(text.size()));
    std::memcpy(buffer, text.data(), text.size());
    pdf_object_dictionary* d = pdf_new_dictionary();
    pdf_object_stream* s = pdf_new_stream(buffer, static_cast<int32_t>(text.size()), d);
    pdf_object_dictionary::set_at_integer(d, "Length", static_cast<int32_t>(text.size()));
    pdf_object_dictionary::set_at_reference(page_dict, "Contents", &doc, doc.add_indirect_object(s));
    pdf_object_dictionary* res = pdf_new_dictionary();
    pdf_object_dictionary* fonts = pdf_new_dictionary();
    pdf_object_dictionary* font = pdf_new_dictionary();
    pdf_object_dictionary::set_at_name(font, "Type", vl_bytestring("Font"));
    pdf_object_dictionary::set_at(fonts, "F1", font);
    pdf_object_dictionary::set_at(res, "Font", fonts);
    pdf_object_dictionary::set_at(page_dict, "Resources", res);
  }
  std::string text;
  pdf_document doc;
  pdf_object_dictionary* page_dict = nullptr;
};

void lexer_pass(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    int64_t elements = 0;
    while (lexer.read_element() != pdf_element_end) ++elements;
    benchmark::DoNotOptimize(elements);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void page_parse(benchmark::State& state, pdf_document* doc, pdf_object_dictionary* page_dict,
                const std::string& text) {
  for (auto _ : state) {
    pdf_page page;
    page.load(doc, page_dict);
    page.parse_content();
    benchmark::DoNotOptimize(page.get_object_count());
    state.PauseTiming();
    page.release_objects();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void page_parse(benchmark::State& state, page_fixture& fixture) {
  page_parse(state, &fixture.doc, fixture.page_dict, fixture.text);
}

page_fixture& text_page() {
  static page_fixture fixture(text_content());
  return fixture;
}
page_fixture& image_page() {
  static page_fixture fixture(image_content());
  return fixture;
}

void BM_lexer_text(benchmark::State& state) { lexer_pass(state, text_page().text); }
void BM_parse_text(benchmark::State& state) { page_parse(state, text_page()); }
void BM_lexer_inline_images(benchmark::State& state) { lexer_pass(state, image_page().text); }
void BM_parse_inline_images(benchmark::State& state) { page_parse(state, image_page()); }

// A page that draws `count` image objects of its own, each once, read from a
// file as a producer writes it (every image an object of its own, the page's
// XObject dictionary naming them all): every "Do" finds its image through
// the document's image cache. The first parse loads the images from the
// file; that is the load, not the lookup, and outside the timing.
struct xobject_image_page {
  explicit xobject_image_page(int count) {
    pdf_bench::file_writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 4 0 R /Contents 5 0 R >>");
    std::string names = "<< /XObject <<";
    for (int i = 0; i < count; ++i)
      names += " /Im" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R";
    w.object(4, names + " >> >>");
    text = content(count);
    w.object(5, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    for (int i = 0; i < count; ++i) {
      w.object(
          10 + i,
          "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
          "/Length 1 >>\nstream\n" +
              std::string(1, static_cast<char>('a' + i % 26)) + "\nendstream");
    }
    const std::string bytes = w.finish(1);
    auto* copy = static_cast<uint8_t*>(vl_alloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    const auto size = static_cast<int32_t>(bytes.size());
    if (parser.start_parse(vl_new<vl_memory_streamreader>(copy, size, true)) != 0) return;
    page_dict = parser.get_document()->get_page(0);
  }
  static std::string content(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
      char line[96];
      std::snprintf(line, sizeof(line), "q 2 0 0 2 %d %d cm /Im%d Do Q\n", i % 500, i % 700, i);
      s += line;
    }
    return s;
  }
  pdf_parser parser;
  pdf_object_dictionary* page_dict = nullptr;
  std::string text;
};

void BM_parse_xobject_images(benchmark::State& state) {
  static xobject_image_page few(500), many(5000);
  xobject_image_page& fixture = state.range(0) == 500 ? few : many;
  pdf_document* doc = fixture.parser.get_document();
  if (!fixture.page_dict || !doc) {
    state.SkipWithError("open failed");
    return;
  }
  {
    pdf_page page;
    page.load(doc, fixture.page_dict);
    page.parse_content();
    if (page.get_object_count() != state.range(0)) {
      state.SkipWithError("images missed");
      return;
    }
  }
  page_parse(state, doc, fixture.page_dict, fixture.text);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

class never_pause final : public vli_pause {
 public:
  bool need_to_pause_now() override { return false; }
};

void BM_progressive_text(benchmark::State& state) {
  page_fixture& fixture = text_page();
  never_pause pause;
  for (auto _ : state) {
    pdf_page page;
    page.load(&fixture.doc, fixture.page_dict);
    pdf_content_parser parser;
    parser.start_page(&page);
    while (parser.status != 2) parser.continue_parse(&pause);
    benchmark::DoNotOptimize(page.get_object_count());
    state.PauseTiming();
    page.release_objects();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fixture.text.size()));
}

BENCHMARK(BM_lexer_text)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_parse_text)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_progressive_text)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lexer_inline_images)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_parse_inline_images)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_parse_xobject_images)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
