// Pattern and shading fills: the device is clipped to the painted area, then
// the clip box is covered with the pattern, either cell by cell through
// nested statuses or from one cell bitmap replicated on the lattice; shadings
// are rasterised into an off-screen bitmap of bounded resolution.
#include <cmath>
#include <cstring>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_colorspace.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_mesh.h"
#include "engine/render/pdf_patch.h"
#include "engine/render/pdf_pattern.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"
#include "engine/render/pdf_shading_raster.h"

namespace {

// Tiny steps over a large clip would give billions of cells. A fill whose
// lattice needs more work than this draws nothing: cells drawn as content
// (each a nested render over the clip) are counted, replicated cells by the
// pixels they cover, allowing for cells that overlap many times over.
constexpr double max_content_cells = 1e4;
constexpr double min_pixel_budget = 4e7;
constexpr double overlap_allowance = 64;

// Shading bitmaps are limited to this resolution of the device.
constexpr int32_t shading_dpi_cap = 150;

const pdf_colorstate_data* colors_of(const pdf_graphic_states& states) {
  return states.color_state ? states.color_state->colors : nullptr;
}

// round(alpha * 255), half away from zero; 255 without a general state.
int32_t alpha_of(const pdf_pageobject* object, bool stroke) {
  const pdf_generalstate_data* general = object->general_state.get();
  if (!general) return 255;
  const float a = stroke ? general->stroke_alpha : general->fill_alpha;
  // The negated test also sends a NaN alpha to 0.
  if (!(a > 0)) return 0;
  if (a >= 1) return 255;
  return static_cast<int32_t>(std::lround(a * 255.0f));
}

// Device y grows downward, so top is the smaller y and goes where the float rect takes its lower
// bound.
vl_float_rect float_rect_of(const vl_rect& r) {
  return vl_float_rect(static_cast<float>(r.left), static_cast<float>(r.right), static_cast<float>(r.top),
                       static_cast<float>(r.bottom));
}

int32_t round_half_away(double v) { return static_cast<int32_t>(std::lround(v)); }

// Integer part toward zero, minus one for a value left of the origin (as
// the exact grid counts cells).
int32_t grid_index(int32_t position, int32_t origin, int32_t size, bool strict) {
  // Division truncates toward zero, so positions left of the origin need the extra step. With
  // origin 20 and size 10, position 5 gives -15 / 10 = -1 and then -2, the cell from 0 to 10. When
  // strict is false a position equal to the origin also steps back, as a right edge at 20 touches
  // only the cell ending there.
  int32_t index = (position - origin) / size;
  if (strict ? position < origin : position <= origin) --index;
  return index;
}

}  // namespace

void pdf_render_status::draw_pattern_paint(const pdf_pageobject_path* object, const vl_matrix& matrix,
                                           bool stroke) {
  const pdf_colorstate_data* colors = colors_of(*object);
  if (!colors) return;
  const pdf_color& color = stroke ? colors->stroke : colors->fill;
  if (!color.space || color.space->family != pdf_colorspace::family_pattern || !color.buffer) return;
  pdf_pattern* pattern = static_cast<const pdf_pattern_color_record*>(color.buffer)->pattern;
  if (!pattern) return;
  if (pattern->pattern_type == pdf_pattern_tiling)
    draw_tiling_pattern(static_cast<pdf_tiling_pattern*>(pattern), object, matrix, stroke);
  else if (pattern->pattern_type == pdf_pattern_shading)
    draw_shading_pattern(static_cast<pdf_shading_pattern*>(pattern), object, matrix, stroke);
}

// Narrows the clip to the filled path or to the outline of its stroke. The caller must have saved
// the device state, since the clip stays until restore_state, and clip_box is refreshed because
// callers read it right after a true return.
bool pdf_render_status::select_clip_path(const pdf_pageobject_path* object, const vl_matrix& matrix,
                                         bool stroke) {
  const pdf_path_record* path = object->path.get();
  if (!path || !device) return false;
  vl_matrix m = object->matrix;
  m.concat(matrix);
  const bool done = stroke ? device->set_clip_path_stroke(path, &m, object->graph_state.get())
                           : device->set_clip_path_fill(path, &m, object->fill_mode);
  if (done) device->refresh_clip_box();
  return done;
}

