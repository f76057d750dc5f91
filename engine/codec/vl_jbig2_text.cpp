// Symbol dictionaries and text regions, arithmetic and Huffman forms.
#include "engine/codec/vl_jbig2_context.h"

#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

uint8_t ceil_log2(uint64_t n) {
  // Gives the smallest len with 2^len >= n: 5 gives 3, 8 gives 3, and both 0 and 1 give 0.
  uint8_t len = 0;
  while ((uint64_t{1} << len) < n) ++len;
  return len;
}

// Clamps a placement coordinate: anything this far out is refused by the composition anyway.
int64_t clamp_coord(int64_t v) {
  constexpr int64_t kFar = int64_t{1} << 40;
  return v < -kFar ? -kFar : (v > kFar ? kFar : v);
}

// Standard tables made for one procedure, freed together.
struct table_set {
  // The set owns its tables, so the pointers returned by standard() are valid only while the set
  // is in scope.
  vl_jbig2_huffman_table* made[12] = {};
  int count = 0;
  ~table_set() {
    for (int i = 0; i < count; ++i) vl_delete(made[i]);
  }
  const vl_jbig2_huffman_table* standard(int index) {
    vl_jbig2_huffman_table* t = vl_jbig2_standard_table(index);
    // Failed tables are not counted, so count equals the number of successful calls. The aggregate
    // path of the symbol dictionary relies on this to test all its tables at once.
    if (t) made[count++] = t;
    return t;
  }
};

// One text region placement step (the standard's 6.4.5 step 3 c vi .. x).
void place_instance(vl_jbig2_image* sbreg, const vl_jbig2_image* ib, int32_t transposed, int32_t refcorner,
                    int32_t combop, int64_t t, int64_t* curs) {
  // By the formulas below, refcorner 0 is bottom left, 1 top left, 2 bottom right and 3 top right.
  // s runs along the text direction and t across it; transposed swaps which of them is x.
  const int64_t wi = ib->width;
  const int64_t hi = ib->height;
  // When the reference corner is at the far end of the symbol, curs moves before drawing,
  // otherwise after it; each instance moves it once. With width 10 and curs 100, corner 2 moves
  // curs to 109 and draws at x 100, while corner 1 draws at 100 and then moves to 109.
  if (!transposed && (refcorner == 3 || refcorner == 2)) *curs += wi - 1;
  else if (transposed && (refcorner == 0 || refcorner == 2)) *curs += hi - 1;
  const int64_t s = *curs;
  int64_t x = 0, y = 0;
  switch (refcorner) {
    case 0: x = transposed ? t : s; y = transposed ? s - hi + 1 : t - hi + 1; break;
    case 1: x = transposed ? t : s; y = transposed ? s : t; break;
    case 2: x = transposed ? t - wi + 1 : s - wi + 1; y = transposed ? s - hi + 1 : t - hi + 1; break;
    default: x = transposed ? t - wi + 1 : s - wi + 1; y = transposed ? s : t; break;
  }
  // The result is ignored on purpose: an instance wholly outside the region draws nothing, yet
  // curs must still advance for the instances after it.
  ib->compose_to(sbreg, clamp_coord(x), clamp_coord(y), combop);
  if (!transposed && (refcorner == 1 || refcorner == 0)) *curs += wi - 1;
  else if (transposed && (refcorner == 1 || refcorner == 3)) *curs += hi - 1;
}

// Holds the integer decoders of one text region, or those a symbol dictionary shares among its
// aggregate symbols. Until make() has been called the destructor leaves the set alone.
struct owned_decoders {
  vl_jbig2_text_decoders set;
  bool owned = false;
  ~owned_decoders() {
    if (!owned) return;
    vl_jbig2_arith_int_decoder* ints[9] = {set.IADT, set.IAFS, set.IADS, set.IAIT, set.IARI,
                                          set.IARDW, set.IARDH, set.IARDX, set.IARDY};
    for (auto* d : ints) vl_delete(d);
    vl_delete(set.IAID);
  }
  bool make(uint8_t code_length) {
    // Set before the first allocation, so a make() that fails halfway still has its finished
    // decoders freed by the destructor.
    owned = true;
    vl_jbig2_arith_int_decoder** ints[9] = {&set.IADT, &set.IAFS, &set.IADS, &set.IAIT, &set.IARI,
                                           &set.IARDW, &set.IARDH, &set.IARDX, &set.IARDY};
    for (auto** d : ints) {
      *d = vl_new<vl_jbig2_arith_int_decoder>();
      if (!*d || !(*d)->ok()) return false;
    }
    // The symbol ID decoder is built for one fixed code length, so that length must be known
    // before the first symbol is read.
    set.IAID = vl_new<vl_jbig2_arith_iaid_decoder>(code_length);
    return set.IAID && set.IAID->ok();
  }
};

int64_t int_or_zero(vl_jbig2_arith_int_decoder* d, vl_jbig2_arith_decoder* mq) {
  // The status is dropped, so an out-of-band result is not told apart from a value, and v starts
  // at 0 in case nothing is written. Where out-of-band ends a strip or a height class, the callers
  // use decode directly.
  int64_t v = 0;
  (void)d->decode(mq, &v);
  return v;
}

// A Huffman value where no OOB is allowed: false on OOB or exhausted data.
bool huff_value(vl_jbig2_huffman_decoder* h, const vl_jbig2_huffman_table* t, int64_t* v) {
  // A missing table counts as a failure too, so callers may pass an optional table without testing
  // it first.
  return t && h->decode(t, v) == 0;
}

// The refinement of one symbol instance: false when the reference is missing
// or the refined size or offset is out of range.
bool refinement_of(const vl_jbig2_image* ibo, int64_t rdw, int64_t rdh, int64_t rdx, int64_t rdy, int32_t rtemplate,
                   const int8_t* rat, vl_jbig2_refinement_proc* grrd) {
  if (!ibo) return false;
  // The coded values are differences from the reference symbol's size: a 20-pixel-wide symbol with
  // rdw -3 is refined into one 17 wide.
  const int64_t grw = ibo->width + rdw;
  const int64_t grh = ibo->height + rdh;
  if (grw < 0 || grh < 0 || !vl_jbig2_image::size_allowed(grw, grh)) return false;
  // Half the size change is added to the offset. The shift rounds down, so rdw -3 contributes -2,
  // where a division by 2 would give -1; encoder and decoder must round alike or the reference
  // shifts by a pixel.
  const int64_t dx = (rdw >> 1) + rdx;
  const int64_t dy = (rdh >> 1) + rdy;
  // The fields of the refinement procedure are 32 bits wide, so the sums are tested before they
  // are narrowed.
  if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX) return false;
  grrd->GRW = static_cast<int32_t>(grw);
  grrd->GRH = static_cast<int32_t>(grh);
  grrd->GRTEMPLATE = rtemplate;
  grrd->GRREFERENCE = ibo;
  grrd->GRREFERENCEDX = static_cast<int32_t>(dx);
  grrd->GRREFERENCEDY = static_cast<int32_t>(dy);
  grrd->TPGRON = 0;
  std::memcpy(grrd->GRAT, rat, 4);
  return true;
}

}  // namespace

