// Samples into dabs: the emitter's stepping, the stroke's phases and hostile
// samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "reader/framework/widgets/ink/tests/ink_test_support.h"

namespace {

using namespace ink_test;

class ink_stroke_test : public vl_engine_test {};

constexpr float kPi = 3.14159265358979323846f;

TEST_F(ink_stroke_test, constant_pressure_line_of_thirty_three_dabs) {
  Pad pad(64, 32, 5);
  ASSERT_TRUE(pad.stroke->Prepare());
  pad.stroke->AddPoint(Point(kInkPhaseDown, 10, 10));
  pad.stroke->AddPoint(Point(kInkPhaseMove, 50, 10));
  const auto dabs = Queued(*pad.stroke);
  ASSERT_EQ(dabs.size(), 33u);
  for (size_t i = 0; i < dabs.size(); ++i) {
    EXPECT_FLOAT_EQ(dabs[i].x, 10.5f + 1.25f * static_cast<float>(i)) << i;  // step 0.25 x 5
    EXPECT_FLOAT_EQ(dabs[i].y, 10.5f) << i;
    EXPECT_EQ(dabs[i].size, 5.0f);
    EXPECT_EQ(dabs[i].opacity, 1.0f);
    EXPECT_EQ(dabs[i].angle, 0.0f);
  }
  EXPECT_FLOAT_EQ(dabs.back().x, 50.5f);
  // The pen-up sample adds no dab of its own.
  pad.stroke->AddPoint(Point(kInkPhaseUp, 50, 10));
  EXPECT_EQ(pad.stroke->queue().size(), 33);
  EXPECT_FALSE(pad.stroke->active());
  pad.stroke->Flush();
  EXPECT_EQ(pad.stroke->queue().size(), 0);
  EXPECT_EQ(pad.listener.rects.size(), 33u);
}

TEST_F(ink_stroke_test, phases_start_and_end_a_stroke) {
  Pad pad(64, 32, 5);
  ASSERT_TRUE(pad.stroke->Prepare());
  // A first sample flagged as a move starts the stroke as a pen-down.
  pad.stroke->AddPoint(Point(kInkPhaseMove, 10, 10));
  EXPECT_TRUE(pad.stroke->active());
  ASSERT_EQ(pad.stroke->queue().size(), 1);
  EXPECT_EQ(pad.stroke->queue().at(0).x, 10.5f);
  // Two samples at one position: L = 0.001 stays below the step.
  pad.stroke->AddPoint(Point(kInkPhaseMove, 10, 10));
  EXPECT_EQ(pad.stroke->queue().size(), 1);
  // A pen-down while active restarts there.
  pad.stroke->AddPoint(Point(kInkPhaseDown, 30, 20));
  ASSERT_EQ(pad.stroke->queue().size(), 2);
  EXPECT_EQ(pad.stroke->queue().at(1).x, 30.5f);
  EXPECT_EQ(pad.stroke->queue().at(1).y, 20.5f);
  // Pen-up, then the next sample begins a new stroke.
  pad.stroke->AddPoint(Point(kInkPhaseMove | kInkPhaseUp, 31, 20));
  EXPECT_FALSE(pad.stroke->active());
  pad.stroke->AddPoint(Point(kInkPhaseMove, 40, 5));
  EXPECT_TRUE(pad.stroke->active());
  EXPECT_EQ(pad.stroke->queue().at(pad.stroke->queue().size() - 1).x, 40.5f);
}

TEST_F(ink_stroke_test, short_moves_accumulate_travel) {
  Pad pad(64, 32, 5);
  ASSERT_TRUE(pad.stroke->Prepare());
  pad.stroke->AddPoint(Point(kInkPhaseDown, 10, 10));
  // Steps of 0.5 against a spacing of 1.25: a dab every third sample... the
  // travel carries over, so dabs fall at 1.25-pixel intervals.
  for (int i = 1; i <= 10; ++i) pad.stroke->AddPoint(Point(kInkPhaseMove, 10 + 0.5f * static_cast<float>(i), 10));
  const auto dabs = Queued(*pad.stroke);
  ASSERT_EQ(dabs.size(), 5u);  // 10.5, 11.75, 13, 14.25, 15.5
  for (size_t i = 0; i < dabs.size(); ++i) EXPECT_NEAR(dabs[i].x, 10.5f + 1.25f * static_cast<float>(i), 1e-4);
}

TEST_F(ink_stroke_test, single_pixel_pen_fades_by_the_running_width) {
  Pad pad(64, 32, 1);
  ASSERT_TRUE(pad.stroke->Prepare());
  pad.stroke->AddPoint(Point(kInkPhaseDown, 0, 0, 0.6f));
  pad.stroke->AddPoint(Point(kInkPhaseMove, 10, 0, 0.2f));
  const auto dabs = Queued(*pad.stroke);
  ASSERT_EQ(dabs.size(), 11u);
  EXPECT_EQ(dabs[0].size, 1.0f);
  EXPECT_FLOAT_EQ(dabs[0].opacity, 0.6f);  // pen-down: the pressure
  // Thin stepping: one pixel apart, w falls by 0.04 per pixel, opacity
  // cos((1 - w) * pi / 2).
  for (size_t i = 1; i < dabs.size(); ++i) {
    const float w = 0.6f - 0.04f * static_cast<float>(i);
    EXPECT_EQ(dabs[i].size, 1.0f);
    EXPECT_NEAR(dabs[i].x, 0.5f + static_cast<float>(i), 1e-4);
    EXPECT_NEAR(dabs[i].opacity, std::cos((1 - w) * kPi / 2), 1e-4) << i;
  }
  // Width 1 at full pressure: opacity cos(0) = 1.
  Pad full(64, 32, 1);
  ASSERT_TRUE(full.stroke->Prepare());
  full.stroke->AddPoint(Point(kInkPhaseDown, 0, 0));
  full.stroke->AddPoint(Point(kInkPhaseMove, 3, 0));
  for (const CRF_InkDab& dab : Queued(*full.stroke)) EXPECT_EQ(dab.opacity, 1.0f);
  EXPECT_EQ(full.stroke->queue().size(), 4);
}

TEST_F(ink_stroke_test, thinning_line_ends_in_fading_single_pixels) {
  Pad pad(64, 32, 2);
  ASSERT_TRUE(pad.stroke->Prepare());
  pad.stroke->AddPoint(Point(kInkPhaseDown, 0, 0, 1.0f));
  pad.stroke->AddPoint(Point(kInkPhaseMove, 20, 0, 0.1f));
  const auto dabs = Queued(*pad.stroke);
  ASSERT_GE(dabs.size(), 10u);
  EXPECT_EQ(dabs[0].size, 2.0f);
  size_t first_thin = 0;
  while (first_thin < dabs.size() && dabs[first_thin].size > 1.0f) ++first_thin;
  ASSERT_GT(first_thin, 1u);
  ASSERT_LT(first_thin + 2, dabs.size());
  for (size_t i = 1; i < first_thin; ++i) {
    EXPECT_LE(dabs[i].size, dabs[i - 1].size) << i;
    EXPECT_EQ(dabs[i].opacity, 1.0f);
  }
  for (size_t i = first_thin; i < dabs.size(); ++i) {
    EXPECT_EQ(dabs[i].size, 1.0f) << i;
    if (i > first_thin) {
      EXPECT_NEAR(dabs[i].x - dabs[i - 1].x, 1.0f, 1e-3) << i;
      EXPECT_LT(dabs[i].opacity, dabs[i - 1].opacity) << i;
    }
  }
  EXPECT_LE(dabs.back().x, 20.5f + 1e-3f);
  EXPECT_GT(dabs.back().x, 19.0f);
}

TEST_F(ink_stroke_test, pressure_scales_the_width) {
  Pad pad(128, 64, 5);
  ASSERT_TRUE(pad.stroke->Prepare());
  pad.stroke->AddPoint(Point(kInkPhaseDown, 10, 30, 4.0f));
  pad.stroke->AddPoint(Point(kInkPhaseMove, 100, 30, 4.0f));
  const auto dabs = Queued(*pad.stroke);
  ASSERT_EQ(dabs.size(), 19u);  // step 0.25 x 20 = 5 over 90 pixels
  for (const CRF_InkDab& dab : dabs) EXPECT_EQ(dab.size, 20.0f);
  pad.stroke->Flush();
  // 20-pixel dabs use side-23 masks centred on row 30: ink on rows 20..40,
  // whose outermost rows lie 10 pixels off the centre; rows 19 and 41 are
  // the masks' empty outer ring.
  EXPECT_GT(pad.Pixel(50, 20) >> 24, 0u);
  EXPECT_GT(pad.Pixel(50, 40) >> 24, 0u);
  EXPECT_EQ(pad.Pixel(50, 19) >> 24, 0u);
  EXPECT_EQ(pad.Pixel(50, 41) >> 24, 0u);
  EXPECT_EQ(pad.Pixel(50, 18), 0x00FFFFFFu);  // outside every dab box
  // A pressure of 0 at pen-down queues a dab that draws nothing.
  pad.listener.rects.clear();
  ASSERT_TRUE(pad.stroke->Prepare());
  pad.stroke->AddPoint(Point(kInkPhaseDown, 10, 5, 0.0f));
  ASSERT_EQ(pad.stroke->queue().size(), 1);
  EXPECT_EQ(pad.stroke->queue().at(0).opacity, 0.0f);
  pad.stroke->Flush();
  EXPECT_TRUE(pad.listener.rects.empty());
}

TEST_F(ink_stroke_test, prepare_refuses_what_cannot_draw) {
  struct Case {
    const char* name;
    int32_t size;
    float spacing;
    float hardness;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"size 0", 0, 0.25f, 1.0f},          {"spacing 0", 5, 0.0f, 1.0f},
      {"negative spacing", 5, -1.0f, 1.0f}, {"NaN spacing", 5, nan, 1.0f},
      {"infinite spacing", 5, INFINITY, 1.0f}, {"hardness above 1", 5, 0.25f, 1.5f},
      {"NaN hardness", 5, 0.25f, nan},
  };
  for (const Case& c : cases) {
    Pad pad(32, 32, 5);
    CRF_InkBrush brush;
    brush.size = c.size;
    brush.spacing = c.spacing;
    brush.hardness = c.hardness;
    pad.stroke->SetBrush(&brush);
    EXPECT_FALSE(pad.stroke->Prepare()) << c.name;
    pad.stroke->SetBrush(nullptr);
  }
  Pad pad(32, 32, 5);
  ASSERT_TRUE(pad.stroke->Prepare());
  pad.stroke->SetOwner(nullptr);
  EXPECT_FALSE(pad.stroke->Prepare());
  pad.stroke->SetOwner(&pad.owner);
  vl_dib rgb;
  ASSERT_TRUE(rgb.create(32, 32, VL_DIB_RGB));
  pad.renderer.canvas().SetTarget(&rgb);  // no compositor for 24-bit rows
  EXPECT_FALSE(pad.stroke->Prepare());
  pad.renderer.canvas().SetTarget(nullptr);
  EXPECT_FALSE(pad.stroke->Prepare());
}

