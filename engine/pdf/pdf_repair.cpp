// The repair scan of pdf_parser: rebuilds the cross-reference tables from
// the file's bytes alone with a byte-level state machine that finds object
// headers, "trailer" and "xref", and skips comments, strings and the bodies
// of objects it has parsed.
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"

namespace {

constexpr int32_t block_bytes = 4096;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Long digit runs saturate instead of wrapping.
uint32_t accumulate(uint32_t value, uint8_t digit) {
  // The step is done in 64 bits, where the product cannot wrap. With value 429496729 and digit '6'
  // the result is 4294967296, one past the 32-bit limit, so 4294967295 is returned; from there
  // further digits keep it at that limit.
  const uint64_t next = uint64_t{value} * 10 + (digit - '0');
  return next > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(next);
}

}  // namespace

// The scan's state lives here so that the per-object and per-trailer steps
// can be separate functions.
class pdf_repair_scan {
 public:
  // Holds references into the parser, so the scan must not outlive it; rebuild_xref keeps it on
  // the stack for a single run.
  explicit pdf_repair_scan(pdf_parser& owner) : parser(owner), syntax(owner.syntax) {}

  void run();

 private:
  // Returns the file offset where the next block starts when the object's
  // body reaches beyond this block, else -1 (and the byte index to go on at).
  int64_t object_found(int64_t block_start, int32_t block_size, int32_t& index);
  void trailer_found(int64_t byte_offset);
  bool catalog_has_pages(pdf_object_dictionary* dict);

  pdf_parser& parser;
  pdf_syntax_parser& syntax;
  // The last two integers read, as a candidate "objnum gen obj" header. They hold their values
  // across block borders, as do the offsets below.
  uint32_t objnum = 0;
  uint32_t gen = 0;
  // Absolute file offset of the first digit of objnum, header_offset included. The parser's tables
  // count from the header, so object_found subtracts it.
  int64_t obj_start = 0;
  int64_t gen_start = 0;
  // For the three offsets from here on, -1 means that nothing of the kind was met, since 0 is a
  // valid position.
  int64_t last_xref = -1;
  int64_t last_obj = -1;
  int64_t last_trailer = -1;
  int64_t keyword_start = 0;
  // Cross-reference streams met before their catalog could be resolved.
  vl_array<int32_t> pending_xref_streams;

  void use_pending_xref_streams();
};

// Returns true whatever the scan found. A caller learns the outcome from the parser's tables and
// from whether it now has a trailer.
bool pdf_parser::rebuild_xref() {
  repair_scan_used = true;
  pdf_repair_scan scan(*this);
  scan.run();
  return true;
}

// Follows "Root" whether it is a reference or a direct dictionary. A reference is resolved through
// the document with the tables as they stand now, so the same dictionary can fail early in the
// scan and pass later, once the catalog's offset is recorded.
bool pdf_repair_scan::catalog_has_pages(pdf_object_dictionary* dict) {
  pdf_object* root = pdf_object_dictionary::get_element(dict, "Root");
  pdf_object_dictionary* catalog = nullptr;
  if (pdf_object_reference* ref = pdf_as_reference(root)) {
    pdf_object* target = parser.document ? parser.document->get_indirect_object(ref->ref_objnum) : nullptr;
    catalog = pdf_object::get_dict(target);
  } else {
    catalog = pdf_object::get_dict(root);
  }
  return catalog && pdf_object_dictionary::key_exist(catalog, "Pages");
}