// ---- text regions -------------------------------------------------------

vl_jbig2_image* vl_jbig2_text_region_proc::decode_arith(vl_jbig2_arith_decoder* mq, vl_jbig2_arith_context* grcx,
                                                        vl_jbig2_text_decoders* shared) {
  // No clearing is asked for because fill writes every byte straight afterwards.
  vl_jbig2_image* sbreg = vl_jbig2_image::create(SBW, SBH, false);
  if (!sbreg) return nullptr;
  sbreg->fill(SBDEFPIXEL);
  owned_decoders own;
  vl_jbig2_text_decoders* dec = shared;
  // A symbol dictionary passes its own decoders so that their adaptive statistics carry on from
  // one aggregate symbol to the next. A text region segment passes null and starts with fresh
  // ones, which `own` frees on return.
  if (!dec) {
    if (!own.make(SBSYMCODELEN)) {
      vl_delete(sbreg);
      return nullptr;
    }
    dec = &own.set;
  }
  auto fail = [&]() -> vl_jbig2_image* {
    vl_delete(sbreg);
    return nullptr;
  };
  // The first value is negated, and each strip then adds its own step. With SBSTRIPS 4 and decoded
  // values 2 and 3, stript starts at -8 and the first strip lies at 4.
  int64_t stript = -(int_or_zero(dec->IADT, mq) * SBSTRIPS);
  int64_t firsts = 0;
  uint32_t ninstances = 0;
  // Running over budget here ends the loop without an error, so the region is returned with
  // whatever was drawn up to then.
  while (ninstances < SBNUMINSTANCES && !mq->over_budget(64)) {
    stript += int_or_zero(dec->IADT, mq) * SBSTRIPS;
    bool first = true;
    int64_t curs = 0;
    for (;;) {
      if (first) {
        // firsts lives across strips: each strip's first position is coded relative to the first
        // position of the strip before, not to where that strip ended.
        firsts += int_or_zero(dec->IAFS, mq);
        curs = firsts;
        first = false;
      } else {
        if (mq->over_budget(64)) return sbreg;  // starved: keep what was placed
        int64_t ids = 0;
        // A result of 1 is the out-of-band code that ends the strip. It has to be read before the
        // instance count is tested, since it also follows the last instance.
        if (dec->IADS->decode(mq, &ids) == 1) break;
        // A conforming strip ends with OOB after the last instance.
        if (ninstances >= SBNUMINSTANCES) return fail();
        // The gap is measured from where place_instance left curs, which already includes the
        // previous symbol's extent less one.
        curs += ids + SBDSOFFSET;
      }
      // One-row strips carry no row offset in the data. Reading one anyway would put every later
      // value out of step.
      const int64_t curt = SBSTRIPS == 1 ? 0 : int_or_zero(dec->IAIT, mq);
      const int64_t t = stript + curt;
      const uint32_t id = dec->IAID->decode(mq);
      // The code length is rounded up to whole bits, so it can express IDs that do not exist: 5
      // symbols take 3 bits, which leaves 5, 6 and 7 to be refused.
      if (id >= SBNUMSYMS) return fail();
      const int64_t ri = SBREFINE ? int_or_zero(dec->IARI, mq) : 0;
      // The entry may be null, as for a symbol of zero width or height. Without refinement such an
      // instance is counted but draws nothing and leaves curs alone; with refinement the region
      // fails.
      const vl_jbig2_image* ibo = SBSYMS[id];
      if (ri) {
        // The four values must be read in this order, because they follow one another in a single
        // coded stream.
        const int64_t rdw = int_or_zero(dec->IARDW, mq);
        const int64_t rdh = int_or_zero(dec->IARDH, mq);
        const int64_t rdx = int_or_zero(dec->IARDX, mq);
        const int64_t rdy = int_or_zero(dec->IARDY, mq);
        vl_jbig2_refinement_proc grrd;
        if (!refinement_of(ibo, rdw, rdh, rdx, rdy, SBRTEMPLATE, SBRAT, &grrd)) return fail();
        vl_jbig2_image* ib = grrd.decode(mq, grcx);
        if (!ib) return fail();
        place_instance(sbreg, ib, TRANSPOSED, REFCORNER, SBCOMBOP, t, &curs);
        // The refined bitmap belongs to this one instance; its pixels are in the region by now,
        // and the symbol it was made from stays unchanged.
        vl_delete(ib);
      } else if (ibo) {
        place_instance(sbreg, ibo, TRANSPOSED, REFCORNER, SBCOMBOP, t, &curs);
      }
      ++ninstances;
    }
  }
  return sbreg;
}

