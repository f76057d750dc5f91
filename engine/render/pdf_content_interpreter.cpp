/*
 * Runs a PDF content stream: parse reads elements from the lexer, keeps operands in a small ring
 * of slots, and hands keywords to pdf_dispatch_operator, which finds the handler through a hash
 * built at compile time. Handlers change the current graphics state, gather path points, or make
 * page objects that apply_states stamps with that state before they join the holder. Operands are
 * cleared after an operator, so a handler must copy what it wants to keep. Nested interpreters are
 * linked through parent, which carries the shared object budget, the stop flag and the check for
 * forms that contain themselves.
 */
#include "engine/render/pdf_content_interpreter.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_color_seam.h"
#include "engine/render/pdf_content_lexer.h"
#include "engine/render/pdf_font_seam.h"
#include "engine/render/pdf_pageobject.h"
#include "engine/render/pdf_pattern_seam.h"
#include "engine/render/pdf_render_constants.h"

// ---- operator table ----------------------------------------------------------

using pdf_operator_handler = void (pdf_content_interpreter::*)();

namespace {

// Ties an operator's spelling to the member function that runs it. Handlers take no arguments
// because they read their operands from the interpreter's slots.
struct operator_entry {
  const char* name;
  pdf_operator_handler handler;
};

using I = pdf_content_interpreter;

// "BX", "EX", "ID", "EI", "MP", "DP" and "ri" consume their operands and do
// nothing ("BI" reads through "ID" and "EI" itself).
constexpr operator_entry operator_names[] = {
    {"\"", &I::handle_next_line_show_spacing},
    {"'", &I::handle_next_line_show},
    {"B", &I::handle_fill_stroke},
    {"B*", &I::handle_eo_fill_stroke},
    {"BDC", &I::handle_begin_marked_props},
    {"BI", &I::handle_inline_image},
    {"BMC", &I::handle_begin_marked},
    {"BT", &I::handle_begin_text},
    {"BX", &I::handle_noop},
    {"CS", &I::handle_stroke_space},
    {"DP", &I::handle_noop},
    {"Do", &I::handle_do},
    {"EI", &I::handle_noop},
    {"EMC", &I::handle_end_marked},
    {"ET", &I::handle_end_text},
    {"EX", &I::handle_noop},
    {"F", &I::handle_fill},
    {"G", &I::handle_stroke_gray},
    {"ID", &I::handle_noop},
    {"J", &I::handle_line_cap},
    {"K", &I::handle_stroke_cmyk},
    {"M", &I::handle_miter_limit},
    {"MP", &I::handle_noop},
    {"Q", &I::handle_restore},
    {"RG", &I::handle_stroke_rgb},
    {"S", &I::handle_stroke},
    {"SC", &I::handle_stroke_color},
    {"SCN", &I::handle_stroke_color_n},
    {"T*", &I::handle_next_line},
    {"TD", &I::handle_move_text_leading},
    {"TJ", &I::handle_show_text_array},
    {"TL", &I::handle_leading},
    {"Tc", &I::handle_char_spacing},
    {"Td", &I::handle_move_text},
    {"Tf", &I::handle_set_font},
    {"Tj", &I::handle_show_text},
    {"Tm", &I::handle_text_matrix},
    {"Tr", &I::handle_render_mode},
    {"Ts", &I::handle_rise},
    {"Tw", &I::handle_word_spacing},
    {"Tz", &I::handle_horz_scale},
    {"W", &I::handle_clip},
    {"W*", &I::handle_eo_clip},
    {"b", &I::handle_close_fill_stroke},
    {"b*", &I::handle_close_eo_fill_stroke},
    {"c", &I::handle_curve_to},
    {"cm", &I::handle_concat},
    {"cs", &I::handle_fill_space},
    {"d", &I::handle_dash},
    {"d0", &I::handle_type3_d0},
    {"d1", &I::handle_type3_d1},
    {"f", &I::handle_fill},
    {"f*", &I::handle_eo_fill},
    {"g", &I::handle_fill_gray},
    {"gs", &I::handle_ext_gstate},
    {"h", &I::handle_close_path},
    {"i", &I::handle_flatness},
    {"j", &I::handle_line_join},
    {"k", &I::handle_fill_cmyk},
    {"l", &I::handle_line_to},
    {"m", &I::handle_move_to},
    {"n", &I::handle_end_path},
    {"q", &I::handle_save},
    {"re", &I::handle_rectangle},
    {"rg", &I::handle_fill_rgb},
    {"ri", &I::handle_noop},
    {"s", &I::handle_close_stroke},
    {"sc", &I::handle_fill_color},
    {"scn", &I::handle_fill_color_n},
    {"sh", &I::handle_shading},
    {"v", &I::handle_curve_to_v},
    {"w", &I::handle_line_width},
    {"y", &I::handle_curve_to_y},
};
constexpr int32_t operator_count = static_cast<int32_t>(sizeof(operator_names) / sizeof(operator_names[0]));
// Adding or removing an operator means changing this number too, which catches an entry dropped by
// accident.
static_assert(operator_count == 73);

// Packs up to four bytes into one integer, first byte highest and unused places zero, so names
// compare as single integers. "Tj" becomes 0x546A0000. The zero padding puts a short name before
// its longer forms: "B" is 0x42000000 and "B*" is 0x422A0000. Bytes past the fourth are ignored.
constexpr int32_t pack(const char* word, int32_t length) {
  uint32_t packed = 0;
  for (int32_t i = 0; i < 4; ++i) {
    auto byte = static_cast<signed char>(i < length ? word[i] : 0);
    packed = (packed << 8) | static_cast<uint8_t>(byte);
  }
  return static_cast<int32_t>(packed);
}

constexpr int32_t length_of(const char* s) {
  int32_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Holds the packed keys in the same order as operator_names, so one index serves both the key and
// its handler.
struct packed_table {
  int32_t names[operator_count];
};

constexpr packed_table make_packed() {
  packed_table t{};
  for (int32_t i = 0; i < operator_count; ++i)
    t.names[i] = pack(operator_names[i].name, length_of(operator_names[i].name));
  return t;
}

constexpr packed_table packed_names = make_packed();

// The comparison is strict, so two entries with the same name fail the build just as a misplaced
// one does.
constexpr bool table_sorted() {
  for (int32_t i = 1; i < operator_count; ++i)
    if (!(packed_names.names[i - 1] < packed_names.names[i])) return false;
  return true;
}
static_assert(table_sorted(), "the operator table must stay sorted by packed name");

// Operators are looked up once per keyword, so the lookup is a hash of the
// packed name into a sparse table (linear probing) instead of a search.
constexpr int32_t operator_hash_size = 256;

// The shift keeps the top 8 bits of the 32-bit product, giving 0 to 255, which is exactly the
// range of a table of 256 slots. A change to operator_hash_size needs a matching change to the
// shift.
constexpr uint32_t operator_hash(int32_t key) {
  return (static_cast<uint32_t>(key) * 0x9E3779B1u) >> 24;
}

// Maps a hash slot to an index in operator_names, with -1 marking an empty slot.
struct operator_hash_table {
  int16_t index[operator_hash_size];
};

// Fills the slots with -1 first, because 0 is a valid operator index. A name whose slot is taken
// moves on to the next free one, wrapping from 255 to 0, and pdf_dispatch_operator has to probe in
// the same way to find it.
constexpr operator_hash_table make_operator_hash() {
  operator_hash_table t{};
  for (int16_t& v : t.index) v = -1;
  for (int32_t i = 0; i < operator_count; ++i) {
    uint32_t h = operator_hash(packed_names.names[i]);
    while (t.index[h] >= 0) h = (h + 1) % operator_hash_size;
    t.index[h] = static_cast<int16_t>(i);
  }
  return t;
}

constexpr operator_hash_table operator_hash_index = make_operator_hash();

// Repeats the probe sequence of a real lookup for every table entry at compile time. Meeting an
// empty slot before the entry's own index means a lookup would give up too early.
constexpr bool hash_finds_every_operator() {
  for (int32_t i = 0; i < operator_count; ++i) {
    uint32_t h = operator_hash(packed_names.names[i]);
    while (operator_hash_index.index[h] != i) {
      if (operator_hash_index.index[h] < 0) return false;
      h = (h + 1) % operator_hash_size;
    }
  }
  return operator_count < operator_hash_size;  // an empty slot ends every failed lookup
}
static_assert(hash_finds_every_operator(), "every operator must be reachable through the hash");

// The same reading as vl_parse_number (a word holding "." is a float read by
// vl_atof, any other an integer accumulated in 32 bits that stops once it
// turns negative), done in one pass: numbers are most of a content stream.
inline void read_number(const char* word, int32_t length, bool& is_integer, int32_t& integer, float& real) {
  const char* p = word;
  const char* end = word + length;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  uint32_t value = 0;
  bool overflow = false;
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '.') {
      // What vl_parse_number gives for a word holding ".", without its second scan.
      is_integer = false;
      integer = 0;
      real = vl_atof(vl_bytestring_view(word, length));
      return;
    }
    if (c < '0' || c > '9') break;
    if (!overflow) {
      value = value * 10u + static_cast<uint32_t>(c - '0');
      if (value & 0x80000000u) overflow = true;
    }
  }
  // Bytes after the digits may still hold a "."; the slow path decides then.
  for (const char* q = p; q < end; ++q) {
    if (*q == '.') {
      vl_parse_number(vl_bytestring_view(word, length), is_integer, integer, real);
      return;
    }
  }
  // Negating in unsigned arithmetic keeps the result defined for 2147483648 as well, whose
  // negative has the same bit pattern.
  if (negative) value = 0u - value;
  is_integer = true;
  integer = static_cast<int32_t>(value);
  real = 0;
}

}  // namespace

