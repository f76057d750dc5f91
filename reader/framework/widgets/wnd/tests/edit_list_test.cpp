// Edit, list-box and combo-box windows: the keystroke protocol (refusal and
// a filler that destroys the window inside the call), text operations and
// the clipboard, the context menu, notifications, limits, list selection and
// keys, the combo box's pop-up, and drawing against generated appearances.
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstring>
#include <functional>

#include "engine/form/pdf_widget_appearance.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_content_generator.h"
#include "engine/render/pdf_render_context.h"
#include "reader/framework/widgets/wnd/pdw_edit.h"
#include "reader/framework/edit/pdw_fontmap.h"
#include "reader/framework/edit/vle_fontmap.h"
#include "reader/framework/widgets/wnd/pdw_listbox.h"
#include "reader/framework/widgets/wnd/tests/wnd_test_support.h"

using namespace wndtest;

namespace {

// Test text is compared as std::u16string, so the expected values can be plain u"" literals and
// lengths count UTF-16 units: a character beyond the basic plane counts as two.
std::u16string u16(const vl_widestring& w) { return PDW_ToU16(w); }
vl_widestring w16(const char16_t* t) { return vl_widestring(vl_widestring_view(t)); }

// A filler notification target that records, refuses or destroys.
class fake_filler : public IPDW_Filler_Notify {
 public:
  // Keeps the offered range for the test and answers with the side set in popup_side. The height
  // is the offered maximum capped at 60, so an offer of 100 gives 60 and an offer of 45 gives 45.
  void QueryWherePopup(void* data, float min_h, float max_h, int32_t& side, float& height) override {
    last_data = data;
    this->min_h = min_h;
    this->max_h = max_h;
    side = popup_side;
    height = std::min(max_h, 60.0f);
  }
  void OnBeforeKeyStroke(bool from_edit, void* data, uint32_t, const vl_widestring& change, const vl_widestring&,
                         int32_t sel_start, int32_t sel_end, bool key_down, bool& rc, bool& exit) override {
    // The stroke is copied before the hook runs. A hook that destroys the window may take the
    // memory behind change with it, while the record stays readable for the test.
    strokes.push_back({from_edit, u16(change), sel_start, sel_end, key_down});
    last_data = data;
    // Must stay the last statement, because the hook may have destroyed the calling window.
    // Without a hook, rc and exit keep the values the window passed in, and the keystroke goes
    // ahead.
    if (on_stroke) on_stroke(rc, exit);
  }
  // The exit parameter is left unnamed and untouched, so a selection report never tells the window
  // to stop; destruction inside a callback is exercised through the keystroke hook and the menu
  // handler.
  void OnListSelectionChanged(bool from_edit, void* data, bool&) override {
    list_changes.push_back(from_edit);
    last_data = data;
  }
  struct stroke {
    bool from_edit;
    std::u16string change;
    int32_t start, end;
    bool key_down;
  };
  std::vector<stroke> strokes;
  std::vector<bool> list_changes;
  // Empty by default. A test sets it to refuse the edit (rc false) or to rebuild the window (exit
  // true), and assigns nullptr to return to plain recording.
  std::function<void(bool&, bool&)> on_stroke;
  void* last_data = nullptr;
  float min_h = 0, max_h = 0;
  int32_t popup_side = 0;
};

class edit_notify : public IPDW_Edit_Notify {
 public:
  void OnContentChanged(CPDW_Edit*, const vl_float_rect&) override { ++content; }
  void OnAddUndo(CPDW_Edit*, const vl_widestring& d) override { undo_texts.push_back(u16(d)); }
  int content = 0;
  std::vector<std::u16string> undo_texts;
};

// Windows made in a test body are locals, so they are destroyed before the fixture members whose
// addresses param() hands them. A window kept as a fixture member would have to be destroyed in
// TearDown instead, before the base class takes its share down.
class edit_list_test : public font_map_test {
 protected:
  // The test framework calls TearDown before it destroys the fixture, so a string left in the
  // clipboard member would be freed by the member's destructor, after the base TearDown has run.
  // The base call therefore comes last.
  void TearDown() override {
    sh.clipboard = vl_widestring();  // engine memory: gone before the engine stops
    font_map_test::TearDown();
  }
  // Base parameters shared by the tests; a caller overrides single fields on the returned copy
  // before Create, as the drawing tests do with the font map and border. The address of
  // window_data serves as an identity, which the callbacks are expected to hand back unchanged.
  PDW_CreateParam param(vl_float_rect rect, uint32_t flags) {
    PDW_CreateParam p;
    p.rect = rect;
    p.flags = pdw_flag::visible | flags;
    p.font_map = map.get();
    p.system_handler = &sh;
    p.provider = &provider;
    p.font_size = 12;
    p.text_color = CPDW_Color(CPDW_Color::kind_gray, 0);
    p.window_data = &window_data;
    return p;
  }
  // Rectangles are given as left, right, bottom, top: the default {0, 200, 0, 20} is 200 wide and
  // 20 high, with y growing upwards. The undo style is not set here, so a test that counts undo
  // entries must ask for it.
  std::unique_ptr<CPDW_Edit> make_edit(uint32_t flags, vl_float_rect rect = {0, 200, 0, 20}) {
    auto e = std::make_unique<CPDW_Edit>();
    e->Create(param(rect, flags));
    return e;
  }
  // Sends one OnChar per UTF-16 unit with no modifiers, so a character beyond the basic plane
  // would arrive as two halves. The results are ignored; a refused key shows up only in the text
  // the caller checks afterwards.
  void type(CPDW_Wnd& w, const char16_t* text) {
    for (; *text; ++text) w.OnChar(*text, 0);
  }

