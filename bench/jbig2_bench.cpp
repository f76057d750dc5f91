// JBIG2 decode and encode on 300-dpi pages (2550 x 3300 pixels).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/codec/tests/jbig2_test_support.h"
#include "engine/codec/vl_jbig2.h"

using namespace jbig2_test;

namespace {

constexpr int kWidth = 2550;
constexpr int kHeight = 3300;
// Rows are padded to whole 32-bit words: (2550 + 31) / 32 = 80 words, so 320 bytes a row with 10
// unused bits at the end.
constexpr int kPitch = (kWidth + 31) / 32 * 4;

// Glyph-like shapes: a few dozen distinct symbols set in lines of text.
std::vector<bitmap> make_glyphs(std::mt19937& rng) {
  std::vector<bitmap> glyphs;
  for (int i = 0; i < 60; ++i) {
    // Widths run from 14 to 25 and heights from 30 to 37, which keeps glyphs inside the 27-column
    // advance and the 50-row line step of make_layout.
    const int w = 14 + static_cast<int>(rng() % 12), h = 30 + static_cast<int>(rng() % 8);
    bitmap g(w, h);
    // The index i shifts the diagonal stripes, and every third glyph has its top third left blank,
    // so shapes differ beyond their size.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((x < 4 || y < 4 || (x + y + i) % 11 < 3) && (i % 3 || y > h / 3)) g.set(x, y, 1);
    glyphs.push_back(g);
  }
  return glyphs;
}

struct text_layout {
  std::vector<std::pair<int, int>> lines;  // (baseline row, first column)
  std::vector<std::vector<uint32_t>> ids;
};

text_layout make_layout(std::mt19937& rng, size_t symbols) {
  text_layout t;
  // Gives 60 lines, at rows 150 to 3100, of 82 symbols each, at columns 150 to 2337; even the
  // widest glyph ends inside the page.
  for (int y = 150; y + 40 < kHeight - 150; y += 50) {
    t.lines.push_back({y, 150});
    std::vector<uint32_t> row;
    for (int x = 150; x < kWidth - 200; x += 27) row.push_back(static_cast<uint32_t>(rng() % symbols));
    t.ids.push_back(row);
  }
  return t;
}

bitmap render_text(const std::vector<bitmap>& glyphs, const text_layout& t) {
  bitmap page(kWidth, kHeight);
  for (size_t l = 0; l < t.lines.size(); ++l) {
    int x = t.lines[l].second;
    for (uint32_t id : t.ids[l]) {
      // The line's row is where the top of each glyph goes, matching the TOPLEFT corner that
      // text_page declares.
      const bitmap& g = glyphs[id];
      for (int yy = 0; yy < g.h; ++yy)
        for (int xx = 0; xx < g.w; ++xx)
          if (g.get(xx, yy)) page.set(x + xx, t.lines[l].first + yy, 1);
      // The advance is 27 whatever the glyph's width; text_page computes the same columns as start
      // + i * 27, and the two must stay in step.
      x += g.w + 27 - g.w;
    }
  }
  return page;
}

// Page data: a symbol dictionary and one text region (TOPLEFT, one strip a line).
bytes text_page(const std::vector<bitmap>& glyphs, const text_layout& t) {
  bytes dict;
  put16(dict, 0);
  append(dict, bytes{3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});
  put32(dict, static_cast<uint32_t>(glyphs.size()));
  put32(dict, static_cast<uint32_t>(glyphs.size()));
  {
    // One set of coders serves all the symbols, because the adaptive contexts carry over from one
    // symbol to the next within a dictionary.
    arith_writer w;
    int_encoder iadh, iadw, iaex;
    generic_encoder g;
    int prev_h = 0;
    for (const bitmap& s : glyphs) {
      // Each glyph gets a height class of its own. The height is a delta and may be negative; the
      // width restarts from zero in each class, so it is written whole, and the out-of-band value
      // then closes the class.
      iadh.encode(w, s.h - prev_h);
      prev_h = s.h;
      iadw.encode(w, s.w);
      g.encode(w, s, 0, nominal_at(0), false);
      iadw.encode(w, 0, true);
    }
    // Export flags are run lengths: zero symbols not exported, then all 60 exported.
    iaex.encode(w, 0);
    iaex.encode(w, static_cast<int64_t>(glyphs.size()));
    append(dict, w.finish());
  }
  uint32_t instances = 0;
  for (const auto& row : t.ids) instances += static_cast<uint32_t>(row.size());
  bytes region = region_info(kWidth, kHeight, 0, 0);
  put16(region, static_cast<uint16_t>(1 << 4));
  put32(region, instances);
  {
    arith_writer w;
    int_encoder iadt, iafs, iads;
    // Symbol IDs take 6 bits, enough for 60 glyphs; with more than 64 this width has to grow.
    iaid_encoder iaid(6);
    int64_t stript = 0, firsts = 0;
    iadt.encode(w, 0);
    for (size_t l = 0; l < t.lines.size(); ++l) {
      // Rows are coded as deltas from the previous strip: 150 for the first line, then 50.
      iadt.encode(w, t.lines[l].first - stript);
      stript = t.lines[l].first;
      int64_t curs = 0;
      for (size_t i = 0; i < t.ids[l].size(); ++i) {
        const bitmap& g = glyphs[t.ids[l][i]];
        const int64_t x = t.lines[l].second + static_cast<int64_t>(i) * 27;
        if (i == 0) {
          // The first column is a delta from the previous line's first column: 150 once, then 0.
          iafs.encode(w, x - firsts);
          firsts = x;
        } else {
          // Later columns are deltas from the last column of the previous glyph: after one 20 wide
          // at 150, curs is 169 and the next at 177 codes 8.
          iads.encode(w, x - curs);
        }
        iaid.encode(w, t.ids[l][i]);
        curs = x + g.w - 1;
      }
      iads.encode(w, 0, true);
    }
    append(region, w.finish());
  }
  bytes data = segment(0, 48, page_info(kWidth, kHeight));
  append(data, segment(1, 0, dict));
  // The region refers to segment 1, so the dictionary has to come before it.
  append(data, segment(2, 6, region, {1}));
  return data;
}

struct fixture {
  bytes generic_page;
  bytes text_data;
  bytes rows;
  fixture() {
    vl_global_context_init();
    // A fixed seed gives the same page on every run, so timings stay comparable.
    std::mt19937 rng(1);
    const std::vector<bitmap> glyphs = make_glyphs(rng);
    const text_layout layout = make_layout(rng, glyphs.size());
    const bitmap page = render_text(glyphs, layout);
    rows = page.pack(kPitch);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint8_t* g = nullptr;
    uint32_t gs = 0;
    if (vl_jbig2_encode_bitmap(rows.data(), kWidth, kHeight, kPitch, &data, &size, &g, &gs)) {
      generic_page.assign(data, data + size);
      vl_free(data);
    }
    text_data = text_page(glyphs, layout);
    if (const char* dir = std::getenv("VL_JBIG2_BENCH_DUMP")) {
      auto dump = [&](const std::string& name, const bytes& segments) {
        bytes file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1};
        append(file, segments);
        append(file, segment(9, 49, {}));
        std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
      };
      dump("generic.jb2", generic_page);
      dump("text.jb2", text_data);
    }
  }
};

