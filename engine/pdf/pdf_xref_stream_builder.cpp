/*
 * Packs objects into compressed object streams and writes the cross-reference streams that let a
 * reader find them. add_member() collects an object's text and notes its holder and place in a
 * map; a full stream is flushed and its offset goes into the writer's offset table. write() draws
 * on the map and the table to build 7-byte entries, narrows and packs them, and links the section
 * to the one before through prev_offset. Before the last section is written, end_objects() has to
 * run with final set, or the members still being collected would have no holder in the file.
 */
#include "engine/pdf/pdf_xref_stream_builder.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_flate.h"
#include "engine/pdf/pdf_creator.h"
#include "engine/pdf/pdf_creator_p.h"
#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_indirect_objects.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"

namespace {

// Keys that the new stream writes itself, or that describe only the old section, must not be
// copied from the old trailer, or they would appear twice or point to the wrong place.
// "DecodeParms" joins them when the new stream is compressed.
bool is_stream_trailer_own_key(vl_bytestring_view key, bool compress) {
  static const char* const keys[] = {"Encrypt", "Size", "Filter",  "Index", "Length",
                                     "Prev",    "W",    "XRefStm", "Type",  "ID"};
  for (const char* k : keys)
    if (key == vl_bytestring_view(k)) return true;
  return compress && key == vl_bytestring_view("DecodeParms");
}

struct index_pair {
  int32_t first;
  int32_t count;
};

int compare_pairs(const void* a, const void* b) {
  const int32_t x = static_cast<const index_pair*>(a)->first;
  const int32_t y = static_cast<const index_pair*>(b)->first;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The 7-byte entries (type, 4-byte field 2, 2-byte field 3) rewritten with
// the narrowest widths that hold every value: offsets below 16 MB take 3
// bytes, indexes in object streams of 200 members and generation 0 take 1.
// Field 3 of the free-list head (65535) is written only when the field
// holds it; as 0 it says the same (a free entry of a stream, never reused).
// The longest period of object kinds the predictor rows are tried with.
constexpr uint32_t max_entries_per_row = 8;

// One pass finds the largest values, the second writes the rows. field() reads a big-endian number
// from an entry; width_of() gives 0 bytes for 0, 1 for 255 and 2 for 256.
bool narrow_entries(const vl_binary_buf& entries, uint32_t widths[3], vl_binary_buf& rows) {
  const uint32_t count = entries.size / 7;
  auto field = [&](uint32_t row, uint32_t from, uint32_t bytes) {
    uint32_t value = 0;
    for (uint32_t k = 0; k < bytes; ++k) value = value << 8 | entries.data[row * 7 + from + k];
    return value;
  };
  auto width_of = [](uint32_t value) {
    uint32_t bytes = 0;
    for (; value; value >>= 8) ++bytes;
    return bytes;
  };
  uint32_t largest2 = 0;
  uint32_t largest3 = 0;
  for (uint32_t r = 0; r < count; ++r) {
    largest2 = std::max(largest2, field(r, 1, 4));
    if (entries.data[r * 7] != 0) largest3 = std::max(largest3, field(r, 5, 2));
  }
  widths[0] = 1;
  widths[1] = std::max<uint32_t>(1, width_of(largest2));
  widths[2] = width_of(largest3);
  const uint32_t row_size = widths[0] + widths[1] + widths[2];
  for (uint32_t r = 0; r < count; ++r) {
    uint8_t row[8] = {};
    row[0] = entries.data[r * 7];
    const uint32_t two = field(r, 1, 4);
    uint32_t three = field(r, 5, 2);
    // The shift gives the largest value that fits: 0xFF for width 1, 0 for width 0. Only a free
    // entry can exceed it, since the others were measured above.
    if (widths[2] < 2 && three > 0xFFu >> (8 * (1 - widths[2]))) three = 0;
    for (uint32_t k = 0; k < widths[1]; ++k) row[1 + k] = static_cast<uint8_t>(two >> (8 * (widths[1] - 1 - k)));
    for (uint32_t k = 0; k < widths[2]; ++k)
      row[1 + widths[1] + k] = static_cast<uint8_t>(three >> (8 * (widths[2] - 1 - k)));
    if (!rows.append_bytes(row, row_size)) return false;
  }
  return true;
}

}  // namespace

// ---- object stream -------------------------------------------------------------------------------

void pdf_object_stream_builder::reset() {
  members.remove_all();
  member_offsets.remove_all();
  data.clear();
  objnum = 0;
}

// Returns the offset at which the object was written, 0 when there are no members and -1 on
// failure. The collected members stay as they are; end_objects() resets them afterwards.
int32_t pdf_object_stream_builder::flush(pdf_creator& writer) {
  const int32_t count = members.get_size();
  if (count == 0) return 0;
  if (objnum == 0) objnum = writer.take_objnum();
  vl_binary_buf body;
  char pair[32];
  for (int32_t i = 0; i < count; ++i) {
    // The header lists each object number with its offset counted from the first member, not from
    // the stream's start. Objects 12 and 15 at 0 and 40 give "12 0 15 40 ", 11 bytes, so "First"
    // is 11.
    const int n = std::snprintf(pair, sizeof pair, "%u %d ", members[i], member_offsets[i]);
    if (!body.append_bytes(pair, static_cast<uint32_t>(n))) return -1;
  }
  const uint32_t header_length = body.size;
  if (!body.append_bytes(data.data, data.size)) return -1;
  uint8_t* packed = nullptr;
  uint32_t packed_size = 0;
  if (!pdf_deflate_all(body.data, body.size, &packed, &packed_size)) return -1;
  // The members are never encrypted one by one; the stream is, as a whole.
  if (pdf_crypthandler* crypt = writer.get_crypt_handler()) {
    // Encryption follows compression, as a reader decrypts before it inflates. "Length" has to be
    // the encrypted size, so packed and packed_size are both replaced.
    uint32_t room = crypt->encrypt_get_size(objnum, 0, packed, packed_size);
    auto* encrypted = static_cast<uint8_t*>(vl_alloc(room ? room : 1));
    if (!encrypted || !crypt->encrypt_content(objnum, 0, packed, packed_size, encrypted, room)) {
      vl_free(encrypted);
      vl_free(packed);
      return -1;
    }
    vl_free(packed);
    packed = encrypted;
    packed_size = room;
  }
  const int32_t start = writer.get_offset();
  const bool ok = writer.put_int(objnum) && writer.put_text(" 0 obj\r\n<</Type /ObjStm /N ") &&
                  writer.put_int(count) && writer.put_text("/First ") && writer.put_int(header_length) &&
                  writer.put_text("/Length ") && writer.put_int(packed_size) &&
                  writer.put_text("/Filter /FlateDecode") && writer.put_text(">>stream\r\n") &&
                  writer.put(packed, packed_size) && writer.put_text("\r\nendstream\r\nendobj\r\n");
  vl_free(packed);
  return ok ? start : -1;
}

// ---- cross-reference streams ---------------------------------------------------------------

void pdf_xref_stream_builder::add_index_entry(uint32_t objnum) {
  const int32_t size = index.get_size();
  // Only the last pair can grow: with 4 3 at the end, 7 makes it 4 4, while 9 adds the pair 9 1.
  // Numbers that come out of order get pairs of their own, which write() sorts and merges.
  if (size >= 2 && static_cast<int64_t>(objnum) == int64_t{index[size - 2]} + index[size - 1]) {
    ++index[size - 1];
    return;
  }
  (void)index.add(static_cast<int32_t>(objnum));
  (void)index.add(1);
}

namespace {

bool append_free_entry_to(vl_binary_buf& buffer) {
  const uint8_t entry[7] = {};
  return buffer.append_bytes(entry, 7);
}

bool append_offset_entry_to(vl_binary_buf& buffer, int32_t offset) {
  const auto v = static_cast<uint32_t>(offset);
  const uint8_t entry[7] = {1,
                            static_cast<uint8_t>(v >> 24),
                            static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v),
                            0,
                            0};
  return buffer.append_bytes(entry, 7);
}

}  // namespace

