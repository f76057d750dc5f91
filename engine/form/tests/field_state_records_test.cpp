// Clinical field states in the information dictionary: the value writer,
// the marks of a field, extra fields, and the information dictionary made
// for documents that have none (saved and found again after reopening).
#include <gtest/gtest.h>

#include "engine/base/vl_md5.h"
#include "engine/form/pdf_field_state.h"
#include "engine/form/tests/interform_test_support.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/tests/pdf_test_support.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

using namespace formtest;

namespace {

// Writes field states, marks and extra fields through pdf_interform and pdf_formfield, then checks
// them in the raw objects of the document's Info dictionary. A state sits under "FieldStates",
// keyed by the MD5 of the field's name, and value writes and mark writes for one name share that
// entry. Several tests therefore fetch an entry once and watch later calls change it in place. The
// save tests go further: they write the document out and look for the states in a reopened copy or
// in the output of outside tools.
class field_state_test : public vl_engine_test {};

vl_bytestring bs(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

// Apart from name and value the contents are fixed, and the tests compare against them: the time,
// the value parameters and handwriting 0. A test that needs something else changes the returned
// copy before writing it.
pdf_field_state state_of(const vl_widestring& name, const char16_t* value) {
  pdf_field_state s;
  s.full_name = name;
  s.value = w(value);
  s.handwriting = 0;
  s.last_modified = bs("D:20261219044100+01'00'");
  s.reason = w(u"typo");
  s.user_id = w(u"u1");
  s.user_name = w(u"Ann");
  s.value_params = w(u"{\"site\":3}");
  return s;
}

// Passing false asks for the Info dictionary without making one, so this look cannot itself create
// what a test is about to check.
pdf_object_dictionary* states_of(pdf_document* doc) {
  return pdf_object_dictionary::get_dict(pdf_field_states::get_info(doc, false), "FieldStates");
}

// Gives the key a state is stored under. A failed hash is reported with EXPECT, because ASSERT
// cannot be used in a function that returns a value.
std::string md5_of(const std::string& text) {
  vl_bytestring out;
  EXPECT_TRUE(vl_md5_hex(out, vl_bytestring(vl_bytestring_view(text))));
  return bytes(out);
}

TEST_F(field_state_test, value_entries_are_keyed_by_md5_of_the_utf8_name) {
  mem_form m;
  pdf_interform form(&m.doc);
  pdf_object_dictionary* info = m.doc.get_info();
  ASSERT_NE(info, nullptr);
  // Taken after the form and the Info dictionary exist, so that the difference counts objects
  // added by the state writes alone.
  const uint32_t before = m.doc.get_last_objnum();
  form.set_field_state(state_of(w(u"Visit.Date"), u"2026-12-19"));
  // Exactly one new indirect dictionary, referenced from the Info dictionary.
  EXPECT_EQ(m.doc.get_last_objnum(), before + 1);
  // get_element leaves the reference unresolved, which shows that Info holds a reference and not
  // the dictionary itself.
  pdf_object_reference* ref = pdf_as_reference(pdf_object_dictionary::get_element(info, "FieldStates"));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->ref_objnum, before + 1);
  pdf_object_dictionary* states = states_of(&m.doc);
  ASSERT_EQ(pdf_object_dictionary::get_count(states), 1);
  // The string from md5_of is a temporary that lives until the end of this statement. The view
  // into it is good for this call and must not be kept.
  pdf_object_dictionary* entry = pdf_object_dictionary::get_dict(states, vl_bytestring_view(md5_of("Visit.Date")));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(u8(pdf_object_dictionary::get_unicode_text(entry, "Name")), "Visit.Date");
  EXPECT_EQ(u8(pdf_object_dictionary::get_unicode_text(entry, "Value")), "2026-12-19");
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(entry, "LastModified")), "D:20261219044100+01'00'");

  // The key order of the one writer.
  EXPECT_EQ(dictionary_keys(entry), (std::vector<std::string>{"Name", "Value", "HW", "LastModified", "Reason",
                                                               "UserID", "UserName", "ValueParams"}));

  // Names are case-sensitive: "visit.date" has another hash and gets a second entry. The last
  // object number stays put, since entries are held directly inside the one states dictionary.
  form.set_field_state(state_of(w(u"visit.date"), u"x"));
  EXPECT_EQ(pdf_object_dictionary::get_count(states), 2);
  EXPECT_EQ(m.doc.get_last_objnum(), before + 1);

  // Outside PDFDocEncoding: hashed from UTF-8, "Name" stored as UTF-16BE.
  const std::string utf8 = "\xE5\xA7\x93\xE5\x90\x8D";  // two CJK characters
  // The key comes from the six UTF-8 bytes, while "Name" also has six bytes but different ones: FE
  // FF, then 59 D3 and 54 0D.
  form.set_field_state(state_of(w8(utf8), u"v"));
  pdf_object_dictionary* cjk = pdf_object_dictionary::get_dict(states, vl_bytestring_view(md5_of(utf8)));
  ASSERT_NE(cjk, nullptr);
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(cjk, "Name")), std::string("\xFE\xFF\x59\xD3\x54\x0D", 6));

  vl_widestring value;
  // Starts as true so that the false expected below proves the call wrote it.
  bool hw = true;
  EXPECT_TRUE(form.get_field_state_value(w(u"Visit.Date"), value, hw));
  EXPECT_EQ(u8(value), "2026-12-19");
  EXPECT_FALSE(hw);
  EXPECT_FALSE(form.get_field_state_value(w(u"Nobody"), value, hw));
  // A state with an empty name is dropped: the count stays at 3, for "Visit.Date", "visit.date"
  // and the CJK name.
  form.set_field_state(state_of(vl_widestring(), u"ignored"));
  EXPECT_EQ(pdf_object_dictionary::get_count(states), 3);
}

