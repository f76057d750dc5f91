// Deep copies stay linear on shared shapes. Aim: a chain of 20 objects that
// each refer to the next one twice costs per object at most 3x the chain
// that refers once (a plain tree copy of the doubled chain holds 2^20 nodes,
// some 50,000x).
#include <benchmark/benchmark.h>

#include "engine/base/vl_global_context.h"
#include "engine/pdf/pdf_indirect_objects.h"
#include "engine/pdf/pdf_object.h"

namespace {

void ensure_engine() {
  static const bool started = vl_global_context_init();
  (void)started;
}

// Objects 1..n in holder, each with a few values and one or two references
// to the next; returns the first.
pdf_object_dictionary* chain(pdf_indirect_objects& holder, int n, bool doubled) {
  uint32_t next = 0;
  pdf_object_dictionary* first = nullptr;
  for (int i = n; i >= 1; --i) {
    pdf_object_dictionary* d = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_integer(d, "N", i);
    (void)pdf_object_dictionary::set_at_name(d, "Type", vl_bytestring("Node"));
    if (next) {
      (void)pdf_object_dictionary::set_at_reference(d, "A", &holder, next);
      if (doubled) (void)pdf_object_dictionary::set_at_reference(d, "B", &holder, next);
    }
    next = holder.add_indirect_object(d);
    first = d;
  }
  return first;
}

// Arg 0: the chain refers once (1) or twice (2); arg 1: copies shared
// targets into a destination holder (1) or not (0).
void BM_clone_chain(benchmark::State& state) {
  ensure_engine();
  constexpr int objects = 20;
  pdf_indirect_objects source;
  pdf_object_dictionary* first = chain(source, objects, state.range(0) == 2);
  const bool into_holder = state.range(1) != 0;
  for (auto _ : state) {
    pdf_indirect_objects destination;
    pdf_object* copy = pdf_object::clone(first, true, into_holder ? &destination : nullptr);
    benchmark::DoNotOptimize(copy);
    pdf_object::destroy(copy);
  }
  state.counters["ns_per_object"] = benchmark::Counter(
      static_cast<double>(objects), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_clone_chain)->Args({1, 1})->Args({2, 1})->Args({1, 0})->Args({2, 0});

}  // namespace
