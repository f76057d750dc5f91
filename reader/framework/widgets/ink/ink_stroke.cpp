/*
 * Turns pointer samples into dabs and prepares the bitmaps they are drawn on. Prepare must succeed
 * first: it snapshots the target into the backup, clears the coverage and fixes the colour for the
 * stroke. AddPoint then passes each sample to the emitter, which walks the segment from the
 * previous sample and queues dabs at the brush's spacing. Nothing reaches the target until Flush
 * drains the queue in order through CompositeDab. The distance since the last dab carries over
 * between moves, so spacing does not depend on how densely samples arrive.
 */
#include "reader/framework/widgets/ink/ink_stroke.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Below one pixel the dab stays 1 wide and fades instead: width 1 gives opacity 1, 0.5 gives about
// 0.71 and 0 gives practically none.
float ThinOpacity(float width) { return std::cos((1.0f - width) * kPi / 2.0f); }

}  // namespace

// Component 0 lands in the lowest byte, which Prepare reads as blue, and component 3 in the top
// byte as alpha. Components past count become 255, so a three-component colour is opaque.
uint32_t CRF_InkColorToArgb(const CRF_InkColor& color) {
  auto byte_of = [&](int32_t index) -> uint32_t {
    if (index >= color.count) return 255;
    const float value = std::clamp(color.components[static_cast<size_t>(index)], 0.0f, 1.0f);
    return static_cast<uint32_t>(value * 255.0f + 0.5f);
  };
  return byte_of(3) << 24 | byte_of(2) << 16 | byte_of(1) << 8 | byte_of(0);
}

// ---- canvas

CRF_InkCanvas::~CRF_InkCanvas() {
  SetTarget(nullptr);
  SetListener(nullptr);
}

void CRF_InkCanvas::SetTarget(vl_dib* target, bool owned) {
  // Setting the same pointer again must not delete it; only the ownership flag changes then.
  if (target_owned_ && target_ != target) vl_delete(target_);
  target_ = target;
  target_owned_ = owned && target;
}

void CRF_InkCanvas::SetListener(vlgi_notify* listener, bool owned) {
  if (listener_owned_ && listener_ != listener) delete listener_;
  listener_ = listener;
  listener_owned_ = owned && listener;
}

// The target and the listener stay attached; Prepare rebuilds the backup, the coverage and the
// clip.
void CRF_InkCanvas::ReleaseOwned() {
  backup_.reset();
  coverage_.reset();
  has_clip_ = false;
  clip_ = vl_rect();
}

// ---- dab queue

CRF_InkDabQueue::~CRF_InkDabQueue() { vl_free(items_); }

bool CRF_InkDabQueue::Push(const CRF_InkDab& dab) {
  if (count_ == capacity_) {
    const int32_t grown = capacity_ == 0 ? kInitialCapacity : capacity_ + std::max(kGrowth, 1);
    auto* fresh = static_cast<CRF_InkDab*>(vl_alloc_array(static_cast<size_t>(grown), sizeof(CRF_InkDab)));
    if (!fresh) return false;
    // Unrolls the ring so the oldest dab sits at index 0. The modulo needs the old capacity, so
    // capacity_ and head_ change only after the copy.
    for (int32_t i = 0; i < count_; ++i) fresh[i] = items_[(head_ + i) % capacity_];
    vl_free(items_);
    items_ = fresh;
    capacity_ = grown;
    head_ = 0;
  }
  items_[(head_ + count_) % capacity_] = dab;
  ++count_;
  return true;
}

bool CRF_InkDabQueue::Pop(CRF_InkDab& dab) {
  if (count_ == 0) return false;
  dab = items_[head_];
  head_ = (head_ + 1) % capacity_;
  --count_;
  return true;
}

// ---- emitter

