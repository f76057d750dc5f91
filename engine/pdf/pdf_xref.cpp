// Cross-reference readers of pdf_parser: classic "xref" sections with their
// trailers and "Prev" chain, the "XRefStm" streams of hybrid files, chains
// of cross-reference streams, and chains that mix both (an update written
// by another program in the other form).
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_stream_acc.h"

namespace {

constexpr int32_t entry_size = 20;
constexpr int32_t entries_per_block = 1024;
constexpr int32_t max_table_entries = 0x100000;

bool is_number_object(const pdf_object* object) {
  const pdf_object* value = pdf_object::get_direct(object);
  return value && value->type == pdf_type_number;
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

bool contains(const vl_array<int32_t>& list, int32_t value) {
  for (int32_t v : list)
    if (v == value) return true;
  return false;
}

// Puts the value at index 0. The "Prev" chain is walked from newest to oldest, so inserting at the
// front leaves the list oldest first: 9000, 5000, 100 ends as 100, 5000, 9000.
bool insert_front(vl_array<int32_t>& list, int32_t value) {
  auto* slot = static_cast<int32_t*>(list.insert_space_at(0, 1));
  if (!slot) return false;
  *slot = value;
  return true;
}

}  // namespace

// Works in two passes. The first steps over the entries of each section only to reach its trailer
// and follow "Prev" back to the oldest one; the second reads the entries oldest first, so that
// newer sections overwrite older ones. load_trailer() reads from where load_xref_table() left the
// lexer, so the two calls belong together in this order.
bool pdf_parser::load_all_xref_tables(int32_t offset) {
  if (!load_xref_table(offset, 0, true, false)) return false;
  pdf_object_dictionary* newest = load_trailer();
  if (!newest) return false;
  release_trailer();
  trailer = newest;

  pdf_object* size_object = pdf_object_dictionary::get_element(trailer, "Size");
  if (!is_number_object(size_object)) return false;
  const int32_t size = pdf_object::get_integer(size_object);
  // The unsigned cast tests both ends at once: a size of 0 gives 0xFFFFFFFF and is refused, 1
  // gives 0, and 0x100000 gives 0xFFFFF, the largest accepted.
  if (static_cast<uint32_t>(size - 1) > 0xFFFFFu) return false;
  offsets.remove_all();
  types.remove_all();
  if (!offsets.set_size(size) || !types.set_size(size)) return false;
  if (generations.get_size() < size && !generations.set_size(size)) return false;

  // The two lists run in parallel: element i of the second is the "XRefStm" offset of the section
  // at element i of the first, or 0 when it has none. An insertion in one has to be matched in the
  // other.
  vl_array<int32_t> section_offsets;
  vl_array<int32_t> stream_offsets;
  pdf_object* xref_stm = pdf_object_dictionary::get_element(trailer, "XRefStm");
  if (!section_offsets.add(offset) ||
      !stream_offsets.add(is_number_object(xref_stm) ? pdf_object::get_integer(xref_stm) : 0)) {
    return false;
  }
  pdf_object* prev_object = pdf_object_dictionary::get_element(trailer, "Prev");
  if (prev_object && !is_number_object(prev_object)) return false;
  int32_t prev = pdf_object::get_integer(prev_object);
  if (prev == offset) return false;
  while (prev != 0) {
    if (contains(section_offsets, prev)) return false;
    if (!insert_front(section_offsets, prev)) return false;
    (void)load_xref_table(prev, 0, true, false);
    pdf_object_dictionary* older = load_trailer();
    if (!older) return false;
    pdf_object* next_object = pdf_object_dictionary::get_element(older, "Prev");
    const int32_t next = pdf_object::get_integer(next_object);
    pdf_object* stm = pdf_object_dictionary::get_element(older, "XRefStm");
    // older_trailers.add() is tested last, so whenever this condition holds the list has not taken
    // the dictionary and it is still this method's to destroy.
    if ((next_object && !is_number_object(next_object)) || next == prev ||
        !insert_front(stream_offsets, is_number_object(stm) ? pdf_object::get_integer(stm) : 0) ||
        !older_trailers.add(older)) {
      pdf_object::destroy(older);
      return false;
    }
    prev = next;
  }
  for (int32_t i = 0; i < section_offsets.get_size(); ++i) {
    if (!load_xref_table(section_offsets[i], stream_offsets[i], false, i == 0)) return false;
  }
  return true;
}

// Reads one section, or with skip set only steps over its entries. Success means that a word which
// is not a number was reached; with no stream offset given, the lexer is left in front of that
// word, where load_trailer() expects "trailer". Entries overwrite what the tables held, so the
// callers replay sections oldest first.
bool pdf_parser::load_xref_table(int32_t offset, int32_t stream_offset, bool skip, bool first) {
  syntax.set_position(offset);
  if (!syntax.get_keyword().equal("xref")) return false;
  add_sorted_offset(offset);
  if (stream_offset != 0) add_sorted_offset(stream_offset);

  uint8_t* buffer = nullptr;
  bool first_subsection = true;
  bool ok = false;
  for (;;) {
    const int32_t saved = syntax.get_position();
    bool is_number = false;
    vl_bytestring word = syntax.get_next_word(&is_number);
    if (word.is_empty()) break;
    if (!is_number) {
      syntax.set_position(saved);
      // The hybrid stream is read after the section's own entries because in this role it fills
      // only numbers that are still free, or sets the offset of a known object stream. Objects the
      // classic table hides as free get their real place here.
      ok = stream_offset == 0 || load_xref_stream(stream_offset, false, nullptr);
      break;
    }
    const int64_t start = vl_atoi64(word.c_str());
    if (start < 0 || start >= max_table_entries) break;
    vl_bytestring count_word = syntax.get_next_word(&is_number);
    const int64_t count = is_number ? vl_atoi64(count_word.c_str()) : 0;
    // Hostile counts: the entries must fit in the rest of the file and in
    // the table's object-number range.
    const int64_t left = int64_t{syntax.file_length} - syntax.header_offset - syntax.get_position();
    if (count < 0 || count * entry_size > left || start + count > max_table_entries) break;
    uint8_t ch = 0;
    while (syntax.get_char_at(syntax.get_position(), ch)) {
      if (pdf_is_white(ch)) {
        syntax.set_position(syntax.get_position() + 1);
      } else if (ch == '%') {
        syntax.to_next_line();
      } else {
        break;
      }
    }
    const int32_t entries_start = syntax.get_position();
    bool failed = false;
    if (!skip && count > 0) {
      if (!buffer) buffer = static_cast<uint8_t*>(vl_alloc(entries_per_block * entry_size));
      if (!buffer || !ensure_entries(static_cast<int32_t>(start + count))) break;
      for (int64_t done = 0; done < count && !failed;) {
        const auto n = static_cast<int32_t>(count - done < entries_per_block ? count - done : entries_per_block);
        const int64_t at = int64_t{syntax.header_offset} + entries_start + done * entry_size;
        if (!syntax.file_reader || !syntax.file_reader->read_block(static_cast<int32_t>(at), buffer, n * entry_size)) {
          break;  // the file ends inside the table: the rest stays as it was
        }
        for (int32_t j = 0; j < n; ++j) {
          const uint8_t* entry = buffer + j * entry_size;
          auto objnum = static_cast<int32_t>(start + done + j);
          // An entry is ten offset digits at 0, a space, five generation digits at 11, a space and
          // the kind letter at 17. Anything but 'f' is read as an object in use.
          if (entry[17] == 'f') {
            // The first entry of the oldest section, when free, is taken as the head of the free
            // list, which belongs to object 0. If the table starts at 1, the entry is still stored
            // under 0 and leaves object 1 alone.
            if (first && first_subsection && done == 0 && j == 0) objnum = 0;
            offsets[objnum] = 0;
            types[objnum] = pdf_xref_free;
            continue;
          }
          int64_t value = 0;
          bool all_digits = true;
          bool in_number = true;
          for (int32_t k = 0; k < 10; ++k) {
            if (!is_digit(entry[k])) {
              all_digits = false;
              in_number = false;
            } else if (in_number) {
              value = value * 10 + (entry[k] - '0');
            }
          }
          const auto entry_offset = static_cast<int32_t>(value);
          // A zero made of real digits is accepted; a zero that comes from an unreadable field
          // means this is no table entry, and the whole section fails. "12x4567890" passes as 12,
          // the digits before the first other character.
          if (entry_offset == 0 && !all_digits) {
            failed = true;
            break;
          }
          int32_t gen = 0;
          for (int32_t k = 11; k < entry_size && is_digit(entry[k]); ++k) {
            gen = gen * 10 + (entry[k] - '0');
            if (gen > 0xFFFF) gen = 0xFFFF;
          }
          if (gen >= 1) generation_in_use = true;
          offsets[objnum] = entry_offset;
          generations[objnum] = static_cast<uint16_t>(gen);
          // An object stream named by an older section's members stays one.
          if (types[objnum] != pdf_xref_object_stream) types[objnum] = pdf_xref_in_file;
          add_sorted_offset(entry_offset);
        }
        done += n;
      }
    }
    if (failed) break;
    // The position comes from the count and not from what was read. This is how skip mode passes
    // the entries: with entries_start 120 and 6 entries, the next subsection is looked for at 240.
    syntax.set_position(static_cast<int32_t>(entries_start + count * entry_size));
    first_subsection = false;
  }
  vl_free(buffer);
  return ok;
}

// The returned dictionary belongs to the caller. An object of another type is released here, so a
// nullptr result leaves nothing to free.
pdf_object_dictionary* pdf_parser::load_trailer() {
  if (!syntax.get_keyword().equal("trailer")) return nullptr;
  pdf_object* object = syntax.get_object(document, 0, 0);
  pdf_object_dictionary* dict = pdf_as_dictionary(object);
  if (!dict) {
    pdf_object::release(object);
    return nullptr;
  }
  return dict;
}

// Reads newest first, the opposite of the classic reader: the first stream sizes the tables, and
// older ones only fill entries that are still free, so the newest statement about an object
// stands. The visited list stops a chain that loops, and a "Prev" of 0 ends it normally.
bool pdf_parser::load_all_xref_streams(int32_t offset) {
  int32_t prev = 0;
  if (!load_xref_stream(offset, true, &prev)) return false;
  vl_array<int32_t> visited;
  if (!visited.add(offset)) return false;
  while (prev != 0) {
    if (contains(visited, prev) || !visited.add(prev)) return false;
    int32_t next = 0;
    if (!load_xref_stream(prev, false, &next)) return false;
    prev = next;
  }
  reset_object_stream_map(101);
  xref_stream = true;
  return true;
}

// Walks the chain newest first to collect trailers, offsets and section kinds, then replays it
// oldest first. The replay starts from emptied tables and lets each section overwrite, which gives
// one order for both kinds; the plain readers fill the tables in opposite directions and could not
// share them.
bool pdf_parser::load_mixed_xref_chain(int32_t offset) {
  // What the two plain readings left behind goes first.
  release_trailer();
  for (pdf_object_dictionary* old : older_trailers) {
    if (pdf_object::is_direct(old)) pdf_object::destroy(old);
  }
  older_trailers.remove_all();
  offsets.remove_all();
  types.remove_all();
  generations.remove_all();

  // Newest first: each section's trailer, kind and "Prev".
  vl_array<int32_t> section_offsets;
  vl_array<int32_t> stream_offsets;  // "XRefStm" of a classic section, -1 for a stream section
  for (int32_t at = offset; at != 0;) {
    if (contains(section_offsets, at) || !section_offsets.add(at)) return false;
    syntax.set_position(at);
    const bool classic = syntax.get_keyword().equal("xref");
    if (classic) (void)load_xref_table(at, 0, true, false);
    pdf_object_dictionary* dict = classic ? load_trailer() : read_xref_stream_trailer(at);
    if (!dict) return false;
    pdf_object* stm = pdf_object_dictionary::get_element(dict, "XRefStm");
    int32_t hidden = -1;
    // A classic section stores a value of 0 or more. An "XRefStm" of zero or below becomes 0,
    // since a stored -1 would make the section look like a stream.
    if (classic) hidden = is_number_object(stm) && pdf_object::get_integer(stm) > 0 ? pdf_object::get_integer(stm) : 0;
    // trailer is null only until the first dictionary is taken, so the newest section supplies it
    // and the rest go to older_trailers.
    const bool newest = trailer == nullptr;
    if (newest) {
      trailer = dict;
    } else if (!older_trailers.add(dict)) {
      pdf_object::destroy(dict);
      return false;
    }
    if (!stream_offsets.add(hidden)) return false;
    pdf_object* prev_object = pdf_object_dictionary::get_element(dict, "Prev");
    if (prev_object && !is_number_object(prev_object)) return false;
    at = pdf_object::get_integer(prev_object);
  }

  // A chain of one kind was the plain readers' to take or refuse.
  bool any_classic = false;
  bool any_stream = false;
  for (int32_t hidden : stream_offsets) (hidden < 0 ? any_stream : any_classic) = true;
  if (!any_classic || !any_stream) return false;
  pdf_object* size_object = pdf_object_dictionary::get_element(trailer, "Size");
  if (!is_number_object(size_object)) return false;
  const int32_t size = pdf_object::get_integer(size_object);
  if (static_cast<uint32_t>(size - 1) > 0xFFFFFu || !ensure_entries(size)) return false;
  // Oldest first, every section replaces what the older ones said.
  for (int32_t i = section_offsets.get_size() - 1; i >= 0; --i) {
    // Here the lists are newest first, unlike in load_all_xref_tables(), so the loop runs
    // backwards and the oldest section is the last element.
    const bool oldest = i == section_offsets.get_size() - 1;
    const bool loaded = stream_offsets[i] < 0 ? read_xref_stream(section_offsets[i], xref_stream_role::replayed, nullptr)
                                              : load_xref_table(section_offsets[i], stream_offsets[i], false, oldest);
    if (!loaded) return false;
  }
  reset_object_stream_map(101);
  xref_stream = stream_offsets[0] < 0;
  return true;
}

pdf_object_stream* pdf_parser::parse_xref_stream(int32_t offset, vl_array<int32_t>& index, bool& index_read) {
  // A plain "Index" comes as numbers, not as an object per number.
  pdf_parse_context context;
  context.index_numbers = &index;
  pdf_object* object = parse_indirect_object_at(document, offset, 0, &context, nullptr);
  index_read = context.index_read;
  pdf_object_stream* stream = pdf_as_stream(object);
  if (!stream) pdf_object::release(object);
  return stream;
}

pdf_object_dictionary* pdf_parser::read_xref_stream_trailer(int32_t offset) {
  // The copy leaves "Index" out, so its numbers are not wanted here.
  vl_array<int32_t> index;
  bool index_read = false;
  pdf_object_stream* stream = parse_xref_stream(offset, index, index_read);
  if (!stream) return nullptr;
  pdf_object_dictionary* copy = copy_xref_stream_trailer(stream->dict);
  pdf_object::destroy(stream);
  return copy;
}

pdf_object_dictionary* pdf_parser::copy_xref_stream_trailer(pdf_object_dictionary* dict) {
  // The trailer copy leaves out "Index": it only describes this stream's
  // data (often one pair per object, thousands of numbers) and no trailer
  // reader asks for it.
  auto* copy = vl_new<pdf_object_dictionary>();
  for (int32_t position = copy ? pdf_object_dictionary::get_start_position(dict) : 0; position;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(dict, position, key, value);
    if (key == vl_bytestring_view("Index")) continue;
    if (pdf_object* cloned = pdf_object::clone(value, false)) pdf_object_dictionary::set_at(copy, key, cloned);
  }
  return copy;
}

bool pdf_parser::load_xref_stream(int32_t offset, bool main, int32_t* out_prev) {
  return read_xref_stream(offset, main ? xref_stream_role::newest : xref_stream_role::older, out_prev);
}

// The role decides how entries meet the tables. The newest stream sizes them and sets the trailer;
// an older one fills only free numbers; a replayed one replaces what was there, apart from its
// free entries. Once parsed, the stream belongs to this method and has to be destroyed on each way
// out.
bool pdf_parser::read_xref_stream(int32_t offset, xref_stream_role role, int32_t* out_prev) {
  const bool main = role == xref_stream_role::newest;
  vl_array<int32_t> index;
  bool index_read = false;
  pdf_object_stream* stream = parse_xref_stream(offset, index, index_read);
  if (!stream) return false;
  // The stream ends the stored text before it even when it does not list
  // itself.
  add_sorted_offset(offset);
  pdf_object_dictionary* dict = stream->dict;
  if (out_prev) *out_prev = pdf_object_dictionary::get_integer(dict, "Prev");
  int32_t size = pdf_object_dictionary::get_integer(dict, "Size");
  if (size < 0) {
    pdf_object::destroy(stream);
    return false;
  }
  // Hostile sizes would make the tables huge.
  if (size > max_object_number) size = max_object_number;

  // Checked before the tables change, so that a stream that cannot be
  // read leaves what the repair scan found so far.
  pdf_object_array* w = pdf_object_dictionary::get_array(dict, "W");
  int32_t widths[3] = {};
  int64_t width_sum = 0;
  bool widths_ok = w && pdf_object_array::get_count(w) >= 3;
  for (int32_t i = 0; widths_ok && i < 3; ++i) {
    widths[i] = pdf_object_array::get_integer(w, i);
    if (widths[i] < 0) widths_ok = false;
    width_sum += widths[i];
  }
  // A "W" of [1 3 1] means 5 bytes per entry. The 64-bit sum cannot overflow from three 32-bit
  // widths, and a sum of 0 is refused because entries without bytes hold nothing.
  if (!widths_ok || width_sum == 0 || width_sum > 0x7FFFFFFF) {
    pdf_object::destroy(stream);
    return false;
  }
  pdf_object_dictionary* copy = copy_xref_stream_trailer(dict);
  if (main) {
    release_trailer();
    trailer = copy;
    types.remove_all();
    if (!types.set_size(size) || !offsets.set_size(size)) {
      pdf_object::destroy(stream);
      return false;
    }
  } else if (role == xref_stream_role::replayed) {
    // The walk along the chain kept the trailer already.
    pdf_object::destroy(copy);
    if (!ensure_entries(size)) {
      pdf_object::destroy(stream);
      return false;
    }
  } else if (copy && !older_trailers.add(copy)) {
    pdf_object::destroy(copy);
  }

  if (index_read) {
    (void)index.set_size(index.get_size() / 2 * 2);
  } else {
    (void)index.set_size(0);  // a plain "Index" that a later one replaced
    if (pdf_object_array* array = pdf_object_dictionary::get_array(dict, "Index")) {
      const int32_t n = pdf_object_array::get_count(array) / 2 * 2;
      // Sized once: the array often holds a pair per object.
      if (n > 0 && index.set_size(n))
        for (int32_t i = 0; i < n; ++i) index[i] = pdf_object_array::get_integer(array, i);
    } else {
      (void)index.add(0);
      (void)index.add(size);
    }
  }
  const auto entry_bytes = static_cast<uint32_t>(width_sum);

  pdf_stream_acc acc;
  acc.load_all_data(stream);
  const uint8_t* data = acc.get_data();
  const uint32_t data_size = acc.get_size();
  uint32_t consumed = 0;
  for (int32_t pair = 0; pair + 1 < index.get_size(); pair += 2) {
    const int32_t start = index[pair];
    const int32_t count = index[pair + 1];
    if (start < 0 || count < 0) continue;
    const uint64_t total = uint64_t{consumed} + static_cast<uint32_t>(count);
    // total is 0 while nothing has been accepted and this pair is empty; it has to be skipped
    // before the division below.
    if (total > 0xFFFFFFFFu || total == 0) continue;
    if (entry_bytes >= 0xFFFFFFFFu / total) continue;
    if (uint64_t{entry_bytes} * total > data_size) continue;
    if (int64_t{start} + count > types.get_size()) continue;
    // The accepted pairs share one run of data: with 5-byte entries and the pairs 0 3 and 10 2,
    // the entry of object 10 begins at byte 15.
    const uint8_t* entry = data + uint64_t{consumed} * entry_bytes;
    for (int32_t k = 0; k < count; ++k, entry += entry_bytes) {
      const uint8_t* p = entry;
      uint32_t fields[3] = {};
      for (int32_t f = 0; f < 3; ++f) {
        // Most significant byte first: 01 02 gives 258. A field wider than four bytes keeps its
        // low 32 bits, while p still moves over all of its bytes.
        for (int32_t b = 0; b < widths[f]; ++b) fields[f] = (fields[f] << 8) | *p++;
      }
      // A type field of width 0 means type 1, an object stored directly in the file, as the format
      // defines.
      if (widths[0] == 0) fields[0] = 1;
      const int32_t objnum = start + k;
      uint8_t type = types[objnum];
      // Replayed oldest first, a section's entries replace older ones; its
      // free entries are no deletions (streams list every number up to
      // Size, used or not, as the newest-first reading takes them).
      if (role == xref_stream_role::replayed && fields[0] != pdf_xref_free &&
          !(fields[0] == pdf_xref_in_file && type == pdf_xref_object_stream)) {
        type = pdf_xref_free;
        types[objnum] = pdf_xref_free;
      }
      if (type == pdf_xref_object_stream) {
        offsets[objnum] = static_cast<int32_t>(fields[1]);
        // Its start ends the stored text of the object before it, which
        // would otherwise run over the whole object stream.
        if (fields[0] == pdf_xref_in_file) add_sorted_offset(offsets[objnum]);
      } else if (type == pdf_xref_free) {
        // Only numbers still free get here. One already known as in the file or compressed is
        // passed over, so the newer section read before wins.
        const auto new_type = static_cast<uint8_t>(fields[0]);
        types[objnum] = new_type;
        if (new_type == pdf_xref_free) {
          offsets[objnum] = 0;
        } else if (new_type == pdf_xref_in_file) {
          offsets[objnum] = static_cast<int32_t>(fields[1]);
          add_sorted_offset(offsets[objnum]);
          if (fields[2] > 0) generation_in_use = true;
        } else {
          // Here field 2 is the number of the object stream that holds the object, and it goes
          // into offsets in place of a file position. An entry 2, 12, 5 for object 30 gives
          // offsets[30] = 12 and marks 12 as an object stream; the range check must come before
          // that write.
          const auto holder = static_cast<int32_t>(fields[1]);
          offsets[objnum] = holder;
          if (holder < 0 || holder >= types.get_size()) {
            acc.clear();
            pdf_object::destroy(stream);
            return false;
          }
          types[holder] = pdf_xref_object_stream;
        }
      }
    }
    consumed = static_cast<uint32_t>(total);
  }
  acc.clear();
  pdf_object::destroy(stream);
  return true;
}
