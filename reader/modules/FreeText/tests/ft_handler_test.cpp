// The "FreeText" handler, the callout sub-handler, the three tools and the
// module, driven through their slots with pointer events on page views of
// known matrix; cursors through the recording system handler, host events
// through the recording callback, pixels from the handler's drawing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <cmath>
#include <string>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/modules/FreeText/ft_handler.h"
#include "reader/modules/FreeText/ft_model.h"
#include "reader/modules/FreeText/ft_module.h"
#include "reader/modules/FreeText/tests/ft_test_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// The page at the device origin, `zoom` pixels per unit, turned `rotation`
// quarter turns.
class TurnedView : public RecordingDocView {
 public:
  // Odd rotations swap the sides. At zoom 1 the upright page is 612 x 792 pixels and a quarter
  // turn makes it 792 x 612; zoom 2 doubles both.
  void GetPageDeviceRect(vl_rect& rect, int) override {
    rect = rotation % 2 ? vl_rect(0, 0, 792 * zoom, 612 * zoom) : vl_rect(0, 0, 612 * zoom, 792 * zoom);
  }
  int GetRotation() override { return rotation; }
  // Zoom and rotation are read on each call, so a test can change them midway. Device points
  // worked out before the change are then out of date.
  int zoom = 1;
  int rotation = 0;
};

// Opens a real document and wires one page view into it by hand, then takes the registered
// "FreeText" handler out of the document. At zoom 1, unrotated, device x equals page x and device
// y is 792 less page y; the numbers in the tests rest on this.
class FreeTextHandlerTest : public FillerTest {
 protected:
  void SetUp() override {
    FillerTest::SetUp();
    FillerForm form;
    const QString path = WriteForm(form, "freetext.pdf");
    document = reader->OpenDocument(
        vl_widestring::construct(reinterpret_cast<const char16_t*>(path.utf16()), path.size()), 0);
    ASSERT_NE(document, nullptr);
    document->ready = 1;
    reader->currentDocument = reader->IndexOfDocument(document);
    auto turned = std::make_unique<TurnedView>();
    // The pointer is kept before the move, because the fixture's view member afterwards owns the
    // object and the tests still need the zoom and rotation.
    turnedView = turned.get();
    view = std::move(turned);
    view->reader = reader.get();
    view->document = document;
    list = document->GetPageAnnotList(0);
    ASSERT_NE(list, nullptr);
    // The annotations are loaded before the page view is made on the list.
    list->LoadAnnots();
    pageView = std::make_unique<CRF_PageView>(view.get(), list, 0);
    // The page view is entered in the view and in the annotation list, and the view in the
    // document, so that each can find the others from its own side.
    view->pageViews.append(pageView.get());
    view->current = pageView.get();
    list->pageViews.append(pageView.get());
    document->docView = view.get();
    document->docViews.append(view.get());
    // A missing entry and a handler of another type both come out of the cast as null, and the
    // assertion stops the test there.
    handler = dynamic_cast<CFT_AnnotHandler*>(document->annotHandlers.value(QByteArray("FreeText"), nullptr));
    ASSERT_NE(handler, nullptr);
  }

  // A text box whose "Rect" covers device x 100..200, y 300..340 at zoom 1.
  CRF_Annot* TextBox(const char* intent = nullptr) {
    // The order is left, right, bottom, top. The top of 492 lands at device y 792 - 492 = 300 and
    // the bottom of 452 at 340.
    CRF_Annot* annot = list->CreateAnnot("FreeText", vl_float_rect(100, 200, 452, 492));
    if (intent) pdf_object_dictionary::set_at_name(annot->GetAnnotDict(), "IT", vl_bytestring::construct(intent));
    pdf_object_dictionary::set_at_string(annot->GetAnnotDict(), "DA",
                                         vl_bytestring::construct("0 0 1 RG /Helv 12 Tf 0 0 1 rg"));
    // Only the plain text box gets a border. The minimum size, the frame and the pixel checks
    // further down count on its width of 1.
    if (!intent) FT_SetBorderWidth(annot, 1);
    FT_GenerateAppearance(annot, false);
    return annot;
  }
  // A callout with its box (300, 400, 400, 440) and its arrow at `start`.
  CRF_Annot* Callout(vl_float_point start) {
    FT_CreateParams params;
    // The record keeps red in the low byte, so this is a red line. The text colour stays at the
    // record's default, which is blue, and Blue() can therefore count the text.
    params.borderColor = 0x0000FF;
    int x = 0, y = 0;
    // The arrow point and the box are both passed in device coordinates, so a callout depends on
    // the view's zoom and rotation at the time it is made.
    pageView->PageToDevicePoint(start.x, start.y, x, y);
    CRF_Annot* annot = FT_CreateAnnot(pageView.get(), x, y, FT_INTENT_CALLOUT, params,
                                      pageView->PageToDeviceRect(vl_float_rect(300, 400, 400, 440)));
    return annot;
  }
  // Maps a page point with the matrix in force now. After a change of zoom or rotation, or once a
  // drag has moved the target, the point must be worked out again.
  FT_Point Device(float x, float y) const {
    FT_Point p;
    pageView->PageToDevicePoint(x, y, p.x, p.y);
    return p;
  }
  // Presses, moves halfway, moves to the target and releases there, expecting each event to be
  // taken. The points are device pixels. The annotation need not be selected first, as the press
  // does that.
  void Drag(CRF_Annot* annot, FT_Point from, FT_Point to) {
    EXPECT_TRUE(handler->OnLButtonDown(pageView.get(), annot, 0, from.x, from.y));
    EXPECT_TRUE(handler->OnMouseMove(pageView.get(), annot, 0, (from.x + to.x) / 2, (from.y + to.y) / 2));
    EXPECT_TRUE(handler->OnMouseMove(pageView.get(), annot, 0, to.x, to.y));
    EXPECT_TRUE(handler->OnLButtonUp(pageView.get(), annot, 0, to.x, to.y));
  }
  void Select(CRF_Annot* annot) { document->SelectAnnot(annot); }
  // The modification date, which is empty until a change has been committed.
  std::string M(CRF_Annot* annot) const {
    return pdf_object_dictionary::get_string(annot->GetAnnotDict(), "M").c_str();
  }
  // The handler's drawing of the annotation on a white page.
  void Render(CRF_Annot* annot, vl_dib& target) {
    // A failed assertion here leaves only this helper, not the test that called it, and the target
    // may then be unusable.
    ASSERT_TRUE(target.create(612, 792, VL_DIB_ARGB));
    // The handler draws nothing but the annotation, so the white ground has to be laid first.
    target.clear(0xFFFFFFFF);
    vl_render_device device;
    ASSERT_TRUE(device.attach(&target, 0, 0, nullptr, false));
    const vl_matrix matrix = pageView->GetPageMatrix();
    handler->OnDraw(pageView.get(), annot, &device, &matrix);
  }
  static bool Blue(uint32_t argb) {
    const int b = static_cast<int>(argb & 0xFF), r = static_cast<int>((argb >> 16) & 0xFF);
    // A margin of 60 also accepts blurred edges: blue mixed half with white is about (128, 128,
    // 255), a difference of 127. White and grey give 0, and red gives a negative number.
    return b - r > 60;
  }

