// File specifications with an embedded file: creating them, filling their
// embedded-file stream from a file on disk or from a byte source (name, MIME
// subtype and the "Params" size, dates and MD5 checksum), and reading names,
// descriptions, extensions and parameters back.
//
// Names written into "UF"/"F" are reduced to their last path component (both
// "/" and "\" separate) and stripped of control characters, so that a file
// name taken from a path or from outside input never carries folders.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class pdf_indirect_objects;
class vli_stream_reader;
struct pdf_object_dictionary;
struct pdf_object_stream;

class pdf_filespec {
 public:
  // Empty accessor, or one over a specification (and its embedded stream,
  // taken as the cached lookup). The holder lets an embed operation create a
  // missing embedded-file stream as an indirect object.
  pdf_filespec() = default;
  explicit pdf_filespec(pdf_object_dictionary* filespec, pdf_object_stream* stream = nullptr,
                        pdf_indirect_objects* holder = nullptr)
      : dict(filespec), cached_stream(stream), holder(holder) {}

  pdf_object_dictionary* get_dict() const { return dict; }
  void set_holder(pdf_indirect_objects* objects) { holder = objects; }

  // An empty embedded-file stream ("Type" /EmbeddedFile, "Subtype"
  // /text/plain) and a specification ("Type" /Filespec, "Desc" empty, "EF"
  // << "F" reference >>), both registered as indirect objects. The
  // specification's object number; 0 without a document or memory.
  [[nodiscard]] static uint32_t create_embedded_file(pdf_indirect_objects* document);

  // Reads the whole file (binary) into the embedded stream: name from the
  // path's last component, MIME subtype from its extension, "Params" with
  // the file's size, creation and modification times and MD5. False, with
  // nothing changed, when the file cannot be read, is not a regular file or
  // is larger than a stream can hold.
  [[nodiscard]] bool embed_file_from_disk(const char* utf8_path);
  // The same for a counted path.
  [[nodiscard]] bool embed_file(const vl_widestring& path);
  // All bytes of the source under the given name; both dates are now.
  // False when the source cannot be read or there is no stream to fill.
  [[nodiscard]] bool embed_stream(const vl_widestring& file_name, vli_stream_reader* source);
  [[nodiscard]] bool set_subtype_by_file_name(const vl_widestring& file_name, vli_stream_reader* source) {
    return embed_stream(file_name, source);
  }

  // "EF" then "F" (references followed) when it is a stream, else null;
  // remembered after the first successful lookup.
  pdf_object_stream* get_embedded_stream();
  static pdf_object_stream* find_embedded_stream(const pdf_object_dictionary* filespec);

  // "Params" of the embedded stream ("EF", "F", "Params"; a stream stands
  // for its dictionary at each step), or null when a step is missing.
  static pdf_object_dictionary* get_params(const pdf_object_dictionary* filespec);
  pdf_object_dictionary* get_params() const { return get_params(dict); }

  // "UF" as PDF text when it gives a name, else the bytes of "F" in the ANSI
  // code page; empty when neither does.
  static vl_widestring get_file_name_of(const pdf_object_dictionary* filespec);
  vl_widestring get_file_name() const { return get_file_name_of(dict); }
  vl_widestring get_description() const;
  // The text after the last "." of the file name; empty without one.
  vl_widestring get_file_extension() const;
  // Writes "UF" and "F" (the reduced name); false without a specification
  // or memory.
  bool set_file_name(const vl_widestring& name);

  // The last path component of a name without control characters.
  static vl_widestring reduce_file_name(vl_widestring_view name);
  // The MIME type for a file name's extension, application/octet-stream
  // when it is not known.
  static const char* mime_type_of(vl_widestring_view file_name);
  // Sets "Size", "CreationDate", "ModDate" (local time of the given
  // instants, "D:YYYYMMDDHHmmSS+HH'mm'") and "CheckSum" (the 16 raw digest
  // bytes as a literal string) in the stream's "Params", creating it when it
  // is not a dictionary. Also used when a saved attachment is written back.
  static bool write_params(pdf_object_stream* stream, int32_t size, int64_t created_seconds,
                           int64_t modified_seconds, const uint8_t digest[16]);

 private:
  // Takes the buffer over (freed on every failure).
  bool embed_buffer(const vl_widestring& file_name, uint8_t* data, int32_t size, int64_t created, int64_t modified);
  pdf_object_stream* stream_for_embedding();

  pdf_object_dictionary* dict = nullptr;
  pdf_object_stream* cached_stream = nullptr;
  pdf_indirect_objects* holder = nullptr;
};
