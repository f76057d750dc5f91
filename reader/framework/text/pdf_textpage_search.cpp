// Find in page: match steps over the page text, forwards and backwards.
#include "engine/base/vl_memory.h"
#include "reader/framework/text/pdf_textpage.h"

namespace {

bool is_letter(char16_t u) { return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'); }
// Full stops and hyphens count as part of a word, so the search context does not begin in the
// middle of "3.5" or "well-known".
bool is_word_unit(char16_t u) { return is_letter(u) || (u >= '0' && u <= '9') || u == '.' || u == '-'; }

// The CR or the LF of a CR LF pair.
bool is_line_break(vl_widestring_view p, int32_t a) {
  const char16_t u = p.at(a);
  return (u == '\r' && p.at(a + 1) == '\n') || (u == '\n' && a > 0 && p.at(a - 1) == '\r');
}

// Compares one text unit with pattern unit n. A pattern space also accepts either half of a CR LF,
// so a phrase can run over a line end.
bool units_match(vl_widestring_view p, int32_t a, vl_widestring_view w, int32_t n) {
  const char16_t pu = p.at(a), wu = w.at(n);
  if (pu == wu) return true;
  if (wu != ' ') return false;
  if (is_line_break(p, a)) return true;
  // The first and last pattern spaces also accept a unit that is not a letter. Search trims the
  // pattern before padding it, so these are the whole-word edges: " cat " matches in "cat," at the
  // comma.
  return (n == 0 || n == w.get_length() - 1) && !is_letter(pu);
}

// Changes units in place and keeps the length, so offsets found in the lowered text are still
// valid in the page text.
void lower_ascii(vl_widestring& s) {
  const int32_t n = s.get_length();
  char16_t* buf = s.get_buffer(n);
  if (!buf) return;
  for (int32_t i = 0; i < n; ++i) {
    if (buf[i] >= 'A' && buf[i] <= 'Z') buf[i] = static_cast<char16_t>(buf[i] + 32);
  }
  (void)s.release_buffer(n);
}

// Trimmed, ligatures expanded, optionally lowered, runs of spaces collapsed.
vl_widestring prepare_pattern(const vl_widestring& raw, bool match_case) {
  vl_widestring trimmed = raw;
  trimmed.trim_left();
  trimmed.trim_right();
  vl_widestring expanded;
  for (int32_t i = 0; i < trimmed.get_length(); ++i) {
    const char16_t u = trimmed.at(i);
    if (const char16_t* e = CRF_LigatureExpansion(u)) {
      expanded += e;
    } else {
      expanded += vl_widestring_view(&u, 1);
    }
  }
  // Lowering comes after the expansion so that letters from an expanded ligature are lowered too.
  if (!match_case) lower_ascii(expanded);
  vl_widestring out;
  for (int32_t i = 0; i < expanded.get_length(); ++i) {
    const char16_t u = expanded.at(i);
    if (u == ' ' && i > 0 && expanded.at(i - 1) == ' ') continue;
    out += vl_widestring_view(&u, 1);
  }
  return out;
}

}  // namespace

// Walks the text with a and the pattern with n, while start marks where the attempt began.
// Searching "format" in "for-", CR LF, "mat" matches units 0 to 2, skips the hyphen and the break
// at 3 to 5, then matches 6 to 8, giving first 0 and last 8.
bool CRF_TextPage::MatchForward(vl_widestring_view p, vl_widestring_view w, int32_t a, int32_t& first,
                                int32_t& last) {
  const int32_t len = p.get_length(), wlen = w.get_length();
  if (wlen == 0 || a < 0) return false;
  int32_t start = a, n = 0, consumed = -1;
  while (a < len && n < wlen) {
    if (units_match(p, a, w, n)) {
      if (n == 0) start = a;
      consumed = a;
      ++a;
      ++n;
      continue;
    }
    if (n == 0) {
      start = a + 1;
      a = start;
      continue;
    }
    // Skipped units do not advance n. A break or repeated space directly after a leading pattern
    // space is not skipped: the attempt restarts one unit later, so start ends up on the separator
    // right before the word, which the offsets in Search rely on.
    const char16_t u = p.at(a);
    if (u == '-' || (is_line_break(p, a) && !(n == 1 && w.at(0) == ' ')) ||
        (u == ' ' && n >= 2 && w.at(n - 1) == ' ')) {
      consumed = a;
      ++a;
      continue;
    }
    // Restarts one unit after the failed attempt began, not where it failed, so a match beginning
    // inside the failed stretch is not missed.
    start = start + 1;
    a = start;
    n = 0;
  }
  if (n < wlen) return false;
  first = start;
  last = consumed;
  return true;
}

// The mirror of MatchForward: the same skip rules (hyphens, CR LF, repeated
// spaces) walking down, so both directions find the same matches.
bool CRF_TextPage::MatchBackward(vl_widestring_view p, vl_widestring_view w, int32_t a, int32_t& first,
                                 int32_t& last) {
  const int32_t wlen = w.get_length();
  if (wlen == 0) return false;
  // Search can pass an offset beyond the end for whole words. A negative offset needs no check, as
  // the loop then never runs and the result is false.
  if (a >= p.get_length()) a = p.get_length() - 1;
  const int32_t top = wlen - 1;
  int32_t end = a, i = top, consumed = -1;
  while (i >= 0 && a >= 0) {
    if (units_match(p, a, w, i)) {
      if (i == top) end = a;
      consumed = a;
      --a;
      --i;
      continue;
    }
    if (i == top) {
      end = a - 1;
      a = end;
      continue;
    }
    const char16_t u = p.at(a);
    if (u == '-' || (is_line_break(p, a) && !(i == top - 1 && w.at(top) == ' ')) ||
        (u == ' ' && i <= top - 2 && w.at(i + 1) == ' ')) {
      consumed = a;
      --a;
      continue;
    }
    end = end - 1;
    a = end;
    i = top;
  }
  if (i >= 0) return false;
  // Walking down, the last unit consumed is the match's first, and end, where the attempt began,
  // is its last.
  first = consumed;
  last = end;
  return true;
}

bool CRF_TextPage::Search(CRF_TextSearch* search) const {
  search->match_text_start = search->match_first_char = search->match_last_char = -1;
  vl_widestring text = GetAllText();
  if (text.is_empty()) return false;
  const bool match_case = search->match_case != 0;
  if (!match_case) lower_ascii(text);
  vl_widestring pattern = prepare_pattern(search->pattern, match_case);
  if (pattern.is_empty()) return false;
  int32_t a = search->position;
  // Padding lets words at either end of the text match. It shifts offsets by one, so position
  // already names the unit before the word when searching forwards.
  if (search->whole_word) {
    vl_widestring padded(vl_widestring_view(u" "));
    padded += text;
    padded += u" ";
    text = padded;
    vl_widestring wpadded(vl_widestring_view(u" "));
    wpadded += pattern;
    wpadded += u" ";
    pattern = wpadded;
    // Backwards, matches ending at the position keep their trailing padding.
    if (!search->direction) a += 2;
  }
  int32_t s = 0, e = 0;
  const bool found =
      search->direction ? MatchForward(text, pattern, a, s, e) : MatchBackward(text, pattern, a, s, e);
  if (!found) return false;
  // In "a cat", padded to " a cat ", the pattern " cat " matches 2 to 6. The leading space at 2
  // equals the word's start in the unpadded text, and 6 - 2 = 4 is its last letter, so only the
  // end needs correcting.
  const int32_t last = search->whole_word ? e - 2 : e;
  search->match_text_start = s;
  search->match_first_char = GetCharIndexFromTextIndex(s);
  search->match_last_char = GetCharIndexFromTextIndex(last);
  (void)GetCharRangeRects(search->match_first_char, search->match_last_char - search->match_first_char + 1,
                          search->match_boxes);
  return true;
}

// The caller owns the result and gives it back through DestroySearch. A point off the text is no
// error: the search then starts at offset 0.
CRF_TextSearch* CRF_TextPage::CreateSearch(const CRF_TextSearchRequest* request) const {
  if (!request) return nullptr;
  CRF_TextSearch* search = vl_new<CRF_TextSearch>();
  if (!search) return nullptr;
  search->pattern = request->pattern;
  search->match_case = (request->flags & 1) ? 1 : 0;
  search->whole_word = (request->flags & 2) ? 1 : 0;
  (void)SetSearchStartAtPoint(search, request->x, request->y);
  return search;
}

void CRF_TextPage::DestroySearch(CRF_TextSearch* search) const {
  if (search) vl_delete(search);
}

// Shared step of FindNext and FindPrevious. Search is private, so they pass it as a lambda created
// inside a member. The match argument is written only on success.
static bool find_step(const CRF_TextPage* page, CRF_TextSearch* search, CRF_TextRange& match,
                      int32_t direction, bool (*run)(const CRF_TextPage*, CRF_TextSearch*)) {
  if (!search) return false;
  search->match_boxes.remove_all();
  search->match_first_char = search->match_last_char = -1;
  search->direction = direction;
  // Continues beside the start of the last match. A failed step clears match_text_start but keeps
  // position, so the next step begins there again unless a SetSearch call moves it.
  if (search->match_text_start >= 0)
    search->position = direction ? search->match_text_start + 1 : search->match_text_start - 1;
  if (!run(page, search)) {
    search->found = 0;
    return false;
  }
  search->state = 2;
  search->found = 1;
  match.first = search->match_first_char;
  match.last = search->match_last_char;
  return true;
}

bool CRF_TextPage::FindNext(CRF_TextSearch* search, CRF_TextRange& match) const {
  return find_step(this, search, match, 1,
                   [](const CRF_TextPage* p, CRF_TextSearch* s) { return p->Search(s); });
}

bool CRF_TextPage::FindPrevious(CRF_TextSearch* search, CRF_TextRange& match) const {
  return find_step(this, search, match, 0,
                   [](const CRF_TextPage* p, CRF_TextSearch* s) { return p->Search(s); });
}

// The matchers count page-text offsets: page chars set here are converted.
bool CRF_TextPage::SetSearchStartAtPoint(CRF_TextSearch* search, float x, float y) const {
  if (!search) return false;
  const int32_t c = GetCharIndexAtPoint(x, y);
  search->position = c < 0 ? 0 : GetTextIndexFromCharIndex(c, 0);
  // Without this the next step would compute its position from the old match and ignore the one
  // set here.
  search->match_text_start = -1;
  return c >= 0;
}

int32_t CRF_TextPage::SetSearchToStart(CRF_TextSearch* search) const {
  if (!search) return 0;
  search->position = 0;
  search->state = 1;
  search->match_text_start = -1;
  return CountChars();
}

int32_t CRF_TextPage::SetSearchToEnd(CRF_TextSearch* search) const {
  if (!search) return 0;
  // On a page without chars this is -1, which is also returned.
  const int32_t c = CountChars() - 1;
  // The page text's last unit (the last char may carry several units).
  search->position = GetTextLength() - 1;
  search->state = 3;
  search->match_text_start = -1;
  return c;
}

bool CRF_TextPage::SetSearchOriginAtPoint(CRF_TextSearch* search, float x, float y) const {
  if (!search) return false;
  const int32_t c = GetCharIndexAtPoint(x, y);
  search->origin_set = 1;
  // A point off the text falls back to char 0 and still returns true, unlike
  // SetSearchStartAtPoint. The search position is untouched.
  search->origin_char = c < 0 ? 0 : c;
  return true;
}

vl_widestring CRF_TextPage::GetSearchContext(const CRF_TextSearch* search) const {
  if (!search || !search->found || search->match_text_start < 0) return vl_widestring();
  vl_widestring text = GetAllText();
  const int32_t len = text.get_length();
  const int32_t s = search->match_text_start;
  // The text is fetched anew and may be shorter than when the match was found.
  if (s >= len) return vl_widestring();
  // Goes back to the start of the word, so a match on "cat" in "bobcat" gives a context that
  // begins with "bobcat".
  int32_t b = s;
  while (b > 0 && is_word_unit(text.at(b - 1))) --b;
  int32_t e = s, separators = 0;
  for (; e < len; ++e) {
    const char16_t u = text.at(e);
    if (u > 255 || !is_word_unit(u)) {
      // The context ends at the twelfth separator counted from the match start. CR and LF count as
      // one each.
      if (++separators == 12) break;
    }
  }
  if (e >= len) e = len - 1;
  vl_widestring out;
  for (int32_t i = b; i <= e; ++i) {
    char16_t u = text.at(i);
    if (u == '\r' || u == '\n') u = ' ';
    // Both halves of a CR LF have become spaces by now, so a line break leaves just one.
    if (u == ' ' && !out.is_empty() && out.at(out.get_length() - 1) == ' ') continue;
    out += vl_widestring_view(&u, 1);
  }
  out.trim_left();
  out.trim_right();
  return out;
}
