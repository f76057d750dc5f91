#include "reader/framework/app/imaging/rf_image_convert.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/base/rf_codec.h"
#include "engine/base/vl_widestring.h"
#include "engine/codec/vl_jpeg.h"
#include "engine/font/vl_font.h"
#include "engine/font/vl_font_cache.h"
#include "engine/graphics/vl_font_seam.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/app/imaging/rf_image_data.h"

namespace {

// An opaque 32-bit copy of the bitmap with transparent pixels over white:
// JPEG has no alpha, and handwriting bitmaps are transparent where no ink is.
vl_dib_holder OpaqueOverWhite(const vl_dib* bitmap) {
  vl_dib_holder argb(bitmap->get_format() == VL_DIB_ARGB ? bitmap->clone() : bitmap->clone_convert(VL_DIB_ARGB));
  if (!argb) return nullptr;
  for (int32_t y = 0; y < argb->height; ++y) {
    uint8_t* px = argb->get_scanline(y);
    for (int32_t x = 0; x < argb->width; ++x, px += 4) {
      const uint32_t a = px[3];
      if (a == 255) continue;
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>((px[c] * a + 255 * (255 - a) + 127) / 255);
      px[3] = 255;
    }
  }
  return argb;
}

QByteArray JpegOf(const vl_dib* bitmap) {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!vl_jpeg_encode(bitmap, &data, &size) || !data) return {};
  vl_block_holder<uint8_t> owned(data);
  if (size > static_cast<uint32_t>(INT32_MAX)) return {};
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

QImage ToQImage(const vl_dib& bitmap) {
  QImage image(bitmap.width, bitmap.height, QImage::Format_ARGB32);
  if (image.isNull()) return image;
  // Format_ARGB32 words are B, G, R, A bytes on little-endian hosts, as 0x220 rows.
  for (int32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = bitmap.get_scanline(y);
    uint32_t* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int32_t x = 0; x < bitmap.width; ++x)
      out[x] = static_cast<uint32_t>(row[4 * x]) | static_cast<uint32_t>(row[4 * x + 1]) << 8 |
               static_cast<uint32_t>(row[4 * x + 2]) << 16 | static_cast<uint32_t>(row[4 * x + 3]) << 24;
  }
  return image;
}

// The decoded bytes of the payload; empty when there are none.
std::vector<uint8_t> DecodePayload(const vl_bytestring& payload) {
  const size_t length = static_cast<size_t>(payload.get_length());
  std::vector<uint8_t> bytes(RF_Base64DecodedMaxSize(length));
  bytes.resize(RF_Base64Decode(payload.c_str(), length, bytes.data()));
  return bytes;
}

// Converted image text with the decoded bitmap's resolution.
struct Converted {
  QByteArray jpeg;
  vl_dib_holder bitmap;
  float horizontal_dpi = 300;
  float vertical_dpi = 300;
};

Converted Convert(vl_bytestring_view text) {
  Converted out;
  if (text.length <= 0) return out;
  const RF_ImageText parts = RF_SplitImageText(text);
  const std::vector<uint8_t> bytes = DecodePayload(parts.payload);
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) return out;
  const bool jpeg = RF_IsJpegMimeType(parts.mime_type);
  out.bitmap = DecodeImageBytes(bytes.data(), static_cast<int32_t>(bytes.size()), jpeg ? kImageCodecJpeg : kImageCodecPng,
                                &out.horizontal_dpi, &out.vertical_dpi);
  if (!out.bitmap) return out;
  // The decoded bitmap is opaque (drawn over white), so it encodes as it is.
  out.jpeg = jpeg ? QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()))
                  : JpegOf(out.bitmap.get());
  if (out.jpeg.isEmpty()) out.bitmap.reset();
  return out;
}

// The stream the image made, taken from it as an indirect object of the
// document (numbered under the document's lock when it has none yet); null
// when there is none or it could not be added (then it is destroyed).
pdf_object_stream* TakeImageStream(pdf_document* document, pdf_image& image) {
  pdf_object_stream* made = image.stream;
  image.stream = nullptr;  // the document's from here on
  if (!made) return nullptr;
  if (made->objnum == 0) {
    vl_lock_guard guard(document->get_lock());
    if (document->add_indirect_object(made) == 0) {
      pdf_object::destroy(made);
      return nullptr;
    }
  }
  return made;
}

}  // namespace

QByteArray RF_ConvertImageData(const char* text, QImage* image) {
  if (image) *image = QImage();
  if (!text || !*text) return {};
  Converted converted = Convert(vl_bytestring_view(text, static_cast<int32_t>(std::strlen(text))));
  if (converted.jpeg.isEmpty()) return {};
  if (image) *image = ToQImage(*converted.bitmap);
  return converted.jpeg;
}

