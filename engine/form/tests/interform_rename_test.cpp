// Structure edits: renaming widgets (splitting, merging, placing under dotted
// names), name validation, UTF-16 names, deleting fields and controls. After
// every edit the live form, a form loaded afresh from the same document and
// the dictionaries must agree.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/tests/interform_test_support.h"
#include "engine/render/pdf_fdf_document.h"
#include "tests/support/vl_engine_fixture.h"

using namespace formtest;

namespace {

class interform_rename_test : public vl_engine_test {};

vl_bytestring b(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

using listing = std::vector<std::pair<std::string, int>>;

// Keeps the form's own field order, unlike a sorted listing, so comparisons also pin down where a
// renamed field ends up. A null field appears as "<null>" with -1 instead of crashing the test.
listing list_of(const pdf_interform& form) {
  listing out;
  for (int32_t i = 0; i < form.count_fields(); ++i) {
    pdf_formfield* f = form.get_field(i);
    out.emplace_back(f ? u8(f->get_full_name()) : "<null>", f ? f->count_controls() : -1);
  }
  return out;
}

// The hierarchy as text: "T" (or "*"), "(w)" for a widget, kids in brackets.
std::string dump(const pdf_object_dictionary* dict, int depth = 0) {
  // The depth limit ends the recursion if an edit ever leaves a cycle in "Kids"; the "?" then
  // shows up in the compared text.
  if (!dict || depth > 40) return "?";
  // A missing "T" prints as "*", so a field a with two unnamed widget kids reads "a[*(w),*(w)]",
  // while a field merged with its only widget reads "a(w)".
  std::string out = pdf_object_dictionary::key_exist(dict, "T") ? u8(pdf_object_dictionary::get_unicode_text(dict, "T")) : "*";
  if (pdf_object_dictionary::get_string(dict, "Subtype").view() == vl_bytestring_view("Widget")) out += "(w)";
  if (pdf_object_array* kids = pdf_object_dictionary::get_array(dict, "Kids")) {
    out += "[";
    for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i) {
      if (i) out += ",";
      out += dump(pdf_object_array::get_dict(kids, i), depth + 1);
    }
    out += "]";
  }
  return out;
}

// Joins the trees of the root "Fields" array with spaces, in array order, so the expected strings
// also fix the order of top-level fields.
std::string dump_form(const mem_form& m) {
  pdf_object_array* fields = pdf_object_dictionary::get_array(m.acroform, "Fields");
  std::string out;
  for (int32_t i = 0; i < pdf_object_array::get_count(fields); ++i) {
    if (i) out += " ";
    out += dump(pdf_object_array::get_dict(fields, i));
  }
  return out;
}

// The live form agrees with one loaded afresh, every control is in the map
// and points at its field, and every widget's "Parent" lists it in "Kids".
void expect_consistent(mem_form& m, const pdf_interform& form) {
  // The second form is built from the dictionaries alone, so an edit that updated only the live
  // objects, or only the dictionaries, makes the two listings differ.
  pdf_interform fresh(&m.doc);
  EXPECT_EQ(list_of(form), list_of(fresh));
  for (int32_t i = 0; i < form.count_fields(); ++i) {
    pdf_formfield* f = form.get_field(i);
    for (int32_t c = 0; c < f->count_controls(); ++c) {
      pdf_formcontrol* control = f->get_control(c);
      EXPECT_EQ(form.get_control(control->get_widget()), control);
      EXPECT_EQ(control->get_field(), f);
      pdf_object_dictionary* widget = control->get_widget();
      // In a merged field the widget is the field dictionary itself and its "Parent", if there is
      // one, is the group above, so the comparison applies only to separate widgets.
      if (widget != f->get_field_dict()) {
        EXPECT_EQ(pdf_object_dictionary::get_dict(widget, "Parent"), f->get_field_dict());
      }
    }
  }
}

void set_text(pdf_object_dictionary* d, const char* key, const char* text) {
  (void)pdf_object_dictionary::set_at(d, key, pdf_object_string::create_from_unicode(w8(text).view()));
}

// The keys a rename must carry along: flags, appearance, value, private data.
void give_carried_keys(pdf_object_dictionary* d) {
  (void)pdf_object_dictionary::set_at_integer(d, "Ff", 2);
  (void)pdf_object_dictionary::set_at_string(d, "DA", b("/Helv 9 Tf 0 g"));
  set_text(d, "V", "72 kg");
  pdf_object_dictionary* priv = pdf_new_dictionary();
  set_text(priv, "DSName", "VITALS");
  (void)pdf_object_dictionary::set_at(d, "Tabula", priv);
}

// A merged text field and widget with the keys a rename must carry along.
pdf_object_dictionary* rich_text_field(mem_form& m, pdf_object_dictionary* parent, const char* t) {
  // The keys land on the one dictionary that is both field and widget. In two_widget_field they
  // sit on the parent instead, which makes a rename fetch them from another dictionary.
  pdf_object_dictionary* d = m.text_field(parent, t);
  give_carried_keys(d);
  return d;
}

// A text field "a" with two widget kids carrying the same keys on the parent.
pdf_object_dictionary* two_widget_field(mem_form& m, const char* t, pdf_object_dictionary** first,
                                        pdf_object_dictionary** second) {
  pdf_object_dictionary* a = m.node(nullptr, t);
  mem_form::set_name(a, "FT", "Tx");
  give_carried_keys(a);
  *first = m.node(a, nullptr, true);
  *second = m.node(a, nullptr, true);
  return a;
}

// Checks the values written by give_carried_keys, plus the "Tx" type set by the builders. A key
// added there needs its check here.
void expect_field_keys(pdf_object_dictionary* d) {
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(d, "FT")), "Tx");
  EXPECT_EQ(pdf_object_dictionary::get_integer(d, "Ff"), 2);
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(d, "DA")), "/Helv 9 Tf 0 g");
  EXPECT_EQ(u8(pdf_object_dictionary::get_unicode_text(d, "V")), "72 kg");
  EXPECT_EQ(u8(pdf_object_dictionary::get_unicode_text(pdf_object_dictionary::get_dict(d, "Tabula"), "DSName")),
            "VITALS");
}

