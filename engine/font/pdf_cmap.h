// CMaps of composite fonts: how text bytes split into character codes and
// which CID each code selects. Predefined CMaps come from constant built-in
// records shared through a process-wide cache; embedded CMap streams are
// parsed into a CMap of their own. Also the shared CID-to-Unicode maps of the
// four CJK collections and the font-globals record that owns the cache.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_lock.h"
#include "engine/base/vl_string_maps.h"

struct pdf_font;
struct pdf_colorspace;
struct pdf_module_mgr;

// Character collections.
enum : int32_t {
  PDF_CIDSET_UNKNOWN = 0,
  PDF_CIDSET_GB1 = 1,
  PDF_CIDSET_CNS1 = 2,
  PDF_CIDSET_JAPAN1 = 3,
  PDF_CIDSET_KOREA1 = 4,
  PDF_CIDSET_UCS = 5,
};

// Code families of predefined CMaps.
enum : int32_t {
  PDF_CMAP_CODING_NONE = 0,
  PDF_CMAP_CODING_GB = 1,
  PDF_CMAP_CODING_BIG5 = 2,
  PDF_CMAP_CODING_JIS = 3,
  PDF_CMAP_CODING_KOREAN = 4,
  PDF_CMAP_CODING_UCS2 = 5,
  PDF_CMAP_CODING_IDENTITY = 6,
  PDF_CMAP_CODING_UTF16 = 7,
};

// Code-length schemes.
enum : int32_t {
  PDF_CMAP_ONE_BYTE = 0,
  PDF_CMAP_TWO_BYTES = 1,
  PDF_CMAP_MIXED_BYTES = 2,  // lead-byte table
  PDF_CMAP_MIXED_RANGES = 3, // codespace ranges, 1 to 4 bytes
};

// One predefined CMap's mappings (constant data). 16-bit map entries:
// kind 1 {code, CID}, kind 2 {first, last, first CID}; 32-bit map entries:
// kind 1 {code high, code low, CID}, kind 2 {code high, first low, last low,
// first CID}; all sorted. link: offset of the record searched next within
// the same list (0 none).
struct pdf_builtin_cmap {
  const char* name;
  uint16_t map16_kind;
  const uint16_t* map16;
  uint32_t map16_count;
  uint16_t map32_kind;
  const uint16_t* map32;
  uint32_t map32_count;
  int32_t link;
};

// The built-in record list of a charset (1 to 4); null and 0 otherwise.
const pdf_builtin_cmap* pdf_builtin_cmap_list(int32_t charset, int32_t& count);
// The built-in CID-to-Unicode table of a charset (1 to 4).
const uint16_t* pdf_builtin_cid_unicode(int32_t charset, uint32_t& count);

struct pdf_cmap_range {
  int32_t char_size = 0;  // bytes per code, 1 to 4
  uint8_t lower[4] = {};
  uint8_t upper[4] = {};
};
static_assert(sizeof(pdf_cmap_range) == 12);

struct pdf_cmap_extra_range {
  uint32_t start_code;
  uint16_t start_cid;
  uint16_t span;  // covers start_code .. start_code + span
};
static_assert(sizeof(pdf_cmap_extra_range) == 8);

// Numeric value of a CMap word: "<hex>" or decimal digits; wraps at 32 bits.
uint32_t pdf_cmap_word_code(vl_bytestring_view word);

// Splits CMap data into words: names, "<...>" hex strings, "(...)" strings,
// "<<", ">>", single delimiters and runs of other characters; white space and
// "%" comments skipped. Words point into the data. Empty at the end.
class pdf_cmap_word_reader {
 public:
  pdf_cmap_word_reader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  vl_bytestring_view get_word();
  uint32_t position() const { return position_; }
  // pdf_cmap_word_code of the last word, worked out while it was scanned.
  uint32_t word_code() const { return code_; }

 private:
  const uint8_t* data_;
  uint32_t size_;
  uint32_t position_ = 0;
  uint32_t code_ = 0;
};

class pdf_cmap {
 public:
  pdf_cmap() = default;
  ~pdf_cmap();
  pdf_cmap(const pdf_cmap&) = delete;
  pdf_cmap& operator=(const pdf_cmap&) = delete;

  // name without a leading "/". True when the base name is in the
  // predefined table or the name is an identity name.
  bool load_predefined(vl_bytestring_view name);
  // Parses a decoded CMap stream into this (fresh) CMap; true, or false only
  // when memory runs out.
  bool load_stream(const uint8_t* data, uint32_t size);