// Gives other code the same key that the operator table uses.
int32_t pdf_pack_operator(const char* word, int32_t length) { return pack(word, length); }

// Returns false for a word that is not an operator, without touching the interpreter. parse
// ignores the result, so unknown keywords are skipped and their operands are dropped with them.
bool pdf_dispatch_operator(pdf_content_interpreter& interpreter, const char* word, int32_t length) {
  // The longest names in the table have three bytes, so longer words are refused before hashing.
  if (length <= 0 || length > 3) return false;
  const int32_t key = pack(word, length);
  for (uint32_t h = operator_hash(key);; h = (h + 1) % operator_hash_size) {
    const int32_t i = operator_hash_index.index[h];
    // An empty slot proves the key is absent, since insertion would have used that slot. The table
    // keeps more slots than operators, so this endless-looking loop does end.
    if (i < 0) return false;
    if (packed_names.names[i] == key) {
      const pdf_operator_handler handler = operator_names[i].handler;
      (interpreter.*handler)();
      return true;
    }
  }
}

// ---- life cycle --------------------------------------------------------------

pdf_content_interpreter::~pdf_content_interpreter() {
  // Slots may own parsed objects, so they are released through clear_operands and not simply
  // abandoned.
  clear_operands();
  for (pdf_interpreter_state* state : saved_states) vl_delete(state);
  saved_states.remove_all();
  vl_free(path_points);
  vl_delete(current);
  // Text objects still waiting in text_clips belong to the interpreter and were not handed on, so
  // they are destroyed here.
  for (pdf_pageobject_text* text : text_clips) pdf_pageobject_destroy(text);
  text_clips.remove_all();
}

// Prepares the interpreter for one content stream and replaces the current state with a fresh one.
// Returns false when that state cannot be allocated, in which case current is null.
bool pdf_content_interpreter::start(pdf_document* doc, pdf_object_dictionary* page_res,
                                    pdf_page_objects* object_holder, pdf_object_dictionary* res,
                                    int32_t nesting_level, const vl_float_rect& box) {
  document = doc;
  page_resources = page_res;
  holder = object_holder;
  resources = res;
  level = nesting_level;
  bbox = box;
  for (float& m : type3_metrics) m = 0;
  vl_delete(current);
  current = vl_new<pdf_interpreter_state>();
  return current != nullptr;
}

