// Options and selection of list and combo boxes: tables of (field keys,
// operation, result, own "Opt", "V", "I"), and the sink's view of each change.
#include <gtest/gtest.h>

#include <functional>

#include "engine/form/tests/formfield_values_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace fieldtest;

namespace {

class formfield_choice_test : public vl_engine_test {};

constexpr const char* list4 = "/FT /Ch /Opt [(a) (b) (c) (d)]";
// 2097152 is 1 << 21, the PDF flag that lets a list box hold several selected options; V may then
// be an array.
constexpr const char* multi4 = "/FT /Ch /Ff 2097152 /Opt [(a) (b) (c) (d)]";
// 131072 is 1 << 17, the PDF flag that turns a choice field into a combo box.
constexpr const char* combo3 = "/FT /Ch /Ff 131072 /Opt [(a) (b) (c)]";

struct row {
  const char* what;
  std::string keys;
  std::function<int(pdf_formfield*)> op;
  // For insertions this is the index of the new option, or -1 on failure; for the other calls it
  // is a boolean as 0 or 1.
  int result;
  const char* opt;  // expected own entries as PDF text, "-" absent, null: not checked
  const char* v;
  const char* i;
};

TEST_F(formfield_choice_test, operations_rewrite_opt_v_and_i) {
  // An option is a plain string or an [export display] pair. A new export value turns (Two) into
  // [(2) (Two)], one equal to the display text leaves it plain, and an empty one folds [(2) (Two)]
  // back to (Two). The one-element pair [(2)] has no display text to fold to, so that call returns
  // 0 and the entry stays.
  const row rows[] = {
      {"insert past the end appends", "/FT /Ch /Opt [(a) (b) (c)]",
       [](pdf_formfield* f) { return f->insert_option(w8("new"), 99, true); }, 3, "[(a) (b) (c) (new)]", "-", "-"},
      {"insert inside", "/FT /Ch /Opt [(a) (b) (c)]",
       [](pdf_formfield* f) { return f->insert_option(w8("new"), 1, false); }, 1, "[(a) (new) (b) (c)]", "-", "-"},
      {"insert without Opt creates it", "/FT /Ch", [](pdf_formfield* f) { return f->insert_option(w8("x"), -1, true); },
       0, "[(x)]", "-", "-"},
      {"insert of an empty text", "/FT /Ch /Opt [(a)]",
       [](pdf_formfield* f) { return f->insert_option(vl_widestring(), 0, true); }, -1, "[(a)]", "-", "-"},
      {"export value on a plain entry", "/FT /Ch /Opt [[(1) (One)] (Two)]",
       [](pdf_formfield* f) { return int(f->set_option_value(1, w8("2"), true)); }, 1, "[[(1) (One)] [(2) (Two)]]",
       "-", "-"},
      {"export value equal to the display text", "/FT /Ch /Opt [[(1) (One)] (Two)]",
       [](pdf_formfield* f) { return int(f->set_option_value(1, w8("Two"), true)); }, 1, "[[(1) (One)] (Two)]", "-",
       "-"},
      {"changing a selected option keeps it selected", "/FT /Ch /Opt [(a) (b)] /V (b) /I [1]",
       [](pdf_formfield* f) { return int(f->set_option_value(1, w8("B"), false)); }, 1, "[(a) [(B) (b)]]", "(B)",
       "[1]"},
      {"empty export value folds the pair", "/FT /Ch /Opt [[(2) (Two)]]",
       [](pdf_formfield* f) { return int(f->store_option_value(0, vl_widestring())); }, 1, "[(Two)]", "-", "-"},
      {"empty export value on a one-element pair", "/FT /Ch /Opt [[(2)]]",
       [](pdf_formfield* f) { return int(f->store_option_value(0, vl_widestring())); }, 0, "[[(2)]]", "-", "-"},
      {"store past the end", "/FT /Ch /Opt [(a)]",
       [](pdf_formfield* f) { return int(f->store_option_value(1, w8("x"))); }, 0, "[(a)]", "-", "-"},
      {"store on a number entry", "/FT /Ch /Opt [7]",
       [](pdf_formfield* f) { return int(f->store_option_value(0, w8("x"))); }, 0, "[7]", "-", "-"},
      {"multiple selection keeps option order", multi4,
       [](pdf_formfield* f) {
         return int(f->set_item_selection(3, true, true) && f->set_item_selection(1, true, true));
       },
       1, nullptr, "[(b) (d)]", "[1 3]"},
      {"single selection in a list", list4,
       [](pdf_formfield* f) { return int(f->set_item_selection(3, true, true) && f->set_item_selection(1, true, true)); },
       1, nullptr, "(b)", "[1 3]"},
      {"deselecting the only option", std::string(multi4) + " /V [(b)] /I [1]",
       [](pdf_formfield* f) { return int(f->set_item_selection(1, false, true)); }, 1, nullptr, "-", "[]"},
      {"deselecting one of two", std::string(multi4) + " /V [(a) (c)] /I [0 2]",
       [](pdf_formfield* f) { return int(f->set_item_selection(2, false, true)); }, 1, nullptr, "[(a)]", "[0]"},
      {"deselecting a string value", std::string(list4) + " /V (c) /I [2]",
       [](pdf_formfield* f) { return int(f->set_item_selection(2, false, true)); }, 1, nullptr, "-", "[]"},
      {"deselecting without a value writes nothing", std::string(list4) + " /I [2]",
       [](pdf_formfield* f) { return int(f->set_item_selection(2, false, true)); }, 1, nullptr, "-", "[2]"},
      {"combo selection writes V and I", combo3,
       [](pdf_formfield* f) { return int(f->set_item_selection(2, true, true)); }, 1, nullptr, "(c)", "[2]"},
      {"combo deselection removes both", std::string(combo3) + " /V (c) /I [2]",
       [](pdf_formfield* f) { return int(f->set_item_selection(2, false, true)); }, 1, nullptr, "-", "-"},
      {"selection out of range", list4, [](pdf_formfield* f) { return int(f->set_item_selection(4, true, true)); }, 0,
       nullptr, "-", "-"},
      {"select_option keeps I sorted and unique", list4,
       [](pdf_formfield* f) {
         return int(f->select_option(2, true) && f->select_option(0, true) && f->select_option(2, true) &&
                    f->select_option(3, true));
       },
       1, nullptr, "-", "[0 2 3]"},
      {"deselecting from an empty I removes it", std::string(list4) + " /I []",
       [](pdf_formfield* f) { return int(f->select_option(1, false)); }, 1, nullptr, "-", "-"},
      {"clear_selection", std::string(list4) + " /V (b) /I [1]",
       [](pdf_formfield* f) { return int(f->clear_selection(true)); }, 1, "[(a) (b) (c) (d)]", "-", "-"},
      {"clear_options", std::string(list4) + " /V (b) /I [1] /DV (a) /TI 2",
       [](pdf_formfield* f) { return int(f->clear_options()); }, 1, "-", "-", "-"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new document for each row; it is declared before the form that refers to it and so
    // outlives it.
    mem_form m;
    // The dictionary pointer is kept so that the stored entries can be compared directly, not
    // through the field's getters.
    pdf_object_dictionary* d = field(m, "f", "<< " + r.keys + " >>");
    pdf_interform form(&m.doc);
    pdf_formfield* f = form.get_field(0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(r.op(f), r.result);
    // Rows that only change the selection pass null here and leave Opt unchecked.
    if (r.opt) {
      EXPECT_EQ(own(d, "Opt"), r.opt);
    }
    EXPECT_EQ(own(d, "V"), r.v);
    EXPECT_EQ(own(d, "I"), r.i);
  }
}

TEST_F(formfield_choice_test, option_texts_and_lists) {
  mem_form m;
  field(m, "f", "<< /FT /Ch /Opt [[(1) (One)] (Two) [(3)] 4] >>");
  pdf_interform form(&m.doc);
  pdf_formfield* f = form.get_field(0);
  // `sub` 0 asks for the export value and 1 for the display text. The plain string (Two) serves as
  // both; the one-element pair has no second text, and the number 4 and the indices 9 and -1 give
  // an empty text.
  const struct {
    int index, sub;
    const char* text;
  } cases[] = {{0, 0, "1"}, {0, 1, "One"}, {1, 0, "Two"}, {1, 1, "Two"}, {2, 1, ""}, {3, 0, ""}, {9, 0, ""}, {-1, 0, ""}};
  for (const auto& c : cases) EXPECT_EQ(u8(f->get_option_text(c.index, c.sub)), c.text) << c.index << "/" << c.sub;
  pdf_text_list values, labels;
  f->get_options(values, labels);
  // The number entry still takes a place, as an empty text, so positions in both lists match the
  // option indices.
  EXPECT_EQ(texts(values), (std::vector<std::string>{"1", "Two", "3", ""}));
  EXPECT_EQ(texts(labels), (std::vector<std::string>{"One", "Two", "", ""}));
  // The search compares export values: "Two" is its own export value, while "One" is just the
  // display text of "1" and is not found.
  EXPECT_EQ(f->find_option_value(w8("Two")), 1);
  EXPECT_EQ(f->find_option_value(w8("One")), -1);
}

// Reading the selection from "V" and "I" as they come from files.
TEST_F(formfield_choice_test, selection_readers) {
  struct reader_row {
    const char* what;
    std::string keys;
    std::vector<int> selected_index;  // get_selected_index for n = 0, 1
    std::vector<bool> item_selected;  // is_item_selected per option
    int count;
  };
  const reader_row rows[] = {
      {"combo string V without I", std::string(combo3) + " /V (b)", {1, -1}, {false, true, false}, 1},
      {"number V", std::string(list4) + " /V 2", {2, 2}, {false, false, true, false}, 1},
      {"array V without I", std::string(multi4) + " /V [(a) (c)]", {0, 2}, {false, false, false, false}, 2},
      {"array V with I", std::string(multi4) + " /V [(a) (c)] /I [0 2]", {0, 2}, {true, false, true, false}, 2},
      {"I alone", std::string(list4) + " /I [3]", {-1, -1}, {false, false, false, true}, 1},
      {"duplicate export values: I decides the index", "/FT /Ch /Opt [(x) (x)] /V (x) /I [1]", {1, -1}, {true, true}, 1},
      {"empty string V", std::string(list4) + " /V ()", {-1, -1}, {false, false, false, false}, 0},
      {"nothing", list4, {-1, -1}, {false, false, false, false}, 0},
  };
  for (const reader_row& r : rows) {
    SCOPED_TRACE(r.what);
    mem_form m;
    field(m, "f", "<< " + r.keys + " >>");
    pdf_interform form(&m.doc);
    pdf_formfield* f = form.get_field(0);
    // A second selection that does not exist reads as -1, but a numeric V of 2 gives index 2 for
    // both values of n.
    for (int n = 0; n < 2; ++n) EXPECT_EQ(f->get_selected_index(n), r.selected_index[n]) << "n=" << n;
    for (size_t i = 0; i < r.item_selected.size(); ++i)
      EXPECT_EQ(f->is_item_selected(int32_t(i)), r.item_selected[i]) << "option " << i;
    EXPECT_EQ(f->count_selected_items(), r.count);
  }
}

TEST_F(formfield_choice_test, inherited_selection_defaults_and_top_index) {
  mem_form m;
  pdf_object_dictionary* parent = m.node(nullptr, "g");
  // Everything sits on the parent and the kid starts with no entries of its own, so each value
  // read first is inherited and each later write to the kid is visible.
  merge(m.doc, parent, "<< /FT /Ch /Ff 2097152 /Opt [(a) (b) (c)] /V [(b) (c)] /I [1 2] /TI 2 /DV (c) >>");
  pdf_object_dictionary* kid = field(m, "k", "", parent);
  pdf_interform form(&m.doc);
  pdf_formfield* f = form.get_field(0);
  ASSERT_EQ(u8(f->get_full_name()), "g.k");
  pdf_text_list values;
  f->get_selected_values(values);
  EXPECT_EQ(texts(values), (std::vector<std::string>{"b", "c"}));
  // The inherited selection is options 1 and 2: the second entry is option 2, and there is no
  // third, hence -1.
  EXPECT_EQ(f->get_selected_option_index(1), 2);
  EXPECT_EQ(f->get_selected_option_index(2), -1);
  EXPECT_EQ(f->get_default_selected_item(), 2);

  // A zero top index on the kid leaves the parent's entry alone.
  form.set_changed(false);
  EXPECT_EQ(f->get_top_index(), 2);
  // The kid had no TI, so nothing of its own is stored, although the form is still marked as
  // changed.
  f->set_top_index(0);
  EXPECT_TRUE(form.is_changed());
  EXPECT_EQ(own(parent, "TI"), "2");
  EXPECT_EQ(own(kid, "TI"), "-");
  // A non-zero index goes onto the kid, where it takes precedence over the parent's 2.
  f->set_top_index(5);
  EXPECT_EQ(own(kid, "TI"), "5");

  // Defaults: the current one and out-of-range indices change nothing.
  form.set_changed(false);
  // The inherited default (c) is option 2 already, and 7 lies beyond the three options.
  f->set_default_selected_item(2);
  f->set_default_selected_item(7);
  EXPECT_FALSE(form.is_changed());
  EXPECT_EQ(own(kid, "DV"), "-");
  // A real change is written on the kid, which from then on hides the parent's DV.
  f->set_default_selected_item(0);
  EXPECT_EQ(own(kid, "DV"), "(a)");
  EXPECT_EQ(f->get_default_selected_item(), 0);
}

// List boxes are asked through the selection calls, combo boxes through the
// value calls; a refusal fails and leaves the field dictionary untouched.
TEST_F(formfield_choice_test, sink_is_asked_and_can_refuse) {
  struct sink_row {
    const char* what;
    std::string keys;
    std::function<int(pdf_formfield*)> op;
    // The sequence heard when the sink agrees; a refusal must stop after its first entry.
    std::vector<std::string> calls;
    // What the operation returns when refused: -1 for an insertion, 0 for the boolean calls. The
    // silent row has 1, because a sink that is not asked cannot refuse.
    int refused_result;
  };
  // The text passed to the sink is the new one for a selection, an insertion or an export value,
  // but the old value "c" when a selection or the options are cleared.
  const sink_row rows[] = {
      {"list selection", list4, [](pdf_formfield* f) { return int(f->set_item_selection(1, true, true)); },
       {"before_selection:b", "after_selection"}, 0},
      {"combo selection", combo3, [](pdf_formfield* f) { return int(f->set_item_selection(1, true, true)); },
       {"before_value:b", "after_value"}, 0},
      {"list insert", list4, [](pdf_formfield* f) { return f->insert_option(w8("e"), 9, true); },
       {"before_selection:e", "after_selection"}, -1},
      {"combo export value", combo3, [](pdf_formfield* f) { return int(f->set_option_value(0, w8("A"), true)); },
       {"before_value:A", "after_value"}, 0},
      {"list clear selection", std::string(list4) + " /V (c) /I [2]",
       [](pdf_formfield* f) { return int(f->clear_selection(true)); }, {"before_selection:c", "after_selection"}, 0},
      {"combo clear options", std::string(combo3) + " /V (c)", [](pdf_formfield* f) { return int(f->clear_options()); },
       {"before_value:c", "after_value"}, 0},
      {"without notify", list4, [](pdf_formfield* f) { return int(f->set_item_selection(1, true, false)); }, {}, 1},
  };
  for (const sink_row& r : rows) {
    for (bool veto : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (veto ? " refused" : ""));
      // Built anew for each of the two runs, since the agreeing run changes the dictionary.
      notified_field f(r.keys, veto);
      pdf_object_dictionary* d = f.dict;
      const recording_sink& sink = f.sink;
      const std::string& before = f.before;
      const int result = r.op(f.get());
      if (!veto) {
        EXPECT_EQ(sink.calls, r.calls);
        // The silent row is left out, as its refused result equals its normal one.
        if (!r.calls.empty()) {
          EXPECT_NE(result, r.refused_result);
        }
        continue;
      }
      EXPECT_EQ(result, r.refused_result);
      // Nothing was asked, so the operation went through despite the veto, and the comparison with
      // the earlier state below would not hold.
      if (r.calls.empty()) continue;
      EXPECT_EQ(sink.calls, std::vector<std::string>{r.calls.front()});
      // The whole dictionary is compared, not just Opt, V and I, so a write made before the sink
      // was asked would show up.
      EXPECT_EQ(dump(d), before);
    }
  }
}

}  // namespace
