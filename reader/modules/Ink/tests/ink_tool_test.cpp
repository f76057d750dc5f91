// The ink tool driven through its slots by a document view double that
// stands for the page canvas: mouse sequences, tablet events (pen and
// eraser end) delivered to a widget as the canvas delivers them, zoom,
// scrolling, two pages, the gathering switch, and what the commits write.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTabletEvent>
#include <QWidget>
#include <cmath>

#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/modules/Ink/ia_module.h"
#include "reader/modules/Ink/tests/ink_test_support.h"

namespace {

// Pages 612 x 792 drawn `zoom` pixels per unit, 800 units apart, moved up by
// the scroll offset.
class InkView : public RecordingDocView {
 public:
  // The scroll offset is in pixels and is subtracted after the zoom. At zoom 1 the second page
  // starts at 800, and after scrolling by 300 it starts at 500; at zoom 2 it starts at 1600.
  void GetPageDeviceRect(vl_rect& rect, int index) override {
    const int top = static_cast<int>(std::lround(index * 800 * zoom)) - scrollY;
    rect = vl_rect(0, top, static_cast<int>(std::lround(612 * zoom)), top + static_cast<int>(std::lround(792 * zoom)));
  }
  float GetZoom() override { return zoom; }
  // Repaints are counted and not carried out, so tests call the tool's overlay drawing themselves.
  void InvalidateOverlay(const vl_rect*) override { ++overlayRepaints; }
  void ShowOverlay(bool show) override { overlayShown = show; }
  void EnablePenInput(int on) override { penInput = on; }

