// Step-by-step loading of a JPEG or PNG file into an existing engine bitmap:
// header, preparation, then rows that stop whenever a pause object asks and
// continue later. The image is scaled into a destination rectangle (JPEG
// data is decoded at 1/2, 1/4 or 1/8 when the rectangle is that much
// smaller) and converted to the bitmap's format on the way. Resampling uses
// 16.16 fixed-point tables built once per decode.
#pragma once

#include <cstdint>

class vl_dib;
class vli_pause;
class vli_stream_reader;
struct vl_codec_module_mgr;
struct vl_image_attribute;
struct vl_jpeg_progressive_context;
struct vl_png_push_context;

// Horizontal area weights: entry i holds the first and last source pixel of
// destination pixel i and one 16.16 weight per source pixel in between.
struct vl_weight_table {
  struct entry {
    int32_t first;
    int32_t last;
    int32_t weights[1];
  };
  vl_weight_table() = default;
  ~vl_weight_table();
  vl_weight_table(const vl_weight_table&) = delete;
  vl_weight_table& operator=(const vl_weight_table&) = delete;

  [[nodiscard]] bool calc(int32_t dest_len, int32_t src_len, int32_t clamp, bool interpolate);
  const entry* get(int32_t i) const { return reinterpret_cast<const entry*>(entries + int64_t(i) * entry_size); }

  int32_t first_dest = 0;
  int32_t entry_size = 0;
  uint8_t* entries = nullptr;  // owned
  int32_t count = 0;
};

// Two-tap blending: destination i = source0 x weight0 + source1 x weight1.
struct vl_two_tap_table {
  struct entry {
    int32_t src0;
    int32_t src1;
    int32_t weight0;
    int32_t weight1;
  };
  vl_two_tap_table() = default;
  ~vl_two_tap_table();
  vl_two_tap_table(const vl_two_tap_table&) = delete;
  vl_two_tap_table& operator=(const vl_two_tap_table&) = delete;

  [[nodiscard]] bool calc_horizontal(int32_t dest_len, int32_t src_len, bool interpolate);
  [[nodiscard]] bool calc_vertical(int32_t dest_len, int32_t src_len);
  const entry* get(int32_t i) const { return entries + i; }

  int32_t entry_size = 16;
  entry* entries = nullptr;  // owned
  int32_t count = 0;

 private:
  bool resize(int32_t n);
};

class vl_progressive_decoder {
 public:
  enum : int32_t {
    status_info_loaded = 0,
    status_frames_ready = 2,
    status_decoding = 3,
    status_done = 4,
    status_no_memory = 5,
    status_read_error = 6,
    status_unknown_image = 9,
    status_bad_argument = 10,
    status_rejected = -1,
  };
  enum : int32_t { type_jpeg = 2, type_png = 3 };

  explicit vl_progressive_decoder(vl_codec_module_mgr* modules);
  virtual ~vl_progressive_decoder();
  vl_progressive_decoder(const vl_progressive_decoder&) = delete;
  vl_progressive_decoder& operator=(const vl_progressive_decoder&) = delete;

  // Type 0 detects; returns the status (-1 while a decode runs).
  virtual int32_t load_image_info(vli_stream_reader* source, int32_t image_type, vl_image_attribute* attribute);
  virtual int32_t get_type() const { return image_type; }
  virtual int32_t get_width() const { return width; }
  virtual int32_t get_height() const { return height; }
  virtual int32_t get_components() const { return components; }
  virtual int32_t get_bpc() const { return bits; }
  // left, top, right, bottom of the source part to decode.
  virtual void set_clip_box(const int32_t clip[4]);
  virtual int32_t get_frames(int32_t* count);
  virtual int32_t start_decode(vl_dib* bitmap, int32_t x, int32_t y, int32_t w, int32_t h, int32_t frame,
                               bool interpolate_flag);
  virtual int32_t continue_decode(vli_pause* pause);

  // PNG module callbacks (public for the C-style trampolines).
  bool on_png_header(int32_t png_width, int32_t png_height, int32_t png_bits, int32_t pass_count,
                     int32_t* color_type, double* gamma);
  bool on_png_ask_row(int32_t row, uint8_t** buffer);
  void on_png_row_done(int32_t pass, int32_t row);

  int32_t get_status() const { return status; }

 private:
  bool load_info_of_type(int32_t type, vl_image_attribute* attribute);
  bool read_more_data(int32_t* code);
  void finish(int32_t code);
  void end_jpeg();
  void end_png();
  int32_t start_png_context();
  int32_t dest_row_of(int32_t source_row) const;
  void resample_row(int32_t dest_y);
  void resample_png_row(int32_t dest_y);
  void fill_rows_below(double scale, int32_t dest_y);

  vli_stream_reader* reader = nullptr;  // not owned
  vl_codec_module_mgr* module_mgr = nullptr;
  vl_jpeg_progressive_context* jpeg_context = nullptr;  // owned
  vl_png_push_context* png_context = nullptr;           // owned
  int32_t image_type = 0;
  uint32_t read_offset = 0;
  uint8_t* read_buffer = nullptr;  // owned
  uint32_t read_buffer_size = 0;
  uint8_t* row_buffer = nullptr;  // owned
  vl_dib* bitmap = nullptr;        // not owned
  int32_t interpolate = 0;
  vl_weight_table weight_table;
  vl_two_tap_table vertical_table;
  vl_two_tap_table png_horizontal_table;
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;
  int32_t bits = 0;
  int32_t clip_left = 0;
  int32_t clip_top = 0;
  int32_t clip_right = 0;
  int32_t clip_bottom = 0;
  int32_t dest_left = 0;
  int32_t dest_top = 0;
  int32_t dest_right = 0;
  int32_t dest_bottom = 0;
  int32_t conversion = 0;
  int32_t source_row = 0;
  int32_t source_format = 0;
  int32_t passes = 0;
  int32_t frames = 0;
  int32_t status = status_done;
  uint32_t window_start = 0;  // unconsumed input begins here in the read buffer
};
