// Image objects of the page renderer: pdf_image_painter and the render
// status's image entry point.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_path_data.h"
#include "engine/graphics/vl_image_transformer.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_image_source.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_image_render.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"

namespace {

constexpr int64_t large_image_bytes = pdf_page_render_cache::large_image_bytes;

// Image space is the unit square, so its mapped corners give the device area that the image
// touches, widened to whole pixels.
vl_rect outer_rect_of(const vl_matrix& m) {
  vl_float_rect unit(0, 1, 0, 1);
  m.transform_rect(unit);
  return unit.get_outer_rect();
}

// Since the image is a unit square, b and c are the pixels by which its edges lean over the whole
// image. With a = 200 and b = 0.4 the far edge is less than half a pixel off, and plain stretching
// will do. A quarter turn has a and d at zero and is left to the transformer.
bool is_unrotated(const vl_matrix& m) {
  return std::fabs(m.b) < 0.5f && std::fabs(m.c) < 0.5f && m.a != 0 && m.d != 0;
}

// A colour's alpha scaled by a constant alpha below 255.
uint32_t scale_alpha(uint32_t argb, int32_t alpha) {
  if (alpha >= 255) return argb;
  const uint32_t a = (argb >> 24) * static_cast<uint32_t>(alpha) / 255;
  return (argb & 0xFFFFFFu) | a << 24;
}

bool filter_is_encoded_image(const pdf_object_stream* stream) {
  if (!stream || !stream->dict) return false;
  pdf_object* filter = pdf_object_dictionary::get_element_value(stream->dict, "Filter");
  auto is_image_codec = [](const vl_bytestring& name) { return name == "DCTDecode" || name == "JPXDecode"; };
  if (pdf_object_array* array = pdf_object::get_array(filter)) {
    for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i)
      if (is_image_codec(pdf_object_array::get_string(array, i))) return true;
    return false;
  }
  return filter && is_image_codec(pdf_object::get_string(filter));
}

// Stores a loaded source in the cache: large images keep the decoding
// source, others a plain copy (the source is then freed). Null when the
// copy cannot be made (the source is freed too).
vl_dib_source* keep_for_cache(vl_dib_source* source) {
  if (!source) return nullptr;
  if (static_cast<int64_t>(source->pitch) * source->height >= large_image_bytes) return source;
  vl_dib* copy = source->clone();
  vl_delete(source);
  return copy;
}

}  // namespace

// ---- loading ----

pdf_image_load_result pdf_image_painter::load_image(const pdf_pageobject_image* object, pdf_page_render_cache* cache,
                                                    bool std_colorspaces) {
  pdf_image_load_result out;
  const pdf_image* image = object ? object->image : nullptr;
  if (!image || !image->stream) return out;
  pdf_doc_page_data* page_data = image->document ? image->document->get_page_data() : nullptr;
  pdf_object_dictionary* resources = cache && cache->page ? cache->page->resources : nullptr;

  // load may have produced a mask before it failed, so both objects are freed here and the
  // reference is cleared; the callers then have nothing to clean up.
  auto load_source = [&](pdf_image_source*& mask, uint32_t& matte) -> pdf_image_source* {
    auto* source = vl_new<pdf_image_source>();
    if (!source) return nullptr;
    if (!source->load(page_data, image->stream, &mask, &matte, resources, std_colorspaces)) {
      vl_delete(source);
      vl_delete(mask);
      mask = nullptr;
      return nullptr;
    }
    return source;
  };

  if (!cache) {
    pdf_image_source* mask = nullptr;
    // All bits set means that there is no matte; draw_masked tests for the same value.
    uint32_t matte = 0xFFFFFFFFu;
    out.bitmap = load_source(mask, matte);
    if (out.bitmap) {
      out.mask = mask;
      out.matte = matte;
    }
    return out;
  }

  // Held until return, so two renders sharing the cache cannot both decode the stream into one
  // entry.
  vl_lock_guard guard(cache->lock);
  pdf_image_cache_entry* entry = cache->get_entry(image->stream);
  if (!entry) return out;
  if (!entry->bitmap) {
    // An entry left empty by an earlier failure is loaded again.
    pdf_image_source* mask = nullptr;
    uint32_t matte = 0xFFFFFFFFu;
    pdf_image_source* source = load_source(mask, matte);
    if (!source) return out;
    vl_dib_source* bitmap = keep_for_cache(source);
    vl_dib_source* kept_mask = mask ? keep_for_cache(mask) : nullptr;
    // All or nothing. An entry with a bitmap but no mask would pass the test above on the next
    // load, and the image would then be drawn without its transparency. keep_for_cache has
    // consumed both sources, so only the kept objects are left to delete.
    if (!bitmap || (mask && !kept_mask)) {
      vl_delete(bitmap);
      vl_delete(kept_mask);
      return out;
    }
    entry->bitmap = bitmap;
    entry->mask = kept_mask;
    entry->matte = matte;
  }
  out.bitmap = entry->bitmap;
  out.mask = entry->mask;
  out.matte = entry->matte;
  // The entry keeps ownership; the flag stops release from deleting what other painters may still
  // use.
  out.cached = 1;
  return out;
}

