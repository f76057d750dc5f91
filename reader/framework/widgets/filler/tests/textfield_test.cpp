// The text field filler: edit styles from the field flags, keys, the number
// filter, clicks that open pickers, the input method and the launchers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <iterator>
#include <string>

#include "engine/form/pdf_formfield.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_input_method.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/cpff_edit_input.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/cpff_popups.h"
#include "reader/framework/widgets/filler/cpff_textfield.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/framework/widgets/filler/tests/text_form_support.h"
#include "reader/framework/widgets/pickers/date_dialog.h"
#include "reader/framework/widgets/wnd/pdw_controls.h"

namespace {

// Edit styles by field flags: spell checking is off (Ff 0x400000) in all
// but the last row so that only the row's own bits show, next to the undo
// style (0x800) every window has.
TEST(TextFieldStyles, FieldFlagsGiveTheEditStyles) {
  // The whole mask is compared, so a stray bit fails a row just as a missing one does. The first
  // row adds up to 0x80 + 0x800 + 0x4 = 0x884. With 0x1000 the 0x80 of the single-line rows gives
  // way to 0x421, and leaving out 0x800000 adds 0x200 to a single line but 0x8000200 to a
  // multi-line one.
  struct Row {
    uint32_t ff;
    int32_t quadding;
    uint32_t expected;
  } rows[] = {
      {0x400000 | 0x800000, 0, 0x80 | 0x800 | 0x4},                       // single line, no scrolling
      {0x400000, 0, 0x80 | 0x200 | 0x800 | 0x4},                          // single line, scrolling
      {0x400000 | 0x2000 | 0x800000, 0, 0x2 | 0x80 | 0x800 | 0x4},        // password
      {0x400000 | 0x1000 | 0x800000, 0, 0x421 | 0x800 | 0x4},             // multi-line, no scrolling
      {0x400000 | 0x1000, 0, 0x421 | 0x8000200 | 0x800 | 0x4},            // multi-line, scrolling
      {0x400000 | 0x1000000 | 0x800000, 0, 0x100 | 0x80 | 0x800 | 0x4},   // comb
      {0x400000 | 0x2000000 | 0x800000, 0, 0x1000 | 0x80 | 0x800 | 0x4},  // rich text
      {0x400000 | 0x800000, 1, 0x80 | 0x800 | 0x10},                      // centred
      {0x400000 | 0x800000, 2, 0x80 | 0x800 | 0x8},                       // right
      {0x400000 | 0x800000, 7, 0x80 | 0x800 | 0x4},                       // other: left
      {0x800000, 0, 0x2000 | 0x80 | 0x800 | 0x4},                         // spell checking allowed
  };
  // The flags are printed in hex so that a failing row can be found in the table above by its
  // first column.
  for (const Row& row : rows)
    EXPECT_EQ(PFF_TextFieldStyles(row.ff, row.quadding), row.expected) << std::hex << row.ff << " " << row.quadding;
}

// The name is compared as a prefix and not searched for, so "AFDate_Format" also accepts
// AFDate_FormatEx, while a single leading blank or an earlier statement is enough to refuse the
// script. The click test further down relies on the same rule for its "late" field.
TEST(TextFieldFormat, NamesCountOnlyAtTheVeryStart) {
  EXPECT_TRUE(PFF_FormatStartsWith(W("AFDate_FormatEx(\"yyyy-mm-dd\");"), u"AFDate_Format"));
  EXPECT_FALSE(PFF_FormatStartsWith(W(" AFDate_FormatEx(\"yyyy-mm-dd\");"), u"AFDate_Format"));
  EXPECT_FALSE(PFF_FormatStartsWith(W("var a = 1; AFDate_FormatEx(\"yyyy-mm-dd\");"), u"AFDate_Format"));
  EXPECT_FALSE(PFF_FormatStartsWith(W(""), u"AFNumber_Format"));
}

// A pop-up placed for a widget's device rectangle in a 600 x 400 host at
// the global origin: centred over the widget's top edge, kept inside.
TEST(PopupPlacement, CentredOnTheWidgetAndKeptInsideTheHost) {
  QWidget host;
  host.setGeometry(0, 0, 600, 400);
  const QPoint origin = host.mapToGlobal(QPoint(0, 0));
  // The other rows work out the same way. The second would start at 560 + (40 - 200) / 2 = 480 and
  // end at 680, so it is pushed back to 600 - 200 = 400. The third would start at -80 and is moved
  // to 0. The fourth would end at 380 + 50 = 430 and moves up to 400 - 50 = 350. The last one pins
  // the rounding: 19.5 is cut to 19, where rounding up would give 221.
  struct Row {
    vl_rect widget;
    QSize size;
    QPoint expected;  // relative to the host's top left
  } rows[] = {
      {vl_rect(200, 100, 300, 120), QSize(60, 50), QPoint(220, 100)},   // centred: 200 + (100 - 60) / 2
      {vl_rect(560, 100, 600, 120), QSize(200, 50), QPoint(400, 100)},  // right edge meets the host's
      {vl_rect(0, 100, 40, 120), QSize(200, 50), QPoint(0, 100)},       // left edge at the host's
      {vl_rect(200, 380, 300, 400), QSize(60, 50), QPoint(220, 350)},   // bottom kept inside
      {vl_rect(201, 100, 300, 120), QSize(60, 50), QPoint(220, 100)},   // (99 - 60) / 2 = 19
  };
  // The expected points are relative to the host, so its global origin is added before comparing;
  // the rows then hold wherever the window system puts the host.
  for (const Row& row : rows)
    EXPECT_EQ(PFF_PopupPosition(&host, row.widget, row.size), origin + row.expected) << row.widget.left;
}

class TextFieldTest : public TextFormTest {};

TEST_F(TextFieldTest, TextFieldsGetTheTextFiller) {
  TextForm form;
  form.Text("single", "50 700 250 720", "/V (abc)");
  OpenText(form);
  // The field has been neither pressed nor focused at this point, so the filler is asked for with
  // true. The helpers that look one up after a press pass false.
  EXPECT_NE(dynamic_cast<CPFF_TextField*>(Filler()->GetFieldFiller(Widget("single"), true)), nullptr);
}

TEST_F(TextFieldTest, CombCellsAndCharacterLimitFromMaxLen) {
  TextForm form;
  form.Text("comb", "50 560 170 580", "/Ff 16777216 /MaxLen 6");
  form.Text("limited", "50 520 250 540", "/MaxLen 6");
  OpenText(form);
  CPDW_Edit* comb = Press(Widget("comb"));
  ASSERT_NE(comb, nullptr);
  // These are the bits of the comb row in the style table, 0x100 and 0x80. 0x20 belongs to the
  // multi-line value 0x421 and has to be absent.
  EXPECT_TRUE(comb->HasFlag(0x100));
  EXPECT_TRUE(comb->HasFlag(0x80));
  EXPECT_FALSE(comb->HasFlag(0x20));
  // The characters go straight to the window and not through the filler's OnChar, so it is the
  // window itself that must stop at MaxLen: of eight letters the first six stay and "gh" is
  // dropped.
  for (char16_t c : std::u16string(u"abcdefgh")) comb->OnChar(c, 0);
  EXPECT_EQ(Q(comb->GetText()), "abcdef");
  // The focus moves on: the comb's window goes with it.
  CPDW_Edit* limited = Press(Widget("limited"));
  ASSERT_NE(limited, nullptr);
  // MaxLen alone must not turn a field into a comb; it limits the length here just the same.
  EXPECT_FALSE(limited->HasFlag(0x100));
  for (char16_t c : std::u16string(u"abcdefgh")) limited->OnChar(c, 0);
  EXPECT_EQ(Q(limited->GetText()), "abcdef");
}

TEST_F(TextFieldTest, ReadOnlyWindowsForFieldsAndReadersThatTakeNoInput) {
  TextForm form;
  form.Text("plain", "50 700 250 720", "");
  form.Text("readonly", "50 660 250 680", "/Ff 1");
  form.Text("na", "50 620 250 640", "");
  form.Text("void", "50 580 250 600", "");
  form.Text("rich", "50 540 250 560", "/Ff 33554432");
  // Both sides of each decision: the flag bits next to read-only and rich text,
  // both bits together, and N/A and void marks set and then taken back.
  form.Text("required", "50 500 250 520", "/Ff 2");
  form.Text("readonly_required", "50 460 250 480", "/Ff 3");
  form.Text("comb", "50 420 250 440", "/Ff 16777216 /MaxLen 4");
  form.Text("scroll", "50 380 250 400", "/Ff 8388608");
  form.Text("readonly_rich", "50 340 250 360", "/Ff 33554433");
  form.Text("na_cleared", "50 300 250 320", "");
  form.Text("void_cleared", "50 260 250 280", "");
  form.Text("na_void", "50 220 250 240", "");
  OpenText(form);
  const vl_bytestring at("D:20240101000000Z");
  // The marks live on the form fields of the opened document, so they can only be set after
  // OpenText. They are set before the first press because the check below looks at the window
  // which that press makes.
  Widget("na")->GetFormField()->set_na(true, W(""), W("u"), W("U"), at);
  Widget("void")->GetFormField()->set_void(true, W(""), W("u"), W("U"), at);
  Widget("na_cleared")->GetFormField()->set_na(true, W(""), W("u"), W("U"), at);
  Widget("na_cleared")->GetFormField()->set_na(false, W(""), W("u"), W("U"), at);
  Widget("void_cleared")->GetFormField()->set_void(true, W(""), W("u"), W("U"), at);
  Widget("void_cleared")->GetFormField()->set_void(false, W(""), W("u"), W("U"), at);
  Widget("na_void")->GetFormField()->set_na(true, W(""), W("u"), W("U"), at);
  Widget("na_void")->GetFormField()->set_void(true, W(""), W("u"), W("U"), at);
  const struct {
    const char* name;
    bool readOnly;
  } fields[] = {
      {"readonly", true},    {"na", true},           {"void", true},          {"rich", true},
      {"plain", false},      {"required", false},    {"readonly_required", true},
      {"comb", false},       {"scroll", false},      {"readonly_rich", true},
      {"na_cleared", false}, {"void_cleared", false}, {"na_void", true},
  };
  // Each field starts from a new window. Dropping the focus and then destroying the filler's
  // windows keeps one field's state out of the next, and also lets "plain" be pressed again later
  // under different reader flags. The edit pointer is dead once the windows are destroyed.
  for (const auto& field : fields) {
    CPDW_Edit* edit = Press(Widget(field.name));
    ASSERT_NE(edit, nullptr) << field.name;
    EXPECT_EQ(edit->IsReadOnly(), field.readOnly) << field.name;
    document->SetFocusAnnot(nullptr);
    Filler()->GetFieldFiller(Widget(field.name), false)->DestroyAllWindows();
  }
  // All five input flags off: the plain field too; any one of them alone is enough.
  reader->SetReadOnly(true);
  CPDW_Edit* plain = Press(Widget("plain"));
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->IsReadOnly());
  // Pointers to members let the loop clear all the flags and then raise a single one. In the round
  // with i = 1, for instance, only editFormPermission is 1 when the field is pressed.
  int CRF_Reader::*const inputFlags[] = {&CRF_Reader::unlockPending, &CRF_Reader::editFormPermission,
                                         &CRF_Reader::editAnnotPermission, &CRF_Reader::editSignPermission,
                                         &CRF_Reader::markPermission};
  for (size_t i = 0; i < std::size(inputFlags); ++i) {
    SCOPED_TRACE(i);
    document->SetFocusAnnot(nullptr);
    // The window from the previous press was made under other flags. It has to go before the flags
    // change, or the next press could hand back a window that still shows the old read-only state.
    Filler()->GetFieldFiller(Widget("plain"), false)->DestroyAllWindows();
    // Clearing must happen in every round. A flag left on from the round before would make the
    // field writable by itself and hide a flag that has no effect.
    for (int CRF_Reader::*flag : inputFlags) reader.get()->*flag = 0;
    reader.get()->*inputFlags[i] = 1;
    plain = Press(Widget("plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->IsReadOnly());
    // A read-only field stays read-only whichever flag is on.
    document->SetFocusAnnot(nullptr);
    CPDW_Edit* readonly = Press(Widget("readonly"));
    ASSERT_NE(readonly, nullptr);
    EXPECT_TRUE(readonly->IsReadOnly());
    Filler()->GetFieldFiller(Widget("readonly"), false)->DestroyAllWindows();
  }
}

// Return in a single-line field does two things in order: it stores the window's text as the field
// value, then moves the focus to the field named as the tab target. Until then the typed text
// exists only in the edit window, which is why Value still gives the old text after typing.
TEST_F(TextFieldTest, ReturnCommitsAndJumpsToTheTabTarget) {
  TextForm form;
  form.Text("single", "50 700 250 720", "/V (abc)");
  form.Text("next", "300 700 500 720", "");
  OpenText(form);
  CRF_Widget* single = Widget("single");
  single->SetTabTarget(W("next"));
  // Taking the focus selects the whole text, so the letters typed next replace "abc". Without that
  // selection the committed value would not be plain "xyz".
  Focus(single);
  TypeText(single, u"xyz");
  EXPECT_EQ(Value("single"), "abc");  // not committed while typing
  EXPECT_TRUE(Filler()->OnChar(single, 0x01000004, 0));
  EXPECT_EQ(Value("single"), "xyz");
  EXPECT_EQ(document->GetCurrentAnnot(), Widget("next"));
  // The commit and each typing step are undo items; the commit's is on top.
  ASSERT_FALSE(document->GetUndoStack().isEmpty());
  EXPECT_EQ(Q(document->GetUndoStack().last()->GetDescription()), "single");
}

TEST_F(TextFieldTest, ARefusedCommitPutsTheStoredValueBackAllSelected) {
  TextForm form;
  form.Text("single", "50 700 250 720",
            "/V (abc) /AA << /K " + JS("if (event.willCommit) event.rc = false;") + " >>");
  OpenText(form);
  CRF_Widget* single = Widget("single");
  Focus(single);
  TypeText(single, u"xyz");
  // The key counts as handled even though the commit is refused; the result of OnChar says nothing
  // about whether the value was stored.
  EXPECT_TRUE(Filler()->OnChar(single, 0x01000004, 0));
  EXPECT_EQ(Value("single"), "abc");
  // The window is fetched after Return, so the checks run on the one the field has at that point.
  // The focus has to stay on the field, ready for the user to type over the selected text.
  CPDW_Edit* edit = EditOf(single);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(Q(edit->GetText()), "abc");
  EXPECT_TRUE(edit->IsTextFullySelected());
  EXPECT_EQ(document->GetCurrentAnnot(), single);
}

TEST_F(TextFieldTest, MultiLineReturnAddsALineAndEscapeDropsTheEdit) {
  TextForm form;
  form.Text("multi", "50 600 250 680", "/Ff 4096 /V (line)");
  form.Text("single", "50 700 250 720", "/V (abc)");
  OpenText(form);
  CRF_Widget* multi = Widget("multi");
  Focus(multi);
  TypeText(multi, u"a");
  // The key code that commits a single-line field only inserts a break here. The "a" before it has
  // replaced the selected "line", and the stored value stays "line" because nothing has been
  // committed yet.
  EXPECT_TRUE(Filler()->OnChar(multi, 0x01000004, 0));
  TypeText(multi, u"b");
  ASSERT_NE(EditOf(multi), nullptr);
  EXPECT_EQ(Q(EditOf(multi)->GetText()), "a\r\nb");  // the engine writes a break as CR LF
  EXPECT_EQ(Value("multi"), "line");

  CRF_Widget* single = Widget("single");
  Focus(single);
  TypeText(single, u"zz");
  // Escape is the opposite of Return: the typed "zz" is thrown away, the edit window is destroyed
  // and no field keeps the focus. EditOf must therefore give null afterwards, and a window pointer
  // taken earlier would no longer be usable.
  EXPECT_TRUE(Filler()->OnChar(single, 0x01000000, 0));
  EXPECT_EQ(Value("single"), "abc");
  EXPECT_EQ(EditOf(single), nullptr);
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
}

// The keystroke script runs once for each typed character, before the character reaches the
// window: "a" arrives as event.change, is turned into "A", and that is what gets inserted. The
// committed value is then already in capitals, with no change made at commit time.
TEST_F(TextFieldTest, AKeystrokeScriptShapesWhatIsTyped) {
  TextForm form;
  form.Text("upper", "50 700 250 720",
            "/AA << /K " + JS("if (!event.willCommit) event.change = event.change.toUpperCase();") + " >>");
  OpenText(form);
  CRF_Widget* upper = Widget("upper");
  Focus(upper);
  TypeText(upper, u"abc");
  EXPECT_TRUE(Filler()->OnChar(upper, 0x01000004, 0));
  EXPECT_EQ(Value("upper"), "ABC");
}

TEST_F(TextFieldTest, NumberFieldsFilterKeysAndPastes) {
  TextForm form;
  form.Text("number", "50 480 250 500",
            "/V (2.3) /AA << /F " + JS("AFNumber_Format(2, 0, 0, 0, \"\", true);") + " >>");
  form.Text("percent", "50 440 250 460", "/AA << /F " + JS("AFPercent_Format(2, 0);") + " >>");
  OpenText(form);
  CRF_Widget* number = Widget("number");
  Focus(number);
  CPDW_Edit* edit = EditOf(number);
  ASSERT_NE(edit, nullptr);
  // The focus has selected "2.3". The caret is put behind the last character so that the keys
  // below append; otherwise the first accepted digit would replace the whole number.
  edit->SetSel(3, 3);
  // The steps build on one another: each text is the result of all the keys up to that row, so a
  // row can't be moved or taken out without adjusting those after it. The two Backspace rows after
  // "e" only bring "2.309" back to "2.3".
  struct Step {
    uint32_t key;
    uint32_t modifiers;
    const char* text;  // the window text afterwards
  } steps[] = {
      {'.', 0, "2.3"},         // a second point is consumed
      {'a', 0, "2.3"},         // letters are consumed
      {'#', 0, "2.3"},         // so is other punctuation
      {'5', 0, "2.35"},        // digits pass
      {0x01000003, 0, "2.3"},  // Backspace passes
      {'/', 0, "2.3"},         // the codes just below "0" and above "9" are consumed
      {':', 0, "2.3"},
      {'0', 0, "2.30"},        // the first and the last digit pass
      {'9', 0, "2.309"},
      {'+', 0, "2.309"},       // a plus, a comma, a blank and an exponent letter are consumed
      {',', 0, "2.309"},
      {' ', 0, "2.309"},
      {'e', 0, "2.309"},
      {0x01000003, 0, "2.30"},
      {0x01000003, 0, "2.3"},
      {'-', 0, "2.3-"},        // Minus passes
  };
  for (const Step& step : steps) {
    // OnChar gives true for a key that is swallowed as well as for one that is inserted, so only
    // the window text tells the two apart.
    EXPECT_TRUE(Filler()->OnChar(number, step.key, step.modifiers)) << step.key;
    EXPECT_EQ(Q(edit->GetText()), step.text) << step.key;
  }
  // Control+V: "1.5" into a text with a point is refused, "15" goes in.
  clipboard->clipboard = W("1.5");
  // A paste is judged as a whole. "1.5" would bring a second point into "2.3-", so nothing of it
  // is inserted, not even its digits.
  EXPECT_TRUE(Filler()->OnChar(number, 0x56, 0x2));
  EXPECT_EQ(Q(edit->GetText()), "2.3-");
  clipboard->clipboard = W("15");
  Filler()->OnChar(number, 0x56, 0x2);
  EXPECT_EQ(Q(edit->GetText()), "2.3-15");
  // Key-down events reach the window unfiltered: Left, then Delete.
  edit->SetSel(6, 6);
  // From position 6 in "2.3-15", Left moves the caret to 5, and Delete then removes the "5" to its
  // right.
  EXPECT_TRUE(Filler()->OnKeyDown(number, 0x01000012, 0));
  EXPECT_TRUE(Filler()->OnKeyDown(number, 0x01000007, 0));
  EXPECT_EQ(Q(edit->GetText()), "2.3-1");

  // A percent field filters the same way; a first point goes in.
  CRF_Widget* percent = Widget("percent");
  Focus(percent);
  // The field starts out empty: "1" goes in, "x" is dropped, the first point and "2" go in, and
  // the last point is dropped as a second one.
  TypeText(percent, u"1x.2.");
  ASSERT_NE(EditOf(percent), nullptr);
  EXPECT_EQ(Q(EditOf(percent)->GetText()), "1.2");
}

// The decimal mark that passes is the separator style's: "," in the
// comma-decimal styles 2 and 3, "." in the others; a second one and the
// other mark are consumed.
TEST_F(TextFieldTest, TheNumberFilterPassesTheStylesOwnDecimalMark) {
  // In style 0, "1,.2,.3" gives "1", loses the comma, takes ".2", then loses the second comma and
  // the second point and takes "3": "1.23". In style 2 the roles are swapped and "1,23" remains.
  // The row without blanks shows that spacing between the arguments doesn't matter, and style 20
  // shows that the whole number is read, since a look at its first digit would take it for style
  // 2.
  const struct {
    const char* format;
    const char* text;  // after typing "1,.2,.3"
  } rows[] = {
      {"AFNumber_Format(2, 0, 0, 0, \"\", true);", "1.23"},
      {"AFNumber_Format(2, 1, 0, 0, \"\", true);", "1.23"},
      {"AFNumber_Format(2, 2, 0, 0, \"\", true);", "1,23"},
      {"AFNumber_Format(2,3,0,0,\"\",true);", "1,23"},
      {"AFNumber_Format(2, 4, 0, 0, \"\", true);", "1.23"},
      {"AFNumber_Format(2, 20, 0, 0, \"\", true);", "1.23"},
      {"AFPercent_Format(1, 2);", "1,23"},
      {"AFPercent_Format(1, 0);", "1.23"},
  };
  TextForm form;
  // The eight fields are stacked on one page, 20 high and 40 apart, from y = 700 down to 420, so
  // none overlaps another.
  int y = 700;
  for (size_t i = 0; i < std::size(rows); ++i, y -= 40)
    form.Text("f" + std::to_string(i), "50 " + std::to_string(y) + " 250 " + std::to_string(y + 20),
              "/AA << /F " + JS(rows[i].format) + " >>");
  OpenText(form);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string name = "f" + std::to_string(i);
    CRF_Widget* field = Widget(name.c_str());
    ASSERT_NE(field, nullptr) << name;
    Focus(field);
    TypeText(field, u"1,.2,.3");
    ASSERT_NE(EditOf(field), nullptr) << name;
    EXPECT_EQ(Q(EditOf(field)->GetText()), rows[i].text) << rows[i].format;
  }
}

TEST_F(TextFieldTest, ClicksOpenTheFieldsPickers) {
  TextForm form;
  form.Text("date", "50 700 250 720", "/AA << /F " + JS("AFDate_FormatEx(\"yyyy-mm-dd\");") + " >>");
  form.Text("datetime", "50 660 250 680", "/AA << /F " + JS("AFDate_FormatEx(\"yyyy-mm-dd HH:MM\");") + " >>");
  form.Text("time", "50 620 250 640", "/AA << /F " + JS("AFTime_FormatEx(\"HH:MM:ss\");") + " >>");
  form.Text("late", "50 580 250 600",
            "/AA << /F " + JS("var x = 1; AFDate_FormatEx(\"yyyy-mm-dd\");") + " >>");
  OpenText(form);
  struct Row {
    const char* field;
    const char* popup;  // class name, empty for none
    int withTime;       // -1: not a date picker
  } rows[] = {
      {"date", "DateDialog", 0},
      {"datetime", "DateDialog", 1},
      {"time", "TimeDialog", -1},
      {"late", "", -1},
  };
  for (const Row& row : rows) {
    // The watcher has to exist before the click. The picker runs modally inside the click, and the
    // watcher's timer is what closes it from within that nested event loop; without it the click
    // would not return. A new watcher for each row also starts with an empty record.
    PopupWatcher watcher;
    ClickAt(Widget(row.field));
    EXPECT_EQ(watcher.Seen(), QString::fromLatin1(row.popup)) << row.field;
    if (row.withTime >= 0) {
      EXPECT_EQ(watcher.withTime, row.withTime != 0) << row.field;
    }
  }
}

TEST_F(TextFieldTest, OverflowSquareAndClickScrollEditInsteadOfPicking) {
  TextForm form;
  // A multi-line scrolling date field whose appearance text runs below its
  // box (200 x 40 at the page's lower left: device rows 712 to 752).
  form.Text("notes", "0 40 200 80",
            "/Ff 4096 /V (a) /AA << /F " + JS("AFDate_FormatEx(\"yyyy-mm-dd\");") + " >> /AP << /N " +
                std::to_string(form.Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 40]",
                                           "BT /Helv 12 Tf 2 -30 Td (x) Tj ET")) +
                " 0 R >>");
  OpenText(form);
  CRF_Widget* notes = Widget("notes");
  {
    // The bottom-right square: device (184, 736) to (200, 752).
    PopupWatcher watcher;
    // The text of the appearance stream sits 30 below a box that is only 40 high, and this
    // overflow is what gives the field its square. A click there must open the edit window without
    // a picker, although the field has a date format.
    ClickAtPoint(notes, 190, 745);
    EXPECT_EQ(watcher.Seen(), "");
  }
  CPDW_Edit* edit = EditOf(notes);
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(edit->GetVScrollBar(), nullptr);
  // The mark is set by hand here in place of a real scroll by mouse. It holds for a single click:
  // the first click at (100, 730) clears it and opens nothing, and the second one at the same
  // point brings up the date picker.
  edit->GetVScrollBar()->SetClickScroll(true);
  {
    PopupWatcher watcher;
    ClickAtPoint(notes, 100, 730);
    EXPECT_EQ(watcher.Seen(), "");
  }
  EXPECT_FALSE(edit->GetVScrollBar()->IsClickScroll());
  {
    // Elsewhere the date picker opens.
    PopupWatcher watcher;
    ClickAtPoint(notes, 100, 730);
    EXPECT_EQ(watcher.Seen(), "DateDialog");
  }
}