TEST_F(ink_stroke_test, hostile_samples_never_hang_or_flood) {
  Pad pad(64, 64, 5);
  ASSERT_TRUE(pad.stroke->Prepare());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  pad.stroke->AddPoint(Point(kInkPhaseDown, nan, 10));
  pad.stroke->AddPoint(Point(kInkPhaseDown, 10, INFINITY));
  pad.stroke->AddPoint(Point(kInkPhaseDown, 10, 10, nan));
  pad.stroke->AddPoint(Point(kInkPhaseDown, 10, 10, -INFINITY));
  EXPECT_EQ(pad.stroke->queue().size(), 0);
  EXPECT_FALSE(pad.stroke->active());

  pad.stroke->AddPoint(Point(kInkPhaseDown, 10, 10, 1000.0f));  // limited to 16
  ASSERT_EQ(pad.stroke->queue().size(), 1);
  EXPECT_EQ(pad.stroke->queue().at(0).size, 80.0f);
  pad.stroke->AddPoint(Point(kInkPhaseMove, 10, 10, nan));
  EXPECT_EQ(pad.stroke->queue().size(), 1);

  // A jump of 10^7 pixels queues a bounded number of dabs.
  pad.stroke->AddPoint(Point(kInkPhaseDown, 10, 10, 1.0f));
  pad.stroke->AddPoint(Point(kInkPhaseMove, 1.0e7f, 10, 1.0f));
  EXPECT_LE(pad.stroke->queue().size(), CRF_InkDabEmitter::kMaxDabsPerMove + 2);
  EXPECT_GT(pad.stroke->queue().size(), 50);  // the visible start is drawn
  pad.stroke->AddPoint(Point(kInkPhaseMove, -1.0e30f, 1.0e30f, 0.05f));
  EXPECT_LE(pad.stroke->queue().size(), 2 * CRF_InkDabEmitter::kMaxDabsPerMove + 2);
  pad.stroke->Flush();
  EXPECT_GT(pad.Pixel(20, 10) >> 24, 0u);
}

TEST_F(ink_stroke_test, queue_grows_in_order) {
  CRF_InkDabQueue queue;
  CRF_InkDab dab;
  for (int i = 0; i < 200; ++i) {
    dab.x = static_cast<float>(i);
    ASSERT_TRUE(queue.Push(dab));
  }
  EXPECT_EQ(queue.capacity(), 300);
  CRF_InkDab out;
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(queue.Pop(out));
  // Wrap around the ring, then grow past it.
  for (int i = 200; i < 560; ++i) {
    dab.x = static_cast<float>(i);
    ASSERT_TRUE(queue.Push(dab));
  }
  EXPECT_EQ(queue.capacity(), 450);
  for (int i = 150; i < 560; ++i) {
    ASSERT_TRUE(queue.Pop(out));
    ASSERT_EQ(out.x, static_cast<float>(i));
  }
  EXPECT_FALSE(queue.Pop(out));
}

}  // namespace
