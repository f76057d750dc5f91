// Commits through the widget: values, rich text, check states, cleared
// selections and the checked-by-user stamp, with their records and field
// states; signed fields refuse them all. Review lists of review signatures.
#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_private_dict.h"
#include "reader/framework/form/tests/form_events_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// These tests observe the form's event list.
[[maybe_unused]] const bool kEventListKept = (CRF_InterForm::eventLogEnabled = true);

// Fixture for commits made through a widget. Each test opens its own form, commits, and then
// compares three places: the field's value, the document's modification records and the field
// state entry. A refused or unchanged commit has to leave all that a test checks as it was.
class WidgetValuesTest : public FormEventsTestBase {
 protected:
  int Records() const { return document->modifyRecords.GetCount(); }
  // Takes the widget of one control of a named field; the field must exist, since the result of
  // the lookup is used at once.
  CRF_Widget* W0(const char* name, int control = 0) { return form->GetWidget(Field(name)->get_control(control)); }
  static std::string Text(pdf_object_dictionary* dict, const char* key) {
    return U8(pdf_object_dictionary::get_unicode_text(dict, key));
  }
};

// A commit counts as a change only if the value shown afterwards differs from the one before. The
// test goes from no change, through a change undone by validation, to real changes, and ends with
// a table of near-equal texts.
TEST_F(WidgetValuesTest, CommitValueRecordsOnlyRealChanges) {
  TestForm pdf;
  AddParent(pdf, "/T (a) /FT /Tx", {"/T (b) /Rect [100 100 200 120]"});
  // The validate script always answers 5, so a committed "5.0" ends up as the "5" already shown.
  pdf.AddField(0, "num", "/FT /Tx /V (5) /Rect [100 200 200 220] " + AA(Js("V", "value=5")));
  // 33554432 is 0x2000000, the rich text flag.
  pdf.AddField(0, "rich", "/FT /Tx /Ff 33554432 /V (x) /Rect [100 300 200 320]");
  // Plain text fields for the comparison rows at the end.
  const struct {
    const char* name;
    const char* stored;  // "/V" entry, or none
    const char* commit;
    bool recorded;
  } compares[] = {
      {"same", "/V (abc)", "abc", false},          {"empty_again", "", "", false},
      {"empty_string", "/V ()", "", false},        {"case", "/V (abc)", "ABC", true},
      {"trailing_blank", "/V (abc)", "abc ", true}, {"leading_blank", "/V (abc)", " abc", true},
      {"first_char", "/V (abc)", "xbc", true},     {"last_char", "/V (abc)", "abx", true},
      {"shorter", "/V (abc)", "ab", true},         {"longer", "/V (abc)", "abcd", true},
      {"filled", "", "x", true},                   {"emptied", "/V (x)", "", true},
  };
  // Rows are 20 high and 30 apart, so the widgets do not overlap.
  int y = 400;
  for (const auto& row : compares) {
    pdf.AddField(0, row.name, std::string("/FT /Tx ") + row.stored + " /Rect [100 " + std::to_string(y) + " 200 " +
                                  std::to_string(y + 20) + "]");
    y += 30;
  }
  OpenForm(pdf);
  reader->queryDisplay = 1;
  reader->userId = W("u7");

  // The value already shown: nothing at all.
  form->eventLog.clear();
  // True means accepted, not changed: the result is the same for a commit that does nothing.
  EXPECT_TRUE(W0("num")->CommitValue(W("5")));
  EXPECT_TRUE(form->eventLog.filter(QStringLiteral("OnKeyStrokeCommit")).isEmpty());
  EXPECT_EQ(Records(), 0);
  // A different text that validates back to the shown one: set, not recorded.
  EXPECT_TRUE(W0("num")->CommitValue(W("5.0")));
  // Unlike the commit before, this one does run the keystroke event, since "5.0" is not the text
  // shown.
  EXPECT_EQ(form->eventLog.filter(QStringLiteral("OnKeyStrokeCommit num")).size(), 1);
  EXPECT_EQ(U8(Value("num")), "5");
  EXPECT_EQ(Records(), 0);
  EXPECT_EQ(StateEntry("num"), nullptr);

  // A real change of "a.b": record and entry keyed by md5("a.b") from md5sum.
  EXPECT_TRUE(W0("a.b")->CommitValue(W("hello")));
  ASSERT_EQ(Records(), 1);
  EXPECT_EQ(U8(document->modifyRecords.GetAt(0)->name), "a.b");
  EXPECT_EQ(U8(document->modifyRecords.GetAt(0)->new_value), "hello");
  // The entry is reached by the hash of the full name "a.b", not of the partial name "b". Looking
  // it up by hand checks the key itself.
  pdf_object_dictionary* states =
      pdf_object_dictionary::get_dict(pdf_field_states::get_info(document->GetPDFDocument(), false), "FieldStates");
  pdf_object_dictionary* entry = pdf_object_dictionary::get_dict(states, "e32b629f658481c8aa169aa08acc0625");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Text(entry, "Value"), "hello");
  EXPECT_EQ(Text(entry, "UserID"), "u7");
  // The reason has to be written even when it is empty; the text comparison alone would also pass
  // without the key.
  ASSERT_NE(pdf_object_dictionary::get_element_value(entry, "Reason"), nullptr);
  EXPECT_EQ(Text(entry, "Reason"), "");

  // Rich text: the HTML as "RV", its plain text as the value.
  EXPECT_EQ(U8(RF_HtmlToPlainText(W("<p>Hello <b>you</b></p>"))), "Hello you");
  EXPECT_TRUE(W0("rich")->CommitValue(W("<p>Hello <b>you</b></p>")));
  EXPECT_EQ(Text(Field("rich")->get_field_dict(), "V"), "Hello you");
  EXPECT_EQ(Text(Field("rich")->get_field_dict(), "RV"), "<p>Hello <b>you</b></p>");
  // Markup without text empties the value but is itself kept, so "V" and "RV" differ here.
  EXPECT_TRUE(W0("rich")->CommitValue(W("<p></p>")));
  EXPECT_EQ(Text(Field("rich")->get_field_dict(), "V"), "");
  EXPECT_EQ(Text(Field("rich")->get_field_dict(), "RV"), "<p></p>");
  EXPECT_EQ(RF_HtmlToPlainText(W("")).get_length(), 0);

  // The designer's default and commit: "DV" without a record of its own.
  const int records = Records();
  EXPECT_TRUE(W0("a.b")->SetDefaultAndCommit(W("dflt")));
  vl_widestring dv;
  // The second argument asks for the default value instead of the current one.
  Field("a.b")->get_value(dv, true);
  EXPECT_EQ(U8(dv), "dflt");
  EXPECT_EQ(U8(Value("a.b")), "dflt");
  EXPECT_EQ(Records(), records);  // merged into the pending record of "a.b"
  // Searches by name, so the test does not depend on where the merged record stands.
  for (int i = 0; i < Records(); ++i) {
    if (U8(document->modifyRecords.GetAt(i)->name) == "a.b") {
      EXPECT_EQ(U8(document->modifyRecords.GetAt(i)->new_value), "dflt");
    }
  }

  // The shown value is compared character by character: the first and the last
  // character, letter case, blanks and length all count; an equal text does not.
  for (const auto& row : compares) {
    SCOPED_TRACE(row.name);
    const int before = Records();
    EXPECT_TRUE(W0(row.name)->CommitValue(W(row.commit)));
    // Comparing with the count taken just before keeps each row independent of those already
    // committed. "abc" to "abc " adds one record, "abc" to "abc" none.
    EXPECT_EQ(Records(), before + (row.recorded ? 1 : 0));
    EXPECT_EQ(StateEntry(row.name) != nullptr, row.recorded);
    if (row.recorded) {
      // A new record is appended, so the last one belongs to this row.
      EXPECT_EQ(U8(document->modifyRecords.GetAt(Records() - 1)->name), row.name);
      EXPECT_EQ(U8(document->modifyRecords.GetAt(Records() - 1)->new_value), row.commit);
    }
  }
}