TEST_F(TextFieldTest, ConfiguredFieldsOpenTheOptionsOrTheFillUrl) {
  TextForm form;
  form.Text("opt", "50 700 250 720", "");
  form.Text("url", "50 660 250 680", "");
  // The configuration is embedded in the PDF, so it must be added before OpenText writes the form.
  // Each field names its dictionary through the options attribute; the second field has a fill URL
  // as well, to show which of the two wins.
  form.Config("<config><dict name=\"colours\"><word name=\"red\"/><word name=\"blue\"/></dict>"
              "<fields><field name=\"opt\" options=\"colours\"/>"
              "<field name=\"url\" options=\"colours\" fillUrl=\"https://example.test/pick\"/></fields></config>");
  OpenText(form);
  {
    PopupWatcher watcher;
    ClickAt(Widget("opt"));
    EXPECT_EQ(watcher.Seen(), "MultiLevelSelect");
  }
  {
    // Outside the browser client the URL is ignored.
    PopupWatcher watcher;
    ClickAt(Widget("url"));
    EXPECT_EQ(watcher.Seen(), "MultiLevelSelect");
    EXPECT_TRUE(Events("openOptionsURL").isEmpty());
  }
  // This switch belongs to the application and outlives the test, so it is put back at the end.
  // The checks in between are EXPECT and not ASSERT, which makes sure that a failure can't skip
  // the reset.
  RF_GetApp()->browserClient = true;
  {
    PopupWatcher watcher;
    ClickAt(Widget("url"));
    EXPECT_EQ(watcher.Seen(), "");
    EXPECT_EQ(Events("openOptionsURL"), QStringList{"openOptionsURL https://example.test/pick"});
  }
  RF_GetApp()->browserClient = false;
}

