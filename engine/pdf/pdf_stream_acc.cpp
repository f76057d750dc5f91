/*
 * Loads a stream's bytes by fetching, decrypting and then filtering them, where a later stage
 * replaces the buffer of the one before. While a load runs, read_buffer holds the intermediate
 * bytes; at the end the result moves to data, and owned records whether clear() has to free it. A
 * new load begins with clear(), so owned bytes handed out by get_data() do not outlive it.
 */
#include "engine/pdf/pdf_stream_acc.h"

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream.h"
#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_filters.h"
#include "engine/pdf/pdf_object.h"

pdf_stream_acc::~pdf_stream_acc() { clear(); }

// Leaves stream and output_limit as they are; load_all_data() resets stream itself. image_params
// is only forgotten, not freed.
void pdf_stream_acc::clear() {
  if (owned) vl_free(data);
  data = nullptr;
  size = 0;
  owned = false;
  vl_free(read_buffer);
  read_buffer = nullptr;
  image_filter.release();
  image_params = nullptr;
  truncated = false;
}

uint8_t* pdf_stream_acc::detach_data() {
  if (!owned) return nullptr;
  uint8_t* result = data;
  data = nullptr;
  size = 0;
  owned = false;
  return result;
}

void pdf_stream_acc::load_all_data(const pdf_object* source, bool raw, uint32_t estimated_size,
                                   bool leave_last_flate) {
  clear();
  stream = nullptr;
  if (!source || source->type != pdf_type_stream) return;
  stream = static_cast<const pdf_object_stream*>(source);
  const pdf_object_dictionary* dict = stream->dict;
  const bool has_filter = pdf_object_dictionary::key_exist(dict, "Filter");

  if (stream->generation == -1 && (!dict || !has_filter || raw)) {
    data = stream->data_buffer;
    // The bytes stay the stream's, so they are usable only while it lives. A negative length gives
    // size 0.
    size = stream->data_length > 0 ? static_cast<uint32_t>(stream->data_length) : 0;
    if (!data) size = 0;
    owned = false;
    return;
  }
  if (stream->data_length <= 0) return;
  uint32_t source_size = static_cast<uint32_t>(stream->data_length);
  uint8_t* source_bytes = nullptr;
  if (stream->generation == -1) {
    source_bytes = stream->data_buffer;
    if (!source_bytes) return;
  } else {
    if (!stream->file_reader) return;
    read_buffer = static_cast<uint8_t*>(vl_alloc(source_size));
    if (!read_buffer) return;
    if (!stream->file_reader->read_block(stream->file_offset, read_buffer, static_cast<int32_t>(source_size))) {
      vl_free(read_buffer);
      read_buffer = nullptr;
      return;
    }
    source_bytes = read_buffer;
    if (stream->crypt_handler) {
      pdf_crypthandler* crypt = stream->crypt_handler;
      vl_binary_buf plain;
      bool ok = plain.expand_by(crypt->decrypt_get_size(source_size));
      void* context = ok ? crypt->decrypt_start(stream->objnum, static_cast<uint32_t>(stream->generation)) : nullptr;
      if (ok) {
        ok = crypt->decrypt_stream(context, source_bytes, source_size, plain);
        // decrypt_finish() stands left of && so that it runs, and gets the context back, even when
        // decrypt_stream() failed.
        ok = crypt->decrypt_finish(context, plain) && ok;
      }
      vl_free(read_buffer);
      read_buffer = nullptr;
      if (!ok) return;
      source_size = plain.size;
      read_buffer = plain.detach();
      source_bytes = read_buffer;
    }
  }

  if (has_filter && !raw) {
    pdf_filter_chain_result chain;
    // When the chain fails, or hands back the source itself, control falls through to the end,
    // which delivers the source bytes.
    if (pdf_decode_filter_chain(source_bytes, source_size, dict, estimated_size, leave_last_flate, output_limit,
                                chain)) {
      truncated = chain.truncated;
      image_filter = chain.image_filter;
      image_params = chain.image_params;
      if (chain.data != source_bytes) {
        // The chain made new data: the source is an intermediate now.
        if (source_bytes == read_buffer) {
          vl_free(read_buffer);
          read_buffer = nullptr;
        }
        data = chain.data;
        size = chain.size;
        owned = data != nullptr;
        return;
      }
    }
  }
  data = source_bytes;
  size = source_size;
  // Emptying read_buffer leaves data as the only owner, so clear() frees the buffer once.
  if (source_bytes == read_buffer) {
    read_buffer = nullptr;
    owned = true;
  } else {
    owned = false;
  }
}
