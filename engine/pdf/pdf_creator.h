// The writer: saves a document in full or as an incremental update behind
// the source file's bytes, in numbered stages (header, objects,
// cross-reference data, trailer). Unchanged stored objects are copied byte
// for byte, everything else is re-serialised; strings and streams are
// encrypted with the document's crypt handler, unfiltered streams deflated,
// and every save gets a new file identifier. With flag 8 eligible objects are
// packed into object streams and the cross-reference data are written as
// cross-reference streams (pdf_xref_stream_builder).
//
// The writer reads the document without its lock: the document must not
// change during a save. A failed save is reported (create returns 0); the
// bytes written so far stay in a caller's sink, and create_to_file never
// touches the target before the whole file was written.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_bytestring.h"

class pdf_document;
class pdf_parser;
class pdf_crypthandler;
class pdf_xref_stream_builder;
class vli_stream_writer;
class vl_file_streamwriter;
struct pdf_object;
struct pdf_object_array;
struct pdf_object_dictionary;
struct pdf_object_stream;

// Bits of the argument of pdf_creator::create.
enum pdf_creator_flags : uint32_t {
  pdf_creator_incremental = 1,     // append to the source file; only new and modified objects
  pdf_creator_no_original = 2,     // with 1: the sink already holds the source file's bytes
  pdf_creator_progressive = 4,     // create only prepares; the caller runs continue_save
  pdf_creator_object_streams = 8,  // object streams and cross-reference streams
};

// "Type" "Sig", or no "Type" and "FT" "Sig".
bool pdf_is_signature_dict(const pdf_object_dictionary* dict);

// Sparse map from object number to one 32-bit value (a file offset), in runs
// of at most 1024 consecutive numbers with a last-hit cache.
class pdf_object_offset_table {
 public:
  static constexpr int32_t max_run = 1024;

  pdf_object_offset_table() = default;
  ~pdf_object_offset_table() { clear(); }
  pdf_object_offset_table(const pdf_object_offset_table&) = delete;
  pdf_object_offset_table& operator=(const pdf_object_offset_table&) = delete;

  // The slot of objnum, or null when it has none.
  int32_t* get_slot(int32_t objnum);
  // Zeroed slots for first..first+count-1 (runs must not overlap). False when
  // no memory.
  [[nodiscard]] bool add_run(int32_t first, int32_t count);
  void clear();

 private:
  struct run {
    int32_t first;
    int32_t count;
    int32_t* slots;
  };
  int32_t last_hit = 0;
  vl_array<run> runs;
};

// The 32768-byte output buffer in front of the sink.
class pdf_output_buffer {
 public:
  pdf_output_buffer() = default;
  ~pdf_output_buffer();
  pdf_output_buffer(const pdf_output_buffer&) = delete;
  pdf_output_buffer& operator=(const pdf_output_buffer&) = delete;

  // length, 0 for a null pointer or zero length, -1 on failure.
  int32_t write(const void* bytes, uint32_t length);
  int32_t write_text(const char* text);
  // The decimal text of value.
  int32_t write_int(int64_t value);
  // Hands what is buffered to the sink; false when the sink refuses.
  [[nodiscard]] bool flush();
  void release_data();

  uint32_t capacity = 32768;
  uint8_t* data = nullptr;
  uint32_t fill = 0;
  vli_stream_writer* sink = nullptr;
  int32_t owns_sink = 0;
};

// Writes one object without encryption (references as " N 0 R"); adds the
// bytes written to counter. False on a failed write.
[[nodiscard]] bool pdf_write_direct_object(const pdf_object* object, pdf_output_buffer& output,
                                           int64_t& counter);

class pdf_creator {
 public:
  static constexpr int32_t objects_per_stream_default = 200;

  explicit pdf_creator(pdf_document* document);
  ~pdf_creator();
  pdf_creator(const pdf_creator&) = delete;
  pdf_creator& operator=(const pdf_creator&) = delete;

  // Installs a sink that stays the caller's (a memory writer, say).
  void set_sink(vli_stream_writer* sink);
  // Writes to a temporary file beside path and renames it over path only
  // when the whole save succeeded; the target is untouched otherwise. 1/0.
  [[nodiscard]] int32_t create_to_file(const char16_t* path, uint32_t flags);
  [[nodiscard]] int32_t create_to_file(const char* utf8_path, uint32_t flags);
  // 1 on success (with flag 4: prepared), 0 on failure.
  [[nodiscard]] int32_t create(uint32_t flags);
  // 0 when the file is complete, -1 on failure (pause is accepted, unused).
  int32_t continue_save(void* pause = nullptr);