// Interprets content until the data ends, stop is set, or max_objects new objects have been added
// to the holder; a limit of 0 or less, or no holder, means no such limit. Returns the number of
// bytes consumed so a caller can continue from there. The limit is tested between elements.
uint32_t pdf_content_interpreter::parse(const uint8_t* data, uint32_t size, int32_t max_objects) {
  // Content nested too deeply is reported as fully consumed, so the caller moves past it and does
  // not try it again.
  if (level > max_level) return size;
  if (!current && !(current = vl_new<pdf_interpreter_state>())) return 0;
  pdf_content_lexer content(data, size);
  // The lexer lives on this call's stack. Handlers that read ahead, such as parse_path_run, reach
  // it through this member, which is reset to null before returning so that no dangling pointer
  // remains.
  lexer = &content;
  const int32_t first_count = holder ? holder->get_object_count() : 0;
  keyword_ready_ = false;
  while (max_objects <= 0 || !holder || holder->get_object_count() - first_count < max_objects) {
    // A keyword that parse_path_run has already read is still the lexer's current word, so it is
    // run without another read_element call. Nothing may read from the lexer between that
    // hand-over and this point.
    int32_t kind = pdf_element_keyword;
    if (keyword_ready_)
      keyword_ready_ = false;
    else
      kind = content.read_element();
    if (kind == pdf_element_end) break;
    if (kind == pdf_element_number) {
      pdf_content_operand& slot = slots_[push_operand_slot()];
      bool is_integer = false;
      int32_t integer = 0;
      float real = 0;
      read_number(content.word(), content.word_length(), is_integer, integer, real);
      slot.kind = 2;
      slot.is_integer = is_integer ? 1 : 0;
      if (is_integer)
        slot.value.integer = integer;
      else
        slot.value.real = real;
    } else if (kind == pdf_element_keyword) {
      pdf_dispatch_operator(*this, content.word(), content.word_length());
      if (stop) break;
      clear_operands();
    } else if (kind == pdf_element_name) {
      // The word still carries its leading slash, which is not part of the name.
      push_name_operand(content.word() + 1, content.word_length() - 1);
    } else {
      pdf_content_operand& slot = slots_[push_operand_slot()];
      slot.kind = 0;
      // The slot takes over the object from the lexer, and clear_slot later decides whether to
      // destroy it.
      slot.object = content.take_last_object();
    }
  }
  if (keyword_ready_) {
    // Stopped before the handed-over keyword was run: it stays unread.
    keyword_ready_ = false;
    content.set_position(pending_keyword_start_);
  }
  const uint32_t consumed = content.position();
  lexer = nullptr;
  return consumed;
}

// ---- operands ------------------------------------------------------------------

void pdf_content_interpreter::clear_slot(pdf_content_operand& slot) {
  if (slot.kind == 0 && slot.object && pdf_object::is_direct(slot.object)) pdf_object::destroy(slot.object);
  slot.object = nullptr;
  slot.kind = 2;
  slot.is_integer = 1;
  slot.value.integer = 0;
}

// Returns the index of a cleared slot for the newest operand. When the ring is full the oldest
// operand is overwritten and start_ moves on by one: with start_ at 0, the new operand lands in
// slot 0 and start_ becomes 1, which makes slot 0 the last in order.
int32_t pdf_content_interpreter::push_operand_slot() {
  if (count_ < operand_slots) {
    int32_t index = (start_ + count_) % operand_slots;
    ++count_;
    clear_slot(slots_[index]);
    return index;
  }
  int32_t index = start_;
  clear_slot(slots_[index]);
  start_ = (start_ + 1) % operand_slots;
  return index;
}

// Stores short names directly in the slot to avoid allocating an object for each one. Names longer
// than max_inline_name become name objects instead. No terminator is written, so name_length is
// the only record of where the name ends.
void pdf_content_interpreter::push_name_operand(const char* bytes, int32_t length) {
  if (length < 0) length = 0;
  pdf_content_operand& slot = slots_[push_operand_slot()];
  const vl_bytestring_view view(bytes, length);
  if (length > max_inline_name) {
    slot.kind = 0;
    slot.object = pdf_new_name(pdf_name_decode(view));
    return;
  }
  slot.kind = 4;
  // Decoding is needed only when the name holds a "#" escape. "A#20B" takes five bytes here and
  // becomes the three bytes "A B".
  if (std::memchr(bytes, '#', static_cast<size_t>(length))) {
    vl_bytestring decoded = pdf_name_decode(view);
    int32_t n = decoded.get_length() < max_inline_name ? decoded.get_length() : max_inline_name;
    std::memcpy(slot.value.name, decoded.c_str(), static_cast<size_t>(n));
    slot.name_length = n;
  } else {
    if (length > 0) std::memcpy(slot.value.name, bytes, static_cast<size_t>(length));
    slot.name_length = length;
  }
}

void pdf_content_interpreter::clear_operands() {
  for (int32_t k = 0; k < count_; ++k) clear_slot(slots_[(start_ + k) % operand_slots]);
  start_ = 0;
  count_ = 0;
}

// Operands are counted back from the operator, so 0 is the last one written: in "10 20 m", operand
// 1 is 10 and operand 0 is 20. A missing operand or an inline name reads as 0.
float pdf_content_interpreter::get_number_operand(int32_t i) const {
  if (i < 0 || i >= count_) return 0;
  const pdf_content_operand& slot = operand(i);
  if (slot.kind == 2) return slot.is_integer ? static_cast<float>(slot.value.integer) : slot.value.real;
  if (slot.kind == 0) return pdf_object::get_number(slot.object);
  return 0;
}

