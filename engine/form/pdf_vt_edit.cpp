// Places, text changes and the iterator of the variable text.
#include <algorithm>

#include "engine/form/pdf_vt.h"
#include "engine/form/pdf_vt_chars.h"

namespace {

bool is_wrapped_line_start(const pdf_vt_place& p) { return p.word == -1 && p.line > 0; }

}  // namespace

// ---------------------------------------------------------------- places

pdf_vt_place pdf_vt::get_end_place() const {
  const int32_t count = get_section_count();
  // Without sections the result is the null place.
  if (count <= 0) return pdf_vt_place();
  const pdf_vt_section* s = sections[count - 1];
  return s ? s->get_end_place() : pdf_vt_place(count - 1, -1, -1);
}

// Brings a place into a form whose word index can be used directly. A section outside the text
// gives the text's begin or end, a wrapped line start moves to the end of the line above, and the
// line is then looked up again from the word, so a wrong line in the argument does no harm. The
// word itself is not clamped.
pdf_vt_place pdf_vt::adjust_place(const pdf_vt_place& place) const {
  const int32_t count = get_section_count();
  if (place.section < 0) return get_begin_place();
  if (place.section >= count) return get_end_place();
  pdf_vt_place p = place;
  if (is_wrapped_line_start(p)) p = get_prev_place(p);
  if (const pdf_vt_section* s = get_section(p.section)) p.line = s->find_line_of_word(p.word);
  return p;
}

// Counts the characters before the caret, with one for each section break. With sections of 3 and
// 2 words, (1, 0, 0) gives 3 + 1 for the first section and 0 + 1 for the word, so 5.
int32_t pdf_vt::place_to_index(const pdf_vt_place& place) const {
  const pdf_vt_place p = adjust_place(place);
  const int32_t count = get_section_count();
  int32_t index = 0;
  for (int32_t i = 0; i < count && i < p.section; ++i)
    if (sections[i]) index += sections[i]->get_word_count() + 1;
  if (p.section >= 0 && p.section < count) index += p.word + 1;
  return index;
}

// The inverse of place_to_index. With sections of 3 and 2 words, index 5 passes the first section
// (d becomes 4) and gives word 5 - 4 - 1 = 0 of the second. An index past the text gives the end
// place.
pdf_vt_place pdf_vt::index_to_place(int32_t index) const {
  if (index < 0) return get_begin_place();
  int32_t d = 0;
  for (int32_t i = 0; i < get_section_count(); ++i) {
    const pdf_vt_section* s = sections[i];
    if (!s) continue;
    const int32_t n = s->get_word_count();
    // Index d + n is the caret after the section's last word, not yet the start of the next
    // section, which is d + n + 1. An empty section is caught here too.
    if (index == d + n) return s->get_end_place();
    if (index < d + n) {
      // This is -1 when index equals d, the start of the section.
      int32_t w = index - d - 1;
      return pdf_vt_place(i, s->find_line_of_word(w), w);
    }
    d += n + 1;
  }
  return get_end_place();
}

pdf_vt_place pdf_vt::get_prev_place(const pdf_vt_place& place) const {
  if (place.section < 0) return get_begin_place();
  if (place.section >= get_section_count()) return get_end_place();
  const pdf_vt_section* s = sections[place.section];
  if (!s) return place;
  const int32_t sec = place.section;
  if (place > s->get_begin_place()) {
    const int32_t count = s->get_line_count();
    if (count <= 0) return s->get_begin_place();
    if (place.line < 0) return pdf_vt_place(sec, 0, -1);
    if (place.line >= count) return pdf_vt_place(sec, count - 1, s->lines[count - 1]->info.end_word);
    const pdf_vt_line_info& li = s->lines[place.line]->info;
    if (place.word == li.begin_word) return pdf_vt_place(sec, place.line, -1);
    // The minimum pulls a word index beyond the end of the line back to the line's last word.
    if (place.word > li.begin_word)
      return pdf_vt_place(sec, place.line, std::min(li.end_word, place.word - 1));
    if (place.line == 0) return pdf_vt_place(sec, 0, -1);
    return pdf_vt_place(sec, place.line - 1, s->lines[place.line - 1]->info.end_word);
  }
  // At the start of a section the step crosses the section break and lands on the end of the
  // section before.
  if (sec > 0) {
    const pdf_vt_section* before = sections[sec - 1];
    return before ? before->get_end_place() : pdf_vt_place(sec - 1, -1, -1);
  }
  return get_begin_place();
}