// Makes the states an uncoloured cell starts from: its content may both fill and stroke, so the
// one painting colour goes into both refs of a copy. The caller deletes the copy; without a colour
// buffer it is returned unchanged.
pdf_graphic_states* pdf_render_status::clone_states_for_pattern(const pdf_graphic_states* states,
                                                                bool stroke) const {
  if (!states) return nullptr;
  auto* copy = vl_new<pdf_graphic_states>();
  if (!copy) return nullptr;
  copy->copy_from(*states);
  const pdf_colorstate_data* colors = colors_of(*states);
  if (!colors || !(stroke ? colors->stroke.buffer : colors->fill.buffer)) return copy;
  const int32_t ref = stroke ? colors->stroke_ref : colors->fill_ref;
  pdf_colorstate_holder* holder = copy->color_state.get_modify();
  if (holder && holder->colors) {
    holder->colors->fill_ref = ref;
    holder->colors->stroke_ref = ref;
  }
  return copy;
}

void pdf_render_status::draw_tiling_pattern(pdf_tiling_pattern* pattern, const pdf_pageobject_path* object,
                                            const vl_matrix& matrix, bool stroke) {
  if (!pattern || !object || !device || level >= max_level || !pattern->load()) return;
  // A cell that paints with its own pattern (directly or through others)
  // would recurse: such a fill draws nothing.
  pdf_pattern_draw_guard guard(pattern);
  if (guard.refused()) return;
  // From here each exit has to restore the state, or the path's clip would stay on the device for
  // later objects.
  device->save_state();
  if (!select_clip_path(object, matrix, stroke) || device->clip_box.is_empty()) {
    device->restore_state(false);
    return;
  }
  const vl_rect clip_box = device->clip_box;
  // The lattice hangs on the pattern matrix and the caller's matrix, without the object's own, so
  // neighbouring objects painted with the same pattern line up.
  vl_matrix m = pattern->pattern_matrix;
  m.concat(matrix);
  const vl_float_rect& bbox = pattern->bbox;
  // A zero step would divide by zero: the cell's own size stands in.
  const double x_step = pattern->x_step != 0 ? pattern->x_step : std::fabs(bbox.right - bbox.left);
  const double y_step = pattern->y_step != 0 ? pattern->y_step : std::fabs(bbox.top - bbox.bottom);
  // Still zero when the box has no extent either; the negated comparisons also catch NaN.
  if (!(x_step > 0) || !(y_step > 0) || !std::isfinite(x_step) || !std::isfinite(y_step)) {
    device->restore_state(false);
    return;
  }
  // Exact means that cells abut without gaps: the box starts at the origin, is as large as the
  // step, and lies along the axes or a quarter turn from them, within one part in a thousand. Such
  // cells are laid out in whole device pixels below. The 1e9 bound keeps the rounded origin inside
  // 32 bits.
  const bool exact = std::fabs(m.e) < 1e9f && std::fabs(m.f) < 1e9f && bbox.left == 0 && bbox.bottom == 0 &&
                     bbox.right == static_cast<float>(x_step) && bbox.top == static_cast<float>(y_step) &&
                     ((std::fabs(m.b * 1000) < std::fabs(m.a) && std::fabs(m.c * 1000) < std::fabs(m.d)) ||
                      (std::fabs(m.a * 1000) < std::fabs(m.b) && std::fabs(m.d * 1000) < std::fabs(m.c)));

  vl_float_rect cell_box = bbox;
  m.transform_rect(cell_box);
  // Rounded up so that the bitmap takes in the whole cell: 10.4 pixels need 11.
  const double cell_w = std::ceil(static_cast<double>(cell_box.right) - cell_box.left);
  const double cell_h = std::ceil(static_cast<double>(cell_box.top) - cell_box.bottom);
  if (!std::isfinite(cell_w) || !std::isfinite(cell_h)) {
    device->restore_state(false);
    return;
  }
  // Larger than any device: such cells are drawn as content, cell by cell.
  constexpr double size_cap = 1 << 30;
  const int64_t w = cell_w < 1 ? 1 : static_cast<int64_t>(cell_w < size_cap ? cell_w : size_cap);
  const int64_t h = cell_h < 1 ? 1 : static_cast<int64_t>(cell_h < size_cap ? cell_h : size_cap);

  // The clip is taken back to pattern space to find the cells that touch it. With a box from 0 to
  // 10, step 10 and a clip from 25 to 47, i runs from ceil(1.5) = 2 to floor(4.7) = 4.
  vl_float_rect clip = float_rect_of(clip_box);
  m.get_inverse().transform_rect(clip);
  const double i_first = std::ceil((clip.left - bbox.right) / x_step);
  const double i_last = std::floor((clip.right - bbox.left) / x_step);
  const double j_first = std::ceil((clip.bottom - bbox.top) / y_step);
  const double j_last = std::floor((clip.top - bbox.bottom) / y_step);
  const double columns = i_last - i_first + 1;
  const double rows = j_last - j_first + 1;
  const double clip_w = clip_box.width(), clip_h = clip_box.height();
  const double cell_area = static_cast<double>(w) * static_cast<double>(h);
  // A cell wider, taller or larger in area than the clip box would need a bitmap bigger than what
  // can be seen, so its content is drawn straight to the device. For the bitmap route this bounds
  // the cell by the clip.
  const bool by_content =
      clip_w < static_cast<double>(w) || clip_h < static_cast<double>(h) || clip_w * clip_h < cell_area;
  const double cells = columns * rows;
  // For a clip of 1000 by 1000 the pixel budget is 64 * 1e6 = 6.4e7; for 500 by 500 the product is
  // 1.6e7 and the floor of 4e7 applies.
  const bool too_many =
      by_content ? cells > max_content_cells
                 : cells * cell_area > std::fmax(min_pixel_budget, overlap_allowance * clip_w * clip_h);
  // Cell indices far from the origin cannot be counted in integers.
  constexpr double index_limit = 1 << 30;
  const bool indexable = std::fabs(i_first) < index_limit && std::fabs(i_last) < index_limit &&
                         std::fabs(j_first) < index_limit && std::fabs(j_last) < index_limit;
  if (!indexable || !std::isfinite(columns) || !std::isfinite(rows) || columns < 1 || rows < 1 || too_many) {
    device->restore_state(false);
    return;
  }
  const auto i0 = static_cast<int32_t>(i_first), i1 = static_cast<int32_t>(i_last);
  const auto j0 = static_cast<int32_t>(j_first), j1 = static_cast<int32_t>(j_last);

  if (by_content) {
    pdf_graphic_states* states = pattern->colored ? nullptr : clone_states_for_pattern(object, stroke);
    const auto group = static_cast<int32_t>(pattern->form->transparency);
    for (int32_t i = i0; i <= i1 && !stopped; ++i) {
      for (int32_t j = j0; j <= j1; ++j) {
        vl_matrix cell = matrix;
        const double dx = static_cast<double>(i) * x_step, dy = static_cast<double>(j) * y_step;
        // Only the translation of the caller's matrix changes: i and j steps go through the linear
        // part of m, whose own offset is left out.
        cell.e += static_cast<float>(m.a * dx + m.c * dy);
        cell.f += static_cast<float>(m.b * dx + m.d * dy);
        // Saved per cell, so that clips set by one cell's content do not reach the next.
        device->save_state();
        pdf_render_status nested;
        if (nested.init(level + 1, context, device, nullptr, nullptr, this, states, &options, group,
                        drop_objects, false, nullptr, 0))
          nested.render_object_list(pattern->form, cell);
        device->restore_state(false);
      }
    }
    vl_delete(states);
    device->restore_state(false);
    return;
  }

  // From here the cell is no larger than the clip box, so w and h fit.
  const auto cw = static_cast<int32_t>(w), ch = static_cast<int32_t>(h);
  pdf_page_render_cache* cache = context ? context->render_cache : nullptr;
  vl_dib_holder cell;
  // Cells under 16 pixels are rendered at 8 by 8 and then scaled down, as content drawn at so
  // small a size could fall between pixels. A cell of 3 by 5 takes that way; 4 by 4 is rendered
  // directly.
  if (static_cast<int64_t>(cw) * ch >= 16) {
    cell.reset(pdf_render_pattern_cell(pattern->document, cache, pattern, matrix, cw, ch, level));
  } else {
    vl_dib_holder small(pdf_render_pattern_cell(pattern->document, cache, pattern, matrix, 8, 8, level));
    if (small) cell.reset(small->stretch_to(cw, ch, 0));
  }
  if (!cell) {
    device->restore_state(false);
    return;
  }
  if (options.color_mode == 1) (void)cell->convert_colors(options.fore_color, options.back_color);
  const uint32_t paint =
      pattern->colored ? 0 : (stroke ? get_stroke_argb(object) : get_fill_argb(object, false));

  vl_dib screen;
  if (!screen.create(clip_box.width(), clip_box.height(), VL_DIB_ARGB)) {
    device->restore_state(false);
    return;
  }
  screen.clear(0);
  // Takes positions relative to the clip box, in 64 bits, so that far-off cells can be dropped
  // before the values are narrowed.
  auto put_cell = [&](int64_t x, int64_t y) {
    // One-pixel cells are written directly, which replaces the pixel in place of blending. For a
    // mask cell, coverage 128 and a paint alpha of 128 give 128 * 128 / 255 = 64.
    if (cw == 1 && ch == 1) {
      if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return;
      auto* pixel = reinterpret_cast<uint32_t*>(screen.get_scanline(static_cast<int32_t>(y))) + x;
      if (pattern->colored) {
        *pixel = cell->get_pixel(0, 0);
      } else {
        // The painting colour's own alpha counts here as it does for
        // larger cells painted through the mask.
        const uint32_t coverage = cell->get_scanline(0)[0];
        *pixel = (coverage * (paint >> 24) / 255) << 24 | (paint & 0xFFFFFF);
      }
      return;
    }
    if (x <= -cw || y <= -ch || x >= screen.width || y >= screen.height) return;
    const auto left = static_cast<int32_t>(x), top = static_cast<int32_t>(y);
    if (pattern->colored)
      (void)screen.composite_bitmap(left, top, cw, ch, cell.get(), 0, 0, 0, nullptr, 0);
    else
      (void)screen.composite_mask(left, top, cw, ch, cell.get(), paint, 0, 0, 0, nullptr, 0, 0);
  };

  if (exact) {
    // The origin is rounded once and cells then follow at whole multiples of cw and ch. A width of
    // 10.4 gives cells at 0, 11 and 22, each starting where the last one ends.
    const int32_t x0 = round_half_away(m.e), y0 = round_half_away(m.f);
    const int32_t first_col = grid_index(clip_box.left, x0, cw, true);
    const int32_t last_col = grid_index(clip_box.right, x0, cw, false);
    const int32_t first_row = grid_index(clip_box.top, y0, ch, true);
    const int32_t last_row = grid_index(clip_box.bottom, y0, ch, false);
    for (int32_t i = first_col; i <= last_col; ++i)
      for (int32_t j = first_row; j <= last_row; ++j)
        put_cell(static_cast<int64_t>(x0) + static_cast<int64_t>(i) * cw - clip_box.left,
                 static_cast<int64_t>(y0) + static_cast<int64_t>(j) * ch - clip_box.top);
  } else {
    const double bx = cell_box.left, by = cell_box.bottom;
    for (int32_t i = i0; i <= i1; ++i)
      for (int32_t j = j0; j <= j1; ++j) {
        const double dx = static_cast<double>(i) * x_step, dy = static_cast<double>(j) * y_step;
        // Each cell is rounded from its exact position, so errors do not add up over many columns;
        // neighbours may lie a pixel closer or further apart.
        put_cell(static_cast<int64_t>(std::lround(m.a * dx + m.c * dy + bx)) - clip_box.left,
                 static_cast<int64_t>(std::lround(m.b * dx + m.d * dy + by)) - clip_box.top);
      }
  }
  // The path clip is still in force here and trims the bitmap to the painted shape, so the restore
  // has to come after.
  composite_bitmap(&screen, clip_box.left, clip_box.top, 0, 255, 0, 0);
  device->restore_state(false);
}