// Follows the same strip and instance steps as decode_arith but reads Huffman codes and raw bits
// from the stream. Exhausted data makes a read fail, and the whole region is then dropped, whereas
// the arithmetic form keeps a partial one.
vl_jbig2_image* vl_jbig2_text_region_proc::decode_huffman(vl_jbig2_stream* stream, vl_jbig2_arith_context* grcx) {
  vl_jbig2_image* sbreg = vl_jbig2_image::create(SBW, SBH, false);
  if (!sbreg) return nullptr;
  sbreg->fill(SBDEFPIXEL);
  auto fail = [&]() -> vl_jbig2_image* {
    vl_delete(sbreg);
    return nullptr;
  };
  vl_jbig2_huffman_decoder huff(stream);
  int64_t dt = 0;
  if (!huff_value(&huff, SBHUFFDT, &dt)) return fail();
  int64_t stript = -(dt * SBSTRIPS);
  int64_t firsts = 0;
  uint32_t ninstances = 0;
  const uint32_t logstrips = ceil_log2(SBSTRIPS);
  while (ninstances < SBNUMINSTANCES) {
    if (!huff_value(&huff, SBHUFFDT, &dt)) return fail();
    stript += dt * SBSTRIPS;
    bool first = true;
    int64_t curs = 0;
    for (;;) {
      if (first) {
        int64_t dfs = 0;
        if (!huff_value(&huff, SBHUFFFS, &dfs)) return fail();
        firsts += dfs;
        curs = firsts;
        first = false;
      } else {
        int64_t ids = 0;
        // Three outcomes matter: negative is a failure or a missing table, 1 is the out-of-band
        // end of the strip, and 0 is a distance.
        const int rc = SBHUFFDS ? huff.decode(SBHUFFDS, &ids) : -1;
        if (rc < 0) return fail();
        if (rc == 1) break;
        if (ninstances >= SBNUMINSTANCES) return fail();
        curs += ids + SBDSOFFSET;
      }
      uint32_t curt = 0;
      // The row offset is a plain bit field here, log2(SBSTRIPS) bits wide: 3 bits for strips of 8
      // rows.
      if (SBSTRIPS != 1 && stream->read_bits(logstrips, &curt) != 0) return fail();
      const int64_t t = stript + curt;
      // Symbol ID: the first code that matches the bits read so far.
      uint32_t bits = 0;
      int64_t id = -1;
      // The code grows one bit at a time and is compared with the symbol codes of exactly that
      // length. With codes 0 and 10 for symbols 0 and 1, the input 10 matches nothing at length 1
      // and symbol 1 at length 2. Entries of length 0 never match, as n starts at 1.
      for (int32_t n = 1; n <= 32 && id < 0; ++n) {
        uint32_t bit = 0;
        if (stream->read_bits(1, &bit) != 0) return fail();
        bits = (bits << 1) | bit;
        for (uint32_t i = 0; i < SBNUMSYMS; ++i) {
          if (SBSYMCODES[i].length == n && static_cast<uint32_t>(SBSYMCODES[i].code) == bits) {
            id = i;
            break;
          }
        }
      }
      if (id < 0) return fail();
      uint32_t ri = 0;
      if (SBREFINE && stream->read_bits(1, &ri) != 0) return fail();
      const vl_jbig2_image* ibo = SBSYMS[id];
      if (ri) {
        int64_t rdw = 0, rdh = 0, rdx = 0, rdy = 0, rsize = 0;
        if (!huff_value(&huff, SBHUFFRDW, &rdw) || !huff_value(&huff, SBHUFFRDH, &rdh) ||
            !huff_value(&huff, SBHUFFRDX, &rdx) || !huff_value(&huff, SBHUFFRDY, &rdy) ||
            !huff_value(&huff, SBHUFFRSIZE, &rsize))
          return fail();
        // Refinement data starts on a byte boundary. The alignment must come before `start` is
        // taken, or the length check below would count from the wrong byte.
        stream->align();
        vl_jbig2_refinement_proc grrd;
        if (!refinement_of(ibo, rdw, rdh, rdx, rdy, SBRTEMPLATE, SBRAT, &grrd)) return fail();
        const uint32_t start = stream->byte_pos;
        vl_jbig2_image* ib = nullptr;
        {
          // The inner block ends this decoder's life before the stream is moved on by hand. grcx
          // outlives it, so the refinement statistics carry over to later instances.
          vl_jbig2_arith_decoder mq(stream);
          ib = grrd.decode(&mq, grcx);
        }
        if (!ib) return fail();
        stream->align();
        // Two further bytes count as part of the arithmetic data and must be passed before the
        // length is compared.
        stream->skip(2);
        // The data must fill exactly the announced size. If decoding began at byte 100 and the
        // stream now stands at 140, rsize has to be 40; any other value means that later codes
        // would be read from the wrong place.
        if (int64_t{stream->byte_pos} - start != rsize) {
          vl_delete(ib);
          return fail();
        }
        place_instance(sbreg, ib, TRANSPOSED, REFCORNER, SBCOMBOP, t, &curs);
        vl_delete(ib);
      } else if (ibo) {
        place_instance(sbreg, ibo, TRANSPOSED, REFCORNER, SBCOMBOP, t, &curs);
      }
      ++ninstances;
    }
  }
  return sbreg;
}

// ---- symbol dictionaries ------------------------------------------------

namespace {

// The imported symbols followed by the new ones, one array.
struct symbol_table {
  // The array is owned, but its entries are split: the first `imported` ones are borrowed from
  // other dictionaries, and the rest belong to this table until export_symbols takes them out.
  vl_jbig2_image** all = nullptr;
  uint32_t imported = 0;
  uint32_t total = 0;
  ~symbol_table() {
    if (!all) return;
    for (uint32_t i = imported; i < total; ++i) vl_delete(all[i]);
    vl_free(all);
  }
  bool make(vl_jbig2_image* const* insyms, uint32_t n_in, uint32_t n_new) {
    imported = n_in;
    total = n_in + n_new;
    // At least one element is requested, so a null result can be read as a failed allocation even
    // when there are no symbols.
    all = static_cast<vl_jbig2_image**>(vl_alloc_array(total ? total : 1, sizeof(vl_jbig2_image*)));
    if (!all) return false;
    // New slots start as null, so an early return in the middle of decoding leaves the destructor
    // no indeterminate pointers.
    for (uint32_t i = 0; i < total; ++i) all[i] = i < n_in ? insyms[i] : nullptr;
    return true;
  }
};

// The refinement of one known symbol into a new symbol of the class's size:
// false when the id has no symbol or an offset is out of range.
bool symbol_refinement(const symbol_table& syms, uint32_t known, uint32_t id, int64_t width, int64_t height,
                       int64_t rdx, int64_t rdy, int32_t rtemplate, const int8_t* rat,
                       vl_jbig2_refinement_proc* grrd) {
  // known counts the imported symbols plus those decoded so far, so a symbol can refine only an
  // earlier one. An earlier symbol of zero size has a null entry and is refused as well.
  if (id >= known || !syms.all[id]) return false;
  if (rdx < INT32_MIN || rdx > INT32_MAX || rdy < INT32_MIN || rdy > INT32_MAX) return false;
  // The narrowing is sound because the callers have already limited both sizes to 65535. Unlike in
  // refinement_of, the size comes from the height class and the offsets are used as coded.
  grrd->GRW = static_cast<int32_t>(width);
  grrd->GRH = static_cast<int32_t>(height);
  grrd->GRTEMPLATE = rtemplate;
  grrd->GRREFERENCE = syms.all[id];
  grrd->GRREFERENCEDX = static_cast<int32_t>(rdx);
  grrd->GRREFERENCEDY = static_cast<int32_t>(rdy);
  std::memcpy(grrd->GRAT, rat, 4);
  return true;
}

// Export flag runs; false when a run passes the end or is negative, or the
// runs never reach the end.
template <typename NextRun>
bool read_export_flags(uint8_t* flags, uint32_t total, NextRun next_run) {
  // Runs alternate between not exported and exported, starting with not exported. For 5 symbols,
  // the runs 2 and 3 give the flags 0 0 1 1 1. With no symbols at all, nothing is read.
  uint64_t index = 0;
  uint8_t cur = 0;
  // Each run but the first moves forward in a conforming stream.
  uint64_t runs_left = uint64_t{total} * 2 + 2;
  while (index < total) {
    if (runs_left-- == 0) return false;
    int64_t run = 0;
    if (!next_run(&run)) return false;
    // The sign is tested first, which makes the cast to unsigned valid in the second half of the
    // condition.
    if (run < 0 || index + static_cast<uint64_t>(run) > total) return false;
    for (int64_t i = 0; i < run; ++i) flags[index++] = cur;
    cur = 1 - cur;
  }
  return true;
}

// A height class without symbols does not advance the decoded count, so that count alone can't end
// the loop. Up to 65536 empty classes are accepted per dictionary and the next one fails.
constexpr uint32_t kMaxEmptyHeightClasses = 65536;

}  // namespace

