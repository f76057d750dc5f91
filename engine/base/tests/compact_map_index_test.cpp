// The hash index of large compact maps: the same answers, order and
// deleted-place reuse as the plain scan, for tens of thousands of keys, and
// no change to the map when the index cannot get memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/vl_compact_string_map.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

class compact_map_index : public vl_counted_engine_test {};

void* as_ptr(uintptr_t bits) { return reinterpret_cast<void*>(bits); }
vl_bytestring_view sv(const std::string& text) { return vl_bytestring_view(std::string_view(text)); }

// Short (inline) and long keys, all distinct; some share a prefix or differ
// only in their last byte.
std::string key_of(int i) { return i % 3 == 0 ? "K" + std::to_string(i) : "LongerKeyName_" + std::to_string(i); }

std::vector<std::string> keys_in_order(const vl_compact_string_map& map) {
  std::vector<std::string> out;
  for (int32_t pos = map.get_start_position(); pos;) {
    vl_bytestring_view key;
    void* value = nullptr;
    map.get_next_assoc_view(pos, key, value);
    out.emplace_back(reinterpret_cast<const char*>(key.bytes()), static_cast<size_t>(key.length));
  }
  return out;
}

}  // namespace

TEST_F(compact_map_index, forty_thousand_keys_keep_order_values_and_reuse) {
  constexpr int n = 40000;
  const long base = memory->live_blocks;
  {
    vl_compact_string_map map;
    for (int i = 0; i < n; ++i) ASSERT_TRUE(map.set_at(sv(key_of(i)), as_ptr(uintptr_t(i) * 2 + 1)));
    EXPECT_EQ(map.get_count(), n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(map.get_value(sv(key_of(i))), as_ptr(uintptr_t(i) * 2 + 1)) << i;
    EXPECT_EQ(map.get_value("K1"), nullptr);  // 1 % 3 != 0: never stored
    EXPECT_EQ(map.get_value("LongerKeyName_0"), nullptr);
    // Replacing keeps one entry in its place.
    ASSERT_TRUE(map.set_at(sv(key_of(7)), as_ptr(3)));
    EXPECT_EQ(map.get_count(), n);
    EXPECT_EQ(map.get_value(sv(key_of(7))), as_ptr(3));
    // Every fifth key removed, then new keys fill the deleted places first,
    // lowest place first, then go to the end.
    for (int i = 0; i < n; i += 5) ASSERT_TRUE(map.remove_key(sv(key_of(i))));
    EXPECT_FALSE(map.remove_key(sv(key_of(0))));
    EXPECT_EQ(map.get_count(), n - n / 5);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(map.get_value(sv(key_of(i))) == nullptr, i % 5 == 0) << i;
    ASSERT_TRUE(map.set_at("fresh", as_ptr(11)));
    ASSERT_TRUE(map.set_at("fresher", as_ptr(13)));
    std::vector<std::string> expected;
    for (int i = 0; i < n; ++i) {
      if (i == 0) expected.push_back("fresh");
      else if (i == 5) expected.push_back("fresher");
      else if (i % 5) expected.push_back(key_of(i));
    }
    EXPECT_EQ(keys_in_order(map), expected);
    EXPECT_EQ(map.get_value("fresher"), as_ptr(13));
    map.remove_all();
    EXPECT_EQ(map.get_count(), 0);
    EXPECT_EQ(map.get_value("fresh"), nullptr);
    ASSERT_TRUE(map.set_at("again", as_ptr(1)));
    EXPECT_EQ(map.get_value("again"), as_ptr(1));
  }
  EXPECT_EQ(memory->live_blocks, base);
}

// When building or growing the index fails, set_at reports it and the map
// stays as it was: the key is absent, the others still found.
TEST_F(compact_map_index, index_without_memory_leaves_the_map_unchanged) {
  for (int size : {vl_compact_string_map::index_threshold, 64}) {
    SCOPED_TRACE(size);
    vl_compact_string_map map;
    int added = 0;
    for (; added < size; ++added) ASSERT_TRUE(map.set_at(sv(key_of(added)), as_ptr(1)));
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) {
      memory->fail_after = memory->allocations + 1;  // the entry's segment or key may come; the index may not
      const std::string key = key_of(added);
      if (map.set_at(sv(key), as_ptr(5))) {
        ++added;
      } else {
        failed = true;
        EXPECT_EQ(map.get_value(sv(key)), nullptr);
      }
      memory->fail_after = -1;
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(map.get_count(), added);
    for (int i = 0; i < added; ++i) ASSERT_NE(map.get_value(sv(key_of(i))), nullptr) << i;
  }
}
