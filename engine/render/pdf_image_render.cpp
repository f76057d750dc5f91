/*
 * Turns transfer functions into byte tables, shows bitmaps through those tables, and keeps decoded
 * images, tables and glyph caches for reuse. A table is built by pdf_build_transfer_table, stored
 * and owned by pdf_doc_render_data, and read by a pdf_transfered_dib that holds only pointers into
 * it, so the render data must outlive every view made from its tables. Both caches use object
 * addresses as keys and delete their values themselves. The functions at the end let the document
 * and engine layers create and destroy these objects through hooks.
 */
#include "engine/render/pdf_image_render.h"

#include <cmath>
#include <cstring>

#include "engine/base/pdf_module_mgr.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/font/vl_font_cache.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_function.h"
#include "engine/render/pdf_type3_cache.h"

// ---- transfer tables ----

namespace {

// One channel table from a function; false when it cannot be evaluated.
bool fill_channel(pdf_function* function, uint8_t* table) {
  // The results array has max_scratch_inputs slots, so a function with more outputs is refused
  // before call could write past its end.
  if (!function || function->input_count != 1 || function->output_count < 1 ||
      function->output_count > pdf_function::max_scratch_inputs)
    return false;
  float results[pdf_function::max_scratch_inputs] = {};
  for (int32_t i = 0; i < 256; ++i) {
    float input = static_cast<float>(i) / 255.0f;
    int32_t count = 0;
    // Only the first output is used. A value that is not finite has to be refused here, because
    // converting it to a byte below would be undefined.
    if (!function->call(&input, 1, results, count) || count < 1 || !std::isfinite(results[0])) return false;
    // Outputs outside [0, 1] are clamped rather than wrapped.
    const double scaled = std::round(static_cast<double>(results[0]) * 255.0);
    // For example, 0.5 scales to 127.5 and rounds to 128, while 1.2 scales to 306 and is stored as
    // 255.
    table[i] = static_cast<uint8_t>(scaled < 0 ? 0 : (scaled > 255 ? 255 : scaled));
  }
  return true;
}

struct function_deleter {
  void operator()(pdf_function* function) const { vl_delete(function); }
};

}  // namespace

// Loads one function per channel, samples each at 256 points and releases the functions again; the
// result keeps no link to them. The caller owns the table and must release it with vl_free, since
// it is plain memory and not an object made by vl_new.
pdf_transfer_table* pdf_build_transfer_table(pdf_object* transfer) {
  if (!transfer) return nullptr;
  // The slots start as null so that the cleanup below finds no uninitialised pointer when loading
  // stops after the first or second element.
  pdf_function* functions[3] = {};
  pdf_function* single = nullptr;
  bool loaded = true;
  if (pdf_object_array* array = pdf_object::get_array(transfer)) {
    if (pdf_object_array::get_count(array) < 3) return nullptr;
    for (int32_t i = 0; i < 3 && loaded; ++i) {
      functions[i] = pdf_function::load(pdf_object_array::get_element_value(array, i));
      loaded = functions[i] != nullptr;
    }
  } else {
    single = pdf_function::load(transfer);
    loaded = single != nullptr;
    // All three slots now name the same object. The cleanup therefore deletes it once through
    // single and does not walk the array.
    for (pdf_function*& f : functions) f = single;
  }
  auto* table = loaded ? static_cast<pdf_transfer_table*>(vl_alloc(sizeof(pdf_transfer_table))) : nullptr;
  bool filled = table != nullptr;
  for (int32_t c = 0; c < 3 && filled; ++c) filled = fill_channel(functions[c], table->tables[c]);
  if (single) {
    vl_delete(single);
  } else {
    for (pdf_function* f : functions) vl_delete(f);
  }
  if (!filled) {
    vl_free(table);
    return nullptr;
  }
  // Assumes identity and withdraws it at the first kind of mismatch. A function that returns its
  // input gives round(i / 255 * 255) = i for each entry, so the flag stays 1.
  table->identity = 1;
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t i = 0; i < 256; ++i)
      if (table->tables[c][i] != i) table->identity = 0;
  return table;
}

// ---- pdf_transfered_dib ----

pdf_transfered_dib::pdf_transfered_dib(const pdf_transfer_table* table)
    : red(table->tables[0]), green(table->tables[1]), blue(table->tables[2]) {}

