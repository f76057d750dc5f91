// Loading the AcroForm hierarchy into the field tree, enumeration and
// lookups, controls, and the XFA datasets packet.
#include <gtest/gtest.h>

#include <vector>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_interform_xfa.h"
#include "engine/form/tests/interform_test_support.h"
#include "engine/pdf/vl_xml_element.h"
#include "tests/support/vl_engine_fixture.h"

using namespace formtest;

namespace {

// Checks, on documents built in memory, how a pdf_interform turns the AcroForm's "Fields" and
// "Kids" into named fields with controls. A test adds its dictionaries through mem_form and
// constructs the form afterwards, since the constructor reads the hierarchy; what is added later
// goes in through load_field or add_control. Results are compared by full name through names_of
// and often by dictionary pointer too, so that a right name on a wrong dictionary still fails. The
// XFA tests at the end leave the tree and read the "XFA" array, first through pdf_xfa_datasets
// alone, then through the form.
class interform_test : public vl_engine_test {};

TEST_F(interform_test, document_without_acroform_has_no_fields) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_interform form(&doc);
  // Constructing the form leaves a document that has no AcroForm without one.
  EXPECT_EQ(form.get_acroform(), nullptr);
  EXPECT_EQ(form.count_fields(), 0);
  EXPECT_EQ(form.get_field(0, vl_widestring()), nullptr);
  EXPECT_FALSE(form.is_changed());
  EXPECT_FALSE(form.get_generate_appearances());

  // A null document is accepted as well and gives a form without fields.
  pdf_interform none(nullptr);
  EXPECT_EQ(none.get_field(0), nullptr);
}

TEST_F(interform_test, bare_widgets_under_a_named_parent_make_one_field) {
  struct row {
    bool widgets_carry_ft;
  };
  // The widgets have no "T", so they add no name part: both become controls of "name", in the
  // order of "Kids".
  for (row r : {row{true}, row{false}}) {
    mem_form m;
    pdf_object_dictionary* parent = m.node(nullptr, "name");
    pdf_object_dictionary* w1 = m.node(parent, nullptr, true);
    pdf_object_dictionary* w2 = m.node(parent, nullptr, true);
    if (r.widgets_carry_ft) {
      mem_form::set_name(w1, "FT", "Btn");
      (void)pdf_object_dictionary::set_at_integer(w1, "Ff", 0x8000);
      mem_form::set_name(w2, "FT", "Tx");
    }
    pdf_interform form(&m.doc);
    ASSERT_EQ(names_of(form), std::vector<std::string>{"name"});
    pdf_formfield* field = form.get_field(0);
    // The field stands on the named parent, not on the first widget, although only the widgets may
    // carry a type.
    EXPECT_EQ(field->get_field_dict(), parent);
    ASSERT_EQ(field->count_controls(), 2);
    EXPECT_EQ(field->get_control(0)->get_widget(), w1);
    EXPECT_EQ(field->get_control(1)->get_widget(), w2);
    EXPECT_EQ(form.get_control(w2), field->get_control(1));
    if (r.widgets_carry_ft) {
      // The parent had neither key before loading. It takes both from the first widget, and the
      // "Tx" of the second does not replace "Btn"; the copied flag is what makes the kind a radio
      // button.
      EXPECT_EQ(bytes(pdf_object_dictionary::get_string(parent, "FT")), "Btn");
      EXPECT_EQ(pdf_object_dictionary::get_integer(parent, "Ff"), 0x8000);
      EXPECT_EQ(field->get_kind(), pdf_formfield::kind_radio_button);
    } else {
      // With no type on the widgets there is nothing to copy, and loading must not invent keys in
      // the parent.
      EXPECT_FALSE(pdf_object_dictionary::key_exist(parent, "FT"));
      EXPECT_FALSE(pdf_object_dictionary::key_exist(parent, "Ff"));
    }
    // A widget already in the map gives its control back unchanged.
    pdf_formcontrol* again = form.add_control(field, w1);
    EXPECT_EQ(again, field->get_control(0));
    EXPECT_EQ(field->count_controls(), 2);
  }
}