pdf_vt_place pdf_vt::get_next_place(const pdf_vt_place& place) const {
  if (place.section < 0) return get_begin_place();
  const int32_t count = get_section_count();
  if (place.section >= count) return get_end_place();
  const pdf_vt_section* s = sections[place.section];
  if (!s) return place;
  const int32_t sec = place.section;
  // At or past the section's end the step crosses to the next section's begin place; in the last
  // section it stays at the end of the text.
  if (place >= s->get_end_place()) {
    if (sec + 1 < count) {
      const pdf_vt_section* after = sections[sec + 1];
      return after ? after->get_begin_place() : pdf_vt_place(sec + 1, -1, -1);
    }
    return get_end_place();
  }
  const int32_t lines = s->get_line_count();
  if (lines <= 0) return s->get_end_place();
  if (place.line < 0) return pdf_vt_place(sec, 0, -1);
  if (place.line >= lines) return pdf_vt_place(sec, lines - 1, s->lines[lines - 1]->info.end_word);
  const pdf_vt_line_info& li = s->lines[place.line]->info;
  // From a wrapped line start the word is -1, so the maximum jumps to the line's first word
  // instead of word 0 of the section.
  if (place.word < li.end_word) return pdf_vt_place(sec, place.line, std::max(li.begin_word, place.word + 1));
  // The next line exists: on the last line, a word at or past end_word has already returned
  // through the section-end test above.
  return pdf_vt_place(sec, place.line + 1, -1);
}

// Binary search over the section rectangles, which works because layout stacks the sections from
// top to bottom. Flipping y first turns the PDF point into layout space: with the plate top at
// 800, a point at y 770 is searched at 30.
pdf_vt_place pdf_vt::search_place(const vl_float_point& point) const {
  const float y = plate.top - point.y;
  int32_t lo = 0;
  int32_t hi = get_section_count() - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const pdf_vt_section* s = sections[mid];
    if (!s) return get_begin_place();
    const vl_float_rect& r = s->info.rect;
    if (pdf_vt_float_less(y, r.top)) {
      hi = mid - 1;
    } else if (pdf_vt_float_greater(y, r.bottom)) {
      lo = mid + 1;
    } else {
      // The section searches in its own space, so its left and top are taken off as well.
      return s->search_place(vl_float_point{point.x - plate.left - r.left, y - r.top});
    }
  }
  // When nothing was hit, lo is hi + 1. No section above the point's position means it lies over
  // the text, and none below means it lies under it.
  if (hi < 0) return get_begin_place();
  if (lo >= get_section_count()) return get_end_place();
  // In a gap between two sections: the end of the upper one.
  return sections[hi] ? sections[hi]->get_end_place() : get_end_place();
}

// A place whose section or line does not exist comes back unchanged.
pdf_vt_place pdf_vt::get_line_end_place(const pdf_vt_place& place) const {
  const pdf_vt_section* s = get_section(place.section);
  const pdf_vt_line* line = s ? s->get_line(place.line) : nullptr;
  return line ? pdf_vt_place(place.section, place.line, line->info.end_word) : place;
}

pdf_vt_place pdf_vt::get_section_end_place(const pdf_vt_place& place) const {
  const pdf_vt_section* s = get_section(place.section);
  return s ? s->get_end_place() : place;
}

// ---------------------------------------------------------------- hit testing in a section

