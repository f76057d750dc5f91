/*
 * Decodes JPEG data through libjpeg, either row by row from one complete buffer or from blocks the
 * caller feeds in, and encodes a bitmap into a JPEG block in memory. Fatal libjpeg errors end in
 * jump_error_exit, which jumps back into the guarded_ function that made the call; that function
 * returns -1 and its caller cleans up. The row decoder is created with its header already read,
 * then needs a rewind before next_line gives rows, and a later rewind parses the same bytes again.
 * The progressive context goes through create, input, read_header, start and read_row, with more
 * input whenever libjpeg runs dry. Both keep pointers into the caller's data, which must stay
 * valid while they read from it.
 */
#include "engine/codec/vl_jpeg.h"

#include <jerror.h>

#include <algorithm>
#include <cstring>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/codec/vl_image_attribute.h"
#include "engine/graphics/vl_dib.h"

namespace {

// ---- libjpeg hooks -------------------------------------------------------------

[[noreturn]] void jump_error_exit(j_common_ptr cinfo) {
  // cinfo->err holds the address of pub, as returned by setup_error. Casting it back to the whole
  // struct depends on pub being at offset zero.
  auto* error = reinterpret_cast<vl_jpeg_error_mgr*>(cinfo->err);
  // libjpeg requires error_exit not to return. The jump is valid only while the guarded_ function
  // that filled recovery is still running, so a libjpeg call that can fail belongs inside one.
  longjmp(error->recovery, -1);
}
void ignore_message(j_common_ptr) {}
void ignore_emit(j_common_ptr, int) {}
void ignore_format(j_common_ptr, char* buffer) {
  if (buffer) buffer[0] = 0;
}

// jpeg_std_error fills in the whole table first, so the overrides must come after it. They keep
// libjpeg from printing and leave only the jump as a reaction to fatal errors.
jpeg_error_mgr* setup_error(vl_jpeg_error_mgr* error) {
  jpeg_std_error(&error->pub);
  error->pub.error_exit = jump_error_exit;
  error->pub.output_message = ignore_message;
  error->pub.emit_message = ignore_emit;
  error->pub.format_message = ignore_format;
  error->pub.reset_error_mgr = ignore_message;
  return &error->pub;
}

void source_nothing(j_decompress_ptr) {}

// The row decoder sets client_data to itself to get the stand-in EOI once
// its data is used up; other users have no more data.
boolean source_fill(j_decompress_ptr cinfo) {
  auto* decoder = static_cast<vl_jpeg_decoder*>(cinfo->client_data);
  // The flag is cleared before the two bytes are handed out, so the tail is given once per header
  // read. A second request returns FALSE, which libjpeg treats as suspension, and decoding cannot
  // loop on the tail.
  if (decoder && decoder->tail_pending) {
    decoder->tail_pending = 0;
    cinfo->src->next_input_byte = decoder->eoi_tail;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
  }
  return FALSE;
}

// Skips within the buffered bytes only. All the data is already present here, so a skip past its
// end is a fatal error and not a wait for more; error_exit does not return, so the subtraction
// below cannot wrap.
void source_skip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
    cinfo->err->msg_code = JERR_INPUT_EOF;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

// libjpeg calls this when the restart marker it expects is not the one it finds. FALSE makes it
// suspend, so jpeg_read_scanlines returns 0 rows and next_line gives nullptr instead of trying to
// resynchronize.
boolean source_resync(j_decompress_ptr, int) { return FALSE; }

// The progressive context's caller supplies data; until then libjpeg suspends.
boolean progressive_fill(j_decompress_ptr) { return FALSE; }

void setup_source(jpeg_source_mgr* src, const uint8_t* data, size_t size) {
  src->init_source = source_nothing;
  src->fill_input_buffer = source_fill;
  src->skip_input_data = source_skip;
  src->resync_to_restart = source_resync;
  src->term_source = source_nothing;
  src->next_input_byte = data;
  src->bytes_in_buffer = size;
}

// libjpeg drops APP1 and APP3 contents unless told to keep them before the header is read. 0xFFFF
// exceeds the largest possible marker payload, so nothing is cut off. vl_jpeg_read_attributes
// relies on this list.
void save_attribute_markers(j_decompress_ptr cinfo) {
  jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(cinfo, JPEG_APP0 + 3, 0xFFFF);
}

// Offset of the first SOI marker, or 0 when there is none.
uint32_t find_soi(const uint8_t* data, uint32_t size) {
  for (uint32_t i = 0; i + 1 < size; ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xD8) return i;
  return 0;
}

// ---- recovery points -----------------------------------------------------------
// Each function holds one setjmp and only trivially destructible locals.

int guarded_create_and_read_header(vl_jpeg_decoder* d) {
  if (setjmp(d->error.recovery)) return -1;
  jpeg_create_decompress(&d->decompressor);
  // Set as soon as the struct exists, so that a header error after this point still leads the
  // caller to destroy it.
  d->created = 1;
  // Creating the decompressor clears the struct except for err and client_data. The source and the
  // marker settings must therefore follow it, while read_header can set client_data beforehand.
  d->decompressor.src = &d->source_mgr;
  save_attribute_markers(&d->decompressor);
  return jpeg_read_header(&d->decompressor, TRUE);
}

// Returns 1 when decoding has started, 0 when libjpeg suspended for lack of data and -1 on a fatal
// error. The scale must be set between the header read and jpeg_start_decompress, which fixes the
// output size.
int guarded_start(vl_jpeg_decoder* d) {
  if (setjmp(d->error.recovery)) return -1;
  d->decompressor.scale_num = 1;
  d->decompressor.scale_denom = static_cast<unsigned int>(d->scale);
  return jpeg_start_decompress(&d->decompressor) ? 1 : 0;
}

int guarded_read_row(vl_jpeg_decoder* d) {
  if (setjmp(d->error.recovery)) return -1;
  JSAMPROW row = d->row_buffer;
  return static_cast<int>(jpeg_read_scanlines(&d->decompressor, &row, 1));
}

// Holds everything one header query needs. It lives in vl_jpeg_read_info and not in guarded_info,
// so its contents are still valid for cleanup after a jump.
struct info_job {
  jpeg_decompress_struct cinfo;
  vl_jpeg_error_mgr error;
  jpeg_source_mgr source;
  int created;
};

int guarded_info(info_job* job) {
  if (setjmp(job->error.recovery)) return -1;
  jpeg_create_decompress(&job->cinfo);
  job->created = 1;
  job->cinfo.src = &job->source;
  return jpeg_read_header(&job->cinfo, TRUE);
}

int guarded_progressive_create(vl_jpeg_progressive_context* c) {
  if (setjmp(c->error.recovery)) return -1;
  jpeg_create_decompress(&c->decompressor);
  return 0;
}

int guarded_progressive_header(vl_jpeg_progressive_context* c) {
  if (setjmp(c->error.recovery)) return -1;
  return jpeg_read_header(&c->decompressor, TRUE);
}

int guarded_progressive_start(vl_jpeg_progressive_context* c, int32_t scale) {
  if (setjmp(c->error.recovery)) return -1;
  c->decompressor.scale_num = 1;
  c->decompressor.scale_denom = static_cast<unsigned int>(scale > 0 ? scale : 1);
  return jpeg_start_decompress(&c->decompressor) ? 1 : 0;
}

int guarded_progressive_row(vl_jpeg_progressive_context* c, uint8_t* row) {
  if (setjmp(c->error.recovery)) return -1;
  JSAMPROW r = row;
  return static_cast<int>(jpeg_read_scanlines(&c->decompressor, &r, 1));
}

// A skip may reach past the current block. With 200 bytes buffered and a count of 500, the block
// is emptied and 300 goes into pending_skip, which vl_jpeg_progressive_input takes off the front
// of later blocks. The sum is capped at INT32_MAX so that it cannot overflow.
void progressive_skip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* context = static_cast<vl_jpeg_progressive_context*>(cinfo->client_data);
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<unsigned long>(count) <= src->bytes_in_buffer) {
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
    return;
  }
  // The rest is skipped from the next block.
  context->pending_skip += static_cast<int32_t>(std::min<unsigned long>(
      static_cast<unsigned long>(count) - src->bytes_in_buffer, INT32_MAX - context->pending_skip));
  src->next_input_byte += src->bytes_in_buffer;
  src->bytes_in_buffer = 0;
}

}  // namespace

