// Shared helpers of the font-class tests: dictionaries parsed from PDF text,
// memory streams, packaged font programs and small TrueType programs built
// here with chosen character maps.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/font/pdf_font.h"
#include "engine/font/tests/font_test_support.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_syntax.h"

namespace pdf_font_test {

// A direct object parsed from PDF syntax (no streams, no references).
inline pdf_object* parse(const std::string& text) {
  // The reader gets the text's own pointer and lives on this stack frame, so parsing has to finish
  // before the function returns. The caller owns the object that comes back and releases it with
  // pdf_object::destroy.
  pdf_simple_memory_reader reader(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  pdf_syntax_parser parser;
  if (!parser.attach(&reader, 0, static_cast<int32_t>(text.size()))) return nullptr;
  return parser.get_object(nullptr, 0, 0, 0, nullptr);
}

// The caller owns the result. Text that parses to something else, such as "[1 2]", is destroyed
// here and gives null, so the static_cast is reached only for a dictionary.
inline pdf_object_dictionary* parse_dict(const std::string& text) {
  pdf_object* object = parse(text);
  if (object && object->type == pdf_type_dictionary) return static_cast<pdf_object_dictionary*>(object);
  pdf_object::destroy(object);
  return nullptr;
}

// A memory stream over a copy of the bytes with an empty dictionary.
inline pdf_object_stream* make_stream(const std::vector<uint8_t>& bytes) {
  // At least one byte is allocated, so empty input still has a buffer to hand over. The memcpy is
  // skipped then, because data() of an empty vector may be null.
  auto* buffer = static_cast<uint8_t*>(vl_alloc(bytes.size() ? bytes.size() : 1));
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  pdf_object_stream* stream = pdf_new_stream(buffer, static_cast<int32_t>(bytes.size()), pdf_new_dictionary());
  // On success the stream takes the buffer over, so it is freed here only when no stream was made.
  if (!stream) vl_free(buffer);
  return stream;
}
inline pdf_object_stream* make_stream(const std::string& text) {
  return make_stream(std::vector<uint8_t>(text.begin(), text.end()));
}

// Puts a value at a key path like "FontDescriptor/FontFile2" (the
// dictionaries along the way must exist).
inline void put(pdf_object_dictionary* dict, const std::string& path, pdf_object* value) {
  // Each call strips one name: "FontDescriptor/FontFile2" looks up "FontDescriptor" and calls
  // itself with "FontFile2", which has no slash and is set directly.
  size_t slash = path.find('/');
  if (slash == std::string::npos) {
    ASSERT_TRUE(pdf_object_dictionary::set_at(dict, vl_bytestring_view(path), value));
    return;
  }
  std::string head = path.substr(0, slash);
  pdf_object* next = pdf_object_dictionary::get_element(dict, vl_bytestring_view(head));
  // An array along the way stands for its first element, so a path can pass through a one-element
  // list of dictionaries without an index.
  if (next && next->type == pdf_type_array) next = pdf_object_array::get_element(static_cast<pdf_object_array*>(next), 0);
  pdf_object_dictionary* inner = pdf_font_dict_of(next);
  // ASSERT_NE returns from this call only. The failure is recorded, but the test that called put
  // goes on, so it still has to check the font it builds afterwards.
  ASSERT_NE(inner, nullptr) << head;
  put(inner, path.substr(slash + 1), value);
}

// A missing font file is recorded as a failure without stopping the test, and the read is still
// tried with the empty path.
inline std::vector<uint8_t> program(const std::string& file) {
  std::string path = font_test_support::find_font(file);
  EXPECT_FALSE(path.empty()) << file;
  return font_test_support::read_bytes(path);
}

// Font and dictionary, released in the right order.
struct loaded {
  pdf_object_dictionary* dict = nullptr;
  pdf_font* font = nullptr;
  loaded() = default;
  // The destructor releases both pointers, so a copy would release the same pair twice.
  loaded(const loaded&) = delete;
  loaded& operator=(const loaded&) = delete;
  // The font was created from dict, so it goes first. Either pointer is still null when parsing or
  // creation failed.
  ~loaded() {
    pdf_font::destroy(font);
    pdf_object::destroy(dict);
  }
};

// The wrapper itself is never null, but its dict or font may be. Callers therefore assert on
// f->font before using it.
inline std::unique_ptr<loaded> load(const std::string& text, pdf_document* document = nullptr) {
  auto result = std::make_unique<loaded>();
  result->dict = parse_dict(text);
  EXPECT_NE(result->dict, nullptr) << text;
  if (result->dict) result->font = pdf_font::create_from_dict(document, result->dict);
  return result;
}

// ---- small TrueType programs -----------------------------------------------------------------

struct cmap_spec {
  uint16_t platform;
  uint16_t encoding;
  // The map keeps codes ascending, the order format 4 segments need. Format 0 takes only codes 0
  // to 255 and stores each glyph in one byte.
  std::map<uint32_t, uint16_t> codes;  // code -> glyph
};

class byte_writer {
 public:
  void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  // High byte first, as TrueType stores its numbers: 0x1234 becomes 12 34. Bits above the low
  // sixteen are dropped by u8.
  void u16(uint32_t v) {
    u8(v >> 8);
    u8(v);
  }
  void u32(uint32_t v) {
    u16(v >> 16);
    u16(v);
  }
  void pad() {
    while (bytes.size() % 4) bytes.push_back(0);
  }
  std::vector<uint8_t> bytes;
};

// A TrueType program of `glyphs` empty glyphs (glyph g advances 100 x g
// units of 1000 per em) with the given character maps (format 0 for the
// Mac Roman map, format 4 otherwise).
inline std::vector<uint8_t> build_truetype(int32_t glyphs, const std::vector<cmap_spec>& maps) {
  // Keyed by tag because the font's table directory must be sorted by tag, and iterating the map
  // gives that order.
  std::map<std::string, std::vector<uint8_t>> tables;
  byte_writer head;
  head.u32(0x00010000);
  head.u32(0x00010000);
  head.u32(0);
  head.u32(0x5F0F3CF5);
  head.u16(0);
  // With 1000 units per em, font units equal PDF width units: glyph 3 advances 300 in both.
  head.u16(1000);
  for (int i = 0; i < 4; ++i) head.u32(0);
  head.u16(0);
  // The cast keeps the two's complement form of the negative value: -200 is written as 0xFF38.
  head.u16(static_cast<uint16_t>(-200));
  head.u16(1000);
  head.u16(800);
  head.u16(0);
  head.u16(8);
  head.u16(2);
  head.u16(0);  // short offsets
  head.u16(0);
  tables["head"] = head.bytes;
  byte_writer hhea;
  hhea.u32(0x00010000);
  hhea.u16(800);
  hhea.u16(static_cast<uint16_t>(-200));
  hhea.u16(0);
  hhea.u16(static_cast<uint16_t>(100 * glyphs));
  hhea.u16(0);
  hhea.u16(0);
  hhea.u16(1000);
  hhea.u16(1);
  hhea.u16(0);
  hhea.u16(0);
  for (int i = 0; i < 4; ++i) hhea.u16(0);
  hhea.u16(0);
  // The count of full metrics equals the glyph count, so each glyph has its own advance in "hmtx"
  // and no bearings-only tail follows.
  hhea.u16(static_cast<uint16_t>(glyphs));
  tables["hhea"] = hhea.bytes;
  byte_writer maxp;
  maxp.u32(0x00010000);
  maxp.u16(static_cast<uint16_t>(glyphs));
  for (int i = 0; i < 13; ++i) maxp.u16(i == 0 ? 4 : i == 1 ? 1 : i == 4 ? 1 : 0);
  tables["maxp"] = maxp.bytes;
  byte_writer hmtx;
  for (int32_t g = 0; g < glyphs; ++g) {
    hmtx.u16(static_cast<uint16_t>(100 * g));
    hmtx.u16(0);
  }
  tables["hmtx"] = hmtx.bytes;
  byte_writer loca;
  // There is one offset more than there are glyphs, and with each of them 0 a glyph's start equals
  // its end, which marks it as empty.
  for (int32_t g = 0; g <= glyphs; ++g) loca.u16(0);
  tables["loca"] = loca.bytes;
  tables["glyf"] = std::vector<uint8_t>(4, 0);
  byte_writer post;
  // Version 3 of "post" carries no glyph names, so glyphs of these fonts can be found by character
  // map but not by name.
  post.u32(0x00030000);
  for (int i = 0; i < 7; ++i) post.u32(0);
  tables["post"] = post.bytes;
  byte_writer cmap;
  cmap.u16(0);
  cmap.u16(static_cast<uint16_t>(maps.size()));
  std::vector<std::vector<uint8_t>> subtables;
  for (const cmap_spec& m : maps) {
    byte_writer sub;
    if (m.platform == 1) {
      sub.u16(0);
      // The length is 6 header bytes plus 256 one-byte glyph numbers. Codes missing from the map
      // get glyph 0.
      sub.u16(262);
      sub.u16(0);
      for (uint32_t c = 0; c < 256; ++c) sub.u8(m.codes.count(c) ? m.codes.at(c) : 0);
    } else {
      std::vector<std::pair<uint32_t, uint16_t>> segs(m.codes.begin(), m.codes.end());
      // Format 4 must end with a segment for 0xFFFF. It is appended after the sorted codes, so the
      // ends stay ascending.
      segs.push_back({0xFFFF, 0});
      uint16_t n = static_cast<uint16_t>(segs.size());
      sub.u16(4);
      // There are 14 header bytes, 2 bytes of padding and four arrays of n 16-bit values. Two
      // codes plus the end segment make n = 3 and a length of 40.
      sub.u16(static_cast<uint16_t>(16 + 8 * n));
      sub.u16(0);
      sub.u16(2 * n);
      sub.u16(2);
      sub.u16(0);
      sub.u16(0);
      for (auto& s : segs) sub.u16(s.first);
      sub.u16(0);
      for (auto& s : segs) sub.u16(s.first);
      // Each code is a segment of its own, and its delta is glyph minus code modulo 65536. Code
      // 0xF041 with glyph 5 gives 0x0FC4, and adding the code wraps back to 5. The end segment's
      // delta of 1 wraps to glyph 0.
      for (auto& s : segs) sub.u16(s.first == 0xFFFF ? 1 : static_cast<uint16_t>(s.second - s.first));
      // A zero range offset means the glyph comes from the delta alone, so no glyph array follows.
      for (size_t i = 0; i < segs.size(); ++i) sub.u16(0);
    }
    subtables.push_back(sub.bytes);
  }
  // Subtables start after the 4-byte header and one 8-byte record per map: at 12 for one map, at
  // 20 for two. They are appended below in the order of the records.
  uint32_t offset = 4 + 8 * static_cast<uint32_t>(maps.size());
  for (size_t i = 0; i < maps.size(); ++i) {
    cmap.u16(maps[i].platform);
    cmap.u16(maps[i].encoding);
    cmap.u32(offset);
    offset += static_cast<uint32_t>(subtables[i].size());
  }
  for (auto& s : subtables) cmap.bytes.insert(cmap.bytes.end(), s.begin(), s.end());
  // Without maps the table is left out altogether, which gives the face with no character map that
  // the glyph = code case needs.
  if (!maps.empty()) tables["cmap"] = cmap.bytes;

  byte_writer font;
  uint16_t count = static_cast<uint16_t>(tables.size());
  font.u32(0x00010000);
  font.u16(count);
  font.u16(128);
  font.u16(3);
  font.u16(count * 16 - 128);
  // Table data starts after the 12-byte header and 16 bytes per directory entry, at 140 with eight
  // tables.
  uint32_t data_offset = 12 + 16 * count;
  std::vector<uint8_t> data;
  for (auto& [tag, bytes] : tables) {
    for (char ch : tag) font.u8(static_cast<uint8_t>(ch));
    font.u32(0);
    font.u32(data_offset + static_cast<uint32_t>(data.size()));
    // The directory holds the unpadded length, while the data is padded so that the next table
    // starts on a multiple of four. A 274-byte "cmap" is listed as 274 and takes up 276.
    font.u32(static_cast<uint32_t>(bytes.size()));
    data.insert(data.end(), bytes.begin(), bytes.end());
    while (data.size() % 4) data.push_back(0);
  }
  font.bytes.insert(font.bytes.end(), data.begin(), data.end());
  return font.bytes;
}

}  // namespace pdf_font_test