// Runs each kind of commit on locked fields and then repeats two of them unlocked. Without the
// second half, commits that fail for some other reason would pass as refusals.
TEST_F(WidgetValuesTest, SignedFieldsRefuseEveryCommit) {
  TestForm pdf;
  pdf.AddField(0, "t", "/FT /Tx /V (old)");
  pdf.AddField(0, "c", "/FT /Btn /V /Off /AS /Off /Rect [100 200 120 220] /AP << /N << /Yes " +
                           std::to_string(pdf.pdf.Add("<< /Length 0 >>\nstream\n\nendstream")) + " 0 R >> >>");
  pdf.AddField(0, "l", "/FT /Ch /Opt [(a) (b)] /V (a) /I [0] /Rect [100 300 200 320]");
  OpenForm(pdf);
  FakeSignatureModule* signatures = InstallSignatureModule();
  // The document's signature list is empty; the lock comes from the names in the next line.
  signatures->lists[document] = {};
  signatures->referenceLocked = {QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("l")};
  // Read from the field instead of assumed, since the test is about the value staying the same.
  const std::string check = U8(Value("c"));
  EXPECT_FALSE(W0("t")->CommitValue(W("new")));
  EXPECT_FALSE(W0("c")->CommitCheckState(true));
  EXPECT_FALSE(W0("l")->CommitClearSelection());
  EXPECT_FALSE(W0("t")->SetUserChecked(true));
  EXPECT_EQ(U8(Value("t")), "old");
  EXPECT_EQ(U8(Value("c")), check);
  EXPECT_EQ(U8(Value("l")), "a");
  EXPECT_FALSE(Field("t")->is_checked());
  EXPECT_EQ(Records(), 0);
  // Unlocked, the same commits go through and are recorded.
  signatures->referenceLocked.clear();
  EXPECT_TRUE(W0("c")->CommitCheckState(true));
  EXPECT_EQ(U8(Value("c")), "Yes");
  EXPECT_TRUE(W0("l")->CommitClearSelection());
  EXPECT_EQ(Field("l")->count_selected_items(), 0);
  // One record for the check box and one for the list; the refused attempts added none.
  EXPECT_EQ(Records(), 2);
}

