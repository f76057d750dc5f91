// The document frame: navigation panels and their recording in the reader,
// splitter sizes, scroll bars, full screen, split view, the save-before-close
// prompt, the rich-text overlay, the navigation bar, caption strip and tip
// bar.
#include "app/viewer/tests/canvas_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <cmath>

#include "app/viewer/vellum_navigate_bar.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"

namespace {

// One list for the fake reader and the fake panel, so it also keeps the order between their calls.
// Tests clear it right before the step they measure, because opening a frame can add entries of
// its own.
QStringList& Log() {
  static QStringList log;
  return log;
}

// Records the frame's calls into the reader and answers the recorded modes.
class FrameReader : public RecordingReader {
 public:
  int IsNavigateBarVisible() override { return 1; }
  int GetNavigateMode() override { return navigateMode; }
  // Keeps the mode as well as logging it, so a frame opened later on the same reader gets the last
  // recorded panel from GetNavigateMode.
  void SetNavigateMode(int mode, int apply) override {
    navigateMode = mode;
    Log() << QStringLiteral("SetNavigateMode %1 %2").arg(mode).arg(apply);
  }
  int GetRightPanelMode() override { return rightMode; }
  void SetRightPanelMode(int mode, int apply) override {
    rightMode = mode;
    Log() << QStringLiteral("SetRightPanelMode %1 %2").arg(mode).arg(apply);
  }
  // Answers with saveResult, which lets a test play a successful or a failed save without touching
  // a file.
  int SaveDocument(CRF_Document*) override {
    Log() << QStringLiteral("SaveDocument");
    return saveResult;
  }
  // Only logs. The frame does not leave full screen through this fake, so tests call the frame's
  // own SetFullScreen afterwards.
  void SetFullScreen(bool on) override { Log() << QStringLiteral("SetFullScreen %1").arg(on ? 1 : 0); }
  int ActivateDocumentWindow(CRF_Document*) override {
    Log() << QStringLiteral("ActivateDocumentWindow");
    return 1;
  }
  int navigateMode = 0;
  int rightMode = 0;
  int saveResult = 1;
};

// The signature panel as the frame needs it.
class FakeSignaturePanel : public QWidget, public IVellumSignaturePanel {
 public:
  // The frame becomes the Qt parent and so deletes the panel along with itself.
  explicit FakeSignaturePanel(QWidget* parent) : QWidget(parent) {}
  void ClearSignatureTree() override { Log() << QStringLiteral("ClearSignatureTree"); }
  void LoadSignatures(CRF_Document*, int flag, int verify) override {
    Log() << QStringLiteral("LoadSignatures %1 %2").arg(flag).arg(verify);
  }
};

// Replaces the base fixture's reader with one that logs, fixes lengths at 96 DPI and installs the
// fake signature panel. OpenFrame then builds frames that all share this reader, while document
// refers to the file opened last.
class FrameTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    Log().clear();
    frameReader = new FrameReader;
    // Ownership passes to reader; frameReader remains as a typed alias to reach the fake's own
    // fields.
    reader.reset(frameReader);
    // Lengths at 96 DPI: the scale factors undo the screen's DPI.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      // On a screen of 120 DPI the factor is 96 / 120 = 0.8, which cancels the screen's 1.25.
      RF_GetApp()->scaleX = static_cast<float>(96.0 / screen->logicalDotsPerInchX());
      RF_GetApp()->scaleY = static_cast<float>(96.0 / screen->logicalDotsPerInchY());
    }
    // Registers a maker for kind 5 alone. The other kinds get the placeholder panel, which the
    // navigation test relies on.
    VellumSetNavigationPanelFactory(5, [](int, VellumPDFViewer* frame, CRF_Reader*, CRF_Document*) -> QWidget* {
      return new FakeSignaturePanel(frame);
    });
  }
  void TearDown() override {
    // The frames go first, while the reader and document they point to still exist.
    frames.clear();
    // The registration is not tied to this fixture, so it is withdrawn for later tests.
    VellumSetNavigationPanelFactory(5, nullptr);
    CanvasTest::TearDown();
  }
  // Returns null if the file does not open. The frame stays owned by frames, so the pointer is
  // good until that list is cleared.
  VellumPDFViewer* OpenFrame(const std::string& bytes, int width = 1001, int height = 700) {
    // Names the files frame0.pdf, frame1.pdf and so on by the number of open frames; the count
    // starts again once the list is cleared.
    if (!Open(bytes, QStringLiteral("frame%1.pdf").arg(frames.size()))) return nullptr;
    frames.push_back(std::make_unique<VellumPDFViewer>());
    VellumPDFViewer* frame = frames.back().get();
    frame->resize(width, height);
    frame->show();
    frame->SetDocument(reader.get(), document, nullptr);
    frame->OnActivated();
    // Lets pending layout and paint events run, so sizes and visibility are settled before the
    // test looks at them.
    QCoreApplication::processEvents();
    return frame;
  }

  // Does not own the reader; it is the same object that reader holds.
  FrameReader* frameReader = nullptr;
  std::vector<std::unique_ptr<VellumPDFViewer>> frames;
};