  // These three are borrowed. The view member owns the turned view, while the list and the handler
  // come from the document and must not be used once it is closed.
  TurnedView* turnedView = nullptr;
  CRF_PageAnnotList* list = nullptr;
  CFT_AnnotHandler* handler = nullptr;
};

// ---------------------------------------------------------------- the handler

TEST_F(FreeTextHandlerTest, AnswersForEightPixelsAroundTheRect) {
  // The box covers 100..200 by 300..340, so with eight pixels around it the answer changes near 92
  // and 208 across and near 292 at the top. The test stays one pixel to either side of each limit.
  CRF_Annot* annot = TextBox();
  EXPECT_TRUE(handler->HitTest(pageView.get(), annot, 93, 320));   // 7 left of it
  EXPECT_FALSE(handler->HitTest(pageView.get(), annot, 91, 320));  // 9 left
  EXPECT_TRUE(handler->HitTest(pageView.get(), annot, 207, 320));
  EXPECT_FALSE(handler->HitTest(pageView.get(), annot, 209, 320));
  EXPECT_TRUE(handler->HitTest(pageView.get(), annot, 150, 293));
  EXPECT_FALSE(handler->HitTest(pageView.get(), annot, 150, 291));
}

// A device point, the hit code expected there, and the cursor that a mouse move over it has to
// set.
struct GripRow {
  const char* label;
  int x, y;
  int code;
  int cursor;
};

class FreeTextGripTest : public FreeTextHandlerTest, public ::testing::WithParamInterface<GripRow> {};

TEST_P(FreeTextGripTest, GripsAreTwelvePixelSquaresInOrder) {
  const GripRow& row = GetParam();
  CRF_Annot* annot = TextBox();
  Select(annot);
  EXPECT_EQ(handler->SubHandler(annot)->HitCode(pageView.get(), annot, row.x, row.y), row.code);
  // Cleared so that the last entry can only come from the move below. The assertion after it
  // matters because last() must not be called on an empty list.
  system->cursors.clear();
  EXPECT_TRUE(handler->OnMouseMove(pageView.get(), annot, 0, row.x, row.y));
  ASSERT_FALSE(system->cursors.isEmpty());
  EXPECT_EQ(system->cursors.last(), row.cursor);
}

// Codes 2 to 9 run clockwise from the top left grip, and 1 is the body. Opposite grips share a
// cursor, such as 11 for top left and bottom right. The top left square reaches six pixels around
// (100, 300) with its far side excluded: 94 is still in it, 106 is already body.
INSTANTIATE_TEST_SUITE_P(Rows, FreeTextGripTest,
                         ::testing::Values(GripRow{"TopLeft", 100, 300, 2, 11}, GripRow{"TopLeftEdge", 94, 294, 2, 11},
                                           GripRow{"TopMiddle", 150, 300, 3, 9}, GripRow{"TopRight", 205, 305, 4, 12},
                                           GripRow{"RightMiddle", 200, 320, 5, 10},
                                           GripRow{"BottomRight", 200, 340, 6, 11},
                                           GripRow{"BottomMiddle", 150, 345, 7, 9},
                                           GripRow{"BottomLeft", 100, 340, 8, 12},
                                           GripRow{"LeftMiddle", 95, 320, 9, 10}, GripRow{"Body", 150, 320, 1, 7},
                                           GripRow{"PastTopLeftSquare", 106, 300, 1, 7}),
                         [](const auto& info) { return std::string(info.param.label); });

// The drag is in device pixels, but the expected rectangle is in page units, ordered left, right,
// bottom, top.
struct MinimumRow {
  const char* label;
  FT_Point from, to;
  vl_float_rect expected;
};

class FreeTextMinimumTest : public FreeTextHandlerTest, public ::testing::WithParamInterface<MinimumRow> {};

TEST_P(FreeTextMinimumTest, GripDragStopsAtTheMinimumSize) {
  const MinimumRow& row = GetParam();
  CRF_Annot* annot = TextBox();
  Select(annot);
  Drag(annot, row.from, row.to);
  // Minimum "Rect" of a text box with border 1: 4 wide, 12 high, plus one pixel.
  ExpectRect(Rect(annot), row.expected.left, row.expected.right, row.expected.bottom, row.expected.top);
}

