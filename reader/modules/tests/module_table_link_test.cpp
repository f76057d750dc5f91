// The programs' module table and the built-in link handler, on a form with
// links built here, driven through the handler's pointer slots with a page
// view of known matrix (612 x 792 points at 1:1, y downwards).
#include <gtest/gtest.h>

#include <QFile>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_link_annot.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/modules/Mark/mt_module.h"

namespace {

// The opener is a plain function without a fixture to write to, so what it and the warning dialog
// record lives at namespace scope. Both lists outlive a single test, which is why SetUp empties
// them.
QList<QUrl> g_opened;
bool RecordingOpener(const QUrl& url) {
  g_opened << url;
  return true;
}
QStringList g_warnings;

// The document view also records where it was told to go.
class LinkView : public RecordingDocView {
 public:
  bool GoToDestination(pdf_object_array* dest) override {
    // Keeps the bare pointer, neither copied nor owned. Tests can therefore compare two entries by
    // identity, but must read them while the document is still open.
    destinations.push_back(dest);
    return true;
  }
  std::vector<pdf_object_array*> destinations;
};

// The second name of a destination array ("/Fit", "/FitH", ...).
std::string FitOf(pdf_object_array* dest) {
  // Element 0 is the page reference, so the fit name sits at index 1: [page /XYZ 0 792 0] gives
  // "XYZ", without the slash.
  const vl_bytestring name = pdf_object::get_string(pdf_object_array::get_element_value(dest, 1));
  return std::string(name.c_str(), static_cast<size_t>(name.get_length()));
}

// Builds a form with nine links, opens it and puts a LinkView in place of the base fixture's view.
// Clicks then go straight to the document's "Link" handler, and their effects show up in
// links->destinations, g_opened or g_warnings.
class LinkTest : public FillerTest {
 protected:
  void SetUp() override {
    FillerTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so the failure has to be
    // checked before building on its state.
    if (HasFatalFailure()) return;
    RF_SetSystemOpener(&RecordingOpener);
    RF_CoreDialogs dialogs;
    dialogs.warning = [](CRF_Reader*, const QString&, const QString& text) { g_warnings << text; };
    RF_SetCoreDialogs(dialogs);
    g_opened.clear();
    g_warnings.clear();

    const std::string page = std::to_string(form.page) + " 0 R";
    // The single definition of chap1. Link 2 spells it as a name and link 3 as a string, and both
    // have to arrive at this array.
    form.catalogEntries = "/Names << /Dests << /Names [(chap1) [" + page + " /Fit]] >> >>";
    // LinkAt counts links in the order they are added here, so a new one belongs at the end; one
    // put in between would shift the indices the tests use.
    Link("[50 700 150 720]", "/A << /S /GoTo /D [" + page + " /XYZ 0 792 0] >>");             // 0 go to
    Link("[200 700 300 720]", "/A << /S /GoTo /D [" + page + " /FitH 300] >> /Dest /chap1");  // 1 both
    Link("[50 650 150 670]", "/Dest /chap1");                                                 // 2 name
    Link("[200 650 300 670]", "/Dest (chap1)");                                               // 3 string
    // The object number is reserved first because the action's own /Next has to name it.
    const int loop = form.pdf.Reserve();
    form.pdf.Set(loop, "<< /S /GoTo /D [" + page + " /FitV 10] /Next " + std::to_string(loop) + " 0 R >>");
    Link("[50 600 150 620]", "/A " + std::to_string(loop) + " 0 R");  // 4 loop through Next
    program = Path(QStringLiteral("tool.sh"));
    Link("[200 600 300 620]", "/A << /S /Launch /F (" + program.toStdString() + ") >>");  // 5 launch
    Link("[50 550 150 570]", "/A << /S /URI /URI (smb://server/share/x) >>");             // 6 other scheme
    Link("[200 550 300 570]", "/A << /S /URI /URI (https://example.org/form) >>");        // 7 web
    Link("[50 500 150 520]", "/Dest /nowhere");                                           // 8 unknown name
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ntouch ran\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

    // The catalog entries and links have to be in the form by now, since this opens the document
    // from it.
    Open(form);
    if (HasFatalFailure()) return;
    // The recording view that also takes destinations.
    auto linkView = std::make_unique<LinkView>();
    // The document and page view exist only after Open, so the view is swapped here. Both are
    // pointed at the new view before the assignment to view lets go of the old one.
    linkView->reader = reader.get();
    linkView->document = document;
    linkView->pageViews.append(pageView.get());
    linkView->current = pageView.get();
    pageView->docView = linkView.get();
    document->docView = linkView.get();
    document->docViews = {linkView.get()};
    // linkView is empty after the move below; this pointer keeps the LinkView type reachable for
    // as long as view holds the object.
    links = linkView.get();
    view = std::move(linkView);
  }
  void TearDown() override {
    // The recording opener and dialog stay installed while the base fixture is torn down, and are
    // reset afterwards so that they do not leak into other tests.
    FillerTest::TearDown();
    RF_SetSystemOpener(nullptr);
    RF_SetCoreDialogs(RF_CoreDialogs());
  }
  void Link(const std::string& rect, const std::string& entries) {
    form.widgets.push_back(
        form.pdf.Add("<< /Type /Annot /Subtype /Link /Rect " + rect + " " + entries + " >>"));
  }
  CRF_Annot* LinkAt(int index) {
    int seen = 0;
    for (CRF_Annot* annot : document->GetPageAnnotList(0)->GetAnnots()) {
      vl_bytestring type;
      annot->GetSubtype(type);
      // The count goes up only for links, because && skips seen++ for other subtypes. Index 2 is
      // thus the third link, whatever else is on the page; with too few links the result is null.
      if (type.view() == vl_bytestring_view("Link") && seen++ == index) return annot;
    }
    return nullptr;
  }
  IRF_AnnotHandler* Handler() { return document->annotHandlers.value("Link", nullptr); }
  void CentreOf(CRF_Annot* annot, int& x, int& y) {
    vl_float_rect rect;
    annot->GetRect(rect);
    // For [50 700 150 720] the centre is (100, 710) on the page and (100, 82) on the device, as y
    // is 792 - 710.
    pageView->PageToDevicePoint((rect.left + rect.right) / 2, (rect.bottom + rect.top) / 2, x, y);
  }
  // Press on the link and release over the other one (or the same).
  void Click(CRF_Annot* pressed, CRF_Annot* releasedOver = nullptr) {
    int x = 0, y = 0;
    CentreOf(pressed, x, y);
    Handler()->OnLButtonDown(pageView.get(), pressed, 0, x, y);
    if (releasedOver) CentreOf(releasedOver, x, y);
    // The release also goes to the pressed link, even when the point lies over another one; the
    // handler has to notice the difference from the coordinates.
    Handler()->OnLButtonUp(pageView.get(), pressed, 0, x, y);
  }

