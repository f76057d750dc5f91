// The signature widget handler: which widgets it answers, hit testing, the
// pointer and the context menu, the status texts, and the drawn pixels.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <memory>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/form/rf_widget_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/modules/Signature/sg_annot_handler.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_verify_result.h"
#include "sg_test_support.h"

using namespace sg_test;

namespace {

// The page fills a 612 x 792 device: device y = 792 - page y.
class FixedDocView : public CRF_DocView {
 public:
  // The rectangle ignores the page index and any zoom, so expected device coordinates can be
  // worked out by hand: page y 650 is device y 792 - 650 = 142.
  void GetPageDeviceRect(vl_rect& rect, int) override { rect = vl_rect(0, 0, 612, 792); }
};

// Stands in for the platform layer. The cursor calls are recorded; the other calls do nothing and
// return fixed neutral values, so no test depends on a real window, clipboard or timer.
class CursorRecorder : public IRF_SystemHandler {
 public:
  CRF_Reader* GetWidget() override { return nullptr; }
  void Invalidate(QWidget*, int, int, int, int) override {}
  vl_widestring GetClipboardText(QWidget*) override { return {}; }
  int SetClipboardText(QWidget*, const vl_widestring&) override { return 0; }
  void ClientToScreen(QWidget*, int&, int&) override {}
  void ScreenToClient(QWidget*, int&, int&) override {}
  void SetCursor(int kind) override { cursors.append(kind); }
  int ShowCursor(bool) override { return 0; }
  int Beep(int) override { return 1; }
  RF_PopupMenu* CreatePopupMenu() override { return nullptr; }
  bool AppendMenuItem(RF_PopupMenu*, int32_t, const vl_widestring&) override { return false; }
  bool EnableMenuItem(RF_PopupMenu*, int32_t, bool) override { return false; }
  int32_t TrackPopupMenu(RF_PopupMenu*, int, int, QWidget*) override { return 0; }
  void DestroyMenu(RF_PopupMenu*) override {}
  int32_t SetTimer(int32_t, RF_TimerCallback) override { return 0; }
  void KillTimer(int32_t) override {}
  RF_SystemTime GetLocalTime() override { return {}; }
  // The kinds in call order, so a test can check both which cursor was set and that no further
  // call was made.
  QList<int> cursors;
};

// The verification the tests choose: a status, with or without a result.
int g_status = 5;
// When false, the hook leaves dict->result alone, so a result from an earlier verification stays
// until the test resets it.
bool g_withResult = true;
// Installed as the verify hook in SetUp. The status goes out twice, as the return value and inside
// the result. The drawing test also calls it directly to put a result into a dictionary without
// going through the handler.
int ScriptedVerify(CSG_SignatureDict* dict, IRF_Module*, int) {
  if (g_withResult) {
    dict->result = std::make_unique<CSG_VerifyResult>();
    dict->result->status = g_status;
  }
  return g_status;
}

// One "title|text" string per warning, in the order they were raised.
QStringList g_warnings;
void RecordWarning(CRF_Reader*, const QString& title, const QString& text) { g_warnings << title + "|" + text; }

// The visible entries of the last menu ("-" for a separator).
QStringList g_menuEntries;
// Runs while the menu is open and may trigger its actions or close the document. Left empty, the
// menu just closes.
std::function<void(QMenu*)> g_onMenu;
// The entries are recorded at once, before the menu's own event loop starts. Hidden actions are
// left out, so the list matches what a user would see.
void RecordMenu(QMenu* menu) {
  g_menuEntries.clear();
  for (QAction* action : menu->actions())
    if (action->isVisible()) g_menuEntries << (action->isSeparator() ? QStringLiteral("-") : action->text());
  QMenu* shown = menu;
  // The zero timer fires only once an event loop runs, which puts the callback inside the menu's
  // exec. Hiding the menu then ends that loop; otherwise the test would wait for a user. The menu
  // is also the timer's context object, so the callback is dropped if the menu is destroyed first.
  QTimer::singleShot(0, shown, [shown] {
    if (g_onMenu) g_onMenu(shown);
    shown->hide();
  });
}

// Counts the calls of the properties dialog hook, which stands in for the real dialog. The hook
// returns the new count, so its result is never zero here.
int g_propertiesShown = 0;
int RecordProperties(CSG_Signature*, CSG_Module*, QWidget*) { return ++g_propertiesShown; }

// Page rectangles: "first" signed at [100 600 250 650], "second" empty at
// [100 500 250 550].
std::string Form(const std::string& firstExtra, const std::string& secondExtra) {
  // The objects are pairs of an object number and its text. The indexes below are positions in
  // that list, not object numbers: position 2 is replaced by the page and position 3 by the form
  // dictionary.
  PdfWriter::Section base = BaseForm("10 0 R 12 0 R");
  base.objects[2].second = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 12 0 R] >>";
  base.objects.push_back({11, SignatureValue()});
  // The extra text goes in just before the dictionary closes, so a test can add entries such as
  // "/F 2". It should not repeat a key already written here, as PDF leaves duplicate keys
  // undefined.
  base.objects.push_back({10, "<< /FT /Sig /T (first) /V 11 0 R /Type /Annot /Subtype /Widget /Rect [100 600 250 650]"
                              " /P 3 0 R " + firstExtra + " >>"});
  // Without a /V entry the field has no signature value, which is what makes "second" the empty
  // field.
  base.objects.push_back({12, "<< /FT /Sig /T (second) /Type /Annot /Subtype /Widget /Rect [100 500 250 550] /P 3 0 R " +
                                  secondExtra + " >>"});
  base.objects[3].second = "<< /Fields [10 0 R 12 0 R] /SigFlags 3 >>";
  PdfWriter pdf(base);
  return pdf.bytes;
}

