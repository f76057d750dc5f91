// Page annotation lists: loading "Annots", inserting and removing
// annotations, appearance-stream selection and the appearance-form cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/form/pdf_annot_list.h"
#include "engine/form/tests/annot_test_support.h"
#include "engine/form/vl_engine.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/render/pdf_renderer.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_creator.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/pdf_test_support.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using annottest::b;

// A new one-page document.
struct mem_page : annottest::mem_page {
  // The dictionary returned is direct and belongs to nobody yet. The caller must either put it
  // into an array or the document, or destroy it.
  pdf_object_dictionary* annot(const char* subtype) {
    pdf_object_dictionary* d = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_name(d, "Subtype", b(subtype));
    (void)pdf_object_dictionary::set_at_rect(d, "Rect", vl_float_rect(10, 110, 20, 40));
    return d;
  }
  pdf_object_dictionary* indirect_annot(const char* subtype) { return list_annot(annot(subtype)); }
  // The box is 100x20, the same size as the rectangle annot sets, so the form needs no scaling.
  pdf_object_stream* stream(const char* content) {
    pdf_object_dictionary* sd = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_name(sd, "Subtype", b("Form"));
    (void)pdf_object_dictionary::set_at_rect(sd, "BBox", vl_float_rect(0, 100, 0, 20));
    return add_stream(sd, content);
  }
  // The target must already be numbered, because only its object number goes into the reference.
  void set_ref(pdf_object_dictionary* d, const char* key, pdf_object* target) {
    (void)pdf_object_dictionary::set_at_reference(d, key, &doc, target->objnum);
  }
};

class annot_list_test : public vl_engine_test {};

// Which dictionary each "Annots" element refers to (null for non-dictionaries).
std::vector<pdf_object*> annots_targets(pdf_object_array* a) {
  // Elements are resolved through their references, and anything that is no dictionary is kept as
  // null. Positions in the result therefore match positions in "Annots".
  std::vector<pdf_object*> out;
  for (int32_t i = 0; i < pdf_object_array::get_count(a); ++i) {
    out.push_back(pdf_as_dictionary(pdf_object_array::get_element_value(a, i)));
  }
  return out;
}

// "Annots" ends up with six elements: a reference, a direct dictionary, an integer, a null, a
// dangling reference and another reference. Only the three dictionaries become list entries.
TEST_F(annot_list_test, load_skips_non_dictionaries_and_makes_direct_annotations_indirect) {
  mem_page m;
  pdf_object_dictionary* first = m.indirect_annot("Widget");
  pdf_object_dictionary* direct = m.annot("Square");
  ASSERT_TRUE(pdf_object_array::add_object(m.annots(), direct));
  ASSERT_TRUE(pdf_object_array::add_integer(m.annots(), 5));
  ASSERT_TRUE(pdf_object_array::add_object(m.annots(), pdf_new_null()));
  ASSERT_TRUE(pdf_object_array::add_reference(m.annots(), &m.doc, 9999));  // dangling
  pdf_object_dictionary* last = m.indirect_annot("Text");
  // Clearing the mark here means that the check for a mark further down can only see one set by
  // the load.
  m.page_dict->modified = 0;  // the mark goes to the top of the parent chain
  // Taken before the load, so that the number given to the direct dictionary can be predicted: one
  // new object, hence the next number.
  const uint32_t before = m.doc.get_last_objnum();

  pdf_annotlist list(&m.page);
  ASSERT_TRUE(list.is_valid());
  ASSERT_EQ(list.get_count(), 3);
  EXPECT_EQ(list.get_at(0)->get_annot_dict(), first);
  EXPECT_EQ(list.get_at(1)->get_annot_dict(), direct);
  EXPECT_EQ(list.get_at(2)->get_annot_dict(), last);
  // An index equal to the count is out of range and gives null.
  EXPECT_EQ(list.get_at(3), nullptr);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list.get_at(i)->get_list(), &list);

  // The direct dictionary now has the next number and is referenced in place.
  EXPECT_EQ(direct->objnum, before + 1);
  EXPECT_EQ(m.doc.get_registered_object(direct->objnum), direct);
  // The document now holds the dictionary, so the array must have let go of it. With a parent left
  // in place two owners would claim the same object.
  EXPECT_EQ(direct->parent, nullptr);
  pdf_object_array* a = m.annots();
  // The load exchanges the one element and removes nothing, so the skipped entries still count and
  // keep their positions.
  ASSERT_EQ(pdf_object_array::get_count(a), 6);
  // get_element gives the element as stored, the reference itself, where get_element_value would
  // follow it to the dictionary.
  pdf_object_reference* ref = pdf_as_reference(pdf_object_array::get_element(a, 1));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->ref_objnum, direct->objnum);
  EXPECT_EQ(ref->parent, a);
  EXPECT_NE(m.page_dict->modified, 0);
  // The integer behind the exchanged element is still at index 2, so nothing was shifted.
  EXPECT_EQ(pdf_object_array::get_integer(a, 2), 5);
}