// ---- row decoder ---------------------------------------------------------------

vl_jpeg_decoder::~vl_jpeg_decoder() {
  vl_free(row_buffer);
  if (created) jpeg_destroy_decompress(&decompressor);
}

void vl_jpeg_decoder::release() { vl_delete(this); }

// Bytes consumed so far, counted from data, which starts at the SOI marker and not at the start of
// the caller's buffer. With size 1000 and 200 bytes still buffered the result is 800.
int32_t vl_jpeg_decoder::get_src_offset() {
  if (!created) return 0;
  const jpeg_source_mgr* src = decompressor.src;
  if (!src) return 0;
  // While the stand-in EOI is read, the caller's data is used up.
  if (src->next_input_byte >= eoi_tail && src->next_input_byte <= eoi_tail + 2) return static_cast<int32_t>(size);
  return static_cast<int32_t>(size - std::min<size_t>(src->bytes_in_buffer, size));
}

// Sets up error handling and source from scratch and parses the header, so it serves both creation
// and rewind. On failure the decompressor is already destroyed and created is 0.
bool vl_jpeg_decoder::read_header() {
  error.pub.error_exit = jump_error_exit;
  decompressor.err = setup_error(&error);
  decompressor.client_data = this;
  setup_source(&source_mgr, data, size);
  // The tail is needed only when the data does not already end in the EOI bytes FF D9. Setting it
  // here arms it again for each new pass over the data.
  tail_pending = !(size >= 2 && data[size - 2] == 0xFF && data[size - 1] == 0xD9);
  const int rc = guarded_create_and_read_header(this);
  if (rc != JPEG_HEADER_OK) {
    if (created) jpeg_destroy_decompress(&decompressor);
    created = 0;
    return false;
  }
  // Making the output space equal to the stored one turns off libjpeg's color conversion. It has
  // to follow the header read, which sets the default output space, and is applied again on every
  // rewind.
  if (decompressor.num_components == 3 && color_transform == 0)
    decompressor.out_color_space = decompressor.jpeg_color_space;
  orig_width = static_cast<int32_t>(decompressor.image_width);
  orig_height = static_cast<int32_t>(decompressor.image_height);
  return true;
}

