// The reader window's host form data with real scripts (V8): JSON values
// reach the field's format script as text, and the calculation runs after
// the values.
#include <gtest/gtest.h>

#include "engine/pdf/pdf_creator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QThread>
#include <memory>

#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "engine/form/pdf_formcontrol.h"
#include "reader/framework/tests/doc_test_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// "shown" formats its value in brackets; "total" is calculated as
// "a" + "b" (numbers).
std::string ScriptForm() {
  TestForm form;
  // Runs as the field's format action, so 42 is displayed as <42> while the stored value stays 42.
  const int format = form.pdf.Add("<< /S /JavaScript /JS (event.value = \"<\" + event.value + \">\";) >>");
  // Number makes the plus sign add even when the values arrive as text: 2 and 40 give 42, where
  // joined strings would give 240.
  const int calc = form.pdf.Add(
      "<< /S /JavaScript /JS (event.value = Number\\(this.getField\\(\"a\"\\).value\\) + "
      "Number\\(this.getField\\(\"b\"\\).value\\);) >>");
  form.AddField(0, "shown", "/FT /Tx /F 4 /DA (/Helv 10 Tf 0 g) /AA << /F " + std::to_string(format) + " 0 R >>");
  form.AddField(0, "a", "/FT /Tx /F 4 /DA (/Helv 10 Tf 0 g)");
  form.AddField(0, "b", "/FT /Tx /F 4 /DA (/Helv 10 Tf 0 g)");
  const int total = form.AddField(0, "total", "/FT /Tx /F 4 /DA (/Helv 10 Tf 0 g) /AA << /C " +
                                                    std::to_string(calc) + " 0 R >>");
  (void)form.Build();
  // The calculation order names the calculated field.
  std::string refs;
  for (int field : form.fields) refs += std::to_string(field) + " 0 R ";
  // The form dictionary is set after form.Build and before the final pdf.Build, so the returned
  // bytes carry the calculation order. It lists the fields again because this text is the entire
  // dictionary.
  form.pdf.Set(form.acroform, "<< /Fields [" + refs + "] /CO [" + std::to_string(total) + " 0 R] >>");
  return form.pdf.Build(form.catalog);
}

// Reads the stored value, without the format script's changes. An unknown field name gives empty
// text, just like an empty field.
QString Value(CRF_Document* document, const char* name) {
  pdf_formfield* field = document->GetInterForm(1)->GetPDFInterForm()->get_field(0, Wide(QString::fromLatin1(name)));
  vl_widestring value;
  if (field) field->get_value(value, false);
  return QString::fromUtf16(value.c_str(), value.get_length());
}

// The text the field's format script gives for its stored value.
QString Shown(CRF_Document* document, const char* name) {
  CRF_InterForm* form = document->GetInterForm(1);
  pdf_formfield* field = form->GetPDFInterForm()->get_field(0, Wide(QString::fromLatin1(name)));
  vl_widestring text;
  bool formatted = false;
  // Only the text is compared by the callers; the result and the formatted flag are dropped.
  // Without a matching field the text stays empty.
  if (field) (void)form->OnFormat(field, text, formatted);
  return QString::fromUtf16(text.c_str(), text.get_length());
}

// Opens the scripted form in a real reader window for each test. Members are destroyed in reverse
// order, so the temporary home outlives the window that has files open in it.
class WindowFormDataScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.IsValid());
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Root() + QStringLiteral("/program"));
    // The window is created after the application has been started, and TearDown undoes this in
    // the opposite order.
    window = std::make_unique<VellumReader>();
    window->autoSave = 0;
    const QString path = home.Path(QStringLiteral("scripts.pdf"));
    ASSERT_TRUE(WriteFile(path, ScriptForm()));
    ASSERT_TRUE(window->OpenFile(path, 0));
    document = window->CurrentFrameDocument();
    ASSERT_NE(document, nullptr);
  }
  void TearDown() override {
    // The window goes first, while the application still exists; events left in the queue are then
    // delivered before the application is released.
    window.reset();
    QCoreApplication::sendPostedEvents();
    // Settings outlive the process, so the list of recent files is removed to keep temporary paths
    // out of later runs.
    QSettings(QStringLiteral("MORROW"), QStringLiteral("Reader")).remove(QStringLiteral("recentFileList"));
    while (RF_GetApp()) RF_ReleaseApp();
  }
  RF_TestHome home;
  std::unique_ptr<VellumReader> window;
  CRF_Document* document = nullptr;
};

