/*
 * Turns streams, memory blocks and paths into PNG decoders and bitmaps into PNG output, and keeps
 * one error text per thread. The decoder entry points supply a reader and meet in open_decoder;
 * the encoders supply a writer and meet in vl_png_encode_dib. Push decoding runs the other way
 * round: push_data hands bytes to libpng, which calls push_info_callback after the header and
 * push_row_callback for rows, and these ask the client's callbacks what to do. A libpng error
 * during push work jumps back to the guarded_ function in progress and comes out as false.
 */
#include "engine/codec/vl_png_module.h"

#include <csetjmp>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_file.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/codec/vl_image_attribute.h"
#include "engine/codec/vl_png_guard_p.h"

namespace {

// Per thread: decoders run on worker threads, and one thread's failure must
// not replace the text another thread is about to read.
thread_local char t_png_error[vl_png_module::error_text_size];

// Roughly 1/2.2; assumed when the file has no gAMA chunk or is marked sRGB.
constexpr double default_file_gamma = 0.45455;

// An owned reader is released on each failure path. Without a decoder it is destroyed here; once
// open has been called the decoder holds it, and deleting the decoder destroys it.
vli_png_progressive_decoder* open_decoder(vl_png_module* module, vli_stream_reader* reader, bool owns,
                                          vl_image_attribute* attribute) {
  auto* decoder = vl_new<vl_png_progressive_decoder>(module);
  if (!decoder) {
    if (owns && reader) reader->destroy(vl_destroy_free);
    module->set_error("Not Enough Memory");
    return nullptr;
  }
  if (!decoder->open(reader, owns, attribute)) {
    vl_delete(decoder);
    return nullptr;
  }
  return decoder;
}

// --- Push mode ---

void push_info_callback(png_structp png, png_infop info) {
  // Runs when libpng has read the chunks before the image data. Transforms can be registered only
  // until png_read_update_info, so the client is asked for its colour type and gamma first and the
  // choices are applied after.
  auto* context = static_cast<vl_png_push_context*>(png_get_progressive_ptr(png));
  const int depth = png_get_bit_depth(png, info);
  const int file_color = png_get_color_type(png, info);
  // Both branches lead to 8 bits per sample, which is the depth reported to the client below.
  if (depth > 8) {
    png_set_strip_16(png);
  } else if (depth < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  if (file_color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  const int32_t passes =
      png_get_interlace_type(png, info) == PNG_INTERLACE_NONE ? 1 : png_set_interlace_handling(png);
  // Starts as the file's own type, so a client that leaves it alone keeps the file's choice of
  // gray, colour and alpha.
  int32_t requested = file_color;
  double screen_gamma = 1.0;
  if (!context->callbacks.header ||
      !context->callbacks.header(context->client, static_cast<int32_t>(png_get_image_width(png, info)),
                                 static_cast<int32_t>(png_get_image_height(png, info)), 8, passes, &requested,
                                 &screen_gamma)) {
    // push_data compares the error text with this exact string to recognise a refusal, so both
    // places must change together.
    vl_png_fail(png, "Read Header Callback Error");
  }
  double file_gamma = default_file_gamma;
  double gamma_value = 0;
  // An sRGB chunk wins over gAMA. The gAMA value is stored times 100000: 45455 gives 0.45455.
  if (!png_get_valid(png, info, PNG_INFO_sRGB) && png_get_gAMA(png, info, &gamma_value)) {
    png_fixed_point fixed = 0;
    png_get_gAMA_fixed(png, info, &fixed);
    file_gamma = fixed / 100000.0;
  }
  png_set_gamma(png, screen_gamma, file_gamma);
  switch (requested) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      if (file_color & PNG_COLOR_MASK_COLOR) {
        // Weights are in units of 1/100000: red 0.299, green 0.587, and libpng gives blue the
        // remaining 0.114.
        png_set_rgb_to_gray_fixed(png, PNG_ERROR_ACTION_NONE, 29900, 58700);
      }
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      if (!(file_color & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
      png_set_bgr(png);
      break;
    // The palette was already expanded above, so a client that keeps this type receives B, G, R
    // pixels and not indexes.
    case PNG_COLOR_TYPE_PALETTE:
      if (file_color != PNG_COLOR_TYPE_PALETTE) vl_png_fail(png, "Not Support Output Palette Now");
      png_set_bgr(png);
      break;
    default:
      break;
  }
  // Alpha follows the request: RGB from an RGBA file loses its alpha, while RGBA from an RGB file
  // gets a fourth byte of 0xFF, which is opaque.
  if (!(requested & PNG_COLOR_MASK_ALPHA)) {
    png_set_strip_alpha(png);
  } else if (!(file_color & PNG_COLOR_MASK_ALPHA)) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Must stay last: it fixes the row layout from the transforms registered so far.
  png_read_update_info(png, info);
}

// In an interlaced image libpng passes a null new_row when the pass brings nothing new for that
// row; row_done is still called. Combining writes only the pixels of the current pass, so the
// client's buffer has to keep what earlier passes put there.
void push_row_callback(png_structp png, png_bytep new_row, png_uint_32 row, int pass) {
  auto* context = static_cast<vl_png_push_context*>(png_get_progressive_ptr(png));
  uint8_t* destination = nullptr;
  if (!context->callbacks.ask_row_buffer ||
      !context->callbacks.ask_row_buffer(context->client, static_cast<int32_t>(row), &destination)) {
    vl_png_fail(png, "Ask Scanline buffer Callback Error");
  }
  if (destination && new_row) png_progressive_combine_row(png, destination, new_row);
  if (context->callbacks.row_done) context->callbacks.row_done(context->client, pass, static_cast<int32_t>(row));
}

// libpng keeps the raw context pointer and hands it to both callbacks, so the context must stay at
// its address while png lives.
bool guarded_progressive_setup(png_structp png, void* context) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_progressive_read_fn(png, context, push_info_callback, push_row_callback, nullptr);
  return true;
}

// The callbacks run inside png_process_data, so a vl_png_fail raised in them lands here too. Data
// may be cut at any byte, as libpng saves an incomplete piece for the next call.
bool guarded_process(png_structp png, png_infop info, const uint8_t* data, size_t size) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_process_data(png, info, const_cast<png_bytep>(data), size);
  return true;
}

}  // namespace

// Clears the text of the constructing thread only; in other threads it starts zeroed, as
// thread_local storage does.
vl_png_module::vl_png_module() { std::memset(t_png_error, 0, sizeof(t_png_error)); }

char* vl_png_module::error_buffer() { return t_png_error; }

// Null counts as an empty text and longer messages are cut to 255 characters. memmove allows the
// message to point into the buffer itself, as when get_last_error's result is passed back.
void vl_png_module::set_error(const char* message) {
  if (!message) message = "";
  size_t length = std::strlen(message);
  if (length > error_text_size - 1) length = error_text_size - 1;
  std::memmove(t_png_error, message, length);
  t_png_error[length] = '\0';
}

const char* vl_png_module::get_last_error() { return t_png_error; }

vli_png_progressive_decoder* vl_png_module::create_decoder(vli_stream_reader* reader, bool take_ownership,
                                                           vl_image_attribute* attribute) {
  return open_decoder(this, reader, take_ownership, attribute);
}

vli_png_progressive_decoder* vl_png_module::create_decoder_from_memory(const uint8_t* data, size_t size,
                                                                       vl_image_attribute* attribute) {
  // The reader takes a signed 32-bit size, so larger blocks are refused before the cast.
  if (size > 0x7FFFFFFF) {
    set_error("Read Error");
    return nullptr;
  }
  auto* reader = vl_new<vl_memory_streamreader>(data, static_cast<int32_t>(size), false);
  if (!reader) {
    set_error("Not Enough Memory");
    return nullptr;
  }
  return open_decoder(this, reader, true, attribute);
}

vli_png_progressive_decoder* vl_png_module::create_decoder_from_path_w(const char16_t* path,
                                                                       vl_image_attribute* attribute) {
  vl_file_streamreader* reader = path ? vl_file_streamreader_create_w(path) : nullptr;
  if (!reader) {
    set_error("File Open Failed!");
    return nullptr;
  }
  return open_decoder(this, reader, true, attribute);
}

vli_png_progressive_decoder* vl_png_module::create_decoder_from_path(const char* path,
                                                                     vl_image_attribute* attribute) {
  vl_file_streamreader* reader = path ? vl_file_streamreader_create(path) : nullptr;
  if (!reader) {
    set_error("File Open Failed!");
    return nullptr;
  }
  return open_decoder(this, reader, true, attribute);
}

bool vl_png_module::encode(const vl_dib* dib, vli_stream_writer* writer, bool interlace, bool take_ownership,
                           const vl_image_attribute* attribute) {
  return vl_png_encode_dib(interlace, dib, this, writer, take_ownership, attribute);
}

bool vl_png_module::encode_to_memory(const vl_dib* dib, uint8_t** out_data, size_t* out_size, bool interlace,
                                     const vl_image_attribute* attribute) {
  // Cleared first, so the caller sees null and 0 after any failure.
  if (out_data) *out_data = nullptr;
  if (out_size) *out_size = 0;
  vl_memory_streamwriter* writer = vl_memory_streamwriter_create();
  if (!writer) {
    set_error("Not Enough Memory");
    return false;
  }
  // The writer is not handed over, because its buffer is still needed after a successful encode;
  // this method destroys it on both paths.
  if (!vl_png_encode_dib(interlace, dib, this, writer, false, attribute)) {
    writer->destroy(vl_destroy_free);
    return false;
  }
  // Size and buffer are taken before the writer is destroyed; from the detach on, the block
  // belongs to this method until it is handed out or freed.
  const size_t size = static_cast<size_t>(writer->get_size());
  uint8_t* data = writer->detach_buffer();
  writer->destroy(vl_destroy_free);
  if (out_data) {
    *out_data = data;
  } else {
    vl_free(data);
  }
  if (out_size) *out_size = size;
  return true;
}

bool vl_png_module::encode_to_path_w(const vl_dib* dib, const char16_t* path, bool interlace,
                                     const vl_image_attribute* attribute) {
  FILE* file = path ? vl_fopen_w(path, "wb") : nullptr;
  if (!file) {
    set_error("File Open Failed!");
    return false;
  }
  auto* writer = vl_new<vl_file_streamwriter>();
  if (!writer) {
    // The writer does not hold the file yet, so it is closed by hand here.
    std::fclose(file);
    set_error("Not Enough Memory");
    return false;
  }
  writer->file = file;
  return vl_png_encode_dib(interlace, dib, this, writer, true, attribute);
}

bool vl_png_module::encode_to_path(const vl_dib* dib, const char* path, bool interlace,
                                   const vl_image_attribute* attribute) {
  vl_file_streamwriter* writer = path ? vl_file_streamwriter_create(path) : nullptr;
  if (!writer) {
    set_error("File Open Failed!");
    return false;
  }
  return vl_png_encode_dib(interlace, dib, this, writer, true, attribute);
}

vl_png_push_context* vl_png_module::create_push_context(void* client) {
  return create_push_context_with(client, callbacks);
}

vl_png_push_context* vl_png_module::create_push_context_with(void* client, const vl_png_push_callbacks& cbs) {
  auto* context = vl_new<vl_png_push_context>();
  if (!context) {
    set_error("Not Enough Memory");
    return nullptr;
  }
  context->module = this;
  context->client = client;
  context->alloc = vl_alloc;
  context->free = vl_free;
  context->callbacks = cbs;
  context->png = vl_png_create_read(this);
  if (context->png) context->info = png_create_info_struct(context->png);
  // A half-built context may go to destroy_push_context, which skips whichever libpng structures
  // are null.
  if (!context->png || !context->info) {
    set_error("Not Enough Memory");
    destroy_push_context(context);
    return nullptr;
  }
  // The error handler has already stored libpng's message, so no other text is set here.
  if (!guarded_progressive_setup(context->png, context)) {
    destroy_push_context(context);
    return nullptr;
  }
  return context;
}

void vl_png_module::destroy_push_context(vl_png_push_context* context) {
  if (!context) return;
  if (context->png) png_destroy_read_struct(&context->png, context->info ? &context->info : nullptr, nullptr);
  // Copied out first, because the pointer is a member of the object whose destructor runs before
  // the memory is released.
  void (*release)(void*) = context->free ? context->free : vl_free;
  context->~vl_png_push_context();
  release(context);
}

bool vl_png_module::push_data(vl_png_push_context* context, const uint8_t* data, size_t size,
                              vl_image_attribute* attribute) {
  if (!context || !context->png) return false;
  if (guarded_process(context->png, context->info, data, size)) return true;
  // The text tells a refused header from damaged data. It is still the one just written, since it
  // belongs to this thread, and the header chunks have been read by then, so attributes can be
  // taken from info.
  if (attribute && std::strcmp(get_last_error(), "Read Header Callback Error") == 0) {
    vl_png_read_attributes(context->png, context->info, attribute);
  }
  return false;
}

void vl_png_decoder_destroy(vli_png_progressive_decoder* decoder) { vl_delete(decoder); }

vl_png_module* vl_png_module_create() { return vl_new<vl_png_module>(); }

void vl_png_module_destroy(vl_png_module* module) { vl_delete(module); }
