/*
 * Parses XML in one forward pass over a reader that delivers the input block by block, and builds
 * the element tree as it goes. After init has loaded the first block, parse_element drives the
 * work: it reads a start tag and its attributes, gathers decoded text in a run buffer, and calls
 * itself for child elements up to a nesting limit. Because a token may cross from one block into
 * the next, names and text are collected in buffers of the parser instead of being pointed at in
 * the input. Parsing is lenient: end tag names are not compared, and input that stops inside an
 * element's content still yields what was read so far.
 */
#include "engine/pdf/vl_xml_parser.h"

#include <array>

#include "engine/base/vl_memory.h"

namespace {

// Built at compile time, so classing a byte is one table read. Bytes 0x80 to 0xFD count as
// letters, which lets UTF-8 sequences pass through names undecoded. A ':' may start a name but is
// no name character, and that is what makes get_name stop and split there.
constexpr std::array<uint8_t, 256> make_class_table() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    uint8_t bits = 0;
    const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= 0x80 && b <= 0xFD);
    const bool digit = b >= '0' && b <= '9';
    if (b <= 0x20 || b == 0xFE || b == 0xFF) bits |= vl_xml_class_space;
    if (letter) bits |= vl_xml_class_letter | vl_xml_class_name_start | vl_xml_class_name_char;
    // The 0x20 here and the 0x40 and 0x60 below are values of one two-bit field, not three flags:
    // 'F' carries the bit of the digits as well as that of 'f'.
    if (digit) bits |= vl_xml_class_digit | vl_xml_class_name_char | 0x20;
    if (b == ':' || b == '_') bits |= vl_xml_class_name_start;
    if (b == '-' || b == '.' || b == '_') bits |= vl_xml_class_name_char;
    if (b >= 'a' && b <= 'f') bits |= 0x40;
    if (b >= 'A' && b <= 'F') bits |= 0x60;
    table[static_cast<size_t>(b)] = bits;
  }
  return table;
}

constexpr std::array<uint8_t, 256> class_table = make_class_table();

// True when the byte has at least one of the given bits, not necessarily all of them.
inline bool has_class(uint8_t byte, uint8_t bits) { return (class_table[byte] & bits) != 0; }

// The byte must already be known as a hexadecimal digit, which get_char_ref checks first; any
// other byte would fall through to the last line and give a meaningless number.
uint32_t hex_value(uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return byte - 'A' + 10;
}

// Largest code a character reference may give; beyond it U+FFFD.
constexpr uint32_t max_code_point = 0x10FFFF;

// Units are stored as raw bytes in the machine's own order, matching the char16_t pointer through
// which finish_run and get_attr_value read them back.
void append_unit(vl_utf8_decoder& decoder, char16_t unit) {
  if (!decoder.failed && !decoder.output.append_bytes(&unit, sizeof unit)) decoder.failed = true;
}

// A reference cuts any UTF-8 sequence in progress and adds its code, as a
// surrogate pair above U+FFFF.
void append_code(vl_utf8_decoder& decoder, uint32_t code) {
  decoder.pending = 0;
  if (code > 0xFFFF) {
    code -= 0x10000;
    // With the offset removed, 0x1F600 leaves 0xF600: its upper bits, 0x3D, give D83D and its
    // lower ten, 0x200, give DE00. The limit in get_char_ref keeps both halves in their surrogate
    // ranges.
    append_unit(decoder, static_cast<char16_t>(0xD800 + (code >> 10)));
    append_unit(decoder, static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  } else {
    append_unit(decoder, static_cast<char16_t>(code));
  }
}

// The failed flag is left alone: once it is set, append_unit and take_ascii_run add nothing more
// to this decoder, in later runs either.
void reset_run(vl_utf8_decoder& decoder) {
  decoder.output.clear();
  decoder.pending = 0;
  decoder.code_point = 0;
}

// Ends a text run: trailing blanks go, what remains becomes a content child.
void finish_run(vl_xml_element* element, vl_utf8_decoder& decoder) {
  const auto* units = reinterpret_cast<const char16_t*>(decoder.output.data);
  int32_t length = static_cast<int32_t>(decoder.output.size / sizeof(char16_t));
  while (length > 0) {
    const char16_t last = units[length - 1];
    if (last != u' ' && last != u'\t' && last != u'\r' && last != u'\n') break;
    --length;
  }
  // A run of blanks alone has shrunk to length 0 and adds no child, so line breaks between
  // elements do not become content. The view points into the decoder's buffer, so the child must
  // be made before reset_run.
  if (length > 0) (void)element->add_child_content(vl_widestring_view(units, length));
  reset_run(decoder);
}

// Counts the parser's nesting around one parse_element call.
struct depth_guard {
  // Held by reference, so that each return made after the guard exists, early ones included, takes
  // the count back.
  int32_t& depth;
  explicit depth_guard(int32_t& d) : depth(d) { ++depth; }
  ~depth_guard() { --depth; }
};

}  // namespace

