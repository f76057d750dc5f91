// The reader control with real scripts (V8 through the script module) and
// the form filler, on the real reader window: a script's result as text,
// scanner and typed input into the focused field, and the page's shared
// data as the document's scripts see it.
#include <gtest/gtest.h>

// Before Qt: the writer's tables use the word "slots".
#include "engine/pdf/pdf_creator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <memory>

#include "app/controls/vellum_reader_activex.h"
#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/vl_engine.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/tests/doc_test_support.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "reader/modules/JavaScript/vljs_engine.h"

// Scripts and the form filler; every other module is absent.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {CJS_Module::Create, nullptr, nullptr, nullptr,
                                                              CPFF_Module::Create};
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

// The text field "name", the text field "shown" and the check box "ok";
// the document's own script "seen" reads the page's global data back.
std::string InputForm() {
  TestForm form;
  const int font = form.pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  form.AddField(0, "name", "/FT /Tx /F 4 /DA (/Helv 10 Tf 0 g) /V ()");
  form.AddField(0, "shown", "/FT /Tx /F 4 /DA (/Helv 10 Tf 0 g) /V ()");
  form.AddAnnot(0, "/Subtype /Widget /T (ok) /FT /Btn /F 4 /Rect [300 100 320 120] /V /Off /AS /Off", true);
  const int parent = form.pdf.Reserve();
  const int kid = form.AddAnnot(0,
                                "/Subtype /Widget /T (age) /FT /Tx /F 4 /DA (/Helv 12 Tf 0 g) /Parent " +
                                    std::to_string(parent) + " 0 R /Rect [100 400 300 440] /V (4242)",
                                false);
  form.pdf.Set(parent, "<< /T (grp) /Kids [" + std::to_string(kid) + " 0 R] >>");
  form.fields.push_back(parent);
  // The page's script library as far as these tests need it: each call is
  // recorded with the JSON of its argument.
  const std::string library =
      "var VIDODI = { calls: [], g: null,"
      " __setGlobalData: function (d) { this.calls.push('g' + JSON.stringify(d)); this.g = d; },"
      " __setSubjectList: function (d) { this.calls.push('s' + JSON.stringify(d)); },"
      " __setSASData: function (d) { this.calls.push('a' + JSON.stringify(d)); } };"
      " var evilRan = false; function evil() { evilRan = true; }";
  const int stream = form.pdf.Add("<< /Length " + std::to_string(library.size()) + " >>\nstream\n" + library +
                                  "\nendstream");
  const int action = form.pdf.Add("<< /S /JavaScript /JS " + std::to_string(stream) + " 0 R >>");
  const int names = form.pdf.Add("<< /JavaScript << /Names [(lib) " + std::to_string(action) + " 0 R] >> >>");
  (void)form.Build("/Names " + std::to_string(names) + " 0 R");
  std::string refs;
  for (int field : form.fields) refs += std::to_string(field) + " 0 R ";
  form.pdf.Set(form.acroform, "<< /Fields [" + refs + "] /DR << /Font << /Helv " + std::to_string(font) +
                                  " 0 R >> >> /DA (/Helv 0 Tf 0 g) >>");
  return form.pdf.Build(form.catalog);
}

class ControlScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.IsValid());
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Corvid"), home.Root() + QStringLiteral("/program"));
    control = std::make_unique<VellumReaderActiveX>();
    control->resize(900, 700);
    control->show();
    window = control->findChild<VellumReader*>();
    ASSERT_NE(window, nullptr);
    window->autoSave = 0;
    const QString path = home.Path(QStringLiteral("input.pdf"));
    ASSERT_TRUE(WriteFile(path, InputForm()));
    ASSERT_TRUE(window->OpenFile(path, 0));
    document = window->GetCurrentDocument();
    ASSERT_NE(document, nullptr);
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    // No save prompt while the window closes.
    if (window)
      for (CRF_Document* open : window->documents) {
        open->modified = 0;
        open->needSave = 0;
        open->annotsModified = 0;
      }
    control.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QSettings(QStringLiteral("MORROW"), QStringLiteral("Reader")).remove(QStringLiteral("recentFileList"));
    while (RF_GetApp()) RF_ReleaseApp();
  }
  pdf_formfield* Field(const char* name) {
    return document->GetInterForm(1)->GetPDFInterForm()->get_field(0, Wide(QString::fromLatin1(name)));
  }
  QString Value(const char* name) {
    vl_widestring value;
    if (pdf_formfield* field = Field(name)) field->get_value(value, false);
    return QString::fromUtf16(value.c_str(), value.get_length());
  }
  CRF_Annot* Focus(const char* name) {
    CRF_Widget* widget = document->GetInterForm(1)->GetWidget(Field(name)->get_control(0));
    document->SetFocusAnnot(widget);
    return widget;
  }

  RF_TestHome home;
  std::unique_ptr<VellumReaderActiveX> control;
  VellumReader* window = nullptr;
  CRF_Document* document = nullptr;
};