TEST_F(interform_test, deep_hierarchy_stops_at_depth_32_and_enumeration_agrees) {
  struct row {
    int levels;  // parts of the leaf's full name
    bool loaded;
    bool enumerated;
  };
  // A leaf with n parts sits at depth n - 1: 33 parts end at depth 32 and still load, 34 end at
  // depth 33 and do not. Enumeration stops one part earlier, so the row with 33 is the one where
  // the two limits differ.
  for (row r : {row{32, true, true}, row{33, true, false}, row{34, false, false}, row{40, false, false}}) {
    SCOPED_TRACE(r.levels);
    mem_form m;
    pdf_object_dictionary* parent = nullptr;
    std::string name;
    for (int level = 0; level < r.levels; ++level) {
      const std::string part = "n" + std::to_string(level);
      // Only the last level is a field with a type and a widget; those above it just supply name
      // parts.
      parent = level == r.levels - 1 ? m.text_field(parent, part.c_str()) : m.node(parent, part.c_str());
      name += (level ? "." : "") + part;
    }
    // A sibling after the chain so that a miscounted deep field shows.
    m.text_field(nullptr, "z");
    pdf_interform form(&m.doc);
    // "Fields" elements have depth 0, so leaves down to 33 parts load.
    EXPECT_EQ(form.get_field_tree().get_field(w8(name)) != nullptr, r.loaded);
    // Enumeration stops at the same depth everywhere: a deep field is
    // reachable by name only and never displaces another one.
    std::vector<std::string> expected;
    if (r.enumerated) expected.push_back(name);
    expected.push_back("z");
    EXPECT_EQ(names_of(form), expected);
    // The index just past the expected names must give null, so a deep field cannot turn up at the
    // end either.
    EXPECT_EQ(form.get_field(int32_t(expected.size())), nullptr);
  }
}

TEST_F(interform_test, dotted_names_thousands_of_parts_deep_do_not_recurse) {
  mem_form m;
  std::string name = "p";
  // One part plus 5000 more makes 5001 parts in a single "T". The dictionary itself is a direct
  // element of "Fields", so the depth limit on "Kids" does not keep this name out of the tree.
  for (int i = 0; i < 5000; ++i) name += ".p";
  // The long name replaces "x" before the form is constructed, so the loader sees only the long
  // one.
  pdf_object_dictionary* f = m.text_field(nullptr, "x");
  (void)pdf_object_dictionary::set_at(f, "T", pdf_object_string::create_from_unicode(w8(name).view()));
  m.text_field(nullptr, "y");
  pdf_interform form(&m.doc);
  EXPECT_NE(form.get_field_tree().get_field(w8(name)), nullptr);
  // The long name is found by lookup but lies below the enumeration limit, so "y" is the only name
  // listed.
  EXPECT_EQ(names_of(form), std::vector<std::string>{"y"});
}

TEST_F(interform_test, name_lookups_follow_the_part_rules) {
  mem_form m;
  pdf_object_dictionary* a = m.node(nullptr, "a");
  m.text_field(a, "b");
  m.text_field(a, "c");
  m.text_field(nullptr, "d");
  pdf_interform form(&m.doc);
  EXPECT_EQ(names_of(form), (std::vector<std::string>{"a.b", "a.c", "d"}));
  // A name that is no field itself selects the fields below it.
  EXPECT_EQ(names_of(form, w(u"a")), (std::vector<std::string>{"a.b", "a.c"}));
  // An empty part ends the name: "a..b" is read as "a", whose first field is a.b.
  EXPECT_EQ(form.get_field(0, w(u"a..b")), form.get_field(0, w(u"a")));
  EXPECT_EQ(form.get_field(0, w(u"x")), nullptr);
  EXPECT_EQ(form.get_field(0, w(u"A")), nullptr);  // case-sensitive
  // Here the empty part comes first, so the lookup stays at the root and lists all three fields.
  EXPECT_EQ(names_of(form, w(u".a")), names_of(form));
  // The tree's own lookup is strict where the form's is lenient: a leading dot or an empty name
  // finds nothing.
  EXPECT_EQ(form.get_field_tree().get_field(w(u".a")), nullptr);
  EXPECT_EQ(form.get_field_tree().get_field(vl_widestring()), nullptr);
  pdf_formfield* c = form.get_field(1);
  EXPECT_EQ(form.get_field_by_dict(c->get_field_dict()), c);
}

