// Object streams and cross-reference streams for the writer's flag 8 (and
// for updates of files whose cross-reference data are streams): members are
// gathered into object streams of at most 200 objects or 262144 bytes, and
// each cross-reference section is a stream whose "W" widths are the
// narrowest that hold its entries, PNG-Up predicted and deflated.
//
// Entries are formed when a section is written, from the writer's offset
// table and the members recorded here, so that objects may be written in any
// order; the "Index" pairs of a section are written in ascending order.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_map_ptr_to_ptr.h"

class pdf_creator;
class pdf_document;
struct pdf_object_array;

class pdf_object_stream_builder {
 public:
  // Largest body before a new object stream is started.
  static constexpr uint32_t max_data = 262144;

  pdf_object_stream_builder() = default;
  pdf_object_stream_builder(const pdf_object_stream_builder&) = delete;
  pdf_object_stream_builder& operator=(const pdf_object_stream_builder&) = delete;

  // Writes the object stream; the offset at which it begins, 0 without
  // members, -1 on failure.
  int32_t flush(pdf_creator& writer);
  void reset();

  vl_array<uint32_t> members;
  vl_binary_buf data;
  uint32_t objnum = 0;
  vl_array<int32_t> member_offsets;
};

class pdf_xref_stream_builder {
 public:
  // Counted entries of an update above which an intermediate section is cut.
  static constexpr int32_t max_section_entries = 9999;

  explicit pdf_xref_stream_builder(int32_t previous_offset) : prev_offset(previous_offset) {}
  pdf_xref_stream_builder(const pdf_xref_stream_builder&) = delete;
  pdf_xref_stream_builder& operator=(const pdf_xref_stream_builder&) = delete;

  void add_index_entry(uint32_t objnum);
  // One 7-byte entry each (narrowed when the section is written).
  bool append_free_entry(bool is_object_zero);
  bool append_offset_entry(int32_t offset);
  bool append_compressed_entry(uint32_t stream_objnum, uint32_t index_in_stream);

  // Adds an object's text to the object stream (starting a new one when the
  // text would bring the data to the limit, flushing at the member limit).
  // 0, or -1 on failure.
  int32_t add_member(pdf_creator& writer, uint32_t objnum, const uint8_t* text, uint32_t length);
  // With final the object stream is flushed and its own entry recorded.
  int32_t end_objects(pdf_creator& writer, bool final);
  // One cross-reference stream; 1 on success, 0 on failure.
  int32_t write(pdf_creator& writer, bool final);
  bool index_over_limit(uint32_t flags) const;
  // The update rule: an intermediate section once the counts pass 9999.
  int32_t apply_section_rule(pdf_creator& writer);

  vl_array<int32_t> index;  // pairs (first, count)
  int32_t prev_offset = 0;
  pdf_object_stream_builder object_stream;
  vl_binary_buf entries;
  // Object number -> (object stream number << 16 | index) + 1.
  vl_map_ptr_to_ptr compressed{64};

 private:
  bool lookup_compressed(uint32_t objnum, uint32_t& stream_objnum, uint32_t& index_in_stream) const;
  bool append_entry_for(pdf_creator& writer, uint32_t objnum);
};

// The trailer keys of a final cross-reference stream ("Root", "Info" ... and
// "ID"); bytes written, or -1.
int32_t pdf_write_xref_stream_trailer_entries(pdf_document* document, pdf_creator& output,
                                              pdf_object_array* file_id, bool compress);
