/*
 * Turns image text or raw PNG or JPEG bytes into a bitmap in two stages. The text stage cuts at
 * commas, takes the codec from the MIME type and decodes the Base64 payload into a temporary
 * buffer. The byte stage looks for the format's end marker, lets the decoder read the header,
 * checks the claimed size, and then creates and fills the bitmap. A failed step returns no bitmap,
 * and the resolutions are written last, so a failure leaves the caller's values as they were.
 */
#include "reader/framework/app/imaging/rf_image_data.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/base/rf_codec.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/codec/vl_image_attribute.h"
#include "engine/codec/vl_progressive_decoder.h"

namespace {

// The decoder comes from vl_new, so unique_ptr must release it through vl_delete instead of its
// default delete.
struct decoder_deleter {
  void operator()(vl_progressive_decoder* decoder) const { vl_delete(decoder); }
};

// The decoder finishes a cut JPEG or PNG as if it were whole (the rest stays
// white), so data without its end marker is refused here.
bool JpegHasEnd(const uint8_t* bytes, int32_t length) {
  if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  // Walk the segments up to the first scan so that a thumbnail's end marker
  // inside an APP segment does not count.
  int64_t at = 2;
  while (at + 4 <= length) {
    // Fill bytes of 0xFF may precede a marker code. The skip below stops on the last of them, so
    // bytes[at + 1] is the code; because it moves the position, the bounds are checked again.
    if (bytes[at] != 0xFF) return false;
    while (at + 1 < length && bytes[at + 1] == 0xFF) ++at;
    if (at + 4 > length) return false;
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xDA) break;
    if (marker == 0xD9) return false;  // ends before any scan
    const int32_t segment = bytes[at + 2] << 8 | bytes[at + 3];
    // The segment length counts its own two bytes but not the marker's: FF E0 00 10 gives 16, so
    // the next marker is 18 bytes on.
    at += 2 + segment;
  }
  if (at + 4 > length) return false;
  // Searching backwards accepts extra bytes after the end marker and usually stops at once. The
  // bound at the scan header keeps markers in earlier segments out.
  for (int64_t i = length - 2; i > at; --i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xD9) return true;
  return false;
}

bool PngHasEnd(const uint8_t* bytes, int32_t length) {
  static const uint8_t kEnd[8] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
  // The smallest layout: 8 bytes of signature, 25 of IHDR chunk and 12 of IEND chunk.
  if (length < 8 + 25 + 12) return false;
  // The pattern covers the chunk's zero length and its name. Starting 12 bytes from the end leaves
  // room for the four checksum bytes, so a file cut inside them is refused.
  for (int64_t i = length - 12; i >= 8; --i)
    if (std::memcmp(bytes + i, kEnd, sizeof kEnd) == 0) return true;
  return false;
}

// The decoder writes a PNG's alpha into the bitmap instead of blending it
// over the white fill; this finishes the drawing over white.
void FlattenOverWhite(vl_dib* bitmap) {
  for (int32_t y = 0; y < bitmap->height; ++y) {
    uint8_t* px = bitmap->get_scanline(y);
    for (int32_t x = 0; x < bitmap->width; ++x, px += 4) {
      const uint32_t a = px[3];
      if (a == 255) continue;
      // Adding 127 rounds to the nearest value: black at alpha 128 gives (0 + 255 * 127 + 127) /
      // 255 = 127.
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>((px[c] * a + 255 * (255 - a) + 127) / 255);
      px[3] = 255;
    }
  }
}

float ToDpi(int32_t value, uint16_t unit) {
  switch (unit) {
    case vl_resolution_unit_inch:
      return static_cast<float>(value);
    case vl_resolution_unit_centimetre:
      // Rounding recovers the usual whole values: 118 per centimetre is 299.72, so 300.
      return static_cast<float>(std::round(static_cast<double>(value) * 2.54));
    case vl_resolution_unit_metre:
      return static_cast<float>(std::round(static_cast<double>(value) * 0.0254));
    default:
      return 300.0f;
  }
}

}  // namespace

void SplitString(vl_bytestring_view text, char separator, std::vector<vl_bytestring>& pieces) {
  int32_t start = 0;
  for (int32_t i = 0; i < text.length; ++i) {
    if (text.ptr[i] != separator) continue;
    pieces.emplace_back(vl_bytestring_view(text.ptr + start, i - start));
    start = i + 1;
  }
  // The start is at most text.length here, so the last piece has zero length after a closing
  // separator, never a negative one.
  pieces.emplace_back(vl_bytestring_view(text.ptr + start, text.length - start));
}

