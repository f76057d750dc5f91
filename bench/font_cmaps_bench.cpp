// CMap stream loading of a generated 1 MiB CMap against splitting the same
// bytes into words alone (the load should stay within 1.3x of it), and
// ToUnicode lookups by binary search over a large map.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/base/vl_global_context.h"
#include "engine/font/pdf_cmap.h"
#include "engine/font/pdf_tounicode.h"

namespace {

// Times three things: loading a generated CMap, splitting the same text into words, and looking up
// codes in a ToUnicode map. The global g_session starts the engine before main runs and shuts it
// down at exit, so the benchmarks do no set-up of their own. cmap_text builds its text once, and
// both stream cases read it, which makes their byte rates comparable.
struct engine_session {
  engine_session() {
    pdf_font_register_page_module_hooks();
    vl_global_context_init();
  }
  ~engine_session() { vl_global_context_shutdown(); }
};
engine_session g_session;

const std::string& cmap_text() {
  static const std::string text = [] {
    std::string s =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> def\n"
        "2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange\n";
    // Starts at the lower end of the two-byte codespace range. The first line written is <8140>
    // 35008, since 33088 * 7 = 231616, which is 35008 in its low 16 bits.
    unsigned code = 0x8140;
    // Whole blocks are appended until the size is reached, so the text ends slightly above 1 MiB.
    while (s.size() < (1u << 20)) {
      s += "100 begincidchar\n";
      for (int i = 0; i < 100; ++i, ++code) {
        char line[32];
        std::snprintf(line, sizeof(line), "<%04X> %u\n", code & 0xFFFF, (code * 7) & 0xFFFF);
        s += line;
      }
      s += "endcidchar\n100 begincidrange\n";
      // Each range covers four codes; the first is <81A4> <81A7> 420. code is a multiple of 4
      // here, so code + 3 cannot wrap past FFFF within a range.
      for (int i = 0; i < 100; ++i, code += 4) {
        char line[48];
        std::snprintf(line, sizeof(line), "<%04X> <%04X> %u\n", code & 0xFFFF, (code + 3) & 0xFFFF, code & 0x7FFF);
        s += line;
      }
      s += "endcidrange\n";
    }
    return s + "endcmap\n";
  }();
  return text;
}

void BM_cmap_load_stream_1mib(benchmark::State& state) {
  const std::string& text = cmap_text();
  for (auto _ : state) {
    pdf_cmap cmap;
    benchmark::DoNotOptimize(cmap.load_stream(reinterpret_cast<const uint8_t*>(text.data()),
                                              static_cast<uint32_t>(text.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_cmap_load_stream_1mib)->Unit(benchmark::kMicrosecond);

void BM_cmap_split_words_1mib(benchmark::State& state) {
  const std::string& text = cmap_text();
  for (auto _ : state) {
    pdf_cmap_word_reader reader(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    // An empty word marks the end of the text and ends the count.
    int64_t words = 0;
    while (reader.get_word().get_length() > 0) ++words;
    benchmark::DoNotOptimize(words);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_cmap_split_words_1mib)->Unit(benchmark::kMicrosecond);

void BM_tounicode_lookup(benchmark::State& state) {
  std::string text = "beginbfrange\n";
  // 256 ranges of 256 codes cover every two-byte code. Block 0x12 gives <1200> <12FF> <4E12>, so
  // code 1234 maps to 4E12 + 34 = 4E46.
  for (unsigned block = 0; block < 256; ++block) {
    char line[48];
    std::snprintf(line, sizeof(line), "<%02X00> <%02XFF> <%04X>\n", block, block, 0x4E00 + block);
    text += line;
  }
  text += "endbfrange\n";
  pdf_tounicode_map map;
  map.load_data(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  uint32_t code = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.lookup(code));
    // 7919 is odd, so stepping modulo 65536 visits every code before repeating, and each step
    // lands about 31 ranges further on.
    code = (code + 7919) & 0xFFFF;
  }
}
BENCHMARK(BM_tounicode_lookup);

}  // namespace
