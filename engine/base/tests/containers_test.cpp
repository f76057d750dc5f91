/*
 * Checks the engine's containers through their public fields as well as their methods, so that a
 * change in layout, growth or iteration order shows up and not just a wrong answer. The tests on
 * the counting fixture compare `memory->allocations` and `memory->live_blocks` around a step, and
 * set `memory->fail_after` to a total of allocations after which requests fail, until -1 lifts the
 * limit. Most pointers are integers cast by as_ptr; they are compared, not followed. The larger
 * tests run the same operations on a standard container, or compute the expected order, and
 * compare the outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_compact_string_map.h"
#include "engine/base/vl_flat_ptr_map.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_ptr_list.h"
#include "engine/base/vl_segmented_array.h"
#include "engine/base/vl_sorted_u32_map.h"
#include "engine/base/vl_string_maps.h"
#include "engine/base/vl_widestring.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using containers = vl_counted_engine_test;

// Lets a test choose the exact bits of a key, and so its bucket, and recognise a value again
// without allocating an object for it.
void* as_ptr(uintptr_t bits) { return reinterpret_cast<void*>(bits); }
// The view does not own its bytes, so the string has to outlive it. A temporary argument lasts
// until the end of the full expression, which covers a single map call.
vl_bytestring_view sv(const std::string& text) { return vl_bytestring_view(std::string_view(text)); }
// Marks a removed place in the reference vector of the compact map churn test. The keys generated
// there start with "LongKeyNumber" or "k", so none of them can equal it.
const std::string k_deleted = "(deleted)";

// ---- pointer list ----------------------------------------------------------

TEST_F(containers, PtrListHandsOutBlockNodesInOrderAndRecyclesThem) {
  // Taken before the list exists, so blocks the fixture already holds do not count against it.
  long live_before = memory->live_blocks;
  vl_ptr_list list(4);
  // Counts from here so that the checks below see node blocks alone: nodes 1 to 4 share one block,
  // and the fifth starts another.
  long before = memory->allocations;
  vl_ptr_list::node* first = list.add_tail(as_ptr(1));
  vl_ptr_list::node* second = list.add_tail(as_ptr(2));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first + 1);  // the block's first node comes out first
  list.add_tail(as_ptr(3));
  list.add_head(as_ptr(0));
  EXPECT_EQ(memory->allocations - before, 1);  // one block of 4 nodes
  list.add_tail(as_ptr(4));
  EXPECT_EQ(memory->allocations - before, 2);

  // Walks the list by next and then by prev, since an insertion that set just one of the two links
  // would pass a one-way walk.
  std::vector<uintptr_t> seen;
  for (auto* n = list.head; n; n = n->next) seen.push_back(reinterpret_cast<uintptr_t>(n->data));
  EXPECT_EQ(seen, (std::vector<uintptr_t>{0, 1, 2, 3, 4}));
  std::vector<uintptr_t> backwards;
  for (auto* n = list.tail; n; n = n->prev) backwards.push_back(reinterpret_cast<uintptr_t>(n->data));
  EXPECT_EQ(backwards, (std::vector<uintptr_t>{4, 3, 2, 1, 0}));

  // Takes the node holding 2 out of the middle; the node goes to the free list and its block stays
  // allocated.
  list.remove_node(second);
  EXPECT_EQ(list.get_count(), 4);
  vl_ptr_list::node* reused = list.insert_after(first, as_ptr(9));
  EXPECT_EQ(reused, second);  // from the free list, no new block
  EXPECT_EQ(memory->allocations - before, 2);
  EXPECT_EQ(list.find(as_ptr(9)), reused);
  // After the insertion the list reads 0, 1, 9, 3, 4, so index 2 is the reused node and index 5 is
  // one past the end.
  EXPECT_EQ(list.find_index(2), reused);
  EXPECT_EQ(list.find_index(5), nullptr);

  // The free list has to be cleared along with the rest, because its nodes lie inside the blocks
  // being freed.
  list.remove_all();
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.free_list, nullptr);
  EXPECT_EQ(memory->live_blocks, live_before);  // both node blocks freed
}

// new_node raises the count at once but leaves head and the links alone, so its caller has to do
// the linking or the count and the chain disagree.
TEST_F(containers, PtrListNewNodeCountsButDoesNotLink) {
  vl_ptr_list list;
  vl_ptr_list::node* n = list.new_node(nullptr, nullptr);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(n->data, nullptr);
}

// ---- pointer map -------------------------------------------------------------

TEST_F(containers, PtrMapBucketIgnoresLowBitsAndIteratesBucketOrderNewestFirst) {
  // The bucket is the address shifted right by 4, modulo the table size. 0x30 goes to bucket 3,
  // 0x20 to bucket 2, and 0x10 and 0x18 both to bucket 1; 0x120 is 18 after the shift, and 18 % 17
  // is 1 as well.
  vl_map_ptr_to_ptr map;
  EXPECT_EQ(map.table_size, 17u);
  // Keys 16 apart land in consecutive buckets; keys differing only in the low
  // 4 bits share a bucket.
  uintptr_t keys[] = {0x10 * 3, 0x10 * 1, 0x10 * 1 + 8, 0x10 * 2, 0x10 * 18 /* bucket 1 */};
  // Each value is its key plus one, so the walk below can check that keys and values stay paired.
  for (uintptr_t k : keys) ASSERT_TRUE(map.set_at(as_ptr(k), as_ptr(k + 1)));
  EXPECT_EQ(map.bucket_of(as_ptr(0x18)), 1u);
  EXPECT_EQ(map.bucket_of(as_ptr(0x10 * 18)), 1u);

  std::vector<uintptr_t> order;
  vl_map_position position = map.get_start_position();
  // A position of 0 ends the walk; get_next_assoc moves the position on as it hands out an entry.
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    map.get_next_assoc(position, key, value);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(value), reinterpret_cast<uintptr_t>(key) + 1);
    order.push_back(reinterpret_cast<uintptr_t>(key));
  }
  // Bucket 1 comes first with its three keys in reverse order of insertion, then bucket 2, then
  // bucket 3.
  EXPECT_EQ(order, (std::vector<uintptr_t>{0x120, 0x18, 0x10, 0x20, 0x30}));
}

TEST_F(containers, PtrMapLookupSlotsAndRemoval) {
  vl_map_ptr_to_ptr map;
  void* value = as_ptr(7);
  // A miss leaves the output argument untouched, so the 7 put there beforehand survives.
  EXPECT_FALSE(map.lookup(as_ptr(0x40), value));
  EXPECT_EQ(value, as_ptr(7));
  EXPECT_EQ(map.table, nullptr);  // lookups allocate nothing

  // get_value_slot inserts a missing key with a null value and returns the address of that value.
  // A second call finds the same slot rather than adding a key.
  void** slot = map.get_value_slot(as_ptr(0x40));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, nullptr);
  *slot = as_ptr(5);
  EXPECT_EQ(map.get_value_slot(as_ptr(0x40)), slot);
  // With 0x40 the map reaches 41 keys, more than two for each of its 17 buckets, so the table
  // grows while `slot` is held. Growth may relink the nodes but must not move them.
  for (uintptr_t k = 1; k <= 40; ++k) ASSERT_TRUE(map.set_at(as_ptr(k * 0x100), as_ptr(k)));
  EXPECT_EQ(*slot, as_ptr(5));  // slots stay put while the map grows
  EXPECT_EQ(map.get_count(), 41);
  ASSERT_TRUE(map.lookup(as_ptr(0x1500), value));
  EXPECT_EQ(value, as_ptr(0x15));
  // 0x41 falls into the same bucket as 0x40 because the low 4 bits are ignored, yet it is a
  // different key. Removal has to compare the whole pointer, not the bucket.
  EXPECT_FALSE(map.remove_key(as_ptr(0x41)));
  for (uintptr_t k = 1; k <= 40; ++k) ASSERT_TRUE(map.remove_key(as_ptr(k * 0x100)));
  EXPECT_FALSE(map.lookup(as_ptr(0x100), value));
  EXPECT_EQ(map.get_count(), 1);
}

// Removing the last key frees the table and the node blocks but keeps table_size, so the next
// insertion allocates again with the bucket count the owner chose.
TEST_F(containers, HashMapsReturnToTheEmptyStateAfterTheLastRemoval) {
  long base = memory->live_blocks;
  vl_map_ptr_to_ptr pointers;
  ASSERT_TRUE(pointers.init_hash_table(31));
  ASSERT_TRUE(pointers.set_at(as_ptr(0x50), as_ptr(1)));
  EXPECT_FALSE(pointers.init_hash_table(5));  // too late: the table exists
  EXPECT_TRUE(pointers.remove_key(as_ptr(0x50)));
  EXPECT_EQ(pointers.table, nullptr);
  EXPECT_EQ(pointers.blocks, nullptr);
  EXPECT_EQ(memory->live_blocks, base);
  EXPECT_EQ(pointers.get_start_position(), 0u);
  // Restarts the count on the emptied map, so the two allocations seen next come from the
  // insertion alone.
  long allocations = memory->allocations;
  ASSERT_TRUE(pointers.set_at(as_ptr(0x50), as_ptr(1)));
  EXPECT_EQ(memory->allocations - allocations, 2);  // a new table and node block
  EXPECT_EQ(pointers.table_size, 31u);  // the owner's bucket count is kept

  vl_map_bytestring_to_ptr names;
  ASSERT_TRUE(names.set_at("Key", as_ptr(1)));
  long with_one = memory->live_blocks;
  EXPECT_EQ(with_one - base, 2 /* pointer map */ + 3 /* table, block, key */);
  EXPECT_TRUE(names.remove_key("Key"));
  EXPECT_EQ(names.table, nullptr);
  EXPECT_EQ(memory->live_blocks, base + 2);
  // A later insertion allocates table_size buckets again.
  ASSERT_TRUE(names.set_at("Other", as_ptr(2)));
  ASSERT_NE(names.table, nullptr);
  // The reallocated table must start out zeroed: apart from the bucket of "Other", a non-null head
  // would be a stray chain.
  for (uint32_t b = 0; b < names.table_size; ++b)
    if (b != vl_map_bytestring_to_ptr::hash_of("Other") % 17) {
      EXPECT_EQ(names.table[b], nullptr);
    }
}