TEST_F(interform_test, field_with_children_counts_once) {
  mem_form m;
  pdf_object_dictionary* a = m.node(nullptr, "a");
  // With a type and no "Kids" yet, "a" loads as a field in its own right.
  mem_form::set_name(a, "FT", "Tx");
  pdf_interform form(&m.doc);
  // a.b registered later under the field a.
  pdf_formfield* b = nullptr;
  {
    // This adds "Kids" to "a" after the form was built, so a.b is unknown to the form until
    // load_field registers it.
    pdf_object_dictionary* bd = m.text_field(a, "b");
    ASSERT_NE(form.load_field(bd, bd), nullptr);
    b = form.get_field_tree().get_field(w(u"a.b"));
  }
  ASSERT_NE(b, nullptr);
  // Enumeration stops at the first field on a path: "a" is counted and a.b below it is reachable
  // by name only.
  EXPECT_EQ(names_of(form), std::vector<std::string>{"a"});
}

TEST_F(interform_test, repeated_and_looping_kids_load_once) {
  mem_form m;
  pdf_object_dictionary* top = m.node(nullptr, "top");
  // Each level lists its child twenty times: without a visited set the
  // loader would walk 20^depth paths.
  pdf_object_dictionary* level = top;
  for (int i = 0; i < 30; ++i) {
    pdf_object_dictionary* child = m.node(level, ("l" + std::to_string(i)).c_str());
    pdf_object_array* kids = pdf_object_dictionary::get_array(level, "Kids");
    // node() has already listed the child once, so 19 more references make twenty.
    for (int k = 0; k < 19; ++k) (void)pdf_object_array::add_reference(kids, &m.doc, child->objnum);
    level = child;
  }
  // The chain is "top" plus l0 to l29, 31 parts in all, which stays inside the 32 parts that
  // enumeration covers. The type is set on the last one only, so one field is expected.
  mem_form::set_name(level, "FT", "Tx");
  // A kid that is the node itself, and one pointing back at the top.
  pdf_object_array* kids = pdf_object_dictionary::get_array(top, "Kids");
  (void)pdf_object_array::add_reference(kids, &m.doc, top->objnum);
  pdf_interform form(&m.doc);
  ASSERT_EQ(form.count_fields(), 1);
  EXPECT_EQ(form.get_field(0)->get_field_dict(), level);
}

TEST_F(interform_test, load_field_links_a_new_widget) {
  mem_form m;
  pdf_object_dictionary* group = m.node(nullptr, "g");
  (void)pdf_object_dictionary::set_at(group, "Kids", pdf_new_array());  // empty: registers nothing
  pdf_interform form(&m.doc);
  EXPECT_EQ(form.count_fields(), 0);
  // A check box made later, with its own "Opt" list, not yet in "Kids".
  pdf_object_dictionary* box = pdf_new_dictionary();
  (void)m.doc.add_indirect_object(box);
  (void)pdf_object_dictionary::set_at(box, "T", pdf_object_string::create_from_unicode(u"box"));
  mem_form::set_name(box, "FT", "Btn");
  mem_form::set_name(box, "Subtype", "Widget");
  (void)pdf_object_dictionary::set_at_reference(box, "Parent", &m.doc, group->objnum);
  (void)pdf_object_dictionary::set_at(box, "Opt", pdf_new_array());
  // The same dictionary is passed twice because the box is field and widget in one.
  pdf_formcontrol* control = form.load_field(box, box);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(names_of(form), std::vector<std::string>{"g.box"});
  pdf_object_array* kids = pdf_object_dictionary::get_array(group, "Kids");
  // The box named its parent but the parent did not list it; load_field adds the missing link, and
  // adds it once.
  ASSERT_EQ(pdf_object_array::get_count(kids), 1);
  EXPECT_EQ(pdf_object_array::get_dict(kids, 0), box);
  // The "Opt" list was empty, and registering the box has put a first entry in it.
  EXPECT_EQ(bytes(pdf_object_array::get_string(pdf_object_dictionary::get_array(box, "Opt"), 0)), "Yes");

  pdf_object_dictionary* unnamed = pdf_new_dictionary();
  (void)m.doc.add_indirect_object(unnamed);
  // With neither "T" nor "Parent" there is no name to register under, so no control is made.
  EXPECT_EQ(form.load_field(unnamed, unnamed), nullptr);
}

