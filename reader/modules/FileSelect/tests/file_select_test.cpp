// File-select fields of a form built here, driven through the document's
// widget handler: picking files and pictures (answered file dialogs), CSV
// distribution, the context menu, opening attachments (a recording system
// opener, a reader that records attached PDFs), re-embedding edited files,
// the saved file read back by qpdf and pdfdetach, and the drawing by pixels.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <functional>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_embedded_files.h"
#include "engine/pdf/pdf_filespec.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/modules/FileSelect/fs_module.h"
#include "reader/modules/FileSelect/tests/fs_test_support.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "tests/support/vl_oracle_tool.h"

// Each test gets a small PDF form built in memory and opened in a recording reader, sends mouse,
// menu or draw calls to the handler registered for widgets, and then checks the outcome. Outcomes
// are read from the field's value, the embedded bytes, the modification records, the private
// temporary folder or the pixels of a bitmap. Modal dialogs and menus hold up the call that opens
// them, so their answers have to be queued before the button-up event is sent. The drawing tests
// share one bitmap and clear it before each draw. The table below fills just the script, form
// filler and file-select slots.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {
    CJS_Module::Create, nullptr, nullptr, nullptr, CPFF_Module::Create, nullptr, nullptr, nullptr,
    nullptr,            nullptr, nullptr, nullptr, nullptr,             CFS_Module::Create, nullptr, nullptr, nullptr};

// Supplies no link handler: the tests reach the document's handlers through the one registered for
// widgets.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

// The same size and seed give the same bytes in every run, so a failure can be repeated. The bound
// of bounded() is exclusive, so the values run from 0 to 255 and take in zeros and high bytes.
QByteArray RandomBytes(int size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(seed);
  for (char& byte : bytes) byte = static_cast<char>(generator.bounded(256));
  return bytes;
}

// Replaces earlier content and counts a short write as failure. The QFile closes when it leaves
// scope, so the bytes are on disk before the caller clicks a field that reads them.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Fixture with one field for each kind of value under test. Tests find fields by name, and several
// rely on the exact rectangles, so moving a field also means changing the expected coordinates.
class FileSelectTest : public FieldHandlerTest {
 protected:
  void SetUp() override {
    FieldHandlerTest::SetUp();
    // A failed ASSERT in the base set-up returns from that function alone, so the failure has to
    // be checked here before its objects are used.
    if (HasFatalFailure()) return;
    // Device rectangles (y down): pic (50, 52)-(250, 92), data (50, 112)-(250, 152).
    oldPicture = EmbeddedFile(form, "old.png", "not really a picture");
    // The value is a reference to a separate object whose number is kept in oldPicture, so a test
    // can tell an update in place from a replacement.
    FileField(form, "pic", "[50 700 250 740]",
              "/Tabula << /FI (Picture) >> /V " + std::to_string(oldPicture) + " 0 R");
    // The list holds three names, the middle one empty. The text fields a and b, added next, are
    // the targets of the other two.
    FileField(form, "data", "[50 640 250 680]", "/Tabula << /FI (Data) /FNS (a;;b) >>");
    form.Field("/FT /Tx /T (a) /Rect [300 700 400 720]");
    form.Field("/FT /Tx /T (b) /Rect [300 660 400 680]");
    // No /V entry at all, which makes this the starting point for first picks and for plain
    // drawing.
    FileField(form, "empty", "[50 580 250 620]", "");
    // The upper-case extension checks that an attachment counts as a PDF whatever the case of its
    // suffix.
    FileField(form, "report", "[50 520 250 560]", "/V " + std::to_string(EmbeddedFile(form, "report.PDF", TinyPdf())) + " 0 R");
    // The stored name climbs out of its folder; the opening test expects just the last part,
    // x.txt, to be used.
    FileField(form, "evil", "[50 460 250 500]", "/V " + std::to_string(EmbeddedFile(form, "../../x.txt", "clinical data")) + " 0 R");
    FileField(form, "prog", "[50 400 250 440]",
              "/V " + std::to_string(EmbeddedFile(form, "run.sh", "#!/bin/sh\\ntouch ran\\n")) + " 0 R");
    FileField(form, "notes", "[50 340 250 380]", "/V " + std::to_string(EmbeddedFile(form, "notes.txt", "first")) + " 0 R");
    // The value is a string and not a specification dictionary, so there is something to clean but
    // nothing to open or save.
    FileField(form, "plain", "[300 340 500 380]", "/V (not a specification)");
    // Opening comes last because the fields and embedded objects must be in the form before it is
    // turned into a document.
    Open(form);
  }

  // A form without added fields, built to complete PDF bytes, so that the recording reader can
  // really open the attachment as a second document.
  static std::string TinyPdf() {
    FillerForm inner;
    return inner.Build();
  }

