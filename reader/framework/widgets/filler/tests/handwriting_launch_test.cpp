// Handwriting through the text filler and the module's launcher, and a
// form filled through the text filler, saved and read back by peer tools.
// The writer first: its members are named like a Qt macro.
#include "engine/pdf/pdf_creator.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/framework/widgets/filler/tests/text_form_support.h"
#include "reader/framework/widgets/handwriting/crf_psi_widget.h"
#include "reader/framework/widgets/handwriting/rf_handwriting_dlg.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Looks through all descendants of the dialog for an exact caption match and gives null when there
// is none. The helpers below use the result directly, so their captions must be those of existing
// buttons.
QPushButton* ButtonOf(QWidget* dialog, const char* text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == QLatin1String(text)) return button;
  return nullptr;
}

// Writes a short stroke in the pad's top-left corner and completes.
void WriteAndComplete(QWidget* popup) {
  auto* dialog = qobject_cast<RF_HandwrittingDlg*>(popup);
  // A popup of another class is closed unanswered, which lets a modal loop end instead of hanging
  // the test.
  if (!dialog) {
    popup->close();
    return;
  }
  // The loop adds 16 points on a gentle slope: x = 8 gives y = 8, x = 38 gives y = 15, and the
  // closing point (40, 16) continues the line. Staying near the top matters to the date test,
  // which counts dark pixels in the bottom quarter.
  dialog->pad()->AddPoint(4, 6, 6, 1.0f);
  for (int x = 8; x < 40; x += 2) dialog->pad()->AddPoint(2, x, 6 + x / 4, 1.0f);
  dialog->pad()->AddPoint(8, 40, 16, 1.0f);
  // Emitting the signal runs the slots connected to pressed without simulating a mouse event.
  emit ButtonOf(dialog, "Complete")->pressed();
}

// Adds no points after Clear, so the pad is completed empty; this is how a test asks for a stored
// value to be removed.
void ClearAndComplete(QWidget* popup) {
  auto* dialog = qobject_cast<RF_HandwrittingDlg*>(popup);
  if (!dialog) {
    popup->close();
    return;
  }
  emit ButtonOf(dialog, "Clear")->pressed();
  emit ButtonOf(dialog, "Complete")->pressed();
}

// A signature module that locks every field while locked is set.
class LockingSignatures : public IRF_Module, public IRF_SignatureStatus {
 public:
  // The same name is the key under which the tests insert the module into the reader's modules.
  void GetName(vl_bytestring& name) override { name = vl_bytestring::construct("module_signature"); }
  const QList<IRF_SignatureEntry*>* GetSignatureList(CRF_Document*) override { return &none; }
  bool IsBuildingSignatureList(CRF_Document*) override { return false; }
  IRF_DocEventHandler* GetSignatureEventHandler() override { return nullptr; }
  // Neither the document nor the field name is looked at. The flag is read on each call, so a test
  // can flip it while a pad is open and the next query sees the change.
  int IsFieldSignatureLocked(CRF_Document*, const vl_widestring&) override { return locked ? 1 : 0; }
  QList<IRF_SignatureEntry*> none;
  bool locked = false;
};

