#pragma once
// The graph state: stroke parameters read by the render device and its
// driver (which never change them). The page-content layer shares these
// records through counted handles; the record owns its dash array.

#include <cstdint>
#include <cstring>

#include "engine/base/vl_memory.h"

struct pdf_graphic_state_data {
  float line_width = 1.0f;  // user units
  int32_t line_cap = 0;     // 0 butt, 1 round, 2 projecting square
  int32_t line_join = 0;    // 0 miter, 1 round, 2 bevel
  float miter_limit = 10.0f;
  int32_t dash_count = 0;       // number of values in dash_array
  float* dash_array = nullptr;  // owned (engine memory), dash_count floats; null when solid
  float dash_phase = 0;
  int32_t ref_count = 1;  // kept by the owning handle

  pdf_graphic_state_data() = default;
  ~pdf_graphic_state_data() {
    if (dash_array) vl_free(dash_array);
  }
  pdf_graphic_state_data(const pdf_graphic_state_data&) = delete;
  pdf_graphic_state_data& operator=(const pdf_graphic_state_data&) = delete;

  // A deep copy with count 1, or null when memory runs out.
  static pdf_graphic_state_data* make_copy(const pdf_graphic_state_data& source) {
    float* dashes = nullptr;
    if (source.dash_count > 0 && source.dash_array) {
      dashes = static_cast<float*>(vl_alloc_array(static_cast<size_t>(source.dash_count), sizeof(float)));
      if (!dashes) return nullptr;
      std::memcpy(dashes, source.dash_array, sizeof(float) * static_cast<size_t>(source.dash_count));
    }
    pdf_graphic_state_data* copy = vl_new<pdf_graphic_state_data>();
    if (!copy) {
      vl_free(dashes);
      return nullptr;
    }
    copy->line_width = source.line_width;
    copy->line_cap = source.line_cap;
    copy->line_join = source.line_join;
    copy->miter_limit = source.miter_limit;
    copy->dash_count = dashes ? source.dash_count : 0;
    copy->dash_array = dashes;
    copy->dash_phase = source.dash_phase;
    return copy;
  }
};
