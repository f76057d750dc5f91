// Variable text: the text of a form field (plain or rich) laid out inside a
// rectangle, the plate. The text is a list of sections (paragraphs), each a
// list of words (one 16-bit character each), broken into lines by a layout
// run. Fonts are unknown here: every metric comes from a pdfi_vt_provider.
//
// Coordinates. The plate is in PDF space (y grows upward). Inside, all is
// layout space: x from the plate's left edge, y downward from the plate's
// top edge. Word and line positions are relative to their section's
// rectangle; a PDF position is (plate.left + section.left + x,
// plate.top - (section.top + y)). Provider metrics are in 1/1000 em.
//
// Life cycle. Build, write the settings fields, set a provider, call
// initialize(), fill (set_text / insert_word / insert_section /
// delete_words), then rearrange_all() or rearrange_range(). Line records and
// positions are valid only after a layout run that follows the last change.
// The provider is not owned and must outlive every layout run.
//
// Places. A place (section, line, word) is a caret position: word names the
// character before the caret within the section, -1 the start of the line;
// (s, l, -1) with l > 0 is the start of a wrapped line. The begin place is
// (0, 0, -1) once initialized, else (-1, -1, -1).
//
// Failures are results: operations on places outside the text clamp or give
// the place back unchanged; out of memory leaves the text as it was.
#pragma once

#include <compare>
#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_object.h"

class pdf_vt;
class pdf_vt_iterator;
class pdf_vt_section;

// Metrics of the fonts a pdf_vt is shown in, addressed by font index. Slots
// in declaration order; implementations are destroyed through their own
// base (vl_object), never through this interface.
class pdfi_vt_provider {
 public:
  // Width of char in the font, in 1/1000 em.
  virtual int32_t get_char_width(int32_t font_index, char32_t ch, int32_t word_style) = 0;
  // Ascent in 1/1000 em; 0 for an unknown index.
  virtual int32_t get_type_ascent(int32_t font_index) = 0;
  // Descent in 1/1000 em, negative; 0 for an unknown index.
  virtual int32_t get_type_descent(int32_t font_index) = 0;
  // The font that shows char; -1 when none can.
  virtual int32_t get_word_font_index(char32_t ch, int32_t charset, int32_t preferred_font_index) = 0;
  // True for characters of a Latin word (word selection of the edit engine).
  virtual bool is_latin_word_char(char16_t ch) = 0;
  virtual int32_t get_default_font_index() = 0;

 protected:
  ~pdfi_vt_provider() = default;
};

struct pdf_vt_place {
  int32_t section = -1;
  int32_t line = -1;
  int32_t word = -1;

  constexpr pdf_vt_place() = default;
  constexpr pdf_vt_place(int32_t s, int32_t l, int32_t w) : section(s), line(l), word(w) {}

  // Points nowhere.
  bool is_null() const { return section == -1 && line == -1 && word == -1; }
  // Field by field: section, line, word.
  friend auto operator<=>(const pdf_vt_place&, const pdf_vt_place&) = default;
};

struct pdf_vt_range {
  pdf_vt_place begin;
  pdf_vt_place end;
};

// Properties of one word in rich text.
struct pdf_vt_word_props {
  int32_t font_index = -1;
  float font_size = 0;
  int32_t color = 0;       // carried for the client
  int32_t script = 0;      // 0 normal, 1 superscript, 2 subscript
  int32_t word_style = 0;  // passed to the provider's width query
  float char_space = 0;
  int32_t horizontal_scale = 0;  // percent
};

// Properties of one section in rich text.
struct pdf_vt_section_props {
  float line_leading = 0;
  float line_indent = 0;
  int32_t alignment = 0;  // 0 left, 1 centre, 2 right
};

// Rectangle is in layout space relative to the plate (top < bottom). The
// props are owned and present in rich text only.
struct pdf_vt_section_info {
  vl_float_rect rect;
  int32_t line_count = 0;  // written by the alignment step
  pdf_vt_section_props* section_props = nullptr;
  pdf_vt_word_props* word_props = nullptr;  // props of new words in this section

  pdf_vt_section_info() = default;
  ~pdf_vt_section_info();
  pdf_vt_section_info(const pdf_vt_section_info&) = delete;
  pdf_vt_section_info& operator=(const pdf_vt_section_info&) = delete;
  // Deep copy of other (props included); false when out of memory, this
  // then keeps what it had.
  [[nodiscard]] bool copy_from(const pdf_vt_section_info& other);
};