// ---- start ----

bool pdf_image_painter::start(pdf_render_status* render_status, const pdf_pageobject_image* object,
                              const vl_matrix& matrix, bool std_spaces, int32_t blend) {
  // Runs before the new status is stored, because cancelling a driver job left from an earlier
  // start needs the old status and its device.
  release();
  // Success is assumed: a hidden or unloadable image returns false with result still 1. The return
  // value only says whether continue_draw has work left, while result 0 reports a draw that could
  // not be done.
  result = 1;
  status = render_status;
  std_colorspaces = std_spaces;
  blend_type = blend;
  const pdf_image* image = object ? object->image : nullptr;
  if (!status || !status->device || !image) return false;
  const pdf_render_options& options = status->options;
  if (image->optional_content && options.oc_test && !options.oc_test->check_oc(image->optional_content))
    return false;

  image_matrix = object->matrix;
  image_matrix.concat(matrix);
  // Inline images are not cached: their streams live with the page's
  // objects, and a later parse may reuse the address of a freed one.
  pdf_page_render_cache* cache = status->context && !image->is_inline ? status->context->render_cache : nullptr;
  loaded = load_image(object, cache, std_colorspaces);
  if (!loaded.bitmap) return false;
  bitmap = loaded.bitmap;

  pdf_generalstate_data* general = object->general_state.get();
  alpha = 255;
  if (general) {
    // Clamped first, so an out-of-range value cannot leave 0 to 255; 0.5 becomes lround(127.5) =
    // 128.
    const float a = std::fmin(std::fmax(general->fill_alpha, 0.0f), 1.0f);
    alpha = static_cast<int32_t>(std::lround(a * 255.0f));
  }

  if (options.color_mode == 3) {
    draw_mask_only();
    return false;
  }

  // A stencil mask takes the fill colour, which already carries the
  // transfer function; only colour images pass through the tables.
  if (general && general->transfer_func && !bitmap->is_mask()) {
    auto* table = static_cast<const pdf_transfer_table*>(general->transfer_table);
    if (!table) {
      pdf_doc_render_data* data = image->document ? image->document->get_render_data() : nullptr;
      table = data ? data->get_transfer_table(general->transfer_func) : nullptr;
      general->transfer_table = const_cast<pdf_transfer_table*>(table);
    }
    if (table && !table->identity) {
      // A cached bitmap is only lent to the view; one of our own is handed over, or release would
      // delete it a second time.
      const bool owns = !loaded.cached;
      transfered = pdf_transfered_dib_wrap(const_cast<vl_dib_source*>(bitmap), owns, table);
      // An owned bitmap now belongs to the view (or is gone with it).
      if (owns) loaded.bitmap = nullptr;
      if (!transfered) return false;
      bitmap = transfered;
    }
  }

  if (bitmap->is_mask()) {
    // The fill colour carries the fill alpha already; applying the constant
    // alpha again would square it.
    mask_color = status->get_fill_argb(object, false);
    alpha = 255;
  } else if (options.color_mode == 1) {
    // Recoloured in a copy because the bitmap may belong to the cache, where the change would show
    // in later draws.
    own_copy = bitmap->clone();
    if (!own_copy) return false;
    // A format that cannot be recoloured is drawn as it is.
    (void)own_copy->convert_colors(options.fore_color, options.back_color);
    bitmap = own_copy;
  }

  stretch_flags = 0;
  if (options.flags & PDF_RENDER_IMAGE_FLAG_4)
    stretch_flags = VL_STRETCH_QUICK;
  else if (options.flags & PDF_RENDER_IMAGE_FLAG_40)
    stretch_flags = 0x40;
  if (image->interpolate) stretch_flags |= VL_STRETCH_BILINEAR;
  if (status->not_display && filter_is_encoded_image(image->stream)) stretch_flags |= 0x1000;

  if (loaded.mask) {
    draw_masked();
    return false;
  }
  return start_bitmap();
}

