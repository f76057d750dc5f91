/*
 * Builds a page's text model: an ordered list of records, each holding one run and its position in
 * characters, text units and lines. Build walks the page objects and goes down into forms;
 * InsertRun and RemoveTextObject edit the list later, and the queries read it. Two numberings run
 * side by side. The character index counts run entries plus one generated space for a word gap,
 * while the text index counts UTF-16 units and also the two units of a line break. Each position
 * derives from the record before it, so a change to the list must be followed by UpdateIndices, or
 * by UpdateTotals after plain appends.
 */
#include "reader/framework/text/pdf_textpage.h"

#include <cmath>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_pageobject.h"

namespace {

// Full stop and hyphen count as word units, so "3.14" and "well-known" each stay one word. Letters
// outside ASCII end a word.
bool is_word_unit(char16_t u) {
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-';
}
bool is_alnum(char16_t u) {
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

bool is_blank(char16_t u) { return u == ' ' || u == '\t' || u == 0xA0; }
// The empty test comes first because the last position of an empty text would be -1.
bool ends_in_space(const vl_widestring& text) {
  return !text.is_empty() && is_blank(text.at(text.get_length() - 1));
}
bool starts_with_space(const vl_widestring& text) { return !text.is_empty() && is_blank(text.at(0)); }

vl_float_rect normalized(vl_float_rect r) {
  r.normalize();
  return r;
}

// Overlap with a positive area; both rectangles normalised first.
bool overlaps(const vl_float_rect& a, const vl_float_rect& b) {
  const vl_float_rect x = normalized(a), y = normalized(b);
  // The comparison is strict, so spans 0..10 and 10..20 do not overlap, and neither does a box of
  // zero width.
  return std::fmin(x.right, y.right) > std::fmax(x.left, y.left) &&
         std::fmin(x.top, y.top) > std::fmax(x.bottom, y.bottom);
}

// Edges count as inside, so a point on the edge shared by two boxes lies in both and the caller's
// search order decides between them.
bool contains_point(const vl_float_rect& r, float x, float y) {
  const vl_float_rect n = normalized(r);
  return x >= n.left && x <= n.right && y >= n.bottom && y <= n.top;
}

// Works on a copy because concat changes the matrix it is called on. The order matters: for nested
// forms the inner matrix goes first and the enclosing one second.
vl_matrix then(const vl_matrix& first, const vl_matrix& second) {
  vl_matrix m = first;
  m.concat(second);
  return m;
}

}  // namespace

// Any flags value other than 0 leaves the model without runs, to be filled by Rebuild or by the
// methods that add text objects.
CRF_TextPage::CRF_TextPage(pdf_page* page, int32_t flags) : page_(page) {
  if (flags == 0) (void)Build();
  UpdateTotals();
}

CRF_TextPage::~CRF_TextPage() { DeleteRuns(); }

// The records own their runs, so each run is deleted before its record goes. The cached text is
// dropped too, since it describes the deleted runs.
void CRF_TextPage::DeleteRuns() {
  for (int32_t i = 0; i < records_.get_size(); ++i) vl_delete(GetRecord(i)->run);
  records_.remove_all();
  all_text_valid_ = 0;
  all_text_.release();
}

// Clears the list first because Build only appends; without that, a second Build would add the
// page's runs again behind the old ones.
bool CRF_TextPage::Rebuild() {
  DeleteRuns();
  text_length_ = 0;
  line_count_ = 0;
  built_ = 0;
  const bool ok = Build();
  UpdateTotals();
  return ok;
}

// Returns false without a page, or when a run directly on the page could not be allocated; in the
// second case the walk goes on and keeps what it can.
bool CRF_TextPage::Build() {
  if (!page_) return false;
  bool ok = true;
  for (vl_ptr_list::node* n = page_->objects.head; n; n = n->next) {
    auto* object = static_cast<pdf_pageobject*>(n->data);
    if (!object) continue;
    if (object->kind == pdf_pageobject_kind_text) {
      auto* text = static_cast<pdf_pageobject_text*>(object);
      // Text directly on the page gets the identity matrix and a form flag of 0; text inside forms
      // gets the accumulated form matrix and 1.
      CRF_TextObject* run = vl_new<CRF_TextObject>(text, page_, 1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0);
      if (!run) {
        ok = false;
        continue;
      }
      bool keep = run->Prepare();
      if (keep) {
        const vl_float_rect box = run->GetBounds();
        // A run whose box has no width or no height is dropped here, as is one that lies within
        // the last stored run.
        keep = box.left < box.right && box.bottom < box.top && !IsDuplicateRun(run);
      }
      // The list takes ownership only when AppendRun succeeds; in every other case the run must be
      // deleted here.
      if (!keep || !AppendRun(run)) vl_delete(run);
    } else if (object->kind == pdf_pageobject_kind_form) {
      auto* form = static_cast<pdf_pageobject_form*>(object);
      AddFormObjectRuns(form, form->matrix);
    }
  }
  UpdateTotals();
  built_ = 1;
  return ok;
}

// `matrix` already contains this form's own matrix and those of all enclosing forms, so it goes to
// the runs unchanged. A null form, or one without content, adds nothing.
void CRF_TextPage::AddFormObjectRuns(pdf_pageobject_form* form, const vl_matrix& matrix) {
  if (!form || !form->form) return;
  for (vl_ptr_list::node* n = form->form->objects.head; n; n = n->next) {
    auto* object = static_cast<pdf_pageobject*>(n->data);
    if (!object) continue;
    if (object->kind == pdf_pageobject_kind_text) {
      auto* text = static_cast<pdf_pageobject_text*>(object);
      CRF_TextObject* run =
          vl_new<CRF_TextObject>(text, page_, matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f, 1);
      if (!run) continue;
      if (!run->Prepare() || IsDuplicateRun(run) || !AppendRun(run)) vl_delete(run);
    } else if (object->kind == pdf_pageobject_kind_form) {
      auto* inner = static_cast<pdf_pageobject_form*>(object);
      // The inner form's matrix comes first and the accumulated one second, which takes its
      // content through each enclosing form in turn.
      AddFormObjectRuns(inner, then(inner->matrix, matrix));
    }
  }
}

// Judges by boxes alone, not by text: a run counts as a duplicate when it has the same writing
// direction as the last stored run and lies within its box, equal edges included. With the last
// run at 10..50, one at 12..48 of the same height is dropped, one at 12..52 is kept.
bool CRF_TextPage::IsDuplicateRun(const CRF_TextObject* run) const {
  const int32_t n = records_.get_size();
  if (n < 2) return false;
  const CRF_TextObject* last = GetRecord(n - 1)->run;
  if (last->IsVertical() != run->IsVertical()) return false;
  const vl_float_rect a = last->GetBounds(), b = run->GetBounds();
  return b.left >= a.left && b.right <= a.right && b.bottom >= a.bottom && b.top <= a.top;
}

// Places `rec` after `prev`, whose own values must already be final. After a five-character
// "Hello" at 0, a run on the same line without a gap starts at character 5 and text unit 5, one
// after a word gap at 6 and 6, and one on a new line at 5 and 7.
void CRF_TextPage::ComputeRecord(const Record& prev, Record& rec) const {
  rec.first_char = prev.first_char + prev.run->CountChars();
  rec.text_offset = prev.text_offset + prev.run->GetTextLength();
  rec.line = prev.line;
  switch (prev.run->GetRelation(rec.run)) {
    case 2: {
      rec.line += 1;
      const vl_widestring text = prev.run->GetAllText();
      // A line break takes two text units (CR LF) but no character index. After a trailing hyphen
      // it takes none, so the halves of a divided word stay adjacent in the text; RangeText
      // recognises this case by comparing offsets.
      if (!text.is_empty() && text.at(text.get_length() - 1) != u'-') rec.text_offset += 2;
      break;
    }
    case 1:
      // The generated space takes one character index and one text unit although no run contains
      // it. The gap left in first_char is how the other methods recognise it.
      rec.first_char += 1;
      rec.text_offset += 1;
      break;
    default:
      break;
  }
}

// Leaves ownership with the caller on failure. The totals are not refreshed here, so UpdateTotals
// has to follow once the appends are done.
bool CRF_TextPage::AppendRun(CRF_TextObject* run) {
  Record rec{run, 0, 0, 0};
  const int32_t n = records_.get_size();
  if (n > 0) ComputeRecord(*GetRecord(n - 1), rec);
  if (!records_.add(&rec)) return false;
  all_text_valid_ = 0;
  return true;
}

// The last record already sums up everything before it, so its end gives the text length and its
// line, counted from 0, gives the line count.
void CRF_TextPage::UpdateTotals() {
  const int32_t n = records_.get_size();
  if (n == 0) {
    text_length_ = 0;
    line_count_ = 0;
  } else {
    const Record* last = GetRecord(n - 1);
    text_length_ = last->text_offset + last->run->GetTextLength();
    line_count_ = last->line + 1;
  }
  all_text_valid_ = 0;
}

// Requires every record before `from` to be right. It runs to the end of the list because each
// position builds on the previous one, so one inserted run shifts all later runs.
void CRF_TextPage::UpdateIndices(int32_t from) {
  const int32_t n = records_.get_size();
  // The first record has no predecessor to derive from and is set to zero. This also matters after
  // the old first run was removed, when its successor still holds larger values.
  if (from <= 0 && n > 0) {
    auto* first = static_cast<Record*>(records_.get_at(0));
    first->first_char = first->text_offset = first->line = 0;
    from = 1;
  }
  for (int32_t i = from; i < n; ++i)
    ComputeRecord(*GetRecord(i - 1), *static_cast<Record*>(records_.get_at(i)));
  UpdateTotals();
}

// Includes generated spaces but not line breaks: "Hello" and "world" give 11 with a word gap
// between them and 10 on two lines.
int32_t CRF_TextPage::CountChars() const {
  const int32_t n = records_.get_size();
  if (n == 0) return 0;
  const Record* last = GetRecord(n - 1);
  return last->first_char + last->run->CountChars();
}

int32_t CRF_TextPage::GetTextLength() const { return text_length_; }

int32_t CRF_TextPage::CountLines() const { return line_count_; }

// Binary search for the first run whose last character is at or after `index`. For a generated
// space that is the run behind it: with runs at 0..4 and 6..10, index 5 yields the second run, and
// callers spot the space because 5 is below its first_char of 6. An index past the end yields -1.
int32_t CRF_TextPage::RunOfChar(int32_t index) const {
  if (index < 0) return -1;
  int32_t lo = 0, hi = records_.get_size() - 1, found = -1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const Record* r = GetRecord(mid);
    if (r->first_char + r->run->CountChars() - 1 >= index) {
      found = mid;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return found;
}

bool CRF_TextPage::IsGeneratedSpace(int32_t index) const {
  const int32_t i = RunOfChar(index);
  return i >= 0 && index < GetRecord(i)->first_char;
}

vl_widestring CRF_TextPage::GetText(int32_t first, int32_t count) const { return RangeText(first, count, false); }

vl_widestring CRF_TextPage::GetCopyText(int32_t first, int32_t count) const { return RangeText(first, count, true); }

// A negative or too large count means up to the end. `count` is in character indices, so generated
// spaces use it up, while line breaks and the extra spaces of the copy form do not. Reading 7
// characters from "Hello", gap, "world" takes 5, then the space, then "w".
vl_widestring CRF_TextPage::RangeText(int32_t first, int32_t count, bool for_copy) const {
  const int32_t total = CountChars();
  if (first < 0 || first >= total || count == 0) return vl_widestring();
  if (count < 0 || count > total - first) count = total - first;
  int32_t i = RunOfChar(first);
  if (i < 0) return vl_widestring();
  vl_widestring out;
  const Record* r = GetRecord(i);
  int32_t entry = first - r->first_char;
  // A negative entry means the range starts on the generated space before this run, so the space
  // is written first and uses up one character.
  if (entry < 0) {
    out += u" ";
    --count;
    entry = 0;
  }
  while (count > 0) {
    const int32_t chars = r->run->CountChars();
    out += r->run->GetCharsText(entry, count < chars - entry ? count : chars - entry);
    count -= chars - entry;
    if (count <= 0 || i + 1 >= records_.get_size()) break;
    const Record* next = GetRecord(i + 1);
    if (next->line != r->line) {
      // The plain form writes a break only where ComputeRecord counted one, which keeps its output
      // in step with the text offsets. The copy form also breaks after a trailing hyphen.
      if (for_copy || next->text_offset != r->text_offset + r->run->GetTextLength()) out += u"\r\n";
    } else if (next->first_char != r->first_char + chars) {
      out += u" ";
      --count;
    } else if (for_copy && r->run->IsWordGapBefore(next->run) && !ends_in_space(out) &&
               !starts_with_space(next->run->GetAllText())) {
      // This space has no character index, so `count` stays as it is. It is left out when either
      // side already has a blank at the join.
      out += u" ";
    }
    ++i;
    r = next;
    entry = 0;
  }
  return out;
}

// Rebuilt only after a change to the runs has cleared the valid flag; otherwise the stored text is
// returned.
vl_widestring CRF_TextPage::GetAllText() const {
  if (!all_text_valid_) {
    all_text_ = GetText(0, CountChars());
    all_text_valid_ = 1;
  }
  return all_text_;
}

// Spans from the first run's first character to the last run's last one, so generated spaces
// inside the line are included but no line break is. An unknown line gives an empty text.
vl_widestring CRF_TextPage::GetLineText(int32_t line) const {
  int32_t a = 0, b = 0;
  if (!GetLineRuns(line, a, b)) return vl_widestring();
  const Record* ra = GetRecord(a);
  const Record* rb = GetRecord(b);
  const int32_t first = ra->first_char;
  return GetText(first, rb->first_char + rb->run->CountChars() - first);
}

// GetRangesInRect yields at most one range per line, so each separator written here falls between
// two lines.
vl_widestring CRF_TextPage::GetTextInRect(float left, float right, float bottom, float top) const {
  vl_array<CRF_TextRange> ranges;
  vl_widestring out;
  if (!GetRangesInRect(vl_float_rect(left, right, bottom, top), ranges)) return out;
  for (int32_t i = 0; i < ranges.get_size(); ++i) {
    if (i > 0) out += u"\r\n";
    out += GetText(ranges[i].first, ranges[i].last - ranges[i].first + 1);
  }
  return out;
}

// A generated space belongs to no run and therefore reports 0, even between two runs of the same
// form.
int32_t CRF_TextPage::IsCharInForm(int32_t index) const {
  const int32_t i = RunOfChar(index);
  if (i < 0 || index < GetRecord(i)->first_char) return 0;
  return GetRecord(i)->run->IsInForm();
}

// Appends one rectangle per run touched and returns how many were added; `out` is not cleared.
// Generated spaces use up part of the count but get no rectangle.
int32_t CRF_TextPage::GetCharRangeRects(int32_t first, int32_t count, vl_array<vl_float_rect>& out) const {
  const int32_t total = CountChars();
  if (total == 0 || first < 0 || first >= total || count == 0) return 0;
  if (count < 0 || count > total - first) count = total - first;
  int32_t i = RunOfChar(first);
  int32_t added = 0;
  const Record* r = GetRecord(i);
  int32_t entry = first - r->first_char;
  if (entry < 0) {
    --count;
    entry = 0;
  }
  while (count > 0 && i < records_.get_size()) {
    r = GetRecord(i);
    const int32_t chars = r->run->CountChars();
    const int32_t part = count < chars - entry ? count : chars - entry;
    if (out.add(r->run->GetCharRangeBounds(entry, part))) ++added;
    count -= part;
    // Skips the generated space before the next run. The count may drop to -1 here when the range
    // ended with this run, which the loop condition accepts.
    if (i + 1 < records_.get_size() && GetRecord(i + 1)->first_char != r->first_char + chars) --count;
    ++i;
    entry = 0;
  }
  return added;
}

// Must step over generated spaces exactly as GetCharRangeRects does, so that both cover the same
// characters for the same range.
int32_t CRF_TextPage::GetCharRangeQuads(int32_t first, int32_t count, vl_array<CRF_TextQuad>& out) const {
  const int32_t total = CountChars();
  if (total == 0 || first < 0 || first >= total || count == 0) return 0;
  if (count < 0 || count > total - first) count = total - first;
  int32_t i = RunOfChar(first);
  int32_t added = 0;
  int32_t entry = first - GetRecord(i)->first_char;
  if (entry < 0) {
    --count;
    entry = 0;
  }
  while (count > 0 && i < records_.get_size()) {
    const Record* r = GetRecord(i);
    const int32_t chars = r->run->CountChars();
    const int32_t part = count < chars - entry ? count : chars - entry;
    if (out.add(r->run->GetCharRangeQuad(entry, part))) ++added;
    count -= part;
    if (i + 1 < records_.get_size() && GetRecord(i + 1)->first_char != r->first_char + chars) --count;
    ++i;
    entry = 0;
  }
  return added;
}

int32_t CRF_TextPage::GetRunRects(vl_array<vl_float_rect>& out) const {
  for (int32_t i = 0; i < records_.get_size(); ++i) (void)out.add(GetRecord(i)->run->GetBounds());
  return records_.get_size();
}

int32_t CRF_TextPage::GetRunQuads(vl_array<CRF_TextQuad>& out) const {
  for (int32_t i = 0; i < records_.get_size(); ++i) (void)out.add(GetRecord(i)->run->GetAllCharsQuad());
  return records_.get_size();
}

// Line numbers never fall along the list, so a binary search finds some run of the line and the
// two loops below widen the hit to its first and last run.
bool CRF_TextPage::GetLineRuns(int32_t line, int32_t& first_run, int32_t& last_run) const {
  int32_t lo = 0, hi = records_.get_size() - 1, hit = -1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t l = GetRecord(mid)->line;
    if (l == line) {
      hit = mid;
      break;
    }
    if (l < line) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (hit < 0) return false;
  first_run = last_run = hit;
  while (first_run > 0 && GetRecord(first_run - 1)->line == line) --first_run;
  while (last_run + 1 < records_.get_size() && GetRecord(last_run + 1)->line == line) ++last_run;
  return true;
}

// Gives one range per line, from the first character that overlaps the rectangle to the last.
// Characters between the two are included even if they lie outside it. Both searches go on only
// while their end is negative, so a new CRF_TextRange has to start with negative ends.
bool CRF_TextPage::GetRangesInRect(const vl_float_rect& rect, vl_array<CRF_TextRange>& out) const {
  for (int32_t line = 0; line < line_count_; ++line) {
    int32_t a = 0, b = 0;
    if (!GetLineRuns(line, a, b)) continue;
    CRF_TextRange range;
    for (int32_t i = a; i <= b && range.first < 0; ++i) {
      const Record* r = GetRecord(i);
      // Testing the run's box first avoids measuring each of its characters when the run lies
      // wholly outside.
      if (!overlaps(r->run->GetBounds(), rect)) continue;
      for (int32_t e = 0; e < r->run->CountChars(); ++e) {
        if (overlaps(r->run->GetCharRangeBounds(e, 1), rect)) {
          range.first = r->first_char + e;
          break;
        }
      }
    }
    if (range.first < 0) continue;
    for (int32_t i = b; i >= a && range.last < 0; --i) {
      const Record* r = GetRecord(i);
      if (!overlaps(r->run->GetBounds(), rect)) continue;
      for (int32_t e = r->run->CountChars() - 1; e >= 0; --e) {
        if (overlaps(r->run->GetCharRangeBounds(e, 1), rect)) {
          range.last = r->first_char + e;
          break;
        }
      }
    }
    if (range.last < 0) continue;
    (void)out.add(range);
  }
  return out.get_size() > 0;
}

// Clears `out` first, unlike GetCharRangeRects, so the returned size counts this call's rectangles
// alone.
int32_t CRF_TextPage::GetRectsInRect(const vl_float_rect& rect, vl_array<vl_float_rect>& out) const {
  out.remove_all();
  vl_array<CRF_TextRange> ranges;
  if (GetRangesInRect(rect, ranges)) {
    for (const CRF_TextRange& r : ranges) (void)GetCharRangeRects(r.first, r.last - r.first + 1, out);
  }
  return out.get_size();
}

int32_t CRF_TextPage::GetQuadsInRect(const vl_float_rect& rect, vl_array<CRF_TextQuad>& out) const {
  out.remove_all();
  vl_array<CRF_TextRange> ranges;
  if (GetRangesInRect(rect, ranges)) {
    for (const CRF_TextRange& r : ranges) (void)GetCharRangeQuads(r.first, r.last - r.first + 1, out);
  }
  return out.get_size();
}

int32_t CRF_TextPage::GetCharIndexAtPoint(float x, float y) const {
  for (int32_t i = 0; i < records_.get_size(); ++i) {
    const Record* r = GetRecord(i);
    if (!contains_point(r->run->GetBounds(), x, y)) continue;
    for (int32_t e = 0; e < r->run->CountChars(); ++e) {
      if (contains_point(r->run->GetCharRangeBounds(e, 1), x, y)) return r->first_char + e;
    }
    // The first run whose box contains the point decides; if the point falls between its
    // characters, later runs are not tried.
    return -1;
  }
  return -1;
}

// A negative index, or one past the end of the text, gives 0.
int32_t CRF_TextPage::GetCharIndexFromTextIndex(int32_t text_index) const {
  if (text_index < 0) return 0;
  for (int32_t i = 0; i < records_.get_size(); ++i) {
    const Record* r = GetRecord(i);
    if (r->text_offset + r->run->GetTextLength() - 1 < text_index) continue;
    // The index falls in the gap before this run. With "Hello" and "world" on two lines, units 5
    // and 6 are the break and map to character 5, the "w". On one line with a word gap, unit 5 is
    // the generated space and maps to character 6 - 1 = 5.
    if (text_index < r->text_offset) {
      const bool new_line = i > 0 && GetRecord(i - 1)->line != r->line;
      return new_line ? r->first_char : r->first_char - 1;
    }
    return r->first_char + r->run->GetCharIndexAtTextIndex(text_index - r->text_offset);
  }
  return 0;
}

// With `end` set, the result is the last unit before the character instead of its own first unit.
// If a run starts with a two-letter ligature, its second character gives offset 2 without `end`
// and 1 with it. The run's first character gives the run's offset either way.
int32_t CRF_TextPage::GetTextIndexFromCharIndex(int32_t index, int32_t end) const {
  const int32_t i = RunOfChar(index);
  if (i < 0) return 0;
  const Record* r = GetRecord(i);
  // The generated space is the single unit directly in front of the run's text.
  if (index < r->first_char) return r->text_offset - 1;
  const int32_t k = index - r->first_char;
  // Entries may carry several units (ligatures): count the units themselves.
  const int32_t units = r->run->GetTextUnitsBefore(k);
  if (!end) return r->text_offset + units;
  return k == 0 ? r->text_offset : r->text_offset + units - 1;
}

int32_t CRF_TextPage::GetLineOfChar(int32_t index) const {
  const int32_t i = RunOfChar(index);
  return i < 0 ? -1 : GetRecord(i)->line;
}

int32_t CRF_TextPage::LineFirstChar(int32_t line) const {
  int32_t a = 0, b = 0;
  return GetLineRuns(line, a, b) ? GetRecord(a)->first_char : -1;
}

int32_t CRF_TextPage::LineLastChar(int32_t line) const {
  int32_t a = 0, b = 0;
  if (!GetLineRuns(line, a, b)) return -1;
  const Record* r = GetRecord(b);
  return r->first_char + r->run->CountChars() - 1;
}

// Returns -1 when the character does not end in a word unit. One character can carry several
// units, so going backwards its last unit decides whether it joins the word on its right, and a
// break among its earlier units makes it the word's first character.
int32_t CRF_TextPage::GetWordStart(int32_t index) const {
  const vl_widestring text = GetText(index, 1);
  const int32_t n = text.get_length();
  if (n == 0) return index;
  if (!is_word_unit(text.at(n - 1))) return -1;
  for (int32_t u = 0; u < n - 1; ++u) {
    if (!is_word_unit(text.at(u))) return index;
  }
  const int32_t line = GetLineOfChar(index);
  const int32_t line_first = LineFirstChar(line);
  int32_t start = line_first;
  for (int32_t j = index - 1; j >= line_first; --j) {
    const vl_widestring t = GetText(j, 1);
    const int32_t m = t.get_length();
    if (m == 0 || !is_word_unit(t.at(m - 1))) {
      start = j + 1;
      break;
    }
    bool inner_break = false;
    for (int32_t u = 0; u < m - 1; ++u) inner_break = inner_break || !is_word_unit(t.at(u));
    if (inner_break) {
      start = j;
      break;
    }
  }
  // A word that reaches the start of its line goes on into the previous line if a hyphen stands on
  // either side of the break. With "exam-" at 0..4 and "ple" at 5..7, starting from 6 reaches 5,
  // sees the hyphen at 4 and goes on to 0. The recursion can cross several lines.
  if (start == line_first && line > 0) {
    const int32_t prev_last = line_first - 1;
    const vl_widestring prev = GetText(prev_last, 1);
    const vl_widestring first = GetText(start, 1);
    if ((!prev.is_empty() && prev.at(prev.get_length() - 1) == u'-') || first.at(0) == u'-') {
      const int32_t earlier = GetWordStart(prev_last);
      if (earlier != -1) start = earlier;
    }
  }
  return start;
}

// Mirror of GetWordStart: going forwards, a character's first unit decides whether it joins, and a
// break among its later units makes it the last one.
int32_t CRF_TextPage::GetWordEnd(int32_t index) const {
  const vl_widestring text = GetText(index, 1);
  const int32_t n = text.get_length();
  if (n == 0) return index;
  if (!is_word_unit(text.at(0))) return -1;
  for (int32_t u = 1; u < n; ++u) {
    if (!is_word_unit(text.at(u))) return index;
  }
  const int32_t line = GetLineOfChar(index);
  const int32_t line_last = LineLastChar(line);
  int32_t end = line_last;
  for (int32_t j = index + 1; j <= line_last; ++j) {
    const vl_widestring t = GetText(j, 1);
    const int32_t m = t.get_length();
    if (m == 0 || !is_word_unit(t.at(0))) {
      end = j - 1;
      break;
    }
    bool inner_break = false;
    for (int32_t u = 1; u < m; ++u) inner_break = inner_break || !is_word_unit(t.at(u));
    if (inner_break) {
      end = j;
      break;
    }
  }
  if (end == line_last && line + 1 < line_count_) {
    // Line breaks take no character index, so the next line starts directly after this line's last
    // character.
    const int32_t next_first = line_last + 1;
    const vl_widestring last = GetText(end, 1);
    const vl_widestring next = GetText(next_first, 1);
    if ((!last.is_empty() && last.at(last.get_length() - 1) == u'-') || next.at(0) == u'-') {
      const int32_t later = GetWordEnd(next_first);
      if (later != -1) end = later;
    }
  }
  return end;
}

bool CRF_TextPage::GetWordRange(int32_t index, int32_t& first, int32_t& last) const {
  if (index < 0 || index >= CountChars()) return false;
  first = GetWordStart(index);
  last = GetWordEnd(index);
  // If either search rejects the character, as with a comma or a blank, the range shrinks to that
  // one character.
  if (first == -1 || last == -1) first = last = index;
  return true;
}

// `offset` receives the position of the hit character within the returned word, or -1 when nothing
// was hit. A one-character range is returned whole, even if it is punctuation.
vl_widestring CRF_TextPage::GetWordAtPointWithOffset(float x, float y, int32_t& offset) const {
  offset = -1;
  const int32_t hit = GetCharIndexAtPoint(x, y);
  int32_t s = 0, e = 0;
  if (hit < 0 || !GetWordRange(hit, s, e)) return vl_widestring();
  offset = 0;
  if (s == e) return GetText(hit, 1);
  vl_widestring word;
  // Only the letters and digits at the inner side of the two end characters are kept, so a full
  // stop or hyphen at an end is dropped: "cat." gives "cat".
  const vl_widestring head = GetText(s, 1);
  int32_t from = head.get_length();
  while (from > 0 && is_alnum(head.at(from - 1))) --from;
  word += head.view().to_std().substr(static_cast<size_t>(from));
  for (int32_t j = s + 1; j < hit; ++j) word += GetText(j, 1);
  // At this point the word holds everything before the hit, so its length is the offset. For a hit
  // on "t" in "cat." that is 2.
  offset = hit == s ? 0 : word.get_length();
  // Starts after the first character when that is the hit, since the head has already been added.
  for (int32_t j = hit > s ? hit : s + 1; j < e; ++j) word += GetText(j, 1);
  const vl_widestring tail = GetText(e, 1);
  int32_t to = 0;
  while (to < tail.get_length() && is_alnum(tail.at(to))) ++to;
  word += vl_widestring_view(tail.c_str(), to);
  return word;
}

vl_widestring CRF_TextPage::GetWordAtPoint(float x, float y) const {
  int32_t offset = 0;
  return GetWordAtPointWithOffset(x, y, offset);
}

int32_t CRF_TextPage::GetWordRectsAtPoint(float x, float y, vl_array<vl_float_rect>& out) const {
  const int32_t hit = GetCharIndexAtPoint(x, y);
  int32_t s = 0, e = 0;
  if (hit < 0 || !GetWordRange(hit, s, e)) return 0;
  return GetCharRangeRects(s, e - s + 1, out);
}

int32_t CRF_TextPage::FindRun(const pdf_pageobject_text* text) const {
  for (int32_t i = 0; i < records_.get_size(); ++i) {
    if (GetRecord(i)->run->GetTextObject() == text) return i;
  }
  return -1;
}

// Refuses a null text object, one that already has a run, and one for which Prepare finds no
// entry. The run goes directly behind `after`, or to the end when `after` is null or has no run.
bool CRF_TextPage::InsertRun(pdf_pageobject_text* text, pdf_pageobject_text* after, int32_t in_form,
                             const vl_matrix& m) {
  if (!text || FindRun(text) >= 0) return false;
  CRF_TextObject* run = vl_new<CRF_TextObject>(text, page_, m.a, m.b, m.c, m.d, m.e, m.f, in_form);
  if (!run) return false;
  if (!run->Prepare()) {
    vl_delete(run);
    return false;
  }
  const int32_t after_index = after ? FindRun(after) : -1;
  const int32_t at = after_index >= 0 ? after_index + 1 : records_.get_size();
  auto* slot = static_cast<Record*>(records_.insert_space_at(at, 1));
  if (!slot) {
    vl_delete(run);
    return false;
  }
  *slot = Record{run, 0, 0, 0};
  // The new record holds only zeros until this call, and the runs behind it still have their old
  // positions.
  UpdateIndices(at);
  return true;
}

bool CRF_TextPage::AddTextObject(pdf_pageobject_text* text, pdf_pageobject_text* after) {
  return InsertRun(text, after, 0, vl_matrix());
}

int32_t CRF_TextPage::AddFormRuns(pdf_page_objects* objects, const vl_matrix& matrix,
                                  pdf_pageobject_text* after) {
  if (!objects) return 0;
  int32_t added = 0;
  pdf_pageobject_text* previous = after;
  for (vl_ptr_list::node* n = objects->objects.head; n; n = n->next) {
    auto* object = static_cast<pdf_pageobject*>(n->data);
    if (!object) continue;
    if (object->kind == pdf_pageobject_kind_text) {
      auto* text = static_cast<pdf_pageobject_text*>(object);
      if (InsertRun(text, previous, 1, matrix)) ++added;  // refuses a text object that has a run
      // Moves on even when the insert was refused, so text that follows an object already in the
      // model lands behind that object's run.
      previous = text;
    } else if (object->kind == pdf_pageobject_kind_form) {
      auto* form = static_cast<pdf_pageobject_form*>(object);
      // The recursion passes on the accumulated matrix, and the nested runs start behind the text
      // seen last.
      added += AddFormRuns(form->form, then(form->matrix, matrix), previous);
    }
  }
  return added;
}

int32_t CRF_TextPage::AddFormText(pdf_pageobject_form* form, pdf_pageobject_text* after) {
  if (!form) return 0;
  return AddFormRuns(form->form, form->matrix, after);
}

// For objects without a form object of their own: the caller supplies the matrix, and with no
// predecessor the first new run goes to the end of the list.
int32_t CRF_TextPage::AddFormObjects(pdf_page_objects* objects, const vl_matrix& matrix) {
  return AddFormRuns(objects, matrix, nullptr);
}

bool CRF_TextPage::RemoveTextObject(pdf_pageobject_text* text) {
  const int32_t i = FindRun(text);
  if (i < 0) return false;
  vl_delete(GetRecord(i)->run);
  records_.remove_at(i);
  // The run now at position i has a new predecessor, so its line and gap must be worked out again
  // along with every position after it.
  UpdateIndices(i);
  return true;
}
