// The content interpreter: reads the operators of one content stream and
// appends page objects (with their graphic states) to a holder. Operands sit
// in a fixed ring of 16 slots; operators are found by binary search over
// their packed names; path data after "m" is read by a fast run that skips
// the operand stack.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_path_data.h"
#include "engine/render/pdf_graphic_states.h"
#include "engine/render/pdf_pageobject.h"

class pdf_document;
class pdf_page_objects;
class pdf_content_lexer;
class pdf_pageobject_text;
struct pdf_image;
struct pdf_object;
struct pdf_object_dictionary;
struct pdf_object_stream;
struct pdf_pattern;
struct pdf_colorspace;
struct pdf_pageobject;
struct pdf_font;

// Holder transparency bit: an ExtGState chose a blend mode other than
// normal or multiply.
inline constexpr uint32_t pdf_holder_uses_blending = 0x1000;

struct pdf_content_operand {
  int32_t kind = 0;  // 0 object, 2 number, 4 inline name
  int32_t is_integer = 0;
  int32_t name_length = 0;
  pdf_object* object = nullptr;  // kind 0; owned when direct
  union {
    int32_t integer;
    float real;
    char name[32];
  } value{};
};

class pdf_content_interpreter {
 public:
  static constexpr int32_t operand_slots = 16;
  static constexpr int32_t max_inline_name = 32;
  // Nesting deeper than this parses nothing.
  static constexpr int32_t max_level = 17;
  // Saved states beyond this depth are counted, not kept; their "Q" are
  // ignored as well. Keeps memory bounded for content with endless "q".
  static constexpr int32_t max_saved_states = 4096;

  pdf_content_interpreter() = default;
  ~pdf_content_interpreter();
  pdf_content_interpreter(const pdf_content_interpreter&) = delete;
  pdf_content_interpreter& operator=(const pdf_content_interpreter&) = delete;

  // Sets the context and a fresh current state (identity CTM, no handles).
  // False when memory runs out.
  [[nodiscard]] bool start(pdf_document* doc, pdf_object_dictionary* page_res, pdf_page_objects* object_holder,
                           pdf_object_dictionary* res, int32_t nesting_level, const vl_float_rect& box);

  // Interprets size bytes; max_objects 0 means no budget. Returns the bytes
  // consumed, or size untouched above the nesting limit.
  uint32_t parse(const uint8_t* data, uint32_t size, int32_t max_objects);

  // Operand stack.
  int32_t push_operand_slot();
  void push_name_operand(const char* bytes, int32_t length);
  void clear_operands();
  float get_number_operand(int32_t i) const;
  int32_t get_integer_operand() const;
  vl_bytestring get_string_operand(int32_t i) const;
  // The bytes of a name or string operand, valid until the operands are
  // cleared; empty for other kinds.
  vl_bytestring_view get_name_operand(int32_t i) const;
  pdf_object* get_object_operand(int32_t i);
  int32_t operand_count() const { return count_; }
  // 0 object, 2 number, 4 inline name; -1 when absent.
  int32_t operand_kind(int32_t i) const { return i >= 0 && i < count_ ? operand(i).kind : -1; }

  pdf_object* find_resource(const char* category, const vl_bytestring& name) const;
  // The entry as it is written (a reference is not followed), or null.
  pdf_object* find_resource_entry(const char* category, vl_bytestring_view name) const;
  void apply_states(pdf_pageobject* object, bool with_color, bool with_text, bool with_graph);
  pdf_colorspace* find_colorspace(const vl_bytestring& name);

  // Path construction.
  void add_path_point(float x, float y, int32_t kind);
  void paint_path(int32_t fill_type, bool stroke);
  void parse_path_run();

  // Called from ExtGState handling.
  void mark_blending();
  pdf_font* load_font_dict(pdf_object_dictionary* font_dict);
  // Text-state matrix from horizontal scaling, text matrix and CTM.
  void update_text_matrix();

  // Operator handlers (also reached through the operator table).
  void handle_noop() {}
  void handle_save();
  void handle_restore();
  void handle_concat();
  void handle_line_width();
  void handle_line_cap();
  void handle_line_join();
  void handle_miter_limit();
  void handle_dash();
  void handle_flatness();
  void handle_ext_gstate();
  void handle_fill_gray();
  void handle_stroke_gray();
  void handle_fill_rgb();
  void handle_stroke_rgb();
  void handle_fill_cmyk();
  void handle_stroke_cmyk();
  void handle_fill_space();
  void handle_stroke_space();
  void handle_fill_color();
  void handle_stroke_color();
  void handle_fill_color_n();
  void handle_stroke_color_n();
  void handle_move_to();
  void handle_line_to();
  void handle_curve_to();
  void handle_curve_to_v();
  void handle_curve_to_y();
  void handle_rectangle();
  void handle_close_path();
  void handle_clip();
  void handle_eo_clip();
  void handle_fill_stroke();
  void handle_eo_fill_stroke();
  void handle_close_fill_stroke();
  void handle_close_eo_fill_stroke();
  void handle_fill();
  void handle_eo_fill();
  void handle_stroke();
  void handle_close_stroke();
  void handle_end_path();
  void handle_type3_d0();
  void handle_type3_d1();