// Picks the largest of 1, 2, 4 and 8 that keeps the output at least as large as requested, where
// the image is. For 1000 x 800 and a request of 200 x 300, the ratio is min(800 / 300, 1000 / 200)
// = 2, giving 500 x 400. A zero or negative request gives full size. libjpeg sees the new scale
// only at the next rewind.
void vl_jpeg_decoder::set_decode_scale(int32_t width, int32_t height) {
  int32_t ratio = 1;
  if (width > 0 && height > 0) ratio = std::min(orig_height / height, orig_width / width);
  const int32_t old_scale = scale;
  scale = ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
  // Sizes round up, as libjpeg's do: a width of 1001 at scale 8 becomes 126. The pitch is then
  // rounded up to a multiple of 4, so 126 pixels of 3 components take 380 bytes.
  output_width = (orig_width + scale - 1) / scale;
  output_height = (orig_height + scale - 1) / scale;
  pitch = (output_width * comps + 3) / 4 * 4;
  if (scale != old_scale) next_line_index = -1;
}

bool vl_jpeg_decoder::rewind() {
  // A decompressor that has started cannot go back, so it is destroyed and the header parsed
  // again. Right after creation the header is read but nothing has started, and this step is
  // skipped.
  if (started || !created) {
    if (created) jpeg_destroy_decompress(&decompressor);
    created = 0;
    started = 0;
    if (!read_header()) return false;
  }
  output_width = (orig_width + scale - 1) / scale;
  output_height = (orig_height + scale - 1) / scale;
  pitch = (output_width * comps + 3) / 4 * 4;
  const int rc = guarded_start(this);
  // The row buffer was sized for the full-size row.
  const bool fits = rc == 1 && decompressor.output_components == comps &&
                    static_cast<int32_t>(decompressor.output_width) <= output_width;
  // next_line lets libjpeg write straight into row_buffer, so a different component count or a
  // wider row would overrun it. Suspension and errors from guarded_start are rejected here too.
  if (!fits) {
    jpeg_destroy_decompress(&decompressor);
    created = 0;
    return false;
  }
  started = 1;
  return true;
}