// Called once "objnum gen obj" and a separator byte have been read, with index on that separator.
// It parses the object, uses it if it is a cross-reference stream, works out how far the scan may
// jump and then records the offset.
int64_t pdf_repair_scan::object_found(int64_t block_start, int32_t block_size, int32_t& index) {
  const int32_t rel = static_cast<int32_t>(obj_start - syntax.header_offset);
  parser.add_sorted_offset(rel);
  last_obj = obj_start;
  int32_t end = 0;
  // The end position written here counts from the header, like rel; header_offset is added back
  // before it is compared with block offsets.
  pdf_object* object = parser.parse_indirect_object_at_strict(parser.document, rel, objnum, &end);

  if (pdf_object_stream* stream = pdf_as_stream(object)) {
    pdf_object_dictionary* dict = stream->dict;
    const bool is_xref = pdf_object_dictionary::get_string(dict, "Type").equal("XRef") &&
                         pdf_object_dictionary::key_exist(dict, "Size") &&
                         pdf_object_dictionary::key_exist(dict, "Root");
    if (is_xref && !catalog_has_pages(dict)) {
      (void)pending_xref_streams.add(rel);
    } else if (is_xref) {
      // The trailer held so far is dropped before the stream is loaded. The lexer position is
      // saved around the load so that the steps below do not depend on where loading left it.
      parser.release_trailer();
      const int32_t saved = syntax.get_position();
      int32_t prev = 0;
      (void)parser.load_xref_stream(rel, true, &prev);
      syntax.set_position(saved);
    }
  }

  int64_t next_block = -1;
  // Only a parsed body is jumped over: a copy that fails to parse may have
  // read far ahead, and what it swallowed is still to be scanned.
  if (object && end > rel) {
    // Measures the header, from the first digit to just past "obj", so that body counts from the
    // separator at index. For "5 0 obj" at offset 100, h is 7 and index is 107; with the object
    // ending at 300 in a first block of 4096 bytes, body is 193, left is 3988, and the scan goes
    // on at index 300. An end at 5000 gives a body of 4893, so the next block starts at 5000.
    syntax.set_position(rel);
    const int32_t distance = syntax.find_tag("obj");
    const int32_t h = distance >= 0 ? distance + 3 : 0;
    const auto body = static_cast<uint32_t>(end - h - rel);
    const auto left = static_cast<uint32_t>(block_size - index - 1);
    const int64_t end_offset = int64_t{syntax.header_offset} + end;
    if (body > left) {
      // The jump must lead forward. Without this test an end at or before the current byte would
      // make the scan read the same bytes again.
      if (end_offset > block_start + index) next_block = end_offset;
    } else if (end_offset - block_start > index) {
      index = static_cast<int32_t>(end_offset - block_start);
    }
  }

  // The cast is sound because run() has already refused numbers above max_object_number.
  // Generations are cut to the 16 bits of the table, so 70000 is stored as 65535.
  const auto n = static_cast<int32_t>(objnum);
  const auto g = static_cast<uint16_t>(gen > 0xFFFF ? 0xFFFF : gen);
  // The number already has an offset, 0 standing for an empty slot. A later copy replaces the
  // earlier one only if it parsed: with object 5 at 100 and again at 900, the entry becomes 900,
  // but stays 100 when the second copy is broken.
  if (n < parser.offsets.get_size() && n < parser.generations.get_size() && parser.offsets[n] != 0) {
    if (object) {
      parser.offsets[n] = rel;
      if (parser.generations[n] != g) parser.generation_in_use = true;
      parser.generations[n] = g;
    }
  } else if (parser.ensure_entries(n + 1)) {
    // The first sighting is recorded even if the object did not parse. When the tables cannot
    // grow, the object is left out and the scan goes on.
    parser.offsets[n] = rel;
    parser.types[n] = pdf_xref_in_file;
    parser.generations[n] = g;
  }
  pdf_object::release(object);
  return next_block;
}

