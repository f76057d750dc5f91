// Signing in the reader window with the signature module: a click on the
// empty signature field signs with a PKCS#12 seal, and the signed document
// shows in the window the user signed in, under the user's file name, with
// Save enabled; Save puts the signed file where the user's file is; a fill,
// a clearing and their saves follow. pdfsig and qpdf judge the files.
#include <gtest/gtest.h>

#include "engine/pdf/pdf_creator.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <memory>
#include <string>

#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/tests/doc_test_support.h"
#include "reader/framework/view/rf_page_view.h"
#include "engine/form/pdf_formfield.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/modules/Signature/sg_annot_handler.h"
#include "reader/modules/Signature/sg_apply.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// A page with the text field "name" and the empty signature field "sig".
std::string SigningForm() {
  TestPdf pdf;
  pdf.objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>",
      "<< /Fields [5 0 R 6 0 R] /DA (/Helv 0 Tf 0 g) >>",
      "<< /FT /Tx /T (name) /V (Ada) /Type /Annot /Subtype /Widget /Rect [50 700 250 720] /F 4 /P 3 0 R >>",
      "<< /FT /Sig /T (sig) /Type /Annot /Subtype /Widget /Rect [300 600 500 660] /F 4 /P 3 0 R >>",
  };
  return pdf.Build(1);
}

bool RunTool(const QString& program, const QStringList& arguments, const QString& folder, QByteArray* out = nullptr) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(60000)) return false;
  if (out) *out = process.readAll();
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

CRF_Seal* g_seal = nullptr;
int g_dialogRuns = 0;
int ScriptedDialog(SG_DialogKind kind, CSG_SignOptions& options, CSG_Module*, QWidget*) {
  if (kind == SG_DIALOG_CLEAR) {
    options.reason = vl_widestring(vl_widestring_view(u"Wrong visit"));
    return 1;
  }
  ++g_dialogRuns;
  options.seal = g_seal;
  options.sealUnlocked = true;
  options.reason = vl_widestring(vl_widestring_view(u"Checked"));
  return 1;
}
QStringList g_warnings;
void RecordWarning(CRF_Reader*, const QString&, const QString& text) { g_warnings << text; }
bool AnswerYes(CRF_Reader*, const QString&, const QString&) { return true; }

CRF_SealStore* CreateStore(CRF_Reader*) { return new CRF_SealStore(nullptr); }
void DestroyStore(CRF_SealStore* store) { delete store; }

class WindowSigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.IsValid());
    if (!vl_test::oracle_present("openssl") || !vl_test::oracle_present("pdfsig") || !vl_test::oracle_present("qpdf"))
      GTEST_SKIP();
    // A self-signed signer in a PKCS#12 file, opened as the seal store opens key files.
    const QString dir = home.Root();
    ASSERT_TRUE(RunTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out",
                                "signer.pem", "-days", "30", "-subj", "/CN=Dr. Ada Byron"},
                    dir));
    ASSERT_TRUE(RunTool("openssl", {"pkcs12", "-export", "-in", "signer.pem", "-inkey", "signer.key", "-passout",
                                "pass:s3al-pass", "-out", "signer.p12"},
                    dir));
    seal = std::make_unique<CRF_Seal>(vl_widestring(vl_widestring_view(u"Dr. Ada Byron")), RF_SEAL_LOCAL);
    const QByteArray pfx = ReadAll(dir + "/signer.p12");
    ASSERT_TRUE(seal->key_file_bytes.append_bytes(pfx.constData(), static_cast<uint32_t>(pfx.size())));
    ASSERT_TRUE(seal->OpenPfx("s3al-pass"));
    g_seal = seal.get();
    g_dialogRuns = 0;
    g_warnings.clear();
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Root() + QStringLiteral("/program"));
    RF_SetSealStoreHooks({&CreateStore, nullptr, nullptr, &DestroyStore});
    SG_SetDialogHooks({&ScriptedDialog, &RecordWarning, &AnswerYes});
    window = std::make_unique<VellumReader>();
    window->autoSave = 0;
    window->autoSaveWhenSign = 0;
    // The store holds a seal, so signing may start.
    window->GetCertificateStore()->Add(new CRF_Seal(vl_widestring(vl_widestring_view(u"store seal")), RF_SEAL_LOCAL));
    window->resize(1200, 1000);
    window->show();
  }
  void TearDown() override {
    window.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SG_SetDialogHooks({});
    RF_SetSealStoreHooks({});
    g_seal = nullptr;
    seal.reset();
    QSettings(QStringLiteral("MORROW"), QStringLiteral("Reader")).remove(QStringLiteral("recentFileList"));
    while (RF_GetApp()) RF_ReleaseApp();
  }
  // Clicks the page point in the current frame's canvas.
  void ClickPagePoint(float x, float y) {
    VellumPDFView* canvas = window->CurrentViewer() ? window->CurrentViewer()->CurrentCanvas() : nullptr;
    ASSERT_NE(canvas, nullptr);
    // The canvas learns which pages show when it paints.
    (void)canvas->grab();
    CRF_PageView* page = canvas->GetPageView(0);
    ASSERT_NE(page, nullptr);
    int dx = 0, dy = 0;
    page->PageToDevicePoint(x, y, dx, dy);
    ASSERT_TRUE(canvas->rect().contains(dx, dy)) << dx << "," << dy;
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(dx, dy));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::string Pdfsig(const QString& path) {
    QByteArray out;
    RunTool("pdfsig", {path}, home.Root(), &out);
    return out.toStdString();
  }

  RF_TestHome home;
  std::unique_ptr<CRF_Seal> seal;
  std::unique_ptr<VellumReader> window;
};

