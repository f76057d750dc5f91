// Clearing the form to its configured starting values, signature and
// handwriting locks, lock lists through renames and handwriting as Base64.
#include <gtest/gtest.h>

#include <QDate>

#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "reader/framework/form/tests/form_events_support.h"

namespace {

// These tests observe the form's event list.
[[maybe_unused]] const bool kEventListKept = (CRF_InterForm::eventLogEnabled = true);

// Adds to the shared fixture a way to ask which fields an operation recorded as changed; the
// document, form and reader members come from the base.
class InterFormResetTest : public FormEventsTestBase {
 protected:
  // The names are sorted, so a test compares which fields were recorded without depending on the
  // order in which the form visited them. Duplicates stay in, so a field recorded twice fails the
  // comparison.
  QStringList RecordedNames() const {
    QStringList names;
    for (int i = 0; i < document->modifyRecords.GetCount(); ++i) names << Q(document->modifyRecords.GetAt(i)->name);
    names.sort();
    return names;
  }
};

// One table drives the form, its configuration and the expected values, so a new row is picked up
// by the loops. The list of recorded names further down is written by hand and must grow with each
// row whose value changes.
TEST_F(InterFormResetTest, ClearFormStartsEveryFillableFieldOver) {
  struct Row {
    const char* name;
    const char* body;
    const char* autoFill;  // null: no configuration entry; "" : entry without the attribute
    std::string expected;
  };
  const std::string today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  // An "@" name is looked up: "currentDateX" comes from the reader's global values, "user" from
  // its user name, and "nosuch" is found nowhere and empties the field. An entry without the
  // attribute falls back to "DV" (d0), while a field with no entry ends empty in spite of its "DV"
  // (d1). The read-only and the locked field keep their values.
  const Row rows[] = {
      {"today", "/FT /Tx", "@currentDate", today},
      {"dateplus", "/FT /Tx", "@currentDateX", "G1"},
      {"user", "/FT /Tx", "@user", "Nurse"},
      {"unknown", "/FT /Tx /V (u)", "@nosuch", ""},
      {"literal", "/FT /Tx", "7", "7"},
      {"dv", "/FT /Tx /V (x) /DV (d0)", "", "d0"},
      {"noentry", "/FT /Tx /V (y) /DV (d1)", nullptr, ""},
      {"ro", "/FT /Tx /Ff 1 /V (keep)", "z", "keep"},
      {"sig", "/FT /Sig", "z", ""},
      {"locked", "/FT /Tx /V (keep2)", "z", "keep2"},
      {"atstart", "/FT /Tx /V (same)", "same", "same"},
  };
  std::string entries;
  for (const Row& row : rows) {
    if (!row.autoFill) continue;
    // Testing the first character tells "" from real text: "" writes an entry with no autoFill
    // attribute at all, which is a different case from an attribute with an empty value.
    entries += std::string("<field name=\"") + row.name + "\"" +
               (*row.autoFill ? std::string(" autoFill=\"") + row.autoFill + "\"" : std::string()) + "/>";
  }
  TestForm pdf;
  for (const Row& row : rows) pdf.AddField(0, row.name, row.body);
  // 65536 is the push button flag. The button has no row because it holds no value; it must not
  // turn up among the recorded names.
  pdf.AddField(0, "push", "/FT /Btn /Ff 65536");
  OpenForm(pdf, "<< >>", EmbedConfig(pdf, "<?xml version=\"1.0\"?>\n<config><fields>" + entries + "</fields></config>"));
  reader->userName = W("Nurse");
  reader->globalValues.insert(QStringLiteral("currentDateX"), QStringLiteral("G1"));
  reader->queryDisplay = 1;
  FakeSignatureModule* signatures = InstallSignatureModule();
  // The entry must exist even though it is empty: without a list for the document the lock check
  // answers 0, and "locked" would be cleared like the others.
  signatures->lists[document] = {};
  signatures->referenceLocked = {QStringLiteral("locked")};

  // Filling not permitted: nothing happens.
  document->SetPermissionsQuietly(0);
  // "unknown" is a good witness here, since a permitted clear would empty it.
  form->ClearForm();
  EXPECT_EQ(U8(Value("unknown")), "u");
  EXPECT_EQ(document->modifyRecords.GetCount(), 0);
  document->SetPermissionsQuietly(0xFFFFFFFFu);

  // Earlier entries are dropped, so the last four events read below can come only from this call.
  form->eventLog.clear();
  form->ClearForm();
  for (const Row& row : rows) EXPECT_EQ(U8(Value(row.name)), row.expected) << row.name;
  // Eleven rows give seven records. "ro", "sig" and "locked" are not filled, and "atstart" already
  // holds its starting value, so writing it again counts as no change.
  EXPECT_EQ(RecordedNames(),
            (QStringList{"dateplus", "dv", "literal", "noentry", "today", "unknown", "user"}));
  // A changed field gets a state entry whose "Value" is the new text; a field left at its value
  // gets none.
  EXPECT_NE(StateEntry("today"), nullptr);
  EXPECT_EQ(StateEntry("atstart"), nullptr);
  EXPECT_EQ(U8(pdf_object_dictionary::get_unicode_text(StateEntry("dv"), "Value")), "d0");
  // The data-capture events run afterwards, in this order.
  const QStringList tail = form->eventLog.mid(form->eventLog.size() - 4);
  EXPECT_EQ(tail, (QStringList{"OnInitialize ", "OnLogicalControl ", "OnCalculate ", "OnLogicalVerify "}));
}

// The steps build on each other: the fake module's list, its current document and its build count
// carry over from one check to the next, so their order matters.
TEST_F(InterFormResetTest, SignatureAndHandwritingLocks) {
  TestForm pdf;
  pdf.AddField(0, "a", "/FT /Tx");
  pdf.AddField(0, "b", "/FT /Tx");
  const int stream = pdf.pdf.Add(HandwritingStream("xyz"));
  // The lock sits on the field that holds the handwriting and names b, so b is locked and not hw
  // itself.
  pdf.AddField(0, "hw", "/FT /Tx /V " + std::to_string(stream) +
                            " 0 R /Lock << /Type /SigFieldLock /Action /Include /Fields [(b)] >>");
  OpenForm(pdf);
  // No signature module.
  delete reader->modules.take("module_signature");
  // b is asked because the handwriting lock names it: without the module even that lock is not
  // applied.
  EXPECT_EQ(form->IsFieldSignatureLocked(W("b")), 0);

  FakeSignatureModule* signatures = InstallSignatureModule();
  signatures->referenceLocked = {QStringLiteral("a")};
  // The module's current document without a list: no build, not locked.
  signatures->current = document;
  // a is already marked as locked in the module, but that has no effect until a list for the
  // document exists.
  EXPECT_EQ(form->IsFieldSignatureLocked(W("a")), 0);
  EXPECT_EQ(signatures->builds, 0);
  // Another document: the module is asked to build once; still no list.
  signatures->current = nullptr;
  EXPECT_EQ(form->IsFieldSignatureLocked(W("a")), 0);
  // The repeated question checks that a build that gave nothing is not asked for again, so the
  // count stays at 1.
  EXPECT_EQ(form->IsFieldSignatureLocked(W("a")), 0);
  EXPECT_EQ(signatures->builds, 1);
  // Once the module has the list (it builds as documents open).
  signatures->lists[document] = {};
  EXPECT_EQ(form->IsFieldSignatureLocked(W("a")), 1);
  EXPECT_EQ(signatures->builds, 1);
  EXPECT_EQ(form->IsFieldSignatureLocked(W("b")), 1);  // the handwriting value's lock
  EXPECT_EQ(form->IsFieldSignatureLocked(W("hw")), 0);
  EXPECT_EQ(form->IsFieldSignatureLocked(W("c")), 0);
  // A build that gives the list answers at once.
  signatures->lists.clear();
  // This flag remembers that a build was asked for. Resetting it lets the form ask again, which
  // takes the count from 1 to 2.
  form->signatureListRequested = 0;
  // The fake now supplies the list during the build itself, so the call that triggers the build
  // can already answer 1.
  signatures->buildGives = true;
  EXPECT_EQ(form->IsFieldSignatureLocked(W("a")), 1);
  EXPECT_EQ(signatures->builds, 2);
}

TEST_F(InterFormResetTest, LockPassesAnswerAsTheWalkAndFollowRecordedHandwriting) {
  TestForm pdf;
  pdf.AddField(0, "a", "/FT /Tx");
  pdf.AddField(0, "b", "/FT /Tx");
  pdf.AddField(0, "c", "/FT /Tx");
  const int stream = pdf.pdf.Add(HandwritingStream("xyz"));
  pdf.AddField(0, "hw", "/FT /Tx /V " + std::to_string(stream) +
                            " 0 R /Lock << /Type /SigFieldLock /Action /Include /Fields [(b)] >>");
  // This lock names a but has no effect yet, because the field holds no handwriting value.
  pdf.AddField(0, "later", "/FT /Tx /Lock << /Type /SigFieldLock /Action /Include /Fields [(a)] >>");
  OpenForm(pdf);
  FakeSignatureModule* signatures = InstallSignatureModule();
  signatures->lists[document] = {};
  pdf_formfield* later = form->GetPDFInterForm()->get_field(0, W("later"));
  ASSERT_NE(later, nullptr);
  // One digit per field in the order of the names, so "01000" means that b alone is locked.
  auto answers = [this] {
    QString out;
    for (const char* name : {"a", "b", "c", "hw", "later"}) out += QString::number(form->IsFieldSignatureLocked(W(name)));
    return out.toStdString();
  };
  // a b c hw later: only hw's handwriting locks, and it locks b.
  EXPECT_EQ(answers(), "01000");
  {
    // A pass may keep lock results for as long as it lives, yet must give the same answers as
    // asking without one.
    const CRF_InterForm::LockPass outer(form);
    EXPECT_EQ(answers(), "01000");
    {
      const CRF_InterForm::LockPass inner(form);
      EXPECT_EQ(answers(), "01000");
      // A handwriting value recorded during the pass brings its lock in.
      ASSERT_TRUE(later->set_handwriting_value(vl_bytestring(vl_bytestring_view("iVBORw0K")),
                                               vl_bytestring(vl_bytestring_view("D:20260101000000Z"))));
      // Recording the change is what tells the form about the new value. The lock of "later" then
      // counts, and a joins b as locked.
      form->RecordFieldChange(later, vl_widestring(), 0);
      EXPECT_EQ(answers(), "11000");
    }
    // The inner pass has ended, but what was learned during it must still hold in the outer one.
    EXPECT_EQ(answers(), "11000");
  }
  // Changed behind the form's back after the passes: a new pass walks afresh.
  later->clear_handwriting_value();
  ASSERT_FALSE(later->has_handwriting_value());
  // The value was cleared on the engine field without being recorded. No pass is open here, so a
  // is free again at once.
  EXPECT_EQ(answers(), "01000");
  // A result left over from the earlier passes would show here as "11000".
  const CRF_InterForm::LockPass again(form);
  EXPECT_EQ(answers(), "01000");
}

TEST_F(InterFormResetTest, RenamesFollowIntoLockLists) {
  TestForm pdf;
  // The second name shows that a rename replaces one entry in place and keeps the rest of the list
  // in order.
  pdf.AddField(0, "s1", "/FT /Sig /Lock << /Action /Include /Fields [(old) (x)] >>");
  pdf.AddField(0, "s2", "/FT /Sig /Lock << /Action /Include /Fields [(old)] >>");
  // With no lock to begin with, the rename must not create one.
  pdf.AddField(0, "s3", "/FT /Sig");
  pdf.AddField(0, "t", "/FT /Tx /Lock << /Fields [(old)] >>");
  OpenForm(pdf);
  form->RenameLockedFieldName(W("old"), W("new"));
  const auto names = [&](const char* field) {
    pdf_text_list list;
    vl_bytestring action;
    // Reads the list back from the field's dictionary, so the test sees what was written into the
    // document. It works for "t" too, because the reader is given just a dictionary.
    pdf_sigfield(Field(field)->get_field_dict()).get_lock(action, list);
    QStringList out;
    for (int i = 0; i < list.get_size(); ++i) out << Q(list.get_at(i));
    return out;
  };
  EXPECT_EQ(names("s1"), (QStringList{"new", "x"}));
  EXPECT_EQ(names("s2"), QStringList{"new"});
  EXPECT_EQ(pdf_object_dictionary::get_element_value(Field("s3")->get_field_dict(), "Lock"), nullptr);
  EXPECT_EQ(names("t"), QStringList{"old"});  // not a signature field
}

TEST_F(InterFormResetTest, HandwritingAsBase64) {
  TestForm pdf;
  // The format key marks the stream as Base64 already, so its text comes back unchanged; encoding
  // it again would give a longer text.
  pdf.AddField(0, "b64", "/FT /Tx /V " + std::to_string(pdf.pdf.Add(HandwritingStream("QUJD", "/HWFormat /Base64 "))) + " 0 R");
  pdf.AddField(0, "raw3", "/FT /Tx /V " + std::to_string(pdf.pdf.Add(HandwritingStream("abc"))) + " 0 R");
  pdf.AddField(0, "raw2", "/FT /Tx /V " + std::to_string(pdf.pdf.Add(HandwritingStream("ab"))) + " 0 R");
  pdf.AddField(0, "empty", "/FT /Tx /V " + std::to_string(pdf.pdf.Add(HandwritingStream(""))) + " 0 R");
  pdf.AddField(0, "text", "/FT /Tx /V (abc)");
  OpenForm(pdf);
  // Expected texts from `printf abc | base64` and `printf ab | base64`.
  EXPECT_EQ(B(RF_GetHandwritingBase64(Field("b64"))), "QUJD");
  EXPECT_EQ(B(RF_GetHandwritingBase64(Field("raw3"))), "YWJj");
  // Two bytes are 16 bits, which fill three Base64 characters, and one "=" pads the group to four.
  // Three bytes fill the group exactly, as with "abc".
  EXPECT_EQ(B(RF_GetHandwritingBase64(Field("raw2"))), "YWI=");
  EXPECT_EQ(B(RF_GetHandwritingBase64(Field("empty"))), "");
  // The same letters as in "raw3", but as a plain string value and not a stream, so there is no
  // handwriting to return.
  EXPECT_EQ(B(RF_GetHandwritingBase64(Field("text"))), "");
  EXPECT_EQ(B(RF_GetHandwritingBase64(nullptr)), "");
}

}  // namespace