TEST_F(TextFieldTest, EditCommandsActOnTheFocusedWindow) {
  TextForm form;
  form.Text("single", "50 700 250 720", "/V (hello)");
  form.Text("secret", "50 660 250 680", "/Ff 8192 /V (pin)");
  OpenText(form);
  CRF_Widget* single = Widget("single");
  Focus(single);
  CPDW_Edit* edit = EditOf(single);
  ASSERT_NE(edit, nullptr);
  // The focus selects everything.
  EXPECT_FALSE(Filler()->CanSelectAll(document, single));
  EXPECT_TRUE(Filler()->CanCopy(document, single));
  EXPECT_TRUE(Filler()->CanCut(document, single));
  Filler()->Copy(document, single);
  EXPECT_EQ(Q(clipboard->clipboard), "hello");
  Filler()->Deselect(document, single);
  EXPECT_TRUE(Filler()->CanSelectAll(document, single));
  EXPECT_FALSE(Filler()->CanDelete(document, single));
  EXPECT_TRUE(Filler()->CanPaste(document));
  // The text is emptied and then restored from the clipboard, which still holds the "hello" copied
  // above; this ties Copy and Paste together through the same clipboard.
  Filler()->SelectAll(document, single);
  Filler()->DeleteSelection(document, single);
  EXPECT_EQ(Q(edit->GetText()), "");
  Filler()->Paste(document);
  EXPECT_EQ(Q(edit->GetText()), "hello");
  // The dictionary panel's insertion replaces the selection.
  edit->SetSel(0, 5);
  Filler()->GetFieldFiller(single, false)->ReplaceSelection(W("bye"));
  EXPECT_EQ(Q(edit->GetText()), "bye");
  // Each typing step is an undo item; the commit leaves one value item.
  const int before = document->GetUndoStack().size();
  // The insertion left the caret behind "bye", so the two characters are appended and give two
  // undo items. Dropping the focus afterwards commits the text, just as Return does.
  TypeText(single, u"!!");
  EXPECT_EQ(document->GetUndoStack().size(), before + 2);
  document->SetFocusAnnot(nullptr);
  EXPECT_EQ(Value("single"), "bye!!");
  ASSERT_FALSE(document->GetUndoStack().isEmpty());
  EXPECT_EQ(Q(document->GetUndoStack().last()->GetDescription()), "single");

  // A password field copies nothing.
  CRF_Widget* secret = Widget("secret");
  Focus(secret);
  // The focus has selected "pin", which the allowed delete confirms. Copy and Cut are thus refused
  // because of the password field and not for want of a selection.
  EXPECT_FALSE(Filler()->CanCopy(document, secret));
  EXPECT_FALSE(Filler()->CanCut(document, secret));
  EXPECT_TRUE(Filler()->CanDelete(document, secret));
}

