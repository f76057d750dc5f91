// The attachments panels: the table (sizes, dates, descriptions, sort
// order), saving under plain names with an overwrite question, deleting
// up to an attachment open as a document, rows whose attachment went, and
// the buttons' rights.
#include "app/viewer/tests/canvas_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QFileInfo>
#include <QUrl>
#include "reader/framework/document/rf_action_handler.h"
#include <functional>

#include "app/viewer/vellum_attachment_widget.h"
#include "engine/base/pdf_datetime.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_embedded_files.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_filespec.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/annot/rf_annot_modules.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "tests/support/vl_oracle_tool.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

struct Embedded {
  Embedded(std::string n, std::string p, std::string d = "hello")
      : name(std::move(n)), params(std::move(p)), data(std::move(d)) {}
  std::string name;
  std::string params;  // inside << >>
  std::string data;
};

// Document-level attachments under the keys "k0", "k1", ...; a plain-string
// entry "plain"; page 1 carries a FileAttachment annotation "note.txt"
// whose Contents is its own name and one whose FS is a string. Without
// `loose` the two string entries are left out (poppler stops at them).
std::string AttachmentPdf(const std::vector<Embedded>& files, bool loose = true) {
  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int pages = pdf.Reserve();
  const int page0 = pdf.Reserve();
  const int page1 = pdf.Reserve();
  auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
  auto embed = [&](const Embedded& file) {
    const int stream = pdf.Add("<< /Type /EmbeddedFile /Length " + std::to_string(file.data.size()) + " /Params << " +
                               file.params + " >> >>\nstream\n" + file.data + "\nendstream");
    return pdf.Add("<< /Type /Filespec /F (" + file.name + ") /UF (" + file.name + ") /EF << /F " + ref(stream) +
                   " >> >>");
  };
  std::string names;
  for (size_t i = 0; i < files.size(); ++i) names += "(k" + std::to_string(i) + ") " + ref(embed(files[i])) + " ";
  if (loose) names += "(plain) (just a name)";
  const int noteSpec = embed({"note.txt", "/Size 2048"});
  const int note = pdf.Add("<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 24 24] /FS " + ref(noteSpec) +
                           " /Contents (note.txt) >>");
  const int stringFs = pdf.Add("<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 24 24] /FS (loose.txt) >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " /Names << /EmbeddedFiles << /Names [" + names +
                       "] >> >> >>");
  pdf.Set(pages, "<< /Type /Pages /Kids [" + ref(page0) + " " + ref(page1) + "] /Count 2 >>");
  pdf.Set(page0, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 612 792] >>");
  pdf.Set(page1, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 612 792] /Annots [" + ref(note) + " " +
                     (loose ? ref(stringFs) : std::string()) + "] >>");
  return pdf.Build(catalog);
}

QStringList Column(QTableWidget* table, int column) {
  QStringList texts;
  for (int row = 0; row < table->rowCount(); ++row) texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
  return texts;
}

// Answers the next modal dialogs in turn, each by its function.
void Answer(std::vector<std::function<void(QWidget*)>> answers) {
  auto* queue = new std::vector<std::function<void(QWidget*)>>(std::move(answers));
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [queue, timer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->property("answered").toBool()) return;
    modal->setProperty("answered", true);
    auto answer = queue->front();
    queue->erase(queue->begin());
    answer(modal);
    if (queue->empty()) {
      timer->stop();
      timer->deleteLater();
      delete queue;
    }
  });
  timer->start();
}

std::function<void(QWidget*)> ChooseFolder(const QString& folder) {
  return [folder](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(folder);
    QMetaObject::invokeMethod(dialog, "accept");
  };
}
std::function<void(QWidget*)> Reject() {
  return [](QWidget* w) { static_cast<QDialog*>(w)->reject(); };
}
std::function<void(QWidget*)> Press(QMessageBox::StandardButton which) {
  return [which](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    box->button(which)->click();
  };
}

void WaitForAnswers() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class AttachmentTest : public CanvasTest {
 protected:
  CRF_Document* OpenAttachments(const std::vector<Embedded>& files, bool loose = true) {
    if (!Open(AttachmentPdf(files, loose), QStringLiteral("attach%1.pdf").arg(opened++))) return nullptr;
    document->ready = 1;
    return document;
  }
  int opened = 0;
};