TEST_F(containers, OwnerChosenTableSizesAreWhereTheBucketsStart) {
  // Made at once, or sized by writing the field before the first insertion:
  // either way buckets are hash mod table_size, the owner's size until the
  // map holds more than two keys a bucket, a larger one after.
  vl_map_bytestring_to_ptr made_now;
  // The second argument makes the table at once, before there is a key; the other two ways of
  // choosing a size are checked next to it on the same keys.
  ASSERT_TRUE(made_now.init_hash_table(7, true));
  ASSERT_NE(made_now.table, nullptr);
  EXPECT_EQ(made_now.get_count(), 0);
  vl_map_bytestring_to_ptr by_field;
  by_field.table_size = 1031;
  vl_map_ptr_to_ptr pointers;
  ASSERT_TRUE(pointers.init_hash_table(101, true));
  for (int i = 0; i < 50; ++i) {
    std::string key = "Name" + std::to_string(i * 37);
    ASSERT_TRUE(made_now.set_at(sv(key), as_ptr(1)));
    ASSERT_TRUE(by_field.set_at(sv(key), as_ptr(1)));
    // These keys lie 0x30 apart. Fifty of them stay far below two for each of 101 buckets, so this
    // table keeps its size to the end.
    ASSERT_TRUE(pointers.set_at(as_ptr(0x7f0012345000u + i * 0x30u), as_ptr(1)));
    // 14 keys fit 7 buckets; the 15th grows the table.
    if (i < 14) {
      EXPECT_EQ(made_now.table_size, 7u) << i;
    } else {
      EXPECT_GT(made_now.table_size, 7u) << i;
    }
    // get_assoc_at writes the bucket it searched into this argument. The checks use node->bucket
    // instead, the number stored in the node, which growth has to rewrite when table_size changes.
    uint32_t bucket = 0;
    auto* node = made_now.get_assoc_at(sv(key), bucket);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->bucket, vl_map_bytestring_to_ptr::hash_of(sv(key)) % made_now.table_size);
    node = by_field.get_assoc_at(sv(key), bucket);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->bucket, vl_map_bytestring_to_ptr::hash_of(sv(key)) % 1031);
  }
  EXPECT_EQ(by_field.table_size, 1031u);
  EXPECT_EQ(pointers.table_size, 101u);
  // Every key is still found where its bucket says, after the growth too.
  for (int i = 0; i < 50; ++i) EXPECT_NE(made_now.get_value(sv("Name" + std::to_string(i * 37))), nullptr);
  // Walks the chains directly and recomputes each key's bucket from its address, so a node linked
  // into the wrong chain is found even if lookups happen to succeed.
  for (uint32_t b = 0; b < 101; ++b)
    for (auto* n = pointers.table[b]; n; n = n->next)
      EXPECT_EQ((reinterpret_cast<uintptr_t>(n->key) >> 4) % 101, b);
}

// The longest chain of a map's table: short whatever the map holds.
template <typename Map>
uint32_t LongestChain(const Map& map) {
  // Follows each bucket's chain and keeps the greatest length. A map without a table gives 0,
  // because the loop condition tests the pointer before any bucket is read.
  uint32_t longest = 0;
  for (uint32_t b = 0; map.table && b < map.table_size; ++b) {
    uint32_t length = 0;
    for (auto* n = map.table[b]; n; n = n->next) ++length;
    longest = std::max(longest, length);
  }
  return longest;
}

// Each map kind, from the default table, through 100,000 keys: every key is
// found with its value, iteration meets each exactly once, chains stay
// short, half the keys removed leave the other half, the last removal
// empties the map.
TEST_F(containers, HashMapsGrowWithTheirKeys) {
  // Large enough to force many growths from the default 17 buckets, so an entry lost or linked
  // twice in any of them shows up in the counts below.
  constexpr int kKeys = 100000;
  // The shift puts the number above the 4 bits that bucketing ignores, so consecutive numbers do
  // not pile up in one bucket. Number 0 gives the null pointer, which this map has to accept as a
  // key.
  const auto number_key = [](int i) { return as_ptr(static_cast<uintptr_t>(i) << 4); };  // object-number keys
  // The cells own the integers for the whole test. Freeing one early would let a later allocation
  // return the same address and make two keys equal.
  std::vector<std::unique_ptr<int>> cells;  // address keys
  for (int i = 0; i < kKeys; ++i) cells.push_back(std::make_unique<int>(i));
  const auto text_key = [](int i) { return "/F" + std::to_string(i * 7919); };

  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "object numbers" : "addresses");
    vl_map_ptr_to_ptr map;
    const auto key = [&](int i) { return kind == 0 ? number_key(i) : static_cast<void*>(cells[i].get()); };
    // Values start at 1, so a stored value is never null and value - 1 gives back the index.
    for (int i = 0; i < kKeys; ++i) ASSERT_TRUE(map.set_at(key(i), as_ptr(i + 1)));
    EXPECT_EQ(map.get_count(), kKeys);
    EXPECT_LE(LongestChain(map), 16u);
    // A table that keeps to two keys a bucket needs at least 100000 / 2 = 50000 buckets for these
    // keys.
    EXPECT_GE(map.table_size, static_cast<uint32_t>(kKeys / 2));
    for (int i = 0; i < kKeys; ++i) {
      void* value = nullptr;
      ASSERT_TRUE(map.lookup(key(i), value)) << i;
      ASSERT_EQ(value, as_ptr(i + 1));
    }
    // One counter per key, indexed by value - 1. Counting the entries equal to 1 catches a key
    // that was skipped and a key that was met twice.
    std::vector<int> seen(kKeys, 0);
    for (vl_map_position p = map.get_start_position(); p;) {
      void* k = nullptr;
      void* v = nullptr;
      map.get_next_assoc(p, k, v);
      ++seen[reinterpret_cast<uintptr_t>(v) - 1];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kKeys);
    // Even keys go first and odd ones later, so the lookups between them test chains that have
    // lost some of their nodes.
    for (int i = 0; i < kKeys; i += 2) ASSERT_TRUE(map.remove_key(key(i)));
    for (int i = 0; i < kKeys; ++i) {
      void* value = nullptr;
      ASSERT_EQ(map.lookup(key(i), value), i % 2 == 1) << i;
    }
    for (int i = 1; i < kKeys; i += 2) ASSERT_TRUE(map.remove_key(key(i)));
    EXPECT_TRUE(map.is_empty());
    // An empty map must also have given its table back, which is_empty alone would not show.
    EXPECT_EQ(map.table, nullptr);
  }

  vl_map_bytestring_to_ptr bytes;
  vl_map_widestring_to_ptr wide;
  for (int i = 0; i < kKeys; ++i) {
    const std::string k = text_key(i);
    ASSERT_TRUE(bytes.set_at(sv(k), as_ptr(i + 1)));
    // The wide string owns the units that w.view() points to, so it has to stay alive across the
    // call.
    const vl_widestring w = vl_widestring::from_utf8(k.c_str(), static_cast<int32_t>(k.size()));
    ASSERT_TRUE(wide.set_at(w.view(), as_ptr(i + 1)));
  }
  EXPECT_EQ(bytes.get_count(), kKeys);
  EXPECT_EQ(wide.get_count(), kKeys);
  EXPECT_LE(LongestChain(bytes), 16u);
  EXPECT_LE(LongestChain(wide), 16u);
  std::vector<int> seen_bytes(kKeys, 0), seen_wide(kKeys, 0);
  for (vl_map_position p = bytes.get_start_position(); p;) {
    vl_bytestring k;
    void* v = nullptr;
    bytes.get_next_assoc(p, k, v);
    // The value names the index the key was made from, so the key's text can be checked against
    // text_key without a search.
    const int i = static_cast<int>(reinterpret_cast<uintptr_t>(v)) - 1;
    ASSERT_EQ(std::string(k.c_str(), static_cast<size_t>(k.get_length())), text_key(i));
    ++seen_bytes[i];
  }
  for (vl_map_position p = wide.get_start_position(); p;) {
    vl_widestring k;
    void* v = nullptr;
    wide.get_next_assoc(p, k, v);
    ++seen_wide[reinterpret_cast<uintptr_t>(v) - 1];
  }
  EXPECT_EQ(std::count(seen_bytes.begin(), seen_bytes.end(), 1), kKeys);
  EXPECT_EQ(std::count(seen_wide.begin(), seen_wide.end(), 1), kKeys);
  // Looks up and removes in the same pass: each key is searched for after the even keys before it
  // have gone, so a removal that damaged a chain fails at the next key in it.
  for (int i = 0; i < kKeys; ++i) {
    const std::string k = text_key(i);
    ASSERT_EQ(bytes.get_value(sv(k)), as_ptr(i + 1)) << k;
    const vl_widestring w = vl_widestring::from_utf8(k.c_str(), static_cast<int32_t>(k.size()));
    ASSERT_EQ(wide.get_value(w.view()), as_ptr(i + 1)) << k;
    if (i % 2 == 0) {
      ASSERT_TRUE(bytes.remove_key(sv(k)));
      ASSERT_TRUE(wide.remove_key(w.view()));
    }
  }
  EXPECT_EQ(bytes.get_count(), kKeys / 2);
  EXPECT_EQ(bytes.get_value(sv(text_key(0))), nullptr);
  EXPECT_EQ(bytes.get_value(sv(text_key(1))), as_ptr(2));
  EXPECT_EQ(wide.get_count(), kKeys / 2);
}