namespace {

TEST_F(InterFormResetTest, OptionListsFromTheConfigurationThenTheReader) {
  TestForm pdf;
  pdf.AddField(0, "a", "/FT /Tx");
  OpenForm(pdf, "<< >>",
           EmbedConfig(pdf, "<?xml version=\"1.0\"?>\n<config><dict name=\"sex\"><word name=\"M\"/></dict>"
                            "<dict name=\"site\"/></config>"));
  // "site" exists in both places. The configuration's list wins even though it is empty, so
  // "shadowed" must not be found.
  reader->dataSpec->optionLists[u"site"] = {u"shadowed"};
  reader->dataSpec->optionLists[u"arm"] = {u"A", u"B"};
  vl_xml2_node* configList = nullptr;
  const std::vector<std::u16string>* readerList = nullptr;
  EXPECT_EQ(form->FindOptionList(u"sex", configList, readerList), 1);
  EXPECT_NE(configList, nullptr);
  EXPECT_EQ(readerList, nullptr);
  // The pointers are cleared between calls, so a result left from the previous lookup cannot
  // satisfy the next check.
  configList = nullptr;
  EXPECT_EQ(form->FindOptionList(u"site", configList, readerList), 1);
  EXPECT_NE(configList, nullptr);
  EXPECT_EQ(readerList, nullptr);
  configList = nullptr;
  EXPECT_EQ(form->FindOptionList(u"arm", configList, readerList), 1);
  EXPECT_EQ(configList, nullptr);
  ASSERT_NE(readerList, nullptr);
  EXPECT_EQ(readerList->size(), 2u);
  readerList = nullptr;
  EXPECT_EQ(form->FindOptionList(u"none", configList, readerList), 0);
  EXPECT_EQ(configList, nullptr);
  EXPECT_EQ(readerList, nullptr);

  // The names are appended to what the caller passes in: first the configuration's, then the
  // reader's, with "site" listed once although both have it.
  std::vector<vl_widestring> names = {W("kept")};
  form->GetOptionListNames(names);
  QStringList got;
  for (const vl_widestring& name : names) got << Q(name);
  EXPECT_EQ(got, (QStringList{"kept", "sex", "site", "arm"}));
}

}  // namespace
