// Tiling and shading patterns: loading from their dictionaries, the
// document's pattern cache, cell bitmaps, and the "scn"/"sh" operators and
// the content generator working on the real pattern classes.
#include <string>
#include <vector>

#include "engine/graphics/vl_dib.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_content_generator.h"
#include "engine/render/pdf_function.h"
#include "engine/render/pdf_pattern.h"
#include "engine/render/pdf_renderer.h"
#include "engine/render/tests/content_ops_support.h"

namespace {

// Fills a whole 10 x 10 cell with red, so one pixel in the middle tells a drawn cell from one left
// empty.
const char red_cell[] = "1 0 0 rg 0 0 10 10 re f";
// With /N 1 the result runs in a straight line from C0 to C1: an input of 0.25 gives 0.25 in all
// three outputs. Three outputs match the three components of the DeviceRGB shadings that use it.
const char exponential[] = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>";

// Tests write dictionaries as text, add them to the document as numbered objects and take the
// patterns from doc->load_pattern. Patterns obtained this way are compared by pointer and not
// deleted by the tests.
class pattern_test : public document_test {
 protected:
  // The colour operators and both sets of hooks are registered after the base set-up and before a
  // test body parses content that uses cs, scn or sh.
  void SetUp() override {
    document_test::SetUp();
    pdf_color_register_ops();
    vl_render_register_color_hooks();
    vl_render_register_pattern_hooks();
  }

