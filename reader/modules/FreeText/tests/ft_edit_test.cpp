// The in-place editor: opening over an annotation, typing through the
// editing handler, committing and the window's own undo, and the layout
// editor of the appearance generator.
#include <gtest/gtest.h>

#include <string>

#include "engine/pdf/pdf_object.h"
#include "reader/framework/rf_undo.h"
#include "reader/modules/FreeText/ft_edit.h"
#include "reader/modules/FreeText/ft_edit_handler.h"
#include "reader/modules/FreeText/ft_model.h"
#include "reader/modules/FreeText/tests/ft_test_support.h"

namespace {

// A document change made before the typing; it must stay as it is.
class RecordedChange : public IRF_UndoItem {
 public:
  // The counter is borrowed and only Undo writes to it. Releasing the item after the test's local
  // counter is gone therefore touches nothing.
  explicit RecordedChange(int* undone) : undone(undone) {}
  void Undo() override { ++*undone; }
  void Redo() override {}
  vl_widestring GetDescription() override { return vl_widestring::from_utf8("field"); }
  // The item frees itself, so it must be made with new and handed over, never placed on the stack.
  void Release() override { delete this; }

 private:
  int* undone;
};

// Holds a handler of its own and calls its editing steps directly, with no pointer events and no
// focus change. Box makes the annotation, Type feeds the open editor, and Contents reads back what
// a commit stored.
class FreeTextEditTest : public FreeTextTest {
 protected:
  void SetUp() override {
    FreeTextTest::SetUp();
    session = std::make_unique<CFT_BaseAnnotHandler>(reader.get(), nullptr, nullptr);
  }
  void TearDown() override {
    // The session was built on the raw reader pointer, so it has to go before the base fixture
    // tears down. Tests that leave an editor open also have it destroyed here.
    session.reset();
    FreeTextTest::TearDown();
  }
  // The rectangle is given as left, right, bottom, top, so the default box is 200 wide and 40
  // high. Null contents leave the "Contents" key unwritten. An intent means no border width is
  // set, so only plain text boxes have the border of 1 that other numbers here count on.
  CRF_Annot* Box(const char* contents, int quadding = 0, vl_float_rect rect = vl_float_rect(100, 300, 500, 540),
                 const char* intent = nullptr) {
    CRF_Annot* annot = Make(rect, intent);
    SetString(annot, "DA", "0 0 1 RG /Helv 12 Tf 0 0 1 rg");
    if (!intent) FT_SetBorderWidth(annot, 1);
    pdf_object_dictionary::set_at_integer(annot->GetAnnotDict(), "Q", quadding);
    if (contents) annot->SetContents(vl_widestring::from_utf8(contents));
    FT_GenerateAppearance(annot, false);
    return annot;
  }
  void Type(CRF_Annot* annot, const char* text) {
    // The cast through uint8_t keeps a char above 127 from being sign-extended into a huge code.
    // Each byte is sent as one character, so the text has to be ASCII. The results are ignored;
    // the tests look at the text instead.
    for (const char* c = text; *c; ++c) session->OnEditChar(annot, static_cast<uint8_t>(*c), 0);
  }
  static QString Contents(CRF_Annot* annot) {
    vl_widestring text;
    annot->GetContents(text);
    return Q(text);
  }