TEST_F(AttachmentTest, SizesDatesAndDescriptionsInTheTable) {
  ASSERT_NE(OpenAttachments({{"none", ""},
                             {"zero", "/Size 0"},
                             {"one", "/Size 1"},
                             {"k1536", "/Size 1536"},
                             {"k1537", "/Size 1537"},
                             {"mib", "/Size 1048576 /CreationDate (D:20240102030405)"},
                             {"emptymod", "/Size 2 /ModDate () /CreationDate (D:20240102030405)"}}),
            nullptr);
  VellumAttachmentWidget panel(false, nullptr, document);
  QTableWidget* table = panel.GetTable();
  ASSERT_EQ(table->columnCount(), 4);
  EXPECT_EQ(table->horizontalHeaderItem(3)->text(), QStringLiteral("Modified"));
  table->sortItems(0);
  // Name order: the plain-string entry is not listed.
  EXPECT_EQ(Column(table, 0), QStringList({"emptymod", "k1536", "k1537", "mib", "none", "one", "zero"}));
  EXPECT_EQ(Column(table, 2), QStringList({"1 KB", "1 KB", "2 KB", "1024 KB", "unknown", "1 KB", "0 KB"}));
  pdf_datetime created;
  created.set_now();
  created.parse("D:20240102030405");
  const vl_bytestring shown = RF_FormatDisplayDate(created);
  EXPECT_EQ(table->item(3, 3)->text(), QString::fromUtf8(shown.c_str(), shown.get_length())) << "CreationDate only";
  EXPECT_EQ(table->item(4, 3)->text(), QStringLiteral("unknown"));
  EXPECT_NE(table->item(0, 3)->text(), table->item(3, 3)->text()) << "an empty ModDate shows the current time";
  EXPECT_NE(table->item(0, 3)->text(), QStringLiteral("unknown"));

  // Size sorts by bytes: 0, 1, 1536, 1537, 1048576; the unknown size first.
  table->sortItems(2);
  EXPECT_EQ(Column(table, 0), QStringList({"none", "zero", "one", "emptymod", "k1536", "k1537", "mib"}));
}

TEST_F(AttachmentTest, AnnotatedPanelListsFileAttachmentsWithTheirPage) {
  ASSERT_NE(OpenAttachments({{"a.txt", "/Size 3"}}), nullptr);
  VellumAttachmentWidget panel(true, nullptr, document);
  QTableWidget* table = panel.GetTable();
  ASSERT_EQ(table->columnCount(), 5);
  EXPECT_EQ(Column(table, 0), QStringList({"note.txt"})) << "an FS string is not listed";
  EXPECT_EQ(Column(table, 1), QStringList({""})) << "Contents equal to the name";
  EXPECT_EQ(Column(table, 4), QStringList({"Page 2"}));
  EXPECT_TRUE(panel.GetToolbar()->addAnnot->isVisibleTo(&panel));
  EXPECT_FALSE(panel.GetToolbar()->addAnnot->isEnabled()) << "no annotation creator";
}