// Adds one symbol's area to the caller's running total and tells whether the total still fits
// pixel_budget. The callers charge before they decode or allocate the bitmap. Their limit of 65535
// on each side keeps a single product below 2^32.
bool vl_jbig2_symbol_dict_proc::charge_pixels(uint64_t* pixels, int64_t width, int64_t height) const {
  if (width <= 0 || height <= 0) return true;
  *pixels += static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  return *pixels <= pixel_budget;
}

// Collects the flagged symbols in table order into a new dictionary, at most SDNUMEXSYMS of them.
// Imported symbols are duplicated and new ones are moved out of `all`. Null symbols are exported
// as null, which keeps the numbering that later segments refer to.
vl_jbig2_symbol_dict* vl_jbig2_symbol_dict_proc::export_symbols(vl_jbig2_image** all, const uint8_t* exflags) {
  auto* dict = vl_new<vl_jbig2_symbol_dict>();
  if (!dict) return nullptr;
  dict->symbols = static_cast<vl_jbig2_image**>(vl_alloc_array(SDNUMEXSYMS ? SDNUMEXSYMS : 1, sizeof(vl_jbig2_image*)));
  if (!dict->symbols) {
    vl_delete(dict);
    return nullptr;
  }
  const uint32_t total = SDNUMINSYMS + SDNUMNEWSYMS;
  for (uint32_t i = 0; i < total && dict->exported_count < SDNUMEXSYMS; ++i) {
    if (!exflags[i]) continue;
    vl_jbig2_image* symbol = nullptr;
    if (i < SDNUMINSYMS) {
      // A copy of its own, so the dictionary outlives the one it imports from.
      if (all[i]) {
        symbol = all[i]->duplicate();
        if (!symbol) {
          vl_delete(dict);
          return nullptr;
        }
      }
    } else {
      symbol = all[i];
      // The dictionary owns the bitmap from here on. Clearing the slot stops the symbol_table
      // destructor from freeing it a second time.
      all[i] = nullptr;
    }
    dict->symbols[dict->exported_count++] = symbol;
  }
  return dict;
}

vl_jbig2_symbol_dict* vl_jbig2_symbol_dict_proc::decode_arith(vl_jbig2_arith_decoder* mq,
                                                              vl_jbig2_arith_context* gbcx,
                                                              vl_jbig2_arith_context* grcx) {
  vl_jbig2_arith_int_decoder iadh, iadw, iaex, iaai, iardx, iardy;
  if (!iadh.ok() || !iadw.ok() || !iaex.ok() || !iaai.ok() || !iardx.ok() || !iardy.ok()) return nullptr;
  const uint64_t total = uint64_t{SDNUMINSYMS} + SDNUMNEWSYMS;
  // The length covers imported and new symbols together, so it stays the same through the whole
  // dictionary although few IDs exist at first. 3 imported and 4 new symbols give 3 bits.
  const uint8_t code_length = total <= 1 ? 0 : ceil_log2(total);
  owned_decoders text;
  if (!text.make(code_length)) return nullptr;
  // The dictionary's own IARDX and IARDY serve its aggregate regions too.
  vl_delete(text.set.IARDX);
  vl_delete(text.set.IARDY);
  text.set.IARDX = nullptr;
  text.set.IARDY = nullptr;
  // iardx and iardy are local objects, which owned_decoders must not delete. `keep` is declared
  // after `text` and so is destroyed first, clearing both pointers on every return path before the
  // destructor of `text` runs.
  struct restore {
    vl_jbig2_text_decoders* set;
    ~restore() {
      set->IARDX = nullptr;
      set->IARDY = nullptr;
    }
  } keep{&text.set};
  text.set.IARDX = &iardx;
  text.set.IARDY = &iardy;

  symbol_table syms;
  if (!syms.make(SDINSYMS, SDNUMINSYMS, SDNUMNEWSYMS)) return nullptr;
  int64_t hcheight = 0;
  uint32_t decoded = 0;
  uint32_t empty_classes = 0;
  uint64_t pixels = 0;
  while (decoded < SDNUMNEWSYMS) {
    if (mq->over_budget(64)) return nullptr;  // a dictionary is all or nothing
    // Heights are coded as differences from the previous class, widths as differences from the
    // previous symbol in the same class. Width steps 10, 2 and -1 give symbols 10, 12 and 11
    // pixels wide.
    hcheight += int_or_zero(&iadh, mq);
    if (hcheight < 0 || hcheight > 65535) return nullptr;
    int64_t symwidth = 0;
    int64_t dw = 0;
    const uint32_t class_start = decoded;
    // A nonzero result, the out-of-band code, closes the height class; the outer loop then reads
    // the next height step.
    while (iadw.decode(mq, &dw) == 0) {
      if (decoded >= SDNUMNEWSYMS) return nullptr;  // the class must end with OOB
      symwidth += dw;
      if (symwidth < 0 || symwidth > 65535) return nullptr;
      if (mq->over_budget(64) || !charge_pixels(&pixels, symwidth, hcheight)) return nullptr;
      vl_jbig2_image* symbol = nullptr;
      // A symbol of zero width or height has no bitmap data, so nothing is read for it. It still
      // takes a number, with a null entry in the table.
      if (symwidth > 0 && hcheight > 0) {
        if (!SDREFAGG) {
          vl_jbig2_generic_region_proc grd;
          grd.GBW = static_cast<int32_t>(symwidth);
          grd.GBH = static_cast<int32_t>(hcheight);
          grd.GBTEMPLATE = SDTEMPLATE;
          std::memcpy(grd.GBAT, SDAT, 8);
          // gbcx is passed to each symbol in turn, so the pixel statistics learned from one symbol
          // help to code the next; resetting them would break decoding.
          symbol = grd.decode_arith(mq, gbcx);
        } else {
          const int64_t ninst = int_or_zero(&iaai, mq);
          if (ninst <= 0) return nullptr;
          const uint32_t known = SDNUMINSYMS + decoded;
          // Several instances are decoded as a small text region whose result becomes the symbol.
          // It uses the shared decoders and sees only the symbols known so far. A single instance
          // has a shorter form with just an ID and two offsets, since its size is that of the new
          // symbol.
          if (ninst > 1) {
            vl_jbig2_text_region_proc trd;
            trd.SBREFINE = 1;
            trd.SBW = static_cast<int32_t>(symwidth);
            trd.SBH = static_cast<int32_t>(hcheight);
            trd.SBNUMINSTANCES = ninst > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ninst);
            trd.SBSTRIPS = 1;
            trd.SBNUMSYMS = known;
            trd.SBSYMCODELEN = code_length;
            trd.SBSYMS = syms.all;
            trd.REFCORNER = 1;
            trd.SBRTEMPLATE = SDRTEMPLATE;
            std::memcpy(trd.SBRAT, SDRAT, 4);
            symbol = trd.decode_arith(mq, grcx, &text.set);
          } else {
            const uint32_t id = text.set.IAID->decode(mq);
            const int64_t rdx = int_or_zero(&iardx, mq);
            const int64_t rdy = int_or_zero(&iardy, mq);
            vl_jbig2_refinement_proc grrd;
            if (!symbol_refinement(syms, known, id, symwidth, hcheight, rdx, rdy, SDRTEMPLATE, SDRAT, &grrd))
              return nullptr;
            symbol = grrd.decode(mq, grcx);
          }
        }
        // Decoded past its data: blank rows, not the symbol the file meant.
        if (!symbol || mq->over_budget(0)) {
          vl_delete(symbol);
          return nullptr;
        }
      }
      // Stored at once, so that any later failure frees the symbol through the table's destructor.
      syms.all[SDNUMINSYMS + decoded] = symbol;
      ++decoded;
    }
    if (decoded == class_start && ++empty_classes > kMaxEmptyHeightClasses) return nullptr;
  }
  auto* exflags = static_cast<uint8_t*>(vl_alloc(total ? static_cast<size_t>(total) : 1));
  if (!exflags) return nullptr;
  vl_jbig2_symbol_dict* dict = nullptr;
  // The callback always reports success because the arithmetic decoder yields some value even
  // without data; the run limit in read_export_flags is what ends such a sequence.
  if (read_export_flags(exflags, static_cast<uint32_t>(total), [&](int64_t* run) {
        *run = int_or_zero(&iaex, mq);
        return true;
      }))
    dict = export_symbols(syms.all, exflags);
  vl_free(exflags);
  return dict;
}

