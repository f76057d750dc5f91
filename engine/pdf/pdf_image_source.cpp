/*
 * Decodes an image stream and delivers its pixels row by row, either at full size or scaled and
 * clipped. load has to succeed first: it reads the colour data, decodes, fixes the output format
 * and builds palette and mask, each step using fields set before. Raw rows come from a decoded
 * bitmap, a scanline decoder or the plain stream bytes, and source_row hides which. Converted rows
 * go into buffers that the object reuses, so a returned row holds only until the next request. A
 * mask is a second source, loaded in the same way.
 */
#include "engine/pdf/pdf_image_source.h"

#include <cmath>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_pause.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/codec/vl_fax_decoder.h"
#include "engine/codec/vl_flate.h"
#include "engine/codec/vl_jbig2.h"
#include "engine/codec/vl_jpeg.h"
#include "engine/codec/vl_jpx_decoder.h"
#include "engine/codec/vl_scanline_decoder.h"
#include "engine/pdf/pdf_colorspace.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_filters.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_stream_acc.h"

namespace {

using dict_t = pdf_object_dictionary;

uint8_t to_byte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(std::lround(v * 255));
}

uint32_t argb_of(float r, float g, float b) {
  return 0xFF000000u | uint32_t(to_byte(r)) << 16 | uint32_t(to_byte(g)) << 8 | to_byte(b);
}

bool module_enabled(int index) {
  vl_codec_module_mgr* modules = vl_codec_modules();
  return modules && modules->modules[index];
}

// The last filter name of "Filter" (a name or an array of names).
vl_bytestring last_filter(const dict_t* dict) {
  // With several filters, the last one describes the image data itself: an array of FlateDecode
  // and JPXDecode gives JPXDecode.
  pdf_object* filter = dict_t::get_element_value(dict, "Filter");
  if (pdf_object_array* array = pdf_as_array(filter)) {
    const int32_t n = pdf_object_array::get_count(array);
    return n > 0 ? pdf_object_array::get_string(array, n - 1) : vl_bytestring();
  }
  return pdf_as_name(filter) ? pdf_object::get_string(filter) : vl_bytestring();
}

bool name_is(const vl_bytestring& name, const char* text) {
  return vl_bytestring_view(name.c_str(), name.get_length()).to_std() == text;
}

// The value is 0xAARRGGBB and is written low byte first, as blue, green, red. A one-byte target
// receives only the low byte, which carries an index or a mask value.
void put_pixel(uint8_t* dest, int32_t bytes, uint32_t value) {
  switch (bytes) {
    case 1:
      dest[0] = static_cast<uint8_t>(value);
      break;
    case 3:
      dest[0] = static_cast<uint8_t>(value);
      dest[1] = static_cast<uint8_t>(value >> 8);
      dest[2] = static_cast<uint8_t>(value >> 16);
      break;
    default:
      // On a little-endian machine this gives the order blue, green, red, alpha.
      std::memcpy(dest, &value, 4);
      break;
  }
}

}  // namespace

// The offset counts bits from the start of the row, highest bit of each byte first. With 2 bits at
// offset 10, byte 1 is shifted right by 6 - 2 = 4, which gives its second pair. Offsets must be
// multiples of the width, so that no sample below 8 bits straddles two bytes. Widths not listed
// here read as 0.
uint32_t vl_read_component(const uint8_t* row, uint64_t offset, uint32_t bits) {
  const uint8_t* byte = row + offset / 8;
  switch (bits) {
    case 1:
      return (*byte >> (7 - offset % 8)) & 1;
    case 2:
      return (*byte >> (6 - offset % 8)) & 3;
    case 4:
      return (offset % 8) ? (*byte & 15) : (*byte >> 4);
    case 8:
      return *byte;
    case 16:
      return uint32_t(byte[0]) << 8 | byte[1];
    default:
      return 0;
  }
}

// The stream, its dictionary, the page data and the colour space are only borrowed and are not
// freed here.
pdf_image_source::~pdf_image_source() {
  vl_delete(stream_acc);
  vl_free(line_buffer);
  vl_free(argb_buffer);
  vl_free(comp_table);
  vl_delete(decoded_bitmap);
  vl_delete(decoder);
}