// Growing keeps the keys of one bucket in their newest-first order where
// they meet again: a map that stays at 17 buckets and one that grew from 17
// list the keys of a shared bucket the same way round.
TEST_F(containers, GrowingKeepsNewestFirstWithinABucket) {
  // The keys are multiples of 629 = 17 * 37 after the shift, so they start in one chain. The 35th
  // key is the first beyond two for each of 17 buckets and makes the table grow.
  vl_map_ptr_to_ptr grown;
  // Keys 17 * 37 * k share one bucket at 17 and at 37 buckets.
  for (uintptr_t k = 1; k <= 40; ++k) ASSERT_TRUE(grown.set_at(as_ptr((17 * 37 * k) << 4), as_ptr(k)));
  EXPECT_GT(grown.table_size, 17u);
  std::vector<uintptr_t> order;
  for (vl_map_position p = grown.get_start_position(); p;) {
    void* k = nullptr;
    void* v = nullptr;
    grown.get_next_assoc(p, k, v);
    // The value is the insertion number k, from which the key and its bucket are worked out again
    // below.
    order.push_back(reinterpret_cast<uintptr_t>(v));
  }
  // Within each bucket of the grown table the newer key comes first.
  uint32_t last_bucket = 0;
  uintptr_t last = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const uint32_t bucket = grown.bucket_of(as_ptr((17 * 37 * order[i]) << 4));
    // Buckets are visited in order, so keys of one bucket are neighbours in the walk and comparing
    // with the previous entry is enough. The first entry has nothing before it.
    if (i > 0 && bucket == last_bucket) {
      EXPECT_LT(order[i], last) << "at " << i;
    }
    last_bucket = bucket;
    last = order[i];
  }
}

// vl_fast_mod replaces a division by a multiplication with a number prepared for each divisor. It
// has to equal % exactly, or a key would be sought in a different bucket from the one holding it.
TEST(container_hashing, FastModEqualsTheRemainder) {
  // Covers the divisor 1, small sizes, and values up to the top of the 32-bit range, where a
  // rounding error in the prepared number would show first.
  uint32_t divisors[] = {1, 2, 3, 7, 10, 17, 1031, 65521, 0x7fffffffu, 0xfffffffbu, 0xffffffffu};
  // Must not be zero: the shift-and-xor steps below would then yield zero for ever.
  uint64_t state = 88172645463325252ull;
  for (uint32_t d : divisors) {
    uint64_t magic = vl_mod_magic(d);
    // The remainder changes abruptly around the divisor, so both its neighbours are tried. For
    // 0xffffffff, d + 1 wraps to 0, which is still a valid hash.
    uint32_t edges[] = {0, 1, d - 1, d, d + 1, 0xffffffffu, 0xfffffffeu};
    for (uint32_t h : edges) ASSERT_EQ(vl_fast_mod(h, magic, d), h % d) << h << " mod " << d;
    for (int i = 0; i < 20000; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      // Takes the low 32 bits of the 64-bit state as the hash.
      auto h = static_cast<uint32_t>(state);
      ASSERT_EQ(vl_fast_mod(h, magic, d), h % d) << h << " mod " << d;
    }
  }
}

TEST_F(containers, EmptyHashMapIterationYieldsNothing) {
  vl_map_ptr_to_ptr pointers;
  vl_map_bytestring_to_ptr names;
  EXPECT_EQ(pointers.get_start_position(), 0u);
  EXPECT_EQ(names.get_start_position(), 0u);
  // Even a forced start on an empty map ends at once.
  vl_map_position position = vl_map_start;
  void* key = nullptr;
  void* value = nullptr;
  // vl_map_start is a non-zero position, so this call really searches. With no table to read it
  // has to set the position to 0 rather than touch a bucket.
  pointers.get_next_assoc(position, key, value);
  EXPECT_EQ(position, 0u);
}

// ---- string-keyed maps ---------------------------------------------------------

TEST_F(containers, ByteStringMapHashAndIterationOrder) {
  // h = h * 33 + byte.
  EXPECT_EQ(vl_map_bytestring_to_ptr::hash_of(""), 0u);
  EXPECT_EQ(vl_map_bytestring_to_ptr::hash_of("a"), 97u);
  // Worked through: "a" gives 97, then 97 * 33 + 98 = 3299 for "ab".
  EXPECT_EQ(vl_map_bytestring_to_ptr::hash_of("ab"), 97u * 33 + 98);
  // Sign extension would turn this byte into -1 and the hash into 0xffffffff, so the key would
  // land in another bucket on platforms where char is signed.
  EXPECT_EQ(vl_map_bytestring_to_ptr::hash_of(vl_bytestring_view("\xff", 1)), 255u);  // bytes are unsigned
  uint32_t h = 0;
  // The 32-bit sum overflows for a text this long and wraps modulo 2^32, which is defined for
  // unsigned arithmetic.
  for (char c : std::string("a rather long key that wraps the hash around")) h = h * 33 + static_cast<uint8_t>(c);
  EXPECT_EQ(vl_map_bytestring_to_ptr::hash_of("a rather long key that wraps the hash around"), h);

  vl_map_bytestring_to_ptr map;
  // Nine keys stay below the 34 that 17 buckets hold, so the table does not grow and the modulus
  // 17 used for the expected order remains right.
  std::vector<std::string> keys = {"Font", "Type", "Subtype", "F1", "F2", "BaseFont", "Widths", "", "Encoding"};
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(map.set_at(sv(keys[i]), as_ptr(i + 1)));
  // Expected order: bucket ascending, newest first within a bucket.
  std::vector<std::pair<uint32_t, size_t>> expected;
  for (size_t i = 0; i < keys.size(); ++i)
    expected.push_back({vl_map_bytestring_to_ptr::hash_of(sv(keys[i])) % 17, i});
  // Orders by bucket first and then by falling insertion index, which reproduces insertion at the
  // head of each chain.
  std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  std::vector<std::string> want;
  for (auto& e : expected) want.push_back(keys[e.second]);

  std::vector<std::string> got;
  vl_map_position position = map.get_start_position();
  while (position) {
    vl_bytestring key;
    void* value = nullptr;
    map.get_next_assoc(position, key, value);
    got.emplace_back(key.c_str(), key.get_length());
    // The value is the key's place in `keys` plus one, so finding the key again gives the value it
    // should carry.
    EXPECT_EQ(value, as_ptr(std::find(keys.begin(), keys.end(), got.back()) - keys.begin() + 1));
  }
  EXPECT_EQ(got, want);
}

TEST_F(containers, ByteStringMapOwnsKeyCopiesAndSharesThemOut) {
  vl_map_bytestring_to_ptr map;
  char text[] = "Filter";
  ASSERT_TRUE(map.set_at(vl_bytestring_view(text, 6), as_ptr(1)));
  // Changes the caller's buffer after insertion. A map that had kept the view would now hold
  // "Xilter".
  text[0] = 'X';  // the map kept its own copy
  EXPECT_EQ(map.get_value("Filter"), as_ptr(1));
  EXPECT_EQ(map.get_value("Xilter"), nullptr);

  // Starts at a number that is no bucket of a 17-bucket table, so the check after the failed
  // search proves that get_assoc_at wrote the bucket even though it returned null.
  uint32_t bucket = 99;
  EXPECT_EQ(map.get_assoc_at("Absent", bucket), nullptr);
  EXPECT_EQ(bucket, vl_map_bytestring_to_ptr::hash_of("Absent") % 17);

  vl_map_position position = map.get_start_position();
  vl_bytestring key;
  void* value = nullptr;
  map.get_next_assoc(position, key, value);
  auto* node = map.get_assoc_at("Filter", bucket);
  ASSERT_NE(node, nullptr);
  // Both strings point to the same data block: iteration hands out another reference to the stored
  // key and allocates no second copy.
  EXPECT_EQ(key.string_data(), node->key.string_data());  // shared, not copied

  // The empty key and a prefix are distinct keys.
  ASSERT_TRUE(map.set_at("", as_ptr(2)));
  ASSERT_TRUE(map.set_at("Filt", as_ptr(3)));
  // A default view has no bytes and must find the key stored as "".
  EXPECT_EQ(map.get_value(vl_bytestring_view()), as_ptr(2));
  EXPECT_EQ(map.get_value("Filt"), as_ptr(3));
  EXPECT_EQ(map.get_count(), 3);
  // For a key already present, get_or_insert returns the existing slot with its value intact, and
  // the count stays 3.
  void** slot = map.get_or_insert("Filter");
  EXPECT_EQ(*slot, as_ptr(1));
  EXPECT_EQ(map.get_count(), 3);
  map.remove_all();
  EXPECT_EQ(map.get_count(), 0);
  EXPECT_EQ(map.table, nullptr);
}