// Matches the text anywhere in an entry, not just at its start.
QStringList Filter(const QString& prefix) { return Log().filter(prefix); }

// Goes from clicks on the bar, through direct selection of valid and invalid kinds, to a second
// frame that picks up what the first one recorded.
TEST_F(FrameTest, NavigationPanelsShowHideAndAreRecorded) {
  VellumPDFViewer* frame = OpenFrame(PagesPdf({{}, {}}));
  ASSERT_NE(frame, nullptr);
  VellumNavigateBar* bar = frame->GetNavigateBar();
  Log().clear();
  QTest::mouseClick(bar->Bookmark(), Qt::LeftButton);
  EXPECT_EQ(frame->GetNavigationPanel(), 1);
  EXPECT_TRUE(frame->IsNavigationPanelVisible());
  EXPECT_EQ(frame->GetNavigationStack()->currentWidget(), frame->GetNavigationPanelWidget(1));
  // The same button a second time closes the panel, which is recorded as mode 0 and checks the
  // Hide button.
  QTest::mouseClick(bar->Bookmark(), Qt::LeftButton);
  EXPECT_EQ(frame->GetNavigationPanel(), 0);
  EXPECT_FALSE(frame->IsNavigationPanelVisible());
  EXPECT_TRUE(bar->Hide()->isChecked());
  EXPECT_EQ(Filter("SetNavigateMode"), QStringList({"SetNavigateMode 1 0", "SetNavigateMode 0 0"}));

  // Kinds 0, 6 and -1 all end with no panel and Hide checked. Kind 5 comes twice, so that its
  // second showing reuses the widget made the first time.
  struct Row {
    int kind;
    bool visible;
    QAbstractButton* checked;
  } rows[] = {{5, true, bar->Signature()}, {0, false, bar->Hide()}, {2, true, bar->Thumbnail()},
              {6, false, bar->Hide()},     {5, true, bar->Signature()}, {-1, false, bar->Hide()}};
  Log().clear();
  for (const Row& row : rows) {
    frame->SelectNavigationPanel(row.kind);
    EXPECT_EQ(frame->IsNavigationPanelVisible(), row.visible) << row.kind;
    EXPECT_EQ(bar->Group()->checkedButton(), row.checked) << row.kind;
    // A refused kind is not remembered: after asking for 6 or -1 the frame reports 0.
    EXPECT_EQ(frame->GetNavigationPanel(), row.visible ? row.kind : 0);
  }
  // The signature panel loaded when made, and reloaded for the reader's
  // current document when shown again.
  QStringList signatures = {"LoadSignatures 0 0", "ClearSignatureTree"};
  // The second load is expected only if the reader has a current document; otherwise showing the
  // panel again just clears the tree.
  if (reader->GetCurrentDocument()) signatures << "LoadSignatures 0 0";
  // The filter drops the SetNavigateMode entries that the same selections wrote.
  EXPECT_EQ(Log().filter("Signature"), signatures);
  // The last row hid the panel, and the tip bar's button has to follow that even though nobody
  // clicked it.
  EXPECT_FALSE(frame->GetTipBar()->SignaturePanelButton()->isChecked());

  // A kind without a factory shows its caption over an empty placeholder.
  auto* caption = frame->GetNavigationPanelWidget(2)->findChild<VellumNavigateBackWidget*>();
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->Title()->text(), QStringLiteral("Thumbnails"));

  // A new frame opens with the panels last recorded.
  frame->SelectNavigationPanel(1);
  frame->SelectRightPanel(3);
  // Uses the same FrameReader, which now answers 1 for the navigation mode and 3 for the right
  // panel.
  VellumPDFViewer* second = OpenFrame(PagesPdf({{}}));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetNavigationPanel(), 1);
  EXPECT_TRUE(second->IsNavigationPanelVisible());
  EXPECT_EQ(second->GetRightPanelKind(), 3);
  EXPECT_TRUE(second->GetRightStack()->isVisibleTo(second));
}

// Needs no fixture, because SplitterSizes is a static calculation from the width and the two
// flags.
TEST(FrameSplitter, SizesFollowTheTable) {
  // Quarters and halves are cut to whole pixels: 1001 / 4 gives 250 and 1001 / 2 gives 500, so the
  // sum can fall a pixel short of the width.
  EXPECT_EQ(VellumPDFViewer::SplitterSizes(1001, true, true), QList<int>({250, 500, 250}));
  // A hidden side gets 0 and the middle takes three quarters, 750.75 cut to 750. With both sides
  // hidden the middle gets the full width.
  EXPECT_EQ(VellumPDFViewer::SplitterSizes(1001, false, true), QList<int>({0, 750, 250}));
  EXPECT_EQ(VellumPDFViewer::SplitterSizes(1001, true, false), QList<int>({250, 750, 0}));
  EXPECT_EQ(VellumPDFViewer::SplitterSizes(1001, false, false), QList<int>({0, 1001, 0}));
}

