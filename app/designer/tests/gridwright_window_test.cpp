// The designer window: action states, the page edit, titles, the hosted
// tool bar, opening from files and URLs, saving, the close question, the
// configuration and dictionary commands.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QStandardPaths>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTextCodec>
#include <QToolBar>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QScrollBar>

#include "app/designer/gridwright_design_view.h"
#include "app/designer/tests/designer_test_support.h"
#include "app/designer/vellum_pdf_designer.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Both fields sit on the first page whatever the page count, and only name has a value. Further
// pages carry no fields.
std::string TwoFieldTemplate(int pages = 1, const std::string& info = std::string()) {
  return BuildTemplate(pages,
                       {{0, "/FT /Tx /T (name) /Rect [100 700 300 720] /V (Ann)", {}, {}},
                        {0, "/FT /Tx /T (age) /Rect [100 650 300 670]", {}, {}}},
                       info);
}

// Looked up one by one through Action(), so an action that is renamed or dropped fails the first
// test with its name in the message.
const char* const kAllActions[] = {
    "actionOpen",       "actionSave",        "actionSaveAs",       "actionClose",      "actionPrint",
    "actionProperties", "actionFullScreen",  "actionFirstPage",    "actionPreviousPage", "actionNextPage",
    "actionLastPage",   "actionGotoPage",    "actionZoomOut",      "actionZoomIn",     "actionZoomTo",
    "actionActualSize", "actionFitWidth",    "actionFitHeight",    "actionFitPage",    "actionAbout",
    "actionImport",     "actionExport",      "actionAddDict",      "actionViewSource", "actionDataSpec",
    "actionFieldSetting", "actionTools",     "actionFieldReplace", "actionFieldSelect", "actionFieldLabelName",
    "actionFieldLabelType", "actionSetting"};

// A snapshot of the whole configuration for comparing before and after; a document without a
// configuration gives an empty string.
QString ConfigXml(CRF_Document* document) {
  CRF_FormConfig* config = GW_EnsureFormConfig(document);
  const std::string xml = config ? config->Serialize() : std::string();
  return QString::fromUtf8(xml.data(), static_cast<int>(xml.size()));
}

// "dict name: word, word(sub, ...)" for every dictionary of the configuration.
QString Words(vl_xml2_node* node) {
  QStringList parts;
  for (int i = 0; i < node->get_child_count(); ++i) {
    vl_xml2_node* child = node->get_child(i);
    // Null children and elements with another name are passed over; the null test has to come
    // first.
    if (!child || child->get_name() != vl_bytestring(vl_bytestring_view("word"))) continue;
    vl_widestring name;
    child->get_attribute_w("name", name);
    QString text = QString::fromUtf16(name.c_str(), name.get_length());
    // Nested words recurse, so the word North with the child Town becomes North(Town), and a word
    // without children gets no brackets.
    const QString sub = Words(child);
    if (!sub.isEmpty()) text += QLatin1Char('(') + sub + QLatin1Char(')');
    parts.append(text);
  }
  return parts.join(QStringLiteral(", "));
}

// Lists the dictionaries in the order of GetDictNames. The expected strings have them sorted by
// name, so Region stands before Sex even when the file names Sex first.
QString Dictionaries(CRF_Document* document) {
  CRF_FormConfig* config = GW_EnsureFormConfig(document);
  QStringList out;
  for (const vl_widestring& name : config->GetDictNames())
    out.append(QString::fromUtf16(name.c_str(), name.get_length()) + QStringLiteral(": ") + Words(config->FindDict(name)));
  return out.join(QStringLiteral("; "));
}

}  // namespace

using WindowTest = DesignerTest;

TEST_F(WindowTest, WithoutDocumentOnlyOpenSettingsAndAboutAreEnabled) {
  Gridwright* w = MakeWindow();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Tabula Template Configure"));
  for (const char* name : kAllActions) {
    // The three exceptions are picked by name, so an action added to the list is expected to be
    // off unless it is named here too.
    const bool expected = QString::fromLatin1(name) == "actionOpen" || QString::fromLatin1(name) == "actionSetting" ||
                          QString::fromLatin1(name) == "actionAbout";
    ASSERT_NE(w->Action(name), nullptr) << name;
    EXPECT_EQ(w->Action(name)->isEnabled(), expected) << name;
  }
  EXPECT_EQ(w->PageEdit()->text(), QStringLiteral("0"));
  EXPECT_EQ(w->PageCountLabel()->text(), QStringLiteral("/0"));
  EXPECT_EQ(w->PageEdit()->objectName(), QStringLiteral("toolbarEdit"));
}