// Three ways to have no annotations: no page at all, a page without "Annots", and an "Annots" of
// the wrong type. Each must give an empty list.
TEST_F(annot_list_test, pages_without_annotations_give_empty_lists) {
  pdf_annotlist none(nullptr);
  EXPECT_EQ(none.get_count(), 0);
  mem_page m;
  pdf_annotlist no_annots(&m.page);
  EXPECT_EQ(no_annots.get_count(), 0);
  (void)pdf_object_dictionary::set_at_integer(m.page_dict, "Annots", 3);
  pdf_annotlist not_array(&m.page);
  EXPECT_EQ(not_array.get_count(), 0);
}

TEST_F(annot_list_test, remove_takes_the_element_that_refers_to_the_annotation) {
  mem_page m;
  pdf_object_dictionary* d0 = m.indirect_annot("Widget");
  // The integer makes the two numberings drift apart: "Annots" holds d0, 7, d1, d2 while the list
  // holds d0, d1, d2.
  ASSERT_TRUE(pdf_object_array::add_integer(m.annots(), 7));  // skipped by the list
  pdf_object_dictionary* d1 = m.indirect_annot("Text");
  pdf_object_dictionary* d2 = m.indirect_annot("Square");
  pdf_annotlist list(&m.page);
  ASSERT_EQ(list.get_count(), 3);

  // List index 1 is "Annots" index 2: removing by the same index would take d2.
  list.remove_annot(1);
  ASSERT_EQ(list.get_count(), 2);
  EXPECT_EQ(list.get_at(0)->get_annot_dict(), d0);
  EXPECT_EQ(list.get_at(1)->get_annot_dict(), d2);
  // The null stands for the integer 7, which remains between the two dictionaries that are left.
  EXPECT_EQ(annots_targets(m.annots()), (std::vector<pdf_object*>{d0, nullptr, d2}));
  EXPECT_EQ(m.doc.get_registered_object(d1->objnum), d1);  // the object itself stays

  // Indexes outside the list are ignored. After the first removal two entries remain, so 2 is
  // already one past the end.
  list.remove_annot(-1);
  list.remove_annot(2);
  EXPECT_EQ(list.get_count(), 2);
  list.remove_annot(0);
  // Removing the last entry before the integer leaves it in place: elements the list skipped are
  // not tidied away.
  EXPECT_EQ(annots_targets(m.annots()), (std::vector<pdf_object*>{nullptr, d2}));
}

TEST_F(annot_list_test, insert_references_the_annotation_once) {
  mem_page m;
  pdf_object_dictionary* d0 = m.indirect_annot("Widget");
  pdf_annotlist list(&m.page);

  // A new direct annotation is numbered and referenced at the same index.
  pdf_object_dictionary* fresh = m.annot("Text");
  // The annotation starts without a list, and insert_annot makes this list its own, as get_list
  // shows below.
  auto* a = vl_new<pdf_annot>(fresh, nullptr);
  ASSERT_TRUE(list.insert_annot(0, a));
  EXPECT_EQ(list.index_of(a), 0);
  EXPECT_EQ(a->get_list(), &list);
  // The dictionary was direct until now. It needs a number before "Annots" can refer to it, so
  // inserting must have registered it with the document.
  EXPECT_NE(fresh->objnum, 0u);
  // Index 0 is honoured in both places: the new reference stands before the one to d0, as the
  // entry does in the list.
  EXPECT_EQ(annots_targets(m.annots()), (std::vector<pdf_object*>{fresh, d0}));

  // Inserting again, or an annotation already in "Annots", adds no element.
  ASSERT_TRUE(list.insert_annot(1, a));
  // The same annotation object is recognised, so the count stays 2 even though another index was
  // asked for.
  EXPECT_EQ(list.get_count(), 2);
  // This is a second annotation object over the dictionary of d0. The list takes it as an entry of
  // its own, while "Annots" already refers to d0 and gains nothing.
  auto* again = vl_new<pdf_annot>(d0, nullptr);
  // An index beyond the end is cut down to the end, so 99 becomes 2.
  ASSERT_TRUE(list.insert_annot(99, again));
  EXPECT_EQ(list.index_of(again), 2);
  // The list now has three entries against two elements here, so the two lengths need not agree.
  EXPECT_EQ(pdf_object_array::get_count(m.annots()), 2);
  EXPECT_EQ(list.index_of(nullptr), -1);
  // A null annotation is refused, and index_of reports -1 for it.
  EXPECT_FALSE(list.insert_annot(0, nullptr));
}