// The order of steps is fixed: colour info gives the component count and depth for the row size,
// the row size limits the decoding, and the decoder may still change components and depth before
// the output format is chosen from them.
bool pdf_image_source::load(pdf_doc_page_data* data, const pdf_object_stream* image_stream,
                            pdf_image_source** mask_out, uint32_t* matte_out, pdf_object_dictionary* resources,
                            bool std_conversion) {
  if (mask_out) *mask_out = nullptr;
  if (matte_out) *matte_out = 0xFFFFFFFFu;
  if (!image_stream || !image_stream->dict) return false;
  page_data = data;
  stream = image_stream;
  dict = image_stream->dict;
  width = dict_t::get_integer(dict, "Width");
  height = dict_t::get_integer(dict, "Height");
  if (width < 1 || width > 65535 || height < 1 || height > 65535) return false;
  if (!load_color_info(resources)) return false;

  // Length of a packed row: 3 components of 8 bits at width 5 give (120 + 7) / 8 = 15 bytes. The
  // 64-bit products let it refuse images whose total size does not fit 32 bits. While depth or
  // component count is still 0, as for a JPX image without ColorSpace, it succeeds and leaves the
  // row size alone.
  auto compute_row_bytes = [this]() {
    if (!bpc || !components) return true;
    const uint64_t per_pixel = uint64_t(components) * bpc;
    const uint64_t bits = per_pixel * uint32_t(width) + 7;
    if (per_pixel > UINT32_MAX || bits > UINT32_MAX || (bits / 8) * uint32_t(height) > UINT32_MAX) return false;
    row_bytes_ = static_cast<uint32_t>(bits / 8);
    return true;
  };
  if (!compute_row_bytes()) return false;
  stream_acc = vl_new<pdf_stream_acc>();
  if (!stream_acc) return false;
  const uint64_t estimate = uint64_t(row_bytes_) * uint32_t(height);
  // Decoding stops at what the image's rows can hold.
  stream_acc->set_output_limit(estimate);
  stream_acc->load_all_data(stream, false, estimate <= UINT32_MAX ? uint32_t(estimate) : 0, true);
  if (!stream_acc->get_data() || stream_acc->get_size() == 0) return false;
  // Fax data has one bit per sample whatever BitsPerComponent says, so the row size has to be
  // computed again.
  if (name_is(stream_acc->get_image_filter(), "CCITTFaxDecode")) {
    bpc = 1;
    if (!compute_row_bytes()) return false;
  }
  if (!create_decoder()) return false;

  const uint32_t pixel_bits = components * bpc;
  if (image_mask) {
    bpp = 1;
    kind = VL_DIB_KIND_MASK;
  } else {
    // Pixels of 2 to 8 bits are widened to one index byte, larger ones become 24-bit colour. Three
    // components of 2 bits make 6 and stay an index; three of 4 bits make 12 and do not.
    bpp = pixel_bits == 1 ? 1 : (pixel_bits <= 8 ? 8 : 24);
    kind = 0;
  }
  // Rows are padded to multiples of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes.
  pitch = (bpp * width + 31) / 32 * 4;
  // Remembers the size of line_buffer, because pitch changes below when a colour key asks for
  // 32-bit rows.
  line_pitch_ = pitch;
  line_buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(pitch)));
  if (!line_buffer) return false;
  std::memset(line_buffer, 0, static_cast<size_t>(pitch));

  if (std_conversion && colorspace) {
    (void)colorspace->enable_std_conversion(true);
    // The switch is held by the colour space, not by this object, so each exit from here on has to
    // turn it off again. It covers the palette and the matte colour.
    std_conversion_ = 1;
  }
  build_palette_entries();
  // A colour key needs alpha, so the output becomes 32 bits whatever the source depth. line_buffer
  // stays in use for the converted colours before alpha is added.
  if (color_key) {
    bpp = 32;
    kind = VL_DIB_KIND_ALPHA;
    pitch = width * 4;
    argb_buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(pitch)));
    if (!argb_buffer) {
      if (std_conversion_) (void)colorspace->enable_std_conversion(false);
      return false;
    }
  }
  // A mask that cannot be loaded gives null and does not fail the image. The caller receives the
  // mask object and has to delete it.
  if (mask_out) *mask_out = load_mask(matte_out);
  if (std_conversion_) {
    (void)colorspace->enable_std_conversion(false);
    std_conversion_ = 0;
  }
  return true;
}