// The edges that are not dragged stay put and the dragged ones stop 5 or 13 units from them.
// Pulling the right grip past the left ends at 100 + 4 + 1 = 105, and the top past the bottom at
// 452 + 12 + 1 = 465. The corner drag stops on both axes, at 200 - 5 = 195 and 492 - 13 = 479.
INSTANTIATE_TEST_SUITE_P(Rows, FreeTextMinimumTest,
                         ::testing::Values(MinimumRow{"RightPastLeft", {200, 320}, {20, 320}, {100, 105, 452, 492}},
                                           MinimumRow{"TopPastBottom", {150, 300}, {150, 500}, {100, 200, 452, 465}},
                                           MinimumRow{"BottomLeftPastTopRight", {100, 340}, {400, 100}, {195, 200, 479, 492}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FreeTextHandlerTest, PressOnAnUnselectedAnnotationSelectsAndMovesIt) {
  CRF_Annot* annot = TextBox();
  ASSERT_FALSE(annot->selected);
  // The drag is 20 right and 10 down. Down on the device lowers page y, so 452..492 becomes
  // 442..482.
  Drag(annot, {150, 320}, {170, 330});
  EXPECT_TRUE(annot->selected);
  ExpectRect(Rect(annot), 120, 220, 442, 482);
  EXPECT_TRUE(document->IsModified());
  EXPECT_FALSE(M(annot).empty());
}

TEST_F(FreeTextHandlerTest, ClickWithoutMovementRewritesNothing) {
  CRF_Annot* annot = TextBox();
  ASSERT_FALSE(document->IsModified());
  const std::string content = Content(annot);
  // The stream's object number is compared along with its content, so a regeneration that produced
  // the same bytes in a new stream would still be noticed.
  const uint32_t stream = Normal(annot)->objnum;
  // Drops what the host heard during setup, so that only events from the clicks are searched.
  host.clear();
  // Two rounds, because they start differently: the first click finds the box unselected and
  // selects it, the second finds it already selected.
  for (int click = 0; click < 2; ++click) {
    EXPECT_TRUE(handler->OnLButtonDown(pageView.get(), annot, 0, 150, 320));
    EXPECT_TRUE(handler->OnLButtonUp(pageView.get(), annot, 0, 150, 320));
  }
  EXPECT_TRUE(annot->selected);
  EXPECT_TRUE(M(annot).empty());
  EXPECT_EQ(Content(annot), content);
  EXPECT_EQ(Normal(annot)->objnum, stream);
  EXPECT_FALSE(document->IsModified());
  EXPECT_FALSE(host.join(QLatin1Char('|')).contains(QStringLiteral("isModifiedChanged")))
      << host.join(QLatin1Char('|')).toStdString();
}

TEST_F(FreeTextHandlerTest, MovingACloudyTextBoxKeepsItsTextAreaAndMargins) {
  CRF_Annot* annot = TextBox();
  // The border effect dictionary: style "C" is the cloudy border, and "I" its intensity.
  pdf_object_dictionary* be = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(be, "S", vl_bytestring::construct("C"));
  pdf_object_dictionary::set_at_integer(be, "I", 1);
  pdf_object_dictionary::set_at(annot->GetAnnotDict(), "BE", be);
  // Generated again so that the margins in "RD" make room for the cloud. The assertion below
  // checks that they are not zero, or the test would prove nothing.
  FT_GenerateAppearance(annot, false);
  const vl_float_rect rd = FT_GetRD(annot);
  const vl_float_rect area = FT_GetTextRect(annot);
  ASSERT_GT(rd.left, 0);
  Select(annot);
  // The middle of the text area, taken from the current geometry, so that the drag moves the whole
  // box.
  const FT_Point inside = Device((area.left + area.right) / 2, (area.bottom + area.top) / 2);
  Drag(annot, inside, {inside.x + 30, inside.y + 20});
  // Adding the cloud's margins a second time during the move would show here as a larger "RD", and
  // in the next line as a shifted or shrunken text area.
  ExpectRect(FT_GetRD(annot), rd.left, rd.right, rd.bottom, rd.top, 0.01f);
  ExpectRect(FT_GetTextRect(annot), area.left + 30, area.right + 30, area.bottom - 20, area.top - 20, 0.01f);
}

TEST_F(FreeTextHandlerTest, TypewriterShowsNoPreviewAndItsResizePreviewStaysOnThePage) {
  CRF_Annot* annot = TextBox("FreeTextTypewriter");
  Select(annot);
  EXPECT_TRUE(handler->OnLButtonDown(pageView.get(), annot, 0, 150, 320));
  // The pointer goes 100 right and 100 down. A text box dragged this way shows its preview's top
  // edge at y 400 for x 200..300, which is the row searched below.
  EXPECT_TRUE(handler->OnMouseMove(pageView.get(), annot, 0, 250, 420));
  vl_dib target;
  Render(annot, target);
  // Nothing blue where the pointer took the box.
  for (int x = 200; x < 300; ++x) EXPECT_FALSE(Blue(target.get_pixel(x, 400))) << x;
  EXPECT_TRUE(handler->OnLButtonUp(pageView.get(), annot, 0, 250, 420));
  ExpectRect(Rect(annot), 200, 300, 352, 392);
  // The right grip pulled far past the page edge.
  const vl_rect device = pageView->PageToDeviceRect(Rect(annot));
  // The middle of the right edge is taken from the rectangle as it now lies, since the first drag
  // has moved it.
  EXPECT_TRUE(handler->OnLButtonDown(pageView.get(), annot, 0, device.right, (device.top + device.bottom) / 2));
  EXPECT_TRUE(handler->OnMouseMove(pageView.get(), annot, 0, 5000, (device.top + device.bottom) / 2));
  // The preview is in device pixels and at zoom 1 the page ends at 612. The next line makes sure
  // that the preview grew at all, as one that never moved would pass this check too.
  EXPECT_LE(handler->SubHandler(annot)->GetPreview().right, 612);
  EXPECT_GT(handler->SubHandler(annot)->GetPreview().right, device.right);
  // Released on the page, as the last move was far outside it.
  EXPECT_TRUE(handler->OnLButtonUp(pageView.get(), annot, 0, 600, (device.top + device.bottom) / 2));
}

TEST_F(FreeTextHandlerTest, FocusOpensTheEditorOnlyWithTheAnnotationPermission) {
  CRF_Annot* annot = TextBox();
  // Bit 0x20 is the permission to add or change annotations. Only this bit is cleared, so nothing
  // else can be the reason why the editor stays shut.
  document->SetPermissionsQuietly(document->GetPermissions() & ~0x20u);
  document->SetFocusAnnot(annot);
  EXPECT_EQ(handler->SubHandler(annot)->GetEditor(), nullptr);
  EXPECT_FALSE(handler->CanAnswer(annot));
  // The focus is dropped first so that giving it to the same annotation again is a real change.
  document->SetFocusAnnot(nullptr);
  document->SetPermissionsQuietly(document->GetPermissions() | 0x20u);
  document->SetFocusAnnot(annot);
  EXPECT_NE(handler->SubHandler(annot)->GetEditor(), nullptr);
  EXPECT_TRUE(handler->CanAnswer(annot));
}

// Reads the annotation's text while the document closes.
class ClosingReader : public IRF_DocEventHandler {
 public:
  // Keeps the object number rather than the annotation, so that the text is looked up in the PDF
  // document itself at the moment of closing.
  explicit ClosingReader(uint32_t objnum) : objnum(objnum) {}
  void OnDocWillClose(CRF_Document* document) override {
    pdf_object_dictionary* dict =
        pdf_as_dictionary(document->GetPDFDocument()->get_indirect_object(objnum));
    contents = Q(pdf_object_dictionary::get_unicode_text(dict, "Contents"));
  }
  uint32_t objnum;
  QString contents;
};

TEST_F(FreeTextHandlerTest, ClosingTheDocumentKeepsTheTypedText) {
  CRF_Annot* annot = TextBox();
  document->SetFocusAnnot(annot);
  ASSERT_NE(handler->SubHandler(annot)->GetEditor(), nullptr);
  // Nothing in the test ends the edit after this. Closing the document has to commit the text, and
  // in time for the closing event to find it in the dictionary.
  for (char c : std::string("kept")) EXPECT_TRUE(handler->OnChar(annot, static_cast<uint8_t>(c), 0, 0));
  ClosingReader closing(annot->GetAnnotDict()->objnum);
  reader->docEventHandlers.append(&closing);
  document->Close();
  // The recorder lives on the stack, so it has to leave the reader's list before the test returns.
  reader->docEventHandlers.removeAll(&closing);
  EXPECT_EQ(closing.contents, QStringLiteral("kept"));
}

TEST_F(FreeTextHandlerTest, DoubleClickOpensTheEditorAndEscapeCommits) {
  CRF_Annot* annot = TextBox();
  Select(annot);
  EXPECT_TRUE(handler->OnLButtonDblClk(pageView.get(), annot, 0, 150, 320));
  EXPECT_TRUE(annot->focused);
  ASSERT_NE(handler->SubHandler(annot)->GetEditor(), nullptr);
  EXPECT_TRUE(handler->OnChar(annot, 'A', 0, 0));
  // The same key value as the Escape row of the editor tests, this time sent through the handler's
  // own OnChar.
  EXPECT_TRUE(handler->OnChar(annot, 0x1000000, 0, 0));
  EXPECT_EQ(handler->SubHandler(annot)->GetEditor(), nullptr);
  vl_widestring text;
  annot->GetContents(text);
  EXPECT_EQ(Q(text), QStringLiteral("A"));
}

TEST_F(FreeTextHandlerTest, SelectedBoxShowsFrameAndGripsAndThePreviewFollowsThePointer) {
  CRF_Annot* annot = TextBox();
  Select(annot);
  vl_dib target;
  Render(annot, target);
  // The frame one pixel outside "Rect" (between the grips), the border of
  // the appearance on "Rect" itself, nothing further out.
  EXPECT_TRUE(Blue(target.get_pixel(99, 332)));
  // The column x 120 lies between the top left grip, which ends at 105, and the top middle one,
  // which starts at 144. No grip can therefore colour these pixels. In the same way y 332 above
  // lies between the left middle grip and the bottom left one.
  EXPECT_TRUE(Blue(target.get_pixel(120, 299)));
  EXPECT_TRUE(Blue(target.get_pixel(120, 300)));
  EXPECT_FALSE(Blue(target.get_pixel(120, 296)));
  // A grip: blue outline, white inside.
  EXPECT_TRUE(Blue(target.get_pixel(200, 314)) || Blue(target.get_pixel(200, 315)));
  // The middle of the right grip, which spans 194..205 by 314..325.
  EXPECT_EQ(target.get_pixel(200, 320) & 0xFFFFFF, 0xFFFFFFu);
  // While the button is down the preview moves, "Rect" stays.
  EXPECT_TRUE(handler->OnLButtonDown(pageView.get(), annot, 0, 150, 320));
  EXPECT_TRUE(handler->OnMouseMove(pageView.get(), annot, 0, 250, 420));
  ExpectRect(Rect(annot), 100, 200, 452, 492);
  vl_dib moving;
  // Drawn into a fresh image, so that nothing from the first drawing can be taken for the preview.
  Render(annot, moving);
  EXPECT_TRUE(Blue(moving.get_pixel(250, 400)));  // the preview's top edge
  EXPECT_TRUE(handler->OnLButtonUp(pageView.get(), annot, 0, 250, 420));
  // Only the release writes the new rectangle: 100 to the right, and 100 lower in page units.
  ExpectRect(Rect(annot), 200, 300, 352, 392);
}

TEST_F(FreeTextHandlerTest, WhileEditingTheFrameAndTheTypedTextAreDrawnInsteadOfTheAppearance) {
  for (const char* intent : {static_cast<const char*>(nullptr), "FreeTextCallout", "FreeTextTypewriter"}) {
    // A callout needs a line and an arrow point as well as a box, so it is made by its own helper.
    // The other two differ only in their intent.
    CRF_Annot* annot = intent && std::string(intent) == "FreeTextCallout" ? Callout({200, 300}) : TextBox(intent);
    document->SetFocusAnnot(annot);
    ASSERT_NE(handler->SubHandler(annot)->GetEditor(), nullptr);
    // The annotation has no contents yet, so text that shows inside the box can only come from the
    // open editor. Wide letters give enough pixels to count.
    for (char c : std::string("WWWW")) handler->OnChar(annot, static_cast<uint8_t>(c), 0, 0);
    vl_dib target;
    Render(annot, target);
    // Taken from the editor while it is open, and limited to its content so that the frame around
    // the box is left out of the count.
    const vl_rect box = pageView->PageToDeviceRect(handler->SubHandler(annot)->GetEditor()->GetContentRect());
    int ink = 0;
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x) ink += Blue(target.get_pixel(x, y)) ? 1 : 0;
    EXPECT_GT(ink, 20) << (intent ? intent : "text box");
    // Taking the focus away is what commits the text here; no key ends the edit.
    document->SetFocusAnnot(nullptr);
    vl_widestring text;
    annot->GetContents(text);
    EXPECT_EQ(Q(text), QStringLiteral("WWWW"));
    // Clears the page, so that the next kind is drawn and focused on its own.
    list->RemoveAnnot(annot);
  }
}

// Chooses the menu's first action once the menu shows; records its text.
void WhenMenuShows(QString* seen) {
  // Has to be called before the event that opens the menu. The timer fires from the event loop
  // that runs while the menu is up, when the test itself is waiting. The string must outlive the
  // menu.
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, seen] {
    QMenu* menu = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* candidate = qobject_cast<QMenu*>(widget); candidate && candidate->isVisible()) menu = candidate;
    if (!menu) return;
    // Stopped before the key is sent, so that no second tick can act on the menu while it closes.
    // The timer has no parent and deletes itself later, outside its own slot.
    poll->stop();
    poll->deleteLater();
    *seen = menu->actions().first()->text();
    // Return triggers the active action, so the first one is made active before the key arrives.
    menu->setActiveAction(menu->actions().first());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(menu, &press);
  });
  poll->start();
}

