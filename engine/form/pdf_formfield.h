// One terminal field of a document's form. Almost everything is read from
// and written to the field dictionary and its "Parent" chain; the field
// caches its kind, its flags and the font of its default appearance.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class pdf_interform;
class pdf_formcontrol;
class pdf_text_list;
struct pdf_font;
struct pdf_object;
struct pdf_object_dictionary;
struct pdf_object_stream;

class pdf_formfield {
 public:
  enum kind : int32_t {
    kind_unknown = 0,
    kind_push_button = 1,
    kind_radio_button = 2,
    kind_check_box = 3,
    kind_text = 4,
    kind_rich_text = 5,
    kind_file_select = 6,
    kind_list_box = 7,
    kind_combo_box = 8,
    kind_signature = 9,
  };
  enum type : int32_t {
    type_unknown = 0,
    type_push_button = 1,
    type_check_box = 2,
    type_radio_button = 3,
    type_combo_box = 4,
    type_list_box = 5,
    type_text = 6,
    type_signature = 7,
  };
  // Inheritance looks at this many dictionaries past the first.
  static constexpr int32_t max_depth = 32;

  pdf_formfield(pdf_interform* form, pdf_object_dictionary* dict);
  // For the form's loader, which has already found the dictionary's own or
  // inherited "Ff", "FT" and "DA" (null where none).
  pdf_formfield(pdf_interform* form, pdf_object_dictionary* dict, pdf_object* ff, pdf_object* ft, pdf_object* da);
  ~pdf_formfield() = default;
  pdf_formfield(const pdf_formfield&) = delete;
  pdf_formfield& operator=(const pdf_formfield&) = delete;

  void sync_field_flags();
  int32_t get_kind() const { return kind_; }
  int32_t get_field_type() const;
  uint32_t get_field_flags() const;
  void set_field_flags(uint32_t flags);
  bool is_read_only() const;
  void set_read_only(bool read_only);

  static pdf_object* get_inheritable_attr(const pdf_object_dictionary* dict, const char* key, int32_t depth);
  static vl_widestring get_full_name(const pdf_object_dictionary* dict);
  void get_full_name_into(vl_widestring& out) const { out = get_full_name(dict_); }
  vl_widestring get_full_name() const { return get_full_name(dict_); }
  vl_widestring get_alternate_name() const;
  void set_alternate_name(const vl_widestring& name);
  pdf_object_dictionary* get_additional_action() const;
  void set_additional_action(pdf_object_dictionary* action);
  int32_t get_max_len() const;
  void set_max_len(int32_t max_len);
  bool has_visible_control() const;
  // Regenerates the widgets' appearances. True when nothing needed doing or
  // every widget was regenerated; false when a widget could not be generated
  // (no usable DA font, or text no font can show): the field is then marked
  // stale and the AcroForm's "NeedAppearances" set, so that viewers draw the
  // value themselves instead of the old appearance.
  bool update_appearances();
  // Where the loader merged several dictionaries of one full name into this
  // field, the value keys ("V", "DV", "I", "RV") of the first are copied
  // into the others, so that every widget inherits the field's value. Every
  // value write ends with it.
  void share_value_keys();
  // The last regeneration left some widget showing an older value.
  bool is_appearance_stale() const { return appearance_stale_; }
  void remove_control(pdf_formcontrol* control);

  pdf_interform* get_interform() const { return form_; }
  pdf_object_dictionary* get_field_dict() const { return dict_; }
  // The form's structure edits move a field onto a new dictionary (a merged
  // field and widget split into a parent holding both).
  void set_field_dict(pdf_object_dictionary* dict) {
    dict_ = dict;
    sync_field_flags();
  }
  int32_t count_controls() const { return controls_.get_size(); }
  pdf_formcontrol* get_control(int32_t index) const {
    return index >= 0 && index < controls_.get_size() ? controls_[index] : nullptr;
  }
  bool add_control(pdf_formcontrol* control) { return controls_.add(control); }
  pdf_font* get_font() const { return font_; }
  float get_font_size() const { return font_size_; }

  // Private dictionary ("Tabula"), never inherited.
  pdf_object_dictionary* get_private_dict() const;
  pdf_object_dictionary* get_or_create_private_dict();
  void get_ds_name(vl_widestring& out) const;
  void get_ds_data(vl_widestring& out) const;
  void get_code_name(vl_widestring& out) const;
  void get_code_list(pdf_text_list& codes, pdf_text_list& titles) const;
  void set_code_list(const pdf_text_list& codes, const pdf_text_list& titles);
  bool is_handwriting_field() const;
  void set_handwriting_field(bool handwriting);
  void get_var_name(vl_widestring& out) const;
  void get_terms(vl_widestring& out) const;
  void get_term_category(vl_widestring& out) const;
  void set_term_category(const vl_widestring& text);

