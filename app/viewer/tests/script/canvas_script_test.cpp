// The canvas with real scripts (V8 through the script module): attachment
// runs the document-level scripts before the open action, and a posted
// field script (event 1012) runs in its field's context and returns also
// when the script fails.
#include <gtest/gtest.h>

// Before Qt: the writer's tables use the word "slots".
#include "engine/pdf/pdf_creator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <memory>

#include "app/viewer/vellum_pdf_view.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/vl_engine.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/tests/doc_test_support.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "reader/modules/JavaScript/vljs_engine.h"
#include "reader/modules/RichText/rt_module.h"
#include "reader/modules/Signature/sg_module.h"

// Scripts, the form filler, the signature module and the rich-text field
// handler; every other module is absent.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {
    CJS_Module::Create, nullptr, nullptr, nullptr, CPFF_Module::Create, nullptr, CSG_Module::Create,
    nullptr,            nullptr, nullptr, nullptr, nullptr,             nullptr, nullptr,
    CRTF_Module::Create};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif


namespace {

// One script platform per program, ended after the last test.
class ScriptEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RF_EnsureTestApplication();
    ASSERT_TRUE(vl_engine_startup());
  }
  void TearDown() override {
    VLJS_ShutdownEngine();
    vl_engine_shutdown();
  }
};
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ScriptEnvironment);

// A page with the text field "log"; the document's script, its open action
// and field scripts append to its value.
std::string ScriptPdf() {
  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int root = pdf.Reserve();
  const int acroform = pdf.Reserve();
  const int page = pdf.Reserve();
  const int field = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (log) /F 4 /P " + std::to_string(page) +
                            " 0 R /Rect [100 600 400 630] /DA (/Helv 10 Tf 0 g) /V () >>");
  const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int docScript = pdf.Add("<< /S /JavaScript /JS (this.getField\\(\"log\"\\).value += \"doc;\";) >>");
  const int names = pdf.Add("<< /JavaScript << /Names [(init) " + std::to_string(docScript) + " 0 R] >> >>");
  const int open = pdf.Add("<< /S /JavaScript /JS (this.getField\\(\"log\"\\).value += \"open;\";) >>");
  pdf.Set(page, "<< /Type /Page /Parent " + std::to_string(root) + " 0 R /MediaBox [0 0 612 792] /Annots [" +
                    std::to_string(field) + " 0 R] >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R /AcroForm " + std::to_string(acroform) +
                       " 0 R /Names " + std::to_string(names) + " 0 R /OpenAction " + std::to_string(open) + " 0 R >>");
  pdf.Set(root, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  pdf.Set(acroform, "<< /Fields [" + std::to_string(field) + " 0 R] /DR << /Font << /Helv " + std::to_string(font) +
                        " 0 R >> >> /DA (/Helv 0 Tf 0 g) >>");
  return pdf.Build(catalog);
}

class CanvasScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.IsValid());
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Root() + QStringLiteral("/program"));
    reader = std::make_unique<RF_TestReader>();
    const QString path = home.Path(QStringLiteral("scripts.pdf"));
    ASSERT_TRUE(WriteFile(path, ScriptPdf()));
    document = reader->OpenDocument(Wide(path), 0);
    ASSERT_NE(document, nullptr);
  }
  void TearDown() override {
    view.reset();
    QCoreApplication::sendPostedEvents();
    reader.reset();
    while (RF_GetApp()) RF_ReleaseApp();
  }
  QString Log() {
    CRF_PageAnnotList* list = document->GetPageAnnotList(0);
    list->LoadAnnots();
    auto* widget = dynamic_cast<CRF_Widget*>(list->GetAnnot(0));
    vl_widestring value;
    if (widget && widget->GetFormField()) widget->GetFormField()->get_current_value(value);
    return QString::fromUtf16(value.c_str(), value.get_length());
  }

  RF_TestHome home;
  std::unique_ptr<RF_TestReader> reader;
  CRF_Document* document = nullptr;
  std::unique_ptr<VellumPDFView> view;
};

TEST_F(CanvasScriptTest, DocumentScriptsRunBeforeTheOpenActionAndPostedScriptsRunLater) {
  view = std::make_unique<VellumPDFView>();
  view->resize(600, 500);
  view->SetDocument(nullptr, document, nullptr);
  ASSERT_EQ(Log(), QStringLiteral("doc;open;"));

  CRF_PageAnnotList* list = document->GetPageAnnotList(0);
  CRF_Annot* widget = list->GetAnnot(0);
  ASSERT_NE(widget, nullptr);
  view->PostRunFieldScript(widget, 3, Wide(QStringLiteral("throw new Error(\"broken\");")));
  view->PostRunFieldScript(widget, 3, Wide(QStringLiteral("this.getField(\"log\").value += event.target.name + \";\";")));
  EXPECT_EQ(Log(), QStringLiteral("doc;open;"));
  QCoreApplication::sendPostedEvents();
  // The failing script returned; the next one ran with its field as target.
  EXPECT_EQ(Log(), QStringLiteral("doc;open;log;"));
}

}  // namespace