TEST_F(AttachmentTest, SaveWritesPlainNamesInsideTheFolderAsksBeforeOverwritingAndCancelWritesNothing) {
  // The absolute name points into the test's own folder, so that a panel
  // that follows it writes nothing outside the sandbox.
  QTemporaryDir outer;
  const QByteArray absolute = QFile::encodeName(outer.path()) + "/abs/x.txt";
  ASSERT_NE(OpenAttachments({{"../../evil.sh", "/Size 5", "#!/bin/sh"},
                             {absolute.constData(), "/Size 3", "new"},
                             {"report.PDF", "/Size 5", "%PDF-"}}),
            nullptr);
  VellumAttachmentWidget panel(false, nullptr, document);
  panel.show();
  QTableWidget* table = panel.GetTable();
  const QString folder = outer.path() + QStringLiteral("/in/deeper");
  ASSERT_TRUE(QDir().mkpath(folder));
  {
    QFile old(folder + QStringLiteral("/x.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  table->selectAll();
  Answer({ChooseFolder(folder), Press(QMessageBox::No)});
  panel.onSaveButtonClicked(false);
  WaitForAnswers();
  auto read = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QStringLiteral("<none>");
  };
  EXPECT_EQ(read(folder + QStringLiteral("/evil.sh")), QStringLiteral("#!/bin/sh"));
  EXPECT_EQ(read(folder + QStringLiteral("/report.PDF")), QStringLiteral("%PDF-"));
  EXPECT_EQ(read(folder + QStringLiteral("/x.txt")), QStringLiteral("old")) << "overwrite refused";
  EXPECT_FALSE(QFile::exists(outer.path() + QStringLiteral("/evil.sh")));
  EXPECT_FALSE(QFile::exists(outer.path() + QStringLiteral("/in/evil.sh")));
  EXPECT_FALSE(QFile::exists(QFile::decodeName(absolute)));

  Answer({ChooseFolder(folder), Press(QMessageBox::Yes), Press(QMessageBox::Yes), Press(QMessageBox::Yes)});
  panel.onSaveButtonClicked(false);
  WaitForAnswers();
  EXPECT_EQ(read(folder + QStringLiteral("/x.txt")), QStringLiteral("new"));

  const QString other = outer.path() + QStringLiteral("/other");
  ASSERT_TRUE(QDir().mkpath(other));
  Answer({Reject()});
  panel.onSaveButtonClicked(false);
  WaitForAnswers();
  EXPECT_TRUE(QDir(other).entryList(QDir::Files).isEmpty());
}

TEST_F(AttachmentTest, PlainFileNames) {
  const std::vector<std::pair<QString, QString>> rows = {
      {"../../x.sh", "x.sh"}, {"/abs/x.txt", "x.txt"}, {"a\\b\\c.doc", "c.doc"}, {"..", "attachment"},
      {"", "attachment"},     {"dir/", "attachment"},  {"report.PDF", "report.PDF"}};
  for (const auto& [name, plain] : rows) EXPECT_EQ(VellumPlainFileName(name), plain) << name.toStdString();
}

TEST_F(AttachmentTest, DeleteStopsAtAnAttachmentOpenAsADocumentAndDropsVanishedRows) {
  ASSERT_NE(OpenAttachments({{"a", "/Size 1"}, {"b", "/Size 1"}, {"c", "/Size 1"}}), nullptr);
  CRF_Document* main = document;
  VellumAttachmentWidget panel(false, nullptr, main);
  panel.show();
  QTableWidget* table = panel.GetTable();
  table->sortItems(0);
  // "b" is open as a document of its own.
  pdf_document* pdf = main->GetPDFDocument();
  pdf_name_list keys;
  vl_array<pdf_object*> values;
  pdf_name_tree_collect(pdf_embedded_files(pdf).get_root(), &keys, &values);
  ASSERT_GE(values.get_size(), 2);
  ASSERT_NE(OpenAttachments({}), nullptr);
  document->attachment = pdf_object::get_dict(pdf_object::get_direct(values[1]));

  table->setCurrentCell(0, 0);
  table->selectAll();
  ASSERT_TRUE(panel.GetToolbar()->remove->isEnabled());
  panel.onDeleteButtonClicked(false);
  EXPECT_EQ(Column(table, 0), QStringList({"b", "c"}));
  EXPECT_TRUE(main->IsModified() || main->changed);

  // "c" removed behind the panel's back: its row goes, nothing else.
  pdf_embedded_files(pdf).remove_file(pdf_object::get_dict(pdf_object::get_direct(values[2])));
  table->clearSelection();
  table->selectRow(1);
  QTemporaryDir folder;
  Answer({ChooseFolder(folder.path())});
  panel.onSaveButtonClicked(false);
  WaitForAnswers();
  EXPECT_EQ(Column(table, 0), QStringList({"b"}));
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(AttachmentTest, ButtonsFollowTheRightsAndTheSelection) {
  ASSERT_NE(OpenAttachments({{"a", "/Size 1"}, {"b", "/Size 1"}}), nullptr);
  VellumAttachmentWidget panel(false, nullptr, document);
  VellumAttachmentToolbar* bar = panel.GetToolbar();
  EXPECT_TRUE(document->CanModify());
  EXPECT_TRUE(bar->add->isEnabled());
  EXPECT_FALSE(bar->remove->isEnabled()) << "nothing selected";
  panel.GetTable()->selectRow(0);
  EXPECT_TRUE(bar->save->isEnabled());
  EXPECT_TRUE(bar->remove->isEnabled());

  document->SetPermissions(0xFFFFFFFFu & ~8u);
  EXPECT_FALSE(document->CanModify());
  EXPECT_FALSE(bar->add->isEnabled());
  EXPECT_FALSE(bar->remove->isEnabled());
  document->SetPermissions(0xFFFFFFFFu);
  EXPECT_TRUE(bar->add->isEnabled());

  reader->editFormPermission = reader->editAnnotPermission = reader->editSignPermission = reader->markPermission = 0;
  EXPECT_FALSE(document->CanModify());
  reader->editFormPermission = reader->editAnnotPermission = reader->editSignPermission = reader->markPermission = 1;
}

QStringList& Opened() {
  static QStringList paths;
  return paths;
}
bool RecordOpen(const QUrl& url) {
  Opened() << url.toLocalFile();
  return true;
}
bool RecordDocument(CRF_Reader*, CRF_Document*, const QString& name, const QString& path, pdf_object_dictionary*) {
  Opened() << QStringLiteral("document %1 %2").arg(name, path);
  return true;
}

class OpenTest : public AttachmentTest {
 protected:
  void SetUp() override {
    AttachmentTest::SetUp();
    Opened().clear();
    RF_SetSystemOpener(&RecordOpen);
    VellumSetAttachmentDocumentOpener(&RecordDocument);
  }
  void TearDown() override {
    RF_SetSystemOpener(nullptr);
    VellumSetAttachmentDocumentOpener(nullptr);
    AttachmentTest::TearDown();
  }
  static int RowOf(QTableWidget* table, const QString& name) {
    for (int row = 0; row < table->rowCount(); ++row)
      if (table->item(row, 0)->text() == name) return row;
    return -1;
  }
  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
  }
};

TEST_F(OpenTest, AFileGoesToTheDesktopFromThePrivateFolderUnderAFreshName) {
  ASSERT_NE(OpenAttachments({{"a.txt", "/Size 5"}}), nullptr);
  std::vector<QString> copies;
  {
    VellumAttachmentWidget panel(false, nullptr, document);
    QTableWidget* table = panel.GetTable();
    table->setCurrentCell(RowOf(table, QStringLiteral("a.txt")), 0);
    for (int i = 0; i < 3; ++i) panel.onDoubleClickItem(table->item(table->currentRow(), 0));
    ASSERT_EQ(Opened().size(), 3);
    const QString folder = RF_GetPrivateTempDir();
    EXPECT_EQ(Opened().at(0), folder + QStringLiteral("/a.txt"));
    EXPECT_EQ(Opened().at(1), folder + QStringLiteral("/0a.txt"));
    EXPECT_EQ(Opened().at(2), folder + QStringLiteral("/1a.txt"));
    EXPECT_EQ(Read(Opened().at(0)), QByteArray("hello"));
    EXPECT_EQ(QFileInfo(Opened().at(0)).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
  }
  for (const QString& path : Opened()) EXPECT_FALSE(QFile::exists(path)) << "deleted with the panel";
}

TEST_F(OpenTest, AProgramRunsOnlyAfterTheUserConfirmed) {
  ASSERT_NE(OpenAttachments({{"../../evil.sh", "/Size 9", "#!/bin/sh"}}), nullptr);
  VellumAttachmentWidget panel(false, nullptr, document);
  panel.show();
  panel.GetTable()->setCurrentCell(0, 0);
  Answer({Press(QMessageBox::No)});
  panel.onOpenButtonClicked(false);
  WaitForAnswers();
  EXPECT_TRUE(Opened().isEmpty());
  EXPECT_TRUE(panel.GetExtractedFiles().isEmpty());
  EXPECT_FALSE(QFile::exists(RF_GetPrivateTempDir() + QStringLiteral("/evil.sh")));
  Answer({Press(QMessageBox::Yes)});
  panel.onOpenButtonClicked(false);
  WaitForAnswers();
  EXPECT_EQ(Opened(), QStringList({RF_GetPrivateTempDir() + QStringLiteral("/evil.sh")}));
}

TEST_F(OpenTest, AChangedCopyIsOfferedBackAndTheRowFollows) {
  ASSERT_NE(OpenAttachments({{"a.txt", "/Size 5"}}), nullptr);
  VellumAttachmentWidget panel(false, nullptr, document);
  panel.show();
  QTableWidget* table = panel.GetTable();
  table->setCurrentCell(0, 0);
  panel.onOpenButtonClicked(false);
  ASSERT_EQ(Opened().size(), 1);
  {
    QFile file(Opened().at(0));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(3000, 'x'));
  }
  Answer({Press(QMessageBox::Yes)});
  panel.CheckChangedAttachments();
  WaitForAnswers();
  EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("3 KB"));
  EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("a.txt"));
  EXPECT_TRUE(document->changed);
  // Unchanged since: nothing asked.
  panel.CheckChangedAttachments();
}

