// JPEG 2000 ("JPXDecode") decoding over OpenJPEG: a memory stream for the
// library, JP2 file or bare codestream chosen by the signature box, sYCC
// images (4:4:4, 4:2:2, 4:2:0) converted to RGB planes, and the packing of
// the component planes into an interleaved 8-bit bitmap buffer.
//
// Life cycle: vl_jpx_decoder_create, decode, inspect image(), output into a
// bitmap, destroy. The JPEG 2000 bytes are not copied: they must outlive the
// decoder. OpenJPEG keeps its own memory (the decoded planes come from it).
#pragma once

#include <cstddef>
#include <cstdint>

#include <openjpeg.h>

// Colour-space codes of the library used here.
inline constexpr int32_t vl_jpx_colorspace_srgb = 1;
inline constexpr int32_t vl_jpx_colorspace_gray = 2;
inline constexpr int32_t vl_jpx_colorspace_sycc = 3;

// The record behind the library's input stream.
struct vl_jpx_memory_record {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t position = 0;
};

// Stream functions handed to OpenJPEG (input only: no write function).
OPJ_SIZE_T vl_jpx_memory_read(void* buffer, OPJ_SIZE_T count, void* record);
OPJ_OFF_T vl_jpx_memory_skip(OPJ_OFF_T count, void* record);
OPJ_BOOL vl_jpx_memory_seek(OPJ_OFF_T position, void* record);

class vl_jpx_decoder {
 public:
  // use_own_colorspace: 1 when the image dictionary has no "ColorSpace", so
  // the image's own colour space and ICC profile stay in force.
  explicit vl_jpx_decoder(int32_t use_own_colorspace) : use_own_colorspace(use_own_colorspace) {}
  ~vl_jpx_decoder();
  vl_jpx_decoder(const vl_jpx_decoder&) = delete;
  vl_jpx_decoder& operator=(const vl_jpx_decoder&) = delete;

  // Decodes the whole image. False when there is no data, the library fails
  // anywhere, or no image results; a partly built image is destroyed.
  [[nodiscard]] bool decode(const uint8_t* data, int32_t size);

  // Packs the planes into buffer (height × pitch bytes, first filled with
  // 0xFF); component j goes to byte offsets[j] of every pixel. False when the
  // layout does not fit one interleaved 8-bit bitmap.
  [[nodiscard]] bool output(uint8_t* buffer, int32_t pitch, const int32_t* offsets);

  // Destroys codec, stream and image and frees the object.
  void destroy();

  // The decoded image (null before a successful decode). After a conversion
  // its colour space is sRGB and all planes have component 0's size.
  const opj_image_t* image() const { return image_; }
  // The ICC profile still in force (null when none or dropped).
  const uint8_t* icc_profile(uint32_t* length) const;

  const uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t use_own_colorspace = 0;
  // Images whose planes hold more samples than this are refused after the
  // header is read (a bitmap can never hold more bytes than 0x40000000), so a
  // crafted header cannot make the library allocate gigabytes.
  uint64_t max_samples = 0x40000000;

 private:
  void release_library_objects();
  void normalise_color_space();

  opj_image_t* image_ = nullptr;
  opj_codec_t* codec_ = nullptr;
  opj_stream_t* stream_ = nullptr;
  vl_jpx_memory_record record_;
};

// Null when memory runs out.
vl_jpx_decoder* vl_jpx_decoder_create(int32_t use_own_colorspace);

// sYCC to RGB on an image's planes (exposed for tests and the decoder). Each
// returns false and leaves the image as it was when the planes do not have
// the layout's sizes or a plane cannot be allocated.
bool vl_jpx_sycc444_to_rgb(opj_image_t* image);
bool vl_jpx_sycc422_to_rgb(opj_image_t* image);
bool vl_jpx_sycc420_to_rgb(opj_image_t* image);
