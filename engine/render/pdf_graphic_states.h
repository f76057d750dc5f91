// Copy-on-write graphic states of page objects: clip, graph (line
// parameters), colour, text and general state, each a reference-counted
// record behind a one-pointer handle, so that thousands of objects share a
// handful of records and an operator copies only the part it changes. Also
// the marked-content stack and the interpreter's current-state record.
// Counts are plain integers: one document is parsed and drawn by one thread
// at a time.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_object.h"
#include "engine/base/vl_path_data.h"
#include "engine/graphics/vl_graph_state.h"

class vl_binary_buf;
class pdf_content_interpreter;
class pdf_pageobject_text;
struct pdf_font;
struct pdf_object;
struct pdf_object_array;
struct pdf_object_dictionary;
struct pdf_colorstate_data;
struct pdf_colorspace;

// A handle to a record T that has `int32_t ref_count` (1 when made),
// `static T* make_copy(const T&)` (null when memory runs out) and a default
// constructor giving the kind's defaults.
template <typename T>
class pdf_state_ref {
 public:
  pdf_state_ref() = default;
  pdf_state_ref(const pdf_state_ref& other) : data_(other.data_) {
    if (data_) ++data_->ref_count;
  }
  pdf_state_ref& operator=(const pdf_state_ref& other) {
    assign(other);
    return *this;
  }
  ~pdf_state_ref() { release(); }

  // The source's count goes up before the old record is dropped, so
  // assigning a handle to itself keeps the record.
  void assign(const pdf_state_ref& other) {
    T* data = other.data_;
    if (data) ++data->ref_count;
    release();
    data_ = data;
  }
  void release() {
    if (!data_) return;
    if (--data_->ref_count < 1) vl_delete(data_);
    data_ = nullptr;
  }
  // A record the caller may change: new with defaults, a private copy of a
  // shared one, or the record itself. Null (handle unchanged) when memory
  // runs out.
  T* get_modify() {
    if (!data_) {
      data_ = vl_new<T>();
      return data_;
    }
    if (data_->ref_count > 1) {
      T* copy = T::make_copy(*data_);
      if (!copy) return nullptr;
      --data_->ref_count;
      data_ = copy;
    }
    return data_;
  }
  // Drops the current record and starts a fresh one with the defaults.
  T* emplace() {
    release();
    data_ = vl_new<T>();
    return data_;
  }
  // Takes over a record whose one reference the caller hands over.
  void adopt(T* data) {
    release();
    data_ = data;
  }

  T* get() const { return data_; }
  T* operator->() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  T* data_ = nullptr;
};

// A path held by reference count.
struct pdf_path_record : vl_path_data {
  int32_t ref_count = 1;
  static pdf_path_record* make_copy(const pdf_path_record& source);
};
using pdf_path_ref = pdf_state_ref<pdf_path_record>;

// pdf_graphic_state_data (line width, cap, join, miter limit, dashes) is the
// render device's stroke record; the page-content states share it.
using pdf_graphic_state_ref = pdf_state_ref<pdf_graphic_state_data>;

// The colour record itself belongs to the colour code (see pdf_color_seam.h);
// this box adds the count so the handle works the same way.
struct pdf_colorstate_holder {
  pdf_colorstate_data* colors = nullptr;  // owned through the colour ops
  int32_t ref_count = 1;

  pdf_colorstate_holder();
  // Takes over a record made elsewhere (a copy).
  explicit pdf_colorstate_holder(pdf_colorstate_data* adopted) : colors(adopted) {}
  ~pdf_colorstate_holder();
  pdf_colorstate_holder(const pdf_colorstate_holder&) = delete;
  pdf_colorstate_holder& operator=(const pdf_colorstate_holder&) = delete;
  static pdf_colorstate_holder* make_copy(const pdf_colorstate_holder& source);
};
class pdf_colorstate_ref : public pdf_state_ref<pdf_colorstate_holder> {
 public:
  // Change the fill / stroke colour on a private copy of the state.
  void set_fill_color(pdf_colorspace* space, const float* components, int32_t count);
  void set_stroke_color(pdf_colorspace* space, const float* components, int32_t count);
};

struct pdf_textstate_data {
  pdf_font* font = nullptr;  // not owned
  float font_size = 1.0f;
  float char_space = 0;
  float word_space = 0;
  float matrix[4] = {1, 0, 0, 1};  // a, c, b, d of the text-space to page-space 2x2 part
  int32_t render_mode = 0;
  float ctm[4] = {1, 0, 0, 1};  // same order, for the stroking render modes
  int32_t ref_count = 1;

  static pdf_textstate_data* make_copy(const pdf_textstate_data& source);
};
using pdf_textstate_ref = pdf_state_ref<pdf_textstate_data>;

