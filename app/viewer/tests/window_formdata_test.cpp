// The reader window's host form data: values from JSON and from the camera
// with their records, FieldStates entries (read back by qpdf) and scripts,
// the admission of a document, field input, the alert to the host, the
// global-data auto-fill against a loopback server, the allow-empty step,
// the history import and the auto-saved copies.
#include "app/viewer/tests/window_test_support.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMdiArea>
#include <QProcess>
#include <QSemaphore>
#include <QSettings>
#include <QTest>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/records/autosave/rf_auto_save_store.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_pdf_viewer.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"
#include "app/viewer/vellum_pdf_view.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Filled by the callback below and read by the tests. It is a global, so it outlives a test; SetUp
// empties it before the window exists.
QStringList HostEvents;
// An event without arguments is stored as its bare name, so a test can count "documentReady" by
// exact match. With arguments "a" and "b" the entry becomes "name a|b". The context pointer is
// ignored; the tests register nullptr.
void RecordHostEvent(void*, const QString& event, const QStringList& arguments) {
  HostEvents << (arguments.isEmpty() ? event : event + QLatin1Char(' ') + arguments.join(QLatin1Char('|')));
}

// The length is passed along, so the conversion doesn't stop at a null character inside the text.
QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// Polls the condition while running the event loop of the calling thread, so queued signals and
// timers still arrive. Must be called on the thread that owns the window.
template <typename Condition>
bool WaitFor(Condition condition, int milliseconds = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asked once more, so a condition that turned true in the last round before the time limit still
  // counts as success. False means the time ran out.
  return condition();
}

// A form as a producer writes it: merged field widgets with appearances
// made by the viewer, an Info dictionary, and optional extras.
struct FormSpec {
  // Entries of the Info dictionary in PDF syntax, without the brackets. An empty text leaves the
  // trailer without an /Info at all.
  std::string info = "/Title (Visit 1)";
  std::string configXml;  // embedded "__tabula_config__.xml" when not empty
  // Order is kept as the order of creation. The extra entries are pasted into the widget
  // dictionary as PDF syntax, so they must be well formed.
  std::vector<std::pair<std::string, std::string>> fields;  // name, extra entries
  std::string catalogExtra;
};

// Returns the bytes of a complete file. Fields are added first, then the embedded file, because
// its object number must be known before the catalog text goes to Build; the Info object comes
// last and is only named by the trailer.
std::string BuildForm(const FormSpec& spec) {
  TestForm form;
  for (const auto& [name, extra] : spec.fields) {
    // An entry with its own /Rect is written as a plain annotation, with the widget subtype and
    // name supplied here. Without one, AddField is used and is given no position.
    if (extra.find("/Rect") != std::string::npos)
      form.AddAnnot(0, "/Subtype /Widget /T (" + name + ") /F 4 /DA (/Helv 10 Tf 0 g) " + extra, true);
    else
      form.AddField(0, name, "/F 4 /DA (/Helv 10 Tf 0 g) " + extra);
  }
  std::string catalogExtra = spec.catalogExtra;
  if (!spec.configXml.empty()) {
    // The /Length is the byte count of the XML alone; the line break before "endstream" is outside
    // it.
    const int file = form.pdf.Add("<< /Type /EmbeddedFile /Length " + std::to_string(spec.configXml.size()) +
                                  " >>\nstream\n" + spec.configXml + "\nendstream");
    // The file's name stands here, in /F. The key "c" in the name tree below is only a label.
    const int filespec =
        form.pdf.Add("<< /Type /Filespec /F (__tabula_config__.xml) /EF << /F " + std::to_string(file) + " 0 R >> >>");
    // Appended to whatever the spec asked for, so a spec with configXml must not bring a /Names of
    // its own: the catalog would hold the key twice.
    catalogExtra += " /Names << /EmbeddedFiles << /Names [(c) " + std::to_string(filespec) + " 0 R] >> >>";
  }
  form.Build(catalogExtra);
  if (spec.info.empty()) return form.pdf.Build(form.catalog);
  const int info = form.pdf.Add("<< " + spec.info + " >>");
  return form.pdf.Build(form.catalog, "/Info " + std::to_string(info) + " 0 R");
}

QString FieldValue(CRF_Document* document, const QString& name) {
  pdf_interform* form = document->GetInterForm(1)->GetPDFInterForm();
  pdf_formfield* field = form ? form->get_field(0, Wide(name)) : nullptr;
  if (!field) return QStringLiteral("<none>");
  vl_widestring value;
  field->get_value(value, false);
  return Q(value);
}

// The objects of a saved file as qpdf reads them.
class QpdfJson {
 public:
  // With version 2 of qpdf's JSON, "qpdf" is an array of two: a header at index 0 and the map of
  // objects at index 1. When qpdf doesn't start, takes over 30 seconds or prints no JSON, the map
  // stays empty and lookups yield undefined values, so the test's expectations fail instead of the
  // helper.
  explicit QpdfJson(const QString& path) {
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"), path});
    if (!qpdf.waitForFinished(30000)) return;
    const QJsonArray top = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value("qpdf").toArray();
    objects = top.at(1).toObject();
  }
  // Keys are "trailer" or of the form "obj:5 0 R". A stream object has "stream" in place of
  // "value" and comes back undefined.
  QJsonValue Value(const QString& key) const { return objects.value(key).toObject().value("value"); }
  // Follows "N 0 R" texts.
  QJsonValue Resolve(const QJsonValue& value) const {
    // For example "12 0 R" looks up "obj:12 0 R". A direct value is returned as it is, so callers
    // need not know whether the writer stored a dictionary inline or as an object. One step is
    // followed, not a chain.
    const QString text = value.toString();
    if (value.isString() && text.endsWith(QLatin1String(" R"))) return Value(QStringLiteral("obj:") + text);
    return value;
  }
  QJsonObject Trailer() const { return Value(QStringLiteral("trailer")).toObject(); }
  // Empty when the trailer has no /Info, so later lookups in it give empty values too.
  QJsonObject Info() const { return Resolve(Trailer().value("/Info")).toObject(); }
  QJsonObject objects;
};

// "u:text" of qpdf's text strings.
QString Text(const QJsonValue& value) {
  // A missing entry or one that is not a string ends up as an empty text, so comparing with
  // QString() doesn't tell an empty string from an absent one.
  const QString text = value.toString();
  return text.startsWith(QLatin1String("u:")) ? text.mid(2) : text;
}

