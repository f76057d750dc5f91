// Saving a record, the record actions, photos, the upload and end-of-run
// slots and the image-record slots of the main window, on a small project
// in the data tree with a two-field form, the real reader and qpdf as the
// oracle of the written files.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <functional>

#include "app/browser/update/zor_update_flow.h"
#include "app/offline/window/quillpad_ui.h"
#include "app/offline/window/tests/window_test_support.h"
#include "app/offline/window/zor_image_viewer.h"
#include "app/offline/zor_records.h"
#include "app/offline/zor_store.h"
#include "app/viewer/vellum_capture.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/modules/Signature/sg_apply.h"
#include "reader/modules/Signature/sg_module.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_render_oracle.h"

namespace {

// Loopback address for tests that need no answer from a server. The stored "server" setting is
// overwritten with a TestHttpServer's own address in the tests that look at requests. The record
// tests keep this constant, because it is also part of the key that finds the data folder.
const QString kServer = QStringLiteral("http://127.0.0.1:9");
const QString kUser = QStringLiteral("site01");
const QString kProject = QStringLiteral("p1");

// A form as a form library writes it: two text fields, each a field
// dictionary with one kid widget that carries an appearance.
QByteArray TwoFieldForm(bool readOnly = false) {
  // Bit 1 of a field's /Ff entry is the PDF read-only flag, so with readOnly set neither field can
  // be filled. The completion test relies on this to get a form with nothing left to fill.
  const std::string flags = readOnly ? " /Ff 1" : "";
  // Object numbers are the positions in this list, counted from 1: the page is third and is
  // referred to as "3 0 R", the font is ninth and is "9 0 R". An object inserted anywhere but at
  // the end shifts every later number, and all references to them must move with it.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [6 0 R 8 0 R] >>",
      "<< /Fields [5 0 R 7 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 9 0 R >> >> >>",
      "<< /FT /Tx /T (name) /Kids [6 0 R] /DA (/Helv 12 Tf 0 g)" + flags + " >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /P 3 0 R /Rect [20 150 280 180] /F 4 /AP << /N 10 0 R >> >>",
      "<< /FT /Tx /T (age) /Kids [8 0 R] /DA (/Helv 12 Tf 0 g)" + flags + " >>",
      "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /P 3 0 R /Rect [20 100 280 130] /F 4 /AP << /N 11 0 R >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 260 30] /Length 0 >>\nstream\n\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 260 30] /Length 0 >>\nstream\n\nendstream",
  };
  return QByteArray::fromStdString(vl_oracle::classic_pdf(objects, "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"));
}

// The value must be a map or a list at the top, since QJsonDocument makes an empty document of
// anything else. Map keys come out in sorted order, so the same data gives the same bytes.
QByteArray Json(const QVariant& value) {
  return QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact) + '\n';
}

// A missing file, damaged JSON and a top-level object all come back as an empty list. Tests that
// must tell an untouched index from an emptied one compare FileBytes before and after instead.
QVariantList ReadList(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).toVariant().toList();
}

// A file that cannot be opened reads as empty bytes, so a check that the result contains some text
// also fails when the file is missing.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, so tests can place a file anywhere in the data tree in one call.
// The file is closed when the function returns, so the window can open it straight after. The
// target itself must not be a folder: tests that put a file in a folder's place remove the folder
// first.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The exit code stays -1 when the program could not be started or did not end within 30 seconds,
// so a comparison with 0 fails in those cases too. The text is all of standard output followed by
// all of standard error, not the two in the order they were written.
struct ToolRun {
  int exitCode = -1;
  QString out;
};
ToolRun RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  ToolRun run;
  if (!process.waitForFinished(30000)) return run;
  run.exitCode = process.exitCode();
  run.out = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
  return run;
}

// The Info dictionary of the file's trailer as qpdf shows it.
QString InfoDictionary(const QString& path) {
  const ToolRun trailer = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=trailer"), path});
  // Two runs are needed because the trailer holds only a reference. With "/Info 12 0 R" in the
  // trailer the pattern captures 12, and the second run shows object 12. Without such a reference
  // the result is empty, and the callers' contains checks fail.
  const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("/Info (\\d+) 0 R")).match(trailer.out);
  if (!match.hasMatch()) return QString();
  return RunTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + match.captured(1), path}).out;
}

// Every modal box or dialog that opens is answered: its text is kept and
// the answer function presses something.
class Answerer {
 public:
  using Answer = std::function<void(QWidget*)>;
  // A modal box runs its own event loop and blocks the call that opened it, so the answer has to
  // come from a timer, which still fires inside that loop. An Answerer must therefore exist before
  // the call under test, and it stops answering when it goes out of scope.
  explicit Answerer(Answer answer) : answer(std::move(answer)) {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // The timer fires every 10 ms and can find the same box still open, so a box already
      // answered is passed over and its text is kept once. The QPointer turns null when the box is
      // deleted, so a later box at the same address still counts as a new one.
      if (!modal || modal == last) return;
      last = modal;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // The text is taken before the answer runs, because the click may close the box. Only
        // message boxes add to the lists: another dialog is answered but leaves no text, so the
        // tests' counts are counts of messages.
        texts << box->text();
        formats << box->textFormat();
      }
      // Written with this-> because the constructor's parameter has the same name. The parameter
      // was moved from and is not captured, the member holds the function.
      this->answer(modal);
    });
    timer.start(10);
  }
  QStringList texts;
  QList<Qt::TextFormat> formats;

 private:
  Answer answer;
  QTimer timer;
  QPointer<QWidget> last;
};

// A message box without the wanted button is rejected instead of left open, since an unanswered
// modal would block the test for good. Other dialogs are always rejected, so a test that wants one
// accepted has to find and press its button itself.
void Press(QWidget* modal, QMessageBox::StandardButton button) {
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    if (QAbstractButton* b = box->button(button)) {
      b->click();
      return;
    }
    box->reject();
  } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    // A file dialog asking for another name: cancelled.
    dialog->reject();
  }
}

// For buttons with their own labels, which have no standard button to ask for. The label must
// match exactly, and a box without it is rejected so that the test goes on.
void PressText(QWidget* modal, const QString& text) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (!box) return;
  for (QAbstractButton* b : box->buttons())
    if (b->text() == text) {
      b->click();
      return;
    }
  box->reject();
}