  // Sends the button-down half of a click only. The caller queues its answers and then sends the
  // button-up, which is what opens the dialog or menu.
  void Press(CRF_Widget* widget, bool right = false) {
    int x = 0, y = 0;
    Centre(widget, x, y);
    if (right)
      WidgetHandler()->OnRButtonDown(pageView.get(), widget, 0, x, y);
    else
      WidgetHandler()->OnLButtonDown(pageView.get(), widget, 0, x, y);
  }
  // A left click whose file dialog is answered with the path.
  void PickFile(CRF_Widget* widget, const QString& path, QStringList* seen = nullptr) {
    int x = 0, y = 0;
    Centre(widget, x, y);
    Press(widget);
    // Queued before the button-up: that call does not return until the dialog closes, and the
    // polling timer fires inside the dialog's own event loop.
    AnswerDialogs({path}, seen);
    EXPECT_TRUE(WidgetHandler()->OnLButtonUp(pageView.get(), widget, 0, x, y));
  }
  // Sends the double-click event alone, without the presses and releases that come with it from a
  // real mouse.
  void DoubleClick(CRF_Widget* widget) {
    int x = 0, y = 0;
    Centre(widget, x, y);
    EXPECT_TRUE(WidgetHandler()->OnLButtonDblClk(pageView.get(), widget, 0, x, y));
  }
  // A right click; the menu's texts, the action chosen.
  QStringList Menu(CRF_Widget* widget, const QString& choose) {
    int x = 0, y = 0;
    Centre(widget, x, y);
    Press(widget, true);
    QStringList seen;
    // The timer writes into the local list while OnRButtonUp is still running, so the menu has to
    // appear and close within that call. The first entry is the menu's object name, followed by
    // the visible actions.
    AnswerNextMenu(&seen, choose);
    EXPECT_TRUE(WidgetHandler()->OnRButtonUp(pageView.get(), widget, 0, x, y));
    return seen;
  }
  // Null when nothing has been recorded, so callers assert on it before reading the names.
  CRF_ModifyRecord* LastRecord() {
    const int count = document->modifyRecords.GetCount();
    return count ? document->modifyRecords.GetAt(count - 1) : nullptr;
  }
  // The cast is unchecked and relies on the slot being filled by the file-select module; the slot
  // is null again once that module is released.
  CFS_AnnotHandler* Handler() { return static_cast<CFS_AnnotHandler*>(reader->fileSelectHandler); }
  QString TempFolder() { return RF_GetPrivateTempDir(); }

  FillerForm form;
  // Object number of the specification that "pic" starts with.
  int oldPicture = 0;
};

// ---------------------------------------------------------------- picker

TEST_F(FileSelectTest, APictureKeepsItsSpecificationObjectAndRecordsTheOldName) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  const QString png = Path(QStringLiteral("photo.png"));
  ASSERT_TRUE(image.save(png));
  CRF_Widget* widget = Widget("pic");
  ASSERT_NE(widget, nullptr);
  QStringList seen;
  PickFile(widget, png, &seen);
  EXPECT_EQ(seen, QStringList{QStringLiteral("File Select")});
  pdf_object* value = pdf_object_dictionary::get_element(widget->GetFormField()->get_field_dict(), "V");
  ASSERT_NE(value, nullptr);
  // get_element hands back the entry unresolved, so this shows that /V is still a reference. The
  // next check follows it to the same object number as before: the specification was changed in
  // place.
  EXPECT_EQ(value->type, pdf_type_reference);
  EXPECT_EQ(pdf_object::get_dict(value)->objnum, static_cast<uint32_t>(oldPicture));
  QFile file(png);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The picture file is embedded byte for byte, not converted.
  EXPECT_EQ(Embedded("pic"), file.readAll());
  CRF_ModifyRecord* record = LastRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(Q(record->name), QStringLiteral("pic"));
  EXPECT_EQ(Q(record->old_value), QStringLiteral("old.png"));
  EXPECT_EQ(Q(record->new_value), QStringLiteral("photo.png"));
  EXPECT_TRUE(document->IsModified());
  // The focus went before the dialog.
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
}

// One CSV file content; the label becomes the last part of the test's name and must therefore be
// letters, digits or underscores.
struct CsvRow {
  const char* label;
  const char* text;
};

class FileSelectCsvTest : public FileSelectTest, public ::testing::WithParamInterface<CsvRow> {};