// Each row: the Info entries or permission bits of a document and the
// actions that must be off (the others of the list stay on).
TEST_F(WindowTest, DocumentStateDecidesSaveImportDictionaryAndPrint) {
  struct Row {
    const char* what;
    std::string info;
    uint32_t permissions;
    QStringList disabled;
  };
  const QStringList saveSet = {"actionSave", "actionImport", "actionAddDict"};
  // The first three rows after the editable one turn off the same three actions for different
  // reasons. Without bit 0x8 the document may not be modified; the two FileStatus rows keep every
  // permission bit, so there the Info entry alone decides. Without bit 0x4 only printing goes.
  const Row rows[] = {
      {"editable", "", 0xFFFFFFFFu, {}},
      {"read-only", "", 0xFFFFFFFFu & ~0x8u, saveSet},
      {"N/A", "/FileStatus (1)", 0xFFFFFFFFu, saveSet},
      {"void", "/FileStatus (2)", 0xFFFFFFFFu, saveSet},
      {"no print bit", "", 0xFFFFFFFFu & ~0x4u, {"actionPrint"}},
  };
  // Also holds actions that no row disables, so a state that switches off too much fails as well:
  // Save As and Export have to stay on even for a void document.
  const QStringList checked = {"actionSave", "actionImport", "actionAddDict", "actionPrint", "actionExport",
                               "actionViewSource", "actionTools", "actionFieldSetting", "actionDataSpec", "actionSaveAs"};
  for (const Row& row : rows) {
    // Each row writes state.pdf again, and a window opens a path only once, so without a new
    // window the later rows would get the first row's document.
    MakeWindow();
    CRF_Document* document = OpenTemplate(QStringLiteral("state.pdf"), TwoFieldTemplate(1, row.info));
    ASSERT_NE(document, nullptr) << row.what;
    // The template is not encrypted and so carries no permissions of its own. The bits are set on
    // the open document, and the actions are then recomputed explicitly.
    document->SetPermissionsQuietly(row.permissions);
    window->UpdateActions(1);
    for (const QString& name : checked)
      EXPECT_EQ(window->Action(name)->isEnabled(), !row.disabled.contains(name)) << row.what << " " << name.toStdString();
  }
}

TEST_F(WindowTest, PageEditRefusesWhatIsNoPageAndGoesToValidPages) {
  CRF_Document* document = OpenTemplate(QStringLiteral("pages.pdf"), TwoFieldTemplate(3));
  ASSERT_NE(document, nullptr);
  CRF_DocView* view = window->CurrentFrame()->GetDocView();
  struct Row {
    QString typed;
    bool valid;
    int page;  // zero-based page afterwards
  };
  // The rows depend on their order, because a refused entry must leave the page of the row before
  // it. Typing 3 goes to index 2; then 0, the empty text and 4, one past the last page, must all
  // stay there, until 1 moves to index 0.
  const Row rows[] = {{"3", true, 2}, {"0", false, 2}, {"", false, 2}, {"4", false, 2}, {"1", true, 0}};
  for (const Row& row : rows) {
    boxes.clear();
    // setText doesn't emit returnPressed, so the slot is called by hand afterwards.
    window->PageEdit()->setText(row.typed);
    window->on_pageNumberEdit_returnPressed();
    EXPECT_EQ(view->GetCurrentPage(), row.page) << row.typed.toStdString();
    if (row.valid) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u) << row.typed.toStdString();
      EXPECT_EQ(boxes[0].title, QStringLiteral("Prompt"));
      EXPECT_EQ(boxes[0].text, QStringLiteral("Invalid number"));
      // A refusal also puts the current page back into the edit: on index 2 it shows 3 again, not
      // the text that was typed.
      EXPECT_EQ(window->PageEdit()->text(), QString::number(row.page + 1));
    }
  }
}

TEST_F(WindowTest, PageNumbersFollowOpeningAndSwitchingTemplates) {
  // Joins both tool bar texts with a slash, so one comparison catches a page and a count that
  // belong to different templates.
  auto shown = [this] { return (window->PageEdit()->text() + " / " + window->PageCountLabel()->text()).toStdString(); };
  CRF_Document* twelve = OpenTemplate(QStringLiteral("twelve.pdf"), TwoFieldTemplate(12));
  ASSERT_NE(twelve, nullptr);
  EXPECT_EQ(shown(), "1 / 12");
  window->PageEdit()->setText(QStringLiteral("3"));
  window->on_pageNumberEdit_returnPressed();
  ASSERT_EQ(window->CurrentFrame()->GetDocView()->GetCurrentPage(), 2);
  EXPECT_EQ(shown(), "3 / 12");

  // Opened after it, with no scroll since.
  CRF_Document* one = OpenTemplate(QStringLiteral("one.pdf"), TwoFieldTemplate(1));
  ASSERT_NE(one, nullptr);
  // If the numbers changed only on scrolling, the tool bar would still read 3 / 12 here.
  EXPECT_EQ(shown(), "1 / 1");

  // Switching back and forth shows each template's own page.
  window->MdiArea()->setActiveSubWindow(window->SubWindowOfDocument(twelve));
  ASSERT_EQ(window->CurrentFrame()->GetDocument(), twelve);
  // The page chosen before the switch has to come back, so each view keeps its own position and
  // the tool bar reads the one just activated.
  EXPECT_EQ(shown(), "3 / 12");
  window->MdiArea()->setActiveSubWindow(window->SubWindowOfDocument(one));
  EXPECT_EQ(shown(), "1 / 1");

  // The last one closed: no template, no pages.
  window->on_actionClose_triggered();
  // Neither template was changed, so both closes must pass without a question. An unexpected one
  // would be answered with Cancel, and the frame check below would fail.
  window->on_actionClose_triggered();
  ASSERT_EQ(window->CurrentFrame(), nullptr);
  // Without a document the label itself reads /0, with a slash of its own, so the separator added
  // by shown() makes it two.
  EXPECT_EQ(shown(), "0 / /0");
}

