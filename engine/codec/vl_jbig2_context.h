// The JBIG2 decoder: decoding context, segments, pages and the decoding
// procedures of every region and dictionary kind. Data embedded in PDF
// streams (no file header) goes through parse_sequential; a standalone file
// through parse_file_header.
#pragma once

#include <cstdint>

#include "engine/codec/vl_jbig2_entropy.h"
#include "engine/codec/vl_jbig2_image.h"

// Result codes of every segment operation and parse loop.
enum : int32_t {
  // Zero lets a parse loop go on, positive codes end it without an error and negative codes abort
  // it.
  VL_JBIG2_OK = 0,
  VL_JBIG2_END_OF_PAGE = 2,
  // parse_sequential also returns this when it is called with the stream already at its end.
  VL_JBIG2_END_OF_FILE = 3,
  // Also the answer to a header that refers to a segment number not below its own.
  VL_JBIG2_ERR_TRUNCATED = -2,
  VL_JBIG2_ERR_FAILED = -3,
  VL_JBIG2_ERR_HEADER = -4,
  // parse_segment_header returns this for more than 64 referred segments, before it allocates the
  // list for them.
  VL_JBIG2_ERR_LIMIT = -6,
};

// Tells which type the untyped result pointer of a segment really has. A new kind needs a case in
// clear_result too, or its object would not be freed.
enum vl_jbig2_result_kind : int32_t {
  VL_JBIG2_RESULT_NONE = 0,
  VL_JBIG2_RESULT_BITMAP = 1,
  VL_JBIG2_RESULT_SYMBOL_DICT = 2,
  VL_JBIG2_RESULT_PATTERN_DICT = 3,
  VL_JBIG2_RESULT_HUFFMAN_TABLE = 4,
};

// What a symbol dictionary segment leaves for later segments. It owns the symbols and both context
// arrays and frees them in its destructor.
struct vl_jbig2_symbol_dict {
  uint32_t exported_count = 0;
  vl_jbig2_image** symbols = nullptr;  // owned entries; null for empty symbols
  int32_t contexts_retained = 0;
  vl_jbig2_arith_context* generic_contexts = nullptr;
  uint32_t generic_context_count = 0;
  vl_jbig2_arith_context* refinement_contexts = nullptr;
  uint32_t refinement_context_count = 0;
  ~vl_jbig2_symbol_dict();
};

// The patterns of one dictionary; count must match the filled entries, since the destructor
// deletes that many.
struct vl_jbig2_pattern_dict {
  uint32_t count = 0;
  vl_jbig2_image** patterns = nullptr;  // owned
  ~vl_jbig2_pattern_dict();
};

// One segment with its header fields and, once decoded, its result. It owns referred and result,
// and its destructor frees both, so it is passed around by pointer and not copied.
struct vl_jbig2_segment {
  uint32_t number = 0;
  uint8_t flags = 0;
  // The number of entries in referred, which stays null when this is 0.
  int32_t referred_count = 0;
  uint32_t* referred = nullptr;
  uint32_t page_association = 0;
  // -1 stands for an unknown length; other negative values are lengths above 0x7FFFFFFF and are
  // cast back to unsigned before use.
  int32_t data_length = 0;
  // Set to the position after the header, and set again by process_pending, since in random-access
  // files the data lie elsewhere.
  uint32_t data_start = 0;
  int32_t state = 0;
  int32_t result_kind = VL_JBIG2_RESULT_NONE;
  void* result = nullptr;

  // The low six bits are the type, while bit 6 selects a four-byte page association: flags 0x70
  // mean type 48 with the long form.
  uint8_t type() const { return flags & 0x3F; }
  // This and the next three accessors return null when the result is of another kind or there is
  // none, so a caller can test a referred segment without checking its type first.
  vl_jbig2_image* bitmap() const {
    return result_kind == VL_JBIG2_RESULT_BITMAP ? static_cast<vl_jbig2_image*>(result) : nullptr;
  }
  vl_jbig2_symbol_dict* symbol_dict() const {
    return result_kind == VL_JBIG2_RESULT_SYMBOL_DICT ? static_cast<vl_jbig2_symbol_dict*>(result) : nullptr;
  }
  vl_jbig2_pattern_dict* pattern_dict() const {
    return result_kind == VL_JBIG2_RESULT_PATTERN_DICT ? static_cast<vl_jbig2_pattern_dict*>(result) : nullptr;
  }
  vl_jbig2_huffman_table* table() const {
    return result_kind == VL_JBIG2_RESULT_HUFFMAN_TABLE ? static_cast<vl_jbig2_huffman_table*>(result) : nullptr;
  }
  // Frees the result through its real type and leaves the segment with none; the header fields
  // stay.
  void clear_result();
  ~vl_jbig2_segment();
};