void pdf_repair_scan::trailer_found(int64_t byte_offset) {
  // Set before parsing, so the keyword counts for the end offset in run() even when no usable
  // dictionary follows it.
  last_trailer = keyword_start;
  const int32_t saved = syntax.get_position();
  syntax.set_position(static_cast<int32_t>(byte_offset - syntax.header_offset));
  pdf_object* object = syntax.get_object(parser.document, 0, 0);
  pdf_object_dictionary* dict = pdf_object::get_dict(object);
  if (!object || (object->type != pdf_type_dictionary && object->type != pdf_type_stream) || !dict) {
    pdf_object::release(object);
    syntax.set_position(saved);
    return;
  }
  if (!parser.trailer) {
    if (object->type == pdf_type_dictionary) {
      // The trailer takes over the parsed dictionary, and object is cleared so that the release at
      // the end does not free it. A stream keeps its own dictionary, so that case stores a clone.
      parser.trailer = dict;
      object = nullptr;
    } else {
      parser.trailer = pdf_as_dictionary(pdf_object::clone(dict, false));
    }
    // After the first trailer a "startxref" number may follow; it is read ahead, then the position
    // is put back. Later trailers leave last_xref_offset alone.
    const int32_t after = syntax.get_position();
    if (syntax.get_keyword().equal("startxref")) {
      bool is_number = false;
      vl_bytestring word = syntax.get_next_word(&is_number);
      if (is_number) parser.last_xref_offset = static_cast<int32_t>(vl_atoi64(word.c_str()));
    }
    syntax.set_position(after);
  } else {
    pdf_object* root = pdf_object_dictionary::get_element(dict, "Root");
    // A later trailer is merged if it has no "Root" or if its "Root" refers to an object whose
    // offset is already known. With "Root" 12 0 R and offsets[12] still 0 it is ignored, which
    // keeps a working catalog from being replaced by an unresolvable one.
    bool take = !root;
    if (pdf_object_reference* ref = pdf_as_reference(root)) {
      take = ref->ref_objnum < static_cast<uint32_t>(parser.offsets.get_size()) &&
             parser.offsets[static_cast<int32_t>(ref->ref_objnum)] != 0;
    }
    if (take) {
      int32_t position = pdf_object_dictionary::get_start_position(dict);
      // A position of 0 ends the walk. Values are cloned because dict is released below, and keys
      // that the later trailer lacks keep their earlier values.
      while (position) {
        vl_bytestring_view key;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(dict, position, key, value);
        vl_bytestring name(key);
        pdf_object* copy = pdf_object::clone(value, false);
        (void)pdf_object_dictionary::set_at(parser.trailer, name.view(), copy);
      }
    }
  }
  pdf_object::release(object);
  syntax.set_position(saved);
}