TEST_F(FrameTest, ScrollBarsFollowTheContentAndHideInFullScreen) {
  VellumPDFViewer* frame = OpenFrame(PagesPdf({{}, {}, {}}), 800, 600);
  ASSERT_NE(frame, nullptr);
  VellumPDFView* view = frame->GetView();
  // Enlarged so that three pages are certain to be taller than the view and there is something to
  // scroll.
  view->SetZoom(1.5f);
  view->SetVerticalScrollPosition(300);
  frame->UpdateScrollBars();
  QScrollBar* v = frame->GetVerticalScrollBar();
  QScrollBar* h = frame->GetHorizontalScrollBar();
  const int ch = view->GetViewer()->GetLayout()->GetContentHeight();
  const int cw = view->GetViewer()->GetLayout()->GetContentWidth();
  // Without overflow the range checks below would mean nothing, so the test stops here.
  ASSERT_GT(ch, view->height());
  EXPECT_TRUE(v->isVisibleTo(frame));
  EXPECT_EQ(v->minimum(), 0);
  // The range ends at content height minus view height, the position at which the last row of the
  // content meets the bottom of the view.
  EXPECT_EQ(v->maximum(), ch - view->height());
  EXPECT_EQ(v->pageStep(), view->height());
  EXPECT_EQ(v->sliderPosition(), 300);
  // The horizontal bar depends on the width alone, so the expectation is computed instead of being
  // fixed.
  EXPECT_EQ(h->isVisibleTo(frame), cw > view->width());
  // A scroll-bar action reaches the canvas.
  v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  int x = 0, y = 0;
  view->GetScrollPosition(x, y);
  // One single step adds exactly one line step to the 300 set earlier.
  EXPECT_EQ(y, 300 + view->GetVerticalLineStep());

  // Content that fits: both hidden.
  view->SetZoom(0.1f);
  frame->UpdateScrollBars();
  EXPECT_FALSE(v->isVisibleTo(frame));
  EXPECT_FALSE(h->isVisibleTo(frame));
  // Full screen: hidden whatever the content.
  view->SetZoom(2.0f);
  frame->SetFullScreen(true);
  frame->UpdateScrollBars();
  EXPECT_FALSE(v->isVisibleTo(frame));
  frame->SetFullScreen(false);
  // Leaving full screen brings the bar back by itself; no UpdateScrollBars call comes in between.
  EXPECT_TRUE(v->isVisibleTo(frame));
}

TEST_F(FrameTest, FullScreenSavesAndRestoresPanelAndTip) {
  VellumPDFViewer* frame = OpenFrame(PagesPdf({{}, {}}), 800, 600);
  ASSERT_NE(frame, nullptr);
  // Sets up a visible panel and a hidden tip bar, so that restoring either to a plain default
  // would be noticed.
  frame->SelectNavigationPanel(1);
  frame->ShowDocumentTip(false);
  frame->SetFullScreen(true);
  VellumPDFView* view = frame->GetView();
  EXPECT_TRUE(frame->IsFullScreen());
  EXPECT_FALSE(frame->IsNavigationPanelVisible());
  // The canvas leaves the frame's layout and becomes a top-level window of its own.
  EXPECT_TRUE(view->isWindow());
  QPushButton* exit = view->GetExitFullScreenButton();
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->objectName(), QStringLiteral("exitFullScreen"));
  QCoreApplication::processEvents();
  // QRect counts its right edge inclusively, hence the extra 1: in a view 800 pixels wide the
  // button ends at column 789, leaving a margin of 10.
  EXPECT_EQ(exit->geometry().topRight(), QPoint(view->width() - 10 - 1, 10));
  // A request to show the tip bar waits for the end of full screen.
  frame->ShowDocumentTip(true);
  EXPECT_FALSE(frame->IsDocumentTipVisible());
  Log().clear();
  QTest::mouseClick(exit, Qt::LeftButton);
  // The click only asks the reader. The fake does not pass the request on, so the next line ends
  // full screen itself.
  EXPECT_EQ(Log(), QStringList{"SetFullScreen 0"});
  frame->SetFullScreen(false);
  EXPECT_FALSE(view->isWindow());
  EXPECT_TRUE(frame->IsNavigationPanelVisible());
  // The tip bar was hidden before full screen, so it is the request made in between that counts
  // now.
  EXPECT_TRUE(frame->IsDocumentTipVisible());
  EXPECT_FALSE(exit->isVisible());
}