// Works through height classes as decode_arith does, but in two modes. With SDREFAGG each symbol
// is decoded as soon as its width is known. Without it only widths are read at first; the class's
// symbols then follow as one wide bitmap, which is cut up at the end of the class.
vl_jbig2_symbol_dict* vl_jbig2_symbol_dict_proc::decode_huffman(vl_jbig2_stream* stream,
                                                                vl_jbig2_arith_context* /*gbcx*/,
                                                                vl_jbig2_arith_context* grcx) {
  vl_jbig2_huffman_decoder huff(stream);
  const uint64_t total = uint64_t{SDNUMINSYMS} + SDNUMNEWSYMS;
  symbol_table syms;
  if (!syms.make(SDINSYMS, SDNUMINSYMS, SDNUMNEWSYMS)) return nullptr;
  int64_t* widths = nullptr;
  if (!SDREFAGG) {
    widths = static_cast<int64_t*>(vl_alloc_array(SDNUMNEWSYMS ? SDNUMNEWSYMS : 1, sizeof(int64_t)));
    if (!widths) return nullptr;
  }
  // Frees the width array on each of the many returns below. With SDREFAGG the pointer is null and
  // the array is not used.
  struct free_widths {
    int64_t* p;
    ~free_widths() { vl_free(p); }
  } widths_guard{widths};
  table_set tables;
  int64_t hcheight = 0;
  uint32_t decoded = 0;
  uint32_t empty_classes = 0;
  uint64_t pixels = 0;
  while (decoded < SDNUMNEWSYMS) {
    int64_t dh = 0;
    if (!huff_value(&huff, SDHUFFDH, &dh)) return nullptr;
    hcheight += dh;
    if (hcheight < 0 || hcheight > 65535) return nullptr;
    int64_t symwidth = 0;
    int64_t totwidth = 0;
    const uint32_t first_symbol = decoded;
    for (;;) {
      int64_t dw = 0;
      const int rc = SDHUFFDW ? huff.decode(SDHUFFDW, &dw) : -1;
      if (rc < 0) return nullptr;
      if (rc == 1) break;
      if (decoded >= SDNUMNEWSYMS) return nullptr;
      symwidth += dw;
      if (symwidth < 0 || symwidth > 65535) return nullptr;
      if (!charge_pixels(&pixels, symwidth, hcheight)) return nullptr;
      vl_jbig2_image* symbol = nullptr;
      if (!SDREFAGG) {
        widths[decoded] = symwidth;
      } else if (symwidth > 0 && hcheight > 0) {
        int64_t ninst = 0;
        if (!huff_value(&huff, SDHUFFAGGINST, &ninst) || ninst <= 0) return nullptr;
        const uint32_t known = SDNUMINSYMS + decoded;
        if (ninst > 1) {
          vl_jbig2_text_region_proc trd;
          trd.SBHUFF = 1;
          trd.SBREFINE = 1;
          trd.SBW = static_cast<int32_t>(symwidth);
          trd.SBH = static_cast<int32_t>(hcheight);
          trd.SBNUMINSTANCES = ninst > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ninst);
          trd.SBSTRIPS = 1;
          trd.SBNUMSYMS = known;
          trd.SBSYMS = syms.all;
          trd.REFCORNER = 1;
          trd.SBRTEMPLATE = SDRTEMPLATE;
          std::memcpy(trd.SBRAT, SDRAT, 4);
          table_set agg;
          trd.SBHUFFFS = agg.standard(6);
          trd.SBHUFFDS = agg.standard(8);
          trd.SBHUFFDT = agg.standard(11);
          trd.SBHUFFRDW = agg.standard(15);
          trd.SBHUFFRDH = agg.standard(15);
          trd.SBHUFFRDX = agg.standard(15);
          trd.SBHUFFRDY = agg.standard(15);
          trd.SBHUFFRSIZE = agg.standard(1);
          const uint8_t len = known <= 1 ? 1 : ceil_log2(known);
          auto* codes = static_cast<vl_jbig2_symbol_code*>(vl_alloc_array(known ? known : 1, sizeof(vl_jbig2_symbol_code)));
          if (!codes) return nullptr;
          // Each symbol's code is its own index, and all codes have the same length, so the
          // bit-by-bit search in the text decoder finds its match once len bits are read.
          for (uint32_t i = 0; i < known; ++i) codes[i] = {len, static_cast<int32_t>(i)};
          trd.SBSYMCODES = codes;
          // A count of 8 means that each of the tables above was made. Otherwise symbol stays
          // null, and the test after this branch fails the dictionary once the codes have been
          // freed.
          if (agg.count == 8) symbol = trd.decode_huffman(stream, grcx);
          vl_free(codes);
        } else {
          const uint8_t len = total <= 1 ? 1 : ceil_log2(total);
          uint32_t id = 0;
          if (stream->read_bits(len, &id) != 0) return nullptr;
          const vl_jbig2_huffman_table* b15 = tables.standard(15);
          const vl_jbig2_huffman_table* b1 = tables.standard(1);
          int64_t rdx = 0, rdy = 0, bmsize = 0;
          if (!huff_value(&huff, b15, &rdx) || !huff_value(&huff, b15, &rdy) || !huff_value(&huff, b1, &bmsize))
            return nullptr;
          stream->align();
          vl_jbig2_refinement_proc grrd;
          if (!symbol_refinement(syms, known, id, symwidth, hcheight, rdx, rdy, SDRTEMPLATE, SDRAT, &grrd))
            return nullptr;
          const uint32_t start = stream->byte_pos;
          {
            vl_jbig2_arith_decoder mq(stream);
            symbol = grrd.decode(&mq, grcx);
          }
          if (!symbol) return nullptr;
          stream->align();
          stream->skip(2);
          // The consumed bytes must equal the coded size exactly. The symbol is not in the table
          // yet, so it has to be deleted here by hand.
          if (int64_t{stream->byte_pos} - start != bmsize) {
            vl_delete(symbol);
            return nullptr;
          }
        }
        if (!symbol) return nullptr;
      }
      syms.all[SDNUMINSYMS + decoded] = symbol;
      ++decoded;
      totwidth += symwidth;
    }
    if (decoded == first_symbol && ++empty_classes > kMaxEmptyHeightClasses) return nullptr;
    if (SDREFAGG) continue;
    // The class's collective bitmap.
    int64_t bmsize = 0;
    if (!huff_value(&huff, SDHUFFBMSIZE, &bmsize)) return nullptr;
    stream->align();
    // The size field is present even for a class without symbols, so it is read and the stream
    // aligned before the class is skipped.
    if (decoded == first_symbol) continue;
    // Up to 65535 widths of up to 65535 pixels can add up to more than 32 bits hold. This test is
    // what makes the casts of totwidth below valid.
    if (!vl_jbig2_image::size_allowed(totwidth, hcheight)) return nullptr;
    vl_jbig2_image* collective = nullptr;
    // A size of 0 marks a bitmap stored as plain rows; any other size means MMR coding.
    if (bmsize != 0) {
      vl_jbig2_generic_region_proc grd;
      grd.MMR = 1;
      grd.GBW = static_cast<int32_t>(totwidth);
      grd.GBH = static_cast<int32_t>(hcheight);
      collective = grd.decode_mmr(stream);
      stream->align();
    } else {
      // Stored rows are padded to whole bytes, image rows to 32-bit words, so they are copied one
      // by one. A total width of 20 takes 3 bytes in the stream and 4 in the image.
      const int64_t row_bytes = (totwidth + 7) >> 3;
      if (int64_t{stream->bytes_left()} < row_bytes * hcheight) return nullptr;
      collective = vl_jbig2_image::create(static_cast<int32_t>(totwidth), static_cast<int32_t>(hcheight), true);
      if (collective && collective->buffer) {
        for (int64_t y = 0; y < hcheight; ++y) {
          std::memcpy(collective->row(static_cast<int32_t>(y)), stream->data + stream->byte_pos, static_cast<size_t>(row_bytes));
          stream->byte_pos += static_cast<uint32_t>(row_bytes);
        }
        // Clears what the file put into the padding of the last byte. For width 20, bits is 4 and
        // the mask is 0xF0.
        const int bits = static_cast<int>(totwidth & 7);
        if (bits)
          for (int64_t y = 0; y < hcheight; ++y)
            collective->row(static_cast<int32_t>(y))[row_bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - bits));
      }
    }
    if (!collective) return nullptr;
    int64_t x = 0;
    bool failed = false;
    for (uint32_t i = first_symbol; i < decoded; ++i) {
      const int64_t w = widths[i];
      if (w > 0 && hcheight > 0) {
        vl_jbig2_image* symbol = collective->sub_image(static_cast<int32_t>(x), static_cast<int32_t>(w),
                                                       static_cast<int32_t>(hcheight));
        // The failure is only noted, so that the loop ends normally and the collective bitmap is
        // deleted before the return.
        if (!symbol) failed = true;
        syms.all[SDNUMINSYMS + i] = symbol;
      }
      x += w;
    }
    vl_delete(collective);
    if (failed) return nullptr;
  }
  auto* exflags = static_cast<uint8_t*>(vl_alloc(total ? static_cast<size_t>(total) : 1));
  if (!exflags) return nullptr;
  const vl_jbig2_huffman_table* b1 = tables.standard(1);
  vl_jbig2_symbol_dict* dict = nullptr;
  if (read_export_flags(exflags, static_cast<uint32_t>(total),
                        [&](int64_t* run) { return huff_value(&huff, b1, run); }))
    dict = export_symbols(syms.all, exflags);
  vl_free(exflags);
  return dict;
}

