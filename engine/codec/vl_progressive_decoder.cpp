/*
 * Decodes a JPEG or PNG source step by step into a rectangle of the caller's bitmap, scaling as it
 * goes. The order of calls is load_image_info, optionally set_clip_box, get_frames, start_decode,
 * then continue_decode for as long as it returns status_decoding; the status field enforces this.
 * JPEG rows are pulled from the codec, with more input read when it runs short, while PNG chunks
 * are pushed into the module, which calls back for the header, a row buffer and each finished row.
 * Both paths put source rows in row_buffer, weight them through precomputed tables into one
 * scanline, and let fill_rows_below close the vertical gaps when enlarging.
 */
#include "engine/codec/vl_progressive_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/vl_color_convert.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_pause.h"
#include "engine/base/vl_stream.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/codec/vl_image_attribute.h"
#include "engine/codec/vl_jpeg.h"
#include "engine/codec/vl_png_module.h"
#include "engine/graphics/vl_dib.h"

namespace {

// Upper limit of one read from the source. The read buffer itself can grow larger when unconsumed
// JPEG bytes are kept in front of a new chunk.
constexpr uint32_t chunk_size = 4096;

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t round_half_away(double v) { return static_cast<int32_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// client is the decoder pointer that start_png_context passed when it created the context, so the
// cast back must name the same class.
bool png_header_trampoline(void* client, int32_t w, int32_t h, int32_t bits, int32_t passes, int32_t* color_type,
                           double* gamma) {
  return static_cast<vl_progressive_decoder*>(client)->on_png_header(w, h, bits, passes, color_type, gamma);
}
bool png_ask_row_trampoline(void* client, int32_t row, uint8_t** buffer) {
  return static_cast<vl_progressive_decoder*>(client)->on_png_ask_row(row, buffer);
}
void png_row_done_trampoline(void* client, int32_t pass, int32_t row) {
  static_cast<vl_progressive_decoder*>(client)->on_png_row_done(pass, row);
}

// The decoder's three PNG callbacks, as the module and every context get them.
vl_png_push_callbacks decoder_png_callbacks() {
  vl_png_push_callbacks callbacks;
  callbacks.header = png_header_trampoline;
  callbacks.ask_row_buffer = png_ask_row_trampoline;
  callbacks.row_done = png_row_done_trampoline;
  return callbacks;
}

// Limits the value before narrowing; a plain cast would turn 256 into 0.
uint8_t clamp_byte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

// ---- tables ---------------------------------------------------------------------

vl_weight_table::~vl_weight_table() { vl_free(entries); }

// Builds one entry per destination pixel, with weights in 16.16 fixed point where 65536 is 1.
// Enlarging mixes at most two neighbouring source pixels or takes the nearest; otherwise each
// source pixel is weighted by how much of the destination pixel it covers. Old entries are dropped
// first, so a failed call leaves an empty table.
bool vl_weight_table::calc(int32_t dest_len, int32_t src_len, int32_t clamp, bool interpolate) {
  vl_free(entries);
  entries = nullptr;
  count = 0;
  if (dest_len <= 0 || src_len <= 0 || clamp <= 0) return false;
  const double scale = double(src_len) / dest_len;
  const double magnitude = std::fabs(scale);
  // Each entry is 8 bytes for first and last plus ceil(scale) + 1 weights. At scale 2.5 that is 24
  // bytes with room for 4 weights.
  entry_size = int32_t(std::ceil(magnitude)) * 4 + 12;
  const int32_t max_weights = (entry_size - 8) / 4;
  entries = static_cast<uint8_t*>(vl_alloc_array(size_t(dest_len), size_t(entry_size)));
  if (!entries) return false;
  std::memset(entries, 0, size_t(dest_len) * size_t(entry_size));
  count = dest_len;
  first_dest = 0;
  for (int32_t i = 0; i < dest_len; ++i) {
    auto* e = reinterpret_cast<entry*>(entries + int64_t(i) * entry_size);
    if (magnitude < 1) {
      // p is the centre of the destination pixel in source coordinates. Enlarging 2 pixels to 4,
      // pixel 1 has p = 0.75, so it mixes sources 0 and 1 with f = 0.25 * 65536 = 16384, giving
      // weights 49152 and 16384.
      const double p = i * scale + scale / 2;
      if (interpolate) {
        int32_t first = int32_t(std::floor(p - 0.5));
        int32_t last = int32_t(std::floor(p + 0.5));
        // At the borders one neighbour falls outside the source. Limiting the pair leaves a single
        // pixel, which then takes the full weight.
        first = std::max(first, 0);
        last = std::min(last, clamp - 1);
        if (first > last) first = last;
        e->first = first;
        e->last = last;
        if (first == last) {
          e->weights[0] = 65536;
        } else {
          const int32_t f = round_half_away((p - first - 0.5) * 65536);
          e->weights[0] = 65536 - f;
          e->weights[1] = f;
        }
      } else {
        const int32_t at = std::min(std::max(int32_t(std::floor(p)), 0), clamp - 1);
        e->first = e->last = at;
        e->weights[0] = 65536;
      }
      continue;
    }
    // The destination pixel covers start to end in the source. Reducing 5 pixels to 2, pixel 0
    // covers 0 to 2.5, so sources 0, 1 and 2 get 26214, 26214 and 13107. Source 3 is a candidate
    // through ceil but has no overlap, so it is trimmed at the end.
    const double start = i * scale;
    const double end = (i + 1) * scale;
    int32_t first = std::max(int32_t(std::floor(start)), 0);
    int32_t last = std::min(int32_t(std::ceil(end)), clamp - 1);
    if (first > clamp - 1) first = clamp - 1;
    if (last < first) last = first;
    // Keeps the weights inside this entry; one more would be written into the next.
    if (last - first + 1 > max_weights) last = first + max_weights - 1;
    e->first = first;
    for (int32_t j = first; j <= last; ++j) {
      const double overlap = std::min(end, double(j + 1)) - std::max(start, double(j));
      e->weights[j - first] = overlap > 0 ? round_half_away(overlap / scale * 65536) : 0;
    }
    while (last > first && e->weights[last - first] == 0) --last;  // trailing pixel without overlap
    e->last = last;
  }
  return true;
}

vl_two_tap_table::~vl_two_tap_table() { vl_free(entries); }

// Starts every entry as a plain copy of its own index, which calc_vertical keeps unchanged when
// the image is not enlarged.
bool vl_two_tap_table::resize(int32_t n) {
  vl_free(entries);
  entries = nullptr;
  count = 0;
  if (n <= 0) return false;
  entries = static_cast<entry*>(vl_alloc_array(size_t(n), sizeof(entry)));
  if (!entries) return false;
  count = n;
  for (int32_t i = 0; i < n; ++i) entries[i] = {i, i, 65536, 0};
  return true;
}

// Maps n destination columns to m source columns. When enlarging, each source column is placed at
// one destination column, its anchor, and the columns between anchors mix their two neighbours.
// Only entries with equal src0 and src1 stand for a single source pixel, which on_png_ask_row
// relies on when it reads pixels back.
bool vl_two_tap_table::calc_horizontal(int32_t n, int32_t m, bool interpolate) {
  if (m <= 0 || !resize(n)) return false;
  const double a = double(n) / m;
  if (a <= 1) {
    for (int32_t i = 0; i < n; ++i) {
      // Reducing takes one source column and skips the rest: for n = 2 and m = 5, column 1 reads
      // source 1 / 0.4 = 2.5, rounded to 3.
      const int32_t s = std::min(round_half_away(i / a), m - 1);
      entries[i] = {s, s, 65536, 0};
    }
    return true;
  }
  int32_t previous = -1;
  int32_t last_source = 0;
  for (int32_t i = 0; i < m; ++i) {
    // For n = 5 and m = 2 the anchors are columns 0 and 3. Column 1 gets weights 43691 and 21845,
    // column 2 the reverse, and column 4 repeats the last source.
    const int32_t e = round_half_away(i * a);
    if (e >= n) break;
    entries[e] = {i, i, 65536, 0};
    for (int32_t j = previous + 1; j < e && previous >= 0; ++j) {
      // Without interpolation the left source gets all the weight, but src0 and src1 still differ,
      // so the column is not taken for an anchor.
      const int32_t w = interpolate ? round_half_away(double(e - j) / (e - previous) * 65536) : 65536;
      entries[j] = {i - 1, i, w, 65536 - w};
    }
    previous = e;
    last_source = i;
  }
  for (int32_t j = previous + 1; j < n; ++j) entries[j] = {last_source, last_source, 65536, 0};
  return true;
}

// The indexes here are destination rows, not source rows, because fill_rows_below blends scanlines
// already written to the bitmap. For n = 5 and m = 2 the anchors are rows 0 and 2, row 1 mixes
// them half and half, and rows 3 and 4 repeat row 2.
bool vl_two_tap_table::calc_vertical(int32_t n, int32_t m) {
  if (m <= 0 || !resize(n)) return false;
  const double c = double(n) / m;
  if (c <= 1) return true;
  int32_t previous = 0;
  for (int32_t p = 1;; ++p) {
    // Rounded down like dest_row_of, so that the anchors fall on the rows the decoder really
    // writes.
    const int32_t d = int32_t(std::floor(p * c));
    if (d >= n) break;
    entries[d] = {d, d, 65536, 0};
    for (int32_t j = previous + 1; j < d; ++j) {
      const int32_t w = round_half_away(double(d - j) / (d - previous) * 65536);
      entries[j] = {previous, d, w, 65536 - w};
    }
    previous = d;
  }
  for (int32_t j = previous + 1; j < n; ++j) entries[j] = {previous, previous, 65536, 0};
  return true;
}

// ---- decoder ---------------------------------------------------------------------

vl_progressive_decoder::vl_progressive_decoder(vl_codec_module_mgr* modules) : module_mgr(modules) {}

// The contexts go before the buffers, since the JPEG one can hold pointers into read_buffer. The
// PNG one is released through the module, so module_mgr must outlive the decoder. Reader and
// bitmap belong to the caller and are not released.
vl_progressive_decoder::~vl_progressive_decoder() {
  end_jpeg();
  end_png();
  vl_free(read_buffer);
  vl_free(row_buffer);
}

void vl_progressive_decoder::end_jpeg() {
  vl_jpeg_progressive_destroy(jpeg_context);
  jpeg_context = nullptr;
}

void vl_progressive_decoder::end_png() {
  if (png_context && module_mgr && module_mgr->png_module) module_mgr->png_module->destroy_push_context(png_context);
  png_context = nullptr;
}

// Ends a decode and lets go of the borrowed reader and bitmap. A null bitmap also makes the PNG
// callbacks treat later calls as not decoding. The codec contexts are left to end_jpeg and
// end_png.
void vl_progressive_decoder::finish(int32_t code) {
  status = code;
  reader = nullptr;
  bitmap = nullptr;
}

// Tries the caller's type first and, if that fails or is 0, probes types 1 to 5 in order. Returns
// -1 without touching anything while status is 0 to 3. If no type fits, status_unknown_image
// replaces whatever status the last attempt left.
int32_t vl_progressive_decoder::load_image_info(vli_stream_reader* source, int32_t type,
                                                vl_image_attribute* attribute) {
  if (status >= 0 && status <= 3) return -1;
  reader = source;
  if (!reader) {
    status = status_bad_argument;
    return status;
  }
  width = height = components = bits = 0;
  clip_left = clip_top = clip_right = clip_bottom = 0;
  dest_left = dest_top = dest_right = dest_bottom = 0;
  passes = 0;
  read_offset = 0;
  if (type == 0 || !load_info_of_type(type, attribute)) {
    bool found = false;
    for (int32_t t = 1; t <= 5 && !found; ++t) {
      // A failed attempt has already advanced the offset, so each probe starts again at the first
      // byte.
      read_offset = 0;
      if (load_info_of_type(t, attribute)) {
        type = t;
        found = true;
      }
    }
    if (!found) {
      reader = nullptr;
      status = status_unknown_image;
      return status;
    }
  }
  image_type = type;
  status = status_info_loaded;
  return status;
}

bool vl_progressive_decoder::load_info_of_type(int32_t type, vl_image_attribute* attribute) {
  const int32_t source_size = reader->get_size();
  if (source_size <= 0) {
    status = status_unknown_image;
    return false;
  }
  // A source shorter than one chunk gets a buffer of exactly its own size, so the first read never
  // asks for bytes beyond the end.
  const uint32_t wanted = std::min<uint32_t>(uint32_t(source_size), chunk_size);
  if (read_buffer_size != wanted) {
    vl_free(read_buffer);
    read_buffer = static_cast<uint8_t*>(vl_alloc(wanted));
    read_buffer_size = read_buffer ? wanted : 0;
    if (!read_buffer) {
      status = status_no_memory;
      return false;
    }
  }
  std::memset(read_buffer, 0, read_buffer_size);
  if (type == type_jpeg) {
    if (!module_mgr || !module_mgr->modules[vl_codec_module_mgr::kJpegModule]) {
      status = status_no_memory;
      return false;
    }
    end_jpeg();
    jpeg_context = vl_jpeg_progressive_create();
    if (!jpeg_context) {
      status = status_no_memory;
      return false;
    }
    if (!reader->read_block(0, read_buffer, int32_t(wanted))) {
      end_jpeg();
      status = status_read_error;
      return false;
    }
    read_offset = wanted;
    (void)vl_jpeg_progressive_input(jpeg_context, read_buffer, wanted);
    // Result 0 means the header is complete and 2 that the codec needs more input; other results
    // reject the data as JPEG.
    for (;;) {
      const int32_t rc = vl_jpeg_progressive_read_header(jpeg_context, &width, &height, &components, attribute);
      if (rc == 0) break;
      if (rc == 2) {
        // read_more_data leaves code alone when the source is exhausted, so a file that ends
        // inside its header is reported with this value.
        int32_t code = status_unknown_image;
        if (read_more_data(&code)) continue;
        end_jpeg();
        status = code;
        return false;
      }
      end_jpeg();
      status = status_unknown_image;
      return false;
    }
    bits = 8;
    clip_left = clip_top = 0;
    clip_right = width;
    clip_bottom = height;
    return true;
  }
  if (type == type_png) {
    vl_png_module* png = module_mgr ? module_mgr->png_module : nullptr;
    if (!png) {
      status = status_no_memory;
      return false;
    }
    png->callbacks = decoder_png_callbacks();
    if (start_png_context() != 0) {
      status = status_no_memory;
      return false;
    }
    // A null bitmap tells on_png_header that only the header is wanted: it then records the
    // geometry and stops the module by returning false.
    bitmap = nullptr;
    passes = 0;
    while (read_offset < uint32_t(source_size)) {
      const uint32_t n = std::min<uint32_t>(uint32_t(source_size) - read_offset, chunk_size);
      if (!reader->read_block(int32_t(read_offset), read_buffer, int32_t(n))) {
        end_png();
        status = status_read_error;
        return false;
      }
      read_offset += n;
      if (!png->push_data(png_context, read_buffer, n, attribute)) break;  // stopped after the header
    }
    end_png();
    // Only on_png_header sets passes above zero, so this tells a header that was reached from data
    // that ended or was refused before it.
    if (passes <= 0) {
      status = status_unknown_image;
      return false;
    }
    return true;
  }
  status = status_unknown_image;
  return false;
}

// Appends the next chunk behind the bytes the JPEG codec has not used yet and hands both over as
// one block. With 100 bytes left at offset 3996 of a 4096-byte buffer, the buffer grows to 4196,
// the 100 bytes move to the front and the new chunk follows at offset 100. At the end of the
// source it destroys the context and returns false without setting code.
bool vl_progressive_decoder::read_more_data(int32_t* code) {
  const uint32_t source_size = uint32_t(std::max(reader ? reader->get_size() : 0, 0));
  if (!jpeg_context) return false;
  if (read_offset >= source_size) {
    end_jpeg();
    return false;
  }
  const uint32_t chunk = std::min(source_size - read_offset, chunk_size);
  const uint8_t* next = jpeg_context->source_mgr.next_input_byte;
  uint32_t unconsumed = uint32_t(jpeg_context->source_mgr.bytes_in_buffer);
  uint32_t unconsumed_at = 0;
  // Leftover bytes are kept only if they lie wholly inside read_buffer. Their position is stored
  // as an offset because vl_realloc may move the block and leave next dangling.
  if (unconsumed && next >= read_buffer && next + unconsumed <= read_buffer + read_buffer_size) {
    unconsumed_at = uint32_t(next - read_buffer);
  } else {
    unconsumed = 0;
  }
  if (unconsumed + chunk > read_buffer_size) {
    auto* grown = static_cast<uint8_t*>(vl_realloc(read_buffer, unconsumed + chunk));
    if (!grown) {
      *code = status_no_memory;
      return false;
    }
    read_buffer = grown;
    read_buffer_size = unconsumed + chunk;
  }
  // The old and new positions can overlap, which rules out memcpy.
  if (unconsumed) std::memmove(read_buffer, read_buffer + unconsumed_at, unconsumed);
  if (!reader->read_block(int32_t(read_offset), read_buffer + unconsumed, int32_t(chunk))) {
    *code = status_read_error;
    return false;
  }
  read_offset += chunk;
  (void)vl_jpeg_progressive_input(jpeg_context, read_buffer, unconsumed + chunk);
  return true;
}

// Takes left, top, right, bottom and limits them to the image: for a 100 by 80 image, -10, 0, 50,
// 200 becomes 0, 0, 50, 80. A box that is empty before or after this sets the clip to zero, which
// start_decode then refuses. Outside status_info_loaded the call has no effect.
void vl_progressive_decoder::set_clip_box(const int32_t clip[4]) {
  if (status != status_info_loaded || !clip) return;
  int32_t l = clip[0], t = clip[1], r = clip[2], b = clip[3];
  if (r > l && b > t) {
    l = std::clamp(l, 0, width);
    r = std::clamp(r, 0, width);
    t = std::clamp(t, 0, height);
    b = std::clamp(b, 0, height);
    if (r > l && b > t) {
      clip_left = l;
      clip_top = t;
      clip_right = r;
      clip_bottom = b;
      return;
    }
  }
  clip_left = clip_top = clip_right = clip_bottom = 0;
}

// Also a required step: start_decode accepts only the status set here, and set_clip_box no longer
// works afterwards.
int32_t vl_progressive_decoder::get_frames(int32_t* count) {
  if (status != status_info_loaded) return -1;
  frames = 1;
  if (count) *count = frames;
  status = status_frames_ready;
  return status;
}

// Replaces any earlier context, so each run parses the file from its beginning. Returns 0 on
// success.
int32_t vl_progressive_decoder::start_png_context() {
  vl_png_module* png = module_mgr ? module_mgr->png_module : nullptr;
  if (!png) return status_no_memory;
  end_png();
  png_context = png->create_push_context_with(this, decoder_png_callbacks());
  return png_context ? 0 : status_no_memory;
}

// Fits the target rectangle to the bitmap, sizes the row buffer and builds the scaling tables;
// pixels are written only by continue_decode. Argument errors found before the fields are stored
// return without changing status, so the caller can try again with other values. Later failures go
// through finish and end the decode.
int32_t vl_progressive_decoder::start_decode(vl_dib* target, int32_t x, int32_t y, int32_t w, int32_t h,
                                             int32_t frame, bool interpolate_flag) {
  if (status != status_frames_ready) return -1;
  if (!target || target->bpp < 8 || frame < 0 || frame >= frames || clip_right <= clip_left ||
      clip_bottom <= clip_top || w < 1 || w > 65535 || h < 1 || h > 65535)
    return status_bad_argument;
  vl_rect dest(x, y, x + w, y + h);
  dest.intersect(vl_rect(0, 0, target->width, target->height));
  if (dest.is_empty()) return status_bad_argument;
  // Parts of the rectangle cut off by the bitmap come off the clip in proportion.
  int32_t cl = clip_left, ct = clip_top, cr = clip_right, cb = clip_bottom;
  const double sx = double(clip_right - clip_left) / w;
  const double sy = double(clip_bottom - clip_top) / h;
  // x * sx is negative here, so the subtraction moves the clip to the right. With a clip 200 wide,
  // w = 100 and x = -10, sx is 2 and the clip starts 20 source pixels further in.
  if (x < 0) cl -= int32_t(std::ceil(x * sx));
  if (x + w > target->width) cr -= int32_t(std::floor(double(x + w - target->width) * sx));
  if (y < 0) ct -= int32_t(std::ceil(y * sy));
  if (y + h > target->height) cb -= int32_t(std::floor(double(y + h - target->height) * sy));
  if (cr <= cl || cb <= ct) return status_bad_argument;
  dest_left = dest.left;
  dest_top = dest.top;
  dest_right = dest.right;
  dest_bottom = dest.bottom;
  interpolate = interpolate_flag ? 1 : 0;
  clip_left = cl;
  clip_top = ct;
  clip_right = cr;
  clip_bottom = cb;
  bitmap = target;
  // Every decode counts its source rows afresh, also on a reused decoder.
  source_row = 0;
  const int32_t dest_w = dest_right - dest_left;
  const int32_t dest_h = dest_bottom - dest_top;
  if (image_type == type_jpeg) {
    // Lets the JPEG codec do the coarse reduction. The smaller ratio decides, so neither axis
    // drops below the destination size: a 1000 by 600 clip into 200 by 200 has ratios 5 and 3,
    // giving k = 2 and a 500 by 300 clip for the tables to finish.
    const int32_t ratio = std::min((clip_right - clip_left) / dest_w, (clip_bottom - clip_top) / dest_h);
    const int32_t k = ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
    clip_left /= k;
    clip_top /= k;
    clip_right /= k;
    clip_bottom /= k;
    if (clip_right <= clip_left) clip_right = clip_left + 1;
    if (clip_bottom <= clip_top) clip_bottom = clip_top + 1;
    while (!jpeg_context || !vl_jpeg_progressive_start(jpeg_context, k)) {
      int32_t code = -1;
      if (!jpeg_context || !read_more_data(&code)) {
        finish(code);
        return status;
      }
    }
    // Uses the reduced width rounded up, then pads to a multiple of 4: width 101 with k = 2 and 3
    // components is 51 * 3 = 153, padded to 156.
    const int64_t row_bytes = ((int64_t(width) + k - 1) / k * components + 3) / 4 * 4;
    vl_free(row_buffer);
    row_buffer = static_cast<uint8_t*>(vl_alloc(size_t(row_bytes)));
    if (!row_buffer) {
      finish(status_no_memory);
      return status;
    }
    std::memset(row_buffer, 0, size_t(row_bytes));
    // Table positions count from the left edge of the clip; resample_row adds clip_left itself.
    if (!weight_table.calc(dest_w, clip_right - clip_left, clip_right - clip_left, interpolate != 0) ||
        !vertical_table.calc_vertical(dest_h, clip_bottom - clip_top)) {
      finish(status_no_memory);
      return status;
    }
    source_format = components == 1 ? 0x108 : components == 3 ? 0x18 : components == 4 ? 0x120 : 0;
    const bool gray_dest = bitmap->bpp == 8;
    const bool color_dest = bitmap->bpp == 24 || bitmap->bpp == 32;
    // Selects the loop in resample_row from the source components and bitmap depth. If it stays 0,
    // no pairing fits and rows are decoded but not written.
    conversion = 0;
    if (source_format == 0x108) conversion = gray_dest ? 2 : color_dest ? 7 : 0;
    if (source_format == 0x18) conversion = gray_dest ? 4 : color_dest ? 9 : 0;
    if (source_format == 0x120) conversion = gray_dest ? 5 : color_dest ? 10 : 0;
    status = status_decoding;
    return status;
  }
  if (image_type == type_png) {
    const int32_t rc = start_png_context();
    if (rc != 0) {
      finish(rc);
      return status;
    }
    // The header pass consumed the file through a context that is gone, so the new one must be fed
    // from the first byte.
    read_offset = 0;
    // From here components describes the rows the module is to deliver, not the file:
    // on_png_header requests the matching colour type.
    if (bitmap->bpp == 32) {
      components = 4;
      source_format = 0x220;
    } else if (bitmap->bpp == 24) {
      components = 3;
      source_format = 0x18;
    } else if (bitmap->bpp == 8) {
      components = 1;
      source_format = 0x108;
    } else {
      end_png();
      finish(status_bad_argument);
      return status;
    }
    // Covers the full image width even for a narrow clip, because the PNG callbacks index the
    // buffer by absolute source column.
    const size_t row_bytes = size_t(width) * size_t(components) + 4;
    vl_free(row_buffer);
    row_buffer = static_cast<uint8_t*>(vl_alloc(row_bytes));
    if (!row_buffer) {
      finish(status_no_memory);
      return status;
    }
    std::memset(row_buffer, 0, row_bytes);
    if (!png_horizontal_table.calc_horizontal(dest_w, clip_right - clip_left, interpolate != 0) ||
        !vertical_table.calc_vertical(dest_h, clip_bottom - clip_top)) {
      finish(status_no_memory);
      return status;
    }
    status = status_decoding;
    return status;
  }
  return -1;
}

// Several source rows can land on one destination row: at scale 0.5, rows 50 and 51 both map to
// offset 25 and the later one overwrites. At scale 2.5, rows 0, 1 and 2 map to 0, 2 and 5, leaving
// gaps for fill_rows_below.
int32_t vl_progressive_decoder::dest_row_of(int32_t row) const {
  const double s = double(dest_bottom - dest_top) / (clip_bottom - clip_top);
  return dest_top + int32_t(std::floor((row - clip_top) * s));
}

// Does a stretch of work and returns status_decoding when the pause object asks for a break, which
// is checked after each JPEG row or PNG chunk. Everything needed to resume is in the members, so
// the caller simply calls again. The reader and bitmap must stay alive until another status is
// returned.
int32_t vl_progressive_decoder::continue_decode(vli_pause* pause) {
  if (status != status_decoding) return -1;
  if (image_type == type_jpeg) {
    const double s = double(dest_bottom - dest_top) / (clip_bottom - clip_top);
    for (;;) {
      while (!vl_jpeg_progressive_read_row(jpeg_context, row_buffer)) {
        int32_t code = status_done;
        if (!read_more_data(&code)) {
          // A source that ends early keeps the rows decoded so far.
          finish(code == status_no_memory || code == status_read_error ? code : status_done);
          return status;
        }
      }
      if (source_format == 0x18) {
        // Puts the row into blue, green, red order, which the copy and gray loops of resample_row
        // expect. Columns outside the clip are never read and stay as they are.
        for (int32_t x = clip_left; x < clip_right; ++x) std::swap(row_buffer[x * 3], row_buffer[x * 3 + 2]);
      }
      // Rows below the clip are not needed, so the decode stops here without reading the rest.
      // Rows above it still have to be decoded, as the codec delivers them in sequence.
      if (source_row >= clip_bottom) {
        end_jpeg();
        finish(status_done);
        return status;
      }
      if (source_row >= clip_top) {
        const int32_t dest_y = dest_row_of(source_row);
        if (dest_y >= dest_top && dest_y < dest_bottom) {
          resample_row(dest_y);
          if (s > 1) fill_rows_below(s, dest_y);
        }
      }
      // Counted before the pause check, so that a resumed call goes on with the next row.
      ++source_row;
      if (pause && pause->need_to_pause_now()) return status_decoding;
    }
  }
  if (image_type == type_png) {
    vl_png_module* png = module_mgr ? module_mgr->png_module : nullptr;
    const uint32_t source_size = uint32_t(std::max(reader ? reader->get_size() : 0, 0));
    while (read_offset < source_size) {
      const uint32_t n = std::min(source_size - read_offset, chunk_size);
      if (n > read_buffer_size) {
        auto* grown = static_cast<uint8_t*>(vl_realloc(read_buffer, n));
        if (!grown) {
          finish(status_no_memory);
          return status;
        }
        read_buffer = grown;
        read_buffer_size = n;
      }
      if (!reader->read_block(int32_t(read_offset), read_buffer, int32_t(n))) {
        finish(status_read_error);
        return status;
      }
      read_offset += n;
      // During decoding a false result is a failure, unlike in load_info_of_type, where stopping
      // after the header is the normal end. It also covers the callbacks refusing the image.
      if (!png || !png->push_data(png_context, read_buffer, n, nullptr)) {
        end_png();
        finish(status_rejected);
        return status;
      }
      if (pause && pause->need_to_pause_now()) return status_decoding;
    }
    end_png();
    finish(status_done);
    return status;
  }
  return -1;
}

// Turns the clipped part of row_buffer into one destination scanline. Products are summed in 64
// bits and shifted down by 16 to remove the fixed-point scale.
void vl_progressive_decoder::resample_row(int32_t dest_y) {
  uint8_t* out = bitmap->get_scanline(dest_y);
  if (!out || conversion == 0) return;
  const int32_t dest_bytes = bitmap->bpp / 8;
  const int32_t clip_w = clip_right - clip_left;
  const uint8_t* base = row_buffer + int64_t(clip_left) * components;
  // One loop per method keeps the per-pixel work free of dispatch.
  if (conversion == 2 || conversion == 7) {
    for (int32_t x = dest_left; x < dest_right; ++x) {
      const vl_weight_table::entry* e = weight_table.get(x - dest_left);
      int64_t sum = 0;
      const int32_t last = std::min(e->last, clip_w - 1);
      for (int32_t j = e->first; j <= last; ++j) sum += int64_t(e->weights[j - e->first]) * base[j];
      const uint8_t v = clamp_byte(sum >> 16);
      uint8_t* d = out + int64_t(x) * dest_bytes;
      d[0] = v;
      if (conversion == 7) d[1] = d[2] = v;
    }
    return;
  }
  const bool cmyk = conversion == 5 || conversion == 10;
  const bool gray_out = conversion == 4 || conversion == 5;
  // Applies only when the clip and destination have the same width. In a 32-bit bitmap the fourth
  // byte of each pixel is not written, here or in the general loop below.
  if (conversion == 9 && dest_right - dest_left == clip_w) {
    // One source pixel of weight 1 each (the codec already scaled): copy.
    uint8_t* d = out + int64_t(dest_left) * dest_bytes;
    for (int32_t i = 0; i < clip_w; ++i, d += dest_bytes) {
      d[0] = base[i * 3];
      d[1] = base[i * 3 + 1];
      d[2] = base[i * 3 + 2];
    }
    return;
  }
  for (int32_t x = dest_left; x < dest_right; ++x) {
    const vl_weight_table::entry* e = weight_table.get(x - dest_left);
    int64_t c0 = 0, c1 = 0, c2 = 0;
    const int32_t last = std::min(e->last, clip_w - 1);
    for (int32_t j = e->first; j <= last; ++j) {
      const int64_t w = e->weights[j - e->first];
      const uint8_t* p = base + int64_t(j) * components;
      if (cmyk) {
        // CMYK JPEG data is stored inverted.
        uint8_t r, g, b;
        // Each source pixel is converted before weighting, so the averaging happens on RGB values
        // and not on ink amounts.
        vl_cmyk_to_rgb(uint8_t(255 - p[0]), uint8_t(255 - p[1]), uint8_t(255 - p[2]), uint8_t(255 - p[3]), r, g, b);
        c0 += w * b;
        c1 += w * g;
        c2 += w * r;
      } else {
        c0 += w * p[0];
        c1 += w * p[1];
        c2 += w * p[2];
      }
    }
    uint8_t* d = out + int64_t(x) * dest_bytes;
    if (gray_out) {
      // Channel sums are in B, G, R order.
      const int64_t b = c0 >> 16, g = c1 >> 16, r = c2 >> 16;
      // Weighted brightness in hundredths: r = 100, g = 50, b = 200 gives (3000 + 2950 + 2200) /
      // 100 = 81.
      d[0] = clamp_byte((30 * r + 59 * g + 11 * b) / 100);
    } else {
      d[0] = clamp_byte(c0 >> 16);
      d[1] = clamp_byte(c1 >> 16);
      d[2] = clamp_byte(c2 >> 16);
    }
  }
}

// Fills the destination rows that no source row maps to, once row y is written. Without
// interpolation y is copied downwards; with it the gap above y is blended, since that needs both
// the previous anchor row and y.
void vl_progressive_decoder::fill_rows_below(double s, int32_t y) {
  const int32_t row_bytes = (dest_right - dest_left) * (bitmap->bpp / 8);
  const int64_t offset = int64_t(dest_left) * (bitmap->bpp / 8);
  const uint8_t* source = bitmap->get_scanline(y);
  if (!source) return;
  auto copy_to_rest = [&](int32_t from) {
    for (int32_t j = from; j < dest_bottom; ++j) std::memcpy(bitmap->get_scanline(j) + offset, source + offset, size_t(row_bytes));
  };
  if (!interpolate) {
    // At s = 2.5 this copies to the next 2 rows. A copy that lands on the next anchor row is
    // overwritten when that row arrives.
    const int32_t n = int32_t(std::ceil(s - 1));
    for (int32_t j = y + 1; j <= y + n && j < dest_bottom; ++j)
      std::memcpy(bitmap->get_scanline(j) + offset, source + offset, size_t(row_bytes));
    return;
  }
  const int32_t k = int32_t(std::floor(s));
  // The first written row has nothing above it to blend with. It is copied down only if it is also
  // the last one.
  if (y - k < dest_top) {
    if (y + k >= dest_bottom - 1) copy_to_rest(y + 1);
    return;
  }
  // At s = 2.5 the anchors are 0, 2 and 5 and k is 2, so y = 5 fills rows 3 and 4 from rows 2 and
  // 5. For y = 2 the range also includes anchor row 0, whose table entry copies it onto itself.
  for (int32_t j = y - k; j < y; ++j) {
    const vl_two_tap_table::entry* e = vertical_table.get(j - dest_top);
    const uint8_t* r0 = bitmap->get_scanline(dest_top + e->src0);
    const uint8_t* r1 = bitmap->get_scanline(dest_top + e->src1);
    uint8_t* out = bitmap->get_scanline(j);
    if (!r0 || !r1 || !out) continue;
    for (int32_t i = 0; i < row_bytes; ++i)
      out[offset + i] = uint8_t((int64_t(r0[offset + i]) * e->weight0 + int64_t(r1[offset + i]) * e->weight1) >> 16);
  }
  // No further source row will arrive below this one, so the remaining rows repeat it.
  if (y + k >= dest_bottom - 1) copy_to_rest(y + 1);
}

// Serves two runs. Without a bitmap it stores the geometry, sets the clip to the whole image and
// returns false to stop. With one it checks the image and writes the wanted colour type and gamma
// back for the module.
bool vl_progressive_decoder::on_png_header(int32_t png_width, int32_t png_height, int32_t png_bits,
                                           int32_t pass_count, int32_t* color_type, double* gamma) {
  if (!bitmap) {
    width = png_width;
    height = png_height;
    bits = png_bits;
    passes = pass_count;
    const int32_t type = color_type ? *color_type : -1;
    // PNG type 0 is gray, 2 RGB, 3 palette, 4 gray with alpha and 6 RGB with alpha. A palette
    // image is counted with four components.
    components = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 4 : type == 4 ? 2 : type == 6 ? 4 : 0;
    clip_left = clip_top = 0;
    clip_right = width;
    clip_bottom = height;
    return false;
  }
  // The row buffer and tables were sized from the first header, so a source that now reports
  // another size is refused.
  if (png_width != width || png_height != height) return false;
  int32_t wanted;
  if (bitmap->bpp == 8) wanted = 0;
  else if (bitmap->bpp == 24) wanted = 2;
  else if (bitmap->bpp == 32) wanted = 6;
  else return false;
  if (color_type) *color_type = wanted;
  if (gamma) *gamma = 2.2;
  return true;
}

// Supplies the buffer for the next row, preloaded with what earlier passes left in the bitmap, so
// an interlaced image can build up over several passes. Rows outside the clip return true with a
// null buffer, which is not an error; false means the decode cannot go on.
bool vl_progressive_decoder::on_png_ask_row(int32_t row, uint8_t** buffer) {
  if (!bitmap) return false;
  *buffer = nullptr;
  if (row < clip_top || row >= clip_bottom) return true;
  if (bitmap->bpp == 8 && bitmap->palette) return false;
  const int32_t dest_y = dest_row_of(row);
  uint8_t* dest = (dest_y >= dest_top && dest_y < dest_bottom) ? bitmap->get_scanline(dest_y) : nullptr;
  const int32_t dest_bytes = bitmap->bpp / 8;
  if (dest) {
    for (int32_t x = dest_left; x < dest_right; ++x) {
      const vl_two_tap_table::entry* e = png_horizontal_table.get(x - dest_left);
      // A blended column holds a mixture of two source pixels and cannot be turned back into
      // either, so only anchor columns are restored.
      if (e->src0 != e->src1) continue;
      const int32_t src_x = clip_left + e->src0;
      if (src_x < 0 || src_x >= width) continue;
      const uint8_t* d = dest + int64_t(x) * dest_bytes;
      uint8_t* p = row_buffer + int64_t(src_x) * components;
      const int64_t w = e->weight0;
      // Entries with a single source always have weight 65536, so this gives back the stored value
      // unchanged.
      for (int32_t c = 0; c < std::min(components, 3); ++c) p[c] = uint8_t((d[c] * w) >> 16);
      if (components == 4) p[3] = d[3];
    }
  }
  *buffer = row_buffer;
  return true;
}

void vl_progressive_decoder::resample_png_row(int32_t dest_y) {
  uint8_t* out = bitmap->get_scanline(dest_y);
  if (!out || (bitmap->bpp == 8 && bitmap->palette)) return;
  const int32_t dest_bytes = bitmap->bpp / 8;
  // A 32-bit bitmap without alpha gets three channels, leaving its fourth byte alone although the
  // decoded rows carry alpha.
  const int32_t channels = bitmap->bpp == 32 ? (bitmap->has_alpha() ? 4 : 3) : components;
  for (int32_t x = dest_left; x < dest_right; ++x) {
    const vl_two_tap_table::entry* e = png_horizontal_table.get(x - dest_left);
    // Table positions are relative to the clip; the limit keeps the read within the decoded row.
    const int32_t s0 = std::min(clip_left + e->src0, width - 1);
    const int32_t s1 = std::min(clip_left + e->src1, width - 1);
    const uint8_t* p0 = row_buffer + int64_t(s0) * components;
    const uint8_t* p1 = row_buffer + int64_t(s1) * components;
    uint8_t* d = out + int64_t(x) * dest_bytes;
    for (int32_t c = 0; c < channels && c < components; ++c)
      d[c] = clamp_byte((int64_t(p0[c]) * e->weight0 + int64_t(p1[c]) * e->weight1) >> 16);
  }
}

// Writes a finished row to the bitmap after every pass, so an interlaced image is visible early
// and on_png_ask_row can read it back in the next pass.
void vl_progressive_decoder::on_png_row_done(int32_t pass, int32_t row) {
  if (!bitmap || row < clip_top || row >= clip_bottom) return;
  const int32_t dest_y = dest_row_of(row);
  if (dest_y < dest_top || dest_y >= dest_bottom) return;
  resample_png_row(dest_y);
  const double s = double(dest_bottom - dest_top) / (clip_bottom - clip_top);
  // Pass 6 is the last of the seven interlace passes. Filling gaps in an earlier one would blend
  // rows whose pixels are not all decoded yet.
  if (s > 1 && (passes == 1 || pass == 6)) fill_rows_below(s, dest_y);
}