// The key of a field in FieldStates: the MD5 of its UTF-8 name as 32 lowercase hex digits. qpdf
// writes PDF names with their slash, so the tests put '/' in front.
QString NameKey(const QString& name) {
  return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Gives each test a fresh, visible window whose host events and form scripts are recorded.
// Fixtures derived from it change settings on the window after this SetUp, or replace the window.
class FormDataTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    HostEvents.clear();
    // A static switch, turned on before any document opens so that the opening scripts are logged
    // as well. TearDown turns it off again for the tests that follow.
    CRF_InterForm::eventLogEnabled = true;
    window = std::make_unique<TestWindow>();
    window->SetHostCallback(RecordHostEvent, nullptr);
    window->autoSave = 0;
    window->show();
  }
  void TearDown() override {
    // The window goes first, while the event log and the base fixture's surroundings still exist,
    // and before the settings it writes to are tidied up.
    window.reset();
    // The opened files went into the recent list of the process's settings.
    QSettings(QStringLiteral("MORROW"), QStringLiteral("Reader")).remove(QStringLiteral("recentFileList"));
    CRF_InterForm::eventLogEnabled = false;
    WindowTest::TearDown();
  }
  // Writes the bytes to a file and opens it; nullptr means the write or the opening failed. The
  // result is the window's current document and belongs to the window. Tests that keep two
  // documents open pass different names, since the same name would overwrite the first file.
  CRF_Document* Open(const std::string& bytes, const QString& name = QStringLiteral("form.pdf")) {
    const QString path = Path(name);
    if (!WriteFile(path, bytes) || !window->OpenFile(path, 0)) return nullptr;
    return window->CurrentFrameDocument();
  }
  QStringList Events(CRF_Document* document) {
    return document->GetInterForm(1)->eventLog;
  }
  std::unique_ptr<TestWindow> window;
};

// One field for each way a value can go: empty and fillable, filled with another value, a
// signature that must take no text, and one whose value the test sends again unchanged.
FormSpec ThreeFields() {
  FormSpec spec;
  spec.fields = {{"name", "/FT /Tx"},
                 {"age", "/FT /Tx /V (30)"},
                 {"sig", "/FT /Sig"},
                 {"same", "/FT /Tx /V (kept)"}};
  return spec;
}

// Follows one call from the JSON to the fields, the records, the window's title and at last the
// saved file.
TEST_F(FormDataTest, SetFormDataWritesValuesRecordsAndFieldStatesInNameOrder) {
  CRF_Document* document = Open(BuildForm(ThreeFields()));
  ASSERT_NE(document, nullptr);
  // Set before the values go in, because the user is expected in the FieldStates entries of this
  // change.
  window->userId = Wide(QStringLiteral("u7"));
  window->userName = Wide(QStringLiteral("Dr. Lee"));
  HostEvents.clear();
  // The keys stand in another order than the expected records: "name" comes first here, but "age"
  // is record 0. The number 42 must arrive as text, and "nobody", which has no field, must not
  // disturb the rest.
  window->SetFormData(QStringLiteral(R"({"name": "Ann", "age": 42, "sig": "forged", "same": "kept", "nobody": "x"})"));
  EXPECT_EQ(FieldValue(document, "name"), QStringLiteral("Ann"));
  EXPECT_EQ(FieldValue(document, "age"), QStringLiteral("42"));
  EXPECT_EQ(FieldValue(document, "sig"), QString());
  // Two records, "age" before "name"; the unchanged field has none.
  ASSERT_EQ(document->modifyRecords.GetCount(), 2);
  const CRF_ModifyRecord* first = document->modifyRecords.GetAt(0);
  const CRF_ModifyRecord* second = document->modifyRecords.GetAt(1);
  EXPECT_EQ(Q(first->name), QStringLiteral("age"));
  EXPECT_EQ(Q(first->old_value), QStringLiteral("30"));
  EXPECT_EQ(Q(second->name), QStringLiteral("name"));
  // Zero marks a value sent by the host; the fill at opening marks its records with 1, as the
  // auto-fill tests check.
  EXPECT_EQ(first->auto_fill, 0);
  EXPECT_FALSE(first->id.is_empty());
  // Each record needs an id of its own, even when one call makes several.
  EXPECT_NE(Q(first->id), Q(second->id));
  EXPECT_TRUE(HostEvents.contains(QStringLiteral("isModifiedChanged")));
  EXPECT_TRUE(window->MdiArea()->activeSubWindow()->windowTitle().endsWith(QLatin1Char('*')));
  EXPECT_TRUE(document->modified);
  EXPECT_TRUE(document->needSave);

  // Asked for only here, so the checks on the open document above have already run when qpdf is
  // missing.
  VL_REQUIRE_TOOL("qpdf");
  const QString saved = Path(QStringLiteral("saved.pdf"));
  ASSERT_EQ(document->SaveCopyAs(Wide(saved)), 1);
  const QpdfJson json(saved);
  const QJsonObject states = json.Resolve(json.Info().value("/FieldStates")).toObject();
  const QJsonObject entry = json.Resolve(states.value(QLatin1Char('/') + NameKey("name"))).toObject();
  ASSERT_FALSE(entry.isEmpty()) << QJsonDocument(states).toJson().constData();
  EXPECT_EQ(Text(entry.value("/Value")), QStringLiteral("Ann"));
  // The default is true, so an entry without /HW fails this check instead of passing as false.
  EXPECT_EQ(entry.value("/HW").toBool(true), false);
  EXPECT_TRUE(Text(entry.value("/LastModified")).startsWith(QLatin1String("D:")));
  EXPECT_EQ(Text(entry.value("/Reason")), QString());
  EXPECT_EQ(Text(entry.value("/UserID")), QStringLiteral("u7"));
  EXPECT_EQ(Text(entry.value("/UserName")), QStringLiteral("Dr. Lee"));
  // The entry holds JSON inside a PDF string, so it is parsed a second time after qpdf's own JSON.
  const QJsonObject params = QJsonDocument::fromJson(Text(entry.value("/ValueParams")).toUtf8()).object();
  EXPECT_EQ(params.value("user_id").toString(), QStringLiteral("u7"));
  // Neither the unchanged field nor the refused signature may leave an entry behind.
  EXPECT_FALSE(states.contains(QLatin1Char('/') + NameKey("same")));
  EXPECT_FALSE(states.contains(QLatin1Char('/') + NameKey("sig")));
}

// Runs a pdf-lib script with the arguments; its standard output.
QByteArray RunPdfLib(const QString& script, const QStringList& arguments, bool* ok) {
  // On return *ok is true only when node ended normally with exit code 0 within a minute. The
  // scripts turn a rejected promise into exit code 1 for that reason.
  QProcess node;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Lets require('pdf-lib') find the package, since a script given on the command line has no
  // folder of its own with modules.
  environment.insert(QStringLiteral("NODE_PATH"), QString::fromLocal8Bit(qgetenv("VL_PDFLIB_NODE_PATH")));
  node.setProcessEnvironment(environment);
  // With "-e" there is no script file, so the first argument after the script is process.argv[1]
  // and not process.argv[2].
  node.start(QStringLiteral("node"), QStringList({QStringLiteral("-e"), script}) + arguments);
  *ok = node.waitForFinished(60000) && node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0;
  // Both streams are joined so that a failed run explains itself in the test's message. Trimming
  // removes the line break of console.log, which would break an exact comparison.
  return node.readAllStandardOutput().trimmed() + node.readAllStandardError().trimmed();
}