// One row of the rename table. The tree and the listing are both given because they can fail
// separately: the first describes the dictionaries, the second the live form.
struct rename_case {
  const char* what;
  // Builds the form and returns the widget to rename.
  std::function<pdf_object_dictionary*(mem_form&)> build;
  const char16_t* new_name;
  bool ok;
  const char* normalised;  // the name handed back on success
  const char* tree;        // the hierarchy afterwards
  listing fields;          // full names and widget counts afterwards
};

TEST_F(interform_rename_test, renames_split_merge_and_validate) {
  const rename_case cases[] = {
      {"only widget of a to b",
       [](mem_form& m) {
         // The untouched field shows the position of the result: the renamed field is expected
         // after it, at the end of the root array.
         m.text_field(nullptr, "keep");
         return rich_text_field(m, nullptr, "a");
       },
       u"b", true, "b", "keep(w) b(w)", {{"keep", 1}, {"b", 1}}},
      {"only widget of g.a: the emptied parent goes too",
       [](mem_form& m) {
         // Once its only child has left, g has neither kids nor a widget, so the expected tree no
         // longer contains it.
         m.text_field(nullptr, "keep");
         return rich_text_field(m, m.node(nullptr, "g"), "a");
       },
       u"b", true, "b", "keep(w) b(w)", {{"keep", 1}, {"b", 1}}},
      {"one of two widgets of a to b",
       [](mem_form& m) {
         // Only the second widget moves. The old field keeps the first as an unnamed kid and is
         // not folded back into a merged dictionary, hence "a[*(w)]".
         pdf_object_dictionary *first, *second;
         two_widget_field(m, "a", &first, &second);
         return second;
       },
       u"b", true, "b", "a[*(w)] b(w)", {{"a", 1}, {"b", 1}}},
      {"into a merged field of the same type: split into a parent",
       [](mem_form& m) {
         // c is field and widget in one and cannot take a second widget as it stands. A new parent
         // takes the name, and both dictionaries become its unnamed kids.
         m.text_field(nullptr, "c");
         return rich_text_field(m, nullptr, "x");
       },
       u"c", true, "c", "c[*(w),*(w)]", {{"c", 2}}},
      {"into a field with widgets",
       [](mem_form& m) {
         pdf_object_dictionary *first, *second;
         // Here a is already separate from its widgets, so the newcomer is simply appended as a
         // third kid and no new parent is needed.
         two_widget_field(m, "a", &first, &second);
         return m.text_field(nullptr, "x");
       },
       u"a", true, "a", "a[*(w),*(w),*(w)]", {{"a", 3}}},
      {"under a new dotted name",
       [](mem_form& m) { return m.text_field(nullptr, "x"); },
       u" p . q . r ", true, "p.q.r", "p[q[r(w)]]", {{"p.q.r", 1}}},
      {"beside an existing sibling",
       [](mem_form& m) {
         // The existing group p is reused for "p.s"; a second root entry called p would show up in
         // the expected tree.
         m.text_field(m.node(nullptr, "p"), "q");
         return m.text_field(nullptr, "x");
       },
       u"p.s", true, "p.s", "p[q(w),s(w)]", {{"p.q", 1}, {"p.s", 1}}},
      {"text to an existing check box fails",
       [](mem_form& m) {
         pdf_object_dictionary* box = m.node(nullptr, "box", true);
         // The name is taken by a field of another type. A text widget cannot join a button field,
         // so the rename is refused and both fields stay as they were.
         mem_form::set_name(box, "FT", "Btn");
         return m.text_field(nullptr, "x");
       },
       u"box", false, nullptr, "box(w) x(w)", {{"box", 1}, {"x", 1}}},
      {"a fails when a.b exists",
       [](mem_form& m) {
         // Here a is a group with a child field. Giving it a widget as well would make it a group
         // and a widget-bearing field at once.
         m.text_field(m.node(nullptr, "a"), "b");
         return m.text_field(nullptr, "x");
       },
       u"a", false, nullptr, "a[b(w)] x(w)", {{"a.b", 1}, {"x", 1}}},
      {"a.b.c fails when a.b exists",
       [](mem_form& m) {
         // The reverse conflict: a.b already has its own widget, so it cannot also serve as the
         // group above c.
         m.text_field(m.node(nullptr, "a"), "b");
         return m.text_field(nullptr, "x");
       },
       u"a.b.c", false, nullptr, "a[b(w)] x(w)", {{"a.b", 1}, {"x", 1}}},
      {"dots only",
       [](mem_form& m) { return m.text_field(nullptr, "x"); },
       u" . .. ", false, nullptr, "x(w)", {{"x", 1}}},
      {"spaces only",
       [](mem_form& m) { return m.text_field(nullptr, "x"); },
       u"   ", false, nullptr, "x(w)", {{"x", 1}}},
      {"the field's own name as given changes nothing",
       [](mem_form& m) { return m.text_field(m.node(nullptr, "g"), "x"); },
       u"g.x", true, "g.x", "g[x(w)]", {{"g.x", 1}}},
      {"one of two widgets below its own name fails",
       [](mem_form& m) {
         // The first widget would stay on a, so a would have to be a field with a widget and the
         // parent of a.b at the same time. In the last row the only widget leaves a, which frees
         // that name to become a group.
         pdf_object_dictionary *first, *second;
         two_widget_field(m, "a", &first, &second);
         return second;
       },
       u"a.b", false, nullptr, "a[*(w),*(w)]", {{"a", 2}}},
      {"the only widget below its own old name",
       [](mem_form& m) { return m.text_field(nullptr, "a"); },
       u"a.b", true, "a.b", "a[b(w)]", {{"a.b", 1}}},
  };
  for (const rename_case& c : cases) {
    SCOPED_TRACE(c.what);
    mem_form m;
    ASSERT_TRUE(m.ok);
    pdf_object_dictionary* widget = c.build(m);
    // The form is built after the dictionaries, since the control looked up next comes from the
    // hierarchy it finds at that point.
    pdf_interform form(&m.doc);
    pdf_formcontrol* control = form.get_control(widget);
    ASSERT_NE(control, nullptr);
    // The name is passed in as typed and read back after the call: on success it holds the
    // normalised form, so " p . q . r " comes back as "p.q.r".
    vl_widestring name = w(c.new_name);
    const std::string before = dump_form(m);
    EXPECT_EQ(form.rename_control(control, name), c.ok);
    EXPECT_EQ(dump_form(m), c.tree);
    EXPECT_EQ(list_of(form), c.fields);
    expect_consistent(m, form);
    ASSERT_NE(control, nullptr);
    // A rename relinks the existing widget dictionary and does not replace it, so pointers and map
    // entries keyed by that dictionary stay valid.
    EXPECT_EQ(control->get_widget(), widget);  // the widget dictionary stays
    EXPECT_EQ(form.get_control(widget), control);
    if (c.ok) {
      EXPECT_EQ(u8(name), c.normalised);
      EXPECT_EQ(u8(control->get_field()->get_full_name()), c.normalised);
    } else {
      // The tree was already compared with the table. This also ties a refused rename to the state
      // before the call, so a wrong table entry cannot hide a half-done edit.
      EXPECT_EQ(dump_form(m), before);
    }
  }
}

