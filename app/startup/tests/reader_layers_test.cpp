// The shared start-up's layers in a reader window, driven with real input
// events: after VL_InstallReaderLayers each table answers as the programs
// need it (warning boxes, clipboard, repaints while typing, the sign dialog,
// the object view's menu, protected files).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/startup/vl_reader_layers.h"
#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

const QString kSampleForm = QStringLiteral(VL_TEST_SOURCE_DIR "/../../standalone/sample/sample_trial_form.pdf");

QString ToQt(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// Runs `body` while a watcher answers what opens: `seen` gets the first
// modal widget or pop-up that `match` accepts, which is then closed. Bounded:
// after `waitMs` the watcher gives up.
QWidget* WatchWhile(const std::function<void()>& body, const std::function<bool(QWidget*)>& match,
                    QString* text = nullptr, int waitMs = 10000) {
  QWidget* seen = nullptr;
  QTimer watcher;
  QDeadlineTimer deadline(waitMs);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    for (QWidget* candidate : {QApplication::activeModalWidget(), QApplication::activePopupWidget()}) {
      if (!candidate || seen || !match(candidate)) continue;
      seen = candidate;
      if (auto* box = qobject_cast<QMessageBox*>(candidate); box && text) *text = box->text();
      candidate->close();
    }
    if (deadline.hasExpired())
      if (QWidget* stuck = QApplication::activeModalWidget()) stuck->close();
  });
  watcher.start(20);
  body();
  // A box opened by a posted event shows once the loop runs.
  while (!seen && !deadline.hasExpired()) QTest::qWait(20);
  return seen;
}

// A one-page PDF of these objects (1 the catalog), with its cross-reference
// table.
QByteArray PdfOf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return QByteArray::fromStdString(out);
}

class PaintCounter : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

class ReaderLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RF_EnsureTestApplication();
    ASSERT_TRUE(home.IsValid());
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Reader"), QCoreApplication::applicationDirPath());
    VL_InstallReaderLayers();
  }
  void TearDown() override {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    VL_RemoveReaderLayers();
    while (RF_GetApp()) RF_ReleaseApp();
  }

  // The reader window with the sample form open at a fixed zoom.
  VellumPDFView* OpenSample(const QString& path = kSampleForm) {
    window = std::make_unique<VellumReader>();
    window->resize(1000, 1200);
    window->show();
    window->OpenLocalFile(QFileInfo(path).absoluteFilePath(), false);
    document = window->CurrentFrameDocument();
    VellumPDFViewer* viewer = window->CurrentViewer();
    VellumPDFView* view = viewer ? viewer->GetView() : nullptr;
    if (!document || !view) return nullptr;
    window->Ui().actionSelectZoom_FitPage->setChecked(true);
    QTest::qWait(200);
    return view;
  }
  // The device point of a page point of the first page.
  QPoint Device(VellumPDFView* view, float x, float y) {
    int dx = 0;
    int dy = 0;
    view->GetPageView(0)->PageToDevicePoint(x, y, dx, dy);
    return QPoint(dx, dy);
  }
  QString FieldValue(const char* name) {
    pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
    for (int i = 0; i < form->count_fields(); ++i) {
      pdf_formfield* field = form->get_field(i);
      if (field && ToQt(field->get_full_name()) == QLatin1String(name)) {
        vl_widestring value;
        field->get_value(value, false);
        return ToQt(value);
      }
    }
    return QStringLiteral("<no field>");
  }

  RF_TestHome home;
  std::unique_ptr<VellumReader> window;
  CRF_Document* document = nullptr;
};

TEST_F(ReaderLayersTest, ASecondInstallChangesNothingAndRemoveUndoesTheFlag) {
  EXPECT_TRUE(VL_ReaderLayersInstalled());
  VL_InstallReaderLayers();
  EXPECT_TRUE(VL_ReaderLayersInstalled());
  VL_RemoveReaderLayers();
  EXPECT_FALSE(VL_ReaderLayersInstalled());
  VL_InstallReaderLayers();
  EXPECT_TRUE(VL_ReaderLayersInstalled());
}

TEST_F(ReaderLayersTest, ACoreWarningReachesAMessageBox) {
  QString text;
  QWidget* box = WatchWhile(
      [] { RF_CoreWarning(nullptr, QStringLiteral("Prompt"), QStringLiteral("Open File Failed")); },
      [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }, &text);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(text, QStringLiteral("Open File Failed"));
}

TEST_F(ReaderLayersTest, TypingRepaintsTheFieldAtEachKeyAndCtrlCFillsTheClipboard) {
  VellumPDFView* view = OpenSample();
  ASSERT_NE(view, nullptr);
  const QPoint subject = Device(view, 275, 710);
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, subject);
  QTest::qWait(100);
  // Paints the view asks for by itself (a grab would paint regardless).
  PaintCounter paints;
  view->installEventFilter(&paints);
  const QRect fieldBox = QRect(Device(view, 200, 720), Device(view, 350, 700)).normalized();
  QImage before = view->grab(fieldBox).toImage();
  for (const char key : {'A', 'n', 'n', 'a'}) {
    paints.count = 0;
    QTest::keyClick(view, key);
    QTest::qWait(50);
    EXPECT_GT(paints.count, 0) << "no repaint asked for after typing " << key;
    const QImage after = view->grab(fieldBox).toImage();
    EXPECT_NE(after, before) << "the field does not show " << key;
    before = after;
  }
  view->removeEventFilter(&paints);
  QApplication::clipboard()->setText(QStringLiteral("stale"));
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  QTest::qWait(50);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Anna"));
  // Leaving the field commits what was typed.
  QTest::keyClick(view, Qt::Key_Tab);
  QTest::qWait(50);
  EXPECT_EQ(FieldValue("SubjectID"), QStringLiteral("Anna"));
}

