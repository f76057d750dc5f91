// Pen samples on a 500 x 100 pad (the pad of a 100 x 20 field) with pen
// width 5: Prepare copies the whole target into the backup for every sample,
// so BM_target_copy (one memcpy of the target) is the floor of BM_ink_sample.
// BM_dab_cache_hit repeats one diameter and fails when a hit allocates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "reader/framework/widgets/ink/ink_renderer.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

vl_counting_memory_mgr* g_memory = nullptr;

bool engine_started() {
  static const bool ok = [] {
    void* block = std::malloc(sizeof(vl_counting_memory_mgr));
    if (!block) return false;
    g_memory = ::new (block) vl_counting_memory_mgr();
    return vl_global_context_init_with(g_memory);
  }();
  return ok;
}

constexpr int32_t kWidth = 500;
constexpr int32_t kHeight = 100;
constexpr int kSamples = 1000;

struct noop_listener : vlgi_notify {
  void Invalidate(const vl_rect&) override {}
};

// A scribble across the pad with changing pressure, as a tablet reports it.
std::vector<CRF_InkPoint> scribble() {
  std::vector<CRF_InkPoint> points;
  for (int i = 0; i < kSamples; ++i) {
    const float t = static_cast<float>(i) / kSamples;
    CRF_InkPoint p;
    p.phase = i == 0 ? 4 : (i == kSamples - 1 ? 2 | 8 : 2);
    p.x = 20.0f + 460.0f * t + 12.0f * std::sin(t * 90.0f);
    p.y = 50.0f + 35.0f * std::sin(t * 37.0f);
    p.pressure = 0.3f + 0.7f * std::fabs(std::sin(t * 23.0f));
    points.push_back(p);
  }
  return points;
}

void BM_ink_sample(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("engine");
  vl_dib target;
  if (!target.create(kWidth, kHeight, VL_DIB_ARGB)) return state.SkipWithError("bitmap");
  target.clear(0x00FFFFFF);
  noop_listener listener;
  const std::vector<CRF_InkPoint> points = scribble();
  int owner = 0;
  CRF_InkRenderer renderer;
  CRF_InkStroke* stroke = renderer.GetStroke(kInkStrokePen);
  stroke->SetOwner(&owner);
  renderer.canvas().SetListener(&listener);
  stroke->SetBrush(renderer.GetBrush(5, 0.25f, 1.0f));
  renderer.canvas().SetTarget(&target);
  size_t next = 0;
  for (auto _ : state) {
    if (stroke->Prepare()) {
      stroke->AddPoint(points[next]);
      stroke->Flush();
    }
    next = (next + 1) % points.size();
  }
  benchmark::DoNotOptimize(target.buffer);
  state.SetItemsProcessed(state.iterations());
  renderer.Reset();
}
BENCHMARK(BM_ink_sample);

void BM_target_copy(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("engine");
  std::vector<uint8_t> target(static_cast<size_t>(kWidth) * kHeight * 4, 0x7F), backup(target.size());
  for (auto _ : state) {
    std::memcpy(backup.data(), target.data(), target.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_target_copy);

void BM_dab_cache_hit(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("engine");
  CRF_InkBrush brush;
  brush.size = 5;
  if (!brush.GetDab(4.37f)) return state.SkipWithError("mask");
  const long before = g_memory->allocations;
  for (auto _ : state) benchmark::DoNotOptimize(brush.GetDab(4.37f));
  if (g_memory->allocations != before) state.SkipWithError("a cache hit allocated");
  CRF_InkDabCache::Release();
}
BENCHMARK(BM_dab_cache_hit);

}  // namespace