// Rounds the last operand to the nearest integer, halves away from zero: 2.5 becomes 3.0 and gives
// 3, while -2.4 becomes -2.9 and is cut to -2.
int32_t pdf_content_interpreter::get_integer_operand() const {
  const double x = get_number_operand(0);
  // Clamp before the conversion: a huge operand must not be undefined.
  const double rounded = x > 0 ? x + 0.5 : x - 0.5;
  // Only NaN differs from itself. It has to be caught here because it would pass both range tests
  // below and reach the cast.
  if (!(rounded == rounded)) return 0;
  if (rounded >= 2147483647.0) return 2147483647;
  if (rounded <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(rounded);
}

// Returns its own string, which stays valid after the operands are cleared. Numbers and other
// object types give an empty string.
vl_bytestring pdf_content_interpreter::get_string_operand(int32_t i) const {
  if (i < 0 || i >= count_) return {};
  const pdf_content_operand& slot = operand(i);
  if (slot.kind == 4) return vl_bytestring(vl_bytestring_view(slot.value.name, slot.name_length));
  if (slot.kind == 0) {
    pdf_object* direct = pdf_object::get_direct(slot.object);
    if (direct && (direct->type == pdf_type_string || direct->type == pdf_type_name))
      return pdf_object::get_string(direct);
  }
  return {};
}

// Like get_string_operand but without a copy. The view points into the slot or its object, so it
// must not be used after that operand is cleared or overwritten.
vl_bytestring_view pdf_content_interpreter::get_name_operand(int32_t i) const {
  if (i < 0 || i >= count_) return {};
  const pdf_content_operand& slot = operand(i);
  if (slot.kind == 4) return vl_bytestring_view(slot.value.name, slot.name_length);
  if (slot.kind == 0) {
    const pdf_object* direct = pdf_object::get_direct(slot.object);
    if (direct && direct->type == pdf_type_string)
      return static_cast<const pdf_object_string*>(direct)->bytes.view();
    if (direct && direct->type == pdf_type_name)
      return static_cast<const pdf_object_name*>(direct)->name.view();
  }
  return {};
}

// Returns the operand as an object, turning an inline number or name into one on first use. The
// new object is stored in the slot, so a second call returns the same pointer, and the slot stays
// its owner: callers must not destroy it.
pdf_object* pdf_content_interpreter::get_object_operand(int32_t i) {
  if (i < 0 || i >= count_) return nullptr;
  pdf_content_operand& slot = operand(i);
  if (slot.kind == 0) return slot.object;
  pdf_object* made = nullptr;
  if (slot.kind == 2) {
    made = slot.is_integer ? static_cast<pdf_object*>(pdf_new_integer(slot.value.integer))
                           : static_cast<pdf_object*>(pdf_new_real(slot.value.real));
  } else {
    made = pdf_new_name(vl_bytestring(vl_bytestring_view(slot.value.name, slot.name_length)));
  }
  if (!made) return nullptr;
  slot.kind = 0;
  slot.object = made;
  return made;
}

// ---- resources and states ----------------------------------------------------------

pdf_object* pdf_content_interpreter::find_resource(const char* category, const vl_bytestring& name) const {
  return pdf_object::get_direct(find_resource_entry(category, name.view()));
}

pdf_object* pdf_content_interpreter::find_resource_entry(const char* category,
                                                         vl_bytestring_view name) const {
  if (!resources) return nullptr;
  pdf_object_dictionary* sub =
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(resources, category));
  return sub ? pdf_object_dictionary::get_element(sub, name) : nullptr;
}

// Gives a new object the clip, general state and marks in force now, plus the state groups the
// caller asks for. It also counts the object against the parse budget, so it should run once per
// object.
void pdf_content_interpreter::apply_states(pdf_pageobject* object, bool with_color, bool with_text,
                                           bool with_graph) {
  object->clip_path.assign(current->states.clip_path);
  object->general_state.assign(current->states.general_state);
  object->content_marks.assign(content_marks);
  if (with_color) object->color_state.assign(current->states.color_state);
  if (with_text) object->text_state.assign(current->states.text_state);
  if (with_graph) object->graph_state.assign(current->states.graph_state);
  count_object();
}

// The count lives in the outermost interpreter, so objects made inside nested content use up one
// common budget. When it is spent, stop is set on this interpreter and on all its ancestors, so
// the parse loops along the chain end one after another.
void pdf_content_interpreter::count_object() {
  pdf_content_interpreter* root = this;
  while (root->parent) root = root->parent;
  if (++root->objects_made >= max_objects_per_parse) {
    for (pdf_content_interpreter* in = this; in; in = in->parent) in->stop = 1;
  }
}

// Tells whether a stream is already being run by this interpreter or one of its ancestors.
// Comparing stream pointers is enough to detect a form that draws itself, directly or through
// another form.
bool pdf_content_interpreter::form_on_chain(const pdf_object_stream* stream) const {
  for (const pdf_content_interpreter* in = this; in; in = in->parent)
    if (in->form_stream && in->form_stream == stream) return true;
  return false;
}

// Returns a reference so callers can set the pointer as well as read it. Each thread has its own,
// starting as null.
pdf_content_interpreter*& pdf_placing_interpreter() {
  thread_local pdf_content_interpreter* placing = nullptr;
  return placing;
}

void pdf_content_interpreter::mark_blending() {
  if (holder) holder->transparency |= pdf_holder_uses_blending;
}

// Falls back to the stock Helvetica font when the dictionary is absent, has another Type, or fails
// to load, and notes that a resource was missing. The result can still be null when no stock font
// is available.
pdf_font* pdf_content_interpreter::load_font_dict(pdf_object_dictionary* font_dict) {
  const pdf_font_ops& ops = pdf_get_font_ops();
  pdf_font* font = nullptr;
  if (font_dict && pdf_object_dictionary::get_string(font_dict, "Type").view() == vl_bytestring_view("Font") &&
      ops.load_font)
    font = ops.load_font(document, font_dict);
  if (!font) {
    resource_missing = 1;
    if (ops.get_stock_font) font = ops.get_stock_font(document, "Helvetica");
  }
  return font;
}

