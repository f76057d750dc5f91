/*
 * Turns bitmaps and JPEG data into image XObject streams and keeps the few dictionary values
 * needed from an existing image stream. Both setters complete a new dictionary before they attach
 * it to the stream, so a failure while building leaves the old dictionary in place. The table of
 * an 8-bit palette and the soft mask become separate indirect objects, which are reached by
 * number. Ownership follows the object number: a stream with number 0 is direct and can go with
 * its image, any other belongs to the document.
 */
#include "engine/pdf/pdf_image.h"

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_jpeg.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

namespace {

using dict_t = pdf_object_dictionary;

// Owns a direct dictionary until it is handed on.
struct dict_holder {
  dict_t* dict = nullptr;
  ~dict_holder() { pdf_object::release(dict); }
  // Clears the member, so the destructor has nothing left to release after the hand-over.
  dict_t* take() {
    dict_t* d = dict;
    dict = nullptr;
    return d;
  }
};

bool set_name(dict_t* dict, const char* key, const char* name) {
  return dict_t::set_at_name(dict, key, vl_bytestring(vl_bytestring_view(name)));
}

bool start_image_dict(dict_t* dict, int32_t width, int32_t height) {
  return set_name(dict, "Type", "XObject") && set_name(dict, "Subtype", "Image") &&
         dict_t::set_at_integer(dict, "Width", width) && dict_t::set_at_integer(dict, "Height", height);
}

// The array [1 0] reverses the two sample values, so that in an image mask the 1 samples paint.
bool set_decode_1_0(dict_t* dict) {
  pdf_object_array* decode = pdf_new_array();
  if (!decode) return false;
  if (!pdf_object_array::add_integer(decode, 1) || !pdf_object_array::add_integer(decode, 0)) {
    pdf_object::release(decode);
    return false;
  }
  return dict_t::set_at(dict, "Decode", decode);
}

// Registers a new direct object with the document; 0 (object destroyed)
// when that fails.
uint32_t register_object(pdf_document* document, pdf_object* object) {
  // A null document also counts as failure, so callers test one value. After a 0 they must not
  // touch the object again.
  const uint32_t number = document ? document->add_indirect_object(object) : 0;
  if (number == 0) pdf_object::release(object);
  return number;
}

// A memory stream over a copy of `size` bytes with the dictionary; null
// (dictionary released) when memory runs out.
pdf_object_stream* new_memory_stream(uint8_t* adopted, int32_t size, dict_t* dict) {
  // The buffer is taken over, not copied. It is passed to the stream on success and freed here on
  // failure together with the dictionary, so the caller gives up both pointers whatever the
  // result.
  if (!dict_t::set_at_integer(dict, "Length", size)) {
    vl_free(adopted);
    pdf_object::release(dict);
    return nullptr;
  }
  pdf_object_stream* stream = pdf_new_stream(adopted, size, dict);
  if (!stream) {
    vl_free(adopted);
    pdf_object::release(dict);
    return nullptr;
  }
  dict->parent = stream;
  return stream;
}

// Colours are packed as 0xAARRGGBB: 0xFF102030 has red 0x10, green 0x20 and blue 0x30.
uint8_t red_of(uint32_t argb) { return static_cast<uint8_t>(argb >> 16); }
uint8_t green_of(uint32_t argb) { return static_cast<uint8_t>(argb >> 8); }
uint8_t blue_of(uint32_t argb) { return static_cast<uint8_t>(argb); }

pdf_image* hook_create(pdf_document* document, pdf_object_stream* stream) {
  pdf_image* image = vl_new<pdf_image>(document);
  // The result can be ignored because it is always true. A null stream still yields an image, with
  // zero size and the mask flag set.
  if (image) (void)image->load_image_info(stream, false);
  return image;
}

// The cache owns its images: clearing it frees them whatever their stream.
void hook_destroy(pdf_image* image) { vl_delete(image); }

}  // namespace

pdf_image::~pdf_image() {
  // Other images only refer to their stream, which stays with the document.
  if (!is_inline) return;
  // Must be settled before the stream is destroyed, because stream->dict cannot be read
  // afterwards. A dictionary that belongs to the stream is left to it; destroying it here as well
  // would free it twice.
  const bool dict_in_stream = stream && inline_dict == stream->dict;
  if (stream && stream->objnum == 0) pdf_object::destroy(stream);
  if (!dict_in_stream && inline_dict && inline_dict->objnum == 0) pdf_object::destroy(inline_dict);
  stream = nullptr;
  inline_dict = nullptr;
}