  fake_system_handler sh;
  fake_provider provider;
  int window_data = 0;
};

TEST_F(edit_list_test, edit_class_name_typing_and_notifications) {
  auto e = make_edit(pdw_edit_style::undo);
  EXPECT_EQ(widgettest::bytes(e->GetClassName()), "PDW Edit Class");
  // The text set before the receiver is attached raises nothing.
  e->SetText(w16(u"start"));
  edit_notify notify;
  e->SetEditNotify(&notify);
  EXPECT_EQ(notify.content, 0);
  // An empty range places the caret, here behind the five letters of "start", so the typed
  // characters are appended.
  e->SetSel(5, 5);
  type(*e, u"!?");
  EXPECT_EQ(u16(e->GetText()), u"start!?");
  // A lower bound, since one keystroke may report more than one content change. Undo entries are
  // counted exactly: two typed characters give two entries.
  EXPECT_GE(notify.content, 2);
  EXPECT_EQ(notify.undo_texts.size(), 2u);
  // Selection get and set; (-1, -1) for none.
  int32_t b = 0, f = 0;
  e->GetSel(b, f);
  EXPECT_EQ(b, -1);
  // The range covers positions 1 up to but not including 3, so deleting it takes "ta" out of
  // "start!?" and leaves "srt!?".
  e->SetSel(1, 3);
  e->GetSel(b, f);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(f, 3);
  e->DeleteSelection();
  EXPECT_EQ(u16(e->GetText()), u"srt!?");
  e->SelectAll();
  EXPECT_TRUE(e->IsTextFullySelected());
  e->Deselect();
  e->GetSel(b, f);
  EXPECT_EQ(b, -1);
  e->SetSel(0, 0);
  e->InsertText(w16(u">>"));
  EXPECT_EQ(u16(e->GetText()), u">>srt!?");
  vl_float_point top, bottom;
  e->GetCaretPoints(top, bottom);
  EXPECT_GT(top.y, bottom.y);
  e->Destroy();
}

// Characters beyond the basic plane (CJK Extension B in personal names)
// type whole, as one code or as two halves, and delete as one character.
TEST_F(edit_list_test, characters_beyond_the_basic_plane_type_whole) {
  // The two halves 0xD842 and 0xDFB7 combine to 0x10000 + 0x42 * 0x400 + 0x3B7 = 0x20BB7, the same
  // character as the single code in the first row. A half without its partner is dropped while the
  // letter after it is kept, and a code above 0x10FFFF adds nothing.
  struct row {
    const char* name;
    std::vector<int32_t> keys;
    std::u16string text;
  } rows[] = {
      {"one code", {'a', 0x20BB7, 'b'}, u"a\U00020BB7b"},
      {"two halves", {'a', 0xD842, 0xDFB7, 'b'}, u"a\U00020BB7b"},
      {"a lone second half", {'a', 0xDFB7, 'b'}, u"ab"},
      {"a first half followed by a letter", {'a', 0xD842, 'b'}, u"ab"},
      {"beyond Unicode", {'a', 0x110000, 'b'}, u"ab"},
      {"then backspace", {'a', 0x1F600, vle_key::backspace}, u"a"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto e = make_edit(pdw_edit_style::undo);
    // The result is ignored because several rows send codes that are meant to be dropped; the
    // final text decides. In the backspace row the one key must remove both units of 0x1F600, or
    // half a character would stay behind "a".
    for (int32_t key : r.keys) (void)e->OnChar(key, 0);
    EXPECT_EQ(u16(e->GetText()), r.text);
    e->Destroy();
  }
}

TEST_F(edit_list_test, keystroke_refusal_and_exit_with_destruction) {
  fake_filler filler;
  auto e = make_edit(0);
  e->SetFillerNotify(&filler);
  // Text set by the program does not go through the keystroke callback: the count of one checked
  // below belongs to the typed 'c' alone.
  e->SetText(w16(u"ab"));
  e->SetSel(2, 2);
  // rc false: the filler made the edit itself, the window applies nothing.
  filler.on_stroke = [](bool& rc, bool&) { rc = false; };
  // A refused key still returns true, since the window has dealt with it; false would tell the
  // caller that the key is unused.
  EXPECT_TRUE(e->OnChar('c', 0));
  EXPECT_EQ(u16(e->GetText()), u"ab");
  ASSERT_EQ(filler.strokes.size(), 1u);
  EXPECT_TRUE(filler.strokes[0].from_edit);
  EXPECT_EQ(filler.strokes[0].change, u"c");
  EXPECT_EQ(filler.strokes[0].start, 2);
  EXPECT_EQ(filler.last_data, &window_data);
  // Backspace offers an empty change over the character before the caret.
  EXPECT_TRUE(e->OnChar(vle_key::backspace, 0));
  // Since 'c' was not applied, the caret is still at 2 and backspace covers 1 to 2. The fixed
  // indexes into strokes rely on every key in this test raising exactly one stroke.
  EXPECT_EQ(filler.strokes[1].change, u"");
  EXPECT_EQ(filler.strokes[1].start, 1);
  EXPECT_EQ(filler.strokes[1].end, 2);
  EXPECT_EQ(u16(e->GetText()), u"ab");
  // Delete is a key-down stroke.
  e->SetSel(0, 0);
  e->OnKeyDown(vle_key::del, 0);
  EXPECT_TRUE(filler.strokes[2].key_down);

  // A script that rebuilds the window: the filler destroys it inside the
  // call and sets exit; the window returns without touching itself (the
  // sanitizer run catches any use after free).
  filler.on_stroke = [&](bool&, bool& exit) {
    // This frees the window while its OnChar is still on the stack. The lambda holds the
    // unique_ptr by reference, so the outer variable becomes null, which the last check uses as
    // proof that the hook ran.
    e.reset();
    exit = true;
  };
  // The raw pointer is taken because the owner is emptied during the call. After OnChar returns it
  // dangles and must not be used again.
  CPDW_Edit* raw = e.get();
  EXPECT_TRUE(raw->OnChar('x', 0));
  EXPECT_EQ(e, nullptr);
}

TEST_F(edit_list_test, clipboard_password_no_copy_and_read_only) {
  auto e = make_edit(0);
  e->SetText(w16(u"hello world"));
  e->SetSel(0, 5);
  EXPECT_TRUE(e->CanCopy());
  e->CopyText();
  EXPECT_EQ(u16(sh.clipboard), u"hello");
  // Cuts positions 5 to 11, the " world" with its leading space, and so replaces the "hello"
  // copied before. Pasted at the front, it gives " worldhello".
  e->SetSel(5, 11);
  e->CutText();
  EXPECT_EQ(u16(sh.clipboard), u" world");
  EXPECT_EQ(u16(e->GetText()), u"hello");
  EXPECT_TRUE(e->CanPaste());
  e->SetSel(0, 0);
  e->PasteText();
  EXPECT_EQ(u16(e->GetText()), u" worldhello");
  e->Destroy();

  // Password and no-copy text never reaches the clipboard, nor an undo
  // description.
  for (uint32_t style : {pdw_edit_style::password, pdw_edit_style::nocopy}) {
    SCOPED_TRACE(style);
    sh.clipboard = w16(u"before");
    auto p = make_edit(style | pdw_edit_style::undo);
    edit_notify notify;
    p->SetEditNotify(&notify);
    // The text is typed rather than set, so that undo entries exist to be checked for the password
    // style; SetText would leave nothing to prove there.
    type(*p, u"pw");
    p->SelectAll();
    EXPECT_FALSE(p->CanCopy());
    EXPECT_FALSE(p->CanCut());
    p->CopyText();
    p->CutText();
    // The keyboard route is tried next to CopyText and CutText, because the shortcut has to
    // respect the same restriction as the direct calls.
    p->OnChar('C', pdw_mod::control);
    EXPECT_EQ(u16(sh.clipboard), u"before");
    EXPECT_EQ(u16(p->GetText()), u"pw");
    if (style == pdw_edit_style::password) {
      EXPECT_FALSE(notify.undo_texts.empty());
      for (const auto& d : notify.undo_texts) EXPECT_EQ(d.find(u'p'), std::u16string::npos);
    }
  }

  // Read-only: no change, but selection and copy.
  auto r = make_edit(pdw_flag::readonly);
  r->SetText(w16(u"fixed"));
  // Clipboard text is present on purpose: CanPaste can then be false only because of the read-only
  // flag. The writable edit at the end shows the opposite case, refused because the clipboard is
  // empty.
  sh.clipboard = w16(u"zzz");
  EXPECT_FALSE(r->CanPaste());
  r->PasteText();
  type(*r, u"ab");
  r->OnChar(vle_key::backspace, 0);
  EXPECT_EQ(u16(r->GetText()), u"fixed");
  r->SetSel(0, 3);
  r->CopyText();
  EXPECT_EQ(u16(sh.clipboard), u"fix");
  // An empty clipboard offers nothing to paste.
  auto w = make_edit(0);
  sh.clipboard = vl_widestring();
  EXPECT_FALSE(w->CanPaste());
}

TEST_F(edit_list_test, paste_is_capped_at_the_limit_and_the_script_sees_what_goes_in) {
  fake_filler filler;
  auto e = make_edit(0);
  // With a limit of 5 and "ab" already typed, three places are left, so "cdefgh" is cut to "cde"
  // before the filler is asked. Asking with the full text would let a script judge characters that
  // never go in.
  e->SetLimitChar(5);
  e->SetFillerNotify(&filler);
  type(*e, u"ab");
  sh.clipboard = w16(u"cdefgh");
  e->PasteText();
  EXPECT_EQ(u16(e->GetText()), u"abcde");
  // The last stroke is read because typing "a" and "b" recorded two strokes before the paste.
  EXPECT_EQ(filler.strokes.back().change, u"cde");
  EXPECT_TRUE(e->IsTextFull());
  // A comb of three cells takes three characters.
  auto c = make_edit(0, {0, 90, 0, 20});
  c->SetCharArray(3);
  type(*c, u"12345");
  EXPECT_EQ(u16(c->GetText()), u"123");
}

TEST_F(edit_list_test, context_menu_items_states_and_command) {
  auto e = make_edit(pdw_edit_style::undo);
  e->SetText(w16(u"menu text"));
  e->SetSel(0, 4);
  sh.clipboard = w16(u"clip");
  provider.can_undo = true;
  sh.menu_choice = pdw_menu::select_all;
  EXPECT_TRUE(e->OnRButtonUp({10, 10}, 0));
  ASSERT_EQ(sh.tracks, 1);
  EXPECT_EQ(sh.menus_destroyed, 1);
  std::vector<std::pair<int32_t, std::u16string>> ids;
  std::map<int32_t, bool> enabled;
  for (const auto& i : sh.tracked.items) {
    // Entries with id 0 carry no command and are skipped, so the comparison covers the eight
    // commands, their texts and their order.
    if (i.id == 0) continue;
    ids.push_back({i.id, i.text});
    enabled[i.id] = i.enabled;
  }
  const std::vector<std::pair<int32_t, std::u16string>> expected = {
      {32751, u"&Undo"},  {32752, u"&Redo"},   {32753, u"Cu&t"}, {32754, u"&Copy"},
      {32755, u"&Paste"}, {32756, u"&Delete"}, {32757, u"Clear"}, {32758, u"&Select All"}};
  EXPECT_EQ(ids, expected);
  // The map's operator[] adds a missing id as false, so a lookup cannot tell a disabled item from
  // an absent one; the comparison of ids before it shows that the items exist.
  EXPECT_TRUE(enabled[32751]);
  EXPECT_FALSE(enabled[32752]);
  EXPECT_TRUE(enabled[32754]);
  EXPECT_TRUE(enabled[32755]);
  // The chosen command ran.
  EXPECT_TRUE(e->IsTextFullySelected());
  // Undo goes through the provider.
  sh.menu_choice = pdw_menu::undo;
  e->OnRButtonUp({10, 10}, 0);
  EXPECT_EQ(provider.undos, 1);
  // A window destroyed while its menu is open is not touched afterwards.
  {
    // Stands in for a document script that closes the field while its menu is open. The base call
    // comes first so that a real choice is returned; the window then holds a command it must not
    // run, because it has been freed.
    struct destroying_handler : fake_system_handler {
      std::unique_ptr<CPDW_Edit>* victim = nullptr;
      int32_t TrackPopupMenu(RF_PopupMenu* menu, int x, int y, QWidget* w) override {
        const int32_t id = fake_system_handler::TrackPopupMenu(menu, x, y, w);
        victim->reset();
        return id;
      }
    } dh;
    dh.menu_choice = pdw_menu::select_all;
    PDW_CreateParam p = param({0, 200, 0, 20}, 0);
    p.system_handler = &dh;
    auto doomed = std::make_unique<CPDW_Edit>();
    doomed->Create(p);
    doomed->SetText(w16(u"gone"));
    dh.victim = &doomed;
    CPDW_Edit* raw = doomed.get();
    EXPECT_TRUE(raw->OnRButtonUp({10, 10}, 0));
    EXPECT_EQ(doomed, nullptr);
    // The menu has to be released even though the window is gone, so the code that opened it needs
    // the system handler without reading it from the freed window.
    EXPECT_EQ(dh.menus_destroyed, 1);
    dh.clipboard = vl_widestring();
  }
  // Without clipboard text Paste is disabled.
  sh.clipboard = vl_widestring();
  e->OnRButtonUp({10, 10}, 0);
  for (const auto& i : sh.tracked.items)
    if (i.id == pdw_menu::paste) {
      EXPECT_FALSE(i.enabled);
    }
}

TEST_F(edit_list_test, vertical_scroll_bar_follows_the_content) {
  auto e = make_edit(pdw_edit_style::multiline | pdw_edit_style::wordwrap | pdw_flag::vscroll, {0, 120, 0, 40});
  CPDW_ScrollBar* bar = e->GetVScrollBar();
  ASSERT_NE(bar, nullptr);
  // An empty text fits the 40 unit high view, so there is nothing to scroll. The words typed next
  // wrap at a width of 120 and outgrow the view, which gives the bar a range.
  EXPECT_FLOAT_EQ(bar->GetScrollMax(), 0);
  e->SetFocus();
  type(*e, u"one two three four five six seven eight nine ten eleven twelve");
  EXPECT_GT(bar->GetScrollMax(), 0);
  // The caret at the end scrolled the text: the bar shows it.
  EXPECT_GT(bar->GetScrollPos(), 0);
  bar->SetClickScroll(true);
  type(*e, u" and more words that push the caret well below the top lines");
  EXPECT_TRUE(bar->IsClickScroll());
  // Dragging the bar to the top scrolls the text back: the first line shows.
  std::string scrolled, top;
  e->GetAppearanceStream(scrolled);
  // Tests the way from the bar to the text, where the checks above tested from text to bar. The
  // changed appearance stream proves that the visible lines moved and not just the stored
  // position.
  bar->SetScrollPos(0);
  EXPECT_FLOAT_EQ(e->GetEdit()->GetScrollPos().y, 0);
  e->GetAppearanceStream(top);
  EXPECT_NE(scrolled, top);
  EXPECT_FALSE(e->GetCaret()->IsCaretShown());  // the caret is below the view
  // Input-method state is kept as set.
  e->SetImeState(true, 7);
  EXPECT_TRUE(e->GetImeFlag());
  EXPECT_EQ(e->GetImeValue(), 7);
}

TEST_F(edit_list_test, list_box_selection_keys_and_reports) {
  fake_filler filler;
  CPDW_ListBox list;
  list.Create(param({0, 100, 0, 45}, 0));
  list.SetFillerNotify(&filler);
  for (const char16_t* t : {u"alpha", u"beta", u"gamma", u"delta", u"epsilon", u"zeta"}) list.AddString(w16(t));
  EXPECT_EQ(list.GetCount(), 6);
  EXPECT_EQ(list.GetCurSel(), -1);
  list.Select(1);
  EXPECT_EQ(list.GetCurSel(), 1);
  list.Select(17);  // out of range: nothing changes
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_TRUE(filler.list_changes.empty());

  // The rows run in order and each starts from the selection the previous one left: from 1, Down
  // gives 2, Up 1, End 5, Home 0, Page Down 3 and Page Up 0. Reordering them changes the expected
  // values.
  struct key_case {
    int32_t key;
    int32_t expected;
  } keys[] = {{vle_key::down, 2}, {vle_key::up, 1}, {vle_key::end, 5}, {vle_key::home, 0},
              {CPDW_ListBox::key_page_down, 3}, {CPDW_ListBox::key_page_up, 0}};
  for (const key_case& k : keys) {
    SCOPED_TRACE(k.key);
    EXPECT_TRUE(list.OnKeyDown(k.key, 0));
    EXPECT_EQ(list.GetCurSel(), k.expected);
  }
  // Six keys give six reports. The earlier Select calls gave none, so the filler hears of a change
  // made by a key but not of one made by the program.
  EXPECT_EQ(filler.list_changes.size(), 6u);
  EXPECT_FALSE(filler.list_changes[0]);  // fromEdit 0
  EXPECT_FALSE(filler.strokes[0].from_edit);
  // The change text is the row about to be selected, not the current one: Down from "beta" offers
  // "gamma".
  EXPECT_EQ(filler.strokes[0].change, u"gamma");
  // Paging scrolled the caret into view and back.
  EXPECT_EQ(list.GetTopVisibleIndex(), 0);
  list.OnKeyDown(vle_key::end, 0);
  EXPECT_GT(list.GetTopVisibleIndex(), 0);
  // A refused keystroke leaves the selection.
  filler.on_stroke = [](bool& rc, bool&) { rc = false; };
  list.OnKeyDown(vle_key::home, 0);
  EXPECT_EQ(list.GetCurSel(), 5);
  // The same filler serves the second list, so the refusal has to be lifted or Space would toggle
  // nothing there.
  filler.on_stroke = nullptr;

  // Multiple selection: keys move the caret, Space toggles.
  CPDW_ListBox multi;
  multi.Create(param({0, 100, 0, 45}, CPDW_ListBox::style_multiple));
  multi.SetFillerNotify(&filler);
  for (const char16_t* t : {u"a", u"b", u"c"}) multi.AddString(w16(t));
  multi.SetCaret(0);
  multi.OnKeyDown(vle_key::down, 0);
  EXPECT_EQ(multi.GetCaret(), 1);
  EXPECT_FALSE(multi.IsItemSelected(1));
  EXPECT_TRUE(multi.OnChar(' ', 0));
  multi.OnKeyDown(vle_key::down, 0);
  EXPECT_TRUE(multi.OnChar(' ', 0));
  EXPECT_TRUE(multi.IsItemSelected(1));
  EXPECT_TRUE(multi.IsItemSelected(2));
  EXPECT_TRUE(multi.OnChar(' ', 0));
  EXPECT_FALSE(multi.IsItemSelected(2));
  // In a multiple-selection list the result follows the caret, not the selection: it is 2 although
  // row 2 was just switched off and row 1 is still selected.
  EXPECT_EQ(multi.GetCurSel(), 2);  // the caret item
}

// The widget's generated normal appearance drawn through the renderer.
void draw_generated(pdf_document* doc, pdf_object_dictionary* widget, test_device& dev, const vl_matrix& m) {
  // Follows the widget's AP entry to its N stream. The null check below returns from this helper
  // alone, so the calling test goes on and compares against a device that was never drawn on.
  pdf_object_stream* normal =
      pdf_as_stream(pdf_object_dictionary::get_element_value(pdf_object_dictionary::get_dict(widget, "AP"), "N"));
  ASSERT_NE(normal, nullptr);
  // The context gets the stream's own resources, because the font names in the content are looked
  // up there. The bytes are then passed on as stored, without a decoding step, which suits a
  // stream the generator has just written.
  pdf_render_context ctx(doc, pdf_object_dictionary::get_dict(normal->dict, "Resources"), nullptr);
  ctx.draw_content(&dev.device, reinterpret_cast<const char*>(normal->data_buffer), int32_t(normal->data_length), &m);
}

// Turns a text widget into a combo box (options one, "Hello field", the
// second chosen) or a list box (one, two, three, the second selected).
void make_choice(pdf_object_dictionary* w, bool combo) {
  using widgettest::b;
  (void)pdf_object_dictionary::set_at_name(w, "FT", b("Ch"));
  // The flag makes the choice field a combo box; without it the same field type is a list box.
  if (combo) (void)pdf_object_dictionary::set_at_integer(w, "Ff", 0x20000);
  pdf_object_array* opt = pdf_new_array();
  for (const char* t : combo ? std::vector<const char*>{"one", "Hello field"} : std::vector<const char*>{"one", "two", "three"})
    (void)pdf_object_array::add_string(opt, b(t));
  (void)pdf_object_dictionary::set_at(w, "Opt", opt);
  (void)pdf_object_dictionary::set_at_string(w, "V", b(combo ? "Hello field" : "two"));
  // The indexes in "I" start at zero, so 1 means the second option. It has to agree with the "V"
  // text set before it.
  pdf_object_array* sel = pdf_new_array();
  (void)pdf_object_array::add_integer(sel, 1);
  (void)pdf_object_dictionary::set_at(w, "I", sel);
}

// Mean absolute difference per colour channel, from 0 for equal pictures to 255. On 120 by 20
// pixels the divisor is 7200, so one black pixel against white adds 765 / 7200, about 0.11; under
// a limit of 1.0, nine such pixels pass and ten fail.
double mean_difference(const test_device& a, const test_device& b, int w, int h) {
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int shift : {0, 8, 16}) sum += std::abs(int(a.at(x, y) >> shift & 0xFF) - int(b.at(x, y) >> shift & 0xFF));
  return sum / (w * h * 3);
}

TEST_F(edit_list_test, unfocused_windows_draw_like_the_generated_appearances) {
  struct field_case {
    const char* what;
    int32_t kind;
  } cases[] = {{"text", pdf_vt_appearance_text}, {"list", pdf_vt_appearance_list}, {"combo", pdf_vt_appearance_combo}};
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new form for each case keeps the fields and appearances of the previous one out of the
    // comparison.
    make_form();
    pdf_object_dictionary* w = text_widget("f", vl_float_rect(0, 120, 0, c.kind == pdf_vt_appearance_list ? 50 : 20),
                                           c.kind == pdf_vt_appearance_list ? nullptr : "Hello field");
    if (c.kind != pdf_vt_appearance_text) {
      make_choice(w, c.kind == pdf_vt_appearance_combo);
    }
    pdf_interform* form = load_form();
    // The generator has to run before draw_generated, which reads the appearance it stores in the
    // widget.
    ASSERT_NE(pdf_generate_vt_appearance(&m->doc, form, w, c.kind), nullptr);
    // The window keeps a pointer to this map. The windows below live in inner scopes, so they are
    // gone before the map is destroyed.
    CRF_FontMap fmap(form, w, "N");
    fmap.Initialize();
    PDW_CreateParam p = param(vl_float_rect(0, 120, 0, c.kind == pdf_vt_appearance_list ? 50.f : 20.f),
                              pdw_flag::border);
    p.font_map = &fmap;
    const int h = c.kind == pdf_vt_appearance_list ? 50 : 20;
    // Window space has y growing upwards and the device has row 0 at the top, so both pictures are
    // drawn through the same flip. In the list case, device row 20 of 50 lies at about height 30
    // in the window.
    const vl_matrix flip = flip_matrix(float(h));
    test_device drawn(120, h), expected(120, h);
    draw_generated(&m->doc, w, expected, flip);
    if (c.kind == pdf_vt_appearance_text) {
      CPDW_Edit e;
      p.flags |= pdw_edit_style::middle;  // as the text filler sets a single line
      e.Create(p);
      e.SetText(w16(u"Hello field"));
      e.DrawAppearance(&drawn.device, &flip);
    } else if (c.kind == pdf_vt_appearance_list) {
      CPDW_ListBox l;
      l.Create(p);
      for (const char16_t* t : {u"one", u"two", u"three"}) l.AddString(w16(t));
      l.Select(1);
      l.DrawAppearance(&drawn.device, &flip);
      // The selected row is dark blue with white text.
      EXPECT_EQ(drawn.at(110, 20), 0x003371u);
    } else {
      CPDW_ComboBox cb;
      cb.Create(p);
      for (const char16_t* t : {u"one", u"Hello field"}) cb.AddString(w16(t));
      // Adding strings selects nothing. Without the SetSelect call the combo box would draw an
      // empty line and differ from the generated one.
      EXPECT_EQ(cb.GetSelect(), -1);
      cb.SetSelect(1);
      EXPECT_EQ(u16(cb.GetText()), u"Hello field");
      cb.DrawAppearance(&drawn.device, &flip);
    }
    EXPECT_LE(mean_difference(drawn, expected, 120, h), 1.0);
  }
}

