// The snapshot tool on a page of known content and a masked field, shown at
// known zoom: the rectangle, its menu, the copy on the clipboard compared
// with pdftoppm, the pixel cap and the page-event list.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <string>

#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "reader/modules/Snapshot/ss_module.h"
#include "tests/support/vl_oracle_tool.h"

// The test program defines this table itself, so it decides which modules exist: three positions
// have a create function and the null ones have none.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {CJS_Module::Create, nullptr, nullptr,
                                                              CSS_Module::Create, CPFF_Module::Create};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

// Pages drawn `zoom` device pixels per point, the page's top left at the origin.
class ZoomedView : public RecordingDocView {
 public:
  // The origin is fixed at (0, 0), so a device coordinate is just a page length times the zoom:
  // the page is 612 by 792 pixels at zoom 1 and 1224 by 1584 at zoom 2. The size checks in the
  // tests rest on these numbers.
  void GetPageDeviceRect(vl_rect& rect, int) override {
    rect = vl_rect(0, 0, static_cast<int>(612 * zoom), static_cast<int>(792 * zoom));
  }
  // Read at each call of GetPageDeviceRect, so a test may change it between two copies without
  // building a new page view.
  float zoom = 1;
};

// Each test gets a freshly written one-page PDF, opened in a view of known zoom, with the snapshot
// tool already current.
class SnapshotTest : public FillerTest {
 protected:
  // The objects refer to each other by number ("5 0 R"), so they must be added in the order of the
  // trailing numbers. A new object belongs at the end, or the references have to be renumbered.
  void SetUp() override {
    FillerTest::SetUp();
    TestPdf pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>");  // 1
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");                          // 2
    pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
            "/Contents 5 0 R /Annots [6 0 R] >>");                                  // 3
    pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");  // 4
    // In page points the red box covers x 50 to 250 and y 50 to 150, the blue one x 350 to 500 and
    // y 600 to 680, and the text stands on y 720. The pixel checks below sample inside these
    // areas.
    const std::string content =
        "1 0 0 rg 50 50 200 100 re f 0 0 1 rg 350 600 150 80 re f BT 0 g /F1 36 Tf 80 720 Td (Snapshot page) Tj ET";
    pdf.Add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");  // 5
    // The name "secret" is the one the masking test enters in maskedFields, and "Rect" gives the
    // area it samples.
    pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (secret) /V (SECRET) /F 4 /P 3 0 R "
            "/Rect [100 400 300 440] /AP << /N 7 0 R >> >>");                      // 6
    // The look fills its whole 200 by 40 box with black, the size of the widget's "Rect", so every
    // part of the widget differs in colour from the white page and from a mask.
    const std::string look = "0 g 0 0 200 40 re f";
    pdf.Add("<< /Type /XObject /Subtype /Form /BBox [0 0 200 40] /Length " + std::to_string(look.size()) +
            " >>\nstream\n" + look + "\nendstream");                                // 7
    const std::string bytes = pdf.Build(1);
    path = Path(QStringLiteral("snap.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Closing flushes the buffered bytes, so OpenFile reads the whole document.
    file.close();
    OpenFile(path);
    ASSERT_NE(document, nullptr);
    // Replace the recording view by one of known zoom.
    auto zoomedView = std::make_unique<ZoomedView>();
    // A plain pointer is kept because ownership moves to the fixture's view at the end of the
    // exchange.
    zoomed = zoomedView.get();
    zoomed->reader = reader.get();
    zoomed->document = document;
    CRF_PageAnnotList* list = document->GetPageAnnotList(0);
    // Both lists still point at the recording view and its page view, which the assignments to
    // pageView and view below destroy. They are emptied first so that no dangling pointer stays
    // behind.
    list->pageViews.clear();
    document->docViews.clear();
    pageView = std::make_unique<CRF_PageView>(zoomed, list, 0);
    // The new page view has to be known in three places: the view's pages, the view's current page
    // and the annotation list. The view itself is then entered in the document.
    zoomed->pageViews.append(pageView.get());
    zoomed->current = pageView.get();
    list->pageViews.append(pageView.get());
    document->docView = zoomed;
    document->docViews.append(zoomed);
    view = std::move(zoomedView);
    // The tool belongs to the document's table; a missing entry or one of another class gives null
    // and ends the setup.
    tool = dynamic_cast<CSS_ToolHandler*>(document->toolHandlers.value(QByteArray(SS_TOOL_NAME), nullptr));
    ASSERT_NE(tool, nullptr);
    document->SetCurrentToolHandler(tool);
  }
  // Device point of a page point at the current zoom.
  int DX(float x) const { return static_cast<int>(x * zoomed->zoom); }
  int DY(float y) const { return static_cast<int>((792 - y) * zoomed->zoom); }

  // Kept because pdftoppm renders the same file later.
  QString path;
  ZoomedView* zoomed = nullptr;
  CSS_ToolHandler* tool = nullptr;
};