TEST_F(interform_test, utf16_names_are_detected_and_only_existing_names_rewritten) {
  EXPECT_FALSE(pdf_interform::name_needs_utf16(w(u"plain.name")));
  EXPECT_TRUE(pdf_interform::name_needs_utf16(w(u"plain.\u4E2D")));
  mem_form m;
  pdf_object_dictionary* top = m.node(nullptr, "top");
  pdf_object_dictionary* kid = m.node(top, "kid");
  pdf_object_dictionary* widget = m.node(kid, nullptr, true);
  EXPECT_FALSE(pdf_interform::subtree_has_utf16_names(top, 0));
  // The names are plain ASCII, so nothing but this call can turn the check from false to true.
  pdf_interform::rename_subtree_names(top, 0);
  EXPECT_TRUE(pdf_interform::subtree_has_utf16_names(top, 0));
  // Two bytes of byte order mark and three characters of two bytes make 8. The length is given
  // because the text holds zero bytes, at which a plain C string would end.
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(kid, "T")), std::string("\xFE\xFF\0k\0i\0d", 8));
  EXPECT_EQ(u8(pdf_object_dictionary::get_unicode_text(top, "T")), "top");
  // The widget keeps having no name: it is still a widget at the next load.
  EXPECT_FALSE(pdf_object_dictionary::key_exist(widget, "T"));
  pdf_interform form(&m.doc);
  ASSERT_EQ(names_of(form), std::vector<std::string>{"top.kid"});
  EXPECT_EQ(form.get_field(0)->count_controls(), 1);
}

// ---- XFA datasets ----

pdf_object_stream* xml_stream(const std::string& text) {
  // Nothing here frees the buffer or the dictionary: both are handed to the new stream.
  auto* buffer = static_cast<uint8_t*>(vl_alloc(text.size()));
  memcpy(buffer, text.data(), text.size());
  pdf_object_dictionary* d = pdf_new_dictionary();
  pdf_object_stream* s = pdf_new_stream(buffer, int32_t(text.size()), d);
  return s;
}

TEST_F(interform_test, xfa_datasets_pick_the_stream_after_its_name) {
  struct row {
    const char* what;
    std::vector<std::string> layout;  // "n:<name>", "s:<xml>", "d" for a dictionary
    bool found;
    bool root;
  };
  // "found" and "root" are separate because a stream with malformed XML is still found but yields
  // no root element.
  const row rows[] = {
      {"six elements", {"n:template", "s:<t/>", "n:datasets", "s:<xfa:datasets><d>1</d></xfa:datasets>", "n:config", "s:<c/>"}, true, true},
      {"last element", {"n:template", "s:<t/>", "n:datasets"}, false, false},
      {"dictionary after it", {"n:datasets", "d"}, false, false},
      {"malformed xml", {"n:datasets", "s:no markup here"}, true, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    pdf_object_array* xfa = pdf_new_array();
    pdf_object_stream* expected = nullptr;
    for (size_t i = 0; i < r.layout.size(); ++i) {
      const std::string& e = r.layout[i];
      if (e[0] == 'n') {
        (void)pdf_object_array::add_string(xfa, vl_bytestring(vl_bytestring_view(e.substr(2))));
      } else if (e[0] == 's') {
        pdf_object_stream* s = xml_stream(e.substr(2));
        // Only a stream directly behind the name counts: in the first row that is element 3, after
        // "datasets" at 2. Where none follows, expected stays null and get_stream() has to return
        // null too.
        if (i > 0 && r.layout[i - 1] == "n:datasets") expected = s;
        (void)pdf_object_array::add_object(xfa, s);
      } else {
        (void)pdf_object_array::add_object(xfa, pdf_new_dictionary());
      }
    }
    pdf_xfa_datasets datasets;
    EXPECT_EQ(datasets.load(xfa), r.found);
    EXPECT_EQ(datasets.get_stream(), expected);
    EXPECT_EQ(datasets.get_root() != nullptr, r.root);
    // The array belongs to no document, so the test releases it, after the last read through
    // datasets.
    pdf_object::release(xfa);
  }
}

TEST_F(interform_test, form_holds_the_xfa_datasets) {
  mem_form m;
  pdf_object_array* xfa = pdf_new_array();
  (void)pdf_object_array::add_string(xfa, vl_bytestring(vl_bytestring_view("datasets")));
  (void)pdf_object_array::add_object(xfa, xml_stream("<xfa:datasets xmlns:xfa=\"x\"><data/></xfa:datasets>"));
  (void)pdf_object_dictionary::set_at(m.acroform, "XFA", xfa);
  // The "XFA" entry is in place before this, so the form can pick it up while it is constructed.
  pdf_interform form(&m.doc);
  ASSERT_NE(form.get_xfa_datasets(), nullptr);
  EXPECT_NE(form.get_xfa_datasets()->get_root(), nullptr);
}

}  // namespace
