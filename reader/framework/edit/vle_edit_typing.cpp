// The interactive part of the edit engine: caret, selection, typing,
// deletion, movement, undo and redo, scrolling and the window's reports.
#include <algorithm>
#include <cmath>

#include "reader/framework/edit/vle_edit.h"
#include "reader/framework/edit/vle_fontmap.h"

namespace {

bool is_high(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Breaks are held in the text as a lone '\n', so CR needs no test here; 0x3000 is the full-width
// blank of CJK text.
bool is_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == 0x3000; }

// A paste without a character limit stops here.
constexpr int32_t paste_cap = 1 << 20;
// Longer insertions set the whole text at once.
constexpr size_t bulk_insert = 256;

}  // namespace

// ---- text access

bool CVLE_Edit::Locate(int32_t index, int32_t& section, int32_t& word) const {
  if (!vt_ || index < 0) return false;
  int32_t d = 0;
  for (int32_t s = 0; s < vt_->get_section_count(); ++s) {
    const pdf_vt_section* sec = vt_->get_section(s);
    const int32_t n = sec ? sec->get_word_count() : 0;
    if (index <= d + n) {
      section = s;
      word = index - d;
      return true;
    }
    // The extra one is the section's break, which takes up an index of its own.
    d += n + 1;
  }
  return false;
}

char16_t CVLE_Edit::CharAt(int32_t index) const {
  int32_t s = 0, w = 0;
  if (!Locate(index, s, w)) return 0;
  const pdf_vt_section* sec = vt_->get_section(s);
  if (w < sec->get_word_count()) return sec->get_word(w)->ch;
  // A word index equal to the count is the break after the section, but the last section has none,
  // so the end of the text reads as 0.
  return s + 1 < vt_->get_section_count() ? u'\n' : 0;
}

// Finds the start once and then steps along, instead of a search from the first section for every
// character. An end beyond the text stops at its last character; each break comes out as one '\n'.
std::u16string CVLE_Edit::TextRange(int32_t begin, int32_t end) const {
  std::u16string out;
  int32_t s = 0, w = 0;
  if (!Locate(begin, s, w)) return out;
  for (int32_t i = begin; i < end; ++i) {
    const pdf_vt_section* sec = vt_->get_section(s);
    if (!sec) break;
    if (w < sec->get_word_count()) {
      out.push_back(sec->get_word(w)->ch);
      ++w;
    } else {
      if (s + 1 >= vt_->get_section_count()) break;
      out.push_back(u'\n');
      ++s;
      w = 0;
    }
  }
  return out;
}

// Each break becomes two characters here, so the result can be longer than GetTotalChars, and
// caret or selection indexes do not fit it once the text has a break.
vl_widestring CVLE_Edit::GetText() const {
  std::u16string text = TextRange(0, GetTotalChars());
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'\n') out.push_back(u'\r');
    out.push_back(c);
  }
  return vl_widestring(vl_widestring_view(out.data(), static_cast<int32_t>(out.size())));
}

int32_t CVLE_Edit::GetTotalChars() const { return vt_ ? std::max(vt_->get_total_chars(), 0) : 0; }

// True when the index lies between the two halves of a surrogate pair, a place where neither the
// caret nor an end of a change may rest.
bool CVLE_Edit::InsidePair(int32_t index) const {
  return index > 0 && index < GetTotalChars() && is_high(CharAt(index - 1)) && is_low(CharAt(index));
}

int32_t CVLE_Edit::StepLeft(int32_t index) const {
  if (index <= 0) return 0;
  --index;
  // For "a" followed by a pair, the valid indexes are 0, 1 and 3: a step left from 3 lands on 2,
  // inside the pair, and goes on to 1.
  return InsidePair(index) ? index - 1 : index;
}

int32_t CVLE_Edit::StepRight(int32_t index) const {
  const int32_t total = GetTotalChars();
  if (index >= total) return total;
  ++index;
  return InsidePair(index) ? index + 1 : index;
}

// 0 blank or break, 1 a Latin word's character, 2 any other character (a
// word of its own, as CJK characters are).
int32_t CVLE_Edit::CharClass(char16_t ch) const {
  // Blanks are tested first, so a blank never counts as part of a word, whatever the provider
  // says. Without a provider every other character is class 2, and word moves go one character at
  // a time.
  if (is_space(ch)) return 0;
  if (provider_ && provider_->is_latin_word_char(ch)) return 1;
  return 2;
}