// Has three outcomes: an image with a colour space gets its decode ranges and perhaps a colour
// key, a JPX image without one waits for the codestream, and anything else is treated as a one-bit
// stencil.
bool pdf_image_source::load_color_info(pdf_object_dictionary* resources) {
  if (dict_t::get_integer(dict, "ImageMask") != 0) image_mask = 1;
  pdf_object* space = dict_t::get_element_value(dict, "ColorSpace");
  if (!image_mask && space) {
    colorspace = page_data ? page_data->get_colorspace(space, resources) : nullptr;
    if (!colorspace) return false;
    bpc = static_cast<uint32_t>(dict_t::get_integer(dict, "BitsPerComponent"));
    family = colorspace->family;
    components = colorspace->components > 0 ? uint32_t(colorspace->components) : 0;
    if (!components) return false;
    comp_table = static_cast<component_entry*>(vl_alloc_array(components, sizeof(component_entry)));
    if (!comp_table) return false;
    std::memset(comp_table, 0, sizeof(component_entry) * components);
    if (bpc != 0) {
      const double max = bpc < 64 ? std::ldexp(1.0, int(bpc)) - 1 : 0;
      const bool indexed = family == pdf_colorspace::family_indexed;
      pdf_object_array* decode = dict_t::get_array(dict, "Decode");
      for (uint32_t i = 0; i < components; ++i) {
        float value = 0;
        float def_min = 0;
        float def_max = 1;
        (void)colorspace->get_default_value(int32_t(i), value, def_min, def_max);
        // An Indexed sample is an index and not a fraction, so its default range runs from 0 to
        // the largest sample, which makes the step 1.
        if (indexed) def_max = float(max);
        float lo = def_min;
        float hi = def_max;
        if (decode) {
          lo = pdf_object_array::get_number(decode, int32_t(2 * i));
          hi = pdf_object_array::get_number(decode, int32_t(2 * i + 1));
          // Only a Decode array that differs from the defaults clears the flag. The direct copies
          // in translate_row and the cases without a palette depend on it.
          if (lo != def_min || hi != def_max) default_decode = 0;
        }
        comp_table[i].decode_min = lo;
        // Spreads the samples 0 to max evenly over lo to hi. For 8 bits and a Decode of [1 0], the
        // step is -1/255, so sample 255 gives 0.
        comp_table[i].decode_step = max > 0 ? float((hi - lo) / max) : 0;
      }
      if (dict_t::key_exist(dict, "SMask")) return true;  // a soft mask wins over "Mask"
      pdf_object_array* key = pdf_as_array(dict_t::get_element_value(dict, "Mask"));
      // The key needs a lower and an upper bound for each component; a shorter array is ignored. A
      // Mask that is a stream is not an array and is left to load_mask.
      if (key && pdf_object_array::get_count(key) >= int32_t(2 * components)) {
        for (uint32_t i = 0; i < components; ++i) {
          comp_table[i].key_min = pdf_object_array::get_integer(key, int32_t(2 * i));
          comp_table[i].key_max = pdf_object_array::get_integer(key, int32_t(2 * i + 1));
        }
        color_key = 1;
      }
    }
    return true;
  }
  if (!image_mask && name_is(last_filter(dict), "JPXDecode")) return true;  // the codestream has the colour
  image_mask = 1;
  bpc = 1;
  components = 1;
  pdf_object_array* decode = dict_t::get_array(dict, "Decode");
  // The first number decides for a stencil: 0, or no array, means that 0 samples paint, and
  // anything else that 1 samples do.
  default_decode = !(decode && pdf_object_array::get_number(decode, 0) != 0);
  return true;
}

// Chooses the decoder by the image filter that the stream accessor reports. An empty name means
// plain samples, which source_row reads directly. JPX and JBIG2 are decoded whole into
// decoded_bitmap, the other known filters row by row through decoder, and an unknown filter fails
// the load.
bool pdf_image_source::create_decoder() {
  const vl_bytestring& filter = stream_acc->get_image_filter();
  const uint8_t* data = stream_acc->get_data();
  const uint32_t size = stream_acc->get_size();
  const dict_t* params = stream_acc->get_image_params();
  if (filter.get_length() == 0) return true;
  if (name_is(filter, "JPXDecode")) return decode_jpx();
  if (name_is(filter, "JBIG2Decode")) return decode_jbig2();
  if (name_is(filter, "CCITTFaxDecode")) {
    decoder = pdf_create_fax_decoder(data, size, width, height, params);
  } else if (name_is(filter, "DCTDecode")) {
    int32_t transform = 1;
    if (params && dict_t::key_exist(params, "ColorTransform")) transform = dict_t::get_integer(params, "ColorTransform");
    decoder = vl_jpeg_create_decoder(data, size, width, height, int32_t(components), transform);
  } else if (name_is(filter, "FlateDecode")) {
    decoder = pdf_create_flate_decoder(data, size, width, height, int32_t(components), int32_t(bpc), params);
  } else {
    return false;
  }
  if (!decoder) return false;
  // The pixel readers index by depth and component count without checking the row end, so a
  // decoder with shorter rows is refused here. 100 pixels of 3 components at 8 bits need at least
  // 300 bytes.
  const uint64_t needed = (uint64_t(bpc) * components * uint32_t(decoder->output_width) + 7) / 8;
  return decoder->pitch >= 0 && uint64_t(decoder->pitch) >= needed;
}