// A form as pdf-lib writes it: a field with two kid widgets that already
// have appearances, under a parent field ("visit.date"), and a second field.
TEST_F(FormDataTest, PdfLibFormWithKidWidgetsTakesTheValuesInEveryWidget) {
  VL_REQUIRE_TOOL("node");
  VL_REQUIRE_ORACLE(!qgetenv("VL_PDFLIB_NODE_PATH").isEmpty(), std::string("pdf-lib (VL_PDFLIB_NODE_PATH)"));
  const QString source = Path(QStringLiteral("pdflib.pdf"));
  bool ok = false;
  // The dotted name makes "date" a child of "visit", and the two addToPage calls give it two
  // widgets. Setting the text "old" first means that both hold a value that has to be replaced.
  const QByteArray made = RunPdfLib(QStringLiteral(
      "const { PDFDocument } = require('pdf-lib'); const fs = require('fs');"
      "(async () => { const d = await PDFDocument.create(); const p = d.addPage([612, 792]); const f = d.getForm();"
      "const date = f.createTextField('visit.date'); date.setText('old');"
      "date.addToPage(p, { x: 72, y: 700, width: 200, height: 20 });"
      "date.addToPage(p, { x: 72, y: 600, width: 200, height: 20 });"
      "const site = f.createTextField('visit.site'); site.addToPage(p, { x: 72, y: 500, width: 200, height: 20 });"
      "fs.writeFileSync(process.argv[1], await d.save()); })().catch(e => { console.log('ERROR ' + e); process.exit(1); });"),
      {source}, &ok);
  ASSERT_TRUE(ok) << made.constData();
  ASSERT_TRUE(window->OpenFile(source, 0));
  CRF_Document* document = window->CurrentFrameDocument();
  ASSERT_NE(document, nullptr);
  // Keys are full names, from the parent down, joined by dots.
  window->SetFormData(QStringLiteral(R"({"visit.date": "2026-12-20", "visit.site": "S-1"})"));
  EXPECT_EQ(FieldValue(document, "visit.date"), QStringLiteral("2026-12-20"));
  // Three widgets changed but there are two records: a record is made per field, not per widget.
  EXPECT_EQ(document->modifyRecords.GetCount(), 2);
  const QString saved = Path(QStringLiteral("pdflib-saved.pdf"));
  ASSERT_EQ(document->SaveCopyAs(Wide(saved)), 1);
  // pdf-lib reads the values back, and each kid's normal appearance shows
  // the new text.
  const QByteArray read = RunPdfLib(QStringLiteral(
      "const { PDFDocument, PDFName, PDFRawStream, decodePDFRawStream } = require('pdf-lib'); const fs = require('fs');"
      "(async () => { const d = await PDFDocument.load(fs.readFileSync(process.argv[1])); const f = d.getForm();"
      "const date = f.getTextField('visit.date'); const out = [date.getText(), f.getTextField('visit.site').getText()];"
      "for (const w of date.acroField.getWidgets()) { const n = w.getNormalAppearance();"
      "const s = d.context.lookup(n); const data = s instanceof PDFRawStream ? decodePDFRawStream(s).decode() : s.getContents();"
      "out.push(Buffer.from(data).toString('latin1').includes('2026-12-20') ? 'shown' : 'stale'); }"
      "console.log(out.join('|')); })().catch(e => { console.log('ERROR ' + e); process.exit(1); });"),
      {saved}, &ok);
  ASSERT_TRUE(ok) << read.constData();
  // The two values come first, then one word for each widget of the date. "stale" in either place
  // would mean that only the field's value was updated and that widget still shows "old". The
  // script searches for the date as one unbroken run of characters.
  EXPECT_EQ(read, QByteArray("2026-12-20|S-1|shown|shown"));
  VL_REQUIRE_TOOL("qpdf");
  const QpdfJson json(saved);
  const QJsonObject states = json.Resolve(json.Info().value("/FieldStates")).toObject();
  // The hash is taken over the full name "visit.date", not over the partial name "date" stored in
  // the field's own dictionary.
  const QJsonObject entry = json.Resolve(states.value(QLatin1Char('/') + NameKey("visit.date"))).toObject();
  EXPECT_EQ(Text(entry.value("/Value")), QStringLiteral("2026-12-20")) << QJsonDocument(states).toJson().constData();
  EXPECT_EQ(Text(entry.value("/Name")), QStringLiteral("visit.date"));
}

TEST_F(FormDataTest, EmptyObjectRunsTheThreeScriptsOnceAndChangesNothing) {
  CRF_Document* document = Open(BuildForm(ThreeFields()));
  ASSERT_NE(document, nullptr);
  // Opening runs scripts too; without this their entries would stand before the three expected
  // ones.
  document->GetInterForm(1)->eventLog.clear();
  HostEvents.clear();
  window->SetFormData(QStringLiteral("{}"));
  // The whole list is compared, so the order and the absence of a second run are checked together.
  // Entries consist of the script's name and a space, with nothing after it here.
  EXPECT_EQ(Events(document), QStringList({"OnLogicalControl ", "OnCalculate ", "OnLogicalVerify "}));
  EXPECT_EQ(document->modifyRecords.GetCount(), 0);
  EXPECT_FALSE(HostEvents.contains(QStringLiteral("isModifiedChanged")));
  EXPECT_FALSE(window->MdiArea()->activeSubWindow()->windowTitle().endsWith(QLatin1Char('*')));
  // Text that does not parse, or a root that is not an object: no scripts.
  document->GetInterForm(1)->eventLog.clear();
  // Valid JSON with the wrong root; the next call sends text that breaks off in the middle. Both
  // must return before any script runs, unlike the empty object above.
  window->SetFormData(QStringLiteral("[1, 2]"));
  window->SetFormData(QStringLiteral("{\"name\": "));
  EXPECT_TRUE(Events(document).isEmpty());
}

TEST_F(FormDataTest, JsonValuesReachTheFieldAsText) {
  // Each field starts with "old", so an empty result proves that an empty value was written and
  // that the key was not just skipped.
  FormSpec spec;
  spec.fields = {{"a", "/FT /Tx /V (old)"}, {"b", "/FT /Tx /V (old)"}, {"c", "/FT /Tx /V (old)"},
                 {"d", "/FT /Tx /V (old)"}, {"e", "/FT /Tx /V (old)"}, {"f", "/FT /Tx /V (old)"},
                 {"g", "/FT /Tx /V (old)"}, {"h", "/FT /Tx /V (old)"}, {"i", "/FT /Tx /V (old)"},
                 {"j", "/FT /Tx /V (old)"}, {"k", "/FT /Tx /V (old)"}};
  CRF_Document* document = Open(BuildForm(spec));
  ASSERT_NE(document, nullptr);
  // The numbers are picked to catch narrow conversions: 12345678901 doesn't fit 32 bits, six
  // significant digits would shorten 3.14159265 to 3.14159, and 18446744073709551615 is 2^64 - 1,
  // which overflows a signed 64-bit integer and would round up to 18446744073709551616 as a
  // double.
  window->SetFormData(QStringLiteral(
      R"({"a": 42, "b": 12345678901, "c": 3.14159265, "d": true, "e": null, "f": [1], "g": {"x": 1},)"
      R"( "h": -7, "i": 0.1, "j": 120.5, "k": 18446744073709551615})"));
  struct Case {
    const char* field;
    const char* text;
  };
  // True, null, an array and an object have no text form here and clear the field.
  for (const Case& c : {Case{"a", "42"}, Case{"b", "12345678901"}, Case{"c", "3.14159265"}, Case{"d", ""},
                        Case{"e", ""}, Case{"f", ""}, Case{"g", ""}, Case{"h", "-7"}, Case{"i", "0.1"},
                        Case{"j", "120.5"}, Case{"k", "18446744073709551615"}})
    EXPECT_EQ(FieldValue(document, c.field), QString::fromLatin1(c.text)) << c.field;
}

