// Field values of every kind: reading, writing and resetting through "V",
// "DV" and "RV"; handwritten entries with their locks; file-select values.
#include <gtest/gtest.h>

#include <functional>

#include "engine/form/pdf_sigfield.h"
#include "engine/form/tests/formfield_values_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace fieldtest;

namespace {

// Covers what a field's value is for each field type and what reading, writing and resetting do to
// the stored entries. Most tests build a document in memory, put a form over it, call the field
// and compare the raw entries as text, along with the calls a recording sink received. Handwriting
// tests share a form in which one field locks two others, because storing or clearing such a value
// also changes their read-only state. Further tests cover copying a file default and fields spread
// over several dictionaries. The memory tests at the end repeat the writes while letting
// allocations fail at ever later points.
class formfield_value_test : public vl_engine_test {};

// 33554432 is 1 << 25, the rich text flag of a text field. On a button the same bit means
// something else, so it has to be read together with FT.
constexpr const char* rich = "/FT /Tx /Ff 33554432";
constexpr const char* file_select = "/FT /Tx /Ff 1048576";
// The second option has the export value b and the display text Bee, so the tests can tell which
// of the two is stored and which is shown to the sink.
constexpr const char* combo = "/FT /Ch /Ff 131072 /Opt [(a) [(b) (Bee)]]";
constexpr const char* list = "/FT /Ch /Opt [(a) [(b) (Bee)]]";

// An indirect memory stream with the given data and dictionary text.
uint32_t add_stream(mem_form& m, const std::string& data, const std::string& keys = "") {
  pdf_object_dictionary* d = pdf_new_dictionary();
  pdf_object_stream* s = pdf_new_stream(nullptr, 0, d);
  // The dictionary's link back to its stream is set by hand here.
  d->parent = s;
  EXPECT_TRUE(pdf_object_stream::set_data(s, reinterpret_cast<const uint8_t*>(data.data()), int32_t(data.size()), false));
  merge(m.doc, d, keys);
  // The object number is returned so that callers can write it into field text as "N 0 R".
  return m.doc.add_indirect_object(s);
}

// A file specification carrying an embedded file with parameters.
std::string embedded_spec(mem_form& m, const char* name) {
  // Adds the file to the document and returns just the text that refers to it, so the text is
  // valid in the same `m` alone. The Size of 4 is the length of "data".
  const uint32_t file = add_stream(m, "data", "<< /Type /EmbeddedFile /Params << /Size 4 >> >>");
  return std::string("<< /Type /Filespec /UF (") + name + ") /F (" + name + ") /EF << /F " + std::to_string(file) +
         " 0 R >> >>";
}

TEST_F(formfield_value_test, reading_by_kind) {
  struct row {
    const char* what;
    // A function and not a string, because some rows first add streams to the row's own document
    // and need the object numbers these receive.
    std::function<std::string(mem_form&)> keys;
    bool default_flag;
    const char* text;
  };
  // Wraps constant text for rows that need nothing from the document. The text is captured by
  // value, as the lambda outlives the call that made it.
  auto fixed = [](std::string k) { return [k](mem_form&) { return k; }; };
  // V is not always the source: a text field without V falls back to DV, rich text takes RV before
  // V, and a list takes the first element of an array. A dictionary is read through Name on a
  // signature but gives nothing on a plain text field, and a file name is returned only if the
  // specification embeds the file.
  const row rows[] = {
      {"text without V reads DV", fixed("/FT /Tx /DV (d)"), false, "d"},
      {"text default", fixed("/FT /Tx /V (v) /DV (d)"), true, "d"},
      {"rich text prefers RV", fixed(std::string(rich) + " /V (v) /RV (r)"), false, "r"},
      {"rich text without RV", fixed(std::string(rich) + " /V (v)"), false, "v"},
      {"list reads the first of an array", fixed(std::string(list) + " /V [(b) (a)]"), false, "b"},
      {"empty array", fixed(std::string(list) + " /V []"), false, ""},
      {"signature reads Name", fixed("/FT /Sig /V << /Type /Sig /Name (Dr Who) >>"), false, "Dr Who"},
      {"dictionary on a text field", fixed("/FT /Tx /V << /Name (x) >>"), false, ""},
      {"number", fixed("/FT /Tx /V 12"), false, ""},
      {"file without embedded file", fixed(std::string(file_select) + " /V << /UF (a.txt) /F (a.txt) >>"), false, ""},
      {"file with embedded file",
       [](mem_form& m) { return std::string(file_select) + " /V " + embedded_spec(m, "scan.pdf"); }, false,
       "scan.pdf"},
      {"stream without HW reads its data",
       [](mem_form& m) { return "/FT /Tx /V " + std::to_string(add_stream(m, "streamed")) + " 0 R"; }, false,
       "streamed"},
      {"handwriting reads empty",
       [](mem_form& m) {
         // Same kind of stream as in the row above, but HW marks it as handwriting, so its data is
         // not returned as text.
         return "/FT /Tx /V " + std::to_string(add_stream(m, "data:image/jpeg;base64,AA", "<< /HW true >>")) + " 0 R";
       },
       false, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    mem_form m;
    // The row's function runs while this text is put together, so its streams are in the document
    // before the field that refers to them.
    field(m, "f", "<< " + r.keys(m) + " >>");
    pdf_interform form(&m.doc);
    vl_widestring text;
    form.get_field(0)->get_value(text, r.default_flag);
    EXPECT_EQ(u8(text), r.text);
  }
}

TEST_F(formfield_value_test, writing_by_kind) {
  struct row {
    const char* what;
    std::string keys;
    const char* text;
    bool default_flag;
    bool result;
    const char* v;
    const char* dv;
    const char* i;
    std::vector<std::string> calls;
  };
  // A combo box takes free text and drops I, as "zz" has no position; a list box refuses it
  // without asking the sink. Writing a default goes to DV and leaves V alone, and on the text
  // field it also removes I. The signature row returns true although nothing is stored.
  const row rows[] = {
      {"combo text that is no option", std::string(combo) + " /V (a) /I [0]", "zz", false, true, "(zz)", "-", "-",
       {"before_value:zz", "after_value"}},
      {"combo option", combo, "b", false, true, "(b)", "-", "[1]", {"before_value:b", "after_value"}},
      {"combo default option", combo, "b", true, true, "-", "(b)", "-", {"before_value:b", "after_value"}},
      {"text default removes I", "/FT /Tx /I [3]", "x", true, true, "-", "(x)", "-", {"before_value:x", "after_value"}},
      {"text value", "/FT /Tx /V (old)", "new", false, true, "(new)", "-", "-", {"before_value:new", "after_value"}},
      {"list option", std::string(list) + " /V (a) /I [0]", "b", false, true, "(b)", "-", "[1]",
       {"before_selection:b", "after_selection"}},
      {"list value that is no option", std::string(list) + " /V (a) /I [0]", "zz", false, false, "(a)", "-", "[0]", {}},
      {"list default already default", std::string(list) + " /DV (b)", "b", true, false, "-", "(b)", "-", {}},
      {"file select takes no text", file_select, "x", false, false, "-", "-", "-", {}},
      {"signature writes nothing", "/FT /Sig", "x", false, true, "-", "-", "-", {}},
  };
  for (const row& r : rows) {
    for (bool veto : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (veto ? " refused" : ""));
      notified_field f(r.keys, veto);
      pdf_object_dictionary* d = f.dict;
      const recording_sink& sink = f.sink;
      const std::string& before = f.before;
      // The third argument turns notification on, which the expected sink calls depend on.
      const bool result = f.get()->set_value(w8(r.text), r.default_flag, true, false);
      // Rows without calls do not ask the sink, so the veto makes no difference and they go on to
      // the normal expectations in both runs.
      if (veto && !r.calls.empty()) {
        EXPECT_FALSE(result);
        EXPECT_EQ(dump(d), before);
        EXPECT_EQ(sink.calls, std::vector<std::string>{r.calls.front()});
        continue;
      }
      EXPECT_EQ(result, r.result);
      EXPECT_EQ(own(d, "V"), r.v);
      EXPECT_EQ(own(d, "DV"), r.dv);
      EXPECT_EQ(own(d, "I"), r.i);
      EXPECT_EQ(sink.calls, r.calls);
    }
  }
}

TEST_F(formfield_value_test, reset_by_kind) {
  struct row {
    const char* what;
    std::function<std::string(mem_form&)> keys;
    // Unlike the writing table, refusal is chosen per row, as the refused resets have rows of
    // their own.
    bool veto;
    bool result;
    const char* v;
    const char* rv;
    const char* i;
    std::vector<std::string> calls;
  };
  auto fixed = [](std::string k) { return [k](mem_form&) { return k; }; };
  // A reset returns false without a call if V already equals DV, and otherwise removes or replaces
  // V. For choice fields the sink is shown the display text while the export value is stored: DV
  // (b) gives "before_value:Bee" and V (b) with I [1]. Without a default, the text field loses RV
  // along with V, and the list box loses I.
  const row rows[] = {
      {"text already at its default", fixed("/FT /Tx /V (a) /DV (a)"), false, false, "(a)", "-", "-", {}},
      {"text without DV", fixed("/FT /Tx /V (a) /RV (r)"), false, true, "-", "-", "-", {"before_value:", "after_value"}},
      {"text back to DV", fixed("/FT /Tx /V (a) /DV (d)"), false, true, "(d)", "-", "-",
       {"before_value:d", "after_value"}},
      {"rich text takes DV into RV", fixed(std::string(rich) + " /V (d) /RV (r) /DV (d)"), false, true, "(d)", "(d)",
       "-", {"before_value:d", "after_value"}},
      {"text refused", fixed("/FT /Tx /V (a) /DV (d)"), true, false, "(a)", "-", "-", {"before_value:d"}},
      {"combo back to its default", fixed(std::string(combo) + " /V (a) /I [0] /DV (b)"), false, true, "(b)", "-",
       "[1]", {"before_value:Bee", "after_value"}},
      {"list without default", fixed(std::string(list) + " /V (a) /I [0]"), false, true, "-", "-", "-",
       {"before_selection:", "after_selection"}},
      {"list refused keeps its selection", fixed(std::string(list) + " /V (a) /I [0] /DV (b)"), true, false, "(a)",
       "-", "[0]", {"before_selection:Bee"}},
      {"file equal to its default", fixed(std::string(file_select) + " /V << /F (a) >> /DV << /F (a) >>"), false,
       false, "<< /F (a) >>", "-", "-", {}},
      {"file back to its default",
       [](mem_form& m) { return std::string(file_select) + " /V << /F (x) >> /DV " + embedded_spec(m, "d.pdf"); }, false,
       true, nullptr, "-", "-", {"before_value:d.pdf", "after_value"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    mem_form m;
    pdf_object_dictionary* d = field(m, "f", "<< " + r.keys(m) + " >>");
    pdf_interform form(&m.doc);
    recording_sink sink;
    sink.veto = r.veto;
    form.set_notify(&sink);
    EXPECT_EQ(form.get_field(0)->reset_field(), r.result);
    // The row that restores an embedded file passes null: its V is a copied specification and is
    // not compared as text here.
    if (r.v) {
      EXPECT_EQ(own(d, "V"), r.v);
    }
    EXPECT_EQ(own(d, "RV"), r.rv);
    EXPECT_EQ(own(d, "I"), r.i);
    EXPECT_EQ(sink.calls, r.calls);
  }
}

TEST_F(formfield_value_test, reset_of_a_file_copies_the_default_deeply) {
  mem_form m;
  pdf_object_dictionary* d = field(m, "f", "<< " + std::string(file_select) + " /DV " + embedded_spec(m, "d.pdf") + " >>");
  pdf_interform form(&m.doc);
  // There is no V at first, so the reset has to create one from the default.
  ASSERT_TRUE(form.get_field(0)->reset_field());
  pdf_object_dictionary* v = pdf_as_dictionary(pdf_object_dictionary::get_element(d, "V"));
  ASSERT_NE(v, nullptr);
  // V must be a dictionary of its own; if it were the same object, a later change to the value
  // would also change the default.
  EXPECT_NE(v, pdf_object_dictionary::get_dict(d, "DV"));
  // The embedded file is copied, not shared by reference.
  EXPECT_EQ(pdf_as_reference(pdf_object_dictionary::get_element(pdf_object_dictionary::get_dict(v, "EF"), "F")),
            nullptr);
  vl_widestring text;
  form.get_field(0)->get_value(text, false);
  // Reading the name needs the embedded file, so this shows that the copy is complete enough to be
  // used.
  EXPECT_EQ(u8(text), "d.pdf");
}

// A default that reaches 20 objects, each referring to the next twice: the
// reset copies each once, as new objects of the document that keep both
// keys on one copy; the default itself stays as it was.
TEST_F(formfield_value_test, reset_copies_a_shared_default_once_into_the_document) {
  mem_form m;
  // The number of the first object in the chain, which becomes the target of DV.
  const uint32_t next = formtest::add_doubled_chain(m.doc, 20);
  pdf_object_dictionary* d = field(m, "f", "<< " + std::string(file_select) + " /DV " + std::to_string(next) + " 0 R >>");
  (void)pdf_object_dictionary::set_at(d, "V", pdf_object_string::create_from_unicode(u"other"));
  // Taken before the reset, so that the new objects can be counted and told apart from the
  // existing ones.
  const uint32_t last = m.doc.get_last_objnum();
  pdf_interform form(&m.doc);
  ASSERT_TRUE(form.get_field(0)->reset_field());
  // Of the 20 copies the first is stored directly in V and takes no number, leaving 19 new ones.
  // Copying once per reference would double at each step, 1 + 2 + 4 and so on, for over a million
  // objects.
  EXPECT_EQ(m.doc.get_last_objnum(), last + 19);
  pdf_object_dictionary* node = pdf_as_dictionary(pdf_object_dictionary::get_element(d, "V"));
  ASSERT_NE(node, nullptr) << "reached once: a direct copy";
  // Numbered above the file's: copies, not the default's own objects.
  EXPECT_NE(formtest::walk_doubled_chain(node, 20, last), nullptr);
  // Checks that the default's first object still carries its own number in the chain.
  EXPECT_EQ(pdf_object_dictionary::get_integer(pdf_object_dictionary::get_dict(d, "DV"), "N"), 1);
}

// One name on three top-level dictionaries (one widget each): checking,
// selecting and clearing reach every dictionary, so each widget inherits
// the field's value.
TEST_F(formfield_value_test, check_and_selection_reach_every_dictionary_of_a_field) {
  {
    mem_form m;
    pdf_object_dictionary* boxes[3];
    for (pdf_object_dictionary*& box : boxes) {
      // Each call adds another top-level dictionary with the same name; the form must merge them
      // into one field with three widgets.
      box = field(m, "Agree", "<< /FT /Btn >>");
      formtest::give_state(box, "Yes", false);
    }
    pdf_interform form(&m.doc);
    ASSERT_EQ(form.count_fields(), 1);
    pdf_formfield* f = form.get_field(0);
    ASSERT_EQ(f->count_controls(), 3);
    ASSERT_TRUE(f->check_control(1, true, false));
    // Widget 1 was checked, but V has to be on all three: there is no common parent from which the
    // others could inherit it.
    for (pdf_object_dictionary* box : boxes) EXPECT_EQ(formtest::bytes(pdf_object_dictionary::get_string(box, "V")), "Yes");
    ASSERT_TRUE(f->check_control(1, false, false));
    // Unchecking writes Off on each dictionary, so none is left with the old Yes.
    for (pdf_object_dictionary* box : boxes) EXPECT_EQ(formtest::bytes(pdf_object_dictionary::get_string(box, "V")), "Off");
  }
  mem_form m;
  pdf_object_dictionary* lists[3];
  for (pdf_object_dictionary*& l : lists) l = field(m, "Pick", "<< " + std::string(list) + " >>");
  pdf_interform form(&m.doc);
  pdf_formfield* f = form.get_field(0);
  ASSERT_TRUE(f->set_item_selection(1, true, false));
  for (pdf_object_dictionary* l : lists) {
    EXPECT_EQ(dump(pdf_object_dictionary::get_element(l, "I")), "[1]");
    EXPECT_EQ(formtest::bytes(pdf_object::get_string(pdf_object_dictionary::get_element_value(l, "V"))), "b");
  }
  ASSERT_TRUE(f->clear_selection(false));
  for (pdf_object_dictionary* l : lists) EXPECT_FALSE(pdf_object_dictionary::key_exist(l, "I"));
}

TEST_F(formfield_value_test, reset_radio_checks_the_default_widget_without_refreshing) {
  mem_form m;
  pdf_object_dictionary* d = field(m, "r", "<< /FT /Btn /Ff 32768 /V /A /DV /B >>", nullptr, false);
  pdf_object_dictionary* first = button_widget(m, d, "A", "A");
  pdf_object_dictionary* second = button_widget(m, d, "B", "Off");
  pdf_object_dictionary* text = field(m, "t", "<< /FT /Tx /V (a) /DV (d) >>");
  pdf_interform form(&m.doc);
  // Switched on so that the check at the end means something: with it off, an absent "AP" would
  // prove nothing about the reset.
  form.set_generate_appearances(true);
  pdf_formfield* radio = form.get_field(0);
  EXPECT_TRUE(radio->reset_field());
  // The DV of B moves the check: the widget of A goes off, that of B goes on, and V follows.
  EXPECT_EQ(own(first, "AS"), "/Off");
  EXPECT_EQ(own(second, "AS"), "/B");
  EXPECT_EQ(own(d, "V"), "/B");
  EXPECT_TRUE(form.get_field(1)->reset_field());
  // The text field's value was reset, yet no appearance was made for it, even though generating
  // them is enabled.
  EXPECT_EQ(own(text, "AP"), "-");
}

TEST_F(formfield_value_test, value_objects_and_rich_text) {
  mem_form m;
  pdf_object_dictionary* d = field(m, "f", "<< /FT /Tx /V (a) /DV (d) >>");
  pdf_interform form(&m.doc);
  recording_sink sink;
  form.set_notify(&sink);
  pdf_formfield* f = form.get_field(0);
  EXPECT_EQ(dump(f->get_value_object()), "(a)");
  EXPECT_EQ(dump(f->get_default_value_object()), "(d)");
  sink.veto = true;
  // The sink is asked before anything is stored, so the old value survives the refusal.
  EXPECT_FALSE(f->set_value_object(pdf_new_string(vl_bytestring(vl_bytestring_view("x")))));
  EXPECT_EQ(own(d, "V"), "(a)");
  sink.veto = false;
  // Null is a valid argument and removes the entry; the sink sees it as an empty text.
  EXPECT_TRUE(f->set_value_object(nullptr));
  EXPECT_EQ(own(d, "V"), "-");
  // Cleared first, because the writes above may have set it and the check below is about the rich
  // text call.
  form.set_changed(false);
  f->set_rich_text_value(formtest::w(u"\u00e9t\u00e9"));
  EXPECT_TRUE(form.is_changed());
  vl_widestring rv = pdf_object_dictionary::get_unicode_text(d, "RV");
  EXPECT_EQ(u8(rv), "\xC3\xA9t\xC3\xA9");
  // One call from the refused write and two from the removal. Setting the rich text adds none.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"before_value:", "before_value:", "after_value"}));
}

// ---- handwriting and files ---------------------------------------------------------------

struct locked_form {
  // Declared first and so destroyed last, after the form and the sink.
  mem_form m;
  pdf_object_dictionary* hw = nullptr;
  std::unique_ptr<pdf_interform> form;
  recording_sink sink;

  locked_form() {
    // Field a is read-only from the start and b is not. The lock covers both, so the tests can see
    // whether a release restores the earlier state or simply unlocks everything.
    field(m, "a", "<< /FT /Tx /Ff 1 >>");
    field(m, "b", "<< /FT /Tx >>");
    hw = field(m, "hw", "<< /FT /Tx /Lock << /Type /SigFieldLock /Action /Include /Fields [(a) (b)] >> >>");
    form = std::make_unique<pdf_interform>(&m.doc);
    form->set_notify(&sink);
  }
  pdf_formfield* get(const char* name) const { return form->get_field(0, w8(name)); }
  // One character per field: "a-" means that a is read-only and b is not, "ab" that both are.
  std::string read_only() const {
    return std::string(get("a")->is_read_only() ? "a" : "-") + (get("b")->is_read_only() ? "b" : "-");
  }
  // V holds a stream here; this gives access to the entries of its dictionary, such as
  // PrevReadonly.
  pdf_object_dictionary* value() const { return pdf_object_dictionary::get_dict(hw, "V"); }
};

// Engine strings need the engine context: made per use, never at start-up.
vl_bytestring jpeg_url() { return vl_bytestring(vl_bytestring_view("data:image/jpeg;base64,/9j/4AAQ")); }
vl_bytestring when() { return vl_bytestring(vl_bytestring_view("D:20240102030405+08'00'")); }

TEST_F(formfield_value_test, handwriting_entry_is_an_indirect_marked_stream) {
  locked_form f;
  pdf_formfield* hw = f.get("hw");
  ASSERT_TRUE(hw->set_handwriting_value(jpeg_url(), when()));
  // Reads the stored element itself without following it, to prove that V is a reference and not a
  // direct object.
  pdf_object_reference* ref = pdf_as_reference(pdf_object_dictionary::get_element(f.hw, "V"));
  ASSERT_NE(ref, nullptr);
  pdf_object_stream* stream = hw->get_value_stream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->objnum, ref->ref_objnum);
  // The data URL is stored byte for byte, with its prefix and without decoding.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->data_buffer), size_t(stream->data_length)),
            formtest::bytes(jpeg_url()));
  EXPECT_EQ(own(stream->dict, "HW"), "true");
  EXPECT_EQ(own(stream->dict, "HWFormat"), "/Base64");
  EXPECT_EQ(own(stream->dict, "M"), "(D:20240102030405+08'00')");
  // Lists the locked fields that were read-only before this entry locked them. A later release
  // needs it to leave a alone while freeing b.
  EXPECT_EQ(own(stream->dict, "PrevReadonly"), "[(a)]");
  EXPECT_TRUE(hw->has_handwriting_value());
  EXPECT_EQ(formtest::bytes(hw->get_handwriting_format()), "Base64");
  vl_widestring text;
  hw->get_value(text, false);
  // The stream's data must not leak into the text value: a handwriting entry reads as empty.
  EXPECT_TRUE(text.is_empty());
  EXPECT_EQ(f.read_only(), "ab");
  EXPECT_EQ(f.sink.calls, (std::vector<std::string>{"before_value:", "after_value"}));
}

TEST_F(formfield_value_test, second_entry_releases_the_first_locks_before_locking) {
  locked_form f;
  pdf_formfield* hw = f.get("hw");
  ASSERT_TRUE(hw->set_handwriting_value(jpeg_url(), when()));
  // The second entry replaces the first while b is still locked by it, which makes the order of
  // release and lock visible.
  ASSERT_TRUE(hw->set_handwriting_value(jpeg_url(), when()));
  // Had b not been released first, it would count as read-only before.
  EXPECT_EQ(own(f.value(), "PrevReadonly"), "[(a)]");
  EXPECT_EQ(f.read_only(), "ab");

  hw->clear_handwriting_value();
  EXPECT_EQ(own(f.hw, "V"), "-");
  // Clearing frees b, which the entry had locked, but not a, which PrevReadonly names.
  EXPECT_EQ(f.read_only(), "a-");
}

TEST_F(formfield_value_test, refused_entries_change_nothing) {
  locked_form f;
  pdf_formfield* hw = f.get("hw");
  ASSERT_TRUE(hw->set_handwriting_value(jpeg_url(), when()));
  // V is a reference, so its text identifies the stream object; an equal text later means that the
  // entry was not replaced.
  const std::string first = own(f.hw, "V");
  f.sink.veto = true;
  EXPECT_FALSE(hw->set_handwriting_value(jpeg_url(), when()));
  EXPECT_EQ(own(f.hw, "V"), first);
  // Clearing asks the sink as well, so the veto keeps both the entry and its locks.
  hw->clear_handwriting_value();
  EXPECT_EQ(own(f.hw, "V"), first);
  EXPECT_EQ(f.read_only(), "ab");
}

TEST_F(formfield_value_test, clearing_a_plain_value_unlocks_nothing) {
  locked_form f;
  // Makes b read-only by hand, without a handwriting entry. The lock dictionary still names b, so
  // clearing must not go by that alone.
  f.get("b")->set_read_only(true);
  f.get("hw")->clear_handwriting_value();
  EXPECT_EQ(f.read_only(), "ab");
}

TEST_F(formfield_value_test, file_values) {
  mem_form m;
  pdf_object_dictionary* file = field(m, "file", std::string("<< ") + file_select + " /V << /F (old) >> >>");
  pdf_object_dictionary* text = field(m, "text", "<< /FT /Tx >>");
  pdf_interform form(&m.doc);
  recording_sink sink;
  // The sink would refuse anything it is asked, so the successes below show that set_file_value
  // does not consult it.
  sink.veto = true;
  form.set_notify(&sink);
  pdf_formfield* f = form.get_field(0, w8("file"));
  // Null removes the old file and counts as success.
  EXPECT_TRUE(f->set_file_value(nullptr));
  EXPECT_EQ(own(file, "V"), "-");
  EXPECT_TRUE(f->set_file_value(pdf_as_dictionary(parse(m.doc, embedded_spec(m, "new.pdf")))));
  vl_widestring name;
  f->get_value(name, false);
  EXPECT_EQ(u8(name), "new.pdf");
  // A text field without the file-select flag turns a file down and keeps no trace of it.
  EXPECT_FALSE(form.get_field(0, w8("text"))->set_file_value(pdf_as_dictionary(parse(m.doc, "<< /F (x) >>"))));
  EXPECT_EQ(own(text, "V"), "-");
  EXPECT_TRUE(sink.calls.empty());
}

}  // namespace

