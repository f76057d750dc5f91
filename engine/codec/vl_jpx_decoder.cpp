/*
 * Decodes JPEG 2000 bytes held in memory through OpenJPEG and packs the resulting component planes
 * into an interleaved 8-bit bitmap. decode() points a library stream at a record inside the
 * decoder object, reads the header, checks the sample total, decodes, and then settles the colour
 * space, turning sYCC planes into RGB where the layout allows. The image stays with the decoder,
 * so output() can run only after a successful decode(). Codec, stream and image are released
 * together on failure, on a new decode() and on destruction.
 */
#include "engine/codec/vl_jpx_decoder.h"

#include <cmath>
#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

// The 12-byte JP2 signature box.
constexpr uint8_t jp2_signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

// Drops the library's messages; decode() learns of failures from return values alone.
void quiet_handler(const char*, void*) {}

bool record_usable(const vl_jpx_memory_record* record) {
  return record && record->data && record->size > 0;
}

// One plane of w × h samples from the library's allocator (the image frees it).
OPJ_INT32* alloc_plane(size_t w, size_t h) {
  // The zero test must come first because h is a divisor. The division then rejects sizes whose
  // byte count would wrap round in size_t.
  if (w == 0 || h == 0 || w > SIZE_MAX / h / sizeof(OPJ_INT32)) return nullptr;
  return static_cast<OPJ_INT32*>(opj_image_data_alloc(w * h * sizeof(OPJ_INT32)));
}

// The chroma midpoint and the largest sample for one precision: 8 bits give offset 128 and maximum
// 255.
struct sycc_params {
  int64_t offset;
  int64_t maximum;
};

// Fails unless the first three components all have data, so the conversion may read them without
// further null tests.
bool sycc_params_for(const opj_image_t* image, sycc_params* out) {
  if (!image || image->numcomps < 3 || !image->comps) return false;
  for (int i = 0; i < 3; ++i) {
    if (!image->comps[i].data) return false;
  }
  const uint32_t precision = image->comps[0].prec;
  // Zero would make the shift count negative, and 31 bits is the most whose maximum still fits an
  // OPJ_INT32.
  if (precision == 0 || precision > 31) return false;
  out->offset = int64_t{1} << (precision - 1);
  out->maximum = (int64_t{1} << precision) - 1;
  return true;
}

inline int64_t clamp_sample(int64_t value, int64_t maximum) {
  return value < 0 ? 0 : (value > maximum ? maximum : value);
}

// The chroma differences go through single precision first, as the
// conversion has always been defined.
inline void sycc_to_rgb(const sycc_params& p, int64_t y, int64_t cb, int64_t cr, OPJ_INT32* r, OPJ_INT32* g,
                        OPJ_INT32* b) {
  // Subtracting the midpoint makes the chroma signed, and each product is cut towards zero before
  // it is added. With 8 bits, y 100, cb 128 and cr 178, dcr is 50: r = 100 + 70 = 170, g = 100 -
  // 35 = 65, b = 100.
  const double dcb = static_cast<double>(static_cast<float>(cb - p.offset));
  const double dcr = static_cast<double>(static_cast<float>(cr - p.offset));
  *r = static_cast<OPJ_INT32>(clamp_sample(y + static_cast<int64_t>(std::trunc(1.402 * dcr)), p.maximum));
  *g = static_cast<OPJ_INT32>(
      clamp_sample(y - static_cast<int64_t>(std::trunc(0.344 * dcb + 0.714 * dcr)), p.maximum));
  *b = static_cast<OPJ_INT32>(clamp_sample(y + static_cast<int64_t>(std::trunc(1.772 * dcb)), p.maximum));
}

