// The PDF-level interactive form of one document: the AcroForm's field
// hierarchy as a tree of terminal fields keyed by full name, one control per
// widget, the XFA datasets, and the clinical field states.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_widestring.h"
#include "engine/pdf/pdf_field_tree.h"
#include "engine/pdf/pdf_interform_status.h"

class pdf_document;
class pdf_formcontrol;
class pdf_formfield;
class pdf_form_notify;
class pdf_xfa_datasets;
class pdf_extra_field;
struct pdf_field_state;
struct pdf_object;
struct pdf_object_dictionary;
struct pdf_font;

class pdf_interform : public pdf_interform_status {
 public:
  static constexpr int32_t max_depth = 32;

  explicit pdf_interform(pdf_document* document);
  ~pdf_interform();
  pdf_interform(const pdf_interform&) = delete;
  pdf_interform& operator=(const pdf_interform&) = delete;

  pdf_document* get_document() override { return document_; }
  // Complete when the permissions allow no filling (neither 0x20 nor 0x100),
  // or every field that is not read-only, NA nor Void is filled: a signature
  // field signed or marked "FakeField", any other a handwriting field whose
  // recorded value is handwritten ("HW"). The first failing field decides.
  bool are_fields_complete() override;

  pdf_object_dictionary* get_acroform() const { return acroform_; }
  pdf_xfa_datasets* get_xfa_datasets() const { return xfa_; }
  pdf_field_tree& get_field_tree() { return tree_; }

  // Fields of the whole tree (empty name) or of a name's subtree, depth-first,
  // as deep as the loader goes.
  int32_t count_fields(const vl_widestring& full_name = vl_widestring()) const;
  pdf_formfield* get_field(int32_t index, const vl_widestring& full_name = vl_widestring()) const;
  pdf_formfield* get_field_by_dict(const pdf_object_dictionary* dict) const;
  pdf_formcontrol* get_control(const pdf_object_dictionary* widget) const;
  pdf_formcontrol* load_field(pdf_object_dictionary* field_dict, pdf_object_dictionary* widget);
  pdf_formcontrol* add_control(pdf_formfield* field, pdf_object_dictionary* widget);

  bool get_generate_appearances() const { return generate_appearances_ != 0; }
  void set_generate_appearances(bool on) { generate_appearances_ = on ? 1 : 0; }
  pdf_form_notify* get_notify() const { return notify_; }
  void set_notify(pdf_form_notify* sink) { notify_ = sink; }
  bool is_changed() const { return changed_ != 0; }
  void set_changed(bool changed = true) { changed_ = changed ? 1 : 0; }

  // Default-resource fonts of an AcroForm (pdf_form_resources.h and
  // pdf_dr_fonts.h hold the behaviour; the native character set is the
  // system's, GetNativeCharset()).
  static vl_bytestring generate_new_resource_name(const pdf_object_dictionary* resources,
                                                  const vl_bytestring& prefix);
  static pdf_font* add_native_font(int32_t charset, pdf_document* document);
  static void init_form_dict(pdf_object_dictionary*& acroform, pdf_document* document);
  static bool add_font_to_dr(pdf_document* document, pdf_object_dictionary*& acroform, pdf_font* font,
                             vl_bytestring& name);
  static pdf_font* get_form_font_by_name(const vl_bytestring& name, const pdf_object_dictionary* acroform,
                                         pdf_document* document);
  static bool find_form_font_by_base_name(const pdf_object_dictionary* acroform, pdf_document* document,
                                          const vl_bytestring& base_name, pdf_font*& font, vl_bytestring& name);
  static pdf_font* find_form_font_by_charset(const pdf_object_dictionary* acroform, pdf_document* document,
                                             int32_t charset, vl_bytestring& name);
  static pdf_font* get_native_form_font(pdf_object_dictionary*& acroform, pdf_document* document, int32_t charset,
                                        vl_bytestring& name);
  // This form's AcroForm and document: find_form_font_by_base_name.
  bool get_form_font(const vl_bytestring& base_name, pdf_font*& font, vl_bytestring& name) const;
  // add_font_to_dr on this form's AcroForm, then the changed flag.
  bool add_form_font(pdf_font* font, vl_bytestring& name);
  // The AcroForm's own "DA"; empty without an AcroForm or "DA".
  vl_bytestring get_default_appearance() const;

  // Names in UTF-16 form.
  static bool name_needs_utf16(const vl_widestring& full_name);
  static bool subtree_has_utf16_names(const pdf_object_dictionary* dict, int32_t depth);
  static void rename_subtree_names(pdf_object_dictionary* dict, int32_t depth);

  // Field states and extra fields.
  // Writes one value entry of "FieldStates"; a document without an
  // information dictionary gets one (see pdf_field_states::get_info).
  void set_field_state(const pdf_field_state& state);
  bool get_field_state_value(const vl_widestring& full_name, vl_widestring& value, bool& handwriting) const;
  int32_t count_extra_fields() const;
  pdf_object_dictionary* get_extra_field(int32_t index) const;
  pdf_object_dictionary* find_extra_field(const vl_widestring& name) const;
  // Takes over a direct entry dictionary; without an information dictionary
  // it is released and nothing is stored.
  void add_extra_field(pdf_object_dictionary* entry);
  vl_bytestring get_extra_field_type(const vl_widestring& name) const;

 private:
  void load_field_node(pdf_object_dictionary* dict, int32_t depth, vl_map_ptr_to_ptr& visited);
  pdf_formfield* add_terminal_field(pdf_object_dictionary* dict);
  const pdf_field_tree_node* subtree_of(const vl_widestring& full_name) const;

  pdf_document* document_;
  int32_t generate_appearances_ = 0;
  pdf_object_dictionary* acroform_ = nullptr;
  vl_map_ptr_to_ptr controls_;
  pdf_field_tree tree_;
  pdf_form_notify* notify_ = nullptr;
  int32_t changed_ = 0;
  pdf_xfa_datasets* xfa_ = nullptr;
};

// Bytes FE FF and the UTF-16BE units of the text.
void pdf_encode_utf16be(const vl_widestring& text, vl_bytestring& out);