// Gives each test a reader with the signature module, the scripted hooks and a cursor recorder. A
// test opens its document with OpenForm and reaches the widgets through Widget and Handler. A test
// that closes the document itself must also set the document member to null, because TearDown
// writes through it.
class WidgetHandlerTest : public SignatureTest {
 protected:
  void SetUp() override {
    SignatureTest::SetUp();
    // Create returns a raw pointer to the module interface; the fixture takes ownership of it.
    signatures.reset(static_cast<CSG_Module*>(CSG_Module::Create(reader.get())));
    ASSERT_NE(signatures, nullptr);
    SG_SetVerifyHook(&ScriptedVerify);
    SG_SetDialogHooks({nullptr, &RecordWarning, nullptr});
    SG_SetContextMenuHook(&RecordMenu);
    SG_SetPropertiesDialogHook(&RecordProperties);
    cursor = new CursorRecorder;
    reader->SetSystemHandler(cursor);
    // These globals outlive the fixture, so values left by the previous test have to be cleared
    // here.
    g_status = 5;
    g_withResult = true;
    g_warnings.clear();
    g_menuEntries.clear();
    g_onMenu = nullptr;
    g_propertiesShown = 0;
  }
  // Takes things down in reverse dependency order: the document's links, the page views, the
  // module, and last the reader they were all built on.
  void TearDown() override {
    if (document) {
      // One test points the document at its own signature entry and at itself as the source. Both
      // links are cut before the module and the reader are destroyed.
      document->signature = nullptr;
      document->sourceDocument = nullptr;
    }
    views.clear();
    SG_SetContextMenuHook(nullptr);
    SG_SetPropertiesDialogHook(nullptr);
    SG_SetDialogHooks(SG_DialogHooks());
    // The module was created with the reader, so it goes first. The verify hook stays in place
    // until the module is gone.
    signatures.reset();
    SG_SetVerifyHook(nullptr);
    reader.reset();
    module = nullptr;
    SignatureTest::TearDown();
  }
  CRF_Document* OpenForm(const std::string& firstExtra = std::string(), const std::string& secondExtra = std::string()) {
    document = Open(Form(firstExtra, secondExtra), "widgets.pdf");
    if (!document) return nullptr;
    document->ready = 1;
    document->docView = &docView;
    // The page view and the annotation list are linked both ways: the view is built on the list,
    // and the list is told about the view.
    views.push_back(std::make_unique<CRF_PageView>(&docView, document->GetPageAnnotList(0), 0));
    document->GetPageAnnotList(0)->pageViews.append(views.back().get());
    return document;
  }
  // Returns the view of the document opened last. OpenForm must have succeeded first, since back()
  // on an empty vector is undefined.
  CRF_PageView* View() { return views.back().get(); }
  // Looks the widget up by its full field name on page 0, after making sure the annotations are
  // loaded. Returns null when no widget has that name.
  CRF_Widget* Widget(const char* name) {
    CRF_PageAnnotList* page = document->GetPageAnnotList(0);
    page->LoadAnnots();
    for (CRF_Annot* annot : page->GetAnnots()) {
      auto* widget = dynamic_cast<CRF_Widget*>(annot);
      if (widget && widget->GetFormField() && widget->GetFormField()->get_full_name() == Wide(name)) return widget;
    }
    return nullptr;
  }
  CSG_AnnotHandler* Handler() { return static_cast<CSG_AnnotHandler*>(reader->signatureHandler); }
  // Draws just this one widget on a white bitmap; page content is not rendered. The bitmap has the
  // size of the page's device rectangle, so a pixel position in the image is also a device
  // position.
  QImage Draw(CRF_Widget* widget) {
    vl_dib bitmap;
    EXPECT_TRUE(bitmap.create(612, 792, VL_DIB_RGB));
    bitmap.clear(0xFFFFFFFF);
    vl_render_device device;
    EXPECT_TRUE(device.attach(&bitmap, 0, 0, nullptr, false));
    const vl_matrix matrix = View()->GetPageMatrix();
    Handler()->OnDraw(View(), widget, &device, &matrix);
    QImage image(612, 792, QImage::Format_RGB32);
    // The alpha byte is forced to opaque, so whole pixels can be compared with opaque colours from
    // a picture.
    for (int y = 0; y < 792; ++y)
      for (int x = 0; x < 612; ++x) image.setPixel(x, y, bitmap.get_pixel(x, y) | 0xFF000000u);
    return image;
  }