// ---- plain bitmaps ----

bool pdf_image_painter::start_bitmap() {
  // Tries the driver's own image path first, then a driver stretch for upright images, then
  // scaling or transforming in software. Only a driver job or a transformer returns true; the
  // other routes are finished on return.
  vl_render_device* device = status->device;
  if (!(stretch_flags & VL_STRETCH_QUICK) && !(stretch_flags & 0x40) && bitmap->bpp > 1 &&
      static_cast<int64_t>(bitmap->bpp / 8) * bitmap->width * bitmap->height > large_image_bytes)
    stretch_flags |= VL_STRETCH_QUICK;

  // The driver's own image path blends normally only.
  if (blend_type == 0) {
    void* handle = nullptr;
    const bool accepted =
        device->start_dibits(bitmap, alpha, mask_color, &image_matrix, stretch_flags, handle, 0, blend_type);
    // A driver that made a job owns the draw even when it reports false
    // (small images are finished by the start itself): drawing again here
    // would paint the image twice.
    if (handle) {
      driver_handle = handle;
      state = 3;
      return true;
    }
    if (accepted) return false;
  }

  const vl_rect rect = outer_rect_of(image_matrix);
  if (is_unrotated(image_matrix)) {
    // A negative size asks for mirroring, and the start point then moves to the opposite edge.
    // Device y grows downward while image y grows upward, so d > 0 is the flipped case. With a =
    // -100 and a rect from 50 to 150, w is -100 and x is 150.
    const int32_t w = image_matrix.a < 0 ? -rect.width() : rect.width();
    const int32_t h = image_matrix.d > 0 ? -rect.height() : rect.height();
    const int32_t x = w < 0 ? rect.right : rect.left;
    const int32_t y = h < 0 ? rect.bottom : rect.top;
    vl_rect clip = device->clip_box;
    clip.intersect(rect);
    if (clip.is_empty()) return false;
    // The driver gets the normalised destination as clip, which also
    // serves mirrored images.
    if (!bitmap->is_mask() && !bitmap->has_alpha() && alpha == 255) {
      if (device->driver && device->driver->stretch_dibits(bitmap, 0, x, y, w, h, &clip, stretch_flags, 0, nullptr,
                                                           blend_type))
        return false;
    } else if (bitmap->is_mask()) {
      if (device->driver && device->driver->stretch_dibits(bitmap, scale_alpha(mask_color, alpha), x, y, w, h,
                                                           &clip, stretch_flags, 0, nullptr, blend_type))
        return false;
    }
    // Software compositing is kept off devices that are not displays; result 0 lets the caller
    // know the image was not drawn.
    if (status->not_display) {
      result = 0;
      return false;
    }
    // The stretch yields just the visible part, measured from the corner of the full destination.
    // With rect.left 10 and clip.left 25 the part starts at 15, and it is placed at clip.left
    // again.
    const vl_rect relative(clip.left - rect.left, clip.top - rect.top, clip.right - rect.left,
                           clip.bottom - rect.top);
    vl_dib_holder stretched(bitmap->stretch_to(w, h, stretch_flags, &relative));
    if (!stretched) return false;
    status->composite_bitmap(stretched.get(), clip.left, clip.top, mask_color, alpha, blend_type, 0);
    return false;
  }

  if (status->not_display) {
    result = 0;
    return false;
  }
  vl_rect clip = device->clip_box;
  clip.intersect(rect);
  transformer = vl_new<vl_image_transformer>();
  if (!transformer) return false;
  if (!transformer->start(bitmap, image_matrix, stretch_flags, &clip)) {
    vl_delete(transformer);
    transformer = nullptr;
    return false;
  }
  state = 2;
  return true;
}

// Returns true while work is left, so the caller can pause and come back. State 2 is a transformer
// run and state 3 a driver job; in other states nothing is pending.
bool pdf_image_painter::continue_draw(vli_pause* pause) {
  if (state == 2) {
    if (transformer->continue_transform(pause)) return true;
    finish_transform();
    return false;
  }
  if (state == 3) {
    if (status->device->continue_dibits(driver_handle, pause)) return true;
    state = 0;
    return false;
  }
  return false;
}