// Notes the subtype of each deletion reported, as a copy, so it can still be read when the
// annotation is gone.
class DeletedRecorder : public IRF_AnnotEventHandler {
 public:
  void OnAnnotDeleted(CRF_PageView*, const vl_bytestring& subtype, int) override {
    subtypes << QString::fromLatin1(subtype.c_str());
  }
  QStringList subtypes;
};

TEST_F(FreeTextHandlerTest, DeleteFromTheMenuRemovesItAndReportsFreeText) {
  CRF_Annot* annot = TextBox();
  auto* recorder = new DeletedRecorder;  // the reader deletes it
  reader->annotEventHandlers.append(recorder);
  QString seen;
  // Armed first, because the right click below does not return until the menu has been answered.
  WhenMenuShows(&seen);
  EXPECT_TRUE(handler->OnRButtonDown(pageView.get(), annot, 0, 150, 320));
  EXPECT_EQ(seen, QStringLiteral("Delete"));
  // The comparison is with a list of one entry, so a deletion reported twice would fail as well.
  EXPECT_EQ(recorder->subtypes, QStringList{QStringLiteral("FreeText")});
  EXPECT_EQ(list->CountAnnots(), 0);
  EXPECT_TRUE(document->IsModified());
}

TEST_F(FreeTextHandlerTest, MovedAndResizedBoxSavesAndRendersInsideItsNewRect) {
  VL_REQUIRE_TOOL("qpdf");
  VL_REQUIRE_TOOL("pdftoppm");
  CRF_Annot* annot = TextBox();
  annot->SetContents(vl_widestring::from_utf8("MMMMMMMM MMMMMMMM"));
  FT_GenerateAppearance(annot, false);
  Select(annot);
  Drag(annot, {150, 320}, {350, 520});     // move: device x 300..400, y 500..540
  Drag(annot, {400, 540}, {450, 600});     // bottom-right grip: x 300..450, y 500..600
  // From device to page units: y 500..600 becomes 792 - 600 = 192 up to 792 - 500 = 292.
  ExpectRect(Rect(annot), 300, 450, 192, 292);
  const QString saved = Path(QStringLiteral("moved.pdf"));
  ASSERT_EQ(SaveIncrementallyAndCheck(document, saved), 0);
  int exitCode = -1;
  // At 72 dots per inch one pixel is one page unit, so the picture can be compared with the device
  // coordinates used for the drags.
  RunTool(QStringLiteral("pdftoppm"),
          {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), saved,
           Path(QStringLiteral("moved"))},
          exitCode);
  ASSERT_EQ(exitCode, 0);
  QImage image(Path(QStringLiteral("moved.png")));
  ASSERT_FALSE(image.isNull());
  int inside = 0, outside = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Stricter than Blue(): only strong blue counts, so pale blurred edges cannot fail the test
      // from just outside the box.
      if (!(c.blue() > 150 && c.red() < 120)) continue;
      (x >= 300 && x < 450 && y >= 500 && y < 600 ? inside : outside)++;
    }
  EXPECT_GT(inside, 100);
  // Any blue outside would be a trace of the old position or drawing that spills over the new
  // rectangle.
  EXPECT_EQ(outside, 0);
}