// Chooses the named action once the menu shows; records the visible texts.
void WhenMenuShows(QStringList* seen, const QString& choose) {
  // The menu runs its own event loop inside OnRButtonUp, so the caller is blocked while it is
  // open. The choice has to come from a timer started before the right click.
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, seen, choose] {
    QMenu* menu = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* candidate = qobject_cast<QMenu*>(widget); candidate && candidate->isVisible()) menu = candidate;
    if (!menu) return;
    // Stopped before the key is sent, so that a further tick cannot handle the same menu twice.
    // The timer is still running this slot, hence deleteLater and not delete.
    poll->stop();
    poll->deleteLater();
    *seen << menu->objectName();
    QAction* target = nullptr;
    for (QAction* action : menu->actions()) {
      // Hidden actions are not recorded, so for the tests they count as absent.
      if (!action->isVisible()) continue;
      *seen << action->text();
      if (action->text() == choose) target = action;
    }
    if (target) {
      // Return triggers the active action, as it would for a user at the keyboard, and the menu's
      // loop ends with that choice.
      menu->setActiveAction(target);
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(menu, &press);
    } else {
      // Without the wanted action the menu must still be closed, or OnRButtonUp would never return
      // and the test would hang.
      menu->hide();
    }
  });
  poll->start();
}

// Drags a small rectangle, then "Select All" and "Copy" through the menu;
// the clipboard's image.
QImage SelectAllAndCopy(SnapshotTest* test, CSS_ToolHandler* tool, CRF_PageView* pageView, int x, int y) {
  tool->OnLButtonDown(pageView, 0, x, y);
  tool->OnMouseMove(pageView, 0, x + 20, y + 20);
  tool->OnLButtonUp(pageView, 0, x + 20, y + 20);
  QStringList seen;
  WhenMenuShows(&seen, QStringLiteral("Select All"));
  EXPECT_TRUE(tool->OnRButtonUp(pageView, 0, x + 200, y + 200));
  // Outside the small rectangle: "Select All" only.
  EXPECT_EQ(seen, (QStringList{QStringLiteral("FrameMenu"), QStringLiteral("Select All")}));
  seen.clear();
  // Emptied so that an image left by an earlier copy cannot pass for the new one.
  QGuiApplication::clipboard()->clear();
  // The same point now lies inside the selection, which covers the page, so "Copy" is offered as
  // well.
  WhenMenuShows(&seen, QStringLiteral("Copy"));
  EXPECT_TRUE(tool->OnRButtonUp(pageView, 0, x + 200, y + 200));
  EXPECT_EQ(seen, (QStringList{QStringLiteral("FrameMenu"), QStringLiteral("Copy"), QStringLiteral("Select All")}));
  return QGuiApplication::clipboard()->image();
}