// Runs the same rename on both layouts. In the merged one the widget already owns the keys; in the
// other they are on the parent and have to be copied down, because the moved widget becomes a
// field of its own.
TEST_F(interform_rename_test, moved_widget_carries_the_field_keys) {
  for (bool merged : {true, false}) {
    SCOPED_TRACE(merged ? "merged field and widget" : "one of two widgets");
    mem_form m;
    ASSERT_TRUE(m.ok);
    pdf_object_dictionary *first = nullptr, *second = nullptr, *old = nullptr;
    if (merged) {
      // In the merged layout the old field and the moved widget are one dictionary, and first
      // stays null, so the checks on the old field below run only for the other layout.
      old = second = rich_text_field(m, nullptr, "a");
    } else {
      old = two_widget_field(m, "a", &first, &second);
    }
    pdf_interform form(&m.doc);
    pdf_formcontrol* control = form.get_control(second);
    vl_widestring name = w(u"b");
    ASSERT_TRUE(form.rename_control(control, name));
    pdf_formfield* b_field = form.get_field_by_dict(second);
    ASSERT_NE(b_field, nullptr);
    // The new field b has a single widget, so it is expected in merged form, with the widget
    // dictionary serving as the field dictionary.
    EXPECT_EQ(b_field->get_field_dict(), second);
    EXPECT_EQ(b_field->get_kind(), pdf_formfield::kind_text);
    expect_field_keys(second);
    if (!merged) {
      // The old field keeps its own keys and its other widget.
      expect_field_keys(old);
      ASSERT_NE(form.get_field_by_dict(old), nullptr);
      EXPECT_EQ(form.get_field_by_dict(old)->count_controls(), 1);
      EXPECT_EQ(form.get_field_by_dict(old)->get_control(0)->get_widget(), first);
    }
    EXPECT_TRUE(form.is_changed());
  }
}