// The first round has no "Annots" entry and the second has a name in its place. In both, inserting
// must create an array on the page that holds the one reference.
TEST_F(annot_list_test, insert_replaces_a_missing_or_broken_annots_entry) {
  for (bool broken : {false, true}) {
    mem_page m;
    if (broken) (void)pdf_object_dictionary::set_at_name(m.page_dict, "Annots", b("X"));
    pdf_annotlist list(&m.page);
    pdf_object_dictionary* d = m.annot("Text");
    (void)m.doc.add_indirect_object(d);
    ASSERT_TRUE(list.insert_annot(0, vl_new<pdf_annot>(d, nullptr)));
    // The array is fetched from the page again, since it did not exist before the insertion.
    pdf_object_array* a = pdf_object_dictionary::get_array(m.page_dict, "Annots");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(annots_targets(a), (std::vector<pdf_object*>{d}));
  }
}

// The arguments run left, right, bottom, top, so this rectangle has both pairs swapped. get_rect
// puts them in order: 110, 10 becomes 10, 110 and 40, 20 becomes 20, 40.
TEST_F(annot_list_test, rect_is_normalised) {
  mem_page m;
  pdf_object_dictionary* d = m.indirect_annot("Text");
  pdf_object_dictionary* bare = m.indirect_annot("Text");
  (void)pdf_object_dictionary::set_at_rect(d, "Rect", vl_float_rect(110, 10, 40, 20));
  (void)pdf_object_dictionary::remove_at(bare, "Rect");
  pdf_annotlist list(&m.page);
  vl_float_rect r = list.get_at(0)->get_rect();
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 110);
  EXPECT_EQ(r.bottom, 20);
  EXPECT_EQ(r.top, 40);
  // A missing "Rect" reads as an empty rectangle at the origin and is no error.
  vl_float_rect z = list.get_at(1)->get_rect();
  EXPECT_EQ(z.left, 0);
  EXPECT_EQ(z.right, 0);
  EXPECT_EQ(z.bottom, 0);
  EXPECT_EQ(z.top, 0);
}