TEST_F(FormDataTest, DocumentsThatMayNotBeFilledAreRefusedByBothSetters) {
  // Each row switches on a single ground for refusal and leaves the others open, so a failure
  // points to one check.
  struct Case {
    const char* what;
    std::string info;
    bool readOnly;
    bool uninitialised;
    uint32_t permissions;
  };
  // In the last row 0x120 is 0x20 + 0x100, the PDF permission bits 6 and 9. Either of them can
  // allow filling in form fields, so both are taken away.
  for (const Case& c : {Case{"N/A file", "/FileStatus 1", false, false, 0xFFFFFFFFu},
                        Case{"void file", "/FileStatus 2", false, false, 0xFFFFFFFFu},
                        Case{"read-only reader", "", true, false, 0xFFFFFFFFu},
                        Case{"still opening", "", false, true, 0xFFFFFFFFu},
                        Case{"no fill bits", "", false, false, 0xFFFFFFFFu & ~0x120u}}) {
    FormSpec spec = ThreeFields();
    spec.info += " " + c.info;
    // The slash of "N/A file" would read as a folder in the path, so the file becomes "N_A
    // file.pdf".
    CRF_Document* document = Open(BuildForm(spec), QString::fromLatin1(c.what).replace('/', '_') + ".pdf");
    ASSERT_NE(document, nullptr) << c.what;
    window->SetReadOnly(c.readOnly);
    // Applied to the document after it has opened, as are the permissions; the flag imitates a
    // document whose opening has not finished.
    if (c.uninitialised) document->ready = 0;
    document->SetPermissionsQuietly(c.permissions);
    window->SetFormData(QStringLiteral(R"({"name": "Ann"})"));
    window->SetFormDataEx(QStringLiteral(R"({"name": "Ann"})"), QStringLiteral(R"({"reason": "r"})"));
    window->SetFieldValues({{QStringLiteral("name"), QStringLiteral("Ann")}});
    // The field has no value in the file, so anything but an empty text means that one of the
    // three calls got through.
    EXPECT_EQ(FieldValue(document, "name"), QString()) << c.what;
    EXPECT_EQ(document->modifyRecords.GetCount(), 0) << c.what;
    // Read-only belongs to the window, which serves all the rows. The ready flag and the
    // permissions belong to the document and need no reset, since the next row opens another.
    window->SetReadOnly(false);
  }
}

TEST_F(FormDataTest, SetFieldValuesAndTheRecordContextOfSetFormDataEx) {
  CRF_Document* document = Open(BuildForm(ThreeFields()));
  ASSERT_NE(document, nullptr);
  // The signature refuses text on this path as well, without keeping the other field from being
  // set.
  window->SetFieldValues({{QStringLiteral("name"), QStringLiteral("Bo")}, {QStringLiteral("sig"), QStringLiteral("x")}});
  EXPECT_EQ(FieldValue(document, "name"), QStringLiteral("Bo"));
  EXPECT_EQ(FieldValue(document, "sig"), QString());
  // The second JSON describes the change, not the form: its user and reason go into the records
  // made by this call.
  window->SetFormDataEx(QStringLiteral(R"({"age": "31"})"),
                        QStringLiteral(R"({"user_id": "host-user", "user_name": "Host", "reason": "typo"})"));
  const CRF_ModifyRecord* record = nullptr;
  // Searched by name, because the list also holds the record of "name" from the call before and
  // the test makes no claim about positions.
  for (int i = 0; i < document->modifyRecords.GetCount(); ++i)
    if (Q(document->modifyRecords.GetAt(i)->name) == QLatin1String("age")) record = document->modifyRecords.GetAt(i);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(Q(record->user_id), QStringLiteral("host-user"));
  EXPECT_EQ(Q(record->reason), QStringLiteral("typo"));
  EXPECT_EQ(Q(record->new_value), QStringLiteral("31"));
}

// Records the characters a tool receives.
class CharTool : public IRF_ToolHandler {
 public:
  void GetName(vl_bytestring& name) override { name = vl_bytestring("tool_chars"); }
  // The code is kept before the arguments are judged. BarcodeInput is expected to return true, and
  // this answers true only for a single press without flags.
  bool OnChar(uint32_t code, uint32_t repeat, uint32_t flags) override {
    codes << code;
    return repeat == 1 && flags == 0;
  }
  QList<uint32_t> codes;
};

TEST_F(FormDataTest, FieldInputOperations) {
  FormSpec spec;
  spec.fields = {{"top", "/FT /Tx"}, {"masked", "/FT /Tx"}};
  // Puts the field's left edge at 72 and its top edge at 700, the numbers the destination below is
  // worked out from.
  spec.fields[0].second += " /Rect [72 650 300 700]";
  CRF_Document* document = Open(BuildForm(spec));
  ASSERT_NE(document, nullptr);

  // GotoField shows the same place as the destination [page XYZ 72 756.692913 null].
  CRF_DocView* view = window->CurrentViewer()->GetCurrentDocView();
  ASSERT_NE(view, nullptr);
  // GotoField goes first and its scroll position is kept; the destination built below then has to
  // leave the view exactly there.
  ASSERT_TRUE(window->GotoField(QStringLiteral("top")));
  auto* canvas = dynamic_cast<VellumPDFView*>(view);
  ASSERT_NE(canvas, nullptr);
  IRF_PDFViewerLayout* layout = canvas->GetViewer()->GetLayout();
  const int x = layout->GetScrollX(), y = layout->GetScrollY();
  pdf_object_array* expected = pdf_new_array();
  // The page is reached through the /P entry of the field's first widget, since a destination
  // needs the page's object number.
  pdf_object_dictionary* page = pdf_object::get_dict(pdf_object_dictionary::get_element_value(
      document->GetInterForm(1)->GetPDFInterForm()->get_field(0, Wide("top"))->get_control(0)->get_widget(), "P"));
  pdf_object_array::add_reference(expected, document->GetPDFDocument(), page->objnum);
  pdf_object_array::add_name(expected, vl_bytestring("XYZ"));
  pdf_object_array::add_number(expected, 72.0f);
  // This is 56.692913 points above the field's top edge at 700, so the field appears a little
  // below the top of the view.
  pdf_object_array::add_number(expected, 756.692913f);
  // A null zoom in an XYZ destination keeps the current one, so only the scroll position can
  // differ.
  pdf_object_array::add_object(expected, pdf_new_null());
  view->GoToDestination(expected);
  // The array was created by this test and is released once the view has used it.
  pdf_object::release(expected);
  EXPECT_EQ(layout->GetScrollX(), x);
  EXPECT_EQ(layout->GetScrollY(), y);
  // At position 0 the comparison above would also hold if neither call had scrolled.
  EXPECT_GT(y, 0);
  EXPECT_FALSE(window->GotoField(QStringLiteral("nobody")));
  EXPECT_FALSE(window->GotoField(QString()));

  // Scanner input: '1', '2', then the Return key, each once to the tool.
  CharTool tool;
  // The tool lives on the stack of this test, so the document's own tool must be put back before
  // it goes away.
  IRF_ToolHandler* previous = document->currentTool;
  document->currentTool = &tool;
  EXPECT_TRUE(window->BarcodeInput(QStringLiteral("12\r")));
  document->currentTool = previous;
  // The carriage return arrives as 0x01000004, the value of Qt::Key_Return, and not as character
  // code 13.
  EXPECT_EQ(tool.codes, QList<uint32_t>({'1', '2', 0x01000004u}));

  // Insertion needs a focused text field being edited, not masked.
  window->SetMaskFields(QStringLiteral(R"(["masked", 3, ""])"));
  // The number 3 and the empty name are dropped; only texts that can name a field stay in the set.
  EXPECT_EQ(window->maskedFields, QSet<QString>({QStringLiteral("masked")}));
  EXPECT_FALSE(window->InsertText(QStringLiteral("x")));  // nothing focused
  CRF_InterForm* form = document->GetInterForm(1);
  pdf_formfield* masked = form->GetPDFInterForm()->get_field(0, Wide("masked"));
  // Focus is set on the document directly, so the refusal that follows can no longer be blamed on
  // missing focus as the one before it.
  document->SetFocusAnnot(form->GetWidget(masked->get_control(0)));
  EXPECT_FALSE(window->InsertText(QStringLiteral("x")));
  EXPECT_EQ(FieldValue(document, "masked"), QString());

  // An empty text empties the set without a repaint.
  struct PaintCounter : QObject {
    // Counts both the request and the paint itself, because a repaint may still be waiting as a
    // request. The filter returns false so that the canvas gets its events as usual.
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) ++paints;
      return false;
    }
  } counter;
  QWidget* painted = canvas;
  // Lets the repaints caused by the steps above pass before counting starts; they would otherwise
  // be charged to SetMaskFields.
  QTest::qWait(100);
  painted->installEventFilter(&counter);
  window->SetMaskFields(QString());
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->maskedFields.isEmpty());
  EXPECT_EQ(counter.paints, 0);
  // JSON that is not an array also leaves the set empty, but this way does repaint. The two calls
  // differ only in that, which is why the counter must still be at 0 before this one.
  window->SetMaskFields(QStringLiteral(R"({"not": "an array"})"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->maskedFields.isEmpty());
  EXPECT_GT(counter.paints, 0);
  painted->removeEventFilter(&counter);
}