// Follows the keys when a merged field is split. Field keys go up to the new parent, keys of the
// widget stay below, and the joining widget gives up its own name and value.
TEST_F(interform_rename_test, merging_into_a_merged_field_moves_its_keys_up) {
  mem_form m;
  ASSERT_TRUE(m.ok);
  pdf_object_dictionary* c = rich_text_field(m, m.node(nullptr, "g"), "c");
  // "AA" holds both kinds of action in one dictionary, so it has to be divided and not moved
  // whole: "K" is expected on the parent and "Fo" on the widget.
  pdf_object_dictionary* actions = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(actions, "K", pdf_new_dictionary());
  (void)pdf_object_dictionary::set_at(actions, "Fo", pdf_new_dictionary());  // a widget's own action
  (void)pdf_object_dictionary::set_at(c, "AA", actions);
  pdf_object_dictionary* x = m.text_field(nullptr, "x");
  // A value that differs from the target's. The parent must still read "72 kg" afterwards, so the
  // existing field wins over the one that joins it.
  set_text(x, "V", "other");
  pdf_interform form(&m.doc);
  pdf_formcontrol* control = form.get_control(x);
  vl_widestring name = w(u"g.c");
  ASSERT_TRUE(form.rename_control(control, name));
  EXPECT_EQ(dump_form(m), "g[c[*(w),*(w)]]");
  // The lookup is given a widget dictionary and finds the field above it, whose own dictionary is
  // the newly made parent.
  pdf_formfield* field = form.get_field_by_dict(c);
  ASSERT_NE(field, nullptr);
  pdf_object_dictionary* parent = field->get_field_dict();
  EXPECT_NE(parent, c);
  expect_field_keys(parent);
  EXPECT_TRUE(pdf_object_dictionary::key_exist(pdf_object_dictionary::get_dict(parent, "AA"), "K"));
  // Neither kid may keep "T", "V" or the private data: a kid with a "T" would count as a field of
  // its own, and a leftover value could contradict the parent's.
  for (pdf_object_dictionary* widget : {c, x}) {
    EXPECT_FALSE(pdf_object_dictionary::key_exist(widget, "T"));
    EXPECT_FALSE(pdf_object_dictionary::key_exist(widget, "V"));
    EXPECT_FALSE(pdf_object_dictionary::key_exist(widget, "Tabula"));
    EXPECT_EQ(pdf_object_dictionary::get_dict(widget, "Parent"), parent);
  }
  EXPECT_TRUE(pdf_object_dictionary::key_exist(pdf_object_dictionary::get_dict(c, "AA"), "Fo"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(pdf_object_dictionary::get_dict(c, "AA"), "K"));
  EXPECT_EQ(field->count_controls(), 2);
  expect_consistent(m, form);
}

// Moves the selected button out of a radio group. Its checked state depends on the parent's "V"
// and "DV", so both have to follow it into the new field.
TEST_F(interform_rename_test, moved_radio_widget_keeps_export_value_and_states) {
  mem_form m;
  ASSERT_TRUE(m.ok);
  pdf_object_dictionary* r = m.node(nullptr, "r");
  // A button field with the flag 0x8000 is a radio button, which the kind check after the rename
  // confirms for the new field.
  mem_form::set_name(r, "FT", "Btn");
  (void)pdf_object_dictionary::set_at_integer(r, "Ff", 0x8000);
  (void)pdf_object_dictionary::set_at_name(r, "V", b("B"));
  (void)pdf_object_dictionary::set_at_name(r, "DV", b("B"));
  pdf_object_dictionary* wa = m.node(r, nullptr, true);
  give_state(wa, "A", false);
  pdf_object_dictionary* wb = m.node(r, nullptr, true);
  give_state(wb, "B", true);
  pdf_interform form(&m.doc);
  pdf_formcontrol* control = form.get_control(wb);
  // Both states are confirmed before the rename; otherwise the same checks afterwards would not
  // show that anything was kept.
  ASSERT_TRUE(control && control->is_checked() && control->is_default_checked());
  vl_widestring name = w(u"s");
  ASSERT_TRUE(form.rename_control(control, name));
  EXPECT_EQ(u8(control->get_export_value()), "B");
  EXPECT_TRUE(control->is_checked());
  EXPECT_TRUE(control->is_default_checked());
  EXPECT_EQ(control->get_field()->get_kind(), pdf_formfield::kind_radio_button);
  // The widget left behind must still belong to r and export "A", so the move may not disturb its
  // appearance states.
  pdf_formcontrol* left = form.get_control(wa);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(u8(left->get_field()->get_full_name()), "r");
  EXPECT_EQ(u8(left->get_export_value()), "A");
  expect_consistent(m, form);
}

// Looks for the byte order mark FE FF that starts a UTF-16BE text string in PDF. The length is
// tested first, so an empty or one-byte "T" is never indexed past its end.
bool utf16_t(const pdf_object_dictionary* d) {
  vl_bytestring t = pdf_object_dictionary::get_string(d, "T");
  return t.get_length() >= 2 && t.at(0) == 0xFE && t.at(1) == 0xFF;
}

TEST_F(interform_rename_test, names_outside_pdfdoc_turn_the_joined_subtree_to_utf16) {
  mem_form m;
  ASSERT_TRUE(m.ok);
  pdf_object_dictionary* p = m.node(nullptr, "p");
  pdf_object_dictionary* q = m.text_field(p, "q");
  pdf_object_dictionary* other = m.text_field(nullptr, "other");
  pdf_object_dictionary* x = m.text_field(nullptr, "x");
  pdf_interform form(&m.doc);
  pdf_formcontrol* control = form.get_control(x);
  vl_widestring name = w(u"p.体重");
  ASSERT_TRUE(form.rename_control(control, name));
  // The two Chinese characters cannot be written in PDFDocEncoding. Not only the renamed field
  // changes: the group p and the sibling q are rewritten as well, while a field outside that
  // subtree keeps its encoding.
  EXPECT_TRUE(utf16_t(p));
  EXPECT_TRUE(utf16_t(q));
  EXPECT_TRUE(utf16_t(x));
  EXPECT_FALSE(utf16_t(other));
  // x was last in the root array but is now listed second, because it became a kid of p, which
  // comes before other.
  EXPECT_EQ(list_of(form), (listing{{"p.q", 1}, {"p.体重", 1}, {"other", 1}}));
  expect_consistent(m, form);

  // A PDFDocEncoding name joining a subtree that already has UTF-16 names
  // is written in UTF-16 too.
  pdf_formcontrol* moved = form.get_control(other);
  vl_widestring plain = w(u"p.r");
  ASSERT_TRUE(form.rename_control(moved, plain));
  EXPECT_TRUE(utf16_t(other));
  EXPECT_EQ(u8(moved->get_field()->get_full_name()), "p.r");
  expect_consistent(m, form);
}

// Deleting a field also removes the groups it leaves empty, but only from the hierarchy. The
// dictionaries stay registered under their object numbers.
TEST_F(interform_rename_test, delete_field_unlinks_without_destroying) {
  mem_form m;
  ASSERT_TRUE(m.ok);
  pdf_object_dictionary* a = m.node(nullptr, "a");
  pdf_object_dictionary* ab = m.node(a, "b");
  pdf_object_dictionary* leaf = m.text_field(ab, "c");
  pdf_object_dictionary* sibling = m.text_field(a, "d");
  m.text_field(nullptr, "z");
  pdf_interform form(&m.doc);
  pdf_formfield* field = form.get_field_by_dict(leaf);
  form.delete_field(field);
  // The call takes the pointer by reference and clears it, since the field object is gone; the
  // dictionary in leaf can still be used.
  EXPECT_EQ(field, nullptr);
  // b lost its only child and goes with it, while a stays because d is still below it.
  EXPECT_EQ(dump_form(m), "a[d(w)] z(w)");
  EXPECT_EQ(list_of(form), (listing{{"a.d", 1}, {"z", 1}}));
  EXPECT_EQ(form.get_control(leaf), nullptr);
  EXPECT_EQ(m.doc.get_registered_object(leaf->objnum), leaf);
  EXPECT_EQ(m.doc.get_registered_object(ab->objnum), ab);
  expect_consistent(m, form);

  pdf_formfield* d = form.get_field_by_dict(sibling);
  form.delete_field(d);
  // d was the last child of a, so this time the removal reaches up to the root array.
  EXPECT_EQ(dump_form(m), "z(w)");
  EXPECT_EQ(m.doc.get_registered_object(a->objnum), a);
  expect_consistent(m, form);
  EXPECT_TRUE(form.is_changed());
}

// Deletes the two widgets of one field in turn: the first deletion must leave the field in place,
// the second must take it away.
TEST_F(interform_rename_test, delete_control_removes_the_field_with_its_last_widget) {
  mem_form m;
  ASSERT_TRUE(m.ok);
  pdf_object_dictionary *first = nullptr, *second = nullptr;
  two_widget_field(m, "a", &first, &second);
  m.text_field(nullptr, "z");
  pdf_interform form(&m.doc);
  pdf_formcontrol* control = form.get_control(first);
  form.delete_control(control);
  EXPECT_EQ(control, nullptr);
  EXPECT_EQ(form.get_control(first), nullptr);
  // With one widget left, the field keeps its parent-and-kid layout.
  EXPECT_EQ(dump_form(m), "a[*(w)] z(w)");
  expect_consistent(m, form);
  // The pointer was cleared by the first deletion, so the remaining control is looked up again by
  // its widget.
  control = form.get_control(second);
  form.delete_control(control);
  EXPECT_EQ(dump_form(m), "z(w)");
  EXPECT_EQ(list_of(form), (listing{{"z", 1}}));
  expect_consistent(m, form);
}

TEST_F(interform_rename_test, create_field_and_add_control_for_new_widgets) {
  mem_form m;
  ASSERT_TRUE(m.ok);
  m.text_field(m.node(nullptr, "visit"), "date");
  pdf_interform form(&m.doc);
  pdf_object_dictionary* widget = pdf_new_dictionary();
  (void)m.doc.add_indirect_object(widget);
  (void)pdf_object_dictionary::set_at_name(widget, "Subtype", b("Widget"));
  mem_form::set_name(widget, "FT", "Tx");
  // The widget already carries its type, and the field is made from that same dictionary. The
  // existing group visit is reused, so time becomes a sibling of date.
  pdf_formfield* field = form.create_field_for_widget(widget, w(u"visit.time"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(dump_form(m), "visit[date(w),time(w)]");
  pdf_object_dictionary* second = pdf_new_dictionary();
  (void)m.doc.add_indirect_object(second);
  (void)pdf_object_dictionary::set_at_name(second, "Subtype", b("Widget"));
  // A name on a widget that joins a field has to be dropped, or the widget would be read as a
  // child field called "time.stray". The "*" in the tree below shows that it went.
  set_text(second, "T", "stray");
  // Without a field there is nothing to join: the call returns null, and the same widget can still
  // be added afterwards.
  EXPECT_EQ(form.add_control_to_field(nullptr, second), nullptr);
  pdf_formcontrol* control = form.add_control_to_field(field, second);
  ASSERT_NE(control, nullptr);
  // Adding the second widget splits the merged dictionary, yet the live field object stays the
  // same, so the caller's pointer remains usable.
  EXPECT_EQ(control->get_field(), field);
  EXPECT_EQ(dump_form(m), "visit[date(w),time[*(w),*(w)]]");
  EXPECT_EQ(list_of(form), (listing{{"visit.date", 1}, {"visit.time", 2}}));
  expect_consistent(m, form);
}

// Memory that fails exactly one allocation, so that a rename meets a
// failure at each step in turn and must still leave a consistent form.
class one_failure_memory final : public vli_memory_mgr {
 public:
  // Requests seen so far, and the index of the one to refuse. The count starts at 0 and only
  // grows, so -1 matches none and turns the failure off.
  long count = 0;
  long fail_at = -1;
  // The object was placed by hand into a malloc block, so it is ended the same way: an explicit
  // destructor call, then free if the lowest flag bit asks for it. No member may be touched after
  // that.
  void destroy(uint32_t flags) override {
    this->~one_failure_memory();
    if (flags & 1) std::free(this);
  }
  // A request for 0 bytes is raised to 1, because malloc(0) may return null, which would look like
  // a failure that was never asked for.
  void* alloc(size_t size) override { return fail() ? nullptr : std::malloc(size ? size : 1); }
  // Goes through alloc so that the request is counted exactly once.
  void* alloc_ex(size_t size, int32_t, int32_t) override { return alloc(size); }
  // A refused request never reaches std::realloc, so the old block stays valid and still belongs
  // to the caller.
  void* realloc(void* block, size_t size) override { return fail() ? nullptr : std::realloc(block, size ? size : 1); }
  void* realloc_ex(void* block, size_t size, int32_t, int32_t) override { return realloc(block, size); }
  void free(void* block) override { std::free(block); }

 private:
  // Compares before incrementing, so exactly one request fails. With count 10 and fail_at 13,
  // requests 10, 11 and 12 succeed, 13 is refused, and those after it succeed again.
  bool fail() { return count++ == fail_at; }
};

class interform_memory_failure_test : public ::testing::Test {
 protected:
  one_failure_memory* memory = nullptr;
  void SetUp() override {
    // Allocated with malloc and placement new to match destroy, which releases the block with
    // free.
    void* block = std::malloc(sizeof(one_failure_memory));
    ASSERT_NE(block, nullptr);
    memory = ::new (block) one_failure_memory();
    ASSERT_TRUE(vl_global_context_init_with(memory));
  }
  void TearDown() override { vl_global_context_shutdown(); }
};

TEST_F(interform_memory_failure_test, a_failed_rename_puts_the_widget_back) {
  struct row {
    const char* what;
    std::function<pdf_object_dictionary*(mem_form&)> build;
    const char16_t* new_name;
  };
  const row rows[] = {
      {"only widget of g.a into a new dotted name",
       [](mem_form& m) {
         m.text_field(nullptr, "keep");
         return rich_text_field(m, m.node(nullptr, "g"), "a");
       },
       u"n.m"},
      {"one of two radio widgets into a new field",
       [](mem_form& m) {
         // Besides the new group and field, this row has to copy the parent's value onto the moved
         // widget, which adds further steps that can fail.
         pdf_object_dictionary* r = m.node(nullptr, "r");
         mem_form::set_name(r, "FT", "Btn");
         (void)pdf_object_dictionary::set_at_integer(r, "Ff", 0x8000);
         (void)pdf_object_dictionary::set_at_name(r, "V", b("B"));
         give_state(m.node(r, nullptr, true), "A", false);
         pdf_object_dictionary* wb = m.node(r, nullptr, true);
         give_state(wb, "B", true);
         return wb;
       },
       u"n.s"},
      {"into a merged field",
       [](mem_form& m) {
         m.text_field(nullptr, "c");
         return rich_text_field(m, nullptr, "x");
       },
       u"c"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    bool done = false;
    // Each pass builds a new form and refuses the request n places further on. The loop ends with
    // the first rename that finishes before reaching it; the bound only stops a run that never
    // gets there.
    for (long n = 0; n < 5000 && !done; ++n) {
      SCOPED_TRACE(n);
      mem_form m;
      ASSERT_TRUE(m.ok);
      pdf_object_dictionary* widget = r.build(m);
      pdf_interform form(&m.doc);
      pdf_formcontrol* control = form.get_control(widget);
      ASSERT_NE(control, nullptr);
      const listing before = list_of(form);
      const std::string old_name = u8(control->get_field()->get_full_name());
      vl_widestring name = w(r.new_name);
      // Armed right before the call, so that building the document and loading the form do not use
      // up the failure.
      memory->fail_at = memory->count + n;
      const bool renamed = form.rename_control(control, name);
      // The count passes fail_at only if the chosen request was made. Starting at 100 with n = 4,
      // fail_at is 104: four requests leave the count at 104 and miss it, a fifth makes it 105.
      const bool failure_met = memory->count > memory->fail_at;
      // Switched off before the checks, since they allocate too, for strings, listings and a
      // second form.
      memory->fail_at = -1;
      if (!failure_met) {
        ASSERT_TRUE(renamed);
        done = true;
      }
      ASSERT_NE(control, nullptr);
      EXPECT_EQ(form.get_control(widget), control);
      // A rename may still succeed although one request was refused, so the old state is required
      // only when it reports failure. Consistency is required either way.
      if (!renamed) {
        EXPECT_EQ(list_of(form), before);
        EXPECT_EQ(u8(control->get_field()->get_full_name()), old_name);
      }
      expect_consistent(m, form);
      // Stops at the first failing step, as the later ones would mostly repeat the same messages.
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(done);
  }
}

// A file-select export meeting a memory failure at each step in turn either
// fails as a whole, leaves the field's "V" out, or embeds the whole file:
// never a truncated or corrupt stream.
TEST_F(interform_memory_failure_test, an_export_never_embeds_corrupt_data) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/f3_oom_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/scan.png";
  std::string content;
  // The numbers make every row different, so lost, repeated or swapped pieces change the text and
  // show up in the comparison.
  for (int i = 0; i < 500; ++i) content += "row " + std::to_string(i * 7919) + ";";
  // The temporary stream is closed at the end of this statement, so the content is in the file
  // before an export reads it.
  std::ofstream(path, std::ios::binary) << content;
  bool done = false;
  int left_out = 0;
  for (long n = 0; n < 5000 && !done; ++n) {
    SCOPED_TRACE(n);
    mem_form m;
    ASSERT_TRUE(m.ok);
    pdf_object_dictionary* d = m.text_field(nullptr, "scan");
    (void)pdf_object_dictionary::set_at_integer(d, "Ff", 0x100000);
    (void)pdf_object_dictionary::set_at(d, "V", pdf_object_string::create_from_unicode(w8(path).view()));
    pdf_interform form(&m.doc);
    // The chosen file is registered before the failure is armed, so only the requests made by the
    // export itself are tested.
    ASSERT_TRUE(form.add_user_chosen_file(w8(path)));
    memory->fail_at = memory->count + n;
    pdf_fdf_document* fdf = form.export_to_fdf(vl_widestring());
    // True when the export finished without reaching the chosen request, which makes this the last
    // pass and the one that has to embed the file.
    done = memory->count <= memory->fail_at;
    memory->fail_at = -1;
    // No document at all is an accepted outcome, but only if a request was really refused.
    if (!fdf) {
      EXPECT_FALSE(done);
      continue;
    }
    // The embedded file is reached from the root through "FDF", the first entry of "Fields", its
    // "V", then "EF" and "F".
    pdf_object_dictionary* entry =
        pdf_object_array::get_dict(pdf_object_dictionary::get_array(pdf_object_dictionary::get_dict(fdf->root, "FDF"), "Fields"), 0);
    pdf_object_dictionary* ef = pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(entry, "V"), "EF");
    auto* stream = pdf_as_stream(pdf_object::get_direct(pdf_object_dictionary::get_element(ef, "F")));
    if (!pdf_object_dictionary::key_exist(entry, "V")) {
      ++left_out;
    } else if (entry) {
      ASSERT_NE(stream, nullptr);
      // The buffer has exactly the expected size, so data that unpacks to more makes uncompress
      // return an error instead of Z_OK.
      std::string out(content.size(), '\0');
      uLongf length = out.size();
      EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &length, stream->data_buffer,
                           uLong(stream->data_length)),
                Z_OK);
      // uncompress stores the real output size in length. Cutting the string to it keeps the zero
      // filling out of the comparison, so a short result is seen as short.
      out.resize(length);
      EXPECT_EQ(out, content);
    }
    if (done) {
      EXPECT_NE(stream, nullptr);
    }
    pdf_fdf_document::destroy(fdf);
    // Leaves the loop and not the function, so that the temporary directory is still removed
    // below.
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(done);
  // At least one pass must have taken the path that drops the value; otherwise that outcome would
  // have gone untested.
  EXPECT_GT(left_out, 0);
  (void)std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

}  // namespace