// Background and border by style against the engine's generator. The
// generator draws "D" solid and a beveled field's dark band in gray 0.5
// whatever the background, where the windows follow the reader's builder
// (dash 3 3, the background halved): dashed is left out and the beveled
// case has a white background, whose half is that gray.
TEST_F(edit_list_test, bordered_text_fields_draw_like_the_generated_appearances) {
  using widgettest::b;
  struct style_case {
    const char* name;
    int32_t style;
    bool white;
  } styles[] = {{"S", pdf_border_solid, false}, {"B", pdf_border_beveled, true},
                {"I", pdf_border_inset, false}, {"U", pdf_border_underline, false}};
  for (const style_case& c : styles) {
    SCOPED_TRACE(c.name);
    make_form();
    pdf_object_dictionary* w = text_widget("f", vl_float_rect(0, 120, 0, 24), "Bordered");
    pdf_object_dictionary* mk = pdf_new_dictionary();
    pdf_object_array* bg = pdf_new_array();
    // The background is yellow, or white for the beveled case. These colours and the width of 2
    // are repeated in the creation parameters below; the two sets must be changed together, or the
    // pictures differ for a reason unrelated to drawing.
    for (float v : {1.0f, 1.0f, c.white ? 1.0f : 0.0f}) (void)pdf_object_array::add_number(bg, v);
    pdf_object_array* bc = pdf_new_array();
    for (float v : {0.0f, 0.0f, 1.0f}) (void)pdf_object_array::add_number(bc, v);
    (void)pdf_object_dictionary::set_at(mk, "BG", bg);
    (void)pdf_object_dictionary::set_at(mk, "BC", bc);
    (void)pdf_object_dictionary::set_at(w, "MK", mk);
    pdf_object_dictionary* bs = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_integer(bs, "W", 2);
    (void)pdf_object_dictionary::set_at_name(bs, "S", b(c.name));
    (void)pdf_object_dictionary::set_at(w, "BS", bs);
    pdf_interform* form = load_form();
    ASSERT_NE(pdf_generate_vt_appearance(&m->doc, form, w, pdf_vt_appearance_text), nullptr);
    CRF_FontMap fmap(form, w, "N");
    fmap.Initialize();
    PDW_CreateParam p = param(vl_float_rect(0, 120, 0, 24),
                              pdw_flag::border | pdw_flag::background | pdw_edit_style::middle);
    p.font_map = &fmap;
    p.background_color = CPDW_Color(CPDW_Color::kind_rgb, 1, 1, c.white ? 1.0f : 0.0f);
    p.border_color = CPDW_Color(CPDW_Color::kind_rgb, 0, 0, 1);
    p.border_style = c.style;
    p.border_width = 2;
    CPDW_Edit e;
    e.Create(p);
    e.SetText(w16(u"Bordered"));
    const vl_matrix flip = flip_matrix(24);
    test_device drawn(120, 24), expected(120, 24);
    draw_generated(&m->doc, w, expected, flip);
    e.DrawAppearance(&drawn.device, &flip);
    EXPECT_LE(mean_difference(drawn, expected, 120, 24), 1.0);
    // Compared exactly because the mean can hide a slightly wrong fill: a blue channel off by 3
    // across the whole picture still averages 1.0 and passes.
    EXPECT_EQ(drawn.at(60, 4), expected.at(60, 4));
  }
}