TEST_F(containers, WideStringMapHashesUnitsAndKeepsKeys) {
  const char16_t key1[] = u"\u4e2d\u6587";
  // The hash multiplies and adds whole 16-bit units, not bytes: 0x4e2d * 33 + 0x6587 = 686420.
  EXPECT_EQ(vl_map_widestring_to_ptr::hash_of(key1), 0x4e2du * 33 + 0x6587u);
  vl_map_widestring_to_ptr map;
  ASSERT_TRUE(map.set_at(key1, as_ptr(1)));
  ASSERT_TRUE(map.set_at(u"Name", as_ptr(2)));
  ASSERT_TRUE(map.set_at(u"", as_ptr(3)));
  void** slot = map.get_value_slot(u"Name");
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, as_ptr(2));
  EXPECT_EQ(map.get_value(u""), as_ptr(3));
  EXPECT_EQ(map.get_value(u"Nam"), nullptr);
  // A set, because this test is about which keys come back and not about their order.
  std::set<std::u16string> seen;
  vl_map_position position = map.get_start_position();
  while (position) {
    vl_widestring key;
    void* value = nullptr;
    map.get_next_assoc(position, key, value);
    seen.insert(std::u16string(key.c_str(), key.get_length()));
  }
  EXPECT_EQ(seen, (std::set<std::u16string>{key1, u"Name", u""}));
  EXPECT_TRUE(map.remove_key(key1));
  EXPECT_FALSE(map.remove_key(key1));
  EXPECT_EQ(map.get_count(), 2);
}

// Applies 4000 random steps to the map and to a std::map. Just 300 different keys are in use, so
// most steps hit a key that has been seen before and removal, replacement and reinsertion all
// occur.
TEST_F(containers, StringMapsMatchAReferenceMapUnderRandomChurn) {
  vl_map_bytestring_to_ptr map;
  std::map<std::string, uintptr_t> reference;
  uint32_t state = 12345;
  // A linear generator with a fixed start: each run takes the same steps, so a failure can be
  // repeated.
  auto next = [&] { return state = state * 1103515245u + 12345u; };
  for (int step = 0; step < 4000; ++step) {
    std::string key = "k" + std::to_string(next() % 300);
    if (next() % 3 == 0) {
      // The map has to report a removal exactly when the reference held the key; erase returns 1
      // in that case and 0 otherwise.
      EXPECT_EQ(map.remove_key(sv(key)), reference.erase(key) == 1);
    } else {
      // Setting the lowest bit keeps the value from being null, so a stored value cannot be
      // mistaken for an absent key.
      uintptr_t value = next() | 1;
      ASSERT_TRUE(map.set_at(sv(key), as_ptr(value)));
      reference[key] = value;
    }
  }
  EXPECT_EQ(map.get_count(), static_cast<int32_t>(reference.size()));
  std::map<std::string, uintptr_t> walked;
  vl_map_position position = map.get_start_position();
  while (position) {
    vl_bytestring key;
    void* value = nullptr;
    map.get_next_assoc(position, key, value);
    walked[std::string(key.c_str(), key.get_length())] = reinterpret_cast<uintptr_t>(value);
  }
  EXPECT_EQ(walked, reference);
}

TEST_F(containers, StringMapInsertFailureLeavesTheMapUsable) {
  vl_map_bytestring_to_ptr map;
  long base = memory->live_blocks;
  // The failure falls on the third request of the insertion. The table and node block made just
  // before it have to be released again, as the checks on table and live_blocks show.
  memory->fail_after = memory->allocations + 2;  // table and node block succeed, the key copy fails
  EXPECT_EQ(map.get_or_insert("Key"), nullptr);
  EXPECT_EQ(map.get_count(), 0);
  EXPECT_EQ(map.table, nullptr);  // back to the unallocated state
  EXPECT_EQ(memory->live_blocks, base);
  memory->fail_after = -1;
  // With memory back, the same key goes in normally, so the failed attempt left no half-made node
  // behind.
  ASSERT_TRUE(map.set_at("Key", as_ptr(1)));
  EXPECT_EQ(map.get_value("Key"), as_ptr(1));
}

// ---- basic array ---------------------------------------------------------------

TEST_F(containers, BasicArrayGrowthSteps) {
  // Growing by one adds 12 to 100 (an eighth), 4 to 16 and 1024 to 16000. A first allocation takes
  // exactly the size asked for, and so does 10 to 100, where the request is larger than a step.
  struct {
    int32_t from, to, capacity;
  } cases[] = {{100, 101, 112}, {16, 17, 20}, {16000, 16001, 17024}, {0, 5, 5}, {10, 100, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    vl_basic_array array(4);
    ASSERT_TRUE(array.set_size(c.from));
    // The first allocation leaves no spare units, so the second set_size has to grow the block.
    ASSERT_EQ(array.capacity, c.from);
    ASSERT_TRUE(array.set_size(c.to));
    EXPECT_EQ(array.size, c.to);
    EXPECT_EQ(array.capacity, c.capacity);
    // Every unit from the old size to the capacity is zero.
    for (int32_t i = 0; i < array.capacity * 4; ++i) ASSERT_EQ(array.data[i], 0);
  }
  // A second constructor argument of 50 fixes the growth step: 10 units grow to 60 when the 11th
  // is needed.
  vl_basic_array fixed(1, 50);
  ASSERT_TRUE(fixed.set_size(10));
  ASSERT_TRUE(fixed.set_size(11));
  EXPECT_EQ(fixed.capacity, 60);
  // The second argument of set_size replaces grow_by even when the new size fits and no memory is
  // requested.
  ASSERT_TRUE(fixed.set_size(12, 3));  // within the capacity: no change there
  EXPECT_EQ(fixed.grow_by, 3);
}

TEST_F(containers, BasicArrayLimitAndBadSizes) {
  vl_basic_array array(4);
  // With 4-byte units this is 0x10000004 bytes, one unit over the limit; the refusal leaves the
  // array without a block.
  EXPECT_FALSE(array.set_size(0x4000001));
  EXPECT_FALSE(array.set_size(-1));
  EXPECT_EQ(array.data, nullptr);
  // Really asks for 256 MiB, so the test needs that much memory to be available.
  ASSERT_TRUE(array.set_size(0x4000000));  // exactly 0x10000000 bytes
  EXPECT_EQ(array.size, 0x4000000);
  EXPECT_FALSE(array.set_size(0x4000001));
  EXPECT_EQ(array.size, 0x4000000);
  EXPECT_EQ(array.insert_space_at(3, 1), nullptr);  // would pass the limit
  // Size 0 frees the block and resets the capacity, unlike a shrink to a smaller non-zero size,
  // which keeps both.
  ASSERT_TRUE(array.set_size(0));
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.capacity, 0);
}

TEST_F(containers, BasicArrayShrinkKeepsCapacityAndRegrowZeroes) {
  vl_array<int32_t> array;
  for (int32_t i = 1; i <= 20; ++i) ASSERT_TRUE(array.add(i));
  int32_t capacity = array.capacity;
  // The units from index 5 on still hold 6, 7 and 8 in the kept block. Growing back to 8 must
  // clear them, or old values would reappear as new units.
  ASSERT_TRUE(array.set_size(5));
  EXPECT_EQ(array.capacity, capacity);
  ASSERT_TRUE(array.set_size(8));
  EXPECT_EQ(std::vector<int32_t>(array.begin(), array.end()), (std::vector<int32_t>{1, 2, 3, 4, 5, 0, 0, 0}));
  // The arguments are an index and a count: the units 2 and 3 go and the tail moves down, leaving
  // six units, so index 6 is now out of range.
  array.remove_at(1, 2);
  EXPECT_EQ(std::vector<int32_t>(array.begin(), array.end()), (std::vector<int32_t>{1, 4, 5, 0, 0, 0}));
  EXPECT_EQ(array[0], 1);
  EXPECT_EQ(array.get_at(6), nullptr);
  EXPECT_EQ(array.get_at(-1), nullptr);
}