struct vl_jbig2_page_info {
  uint32_t width = 0;
  // 0xFFFFFFFF means that the height is not known in advance; decode_page_info then sets striped
  // and starts with max_stripe_size rows.
  uint32_t height = 0;
  uint32_t x_resolution = 0;
  uint32_t y_resolution = 0;
  uint8_t flags = 0;
  int32_t striped = 0;
  uint16_t max_stripe_size = 0;
  // Bit 2 of the flags: 0x04 gives 1, and the page starts out filled with ones.
  int default_pixel() const { return (flags >> 2) & 1; }
};

// Size and position of a region on the page. The stream holds unsigned values, so any of the four
// numbers can come out negative after the conversion.
struct vl_jbig2_region_info {
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint8_t flags = 0;
  // Can be 0 to 7; place_region draws with 0 to 4 and refuses 5 to 7 for immediate regions.
  int op() const { return flags & 7; }
};

// ---- decoding procedures ------------------------------------------------

struct vl_jbig2_generic_region_proc {
  int32_t MMR = 0;
  int32_t GBW = 0;
  int32_t GBH = 0;
  uint8_t GBTEMPLATE = 0;
  int32_t TPGDON = 0;
  int32_t USESKIP = 0;
  const vl_jbig2_image* SKIP = nullptr;
  // Holds x and y offsets in pairs. In the standard, template 0 uses all four pairs and the other
  // templates only the first.
  int8_t GBAT[8] = {};
  // MMR: where the coded data end (0: at the stream's end).
  uint32_t data_end = 0;

  // Nominal AT pixels for the template (the positions the fast forms assume).
  void set_nominal_at();
  // Tells whether the fast forms may be used, as they assume the nominal positions.
  bool at_nominal() const;

  [[nodiscard]] vl_jbig2_image* decode_arith(vl_jbig2_arith_decoder* decoder, vl_jbig2_arith_context* contexts);
  [[nodiscard]] vl_jbig2_image* decode_mmr(vl_jbig2_stream* stream);

  vl_jbig2_image* decode_template0_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);
  vl_jbig2_image* decode_template0(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);
  vl_jbig2_image* decode_template1_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);
  vl_jbig2_image* decode_template1(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);
  vl_jbig2_image* decode_template2_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);
  vl_jbig2_image* decode_template2(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);
  vl_jbig2_image* decode_template3_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);
  vl_jbig2_image* decode_template3(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);

 private:
  template <int T>
  vl_jbig2_image* decode_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);
  vl_jbig2_image* decode_general(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);
};

// Context counts of the generic and refinement templates.
uint32_t vl_jbig2_generic_context_count(int gbtemplate);
// The array passed to a decoder has to cover every context value its template can form: generic
// template 0 has 16 context pixels, hence 2^16 = 65536 entries.
uint32_t vl_jbig2_refinement_context_count(int grtemplate);

// Decodes a bitmap as a correction of GRREFERENCE, which is borrowed and must outlive the decode
// call.
struct vl_jbig2_refinement_proc {
  int32_t GRW = 0;
  int32_t GRH = 0;
  int32_t GRTEMPLATE = 0;
  const vl_jbig2_image* GRREFERENCE = nullptr;
  int32_t GRREFERENCEDX = 0;
  int32_t GRREFERENCEDY = 0;
  int32_t TPGRON = 0;
  int8_t GRAT[4] = {};

  [[nodiscard]] vl_jbig2_image* decode(vl_jbig2_arith_decoder* decoder, vl_jbig2_arith_context* contexts);
  vl_jbig2_image* decode_template0(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);
  vl_jbig2_image* decode_template0_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);
  vl_jbig2_image* decode_template1(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);
  vl_jbig2_image* decode_template1_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);

 private:
  template <int T>
  vl_jbig2_image* decode_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);
  vl_jbig2_image* decode_general(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx);
};

