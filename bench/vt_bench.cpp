// Relaying variable text after one typed character: rearrange_range over the
// edited paragraph against rearrange_all, in a multi-line field of 5,000
// characters (100 paragraphs that wrap to two lines each). The counter
// "layout_allocs" is the number of allocations of one layout run once the
// line records exist; it should stay 0.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <string>

#include "engine/base/vl_global_context.h"
#include "engine/form/pdf_vt.h"

namespace {

// Counts allocations on top of the runtime heap.
class counting_mgr final : public vli_memory_mgr {
 public:
  long allocations = 0;
  void destroy(uint32_t flags) override {
    this->~counting_mgr();
    if (flags & 1) std::free(this);
  }
  void* alloc(size_t size) override {
    ++allocations;
    return std::malloc(size);
  }
  void* alloc_ex(size_t size, int32_t, int32_t) override { return alloc(size); }
  void* realloc(void* block, size_t size) override {
    ++allocations;
    return std::realloc(block, size);
  }
  void* realloc_ex(void* block, size_t size, int32_t, int32_t) override { return realloc(block, size); }
  void free(void* block) override { std::free(block); }
};

counting_mgr* g_memory = nullptr;

struct engine_session {
  engine_session() {
    void* block = std::malloc(sizeof(counting_mgr));
    g_memory = ::new (block) counting_mgr();
    vl_global_context_init_with(g_memory);
  }
  ~engine_session() { vl_global_context_shutdown(); }
};
engine_session g_session;

// Fixed metrics: every char half an em, ascent 0.8, descent -0.2.
class fixed_provider final : public pdfi_vt_provider {
 public:
  int32_t get_char_width(int32_t, char32_t ch, int32_t) override { return ch == u' ' ? 250 : 500; }
  int32_t get_type_ascent(int32_t) override { return 800; }
  int32_t get_type_descent(int32_t) override { return -200; }
  int32_t get_word_font_index(char32_t, int32_t, int32_t preferred) override { return preferred; }
  bool is_latin_word_char(char16_t) override { return true; }
  int32_t get_default_font_index() override { return 0; }
};

struct field {
  fixed_provider provider;
  pdf_vt vt;
  field() {
    vt.plate = vl_float_rect(0, 150, 0, 4000);
    vt.font_size = 10;
    vt.multiline = vt.auto_return = true;
    vt.provider = &provider;
    (void)vt.initialize();
    std::u16string text;
    const std::u16string words = u"visit dose lab ecg vitals ";
    for (int p = 0; p < 100; ++p) {
      std::u16string para;
      while (para.size() < 49) para += words;
      para.resize(49);
      text += para;
      if (p != 99) text += u'\n';
    }
    vt.set_text(text.c_str());
    vt.rearrange_all();
  }
};

constexpr int32_t k_section = 50;

// Types one char in the middle paragraph, relays, and takes it out again so
// each round starts from the same text.
template <bool whole>
void relayout_after_keystroke(benchmark::State& state) {
  field f;
  const pdf_vt_place at(k_section, 0, 20);
  const pdf_vt_range range{pdf_vt_place(k_section, 0, -1), f.vt.get_section_end_place(at)};
  for (auto _ : state) {
    pdf_vt_place p = f.vt.insert_word(at, u'x', 1, nullptr);
    benchmark::DoNotOptimize(whole ? f.vt.rearrange_all() : f.vt.rearrange_range(range));
    (void)f.vt.get_section(p.section)->delete_word(p);
  }
  long before = g_memory->allocations;
  for (int i = 0; i < 10; ++i)
    benchmark::DoNotOptimize(whole ? f.vt.rearrange_all() : f.vt.rearrange_range(range));
  state.counters["layout_allocs"] = static_cast<double>(g_memory->allocations - before) / 10.0;
}

void BM_RearrangeAllAfterKeystroke(benchmark::State& state) { relayout_after_keystroke<true>(state); }
void BM_RearrangeRangeAfterKeystroke(benchmark::State& state) { relayout_after_keystroke<false>(state); }

BENCHMARK(BM_RearrangeAllAfterKeystroke);
BENCHMARK(BM_RearrangeRangeAfterKeystroke);

}  // namespace