// The stamp lives in the field state entry, not in the value. That is why it creates no record
// even though it is set on two fields.
TEST_F(WidgetValuesTest, CheckedByUserStamp) {
  TestForm pdf;
  pdf.AddField(0, "t", "/FT /Tx /V (v)");
  pdf.AddField(0, "c", "/FT /Btn /V /Off /AS /Off /Rect [100 200 120 220]");
  OpenForm(pdf);
  reader->userId = W("rev1");
  reader->userName = W("Reviewer");
  CRF_Widget* text = W0("t");
  CRF_Widget* check = W0("c");
  // Opening the form may already have reset appearances, so only the difference from these counts
  // matters.
  const int textResets = text->appearanceResetCount, checkResets = check->appearanceResetCount;
  ASSERT_TRUE(text->SetUserChecked(true));
  pdf_object_dictionary* entry = StateEntry("t");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(pdf_private_dict::get_flag(entry, "Checked"));
  EXPECT_EQ(Text(entry, "CheckedUserID"), "rev1");
  EXPECT_EQ(Text(entry, "CheckedUserName"), "Reviewer");
  // A search limited to position 0 is a test for the prefix "D:", with which PDF dates begin.
  EXPECT_EQ(B(pdf_object_dictionary::get_string(entry, "CheckedTime")).rfind("D:", 0), 0u);
  EXPECT_EQ(text->appearanceResetCount, textResets);  // background refreshed in place only
  ASSERT_TRUE(text->SetUserChecked(false));
  // Taken anew after the change. Unchecking keeps the entry and stores "Checked" as false, but
  // drops who checked it and when.
  entry = StateEntry("t");
  ASSERT_NE(pdf_object_dictionary::get_element_value(entry, "Checked"), nullptr);
  EXPECT_FALSE(pdf_private_dict::get_flag(entry, "Checked"));
  for (const char* key : {"CheckedUserID", "CheckedUserName", "CheckedTime"})
    EXPECT_EQ(pdf_object_dictionary::get_element_value(entry, key), nullptr) << key;
  ASSERT_TRUE(check->SetUserChecked(true));
  // The check box is rebuilt, whereas the text field above kept its count.
  EXPECT_GT(check->appearanceResetCount, checkResets);
  EXPECT_EQ(Records(), 0);
}

