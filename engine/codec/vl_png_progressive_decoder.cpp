/*
 * Decodes a PNG from a reader that can be read at any offset, either row by row in any order or as
 * a whole image. open checks the signature and start reads the header; transform settings are only
 * recorded until apply_transforms passes them to libpng, which has to happen before rows are read.
 * libpng moves only forwards, so row_counter holds the position of the next row as pass * height +
 * line, and going back means restart: new structures, the header again and the same transforms.
 * After a failed row read the counter is -1, which forces that restart on the next read_row.
 */
#include "engine/codec/vl_png_progressive_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream.h"
#include "engine/codec/vl_image_attribute.h"
#include "engine/codec/vl_png_guard_p.h"
#include "engine/codec/vl_png_module.h"

namespace {

constexpr uint8_t png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr double default_file_gamma = 0.45455;

// read_source reports failure by its return value, and the error is raised only here, from where
// it jumps back to the guarded_ function in progress.
void read_callback(png_structp png, png_bytep data, size_t length) {
  auto* decoder = static_cast<vl_png_progressive_decoder*>(png_get_io_ptr(png));
  if (!decoder->read_source(data, length)) vl_png_fail(png, "Read Error, Not Enough Buffer");
}

// --- Recovery points: plain functions, nothing destructible inside. ---

bool guarded_read_header(png_structp png, png_infop info, void* io, int32_t* passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, io, read_callback);
  // open has already checked these 8 bytes and reading begins behind them; without this call
  // libpng would look for the signature in the first chunk.
  png_set_sig_bytes(png, 8);
  // Stops at the first image data, so text or time chunks placed after the image are not available
  // to vl_png_read_attributes.
  png_read_info(png, info);
  *passes = png_get_interlace_type(png, info) == PNG_INTERLACE_NONE ? 1 : png_set_interlace_handling(png);
  return true;
}

// The field order must match the brace initialiser in apply_transforms, which fills the structure
// by position.
struct transform_request {
  int32_t strip_16, strip_alpha, expand_gray, expand_to_rgb, palette_to_rgb, bgr, swap_alpha, swap_bytes,
      trns_to_alpha, filler, filler_value, filler_placement, background_set;
  png_color_16 background;
  double screen_gamma;
};