TEST_F(WindowSigningTest, TheSignedDocumentTakesThePlaceOfTheSignedOneAndSaveWritesTheUsersFile) {
  const QString path = home.Path(QStringLiteral("visit.pdf"));
  const std::string original = SigningForm();
  ASSERT_TRUE(WriteFile(path, original));
  ASSERT_TRUE(window->OpenFile(path, 0));
  CRF_Document* unsignedDoc = window->CurrentFrameDocument();
  ASSERT_NE(unsignedDoc, nullptr);

  ClickPagePoint(400, 630);
  ASSERT_EQ(g_dialogRuns, 1) << g_warnings.join("; ").toStdString();
  EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join("; ").toStdString();

  // One document, in one sub-window of this window, titled as the user's file.
  ASSERT_EQ(window->documents.size(), 1);
  CRF_Document* signedDoc = window->CurrentFrameDocument();
  ASSERT_NE(signedDoc, nullptr);
  EXPECT_EQ(signedDoc, window->documents.first());
  ASSERT_NE(window->FindSubWindowByDocument(signedDoc), nullptr);
  EXPECT_EQ(window->MdiArea()->activeSubWindow(), window->FindSubWindowByDocument(signedDoc));
  // Marked as needing a save.
  EXPECT_EQ(window->FindSubWindowByDocument(signedDoc)->windowTitle(), QStringLiteral("visit.pdf*"));
  EXPECT_TRUE(window->Ui().actionFile_Save->isEnabled());
  EXPECT_TRUE(window->Ui().actionFile_SaveAs->isEnabled());
  EXPECT_TRUE(signedDoc->needSave);
  CSG_SignatureList* list = SG_GetModule(window.get())->FindSignatureList(signedDoc);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->signedEntries.size(), 1);

  // The signed copy is valid; the user's file is as it was until the save.
  const QString copy = QString::fromUtf16(signedDoc->path.c_str(), signedDoc->path.get_length());
  EXPECT_NE(QFileInfo(copy).absoluteFilePath(), QFileInfo(path).absoluteFilePath());
  EXPECT_NE(Pdfsig(copy).find("Signature is Valid"), std::string::npos) << Pdfsig(copy);
  EXPECT_EQ(ReadAll(path).toStdString(), original);

  window->Ui().actionFile_Save->trigger();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(QString::fromUtf16(signedDoc->path.c_str(), signedDoc->path.get_length()), path);
  EXPECT_FALSE(QFileInfo::exists(copy));
  EXPECT_FALSE(signedDoc->needSave);
  EXPECT_EQ(window->FindSubWindowByDocument(signedDoc)->windowTitle(), QStringLiteral("visit.pdf"));
  const std::string report = Pdfsig(path);
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
  QByteArray check;
  EXPECT_TRUE(RunTool("qpdf", {"--check", path}, home.Root(), &check)) << check.toStdString();

  // A fill after signing, saved; then the signature cleared and saved: each
  // save writes the user's file, which stays whole.
  // Typed into the text field, committed by a click beside the fields.
  ClickPagePoint(150, 710);
  VellumPDFView* canvas = window->CurrentViewer()->CurrentCanvas();
  QTest::keyClick(canvas, Qt::Key_End);
  QTest::keyClicks(canvas, QStringLiteral(" Lovelace"));
  ClickPagePoint(450, 760);
  EXPECT_TRUE(signedDoc->modified);
  window->Ui().actionFile_Save->trigger();
  QCoreApplication::sendPostedEvents();
  const std::string filled = Pdfsig(path);
  EXPECT_NE(filled.find("Signature is Valid"), std::string::npos) << filled;
  EXPECT_NE(filled.find("Not total document signed"), std::string::npos) << filled;
  CSG_SignatureList* now = SG_GetModule(window.get())->FindSignatureList(window->CurrentFrameDocument());
  ASSERT_NE(now, nullptr);
  ASSERT_EQ(now->signedEntries.size(), 1);
  ASSERT_EQ(CSG_AnnotHandler::ClearSignature(now->signedEntries.first(), SG_GetModule(window.get())), 1);
  window->Ui().actionFile_Save->trigger();
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(RunTool("qpdf", {"--check", path}, home.Root(), &check)) << check.toStdString();
  EXPECT_EQ(Pdfsig(path).find("Signature is Valid"), std::string::npos);

  // Closing the window asks nothing and frees the document once.
  window->Ui().actionFile_Close->trigger();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window->documents.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(path));
}

}  // namespace
