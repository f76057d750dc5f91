// PNG pull decoder: rows of any pass in any order, or the whole image.
//
// A decoder is created by vl_png_module with the header already read and not
// started. Transformations are requested through the set_ operations and
// applied with apply_transforms before the first read; the first row or image
// read marks the decoder started. Reading backwards (a row before the last one
// delivered, or a whole image after rows) restarts libpng from the signature
// and re-applies the transformations. A failed row read resets the counter, so
// the next read starts again from the first pass. Failures leave their text in
// the module's error text (see vl_png_module::get_last_error).
//
// apply_transforms always sets up gamma handling: the file's gamma (gAMA
// without sRGB, else 0.45455) against the screen gamma (1.0 unless set). With
// the default the samples come out linear; a screen gamma of 2.2 leaves
// ordinary files' samples unchanged. Destroy decoders with
// vl_png_decoder_destroy.
#pragma once

#include <cstdint>

#include <png.h>

class vl_png_module;
class vli_stream_reader;
struct vl_image_attribute;

class vli_png_progressive_decoder {
 public:
  virtual ~vli_png_progressive_decoder() = default;
  // Delivers row `line` of `pass` into buffer (get_row_bytes bytes). In an
  // interlaced image, rows of earlier passes with the same index are combined
  // into the buffer when the read passes them, so line n of pass 6 read from
  // the start is the full-resolution row.
  virtual bool read_row(int32_t pass, int32_t line, uint8_t* buffer) = 0;
  // The whole image (height × row bytes), kept by the decoder; null on failure.
  virtual uint8_t* read_image() = 0;
  // 1 or 7; -1 (and "Get Pass Number Fail") before a header was read.
  virtual int32_t get_pass_count() = 0;
  virtual int32_t get_width() = 0;
  virtual int32_t get_height() = 0;
  virtual int32_t get_channels() = 0;
  virtual int32_t get_bit_depth() = 0;
  virtual int32_t get_row_bytes() = 0;
  virtual int32_t get_color_type() = 0;
  virtual void set_screen_gamma(double gamma) = 0;
  virtual void set_strip_16() = 0;
  virtual void set_strip_alpha() = 0;
  virtual void set_expand_gray() = 0;
  virtual void set_palette_to_rgb() = 0;
  virtual void set_expand_to_rgb() = 0;
  virtual void set_bgr() = 0;
  virtual void set_swap_alpha() = 0;
  virtual void set_swap_bytes() = 0;
  // placement: 0 before, 1 after each pixel.
  virtual void set_filler(int32_t value, int32_t placement) = 0;
  virtual void set_trns_to_alpha() = 0;
  // Grey in bits 0-7, red 8-15, green 16-23, blue 24-31.
  virtual void set_background(uint32_t color) = 0;
  // Applies the requests; refreshes the geometry fields.
  virtual bool apply_transforms() = 0;
};

class vl_png_progressive_decoder final : public vli_png_progressive_decoder {
 public:
  explicit vl_png_progressive_decoder(vl_png_module* module) : module(module) {}
  ~vl_png_progressive_decoder() override;
  vl_png_progressive_decoder(const vl_png_progressive_decoder&) = delete;
  vl_png_progressive_decoder& operator=(const vl_png_progressive_decoder&) = delete;

  // Binds the reader (destroyed with the decoder when owned, also when open
  // fails), checks the signature and reads the header; fills attribute.
  [[nodiscard]] bool open(vli_stream_reader* source, bool owns, vl_image_attribute* attribute);
  // (Re)creates the libpng structures and reads the header again.
  [[nodiscard]] bool start(vl_image_attribute* attribute);

  bool read_row(int32_t pass, int32_t line, uint8_t* buffer) override;
  uint8_t* read_image() override;
  int32_t get_pass_count() override;
  int32_t get_width() override { return width; }
  int32_t get_height() override { return height; }
  int32_t get_channels() override { return channels; }
  int32_t get_bit_depth() override { return bit_depth; }
  int32_t get_row_bytes() override { return row_bytes; }
  int32_t get_color_type() override { return color_type; }
  void set_screen_gamma(double gamma) override { screen_gamma = gamma; }
  void set_strip_16() override { strip_16 = 1; }
  void set_strip_alpha() override { strip_alpha = 1; }
  void set_expand_gray() override { expand_gray = 1; }
  void set_palette_to_rgb() override { palette_to_rgb = 1; }
  void set_expand_to_rgb() override { expand_to_rgb = 1; }
  void set_bgr() override { bgr = 1; }
  void set_swap_alpha() override { swap_alpha = 1; }
  void set_swap_bytes() override { swap_bytes = 1; }
  void set_filler(int32_t value, int32_t placement) override;
  void set_trns_to_alpha() override { trns_to_alpha = 1; }
  void set_background(uint32_t color) override;
  bool apply_transforms() override;

  // Called from libpng's read callback.
  bool read_source(png_bytep data, size_t length);

  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  int32_t pass_count = -1;
  int32_t color_type = 0;
  int32_t bit_depth = 0;
  int32_t row_bytes = 0;
  uint8_t* image_buffer = nullptr;  // engine memory
  vl_png_module* module;
  png_structp png = nullptr;
  png_infop info = nullptr;
  int32_t row_counter = -1;
  int32_t started = 0;
  uint32_t read_offset = 0;
  vli_stream_reader* reader = nullptr;
  int32_t owns_reader = 0;
  int32_t strip_16 = 0;
  int32_t strip_alpha = 0;
  int32_t expand_gray = 0;
  int32_t expand_to_rgb = 0;
  int32_t palette_to_rgb = 0;
  int32_t bgr = 0;
  int32_t swap_alpha = 0;
  int32_t swap_bytes = 0;
  int32_t trns_to_alpha = 0;
  int32_t filler = 0;
  int32_t filler_value = 0;
  int32_t filler_placement = 0;
  int32_t background_set = 0;
  png_color_16 background_color = {};
  double screen_gamma = 1.0;
  // Whether apply_transforms ran: a restart re-applies only then.
  int32_t transforms_applied = 0;

 private:
  void destroy_png();
  void refresh_geometry();
  bool restart();
};

// Fills attribute (when not null) from what libpng has read: pHYs, tIME and
// the "Time" and "Author" text chunks.
void vl_png_read_attributes(png_structp png, png_infop info, vl_image_attribute* attribute);
