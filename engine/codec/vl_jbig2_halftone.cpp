// Pattern dictionaries, the gray-scale image procedure and halftone regions.
#include "engine/codec/vl_jbig2_context.h"

#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

// Gray values stay within the engine's image byte limit.
constexpr uint64_t kMaxGrayCells = 0x40000000 / sizeof(uint32_t);

}  // namespace

// ---- pattern dictionaries -----------------------------------------------

void vl_jbig2_pattern_dict_proc::setup(vl_jbig2_generic_region_proc* proc) const {
  // Describes all patterns as one wide generic region, side by side in a single row. With GRAYMAX
  // = 15 and HDPW = 8 the strip is 128 pixels wide; the product is formed in 64 bits before
  // narrowing, so callers must have checked that it fits.
  proc->MMR = HDMMR;
  proc->GBW = static_cast<int32_t>((uint64_t{GRAYMAX} + 1) * HDPW);
  proc->GBH = HDPH;
  proc->GBTEMPLATE = HDTEMPLATE;
  proc->TPGDON = 0;
  proc->USESKIP = 0;
  std::memset(proc->GBAT, 0, sizeof(proc->GBAT));
  // Points the first adaptive pixel one pattern width to the left on the same row: for HDPW = 8,
  // the matching pixel of the previous pattern. As its y is 0 and not -1, at_nominal() is false
  // and arithmetic decoding takes the general path.
  proc->GBAT[0] = static_cast<int8_t>(-static_cast<int>(HDPW));
  proc->GBAT[1] = 0;
  // The remaining three pairs keep their nominal places and exist for template 0 alone.
  if (HDTEMPLATE == 0) {
    proc->GBAT[2] = -3;
    proc->GBAT[3] = -1;
    proc->GBAT[4] = 2;
    proc->GBAT[5] = -2;
    proc->GBAT[6] = -2;
    proc->GBAT[7] = -2;
  }
}

// Slices the strip into GRAYMAX + 1 patterns of equal size, in gray-value order. The strip stays
// the caller's to delete, and a failure part way gives up the whole dictionary.
vl_jbig2_pattern_dict* vl_jbig2_pattern_dict_proc::cut(vl_jbig2_image* collective) {
  auto* dict = vl_new<vl_jbig2_pattern_dict>();
  if (!dict) return nullptr;
  // Cannot wrap, because decode_pattern_dict refuses a GRAYMAX of 65536 or more.
  const uint32_t count = GRAYMAX + 1;
  dict->patterns = static_cast<vl_jbig2_image**>(vl_alloc_array(count, sizeof(vl_jbig2_image*)));
  if (!dict->patterns) {
    vl_delete(dict);
    return nullptr;
  }
  for (uint32_t g = 0; g < count; ++g) {
    // Pattern g starts at column g * HDPW, so pattern 3 of width 8 begins at column 24.
    vl_jbig2_image* pattern = collective->sub_image(static_cast<int32_t>(g * HDPW), HDPW, HDPH);
    if (!pattern) {
      vl_delete(dict);
      return nullptr;
    }
    // The count rises only once a pattern is in hand, so at any failure it covers exactly the
    // slots that were filled.
    dict->patterns[dict->count++] = pattern;
  }
  return dict;
}

vl_jbig2_pattern_dict* vl_jbig2_pattern_dict_proc::decode_arith(vl_jbig2_arith_decoder* mq,
                                                                vl_jbig2_arith_context* cx) {
  vl_jbig2_generic_region_proc grd;
  setup(&grd);
  vl_jbig2_image* collective = grd.decode_arith(mq, cx);
  if (!collective) return nullptr;
  vl_jbig2_pattern_dict* dict = cut(collective);
  // The strip is just a working bitmap and goes whether or not the cut succeeded; the dictionary
  // is what the caller receives.
  vl_delete(collective);
  return dict;
}

vl_jbig2_pattern_dict* vl_jbig2_pattern_dict_proc::decode_mmr(vl_jbig2_stream* stream) {
  vl_jbig2_generic_region_proc grd;
  setup(&grd);
  vl_jbig2_image* collective = grd.decode_mmr(stream);
  if (!collective) return nullptr;
  vl_jbig2_pattern_dict* dict = cut(collective);
  vl_delete(collective);
  return dict;
}