  std::unique_ptr<CSG_Module> signatures;
  CursorRecorder* cursor = nullptr;  // owned by the reader
  FixedDocView docView;
  std::vector<std::unique_ptr<CRF_PageView>> views;
  // Not owned here. It is null until OpenForm runs and again after a test has closed the document.
  CRF_Document* document = nullptr;
};

TEST_F(WidgetHandlerTest, RegisteredAsTheReadersSignatureWidgetHandler) {
  ASSERT_NE(Handler(), nullptr);
  vl_bytestring type;
  Handler()->GetType(type);
  EXPECT_EQ(type, vl_bytestring("Signature"));
  ASSERT_NE(OpenForm(), nullptr);
  EXPECT_NE(dynamic_cast<CSG_SignatureWidget*>(Widget("first")), nullptr);
  EXPECT_EQ(document->GetWidgetHandler()->signatureHandler, Handler());
  // The cast turns the handler pointer into its notify base, so that both sides of the comparison
  // have the same type and address.
  EXPECT_EQ(document->GetInterForm(0)->formNotify, static_cast<IRF_FormNotify*>(Handler()));
}

TEST_F(WidgetHandlerTest, CanAnswerRefusesHiddenMaskedFrozenLockedAndSignedVersions) {
  struct Case {
    const char* extra;
    const char* set;  // which reader set names "first"
    bool answer;
  };
  // The /F values are PDF annotation flags: 1 is invisible, 2 hidden and 32 no view, and each of
  // them refuses. 4 is print, which does not stop the widget from answering.
  const Case cases[] = {{"", "", true},          {"/F 1", "", false},        {"/F 2", "", false},
                        {"/F 32", "", false},    {"/F 4", "", true},         {"", "masked", false},
                        {"", "frozen", false},   {"", "locked", false}};
  for (const Case& c : cases) {
    ASSERT_NE(OpenForm(c.extra), nullptr);
    // The sets belong to the reader and outlast the document, so they are emptied both before and
    // after each case.
    reader->ClearFieldSets();
    if (QString(c.set) == "masked") reader->maskedFields << "first";
    if (QString(c.set) == "frozen") reader->frozenFields << "first";
    if (QString(c.set) == "locked") reader->externalLockedFields << "first";
    EXPECT_EQ(Handler()->CanAnswer(Widget("first")), c.answer) << c.extra << " " << c.set;
    reader->ClearFieldSets();
    reader->CloseDocument(document);
    document = nullptr;
  }
  // A signed-version copy is drawn but never answers.
  ASSERT_NE(OpenForm(), nullptr);
  CSG_Signature* entry = CSG_AnnotHandler::FindSignature(Widget("first"), signatures.get());
  ASSERT_NE(entry, nullptr);
  // "second" is neither hidden nor in any of the reader's sets, so the refusal below can only come
  // from the document being tied to a signature.
  document->signature = entry;
  document->sourceDocument = document;
  EXPECT_FALSE(Handler()->CanAnswer(Widget("second")));
}

