// The per-widget filler base and the dispatcher's window requests:
// coordinates, creation parameters, pop-up placement, page views that go
// away, typing undo items, input checks and a saved file checked by qpdf.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <string>

#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formfield.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/cpff_button.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "reader/framework/widgets/filler/cpff_undo.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/framework/widgets/wnd/pdw_edit.h"
#include "reader/framework/widgets/wnd/pdw_controls.h"

namespace {

class FillerBaseTest : public FillerTest {
 protected:
  void SetUp() override {
    FillerTest::SetUp();
    FillerForm form;
    form.Field("/FT /Btn /T (plain) /Rect [100 600 120 620]");
    form.Field("/FT /Btn /T (rot90) /Rect [100 200 160 220] /MK << /R 90 >>");
    form.Field("/FT /Btn /T (rot180) /Rect [100 300 160 320] /MK << /R 180 >>");
    form.Field("/FT /Btn /T (rot270) /Rect [100 400 160 420] /MK << /R 270 >>");
    form.Field("/FT /Btn /T (red) /Rect [200 600 220 620] /DA (1 0 0 rg /Helv 12 Tf)");
    form.Field("/FT /Btn /T (coloured) /Rect [240 600 260 620] /DA (/Helv 8 Tf) /MK << /BG [1 0.5 0] /BC [0 0 1] >>");
    form.Field("/FT /Btn /T (ro) /Ff 1 /Rect [280 600 300 620]");
    form.Field("/FT /Btn /T (na) /Rect [320 600 340 620]");
    form.Field("/FT /Btn /T (void) /Rect [360 600 380 620]");
    form.Field("/FT /Tx /T (date) /Rect [100 100 200 120] /AA << /F " + JS("AFDate_FormatEx(\"yyyy-mm-dd\");") +
               " >>");
    form.Field("/FT /Tx /T (blank) /Rect [220 100 320 120] /AA << /F " + JS(" AFDate_FormatEx(\"yyyy-mm-dd\");") +
               " >>");
    form.Field("/FT /Tx /T (later) /Rect [340 100 440 120] /AA << /F " +
               JS("var a = 1; AFDate_FormatEx(\"yyyy-mm-dd\");") + " >>");
    form.Field("/FT /Btn /T (cbdate) /Rect [460 100 480 120] /AA << /F " + JS("AFDate_FormatEx(\"yyyy-mm-dd\");") +
               " >>");
    form.Field("/FT /Tx /T (pmd) /Rect [100 50 200 70] /PMD << /A 1 >>");
    // Handwritten values: a stream flagged "HW" that keeps the names that
    // were read-only before the writing was signed.
    const int ink = form.pdf.Add("<< /HW true /PrevReadonly [(other)] /Length 4 >>\nstream\nAAAA\nendstream");
    const int inkPrev = form.pdf.Add("<< /HW true /PrevReadonly [(hwprev)] /Length 4 >>\nstream\nAAAA\nendstream");
    form.Field("/FT /Tx /T (hw) /Ff 1 /Rect [220 50 320 70] /Tabula << /HW true >> /V " + std::to_string(ink) +
               " 0 R /Lock << /Action /Include /Fields [(hw)] >>");
    form.Field("/FT /Tx /T (hwprev) /Ff 1 /Rect [340 50 440 70] /Tabula << /HW true >> /V " +
               std::to_string(inkPrev) + " 0 R /Lock << /Action /Include /Fields [(hwprev)] >>");
    form.Field("/FT /Tx /T (tx) /Rect [300 300 500 330] /V (old) /DA (/Helv 12 Tf 0 g) /AA << /E " +
               JS("app.log('appearance');") + " >>");
    Open(form);
    reader->autoSave = 0;
  }
  CPFF_FormField* FieldFiller(const char* name) { return Filler()->GetFieldFiller(Widget(name), true); }
};

TEST_F(FillerBaseTest, RotatedWidgetMatrixWindowAndPoints) {
  CPFF_FormField* field = FieldFiller("rot90");
  ASSERT_NE(field, nullptr);
  const vl_matrix m = field->GetWidgetMatrix();
  EXPECT_EQ(m, vl_matrix(0, 1, -1, 0, 160, 200));
  EXPECT_EQ(FieldFiller("rot180")->GetWidgetMatrix(), vl_matrix(-1, 0, 0, -1, 160, 320));
  EXPECT_EQ(FieldFiller("rot270")->GetWidgetMatrix(), vl_matrix(0, -1, 1, 0, 100, 420));
  EXPECT_EQ(FieldFiller("plain")->GetWidgetMatrix(), vl_matrix(1, 0, 0, 1, 100, 600));
  PDW_CreateParam param;
  field->GetCreateParams(param);
  // 60 wide and 20 high, turned: 20 wide and 60 high.
  EXPECT_EQ(param.rect, vl_float_rect(0, 20, 0, 60));
  // Page (160, 200) is device (160, 592); page (160, 220) is (160, 572).
  const vl_float_point bottomRight = field->PageViewToWindowPoint(pageView.get(), 160, 592);
  EXPECT_NEAR(bottomRight.x, 0, 1e-3);
  EXPECT_NEAR(bottomRight.y, 0, 1e-3);
  const vl_float_point topRight = field->PageViewToWindowPoint(pageView.get(), 160, 572);
  EXPECT_NEAR(topRight.x, 20, 1e-3);
  EXPECT_NEAR(topRight.y, 0, 1e-3);
}

TEST_F(FillerBaseTest, ViewRectangleIsOnePixelLarger) {
  vl_rect rect;
  // No per-widget filler yet: the widget (100, 600)-(120, 620) is device
  // (100, 172)-(120, 192).
  Filler()->GetViewRect(rect, pageView.get(), Widget("plain"));
  EXPECT_EQ(rect, vl_rect(99, 171, 121, 193));
  ASSERT_NE(FieldFiller("plain")->GetWindow(pageView.get(), true), nullptr);
  Filler()->GetViewRect(rect, pageView.get(), Widget("plain"));
  EXPECT_EQ(rect, vl_rect(99, 171, 121, 193));
}

TEST_F(FillerBaseTest, CreationParameters) {
  PDW_CreateParam param;
  FieldFiller("plain")->GetCreateParams(param);
  EXPECT_EQ(param.background_color.kind, CPDW_Color::kind_transparent);
  EXPECT_EQ(param.border_color.kind, CPDW_Color::kind_transparent);
  EXPECT_EQ(param.text_color, CPDW_Color(CPDW_Color::kind_gray, 0));
  EXPECT_EQ(param.flags & 0x64000000u, 0x64000000u);
  EXPECT_EQ(param.system_handler, system);
  EXPECT_NE(param.provider, nullptr);
  // No DA of its own: the form's size 0 means automatic.
  EXPECT_NE(param.flags & pdw_flag::auto_font_size, 0u);

  FieldFiller("red")->GetCreateParams(param);
  EXPECT_EQ(param.text_color, CPDW_Color(CPDW_Color::kind_rgb, 1, 0, 0));
  EXPECT_FLOAT_EQ(param.font_size, 12);
  EXPECT_EQ(param.flags & pdw_flag::auto_font_size, 0u);

  FieldFiller("coloured")->GetCreateParams(param);
  EXPECT_EQ(param.background_color.kind, CPDW_Color::kind_rgb);
  EXPECT_NEAR(param.background_color.c1, 1, 1e-6);
  EXPECT_NEAR(param.background_color.c2, 128.0 / 255, 1e-2);
  EXPECT_NEAR(param.background_color.c3, 0, 1e-6);
  EXPECT_EQ(param.border_color.kind, CPDW_Color::kind_rgb);
  EXPECT_NEAR(param.border_color.c3, 1, 1e-6);
}

TEST_F(FillerBaseTest, ReadOnlyWindows) {
  Widget("na")->GetFormField()->set_na(true, W(""), W("u"), W("n"), vl_bytestring::construct("D:20260101"));
  Widget("void")->GetFormField()->set_void(true, W(""), W("u"), W("n"), vl_bytestring::construct("D:20260101"));
  auto readOnly = [&](const char* name) {
    PDW_CreateParam param;
    FieldFiller(name)->GetCreateParams(param);
    return (param.flags & pdw_flag::readonly) != 0;
  };
  EXPECT_FALSE(readOnly("plain"));
  EXPECT_TRUE(readOnly("ro"));
  EXPECT_TRUE(readOnly("na"));
  EXPECT_TRUE(readOnly("void"));
  // A reader without any edit permission is read-only ...
  reader->editFormPermission = reader->editAnnotPermission = reader->editSignPermission = reader->markPermission = 0;
  reader->unlockPending = 0;
  EXPECT_TRUE(readOnly("plain"));
  // ... unless it is in its restricted mode with pending edits.
  reader->unlockPending = 1;
  EXPECT_FALSE(readOnly("plain"));
}

TEST_F(FillerBaseTest, AnAppearanceChangeRecreatesTheWindow) {
  CRF_Widget* tx = Widget("tx");
  bool valueToo = false;
  onLog = [&](const QString&) {
    const vl_widestring value = W("old");
    tx->ResetFieldAppearance(&value, valueToo);
  };
  Focus(tx);
  CPFF_FormField* field = Filler()->GetFieldFiller(tx, false);
  ASSERT_NE(field, nullptr);
  CPDW_Wnd* before = field->GetWindow(pageView.get(), false);
  ASSERT_NE(before, nullptr);
  before->SetText(W("typed"));
  // Only the appearance moved on: the edited text comes back.
  Filler()->OnMouseEnter(pageView.get(), tx, 0);
  CPDW_Wnd* restored = field->GetWindow(pageView.get(), false);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(Q(restored->GetText()), QStringLiteral("typed"));
  // The value moved on too: the window shows the field's value.
  valueToo = true;
  Filler()->OnMouseEnter(pageView.get(), tx, 0);
  CPDW_Wnd* fresh = field->GetWindow(pageView.get(), false);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Q(fresh->GetText()), QStringLiteral("old"));
}