TEST_F(containers, BasicArrayInsertSpace) {
  vl_array<int32_t> array;
  for (int32_t i = 1; i <= 4; ++i) ASSERT_TRUE(array.add(i));
  // Opens two zeroed units before index 1 and returns the address of the first, with the old tail
  // moved up by two.
  auto* opened = static_cast<int32_t*>(array.insert_space_at(1, 2));
  ASSERT_NE(opened, nullptr);
  // Takes the address after the insertion, since growing may have moved the block.
  EXPECT_EQ(opened, &array[1]);
  EXPECT_EQ(std::vector<int32_t>(array.begin(), array.end()), (std::vector<int32_t>{1, 0, 0, 2, 3, 4}));
  // At or past the end: grows to index + n, new units zero.
  opened = static_cast<int32_t*>(array.insert_space_at(8, 1));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(array.size, 9);
  EXPECT_EQ(std::vector<int32_t>(array.begin(), array.end()), (std::vector<int32_t>{1, 0, 0, 2, 3, 4, 0, 0, 0}));
  // A negative index and a count of 0 are both refused, and the size stays 9.
  EXPECT_EQ(array.insert_space_at(-1, 1), nullptr);
  EXPECT_EQ(array.insert_space_at(0, 0), nullptr);
  EXPECT_EQ(array.size, 9);
}

TEST_F(containers, BasicArrayFailedGrowthLeavesItUnchanged) {
  vl_array<int32_t> array;
  // The first set_size makes capacity equal to size, so one more unit is certain to need memory.
  ASSERT_TRUE(array.set_size(16));
  array[3] = 42;
  // A limit equal to the current total makes the very next request fail. Both ways of growing are
  // tried under it, and neither may change size, capacity or content.
  memory->fail_after = memory->allocations;
  EXPECT_FALSE(array.set_size(17));
  EXPECT_EQ(array.insert_space_at(2, 1), nullptr);
  memory->fail_after = -1;
  EXPECT_EQ(array.size, 16);
  EXPECT_EQ(array.capacity, 16);
  EXPECT_EQ(array[3], 42);
}

// ---- segmented array -------------------------------------------------------------

TEST_F(containers, SegmentedArrayTreeGrowthAndStableAddresses) {
  // Units of 4 bytes, 8 to a segment and 8 children to an index node. Depth 0 therefore holds 8
  // units, depth 1 holds 64, depth 2 holds 512 and depth 3 holds 4096, which is why the depth
  // changes at indexes 8, 64 and 512.
  vl_segmented_array array(4, 8, 8);
  std::vector<int32_t*> addresses;
  void* first_segment = nullptr;
  void* level1_root = nullptr;
  for (int32_t i = 0; i < 700; ++i) {
    auto* unit = static_cast<int32_t*>(array.add());
    ASSERT_NE(unit, nullptr);
    *unit = i * 3;
    addresses.push_back(unit);
    if (i == 0) {
      first_segment = array.root;
      EXPECT_EQ(array.depth, 0);
    }
    if (i == 7) {
      EXPECT_EQ(array.depth, 0);
    }
    if (i == 8) {  // the 9th add
      EXPECT_EQ(array.depth, 1);
      // The old root becomes child 0 of the new one instead of being copied. This is what keeps
      // the addresses of units already handed out valid.
      EXPECT_EQ(static_cast<void**>(array.root)[0], first_segment);
      level1_root = array.root;
    }
    if (i == 63) {
      EXPECT_EQ(array.depth, 1);
    }
    if (i == 64) {  // the 65th add
      EXPECT_EQ(array.depth, 2);
      EXPECT_EQ(static_cast<void**>(array.root)[0], level1_root);
    }
    if (i == 512) {
      EXPECT_EQ(array.depth, 3);
    }
  }
  EXPECT_EQ(array.get_count(), 700);
  // Checks each address recorded at insertion after three increases in depth, and that no later
  // unit overwrote the value there.
  for (int32_t i = 0; i < 700; ++i) {
    ASSERT_EQ(array.get_at(i), addresses[i]) << i;
    ASSERT_EQ(*addresses[i], i * 3);
  }
  EXPECT_EQ(array.get_at(700), nullptr);
  EXPECT_EQ(array.get_at(-1), nullptr);
  array.remove_all();
  EXPECT_EQ(array.root, nullptr);
  EXPECT_EQ(array.depth, 0);
}

TEST_F(containers, SegmentedArrayOddShapesAndFailure) {
  struct {
    int16_t segment_units;
    uint8_t index_size;
  } shapes[] = {{1, 2}, {3, 3}, {5, 2}, {16, 4}};
  // Small fan-outs make deep trees: one unit per segment and two children per node need depth 9
  // for 300 units, as 2^8 is 256. Sizes such as 3 and 5 rule out index arithmetic that works for
  // powers of two alone.
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.segment_units * 100 + shape.index_size);
    vl_segmented_array array(8, shape.segment_units, shape.index_size);
    std::vector<void*> addresses;
    for (int32_t i = 0; i < 300; ++i) {
      void* unit = array.add();
      ASSERT_NE(unit, nullptr);
      // Writes into every unit so that overlapping units or a segment made too small would do
      // visible harm.
      std::memcpy(unit, &i, sizeof i);
      addresses.push_back(unit);
    }
    for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(array.get_at(i), addresses[i]);
  }
  long base = memory->live_blocks;
  {
    vl_segmented_array array(4, 8, 8);
    for (int i = 0; i < 64; ++i) ASSERT_NE(array.add(), nullptr);
    // The 65th add needs a segment and two index nodes; fail the last one.
    memory->fail_after = memory->allocations + 2;
    // The segment and the first index node are already allocated when the last request fails. The
    // tree has to stay at depth 1 with 64 units, so the new root may be put in place only once
    // everything it needs exists.
    EXPECT_EQ(array.add(), nullptr);
    memory->fail_after = -1;
    EXPECT_EQ(array.get_count(), 64);
    EXPECT_EQ(array.depth, 1);
    ASSERT_NE(array.add(), nullptr);
    EXPECT_EQ(array.depth, 2);
  }
  // Also accounts for the blocks obtained during the failed add: they were either released or used
  // again by the retry.
  EXPECT_EQ(memory->live_blocks, base);
}

// The owner's room holds the first entries without an allocation; the next
// one goes to a segment (a failed segment leaves the map as it was), and a
// cleared map starts in the room again.
TEST_F(containers, CompactMapRoomForTheFirstEntries) {
  const long live = memory->live_blocks;
  // Declared outside the inner scope so that it outlives the map, which keeps using these entries
  // until it is destroyed.
  vl_compact_entry room[2];
  {
    vl_compact_string_map map;
    map.use_room(room, 2);
    long made = memory->allocations;
    // A key of up to 7 bytes is stored inside its entry, and the entry lies in the room, so this
    // insertion needs no memory at all.
    ASSERT_TRUE(map.set_at("A", as_ptr(1)));
    ASSERT_TRUE(map.set_at("LongerThanSeven", as_ptr(2)));
    EXPECT_EQ(memory->allocations, made + 1);  // the long key's bytes only
    EXPECT_EQ(map.get_entry(0), &room[0]);
    EXPECT_EQ(map.get_entry(1), &room[1]);
    // The room is full, so "C" needs a segment, and that request is the one made to fail.
    memory->fail_after = memory->allocations;
    EXPECT_FALSE(map.set_at("C", as_ptr(3)));
    memory->fail_after = -1;
    EXPECT_EQ(map.get_count(), 2);
    EXPECT_EQ(map.get_value("C"), nullptr);
    made = memory->allocations;
    ASSERT_TRUE(map.set_at("C", as_ptr(3)));
    // The single allocation is the segment; "C" itself fits inside its entry.
    EXPECT_EQ(memory->allocations, made + 1);
    EXPECT_NE(map.get_entry(2), &room[0]);
    EXPECT_NE(map.get_entry(2), &room[1]);
    EXPECT_EQ(map.get_value("A"), as_ptr(1));
    EXPECT_EQ(map.get_value("LongerThanSeven"), as_ptr(2));
    EXPECT_EQ(map.get_value("C"), as_ptr(3));
    map.remove_all();
    // Clearing frees the segment and the long key's block but must leave the room alone, since
    // that belongs to the owner.
    EXPECT_EQ(memory->live_blocks, live);
    ASSERT_TRUE(map.set_at("D", as_ptr(4)));
    EXPECT_EQ(map.get_entry(0), &room[0]);
    EXPECT_EQ(map.get_count(), 1);
  }
  EXPECT_EQ(memory->live_blocks, live);
}

// ---- flat pointer map ------------------------------------------------------------

// Keys as allocations lie: 16 bytes apart, and page-aligned ones whose low
// bits agree.
void* flat_key(int32_t i) {
  // The two ranges are far enough apart that different indexes give different keys for all the
  // sizes used here.
  const auto n = static_cast<uintptr_t>(i);
  return as_ptr(i % 3 == 0 ? 0x7f0000000000u + n * 4096 : 0x55d000001000u + n * 16);
}

