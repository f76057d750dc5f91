// The combo-box and list-box fillers: options, typed text and chosen
// options, selections and the list's scroll position, one undo item a commit.
#include "engine/pdf/pdf_creator.h"  // first: its members are named like a Qt macro

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formfield.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/widgets/filler/cpff_choice.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/framework/widgets/filler/tests/text_form_support.h"
#include "reader/framework/widgets/wnd/pdw_listbox.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Each option pairs an export value with the label shown for it. Choosing index 1 puts "Green" in
// the box and stores "g", so the tests read labels from the window and export values from the
// field.
const char* kColours = "/Opt [[(r) (Red)] [(g) (Green)] [(b) (Blue)]]";

// The window getters pass false so that they only look up what focusing has already set up; the
// tests therefore focus a field before asking for its window, and assert the result before using
// it.
class ChoiceTest : public TextFormTest {
 protected:
  CPDW_ComboBox* ComboOf(CRF_Widget* widget) {
    // dynamic_cast turns both a missing filler and one of another kind into null, and the helper
    // passes that on as a null window.
    auto* filler = dynamic_cast<CPFF_ComboBox*>(Filler()->GetFieldFiller(widget, false));
    return filler ? filler->GetCombo(PageView(), false) : nullptr;
  }
  CPDW_ListBox* ListOf(CRF_Widget* widget) {
    auto* filler = dynamic_cast<CPFF_ListBox*>(Filler()->GetFieldFiller(widget, false));
    return filler ? filler->GetList(PageView(), false) : nullptr;
  }
  // Opens a form of one combo box "combo" with the colours and the given
  // entries, focused; its window (null when it has none).
  CPDW_ComboBox* FocusedCombo(const std::string& entries) {
    TextForm form;
    // The entries must carry the combo flag (131072, or 393216 with editing). Without it the
    // choice field is a list box and ComboOf returns null.
    form.Field("combo", "50 700 250 720", "/FT /Ch " + entries + " " + kColours);
    OpenText(form);
    Focus(Widget("combo"));
    return ComboOf(Widget("combo"));
  }
  // Tests take these counts before a commit and compare them afterwards, so only the difference
  // made by that commit matters.
  int Records() const { return document->modifyRecords.GetCount(); }
  int UndoItems() const { return document->GetUndoStack().size(); }
  // Ends editing through Return (the commit of the choice fillers).
  bool Commit(CRF_Widget* widget) { return Filler()->OnChar(widget, 0x01000004, 0); }
};

// Both fields have the type /Ch and the same options. Only flag 131072 (0x20000) on the first one
// decides between the two filler kinds.
TEST_F(ChoiceTest, ChoiceFieldsGetTheirFillers) {
  TextForm form;
  form.Field("combo", "50 700 250 720", std::string("/FT /Ch /Ff 131072 ") + kColours);
  form.Field("list", "50 600 250 680", std::string("/FT /Ch ") + kColours);
  OpenText(form);
  EXPECT_NE(dynamic_cast<CPFF_ComboBox*>(Filler()->GetFieldFiller(Widget("combo"), true)), nullptr);
  EXPECT_NE(dynamic_cast<CPFF_ListBox*>(Filler()->GetFieldFiller(Widget("list"), true)), nullptr);
}

// "Purple" is neither an export value nor a label of the options, so the window has no selected
// index (-1) and the text stands in the edit line alone.
TEST_F(ChoiceTest, AValueOutsideTheOptionsShowsAsTextAndIsNoChange) {
  CPDW_ComboBox* window = FocusedCombo("/Ff 131072 /V (Purple)");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetSelect(), -1);
  EXPECT_EQ(Q(window->GetEdit()->GetText()), "Purple");
  // The counts are taken after focusing, so the checks below measure only what leaving the field
  // does.
  const int records = Records(), items = UndoItems();
  document->SetFocusAnnot(nullptr);
  EXPECT_EQ(Value("combo"), "Purple");
  EXPECT_EQ(Records(), records);
  EXPECT_EQ(UndoItems(), items);
}