struct pdf_generalstate_data {
  char blend_mode[16] = "Normal";
  int32_t blend_type = 0;
  vl_matrix matrix;
  pdf_object* soft_mask = nullptr;  // not owned (every object here belongs to the document)
  vl_matrix smask_matrix{0, 0, 0, 0, 0, 0};
  float stroke_alpha = 1.0f;
  float fill_alpha = 1.0f;
  pdf_object* transfer_func = nullptr;
  void* transfer_table = nullptr;  // renderer's cache
  int32_t rendering_intent = 0;
  int32_t stroke_adjust = 0;
  int32_t alpha_is_shape = 0;
  int32_t text_knockout = 0;
  int32_t stroke_overprint = 0;
  int32_t fill_overprint = 0;
  int32_t overprint_mode = 0;
  pdf_object* black_generation = nullptr;
  pdf_object* undercolor_removal = nullptr;
  pdf_object* halftone = nullptr;
  float flatness = 1.0f;
  float smoothness = 0;
  int32_t ref_count = 1;

  static pdf_generalstate_data* make_copy(const pdf_generalstate_data& source);
};
using pdf_generalstate_ref = pdf_state_ref<pdf_generalstate_data>;

struct pdf_clippath_data {
  int32_t path_count = 0;
  pdf_path_ref* paths = nullptr;  // capacity: path_count rounded up to 8
  uint8_t* fill_types = nullptr;
  int32_t text_count = 0;                  // entries, null separators included
  pdf_pageobject_text** texts = nullptr;  // owned objects, groups ended by null
  int32_t ref_count = 1;

  pdf_clippath_data() = default;
  ~pdf_clippath_data();
  pdf_clippath_data(const pdf_clippath_data&) = delete;
  pdf_clippath_data& operator=(const pdf_clippath_data&) = delete;
  static pdf_clippath_data* make_copy(const pdf_clippath_data& source);
};

class pdf_clippath_ref : public pdf_state_ref<pdf_clippath_data> {
 public:
  // The list never holds more text-clip entries than this (separators included).
  static constexpr int32_t max_text_entries = 1024;

  // Adds one clip path (fill mode 1 even-odd, 2 winding). With merge set, a
  // previous rectangle that contains the new path is dropped. False when
  // memory runs out (clip unchanged).
  bool append_path(const pdf_path_ref& path, uint8_t fill_mode, bool merge);
  // Adds one text group; takes the objects (destroyed when refused).
  bool append_texts(pdf_pageobject_text** texts, int32_t count);
  void transform(const vl_matrix& matrix);
  vl_float_rect get_clip_box() const;
};

struct pdf_contentmark_item {
  vl_bytestring tag;
  int32_t kind = 0;  // 0 none, 1 referenced dictionary, 2 owned dictionary, 3 MCID
  pdf_object_dictionary* dict = nullptr;
  int32_t mcid = 0;
};

struct pdf_contentmark_data {
  pdf_contentmark_item* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t ref_count = 1;

  pdf_contentmark_data() = default;
  ~pdf_contentmark_data();
  pdf_contentmark_data(const pdf_contentmark_data&) = delete;
  pdf_contentmark_data& operator=(const pdf_contentmark_data&) = delete;
  static pdf_contentmark_data* make_copy(const pdf_contentmark_data& source);

  bool add_mark(const vl_bytestring& tag, pdf_object_dictionary* dict, bool is_inline);
  void delete_mark(int32_t index);

 private:
  bool reserve(int32_t n);
};
using pdf_contentmark_ref = pdf_state_ref<pdf_contentmark_data>;

// The five handles every page object carries. Member order is the release
// order reversed: general, text, colour, graph, clip go first to last.
struct pdf_graphic_states : public vl_object {
  pdf_clippath_ref clip_path;
  pdf_graphic_state_ref graph_state;
  pdf_colorstate_ref color_state;
  pdf_textstate_ref text_state;
  pdf_generalstate_ref general_state;

  void copy_from(const pdf_graphic_states& other);
};

// The interpreter's current state and each entry of its "q" stack.
struct pdf_interpreter_state {
  pdf_graphic_states states;
  vl_matrix text_matrix;
  vl_matrix ctm;
  float text_pos_x = 0;
  float text_pos_y = 0;
  float text_line_x = 0;
  float text_line_y = 0;
  float text_leading = 0;
  float text_rise = 0;
  float text_horz_scale = 1.0f;

  void copy_from(const pdf_interpreter_state& other);
  void set_line_dash(float phase, float scale, const pdf_object_array* array);
  void process_ext_gstate(pdf_object_dictionary* gs, pdf_content_interpreter* interpreter);
};

// Blend type of a blend-mode name; reports unsupported names.
int32_t pdf_blend_type_from_name(vl_bytestring_view name);
// True when key names the entry `name` by the first-four-characters rule.
bool pdf_state_name_matches(vl_bytestring_view key, vl_bytestring_view name);

// "a b c d e f" of a matrix as the content generator writes it ("%f", "0"
// for zero).
bool vl_binary_buf_append_matrix(vl_binary_buf& buffer, const vl_matrix& matrix);