// The value is stored as given; only the page shows the format's text.
TEST_F(WindowFormDataScriptTest, JsonValuesReachTheFormatScriptAsText) {
  struct Case {
    const char* json;
    const char* stored;
    const char* shown;
  };
  // 12345678901 does not fit in 32 bits, and 3.14159265 would lose digits if printed with six
  // significant ones, so both show that the number's text survives. The cases share one window:
  // true and null follow "text" and must therefore empty the field, not merely leave it alone.
  for (const Case& c : {Case{"42", "42", "<42>"}, Case{"12345678901", "12345678901", "<12345678901>"},
                        Case{"3.14159265", "3.14159265", "<3.14159265>"}, Case{"\"text\"", "text", "<text>"},
                        Case{"true", "", "<>"}, Case{"null", "", "<>"}}) {
    // The JSON text is inserted as it stands, so the string case brings its own quotes.
    window->SetFormData(QStringLiteral("{\"shown\": %1}").arg(QString::fromLatin1(c.json)));
    EXPECT_EQ(Value(document, "shown"), QString::fromLatin1(c.stored)) << c.json;
    EXPECT_EQ(Shown(document, "shown"), QString::fromLatin1(c.shown)) << c.json;
  }
}

// Runs a pdf-lib script with the arguments; its output.
QByteArray RunPdfLib(const QString& script, const QStringList& arguments, bool* ok) {
  QProcess node;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Lets the script's require find pdf-lib outside the working directory.
  environment.insert(QStringLiteral("NODE_PATH"), QString::fromLocal8Bit(qgetenv("VL_PDFLIB_NODE_PATH")));
  node.setProcessEnvironment(environment);
  // With -e there is no script file, so the first extra argument is process.argv[1] in the script.
  node.start(QStringLiteral("node"), QStringList({QStringLiteral("-e"), script}) + arguments);
  *ok = node.waitForFinished(60000) && node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0;
  // Error output is appended so that a failed assertion can print the cause. Trimming removes the
  // line feed of console.log, which the exact comparison of the result relies on.
  return node.readAllStandardOutput().trimmed() + node.readAllStandardError().trimmed();
}