struct pdf_vt_line_info {
  int32_t word_count = 0;
  int32_t begin_word = -1;  // inclusive; -1 for an empty section
  int32_t end_word = -1;    // inclusive; -1 for an empty section
  float x = 0;              // baseline start, relative to the section
  float y = 0;
  float width = 0;
  float ascent = 0;   // positive
  float descent = 0;  // negative
};

struct pdf_vt_line {
  pdf_vt_place place;  // (section, line, -1)
  pdf_vt_line_info info;
};

// One UTF-16 unit. A surrogate pair is two words that are one character:
// the first measures and draws the whole code point (code), the second
// (pair_tail) neither.
struct pdf_vt_word {
  char16_t ch = 0;
  char32_t code = 0;  // 0: ch
  bool pair_tail = false;
  int32_t charset = 0;
  float x = 0;  // baseline position, relative to the section
  float y = 0;
  float extra_advance = 0;  // added to the width; set by the comb layout only
  int32_t font_index = -1;
  pdf_vt_word_props* props = nullptr;  // owned, rich text only

  pdf_vt_word() = default;
  ~pdf_vt_word() { vl_delete(props); }
  pdf_vt_word(const pdf_vt_word&) = delete;
  pdf_vt_word& operator=(const pdf_vt_word&) = delete;
};

// What the iterator reports; positions are in PDF space.
struct pdf_vt_word_desc {
  char16_t ch = 0;
  char32_t code = 0;        // the character drawn: ch, or a pair's code point
  bool pair_tail = false;   // the second half of a pair: nothing to draw
  int32_t charset = 0;
  pdf_vt_place place;
  float x = 0;  // baseline
  float y = 0;
  float ascent = 0;
  float descent = 0;
  float width = 0;
  int32_t font_index = -1;
  float font_size = 0;
  pdf_vt_word_props props;  // meaningful when has_props
  bool has_props = false;
};

struct pdf_vt_line_desc {
  pdf_vt_place line_place;      // (s, l, -1)
  pdf_vt_place line_end_place;  // (s, l, last word)
  float x = 0;                  // baseline
  float y = 0;
  float width = 0;
  float ascent = 0;
  float descent = 0;
};

struct pdf_vt_section_desc {
  pdf_vt_place place;                  // (s, 0, -1)
  vl_float_rect rect;                  // PDF space
  pdf_vt_section_props section_props;  // meaningful when has_section_props
  pdf_vt_word_props word_props;        // meaningful when has_word_props
  bool has_section_props = false;
  bool has_word_props = false;
};

// One paragraph: its words and, after a layout run, its lines.
class pdf_vt_section {
 public:
  explicit pdf_vt_section(pdf_vt* vt) : owner(vt) {}
  ~pdf_vt_section();
  pdf_vt_section(const pdf_vt_section&) = delete;
  pdf_vt_section& operator=(const pdf_vt_section&) = delete;

  int32_t get_word_count() const { return words.get_size(); }
  pdf_vt_word* get_word(int32_t i) const { return i >= 0 && i < words.get_size() ? words[i] : nullptr; }
  int32_t get_line_count() const { return lines_in_use; }
  pdf_vt_line* get_line(int32_t i) const { return i >= 0 && i < lines_in_use ? lines[i] : nullptr; }

  // Inserts a copy of word (char, charset, font index, props; no position)
  // at index, clamped into [0, word count]; the index used, or -1 when out
  // of memory.
  int32_t add_word(int32_t index, const pdf_vt_word& word);
  // Frees and removes the word at place.word; false when there is none.
  bool delete_word(const pdf_vt_place& place);
  // Removes the words of this section that range covers (see pdf_vt::delete_words).
  void delete_words_in_range(const pdf_vt_range& range);

  // Binary search for the line whose begin <= word <= end; 0 for a word
  // before the first line, the last line for one after it, -1 without lines.
  int32_t find_line_of_word(int32_t word) const;

  // Start and end places: (s, 0, -1) and (s, last line, end word); the
  // section's own place when it has no lines.
  pdf_vt_place get_begin_place() const;
  pdf_vt_place get_end_place() const;

