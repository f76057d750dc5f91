// Pen strokes as lines of overlapping round dabs on a 32-bit ARGB bitmap.
//
// A client (the pen pad, the ink annotation tool) owns one CRF_InkRenderer,
// takes its stroke of one kind, binds a brush, gives the canvas a target
// bitmap and a listener, and then for every pointer sample calls Prepare,
// AddPoint and Flush. Prepare copies the target into the canvas backup and
// resets the coverage; the dabs of one sample only lower that coverage, and
// the touched target pixels are recomputed from the backup, so dabs of one
// sample never blend over each other. Every changed rectangle goes to the
// listener.
//
// GUI thread only: nothing here is locked.
#pragma once

#include <array>
#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/widgets/ink/ink_brush.h"

// Phases of a sample.
inline constexpr int32_t kInkPhaseMove = 2;
inline constexpr int32_t kInkPhaseDown = 4;
inline constexpr int32_t kInkPhaseUp = 8;

// Stroke kinds.
inline constexpr int32_t kInkStrokePen = 2;
inline constexpr int32_t kInkStrokeEraser = 3;

// One pointer sample: pixel position in the target and a width factor (the
// dab diameter is the brush size times the pressure; 1.0 for a mouse).
struct CRF_InkPoint {
  int32_t phase = 0;
  float x = 0;
  float y = 0;
  float pressure = 1.0f;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
};

// One dab: centre, diameter (at least 1), opacity 0..1 (0 draws nothing).
struct CRF_InkDab {
  float x = 0;
  float y = 0;
  float size = 1;
  float reserved = 0;
  float opacity = 1;
  float angle = 0;
};

// Receives every pixel rectangle (right and bottom exclusive) that changed.
class vlgi_notify {
 public:
  virtual ~vlgi_notify() = default;
  virtual void Invalidate(const vl_rect& rect) = 0;
};

// A colour record: model 2 (RGB) and components in 0..1, in the order blue,
// green, red, alpha. A record without the alpha component counts as opaque.
struct CRF_InkColor {
  int32_t model = 2;
  int32_t count = 4;
  std::array<float, 4> components{0, 0, 0, 1};

  static CRF_InkColor Rgb(float red, float green, float blue, float alpha) {
    CRF_InkColor color;
    color.components = {blue, green, red, alpha};
    return color;
  }
};

// ARGB word of a colour record: each component times 255, plus 0.5, truncated.
uint32_t CRF_InkColorToArgb(const CRF_InkColor& color);

// The surface all strokes of one renderer share.
class CRF_InkCanvas {
 public:
  CRF_InkCanvas() = default;
  ~CRF_InkCanvas();
  CRF_InkCanvas(const CRF_InkCanvas&) = delete;
  CRF_InkCanvas& operator=(const CRF_InkCanvas&) = delete;

  // The bitmap that receives the ink; the canvas owns it only when `owned`.
  // A target the canvas owned is deleted first.
  void SetTarget(vl_dib* target, bool owned = false);
  vl_dib* target() const { return target_; }
  // The change listener; owned only when `owned` (an owned one is deleted first).
  void SetListener(vlgi_notify* listener, bool owned = false);
  vlgi_notify* listener() const { return listener_; }

  CRF_InkColor pen_color = CRF_InkColor::Rgb(0, 0, 0, 1);
  CRF_InkColor eraser_color = CRF_InkColor::Rgb(1, 1, 1, 1);

  const vl_dib* backup() const { return backup_.get(); }
  const vl_dib* coverage() const { return coverage_.get(); }
  // Null before the first Prepare.
  const vl_rect* clip() const { return has_clip_ ? &clip_ : nullptr; }

  // Drops the owned bitmaps and the clip (the target and listener stay).
  void ReleaseOwned();

 private:
  friend class CRF_InkStroke;

  vl_dib* target_ = nullptr;
  bool target_owned_ = false;
  vlgi_notify* listener_ = nullptr;
  bool listener_owned_ = false;
  vl_dib_holder backup_;
  vl_dib_holder coverage_;
  vl_rect clip_;
  bool has_clip_ = false;
};

// First-in first-out ring of dabs: 300 records at first, growing by the
// larger of 50 records and what an append needs, in order.
class CRF_InkDabQueue {
 public:
  static constexpr int32_t kInitialCapacity = 300;
  static constexpr int32_t kGrowth = 50;

  CRF_InkDabQueue() = default;
  ~CRF_InkDabQueue();
  CRF_InkDabQueue(const CRF_InkDabQueue&) = delete;
  CRF_InkDabQueue& operator=(const CRF_InkDabQueue&) = delete;

  // False (nothing queued) when the ring cannot grow.
  bool Push(const CRF_InkDab& dab);
  // False when empty.
  bool Pop(CRF_InkDab& dab);
  int32_t size() const { return count_; }
  int32_t capacity() const { return capacity_; }
  // The dab `index` places after the oldest (0 is the next Pop).
  const CRF_InkDab& at(int32_t index) const { return items_[(head_ + index) % capacity_]; }
  void Clear() { head_ = count_ = 0; }