// ---------------------------------------------------------------- callouts

TEST_F(FreeTextHandlerTest, DraggingInsideTheBoxMovesOnlyTheBoxAndReattachesTheLine) {
  CRF_Annot* annot = Callout({200, 300});
  ASSERT_NE(annot, nullptr);
  // The middle of the box (300, 400, 400, 440). A press here takes the box alone, where a press on
  // the line takes the whole callout.
  const FT_Point centre = Device(350, 420);
  EXPECT_EQ(handler->SubHandler(annot)->HitCode(pageView.get(), annot, centre.x, centre.y), FT_HIT_BOX);
  Drag(annot, centre, {centre.x + 200, centre.y});
  const vl_float_point start = FT_GetCalloutStart(annot), end = FT_GetCalloutEnd(annot);
  EXPECT_NEAR(start.x, 200, 1e-3f);
  EXPECT_NEAR(start.y, 300, 1e-3f);
  // "Rect" also has to cover the line and the arrow, so the box is what remains once the margins
  // in "RD" are taken off.
  const vl_float_rect box = FT_GetRectInsideRD(annot);
  ExpectRect(box, 500, 600, 400, 440, 0.01f);
  // The start lies left of the moved box: the line ends on its left side.
  EXPECT_NEAR(end.x, 500, 0.01f);
  EXPECT_NEAR(end.y, 420, 0.01f);
}

TEST_F(FreeTextHandlerTest, DraggingTheStartAcrossTheBoxMovesTheLinesEnd) {
  CRF_Annot* annot = Callout({200, 300});
  EXPECT_NEAR(FT_GetCalloutEnd(annot).x, 300, 0.01f);  // left side first
  const FT_Point start = Device(200, 300);
  EXPECT_EQ(handler->SubHandler(annot)->HitCode(pageView.get(), annot, start.x, start.y), FT_HIT_START);
  // The start goes from left of the box to x 550, beyond its right side at 400. The line's end
  // then has to change to the middle of the right side, (400, 420).
  Drag(annot, start, Device(550, 300));
  EXPECT_NEAR(FT_GetCalloutStart(annot).x, 550, 0.01f);
  EXPECT_NEAR(FT_GetCalloutEnd(annot).x, 400, 0.01f);
  EXPECT_NEAR(FT_GetCalloutEnd(annot).y, 420, 0.01f);
}

TEST_F(FreeTextHandlerTest, KneeAboveTheBoxStopsAtItsTop) {
  CRF_Annot* annot = Callout({350, 600});
  const vl_float_point knee = FT_GetCalloutKnee(annot);
  // The start lies above the box, and this confirms that the knee does too; otherwise the hit code
  // below would be another one.
  ASSERT_GT(knee.y, 440);
  const FT_Point at = Device(knee.x, knee.y);
  EXPECT_EQ(handler->SubHandler(annot)->HitCode(pageView.get(), annot, at.x, at.y), FT_HIT_KNEE_ABOVE);
  // Pulls the knee 40 sideways and down to 300, below the box. The sideways part is dropped, as a
  // knee above moves only up and down, and the way down ends at the box's top of 440.
  Drag(annot, at, Device(knee.x + 40, 300));
  EXPECT_NEAR(FT_GetCalloutKnee(annot).y, 440, 0.01f);
  EXPECT_NEAR(FT_GetCalloutKnee(annot).x, knee.x, 0.01f);
}