pdf_vt_place pdf_vt_section::search_place(const vl_float_point& point) const {
  // The same search as over the sections, one level down: each line is a horizontal band, and the
  // bands must run downward in line order.
  const int32_t count = lines_in_use;
  if (count <= 0) return place;
  // In rich text the section's own leading replaces the common one.
  const pdf_vt_section_props* sp = owner && owner->rich_text ? info.section_props : nullptr;
  const float leading = sp ? sp->line_leading : (owner ? owner->line_leading : 0.0f);
  int32_t lo = 0;
  int32_t hi = count - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const pdf_vt_line_info& li = lines[mid]->info;
    // Leading belongs to the band of the line below it, and descent is negative, so subtracting it
    // moves down. With y 20, ascent 15, descent -5 and leading 2 the band runs from 3 to 25.
    const float top = li.y - li.ascent - leading;
    const float bottom = li.y - li.descent;
    if (pdf_vt_float_less(point.y, top)) {
      hi = mid - 1;
    } else if (pdf_vt_float_greater(point.y, bottom)) {
      lo = mid + 1;
    } else {
      return search_word_in_line(point.x, mid, li.begin_word, li.end_word);
    }
  }
  // Above the first line the caret goes to the section start, below the last line to the section
  // end, and between two bands to the end of the upper line.
  if (hi < 0) return pdf_vt_place(place.section, 0, -1);
  if (lo >= count) return get_end_place();
  const pdf_vt_line_info& above = lines[hi]->info;
  return pdf_vt_place(place.section, hi, above.end_word);
}