// ---- segments -----------------------------------------------------------

namespace {

// The exported symbols of the referred-to dictionaries, in reference order.
struct gathered_symbols {
  // Owns the array but not the bitmaps, which stay with the dictionaries they came from. `last` is
  // the dictionary whose retained contexts a new one may take over.
  vl_jbig2_image** syms = nullptr;
  uint32_t count = 0;
  vl_jbig2_symbol_dict* last = nullptr;
  ~gathered_symbols() { vl_free(syms); }
};

// Runs twice over the references: first to count the symbols, then to copy their pointers. The
// first pass fails on a reference that can't be found, so the second uses the lookup without
// testing it. Segments that are not dictionaries add nothing.
int32_t gather_symbols(const vl_jbig2_context* ctx, const vl_jbig2_segment* segment, gathered_symbols* out) {
  uint64_t total = 0;
  for (int32_t i = 0; i < segment->referred_count; ++i) {
    vl_jbig2_segment* ref = ctx->find_segment(segment->referred[i]);
    if (!ref) return VL_JBIG2_ERR_FAILED;
    if (ref->type() == 0 && ref->symbol_dict()) total += ref->symbol_dict()->exported_count;
  }
  out->syms = static_cast<vl_jbig2_image**>(vl_alloc_array(total ? static_cast<size_t>(total) : 1, sizeof(vl_jbig2_image*)));
  if (!out->syms) return VL_JBIG2_ERR_FAILED;
  for (int32_t i = 0; i < segment->referred_count; ++i) {
    vl_jbig2_segment* ref = ctx->find_segment(segment->referred[i]);
    vl_jbig2_symbol_dict* dict = ref->type() == 0 ? ref->symbol_dict() : nullptr;
    if (!dict) continue;
    for (uint32_t k = 0; k < dict->exported_count; ++k) out->syms[out->count++] = dict->symbols[k];
    out->last = dict;
  }
  return VL_JBIG2_OK;
}

// A user table: the n-th referred tables segment (running index).
const vl_jbig2_huffman_table* user_table(const vl_jbig2_context* ctx, const vl_jbig2_segment* segment,
                                         int32_t* index) {
  // The index advances on each call, so callers must ask for user tables in the order in which the
  // flags refer to them.
  vl_jbig2_segment* found = ctx->find_referred_table(segment, (*index)++);
  return found ? found->table() : nullptr;
}

}  // namespace