TEST_F(WidgetHandlerTest, HitTestUsesTheWidenedBoxAndForSingleFieldReviewsTheInnerRectangle) {
  // /RD insets the rectangle by 10 on each side, and the border has zero width. On the page the
  // inner rectangle is therefore 110..240 by 610..640.
  ASSERT_NE(OpenForm("/RD [10 10 10 10] /Border [0 0 0]"), nullptr);
  CRF_Widget* first = Widget("first");
  vl_rect box;
  Handler()->GetViewBBox(box, View(), first);
  // [100 600 250 650] -> device 100..250 x 142..192, 5 pixels wider.
  EXPECT_EQ(box.left, 95);
  EXPECT_EQ(box.top, 137);
  EXPECT_EQ(box.right, 255);
  EXPECT_EQ(box.bottom, 197);
  // The widened box is half-open: its left top corner (95, 137) hits, while x = 255, its right
  // edge, does not.
  EXPECT_TRUE(Handler()->HitTest(View(), first, 95, 137));
  EXPECT_FALSE(Handler()->HitTest(View(), first, 255, 150));
  // x = 97 lies in the 5 pixel margin, outside the widget's own left edge at 100. The same point
  // must miss once the widget is a single-field review.
  EXPECT_TRUE(Handler()->HitTest(View(), first, 97, 150));
  // A single-field review: the inner rectangle [110 610 240 640] is
  // device 110..240 x 152..182, half-open.
  first->SetReviewedField(Widget("second")->GetFormField());
  ASSERT_TRUE(first->IsSingleFieldReview());
  EXPECT_FALSE(Handler()->HitTest(View(), first, 97, 150));
  EXPECT_TRUE(Handler()->HitTest(View(), first, 110, 152));
  EXPECT_TRUE(Handler()->HitTest(View(), first, 239, 181));
  EXPECT_FALSE(Handler()->HitTest(View(), first, 240, 160));
  EXPECT_FALSE(Handler()->HitTest(View(), first, 150, 182));
}

TEST_F(WidgetHandlerTest, ReadOnlyEmptyFieldIgnoresTheClickButShowsTheHand) {
  // /Ff 1 is the read-only field flag. "second" covers device 100..250 x 242..292, so the point
  // (150, 270) used below is inside it.
  ASSERT_NE(OpenForm("", "/Ff 1"), nullptr);
  CRF_Widget* second = Widget("second");
  EXPECT_FALSE(Handler()->OnLButtonDown(View(), second, 0, 150, 270));
  EXPECT_EQ(Handler()->buttonDown, 0);
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  EXPECT_TRUE(Handler()->OnMouseMove(View(), second, 0, 150, 270));
  // Exactly one cursor call, of the kind used for the hand.
  EXPECT_EQ(cursor->cursors, QList<int>({7}));
  // An N/A empty field gets no hand.
  second->GetFormField()->set_na(true, Wide(""), Wide("u"), Wide("U"), vl_bytestring("D:20260101000000Z"));
  EXPECT_FALSE(Handler()->OnMouseMove(View(), second, 0, 150, 270));
  // The count is unchanged, so the second move set no cursor at all.
  EXPECT_EQ(cursor->cursors.size(), 1);
}

TEST_F(WidgetHandlerTest, ReleaseOverASignedFieldDropsTheFocusAndOpensNothing) {
  ASSERT_NE(OpenForm(), nullptr);
  CRF_Widget* first = Widget("first");
  // The point (150, 170) is inside "first", which covers device 100..250 x 142..192. The press
  // takes the focus and sets buttonDown; the release has to undo both.
  EXPECT_TRUE(Handler()->OnLButtonDown(View(), first, 0, 150, 170));
  EXPECT_EQ(document->GetCurrentAnnot(), first);
  EXPECT_EQ(Handler()->buttonDown, 1);
  EXPECT_TRUE(Handler()->OnLButtonUp(View(), first, 0, 150, 170));
  EXPECT_EQ(Handler()->buttonDown, 0);
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  EXPECT_TRUE(g_menuEntries.isEmpty());
  // A release without a press is not taken.
  EXPECT_FALSE(Handler()->OnLButtonUp(View(), first, 0, 150, 170));
  // The right button does nothing on an empty field; a release without a
  // press answers at once.
  EXPECT_FALSE(Handler()->OnRButtonDown(View(), Widget("second"), 0, 150, 270));
  // The answer is true although no menu was shown, which the empty entry list confirms.
  EXPECT_TRUE(Handler()->OnRButtonUp(View(), Widget("second"), 0, 150, 270));
  EXPECT_TRUE(g_menuEntries.isEmpty());
}