TEST_P(FileSelectCsvTest, ADataFieldSpreadsItsCsvOverTheNamedFields) {
  const QString csv = Path(QStringLiteral("values.csv"));
  ASSERT_TRUE(WriteBytes(csv, GetParam().text));
  PickFile(Widget("data"), csv);
  // "a;;b" against 1, 2, 3: the 2 meets the empty name.
  EXPECT_EQ(Value("a"), QStringLiteral("1"));
  // The cells are taken row after row as one sequence, so the 3 from the second row reaches the
  // third name. The line break at the end of the comma case adds no further cell.
  EXPECT_EQ(Value("b"), QStringLiteral("3"));
  // Spreading the values does not replace embedding: the CSV itself is stored as well.
  EXPECT_EQ(Embedded("data"), QByteArray(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Separators, FileSelectCsvTest,
                         ::testing::Values(CsvRow{"Commas", "1,2\n3\n"}, CsvRow{"Tabs", "1\t2\n3"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FileSelectTest, TheSameNameWithUnchangedFlagsEmbedsTheNewBytesWithoutARecord) {
  const QString path = Path(QStringLiteral("scan.bin"));
  ASSERT_TRUE(WriteBytes(path, RandomBytes(5000, 1)));
  PickFile(Widget("empty"), path);
  const int records = document->modifyRecords.GetCount();
  // The first pick must have left a record, or the later comparison of counts would prove nothing.
  ASSERT_GT(records, 0);
  // Another seed and another length, so old content or a partly replaced stream could not pass for
  // the new one.
  const QByteArray second = RandomBytes(7000, 2);
  ASSERT_TRUE(WriteBytes(path, second));
  PickFile(Widget("empty"), path);
  EXPECT_EQ(Embedded("empty"), second);
  // Old and new value are both "scan.bin", so there is no change of name to record even though the
  // content differs.
  EXPECT_EQ(document->modifyRecords.GetCount(), records);
  // Listed once among the document's embedded files.
  pdf_name_list names;
  EXPECT_EQ(pdf_embedded_files(document->GetPDFDocument()).get_names(names), 1);
}

TEST_F(FileSelectTest, AFileOverTheCapWarnsAndEmbedsNothing) {
  const QString path = Path(QStringLiteral("huge.bin"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // One byte over the limit, the smallest size that has to be refused.
  ASSERT_TRUE(file.resize(FS_MAX_FILE_SIZE + 1));  // sparse: nothing to write
  file.close();
  // New indirect objects would raise this number, so comparing it afterwards shows that the
  // refusal came before anything was added.
  const uint32_t last = document->GetPDFDocument()->get_last_objnum();
  int x = 0, y = 0;
  CRF_Widget* widget = Widget("empty");
  Centre(widget, x, y);
  Press(widget);
  // Each dialog uses up one answer. The "ok" is a placeholder, since a message box is accepted
  // whatever the text, but without it the warning would stay open and block the test.
  QStringList seen;
  // The warning follows the file dialog.
  AnswerDialogs({path, QStringLiteral("ok")}, &seen);
  WidgetHandler()->OnLButtonUp(pageView.get(), widget, 0, x, y);
  EXPECT_EQ(seen, (QStringList{QStringLiteral("File Select"), QStringLiteral("Warning/The file is too huge to add!")}));
  EXPECT_EQ(document->GetPDFDocument()->get_last_objnum(), last);
  EXPECT_EQ(Embedded("empty"), QByteArray("<none>"));
  EXPECT_EQ(document->modifyRecords.GetCount(), 0);
}

TEST_F(FileSelectTest, AReadOnlyReaderOnlyTakesTheFocusAway) {
  reader->SetReadOnly(true);
  CRF_Widget* widget = Widget("empty");
  int x = 0, y = 0;
  Centre(widget, x, y);
  Press(widget);
  // Pressing still focuses the field in a read-only reader; the release below then takes the focus
  // away and still reports the event as handled.
  EXPECT_EQ(document->GetCurrentAnnot(), widget);
  // No dialog opens: nothing to answer.
  EXPECT_TRUE(WidgetHandler()->OnLButtonUp(pageView.get(), widget, 0, x, y));
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  EXPECT_EQ(Embedded("empty"), QByteArray("<none>"));
}

// ---------------------------------------------------------------- menu

TEST_F(FileSelectTest, TheMenuHidesWhatTheValueDoesNotAllow) {
  // The list starts with the menu's object name, so a single entry means that no action was
  // visible.
  EXPECT_EQ(Menu(Widget("empty"), QString()), QStringList{QStringLiteral("FrameMenu")});
  EXPECT_EQ(Menu(Widget("plain"), QString()), (QStringList{QStringLiteral("FrameMenu"), QStringLiteral("Clean")}));
  EXPECT_EQ(Menu(Widget("notes"), QString()),
            (QStringList{QStringLiteral("FrameMenu"), QStringLiteral("Open"), QStringLiteral("Save As"),
                         QStringLiteral("Clean")}));
  // Read-only removes the action that would change the value, while opening and saving a copy stay
  // available.
  reader->SetReadOnly(true);
  EXPECT_EQ(Menu(Widget("notes"), QString()),
            (QStringList{QStringLiteral("FrameMenu"), QStringLiteral("Open"), QStringLiteral("Save As")}));
}

TEST_F(FileSelectTest, CleanRemovesTheValueAndKeepsTheEmbeddedObject) {
  CRF_Widget* widget = Widget("notes");
  pdf_object_dictionary* spec = pdf_as_dictionary(widget->GetFormField()->get_value_object());
  ASSERT_NE(spec, nullptr);
  // Noted before cleaning, because afterwards the field no longer leads to the object.
  const uint32_t number = spec->objnum;
  Menu(widget, QStringLiteral("Clean"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(widget->GetFormField()->get_field_dict(), "V"));
  // Cleaning drops the field's /V key and leaves the specification reachable by its number.
  EXPECT_NE(pdf_as_dictionary(document->GetPDFDocument()->get_indirect_object(number)), nullptr);
  CRF_ModifyRecord* record = LastRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(Q(record->old_value), QStringLiteral("notes.txt"));
  EXPECT_EQ(Q(record->new_value), QString());
  EXPECT_TRUE(document->IsModified());
  // The checks in memory come first, so they do not depend on the outside tool.
  VL_REQUIRE_TOOL("qpdf");
  const QString saved = Path(QStringLiteral("cleaned.pdf"));
  ASSERT_EQ(SaveIncrementallyAndCheck(document, saved), 0);
  // The object is still in the file.
  EXPECT_FALSE(QpdfObjects(saved).value(QStringLiteral("obj:%1 0 R").arg(number)).isUndefined());
}

TEST_F(FileSelectTest, SaveAsWritesTheDecodedBytes) {
  const QString source = Path(QStringLiteral("source.bin"));
  // Random bytes make a text conversion, a cut at a zero byte or a copy of the encoded stream show
  // up in the comparison.
  ASSERT_TRUE(WriteBytes(source, RandomBytes(300000, 3)));
  PickFile(Widget("empty"), source);
  const QString target = Path(QStringLiteral("out/copy.bin"));
  QDir().mkpath(Path(QStringLiteral("out")));
  int x = 0, y = 0;
  CRF_Widget* widget = Widget("empty");
  Centre(widget, x, y);
  Press(widget, true);
  QStringList seen;
  AnswerNextMenu(&seen, QStringLiteral("Save As"));
  // Both pollers are started before the click. This one looks for a modal window, which a popup
  // menu is not, so it waits until the menu's choice has opened the file dialog.
  AnswerDialogs({target});
  WidgetHandler()->OnRButtonUp(pageView.get(), widget, 0, x, y);
  VL_REQUIRE_TOOL("cmp");
  int code = -1;
  RunTool(QStringLiteral("cmp"), {source, target}, code);
  EXPECT_EQ(code, 0);
}

// ---------------------------------------------------------------- opening

TEST_F(FileSelectTest, APdfAttachmentOpensInTheReaderAndThenIsActivated) {
  DoubleClick(Widget("report"));
  ASSERT_EQ(attachReader->opened.size(), 1);
  // Entries have the form "name|path"; this takes everything after the first bar.
  const QString path = attachReader->opened[0].section(QLatin1Char('|'), 1);
  EXPECT_EQ(attachReader->opened[0].section(QLatin1Char('|'), 0, 0), QStringLiteral("report.PDF"));
  EXPECT_TRUE(path.startsWith(TempFolder() + QLatin1Char('/')));
  EXPECT_TRUE(OpenedUrls().isEmpty());
  // The attachment is now a reader document next to its parent, at index 1.
  ASSERT_EQ(reader->documents.size(), 2);
  DoubleClick(Widget("report"));
  // The second double click finds the attachment already open and brings its window forward
  // instead of opening another copy.
  EXPECT_EQ(attachReader->opened.size(), 1);
  ASSERT_EQ(attachReader->activated.size(), 1);
  EXPECT_EQ(attachReader->activated[0], reader->documents[1]);
}

TEST_F(FileSelectTest, ANameFromTheDocumentStaysInsideThePrivateFolder) {
  DoubleClick(Widget("evil"));
  // Of "../../x.txt" the last component is kept and the folders are dropped.
  const QString expected = TempFolder() + QStringLiteral("/x.txt");
  ASSERT_EQ(OpenedUrls().size(), 1);
  EXPECT_EQ(OpenedUrls()[0], QUrl::fromLocalFile(expected));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(expected).constData(), &info), 0);
  // The mask removes the file type bits; what is left must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(QFileInfo::exists(TempFolder() + QStringLiteral("/../../x.txt")));
  EXPECT_FALSE(QFileInfo::exists(QDir::tempPath() + QStringLiteral("/x.txt")));
  // A second copy beside it gets a counter; both go with the document.
  DoubleClick(Widget("evil"));
  ASSERT_EQ(OpenedUrls().size(), 2);
  // x.txt is still there from the first opening, so the counter 0 is put in front of the name.
  EXPECT_EQ(OpenedUrls()[1], QUrl::fromLocalFile(TempFolder() + QStringLiteral("/0x.txt")));
  reader->CloseDocument(document);
  // The document has been closed, so the fixture must not use its pointer again.
  document = nullptr;
  EXPECT_FALSE(QFileInfo::exists(expected));
  EXPECT_FALSE(QFileInfo::exists(TempFolder() + QStringLiteral("/0x.txt")));
}

TEST_F(FileSelectTest, TemporaryFilesGoWithTheReader) {
  DoubleClick(Widget("notes"));
  ASSERT_EQ(OpenedUrls().size(), 1);
  const QString path = OpenedUrls()[0].toLocalFile();
  EXPECT_TRUE(QFileInfo::exists(path));
  // The program ends with its reader: the documents, then the modules go.
  document = nullptr;
  // TearDown checks the reader for null before walking its documents, so it can follow a test that
  // has already destroyed it.
  reader.reset();
  EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(FileSelectTest, AProgramIsSavedButNeverOpened) {
  QStringList warnings;
  // A static can be used by a lambda without captures. It is pointed at this run's local list on
  // the next line.
  static QStringList* sink = nullptr;
  sink = &warnings;
  RF_CoreDialogs dialogs;
  dialogs.warning = [](CRF_Reader*, const QString&, const QString& text) { *sink << text; };
  RF_SetCoreDialogs(dialogs);
  DoubleClick(Widget("prog"));
  // Default dialogs go back in before the local list is destroyed; a later warning would otherwise
  // write through the stale pointer.
  RF_SetCoreDialogs(RF_CoreDialogs());
  EXPECT_TRUE(OpenedUrls().isEmpty());
  EXPECT_EQ(warnings, QStringList{QStringLiteral("Open File Failed")});
  // The refusal concerns starting the program: its file has still been written to the private
  // folder.
  EXPECT_TRUE(QFileInfo::exists(TempFolder() + QStringLiteral("/run.sh")));
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("ran"))));
}

TEST_F(FileSelectTest, AnEditedAttachmentComesBackUnderItsOldName) {
  DoubleClick(Widget("notes"));
  ASSERT_EQ(OpenedUrls().size(), 1);
  const QString path = OpenedUrls()[0].toLocalFile();
  EXPECT_EQ(Embedded("notes"), QByteArray("first"));
  // Unchanged: nothing happens.
  Handler()->CheckOpenedAttachments();
  EXPECT_FALSE(document->IsModified());
  // The outside program saves: the watch notices.
  ASSERT_TRUE(WriteBytes(path, "second version"));
  QElapsedTimer clock;
  clock.start();
  // Change notices arrive through the event loop, so it has to be kept running. The loop ends as
  // soon as the new bytes are embedded, or after five seconds, and the check below then reports
  // the failure.
  while (Embedded("notes") != QByteArray("second version") && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(Embedded("notes"), QByteArray("second version"));
  pdf_object_dictionary* spec = pdf_as_dictionary(Widget("notes")->GetFormField()->get_value_object());
  EXPECT_EQ(Q(pdf_filespec::get_file_name_of(spec)), QStringLiteral("notes.txt"));
  EXPECT_TRUE(document->IsModified());
  // The document counts as modified, but the file name is the same as before, so no value change
  // is recorded.
  EXPECT_EQ(document->modifyRecords.GetCount(), 0);

  // Grown over the cap: the warning, and the content stays.
  QFile file(path);
  // ReadWrite keeps the existing bytes, and the resize then extends the file beyond the limit.
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.resize(FS_MAX_FILE_SIZE + 1));
  file.close();
  QStringList seen;
  AnswerDialogs({QStringLiteral("ok")}, &seen);
  Handler()->CheckOpenedAttachments();
  // Lets change notices that are already queued run before the embedded bytes are compared.
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, QStringList{QStringLiteral("Warning/The file is too huge to add!")});
  EXPECT_EQ(Embedded("notes"), QByteArray("second version"));
}

TEST_F(FileSelectTest, AReadOnlyDocumentOpensForViewingOnly) {
  reader->SetReadOnly(true);
  DoubleClick(Widget("notes"));
  ASSERT_EQ(OpenedUrls().size(), 1);
  ASSERT_TRUE(WriteBytes(OpenedUrls()[0].toLocalFile(), "changed outside"));
  // Both routes are tried, the direct check and then the events of the file watch; neither may
  // bring the changed bytes back.
  Handler()->CheckOpenedAttachments();
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
  EXPECT_EQ(Embedded("notes"), QByteArray("first"));
  EXPECT_FALSE(document->IsModified());
}

TEST_F(FileSelectTest, TheSavedValueIsAnEmbeddedFileForPeers) {
  const QString source = Path(QStringLiteral("lab results.bin"));
  const QByteArray bytes = RandomBytes(100000, 4);
  ASSERT_TRUE(WriteBytes(source, bytes));
  PickFile(Widget("empty"), source);
  VL_REQUIRE_TOOL("qpdf");
  const QString saved = Path(QStringLiteral("picked.pdf"));
  ASSERT_EQ(SaveIncrementallyAndCheck(document, saved), 0);
  VL_REQUIRE_TOOL("pdfdetach");
  int code = -1;
  const QByteArray list = RunTool(QStringLiteral("pdfdetach"), {QStringLiteral("-list"), saved}, code);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(list.contains("lab results.bin")) << list.toStdString();
  // The embedded files in the name tree are the form's own; find ours by name.
  const QList<QByteArray> lines = list.split('\n');
  // A matching line starts with its number and a colon: from "1: lab results.bin" the part before
  // the colon gives 1. Zero means that no line matched.
  int index = 0;
  for (const QByteArray& line : lines)
    if (line.contains("lab results.bin")) index = line.split(':').first().trimmed().toInt();
  ASSERT_GT(index, 0) << list.toStdString();
  const QString out = Path(QStringLiteral("detached.bin"));
  RunTool(QStringLiteral("pdfdetach"), {QStringLiteral("-save"), QString::number(index), QStringLiteral("-o"), out, saved},
          code);
  ASSERT_EQ(code, 0);
  QFile file(out);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The bytes extracted by an independent tool equal the picked file, so the stream's encoding and
  // length are readable outside this engine.
  EXPECT_EQ(file.readAll(), bytes);
}

// ---------------------------------------------------------------- drawing

class DrawTest : public FileSelectTest {
 protected:
  void SetUp() override {
    FileSelectTest::SetUp();
    if (HasFatalFailure()) return;
    // One pixel per point of a 612 x 792 page, so device y is 792 minus the PDF y.
    ASSERT_TRUE(bitmap.create(612, 792, VL_DIB_ARGB));
    ASSERT_TRUE(device.attach(&bitmap, 0, 0, nullptr, false));
  }
  // The widget drawn over a grey page; the pixel at the point.
  uint32_t DrawAt(CRF_Widget* widget, int x, int y) {
    // Tints multiply with what lies beneath, so leftovers from an earlier draw would darken the
    // result.
    bitmap.clear(0xFF808080);
    const vl_matrix matrix = pageView->GetPageMatrix();
    WidgetHandler()->OnDraw(pageView.get(), widget, &device, &matrix);
    return bitmap.get_pixel(x, y) & 0xFFFFFF;
  }
  // Declared before the device that is attached to it, so the device is destroyed first and never
  // outlives its bitmap.
  vl_dib bitmap;
  vl_render_device device;
};

// 0x80 grey multiplied by a colour byte, by hand.
constexpr uint32_t Multiplied(uint32_t rgb) {
  // Adding 127 before the division rounds to the nearest value. For 0xCC: 128 * 204 = 26112, plus
  // 127 is 26239, divided by 255 gives 102, or 0x66. A byte of 0xFF leaves the grey at 0x80.
  auto byte = [](uint32_t v) { return (0x80u * v + 127) / 255; };
  return byte(rgb >> 16 & 0xFF) << 16 | byte(rgb >> 8 & 0xFF) << 8 | byte(rgb & 0xFF);
}

// Compares channel by channel with a tolerance of one step, because renderers round differently:
// 0x666C80 is near 0x676C7F. Comparing whole numbers would treat a step in red as a huge distance.
bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d < -1 || d > 1) return false;
  }
  return true;
}