TEST_F(WindowTest, TitlesFollowModificationAndTheLastClose) {
  CRF_Document* document = OpenTemplate(QStringLiteral("title.pdf"), TwoFieldTemplate());
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("title.pdf"));
  document->SetChanged(1, 1);
  // A second change must not add a second star to the title.
  document->SetChanged(1, 1);
  EXPECT_EQ(SubWindowTitle(document), QStringLiteral("title.pdf*"));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("title.pdf*"));
  // Calls the window's handler directly, so the titles are tested without a save.
  window->OnDocModifiedStateChanged(document, false);
  EXPECT_EQ(SubWindowTitle(document), QStringLiteral("title.pdf"));
  // Now there is no star left to remove, and the name must not lose its last character instead.
  window->OnDocModifiedStateChanged(document, false);
  EXPECT_EQ(SubWindowTitle(document), QStringLiteral("title.pdf"));
  // The document was changed and never saved, so closing may ask; No lets it go without writing.
  boxAnswers = {QMessageBox::No};
  window->on_actionClose_triggered();
  // Wait runs the event loop, which gives a deferred deletion of the sub-window its chance before
  // the window title is read.
  EXPECT_TRUE(Wait([&] { return window->MdiArea()->subWindowList().isEmpty(); }));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("VELLUM Template Configure"));
  EXPECT_TRUE(window->documents.isEmpty());
}

TEST_F(WindowTest, HostedWindowHidesFileCommandsAndCentresTheToolBar) {
  // Set before MakeWindow, so that the window is built in the hosted state. TearDown releases the
  // application object, so the flag doesn't reach the next test.
  RF_GetApp()->hosted = 1;
  Gridwright* w = MakeWindow();
  for (const char* name : {"actionOpen", "actionSave", "actionImport", "actionExport", "actionAddDict",
                           "actionViewSource", "actionAbout"})
    EXPECT_FALSE(w->Action(name)->isVisible()) << name;
  for (const char* name : {"actionSaveAs", "actionFieldReplace", "actionSetting", "actionFullScreen"})
    EXPECT_TRUE(w->Action(name)->isVisible()) << name;
  auto* bar = w->findChild<QToolBar*>(QStringLiteral("toolBar"));
  ASSERT_NE(bar, nullptr);
  const QList<QAction*> items = bar->actions();
  // An expanding widget at each end shares the free width between the two sides, which is what
  // holds the buttons in the middle.
  for (QAction* end : {items.first(), items.last()}) {
    QWidget* spacer = bar->widgetForAction(end);
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  }
}

TEST_F(WindowTest, ClosingTheWindowAsksTheLastDocumentFirst) {
  CRF_Document* first = OpenTemplate(QStringLiteral("first.pdf"), TwoFieldTemplate());
  CRF_Document* second = OpenTemplate(QStringLiteral("second.pdf"), TwoFieldTemplate());
  ASSERT_TRUE(first && second);
  first->SetChanged(1, 1);
  second->SetChanged(1, 1);
  // Cancel on the first question: both stay.
  boxAnswers = {QMessageBox::Cancel};
  EXPECT_FALSE(window->close());
  // A single box shows that Cancel ends the whole round at once instead of going on to the other
  // document.
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(window->MdiArea()->subWindowList().size(), 2);
  // No for the first question, Cancel for the next: only the last one went.
  boxes.clear();
  boxAnswers = {QMessageBox::No, QMessageBox::Cancel};
  // second.pdf is asked first because it was opened last: No drops it, then Cancel for first.pdf
  // stops the window from closing. The document already dropped doesn't come back.
  EXPECT_FALSE(window->close());
  EXPECT_EQ(boxes.size(), 2u);
  // Lets pending events of the closed sub-window run before the list is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(window->documents, QList<CRF_Document*>{first});
}

TEST_F(WindowTest, OpenFileReportsMissingAndBrokenFilesAndOpensAPathOnce) {
  MakeWindow();
  EXPECT_FALSE(window->OpenFile(home.Path(QStringLiteral("missing.pdf")), 0));
  // An empty path is refused in the same way as a missing file and shows its own box, hence the
  // two boxes below.
  EXPECT_FALSE(window->OpenFile(QString(), 0));
  ASSERT_EQ(boxes.size(), 2u);
  for (const RecordedBox& box : boxes) {
    EXPECT_EQ(box.title, QStringLiteral("Prompt"));
    EXPECT_EQ(box.text, QStringLiteral("File not exist!"));
  }
  boxes.clear();
  // This file exists but can't be read as a PDF, so a different text is expected than for a
  // missing one.
  EXPECT_FALSE(window->OpenFile(WriteFile(QStringLiteral("broken.pdf"), "not a pdf at all"), 0));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Open file failed!"));
  EXPECT_TRUE(window->documents.isEmpty());
  EXPECT_FALSE(hostEvents.contains(QStringLiteral("documentReady")));

  const QString path = WriteFile(QStringLiteral("once.pdf"), TwoFieldTemplate());
  ASSERT_TRUE(window->OpenFile(path, 0));
  EXPECT_EQ(hostEvents.count(QStringLiteral("documentReady")), 1);
  QMdiSubWindow* first = window->MdiArea()->activeSubWindow();
  // A second template has to become active in between; otherwise once.pdf would still be in front,
  // and opening it again would prove nothing about bringing its sub-window back.
  ASSERT_TRUE(window->OpenFile(WriteFile(QStringLiteral("other.pdf"), TwoFieldTemplate()), 0));
  ASSERT_TRUE(window->OpenFile(path, 0));
  EXPECT_EQ(window->documents.size(), 2);
  EXPECT_EQ(window->MdiArea()->activeSubWindow(), first);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("once.pdf"));
}