void pdf_repair_scan::run() {
  // The old tables go first, so a missing reader or a failed allocation leaves them empty rather
  // than half rebuilt.
  parser.offsets.remove_all();
  parser.types.remove_all();
  parser.sorted_offsets.remove_all();
  parser.generations.remove_all();
  parser.release_trailer();
  vli_stream_reader* reader = syntax.file_reader;
  auto* buffer = static_cast<uint8_t*>(vl_alloc(block_bytes));
  if (!buffer || !reader) {
    vl_free(buffer);
    return;
  }
  const int64_t file_length = syntax.file_length;
  int64_t block_start = syntax.header_offset;
  // States: 0 plain text, 1 after white space, 2 first number, 3 gap, 4 second number, 5 gap, 6
  // "obj", 7 "trailer", 8 "xref", 9 comment, 10 literal string, 11 and 12 after '<', 13 after a
  // backslash, 14 the rest of a word begun with digits. State, matched and depth live outside the
  // block loop, so a word split as "tra" and "iler" between two blocks is still found.
  int32_t state = 0;
  int32_t matched = 0;
  int32_t depth = 0;
  static constexpr char trailer_word[] = "trailer";
  static constexpr char xref_word[] = "xref";
  static constexpr char endobj_word[] = "endobj";

  while (block_start < file_length) {
    const auto block_size = static_cast<int32_t>(file_length - block_start < block_bytes ? file_length - block_start
                                                                                          : block_bytes);
    // A failed read ends the loop, but the steps after it still run on whatever was found up to
    // there.
    if (!reader->read_block(static_cast<int32_t>(block_start), buffer, block_size)) break;
    int64_t jump = -1;
    for (int32_t i = 0; i < block_size && jump < 0;) {
      const uint8_t byte = buffer[i];
      const int64_t at = block_start + i;
      const char kind = pdf_char_type(byte);
      const bool white = kind == 'W';
      const bool delimiter = kind == 'D';
      // When set, the same byte is looked at again in the new state, so a byte that ends one token
      // can begin the next. The new state must consume it or move on, or the loop would not end.
      bool reread = false;
      switch (state) {
        case 0:
          if (white) {
            state = 1;
          } else if (is_digit(byte)) {
            // A digit needs no white space before it: in "endobj7 0 obj" the 7 starts a new
            // header.
            state = 1;
            reread = true;
          } else if (byte == '%') {
            state = 9;
            matched = 0;
          } else if (byte == '(') {
            state = 10;
            depth = 1;
          } else if (byte == '<') {
            state = 11;
            matched = 1;
          } else if (byte == '\\') {
            state = 13;
          } else if (byte == 't') {
            state = 7;
            matched = 1;
            keyword_start = at;
          }
          break;
        case 1:
          if (white) {
          } else if (is_digit(byte)) {
            state = 2;
            objnum = static_cast<uint32_t>(byte - '0');
            obj_start = at;
          } else if (byte == 't') {
            state = 7;
            matched = 1;
            keyword_start = at;
          } else if (byte == 'x') {
            // An 'x' is tried only here, after white space. In "startxref" it is met in state 0,
            // so that word does not count as a cross-reference table.
            state = 8;
            matched = 1;
            keyword_start = at;
          } else {
            state = 0;
            reread = true;
          }
          break;
        case 2:
          if (is_digit(byte)) {
            objnum = accumulate(objnum, byte);
          } else if (white) {
            state = 3;
          } else {
            state = 14;
            matched = 0;
            reread = true;
          }
          break;
        case 3:
          if (is_digit(byte)) {
            state = 4;
            gen = static_cast<uint32_t>(byte - '0');
            gen_start = at;
          } else if (white) {
          } else if (byte == 't') {
            state = 7;
            matched = 1;
            keyword_start = at;
          } else {
            state = 0;
            reread = true;
          }
          break;
        case 4:
          if (is_digit(byte)) {
            gen = accumulate(gen, byte);
          } else if (white) {
            state = 5;
          } else {
            state = 0;
            reread = true;
          }
          break;
        case 5:
          if (byte == 'o') {
            state = 6;
            matched = 1;
          } else if (white) {
          } else if (is_digit(byte)) {
            // A third number shifts the pair along. In "10 20 0 obj" the scan first holds 10 and
            // 20, then 20 and 0, with obj_start moved to the 2 of 20. A table row such as
            // "0000000016 00000 n" ends at the 'n' and yields no object.
            objnum = gen;
            obj_start = gen_start;
            gen = static_cast<uint32_t>(byte - '0');
            gen_start = at;
            state = 4;
          } else if (byte == 't') {
            state = 7;
            matched = 1;
            keyword_start = at;
          } else {
            state = 0;
            reread = true;
          }
          break;
        case 6:
          if (matched == 1 && byte == 'b') {
            matched = 2;
          } else if (matched == 2 && byte == 'j') {
            matched = 3;
          } else if (matched == 3 && (white || delimiter)) {
            state = 0;
            // Too large a number drops the whole header; the separator is consumed and nothing is
            // recorded.
            if (objnum > static_cast<uint32_t>(pdf_parser::max_object_number)) break;  // byte consumed
            // Goes on at the byte where the object ended (or this one again).
            reread = true;
            jump = object_found(block_start, block_size, i);
          } else {
            state = 0;
            reread = true;
          }
          break;
        case 7:
          if (matched < 7 && byte == static_cast<uint8_t>(trailer_word[matched])) {
            ++matched;
          } else if (matched == 7 && (white || delimiter)) {
            // The index is not moved past the dictionary, so its bytes are scanned once more as
            // plain text.
            trailer_found(at);
            state = 0;
            reread = true;
          } else {
            state = 0;
            reread = true;
          }
          break;
        case 8:
          if (matched < 4 && byte == static_cast<uint8_t>(xref_word[matched])) {
            ++matched;
          } else if (matched == 4) {
            last_xref = keyword_start;
            state = 1;
          } else {
            state = 0;
            reread = true;
          }
          break;
        case 9:
          if (byte == '\r' || byte == '\n') state = 0;
          break;
        case 10:
          if (byte == ')') {
            if (depth > 0) --depth;
            // Brackets nest: "(a(b)c)" takes depth through 1, 2, 1 and 0, and plain scanning
            // resumes after the last one.
            if (depth == 0) state = 0;
          } else if (byte == '(') {
            if (depth < 0x7FFFFFFF) ++depth;
          }
          break;
        case 11:
          if (byte == '<' && matched == 1) {
            state = 12;
            matched = 0;
          } else if (byte == '>') {
            state = 0;
            matched = 0;
          } else {
            matched = 0;
          }
          break;
        case 12:
          // A "<<" opens a dictionary, not a hex string, so its contents are scanned as plain
          // text.
          state = 0;
          reread = true;
          break;
        case 13:
          if (delimiter || white) {
            state = 0;
            reread = true;
          }
          break;
        case 14:
          if (white) {
            state = 0;
          } else if (byte == '%' || byte == '(' || byte == '<' || byte == '\\') {
            state = 0;
            // Once all six letters of "endobj" are counted, the next byte is scanned afresh, so
            // "12endobj7 0 obj" still gives object 7. Testing the count first also keeps the index
            // within the word.
            reread = true;
          } else if (matched == 6) {
            state = 0;
            reread = true;
          } else if (byte == static_cast<uint8_t>(endobj_word[matched])) {
            ++matched;
          }
          break;
        default:
          state = 0;
          break;
      }
      if (!reread) ++i;
    }
    block_start = jump >= 0 ? jump : block_start + block_size;
  }
  vl_free(buffer);

  // Picks where the objects end: the last "xref" if it follows the last object header, the last
  // "trailer" if neither of the others was met, else the file's end. With the last object at 5000
  // and "xref" at 6200 in a file of 6500 bytes, it is 6200.
  int64_t end = file_length;
  if (last_xref >= 0 && last_xref > last_obj) {
    end = last_xref;
  } else if (last_xref < 0 && last_obj < 0 && last_trailer >= 0) {
    end = last_trailer;
  }
  parser.add_sorted_offset(static_cast<int32_t>(end - syntax.header_offset));
  if (!parser.trailer) use_pending_xref_streams();
}