class HandwritingLaunchTest : public TextFormTest {
 protected:
  // Both fields start empty. Only "hw" is marked for handwriting, on the loaded field and not in
  // the file's bytes; "plain" stays an ordinary text field for comparison.
  void OpenHandwriting() {
    TextForm form;
    form.Text("hw", "50 600 250 680", "");
    form.Text("plain", "50 500 250 580", "");
    OpenText(form);
    Widget("hw")->GetFormField()->set_handwriting_field(true);
  }
  // Clicks the widget with the pad answered by the action.
  void Write(CRF_Widget* widget, PopupWatcher::Action action) {
    // The watcher has to exist before the click, because the click opens the pad and the pad is
    // answered while it is up. Checking the class seen makes a click that opened nothing fail
    // here.
    PopupWatcher watcher(std::move(action));
    ClickAt(widget);
    EXPECT_EQ(watcher.Seen(), "RF_HandwrittingDlg");
  }
  // Returns a null image both when the value lacks the JPEG data URL prefix and when the decoded
  // bytes are no JPEG, so one isNull check covers either failure.
  QImage StoredImage(CRF_Widget* widget) {
    const vl_bytestring data = RF_GetHandwritingBase64(widget->GetFormField());
    const QString url = QString::fromLatin1(data.c_str(), data.get_length());
    const QString prefix = QStringLiteral("data:image/jpeg;base64,");
    if (!url.startsWith(prefix)) return QImage();
    return QImage::fromData(QByteArray::fromBase64(url.mid(prefix.size()).toLatin1()), "JPEG");
  }
  // Dark pixels in the image's bottom quarter (where the date line goes).
  static int DarkBottomPixels(const QImage& image) {
    // For an image 80 rows high this scans rows 60 to 79. A null image also counts as 0, so
    // callers must rule that out first.
    int dark = 0;
    for (int y = image.height() * 3 / 4; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 128) ++dark;
    return dark;
  }
  // Null means the field has no state entry, which the refusal tests use as proof that nothing was
  // recorded.
  pdf_object_dictionary* StateEntry(const char* name) {
    return pdf_field_states::find_entry(document->GetPDFDocument(), W(name));
  }
};

TEST_F(HandwritingLaunchTest, WritingStoresAJpegDataUrlWithItsRecordAndState) {
  OpenHandwriting();
  CRF_Widget* hw = Widget("hw");
  // The count before writing is also the index of the record the write appends: with 0 records,
  // the new one is at 0.
  const int records = document->modifyRecords.GetCount();
  Write(hw, WriteAndComplete);
  pdf_formfield* field = hw->GetFormField();
  ASSERT_TRUE(field->has_handwriting_value());
  EXPECT_EQ(QByteArray(field->get_handwriting_format().c_str()), "Base64");
  EXPECT_FALSE(StoredImage(hw).isNull());
  ASSERT_EQ(document->modifyRecords.GetCount(), records + 1);
  const CRF_ModifyRecord* record = document->modifyRecords.GetAt(records);
  EXPECT_EQ(Q(record->name), "hw");
  EXPECT_EQ(record->new_hw, 1);
  EXPECT_TRUE(Q(record->new_value).startsWith("data:image/jpeg;base64,"));
  const QString time = QString::fromLatin1(record->modify_date.c_str());
  // The local time must carry a numeric offset with a colon, as in "2024-05-06 14:03:09+02:00".
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}[+-]\\d{2}:\\d{2}$"))
                  .match(time)
                  .hasMatch())
      << time.toStdString();
  pdf_object_dictionary* entry = StateEntry("hw");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_integer(entry, "HW"), 1);
  const QString modified = QString::fromLatin1(pdf_object_dictionary::get_string(entry, "LastModified").c_str());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^D:\\d{14}[+-Z]")).match(modified).hasMatch()) << modified.toStdString();
  EXPECT_TRUE(document->IsModified());
  // Completing the pad leaves no widget with the focus.
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);

  // Saved: the "V" stream carries "HW" and "HWFormat", and its data is a
  // JPEG that an outside decoder opens.
  VL_REQUIRE_TOOL("qpdf");
  const QString saved = Path(QStringLiteral("written.pdf"));
  ASSERT_TRUE(document->SaveCopyAs(W(saved.toUtf8().constData())));
  int code = 0;
  RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved}, code);
  EXPECT_EQ(code, 0);
  const QByteArray json =
      RunTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-stream-data=inline"), saved}, code);
  ASSERT_EQ(code, 0);
  // In version 2 of qpdf's JSON, "qpdf" is an array of two: a header, then the map of objects.
  const QJsonObject objects = QJsonDocument::fromJson(json).object()["qpdf"].toArray()[1].toObject();
  QString dataUrl;
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    // Objects that are no streams give empty JSON objects here, so they fail the test below
    // without a separate check.
    const QJsonObject stream = it.value().toObject()["stream"].toObject();
    const QJsonObject dict = stream["dict"].toObject();
    // qpdf writes PDF names with their slash. The inline data is base64 of the stream's bytes;
    // decoding it once yields the data URL, whose own base64 part is still encoded.
    if (dict["/HW"].toBool() && dict["/HWFormat"].toString() == "/Base64")
      dataUrl = QString::fromLatin1(QByteArray::fromBase64(stream["data"].toString().toLatin1()));
  }
  ASSERT_TRUE(dataUrl.startsWith("data:image/jpeg;base64,")) << dataUrl.left(40).toStdString();
  VL_REQUIRE_TOOL("djpeg");
  const QString jpeg = Path(QStringLiteral("written.jpg"));
  QFile out(jpeg);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // 23 is the length of "data:image/jpeg;base64,", checked just above, so the rest is pure base64.
  out.write(QByteArray::fromBase64(dataUrl.mid(23).toLatin1()));
  // Closing flushes the bytes to disk before djpeg opens the file.
  out.close();
  const QByteArray ppm = RunTool(QStringLiteral("djpeg"), {jpeg}, code);
  EXPECT_EQ(code, 0);
  // "P6" heads a binary colour PPM; a greyscale JPEG would come out as "P5".
  EXPECT_TRUE(ppm.startsWith("P6"));
}