TEST_F(WidgetHandlerTest, ContextMenuEntriesFollowTheVerifySettingAndClearing) {
  ASSERT_NE(OpenForm(), nullptr);
  CRF_Widget* first = Widget("first");
  struct Case {
    int verify;
    QStringList entries;
  };
  const Case cases[] = {
      {0, {"View Signed Version", "-"}},
      {1, {"Show Signature Properties", "View Signed Version", "-"}},
  };
  for (const Case& c : cases) {
    // The same widget is used for both cases; only the reader's setting changes which entries are
    // visible.
    reader->enableSignatureVerify = c.verify;
    ASSERT_TRUE(Handler()->OnRButtonDown(View(), first, 0, 150, 170));
    EXPECT_TRUE(Handler()->OnRButtonUp(View(), first, 0, 150, 170));
    // The signature may not be cleared here (not the user's own): hidden.
    EXPECT_EQ(g_menuEntries, c.entries) << c.verify;
  }
  // Choosing "Show Signature Properties" opens the dialog.
  g_onMenu = [](QMenu* menu) {
    for (QAction* action : menu->actions())
      if (action->text() == "Show Signature Properties") action->trigger();
  };
  // enableSignatureVerify is still 1 from the last case, so the properties entry is there to be
  // triggered.
  ASSERT_TRUE(Handler()->OnRButtonDown(View(), first, 0, 150, 170));
  EXPECT_TRUE(Handler()->OnRButtonUp(View(), first, 0, 150, 170));
  EXPECT_EQ(g_propertiesShown, 1);
}

TEST_F(WidgetHandlerTest, HandlerProblemTextsDependOnTheVerificationResult) {
  ASSERT_NE(OpenForm(), nullptr);
  CSG_Signature* entry = CSG_AnnotHandler::FindSignature(Widget("first"), signatures.get());
  ASSERT_NE(entry, nullptr);
  // Status 3 is reported in two ways: with a result the text blames the format, without one it
  // says the handler was not found.
  g_status = 3;
  g_withResult = true;
  Handler()->ShowSignatureProperties(entry);
  g_withResult = false;
  // The first call left a result in the dictionary, and the scripted hook does not remove it when
  // g_withResult is false.
  entry->GetSignatureDict()->result.reset();
  Handler()->ShowSignatureProperties(entry);
  EXPECT_EQ(g_warnings, QStringList({"Prompt|The 'Adobe.PPKLite' signature handler could not support "
                                     "'adbe.pkcs7.detached' format",
                                     "Prompt|The 'Adobe.PPKLite' signature handler could not be found."}));
  // Both problem cases end with the warning, without opening the dialog. Status 5 below does open
  // it.
  EXPECT_EQ(g_propertiesShown, 0);
  g_status = 5;
  g_withResult = true;
  Handler()->ShowSignatureProperties(entry);
  EXPECT_EQ(g_propertiesShown, 1);
}

TEST_F(WidgetHandlerTest, ClosingTheDocumentWhileTheMenuIsOpenWaitsForTheMenu) {
  ASSERT_NE(OpenForm(), nullptr);
  CRF_Widget* first = Widget("first");
  CRF_Document* open = document;
  // Closed from inside the menu's loop, then a command that reads the
  // document runs.
  g_onMenu = [this, open](QMenu* menu) {
    // The close request arrives while the handler is still inside its menu call, holding the
    // widget. If the document were destroyed at once, the code after the menu would use freed
    // objects.
    reader->CloseDocument(open);
    for (QAction* action : menu->actions())
      if (action->text() == "View Signed Version") action->trigger();
  };
  ASSERT_TRUE(Handler()->OnRButtonDown(View(), first, 0, 150, 170));
  EXPECT_TRUE(Handler()->OnRButtonUp(View(), first, 0, 150, 170));
  // Still open: the handler could finish with its widget.
  EXPECT_TRUE(reader->documents.contains(open));
  EXPECT_EQ(first->GetDocument(), open);
  // The postponed close is carried out by the event loop. The limit of 100 rounds lets the test
  // fail instead of hanging if the close never comes.
  for (int i = 0; i < 100 && reader->documents.contains(open); ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(reader->documents.contains(open));
  // The document is gone, so TearDown must not write to it, and the views built on it are dropped
  // as well.
  document = nullptr;
  views.clear();
}

// The first fully opaque pixel of a status picture, in its own coordinates.
bool OpaquePixel(const char* name, QPoint& at, QRgb& colour) {
  // Pixels in the signed-field fill colour are skipped, because they would match even if no icon
  // had been drawn. A picture that fails to load has no pixels, so the function returns false and
  // the caller's assertion fails.
  const QImage image = QImage(QStringLiteral(":/VellumReader/Resources/signature/") + name)
                           .convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) == 255 && (image.pixel(x, y) & 0xFFFFFF) != 0xFBF6E7) {
        at = QPoint(x, y);
        colour = image.pixel(x, y) | 0xFF000000u;
        return true;
      }
  return false;
}