// The integer decoders a symbol dictionary shares with its aggregate text regions.
struct vl_jbig2_text_decoders {
  vl_jbig2_arith_int_decoder* IADT = nullptr;
  vl_jbig2_arith_int_decoder* IAFS = nullptr;
  vl_jbig2_arith_int_decoder* IADS = nullptr;
  vl_jbig2_arith_int_decoder* IAIT = nullptr;
  vl_jbig2_arith_int_decoder* IARI = nullptr;
  vl_jbig2_arith_int_decoder* IARDW = nullptr;
  vl_jbig2_arith_int_decoder* IARDH = nullptr;
  vl_jbig2_arith_int_decoder* IARDX = nullptr;
  vl_jbig2_arith_int_decoder* IARDY = nullptr;
  vl_jbig2_arith_iaid_decoder* IAID = nullptr;
};

// Builds a region by placing symbols from SBSYMS. Symbols, codes and tables are borrowed from
// their dictionaries and segments, which must stay alive during the call.
struct vl_jbig2_text_region_proc {
  int32_t SBHUFF = 0;
  int32_t SBREFINE = 0;
  int32_t SBW = 0;
  int32_t SBH = 0;
  uint32_t SBNUMINSTANCES = 0;
  uint32_t SBSTRIPS = 1;
  uint32_t SBNUMSYMS = 0;
  const vl_jbig2_symbol_code* SBSYMCODES = nullptr;
  uint8_t SBSYMCODELEN = 0;
  // Entries may be null, because a dictionary stores null for an empty symbol.
  vl_jbig2_image* const* SBSYMS = nullptr;
  int32_t SBDEFPIXEL = 0;
  int32_t SBCOMBOP = 0;
  int32_t TRANSPOSED = 0;
  int32_t REFCORNER = 0;
  int8_t SBDSOFFSET = 0;
  const vl_jbig2_huffman_table* SBHUFFFS = nullptr;
  const vl_jbig2_huffman_table* SBHUFFDS = nullptr;
  const vl_jbig2_huffman_table* SBHUFFDT = nullptr;
  const vl_jbig2_huffman_table* SBHUFFRDW = nullptr;
  const vl_jbig2_huffman_table* SBHUFFRDH = nullptr;
  const vl_jbig2_huffman_table* SBHUFFRDX = nullptr;
  const vl_jbig2_huffman_table* SBHUFFRDY = nullptr;
  const vl_jbig2_huffman_table* SBHUFFRSIZE = nullptr;
  int32_t SBRTEMPLATE = 0;
  int8_t SBRAT[4] = {};

  // shared is for the aggregate symbols of a dictionary, whose decoders must keep their state
  // between calls.
  [[nodiscard]] vl_jbig2_image* decode_arith(vl_jbig2_arith_decoder* decoder, vl_jbig2_arith_context* grcontexts,
                                             vl_jbig2_text_decoders* shared);
  [[nodiscard]] vl_jbig2_image* decode_huffman(vl_jbig2_stream* stream, vl_jbig2_arith_context* grcontexts);
};

// Decodes SDNUMNEWSYMS new symbols on top of the SDNUMINSYMS borrowed ones and yields a dictionary
// of the exported symbols.
struct vl_jbig2_symbol_dict_proc {
  int32_t SDHUFF = 0;
  int32_t SDREFAGG = 0;
  uint32_t SDNUMINSYMS = 0;
  vl_jbig2_image* const* SDINSYMS = nullptr;
  uint32_t SDNUMNEWSYMS = 0;
  uint32_t SDNUMEXSYMS = 0;
  const vl_jbig2_huffman_table* SDHUFFDH = nullptr;
  const vl_jbig2_huffman_table* SDHUFFDW = nullptr;
  const vl_jbig2_huffman_table* SDHUFFBMSIZE = nullptr;
  const vl_jbig2_huffman_table* SDHUFFAGGINST = nullptr;
  uint8_t SDTEMPLATE = 0;
  int8_t SDAT[8] = {};
  int32_t SDRTEMPLATE = 0;
  int8_t SDRAT[4] = {};
  // Most pixels the new symbols may have together (each symbol is charged
  // before it is decoded or its collective bitmap is made).
  uint64_t pixel_budget = kPixelCap;
  // At this rate 4096 data bytes reach the cap: 2^12 * 2^18 = 2^30.
  static constexpr uint64_t kPixelsPerDataByte = uint64_t{1} << 18;
  // 2^30 pixels take 128 MiB at one bit a pixel.
  static constexpr uint64_t kPixelCap = uint64_t{1} << 30;

