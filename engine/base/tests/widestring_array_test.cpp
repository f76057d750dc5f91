// The wide-string array and the PDF-order rectangle helper.
#include <gtest/gtest.h>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_widestring.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using widestring_array_test = vl_engine_test;

// Comparing string_data pointers shows sharing that equal text alone would not prove.
TEST_F(widestring_array_test, append_shares_buffers_keeps_null_strings_and_counts) {
  vl_widestring_array source;
  const vl_widestring shared = vl_widestring::construct(u"first");
  ASSERT_TRUE(source.add(shared));
  ASSERT_TRUE(source.add(vl_widestring()));
  ASSERT_TRUE(source.add(vl_widestring::construct(u"third")));
  vl_widestring_array target;
  ASSERT_TRUE(target.add(vl_widestring::construct(u"zero")));
  // The result is the number of strings added, neither the old size 1 nor the new size 4;
  // appending an empty array therefore gives 0.
  EXPECT_EQ(target.append(source), 3);
  ASSERT_EQ(target.get_size(), 4);
  EXPECT_TRUE(target[0].equals_ascii("zero"));
  EXPECT_EQ(target[1].string_data(), shared.string_data());  // one buffer
  EXPECT_EQ(target[2].string_data(), nullptr);               // null stays null
  EXPECT_TRUE(target[3].equals_ascii("third"));
  vl_widestring_array empty;
  EXPECT_EQ(target.append(empty), 0);
  EXPECT_EQ(target.get_size(), 4);
  // Reading past the end yields an empty string.
  EXPECT_TRUE(target.get_at(9).is_empty());
  target.remove_all();
  EXPECT_EQ(target.get_size(), 0);
  // Clearing the target leaves the source's own entries in place.
  EXPECT_EQ(source.get_size(), 3);
}

// The arguments come as left, bottom, right, top; four different values make any swapped pair
// show.
TEST(vl_float_rect_from_pdf_test, takes_left_bottom_right_top) {
  const vl_float_rect rect = vl_float_rect_from_pdf(0, 10, 100, 200);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right, 100);
  EXPECT_EQ(rect.bottom, 10);
  EXPECT_EQ(rect.top, 200);
}

}  // namespace
