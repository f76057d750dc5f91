// The engine's PNG codec over libpng 1.6. One module exists per process
// (the codec module manager creates it through vl_png_module_create and
// destroys it at teardown). It hands out pull decoders that deliver rows of
// any pass in any order, push contexts fed with bytes as they arrive, and
// encoders from a vl_dib.
//
// Every failure leaves a text (at most 255 characters) that get_last_error
// returns. The text is kept per thread: decoders run on worker threads, and
// one thread's failure must not overwrite another's message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/codec/vl_png_progressive_decoder.h"

class vli_stream_reader;
class vli_stream_writer;
class vl_dib;
struct vl_image_attribute;

// Push-mode client callbacks. The header callback receives the image size,
// the bit depth it will get (always 8), the pass count (1 or 7) and may change
// the colour type and the screen gamma (1.0 on entry); false stops decoding.
struct vl_png_push_callbacks {
  bool (*header)(void* client, int32_t width, int32_t height, int32_t bit_depth, int32_t pass_count,
                 int32_t* color_type, double* screen_gamma) = nullptr;
  // Returns the buffer the row is combined into (null: skip the row's data).
  bool (*ask_row_buffer)(void* client, int32_t row, uint8_t** row_buffer) = nullptr;
  void (*row_done)(void* client, int32_t pass, int32_t row) = nullptr;
};

class vl_png_module;

// One push decode: libpng's progressive reader and the client it calls back.
struct vl_png_push_context {
  png_structp png = nullptr;
  png_infop info = nullptr;
  vl_png_module* module = nullptr;
  void* client = nullptr;
  void* (*alloc)(size_t) = nullptr;
  void (*free)(void*) = nullptr;  // frees the context
  // The callbacks in force when the context was created.
  vl_png_push_callbacks callbacks;
};

class vl_png_module {
 public:
  static constexpr size_t error_text_size = 256;

  vl_png_module();
  virtual ~vl_png_module() = default;
  vl_png_module(const vl_png_module&) = delete;
  vl_png_module& operator=(const vl_png_module&) = delete;

  // Pull decoders: the header is read; null (with an error text) on failure.
  virtual vli_png_progressive_decoder* create_decoder(vli_stream_reader* reader, bool take_ownership,
                                                     vl_image_attribute* attribute);
  // The block must outlive the decoder.
  virtual vli_png_progressive_decoder* create_decoder_from_memory(const uint8_t* data, size_t size,
                                                                 vl_image_attribute* attribute);
  virtual vli_png_progressive_decoder* create_decoder_from_path_w(const char16_t* path,
                                                                 vl_image_attribute* attribute);
  virtual vli_png_progressive_decoder* create_decoder_from_path(const char* path,
                                                               vl_image_attribute* attribute);

  // Encoders. encode_to_memory hands out a block from the engine allocator
  // (free it with vl_free).
  virtual bool encode(const vl_dib* dib, vli_stream_writer* writer, bool interlace, bool take_ownership,
                      const vl_image_attribute* attribute);
  virtual bool encode_to_memory(const vl_dib* dib, uint8_t** out_data, size_t* out_size, bool interlace,
                                const vl_image_attribute* attribute);
  virtual bool encode_to_path_w(const vl_dib* dib, const char16_t* path, bool interlace,
                                const vl_image_attribute* attribute);
  virtual bool encode_to_path(const vl_dib* dib, const char* path, bool interlace,
                              const vl_image_attribute* attribute);

  // The calling thread's last error text (empty when none).
  virtual const char* get_last_error();

  // Push mode. The context keeps the callbacks in force when it is created
  // (the module's fields below), so later changes do not affect it.
  virtual vl_png_push_context* create_push_context(void* client);
  virtual void destroy_push_context(vl_png_push_context* context);
  // False on any error; when the header callback refused and an attribute
  // record is given, the record is still filled.
  virtual bool push_data(vl_png_push_context* context, const uint8_t* data, size_t size,
                         vl_image_attribute* attribute);

  // As create_push_context, with the callbacks given here: threads sharing
  // the module need not touch its fields.
  vl_png_push_context* create_push_context_with(void* client, const vl_png_push_callbacks& callbacks);

  // The calling thread's error buffer (error_text_size bytes).
  char* error_buffer();
  void set_error(const char* message);

  // Callbacks the next create_push_context copies.
  vl_png_push_callbacks callbacks;
};

// Destroys a decoder made by the module (null is accepted).
void vl_png_decoder_destroy(vli_png_progressive_decoder* decoder);

// Encodes dib as PNG into writer (destroyed at the end when owned, also on
// failure). Errors go to module's error text.
bool vl_png_encode_dib(bool interlace, const vl_dib* dib, vl_png_module* module, vli_stream_writer* writer,
                       bool owns_writer, const vl_image_attribute* attribute);

// Created by the codec module manager; null when memory runs out.
vl_png_module* vl_png_module_create();
void vl_png_module_destroy(vl_png_module* module);