void pdf_image_painter::finish_transform() {
  state = 0;
  vl_dib_holder done(transformer->detach_result());
  const int32_t left = transformer->result_left();
  const int32_t top = transformer->result_top();
  vl_delete(transformer);
  transformer = nullptr;
  if (!done) return;
  vl_render_device* device = status->device;
  bool ok;
  // A mask has no colour of its own and goes to the driver with the fill colour. For other bitmaps
  // the constant alpha is first worked into the pixels, as set_dibits takes no alpha.
  if (done->is_mask()) {
    ok = device->driver && device->driver->set_dibits(done.get(), scale_alpha(mask_color, alpha),
                                                      vl_rect(0, 0, done->width, done->height), left, top,
                                                      blend_type, 0, nullptr);
  } else {
    ok = alpha >= 255 || done->multiply_alpha(alpha);
    ok = ok && device->set_dibits(done.get(), left, top, blend_type);
  }
  if (!ok) result = 0;
}

// ---- alpha-only rendering ----

void pdf_image_painter::draw_mask_only() {
  vl_render_device* device = status->device;
  // The target holds alpha as gray: alpha 128 gives the opaque colour 0xFF808080.
  const uint32_t color = 0xFF000000u | static_cast<uint32_t>(alpha) * 0x010101u;
  // Coverage comes from a separate soft mask, a stencil mask or the
  // bitmap's own alpha; an opaque image covers its whole square.
  const vl_dib_source* coverage = nullptr;
  vl_dib_holder extracted;
  if (loaded.mask) {
    coverage = loaded.mask;
  } else if (bitmap->is_mask()) {
    coverage = bitmap;
  } else if (bitmap->has_alpha()) {
    // An alpha mask stored beside the pixels is borrowed, while one made here belongs to extracted
    // and is freed on return.
    if (bitmap->alpha_mask) {
      coverage = bitmap->alpha_mask;
    } else {
      extracted.reset(bitmap->get_alpha_mask());
      coverage = extracted.get();
    }
    if (!coverage) return;
  }
  // When extracted already owns the coverage, the converted copy is made before reset frees the
  // old one, so the source stays valid during the conversion.
  if (coverage && !coverage->is_mask()) {
    // A gray soft mask read as coverage.
    extracted.reset(coverage->clone_convert(VL_DIB_8BPP_MASK));
    coverage = extracted.get();
    if (!coverage) return;
  }
  if (!coverage) {
    vl_path_data square;
    if (!square.append_rect(0, 0, 1, 1)) return;
    (void)device->draw_path(&square, &image_matrix, nullptr, color, 0, VL_FILL_WINDING);
    return;
  }
  if (!device->driver) return;
  const vl_rect rect = outer_rect_of(image_matrix);
  vl_rect clip = device->clip_box;
  clip.intersect(rect);
  if (clip.is_empty()) return;
  if (!is_unrotated(image_matrix)) {
    vl_image_transformer job;
    if (!job.start(coverage, image_matrix, stretch_flags, &clip)) return;
    while (job.continue_transform(nullptr)) {
    }
    vl_dib_holder done(job.detach_result());
    if (done)
      (void)device->driver->set_dibits(done.get(), color, vl_rect(0, 0, done->width, done->height),
                                       job.result_left(), job.result_top(), 0, 0, nullptr);
    return;
  }
  const int32_t w = image_matrix.a < 0 ? -rect.width() : rect.width();
  const int32_t h = image_matrix.d > 0 ? -rect.height() : rect.height();
  (void)device->driver->stretch_dibits(coverage, color, w < 0 ? rect.right : rect.left,
                                       h < 0 ? rect.bottom : rect.top, w, h, &clip, stretch_flags, 0, nullptr, 0);
}

// ---- separate soft masks ----

bool pdf_image_painter::draw_layer(vl_render_device* layer, const vl_dib_source* source, const vl_matrix& matrix,
                                   uint32_t color) {
  pdf_render_status nested;
  if (!nested.init(status->level + 1, status->context, layer, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false,
                   true, nullptr, 0))
    return false;
  pdf_image_painter painter;
  // Filled in by hand in place of start: loaded stays empty, so the painter borrows source without
  // owning it. Alpha is 255 because draw_masked applies the constant alpha once, at the end.
  painter.status = &nested;
  painter.bitmap = source;
  painter.image_matrix = matrix;
  painter.alpha = 255;
  painter.mask_color = color;
  painter.stretch_flags = stretch_flags;
  painter.std_colorspaces = true;
  if (painter.start_bitmap())
    while (painter.continue_draw(nullptr)) {
    }
  return painter.result != 0;
}