// A review list pairs the reviewer's value with the old one. The old value comes from the field if
// there is one, otherwise from the field states, and is empty if neither knows the name.
TEST_F(WidgetValuesTest, ReviewLists) {
  TestForm pdf;
  pdf.AddField(0, "A", "/FT /Tx /V (va)");
  pdf.AddField(0, "rs", "/FT /Sig /Rect [100 200 200 220]");
  pdf.AddField(0, "plain", "/FT /Sig /Rect [100 300 200 320]");
  // md5("ghost") from md5sum.
  OpenForm(pdf, "<< /FieldStates << /71144850f4fb4cc55fc0ee6935badddf << /Name (ghost) /Value (77) /HW true >> >> >>");
  const auto item = [](const char* name, const char* value) {
    return QVariantMap{{"name", name},
                       {"alt_name", QString::fromLatin1(name) + " label"},
                       {"type", "text"},
                       {"code_name", "yn"},
                       {"codes", QVariantList{QVariantMap{{"code", "1"}, {"title", "Yes"}}}},
                       {"ds_name", "T/I"},
                       {"ds_data", ""},
                       {"value", value}};
  };
  // One name for each source: "A" is a real field, "ghost" exists only in the field states, "none"
  // in neither.
  const QList<QVariantMap> items = {item("A", "ra"), item("ghost", "rg"), item("none", "rn")};
  CRF_Widget* review = W0("rs");
  review->SetReviewList(items);
  review->SetReviewList(items);  // replaced, extra fields reused
  pdf_object_array* list = review->GetReviewList();
  ASSERT_EQ(pdf_object_array::get_count(list), 3);
  // Columns are name, old value, old handwriting flag and review value. The "77" and the flag of
  // "ghost" come from its field state entry.
  const char* expected[][4] = {{"A", "va", "0", "ra"}, {"ghost", "77", "1", "rg"}, {"none", "", "0", "rn"}};
  for (int i = 0; i < 3; ++i) {
    pdf_object_dictionary* entry = pdf_object_array::get_dict(list, i);
    EXPECT_EQ(Text(entry, "Name"), expected[i][0]);
    EXPECT_EQ(Text(entry, "OldVal"), expected[i][1]) << i;
    EXPECT_EQ(pdf_private_dict::get_flag(entry, "OldHW"), expected[i][2][0] == '1') << i;
    EXPECT_EQ(Text(entry, "ReviewVal"), expected[i][3]);
    EXPECT_EQ(Text(entry, "AltName"), std::string(expected[i][0]) + " label");
    EXPECT_EQ(B(pdf_object_dictionary::get_string(entry, "FieldType")), "text");
  }
  pdf_interform* engineForm = form->GetPDFInterForm();
  // Still 3 after two identical calls, so the second found the extra fields of the first. The real
  // field "A" has one too.
  EXPECT_EQ(engineForm->count_extra_fields(), 3);
  pdf_object_dictionary* extra = engineForm->find_extra_field(W("ghost"));
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(Text(extra, "CodeName"), "yn");
  EXPECT_EQ(Text(extra, "DSName"), "T/I");
  // The item's "ds_data" was empty, and empty text leaves no key behind.
  EXPECT_EQ(pdf_object_dictionary::get_element_value(extra, "DS"), nullptr);
  pdf_text_list codes, titles;
  pdf_private_dict::get_code_list(extra, codes, titles);
  ASSERT_EQ(codes.get_size(), 1);
  EXPECT_EQ(U8(titles.get_at(0)), "Yes");
  EXPECT_EQ(U8(review->GetReviewFieldNames()), "A;ghost;none");

  // Names "A", "" and "B".
  review->SetReviewList({item("A", ""), item("", ""), item("B", "")});
  // The item without a name adds nothing to the joined text, not even a separator.
  EXPECT_EQ(U8(review->GetReviewFieldNames()), "A;B");
  review->SetReviewList({});
  EXPECT_FALSE(review->IsReviewSignature());
  // An empty list on a field without a private dictionary creates nothing.
  W0("plain")->SetReviewList({});
  EXPECT_EQ(Field("plain")->get_private_dict(), nullptr);
}