// One state of the field: apply puts the reader, document or widget into it just before the draw.
struct StateRow {
  const char* label;
  std::function<void(CRF_Reader*, CRF_Document*, CRF_Widget*)> apply;
  uint32_t expected;  // the centre pixel
};

class DrawStateTest : public DrawTest, public ::testing::WithParamInterface<StateRow> {};

// "empty" at device (50, 172)-(250, 212); its centre (150, 192).
TEST_P(DrawStateTest, HighlightOnlyWhenFillableAndTintsMultiply) {
  CRF_Widget* widget = Widget("empty");
  ASSERT_NE(widget, nullptr);
  GetParam().apply(reader.get(), document, widget);
  const uint32_t pixel = DrawAt(widget, 150, 192);
  EXPECT_TRUE(Near(pixel, GetParam().expected)) << std::hex << pixel << " != " << GetParam().expected;
  // Outside the widget the page is untouched.
  EXPECT_EQ(bitmap.get_pixel(150, 240) & 0xFFFFFF, 0x808080u);
}

const QString kEmptyName = QStringLiteral("empty");
// Marks the field as not applicable or as void, leaving the accompanying texts empty.
void Mark(CRF_Widget* widget, bool na) {
  const vl_widestring none;
  if (na)
    widget->GetFormField()->set_na(true, none, none, none, vl_bytestring());
  else
    widget->GetFormField()->set_void(true, none, none, none, vl_bytestring());
}

