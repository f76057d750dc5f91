// Signature-field views: lock dictionaries and the fields they lock, the
// names read-only before, and the signature value's readers.
#include <gtest/gtest.h>

#include "engine/base/pdf_datetime.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/form/tests/formfield_values_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace fieldtest;

namespace {

// Tests pdf_sigfield, a view over the dictionary of a signature field that reads and writes its
// keys directly. Most tests use sig_form, which adds the fields a, b, c and "sig" in that order
// and then builds the form over them. Calls that have to resolve other fields are passed the form,
// while is_field_locked works from a name and the signature value alone. Tables pair a fragment of
// dictionary text with the expected answer, and a new document is built for each row, so rows
// cannot affect each other.
class sigfield_test : public vl_engine_test {};

// Fields a, b, c and a signature field "sig" with the given keys.
struct sig_form {
  // Declared before the form, so it is destroyed after it: the form holds a pointer to this
  // document.
  mem_form m;
  pdf_object_dictionary* sig = nullptr;
  std::unique_ptr<pdf_interform> form;

  explicit sig_form(const std::string& sig_keys, const char* a_keys = "<< /FT /Tx >>") {
    field(m, "a", a_keys);
    field(m, "b", "<< /FT /Tx >>");
    field(m, "c", "<< /FT /Tx >>");
    sig = field(m, "sig", "<< /FT /Sig " + sig_keys + " >>");
    // Built last, because fields added after this would not be loaded.
    form = std::make_unique<pdf_interform>(&m.doc);
  }
  // The name must be that of an existing field, since the result of get_field is used without a
  // null check.
  bool read_only(const char* name) const { return form->get_field(0, w8(name))->is_read_only(); }
};

TEST_F(sigfield_test, names_locked_by_each_action) {
  // "Exclude" yields every other field, the signature field itself included, and without "Fields"
  // it yields all of them. "Include" returns the list as written: the empty name is dropped, but
  // "zz" stays although no field has that name. "All" ignores "Fields", and an unknown action
  // locks nothing.
  const struct {
    const char* lock;
    std::vector<std::string> names;
  } rows[] = {
      {"/Lock << /Action /Exclude /Fields [(a)] >>", {"b", "c", "sig"}},
      {"/Lock << /Action /Include /Fields [(a) () (zz)] >>", {"a", "zz"}},
      {"/Lock << /Action /All /Fields [(a)] >>", {"a", "b", "c", "sig"}},
      {"/Lock << /Action /Exclude >>", {"a", "b", "c", "sig"}},
      {"/Lock << /Action /Other /Fields [(a)] >>", {}},
      {"", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.lock);
    sig_form f(r.lock);
    pdf_sigfield view(f.sig);
    pdf_text_list names;
    view.get_lock_fields(f.form.get(), names);
    EXPECT_EQ(texts(names), r.names);
    std::string joined;
    // The text form has the same names, separated by a comma without a space.
    for (const std::string& n : r.names) joined += (joined.empty() ? "" : ",") + n;
    EXPECT_EQ(u8(view.get_lock_fields_text(f.form.get())), joined);
  }
}

TEST_F(sigfield_test, set_lock_writes_an_indirect_lock_dictionary) {
  sig_form f("/Lock 5");  // mistyped: replaced
  pdf_sigfield view(f.sig);
  pdf_text_list names;
  fill(names, {"a", "b"});
  view.set_lock(&f.m.doc, vl_bytestring(vl_bytestring_view("All")), names);
  ASSERT_NE(pdf_as_reference(pdf_object_dictionary::get_element(f.sig, "Lock")), nullptr);
  pdf_object_dictionary* lock = pdf_object_dictionary::get_dict(f.sig, "Lock");
  // The two names passed along are not written, as "All" has no use for them.
  EXPECT_EQ(dump(lock), "<< /Type /SigFieldLock /Action /All >>");

  view.set_lock(&f.m.doc, vl_bytestring(vl_bytestring_view("Include")), names);
  // The second call updates the same dictionary in place, so a pointer to it stays good.
  EXPECT_EQ(pdf_object_dictionary::get_dict(f.sig, "Lock"), lock);
  EXPECT_EQ(own(lock, "Fields"), "[(a) (b)]");
  vl_bytestring action;
  pdf_text_list read;
  ASSERT_TRUE(view.get_lock(action, read));
  EXPECT_EQ(formtest::bytes(action), "Include");
  EXPECT_EQ(texts(read), (std::vector<std::string>{"a", "b"}));

  view.set_lock(&f.m.doc, vl_bytestring(), names);
  // An empty action removes the entry even though names are still passed.
  EXPECT_EQ(own(f.sig, "Lock"), "-");
  EXPECT_FALSE(view.get_lock(action, read));
}

TEST_F(sigfield_test, lock_and_restore_keep_fields_read_only_before) {
  // Field a is read-only from the start through its flag, and b is not, so the two show the
  // difference after the restore.
  sig_form f("/Lock << /Action /Include /Fields [(a) (b)] >> /V << /Type /Sig >>", "<< /FT /Tx /Ff 1 >>");
  pdf_sigfield view(f.sig);
  pdf_text_list before;
  view.lock_fields(f.form.get(), before);
  // Both fields are locked, but only those that were read-only before the call are reported, here
  // a.
  EXPECT_EQ(texts(before), std::vector<std::string>{"a"});
  EXPECT_TRUE(f.read_only("a"));
  EXPECT_TRUE(f.read_only("b"));
  EXPECT_FALSE(f.read_only("c"));

  // The restore call below is given no list, so the names that must stay read-only have to be
  // stored first.
  view.set_prev_readonly(before);
  pdf_text_list stored;
  ASSERT_TRUE(view.get_prev_readonly(stored));
  EXPECT_EQ(texts(stored), std::vector<std::string>{"a"});
  view.restore_locked_fields(f.form.get());
  EXPECT_TRUE(f.read_only("a"));
  EXPECT_FALSE(f.read_only("b"));
}

TEST_F(sigfield_test, references_decide_what_a_signature_locks) {
  // A "DocMDP" reference locks everything with "P" 1 and nothing with "P" 2, yet counts as present
  // in both cases. "FieldMDP" goes by its action, and excluding an empty list locks every field.
  // Without a "TransformMethod" the parameters have no effect.
  const struct {
    const char* reference;
    std::vector<bool> locked;  // a, b
    bool doc_mdp;
  } rows[] = {
      {"<< /TransformMethod /DocMDP /TransformParams << /P 1 >> >>", {true, true}, true},
      {"<< /TransformMethod /DocMDP /TransformParams << /P 2 >> >>", {false, false}, true},
      {"<< /TransformMethod /FieldMDP /TransformParams << /Action /Include /Fields [(a)] >> >>", {true, false}, false},
      {"<< /TransformMethod /FieldMDP /TransformParams << /Action /Exclude /Fields [(a)] >> >>", {false, true}, false},
      {"<< /TransformMethod /FieldMDP /TransformParams << /Action /Exclude /Fields [] >> >>", {true, true}, false},
      {"<< /TransformMethod /FieldMDP /TransformParams << /Action /All >> >>", {true, true}, false},
      {"<< /TransformParams << /Action /All >> >>", {false, false}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.reference);
    sig_form f(std::string("/V << /Reference [") + r.reference + "] >>");
    pdf_sigfield view(f.sig);
    EXPECT_EQ(view.is_field_locked(w8("a")), r.locked[0]);
    EXPECT_EQ(view.is_field_locked(w8("b")), r.locked[1]);
    EXPECT_EQ(view.has_doc_mdp(), r.doc_mdp);
  }
  // The signed lock list reads the first reference's parameters.
  sig_form f("/V << /Reference [<< /TransformMethod /FieldMDP /TransformParams << /Action /Exclude /Fields [(a) "
             "(sig)] >> >> << /TransformMethod /DocMDP /TransformParams << /P 1 >> >>] >>");
  pdf_text_list names;
  pdf_sigfield::get_signed_lock_fields(f.sig, f.form.get(), names);
  // Of the four fields, a and sig are excluded, which leaves b and c. Had the second reference
  // counted, its "P" 1 would have brought in all four.
  EXPECT_EQ(texts(names), (std::vector<std::string>{"b", "c"}));
}

TEST_F(sigfield_test, signed_state_and_signer_data) {
  // Signed means that "ByteRange" is an array and "Contents" is not empty. Two bytes of contents
  // are enough for true, so the answer tells nothing about whether the signature verifies.
  const struct {
    const char* value;
    bool is_signed;
  } rows[] = {
      {"/V << /ByteRange [0 10 20 30] /Contents <3082> >>", true},
      {"/V << /ByteRange [0 10 20 30] /Contents <> >>", false},
      {"/V << /Contents <3082> >>", false},
      {"/V << /ByteRange 5 /Contents <3082> >>", false},
      {"", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    sig_form f(r.value);
    EXPECT_EQ(pdf_sigfield(f.sig).is_signed(), r.is_signed);
  }
  mem_form m;
  pdf_object_string* signer = pdf_object_string::create_from_unicode(formtest::w(u"Dr \u00c5s").view());
  // The name is stored as an object of its own, so that the reader has to follow a reference to
  // get it.
  const uint32_t signer_ref = m.doc.add_indirect_object(signer);
  pdf_object_dictionary* sig =
      field(m, "sig",
            "<< /FT /Sig /Rect [200 50 100 10] /V << /Name " + std::to_string(signer_ref) +
                " 0 R /Reason (ok) /Location (ward 3) /ContactInfo (x@y) /Tabula << /UserID (u7) /UserName (Ann) >> >> >>");
  pdf_sigfield view(sig);
  EXPECT_EQ(u8(view.get_signer_name()), "Dr \xC3\x85s");
  EXPECT_EQ(u8(view.get_reason()), "ok");
  EXPECT_EQ(u8(view.get_location()), "ward 3");
  EXPECT_EQ(u8(view.get_contact_info()), "x@y");
  // The user entries come from the "Tabula" dictionary inside the signature value, not from one in
  // the field.
  EXPECT_EQ(u8(view.get_user_id()), "u7");
  EXPECT_EQ(u8(view.get_user_name()), "Ann");
  float l, r, b, t;
  view.get_rect(l, r, b, t);
  // The corners in "Rect" are given in reverse, 200 before 100 and 50 before 10; get_rect returns
  // them ordered, as left 100, right 200, bottom 10, top 50.
  EXPECT_EQ((std::vector<float>{l, r, b, t}), (std::vector<float>{100, 200, 10, 50}));
  // A view without a dictionary can be read: texts are empty and the state is unsigned.
  pdf_sigfield none;
  EXPECT_TRUE(none.get_signer_name().is_empty());
  EXPECT_FALSE(none.is_signed());
  none.get_rect(l, r, b, t);
  // The four variables still held 100, 200, 10 and 50, a sum of 360, so zero shows that they were
  // written.
  EXPECT_EQ(l + r + b + t, 0);
}

TEST_F(sigfield_test, signing_time_text) {
  // The offset is kept as written and not converted: 03:04:05 stays the same in each row that has
  // a date.
  const struct {
    const char* m;
    const char* text;
  } rows[] = {
      {"/M (D:20240102030405+08'00')", "2024-01-02 03:04:05+08:00"},
      {"/M (D:20240102030405-05'30')", "2024-01-02 03:04:05-05:30"},
      // West of UTC by less than an hour keeps its sign.
      {"/M (D:20240102030405-00'30')", "2024-01-02 03:04:05-00:30"},
      {"/M ()", ""},
      {"", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.m);
    sig_form f(std::string("/V << ") + r.m + " >>");
    EXPECT_EQ(u8(pdf_sigfield(f.sig).get_signing_time()), r.text);
  }
  sig_form none("");
  // Here "V" itself is missing, while the last row above has a "V" without "M".
  EXPECT_TRUE(pdf_sigfield(none.sig).get_signing_time().is_empty());

  // A date alone takes the clock time and offset from now.
  sig_form f("/V << /M (D:20240102) >>");
  pdf_datetime before, after;
  // The clock may move on to the next second while the text is made, so the time is taken before
  // and after and either may match.
  before.set_now();
  const std::string text = u8(pdf_sigfield(f.sig).get_signing_time());
  after.set_now();
  // Ten characters of date, a space, eight of time and six of offset make 25; the part from
  // position 11 on is what comes from the clock.
  ASSERT_EQ(text.size(), 25u);
  EXPECT_EQ(text.substr(0, 11), "2024-01-02 ");
  const std::string tail = text.substr(11);
  const std::string b = formtest::bytes(before.to_readable_string()).substr(11);
  const std::string a = formtest::bytes(after.to_readable_string()).substr(11);
  EXPECT_TRUE(tail == b || tail == a) << tail << " vs " << b;

  pdf_sigfield view(f.sig);
  view.set_signing_time(vl_bytestring(vl_bytestring_view("D:20250607080910Z")));
  const pdf_datetime when = view.get_signing_datetime();
  // The date is written through the view and read back; only date and time are compared, not the
  // offset.
  EXPECT_EQ((std::vector<int>{when.year, when.month, when.day, when.hour, when.minute, when.second}),
            (std::vector<int>{2025, 6, 7, 8, 9, 10}));
}

TEST_F(sigfield_test, private_entries_page_and_document_number) {
  mem_form m;
  pdf_object_dictionary* page = m.doc.create_new_page(0);
  ASSERT_NE(page, nullptr);
  pdf_object_dictionary* reviewed = field(m, "vitals", "<< /FT /Tx >>");
  pdf_object_dictionary* sig =
      field(m, "review", "<< /FT /Sig /P " + std::to_string(page->objnum) + " 0 R /Tabula << /REVIEW " +
                             std::to_string(reviewed->objnum) + " 0 R >> >>");
  // Differs from "review" in two ways: it has no "P", so no page index is found and -1 is
  // returned, and its "REVIEW" wraps the reference in an array, which is not accepted as a
  // reviewed field.
  pdf_object_dictionary* plain = field(m, "plain", "<< /FT /Sig /Tabula << /REVIEW [" +
                                                      std::to_string(reviewed->objnum) + " 0 R] >> >>");
  pdf_interform form(&m.doc);
  pdf_sigfield view(sig);
  EXPECT_EQ(view.get_page_index(&m.doc), 0);
  EXPECT_EQ(pdf_sigfield(plain).get_page_index(&m.doc), -1);
  ASSERT_NE(view.get_reviewed_field(&form), nullptr);
  EXPECT_EQ(u8(view.get_reviewed_field(&form)->get_full_name()), "vitals");
  EXPECT_EQ(pdf_sigfield(plain).get_reviewed_field(&form), nullptr);

  EXPECT_FALSE(pdf_sigfield(plain).is_fake_field());
  // A second view on the same dictionary. The mark goes into the dictionary, not into the view,
  // which the raw key below confirms.
  pdf_sigfield fake(plain);
  fake.set_fake_field();
  EXPECT_TRUE(fake.is_fake_field());
  EXPECT_EQ(own(pdf_object_dictionary::get_dict(plain, "Tabula"), "FakeField"), "true");

  // A null document gives an empty text.
  EXPECT_TRUE(pdf_get_rzbh(nullptr).is_empty());
  ASSERT_NE(m.doc.get_info(), nullptr);
  (void)pdf_object_dictionary::set_at(m.doc.get_info(), "RZBH", pdf_object_string::create_from_unicode(u"CRF-0042"));
  // The number is read from the document's information dictionary, so no form is needed.
  EXPECT_EQ(u8(pdf_get_rzbh(&m.doc)), "CRF-0042");
}

}  // namespace