// Passes the word under the index and then the blanks behind it, so it stops where the next word
// starts: in "ab  cd", 0 goes to 4. Starting on a blank, it passes the blanks only.
int32_t CVLE_Edit::WordRight(int32_t index) const {
  const int32_t total = GetTotalChars();
  if (index >= total) return total;
  const int32_t kind = CharClass(CharAt(index));
  if (kind == 1) {
    while (index < total && CharClass(CharAt(index)) == 1) index = StepRight(index);
  } else if (kind == 2) {
    index = StepRight(index);
  }
  while (index < total && CharClass(CharAt(index)) == 0) index = StepRight(index);
  return index;
}

// The mirror of WordRight: blanks before the index are passed first, then one word, which stops at
// the word's start. In "ab  cd", 4 goes back over the blanks to 2 and then to 0.
int32_t CVLE_Edit::WordLeft(int32_t index) const {
  while (index > 0 && CharClass(CharAt(index - 1)) == 0) index = StepLeft(index);
  if (index <= 0) return 0;
  const int32_t before = StepLeft(index);
  // A character outside Latin words is a word by itself, so one step is enough.
  if (CharClass(CharAt(before)) != 1) return before;
  while (index > 0 && CharClass(CharAt(StepLeft(index))) == 1) index = StepLeft(index);
  return index;
}

// ---- settings of the interactive layout

void CVLE_Edit::SetNotify(IVLE_Notify* notify) { notify_ = notify; }

void CVLE_Edit::SetCaretVisible(bool visible) {
  caret_visible_ = visible;
  ReportCaret();
}

void CVLE_Edit::AfterLayoutChange(bool refresh) {
  if (!vt_) return;
  Relayout();
  // The caret's index survives a new layout, but its line may not, as the text can wrap elsewhere;
  // the place is derived again before anything measures the caret.
  caret_place_ = vt_->index_to_place(caret_);
  ScrollToCaret();
  if (refresh) {
    ReportChange();
    ReportCaret();
  }
}

void CVLE_Edit::SetCharSpace(float space, bool refresh) {
  if (!vt_) return;
  vt_->char_space = space;
  AfterLayoutChange(refresh);
}

void CVLE_Edit::SetHorzScale(int32_t percent, bool refresh) {
  if (!vt_) return;
  vt_->horizontal_scale = percent;
  AfterLayoutChange(refresh);
}

void CVLE_Edit::SetLineLeading(float leading, bool refresh) {
  if (!vt_) return;
  vt_->line_leading = leading;
  AfterLayoutChange(refresh);
}

// ---- selection and caret

void CVLE_Edit::SetSel(int32_t begin, int32_t end) {
  const int32_t total = GetTotalChars();
  // Only two negative ends remove the selection. A negative end alone means the end of the text,
  // so (3, -1) selects from 3 onward, and a negative begin alone is taken as 0.
  if (begin < 0 && end < 0) {
    SelectNone();
    return;
  }
  begin = std::clamp(begin, 0, total);
  end = std::clamp(end < 0 ? total : end, 0, total);
  // Ends inside a surrogate pair move outward.
  if (begin <= end) {
    if (InsidePair(begin)) --begin;
    if (InsidePair(end)) ++end;
  } else {
    if (InsidePair(begin)) ++begin;
    if (InsidePair(end)) --end;
  }
  // The first argument becomes the fixed end and the second the caret, so SetSel(5, 2) selects the
  // same text as SetSel(2, 5) but leaves the caret at 2. Equal ends only place the caret.
  anchor_ = begin == end ? -1 : begin;
  caret_ = end;
  caret_place_ = vt_ ? vt_->index_to_place(caret_) : pdf_vt_place();
  ScrollToCaret();
  ReportCaret();
}

void CVLE_Edit::GetSel(int32_t& begin, int32_t& end) const {
  // Gives the ends in rising order whichever way the selection was made, or -1 for both without
  // one; callers test begin < 0.
  if (anchor_ < 0 || anchor_ == caret_) {
    begin = end = -1;
    return;
  }
  begin = std::min(anchor_, caret_);
  end = std::max(anchor_, caret_);
}

void CVLE_Edit::SelectAll() {
  const int32_t total = GetTotalChars();
  if (total == 0) {
    SelectNone();
    return;
  }
  SetSel(0, total);
}

