// An image XObject (or inline image) as a bitmap source: rows are decoded on
// demand (raw data, Flate, CCITT fax, DCT) or taken from a whole decoded
// bitmap (JPEG 2000, JBIG2), then converted through the colour space and the
// "Decode" array into palette indices, grey or B G R bytes, with colour-key
// masking into B G R A. A soft or stencil mask comes as a second source.
#pragma once

#include <cstdint>

#include "engine/graphics/vl_dib.h"

class pdf_doc_page_data;
class pdf_stream_acc;
class vl_scanline_decoder;
class vli_pause;
struct pdf_colorspace;
struct pdf_object_dictionary;
struct pdf_object_stream;

class pdf_image_source final : public vl_dib_source {
 public:
  struct component_entry {
    float decode_min;
    float decode_step;
    int32_t key_min;
    int32_t key_max;
  };

  pdf_image_source() = default;
  ~pdf_image_source() override;

  uint8_t* get_buffer() const override { return nullptr; }
  // The converted row; missing rows come out as bytes 255.
  uint8_t* get_scanline(int32_t line) const override;
  // True when the pause object asked to stop before `line` was reached.
  bool skip_to_scanline(int32_t line, vli_pause* pause) const override;
  void downsample_scanline(int32_t line, uint8_t* dest, int32_t dest_bpp, int32_t dest_width, bool flip_x,
                           int32_t clip_left, int32_t clip_width) const override;
  void set_downsample_size(int32_t width, int32_t height) const override;

  // Reads the image. mask_out (optional) receives a new source for the soft
  // or stencil mask, owned by the caller; matte_out the "Matte" colour as
  // 0x00RRGGBB, or 0xFFFFFFFF. False leaves a partly built source for the
  // caller to destroy.
  [[nodiscard]] bool load(pdf_doc_page_data* page_data, const pdf_object_stream* stream,
                          pdf_image_source** mask_out, uint32_t* matte_out, pdf_object_dictionary* resources,
                          bool std_conversion);

  pdf_doc_page_data* page_data = nullptr;
  const pdf_object_stream* stream = nullptr;
  pdf_stream_acc* stream_acc = nullptr;  // owned
  const pdf_object_dictionary* dict = nullptr;
  pdf_colorspace* colorspace = nullptr;  // the cache's
  int32_t family = 0;
  uint32_t bpc = 0;
  uint32_t components = 0;
  int32_t default_decode = 1;
  int32_t image_mask = 0;
  int32_t color_key = 0;
  component_entry* comp_table = nullptr;  // owned, one per component
  uint8_t* line_buffer = nullptr;         // owned
  uint8_t* argb_buffer = nullptr;         // owned or null
  vl_dib* decoded_bitmap = nullptr;       // owned or null
  vl_scanline_decoder* decoder = nullptr;  // owned or null

 private:
  bool load_color_info(pdf_object_dictionary* resources);
  bool create_decoder();
  bool decode_jpx();
  bool decode_jbig2();
  void build_palette_entries();
  pdf_image_source* load_mask(uint32_t* matte_out);
  pdf_image_source* load_mask_source(const pdf_object_stream* mask);
  // The undecoded source row, or null.
  const uint8_t* source_row(int32_t line) const;
  void translate_row(uint8_t* dest, const uint8_t* src) const;
  // B, G, R of pixel x of a source row above 8 bits per pixel.
  void convert_pixel(const uint8_t* src, int32_t x, uint8_t* bgr) const;
  // Palette index of pixel x of a 2- to 8-bit source row.
  uint32_t index_of(const uint8_t* src, int32_t x) const;
  bool key_alpha_zero(const uint8_t* src, int32_t x) const;
  uint32_t color_of_index(uint32_t index) const;

  uint32_t row_bytes_ = 0;   // bytes of one undecoded row
  int32_t line_pitch_ = 0;   // bytes of the line buffer
  int32_t std_conversion_ = 0;
};

// The sample at bit `offset` of a row for 1, 2, 4, 8 and 16 bits; 0 else.
uint32_t vl_read_component(const uint8_t* row, uint64_t offset, uint32_t bits);