TEST_F(OpenTest, APdfOpensAsADocumentAndTwoSelectedRowsDisableOpen) {
  ASSERT_NE(OpenAttachments({{"report.PDF", "/Size 5", "%PDF-"}, {"b.txt", "/Size 1"}}), nullptr);
  VellumAttachmentWidget panel(false, nullptr, document);
  QTableWidget* table = panel.GetTable();
  const int row = RowOf(table, QStringLiteral("report.PDF"));
  table->setCurrentCell(row, 0);
  EXPECT_TRUE(panel.GetToolbar()->open->isEnabled());
  panel.onOpenButtonClicked(false);
  ASSERT_EQ(Opened().size(), 1);
  EXPECT_TRUE(Opened().at(0).startsWith(QStringLiteral("document report.PDF ") + RF_GetPrivateTempDir()));
  table->selectAll();
  EXPECT_FALSE(panel.GetToolbar()->open->isEnabled());
}

std::function<void(QWidget*)> ChooseFile(const QString& path) {
  return [path](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    // The typed name: a selection would wait for the folder's model.
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      edit->setText(path);
    else
      dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
  };
}
std::function<void(QWidget*)> ReadBox(QString* title, QString* text) {
  return [title, text](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    *title = box->windowTitle();
    *text = box->text();
    box->button(QMessageBox::Ok)->click();
  };
}