TEST_F(WindowTest, UrlDocumentsTakeTheirTitleAndReportFailures) {
  TestHttpServer server;
  TestRoute pdf;
  const std::string bytes = TwoFieldTemplate();
  pdf.body = QByteArray(bytes.data(), static_cast<int>(bytes.size()));
  pdf.headers = {{"Content-Type", "application/pdf"}};
  server.SetRoute("/doc.pdf", pdf);
  TestRoute missing;
  missing.status = 404;
  missing.reason = "Not Found";
  missing.body = "{\"success\":false,\"message\":\"no such form\"}";
  server.SetRoute("/missing.pdf", missing);

  Gridwright* w = MakeWindow();
  // The title is found in two steps: documentParams names Visit 1, and titleMap turns that into
  // Baseline visit, which then replaces the file name.
  w->documentParams = QStringLiteral("{\"title\":\"Visit 1\"}");
  w->titleMap.insert(QStringLiteral("Visit 1"), QStringLiteral("Baseline visit"));
  ASSERT_TRUE(w->OpenUrlWithSaveUrl(server.Url(QStringLiteral("/doc.pdf")).toString(), QString()));
  // The download goes on after the call returns, so true means only that it was started; the
  // missing address below returns true as well.
  ASSERT_TRUE(Wait([&] { return !w->documents.isEmpty(); }));
  EXPECT_EQ(SubWindowTitle(w->documents.first()), QStringLiteral("Baseline visit"));
  EXPECT_EQ(hostEvents.count(QStringLiteral("documentReady")), 1);

  // Hosted: one host event, no box.
  RF_GetApp()->hosted = 1;
  hostEvents.clear();
  hostArguments.clear();
  boxes.clear();
  ASSERT_TRUE(w->OpenUrlWithSaveUrl(server.Url(QStringLiteral("/missing.pdf")).toString(), QString()));
  ASSERT_TRUE(Wait([&] { return hostEvents.contains(QStringLiteral("warningMessageBox")); }));
  // Another round of events gives a second report the chance to arrive before the count is
  // checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(hostEvents.count(QStringLiteral("warningMessageBox")), 1);
  // The event's position in hostEvents is also the position of its arguments in hostArguments.
  const QStringList arguments = hostArguments.value(hostEvents.indexOf(QStringLiteral("warningMessageBox")));
  ASSERT_EQ(arguments.size(), 1);
  EXPECT_TRUE(arguments[0].startsWith(QStringLiteral("Download failed: "))) << arguments[0].toStdString();
  EXPECT_TRUE(boxes.empty());
  // The failed download adds no document and leaves the one already open alone.
  EXPECT_EQ(w->documents.size(), 1);
}

// A refused upload, and a cancelled one, leave the template needing a save
// (and its title marked), so closing still asks.
TEST_F(WindowTest, FailedOrCancelledUploadKeepsTheTemplateUnsaved) {
  TestHttpServer server;
  TestRoute pdf;
  const std::string bytes = TwoFieldTemplate();
  pdf.body = QByteArray(bytes.data(), static_cast<int>(bytes.size()));
  server.SetRoute("/doc.pdf", pdf);
  TestRoute refused;
  // The refusal stands only in the JSON body. The route sets no error status, just like the one
  // that serves the PDF, so the designer has to read the answer to notice the failure.
  refused.body = "{\"success\":false,\"status\":\"fail\",\"message\":\"locked by another user\"}";
  server.SetRoute("/save", refused);

  Gridwright* w = MakeWindow();
  ASSERT_TRUE(w->OpenUrlWithSaveUrl(server.Url(QStringLiteral("/doc.pdf")).toString(),
                                    server.Url(QStringLiteral("/save")).toString()));
  ASSERT_TRUE(Wait([&] { return !w->documents.isEmpty(); }));
  CRF_Document* document = w->documents.first();
  document->SetChanged(1, 1);
  EXPECT_EQ(w->SaveCurrentDocument(), 0);
  EXPECT_EQ(document->needSave, 1);
  EXPECT_TRUE(SubWindowTitle(document).endsWith(QLatin1Char('*')));
  bool uploaded = false;
  // Proves that the upload reached the server, so the 0 above comes from the server's answer and
  // not from a failure before sending.
  for (const TestRequest& request : server.Requests())
    if (request.target.startsWith("/save") && request.body.contains("tabula_file")) uploaded = true;
  EXPECT_TRUE(uploaded);

  // Takes the mark away first, so that the cancel below has to set it again; what the refused
  // upload left behind would otherwise satisfy the checks.
  document->SetNeedSave(0);
  EXPECT_FALSE(SubWindowTitle(document).endsWith(QLatin1Char('*')));
  // No running upload is interrupted here: the slot is called directly with the save address and
  // the document's own URL.
  w->urlSaveCanceled(server.Url(QStringLiteral("/save")).toString(), QString::fromUtf16(document->fileURL.c_str(), document->fileURL.get_length()), false);
  EXPECT_EQ(document->needSave, 1);
  EXPECT_TRUE(SubWindowTitle(document).endsWith(QLatin1Char('*')));

  // Closing asks about it (it has a location).
  boxes.clear();
  boxAnswers = {QMessageBox::Cancel};
  // The prepared Cancel makes close() return false, so the document stays open after the question.
  EXPECT_FALSE(w->MdiArea()->subWindowList().first()->close());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Do you want to save before closing?"));
}

