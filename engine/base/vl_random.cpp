#include "engine/base/vl_random.h"

#include "engine/base/vl_memory.h"

namespace {

constexpr uint32_t k_words = vl_random_generator::state_words;
constexpr uint32_t k_partner = 456;

void regenerate(uint32_t* state) {
  // In place and in order, as the classic generator does: later words see
  // the already regenerated earlier ones.
  for (uint32_t i = 0; i < k_words; ++i) {
    uint32_t next = state[(i + 1) % k_words];
    uint32_t y = (state[i] & 0x80000000u) | (next & 0x7fffffffu);
    state[i] = state[(i + k_partner) % k_words] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
  }
}

}  // namespace

void vl_random_seed(vl_random_generator* generator, uint32_t seed) {
  if (!generator) return;
  uint32_t* state = generator->state;
  state[0] = seed;
  for (uint32_t i = 1; i < k_words; ++i) state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + i;
  generator->index = k_words;
  generator->seeded = 1;
}

vl_random_generator* vl_random_create(uint32_t seed) {
  auto* generator = static_cast<vl_random_generator*>(vl_alloc(sizeof(vl_random_generator)));
  if (!generator) return nullptr;
  vl_random_seed(generator, seed);
  return generator;
}

uint32_t vl_random_next(vl_random_generator* generator) {
  if (!generator || !generator->seeded) return 0;
  if (generator->index >= k_words) {
    regenerate(generator->state);
    generator->index = 0;
  }
  uint32_t y = generator->state[generator->index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}
