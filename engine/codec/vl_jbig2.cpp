/*
 * Decodes a JBIG2 page into a caller's bitmap and wraps an encoded bitmap in the segments of a
 * one-page stream. Decoding parses the shared global segments before the page data and inverts the
 * finished bitmap. Encoding codes the region first, because its length must be written ahead of
 * it.
 */
#include "engine/codec/vl_jbig2.h"

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_jbig2_context.h"
#include "engine/codec/vl_jbig2_encoder.h"

int32_t vl_jbig2_decode(int32_t width, int32_t height, const uint8_t* data, uint32_t size,
                        const uint8_t* global_data, uint32_t global_size, uint8_t* buffer, int32_t pitch) {
  if (!buffer || width <= 0 || height <= 0 || pitch <= 0) return 0;
  // A row must hold width bits, and the whole buffer may not pass 1 GiB: with a pitch of 1024 the
  // height can be at most 1048576.
  if (int64_t{pitch} * 8 < width || 0x40000000 / pitch < height) return 0;
  const size_t bytes = static_cast<size_t>(int64_t{height} * pitch);
  std::memset(buffer, 0, bytes);
  int32_t rc = VL_JBIG2_ERR_FAILED;
  {
    auto* context = vl_new<vl_jbig2_context>(global_data, global_size, data, size);
    if (!context) return 0;
    if (!context->ok()) {
      vl_delete(context);
      return 0;
    }
    // Page segments may refer to global ones, so these must be parsed first.
    if (context->globals && context->globals->parse_sequential() != VL_JBIG2_OK) {
      vl_delete(context);
      return 0;
    }
    if (context->set_external_page(width, height, pitch, buffer)) rc = context->parse_sequential();
    vl_delete(context);
  }
  if (rc != VL_JBIG2_OK) return 0;
  // JBIG2 uses 1 for black; inverting makes black 0. Padding bits at the row ends are flipped too.
  // A failed decode returns before this step, with the buffer cleared or partly drawn.
  for (size_t i = 0; i < bytes; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
  return 1;
}

// The global outputs are optional and stay null and 0, since everything goes into the one stream.
bool vl_jbig2_encode_bitmap(const uint8_t* rows, int32_t width, int32_t height, int32_t pitch, uint8_t** out_data,
                            uint32_t* out_size, uint8_t** out_global_data, uint32_t* out_global_size) {
  if (out_data) *out_data = nullptr;
  if (out_size) *out_size = 0;
  if (out_global_data) *out_global_data = nullptr;
  if (out_global_size) *out_global_size = 0;
  if (!rows || !out_data || !out_size || width <= 0 || height <= 0 || pitch <= 0) return false;
  if (int64_t{pitch} * 8 < width) return false;
  vl_jbig2_byte_sink region;
  if (!vl_jbig2_encode_generic_region(rows, width, height, pitch, &region)) return false;
  constexpr uint32_t kRegionHeader = 17 + 1 + 8;  // region info, flags, AT pixels
  // Keeps the segment length and the total within 32 bits. The framing takes 67 bytes: 30 for the
  // page segment and 37 ahead of the region data.
  if (region.size() > 0xFFFFFFFFu - kRegionHeader - 64) return false;
  vl_jbig2_byte_sink out;
  // Page information: segment 0, page 1, 19 data bytes.
  out.put_u32(0);
  out.put(48);
  out.put(0);
  out.put(1);
  out.put_u32(19);
  out.put_u32(static_cast<uint32_t>(width));
  out.put_u32(static_cast<uint32_t>(height));
  out.put_u32(0);  // resolution unknown
  out.put_u32(0);
  out.put(0);      // flags: default pixel 0, OR
  out.put_u16(0);  // not striped
  // Immediate generic region: segment 1, page 1.
  out.put_u32(1);
  out.put(38);
  out.put(0);
  out.put(1);
  out.put_u32(kRegionHeader + static_cast<uint32_t>(region.size()));
  out.put_u32(static_cast<uint32_t>(width));
  out.put_u32(static_cast<uint32_t>(height));
  out.put_u32(0);
  out.put_u32(0);
  out.put(0);     // external combination operator OR
  out.put(0x08);  // arithmetic, template 0, TPGDON
  // Signed x, y pairs: (3, -1), (-3, -1), (2, -2), (-2, -2). They must be the positions the region
  // was coded with, or a decoder would form other contexts.
  static const uint8_t kNominalAt[8] = {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE};
  out.append(kNominalAt, 8);
  out.append(region.data(), region.size());
  // One check here covers all the writes above.
  if (out.failed()) return false;
  *out_size = static_cast<uint32_t>(out.size());
  *out_data = out.release();
  return *out_data != nullptr;
}
