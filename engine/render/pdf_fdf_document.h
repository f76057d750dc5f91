// A Forms Data Format file: numbered PDF objects and the root dictionary the
// trailer names. The form-data import reads one with parse_file; the export
// builds one in memory (register a dictionary, set it as root) and writes it
// with write_buf or write_to_stream in the fixed FDF layout: "%FDF-1.2",
// CR LF line ends, objects in ascending number, no cross-reference table.
#pragma once

#include <cstdint>

#include "engine/pdf/pdf_indirect_objects.h"

class vl_binary_buf;
class vli_stream_reader;
class vli_stream_writer;
struct pdf_object_dictionary;

class pdf_fdf_document : public pdf_indirect_objects {
 public:
  pdf_fdf_document() = default;
  // Releases the reader when owned; the objects go with the holder.
  ~pdf_fdf_document();
  pdf_fdf_document(const pdf_fdf_document&) = delete;
  pdf_fdf_document& operator=(const pdf_fdf_document&) = delete;

  // A new document read from reader, or null. Takes the reader over in every
  // case: it lives with the document on success and is released (destroy 1)
  // on failure, so it must be made with vl_new or a create function.
  [[nodiscard]] static pdf_fdf_document* parse_file(vli_stream_reader* reader);
  static void destroy(pdf_fdf_document* document);

  // Fills the objects and the root from the reader, which the document then
  // owns. Reading stops at the first word that breaks the object pattern.
  void parse(vli_stream_reader* reader);

  // False, with nothing written, when there is no root or memory runs out.
  [[nodiscard]] bool write_buf(vl_binary_buf& buffer) const;
  // The writer's write result; false as well when the flush fails or the
  // text cannot be built.
  [[nodiscard]] bool write_to_stream(vli_stream_writer* writer) const;

  // The number the trailer refers to: the root's, or the stream's that holds
  // it; 0 when the root is not registered.
  uint32_t get_root_objnum() const;

  pdf_object_dictionary* root = nullptr;  // one of the registered objects (or a stream's dictionary)
  vli_stream_reader* reader = nullptr;
  int32_t owns_reader = 0;

 private:
  void set_root(pdf_object* trailer_root);
  void register_parsed(uint32_t objnum, pdf_object* object);
};