  // Text operators.
  void handle_begin_text();
  void handle_end_text();
  void handle_char_spacing();
  void handle_word_spacing();
  void handle_leading();
  void handle_rise();
  void handle_horz_scale();
  void handle_render_mode();
  void handle_set_font();
  void handle_move_text();
  void handle_move_text_leading();
  void handle_next_line();
  void handle_text_matrix();
  void handle_show_text();
  void handle_next_line_show();
  void handle_next_line_show_spacing();
  void handle_show_text_array();
  // Makes one text object from count strings; kern holds count values or is
  // null; initial moves the position before the object.
  void show_text(const vl_bytestring* strings, const float* kern, int32_t count, float initial);
  pdf_font* find_font(const vl_bytestring& name);

  // Images, forms, shadings and marked content.
  void handle_do();
  void handle_inline_image();
  void handle_shading();
  void handle_begin_marked();
  void handle_begin_marked_props();
  void handle_end_marked();
  pdf_pageobject* add_image_object(pdf_object_stream* stream, pdf_image* known, bool is_inline);
  pdf_image* known_image(const pdf_object* entry, const pdf_object* direct) const;
  void add_form_object(pdf_object_stream* form_stream);
  pdf_pattern* find_pattern(const vl_bytestring& name, bool shading);
  // True when this content or one that placed it is the given form stream.
  bool form_on_chain(const pdf_object_stream* stream) const;
  // Counts one new object against the parse's budget (kept by the outermost
  // interpreter); sets the stop flag once the budget is spent.
  void count_object();

  // Context.
  pdf_document* document = nullptr;
  pdf_object_dictionary* page_resources = nullptr;
  pdf_page_objects* holder = nullptr;
  pdf_object_dictionary* resources = nullptr;
  int32_t level = 0;
  vl_float_rect bbox;

  int32_t stop = 0;
  pdf_content_lexer* lexer = nullptr;
  pdf_interpreter_state* current = nullptr;  // owned
  pdf_contentmark_ref content_marks;
  vl_array<pdf_pageobject_text*> text_clips;  // owned copies
  pdf_pageobject_text* last_text = nullptr;
  // Glyph metrics of the current font, shared by the text objects made here.
  pdf_text_metrics_cache text_metrics;

  vl_path_point* path_points = nullptr;
  int32_t path_count = 0;
  int32_t path_capacity = 0;
  float path_start_x = 0;
  float path_start_y = 0;
  float path_current_x = 0;
  float path_current_y = 0;
  int32_t path_clip_type = 0;  // 0 none, 1 even-odd, 2 winding

  vl_bytestring last_image_name;
  pdf_image* last_image = nullptr;
  int32_t type3_colored = 0;
  float type3_metrics[6] = {};
  int32_t resource_missing = 0;
  vl_array<pdf_interpreter_state*> saved_states;
  int32_t ignored_saves = 0;

  // The interpreter whose "Do" placed this form (null for a page or a form
  // parsed on its own) and the form stream this content comes from.
  pdf_content_interpreter* parent = nullptr;
  const pdf_object_stream* form_stream = nullptr;
  // The state record handed to the form being placed, while it is parsed.
  const pdf_interpreter_state* placing_state = nullptr;
  // Objects made by this parse and the forms it placed (outermost only).
  int64_t objects_made = 0;
  // One page parse, forms included, makes at most this many objects; the
  // parse then ends as done. Bounds content whose forms fan out.
  static constexpr int64_t max_objects_per_parse = 2000000;

 private:
  const pdf_content_operand& operand(int32_t i) const {
    return slots_[(start_ + count_ - 1 - i) % operand_slots];
  }
  pdf_content_operand& operand(int32_t i) { return slots_[(start_ + count_ - 1 - i) % operand_slots]; }
  static void clear_slot(pdf_content_operand& slot);
  void set_rgb_color(bool fill, int32_t components);
  void set_color_components(bool fill);
  void set_color_n(bool fill);
  void set_color_space(bool fill);
  bool ensure_path_capacity(int32_t needed);

  pdf_content_operand slots_[operand_slots];
  // A path run ended on a keyword with no operands before it: the keyword
  // is still in the lexer's word and is the next element of the parse.
  bool keyword_ready_ = false;
  uint32_t pending_keyword_start_ = 0;  // where that keyword's reading began
  int32_t start_ = 0;
  int32_t count_ = 0;
};

// The interpreter placing a form while its content is parsed (set around the
// nested parse on this thread), so the form's interpreter can find its chain.
pdf_content_interpreter*& pdf_placing_interpreter();

// Inline-image abbreviations: pairs of full and short names.
struct pdf_inline_abbreviation {
  const char* full;
  int32_t full_length;
  const char* short_name;
  int32_t short_length;
};
extern const pdf_inline_abbreviation pdf_inline_key_abbreviations[];
extern const int32_t pdf_inline_key_abbreviation_count;
extern const pdf_inline_abbreviation pdf_inline_value_abbreviations[];
extern const int32_t pdf_inline_value_abbreviation_count;
// The other name of the pair whose short (expand) or full (abbreviate) name
// is name; empty when none.
vl_bytestring pdf_inline_expand_name(const pdf_inline_abbreviation* table, int32_t count, vl_bytestring_view name);
vl_bytestring pdf_inline_abbreviate_name(const pdf_inline_abbreviation* table, int32_t count,
                                         vl_bytestring_view name);
// Rewrite a dictionary or array in place (recursively).
void pdf_inline_expand_object(pdf_object* object);
void pdf_inline_abbreviate_object(pdf_object* object);

// Packed operator name: first up to four bytes big-endian, as signed chars.
int32_t pdf_pack_operator(const char* word, int32_t length);
// Finds and runs an operator; false when the keyword is unknown.
bool pdf_dispatch_operator(pdf_content_interpreter& interpreter, const char* word, int32_t length);
