/*
 * Gives a font its FreeType face and turns glyphs into advances and paths. A face is made from the
 * caller's bytes or shared from the font manager, and the destructor gives it up by the matching
 * route. Width and path requests lock the face, restyle it, load the glyph and read the face's
 * single glyph slot, so the lock has to cover the whole sequence. A path is made by decomposing
 * the outline twice through the sink, first to count the points and then to store them.
 */
#include "engine/font/vl_font.h"

#include FT_OUTLINE_H
#include FT_MULTIPLE_MASTERS_H

#include <cstdlib>

#include "engine/base/vl_memory.h"
#include "engine/font/vl_font_cache.h"
#include "engine/font/vl_font_manager.h"
#include "engine/font/vl_font_mapper.h"

namespace {

// Rounded 100 x tan(angle) for 1 to 29 degrees.
constexpr int32_t k_italic_shear[29] = {2,  3,  5,  7,  9,  11, 12, 14, 16, 18, 19, 21, 23, 25, 27,
                                        29, 31, 32, 34, 36, 38, 40, 42, 45, 47, 49, 51, 53, 55};

constexpr int32_t k_bold_rows = 100;

// Rows 0 to 10 are given; later rows continue each table linearly (and so
// monotonically) up to its value at row 99, so that heavy weights never read
// past the end.
struct bold_table {
  int32_t row[k_bold_rows];
  constexpr bold_table(const int32_t (&first)[11], int32_t last) : row{} {
    for (int32_t i = 0; i < 11; ++i) row[i] = first[i];
    // Adding half the divisor rounds to nearest, and row 99 lands exactly on `last`. In the
    // outline table (16 to 46) row 30 is 16 + (30 * 20 * 2 + 89) / 178 = 23.
    for (int32_t i = 11; i < k_bold_rows; ++i)
      row[i] = first[10] + ((last - first[10]) * (i - 10) * 2 + (k_bold_rows - 11)) / (2 * (k_bold_rows - 11));
  }
};

constexpr int32_t k_outline_first[11] = {0, 3, 6, 7, 8, 9, 11, 12, 14, 15, 16};
constexpr int32_t k_shiftjis_first[11] = {0, 0, 1, 2, 3, 4, 5, 7, 8, 10, 11};
constexpr int32_t k_bitmap_first[11] = {0, 4, 7, 8, 9, 10, 12, 13, 15, 17, 18};
constexpr bold_table k_outline_bold(k_outline_first, 46);
constexpr bold_table k_shiftjis_bold(k_shiftjis_first, 60);
constexpr bold_table k_bitmap_bold(k_bitmap_first, 52);

// Clamps at both ends, so the result is a valid row for any weight: 300 gives 0, 700 gives 30, and
// 1500 gives 110, cut to 99.
int32_t bold_index(int32_t weight) {
  int32_t index = (weight - 400) / 10;
  if (index < 0) return 0;
  return index >= k_bold_rows ? k_bold_rows - 1 : index;
}

// Advance in 1/1000 em at the face's present axis coordinates: 1229 units of a 2048-unit em give
// 600. It overwrites the glyph slot, so a caller that wants an outline must load it afterwards.
int32_t unscaled_advance(FT_Face face, uint32_t glyph) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return 0;
  FT_Pos advance = face->glyph->metrics.horiAdvance;
  if (face->units_per_EM == 0) return static_cast<int32_t>(advance);
  return static_cast<int32_t>(advance * 1000 / face->units_per_EM);
}

// FreeType callbacks, in 26.6 units as given.
int cb_move(const FT_Vector* to, void* user) {
  static_cast<vl_outline_sink*>(user)->move_to(static_cast<float>(to->x), static_cast<float>(to->y));
  return 0;
}
int cb_line(const FT_Vector* to, void* user) {
  static_cast<vl_outline_sink*>(user)->line_to(static_cast<float>(to->x), static_cast<float>(to->y));
  return 0;
}
int cb_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
  static_cast<vl_outline_sink*>(user)->conic_to(static_cast<float>(c->x), static_cast<float>(c->y),
                                                static_cast<float>(to->x), static_cast<float>(to->y));
  return 0;
}
int cb_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<vl_outline_sink*>(user)->cubic_to(static_cast<float>(c1->x), static_cast<float>(c1->y),
                                                static_cast<float>(c2->x), static_cast<float>(c2->y),
                                                static_cast<float>(to->x), static_cast<float>(to->y));
  return 0;
}

}  // namespace