TEST_F(FillerBaseTest, TypingStepsUndoInTheirWindowAndGoWithIt) {
  CRF_Widget* tx = Widget("tx");
  Focus(tx);
  CPFF_FormField* field = Filler()->GetFieldFiller(tx, false);
  ASSERT_NE(field, nullptr);
  CPDW_Wnd* window = field->GetWindow(pageView.get(), false);
  ASSERT_NE(window, nullptr);
  window->SetText(W(""));
  for (char16_t c : std::u16string(u"ab")) Filler()->OnChar(tx, c, 0);
  ASSERT_EQ(Q(window->GetText()), QStringLiteral("ab"));
  const int steps = document->GetUndoStack().size();
  ASSERT_GE(steps, 1);
  ASSERT_NE(dynamic_cast<CPFF_EditUndoItem*>(document->GetUndoStack().last()), nullptr);
  // A typing step of the focused window: the window and the focus stay.
  document->Undo();
  EXPECT_EQ(field->GetWindow(pageView.get(), false), window);
  EXPECT_EQ(document->GetCurrentAnnot(), tx);
  EXPECT_NE(Q(window->GetText()), QStringLiteral("ab"));
  // Committed at focus loss: the window's typing steps leave the stacks,
  // the value item covers the change.
  Focus(nullptr);
  for (IRF_UndoItem* item : document->GetUndoStack()) EXPECT_EQ(dynamic_cast<CPFF_EditUndoItem*>(item), nullptr);
  for (IRF_UndoItem* item : document->GetRedoStack()) EXPECT_EQ(dynamic_cast<CPFF_EditUndoItem*>(item), nullptr);
}