  [[nodiscard]] vl_jbig2_symbol_dict* decode_arith(vl_jbig2_arith_decoder* decoder, vl_jbig2_arith_context* gbcontexts,
                                                   vl_jbig2_arith_context* grcontexts);
  [[nodiscard]] vl_jbig2_symbol_dict* decode_huffman(vl_jbig2_stream* stream, vl_jbig2_arith_context* gbcontexts,
                                                     vl_jbig2_arith_context* grcontexts);

 private:
  vl_jbig2_symbol_dict* export_symbols(vl_jbig2_image** newsyms, const uint8_t* exflags);
  // Adds a symbol's pixels; false once the total passes the budget.
  bool charge_pixels(uint64_t* pixels, int64_t width, int64_t height) const;
};

// In the standard, the patterns lie side by side in one collective bitmap, GRAYMAX + 1 of them:
// GRAYMAX 16 and HDPW 8 make it 17 * 8 = 136 pixels wide.
struct vl_jbig2_pattern_dict_proc {
  int32_t HDMMR = 0;
  uint8_t HDPW = 0;
  uint8_t HDPH = 0;
  uint32_t GRAYMAX = 0;
  uint8_t HDTEMPLATE = 0;

  [[nodiscard]] vl_jbig2_pattern_dict* decode_arith(vl_jbig2_arith_decoder* decoder, vl_jbig2_arith_context* contexts);
  [[nodiscard]] vl_jbig2_pattern_dict* decode_mmr(vl_jbig2_stream* stream);

 private:
  vl_jbig2_pattern_dict* cut(vl_jbig2_image* collective);
  void setup(vl_jbig2_generic_region_proc* proc) const;
};

// Decodes GSW by GSH values of GSBPP bits, which the standard codes as one bitmap for each bit.
struct vl_jbig2_grayscale_proc {
  int32_t GSMMR = 0;
  int32_t GSUSESKIP = 0;
  uint8_t GSBPP = 0;
  uint32_t GSW = 0;
  uint32_t GSH = 0;
  uint8_t GSTEMPLATE = 0;
  const vl_jbig2_image* GSKIP = nullptr;

  [[nodiscard]] uint32_t* decode_arith(vl_jbig2_arith_decoder* decoder, vl_jbig2_arith_context* contexts);
  [[nodiscard]] uint32_t* decode_mmr(vl_jbig2_stream* stream);

 private:
  uint32_t* decode(vl_jbig2_arith_decoder* decoder, vl_jbig2_arith_context* contexts, vl_jbig2_stream* stream);
};

// Draws a pattern from HPATS for each grid cell. HPATS is borrowed from a pattern dictionary and
// is not freed here.
struct vl_jbig2_halftone_region_proc {
  int32_t HBW = 0;
  int32_t HBH = 0;
  int32_t HMMR = 0;
  uint8_t HTEMPLATE = 0;
  uint32_t HNUMPATS = 0;
  vl_jbig2_image* const* HPATS = nullptr;
  int32_t HDEFPIXEL = 0;
  uint8_t HCOMBOP = 0;
  int32_t HENABLESKIP = 0;
  uint32_t HGW = 0;
  uint32_t HGH = 0;
  // In the standard, the grid origin and the vector HRX, HRY are in 1/256 pixel: an HRX of 0x0400
  // moves each next column by 4 pixels.
  int32_t HGX = 0;
  int32_t HGY = 0;
  uint16_t HRX = 0;
  uint16_t HRY = 0;
  uint8_t HPW = 0;
  uint8_t HPH = 0;

  [[nodiscard]] vl_jbig2_image* decode_arith(vl_jbig2_arith_decoder* decoder, vl_jbig2_arith_context* contexts);
  [[nodiscard]] vl_jbig2_image* decode_mmr(vl_jbig2_stream* stream);

  // Grid cell position (the standard's 6.6.5.2), in 64-bit arithmetic.
  int64_t cell_x(uint32_t mg, uint32_t ng) const;
  // A 32-bit cell index times a 16-bit vector part can need 48 bits, which is why the result is
  // 64-bit.
  int64_t cell_y(uint32_t mg, uint32_t ng) const;