// Only the magnitude picks the entry, so -12 and 12 both read index 11 and give 21.
int32_t vl_italic_shear(int32_t angle) {
  if (angle == 0) return 0;
  int32_t magnitude = std::abs(angle);
  return magnitude >= 30 ? 58 : k_italic_shear[magnitude - 1];
}
int32_t vl_outline_bold_row(int32_t weight) { return k_outline_bold.row[bold_index(weight)]; }
int32_t vl_shiftjis_bold_row(int32_t weight) { return k_shiftjis_bold.row[bold_index(weight)]; }
int32_t vl_bitmap_bold_row(int32_t weight) { return k_bitmap_bold.row[bold_index(weight)]; }

// ---- outline sink ---------------------------------------------------------

void vl_outline_sink::add(float x, float y, int32_t flags) {
  // Points past the limit are counted but not stored, so a count above the limit marks an
  // incomplete path. Scaling happens here, and callers pass unscaled coordinates.
  if (path_ && count_ < limit_) path_->points[count_] = {x * scale_, y * scale_, flags};
  ++count_;
}

// Takes back a figure that is a move plus one line or one curve with all its points equal, by
// lowering the count so that the next figure overwrites it. Counting mode has no points to compare
// and drops nothing, so its count can exceed the stored one but not fall short of it.
void vl_outline_sink::drop_degenerate_figure() {
  if (!path_ || figure_start_ < 0 || figure_start_ >= count_ || count_ > limit_) return;
  const vl_path_point* p = path_->points + figure_start_;
  int32_t n = count_ - figure_start_;
  auto same = [&](int32_t i) { return p[i].x == p[0].x && p[i].y == p[0].y; };
  if (n == 2 && same(1)) {
    count_ -= 2;
  } else if (n == 4 && (p[1].flags & VL_PT_KIND) == VL_PT_BEZIERTO && same(1) && same(2) && same(3)) {
    count_ -= 4;
  }
}

void vl_outline_sink::move_to(float x, float y) {
  drop_degenerate_figure();
  // A new move ends the previous figure. If that figure was just dropped, the flag falls on an
  // earlier one that already has it.
  if (path_ && count_ > 0 && count_ <= limit_) path_->points[count_ - 1].flags |= VL_PT_CLOSE;
  figure_start_ = count_;
  add(x, y, VL_PT_MOVETO);
  cur_x_ = x;
  cur_y_ = y;
}

void vl_outline_sink::line_to(float x, float y) {
  add(x, y, VL_PT_LINETO);
  cur_x_ = x;
  cur_y_ = y;
}

void vl_outline_sink::conic_to(float cx, float cy, float x, float y) {
  // Raises the quadratic curve to a cubic of the same shape. From 0 with control 3 to end 6, the
  // cubic's controls are 2 and 4. This needs the start point, which is why each segment updates
  // the current position.
  add(cur_x_ + (cx - cur_x_) * 2 / 3, cur_y_ + (cy - cur_y_) * 2 / 3, VL_PT_BEZIERTO);
  add(cx + (x - cx) / 3, cy + (y - cy) / 3, VL_PT_BEZIERTO);
  add(x, y, VL_PT_BEZIERTO);
  cur_x_ = x;
  cur_y_ = y;
}

void vl_outline_sink::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  add(c1x, c1y, VL_PT_BEZIERTO);
  add(c2x, c2y, VL_PT_BEZIERTO);
  add(x, y, VL_PT_BEZIERTO);
  cur_x_ = x;
  cur_y_ = y;
}

void vl_outline_sink::finish() {
  drop_degenerate_figure();
  if (path_ && count_ > 0 && count_ <= limit_) path_->points[count_ - 1].flags |= VL_PT_CLOSE;
}