// Selecting a field twice in multi-select mode must not toggle it off.
TEST_F(FormDataTest, SelectFieldKeepsAMultiSelectedFieldSelected) {
  CRF_Document* document = Open(BuildForm(ThreeFields()));
  ASSERT_NE(document, nullptr);
  window->fieldMultiSelect = 1;
  EXPECT_TRUE(window->SelectField(QStringLiteral("name")));
  EXPECT_TRUE(window->SelectField(QStringLiteral("name")));
  // The second call neither removed the name nor added it a second time.
  EXPECT_EQ(window->selectedFields.size(), 1);
  EXPECT_TRUE(window->IsSelectedField(Wide("name")));
  EXPECT_FALSE(window->SelectField(QStringLiteral("nobody")));
  // With multi-select off, the field is expected as the document's current annotation and not just
  // as a name in the window's set.
  window->fieldMultiSelect = 0;
  EXPECT_TRUE(window->SelectField(QStringLiteral("age")));
  ASSERT_NE(document->GetCurrentAnnot(), nullptr);
  EXPECT_TRUE(document->GetCurrentAnnot()->selected);
}

// Runs without a document: the alert depends on the window and its host callback alone.
TEST_F(FormDataTest, AlertGoesToTheHostWithTheBrowserAlertFlag) {
  window->enableBrowserJSAlert = 1;
  // The title and the two numbers don't reach the host; the event carries the message only.
  EXPECT_EQ(window->ShowAlertBox(QStringLiteral("Check the visit date"), QStringLiteral("ignored"), 2, 2), 0);
  EXPECT_EQ(HostEvents, QStringList({"warningMessageBox Check the visit date"}));
}

TEST_F(FormDataTest, ModificationRecordsExportAsXml) {
  CRF_Document* document = Open(BuildForm(ThreeFields()));
  ASSERT_NE(document, nullptr);
  // Without changes the export is an empty text and not an empty XML document.
  EXPECT_EQ(window->GetModRecords(), QString());
  window->SetFormData(QStringLiteral(R"({"name": "Ann"})"));
  // Records go into the file of a signed document's saves.
  document->isSigned = 1;
  // The export is read after a save, so the change must have gone through the save of a signed
  // document first.
  ASSERT_TRUE(window->SaveDocument(document));
  const QString xml = window->GetModRecords();
  ASSERT_FALSE(xml.isEmpty());
  EXPECT_TRUE(xml.contains(QLatin1String("mod_records"))) << xml.toStdString();
  EXPECT_TRUE(xml.contains(QLatin1String("Ann"))) << xml.toStdString();
}

