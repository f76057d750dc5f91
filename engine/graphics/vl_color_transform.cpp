/*
 * Keeps one process-wide set of hooks and consults it on each use, so a transform counts as absent
 * until both hooks are filled and the module reports itself present.
 */
#include "engine/graphics/vl_color_transform.h"

vl_color_transform_hooks& vl_get_color_transform_hooks() {
  static vl_color_transform_hooks hooks;
  return hooks;
}

const vl_icc_transform* vl_effective_transform(const vl_icc_transform* transform) {
  if (!transform) return nullptr;
  const vl_color_transform_hooks& hooks = vl_get_color_transform_hooks();
  // module_present is tested for null before it is called.
  if (!hooks.translate || !hooks.module_present || !hooks.module_present()) return nullptr;
  return transform;
}

void vl_translate_pixels(const vl_icc_transform* transform, const uint8_t* source, uint8_t* dest,
                         int32_t pixels) {
  const vl_color_transform_hooks& hooks = vl_get_color_transform_hooks();
  if (transform && hooks.translate && pixels > 0) hooks.translate(transform, source, dest, pixels);
}
