// Whole strokes: every changed pixel is reported, and a fixed scribble
// renders exactly as its reviewed reference bitmap.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "reader/framework/widgets/ink/tests/ink_test_support.h"

namespace {

using namespace ink_test;

class ink_render_test : public vl_engine_test {};

// Copies only width * 4 bytes of each row, so pixel (x, y) starts at (y * width + x) * 4 whatever
// the pitch.
std::vector<uint8_t> Bytes(const vl_dib& dib) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < dib.height; ++y) {
    const uint8_t* row = dib.get_scanline(y);
    out.insert(out.end(), row, row + dib.width * 4);
  }
  return out;
}

// Right and bottom are exclusive, as in the listener's rectangles. An empty list covers nothing.
bool Covered(const std::vector<vl_rect>& rects, int32_t x, int32_t y) {
  for (const vl_rect& r : rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

TEST_F(ink_render_test, reported_rectangles_cover_every_changed_pixel) {
  // The fixed seed repeats a failing round on the same build. Another compiler or library may draw
  // other values, since argument order and the distributions are not fixed by the standard.
  std::mt19937 random(20261219);
  for (int round = 0; round < 40; ++round) {
    const int32_t kind = round % 4 == 3 ? kInkStrokeEraser : kInkStrokePen;
    const int32_t pen = 1 + static_cast<int32_t>(random() % 6);
    Pad pad(60, 40, pen, kind, round % 2 ? 0xFFFFFFFF : 0x00FFFFFF);
    // Erased pixels become 0x00FFFFFF, which differs from this fill in all four bytes, so no
    // erased pixel goes unnoticed.
    if (kind == kInkStrokeEraser) pad.target.clear(0xFF204080);
    // Positions reach 8 pixels past each edge of the 60 x 40 target, so dabs get clipped or miss
    // it. Low pressures give widths under one pixel.
    std::uniform_real_distribution<float> x_of(-8.0f, 68.0f), y_of(-8.0f, 48.0f), p_of(0.0f, 2.5f);
    // Phases are drawn in random order, so moves without a pen-down and repeated pen-downs occur
    // too.
    const int32_t phases[] = {kInkPhaseDown, kInkPhaseMove, kInkPhaseMove, kInkPhaseMove, kInkPhaseMove | kInkPhaseUp};
    for (int i = 0; i < 60; ++i) {
      const std::vector<uint8_t> before = Bytes(pad.target);
      // Cleared for each sample, so a rectangle from an earlier one cannot hide a missing report.
      pad.listener.rects.clear();
      const float step = static_cast<float>(random() % 3);  // mostly short moves, some long jumps
      // Two samples in three keep x within 20 to 32; y always spans its full range.
      const float x = step == 0 ? x_of(random) : std::fmod(std::fabs(x_of(random)), 12.0f) + 20.0f;
      ASSERT_TRUE(pad.Sample(phases[random() % 5], x, y_of(random), p_of(random)));
      const std::vector<uint8_t> after = Bytes(pad.target);
      for (int32_t y = 0; y < 40; ++y)
        for (int32_t px = 0; px < 60; ++px) {
          const size_t at = static_cast<size_t>((y * 60 + px) * 4);
          if (std::equal(before.begin() + static_cast<long>(at), before.begin() + static_cast<long>(at) + 4,
                         after.begin() + static_cast<long>(at)))
            continue;
          // Checks one direction only: a rectangle may also hold pixels that did not change.
          ASSERT_TRUE(Covered(pad.listener.rects, px, y)) << "round " << round << " sample " << i << " pixel " << px
                                                           << "," << y;
        }
    }
  }
}

// The reviewed reference is BGRA bytes in a PNG, compared byte for byte.
// VL_INK_WRITE_REFERENCE=1 writes it again (then look at it before committing).
TEST_F(ink_render_test, fixed_scribble_matches_its_reference) {
  Pad pad(120, 48, 3, kInkStrokePen, 0xFFFFFFFF);
  // A loop with a pressure swell, a pen-up, and a dot.
  for (int i = 0; i <= 80; ++i) {
    const float t = static_cast<float>(i) / 80.0f;
    const float x = 10.0f + 70.0f * t + 10.0f * std::sin(t * 12.0f);
    const float y = 24.0f + 14.0f * std::cos(t * 9.0f);
    // With the 3-pixel brush the width swells from 0.45 to 5.25 pixels and back, so both fading
    // thin dabs and wide ones are drawn.
    const float pressure = 0.15f + 1.6f * std::sin(t * 3.14159f);
    ASSERT_TRUE(pad.Sample(i == 0 ? kInkPhaseDown : (i == 80 ? kInkPhaseMove | kInkPhaseUp : kInkPhaseMove), x, y,
                           pressure));
  }
  // x = 105 lies clear of the loop, whose centre line stays below 90.
  ASSERT_TRUE(pad.Sample(kInkPhaseDown, 105, 24, 1.0f));
  ASSERT_TRUE(pad.Sample(kInkPhaseUp, 105, 24, 1.0f));

  const std::string path = std::string(VL_TEST_SOURCE_DIR) + "/data/ink_scribble.png";
  const std::vector<uint8_t> rendered = Bytes(pad.target);
  const char* write = std::getenv("VL_INK_WRITE_REFERENCE");
  // The null test comes first because a std::string cannot be built from a null pointer. A written
  // file is then read back and compared like any other.
  if (write && std::string(write) == "1") {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 120;
    image.height = 48;
    image.format = PNG_FORMAT_BGRA;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rendered.data(), 0, nullptr));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
  // Set between begin and finish: it selects the layout libpng converts to, and PNG_IMAGE_SIZE
  // depends on it.
  image.format = PNG_FORMAT_BGRA;
  ASSERT_EQ(image.width, 120u);
  ASSERT_EQ(image.height, 48u);
  std::vector<uint8_t> reference(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, reference.data(), 0, nullptr));
  ASSERT_EQ(reference.size(), rendered.size());
  size_t differing = 0;
  // Counts every differing byte instead of stopping at the first, so a failure shows how far the
  // images are apart.
  for (size_t i = 0; i < rendered.size(); ++i) differing += rendered[i] != reference[i];
  EXPECT_EQ(differing, 0u);
}

}  // namespace