// May delete this object, so a caller must not use the pointer afterwards unless the image is
// known to be cached.
void pdf_image::release() {
  // Nothing else holds a record without stream or over a direct stream.
  if (is_inline || !stream || stream->objnum == 0) vl_delete(this);
}

bool pdf_image::load_image_info(pdf_object_stream* image_stream, bool inline_flag) {
  stream = image_stream;
  is_inline = inline_flag ? 1 : 0;
  dict_t* dict = stream ? stream->dict : nullptr;
  if (!dict) {
    image_mask = 1;
    optional_content = nullptr;
    interpolate = height = width = 0;
    return true;
  }
  optional_content = pdf_object::get_dict(dict_t::get_element_value(dict, "OC"));
  // A missing ColorSpace is enough to count as a mask, whatever ImageMask says.
  image_mask = !dict_t::key_exist(dict, "ColorSpace") || dict_t::get_integer(dict, "ImageMask") != 0;
  interpolate = dict_t::get_integer(dict, "Interpolate");
  height = dict_t::get_integer(dict, "Height");
  width = dict_t::get_integer(dict, "Width");
  return true;
}

bool pdf_image::ensure_stream() {
  if (stream) return true;
  // Starts without data and dictionary; the setters supply both afterwards.
  stream = pdf_new_stream(nullptr, 0, nullptr);
  return stream != nullptr;
}