TEST_F(annot_list_test, appearance_stream_by_mode_and_state) {
  mem_page m;
  // The contents are mere labels. Only the choice of the stream is tested, by pointer, and nothing
  // here parses them.
  pdf_object_stream* n = m.stream("N");
  pdf_object_stream* d = m.stream("D");
  pdf_object_stream* on = m.stream("on");
  pdf_object_stream* off = m.stream("off");

  // This widget stays direct and outside the document, so the test has to destroy it at the end.
  pdf_object_dictionary* plain = m.annot("Widget");
  EXPECT_EQ(pdf_annot_get_appearance_stream(plain, 0), nullptr);
  EXPECT_EQ(pdf_annot_get_appearance_stream(nullptr, 0), nullptr);
  pdf_object_dictionary* ap = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(plain, "AP", ap);
  // Once "N" is set it serves every mode without an entry of its own. Adding "D" below changes
  // only the down mode, and rollover still falls back to "N".
  m.set_ref(ap, "N", n);
  EXPECT_EQ(pdf_annot_get_appearance_stream(plain, pdf_annot_mode_normal), n);
  EXPECT_EQ(pdf_annot_get_appearance_stream(plain, pdf_annot_mode_down), n);  // no "D": "N"
  m.set_ref(ap, "D", d);
  EXPECT_EQ(pdf_annot_get_appearance_stream(plain, pdf_annot_mode_down), d);
  EXPECT_EQ(pdf_annot_get_appearance_stream(plain, pdf_annot_mode_rollover), n);
  (void)pdf_object_dictionary::set_at_integer(ap, "N", 1);
  // An "N" that is neither a stream nor a dictionary of states gives nothing.
  EXPECT_EQ(pdf_annot_get_appearance_stream(plain, pdf_annot_mode_normal), nullptr);

  // A check box: states chosen by "AS", else the field's "V", else "Off".
  struct row {
    // A state named by "AS" is final: "Maybe" is not among the states and gives null, although
    // "Off" exists.
    const char* as;
    // The widget's own "V" hides the parent's. With "No" on the widget and "Yes" on the parent the
    // lookup does not go on to the parent, finds no state "No" and ends at "Off".
    const char* own_v;
    const char* parent_v;
    // Without an "Off" state the last fallback has nothing to return, so the result is null.
    bool with_off;
    pdf_object_stream* expected;
  };
  const row rows[] = {
      {"Yes", nullptr, nullptr, true, on},  {"Off", "Yes", nullptr, true, off},
      {nullptr, "Yes", nullptr, true, on},  {nullptr, nullptr, "Yes", true, on},
      {nullptr, "No", "Yes", true, off},    {nullptr, nullptr, nullptr, true, off},
      {nullptr, nullptr, nullptr, false, nullptr}, {"Maybe", nullptr, nullptr, true, nullptr},
  };
  for (const row& r : rows) {
    // Each row builds its own widget and shares the streams, which belong to the document.
    pdf_object_dictionary* w = m.annot("Widget");
    pdf_object_dictionary* states = pdf_new_dictionary();
    m.set_ref(states, "Yes", on);
    if (r.with_off) m.set_ref(states, "Off", off);
    pdf_object_dictionary* wap = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at(wap, "N", states);
    (void)pdf_object_dictionary::set_at(w, "AP", wap);
    if (r.as) (void)pdf_object_dictionary::set_at_name(w, "AS", b(r.as));
    if (r.own_v) (void)pdf_object_dictionary::set_at_name(w, "V", b(r.own_v));
    if (r.parent_v) {
      // The parent goes into the document and the widget only refers to it, so destroying the
      // widget below does not touch the parent.
      pdf_object_dictionary* parent = pdf_new_dictionary();
      (void)m.doc.add_indirect_object(parent);
      (void)pdf_object_dictionary::set_at_name(parent, "V", b(r.parent_v));
      m.set_ref(w, "Parent", parent);
    }
    EXPECT_EQ(pdf_annot_get_appearance_stream(w, pdf_annot_mode_normal), r.expected)
        << (r.as ? r.as : "-") << " " << (r.own_v ? r.own_v : "-") << " " << (r.parent_v ? r.parent_v : "-");
    // The widget was not added to the page or the document, so nobody else will release it.
    pdf_object::destroy(w);
  }
  pdf_object::destroy(plain);
}

TEST_F(annot_list_test, need_appearances_only_for_boolean_true) {
  struct row {
    int kind;  // 0 none, 1 true, 2 false, 3 integer 1
    bool expected;
  };
  // Kind 0 has an AcroForm without the key. Kind 3 stores the integer 1, which must not pass for
  // true.
  for (const row r : {row{0, false}, row{1, true}, row{2, false}, row{3, false}}) {
    mem_page m;
    pdf_object_dictionary* acro = pdf_new_dictionary();
    (void)m.doc.add_indirect_object(acro);
    (void)pdf_object_dictionary::set_at_reference(m.doc.get_root(), "AcroForm", &m.doc, acro->objnum);
    if (r.kind == 1 || r.kind == 2) (void)pdf_object_dictionary::set_at_boolean(acro, "NeedAppearances", r.kind == 1);
    if (r.kind == 3) (void)pdf_object_dictionary::set_at_integer(acro, "NeedAppearances", 1);
    EXPECT_EQ(pdf_annotlist::need_appearances(&m.doc), r.expected) << r.kind;
  }
  // A null document is answered with false.
  EXPECT_FALSE(pdf_annotlist::need_appearances(nullptr));
}

// Parsing needs the content layer's hooks: the whole engine is started.
class annot_form_cache_test : public ::testing::Test {
 protected:
  // If the engine does not start, the fatal assertion keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(vl_engine_startup()); }
  void TearDown() override { vl_engine_shutdown(); }
};