bool pdf_xref_stream_builder::append_free_entry(bool is_object_zero) {
  const uint8_t entry[7] = {0,
                            0,
                            0,
                            0,
                            0,
                            static_cast<uint8_t>(is_object_zero ? 0xFF : 0),
                            static_cast<uint8_t>(is_object_zero ? 0xFF : 0)};
  return entries.append_bytes(entry, 7);
}

bool pdf_xref_stream_builder::append_offset_entry(int32_t offset) { return append_offset_entry_to(entries, offset); }

// Type 2: field 2 is the number of the object stream and field 3 the place in it. The place has 16
// bits here, which is why add_member() caps the members of one stream.
bool pdf_xref_stream_builder::append_compressed_entry(uint32_t stream_objnum, uint32_t index_in_stream) {
  const uint8_t entry[7] = {2,
                            static_cast<uint8_t>(stream_objnum >> 24),
                            static_cast<uint8_t>(stream_objnum >> 16),
                            static_cast<uint8_t>(stream_objnum >> 8),
                            static_cast<uint8_t>(stream_objnum),
                            static_cast<uint8_t>(index_in_stream >> 8),
                            static_cast<uint8_t>(index_in_stream)};
  return entries.append_bytes(entry, 7);
}

bool pdf_xref_stream_builder::lookup_compressed(uint32_t objnum, uint32_t& stream_objnum,
                                                uint32_t& index_in_stream) const {
  void* value = nullptr;
  if (!compressed.lookup(pdf_indirect_objects::key_of(objnum), value) || !value) return false;
  // Undoes the packing of add_member(): stream 12, member 5 is stored as (12 << 16 | 5) + 1 =
  // 786438. The added 1 keeps a stored value from being null, which means "not compressed" here.
  const auto packed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)) - 1;
  stream_objnum = static_cast<uint32_t>(packed >> 16);
  index_in_stream = static_cast<uint32_t>(packed & 0xFFFF);
  return true;
}