TEST_F(FillerBaseTest, ContextMenuTexts) {
  CPFF_FormField* field = FieldFiller("plain");
  const char* const expected[] = {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "&Delete", "Clear", "&Select All"};
  for (int id = 32751; id <= 32758; ++id) EXPECT_EQ(Q(field->GetPopupMenuText(id)), QString::fromLatin1(expected[id - 32751]));
  EXPECT_TRUE(field->GetPopupMenuText(32759).is_empty());
  EXPECT_TRUE(field->GetPopupMenuText(32750).is_empty());
}

TEST_F(FillerBaseTest, WherePopupsOpen) {
  // The list opens from a widget whose visible area is set through the
  // view's client rectangle (device y grows downwards: page y = 792 - y).
  struct Case {
    const char* widget;
    vl_rect client;
    float minHeight, maxHeight;
    int side;
    float height;
  };
  // "plain" is (100, 600)-(120, 620): below = 600 - bottom, above = top - 620.
  const Case cases[] = {
      {"plain", {0, 792 - 920, 612, 792 - 500}, 20, 120, 1, 120},   // 100 below, 300 above
      {"plain", {0, 792 - 710, 612, 792 - 500}, 20, 120, 0, 100},   // 100 below, 90 above
      {"plain", {0, 792 - 720, 612, 792 - 500}, 20, 120, 0, 100},   // equal
      {"plain", {0, 792 - 1100, 612, 792 - 100}, 150, 300, 0, 150}, // limited to the minimum
      {"plain", {0, 792 - 1100, 612, 792 - 100}, 20, 300, 0, 140},  // limited to 140
      // 90: below = left - area left (100 - 50), above = area right - right (300 - 160).
      {"rot90", {50, -2000, 300, 2000}, 20, 120, 1, 120},
      {"rot90", {50, -2000, 170, 2000}, 20, 120, 0, 50},
      // 180: below = area top - top (500 - 320), above = bottom - area bottom (300 - 250).
      {"rot180", {0, 792 - 500, 612, 792 - 250}, 20, 120, 0, 120},
      {"rot180", {0, 792 - 400, 612, 792 - 100}, 20, 120, 1, 120},
      // 270: below = area right - right (200 - 160), above = left - area left (100 - 0).
      {"rot270", {0, -2000, 200, 2000}, 20, 120, 1, 100},
      {"rot270", {90, -2000, 400, 2000}, 20, 120, 0, 120},
  };
  for (const Case& c : cases) {
    view->client = c.client;
    CPFF_WindowData data;
    data.widget = Widget(c.widget);
    data.pageView.Reset(pageView.get());
    int32_t side = -1;
    float height = -1;
    Filler()->QueryWherePopup(&data, c.minHeight, c.maxHeight, side, height);
    EXPECT_EQ(side, c.side) << c.widget << " " << c.client.top << " " << c.client.right;
    EXPECT_FLOAT_EQ(height, c.height) << c.widget << " " << c.client.top << " " << c.client.right;
  }
}