// Replaces the three planes; after subsampled layouts the chroma components
// take component 0's geometry.
void install_planes(opj_image_t* image, OPJ_INT32* r, OPJ_INT32* g, OPJ_INT32* b, bool take_geometry) {
  OPJ_INT32* planes[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    // The image takes ownership of the new planes and later frees them itself, so they must come
    // from alloc_plane.
    opj_image_data_free(image->comps[i].data);
    image->comps[i].data = planes[i];
  }
  // The new chroma planes are full size. With the old w, h, dx and dy, output() would refuse the
  // image for unequal steps.
  if (take_geometry) {
    for (int i = 1; i < 3; ++i) {
      image->comps[i].w = image->comps[0].w;
      image->comps[i].h = image->comps[0].h;
      image->comps[i].dx = image->comps[0].dx;
      image->comps[i].dy = image->comps[0].dy;
    }
  }
  image->color_space = OPJ_CLRSPC_SRGB;
}

// Holds three planes until install_planes takes them. There is no destructor, so a caller that
// gives up must call release().
struct rgb_planes {
  OPJ_INT32* r = nullptr;
  OPJ_INT32* g = nullptr;
  OPJ_INT32* b = nullptr;

  // Tries all three even if one fails; any plane that was obtained stays here for release().
  bool allocate(size_t w, size_t h) {
    r = alloc_plane(w, h);
    g = alloc_plane(w, h);
    b = alloc_plane(w, h);
    return r && g && b;
  }
  void release() {
    opj_image_data_free(r);
    opj_image_data_free(g);
    opj_image_data_free(b);
    r = g = b = nullptr;
  }
};

// Converts with chroma subsampled by sx horizontally and sy vertically
// (1 or 2 each). Pixel (x, y) uses chroma sample (x / sx, y / sy), so the
// last column or row of an odd size uses its pair's chroma alone.
bool convert_subsampled(opj_image_t* image, uint32_t sx, uint32_t sy) {
  sycc_params params;
  if (!sycc_params_for(image, &params)) return false;
  const opj_image_comp_t& luma = image->comps[0];
  const opj_image_comp_t& cb_comp = image->comps[1];
  const opj_image_comp_t& cr_comp = image->comps[2];
  const size_t w = luma.w;
  const size_t h = luma.h;
  // Rounds up so an odd edge still has chroma: w 5 with sx 2 needs 3 samples, and x = 4 reads
  // sample 2.
  const size_t chroma_w = (w + sx - 1) / sx;
  const size_t chroma_h = (h + sy - 1) / sy;
  if (w == 0 || h == 0) return false;
  // Larger chroma planes are accepted, since rows are stepped by each component's own width;
  // smaller ones would be read past their end.
  if (cb_comp.w < chroma_w || cb_comp.h < chroma_h || cr_comp.w < chroma_w || cr_comp.h < chroma_h) {
    return false;
  }
  // Separate output planes are needed because one chroma sample may serve several pixels, and the
  // old planes stay whole until the swap at the end.
  rgb_planes out;
  if (!out.allocate(w, h)) {
    out.release();
    return false;
  }
  const size_t cb_stride = cb_comp.w;
  const size_t cr_stride = cr_comp.w;
  for (size_t y = 0; y < h; ++y) {
    const OPJ_INT32* luma_row = luma.data + y * w;
    const OPJ_INT32* cb_row = cb_comp.data + (y / sy) * cb_stride;
    const OPJ_INT32* cr_row = cr_comp.data + (y / sy) * cr_stride;
    const size_t out_row = y * w;
    for (size_t x = 0; x < w; ++x) {
      sycc_to_rgb(params, luma_row[x], cb_row[x / sx], cr_row[x / sx], out.r + out_row + x, out.g + out_row + x,
                  out.b + out_row + x);
    }
  }
  install_planes(image, out.r, out.g, out.b, sx != 1 || sy != 1);
  return true;
}

}  // namespace