bool pdf_xref_stream_builder::append_entry_for(pdf_creator& writer, uint32_t objnum) {
  uint32_t stream_objnum = 0;
  uint32_t member = 0;
  if (lookup_compressed(objnum, stream_objnum, member)) return append_compressed_entry(stream_objnum, member);
  const int32_t* slot = writer.get_offsets().get_slot(static_cast<int32_t>(objnum));
  // Numbers never written, removed or unloadable objects are free.
  if (slot && *slot > 0) return append_offset_entry(*slot);
  return append_free_entry(objnum == 0);
}

// Returns 0 on success and -1 on failure. May write to the file: a full object stream is flushed,
// before or after the member is added, and an update whose index has grown too long gets a
// cross-reference section at once.
int32_t pdf_xref_stream_builder::add_member(pdf_creator& writer, uint32_t objnum, const uint8_t* text,
                                            uint32_t length) {
  // A member that would bring the data to the limit starts a new stream.
  if (object_stream.members.get_size() > 0 &&
      uint64_t{object_stream.data.size} + length + 1 >= pdf_object_stream_builder::max_data) {
    if (end_objects(writer, true) < 0) return -1;
  }
  // The stream's number is needed before the stream is written, since the map entry of each member
  // names it.
  if (object_stream.objnum == 0) object_stream.objnum = writer.take_objnum();
  const int32_t member = object_stream.members.get_size();
  const uint64_t packed = (uint64_t{object_stream.objnum} << 16 | static_cast<uint32_t>(member)) + 1;
  if (!object_stream.members.add(objnum) ||
      !object_stream.member_offsets.add(static_cast<int32_t>(object_stream.data.size)) ||
      !object_stream.data.append_bytes(text, length) || !object_stream.data.append_byte('\n') ||
      !compressed.set_at(pdf_indirect_objects::key_of(objnum),
                         reinterpret_cast<void*>(static_cast<uintptr_t>(packed)))) {
    return -1;
  }
  add_index_entry(objnum);
  // With at most 65535 members the highest place is 65534, which fits the 16 bits of the map value
  // and of the entry.
  int32_t limit = writer.get_objects_per_object_stream();
  if (limit > 0xFFFF) limit = 0xFFFF;
  if (object_stream.members.get_size() >= limit ||
      object_stream.data.size >= pdf_object_stream_builder::max_data) {
    if (end_objects(writer, true) < 0) return -1;
  }
  return apply_section_rule(writer) < 0 ? -1 : 0;
}