// Reads the segment header, resolves imported symbols, Huffman tables and contexts, and then runs
// the matching decoder. The header fields follow one another without markers, so the optional
// bytes must be read under exactly the conditions used here. On success the dictionary is stored
// as the segment's result.
int32_t vl_jbig2_context::decode_symbol_dict(vl_jbig2_segment* segment) {
  uint16_t flags = 0;
  if (!stream->read_u16(&flags)) return VL_JBIG2_ERR_TRUNCATED;
  vl_jbig2_symbol_dict_proc proc;
  proc.SDHUFF = flags & 1;
  proc.SDREFAGG = (flags >> 1) & 1;
  const int dh_sel = (flags >> 2) & 3;
  const int dw_sel = (flags >> 4) & 3;
  const int bmsize_sel = (flags >> 6) & 1;
  const int agginst_sel = (flags >> 7) & 1;
  const bool context_used = (flags >> 8) & 1;
  const bool context_retained = (flags >> 9) & 1;
  proc.SDTEMPLATE = static_cast<uint8_t>((flags >> 10) & 3);
  proc.SDRTEMPLATE = ((flags >> 12) & 3) ? 1 : 0;
  if (!proc.SDHUFF) {
    // Template 0 has four adaptive pixels and the others one, each stored as an x and a y byte.
    // The length test covers the direct reads from stream->data below.
    const uint32_t n = proc.SDTEMPLATE == 0 ? 8 : 2;
    if (stream->bytes_left() < n) return VL_JBIG2_ERR_TRUNCATED;
    for (uint32_t i = 0; i < n; ++i) proc.SDAT[i] = static_cast<int8_t>(stream->data[stream->byte_pos++]);
  }
  if (proc.SDREFAGG && proc.SDRTEMPLATE == 0) {
    if (stream->bytes_left() < 4) return VL_JBIG2_ERR_TRUNCATED;
    for (int i = 0; i < 4; ++i) proc.SDRAT[i] = static_cast<int8_t>(stream->data[stream->byte_pos++]);
  }
  if (!stream->read_u32(&proc.SDNUMEXSYMS) || !stream->read_u32(&proc.SDNUMNEWSYMS)) return VL_JBIG2_ERR_TRUNCATED;
  // Tested before the counts are used for allocations; it also keeps the sum with the imported
  // symbols from being inflated by a header value.
  if (proc.SDNUMEXSYMS > 65535 || proc.SDNUMNEWSYMS > 65535) return VL_JBIG2_ERR_LIMIT;
  // The symbols' pixels are bounded by what the segment's data can code
  // (a coded byte carries at most a few hundred thousand pixels, even of
  // blank symbols) and by a fixed cap.
  {
    const uint32_t end = segment_data_end(segment);
    const uint64_t data_bytes = end > stream->byte_pos ? end - stream->byte_pos : 0;
    // The extra 16 bytes give even a segment with no data left a small budget; the fixed cap
    // limits large segments.
    const uint64_t by_data = (data_bytes + 16) * vl_jbig2_symbol_dict_proc::kPixelsPerDataByte;
    proc.pixel_budget = by_data < vl_jbig2_symbol_dict_proc::kPixelCap ? by_data : vl_jbig2_symbol_dict_proc::kPixelCap;
  }
  gathered_symbols in;
  if (int32_t rc = gather_symbols(this, segment, &in); rc != VL_JBIG2_OK) return rc;
  proc.SDNUMINSYMS = in.count;
  proc.SDINSYMS = in.syms;
  table_set tables;
  if (proc.SDHUFF) {
    int32_t user = 0;
    // Selector values 0 and 1 name standard tables and 3 a user table; 2 has no meaning and is
    // refused before any table is made.
    if (dh_sel == 2 || dw_sel == 2) return VL_JBIG2_ERR_FAILED;
    // Only a user selection consumes a table from the references. With dh_sel 3, dw_sel 0 and
    // bmsize_sel 1, the heights take the first referred table and the bitmap size the second.
    proc.SDHUFFDH = dh_sel == 0 ? tables.standard(4) : dh_sel == 1 ? tables.standard(5) : user_table(this, segment, &user);
    proc.SDHUFFDW = dw_sel == 0 ? tables.standard(2) : dw_sel == 1 ? tables.standard(3) : user_table(this, segment, &user);
    proc.SDHUFFBMSIZE = bmsize_sel == 0 ? tables.standard(1) : user_table(this, segment, &user);
    if (!proc.SDHUFFDH || !proc.SDHUFFDW || !proc.SDHUFFBMSIZE) return VL_JBIG2_ERR_FAILED;
    if (proc.SDREFAGG) {
      proc.SDHUFFAGGINST = agginst_sel == 0 ? tables.standard(1) : user_table(this, segment, &user);
      if (!proc.SDHUFFAGGINST) return VL_JBIG2_ERR_FAILED;
    }
  }
  // Frees the context arrays on every return; an array handed over to the dictionary is first set
  // to null here.
  struct context_arrays {
    vl_jbig2_arith_context* gb = nullptr;
    vl_jbig2_arith_context* gr = nullptr;
    ~context_arrays() {
      vl_jbig2_free_contexts(gb);
      vl_jbig2_free_contexts(gr);
    }
  } cx;
  const uint32_t gb_count = vl_jbig2_generic_context_count(proc.SDTEMPLATE);
  const uint32_t gr_count = vl_jbig2_refinement_context_count(proc.SDRTEMPLATE);
  // Retained statistics are taken from the last referred dictionary, and only when this segment
  // asks for them and that dictionary kept some. Otherwise decoding starts from newly allocated
  // contexts.
  const vl_jbig2_symbol_dict* previous = (context_used && in.last && in.last->contexts_retained) ? in.last : nullptr;
  if (!proc.SDHUFF) {
    cx.gb = vl_jbig2_alloc_contexts(gb_count);
    if (!cx.gb) return VL_JBIG2_ERR_FAILED;
    if (previous) {
      // The number of contexts depends on the template. Equal counts are required because the copy
      // below reads gb_count entries from the other dictionary's array.
      if (!previous->generic_contexts || previous->generic_context_count != gb_count) return VL_JBIG2_ERR_FAILED;
      std::memcpy(cx.gb, previous->generic_contexts, gb_count * sizeof(vl_jbig2_arith_context));
    }
  }
  if (proc.SDREFAGG) {
    cx.gr = vl_jbig2_alloc_contexts(gr_count);
    if (!cx.gr) return VL_JBIG2_ERR_FAILED;
    if (previous) {
      if (!previous->refinement_contexts || previous->refinement_context_count != gr_count) return VL_JBIG2_ERR_FAILED;
      std::memcpy(cx.gr, previous->refinement_contexts, gr_count * sizeof(vl_jbig2_arith_context));
    }
  }
  vl_jbig2_symbol_dict* dict = nullptr;
  if (proc.SDHUFF) {
    dict = proc.decode_huffman(stream, cx.gb, cx.gr);
    stream->align();
  } else {
    vl_jbig2_arith_decoder mq(stream);
    dict = proc.decode_arith(&mq, cx.gb, cx.gr);
    // The stream is moved past the coded data before the result is tested, so its position is
    // advanced on failure as well.
    stream->align();
    stream->skip(2);
  }
  if (!dict) return VL_JBIG2_ERR_FAILED;
  // The contexts now hold the statistics as they stood after the last symbol. Ownership moves to
  // the dictionary, and clearing the local pointers keeps the destructor of cx from freeing them.
  if (context_retained) {
    dict->contexts_retained = 1;
    if (cx.gb) {
      dict->generic_contexts = cx.gb;
      dict->generic_context_count = gb_count;
      cx.gb = nullptr;
    }
    if (cx.gr) {
      dict->refinement_contexts = cx.gr;
      dict->refinement_context_count = gr_count;
      cx.gr = nullptr;
    }
  }
  segment->result_kind = VL_JBIG2_RESULT_SYMBOL_DICT;
  segment->result = dict;
  return VL_JBIG2_OK;
}

