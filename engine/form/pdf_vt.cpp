/*
 * Lays out a text of sections and words inside a plate. rearrange_range first picks a font size
 * when auto sizing is on, then layout_sections goes through the sections and stacks them
 * downwards. A section is laid out either as comb cells or by split_lines, which fills the line
 * records, followed by output_lines, which reads those records to set positions; that order is
 * required. Line and word positions are relative to their section, section rects to the content,
 * and get_content_rect turns the result into plate coordinates. Edits to words leave the line
 * records as they were until the next layout.
 */
#include "engine/form/pdf_vt.h"

#include <algorithm>

#include "engine/form/pdf_vt_chars.h"

// Must stay in ascending order, because rearrange_range runs a binary search over it and uses
// fixed indexes: 11 (size 35) is the upper bound for multiline text, 6 (14) and 12 (40) are the
// first probes.
const float pdf_vt_auto_font_sizes[pdf_vt::auto_font_size_count] = {
    4, 6, 8, 9, 10, 12, 14, 18, 20, 25, 30, 35, 40, 45, 50, 55, 60, 70, 80, 90, 100, 110, 120, 130, 144};

namespace {

template <typename T>
T* copy_of(const T* source) {
  // A null result means either no source or no memory, so callers have to look at the source as
  // well to tell the two apart.
  return source ? vl_new<T>(*source) : nullptr;
}

// Opens one slot at index and stores value; false when out of memory.
template <typename T>
bool insert_pointer(vl_array<T*>& array, int32_t index, T* value) {
  void* slot = array.insert_space_at(index, 1);
  // On failure the array has not taken the pointer, and the caller still has to delete value.
  if (!slot) return false;
  *static_cast<T**>(slot) = value;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- records

pdf_vt_section_info::~pdf_vt_section_info() {
  vl_delete(section_props);
  vl_delete(word_props);
}

// Both property copies are made before anything is released, so a failure returns false with the
// target unchanged.
bool pdf_vt_section_info::copy_from(const pdf_vt_section_info& other) {
  // Without this test a self copy would only replace the properties with duplicates of themselves,
  // and could fail for lack of memory.
  if (this == &other) return true;
  pdf_vt_section_props* sp = copy_of(other.section_props);
  pdf_vt_word_props* wp = copy_of(other.word_props);
  if ((other.section_props && !sp) || (other.word_props && !wp)) {
    vl_delete(sp);
    vl_delete(wp);
    return false;
  }
  vl_delete(section_props);
  vl_delete(word_props);
  section_props = sp;
  word_props = wp;
  rect = other.rect;
  line_count = other.line_count;
  return true;
}

// The section owns its words and line records, including the spare records beyond lines_in_use.
pdf_vt_section::~pdf_vt_section() {
  for (pdf_vt_word* w : words) vl_delete(w);
  for (pdf_vt_line* l : lines) vl_delete(l);
}

// Inserts a deep copy, so the caller keeps its word. The index is clamped: with 5 words, -3
// inserts at 0 and 9 appends at 5. Returns the index really used, or -1 when out of memory.
// Position and extra_advance are not taken over.
int32_t pdf_vt_section::add_word(int32_t index, const pdf_vt_word& word) {
  int32_t at = std::clamp(index, 0, get_word_count());
  pdf_vt_word* copy = vl_new<pdf_vt_word>();
  if (!copy) return -1;
  copy->ch = word.ch;
  copy->code = word.code;
  copy->pair_tail = word.pair_tail;
  copy->charset = word.charset;
  copy->font_index = word.font_index;
  if (word.props && !(copy->props = copy_of(word.props))) {
    vl_delete(copy);
    return -1;
  }
  if (!insert_pointer(words, at, copy)) {
    vl_delete(copy);
    return -1;
  }
  return at;
}

// Looks at p.word alone; the caller must already have picked the section that p.section names.
bool pdf_vt_section::delete_word(const pdf_vt_place& p) {
  pdf_vt_word* w = get_word(p.word);
  if (!w) return false;
  vl_delete(w);
  words.remove_at(p.word);
  return true;
}

void pdf_vt_section::delete_words_in_range(const pdf_vt_range& range) {
  int32_t s = place.section;
  int32_t n = get_word_count();
  // A place names the word it stands behind, so the begin word itself is kept and the end word
  // goes: from word 1 to word 3 deletes words 2 and 3. A section strictly inside the range loses
  // all its words.
  int32_t first = range.begin.section == s ? range.begin.word + 1 : 0;
  int32_t last = range.end.section == s ? range.end.word : n - 1;
  // The defaults above would select the whole section even when the range does not touch it, so
  // this test has to come before any deletion.
  if (range.begin.section > s || range.end.section < s) return;
  first = std::max(first, 0);
  last = std::min(last, n - 1);
  if (first > last) return;
  for (int32_t i = first; i <= last; ++i) vl_delete(words[i]);
  words.remove_at(first, last - first + 1);
}

// Binary search over the lines in use, which relies on their word ranges being in ascending order.
// Returns -1 without lines; otherwise the result is a valid line index, even for a word outside
// all lines.
int32_t pdf_vt_section::find_line_of_word(int32_t word) const {
  int32_t count = lines_in_use;
  if (count <= 0) return -1;
  int32_t lo = 0;
  int32_t hi = count - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const pdf_vt_line_info& li = lines[mid]->info;
    if (word < li.begin_word)
      hi = mid - 1;
    else if (word > li.end_word)
      lo = mid + 1;
    else
      return mid;
  }
  // Between two lines (stale records) or outside all of them.
  if (hi < 0) return 0;
  if (lo >= count) return count - 1;
  return hi;
}

pdf_vt_place pdf_vt_section::get_begin_place() const {
  // Word -1 stands for the position before the first word. Without lines the section's own place
  // is returned, whose line is -1 too.
  return lines_in_use > 0 ? pdf_vt_place(place.section, 0, -1) : place;
}

pdf_vt_place pdf_vt_section::get_end_place() const {
  if (lines_in_use <= 0) return place;
  int32_t l = lines_in_use - 1;
  return pdf_vt_place(place.section, l, lines[l]->info.end_word);
}

// Drops records left by an earlier layout that needed more lines. Run it after the line count is
// final, since take_line_record reuses these records.
void pdf_vt_section::free_surplus_lines() {
  int32_t size = lines.get_size();
  if (size <= lines_in_use) return;
  for (int32_t i = lines_in_use; i < size; ++i) vl_delete(lines[i]);
  (void)lines.set_size(lines_in_use);  // shrinking never fails
}

// Hands out the next spare record, or adds a new one, and counts it in lines_in_use. A reused
// record gets fresh info but keeps its old place, which layout_sections rewrites later. On failure
// the count does not change.
pdf_vt_line* pdf_vt_section::take_line_record() {
  if (lines_in_use < lines.get_size()) {
    pdf_vt_line* line = lines[lines_in_use++];
    line->info = pdf_vt_line_info{};
    return line;
  }
  pdf_vt_line* line = vl_new<pdf_vt_line>();
  if (!line) return nullptr;
  if (!lines.add(line)) {
    vl_delete(line);
    return nullptr;
  }
  ++lines_in_use;
  return line;
}

// ---------------------------------------------------------------- provider access

int32_t pdf_vt::provider_char_width(int32_t font_index, char32_t ch, int32_t style) const {
  return provider ? provider->get_char_width(font_index, ch, style) : 0;
}

float pdf_vt::provider_ascent(int32_t font_index, float size) const {
  // Font metrics are in thousandths of the font size: an ascent of 750 at size 12 gives 9.
  return provider ? static_cast<float>(provider->get_type_ascent(font_index)) * size * 0.001f : 0.0f;
}

float pdf_vt::provider_descent(int32_t font_index, float size) const {
  // Expected to be negative for a part below the baseline, -250 at size 12 giving -3; the layout
  // subtracts it to add height.
  return provider ? static_cast<float>(provider->get_type_descent(font_index)) * size * 0.001f : 0.0f;
}

int32_t pdf_vt::provider_word_font_index(char32_t ch, int32_t charset, int32_t preferred) const {
  return provider ? provider->get_word_font_index(ch, charset, preferred) : -1;
}

int32_t pdf_vt::provider_default_font_index() const {
  return provider ? provider->get_default_font_index() : -1;
}

// ---------------------------------------------------------------- life cycle

pdf_vt::~pdf_vt() {
  // The iterator and the sections belong to this object; the provider is not deleted here.
  vl_delete(iterator);
  for (pdf_vt_section* s : sections) vl_delete(s);
}

int32_t pdf_vt::get_total_chars() const {
  int32_t total = 0;
  // Counts one extra per section for the break after it; the last section has none, hence the
  // final minus one. Sections of 3 and 2 words give 4 + 3 - 1 = 6.
  for (const pdf_vt_section* s : sections)
    if (s) total += s->get_word_count() + 1;
  return total - 1;
}

void pdf_vt::remove_section(int32_t index) {
  pdf_vt_section* s = get_section(index);
  if (!s) return;
  vl_delete(s);
  sections.remove_at(index);
  // The sections behind the removed one have moved down by one, so their places and those of their
  // lines must follow.
  renumber_sections(index);
}

void pdf_vt::renumber_sections(int32_t from) {
  for (int32_t i = std::max(from, 0); i < get_section_count(); ++i) {
    pdf_vt_section* s = sections[i];
    if (!s) continue;
    s->place = pdf_vt_place(i, -1, -1);
    for (int32_t l = 0; l < s->lines.get_size(); ++l) s->lines[l]->place = pdf_vt_place(i, l, -1);
  }
}

// Builds a deep copy, or returns null after freeing all that was built so far. The provider is not
// among the members set here.
pdf_vt* pdf_vt::clone() const {
  pdf_vt* copy = vl_new<pdf_vt>();
  if (!copy) return nullptr;
  copy->plate = plate;
  copy->content = content;
  copy->char_limit = char_limit;
  copy->char_array = char_array;
  copy->multiline = multiline;
  copy->auto_return = auto_return;
  copy->auto_font_size = auto_font_size;
  copy->alignment = alignment;
  copy->line_leading = line_leading;
  copy->char_space = char_space;
  copy->horizontal_scale = horizontal_scale;
  copy->substitute_char = substitute_char;
  copy->font_size = font_size;
  copy->initialized = initialized;
  copy->rich_text = rich_text;
  bool ok = true;
  if (iterator) {
    // The iterator must be bound to the copy, so a new one is made and just its place is taken
    // over.
    copy->iterator = vl_new<pdf_vt_iterator>(copy);
    if (copy->iterator)
      copy->iterator->place = iterator->place;
    else
      ok = false;
  }
  for (int32_t i = 0; ok && i < get_section_count(); ++i) {
    const pdf_vt_section* src = sections[i];
    if (!src) continue;
    pdf_vt_section* dst = vl_new<pdf_vt_section>(copy);
    if (!dst || !copy->sections.add(dst)) {
      // Not yet in the copy's list at this point, so deleting the copy below would not free it.
      vl_delete(dst);
      ok = false;
      break;
    }
    dst->place = src->place;
    if (!dst->info.copy_from(src->info)) ok = false;
    for (int32_t l = 0; ok && l < src->lines.get_size(); ++l) {
      pdf_vt_line* line = vl_new<pdf_vt_line>(*src->lines[l]);
      if (!line || !dst->lines.add(line)) {
        vl_delete(line);
        ok = false;
      }
    }
    dst->lines_in_use = std::min(src->lines_in_use, dst->lines.get_size());
    for (int32_t w = 0; ok && w < src->get_word_count(); ++w)
      if (src->words[w] && dst->add_word(w, *src->words[w]) < 0) ok = false;
  }
  if (!ok) {
    vl_delete(copy);
    return nullptr;
  }
  return copy;
}

// Created on first use and kept until the destructor; null when out of memory.
pdf_vt_iterator* pdf_vt::get_iterator() {
  if (!iterator) iterator = vl_new<pdf_vt_iterator>(this);
  return iterator;
}

// ---------------------------------------------------------------- measuring

float pdf_vt::get_word_width(const pdf_vt_word& word) const {
  const pdf_vt_word_props* props = rich_text ? word.props : nullptr;
  int32_t font_index = props ? props->font_index : word.font_index;
  float size = font_size;
  float space = char_space;
  int32_t scale = horizontal_scale;
  if (props) {
    // A word with a non-zero script is measured at half its font size, as output_lines and
    // layout_comb also assume.
    size = props->script != 0 ? props->font_size * 0.5f : props->font_size;
    space = props->char_space;
    scale = props->horizontal_scale;
  }
  int32_t style = word.props ? word.props->word_style : 0;
  if (word.pair_tail) return word.extra_advance;  // measured with the first half
  // substitute_char replaces every word's character when set; otherwise code goes before ch.
  const char32_t ch = substitute_char ? substitute_char : word.code ? word.code : word.ch;
  float glyph = static_cast<float>(provider_char_width(font_index, ch, style)) * size * 0.001f;
  // The scale is a percentage and covers glyph and spacing but not extra_advance. A glyph of 500
  // at size 12 with spacing 1 and scale 50 gives (6 + 1) * 0.5 = 3.5.
  return (glyph + space) * static_cast<float>(scale) * 0.01f + word.extra_advance;
}

namespace {

// Latin letters and digits run together without a break.
bool is_word_run_char(char16_t ch) { return pdf_vt_is_latin_letter(ch) || (ch >= u'0' && ch <= u'9'); }

// Whether a line may break before ch (previous char pc); bracket is the
// section's "just after an opening bracket" state.
bool is_break_point(char16_t ch, char16_t pc, bool& bracket) {
  // After an opening bracket no break is allowed up to and including the first character that is
  // neither a space nor another opening bracket. In "( a" the line may break before the bracket,
  // but not before the space or the a.
  if (bracket) {
    if (!pdf_vt_is_space(ch)) bracket = pdf_vt_is_open_bracket(ch);
    return false;
  }
  if (pdf_vt_is_open_bracket(ch)) {
    bracket = true;
    return true;
  }
  // Comes before the test for a preceding space, so a space or punctuation mark stays on the line
  // it follows, and a no-break character is not split off even after a space.
  if ((is_word_run_char(pc) && is_word_run_char(ch)) || pdf_vt_is_space(ch) || pdf_vt_is_punctuation(ch) ||
      (pdf_vt_ascii_class(pc) & pdf_vt_class_no_break) || (pdf_vt_ascii_class(ch) & pdf_vt_class_no_break))
    return false;
  if (pdf_vt_is_space(pc) || pdf_vt_is_punctuation(pc)) return true;
  // A currency prefix stays with what follows it, while a break in front of it is allowed.
  if (pdf_vt_is_currency_prefix(pc)) return false;
  return pdf_vt_is_currency_prefix(ch) || pdf_vt_is_cjk_char(ch) || pdf_vt_is_cjk_char(pc);
}

// Running totals for the line being filled. The break_ members hold the totals at the latest break
// point, and breaks counts the break points after the line's first word.
struct line_state {
  int32_t begin = 0;
  float width = 0;
  float ascent = 0;
  float descent = 0;
  int32_t words_in_line = 0;
  int32_t breaks = 0;
  int32_t break_index = -1;
  float break_width = 0;
  float break_ascent = 0;
  float break_descent = 0;
};

}  // namespace

// ---------------------------------------------------------------- line breaking

vl_float_rect pdf_vt_section_layout::split_lines(float size, bool store) {
  // With store set, words are measured with their own fonts and sizes and line records are
  // written; size is then ignored. Without it, everything is measured at size and no record is
  // touched, which lets auto_size_fits try sizes freely.
  rect = vl_float_rect();
  if (!vt || !section) return rect;
  const pdf_vt_section_props* sp = vt->rich_text ? section->info.section_props : nullptr;
  const float indent = sp ? sp->line_indent : 0.0f;
  // Never negative. A limit of 0 switches wrapping off below, so the whole section becomes one
  // line.
  const float limit = std::max(0.0f, vt->plate_width() - indent);
  const float leading = sp ? sp->line_leading : vt->line_leading;
  const int32_t n = section->get_word_count();
  float max_width = 0;
  float total_height = 0;
  bool bracket = false;

  auto measure = [&](const pdf_vt_word& word, float& ascent, float& descent) -> float {
    const pdf_vt_word_props* props = vt->rich_text ? word.props : nullptr;
    int32_t font_index = props ? props->font_index : word.font_index;
    if (store) {
      float run_size = props ? props->font_size : vt->font_size;
      ascent = vt->provider_ascent(font_index, run_size);
      descent = vt->provider_descent(font_index, run_size);
      return vt->get_word_width(word);
    }
    ascent = vt->provider_ascent(font_index, size);
    descent = vt->provider_descent(font_index, size);
    if (word.pair_tail) return word.extra_advance;
    const char32_t ch = vt->substitute_char ? vt->substitute_char : word.code ? word.code : word.ch;
    float glyph = static_cast<float>(vt->provider_char_width(word.font_index, ch, 0)) * size * 0.001f;
    return (glyph + vt->char_space) * static_cast<float>(vt->horizontal_scale) * 0.01f + word.extra_advance;
  };
  auto width_of = [&](int32_t i) -> float {
    const pdf_vt_word* w = section->get_word(i);
    float a = 0, d = 0;
    return w ? measure(*w, a, d) : 0.0f;
  };
  // Takes the words from begin up to but not including next. An empty line gets -1 for both word
  // indexes, which output_lines tests before it loops.
  auto record_line = [&](int32_t begin, int32_t next, float width, float ascent, float descent) {
    if (store) {
      // Out of memory: the line is measured but not recorded; queries then miss it.
      if (pdf_vt_line* line = section->take_line_record()) {
        line->info.word_count = next - begin;
        line->info.begin_word = next > begin ? begin : -1;
        line->info.end_word = next > begin ? next - 1 : -1;
        line->info.width = width;
        line->info.ascent = ascent;
        line->info.descent = descent;
      }
    }
    max_width = std::max(max_width, width);
    // The descent is negative, so subtracting it adds height: leading 0, ascent 9 and descent -3
    // make 12.
    total_height += leading + ascent - descent;
  };
  auto surrogate_pair_at = [&](int32_t i) {  // a pair starting at word i
    const pdf_vt_word* hi = section->get_word(i);
    const pdf_vt_word* lo = section->get_word(i + 1);
    return hi && lo && pdf_vt_is_high_surrogate(hi->ch) && pdf_vt_is_low_surrogate(lo->ch);
  };

  line_state st;
  int32_t i = 0;
  while (i < n) {
    const pdf_vt_word* word = section->words[i];
    if (!word) {
      ++i;
      continue;
    }
    // The first word has no predecessor and is compared with itself.
    const pdf_vt_word* prev = i > 0 && section->words[i - 1] ? section->words[i - 1] : word;
    float ascent = 0, descent = 0;
    const float w = measure(*word, ascent, descent);
    st.ascent = std::max(st.ascent, ascent);
    st.descent = std::min(st.descent, descent);

    if (is_break_point(word->ch, prev->ch, bracket)) {
      // Saved before this word's width is added, because a break here moves the word to the next
      // line.
      st.break_index = i;
      st.break_width = st.width;
      st.break_ascent = st.ascent;
      st.break_descent = st.descent;
      // A break before the line's first word would give an empty line, so it does not count.
      if (i != st.begin) ++st.breaks;
    }
    ++st.words_in_line;

    // With words 10 wide and a limit of 35, "ab cd" overflows at c (30 + 10). The break point
    // before c was saved with width 30, so the line takes words 0 to 2 and the next starts at 3.
    if (vt->auto_return && limit > 0 && st.width + w > limit) {
      int32_t next;
      float line_width = st.width;
      float line_ascent = st.ascent;
      float line_descent = st.descent;
      if (st.breaks > 0) {
        next = st.break_index;
        line_width = st.break_width;
        line_ascent = st.break_ascent;
        line_descent = st.break_descent;
      } else if (i == st.begin) {
        // Wider than the line on its own: it stays, with its partner when it
        // starts a surrogate pair.
        next = i + 1;
        line_width = st.width + w;
        if (surrogate_pair_at(i)) {
          next = i + 2;
          line_width += width_of(i + 1);
        }
      } else {
        // No break point in the line, so it is cut right before the word that does not fit.
        next = i;
        // Never end a line between the two halves of a surrogate pair.
        if (surrogate_pair_at(i - 1)) {
          if (i - 1 > st.begin) {
            next = i - 1;
            line_width -= width_of(i - 1);
          } else {
            // The pair is all the line holds; moving it would leave the line empty, so both halves
            // stay and may exceed the limit.
            next = i + 1;
            line_width += w;
          }
        }
      }
      record_line(st.begin, next, line_width, line_ascent, line_descent);
      // next is greater than the old begin in every branch, which guarantees that the loop ends.
      // Words between next and i are measured again for the new line.
      st = line_state();
      st.begin = next;
      i = next;
      continue;
    }
    st.width += w;
    ++i;
  }
  if (st.begin < n) record_line(st.begin, n, st.width, st.ascent, st.descent);

  // An empty section still gets one line with the height of a font, so it takes up space and
  // offers a place to stand on.
  if (n == 0) {
    int32_t font_index = vt->provider_default_font_index();
    float run_size = store ? vt->font_size : size;
    const pdf_vt_word_props* wp = vt->rich_text ? section->info.word_props : nullptr;
    if (store && wp) {
      font_index = wp->font_index;
      run_size = wp->font_size;
    }
    record_line(0, 0, 0, vt->provider_ascent(font_index, run_size),
                vt->provider_descent(font_index, run_size));
  }
  // The arguments are left, right, bottom, top with y growing downwards, so right holds the width
  // and bottom the height.
  rect = vl_float_rect(0, max_width, total_height, 0);
  return rect;
}

// ---------------------------------------------------------------- alignment

namespace {

// The space left of a line: for 100 available and a width of 60, alignment 1 gives 20, alignment 2
// gives 40 and any other value 0.
float free_share(int32_t alignment, float available, float width) {
  if (alignment == 1) return (available - width) * 0.5f;
  if (alignment == 2) return available - width;
  return 0;
}

}  // namespace

vl_float_rect pdf_vt_section_layout::output_lines() {
  rect = vl_float_rect();
  if (!vt || !section) return rect;
  const pdf_vt_section_props* sp = vt->rich_text ? section->info.section_props : nullptr;
  const float indent = sp ? sp->line_indent : 0.0f;
  const float available = std::max(0.0f, vt->plate_width() - indent);
  const float leading = sp ? sp->line_leading : vt->line_leading;
  const int32_t alignment = sp ? sp->alignment : vt->alignment;

  float max_width = 0;
  for (int32_t l = 0; l < section->lines_in_use; ++l)
    max_width = std::max(max_width, section->lines[l]->info.width);
  // The offset of the widest line becomes the section's left edge, and x values are stored
  // relative to it. Centred in 100, lines of 60 and 40 give g = 20 and stored x values of 0 and
  // 10.
  const float g = free_share(alignment, available, max_width);
  section->info.line_count = section->lines_in_use;

  float y = 0;
  for (int32_t l = 0; l < section->lines_in_use; ++l) {
    pdf_vt_line_info& li = section->lines[l]->info;
    float x = indent + free_share(alignment, available, li.width);
    // y is moved to the baseline here and below the line by the descent afterwards. Two lines with
    // ascent 9, descent -3 and no leading get baselines 9 and 21.
    y += leading + li.ascent;
    li.x = x - g;
    li.y = y;
    if (li.begin_word >= 0) {
      for (int32_t i = li.begin_word; i <= li.end_word; ++i) {
        pdf_vt_word* word = section->get_word(i);
        if (!word) continue;
        word->x = x - g;
        word->y = y;
        if (const pdf_vt_word_props* props = word->props;
            props && (props->script == 1 || props->script == 2)) {
          int32_t font_index = vt->rich_text ? props->font_index : word->font_index;
          float size = vt->rich_text ? props->font_size * 0.5f : vt->font_size;
          // y grows downwards, so script 1 moves up by the ascent of the reduced font and script
          // 2, whose descent is negative, moves down.
          if (props->script == 1)
            word->y = y - vt->provider_ascent(font_index, size);
          else
            word->y = y - vt->provider_descent(font_index, size);
        }
        // Has to be the same measure that split_lines used when storing, or the words would not
        // fill the recorded line width.
        x += vt->get_word_width(*word);
      }
    }
    y -= li.descent;
  }
  rect = vl_float_rect(g, max_width + g, y, 0);
  return rect;
}

// ---------------------------------------------------------------- comb cells

vl_float_rect pdf_vt_section_layout::layout_comb() {
  rect = vl_float_rect();
  if (!vt || !section) return rect;
  // Fills an existing first line record and does not create one; if there is none, no word is
  // placed and the result is empty.
  pdf_vt_line* line = section->get_line(0);
  if (!line) return rect;
  const int32_t cells = vt->char_array;
  const float cell = vt->plate_width() / static_cast<float>(cells < 1 ? 1 : cells);
  const int32_t def_font = vt->provider_default_font_index();
  const float def_ascent = vt->provider_ascent(def_font, vt->font_size);
  const float def_descent = vt->provider_descent(def_font, vt->font_size);
  const pdf_vt_section_props* sp = vt->rich_text ? section->info.section_props : nullptr;
  const float leading = sp ? sp->line_leading : vt->line_leading;
  const int32_t alignment = sp ? sp->alignment : vt->alignment;
  const float baseline = leading + def_ascent;
  const int32_t n = section->get_word_count();

  // The first cell used. For 4 words in 10 cells it is 3 when centred, 6 when right aligned and 0
  // otherwise.
  int32_t k = 0;
  if (alignment == 1)
    k = (cells - n) / 2;
  else if (alignment == 2)
    k = cells - n;
  // Used as it stands only when no first word sets line_x in the loop.
  float line_x = alignment == 1 || alignment == 2 ? static_cast<float>(k) * cell - cell * 0.5f : cell * 0.5f;
  float max_ascent = def_ascent;
  float min_descent = def_descent;
  float right = 0;
  int32_t placed = 0;
  for (int32_t i = 0; i < n && i < cells; ++i) {
    pdf_vt_word* word = section->words[i];
    if (!word) continue;
    float next_width = 0;
    if (pdf_vt_word* next = section->get_word(i + 1)) {
      // Cleared before measuring, since get_word_width would otherwise add the value left by an
      // earlier layout.
      next->extra_advance = 0;
      next_width = vt->get_word_width(*next);
    }
    word->extra_advance = 0;
    const float w = vt->get_word_width(*word);
    word->y = baseline;
    word->x = (static_cast<float>(k + i) + 0.5f) * cell - w * 0.5f;
    if (i == 0) line_x = word->x;
    // Makes the word's advance reach exactly to the start of the next one. With cells of 20 and
    // widths 6 and 10, the words start at 7 and 25; the extra is 20 - 8 = 12, and 6 + 12 = 18 is
    // that distance.
    word->extra_advance = i == n - 1 ? 0.0f : std::max(0.0f, cell - (w + next_width) * 0.5f);

    const pdf_vt_word_props* props = vt->rich_text ? word->props : nullptr;
    int32_t font_index = props ? props->font_index : word->font_index;
    float size = vt->font_size;
    if (props) size = props->script != 0 ? props->font_size * 0.5f : props->font_size;
    max_ascent = std::max(max_ascent, vt->provider_ascent(font_index, size));
    min_descent = std::min(min_descent, vt->provider_descent(font_index, size));
    right = word->x + w;
    ++placed;
  }
  // Must be set before the surplus is freed, so that record 0, which line points to, survives.
  section->lines_in_use = 1;
  section->free_surplus_lines();
  section->info.line_count = 1;
  pdf_vt_line_info& li = line->info;
  li.word_count = n;
  li.begin_word = n > 0 ? 0 : -1;
  li.end_word = n - 1;
  li.x = line_x;
  li.y = baseline;
  li.width = placed > 0 ? right - line_x : 0.0f;
  li.ascent = max_ascent;
  li.descent = min_descent;
  rect = vl_float_rect(0, right, baseline - min_descent, 0);
  return rect;
}

// ---------------------------------------------------------------- stacking

vl_float_rect pdf_vt::layout_sections(const pdf_vt_range& range) {
  const int32_t count = get_section_count();
  vl_float_rect all;
  if (count <= 0) return all;
  const int32_t b = std::clamp(range.begin.section, 0, count - 1);
  // Clamped against b, so a range whose end lies before its begin still lays out one section.
  const int32_t e = std::clamp(range.end.section, b, count - 1);
  float y = 0;
  bool first = true;
  for (int32_t i = 0; i < count; ++i) {
    pdf_vt_section* s = sections[i];
    if (!s) continue;
    s->place = pdf_vt_place(i, -1, -1);
    vl_float_rect& r = s->info.rect;
    // Sections after the range are only moved and keep their height; their words and lines need no
    // update because those positions are relative to the section. If section 0 grows from 12 to
    // 24, section 1 moves from 12-24 to 24-36.
    if (i > e) {
      float height = r.bottom - r.top;
      r.top = y;
      r.bottom = y + height;
    } else if (i >= b) {
      pdf_vt_section_layout layout(this, s);
      vl_float_rect laid;
      if (char_array > 0) {
        laid = layout.layout_comb();
      } else {
        // Makes split_lines start again at the first record and reuse the old ones; what it does
        // not need is freed right after.
        s->lines_in_use = 0;
        (void)layout.split_lines(0, true);
        s->free_surplus_lines();
        laid = layout.output_lines();
      }
      r = vl_float_rect(laid.left, laid.right, laid.bottom + y, laid.top + y);
    }
    for (int32_t l = 0; l < s->lines.get_size(); ++l) s->lines[l]->place = pdf_vt_place(i, l, -1);
    if (first) {
      // The union starts from a real rect, because an empty one would hold left at 0 even when all
      // sections begin further right.
      all = r;
      first = false;
    } else {
      all.left = std::min(all.left, r.left);
      all.top = std::min(all.top, r.top);
      all.right = std::max(all.right, r.right);
      all.bottom = std::max(all.bottom, r.bottom);
    }
    y += r.bottom - r.top;
  }
  return all;
}

// Tries one size for all sections without changing any line record, and stops at the first section
// that exceeds the plate.
bool pdf_vt::auto_size_fits(float size) {
  float max_width = 0;
  float total_height = 0;
  for (pdf_vt_section* s : sections) {
    if (!s) continue;
    pdf_vt_section_layout layout(this, s);
    vl_float_rect r = layout.split_lines(size, false);
    max_width = std::max(max_width, r.right);
    total_height += r.bottom;
    if (pdf_vt_float_greater(max_width, plate_width()) || pdf_vt_float_greater(total_height, plate_height()))
      return false;
  }
  return true;
}

vl_float_rect pdf_vt::rearrange_range(const pdf_vt_range& range) {
  if (!initialized) {
    content = vl_float_rect();
    return content;
  }
  pdf_vt_range laid = range;
  if (auto_font_size) {
    if (plate_width() <= 0) {
      font_size = 0;
    } else {
      int32_t low = 0;
      int32_t high = multiline ? 11 : auto_font_size_count - 1;
      int32_t probe = multiline ? 6 : 12;
      // Finds the largest size that fits. For multiline text where 12 is the largest, the probes
      // are 14, 8, 10 and 12, and the last step gives (6 + 5) / 2 = 5, the index of 12. If nothing
      // fits, low is 0 and high is -1, which divides to 0 and selects the smallest size, 4.
      while (low <= high) {
        if (auto_size_fits(pdf_vt_auto_font_sizes[probe]))
          low = probe + 1;
        else
          high = probe - 1;
        probe = (low + high) / 2;
      }
      font_size = pdf_vt_auto_font_sizes[probe];
    }
    // A new font size affects every section, so the caller's range is widened to the whole text.
    laid = pdf_vt_range{pdf_vt_place(0, 0, -1), get_end_place()};
  }
  content = layout_sections(laid);
  return content;
}

vl_float_rect pdf_vt::rearrange_all() {
  return rearrange_range(pdf_vt_range{pdf_vt_place(0, 0, -1), get_end_place()});
}

vl_float_rect pdf_vt::get_content_rect() const {
  // Content y runs down from the plate's top edge while plate y runs up, hence the subtraction:
  // with plate.top 100, content from 0 to 24 becomes top 100 and bottom 76.
  return vl_float_rect(plate.left + content.left, plate.left + content.right, plate.top - content.bottom,
                       plate.top - content.top);
}