fixture& data() {
  // Built on first use; the benchmarks call this before their timed loops, so the setup is not
  // measured.
  static fixture f;
  return f;
}

void decode(benchmark::State& state, const bytes& input) {
  bytes buffer(static_cast<size_t>(kPitch) * kHeight);
  for (auto _ : state) {
    const int32_t rc = vl_jbig2_decode(kWidth, kHeight, input.data(), static_cast<uint32_t>(input.size()), nullptr, 0,
                                       buffer.data(), kPitch);
    if (rc != 1) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(buffer.data());
  }
}

void BM_jbig2_decode_generic_page(benchmark::State& state) { decode(state, data().generic_page); }
void BM_jbig2_decode_text_page(benchmark::State& state) { decode(state, data().text_data); }

void BM_jbig2_encode_page(benchmark::State& state) {
  const bytes& rows = data().rows;
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t size = 0;
    uint8_t* g = nullptr;
    uint32_t gs = 0;
    if (!vl_jbig2_encode_bitmap(rows.data(), kWidth, kHeight, kPitch, &out, &size, &g, &gs)) state.SkipWithError("encode failed");
    // The encoder hands over a new buffer each time, so its release is part of the measured time.
    vl_free(out);
  }
}

}  // namespace

BENCHMARK(BM_jbig2_decode_generic_page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jbig2_decode_text_page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jbig2_encode_page)->Unit(benchmark::kMillisecond);
