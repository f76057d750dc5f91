// The engine bitmap. A vl_dib is a top-down pixel buffer in one of the
// formats below, with an optional palette and an optional separate 8-bit
// alpha mask; vl_dib_source is the read-only interface image decoders and
// bitmaps share.
//
// Format code: bpp | kind << 8. bpp is 1, 8, 24 or 32; kind bits are
// 1 mask, 2 alpha (inline for 0x220, else a separate 0x108 mask), 4 CMYK.
// Row y starts at buffer + y * pitch; pixel x at byte x * bpp / 8, 1-bit
// pixels MSB first. Palettes hold ARGB words (CMYK words for CMYK kinds).
//
// Objects live in engine memory: make them with vl_new<vl_dib>() and destroy
// them with vl_delete or destroy(1) (any base works: destructors are virtual).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_object.h"

class vli_pause;
struct vl_icc_transform;
struct vl_clip_region;

enum : int32_t {
  VL_DIB_KIND_MASK = 1,
  VL_DIB_KIND_ALPHA = 2,
  VL_DIB_KIND_CMYK = 4,
};

enum vl_dib_format : int32_t {
  VL_DIB_1BPP_RGB = 0x001,
  VL_DIB_8BPP_RGB = 0x008,
  VL_DIB_RGB = 0x018,
  VL_DIB_RGB32 = 0x020,
  VL_DIB_1BPP_MASK = 0x101,
  VL_DIB_8BPP_MASK = 0x108,
  VL_DIB_8BPP_RGBA = 0x208,
  VL_DIB_RGBA = 0x218,
  VL_DIB_ARGB = 0x220,
  VL_DIB_1BPP_CMYK = 0x401,
  VL_DIB_8BPP_CMYK = 0x408,
  VL_DIB_CMYK = 0x420,
  VL_DIB_8BPP_CMYKA = 0x608,
  VL_DIB_CMYKA = 0x620,
};

// Stretch flags of stretch_to and the image stretcher.
inline constexpr int32_t VL_STRETCH_QUICK = 0x04;
inline constexpr int32_t VL_STRETCH_BILINEAR = 0x20;
inline constexpr int32_t VL_STRETCH_BICUBIC = 0x80;

// Colour reference word: r | g << 8 | b << 16.
constexpr uint32_t vl_make_colorref(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}
// The gray level the bitmap code uses for an RGB colour.
constexpr int32_t vl_gray_of(int32_t r, int32_t g, int32_t b) { return (r * 30 + g * 59 + b * 11) / 100; }

// Reference-counted holders delete bitmaps through this interface.
class vl_retainable {
 public:
  virtual ~vl_retainable() = default;
};

class vl_dib;

class vl_dib_source : public vl_object {
 public:
  vl_dib_source() = default;
  vl_dib_source(const vl_dib_source&) = delete;
  vl_dib_source& operator=(const vl_dib_source&) = delete;

  // Frees the palette and deletes the alpha mask.
  virtual ~vl_dib_source();
  // The whole pixel buffer, or null when the source is not held in memory.
  virtual uint8_t* get_buffer() const { return nullptr; }
  // Row `line`, or null when it cannot be delivered.
  virtual uint8_t* get_scanline(int32_t line) const = 0;
  // True when a progressive source must pause before it can deliver `line`.
  virtual bool skip_to_scanline(int32_t, vli_pause*) const { return false; }
  // Nearest-neighbour resampling of row `line` to a row `dest_width` wide,
  // of which the pixels clip_left .. clip_left + clip_width - 1 are written
  // to `dest` (mirrored first with flip_x). 1-bit rows give one byte per
  // pixel (0 / 0xFF), palette rows their colours (3 bytes B, G, R, or
  // 4 bytes C, M, Y, K for CMYK kinds), others their own pixel bytes.
  virtual void downsample_scanline(int32_t line, uint8_t* dest, int32_t dest_bpp, int32_t dest_width,
                                   bool flip_x, int32_t clip_left, int32_t clip_width) const = 0;
  // A decoding source learns that no more than this resolution will be read.
  virtual void set_downsample_size(int32_t, int32_t) const {}