// Combines the text matrix, horizontal scale and page transform into the text state's 2x2 matrix.
// With a scale of 0.5, a text matrix of 12 in both directions and a ctm that doubles, it stores
// 12, 0, 0, 24. Translations are left out because the result holds only shape and size.
void pdf_content_interpreter::update_text_matrix() {
  pdf_textstate_data* text = current->states.text_state.get_modify();
  if (!text) return;
  const vl_matrix& tm = current->text_matrix;
  const vl_matrix& ctm = current->ctm;
  const float h = current->text_horz_scale;
  vl_matrix m(tm.a * h, tm.b * h, tm.c, tm.d, 0, 0);
  m.concat(vl_matrix(ctm.a, ctm.b, ctm.c, ctm.d, 0, 0));
  // The stored order is a, c, b, d, so the two middle terms are swapped compared with vl_matrix.
  text->matrix[0] = m.a;
  text->matrix[1] = m.c;
  text->matrix[2] = m.b;
  text->matrix[3] = m.d;
}

// ---- graphics state operators -------------------------------------------------------

void pdf_content_interpreter::handle_save() {
  if (saved_states.get_size() >= max_saved_states) {
    ++ignored_saves;
    return;
  }
  pdf_interpreter_state* saved = vl_new<pdf_interpreter_state>();
  if (!saved) {
    ++ignored_saves;  // keeps the matching "Q" balanced
    return;
  }
  saved->copy_from(*current);
  if (!saved_states.add(saved)) {
    vl_delete(saved);
    ++ignored_saves;
  }
}

void pdf_content_interpreter::handle_restore() {
  if (ignored_saves > 0) {
    --ignored_saves;
    return;
  }
  const int32_t n = saved_states.get_size();
  // A "Q" without a matching "q" leaves the state as it is.
  if (n == 0) return;
  pdf_interpreter_state* top = saved_states[n - 1];
  current->copy_from(*top);
  vl_delete(top);
  saved_states.remove_at(n - 1);
}

void pdf_content_interpreter::handle_concat() {
  // The six operands are written a to f, so a is operand 5. The new matrix is combined with the
  // old ctm on its right, which means it applies to coordinates before the transform already in
  // force.
  vl_matrix m(get_number_operand(5), get_number_operand(4), get_number_operand(3), get_number_operand(2),
              get_number_operand(1), get_number_operand(0));
  m.concat(current->ctm);
  current->ctm = m;
  // The text state holds a matrix derived from the ctm, so it has to be rebuilt when the ctm
  // changes.
  if (current->states.text_state) update_text_matrix();
}

void pdf_content_interpreter::handle_line_width() {
  // The setters for line and flatness values go through get_modify and leave the state unchanged
  // when it returns null.
  if (pdf_graphic_state_data* g = current->states.graph_state.get_modify()) g->line_width = get_number_operand(0);
}

void pdf_content_interpreter::handle_line_cap() {
  if (pdf_graphic_state_data* g = current->states.graph_state.get_modify()) g->line_cap = get_integer_operand();
}

void pdf_content_interpreter::handle_line_join() {
  if (pdf_graphic_state_data* g = current->states.graph_state.get_modify()) g->line_join = get_integer_operand();
}

void pdf_content_interpreter::handle_miter_limit() {
  if (pdf_graphic_state_data* g = current->states.graph_state.get_modify()) g->miter_limit = get_number_operand(0);
}

void pdf_content_interpreter::handle_dash() {
  // In "[3 2] 1 d" the array is operand 1 and the phase is operand 0. Without an array the
  // previous dash stays in force.
  pdf_object_array* array = pdf_as_array(pdf_object::get_direct(get_object_operand(1)));
  if (!array) return;
  current->set_line_dash(get_number_operand(0), 1.0f, array);
}

void pdf_content_interpreter::handle_flatness() {
  if (pdf_generalstate_data* g = current->states.general_state.get_modify()) g->flatness = get_number_operand(0);
}

void pdf_content_interpreter::handle_ext_gstate() {
  vl_bytestring name = get_string_operand(0);
  pdf_object_dictionary* gs = pdf_as_dictionary(find_resource("ExtGState", name));
  if (!gs) {
    resource_missing = 1;
    return;
  }
  current->process_ext_gstate(gs, this);
}

// ---- colour operators ------------------------------------------------------------

pdf_colorspace* pdf_content_interpreter::find_colorspace(const vl_bytestring& name) {
  const pdf_color_ops& ops = pdf_get_color_ops();
  const vl_bytestring_view view = name.view();
  if (view == vl_bytestring_view("Pattern")) return ops.get_stock ? ops.get_stock(11) : nullptr;
  int32_t family = 0;
  if (view == vl_bytestring_view("DeviceGray"))
    family = 1;
  else if (view == vl_bytestring_view("DeviceRGB"))
    family = 2;
  else if (view == vl_bytestring_view("DeviceCMYK"))
    family = 3;
  if (family) {
    vl_bytestring default_name("Default");
    // Skips the six letters of "Device", so "DeviceRGB" is looked up as "DefaultRGB".
    default_name += vl_bytestring_view(view.data() + 6, view.get_length() - 6);
    pdf_object* entry = find_resource("ColorSpace", default_name);
    if (entry && ops.get_colorspace) {
      if (pdf_colorspace* space = ops.get_colorspace(document, entry, resources)) return space;
    }
    return ops.get_stock ? ops.get_stock(family) : nullptr;
  }
  pdf_object* entry = find_resource("ColorSpace", name);
  if (!entry) {
    resource_missing = 1;
    return nullptr;
  }
  return ops.get_colorspace ? ops.get_colorspace(document, entry, resources) : nullptr;
}

void pdf_content_interpreter::handle_fill_gray() {
  const pdf_color_ops& ops = pdf_get_color_ops();
  float value = get_number_operand(0);
  current->states.color_state.set_fill_color(ops.get_stock ? ops.get_stock(1) : nullptr, &value, 1);
}

void pdf_content_interpreter::handle_stroke_gray() {
  const pdf_color_ops& ops = pdf_get_color_ops();
  float value = get_number_operand(0);
  current->states.color_state.set_stroke_color(ops.get_stock ? ops.get_stock(1) : nullptr, &value, 1);
}