  int32_t get_stage() const { return stage; }
  bool is_security_changed() const { return security_changed != 0; }
  // Why the last create or continue_save failed (none after a success).
  enum save_error : int32_t {
    save_error_none = 0,
    save_error_failed = 1,            // a write, an object or the sink failed
    save_error_needs_full_save = 2,   // an incremental save of a repaired source
  };
  save_error get_error() const { return error; }
  // "" for none, else a sentence for the user ("the document needs a full save").
  const char* get_error_message() const;
  // Seed of the identifier generator (by default the instance's address
  // mixed with the clock); a fixed value makes identifiers reproducible.
  void set_id_seed(uint32_t seed) { id_seed = seed; }

  // ---- used by pdf_xref_stream_builder --------------------------------------------------
  [[nodiscard]] bool put(const void* bytes, uint32_t length);
  [[nodiscard]] bool put_text(const char* text);
  [[nodiscard]] bool put_int(int64_t value);
  // "/"-less name text with "#XX" escapes.
  [[nodiscard]] bool put_name(vl_bytestring_view name);
  // pdf_write_direct_object into the output.
  [[nodiscard]] bool put_object(const pdf_object* object);
  uint32_t take_objnum() { return ++last_objnum; }
  pdf_object_offset_table& get_offsets() { return offsets; }
  int32_t get_offset() const { return static_cast<int32_t>(offset); }
  uint32_t get_flags() const { return flags; }
  pdf_document* get_document() const { return document; }
  pdf_parser* get_parser() const { return parser; }
  pdf_crypthandler* get_crypt_handler() const { return crypt_handler; }
  pdf_object_array* get_file_id() const { return file_id; }
  // The number the trailer names for the encrypt dictionary (0: none).
  uint32_t get_encrypt_objnum() const;
  int32_t get_objects_per_object_stream() const { return objects_per_object_stream; }
  void set_objects_per_object_stream(int32_t count) { objects_per_object_stream = count > 0 ? count : 1; }

  // 1: the caller writes the object itself; 0: taken care of; -1: failure.
  int32_t try_add_to_object_stream(uint32_t objnum, pdf_object* object);
  int32_t add_raw_to_object_stream(uint32_t objnum, const uint8_t* bytes, uint32_t length);
  int32_t after_object_written(uint32_t objnum);

 private:
  void prepare_id_and_security();
  bool rekey_standard();
  void reset_security();
  void clear();
  bool finish_file_target(bool success);
  bool new_file_id_string(pdf_object_array* array);

  int32_t write_header();
  int32_t write_objects();
  int32_t write_xref_table();
  int32_t write_trailer();
  bool init_old_object_runs();
  bool collect_new_objects();
  // An update never refers to a number the file lacks: a new object that a
  // written one refers to is written too, marked or not (a drawing for the
  // viewer that a changed widget now shows).
  bool add_unwritten_targets();
  bool add_slot(uint32_t objnum);
  bool write_old_object(uint32_t objnum);
  bool write_indirect_object(uint32_t objnum, pdf_object* object);
  bool write_direct_object(uint32_t objnum, const pdf_object* object, bool encrypt);
  bool write_encrypted_string(uint32_t objnum, const pdf_object* object);
  bool write_stream(const pdf_object_stream* stream, uint32_t objnum, pdf_crypthandler* crypt, bool metadata);
  bool write_trailer_entries_classic();
  bool xref_entry(int32_t value);
  bool uses_xref_streams() const { return xref_builder != nullptr; }

  pdf_document* document = nullptr;
  pdf_parser* parser = nullptr;
  int32_t security_changed = 0;
  pdf_object_dictionary* encrypt_dict = nullptr;
  int32_t encrypt_objnum = 0;
  pdf_crypthandler* crypt_handler = nullptr;
  int32_t owns_crypt_handler = 0;
  pdf_object_stream* metadata_stream = nullptr;
  pdf_xref_stream_builder* xref_builder = nullptr;
  int32_t objects_per_object_stream = objects_per_stream_default;
  uint32_t last_objnum = 0;
  pdf_output_buffer output;
  int64_t offset = 0;
  int32_t stage = -1;
  uint32_t flags = 0;
  uint32_t position = 0;
  int32_t startxref = 0;
  pdf_object_offset_table offsets;
  vl_array<uint32_t> new_objnums;
  pdf_object_array* file_id = nullptr;

  uint32_t id_seed = 0;
  save_error error = save_error_none;
  // The highest object number a full save's table lists (its "Size" - 1).
  uint32_t highest_written = 0;
  // An incremental save without changed objects appends nothing.
  bool nothing_to_append = false;
  // Cross-reference streams without object streams (an update of a source
  // whose cross-reference data are streams, saved without flag 8).
  bool object_streams_enabled = false;
  // create_to_file's temporary file and its target (UTF-8), empty otherwise.
  vl_file_streamwriter* file_sink = nullptr;
  vl_bytestring temp_path;
  vl_bytestring target_path;
};