bool vl_outline_sink::decompose(const FT_Outline* outline) {
  static const FT_Outline_Funcs funcs = {cb_move, cb_line, cb_conic, cb_cubic, 0, 0};
  return FT_Outline_Decompose(const_cast<FT_Outline*>(outline), &funcs, this) == 0;
}

// ---- vl_font ----------------------------------------------------------------

vl_font::~vl_font() {
  if (face) {
    if (embedded) {
      // The cache finds its entries by face address, so they must go before the face does: a later
      // face at the same address would otherwise meet the old glyphs.
      vl_font_cache_forget_face(face);
      vl_ft_done_face(face);
    } else if (vl_font_manager* manager = vl_get_font_manager()) {
      manager->release_face(face);
    }
    face = nullptr;
  }
  vl_delete(subst);
  if (!aux_borrowed) vl_free(aux_buffer);
}

bool vl_font::load_substitute(vl_bytestring_view family, bool truetype, uint32_t pdf_flags, int32_t weight,
                              int32_t italic_angle, int32_t code_page, bool is_vertical) {
  vertical = is_vertical ? 1 : 0;
  embedded = 0;
  if (face || subst) return true;  // a font gets its face once
  subst = vl_new<vl_subst_font>();
  vl_font_manager* manager = vl_get_font_manager();
  if (!subst || !manager) return true;
  vl_lock_guard guard(manager->lock);
  if (!manager->get_library()) return true;
  // Sources are tried in order: the external mapper, the default mapper, then a standard face,
  // each only while nothing has been found.
  FT_Face found = nullptr;
  if (manager->external_mapper)
    found = manager->external_mapper->find_substitute_font(family, truetype, pdf_flags, weight, italic_angle,
                                                           code_page, subst);
  if (!found && manager->default_mapper)
    found = manager->default_mapper->find_substitute_font(family, truetype, pdf_flags, weight, italic_angle,
                                                          code_page, subst);
  if (!found && manager->default_mapper) {
    // Nothing installed answers to the name: text must still draw, in the
    // standard face the descriptor describes.
    const int32_t slot = vl_standard_slot_for(family, pdf_flags, weight, italic_angle);
    found = manager->default_mapper->get_builtin_face(slot);
    if (found) {
      subst->family = vl_bytestring_view(vl_standard_font_name(slot));
      subst->charset = 0;
    }
  }
  if (found) {
    face = found;
    font_data = found->stream ? found->stream->base : nullptr;
    font_size = found->stream ? static_cast<uint32_t>(found->stream->size) : 0;
  }
  return true;
}

bool vl_font::load_embedded(const uint8_t* data, uint32_t size, int32_t index) {
  if (face) return false;
  vl_font_manager* manager = vl_get_font_manager();
  if (!manager) return false;
  FT_Library library;
  {
    vl_lock_guard guard(manager->lock);
    library = manager->get_library();
  }
  FT_Face made = vl_ft_new_memory_face(library, data, size, index);
  if (!made) return false;
  face = made;
  font_data = data;
  font_size = size;
  embedded = 1;
  return true;
}

// Treats axis 0 as weight and axis 1 as width, in 16.16 fixed point. The coordinates stay set on a
// face that other fonts may share, so they are chosen again before each load. Measuring reuses the
// glyph slot, so this must come before the final load.
void vl_font::adjust_multiple_master(uint32_t glyph, int32_t wanted_width, int32_t weight) const {
  if (!face || !subst || !(subst->flags & VL_SUBST_MULTIPLE_MASTER)) return;
  FT_MM_Var* axes = nullptr;
  if (FT_Get_MM_Var(face, &axes) != 0 || !axes) return;
  if (axes->num_axis >= 2) {
    FT_Fixed coords[2];
    coords[0] = weight ? static_cast<FT_Fixed>(weight) * 65536 : axes->axis[0].def;
    if (wanted_width > 0) {
      FT_Fixed previous[2];
      bool have_previous = FT_Get_Var_Design_Coordinates(face, 2, previous) == 0;
      FT_Fixed min = axes->axis[1].minimum;
      FT_Fixed max = axes->axis[1].maximum;
      coords[1] = min;
      FT_Set_Var_Design_Coordinates(face, 2, coords);
      int32_t at_min = unscaled_advance(face, glyph);
      coords[1] = max;
      FT_Set_Var_Design_Coordinates(face, 2, coords);
      int32_t at_max = unscaled_advance(face, glyph);
      // Equal widths would make the division below divide by zero, so the earlier coordinates are
      // put back if they could be read.
      if (at_max == at_min) {
        if (have_previous) FT_Set_Var_Design_Coordinates(face, 2, previous);
        FT_Done_MM_Var(face->glyph->library, axes);
        return;
      }
      // Linear between the measured ends: with widths 400 and 800 at axis values 300 and 700, a
      // wanted width of 500 gives 300 + 100 * 400 / 400 = 400.
      coords[1] = min + static_cast<FT_Fixed>(static_cast<double>(wanted_width - at_min) *
                                              static_cast<double>(max - min) / (at_max - at_min));
    } else {
      coords[1] = axes->axis[1].def;
    }
    FT_Set_Var_Design_Coordinates(face, 2, coords);
  }
  FT_Done_MM_Var(face->glyph->library, axes);
}

