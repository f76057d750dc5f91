/*
 * Builds the surroundings that the dialog tests run in: a temporary home, a started application, a
 * seal store shared through hooks, a test reader with the signature module, and a scripted
 * fingerprint monitor. A test adds seals, opens the small form if it needs one, fills its options
 * with Prepare() and sets the script before it creates a dialog. The dialog's monitor then plays
 * that script while WaitFor() keeps the event loop turning. TearDown() takes things down from the
 * module and reader to the store, the application and last the home folder.
 */
#include "sign_dialog_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "engine/form/pdf_formfield.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"

namespace sgdlg_test {

namespace {

// At file level because the hooks are plain functions and cannot carry a pointer to the running
// test.
std::unique_ptr<CRF_SealStore> g_store;
CRF_SealStore* SharedStore(CRF_Reader*) { return g_store.get(); }
// Leaves the store alone on purpose: g_store owns it, and deleting it here would free it a second
// time in TearDown().
void KeepStore(CRF_SealStore*) {}
RF_FingerMonitor* MakeScripted(CRF_Reader*) { return new ScriptedMonitor(); }

// Numbers the objects by position, starting at 1, so the catalog has to come first to match "/Root
// 1 0 R". Offsets are noted while the text grows; the first object lies at 9, right after the
// 9-byte header.
std::string PdfOf(const std::vector<std::string>& objects) {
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
    // A cross-reference entry is exactly 20 bytes: ten digits, a space, five digits, " n " and the
    // line end. The first object gives "0000000009 00000 n ".
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

// One script for the whole process, shared by the test and the monitor's thread. SetUp() resets it
// because it outlives each test.
MonitorScript& Script() {
  static MonitorScript script;
  return script;
}

void ScriptedMonitor::run() {
  MonitorScript& script = Script();
  script.running = true;
  emit showMessage(QStringLiteral("Put your finger on the reader"));
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(0xFFFF0000);
  emit showImage(image);
  // Read once per run; null means that no finger is ever matched.
  if (CRF_Seal* seal = script.match.load()) emit fingerMatched(seal);
  while (!StopRequested() || script.hold) QThread::msleep(5);
  // Reached only when a stop was requested and hold is off, so a test can keep the monitor running
  // past the request.
  script.sawStop = true;
  script.running = false;
}

// Handles events between the checks, so signals queued from the monitor's thread reach the dialog.
// The condition is tested before the time, so one that already holds succeeds even with ms 0.
bool WaitFor(const std::function<bool()>& condition, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

void DialogTest::SetUp() {
  RF_EnsureTestApplication();
  home = std::make_unique<RF_TestHome>();
  ASSERT_TRUE(home->IsValid());
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"),
              home->Root() + QStringLiteral("/program"));
  // The store has to exist before the hooks that hand it out are installed.
  g_store = std::make_unique<CRF_SealStore>(nullptr);
  RF_SetSealStoreHooks({&SharedStore, nullptr, nullptr, &KeepStore});
  Script().match = nullptr;
  Script().hold = false;
  Script().sawStop = false;
  RF_SetFingerMonitorFactory(&MakeScripted);
  reader = std::make_unique<RF_TestReader>();
  module.reset(static_cast<CSG_Module*>(CSG_Module::Create(reader.get())));
  ASSERT_NE(module, nullptr);
}

void DialogTest::TearDown() {
  // The module was created with the reader, so it goes first.
  module.reset();
  reader.reset();
  RF_SetFingerMonitorFactory(nullptr);
  RF_SetSealStoreHooks(CRF_SealStoreHooks());
  g_store.reset();
  while (RF_GetApp()) RF_ReleaseApp();
  home.reset();
}

CRF_Seal* DialogTest::AddSeal(const QString& name, int32_t kind) {
  auto* seal = new CRF_Seal(RF_QStringToWideString(name), kind);
  g_store->Add(seal);
  // Returns what the store finds under the name, so tests compare against the store's own entry.
  return g_store->Find(RF_QStringToWideString(name));
}

// Opens a one-page form with the fields "sex", "agree" and "note", of which the first two carry
// code lists. The position in the list is the object number, so inserting an object means
// renumbering the references. Null when the file cannot be written or opened.
CRF_Document* DialogTest::OpenForm() {
  const std::string bytes = PdfOf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R] >>",
      "<< /Fields [5 0 R 6 0 R 7 0 R] /DA (/Helv 0 Tf 0 g) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (sex) /V (1) /Rect [100 700 200 720] /P 3 0 R"
      " /Tabula << /CodeList [<< /Code (1) /Title (Male) >> << /Code (2) /Title (Female) >>] >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /Rect [100 650 120 670] /P 3 0 R"
      " /Tabula << /CodeList [<< /Code (Yes) /Title (Agreed) >>] >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (note) /V (hello) /Rect [100 600 200 620] /P 3 0 R >>",
  });
  const QString path = home->Path(QStringLiteral("form.pdf"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
    return nullptr;
  // Closed first, so the buffered bytes are on disk when the reader opens the path.
  file.close();
  document = reader->OpenDocument(RF_QStringToWideString(path), 0);
  if (document) reader->currentDocument = reader->documents.indexOf(document);
  return document;
}

// Finds a field on the first page by its full name. Null when no form was opened or no widget has
// that name.
CRF_Widget* DialogTest::Widget(const char* name) {
  CRF_PageAnnotList* page = document ? document->GetPageAnnotList(0) : nullptr;
  if (!page) return nullptr;
  page->LoadAnnots();
  const vl_widestring wanted = RF_QStringToWideString(QString::fromLatin1(name));
  for (CRF_Annot* annot : page->GetAnnots()) {
    auto* widget = dynamic_cast<CRF_Widget*>(annot);
    if (widget && widget->GetFormField() && widget->GetFormField()->get_full_name() == wanted) return widget;
  }
  return nullptr;
}

void DialogTest::Prepare(CSG_SignOptions& options) const {
  options.document = document;
  options.rect = vl_float_rect(100, 200, 700, 740);
  // The identity matrix: page and view coordinates agree unless a test sets its own. The document
  // stays null when OpenForm() was not called.
  options.pageMatrix = vl_matrix(1, 0, 0, 1, 0, 0);
}

}  // namespace sgdlg_test