TEST_F(FrameTest, SplitViewStartsFromTheFirstViewAndScrollsBoth) {
  VellumPDFViewer* frame = OpenFrame(PagesPdf({{}, {}, {}}), 1000, 600);
  ASSERT_NE(frame, nullptr);
  VellumPDFView* view = frame->GetView();
  view->SetZoom(1.25f);
  view->SetVerticalScrollPosition(200);
  // Returns 1 when the state changed and 0 when the view was already split.
  EXPECT_EQ(frame->SetSplitView(true), 1);
  VellumPDFView* split = frame->GetSplitView();
  ASSERT_NE(split, nullptr);
  // The new view takes over both zoom and scroll position instead of starting at the top of the
  // document.
  EXPECT_FLOAT_EQ(split->GetZoom(), 1.25f);
  int x = 0, y1 = 0, y2 = 0;
  split->GetScrollPosition(x, y2);
  EXPECT_EQ(y2, 200);
  // Both views are registered with the document while the split lasts; the count falls back to 1
  // after unsplitting.
  EXPECT_EQ(document->docViews.size(), 2);
  // Splitting again does nothing.
  EXPECT_EQ(frame->SetSplitView(true), 0);
  EXPECT_EQ(frame->GetSplitView(), split);
  // One scroll-bar action moves both (each acts when it is the active view;
  // the active one moves, then the other takes its turn).
  frame->UpdateScrollBars();
  QScrollBar* v = frame->GetVerticalScrollBar();
  v->triggerAction(QAbstractSlider::SliderPageStepAdd);
  view->GetScrollPosition(x, y1);
  // A page step is the height of the view, so the position goes from 200 to 200 plus that height.
  EXPECT_EQ(y1, 200 + view->height());
  // Makes the second view the active one, so that the next action of the same scroll bar applies
  // to it.
  document->docView = split;
  v->triggerAction(QAbstractSlider::SliderPageStepAdd);
  split->GetScrollPosition(x, y2);
  // Just one page below the 200 it started from, so the first action, made while the other view
  // was active, had not moved it.
  EXPECT_EQ(y2, 200 + split->height());
  document->docView = view;

  // Unsplitting and splitting again restores the previous sizes.
  frame->GetViewSplitter()->setSizes({300, 690});
  QCoreApplication::processEvents();
  // Read back from the splitter, which may adjust the requested sizes to fit its real width and
  // handle.
  const QList<int> before = frame->GetViewSplitter()->sizes();
  EXPECT_EQ(frame->SetSplitView(false), 1);
  EXPECT_EQ(frame->GetSplitView(), nullptr);
  EXPECT_EQ(document->docViews.size(), 1);
  EXPECT_EQ(frame->SetSplitView(true), 1);
  EXPECT_EQ(frame->GetViewSplitter()->sizes(), before);
}

// Answers the next modal box with the button of the given role text.
void AnswerNextBox(QMessageBox::StandardButton button, QString* text = nullptr) {
  // Must be called before the code that opens the box, because that call blocks; the timer then
  // fires in the box's own loop. The text pointer has to stay valid until that happens.
  QTimer::singleShot(0, [button, text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // Copied before the click, since the click closes the box.
    if (text) *text = box->text();
    if (QAbstractButton* b = box->button(button)) b->click();
  });
}