  std::unique_ptr<CFT_BaseAnnotHandler> session;
};

TEST_F(FreeTextEditTest, CommittingUnchangedTextRegeneratesWithoutMarkingModified) {
  CRF_Annot* annot = Box("same");
  ASSERT_FALSE(document->IsModified());
  // With the appearance gone, the check for a normal appearance at the end can only pass if the
  // commit generated a new one.
  pdf_object_dictionary::remove_at(annot->GetAnnotDict(), "AP");
  ASSERT_TRUE(session->BeginEdit(pageView.get(), annot, 1, true));
  EXPECT_EQ(Q(session->GetEditor()->GetWindow()->GetText()), QStringLiteral("same"));
  session->EndEdit(document);
  EXPECT_EQ(session->GetEditor(), nullptr);
  EXPECT_FALSE(document->IsModified());
  // "M" is the annotation's modification date. A commit that changed no text must leave it out,
  // just as it leaves the document unmodified.
  EXPECT_FALSE(pdf_object_dictionary::key_exist(annot->GetAnnotDict(), "M"));
  EXPECT_NE(Normal(annot), nullptr);
}

TEST_F(FreeTextEditTest, ClearingAllTextRemovesContents) {
  CRF_Annot* annot = Box("gone");
  ASSERT_TRUE(session->BeginEdit(pageView.get(), annot, 1, true));
  CPDW_Edit* window = session->GetEditor()->GetWindow();
  // DeleteSelection works on the selection, so everything is selected first to empty the window.
  window->SelectAll();
  window->DeleteSelection();
  session->EndEdit(document);
  // The key itself has to go; an empty string left under "Contents" would fail here.
  EXPECT_FALSE(pdf_object_dictionary::key_exist(annot->GetAnnotDict(), "Contents"));
  EXPECT_TRUE(pdf_object_dictionary::key_exist(annot->GetAnnotDict(), "M"));
  EXPECT_TRUE(document->IsModified());
}

// The character and the flags go to OnEditChar as they stand; the label only names the test case.
struct EndKeyRow {
  const char* label;
  uint32_t ch;
  uint32_t flags;
};

class FreeTextEndKeyTest : public FreeTextEditTest, public ::testing::WithParamInterface<EndKeyRow> {};

TEST_P(FreeTextEndKeyTest, EndsTheEditAndKeepsTheText) {
  CRF_Annot* annot = Box(nullptr);
  ASSERT_TRUE(session->BeginEdit(pageView.get(), annot, 1, true));
  Type(annot, "Hi");
  // No call to EndEdit follows. The key alone has to close the editor and store "Hi", and it has
  // to report itself as taken.
  EXPECT_TRUE(session->OnEditChar(annot, GetParam().ch, GetParam().flags));
  EXPECT_EQ(session->GetEditor(), nullptr);
  EXPECT_EQ(Contents(annot), QStringLiteral("Hi"));
  EXPECT_TRUE(document->IsModified());
}

INSTANTIATE_TEST_SUITE_P(Rows, FreeTextEndKeyTest,
                         ::testing::Values(EndKeyRow{"Escape", 0x1000000, 0}, EndKeyRow{"ControlLineFeed", 10, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FreeTextEditTest, LineFeedWithoutControlIsTyped) {
  CRF_Annot* annot = Box(nullptr);
  ASSERT_TRUE(session->BeginEdit(pageView.get(), annot, 1, true));
  Type(annot, "a");
  // Character 10 again, as in the ControlLineFeed row, but with flags 0 instead of 2. The flags
  // alone decide between typing and ending the edit. The editor is still open when the test ends,
  // so TearDown destroys it.
  session->OnEditChar(annot, 10, 0);
  EXPECT_NE(session->GetEditor(), nullptr);
}

TEST_F(FreeTextEditTest, CentredBoxKeepsItsWidthAndGrowsDownwards) {
  // A quadding of 1 centres the text. The box runs from 100 to 300 and from 500 to 540.
  CRF_Annot* annot = Box(nullptr, 1);
  ASSERT_TRUE(session->BeginEdit(pageView.get(), annot, 1, true));
  Type(annot, "centred lines of text that wrap several times inside the box width, "
              "and go on for one more sentence so that the text needs more room than the box has");
  session->EndEdit(document);
  const vl_float_rect r = Rect(annot);
  EXPECT_NEAR(r.left, 100, 1.01f);
  EXPECT_NEAR(r.right, 300, 1.01f);
  EXPECT_NEAR(r.top, 540, 1e-3f);
  // Page y grows upwards, so a bottom below 500 with the top still at 540 means that the box got
  // taller downwards.
  EXPECT_LT(r.bottom, 500);
  // The frame's origin is the box's middle: its "BBox" is symmetric.
  pdf_object_array* bbox = pdf_object_dictionary::get_array(Normal(annot)->dict, "BBox");
  // Entries 0 and 2 of "BBox" are its left and right. A box about 200 wide gives roughly -100 and
  // 100, whose magnitudes agree within the tolerance.
  EXPECT_NEAR(pdf_object_array::get_number(bbox, 0), -pdf_object_array::get_number(bbox, 2), 1.01f);
}

// The font size, then the content width and height expected for a single "x" at that size.
struct TypewriterRow {
  const char* label;
  float size;
  float width;
  float height;
};

class FreeTextTypewriterTest : public FreeTextEditTest, public ::testing::WithParamInterface<TypewriterRow> {};

TEST_P(FreeTextTypewriterTest, ContentIsTheTextPlusOneAndAtLeastTenHigh) {
  const TypewriterRow& row = GetParam();
  // The font has to be in the form before the layout is built, because the "DA" written below
  // refers to it by this name.
  AddFormFont("FT");
  // The box is only 2 wide, less than the expected content of 7 or 4, so the width must come from
  // the text and not from "Rect".
  CRF_Annot* annot = Box("x", 0, vl_float_rect(100, 102, 500, 520), "FreeTextTypewriter");
  // Replaces the "DA" that Box wrote. The layout editor is constructed afterwards, so it measures
  // with this font and size.
  SetString(annot, "DA", ("/FT " + std::to_string(row.size) + " Tf 0 g").c_str());
  CFT_Edit layout(annot, true);
  const vl_float_rect content = layout.GetContentRect();
  // The form's font: "x" is 500/1000 em wide, a line 718 + 207 thousandths high.
  EXPECT_NEAR(content.right - content.left, row.width, 0.05f);
  EXPECT_NEAR(content.top - content.bottom, row.height, 0.05f);
}

// At size 12 the width is 0.5 * 12 + 1 = 7 and the height 0.925 * 12 = 11.1. At size 6 the width
// is 0.5 * 6 + 1 = 4, while the height of 5.55 is raised to the minimum of 10.
INSTANTIATE_TEST_SUITE_P(Rows, FreeTextTypewriterTest,
                         ::testing::Values(TypewriterRow{"Size12", 12, 7, 11.1f}, TypewriterRow{"Size6", 6, 4, 10}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FreeTextEditTest, MenuUndoUndoesTheTypingNotTheDocumentsLastChange) {
  CRF_Annot* annot = Box(nullptr);
  int undone = 0;
  // Gives the document something to undo before the editor opens, so that an undo sent to the
  // wrong stack would show in the counter.
  document->AddUndoItem(new RecordedChange(&undone));
  ASSERT_TRUE(session->BeginEdit(pageView.get(), annot, 1, true));
  Type(annot, "ab");
  CPDW_Edit* window = session->GetEditor()->GetWindow();
  ASSERT_EQ(Q(window->GetText()), QStringLiteral("ab"));
  // The answer is the id of the menu entry to choose. It has to be set before the click, since the
  // menu is asked for within OnRButtonUp.
  system->answer = 32751;  // "&Undo"
  window->OnRButtonUp(vl_float_point(10, -5), 0);
  EXPECT_TRUE(system->items.join(QLatin1Char('|')).contains(QStringLiteral("32751 &Undo")))
      << system->items.join(QLatin1Char('|')).toStdString();
  // Only a change from "ab" is required; how many characters one undo takes back is left open.
  EXPECT_NE(Q(window->GetText()), QStringLiteral("ab"));
  EXPECT_EQ(undone, 0);
  // The typing must not have added an entry to the document's stack either, nor removed the one
  // from before.
  EXPECT_EQ(document->GetUndoStack().size(), 1);
}

// The rotation in degrees, the quadding, and the anchor expected in page coordinates.
struct AnchorRow {
  const char* label;
  int rotate;
  int quadding;
  vl_float_point anchor;
};

class FreeTextAnchorTest : public FreeTextEditTest, public ::testing::WithParamInterface<AnchorRow> {};

TEST_P(FreeTextAnchorTest, AnchorSitsOnTheTextRectangleByRotationAndQuadding) {
  const AnchorRow& row = GetParam();
  // Text rectangle (101, 139, 501, 599): "Rect" less the border of 1.
  CRF_Annot* annot = Box(nullptr, row.quadding, vl_float_rect(100, 140, 500, 600));
  // Set after Box has already generated an upright appearance. The layout editor built next has to
  // read the rotation from the dictionary.
  pdf_object_dictionary::set_at_integer(annot->GetAnnotDict(), "Rotate", row.rotate);
  CFT_Edit layout(annot, false);
  EXPECT_FLOAT_EQ(layout.GetTextAnchor().x, row.anchor.x);
  EXPECT_FLOAT_EQ(layout.GetTextAnchor().y, row.anchor.y);
}

// The text rectangle is 38 wide and 98 high, with its middle at (120, 550). Upright, the quadding
// moves the anchor along x at the top, 599. At 90 degrees it moves along y on the left side, from
// 501 through 550 to 599, and at 270 it runs the other way on the right side. An angle that is no
// quarter turn, or a quadding above 2, gives (0, 0).
INSTANTIATE_TEST_SUITE_P(Rows, FreeTextAnchorTest,
                         ::testing::Values(AnchorRow{"Upright", 0, 0, {101, 599}}, AnchorRow{"UprightCentred", 0, 1, {120, 599}},
                                           AnchorRow{"QuarterLeft", 90, 0, {101, 501}},
                                           AnchorRow{"QuarterCentred", 90, 1, {101, 550}},
                                           AnchorRow{"QuarterRight", 90, 2, {101, 599}},
                                           AnchorRow{"HalfLeft", 180, 0, {139, 501}},
                                           AnchorRow{"ThreeQuartersLeft", 270, 0, {139, 599}},
                                           AnchorRow{"ThreeQuartersRight", 270, 2, {139, 501}},
                                           AnchorRow{"OddAngle", 45, 0, {0, 0}}, AnchorRow{"BadQuadding", 0, 3, {0, 0}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FreeTextEditTest, AnnotationRemovedWhileEditingIsLeftAlone) {
  CRF_Annot* annot = Box("short-lived");
  ASSERT_TRUE(session->BeginEdit(pageView.get(), annot, 1, true));
  // Removal alone has to end the edit. From here on the test passes null and does not touch the
  // annotation again.
  List()->RemoveAnnot(annot);
  EXPECT_EQ(session->GetEditor(), nullptr);
  EXPECT_FALSE(session->OnEditChar(nullptr, 'x', 0));
  // Ending an edit that is already gone has to be harmless, because the session has no editor left
  // to commit.
  session->EndEdit(document);
  session.reset();  // the editor's window goes without reaching the annotation
  EXPECT_EQ(List()->CountAnnots(), 0);
}

TEST_F(FreeTextEditTest, LayoutEditorHasNoParentTakesNoFocusAndNoTextInput) {
  CRF_Annot* annot = Box("layout");
  {
    // Lives in a block of its own, so its destruction also falls before the input method counters
    // are read.
    CFT_Edit layout(annot, false);
    ASSERT_NE(layout.GetWindow(), nullptr);
    EXPECT_EQ(layout.GetWindow()->GetCreationParam().host_widget, nullptr);
    EXPECT_EQ(layout.GetWindow()->GetCreationParam().focus_handler, nullptr);
    EXPECT_FALSE(layout.GetWindow()->IsFocused());
  }
  // Generating the appearance must stay just as silent as the layout editor above; the two zeros
  // below cover both.
  FT_GenerateAppearance(annot, true);
  EXPECT_EQ(inputMethod.entered, 0);
  EXPECT_EQ(inputMethod.left, 0);
  // The editing session does enter and leave it.
  ASSERT_TRUE(session->BeginEdit(pageView.get(), annot, 1, true));
  EXPECT_NE(session->GetEditor()->GetWindow()->GetCreationParam().host_widget, nullptr);
  EXPECT_TRUE(session->GetEditor()->GetWindow()->IsFocused());
  EXPECT_EQ(inputMethod.entered, 1);
  // The window's device rectangle: text frame at (101, 539), page y downwards.
  EXPECT_EQ(inputMethod.lastRect.left, 101);
  // The frame's top of 539 is the box's 540 less the border of 1. On a page 792 high this becomes
  // 792 - 539 = 253.
  EXPECT_EQ(inputMethod.lastRect.top, 253);
  session->EndEdit(document);
  EXPECT_EQ(inputMethod.left, 1);
}

}  // namespace
