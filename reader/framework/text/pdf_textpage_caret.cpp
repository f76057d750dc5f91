// Carets of the page text model: placement by point or char and movement by
// char, word and line across runs, generated spaces and line ends.
#include <cfloat>
#include <cmath>

#include "reader/framework/text/pdf_textpage.h"

// Turns a page char index into a caret: RunOfChar finds the run, the run places the caret by its
// own char number, and char_index is then set to the page index. A before of 1 asks for the caret
// in front of the char, 0 for the one behind it.
bool CRF_TextPage::CaretOfChar(int32_t index, int32_t before, CRF_TextCaret& caret) const {
  const int32_t i = RunOfChar(index);
  if (i < 0) return false;
  const Record* r = GetRecord(i);
  // RunOfChar gives the first run that ends at or after index, so a generated space lands on the
  // run behind it. With runs at chars 0 to 4 and 6 to 9, index 5 yields the run starting at 6 and
  // fails here. Callers therefore have to step over such spaces.
  if (index < r->first_char) return false;
  if (!r->run->GetCaret(index - r->first_char, before, caret)) return false;
  caret.char_index = index;
  return true;
}

bool CRF_TextPage::GetCaretAtPoint(float x, float y, CRF_TextCaret& caret) const {
  for (int32_t i = 0; i < records_.get_size(); ++i) {
    const Record* r = GetRecord(i);
    vl_float_rect box = r->run->GetBounds();
    box.normalize();
    if (x < box.left || x > box.right || y < box.bottom || y > box.top) continue;
    // The first run in content order whose box holds the point decides: when its hit test fails,
    // later runs that overlap it are not tried.
    if (!r->run->HitTest(x, y, caret)) return false;
    caret.char_index += r->first_char;
    return true;
  }
  return false;
}

bool CRF_TextPage::GetCaretBesidePoint(float x, float y, CRF_TextCaret& caret) const {
  int32_t best_line = -1;
  float best_distance = FLT_MAX;
  for (int32_t line = 0; line < line_count_; ++line) {
    int32_t a = 0, b = 0;
    if (!GetLineRuns(line, a, b)) continue;
    float bottom = FLT_MAX, top = -FLT_MAX, left = FLT_MAX, right = -FLT_MAX;
    bool vertical = false;
    for (int32_t i = a; i <= b; ++i) {
      vl_float_rect box = GetRecord(i)->run->GetBounds();
      box.normalize();
      bottom = std::fmin(bottom, box.bottom);
      top = std::fmax(top, box.top);
      left = std::fmin(left, box.left);
      right = std::fmax(right, box.right);
      vertical = vertical || GetRecord(i)->run->IsVertical();
    }
    if (vertical || y < bottom || y > top) continue;
    // For a line from 100 to 300, x = 80 gives 20, x = 350 gives 50, and an x in between gives 0,
    // even in a gap between runs. On equal distances the earlier line stays.
    const float distance = x < left ? left - x : (x > right ? x - right : 0);
    if (distance < best_distance) {
      best_distance = distance;
      best_line = line;
    }
  }
  int32_t a = 0, b = 0;
  if (best_line < 0 || !GetLineRuns(best_line, a, b)) return false;
  // The run left of the point that ends nearest to it, else the run right
  // of it that starts nearest; a run under the point is hit at its middle.
  int32_t left_run = -1, right_run = -1;
  float left_end = -FLT_MAX, right_start = FLT_MAX;
  for (int32_t i = a; i <= b; ++i) {
    const Record* r = GetRecord(i);
    vl_float_rect box = r->run->GetBounds();
    box.normalize();
    if (x >= box.left && x <= box.right) {
      // The line's height was taken over all its runs, so y may lie above or below this one; its
      // middle height makes the hit depend on x alone.
      if (!r->run->HitTest(x, (box.bottom + box.top) / 2, caret)) return false;
      caret.char_index += r->first_char;
      return true;
    }
    if (box.right < x && box.right > left_end) {
      left_end = box.right;
      left_run = i;
    } else if (box.left > x && box.left < right_start) {
      right_start = box.left;
      right_run = i;
    }
  }
  // The left run wins even when the right one is nearer: with runs ending at 100 and starting at
  // 155, x = 150 still gets the caret behind the last char of the left run.
  if (left_run >= 0) {
    const Record* r = GetRecord(left_run);
    return CaretOfChar(r->first_char + r->run->CountChars() - 1, 0, caret);
  }
  return right_run >= 0 && CaretOfChar(GetRecord(right_run)->first_char, 1, caret);
}