TEST_F(ChoiceTest, TypedTextAndChosenOptionsOfAnEditableComboBox) {
  // Edit (0x40000) and combo (0x20000).
  CPDW_ComboBox* window = FocusedCombo("/Ff 393216");
  ASSERT_NE(window, nullptr);
  CRF_Widget* combo = Widget("combo");
  // Option 2 picked, then typed over: the typed text is the value.
  window->SetSelect(2);
  // Choosing option 2 left its label in the edit line. Selecting all of it makes the first typed
  // letter replace it, so that "Navy" is the whole text.
  CPDW_Edit* edit = window->GetEdit();
  edit->SelectAll();
  for (char16_t c : std::u16string(u"Navy")) edit->OnChar(c, 0);
  EXPECT_TRUE(Commit(combo));
  EXPECT_EQ(Value("combo"), "Navy");
  ASSERT_FALSE(document->GetUndoStack().isEmpty());
  // The field has no /V, so taking back the one commit must give an empty value, not the option
  // picked before typing.
  document->Undo();
  EXPECT_EQ(Value("combo"), "");

  // Typing exactly an option's text after choosing it: the option itself.
  Focus(combo);
  // The commit ended the earlier editing, so the window is looked up again after the new focus
  // instead of using the old pointer.
  window = ComboOf(combo);
  ASSERT_NE(window, nullptr);
  window->SetSelect(1);
  EXPECT_EQ(Q(window->GetEdit()->GetText()), "Green");
  EXPECT_TRUE(Commit(combo));
  EXPECT_EQ(Value("combo"), "g");  // the option's export value, not the typed text
}