uint8_t vl_xml_byte_class(uint8_t byte) { return class_table[byte]; }

// ---- readers ------------------------------------------------------------------

void vl_xml_databuf_acc::release() { vl_delete(this); }

// The whole buffer is one block. From position 0 the first call succeeds and moves to the end, and
// the next fails until a restart. An empty buffer fails at once, and init with it.
bool vl_xml_databuf_acc::read_next_block(bool restart) {
  if (restart) position = 0;
  if (position >= size) return false;
  position = size;
  return true;
}

// Frees the block buffer only; the stream itself is not touched.
vl_xml_datastream_acc::~vl_xml_datastream_acc() { vl_free(buffer); }

// The object destroys itself, so it must come from vl_new and cannot be used after this call.
void vl_xml_datastream_acc::release() { vl_delete(this); }

// Asks whether another block follows, so it is already true while the last block is still being
// parsed. next_block therefore consults it only when the current block is used up.
bool vl_xml_datastream_acc::is_eof() { return !stream || block_offset + block_size >= stream->get_size(); }

// Each block starts where the last one ended. From a restart, a stream of 10 bytes with a
// block_limit of 4 gives blocks of 4, 4 and 2 bytes, then false.
bool vl_xml_datastream_acc::read_next_block(bool restart) {
  if (!stream) return false;
  if (restart) {
    block_offset = 0;
    block_size = 0;
  }
  const int32_t total = stream->get_size();
  const int32_t next = block_offset + block_size;
  if (next >= total) return false;
  const int32_t n = total - next < block_limit ? total - next : block_limit;
  if (!buffer) {
    // The first block is the largest one: the buffer serves every later block.
    buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(block_limit < total ? block_limit : total)));
    if (!buffer) return false;
  }
  if (!stream->read_block(next, buffer, n)) return false;
  // Updated only after a good read, so that a call following a failed one asks for the same bytes
  // again.
  block_offset = next;
  block_size = n;
  return true;
}

// ---- parser -------------------------------------------------------------------

vl_xml_parser::~vl_xml_parser() {
  if (owns_reader && reader) reader->release();
  reader = nullptr;
}

bool vl_xml_parser::init(vli_buffer_reader* source) {
  reader = source;
  // Ownership passes before the first check, so the destructor releases the reader even when init
  // fails; vl_xml_parse_buffer relies on this in its early return.
  owns_reader = 1;
  if (!reader || !reader->read_next_block(false)) return false;
  block_data = reader->get_block_buffer();
  if (!block_data) return false;
  block_size = reader->get_block_size();
  block_offset = reader->get_block_offset();
  // index counts within the block and position within the whole input; code that moves index
  // directly must set position to block_offset + index again.
  index = 0;
  position = block_offset;
  return true;
}

bool vl_xml_parser::next_block() {
  // A loop, because a reader may deliver an empty block: index 0 is then already at block_size,
  // and another block is asked for.
  while (index >= block_size) {
    if (!reader || reader->is_eof() || !reader->read_next_block(false)) return false;
    block_data = reader->get_block_buffer();
    // A null block counts as size 0, so code that compares index with block_size does not read
    // through the pointer.
    block_size = block_data ? reader->get_block_size() : 0;
    block_offset = reader->get_block_offset();
    index = 0;
    position = block_offset;
    if (!block_data) return false;
  }
  return true;
}

// Copies the plain bytes left in this block in one go; the caller's loop carries on in the next
// block. The current byte must be ASCII and neither '&' nor stop, otherwise nothing is consumed
// and a caller that loops on this would not move on.
void vl_xml_parser::take_ascii_run(vl_utf8_decoder& decoder, uint8_t stop) {
  const int32_t start = index;
  while (index < block_size) {
    const uint8_t byte = block_data[index];
    if (byte >= 0x80 || byte == '&' || byte == stop) break;
    ++index;
  }
  position = block_offset + index;
  const auto count = static_cast<uint32_t>(index - start);
  decoder.pending = 0;  // an ASCII byte cuts a sequence in progress
  // index has already moved past the run, so parsing continues even when the text cannot be
  // stored.
  if (count == 0 || decoder.failed) return;
  // Every byte becomes one two-byte unit, so 5 bytes need room for 10. The size is raised only
  // after the units are filled in.
  if (!decoder.output.expand_by(count * 2)) {
    decoder.failed = true;
    return;
  }
  auto* units = reinterpret_cast<char16_t*>(decoder.output.data + decoder.output.size);
  for (uint32_t i = 0; i < count; ++i) units[i] = block_data[start + static_cast<int32_t>(i)];
  decoder.output.size += count * 2;
}