// A template whose file refuses the save (marked read-only): the warning,
// then a Save box in the template's folder with its name, never the
// process's working folder; the template stays as it was.
TEST_F(WindowTest, TheSaveBoxAfterARefusedSaveOpensBesideTheTemplate) {
  CRF_Document* document = OpenTemplate(QStringLiteral("locked.pdf"), TwoFieldTemplate());
  ASSERT_NE(document, nullptr);
  const QString path = home.Path(QStringLiteral("locked.pdf"));
  // Read before the refused save, so the last check can tell that not a byte of the template
  // changed.
  const QByteArray before = ReadAll(path);
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  document->SetChanged(1, 1);
  // The core's save dialog hook records its call and returns an empty name, so the attempt ends
  // after that one box and the save reports 0.
  EXPECT_EQ(window->SaveCurrentDocument(), 0);
  // Write permission comes back before the checks, so a failing ASSERT can't leave a read-only
  // file in the temporary home.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(fileCaptions, QStringList{QStringLiteral("Save")});
  // Compares the full path, because a bare locked.pdf would make the dialog start in the working
  // folder of the process.
  EXPECT_EQ(fileStarts, QStringList{QFileInfo(path).absoluteFilePath()});
  EXPECT_EQ(ReadAll(path), before);
}

TEST_F(WindowTest, SaveOfAnUnchangedFileWritesNothing) {
  CRF_Document* document = OpenTemplate(QStringLiteral("same.pdf"), TwoFieldTemplate());
  ASSERT_NE(document, nullptr);
  const QString path = home.Path(QStringLiteral("same.pdf"));
  const QByteArray before = ReadAll(path);
  // Needed besides the bytes, since a save that wrote identical content again would pass the
  // comparison of the bytes alone.
  const QDateTime stamp = QFileInfo(path).lastModified();
  // Nothing to save still counts as success, so the result is 1 and not 0.
  EXPECT_EQ(window->SaveCurrentDocument(), 1);
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(QFileInfo(path).lastModified(), stamp);
}

TEST_F(WindowTest, SavesCarryTheConfigurationAndPassTheChecker) {
  VL_REQUIRE_TOOL("qpdf");
  CRF_Document* document = OpenTemplate(QStringLiteral("saved.pdf"), TwoFieldTemplate());
  ASSERT_NE(document, nullptr);
  // Gives the configuration a word that can be looked for in the saved file.
  ASSERT_TRUE(Frame(document)->ImportDictionaries(WriteFile(QStringLiteral("d.txt"), "Sex\n\tMale\n")));
  EXPECT_EQ(window->SaveCurrentDocument(), 1);
  const QString path = home.Path(QStringLiteral("saved.pdf"));
  QByteArray listing;
  EXPECT_EQ(RunQpdf({QStringLiteral("--check"), path}), 0);
  EXPECT_EQ(RunQpdf({QStringLiteral("--list-attachments"), QStringLiteral("--verbose"), path}, &listing), 0);
  EXPECT_TRUE(listing.contains("__tabula_config__.xml")) << listing.toStdString();
  // The name-tree key is the first word of the listing's entry line.
  const QByteArray key = listing.left(listing.indexOf(" -> "));
  QByteArray shown;
  // qpdf writes the attachment's content to standard output, so Male is looked for in the embedded
  // XML itself and not merely in the list of names.
  EXPECT_EQ(RunQpdf({QStringLiteral("--show-attachment=") + QString::fromUtf8(key), path}, &shown), 0);
  EXPECT_TRUE(shown.contains("name=\"Male\"")) << shown.toStdString();

  // Save As: the suffix is added when missing and kept in capitals.
  struct Row {
    QString typed, written;
  };
  // The name copy becomes copy.pdf, while COPY2.PDF is taken as it is, so the check for the suffix
  // has to ignore case.
  const Row rows[] = {{home.Path(QStringLiteral("copy")), home.Path(QStringLiteral("copy.pdf"))},
                      {home.Path(QStringLiteral("COPY2.PDF")), home.Path(QStringLiteral("COPY2.PDF"))}};
  for (const Row& row : rows) {
    fileAnswers = QStringList{row.typed};
    window->on_actionSaveAs_triggered();
    ASSERT_TRUE(QFileInfo::exists(row.written)) << row.written.toStdString();
    EXPECT_EQ(RunQpdf({QStringLiteral("--check"), row.written}), 0);
    EXPECT_EQ(RunQpdf({QStringLiteral("--list-attachments"), QStringLiteral("--verbose"), row.written}, &listing), 0);
    EXPECT_TRUE(listing.contains("__tabula_config__.xml"));
  }
  EXPECT_FALSE(QFileInfo::exists(home.Path(QStringLiteral("COPY2.PDF.pdf"))));
  // Save As only writes copies here: after both rows the document still goes by the name it was
  // opened under.
  EXPECT_EQ(SubWindowTitle(document), QStringLiteral("saved.pdf"));
}

TEST_F(WindowTest, FailedSaveAsLeavesTheEarlierFile) {
  CRF_Document* document = OpenTemplate(QStringLiteral("src.pdf"), TwoFieldTemplate());
  ASSERT_NE(document, nullptr);
  const QString folder = home.Path(QStringLiteral("locked"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString target = folder + QStringLiteral("/earlier.pdf");
  // Has to be written before the folder is locked, and it needs the folder made just above.
  WriteFile(QStringLiteral("locked/earlier.pdf"), "EARLIER");
  // An immutable folder refuses new files even to root.
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // Reads the folder's flags, adds the immutable bit and writes them back; if the read fails, the
  // second half never runs. Setting the bit takes a file system that stores it and the privilege
  // to change it, so the test is skipped where either is lacking.
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)) {
    ::close(fd);
    GTEST_SKIP() << "the file system keeps no immutable flag";
  }
  // An EXPECT and not an ASSERT, because the lines after it must run in any case: while the flag
  // is set, the temporary home can't be removed.
  EXPECT_EQ(window->SaveAs(target), 0);
  flags &= ~FS_IMMUTABLE_FL;
  ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  // The flag on the folder doesn't protect the content of a file already in it, so a save that
  // wrote straight into the target would have destroyed EARLIER.
  EXPECT_EQ(ReadAll(target), QByteArray("EARLIER"));
}