// This list must match the cases of translate_scanline. A format accepted here without a case
// there would be bound by the wrapper and leave its rows unwritten.
bool pdf_transfered_dib::can_translate(int32_t format) {
  switch (format) {
    case VL_DIB_1BPP_MASK:
    case VL_DIB_8BPP_MASK:
    case VL_DIB_1BPP_RGB:
    case VL_DIB_8BPP_RGB:
    case VL_DIB_RGB:
    case VL_DIB_RGB32:
    case VL_DIB_ARGB:
      return true;
    default:
      return false;
  }
}

// The result fixes how many bytes translate_scanline writes per pixel: 1 for masks, 4 with alpha,
// otherwise 3. One-bit and palette sources are therefore expanded, and the unused fourth byte of
// VL_DIB_RGB32 is dropped.
int32_t pdf_transfered_dib::get_dest_format() {
  const vl_dib_source* from = source();
  if (!from) return VL_DIB_RGB;
  if (from->is_mask()) return VL_DIB_8BPP_MASK;
  if (from->has_alpha()) return VL_DIB_ARGB;
  return VL_DIB_RGB;
}

namespace {

// Takes a 0xAARRGGBB value and ignores its top byte. For 0x00FF8000 it writes blue[0x00],
// green[0x80], red[0xFF], in that order.
inline void put_bgr(uint8_t* out, const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint32_t argb) {
  out[0] = blue[argb & 0xFF];
  out[1] = green[argb >> 8 & 0xFF];
  out[2] = red[argb >> 16 & 0xFF];
}

// Runs of BGR(A) pixels through the per-channel tables; alpha, when kept,
// passes through unchanged.
void map_bgr_run(uint8_t* dest, int32_t dest_step, const uint8_t* src, int32_t src_step, int32_t count,
                 const uint8_t* red, const uint8_t* green, const uint8_t* blue, bool keep_alpha) {
  // The two steps are independent, which lets 4-byte pixels be packed into 3: with steps 4 and 3,
  // pixel 2 is read at offset 8 and written at offset 6.
  for (int32_t x = 0; x < count; ++x) {
    dest[dest_step * x] = blue[src[src_step * x]];
    dest[dest_step * x + 1] = green[src[src_step * x + 1]];
    dest[dest_step * x + 2] = red[src[src_step * x + 2]];
    if (keep_alpha) dest[dest_step * x + 3] = src[src_step * x + 3];
  }
}

}  // namespace

void pdf_transfered_dib::translate_scanline(uint8_t* dest, const uint8_t* src) const {
  const vl_dib_source* from = source();
  if (!from || !dest || !src) return;
  const int32_t w = width;
  switch (from->get_format()) {
    case VL_DIB_1BPP_MASK:
      // Bits run from the highest to the lowest within a byte: x = 10 tests byte 1 with 0x80 >> 2
      // = 0x20. Masks have a single channel, and the red table serves for it.
      for (int32_t x = 0; x < w; ++x) dest[x] = red[(src[x / 8] & (0x80 >> (x % 8))) ? 255 : 0];
      break;
    case VL_DIB_8BPP_MASK:
      for (int32_t x = 0; x < w; ++x) dest[x] = red[src[x]];
      break;
    case VL_DIB_1BPP_RGB:
      // A two-colour palette (Indexed or decoded gray) is honoured; the
      // default is black and white.
      for (int32_t x = 0; x < w; ++x) {
        const int32_t bit = (src[x / 8] & (0x80 >> (x % 8))) ? 1 : 0;
        put_bgr(dest + 3 * x, red, green, blue, from->palette ? from->palette[bit] : (bit ? 0xFFFFFFu : 0u));
      }
      break;
    case VL_DIB_8BPP_RGB:
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t v = src[x];
        // Without a palette the byte is a gray level repeated in all channels, so 0x40 becomes
        // 0x404040. The three tables may still turn it into a colour.
        put_bgr(dest + 3 * x, red, green, blue,
                from->palette ? from->palette[v] : (uint32_t{v} << 16 | uint32_t{v} << 8 | v));
      }
      break;
    case VL_DIB_RGB:
      map_bgr_run(dest, 3, src, 3, w, red, green, blue, false);
      break;
    case VL_DIB_RGB32:
      map_bgr_run(dest, 3, src, 4, w, red, green, blue, false);
      break;
    case VL_DIB_ARGB:
      map_bgr_run(dest, 4, src, 4, w, red, green, blue, true);
      break;
    default:
      // pdf_transfered_dib_wrap never binds such a source.
      break;
  }
}