  // Nearest place to point (relative to this section).
  pdf_vt_place search_place(const vl_float_point& point) const;
  // Last word of [begin, end] of line whose middle lies left of x (x relative
  // to the section); (s, line, -1) when x is left of the first middle.
  pdf_vt_place search_word_in_line(float x, int32_t line, int32_t begin, int32_t end) const;
  // Searches the line of place; x is relative to the plate's left edge.
  pdf_vt_place search_place_in_line(float x, const pdf_vt_place& place) const;

  // Frees the line records beyond lines_in_use.
  void free_surplus_lines();
  // The line record at index lines_in_use, reused or made; null when out of memory.
  pdf_vt_line* take_line_record();

  pdf_vt_place place;
  pdf_vt_section_info info;
  vl_array<pdf_vt_line*> lines;
  int32_t lines_in_use = 0;
  vl_array<pdf_vt_word*> words;
  pdf_vt* owner;
};

// One layout step over one section.
class pdf_vt_section_layout {
 public:
  pdf_vt_section_layout(pdf_vt* vt, pdf_vt_section* section) : vt(vt), section(section) {}

  // Breaks the section into lines. Store mode records line records in the
  // section (font_size ignored); measure mode records nothing and measures
  // at font_size. Gives (0, maximum line width, total height, 0).
  vl_float_rect split_lines(float font_size, bool store);
  // Aligns the stored lines and places every word; gives the section's
  // rectangle relative to its top.
  vl_float_rect output_lines();
  // One character per comb cell; gives the section's rectangle relative to its top.
  vl_float_rect layout_comb();

  vl_float_rect rect;
  pdf_vt* vt;
  pdf_vt_section* section;
};

// Reads the laid-out text word by word, line by line, section by section.
class pdf_vt_iterator {
 public:
  explicit pdf_vt_iterator(pdf_vt* vt) : owner(vt) {}

  void set_place(const pdf_vt_place& p) { place = p; }
  const pdf_vt_place& get_place() const { return place; }

  // Steps back; false at the begin place.
  bool prev_word();
  // The word before the place; the place is always filled, true only when
  // the section, the line record and the word exist.
  bool get_word(pdf_vt_word_desc& desc) const;
  bool get_line(pdf_vt_line_desc& desc) const;
  bool get_section(pdf_vt_section_desc& desc) const;

  pdf_vt_place place;
  pdf_vt* owner;
};

// Polymorphic base of the variable text.
class pdf_edit : public vl_object {
 public:
  ~pdf_edit() override = default;
};

class pdf_vt : public pdf_edit {
 public:
  static constexpr float tolerance = 0.0001f;
  static constexpr int32_t auto_font_size_count = 25;

  pdf_vt() = default;
  ~pdf_vt() override;
  pdf_vt(const pdf_vt&) = delete;
  pdf_vt& operator=(const pdf_vt&) = delete;

  // ---- layout
  // Lays out the whole text; gives the content rectangle (layout space).
  vl_float_rect rearrange_all();
  // Lays out the sections of range and moves the others; with auto font size
  // the size is searched and the whole text laid out. (0, 0, 0, 0) when not
  // initialized.
  vl_float_rect rearrange_range(const pdf_vt_range& range);
  vl_float_rect layout_sections(const pdf_vt_range& range);
  // The content rectangle of the last layout run in PDF space.
  vl_float_rect get_content_rect() const;
  // Advance of word in the current settings.
  float get_word_width(const pdf_vt_word& word) const;

  // ---- places and navigation
  pdf_vt_place get_begin_place() const { return initialized ? pdf_vt_place(0, 0, -1) : pdf_vt_place(); }
  pdf_vt_place get_end_place() const;
  pdf_vt_place adjust_place(const pdf_vt_place& place) const;
  int32_t place_to_index(const pdf_vt_place& place) const;
  pdf_vt_place index_to_place(int32_t index) const;
  pdf_vt_place get_prev_place(const pdf_vt_place& place) const;
  pdf_vt_place get_next_place(const pdf_vt_place& place) const;
  // Nearest place to a point in PDF space.
  pdf_vt_place search_place(const vl_float_point& point) const;
  pdf_vt_place get_line_end_place(const pdf_vt_place& place) const;
  pdf_vt_place get_section_end_place(const pdf_vt_place& place) const;