// A pdf-lib form whose field has two kid widgets with appearances and a
// number format: the saved value is the number the host gave, every kid's
// appearance shows the formatted text.
TEST_F(WindowFormDataScriptTest, PdfLibFormattedFieldStoresTheGivenNumber) {
  VL_REQUIRE_TOOL("node");
  VL_REQUIRE_ORACLE(!qgetenv("VL_PDFLIB_NODE_PATH").isEmpty(), std::string("pdf-lib (VL_PDFLIB_NODE_PATH)"));
  const QString source = home.Path(QStringLiteral("pdflib-format.pdf"));
  bool ok = false;
  // Adding the one field to the page twice gives it two widgets that share the value and the
  // format. The format asks for one decimal, comma grouping and the suffix " mg", so 3500 becomes
  // "3,500.0 mg". The text "old" gives the appearances something outdated to be replaced.
  const QByteArray made = RunPdfLib(QStringLiteral(
      "const { PDFDocument, PDFName, PDFString } = require('pdf-lib'); const fs = require('fs');"
      "(async () => { const d = await PDFDocument.create(); const p = d.addPage([612, 792]); const f = d.getForm();"
      "const dose = f.createTextField('dose'); dose.setText('old');"
      "dose.addToPage(p, { x: 72, y: 700, width: 200, height: 20 });"
      "dose.addToPage(p, { x: 72, y: 600, width: 200, height: 20 });"
      "const js = d.context.obj({ S: 'JavaScript', JS: PDFString.of('AFNumber_Format(1, 0, 0, 0, \" mg\", false);') });"
      "dose.acroField.dict.set(PDFName.of('AA'), d.context.obj({ F: js }));"
      "fs.writeFileSync(process.argv[1], await d.save()); })().catch(e => { console.log('ERROR ' + e); process.exit(1); });"),
      {source}, &ok);
  ASSERT_TRUE(ok) << made.constData();
  ASSERT_TRUE(window->OpenFile(source, 0));
  // The newly opened file is now the current one; the fixture's document member still points to
  // the form from SetUp.
  CRF_Document* formatted = window->CurrentFrameDocument();
  ASSERT_NE(formatted, nullptr);
  window->SetFormData(QStringLiteral(R"({"dose": 3500})"));
  EXPECT_EQ(Value(formatted, "dose"), QStringLiteral("3500"));
  const QString saved = home.Path(QStringLiteral("pdflib-format-saved.pdf"));
  ASSERT_EQ(formatted->SaveCopyAs(Wide(saved)), 1);
  // Reads the saved copy with a separate library. The output is the field's text followed by one
  // word for each widget: its appearance stream is decoded when compressed, then searched for the
  // formatted text, giving "shown" or "stale".
  const QByteArray read = RunPdfLib(QStringLiteral(
      "const { PDFDocument, PDFRawStream, decodePDFRawStream } = require('pdf-lib'); const fs = require('fs');"
      "(async () => { const d = await PDFDocument.load(fs.readFileSync(process.argv[1])); const f = d.getForm();"
      "const dose = f.getTextField('dose'); const out = [dose.getText()];"
      "for (const w of dose.acroField.getWidgets()) { const s = d.context.lookup(w.getNormalAppearance());"
      "const data = s instanceof PDFRawStream ? decodePDFRawStream(s).decode() : s.getContents();"
      "out.push(Buffer.from(data).toString('latin1').includes('3,500.0 mg') ? 'shown' : 'stale'); }"
      "console.log(out.join('|')); })().catch(e => { console.log('ERROR ' + e); process.exit(1); });"),
      {saved}, &ok);
  ASSERT_TRUE(ok) << read.constData();
  // The first part is the unformatted number, the other two are the widgets at heights 700 and
  // 600.
  EXPECT_EQ(read, QByteArray("3500|shown|shown"));
}