// Returns row_buffer, which the next call overwrites. nullptr means no rewind yet, the end of the
// image, suspension or a fatal error; after the error, started is 0 and further calls keep
// returning nullptr.
uint8_t* vl_jpeg_decoder::next_line() {
  if (!started || decompressor.output_scanline >= decompressor.output_height) return nullptr;
  const int rc = guarded_read_row(this);
  if (rc < 0) {
    // The decompressor is unusable after a fatal error; a rewind starts over.
    jpeg_destroy_decompress(&decompressor);
    created = 0;
    started = 0;
    return nullptr;
  }
  return rc == 1 ? row_buffer : nullptr;
}

// Wraps the caller's bytes without copying them, so they must outlive the decoder. The image may
// have more components or a greater width than asked for, but not fewer or less. Returns nullptr
// on any failure, with the partly built decoder deleted.
vl_jpeg_decoder* vl_jpeg_create_decoder(const uint8_t* data, uint32_t size, int32_t width,
                                        int32_t height, int32_t components,
                                        int32_t color_transform) {
  (void)height;  // the height is not compared
  if (!data || size == 0) return nullptr;
  const uint32_t start = find_soi(data, size);
  auto* decoder = vl_new<vl_jpeg_decoder>();
  if (!decoder) return nullptr;
  decoder->data = data + start;
  decoder->size = size - start;
  decoder->color_transform = color_transform;
  if (!decoder->read_header() || decoder->decompressor.num_components < components ||
      decoder->orig_width < width) {
    vl_delete(decoder);
    return nullptr;
  }
  decoder->output_width = decoder->orig_width;
  decoder->output_height = decoder->orig_height;
  decoder->comps = decoder->decompressor.num_components;
  decoder->bpc = 8;
  const int64_t pitch = (int64_t{decoder->comps} * decoder->orig_width + 3) / 4 * 4;
  decoder->pitch = static_cast<int32_t>(pitch);
  // Sized for an unscaled row, the widest this image can produce, so changing the scale never
  // needs a new buffer.
  decoder->row_buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(pitch)));
  if (!decoder->row_buffer) {
    vl_delete(decoder);
    return nullptr;
  }
  decoder->started = 0;
  decoder->scale = 1;
  decoder->next_line_index = -1;
  return decoder;
}

// Reads only the header. Each output pointer may be null, and on failure none of the outputs is
// written. color_transform reports whether the stored color space is YCbCr or YCCK.
bool vl_jpeg_read_info(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height,
                       int32_t* components, int32_t* bits_per_component, int32_t* color_transform) {
  if (!data || size == 0) return false;
  const uint32_t start = find_soi(data, size);
  info_job job;
  std::memset(&job, 0, sizeof(job));
  job.cinfo.err = setup_error(&job.error);
  job.cinfo.client_data = nullptr;
  setup_source(&job.source, data + start, size - start);
  const int rc = guarded_info(&job);
  const bool ok = rc == JPEG_HEADER_OK;
  if (ok) {
    if (width) *width = static_cast<int32_t>(job.cinfo.image_width);
    if (height) *height = static_cast<int32_t>(job.cinfo.image_height);
    if (components) *components = job.cinfo.num_components;
    if (bits_per_component) *bits_per_component = job.cinfo.data_precision;
    if (color_transform)
      *color_transform = job.cinfo.jpeg_color_space == JCS_YCbCr || job.cinfo.jpeg_color_space == JCS_YCCK;
  }
  if (job.created) jpeg_destroy_decompress(&job.cinfo);
  return ok;
}

// ---- attributes ----------------------------------------------------------------