// Decodes the whole codestream and then adapts the fields to the result: the component count comes
// from the codestream, the depth becomes 8, and the colour space may be dropped or supplied. load
// must therefore choose the output format afterwards.
bool pdf_image_source::decode_jpx() {
  if (!module_enabled(vl_codec_module_mgr::kJpxModule)) return false;
  vl_jpx_decoder* jpx = vl_jpx_decoder_create(colorspace ? 0 : 1);
  if (!jpx) return false;
  // Destroys the decoder on each return below, so the image and its component records can be used
  // only within this function.
  struct releaser {
    vl_jpx_decoder* d;
    ~releaser() { d->destroy(); }
  } release{jpx};
  const uint32_t size = stream_acc->get_size();
  if (size > INT32_MAX || !jpx->decode(stream_acc->get_data(), int32_t(size))) return false;
  const opj_image_t* image = jpx->image();
  if (!image || image->numcomps == 0 || !image->comps) return false;
  const int32_t n = int32_t(image->numcomps);
  const int32_t w = int32_t(image->comps[0].w);
  const int32_t h = int32_t(image->comps[0].h);
  // A larger picture is accepted, and only its upper left part of width x height is read. A
  // smaller one would leave rows too short.
  if (w < width || h < height) return false;
  bool bgr = false;
  if (colorspace) {
    if (n != colorspace->components) return false;
    if (colorspace->family == pdf_colorspace::family_device_rgb) {
      // The pixels are written in BGR order below and need no conversion. Without a colour space,
      // get_scanline and convert_pixel pass them on as they are.
      colorspace = nullptr;
      family = 0;
      bgr = true;
    }
  } else if (n == 3) {
    bgr = true;
  } else if (n == 4) {
    pdf_doc_hooks& hooks = pdf_get_doc_hooks();
    // Four components without a ColorSpace entry are taken as CMYK.
    colorspace = hooks.colorspace_get_stock ? hooks.colorspace_get_stock("DeviceCMYK", 10) : nullptr;
    if (colorspace) family = colorspace->family;
  }
  components = uint32_t(n);
  if (colorspace && !comp_table) {
    comp_table = static_cast<component_entry*>(vl_alloc_array(components, sizeof(component_entry)));
    if (!comp_table) return false;
    // No Decode array was read for a colour space chosen here, so samples 0 to 255 simply map to 0
    // to 1, with no key range.
    for (uint32_t i = 0; i < components; ++i) comp_table[i] = {0, 1.0f / 255, 0, 0};
  }
  int32_t format = VL_DIB_RGB;
  int32_t bitmap_width = w;
  if (n == 1) {
    format = VL_DIB_8BPP_RGB;
  } else if (n == 4) {
    format = VL_DIB_RGB32;
  } else if (n > 4) {
    // More than four components are kept in 24-bit rows that serve as plain byte storage. Ten
    // pixels of 5 components need 50 bytes, so (50 + 2) / 3 = 17 pixels, or 51 bytes, are
    // reserved.
    bitmap_width = int32_t((int64_t(w) * n + 2) / 3);
  }
  int32_t offsets[4] = {0, 1, 2, 3};
  int32_t* offset_table = offsets;
  int32_t* many = nullptr;
  if (n > 4) {
    many = static_cast<int32_t*>(vl_alloc_array(size_t(n), sizeof(int32_t)));
    if (!many) return false;
    for (int32_t k = 0; k < n; ++k) many[k] = k;
    offset_table = many;
  }
  // With the offsets 2, 1, 0 the first component, red, lands in the third byte of a pixel.
  if (bgr) std::swap(offset_table[0], offset_table[2]);
  decoded_bitmap = vl_new<vl_dib>();
  bool ok = decoded_bitmap && decoded_bitmap->create(bitmap_width, h, format) &&
            jpx->output(decoded_bitmap->get_buffer(), decoded_bitmap->pitch, offset_table);
  vl_free(many);
  if (!ok) {
    vl_delete(decoded_bitmap);
    decoded_bitmap = nullptr;
    return false;
  }
  // Moves an index held in the upper bits down to its own value: with 4 bits, 0xF0 becomes 15.
  // This has to happen before bpc is set to 8, which loses the original depth.
  if (family == pdf_colorspace::family_indexed && bpc > 0 && bpc < 8) {
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = decoded_bitmap->get_scanline(y);
      for (int32_t x = 0; x < decoded_bitmap->pitch; ++x) row[x] = uint8_t(row[x] >> (8 - bpc));
    }
  }
  bpc = 8;
  row_bytes_ = uint32_t(components) * uint32_t(width);
  return true;
}

bool pdf_image_source::decode_jbig2() {
  if (!module_enabled(vl_codec_module_mgr::kJbig2Module)) return false;
  // Stays empty when there is no JBIG2Globals entry, as shared segments are optional.
  pdf_stream_acc globals;
  const dict_t* params = stream_acc->get_image_params();
  if (pdf_object_stream* g = pdf_as_stream(dict_t::get_element_value(params, "JBIG2Globals"))) {
    globals.load_all_data(g, false, 0, false);
  }
  decoded_bitmap = vl_new<vl_dib>();
  if (!decoded_bitmap || !decoded_bitmap->create(width, height, image_mask ? VL_DIB_1BPP_MASK : VL_DIB_1BPP_RGB)) {
    vl_delete(decoded_bitmap);
    decoded_bitmap = nullptr;
    return false;
  }
  if (!vl_jbig2_decode(width, height, stream_acc->get_data(), stream_acc->get_size(), globals.get_data(),
                       globals.get_size(), decoded_bitmap->get_buffer(), decoded_bitmap->pitch)) {
    // A partly decoded bitmap must not remain, because source_row prefers decoded_bitmap to any
    // other source.
    vl_delete(decoded_bitmap);
    decoded_bitmap = nullptr;
    return false;
  }
  return true;
}