TEST_F(WindowTest, CloseQuestionOfAModifiedFileDocument) {
  struct Row {
    int answer;
    bool closed;
    bool written;
  };
  // No closes and drops the changes, Cancel keeps the document open, and Yes writes the file
  // before closing.
  const Row rows[] = {{QMessageBox::No, true, false}, {QMessageBox::Cancel, false, false}, {QMessageBox::Yes, true, true}};
  for (const Row& row : rows) {
    MakeWindow();
    // Cleared only after MakeWindow, which deletes the window of the row before. After the Cancel
    // row that window still holds a changed document, and a box it showed on the way out would
    // spoil the count.
    boxes.clear();
    CRF_Document* document = OpenTemplate(QStringLiteral("ask.pdf"), TwoFieldTemplate());
    ASSERT_NE(document, nullptr);
    const QByteArray before = ReadAll(home.Path(QStringLiteral("ask.pdf")));
    document->SetChanged(1, 1);
    boxAnswers = {row.answer};
    const bool closed = window->MdiArea()->subWindowList().first()->close();
    EXPECT_EQ(closed, row.closed) << row.answer;
    // Guards the access to boxes[0]; the exact count follows below, where a failed save would show
    // up as a second box.
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Prompt"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Do you want to save before closing?"));
    EXPECT_EQ(boxes.size(), 1u) << "no failure box";
    // SetChanged only marks the document, so the bytes on disk can differ only if a save rewrote
    // the file.
    EXPECT_EQ(ReadAll(home.Path(QStringLiteral("ask.pdf"))) != before, row.written) << row.answer;
    EXPECT_EQ(window->documents.isEmpty(), row.closed);
  }
}

// A downloaded copy without location asks for a new file; Yes offers the
// save dialog and moves the document there.
TEST_F(WindowTest, NewFileQuestionOffersTheSaveDialog) {
  TestHttpServer server;
  TestRoute pdf;
  const std::string bytes = TwoFieldTemplate();
  pdf.body = QByteArray(bytes.data(), static_cast<int>(bytes.size()));
  server.SetRoute("/doc.pdf", pdf);
  Gridwright* w = MakeWindow();
  ASSERT_TRUE(w->OpenUrlWithSaveUrl(server.Url(QStringLiteral("/doc.pdf")).toString(), QString()));
  ASSERT_TRUE(Wait([&] { return !w->documents.isEmpty(); }));
  CRF_Document* document = w->documents.first();
  // The URL is the document's location. With it emptied, closing asks whether to save as a new
  // file instead of whether to save before closing.
  document->fileURL = vl_widestring();
  ASSERT_TRUE(document->temporaryCopy);
  const QString target = home.Path(QStringLiteral("kept.pdf"));
  boxAnswers = {QMessageBox::Yes};
  // Differs from the name the dialog proposes, so the file found at the end shows that the
  // dialog's answer was used.
  fileAnswers = QStringList{target};
  EXPECT_TRUE(w->MdiArea()->subWindowList().first()->close());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Save file as a new file"));
  // The box opens in the download folder, the copy's own title proposed.
  ASSERT_EQ(fileStarts.size(), 1);
  EXPECT_EQ(QFileInfo(fileStarts[0]).absolutePath(),
            QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).absolutePath());
  EXPECT_EQ(QFileInfo(fileStarts[0]).fileName(), QStringLiteral("doc.pdf"));
  EXPECT_TRUE(QFileInfo::exists(target));
  EXPECT_TRUE(w->documents.isEmpty());
}

TEST_F(WindowTest, DictionaryFilesOfEveryKind) {
  struct Row {
    const char* what;
    QString name;
    QByteArray bytes;
    QString expected;
  };
  // The codec encodes the Chinese row below; the test can't build its table without it, hence the
  // ASSERT.
  QTextCodec* gb = QTextCodec::codecForName("GB18030");
  ASSERT_NE(gb, nullptr);
  // In a txt file the number of leading tabs gives the depth: none starts a dictionary, one a
  // word, two a word below that. Lane has four tabs and no parent at depth three, so it is left
  // out. Orphan comes before any dictionary and is dropped too. In a csv the first line is a
  // heading and is skipped, the first column names a dictionary and the second a word.
  const Row rows[] = {
      {"tab example", "a.txt", "Sex\r\n\tMale\r\n\tFemale\r\nRegion\r\n\tNorth\r\n\t\tTown\r\n\t\t\t\tLane\r\n",
       "Region: North(Town); Sex: Male, Female"},
      {"csv in capitals", "b.CSV", "name,word\r\nColour,\r\n,Red\r\n,Blue\r\n", "Colour: Red, Blue"},
      {"txt keeps its first line", "c.txt", "Colour\r\n\tRed\r\n", "Colour: Red"},
      {"bare line feeds", "d.txt", "Sex\n\tMale\n\tFemale\n", "Sex: Male, Female"},
      {"bare returns", "e.txt", "Sex\r\tMale\r", "Sex: Male"},
      {"byte-order mark", "f.txt", "\xEF\xBB\xBFSex\n\tMale\n", "Sex: Male"},
      {"GB18030", "g.txt", gb->fromUnicode(QStringLiteral("性别\n\t男\n\t女\n")), QStringLiteral("性别: 男, 女")},
      {"separator-only lines and early words", "h.txt", "\tOrphan\n \t \nSex\n\tMale\n", "Sex: Male"},
  };
  for (const Row& row : rows) {
    // Starts each row with a freshly opened dict.pdf, so the dictionaries of earlier rows can't
    // show up in the expected string.
    MakeWindow();
    CRF_Document* document = OpenTemplate(QStringLiteral("dict.pdf"), TwoFieldTemplate());
    ASSERT_NE(document, nullptr);
    // toStdString copies the bytes unchanged, so the byte-order mark and the GB18030 text reach
    // the file as they stand in the table.
    const QString path = WriteFile(row.name, row.bytes.toStdString());
    EXPECT_TRUE(Frame(document)->ImportDictionaries(path)) << row.what;
    EXPECT_EQ(Dictionaries(document), row.expected) << row.what;
    EXPECT_EQ(document->modified, 1) << row.what;
  }
}

