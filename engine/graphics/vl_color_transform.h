// Colour transforms seen from the bitmap layer. The transforms themselves
// (ICC over Little CMS) live in the codec layer above; that layer fills the
// hooks below at start-up. A transform is honoured only while the hooks are
// filled and report the colour-management module present; otherwise every
// conversion runs as if no transform had been given.
#pragma once

#include <cstdint>

struct vl_icc_transform;

struct vl_color_transform_hooks {
  // Converts `pixels` pixels from the layout the transform was made for to
  // its output layout (3 bytes B, G, R; 4 bytes C, M, Y, K; 1 gray byte).
  // May run in place (source == dest).
  void (*translate)(const vl_icc_transform* transform, const uint8_t* source, uint8_t* dest,
                    int32_t pixels) = nullptr;
  // Whether the colour-management module is present right now.
  bool (*module_present)() = nullptr;
};

vl_color_transform_hooks& vl_get_color_transform_hooks();

// The transform to use: `transform` while it can be honoured, else null.
const vl_icc_transform* vl_effective_transform(const vl_icc_transform* transform);

// Runs an effective transform (callers pass only what vl_effective_transform gave).
void vl_translate_pixels(const vl_icc_transform* transform, const uint8_t* source, uint8_t* dest,
                         int32_t pixels);