// The tool's output; it may still fail over the fixtures' deliberately
// broken entries (a file specification that is a plain string).
QString Tool(const QStringList& arguments) {
  QProcess tool;
  tool.start(arguments.front(), arguments.mid(1));
  if (!tool.waitForFinished(60000)) return QString();
  return QString::fromUtf8(tool.readAllStandardOutput()) + QStringLiteral("");
}

// The name-tree key of the file specification whose file name is `name`.
QString KeyOf(CRF_Document* document, const QString& name) {
  pdf_name_list keys;
  vl_array<pdf_object*> values;
  pdf_name_tree_collect(pdf_embedded_files(document->GetPDFDocument()).get_root(), &keys, &values);
  for (int32_t i = 0; i < values.get_size() && i < keys.get_count(); ++i) {
    pdf_object_dictionary* spec = pdf_object::get_dict(pdf_object::get_direct(values[i]));
    const vl_widestring file = spec ? pdf_filespec::get_file_name_of(spec) : vl_widestring();
    if (QString::fromUtf16(file.c_str(), file.get_length()) == name) {
      const vl_widestring key = keys.get_at(i);
      return QString::fromUtf16(key.c_str(), key.get_length());
    }
  }
  return QString();
}

TEST_F(AttachmentTest, AddEmbedsTheFileUnderAnUntitledKeyAndTheSavedFileCarriesIt) {
  ASSERT_NE(OpenAttachments({{"a.txt", "/Size 5"}}, false), nullptr);
  VellumAttachmentWidget panel(false, nullptr, document);
  panel.show();
  const QString file = Path(QStringLiteral("visit data.csv"));
  ASSERT_TRUE(WriteFile(file, "id,value\n1,42\n"));
  Answer({ChooseFile(file)});
  panel.onAddButtonClicked(false);
  WaitForAnswers();
  EXPECT_TRUE(Column(panel.GetTable(), 0).contains(QStringLiteral("visit data.csv")));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Untitled Object \\d+$"))
                  .match(KeyOf(document, QStringLiteral("visit data.csv")))
                  .hasMatch())
      << KeyOf(document, QStringLiteral("visit data.csv")).toStdString();
  EXPECT_TRUE(document->changed);
  if (!vl_test::oracle_present("pdfdetach")) GTEST_SKIP() << "poppler missing";
  const QString saved = Path(QStringLiteral("saved.pdf"));
  ASSERT_NE(document->SaveCopyAs(Wide(saved)), 0);
  const QString list = Tool({QStringLiteral("pdfdetach"), QStringLiteral("-list"), saved});
  EXPECT_TRUE(list.contains(QStringLiteral("visit data.csv"))) << list.toStdString();
  EXPECT_TRUE(list.contains(QStringLiteral("a.txt"))) << list.toStdString();
  const QString out = Path(QStringLiteral("detached.csv"));
  Tool({QStringLiteral("pdfdetach"), QStringLiteral("-savefile"), QStringLiteral("visit data.csv"), QStringLiteral("-o"),
        out, saved});
  QFile detached(out);
  ASSERT_TRUE(detached.open(QIODevice::ReadOnly));
  EXPECT_EQ(detached.readAll(), QByteArray("id,value\n1,42\n"));
}