  // Clinical marks in the document's "FieldStates" entry of this field.
  bool is_na() const { return read_mark("NA"); }
  void set_na(bool flag, const vl_widestring& reason, const vl_widestring& user_id, const vl_widestring& user_name,
              const vl_bytestring& time);
  bool is_void() const { return read_mark("Void"); }
  void set_void(bool flag, const vl_widestring& reason, const vl_widestring& user_id, const vl_widestring& user_name,
                const vl_bytestring& time);
  bool is_checked() const { return read_mark("Checked"); }
  void set_checked(bool flag, const vl_widestring& user_id, const vl_widestring& user_name, const vl_bytestring& time);
  bool is_allow_empty() const { return read_mark("AllowEmpty"); }
  void set_allow_empty(bool flag);
  bool is_value_handwritten() const { return read_mark("HW"); }
  // is_na and is_void from one look at the entry.
  struct marks {
    bool na = false;
    bool is_void = false;
  };
  marks read_marks() const;
  void get_value_params(vl_widestring& out) const;

  // Options and selection of list and combo boxes. Sub-index 0 is the export
  // value, 1 the display text. Writes set the form's changed flag; list boxes
  // are notified as selection changes, combo boxes as value changes, and a
  // negative "before" answer leaves the dictionary untouched.
  int32_t count_options() const;
  vl_widestring get_option_text(int32_t index, int32_t sub_index) const;
  void get_options(pdf_text_list& export_values, pdf_text_list& display_texts) const;
  int32_t find_option_value(const vl_widestring& text) const;
  // The index the option was stored at, or -1.
  int32_t insert_option(const vl_widestring& display_text, int32_t index, bool notify);
  bool set_option_value(int32_t index, const vl_widestring& export_value, bool notify);
  // No notification, no selection handling.
  bool store_option_value(int32_t index, const vl_widestring& export_value);
  bool clear_options();
  int32_t count_selected_items() const;
  void get_selected_values(pdf_text_list& out) const;
  // Option index of the n-th selected item, or -1.
  int32_t get_selected_index(int32_t n) const;
  // The n-th integer of "I", or -1.
  int32_t get_selected_option_index(int32_t n) const;
  bool is_item_selected(int32_t index) const;
  // Edits the field's own "I" only.
  bool select_option(int32_t index, bool selected);
  bool set_item_selection(int32_t index, bool selected, bool notify);
  bool clear_selection(bool notify);
  int32_t get_default_selected_item() const;
  void set_default_selected_item(int32_t index);
  int32_t get_top_index() const;
  void set_top_index(int32_t index);

  // Check boxes and radio buttons: one widget per choice.
  // Check boxes always, radio buttons with flag 0x2000000.
  bool is_unison() const;
  int32_t get_control_index(const pdf_formcontrol* control) const;
  bool check_control(int32_t index, bool checked, bool notify);
  bool set_default_checked(int32_t index, bool checked);
  vl_widestring get_check_value(bool default_value) const;
  bool set_check_value(const vl_widestring& value, bool default_value, bool notify);
  // index -1: every widget keeps its export value; "Opt", state names, "V"
  // and "DV" are rebuilt.
  void set_control_export_value(int32_t index, const vl_widestring& value);
  // One byte per control, 1 for checked.
  void save_checked_status(vl_bytestring& out) const;

  // Values of every kind ("V", "DV", "RV").
  void get_value(vl_widestring& out, bool default_value) const;
  void get_current_value(vl_widestring& out) const { get_value(out, false); }
  void get_default_value(vl_widestring& out) const { get_value(out, true); }
  // The field's own "V" / "DV", reference followed, or null.
  pdf_object* get_value_object() const;
  pdf_object* get_default_value_object() const;
  // An own "V" that holds nothing: missing, or a string (or name) of no bytes.
  bool is_own_value_empty() const;
  // What a write did: refused (false), done, or done with the value stored
  // but some widget's appearance not regenerated (see update_appearances).
  enum set_result : int32_t { set_refused = 0, set_done = 1, set_done_appearance_stale = 2 };
  // A field of several dictionaries (one full name) gets the value in each.
  set_result set_value(const vl_widestring& text, bool default_value, bool notify, bool no_refresh);
  // Takes over a direct object (released when the sink refuses); null
  // removes "V".
  bool set_value_object(pdf_object* value);
  void set_rich_text_value(const vl_widestring& text);
  // True when something was reset; appearances are not refreshed.
  bool reset_field();

  // Handwritten entries ("V" stream marked "HW") and file-select values.
  pdf_object_stream* get_value_stream() const;
  bool has_handwriting_value() const;
  vl_bytestring get_handwriting_format() const;
  // data: as handed in (a data URL); time: a PDF date string.
  bool set_handwriting_value(const vl_bytestring& data, const vl_bytestring& time);
  void clear_handwriting_value();
  // File-select fields only; takes over a direct dictionary (released on
  // failure); null removes "V".
  bool set_file_value(pdf_object_dictionary* file_spec);

 private:
  uint32_t own_or_inherited_flags() const;
  void apply_field_attrs(pdf_object* ff, pdf_object* ft, pdf_object* const* da);
  void load_default_appearance_font(pdf_object* const* da);
  bool read_mark(const char* key) const;
  pdf_object_dictionary* state_entry(bool create) const;
  void set_mark_group(const char* prefix, bool flag, const vl_widestring& reason, const vl_widestring& user_id,
                      const vl_widestring& user_name, const vl_bytestring& time);

  int32_t kind_ = kind_unknown;
  uint32_t flags_ = 0;
  pdf_interform* form_;
  pdf_object_dictionary* dict_;
  vl_array<pdf_formcontrol*> controls_;
  float font_size_ = 0;
  pdf_font* font_ = nullptr;
  bool appearance_stale_ = false;
};
