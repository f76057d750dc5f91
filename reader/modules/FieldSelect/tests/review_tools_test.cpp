// The field-select and field-check tools on a form built here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>

#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/widgets/designer/cpfd_formdesigner.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/modules/FieldCheck/fuc_module.h"
#include "reader/modules/FieldSelect/fms_module.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// The signature module as the form asks it: every document has a list, and
// a signature field whose signature's reference lock covers a name locks it.
class FakeSignatureModule : public IRF_Module, public IRF_SignatureStatus {
 public:
  static IRF_Module* Create(CRF_Reader*) { return new FakeSignatureModule; }
  void GetName(vl_bytestring& name) override { name = vl_bytestring::construct("module_signature"); }
  // One list, empty unless a test fills it, serves whichever document asks.
  const QList<IRF_SignatureEntry*>* GetSignatureList(CRF_Document*) override { return &entries; }
  bool IsBuildingSignatureList(CRF_Document*) override { return false; }
  IRF_DocEventHandler* GetSignatureEventHandler() override { return nullptr; }
  // Walks the form's fields at each call and stops at the first signature field whose lock covers
  // the name. A document without a PDF form, or without such a field, answers 0.
  int IsFieldSignatureLocked(CRF_Document* document, const vl_widestring& name) override {
    pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
    for (int32_t i = 0; form && i < form->count_fields(); ++i) {
      pdf_formfield* field = form->get_field(i);
      if (field->get_field_type() == pdf_formfield::type_signature &&
          pdf_sigfield(field->get_field_dict()).is_field_locked(name))
        return 1;
    }
    return 0;
  }
  QList<IRF_SignatureEntry*> entries;
};

}  // namespace

// A module's place in this table counts, so the null entries must stay to keep the later ones in
// position. The fake takes the signature module's place, which lets the form's lock question be
// answered without real signatures.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {
    CJS_Module::Create, nullptr,           nullptr, nullptr, CPFF_Module::Create, CPFD_Module::Create,
    FakeSignatureModule::Create, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    CFMS_Module::Create, CFUC_Module::Create};

// The framework expects this factory from the program; null means that links get no handler here.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

class ReviewToolsTest : public FillerTest {
 protected:
  // Builds one field per case: a plain one, a locked one, a push button and a hidden one. Their
  // rectangles do not overlap, so a click on a centre can hit just one of them.
  void SetUp() override {
    FillerTest::SetUp();
    FillerForm form;
    form.Field("/FT /Tx /T (a) /Rect [100 600 200 620]");
    form.Field("/FT /Tx /T (locked) /Rect [100 500 200 520]");
    // The field flag 65536 is 2 to the 16th, the bit that makes a button field a push button.
    form.Field("/FT /Btn /Ff 65536 /T (pb) /Rect [100 400 200 420]");
    // Annotation flag 2 means hidden and is one of the bits that FMS_PickWidget refuses.
    form.Field("/FT /Tx /T (hidden) /F 2 /Rect [100 300 200 320]");
    // A signed signature whose field-lock reference covers "locked".
    const int value = form.pdf.Add(
        "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> /ByteRange [0 0 0 0] /Reference [<< /Type /SigRef "
        "/TransformMethod /FieldMDP /TransformParams << /Type /TransformParams /Action /Include /Fields [(locked)] "
        "/V /1.2 >> >>] >>");
    form.Field("/FT /Sig /T (sig) /Rect [300 600 400 640] /V " + std::to_string(value) +
               " 0 R /Lock << /Type /SigFieldLock /Action /Include /Fields [(locked)] >>");
    Open(form);
    reader->autoSave = 0;
    // The review mark takes over this id and name, and the tests below compare against both.
    reader->userId = W("u7");
    reader->userName = W("Reviewer");
  }
  // Null if no factory made the tool for this document, which is why the tests assert on it before
  // use.
  IRF_ToolHandler* Tool(const char* name) { return document->toolHandlers.value(QByteArray(name), nullptr); }
  // Calls the handler directly with the device position of the widget's centre, past the event
  // loop. With doubleClick it sends the double-click call alone, so the press before it is up to
  // the test.
  bool ClickOn(IRF_ToolHandler* tool, const char* field, bool doubleClick = false) {
    int x = 0, y = 0;
    Centre(Widget(field), x, y);
    return doubleClick ? tool->OnLButtonDblClk(pageView.get(), 0, x, y) : tool->OnLButtonDown(pageView.get(), 0, x, y);
  }
  // Looks the filler up without asking for a new one; a field that has none counts as not picked.
  bool Picked(const char* field) {
    IRF_WidgetFiller* filler = Filler()->FindFieldFiller(Widget(field));
    return filler && document->IsFieldFillerPending(filler);
  }
  // Null as long as the field has no stored state, which the locked-field test relies on.
  pdf_object_dictionary* Entry(const char* field) {
    return pdf_field_states::find_entry(document->GetPDFDocument(), W(field));
  }
};

