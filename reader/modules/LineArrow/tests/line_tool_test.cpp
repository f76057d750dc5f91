// The line and arrow tools driven by pointer events on a page view of known
// zoom, with the settings from the preference store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <functional>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/modules/LineArrow/la_module.h"

namespace {

// Pages drawn `zoom` device pixels per page unit, the page's top left at the
// device origin.
class ZoomedView : public RecordingDocView {
 public:
  // The page number is ignored, so any page gets the same place. The rectangle is worked out from
  // zoom on each call, so a test can change zoom after SetUp.
  void GetPageDeviceRect(vl_rect& rect, int) override { rect = vl_rect(0, 0, 612 * zoom, 792 * zoom); }
  int zoom = 1;
};

// Builds a document view by hand around a ZoomedView, so tests can send device points to tools and
// handlers and know exactly which page points they mean.
class LineToolTest : public FillerTest {
 protected:
  void SetUp() override {
    FillerTest::SetUp();
    FillerForm form;
    const QString path = WriteForm(form, "tool.pdf");
    document = reader->OpenDocument(
        vl_widestring::construct(reinterpret_cast<const char16_t*>(path.utf16()), path.size()), 0);
    ASSERT_NE(document, nullptr);
    document->ready = 1;
    reader->currentDocument = reader->IndexOfDocument(document);
    auto zoomed = std::make_unique<ZoomedView>();
    // The plain pointer is taken before the move empties the unique_ptr. It stays good as long as
    // view owns the object.
    zoomedView = zoomed.get();
    view = std::move(zoomed);
    view->reader = reader.get();
    view->document = document;
    list = document->GetPageAnnotList(0);
    ASSERT_NE(list, nullptr);
    // The list is loaded before the page view is made, and the tests count annotations from zero
    // afterwards.
    list->LoadAnnots();
    pageView = std::make_unique<CRF_PageView>(view.get(), list, 0);
    // The view, the annotation list and the document all have to know the page view or its view.
    // The line handler counts a selection as active just for a line shown in the document's
    // current view, so leaving out one of these links can make the grips disappear.
    view->pageViews.append(pageView.get());
    view->current = pageView.get();
    list->pageViews.append(pageView.get());
    document->docView = view.get();
    document->docViews.append(view.get());
  }

  // Finds the tool by name in the document and makes it current, which also activates it. An
  // unknown name gives null and a failed expectation, so callers check the result.
  CPA_LineToolHandler* Tool(const char* name) {
    auto* tool = dynamic_cast<CPA_LineToolHandler*>(document->toolHandlers.value(QByteArray(name), nullptr));
    EXPECT_NE(tool, nullptr) << name;
    if (tool) document->SetCurrentToolHandler(tool);
    return tool;
  }

  // Device y of a page y at the view's zoom.
  int DeviceY(float pageY) const { return static_cast<int>((792 - pageY) * zoomedView->zoom); }