TEST_F(WidgetHandlerTest, DrawsTheSignedFillStatusIconHoverAndMask) {
  ASSERT_NE(OpenForm(), nullptr);
  CRF_Widget* first = Widget("first");
  // The signed-field fill 0xE7F6FB (stored BGR) is RGB FB F6 E7.
  QImage image = Draw(first);
  // The point is near the lower left corner, well away from the icon area that starts at x = 218.
  EXPECT_EQ(image.pixel(110, 185) & 0xFFFFFF, 0xFBF6E7u);
  // Status icons at (right - 32, top) = (218, 142).
  struct Case {
    int status;
    const char* picture;  // null: no icon
  };
  const Case cases[] = {{3, "signature_unknown.png"}, {1, "signature_invalid.png"}, {0, nullptr}};
  for (const Case& c : cases) {
    g_status = c.status;
    CSG_Signature* entry = CSG_AnnotHandler::FindSignature(first, signatures.get());
    ASSERT_NE(entry, nullptr);
    // The result is written straight into the dictionary, so the next drawing has a known status
    // to show.
    ScriptedVerify(entry->GetSignatureDict(), nullptr, 0);
    image = Draw(first);
    if (c.picture) {
      QPoint at;
      QRgb colour = 0;
      ASSERT_TRUE(OpaquePixel(c.picture, at, colour)) << c.picture;
      // The picture's own coordinates are moved to the icon's corner: an opaque pixel at (3, 4) is
      // expected at device (221, 146).
      EXPECT_EQ(image.pixel(218 + at.x(), 142 + at.y()), colour) << c.status;
    } else {
      // Checks the whole strip where an icon could be, 32 x 50 pixels. The assertion stops at the
      // first wrong pixel instead of reporting up to 1600 failures.
      for (int y = 142; y < 192; ++y)
        for (int x = 218; x < 250; ++x) ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, 0xFBF6E7u) << x << "," << y;
    }
  }
  // Hover frame, when switched on: 0xFF0000 stored BGR is blue.
  Handler()->enableHoverFrame = 1;
  ASSERT_TRUE(Handler()->OnMouseEnter(View(), first, 0));
  image = Draw(first);
  // x = 100 is the widget's leftmost column, where the frame runs. After the mouse leaves, the
  // same pixel must show the fill again.
  EXPECT_EQ(image.pixel(100, 170) & 0xFFFFFF, 0x0000FFu);
  ASSERT_TRUE(Handler()->OnMouseExit(View(), first, 0));
  EXPECT_EQ(Draw(first).pixel(100, 170) & 0xFFFFFF, 0xFBF6E7u);
  // A masked field is covered by the mask picture.
  QImage mask(64, 64, QImage::Format_ARGB32);
  mask.fill(qRgb(255, 0, 255));
  reader->SetMaskImage(mask);
  reader->maskedFields << "first";
  image = Draw(first);
  // Lower left, upper right and middle: together they show that the small tile is stretched over
  // the whole widget, including the icon area.
  for (const QPoint& p : {QPoint(110, 185), QPoint(240, 150), QPoint(175, 165)}) {
    const QRgb pixel = image.pixel(p);
    // Bounds instead of exact values leave room for rounding when the picture is scaled.
    EXPECT_GT(qRed(pixel), 200) << p.x();
    EXPECT_LT(qGreen(pixel), 60) << p.x();
    EXPECT_GT(qBlue(pixel), 200) << p.x();
  }
}

}  // namespace