// The steps build on each other: after the toggles "locked" is the one pick left, and the painting
// checks need exactly that.
TEST_F(ReviewToolsTest, FieldSelectTogglesThePicks) {
  IRF_ToolHandler* tool = Tool(FMS_TOOL_NAME);
  ASSERT_NE(tool, nullptr);
  document->SetCurrentToolHandler(tool);
  EXPECT_TRUE(document->fieldSelectMode);
  EXPECT_TRUE(ClickOn(tool, "a"));
  EXPECT_TRUE(Picked("a"));
  EXPECT_TRUE(ClickOn(tool, "a"));
  EXPECT_FALSE(Picked("a"));
  // A double click is a press and a double-click event: twice toggled.
  EXPECT_TRUE(ClickOn(tool, "locked"));
  // The plain click before this was the press, so the field has now been toggled on and off again.
  EXPECT_TRUE(ClickOn(tool, "locked", true));
  EXPECT_FALSE(Picked("locked"));
  EXPECT_TRUE(ClickOn(tool, "locked"));
  // Push buttons, hidden widgets and empty places are ignored.
  EXPECT_FALSE(ClickOn(tool, "pb"));
  EXPECT_FALSE(ClickOn(tool, "hidden"));
  EXPECT_FALSE(tool->OnLButtonDown(pageView.get(), 0, 5, 5));
  // A size of one proves both that the ignored clicks added nothing and that "a" was really taken
  // out.
  EXPECT_EQ(document->pendingFormFillers.size(), 1);
  // The designer frames the picks in the selection colour while the mode is on.
  auto edgeColour = [&](const char* field) {
    // The size is that of a US Letter page at one pixel per point. Painting on white in memory
    // lets a single pixel be read back.
    QImage image(612, 792, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    reader->formDesigner->OnPaint(pageView.get(), Widget(field), &painter, nullptr);
    painter.end();
    vl_float_rect rect;
    Widget(field)->GetRect(rect);
    int x = 0, y = 0;
    pageView->PageToDevicePoint(rect.left, rect.top, x, y);
    // One pixel in from the top left corner lies on the frame. The mask drops the alpha byte,
    // which is set in both this value and qRgb.
    return image.pixel(x + 1, y + 1) & 0xFFFFFF;
  };
  // Three different channel values, so that a swap of red and blue would fail the test.
  reader->fieldSelectedColor = RF_RGB(10, 200, 30);
  EXPECT_EQ(edgeColour("locked"), qRgb(10, 200, 30) & 0xFFFFFF);
  // The unpicked field is the counter-check: it must not get the same edge.
  EXPECT_NE(edgeColour("a"), qRgb(10, 200, 30) & 0xFFFFFF);
  // Switching tools empties the list and ends the mode.
  document->SetCurrentToolHandler(nullptr);
  EXPECT_FALSE(document->fieldSelectMode);
  EXPECT_TRUE(document->pendingFormFillers.isEmpty());
  vl_bytestring name;
  tool->GetName(name);
  EXPECT_TRUE(name.view() == vl_bytestring_view(FMS_TOOL_NAME));
}

TEST_F(ReviewToolsTest, ToolFactoriesNeedTheirModules) {
  for (const char* pair : {"module_field_multi_select/tool_field_select", "module_field_check/tool_field_check"}) {
    const QList<QByteArray> names = QByteArray(pair).split('/');
    RF_ToolFactory factory = reader->toolFactories.value(names[1], nullptr);
    ASSERT_NE(factory, nullptr) << pair;
    // The module is lifted out of the reader, not destroyed, so the factory can be asked without
    // it. The check in between is an EXPECT, so that a failure there still lets the module go back
    // for the teardown.
    IRF_Module* module = reader->modules.take(names[0]);
    ASSERT_NE(module, nullptr) << pair;
    EXPECT_EQ(factory(document), nullptr) << pair;
    reader->modules.insert(names[0], module);
    IRF_ToolHandler* made = factory(document);
    EXPECT_NE(made, nullptr) << pair;
    // The factory was called directly, so no document owns this tool.
    delete made;
  }
}

TEST_F(ReviewToolsTest, FieldCheckTogglesTheReviewMark) {
  IRF_ToolHandler* tool = Tool(FUC_TOOL_NAME);
  ASSERT_NE(tool, nullptr);
  document->SetCurrentToolHandler(tool);
  // Starting from an unchanged document with an empty event log means that the change and the
  // event seen below come from the click.
  document->SetChanged(0, 0);
  host.clear();
  EXPECT_TRUE(ClickOn(tool, "a"));
  EXPECT_TRUE(Widget("a")->GetFormField()->is_checked());
  pdf_object_dictionary* entry = Entry("a");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(entry, "CheckedUserID")), QStringLiteral("u7"));
  EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(entry, "CheckedUserName")), QStringLiteral("Reviewer"));
  const vl_bytestring time = pdf_object_dictionary::get_string(entry, "CheckedTime");
  // The time itself differs from run to run, so just the "D:" that opens a PDF date is compared.
  EXPECT_EQ(QByteArray(time.c_str(), time.get_length()).left(2), QByteArray("D:"));
  EXPECT_TRUE(document->changed);
  EXPECT_FALSE(Events(QStringLiteral("isModifiedChanged")).isEmpty());
  // The second click goes the other way, which shows that the new state is taken from the current
  // one.
  EXPECT_TRUE(ClickOn(tool, "a"));
  EXPECT_FALSE(Widget("a")->GetFormField()->is_checked());
  EXPECT_FALSE(ClickOn(tool, "pb"));
}

