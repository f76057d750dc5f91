// Actions and additional actions: thin value classes over an action
// dictionary and an additional-actions ("AA") dictionary. They own nothing;
// copying copies the pointer. Every operation on a null dictionary gives the
// empty result and changes nothing.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#include "engine/pdf/pdf_dest.h"

class pdf_document;
class pdf_field_tree;
class pdf_formfield;
class pdf_indirect_objects;
struct pdf_object_dictionary;

// What the action classes need of an interactive form: its field tree (the
// fields hang at its nodes), each field's dictionary and additional actions,
// and its widgets' dictionaries and additional actions (a widget without its
// own "AA" answers the field's). The form layer implements it.
class pdf_action_form {
 public:
  virtual pdf_field_tree* get_field_tree() = 0;
  virtual pdf_object_dictionary* get_field_dict(pdf_formfield* field) = 0;
  virtual pdf_object_dictionary* get_field_additional_action(pdf_formfield* field) = 0;
  virtual int32_t count_controls(pdf_formfield* field) = 0;
  virtual pdf_object_dictionary* get_control_dict(pdf_formfield* field, int32_t index) = 0;
  virtual pdf_object_dictionary* get_control_additional_action(pdf_formfield* field, int32_t index) = 0;

 protected:
  ~pdf_action_form() = default;
};

class pdf_action {
 public:
  enum action_type : int32_t {
    unknown = 0, go_to, go_to_r, go_to_e, launch, thread, uri, sound, movie, hide, named,
    submit_form, reset_form, import_data, javascript, set_ocg_state, rendition, trans, go_to_3d_view,
  };
  // Scripts longer than this are stored as streams when a holder is given.
  static constexpr int32_t javascript_threshold = 64;

  pdf_action() = default;
  explicit pdf_action(pdf_object_dictionary* dictionary) : dict(dictionary) {}

  pdf_object_dictionary* get_dict() const { return dict; }
  bool is_null() const { return dict == nullptr; }

  // A new JavaScript action (registered in the holder when one is given);
  // null when no memory.
  static pdf_action create_javascript(pdf_indirect_objects* holder);

  // Index of "S" in the action-type table (exact case); 0 when unknown.
  int32_t get_type() const;
  // "GoTo"/"GoToR" only: the "D" destination, named ones resolved.
  pdf_dest get_dest(pdf_document* document) const;
  vl_widestring get_file_path() const;
  // "URI" only; a relative URI gets the catalog's "URI" "Base" in front.
  vl_bytestring get_uri(pdf_document* document) const;
  vl_widestring get_javascript() const;
  // Sets "JS" (a stream above the threshold with a holder, else a literal
  // string), or removes it for an empty script. False when no memory.
  bool set_javascript(pdf_indirect_objects* holder, const vl_bytestring& script);
  bool set_javascript_w(pdf_indirect_objects* holder, const vl_widestring& script);

  int32_t count_sub_actions() const;
  pdf_action get_sub_action(int32_t index) const;

  // True when another field or widget of the form (not `excluded`) uses
  // this very action dictionary among its additional actions.
  bool is_used_elsewhere(pdf_action_form* form, const pdf_object_dictionary* excluded) const;

 private:
  pdf_object_dictionary* dict = nullptr;
};

class pdf_aaction {
 public:
  // Trigger indices; "C" stands at 11 (page close) and 15 (calculate).
  enum trigger : int32_t {
    cursor_enter = 0, cursor_exit, button_down, button_up, get_focus, lose_focus, page_open, page_close,
    page_visible, page_invisible, open_page, close_page, key_stroke, format, validate, calculate,
    close_document, save_document, document_saved, print_document, document_printed, trigger_count,
  };

  pdf_aaction() = default;
  explicit pdf_aaction(pdf_object_dictionary* dictionary) : dict(dictionary) {}

  pdf_object_dictionary* get_dict() const { return dict; }

  // The key of a trigger index (empty outside 0..20); the index of a key
  // (21 when not a trigger key).
  static vl_bytestring_view get_trigger_key(int32_t trigger);
  static int32_t get_trigger_index(vl_bytestring_view key);

  pdf_action get_action(int32_t trigger) const;
  // Stores the action under the trigger's key, creating the dictionary when
  // there is none. False when no memory.
  bool set_action(pdf_indirect_objects* holder, int32_t trigger, pdf_action action);
  void remove_action(int32_t trigger);
  // One iteration step over all entries (position from
  // pdf_object_dictionary::get_start_position; 0 ends). A non-dictionary
  // value gives a null action and leaves `trigger` unchanged.
  void get_next_action(int32_t& position, int32_t& trigger, pdf_action& action) const;

  bool is_used_elsewhere(pdf_action_form* form, const pdf_object_dictionary* excluded) const;

 private:
  pdf_object_dictionary* dict = nullptr;
};