  FillerForm form;
  LinkView* links = nullptr;
  QString program;
};

TEST_F(LinkTest, TheProgramsTableMakesItsModulesAndEveryDocumentALinkHandler) {
  // The table's names.
  for (const char* name : {"JavaScript", "module_form_filler", "module_form_designer", "module_signature",
                           "module_mark", "module_comment_annot", "module_text_select",
                           "module_object_view", "module_snapshot", "module_field_multi_select",
                           "module_field_check", "module_file_attachment", "module_ink", "module_freetext",
                           "module_file_select", "module_rich_text", "module_path_annot"})
    EXPECT_NE(reader->modules.value(QByteArray(name), nullptr), nullptr) << name;
  // The two field handlers sit in the reader's own slots.
  EXPECT_NE(reader->fileSelectHandler, nullptr);
  EXPECT_NE(reader->richTextHandler, nullptr);
  EXPECT_NE(dynamic_cast<CMT_ToolHandler*>(document->toolHandlers.value(MT_TOOL_NAME, nullptr)), nullptr);
  // The other tests call through this handler unchecked. The cast also yields null when no handler
  // is registered, so that case fails here too.
  ASSERT_NE(dynamic_cast<CLA_AnnotHandler*>(Handler()), nullptr);
  for (int i = 0; i < 9; ++i) EXPECT_NE(dynamic_cast<CLA_Annot*>(LinkAt(i)), nullptr) << i;
}

TEST_F(LinkTest, DragOffOrReleaseOnAnotherLinkFollowsNothing) {
  CRF_Annot* first = LinkAt(0);
  int x = 0, y = 0;
  CentreOf(first, x, y);
  EXPECT_TRUE(Handler()->OnLButtonDown(pageView.get(), first, 0, x, y));
  EXPECT_EQ(document->GetCurrentAnnot(), first);
  EXPECT_TRUE(first->focused);
  // The point (5, 5) is outside all nine rectangles, the leftmost of which starts at x = 50. The
  // release must drop the focus and the current annotation although nothing is followed.
  EXPECT_TRUE(Handler()->OnLButtonUp(pageView.get(), first, 0, 5, 5));  // dragged off
  EXPECT_TRUE(links->destinations.empty());
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  EXPECT_FALSE(first->focused);
  Click(first, LinkAt(2));
  EXPECT_TRUE(links->destinations.empty());
  // The same press and release on the link follows it.
  Click(first);
  // Exactly one entry also shows that the two abandoned presses left nothing behind to be followed
  // late.
  ASSERT_EQ(links->destinations.size(), 1u);
  EXPECT_EQ(FitOf(links->destinations[0]), "XYZ");
}

TEST_F(LinkTest, ActionWinsAndNamesAndStringsReachTheSameDestination) {
  // Link 1 carries both an action (/FitH) and a /Dest (chap1, /Fit). One entry reading FitH means
  // the action was taken and the /Dest was not followed as well.
  Click(LinkAt(1));
  ASSERT_EQ(links->destinations.size(), 1u);
  EXPECT_EQ(FitOf(links->destinations[0]), "FitH");
  Click(LinkAt(2));
  Click(LinkAt(3));
  ASSERT_EQ(links->destinations.size(), 3u);
  EXPECT_EQ(FitOf(links->destinations[1]), "Fit");
  // Compares pointers: both spellings must resolve to the same array object, not just to equal
  // contents.
  EXPECT_EQ(links->destinations[1], links->destinations[2]);
  // A name the document does not define goes nowhere.
  Click(LinkAt(8));
  EXPECT_EQ(links->destinations.size(), 3u);
}

TEST_F(LinkTest, AGoToChainedBackToItselfRunsOnce) {
  Click(LinkAt(4));
  // The action is its own /Next, so following the chain without remembering visited actions would
  // never end.
  ASSERT_EQ(links->destinations.size(), 1u);
  EXPECT_EQ(FitOf(links->destinations[0]), "FitV");
}

TEST_F(LinkTest, ProgramsAndOtherSchemesAreRefusedByTheActionHandler) {
  Click(LinkAt(5));
  Click(LinkAt(6));
  EXPECT_TRUE(g_opened.isEmpty());
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("ran"))));
  // The order matches the clicks: the launch of link 5 warns first, then the smb address of link
  // 6.
  EXPECT_EQ(g_warnings, (QStringList{"Open File Failed", "Open Url Failed"}));
  // The web is opened (the refusals are not the opener's absence).
  Click(LinkAt(7));
  ASSERT_EQ(g_opened.size(), 1);
  EXPECT_EQ(g_opened[0], QUrl(QStringLiteral("https://example.org/form")));
}