TEST_F(FrameTest, QueryCloseAsksOnlyWhenItMayAndSavesOnYes) {
  // Each row sets the conditions that decide whether a question is asked, the answer given, and
  // what must then hold for the close, the reader's log and the message.
  struct Row {
    const char* name;
    int hosted;
    int editable;
    int fileStatus;
    int temporaryCopy;
    QMessageBox::StandardButton answer;
    int saveResult;
    bool closed;
    QStringList log;
    const char* message;  // the question, empty when none is asked
  };
  const Row rows[] = {
      {"cancel keeps it", 0, 1, 0, 0, QMessageBox::Cancel, 1, false, {}, "Do you want to save"},
      {"no closes unsaved", 0, 1, 0, 0, QMessageBox::No, 1, true, {}, "Do you want to save"},
      {"browser client: no question", 1, 1, 0, 0, QMessageBox::NoButton, 1, true, {}, ""},
      {"read-only reader: no question", 0, 0, 0, 0, QMessageBox::NoButton, 1, true, {}, ""},
      {"void file: no question", 0, 1, 2, 0, QMessageBox::NoButton, 1, true, {}, ""},
      {"temporary copy yes saves through the reader", 0, 1, 0, 1, QMessageBox::Yes, 1, true, {"SaveDocument"},
       "Save file as a new file"},
      {"failed save refuses the close", 0, 1, 0, 1, QMessageBox::Yes, 0, false, {"SaveDocument"},
       "Save file as a new file"},
      {"yes saves the document itself", 0, 1, 0, 0, QMessageBox::Yes, 1, true, {}, "Do you want to save"},
  };
  for (const Row& row : rows) {
    // The status travels inside the PDF's information dictionary, so the row takes effect when the
    // file is opened and not through a setter.
    const std::string info = "<< /FileStatus (" + std::to_string(row.fileStatus) + ") >>";
    VellumPDFViewer* frame = OpenFrame(PagesPdf({{}}, info), 600, 400);
    ASSERT_NE(frame, nullptr) << row.name;
    RF_GetApp()->hosted = row.hosted;
    // All four rights take the same value, so 0 describes a reader in which nothing can be
    // changed.
    reader->editFormPermission = reader->editSignPermission = reader->editAnnotPermission = reader->markPermission =
        row.editable;
    frameReader->saveResult = row.saveResult;
    document->temporaryCopy = row.temporaryCopy;
    // Without a change there would be nothing to ask about, so every row starts with a modified
    // document.
    document->SetModified();
    Log().clear();
    QString asked;
    // Rows with NoButton expect no question, so no answer is armed for them.
    if (row.answer != QMessageBox::NoButton) {
      AnswerNextBox(row.answer, &asked);
      // The failed save's notice needs its own answer.
      if (!row.saveResult)
        QTimer::singleShot(50, [] {
          if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
        });
    }
    // Blocks while a box is open, which is why the answers were queued above. A false result means
    // the document stays open.
    EXPECT_EQ(frame->QueryClose(), row.closed) << row.name;
    // Only a temporary copy goes through the reader's SaveDocument. For an ordinary document, Yes
    // leaves this log empty because the document saves itself.
    EXPECT_EQ(Filter("Save"), row.log) << row.name;
    EXPECT_TRUE(asked.contains(QString::fromLatin1(row.message))) << row.name << ": " << asked.toStdString();
    // An accepted close also takes the view away, while a refused one must leave it usable.
    EXPECT_EQ(frame->GetView() == nullptr, row.closed) << row.name;
    if (row.answer == QMessageBox::Yes && row.closed && !row.temporaryCopy) {
      EXPECT_FALSE(document->IsModified()) << row.name;
    }
    // The application object outlives the row, so the flag is put back before the next frame
    // opens.
    RF_GetApp()->hosted = 0;
    frames.clear();
    // Deferred deletions wait for an event loop that this test does not return to, so they are
    // delivered by hand. Objects that may still refer to the document are gone before it is
    // closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    reader->CloseDocument(document);
    // The pointer is stale after CloseDocument; clearing it keeps later code from using it.
    document = nullptr;
  }
}

// A rich-text field "note" with the rich value on a page with the given
// extra page entries.
std::string RichTextPdf(const std::string& pageExtra, const std::string& rich = "<p>rich <b>text</b></p>") {
  // The rich value is placed in a PDF literal string as it is, so it must not contain backslashes
  // or unbalanced parentheses.
  TestPdf pdf;
  // Numbers are reserved first because the objects refer to each other: the page names its field
  // and the field names its page.
  const int catalog = pdf.Reserve();
  const int root = pdf.Reserve();
  const int acroform = pdf.Reserve();
  const int page = pdf.Reserve();
  // The field flag 33554432 is 2 to the power of 25, the bit PDF defines for rich text. The plain
  // and the rich value differ, so a test can tell which of them is shown.
  const int field = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 33554432 /T (note) /F 4 /P " +
                            std::to_string(page) +
                            " 0 R /Rect [100 500 300 560] /DA (/Helv 12 Tf 0 g) /V (plain) /RV (" + rich + ") >>");
  const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  // The widget is listed both here, which places it on the page, and in the form's Fields, which
  // makes it a form field.
  pdf.Set(page, "<< /Type /Page /Parent " + std::to_string(root) + " 0 R /MediaBox [0 0 612 792] /Annots [" +
                    std::to_string(field) + " 0 R] " + pageExtra + " >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R /AcroForm " +
                       std::to_string(acroform) + " 0 R >>");
  pdf.Set(root, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  pdf.Set(acroform, "<< /Fields [" + std::to_string(field) + " 0 R] /DR << /Font << /Helv " + std::to_string(font) +
                        " 0 R >> >> >>");
  return pdf.Build(catalog);
}