  // The same number has to give the same pointer on repeated calls; the cache tests compare
  // pattern_object and shading_object with what this returns.
  pdf_object* indirect(uint32_t objnum) { return doc->get_indirect_object(objnum); }
  // A tiling pattern stream with the given extra keys and cell content.
  uint32_t add_tiling(const std::string& keys, const std::string& content = "0 0 5 5 re f") {
    // Returns the object number rather than the stream, so a test can name the pattern in the page
    // resources and also load it through indirect().
    return add_stream("<< /PatternType 1 /TilingType 1 " + keys + " >>", content);
  }
  // The true passed to load_pattern says that the object is itself a shading, as for "sh", and not
  // a pattern dictionary with a "Shading" key. The cast is unchecked, so dict_text has to describe
  // a shading.
  pdf_shading_pattern* shading_of(const std::string& dict_text) {
    return static_cast<pdf_shading_pattern*>(doc->load_pattern(indirect(add(ops::dict(dict_text))), true));
  }
};

TEST_F(pattern_test, tiling_load_reads_steps_paint_type_and_cell) {
  struct {
    const char* keys;
    // Only paint type 1 counts as coloured; the row with the undefined type 3 is expected to
    // behave like type 2.
    bool colored;
    // Steps are kept as magnitudes: /XStep -20 is expected as 20 and /YStep -0.5 as 0.5. The row
    // without the keys expects 0, so code that divides by a step has to allow for zero.
    float x_step, y_step;
  } table[] = {
      {"/PaintType 1 /BBox [0 0 10 10] /XStep -20 /YStep 10", true, 20, 10},
      {"/PaintType 2 /BBox [0 0 10 10] /XStep 12.5 /YStep -0.5", false, 12.5f, 0.5f},
      {"/PaintType 3 /BBox [0 0 10 10]", false, 0, 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.keys);
    auto* pattern =
        static_cast<pdf_tiling_pattern*>(doc->load_pattern(indirect(add_tiling(row.keys)), false));
    ASSERT_NE(pattern, nullptr);
    ASSERT_EQ(pattern->pattern_type, pdf_pattern_tiling);
    EXPECT_EQ(pattern->colored != 0, row.colored);  // set by the cache before loading
    // load_pattern alone does not parse the cell; form stays null until load() is called.
    EXPECT_EQ(pattern->form, nullptr);
    ASSERT_TRUE(pattern->load());
    EXPECT_EQ(pattern->colored != 0, row.colored);
    EXPECT_FLOAT_EQ(pattern->x_step, row.x_step);
    EXPECT_FLOAT_EQ(pattern->y_step, row.y_step);
    // The rectangle takes its x range first and then its y range, so /BBox [0 0 10 10] is written
    // 0, 10, 0, 10.
    EXPECT_EQ(pattern->bbox, vl_float_rect(0, 10, 0, 10));
    ASSERT_NE(pattern->form, nullptr);
    // The default content, "0 0 5 5 re f", makes a single path object.
    EXPECT_EQ(pattern->form->get_object_count(), 1);
    pdf_form_xobject* parsed = pattern->form;
    ASSERT_TRUE(pattern->load());
    EXPECT_EQ(pattern->form, parsed);  // parsed once
  }
  // A tiling pattern must be a stream.
  auto* plain = doc->load_pattern(indirect(add(ops::dict("<< /PatternType 1 /PaintType 1 >>"))), false);
  // The cache still hands out a pattern for a plain dictionary; the failure shows only in load(),
  // so a non-null pattern is not yet a usable one.
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(static_cast<pdf_tiling_pattern*>(plain)->load());
}

TEST_F(pattern_test, the_document_cache_makes_one_pattern_per_object) {
  pdf_object* tiling = indirect(add_tiling("/PaintType 1 /Matrix [2 0 0 2 5 6] /BBox [0 0 1 1]"));
  pdf_pattern* first = doc->load_pattern(tiling, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(doc->load_pattern(tiling, false), first);
  EXPECT_EQ(first->pattern_object, tiling);
  EXPECT_EQ(first->document, doc);
  EXPECT_EQ(first->pattern_matrix, vl_matrix(2, 0, 0, 2, 5, 6));

  const uint32_t shading = add(ops::dict("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] >>"));
  pdf_object_dictionary* pattern_dict = ops::dict("<< /PatternType 2 /Matrix [1 0 0 1 7 8] >>");
  // The shading is stored by reference and so keeps its own object number. That lets the test
  // reach it both through the pattern dictionary and directly.
  pdf_object_dictionary::set_at_reference(pattern_dict, "Shading", doc, shading);
  pdf_object* through_pattern = indirect(add(pattern_dict));
  auto* from_pattern = static_cast<pdf_shading_pattern*>(doc->load_pattern(through_pattern, false));
  ASSERT_NE(from_pattern, nullptr);
  EXPECT_EQ(from_pattern->pattern_type, pdf_pattern_shading);
  EXPECT_EQ(from_pattern->pattern_object, through_pattern);
  EXPECT_EQ(from_pattern->pattern_matrix, vl_matrix(1, 0, 0, 1, 7, 8));
  // The reference has been followed: the pattern holds the shading object itself, the same pointer
  // that a lookup by number gives.
  EXPECT_EQ(from_pattern->shading_object, indirect(shading));
  EXPECT_EQ(from_pattern->shading_only, 0);

  // For "sh" the shading dictionary is the shading object itself.
  auto* direct = static_cast<pdf_shading_pattern*>(doc->load_pattern(indirect(shading), true));
  ASSERT_NE(direct, nullptr);
  // Both patterns use one shading object but were loaded from different objects, the pattern
  // dictionary and the shading, so the cache must keep them apart. Sharing one would mix up the
  // matrix and shading_only.
  EXPECT_NE(static_cast<pdf_pattern*>(direct), static_cast<pdf_pattern*>(from_pattern));
  EXPECT_EQ(direct->pattern_object, nullptr);
  EXPECT_EQ(direct->shading_object, indirect(shading));
  EXPECT_EQ(direct->shading_only, 1);
  EXPECT_TRUE(direct->pattern_matrix.is_identity());

  // Pattern types other than 1 and 2 give no pattern at all, unlike a malformed tiling pattern,
  // which is made and then fails to load.
  EXPECT_EQ(doc->load_pattern(indirect(add(ops::dict("<< /PatternType 3 >>"))), false), nullptr);
}

TEST_F(pattern_test, shading_load_reads_functions_colour_space_and_type) {
  const uint32_t good = add(ops::dict(exponential));
  // An unknown function type fails to load and leaves its slot empty.
  const char bad[] = "<< /FunctionType 9 /Domain [0 1] >>";
  // 'g' a reference to a good function, 'b' a bad one in place; a single
  // letter without brackets is the "Function" value itself.
  struct {
    const char* functions;
    bool array;
    // The count includes functions that failed to load, so "gb" gives 2 with a null second slot.
    // It stops at four: the fifth function of "ggggg" is ignored.
    int32_t count;
  } table[] = {
      {"ggggg", true, 4}, {"gb", true, 2}, {"g", false, 1}, {"b", false, 1}, {"", false, 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.functions);
    const std::string letters = row.functions;
    // Makes a new object for each letter, so no object is put into two containers. The good
    // function itself is shared, since each 'g' is only a reference to it.
    auto make = [&](char c) -> pdf_object* {
      // The cast gives both branches a common type; a reference and a dictionary pointer do not
      // convert to each other.
      return c == 'g' ? static_cast<pdf_object*>(pdf_new_reference(doc, good)) : ops::dict(bad);
    };
    pdf_object_dictionary* dict = ops::dict("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] >>");
    if (row.array) {
      pdf_object_array* list = pdf_new_array();
      for (char c : letters) pdf_object_array::add(list, make(c), nullptr);
      pdf_object_dictionary::set_at(dict, "Function", list);
    } else if (!letters.empty()) {
      // For the empty row neither branch runs, which leaves the dictionary without a "Function"
      // key and expects a count of 0.
      pdf_object_dictionary::set_at(dict, "Function", make(letters[0]));
    }
    auto* shading = static_cast<pdf_shading_pattern*>(doc->load_pattern(indirect(add(dict)), true));
    ASSERT_NE(shading, nullptr);
    ASSERT_TRUE(shading->load());
    EXPECT_EQ(shading->shading_type, 2);
    // This has to stop the test on a mismatch, because the loop below uses the expected count to
    // index the slots.
    ASSERT_EQ(shading->function_count, row.count);
    for (int32_t i = 0; i < row.count; ++i)
      EXPECT_EQ(shading->functions[i] != nullptr, letters[i] == 'g') << i;
    ASSERT_NE(shading->colorspace, nullptr);
    EXPECT_EQ(shading->colorspace->family, pdf_colorspace::family_device_rgb);
  }
  // No "ColorSpace": the load fails.
  EXPECT_FALSE(shading_of("<< /ShadingType 2 /Coords [0 0 1 0] >>")->load());
  // A colour space that cannot be made loads with none.
  pdf_shading_pattern* unknown = shading_of("<< /ShadingType 3 /ColorSpace /NoSuchSpace >>");
  // A successful load therefore does not promise a colour space; users of the pattern have to
  // check for null.
  ASSERT_TRUE(unknown->load());
  EXPECT_EQ(unknown->colorspace, nullptr);
  EXPECT_EQ(unknown->shading_type, 3);
  // A stream's dictionary is the shading dictionary of a mesh.
  auto* mesh = static_cast<pdf_shading_pattern*>(
      doc->load_pattern(indirect(add_stream("<< /ShadingType 4 /ColorSpace /DeviceGray >>", "")), true));
  // The stream is empty, so loading must not depend on there being any vertex data.
  ASSERT_TRUE(mesh->load());
  EXPECT_EQ(mesh->shading_type, 4);
}

class pattern_memory_test : public vl_counted_engine_test {};

TEST_F(pattern_memory_test, a_shading_without_type_reloads_without_leaking_its_functions) {
  // Counted before the dictionary is built, so the last check covers the dictionary as well as the
  // pattern.
  const long before = memory->live_blocks;
  pdf_object_dictionary* dict =
      ops::dict(std::string("<< /ColorSpace /DeviceRGB /Function ") + exponential + " >>");
  {
    // Built on the stack without a document or its cache, so its destructor runs at the end of
    // this block. The dictionary is destroyed after that, while no pattern refers to it any more.
    pdf_shading_pattern shading(nullptr, dict, true);
    ASSERT_TRUE(shading.load());
    // A missing /ShadingType reads as 0, and load() still succeeds.
    EXPECT_EQ(shading.shading_type, 0);
    ASSERT_EQ(shading.function_count, 1);
    ASSERT_NE(shading.functions[0], nullptr);
    // Taken after the first load, when one set of functions is alive. A reload that kept the old
    // function beside the new one would raise the count.
    const long live = memory->live_blocks;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(shading.load());
      EXPECT_EQ(shading.function_count, 1);
      EXPECT_NE(shading.functions[0], nullptr);
    }
    EXPECT_EQ(memory->live_blocks, live);
  }
  pdf_object::destroy(dict);
  EXPECT_EQ(memory->live_blocks, before);
}

TEST_F(pattern_test, cell_bitmaps_are_argb_or_masks_by_paint_type) {
  // A 10 x 10 cell whose left half is painted, drawn at 2x into 20 x 20.
  const vl_matrix twice(2, 0, 0, 2, 0, 0);
  for (int paint_type : {1, 2}) {
    SCOPED_TRACE(paint_type);
    // The uncoloured cell sets no colour of its own; only its shape matters, since it ends up as a
    // mask.
    auto* pattern = static_cast<pdf_tiling_pattern*>(doc->load_pattern(
        indirect(
            add_tiling("/PaintType " + std::to_string(paint_type) + " /BBox [0 0 10 10] /XStep 10 /YStep 10",
                       paint_type == 1 ? "1 0 0 rg 0 0 5 10 re f" : "0 0 5 10 re f")),
        false));
    ASSERT_TRUE(pattern->load());
    vl_dib_holder cell(pdf_render_pattern_cell(doc, nullptr, pattern, twice, 20, 20));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->width, 20);
    EXPECT_EQ(cell->height, 20);
    if (paint_type == 1) {
      EXPECT_EQ(cell->get_format(), VL_DIB_ARGB);
      // At 2x the painted half, 0 to 5, covers columns 0 to 9. Column 2 lies inside it and column
      // 15, which is 7.5 in the cell, outside.
      EXPECT_EQ(cell->get_pixel(2, 10), 0xFFFF0000u);
      EXPECT_EQ(cell->get_pixel(15, 10), 0u);  // cleared to transparent
    } else {
      EXPECT_EQ(cell->get_format(), VL_DIB_8BPP_MASK);
      // The mask has one byte per pixel, so the column is the index into the scanline.
      EXPECT_EQ(cell->get_scanline(10)[2], 255);  // alpha-only mode paints full coverage
      EXPECT_EQ(cell->get_scanline(10)[15], 0);
    }
  }
  // The cell's objects draw one level below the caller's: a caller at the
  // nesting limit gets an empty cell.
  {
    auto* pattern = static_cast<pdf_tiling_pattern*>(doc->load_pattern(
        indirect(add_tiling("/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", red_cell)), false));
    ASSERT_TRUE(pattern->load());
    // The last level that still draws is max_level - 1. At max_level a bitmap is still returned,
    // but its pixels stay transparent, so callers cannot detect the limit by a null result.
    for (int32_t level : {0, pdf_render_status::max_level - 1, pdf_render_status::max_level}) {
      vl_dib_holder cell(pdf_render_pattern_cell(doc, nullptr, pattern, vl_matrix(), 10, 10, level));
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->get_pixel(5, 5), level < pdf_render_status::max_level ? 0xFFFF0000u : 0u) << level;
    }
  }
  // A cell whose box maps to under 0.001 wide keeps a scale of 1 instead of
  // dividing by (nearly) zero.
  auto* thin = static_cast<pdf_tiling_pattern*>(doc->load_pattern(
      indirect(add_tiling("/PaintType 1 /BBox [0 0 0.0001 10] /XStep 1 /YStep 10")), false));
  ASSERT_TRUE(thin->load());
  vl_dib_holder cell(pdf_render_pattern_cell(doc, nullptr, thin, vl_matrix(), 4, 10));
  ASSERT_NE(cell, nullptr);
  // Column 3 lies far to the right of a box 0.0001 wide, so it has to stay transparent.
  EXPECT_EQ(cell->get_pixel(3, 5), 0u);
}