bool CRF_TextPage::GetCaretAtChar(int32_t index, CRF_TextCaret& caret, int32_t before) const {
  if (index < 0 || index >= CountChars()) return false;
  return CaretOfChar(index, before ? 1 : 0, caret);
}

bool CRF_TextPage::GetFirstCaret(CRF_TextCaret& caret) const {
  if (CountChars() == 0) return false;
  return CaretOfChar(0, 1, caret);
}

bool CRF_TextPage::GetLastCaret(CRF_TextCaret& caret) const {
  const int32_t n = CountChars();
  if (n == 0) return false;
  return CaretOfChar(n - 1, 0, caret);
}

// Steps between the two sides of chars. With chars 0, 1, a generated space at 2, then 3 and 4, a
// caret before 1 goes to after 1, before 3, before 4, after 4, and then the move fails. At a line
// end it likewise stops behind the last char before it goes to the front of the next line.
bool CRF_TextPage::MoveCaretRight(const CRF_TextCaret& in, CRF_TextCaret& out) const {
  out = in;
  const int32_t n = CountChars();
  const int32_t c = in.char_index;
  if (n == 0 || c < 0 || c >= n) return false;
  if (c == n - 1) return in.leading ? CaretOfChar(c, 0, out) : false;
  bool ok = false;
  if (c == LineLastChar(GetLineOfChar(c))) {
    ok = in.leading ? CaretOfChar(c, 0, out) : CaretOfChar(c + 1, 1, out);
  } else if (IsGeneratedSpace(c + 1)) {
    ok = in.leading ? CaretOfChar(c, 0, out) : CaretOfChar(c + 2, 1, out);
  } else {
    // Inside a run of text the caret keeps its side, so one call passes exactly one char.
    ok = CaretOfChar(c + 1, in.leading, out);
  }
  if (!ok) out = in;
  return ok;
}

// The reverse of MoveCaretRight, though it passes through other sides: in the same five chars a
// caret after 4 goes to after 3, before 3, after 1, after 0, before 0, and then fails.
bool CRF_TextPage::MoveCaretLeft(const CRF_TextCaret& in, CRF_TextCaret& out) const {
  out = in;
  const int32_t n = CountChars();
  const int32_t c = in.char_index;
  if (n == 0 || c < 0 || c >= n) return false;
  if (c == 0) return in.leading ? false : CaretOfChar(0, 1, out);
  bool ok = false;
  if (c == LineFirstChar(GetLineOfChar(c))) {
    ok = in.leading ? CaretOfChar(c - 1, 0, out) : CaretOfChar(c, 1, out);
  } else if (IsGeneratedSpace(c - 1)) {
    ok = in.leading ? CaretOfChar(c - 2, 0, out) : CaretOfChar(c, 1, out);
  } else {
    ok = CaretOfChar(c - 1, in.leading, out);
  }
  if (!ok) out = in;
  return ok;
}

bool CRF_TextPage::MoveCaretWordRight(const CRF_TextCaret& in, CRF_TextCaret& out) const {
  out = in;
  const int32_t n = CountChars();
  const int32_t c = in.char_index;
  int32_t s = 0, e = 0;
  if (n == 0 || !GetWordRange(c, s, e)) return false;
  // Only a caret behind the word's last char has finished the word; one in front of a one-char
  // word still has to move to its end.
  const bool after_end = c == e && !in.leading;
  bool ok = false;
  if (e == n - 1) {
    if (after_end) return false;
    ok = CaretOfChar(e, 0, out);
  } else if (after_end) {
    // With words at 0 to 3 and 5 to 8 and a generated space at 4, a caret after 3 stops before 5.
    // Where the next word follows directly on the same line, stopping at its start would be the
    // same place on the page, so the caret goes to its end. On a new line it stops at the start.
    int32_t ws = 0, we = 0;
    if (IsGeneratedSpace(e + 1)) {
      ok = GetWordRange(e + 2, ws, we) && CaretOfChar(ws, 1, out);
    } else if (GetLineOfChar(e + 1) == GetLineOfChar(e)) {
      ok = GetWordRange(e + 1, ws, we) && CaretOfChar(we, 0, out);
    } else {
      ok = GetWordRange(e + 1, ws, we) && CaretOfChar(ws, 1, out);
    }
  } else {
    ok = CaretOfChar(e, 0, out);
  }
  if (!ok) out = in;
  return ok;
}