void vl_jpeg_read_attributes(jpeg_decompress_struct* cinfo, vl_image_attribute* attribute) {
  if (!cinfo || !attribute) return;
  attribute->x_resolution = cinfo->X_density;
  attribute->y_resolution = cinfo->Y_density;
  attribute->resolution_unit = cinfo->density_unit;
  uint8_t* exif = nullptr;
  uint32_t exif_size = 0;
  uint32_t exif_capacity = 0;
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    const uint8_t* bytes = m->data;
    const uint32_t length = m->data_length;
    // Exif data may be spread over several APP1 markers. Each payload loses its 6-byte signature
    // and is appended to one buffer, and the attribute is rebuilt from the total so far.
    if (m->marker == JPEG_APP0 + 1 && length >= 7 && std::memcmp(bytes, "Exif\0\0", 6) == 0) {
      const uint32_t add = length - 6;
      if (exif_size + add > exif_capacity) {
        uint32_t capacity = exif_capacity;
        while (capacity < exif_size + add) {
          // Grows in steps of 128 bytes up to 512, then by about a quarter. A need of 300 bytes
          // goes 128, 256, 384; from 640 the step is 160 and the next capacity 800.
          const uint32_t step = capacity >= 512 ? capacity / 4 : 128;
          capacity = (capacity + step) / step * step;
        }
        auto* grown = static_cast<uint8_t*>(vl_realloc(exif, capacity));
        // A failed realloc leaves the old buffer in place, so exif is still valid for the free
        // after the loop. Markers after this one are not read.
        if (!grown) break;
        exif = grown;
        exif_capacity = capacity;
      }
      std::memcpy(exif + exif_size, bytes + 6, add);
      exif_size += add;
      attribute->exif.clear();
      attribute->exif.length = exif_size;
      if (exif_size >= 7) {
        attribute->exif.raw = static_cast<uint8_t*>(vl_alloc(exif_size));
        if (attribute->exif.raw)
          std::memcpy(attribute->exif.raw, exif, exif_size);
        else
          attribute->exif.length = 0;
      }
    } else if (m->marker == JPEG_APP0 + 3 && length >= 22) {
      // The first byte also locates the date: it begins at n + 1, so with n = 5 it is copied from
      // byte 6, provided the whole field lies within the marker.
      const uint8_t n = bytes[0];
      if (n != 0) {
        uint32_t end = 1;
        while (end < length && bytes[end] != 0) ++end;
        vl_bytestring author(vl_bytestring_view(bytes + 1, static_cast<int32_t>(end - 1)));
        const char tail = static_cast<char>(n);
        (void)author.append(vl_bytestring_view(&tail, 1));
        attribute->author = author;
      }
      if (uint32_t{n} + 1 + vl_image_attribute::date_time_size <= length)
        std::memcpy(attribute->date_time, bytes + n + 1, vl_image_attribute::date_time_size);
    }
  }
  vl_free(exif);
}

// ---- progressive context -------------------------------------------------------

vl_jpeg_progressive_context* vl_jpeg_progressive_create() {
  auto* context = static_cast<vl_jpeg_progressive_context*>(vl_alloc(sizeof(vl_jpeg_progressive_context)));
  if (!context) return nullptr;
  // Zeroing first means that destroying the decompressor is harmless even if its creation failed,
  // and that pending_skip starts at 0.
  std::memset(context, 0, sizeof(*context));
  context->alloc = g_vl_context->alloc_callback;
  context->free = g_vl_context->free_callback;
  context->decompressor.err = setup_error(&context->error);
  if (guarded_progressive_create(context) != 0) {
    jpeg_destroy_decompress(&context->decompressor);
    vl_free(context);
    return nullptr;
  }
  // Set after creation and before any reading, because progressive_skip finds its context through
  // client_data.
  context->decompressor.client_data = context;
  setup_source(&context->source_mgr, nullptr, 0);
  // setup_source installs the hooks for complete buffers. These two replace them so that running
  // out of data suspends and a long skip carries over to later blocks.
  context->source_mgr.fill_input_buffer = progressive_fill;
  context->source_mgr.skip_input_data = progressive_skip;
  context->decompressor.src = &context->source_mgr;
  save_attribute_markers(&context->decompressor);
  return context;
}

void vl_jpeg_progressive_destroy(vl_jpeg_progressive_context* context) {
  if (!context) return;
  jpeg_destroy_decompress(&context->decompressor);
  context->free(nullptr, context);
}

