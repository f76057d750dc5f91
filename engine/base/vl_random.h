// The engine's pseudo-random generator: a Mersenne-Twister variant with an
// 848-word state (partner word 456 ahead, MT19937 tempering). Deterministic
// for a seed; not for secrets. The writer makes file identifiers with it.
#pragma once

#include <cstdint>

struct vl_random_generator {
  static constexpr uint32_t state_words = 848;
  uint32_t index;   // next state word to hand out; state_words = regenerate first
  uint32_t seeded;  // 0 until seeded: such a generator yields 0
  uint32_t state[state_words];
};

// A new generator in engine memory, seeded; free it with vl_free. Null when
// the memory manager refuses.
[[nodiscard]] vl_random_generator* vl_random_create(uint32_t seed);

// Seeds an existing generator (what vl_random_create does after allocating).
void vl_random_seed(vl_random_generator* generator, uint32_t seed);

// The next value; 0 for a null or never-seeded generator.
uint32_t vl_random_next(vl_random_generator* generator);