TEST_F(HandwritingLaunchTest, ClearingRemovesTheValueWithAnEmptyRecord) {
  OpenHandwriting();
  reader->disableClearHandwriting = 0;
  CRF_Widget* hw = Widget("hw");
  // A value must be stored first, so that the second visit has something to remove.
  Write(hw, WriteAndComplete);
  ASSERT_TRUE(hw->GetFormField()->has_handwriting_value());
  ASSERT_TRUE(hw->GetHandwritingImage());
  const int records = document->modifyRecords.GetCount();
  Write(hw, ClearAndComplete);
  EXPECT_FALSE(hw->GetFormField()->has_handwriting_value());
  ASSERT_EQ(document->modifyRecords.GetCount(), records + 1);
  const CRF_ModifyRecord* record = document->modifyRecords.GetAt(records);
  EXPECT_EQ(Q(record->new_value), "");
  // The record keeps both sides of the change: handwriting before, none after.
  EXPECT_EQ(record->new_hw, 0);
  EXPECT_EQ(record->old_hw, 1);
  // Clearing keeps the field's state entry and sets its flag to 0; the entry itself is not
  // dropped.
  pdf_object_dictionary* entry = StateEntry("hw");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_integer(entry, "HW"), 0);
}

TEST_F(HandwritingLaunchTest, TheDateGoesOnlyIntoHandwritingFields) {
  OpenHandwriting();
  reader->defaultHWSignWithDate = 1;
  reader->handwritingMode = 1;  // the plain field takes handwriting too
  // Both fields get the same stroke and have the same size, so dark pixels at the bottom of one
  // image alone come from the date.
  Write(Widget("hw"), WriteAndComplete);
  Write(Widget("plain"), WriteAndComplete);
  const QImage dated = StoredImage(Widget("hw"));
  const QImage undated = StoredImage(Widget("plain"));
  // Needed before counting: a null image has 0 dark pixels and would satisfy the undated check.
  ASSERT_FALSE(dated.isNull());
  ASSERT_FALSE(undated.isNull());
  EXPECT_GT(DarkBottomPixels(dated), 20);
  EXPECT_EQ(DarkBottomPixels(undated), 0);
}