  // Tests change zoom and scroll directly, without telling the tool, which has to notice through
  // the page rectangle and the zoom it asks for.
  float zoom = 1;
  int scrollY = 0;
  int overlayRepaints = 0;
  bool overlayShown = false;
  int penInput = 0;
};

// What the page canvas does with tablet events while "tool_ink" is
// current: the pointer flags from the event, then the tool's pointer slots.
class PenCanvas : public QWidget {
 public:
  void tabletEvent(QTabletEvent* event) override {
    // Without a tool and views there is nobody to handle the event, so it is left to others.
    if (!tool || !view || !pageView) return event->ignore();
    event->accept();
    // The flags are set before the slot is called because the slots carry no pressure or pen end;
    // the tool has to find them on the view. The last field is 1 for the eraser.
    view->pointerFlags = RF_PointerFlags{0, static_cast<float>(event->pressure()),
                                         event->pointerType() == QTabletEvent::Eraser ? 1 : 0};
    const int x = event->pos().x(), y = event->pos().y();
    switch (event->type()) {
      case QEvent::TabletPress:
        penDown = true;
        tool->OnLButtonDown(pageView, 0, x, y);
        break;
      case QEvent::TabletMove:
        // A pen hovering over the surface also sends moves; they are dropped unless a press came
        // first.
        if (penDown) tool->OnMouseMove(pageView, 0, x, y);
        break;
      case QEvent::TabletRelease:
        if (penDown) tool->OnLButtonUp(pageView, 0, x, y);
        penDown = false;
        break;
      default: break;
    }
    // Reset after each event, so a mouse stroke that follows is not taken for the eraser or given
    // the pen's pressure.
    view->pointerFlags = RF_PointerFlags();
  }
  IRF_ToolHandler* tool = nullptr;
  CRF_DocView* view = nullptr;
  CRF_PageView* pageView = nullptr;
  bool penDown = false;
};

void SendTablet(QWidget* target, QEvent::Type type, QTabletEvent::PointerType pointer, int x, int y,
                qreal pressure = 0.8) {
  // A move has no button of its own but still reports the left one as held, and a release names
  // the button and holds none, as a real pen does.
  QTabletEvent event(type, QPointF(x, y), QPointF(x, y), QTabletEvent::Stylus, pointer, pressure, 0, 0, 0, 0, 0,
                     Qt::NoModifier, 1, type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                     type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
  QCoreApplication::sendEvent(target, &event);
}

// Replaces the usual one-page form by a file with two empty pages and puts the view double between
// the document and the tool.
class InkToolTest : public FillerTest {
 protected:
  void SetUp() override {
    FillerTest::SetUp();
    // Two pages.
    FillerPdf pdf;
    // The catalog and the page tree are added as placeholders, because each page names its parent
    // as "2 0 R" before the tree's list of pages can be written. They must stay the first two
    // objects for that number to hold.
    const int catalog = pdf.Add("null"), pages = pdf.Add("null");
    const int first = pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    const int second = pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    pdf.Set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(first) + " 0 R " + std::to_string(second) +
                       " 0 R] /Count 2 >>");
    pdf.Add("<< /Producer (ink tests) >>");
    const QString path = Path(QStringLiteral("pages.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string bytes = pdf.Build(catalog);
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    file.close();
    OpenFile(path);
    auto ink = std::make_unique<InkView>();
    // A plain pointer is kept because the owner is moved away below and the tests still need to
    // change the double's zoom and scroll.
    inkView = ink.get();
    ink->reader = reader.get();
    ink->document = document;
    ink->host.resize(700, 900);
    // The page view made by the base must ask the double for its rectangle; otherwise zoom and
    // scrolling set here would not reach the tool.
    pageView->docView = ink.get();
    ink->pageViews.append(pageView.get());
    ink->current = pageView.get();
    secondList = document->GetPageAnnotList(1);
    ASSERT_NE(secondList, nullptr);
    secondList->LoadAnnots();
    // The second view is known to both the double and the page's list, so points on page 2 can be
    // converted and changes there can find their view.
    secondView = std::make_unique<CRF_PageView>(ink.get(), secondList, 1);
    ink->pageViews.append(secondView.get());
    secondList->pageViews.append(secondView.get());
    // The document's pointers are switched before the member takes over the double, so they do not
    // refer to a view that the assignment has replaced.
    document->docView = ink.get();
    document->docViews.clear();
    document->docViews.append(ink.get());
    view = std::move(ink);
    firstList = document->GetPageAnnotList(0);
  }

  void TearDown() override {
    // Deactivating may commit gathered strokes, which needs the views and lists, so it comes
    // before anything is taken down.
    if (document) document->SetCurrentToolHandler(nullptr);
    // The switch belongs to the application and not to this fixture, so it goes back to 1 for the
    // tests that follow.
    if (RF_GetApp()) RF_GetApp()->inkOption = 1;
    // The second view belongs to the fixture and not to the list, so its pointer is removed before
    // the base closes the document.
    if (secondList) secondList->pageViews.clear();
    FillerTest::TearDown();
  }

  CIA_ToolHandler* Activate() {
    auto* tool = dynamic_cast<CIA_ToolHandler*>(document->toolHandlers.value(QByteArray("tool_ink"), nullptr));
    EXPECT_NE(tool, nullptr);
    // Making the tool current is what activates it: from here on it has an overlay and the double
    // has been told to show it.
    if (tool) document->SetCurrentToolHandler(tool);
    return tool;
  }

  // Press at the first point, moves through the others, release at the last. The release repeats a
  // position already sent and adds no point, so three points in give three recorded. The list must
  // not be empty.
  void Stroke(CIA_ToolHandler* tool, CRF_PageView* on, std::initializer_list<std::pair<int, int>> points) {
    auto it = points.begin();
    tool->OnLButtonDown(on, 0, it->first, it->second);
    for (++it; it != points.end(); ++it) tool->OnMouseMove(on, 0, it->first, it->second);
    const auto& end = *(points.end() - 1);
    tool->OnLButtonUp(on, 0, end.first, end.second);
  }

  // Non-transparent overlay pixels inside the device rectangle.
  static int Painted(const vl_dib* overlay, int left, int top, int right, int bottom) {
    // The right and bottom limits are excluded, so (0, 0, 700, 900) covers the whole overlay. The
    // alpha byte decides, so black ink counts like any colour.
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) count += (overlay->get_pixel(x, y) >> 24) != 0 ? 1 : 0;
    return count;
  }

  CIA_Annot* InkAt(CRF_PageAnnotList* list, int index) { return dynamic_cast<CIA_Annot*>(list->GetAnnot(index)); }

  // Owned by the base's view member, and valid as long as that is.
  InkView* inkView = nullptr;
  CRF_PageAnnotList* firstList = nullptr;
  CRF_PageAnnotList* secondList = nullptr;
  std::unique_ptr<CRF_PageView> secondView;
};

struct ZoomRow {
  const char* label;
  float zoom;
  int width;
};

class InkToolZoomTest : public InkToolTest, public ::testing::WithParamInterface<ZoomRow> {};

TEST_P(InkToolZoomTest, PenWidthIsTheZoomRoundedUp) {
  inkView->zoom = GetParam().zoom;
  CIA_ToolHandler* tool = Activate();
  ASSERT_NE(tool, nullptr);
  // The width is rounded up and not to the nearest: 1.5 gives 2 and 2.5 gives 3, and 0.5 still
  // gives a pen of one pixel.
  EXPECT_EQ(tool->GetPenWidth(), GetParam().width);
  // The overlay has the viewport's size and is clear.
  ASSERT_NE(tool->GetOverlay(), nullptr);
  // The size comes from the double's host widget and is independent of the zoom.
  EXPECT_EQ(tool->GetOverlay()->width, 700);
  EXPECT_EQ(tool->GetOverlay()->height, 900);
  EXPECT_EQ(Painted(tool->GetOverlay(), 0, 0, 700, 900), 0);
  EXPECT_TRUE(inkView->overlayShown);
  EXPECT_EQ(inkView->penInput, 1);
}

INSTANTIATE_TEST_SUITE_P(Zooms, InkToolZoomTest,
                         ::testing::Values(ZoomRow{"Hundred", 1.0f, 1}, ZoomRow{"HundredFifty", 1.5f, 2},
                                           ZoomRow{"TwoHundred", 2.0f, 2}, ZoomRow{"TwoFifty", 2.5f, 3},
                                           ZoomRow{"Half", 0.5f, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

// Small moves are held back from the renderer but not from the record, so the stored stroke is
// finer than the painted one.
TEST_F(InkToolTest, TheRendererGetsAMoveAfterTwoPixelsButEveryPointIsRecorded) {
  CIA_ToolHandler* tool = Activate();
  ASSERT_NE(tool, nullptr);
  ASSERT_TRUE(tool->OnLButtonDown(pageView.get(), 0, 100, 100));
  int x = 0, y = 0;
  // The distance is taken from the last rendered point, not from the last move. After 102, the
  // move to (103, 101) is one pixel off in each axis and is held back; 104 is two away and goes
  // through.
  const struct {
    int x, y, renderedX, points;
  } steps[] = {{101, 100, 100, 2}, {102, 100, 102, 3}, {103, 101, 102, 4}, {104, 100, 104, 5}};
  for (const auto& step : steps) {
    ASSERT_TRUE(tool->OnMouseMove(pageView.get(), 0, step.x, step.y));
    tool->GetLastRenderedPoint(x, y);
    EXPECT_EQ(x, step.renderedX) << step.x;
    ASSERT_EQ(tool->GetGatheredStrokes().size(), 1u);
    EXPECT_EQ(tool->GetGatheredStrokes()[0].size(), static_cast<size_t>(step.points)) << step.x;
  }
  // The recorded points are page points of the view's matrix.
  const vl_float_point p = tool->GetGatheredStrokes()[0][1];
  EXPECT_FLOAT_EQ(p.x, 101);
  EXPECT_FLOAT_EQ(p.y, 792 - 100);
  EXPECT_TRUE(tool->OnLButtonUp(pageView.get(), 0, 104, 100));
  EXPECT_FALSE(tool->IsPressed());
  // The stroke has ended, so a second release is refused and must not commit or record anything.
  EXPECT_FALSE(tool->OnLButtonUp(pageView.get(), 0, 104, 100));
  EXPECT_GT(inkView->overlayRepaints, 0);
}

TEST_F(InkToolTest, AClickWithoutMovementIsAOnePointStrokeAndADot) {
  inkView->zoom = 3;
  CIA_ToolHandler* tool = Activate();
  ASSERT_NE(tool, nullptr);
  Stroke(tool, pageView.get(), {{300, 330}});
  ASSERT_EQ(tool->GetGatheredStrokes().size(), 1u);
  EXPECT_EQ(tool->GetGatheredStrokes()[0].size(), 1u);
  // The pen's dot, 3 pixels across at zoom 3.
  EXPECT_GT(Painted(tool->GetOverlay(), 298, 328, 303, 333), 0);
  EXPECT_EQ(Painted(tool->GetOverlay(), 0, 0, 290, 900), 0);
  document->SetCurrentToolHandler(nullptr);
  ASSERT_EQ(firstList->CountAnnots(), 1);
  CIA_Annot* ink = InkAt(firstList, 0);
  ASSERT_NE(ink, nullptr);
  // Creation left the picture as the appearance, so it is regenerated to see how the point is
  // drawn as a vector. Device (300, 330) at zoom 3 is page (100, 792 - 110), that is (100, 682).
  ink->ResetAppearance();
  // One point: "m" and "l" of the same point under round caps.
  EXPECT_NE(StreamText(NormalAppearance(ink)).find("1 J\n1 j\n2.000 M\n100.000 682.000 m\n100.000 682.000 l\nS\n"),
            std::string::npos)
      << StreamText(NormalAppearance(ink));
}

TEST_F(InkToolTest, DeactivationCommitsTheGatheredStrokesAsOneAnnotation) {
  CIA_ToolHandler* tool = Activate();
  ASSERT_NE(tool, nullptr);
  Stroke(tool, pageView.get(), {{100, 100}, {150, 100}, {200, 100}});
  Stroke(tool, pageView.get(), {{100, 150}, {100, 200}});
  // Nothing is written while the tool stays active, so several strokes can end up in one
  // annotation.
  EXPECT_EQ(firstList->CountAnnots(), 0);
  EXPECT_EQ(tool->GetGatheredStrokes().size(), 2u);
  document->SetCurrentToolHandler(nullptr);
  ASSERT_EQ(firstList->CountAnnots(), 1);
  CIA_Annot* ink = InkAt(firstList, 0);
  ASSERT_NE(ink, nullptr);
  pdf_object_dictionary* dict = ink->GetAnnotDict();
  EXPECT_EQ(pdf_object_dictionary::get_string(dict, "Subj"), vl_bytestring::construct("Pencil"));
  EXPECT_EQ(ArrayNumbers(pdf_object_dictionary::get_array(dict, "C")), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(pdf_object_dictionary::get_integer(pdf_object_dictionary::get_dict(dict, "BS"), "W"), 1);
  EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(dict, "CA"), 1);
  CIA_StrokeList strokes;
  ASSERT_TRUE(ink->GetInkList(strokes));
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(strokes[0].size(), 3u);
  // The picture's rectangle holds the painted pixels: around the strokes.
  vl_float_rect rect;
  ink->GetRect(rect);
  EXPECT_LE(rect.left, 100);
  EXPECT_GE(rect.right, 200);
  // Device y 200 is page y 592, the lower end of the second stroke; the upper limit comes from the
  // first stroke at device y 100.
  EXPECT_LE(rect.bottom, 792 - 200);
  EXPECT_GE(rect.top, 792 - 100);
  // The box fits closely around the paint, so it is not the size of the overlay.
  EXPECT_LT(rect.right, 204);
  EXPECT_NE(StreamText(NormalAppearance(ink)).find("/Im0 Do"), std::string::npos);
  EXPECT_TRUE(document->IsModified());
  EXPECT_FALSE(inkView->overlayShown);
  EXPECT_EQ(inkView->penInput, 0);
  // The overlay is given up on leaving the tool and made again on the next activation.
  EXPECT_EQ(tool->GetOverlay(), nullptr);
}

TEST_F(InkToolTest, WithGatheringOffEveryReleaseMakesItsOwnAnnotation) {
  // Set before activation, so it applies from the first stroke on.
  RF_GetApp()->inkOption = 0;
  CIA_ToolHandler* tool = Activate();
  ASSERT_NE(tool, nullptr);
  Stroke(tool, pageView.get(), {{100, 100}, {150, 100}});
  EXPECT_EQ(firstList->CountAnnots(), 1);
  // The overlay must be empty after each commit, or the first stroke would be painted into the
  // second annotation's picture as well.
  EXPECT_EQ(Painted(tool->GetOverlay(), 0, 0, 700, 900), 0);
  Stroke(tool, pageView.get(), {{100, 300}, {100, 350}});
  ASSERT_EQ(firstList->CountAnnots(), 2);
  for (int i = 0; i < 2; ++i) {
    CIA_StrokeList strokes;
    ASSERT_TRUE(InkAt(firstList, i)->GetInkList(strokes));
    EXPECT_EQ(strokes.size(), 1u);
  }
  document->SetCurrentToolHandler(nullptr);
  // Both strokes were committed on release, so leaving the tool has nothing left to add.
  EXPECT_EQ(firstList->CountAnnots(), 2);
}

// Strokes are stored as page points, but their picture is cut from an overlay in device pixels.
// Once the page moves the two no longer match, so the tool must commit before that with the old
// position.
TEST_F(InkToolTest, ScrollingCommitsOnThePageAndUnderTheMatrixTheStrokesWerePaintedWith) {
  CIA_ToolHandler* tool = Activate();
  ASSERT_NE(tool, nullptr);
  // Page 2 starts at device y 800.
  Stroke(tool, secondView.get(), {{100, 850}, {200, 850}, {300, 850}});
  QImage image(700, 900, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    // The first page is passed although the strokes lie on the second, as happens when the view's
    // current page differs from the one drawn on.
    EXPECT_TRUE(tool->OnDrawOverlay(pageView.get(), &painter, nullptr));
  }
  // The overlay was drawn while nothing moved.
  EXPECT_LT(qGray(image.pixel(200, 850)), 100);
  EXPECT_EQ(qGray(image.pixel(200, 870)), 255);
  EXPECT_EQ(firstList->CountAnnots() + secondList->CountAnnots(), 0);

  // Scrolled by 300: the canvas paints the overlay with its current page.
  inkView->scrollY = 300;
  {
    QPainter painter(&image);
    // The drawing call is where the tool notices the new position and commits.
    EXPECT_TRUE(tool->OnDrawOverlay(pageView.get(), &painter, nullptr));
  }
  EXPECT_EQ(firstList->CountAnnots(), 0);
  // The annotation goes to the page the strokes were made on, not to the page handed to the
  // drawing call.
  ASSERT_EQ(secondList->CountAnnots(), 1);
  CIA_Annot* ink = InkAt(secondList, 0);
  ASSERT_NE(ink, nullptr);
  CIA_StrokeList strokes;
  ASSERT_TRUE(ink->GetInkList(strokes));
  ASSERT_EQ(strokes.size(), 1u);
  // Device y 850 on page 2 is page y 792 - 50.
  EXPECT_FLOAT_EQ(strokes[0][0].y, 742);
  vl_float_rect rect;
  // The picture's box must lie around y 742 too. Under the new scroll position device y 850 would
  // be page y 442, so a box computed too late would miss the line by 300.
  ink->GetRect(rect);
  EXPECT_LE(rect.bottom, 742);
  EXPECT_GE(rect.top, 742);
  EXPECT_LT(rect.top - rect.bottom, 4);
  EXPECT_EQ(Painted(tool->GetOverlay(), 0, 0, 700, 900), 0);
  EXPECT_TRUE(tool->GetGatheredStrokes().empty());
}

TEST_F(InkToolTest, StrokesOnAnotherPageAreCommittedOnTheirOwnPageFirst) {
  CIA_ToolHandler* tool = Activate();
  ASSERT_NE(tool, nullptr);
  Stroke(tool, pageView.get(), {{100, 100}, {200, 100}});
  Stroke(tool, secondView.get(), {{100, 850}, {200, 850}});
  // The press on the second page commits what was gathered on the first, since an annotation
  // belongs to one page.
  ASSERT_EQ(firstList->CountAnnots(), 1);
  EXPECT_EQ(secondList->CountAnnots(), 0);
  document->SetCurrentToolHandler(nullptr);
  ASSERT_EQ(secondList->CountAnnots(), 1);
  CIA_StrokeList strokes;
  ASSERT_TRUE(InkAt(secondList, 0)->GetInkList(strokes));
  EXPECT_FLOAT_EQ(strokes[0][0].y, 742);
}

// The eraser works on the overlay's pixels alone. The recorded strokes stay whole, which shows
// once the drawing is regenerated from them.
TEST_F(InkToolTest, TheEraserEndClearsPixelsAndRecordsNoStroke) {
  inkView->zoom = 2;
  CIA_ToolHandler* tool = Activate();
  ASSERT_NE(tool, nullptr);
  PenCanvas canvas;
  canvas.tool = tool;
  canvas.view = inkView;
  canvas.pageView = pageView.get();
  // A pen line along y 400, then the eraser over its middle.
  SendTablet(&canvas, QEvent::TabletPress, QTabletEvent::Pen, 100, 400, 1.0);
  for (int x = 104; x <= 300; x += 4) SendTablet(&canvas, QEvent::TabletMove, QTabletEvent::Pen, x, 400, 1.0);
  SendTablet(&canvas, QEvent::TabletRelease, QTabletEvent::Pen, 300, 400, 1.0);
  EXPECT_GT(Painted(tool->GetOverlay(), 180, 396, 220, 404), 0);
  SendTablet(&canvas, QEvent::TabletPress, QTabletEvent::Eraser, 150, 400, 1.0);
  for (int x = 154; x <= 250; x += 4) SendTablet(&canvas, QEvent::TabletMove, QTabletEvent::Eraser, x, 400, 1.0);
  SendTablet(&canvas, QEvent::TabletRelease, QTabletEvent::Eraser, 250, 400, 1.0);
  // The eraser ran from 150 to 250. The check keeps 20 pixels away from both ends, where its width
  // and the smoothing leave a mixed edge.
  EXPECT_EQ(Painted(tool->GetOverlay(), 170, 390, 230, 410), 0);
  EXPECT_GT(Painted(tool->GetOverlay(), 100, 396, 130, 404), 0);
  EXPECT_GT(Painted(tool->GetOverlay(), 270, 396, 300, 404), 0);
  // Only the pen stroke was recorded.
  ASSERT_EQ(tool->GetGatheredStrokes().size(), 1u);
  // Device x 100 at zoom 2 is page x 50.
  EXPECT_FLOAT_EQ(tool->GetGatheredStrokes()[0].front().x, 50);

  document->SetCurrentToolHandler(nullptr);
  ASSERT_EQ(firstList->CountAnnots(), 1);
  CIA_Annot* ink = InkAt(firstList, 0);
  ASSERT_NE(ink, nullptr);
  // Moving it regenerates the drawing from the recorded strokes: the erased
  // line does not come back.
  auto* handler = dynamic_cast<CIA_AnnotHandler*>(document->annotHandlers.value(QByteArray("Ink"), nullptr));
  ASSERT_NE(handler, nullptr);
  vl_float_rect rect;
  ink->GetRect(rect);
  const vl_rect d = pageView->PageToDeviceRect(rect);
  // The rectangle is just a few pixels high, so the grips on the middles of its top and bottom
  // edges cover its centre. Twenty pixels to the side the press takes the inside, grip 1.
  const int cx = (d.left + d.right) / 2 + 20, cy = (d.top + d.bottom) / 2;
  handler->OnLButtonDown(pageView.get(), ink, 0, cx, cy);
  handler->OnLButtonUp(pageView.get(), ink, 0, cx, cy);
  // The first press and release select the annotation; this second press takes the grip.
  handler->OnLButtonDown(pageView.get(), ink, 0, cx, cy);
  ASSERT_EQ(handler->GetGrip(), 1);
  handler->OnMouseMove(pageView.get(), ink, 0, cx + 10, cy + 10);
  handler->OnLButtonUp(pageView.get(), ink, 0, cx + 10, cy + 10);
  CIA_StrokeList strokes;
  ASSERT_TRUE(ink->GetInkList(strokes));
  ASSERT_EQ(strokes.size(), 1u);
  const std::string content = StreamText(NormalAppearance(ink));
  size_t moves = 0;
  // Each stroke starts with one "m", so counting them counts the strokes drawn. The eraser's path
  // would show up as a second one.
  for (size_t at = content.find(" m\n"); at != std::string::npos; at = content.find(" m\n", at + 1)) ++moves;
  EXPECT_EQ(moves, 1u) << content;
}

TEST_F(InkToolTest, OverlayResizeCommitsAndAViewportWithoutPixelsCreatesNothing) {
  CIA_ToolHandler* tool = Activate();
  ASSERT_NE(tool, nullptr);
  Stroke(tool, pageView.get(), {{100, 100}, {200, 120}});
  // The old overlay cannot be kept at a new size, so its strokes are committed before it is
  // replaced, while the tool stays active.
  EXPECT_TRUE(tool->OnOverlayResized(pageView.get(), 640, 480));
  EXPECT_EQ(firstList->CountAnnots(), 1);
  EXPECT_EQ(tool->GetOverlay()->width, 640);
  // No pixels: strokes are recorded, nothing is painted or committed.
  EXPECT_TRUE(tool->OnOverlayResized(pageView.get(), 0, 480));
  Stroke(tool, pageView.get(), {{100, 300}, {200, 320}});
  // Recording does not need the overlay, so the stroke is gathered even without one.
  EXPECT_EQ(tool->GetGatheredStrokes().size(), 1u);
  document->SetCurrentToolHandler(nullptr);
  // Without pixels there is no picture to build an annotation from, so the gathered stroke is
  // dropped and the count stays at the one from the resize.
  EXPECT_EQ(firstList->CountAnnots(), 1);
}

}  // namespace