TEST_F(ReaderLayersTest, AClickOnAnEmptySignatureFieldOpensTheSignDialog) {
  VellumPDFView* view = OpenSample();
  ASSERT_NE(view, nullptr);
  // The reader's seal store comes from the security layer; one seal in it,
  // delivered by the host (a reload keeps those).
  CRF_SealStore* store = window->GetCertificateStore();
  ASSERT_NE(store, nullptr) << "no seal store: the security layer is not installed";
  store->Add(new CRF_Seal(RF_QStringToWideString(QStringLiteral("alice")), RF_SEAL_DELIVERED));
  QString opened;
  QWidget* seen = WatchWhile(
      [&] { QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, Device(view, 300, 362)); },
      [&](QWidget* w) {
        opened = QString::fromLatin1(w->metaObject()->className());
        return true;
      });
  ASSERT_NE(seen, nullptr) << "a click on the empty signature field opened nothing";
  EXPECT_EQ(opened, QStringLiteral("SG_SignDocDlg"));
}

TEST_F(ReaderLayersTest, TheObjectViewToolOpensItsMenu) {
  VellumPDFView* view = OpenSample();
  ASSERT_NE(view, nullptr);
  window->Ui().actionObjectView->trigger();
  QTest::qWait(50);
  QWidget* menu = WatchWhile(
      // Off every field: the form filler's own menu does not answer there.
      [&] { QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, Device(view, 450, 200)); },
      [](QWidget* w) { return w->objectName() == QLatin1String("FrameMenu"); });
  EXPECT_NE(menu, nullptr);
}

TEST_F(ReaderLayersTest, AProtectedFileWrittenBySuiteOpens) {
  QFile sample(kSampleForm);
  ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
  const QByteArray plain = sample.readAll();
  const QByteArray sealed = RF_EncryptEncFile(plain);
  ASSERT_FALSE(sealed.isEmpty()) << "the protected-file cipher is not configured";
  // The layout: marker, header words 1 and 0, then the DES blocks.
  EXPECT_EQ(sealed.left(16), QByteArray("mw.enc\0\0\0\0\0\1\0\0\0\0", 16));
  EXPECT_EQ(sealed.size(), 16 + (plain.size() + 7) / 8 * 8);
  const QString path = home.Path(QStringLiteral("form.pdf.enc"));
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(sealed);
  out.close();
  QString boxText;
  VellumPDFView* view = nullptr;
  WatchWhile([&] { view = OpenSample(path); }, [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }, &boxText,
             1000);
  EXPECT_TRUE(boxText.isEmpty()) << boxText.toStdString();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(FieldValue("SubjectID"), QString());
  EXPECT_GT(document->GetInterForm()->GetPDFInterForm()->count_fields(), 5);
}

TEST_F(ReaderLayersTest, ATimerFormsIntervalFires) {
  // The open action starts a clock that writes its ticks into a field.
  const QByteArray pdf = PdfOf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 10 Tf 0 g) >> /OpenAction 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Clock) /Rect [100 700 300 720] /P 3 0 R /DA (/Helv 10 Tf 0 g) >>",
      "<< /S /JavaScript /JS (var ticks = 0; var clock = app.setInterval\\(\"ticks++; "
      "this.getField\\('Clock'\\).value = 'tick ' + ticks;\", 50\\);) >>",
  });
  const QString path = home.Path(QStringLiteral("clock.pdf"));
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(pdf);
  out.close();
  ASSERT_NE(OpenSample(path), nullptr);
  QDeadlineTimer deadline(5000);
  while (!FieldValue("Clock").startsWith(QLatin1String("tick ")) && !deadline.hasExpired()) QTest::qWait(20);
  EXPECT_TRUE(FieldValue("Clock").startsWith(QLatin1String("tick "))) << FieldValue("Clock").toStdString();
}

TEST_F(ReaderLayersTest, ADownloadedDocumentGetsItsAutoSavedCopyAfterAChange) {
  VellumPDFView* view = OpenSample();
  ASSERT_NE(view, nullptr);
  // As the server's download leaves it: its key, digest, upload address and
  // the parameters the page gave for it.
  const QString key = QStringLiteral("https://127.0.0.1/forms/visit2.pdf");
  document->serverKey = RF_QStringToWideString(key);
  document->serverDigest = QStringLiteral("d1");
  document->uploadURL = RF_QStringToWideString(QStringLiteral("https://127.0.0.1/upload/1"));
  RF_GetApp()->autoSaveFileMap[key] =
      QStringLiteral("{\"project_id\":\"p\",\"title\":\"Visit 2\",\"user_id\":\"u1\",\"file_id\":\"f1\"}");
  window->autoSave = 1;
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, Device(view, 275, 710));
  QTest::keyClicks(view, QStringLiteral("Zoe"));
  QTest::keyClick(view, Qt::Key_Tab);
  QTest::qWait(100);
  ASSERT_EQ(FieldValue("SubjectID"), QStringLiteral("Zoe"));
  const QDir folder(RF_GetAutoSaveDir() + QStringLiteral("/f1"));
  const QStringList copies = folder.entryList({QStringLiteral("*.pdf.enc")}, QDir::Files);
  ASSERT_EQ(copies.size(), 1) << folder.path().toStdString();
  QFile copy(folder.filePath(copies.first()));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  const QByteArray plain = RF_DecryptEncFile(copy.readAll());
  EXPECT_TRUE(plain.startsWith("%PDF-")) << plain.left(16).toStdString();
  EXPECT_TRUE(plain.contains("(Zoe)")) << "the copy does not hold the change";
}

}  // namespace
