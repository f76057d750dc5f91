// One widget annotation of a terminal field. The form creates and owns it;
// the control owns neither the form, the field nor the widget dictionary.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_widestring.h"

class pdf_interform;
class pdf_formfield;
struct CPDW_Color;
struct pdf_font;
struct pdf_object_dictionary;
struct pdf_object_stream;

// The icon-fit dictionary ("IF" in "MK") of a push button; may be empty.
class pdf_iconfit {
 public:
  explicit pdf_iconfit(pdf_object_dictionary* dict = nullptr) : dict_(dict) {}

  pdf_object_dictionary* get_dict() const { return dict_; }
  // 0 always, 1 when bigger, 2 when smaller, 3 never.
  int32_t get_scale_method() const;
  bool is_proportional_scale() const;
  void get_icon_position(float& x, float& y) const;

 private:
  pdf_object_dictionary* dict_;
};

class pdf_formcontrol {
 public:
  // Highlighting modes ("H").
  enum highlighting : int32_t { highlight_none = 0, highlight_invert = 1, highlight_outline = 2,
                                highlight_push = 3, highlight_toggle = 4 };
  // Colour types of an "MK" colour array.
  enum color_type : int32_t { color_none = 0, color_gray = 1, color_rgb = 2, color_cmyk = 3 };

  pdf_formcontrol(pdf_interform* form, pdf_formfield* field, pdf_object_dictionary* widget)
      : form_(form), field_(field), widget_(widget) {}

  pdf_interform* get_interform() const { return form_; }
  pdf_formfield* get_field() const { return field_; }
  pdf_object_dictionary* get_widget() const { return widget_; }

  vl_float_rect get_rect() const;
  int32_t get_highlighting_mode() const;

  bool has_mk_entry(const char* entry) const;
  int32_t get_rotation() const;
  void set_rotation(int32_t degrees);
  int32_t get_text_position() const;
  pdf_iconfit get_icon_fit() const;
  // ARGB (0xAARRGGBB); type gets one of color_type.
  uint32_t get_mk_color(const char* entry, int32_t& type) const;
  float get_mk_color_component(int32_t index, const char* entry) const;
  // The entry's colour array as a widget colour (1 gray, 3 RGB, 4 CMYK
  // components); transparent for anything else.
  CPDW_Color get_mk_color_components(const char* entry) const;
  void get_mk_original_color(const char* entry, int32_t& type, float components[4]) const;
  vl_widestring get_mk_caption(const char* entry) const;
  pdf_object_stream* get_mk_icon(const char* entry) const;
  // The stream must already be indirect; null clears the entry.
  void set_mk_icon(pdf_object_stream* icon, const char* entry);

  pdf_object_dictionary* get_action() const;
  pdf_object_dictionary* get_additional_action() const;
  void set_additional_action(pdf_object_dictionary* actions);

  vl_bytestring get_default_appearance() const;
  void set_default_appearance(const vl_bytestring& da);
  pdf_font* get_default_font() const;
  // Quadding: 0 left, 1 centred, 2 right.
  int32_t get_alignment() const;

  // Check boxes and radio buttons. The on-state is the first key of the
  // normal appearance dictionary that is not "Off"; empty when none.
  vl_bytestring get_on_state_name() const;
  // Empty or "Off" becomes "Yes"; renames the on-state key of every
  // appearance sub-dictionary and "AS" when the widget is checked.
  void set_on_state_name(const vl_bytestring& name);
  vl_bytestring get_checked_ap_state() const;
  vl_widestring get_export_value() const;
  void set_export_value(const vl_widestring& value);
  bool is_checked() const;
  bool is_default_checked() const;
  void set_checked(bool checked);

 private:
  pdf_object_dictionary* get_mk() const;
  void mark_changed() const;

  pdf_interform* form_;
  pdf_formfield* field_;
  pdf_object_dictionary* widget_;
};