TEST_F(FrameTest, RichTextOverlayFollowsThePageAtItsZoomAlsoOnATurnedPage) {
  // The same checks run on an upright page and on one turned by a quarter.
  for (const char* extra : {"", "/Rotate 90"}) {
    VellumPDFViewer* frame = OpenFrame(RichTextPdf(extra), 1200, 700);
    ASSERT_NE(frame, nullptr);
    VellumPDFView* view = frame->GetView();
    view->SetZoom(1.0f);
    (void)Grab(view);
    CRF_PageView* pageView = view->GetPageView(0);
    CRF_PageAnnotList* list = document->GetPageAnnotList(0);
    // The list has to be loaded before its annotations can be counted or fetched.
    list->LoadAnnots();
    ASSERT_EQ(list->CountAnnots(), 1);
    CRF_Annot* annot = list->GetAnnot(0);
    frame->ShowRichTextEditor(pageView, annot);
    QGraphicsView* overlay = frame->GetRichTextView();
    ASSERT_TRUE(overlay->isVisibleTo(view)) << extra;
    vl_float_rect r;
    annot->GetRect(r);
    // The expected place comes from the page view's own mapping, so it already includes zoom,
    // scrolling and the page's rotation.
    const vl_rect device = pageView->PageToDeviceRect(r);
    EXPECT_EQ(overlay->geometry(), QRect(device.left, device.top, device.right - device.left, device.bottom - device.top))
        << extra;
    // Scale: the page's pixels a point over the editor's, the same on both
    // axes; on the turned page the field's frame turns a quarter with it.
    const double scale = view->GetViewer()->resolutionX / 72.0 / (frame->GetRichTextEdit()->logicalDpiX() / 72.0);
    const QTransform turn = overlay->transform();
    // The length of a matrix row is the scale whatever the rotation, so this check serves both
    // pages.
    EXPECT_NEAR(std::hypot(turn.m11(), turn.m12()), scale, 1e-3) << extra;
    EXPECT_NEAR(std::hypot(turn.m21(), turn.m22()), scale, 1e-3) << extra;
    // Upright, the first element is the scale itself; after a quarter turn it is the cosine of 90
    // degrees times the scale, which is 0.
    EXPECT_NEAR(std::fabs(turn.m11()), std::string(extra).empty() ? scale : 0, 1e-3) << extra;
    // A positive determinant rules out mirroring, which the lengths above would not reveal.
    EXPECT_GT(turn.determinant(), 0) << extra;
    // The field's flags and every right let it take typing.
    EXPECT_FALSE(frame->GetRichTextEdit()->isReadOnly());
    EXPECT_TRUE(frame->IsRichTextEditable());
    // Family and size come from the field's default appearance, "/Helv 12 Tf", with Helv looked up
    // in the form's font resources.
    EXPECT_EQ(frame->GetRichTextEdit()->font().family(), QStringLiteral("Helvetica"));
    EXPECT_EQ(frame->GetRichTextEdit()->font().pointSize(), 12);
    // These words occur only in the rich value; the plain one reads "plain".
    EXPECT_TRUE(frame->GetRichTextEdit()->toPlainText().contains(QStringLiteral("rich text"))) << extra;
    EXPECT_GT(frame->GetRichTextProxy()->size().height(), 0);

    // A page change moves it through event 1014.
    view->SetVerticalScrollPosition(120);
    (void)Grab(view);
    // Delivers the events posted to the frame at once, so the overlay has moved before its
    // position is read.
    QCoreApplication::sendPostedEvents(frame);
    const vl_rect moved = pageView->PageToDeviceRect(r);
    EXPECT_NEAR(overlay->geometry().top(), moved.top, 1) << extra;
    // Makes sure the page really scrolled; otherwise an overlay that stayed put would pass as
    // well.
    EXPECT_NE(moved.top, device.top);

    // A double click reports the field's JSON to the host.
    FakeLog().clear();
    // Emits the editor's signal directly, so the check covers the path from the signal to the host
    // and not the mouse handling.
    emit frame->GetRichTextEdit()->rtfEditorDoubleClicked();
    const QStringList events = FakeLog().filter("richTextFieldDoubleClicked");
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events.first().contains(QStringLiteral("note"))) << events.first().toStdString();
    frame->HideRichTextEditor();
    EXPECT_FALSE(overlay->isVisibleTo(view));
    // The frame is destroyed before its document closes, and both are gone before the turned page
    // opens.
    frames.clear();
    reader->CloseDocument(document);
    document = nullptr;
  }
}

// Hostile nesting opens in the overlay at once as its text and stays as
// stored; within the limits the overlay shows the HTML's formatting.
TEST_F(FrameTest, RichTextOverlayShowsNestingPastTheLimitsAsItsText) {
  for (const NestedRichTextCase& row : kNestedRichTextCases) {
    SCOPED_TRACE(row.depth);
    const std::string rich = NestedRichText(row.depth);
    VellumPDFViewer* frame = OpenFrame(RichTextPdf("", rich), 1200, 700);
    ASSERT_NE(frame, nullptr);
    VellumPDFView* view = frame->GetView();
    (void)Grab(view);
    CRF_PageAnnotList* list = document->GetPageAnnotList(0);
    list->LoadAnnots();
    ASSERT_EQ(list->CountAnnots(), 1);
    // Taken before the overlay opens, so that ExpectRichTextKept has the state of the log from
    // before this case.
    const QString logBefore = AppLogText();
    QElapsedTimer timer;
    // Only the opening of the overlay is timed; building and loading the file stay outside the
    // measurement.
    timer.start();
    frame->ShowRichTextEditor(view->GetPageView(0), list->GetAnnot(0));
    // Unbounded, the toolkit took minutes at 100,000 levels. The bound leaves
    // room for loaded and sanitizer runs.
    EXPECT_LT(timer.elapsed(), 10000);
    QTextDocument* shown = frame->GetRichTextEdit()->document();
    EXPECT_EQ(shown->toPlainText(), QStringLiteral("Zq7"));
    const QTextCursor word = shown->find(QStringLiteral("Zq7"));
    // A failed search gives a null cursor, whose format would say nothing about the word.
    ASSERT_FALSE(word.isNull());
    // The word is the same in every case, so its weight tells them apart: bold where the HTML was
    // laid out, not bold where it was reduced to its text.
    EXPECT_EQ(word.charFormat().fontWeight() == QFont::Bold, row.laidOut);
    ExpectRichTextKept(document, "note", "RV", rich, logBefore, row.laidOut);
    frame->HideRichTextEditor();
    frames.clear();
    reader->CloseDocument(document);
    document = nullptr;
  }
}