// Marks and value share one entry, so a value write must replace its own keys and leave those of
// the marks alone.
TEST_F(field_state_test, marks_read_false_until_written_and_survive_value_writes) {
  mem_form m;
  m.text_field(nullptr, "f");
  pdf_interform form(&m.doc);
  pdf_formfield* f = form.get_field(0);
  EXPECT_FALSE(f->is_na());
  EXPECT_FALSE(f->is_void());
  EXPECT_FALSE(f->is_checked());
  EXPECT_FALSE(f->is_allow_empty());
  EXPECT_FALSE(f->is_value_handwritten());

  const vl_bytestring t1 = bs("D:20261219010000Z00'00'");
  f->set_na(true, w(u"not done"), w(u"u1"), w(u"Ann"), t1);
  f->set_void(true, w(u"wrong"), w(u"u2"), w(u"Bob"), t1);
  f->set_checked(true, w(u"u3"), w(u"Cy"), t1);
  f->set_allow_empty(true);
  EXPECT_TRUE(f->is_na());
  EXPECT_TRUE(f->is_void());
  EXPECT_TRUE(f->is_checked());
  EXPECT_TRUE(f->is_allow_empty());

  pdf_field_state s = state_of(w(u"f"), u"new");
  // The first write sets the handwriting flag and the second, with 0, must clear it again. A
  // writer that merely skipped a zero would leave the field handwritten.
  s.handwriting = 1;
  form.set_field_state(s);
  form.set_field_state(state_of(w(u"f"), u"newer"));
  pdf_object_dictionary* entry = pdf_field_states::find_entry(&m.doc, w(u"f"));
  EXPECT_EQ(u8(pdf_object_dictionary::get_unicode_text(entry, "Value")), "newer");
  EXPECT_FALSE(f->is_value_handwritten());
  EXPECT_TRUE(f->is_na());
  EXPECT_TRUE(f->is_void());
  EXPECT_TRUE(f->is_checked());
  EXPECT_TRUE(f->is_allow_empty());
  vl_widestring params;
  f->get_value_params(params);
  EXPECT_EQ(u8(params), "{\"site\":3}");

  const vl_bytestring t2 = bs("D:20261219020000Z00'00'");
  // Taking the NA mark away still records who did it, why and when, so the four NA keys now hold
  // the new values.
  f->set_na(false, w(u"again"), w(u"u9"), w(u"Zed"), t2);
  EXPECT_FALSE(f->is_na());
  EXPECT_EQ(u8(pdf_object_dictionary::get_unicode_text(entry, "NAReason")), "again");
  EXPECT_EQ(u8(pdf_object_dictionary::get_unicode_text(entry, "NAUserID")), "u9");
  EXPECT_EQ(u8(pdf_object_dictionary::get_unicode_text(entry, "NAUserName")), "Zed");
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(entry, "NATime")), bytes(t2));
  // Unlike NA, clearing the checked mark removes its user and time keys, and the arguments given
  // here are not stored.
  f->set_checked(false, w(u"x"), w(u"y"), t2);
  EXPECT_FALSE(f->is_checked());
  for (const char* key : {"CheckedUserID", "CheckedUserName", "CheckedTime"})
    EXPECT_FALSE(pdf_object_dictionary::key_exist(entry, key)) << key;
  // None of the mark and value writes above counts as a change of the form.
  EXPECT_FALSE(form.is_changed());

  (void)pdf_object_dictionary::set_at_integer(entry, "NA", 1);
  // A number 1 under "NA" is not read as true.
  EXPECT_FALSE(f->is_na());
}