float CRF_InkDabEmitter::Step(float width, float sigma) const {
  if (width >= 2.0f) return sigma * width;
  if (width <= 1.0f) return 1.0f;
  // Blends from a fixed step of 1 at width 1 to sigma * width at width 2, so the spacing has no
  // jump. With sigma 0.25, width 1.5 gives 0.625 * 1.5, about 0.94.
  return (sigma + (1.0f - sigma) * (2.0f - width)) * width;
}

void CRF_InkDabEmitter::Place(float size, float opacity) {
  CRF_InkDab dab;
  dab.x = origin_x_ + distance_ * dir_x_;
  dab.y = origin_y_ + distance_ * dir_y_;
  dab.size = size;
  dab.opacity = opacity;
  queue_->Push(dab);
  // travelled_ is the path length since the last dab, so it restarts here.
  travelled_ = 0;
  --budget_;
}

void CRF_InkDabEmitter::Begin(const CRF_InkPoint& point, const CRF_InkBrush& brush, CRF_InkDabQueue& queue) {
  nominal_ = brush.size;
  spacing_ = brush.spacing;
  CRF_InkDab dab;
  dab.x = point.x;
  dab.y = point.y;
  if (nominal_ <= 1) {
    dab.size = 1;
    dab.opacity = std::min(point.pressure, 1.0f);
  } else {
    const float width = static_cast<float>(nominal_) * point.pressure;
    // A width under one pixel becomes opacity: size 3 at pressure 0.2 gives a 1-pixel dab of
    // opacity 0.6.
    if (width < 1.0f) {
      dab.size = 1;
      dab.opacity = width;
    } else {
      dab.size = width;
      dab.opacity = 1;
    }
  }
  queue.Push(dab);
  last_ = point;
  travelled_ = 0;
}

void CRF_InkDabEmitter::StepThin(float length, float& width, float growth) {
  while (budget_ > 0) {
    const float gap = 1.0f - travelled_;
    if (gap <= 0.0f) {
      Place(1.0f, ThinOpacity(width));
      continue;
    }
    distance_ += gap;
    if (distance_ > length) {
      // The next dab lies past the end, so only the part up to the end is carried over: with
      // length 2.5 and dabs at 1 and 2, travelled_ becomes 0.5 and the next move places its first
      // dab after another 0.5.
      travelled_ += length - (distance_ - gap);
      distance_ = length;
      return;
    }
    width = std::clamp(width + growth, 0.0f, 1.0f);
    Place(1.0f, ThinOpacity(width));
  }
}

void CRF_InkDabEmitter::StepConstant(float length, float width) {
  while (budget_ > 0) {
    const float gap = Step(width, spacing_) - travelled_;
    if (gap > 0.0f) {
      distance_ += gap;
      if (distance_ > length) {
        travelled_ += length - (distance_ - gap);
        return;
      }
    }
    Place(width, 1.0f);
  }
}

// Radius changes linearly along the segment, and each advance is the gap plus the change in
// radius, which keeps the trailing edges of successive dabs a gap apart. For radius 4, target 6,
// rest 10 and gap 2, k is 0.2, t 2 and u 18; next is 4.5, and the advance of 2.5 times k is indeed
// the 0.5 gained.
void CRF_InkDabEmitter::StepVarying(float length, float& radius) {
  const float target = end_width_ / 2.0f;
  while (budget_ > 0) {
    const float gap = Step(2.0f * radius, spacing_) - travelled_;
    if (gap <= 0.0f) {
      Place(2.0f * radius, 1.0f);
      continue;
    }
    const float rest = length - distance_;
    if (std::fabs(rest) < 0.001f) return;
    const float change = std::fabs(radius - target);
    if (change < 0.001f) {
      // The radius has (all but) reached the end radius: the rest of the
      // move is a line of constant width. Stopping here, as a bare reading
      // would, left the rest of a nearly level move without ink.
      StepConstant(length, 2.0f * radius);
      return;
    }
    // The radius changes by more than the distance left, so the larger end disc contains the
    // smaller; the distance is only carried over.
    if (change > rest) {
      travelled_ += rest;
      return;
    }
    const bool growing = radius < target;
    const float k = change / rest;
    const float t = radius - gap;
    const float u = growing ? radius * rest / change - t : radius * rest / change + t;
    if (std::fabs(1.0f - k) < 0.001f || std::fabs(1.0f + k) < 0.001f) return;
    const float next = growing ? k * u / (1.0f - k) : k * u / (1.0f + k);
    radius = next;
    const float next_distance = distance_ + next - t;
    // Under one pixel of width the thin stepping takes over, trading size for opacity.
    if (next <= 0.5f) {
      distance_ = next_distance;
      travelled_ += next - t;
      float width = 2.0f * next;
      StepThin(length, width, (end_width_ - 2.0f * next) / rest);
      return;
    }
    distance_ = next_distance;
    if (next_distance > length) {
      travelled_ += length - (next_distance - (next - t));
      return;
    }
    Place(2.0f * next, 1.0f);
    if (std::fabs(next - target) >= 0.0001f) continue;
    StepConstant(length, 2.0f * target);
    return;
  }
}