TEST_F(WindowTest, ExistingDictionaryIsReplacedOnlyWhenConfirmed) {
  CRF_Document* document = OpenTemplate(QStringLiteral("dict.pdf"), TwoFieldTemplate());
  ASSERT_NE(document, nullptr);
  ASSERT_TRUE(Frame(document)->ImportDictionaries(WriteFile(QStringLiteral("1.txt"), "Sex\n\tMale\nArm\n\tA\n")));
  // The answers follow the order of the file: No for Sex and Yes for Arm. Site is new and needs no
  // question, hence exactly two boxes.
  boxAnswers = {QMessageBox::No, QMessageBox::Yes};
  ASSERT_TRUE(Frame(document)->ImportDictionaries(
      WriteFile(QStringLiteral("2.txt"), "Sex\n\tUnknown\n\t\tDeeper\nArm\n\tB\nSite\n\tX\n")));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, QStringLiteral("Prompt"));
  EXPECT_EQ(boxes[0].text, QStringLiteral("Dictionary name \"Sex\" exists. Do you want replace the dictionary?"));
  // Sex keeps Male and takes over neither Unknown nor the word nested under it. Arm holds B alone,
  // so Yes replaces the whole dictionary and doesn't merge the words.
  EXPECT_EQ(Dictionaries(document), QStringLiteral("Arm: B; Sex: Male; Site: X"));
}

TEST_F(WindowTest, ConfigurationExportsAndImportsBackAndRefusesBadXml) {
  CRF_Document* document = OpenTemplate(QStringLiteral("cfg.pdf"), TwoFieldTemplate());
  ASSERT_NE(document, nullptr);
  ASSERT_TRUE(Frame(document)->ImportDictionaries(WriteFile(QStringLiteral("d.txt"), "Sex\n\tMale\n\tFemale\n")));
  const QString exported = home.Path(QStringLiteral("cfg.xml"));
  // The export's file dialog gets this as its answer, so the command runs as it would from the
  // menu.
  fileAnswers = QStringList{exported};
  window->on_actionExport_triggered();
  ASSERT_TRUE(QFileInfo::exists(exported));
  const QString original = Dictionaries(document);
  ASSERT_EQ(original, QStringLiteral("Sex: Male, Female"));

  CRF_Document* other = OpenTemplate(QStringLiteral("other.pdf"), TwoFieldTemplate());
  ASSERT_NE(other, nullptr);
  // The second document starts without dictionaries, so whatever it lists afterwards came from the
  // exported file.
  EXPECT_TRUE(Frame(other)->ImportFieldConfig(exported));
  EXPECT_EQ(Dictionaries(other), original);
  EXPECT_EQ(other->modified, 1);

  // The whole XML is kept, not just the dictionaries, so any trace of a half-done import would
  // show in the comparison.
  const QString before = ConfigXml(other);
  boxes.clear();
  // dict is never closed and the last tag is cut off, so the text can't be parsed as XML.
  fileAnswers = QStringList{WriteFile(QStringLiteral("bad.xml"), "<config><dict name=\"x\"></config")};
  window->on_actionImport_triggered();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, QStringLiteral("Prompt"));
  EXPECT_EQ(ConfigXml(other).toStdString(), before.toStdString());
  // A path without a file and an empty path both have to return false, like other refused input.
  EXPECT_FALSE(Frame(other)->ImportFieldConfig(home.Path(QStringLiteral("absent.xml"))));
  EXPECT_FALSE(Frame(other)->ImportFieldConfig(QString()));
}

