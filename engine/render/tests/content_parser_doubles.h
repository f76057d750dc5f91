// Test doubles behind the colour, font and pattern seams, and small helpers
// to run content through an interpreter over a plain holder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_color_seam.h"
#include "engine/render/pdf_content_interpreter.h"
#include "engine/render/pdf_font_seam.h"
#include "engine/render/pdf_pageobject.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "engine/render/pdf_pattern_seam.h"
#include "tests/support/vl_engine_fixture.h"

namespace doubles {

// ---- colour ----
struct fake_space {
  // Number that get_stock switches on; the space objects below must keep matching its cases.
  int32_t family;
  int32_t components;
};
inline fake_space gray{1, 1}, rgb{2, 3}, cmyk{3, 4}, pattern_space{11, 1}, calrgb{5, 3};

// One fill or stroke colour as the operators last left it. A null space means that no operator has
// set this side yet, which tests check directly.
struct fake_color {
  fake_space* space = nullptr;
  float v[16] = {};
  int32_t n = 0;
  void* pattern = nullptr;
  int32_t ref = 0;
};
struct fake_colors {
  fake_color fill, stroke;
};
// Create and copy add one, destroy takes one off. The counter runs on across tests, so compare it
// with a value read beforehand instead of expecting an absolute number.
inline int live_colors = 0;

// Only the pointer type changes. The object behind it is still a fake_space, so it may be read
// only after casting back, as the operations below do.
inline pdf_colorspace* as_space(fake_space* s) { return reinterpret_cast<pdf_colorspace*>(s); }
inline fake_colors* as_colors(pdf_colorstate_data* d) { return reinterpret_cast<fake_colors*>(d); }
inline const fake_colors* as_colors(const pdf_colorstate_data* d) { return reinterpret_cast<const fake_colors*>(d); }

// Null selects calrgb. The lookup goes by the entry's value, the string "CalRGB", and not by the
// key it is stored under.
inline fake_space* default_rgb_space = nullptr;  // what get_colorspace returns for a "DefaultRGB" entry

// Fills the table that pdf_get_color_ops returns by reference, so the change reaches every later
// user of the table, not just one interpreter.
inline void install_color_double() {
  pdf_color_ops& ops = pdf_get_color_ops();
  ops = pdf_color_ops{};  // nothing left over from a fixture with the real table
  ops.create = [] {
    ++live_colors;
    return reinterpret_cast<pdf_colorstate_data*>(new fake_colors());
  };
  // Copies both sides by value; space and pattern pointers stay shared, which works because the
  // doubles they point to are static objects that nobody frees.
  ops.copy = [](const pdf_colorstate_data* s) {
    ++live_colors;
    return reinterpret_cast<pdf_colorstate_data*>(new fake_colors(*as_colors(s)));
  };
  ops.destroy = [](pdf_colorstate_data* d) {
    --live_colors;
    delete as_colors(d);
  };
  // A null space keeps the current one, or gray if there is none. Values are taken from the front
  // of v, so when an operator has surplus operands the caller must already have skipped the
  // leading ones.
  ops.set_color = [](pdf_colorstate_data* d, bool fill, pdf_colorspace* space, const float* v, int32_t n) {
    fake_color& c = fill ? as_colors(d)->fill : as_colors(d)->stroke;
    if (space) c.space = reinterpret_cast<fake_space*>(space);
    if (!c.space) c.space = &gray;
    // Comes after the space is stored: a call with too few values still switches the space but
    // leaves the old values, count and ref in place.
    if (n < c.space->components) return;
    c.n = c.space->components;
    for (int32_t i = 0; i < c.n; ++i) c.v[i] = v[i];
    c.ref = 0;
  };
  ops.set_pattern = [](pdf_colorstate_data* d, bool fill, pdf_pattern* p, const float* v, int32_t n) {
    fake_color& c = fill ? as_colors(d)->fill : as_colors(d)->stroke;
    // Checked before anything is written, since v has room for 16 values; a longer list leaves the
    // colour wholly unchanged.
    if (n > 16) return;
    // Unlike set_color, this does not reset ref, so a reference seen after a pattern was put there
    // by set_colorref or is left from earlier.
    c.space = &pattern_space;
    c.pattern = p;
    c.n = n;
    for (int32_t i = 0; i < n; ++i) c.v[i] = v[i];
  };
  ops.set_colorref = [](pdf_colorstate_data* d, bool fill, int32_t ref) {
    (fill ? as_colors(d)->fill : as_colors(d)->stroke).ref = ref;
  };
  // Reports that no RGB value is available and leaves the three outputs unwritten.
  ops.get_rgb = [](const pdf_colorstate_data*, bool, int32_t&, int32_t&, int32_t&) { return false; };
  ops.get_stock = [](int32_t family) -> pdf_colorspace* {
    switch (family) {
      case 1: return as_space(&gray);
      case 2: return as_space(&rgb);
      case 3: return as_space(&cmyk);
      case 11: return as_space(&pattern_space);
    }
    return nullptr;
  };
  // Ignores the document and the resources. Anything whose string is not "CalRGB" yields null, the
  // answer for an unusable space.
  ops.get_colorspace = [](pdf_document*, pdf_object* o, pdf_object_dictionary*) -> pdf_colorspace* {
    vl_bytestring s = pdf_object::get_string(o);
    if (s.view() == vl_bytestring_view("CalRGB")) return as_space(default_rgb_space ? default_rgb_space : &calrgb);
    return nullptr;
  };
}

// ---- fonts ----
// A simple font: one byte per code, width 500, box (0, 700) - (500, -200).
// A CID font: two bytes per code, vertical metrics.
struct fake_font {
  bool cid = false;
  bool vertical = false;
};
inline fake_font simple_font{false, false}, cid_font{true, true}, stock_helvetica{false, false};
inline fake_font* as_fake(pdf_font* f) { return reinterpret_cast<fake_font*>(f); }
inline pdf_font* as_font(fake_font* f) { return reinterpret_cast<pdf_font*>(f); }

inline void install_font_double() {
  pdf_font_ops& ops = pdf_get_font_ops();
  ops = pdf_font_ops{};  // nothing left over from a fixture with the real table
  // An odd last byte of a CID string is not counted: 5 bytes make 2 characters.
  ops.count_char = [](pdf_font* f, const uint8_t*, int32_t len) { return as_fake(f)->cid ? len / 2 : len; };
  // The offset moves forward even at or past the end, so a loop that runs until off reaches len
  // must finish. For a CID font, bytes 41 42 43 give 0x4142 with off 2, then code 0 with off 4,
  // because the second pair is incomplete.
  ops.get_next_char = [](pdf_font* f, const uint8_t* b, int32_t len, int32_t& off) -> uint32_t {
    if (as_fake(f)->cid) {
      uint32_t code = off + 1 < len ? (b[off] << 8 | b[off + 1]) : 0;
      off += 2;
      return code;
    }
    return off < len ? b[off++] : (off++, 0u);
  };
  ops.get_char_size = [](pdf_font* f, uint32_t) { return as_fake(f)->cid ? 2 : 1; };
  ops.get_char_width = [](pdf_font*, uint32_t, int32_t) { return 500; };
  ops.get_char_bbox = [](pdf_font*, uint32_t, vl_rect& box, int32_t) { box = vl_rect(0, 700, 500, -200); };
  // Code 0 has no text. Codes below 0x80 map to themselves, others to 0x4E00 plus their low byte:
  // 0x141 becomes 0x4E41, and so does 0x241, so the mapping can't be reversed.
  ops.unicode_from_char_code = [](pdf_font*, uint32_t code) -> vl_widestring {
    if (code == 0) return {};
    char16_t unit = static_cast<char16_t>(code < 0x80 ? code : 0x4E00 + (code & 0xFF));
    return vl_widestring(vl_widestring_view(&unit, 1));
  };
  ops.is_cid_font = [](pdf_font* f) { return as_fake(f)->cid; };
  ops.is_vert_writing = [](pdf_font* f) { return as_fake(f)->vertical; };
  ops.cid_from_char_code = nullptr;
  ops.get_vert_origin = [](pdf_font*, uint16_t, int16_t& vx, int16_t& vy) {
    vx = 500;
    vy = 880;
  };
  // Negative because vertical writing advances downwards, here by one full em of 1000 units.
  ops.get_vert_width = [](pdf_font*, uint16_t) -> int16_t { return -1000; };
  // Every font dictionary gives the same simple font, whatever it says; cid_font is never handed
  // out by this table.
  ops.load_font = [](pdf_document*, pdf_object_dictionary*) { return as_font(&simple_font); };
  ops.get_stock_font = [](pdf_document*, const char*) { return as_font(&stock_helvetica); };
}

// ---- patterns ----
struct fake_pattern {
  int32_t type;
  bool coloured;
};
inline fake_pattern coloured_tiling{1, true};

inline void install_pattern_double() {
  pdf_pattern_ops& ops = pdf_get_pattern_ops();
  ops = pdf_pattern_ops{};  // nothing left over from a fixture with the real table
  // Ignores its arguments, so a test needs only a resource entry under the pattern's name, and
  // even an empty dictionary will do.
  ops.get_pattern = [](pdf_document*, pdf_object*, bool) { return reinterpret_cast<pdf_pattern*>(&coloured_tiling); };
  ops.get_pattern_type = [](const pdf_pattern* p) { return reinterpret_cast<const fake_pattern*>(p)->type; };
  ops.is_coloured_tiling = [](const pdf_pattern* p) {
    auto* f = reinterpret_cast<const fake_pattern*>(p);
    return f->type == 1 && f->coloured;
  };
}

// Overwrites the three tables completely. A fixture that wants a real table must register it after
// this call, or it is lost.
inline void install_all() {
  install_color_double();
  install_font_double();
  install_pattern_double();
  vl_render_register_content_hooks();
}

}  // namespace doubles