// ---- the operators and the generator on the real classes ----

class pattern_operator_test : public pattern_test {
 protected:
  pdf_pageobject_path* path(size_t i) {
    auto list = objects();
    return i < list.size() && list[i]->kind == pdf_pageobject_kind_path
               ? static_cast<pdf_pageobject_path*>(list[i])
               : nullptr;
  }
  // The buffer is read as a pattern record only when the fill space is of the pattern family,
  // which is what makes the cast valid. Objects without colour state, or with another kind of
  // fill, give null.
  static const pdf_pattern_color_record* fill_record(const pdf_pageobject* object) {
    const pdf_colorstate_data* colors = object->color_state ? object->color_state->colors : nullptr;
    return colors && colors->fill.space && colors->fill.space->family == pdf_colorspace::family_pattern
               ? static_cast<const pdf_pattern_color_record*>(colors->fill.buffer)
               : nullptr;
  }
  // Follows the pointers without checks, so call it only after fill_record() has returned a record
  // for the same object.
  static int32_t fill_ref(const pdf_pageobject* object) { return object->color_state->colors->fill_ref; }
};

TEST_F(pattern_operator_test, scn_and_sh_use_the_document_patterns) {
  const uint32_t coloured = add_tiling("/PaintType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5");
  const uint32_t uncoloured = add_tiling("/PaintType 2 /BBox [0 0 5 5] /XStep 5 /YStep 5");
  const uint32_t axial = add(ops::dict("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] >>"));
  pdf_object_dictionary* shading_pattern = ops::dict("<< /PatternType 2 >>");
  pdf_object_dictionary::set_at_reference(shading_pattern, "Shading", doc, axial);
  page_resource("Pattern", "C", coloured);
  page_resource("Pattern", "U", uncoloured);
  page_resource("Pattern", "S", add(shading_pattern));
  page_resource("Shading", "Ax", axial);
  // A pattern space with a base space lets "scn" take colour components before the pattern name,
  // which the uncoloured pattern needs.
  page_resource("ColorSpace", "PRGB", add(ops::parse("[/Pattern /DeviceRGB]")));
  run_in_doc(
      "/Pattern cs /C scn 0 0 10 10 re f "
      "/PRGB cs 1 0 0 /U scn 0 0 10 10 re f "
      "/Pattern cs /S scn 0 0 10 10 re f "
      "/Ax sh");
  auto list = objects();
  ASSERT_EQ(list.size(), 4u);

  const pdf_pattern_color_record* record = fill_record(list[0]);
  ASSERT_NE(record, nullptr);
  // The same pointer as the cache returns, so the operator did not make a pattern of its own.
  EXPECT_EQ(record->pattern, doc->load_pattern(indirect(coloured), false));
  EXPECT_EQ(fill_ref(list[0]), 0xBFBFBF);  // a coloured pattern shows as light gray

  record = fill_record(list[1]);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->pattern, doc->load_pattern(indirect(uncoloured), false));
  // These are the three operands in front of /U, one for each component of DeviceRGB.
  ASSERT_EQ(record->count, 3);
  // The packed value has red in its lowest byte, so 1 0 0 becomes 0x0000FF and not 0xFF0000.
  EXPECT_EQ(fill_ref(list[1]), 0x0000FF);  // the plain red under the pattern

  record = fill_record(list[2]);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->pattern->pattern_type, pdf_pattern_shading);

  ASSERT_EQ(list[3]->kind, pdf_pageobject_kind_shading);
  pdf_shading_pattern* shading = static_cast<pdf_pageobject_shading*>(list[3])->shading;
  ASSERT_NE(shading, nullptr);
  // The flag must be true here, as "sh" names the shading itself; with false the object would be
  // taken for a pattern dictionary.
  EXPECT_EQ(static_cast<pdf_pattern*>(shading), doc->load_pattern(indirect(axial), true));
  EXPECT_EQ(shading->shading_type, 2);  // loaded when the object was made
  EXPECT_EQ(shading->shading_only, 1);
}