TEST_F(containers, FlatPtrMapInsertLookupRemoveIterate) {
  // 8 keys fill the first 16 cells to half; the 9th doubles them.
  for (int32_t n : {1, 8, 9, 1000, 100000}) {
    SCOPED_TRACE(n);
    const long live = memory->live_blocks;
    {
      vl_flat_ptr_map map;
      EXPECT_EQ(map.get_start_position(), 0);
      void* value = nullptr;
      // Searches a map that has no cells yet, which has to fail without allocating or reading any.
      EXPECT_FALSE(map.lookup(flat_key(0), value));
      for (int32_t i = 0; i < n; ++i) {
        const long made = memory->allocations;
        ASSERT_TRUE(map.set_at(flat_key(i), as_ptr(i + 1)));
        // The 1st key allocates 16 cells and the 9th a larger set, one request each; the 8th still
        // fits, because 8 of 16 is exactly half.
        if (i == 0 || i == 8) {
          EXPECT_EQ(memory->allocations, made + 1) << i;
        } else if (i == 7) {
          EXPECT_EQ(memory->allocations, made);
        }
      }
      EXPECT_EQ(map.get_count(), n);
      for (int32_t i = 0; i < n; ++i) {
        ASSERT_TRUE(map.lookup(flat_key(i), value)) << i;
        ASSERT_EQ(value, as_ptr(i + 1));
      }
      EXPECT_FALSE(map.lookup(flat_key(n), value));
      // Null is not accepted as a key by this map, unlike the bucketed pointer map, where object
      // number 0 is stored as one.
      EXPECT_FALSE(map.lookup(nullptr, value));
      EXPECT_EQ(map.get_value_slot(nullptr), nullptr);
      // Setting a key again changes its value, not the count.
      ASSERT_TRUE(map.set_at(flat_key(0), as_ptr(7)));
      EXPECT_EQ(map.get_count(), n);
      ASSERT_TRUE(map.lookup(flat_key(0), value));
      EXPECT_EQ(value, as_ptr(7));
      ASSERT_TRUE(map.set_at(flat_key(0), as_ptr(1)));

      // Every third key goes; the rest are still found, the gone ones not.
      int32_t removed = 0;
      // Removes the page-aligned keys, the group with i % 3 == 0, and counts them: 334 of 1000.
      for (int32_t i = 0; i < n; i += 3, ++removed) ASSERT_TRUE(map.remove_key(flat_key(i)));
      EXPECT_FALSE(map.remove_key(flat_key(0)));
      EXPECT_EQ(map.get_count(), n - removed);
      for (int32_t i = 0; i < n; ++i) {
        const bool kept = i % 3 != 0;
        // Searches for kept and removed keys alike, so a removal that cut off another key or left
        // its own key findable fails here.
        ASSERT_EQ(map.lookup(flat_key(i), value), kept) << i;
        if (kept) {
          ASSERT_EQ(value, as_ptr(i + 1));
        }
      }

      // Iteration meets every key left once, with its value.
      std::set<void*> met;
      int32_t position = map.get_start_position();
      while (position) {
        void* key = nullptr;
        map.get_next_assoc(position, key, value);
        // The set refuses a key it already holds, so an entry handed out twice stops the test
        // here.
        ASSERT_TRUE(met.insert(key).second);
        ASSERT_EQ(key, flat_key(static_cast<int32_t>(reinterpret_cast<uintptr_t>(value)) - 1));
      }
      EXPECT_EQ(static_cast<int32_t>(met.size()), n - removed);

      // The last key removed frees the cells.
      for (int32_t i = 0; i < n; ++i) {
        if (i % 3 != 0) {
          ASSERT_TRUE(map.remove_key(flat_key(i)));
        }
      }
      EXPECT_TRUE(map.is_empty());
      EXPECT_EQ(map.get_start_position(), 0);
      EXPECT_EQ(memory->live_blocks, live);
      // The map has to allocate cells again after freeing them, just as it did for its very first
      // key.
      ASSERT_TRUE(map.set_at(flat_key(5), as_ptr(5)));
      ASSERT_TRUE(map.lookup(flat_key(5), value));
    }
    EXPECT_EQ(memory->live_blocks, live);
  }
}

// A growth that finds no memory inserts nothing and keeps every key.
TEST_F(containers, FlatPtrMapGrowthWithoutMemory) {
  vl_flat_ptr_map map;
  for (int32_t i = 0; i < 8; ++i) ASSERT_TRUE(map.set_at(flat_key(i), as_ptr(i + 1)));
  memory->fail_after = memory->allocations;
  // The 9th key would take the map past half of its 16 cells. Without memory for more,
  // get_value_slot returns null and set_at reports failure, and the old cells have to stay in use.
  EXPECT_EQ(map.get_value_slot(flat_key(8)), nullptr);
  EXPECT_FALSE(map.set_at(flat_key(8), as_ptr(9)));
  memory->fail_after = -1;
  EXPECT_EQ(map.get_count(), 8);
  void* value = nullptr;
  EXPECT_FALSE(map.lookup(flat_key(8), value));
  for (int32_t i = 0; i < 8; ++i) {
    ASSERT_TRUE(map.lookup(flat_key(i), value));
    EXPECT_EQ(value, as_ptr(i + 1));
  }
  // A key already there needs no room.
  memory->fail_after = memory->allocations;
  // Finding a present key comes before any growth, so a map that is exactly half full can still
  // answer with no memory left.
  EXPECT_NE(map.get_value_slot(flat_key(3)), nullptr);
  memory->fail_after = -1;
  ASSERT_TRUE(map.set_at(flat_key(8), as_ptr(9)));
  EXPECT_EQ(map.get_count(), 9);
}

// ---- compact string map ------------------------------------------------------------

std::vector<std::pair<std::string, uintptr_t>> walk(const vl_compact_string_map& map) {
  // Collects the live entries in iteration order, which for this map is the order of places, so
  // the result can be compared with a plain vector.
  std::vector<std::pair<std::string, uintptr_t>> out;
  int32_t position = map.get_start_position();
  while (position) {
    vl_bytestring key;
    void* value = nullptr;
    map.get_next_assoc(position, key, value);
    out.emplace_back(std::string(key.c_str(), key.get_length()), reinterpret_cast<uintptr_t>(value));
  }
  return out;
}

TEST_F(containers, CompactMapEntryLayout) {
  vl_compact_string_map map;
  ASSERT_TRUE(map.set_at("Seven77", as_ptr(1)));
  ASSERT_TRUE(map.set_at("Eight888", as_ptr(2)));
  ASSERT_TRUE(map.set_at("", as_ptr(3)));
  std::string long_key(300, 'k');
  ASSERT_TRUE(map.set_at(sv(long_key), as_ptr(4)));

  // head[0] holds the length of a key of up to 7 bytes, and the bytes follow in head[1] to
  // head[7]; no separate block is used.
  const vl_compact_entry* e = map.get_entry(0);
  EXPECT_EQ(e->head[0], 7);
  EXPECT_EQ(std::memcmp(e->head + 1, "Seven77", 7), 0);
  EXPECT_EQ(e->long_key, nullptr);
  EXPECT_EQ(e->value, as_ptr(1));
  e = map.get_entry(1);
  // 255 marks a key kept in its own block. Its length is in head[1] and head[2], high byte first,
  // so 300 is stored as 1 and 44.
  EXPECT_EQ(e->head[0], 255);
  EXPECT_EQ(e->head[1], 0);
  EXPECT_EQ(e->head[2], 8);
  ASSERT_NE(e->long_key, nullptr);
  EXPECT_EQ(std::memcmp(e->long_key, "Eight888", 8), 0);
  e = map.get_entry(2);
  EXPECT_EQ(e->head[0], 0);
  e = map.get_entry(3);
  EXPECT_EQ(e->head[1], 300 / 256);
  EXPECT_EQ(e->head[2], 300 % 256);

  // The two helpers answer in opposite senses: equal is true on a match, differs is true on a
  // mismatch. "Seven7" is a prefix of the stored key and has to be told apart by length.
  EXPECT_TRUE(vl_compact_key_equal(map.get_entry(0), reinterpret_cast<const uint8_t*>("Seven77"), 7));
  EXPECT_FALSE(vl_compact_key_equal(map.get_entry(0), reinterpret_cast<const uint8_t*>("Seven7"), 6));
  EXPECT_TRUE(vl_compact_key_differs(map.get_entry(1), reinterpret_cast<const uint8_t*>("Eight889"), 8));
}