// A stored form that asks viewers to draw its fields: a text field with an
// appearance of another value than its own, on one page.
std::string needs_appearances_file() {
  // This local builder hides the string helper b for the length of the function.
  pdftest::builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>");
  // The default appearance and its font resource sit in the AcroForm, so the field can be drawn
  // although it has no "DA" of its own. Here Helv is already present and refers to object 7.
  b.object(4, "<< /Fields [5 0 R] /NeedAppearances true /DA (/Helv 10 Tf 0 g) "
              "/DR << /Font << /Helv 7 0 R >> >> >>");
  // Field and annotation are merged in one dictionary, listed both in the page's "Annots" and in
  // the form's "Fields". Its value is Ada, while the stored appearance, object 6, shows Old, so a
  // redraw can be told from the stored drawing.
  b.object(5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [10 10 110 30] /P 3 0 R "
              "/AP << /N 6 0 R >> >>");
  b.stream_object(6, "/Subtype /Form /BBox [0 0 100 20]", "BT /Helv 10 Tf 2 5 Td (Old) Tj ET");
  b.object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.finish(b.xref_table("/Root 1 0 R", -1, false));
  return b.file();
}

// The appearances drawn at load are the viewer's: the widget shows its own
// value, yet an incremental save appends nothing until the field's drawing
// is confirmed; then the widget and its appearance go into the update, and
// a new object a written one refers to is written with them.
TEST_F(annot_form_cache_test, drawings_for_the_viewer_stay_out_of_an_update_until_confirmed) {
  const std::string original = needs_appearances_file();
  auto opened = pdftest::open_bytes(original);
  ASSERT_EQ(opened.code, 0);
  pdf_document* doc = opened.doc();
  pdf_object_dictionary* page_dict = doc->get_page(0);
  ASSERT_NE(page_dict, nullptr);
  pdf_page page;
  page.load(doc, page_dict);
  // Building the list is what redraws the widget. Everything checked up to the first save is the
  // state this leaves behind.
  pdf_annotlist list(&page);
  ASSERT_EQ(list.get_count(), 1);
  pdf_object_dictionary* widget = list.get_at(0)->get_annot_dict();
  pdf_object_stream* normal = pdf_annot_get_appearance_stream(widget, pdf_annot_mode_normal);
  ASSERT_NE(normal, nullptr);
  // The stream is decoded before the search, so the value is looked for in the plain content
  // operators.
  pdf_stream_acc drawn;
  drawn.load_all_data(normal);
  const std::string shown(reinterpret_cast<const char*>(drawn.get_data()), drawn.get_size());
  EXPECT_NE(shown.find("Ada"), std::string::npos) << shown;
  // Neither object is marked as modified, and that keeps them out of the save. The document
  // remembers the drawing separately, under the widget's number.
  EXPECT_EQ(widget->modified, 0);
  EXPECT_EQ(normal->modified, 0);
  EXPECT_TRUE(doc->has_viewer_drawing(widget->objnum));
  auto unchanged = writertest::save(doc, pdf_creator_incremental);
  ASSERT_TRUE(unchanged);
  // With nothing marked the incremental save gives back the original byte for byte, without even
  // an empty update section.
  EXPECT_EQ(*unchanged, original);

  // A new object only a changed object refers to, unmarked like a drawing.
  pdf_object_dictionary* note = pdf_new_dictionary();
  const uint32_t note_number = doc->add_indirect_object(note);
  ASSERT_NE(note_number, 0u);
  // With its mark cleared the note cannot enter the update by itself. It can only get there
  // because the widget, which is written, refers to it.
  note->modified = 0;
  // Confirming drops the record kept under the widget's number and turns the drawing into a real
  // change.
  doc->confirm_viewer_drawing(widget->objnum);
  EXPECT_FALSE(doc->has_viewer_drawing(widget->objnum));
  // What the drawing changed (the appearance rewritten in place) is marked.
  EXPECT_EQ(normal->modified, 1);
  // The reference is set before the save, because the writer finds the unmarked note only through
  // it.
  ASSERT_TRUE(pdf_object_dictionary::set_at_reference(widget, "Note", doc, note_number));
  auto updated = writertest::save(doc, pdf_creator_incremental);
  ASSERT_TRUE(updated);
  ASSERT_GT(updated->size(), original.size());
  // An incremental update may only append, so the original bytes must still be the start of the
  // new file.
  EXPECT_EQ(updated->compare(0, original.size(), original), 0);
  const std::string update = updated->substr(original.size());
  EXPECT_NE(update.find("5 0 obj"), std::string::npos) << update;
  // The line break in front pins the start of the number: without it, a search for object 6 would
  // also match object 16.
  EXPECT_NE(update.find("\n" + std::to_string(normal->objnum) + " 0 obj"), std::string::npos) << update;
  EXPECT_NE(update.find("\n" + std::to_string(note_number) + " 0 obj"), std::string::npos) << update;
  EXPECT_QPDF_CLEAN(*updated);

  // A new number the update leaves out (a field nobody changed drawn into a
  // new stream) is no part of the file: its size stops below it.
  pdf_object_dictionary* left_out = pdf_new_dictionary();
  // The second new object takes a higher number than the note. It is unmarked and nothing refers
  // to it.
  const uint32_t left_out_number = doc->add_indirect_object(left_out);
  ASSERT_GT(left_out_number, note_number);
  left_out->modified = 0;
  // Marking the widget again makes sure the second save has something to write.
  pdf_object::set_modified(widget);
  auto again = writertest::save(doc, pdf_creator_incremental);
  ASSERT_TRUE(again);
  const std::string second = again->substr(original.size());
  EXPECT_EQ(second.find("\n" + std::to_string(left_out_number) + " 0 obj"), std::string::npos) << second;
  // "/Size" is the highest object number in the file plus one. If the note were 8 and the object
  // left out 9, the size would have to be 9 and not 10.
  EXPECT_NE(second.find("/Size " + std::to_string(note_number + 1)), std::string::npos) << second;
  EXPECT_QPDF_CLEAN(*again);
}