// Here the source pixels already have the destination layout, so the depth alone selects the
// mapping. A depth other than 8, 24 or 32 writes nothing.
void pdf_transfered_dib::translate_downsampled(uint8_t* dest, const uint8_t* src, int32_t count,
                                               int32_t dest_bpp) const {
  if (!dest || !src) return;
  if (dest_bpp == 8) {
    for (int32_t i = 0; i < count; ++i) dest[i] = red[src[i]];
  } else if (dest_bpp == 24) {
    map_bgr_run(dest, 3, src, 3, count, red, green, blue, false);
  } else if (dest_bpp == 32) {
    map_bgr_run(dest, 4, src, 4, count, red, green, blue, true);
  }
}

// The depth argument is ignored; pixels are written in the view's own depth, and dest must hold
// clip_width of them.
void pdf_transfered_dib::downsample_scanline(int32_t line, uint8_t* dest, int32_t, int32_t dest_width,
                                             bool flip_x, int32_t clip_left, int32_t clip_width) const {
  // Sources disagree on the layout of their downsampled pixels, so the
  // translated full row is sampled instead.
  if (!dest || dest_width <= 0 || clip_width <= 0 || width <= 0) return;
  const uint8_t* row = get_scanline(line);
  const int32_t bytes = bpp / 8;
  // An unavailable row is filled with 0xFF bytes, which is white for colour formats and opaque as
  // well where there is alpha.
  if (!row) {
    std::memset(dest, 0xFF, static_cast<size_t>(clip_width) * static_cast<size_t>(bytes));
    return;
  }
  for (int32_t i = 0; i < clip_width; ++i) {
    // Nearest lower source column, computed in 64 bits because the product can exceed 32. With
    // width 100, dest_width 25 and clip_left 5, the first pixel reads column 20, or 79 when
    // flipped. The clamps below matter when the clip reaches outside the destination width.
    int64_t sx = (static_cast<int64_t>(clip_left) + i) * width / dest_width;
    if (flip_x) sx = width - 1 - sx;
    if (sx < 0) sx = 0;
    if (sx >= width) sx = width - 1;
    std::memcpy(dest + static_cast<ptrdiff_t>(i) * bytes, row + sx * bytes, static_cast<size_t>(bytes));
  }
}

// Every failure path deletes an owned source exactly once. A source that is not owned stays with
// the caller, even when a converted copy takes its place.
pdf_transfered_dib* pdf_transfered_dib_wrap(vl_dib_source* source, bool owns_source,
                                            const pdf_transfer_table* table) {
  if (!source || !table) {
    if (owns_source) vl_delete(source);
    return nullptr;
  }
  if (!pdf_transfered_dib::can_translate(source->get_format())) {
    // No row translation for this format (CMYK among them): read a B G R
    // (or B G R A) copy through the table instead of unwritten rows.
    vl_dib* copy = source->clone_convert(source->has_alpha() ? VL_DIB_ARGB : VL_DIB_RGB);
    if (owns_source) vl_delete(source);
    if (!copy) return nullptr;
    // From here on the copy is the source and counts as owned, so the later failure paths and the
    // view delete it.
    source = copy;
    owns_source = true;
  }
  auto* view = vl_new<pdf_transfered_dib>(table);
  if (!view) {
    if (owns_source) vl_delete(source);
    return nullptr;
  }
  if (!view->bind_source(source, owns_source)) {
    vl_delete(view);  // deletes an owned source
    return nullptr;
  }
  return view;
}

// ---- page render cache ----

void pdf_page_render_cache::clear() {
  if (filled.load(std::memory_order_acquire) == 0) return;
  vl_lock_guard guard(lock);
  // The flag changes only while the lock is held, here and, by its calling rule, in get_entry. An
  // entry added after this clear raises it again.
  filled.store(0, std::memory_order_release);
  vl_map_position position = entries.get_start_position();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    entries.get_next_assoc(position, key, value);
    auto* entry = static_cast<pdf_image_cache_entry*>(value);
    if (!entry) continue;
    vl_delete(entry->bitmap);
    vl_delete(entry->mask);
    vl_delete(entry);
  }
  // Until this call the map still holds pointers to deleted entries, so it has to happen before
  // the lock is released.
  entries.remove_all();
}