// Without final nothing happens and the open stream keeps collecting. With it the stream is
// written, its offset recorded, and the stream itself listed in the index as an ordinary object,
// so that readers can find the holder of its members.
int32_t pdf_xref_stream_builder::end_objects(pdf_creator& writer, bool final) {
  if (!final) return 1;
  const uint32_t stream_objnum = object_stream.objnum;
  const int32_t at = object_stream.flush(writer);
  if (at < 0) return -1;
  if (at > 0) {
    pdf_object_offset_table& offsets = writer.get_offsets();
    if (!offsets.get_slot(static_cast<int32_t>(stream_objnum)) &&
        !offsets.add_run(static_cast<int32_t>(stream_objnum), 1)) {
      return -1;
    }
    *offsets.get_slot(static_cast<int32_t>(stream_objnum)) = at;
    add_index_entry(stream_objnum);
  }
  object_stream.reset();
  return 1;
}

// Sums the counts, which sit at the odd positions of index. A full save is never over the limit,
// so this rule does not split it into sections.
bool pdf_xref_stream_builder::index_over_limit(uint32_t flags) const {
  if (!(flags & pdf_creator_incremental)) return false;
  int64_t total = 0;
  for (int32_t i = 1; i < index.get_size(); i += 2) total += index[i];
  return total > max_section_entries;
}

// Closes the current section early. The open object stream is left collecting; it is listed by the
// section whose index is current when it is flushed. index and entries start empty again, while
// the map and prev_offset carry on to the next section.
int32_t pdf_xref_stream_builder::apply_section_rule(pdf_creator& writer) {
  if (!index_over_limit(writer.get_flags())) return 0;
  if (end_objects(writer, false) < 0 || write(writer, false) != 1) return -1;
  index.remove_all();
  entries.clear();
  return 0;
}