// Form data marks a ready document modified and needing a save; saved to
// its own local file it has nothing left to save and closes without a
// question, while a change after the save asks again.
TEST_F(FormDataTest, ASavedLocalFileClosesWithoutAskingUnlessChangedAfterTheSave) {
  // An empty prompt means that no question may appear at all.
  struct Case {
    const char* name;
    bool changeAfterSave;
    QString prompt;
  } cases[] = {
      {"saved", false, QString()},
      {"changed after the save", true, QStringLiteral("Do you want to save \"closing.pdf\" before closing?")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both rounds write the same path. That works because each round closes its document before
    // the next one opens.
    CRF_Document* document = Open(BuildForm(ThreeFields()), QStringLiteral("closing.pdf"));
    ASSERT_NE(document, nullptr);
    window->SetFormData(QStringLiteral(R"({"name": "Ann"})"));
    ASSERT_TRUE(document->modified);
    ASSERT_TRUE(document->needSave);
    ASSERT_TRUE(window->SaveDocument(document));
    EXPECT_FALSE(document->modified);
    EXPECT_FALSE(document->needSave);
    EXPECT_FALSE(window->MdiArea()->activeSubWindow()->windowTitle().endsWith(QLatin1Char('*')));
    // The value must differ from the saved "Ann"; sending the same one again would not count as a
    // change.
    if (c.changeAfterSave) window->SetFormData(QStringLiteral(R"({"name": "Bob"})"));
    QString shown;
    // Arranged before the close, which would otherwise sit waiting in the message box. The text
    // stays empty when no box appears.
    AnswerWindowBox(QMessageBox::No, &shown);
    // Answering No gives up the changes but still closes, so the result is not zero in both
    // rounds.
    EXPECT_NE(window->CloseDocumentWindow(document), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, c.prompt);
  }
}

// ---- auto-fill -------------------------------------------------------------------------------

const char kConfig[] =
    "<config><fields>"
    "<field name=\"ro_user\" autoFill=\"@user\"/>"
    "<field name=\"rw_user\" autoFill=\"@user\"/>"
    "<field name=\"rw_date\" autoFill=\"@currentDate\"/>"
    "<field name=\"rw_date_full\" autoFill=\"@currentDate\"/>"
    "<field name=\"rw_site\" autoFill=\"@site\"/>"
    "</fields></config>";

// Prefixes tell the fields apart: "ro_" have /Ff 1, the read-only flag, and "rw_" are writable.
// "ro_global" and "pmd" are not in the config and can be matched only by their names in the global
// data. The button's 65537 is 65536 + 1, a push button that is read-only.
FormSpec AutoFillForm() {
  FormSpec spec;
  spec.configXml = kConfig;
  spec.fields = {{"ro_user", "/FT /Tx /Ff 1 /V (someone)"},
                 {"rw_user", "/FT /Tx /V (keep)"},
                 {"rw_date", "/FT /Tx"},
                 {"rw_date_full", "/FT /Tx /V (2001-01-01)"},
                 {"rw_site", "/FT /Tx"},
                 {"ro_global", "/FT /Tx /Ff 1 /V (before)"},
                 {"button", "/FT /Btn /Ff 65537"},
                 {"pmd", "/FT /Tx /Ff 1 /PMD << /Kind 1 >>"}};
  return spec;
}

// Adds a loopback server with one good and one failing route and points the window's global-data
// address at it. The values must be set after the base SetUp, which creates the window.
class AutoFillTest : public FormDataTest {
 protected:
  void SetUp() override {
    FormDataTest::SetUp();
    server = std::make_unique<TestHttpServer>();
    TestRoute global;
    // "ro_global" and "pmd" name fields directly, while "site" is what the config asks for with
    // "@site".
    global.body = R"({"status": "success", "global_data": {"ro_global": "G-1", "site": "S-9", "pmd": "no"},)"
                  R"( "subject_data": {}, "sas_data": {}})";
    server->SetRoute("/global", global);
    TestRoute broken;
    broken.status = 500;
    broken.reason = "Internal Server Error";
    server->SetRoute("/broken", broken);
    window->autoFillOnOpen = true;
    window->globalDataURL = server->Url(QStringLiteral("/global")).toString();
  }
  void TearDown() override {
    // The window goes before the server, since a fill may still be talking to it. The base
    // TearDown resets the window again, which does nothing on an empty pointer.
    window.reset();
    server.reset();
    FormDataTest::TearDown();
  }
  // Opens a document and returns once its fill has reported ready. After a timeout the failure is
  // noted and the document is returned all the same.
  CRF_Document* OpenAndFill(const std::string& bytes, const QString& name = QStringLiteral("fill.pdf")) {
    // Counted before opening, so a second document in the same test waits for its own event and
    // not for the one already recorded.
    const int before = HostEvents.count(QStringLiteral("documentReady"));
    CRF_Document* document = Open(bytes, name);
    if (!document) return nullptr;
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_TRUE(WaitFor([&] { return HostEvents.count(QStringLiteral("documentReady")) > before; }));
    return document;
  }
  std::unique_ptr<TestHttpServer> server;
};

// The window's fill body as built, not the waiting one of the test window.
class FillWindow : public TestWindow {
 public:
  // Names the base explicitly to step over the override in TestWindow and run the viewer's own
  // code.
  void AutoFill(QThread* thread, QNetworkAccessManager* manager, CRF_Document* document) override {
    VellumReader::AutoFill(thread, manager, document);
  }
};

class RealFillTest : public AutoFillTest {
 protected:
  // Replaces the window made by the base fixtures. Everything they set on it is lost with it, so
  // callback, auto-save, fill switch and address are set again here.
  void SetUp() override {
    AutoFillTest::SetUp();
    window = std::make_unique<FillWindow>();
    window->SetHostCallback(RecordHostEvent, nullptr);
    window->autoSave = 0;
    window->autoFillOnOpen = true;
    window->globalDataURL = server->Url(QStringLiteral("/global")).toString();
    window->show();
  }
};

// The expected values show the rule: a read-only field takes the configured or global value over
// its own, even an empty one, while a writable field is filled only when it is empty.
TEST_F(RealFillTest, ConfiguredAndGlobalValuesFillTheRightFields) {
  // Empty on purpose: "@user" then clears "someone" in the read-only field but leaves "keep" in
  // the writable one.
  window->userName = vl_widestring();
  CRF_Document* document = OpenAndFill(BuildForm(AutoFillForm()));
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(FieldValue(document, "ro_user"), QString());             // read-only: cleared by the empty user
  EXPECT_EQ(FieldValue(document, "rw_user"), QStringLiteral("keep")); // writable: keeps its value
  EXPECT_EQ(FieldValue(document, "rw_date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
  EXPECT_EQ(FieldValue(document, "rw_date_full"), QStringLiteral("2001-01-01"));
  EXPECT_EQ(FieldValue(document, "rw_site"), QStringLiteral("S-9"));
  EXPECT_EQ(FieldValue(document, "ro_global"), QStringLiteral("G-1"));
  // The global data offers "no" for this read-only field, but its /PMD entry keeps the value out.
  EXPECT_EQ(FieldValue(document, "pmd"), QString());
  EXPECT_TRUE(document->ready);
  EXPECT_FALSE(window->GlobalDataFailed());
  // Without this the loop below would pass on an empty list.
  ASSERT_GT(document->modifyRecords.GetCount(), 0);
  for (int i = 0; i < document->modifyRecords.GetCount(); ++i)
    EXPECT_EQ(document->modifyRecords.GetAt(i)->auto_fill, 1) << Q(document->modifyRecords.GetAt(i)->name).toStdString();
  EXPECT_TRUE(HostEvents.contains(QStringLiteral("isModifiedChanged")));
  EXPECT_TRUE(window->MdiArea()->activeSubWindow()->windowTitle().endsWith(QLatin1Char('*')));
  // The opening scripts ran once, after the values.
  EXPECT_EQ(Events(document).filter(QStringLiteral("OnInitialize")).size(), 1);
  // Ready only once, after "isModifiedChanged".
  EXPECT_EQ(HostEvents.count(QStringLiteral("documentReady")), 1);
  // The host may act on "documentReady", so the change has to be announced before it.
  EXPECT_LT(HostEvents.indexOf(QStringLiteral("isModifiedChanged")), HostEvents.indexOf(QStringLiteral("documentReady")));
}

// Two separate reasons for the same result, checked one after the other in one window.
TEST_F(RealFillTest, FailedGlobalDataAndLockedFormTakeNoGlobalValues) {
  window->globalDataURL = server->Url(QStringLiteral("/broken")).toString();
  window->userName = Wide(QStringLiteral("Dr. Lee"));
  CRF_Document* document = OpenAndFill(BuildForm(AutoFillForm()), QStringLiteral("failed.pdf"));
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(window->GlobalDataFailed());
  EXPECT_EQ(FieldValue(document, "ro_global"), QStringLiteral("before"));
  EXPECT_EQ(FieldValue(document, "rw_site"), QString());
  EXPECT_EQ(FieldValue(document, "ro_user"), QStringLiteral("Dr. Lee"));  // "@user" still works

  // The address works again for the second document, so only the lock can keep the values out.
  window->globalDataURL = server->Url(QStringLiteral("/global")).toString();
  window->formLocked = 1;
  // Removes the first document's "documentReady", so the count at the end belongs to the locked
  // one.
  HostEvents.clear();
  CRF_Document* locked = OpenAndFill(BuildForm(AutoFillForm()), QStringLiteral("locked.pdf"));
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->modifyRecords.GetCount(), 0);
  EXPECT_EQ(FieldValue(locked, "ro_global"), QStringLiteral("before"));
  // A locked form gets no values but still runs its opening scripts, once each and in this order.
  EXPECT_EQ(Events(locked), QStringList({"OnInitialize ", "OnLogicalControl ", "OnCalculate ", "OnLogicalVerify "}));
  EXPECT_EQ(HostEvents.count(QStringLiteral("documentReady")), 1);
}

TEST_F(RealFillTest, AFillStoppedEarlyStillEndsReady) {
  QSemaphore release;
  server->SetHandler("/slow", [&release](const TestRequest&) {
    // Holds the reply back until the test allows it. The limit of 20 seconds keeps the server from
    // waiting forever when the test ends early.
    release.tryAcquire(1, 20000);
    TestRoute route;
    route.body = R"({"status": "success", "global_data": {}, "subject_data": {}, "sas_data": {}})";
    return route;
  });
  window->globalDataURL = server->Url(QStringLiteral("/slow")).toString();
  CRF_Document* document = Open(BuildForm(AutoFillForm()), QStringLiteral("slow.pdf"));
  ASSERT_NE(document, nullptr);
  // The reply is still held back, so the fill can't have finished at this point.
  EXPECT_FALSE(document->ready);
  EXPECT_TRUE(window->IsAutoFilling(document));
  // Called while the server still holds the reply, so stopping must not depend on an answer. The
  // reply is let go only afterwards.
  window->StopAutoFillThread();
  release.release();
  // Checked without running the event loop: the document has to be ready by the time the stop
  // returns, or nobody would raise the event later.
  EXPECT_TRUE(document->ready);
  EXPECT_EQ(HostEvents.count(QStringLiteral("documentReady")), 1);
  EXPECT_FALSE(window->IsAutoFilling(document));
}

TEST_F(RealFillTest, ASecondDocumentWaitsForTheFirstFill) {
  QSemaphore release;
  server->SetHandler("/slow", [&release](const TestRequest&) {
    release.tryAcquire(1, 20000);
    TestRoute route;
    route.body = R"({"status": "success", "global_data": {"ro_global": "G-2"}, "subject_data": {}, "sas_data": {}})";
    return route;
  });
  window->globalDataURL = server->Url(QStringLiteral("/slow")).toString();
  CRF_Document* first = Open(BuildForm(AutoFillForm()), QStringLiteral("first.pdf"));
  ASSERT_NE(first, nullptr);
  // Makes sure the first fill is really waiting on the server before the second document opens;
  // otherwise the two might not overlap.
  ASSERT_TRUE(WaitFor([&] { return !server->Requests().isEmpty(); }));
  CRF_Document* second = Open(BuildForm(AutoFillForm()), QStringLiteral("second.pdf"));
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(window->IsAutoFilling(first));
  EXPECT_TRUE(window->IsAutoFilling(second));
  // Two permits, one for each request. The second request may come later and finds its permit
  // waiting.
  release.release(2);
  ASSERT_TRUE(WaitFor([&] { return HostEvents.count(QStringLiteral("documentReady")) == 2; }));
  // The first was filled in full, not stopped half way.
  EXPECT_EQ(FieldValue(first, "ro_global"), QStringLiteral("G-2"));
  EXPECT_EQ(FieldValue(second, "ro_global"), QStringLiteral("G-2"));
  // One request per document: waiting for the first fill neither repeated its request nor made the
  // second share the answer.
  EXPECT_EQ(server->Requests().size(), 2);
}

TEST_F(FormDataTest, WithAutoFillOffTheOpeningRaisesReadyItself) {
  window->autoFillOnOpen = false;
  CRF_Document* document = Open(BuildForm(ThreeFields()));
  ASSERT_NE(document, nullptr);
  // No waiting here: with the fill off, the document is ready when the opening call returns.
  EXPECT_TRUE(document->ready);
  EXPECT_EQ(HostEvents.count(QStringLiteral("documentReady")), 1);
  EXPECT_EQ(window->AutoFillThread(), nullptr);
}

TEST_F(FormDataTest, AllowEmptyGoesIntoTheFieldStatesOnce) {
  // Entered before the document opens, because the step runs during the opening and looks the
  // field up then.
  CRF_DataSpecField* field = window->dataSpec->GetOrCreateField(nullptr, Wide("DM.AGE"));
  ASSERT_NE(field, nullptr);
  field->allowEmpty = 1;
  FormSpec form;
  // The /DSName ties the form field "age" to the specification's "DM.AGE"; the two names need not
  // be alike.
  form.fields = {{"age", "/FT /Tx /Tabula << /DSName (DM.AGE) >>"}};
  CRF_Document* document = Open(BuildForm(form));
  ASSERT_NE(document, nullptr);
  pdf_object_dictionary* info = document->GetPDFDocument()->get_info();
  // The mark left in the Info dictionary is what makes the step happen once. It is stored with the
  // file, so it also holds for later openings.
  EXPECT_EQ(pdf_object_dictionary::get_integer(info, "landed"), 1);
  {
    pdf_formfield* age = document->GetInterForm(1)->GetPDFInterForm()->get_field(0, Wide("age"));
    vl_widestring ds;
    age->get_ds_name(ds);
    EXPECT_EQ(Q(ds), QStringLiteral("DM.AGE"));
    EXPECT_NE(pdf_object_dictionary::get_dict(info, "FieldStates"), nullptr);
  }
  VL_REQUIRE_TOOL("qpdf");
  const QString saved = Path(QStringLiteral("landed.pdf"));
  ASSERT_EQ(document->SaveCopyAs(Wide(saved)), 1);
  const QpdfJson json(saved);
  const QJsonObject states = json.Resolve(json.Info().value("/FieldStates")).toObject();
  const QJsonObject entry = json.Resolve(states.value(QLatin1Char('/') + NameKey("age"))).toObject();
  // The default is false, so a missing entry fails the check.
  EXPECT_EQ(entry.value("/AllowEmpty").toBool(false), true) << QJsonDocument(states).toJson().constData();

  // A document that landed already is left alone.
  FormSpec landed = form;
  // The same form with the mark already in its Info dictionary; nothing else differs, so the
  // missing FieldStates below can only come from the mark.
  landed.info += " /landed 1";
  CRF_Document* again = Open(BuildForm(landed), QStringLiteral("again.pdf"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_dict(again->GetPDFDocument()->get_info(), "FieldStates"), nullptr);
}

// ---- history import --------------------------------------------------------------------------

TEST_F(FormDataTest, HistoryImportFillsOnlyEmptyFieldsAndEncodesTheIdentifier) {
  TestHttpServer server;
  TestRoute history;
  // The form is XML inside a JSON string. It offers a value for "age" too, which is already 30 in
  // the file.
  history.body = R"({"status": "success", "form_data": "<form><field name=\"name\">Old Ann</field>)"
                 R"(<field name=\"age\">99</field></form>"})";
  server.SetRoute("/history", history);
  // The address already has a query, so the identifier has to be joined with '&' and not with a
  // second '?'.
  window->historyURL = server.Url(QStringLiteral("/history?site=1")).toString();
  FormSpec spec = ThreeFields();
  // Chosen for characters with a meaning in a URL: '&', '=', '#' and a space.
  spec.info += " /RZBH (A&B=1 #2)";
  CRF_Document* document = Open(BuildForm(spec));
  ASSERT_NE(document, nullptr);
  ASSERT_EQ(Q(document->GetRZBH()), QStringLiteral("A&B=1 #2"));
  EXPECT_EQ(window->ImportHistoryFormData(), 1);
  EXPECT_EQ(FieldValue(document, "name"), QStringLiteral("Old Ann"));
  EXPECT_EQ(FieldValue(document, "age"), QStringLiteral("30"));
  ASSERT_EQ(server.Requests().size(), 1);
  // Encoded as %26, %3D, %20 and %23. A bare '&' would split the identifier into two parameters,
  // and a bare '#' would cut off the rest of it.
  EXPECT_EQ(server.Requests().first().target, QByteArray("/history?site=1&RZBH=A%26B%3D1%20%232"));

  // Derived documents and documents without an identifier ask nothing.
  document->sourceDocument = document;
  EXPECT_EQ(window->ImportHistoryFormData(), 0);
  // Any source document makes a document derived, so it was pointed at itself; this puts it back
  // before the next one opens.
  document->sourceDocument = nullptr;
  CRF_Document* plain = Open(BuildForm(ThreeFields()), QStringLiteral("plain.pdf"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(window->ImportHistoryFormData(), 0);
  // Still the one request from the first import: both refusals came before the network.
  EXPECT_EQ(server.Requests().size(), 1);
}

// ---- auto-saved copies -----------------------------------------------------------------------

class AutoSavedCopyTest : public FormDataTest {
 protected:
  void TearDown() override {
    // The cipher is set for the whole process, so it must not stay in place for the next test.
    RF_ClearEncFileCipher();
    FormDataTest::TearDown();
  }
  // Lays down what an auto-save leaves behind: a folder named after the file id with its
  // parameters, the copy itself if asked for, and the database row. The digest stands for the
  // downloaded file and is taken from the caller, not computed from the copy. The result is void
  // so that ASSERT can be used.
  void Store(const QString& fileId, const QString& md5, bool withCopy, const QString& fileUrl = QString()) {
    const QString folder = RF_GetAutoSaveDir() + QLatin1Char('/') + fileId;
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile params(folder + QStringLiteral("/file_params.json"));
    ASSERT_TRUE(params.open(QIODevice::WriteOnly));
    params.write(QJsonDocument(QJsonObject{{"file_md5", md5}, {"user_id", "u1"}}).toJson());
    params.close();
    if (withCopy) {
      QFile copy(folder + QStringLiteral("/20261220000000001.pdf"));
      ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
      // Copies are stored enciphered.
      ASSERT_TRUE(RF_SetEncFileCipher("MTIzNDU2Nzg=", "abcdefgh"));
      // Relies on the cipher set just above. The file closes at the end of this block, before the
      // row that points to it is inserted.
      copy.write(RF_EncryptEncFile(QByteArray::fromStdString(BuildForm(ThreeFields()))));
    }
    // The row names the copy even when withCopy is false, which gives the tests a record whose
    // file is missing.
    QVariantMap row{{"file_id", fileId},
                    {"file_md5", md5},
                    {"project_id", "p1"},
                    {"user_id", "u1"},
                    {"title", "visit.pdf"},
                    {"file_url", fileUrl},
                    {"save_url", fileUrl},
                    {"file_name", "20261220000000001.pdf"},
                    {"mod_file_name", "20261220000000001.xml"},
                    {"status", 0}};
    ASSERT_TRUE(RF_InsertAutoSaveRecord(row));
  }
};

TEST_F(AutoSavedCopyTest, OnlyACopyOfTheSameDownloadWithItsFileIsOffered) {
  const QString url = QStringLiteral("http://127.0.0.1/files/1");
  // The lookup goes from the address to the file id in this map, and from there to the stored
  // record.
  RF_GetApp()->autoSaveFileMap.insert(url, QStringLiteral(R"({"file_id": "F1"})"));
  Store(QStringLiteral("F1"), QStringLiteral("aaaa"), false);
  QString records;
  // The server now has a different file than the one the copy was made from, so neither the copy
  // nor its records are offered.
  EXPECT_EQ(window->FindAutoSavedCopy(url, QStringLiteral("bbbb"), records), QString());
  EXPECT_EQ(records, QString());
  // The digest matches, the copy's file is missing: the records path only.
  EXPECT_EQ(window->FindAutoSavedCopy(url, QStringLiteral("aaaa"), records), QString());
  // The path of the records is reported although nothing checks here that the XML file exists;
  // Store doesn't write one.
  EXPECT_EQ(records, RF_GetAutoSaveDir() + QStringLiteral("/F1/20261220000000001.xml"));

  RF_GetApp()->autoSaveFileMap.insert(url, QStringLiteral(R"({"file_id": "F2"})"));
  Store(QStringLiteral("F2"), QStringLiteral("cccc"), true);
  // Still holds the path found for F1, which must not be mistaken for a result of the next call.
  records.clear();
  EXPECT_EQ(window->FindAutoSavedCopy(url, QStringLiteral("cccc"), records),
            RF_GetAutoSaveDir() + QStringLiteral("/F2/20261220000000001.pdf"));
  // An id that climbs out of the folder names nothing.
  RF_GetApp()->autoSaveFileMap.insert(url, QStringLiteral(R"({"file_id": ".."})"));
  // Joined to the auto-save folder, ".." would lead to its parent.
  EXPECT_EQ(window->FindAutoSavedCopy(url, QStringLiteral("cccc"), records), QString());
}

TEST_F(AutoSavedCopyTest, UploadTakesTheTokenFromTheFileUrl) {
  TestHttpServer server;
  TestRoute accepted;
  accepted.body = R"({"status": "success"})";
  server.SetRoute("/save", accepted);
  const QString saveUrl = server.Url(QStringLiteral("/save")).toString();
  // Copies go only to the configured server.
  QSettings("MORROW", "Corvid").setValue("server", server.Url(QStringLiteral("/")).toString());
  // The save address goes into the row, so the upload has a target on the loopback server; the
  // copy must exist for there to be something to send.
  Store(QStringLiteral("F3"), QStringLiteral("dddd"), true, saveUrl);
  // The token entry is left empty, so the only place to get one is the query of file_url.
  window->fileParams = QString::fromUtf8(QJsonDocument(QJsonObject{{"project_id", "p1"},
                                                                   {"user_id", "u1"},
                                                                   {"token", ""},
                                                                   {"file_url", saveUrl + "?token=t%2B9"}})
                                             .toJson(QJsonDocument::Compact));
  window->StartAutoSaveUpload();
  EXPECT_TRUE(window->UploadThread().isRunning());
  // The event loop runs while waiting, so signals the upload thread queues for the window are
  // delivered.
  ASSERT_TRUE(WaitFor([&] { return !window->UploadThread().isRunning(); }));
  ASSERT_FALSE(server.Requests().isEmpty());
  // %2B is an encoded '+' and has to stay encoded. Sent as a bare '+', it could be read as a space
  // and give another token.
  EXPECT_TRUE(server.Requests().first().target.contains("token=t%2B9")) << server.Requests().first().target.constData();
  EXPECT_EQ(window->UploadThread().UserId(), QStringLiteral("u1"));
  // The server address lives in the stored settings, not in the window, so it would outlast this
  // test.
  QSettings("MORROW", "Corvid").remove("server");

  // Without a user id nothing starts.
  const int before = server.Requests().size();
  // A token and an address are present, so the missing user id is the only thing that can stop the
  // upload.
  window->fileParams = QStringLiteral(R"({"project_id": "p1", "token": "t", "file_url": "x"})");
  window->StartAutoSaveUpload();
  EXPECT_FALSE(window->UploadThread().isRunning());
  EXPECT_EQ(server.Requests().size(), before);
}

}  // namespace