// Streams are told apart by address, not content. A new entry has neither bitmap nor mask, so a
// caller must expect both to be null.
pdf_image_cache_entry* pdf_page_render_cache::get_entry(const pdf_object_stream* stream) {
  void* value = nullptr;
  if (entries.lookup(stream, value) && value) return static_cast<pdf_image_cache_entry*>(value);
  auto* entry = vl_new<pdf_image_cache_entry>();
  if (!entry) return nullptr;
  entry->document = page ? page->document : nullptr;
  entry->stream = stream;
  if (!entries.set_at(stream, entry)) {
    vl_delete(entry);
    return nullptr;
  }
  // Raised only after the insertion succeeded; without it clear would return early and the entry
  // would stay.
  filled.store(1, std::memory_order_release);
  return entry;
}

// ---- document render data ----

pdf_doc_render_data::pdf_doc_render_data(pdf_document* owner) : document(owner) {
  font_cache = vl_new<vl_font_cache>();
}

// Glyph caches are objects and need vl_delete, while transfer tables are raw memory and go to
// vl_free. A table value can be null here, left by a transfer that could not be built.
pdf_doc_render_data::~pdf_doc_render_data() {
  vl_lock_guard guard(lock);
  vl_map_position position = type3_caches.get_start_position();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    type3_caches.get_next_assoc(position, key, value);
    vl_delete(static_cast<pdf_type3_glyph_cache*>(value));
  }
  type3_caches.remove_all();
  position = transfer_tables.get_start_position();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    transfer_tables.get_next_assoc(position, key, value);
    vl_free(value);
  }
  transfer_tables.remove_all();
  vl_delete(font_cache);
  font_cache = nullptr;
}

// The table remains the property of the render data. The lock is held while the table is built, so
// a second thread asking for the same object waits and then finds the finished result.
const pdf_transfer_table* pdf_doc_render_data::get_transfer_table(pdf_object* transfer) {
  if (!transfer) return nullptr;
  // Print and view threads may render one document at once.
  vl_lock_guard guard(lock);
  void* value = nullptr;
  // Only the success of the lookup counts, unlike in get_type3_cache: a stored null is a valid
  // answer meaning no transfer.
  if (transfer_tables.lookup(transfer, value)) return static_cast<const pdf_transfer_table*>(value);
  pdf_transfer_table* table = pdf_build_transfer_table(transfer);
  // A failed table is remembered as none, so it is not computed again.
  if (!transfer_tables.set_at(transfer, table)) {
    vl_free(table);
    return nullptr;
  }
  return table;
}

pdf_type3_glyph_cache* pdf_doc_render_data::get_type3_cache(pdf_font* font) {
  if (!font) return nullptr;
  vl_lock_guard guard(lock);
  void* value = nullptr;
  if (type3_caches.lookup(font, value) && value) return static_cast<pdf_type3_glyph_cache*>(value);
  auto* cache = vl_new<pdf_type3_glyph_cache>(font);
  if (!cache) return nullptr;
  if (!type3_caches.set_at(font, cache)) {
    vl_delete(cache);
    return nullptr;
  }
  return cache;
}

// ---- document hooks ----

namespace {

pdf_doc_render_data* create_render_data(pdf_document* document) { return vl_new<pdf_doc_render_data>(document); }
void destroy_render_data(pdf_doc_render_data* data) { vl_delete(data); }
pdf_page_render_cache* create_render_cache(pdf_page* page) { return vl_new<pdf_page_render_cache>(page); }
void destroy_render_cache(pdf_page_render_cache* cache) { vl_delete(cache); }

// The engine-wide render data for drawing without a document.
void create_default_render_data(pdf_module_mgr* modules) {
  // Existing render data is kept, so calling this twice neither replaces nor leaks it.
  if (modules && !modules->render_data) modules->render_data = vl_new<pdf_doc_render_data>(nullptr);
}
void destroy_default_render_data(pdf_module_mgr* modules) {
  if (!modules) return;
  vl_delete(modules->render_data);
  // Cleared so that a later create makes a new object instead of keeping a dangling pointer.
  modules->render_data = nullptr;
}

}  // namespace

// Only assigns function pointers, so repeating the call changes nothing.
void pdf_image_render_install_hooks() {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  hooks.render_data_create = create_render_data;
  hooks.render_data_destroy = destroy_render_data;
  hooks.render_cache_create = create_render_cache;
  hooks.render_cache_destroy = destroy_render_cache;
  vl_engine_hooks& engine = vl_get_engine_hooks();
  engine.create_render_data = create_default_render_data;
  engine.destroy_render_data = destroy_default_render_data;
}
