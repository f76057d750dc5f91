// Image objects in the page renderer: the painter that draws one image
// object (driver image jobs, stretches, progressive transforms of rotated
// images, separate soft masks with matte colours), the page's cache of
// decoded images, transfer-function tables and the filtered bitmap that
// applies them, and the per-document render data that holds those tables
// and the Type 3 glyph caches.
#pragma once

#include <atomic>

#include <cstdint>

#include "engine/base/vl_lock.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_matrix.h"
#include "engine/graphics/vl_filtered_dib.h"

class pdf_document;
class pdf_page;
class pdf_pageobject_image;
class pdf_render_status;
class pdf_type3_glyph_cache;
class vl_font_cache;
class vl_image_transformer;
class vli_pause;
struct pdf_font;
struct pdf_object;
struct pdf_object_stream;

// Three 256-entry tables (red, green, blue) and whether all three map i to i.
struct pdf_transfer_table {
  uint8_t tables[3][256];
  int32_t identity;
};
static_assert(sizeof(pdf_transfer_table) == 772);

// A view of a source bitmap whose colour channels pass through a transfer
// table while rows are read. Only source formats that have a translation
// may be wrapped (can_translate); pdf_transfered_dib_wrap converts others.
class pdf_transfered_dib final : public vl_filtered_dib {
 public:
  explicit pdf_transfered_dib(const pdf_transfer_table* table);
  ~pdf_transfered_dib() override = default;

  int32_t get_dest_format() override;
  uint32_t* get_dest_palette() override { return nullptr; }
  void translate_scanline(uint8_t* dest_row, const uint8_t* source_row) const override;
  void translate_downsampled(uint8_t* dest, const uint8_t* source_pixels, int32_t pixel_count,
                             int32_t dest_bpp) const override;
  void downsample_scanline(int32_t line, uint8_t* dest, int32_t dest_bpp, int32_t dest_width, bool flip_x,
                           int32_t clip_left, int32_t clip_width) const override;

  // Source formats whose rows this filter writes.
  static bool can_translate(int32_t format);

  const uint8_t* red = nullptr;  // not owned
  const uint8_t* green = nullptr;
  const uint8_t* blue = nullptr;
};

// A new filtered view of `source` through `table` (owning the source when
// `owns_source`), or null when memory runs out. A source format without a
// translation (CMYK kinds, separate-alpha formats) is first converted to
// B G R (or B G R A with alpha); the copy is owned by the view. On failure a
// source given with `owns_source` is deleted.
pdf_transfered_dib* pdf_transfered_dib_wrap(vl_dib_source* source, bool owns_source,
                                            const pdf_transfer_table* table);

// What pdf_image_painter::load_image returns.
struct pdf_image_load_result {
  vl_dib_source* bitmap = nullptr;
  vl_dib_source* mask = nullptr;
  uint32_t matte = 0xFFFFFFFFu;  // ARGB, 0xFFFFFFFF for none
  int32_t cached = 0;            // bitmap and mask belong to the page render cache
};

struct pdf_image_cache_entry {
  pdf_document* document = nullptr;
  const pdf_object_stream* stream = nullptr;
  vl_dib_source* bitmap = nullptr;  // owned
  vl_dib_source* mask = nullptr;    // owned
  uint32_t matte = 0xFFFFFFFFu;
};

// Decoded images of one page, kept between renders. Decoded images below
// large_image_bytes are plain bitmaps; larger ones keep their decoding
// source. The application clears the cache when page content or the view
// changes, never while a render of the page runs.
struct pdf_page_render_cache {
  static constexpr int64_t large_image_bytes = 40000000;

  explicit pdf_page_render_cache(pdf_page* owner) : page(owner) {}
  ~pdf_page_render_cache() { clear(); }
  pdf_page_render_cache(const pdf_page_render_cache&) = delete;
  pdf_page_render_cache& operator=(const pdf_page_render_cache&) = delete;