TEST_F(SnapshotTest, AClickLeavesAnEmptyRectangleAndNoMenu) {
  EXPECT_TRUE(tool->OnLButtonDown(pageView.get(), 0, 100, 100));
  EXPECT_TRUE(tool->OnLButtonUp(pageView.get(), 0, 100, 100));
  const vl_float_rect rect = tool->GetSelection();
  // A rectangle has an area only when both sides are in order, so one side of zero length is
  // enough to pass.
  EXPECT_FALSE(rect.right > rect.left && rect.top > rect.bottom);
  // With no rectangle at all the right click is not taken, not even to offer "Select All".
  EXPECT_FALSE(tool->OnRButtonUp(pageView.get(), 0, 100, 100));
  QImage image(612, 792, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    tool->OnDraw(pageView.get(), &painter, nullptr);
  }
  EXPECT_EQ(image.pixelColor(100, 100), QColor(Qt::white));
  // Dragging up and to the left gives the rectangle of the other way round.
  tool->OnLButtonDown(pageView.get(), 0, 300, 300);
  // There is no mouse move in between: the release alone sets the second corner.
  tool->OnLButtonUp(pageView.get(), 0, 200, 250);
  const vl_float_rect back = tool->GetSelection();
  tool->OnLButtonDown(pageView.get(), 0, 200, 250);
  tool->OnLButtonUp(pageView.get(), 0, 300, 300);
  const vl_float_rect forth = tool->GetSelection();
  EXPECT_EQ(back.left, forth.left);
  EXPECT_EQ(back.top, forth.top);
  // At zoom 1 the device x is the page x. Device y grows downwards, so the larger y of 300 becomes
  // the bottom edge, at page y 492.
  EXPECT_EQ(back.right, 300);
  EXPECT_EQ(back.bottom, 792 - 300);
  // Right-clicking outside the page: no menu.
  EXPECT_FALSE(tool->OnRButtonUp(pageView.get(), 0, 700, 300));
}

TEST_F(SnapshotTest, CopyAtTwiceTheZoomMatchesPdftoppmAt144) {
  const QImage single = SelectAllAndCopy(this, tool, pageView.get(), 20, 20);
  EXPECT_EQ(single.size(), QSize(612, 792));
  // A PDF point is 1/72 inch, so two pixels per point equal 144 dots per inch, the resolution
  // passed to pdftoppm.
  zoomed->zoom = 2;
  const QImage doubled = SelectAllAndCopy(this, tool, pageView.get(), 20, 20);
  ASSERT_EQ(doubled.size(), QSize(1224, 1584));
  VL_REQUIRE_TOOL("pdftoppm");
  int code = -1;
  const QString prefix = Path(QStringLiteral("oracle"));
  // With "-singlefile" the output is named prefix plus ".png", without a page number, which is the
  // name loaded below.
  RunTool(QStringLiteral("pdftoppm"),
          {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"), QStringLiteral("-singlefile"), path,
           prefix},
          code);
  ASSERT_EQ(code, 0);
  // Both images are brought to three bytes per pixel so that their scan lines can be compared byte
  // by byte. The equal sizes checked next keep the loops inside both images.
  const QImage oracle = QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(oracle.size(), doubled.size());
  const QImage ours = doubled.convertToFormat(QImage::Format_RGB888);
  double total = 0;
  int64_t close = 0;
  const int64_t pixels = int64_t{ours.width()} * ours.height();
  for (int y = 0; y < ours.height(); ++y) {
    const uchar* a = ours.constScanLine(y);
    const uchar* b = oracle.constScanLine(y);
    for (int x = 0; x < ours.width(); ++x) {
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(int{a[3 * x + c]} - int{b[3 * x + c]});
        total += d;
        worst = std::max(worst, d);
      }
      if (worst <= 16) ++close;
    }
  }
  // The mean bounds the overall difference and the share bounds how many pixels may be far off: 2
  // percent of 1,938,816 is about 38,776, room for edges that two renderers smooth differently.
  EXPECT_LE(total / (3.0 * static_cast<double>(pixels)), 3.0);
  EXPECT_GE(static_cast<double>(close) / static_cast<double>(pixels), 0.98);
  // The red box at (50, 50)-(250, 150) and the widget's black box.
  const QColor red = ours.pixelColor(2 * 150, 2 * (792 - 100));
  EXPECT_TRUE(red.red() > 200 && red.green() < 50) << red.name().toStdString();
  // The widget covers 400 by 80, or 32,000 pixels, too few to break the 98 percent share alone, so
  // it is sampled directly.
  EXPECT_LT(ours.pixelColor(2 * 200, 2 * (792 - 420)).lightness(), 40);
}