// Serves the RGB and CMYK operators for both fill and stroke; three components select stock space
// 2, four select stock space 3.
void pdf_content_interpreter::set_rgb_color(bool fill, int32_t components) {
  // A wrong operand count skips this operator only; the rest of the content
  // is still interpreted.
  if (count_ != components) return;
  const pdf_color_ops& ops = pdf_get_color_ops();
  float values[4];
  // Reverses the back-to-front numbering: for "0.1 0.2 0.3 rg", values[0] comes from operand 2 and
  // is 0.1.
  for (int32_t k = 0; k < components; ++k) values[k] = get_number_operand(components - 1 - k);
  pdf_colorspace* space = ops.get_stock ? ops.get_stock(components == 3 ? 2 : 3) : nullptr;
  if (fill)
    current->states.color_state.set_fill_color(space, values, components);
  else
    current->states.color_state.set_stroke_color(space, values, components);
}

void pdf_content_interpreter::handle_fill_rgb() { set_rgb_color(true, 3); }
void pdf_content_interpreter::handle_stroke_rgb() { set_rgb_color(false, 3); }
void pdf_content_interpreter::handle_fill_cmyk() { set_rgb_color(true, 4); }
void pdf_content_interpreter::handle_stroke_cmyk() { set_rgb_color(false, 4); }

void pdf_content_interpreter::set_color_space(bool fill) {
  pdf_colorspace* space = find_colorspace(get_string_operand(0));
  // An unknown space keeps the previous colour and space. A known one is set without components,
  // since the operator supplies none.
  if (!space) return;
  if (fill)
    current->states.color_state.set_fill_color(space, nullptr, 0);
  else
    current->states.color_state.set_stroke_color(space, nullptr, 0);
}

void pdf_content_interpreter::handle_fill_space() { set_color_space(true); }
void pdf_content_interpreter::handle_stroke_space() { set_color_space(false); }

// Passes up to four components and no colour space, because these operators give values alone.
// With more than four operands the last four are used, in written order.
void pdf_content_interpreter::set_color_components(bool fill) {
  const int32_t n = count_ < 4 ? count_ : 4;
  float values[4] = {};
  for (int32_t k = 0; k < n; ++k) values[k] = get_number_operand(n - 1 - k);
  if (fill)
    current->states.color_state.set_fill_color(nullptr, values, n);
  else
    current->states.color_state.set_stroke_color(nullptr, values, n);
}

void pdf_content_interpreter::handle_fill_color() { set_color_components(true); }
void pdf_content_interpreter::handle_stroke_color() { set_color_components(false); }

// Handles the operators that accept a pattern name after the numbers. In "0.2 0.4 /P1 scn" the
// name is operand 0, so n is 2, first is 1, and the values read are 0.2 and 0.4. Without a name it
// sets plain components. A pattern that cannot be found leaves the colour unchanged.
void pdf_content_interpreter::set_color_n(bool fill) {
  if (count_ == 0) return;
  pdf_object* top = get_object_operand(0);
  const bool named = top && top->type == pdf_type_name;
  const int32_t n = named ? count_ - 1 : count_;
  // Sized by operand_slots because the ring can never hold more operands than that, so the loop
  // cannot run past the end.
  float values[operand_slots] = {};
  const int32_t first = named ? 1 : 0;
  for (int32_t k = 0; k < n; ++k) values[k] = get_number_operand(first + n - 1 - k);
  if (!named) {
    const int32_t used = n < 4 ? n : 4;
    // Keeps the last four values: with six numbers, used is 4 and the pointer starts at values[2].
    const float* last = values + (n - used);
    if (fill)
      current->states.color_state.set_fill_color(nullptr, last, used);
    else
      current->states.color_state.set_stroke_color(nullptr, last, used);
    return;
  }
  const pdf_pattern_ops& patterns = pdf_get_pattern_ops();
  pdf_object* entry = find_resource("Pattern", pdf_object::get_string(top));
  pdf_pattern* pattern = entry && patterns.get_pattern ? patterns.get_pattern(document, entry, false) : nullptr;
  if (!pattern) {
    resource_missing = 1;
    return;
  }
  pdf_colorstate_holder* colors = current->states.color_state.get_modify();
  const pdf_color_ops& ops = pdf_get_color_ops();
  if (!colors || !colors->colors || !ops.set_pattern) return;
  // The reference is computed once the pattern is in place, from the
  // underlying space's conversion when there is one.
  ops.set_pattern(colors->colors, fill, pattern, values, n);
  int32_t r = 0, g = 0, b = 0;
  int32_t colorref = -1;
  if (ops.get_rgb && ops.get_rgb(colors->colors, fill, r, g, b))
    colorref = b * 65536 + g * 256 + r;
  else if (patterns.get_pattern_type && patterns.get_pattern_type(pattern) == 1 && patterns.is_coloured_tiling &&
           patterns.is_coloured_tiling(pattern))
    colorref = 0xBFBFBF;
  if (ops.set_colorref) ops.set_colorref(colors->colors, fill, colorref);
}

void pdf_content_interpreter::handle_fill_color_n() { set_color_n(true); }
void pdf_content_interpreter::handle_stroke_color_n() { set_color_n(false); }

// ---- paths -----------------------------------------------------------------------

bool pdf_content_interpreter::ensure_path_capacity(int32_t needed) {
  if (needed <= path_capacity) return true;
  // Keeps the addition of 256 below from overflowing a 32-bit integer.
  if (needed > 0x7FFFFFFF - 256) return false;
  const int32_t capacity = needed + 256;
  auto* points =
      static_cast<vl_path_point*>(vl_alloc_array(static_cast<size_t>(capacity), sizeof(vl_path_point)));
  if (!points) return false;
  if (path_count > 0) std::memcpy(points, path_points, sizeof(vl_path_point) * static_cast<size_t>(path_count));
  vl_free(path_points);
  path_points = points;
  path_capacity = capacity;
  return true;
}

