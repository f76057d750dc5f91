/*
 * Pins down the random generator's output, its recurrence and its memory use. Fixed values guard
 * the sequence for seed 1, while a second test strips the output tempering and checks the raw
 * words against the 848-word recurrence. Generators obtained from vl_random_create are released
 * with vl_free; one on the stack can be seeded in place.
 */
#include "engine/base/vl_random.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/vl_engine_fixture.h"

namespace {

// Inverse of the MT19937 tempering, to see the raw state words.
uint32_t untemper(uint32_t y) {
  // The steps undo the tempering in reverse order. The shifts by 18 and 15 are their own inverses
  // here, because applying them twice moves all affected bits out of the word.
  y ^= y >> 18;
  y ^= (y << 15) & 0xefc60000u;
  uint32_t x = y;
  // The low 7 bits are already right, and each pass fixes 7 more, so five passes more than cover
  // 32 bits. The loop below does the same from the top, 11 bits at a time.
  for (int i = 0; i < 5; ++i) x = y ^ ((x << 7) & 0x9d2c5680u);
  y = x;
  x = y;
  for (int i = 0; i < 3; ++i) x = y ^ (x >> 11);
  return x;
}

std::vector<uint32_t> draw(vl_random_generator* generator, int count) {
  std::vector<uint32_t> out;
  for (int i = 0; i < count; ++i) out.push_back(vl_random_next(generator));
  return out;
}

class vl_random_test : public vl_engine_test {};
class vl_random_memory_test : public vl_counted_engine_test {};

}  // namespace

TEST_F(vl_random_test, seed_one_gives_the_fixed_sequence) {
  vl_random_generator* a = vl_random_create(1);
  vl_random_generator* b = vl_random_create(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // 2000 draws cover two blocks of 848 and 304 words of a third. The second generator is drawn
  // only afterwards, so state shared between the two would show up.
  std::vector<uint32_t> first = draw(a, 2000);
  EXPECT_EQ(first, draw(b, 2000));
  // Values of the 848-word generator (first block, both sides of the first
  // regeneration, and a later one).
  EXPECT_EQ(first[0], 1002400039u);
  EXPECT_EQ(first[1], 3563938406u);
  EXPECT_EQ(first[2], 3761754925u);
  EXPECT_EQ(first[3], 1461857400u);
  EXPECT_EQ(first[847], 741468860u);
  EXPECT_EQ(first[848], 3739538664u);
  EXPECT_EQ(first[1999], 1960055186u);
  vl_free(a);
  vl_free(b);
}

TEST_F(vl_random_test, outputs_follow_the_848_word_recurrence_not_mt19937) {
  vl_random_generator* generator = vl_random_create(20240517);
  ASSERT_NE(generator, nullptr);
  std::vector<uint32_t> raw;
  for (uint32_t v : draw(generator, 3 * 848)) raw.push_back(untemper(v));
  // x[k + 848] = x[k + 456] ^ twist(upper bit of x[k], lower bits of x[k + 1]).
  for (size_t k = 0; k + 848 < raw.size(); ++k) {
    uint32_t y = (raw[k] & 0x80000000u) | (raw[k + 1] & 0x7fffffffu);
    uint32_t expected = raw[k + 456] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    ASSERT_EQ(raw[k + 848], expected) << k;
  }
  vl_free(generator);

  // The standard generator with its default seed starts elsewhere.
  vl_random_generator* standard_seed = vl_random_create(5489);
  ASSERT_NE(standard_seed, nullptr);
  std::mt19937 mt;
  EXPECT_NE(vl_random_next(standard_seed), mt());
  vl_free(standard_seed);
}

TEST_F(vl_random_test, unseeded_or_missing_generator_yields_zero) {
  vl_random_generator unseeded{};
  unseeded.index = vl_random_generator::state_words;
  EXPECT_EQ(vl_random_next(&unseeded), 0u);
  EXPECT_EQ(vl_random_next(nullptr), 0u);

  // Seeding in place must start the same sequence as creating a generator with that seed.
  vl_random_seed(&unseeded, 1);
  EXPECT_EQ(vl_random_next(&unseeded), 1002400039u);
}

TEST_F(vl_random_memory_test, creation_uses_one_engine_block_and_fails_cleanly) {
  long before = memory->live_blocks;
  vl_random_generator* generator = vl_random_create(3);
  ASSERT_NE(generator, nullptr);
  // Compares with the earlier count, so blocks already held by the fixture do not matter.
  EXPECT_EQ(memory->live_blocks, before + 1);
  EXPECT_EQ(memory->last_request, static_cast<long>(sizeof(vl_random_generator)));
  vl_free(generator);

  memory->fail_after = memory->allocations;
  EXPECT_EQ(vl_random_create(3), nullptr);
}