// ---- input method

TEST_F(TextFieldTest, InsertTextStopsAtTheFirstRefusedCharacter) {
  TextForm form;
  form.Text("single", "50 700 250 720", "");
  OpenText(form);
  CPDW_Edit* edit = Press(Widget("single"));
  ASSERT_NE(edit, nullptr);
  CPFF_EditInput input(edit);
  // The literal is split because "\x01b" would be read as the single character 0x1B. Both
  // characters are passed, yet the "b" is not inserted either: the insertion ends at the first
  // refusal and does not skip over it.
  input.InsertText(u"\x01" u"b", 2, 0);  // a control character is refused
  EXPECT_EQ(Q(edit->GetText()), "");
  // A length of -1 takes the text up to its terminating null.
  input.InsertText(u"ab", -1, 0);
  EXPECT_EQ(Q(edit->GetText()), "ab");
  input.SetCompositionState(0x101, 7);
  EXPECT_TRUE(edit->GetImeFlag());
  EXPECT_EQ(edit->GetImeValue(), 7);
}

// Characters beyond the basic plane arrive from the input method as pairs
// and from the keyboard as one code; both are stored whole.
TEST_F(TextFieldTest, CharactersBeyondTheBasicPlaneAreStoredWhole) {
  TextForm form;
  form.Text("single", "50 700 250 720", "");
  OpenText(form);
  CRF_Widget* widget = Widget("single");
  CPDW_Edit* edit = Press(widget);
  ASSERT_NE(edit, nullptr);
  CPFF_EditInput input(edit);
  input.InsertText(u"a\U0001F600b\U00020BB7c", -1, 0);
  // 0x20BB7 does not fit into 16 bits. Cutting the key code down to one UTF-16 unit anywhere on
  // the way to the window would leave 0x0BB7, a different character.
  EXPECT_TRUE(Filler()->OnChar(widget, 0x20BB7, 0));
  EXPECT_EQ(Q(edit->GetText()), QString::fromUtf8("a\U0001F600b\U00020BB7c\U00020BB7"));
  document->SetFocusAnnot(nullptr);
  EXPECT_EQ(Value("single"), "a\U0001F600b\U00020BB7c\U00020BB7");
}