// An engine fixture with the doubles installed and a holder to parse into.
class render_test : public vl_engine_test {
 protected:
  void SetUp() override {
    vl_engine_test::SetUp();
    doubles::install_all();
    holder = new pdf_page_objects();
    resources = pdf_new_dictionary();
  }
  // The interpreter goes first because it was started on the holder and the resources. A derived
  // fixture may have deleted it already; it then has to leave null here, which makes this delete
  // harmless.
  void TearDown() override {
    delete interpreter;
    interpreter = nullptr;
    holder->release_objects();
    delete holder;
    pdf_object::destroy(resources);
    vl_engine_test::TearDown();
  }

  // Parses content with a fresh interpreter kept for inspection.
  uint32_t run(const std::string& content, int32_t level = 0) {
    // Each run starts from a fresh graphics state, but the holder is not emptied: objects from
    // earlier runs stay in front of the new ones. References taken from state() end here.
    delete interpreter;
    interpreter = new pdf_content_interpreter();
    // No document is set, so content that needs one belongs in document_test::run_in_doc. The
    // closing 0 passed to parse means no object budget.
    EXPECT_TRUE(interpreter->start(nullptr, resources, holder, resources, level, vl_float_rect()));
    return interpreter->parse(reinterpret_cast<const uint8_t*>(content.data()), static_cast<uint32_t>(content.size()),
                              0);
  }