pdf_object_stream* RF_NewImageStream(pdf_document* document, const QImage& picture) {
  if (!document) return nullptr;
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  vl_dib bitmap;
  if (argb.isNull() || !bitmap.create(argb.width(), argb.height(), VL_DIB_ARGB, nullptr, argb.bytesPerLine()))
    return nullptr;
  // Format_ARGB32 rows are the bitmap's B, G, R, A bytes on little-endian hosts.
  for (int y = 0; y < argb.height(); ++y)
    std::memcpy(bitmap.get_scanline(y), argb.constScanLine(y), static_cast<size_t>(argb.bytesPerLine()));
  pdf_image image(document);
  image.set_image(&bitmap);
  return TakeImageStream(document, image);
}

pdf_object_stream* RF_GetImageInfo(pdf_document* document, const pdf_object_stream* stream) {
  if (!document || !stream) return nullptr;
  pdf_stream_acc data;
  data.load_all_data(stream);
  if (!data.get_data() || data.get_size() == 0 || data.get_size() > static_cast<uint32_t>(INT32_MAX)) return nullptr;
  const Converted converted =
      Convert(vl_bytestring_view(reinterpret_cast<const char*>(data.get_data()), static_cast<int32_t>(data.get_size())));
  if (converted.jpeg.isEmpty()) return nullptr;

  pdf_image image(document);
  image.set_jpeg_image(reinterpret_cast<const uint8_t*>(converted.jpeg.constData()),
                       static_cast<uint32_t>(converted.jpeg.size()));
  pdf_object_stream* made = TakeImageStream(document, image);
  if (!made) return nullptr;
  pdf_object_dictionary* dict = made->dict;
  const auto dpi = [](float value) { return value < 0.000001f ? 300.0f : value; };
  // Dots per inch; the decoder's are already per inch (the per-metre values
  // divided by 39.37008).
  if (!dict || !pdf_object_dictionary::set_at_integer(dict, "Width", converted.bitmap->width) ||
      !pdf_object_dictionary::set_at_integer(dict, "Height", converted.bitmap->height) ||
      !pdf_object_dictionary::set_at_number(dict, "HDPI", dpi(converted.horizontal_dpi)) ||
      !pdf_object_dictionary::set_at_number(dict, "VDPI", dpi(converted.vertical_dpi)))
    return nullptr;  // the stream stays the document's, unused
  return made;
}

vl_bytestring RF_ImageToDataUrl(const vl_dib* bitmap) {
  if (!bitmap || !bitmap->buffer) return vl_bytestring();
  vl_dib_holder opaque = OpaqueOverWhite(bitmap);
  if (!opaque) return vl_bytestring();
  const QByteArray jpeg = JpegOf(opaque.get());
  if (jpeg.isEmpty()) return vl_bytestring();
  static constexpr char kHeader[] = "data:image/jpeg;base64,";
  const size_t encoded = RF_Base64EncodedSize(static_cast<size_t>(jpeg.size()));
  const size_t total = sizeof kHeader - 1 + encoded;
  if (encoded == 0 || total > static_cast<size_t>(INT32_MAX)) return vl_bytestring();
  std::vector<char> text(total);
  std::memcpy(text.data(), kHeader, sizeof kHeader - 1);
  RF_Base64Encode(jpeg.constData(), static_cast<size_t>(jpeg.size()), text.data() + sizeof kHeader - 1);
  return vl_bytestring(vl_bytestring_view(text.data(), static_cast<int32_t>(total)));
}

void RF_DrawTextToBitmap(vl_dib* bitmap, const vl_bytestring& text, float size) {
  if (!bitmap || !bitmap->buffer || text.get_length() == 0) return;
  const float font_size = size * 10.5f / 72.0f;
  vl_font font;
  font.load_substitute("Helvetica", false, 0, 400, 0, 0, false);
  if (!font.face) return;  // no face: nothing can be drawn

  vl_render_device device;
  if (!device.attach(bitmap, 0, 0, nullptr, false)) return;
  const vl_widestring wide = vl_widestring::from_local_bytestring(text);
  const int32_t count = wide.get_length();
  if (count <= 0) return;
  std::vector<vl_glyph_placement> positions(static_cast<size_t>(count));
  vl_rect box;
  vl_measure_text(wide, positions.data(), count, &font, font_size, &box);
  // The glyphs sit on the baseline that the matrix places.
  for (vl_glyph_placement& p : positions) p.origin_y = 0;
  const int32_t x = (bitmap->width - box.width()) / 2;
  const FT_Face face = font.face;
  const int32_t descent =
      face->units_per_EM ? static_cast<int32_t>(static_cast<int64_t>(face->descender) * 1000 / face->units_per_EM) : 0;
  const int32_t below = static_cast<int32_t>(std::floor(std::fabs(static_cast<float>(descent) * font_size) / 1000.0f + 0.5f));
  const int32_t y = bitmap->height - below;
  const vl_matrix matrix(1, 0, 0, -1, static_cast<float>(x), static_cast<float>(y));
  device.draw_normal_text(count, positions.data(), &font, vl_get_font_cache(), font_size, &matrix, 0xFF000000, 0);
}