TEST_F(annot_form_cache_test, forms_are_parsed_once_until_cleared) {
  mem_page m;
  pdf_object_dictionary* w = m.indirect_annot("Widget");
  // The two streams have real path content, unlike the labels used for stream selection, because
  // here they are parsed.
  pdf_object_stream* n = m.stream("0 0 m 10 10 l S");
  pdf_object_stream* d = m.stream("0 0 10 10 re f");
  pdf_object_dictionary* ap = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(w, "AP", ap);
  m.set_ref(ap, "N", n);
  pdf_annotlist list(&m.page);
  pdf_annot* a = list.get_at(0);
  ASSERT_NE(a, nullptr);

  pdf_form_xobject* form = a->get_ap_form(&m.page, pdf_annot_mode_normal);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->form_stream, n);
  EXPECT_GT(form->get_object_count(), 0);
  // The same pointer comes back, so the second call did not build another form.
  EXPECT_EQ(a->get_ap_form(&m.page, pdf_annot_mode_normal), form);
  // The cache goes by the stream chosen and not by the mode asked for, so two modes sharing one
  // stream share one form.
  EXPECT_EQ(a->get_ap_form(&m.page, pdf_annot_mode_down), form);  // no "D": same stream, same form
  EXPECT_EQ(a->get_cached_form_count(), 1);

  // "D" is added while the form for "N" is already cached. The stream is chosen anew on each call,
  // so the down mode picks up the new entry without the cache being cleared.
  m.set_ref(ap, "D", d);
  pdf_form_xobject* down = a->get_ap_form(&m.page, pdf_annot_mode_down);
  ASSERT_NE(down, nullptr);
  EXPECT_NE(down, form);
  EXPECT_EQ(a->get_cached_form_count(), 2);

  // The forms handed out earlier belong to the cache being emptied, so form and down are not used
  // from here on.
  a->clear_cached_forms();
  EXPECT_EQ(a->get_cached_form_count(), 0);
  EXPECT_NE(a->get_ap_form(&m.page, pdf_annot_mode_normal), nullptr);
  EXPECT_EQ(a->get_cached_form_count(), 1);

  (void)pdf_object_dictionary::remove_at(w, "AP");
  // The form for "N" was cached just above, but with "AP" gone no stream is chosen and the cached
  // form is not returned.
  EXPECT_EQ(a->get_ap_form(&m.page, pdf_annot_mode_normal), nullptr);
}