// Three kinds of result are expected: a tint multiplied into the grey, the untouched 0x808080
// where no highlight is due, and the mask's own colour, which covers the page instead of mixing
// with it.
INSTANTIATE_TEST_SUITE_P(
    States, DrawStateTest,
    ::testing::Values(
        StateRow{"Fillable", [](CRF_Reader*, CRF_Document*, CRF_Widget*) {}, Multiplied(0xCCD7FF)},
        StateRow{"HighlightOff", [](CRF_Reader* r, CRF_Document*, CRF_Widget*) { r->enableHighlight = 0; }, 0x808080},
        StateRow{"ReadOnly", [](CRF_Reader*, CRF_Document*, CRF_Widget* w) { w->SetReadOnly(true); }, 0x808080},
        StateRow{"NoFillPermission",
                 [](CRF_Reader*, CRF_Document* d, CRF_Widget*) { d->SetPermissionsQuietly(0xFFFFFFFFu & ~0x120u); },
                 0x808080},
        StateRow{"Frozen", [](CRF_Reader* r, CRF_Document*, CRF_Widget*) { r->frozenFields.insert(kEmptyName); },
                 Multiplied(0xE5E5E5)},
        StateRow{"ExternallyLocked",
                 [](CRF_Reader* r, CRF_Document*, CRF_Widget*) { r->externalLockedFields.insert(kEmptyName); },
                 Multiplied(0xE5E5E5)},
        StateRow{"Void", [](CRF_Reader*, CRF_Document*, CRF_Widget* w) { Mark(w, false); }, Multiplied(0xF0F0F0)},
        StateRow{"NotApplicable", [](CRF_Reader*, CRF_Document*, CRF_Widget* w) { Mark(w, true); },
                 Multiplied(0xF0F0F0)},
        StateRow{"MaskColour",
                 [](CRF_Reader* r, CRF_Document*, CRF_Widget*) {
                   r->maskedFields.insert(kEmptyName);
                   // In hexadecimal the parts are 0A, C8 and 1E, so the expected pixel is this
                   // colour unchanged.
                   r->maskColor = RF_RGB(10, 200, 30);
                 },
                 0x0AC81E},
        StateRow{"MaskImage",
                 [](CRF_Reader* r, CRF_Document*, CRF_Widget*) {
                   r->maskedFields.insert(kEmptyName);
                   // A single solid colour, so the centre pixel does not depend on how the small
                   // image is fitted to the larger widget.
                   QImage image(4, 4, QImage::Format_RGB32);
                   image.fill(QColor(0, 0, 255));
                   r->SetMaskImage(image);
                 },
                 0x0000FF}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DrawTest, TheFocusFrameIsBlackDashedAndTwoPixelsWide) {
  // With the highlight off, dark pixels can come from the frame alone.
  reader->enableHighlight = 0;
  CRF_Widget* widget = Widget("empty");
  document->SetFocusAnnot(widget);
  ASSERT_EQ(document->GetCurrentAnnot(), widget);
  DrawAt(widget, 0, 0);
  // D (50, 172)-(250, 212): the frame's path runs at y 171, 2 wide: rows
  // 170 and 171 dashed, 169 and 172 untouched.
  auto at = [&](int x, int y) { return bitmap.get_pixel(x, y) & 0xFFFFFF; };
  int dark = 0, light = 0;
  for (int x = 100; x < 120; ++x) {
    // Both rows carry the same dash pattern, while neighbouring columns differ: dashes and gaps
    // are one pixel long, which gives ten of each over twenty columns.
    EXPECT_EQ(at(x, 170), at(x, 171)) << x;
    EXPECT_NE(at(x, 171), at(x + 1, 171)) << x;
    if (at(x, 171) == 0) ++dark;
    else if (at(x, 171) == 0x808080) ++light;
    EXPECT_EQ(at(x, 169), 0x808080u) << x;
    EXPECT_EQ(at(x, 172), 0x808080u) << x;
  }
  EXPECT_EQ(dark, 10);
  EXPECT_EQ(light, 10);
  // Without the focus, no frame.
  document->SetFocusAnnot(nullptr);
  DrawAt(widget, 0, 0);
  for (int x = 100; x < 120; ++x) EXPECT_EQ(at(x, 171), 0x808080u) << x;
}

// The page at 200 times its size: the widget's device rectangle is
// 40000 x 8000 pixels around a 612 x 792 device.
class ZoomedView : public RecordingDocView {
 public:
  void GetPageDeviceRect(vl_rect& rect, int) override {
    // At 200 pixels per point, x = 50 maps to 50 * 200 - 20000 = -10000, and the field's top, 792
    // - 620 = 172 points down, maps to 172 * 200 - 37400 = -3000. The device therefore lies wholly
    // inside the widget.
    rect = vl_rect(-20000, -37400, -20000 + 612 * 200, -37400 + 792 * 200);
  }
};

// The highest resident size of the process so far, which Linux gives in kilobytes. It never falls,
// so a difference shows growth beyond the earlier peak, not current use.
long PeakKilobytes() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(DrawTest, AHugeZoomDrawsTheVisiblePartInBoundedMemory) {
  ZoomedView zoomed;
  zoomed.reader = reader.get();
  zoomed.document = document;
  CRF_PageView big(&zoomed, document->GetPageAnnotList(0), 0);
  zoomed.pageViews.append(&big);
  // "empty" [50 580 250 620] lands at (-10000, -3000)-(30000, 5000).
  CRF_Widget* widget = Widget("empty");
  // The rectangle's arguments run left, right, bottom, top, unlike the order in the PDF array.
  const vl_rect box = big.PageToDeviceRect(vl_float_rect(50, 250, 580, 620));
  EXPECT_EQ(box.left, -10000);
  EXPECT_EQ(box.top, -3000);
  EXPECT_EQ(box.bottom, 5000);
  const long before = PeakKilobytes();
  const vl_matrix matrix = big.GetPageMatrix();
  // Draws once with the normal highlight and once with the frozen tint, so both ways of filling
  // are held to the memory limit.
  for (bool frozen : {false, true}) {
    SCOPED_TRACE(frozen);
    if (frozen) reader->frozenFields.insert(kEmptyName);
    bitmap.clear(0xFF808080);
    WidgetHandler()->OnDraw(&big, widget, &device, &matrix);
    const uint32_t expected = frozen ? Multiplied(0xE5E5E5) : Multiplied(0xCCD7FF);
    EXPECT_TRUE(Near(bitmap.get_pixel(300, 400) & 0xFFFFFF, expected)) << std::hex << bitmap.get_pixel(300, 400);
  }
  // A bitmap of the whole rectangle would be 1.2 GB.
  EXPECT_LT(PeakKilobytes() - before, 200 * 1024);
}

TEST_F(FileSelectTest, TheHandlerAnswersLikeItsField) {
  CFS_AnnotHandler* handler = Handler();
  ASSERT_NE(handler, nullptr);
  vl_bytestring type;
  handler->GetType(type);
  EXPECT_EQ(type, vl_bytestring::construct("FileSelect"));
  // Fetched while the module is still registered, since the end of the test releases it by hand.
  IRF_Module* module = reader->modules.value(QByteArray(FS_MODULE_NAME), nullptr);
  ASSERT_NE(module, nullptr);
  CRF_Widget* widget = Widget("empty");
  EXPECT_TRUE(WidgetHandler()->CanAnswer(widget));
  // The device box, rounded; the widget handler hit-tests with it.
  vl_rect box;
  WidgetHandler()->GetViewBBox(box, pageView.get(), widget);
  EXPECT_EQ(box.left, 50);
  EXPECT_EQ(box.top, 172);
  EXPECT_EQ(box.right, 250);
  EXPECT_EQ(box.bottom, 212);
  EXPECT_TRUE(WidgetHandler()->OnMouseMove(pageView.get(), widget, 0, 100, 190));
  EXPECT_EQ(system->cursors.value(system->cursors.size() - 1), 7);
  reader->frozenFields.insert(kEmptyName);
  EXPECT_FALSE(WidgetHandler()->CanAnswer(widget));
  // Cleared so that the next refusal comes from the not-applicable mark and not from the frozen
  // state.
  reader->frozenFields.clear();
  Mark(widget, true);
  EXPECT_FALSE(WidgetHandler()->OnMouseMove(pageView.get(), widget, 0, 100, 190));
  // The module's destructor empties the slot (documents close first, as
  // at the reader's teardown).
  reader->CloseDocument(document);
  document = nullptr;
  // Taken out of the map before the release, so the reader keeps no pointer to a module that is
  // gone.
  reader->modules.remove(QByteArray(FS_MODULE_NAME));
  module->Release();
  EXPECT_EQ(reader->fileSelectHandler, nullptr);
}

}  // namespace