RF_ImageText RF_SplitImageText(vl_bytestring_view text) {
  RF_ImageText out;
  std::vector<vl_bytestring> pieces;
  SplitString(text, ',', pieces);
  out.mime_type = vl_bytestring_view("image/png");
  // SplitString adds at least one piece even for empty text, so front() exists.
  if (pieces.size() < 2) {
    out.payload = pieces.front();
    return out;
  }
  out.payload = pieces[1];
  const vl_bytestring_view header = pieces[0].view();
  const char* colon = static_cast<const char*>(std::memchr(header.ptr, ':', static_cast<size_t>(header.length)));
  const char* semicolon = static_cast<const char*>(std::memchr(header.ptr, ';', static_cast<size_t>(header.length)));
  // In "data:image/jpeg;base64" the colon is at 4 and the semicolon at 15, which leaves the 10
  // characters between them.
  if (colon && semicolon && colon < semicolon)
    out.mime_type = vl_bytestring_view(colon + 1, static_cast<int32_t>(semicolon - colon - 1));
  return out;
}

bool RF_IsJpegMimeType(vl_bytestring_view mime_type) {
  return mime_type == vl_bytestring_view("image/jpg") || mime_type == vl_bytestring_view("image/jpeg");
}

vl_dib_holder DecodeImageDataUrl(vl_bytestring_view text, float* horizontal_dpi, float* vertical_dpi) {
  if (text.length <= 0) return nullptr;
  const RF_ImageText parts = RF_SplitImageText(text);
  const size_t length = static_cast<size_t>(parts.payload.get_length());
  const size_t room = RF_Base64DecodedMaxSize(length);
  // The upper limit keeps the decoded length within int32_t for the cast below.
  if (room == 0 || room > static_cast<size_t>(INT32_MAX)) return nullptr;
  vl_block_holder<uint8_t> bytes(static_cast<uint8_t*>(vl_alloc(room)));
  if (!bytes) return nullptr;
  const size_t decoded = RF_Base64Decode(parts.payload.c_str(), length, bytes.get());
  // Other types are tried as PNG, so data in a different format fails the checks in
  // DecodeImageBytes.
  const int32_t codec = RF_IsJpegMimeType(parts.mime_type) ? kImageCodecJpeg : kImageCodecPng;
  return DecodeImageBytes(bytes.get(), static_cast<int32_t>(decoded), codec, horizontal_dpi, vertical_dpi);
}

vl_dib_holder DecodeImageBytes(const uint8_t* bytes, int32_t length, int32_t codec, float* horizontal_dpi,
                               float* vertical_dpi) {
  if (!bytes || length <= 0) return nullptr;
  if (codec == kImageCodecJpeg ? !JpegHasEnd(bytes, length) : !PngHasEnd(bytes, length)) return nullptr;
  vl_memory_streamreader reader(bytes, length, false);
  std::unique_ptr<vl_progressive_decoder, decoder_deleter> decoder(
      vl_new<vl_progressive_decoder>(vl_codec_modules()));
  if (!decoder) return nullptr;
  vl_image_attribute attribute;
  if (decoder->load_image_info(&reader, codec, &attribute) != vl_progressive_decoder::status_info_loaded)
    return nullptr;
  if (decoder->get_type() != codec) return nullptr;
  const int32_t width = decoder->get_width();
  const int32_t height = decoder->get_height();
  if (width <= 0 || height <= 0) return nullptr;
  // Limits before any allocation: a header may claim any size.
  if (width >= 0x7FFFFFE0 / 32) return nullptr;
  // The width limit above keeps the pitch under 2^28, so it fits int32_t; the product with the
  // height needs 64 bits. An image of 16384 x 16384 is exactly at the buffer limit and passes, one
  // more row does not.
  const int64_t pitch = static_cast<int64_t>(width) * 4;
  if (pitch * height > kImageBufferLimit) return nullptr;

  vl_dib_holder bitmap(vl_new<vl_dib>());
  if (!bitmap || !bitmap->create(width, height, VL_DIB_ARGB, nullptr, static_cast<int32_t>(pitch))) return nullptr;
  bitmap->clear(0xFFFFFFFF);
  int32_t frames = 0;
  // The decoder must go through frames ready, decoding and done in this order. Another status
  // drops the bitmap, so a partly drawn image is not returned.
  if (decoder->get_frames(&frames) != vl_progressive_decoder::status_frames_ready || frames < 1) return nullptr;
  if (decoder->start_decode(bitmap.get(), 0, 0, width, height, 0, false) != vl_progressive_decoder::status_decoding)
    return nullptr;
  if (decoder->continue_decode(nullptr) != vl_progressive_decoder::status_done) return nullptr;
  decoder.reset();
  if (codec == kImageCodecPng) FlattenOverWhite(bitmap.get());
  if (horizontal_dpi) *horizontal_dpi = ToDpi(attribute.x_resolution, attribute.resolution_unit);
  if (vertical_dpi) *vertical_dpi = ToDpi(attribute.y_resolution, attribute.resolution_unit);
  return bitmap;
}