TEST_F(FreeTextHandlerTest, DraggingTheLineMovesAllAndOffThePageComesBack) {
  CRF_Annot* annot = Callout({200, 300});
  const vl_float_point s = FT_GetCalloutStart(annot), k = FT_GetCalloutKnee(annot);
  // The middle of the stretch from start to knee, away from both of their grips.
  const FT_Point onLine = Device((s.x + k.x) / 2, (s.y + k.y) / 2);
  EXPECT_TRUE(handler->HitTest(pageView.get(), annot, onLine.x, onLine.y));
  EXPECT_EQ(handler->SubHandler(annot)->HitCode(pageView.get(), annot, onLine.x, onLine.y), FT_HIT_MOVE);
  const vl_float_rect before = Rect(annot);
  Drag(annot, onLine, {onLine.x + 10, onLine.y + 10});
  ExpectRect(Rect(annot), before.left + 10, before.right + 10, before.bottom - 10, before.top - 10, 0.01f);
  EXPECT_NEAR(FT_GetCalloutStart(annot).x, 210, 0.01f);
  // Far off the left edge: the regeneration pulls it back.
  const vl_float_point s2 = FT_GetCalloutStart(annot), k2 = FT_GetCalloutKnee(annot);
  // Measured anew, because the first drag has taken the line away from the old point.
  const FT_Point again = Device((s2.x + k2.x) / 2, (s2.y + k2.y) / 2);
  Drag(annot, again, {again.x - 300, again.y});
  const vl_float_rect after = Rect(annot);
  EXPECT_GE(after.left, -1e-3f);
  // The start was at 210 and the drag of -300 would put it at -90. Both the rectangle and the line
  // have to be brought back, not just one of them.
  EXPECT_GE(FT_GetCalloutStart(annot).x, 0);
  EXPECT_LE(after.right, 612 + 1e-3f);
}

TEST_F(FreeTextHandlerTest, QuarterTurnedPageShowsTheHorizontalCursorOverAKneeAbove) {
  CRF_Annot* annot = Callout({350, 600});
  const vl_float_point knee = FT_GetCalloutKnee(annot);
  Select(annot);
  FT_Point at = Device(knee.x, knee.y);
  system->cursors.clear();
  handler->OnMouseMove(pageView.get(), annot, 0, at.x, at.y);
  ASSERT_FALSE(system->cursors.isEmpty());
  // 9 is the cursor of the top and bottom grips and 10 that of the left and right ones. The knee
  // moves along page y, which a quarter turn lays sideways on the screen.
  EXPECT_EQ(system->cursors.last(), 9);
  turnedView->rotation = 1;
  // The same knee lies at another pixel on the turned page, so the point is mapped again.
  at = Device(knee.x, knee.y);
  system->cursors.clear();
  handler->OnMouseMove(pageView.get(), annot, 0, at.x, at.y);
  ASSERT_FALSE(system->cursors.isEmpty());
  EXPECT_EQ(system->cursors.last(), 10);
  // The box itself: the move cursor.
  const FT_Point centre = Device(350, 420);
  handler->OnMouseMove(pageView.get(), annot, 0, centre.x, centre.y);
  // The box of a callout has a cursor of its own, unlike the 7 over a text box's body.
  EXPECT_EQ(system->cursors.last(), 13);
}

TEST_F(FreeTextHandlerTest, CalloutWithoutAKneeHasNoKneeGrip) {
  CRF_Annot* annot = Callout({200, 300});
  // Writes a line of two points only, and the regeneration below brings the appearance into step
  // with it.
  FT_SetCalloutLineNoKnee(annot, {200, 300}, {300, 420});
  FT_GenerateAppearance(annot, false);
  ASSERT_FALSE(FT_HasCalloutKnee(annot));
  // Where the knee was (288, 420): off the line from (200, 300) to (300, 420).
  const FT_Point old = Device(288, 420);
  // HitCode falls back to the move code for a point on no grip, even for one that HitTest refuses,
  // as the next line shows. HitTest has to be asked first. The point is about 9.2 units from the
  // line.
  EXPECT_EQ(handler->SubHandler(annot)->HitCode(pageView.get(), annot, old.x, old.y), FT_HIT_MOVE);
  EXPECT_FALSE(handler->HitTest(pageView.get(), annot, old.x, old.y));
  const FT_Point onLine = Device(250, 360);
  EXPECT_TRUE(handler->HitTest(pageView.get(), annot, onLine.x, onLine.y));
}

TEST_F(FreeTextHandlerTest, StartPointStopsWhereTheArrowHeadWouldLeaveThePage) {
  CRF_Annot* annot = Callout({200, 300});
  // Only x leaves the page; y stays level with the start, so the limit is tested on the left edge
  // alone.
  Drag(annot, Device(200, 300), {-50, Device(200, 300).y});
  // The open arrow points back along the line: its legs end right of the
  // start, so only the border width is left of it.
  EXPECT_NEAR(FT_GetCalloutStart(annot).x, 1, 0.01f);
}

TEST_F(FreeTextHandlerTest, ZoomedViewMapsTheDragThroughThePageMatrix) {
  // Set before the box is used, so all the device points below are doubled. The box's left edge
  // lies at 200 and the hit point at 193.
  turnedView->zoom = 2;
  CRF_Annot* annot = TextBox();
  EXPECT_TRUE(handler->HitTest(pageView.get(), annot, 2 * 100 - 7, 2 * 320));
  // 40 x 20 pixels at zoom 2. Without the division by the zoom the box would move twice as far.
  Drag(annot, {300, 640}, {340, 660});  // 20 x 10 units
  ExpectRect(Rect(annot), 120, 220, 442, 482);
}

// ---------------------------------------------------------------- tools

class FreeTextToolTest : public FreeTextHandlerTest {
 protected:
  // Makes the named tool current and returns it, or null after a failed check when the name is
  // unknown or the type is another one. The host's record is cleared last, so a later tool change
  // in it comes from the tool itself.
  template <typename Tool>
  Tool* Use(const char* name) {
    auto* tool = dynamic_cast<Tool*>(document->toolHandlers.value(QByteArray(name), nullptr));
    EXPECT_NE(tool, nullptr) << name;
    if (tool) document->SetCurrentToolHandler(tool);
    host.clear();
    return tool;
  }
  // Red pixels of the tool's drawing on a page-sized image.
  QImage DrawTool(IRF_ToolHandler* tool, int width = 612, int height = 792) {
    // The image may be made larger than the page, so that drawing past the page's edge has pixels
    // to show up on.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    tool->OnDraw(pageView.get(), &painter, nullptr);
    return image;
  }
  // Tests for strong red, the colour in which the tools draw their previews here.
  static bool Red(const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; }
};