class RecordActionsTest : public OfflineWindowTest {
 protected:
  // The order matters: the settings, the forms list, the blank form and the project list are all
  // on disk before the window is built, because the window picks its project and centre while it
  // is constructed. The two assertions after that stop a test that would otherwise run on no
  // project at all.
  void SetUp() override {
    OfflineWindowTest::SetUp();
    QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
    settings.setValue(QStringLiteral("server"), kServer);
    settings.setValue(QStringLiteral("user"), kUser);
    settings.setValue(QStringLiteral("user_type"), 1);
    settings.setValue(QStringLiteral("project_id"), kProject);
    settings.setValue(QStringLiteral("center_id"), QStringLiteral("c1"));
    settings.sync();
    projectDir = ZOR_GetProjectDataDir(kServer, kUser, kProject, true);
    ASSERT_FALSE(projectDir.isEmpty());
    QVariantList forms;
    // Both forms use the same blank file and differ in their type. F1 is the visit form that
    // visitItem names; F9, found by its afid "a9", is the one the follow-up tests add.
    forms << QVariantMap{{"RZBH", "F1"}, {"version", "1"}, {"name", "Vitals"}, {"certified_name", "vitals.pdf"},
                         {"gcp_form_type", 2}, {"afid", "a1"}};
    forms << QVariantMap{{"RZBH", "F9"}, {"version", "1"}, {"name", "Follow-up"}, {"certified_name", "vitals.pdf"},
                         {"gcp_form_type", 9}, {"afid", "a9"}};
    ASSERT_TRUE(WriteBytes(projectDir + "/forms.json", Json(forms)));
    blank = projectDir + "/forms/vitals.pdf";
    ASSERT_TRUE(WriteBytes(blank, TwoFieldForm()));
    subject = QVariantMap{{"dm_id", "s1"}, {"AD", "S01"}, {"NAME", "Li"}, {"ps_id", "ps1"}, {"SUBJID", "001"}};
    // A visit entry as the list holds it before anything was filled in: it has no taid, so no
    // record file belongs to it yet. The taid is allotted with the first save, and the tests read
    // it back from the index.
    visitItem = QVariantMap{{"item_type", 1}, {"RZBH", "F1"}, {"form_version", "1"}, {"name", "Vitals"},
                            {"VISITNUM", 1}, {"VISITNAME", "Screening"}, {"period", 1}, {"sequence", 0},
                            {"gcp_form_type", 2}, {"record_action", 0}};
    // The window's own navigation keeps the stored project and centre only
    // when the downloaded project list has them.
    ASSERT_TRUE(WriteBytes(ZOR_GetUserDataDir(kServer, kUser, true) + "/projects.json",
                           R"([{"project_id":"p1","STUDNAME":"Study One","trial_group":"",)"
                           R"("centers":[{"tc_id":"c1","CENTID":"01","CENTNAME":"North"}]}])"
                           "\n"));
    window = std::make_unique<Quillpad>();
    ASSERT_EQ(window->projectComboBox->currentData().toMap().value("project_id").toString(), kProject);
    ASSERT_EQ(window->centerComboBox->currentData().toMap().value("tc_id").toString(), QStringLiteral("c1"));
    // The current subject travels as a dynamic property of this button. Tests stand for "no
    // subject chosen" by setting an empty map here.
    window->btnSwitchSubject->setProperty("subject", subject);
    window->resize(1000, 700);
    window->show();
    // StandIns is virtual and is asked here, not in a constructor, so a derived fixture's answer
    // counts. When it says false the window's own connections stay, and log, refreshed and updates
    // stay empty.
    if (!StandIns()) return;
    // These tests are about the actions alone: the list's own members,
    // which answer these signals in the program, give way to stand-ins
    // that record them and add plain rows.
    QObject::disconnect(window.get(), &Quillpad::recordRowAppendRequested, window.get(), nullptr);
    QObject::disconnect(window.get(), &Quillpad::visitSelectionRequested, window.get(), nullptr);
    QObject::disconnect(window.get(), &Quillpad::recordListRefreshRequested, window.get(), nullptr);
    QObject::disconnect(window.get(), &Quillpad::recordItemUpdateRequested, window.get(), nullptr);
    QObject::disconnect(window.get(), &Quillpad::projectListReloadRequested, window.get(), nullptr);
    QObject::connect(window.get(), &Quillpad::recordRowAppendRequested, [this](const QVariantMap& data, const QString& label) {
      auto* item = new QListWidgetItem(label, window->trialRecordListWidget);
      item->setData(Qt::UserRole, data);
    });
    QObject::connect(window.get(), &Quillpad::visitSelectionRequested,
                     [this](const QString& visit) { log << QStringLiteral("visit ") + visit; });
    // A refresh without a record to select is logged as "refresh " with the blank at the end,
    // which is the form the expectations use. The whole map is kept as well, for tests that
    // compare the taid.
    QObject::connect(window.get(), &Quillpad::recordListRefreshRequested, [this](const QVariantMap& select) {
      log << QStringLiteral("refresh ") + select.value("record_name").toString();
      refreshed << select;
    });
    QObject::connect(window.get(), &Quillpad::recordItemUpdateRequested, [this](int type, const QVariantMap& record) {
      updates << qMakePair(type, record);
    });
    QObject::connect(window.get(), &Quillpad::projectListReloadRequested, [this] { log << QStringLiteral("projects"); });
  }
  // False: the window's own record list answers the actions.
  virtual bool StandIns() const { return true; }
  // Runs even when an assertion in SetUp failed before the window existed, hence the check for
  // null. The window goes before the base fixture is torn down, which also ends the lambda
  // connections that write into this fixture's members.
  void TearDown() override {
    // A record whose save failed stays changed: closing would ask.
    if (window)
      if (CRF_Document* document = window->reader->CurrentFrameDocument()) {
        document->SetChanged(0, 0);
        document->SetNeedSave(0);
      }
    window.reset();
    OfflineWindowTest::TearDown();
  }
  // The real signature module in place of the test table's stand-in.
  CSG_Module* InstallSignatureModule() {
    // The old module leaves the table before it is deleted, so the table never holds a dead
    // pointer. If the new one cannot be made the entry stays absent and the caller gets null. The
    // returned pointer is the one in the reader's table, so callers must not delete it.
    delete window->reader->modules.take("module_signature");
    IRF_Module* module = CSG_Module::Create(window->reader);
    if (!module) return nullptr;
    window->reader->modules.insert("module_signature", module);
    return SG_GetModule(window->reader);
  }

  // Opens the file in the reader as the record list does, with the context.
  CRF_Document* Open(const QString& path, const QVariantMap& item) {
    // Sets by hand the context a save works from: server, user, project, centre, group, subject
    // and item. STUDYID and the subject's SUBJID come out again in the Info dictionary of the
    // saved file.
    window->openServer = kServer;
    window->openUser = kUser;
    window->openProject = QVariantMap{{"project_id", kProject}, {"STUDYID", "ST-1"}};
    window->openCenter = QVariantMap{{"tc_id", "c1"}, {"CENTID", "01"}};
    window->openGroup = QStringLiteral("A");
    window->openSubject = subject;
    window->openItem = item;
    window->reader->SetReadOnly(false);
    if (!window->reader->OpenFile(path, 0)) return nullptr;
    // Taken from the reader after the file is open, so it has the reader's own form of the path.
    // It ties the context to this document: when it names another file, a signed version reopened
    // later is refused as not being the record's form.
    window->openRecordFile = window->currentDocumentPath();
    QCoreApplication::processEvents();
    return window->reader->CurrentFrameDocument();
  }
  // Sets the field by its full name through the reader and lets pending events run, so that the
  // document's changed state is settled before the caller looks at it or saves.
  void Fill(const QString& name, const QString& value) {
    window->reader->SetFieldValues(QVariantMap{{name, value}});
    QCoreApplication::processEvents();
  }
  QString TrialIndex() const { return projectDir + "/local_trial_records.json"; }
  QString DocumentPath() const { return window->currentDocumentPath(); }
  // Appends the row without selecting it. The record actions work on the current row, so callers
  // set it themselves.
  void AddRow(const QVariantMap& data) {
    auto* item = new QListWidgetItem(data.value("record_name").toString(), window->trialRecordListWidget);
    item->setData(Qt::UserRole, data);
  }

  QString projectDir, blank;
  QVariantMap subject, visitItem;
  std::unique_ptr<Quillpad> window;
  QStringList log;
  QList<QVariantMap> refreshed;
  QList<QPair<int, QVariantMap>> updates;
};

// ---- saving ------------------------------------------------------------------------------------------

TEST_F(RecordActionsTest, VisitItemIsSavedAsItsRecordFileOnceThenInPlaceWithTheHeaderStampedOnce) {
  VL_REQUIRE_TOOL("qpdf");
  const QByteArray blankBytes = FileBytes(blank);
  // Opened from the blank form, not from a record file, so the first save has to make the index
  // entry and the record's file before it can write. The document then continues on the new file,
  // which the path comparison below checks.
  CRF_Document* document = Open(blank, visitItem);
  ASSERT_NE(document, nullptr);
  Fill(QStringLiteral("name"), QStringLiteral("Alice"));
  ASSERT_TRUE(document->IsModified());
  window->on_btnSave_clicked();

  const QVariantList index = ReadList(TrialIndex());
  ASSERT_EQ(index.size(), 1);
  const QVariantMap entry = index.first().toMap();
  const QString target = ZOR_GetTrialRecordFilePath(kServer, kUser, kProject, entry.value("taid").toString(), false);
  EXPECT_EQ(QFileInfo(DocumentPath()).absoluteFilePath(), QFileInfo(target).absoluteFilePath());
  EXPECT_EQ(FileBytes(blank), blankBytes) << "the blank form is never written";
  EXPECT_FALSE(document->IsModified());
  // is_modified 1 marks a record with local changes; the slot for a successful upload sets it back
  // to 0.
  EXPECT_EQ(entry.value("is_modified").toInt(), 1);
  EXPECT_EQ(entry.value("is_completed").toInt(), 0) << "one of two fields is empty";
  EXPECT_EQ(RunTool("qpdf", {"--check", target}).exitCode, 0);
  QString info = InfoDictionary(target);
  EXPECT_TRUE(info.contains("/project_id (p1)")) << info.toStdString();
  EXPECT_TRUE(info.contains("/STUDYID (ST-1)")) << info.toStdString();
  EXPECT_TRUE(info.contains("/SUBJID (001)")) << info.toStdString();
  if (vl_test::oracle_present("pdfinfo")) {
    const ToolRun pdfinfo = RunTool("pdfinfo", {"-custom", target});
    EXPECT_TRUE(pdfinfo.out.contains(QRegularExpression("project_id:\\s+p1"))) << pdfinfo.out.toStdString();
  }
  ASSERT_FALSE(updates.isEmpty());
  EXPECT_EQ(updates.last().first, 1);

  // Second save: in place, the header kept although the subject changed,
  // and complete now.
  const QByteArray firstSave = FileBytes(target);
  // The subject's number is changed between the saves to show whether the header is stamped again.
  // The second file must still say 001; "changed" there would mean that the stamp ran on every
  // save.
  window->openSubject.insert("SUBJID", "changed");
  Fill(QStringLiteral("age"), QStringLiteral("42"));
  window->on_btnSave_clicked();
  EXPECT_EQ(QFileInfo(DocumentPath()).absoluteFilePath(), QFileInfo(target).absoluteFilePath());
  EXPECT_NE(FileBytes(target), firstSave);
  EXPECT_EQ(FileBytes(blank), blankBytes);
  EXPECT_EQ(ReadList(TrialIndex()).size(), 1);
  EXPECT_EQ(RunTool("qpdf", {"--check", target}).exitCode, 0);
  info = InfoDictionary(target);
  EXPECT_TRUE(info.contains("/SUBJID (001)")) << info.toStdString();
  EXPECT_TRUE(FileBytes(target).contains("42"));
  // Typed text fields never count as complete (only signed, handwritten,
  // read-only, N/A or void fields do).
  EXPECT_TRUE(DebugLines().contains("IsFormCompleted = false"));
  EXPECT_EQ(ReadList(TrialIndex()).first().toMap().value("is_completed").toInt(), 0);
}