// Appends a point and moves the pen. The pen moves even when no point is stored, and a line or
// curve point is dropped while the path is empty, so a stored path starts with a move.
void pdf_content_interpreter::add_path_point(float x, float y, int32_t kind) {
  path_current_x = x;
  path_current_y = y;
  if (kind == VL_PT_MOVETO) {
    path_start_x = x;
    path_start_y = y;
    // Consecutive moves collapse into one: "10 10 m 20 20 m" leaves the single point 20, 20.
    // paint_path relies on this when it removes at most one trailing move.
    if (path_count > 0 && (path_points[path_count - 1].flags & VL_PT_KIND) == VL_PT_MOVETO) {
      path_points[path_count - 1].x = x;
      path_points[path_count - 1].y = y;
      return;
    }
  } else if (path_count == 0) {
    return;
  }
  if (!ensure_path_capacity(path_count + 1)) return;
  path_points[path_count++] = {x, y, kind};
}

void pdf_content_interpreter::handle_move_to() {
  if (count_ != 2) return;  // skipped, not the end of the content
  add_path_point(get_number_operand(1), get_number_operand(0), VL_PT_MOVETO);
  // A move usually starts a run of path operators, so they are read here in a tight loop that
  // bypasses operand slots and dispatch.
  parse_path_run();
}

void pdf_content_interpreter::handle_line_to() {
  if (count_ != 2) return;
  add_path_point(get_number_operand(1), get_number_operand(0), VL_PT_LINETO);
}

void pdf_content_interpreter::handle_curve_to() {
  add_path_point(get_number_operand(5), get_number_operand(4), VL_PT_BEZIERTO);
  add_path_point(get_number_operand(3), get_number_operand(2), VL_PT_BEZIERTO);
  add_path_point(get_number_operand(1), get_number_operand(0), VL_PT_BEZIERTO);
}

void pdf_content_interpreter::handle_curve_to_v() {
  // The "v" form has no first control point of its own and uses the pen position. The "y" form
  // below instead uses its end point twice, as second control point and as end.
  add_path_point(path_current_x, path_current_y, VL_PT_BEZIERTO);
  add_path_point(get_number_operand(3), get_number_operand(2), VL_PT_BEZIERTO);
  add_path_point(get_number_operand(1), get_number_operand(0), VL_PT_BEZIERTO);
}

void pdf_content_interpreter::handle_curve_to_y() {
  add_path_point(get_number_operand(3), get_number_operand(2), VL_PT_BEZIERTO);
  add_path_point(get_number_operand(1), get_number_operand(0), VL_PT_BEZIERTO);
  add_path_point(get_number_operand(1), get_number_operand(0), VL_PT_BEZIERTO);
}

namespace {

// Adds the corners starting at x, y. "0 0 10 5 re" gives 0,0 then 10,0 then 10,5 then 0,5 and back
// to 0,0 with the close flag. The pen ends where it began.
void add_rect(pdf_content_interpreter& in, float x, float y, float w, float h) {
  in.add_path_point(x, y, VL_PT_MOVETO);
  in.add_path_point(x + w, y, VL_PT_LINETO);
  in.add_path_point(x + w, y + h, VL_PT_LINETO);
  in.add_path_point(x, y + h, VL_PT_LINETO);
  in.add_path_point(x, y, VL_PT_LINETO | VL_PT_CLOSE);
}

// Closes the current figure. If the pen is away from the start, a closing line is added; if it is
// already there, the last point just gets the close flag, which avoids a line of zero length. A
// lone move is left alone, as there is nothing to close.
void close_figure(pdf_content_interpreter& in) {
  if (in.path_count == 0) return;
  if (in.path_current_x != in.path_start_x || in.path_current_y != in.path_start_y) {
    in.add_path_point(in.path_start_x, in.path_start_y, VL_PT_LINETO | VL_PT_CLOSE);
  } else {
    vl_path_point& last = in.path_points[in.path_count - 1];
    if ((last.flags & VL_PT_KIND) != VL_PT_MOVETO) last.flags |= VL_PT_CLOSE;
  }
}

}  // namespace

void pdf_content_interpreter::handle_rectangle() {
  add_rect(*this, get_number_operand(3), get_number_operand(2), get_number_operand(1), get_number_operand(0));
}

void pdf_content_interpreter::handle_close_path() { close_figure(*this); }
// Only records the fill rule. The clip takes effect in the next paint_path call, which also resets
// it.
void pdf_content_interpreter::handle_clip() { path_clip_type = vl_fill_winding; }
void pdf_content_interpreter::handle_eo_clip() { path_clip_type = vl_fill_alternate; }
void pdf_content_interpreter::handle_fill_stroke() { paint_path(vl_fill_winding, true); }
void pdf_content_interpreter::handle_eo_fill_stroke() { paint_path(vl_fill_alternate, true); }

void pdf_content_interpreter::handle_close_fill_stroke() {
  close_figure(*this);
  paint_path(vl_fill_winding, true);
}

void pdf_content_interpreter::handle_close_eo_fill_stroke() {
  if (path_count > 0) add_path_point(path_start_x, path_start_y, VL_PT_LINETO | VL_PT_CLOSE);
  paint_path(vl_fill_alternate, true);
}

void pdf_content_interpreter::handle_fill() { paint_path(vl_fill_winding, false); }
void pdf_content_interpreter::handle_eo_fill() { paint_path(vl_fill_alternate, false); }
void pdf_content_interpreter::handle_stroke() { paint_path(vl_fill_none, true); }

void pdf_content_interpreter::handle_close_stroke() {
  close_figure(*this);
  paint_path(vl_fill_none, true);
}

// Paints nothing, but still applies a pending clip and empties the path, which is how "W n" sets a
// clip.
void pdf_content_interpreter::handle_end_path() { paint_path(vl_fill_none, false); }

