// Turns a stream object into usable bytes: fetches the data from memory or
// from the file, decrypts it through the stream's crypt handler and runs the
// "Filter" chain, stopping before image codecs (the image filter's name and
// parameters are reported so that the image code decodes those itself).
//
// A failing decoder delivers the decrypted but undecoded bytes with an empty
// image filter; a filter the chain does not implement stops it successfully
// with that filter's name. A memory stream without filters (or loaded raw) is
// delivered without a copy: the data then belongs to the stream.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"

struct pdf_object;
struct pdf_object_dictionary;
struct pdf_object_stream;

class pdf_stream_acc {
 public:
  pdf_stream_acc() = default;
  ~pdf_stream_acc();
  pdf_stream_acc(const pdf_stream_acc&) = delete;
  pdf_stream_acc& operator=(const pdf_stream_acc&) = delete;

  // raw: decrypt only, no filters. estimated_size sizes the last stage's
  // output (0: unknown). leave_last_flate: a Flate filter in the last place
  // is not applied and reported as the image filter "FlateDecode".
  // A null or non-stream source gives no data. Any earlier data is dropped.
  void load_all_data(const pdf_object* source, bool raw = false, uint32_t estimated_size = 0,
                     bool leave_last_flate = false);

  // The most decoded bytes the consumer can use (0: no limit); kept across
  // loads. A Flate filter stops there and is_truncated() turns true.
  void set_output_limit(uint64_t limit) { output_limit = limit; }
  bool is_truncated() const { return truncated; }

  const uint8_t* get_data() const { return data; }
  uint32_t get_size() const { return size; }
  bool is_owned() const { return owned; }
  const vl_bytestring& get_image_filter() const { return image_filter; }
  const pdf_object_dictionary* get_image_params() const { return image_params; }
  const pdf_object_stream* get_stream() const { return stream; }
  // Hands an owned buffer to the caller (free with vl_free); null when the
  // data is not owned. The accessor is left empty.
  uint8_t* detach_data();
  // Drops the data (freed when owned).
  void clear();

 private:
  uint8_t* data = nullptr;
  uint32_t size = 0;
  bool owned = false;
  vl_bytestring image_filter;
  const pdf_object_dictionary* image_params = nullptr;
  const pdf_object_stream* stream = nullptr;
  uint8_t* read_buffer = nullptr;
  uint64_t output_limit = 0;
  bool truncated = false;
};