// Comb cells and automatic size as the text filler sets them, against the
// generator's comb field (MaxLen 6, font size 0 in the DA).
TEST_F(edit_list_test, comb_and_automatic_size_draw_like_the_generated_appearance) {
  make_form();
  (void)pdf_object_dictionary::set_at_string(m->acroform, "DA", widgettest::b("/Helv 0 Tf 0 g"));
  // The flag value marks the field as a comb and the last argument is its maximum length, so the
  // generator divides the width into six cells. SetCharArray(6) gives the window the same
  // division.
  pdf_object_dictionary* w = text_widget("c", vl_float_rect(0, 122, 0, 20), "12345", 0x1000000, 6);
  pdf_interform* form = load_form();
  ASSERT_NE(pdf_generate_vt_appearance(&m->doc, form, w, pdf_vt_appearance_text), nullptr);
  CRF_FontMap fmap(form, w, "N");
  fmap.Initialize();
  PDW_CreateParam p = param(vl_float_rect(0, 122, 0, 20), pdw_flag::border | pdw_flag::auto_font_size |
                                                             pdw_edit_style::middle | pdw_edit_style::comb);
  p.font_map = &fmap;
  p.font_size = 0;
  CPDW_Edit e;
  e.Create(p);
  e.SetCharArray(6);
  e.SetText(w16(u"12345"));
  const vl_matrix flip = flip_matrix(20);
  test_device drawn(122, 20), expected(122, 20);
  draw_generated(&m->doc, w, expected, flip);
  e.DrawAppearance(&drawn.device, &flip);
  EXPECT_LE(mean_difference(drawn, expected, 122, 20), 1.0);
  // Typing fills the last cell and no more.
  e.SetSel(5, 5);
  type(e, u"67");
  EXPECT_EQ(u16(e.GetText()), u"123456");
  EXPECT_TRUE(e.IsTextFull());
}