// ---- navigation bar, caption strip, tip bar

QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

TEST_F(FrameTest, NavigationBarPaintsTheHiddenStateAndTheCheckedTab) {
  VellumNavigateBar bar;
  // Only the height is chosen here; the width is the bar's own, and the columns sampled below
  // depend on it being 43.
  bar.resize(bar.width(), 400);
  ASSERT_EQ(bar.width(), 43);
  QImage shot = bar.grab().toImage();
  // No panel: dark, a light and a black line at the right edge.
  EXPECT_EQ(Pixel(shot, 20, 200), 0x676767u);
  EXPECT_EQ(Pixel(shot, 41, 200), 0xa7a7a7u);
  EXPECT_EQ(Pixel(shot, 42, 200), 0x000000u);
  EXPECT_EQ(Pixel(shot, 0, 200), 0x333333u);
  EXPECT_FALSE(bar.Hide()->isVisible() && bar.Hide()->width() > 0);
  // The Attachment tab with B = 32, M = 20 and H = 400: y 346 to 380.
  bar.Attachment()->setChecked(true);
  // The buttons form an exclusive group, so checking a panel's tab unchecks Hide.
  EXPECT_FALSE(bar.Hide()->isChecked());
  // A grab is a still picture, so the changed state needs a new one.
  shot = bar.grab().toImage();
  // Going down column 20: 345 is still the bar's background, 346 the upper edge line and 347 the
  // inside of the tab.
  EXPECT_EQ(Pixel(shot, 20, 345), 0xcdcdcdu);
  EXPECT_EQ(Pixel(shot, 20, 346), 0x666666u);
  EXPECT_EQ(Pixel(shot, 20, 347), 0xe6e6e6u);
  // The tab is B + 1 rows high from y0; its lower edge line is at y1.
  EXPECT_EQ(Pixel(shot, 20, 378), 0xe6e6e6u);
  // The fill starts at 346 and covers 33 rows, ending at 378. Row 379 therefore shows the
  // background again before the edge line at 380.
  EXPECT_EQ(Pixel(shot, 20, 379), 0xcdcdcdu);
  EXPECT_EQ(Pixel(shot, 20, 380), 0x666666u);
  EXPECT_EQ(Pixel(shot, 20, 381), 0xcdcdcdu);
  // The right edge stays open along the tab.
  EXPECT_EQ(Pixel(shot, 42, 360), 0xe6e6e6u);
  // Away from the tab the dividing line is drawn, in contrast to the open stretch at row 360.
  EXPECT_EQ(Pixel(shot, 42, 300), 0x666666u);
  // Checking Hide unchecks the panel buttons.
  bar.Hide()->setChecked(true);
  EXPECT_FALSE(bar.Attachment()->isChecked());
  EXPECT_EQ(bar.Group()->checkedButton(), bar.Hide());
}

TEST_F(FrameTest, CaptionCloseButtonStaysRightAndHidesTheFramesPanel) {
  VellumPDFViewer* frame = OpenFrame(PagesPdf({{}}), 900, 600);
  ASSERT_NE(frame, nullptr);
  frame->SelectNavigationPanel(1);
  auto* caption = frame->GetNavigationPanelWidget(1)->findChild<VellumNavigateBackWidget*>();
  ASSERT_NE(caption, nullptr);
  // A strip outside any frame, so its width can be set directly without a layout interfering.
  VellumNavigateBackWidget strip;
  strip.show();
  for (int width : {180, 260}) {
    strip.resize(width, strip.height());
    QCoreApplication::processEvents();
    // Leaves 5 pixels to the right of the button, with 1 more for the inclusive edge: at a width
    // of 180 the button ends at column 174.
    EXPECT_EQ(strip.CloseButton()->geometry().right(), width - 5 - 1) << width;
    // Centres a button 16 pixels high in a strip of 43, which puts it at row 13.
    EXPECT_EQ(strip.CloseButton()->y(), (43 - 16) / 2);
  }
  QTest::mouseClick(caption->CloseButton(), Qt::LeftButton);
  EXPECT_FALSE(frame->IsNavigationPanelVisible());
  EXPECT_EQ(frame->GetNavigationPanel(), 0);
  // Outside a frame the button does nothing.
  VellumNavigateBackWidget lone;
  // Calls the slot directly. With no frame among its parents it must return without acting.
  lone.on_Navigate_Back_clicked();
}