// The opening auto-fill on a pdf-lib form (kid widgets with appearances, a
// date format, the configuration as pdf-lib attaches a file): the field
// keeps today's date as the fill gives it, the page shows the format's.
TEST_F(WindowFormDataScriptTest, PdfLibFormAutoFillStoresTheDateItGives) {
  VL_REQUIRE_TOOL("node");
  VL_REQUIRE_ORACLE(!qgetenv("VL_PDFLIB_NODE_PATH").isEmpty(), std::string("pdf-lib (VL_PDFLIB_NODE_PATH)"));
  const QString source = home.Path(QStringLiteral("pdflib-autofill.pdf"));
  bool ok = false;
  // The field starts out empty, and the attached configuration asks for the current date in it.
  // The field's own format uses another date order, which lets the test tell the stored text from
  // the displayed one.
  const QByteArray made = RunPdfLib(QStringLiteral(
      "const { PDFDocument, PDFName, PDFString } = require('pdf-lib'); const fs = require('fs');"
      "(async () => { const d = await PDFDocument.create(); const p = d.addPage([612, 792]); const f = d.getForm();"
      "const visit = f.createTextField('visit'); visit.setText('');"
      "visit.addToPage(p, { x: 72, y: 700, width: 200, height: 20 });"
      "visit.addToPage(p, { x: 72, y: 600, width: 200, height: 20 });"
      "const js = d.context.obj({ S: 'JavaScript', JS: PDFString.of('AFDate_FormatEx(\"dd/mm/yyyy\");') });"
      "visit.acroField.dict.set(PDFName.of('AA'), d.context.obj({ F: js }));"
      "await d.attach(Buffer.from('<config><fields><field name=\"visit\" autoFill=\"@currentDate\"/></fields></config>'),"
      " '__tabula_config__.xml', { mimeType: 'text/xml' });"
      "fs.writeFileSync(process.argv[1], await d.save()); })().catch(e => { console.log('ERROR ' + e); process.exit(1); });"),
      {source}, &ok);
  ASSERT_TRUE(ok) << made.constData();
  // Set before opening, as the fill belongs to the opening of a document. The form from SetUp was
  // opened earlier.
  window->autoFillOnOpen = true;
  ASSERT_TRUE(window->OpenFile(source, 0));
  CRF_Document* filled = window->CurrentFrameDocument();
  ASSERT_NE(filled, nullptr);
  QElapsedTimer timer;
  timer.start();
  // Initialisation finishes through the event loop, so events are processed while waiting. The
  // limit of ten seconds turns a hang into a failure at the assertion below.
  while (!filled->ready && timer.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(5);
  }
  ASSERT_TRUE(filled->ready);
  const QDate today = QDate::currentDate();
  // Stored year first with dashes, displayed day first with slashes. In Qt's patterns the month is
  // MM, since mm means minutes, whereas the mm in the script's pattern is the month.
  EXPECT_EQ(Value(filled, "visit"), today.toString(QStringLiteral("yyyy-MM-dd")));
  EXPECT_EQ(Shown(filled, "visit"), today.toString(QStringLiteral("dd/MM/yyyy")));
}

TEST_F(WindowFormDataScriptTest, TheCalculationRunsOnceAfterAllValues) {
  // Both values arrive in one call. A total worked out before "b" was set, and not again, would be
  // 2, because Number of an empty text is 0.
  window->SetFormData(QStringLiteral(R"({"a": 2, "b": 40})"));
  EXPECT_EQ(Value(document, "total"), QStringLiteral("42"));
}

}  // namespace

namespace {

// Text insertion needs the form filler's edit window of the focused field.
TEST_F(WindowFormDataScriptTest, InsertTextGoesIntoTheEditedFieldButNotAMaskedOne) {
  CRF_InterForm* form = document->GetInterForm(1);
  pdf_formfield* field = form->GetPDFInterForm()->get_field(0, Wide(QStringLiteral("a")));
  ASSERT_NE(field, nullptr);
  // The field has a single widget, so its first control is the one to focus.
  CRF_Widget* widget = form->GetWidget(field->get_control(0));
  ASSERT_NE(widget, nullptr);
  // Not focused: nothing to type into.
  EXPECT_FALSE(window->InsertText(QStringLiteral("12")));
  document->SetFocusAnnot(widget);
  ASSERT_TRUE(widget->focused);
  EXPECT_TRUE(window->InsertText(QStringLiteral("12")));
  // Dropping the focus ends the edit and stores the typed text, so it has to come before the value
  // is read.
  document->SetFocusAnnot(nullptr);
  EXPECT_EQ(Value(document, "a"), QStringLiteral("12"));
  // A masked field takes no typing.
  window->SetMaskFields(QStringLiteral(R"(["a"])"));
  // The mask is set while the field is not being edited; the field is then focused again, so the
  // refusal below comes from the mask and not from missing focus.
  document->SetFocusAnnot(widget);
  EXPECT_FALSE(window->InsertText(QStringLiteral("3")));
  document->SetFocusAnnot(nullptr);
  // Still the earlier text: had the typing been accepted, the 3 would have changed it.
  EXPECT_EQ(Value(document, "a"), QStringLiteral("12"));
}

}  // namespace