  // ---- text changes (lay out again afterwards)
  // Adds the first section with one empty line; nothing when initialized.
  // False when out of memory.
  bool initialize();
  // Replaces the whole text; text is NUL-terminated, null means empty.
  void set_text(const char16_t* text);
  // Inserts ch after the place's word; gives the place after it, or place
  // unchanged when the char limit or the comb cells are full.
  pdf_vt_place insert_word(const pdf_vt_place& place, char16_t ch, int32_t charset,
                           const pdf_vt_word_props* props);
  // Splits the place's section after the place's word (multi-line only);
  // gives (new section, 0, -1) or place unchanged.
  pdf_vt_place insert_section(const pdf_vt_place& place, const pdf_vt_section_props* section_props,
                              const pdf_vt_word_props* word_props);
  // Deletes the characters and section breaks of range; gives the range
  // with wrapped-line starts moved back.
  pdf_vt_range delete_words(const pdf_vt_range& range);
  // Adds a section with a deep copy of info at place.section (clamped); only
  // before initialization or in multi-line text. Gives place.
  pdf_vt_place add_section(const pdf_vt_place& place, const pdf_vt_section_info& info);
  // Inserts a copy of word at place.word (clamped); gives the place with the
  // clamped section and word indexes.
  pdf_vt_place add_word(const pdf_vt_place& place, const pdf_vt_word& word);
  // Removes the place's section when it is empty and not the only one.
  bool clear_empty_section(const pdf_vt_place& place);
  // Moves the words of the next section after the place's word and removes it.
  void link_latter_section(const pdf_vt_place& place);

  // ---- iterator and copy
  // Created on first request; null when out of memory.
  pdf_vt_iterator* get_iterator();
  // Deep copy without a provider; lay it out before drawing it. Null when
  // out of memory.
  pdf_vt* clone() const;

  // ---- provider access (no provider: metrics 0, font indexes -1)
  int32_t provider_char_width(int32_t font_index, char32_t ch, int32_t style) const;
  float provider_ascent(int32_t font_index, float size) const;
  float provider_descent(int32_t font_index, float size) const;
  int32_t provider_word_font_index(char32_t ch, int32_t charset, int32_t preferred) const;
  // Joins a surrogate pair around the word at place into one character.
  void join_surrogate_pair(const pdf_vt_place& place);
  int32_t provider_default_font_index() const;

  int32_t get_section_count() const { return sections.get_size(); }
  pdf_vt_section* get_section(int32_t i) const {
    return i >= 0 && i < sections.get_size() ? sections[i] : nullptr;
  }
  // Σ(word count + 1) - 1: characters with one per section break.
  int32_t get_total_chars() const;
  float plate_width() const { return plate.right - plate.left; }
  float plate_height() const { return plate.top - plate.bottom; }

  // ---- settings and state, written directly by the client
  vl_float_rect plate;
  vl_float_rect content;  // layout space; top is the smaller y
  vl_array<pdf_vt_section*> sections;
  int32_t char_limit = 0;  // section breaks count as one; 0 or less: none
  int32_t char_array = 0;  // comb cells; above 0 also limits the characters
  bool multiline = false;
  bool auto_return = false;
  bool auto_font_size = false;
  int32_t alignment = 0;  // 0 left, 1 centre, 2 right; others act as left
  float line_leading = 0;
  float char_space = 0;
  int32_t horizontal_scale = 100;
  char16_t substitute_char = 0;  // shown and measured instead of every char
  float font_size = 0;
  bool initialized = false;
  bool rich_text = false;
  pdfi_vt_provider* provider = nullptr;
  pdf_vt_iterator* iterator = nullptr;

 private:
  bool within_limits() const;
  bool auto_size_fits(float size);
  void remove_section(int32_t index);
  // Section and line places from section `from` on, after sections were
  // added or removed, so places stay right before the next layout run.
  void renumber_sections(int32_t from);
};

// The candidate sizes of the automatic font size, smallest first.
extern const float pdf_vt_auto_font_sizes[pdf_vt::auto_font_size_count];

// Comparisons of the layout: equal within the tolerance, else ordered.
inline bool pdf_vt_float_equal(float a, float b) {
  float d = a - b;
  return d > -pdf_vt::tolerance && d < pdf_vt::tolerance;
}
inline bool pdf_vt_float_greater(float a, float b) { return a > b && !pdf_vt_float_equal(a, b); }
inline bool pdf_vt_float_less(float a, float b) { return a < b && !pdf_vt_float_equal(a, b); }