void CVLE_Edit::SelectNone() {
  anchor_ = -1;
  ReportCaret();
}

bool CVLE_Edit::IsSelected() const { return anchor_ >= 0 && anchor_ != caret_; }

bool CVLE_Edit::IsTextFullySelected() const {
  int32_t b = 0, e = 0;
  GetSel(b, e);
  return IsSelected() && b == 0 && e == GetTotalChars();
}

vl_widestring CVLE_Edit::GetSelText() const {
  int32_t b = 0, e = 0;
  GetSel(b, e);
  if (b < 0) return vl_widestring();
  std::u16string text = TextRange(b, e), out;
  for (char16_t c : text) {
    if (c == u'\n') out.push_back(u'\r');
    out.push_back(c);
  }
  return vl_widestring(vl_widestring_view(out.data(), static_cast<int32_t>(out.size())));
}

int32_t CVLE_Edit::GetCaret() const { return caret_; }

void CVLE_Edit::SetCaret(int32_t index) {
  index = std::clamp(index, 0, GetTotalChars());
  if (InsidePair(index)) --index;
  MoveTo(index, false);
}

// The common path of the caret moves. The place matters at a wrap, where the end of one line and
// the start of the next share one index: a caller that knows the line passes its place, otherwise
// the layout picks one from the index.
void CVLE_Edit::MoveTo(int32_t index, bool extend, const pdf_vt_place* place) {
  if (!vt_) return;
  if (extend) {
    // The anchor is taken from the old caret, so this has to come before caret_ is overwritten; an
    // anchor already set stays where it is while the selection grows or shrinks.
    if (anchor_ < 0) anchor_ = caret_;
  } else {
    anchor_ = -1;
  }
  // A hit or line search can fall between the halves of a pair: the caret
  // goes before the pair.
  if (InsidePair(index)) {
    --index;
    // The given place belongs to the index inside the pair and no longer matches, so it is looked
    // up again.
    place = nullptr;
  }
  caret_ = index;
  caret_place_ = place ? *place : vt_->index_to_place(index);
  // A selection shrunk back to nothing is dropped. The next extending move starts again from the
  // caret, which is the same index.
  if (anchor_ == caret_) anchor_ = -1;
  ScrollToCaret();
  ReportCaret();
}

// The caret's baseline point and its line's ascent and descent, before the
// alignment and scroll offsets.
void CVLE_Edit::CaretPoint(float& x, float& y, float& ascent, float& descent) const {
  x = y = ascent = descent = 0;
  if (!vt_ || !vt_->initialized) return;
  pdf_vt_iterator* it = vt_->get_iterator();
  if (!it) return;
  it->set_place(caret_place_);
  pdf_vt_line_desc line;
  if (it->get_line(line)) {
    x = line.x;
    y = line.y;
    ascent = line.ascent;
    descent = line.descent;
  } else {
    // Without a line to measure, the caret stands at the plate's top left, one ascent below the
    // top edge, with the metrics of font 0.
    x = vt_->plate.left;
    y = vt_->plate.top - vt_->provider_ascent(0, vt_->font_size);
    ascent = vt_->provider_ascent(0, vt_->font_size);
    descent = vt_->provider_descent(0, vt_->font_size);
  }
  pdf_vt_word_desc word;
  // A place names the character before the caret, so the caret stands at that character's right
  // edge. Word -1 means the start of the line, where the line's own x already fits.
  if (caret_place_.word >= 0 && it->get_word(word)) {
    x = word.x + word.width;
    y = word.y;
  }
}

void CVLE_Edit::GetCaretPoints(vl_float_point& top, vl_float_point& bottom) const {
  float x = 0, y = 0, ascent = 0, descent = 0;
  CaretPoint(x, y, ascent, descent);
  // The layout's coordinates know neither alignment nor scroll; both are added here, and
  // IndexAtPoint takes the same two off again for a point coming in.
  const float dx = scroll_.x, dy = GetVerticalOffset() + scroll_.y;
  top = {x + dx, y + ascent + dy};
  bottom = {x + dx, y + descent + dy};
}

