// Values and marks set by name from outside the viewer: results, rich text,
// vetoes, resolved names for locks and records, N/A and void marks, and
// option selection with the first-change checks.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_private_dict.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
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

// A value the caller has just read stands for the old value only when the
// name leads to the field it was read from; for any other field the old
// value is read as ever.
TEST_F(InterFormValuesTest, KnownOldValueServesOnlyItsOwnField) {
  TestForm pdf;
  pdf.AddField(0, "a", "/FT /Tx /V (one) /Rect [100 100 200 120]");
  pdf.AddField(0, "b", "/FT /Tx /V (two) /Rect [100 200 200 220]");
  OpenForm(pdf);
  reader->queryDisplay = 1;
  CRF_InterForm::KnownValue known;
  known.field = Field("b");
  known.value = W("stale");
  EXPECT_NE(form->SetFieldValue(W("a"), W("new"), QString(), known), 0);
  ASSERT_EQ(Records(), 1);
  EXPECT_EQ(U8(Last()->old_value), "one");
  EXPECT_EQ(U8(Last()->new_value), "new");
  // The caller's reading is taken as it stands (here one that differs
  // from the field's, so that its use shows in the record).
  known.field = Field("b");
  known.value = W("as read");
  EXPECT_NE(form->SetFieldValue(W("b"), W("newer"), QString(), known), 0);
  ASSERT_EQ(Records(), 2);
  EXPECT_EQ(U8(Last()->name), "b");
  EXPECT_EQ(U8(Last()->old_value), "as read");
  EXPECT_EQ(U8(Value("b")), "newer");
  // A value equal to the known one is already shown: nothing is set.
  known.field = Field("a");
  known.value = W("same");
  EXPECT_EQ(form->SetFieldValue(W("a"), W("same"), QString(), known), 1);
  EXPECT_EQ(U8(Value("a")), "new");
}

// A record context the caller made once names the records of values set
// without a context text; a context text given still wins over it.
TEST_F(InterFormValuesTest, KnownRecordContextNamesRecordsWithoutAContextText) {
  TestForm pdf;
  pdf.AddField(0, "a", "/FT /Tx /Rect [100 100 200 120]");
  OpenForm(pdf);
  reader->queryDisplay = 1;
  CRF_ModifyRecordContext given;
  given.user_id = W("made once");
  given.user_name = W("Preview");
  CRF_InterForm::KnownValue known;
  known.context = &given;
  const struct {
    const char* value;
    QString json;
    const char* userId;
    const char* userName;  // null: not the given context's
  } cases[] = {
      {"one", QString(), "made once", "Preview"},
      {"two", QStringLiteral("{\"user_id\": \"host7\"}"), "host7", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_NE(form->SetFieldValue(W("a"), W(c.value), c.json, known), 0);
    EXPECT_EQ(U8(Last()->new_value), c.value);
    EXPECT_EQ(U8(Last()->user_id), c.userId);
    if (c.userName)
      EXPECT_EQ(U8(Last()->user_name), c.userName);
    else
      EXPECT_NE(U8(Last()->user_name), "Preview");
  }
}

// depth elements, one inside the other: a paragraph of nested spans.
QString Nested(int depth, const QString& inner = QStringLiteral("deep")) {
  return QStringLiteral("<p>") + QStringLiteral("<span>").repeated(depth - 1) + inner +
         QStringLiteral("</span>").repeated(depth - 1) + QStringLiteral("</p>");
}

QString LogText() {
  QFile file(RF_GetLogDir() + QLatin1Char('/') + RF_GetApp()->logFileName);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Hostile nesting is kept as stored and shown as its text, fast; HTML within
// the limits goes to the toolkit once per value from a host.
TEST_F(InterFormValuesTest, RichTextPastTheLimitsIsKeptAndShownAsItsText) {
  TestForm pdf;
  pdf.AddField(0, "rich", "/FT /Tx /Ff 33554432 /DA (/Helv 10 Tf) /Rect [100 400 300 420]");
  OpenForm(pdf);
  for (const int depth : {100000, 30000}) {
    SCOPED_TRACE(depth);
    const QString html = Nested(depth);
    const int parses = RF_RichTextParseCount();
    QElapsedTimer timer;
    timer.start();
    EXPECT_NE(form->SetFieldValue(W("rich"), RF_QStringToWideString(html)), 0);
    // Unbounded, the toolkit took minutes; bounded, well under a second.
    // The bound leaves room for loaded and sanitizer runs.
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(RF_RichTextParseCount(), parses);
    EXPECT_TRUE(pdf_object_dictionary::get_unicode_text(Field("rich")->get_field_dict(), "RV") ==
                RF_QStringToWideString(html));
    EXPECT_EQ(Text(Field("rich")->get_field_dict(), "V"), "deep");
    EXPECT_NE(pdf_object_dictionary::get_element_value(Field("rich")->get_control(0)->get_widget(), "AP"), nullptr);
  }
  EXPECT_TRUE(LogText().contains(QStringLiteral("elements nested deeper than 256"))) << LogText().right(400).toStdString();

  // The depth limit itself: 256 levels are laid out, once; 257 are not.
  struct Row {
    int depth;
    int parses;
  } rows[] = {{256, 1}, {257, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.depth);
    const int parses = RF_RichTextParseCount();
    EXPECT_NE(form->SetFieldValue(W("rich"), RF_QStringToWideString(Nested(row.depth, QString::number(row.depth)))), 0);
    EXPECT_EQ(RF_RichTextParseCount() - parses, row.parses);
    EXPECT_EQ(Text(Field("rich")->get_field_dict(), "V"), std::to_string(row.depth));
  }

  // The length limit from the settings: at it laid out, past it not.
  QSettings settings(RF_GetApp()->organisation, RF_GetApp()->settingsApplication);
  settings.setValue(QStringLiteral("rich_text_max_length"), 22);
  const QString atLimit = QStringLiteral("<p>&lt;b&gt; &amp;</p>");  // 22 characters
  ASSERT_EQ(atLimit.size(), 22);
  for (const QString& html : {atLimit, atLimit + QLatin1Char(' ')}) {
    const int parses = RF_RichTextParseCount();
    EXPECT_NE(form->SetFieldValue(W("rich"), RF_QStringToWideString(html)), 0);
    EXPECT_EQ(RF_RichTextParseCount() - parses, html.size() == 22 ? 1 : 0) << html.toStdString();
    EXPECT_EQ(Text(Field("rich")->get_field_dict(), "V"), "<b> &") << html.toStdString();
  }
  settings.remove(QStringLiteral("rich_text_max_length"));
}

TEST(RichTextWithoutToolkit, ReadsTextOutOfTags) {
  const struct {
    const char* html;
    const char* text;
  } rows[] = {{"<p>Hello <b>you</b></p>", "Hello you"},
              {"<html><head><title>t</title><style>p{}</style></head><body><p>a</p><p>b</p></body></html>", "a\nb"},
              {"x<br>y<br/>z", "x\ny\nz"},
              {"<!-- <p>no</p> -->&#65;&#x42;&lt;&gt;&amp;&quot;&apos;&unknown;", "AB<>&\"'&unknown;"},
              {"<p>cut <b", "cut"},
              {"", ""}};
  for (const auto& row : rows)
    EXPECT_EQ(RF_HtmlTextWithoutToolkit(QString::fromUtf8(row.html)).toStdString(), row.text) << row.html;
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