void CRF_InkDabEmitter::Move(const CRF_InkPoint& point, CRF_InkDabQueue& queue) {
  const CRF_InkPoint from = last_;
  const bool right = point.x > from.x;
  const bool down = point.y > from.y;
  const float n = static_cast<float>(nominal_);
  const float w0 = n * from.pressure;
  const float w1 = n * point.pressure;
  const float r0 = w0 / 2.0f;
  const float r1 = w1 / 2.0f;
  const float dx = point.x - from.x;
  const float dy = point.y - from.y;
  // The angle is taken from absolute differences and lies between 0 and a quarter turn; dir_x_ and
  // dir_y_ restore the signs.
  const float theta = point.x == from.x ? kPi / 2.0f : std::atan2(std::fabs(dy), std::fabs(dx));
  const float c = std::cos(theta);
  const float s = std::sin(theta);
  float length = std::sqrt(dx * dx + dy * dy);
  // The slopes below divide by the length, so a sample that did not move still needs a nonzero
  // one.
  if (std::fabs(length) < 0.001f) length = 0.001f;

  // No dab is due yet. At width 8 and spacing 0.25 the step is 2, so a move of 1.5 with 0.3
  // already travelled only adds up to 1.8.
  if (Step(w0, nominal_ > 1 ? spacing_ : 1.0f) > length + travelled_) {
    travelled_ += length;
    last_ = point;
    return;
  }

  queue_ = &queue;
  origin_x_ = from.x;
  origin_y_ = from.y;
  dir_x_ = right ? c : -c;
  dir_y_ = down ? s : -s;
  distance_ = 0;
  end_width_ = w1;
  // Bounds the stepping loops to about ten dabs per pixel, whatever the step size; once it is
  // spent, the rest of the move gets no dabs.
  budget_ = static_cast<int32_t>(std::min(length / 0.1f + 2.0f, static_cast<float>(kMaxDabsPerMove)));

  if (r1 <= 0.5f && r0 <= 0.5f) {
    float width = w0;
    StepThin(length, width, (w1 - w0) / length);
  } else if (r0 > r1) {
    float radius = r0;
    StepVarying(length, radius);
  } else if (r0 == r1) {
    StepConstant(length, w0);
  } else if (r0 < 0.5f) {
    // Splits the move where the width reaches one pixel. For r0 0.25, r1 1.25 and length 4, k is
    // 0.25 and the thin part is 1 long; StepThin leaves distance_ there for StepVarying to
    // continue from.
    const float k = std::fabs(r1 - r0) / length;
    const float thin_length = 0.5f / k - r0 / k;
    float width = w0;
    StepThin(thin_length, width, (1.0f - w0) / thin_length);
    float radius = 0.5f;
    StepVarying(length, radius);
  } else {
    float radius = r0;
    StepVarying(length, radius);
  }
  last_ = point;
  queue_ = nullptr;
}

// ---- stroke

CRF_InkStroke::~CRF_InkStroke() { SetBrush(nullptr); }