// Works in stages: dictionary entries chosen by the bitmap's depth, then the sample rows, then the
// soft mask if there is alpha, and only at the end the stream itself. An early return before that
// frees the unfinished dictionary through dict_holder.
void pdf_image::set_image(const vl_dib* bitmap) {
  if (!bitmap || bitmap->width < 1 || bitmap->height < 1 || !bitmap->get_buffer()) return;
  const int32_t w = bitmap->width;
  const int32_t h = bitmap->height;
  dict_holder dict{pdf_new_dictionary()};
  if (!dict.dict || !start_image_dict(dict.dict, w, h)) return;

  int64_t row_bytes = 0;
  enum { copy_rows, rgb_from_bgr, cmyk_bytes } layout = copy_rows;
  bool soft_mask = false;
  // One-bit rows are copied unchanged in all cases. A mask, two opaque colours and a transparent
  // colour differ only in the entries that tell a reader what the bits mean.
  if (bitmap->bpp == 1) {
    if (bitmap->kind == VL_DIB_KIND_MASK) {
      // Set bits of a mask bitmap are the painted ones, while an image mask paints its 0 samples
      // by default, hence the reversed decode.
      if (!dict_t::set_at_boolean(dict.dict, "ImageMask", true) || !set_decode_1_0(dict.dict)) return;
    } else {
      // Without a palette, 0 is black and 1 is white, both opaque, which leads to plain DeviceGray
      // below.
      const uint32_t color0 = bitmap->palette ? bitmap->palette[0] : 0xFF000000u;
      const uint32_t color1 = bitmap->palette ? bitmap->palette[1] : 0xFFFFFFFFu;
      const bool opaque0 = (color0 >> 24) != 0;
      const bool opaque1 = (color1 >> 24) != 0;
      if (opaque0 && opaque1) {
        if (bitmap->palette) {
          // Holds red, green and blue of index 0, then of index 1. The length 6 is passed along
          // because a colour byte may be 0, which would end a C string early.
          const char lookup[6] = {char(red_of(color0)), char(green_of(color0)), char(blue_of(color0)),
                                  char(red_of(color1)), char(green_of(color1)), char(blue_of(color1))};
          pdf_object_array* space = pdf_new_array();
          if (!space) return;
          const bool ok = pdf_object_array::add_name(space, vl_bytestring(vl_bytestring_view("Indexed"))) &&
                          pdf_object_array::add_name(space, vl_bytestring(vl_bytestring_view("DeviceRGB"))) &&
                          pdf_object_array::add_integer(space, 1) &&
                          pdf_object_array::add_string(space, vl_bytestring(vl_bytestring_view(lookup, 6)), true);
          if (!ok) {
            pdf_object::release(space);
            return;
          }
          if (!dict_t::set_at(dict.dict, "ColorSpace", space)) return;
        } else if (!set_name(dict.dict, "ColorSpace", "DeviceGray")) {
          return;
        }
      } else {
        // A stencil painting the opaque colour: 1 bits paint by default, so
        // a transparent colour 0 needs the decode flipped.
        if (!dict_t::set_at_boolean(dict.dict, "ImageMask", true)) return;
        // An image mask without Decode paints its 0 samples. If only colour 0 is opaque, that
        // already fits; if colour 0 is transparent, painting has to come from the 1 samples, and
        // [1 0] does that.
        if (!opaque0 && !set_decode_1_0(dict.dict)) return;
      }
    }
    if (!dict_t::set_at_integer(dict.dict, "BitsPerComponent", 1)) return;
    // Rows fill whole bytes: 9 pixels take (9 + 7) / 8 = 2 bytes. Further padding in the bitmap's
    // own rows is not copied.
    row_bytes = (w + 7) / 8;
  } else if (bitmap->bpp == 8) {
    if (bitmap->palette) {
      // 256 entries of three bytes make 768, matching the highest index 255 given to the Indexed
      // space below.
      uint8_t* lookup = static_cast<uint8_t*>(vl_alloc(768));
      if (!lookup) return;
      for (int32_t i = 0; i < 256; ++i) {
        const uint32_t c = bitmap->get_palette_entry(i);
        lookup[i * 3] = red_of(c);
        lookup[i * 3 + 1] = green_of(c);
        lookup[i * 3 + 2] = blue_of(c);
      }
      dict_t* lookup_dict = pdf_new_dictionary();
      if (!lookup_dict) {
        vl_free(lookup);
        return;
      }
      pdf_object_stream* lookup_stream = new_memory_stream(lookup, 768, lookup_dict);
      if (!lookup_stream) return;
      // The order of registration matters: the colour space array needs the number of the table,
      // and the image dictionary then needs the number of the array.
      const uint32_t lookup_number = register_object(document, lookup_stream);
      if (!lookup_number) return;
      pdf_object_array* space = pdf_new_array();
      if (!space) return;
      const bool ok = pdf_object_array::add_name(space, vl_bytestring(vl_bytestring_view("Indexed"))) &&
                      pdf_object_array::add_name(space, vl_bytestring(vl_bytestring_view("DeviceRGB"))) &&
                      pdf_object_array::add_integer(space, 255) &&
                      pdf_object_array::add_reference(space, document, lookup_number);
      if (!ok) {
        pdf_object::release(space);
        return;
      }
      const uint32_t space_number = register_object(document, space);
      if (!space_number || !dict_t::set_at_reference(dict.dict, "ColorSpace", document, space_number)) return;
    } else if (!set_name(dict.dict, "ColorSpace", "DeviceGray")) {
      return;
    }
    if (!dict_t::set_at_integer(dict.dict, "BitsPerComponent", 8)) return;
    row_bytes = w;
  } else if (bitmap->bpp == 32 && bitmap->is_cmyk()) {
    // Four ink bytes per pixel are written as they are.
    if (!set_name(dict.dict, "ColorSpace", "DeviceCMYK") || !dict_t::set_at_integer(dict.dict, "BitsPerComponent", 8))
      return;
    // Multiplied in 64 bits, so that a huge width reaches the size check below as its true value
    // instead of overflowing.
    row_bytes = int64_t(w) * 4;
    layout = cmyk_bytes;
  } else if (bitmap->bpp == 24 || bitmap->bpp == 32) {
    if (!set_name(dict.dict, "ColorSpace", "DeviceRGB") || !dict_t::set_at_integer(dict.dict, "BitsPerComponent", 8))
      return;
    row_bytes = int64_t(w) * 3;
    layout = rgb_from_bgr;
    // The fourth byte of a 32-bit pixel is kept only if the bitmap declares alpha; otherwise it is
    // skipped.
    soft_mask = bitmap->bpp == 32 && (bitmap->kind & VL_DIB_KIND_ALPHA) != 0;
  } else {
    return;
  }

  const int64_t total = row_bytes * h;
  // Stream lengths are int32_t, so larger images are refused before memory is taken. An RGB image
  // of 30000 x 30000 needs 2700000000 bytes, above the limit of 2147483647.
  if (total <= 0 || total > INT32_MAX) return;
  uint8_t* data = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(total)));
  if (!data) return;
  // Source bytes per pixel, 3 or 4 where it is used. One-bit bitmaps give 0 here but take the
  // memcpy path.
  const int32_t step = bitmap->bpp / 8;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = bitmap->get_scanline(y);
    uint8_t* out = data + row_bytes * y;
    if (layout == rgb_from_bgr) {
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* px = row + x * step;
        // Bitmap pixels store blue first, while DeviceRGB samples start with red.
        out[x * 3] = px[2];
        out[x * 3 + 1] = px[1];
        out[x * 3 + 2] = px[0];
      }
    } else {
      std::memcpy(out, row, static_cast<size_t>(row_bytes));
    }
  }

  // The alpha bytes become a gray image of the same size, which the SMask entry refers to.
  if (soft_mask) {
    bool made = false;
    uint8_t* alpha = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(w) * h));
    dict_t* mask_dict = alpha ? pdf_new_dictionary() : nullptr;
    if (mask_dict && start_image_dict(mask_dict, w, h) && set_name(mask_dict, "ColorSpace", "DeviceGray") &&
        dict_t::set_at_integer(mask_dict, "BitsPerComponent", 8)) {
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = bitmap->get_scanline(y);
        for (int32_t x = 0; x < w; ++x) alpha[size_t(y) * w + x] = row[x * 4 + 3];
      }
      pdf_object_stream* mask = new_memory_stream(alpha, w * h, mask_dict);
      // new_memory_stream has taken both pointers even if it failed. Without clearing them, the
      // cleanup below would free them a second time.
      alpha = nullptr;
      mask_dict = nullptr;
      const uint32_t number = mask ? register_object(document, mask) : 0;
      made = number && dict_t::set_at_reference(dict.dict, "SMask", document, number);
    }
    vl_free(alpha);
    pdf_object::release(mask_dict);
    // If the alpha cannot be stored, the whole image is given up rather than written as opaque.
    if (!made) {
      vl_free(data);
      return;
    }
  }

  if (!ensure_stream()) {
    vl_free(data);
    return;
  }
  pdf_object_stream::init_stream(stream, dict.take());
  if (!pdf_object_stream::set_data(stream, data, static_cast<int32_t>(total), true)) return;
  // The fields follow only once the stream has accepted the data, so they describe what it holds.
  image_mask = bitmap->kind == VL_DIB_KIND_MASK ? 1 : 0;
  width = w;
  height = h;
}