TEST_F(pattern_operator_test, sh_of_a_mesh_is_cut_to_its_vertices_and_unloadable_ones_are_dropped) {
  // Three 8-bit vertices (flag, x, y, gray) of a free-form mesh.
  const std::string data = std::string("\x00\x0A\x0A\x00\x00\x14\x0A\x80\x00\x0A\x1E\xFF", 12);
  // The data is built with an explicit length because it starts with a zero byte, which would
  // otherwise end the string at once. This Decode array maps each 8-bit coordinate to itself, so
  // the vertices are (10, 10), (20, 10) and (10, 30).
  page_resource(
      "Shading", "M",
      add_stream("<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                 "/BitsPerFlag 8 /Decode [0 255 0 255 0 1] >>",
                 data));
  page_resource("Shading", "NoSpace", add(ops::dict("<< /ShadingType 2 /Coords [0 0 1 0] >>")));
  // NoSpace has no colour space and cannot be loaded, so its "sh" adds no object and the list
  // holds the mesh alone.
  run_in_doc("/M sh /NoSpace sh");
  auto list = objects();
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0]->kind, pdf_pageobject_kind_shading);
  // The box spans the vertices, x from 10 to 20 and y from 10 to 30, given as the x range and then
  // the y range.
  EXPECT_EQ(list[0]->get_box(), vl_float_rect(10, 20, 10, 30));
}