// Reads path operators straight from the lexer after a move. In "0 0 m 10 0 l 1 w" the line is
// handled here, then "w" is not a path operator and a number is waiting, so the lexer goes back to
// just after "l" and parse reads "1 w" normally. A following "S" without numbers is handed over
// through keyword_ready_.
void pdf_content_interpreter::parse_path_run() {
  if (!lexer) return;
  uint32_t resume = lexer->position();
  float numbers[6] = {};
  int32_t collected = 0;
  for (;;) {
    const int32_t kind = lexer->read_element();
    if (kind == pdf_element_end) return;
    if (kind == pdf_element_number) {
      bool is_integer = false;
      int32_t integer = 0;
      float real = 0;
      read_number(lexer->word(), lexer->word_length(), is_integer, integer, real);
      // Numbers are kept in written order here, so numbers[0] is the first one, the reverse of
      // get_number_operand.
      if (collected < 6) numbers[collected++] = is_integer ? static_cast<float>(integer) : real;
      continue;
    }
    if (kind == pdf_element_keyword) {
      const char* w = lexer->word();
      const int32_t len = lexer->word_length();
      // Missing numbers read as 0, never as values left from earlier operators.
      for (int32_t k = collected; k < 6; ++k) numbers[k] = 0;
      bool handled = true;
      if (len == 1) {
        switch (w[0]) {
          case 'm': add_path_point(numbers[0], numbers[1], VL_PT_MOVETO); break;
          case 'l': add_path_point(numbers[0], numbers[1], VL_PT_LINETO); break;
          case 'c':
            add_path_point(numbers[0], numbers[1], VL_PT_BEZIERTO);
            add_path_point(numbers[2], numbers[3], VL_PT_BEZIERTO);
            add_path_point(numbers[4], numbers[5], VL_PT_BEZIERTO);
            break;
          case 'v':
            add_path_point(path_current_x, path_current_y, VL_PT_BEZIERTO);
            add_path_point(numbers[0], numbers[1], VL_PT_BEZIERTO);
            add_path_point(numbers[2], numbers[3], VL_PT_BEZIERTO);
            break;
          case 'y':
            add_path_point(numbers[0], numbers[1], VL_PT_BEZIERTO);
            add_path_point(numbers[2], numbers[3], VL_PT_BEZIERTO);
            add_path_point(numbers[2], numbers[3], VL_PT_BEZIERTO);
            break;
          case 'h': close_figure(*this); break;
          default: handled = false;
        }
      } else if (len == 2 && w[0] == 'r' && w[1] == 'e') {
        add_rect(*this, numbers[0], numbers[1], numbers[2], numbers[3]);
      } else {
        handled = false;
      }
      if (handled) {
        collected = 0;
        // Marks the end of the last operator that was fully handled. Going back to this point
        // never repeats a path operator that has already added its points.
        resume = lexer->position();
        continue;
      }
      if (collected == 0) {
        // Nothing to give back: the parse runs this keyword next without
        // reading it again.
        pending_keyword_start_ = resume;
        keyword_ready_ = true;
        return;
      }
    }
    // Reached when operands were read for an operator not handled here, or when another kind of
    // element follows. Those elements are read again by parse, which stores them as proper
    // operands.
    lexer->set_position(resume);
    return;
  }
}

// Ends the current path: makes a path object if it is filled or stroked, then applies a pending
// clip. The object is made first, so it carries the old clip and the new one affects later objects
// only.
void pdf_content_interpreter::paint_path(int32_t fill_type, bool stroke_path) {
  const int32_t count = path_count;
  const int32_t clip_type = path_clip_type;
  // The path and clip rule are reset before any early return, so nothing leaks into the next path.
  path_count = 0;
  path_clip_type = 0;
  if (count <= 1) {
    // A clip on a path of a single point encloses nothing, so an empty rectangle is added to the
    // clip. With no points at all the clip stays as it was.
    if (count == 1 && clip_type) {
      pdf_path_ref empty;
      pdf_path_record* record = empty.get_modify();
      if (record && record->append_rect(0, 0, 0, 0)) current->states.clip_path.append_path(empty, vl_fill_winding, true);
    }
    return;
  }
  int32_t kept = count;
  // A trailing move draws nothing. After a rectangle and a stray "m" there are six points, and
  // five are kept.
  if ((path_points[kept - 1].flags & VL_PT_KIND) == VL_PT_MOVETO) --kept;
  pdf_path_ref path;
  pdf_path_record* record = path.get_modify();
  if (!record || !record->set_point_count(kept)) return;
  std::memcpy(record->points, path_points, sizeof(vl_path_point) * static_cast<size_t>(kept));
  if (fill_type != vl_fill_none || stroke_path) {
    pdf_pageobject_path* object = vl_new<pdf_pageobject_path>();
    if (object) {
      object->path.assign(path);
      object->fill_mode = fill_type;
      object->stroke = stroke_path ? 1 : 0;
      // The points stay in user space and the object carries the ctm beside them.
      object->matrix = current->ctm;
      apply_states(object, true, false, true);
      object->calc_box();
      // The holder owns the object once it is added. Without a holder, or if adding fails, it is
      // destroyed here.
      if (!holder || !holder->objects.add_tail(object)) pdf_pageobject_destroy(object);
    }
  }
  if (clip_type) {
    pdf_path_record* device = path.get_modify();  // private when the object shares it
    if (!device) return;
    const vl_matrix& m = current->ctm;
    // Clip points are stored already transformed by the ctm, because a later "cm" must not move a
    // clip that is in force.
    for (int32_t k = 0; k < device->point_count; ++k) m.transform_point(device->points[k].x, device->points[k].y);
    current->states.clip_path.append_path(path, static_cast<uint8_t>(clip_type), true);
  }
}

// ---- Type 3 glyph metrics ---------------------------------------------------------------

void pdf_content_interpreter::handle_type3_d0() {
  type3_colored = 1;
  type3_metrics[0] = get_number_operand(1);
  type3_metrics[1] = get_number_operand(0);
}

// Marks the glyph as uncoloured and stores the six operands in written order: the advance pair
// first, then the corners of the bounding box.
void pdf_content_interpreter::handle_type3_d1() {
  type3_colored = 0;
  for (int32_t k = 0; k < 6; ++k) type3_metrics[k] = get_number_operand(5 - k);
}