TEST_F(ChoiceTest, TheEditLineTakesInputMethodTextWhileItHasFocus) {
  TextForm form;
  form.Field("combo", "50 700 250 720", std::string("/FT /Ch /Ff 393216 ") + kColours);
  OpenText(form);
  CRF_Widget* combo = Widget("combo");
  Focus(combo);
  auto* filler = dynamic_cast<CPFF_ComboBox*>(Filler()->GetFieldFiller(combo, false));
  ASSERT_NE(filler, nullptr);
  CPDW_ComboBox* window = ComboOf(combo);
  ASSERT_NE(window, nullptr);
  // Focus on the edit line, not just on the field, is what registers the input-method target,
  // enables the host attribute and sets the notify pointer. KillFocus below must reverse all
  // three, or text could still be sent to an edit line that no longer has focus.
  window->GetEdit()->SetFocus();
  ASSERT_EQ(filler->GetInputList().size(), 1u);
  EXPECT_TRUE(view->host.testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_EQ(window->GetEdit()->GetEditNotify(), static_cast<IPDW_Edit_Notify*>(filler));
  window->GetEdit()->KillFocus();
  EXPECT_TRUE(filler->GetInputList().empty());
  EXPECT_FALSE(view->host.testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_EQ(window->GetEdit()->GetEditNotify(), nullptr);
}

TEST_F(ChoiceTest, CommitOnSelChangeCommitsAChoiceAtOnce) {
  CPDW_ComboBox* window = FocusedCombo("/Ff 67239936");  // combo + commit on change
  ASSERT_NE(window, nullptr);
  CRF_Widget* combo = Widget("combo");
  window->SetSelect(0);
  // The selection notice is sent by hand here. It commits and closes the editor at once, and
  // reports that through exit, so window must not be used after the call. The last check confirms
  // that a lookup without creation finds no window.
  bool exit = false;
  Filler()->OnListSelectionChanged(false, CPFF_FormField::DataOf(window), exit);
  EXPECT_TRUE(exit);
  EXPECT_EQ(Value("combo"), "r");
  auto* filler = Filler()->GetFieldFiller(combo, false);
  EXPECT_FALSE(filler->IsEditing());
  EXPECT_EQ(filler->GetWindow(PageView(), false), nullptr);
}

TEST_F(ChoiceTest, OptionsComeFromTheCodeListAndKeysBehaveAsForText) {
  TextForm form;
  form.Field("combo", "50 700 250 720",
             std::string("/FT /Ch /Ff 131072 /Tabula << /DSName (COLOUR) >> ") + kColours);
  form.Field("next", "300 700 500 720", "/FT /Tx");
  OpenText(form);
  // The code list is matched by name: /DSName (COLOUR) selects the entry "COLOUR". It is loaded
  // before the field gets the focus, and its two items replace the three from /Opt, hence the
  // count of 2.
  reader->dataSpec->LoadJson(
      "{\"data_check_list\": [{\"name\": \"COLOUR\", \"code_list\": [{\"item_code\": \"1\", \"item_title\": "
      "\"Cyan\"}, {\"item_code\": \"2\", \"item_title\": \"Magenta\"}]}]}");
  CRF_Widget* combo = Widget("combo");
  combo->SetTabTarget(W("next"));
  Focus(combo);
  CPDW_ComboBox* window = ComboOf(combo);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->GetList(), nullptr);
  ASSERT_EQ(window->GetList()->GetCount(), 2);
  EXPECT_EQ(Q(window->GetList()->GetItemText(1)), "Magenta");
  // Escape drops the choice and the focus.
  window->SetSelect(1);
  EXPECT_TRUE(Filler()->OnChar(combo, 0x01000000, 0));
  EXPECT_EQ(Value("combo"), "");
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  // Return commits the code and moves to the "TAB" target.
  Focus(combo);
  // Index 1 is "Magenta" with item_code "2". The code is what gets stored, just as an export value
  // is for plain options.
  ComboOf(combo)->SetSelect(1);
  EXPECT_TRUE(Commit(combo));
  EXPECT_EQ(Value("combo"), "2");
  EXPECT_EQ(document->GetCurrentAnnot(), Widget("next"));
}

// The arrow keys over a combo box, its list open or closed: the box shows
// each option they reach at once, an open list stays open with that option
// highlighted, and the last one reached is the value once Return or
// leaving the field commits it.
struct ArrowRow {
  // Used as the last part of the test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* label;
  bool open;
  bool byReturn;
};

// ChoiceTest already brings in the test base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class ComboArrowTest : public ChoiceTest, public ::testing::WithParamInterface<ArrowRow> {};

TEST_P(ComboArrowTest, EachOptionReachedShowsInTheBoxAndTheLastIsCommitted) {
  constexpr uint32_t kUp = 0x01000013, kDown = 0x01000015;
  const ArrowRow& row = GetParam();
  // The stored "r" is option 0, so the first Down must reach option 1.
  CPDW_ComboBox* window = FocusedCombo("/Ff 131072 /V (r)");
  ASSERT_NE(window, nullptr);
  CRF_Widget* combo = Widget("combo");
  if (row.open) window->SetPopup(true);
  ASSERT_EQ(window->IsPopup(), row.open);
  // Down past the last option stays on it.
  const std::pair<uint32_t, int> steps[] = {{kDown, 1}, {kDown, 2}, {kDown, 2}, {kUp, 1}};
  // The selection runs 0, 1, 2, 2, 1. Ending on 1 makes the committed "g" differ from both the
  // starting value and the furthest option reached.
  for (const auto& [key, option] : steps) {
    SCOPED_TRACE(option);
    EXPECT_TRUE(Filler()->OnKeyDown(combo, key, 0));
    EXPECT_EQ(window->GetSelect(), option);
    EXPECT_EQ(Q(window->GetEdit()->GetText()), Q(window->GetList()->GetItemText(option)));
    EXPECT_EQ(window->IsPopup(), row.open);
    EXPECT_EQ(window->GetList()->GetCurSel(), option);
  }
  // Shown, not yet stored.
  EXPECT_EQ(Value("combo"), "r");
  if (row.byReturn) {
    EXPECT_TRUE(Commit(combo));
  } else {
    document->SetFocusAnnot(nullptr);
  }
  EXPECT_EQ(Value("combo"), "g");
}

// The four rows cover each pairing of a closed or open list with Return or leaving the field.
INSTANTIATE_TEST_SUITE_P(Keys, ComboArrowTest,
                         ::testing::Values(ArrowRow{"ClosedThenReturn", false, true},
                                           ArrowRow{"ClosedThenLeaving", false, false},
                                           ArrowRow{"OpenThenReturn", true, true},
                                           ArrowRow{"OpenThenLeaving", true, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ChoiceTest, ListBoxesUseTwelvePointsForAutomaticText) {
  TextForm form;
  // A size of 0 in /DA asks for automatic text size, which the list must turn into a fixed 12
  // points.
  form.Field("list", "50 600 250 680", std::string("/FT /Ch /DA (/Helv 0 Tf 0 g) ") + kColours);
  OpenText(form);
  CRF_Widget* list = Widget("list");
  Focus(list);
  ASSERT_NE(ListOf(list), nullptr);
  EXPECT_FLOAT_EQ(ListOf(list)->GetCreationParam().font_size, 12.0f);
  EXPECT_TRUE(ListOf(list)->HasFlag(0x08000000));
}

TEST_F(ChoiceTest, AMultipleListSwappingAnItemIsAChange) {
  TextForm form;
  // Flag 2097152 (0x200000) allows several selected items. /V and /I agree on options 0 and 1, so
  // the list opens with both selected and counts as unchanged.
  form.Field("list", "50 600 250 680", std::string("/FT /Ch /Ff 2097152 /V [(r) (g)] /I [0 1] ") + kColours);
  OpenText(form);
  CRF_Widget* list = Widget("list");
  Focus(list);
  CPDW_ListBox* window = ListOf(list);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsItemSelected(0));
  EXPECT_TRUE(window->IsItemSelected(1));
  auto* filler = Filler()->GetFieldFiller(list, false);
  EXPECT_FALSE(filler->IsValueChanged(PageView()));
  // Green out, Blue in: still two.
  window->Select(2);
  EXPECT_TRUE(filler->IsValueChanged(PageView()));
  const int items = UndoItems();
  document->SetFocusAnnot(nullptr);
  EXPECT_EQ(UndoItems(), items + 1);
  pdf_formfield* field = list->GetFormField();
  EXPECT_TRUE(field->is_item_selected(0));
  EXPECT_TRUE(field->is_item_selected(1));
  EXPECT_TRUE(field->is_item_selected(2));
}

TEST_F(ChoiceTest, ACodeListStartsAtTheTopAndTheCommitKeepsTheScrollPosition) {
  TextForm form;
  std::string options = "/Opt [";
  for (int i = 0; i < 12; ++i) options += "(o" + std::to_string(i) + ") ";
  options += "]";
  // /TI 2 gives a first visible row for the /Opt entries. With the code list supplying the items,
  // the window must start at row 0 instead. Twelve rows do not fit in a height of 40 points, so
  // the list can scroll.
  form.Field("list", "50 600 250 640", "/FT /Ch /TI 2 /Tabula << /DSName (ITEMS) >> " + options);
  OpenText(form);
  std::string codes;
  for (int i = 0; i < 12; ++i)
    codes += std::string(i ? "," : "") + "{\"item_code\": \"c" + std::to_string(i) + "\", \"item_title\": \"t" +
             std::to_string(i) + "\"}";
  reader->dataSpec->LoadJson(QByteArray::fromStdString("{\"data_check_list\": [{\"name\": \"ITEMS\", \"code_list\": [" +
                                                       codes + "]}]}"));
  CRF_Widget* list = Widget("list");
  Focus(list);
  CPDW_ListBox* window = ListOf(list);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetTopVisibleIndex(), 0);
  window->Select(5);
  // The position is set after the selection, so any scrolling that selecting causes cannot
  // override it. It is then read back, as the list may not settle on exactly the row asked for.
  window->SetTopVisibleIndex(4);
  const int top = window->GetTopVisibleIndex();
  EXPECT_GT(top, 0);
  document->SetFocusAnnot(nullptr);

  VL_REQUIRE_TOOL("qpdf");
  const QString saved = Path(QStringLiteral("list.pdf"));
  ASSERT_TRUE(document->SaveCopyAs(W(saved.toUtf8().constData())));
  int code = 0;
  const QByteArray json = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), saved}, code);
  ASSERT_EQ(code, 0);
  // In qpdf's JSON the "qpdf" array holds header data first and the map of objects second.
  const QJsonObject objects = QJsonDocument::fromJson(json).object()["qpdf"].toArray()[1].toObject();
  // Since top is above 0, a start of -1 makes a missing field or a missing /TI fail the
  // comparison.
  int ti = -1;
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    // Stream objects have no "value" member, so they give an empty object here and match nothing.
    // qpdf marks text strings with "u:", hence "u:list" below.
    const QJsonObject value = it.value().toObject()["value"].toObject();
    if (value["/T"].toString() == "u:list") ti = value["/TI"].toInt(-1);
  }
  EXPECT_EQ(ti, top);
}