int32_t vl_jbig2_context::decode_pattern_dict(vl_jbig2_segment* segment) {
  uint8_t flags = 0;
  vl_jbig2_pattern_dict_proc proc;
  if (!stream->read_u8(&flags) || !stream->read_u8(&proc.HDPW) || !stream->read_u8(&proc.HDPH) ||
      !stream->read_u32(&proc.GRAYMAX))
    return VL_JBIG2_ERR_TRUNCATED;
  // Checked before the width is computed and before anything is allocated, as GRAYMAX sets the
  // length of the pattern array.
  if (proc.GRAYMAX >= 65536) return VL_JBIG2_ERR_LIMIT;
  proc.HDMMR = flags & 1;
  proc.HDTEMPLATE = (flags >> 1) & 3;
  const uint64_t width = (uint64_t{proc.GRAYMAX} + 1) * proc.HDPW;
  // Tests the full strip, not a single pattern, since the strip is what gets decoded; it also
  // makes the narrowing to int32_t in setup() lossless.
  if (!vl_jbig2_image::size_allowed(static_cast<int64_t>(width), proc.HDPH)) return VL_JBIG2_ERR_FAILED;
  vl_jbig2_pattern_dict* dict = nullptr;
  if (proc.HDMMR) {
    dict = proc.decode_mmr(stream);
    stream->align();
  } else {
    vl_jbig2_arith_context* cx = vl_jbig2_alloc_contexts(vl_jbig2_generic_context_count(proc.HDTEMPLATE));
    if (!cx) return VL_JBIG2_ERR_FAILED;
    {
      vl_jbig2_arith_decoder mq(stream);
      dict = proc.decode_arith(&mq, cx);
    }
    vl_jbig2_free_contexts(cx);
    stream->align();
    stream->skip(2);
  }
  if (!dict) return VL_JBIG2_ERR_FAILED;
  // The segment now holds the dictionary. Halftone regions find it later through their reference
  // to this segment.
  segment->result_kind = VL_JBIG2_RESULT_PATTERN_DICT;
  segment->result = dict;
  return VL_JBIG2_OK;
}

// ---- gray-scale image ---------------------------------------------------

uint32_t* vl_jbig2_grayscale_proc::decode(vl_jbig2_arith_decoder* mq, vl_jbig2_arith_context* cx,
                                          vl_jbig2_stream* stream) {
  // Decodes a GSW by GSH grid of numbers as GSBPP bitmaps, one per bit, and returns them row by
  // row in an array the caller frees with vl_free. GSMMR chooses which arguments are used: the
  // stream, or the coder with its contexts.
  const uint64_t cells = uint64_t{GSW} * GSH;
  // The limit of 32 bits matches both the planes array and the width of a value. Each side is
  // tested separately because a grid with one side 0 has no cells however long the other is.
  if (cells > kMaxGrayCells || GSW > INT32_MAX || GSH > INT32_MAX || GSBPP == 0 || GSBPP > 32) return nullptr;
  // An empty grid still gets one element, so that null can mean failure alone.
  auto* values = static_cast<uint32_t*>(vl_alloc_array(cells ? static_cast<size_t>(cells) : 1, sizeof(uint32_t)));
  if (!values) return nullptr;
  std::memset(values, 0, static_cast<size_t>(cells ? cells : 1) * sizeof(uint32_t));
  if (cells == 0) return values;
  vl_jbig2_image* planes[32] = {};
  auto release = [&]() {
    for (auto*& p : planes) {
      vl_delete(p);
      p = nullptr;
    }
  };
  // One setup serves all planes. In arithmetic mode the contexts are shared too, so statistics
  // learned on one plane carry over to the next.
  vl_jbig2_generic_region_proc grd;
  grd.MMR = GSMMR;
  grd.GBW = static_cast<int32_t>(GSW);
  grd.GBH = static_cast<int32_t>(GSH);
  grd.GBTEMPLATE = GSTEMPLATE;
  grd.TPGDON = 0;
  grd.USESKIP = GSUSESKIP;
  grd.SKIP = GSKIP;
  grd.set_nominal_at();
  // The top bit is decoded first because each lower plane is stored as its difference from the
  // plane above.
  for (int j = GSBPP - 1; j >= 0; --j) {
    vl_jbig2_image* plane = nullptr;
    if (GSMMR) {
      plane = grd.decode_mmr(stream);
      stream->align();
      stream->skip(3);  // the plane's end-of-block code
    } else {
      plane = grd.decode_arith(mq, cx);
    }
    if (!plane) {
      release();
      vl_free(values);
      return nullptr;
    }
    planes[j] = plane;
    // Undoes the Gray coding. For coded planes 1, 1, 1 from the top, the bits become 1, then 1 ^ 1
    // = 0, then 1 ^ 0 = 1, giving the value 5. The plane above has to be already restored, which
    // the descending order ensures. Whole rows are XORed, as all planes have the same shape.
    if (j < GSBPP - 1 && plane->buffer && planes[j + 1]->buffer) {
      const int64_t bytes = int64_t{plane->stride} * plane->height;
      for (int64_t i = 0; i < bytes; ++i) plane->buffer[i] ^= planes[j + 1]->buffer[i];
    }
  }
  for (uint32_t y = 0; y < GSH; ++y)
    for (uint32_t x = 0; x < GSW; ++x) {
      uint32_t v = 0;
      // Plane j supplies bit j. A cell marked in the skip bitmap is 0 in all planes and so ends up
      // with value 0.
      for (int j = 0; j < GSBPP; ++j) v |= static_cast<uint32_t>(planes[j]->get_pixel(x, y)) << j;
      values[uint64_t{y} * GSW + x] = v;
    }
  release();
  return values;
}