TEST_F(AttachmentTest, AddTakesSixtyFourMebibytesAndRefusesOneByteMore) {
  struct Row {
    qint64 size;
    bool added;
  };
  for (const Row& row : {Row{67108864, true}, Row{67108865, false}}) {
    ASSERT_NE(OpenAttachments({}), nullptr);
    VellumAttachmentWidget panel(false, nullptr, document);
    panel.show();
    const QString name = QStringLiteral("big%1.bin").arg(row.size);
    const QString file = Path(name);
    {
      QFile big(file);
      ASSERT_TRUE(big.open(QIODevice::WriteOnly));
      ASSERT_TRUE(big.resize(row.size));
    }
    QString title, text;
    if (row.added)
      Answer({ChooseFile(file)});
    else
      Answer({ChooseFile(file), ReadBox(&title, &text)});
    panel.onAddButtonClicked(false);
    WaitForAnswers();
    EXPECT_EQ(Column(panel.GetTable(), 0).contains(name), row.added) << row.size;
    EXPECT_EQ(KeyOf(document, name).isEmpty(), !row.added) << row.size;
    if (!row.added) {
      EXPECT_EQ(title, QStringLiteral("Warning"));
      EXPECT_EQ(text, QStringLiteral("The file is too huge to add!"));
      EXPECT_FALSE(document->changed);
    }
    QFile::remove(file);
  }
}

// The file-attachment module's creator as it writes the annotation: the
// file embedded in a new file specification, a 24 x 24 "PushPin" icon at
// the page point moved inside the page, flags 26, the file name as
// contents.
CRF_Annot* AddPushPin(CRF_PageAnnotList* list, const vl_widestring& path, float x, float y) {
  CRF_Document* document = list ? list->GetDocument() : nullptr;
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return nullptr;
  const uint32_t number = pdf_filespec::create_embedded_file(pdf);
  pdf_object_dictionary* spec = number ? pdf_object::get_dict(pdf->get_indirect_object(number)) : nullptr;
  if (!spec) return nullptr;
  pdf_filespec filespec(spec, nullptr, pdf);
  if (!filespec.embed_file(path)) return nullptr;
  const float left = std::max(x - 12, 0.0f), bottom = std::max(y - 12, 0.0f);
  CRF_Annot* annot = list->CreateAnnot("FileAttachment", vl_float_rect(left, left + 24, bottom, bottom + 24));
  pdf_object_dictionary* dict = annot ? annot->GetAnnotDict() : nullptr;
  if (!dict) return nullptr;
  pdf_object_dictionary::set_at_reference(dict, "FS", pdf, number);
  pdf_object_dictionary::set_at_integer(dict, "F", 26);
  pdf_object_dictionary::set_at_name(dict, "Name", vl_bytestring::construct("PushPin"));
  annot->SetContents(filespec.get_file_name());
  return annot;
}

class AddAnnotTest : public AttachmentTest {
 protected:
  void TearDown() override {
    RF_SetAddFileAttachmentAnnot(nullptr);
    AttachmentTest::TearDown();
  }
};