  std::vector<pdf_pageobject*> objects() const {
    std::vector<pdf_pageobject*> out;
    for (auto* n = holder->objects.head; n; n = n->next) out.push_back(static_cast<pdf_pageobject*>(n->data));
    return out;
  }

  // Null stands both for an index past the end and for an object that is not a path, so callers
  // assert on it before use.
  pdf_pageobject_path* path_at(size_t i) const {
    auto list = objects();
    return i < list.size() && list[i]->kind == pdf_pageobject_kind_path ? static_cast<pdf_pageobject_path*>(list[i])
                                                                        : nullptr;
  }

  // Valid only after run(), since the interpreter is null until then.
  pdf_interpreter_state& state() { return *interpreter->current; }

  // Adds /Category << /name value >> to the resources.
  void add_resource(const char* category, const char* name, pdf_object* value) {
    // An existing category is reused, so several names can be added to it one after another.
    pdf_object_dictionary* sub = pdf_object_dictionary::get_dict(resources, category);
    if (!sub) {
      sub = pdf_new_dictionary();
      pdf_object_dictionary::set_at(resources, category, sub);
    }
    pdf_object_dictionary::set_at(sub, name, value);
  }

  pdf_page_objects* holder = nullptr;
  pdf_object_dictionary* resources = nullptr;
  pdf_content_interpreter* interpreter = nullptr;
};

// Points of a path as (x, y, flags) triples.
inline std::vector<vl_path_point> points_of(const pdf_path_ref& path) {
  std::vector<vl_path_point> out;
  // A null path handle gives an empty list.
  if (path)
    for (int32_t i = 0; i < path->point_count; ++i) out.push_back(path->points[i]);
  return out;
}