TEST_F(RecordActionsTest, CompleteFormSetsTheCompletionAndAnOpenFieldClearsIt) {
  VL_REQUIRE_TOOL("qpdf");
  // Every field read-only: nothing is left to fill.
  ASSERT_TRUE(WriteBytes(blank, TwoFieldForm(true)));
  CRF_Document* document = Open(blank, visitItem);
  ASSERT_NE(document, nullptr);
  // No field can be filled here, so the document is marked changed by hand. Without this the save
  // would have nothing to do, as the test for an unchanged document shows, and no index entry
  // would appear.
  document->SetChanged(1, 1);
  window->on_btnSave_clicked();
  EXPECT_TRUE(DebugLines().contains("IsFormCompleted = true"));
  QVariantMap entry = ReadList(TrialIndex()).first().toMap();
  EXPECT_EQ(entry.value("is_completed").toInt(), 1);
  EXPECT_FALSE(entry.value("complete_date").toString().isEmpty());
  const QString target = ZOR_GetTrialRecordFilePath(kServer, kUser, kProject, entry.value("taid").toString(), false);
  EXPECT_EQ(RunTool("qpdf", {"--check", target}).exitCode, 0);

  // The same record with an open field again: saved incomplete.
  window->reader->CloseDocumentWindow(document);
  // The file is replaced only after its document is closed. The index entry still says completed
  // at this point, so the second save must actively clear both the flag and the date, not merely
  // leave them unset.
  ASSERT_TRUE(WriteBytes(target, TwoFieldForm(false)));
  document = Open(target, visitItem);
  ASSERT_NE(document, nullptr);
  Fill(QStringLiteral("name"), QStringLiteral("Bob"));
  window->on_btnSave_clicked();
  entry = ReadList(TrialIndex()).first().toMap();
  EXPECT_EQ(entry.value("is_completed").toInt(), 0);
  EXPECT_TRUE(entry.value("complete_date").toString().isEmpty());
  EXPECT_EQ(RunTool("qpdf", {"--check", target}).exitCode, 0);
}

// A save with nothing changed must not even create the index: the visit stays without a taid, and
// no row update is sent.
TEST_F(RecordActionsTest, UnchangedDocumentIsNotWritten) {
  ASSERT_NE(Open(blank, visitItem), nullptr);
  window->on_btnSave_clicked();
  EXPECT_FALSE(QFileInfo::exists(TrialIndex()));
  EXPECT_TRUE(updates.isEmpty());
}

// The stages at which a save can break: finding or making the index entry, the check for a signing
// in progress, replacing an existing record file, and writing a record that was only just created.
// The last also has to undo the entry it made.
enum class SaveFault { NoLocalRecord, SigningRefused, WriteFails, FirstWriteFails };

class SaveFailureTest : public RecordActionsTest, public ::testing::WithParamInterface<SaveFault> {};