// Both marks read in one look give what the two single reads give.
TEST_F(field_state_test, marks_read_together_match_each_alone) {
  mem_form m;
  m.text_field(nullptr, "f");
  pdf_interform form(&m.doc);
  pdf_formfield* f = form.get_field(0);
  const pdf_formfield::marks none = f->read_marks();
  EXPECT_FALSE(none.na);
  EXPECT_FALSE(none.is_void);
  const vl_bytestring t = bs("D:20261219010000Z00'00'");
  // The cases run on one entry without a reset, so each starts from the marks of the case before.
  // The second flips both marks, and the last shows that both can be cleared after being set
  // together.
  const struct {
    bool na, is_void;
  } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
  for (const auto& c : cases) {
    f->set_na(c.na, w(u"r"), w(u"u"), w(u"U"), t);
    f->set_void(c.is_void, w(u"r"), w(u"u"), w(u"U"), t);
    const pdf_formfield::marks read = f->read_marks();
    EXPECT_EQ(read.na, c.na) << c.na << c.is_void;
    EXPECT_EQ(read.is_void, c.is_void) << c.na << c.is_void;
    EXPECT_EQ(read.na, f->is_na());
    EXPECT_EQ(read.is_void, f->is_void());
  }
}

TEST_F(field_state_test, extra_fields_replace_non_arrays_and_match_names_exactly) {
  mem_form m;
  pdf_interform form(&m.doc);
  pdf_object_dictionary* info = m.doc.get_info();
  (void)pdf_object_dictionary::set_at_integer(info, "ExtraFields", 3);
  // A value that is not an array counts as no extra fields. The first add then puts an array in
  // its place.
  EXPECT_EQ(form.count_extra_fields(), 0);
  EXPECT_EQ(form.get_extra_field(0), nullptr);
  pdf_object_dictionary* entry = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(entry, "Name", pdf_object_string::create_from_unicode(u"AE.Term"));
  (void)pdf_object_dictionary::set_at_string(entry, "FieldType", bs("Tx"));
  (void)pdf_object_dictionary::set_at(entry, "CodeName", pdf_object_string::create_from_unicode(u"MedDRA"));
  form.add_extra_field(entry);
  EXPECT_NE(pdf_object_dictionary::get_array(info, "ExtraFields"), nullptr);
  EXPECT_EQ(form.count_extra_fields(), 1);
  // Compares pointers: the array holds the very dictionary that was passed in, not a copy.
  EXPECT_EQ(form.find_extra_field(w(u"AE.Term")), entry);
  EXPECT_EQ(form.find_extra_field(w(u"ae.term")), nullptr);
  // A name that is just the beginning of a stored one does not match either.
  EXPECT_EQ(form.find_extra_field(w(u"AE.Ter")), nullptr);
  EXPECT_EQ(form.find_extra_field(vl_widestring()), nullptr);
  EXPECT_EQ(bytes(form.get_extra_field_type(w(u"AE.Term"))), "Tx");
  pdf_extra_field view(entry);
  EXPECT_EQ(u8(view.get_code_name()), "MedDRA");
  EXPECT_TRUE(view.get_alt_name().is_empty());
}

// A parsed file whose trailer has no "Info".
std::string file_without_info() {
  pdftest::builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.object(3, "<< /Fields [4 0 R] >>");
  // Field and widget in one dictionary. The page tree is empty, so the field is reached through
  // the AcroForm's "Fields", and its full name is "visit".
  b.object(4, "<< /T (visit) /FT /Tx /Subtype /Widget /Rect [0 0 10 10] >>");
  b.finish(b.xref_table("/Root 1 0 R", -1, false));
  return b.file();
}