 private:
  CRF_InkDab* items_ = nullptr;
  int32_t capacity_ = 0;
  int32_t head_ = 0;
  int32_t count_ = 0;
};

// Turns samples into dabs: one at pen-down, and along each move dabs spaced
// at the brush spacing times the current width, with widths following the
// pressure and parts thinner than a pixel drawn as fading 1-pixel dabs.
class CRF_InkDabEmitter {
 public:
  // One move never queues more dabs than this: a sample far outside the pad
  // (a faulty tablet, a hostile caller) cannot queue millions, and a line
  // that long has left any pad long before.
  static constexpr int32_t kMaxDabsPerMove = 65536;

  void Begin(const CRF_InkPoint& point, const CRF_InkBrush& brush, CRF_InkDabQueue& queue);
  void Move(const CRF_InkPoint& point, CRF_InkDabQueue& queue);

  float travelled() const { return travelled_; }

 private:
  float Step(float width, float sigma) const;
  void Place(float size, float opacity);
  void StepThin(float length, float& width, float growth);
  void StepConstant(float length, float width);
  void StepVarying(float length, float& radius);

  int32_t nominal_ = 0;
  float spacing_ = 0.25f;
  float travelled_ = 0;
  CRF_InkPoint last_;

  // State of the move being stepped.
  CRF_InkDabQueue* queue_ = nullptr;
  float origin_x_ = 0, origin_y_ = 0, dir_x_ = 0, dir_y_ = 0;
  float distance_ = 0;
  float end_width_ = 0;  // N x p1
  int32_t budget_ = 0;
};

// Compositing state made by Prepare.
struct CRF_InkCompositeState {
  uint32_t argb = 0;
  uint8_t blue = 0, green = 0, red = 0, alpha = 0;
  bool eraser = false;
  int32_t format = 0;
  int32_t (*blend)(int32_t backdrop, int32_t source) = nullptr;
  void (*composite_row)(const CRF_InkCompositeState& state, uint8_t* target, const uint8_t* backup,
                        const uint8_t* coverage, int32_t count) = nullptr;
};

// Sub-pixel weights (w0..w3) for a corner offset of fx, fy hundredths of a
// pixel, at index fx + 100 * fy.
const std::array<std::array<uint8_t, 4>, 10000>& CRF_InkWeightTable();

// Lowers `coverage` inside `box` by the dab mask moved by the weights'
// sub-pixel offset; (col0, row0) is where the box starts inside the
// unclipped dab box.
void CRF_InkAccumulateCoverage(vl_dib* coverage, const vl_rect& box, int32_t col0, int32_t row0,
                               const std::array<uint8_t, 4>& weights, const vl_dib* mask, float opacity);
// Writes one row span of a 32-bit ARGB target from the backup and coverage.
void CRF_InkCompositeRowArgb(const CRF_InkCompositeState& state, uint8_t* target, const uint8_t* backup,
                             const uint8_t* coverage, int32_t count);
// The normal blend: the source channel.
int32_t CRF_InkBlendNormal(int32_t backdrop, int32_t source);

class CRF_InkStroke {
 public:
  CRF_InkStroke(int32_t kind, CRF_InkCanvas* canvas) : kind_(kind), canvas_(canvas) {}
  ~CRF_InkStroke();
  CRF_InkStroke(const CRF_InkStroke&) = delete;
  CRF_InkStroke& operator=(const CRF_InkStroke&) = delete;

  int32_t kind() const { return kind_; }
  // Binds the brush (not owned unless `owned`; an owned one is deleted first).
  void SetBrush(CRF_InkBrush* brush, bool owned = false);
  CRF_InkBrush* brush() const { return brush_; }
  // Any non-null value that identifies the client; a stroke without one draws nothing.
  void SetOwner(const void* owner) { owner_ = owner; }

  // Sets up the canvas for the next sample; false when the stroke cannot
  // draw (the sample is then dropped).
  [[nodiscard]] bool Prepare();
  // Runs the sample through the emitter. Samples with a NaN or infinite
  // coordinate or pressure are dropped; the pressure is limited to 0..16.
  void AddPoint(const CRF_InkPoint& point);
  // Composites every queued dab in order.
  void Flush();
  // Places one dab on the target and reports its pixel box.
  void CompositeDab(const CRF_InkDab& dab);

  bool active() const { return active_; }
  const CRF_InkDabQueue& queue() const { return queue_; }
  const CRF_InkCompositeState& state() const { return state_; }

  static constexpr float kMaxPressure = 16.0f;

 private:
  int32_t kind_;
  CRF_InkCanvas* canvas_;
  CRF_InkBrush* brush_ = nullptr;
  bool brush_owned_ = false;
  const void* owner_ = nullptr;
  CRF_InkDabQueue queue_;
  CRF_InkDabEmitter emitter_;
  bool active_ = false;
  CRF_InkCompositeState state_;
};
