// Check boxes and radio buttons: tables of (field keys, widgets, operation,
// expected "V", "DV", "Opt", each widget's "AS" and on-state).
#include <gtest/gtest.h>

#include <functional>

#include "engine/form/tests/formfield_values_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace fieldtest;

namespace {

// Runs check box and radio button operations on small documents built in memory and compares what
// they leave behind. Each case goes through `built`, which makes the field dictionary, then its
// widgets, then the form over them; a lambda acts on the resulting field, and the raw dictionary
// entries are read back as text. The same state is looked at from two sides: the widget
// dictionaries for "AS" and the control objects for the on-state names. The later tests cover the
// reading calls, the renaming of an on-state inside the appearance dictionary, and the order of
// notifications.
class formfield_check_test : public vl_engine_test {};

constexpr const char* radio = "/FT /Btn /Ff 32768";
// 33587200 is 32768 + 33554432: the radio flag plus the PDF flag that makes buttons with the same
// on-state turn on and off together.
constexpr const char* radio_unison = "/FT /Btn /Ff 33587200";
constexpr const char* check = "/FT /Btn";

struct widget_spec {
  std::string on;  // "" for a widget whose appearances hold only "Off"
  std::string as;  // "" for none
};

// The plain pointers refer to objects held by `m` and `form`. `m` is declared first, so it is
// destroyed last, after the form that was made from its document.
struct built {
  mem_form m;
  pdf_object_dictionary* dict = nullptr;
  std::vector<pdf_object_dictionary*> widgets;
  std::unique_ptr<pdf_interform> form;
  pdf_formfield* field = nullptr;

