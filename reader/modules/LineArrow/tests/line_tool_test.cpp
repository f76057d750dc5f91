// The line and arrow tools driven by pointer events on a page view of known
// zoom, with the settings from the preference store.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/modules/LineArrow/la_module.h"

namespace {

// Pages drawn `zoom` device pixels per page unit, the page's top left at the
// device origin.
class ZoomedView : public RecordingDocView {
 public:
  void GetPageDeviceRect(vl_rect& rect, int) override { rect = vl_rect(0, 0, 612 * zoom, 792 * zoom); }
  int zoom = 1;
};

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
    zoomedView = zoomed.get();
    view = std::move(zoomed);
    view->reader = reader.get();
    view->document = document;
    list = document->GetPageAnnotList(0);
    ASSERT_NE(list, nullptr);
    list->LoadAnnots();
    pageView = std::make_unique<CRF_PageView>(view.get(), list, 0);
    view->pageViews.append(pageView.get());
    view->current = pageView.get();
    list->pageViews.append(pageView.get());
    document->docView = view.get();
    document->docViews.append(view.get());
  }

  CPA_LineToolHandler* Tool(const char* name) {
    auto* tool = dynamic_cast<CPA_LineToolHandler*>(document->toolHandlers.value(QByteArray(name), nullptr));
    EXPECT_NE(tool, nullptr) << name;
    if (tool) document->SetCurrentToolHandler(tool);
    return tool;
  }

  // Device y of a page y at the view's zoom.
  int DeviceY(float pageY) const { return static_cast<int>((792 - pageY) * zoomedView->zoom); }

  ZoomedView* zoomedView = nullptr;
  CRF_PageAnnotList* list = nullptr;
};

struct DragRow {
  const char* label;
  int zoom;
  int dx;  // device pixels between press and release
  int dy;
  bool makesLine;
};

class LineToolDragTest : public LineToolTest, public ::testing::WithParamInterface<DragRow> {};

TEST_P(LineToolDragTest, ShortDragsMakeNothing) {
  const DragRow row = GetParam();
  zoomedView->zoom = row.zoom;
  CPA_LineToolHandler* tool = Tool("tool_line");
  ASSERT_NE(tool, nullptr);
  host.clear();
  const int x = 0, y = DeviceY(100);
  EXPECT_TRUE(tool->OnLButtonDown(pageView.get(), 0, x, y));
  EXPECT_TRUE(tool->OnMouseMove(pageView.get(), 0, x + row.dx, y - row.dy));
  EXPECT_TRUE(tool->OnLButtonUp(pageView.get(), 0, x + row.dx, y - row.dy));
  EXPECT_EQ(list->CountAnnots(), row.makesLine ? 1 : 0);
  if (row.makesLine) {
    EXPECT_EQ(document->GetCurrentToolHandler(), nullptr);
    EXPECT_TRUE(host.contains(QStringLiteral("currentToolChanged"))) << host.join(QLatin1Char('|')).toStdString();
  } else {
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
  tool->OnLButtonDown(pageView.get(), 0, 100, DeviceY(100));
  tool->OnLButtonUp(pageView.get(), 0, 200, DeviceY(150));
  ASSERT_EQ(list->CountAnnots(), 1);
  pdf_object_dictionary* dict = list->GetAnnot(0)->GetAnnotDict();
  pdf_object_array* line = pdf_object_dictionary::get_array(dict, "L");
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
  EXPECT_TRUE(document->IsModified());
}

struct WidthRow {
  const char* label;
  const char* text;  // null: key missing
  float width;
};

class LineToolWidthTest : public LineToolTest, public ::testing::WithParamInterface<WidthRow> {};

TEST_P(LineToolWidthTest, WidthIsTheWholeNumberOfThePreference) {
  const WidthRow row = GetParam();
  CRF_Preferences* preferences = RF_GetApp()->GetPreferences();
  ASSERT_NE(preferences, nullptr);
  if (row.text) preferences->SetString("app.annot.common.linewidth", vl_widestring::from_utf8(row.text).view());
  reader->OnPreferencesChanged(preferences);
  CPA_LineToolHandler* tool = Tool("tool_line");
  ASSERT_NE(tool, nullptr);
  EXPECT_FLOAT_EQ(tool->GetSettings().lineWidth, row.width);
  tool->OnLButtonDown(pageView.get(), 0, 100, DeviceY(100));
  tool->OnLButtonUp(pageView.get(), 0, 300, DeviceY(100));
  ASSERT_EQ(list->CountAnnots(), 1);
  pdf_object_dictionary* dict = list->GetAnnot(0)->GetAnnotDict();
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
  tool->OnLButtonDown(pageView.get(), 0, 100, 300);
  tool->OnMouseMove(pageView.get(), 0, 400, 300);
  {
    QPainter painter(&image);
    tool->OnDraw(pageView.get(), &painter, nullptr);
  }
  // Red (the default colour) along the segment, white beside it and beyond it.
  for (int x : {110, 250, 390}) {
    const QColor c = image.pixelColor(x, 300);
    EXPECT_TRUE(c.red() > 200 && c.green() < 80 && c.blue() < 80) << x << " " << c.name().toStdString();
  }
  EXPECT_EQ(image.pixelColor(250, 310), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(450, 300), QColor(Qt::white));
}

}  // namespace