// Computes the colour of each packed pixel value in advance, for images of up to 8 bits per pixel.
// color_at splits an index the way index_of packs it, with component 0 in the lowest bits; the two
// must stay in step. No palette is made where the bare values already mean black and white or
// 8-bit gray.
void pdf_image_source::build_palette_entries() {
  const uint32_t pixel_bits = components * bpc;
  if (!colorspace || !comp_table || pixel_bits > 8 || pixel_bits == 0) return;
  float stack_values[16];
  float* values = stack_values;
  if (components > 16) {
    values = static_cast<float*>(vl_alloc_array(components, sizeof(float)));
    if (!values) return;
  }
  auto color_at = [&](uint32_t index) {
    for (uint32_t i = 0; i < components; ++i) {
      const uint32_t v = (index >> (i * bpc)) & ((1u << bpc) - 1);
      values[i] = comp_table[i].decode_min + float(v) * comp_table[i].decode_step;
    }
    float r = 0;
    float g = 0;
    float b = 0;
    (void)colorspace->get_rgb(values, r, g, b);
    return argb_of(r, g, b);
  };
  if (pixel_bits == 1) {
    if (!(default_decode && family == pdf_colorspace::family_device_gray)) {
      const uint32_t c0 = color_at(0);
      const uint32_t c1 = color_at(1);
      // Black for 0 and white for 1 is what the row functions assume without a palette, so none is
      // stored.
      if (!(c0 == 0xFF000000u && c1 == 0xFFFFFFFFu)) {
        palette = static_cast<uint32_t*>(vl_alloc_array(2, sizeof(uint32_t)));
        if (palette) {
          palette[0] = c0;
          palette[1] = c1;
        }
      }
    }
  } else if (!(family == pdf_colorspace::family_device_gray && bpc == 8 && default_decode)) {
    // Gray of 2 or 4 bits needs a palette too: sample 15 of a 4-bit image is white, but as a bare
    // index byte it would be almost black.
    const uint32_t count = 1u << pixel_bits;
    // Palettes below 8 bits fill the first entries of a 256-entry table.
    palette = static_cast<uint32_t*>(vl_alloc_array(256, sizeof(uint32_t)));
    if (palette) {
      for (uint32_t i = 0; i < 256; ++i) palette[i] = i < count ? color_at(i) : 0xFF000000u;
    }
  }
  if (values != stack_values) vl_free(values);
}

// SMask takes precedence over Mask, as in load_color_info. If SMask is a stream that fails to
// load, the result is null and Mask is not tried.
pdf_image_source* pdf_image_source::load_mask(uint32_t* matte_out) {
  if (matte_out) *matte_out = 0xFFFFFFFFu;
  if (pdf_object_stream* smask = pdf_as_stream(dict_t::get_element_value(dict, "SMask"))) {
    pdf_object_array* matte = smask->dict ? dict_t::get_array(smask->dict, "Matte") : nullptr;
    // Matte is given in the colour space of this image, not of the mask, so it is converted here.
    // The result has its top byte cleared, which keeps even a white matte, 0x00FFFFFF, apart from
    // the 0xFFFFFFFF that means none.
    if (matte && colorspace && matte_out) {
      float stack_values[16] = {};
      float* values = stack_values;
      if (components > 16) values = static_cast<float*>(vl_alloc_array(components, sizeof(float)));
      if (values) {
        for (uint32_t i = 0; i < components; ++i) values[i] = pdf_object_array::get_number(matte, int32_t(i));
        float r = 0;
        float g = 0;
        float b = 0;
        (void)colorspace->get_rgb(values, r, g, b);
        *matte_out = argb_of(r, g, b) & 0x00FFFFFFu;
        if (values != stack_values) vl_free(values);
      }
    }
    return load_mask_source(smask);
  }
  if (pdf_object_stream* mask = pdf_as_stream(dict_t::get_element_value(dict, "Mask"))) return load_mask_source(mask);
  return nullptr;
}

pdf_image_source* pdf_image_source::load_mask_source(const pdf_object_stream* mask) {
  pdf_image_source* source = vl_new<pdf_image_source>();
  if (!source) return nullptr;
  // With a null mask_out, load does not look for a mask of the mask. This ends the nesting even if
  // a mask refers to itself.
  if (!source->load(page_data, mask, nullptr, nullptr, nullptr, true)) {
    vl_delete(source);
    return nullptr;
  }
  return source;
}

// Past the end, a decoded bitmap repeats its last row, whereas plain stream data gives null as
// soon as a row is not completely there. Callers have to handle null.
const uint8_t* pdf_image_source::source_row(int32_t line) const {
  if (line < 0) return nullptr;
  if (decoded_bitmap) return decoded_bitmap->get_scanline(line < decoded_bitmap->height ? line : decoded_bitmap->height - 1);
  if (decoder) return decoder->get_scanline(line);
  if (!stream_acc || !row_bytes_) return nullptr;
  const uint64_t start = uint64_t(line) * row_bytes_;
  if (start + row_bytes_ > stream_acc->get_size()) return nullptr;
  return stream_acc->get_data() + start;
}

