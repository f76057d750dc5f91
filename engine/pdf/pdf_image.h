// One image XObject or inline image: its stream, the few dictionary values
// the content layer needs, and who owns it. It also makes image streams from
// engine bitmaps (uncompressed, with a matching colour space, palette,
// stencil decode or soft mask) and from JPEG data ("DCTDecode").
#pragma once

#include <cstdint>

class pdf_document;
class vl_dib;
struct pdf_object;
struct pdf_object_dictionary;
struct pdf_object_stream;

struct pdf_image {
  explicit pdf_image(pdf_document* owner = nullptr) : document(owner) {}
  // An inline image destroys its direct stream and direct inline dictionary.
  ~pdf_image();
  pdf_image(const pdf_image&) = delete;
  pdf_image& operator=(const pdf_image&) = delete;

  // Keeps the stream and reads "OC", the mask flag, "Interpolate", "Height"
  // and "Width" from its dictionary. Always true.
  bool load_image_info(pdf_object_stream* image_stream, bool is_inline);

  // Replaces the stream's dictionary and data by an uncompressed image of
  // the bitmap; an empty bitmap changes nothing.
  void set_image(const vl_dib* bitmap);
  // Wraps JPEG data as a "DCTDecode" image; unreadable data changes nothing.
  void set_jpeg_image(const uint8_t* data, uint32_t length);
  // The image dictionary for the JPEG data (a new object owned by the
  // caller), or null when its header cannot be read or its component count
  // is not 1, 3 or 4.
  pdf_object_dictionary* build_jpeg_dict(const uint8_t* data, uint32_t length);

  // Frees an inline image or one over a direct stream; an image whose stream
  // is indirect belongs to the document's cache and is left alone.
  void release();

  pdf_object_stream* stream = nullptr;
  int32_t is_inline = 0;
  pdf_object_dictionary* inline_dict = nullptr;  // owned when inline
  int32_t height = 0;
  int32_t width = 0;
  int32_t image_mask = 0;
  int32_t interpolate = 0;
  pdf_document* document = nullptr;
  pdf_object_dictionary* optional_content = nullptr;

 private:
  // A new memory stream when there is none; false when it cannot be made.
  bool ensure_stream();
};

// Fills the document hooks' image entries: the document's image cache then
// makes its images with pdf_image (and frees them when it is cleared).
void pdf_image_install_hooks();