// Copies the smaller of the request and what remains; at the end it returns -1, OpenJPEG's
// end-of-stream mark. With size 100 and position 90, a request for 64 copies 10 and the next call
// returns -1.
OPJ_SIZE_T vl_jpx_memory_read(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* record = static_cast<vl_jpx_memory_record*>(user);
  if (!record_usable(record) || record->position >= record->size || record->position < 0) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
  const auto available = static_cast<OPJ_SIZE_T>(record->size - record->position);
  const OPJ_SIZE_T copied = count < available ? count : available;
  std::memcpy(buffer, record->data + record->position, copied);
  record->position += static_cast<int64_t>(copied);
  return copied;
}

OPJ_OFF_T vl_jpx_memory_skip(OPJ_OFF_T count, void* user) {
  auto* record = static_cast<vl_jpx_memory_record*>(user);
  if (!record_usable(record) || record->position >= record->size) return -1;
  int64_t target = record->position + count;
  if (target < 0) target = 0;
  // The position may land beyond the size here; the next read then reports the end of the stream.
  record->position = target;
  return count;
}

OPJ_BOOL vl_jpx_memory_seek(OPJ_OFF_T position, void* user) {
  auto* record = static_cast<vl_jpx_memory_record*>(user);
  // A seek is refused only without data: the library seeks back after it has
  // read to the end (for example to the codestream box of a JP2 file), and a
  // refusal there must not be reported as success with the position unmoved.
  if (!record_usable(record)) return OPJ_FALSE;
  int64_t target = position;
  if (target < 0) target = 0;
  // Stopping at size, not size - 1, lets a seek to the very end succeed; the next read reports the
  // end.
  if (target > record->size) target = record->size;
  record->position = target;
  return OPJ_TRUE;
}

vl_jpx_decoder::~vl_jpx_decoder() { release_library_objects(); }

// Clearing the pointers makes repeated calls harmless, which decode(), its failure paths and the
// destructor depend on.
void vl_jpx_decoder::release_library_objects() {
  if (codec_) opj_destroy_codec(codec_);
  if (stream_) opj_stream_destroy(stream_);
  if (image_) opj_image_destroy(image_);
  codec_ = nullptr;
  stream_ = nullptr;
  image_ = nullptr;
}

// Pairs with the vl_new in vl_jpx_decoder_create; the object must not be touched afterwards.
void vl_jpx_decoder::destroy() { vl_delete(this); }

const uint8_t* vl_jpx_decoder::icc_profile(uint32_t* length) const {
  // Zeroed first so that a null result comes with length 0. A zero stored length also marks a
  // profile that decode() dropped while its buffer still exists.
  if (length) *length = 0;
  if (!image_ || !image_->icc_profile_buf || image_->icc_profile_len == 0) return nullptr;
  if (length) *length = image_->icc_profile_len;
  return image_->icc_profile_buf;
}