bool guarded_apply(png_structp png, png_infop info, const transform_request* t) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Colour type and depth are those of the file, and the conditions below test them rather than
  // the result of transforms requested earlier in this function.
  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (t->strip_16) png_set_strip_16(png);
  if (t->strip_alpha) png_set_strip_alpha(png);
  if (t->expand_gray && (color == PNG_COLOR_TYPE_GRAY || (color == PNG_COLOR_TYPE_GRAY_ALPHA && depth < 8))) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  if (t->expand_to_rgb) {
    // Samples below 8 bits are widened first, because RGB needs at least 8 bits per sample. An
    // 8-bit palette image matches neither condition here; palette_to_rgb handles it.
    if (depth < 8) png_set_expand(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  }
  if (t->palette_to_rgb && color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (t->bgr) png_set_bgr(png);
  if (t->swap_alpha) png_set_swap_alpha(png);
  if (t->swap_bytes && depth == 16) png_set_swap(png);
  if (t->trns_to_alpha && png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (t->filler) {
    png_set_filler(png, static_cast<png_uint_32>(t->filler_value),
                   t->filler_placement ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
  }
  double file_gamma = default_file_gamma;
  double gamma_value = 0;
  // sRGB wins over gAMA, and the stored integer is the gamma times 100000.
  if (!png_get_valid(png, info, PNG_INFO_sRGB) && png_get_gAMA(png, info, &gamma_value)) {
    png_fixed_point fixed = 0;
    png_get_gAMA_fixed(png, info, &fixed);
    file_gamma = fixed / 100000.0;
  }
  png_set_gamma(png, t->screen_gamma, file_gamma);
  // The caller's colour is given in screen gamma and in output form. The file's bKGD is in file
  // gamma and in the file's own depth or palette index, so libpng is asked to expand it.
  if (t->background_set) {
    png_set_background(png, &t->background, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  } else {
    png_color_16p file_background = nullptr;
    if (png_get_bKGD(png, info, &file_background)) {
      png_set_background(png, file_background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    }
  }
  // Must follow all the png_set_ calls; afterwards libpng reports the transformed row size and
  // channels, which refresh_geometry reads.
  png_read_update_info(png, info);
  return true;
}

// Reads rows from *counter up to target (pass * height + line), then the
// wanted row. Rows of earlier passes with the wanted index go into buffer.
bool guarded_read_rows(png_structp png, uint8_t* buffer, int32_t* counter, int32_t height, int32_t pass,
                       int32_t line) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int32_t target = pass * height + line;
  while (*counter < target) {
    const int32_t current_pass = *counter / height;
    const int32_t current_row = *counter % height;
    // Each pass writes only its own pixels, so earlier passes of the wanted line must build up in
    // the same buffer. Passes already behind the counter are not read again: their pixels have to
    // be in the buffer from before. Other rows are decoded and dropped.
    png_read_row(png, current_pass < pass && current_row == line ? buffer : nullptr, nullptr);
    ++*counter;
  }
  png_read_row(png, buffer, nullptr);
  ++*counter;
  return true;
}

bool guarded_read_image(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  // Reads the chunks up to the end of the file, so damage after the pixels also makes the whole
  // read fail.
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

// The pointer returned by read_image belongs to the decoder and ends with it.
vl_png_progressive_decoder::~vl_png_progressive_decoder() {
  vl_free(image_buffer);
  if (owns_reader && reader) reader->destroy(1);
  destroy_png();
}

// Leaves png null, which read_row and read_image take as a sign to start over; calling it again
// does nothing.
void vl_png_progressive_decoder::destroy_png() {
  if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  png = nullptr;
  info = nullptr;
}

bool vl_png_progressive_decoder::read_source(png_bytep data, size_t length) {
  // The sum is taken in 64 bits, so an offset near the 32-bit limit fails the test instead of
  // wrapping to a small number.
  if (!reader || length > 0x7FFFFFFF || uint64_t{read_offset} + length > 0xFFFFFFFFu) return false;
  if (!reader->read_block(read_offset, data, static_cast<int32_t>(length))) return false;
  // Advanced only after a successful read, so it always names the next byte libpng has not
  // received.
  read_offset += static_cast<uint32_t>(length);
  return true;
}

bool vl_png_progressive_decoder::open(vli_stream_reader* source, bool owns, vl_image_attribute* attribute) {
  // Stored before any check, so that the destructor releases an owned reader even when open fails.
  reader = source;
  owns_reader = owns ? 1 : 0;
  uint8_t signature[8];
  if (!reader || !reader->read_block(0, signature, 8)) {
    module->set_error("Read Error");
    return false;
  }
  if (std::memcmp(signature, png_signature, 8) != 0) {
    module->set_error("Not A PNG File");
    return false;
  }
  return start(attribute);
}

// Serves both open and restart: old structures are freed and the header is read again from the
// byte after the signature. read_offset must be set before guarded_read_header, whose reads go
// through read_source.
bool vl_png_progressive_decoder::start(vl_image_attribute* attribute) {
  destroy_png();
  png = vl_png_create_read(module);
  if (png) info = png_create_info_struct(png);
  if (!png || !info) {
    destroy_png();
    module->set_error("Not Enough Memory");
    return false;
  }
  read_offset = 8;
  int32_t passes = 1;
  if (!guarded_read_header(png, info, this, &passes)) {
    destroy_png();
    return false;
  }
  // restart passes null, so the caller's record is filled only at opening.
  if (attribute) vl_png_read_attributes(png, info, attribute);
  refresh_geometry();
  pass_count = passes;
  started = 0;
  return true;
}

void vl_png_progressive_decoder::refresh_geometry() {
  width = static_cast<int32_t>(png_get_image_width(png, info));
  height = static_cast<int32_t>(png_get_image_height(png, info));
  bit_depth = png_get_bit_depth(png, info);
  color_type = png_get_color_type(png, info);
  // Until apply_transforms succeeds this is the row size of the file's own format. Buffers given
  // to read_row must hold this many bytes.
  row_bytes = static_cast<int32_t>(png_get_rowbytes(png, info));
  channels = png_get_channels(png, info);
}

int32_t vl_png_progressive_decoder::get_pass_count() {
  if (pass_count < 0) module->set_error("Get Pass Number Fail");
  return pass_count;
}

// Only records the request; a nonzero placement puts the filler after the colour bytes, zero
// before them.
void vl_png_progressive_decoder::set_filler(int32_t value, int32_t placement) {
  filler = 1;
  filler_value = value;
  filler_placement = placement;
}

// Gray is the lowest byte, then red, green and blue: 0x30201008 gives gray 8, red 16, green 32 and
// blue 48.
void vl_png_progressive_decoder::set_background(uint32_t color) {
  background_set = 1;
  background_color.index = 0;
  background_color.gray = static_cast<png_uint_16>(color & 0xFF);
  background_color.red = static_cast<png_uint_16>((color >> 8) & 0xFF);
  background_color.green = static_cast<png_uint_16>((color >> 16) & 0xFF);
  background_color.blue = static_cast<png_uint_16>((color >> 24) & 0xFF);
}

bool vl_png_progressive_decoder::apply_transforms() {
  if (!png) return false;
  const transform_request request{strip_16,     strip_alpha,     expand_gray,      expand_to_rgb,
                                  palette_to_rgb, bgr,           swap_alpha,       swap_bytes,
                                  trns_to_alpha, filler,         filler_value,     filler_placement,
                                  background_set, background_color, screen_gamma};
  if (!guarded_apply(png, info, &request)) return false;
  // Tells restart to register the transforms again on the new structures.
  transforms_applied = 1;
  refresh_geometry();
  return true;
}

bool vl_png_progressive_decoder::restart() {
  // Transforms live in the structures that start replaces. They are rebuilt from the current
  // fields, so a setting changed since the last apply_transforms takes effect here.
  const int32_t reapply = transforms_applied;
  if (!start(nullptr)) return false;
  return !reapply || apply_transforms();
}

bool vl_png_progressive_decoder::read_row(int32_t pass, int32_t line, uint8_t* buffer) {
  const char* message = nullptr;
  if (!buffer) {
    message = "Input Buffer Should Not Null";
  } else if (pass < 0 || pass >= pass_count) {
    message = "Error Input Pass Number";
  } else if (line < 0 || line >= height) {
    message = "Error Input Line Number";
  }
  if (!message) {
    const int32_t c = row_counter;
    const int32_t p = c / height;
    const int32_t r = c % height;
    if ((p == pass && r == line + 1) || (p == pass + 1 && r == 0 && line == height - 1)) {
      message = "The Same Scanline You Read Last Time";
    }
  }
  if (message) {
    module->set_error(message);
    // The position is dropped, so the next valid request, even for the same row, starts over and
    // is served.
    row_counter = -1;
    return false;
  }
  int32_t c = row_counter;
  const int32_t p = c < 0 ? -1 : c / height;
  // Without libpng structures (a restart failed) the next read starts over.
  if (p < 0 || p > pass || c > pass * height + line || !png) {
    if ((started || !png) && !restart()) {
      row_counter = -1;
      return false;
    }
    started = 1;
    row_counter = 0;
  }
  if (!guarded_read_rows(png, buffer, &row_counter, height, pass, line)) {
    row_counter = -1;
    return false;
  }
  return true;
}

uint8_t* vl_png_progressive_decoder::read_image() {
  // The first successful result is kept and returned again; later changes to the transform
  // settings do not alter it.
  if (image_buffer) return image_buffer;
  if ((started || !png) && !restart()) return nullptr;
  started = 1;
  // The size is computed in 64 bits: a crafted header must not wrap it.
  const uint64_t total = uint64_t(static_cast<uint32_t>(height)) * static_cast<uint32_t>(row_bytes);
  // A height and row size of 70000 each give 4900000000, which would wrap to 605032704 in 32 bits
  // and pass this limit.
  if (height <= 0 || row_bytes <= 0 || total > 0x7FFFFFFF) {
    module->set_error("Not Enough Memory");
    return nullptr;
  }
  auto* buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(total)));
  auto** rows = static_cast<png_bytep*>(vl_alloc_array(static_cast<size_t>(height), sizeof(png_bytep)));
  if (!buffer || !rows) {
    vl_free(buffer);
    vl_free(rows);
    module->set_error("Not Enough Memory");
    return nullptr;
  }
  std::memset(buffer, 0, static_cast<size_t>(total));
  for (int32_t y = 0; y < height; ++y) rows[y] = buffer + static_cast<size_t>(y) * static_cast<size_t>(row_bytes);
  const bool ok = guarded_read_image(png, rows);
  // The row table is needed only during the read, so it goes whether or not the read worked.
  vl_free(rows);
  // image_buffer stays null and started stays 1, so another call restarts and tries again.
  if (!ok) {
    vl_free(buffer);
    return nullptr;
  }
  image_buffer = buffer;
  // libpng has consumed every row: any later row read must restart.
  row_counter = pass_count * height;
  return image_buffer;
}

void vl_png_read_attributes(png_structp png, png_infop info, vl_image_attribute* attribute) {
  if (!attribute || !png || !info) return;
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  // Only metres are accepted; otherwise the resolution is reset, so the record keeps no values
  // from earlier use.
  if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) {
    attribute->x_resolution = static_cast<int32_t>(x);
    attribute->y_resolution = static_cast<int32_t>(y);
    attribute->resolution_unit = vl_resolution_unit_metre;
  } else {
    attribute->x_resolution = 0;
    attribute->y_resolution = 0;
    attribute->resolution_unit = vl_resolution_unit_none;
  }
  // The date-time text is kept NUL-terminated: at most 19 characters.
  constexpr size_t date_limit = vl_image_attribute::date_time_size - 1;
  png_timep time = nullptr;
  const bool has_time = png_get_tIME(png, info, &time) && time;
  if (has_time) {
    char text[64];
    // Widths pad with spaces, not zeros: month 3 is written as a blank and a 3. Four-digit years
    // give exactly 19 characters.
    std::snprintf(text, sizeof(text), "%4d:%2d:%2d %2d:%2d:%2d", time->year, time->month, time->day, time->hour,
                  time->minute, time->second);
    // The field is zeroed first and at most 19 characters are copied, so a terminator remains.
    std::memset(attribute->date_time, 0, sizeof(attribute->date_time));
    std::memcpy(attribute->date_time, text, std::min(std::strlen(text), date_limit));
  }
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  for (int i = 0; i < count && texts; ++i) {
    const char* key = texts[i].key ? texts[i].key : "";
    const size_t key_length = std::strlen(key);
    const char* value = texts[i].text ? texts[i].text : "";
    const size_t value_length = std::strlen(value);
    if (std::memcmp(key, "Time", std::min<size_t>(key_length, 4)) == 0) {
      // A tIME chunk takes priority over the text; without one, the last matching text stays.
      if (!has_time) {
        std::memset(attribute->date_time, 0, sizeof(attribute->date_time));
        std::memcpy(attribute->date_time, value, std::min(value_length, date_limit));
      }
    } else if (std::memcmp(key, "Author", std::min<size_t>(key_length, 6)) == 0) {
      (void)attribute->author.assign_view(vl_bytestring_view(value, static_cast<int32_t>(value_length)));
    }
  }
}