TEST_F(FreeTextToolTest, ClickMakesTheDefaultBoxOpensTheEditorAndEndsTheTool) {
  auto* tool = Use<CFT_TBToolHandler>("tool_textbox");
  ASSERT_NE(tool, nullptr);
  EXPECT_TRUE(tool->OnLButtonDown(pageView.get(), 0, 100, 292));
  // A move that stays on the pressed point is not taken, so the release below still counts as a
  // click and gives the default size.
  EXPECT_FALSE(tool->OnMouseMove(pageView.get(), 0, 100, 292));
  EXPECT_TRUE(tool->OnLButtonUp(pageView.get(), 0, 100, 292));
  ASSERT_EQ(list->CountAnnots(), 1);
  CRF_Annot* annot = list->GetAnnot(0);
  // Left 100 - 2, right 100 + 101, and the border of 1 around.
  EXPECT_NEAR(Rect(annot).left, 97, 1e-3f);
  EXPECT_NEAR(Rect(annot).right, 202, 1e-3f);
  EXPECT_EQ(document->GetCurrentToolHandler(), nullptr);
  // The tool steps down by itself and the host has to be told, as it could not know otherwise.
  EXPECT_TRUE(host.contains(QStringLiteral("currentToolChanged"))) << host.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(annot->focused);
  EXPECT_NE(handler->SubHandler(annot)->GetEditor(), nullptr);
}

TEST_F(FreeTextToolTest, DragBeyondThePageIsClippedToIt) {
  auto* tool = Use<CFT_TBToolHandler>("tool_textbox");
  EXPECT_TRUE(tool->OnLButtonDown(pageView.get(), 0, 500, 700));
  EXPECT_TRUE(tool->OnMouseMove(pageView.get(), 0, 700, 900));
  // 800 x 1000 leaves room to the right of and below the page, which is 612 x 792.
  const QImage band = DrawTool(tool, 800, 1000);
  EXPECT_TRUE(Red(band.pixelColor(550, 700)));
  // Starts at 614, two pixels past the page, so that the width of the band's line at the edge does
  // not count. The row y 700 is the band's top edge, where the drag began.
  for (int x = 614; x < 800; x += 10) EXPECT_FALSE(Red(band.pixelColor(x, 700))) << x;
  // Released off the page: not taken, still tracking.
  EXPECT_FALSE(tool->OnLButtonUp(pageView.get(), 0, 700, 900));
  EXPECT_TRUE(tool->IsTracking());
  // The last pixel that still lies on the page.
  EXPECT_TRUE(tool->OnLButtonUp(pageView.get(), 0, 611, 791));
  ASSERT_EQ(list->CountAnnots(), 1);
  const vl_float_rect r = Rect(list->GetAnnot(0));
  EXPECT_GE(r.left, 0);
  EXPECT_LE(r.right, 612);
  EXPECT_GE(r.bottom, 0);
}

TEST_F(FreeTextToolTest, CalloutArmsOnAClickFollowsThePointerAndCreatesOnTheNextClick) {
  auto* tool = Use<CFT_COToolHandler>("tool_callout");
  EXPECT_TRUE(tool->OnLButtonDown(pageView.get(), 0, 100, 400));
  // The release of the first click is not taken and only leaves the tool armed. The arrow point is
  // fixed at the press.
  EXPECT_FALSE(tool->OnLButtonUp(pageView.get(), 0, 100, 400));
  EXPECT_TRUE(tool->IsArmed());
  // No button is down here; an armed tool follows the bare pointer.
  EXPECT_TRUE(tool->OnMouseMove(pageView.get(), 0, 300, 300));
  const QImage preview = DrawTool(tool);
  EXPECT_TRUE(Red(preview.pixelColor(350, 290)) || Red(preview.pixelColor(350, 291)));  // the box's top
  EXPECT_FALSE(Red(preview.pixelColor(350, 250)));
  // On the second click the press is passed over and the release creates the callout.
  EXPECT_FALSE(tool->OnLButtonDown(pageView.get(), 0, 300, 300));
  EXPECT_TRUE(tool->OnLButtonUp(pageView.get(), 0, 300, 300));
  ASSERT_EQ(list->CountAnnots(), 1);
  CRF_Annot* annot = list->GetAnnot(0);
  EXPECT_EQ(FT_GetIntent(annot), FT_INTENT_CALLOUT);
  EXPECT_NEAR(FT_GetCalloutStart(annot).x, 100, 1e-3f);
  // 792 - 400 = 392, from the first click. The second click only places the box.
  EXPECT_NEAR(FT_GetCalloutStart(annot).y, 392, 1e-3f);
  EXPECT_EQ(document->GetCurrentToolHandler(), nullptr);
  EXPECT_TRUE(annot->focused);
}

TEST_F(FreeTextToolTest, DoubleClickPutsTheBoxFortyUnitsRightWithItsTopAtThePoint) {
  auto* tool = Use<CFT_COToolHandler>("tool_callout");
  EXPECT_TRUE(tool->OnLButtonDown(pageView.get(), 0, 100, 400));
  EXPECT_FALSE(tool->OnLButtonUp(pageView.get(), 0, 100, 400));
  // A double click arrives as press, release, double click, release. The first pair arms the tool,
  // and the double click then stands in for the second press, at the same point as the arrow.
  EXPECT_TRUE(tool->OnLButtonDblClk(pageView.get(), 0, 100, 400));
  EXPECT_TRUE(tool->OnLButtonUp(pageView.get(), 0, 100, 400));
  ASSERT_EQ(list->CountAnnots(), 1);
  CRF_Annot* annot = list->GetAnnot(0);
  EXPECT_NEAR(FT_GetCalloutStart(annot).x, 100, 1e-3f);
  EXPECT_NEAR(FT_GetCalloutStart(annot).y, 392, 1e-3f);
  const vl_float_rect box = FT_GetRectInsideRD(annot);
  // The start's x of 100 plus 40. The box stands clear of the arrow although both clicks hit the
  // same pixel.
  EXPECT_NEAR(box.left, 140, 0.01f);
  EXPECT_NEAR(box.top, 392, 0.01f);
}

TEST_F(FreeTextToolTest, EscapeCancelsTheCalloutWithoutTakingTheKey) {
  auto* tool = Use<CFT_COToolHandler>("tool_callout");
  EXPECT_TRUE(tool->OnLButtonDown(pageView.get(), 0, 100, 400));
  // Escape disarms the tool but returns false, so the key remains free for others to act on.
  EXPECT_FALSE(tool->OnKeyDown(0x1000000, 0, 0));
  EXPECT_FALSE(tool->IsArmed());
  EXPECT_FALSE(tool->OnLButtonUp(pageView.get(), 0, 300, 300));
  EXPECT_EQ(list->CountAnnots(), 0);
  // Cancelling keeps the tool current, ready for another try, whereas a finished callout ends it.
  EXPECT_EQ(document->GetCurrentToolHandler(), tool);
}