TEST_F(AddAnnotTest, AddPlacesAPushPinOnThePanelDocumentsCurrentPage) {
  ASSERT_NE(OpenAttachments({}, false), nullptr);
  CRF_Document* own = document;
  VellumPDFView* view = Attach(own);
  view->GoToPage(1);
  ASSERT_EQ(view->GetCurrentPage(), 1);
  VellumAttachmentWidget panel(true, nullptr, own);
  panel.show();
  VellumAttachmentToolbar* bar = panel.GetToolbar();
  EXPECT_FALSE(bar->addAnnot->isEnabled()) << "no annotation creator";
  RF_SetAddFileAttachmentAnnot(&AddPushPin);
  panel.OnDocPermissionsChanged(own);
  EXPECT_TRUE(bar->addAnnot->isEnabled());
  // Another document is the reader's current one: the panel's own gets the
  // annotation.
  ASSERT_NE(OpenAttachments({}), nullptr);
  CRF_Document* other = document;
  reader->currentDocument = reader->IndexOfDocument(other);
  const QString file = Path(QStringLiteral("scan.png"));
  ASSERT_TRUE(WriteFile(file, "not really a picture"));
  Answer({ChooseFile(file)});
  bar->addAnnot->click();
  WaitForAnswers();
  QTableWidget* table = panel.GetTable();
  const int row = static_cast<int>(Column(table, 0).indexOf(QStringLiteral("scan.png")));
  ASSERT_GE(row, 0);
  EXPECT_EQ(table->item(row, 4)->text(), QStringLiteral("Page 2"));
  EXPECT_EQ(table->item(row, 1)->text(), QString()) << "contents equal to the name";
  EXPECT_TRUE(own->changed);
  EXPECT_FALSE(other->changed);
  pdf_object_array* annots = pdf_object_dictionary::get_array(own->GetPDFDocument()->get_page(1), "Annots");
  pdf_object_dictionary* added = pdf_object::get_dict(
      pdf_object_array::get_element_value(annots, pdf_object_array::get_count(annots) - 1));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_string(added, "Name").view(), vl_bytestring_view("PushPin"));
  EXPECT_EQ(pdf_object_dictionary::get_integer(added, "F"), 26);
  vl_float_rect rect = pdf_object_dictionary::get_rect(added, "Rect");
  EXPECT_FLOAT_EQ(rect.left, 0);
  EXPECT_FLOAT_EQ(rect.bottom, 0);
  EXPECT_FLOAT_EQ(rect.right, 24);
  EXPECT_FLOAT_EQ(rect.top, 24);

  if (!vl_test::oracle_present("pdfdetach")) GTEST_SKIP() << "poppler missing";
  const QString saved = Path(QStringLiteral("annotated.pdf"));
  ASSERT_NE(own->SaveCopyAs(Wide(saved)), 0);
  const QString list = Tool({QStringLiteral("pdfdetach"), QStringLiteral("-list"), saved});
  EXPECT_TRUE(list.contains(QStringLiteral("scan.png"))) << list.toStdString();
}

TEST_F(AddAnnotTest, AddNeedsTheAnnotationRight) {
  ASSERT_NE(OpenAttachments({}), nullptr);
  RF_SetAddFileAttachmentAnnot(&AddPushPin);
  VellumAttachmentWidget panel(true, nullptr, document);
  EXPECT_TRUE(panel.GetToolbar()->addAnnot->isEnabled());
  reader->editAnnotPermission = 0;
  panel.OnDocPermissionsChanged(document);
  EXPECT_FALSE(panel.GetToolbar()->addAnnot->isEnabled());
  reader->editAnnotPermission = 1;
  document->ready = 0;
  panel.OnDocPermissionsChanged(document);
  EXPECT_FALSE(panel.GetToolbar()->addAnnot->isEnabled()) << "not initialised";
  document->ready = 1;
}

// Opens the extracted PDF as a document of the reader, its attachment key
// the file specification, as the reader window does.
bool OpenAsDocument(CRF_Reader* reader, CRF_Document*, const QString& name, const QString& path,
                    pdf_object_dictionary* spec) {
  Opened() << QStringLiteral("document %1").arg(name);
  CRF_Document* opened = reader->OpenDocument(Wide(path), 0);
  if (opened) opened->attachment = spec;
  return opened != nullptr;
}