TEST_P(SaveFailureTest, KeepsTheChangesLeavesTheIndexAndSaysSo) {
  CSG_Module* module = nullptr;
  if (GetParam() == SaveFault::SigningRefused) {
    module = InstallSignatureModule();
    ASSERT_NE(module, nullptr);
  }
  QString path = blank;
  QVariantMap item = visitItem;
  if (GetParam() == SaveFault::NoLocalRecord) {
    // forms.json has F1 and F9 only, so no form matches this item and no local record can be made
    // for it.
    item.insert("RZBH", "unknown");
  } else if (GetParam() == SaveFault::WriteFails) {
    // A record form opened from its file; its folder then turns into a
    // file, so the write cannot be put in place.
    path = projectDir + "/records/t9.pdf";
    ASSERT_TRUE(WriteBytes(path, TwoFieldForm()));
    ASSERT_TRUE(WriteBytes(projectDir + "/local_records.json",
                           Json(QVariantList{QVariantMap{{"taid", "t9"}, {"record_name", "R"}, {"is_modified", 0}}})));
    item = QVariantMap{{"item_type", 3}, {"taid", "t9"}, {"record_name", "R"}};
  }
  CRF_Document* document = Open(path, item);
  ASSERT_NE(document, nullptr);
  Fill(QStringLiteral("name"), QStringLiteral("Alice"));
  // Read before the save, so that the failed write can be checked byte for byte. Reading the list
  // would not do, because a rewritten index could hold equal entries.
  const QByteArray recordsIndex = FileBytes(projectDir + "/local_records.json");
  if (GetParam() == SaveFault::WriteFails) {
    // Done after the document is open, because opening needs the file. From here on the record's
    // path runs through a plain file, so nothing can be created or renamed there.
    ASSERT_TRUE(QDir(projectDir + "/records").removeRecursively());
    ASSERT_TRUE(WriteBytes(projectDir + "/records", "not a folder"));
  }
  const QString temporary = RF_GetPrivateTempDir();
  if (GetParam() == SaveFault::FirstWriteFails) {
    // The visit's first save: its record's copy of the blank form is made,
    // then every write through the private temporary folder fails.
    ASSERT_FALSE(temporary.isEmpty());
    ASSERT_TRUE(QDir(temporary).removeRecursively());
    ASSERT_TRUE(WriteBytes(temporary, "not a folder"));
  }
  // Set only around the save: filling the field must work first, and closing the document in
  // TearDown must not meet a signing in progress.
  if (module) module->signing = true;
  Answerer answerer([](QWidget* modal) { Press(modal, QMessageBox::Ok); });
  EXPECT_FALSE(window->saveCurrentRecord());
  if (module) module->signing = false;
  if (GetParam() == SaveFault::FirstWriteFails) {
    // The file standing in the temporary folder's place is removed at once, so that later steps
    // and tests can have the folder again. The assertion also shows that the save did not replace
    // it.
    ASSERT_TRUE(QFile::remove(temporary));
    // The entry made for the save went again, with its copy of the form.
    EXPECT_TRUE(ReadList(TrialIndex()).isEmpty());
    EXPECT_TRUE(QDir(projectDir + "/trial_records").entryList(QDir::Files).isEmpty());
  }
  EXPECT_TRUE(document->IsModified()) << "the changes are still offered for saving";
  ASSERT_FALSE(answerer.texts.isEmpty());
  EXPECT_TRUE(answerer.texts.last().startsWith("The record could not be saved")) << answerer.texts.last().toStdString();
  EXPECT_TRUE(updates.isEmpty());
  if (GetParam() == SaveFault::WriteFails) {
    EXPECT_EQ(FileBytes(projectDir + "/local_records.json"), recordsIndex);
  } else {
    // No trial record was made, or the one made was not marked saved.
    for (const QVariant& entry : ReadList(TrialIndex())) EXPECT_EQ(entry.toMap().value("fill_flag").toInt(), 0);
    // The document stays on the blank form, so a further save is again a first save and not a
    // write to a file that has no index entry.
    EXPECT_EQ(QFileInfo(DocumentPath()).absoluteFilePath(), QFileInfo(blank).absoluteFilePath());
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFailureTest,
                         ::testing::Values(SaveFault::NoLocalRecord, SaveFault::SigningRefused, SaveFault::WriteFails,
                                           SaveFault::FirstWriteFails));

TEST_F(RecordActionsTest, FinishedSignatureSavesTheRecordAfterTheRefusedSaveWhileSigning) {
  CSG_Module* module = InstallSignatureModule();
  ASSERT_NE(module, nullptr);
  CRF_Document* document = Open(blank, visitItem);
  ASSERT_NE(document, nullptr);
  Fill(QStringLiteral("name"), QStringLiteral("Alice"));
  // With the flag set the reader's save returns 0. The signatureFinished event then has to clear
  // the flag before it saves; in the other order its own save would be refused as well, and the
  // document would stay modified.
  module->signing = true;
  EXPECT_EQ(window->reader->SaveCurrentDocument(), 0) << "the reader refuses its own save while signing";
  window->reader->RaiseHostEvent(QStringLiteral("signatureFinished"));
  EXPECT_FALSE(module->signing);
  EXPECT_FALSE(document->IsModified());
  ASSERT_EQ(ReadList(TrialIndex()).size(), 1);
}

// A signing closes the record's document and reopens its signed version
// from a file in the private temporary folder. When the closed document was
// the open record, the reopened one is saved as the record, over the
// record's own file; a document read from another file is never written as
// the record.
struct ReopenCase {
  const char* name;
  int itemType;        // 3 a record form, 1 a visit's record
  bool fromTheRecord;  // the signing closed the open record's document
};
// GoogleTest finds this by the argument's type and prints the case's name when a test fails,
// instead of the bytes of the structure.
void PrintTo(const ReopenCase& c, std::ostream* os) { *os << c.name; }

class SignedReopenTest : public RecordActionsTest, public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(SignedReopenTest, OnlyTheRecordsSignedVersionIsSavedAsTheRecord) {
  VL_REQUIRE_TOOL("qpdf");
  const ReopenCase& c = GetParam();
  QString path;
  QVariantMap item;
  QString index;
  if (c.itemType == 3) {
    path = projectDir + "/records/t9.pdf";
    index = projectDir + "/local_records.json";
    ASSERT_TRUE(WriteBytes(index, Json(QVariantList{QVariantMap{{"taid", "t9"}, {"record_name", "R"}, {"is_modified", 0}}})));
    item = QVariantMap{{"item_type", 3}, {"taid", "t9"}, {"record_name", "R"}};
  } else {
    // A visit's record made already (as Ops > Append makes one).
    path = projectDir + "/trial_records/t8.pdf";
    index = TrialIndex();
    QVariantMap entry = visitItem;
    // item_type belongs to the rows of the list and not to the index, so it is taken out. The
    // subject's dm_id, the taid and the flags make the rest an entry for this visit with no save
    // yet; the signed version must land in its file and not in a new record.
    entry.remove("item_type");
    entry.insert("taid", "t8");
    entry.insert("dm_id", "s1");
    entry.insert("is_modified", 0);
    entry.insert("fill_flag", 0);
    entry.insert("is_completed", 0);
    ASSERT_TRUE(WriteBytes(index, Json(QVariantList{entry})));
    item = visitItem;
  }
  ASSERT_TRUE(WriteBytes(path, TwoFieldForm()));
  const QByteArray recordBytes = FileBytes(path);
  CRF_Document* document = Open(path, item);
  ASSERT_NE(document, nullptr);
  // Makes the context name another file than the one open in the reader. The signing then closes a
  // document that is not the open record, and this has to show in the reopened one.
  if (!c.fromTheRecord) window->openRecordFile = projectDir + "/records/another.pdf";
  Fill(QStringLiteral("name"), QStringLiteral("Alice"));

  // The signed version as a signing writes it: the filled form in a new
  // file of the private temporary folder; the document's window closed and
  // the file reopened in its place.
  const QString output = RF_Md5OfDataViaTempFile(QString());
  // Used here for the path it returns, a new file in the private temporary folder, which is where
  // a signed version is expected to come from.
  ASSERT_FALSE(output.isEmpty());
  ASSERT_EQ(document->SaveCopyAs(RF_QStringToWideString(output)), 1);
  // Both marks are cleared because the document's window is about to be closed, and a changed
  // document would ask about saving. The filled value is already in the copy.
  document->SetChanged(0, 0);
  document->SetNeedSave(0);
  SG_ReopenRequest request;
  request.path = RF_QStringToWideString(output);
  // The old path is copied into the request before the view is closed, because the document
  // pointer must not be used after that. It is what connects the reopened file with the document
  // it replaces.
  request.oldPath = document->path;
  window->reader->CloseSignedDocumentView(document);
  CRF_Document* reopened = window->reader->OpenSignedDocument(request);
  ASSERT_NE(reopened, nullptr);
  // The reopened file equals what is on disk, so it would count as unchanged and the save would
  // skip it. The mark makes it a document with something to save.
  reopened->SetNeedSave(1);
  EXPECT_EQ(reopened->savesOnlyInPlace, c.fromTheRecord ? 1 : 0);

  Answerer answerer([](QWidget* modal) { Press(modal, QMessageBox::Ok); });
  window->reader->RaiseHostEvent(QStringLiteral("signatureFinished"));
  QCoreApplication::processEvents();
  if (c.fromTheRecord) {
    EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join('\n').toStdString();
    EXPECT_EQ(QFileInfo(DocumentPath()).absoluteFilePath(), QFileInfo(path).absoluteFilePath());
    EXPECT_FALSE(QFileInfo::exists(output)) << "the signed version's working file stays";
    EXPECT_FALSE(window->reader->CurrentFrameDocument()->IsModified());
    EXPECT_EQ(RunTool("qpdf", {"--check", path}).exitCode, 0);
    EXPECT_TRUE(FileBytes(path).contains("Alice"));
    const QVariantMap entry = ReadList(index).first().toMap();
    EXPECT_EQ(entry.value("is_modified").toInt(), 1);
    // new_md5 must be the hash of the file as it now lies on disk. A hash taken from the temporary
    // signed version would differ if the save changed a single byte, and the entry would no longer
    // describe its file.
    EXPECT_EQ(entry.value("new_md5").toString(),
              QString::fromLatin1(QCryptographicHash::hash(FileBytes(path), QCryptographicHash::Md5).toHex()));
    ASSERT_FALSE(updates.isEmpty());
    EXPECT_EQ(updates.last().first, c.itemType);
  } else {
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_EQ(answerer.texts.first().toStdString(),
              "The record could not be saved: the document open in the reader is not the record's form.");
    EXPECT_EQ(FileBytes(path), recordBytes);
    EXPECT_TRUE(window->reader->CurrentFrameDocument()->IsModified());
    EXPECT_TRUE(updates.isEmpty());
    for (const QVariant& entry : ReadList(index)) EXPECT_EQ(entry.toMap().value("is_modified").toInt(), 0);
  }
}

// The case's name becomes the last part of the test's name, so it may hold only letters, digits
// and underscores and must be unique within this list.
INSTANTIATE_TEST_SUITE_P(Reopened, SignedReopenTest,
                         ::testing::Values(ReopenCase{"record_form", 3, true}, ReopenCase{"visit_record", 1, true},
                                           ReopenCase{"record_form_of_another_file", 3, false},
                                           ReopenCase{"visit_record_of_another_file", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record whose index names no file the data tree can hold ("/" in its
// identifier) is not written anywhere: the save says the name is not valid.
// The same record under a plain name is saved (the other side).
TEST_F(RecordActionsTest, ARecordWithoutAValidFileNameIsNotWritten) {
  for (const QString& taid : {QStringLiteral("../t9"), QStringLiteral("t9")}) {
    SCOPED_TRACE(taid.toStdString());
    // The file opened is the same in both rounds and only the taid in the index differs. This
    // shows that the name check goes by the identifier, and not by the path the document was
    // opened from.
    const bool valid = !taid.contains('/');
    const QString path = projectDir + "/records/t9.pdf";
    ASSERT_TRUE(WriteBytes(path, TwoFieldForm()));
    ASSERT_TRUE(WriteBytes(projectDir + "/local_records.json",
                           Json(QVariantList{QVariantMap{{"taid", taid}, {"record_name", "R"}, {"is_modified", 0}}})));
    const QByteArray index = FileBytes(projectDir + "/local_records.json");
    CRF_Document* document = Open(path, QVariantMap{{"item_type", 3}, {"taid", taid}, {"record_name", "R"}});
    ASSERT_NE(document, nullptr);
    Fill(QStringLiteral("name"), QStringLiteral("Alice"));
    Answerer answerer([](QWidget* modal) { Press(modal, QMessageBox::Ok); });
    EXPECT_EQ(window->saveCurrentRecord(), valid);
    if (valid) {
      EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join('\n').toStdString();
      EXPECT_TRUE(FileBytes(path).contains("Alice"));
      EXPECT_NE(FileBytes(projectDir + "/local_records.json"), index);
    } else {
      ASSERT_EQ(answerer.texts.size(), 1);
      EXPECT_EQ(answerer.texts.first().toStdString(), "The record could not be saved: the record file has no valid name.");
      EXPECT_TRUE(document->IsModified());
      EXPECT_FALSE(FileBytes(path).contains("Alice"));
      EXPECT_EQ(FileBytes(projectDir + "/local_records.json"), index);
      // The refused save leaves the document changed on purpose. The marks are cleared so that
      // closing it below asks nothing, and the next round starts with no document open.
      document->SetChanged(0, 0);
      document->SetNeedSave(0);
    }
    window->reader->CloseDocumentWindow(window->reader->CurrentFrameDocument());
  }
}

// ---- record actions ---------------------------------------------------------------------------------

TEST_F(RecordActionsTest, AddingAFollowUpFormSwitchesTheVisitListFirstAndNeedsASubject) {
  // The follow-up form is chosen through the stored form_id, which holds the afid of F9. The
  // answer function only presses okButton and selects nothing in the dialog.
  QSettings(QStringLiteral("MORROW"), QStringLiteral("Quillpad")).setValue("form_id", "a9");
  auto accept = [](QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && !qobject_cast<QMessageBox*>(modal))
      if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"))) ok->click();
  };
  {
    window->btnSwitchSubject->setProperty("subject", QVariantMap());
    Answerer answerer(accept);
    window->on_btnAddRecord_clicked();
    // Without a subject the list is still switched and refreshed, but no record is written and no
    // row is added. The order of the two entries counts: a refresh before the switch would rebuild
    // the list of the old visit.
    EXPECT_EQ(log, (QStringList{"visit form_flup", "refresh "}));
    EXPECT_FALSE(QFileInfo::exists(projectDir + "/local_records.json"));
    EXPECT_EQ(window->trialRecordListWidget->count(), 0);
  }
  log.clear();
  window->btnSwitchSubject->setProperty("subject", subject);
  Answerer answerer(accept);
  window->on_btnAddRecord_clicked();
  EXPECT_EQ(log, (QStringList{"visit form_flup", "refresh "}));
  const QVariantList records = ReadList(projectDir + "/local_records.json");
  ASSERT_EQ(records.size(), 1);
  ASSERT_EQ(window->trialRecordListWidget->count(), 1);
  // The new row must be the current one, not only present, since the user goes on with the form
  // just added. Its taid has to match the index entry, because that is how the row finds its file.
  const QVariantMap row = window->trialRecordListWidget->currentItem()->data(Qt::UserRole).toMap();
  EXPECT_EQ(row.value("item_type").toInt(), 3);
  EXPECT_FALSE(row.contains("trial_item"));
  EXPECT_EQ(row.value("taid"), records.first().toMap().value("taid"));
  EXPECT_EQ(row.value("dm_id").toString(), QStringLiteral("s1"));
}

// The actions through the window's own record list, as the program runs.
class RealListActionsTest : public RecordActionsTest {
 protected:
  // Keeps the window's own slots connected, so an action runs through the real list. Tests of this
  // fixture look at the widgets and files, since the recording members stay empty.
  bool StandIns() const override { return false; }
};

TEST_F(RealListActionsTest, AddedFollowUpFormIsTheCurrentRowOfTheFollowUpList) {
  QSettings(QStringLiteral("MORROW"), QStringLiteral("Quillpad")).setValue("form_id", "a9");
  Answerer answerer([](QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && !qobject_cast<QMessageBox*>(modal))
      if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"))) ok->click();
  });
  // Starts from a different list than the one expected afterwards, otherwise a window that never
  // switched would pass as well. The assertion makes sure that the entry was found and selected.
  window->visitComboBox->setCurrentIndex(window->visitComboBox->findData(QStringLiteral("image_record")));
  ASSERT_EQ(window->visitComboBox->currentData().toString(), QStringLiteral("image_record"));
  window->on_btnAddRecord_clicked();
  EXPECT_EQ(window->visitComboBox->currentData().toString(), QStringLiteral("form_flup"));
  EXPECT_EQ(QSettings(QStringLiteral("MORROW"), QStringLiteral("Quillpad")).value("visit").toString(),
            QStringLiteral("form_flup"));
  const QVariantList records = ReadList(projectDir + "/local_records.json");
  ASSERT_EQ(records.size(), 1);
  ASSERT_EQ(window->trialRecordListWidget->count(), 1);
  QListWidgetItem* current = window->trialRecordListWidget->currentItem();
  ASSERT_NE(current, nullptr);
  const QVariantMap row = current->data(Qt::UserRole).toMap();
  EXPECT_EQ(row.value("item_type").toInt(), 3);
  EXPECT_EQ(row.value("taid"), records.first().toMap().value("taid"));
  EXPECT_FALSE(row.contains("trial_item"));
  // The new row carries its own widget, as the rows the list builds do.
  EXPECT_NE(window->trialRecordListWidget->itemWidget(current), nullptr);
}

TEST_F(RecordActionsTest, RedoTwiceMakesTwoRedoEntriesAndSelectsEach) {
  AddRow(visitItem);
  window->trialRecordListWidget->setCurrentRow(0);
  window->projectComboBox->addItem(QStringLiteral("P1"), QVariantMap{{"project_id", kProject}});
  window->on_btnRedoRecord_clicked();
  // The first row is selected again so that both redos start from the same visit row. Each must
  // get its own taid; a reused one would make the second redo share the first one's record file.
  window->trialRecordListWidget->setCurrentRow(0);
  window->on_btnRedoRecord_clicked();
  const QVariantList index = ReadList(TrialIndex());
  ASSERT_EQ(index.size(), 2);
  ASSERT_EQ(refreshed.size(), 2);
  for (int i = 0; i < 2; ++i) {
    // record_action is 0 on the visit's own row and 2 on a redo entry.
    EXPECT_EQ(index[i].toMap().value("record_action").toInt(), 2);
    EXPECT_EQ(refreshed[i].value("taid"), index[i].toMap().value("taid"));
  }
  EXPECT_NE(index[0].toMap().value("taid"), index[1].toMap().value("taid"));
}

TEST_F(RecordActionsTest, RemoveIsRefusedOnAMainVisitRowAndAnsweringNoKeepsTheRecord) {
  AddRow(visitItem);
  window->trialRecordListWidget->setCurrentRow(0);
  Answerer answerer([](QWidget* modal) { Press(modal, QMessageBox::No); });
  // The row has item_type 1 and record_action 0, which makes it the visit's own entry: its removal
  // is refused without a question. The record form added next is asked about, so the single text
  // counted at the end belongs to that second attempt.
  window->on_btnRemoveRecord_clicked();
  EXPECT_TRUE(answerer.texts.isEmpty()) << "not even asked";
  QVariantMap form{{"item_type", 3}, {"taid", "t1"}, {"record_name", "R"}};
  AddRow(form);
  window->trialRecordListWidget->setCurrentRow(1);
  window->on_btnRemoveRecord_clicked();
  QCoreApplication::processEvents();
  ASSERT_EQ(answerer.texts.size(), 1);
  EXPECT_EQ(answerer.texts.first(), QStringLiteral("Are you sure you want to delete this record?"));
  EXPECT_EQ(window->trialRecordListWidget->count(), 2);
}

TEST_F(RecordActionsTest, RemovingTheOpenRecordSavesItThenBacksItUp) {
  // A redo entry made and opened from its record file.
  const QVariantMap entry =
      redoLocalTrialRecord(kServer, kUser, kProject, QStringLiteral("c1"), visitItem, subject);
  ASSERT_FALSE(entry.isEmpty());
  QVariantMap row = entry;
  // The index entry becomes a list row by adding the item type. It is a redo entry, which may be
  // removed, unlike the visit's own row.
  row.insert("item_type", 1);
  AddRow(row);
  window->trialRecordListWidget->setCurrentRow(0);
  const QString file = ZOR_GetTrialRecordFilePath(kServer, kUser, kProject, entry.value("taid").toString(), false);
  CRF_Document* document = Open(file, row);
  ASSERT_NE(document, nullptr);
  Fill(QStringLiteral("name"), QStringLiteral("Removed later"));
  // Noted before the removal so that the time in the backup's name can be bounded: not later than
  // now, and at most five seconds after this moment.
  const QDateTime before = QDateTime::currentDateTime();
  Answerer answerer([](QWidget* modal) { Press(modal, QMessageBox::Yes); });
  window->on_btnRemoveRecord_clicked();
  EXPECT_EQ(window->trialRecordListWidget->count(), 0);
  EXPECT_TRUE(ReadList(TrialIndex()).isEmpty());
  const QStringList backups =
      QDir(ZOR_GetBackupDir()).entryList({entry.value("taid").toString() + "_*.pdf"}, QDir::Files);
  ASSERT_EQ(backups.size(), 1);
  // A backup is named by the taid, an underscore and a time stamp of 17 digits: 4 for the year, 2
  // each for month, day, hour, minute and second, 3 for milliseconds. With a taid of 32 characters
  // the stamp starts at index 33, hence the size plus one.
  const QString stamp = backups.first().mid(entry.value("taid").toString().size() + 1, 17);
  const QDateTime taken = QDateTime::fromString(stamp, QStringLiteral("yyyyMMddhhmmsszzz"));
  EXPECT_TRUE(taken.isValid());
  EXPECT_GE(taken.msecsTo(QDateTime::currentDateTime()), 0);
  EXPECT_LE(before.msecsTo(taken), 5000);
  // The backup holds the saved value: the record was saved before the copy.
  const QByteArray backup = FileBytes(ZOR_GetBackupDir() + "/" + backups.first());
  EXPECT_TRUE(backup.contains("Removed later"));
  QByteArray logText;
  // The log is looked for by name in the whole home tree of the test, and every copy found is
  // joined with its path, so that a failure shows what was written and where.
  for (QDirIterator it(home.Root(), {"backup.txt"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    logText += FileBytes(it.next()) + "@" + it.filePath().toUtf8() + "\n";
  EXPECT_TRUE(logText.contains(QStringLiteral("Removing trial record: <<%1>>, %2")
                                   .arg(entry.value("record_name").toString(), backups.first())
                                   .toUtf8()))
      << logText.toStdString() << " in " << RF_GetAppDataDir().toStdString();
}

TEST_F(RecordActionsTest, FailedBackupRefusesTheRemoval) {
  QVariantMap form{{"item_type", 3}, {"taid", "t1"}, {"record_name", "R"}};
  ASSERT_TRUE(WriteBytes(projectDir + "/local_records.json", Json(QVariantList{form})));
  const QByteArray index = FileBytes(projectDir + "/local_records.json");
  AddRow(form);
  window->trialRecordListWidget->setCurrentRow(0);
  // records/t1.pdf does not exist: nothing can be copied.
  Answerer answerer([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    // One answer function serves two boxes: the question has a Yes button and gets Yes, the
    // message about the failure has none and gets Ok. Two texts are therefore the proof that the
    // removal was confirmed first and refused afterwards.
    Press(modal, box && box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok);
  });
  window->on_btnRemoveRecord_clicked();
  QCoreApplication::processEvents();
  EXPECT_EQ(window->trialRecordListWidget->count(), 1);
  // The backup comes before any change to the index. If it fails, the entry and the row must both
  // stay, or the record would be gone with no copy of it.
  EXPECT_EQ(FileBytes(projectDir + "/local_records.json"), index);
  ASSERT_EQ(answerer.texts.size(), 2);
  EXPECT_TRUE(answerer.texts.last().contains("backup")) << answerer.texts.last().toStdString();
}

TEST_F(RecordActionsTest, RemovalRefusedByTheIndexKeepsTheRow) {
  QVariantMap form{{"item_type", 3}, {"taid", "t1"}, {"record_name", "R"}};
  // The record's file exists here, so the backup succeeds and the removal gets as far as the
  // index. That separates this case from the failed backup, which stops one step earlier.
  ASSERT_TRUE(WriteBytes(ZOR_GetRecordFilePath(kServer, kUser, kProject, "t1", true), TwoFieldForm()));
  // Damaged after the list was read: the index refuses every change.
  const QByteArray damaged = R"([{"taid":"t1","record_name":"R"},)";
  // The list breaks off after its first entry and does not parse. An index rewritten from what
  // could be read would lose the other entries, so the bytes must stay exactly as they are.
  ASSERT_TRUE(WriteBytes(projectDir + "/local_records.json", damaged));
  AddRow(form);
  window->trialRecordListWidget->setCurrentRow(0);
  Answerer answerer([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    Press(modal, box && box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok);
  });
  window->on_btnRemoveRecord_clicked();
  QCoreApplication::processEvents();
  EXPECT_EQ(window->trialRecordListWidget->count(), 1);
  EXPECT_EQ(FileBytes(projectDir + "/local_records.json"), damaged);
  ASSERT_EQ(answerer.texts.size(), 2);
  EXPECT_EQ(answerer.texts.last(), QStringLiteral("The record was not removed: the record index could not be updated."));
}

// ---- photos -------------------------------------------------------------------------------------------

struct FakeCapture : IVellumCaptureView, IVellumCaptureDialog {
  // The window gets the dialog from a factory and owns it, so a test never holds the object. The
  // answers to give and the values to look at are static for that reason, and the test sets them
  // before it presses the button.
  static inline QString photo;
  static inline int result = QDialog::Accepted;
  static inline bool apply = false;
  static inline bool canOcr = false;
  static inline int runs = 0;
  QWidget widget;
  QWidget* Widget() override { return &widget; }
  void SetCaptureSettings(const VellumCaptureSettings&) override {}
  void SetCanOcr(bool value) override { canOcr = value; }
  QString OcrText() const override { return QStringLiteral("recognised"); }
  // The key is the name of the form's first text field, so an applied recognition has a field to
  // go into.
  QVariantMap OcrFields() const override { return QVariantMap{{"name", "From OCR"}}; }
  QString PhotoPath() const override { return photo; }
  bool Apply() const override { return apply; }
  void ResetCamera() override {}
  // One object plays both the dialog and the view inside it, so what the window sets on the view
  // is seen by the same statics.
  IVellumCaptureView* View() override { return this; }
  // Returns at once without an event loop. The count tells a dialog that was cancelled from one
  // that was never opened.
  int Run() override {
    ++runs;
    return result;
  }
};

class PhotoTest : public RecordActionsTest {
 protected:
  void SetUp() override {
    RecordActionsTest::SetUp();
    // The probe reads the static flag each time it is called, so a test can take the camera away
    // or bring it back after the window was built.
    VellumSetCameraProbe([] { return camera; });
    QuillpadSetCaptureDialogFactory([](Quillpad*) -> std::unique_ptr<IVellumCaptureDialog> {
      return std::make_unique<FakeCapture>();
    });
    FakeCapture::photo = Path("photo.jpg");
    FakeCapture::result = QDialog::Accepted;
    FakeCapture::apply = false;
    FakeCapture::runs = 0;
    camera = true;
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    // A real JPEG and not just any bytes, because the photo has to be taken over as an image
    // record. Rejecting the dialog deletes the file, so a test that needs it again has to write it
    // again.
    ASSERT_TRUE(image.save(FakeCapture::photo, "JPG"));
  }
  void TearDown() override {
    // The probe and the factory are set through free functions and not on the window, so they are
    // taken back here for the tests that follow.
    VellumSetCameraProbe(nullptr);
    QuillpadSetCaptureDialogFactory(nullptr);
    RecordActionsTest::TearDown();
  }
  QVariantList Images() const { return ReadList(projectDir + "/local_images.json"); }
  static inline bool camera = true;
};

TEST_F(PhotoTest, NoCameraOrNoSubjectDoesNothingAndCancellingDeletesThePhoto) {
  camera = false;
  window->on_btnTakePhoto_clicked();
  EXPECT_EQ(FakeCapture::runs, 0);
  camera = true;
  window->btnSwitchSubject->setProperty("subject", QVariantMap());
  window->on_btnTakePhoto_clicked();
  EXPECT_EQ(FakeCapture::runs, 0);
  window->btnSwitchSubject->setProperty("subject", subject);
  FakeCapture::result = QDialog::Rejected;
  window->on_btnTakePhoto_clicked();
  EXPECT_EQ(FakeCapture::runs, 1);
  // A cancelled photo must not stay on disk without an index entry that names it.
  EXPECT_FALSE(QFileInfo::exists(FakeCapture::photo));
  EXPECT_TRUE(Images().isEmpty());
}

TEST_F(PhotoTest, AttachedPhotoWithOcrFillsTheFormTypeOneFields) {
  QVariantMap item = visitItem;
  // visitItem has form type 2. Type 1 is the one for which the window offers recognition to the
  // capture dialog and puts the recognised fields into the open form.
  item.insert("gcp_form_type", 1);
  AddRow(item);
  window->trialRecordListWidget->setCurrentRow(0);
  CRF_Document* document = Open(blank, item);
  ASSERT_NE(document, nullptr);
  FakeCapture::apply = true;
  Answerer answerer([](QWidget* modal) { Press(modal, QMessageBox::Ok); });
  window->on_btnTakePhoto_clicked();
  QCoreApplication::processEvents();
  EXPECT_TRUE(FakeCapture::canOcr);
  EXPECT_TRUE(answerer.texts.isEmpty()) << "no message with recognition";
  ASSERT_EQ(Images().size(), 1);
  EXPECT_EQ(Images().first().toMap().value("RZBH").toString(), QStringLiteral("F1"));
  // The recognised value changes the open document only. It reaches the record's file with the
  // save that follows, which also makes the visit's record.
  EXPECT_TRUE(document->IsModified()) << "the recognised value went into the form";
  window->on_btnSave_clicked();
  const QString target = ZOR_GetTrialRecordFilePath(
      kServer, kUser, kProject, ReadList(TrialIndex()).first().toMap().value("taid").toString(), false);
  EXPECT_TRUE(FileBytes(target).contains("From OCR"));
}

TEST_F(PhotoTest, AttachedPhotoTellsOnlyWhenTheImageRecordWasMade) {
  AddRow(visitItem);
  window->trialRecordListWidget->setCurrentRow(0);
  {
    Answerer answerer([](QWidget* modal) { Press(modal, QMessageBox::Ok); });
    window->on_btnTakePhoto_clicked();
    QCoreApplication::processEvents();
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_EQ(answerer.texts.first(), QStringLiteral("The photo has been saved and associated with the form record!"));
    EXPECT_EQ(Images().size(), 1);
  }
  // An image index that is not a list refuses the new entry.
  QImage image(20, 10, QImage::Format_RGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(FakeCapture::photo, "JPG"));
  // A top-level object where a list belongs: the entry cannot be added without throwing away what
  // is there. The message must then name the photo's path, and the file must stay, because it is
  // the only copy.
  ASSERT_TRUE(WriteBytes(projectDir + "/local_images.json", "{\"broken\":1}\n"));
  Answerer answerer([](QWidget* modal) { Press(modal, QMessageBox::Ok); });
  window->on_btnTakePhoto_clicked();
  QCoreApplication::processEvents();
  ASSERT_EQ(answerer.texts.size(), 1);
  EXPECT_TRUE(answerer.texts.first().contains(FakeCapture::photo)) << answerer.texts.first().toStdString();
  EXPECT_TRUE(QFileInfo::exists(FakeCapture::photo));
}

TEST_F(PhotoTest, PhotoOnAnImageRowBecomesANewImageRecord) {
  AddRow(QVariantMap{{"item_type", 4}, {"ea_id", "e0"}, {"record_name", "old"}});
  window->trialRecordListWidget->setCurrentRow(0);
  window->on_btnTakePhoto_clicked();
  EXPECT_TRUE(log.contains("visit image_record"));
  ASSERT_EQ(Images().size(), 1);
  const QVariantMap entry = Images().first().toMap();
  // A photo taken from an image row belongs to no visit, and VISITNUM -1 says so. Taken from a
  // visit's row it is tied to that form instead, as the RZBH check in the recognition test shows.
  EXPECT_EQ(entry.value("VISITNUM").toInt(), -1);
  ASSERT_EQ(window->trialRecordListWidget->count(), 2);
  const QVariantMap row = window->trialRecordListWidget->currentItem()->data(Qt::UserRole).toMap();
  EXPECT_EQ(row.value("item_type").toInt(), 4);
  EXPECT_EQ(row.value("ea_id"), entry.value("ea_id"));
  EXPECT_FALSE(row.contains("trial_item"));
  ASSERT_EQ(window->imageViewer->imageRecordList.size(), 1);
}

// ---- synchronisation results --------------------------------------------------------------------------

TEST_F(RecordActionsTest, UploadSlotsMarkAcknowledgeAndRefreshByItemType) {
  const QVariantMap trial = ensureLocalTrialRecord(kServer, kUser, kProject, "c1", visitItem, subject);
  ASSERT_FALSE(trial.isEmpty());
  const QString md5 = trial.value("new_md5").toString();
  QVariantMap sent = trial;
  // The slot gets the record together with the hash of the file that was sent. It equals the
  // entry's new_md5 here, so the uploaded file is the current one: the mark is cleared and the
  // hash is stored as att_file_md5.
  sent.insert("uploaded_md5", md5);
  window->uploadTrialRecordSuccess(sent);
  const QVariantMap marked = ReadList(TrialIndex()).first().toMap();
  EXPECT_EQ(marked.value("is_modified").toInt(), 0);
  EXPECT_EQ(marked.value("att_file_md5").toString(), md5);
  // Each slot sends one row update with the type of its own list, 1 for the trial record and 4 for
  // the image, so the row of the right kind changes its mark.
  ASSERT_EQ(updates.size(), 1);
  EXPECT_EQ(updates[0].first, 1);

  const QString photo = Path("p.png");
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(photo));
  QVariantMap picture = addLocalImageRecord(kServer, kUser, kProject, "c1", subject, visitItem, photo);
  ASSERT_FALSE(picture.isEmpty());
  picture.insert("uploaded_md5", picture.value("new_md5"));
  window->uploadImageRecordSuccess(picture);
  ASSERT_EQ(updates.size(), 2);
  EXPECT_EQ(updates[1].first, 4);
  EXPECT_EQ(ReadList(projectDir + "/local_images.json").first().toMap().value("is_modified").toInt(), 0);
}

struct FailureCase {
  int steps;
  bool viewAll;
};

class SyncEndTest : public RecordActionsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SyncEndTest, FailedStepsAreShownAndViewAllWritesThemAll) {
  TestHttpServer server;
  QSettings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"))
      .setValue("server", server.Url(QString()).toString());
  // Static so that the opener, which captures nothing, can reach it. It keeps its content from one
  // parameter to the next and is cleared for each run.
  static QStringList opened;
  opened.clear();
  RF_SetSystemOpener([](const QUrl& url) {
    opened << url.toLocalFile();
    return true;
  });
  // A record's own name in a step text shows as it is.
  auto step = [](int i) {
    // The name in angle brackets is the point of the first step: shown as rich text, a label could
    // take it for a tag and swallow it. The format check below therefore asks for plain text.
    return i == 1 ? QStringLiteral("Uploading trial record: <<Screening form>>......failed!")
                  : QStringLiteral("Step %1 failed").arg(i);
  };
  for (int i = 1; i <= GetParam().steps; ++i) window->syncThread.errorList << step(i);
  window->syncThread.token = QStringLiteral("tok");
  // The state during a run: the button is off, and the end of the run has to switch it on again
  // even when steps failed.
  window->findChild<QWidget*>("btnSyncSystem")->setEnabled(false);
  Answerer answerer([](QWidget* modal) { PressText(modal, GetParam().viewAll ? "View all" : "Ok"); });
  window->syncSystemFinished();
  QCoreApplication::processEvents();
  RF_SetSystemOpener(nullptr);

  ASSERT_EQ(answerer.texts.size(), 1);
  QStringList shown;
  // At most three steps are listed. Three failures give three lines and nothing more; four give
  // the first three and a line of dots, while the file behind "View all" holds all four.
  for (int i = 1; i <= std::min(3, GetParam().steps); ++i) shown << step(i);
  // One line per step shown, and one more that says there are others.
  QString expected = shown.join("\n");
  if (GetParam().steps > 3) expected += QStringLiteral("\n......");
  EXPECT_EQ(answerer.texts.first(), expected);
  ASSERT_EQ(answerer.formats.size(), 1);
  EXPECT_EQ(answerer.formats.first(), Qt::PlainText);
  EXPECT_TRUE(window->findChild<QWidget*>("btnSyncSystem")->isEnabled());
  EXPECT_TRUE(log.contains("projects"));
  if (GetParam().viewAll) {
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QFileInfo(opened.first()).fileName(), QStringLiteral("upload_failed_messages.txt"));
    EXPECT_EQ(QFileInfo(opened.first()).absolutePath(), QFileInfo(RF_GetPrivateTempDir()).absoluteFilePath());
    struct stat info {};
    // lstat looks at the entry itself and does not follow a link, so the mode checked is that of
    // the file written. Reading and writing for the owner alone is expected, since the step texts
    // can hold names of records.
    ASSERT_EQ(::lstat(QFile::encodeName(opened.first()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(FileBytes(opened.first()),
              QByteArray("Uploading trial record: <<Screening form>>......failed!\nStep 2 failed\nStep 3 failed\nStep 4 failed\n"));
    QFile::remove(opened.first());
  } else {
    EXPECT_TRUE(opened.isEmpty());
  }
  // The audit entry of the run.
  bool audited = false;
  // The target and the body are searched together, so the check does not depend on whether the
  // audit entry travels in the address or in the content.
  for (const TestRequest& request : server.Requests()) {
    const QByteArray all = request.target + request.body;
    if (all.contains("synchronize_system")) audited = true;
  }
  EXPECT_TRUE(audited);
}

// Three and four are the two sides of the limit on the steps shown. The file's content is checked
// only with four steps, so a case with "View all" and another count would need its own expected
// text.
INSTANTIATE_TEST_SUITE_P(Counts, SyncEndTest,
                         ::testing::Values(FailureCase{3, false}, FailureCase{4, false}, FailureCase{4, true}));

TEST_F(RecordActionsTest, ConflictsAreShownUnderTheirOwnHeading) {
  // No failed step is added, so the box must open for conflicts alone. Each line is built from the
  // step, the code and the name of the backup that keeps the local version.
  window->syncThread.conflictList << QVariantMap{{"step", "Uploading record R"}, {"code", 2019}, {"backup", "b.pdf"}};
  Answerer answerer([](QWidget* modal) { PressText(modal, "Ok"); });
  window->syncSystemFinished();
  QCoreApplication::processEvents();
  ASSERT_EQ(answerer.texts.size(), 1);
  EXPECT_EQ(answerer.texts.first(),
            QStringLiteral("Conflicts with the server's versions:\nUploading record R (code 2019, kept as b.pdf)"));
  EXPECT_EQ(answerer.formats.first(), Qt::PlainText);
}

// ---- image records -------------------------------------------------------------------------------------

TEST_F(RecordActionsTest, ImageSlotsSelectRemoveAndModifyByRecord) {
  const QString photo = Path("p.png");
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(photo));
  const QVariantMap picture = addLocalImageRecord(kServer, kUser, kProject, "c1", subject, visitItem, photo);
  ASSERT_FALSE(picture.isEmpty());
  AddRow(visitItem);
  window->trialRecordListWidget->setCurrentRow(0);

  // Not listed: selecting changes nothing, removing still removes and backs up.
  window->onImageRecordSelected(picture);
  EXPECT_EQ(window->trialRecordListWidget->currentRow(), 0);
  // As the viewer holds it after a synchronisation: not marked.
  QVariantMap synchronised = picture;
  // The copy says synchronised on purpose. The slot has to mark the index entry itself and pass on
  // the marked record; if it sent back what it was given, the row would go on showing the old
  // state.
  synchronised.insert("is_modified", 0);
  window->onImageRecordModified(synchronised);
  ASSERT_FALSE(updates.isEmpty());
  EXPECT_EQ(updates.last().first, 4);
  EXPECT_EQ(updates.last().second.value("is_modified").toInt(), 1) << "the row would show it synchronised";
  EXPECT_EQ(ReadList(projectDir + "/local_images.json").first().toMap().value("is_modified").toInt(), 1);
  window->onImageRecordRemoved(picture);
  EXPECT_TRUE(ReadList(projectDir + "/local_images.json").isEmpty());
  // The backup keeps the photo's own ending, with the ea_id in front. It is made although no row
  // of the list shows the picture, so removal works from the record given and not from the list.
  EXPECT_EQ(QDir(ZOR_GetBackupDir()).entryList({picture.value("ea_id").toString() + "_*.png"}, QDir::Files).size(), 1);
  EXPECT_EQ(window->trialRecordListWidget->count(), 1);

  QVariantMap row = picture;
  row.insert("item_type", 4);
  AddRow(row);
  window->onImageRecordSelected(picture);
  EXPECT_EQ(window->trialRecordListWidget->currentRow(), 1);
}

TEST_F(RecordActionsTest, RecognitionIsNotSentFromAnImageRowAndFailuresAreTold) {
  TestHttpServer server;
  TestRoute refused;
  refused.status = 200;
  // The transport succeeds with status 200 and the refusal is in the body's code. The window must
  // therefore read the answer itself, since the HTTP status alone would look like a success.
  refused.body = R"({"code":1,"msg":"Blurred picture"})";
  server.SetRoute("/orb/api/v1/image_ocr", refused);
  QSettings(QStringLiteral("MORROW"), QStringLiteral("Quillpad")).setValue("server", server.Url(QString()).toString());
  const QVariantMap picture{{"ea_id", "e1"}, {"save_name", "e1.png"}, {"RZBH", "F1"}};
  AddRow(QVariantMap{{"item_type", 4}, {"ea_id", "e1"}});
  window->trialRecordListWidget->setCurrentRow(0);
  window->onImageReadyForOCR(picture);
  // On an image row there is no form for the recognised values to go to, so the picture is not
  // sent at all. The same call with a visit row selected does reach the server, which shows that
  // the row makes the difference.
  EXPECT_TRUE(server.Requests().isEmpty());

  AddRow(visitItem);
  window->trialRecordListWidget->setCurrentRow(1);
  Answerer answerer([](QWidget* modal) { Press(modal, QMessageBox::Ok); });
  window->onImageReadyForOCR(picture);
  QCoreApplication::processEvents();
  EXPECT_FALSE(server.Requests().isEmpty());
  ASSERT_EQ(answerer.texts.size(), 1);
  EXPECT_TRUE(answerer.texts.first().startsWith("OCR recognization failed:")) << answerer.texts.first().toStdString();
}

// ---- update check --------------------------------------------------------------------------------------

TEST_F(RecordActionsTest, DisabledAutomaticUpdateSkipsTheStartUpCheckButNotTheButton) {
  TestHttpServer server;
  QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
  settings.setValue("server", server.Url(QString()).toString());
  settings.setValue("disable_auto_update", 1);
  settings.sync();
  Answerer answerer([](QWidget* modal) { Press(modal, QMessageBox::Ok); });
  // The argument false stands for the check at start-up, which the setting switches off. The click
  // on the button goes past the setting and gets as far as looking at the server's address.
  window->checkForUpdate(false);
  QCoreApplication::processEvents();
  EXPECT_TRUE(answerer.texts.isEmpty());
  // The button checks: a plain-HTTP server address is refused with a reason.
  window->findChild<QAbstractButton*>("btnUpdate")->click();
  QCoreApplication::processEvents();
  ASSERT_EQ(answerer.texts.size(), 1);
  EXPECT_TRUE(answerer.texts.first().contains("HTTPS")) << answerer.texts.first().toStdString();
  EXPECT_TRUE(server.Requests().isEmpty()) << "nothing is fetched over plain HTTP";
}

}  // namespace

namespace {

// Takes the updater's place so that no program is started. Reporting success makes the window go
// on as if the updater ran, up to closing itself.
class RecordingLauncher : public UpdaterLauncher {
 public:
  bool Start(const QString& program, const QStringList& arguments, QString*) override {
    started << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    return true;
  }
  QStringList started;
};

QString Sha256(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An update description with one file (the updater), with or without its
// SHA-256.
QByteArray Description(const QByteArray& updater, bool withSha) {
  // Size and MD5 are computed from the very bytes the server will send, so they match in both
  // cases. The only difference between the runs is whether the SHA-256 is there.
  QByteArray xml = "<?xml version=\"1.0\"?><update><app><version>9.0.0.0</version></app><files><file path=\"update\" "
                   "version=\"20261219120000\" size=\"" +
                   QByteArray::number(updater.size()) + "\" md5=\"" +
                   QCryptographicHash::hash(updater, QCryptographicHash::Md5).toHex() + "\"";
  if (withSha) xml += " sha256=\"" + Sha256(updater).toLatin1() + "\"";
  return xml + "/></files></update>";
}

class WindowUpdateTest : public RecordActionsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowUpdateTest, ManualCheckAsksThenInstallsOnlyAVerifiedSetWithThisProgramsName) {
  const bool withSha = GetParam();
  ASSERT_TRUE(GetTestCertificates().ok) << GetTestCertificates().error.toStdString();
  // Must live as long as the window talks to the server, because the test certificate is accepted
  // only through it.
  TrustTestCa trust;
  TestHttpServer server(GetTestCertificates().good, GetTestCertificates().key);
  const QByteArray updater = "#!/bin/sh\nexit 0\n";
  TestRoute description, file;
  description.body = Description(updater, withSha);
  file.body = updater;
  server.SetRoute("/qix/static/app/update.xml", description);
  server.SetRoute("/qix/static/app/update", file);
  QSettings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"))
      .setValue("server", QStringLiteral("https://127.0.0.1:%1").arg(server.Port()));
  RecordingLauncher launcher;
  ZORUpdateFlow* flow = window->updateFlow();
  const QString programFolder = Path("program");
  QDir().mkpath(programFolder);
  flow->SetProgramFolder(programFolder);
  flow->SetRunningVersion(QStringLiteral("1.0.0.1"));
  flow->SetUpdateFolder(Path("update"));
  flow->SetLauncher(&launcher);
  flow->SetPublicKeyPem(QByteArray());
  bool controlsOffDuringDownload = false;
  Answerer answerer([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box && box->button(QMessageBox::Yes)) {
      box->button(QMessageBox::Yes)->click();
      return;
    }
    Press(modal, QMessageBox::Ok);
  });
  QTimer watch;
  // Samples the window every millisecond while the loop below runs the events. Visible progress
  // and a disabled button must be seen in the same sample, since the controls are on again by the
  // time the flow has finished.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (window->progressBar && window->progressBar->isVisible() &&
        !window->findChild<QWidget*>("btnSyncSystem")->isEnabled())
      controlsOffDuringDownload = true;
  });
  watch.start(1);
  window->on_btnUpdate_clicked();
  QElapsedTimer clock;
  clock.start();
  // Waits until the flow is idle and at least one box was answered. With a SHA-256 it goes on
  // until the launcher was called or the window closed, because the start of the updater can come
  // after the flow's last step. The 30 seconds only bound a run that hangs.
  while (clock.elapsed() < 30000 && (flow->Busy() || answerer.texts.isEmpty() ||
                                     (withSha && launcher.started.isEmpty() && window->isVisible())))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_FALSE(answerer.texts.isEmpty());
  EXPECT_EQ(answerer.texts.first(),
            QStringLiteral("Found new version 9.0.0.0 while current version is 1.0.0.1, will you upgrade?"));
  if (withSha) {
    ASSERT_EQ(launcher.started.size(), 1);
    // The updater is run from the update folder and gets two arguments: the folder of the program
    // to replace, and the program's name.
    EXPECT_EQ(launcher.started.first(), Path("update") + "/update " + programFolder + " Quillpad");
    EXPECT_TRUE(controlsOffDuringDownload);
    EXPECT_FALSE(window->isVisible()) << "the window closes for the updater";
    EXPECT_TRUE(window->findChild<QWidget*>("btnSyncSystem")->isEnabled());
  } else {
    EXPECT_TRUE(launcher.started.isEmpty());
    ASSERT_GE(answerer.texts.size(), 2);
    EXPECT_TRUE(answerer.texts.last().contains("sha256", Qt::CaseInsensitive)) << answerer.texts.last().toStdString();
    EXPECT_TRUE(window->isVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(Descriptions, WindowUpdateTest, ::testing::Values(true, false));

}  // namespace

namespace {

// Environment variable that turns the child test on. Its value is the path of the parent's record
// file, so the parent hands over the role and the file in one step.
constexpr char kKillRole[] = "QUILLPAD_SAVE_KILL_RECORD";

// Run as a child by the test below: saves the record in place over and over
// (the window's in-place save) until it is killed.
TEST_F(RecordActionsTest, KillChildRole) {
  const QString record = QString::fromLocal8Bit(qgetenv(kKillRole));
  if (record.isEmpty()) GTEST_SKIP() << "run by SaveKilledMidWayLeavesAWholeRecordFile";
  // The reader's save key goes to the window's record save, which writes
  // the record's own file and its index entry: this window's record folder
  // is the test's, and the index names the record.
  const QString records = projectDir + "/records";
  // The child's records folder becomes a symbolic link to the parent's, so its saves hit the very
  // file the parent checks. The old folder has to go first, since a link cannot be made over an
  // existing one.
  QDir(records).removeRecursively();
  ASSERT_TRUE(QFile::link(QFileInfo(record).absolutePath(), records));
  ASSERT_TRUE(WriteBytes(projectDir + "/local_records.json", R"([{"taid":"t1","record_name":"r1"}])"));
  CRF_Document* document = Open(records + "/t1.pdf", QVariantMap{{"item_type", 3}, {"taid", "t1"}});
  ASSERT_NE(document, nullptr);
  // Tells the parent that the document is open and the saves begin. The output is a pipe and
  // therefore buffered, so without the flush the line would not arrive and the parent would wait
  // in vain.
  std::printf("ready\n");
  std::fflush(stdout);
  for (int i = 0;; ++i) {
    // The number changes the value in each round, so every save has something to write. Repeating
    // the text 200 times, which gives 1600 characters for a one-digit number, makes each write
    // larger.
    Fill(QStringLiteral("name"), QStringLiteral("value %1 ").arg(i).repeated(200));
    if (window->reader->SaveCurrentDocument() == 0) FAIL() << "save " << i << " failed";
  }
}

TEST_F(RecordActionsTest, SaveKilledMidWayLeavesAWholeRecordFile) {
  VL_REQUIRE_TOOL("qpdf");
  const QString record = projectDir + "/records/t1.pdf";
  ASSERT_TRUE(WriteBytes(record, TwoFieldForm()));
  // Three waiting times place the kill at different points of the save loop. The record is not
  // written anew between rounds, so each child starts from the file the one before it left behind.
  for (int delay : {150, 400, 900}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kKillRole), record);
    // A killed child cannot remove its folders: they go with this test's.
    QDir().mkpath(Path("child-tmp"));
    env.insert(QStringLiteral("TMPDIR"), Path("child-tmp"));
    child.setProcessEnvironment(env);
    // Runs this same program again with a filter for the one child test. In an ordinary run that
    // test finds the variable unset and skips itself.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RecordActionsTest.KillChildRole")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Also ends when the child exits early, so that a child that failed to start its work is
    // reported with its output instead of after the full 30 seconds.
    while (!out.contains("ready") && clock.elapsed() < 30000 && child.state() == QProcess::Running) {
      child.waitForReadyRead(100);
      out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("ready")) << out.toStdString();
    QThread::msleep(delay);
    // A child that had already ended would leave a whole file without any save having been
    // interrupted, and the check below would prove nothing.
    ASSERT_EQ(child.state(), QProcess::Running) << "still saving when killed: " << child.readAll().toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // The file must be complete after each kill: either the last finished save or the one before,
    // but never a part of one. qpdf also reads the cross-reference table, so a truncated file
    // would give another exit code than 0.
    EXPECT_EQ(RunTool("qpdf", {"--check", record}).exitCode, 0) << "killed after " << delay << " ms";
  }
  // The starting form does not have this text. Finding it shows that at least one save reached the
  // file, so the rounds did not merely check the untouched original.
  EXPECT_TRUE(FileBytes(record).contains("value ")) << "the saves went through before the kills";
}

}  // namespace