  // Borrowed from view, which owns it; kept under its own type so that tests can set zoom.
  ZoomedView* zoomedView = nullptr;
  CRF_PageAnnotList* list = nullptr;
};

struct DragRow {
  const char* label;
  int zoom;
  int dx;  // device pixels between press and release
  // Counted upwards on the page: the test subtracts it from the device y, which grows downwards.
  int dy;
  bool makesLine;
};

class LineToolDragTest : public LineToolTest, public ::testing::WithParamInterface<DragRow> {};

// A drag is dropped when it is too short in both axes; one long enough axis makes the line. At
// zoom 144, 2 pixels across and 1 up is 1/72 by 1/144 unit and counts, while 1 by 1 does not.
TEST_P(LineToolDragTest, ShortDragsMakeNothing) {
  const DragRow row = GetParam();
  // The zoom is set first because DeviceY uses it: page y 100 becomes (792 - 100) * 144 = 99648.
  zoomedView->zoom = row.zoom;
  CPA_LineToolHandler* tool = Tool("tool_line");
  ASSERT_NE(tool, nullptr);
  // Cleared after the tool was made current, so a currentToolChanged found below comes from the
  // drag and not from Tool.
  host.clear();
  const int x = 0, y = DeviceY(100);
  EXPECT_TRUE(tool->OnLButtonDown(pageView.get(), 0, x, y));
  EXPECT_TRUE(tool->OnMouseMove(pageView.get(), 0, x + row.dx, y - row.dy));
  EXPECT_TRUE(tool->OnLButtonUp(pageView.get(), 0, x + row.dx, y - row.dy));
  EXPECT_EQ(list->CountAnnots(), row.makesLine ? 1 : 0);
  if (row.makesLine) {
    // A finished line gives up the tool and the host is told of it.
    EXPECT_EQ(document->GetCurrentToolHandler(), nullptr);
    EXPECT_TRUE(host.contains(QStringLiteral("currentToolChanged")))
        << host.join(QLatin1Char('|')).toStdString();
  } else {
    // After a drag that was too short the tool stays current, so the user can simply press again.
    EXPECT_EQ(document->GetCurrentToolHandler(), tool);
  }
  // A release without a press is not the tool's.
  EXPECT_FALSE(tool->OnLButtonUp(pageView.get(), 0, x, y));
}

// At zoom 144 one pixel is 1/144 unit: 1/72 is two pixels (exact in x, where
// the page starts at the device origin).
INSTANTIATE_TEST_SUITE_P(Drags, LineToolDragTest,
                         ::testing::Values(DragRow{"Click", 144, 0, 0, false},
                                           DragRow{"HalfOfMinimumBothAxes", 144, 1, 1, false},
                                           DragRow{"MinimumHorizontally", 144, 2, 1, true},
                                           DragRow{"BeyondMinimumVertically", 144, 1, 3, true},
                                           DragRow{"Long", 1, 100, 0, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(LineToolTest, ArrowToolPutsTheHeadAtTheRelease) {
  CPA_LineToolHandler* tool = Tool("tool_arrow");
  ASSERT_NE(tool, nullptr);
  // At zoom 1, DeviceY(100) is 692 and DeviceY(150) is 642. No move is sent in between, so the end
  // point has to come from the release itself.
  tool->OnLButtonDown(pageView.get(), 0, 100, DeviceY(100));
  tool->OnLButtonUp(pageView.get(), 0, 200, DeviceY(150));
  ASSERT_EQ(list->CountAnnots(), 1);
  pdf_object_dictionary* dict = list->GetAnnot(0)->GetAnnotDict();
  pdf_object_array* line = pdf_object_dictionary::get_array(dict, "L");
  // The press comes first in "L" and the release second, which is why the head is looked for at
  // index 1 of "LE".
  EXPECT_FLOAT_EQ(pdf_object_array::get_number(line, 0), 100);
  EXPECT_FLOAT_EQ(pdf_object_array::get_number(line, 1), 100);
  EXPECT_FLOAT_EQ(pdf_object_array::get_number(line, 2), 200);
  EXPECT_FLOAT_EQ(pdf_object_array::get_number(line, 3), 150);
  pdf_object_array* le = pdf_object_dictionary::get_array(dict, "LE");
  EXPECT_EQ(pdf_object_array::get_string(le, 1), vl_bytestring::construct("OpenArrow"));
  // Red by default: "C" [1 0 0].
  pdf_object_array* c = pdf_object_dictionary::get_array(dict, "C");
  EXPECT_FLOAT_EQ(pdf_object_array::get_number(c, 0), 1);
  EXPECT_FLOAT_EQ(pdf_object_array::get_number(c, 1), 0);
  // The new annotation has to mark the document as changed.
  EXPECT_TRUE(document->IsModified());
}

struct WidthRow {
  const char* label;
  const char* text;  // null: key missing
  // The width expected both in the tool's settings and in the annotation it makes.
  float width;
};

class LineToolWidthTest : public LineToolTest, public ::testing::WithParamInterface<WidthRow> {};

TEST_P(LineToolWidthTest, WidthIsTheWholeNumberOfThePreference) {
  const WidthRow row = GetParam();
  CRF_Preferences* preferences = RF_GetApp()->GetPreferences();
  ASSERT_NE(preferences, nullptr);
  // A null text leaves the store without the key, which is the case for the fallback width of 1.
  if (row.text)
    preferences->SetString("app.annot.common.linewidth", vl_widestring::from_utf8(row.text).view());
  // The tool works from its own copy of the settings, so the change has to be announced after the
  // store is written and before the drag.
  reader->OnPreferencesChanged(preferences);
  CPA_LineToolHandler* tool = Tool("tool_line");
  ASSERT_NE(tool, nullptr);
  // The fraction is cut off: "2.5" gives 2.
  EXPECT_FLOAT_EQ(tool->GetSettings().lineWidth, row.width);
  tool->OnLButtonDown(pageView.get(), 0, 100, DeviceY(100));
  tool->OnLButtonUp(pageView.get(), 0, 300, DeviceY(100));
  ASSERT_EQ(list->CountAnnots(), 1);
  pdf_object_dictionary* dict = list->GetAnnot(0)->GetAnnotDict();
  // Width 1 is left out of the annotation, and CPA_GetLineWidth answers 1 for a missing "BS", so
  // the width reads back the same either way.
  EXPECT_EQ(pdf_object_dictionary::key_exist(dict, "BS"), row.width != 1);
  EXPECT_FLOAT_EQ(CPA_GetLineWidth(dict), row.width);
}

INSTANTIATE_TEST_SUITE_P(Widths, LineToolWidthTest,
                         ::testing::Values(WidthRow{"Missing", nullptr, 1}, WidthRow{"Fraction", "2.5", 2},
                                           WidthRow{"Whole", "4", 4}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(LineToolTest, DrawShowsTheRubberBandLine) {
  CPA_LineToolHandler* tool = Tool("tool_line");
  ASSERT_NE(tool, nullptr);
  QImage image(612, 792, QImage::Format_ARGB32);
  image.fill(Qt::white);
  // The view is at zoom 1 and the image has the page's size, so device points and image pixels are
  // the same. There is no release, because the band is shown while the drag is still going on.
  tool->OnLButtonDown(pageView.get(), 0, 100, 300);
  tool->OnMouseMove(pageView.get(), 0, 400, 300);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter painter(&image);
    tool->OnDraw(pageView.get(), &painter, nullptr);
  }
  // Red (the default colour) along the segment, white beside it and beyond it.
  for (int x : {110, 250, 390}) {
    // Limits instead of exact red allow for anti-aliasing, and the samples keep 10 pixels away
    // from both ends.
    const QColor c = image.pixelColor(x, 300);
    EXPECT_TRUE(c.red() > 200 && c.green() < 80 && c.blue() < 80) << x << " " << c.name().toStdString();
  }
  // 10 pixels beside the line and 50 beyond its end the image must be untouched, so exact white is
  // required.
  EXPECT_EQ(image.pixelColor(250, 310), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(450, 300), QColor(Qt::white));
}

// ---------------------------------------------------------------- the handler

class LineHandlerTest : public LineToolTest {
 protected:
  // A line between two device points at zoom 1.
  CPA_LineAnnot* Line(int x0, int y0, int x1, int y1) {
    // Create takes the release first, so the second device point is passed first and x0, y0
    // becomes the first point of "L". The y values are flipped: device y 100 is page y 692. The
    // default settings give width 1, on which the rectangles below rely.
    CRF_Annot* annot = CPA_LineAnnot::Create(list, {static_cast<float>(x1), 792.0f - y1},
                                             {static_cast<float>(x0), 792.0f - y0}, false, {});
    return dynamic_cast<CPA_LineAnnot*>(annot);
  }
  // The document keeps its handlers by annotation type. The tests call this one directly, without
  // going through the view's own event dispatch.
  CPA_LineAnnotHandler* Handler() {
    return dynamic_cast<CPA_LineAnnotHandler*>(document->annotHandlers.value(QByteArray("Line"), nullptr));
  }
  static std::string Content(CRF_Annot* annot) {
    pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(annot->GetAnnotDict(), "AP");
    pdf_object_stream* stream = pdf_as_stream(pdf_object_dictionary::get_element_value(ap, "N"));
    if (!stream || !stream->data_buffer) return {};
    return std::string(reinterpret_cast<const char*>(stream->data_buffer),
                       static_cast<size_t>(stream->data_length));
  }
  // Reads the numbers of "L" as they are stored, so a wrong count of entries fails the comparison
  // too.
  static std::vector<float> L(CRF_Annot* annot) {
    pdf_object_array* line = pdf_object_dictionary::get_array(annot->GetAnnotDict(), "L");
    std::vector<float> out;
    for (int i = 0; i < pdf_object_array::get_count(line); ++i)
      out.push_back(pdf_object_array::get_number(line, i));
    return out;
  }
};

TEST_F(LineHandlerTest, GripBoxOfAnEndpointCovers94To105) {
  CPA_LineAnnot* line = Line(100, 100, 300, 300);
  CPA_LineAnnotHandler* handler = Handler();
  ASSERT_TRUE(line && handler);
  // Points off the diagonal line, so only the grip can hit them.
  EXPECT_FALSE(handler->HitTest(pageView.get(), line, 94, 105));
  // Grips exist just for the selected line. Before this the point (94, 105) missed: it lies 11 /
  // sqrt(2) = 7.8 pixels from the diagonal, far more than half the border width.
  document->SelectAnnot(line);
  ASSERT_EQ(handler->GetSelectedAnnot(), line);
  // The grip at (100, 100) takes in 94 to 105 in both axes, 6 pixels before the point and 5 after
  // it. The last four rows are one pixel outside, one for each side.
  struct {
    int x, y;
    bool hit;
  } const rows[] = {{94, 105, true},  {105, 94, true},  {93, 105, false},
                    {106, 94, false}, {94, 106, false}, {105, 93, false}};
  for (const auto& row : rows)
    EXPECT_EQ(handler->HitTest(pageView.get(), line, row.x, row.y), row.hit) << row.x << "," << row.y;
}

TEST_F(LineHandlerTest, DraggingAGripRewritesLineRectAndAppearance) {
  CPA_LineAnnot* line = Line(100, 100, 300, 100);
  CPA_LineAnnotHandler* handler = Handler();
  ASSERT_TRUE(line && handler);
  document->SelectAnnot(line);
  const std::string before = Content(line);
  // The press is 2 right of and 1 below the point, yet still on its grip. That offset must not end
  // up in the line.
  EXPECT_TRUE(handler->OnLButtonDown(pageView.get(), line, 0, 302, 101));  // the second grip
  EXPECT_EQ(handler->GetDragMode(), 2);
  EXPECT_TRUE(handler->OnMouseMove(pageView.get(), line, 0, 352, 51));
  EXPECT_TRUE(handler->OnLButtonUp(pageView.get(), line, 0, 352, 51));
  // The point moves by the drag distance and does not jump to the pointer. The drag is (50, -50),
  // so (300, 100) goes to device (350, 50), which is page (350, 742); the first point stays.
  EXPECT_EQ(L(line), (std::vector<float>{100, 692, 350, 742}));
  vl_float_rect rect;
  line->GetRect(rect);
  // The rectangle follows the new point with the half width added: 350 + 0.5 and 742 + 0.5.
  EXPECT_FLOAT_EQ(rect.right, 350.5f);
  EXPECT_FLOAT_EQ(rect.top, 742.5f);
  // Moving one point changes the line's shape, so shifting the old drawing is not enough and the
  // stream has to be written again.
  EXPECT_NE(Content(line), before);
  EXPECT_NE(Content(line).find("350.000000 742.000000 l"), std::string::npos) << Content(line);
  EXPECT_TRUE(document->IsModified());
}

TEST_F(LineHandlerTest, DraggingTheLineShiftsRectAndLineOnly) {
  CPA_LineAnnot* line = Line(100, 100, 300, 100);
  CPA_LineAnnotHandler* handler = Handler();
  ASSERT_TRUE(line && handler);
  document->SelectAnnot(line);
  const std::string before = Content(line);
  // The middle of the line is away from both grips, so the press takes hold of the whole line.
  EXPECT_TRUE(handler->OnLButtonDown(pageView.get(), line, 0, 200, 100));
  EXPECT_EQ(handler->GetDragMode(), 1);
  EXPECT_TRUE(handler->OnLButtonUp(pageView.get(), line, 0, 210, 120));
  // There was no move event, so the distance (10, 20) comes from the release. Down on the device
  // is less on the page: 692 - 20 = 672.
  EXPECT_EQ(L(line), (std::vector<float>{110, 672, 310, 672}));
  vl_float_rect rect;
  line->GetRect(rect);
  EXPECT_FLOAT_EQ(rect.left, 109.5f);
  EXPECT_FLOAT_EQ(rect.bottom, 671.5f);
  // A shift keeps the shape, so the stream is left alone, unlike after dragging a grip.
  EXPECT_EQ(Content(line), before);
  // Released outside the page: the last point inside counts.
  EXPECT_TRUE(handler->OnLButtonDown(pageView.get(), line, 0, 210, 120));
  EXPECT_TRUE(handler->OnMouseMove(pageView.get(), line, 0, 220, 120));
  EXPECT_TRUE(handler->OnLButtonUp(pageView.get(), line, 0, 5000, 120));
  // x 5000 is off the page, so the distance is that of the last move, 220 - 210 = 10, and the line
  // goes from 110 to 120.
  EXPECT_EQ(L(line), (std::vector<float>{120, 672, 320, 672}));
}

// Chooses the menu's first action once the menu shows; records its texts.
void WhenMenuShows(QString* seen) {
  // The right click does not return while the menu is open, so the choice has to be made from a
  // timer that runs in the menu's own event loop.
  auto* poll = new QTimer;
  poll->setInterval(5);
  // seen is held as a pointer and written when the menu shows, so the caller's string has to live
  // until then.
  QObject::connect(poll, &QTimer::timeout, [poll, seen] {
    QMenu* menu = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* candidate = qobject_cast<QMenu*>(widget); candidate && candidate->isVisible())
        menu = candidate;
    // Not open yet: try again at the next tick.
    if (!menu) return;
    // Stopped before the key is sent, so the timer cannot fire a second time while the menu
    // handles it. It is deleted later because its own signal is still being delivered.
    poll->stop();
    poll->deleteLater();
    *seen = menu->actions().first()->text();
    // Return triggers the active action, so one has to be made active first.
    menu->setActiveAction(menu->actions().first());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(menu, &press);
  });
  poll->start();
}

class DeletedRecorder : public IRF_AnnotEventHandler {
 public:
  // Copies the subtype into a string of its own, so the record does not depend on the deleted
  // annotation.
  void OnAnnotDeleted(CRF_PageView*, const vl_bytestring& subtype, int) override {
    subtypes << QString::fromLatin1(subtype.c_str());
  }
  QStringList subtypes;
};

TEST_F(LineHandlerTest, RightClickMenuOnlyOnTheSelectedLineAndDeleteReportsLine) {
  CPA_LineAnnot* first = Line(100, 100, 300, 100);
  CPA_LineAnnot* second = Line(100, 300, 300, 300);
  CPA_LineAnnotHandler* handler = Handler();
  ASSERT_TRUE(first && second && handler);
  document->SelectAnnot(first);
  // On the second line, away from the first: no menu.
  EXPECT_FALSE(handler->OnRButtonDown(pageView.get(), second, 0, 200, 300));
  // The click on the line that is not selected must leave both in place.
  EXPECT_EQ(list->CountAnnots(), 2);
  auto* recorder = new DeletedRecorder;  // the reader deletes it
  reader->annotEventHandlers.append(recorder);
  QString seen;
  // Armed before the click, since the next call returns once the menu has closed.
  WhenMenuShows(&seen);
  EXPECT_TRUE(handler->OnRButtonDown(pageView.get(), first, 0, 200, 100));
  EXPECT_EQ(seen, QStringLiteral("Delete"));
  // Comparing the whole list also shows that the deletion was reported once and not twice.
  EXPECT_EQ(recorder->subtypes, QStringList{QStringLiteral("Line")});
  ASSERT_EQ(list->CountAnnots(), 1);
  EXPECT_EQ(list->GetAnnot(0), second);
  // The weak reference lets go of the deleted line, so the handler has no selection left.
  EXPECT_EQ(handler->GetSelectedAnnot(), nullptr);
}

TEST_F(LineHandlerTest, GripsDrawnOnlyForTheSelectedLineAndNotWhileDragging) {
  CPA_LineAnnot* line = Line(100, 100, 300, 100);
  CPA_LineAnnotHandler* handler = Handler();
  ASSERT_TRUE(line && handler);
  // Maps page points to device pixels, and is passed on to OnDraw for each drawing below.
  const vl_matrix matrix = pageView->GetPageMatrix();
  // ARGB of each device pixel after the handler drew the line.
  auto draw = [&](auto&& check) {
    // Each drawing starts on a fresh white bitmap, so nothing from an earlier state can be
    // mistaken for a grip.
    vl_dib target;
    ASSERT_TRUE(target.create(612, 792, VL_DIB_ARGB));
    target.clear(0xFFFFFFFF);
    {
      // The device goes out of scope before the pixels are checked.
      vl_render_device device;
      ASSERT_TRUE(device.attach(&target, 0, 0, nullptr, false));
      handler->OnDraw(pageView.get(), line, &device, &matrix);
    }
    check(target);
  };
  // Bluish, allowing for the anti-aliased edges of thin strokes on white.
  auto blue = [](uint32_t argb) {
    const int b = static_cast<int>(argb & 0xFF), r = static_cast<int>((argb >> 16) & 0xFF);
    // White, black and grey have equal blue and red and give 0, so neither the background nor the
    // black line counts as blue.
    return b - r > 60;
  };
  // Looks through a short run of pixels in one row, because the outline's exact column depends on
  // rounding.
  auto blueNear = [&](const vl_dib& target, int x0, int x1, int y) {
    for (int x = x0; x <= x1; ++x)
      if (blue(target.get_pixel(x, y))) return true;
    return false;
  };
  // Not selected: the black appearance only.
  draw([&](const vl_dib& target) {
    // The stroke straddles rows 99 and 100.
    EXPECT_LT((target.get_pixel(200, 99) & 0xFF) + (target.get_pixel(200, 100) & 0xFF), 300u);
    EXPECT_FALSE(blueNear(target, 90, 310, 100));
  });
  document->SelectAnnot(line);
  // Selected: white grip discs outlined in blue at both points.
  draw([&](const vl_dib& target) {
    // The middle of the grip is white although the line ends there, so the grips are drawn on top
    // of the line.
    EXPECT_EQ(target.get_pixel(100, 100) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(target.get_pixel(300, 100) & 0xFFFFFF, 0xFFFFFFu);
    // The outline is about 6 pixels from the point: near 94 for the first grip and near 306 for
    // the second.
    EXPECT_TRUE(blueNear(target, 93, 96, 100));
    EXPECT_TRUE(blueNear(target, 304, 307, 100));
    EXPECT_TRUE(blue(target.get_pixel(200, 100)));
  });
  // Dragging the whole line 30 pixels down: only the thin blue line, moved.
  ASSERT_TRUE(handler->OnLButtonDown(pageView.get(), line, 0, 200, 100));
  // Without a release the line in the document is unchanged; just the drawing shows it at 130.
  ASSERT_TRUE(handler->OnMouseMove(pageView.get(), line, 0, 200, 130));
  draw([&](const vl_dib& target) {
    // A thin stroke on a pixel border may fall in either row, so both are accepted.
    EXPECT_TRUE(blue(target.get_pixel(100, 130)) || blue(target.get_pixel(100, 129)));
    EXPECT_TRUE(blue(target.get_pixel(200, 130)) || blue(target.get_pixel(200, 129)));
    // No grip may appear at the new place or be left at the old one.
    EXPECT_FALSE(blueNear(target, 93, 96, 130));
    EXPECT_FALSE(blueNear(target, 93, 96, 100));
  });
}

TEST_F(LineHandlerTest, ViewBoxGrowsForTheSelectedLineAndCursorsFollowGripsAndLine) {
  CPA_LineAnnot* line = Line(100, 100, 300, 100);
  CPA_LineAnnotHandler* handler = Handler();
  ASSERT_TRUE(line && handler && system);
  // "Rect" [99.5 691.5 300.5 692.5] at zoom 1: device 99.5..300.5 and 99.5..100.5,
  // rounded half away from zero.
  vl_rect box;
  handler->GetViewBBox(box, pageView.get(), line);
  // 99.5 rounds to 100 and 300.5 to 301, so the box is not simply the points' own coordinates.
  EXPECT_EQ(box.left, 100);
  EXPECT_EQ(box.right, 301);
  EXPECT_EQ(box.top, 100);
  EXPECT_EQ(box.bottom, 101);
  system->cursors.clear();
  handler->OnMouseMove(pageView.get(), line, 0, 200, 100);  // on the line, nothing selected
  handler->OnMouseMove(pageView.get(), line, 0, 200, 120);  // beside it
  document->SelectAnnot(line);
  handler->GetViewBBox(box, pageView.get(), line);
  // The grips add 6 pixels on each side: 100 - 6 = 94 and 301 + 6 = 307.
  EXPECT_EQ(box.left, 94);
  EXPECT_EQ(box.right, 307);
  EXPECT_EQ(box.top, 94);
  EXPECT_EQ(box.bottom, 107);
  // Within the first point's grip but 3 pixels off the line, so it is the grip that answers.
  handler->OnMouseMove(pageView.get(), line, 0, 102, 97);   // grip
  handler->OnMouseMove(pageView.get(), line, 0, 200, 100);  // line
  handler->OnMouseMove(pageView.get(), line, 0, 200, 120);  // elsewhere
  // One cursor for each of the five moves: 7 on a line that is not selected, 1 beside it, then 7
  // on a grip, 13 on the selected line and 1 elsewhere.
  EXPECT_EQ(system->cursors, (QList<int>{7, 1, 7, 13, 1}));
}

TEST_F(LineToolTest, ActivationMarksTheDocumentAndSetsTheArrowCursor) {
  ASSERT_NE(system, nullptr);
  // Cleared before Tool is called, because making the tool current is what sets the cursor.
  system->cursors.clear();
  CPA_LineToolHandler* tool = Tool("tool_line");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(document->toolActive, 1);
  EXPECT_TRUE(system->cursors.contains(7));
  // Setting no tool deactivates the current one, which takes the mark off the document again.
  document->SetCurrentToolHandler(nullptr);
  EXPECT_EQ(document->toolActive, 0);
}

TEST_F(LineHandlerTest, LineRemovedOtherwiseWhileSelectedIsForgotten) {
  CPA_LineAnnot* line = Line(100, 100, 300, 100);
  CPA_LineAnnotHandler* handler = Handler();
  ASSERT_TRUE(line && handler);
  document->SelectAnnot(line);
  // Starts a drag of the whole line, so the removal below happens while the handler is in the
  // middle of it.
  EXPECT_TRUE(handler->OnLButtonDown(pageView.get(), line, 0, 200, 100));
  list->RemoveAnnot(line);
  // Nobody told the handler: the observed pointer turned null when the line was destroyed.
  EXPECT_EQ(handler->GetSelectedAnnot(), nullptr);
  // The drag in progress ends without touching the freed line.
  EXPECT_FALSE(handler->OnLButtonUp(pageView.get(), nullptr, 0, 210, 120));
  // The annotation argument is null here as well, so the handler has to cope without a line under
  // the pointer.
  EXPECT_TRUE(handler->OnMouseMove(pageView.get(), nullptr, 0, 220, 120));
}

}  // namespace