TEST_F(pattern_operator_test, the_generator_writes_the_patterns_and_shadings_back) {
  page_resource("Pattern", "C", add_tiling("/PaintType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5"));
  page_resource("Shading", "Ax",
                add(ops::dict("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] >>")));
  pdf_page& p = parse_page("/Pattern cs /C scn 0 0 10 10 re f /Ax sh");
  ASSERT_EQ(p.get_object_count(), 2);
  // The objects behind both names are noted before generating, so that the checks at the end can
  // compare pointers.
  pdf_object_dictionary* before_patterns = pdf_object_dictionary::get_dict(page_res, "Pattern");
  pdf_object* tiling = pdf_object_dictionary::get_element_value(before_patterns, "C");
  pdf_object* axial =
      pdf_object_dictionary::get_element_value(pdf_object_dictionary::get_dict(page_res, "Shading"), "Ax");
  pdf_content_generator generator(&p);
  ASSERT_TRUE(generator.generate_content());
  // Looked up only after generate_content(), so this is the stream the page now points to.
  pdf_object_stream* contents =
      pdf_as_stream(pdf_object_dictionary::get_element_value(page_dict, "Contents"));
  ASSERT_NE(contents, nullptr);
  ASSERT_NE(contents->data_buffer, nullptr);
  // The length is passed because the buffer holds raw bytes and need not end in a zero.
  const std::string text(reinterpret_cast<const char*>(contents->data_buffer),
                         static_cast<size_t>(contents->data_length));
  EXPECT_NE(text.find("/Pattern cs /C scn"), std::string::npos) << text;
  EXPECT_NE(text.find("/Ax sh"), std::string::npos) << text;
  // It is not enough that the name appears in the text: it must still lead to the same object in
  // the page's resources, neither a copy nor another pattern under that name.
  EXPECT_EQ(
      pdf_object_dictionary::get_element_value(pdf_object_dictionary::get_dict(p.resources, "Pattern"), "C"),
      tiling);
  EXPECT_EQ(
      pdf_object_dictionary::get_element_value(pdf_object_dictionary::get_dict(p.resources, "Shading"), "Ax"),
      axial);
}

}  // namespace