  int32_t get_format() const { return kind * 256 + bpp; }
  bool is_cmyk() const { return (kind & VL_DIB_KIND_CMYK) != 0; }
  bool has_alpha() const { return (kind & VL_DIB_KIND_ALPHA) != 0; }
  bool is_mask() const { return kind == VL_DIB_KIND_MASK; }
  // Entries of a palette of this depth: 2, 256, or 0 for true colour.
  int32_t palette_size() const { return bpp == 1 ? 2 : (bpp == 8 ? 256 : 0); }

  // Creates the default palette when there is none (1 and 8 bits only):
  // black/white or the gray ramp; CMYK kinds use K values (255 - index).
  // Leaves the palette null when memory runs out.
  void build_palette();
  // The palette entry, or the default mapping when there is no palette.
  uint32_t get_palette_entry(int32_t index) const;
  // Gives the source a 0x108 mask of its size filled with 255 (opaque);
  // true at once when one exists, false when it cannot be made.
  bool build_alpha_mask();
  // With a palette: the first of its entries equal to `color`, -1 when none.
  // Without: the default mapping read backwards from the low byte.
  int32_t find_palette_index(uint32_t color) const;
  // Copies min(1 << bpp, source_count) entries from `source`, allocating the
  // array when there is none; a null source frees the palette. False when
  // the array cannot be allocated (the palette is then null).
  bool copy_palette(const uint32_t* source, int32_t source_count);

  // Copies (operations below return a new bitmap owned by the caller, or
  // null; the source is never changed).
  // A copy of the clip (or of the whole source), palette and mask included.
  vl_dib* clone(const vl_rect* clip = nullptr) const;
  // A copy converted to `format` (null when the conversion is unsupported).
  vl_dib* clone_convert(int32_t format, const vl_rect* clip = nullptr,
                        const vl_icc_transform* transform = nullptr) const;
  // Resampled to |dest_width| x |dest_height| (negative sizes mirror), of
  // which the clip (in unmirrored destination pixels) is kept.
  vl_dib* stretch_to(int32_t dest_width, int32_t dest_height, int32_t flags = 0,
                     const vl_rect* clip = nullptr) const;
  // The alpha bytes of a 0x220 source as a 0x108 bitmap; null for other
  // formats and when memory runs out.
  vl_dib* get_alpha_mask() const;
  // Copies an 8-bit (or 1-bit, expanded) mask, clipped, into this source's
  // own alpha mask; no mask makes it opaque. False without a separate mask
  // or when the clipped mask is not exactly this source's size.
  bool set_alpha_mask(const vl_dib_source* mask, const vl_rect* clip = nullptr);

  // The default mapping for `index` (as if there were no palette).
  uint32_t get_palette_entry_default(int32_t index) const;

  vl_dib* alpha_mask = nullptr;  // owned
  int32_t width = 0;
  int32_t height = 0;
  int32_t bpp = 0;
  int32_t kind = 0;
  int32_t pitch = 0;
  uint32_t* palette = nullptr;  // owned; 1 << bpp entries
};

class vl_dib : public vl_dib_source, public vl_retainable {
 public:
  vl_dib() = default;
  // Frees the buffer unless it belongs to the caller.
  ~vl_dib() override;

  uint8_t* get_buffer() const override { return buffer; }
  uint8_t* get_scanline(int32_t line) const override;
  void downsample_scanline(int32_t line, uint8_t* dest, int32_t dest_bpp, int32_t dest_width, bool flip_x,
                           int32_t clip_left, int32_t clip_width) const override;

  // Gives the bitmap its geometry and buffer; call once, on a bitmap without
  // buffer. pitch 0 computes (width * bpp + 31) / 32 * 4; a given pitch must
  // be at least that. With `external_buffer` the caller keeps ownership and
  // keeps it alive; otherwise height * pitch + 4 uninitialised bytes are
  // allocated (the spare bytes let 24-bit reads load a whole word).
  [[nodiscard]] bool create(int32_t width, int32_t height, int32_t format,
                            uint8_t* external_buffer = nullptr, int32_t pitch = 0);
  // Frees this bitmap's storage and moves every field of `other` here;
  // `other` is left without buffer, palette and mask.
  void take_over(vl_dib* other);
  // Becomes a copy of `source`; only for a bitmap without buffer.
  [[nodiscard]] bool copy_from(const vl_dib_source* source);