// Only the header information of the JPEG data is used. Besides returning the dictionary, it sets
// width, height and image_mask and makes sure that a stream exists; set_jpeg_image relies on that
// when it uses the stream without a check.
pdf_object_dictionary* pdf_image::build_jpeg_dict(const uint8_t* data, uint32_t length) {
  int32_t w = 0;
  int32_t h = 0;
  int32_t components = 0;
  int32_t bits = 0;
  int32_t transformed = 0;
  if (!vl_jpeg_read_info(data, length, &w, &h, &components, &bits, &transformed)) return nullptr;
  const char* space = components == 1 ? "DeviceGray" : components == 3 ? "DeviceRGB" : components == 4 ? "DeviceCMYK" : nullptr;
  // Other component counts have no device colour space: no usable image.
  if (!space) return nullptr;
  dict_holder dict{pdf_new_dictionary()};
  if (!dict.dict || !start_image_dict(dict.dict, w, h) || !set_name(dict.dict, "ColorSpace", space) ||
      !dict_t::set_at_integer(dict.dict, "BitsPerComponent", bits) || !set_name(dict.dict, "Filter", "DCTDecode"))
    return nullptr;
  // DCTDecode readers assume transformed colours for three components by default. Data stored
  // without a transform has to say so, or its RGB values would be converted as if they were YCbCr.
  if (!transformed) {
    dict_t* parms = pdf_new_dictionary();
    if (!parms) return nullptr;
    if (!dict_t::set_at_integer(parms, "ColorTransform", 0)) {
      pdf_object::release(parms);
      return nullptr;
    }
    if (!dict_t::set_at(dict.dict, "DecodeParms", parms)) return nullptr;
  }
  width = w;
  height = h;
  image_mask = 0;
  if (!ensure_stream()) return nullptr;
  return dict.take();
}

void pdf_image::set_jpeg_image(const uint8_t* data, uint32_t length) {
  // The length is stored as int32_t both in the dictionary and in the stream.
  if (length > INT32_MAX) return;
  dict_t* dict = build_jpeg_dict(data, length);
  if (!dict) return;
  uint8_t* copy = static_cast<uint8_t*>(vl_alloc(length));
  if (!copy || !dict_t::set_at_integer(dict, "Length", static_cast<int32_t>(length))) {
    vl_free(copy);
    pdf_object::release(dict);
    return;
  }
  // The stream gets its own copy, so the caller keeps its buffer and may free it.
  std::memcpy(copy, data, length);
  // Not set_data: that would drop the "DCTDecode" filter the data needs.
  pdf_object_stream::init_stream(stream, dict);
  stream->generation = -1;
  stream->data_buffer = copy;
  stream->data_length = static_cast<int32_t>(length);
}

void pdf_image_install_hooks() {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  hooks.image_create = hook_create;
  hooks.image_destroy = hook_destroy;
}