// Reads the region header and flags, gathers the symbols of the referred dictionaries and sets up
// either Huffman tables or a symbol code length. The decoded bitmap then goes to place_region. The
// gathered array, the symbol codes and the tables are only borrowed by proc and must stay in scope
// until decoding ends.
int32_t vl_jbig2_context::decode_text_region(vl_jbig2_segment* segment) {
  vl_jbig2_region_info info;
  if (parse_region_info(&info) != VL_JBIG2_OK) return VL_JBIG2_ERR_TRUNCATED;
  uint16_t flags = 0;
  if (!stream->read_u16(&flags)) return VL_JBIG2_ERR_TRUNCATED;
  vl_jbig2_text_region_proc proc;
  proc.SBHUFF = flags & 1;
  proc.SBREFINE = (flags >> 1) & 1;
  const uint32_t logstrips = (flags >> 2) & 3;
  proc.SBSTRIPS = 1u << logstrips;
  proc.REFCORNER = (flags >> 4) & 3;
  proc.TRANSPOSED = (flags >> 6) & 1;
  proc.SBCOMBOP = (flags >> 7) & 3;
  proc.SBDEFPIXEL = (flags >> 9) & 1;
  const int ds = (flags >> 10) & 0x1F;
  // The five bits are a signed number: 15 stays 15, 16 becomes -16 and 31 becomes -1.
  proc.SBDSOFFSET = static_cast<int8_t>(ds > 15 ? ds - 32 : ds);
  proc.SBRTEMPLATE = (flags >> 15) & 1;
  uint16_t hflags = 0;
  if (proc.SBHUFF && !stream->read_u16(&hflags)) return VL_JBIG2_ERR_TRUNCATED;
  if (proc.SBREFINE && proc.SBRTEMPLATE == 0) {
    if (stream->bytes_left() < 4) return VL_JBIG2_ERR_TRUNCATED;
    for (int i = 0; i < 4; ++i) proc.SBRAT[i] = static_cast<int8_t>(stream->data[stream->byte_pos++]);
  }
  if (!stream->read_u32(&proc.SBNUMINSTANCES)) return VL_JBIG2_ERR_TRUNCATED;
  gathered_symbols in;
  if (int32_t rc = gather_symbols(this, segment, &in); rc != VL_JBIG2_OK) return rc;
  proc.SBNUMSYMS = in.count;
  proc.SBSYMS = in.syms;
  proc.SBW = info.width;
  proc.SBH = info.height;
  if (!vl_jbig2_image::size_allowed(proc.SBW, proc.SBH)) return VL_JBIG2_ERR_FAILED;
  vl_jbig2_symbol_code* codes = nullptr;
  // Holds the address of the pointer rather than its value, because codes is assigned only later
  // and only in the Huffman form.
  struct free_codes {
    vl_jbig2_symbol_code** p;
    ~free_codes() { vl_free(*p); }
  } codes_guard{&codes};
  table_set tables;
  if (proc.SBHUFF) {
    // The symbol ID codes are stored ahead of the text data and padded to a byte boundary, so they
    // must be read before the region is decoded.
    codes = vl_jbig2_decode_symbol_id_codes(stream, proc.SBNUMSYMS);
    if (!codes) return VL_JBIG2_ERR_FAILED;
    stream->align();
    proc.SBSYMCODES = codes;
    const int fs = hflags & 3, dsel = (hflags >> 2) & 3, dt = (hflags >> 4) & 3;
    const int rdw = (hflags >> 6) & 3, rdh = (hflags >> 8) & 3, rdx = (hflags >> 10) & 3, rdy = (hflags >> 12) & 3;
    const int rsize = (hflags >> 14) & 1;
    // These five fields have two standard tables each, so selector 2 is invalid for them. dsel and
    // dt are left out because they have three.
    if (fs == 2 || rdw == 2 || rdh == 2 || rdx == 2 || rdy == 2) return VL_JBIG2_ERR_FAILED;
    int32_t user = 0;
    // Table number is a base plus the selector: fs 1 means table 7, dsel 2 table 10 and rdx 1
    // table 15. User tables are handed out in the order of these lines, so reordering them would
    // swap tables.
    proc.SBHUFFFS = fs == 3 ? user_table(this, segment, &user) : tables.standard(6 + fs);
    proc.SBHUFFDS = dsel == 3 ? user_table(this, segment, &user) : tables.standard(8 + dsel);
    proc.SBHUFFDT = dt == 3 ? user_table(this, segment, &user) : tables.standard(11 + dt);
    proc.SBHUFFRDW = rdw == 3 ? user_table(this, segment, &user) : tables.standard(14 + rdw);
    proc.SBHUFFRDH = rdh == 3 ? user_table(this, segment, &user) : tables.standard(14 + rdh);
    proc.SBHUFFRDX = rdx == 3 ? user_table(this, segment, &user) : tables.standard(14 + rdx);
    proc.SBHUFFRDY = rdy == 3 ? user_table(this, segment, &user) : tables.standard(14 + rdy);
    proc.SBHUFFRSIZE = rsize == 1 ? user_table(this, segment, &user) : tables.standard(1);
    if (!proc.SBHUFFFS || !proc.SBHUFFDS || !proc.SBHUFFDT || !proc.SBHUFFRDW || !proc.SBHUFFRDH ||
        !proc.SBHUFFRDX || !proc.SBHUFFRDY || !proc.SBHUFFRSIZE)
      return VL_JBIG2_ERR_FAILED;
  } else {
    // With at most one symbol the ID takes no bits at all; 5 symbols take 3.
    proc.SBSYMCODELEN = proc.SBNUMSYMS <= 1 ? 0 : ceil_log2(proc.SBNUMSYMS);
  }
  vl_jbig2_arith_context* grcx = nullptr;
  // Without refinement grcx stays null, and the decoders pass it on only when an instance is
  // refined.
  if (proc.SBREFINE) {
    grcx = vl_jbig2_alloc_contexts(vl_jbig2_refinement_context_count(proc.SBRTEMPLATE));
    if (!grcx) return VL_JBIG2_ERR_FAILED;
  }
  vl_jbig2_image* region = nullptr;
  if (proc.SBHUFF) {
    region = proc.decode_huffman(stream, grcx);
    stream->align();
  } else {
    vl_jbig2_arith_decoder mq(stream);
    region = proc.decode_arith(&mq, grcx, nullptr);
    stream->align();
    stream->skip(2);
  }
  // Freed before the result is tested, so that the failure return does not leak the contexts.
  vl_jbig2_free_contexts(grcx);
  if (!region) return VL_JBIG2_ERR_FAILED;
  return place_region(segment, info, region);
}