  // Pixels. Colour words are ARGB (CMYK words for CMYK kinds).
  void clear(uint32_t color);
  // 0 outside the bitmap or without buffer.
  uint32_t get_pixel(int32_t x, int32_t y) const;
  // Ignored outside the bitmap. 24/32-bit RGB pixels blend by the alpha.
  void set_pixel(int32_t x, int32_t y, uint32_t color);

  // In place; on failure the bitmap is left exactly as it was.
  [[nodiscard]] bool convert_format(int32_t format, const vl_icc_transform* transform = nullptr);
  // Transposed (x and y exchanged), optionally mirrored on the new axes.
  vl_dib* swap_xy(bool flip_x, bool flip_y) const;
  vl_dib* flip(bool flip_x, bool flip_y) const;

  // Alpha and channels (in place; a conversion done before a failure stays).
  // Channel ids: 1 R, 2 G, 3 B, 4 C, 5 M, 6 Y, 7 K, 8 alpha; the source
  // must carry alpha or be a mask.
  [[nodiscard]] bool load_channel(int32_t channel, const vl_dib_source* source);
  [[nodiscard]] bool set_alpha_opaque();
  [[nodiscard]] bool multiply_alpha(int32_t value);
  [[nodiscard]] bool multiply_alpha_mask(const vl_dib_source* mask);
  // Two-tone recolouring: black becomes `fore`, white `back` (colour
  // reference words for RGB kinds, CMYK words for CMYK kinds).
  [[nodiscard]] bool convert_colors(uint32_t fore, uint32_t back);

  // Compositing onto this bitmap. A colour's alpha_flag: bits 0-7 an
  // opacity and bits 8-15 non-zero for a CMYK colour word; otherwise the
  // colour is ARGB with its own opacity. False: the operation cannot be done
  // (no buffer, formats that cannot be combined, memory); an empty overlap is
  // success with nothing drawn.
  //
  // Clips the destination rectangle against this bitmap, the source
  // rectangle against a source of the given size and against the region's
  // box, moving the source origin with the destination.
  void get_overlap_rect(int32_t& dest_left, int32_t& dest_top, int32_t& width, int32_t& height, int32_t src_width,
                        int32_t src_height, int32_t& src_left, int32_t& src_top,
                        const vl_clip_region* clip) const;
  // Copies pixels, converting when the formats differ or a transform is given.
  [[nodiscard]] bool transfer_bitmap(int32_t dest_left, int32_t dest_top, int32_t width, int32_t height,
                                     const vl_dib_source* source, int32_t src_left, int32_t src_top,
                                     const vl_icc_transform* transform = nullptr);
  [[nodiscard]] bool composite_bitmap(int32_t dest_left, int32_t dest_top, int32_t width, int32_t height,
                                      const vl_dib_source* source, int32_t src_left, int32_t src_top,
                                      int32_t blend_type, const vl_clip_region* clip, int32_t rgb_byte_order,
                                      const vl_icc_transform* transform = nullptr);
  // Paints `color` through a 0x101 or 0x108 mask.
  [[nodiscard]] bool composite_mask(int32_t dest_left, int32_t dest_top, int32_t width, int32_t height,
                                    const vl_dib_source* mask, uint32_t color, int32_t src_left, int32_t src_top,
                                    int32_t blend_type, const vl_clip_region* clip, int32_t rgb_byte_order,
                                    int32_t alpha_flag, const vl_icc_transform* transform = nullptr);
  [[nodiscard]] bool composite_rect(int32_t left, int32_t top, int32_t width, int32_t height, uint32_t color,
                                    int32_t alpha_flag, const vl_icc_transform* transform = nullptr);

  uint8_t* buffer = nullptr;
  int32_t external = 0;  // 1: buffer belongs to the caller
};

// Owning holders for bitmaps and raw engine blocks inside the engine.
struct vl_dib_deleter {
  void operator()(vl_dib_source* dib) const { vl_delete(dib); }
};
using vl_dib_holder = std::unique_ptr<vl_dib, vl_dib_deleter>;

struct vl_block_deleter {
  void operator()(void* block) const { vl_free(block); }
};
template <typename T>
using vl_block_holder = std::unique_ptr<T, vl_block_deleter>;