TEST_F(field_state_test, states_of_a_document_without_info_are_saved_and_reopened) {
  // Runs once as a full save and once as an incremental one.
  for (uint32_t flags : {0u, uint32_t(pdf_creator_incremental)}) {
    SCOPED_TRACE(flags);
    auto opened = pdftest::open_bytes(file_without_info());
    ASSERT_EQ(opened.code, 0);
    pdf_document* doc = opened.doc();
    ASSERT_EQ(doc->get_info(), nullptr);
    std::string saved;
    {
      pdf_interform form(doc);
      ASSERT_EQ(form.count_fields(), 1);
      pdf_formfield* f = form.get_field(0);
      // This mark is the first write, so it has to bring the Info dictionary into being. The value
      // write after it adds to the same entry.
      f->set_na(true, w(u"r"), w(u"u"), w(u"n"), bs("D:20261219000000Z00'00'"));
      form.set_field_state(state_of(w(u"visit"), u"42"));
      // One Info dictionary, named by the trailer.
      pdf_object_dictionary* info = pdf_field_states::get_info(doc, false);
      ASSERT_NE(info, nullptr);
      // The trailer names Info by reference, so the new dictionary needs an object number of its
      // own.
      EXPECT_NE(info->objnum, 0u);
      // Asking with true returns the dictionary already there and does not make a second one.
      EXPECT_EQ(pdf_field_states::get_info(doc, true), info);
      // The document knows it too, so savers that keep what the document
      // reaches keep it (a compacting save dropped it while the trailer
      // still named it).
      EXPECT_EQ(doc->get_info(), info);
      auto out = writertest::save(doc, flags);
      ASSERT_TRUE(out);
      saved = *out;
    }
    EXPECT_QPDF_CLEAN(saved);
    auto again = pdftest::open_bytes(saved);
    ASSERT_EQ(again.code, 0);
    ASSERT_NE(again.doc()->get_info(), nullptr);
    pdf_interform form(again.doc());
    pdf_formfield* f = form.get_field(0);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->is_na());
    vl_widestring value;
    bool hw = false;
    EXPECT_TRUE(form.get_field_state_value(w(u"visit"), value, hw));
    EXPECT_EQ(u8(value), "42");
  }
}

TEST_F(field_state_test, document_without_trailer_keeps_no_marks) {
  pdf_document doc;  // neither parsed nor created: no place for an Info dictionary
  pdf_interform form(&doc);
  form.set_field_state(state_of(w(u"a"), u"1"));
  EXPECT_EQ(pdf_field_states::get_info(&doc, false), nullptr);
  EXPECT_EQ(form.count_extra_fields(), 0);
  // The call below takes ownership even when nothing is kept, so the test must neither destroy nor
  // read the entry afterwards.
  pdf_object_dictionary* entry = pdf_new_dictionary();
  form.add_extra_field(entry);  // released: nowhere to keep it
}

// Outside oracles: qpdf's JSON shows the key, md5sum computes it.
TEST_F(field_state_test, saved_key_matches_md5sum_of_the_utf8_name) {
  VL_REQUIRE_TOOL("qpdf");
  VL_REQUIRE_TOOL("md5sum");
  // The escape \xBC ends at "r" because that is no hex digit. A letter from a to f in that place
  // would be read as part of it.
  const std::string name = "Vital.B\xC3\xBCro";
  auto opened = pdftest::open_bytes(file_without_info());
  ASSERT_EQ(opened.code, 0);
  pdf_interform form(opened.doc());
  // The file has no field of this name, and a state can be written all the same.
  form.set_field_state(state_of(w8(name), u"1"));
  auto out = writertest::save(opened.doc(), 0);
  ASSERT_TRUE(out);
  const std::string path = pdftest::temp_path("h29_states.pdf");
  pdftest::write_file(path, *out);
  const std::string json = pdftest::run("qpdf --json '" + path + "' 2>/dev/null").value_or("");
  // printf '%s' adds no newline, which md5sum would otherwise hash along with the name.
  std::string sum = pdftest::run("printf '%s' '" + name + "' | md5sum").value_or("");
  // Removed before the checks, so a failing one does not leave the file behind.
  std::remove(path.c_str());
  // md5sum prints the digest first and then a file name. If the command failed, the string is
  // empty and the size check stops the test.
  sum = sum.substr(0, 32);
  ASSERT_EQ(sum.size(), 32u);
  // qpdf writes a name with its leading slash. With the quotes included, the search matches a
  // whole key and not part of a longer string.
  EXPECT_NE(json.find("\"/" + sum + "\""), std::string::npos) << json.substr(0, 2000);
}

}  // namespace