TEST_F(FillerBaseTest, PageViewsThatGoAwayTakeTheirWindows) {
  CRF_Widget* plain = Widget("plain");
  CPFF_FormField* field = FieldFiller("plain");
  // A second view of the page, destroyed without the notification.
  auto other = std::make_unique<RecordingDocView>();
  auto gone = std::make_unique<CRF_PageView>(other.get(), document->GetPageAnnotList(0), 0);
  other->pageViews.append(gone.get());
  CRF_PageView* stale = gone.get();
  ASSERT_NE(field->GetWindow(stale, true), nullptr);
  ASSERT_NE(field->GetWindow(pageView.get(), true), nullptr);
  other->pageViews.clear();
  gone.reset();
  // The next event does not reach the gone view; its window is dropped.
  int x = 0, y = 0;
  Centre(plain, x, y);
  EXPECT_TRUE(Filler()->OnMouseMove(pageView.get(), plain, 0, x, y));
  EXPECT_EQ(field->GetWindow(stale, false), nullptr);
  EXPECT_NE(field->GetWindow(pageView.get(), false), nullptr);
  // The notified way.
  Filler()->OnPageEvent2(pageView.get());
  EXPECT_EQ(field->GetWindow(pageView.get(), false), nullptr);
}

TEST_F(FillerBaseTest, TypingItems) {
  auto first = std::make_unique<CPDW_Edit>();
  auto second = std::make_unique<CPDW_Edit>();
  document->AddUndoItem(new CPFF_EditUndoItem(first.get()));
  document->AddUndoItem(new CPFF_EditUndoItem(second.get(), W("Typed")));
  document->AddUndoItem(new CPFF_EditUndoItem(first.get()));
  ASSERT_EQ(document->GetUndoStack().size(), 3);
  EXPECT_EQ(document->GetUndoStack()[0]->GetDescription(), W("Input"));
  EXPECT_EQ(document->GetUndoStack()[1]->GetDescription(), W("Typed"));
  // A window that goes away takes its typing steps off the stacks.
  PFF_DropEditUndoItems(document, first.get());
  ASSERT_EQ(document->GetUndoStack().size(), 1);
  EXPECT_EQ(document->GetUndoStack()[0]->GetDescription(), W("Typed"));
  // A step whose window is gone does nothing (and touches nothing).
  second.reset();
  auto* item = static_cast<CPFF_EditUndoItem*>(document->GetUndoStack()[0]);
  EXPECT_EQ(item->GetEdit(), nullptr);
  item->Undo();
  item->Redo();
  document->Undo();
  EXPECT_EQ(document->GetRedoStack().size(), 1);
}

