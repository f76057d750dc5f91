// Values and marks set by name from outside the viewer: results, rich text,
// vetoes, resolved names for locks and records, N/A and void marks, and
// option selection with the first-change checks.
#include <gtest/gtest.h>

#include "engine/form/pdf_private_dict.h"
#include "reader/framework/form/tests/form_events_support.h"

namespace {

// These tests observe the form's event list.
[[maybe_unused]] const bool kEventListKept = (CRF_InterForm::eventLogEnabled = true);

class InterFormValuesTest : public FormEventsTestBase {
 protected:
  int Records() const { return document->modifyRecords.GetCount(); }
  const CRF_ModifyRecord* Last() const { return document->modifyRecords.GetAt(Records() - 1); }
  static std::string Text(pdf_object_dictionary* dict, const char* key) {
    return U8(pdf_object_dictionary::get_unicode_text(dict, key));
  }
  // A loaded document whose query display the page switched off.
  void SetUpChecks() {
    document->ready = 1;
    reader->autoSave = 0;
    reader->queryDisplay = 0;
    form->eventLog.clear();
  }
};

TEST_F(InterFormValuesTest, SetFieldValueByName) {
  TestForm pdf;
  AddParent(pdf, "/T (p) /FT /Tx", {"/T (q) /Rect [100 100 200 120]"});
  pdf.AddField(0, "cur", "/FT /Tx /V (same) /Rect [100 200 200 220]");
  pdf.AddField(0, "sig", "/FT /Sig /Rect [100 300 200 320]");
  pdf.AddField(0, "rich", "/FT /Tx /Ff 33554432 /Rect [100 400 200 420]");
  pdf.AddField(0, "veto", "/FT /Tx /V (kept) /Rect [100 500 200 520] " + AA(Js("V", "rc=0")));
  OpenForm(pdf);
  reader->queryDisplay = 1;
  FakeSignatureModule* signatures = InstallSignatureModule();
  signatures->lists[document] = {};

  EXPECT_EQ(form->SetFieldValue(W("cur"), W("same")), 1);
  EXPECT_EQ(form->SetFieldValue(W("sig"), W("x")), 0);
  EXPECT_EQ(form->SetFieldValue(W("missing"), W("x")), 0);
  EXPECT_EQ(Records(), 0);
  EXPECT_EQ(StateEntry("cur"), nullptr);

  EXPECT_NE(form->SetFieldValue(W("rich"), W("<p>Hi <i>there</i></p>")), 0);
  EXPECT_EQ(Text(Field("rich")->get_field_dict(), "RV"), "<p>Hi <i>there</i></p>");
  EXPECT_EQ(Text(Field("rich")->get_field_dict(), "V"), "Hi there");

  const int before = Records();
  EXPECT_EQ(form->SetFieldValue(W("veto"), W("new")), 0);
  EXPECT_EQ(U8(Value("veto")), "kept");
  EXPECT_EQ(Records(), before);

  // A parent's name resolves to its field: the field's own lock holds.
  signatures->referenceLocked = {QStringLiteral("p.q")};
  EXPECT_EQ(form->SetFieldValue(W("p"), W("through parent")), 0);
  EXPECT_EQ(U8(Value("p.q")), "");
  signatures->referenceLocked.clear();
  EXPECT_NE(form->SetFieldValue(W("p"), W("through parent"), QStringLiteral("{\"user_id\": \"host7\"}")), 0);
  EXPECT_EQ(U8(Last()->name), "p.q");
  EXPECT_EQ(U8(Last()->user_id), "host7");
  EXPECT_NE(StateEntry("p.q"), nullptr);
  EXPECT_EQ(StateEntry("p"), nullptr);
  // An empty name changes the first field, recorded under its name.
  EXPECT_NE(form->SetFieldValue(vl_widestring(), W("first")), 0);
  EXPECT_EQ(U8(Value("p.q")), "first");
  EXPECT_EQ(U8(Last()->name), "p.q");
  EXPECT_EQ(U8(Last()->new_value), "first");
}

TEST_F(InterFormValuesTest, NotAvailableAndVoidMarks) {
  TestForm pdf;
  pdf.AddField(0, "f", "/FT /Tx /V (v1)");
  pdf.AddField(0, "locked", "/FT /Tx /V (v2) /Rect [100 200 200 220]");
  OpenForm(pdf);
  reader->queryDisplay = 1;
  reader->userId = W("u1");
  reader->userName = W("Nurse");
  FakeSignatureModule* signatures = InstallSignatureModule();
  signatures->lists[document] = {};
  signatures->referenceLocked = {QStringLiteral("locked")};

  form->SetFieldNA(Field("f"), true, W("not done"));
  form->SetFieldNA(Field("f"), true, W("again"));
  ASSERT_EQ(Records(), 1);
  const CRF_ModifyRecord* na = Last();
  EXPECT_EQ(U8(na->name), "f");
  EXPECT_EQ(U8(na->old_value), "v1");
  EXPECT_EQ(U8(na->new_value), "v1");
  EXPECT_EQ(na->old_na, 0);
  EXPECT_EQ(na->new_na, 1);
  EXPECT_EQ(U8(na->reason), "not done");
  pdf_object_dictionary* entry = StateEntry("f");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(pdf_private_dict::get_flag(entry, "NA"));
  EXPECT_EQ(Text(entry, "NAReason"), "not done");
  EXPECT_EQ(Text(entry, "NAUserID"), "u1");
  EXPECT_EQ(Text(entry, "NAUserName"), "Nurse");
  const std::string firstTime = B(pdf_object_dictionary::get_string(entry, "NATime"));
  EXPECT_EQ(firstTime.rfind("D:", 0), 0u);
  // The value keys are not written by a mark.
  EXPECT_EQ(pdf_object_dictionary::get_element_value(entry, "Value"), nullptr);

  reader->userId = W("u2");
  form->SetFieldNA(Field("f"), false, W("found"));
  // The record list drops a change that undoes the pending one.
  EXPECT_EQ(Records(), 0);
  entry = StateEntry("f");
  ASSERT_NE(pdf_object_dictionary::get_element_value(entry, "NA"), nullptr);
  EXPECT_FALSE(pdf_private_dict::get_flag(entry, "NA"));
  EXPECT_EQ(Text(entry, "NAReason"), "found");
  EXPECT_EQ(Text(entry, "NAUserID"), "u2");
  EXPECT_FALSE(B(pdf_object_dictionary::get_string(entry, "NATime")).empty());

  form->SetFieldVoid(Field("f"), true, W("wrong visit"));
  ASSERT_EQ(Records(), 1);
  const CRF_ModifyRecord* voided = Last();
  EXPECT_EQ(U8(voided->old_value), "v1");
  EXPECT_EQ(U8(voided->new_value), "v1");
  EXPECT_EQ(voided->old_na, 0);
  EXPECT_EQ(voided->new_na, 0);
  EXPECT_EQ(voided->old_void, 0);
  EXPECT_EQ(voided->new_void, 1);
  EXPECT_TRUE(Field("f")->is_void());

  // A signed field's marks stay.
  form->SetFieldNA(Field("locked"), true, W("r"));
  form->SetFieldVoid(Field("locked"), true, W("r"));
  EXPECT_FALSE(Field("locked")->is_na());
  EXPECT_FALSE(Field("locked")->is_void());
  EXPECT_EQ(Records(), 1);
}

TEST_F(InterFormValuesTest, SelectFieldOptionFromCodesOrOwnOptions) {
  TestForm pdf;
  pdf.AddField(0, "coded", "/FT /Ch /Ff 131072 /V (2) /Tabula << /DSName (T/C) >>");
  pdf.AddField(0, "own", "/FT /Ch /Opt [(a) (b) (c)] /Rect [100 200 200 220]");
  OpenForm(pdf);
  CRF_DataSpecField* spec = reader->dataSpec->GetOrCreateField(nullptr, W("T/C"));
  ASSERT_NE(spec, nullptr);
  spec->codes = {W("1"), W("2"), W("3")};
  spec->titles = {W("One"), W("Two"), W("Three")};
  SetUpChecks();

  form->SelectFieldOption(Field("coded"), 0);
  EXPECT_EQ(U8(Value("coded")), "1");
  // The first recorded change started the checks once, for the whole document.
  EXPECT_EQ(reader->queryDisplay, 1);
  EXPECT_EQ(form->eventLog.count(QStringLiteral("OnLogicalControl ")), 1);
  EXPECT_EQ(form->eventLog.count(QStringLiteral("OnLogicalVerify ")), 1);
  form->SelectFieldOption(Field("coded"), 5);
  EXPECT_EQ(U8(Value("coded")), "");
  form->SelectFieldOption(Field("own"), 1);
  EXPECT_EQ(U8(Value("own")), "b");
  // The two changes of "coded" merge into one pending record.
  EXPECT_EQ(document->modifyRecords.GetCount(), 2);
  EXPECT_EQ(form->eventLog.count(QStringLiteral("OnLogicalControl ")), 1);
}

}  // namespace