// Returns 1 on success and 0 on failure, unlike the -1 of the other methods. Nothing reaches the
// file until the entries are complete and packed, so start stays the position of the object.
int32_t pdf_xref_stream_builder::write(pdf_creator& writer, bool final) {
  const int32_t start = writer.get_offset();
  uint32_t num = writer.take_objnum();
  pdf_object_offset_table& offsets = writer.get_offsets();
  // An update records the offset before building entries, because its index lists this stream too.
  // A full save waits until the padding has settled the final number.
  auto record_own_offset = [&] {
    if (!offsets.get_slot(static_cast<int32_t>(num)) && !offsets.add_run(static_cast<int32_t>(num), 1))
      return false;
    *offsets.get_slot(static_cast<int32_t>(num)) = start;
    return true;
  };
  const bool update = writer.get_flags() & pdf_creator_incremental;
  entries.clear();
  vl_binary_buf index_text;
  char pair[32];
  if (!update) {
    // This stream's own entry comes last, after the padding chosen below.
    for (uint32_t n = 0; n < num; ++n)
      if (!append_entry_for(writer, n)) return 0;
  } else {
    if (!record_own_offset()) return 0;
    add_index_entry(num);
    // Pairs in ascending order (each number is listed once), adjacent ones
    // merged.
    const int32_t pairs = index.get_size() / 2;
    auto* sorted =
        static_cast<index_pair*>(vl_alloc_array(static_cast<size_t>(pairs ? pairs : 1), sizeof(index_pair)));
    if (!sorted) return 0;
    for (int32_t i = 0; i < pairs; ++i) sorted[i] = {index[2 * i], index[2 * i + 1]};
    std::qsort(sorted, static_cast<size_t>(pairs), sizeof(index_pair), compare_pairs);
    int32_t merged = 0;
    for (int32_t i = 0; i < pairs; ++i) {
      // Pairs 7 2 and 3 4 are sorted to 3 4 and 7 2; as 3 + 4 = 7, they merge into 3 6.
      if (merged > 0 && sorted[merged - 1].first + sorted[merged - 1].count == sorted[i].first) {
        sorted[merged - 1].count += sorted[i].count;
      } else {
        sorted[merged++] = sorted[i];
      }
    }
    bool ok = true;
    for (int32_t i = 0; ok && i < merged; ++i) {
      const int len = std::snprintf(pair, sizeof pair, "%d %d ", sorted[i].first, sorted[i].count);
      ok = index_text.append_bytes(pair, static_cast<uint32_t>(len));
      for (int32_t k = 0; ok && k < sorted[i].count; ++k)
        ok = append_entry_for(writer, static_cast<uint32_t>(sorted[i].first + k));
    }
    vl_free(sorted);
    if (!ok) return 0;
  }
  // A predictor row may hold several entries: when the numbers repeat a
  // pattern (page, contents, annotation ...), "Up" then subtracts the entry
  // of the same kind a period before, and the offsets of the top-level
  // streams become small differences. The period that packs best is taken.
  // Rows are whole (readers fill a short last row up, which would leave
  // the data longer than the entries): a full save pads with unused
  // numbers before this stream's own, an update takes only periods that
  // divide its entries. The periods are compared at the fastest level and
  // the one taken is packed at the best (cross-reference data are small and
  // read on every open).
  vl_binary_buf best_rows;
  uint32_t widths[3] = {};
  uint8_t* packed = nullptr;
  uint32_t packed_size = 0;
  uint32_t columns = 0;
  uint32_t padding = 0;
  const uint32_t listed = entries.size / 7 + (update ? 0 : 1);
  for (uint32_t per_row = 1; per_row <= max_entries_per_row; ++per_row) {
    // Entries missing to fill the last row: 10 entries with 4 per row need (4 - 2) % 4 = 2, and 12
    // need 0.
    const uint32_t pad = (per_row - listed % per_row) % per_row;
    if (update && pad != 0) continue;
    vl_binary_buf all;
    bool ok = all.append_bytes(entries.data, entries.size);
    for (uint32_t k = 0; ok && k < pad; ++k) ok = append_free_entry_to(all);
    if (ok && !update) ok = append_offset_entry_to(all, start);
    uint32_t tried_widths[3] = {};
    vl_binary_buf rows;
    uint8_t* tried = nullptr;
    uint32_t tried_size = 0;
    const uint32_t row_size = per_row * (ok && narrow_entries(all, tried_widths, rows)
                                             ? tried_widths[0] + tried_widths[1] + tried_widths[2]
                                             : 0);
    if (row_size == 0 ||
        !vl_flate_encode_with_up_predictor(rows.data, rows.size, &tried, &tried_size, row_size, 1)) {
      return 0;
    }
    vl_free(tried);
    // columns is 0 until a first period has been taken. On a tie the earlier, shorter period
    // stays.
    if (columns != 0 && tried_size >= packed_size) continue;
    packed_size = tried_size;
    columns = row_size;
    padding = pad;
    std::memcpy(widths, tried_widths, sizeof widths);
    best_rows.clear();
    if (!best_rows.append_bytes(rows.data, rows.size)) return 0;
  }
  if (!vl_flate_encode_with_up_predictor(best_rows.data, best_rows.size, &packed, &packed_size, columns)) return 0;
  if (!update) {
    // The padding entries stand for real numbers, which must be used up. With num 9 and a padding
    // of 2, the entries 9 and 10 are free, this stream becomes 11 and the index reads "0 12". This
    // relies on take_objnum() counting up by one.
    for (uint32_t k = 0; k < padding; ++k) num = writer.take_objnum();
    const int len = std::snprintf(pair, sizeof pair, "0 %u", num + 1);
    if (!record_own_offset() || !index_text.append_bytes(pair, static_cast<uint32_t>(len))) {
      vl_free(packed);
      return 0;
    }
  }
  char head[96];
  const int head_length = std::snprintf(head, sizeof head, " 0 obj\r\n<</Type /XRef/W[%u %u %u]/Index[", widths[0],
                                        widths[1], widths[2]);
  bool ok = writer.put_int(num) && writer.put(head, static_cast<uint32_t>(head_length)) &&
            writer.put(index_text.data, index_text.size) && writer.put_text("]/Size ") &&
            writer.put_int(int64_t{num} + 1);
  if (ok && prev_offset > 0) ok = writer.put_text("/Prev ") && writer.put_int(prev_offset);
  // "Columns" counts bytes, a whole row of entries, because one component of 8 bits is the
  // default. Predictor 12 is the PNG "Up" filter that was applied above.
  ok = ok && writer.put_text("/Filter /FlateDecode/DecodeParms<</Columns ") && writer.put_int(columns) &&
       writer.put_text("/Predictor 12>>") && writer.put_text("/Length ") && writer.put_int(packed_size);
  // Only the last section carries the document's trailer entries; sections closed early go without
  // them and are reached through "Prev".
  if (ok && final) {
    ok =
        pdf_write_xref_stream_trailer_entries(writer.get_document(), writer, writer.get_file_id(), true) >= 0;
    if (ok && writer.get_encrypt_objnum() != 0) {
      ok = writer.put_text("/Encrypt ") && writer.put_int(writer.get_encrypt_objnum()) &&
           writer.put_text(" 0 R ");
    }
  }
  ok = ok && writer.put_text(">>stream\r\n") && writer.put(packed, packed_size) &&
       writer.put_text("\r\nendstream\r\nendobj\r\n");
  vl_free(packed);
  if (!ok) return 0;
  prev_offset = start;
  return 1;
}