TEST_F(containers, CompactMapKeepsInsertionOrderAndReusesDeletedPlaces) {
  vl_compact_string_map map;
  const char* keys[] = {"Type", "Subtype", "BaseFont", "FirstChar", "LastChar", "Widths", "Encoding",
                        "FontDescriptor", "ToUnicode", "Resources", "A", "BBox"};
  for (size_t i = 0; i < 12; ++i) ASSERT_TRUE(map.set_at(keys[i], as_ptr(i + 1)));
  // Twelve entries already need an index level above the segments, so the lookups below cross from
  // one segment to another.
  EXPECT_EQ(map.entries.depth, 1);
  EXPECT_EQ(map.get_count(), 12);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(map.get_value(keys[i]), as_ptr(i + 1)) << keys[i];
  EXPECT_EQ(map.get_value("Typ"), nullptr);
  EXPECT_EQ(map.get_value("Types"), nullptr);
  EXPECT_EQ(map.get_value("FontDescriptoR"), nullptr);

  // Replacing keeps the place.
  ASSERT_TRUE(map.set_at("BaseFont", as_ptr(33)));
  // Removing marks the place deleted; the next new key takes it.
  long live = memory->live_blocks;
  EXPECT_TRUE(map.remove_key("FontDescriptor"));  // a long key: its block goes
  EXPECT_EQ(memory->live_blocks, live - 1);
  EXPECT_FALSE(map.remove_key("FontDescriptor"));
  EXPECT_TRUE(map.remove_key("Subtype"));
  EXPECT_EQ(map.get_count(), 10);
  // 254 in head[0] marks a deleted place. It cannot be confused with the lengths 0 to 7 of short
  // keys or with 255 for a long one.
  EXPECT_EQ(map.get_entry(1)->head[0], 254);
  // "Length" takes place 1, freed by "Subtype", and "DescendantFonts" takes place 7, freed by
  // "FontDescriptor". No hole is left for "Z", which goes to the end as the 13th entry.
  ASSERT_TRUE(map.set_at("Length", as_ptr(50)));
  ASSERT_TRUE(map.set_at("DescendantFonts", as_ptr(51)));
  ASSERT_TRUE(map.set_at("Z", as_ptr(52)));
  EXPECT_EQ(map.entries.count, 13);
  auto walked = walk(map);
  std::vector<std::pair<std::string, uintptr_t>> expected = {
      {"Type", 1},       {"Length", 50},    {"BaseFont", 33}, {"FirstChar", 4}, {"LastChar", 5},
      {"Widths", 6},     {"Encoding", 7},   {"DescendantFonts", 51},  {"ToUnicode", 9}, {"Resources", 10},
      {"A", 11},         {"BBox", 12},      {"Z", 52}};
  EXPECT_EQ(walked, expected);
}

TEST_F(containers, SegmentedIterateIndexFindsFirstMatchAndCountsVisits) {
  vl_compact_string_map map;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(map.set_at(sv("Key" + std::to_string(i)), as_ptr(i + 1)));
  ASSERT_TRUE(map.set_at("LongKey-Seventeen", as_ptr(99)));
  const vl_segmented_array& entries = map.entries;
  ASSERT_EQ(entries.depth, 1);
  // The position is read and advanced by the search, so it has to be set back to 0 before each new
  // one.
  int32_t position = 0;
  void* found = entries.iterate_index(entries.depth, position, entries.root,
                                      reinterpret_cast<const uint8_t*>("Key13"), 5);
  EXPECT_EQ(found, map.get_entry(13));
  // The entry at index 13 is the 14th visited, and the matching entry itself is counted.
  EXPECT_EQ(position, 14);
  position = 0;
  found = entries.iterate_index(entries.depth, position, entries.root,
                                reinterpret_cast<const uint8_t*>("LongKey-Seventeen"), 17);
  EXPECT_EQ(found, map.get_entry(20));
  position = 0;
  EXPECT_EQ(entries.iterate_index(entries.depth, position, entries.root, reinterpret_cast<const uint8_t*>("Key"), 3),
            nullptr);
  EXPECT_EQ(position, 21);  // every unit visited, none beyond the count
}

TEST_F(containers, CompactMapIterationSkipsDeletedEntries) {
  vl_compact_string_map map;
  EXPECT_EQ(map.get_start_position(), 0);
  ASSERT_TRUE(map.set_at("A", as_ptr(1)));
  ASSERT_TRUE(map.set_at("B", as_ptr(2)));
  ASSERT_TRUE(map.set_at("C", as_ptr(3)));
  map.remove_key("A");
  map.remove_key("C");
  // A position is the place plus one, which leaves 0 free to mean the end. "A" at place 0 is
  // deleted, so the walk starts with "B" at place 1, position 2.
  EXPECT_EQ(map.get_start_position(), 2);
  EXPECT_EQ(walk(map), (std::vector<std::pair<std::string, uintptr_t>>{{"B", 2}}));
  map.remove_key("B");
  EXPECT_EQ(map.get_start_position(), 0);
  EXPECT_EQ(map.get_count(), 0);
  // entries.count is the number of places, including deleted ones, while get_count is the number
  // of live keys.
  EXPECT_EQ(map.entries.count, 3);  // a compact map never shrinks
}

TEST_F(containers, CompactMapKeepsTheEmptyKey) {
  vl_compact_string_map map;
  // An empty key has length byte 0, so its entry differs from a deleted one by the mark alone. It
  // must stay findable and keep the first place while the map grows.
  ASSERT_TRUE(map.set_at("", as_ptr(9)));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(map.set_at(sv("K" + std::to_string(i)), as_ptr(i + 1)));
  void* value = nullptr;
  ASSERT_TRUE(map.lookup(vl_bytestring_view(), value));
  EXPECT_EQ(value, as_ptr(9));
  EXPECT_EQ(walk(map).front(), (std::pair<std::string, uintptr_t>{"", 9}));
  EXPECT_EQ(map.get_value("K39"), as_ptr(40));
}

TEST_F(containers, CompactMapKeyLengthLimit) {
  vl_compact_string_map map;
  // The length is kept in two bytes, so 65535 is the longest that fits. 65536 has to be refused,
  // since its low 16 bits are 0.
  std::string longest(65535, 'x');
  std::string too_long(65536, 'x');
  ASSERT_TRUE(map.set_at(sv(longest), as_ptr(1)));
  EXPECT_FALSE(map.set_at(sv(too_long), as_ptr(2)));
  EXPECT_EQ(map.get_count(), 1);
  EXPECT_EQ(map.get_value(sv(longest)), as_ptr(1));
  EXPECT_EQ(map.get_value(sv(too_long)), nullptr);  // never confused with a truncated length
  // 65279 is 0xfeff and differs from 0xffff in the high byte alone, so a comparison that looked at
  // just the low length byte would match here.
  EXPECT_EQ(map.get_value(sv(std::string(65535 - 256, 'x'))), nullptr);
  EXPECT_EQ(map.get_entry(0)->head[1], 0xff);
  EXPECT_EQ(map.get_entry(0)->head[2], 0xff);
}

TEST_F(containers, CompactMapMatchesReferenceAcrossDepthsAndReleasesAll) {
  long base = memory->live_blocks;
  {
    vl_compact_string_map map;
    // A vector rather than a std::map, because it has to model places: a removed key leaves a
    // marked hole, and a new key fills the first hole before the vector grows.
    std::vector<std::pair<std::string, uintptr_t>> reference;
    uint32_t state = 99;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int step = 0; step < 3000; ++step) {
      uint32_t r = next();
      // The lowest bit chooses between long and short keys and the rest gives one of 600 numbers,
      // so both ways of storing a key are mixed in the same map.
      std::string key = (r & 1 ? "LongKeyNumber" : "k") + std::to_string((r >> 1) % 600);
      auto it = std::find_if(reference.begin(), reference.end(), [&](auto& e) { return e.first == key; });
      if (next() % 4 == 0) {
        EXPECT_EQ(map.remove_key(sv(key)), it != reference.end());
        if (it != reference.end()) it->first = k_deleted;
      } else {
        uintptr_t value = next() | 1;
        ASSERT_TRUE(map.set_at(sv(key), as_ptr(value)));
        if (it != reference.end()) {
          it->second = value;
        } else {
          // Searching from the front gives the lowest free place, which is the one the map has to
          // pick as well.
          auto hole = std::find_if(reference.begin(), reference.end(), [](auto& e) { return e.first == k_deleted; });
          if (hole != reference.end())
            *hole = {key, value};
          else
            reference.emplace_back(key, value);
        }
      }
    }
    // Makes sure the run was long enough to build at least two index levels; otherwise the
    // comparison would cover shallow trees alone.
    EXPECT_GE(map.entries.depth, 2);
    std::vector<std::pair<std::string, uintptr_t>> live;
    for (auto& e : reference)
      if (e.first != k_deleted) live.push_back(e);
    EXPECT_EQ(walk(map), live);
    EXPECT_EQ(map.get_count(), static_cast<int32_t>(live.size()));
    for (auto& e : live) ASSERT_EQ(map.get_value(sv(e.first)), as_ptr(e.second));
  }
  EXPECT_EQ(memory->live_blocks, base);
}

// ---- byte buffer ----------------------------------------------------------------

TEST_F(containers, BinaryBufGrowth) {
  // Rounding the needed size up to a multiple of the step gives the expected capacities: 601 with
  // step 150 gives 750, 513 with step 128 gives 640, 512 with step 128 gives 512 and 25 with step
  // 10 gives 30.
  struct {
    uint32_t step, capacity, size, more, expected;
  } cases[] = {
      {0, 0, 0, 1, 128},      // empty + 1
      {0, 600, 600, 1, 750},  // step 150 above 511
      {0, 512, 512, 1, 640},
      {0, 511, 511, 1, 512},  // 511 is not above 511: step 128
      {0, 128, 100, 28, 128}, // fits: nothing happens
      {10, 0, 0, 25, 30},     // a fixed step
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity * 1000 + c.more);
    vl_binary_buf buffer(c.step);
    if (c.capacity) {
      // Borrows the starting capacity as the step, so that one call produces exactly that
      // capacity. The step under test is put back before the growth being measured.
      buffer.alloc_step = c.capacity;
      ASSERT_TRUE(buffer.expand_by(c.capacity));
      buffer.alloc_step = c.step;
      ASSERT_EQ(buffer.capacity, c.capacity);
      // Filled with a known byte so that the loop at the end can tell whether growth carried the
      // old content over.
      std::memset(buffer.data, 'q', c.size);
      buffer.size = c.size;
    }
    ASSERT_TRUE(buffer.expand_by(c.more));
    EXPECT_EQ(buffer.capacity, c.expected);
    // expand_by makes room but does not change the size; that is left to the code that writes the
    // bytes.
    EXPECT_EQ(buffer.size, c.size);
    for (uint32_t i = 0; i < c.size; ++i) ASSERT_EQ(buffer.data[i], 'q');
  }
}