// Passes no stream, so GSMMR must be 0 here; decode() follows that flag and not the entry point
// used.
uint32_t* vl_jbig2_grayscale_proc::decode_arith(vl_jbig2_arith_decoder* mq, vl_jbig2_arith_context* cx) {
  return decode(mq, cx, nullptr);
}

uint32_t* vl_jbig2_grayscale_proc::decode_mmr(vl_jbig2_stream* stream) { return decode(nullptr, nullptr, stream); }

// ---- halftone regions ---------------------------------------------------

int64_t vl_jbig2_halftone_region_proc::cell_x(uint32_t mg, uint32_t ng) const {
  // Grid coordinates are fixed point with 8 fraction bits. With HGX = 0, HRY = 0 and HRX = 1024, a
  // step of 4 pixels, column 3 lies at 3072 >> 8 = 12. The 64-bit sum keeps large grids from
  // overflowing.
  return (int64_t{HGX} + int64_t{mg} * HRY + int64_t{ng} * HRX) >> 8;
}

int64_t vl_jbig2_halftone_region_proc::cell_y(uint32_t mg, uint32_t ng) const {
  // Swaps the two vector components and subtracts one, so grid rows run at right angles to grid
  // columns. With HGY = 0, HRX = 1024 and HRY = 256, cell mg = 2, ng = 3 lies at (2048 - 768) >> 8
  // = 5.
  return (int64_t{HGY} + int64_t{mg} * HRX - int64_t{ng} * HRY) >> 8;
}

vl_jbig2_image* vl_jbig2_halftone_region_proc::decode(vl_jbig2_arith_decoder* mq, vl_jbig2_arith_context* cx,
                                                      vl_jbig2_stream* stream) {
  if (HNUMPATS == 0 || !HPATS) return nullptr;
  vl_jbig2_image* htreg = vl_jbig2_image::create(HBW, HBH, false);
  if (!htreg) return nullptr;
  // The bitmap is created uncleared, so this fill gives every pixel its starting value, and it is
  // the whole result when the grid is empty.
  htreg->fill(HDEFPIXEL);
  if (HGW == 0 || HGH == 0) return htreg;
  // The same bound as in the gray-scale decoder, applied here first because the skip bitmap is
  // allocated from these sizes.
  if (uint64_t{HGW} * HGH > kMaxGrayCells || HGW > INT32_MAX || HGH > INT32_MAX) {
    vl_delete(htreg);
    return nullptr;
  }
  vl_jbig2_image* hskip = nullptr;
  // The MMR decoder does not consult a skip bitmap, so the flag has effect in arithmetic mode
  // alone.
  const bool use_skip = !HMMR && HENABLESKIP;
  if (use_skip) {
    hskip = vl_jbig2_image::create(static_cast<int32_t>(HGW), static_cast<int32_t>(HGH), true);
    if (!hskip) {
      vl_delete(htreg);
      return nullptr;
    }
    for (uint32_t mg = 0; mg < HGH; ++mg)
      for (uint32_t ng = 0; ng < HGW; ++ng) {
        const int64_t x = cell_x(mg, ng);
        const int64_t y = cell_y(mg, ng);
        // Marks cells whose pattern would lie wholly outside the region. With HPW = 8, x = -8 is
        // skipped while x = -7 still shows one column. The coder spends no bits on marked cells,
        // so this test decides how the data is read, not just what is drawn.
        if (x + HPW <= 0 || x >= HBW || y + HPH <= 0 || y >= HBH)
          hskip->set_pixel(static_cast<int32_t>(ng), static_cast<int32_t>(mg), 1);
      }
  }
  // Finds the smallest bit count that can number all patterns, with a minimum of 1: five patterns
  // need 3 bits, since 4 < 5 <= 8.
  uint8_t hbpp = 1;
  while ((uint64_t{1} << hbpp) < HNUMPATS) ++hbpp;
  vl_jbig2_grayscale_proc gsd;
  gsd.GSMMR = HMMR;
  gsd.GSUSESKIP = use_skip ? 1 : 0;
  gsd.GSBPP = hbpp;
  gsd.GSW = HGW;
  gsd.GSH = HGH;
  gsd.GSTEMPLATE = HTEMPLATE;
  // Borrowed by the gray-scale decoder, so it is deleted only after the values have been read.
  gsd.GSKIP = hskip;
  uint32_t* gi = HMMR ? gsd.decode_mmr(stream) : gsd.decode_arith(mq, cx);
  if (!gi) {
    vl_delete(hskip);
    vl_delete(htreg);
    return nullptr;
  }
  for (uint32_t mg = 0; mg < HGH; ++mg)
    for (uint32_t ng = 0; ng < HGW; ++ng) {
      uint32_t value = gi[uint64_t{mg} * HGW + ng];
      // Values past the pattern count (HNUMPATS not a power of two) take the last pattern.
      if (value >= HNUMPATS) value = HNUMPATS - 1;
      const vl_jbig2_image* pattern = HPATS[value];
      // Cells are drawn row by row. Where neighbouring patterns overlap, HCOMBOP is applied in
      // that order, and for an operator that replaces pixels the later cell wins.
      if (pattern) pattern->compose_to(htreg, cell_x(mg, ng), cell_y(mg, ng), HCOMBOP);
    }
  vl_free(gi);
  vl_delete(hskip);
  return htreg;
}