void CRF_InkStroke::SetBrush(CRF_InkBrush* brush, bool owned) {
  if (brush_owned_ && brush_ != brush) vl_delete(brush_);
  brush_ = brush;
  brush_owned_ = owned && brush;
}

bool CRF_InkStroke::Prepare() {
  if (!canvas_ || !brush_ || !owner_) return false;
  vl_dib* target = canvas_->target_;
  // Only the 32-bit ARGB row compositor exists; writing its 4-byte pixels
  // into a narrower target would run past its rows.
  if (!target || !target->buffer || target->bpp < 8 || target->get_format() != VL_DIB_ARGB) return false;

  canvas_->clip_ = vl_rect(0, 0, target->width, target->height);
  canvas_->has_clip_ = true;

  // A spacing of 0 (or NaN) would place dabs at one distance forever.
  if (brush_->size < 1 || !(brush_->spacing > 0.0f) || !std::isfinite(brush_->spacing) ||
      !(brush_->hardness >= 0.0f && brush_->hardness <= 1.0f))
    return false;
  if (!brush_->GetSource()) return false;

  vl_dib_holder& coverage = canvas_->coverage_;
  if (!coverage || coverage->width != target->width || coverage->height != target->height) {
    coverage.reset();
    vl_dib_holder fresh(vl_new<vl_dib>());
    if (!fresh || !fresh->create(target->width, target->height, VL_DIB_8BPP_MASK)) return false;
    coverage = std::move(fresh);
  }
  // Full bytes mean that no ink has been laid yet.
  coverage->clear(0xFFFFFFFF);

  vl_dib_holder& backup = canvas_->backup_;
  // The copy takes all rows at once, padding included, so the pitch must match as well as the
  // size.
  if (backup && backup->bpp == target->bpp && backup->pitch == target->pitch && backup->height == target->height &&
      backup->width == target->width) {
    std::memcpy(backup->buffer, target->buffer, static_cast<size_t>(target->pitch) * static_cast<size_t>(target->height));
  } else {
    backup.reset(target->clone());
    if (!backup) return false;
  }

  const CRF_InkColor& color = kind_ == kInkStrokeEraser ? canvas_->eraser_color : canvas_->pen_color;
  state_.argb = CRF_InkColorToArgb(color);
  state_.alpha = static_cast<uint8_t>(state_.argb >> 24);
  state_.red = static_cast<uint8_t>(state_.argb >> 16);
  state_.green = static_cast<uint8_t>(state_.argb >> 8);
  state_.blue = static_cast<uint8_t>(state_.argb);
  state_.format = target->get_format();
  state_.eraser = kind_ == kInkStrokeEraser;
  state_.blend = CRF_InkBlendNormal;
  state_.composite_row = CRF_InkCompositeRowArgb;
  return true;
}

void CRF_InkStroke::AddPoint(const CRF_InkPoint& sample) {
  if (!brush_) return;
  // A NaN compares false everywhere and would keep the thin stepping going.
  if (!std::isfinite(sample.x) || !std::isfinite(sample.y) || !std::isfinite(sample.pressure)) return;
  CRF_InkPoint point = sample;
  // Moves a whole-number sample to the centre of its pixel, where a mask of odd side lines up
  // without a sub-pixel shift.
  point.x += 0.5f;
  point.y += 0.5f;
  point.pressure = std::clamp(point.pressure, 0.0f, kMaxPressure);
  if (!active_) {
    active_ = true;
    emitter_.Begin(point, *brush_, queue_);
    return;
  }
  if (point.phase == kInkPhaseDown) {
    emitter_.Begin(point, *brush_, queue_);
    return;
  }
  // Move is handled before up, so a sample carrying both bits still draws its last segment.
  if (point.phase & kInkPhaseMove) emitter_.Move(point, queue_);
  if (point.phase & kInkPhaseUp) active_ = false;
}

void CRF_InkStroke::Flush() {
  CRF_InkDab dab;
  while (queue_.Pop(dab)) CompositeDab(dab);
}
