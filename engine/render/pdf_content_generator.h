// Writes the page objects of a page or a form XObject back as a content
// stream: the inverse of the content interpreter. Graphic-state operators are
// written only where an object's state differs from what the stream already
// set; every resource the stream names is listed in the holder's
// "Resources". Form widgets, signature appearances and the page builder
// build a holder's objects, run one generator over it once and drop it.
//
// Every level the generator opens ("q" of the form prologue, clip levels,
// text blocks, marked content) is closed again at the end of the stream, so
// content appended later starts from the page's own state.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/render/pdf_graphic_states.h"

class pdf_form_xobject;
class pdf_page;
class pdf_page_objects;
class pdf_color;
class pdf_pageobject_form;
class pdf_pageobject_image;
class pdf_pageobject_path;
class pdf_pageobject_shading;
class pdf_pageobject_text;
struct pdf_pageobject;
struct pdf_pattern;
struct pdf_shading_pattern;
struct pdf_colorstate_holder;

// The pattern classes live with the tiling and shading code; the generator
// needs only the PDF object behind a pattern and behind a loaded shading.
// Whoever owns the patterns fills this table (tests fill it with a double).
// An empty entry means the object cannot be named: a pattern colour is then
// written as its colour space alone, and a shading object is skipped.
struct pdf_content_generator_hooks {
  pdf_object* (*pattern_object)(const pdf_pattern* pattern) = nullptr;
  pdf_object* (*shading_object)(const pdf_shading_pattern* shading) = nullptr;
};
pdf_content_generator_hooks& pdf_get_content_generator_hooks();

// Rows of the ExtGState keys; only the first five are written and compared.
struct pdf_extgstate_key {
  const char* key;
  bool handled;
};
inline constexpr int32_t pdf_extgstate_key_count = 17;
inline constexpr int32_t pdf_extgstate_handled_rows = 5;
extern const pdf_extgstate_key pdf_extgstate_key_table[pdf_extgstate_key_count];

class pdf_content_generator {
 public:
  // Output grows in steps of this many bytes.
  static constexpr uint32_t output_step = 10240;

  explicit pdf_content_generator(pdf_page* page);
  explicit pdf_content_generator(pdf_form_xobject* form);
  ~pdf_content_generator();
  pdf_content_generator(const pdf_content_generator&) = delete;
  pdf_content_generator& operator=(const pdf_content_generator&) = delete;

  // Writes the stream and stores it in the page's own content stream or in
  // the form's stream (uncompressed). False, with the target unchanged, when
  // there is no holder or target, or memory runs out.
  bool generate_content();

  // The colour-space and colour operators of a colour ("/DeviceRGB cs 1 0 0
  // scn "); empty for a colour without space or components.
  vl_bytestring get_color_operator(const pdf_color& color, bool stroke);
  // True for no object or the name "None".
  static bool is_none_name(const pdf_object* object);
  // Non-zero when the handled row's value differs (every row without previous).
  static int32_t extgstate_key_differs(int32_t row, const pdf_generalstate_data* previous,
                                       const pdf_generalstate_data* state);
  // A new object with the row's value of the state, or null (unhandled row, memory).
  static pdf_object* extgstate_key_value(int32_t row, const pdf_generalstate_data* state);
  static bool extgstate_matches(const pdf_object_dictionary* dict, const pdf_generalstate_data* previous,
                                const pdf_generalstate_data* state);
  // The ExtGState name that brings previous to state (reusing an equal
  // listed dictionary, else a new numbered one); empty when no handled key
  // differs or the name cannot be made (`failed` then set).
  vl_bytestring get_extgstate_name(const pdf_generalstate_data* previous, const pdf_generalstate_data* state);

 private:
  void write_objects(vl_binary_buf& buffer);
  void write_object(vl_binary_buf& buffer, pdf_pageobject* object, bool as_clip);
  void begin_text(vl_binary_buf& buffer);
  void reset_states();
  void write_text_ctm(vl_binary_buf& buffer, const pdf_pageobject_text* object);
  void write_clip_path(vl_binary_buf& buffer, const pdf_clippath_ref& clip);
  void write_text_object(vl_binary_buf& buffer, pdf_pageobject_text* object);
  void write_path_object(vl_binary_buf& buffer, pdf_pageobject_path* object);
  void write_path(vl_binary_buf& buffer, const pdf_path_ref& path);
  void write_image_object(vl_binary_buf& buffer, pdf_pageobject_image* object);
  void write_inline_image(vl_binary_buf& buffer, pdf_pageobject_image* object);
  void write_inline_value(vl_binary_buf& buffer, const pdf_object* object);
  void write_shading_object(vl_binary_buf& buffer, pdf_pageobject_shading* object);
  void write_form_object(vl_binary_buf& buffer, pdf_pageobject_form* object);

  void write_color_state(vl_binary_buf& buffer, const pdf_colorstate_ref& record);
  void write_graph_state(vl_binary_buf& buffer, const pdf_graphic_state_ref& record);
  void write_text_state(vl_binary_buf& buffer, pdf_pageobject* object, bool as_clip);
  void write_general_state(vl_binary_buf& buffer, const pdf_generalstate_ref& record);
  void write_content_marks(vl_binary_buf& buffer, const pdf_contentmark_ref& record);

  // Names the resources an object needs before anything of it is written;
  // false when one cannot be named (the object is then skipped).
  bool prepare_object(pdf_pageobject* object);
  vl_bytestring name_resource(pdf_object* object, vl_bytestring_view category);
  // A text font's resource name; a dictionary without a number enters as a copy.
  vl_bytestring name_font_resource(pdf_object_dictionary* dict);
  pdf_object_dictionary* get_extgstate_dict();
  // Appends, remembering a failure.
  void put(vl_binary_buf& buffer, vl_bytestring_view text);
  void put_float(vl_binary_buf& buffer, float value);
  void put_int(vl_binary_buf& buffer, int32_t value);
  void put_name(vl_binary_buf& buffer, vl_bytestring_view name);  // "/" and the escaped name
  void put_matrix(vl_binary_buf& buffer, const vl_matrix& matrix);
  void put_buffer(vl_binary_buf& buffer, const vl_binary_buf& other);

  pdf_page_objects* holder = nullptr;
  int32_t kind = 0;  // 0 page, 1 form
  int32_t last_object_kind = 0;
  pdf_clippath_ref clip;
  pdf_graphic_state_ref graph_state;
  pdf_textstate_ref text_state;
  pdf_generalstate_ref general_state;
  pdf_colorstate_ref color_state;
  pdf_contentmark_ref content_marks;
  float text_x = 0;
  float text_y = 0;
  bool clip_open = false;     // a clip level ("q") is open
  bool failed = false;        // memory ran out somewhere
  vl_bytestring object_name;  // the resource name prepared for the current object
  vl_bytestring font_name;    // the "Font" name of the current text object
};