// Lets repeated names share one string. The hash merely picks a slot; the whole text is then
// compared, so two names that fall into the same slot are not confused, and the later one takes it
// over.
vl_bytestring vl_xml_parser::intern(const uint8_t* bytes, int32_t length) {
  const vl_bytestring_view view(bytes, length);
  if (length == 0) return vl_bytestring();
  uint32_t hash = 2166136261u;
  for (int32_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  vl_bytestring& slot = name_cache[hash % name_cache_size];
  // When the slot cannot take the name, the caller still gets a string of its own.
  if (!slot.equal(view) && !slot.assign_view(view)) return vl_bytestring(view);
  return slot;
}

void vl_xml_parser::skip_whitespace() {
  while (!at_end() && has_class(current(), vl_xml_class_space)) advance();
}

// Stops just after the terminator or at the end of input. Only a count of matched bytes is kept,
// so a terminator split over two blocks is still found.
void vl_xml_parser::skip_literal(const char* terminator) {
  int32_t length = 0;
  while (terminator[length]) ++length;
  int32_t matched = 0;
  while (matched < length && !at_end()) {
    const uint8_t byte = current();
    advance();
    // A mismatching byte is not tried again as a first byte.
    matched = byte == static_cast<uint8_t>(terminator[matched]) ? matched + 1 : 0;
  }
}

// Pieces are collected in scratch since a name may cross blocks. At a ':' the piece so far becomes
// the prefix and collecting starts afresh: "x:id" gives "x" and "id". Without a ':' prefix is not
// written, so callers pass it in empty.
void vl_xml_parser::get_name(vl_bytestring& prefix, vl_bytestring& name) {
  scratch.clear();
  while (!at_end()) {
    const int32_t start = index;
    while (index < block_size && has_class(block_data[index], vl_xml_class_name_char)) ++index;
    position = block_offset + index;
    if (index > start) (void)scratch.append_bytes(block_data + start, static_cast<uint32_t>(index - start));
    if (index < block_size) {
      if (block_data[index] != ':') break;
      prefix = intern(scratch.data, static_cast<int32_t>(scratch.size));
      scratch.clear();
      advance();
    }
  }
  // Empty when no name character was found; parse_element takes that as no tag.
  name = intern(scratch.data, static_cast<int32_t>(scratch.size));
}

// Without an opening quote the value is empty and nothing is consumed.
void vl_xml_parser::get_attr_value(vl_widestring& value) {
  value.release();
  if (at_end()) return;
  const uint8_t quote = current();
  if (quote != '"' && quote != '\'') return;
  advance();
  vl_utf8_decoder& decoder = value_run;
  reset_run(decoder);
  while (!at_end()) {
    const uint8_t byte = current();
    if (byte < 0x80 && byte != '&' && byte != quote) {
      take_ascii_run(decoder, quote);
      continue;
    }
    advance();
    // Only the kind of quote that opened the value closes it, so "it's" keeps its apostrophe. If
    // the input ends first, the text read so far is the value.
    if (byte == quote) break;
    if (byte == '&')
      append_code(decoder, get_char_ref());
    else
      decoder.input(byte);
  }
  const auto* units = reinterpret_cast<const char16_t*>(decoder.output.data);
  value = vl_widestring_view(units, static_cast<int32_t>(decoder.output.size / sizeof(char16_t)));
  reset_run(decoder);
}

// Starts after the '&' and consumes through the ';'. The result is 0 for a name that is unknown or
// not closed.
uint32_t vl_xml_parser::get_char_ref() {
  if (at_end()) return 0;
  if (current() == '#') {
    advance();
    if (at_end()) return 0;
    // Only a lower-case 'x' starts a hexadecimal reference.
    const bool hex = current() == 'x';
    if (hex) advance();
    uint32_t code = 0;
    bool too_large = false;
    while (!at_end()) {
      const uint8_t byte = current();
      advance();
      if (byte == ';') break;
      // The remaining bytes up to ';' are still consumed, so they do not turn up as text. As code
      // is at most 0x10FFFF before each step, times 16 plus 15 fits in 32 bits.
      if (too_large) continue;
      if (hex && has_class(byte, vl_xml_class_hex))
        code = code * 16 + hex_value(byte);
      else if (!hex && has_class(byte, vl_xml_class_digit))
        code = code * 10 + (byte - '0');
      // Stop accumulating once out of range, so long digit runs stay bounded.
      if (code > max_code_point) too_large = true;
    }
    return too_large ? 0xFFFD : code;
  }
  // A named reference: every byte up to ';'. Only the first few are kept:
  // longer names are unknown anyway.
  char name[5] = {};
  int32_t length = 0;
  bool closed = false;
  while (!at_end()) {
    const uint8_t byte = current();
    advance();
    if (byte == ';') {
      closed = true;
      break;
    }
    if (length < 5) name[length] = static_cast<char>(byte);
    // Counts on past the bytes kept, so the check below can reject a longer name: "quotes" is not
    // taken for "quot".
    ++length;
  }
  if (!closed || length > 4) return 0;
  const vl_bytestring_view text(name, length);
  if (text == vl_bytestring_view("gt")) return 0x3E;
  if (text == vl_bytestring_view("lt")) return 0x3C;
  if (text == vl_bytestring_view("amp")) return 0x26;
  if (text == vl_bytestring_view("apos")) return 0x27;
  if (text == vl_bytestring_view("quot")) return 0x22;
  return 0;
}

void vl_xml_parser::get_tag_name(vl_bytestring& prefix, vl_bytestring& name, bool& is_end_tag,
                                 bool start_tag_consumed) {
  prefix.release();
  name.release();
  is_end_tag = false;
  for (;;) {
    if (!start_tag_consumed) {
      while (!at_end() && current() != '<') advance();
      if (at_end()) return;
      advance();
    }
    // The caller's '<' counts for the first round only; after a skipped construct the next '<' has
    // to be searched for.
    start_tag_consumed = false;
    if (at_end()) return;
    const uint8_t byte = current();
    if (byte == '?') {
      advance();
      skip_literal("?>");
    } else if (byte == '!') {
      advance();
      skip_literal("-->");
    } else {
      if (byte == '/') {
        advance();
        is_end_tag = true;
      }
      get_name(prefix, name);
      return;
    }
  }
}

// Skips an element that lies beyond the nesting limit, from just after its
// '<' to the end of its end tag, without recursion.
void vl_xml_parser::skip_element() {
  // Counts elements still open, beginning with the one whose '<' was already read. In <a><b/></a>
  // it goes from 1 to 2 at b, back to 1 at "/>" and to 0 at </a>.
  int64_t open = 1;
  bool in_start_tag = true;
  while (open > 0 && !at_end()) {
    if (in_start_tag) {
      // Inside quotes '>' and '/' are plain text: <a b="/"> stays open, while <a/> closes itself
      // because the '/' stands directly before the '>'.
      uint8_t quote = 0;
      bool slash = false;
      while (!at_end()) {
        const uint8_t byte = current();
        advance();
        if (quote) {
          if (byte == quote) quote = 0;
          continue;
        }
        if (byte == '"' || byte == '\'') {
          quote = byte;
          slash = false;
        } else if (byte == '>') {
          if (slash) --open;  // an empty-element tag
          break;
        } else {
          slash = byte == '/';
        }
      }
      in_start_tag = false;
      continue;
    }
    const uint8_t byte = current();
    advance();
    if (byte != '<' || at_end()) continue;
    const uint8_t next = current();
    if (next == '!') {
      advance();
      if (at_end()) break;
      const uint8_t kind = current();
      if (kind == '[') {
        advance();
        skip_literal("]]>");
      } else if (kind == '-') {
        advance();
        if (!at_end()) advance();
        skip_literal("-->");
      } else {
        skip_literal(">");
      }
    } else if (next == '?') {
      advance();
      skip_literal("?>");
    } else if (next == '/') {
      skip_literal(">");
      --open;
    } else {
      ++open;
      in_start_tag = true;
    }
  }
}

// Null means no element came of it: end of input, an end tag, an empty name, a malformed start tag
// or failed memory. Whatever was read stays consumed, and the calling level goes on from there.
vl_xml_element* vl_xml_parser::parse_element(vl_xml_element* parent, bool start_tag_consumed) {
  if (!reader || at_end()) return nullptr;
  depth_guard guard(depth);
  vl_bytestring prefix;
  vl_bytestring tag;
  bool is_end_tag = false;
  get_tag_name(prefix, tag, is_end_tag, start_tag_consumed);
  if (tag.is_empty() || is_end_tag) return nullptr;
  vl_xml_element* element = vl_new<vl_xml_element>(prefix, tag);
  if (!element) return nullptr;
  // A back link only: the parent owns the element once its own loop has called add_child_element.
  element->parent = parent;

  // Attributes; a name without '=' ends the list.
  for (;;) {
    skip_whitespace();
    if (at_end() || !has_class(current(), vl_xml_class_name_start)) break;
    vl_bytestring attr_prefix;
    vl_bytestring attr_name;
    get_name(attr_prefix, attr_name);
    skip_whitespace();
    if (at_end() || current() != '=') break;
    advance();
    skip_whitespace();
    if (at_end()) break;
    vl_widestring value;
    get_attr_value(value);
    if (!element->attributes) element->attributes = vl_new<vl_xml_attr_map>();
    // If memory fails, just this attribute is lost and parsing goes on. A repeated name replaces
    // the earlier value.
    if (element->attributes) (void)element->attributes->set_at(attr_prefix, attr_name, value);
  }

  skip_whitespace();
  if (at_end()) return element;
  const uint8_t close = current();
  advance();
  if (close == '/') {
    if (!at_end()) advance();  // taken as the '>'
    return element;
  }
  if (close != '>') {
    // No parent lists the element yet, so it has to be freed here.
    vl_xml_element::release(element);
    return nullptr;
  }

  // Content.
  skip_whitespace();
  if (at_end()) return element;
  // One run buffer serves the whole parse: a run is finished before a child
  // element starts, and a new one begins after it.
  vl_utf8_decoder& run = text_run;
  reset_run(run);
  for (;;) {
    if (at_end()) break;
    const uint8_t byte = current();
    if (byte == '&') {
      advance();
      append_code(run, get_char_ref());
      continue;
    }
    if (byte != '<') {
      if (byte < 0x80) {
        take_ascii_run(run, '<');
      } else {
        run.input(byte);
        advance();
      }
      continue;
    }
    advance();
    if (at_end()) break;
    const uint8_t next = current();
    if (next == '!') {
      advance();
      if (!at_end()) {
        const uint8_t kind = current();
        if (kind == '[') {
          advance();
          skip_literal("]]>");  // CDATA is dropped with its text
        } else if (kind == '-') {
          advance();
          // Both opening dashes are passed before the search, so they cannot count as part of the
          // closing "-->".
          if (!at_end()) advance();
          skip_literal("-->");
        } else {
          skip_literal(">");
        }
      }
      // Text gathered since the last child is dropped here, while a '?' construct leaves the run
      // going: "ab<!--c-->de" gives "de", but "ab<?p?>de" gives "abde".
      reset_run(run);
      skip_whitespace();
    } else if (next == '?') {
      advance();
      skip_literal("?>");
      skip_whitespace();
    } else if (next == '/') {
      advance();
      vl_bytestring end_prefix;
      vl_bytestring end_name;
      get_name(end_prefix, end_name);  // not compared with the start tag
      skip_whitespace();
      if (!at_end()) advance();  // taken as the '>'
      break;
    } else {
      finish_run(element, run);
      // This bounds the recursion. The child at the limit is left out of the tree, but the parser
      // still ends up behind its end tag, so the siblings that follow are read as usual.
      if (depth >= max_nesting_depth) {
        skip_element();
      } else if (vl_xml_element* child = parse_element(element, true)) {
        // A child that could not be stored has no owner and is freed with its subtree.
        if (!element->add_child_element(child)) vl_xml_element::release(child);
      }
      skip_whitespace();
    }
  }
  // Each break above leads here, so text cut off by the end of input is kept as well.
  finish_run(element, run);
  return element;
}

// Returns the first element with its subtree, and does not parse what follows it. If an end tag
// comes before any start tag, the result is null.
vl_xml_element* vl_xml_parse_buffer(const uint8_t* data, int32_t size) {
  vl_xml_databuf_acc* reader = vl_new<vl_xml_databuf_acc>(data, size);
  if (!reader) return nullptr;
  vl_xml_parser parser;
  if (!parser.init(reader)) return nullptr;
  return parser.parse_element(nullptr, false);
}
