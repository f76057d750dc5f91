// ICC colour transforms to sRGB over Little CMS 2, and the cache of
// profiles and transforms the codec module manager keeps.
#pragma once

#include <cstdint>

#include "engine/base/vl_string_maps.h"

struct vl_icc_transform {
  void* transform;             // cmsHTRANSFORM
  int32_t input_components;    // N
  int32_t output_components;   // always 3
  int32_t lab_input;           // 1: input is L*a*b* doubles
};

// A transform from the profile in `profile` (size bytes) with N input
// components to 8-bit sRGB, perceptual intent. Null for an unreadable
// profile, an unsupported colour space / component count (Lab needs N >= 3,
// GRAY N <= 2, CMYK and RGB any N, others N = 3) or a failed transform.
[[nodiscard]] vl_icc_transform* vl_icc_create_transform(const uint8_t* profile, uint32_t size,
                                                        int32_t components);
void vl_icc_destroy_transform(vl_icc_transform* transform);

// One colour: N inputs (0..1, clamped; Lab values pass as they are) to red,
// green, blue in 0..1.
void vl_icc_transform_color(const vl_icc_transform* transform, const float* input, float* output);

// A run of 8-bit pixels through a byte-layout transform (the bitmap layer's
// hook); Lab transforms take doubles and are left alone.
void vl_icc_translate_pixels(const vl_icc_transform* transform, const uint8_t* source, uint8_t* dest,
                             int32_t pixels);

// The cache record of the codec module manager: byte-string-keyed maps
// (17 buckets, node blocks of 10) of cached transforms and profiles. Values
// are engine blocks the cache owns.
struct vl_icc_cached_transform {
  void* transform;  // cmsHTRANSFORM
  uint8_t* buffer;  // owned engine block, may be null
};
struct vl_icc_cached_profile {
  void* profile;  // cmsHPROFILE
};
struct vl_icc_cache {
  vl_map_bytestring_to_ptr transforms{10};
  vl_map_bytestring_to_ptr profiles{10};
};
vl_icc_cache* vl_icc_cache_create();
// Closes every cached profile, deletes every cached transform, frees all.
void vl_icc_cache_destroy(vl_icc_cache* cache);