// Replaces the current block outright. Bytes libjpeg had not consumed before suspending are lost
// unless the caller puts them at the front of the new block. With 300 bytes pending, a block of
// 1000 is read from byte 300 and 700 is returned; a block of 100 is swallowed whole, returns 0 and
// leaves 200 pending.
size_t vl_jpeg_progressive_input(vl_jpeg_progressive_context* context, const uint8_t* data, size_t size) {
  const size_t skip = std::min<size_t>(static_cast<size_t>(context->pending_skip), size);
  context->pending_skip -= static_cast<int32_t>(skip);
  context->source_mgr.next_input_byte = data + skip;
  context->source_mgr.bytes_in_buffer = size - skip;
  return size - skip;
}

// Returns 0 when the header is complete, 1 on failure and 2 when more input is needed, after which
// it can be called again. Outputs are written only for 0.
int32_t vl_jpeg_progressive_read_header(vl_jpeg_progressive_context* context, int32_t* width,
                                        int32_t* height, int32_t* components,
                                        vl_image_attribute* attribute) {
  const int rc = guarded_progressive_header(context);
  if (rc == JPEG_SUSPENDED) return 2;
  if (rc != JPEG_HEADER_OK) return 1;
  if (width) *width = static_cast<int32_t>(context->decompressor.image_width);
  if (height) *height = static_cast<int32_t>(context->decompressor.image_height);
  if (components) *components = context->decompressor.num_components;
  vl_jpeg_read_attributes(&context->decompressor, attribute);
  return 0;
}

// False covers both a fatal error and a lack of data; the result does not tell them apart.
bool vl_jpeg_progressive_start(vl_jpeg_progressive_context* context, int32_t scale) {
  return guarded_progressive_start(context, scale) == 1;
}

// The row must have room for a full output row at the chosen scale, since libjpeg writes directly
// into it.
bool vl_jpeg_progressive_read_row(vl_jpeg_progressive_context* context, uint8_t* row) {
  return guarded_progressive_row(context, row) == 1;
}

// ---- encoder -------------------------------------------------------------------