TEST_F(ControlScriptTest, AScriptRunsInTheDocumentAndAnswersItsResult) {
  struct Case {
    const char* script;
    const char* result;
  };
  for (const Case& c : {Case{"1+2", "3"}, Case{"'a' + 'b'", "ab"}, Case{"this.getField('name').name", "name"},
                        Case{"undefined", ""}, Case{"throw new Error('broken')", ""}, Case{"", ""}})
    EXPECT_EQ(control->ExecPDFScript(QString::fromUtf8(c.script)), QString::fromUtf8(c.result)) << c.script;
}

TEST_F(ControlScriptTest, ScannerInputReachesTheFocusedFieldWithReturnLast) {
  Focus("name");
  ASSERT_TRUE(document->GetCurrentAnnot());
  EXPECT_TRUE(control->BarcodeInput(QStringLiteral("ab\r")));
  // The Return key came after both characters: it committed "ab".
  EXPECT_EQ(Value("name"), QStringLiteral("ab"));
}

TEST_F(ControlScriptTest, InsertedTextGoesToTheCaretOfAFocusedTextFieldOnly) {
  Focus("ok");
  EXPECT_FALSE(control->InsertText(QStringLiteral("x")));
  document->SetFocusAnnot(nullptr);

  EXPECT_TRUE(control->BarcodeInput(QStringLiteral("12")));  // nothing focused: dropped
  CRF_Annot* annot = Focus("name");
  ASSERT_TRUE(control->BarcodeInput(QStringLiteral("ab")));
  // The caret back to the start, then the insertion.
  IRF_AnnotHandler* handler = annot->GetAnnotHandler();
  ASSERT_NE(handler, nullptr);
  handler->OnKeyDown(annot, 0x01000010 /* Home */, 0, 0);
  EXPECT_TRUE(control->InsertText(QStringLiteral("x")));
  document->SetFocusAnnot(nullptr);
  EXPECT_EQ(Value("name"), QStringLiteral("xab"));
}

TEST_F(ControlScriptTest, SharedDataReachesTheDocumentScriptsAsJson) {
  control->ExecPDFScript(QStringLiteral("VIDODI.calls = []"));
  control->SetGlobalData(QStringLiteral(R"({"a": 1.5, "b": true, "c": [1]})"));
  EXPECT_EQ(control->ExecPDFScript(QStringLiteral("VIDODI.g.a + '|' + VIDODI.g.b + '|' + VIDODI.g.c[0]")),
            QStringLiteral("1.5|true|1"));
  // Text that is not JSON runs nothing, a call breaking out of the argument least of all.
  control->SetGlobalData(QStringLiteral("{}); evil("));
  control->SetSubjectData(QStringLiteral("[]); evil(["));
  EXPECT_EQ(control->ExecPDFScript(QStringLiteral("String(evilRan)")), QStringLiteral("false"));
  EXPECT_EQ(control->ExecPDFScript(QStringLiteral("VIDODI.calls.length")), QStringLiteral("1"));

  control->ExecPDFScript(QStringLiteral("VIDODI.calls = []"));
  control->ClearGlobalVars();
  EXPECT_EQ(control->ExecPDFScript(QStringLiteral("VIDODI.calls.join('|')")), QStringLiteral("g{}|s[]|a{}"));
}

// Pixels of the page canvas in the colour.
int CountPixels(QWidget* canvas, QRgb colour) {
  const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++count;
  return count;
}

TEST_F(ControlScriptTest, AMaskedParentCoversItsChildsValueOnScreen) {
  // A mask picture of a colour no form here has.
  QImage mask(8, 8, QImage::Format_ARGB32);
  mask.fill(QColor(255, 0, 255));
  window->SetMaskImage(mask);
  VellumPDFViewer* frame = window->CurrentViewer();
  ASSERT_NE(frame, nullptr);
  QWidget* canvas = frame->GetView();
  ASSERT_NE(canvas, nullptr);
  QCoreApplication::processEvents();
  const QRgb magenta = qRgb(255, 0, 255);
  EXPECT_EQ(CountPixels(canvas, magenta), 0);
  control->SetMaskFields(QStringLiteral(R"(["grp"])"));
  QCoreApplication::processEvents();
  // The child's rectangle (200 x 40 points) is covered.
  EXPECT_GT(CountPixels(canvas, magenta), 2000);
  EXPECT_FALSE(CRF_Widget::IsFillable(document->GetInterForm(1)->GetWidget(Field("grp.age")->get_control(0))));
  control->ClearMaskFields();
  QCoreApplication::processEvents();
  EXPECT_EQ(CountPixels(canvas, magenta), 0);
}

}  // namespace