TEST_F(edit_list_test, combo_box_pops_up_where_the_filler_says_and_reports_the_choice) {
  fake_filler filler;
  CPDW_ComboBox cb;
  // The closed box occupies heights 100 to 120, which leaves room below it for the list. A list
  // opened below has its top at 100, and one opened above has its bottom at 120.
  cb.Create(param({0, 120, 100, 120}, CPDW_ComboBox::style_editable));
  cb.SetFillerNotify(&filler);
  // The filler is attached to the combo box alone; both child windows must receive it, or keys in
  // the line and choices in the list would go unreported.
  EXPECT_EQ(cb.GetEdit()->GetFillerNotify(), &filler);
  EXPECT_EQ(cb.GetList()->GetFillerNotify(), &filler);
  for (const char16_t* t : {u"red", u"green", u"blue"}) cb.AddString(w16(t));
  cb.SetSelect(9);
  EXPECT_EQ(cb.GetSelect(), -1);

  struct side_case {
    int32_t side;
    float bottom, top;
  } sides[] = {{0, 100 - 0, 100}, {1, 120, 120}};
  for (const side_case& s : sides) {
    SCOPED_TRACE(s.side);
    filler.popup_side = s.side;
    EXPECT_TRUE(cb.OnLButtonDown({115, 110}, 0));  // the drop button
    ASSERT_TRUE(cb.IsPopup());
    const vl_float_rect r = cb.GetList()->GetWindowRect();
    if (s.side == 0) EXPECT_FLOAT_EQ(r.top, 100);
    else EXPECT_FLOAT_EQ(r.bottom, 120);
    EXPECT_GT(filler.max_h, filler.min_h);
    EXPECT_EQ(filler.last_data, &window_data);
    cb.OnLButtonUp({115, 110}, 0);
    // The list is closed again so that the next click on the button opens it, on the side just
    // set.
    cb.SetPopup(false);
  }
  // Open below and choose the second row.
  filler.popup_side = 0;
  cb.OnLButtonDown({115, 110}, 0);
  cb.OnLButtonUp({115, 110}, 0);
  ASSERT_TRUE(cb.IsPopup());
  const vl_float_rect r = cb.GetList()->GetClientRect();
  const float row = cb.GetList()->GetItemHeight(0);
  // Row 0 reaches from the top down one row height and row 1 down to two, so 1.5 heights hits the
  // middle of the second row. The point lies below the closed box and is given to the combo box,
  // which has to pass it on to its list.
  EXPECT_TRUE(cb.OnLButtonDown({20, r.top - row * 1.5f}, 0));
  EXPECT_FALSE(cb.IsPopup());
  EXPECT_EQ(cb.GetSelect(), 1);
  EXPECT_EQ(u16(cb.GetText()), u"green");
  // One report for the whole test: opening and closing the list and the out-of-range SetSelect
  // raise none.
  ASSERT_EQ(filler.list_changes.size(), 1u);
  // Typing goes to the editable line.
  cb.SetFocus();
  cb.GetEdit()->SetSel(5, 5);
  cb.OnChar('!', 0);
  EXPECT_EQ(u16(cb.GetText()), u"green!");
}