std::vector<vl_float_rect> CVLE_Edit::GetSelectionRects() const {
  std::vector<vl_float_rect> rects;
  int32_t b = 0, e = 0;
  GetSel(b, e);
  if (b < 0 || !vt_ || !vt_->initialized) return rects;
  pdf_vt_iterator* it = vt_->get_iterator();
  if (!it) return rects;
  const float dx = scroll_.x, dy = GetVerticalOffset() + scroll_.y;
  pdf_vt_place place = vt_->index_to_place(b);
  const pdf_vt_place end = vt_->index_to_place(e);
  while (place < end) {
    // A place stands behind its character, so the step comes before the measuring: the first place
    // reached from b is that of the first selected character.
    const pdf_vt_place next = vt_->get_next_place(place);
    // Ends the walk if the layout gives no later place, which would otherwise repeat forever.
    if (!(place < next)) break;
    place = next;
    it->set_place(place);
    pdf_vt_word_desc word;
    pdf_vt_line_desc line;
    // A place without a character, such as the start of a section reached over a break, has
    // nothing to draw.
    if (!it->get_word(word) || !it->get_line(line)) continue;
    const vl_float_rect r(word.x + dx, word.x + word.width + dx, line.y + line.descent + dy, line.y + line.ascent + dy);
    // A character on the same bottom edge that starts within half a unit of the last rectangle's
    // right edge widens it; any other begins a new rectangle.
    if (!rects.empty() && std::fabs(rects.back().bottom - r.bottom) < pdf_vt::tolerance &&
        std::fabs(rects.back().right - r.left) < 0.5f) {
      rects.back().right = r.right;
    } else {
      rects.push_back(r);
    }
  }
  return rects;
}

// ---- changes

int32_t CVLE_Edit::Remaining() const {
  if (!vt_) return 0;
  int32_t limit = 0;
  if (vt_->char_limit > 0) limit = vt_->char_limit;
  // With both limits set the smaller one counts: a limit of 10, 8 cells and 5 characters leave
  // room for 3. With neither set the answer is paste_cap, however long the text is.
  if (vt_->char_array > 0) limit = limit > 0 ? std::min(limit, vt_->char_array) : vt_->char_array;
  return limit > 0 ? std::max(limit - GetTotalChars(), 0) : paste_cap;
}

void CVLE_Edit::RelayoutSections(int32_t first, int32_t last) {
  if (!vt_ || !vt_->initialized) return;
  (void)vt_->rearrange_range(pdf_vt_range{pdf_vt_place(first, 0, -1), pdf_vt_place(last, 0, -1)});
}