void pdf_render_status::draw_shading_pattern(pdf_shading_pattern* pattern, const pdf_pageobject_path* object,
                                             const vl_matrix& matrix, bool stroke) {
  if (!pattern || !object || !device || !pattern->load()) return;
  device->save_state();
  // Without the clip the shading would flood the object's whole box.
  if (!select_clip_path(object, matrix, stroke) || device->clip_box.is_empty()) {
    device->restore_state(false);
    return;
  }
  vl_matrix m = pattern->pattern_matrix;
  m.concat(matrix);
  // Objects made for one draw (glyph outlines) carry no box: their clip
  // bounds them.
  vl_rect rect = device->clip_box;
  if (!(object->get_box() == vl_float_rect())) {
    vl_float_rect box = object->get_box();
    matrix.transform_rect(box);
    rect.intersect(box.get_outer_rect());
  }
  if (!rect.is_empty()) draw_shading(pattern, m, rect, alpha_of(object, stroke), options.color_mode == 3);
  device->restore_state(false);
}

// A shading object fills its box without a clip path of its own, and takes the object's matrix
// where a pattern takes the pattern's. Each exit returns true, so a shading that is hidden or
// cannot be loaded counts as handled.
bool pdf_render_status::process_shading(const pdf_pageobject_shading* object, const vl_matrix& matrix) {
  pdf_shading_pattern* shading = object->shading;
  if (!shading || !device) return true;
  vl_float_rect box = object->get_box();
  matrix.transform_rect(box);
  vl_rect rect = box.get_outer_rect();
  rect.intersect(device->clip_box);
  if (rect.is_empty() || !shading->load()) return true;
  vl_matrix m = object->matrix;
  m.concat(matrix);
  draw_shading(shading, m, rect, alpha_of(object, false), options.color_mode == 3);
  return true;
}

