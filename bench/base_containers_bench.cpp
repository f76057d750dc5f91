// Lookup speed of the engine containers against the standard library:
// the compact map of a 12-entry dictionary against a linear scan of
// std::string/pointer pairs, and the pointer- and string-keyed hash maps
// against std::unordered_map.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/vl_compact_string_map.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_string_maps.h"

namespace {

// The engine must be running before any container allocates.
struct engine_session {
  // Both calls are tied to the life of g_session, a namespace-scope object: the engine starts
  // before main runs and stops after main returns. The maps below are locals of their benchmarks,
  // so they are gone before the shutdown.
  engine_session() { vl_global_context_init(); }
  ~engine_session() { vl_global_context_shutdown(); }
};
engine_session g_session;

// A font dictionary's keys: short ones as in most PDF dictionaries.
const char* const k_dictionary_keys[12] = {"Type", "Subtype", "Name",  "F",     "W",      "DW",
                                           "Length", "Filter", "BBox", "Matrix", "Widths", "Encode"};

// The result is a tag to store and hand back; nothing here dereferences it.
void* as_ptr(uintptr_t bits) { return reinterpret_cast<void*>(bits); }

void BM_CompactMapLookup12(benchmark::State& state) {
  vl_compact_string_map map;
  // Values run from 1 to 12, so "Type" maps to 1 and "Encode" to 12, and a hit can never look like
  // a null pointer.
  for (int i = 0; i < 12; ++i)
    if (!map.set_at(k_dictionary_keys[i], as_ptr(i + 1))) state.SkipWithError("set_at failed");
  // Probes are built before the timed loop, so that it pays for the lookup and not for measuring
  // the key text.
  std::vector<vl_bytestring_view> probes;
  for (const char* key : k_dictionary_keys) probes.emplace_back(key);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.get_value(probes[i]));
    // Steps through the keys in turn and wraps by comparison, which spares the loop a division:
    // with 12 probes, 11 is followed by 0.
    i = i + 1 == probes.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_CompactMapLookup12);

void BM_VectorScanLookup12(benchmark::State& state) {
  std::vector<std::pair<std::string, void*>> entries;
  for (int i = 0; i < 12; ++i) entries.emplace_back(k_dictionary_keys[i], as_ptr(i + 1));
  std::vector<std::string_view> probes;
  for (const char* key : k_dictionary_keys) probes.emplace_back(key);
  size_t i = 0;
  for (auto _ : state) {
    void* found = nullptr;
    // The scan stops at the first match, so the key at index i costs i + 1 comparisons: 1 for
    // "Type", 12 for "Encode", 6.5 on average over a full round.
    for (const auto& entry : entries) {
      if (entry.first == probes[i]) {
        found = entry.second;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
    i = i + 1 == probes.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_VectorScanLookup12);

constexpr int k_hash_entries = 1000;
constexpr uint32_t k_buckets = 1031;  // load about 1, as std::unordered_map keeps

// Heap-like pointer keys: 48 bytes apart, as blocks of a small record.
std::vector<void*> pointer_keys() {
  std::vector<void*> keys;
  // The product is taken in uintptr_t, as wide as the address it is added to. Key 0 is
  // 0x7f0000100000 and key 999 lies 47,952 bytes above it.
  for (int i = 0; i < k_hash_entries; ++i) keys.push_back(as_ptr(0x7f0000100000u + uintptr_t(i) * 48));
  return keys;
}

void BM_PtrMapLookup(benchmark::State& state) {
  vl_map_ptr_to_ptr map;
  // The bucket count is set before the first insertion, so all 1000 entries go into a table of
  // 1031 buckets, about 0.97 entries each.
  map.init_hash_table(k_buckets);
  std::vector<void*> keys = pointer_keys();
  for (void* key : keys) map.set_at(key, key);
  size_t i = 0;
  for (auto _ : state) {
    void* value = nullptr;
    benchmark::DoNotOptimize(map.lookup(keys[i], value));
    benchmark::DoNotOptimize(value);
    i = i + 1 == keys.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_PtrMapLookup);

void BM_StdUnorderedPtrLookup(benchmark::State& state) {
  std::unordered_map<void*, void*> map;
  std::vector<void*> keys = pointer_keys();
  // The map grows by its own policy here, but all of that happens before the timing starts.
  for (void* key : keys) map.emplace(key, key);
  size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(keys[i]);
    benchmark::DoNotOptimize(it);
    i = i + 1 == keys.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_StdUnorderedPtrLookup);

// Font and field names of typical length.
std::vector<std::string> string_keys() {
  std::vector<std::string> keys;
  // 7919 shares no factor with 100000, so the 1000 numbers are all different while their order
  // looks scattered: i = 1 gives 7919, i = 13 gives 102947 and so 2947. The largest product,
  // 7,911,081, fits an int.
  for (int i = 0; i < k_hash_entries; ++i) keys.push_back("Field.Subject" + std::to_string(i * 7919 % 100000));
  return keys;
}

void BM_ByteStringMapLookup(benchmark::State& state) {
  vl_map_bytestring_to_ptr map;
  map.init_hash_table(k_buckets);
  std::vector<std::string> keys = string_keys();
  std::vector<vl_bytestring_view> probes;
  for (const auto& key : keys) {
    // The key vector is complete before the first view is taken and is not changed afterwards, so
    // its strings stay where they are while the probes are in use.
    probes.emplace_back(std::string_view(key));
    map.set_at(probes.back(), as_ptr(1));
  }
  size_t i = 0;
  for (auto _ : state) {
    void* value = nullptr;
    benchmark::DoNotOptimize(map.lookup(probes[i], value));
    benchmark::DoNotOptimize(value);
    i = i + 1 == probes.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_ByteStringMapLookup);

void BM_StdUnorderedStringLookup(benchmark::State& state) {
  std::unordered_map<std::string, void*> map;
  std::vector<std::string> keys = string_keys();
  for (const auto& key : keys) map.emplace(key, as_ptr(1));
  size_t i = 0;
  for (auto _ : state) {
    // The probe is already a std::string, so find needs no temporary key.
    auto it = map.find(keys[i]);
    benchmark::DoNotOptimize(it);
    i = i + 1 == keys.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_StdUnorderedStringLookup);

}  // namespace