// The one path for typing, pasting, deleting, undo and redo. Undo and Redo pass record as false,
// so replaying a step neither adds a step nor discards the ones still to be redone. A pure
// deletion gives 0, which callers must tell apart from -1.
int32_t CVLE_Edit::Replace(int32_t begin, int32_t end, std::u16string_view text, bool record) {
  if (!vt_ || !vt_->initialized) return -1;
  const int32_t total = GetTotalChars();
  begin = std::clamp(begin, 0, total);
  end = std::clamp(end, 0, total);
  if (end < begin) std::swap(begin, end);
  if (InsidePair(begin)) --begin;
  if (InsidePair(end)) ++end;
  // The step takes the selection, caret and old text now, because the change below overwrites all
  // three.
  undo_step step;
  step.at = begin;
  step.sel_begin = anchor_ >= 0 ? std::min(anchor_, caret_) : -1;
  step.sel_end = anchor_ >= 0 ? std::max(anchor_, caret_) : -1;
  step.caret = caret_;
  step.removed = TextRange(begin, end);

  // What goes in: breaks as one '\n' (none in single-line text), tabs as
  // blanks, no NUL and no lone half of a pair, within the room left.
  int32_t left = Remaining() + (end - begin);
  if (vt_->char_limit <= 0 && vt_->char_array <= 0) left = paste_cap;
  for (size_t i = 0; i < text.size() && left > 0; ++i) {
    char16_t ch = text[i];
    if (ch == u'\r' || ch == u'\n') {
      // Skips the LF of a CR LF, so the two make one break.
      if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      if (!vt_->multiline) continue;
      ch = u'\n';
    } else if (ch == u'\t') {
      ch = u' ';
    } else if (ch == 0 || is_low(ch)) {
      continue;
    } else if (is_high(ch)) {
      if (i + 1 >= text.size() || !is_low(text[i + 1])) continue;
      // A pair goes in whole or not at all. Stopping here, rather than skipping it, keeps a later
      // character from taking the last free position out of order.
      if (left < 2) break;
      step.inserted.push_back(ch);
      step.inserted.push_back(text[++i]);
      left -= 2;
      continue;
    }
    step.inserted.push_back(ch);
    --left;
  }
  if (step.removed.empty() && step.inserted.empty()) return -1;

  int32_t s = 0, w = 0;
  if (!Locate(begin, s, w)) return -1;
  const int32_t first_section = s;
  int32_t inserted = 0;
  int32_t last_section = s;
  if (step.inserted.size() > bulk_insert) {
    // A long paste: the whole text is set at once (one character at a time
    // would move the rest of its section for every character).
    std::u16string whole = TextRange(0, begin) + step.inserted + TextRange(end, total);
    // set_text reads up to the first NUL; none can come from the inserted part, as the loop above
    // drops them.
    vt_->set_text(whole.c_str());
    Relayout();
    inserted = int32_t(step.inserted.size());
    last_section = vt_->get_section_count() - 1;
  } else {
    if (end > begin) {
      (void)vt_->delete_words(pdf_vt_range{vt_->index_to_place(begin), vt_->index_to_place(end)});
      // The deletion may have joined sections, so the section and word are looked up again.
      if (!Locate(begin, s, w)) return -1;
    }
    // Characters go in one by one after the word before the caret.
    pdf_vt_place place(s, 0, w - 1);
    const int32_t charset = 1;  // the layout's own default, as set_text uses
    for (char16_t ch : step.inserted) {
      const pdf_vt_place next =
          ch == u'\n' ? vt_->insert_section(place, nullptr, nullptr) : vt_->insert_word(place, ch, charset, nullptr);
      // An unchanged place means the layout took nothing, so the rest is given up.
      if (next == place) break;
      // After a break the next character goes to the start of the new section, before its first
      // word.
      place = ch == u'\n' ? pdf_vt_place(next.section, 0, -1) : pdf_vt_place(next.section, 0, next.word);
      ++inserted;
    }
    // The step keeps only what really went in, since Undo removes exactly this many characters
    // from step.at.
    step.inserted.resize(size_t(inserted));
    last_section = place.section;
    // Only the sections from the first touched to the last one typed into are laid out again,
    // which keeps typing in a long text cheap.
    RelayoutSections(first_section, last_section);
  }
  anchor_ = -1;
  caret_ = begin + inserted;
  caret_place_ = vt_->index_to_place(caret_);
  if (record) {
    steps_.resize(done_);  // a new change discards what could be redone
    steps_.push_back(std::move(step));
    done_ = steps_.size();
    if (notify_) {
      // Typing over a selection is described by the new text; the removed text is used only when
      // nothing went in.
      const std::u16string& what = steps_.back().inserted.empty() ? steps_.back().removed : steps_.back().inserted;
      std::u16string description = what;
      // A password edit's step never describes its clear text.
      if (vt_->substitute_char) std::fill(description.begin(), description.end(), vt_->substitute_char);
      notify_->OnAddUndo(this, vl_widestring(vl_widestring_view(description.data(), int32_t(description.size()))));
    }
  }
  // Scrolling comes before the reports, because the caret points sent to the window include the
  // scroll offset.
  ScrollToCaret();
  ReportChange();
  ReportCaret();
  return inserted;
}

bool CVLE_Edit::InsertWord(char16_t ch) {
  const char16_t one[1] = {ch};
  return InsertText(std::u16string_view(one, 1)) > 0;
}

bool CVLE_Edit::InsertReturn() {
  if (!vt_ || !vt_->multiline) return false;
  return InsertText(u"\n") > 0;
}

// Replaces the selection, or inserts at the caret without one. CR LF passes through here as two
// characters in multi-line text and is joined in Replace.
int32_t CVLE_Edit::InsertText(std::u16string_view text) {
  if (!vt_) return 0;
  std::u16string kept;
  kept.reserve(std::min<size_t>(text.size(), paste_cap));
  for (size_t i = 0; i < text.size() && kept.size() < size_t(paste_cap); ++i) {
    // Dropped here as well as in Replace, so that breaks do not use up the paste limit and a paste
    // of breaks alone counts as empty below.
    if (!vt_->multiline && (text[i] == u'\r' || text[i] == u'\n')) continue;
    kept.push_back(text[i]);
  }
  int32_t b = 0, e = 0;
  GetSel(b, e);
  if (b < 0) b = e = caret_;
  // Empty text over a selection still goes on and deletes the selection; the result is then 0, as
  // no character went in.
  if (kept.empty() && b == e) return 0;
  const int32_t inserted = Replace(b, e, kept, true);
  return std::max(inserted, 0);
}