// Border fallback: style, width, colour and the visibility flags. Rect
// (10, 20)-(110, 40) on a 200x100 bitmap with the identity matrix.
TEST_F(annot_list_test, border_fallback_by_style_colour_and_flags) {
  // The number in a name is the line width. The suffixes tell the variation: dash2 adds a dash
  // array [2], bad has a number where the dash array belongs, and the bs kinds put a "BS"
  // dictionary beside "Border".
  enum border_kind { none, border_0, border_4, border_4_dash2, border_4_bad, bs_dash, bs_no_width };
  struct row {
    const char* what;
    border_kind kind;
    // The count of numbers selects the colour space: one is gray, three RGB, four CMYK and none
    // leaves black. A gray of 0.5 gives 0.5 * 255 = 127.5, cut to 127, or 7F. Full magenta in CMYK
    // comes out as red plus blue.
    std::vector<float> color;
    int32_t flags;
    int32_t device_class;
    uint32_t option_flags;
    const char* subtype;
    // The colour is a full ARGB value. Even black is 0xFF000000 and so differs from the 0 that
    // stands for no drawing.
    uint32_t expected;  // 0: nothing drawn
    bool dashed;
  };
  const row rows[] = {
      {"default black", none, {}, 0, 1, 0, "Square", 0xFF000000u, false},
      {"width 0", border_0, {1, 0, 0}, 0, 1, 0, "Square", 0, false},
      {"rgb", border_4, {1, 0, 0}, 0, 1, 0, "Square", 0xFFFF0000u, false},
      {"one number is gray", border_4, {0.5f}, 0, 1, 0, "Square", 0xFF7F7F7Fu, false},
      {"cmyk", border_4, {0, 1, 0, 0}, 0, 1, 0, "Square", 0xFFFF00FFu, false},
      {"dashed [2]", border_4_dash2, {0, 0, 1}, 0, 1, 0, "Square", 0xFF0000FFu, true},
      {"fourth not array", border_4_bad, {}, 0, 1, 0, "Square", 0, false},
      {"BS dashed", bs_dash, {}, 0, 1, 0, "Square", 0xFF000000u, true},
      {"BS without W", bs_no_width, {}, 0, 1, 0, "Square", 0, false},
      {"hidden", border_4, {}, 2, 1, 0, "Square", 0, false},
      {"no-view on screen", border_4, {}, 0x20, 1, 0, "Square", 0, false},
      {"no-view printed with print", border_4, {}, 0x24, 2, 0, "Square", 0xFF000000u, false},
      {"printing without print flag", border_4, {}, 0, 2, 0, "Square", 0, false},
      {"print option without print flag", border_4, {}, 0x20, 1, 8, "Square", 0, false},
      {"popup", border_4, {}, 0, 1, 0, "Popup", 0, false},
  };
  for (const row& r : rows) {
    mem_page m;
    pdf_object_dictionary* d = m.indirect_annot(r.subtype);
    // The array returned has no owner until the caller stores it in a dictionary or in another
    // array.
    auto numbers = [](std::initializer_list<float> v) {
      pdf_object_array* a = pdf_new_array();
      for (float x : v) (void)pdf_object_array::add_number(a, x);
      return a;
    };
    switch (r.kind) {
      case none: break;
      case border_0: (void)pdf_object_dictionary::set_at(d, "Border", numbers({0, 0, 0})); break;
      case border_4: (void)pdf_object_dictionary::set_at(d, "Border", numbers({0, 0, 4})); break;
      case border_4_dash2: {
        pdf_object_array* a = numbers({0, 0, 4});
        (void)pdf_object_array::add_object(a, numbers({2}));
        (void)pdf_object_dictionary::set_at(d, "Border", a);
        break;
      }
      // A fourth element that is not an array suppresses the whole border; it is not ignored in
      // favour of a solid line.
      case border_4_bad: (void)pdf_object_dictionary::set_at(d, "Border", numbers({0, 0, 4, 5})); break;
      case bs_dash:
      case bs_no_width: {
        pdf_object_dictionary* bs = pdf_new_dictionary();
        // Both kinds have the dashed style and a "Border" of width 4. Without "W" nothing is
        // drawn, which shows that the width is not borrowed from "Border". With "W" the line is
        // dashed although no dash array is given.
        if (r.kind == bs_dash) (void)pdf_object_dictionary::set_at_number(bs, "W", 4);
        (void)pdf_object_dictionary::set_at_name(bs, "S", b("D"));
        (void)pdf_object_dictionary::set_at(d, "BS", bs);
        (void)pdf_object_dictionary::set_at(d, "Border", numbers({0, 0, 4}));  // "BS" wins
        break;
      }
    }
    if (!r.color.empty()) {
      pdf_object_array* c = pdf_new_array();
      for (float x : r.color) (void)pdf_object_array::add_number(c, x);
      (void)pdf_object_dictionary::set_at(d, "C", c);
    }
    // Rows with 0 leave "F" out instead of writing a zero.
    if (r.flags) (void)pdf_object_dictionary::set_at_integer(d, "F", r.flags);
    pdf_annotlist list(&m.page);
    vl_render_device device;
    ASSERT_TRUE(device.create(200, 100, VL_DIB_ARGB, 0, nullptr));
    device.target->clear(0);
    device.device_class = r.device_class;
    pdf_render_options options;
    options.flags = r.option_flags;
    vl_matrix identity;
    // The border is drawn by a direct call, bypassing the passes of the list. The rows on flags
    // and on the popup therefore test the checks made by draw_border itself.
    list.get_at(0)->draw_border(&device, &identity, &options);

    // The stroke lies within the rectangle, whose left edge is at 10. Width 1 fills column 10
    // only, while column 12 is well inside a stroke of width 4. A stroke centred on the edge would
    // cover columns 8 to 11 and miss it.
    const int32_t x = r.kind == none ? 10 : 12;  // inside the stroke
    int32_t painted = 0, total = 0;
    // With width 4 the horizontal edges take rows 20 to 23 and 36 to 39. The twelve rows from 24
    // to 35 therefore meet the left edge alone.
    for (int32_t y = 24; y < 36; ++y, ++total) {
      if (device.target->get_pixel(x, y) == r.expected && r.expected) ++painted;
    }
    EXPECT_EQ(device.target->get_pixel(60, 30), 0u) << r.what;  // never filled
    if (!r.expected) {
      for (int32_t y = 24; y < 36; ++y) EXPECT_EQ(device.target->get_pixel(x, y), 0u) << r.what;
    } else if (r.dashed) {
      // Some rows painted and some not is all that is asked of a dashed line, so the test does not
      // depend on where the dashes start.
      EXPECT_GT(painted, 0) << r.what;
      EXPECT_LT(painted, total) << r.what;
    } else {
      EXPECT_EQ(painted, total) << r.what << " " << std::hex << device.target->get_pixel(x, 30);
    }
  }
}