TEST_F(FreeTextToolTest, TypewriterClickCreatesAndOpensTheEditor) {
  auto* tool = Use<CFT_TWToolHandler>("tool_typewriter");
  EXPECT_FALSE(tool->OnLButtonDown(pageView.get(), 0, 700, 100));  // off the page
  // The typewriter creates on the press and needs no release. The count of one also shows that the
  // refused press off the page made nothing.
  EXPECT_TRUE(tool->OnLButtonDown(pageView.get(), 0, 100, 292));
  ASSERT_EQ(list->CountAnnots(), 1);
  CRF_Annot* annot = list->GetAnnot(0);
  EXPECT_EQ(FT_GetIntent(annot), FT_INTENT_TYPEWRITER);
  EXPECT_EQ(document->GetCurrentToolHandler(), nullptr);
  EXPECT_NE(handler->SubHandler(annot)->GetEditor(), nullptr);
}

// ---------------------------------------------------------------- the module

CFT_Module* Module(CRF_Reader* reader) {
  // Null when the module is not registered or has another type, so callers check before using it.
  return dynamic_cast<CFT_Module*>(reader->modules.value(QByteArray("module_freetext"), nullptr));
}

TEST_F(FreeTextToolTest, RecordStartsFromThePartsDefaults) {
  // These are the values of a bare record, as Callout() uses it. The module's own record differs,
  // for instance with a size of 10.5 instead of 11.
  const FT_CreateParams params;
  EXPECT_EQ(params.fontName, vl_bytestring::construct("Helvetica"));
  EXPECT_FLOAT_EQ(params.fontSize, 11);
  // Blue, since the low byte is red; the border colour below is red.
  EXPECT_EQ(params.textColor, 0xFF0000u);
  EXPECT_EQ(params.borderColor, 0x0000FFu);
  EXPECT_EQ(params.noFill, 1);
  EXPECT_FLOAT_EQ(params.opacity, 1);
  EXPECT_EQ(params.horzScale, 100);
}

TEST_F(FreeTextToolTest, PreferencesSetColoursAlikeAndAnUnknownSizeKeepsTheSize) {
  CFT_Module* module = Module(reader.get());
  ASSERT_NE(module, nullptr);
  // No keys stored: the default face and size name, red, opaque.
  EXPECT_EQ(module->GetParams().fontName, vl_widestring::from_utf8("\xE5\xAE\x8B\xE4\xBD\x93").to_utf8());
  EXPECT_FLOAT_EQ(module->GetParams().fontSize, 10.5f);
  EXPECT_EQ(module->GetParams().textColor, 0x0000FFu);
  CRF_Preferences* preferences = RF_GetApp()->GetPreferences();
  // One colour key sets both the text and the border. Green reads the same in either byte order,
  // so the check does not depend on how the channels are arranged.
  preferences->SetString("app.annot.common.color", W("#00ff00").view());
  preferences->SetString("app.annot.common.fontsize", W("Chuhao").view());
  preferences->SetString("app.annot.common.font", W("Helvetica").view());
  preferences->SetString("app.annot.common.opacity", W("0.5").view());
  // Storing a value is not enough: the module takes the settings over when the reader passes on
  // this notice.
  reader->OnPreferencesChanged(preferences);
  EXPECT_EQ(module->GetParams().textColor, 0x00FF00u);
  EXPECT_EQ(module->GetParams().borderColor, 0x00FF00u);
  EXPECT_EQ(module->GetParams().fontName, vl_bytestring::construct("Helvetica"));
  EXPECT_FLOAT_EQ(module->GetParams().opacity, 0.5f);
  float chuhao = 0;
  // The expected size comes from the same name table instead of a fixed number, so the test checks
  // the link between the two and not the table.
  ASSERT_TRUE(RF_ChineseFontSizeToPoints(QStringLiteral("Chuhao"), chuhao));
  EXPECT_FLOAT_EQ(module->GetParams().fontSize, chuhao);
  preferences->SetString("app.annot.common.fontsize", W("no such size").view());
  reader->OnPreferencesChanged(preferences);
  // An unknown name falls back neither to the default of 10.5 nor to zero; the size from the
  // previous notice stays.
  EXPECT_FLOAT_EQ(module->GetParams().fontSize, chuhao);
}

TEST_F(FreeTextToolTest, DefaultSizeNameIsTenAndAHalfWithTheChineseTranslator) {
  QString lrelease = QStandardPaths::findExecutable(QStringLiteral("lrelease"));
  // The second search covers systems that keep the Qt tools outside the search path.
  if (lrelease.isEmpty()) lrelease = QStandardPaths::findExecutable(QStringLiteral("lrelease"), {"/usr/lib/qt5/bin"});
  VL_REQUIRE_ORACLE(!lrelease.isEmpty(), std::string("lrelease"));
  QFile ts(Path(QStringLiteral("sizes.ts")));
  ASSERT_TRUE(ts.open(QIODevice::WriteOnly));
  // A catalogue with a single message: the size name "Wuhao" in the context CRF_Preferences. The
  // translation's bytes are the same that are stored as the preference below.
  ts.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"zh_CN\">\n"
           "<context><name>CRF_Preferences</name><message><source>Wuhao</source>"
           "<translation>\xe4\xba\x94\xe5\x8f\xb7</translation></message></context>\n</TS>\n");
  // Closed so that all of the text is on disk before the other process reads it.
  ts.close();
  QProcess process;
  process.start(lrelease, {ts.fileName(), QStringLiteral("-qm"), Path(QStringLiteral("sizes.qm"))});
  ASSERT_TRUE(process.waitForFinished(20000));
  ASSERT_EQ(process.exitCode(), 0);
  QTranslator translator;
  ASSERT_TRUE(translator.load(Path(QStringLiteral("sizes.qm"))));
  QCoreApplication::installTranslator(&translator);
  CRF_Preferences* preferences = RF_GetApp()->GetPreferences();
  // First moves the size away from 10.5. An unknown name keeps the current size, so without this
  // step the final check could pass although the translated name was never recognised.
  preferences->SetString("app.annot.common.fontsize", W("Chuhao").view());
  reader->OnPreferencesChanged(preferences);
  preferences->SetString("app.annot.common.fontsize", W("\xe4\xba\x94\xe5\x8f\xb7").view());
  reader->OnPreferencesChanged(preferences);
  EXPECT_FLOAT_EQ(Module(reader.get())->GetParams().fontSize, 10.5f);
  // The translator applies to the whole application, so it is taken out again for the tests that
  // follow.
  QCoreApplication::removeTranslator(&translator);
}

}  // namespace