TEST_F(WindowTest, DesignViewDrawsPagesAndItsBarsFollowTheLayout) {
  CRF_Document* document = OpenTemplate(QStringLiteral("view.pdf"), TwoFieldTemplate(3));
  ASSERT_NE(document, nullptr);
  VellumPdfDesigner* frame = Frame(document);
  GridwrightDesignView* view = frame->DesignView();
  QCoreApplication::processEvents();
  window->on_actionFitWidth_toggled(true);
  // The checks in this test tie the numbers to the commands: 4 after fitting the width, 3 after
  // fitting the page.
  ASSERT_EQ(view->GetZoomMode(), 4);
  frame->UpdateScrollBars();
  // Three pages at full width are taller than the view: the vertical bar
  // covers the rest, the horizontal one is not needed.
  EXPECT_FALSE(frame->VerticalBar()->isHidden());
  // The bar's range is the part that doesn't fit: content 2400 high in a view 600 high would give
  // a maximum of 1800.
  EXPECT_EQ(frame->VerticalBar()->maximum(), view->ContentHeight() - view->height());
  EXPECT_TRUE(frame->HorizontalBar()->isHidden());
  const QImage shot = view->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  vl_rect page;
  view->GetPageDeviceRect(page, 0);
  ASSERT_FALSE(page.is_empty());
  // Twenty pixels in from the corner is bare white paper, since the first field starts 100 points
  // from the left edge. Three pixels left of the page is the grey surround. The mask drops the
  // alpha byte.
  EXPECT_EQ(shot.pixel(page.left + 20, page.top + 20) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(shot.pixel(page.left - 3, page.top + 20) & 0xFFFFFF, 0xE0E0E0u);

  // Scrolling through the bar moves the view and the page numbers follow.
  frame->VerticalBar()->setSliderPosition(frame->VerticalBar()->maximum());
  // Acts as a drag by the user does: the slider's position becomes the bar's value, and the view
  // is told.
  frame->VerticalBar()->triggerAction(QAbstractSlider::SliderMove);
  EXPECT_EQ(view->GetCurrentPage(), 2);
  EXPECT_EQ(window->PageEdit()->text(), QStringLiteral("3"));
  // The bottom shows index 2, the last of three pages, so going forward is off and going back to
  // the first page is on.
  EXPECT_FALSE(window->Action("actionNextPage")->isEnabled());
  EXPECT_TRUE(window->Action("actionFirstPage")->isEnabled());

  window->on_actionFitPage_toggled(true);
  frame->UpdateScrollBars();
  EXPECT_EQ(view->GetZoomMode(), 3);
  // A page that fits whole leaves nothing to scroll sideways.
  EXPECT_TRUE(frame->HorizontalBar()->isHidden());
}

TEST_F(WindowTest, CtrlTwoTogglesTheLabelsAndDropsOpenOnlyPdfFiles) {
  CRF_Document* document = OpenTemplate(QStringLiteral("keys.pdf"), TwoFieldTemplate());
  ASSERT_NE(document, nullptr);
  VellumPdfDesigner* frame = Frame(document);
  // Two presses make a full round: the first turns the mode to 1 and checks the type action, the
  // second returns to 0 and the name action.
  for (int expected : {1, 0}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier);
    // Sent straight to the frame, so the result doesn't depend on which widget has the keyboard
    // focus.
    QCoreApplication::sendEvent(frame, &press);
    EXPECT_EQ(window->fieldLabelMode, expected);
    EXPECT_EQ(window->Action(expected ? "actionFieldLabelType" : "actionFieldLabelName")->isChecked(), true);
  }
  EXPECT_TRUE(window->GetFieldJson(QStringLiteral("name")).contains(QStringLiteral("name")));

  struct Row {
    QString name;
    bool opens;
  };
  // Both files hold the same valid PDF, so only the name can make the difference: txt is refused,
  // and the suffix in capitals is accepted.
  const Row rows[] = {{"notes.txt", false}, {"CAPS.PDF", true}};
  for (const Row& row : rows) {
    const QString path = WriteFile(row.name, TwoFieldTemplate());
    const int before = window->documents.size();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    EXPECT_EQ(window->OpenDropped(&data), row.opens) << row.name.toStdString();
    EXPECT_EQ(window->documents.size(), before + (row.opens ? 1 : 0)) << row.name.toStdString();
  }
}

TEST_F(WindowTest, FieldJsonIsEmptyWithoutDocument) {
  MakeWindow();
  // With no template open there is nothing to look the field up in, and the call has to return an
  // empty string.
  EXPECT_TRUE(window->GetFieldJson(QStringLiteral("name")).isEmpty());
}

// Yes for a server document that is not the current one uploads that
// document, not the current one.
TEST_F(WindowTest, YesOnAServerDocumentUploadsThatDocument) {
  TestHttpServer server;
  TestRoute pdf;
  const std::string bytes = TwoFieldTemplate();
  pdf.body = QByteArray(bytes.data(), static_cast<int>(bytes.size()));
  // Both addresses serve the same bytes, so the content of an upload couldn't tell the documents
  // apart; their separate save addresses can.
  server.SetRoute("/one.pdf", pdf);
  server.SetRoute("/two.pdf", pdf);
  TestRoute accepted;
  accepted.body = "{\"success\":true,\"status\":\"success\"}";
  server.SetRoute("/save1", accepted);
  server.SetRoute("/save2", accepted);
  Gridwright* w = MakeWindow();
  ASSERT_TRUE(w->OpenUrlWithSaveUrl(server.Url(QStringLiteral("/one.pdf")).toString(),
                                    server.Url(QStringLiteral("/save1")).toString()));
  ASSERT_TRUE(Wait([&] { return w->documents.size() == 1; }));
  ASSERT_TRUE(w->OpenUrlWithSaveUrl(server.Url(QStringLiteral("/two.pdf")).toString(),
                                    server.Url(QStringLiteral("/save2")).toString()));
  ASSERT_TRUE(Wait([&] { return w->documents.size() == 2; }));
  // The list keeps the order of opening, so index 0 is one.pdf, while two.pdf, opened later, is
  // the current document.
  CRF_Document* first = w->documents[0];
  first->SetChanged(1, 1);
  ASSERT_NE(w->CurrentFrame()->GetDocument(), first);
  boxAnswers = {QMessageBox::Yes};
  ASSERT_TRUE(w->SubWindowOfDocument(first)->close());
  QStringList targets;
  for (const TestRequest& request : server.Requests())
    if (request.method == "POST") targets.append(QString::fromLatin1(request.target));
  EXPECT_EQ(targets, QStringList{"/save1"});
  EXPECT_EQ(w->documents.size(), 1);
}
