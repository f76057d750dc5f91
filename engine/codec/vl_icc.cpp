/*
 * Builds Little CMS transforms from an embedded profile to sRGB and runs single colours or runs of
 * pixels through them. The lab_input flag chosen at creation decides the input layout, doubles for
 * Lab and bytes otherwise, and both conversion functions have to follow it. Output is 8-bit in
 * blue, green, red order. The cache functions create an empty cache and tear one down with
 * everything it holds.
 */
#include "engine/codec/vl_icc.h"

#include <lcms2.h>

#include "engine/base/vl_memory.h"

vl_icc_transform* vl_icc_create_transform(const uint8_t* profile_data, uint32_t size,
                                          int32_t components) {
  // A Little CMS format word has four bits for the channel count, so 15 is the largest that fits.
  if (!profile_data || size == 0 || components <= 0 || components > 15) return nullptr;
  cmsHPROFILE input = cmsOpenProfileFromMem(profile_data, size);
  if (!input) return nullptr;
  cmsHPROFILE output = cmsCreate_sRGBProfile();
  if (!output) {
    cmsCloseProfile(input);
    return nullptr;
  }
  const cmsColorSpaceSignature space = cmsGetColorSpace(input);
  bool supported = true;
  bool lab = false;
  switch (space) {
    case cmsSigLabData:
      lab = true;
      // vl_icc_transform_color reads three values for Lab, so fewer components cannot be accepted.
      supported = components >= 3;
      break;
    case cmsSigGrayData:
      supported = components <= 2;
      break;
    case cmsSigCmykData:
    case cmsSigRgbData:
      break;
    default:
      supported = components == 3;
      break;
  }
  cmsHTRANSFORM transform = nullptr;
  if (supported) {
    const cmsUInt32Number input_format =
        lab ? TYPE_Lab_DBL : (CHANNELS_SH(static_cast<cmsUInt32Number>(components)) | BYTES_SH(1));
    transform = cmsCreateTransform(input, input_format, output, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  }
  // A finished transform no longer needs its profiles, so both are closed here on success and
  // failure alike. An unsupported colour space also passes through here, with transform still
  // null.
  cmsCloseProfile(input);
  cmsCloseProfile(output);
  if (!transform) return nullptr;
  auto* result = vl_new<vl_icc_transform>();
  if (!result) {
    cmsDeleteTransform(transform);
    return nullptr;
  }
  result->transform = transform;
  result->input_components = components;
  result->output_components = 3;
  result->lab_input = lab ? 1 : 0;
  return result;
}

void vl_icc_destroy_transform(vl_icc_transform* transform) {
  if (!transform) return;
  if (transform->transform) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform->transform));
  vl_delete(transform);
}

// On a null argument output is left untouched.
void vl_icc_transform_color(const vl_icc_transform* transform, const float* input, float* output) {
  if (!transform || !transform->transform || !input || !output) return;
  uint8_t bgr[3] = {};
  if (transform->lab_input) {
    const double lab[3] = {input[0], input[1], input[2]};
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform->transform), lab, bgr, 1);
  } else {
    uint8_t bytes[16] = {};
    for (int32_t i = 0; i < transform->input_components && i < 16; ++i) {
      const float v = input[i];
      // Out-of-range values are clamped, and the rest are cut down rather than rounded: 0.5 gives
      // 127.5 and is stored as 127.
      bytes[i] = v > 1.0f ? 255 : v < 0.0f ? 0 : static_cast<uint8_t>(v * 255.0f);
    }
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform->transform), bytes, bgr, 1);
  }
  // Swaps blue, green, red into red, green, blue.
  output[0] = static_cast<float>(bgr[2]) / 255.0f;
  output[1] = static_cast<float>(bgr[1]) / 255.0f;
  output[2] = static_cast<float>(bgr[0]) / 255.0f;
}

vl_icc_cache* vl_icc_cache_create() { return vl_new<vl_icc_cache>(); }

// The maps hold plain pointers, so the handle inside each record is released first, then the
// record, and the cache with its maps last. No handle from the cache may be used afterwards.
void vl_icc_cache_destroy(vl_icc_cache* cache) {
  if (!cache) return;
  vl_map_position position = cache->profiles.get_start_position();
  while (position) {
    vl_bytestring key;
    void* value = nullptr;
    // Moves position on to the next entry, so the record can be freed within the same pass.
    cache->profiles.get_next_assoc(position, key, value);
    auto* record = static_cast<vl_icc_cached_profile*>(value);
    if (record && record->profile) cmsCloseProfile(static_cast<cmsHPROFILE>(record->profile));
    vl_free(record);
  }
  position = cache->transforms.get_start_position();
  while (position) {
    vl_bytestring key;
    void* value = nullptr;
    cache->transforms.get_next_assoc(position, key, value);
    auto* record = static_cast<vl_icc_cached_transform*>(value);
    if (record) {
      if (record->transform) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(record->transform));
      vl_free(record->buffer);
    }
    vl_free(record);
  }
  vl_delete(cache);
}

// source supplies input_components bytes per pixel and dest receives three, blue first, so callers
// must size both for pixels. Where the call is refused, dest keeps its contents.
void vl_icc_translate_pixels(const vl_icc_transform* transform, const uint8_t* source, uint8_t* dest,
                             int32_t pixels) {
  if (!transform || !transform->transform || transform->lab_input || pixels <= 0) return;
  cmsDoTransform(static_cast<cmsHTRANSFORM>(transform->transform), source, dest,
                 static_cast<cmsUInt32Number>(pixels));
}