namespace {

constexpr size_t kEncodeGrowth = 1048576;

// State shared by the encoder's hooks, which reach it through client_data. block is the growing
// output, block_size its full capacity, and destination tracks the free part at its end.
struct encode_job {
  jpeg_compress_struct cinfo;
  vl_jpeg_error_mgr error;
  jpeg_destination_mgr destination;
  uint8_t* block;
  size_t block_size;
  uint8_t* row;
  const vl_dib* dib;
  int components;
  int created;
};

void destination_nothing(j_compress_ptr) {}

// The block is full: grow it by 1 MiB and go on where the output stopped.
boolean destination_empty(j_compress_ptr cinfo) {
  auto* job = static_cast<encode_job*>(cinfo->client_data);
  auto* grown = static_cast<uint8_t*>(vl_realloc(job->block, job->block_size + kEncodeGrowth));
  // job->block is replaced only once the realloc has succeeded, so after this error vl_jpeg_encode
  // still frees a valid block.
  if (!grown) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
  std::memset(grown + job->block_size, 0, kEncodeGrowth);
  job->block = grown;
  // The realloc may have moved the block, so the write position is computed from the new address.
  // block_size must still hold the old size here and is raised last.
  job->destination.next_output_byte = grown + job->block_size;
  job->destination.free_in_buffer = kEncodeGrowth;
  job->block_size += kEncodeGrowth;
  return TRUE;
}

// Converts one bitmap row to the sample order libjpeg expects for the chosen component count.
void fill_encode_row(const encode_job* job, int32_t y) {
  const vl_dib* dib = job->dib;
  const uint8_t* src = dib->get_scanline(y);
  const int32_t width = dib->width;
  uint8_t* dst = job->row;
  if (job->components == 3) {
    // Three-component rows are stored blue first and libjpeg wants red first, so the bytes are
    // swapped. With 32 bits per pixel the step is 4 and the fourth byte is left out.
    const int32_t step = dib->bpp / 8;
    for (int32_t x = 0; x < width; ++x, src += step, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  } else if (job->components == 4) {
    // Each of the four channels is written as its complement, so 0 becomes 255.
    for (int32_t i = 0; i < width * 4; ++i) dst[i] = static_cast<uint8_t>(255 - src[i]);
  } else if (dib->bpp == 1) {
    // A 1-bit row holds width bits, not width bytes.
    for (int32_t x = 0; x < width; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0;
  } else {
    std::memcpy(dst, src, static_cast<size_t>(width));
  }
}

int guarded_encode(encode_job* job) {
  if (setjmp(job->error.recovery)) return -1;
  jpeg_create_compress(&job->cinfo);
  job->created = 1;
  job->cinfo.client_data = job;
  job->cinfo.dest = &job->destination;
  job->cinfo.image_width = static_cast<JDIMENSION>(job->dib->width);
  job->cinfo.image_height = static_cast<JDIMENSION>(job->dib->height);
  job->cinfo.input_components = job->components;
  // jpeg_set_defaults derives its settings from the input color space, so this must be assigned
  // before that call.
  job->cinfo.in_color_space = job->components == 1 ? JCS_GRAYSCALE : job->components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&job->cinfo);
  jpeg_start_compress(&job->cinfo, TRUE);
  for (int32_t y = 0; y < job->dib->height; ++y) {
    fill_encode_row(job, y);
    JSAMPROW row = job->row;
    // destination_empty either makes room or raises an error and never suspends, so anything but
    // one row written counts as failure.
    if (jpeg_write_scanlines(&job->cinfo, &row, 1) != 1) return -1;
  }
  jpeg_finish_compress(&job->cinfo);
  return 0;
}

}  // namespace

// On success the caller owns *out and must free it. The size is the capacity less the room left: a
// block of 16024 bytes with 15000 free holds 1024 bytes of JPEG. The block is not shrunk to that
// size. On failure both outputs stay null and zero.
bool vl_jpeg_encode(const vl_dib* dib, uint8_t** out, uint32_t* out_size) {
  if (!out || !out_size) return false;
  *out = nullptr;
  *out_size = 0;
  // Sizes libjpeg cannot take are its own fatal error, caught below.
  if (!dib || !dib->get_buffer() || dib->width <= 0 || dib->height <= 0) return false;
  const int components = dib->bpp < 24 ? 1 : dib->is_cmyk() ? 4 : 3;
  // The four-component path reads four bytes per pixel, so other depths are refused.
  if (components == 4 && dib->bpp != 32) return false;
  encode_job job;
  std::memset(&job, 0, sizeof(job));
  job.dib = dib;
  job.components = components;
  // Room for the uncompressed samples plus 1024, for example 100 x 50 x 3 + 1024 = 16024. If that
  // cannot be allocated, the size is halved until it works or falls below 1024; a smaller start is
  // enough because destination_empty extends the block.
  size_t block_size = static_cast<size_t>(dib->width) * static_cast<size_t>(dib->height) *
                          static_cast<size_t>(components) + 1024;
  while (block_size >= 1024 && !(job.block = static_cast<uint8_t*>(vl_alloc(block_size)))) block_size /= 2;
  if (!job.block) return false;
  std::memset(job.block, 0, block_size);
  job.block_size = block_size;
  // Four bytes per pixel cover the widest case, whatever the component count.
  job.row = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(dib->width) * 4));
  if (!job.row) {
    vl_free(job.block);
    return false;
  }
  job.destination.init_destination = destination_nothing;
  job.destination.empty_output_buffer = destination_empty;
  job.destination.term_destination = destination_nothing;
  job.destination.next_output_byte = job.block;
  job.destination.free_in_buffer = block_size;
  job.cinfo.err = setup_error(&job.error);
  const int rc = guarded_encode(&job);
  if (job.created) jpeg_destroy_compress(&job.cinfo);
  vl_free(job.row);
  // The block may have been moved by growth, so job.block is freed here and not the address first
  // allocated.
  if (rc != 0) {
    vl_free(job.block);
    return false;
  }
  *out = job.block;
  *out_size = static_cast<uint32_t>(job.block_size - job.destination.free_in_buffer);
  return true;
}