// Checks the saved file with programs that do not share the engine's code. The engine reading back
// its own output could repeat the same mistake twice.
TEST_F(WidgetValuesTest, CommittedFormSavedIncrementallyReadsBackInPeers) {
  VL_REQUIRE_TOOL("qpdf");
  TestForm pdf;
  pdf.AddField(0, "name", "/FT /Tx /DA (/Helv 10 Tf 0 g)");
  // Both states get a stream, so the file is complete for a reader that looks up "Yes" or "Off".
  pdf.AddField(0, "agree", "/FT /Btn /V /Off /AS /Off /Rect [100 200 120 220] /AP << /N << /Yes " +
                               std::to_string(pdf.pdf.Add("<< /Length 0 >>\nstream\n\nendstream")) + " 0 R /Off " +
                               std::to_string(pdf.pdf.Add("<< /Length 0 >>\nstream\n\nendstream")) + " 0 R >> >>");
  OpenForm(pdf);
  reader->queryDisplay = 1;
  ASSERT_TRUE(W0("name")->CommitValue(W("Ada")));
  ASSERT_TRUE(W0("agree")->CommitCheckState(true));
  document->isSigned = 1;  // signed documents are written as incremental updates
  const QString saved = Path(QStringLiteral("filled.pdf"));
  ASSERT_NE(document->SaveCopyAs(Wide(saved)), 0);
  QFile original(Path(QStringLiteral("form.pdf"))), copy(saved);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
  const QByteArray before = original.readAll(), after = copy.readAll();
  // An incremental update only appends, so the saved copy must begin with every byte of the opened
  // file.
  EXPECT_TRUE(after.startsWith(before)) << "not an incremental update";

  const QByteArray out = CheckedJson(saved);
  // md5("name") and md5("agree") from md5sum.
  EXPECT_TRUE(out.contains("\"/b068931cc450442b63f5b3d276ea4297\""));
  EXPECT_TRUE(out.contains("\"/6a6334b478289b4fb3060c4f803eafd3\""));

  // The path starts at the test sources; this part of the test runs only if node and the package
  // are installed.
  const std::string pdflib = std::string(VL_TEST_SOURCE_DIR) + "/../../../../.deps/npm/node_modules/pdf-lib";
  if (vl_test::oracle_present(vl_test::tool_installed("node") && std::filesystem::exists(pdflib), "node with pdf-lib")) {
    const QString script = Path(QStringLiteral("read.js"));
    QFile js(script);
    ASSERT_TRUE(js.open(QIODevice::WriteOnly));
    // Node puts its own path and the script's first, so argument 2 is the saved file. The script
    // prints one JSON array, which keeps the comparison to a single string.
    js.write(("const { PDFDocument } = require('" + pdflib + "');\n"
              "const fs = require('fs');\n"
              "PDFDocument.load(fs.readFileSync(process.argv[2])).then((doc) => {\n"
              "  const form = doc.getForm();\n"
              "  process.stdout.write(JSON.stringify([form.getTextField('name').getText(),\n"
              "                                       form.getCheckBox('agree').isChecked()]));\n"
              "});\n")
                 .c_str());
    js.close();
    QProcess node;
    node.start(QStringLiteral("node"), {script, saved});
    // Waits at most 30 seconds, so a hanging process fails the test instead of blocking it.
    ASSERT_TRUE(node.waitForFinished(30000));
    EXPECT_EQ(node.readAllStandardOutput().toStdString(), "[\"Ada\",true]") << node.readAllStandardError().toStdString();
  }
}

}  // namespace
