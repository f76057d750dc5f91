#include "engine/pdf/pdf_xref_stream_builder.h"

#include <cstdio>
#include <cstdlib>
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

}  // namespace

// ---- object stream -------------------------------------------------------------------------------

void pdf_object_stream_builder::reset() {
  members.remove_all();
  member_offsets.remove_all();
  data.clear();
  objnum = 0;
}

int32_t pdf_object_stream_builder::flush(pdf_creator& writer) {
  const int32_t count = members.get_size();
  if (count == 0) return 0;
  if (objnum == 0) objnum = writer.take_objnum();
  vl_binary_buf body;
  char pair[32];
  for (int32_t i = 0; i < count; ++i) {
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
  if (size >= 2 && static_cast<int64_t>(objnum) == int64_t{index[size - 2]} + index[size - 1]) {
    ++index[size - 1];
    return;
  }
  (void)index.add(static_cast<int32_t>(objnum));
  (void)index.add(1);
}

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

bool pdf_xref_stream_builder::append_offset_entry(int32_t offset) {
  const auto v = static_cast<uint32_t>(offset);
  const uint8_t entry[7] = {1,
                            static_cast<uint8_t>(v >> 24),
                            static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v),
                            0,
                            0};
  return entries.append_bytes(entry, 7);
}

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

int32_t pdf_xref_stream_builder::add_member(pdf_creator& writer, uint32_t objnum, const uint8_t* text,
                                            uint32_t length) {
  // A member that would bring the data to the limit starts a new stream.
  if (object_stream.members.get_size() > 0 &&
      uint64_t{object_stream.data.size} + length + 1 >= pdf_object_stream_builder::max_data) {
    if (end_objects(writer, true) < 0) return -1;
  }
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
  int32_t limit = writer.get_objects_per_object_stream();
  if (limit > 0xFFFF) limit = 0xFFFF;
  if (object_stream.members.get_size() >= limit ||
      object_stream.data.size >= pdf_object_stream_builder::max_data) {
    if (end_objects(writer, true) < 0) return -1;
  }
  return apply_section_rule(writer) < 0 ? -1 : 0;
}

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

bool pdf_xref_stream_builder::index_over_limit(uint32_t flags) const {
  if (!(flags & pdf_creator_incremental)) return false;
  int64_t total = 0;
  for (int32_t i = 1; i < index.get_size(); i += 2) total += index[i];
  return total > max_section_entries;
}

int32_t pdf_xref_stream_builder::apply_section_rule(pdf_creator& writer) {
  if (!index_over_limit(writer.get_flags())) return 0;
  if (end_objects(writer, false) < 0 || write(writer, false) != 1) return -1;
  index.remove_all();
  entries.clear();
  return 0;
}

int32_t pdf_xref_stream_builder::write(pdf_creator& writer, bool final) {
  const int32_t start = writer.get_offset();
  const uint32_t num = writer.take_objnum();
  pdf_object_offset_table& offsets = writer.get_offsets();
  if (!offsets.get_slot(static_cast<int32_t>(num)) && !offsets.add_run(static_cast<int32_t>(num), 1))
    return 0;
  *offsets.get_slot(static_cast<int32_t>(num)) = start;
  const bool update = writer.get_flags() & pdf_creator_incremental;
  entries.clear();
  vl_binary_buf index_text;
  char pair[32];
  if (!update) {
    for (uint32_t n = 0; n <= num; ++n)
      if (!append_entry_for(writer, n)) return 0;
    const int len = std::snprintf(pair, sizeof pair, "0 %u", num + 1);
    if (!index_text.append_bytes(pair, static_cast<uint32_t>(len))) return 0;
  } else {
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
  uint8_t* packed = nullptr;
  uint32_t packed_size = 0;
  if (!vl_flate_encode_with_up_predictor(entries.data, entries.size, &packed, &packed_size)) return 0;
  bool ok = writer.put_int(num) && writer.put_text(" 0 obj\r\n<</Type /XRef/W[1 4 2]/Index[") &&
            writer.put(index_text.data, index_text.size) && writer.put_text("]/Size ") &&
            writer.put_int(int64_t{num} + 1);
  if (ok && prev_offset > 0) ok = writer.put_text("/Prev ") && writer.put_int(prev_offset);
  ok = ok && writer.put_text("/Filter /FlateDecode/DecodeParms<</Columns 7/Predictor 12>>") &&
       writer.put_text("/Length ") && writer.put_int(packed_size);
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
