// The file parser: finds the header and "startxref", reads the
// cross-reference data (classic tables, streams, hybrid files), repairs a
// damaged file by scanning it, installs the security handler named by
// "Encrypt" and creates the document, whose objects it then parses on demand.
// It also answers where objects lie and where each revision ends.
//
// Reader ownership: start_parse takes the reader over in every case; the
// parser is its only owner and destroys it when it closes (never while a
// document that may still read from it lives). Offsets count from the "%" of
// "%PDF".
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_widestring.h"
#include "engine/pdf/pdf_indirect_objects.h"
#include "engine/pdf/pdf_syntax.h"

class pdf_document;
class pdf_securityhandler;
class pdf_crypthandler;
class pdf_stream_acc;
class vli_stream_reader;
struct pdf_object;
struct pdf_object_array;
struct pdf_object_dictionary;
struct pdf_object_stream;

// Result codes of start_parse.
enum pdf_parse_result : int32_t {
  pdf_parse_success = 0,
  pdf_parse_format_error = 2,
  pdf_parse_password_error = 3,
  pdf_parse_handler_error = 4,
  pdf_parse_certificate_error = 5,
  // A standard security handler of a revision this engine does not read
  // (6, AES-256 of ISO 32000-2): not a wrong password.
  pdf_parse_unsupported_revision = 6,
};

class pdf_parser final : public pdf_object_source {
 public:
  // Largest object number the tables take from a cross-reference stream or
  // the repair scan.
  static constexpr int32_t max_object_number = 0x1000000;

  pdf_parser();
  ~pdf_parser();
  pdf_parser(const pdf_parser&) = delete;
  pdf_parser& operator=(const pdf_parser&) = delete;

  [[nodiscard]] int32_t start_parse(vli_stream_reader* reader, bool reload = false);
  void close_parser(bool reload);
  bool reload_file(const vl_widestring& path, bool reparse);

  pdf_object* parse_indirect_object(pdf_indirect_objects* holder, uint32_t objnum,
                                    pdf_parse_context* context) override;
  pdf_object* parse_indirect_object_at(pdf_indirect_objects* holder, int32_t offset, uint32_t expected,
                                       pdf_parse_context* context, uint32_t* out_objnum);
  pdf_object* parse_indirect_object_at_strict(pdf_indirect_objects* holder, int32_t offset, uint32_t expected,
                                              int32_t* out_end);
  pdf_stream_acc* get_object_stream(uint32_t objnum);
  int32_t get_object_offset(uint32_t objnum) const;
  // A new engine block with the object's stored bytes (free with vl_free).
  void get_indirect_binary(uint32_t objnum, uint8_t*& buffer, uint32_t& size);
  bool list_objects_in_range(vl_array<uint32_t>& objnums, vl_array<int32_t>& offsets, int32_t start,
                             int32_t length);
  void get_revision_offsets(vl_array<int32_t>& out);
  uint32_t get_root_objnum() const;
  pdf_object_array* get_id_array();

  // Cross-reference data.
  bool load_all_xref_tables(int32_t offset);
  bool load_xref_table(int32_t offset, int32_t stream_offset, bool skip, bool first);
  pdf_object_dictionary* load_trailer();
  bool load_all_xref_streams(int32_t offset);
  bool load_xref_stream(int32_t offset, bool main, int32_t* out_prev);
  // A "Prev" chain whose sections are classic tables and streams mixed:
  // every trailer is read newest first, then the entries oldest first.
  bool load_mixed_xref_chain(int32_t offset);
  // The repair scan; always succeeds.
  bool rebuild_xref();

  // pdf_object_source
  int32_t get_xref_entry_count() const override { return offsets.get_size(); }
  uint8_t get_xref_entry_type(uint32_t objnum) const override;
  int32_t get_xref_offset(uint32_t objnum) const override;
  pdf_syntax_parser* get_syntax_parser() override { return &syntax; }