bool vl_jpx_decoder::decode(const uint8_t* bytes, int32_t length) {
  // Lets one decoder be used again: the earlier image goes away even if the new input is refused.
  release_library_objects();
  if (!bytes || length <= 0) return false;
  data = bytes;
  size = length;
  // The record is a member because the stream keeps a pointer to it for as long as it lives.
  record_ = vl_jpx_memory_record{bytes, length, 0};

  stream_ = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  if (!stream_) return false;
  // The null free function keeps the library from freeing the record, which belongs to this
  // object.
  opj_stream_set_user_data(stream_, &record_, nullptr);
  opj_stream_set_user_data_length(stream_, static_cast<OPJ_UINT64>(length));
  opj_stream_set_read_function(stream_, vl_jpx_memory_read);
  opj_stream_set_skip_function(stream_, vl_jpx_memory_skip);
  opj_stream_set_seek_function(stream_, vl_jpx_memory_seek);

  opj_dparameters_t parameters;
  // The zeros matter: no tile is selected, and a decode area of 0, 0, 0, 0 means the whole image
  // to OpenJPEG.
  std::memset(&parameters, 0, sizeof(parameters));
  // The length test guards the comparison; shorter input is treated as a bare codestream.
  const bool is_jp2 = length >= 12 && std::memcmp(bytes, jp2_signature, sizeof(jp2_signature)) == 0;
  parameters.cod_format = 3;
  parameters.decod_format = is_jp2 ? 1 : 0;
  codec_ = opj_create_decompress(is_jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (!codec_) {
    release_library_objects();
    return false;
  }
  opj_set_info_handler(codec_, quiet_handler, nullptr);
  opj_set_warning_handler(codec_, quiet_handler, nullptr);
  opj_set_error_handler(codec_, quiet_handler, nullptr);

  if (!opj_setup_decoder(codec_, &parameters) || !opj_read_header(stream_, codec_, &image_) || !image_) {
    release_library_objects();
    return false;
  }
  // Summed in 64 bits over all components before decoding starts. Three planes of 20000 × 20000
  // reach 1.2 billion samples and fail the default limit at the third.
  uint64_t samples = 0;
  for (OPJ_UINT32 i = 0; i < image_->numcomps; ++i) {
    samples += uint64_t{image_->comps[i].w} * image_->comps[i].h;
    if (samples > max_samples) {
      release_library_objects();
      return false;
    }
  }
  if (parameters.nb_tile_to_decode) {
    if (!opj_get_decoded_tile(codec_, stream_, image_, parameters.tile_index)) {
      release_library_objects();
      return false;
    }
  } else if (!opj_set_decode_area(codec_, image_, parameters.DA_x0, parameters.DA_y0, parameters.DA_x1,
                                  parameters.DA_y1) ||
             !opj_decode(codec_, stream_, image_) || !opj_end_decompress(codec_, stream_)) {
    release_library_objects();
    return false;
  }
  // The planes now belong to image_, so the input stream is no longer needed.
  opj_stream_destroy(stream_);
  stream_ = nullptr;

  normalise_color_space();
  // Without our own colour space the dictionary's "ColorSpace" rules; the
  // buffer itself is released with the image.
  if (image_->icc_profile_buf && !use_own_colorspace) image_->icc_profile_len = 0;
  return image_ != nullptr;
}

void vl_jpx_decoder::normalise_color_space() {
  opj_image_t* img = image_;
  if (!img->comps || img->numcomps == 0) return;
  const opj_image_comp_t* c = img->comps;
  // Three components with subsampled chroma are taken as sYCC even when the file labels them
  // otherwise. One or two components become gray.
  if (img->color_space != OPJ_CLRSPC_SYCC && img->numcomps == 3 && c[0].dx == c[0].dy && c[1].dx != 1) {
    img->color_space = OPJ_CLRSPC_SYCC;
  } else if (img->numcomps <= 2) {
    img->color_space = OPJ_CLRSPC_GRAY;
  }
  if (img->color_space != OPJ_CLRSPC_SYCC) return;
  if (img->numcomps < 3) {
    img->color_space = OPJ_CLRSPC_GRAY;
    return;
  }
  if (c[0].dx != 1) return;
  // Picks the conversion from the sampling steps. A layout that matches none keeps its planes and
  // its sYCC label; if its steps differ between components, output() refuses it.
  if (c[1].dx == 2 && c[2].dx == 2 && c[0].dy == 1 && c[1].dy == 2 && c[2].dy == 2) {
    vl_jpx_sycc420_to_rgb(img);
  } else if (c[1].dx == 2 && c[2].dx == 2 && c[0].dy == 1 && c[1].dy == 1 && c[2].dy == 1) {
    vl_jpx_sycc422_to_rgb(img);
  } else if (c[1].dx == 1 && c[2].dx == 1 && c[0].dy == 1 && c[1].dy == 1 && c[2].dy == 1) {
    vl_jpx_sycc444_to_rgb(img);
  }
}

bool vl_jpx_sycc444_to_rgb(opj_image_t* image) { return convert_subsampled(image, 1, 1); }
bool vl_jpx_sycc422_to_rgb(opj_image_t* image) { return convert_subsampled(image, 2, 1); }
// Each 2 × 2 block shares one chroma pair: pixels (2, 2) and (3, 3) both use sample (1, 1).
bool vl_jpx_sycc420_to_rgb(opj_image_t* image) { return convert_subsampled(image, 2, 2); }

bool vl_jpx_decoder::output(uint8_t* buffer, int32_t pitch, const int32_t* offsets) {
  if (!image_ || !buffer || !offsets || !image_->comps || image_->numcomps == 0) return false;
  const opj_image_comp_t* comps = image_->comps;
  const uint32_t count = image_->numcomps;
  const uint32_t width = comps[0].w;
  const uint32_t height = comps[0].h;
  // Component 0 must cover the image from the grid's origin at full resolution. An image from x0 =
  // 10 to x1 = 110 has width 100 and is refused.
  if (width != image_->x1 || height != image_->y1) return false;
  // Rows are padded to 4 bytes: width 5 with 3 components needs 15 bytes, so the pitch must be at
  // least 16.
  const uint64_t min_pitch = (uint64_t{width} * count + 3) / 4 * 4;
  if (pitch < 0 || static_cast<uint64_t>(pitch) < min_pitch) return false;
  // Row padding and components without data keep this 0xFF. The layout checks come later, so a
  // false result can leave the buffer filled.
  std::memset(buffer, 0xFF, static_cast<size_t>(height) * static_cast<size_t>(pitch));
  for (uint32_t j = 1; j < count; ++j) {
    if (comps[j].dx != comps[j - 1].dx || comps[j].dy != comps[j - 1].dy || comps[j].prec != comps[j - 1].prec) {
      return false;
    }
  }
  // All planes are checked before the first sample is packed, so a bad later component cannot
  // leave a half-packed bitmap.
  for (uint32_t j = 0; j < count; ++j) {
    const opj_image_comp_t& comp = comps[j];
    if (!comp.data) continue;
    // Planes smaller than the bitmap, offsets outside the pixel or an
    // unusable precision would read or write outside the buffers.
    if (comp.w < width || comp.h < height || offsets[j] < 0 || static_cast<uint32_t>(offsets[j]) >= count ||
        comp.prec == 0 || comp.prec > 31) {
      return false;
    }
  }
  for (uint32_t j = 0; j < count; ++j) {
    const opj_image_comp_t& comp = comps[j];
    if (!comp.data) continue;
    const int32_t precision = static_cast<int32_t>(comp.prec);
    // Moves signed samples up to start at zero: for 8 bits, -128 becomes 0 and 127 becomes 255.
    const int64_t offset = comp.sgnd ? (int64_t{1} << (precision - 1)) : 0;
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* dest = buffer + static_cast<size_t>(y) * static_cast<size_t>(pitch) + offsets[j];
      // Source rows step by the component's own width, which may exceed the bitmap's.
      const OPJ_INT32* src = comp.data + static_cast<size_t>(y) * comp.w;
      for (uint32_t x = 0; x < width; ++x, dest += count) {
        const int64_t value = int64_t{src[x]} + offset;
        // Low precisions are shifted up without filling the low bits, so 4-bit 15 becomes 240.
        // High ones are rounded: 12-bit 1000 gives 62 + 1 = 63, and 4095 gives 256, which is
        // clamped to 255.
        if (precision < 8) {
          *dest = static_cast<uint8_t>(static_cast<uint64_t>(value) << (8 - precision));
        } else if (precision == 8) {
          *dest = static_cast<uint8_t>(value);
        } else {
          // Round on the first dropped bit; C++ remainder keeps the sign.
          int64_t v = (value >> (precision - 8)) + (value >> (precision - 9)) % 2;
          *dest = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
      }
    }
  }
  return true;
}

vl_jpx_decoder* vl_jpx_decoder_create(int32_t use_own_colorspace) {
  return vl_new<vl_jpx_decoder>(use_own_colorspace);
}