TEST_F(TextFieldTest, CaretPointRoundsThroughTheWindowMatrix) {
  TextForm form;
  form.Text("single", "50 700 250 720", "");
  OpenText(form);
  CPDW_Edit* edit = Press(Widget("single"));
  ASSERT_NE(edit, nullptr);
  vl_float_point top, bottom;
  edit->GetCaretPoints(top, bottom);
  const vl_matrix matrix = edit->GetWindowMatrix();
  // Offsets that put the transformed caret top at (10.4, 20.5).
  float x = top.x, y = top.y;
  // transform_point changes x and y in place. Adding the difference to the target to the matrix's
  // e and f moves the result by exactly that much, whatever scale the view has.
  matrix.transform_point(x, y);
  vl_matrix shifted = matrix;
  shifted.e += 10.4f - x;
  shifted.f += 20.5f - y;
  ShiftedProvider provider(shifted);
  // The probe copies the real window's parameters, so its caret has the same local position, and
  // only the provider's matrix differs. The focus handler and message control are cleared to keep
  // the probe apart from the real field. The provider is declared before the probe and so outlives
  // it.
  PDW_CreateParam param = edit->GetCreationParam();
  CPDW_Edit probe;
  param.provider = &provider;
  param.focus_handler = nullptr;
  param.msg_control = nullptr;
  probe.Create(param);
  int32_t px = 0, py = 0;
  CPFF_EditInput(&probe).GetCaretPoint(px, py);
  // 10.4 goes down to 10 and 20.5 goes up to 21; plain truncation would give 20 for the second.
  EXPECT_EQ(px, 10);
  EXPECT_EQ(py, 21);
  // Without a window the point is set to (0, 0). The variables still hold 10 and 21 from the call
  // before, so this also shows that they are overwritten and not left alone.
  CPFF_EditInput(nullptr).GetCaretPoint(px, py);
  EXPECT_EQ(px, 0);
  EXPECT_EQ(py, 0);
}