// The pad runs its own event loop: a field that can no longer take
// handwriting when it closes keeps what it had.
TEST_F(HandwritingLaunchTest, AFieldLockedWhileThePadWasOpenIsLeftUnchanged) {
  OpenHandwriting();
  CRF_Widget* hw = Widget("hw");
  // The lock is set inside the action, after the click has opened the pad and before it is
  // completed. Set earlier, it would test the opening and not the storing.
  Write(hw, [this](QWidget* popup) {
    reader->SetReadOnly(true);
    WriteAndComplete(popup);
  });
  EXPECT_FALSE(hw->GetFormField()->has_handwriting_value());
  EXPECT_EQ(StateEntry("hw"), nullptr);
  // Lifted again so that the second half depends on the signature lock alone.
  reader->SetReadOnly(false);

  auto* signatures = new LockingSignatures;
  reader->modules.insert(QByteArray("module_signature"), signatures);
  Write(hw, [signatures](QWidget* popup) {
    signatures->locked = true;
    WriteAndComplete(popup);
  });
  EXPECT_FALSE(hw->GetFormField()->has_handwriting_value());
  EXPECT_EQ(StateEntry("hw"), nullptr);
  // Checked after both attempts: neither refused write may mark the document as changed.
  EXPECT_FALSE(document->IsModified());
}

TEST_F(HandwritingLaunchTest, TheFillEventNeedsTheFocusStill) {
  OpenHandwriting();
  CRF_Widget* hw = Widget("hw");
  PopupWatcher watcher(WriteAndComplete);
  // Without the focus the call returns 0 and opens no popup, so the same watcher is still unused
  // for the second call.
  EXPECT_EQ(Module()->OnFillTextField(4, PageView(), hw, false), 0);  // focus moved on
  EXPECT_EQ(watcher.Seen(), "");
  document->SetFocusAnnot(hw);
  EXPECT_EQ(Module()->OnFillTextField(4, PageView(), hw, false), 1);
  EXPECT_EQ(watcher.Seen(), "RF_HandwrittingDlg");
  EXPECT_TRUE(hw->GetFormField()->has_handwriting_value());
}

// Value pickers store through the widget's commit, which refuses locked
// fields.
TEST_F(HandwritingLaunchTest, PickedValuesOfLockedFieldsAreRefused) {
  TextForm form;
  form.Text("date", "50 700 250 720",
            "/V (2024-05-06) /AA << /F " + JS("AFDate_FormatEx(\"yyyy-mm-dd\");") + " >>");
  OpenText(form);
  auto* signatures = new LockingSignatures;
  // Locked before the picker opens, unlike the pad test above: the picker still appears and
  // returns 1, and the refusal comes when the value is committed.
  signatures->locked = true;
  reader->modules.insert(QByteArray("module_signature"), signatures);
  CRF_Widget* date = Widget("date");
  document->SetFocusAnnot(date);
  PopupWatcher watcher(PopupWatcher::PickDate(QDate(2024, 7, 8)));
  EXPECT_EQ(Module()->ShowDatePopup(PageView(), date, false), 1);
  EXPECT_EQ(Value("date"), "2024-05-06");
  // The missing entry shows that the value was never stored, not stored and then put back.
  EXPECT_EQ(pdf_field_states::find_entry(document->GetPDFDocument(), W("date")), nullptr);
}