TEST_F(LinkTest, RightAndBottomEdgesAreOutside) {
  // [50 700 150 720]: device (50, 72) to (150, 92).
  CRF_Annot* first = LinkAt(0);
  struct Case {
    int x, y;
    bool inside;
  };
  // Inside means x from 50 to 149 and y from 72 to 91. The first two cases are the extreme corners
  // within; the others lie just past the right, bottom, left and top sides.
  for (const Case& c : {Case{50, 72, true}, Case{149, 91, true}, Case{150, 80, false}, Case{100, 92, false},
                        Case{49, 80, false}, Case{100, 71, false}})
    EXPECT_EQ(Handler()->HitTest(pageView.get(), first, c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST_F(LinkTest, HeldLinkShowsItsRectangleInverted) {
  vl_dib bitmap;
  // The bitmap has the page's size at 1:1, so device coordinates can be used directly as pixel
  // positions.
  ASSERT_TRUE(bitmap.create(612, 792, VL_DIB_ARGB));
  vl_render_device device;
  ASSERT_TRUE(device.attach(&bitmap, 0, 0, nullptr, false));
  const vl_matrix matrix = pageView->GetPageMatrix();
  CRF_Annot* first = LinkAt(0);
  auto paint = [&] {
    // Each paint starts from a fresh background, since inverting an already inverted area would
    // restore it. The bytes 10, 20, 30 become EF, DF, CF.
    bitmap.clear(0xFF102030);
    Handler()->OnDraw(pageView.get(), first, &device, &matrix);
  };
  int x = 0, y = 0;
  CentreOf(first, x, y);
  Handler()->OnLButtonDown(pageView.get(), first, 0, x, y);
  // No canvas runs here, so the hover state is set by hand; the press alone does not produce the
  // feedback.
  document->hoverAnnot = first;  // the canvas marks the link under the pointer
  document->hoverPageView = pageView.get();
  paint();
  // Device (50, 72) to (150, 92): every colour byte 255 minus itself inside.
  for (auto [px, py] : {std::pair{50, 72}, {100, 80}, {149, 91}})
    EXPECT_EQ(bitmap.get_pixel(px, py) & 0xFFFFFF, 0xEFDFCFu) << px << "," << py;
  for (auto [px, py] : {std::pair{49, 80}, {150, 80}, {100, 92}, {100, 71}})
    EXPECT_EQ(bitmap.get_pixel(px, py) & 0xFFFFFF, 0x102030u) << px << "," << py;
  // Off the link (no longer the hover annotation) the feedback ends.
  document->hoverAnnot = nullptr;
  paint();
  // This pixel was inverted in the previous paint. The link is still pressed, so the change comes
  // from the hover annotation alone.
  EXPECT_EQ(bitmap.get_pixel(100, 80) & 0xFFFFFF, 0x102030u);
  // Ends the press before the fixture goes down, away from the link so that nothing is followed.
  Handler()->OnLButtonUp(pageView.get(), first, 0, 5, 5);
}

TEST_F(LinkTest, LinksDoNotAnswerInAReadOnlyReader) {
  // Checked first so that the refusal below can be put down to the read-only switch, which takes
  // effect without reopening the document.
  EXPECT_TRUE(Handler()->CanAnswer(LinkAt(0)));
  reader->SetReadOnly(true);
  EXPECT_FALSE(Handler()->CanAnswer(LinkAt(0)));
}

}  // namespace