// Mended: a single-selection list with nothing selected and no current item
// used to count as changed at every commit.
TEST_F(ChoiceTest, AnEmptySingleListCommitsNothing) {
  TextForm form;
  // Without /Ff and /V this is a single-selection list with nothing chosen.
  form.Field("list", "50 600 250 680", std::string("/FT /Ch ") + kColours);
  OpenText(form);
  CRF_Widget* list = Widget("list");
  Focus(list);
  ASSERT_NE(ListOf(list), nullptr);
  EXPECT_FALSE(Filler()->GetFieldFiller(list, false)->IsValueChanged(PageView()));
  const int records = Records(), items = UndoItems();
  document->SetFocusAnnot(nullptr);
  EXPECT_EQ(Records(), records);
  EXPECT_EQ(UndoItems(), items);
  // An unchanged field must also leave no state entry in the document, besides adding no record
  // and no undo item.
  EXPECT_EQ(pdf_field_states::find_entry(document->GetPDFDocument(), W("list")), nullptr);
  // A chosen item is a change, and its undo puts the empty selection back.
  Focus(list);
  // Leaving the field ended the first editing, so the list window is fetched again after the new
  // focus.
  ListOf(list)->Select(1);
  document->SetFocusAnnot(nullptr);
  EXPECT_EQ(Records(), records + 1);
  EXPECT_TRUE(list->GetFormField()->is_item_selected(1));
  document->Undo();
  EXPECT_EQ(list->GetFormField()->count_selected_items(), 0);
}

}  // namespace