  uint16_t cid_from_char_code(uint32_t code) const;
  // The next code of bytes at position (advanced by the bytes consumed).
  uint32_t get_next_char(const uint8_t* bytes, int32_t length, int32_t& position) const;
  int32_t count_chars(const uint8_t* bytes, int32_t length) const;
  // Writes the code's bytes to out (room for 4); their count.
  int32_t append_char(uint8_t* out, uint32_t code) const;

  vl_bytestring name;
  int32_t vertical = 0;
  int32_t charset = PDF_CIDSET_UNKNOWN;
  int32_t coding = PDF_CMAP_CODING_NONE;
  int32_t coding_scheme = PDF_CMAP_TWO_BYTES;
  int32_t range_count = 0;
  uint8_t* lead_bytes = nullptr;          // scheme 2: 256 flags
  pdf_cmap_range* ranges = nullptr;       // scheme 3
  uint16_t* direct_map = nullptr;         // stream CMaps: 65,536 CIDs
  uint32_t extra_count = 0;               // stream CMaps of scheme 3
  pdf_cmap_extra_range* extra_ranges = nullptr;
  int32_t loaded = 0;
  const pdf_builtin_cmap* builtin = nullptr;
};

// Unicode of the CIDs of one collection (shared).
struct pdf_cid_unicode_map {
  int32_t charset = 0;
  const uint16_t* table = nullptr;
  uint32_t count = 0;
  // UCS gives the CID itself; beyond the table 0.
  uint16_t unicode_from_cid(uint16_t cid) const;
};

class pdf_cmap_cache {
 public:
  pdf_cmap_cache() = default;
  ~pdf_cmap_cache() { clear(); }
  pdf_cmap_cache(const pdf_cmap_cache&) = delete;
  pdf_cmap_cache& operator=(const pdf_cmap_cache&) = delete;

  // The shared CMap of that name (with or without "/"), made on first use;
  // null only when memory runs out.
  pdf_cmap* get_predefined_cmap(const vl_bytestring& name);
  // The shared map of a charset 0 to 5 (count 0 where no table exists);
  // null for other charsets or without memory.
  pdf_cid_unicode_map* get_cid_unicode_map(int32_t charset);
  void clear();

  vl_critical_section lock;
  vl_map_bytestring_to_ptr cmaps;
  pdf_cid_unicode_map* cid_maps[6] = {};
};

// Process-wide font state, created and torn down with the engine context.
class pdf_font_globals {
 public:
  pdf_font_globals();
  ~pdf_font_globals();
  pdf_font_globals(const pdf_font_globals&) = delete;
  pdf_font_globals& operator=(const pdf_font_globals&) = delete;

  struct cid_data {
    const pdf_builtin_cmap* records = nullptr;
    int32_t record_count = 0;
    const uint16_t* cid_unicode = nullptr;
    uint32_t cid_unicode_count = 0;
  };

  // The shared standard fonts, deleted through font_destroy when set.
  pdf_font* std_fonts[14] = {};
  void (*font_destroy)(pdf_font* font) = nullptr;
  pdf_cmap_cache cmap_cache;
  cid_data embedded_cid[4];  // charsets 1 to 4
  // The renderer's default device colour spaces (not owned here).
  pdf_colorspace* stock_colorspaces[3] = {};
};

// The page module of the PDF module record: the font globals, and the four
// stock colour spaces, which the page-content layer above makes and frees
// with it (they are never freed by a document).
struct pdf_page_module {
  pdf_font_globals* font_globals = nullptr;
  pdf_colorspace* stock_gray = nullptr;
  pdf_colorspace* stock_rgb = nullptr;
  pdf_colorspace* stock_cmyk = nullptr;
  pdf_colorspace* stock_pattern = nullptr;
  // Frees the font globals (standard fonts, cached CMaps and maps).
  void release_cmaps();
};

// Creates / releases the page module with its font globals (the engine
// context calls these through its hooks; a layer above that adds to the
// module chains them).
void pdf_font_fill_page_module(pdf_module_mgr* modules);
void pdf_font_release_page_module(pdf_module_mgr* modules);

// The font globals of the engine context; null before the context exists
// or when the hooks below were not registered.
pdf_font_globals* pdf_get_font_globals();
// Registers the page-module hooks that create and release the font globals
// with the engine context (call before vl_global_context_init).
void pdf_font_register_page_module_hooks();