TEST_F(ReviewToolsTest, ALockedFieldKeepsItsMarkAndTheReviewerIsTold) {
  IRF_ToolHandler* tool = Tool(FUC_TOOL_NAME);
  document->SetCurrentToolHandler(tool);
  document->SetChanged(0, 0);
  document->modified = 0;
  host.clear();
  QString notice;
  QTimer closer;
  // The warning is modal and holds ClickOn until it is closed. The timer runs inside the dialog's
  // own event loop, keeps its text and closes it; without this the test would hang. Ticks that
  // find no message box do nothing.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      notice = box->text();
      box->done(QMessageBox::Ok);
    }
  });
  closer.start(10);
  EXPECT_TRUE(ClickOn(tool, "locked"));
  closer.stop();
  EXPECT_FALSE(Widget("locked")->GetFormField()->is_checked());
  // Not even an unchecked entry may exist: the refusal comes before anything is written.
  EXPECT_EQ(Entry("locked"), nullptr);
  EXPECT_FALSE(document->changed);
  EXPECT_TRUE(Events(QStringLiteral("isModifiedChanged")).isEmpty());
  EXPECT_TRUE(notice.contains(QStringLiteral("locked"))) << notice.toStdString();
}

// Checks the mark in the saved file through an outside parser, where the toggle test reads it from
// memory.
TEST_F(ReviewToolsTest, SavedReviewMarkPassesQpdf) {
  VL_REQUIRE_TOOL("qpdf");
  VL_REQUIRE_TOOL("md5sum");
  IRF_ToolHandler* tool = Tool(FUC_TOOL_NAME);
  document->SetCurrentToolHandler(tool);
  // Asserted because everything after it inspects the mark this click leaves.
  ASSERT_TRUE(ClickOn(tool, "a"));
  const QString saved = Path(QStringLiteral("reviewed.pdf"));
  EXPECT_EQ(SaveIncrementallyAndCheck(document, saved), 0);
  const QJsonObject objects = QpdfObjects(saved);
  ASSERT_FALSE(objects.isEmpty());
  const QJsonObject entry = QpdfFieldState(objects, QStringLiteral("a"), Path(QStringLiteral("name.txt")));
  EXPECT_EQ(entry.value(QStringLiteral("/Checked")).toBool(), true) << QJsonDocument(entry).toJson().toStdString();
  // In its JSON qpdf puts "u:" before text strings, so the id u7 reads "u:u7" and a date begins
  // with "u:D:".
  EXPECT_EQ(entry.value(QStringLiteral("/CheckedUserID")).toString(), QStringLiteral("u:u7"));
  EXPECT_EQ(entry.value(QStringLiteral("/CheckedUserName")).toString(), QStringLiteral("u:Reviewer"));
  EXPECT_TRUE(entry.value(QStringLiteral("/CheckedTime")).toString().startsWith(QStringLiteral("u:D:")));
}

}  // namespace