int32_t vl_font::get_glyph_width(uint32_t glyph) const {
  if (!face) return 0;  // no external glyph provider is installed
  vl_lock_guard guard(vl_ft_face_lock(face));
  if (subst && (subst->flags & VL_SUBST_MULTIPLE_MASTER)) adjust_multiple_master(glyph, 0, subst->weight);
  return unscaled_advance(face, glyph);
}

vl_path_data* vl_font::get_glyph_path(uint32_t glyph, int32_t wanted_width) const {
  if (!face) return nullptr;  // no external glyph provider is installed
  vl_lock_guard guard(vl_ft_face_lock(face));
  // 64 pixels per em at 64 units per pixel make an em 4096 units, hence the sink's scale of 1/4096
  // below.
  vl_ft_set_64_ppem(face);
  FT_Matrix matrix = {0x10000, 0, 0, 0x10000};
  if (subst && subst->italic_angle) {
    FT_Fixed shear = static_cast<FT_Fixed>(vl_italic_shear(subst->italic_angle)) * 0x10000 / 100;
    if (vertical)
      matrix.yx = -shear;
    else
      matrix.xy = shear;
  }
  FT_Set_Transform(face, &matrix, nullptr);
  if (subst && (subst->flags & VL_SUBST_MULTIPLE_MASTER)) adjust_multiple_master(glyph, wanted_width, subst->weight);
  FT_Error error = FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP);
  // The transform belongs to the face, not to one load. Left in place it would slant the next
  // font's glyphs, so it is reset before any return.
  FT_Set_Transform(face, nullptr, nullptr);
  if (error != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  FT_Outline* outline = &face->glyph->outline;
  // A multiple-master face got its weight from its axis. For the others, weight 700 gives 23 * 2 =
  // 46 units, or 22 * 131072 / 36655 = 78 for Shift-JIS.
  if (subst && !(subst->flags & VL_SUBST_MULTIPLE_MASTER) && subst->weight > 400) {
    FT_Pos strength = subst->charset == VL_CHARSET_SHIFTJIS
                          ? static_cast<FT_Pos>(vl_shiftjis_bold_row(subst->weight)) * (1 << 17) / 36655
                          : static_cast<FT_Pos>(vl_outline_bold_row(subst->weight)) * 2;
    FT_Outline_Embolden(outline, strength);
  }
  vl_outline_sink counter;
  if (!counter.decompose(outline) || counter.count() == 0) return nullptr;
  auto* path = vl_new<vl_path_data>();
  if (!path) return nullptr;
  if (!path->reserve(counter.count())) {
    vl_delete(path);
    return nullptr;
  }
  vl_outline_sink sink(path, counter.count(), 1.0f / 4096);
  bool ok = sink.decompose(outline);
  sink.finish();
  // Dropping degenerate figures can leave no points, which counts as no outline.
  if (!ok || sink.count() == 0 || sink.count() > counter.count()) {
    vl_delete(path);
    return nullptr;
  }
  path->point_count = sink.count();
  return path;
}