 private:
  vl_jbig2_image* decode(vl_jbig2_arith_decoder* decoder, vl_jbig2_arith_context* contexts, vl_jbig2_stream* stream);
};

// ---- the context --------------------------------------------------------

class vl_jbig2_context {
 public:
  // Only sets things up. The globals have to be parsed through their own context before their
  // segments can be found.
  vl_jbig2_context(const uint8_t* global_data, uint32_t global_size, const uint8_t* data, uint32_t size);
  ~vl_jbig2_context();
  // Copying is ruled out because the destructor frees everything the raw pointers hold.
  vl_jbig2_context(const vl_jbig2_context&) = delete;
  vl_jbig2_context& operator=(const vl_jbig2_context&) = delete;

  // False when a record could not be made (memory).
  bool ok() const { return ok_; }

  int32_t parse_sequential();
  int32_t parse_file_header();
  int32_t parse_random_access();
  int32_t parse_segment_header(vl_jbig2_segment* segment);
  // Expects the stream at the segment's data. The parse loops, not the handlers, move on to the
  // next segment.
  int32_t process_segment(vl_jbig2_segment* segment);
  // The result still belongs to this context or to the globals.
  vl_jbig2_segment* find_segment(uint32_t number) const;
  vl_jbig2_segment* find_referred_table(const vl_jbig2_segment* segment, int32_t n) const;
  int32_t parse_region_info(vl_jbig2_region_info* info);

  int32_t decode_generic_region(vl_jbig2_segment* segment);
  int32_t decode_refinement_region(vl_jbig2_segment* segment);
  int32_t decode_symbol_dict(vl_jbig2_segment* segment);
  int32_t decode_text_region(vl_jbig2_segment* segment);
  int32_t decode_pattern_dict(vl_jbig2_segment* segment);
  int32_t decode_halftone_region(vl_jbig2_segment* segment);

  // Makes the caller's buffer the page bitmap (not owned, never replaced).
  bool set_external_page(int32_t width, int32_t height, int32_t stride, uint8_t* buffer);

  vl_jbig2_context* globals = nullptr;
  // 1 for sequential and 2 for random access, as the file header says; 3 as long as no file header
  // has been read.
  int32_t organisation = 3;
  vl_jbig2_stream* stream = nullptr;
  // Set by a page information segment and cleared by an end-of-page segment; regions are refused
  // while it is 0.
  int32_t page_open = 0;
  vl_jbig2_segment** segments = nullptr;
  int32_t segment_capacity = 0;
  int32_t segment_count = 0;
  vl_jbig2_page_info** pages = nullptr;
  int32_t page_capacity = 0;
  int32_t page_count = 0;
  // The object is owned in both cases, but with external_page set its pixels are the caller's.
  vl_jbig2_image* page_image = nullptr;
  int32_t external_page = 0;
  // The next segment process_pending will handle; used for random access alone.
  int32_t next_index = 0;

 private:
  bool append_segment(vl_jbig2_segment* segment);
  bool append_page(vl_jbig2_page_info* page);
  int32_t process_pending();
  int32_t decode_page_info(vl_jbig2_segment* segment);
  int32_t decode_tables(vl_jbig2_segment* segment);
  // Keeps an intermediate region bitmap with its segment, or composes an
  // immediate one into the page (growing a striped page) and destroys it.
  int32_t place_region(vl_jbig2_segment* segment, const vl_jbig2_region_info& info, vl_jbig2_image* region);
  // The largest region the current page takes at info's position: the
  // page's width, and the rows down to its bottom (a stripe's height on a
  // striped page). False without a page.
  bool region_page_bounds(const vl_jbig2_segment* segment, const vl_jbig2_region_info& info, int64_t* max_width,
                          int64_t* max_height) const;
  // Where a segment's data end in the stream (the stream's end when unknown).
  uint32_t segment_data_end(const vl_jbig2_segment* segment) const;
  // Steps over a region that is refused: nothing is drawn or kept.
  int32_t skip_region(vl_jbig2_segment* segment);
  // Changes only from true to false, in the constructor.
  bool ok_ = true;
};

// Intermediate region types, whose bitmaps later segments may refer to.
inline bool vl_jbig2_is_intermediate_region(uint8_t type) {
  // The immediate forms lie 2 and 3 above these numbers: 36 is intermediate, 38 and 39 are drawn
  // at once.
  return type == 4 || type == 20 || type == 36 || type == 40;
}