  built(const std::string& keys, const std::vector<widget_spec>& specs) {
    // The qualified name is needed because the member `field` hides the helper of the same name
    // inside this struct.
    dict = fieldtest::field(m, "f", "<< " + keys + " >>", nullptr, false);
    for (const widget_spec& s : specs) widgets.push_back(button_widget(m, dict, s.on, s.as));
    // The form is made last, when the dictionary and its widgets are already in the document; the
    // row's field is then its first one.
    form = std::make_unique<pdf_interform>(&m.doc);
    field = form->get_field(0);
  }
  std::string states() const {
    std::string out;
    // An absent "AS" yields "-", so `out` is non-empty after the first widget and the separator
    // lands correctly: two widgets give "/Off /1".
    for (pdf_object_dictionary* w : widgets) out += (out.empty() ? "" : " ") + own(w, "AS");
    return out;
  }
  std::string on_states() const {
    std::string out;
    // Goes through the control objects and not the dictionaries, and picks the separator by index,
    // so an empty first name would still be followed by a space.
    for (int32_t i = 0; i < field->count_controls(); ++i)
      out += (i ? " " : "") + formtest::bytes(field->get_control(i)->get_on_state_name());
    return out;
  }
};

struct row {
  const char* what;
  std::string keys;
  std::vector<widget_spec> widgets;
  std::function<int(pdf_formfield*)> op;
  // Boolean outcomes are cast to int: 1 for success, 0 for a refused or impossible operation.
  int result;
  const char* v;
  const char* dv;
  const char* opt;
  const char* as;  // every widget's "AS", "-" when absent
  const char* on;  // every widget's on-state
};

TEST_F(formfield_check_test, operations_rewrite_values_and_states) {
  // Unchecking has three outcomes here. With V /A and widget A on, V becomes /Off. With V /Other
  // the widget goes off but V stays, as it names something else. With the widget already off the
  // call returns 0 and V stays /A.
  const row rows[] = {
      {"duplicate radio exports move to Opt", radio, {{"A", "Off"}, {"A", "Off"}},
       [](pdf_formfield* f) {
         // Index -1 names no widget, yet the call still reworks the whole field: the two equal
         // exports move to Opt as [(A) (A)] and the on-states become the positions 0 and 1.
         f->set_control_export_value(-1, vl_widestring());
         // Now that the on-states differ, checking widget 1 leaves widget 0 at Off, and V holds
         // the position name /1 instead of the export value A.
         return int(f->check_control(1, true, true));
       },
       1, "/1", "-", "[(A) (A)]", "/Off /1", "0 1"},
      {"unison check box checks equal exports together", check, {{"Yes", "Off"}, {"Yes", "Off"}, {"No", "No"}},
       [](pdf_formfield* f) { return int(f->check_control(0, true, true)); }, 1, "/Yes", "-", "-", "/Yes /Yes /Off",
       "Yes Yes No"},
      {"radio checks one widget", radio, {{"A", "Off"}, {"B", "B"}},
       [](pdf_formfield* f) { return int(f->check_control(0, true, false)); }, 1, "/A", "-", "-", "/A /Off", "A B"},
      {"unison radio", radio_unison, {{"A", "Off"}, {"A", "Off"}, {"B", "B"}},
       [](pdf_formfield* f) { return int(f->check_control(1, true, false)); }, 1, "/A", "-", "-", "/A /A /Off",
       "A A B"},
      {"export outside PDFDocEncoding", radio, {{"A", "A"}, {"B", "Off"}},
       [](pdf_formfield* f) {
         // This Cyrillic letter has no PDFDocEncoding code, so the value goes to Opt as UTF-16BE
         // with a byte order mark (FE FF 04 16). Both widgets get position names, and since widget
         // 0 was checked, its "AS" and V become /0.
         f->get_control(0)->set_export_value(formtest::w(u"\u0416"));
         // D0 96 is the same letter in UTF-8: the getter returns the text from Opt, not the
         // position name 0.
         return int(u8(f->get_control(0)->get_export_value()) == "\xD0\x96");
       },
       1, "/0", "-", "[(\xFE\xFF\x04\x16) (B)]", "/0 /Off", "0 1"},
      {"export value Off stores Yes", check, {{"A", "Off"}},
       [](pdf_formfield* f) {
         // "Off" is the PDF name of the unchecked state, so an on-state called that could not be
         // told from it; "Yes" is stored in its place.
         f->get_control(0)->set_export_value(formtest::w(u"Off"));
         return int(u8(f->get_control(0)->get_export_value()) == "Yes");
       },
       1, "-", "-", "-", "/Off", "Yes"},
      {"new export value of a checked widget", check, {{"A", "A"}},
       [](pdf_formfield* f) {
         // The field starts without V. As the widget is checked, the new name reaches the
         // on-state, "AS" and V alike, all ending as Z.
         f->set_control_export_value(0, w8("Z"));
         return 1;
       },
       1, "/Z", "-", "-", "/Z", "Z"},
      {"unchecking the widget V names", "/FT /Btn /V /A", {{"A", "A"}},
       [](pdf_formfield* f) { return int(f->check_control(0, false, false)); }, 1, "/Off", "-", "-", "/Off", "A"},
      {"unchecking leaves another V", "/FT /Btn /V /Other", {{"A", "A"}},
       [](pdf_formfield* f) { return int(f->check_control(0, false, false)); }, 1, "/Other", "-", "-", "/Off", "A"},
      {"unchecking an unchecked widget fails", "/FT /Btn /V /A", {{"A", "Off"}},
       [](pdf_formfield* f) { return int(f->check_control(0, false, false)); }, 0, "/A", "-", "-", "/Off", "A"},
      {"index outside the widgets", check, {{"A", "Off"}},
       [](pdf_formfield* f) { return int(f->check_control(1, true, false)); }, 0, "-", "-", "-", "/Off", "A"},
      {"empty check value unchecks all", std::string(radio) + " /V /B", {{"A", "Off"}, {"B", "B"}},
       [](pdf_formfield* f) { return int(f->set_check_value(vl_widestring(), false, true)); }, 1, "/Off", "-", "-",
       "/Off /Off", "A B"},
      {"check value picks the widget", radio, {{"A", "A"}, {"B", "Off"}},
       [](pdf_formfield* f) { return int(f->set_check_value(w8("B"), false, true)); }, 1, "/B", "-", "-", "/Off /B",
       "A B"},
      {"default check value", radio, {{"A", "A"}, {"B", "Off"}},
       [](pdf_formfield* f) { return int(f->set_check_value(w8("B"), true, true)); }, 1, "-", "/B", "-", "/A /Off",
       "A B"},
      {"default in Opt form is the position", std::string(radio) + " /Opt [(x) (y)]", {{"0", "Off"}, {"1", "Off"}},
       [](pdf_formfield* f) { return int(f->set_default_checked(1, true)); }, 1, "-", "/1", "[(x) (y)]", "/Off /Off",
       "0 1"},
      {"default twice fails", std::string(radio) + " /DV /A", {{"A", "Off"}},
       [](pdf_formfield* f) { return int(f->set_default_checked(0, true)); }, 0, "-", "/A", "-", "/Off", "A"},
      {"renaming an unchecked on-state", check, {{"A", "Off"}},
       [](pdf_formfield* f) {
         // With the widget off, the rename touches the on-state alone: "AS" stays /Off and no V is
         // written.
         f->get_control(0)->set_on_state_name(vl_bytestring(vl_bytestring_view("New")));
         return 1;
       },
       1, "-", "-", "-", "/Off", "New"},
      {"no widgets lose V, DV and Opt", std::string(radio) + " /V /A /DV /A /Opt [(A)]", {},
       [](pdf_formfield* f) {
         // With no widgets there is nothing for V, DV or Opt to refer to, so all three are
         // removed, and both state strings come out empty.
         f->set_control_export_value(-1, vl_widestring());
         return 1;
       },
       1, "-", "-", "-", "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row gets its own document, so no row sees another's changes.
    built b(r.keys, r.widgets);
    ASSERT_NE(b.field, nullptr);
    // The operation must run before the entries are read; the expectations below describe the
    // state after it.
    EXPECT_EQ(r.op(b.field), r.result);
    EXPECT_EQ(own(b.dict, "V"), r.v);
    EXPECT_EQ(own(b.dict, "DV"), r.dv);
    EXPECT_EQ(own(b.dict, "Opt"), r.opt);
    EXPECT_EQ(b.states(), r.as);
    EXPECT_EQ(b.on_states(), r.on);
  }
}

TEST_F(formfield_check_test, widget_readers) {
  // The vectors are indexed by widget position, so each needs one element per widget of its row.
  struct reader_row {
    const char* what;
    std::string keys;
    std::vector<widget_spec> widgets;
    std::vector<std::string> export_values;
    std::vector<std::string> ap_states;
    std::vector<bool> checked;
    std::vector<bool> default_checked;
    const char* value;
    const char* default_value;
  };
  // In Opt form a widget has two names: on-state "0" is its appearance state, while its export
  // value is the Opt text "x". Where Opt is too short, as for widget 1 of the check box row, the
  // export value falls back to "Yes".
  const reader_row rows[] = {
      {"only Off", check, {{"", "Yes"}}, {"Yes"}, {"Yes"}, {false}, {false}, "", ""},
      {"plain radio", std::string(radio) + " /DV /B", {{"A", "A"}, {"B", "Off"}}, {"A", "B"}, {"A", "B"},
       {true, false}, {false, true}, "A", "B"},
      {"radio in Opt form", std::string(radio) + " /Opt [(x) (y)] /DV /1", {{"0", "Off"}, {"1", "1"}}, {"x", "y"},
       {"0", "1"}, {false, true}, {false, true}, "y", "y"},
      {"check box with a short Opt", std::string(check) + " /Opt [(x)]", {{"0", "Off"}, {"1", "Off"}}, {"x", "Yes"},
       {"0", "1"}, {false, false}, {false, false}, "", ""},
      {"missing AS is unchecked", check, {{"Yes", ""}}, {"Yes"}, {"Yes"}, {false}, {false}, "", ""},
  };
  for (const reader_row& r : rows) {
    SCOPED_TRACE(r.what);
    built b(r.keys, r.widgets);
    for (int32_t i = 0; i < b.field->count_controls(); ++i) {
      pdf_formcontrol* c = b.field->get_control(i);
      EXPECT_EQ(u8(c->get_export_value()), r.export_values[i]) << i;
      EXPECT_EQ(formtest::bytes(c->get_checked_ap_state()), r.ap_states[i]) << i;
      EXPECT_EQ(c->is_checked(), r.checked[i]) << i;
      EXPECT_EQ(c->is_default_checked(), r.default_checked[i]) << i;
    }
    // False asks for the current value and true for the default. In Opt form both give the text,
    // so /DV /1 with Opt [(x) (y)] reads as "y".
    EXPECT_EQ(u8(b.field->get_check_value(false)), r.value);
    EXPECT_EQ(u8(b.field->get_check_value(true)), r.default_value);
  }
}

TEST_F(formfield_check_test, on_state_rename_keeps_the_appearance_objects) {
  built b(check, {{"A", "A"}});
  pdf_object_dictionary* widget = b.widgets[0];
  pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(widget, "AP");
  // The two appearance entries are recorded before the rename, because their key "A" is gone
  // afterwards.
  const std::string normal = own(pdf_object_dictionary::get_dict(ap, "N"), "A");
  const std::string down = own(pdf_object_dictionary::get_dict(ap, "D"), "A");
  // An empty name is replaced by "Yes", and because the widget is checked, "AS" has to follow or
  // it would name a state that no longer exists.
  b.field->get_control(0)->set_on_state_name(vl_bytestring());
  EXPECT_EQ(own(widget, "AS"), "/Yes");
  EXPECT_EQ(own(pdf_object_dictionary::get_dict(ap, "N"), "Yes"), normal);
  EXPECT_EQ(own(pdf_object_dictionary::get_dict(ap, "D"), "Yes"), down);
  // The entry is moved, not duplicated: the old key must be gone.
  EXPECT_EQ(own(pdf_object_dictionary::get_dict(ap, "N"), "A"), "-");
  EXPECT_EQ(own(pdf_object_dictionary::get_dict(ap, "N"), "Off"), own(pdf_object_dictionary::get_dict(ap, "D"), "Off"));
}

// The sink hears about check changes after the fact, with the states before.
TEST_F(formfield_check_test, sink_gets_the_previous_states) {
  built b(radio, {{"A", "A"}, {"B", "Off"}, {"C", "Off"}});
  recording_sink sink;
  b.form->set_notify(&sink);
  EXPECT_TRUE(b.field->check_control(2, true, true));
  EXPECT_TRUE(b.field->set_check_value(w8("B"), false, true));
  // The last argument is false, so this change is silent; its effect shows up in the next
  // notification.
  EXPECT_TRUE(b.field->check_control(0, true, false));
  EXPECT_TRUE(b.field->reset_field());
  // One digit per widget, as it was before the change. Checking C reports 100, picking B reports
  // 001, and the reset reports 100, the state left by the silent check of A.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"after_checked:100", "after_checked:001", "after_checked:100"}));
  // The field has no DV, so the reset turns every widget off.
  EXPECT_EQ(b.states(), "/Off /Off /Off");
}

}  // namespace
