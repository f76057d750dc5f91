// A pad set up the way the pen pad and the ink tool set up their renderer.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "reader/framework/widgets/ink/ink_renderer.h"
#include "tests/support/vl_engine_fixture.h"

namespace ink_test {

struct RecordingListener : vlgi_notify {
  std::vector<vl_rect> rects;
  void Invalidate(const vl_rect& rect) override { rects.push_back(rect); }
};

struct Pad {
  vl_dib target;
  RecordingListener listener;
  CRF_InkRenderer renderer;
  CRF_InkStroke* stroke = nullptr;
  int owner = 0;

  // White transparent pad (as the pen pad clears it) of the given size.
  Pad(int32_t width, int32_t height, int32_t pen_width, int32_t kind = kInkStrokePen, uint32_t fill = 0x00FFFFFF) {
    EXPECT_TRUE(target.create(width, height, VL_DIB_ARGB));
    target.clear(fill);
    stroke = renderer.GetStroke(kind);
    stroke->SetOwner(&owner);
    renderer.canvas().SetListener(&listener);
    if (kind == kInkStrokePen)
      renderer.canvas().pen_color = CRF_InkColor::Rgb(0, 0, 0, 1);
    else
      renderer.canvas().eraser_color = CRF_InkColor::Rgb(1, 1, 1, 0);
    const int32_t size = kind == kInkStrokePen ? pen_width : pen_width * pen_width;
    stroke->SetBrush(renderer.GetBrush(size, 0.25f, 1.0f));
    renderer.canvas().SetTarget(&target);
  }
  ~Pad() { renderer.Reset(); }

  // Step 5 of the client protocol; false when the sample was dropped.
  bool Sample(int32_t phase, float x, float y, float pressure = 1.0f) {
    if (!stroke->Prepare()) return false;
    CRF_InkPoint point;
    point.phase = phase;
    point.x = x;
    point.y = y;
    point.pressure = pressure;
    stroke->AddPoint(point);
    stroke->Flush();
    return true;
  }
  uint32_t Pixel(int32_t x, int32_t y) const { return target.get_pixel(x, y); }
};

inline CRF_InkPoint Point(int32_t phase, float x, float y, float pressure = 1.0f) {
  CRF_InkPoint point;
  point.phase = phase;
  point.x = x;
  point.y = y;
  point.pressure = pressure;
  return point;
}

// Every queued dab, oldest first.
inline std::vector<CRF_InkDab> Queued(const CRF_InkStroke& stroke) {
  std::vector<CRF_InkDab> dabs;
  for (int32_t i = 0; i < stroke.queue().size(); ++i) dabs.push_back(stroke.queue().at(i));
  return dabs;
}

}  // namespace ink_test