// The C library's own "%f" (its default rounding, the C locale's point)
// is the reference for every number a content stream gets: ties at the
// seventh decimal, the sign of a negative that rounds to zero, the edges of
// the range written without the formatter, and a spread of floats.
TEST_F(containers, BinaryBufFloatsMatchTheLibraryFormat) {
  std::vector<double> values = {1.0 / 128,     3.0 / 128,          -1.0 / 128,    0.0000005,      0.0000015,
                                0.0000025,     1e-7,               -1e-7,         -4e-7,          -5e-7,
                                0.5,           2.5,                999999.9999995, 1e-300,        -1e-300,
                                4.9e-324,      8796093022207.75,   8796093022208.0, -8796093022208.0, 1e15,
                                123456.7890125, -0.9999995,        612.0f,        792.0f,         0.1f,
                                10.35f,        -3.3f,              1e30,          -1e30};
  // Floats as layouts make them: a deterministic spread over sizes.
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits of the state divided by 2^24 give a number from 0 up to but not including 1,
    // and 24 bits fit a float exactly.
    const float unit = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    // Runs from 1/256 up to 2^23 / 256 = 32768, so both small fractions and large coordinates
    // occur.
    const float scale = static_cast<float>(1u << (i % 24)) / 256.0f;
    values.push_back((i % 2 ? -1.0 : 1.0) * unit * scale);
  }
  // Dyadic values with a tie at the seventh decimal: k / 2^7 and k / 2^10.
  for (int k = 1; k < 400; ++k) {
    values.push_back(k / 128.0);
    values.push_back(k / 1024.0);
  }
  vl_binary_buf buffer;
  for (double value : values) {
    char expected[512];
    // Zero is written as "0" and not "0.000000", and -0.0 takes this branch too because it
    // compares equal to 0.0. A tiny non-zero value such as 1e-300 still gets six decimals.
    if (value == 0.0) {
      std::snprintf(expected, sizeof expected, "0");
    } else {
      std::snprintf(expected, sizeof expected, "%f", value);
    }
    buffer.clear();
    ASSERT_TRUE(buffer.append_float(value));
    ASSERT_EQ(std::string(reinterpret_cast<char*>(buffer.data), buffer.size), expected) << value;
  }
}

TEST_F(containers, BinaryBufAppendsAndText) {
  vl_binary_buf buffer;
  EXPECT_TRUE(buffer.get_bytestring().is_empty());
  // An empty buffer gives a string without any data block, not a block of length 0.
  EXPECT_EQ(buffer.get_bytestring().string_data(), nullptr);
  struct {
    double value;
    const char* text;
  } floats[] = {{0.0, "0"}, {-0.0, "0"}, {1.5, "1.500000"}, {-2.25, "-2.250000"}, {1e-7, "0.000000"}};
  for (const auto& f : floats) {
    buffer.clear();
    ASSERT_TRUE(buffer.append_float(f.value));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), buffer.size), f.text);
  }
  buffer.clear();
  ASSERT_TRUE(buffer.append_view("BT "));
  ASSERT_TRUE(buffer.append_byte('/'));
  ASSERT_TRUE(buffer.append_bytes("F1", 2));
  // Appending an empty view succeeds and adds nothing, as the text below shows.
  ASSERT_TRUE(buffer.append_view(vl_bytestring_view()));
  vl_bytestring text = buffer.get_bytestring();
  EXPECT_EQ(std::string(text.c_str(), text.get_length()), "BT /F1");
  buffer.data[0] = 'X';  // the string is a copy
  EXPECT_EQ(text.at(0), 'B');

  uint32_t size = buffer.size;
  // detach hands the block to the caller, who has to free it with vl_free. The size is read
  // beforehand because the returned pointer does not carry it.
  uint8_t* block = buffer.detach();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.capacity, 0u);
  vl_free(block);
  EXPECT_EQ(size, 6u);
}

TEST_F(containers, BinaryBufRefusedGrowthKeepsContent) {
  vl_binary_buf buffer;
  ASSERT_TRUE(buffer.append_view("abc"));
  memory->fail_after = memory->allocations;
  // 3 + 200 bytes do not fit the 128 already there, so this append has to grow and meets the
  // failing allocation.
  EXPECT_FALSE(buffer.append_bytes(std::string(200, 'x').data(), 200));
  EXPECT_FALSE(buffer.expand_by(vl_binary_buf::max_capacity));
  memory->fail_after = -1;
  EXPECT_EQ(buffer.size, 3u);
  EXPECT_EQ(buffer.capacity, 128u);
  EXPECT_EQ(std::memcmp(buffer.data, "abc", 3), 0);
  buffer.size = 100;
  // In 32 bits, 100 + (UINT32_MAX - 50) wraps to 49, which would seem to fit the 128 bytes. The
  // sum has to be checked for overflow before it is compared; memory is available again, so that
  // is not the cause of the refusal.
  EXPECT_FALSE(buffer.expand_by(UINT32_MAX - 50));  // size + n past 32 bits
}

TEST_F(containers, BinaryBufMoveTransfersOwnership) {
  long base = memory->live_blocks;
  {
    vl_binary_buf a;
    ASSERT_TRUE(a.append_view("moved"));
    vl_binary_buf b(std::move(a));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(b.size, 5u);
    vl_binary_buf c;
    ASSERT_TRUE(c.append_view("old"));
    // Move assignment has to free the block holding "old" before or after taking the other one;
    // the final live_blocks check would show it if it were lost.
    c = std::move(b);
    EXPECT_EQ(std::memcmp(c.data, "moved", 5), 0);
  }
  EXPECT_EQ(memory->live_blocks, base);
}

// ---- sorted u32 map -------------------------------------------------------------------

TEST_F(containers, SortedU32MapOrdersAndReplaces) {
  vl_sorted_u32_map map;
  ASSERT_TRUE(map.set_at(5, 50));
  ASSERT_TRUE(map.set_at(1, 10));
  ASSERT_TRUE(map.set_at(3, 30));
  ASSERT_EQ(map.get_count(), 3);
  // Each pair takes 8 bytes, a 32-bit key and a 32-bit value, so three pairs fill 24 bytes of the
  // underlying buffer.
  EXPECT_EQ(map.buffer.size, 24u);
  EXPECT_EQ(map.get_at(0).key, 1u);
  EXPECT_EQ(map.get_at(1).key, 3u);
  EXPECT_EQ(map.get_at(2).key, 5u);
  // Setting a present key overwrites its value in place; a second pair with key 3 would break the
  // search and the count.
  ASSERT_TRUE(map.set_at(3, 33));
  EXPECT_EQ(map.get_count(), 3);
  EXPECT_EQ(map.get_at(1).value, 33u);
  // Unsigned comparison: 0xFFFFFFFF sorts last.
  ASSERT_TRUE(map.set_at(0xFFFFFFFFu, 1));
  ASSERT_TRUE(map.set_at(0x80000000u, 2));
  // Compared as signed numbers, 0x80000000 and 0xFFFFFFFF would be negative and come before 1.
  EXPECT_EQ(map.get_at(3).key, 0x80000000u);
  EXPECT_EQ(map.get_at(4).key, 0xFFFFFFFFu);
  uint32_t value = 0;
  ASSERT_TRUE(map.lookup(5, value));
  EXPECT_EQ(value, 50u);
  EXPECT_FALSE(map.lookup(4, value));
  EXPECT_TRUE(map.remove_key(1));
  EXPECT_FALSE(map.remove_key(1));
  EXPECT_EQ(map.get_at(0).key, 3u);
}

TEST_F(containers, SortedU32MapMatchesStdMap) {
  vl_sorted_u32_map map;
  std::map<uint32_t, uint32_t> reference;
  uint32_t state = 7;
  for (int i = 0; i < 2000; ++i) {
    state = state * 1103515245u + 12345u;
    // Drops the low 8 bits of the state, which repeat quickly in this kind of generator. With 500
    // possible keys and 2000 steps, at least 1500 steps replace a value.
    uint32_t key = (state >> 8) % 500;
    ASSERT_TRUE(map.set_at(key, state));
    reference[key] = state;
  }
  ASSERT_EQ(map.get_count(), static_cast<int32_t>(reference.size()));
  int32_t i = 0;
  // std::map walks its keys in ascending unsigned order, so entry i of the sorted map has to match
  // the i-th pair met here.
  for (auto& [key, value] : reference) {
    EXPECT_EQ(map.get_at(i).key, key);
    EXPECT_EQ(map.get_at(i).value, value);
    ++i;
  }
}

}  // namespace