vl_jbig2_image* vl_jbig2_halftone_region_proc::decode_arith(vl_jbig2_arith_decoder* mq, vl_jbig2_arith_context* cx) {
  return decode(mq, cx, nullptr);
}

vl_jbig2_image* vl_jbig2_halftone_region_proc::decode_mmr(vl_jbig2_stream* stream) {
  return decode(nullptr, nullptr, stream);
}

int32_t vl_jbig2_context::decode_halftone_region(vl_jbig2_segment* segment) {
  vl_jbig2_region_info info;
  if (parse_region_info(&info) != VL_JBIG2_OK) return VL_JBIG2_ERR_TRUNCATED;
  uint8_t flags = 0;
  vl_jbig2_halftone_region_proc proc;
  uint32_t hgx = 0, hgy = 0;
  if (!stream->read_u8(&flags) || !stream->read_u32(&proc.HGW) || !stream->read_u32(&proc.HGH) ||
      !stream->read_u32(&hgx) || !stream->read_u32(&hgy) || !stream->read_u16(&proc.HRX) ||
      !stream->read_u16(&proc.HRY))
    return VL_JBIG2_ERR_TRUNCATED;
  // The offsets are read as unsigned words and reinterpreted as signed, so a grid may start left
  // of or above the region.
  proc.HGX = static_cast<int32_t>(hgx);
  proc.HGY = static_cast<int32_t>(hgy);
  proc.HMMR = flags & 1;
  proc.HTEMPLATE = (flags >> 1) & 3;
  proc.HENABLESKIP = (flags >> 3) & 1;
  proc.HCOMBOP = (flags >> 4) & 7;
  proc.HDEFPIXEL = (flags >> 7) & 1;
  if (proc.HCOMBOP > 4) return VL_JBIG2_ERR_FAILED;  // reserved operators
  // Exactly one referred segment is accepted, and it must be a pattern dictionary with at least
  // one pattern. The patterns stay with that segment; proc just points at them.
  if (segment->referred_count != 1) return VL_JBIG2_ERR_FAILED;
  vl_jbig2_segment* ref = find_segment(segment->referred[0]);
  vl_jbig2_pattern_dict* patterns = ref && ref->type() == 16 ? ref->pattern_dict() : nullptr;
  if (!patterns || patterns->count == 0 || !patterns->patterns[0]) return VL_JBIG2_ERR_FAILED;
  proc.HNUMPATS = patterns->count;
  proc.HPATS = patterns->patterns;
  // The first pattern's size stands for all, as cut() makes them equal. The narrowing loses
  // nothing because the sizes were read as single bytes.
  proc.HPW = static_cast<uint8_t>(patterns->patterns[0]->width);
  proc.HPH = static_cast<uint8_t>(patterns->patterns[0]->height);
  proc.HBW = info.width;
  proc.HBH = info.height;
  if (!vl_jbig2_image::size_allowed(proc.HBW, proc.HBH)) return VL_JBIG2_ERR_FAILED;
  vl_jbig2_image* region = nullptr;
  if (proc.HMMR) {
    region = proc.decode_mmr(stream);
    stream->align();
  } else {
    vl_jbig2_arith_context* cx = vl_jbig2_alloc_contexts(vl_jbig2_generic_context_count(proc.HTEMPLATE));
    if (!cx) return VL_JBIG2_ERR_FAILED;
    {
      // The inner scope ends the coder's life before its contexts are freed.
      vl_jbig2_arith_decoder mq(stream);
      region = proc.decode_arith(&mq, cx);
    }
    vl_jbig2_free_contexts(cx);
    stream->align();
    stream->skip(2);
  }
  if (!region) return VL_JBIG2_ERR_FAILED;
  return place_region(segment, info, region);
}