TEST_F(OpenTest, CopiesGoWhenTheirDocumentClosesAndAtExit) {
  const std::string inner = PagesPdf({{}});
  ASSERT_NE(OpenAttachments({{"a.txt", "/Size 5"}, {"r.pdf", "/Size 9", inner}, {"s.pdf", "/Size 9", inner}}), nullptr);
  CRF_Document* parent = document;
  VellumSetAttachmentDocumentOpener(&OpenAsDocument);
  VellumAttachmentWidget panel(false, nullptr, parent);
  QTableWidget* table = panel.GetTable();
  auto open = [&](const char* name) {
    table->setCurrentCell(RowOf(table, QString::fromLatin1(name)), 0);
    panel.onOpenButtonClicked(false);
  };
  open("a.txt");
  open("r.pdf");
  open("s.pdf");
  const QString folder = RF_GetPrivateTempDir();
  const QString text = folder + QStringLiteral("/a.txt"), r = folder + QStringLiteral("/r.pdf"),
                s = folder + QStringLiteral("/s.pdf");
  ASSERT_TRUE(QFile::exists(text) && QFile::exists(r) && QFile::exists(s));
  // A second open of an attachment open as a document only activates it.
  open("r.pdf");
  EXPECT_EQ(Opened(), QStringList({text, QStringLiteral("document r.pdf"), QStringLiteral("document s.pdf")}));
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/0r.pdf")));
  CRF_Document* fromR = nullptr;
  CRF_Document* fromS = nullptr;
  for (CRF_Document* d : reader->documents) {
    const QString path = QString::fromUtf16(d->path.c_str(), d->path.get_length());
    if (path == r) fromR = d;
    if (path == s) fromS = d;
  }
  ASSERT_TRUE(fromR && fromS);
  // The attachment document closes first: its copy goes.
  reader->CloseDocument(fromR);
  EXPECT_FALSE(QFile::exists(r));
  EXPECT_TRUE(QFile::exists(s));
  // The parent closes: its copies go, except the one still open as a
  // document, which goes with that document.
  reader->CloseDocument(parent);
  EXPECT_FALSE(QFile::exists(text));
  EXPECT_TRUE(QFile::exists(s));
  // At exit nothing stays.
  VellumDeleteAttachmentCopies();
  EXPECT_FALSE(QFile::exists(s));
  reader->CloseDocument(fromS);
}

// A reader whose window part records the attachment documents it is asked
// to open.
class AttachmentReader : public RecordingReader {
 public:
  int OpenAttachment(CRF_Document* parent, vl_widestring* name, vl_widestring* path,
                     pdf_object_dictionary* spec) override {
    calls << QStringLiteral("%1 %2 %3")
                 .arg(QString::fromUtf16(name->c_str(), name->get_length()))
                 .arg(QString::fromUtf16(path->c_str(), path->get_length()))
                 .arg(parent && spec ? 1 : 0);
    return RecordingReader::OpenAttachment(parent, name, path, spec);
  }
  QStringList calls;
};

TEST_F(AttachmentTest, WithoutAnOpenerThePdfGoesToTheReader) {
  auto own = std::make_unique<AttachmentReader>();
  AttachmentReader* recording = own.get();
  reader = std::move(own);
  frame.reader = reader.get();
  VellumSetAttachmentDocumentOpener(nullptr);
  ASSERT_NE(OpenAttachments({{"x.PDF", "/Size 5", "%PDF-"}}), nullptr);
  VellumAttachmentWidget panel(false, nullptr, document);
  panel.GetTable()->setCurrentCell(0, 0);
  panel.onOpenButtonClicked(false);
  EXPECT_EQ(recording->calls, QStringList({QStringLiteral("x.PDF %1/x.PDF 1").arg(RF_GetPrivateTempDir())}));
}

TEST_F(OpenTest, ReturningToTheProgramFindsAChangeAndTheSizeLimitHolds) {
  ASSERT_NE(OpenAttachments({{"a.txt", "/Size 5"}}), nullptr);
  VellumAttachmentWidget panel(false, nullptr, document);
  panel.show();
  QTableWidget* table = panel.GetTable();
  table->setCurrentCell(0, 0);
  panel.onOpenButtonClicked(false);
  ASSERT_EQ(Opened().size(), 1);
  const QString copy = Opened().at(0);
  auto grow = [&copy](qint64 size) {
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(size));
  };
  // One byte past the limit: refused, the attachment keeps its content.
  grow(67108865);
  QString title, text;
  Answer({Press(QMessageBox::Yes), ReadBox(&title, &text)});
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  WaitForAnswers();
  EXPECT_EQ(title, QStringLiteral("Warning"));
  EXPECT_EQ(text, QStringLiteral("The file is too huge to add!"));
  EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("1 KB"));
  EXPECT_FALSE(document->changed);
  EXPECT_TRUE(QFile::exists(copy)) << "the user's changes stay";
  // Exactly the limit: embedded again.
  grow(67108864);
  Answer({Press(QMessageBox::Yes)});
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  WaitForAnswers();
  EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("65536 KB"));
  EXPECT_TRUE(document->changed);
}

}  // namespace