void pdf_render_status::draw_shading(pdf_shading_pattern* pattern, const vl_matrix& matrix,
                                     const vl_rect& area, int32_t alpha, bool alpha_only) {
  if (!pattern || !device || !device->driver || !pattern->colorspace) return;
  pdf_object_dictionary* dict = pattern->get_shading_dict();
  if (!dict) return;
  const pdf_colorspace* space = pattern->colorspace;

  uint32_t background = 0;
  if (!pattern->shading_only) {
    constexpr int32_t max_components = 32;
    const pdf_object_array* values = pdf_object_dictionary::get_array(dict, "Background");
    const int32_t n = space->components;
    // The component count must fit the fixed array and be covered by the values given; otherwise
    // the background stays transparent.
    if (values && n > 0 && n <= max_components && pdf_object_array::get_count(values) >= n) {
      float components[max_components] = {};
      for (int32_t i = 0; i < n; ++i) components[i] = pdf_object_array::get_number(values, i);
      float r = 0, g = 0, b = 0;
      if (space->get_rgb(components, r, g, b))
        background = 0xFF000000u | static_cast<uint32_t>(pdf_shading_channel_byte(r)) << 16 |
                     static_cast<uint32_t>(pdf_shading_channel_byte(g)) << 8 |
                     static_cast<uint32_t>(pdf_shading_channel_byte(b));
    }
  }

  vl_rect rect = area;
  // The box is in shading space. Cutting the area before the bitmap is made confines the
  // background to it as well.
  if (pdf_object_array* bbox = pdf_object_dictionary::get_array(dict, "BBox")) {
    vl_float_rect shading_box = pdf_object_array::get_rect(bbox);
    matrix.transform_rect(shading_box);
    rect.intersect(shading_box.get_outer_rect());
  }
  if (rect.is_empty()) return;

  // The buffer: device pixels, or fewer on a device above the dpi cap.
  vl_matrix buffer_matrix(1, 0, 0, 1, static_cast<float>(-rect.left), static_cast<float>(-rect.top));
  // May scale the matrix down, in which case the bitmap has fewer pixels than the area and is
  // stretched back when drawn. If it halves both axes, an area 600 wide needs a bitmap 300 wide.
  pdf_offscreen_buffer::limit_to_dpi(device->driver, shading_dpi_cap, buffer_matrix);
  vl_float_rect mapped = float_rect_of(rect);
  buffer_matrix.transform_rect(mapped);
  const vl_rect size = mapped.get_outer_rect();
  if (size.is_empty()) return;
  vl_dib bitmap;
  if (!bitmap.create(size.width(), size.height(), VL_DIB_ARGB)) return;
  bitmap.clear(background);

  // Joins both steps, so the rasterisers map shading coordinates straight to bitmap pixels.
  vl_matrix m = matrix;
  m.concat(buffer_matrix);
  pdf_function* const* functions = pattern->functions;
  const int32_t count = pattern->function_count;
  // Types 1 to 3 are described by the dictionary, while 4 to 7 read their mesh from the shading
  // object. An unknown type leaves just the background.
  switch (pattern->shading_type) {
    case 1:
      pdf_draw_function_shading(&bitmap, m, dict, functions, count, space, alpha);
      break;
    case 2:
      pdf_draw_axial_shading(&bitmap, m, dict, functions, count, space, alpha);
      break;
    case 3:
      pdf_draw_radial_shading(&bitmap, m, dict, functions, count, space, alpha);
      break;
    case 4:
      pdf_draw_freeform_mesh(&bitmap, m, pattern->shading_object, functions, count, space, alpha);
      break;
    case 5:
      pdf_draw_lattice_mesh(&bitmap, m, pattern->shading_object, functions, count, space, alpha);
      break;
    case 6:
    case 7:
      (void)pdf_draw_patch_mesh(pattern->shading_type == 7, &bitmap, m, pattern->shading_object, functions,
                                count, space, alpha);
      break;
    default:
      break;
  }
  if (alpha_only) (void)bitmap.load_channel(1, &bitmap);
  if (options.color_mode == 1) (void)bitmap.convert_colors(options.fore_color, options.back_color);

  if (device->render_caps & VL_RC_GET_BITS) {
    // At scale 1 the pixels are copied one to one; a reduced bitmap is enlarged to the area.
    if (buffer_matrix.a == 1 && buffer_matrix.d == 1)
      (void)device->set_dibits(&bitmap, rect.left, rect.top);
    else
      (void)device->stretch_dibits(&bitmap, rect.left, rect.top, rect.width(), rect.height());
    return;
  }
  // A device that cannot read its bits back gets the shading over a fresh
  // render of what lies below it.
  vl_dib below;
  if (!device->create_compatible_dib(&below, bitmap.width, bitmap.height)) return;
  // Page content below goes through the device matrix and then the same reduction as the shading,
  // so both line up in the buffer.
  vl_matrix background_matrix = device_matrix;
  background_matrix.concat(buffer_matrix);
  // If the render cannot be made, white stands in for the page.
  if (!context || !context->render_to_bitmap(&below, current_object, nullptr, &background_matrix))
    below.clear(0xFFFFFFFFu);
  if (below.composite_bitmap(0, 0, bitmap.width, bitmap.height, &bitmap, 0, 0, 0, nullptr, 0))
    (void)device->stretch_dibits(&below, rect.left, rect.top, rect.width(), rect.height());
}