// A form of every kind of text field, filled through the filler and saved
// incrementally: qpdf finds it sound and pdf-lib reads the values back.
TEST_F(HandwritingLaunchTest, AFilledFormSavesAndReadsBack) {
  TextForm form;
  form.Text("single", "50 700 250 720", "");
  form.Text("multi", "50 600 250 680", "/Ff 4096");
  // The six characters typed below fill /MaxLen exactly, so none of them may be lost.
  form.Text("comb", "50 560 170 580", "/Ff 16777216 /MaxLen 6");
  form.Text("date", "300 700 500 720", "/AA << /F " + JS("AFDate_FormatEx(\"yyyy-mm-dd\");") + " >>");
  form.Text("time", "300 660 500 680", "/AA << /F " + JS("AFTime_FormatEx(\"HH:MM\");") + " >>");
  form.Text("choice", "300 620 500 640", "");
  form.Text("hw", "300 520 500 600", "");
  form.Config("<config><dict name=\"colours\"><word name=\"red\"/><word name=\"blue\"/></dict>"
              "<fields><field name=\"choice\" options=\"colours\"/></fields></config>");
  OpenText(form);
  Widget("hw")->GetFormField()->set_handwriting_field(true);
  // Typing alone is not the end of an edit: the filler is told that the focus is leaving, and then
  // the document's focus is cleared so the next field starts fresh.
  auto type = [&](const char* name, const char16_t* text) {
    CRF_Widget* widget = Widget(name);
    Focus(widget);
    TypeText(widget, text);
    Filler()->OnKillFocus(widget);
    document->SetFocusAnnot(nullptr);
  };
  type("single", u"Alpha");
  type("multi", u"one");
  type("comb", u"123456");
  {
    // The block ends the watcher's life before the next popup is opened, so each popup meets its
    // own action. The date is a leap day.
    PopupWatcher watcher(PopupWatcher::PickDate(QDate(2024, 2, 29)));
    ClickAt(Widget("date"));
  }
  {
    PopupWatcher watcher([](QWidget* popup) {
      // Returning with the click leaves the loop at once, since the click may close the popup
      // whose buttons are being walked. A popup without "OK" is closed.
      for (QPushButton* button : popup->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("OK")) return button->click();
      popup->close();
    });
    ClickAt(Widget("time"));
  }
  Write(Widget("hw"), WriteAndComplete);
  EXPECT_EQ(Value("single"), "Alpha");
  EXPECT_EQ(Value("multi"), "one");
  EXPECT_EQ(Value("comb"), "123456");
  EXPECT_EQ(Value("date"), "2024-02-29");
  // The picker is accepted with whatever time it shows, so no fixed text can be expected; the
  // field is also left out of the comparison at the end.
  EXPECT_FALSE(Value("time").isEmpty());

  VL_REQUIRE_TOOL("qpdf");
  // An incremental update behind the original file.
  const QString saved = Path(QStringLiteral("filled.pdf"));
  {
    // The inner block destroys the creator before other tools read the file.
    pdf_creator creator(document->GetPDFDocument());
    ASSERT_EQ(creator.create_to_file(saved.toUtf8().constData(), pdf_creator_incremental), 1);
  }
  int code = 0;
  RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved}, code);
  EXPECT_EQ(code, 0);
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // One marker from the original file and one from the appended update; a full rewrite would leave
  // a single one.
  EXPECT_EQ(file.readAll().count("%%EOF"), 2);

  const QString nodePath = QStringLiteral(VL_TEST_SOURCE_DIR "/../../../../../.deps/npm/node_modules");
  VL_REQUIRE_ORACLE(vl_test::tool_installed("node") && QFile::exists(nodePath + "/pdf-lib"), "node with pdf-lib");
  const QString script = Path(QStringLiteral("read.js"));
  QFile js(script);
  ASSERT_TRUE(js.open(QIODevice::WriteOnly));
  // process.argv[2] is the saved file, after node and the script. A failure is printed as a line,
  // so it shows up in the comparison below.
  js.write("const { PDFDocument } = require('pdf-lib');\n"
           "const fs = require('fs');\n"
           "(async () => {\n"
           "  const doc = await PDFDocument.load(fs.readFileSync(process.argv[2]));\n"
           "  const form = doc.getForm();\n"
           "  for (const n of ['single', 'multi', 'comb', 'date']) console.log(n + '=' + form.getTextField(n).getText());\n"
           "})().catch(e => { console.log('ERROR ' + e); });\n");
  js.close();
  QProcess node;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The script lies in the temporary home, from where require would not find pdf-lib by itself.
  env.insert(QStringLiteral("NODE_PATH"), nodePath);
  node.setProcessEnvironment(env);
  node.start(QStringLiteral("node"), {script, saved});
  ASSERT_TRUE(node.waitForFinished(30000));
  const QStringList lines = QString::fromUtf8(node.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  // The order is that of the names in the script. Skipping empty parts drops the piece after the
  // last newline.
  EXPECT_EQ(lines, (QStringList{"single=Alpha", "multi=one", "comb=123456", "date=2024-02-29"}));
}

}  // namespace