TEST_F(FillerBaseTest, ValueItemDescriptions) {
  EXPECT_EQ(CPFF_UndoItem::ShortName(W("patient.visit1.weight")), W("p...t1.weight"));
  EXPECT_EQ(CPFF_UndoItem::ShortName(W("abcdefghij")), W("abcdefghij"));
  EXPECT_EQ(CPFF_UndoItem::ShortName(W("abcdefghijk")), W("a...cdefghijk"));
  CRF_Widget* plain = Widget("plain");
  CPFF_UndoItem_CheckRadio item(reader.get(), plain->GetPageAnnotList(), plain->GetAnnotDict(), false, nullptr, true);
  EXPECT_EQ(item.GetDescription(), W("plain"));
  CPFF_UndoItem_CheckRadio lost(reader.get(), plain->GetPageAnnotList(), nullptr, false, nullptr, true);
  EXPECT_TRUE(lost.GetDescription().is_empty());
  lost.Undo();  // no widget: nothing happens
}

TEST_F(FillerBaseTest, InputChecks) {
  struct Case {
    const char* name;
    bool fillable, handwriting, picker;
  };
  const Case cases[] = {
      {"plain", true, true, false},   // a check box never has a picker
      {"date", true, true, true},
      {"blank", true, true, false},   // a blank before the call
      {"later", true, true, false},   // the call after another statement
      {"cbdate", true, true, false},  // only text fields have pickers
      {"pmd", false, false, false},
      {"hw", false, true, true},      // locked itself, was not read-only before
      {"hwprev", false, false, true}, // was read-only before it was signed
      {"ro", false, false, false},    // read-only without a handwritten value
  };
  for (const Case& c : cases) {
    CRF_Widget* widget = Widget(c.name);
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(CRF_Widget::IsFillable(widget), c.fillable) << c.name;
    EXPECT_EQ(CRF_Widget::CanTakeHandwriting(widget), c.handwriting) << c.name;
    EXPECT_EQ(CRF_Widget::HasValuePicker(widget), c.picker) << c.name;
  }
  // A field with a picker gets no right-button handling at all.
  int x = 0, y = 0;
  Centre(Widget("date"), x, y);
  EXPECT_FALSE(Filler()->OnRightButtonDown(pageView.get(), Widget("date"), 0, x, y));
  EXPECT_FALSE(Filler()->OnRightButtonUp(pageView.get(), Widget("date"), 0, x, y));
  EXPECT_EQ(Filler()->GetFieldFiller(Widget("date"), false), nullptr);
}

}  // namespace