// Binary search for the last word whose middle is left of x; word positions must rise along the
// line. With words at 0, 10 and 20, each 10 wide, the middles are 5, 15 and 25: x 17 finds word 1,
// so the caret stands after it, and x 3 finds none and gives -1.
pdf_vt_place pdf_vt_section::search_word_in_line(float x, int32_t line, int32_t begin, int32_t end) const {
  pdf_vt_place found(place.section, line, -1);
  // A negative begin marks the line of an empty section, where the line start is the only caret
  // position.
  if (!owner || begin < 0) return found;
  begin = std::max(begin, 0);
  // Keeps the index inside the word array even when the line record reaches further than the words
  // do.
  end = std::min(end, get_word_count() - 1);
  int32_t lo = begin;
  int32_t hi = end;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const pdf_vt_word* w = words[mid];
    const float middle = w ? w->x + owner->get_word_width(*w) * 0.5f : 0.0f;
    if (pdf_vt_float_less(middle, x)) {
      found.word = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

// Used to keep a horizontal position while the line is given. A missing line gives the section
// start, or the section's own place when there are no lines.
pdf_vt_place pdf_vt_section::search_place_in_line(float x, const pdf_vt_place& p) const {
  const pdf_vt_line* line = get_line(p.line);
  if (!line) return lines_in_use > 0 ? pdf_vt_place(place.section, 0, -1) : place;
  return search_word_in_line(x - info.rect.left, p.line, line->info.begin_word, line->info.end_word);
}

// ---------------------------------------------------------------- text changes

bool pdf_vt::initialize() {
  // Calling again is harmless and leaves the text alone.
  if (initialized) return true;
  // A local that add_section copies deeply; the props allocated below are owned by it and go when
  // it leaves scope, on the early return too.
  pdf_vt_section_info info;
  if (rich_text) {
    info.section_props = vl_new<pdf_vt_section_props>();
    info.word_props = vl_new<pdf_vt_word_props>();
    if (!info.section_props || !info.word_props) return false;
    // The default font comes from the provider, so one should be set before this call; without it
    // the index is -1.
    info.word_props->font_index = provider_default_font_index();
    info.word_props->font_size = 18;
    info.word_props->horizontal_scale = 100;
  }
  // add_section returns the same place whether it succeeds or not, so success is read from the
  // section count.
  const int32_t before = get_section_count();
  (void)add_section(pdf_vt_place(0, -1, -1), info);
  if (get_section_count() == before) return false;
  pdf_vt_section* s = sections[0];
  pdf_vt_line* line = s->take_line_record();
  if (!line) {
    // Takes the section out again, so a failed call leaves none behind and can be repeated.
    remove_section(0);
    return false;
  }
  s->free_surplus_lines();
  const int32_t font = provider_default_font_index();
  line->info.ascent = provider_ascent(font, font_size);
  line->info.descent = provider_descent(font, font_size);
  s->place = pdf_vt_place(0, -1, -1);
  line->place = pdf_vt_place(0, 0, -1);
  // Set last, because add_section refuses single-line text once this flag is up.
  initialized = true;
  return true;
}

void pdf_vt::set_text(const char16_t* text) {
  // Everything from the begin place to the end place goes. Done directly, not
  // through delete_words: that trusts the line records, which are stale when
  // the text changed since the last layout run.
  while (get_section_count() > 1) remove_section(get_section_count() - 1);
  // The first section stays, emptied, as the one the new text starts in.
  if (pdf_vt_section* first = get_section(0)) {
    for (pdf_vt_word* w : first->words) vl_delete(w);
    (void)first->words.set_size(0);
    first->info.rect = vl_float_rect();
    first->info.line_count = 0;
  }
  if (!text) return;
  pdf_vt_place place(0, 0, -1);
  // Counts the input consumed against the limits, with a line break as one character: "a", CR, LF,
  // "b" counts 3.
  int32_t read = 0;
  for (const char16_t* p = text; *p; ++p) {
    if ((char_limit > 0 && read >= char_limit) || (char_array > 0 && read >= char_array)) break;
    char16_t ch = *p;
    if (ch == u'\n' || ch == u'\r') {
      if (multiline) {
        pdf_vt_section_info info;
        place = add_section(pdf_vt_place(place.section + 1, 0, -1), info);
        // CR LF and LF CR are one break, while two equal characters are two: "a\n\nb" gives three
        // sections, the middle one empty.
        const char16_t partner = ch == u'\n' ? u'\r' : u'\n';
        if (p[1] == partner) ++p;
      }
    } else {
      if (ch == u'\t') ch = u' ';
      place = insert_word(place, ch, 1, nullptr);
    }
    ++read;
  }
}

// Asks whether one more character or section break still fits, so it must be called before the
// insertion. With a limit of 5, a total of 4 passes and 5 does not. When both limits are set, the
// smaller one decides.
bool pdf_vt::within_limits() const {
  const int32_t total = get_total_chars();
  if (char_limit > 0 && char_limit <= total) return false;
  if (char_array > 0 && char_array <= total) return false;
  return true;
}

pdf_vt_place pdf_vt::insert_word(const pdf_vt_place& place, char16_t ch, int32_t charset,
                                 const pdf_vt_word_props* props) {
  if (!within_limits()) return place;
  pdf_vt_word word;
  word.ch = ch;
  word.charset = charset;
  pdf_vt_word_props word_props;  // {-1, 0, 0, 0, 0, 0, 0} when none are given
  // Half of a surrogate pair is no character to find a face for: the pair
  // is looked up whole once joined, a lone half is the missing glyph.
  const bool half = pdf_vt_is_high_surrogate(ch) || pdf_vt_is_low_surrogate(ch);
  // In rich text the font index lives in the word's props, in plain text in the word itself; the
  // layout and the iterator read it from there accordingly.
  if (rich_text) {
    if (props) word_props = *props;
    // A character no face shows stays in the text font: its missing glyph.
    const int32_t found = half ? -1 : provider_word_font_index(ch, charset, word_props.font_index);
    word_props.font_index = found >= 0 ? found : provider_default_font_index();
    word.props = &word_props;
  } else {
    int32_t def = provider_default_font_index();
    // With a substitute character the typed one is not shown, so no font is looked up for it.
    const int32_t found = substitute_char || half ? def : provider_word_font_index(ch, charset, def);
    word.font_index = found >= 0 ? found : def;
  }
  // The place names the character before the caret, so the new word goes one index further.
  // add_word copies the word with its props, which is why pointing at locals is enough.
  pdf_vt_place result = add_word(pdf_vt_place(place.section, place.line, place.word + 1), word);
  // The destructor of word deletes props, so the pointer to a stack object has to be cleared
  // before the function returns.
  word.props = nullptr;  // a local, not owned
  join_surrogate_pair(result);
  return result;
}

void pdf_vt::join_surrogate_pair(const pdf_vt_place& place) {
  pdf_vt_section* s = get_section(place.section);
  if (!s) return;
  // The new word can be the second half of a pair or the first. At word 3 this tries words 2 and
  // 3, then 3 and 4; get_word gives null outside the section, so the ends need no special case.
  for (int32_t at = place.word - 1; at <= place.word; ++at) {
    pdf_vt_word* high = s->get_word(at);
    pdf_vt_word* low = s->get_word(at + 1);
    // A low half already marked as a tail belongs to another pair and is not joined twice.
    if (!high || !low || high->pair_tail || low->pair_tail || !pdf_vt_is_high_surrogate(high->ch) ||
        !pdf_vt_is_low_surrogate(low->ch))
      continue;
    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    high->code = 0x10000 + ((static_cast<char32_t>(high->ch) - 0xD800) << 10) + (static_cast<char32_t>(low->ch) - 0xDC00);
    low->pair_tail = true;
    // The face is chosen for the whole character; its halves stay together.
    const int32_t def = provider_default_font_index();
    if (rich_text && high->props && low->props) {
      const int32_t found = provider_word_font_index(high->code, high->charset, high->props->font_index);
      high->props->font_index = low->props->font_index = found >= 0 ? found : def;
    } else {
      const int32_t found = substitute_char ? def : provider_word_font_index(high->code, high->charset, def);
      high->font_index = low->font_index = found >= 0 ? found : def;
    }
  }
}

pdf_vt_place pdf_vt::insert_section(const pdf_vt_place& place, const pdf_vt_section_props* section_props,
                                    const pdf_vt_word_props* word_props) {
  if (!multiline || !within_limits()) return place;
  const pdf_vt_place p = adjust_place(place);
  pdf_vt_section* old = get_section(p.section);
  if (!old) return place;
  // The new section is completed before the old one is touched, so every failure below can drop it
  // and return with the text as it was.
  pdf_vt_section* added = vl_new<pdf_vt_section>(this);
  if (!added) return place;
  if (rich_text) {
    if (section_props) added->info.section_props = vl_new<pdf_vt_section_props>(*section_props);
    if (word_props) added->info.word_props = vl_new<pdf_vt_word_props>(*word_props);
    if ((section_props && !added->info.section_props) || (word_props && !added->info.word_props)) {
      vl_delete(added);
      return place;
    }
  }
  // The words after the caret move to the new section: with 5 words and the caret after word 1,
  // first is 2 and moved is 3.
  const int32_t first = std::max(p.word + 1, 0);
  const int32_t moved = std::max(old->get_word_count() - first, 0);
  if (moved > 0) {
    void* slot = added->words.insert_space_at(0, moved);
    if (!slot) {
      vl_delete(added);
      return place;
    }
    // For a moment both sections hold the same word pointers. The old one gives them up only when
    // the new section is safely in the list.
    for (int32_t i = 0; i < moved; ++i) added->words[i] = old->words[first + i];
  }
  void* slot = sections.insert_space_at(p.section + 1, 1);
  if (!slot) {
    // The words still belong to the old section.
    (void)added->words.set_size(0);
    vl_delete(added);
    return place;
  }
  *static_cast<pdf_vt_section**>(slot) = added;
  if (moved > 0) old->words.remove_at(first, moved);
  renumber_sections(p.section + 1);
  return pdf_vt_place(p.section + 1, 0, -1);
}

pdf_vt_range pdf_vt::delete_words(const pdf_vt_range& range) {
  pdf_vt_range r = range;
  // Moved back first because the word indexes of both ends are used below, and a wrapped start
  // would stand for the beginning of its section.
  if (is_wrapped_line_start(r.begin)) r.begin = get_prev_place(r.begin);
  if (is_wrapped_line_start(r.end)) r.end = get_prev_place(r.end);
  const int32_t count = get_section_count();
  // Nothing to delete: no sections, a range wholly outside the text, or an end before its begin.
  if (count <= 0 || r.begin.section >= count || r.end.section < 0 || r.end < r.begin) return r;
  // Ends outside the text clamp to the text's own ends.
  if (r.begin.section < 0) r.begin = get_begin_place();
  if (r.end.section >= count) r.end = get_end_place();

  const pdf_vt_section* end_section = get_section(r.end.section);
  // Has to be asked before the deletion, while the end place still matches the words.
  const bool ends_at_section_end = end_section && r.end == end_section->get_end_place();
  const int32_t top = std::min(r.end.section, count - 1);
  const int32_t bottom = std::max(r.begin.section, 0);
  for (int32_t s = top; s >= bottom; --s) {
    if (sections[s]) sections[s]->delete_words_in_range(r);
  }
  if (r.begin.section != r.end.section && r.begin.section >= 0) {
    // Runs from the back, since removing a section shifts the indexes of those after it. The
    // sections emptied by the deletion go; the begin section stays.
    for (int32_t s = top; s > r.begin.section; --s)
      if (get_section_count() > 1 && sections[s] && sections[s]->get_word_count() == 0) remove_section(s);
    // What is left of the last section joins the begin section. Deleting from after "a" to after
    // "h" in "abc", "def", "ghi" leaves "a", "" and "i"; the empty one is removed and the link
    // gives "ai". When the range ended at a section end, that section is already gone, and linking
    // would pull in the following, untouched one.
    if (!ends_at_section_end) link_latter_section(r.begin);
  }
  return r;
}

pdf_vt_place pdf_vt::add_section(const pdf_vt_place& place, const pdf_vt_section_info& info) {
  if (initialized && !multiline) return place;
  // An index past the list appends, a negative one inserts at the front.
  const int32_t index = std::min(std::max(place.section, 0), get_section_count());
  pdf_vt_section* s = vl_new<pdf_vt_section>(this);
  if (!s) return place;
  // The copy comes first, so a slot in the list is opened only when there is a complete section to
  // put into it.
  if (!s->info.copy_from(info) || !sections.insert_space_at(index, 1)) {
    vl_delete(s);
    return place;
  }
  sections[index] = s;
  renumber_sections(index);
  return place;
}

pdf_vt_place pdf_vt::add_word(const pdf_vt_place& place, const pdf_vt_word& word) {
  const int32_t count = get_section_count();
  if (count <= 0) return place;
  pdf_vt_place p = place;
  // A section index outside the text selects the nearest existing section.
  p.section = std::clamp(place.section, 0, count - 1);
  pdf_vt_section* s = sections[p.section];
  if (!s) return place;
  const int32_t at = s->add_word(place.word, word);
  if (at < 0) return place;
  // The index really used, which differs from the requested one when that was clamped. The line is
  // passed on as given.
  p.word = at;
  return p;
}

bool pdf_vt::clear_empty_section(const pdf_vt_place& place) {
  pdf_vt_section* s = get_section(place.section);
  // The last remaining section is kept even when empty, since caret places need one to refer to.
  if (!s || s->get_word_count() != 0 || get_section_count() <= 1) return false;
  remove_section(place.section);
  return true;
}

void pdf_vt::link_latter_section(const pdf_vt_place& place) {
  pdf_vt_place p = is_wrapped_line_start(place) ? get_prev_place(place) : place;
  pdf_vt_section* s = get_section(p.section);
  pdf_vt_section* next = get_section(p.section + 1);
  if (!s || !next) return;
  const int32_t moved = next->get_word_count();
  if (moved > 0) {
    // The words go in directly after the caret, also when more words of this section follow it.
    const int32_t at = std::clamp(p.word + 1, 0, s->get_word_count());
    // The pointers move; nothing is copied, so only the slot array can fail.
    if (!s->words.insert_space_at(at, moved)) return;
    // Both sections hold the pointers until next is emptied below. That must happen before next is
    // removed, or the words would be freed with it.
    for (int32_t i = 0; i < moved; ++i) s->words[at + i] = next->words[i];
    (void)next->words.set_size(0);
  }
  remove_section(p.section + 1);
}

// ---------------------------------------------------------------- iterator

bool pdf_vt_iterator::prev_word() {
  // get_prev_place gives the begin place back for itself, so without this test a loop over
  // prev_word would never end.
  if (!owner || place == owner->get_begin_place()) return false;
  place = owner->get_prev_place(place);
  return true;
}

bool pdf_vt_iterator::get_word(pdf_vt_word_desc& desc) const {
  desc.place = place;
  if (!owner) return false;
  const pdf_vt_section* s = owner->get_section(place.section);
  // Without a line record there has been no layout for this place, and the word's position would
  // mean nothing. At a line or section start the word is -1, so the result is false there as well;
  // a backward walk has to go on until prev_word says stop.
  if (!s || !s->get_line(place.line)) return false;
  const pdf_vt_word* w = s->get_word(place.word);
  if (!w) return false;
  desc.ch = w->ch;
  desc.code = w->code ? w->code : w->ch;
  desc.pair_tail = w->pair_tail;
  desc.charset = w->charset;
  desc.x = w->x + s->info.rect.left + owner->plate.left;
  // Layout y grows downward and PDF y upward: with the plate top at 800, the section top at 40 and
  // the word at 12, the baseline is at 748.
  desc.y = owner->plate.top - (w->y + s->info.rect.top);
  desc.width = owner->get_word_width(*w);
  const pdf_vt_word_props* props = owner->rich_text ? w->props : nullptr;
  if (props) {
    desc.font_index = props->font_index;
    // Superscript and subscript are both shown at half size, so 12 becomes 6, and the ascent and
    // descent below are taken at that size.
    desc.font_size = props->script != 0 ? props->font_size * 0.5f : props->font_size;
  } else {
    desc.font_index = w->font_index;
    desc.font_size = owner->font_size;
  }
  desc.ascent = owner->provider_ascent(desc.font_index, desc.font_size);
  desc.descent = owner->provider_descent(desc.font_index, desc.font_size);
  desc.has_props = w->props != nullptr;
  desc.props = w->props ? *w->props : pdf_vt_word_props();
  return true;
}

bool pdf_vt_iterator::get_line(pdf_vt_line_desc& desc) const {
  if (!owner) return false;
  const pdf_vt_section* s = owner->get_section(place.section);
  const pdf_vt_line* line = s ? s->get_line(place.line) : nullptr;
  if (!line) return false;
  desc.line_place = pdf_vt_place(place.section, place.line, -1);
  // On the line of an empty section end_word is -1, so both places are the same.
  desc.line_end_place = pdf_vt_place(place.section, place.line, line->info.end_word);
  desc.x = line->info.x + s->info.rect.left + owner->plate.left;
  desc.y = owner->plate.top - (line->info.y + s->info.rect.top);
  desc.width = line->info.width;
  desc.ascent = line->info.ascent;
  desc.descent = line->info.descent;
  return true;
}

bool pdf_vt_iterator::get_section(pdf_vt_section_desc& desc) const {
  if (!owner) return false;
  const pdf_vt_section* s = owner->get_section(place.section);
  if (!s) return false;
  const vl_float_rect& r = s->info.rect;
  desc.place = pdf_vt_place(place.section, 0, -1);
  // The vertical edges change roles with the flip of y: with the plate top at 800, a section from
  // 40 down to 60 becomes 740 to 760. Only the section has to exist here, not a line.
  desc.rect = vl_float_rect(owner->plate.left + r.left, owner->plate.left + r.right,
                            owner->plate.top - r.bottom, owner->plate.top - r.top);
  desc.has_section_props = s->info.section_props != nullptr;
  desc.section_props = s->info.section_props ? *s->info.section_props : pdf_vt_section_props();
  desc.has_word_props = s->info.word_props != nullptr;
  desc.word_props = s->info.word_props ? *s->info.word_props : pdf_vt_word_props();
  return true;
}