TEST_F(edit_list_test, a_window_tree_draws_into_a_form_xobject) {
  auto e = make_edit(pdw_flag::background | pdw_edit_style::middle, {0, 120, 0, 20});
  e->SetBackgroundColor(CPDW_Color(CPDW_Color::kind_rgb, 0, 0, 1));
  e->SetText(w16(u"In the form"));
  pdf_object_dictionary* dict = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_name(dict, "Subtype", widgettest::b("Form"));
  (void)pdf_object_dictionary::set_at_rect(dict, "BBox", vl_float_rect(0, 120, 0, 20));
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, dict);
  dict->parent = stream;
  ASSERT_NE(m->doc.add_indirect_object(stream), 0u);
  {
    pdf_form_xobject form(&m->doc, nullptr, stream);
    // The matrix shifts the content 5 units to the right in form space; window and form otherwise
    // share their scale and origin.
    ASSERT_TRUE(e->DrawToForm(&form, vl_matrix(1, 0, 0, 1, 5, 0)));
    EXPECT_GE(form.get_object_count(), 2);  // the background and the text
    pdf_content_generator generator(&form);
    // Turns the page objects back into content bytes in the stream, which the checks after this
    // block read. It therefore has to run before the objects are released.
    ASSERT_TRUE(generator.generate_content());
    form.release_objects();
  }
  const std::string content(reinterpret_cast<char*>(stream->data_buffer), size_t(stream->data_length));
  // Finding the whole string shows that the text was written in one piece with readable codes, not
  // split glyph by glyph.
  EXPECT_NE(content.find("(In the form)"), std::string::npos) << content;
  pdf_object_dictionary* fonts =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(stream->dict, "Resources"), "Font");
  EXPECT_NE(fonts, nullptr);
}