// Without a palette the index is itself the gray level: 0x80 gives 0xFF808080.
uint32_t pdf_image_source::color_of_index(uint32_t index) const {
  if (palette) return palette[index & 255];
  const uint32_t v = index & 255;
  return 0xFF000000u | v << 16 | v << 8 | v;
}

// Meant for pixels of at most 8 bits. Component 0 goes into the lowest bits: the 2-bit samples 3,
// 1, 2 give 3 | 1 << 2 | 2 << 4 = 39.
uint32_t pdf_image_source::index_of(const uint8_t* src, int32_t x) const {
  if (bpc == 8 && components == 1) return src[x];
  uint32_t index = 0;
  const uint64_t base = uint64_t(x) * components * bpc;
  for (uint32_t i = 0; i < components; ++i) index |= vl_read_component(src, base + uint64_t(i) * bpc, bpc) << (i * bpc);
  return index;
}

// A pixel counts as transparent only if each of its three bytes lies within the range of its
// component, bounds included. With 250 to 255 for all three, (250, 255, 252) matches and (249,
// 255, 252) does not.
bool pdf_image_source::key_alpha_zero(const uint8_t* src, int32_t x) const {
  if (!color_key || components != 3 || bpc != 8) return false;
  const uint8_t* p = src + size_t(x) * 3;
  for (int i = 0; i < 3; ++i) {
    if (p[i] < comp_table[i].key_min || p[i] > comp_table[i].key_max) return false;
  }
  return true;
}

// Converts a single pixel to blue, green, red. Without a colour space the bytes are already in
// that order, and a single component is repeated for all three.
void pdf_image_source::convert_pixel(const uint8_t* src, int32_t x, uint8_t* bgr) const {
  if (!colorspace) {
    const uint8_t* p = src + size_t(x) * components * (bpc / 8);
    bgr[0] = p[0];
    bgr[1] = components > 1 ? p[1] : p[0];
    bgr[2] = components > 2 ? p[2] : p[0];
    return;
  }
  if (bpc == 8) {
    uint8_t stack_pixel[16];
    const uint8_t* p = src + size_t(x) * components;
    const uint8_t* use = p;
    if (!default_decode && components <= 16) {
      for (uint32_t i = 0; i < components; ++i) stack_pixel[i] = uint8_t(255 - p[i]);
      use = stack_pixel;
    }
    colorspace->translate_image_line(bgr, use, 1, width, height);
    return;
  }
  float stack_values[16];
  float* values = components > 16 ? static_cast<float*>(vl_alloc_array(components, sizeof(float))) : stack_values;
  if (!values) {
    // The row functions cannot report an error, so a pixel without working memory comes out black.
    bgr[0] = bgr[1] = bgr[2] = 0;
    return;
  }
  const uint64_t base = uint64_t(x) * components * bpc;
  for (uint32_t i = 0; i < components; ++i) {
    const uint32_t v = vl_read_component(src, base + uint64_t(i) * bpc, bpc);
    // Applies the Decode range: a 4-bit sample of 15 with a minimum of 0 and a step of 1/15
    // becomes 1.
    values[i] = comp_table[i].decode_min + float(v) * comp_table[i].decode_step;
  }
  float r = 0;
  float g = 0;
  float b = 0;
  (void)colorspace->get_rgb(values, r, g, b);
  bgr[0] = to_byte(b);
  bgr[1] = to_byte(g);
  bgr[2] = to_byte(r);
  if (values != stack_values) vl_free(values);
}

// Goes from the cheapest way to the most general: RGB with the default decode is only reordered
// and rescaled, other 8-bit data is handed to the colour space as a whole line, and the rest is
// converted pixel by pixel. A colour space must be set, which get_scanline checks before the call.
void pdf_image_source::translate_row(uint8_t* dest, const uint8_t* src) const {
  const bool rgb_family = family == pdf_colorspace::family_device_rgb || family == pdf_colorspace::family_cal_rgb;
  if (default_decode && rgb_family && components == 3) {
    if (bpc == 8) {
      for (int32_t x = 0; x < width; ++x) {
        dest[x * 3] = src[x * 3 + 2];
        dest[x * 3 + 1] = src[x * 3 + 1];
        dest[x * 3 + 2] = src[x * 3];
      }
    } else if (bpc == 16) {
      for (int32_t x = 0; x < width; ++x) {
        // Samples of 16 bits store the high byte first, so the offsets 0, 2 and 4 pick the high
        // bytes and the low ones are dropped.
        dest[x * 3] = src[x * 6 + 4];
        dest[x * 3 + 1] = src[x * 6 + 2];
        dest[x * 3 + 2] = src[x * 6];
      }
    } else {
      const uint32_t max = bpc < 32 ? (1u << bpc) - 1 : 0;
      for (int32_t x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
          uint32_t v = vl_read_component(src, (uint64_t(x) * 3 + c) * bpc, bpc);
          if (v > max) v = max;
          // Scales to 8 bits, for example 10 of 15 to 10 * 255 / 15 = 170. The index 2 - c puts
          // component 0, red, into the last byte.
          dest[x * 3 + 2 - c] = max ? uint8_t(v * 255 / max) : 0;
        }
      }
    }
    return;
  }
  if (default_decode && bpc == 8) {
    colorspace->translate_image_line(dest, src, width, width, height);
    return;
  }
  for (int32_t x = 0; x < width; ++x) convert_pixel(src, x, dest + x * 3);
}