// Returns the number of bytes written, or -1. A parsed document passes on the entries of its old
// trailer, a new one writes "Root" and, if present, "Info"; the file ID follows in each case.
int32_t pdf_write_xref_stream_trailer_entries(pdf_document* document, pdf_creator& output,
                                              pdf_object_array* file_id, bool compress) {
  const int32_t before = output.get_offset();
  pdf_parser* parser = document ? document->get_parser() : nullptr;
  if (parser) {
    pdf_object_dictionary* trailer = parser->get_trailer();
    int32_t pos = pdf_object_dictionary::get_start_position(trailer);
    while (pos) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(trailer, pos, key, value);
      if (is_stream_trailer_own_key(key, compress)) continue;
      if (!output.put_text("/") || !output.put_name(key)) return -1;
      if (value && value->objnum != 0) {
        if (!output.put_text(" ") || !output.put_int(value->objnum) || !output.put_text(" 0 R ")) return -1;
      } else {
        if (!output.put_object(value)) return -1;
      }
    }
  } else if (document) {
    pdf_object_dictionary* root = document->get_root();
    if (!output.put_text("\r\n/Root ") || !output.put_int(root ? root->objnum : 0) ||
        !output.put_text(" 0 R\r\n"))
      return -1;
    if (pdf_object_dictionary* info = document->get_info()) {
      if (!output.put_text("/Info ") || !output.put_int(info->objnum) || !output.put_text(" 0 R\r\n"))
        return -1;
    }
  }
  if (!output.put_text("/ID") || !output.put_object(file_id)) return -1;
  return output.get_offset() - before;
}