bool CVLE_Edit::Clear() {
  int32_t b = 0, e = 0;
  GetSel(b, e);
  if (b < 0) return false;
  return Replace(b, e, std::u16string_view(), true) >= 0;
}

bool CVLE_Edit::Backspace() {
  if (IsSelected()) return Clear();
  if (caret_ <= 0) return false;
  // StepLeft spans both halves of a surrogate pair, so one key press removes the whole character.
  return Replace(StepLeft(caret_), caret_, std::u16string_view(), true) >= 0;
}

bool CVLE_Edit::Delete() {
  if (IsSelected()) return Clear();
  if (caret_ >= GetTotalChars()) return false;
  return Replace(caret_, StepRight(caret_), std::u16string_view(), true) >= 0;
}

// ---- movement

void CVLE_Edit::OnLeft(bool shift, bool control) {
  // A plain arrow key on a selection only collapses it to the end on that side, without a further
  // step. With control the move starts from the caret instead.
  if (!shift && IsSelected() && !control) {
    int32_t b = 0, e = 0;
    GetSel(b, e);
    MoveTo(b, false);
    return;
  }
  MoveTo(control ? WordLeft(caret_) : StepLeft(caret_), shift);
}

void CVLE_Edit::OnRight(bool shift, bool control) {
  if (!shift && IsSelected() && !control) {
    int32_t b = 0, e = 0;
    GetSel(b, e);
    MoveTo(e, false);
    return;
  }
  MoveTo(control ? WordRight(caret_) : StepRight(caret_), shift);
}

// To the place of the target line nearest to the caret's x.
void CVLE_Edit::MoveToLine(const pdf_vt_place& target, bool shift) {
  float x = 0, y = 0, a = 0, d = 0;
  CaretPoint(x, y, a, d);
  const pdf_vt_section* sec = vt_->get_section(target.section);
  if (!sec) return;
  // The section searches in its own coordinates, so the plate's left edge is taken off the caret's
  // x.
  const pdf_vt_place found = sec->search_place_in_line(x - vt_->plate.left, target);
  // The found place goes along with the index, or a hit at a wrap could put the caret on the
  // neighbouring line.
  MoveTo(vt_->place_to_index(found), shift, &found);
}

void CVLE_Edit::OnUp(bool shift) {
  if (!vt_ || !vt_->initialized) return;
  const pdf_vt_place p = vt_->adjust_place(caret_place_);
  pdf_vt_place target;
  if (p.line > 0) {
    target = pdf_vt_place(p.section, p.line - 1, -1);
  } else if (p.section > 0) {
    const pdf_vt_section* prev = vt_->get_section(p.section - 1);
    // Going up from a section's first line leads to the last line of the section before, not its
    // first.
    target = pdf_vt_place(p.section - 1, prev ? std::max(prev->get_line_count() - 1, 0) : 0, -1);
  } else {
    return;
  }
  MoveToLine(target, shift);
}

void CVLE_Edit::OnDown(bool shift) {
  if (!vt_ || !vt_->initialized) return;
  const pdf_vt_place p = vt_->adjust_place(caret_place_);
  const pdf_vt_section* here = vt_->get_section(p.section);
  if (!here) return;
  pdf_vt_place target;
  if (p.line + 1 < here->get_line_count()) {
    target = pdf_vt_place(p.section, p.line + 1, -1);
  } else if (p.section + 1 < vt_->get_section_count()) {
    target = pdf_vt_place(p.section + 1, 0, -1);
  } else {
    return;
  }
  MoveToLine(target, shift);
}

void CVLE_Edit::OnHome(bool shift, bool control) {
  if (!vt_) return;
  if (control) {
    MoveTo(0, shift);
    return;
  }
  // A wrapped line starts at (s, l, -1), before its first word.
  const pdf_vt_place p = vt_->adjust_place(caret_place_);
  const pdf_vt_place start(p.section, p.line, -1);
  const int32_t index = vt_->place_to_index(start);
  // At a wrap this index also means the end of the line above; passing the place keeps the caret
  // on the line where Home was pressed.
  MoveTo(index, shift, &start);
}