// Returns a row in the format that load has chosen. The pointer leads to a shared row buffer or
// straight into the source, so callers should read it before the next call and not write to it.
uint8_t* pdf_image_source::get_scanline(int32_t line) const {
  const uint8_t* src = source_row(line);
  if (!src) {
    uint8_t* out = argb_buffer ? argb_buffer : line_buffer;
    // An unreadable row is filled with 255 instead of being reported as null. Each buffer is
    // cleared by its own size, since pitch describes argb_buffer when there is one.
    std::memset(out, 255, size_t(argb_buffer ? pitch : line_pitch_));
    return out;
  }
  const uint32_t pixel_bits = components * bpc;
  if (image_mask || pixel_bits == 1) {
    const size_t bytes = size_t((width + 7) / 8);
    if (image_mask && default_decode) {
      // By default a 0 sample paints, while a mask bitmap marks painted pixels with set bits, so
      // the row is inverted.
      for (size_t i = 0; i < bytes; ++i) line_buffer[i] = uint8_t(~src[i]);
      return line_buffer;
    }
    if (color_key && !image_mask) {
      const uint32_t c0 = palette ? palette[0] : 0xFF000000u;
      const uint32_t c1 = palette ? palette[1] : 0xFFFFFFFFu;
      uint32_t* out = reinterpret_cast<uint32_t*>(argb_buffer);
      for (int32_t x = 0; x < width; ++x) {
        const bool set = (src[x / 8] >> (7 - x % 8)) & 1;
        // One-bit samples need no full range test. A key of [0 0] clears only the zeros, [1 1]
        // only the ones, and [0 1] clears both.
        if (set) out[x] = comp_table[0].key_max == 1 ? 0 : c1;
        else out[x] = comp_table[0].key_min == 0 ? 0 : c0;
      }
      return argb_buffer;
    }
    std::memcpy(line_buffer, src, bytes);
    return line_buffer;
  }
  if (pixel_bits > 8) {
    const uint8_t* converted = src;
    if (colorspace) {
      translate_row(line_buffer, src);
      converted = line_buffer;
    }
    // Without a colour space the row is returned straight from the source, with no copy made.
    if (!color_key) return const_cast<uint8_t*>(converted);
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = argb_buffer + size_t(x) * 4;
      p[0] = converted[x * 3];
      p[1] = converted[x * 3 + 1];
      p[2] = converted[x * 3 + 2];
      // The key is tested on the source bytes, not on the converted colours.
      p[3] = key_alpha_zero(src, x) ? 0 : 255;
    }
    return argb_buffer;
  }
  if (color_key) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t index = index_of(src, x);
      // A 32-bit row has no palette to go with it, so the colour has to be looked up here.
      const uint32_t color = color_of_index(index);
      const bool clear = int64_t(index) >= comp_table[0].key_min && int64_t(index) <= comp_table[0].key_max;
      uint8_t* p = argb_buffer + size_t(x) * 4;
      p[0] = uint8_t(color);
      p[1] = uint8_t(color >> 8);
      p[2] = uint8_t(color >> 16);
      p[3] = clear ? 0 : 255;
    }
    return argb_buffer;
  }
  if (bpc == 8) {
    std::memcpy(line_buffer, src, size_t(width));
  } else {
    // Shallower samples are spread to one index byte per pixel: at 4 bits, the byte 0x3A becomes 3
    // and 10.
    for (int32_t x = 0; x < width; ++x) line_buffer[x] = uint8_t(index_of(src, x));
  }
  return line_buffer;
}