TEST_F(TextFieldTest, FocusEntersInputStatusWithTheEditRectangle) {
  TextForm form;
  form.Text("single", "50 700 250 720", "");
  form.Text("date", "50 660 250 680", "/AA << /F " + JS("AFDate_FormatEx(\"yyyy-mm-dd\");") + " >>");
  OpenText(form);
  CRF_Widget* single = Widget("single");
  Focus(single);
  QWidget* host = &view->host;
  EXPECT_TRUE(host->testAttribute(Qt::WA_InputMethodEnabled));
  // The edit window covers the widget: device (50, 72) to (250, 92).
  EXPECT_EQ(QGuiApplication::inputMethod()->inputItemRectangle().toRect(), QRect(50, 72, 200, 20));
  auto* filler = dynamic_cast<CPFF_TextField*>(Filler()->GetFieldFiller(single, false));
  ASSERT_NE(filler, nullptr);
  // The one edit window is registered as one input while the field has the focus, and the entry
  // goes when the focus does. The filler itself lives on, so it can still be asked afterwards.
  EXPECT_EQ(filler->GetInputList().size(), 1u);
  EXPECT_FALSE(view->imePositions.empty());
  document->SetFocusAnnot(nullptr);
  EXPECT_FALSE(host->testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_TRUE(filler->GetInputList().empty());
  ASSERT_FALSE(view->imePositions.empty());
  // Losing the focus reports a last position of (0, 0), so the input method does not keep the
  // place of a caret that is gone.
  EXPECT_EQ(view->imePositions.back(), std::make_pair(0, 0));
  // A field with a value picker takes no input-method text.
  Focus(Widget("date"));
  EXPECT_FALSE(host->testAttribute(Qt::WA_InputMethodEnabled));
}

// ---- launchers

TEST_F(TextFieldTest, LaunchersNeedFocusAMainViewAndACurrentDocument) {
  TextForm form;
  form.Text("date", "50 700 250 720",
            "/V (2024-05-06) /AA << /F " + JS("AFDate_FormatEx(\"yyyy-mm-dd\");") + " >>");
  OpenText(form);
  CRF_Widget* date = Widget("date");
  CPFF_Module* module = Module();
  ASSERT_NE(module, nullptr);
  // One watcher covers all the refused calls. It would record and close a pop-up opened by
  // mistake, so a failure shows up in Seen instead of blocking the test.
  PopupWatcher watcher;
  EXPECT_EQ(module->ShowDatePopup(PageView(), date, false), 0);  // no focus
  EXPECT_EQ(module->ShowTimePopup(PageView(), date), 0);
  EXPECT_EQ(module->ShowOptionsPopup(PageView(), date, nullptr), 0);
  EXPECT_EQ(module->ShowDatePopup(nullptr, date, false), 0);
  // From here on the focus condition is met, so the next two refusals come from the view and from
  // the current document.
  document->SetFocusAnnot(date);
  RecordingDocView other;
  CRF_PageView secondary(&other, document->GetPageAnnotList(0), 0);
  other.pageViews.append(&secondary);
  EXPECT_EQ(module->ShowDatePopup(&secondary, date, false), 0);  // a secondary view
  // The index is saved and put back because the reader is used again after this check, by the rest
  // of the test and by the fixture's teardown.
  const int current = reader->currentDocument;
  reader->currentDocument = -1;
  EXPECT_EQ(module->ShowDatePopup(PageView(), date, false), 0);  // no current document
  reader->currentDocument = current;
  EXPECT_EQ(watcher.Seen(), "");
  EXPECT_EQ(Value("date"), "2024-05-06");
  // A refused launch leaves the focus on the field, unlike an accepted date, which gives it up.
  EXPECT_EQ(document->GetCurrentAnnot(), date);
  // The list holds a pointer to a local page view that is destroyed before the view owning the
  // list, so it is emptied first.
  other.pageViews.clear();
}

TEST_F(TextFieldTest, AcceptedDatesAreStoredUnlessUnchanged) {
  TextForm form;
  form.Text("date", "50 700 250 720",
            "/V (2024-05-06) /AA << /F " + JS("AFDate_FormatEx(\"yyyy-mm-dd\");") + " >>");
  OpenText(form);
  CRF_Widget* date = Widget("date");
  document->SetFocusAnnot(date);
  {
    PopupWatcher watcher(PopupWatcher::PickDate(QDate(2024, 5, 6)));
    // The result is 1 although the same date is picked and nothing is stored: it tells that the
    // picker ran, not that the value changed. The document must stay unmodified in that case.
    EXPECT_EQ(Module()->ShowDatePopup(PageView(), date, false), 1);
    EXPECT_EQ(watcher.Seen(), "DateDialog");
  }
  EXPECT_EQ(Value("date"), "2024-05-06");
  EXPECT_FALSE(document->IsModified());
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  // The first launch gave up the focus, and without it the second would be refused with 0.
  document->SetFocusAnnot(date);
  {
    PopupWatcher watcher(PopupWatcher::PickDate(QDate(2024, 7, 8)));
    EXPECT_EQ(Module()->ShowDatePopup(PageView(), date, false), 1);
  }
  EXPECT_EQ(Value("date"), "2024-07-08");
  EXPECT_TRUE(document->IsModified());
}

TEST_F(TextFieldTest, DatePopupsStayInsideTheView) {
  TextForm form;
  form.Text("right", "560 700 610 720", "/AA << /F " + JS("AFDate_FormatEx(\"yyyy-mm-dd\");") + " >>");
  form.Text("left", "2 660 40 680", "/AA << /F " + JS("AFDate_FormatEx(\"yyyy-mm-dd\");") + " >>");
  OpenText(form);
  const QPoint origin = view->host.mapToGlobal(QPoint(0, 0));
  {
    // The launcher is called directly and not through a click, so the focus it needs is set by
    // hand.
    document->SetFocusAnnot(Widget("right"));
    PopupWatcher watcher;
    Module()->ShowDatePopup(PageView(), Widget("right"), false);
    ASSERT_EQ(watcher.Seen(), "DateDialog");
    // QRect::right() is left + width - 1, hence the + 1 to reach the edge. The field's centre is
    // at 585, only 27 from the view's edge at 612, so a centred dialog wider than 54 would stick
    // out.
    EXPECT_EQ(watcher.geometry.right() + 1, origin.x() + 612);
  }
  {
    document->SetFocusAnnot(Widget("left"));
    PopupWatcher watcher;
    Module()->ShowDatePopup(PageView(), Widget("left"), false);
    ASSERT_EQ(watcher.Seen(), "DateDialog");
    // Here the centre is at 21, so a centred dialog wider than 42 would begin left of the view; it
    // has to start at the view's edge.
    EXPECT_EQ(watcher.geometry.left(), origin.x());
  }
}

TEST_F(TextFieldTest, FillTextFieldEventRunsTheLaunchers) {
  TextForm form;
  form.Text("time", "50 700 250 720", "/AA << /F " + JS("AFTime_FormatEx(\"HH:MM\");") + " >>");
  OpenText(form);
  CRF_Widget* time = Widget("time");
  document->SetFocusAnnot(time);
  PopupWatcher watcher;
  // The first argument selects the launcher, and the launcher's own result is passed back. 2 runs
  // the time picker, while 9 selects none and gives 0.
  EXPECT_EQ(Module()->OnFillTextField(2, PageView(), time, false), 1);
  EXPECT_EQ(watcher.Seen(), "TimeDialog");
  EXPECT_EQ(Module()->OnFillTextField(9, PageView(), time, false), 0);
}

}  // namespace