void CVLE_Edit::OnEnd(bool shift, bool control) {
  if (!vt_) return;
  if (control) {
    MoveTo(GetTotalChars(), shift);
    return;
  }
  // The place goes along for the same reason as in OnHome: the index alone could mean the start of
  // the next wrapped line.
  const pdf_vt_place end = vt_->get_line_end_place(vt_->adjust_place(caret_place_));
  MoveTo(vt_->place_to_index(end), shift, &end);
}

// Movement keys count as handled even when the caret cannot move, while Delete reports whether
// anything was removed.
bool CVLE_Edit::OnKeyDown(int32_t key, uint32_t flags) {
  const bool shift = (flags & vle_key::shift) != 0, control = (flags & vle_key::control) != 0;
  switch (key) {
    case vle_key::left:
      OnLeft(shift, control);
      return true;
    case vle_key::right:
      OnRight(shift, control);
      return true;
    case vle_key::up:
      OnUp(shift);
      return true;
    case vle_key::down:
      OnDown(shift);
      return true;
    case vle_key::home:
      OnHome(shift, control);
      return true;
    case vle_key::end:
      OnEnd(shift, control);
      return true;
    case vle_key::del:
      return Delete();
    default:
      return false;
  }
}

// The vle_key codes lie above 0x10FFFF, so they cannot clash with a character, and one not listed
// in the switch is refused by the range test below.
bool CVLE_Edit::OnChar(int32_t ch, uint32_t flags) {
  switch (ch) {
    case vle_key::backspace:
    case u'\b':
      return Backspace();
    case vle_key::return_key:
    case vle_key::enter:
    case u'\r':
    case u'\n':
      return InsertReturn();
    case vle_key::escape:
      return false;
    default:
      break;
  }
  // Control characters, lone halves of a surrogate pair and keys beyond
  // Unicode do not type; a character beyond the basic plane goes in as its
  // pair.
  if (ch < 0x20 || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF) || (flags & vle_key::control)) return false;
  if (ch > 0xFFFF) {
    // Both halves go in with one call, since Replace drops a half that comes alone. For 0x1F600
    // the offset is 0xF600: its upper bits 0x3D give 0xD83D, its lower ten bits 0x200 give 0xDE00.
    const char16_t pair[2] = {char16_t(0xD800 + ((ch - 0x10000) >> 10)), char16_t(0xDC00 + ((ch - 0x10000) & 0x3FF))};
    return InsertText(std::u16string_view(pair, 2)) > 0;
  }
  return InsertWord(static_cast<char16_t>(ch));
}

int32_t CVLE_Edit::IndexAtPoint(const vl_float_point& point) const {
  if (!vt_ || !vt_->initialized) return 0;
  const vl_float_point in_layout{point.x - scroll_.x, point.y - GetVerticalOffset() - scroll_.y};
  return vt_->place_to_index(vt_->search_place(in_layout));
}

void CVLE_Edit::OnMouseDown(const vl_float_point& point, bool shift) {
  int32_t index = IndexAtPoint(point);
  if (InsidePair(index)) --index;
  MoveTo(index, shift);
}

void CVLE_Edit::OnMouseMove(const vl_float_point& point) {
  int32_t index = IndexAtPoint(point);
  if (InsidePair(index)) ++index;
  // The first move after a press makes the pressed position the anchor; later moves shift only the
  // caret end.
  MoveTo(index, true);
}

void CVLE_Edit::OnDoubleClick(const vl_float_point& point) {
  int32_t index = IndexAtPoint(point);
  if (InsidePair(index)) --index;
  const int32_t total = GetTotalChars();
  int32_t begin = index, end = index;
  // A click at either edge of a Latin word counts as a hit on it: in "ab cd", index 2 lies before
  // the blank but selects 0 to 2. A blank with no such word beside it only gets the caret.
  const bool latin_after = index < total && CharClass(CharAt(index)) == 1;
  const bool latin_before = index > 0 && CharClass(CharAt(StepLeft(index))) == 1;
  if (latin_after || latin_before) {
    while (begin > 0 && CharClass(CharAt(StepLeft(begin))) == 1) begin = StepLeft(begin);
    while (end < total && CharClass(CharAt(end)) == 1) end = StepRight(end);
  } else if (index < total && CharClass(CharAt(index)) == 2) {
    end = StepRight(index);
  }
  SetSel(begin, end);
}