// A file without any "trailer" whose catalog lies in an object stream (or
// after its cross-reference stream, as in linearized files): the chains of
// the streams met are tried in file order, and the first one that leads to
// a catalog with pages is kept; otherwise the scan's own tables stay.
void pdf_repair_scan::use_pending_xref_streams() {
  if (pending_xref_streams.is_empty()) return;
  vl_array<int32_t> offsets_copy;
  vl_array<uint8_t> types_copy;
  vl_array<uint16_t> generations_copy;
  auto copy = [](auto& to, const auto& from) {
    if (!to.set_size(from.get_size())) return false;
    // A raw copy is enough because the elements are plain integers. Empty arrays are skipped, as
    // their data may be null.
    if (from.get_size() > 0) std::memcpy(to.data, from.data, size_t(from.get_size()) * size_t(from.unit_size));
    return true;
  };
  // The scan's tables are saved before the first try, since loading a chain writes into them. If
  // they cannot be saved, nothing is tried.
  if (!copy(offsets_copy, parser.offsets) || !copy(types_copy, parser.types) ||
      !copy(generations_copy, parser.generations)) {
    return;
  }
  const int32_t saved = syntax.get_position();
  for (int32_t rel : pending_xref_streams) {
    if (parser.load_all_xref_streams(rel) && parser.trailer && catalog_has_pages(parser.trailer)) break;
    // Undoes a failed try, so that the next stream starts from the scan's own tables and not from
    // a mix of both.
    parser.release_trailer();
    parser.xref_stream = false;
    if (!copy(parser.offsets, offsets_copy) || !copy(parser.types, types_copy) ||
        !copy(parser.generations, generations_copy)) {
      break;
    }
  }
  syntax.set_position(saved);
}