// This fixture supplies memory, which counts allocations and can be told to make them fail.
class annot_list_memory_test : public vl_counted_engine_test {};

// Every allocation failure while a list is built leaves a usable list and
// neither leaks nor double-owns a dictionary.
TEST_F(annot_list_memory_test, failing_allocations_while_loading) {
  // Stays -1 until a load gets through without a failure, and then holds the number of allocations
  // that had to be allowed.
  long first_complete = -1;
  // Each round lets the load go a step further before it fails. The limit of 40 only ends the loop
  // should no load ever complete.
  for (long n = 0; n < 40 && first_complete < 0; ++n) {
    bool complete = false;
    {
      // The page is built anew inside the inner block, so it is destroyed in every round and one
      // failed load cannot affect the next.
      mem_page m;
      (void)m.indirect_annot("Widget");
      // Two direct annotations make the load number and reference dictionaries as well as create
      // entries, so failures also fall in the middle of that exchange.
      ASSERT_TRUE(pdf_object_array::add_object(m.annots(), m.annot("Text")));
      ASSERT_TRUE(pdf_object_array::add_object(m.annots(), m.annot("Square")));
      // The limit is set relative to the count so far, which leaves building the page unaffected
      // and makes n count from the start of the load.
      memory->fail_after = memory->allocations + n;
      {
        pdf_annotlist list(&m.page);
        // Failures are switched off once the constructor is done, so that the checks and the
        // clean-up run normally.
        memory->fail_after = -1;
        complete = list.is_valid();
        if (complete) {
          EXPECT_EQ(list.get_count(), 3);
        }
        EXPECT_LE(list.get_count(), 3);
        // An interrupted load may leave a shorter list, but no entry without its dictionary.
        for (int32_t i = 0; i < list.get_count(); ++i) EXPECT_NE(list.get_at(i)->get_annot_dict(), nullptr);
      }
    }
    if (complete) first_complete = n;
  }
  // This needs both ends: a load with no allocation allowed must fail, or the value would be 0,
  // and some load below the limit must complete, or it would still be -1.
  EXPECT_GT(first_complete, 0);  // the failing paths were reached
}

}  // namespace