  // Deletes every entry with its bitmap and mask; an empty cache returns
  // without taking the lock (viewers clear every page out of view on each
  // paint).
  void clear();
  // The entry of an image stream, created empty when missing; null when
  // memory runs out. Call with `lock` held.
  pdf_image_cache_entry* get_entry(const pdf_object_stream* stream);
  int32_t get_count() const { return entries.get_count(); }

  pdf_page* page = nullptr;
  vl_map_ptr_to_ptr entries;  // image stream -> pdf_image_cache_entry*
  // Guards the map and the filling of entries when two renders share the page.
  vl_critical_section lock;
  // Nonzero once an entry was added since the last clear; read without the lock.
  std::atomic<int32_t> filled{0};
};

// Per-document render data: transfer tables by "TR" object and the Type 3
// glyph caches by font, both guarded by `lock`, and a glyph cache.
struct pdf_doc_render_data {
  explicit pdf_doc_render_data(pdf_document* owner);
  ~pdf_doc_render_data();
  pdf_doc_render_data(const pdf_doc_render_data&) = delete;
  pdf_doc_render_data& operator=(const pdf_doc_render_data&) = delete;

  // The table of a "TR" object (an array of at least three functions, or
  // one function for all channels), computed once; null when a function
  // cannot be loaded or evaluated (no transfer).
  const pdf_transfer_table* get_transfer_table(pdf_object* transfer);
  // The glyph cache of a Type 3 font, created on first use; null when
  // memory runs out.
  pdf_type3_glyph_cache* get_type3_cache(pdf_font* font);

  pdf_document* document = nullptr;
  vl_critical_section lock;
  vl_font_cache* font_cache = nullptr;  // owned
  vl_map_ptr_to_ptr type3_caches;       // pdf_font* -> pdf_type3_glyph_cache*
  vl_map_ptr_to_ptr transfer_tables;    // "TR" object -> pdf_transfer_table*
};

// The table computed from a "TR" object (not cached); null as above.
pdf_transfer_table* pdf_build_transfer_table(pdf_object* transfer);

// Draws one image object for a render status.
class pdf_image_painter {
 public:
  pdf_image_painter() = default;
  ~pdf_image_painter() { release(); }
  pdf_image_painter(const pdf_image_painter&) = delete;
  pdf_image_painter& operator=(const pdf_image_painter&) = delete;

  // True when the caller must call continue_draw.
  bool start(pdf_render_status* status, const pdf_pageobject_image* object, const vl_matrix& matrix,
             bool std_colorspaces, int32_t blend_type);
  // True while still running.
  bool continue_draw(vli_pause* pause);
  // Cancels a running job and frees what the painter owns.
  void release();

  // The bitmap, mask and matte of an image object, through `cache` when
  // given (the result then belongs to the cache).
  static pdf_image_load_result load_image(const pdf_pageobject_image* object, pdf_page_render_cache* cache,
                                          bool std_colorspaces);

  int32_t result = 1;  // 0: the caller draws the object through a buffer
  pdf_render_status* status = nullptr;
  int32_t state = 0;   // 0 none running, 2 transformer, 3 driver job
  vl_matrix image_matrix;
  pdf_image_load_result loaded;
  const vl_dib_source* bitmap = nullptr;
  vl_dib* own_copy = nullptr;               // colour mode 1 copy, owned
  pdf_transfered_dib* transfered = nullptr;  // transfer view, owned
  int32_t alpha = 255;
  uint32_t mask_color = 0;
  int32_t stretch_flags = 0;
  vl_image_transformer* transformer = nullptr;  // owned
  void* driver_handle = nullptr;
  bool std_colorspaces = false;
  int32_t blend_type = 0;

 private:
  bool start_bitmap();
  void draw_mask_only();
  void draw_masked();
  void finish_transform();
  // Draws `source` onto a layer device through a nested painter.
  bool draw_layer(class vl_render_device* layer, const vl_dib_source* source, const vl_matrix& matrix,
                  uint32_t color);
};

// Fills the document hooks that create and destroy render data and page
// render caches, and the engine hooks of the engine-wide render data (call
// before the engine context is made for the latter).
void pdf_image_render_install_hooks();