bool CRF_TextPage::MoveCaretWordLeft(const CRF_TextCaret& in, CRF_TextCaret& out) const {
  out = in;
  const int32_t n = CountChars();
  const int32_t c = in.char_index;
  int32_t s = 0, e = 0;
  if (n == 0 || !GetWordRange(c, s, e)) return false;
  const bool before_start = c == s && in.leading;
  bool ok = false;
  if (s == 0) {
    if (before_start) return false;
    ok = CaretOfChar(s, 1, out);
  } else if (before_start) {
    // Mirrors the word move to the right: across a generated space or a line change the caret
    // stops behind the previous word, but a word directly adjacent on the same line is passed to
    // its start.
    int32_t ws = 0, we = 0;
    if (IsGeneratedSpace(s - 1)) {
      ok = GetWordRange(s - 2, ws, we) && CaretOfChar(we, 0, out);
    } else if (GetLineOfChar(s - 1) == GetLineOfChar(s)) {
      ok = GetWordRange(s - 1, ws, we) && CaretOfChar(ws, 1, out);
    } else {
      ok = GetWordRange(s - 1, ws, we) && CaretOfChar(we, 0, out);
    }
  } else {
    ok = CaretOfChar(s, 1, out);
  }
  if (!ok) out = in;
  return ok;
}

// Tries both sides of every char in the target line's runs and keeps the caret nearest to in.box,
// so the box must be filled in, not just char_index. No starting column is remembered between
// calls, so repeated moves can drift sideways.
bool CRF_TextPage::MoveCaretToLine(const CRF_TextCaret& in, CRF_TextCaret& out, int32_t line) const {
  out = in;
  int32_t a = 0, b = 0;
  if (!GetLineRuns(line, a, b)) return false;
  float best = FLT_MAX;
  bool found = false;
  for (int32_t i = a; i <= b; ++i) {
    const Record* r = GetRecord(i);
    for (int32_t e = 0; e < r->run->CountChars(); ++e) {
      for (int32_t side = 1; side >= 0; --side) {
        CRF_TextCaret candidate;
        if (!r->run->GetCaret(e, side, candidate)) continue;
        // A box without width is an upright caret and is compared by x; otherwise the caret lies
        // across vertical text and is compared by its top.
        const bool zero_width = candidate.box.left == candidate.box.right;
        const float d = zero_width ? std::fabs(candidate.box.left - in.box.left)
                                   : std::fabs(candidate.box.top - in.box.top);
        // Equal distances keep the earlier candidate: where the end of one char meets the start of
        // the next, the caret behind the first wins.
        if (d < best) {
          best = d;
          candidate.char_index = r->first_char + e;
          out = candidate;
          found = true;
        }
      }
    }
  }
  if (!found) out = in;
  return found;
}

bool CRF_TextPage::MoveCaretDown(const CRF_TextCaret& in, CRF_TextCaret& out) const {
  out = in;
  const int32_t line = GetLineOfChar(in.char_index);
  // Fails on the last line and leaves out equal to in.
  if (line < 0 || line + 1 >= line_count_) return false;
  return MoveCaretToLine(in, out, line + 1);
}

bool CRF_TextPage::MoveCaretUp(const CRF_TextCaret& in, CRF_TextCaret& out) const {
  out = in;
  const int32_t line = GetLineOfChar(in.char_index);
  if (line <= 0) return false;
  return MoveCaretToLine(in, out, line - 1);
}