// Writes clip_width pixels of a row that would be dest_width pixels wide after scaling, starting
// at clip_left. Each takes one source pixel, without averaging. Fewer than 8 bits per target pixel
// count as one byte.
void pdf_image_source::downsample_scanline(int32_t line, uint8_t* dest, int32_t dest_bpp, int32_t dest_width,
                                           bool flip_x, int32_t clip_left, int32_t clip_width) const {
  const int32_t bytes = dest_bpp / 8 > 0 ? dest_bpp / 8 : 1;
  if (!dest || dest_width <= 0 || clip_width <= 0) return;
  const uint8_t* src = source_row(line);
  if (!src) {
    std::memset(dest, 255, size_t(clip_width) * size_t(bytes));
    return;
  }
  // 64-bit positions: (clip left + i) x width overflows 32 bits when zoomed.
  auto source_x = [&](int32_t i, bool wide) -> int32_t {
    int64_t x;
    // The two ways of mirroring round differently, and this one serves pixels above 8 bits. For
    // 100 pixels scaled to 40, with clip_left 10 and i = 2, it gives 100 * 27 / 40 = 67, while the
    // other gives 99 - 30 = 69.
    if (flip_x && wide) {
      x = int64_t(width) * (int64_t(dest_width) - clip_left - 1 - i) / dest_width;
    } else {
      x = (int64_t(clip_left) + i) * width / dest_width;
      if (flip_x) x = width - 1 - x;
    }
    // Keeps the read inside the source row even if the clip reaches beyond dest_width.
    if (x < 0) x = 0;
    if (x >= width) x = width - 1;
    return int32_t(x);
  };
  const uint32_t pixel_bits = components * bpc;
  if (image_mask || pixel_bits == 1) {
    // Colours for a 0 bit and a 1 bit. A keyed value becomes 0, fully transparent. Without a key,
    // the palette is used only for targets of more than one byte; a one-byte target gets 0 or 255.
    const uint32_t c0 = color_key ? (comp_table[0].key_min == 0 ? 0u : (palette ? palette[0] : 0xFF000000u))
                                  : (palette && bytes > 1 ? palette[0] : 0xFF000000u);
    const uint32_t c1 = color_key ? (comp_table[0].key_max == 1 ? 0u : (palette ? palette[1] : 0xFFFFFFFFu))
                                  : (palette && bytes > 1 ? palette[1] : 0xFFFFFFFFu);
    for (int32_t i = 0; i < clip_width; ++i) {
      const int32_t x = source_x(i, false);
      const bool set = (src[x / 8] >> (7 - x % 8)) & 1;
      uint32_t value;
      // Agrees with the inversion in get_scanline: with the default decode, a 1 bit stays
      // unpainted and a 0 bit gives 0xFFFFFFFF.
      if (image_mask) value = (set == bool(default_decode)) ? 0u : 0xFFFFFFFFu;
      else value = set ? c1 : c0;
      put_pixel(dest + size_t(i) * bytes, bytes, value);
    }
    return;
  }
  if (pixel_bits > 8) {
    int32_t last_x = -1;
    uint32_t value = 0;
    for (int32_t i = 0; i < clip_width; ++i) {
      const int32_t x = source_x(i, true);
      // When enlarging, neighbouring target pixels share a source pixel, so the costly conversion
      // is repeated only when x changes.
      if (x != last_x) {
        uint8_t bgr[3];
        convert_pixel(src, x, bgr);
        value = 0xFF000000u | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
        if (key_alpha_zero(src, x)) value &= 0x00FFFFFFu;
        last_x = x;
      }
      put_pixel(dest + size_t(i) * bytes, bytes, value);
    }
    return;
  }
  for (int32_t i = 0; i < clip_width; ++i) {
    const int32_t x = source_x(i, false);
    const uint32_t index = index_of(src, x);
    uint32_t value;
    // A one-byte target keeps the index itself, to be read with the palette of this source.
    if (bytes == 1 && !color_key) {
      value = index;
    } else {
      value = color_of_index(index);
      if (color_key && int64_t(index) >= comp_table[0].key_min && int64_t(index) <= comp_table[0].key_max)
        value &= 0x00FFFFFFu;
    }
    put_pixel(dest + size_t(i) * bytes, bytes, value);
  }
}

// Moves a decoder forward to a row in steps that can be interrupted. True means that it paused and
// should be called again, continuing at next_line_index. False means that there is nothing left to
// skip or that the decoder cannot go on.
bool pdf_image_source::skip_to_scanline(int32_t line, vli_pause* pause) const {
  if (!decoder || line < 0) return false;
  if (decoder->line_cache && line < decoder->line_cache->rows_held) return false;
  // In the second case the wanted row is the one decoded last, so no rewind is needed.
  if (decoder->next_line_index == line || decoder->next_line_index == line + 1) return false;
  // Decoders only run forward, so an earlier row means starting again from the top.
  if (decoder->next_line_index < 0 || decoder->next_line_index > line) {
    if (!decoder->rewind()) return false;
    decoder->next_line_index = 0;
  }
  while (decoder->next_line_index < line) {
    const int32_t before = decoder->next_line_index;
    (void)decoder->get_scanline(before);
    // No progress means that decoding failed; without this test the loop would never end.
    if (decoder->next_line_index <= before) return false;
    if (pause && pause->need_to_pause_now()) return true;
  }
  return false;
}

void pdf_image_source::set_downsample_size(int32_t w, int32_t h) const {
  if (!decoder) return;
  decoder->set_downscale_size(w, h);
  // The source delivers the decoder's rows from now on.
  auto* self = const_cast<pdf_image_source*>(this);
  // The scaling in downsample_scanline must count in the decoder's reduced rows, so width and
  // height follow it. Only sizes up to the present ones are accepted, which keeps the row buffers
  // made by load large enough.
  if (decoder->output_width > 0 && decoder->output_width <= width) self->width = decoder->output_width;
  if (decoder->output_height > 0 && decoder->output_height <= height) self->height = decoder->output_height;
}