namespace {

// Every write survives running out of memory at each of its allocations:
// no crash, and nothing left behind once the document is gone.
class formfield_value_memory_test : public vl_counted_engine_test {};

TEST_F(formfield_value_memory_test, writes_fail_cleanly_at_every_allocation) {
  struct op_row {
    const char* what;
    std::string keys;
    std::function<void(pdf_formfield*)> op;
  };
  const op_row ops[] = {
      {"handwriting", "/FT /Tx /Lock << /Action /All >>",
       [](pdf_formfield* f) { (void)f->set_handwriting_value(jpeg_url(), when()); }},
      {"multiple selection", std::string("/FT /Ch /Ff 2097152 /Opt [(a) (b) (c)] /V [(a)] /I [0]"),
       [](pdf_formfield* f) { (void)f->set_item_selection(2, true, true); }},
      {"option pair", "/FT /Ch /Opt [(a) (b)]", [](pdf_formfield* f) { (void)f->set_option_value(1, w8("B"), true); }},
      {"combo value", combo, [](pdf_formfield* f) { (void)f->set_value(w8("b"), false, true, true); }},
      {"lock", "/FT /Sig /V << >>",
       [](pdf_formfield* f) {
         // The name list is built inside the operation, so its allocations are among those that
         // are made to fail.
         pdf_text_list names;
         fill(names, {"x", "y"});
         pdf_sigfield view(f->get_field_dict());
         view.set_lock(f->get_interform()->get_document(), vl_bytestring(vl_bytestring_view("Include")), names);
         view.set_prev_readonly(names);
       }},
  };
  for (const op_row& r : ops) {
    SCOPED_TRACE(r.what);
    // Each round repeats the operation on a new document with the failure point one allocation
    // later.
    for (long n = 0;; ++n) {
      // Taken before the document exists and compared after it is gone, so anything the failed
      // operation lost track of shows as a difference.
      const long live_before = memory->live_blocks;
      long used = 0;
      {
        mem_form m;
        field(m, "f", "<< " + r.keys + " >>");
        pdf_interform form(&m.doc);
        pdf_formfield* f = form.get_field(0);
        ASSERT_NE(f, nullptr);
        const long start = memory->allocations;
        // Counting starts after the setup, so building the document and the form always succeeds
        // and the failure falls within the operation.
        memory->fail_after = start + n;
        r.op(f);
        // Turned off again before the block ends, so the teardown runs without forced failures.
        memory->fail_after = -1;
        used = memory->allocations - start;
      }
      EXPECT_EQ(memory->live_blocks, live_before) << "failing allocation " << n;
      // Once the operation uses fewer than n allocations, the failure point was not reached and
      // every earlier one has been tried. An operation that needs 5 stops at n = 6. The limit of
      // 400 ends the loop if the count keeps growing.
      if (used < n || n > 400) break;
    }
  }
}

TEST_F(formfield_value_memory_test, radio_rebuild_fails_cleanly) {
  for (long n = 0;; ++n) {
    const long live_before = memory->live_blocks;
    long used = 0;
    {
      mem_form m;
      pdf_object_dictionary* d = field(m, "r", "<< /FT /Btn /Ff 32768 /V /A >>", nullptr, false);
      // Both widgets export A, and the first is checked and named by V, so the rebuild has a
      // current value to carry over as well as names to change.
      button_widget(m, d, "A", "A");
      button_widget(m, d, "A", "Off");
      pdf_interform form(&m.doc);
      pdf_formfield* f = form.get_field(0);
      ASSERT_NE(f, nullptr);
      // Made before the failure point is set, so this allocation is not one of those tested. It
      // lives inside the block and is freed before the blocks are counted.
      const vl_widestring value = formtest::w(u"\u0416");
      const long start = memory->allocations;
      memory->fail_after = start + n;
      // The letter does not fit PDFDocEncoding, so the field has to change to Opt form: a new
      // array and new on-state names. That makes many small steps at which an allocation can fail.
      f->set_control_export_value(1, value);
      memory->fail_after = -1;
      used = memory->allocations - start;
    }
    // Checks memory alone: how far a failed rebuild got is left open, but each of its blocks must
    // be freed with the document.
    EXPECT_EQ(memory->live_blocks, live_before) << "failing allocation " << n;
    if (used < n || n > 400) break;
  }
}

}  // namespace