// ---- undo

bool CVLE_Edit::CanUndo() const { return done_ > 0; }

bool CVLE_Edit::CanRedo() const { return done_ < steps_.size(); }

bool CVLE_Edit::Undo() {
  if (!CanUndo()) return false;
  // A copy, so the step stays valid whatever the window does to the edit during the reports that
  // Replace sends.
  const undo_step step = steps_[done_ - 1];
  --done_;
  (void)Replace(step.at, step.at + int32_t(step.inserted.size()), step.removed, false);
  if (step.sel_begin >= 0) {
    // The anchor is the end opposite the caret: a selection from 2 to 5 with the caret at 5 gets
    // its anchor back at 2.
    anchor_ = step.caret == step.sel_begin ? step.sel_end : step.sel_begin;
    caret_ = step.caret;
  } else {
    anchor_ = -1;
    caret_ = step.caret;
  }
  // Replace left the caret behind the restored text, so place, scroll and report are brought in
  // line with the caret from before the step.
  caret_place_ = vt_->index_to_place(caret_);
  ScrollToCaret();
  ReportCaret();
  return true;
}

bool CVLE_Edit::Redo() {
  if (!CanRedo()) return false;
  // After an undo the removed text is back at step.at, so its length gives the range to replace.
  // The caret stays where Replace puts it, behind the inserted text.
  const undo_step step = steps_[done_];
  ++done_;
  (void)Replace(step.at, step.at + int32_t(step.removed.size()), step.inserted, false);
  return true;
}

// ---- scrolling and reports

vl_float_point CVLE_Edit::GetScrollPos() const { return scroll_; }

void CVLE_Edit::SetScrollPosY(float y) {
  if (!vt_ || !vt_->initialized || !vt_->multiline || !std::isfinite(y)) return;
  const vl_float_rect& plate = vt_->plate;
  const vl_float_rect content = vt_->get_content_rect();
  // A positive offset lifts the content, and its largest value brings the last line to the plate's
  // bottom: with the plate's bottom at 100 and the content's at 40, y runs from 0 to 60. Text that
  // fits gives 0.
  const float sy = std::clamp(y, 0.0f, std::max(0.0f, plate.bottom - (content.bottom + GetVerticalOffset())));
  if (sy == scroll_.y) return;
  scroll_.y = sy;
  ReportCaret();
}

void CVLE_Edit::ScrollToCaret() {
  if (!vt_ || !vt_->initialized) return;
  float x = 0, y = 0, ascent = 0, descent = 0;
  CaretPoint(x, y, ascent, descent);
  const vl_float_rect& plate = vt_->plate;
  const vl_float_rect content = vt_->get_content_rect();
  // Wrapped text stays within the plate's width, so only unwrapped or single-line text scrolls
  // sideways.
  if (!vt_->multiline || !vt_->auto_return) {
    float sx = scroll_.x;
    if (x + sx > plate.right) sx = plate.right - x;
    if (x + sx < plate.left) sx = plate.left - x;
    // Never further than the text needs.
    sx = std::clamp(sx, std::min(0.0f, plate.right - content.right), 0.0f);
    scroll_.x = sx;
  }
  if (vt_->multiline) {
    const float dy = GetVerticalOffset();
    float sy = scroll_.y;
    if (y + descent + dy + sy < plate.bottom) sy = plate.bottom - (y + descent + dy);
    // Tested after the bottom edge, so the top of the line wins when the line is taller than the
    // plate.
    if (y + ascent + dy + sy > plate.top) sy = plate.top - (y + ascent + dy);
    sy = std::clamp(sy, 0.0f, std::max(0.0f, plate.bottom - (content.bottom + dy)));
    scroll_.y = sy;
  }
}

void CVLE_Edit::ReportCaret() {
  if (!notify_) return;
  // The points are worked out even for a hidden caret, so the window gets its position in both
  // cases.
  vl_float_point top, bottom;
  GetCaretPoints(top, bottom);
  notify_->OnSetCaret(caret_visible_, top, bottom);
}

void CVLE_Edit::ReportChange() {
  if (notify_) notify_->OnContentChange(GetContentRect());
}