  // Readers of the state.
  pdf_document* get_document() const { return document; }
  pdf_object_dictionary* get_trailer() const { return trailer; }
  pdf_object_dictionary* get_encrypt_dict() const { return encrypt_dict; }
  pdf_securityhandler* get_security_handler() const { return security_handler; }
  pdf_crypthandler* get_crypt_handler() const { return syntax.crypt_handler; }
  int32_t get_file_version() const { return file_version; }
  int32_t get_last_xref_offset() const { return last_xref_offset; }
  bool is_xref_stream() const { return xref_stream; }
  bool is_generation_in_use() const { return generation_in_use; }
  // The last parse needed the repair scan (the file's own cross-reference
  // data was missing or unusable): its byte-level revisions cannot be
  // trusted, so the file needs a full save.
  bool used_repair_scan() const { return repair_scan_used; }
  uint16_t get_generation(uint32_t objnum) const;
  vli_stream_reader* get_file_reader() const { return syntax.file_reader; }
  int32_t get_file_length() const { return syntax.file_length; }
  int32_t get_header_offset() const { return syntax.header_offset; }
  // Permissions of the handler; -1 (everything) when unencrypted.
  uint32_t get_permissions() const;
  const vl_bytestring& get_password() const { return password; }
  // Why the last parse failed where a result code alone does not say it
  // ("unsupported security handler revision 6"); empty otherwise.
  const vl_bytestring& get_error_message() const { return error_message; }
  void set_password(vl_bytestring_view value) { password = value; }
  const vl_array<pdf_object_dictionary*>& get_older_trailers() const { return older_trailers; }
  const vl_array<int32_t>& get_sorted_offsets() const { return sorted_offsets; }

  // Position of offset in the sorted offsets (binary search), -1 when absent.
  int32_t find_sorted_offset(int32_t offset) const;

 private:
  friend class pdf_repair_scan;

  int32_t set_security_handler();
  void release_handlers();
  void add_sorted_offset(int32_t offset);
  void sort_offsets();
  bool ensure_entries(int32_t count);
  void release_trailer();
  void reset_object_stream_map(uint32_t buckets);
  // newest: sets the trailer and sizes the tables; older: adds its trailer
  // to the older ones; both fill only entries no newer section gave.
  // replayed: entries only, over what older sections gave.
  enum class xref_stream_role { newest, older, replayed };
  bool read_xref_stream(int32_t offset, xref_stream_role role, int32_t* out_prev);
  // The cross-reference stream at the offset (null when none stands there),
  // a plain "Index" of it read into `index` (then `index_read` is set).
  pdf_object_stream* parse_xref_stream(int32_t offset, vl_array<int32_t>& index, bool& index_read);
  pdf_object_dictionary* read_xref_stream_trailer(int32_t offset);
  static pdf_object_dictionary* copy_xref_stream_trailer(pdf_object_dictionary* dict);
  // An object stream's data with its pair table, read once per parser.
  struct object_stream_entry;
  object_stream_entry* get_object_stream_entry(uint32_t objnum);

  pdf_document* document = nullptr;
  pdf_syntax_parser syntax;
  bool owns_reader = true;
  vl_map_ptr_to_ptr object_streams{10};  // object_stream_entry by stream number
  int32_t file_version = 0;
  pdf_object_dictionary* trailer = nullptr;
  pdf_object_dictionary* encrypt_dict = nullptr;
  int32_t last_xref_offset = 0;
  bool xref_stream = false;
  pdf_securityhandler* security_handler = nullptr;
  vl_bytestring password;
  vl_bytestring error_message;
  vl_array<int32_t> offsets;
  vl_array<uint8_t> types;
  vl_array<int32_t> sorted_offsets;
  vl_array<uint16_t> generations;
  vl_array<pdf_object_dictionary*> older_trailers;
  bool generation_in_use = false;
  bool repair_scan_used = false;
  bool sorted = false;
  // Object streams being loaded on the current call chain.
  vl_array<uint32_t> loading_object_streams;
  // Readers replaced while a kept document may still read from them; they go
  // with the document.
  vl_array<vli_stream_reader*> retired_readers;
  vl_array<pdf_crypthandler*> retired_crypt_handlers;
};