// The image and its mask can differ in resolution, so each is drawn into a layer of the same size
// with the same matrix. After that pixel (x, y) of one matches (x, y) of the other.
void pdf_image_painter::draw_masked() {
  vl_render_device* device = status->device;
  if (status->not_display) {
    result = 0;
    return;
  }
  vl_rect rect = outer_rect_of(image_matrix);
  rect.intersect(device->clip_box);
  if (rect.is_empty()) return;
  vl_matrix layer_matrix = image_matrix;
  // Moves the origin to the layer's corner: with e = 120 and rect.left = 100, e becomes 20.
  layer_matrix.e -= static_cast<float>(rect.left);
  layer_matrix.f -= static_cast<float>(rect.top);

  vl_render_device image_layer;
  if (!image_layer.create(rect.width(), rect.height(), VL_DIB_RGB32, 0, nullptr)) return;
  image_layer.target->clear(0xFFFFFFFFu);
  if (!draw_layer(&image_layer, bitmap, layer_matrix, 0)) return;

  vl_render_device mask_layer;
  if (!mask_layer.create(rect.width(), rect.height(), VL_DIB_8BPP_RGB, 0, nullptr)) return;
  // Zero means transparent, so the image layer's white background outside the image disappears
  // when the mask is applied.
  mask_layer.target->clear(0);
  if (!draw_layer(&mask_layer, loaded.mask, layer_matrix, 0xFFFFFFFFu)) return;

  vl_dib* pixels = image_layer.target;
  vl_dib* coverage = mask_layer.target;
  if (loaded.matte != 0xFFFFFFFFu) {
    // Colours were premultiplied against the matte: undo it where the
    // mask is not zero.
    const int32_t matte[3] = {static_cast<int32_t>(loaded.matte & 0xFF), static_cast<int32_t>(loaded.matte >> 8 & 0xFF),
                              static_cast<int32_t>(loaded.matte >> 16 & 0xFF)};
    for (int32_t y = 0; y < pixels->height; ++y) {
      uint8_t* row = pixels->get_scanline(y);
      const uint8_t* m = coverage->get_scanline(y);
      for (int32_t x = 0; x < pixels->width; ++x) {
        if (m[x] == 0) continue;
        for (int32_t c = 0; c < 3; ++c) {
          // Solves stored = matte + (colour - matte) * m / 255 for the colour. With matte 0,
          // stored 64 and mask 128 the result is 64 * 255 / 128 = 127. Rounding in the scaled
          // layers can push it out of range, hence the clamp below.
          int32_t v = matte[c] + (row[4 * x + c] - matte[c]) * 255 / m[x];
          row[4 * x + c] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
      }
    }
  }
  if (!coverage->convert_format(VL_DIB_8BPP_MASK)) return;
  if (!pixels->multiply_alpha_mask(coverage)) return;
  // Constant alpha comes last, on top of the mask, and the blend type is used only when the
  // finished layer goes to the device.
  if (alpha < 255 && !pixels->multiply_alpha(alpha)) return;
  (void)device->set_dibits(pixels, rect.left, rect.top, blend_type);
}

// ---- release ----

void pdf_image_painter::release() {
  // Users go before what they use: the driver job and the transformer may still read the bitmap,
  // so they end before any bitmap is deleted.
  if (driver_handle && status && status->device) status->device->cancel_dibits(driver_handle);
  driver_handle = nullptr;
  vl_delete(transformer);
  transformer = nullptr;
  vl_delete(own_copy);
  own_copy = nullptr;
  // The view deletes a bitmap it owns (one that did not come from the cache).
  vl_delete(transfered);
  transfered = nullptr;
  if (!loaded.cached) {
    vl_delete(loaded.bitmap);
    vl_delete(loaded.mask);
  }
  loaded = pdf_image_load_result();
  bitmap = nullptr;
  state = 0;
}

// ---- render status ----

void pdf_render_status::held_image_painter::reset(pdf_image_painter* next) {
  // Resetting to the painter already held must not delete it. Otherwise the old one is freed and
  // next, which may be null, is owned from here on.
  if (painter == next) return;
  vl_delete(painter);
  painter = next;
}

bool pdf_render_status::process_image(const pdf_pageobject_image* object, const vl_matrix& matrix) {
  pdf_image_painter painter;
  if (painter.start(this, object, matrix, std_colorspaces, blend_type))
    while (painter.continue_draw(nullptr)) {
    }
  return painter.result != 0;
}
