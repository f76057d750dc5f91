/*
 * Checks how a colour keeps its space, its component buffer and its packed RGB reference in step.
 * Colours are set through pdf_colorstate_data::set_color with stock spaces or spaces built from
 * small arrays, then the buffer and the reference are read back. Further tests cover pattern
 * colours, the shared colour state handle, and copying while allocations are made to fail. The
 * colour hooks have to be registered before a test body runs, which the fixture's constructor
 * does.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_color_seam.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_graphic_states.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// The counted base supplies `memory`, whose allocation counters and failure point the last test
// uses.
class color_test : public vl_counted_engine_test {
 protected:
  color_test() { vl_render_register_color_hooks(); }
};

// Destroys the space at the end of the scope. Declared before the colours that use it, it is
// destroyed after them.
struct space_ptr {
  pdf_colorspace_ext* space;
  ~space_ptr() { pdf_colorspace_destroy(space); }
};

// Builds [/Family << >>] with an empty parameter dictionary and no document, so the space takes
// its defaults. The result is null when the family is refused, and otherwise belongs to the
// caller.
pdf_colorspace_ext* named_family(const char* family) {
  pdf_object_array* a = pdf_new_array();
  pdf_object_array::add_name(a, vl_bytestring(vl_bytestring_view(family)));
  pdf_object_array::add_object(a, pdf_new_dictionary());
  pdf_colorspace_ext* space = pdf_colorspace_create(nullptr, a);
  pdf_object::destroy(a);  // the space does not read its array after loading
  // The array has just been freed, so the space must not keep a pointer to it.
  if (space) space->array = nullptr;
  return space;
}

TEST_F(color_test, fill_and_stroke_references) {
  pdf_colorstate_data data;
  const float half = 0.5f;
  pdf_colorstate_data::set_color(data.fill, data.fill_ref, nullptr, &half, 1);
  // A colour without a space falls back to stock gray when none is given.
  EXPECT_EQ(data.fill.space, pdf_colorspace_get_stock(1));
  // The reference packs red in the low byte, then green, then blue. 0.5 becomes byte 128, and 128
  // + 128 * 256 + 128 * 65536 = 8421504.
  EXPECT_EQ(data.fill_ref, 8421504);

  const float red[] = {1, 0, 0};
  pdf_colorstate_data::set_color(data.fill, data.fill_ref, pdf_colorspace_get_stock(2), red, 3);
  EXPECT_EQ(data.fill_ref, 255);
  // No space given: the colour keeps its space.
  const float blue[] = {0, 0, 1};
  pdf_colorstate_data::set_color(data.fill, data.fill_ref, nullptr, blue, 3);
  EXPECT_EQ(data.fill.space, pdf_colorspace_get_stock(2));
  EXPECT_EQ(data.fill_ref, 255 << 16);

  // A CMYK stroke with three components: the space switches, the components
  // are the defaults, the old reference stays.
  pdf_colorstate_data::set_color(data.stroke, data.stroke_ref, pdf_colorspace_get_stock(2), red, 3);
  ASSERT_EQ(data.stroke_ref, 255);
  pdf_colorstate_data::set_color(data.stroke, data.stroke_ref, pdf_colorspace_get_stock(3), red, 3);
  EXPECT_EQ(data.stroke.space, pdf_colorspace_get_stock(3));
  const auto* inks = static_cast<const float*>(data.stroke.buffer);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(inks[i], 0);
  EXPECT_EQ(data.stroke_ref, 255);

  // Copy keeps both spaces, buffers and references.
  pdf_colorstate_data copy;
  ASSERT_TRUE(copy.copy_from(data));
  EXPECT_TRUE(copy.fill.equals(data.fill));
  EXPECT_TRUE(copy.stroke.equals(data.stroke));
  // The buffers must be separate, because each colour releases its own.
  EXPECT_NE(copy.fill.buffer, data.fill.buffer);
  EXPECT_EQ(copy.stroke_ref, 255);
}

TEST_F(color_test, default_components_equality_and_clamping) {
  space_ptr calrgb{named_family("CalRGB")};
  space_ptr calgray{named_family("CalGray")};
  ASSERT_NE(calrgb.space, nullptr);
  ASSERT_NE(calgray.space, nullptr);
  const float comps[] = {0.2f, 0.4f, 0.6f};
  pdf_color a, b, c;
  int32_t ra = 0, rb = 0, rc = 0;
  pdf_colorstate_data::set_color(a, ra, pdf_colorspace_get_stock(2), comps, 3);
  pdf_colorstate_data::set_color(b, rb, pdf_colorspace_get_stock(2), comps, 3);
  pdf_colorstate_data::set_color(c, rc, calrgb.space, comps, 3);
  EXPECT_TRUE(a.equals(b));
  // Equal components are not enough: the same three numbers in another space are another colour.
  EXPECT_FALSE(a.equals(c));
  pdf_color empty;
  // A colour without a space equals nothing, not even itself.
  EXPECT_FALSE(empty.equals(empty));

  // CalGray passes 1.5 through; the byte is clamped, never wrapped.
  pdf_color g;
  int32_t rg = 0;
  const float over = 1.5f;
  pdf_colorstate_data::set_color(g, rg, calgray.space, &over, 1);
  EXPECT_EQ(rg, 0xFFFFFF);
  const float under = -0.25f;
  pdf_colorstate_data::set_color(g, rg, calgray.space, &under, 1);
  EXPECT_EQ(rg, 0);

  // Separation starts at tint 1, Gray at black.
  pdf_object_array* sep = pdf_new_array();
  pdf_object_array::add_name(sep, vl_bytestring(vl_bytestring_view("Separation")));
  pdf_object_array::add_name(sep, vl_bytestring(vl_bytestring_view("None")));
  space_ptr none{pdf_colorspace_create(nullptr, sep)};
  pdf_object::destroy(sep);
  pdf_color s;
  s.set_colorspace(none.space);
  EXPECT_EQ(static_cast<const float*>(s.buffer)[0], 1.0f);
  int32_t r = 0, gg = 0, bb = 0;
  EXPECT_FALSE(s.get_rgb(r, gg, bb));
  int32_t ref = 0;
  const float one = 1;
  pdf_colorstate_data::set_color(s, ref, nullptr, &one, 1);
  // This differs from the CMYK case with too few components, where the old reference stays. Here
  // the one component is enough, but the conversion to RGB fails, and that is recorded as -1.
  EXPECT_EQ(ref, -1);  // None paints nothing
  pdf_color k;
  k.set_colorspace(pdf_colorspace_get_stock(1));
  EXPECT_EQ(static_cast<const float*>(k.buffer)[0], 0.0f);
  // Setting the same space again keeps the components.
  static_cast<float*>(k.buffer)[0] = 0.3f;
  k.set_colorspace(pdf_colorspace_get_stock(1));
  EXPECT_EQ(static_cast<const float*>(k.buffer)[0], 0.3f);
  k.set_colorspace(nullptr);
  EXPECT_EQ(k.buffer, nullptr);
}

TEST_F(color_test, pattern_colours) {
  pdf_color c;
  int32_t ref = 0;
  const float red[] = {1, 0, 0};
  pdf_colorstate_data::set_color(c, ref, pdf_colorspace_get_stock(2), red, 3);
  // The test only compares this pointer, so the address of a local variable will do.
  auto* fake_pattern = reinterpret_cast<pdf_pattern*>(&ref);
  c.set_pattern(fake_pattern, red, 3);
  // The colour was RGB, and setting a pattern moves it to the stock Pattern space.
  EXPECT_EQ(c.space, pdf_colorspace_get_stock(11));
  // Points into the colour's own buffer. It is read again after the refused call below, which must
  // therefore leave that buffer in place.
  auto* record = static_cast<pdf_pattern_color_record*>(c.buffer);
  EXPECT_EQ(record->pattern, fake_pattern);
  EXPECT_EQ(record->count, 3);
  int32_t r, g, b;
  EXPECT_FALSE(c.get_rgb(r, g, b));  // no underlying space
  // 17 components: ignored.
  float many[17] = {};
  // The call is refused as a whole: neither the null pattern nor the count of 17 is stored.
  c.set_pattern(nullptr, many, 17);
  EXPECT_EQ(record->pattern, fake_pattern);
  EXPECT_EQ(record->count, 3);

  // With an underlying space the components convert.
  pdf_object_array* a = pdf_new_array();
  pdf_object_array::add_name(a, vl_bytestring(vl_bytestring_view("Pattern")));
  pdf_object_array::add_name(a, vl_bytestring(vl_bytestring_view("DeviceRGB")));
  space_ptr uncoloured{pdf_colorspace_create(nullptr, a)};
  pdf_object::destroy(a);
  pdf_color u;
  u.set_colorspace(uncoloured.space);
  u.set_pattern(fake_pattern, red, 3);
  EXPECT_EQ(u.space, uncoloured.space);  // a Pattern space is kept
  ASSERT_TRUE(u.get_rgb(r, g, b));
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  pdf_color copy;
  ASSERT_TRUE(copy.copy(u));
  EXPECT_TRUE(copy.equals(u));
}

TEST_F(color_test, colour_state_handles_through_the_registered_ops) {
  pdf_colorstate_ref state;
  const float half = 0.5f;
  state.set_fill_color(nullptr, &half, 1);
  ASSERT_NE(state.get(), nullptr);
  ASSERT_NE(state.get()->colors, nullptr);
  EXPECT_EQ(state.get()->colors->fill_ref, 8421504);
  // Both handles now share one state. The first write through `shared` must give it a state of its
  // own, with the fill colour carried over, or the stroke would change in `state` too.
  pdf_colorstate_ref shared = state;
  const float red[] = {1, 0, 0};
  shared.set_stroke_color(pdf_colorspace_get_stock(2), red, 3);
  EXPECT_EQ(shared.get()->colors->stroke_ref, 255);
  EXPECT_EQ(state.get()->colors->stroke_ref, 0);  // the original is untouched
  EXPECT_EQ(shared.get()->colors->fill_ref, 8421504);
}

TEST_F(color_test, allocation_failures_leave_no_leak) {
  for (long fail = 0; fail < 6; ++fail) {
    // Moves the failure point one allocation further in each round, so setting and copying are
    // interrupted at different steps.
    memory->fail_after = memory->allocations + fail;
    // Taken before the inner block opens. Both colour states are destroyed when that block ends,
    // so the count must then be back at this value.
    const long before = memory->live_blocks;
    {
      pdf_colorstate_data data;
      const float red[] = {1, 0, 0};
      pdf_colorstate_data::set_color(data.fill, data.fill_ref, pdf_colorspace_get_stock(2), red, 3);
      pdf_colorstate_data copy;
      (void)copy.copy_from(data);
    }
    // Turns the forced failures off again before the next round.
    memory->fail_after = -1;
    EXPECT_EQ(memory->live_blocks, before) << fail;
  }
}

}  // namespace