TEST_F(edit_list_test, focused_edit_shows_caret_and_selection_and_host_grab_matches) {
  // Qt needs an application object before a QWidget can be created, and the host further down is
  // one.
  EnsureApplication();
  auto e = make_edit(0, {0, 120, 0, 20});
  e->SetText(w16(u"Selected"));
  e->SetFocus();
  e->SetSel(0, 8);
  const vl_matrix flip = flip_matrix(20);
  test_device dev(120, 20);
  e->DrawAppearance(&dev.device, &flip);
  // Selection fill over white: a bluish tint where there is no glyph.
  bool tinted = false;
  // Row 4 is searched from x 2 to 39 until a pixel has blue more than 40 above red. Black glyphs
  // and white paper have equal channels, so only the selection fill can pass.
  for (int x = 2; x < 40 && !tinted; ++x) {
    const uint32_t c = dev.at(x, 4);
    tinted = (c & 0xFF) > ((c >> 16) & 0xFF) + 40;
  }
  EXPECT_TRUE(tinted);
  e->SetSel(8, 8);
  test_device caret(120, 20);
  e->DrawAppearance(&caret.device, &flip);
  vl_float_point top, bottom;
  e->GetCaretPoints(top, bottom);
  // The flip leaves x alone and the window starts at 0, so the caret's window x is also its device
  // column. Row 10 is half way down the 20 rows, between the caret's ends.
  EXPECT_EQ(caret.at(int(top.x), 10), 0x000000u);

  // The same through a host widget.
  QImage image(120, 20, QImage::Format_ARGB32);
  image.fill(Qt::white);
  vl_dib dib;
  // The bitmap is laid over the QImage's own memory with its row length, so drawing on the device
  // fills the image directly. The image has to outlive both the bitmap and the device.
  ASSERT_TRUE(dib.create(120, 20, VL_DIB_ARGB, image.bits(), image.bytesPerLine()));
  vl_render_device device;
  ASSERT_TRUE(device.attach(&dib, 0, 0, nullptr, false));
  e->DrawAppearance(&device, &flip);
  QWidget host;
  host.resize(120, 20);
  class painter : public QObject {
   public:
    painter(QWidget* w, const QImage* img) : w_(w), img_(img) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* ev) override {
      // Returning true ends the event here, so the widget's own painting cannot cover the image.
      // The QPainter is a temporary that is finished at the end of its statement, before the paint
      // event returns, as Qt requires.
      if (ev->type() == QEvent::Paint) {
        QPainter(w_).drawImage(0, 0, *img_);
        return true;
      }
      return false;
    }
    QWidget* w_;
    const QImage* img_;
  } paint(&host, &image);
  // The grab is brought to a known 32-bit format, and the mask in the comparison drops the alpha
  // byte, so colours alone are compared. ASSERT stops at the first differing pixel instead of
  // printing up to 2400 failures.
  const QImage grabbed = host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 120; ++x) ASSERT_EQ(grabbed.pixel(x, y) & 0xFFFFFF, caret.at(x, y)) << x << "," << y;
  e->KillFocus();
  EXPECT_FALSE(e->GetCaret()->IsCaretShown());
}

}  // namespace