TEST_F(FrameTest, TipBarIconTextAndButtons) {
  vellumDocumentTip tip(nullptr, QString(), QString());
  EXPECT_EQ(tip.IconLabel()->size(), QSize(32, 32));
  EXPECT_TRUE(tip.IconLabel()->pixmap(Qt::ReturnByValue).isNull());
  tip.show();
  tip.SetText(Wide(QStringLiteral("Signed")));
  EXPECT_EQ(tip.TextLabel()->text(), QStringLiteral("Signed"));
  tip.SetText(Wide(QString()));
  EXPECT_TRUE(tip.TextLabel()->text().isEmpty());
  EXPECT_TRUE(tip.isVisible());
  // The tip was shown above because isVisible also depends on the parent; in a hidden bar the
  // button would report false either way.
  tip.SetSignaturesPresent(true);
  EXPECT_TRUE(tip.SignaturePanelButton()->isVisible());
  tip.SetSignaturesPresent(false);
  EXPECT_FALSE(tip.SignaturePanelButton()->isVisible());

  // The frame's four behaviours behind the buttons.
  VellumPDFViewer* frame = OpenFrame(PagesPdf({{}}), 900, 600);
  ASSERT_NE(frame, nullptr);
  vellumDocumentTip* bar = frame->GetTipBar();
  // Shown by hand so that each click has a visible target, whatever the state of the document
  // would display.
  for (QPushButton* button : {bar->SignaturePanelButton(), bar->HighlightFieldsButton(), bar->HideAnnotsButton(),
                              bar->BackMainFileButton()})
    button->show();
  QTest::mouseClick(bar->SignaturePanelButton(), Qt::LeftButton);
  EXPECT_EQ(frame->GetNavigationPanel(), 5);
  // The starting value is kept and compared, so the test asks only for a toggle and not for a
  // particular default.
  const int highlight = reader->enableHighlight;
  QTest::mouseClick(bar->HighlightFieldsButton(), Qt::LeftButton);
  EXPECT_NE(reader->enableHighlight, highlight);
  const int shown = document->showAnnots;
  QTest::mouseClick(bar->HideAnnotsButton(), Qt::LeftButton);
  EXPECT_NE(document->showAnnots, shown);
  Log().clear();
  QTest::mouseClick(bar->BackMainFileButton(), Qt::LeftButton);
  EXPECT_TRUE(Log().isEmpty());  // no source document
  CRF_Document* source = document;
  // The document serves as its own source, which is enough to give the button something to
  // activate.
  document->sourceDocument = source;
  QTest::mouseClick(bar->BackMainFileButton(), Qt::LeftButton);
  EXPECT_EQ(Log(), QStringList{"ActivateDocumentWindow"});
  // Undone before teardown, so the document is not closed while it still points to itself.
  document->sourceDocument = nullptr;
}

TEST_F(FrameTest, PanelOperationsWaitForTheirPanels) {
  VellumPDFViewer* frame = OpenFrame(PagesPdf({{}}), 900, 600);
  ASSERT_NE(frame, nullptr);
  Log().clear();
  // None of the three panels has been made yet, so the calls must pass without creating one or
  // reaching the signature panel.
  frame->RefreshSignaturePanel(1);
  frame->SetViewSourceText(QStringLiteral("1 0 obj"));
  frame->UpdateTermsPanel(nullptr);
  EXPECT_TRUE(Log().isEmpty());
  EXPECT_EQ(frame->GetViewSourceEdit(), nullptr);
  frame->SelectRightPanel(3);
  ASSERT_NE(frame->GetViewSourceEdit(), nullptr);
  // Given a second time because the text sent before the panel existed was not kept for it.
  frame->SetViewSourceText(QStringLiteral("1 0 obj"));
  EXPECT_EQ(frame->GetViewSourceEdit()->toPlainText(), QStringLiteral("1 0 obj"));
  EXPECT_TRUE(frame->GetViewSourceEdit()->isReadOnly());
  frame->SelectNavigationPanel(5);
  frameReader->navigateMode = 5;
  // Selecting the panel has already logged entries, so the list is emptied to leave only what the
  // refresh does.
  Log().clear();
  frame->RefreshSignaturePanel(1);
  // Using value(0) gives an empty string for an empty log, so a refresh that did nothing fails the
  // comparison instead of reading past the end.
  EXPECT_EQ(Log().value(0), QStringLiteral("ClearSignatureTree"));
}

}  // namespace