TEST_F(SnapshotTest, MaskedFieldsAreCoveredInTheCopy) {
  // Green occurs nowhere else on the page, so a green pixel can only come from the mask.
  reader->maskColor = RF_RGB(0, 200, 0);
  reader->maskedFields.insert(QStringLiteral("secret"));
  ASSERT_TRUE(tool->CopySnapshot(pageView.get(), vl_float_rect(0, 612, 0, 792)));
  const QImage image = QGuiApplication::clipboard()->image();
  ASSERT_EQ(image.size(), QSize(612, 792));
  // Two points lie five units inside opposite corners of the widget and one in its middle, so a
  // mask that is too small or shifted fails.
  for (const QPoint& p : {QPoint(105, 792 - 405), QPoint(200, 792 - 420), QPoint(295, 792 - 435)}) {
    const QColor c = image.pixelColor(p);
    EXPECT_TRUE(c.green() > 150 && c.red() < 60 && c.blue() < 60) << p.x() << "," << p.y() << " " << c.name().toStdString();
  }
  // Outside the widget the page shows as it is.
  EXPECT_EQ(image.pixelColor(400, 300), QColor(Qt::white));
}

TEST_F(SnapshotTest, LargeCopiesScaleToTheCapAndImpossibleOnesCopyNothing) {
  // The page has 484,704 pixels at zoom 1. To fit 100,000 both sides shrink by about 0.454, to
  // near 278 by 360; the lower bound of 99,000 shows that no more is given up than needed.
  tool->SetPixelCap(100000);
  ASSERT_TRUE(tool->CopySnapshot(pageView.get(), vl_float_rect(0, 612, 0, 792)));
  const QImage scaled = QGuiApplication::clipboard()->image();
  EXPECT_LE(int64_t{scaled.width()} * scaled.height(), 100000);
  EXPECT_GT(int64_t{scaled.width()} * scaled.height(), 99000);
  EXPECT_NEAR(static_cast<double>(scaled.width()) / scaled.height(), 612.0 / 792.0, 0.01);
  // At 6400 % without a cap the page would need a bitmap of billions of
  // pixels: nothing is copied and the clipboard keeps its text.
  tool->SetPixelCap(0);
  // That is 39,168 by 50,688, or 1,985,347,584 pixels.
  zoomed->zoom = 64;
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  EXPECT_FALSE(tool->CopySnapshot(pageView.get(), vl_float_rect(0, 612, 0, 792)));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
  // With the cap the same copy is made, scaled down.
  tool->SetPixelCap(CSS_ToolHandler::kDefaultPixelCap / 16);
  EXPECT_TRUE(tool->CopySnapshot(pageView.get(), vl_float_rect(0, 612, 0, 792)));
  const QImage big = QGuiApplication::clipboard()->image();
  EXPECT_LE(int64_t{big.width()} * big.height(), static_cast<int64_t>(CSS_ToolHandler::kDefaultPixelCap / 16));
}

TEST_F(SnapshotTest, TheToolLeavesThePageEventListWithItsDocument) {
  EXPECT_TRUE(reader->pageEventHandlers.contains(tool));
  document->SetCurrentToolHandler(nullptr);
  reader->CloseDocument(document);
  // The document is gone after CloseDocument, so the fixture must not keep its pointer.
  document = nullptr;
  // The pointer is only compared here, as the tool went with its document.
  EXPECT_FALSE(reader->pageEventHandlers.contains(tool));
  // Events sent to the list now reach no freed tool (asan).
  for (IRF_PageEventHandler* handler : reader->pageEventHandlers) handler->OnPageEvent1(nullptr);
}

}  // namespace
