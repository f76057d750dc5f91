// The PDF-level interactive form of one document: the AcroForm's field
// hierarchy as a tree of terminal fields keyed by full name, one control per
// widget, the XFA datasets, and the clinical field states.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_flat_ptr_map.h"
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
class pdf_fdf_document;
class pdf_form_edit_log;
struct pdf_field_state;
struct pdf_field_load_scope;
struct pdf_object;
struct pdf_object_array;
struct pdf_object_dictionary;
struct pdf_font;

// A list of fields handed to the form-wide queries; null means every field.
using pdf_field_list = vl_array<pdf_formfield*>;

class pdf_interform : public pdf_interform_status {
 public:
  static constexpr int32_t max_depth = 32;

  explicit pdf_interform(pdf_document* document);
  // A form of only the AcroForm "Fields" entries `keep` accepts (called with
  // each entry's index and `data`): for a caller that asks only about the
  // fields of those trees. A field of another tree is not in it.
  using entry_filter = bool (*)(int32_t index, void* data);
  pdf_interform(pdf_document* document, entry_filter keep, void* data);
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
  // Every field in enumeration order, appended; false when memory runs out.
  bool collect_fields(pdf_field_list& out) const;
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
  // The font name and size of a default-appearance text, as
  // pdf_default_appearance::get_font gives them; the last text's result is
  // kept, since the fields of a form mostly share one.
  vl_bytestring get_appearance_font(const vl_bytestring& da, float& size);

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

  // Calculation order: the AcroForm "CO" array of field references.
  // -1 without field, AcroForm or "CO", or when the field is not listed.
  int32_t find_field_in_calc_order(const pdf_formfield* field) const;
  // The field's index in "CO", appended when absent; -1 for a null field.
  int32_t add_to_calc_order(pdf_formfield* field);
  // The first required field (tree order) among the listed ones whose own
  // "V" is missing or empty; push buttons, check boxes, list boxes and
  // no-export fields are not asked. Null when none.
  pdf_formfield* check_required_fields(const pdf_field_list* fields = nullptr) const;

  // FDF export of the listed fields (every field for export_to_fdf); the
  // caller owns the result (pdf_fdf_document::destroy). A file-select field
  // embeds its file only when the path was chosen by the user in this run
  // (add_user_chosen_file) and names a regular file; otherwise its "V" is
  // left out. Null only when memory runs out.
  [[nodiscard]] pdf_fdf_document* export_to_fdf(const vl_widestring& pdf_path) const;
  [[nodiscard]] pdf_fdf_document* export_fields_to_fdf(const vl_widestring& pdf_path,
                                                       const pdf_field_list& fields) const;
  // Paths the file-select layer got from the user's own choice; a field
  // value naming any other path is never read.
  bool add_user_chosen_file(const vl_widestring& path);
  bool is_user_chosen_file(const vl_widestring& path) const;

  // Structure edits; each sets the changed flag.
  // Normalises the name in place (parts trimmed of spaces and dots); false
  // when it is empty, names a field of another type, or would make one
  // field the ancestor of another. `field` itself is not compared unless
  // `control` is given and the field has two controls or more.
  bool validate_field_name(vl_widestring& name, int32_t type, const pdf_formfield* field,
                           const pdf_formcontrol* control) const;
  // Moves the control's widget to the (normalised) new name: into the field
  // of that name when one of the same type exists, else into a new field
  // carrying copies of the old field's keys. On success the control is the
  // widget's new control and the name the normalised one. When the new field
  // cannot be made, the widget goes back into its old field (the control then
  // is its control there) and the call fails.
  bool rename_control(pdf_formcontrol*& control, vl_widestring& name);
  // Links the widget into the hierarchy under the normalised name and
  // registers it; null on failure (nothing stays linked).
  pdf_formfield* create_field_for_widget(pdf_object_dictionary* widget, const vl_widestring& name);
  // Adds a widget to an existing field, splitting a merged field and widget
  // into a parent holding both; null for a null field or widget.
  pdf_formcontrol* add_control_to_field(pdf_formfield* field, pdf_object_dictionary* widget);
  // Unlinks the field's dictionaries (never destroyed) and frees the field
  // and its controls; the pointer becomes null.
  void delete_field(pdf_formfield*& field);
  // Removes one control, or its whole field when it is the last one.
  void delete_control(pdf_formcontrol*& control);

 private:
  void load_field_node(pdf_object_dictionary* dict, int32_t depth, vl_map_ptr_to_ptr& visited);
  pdf_formfield* add_terminal_field(pdf_object_dictionary* dict);
  pdf_formfield* add_scoped_field(pdf_object_dictionary* dict, pdf_object_array* kids,
                                  const pdf_field_load_scope& scope);
  const pdf_field_tree_node* subtree_of(const vl_widestring& full_name) const;
  pdf_formfield* create_field_logged(pdf_object_dictionary* widget, const vl_widestring& name,
                                     pdf_form_edit_log* log);
  void delete_field_logged(pdf_formfield*& field, pdf_form_edit_log* log);
  void drop_field_from_tree(pdf_formfield* field, const vl_widestring& full_name);

  pdf_document* document_;
  int32_t generate_appearances_ = 0;
  pdf_object_dictionary* acroform_ = nullptr;
  // Widget dictionary -> its control; looked up for every widget the reader
  // meets, so kept flat (one slot read per lookup).
  vl_flat_ptr_map controls_;
  pdf_field_tree tree_;
  pdf_form_notify* notify_ = nullptr;
  int32_t changed_ = 0;
  pdf_xfa_datasets* xfa_ = nullptr;
  vl_array<vl_widestring*> user_files_;
  vl_bytestring last_da_;
  vl_bytestring last_da_font_;
  float last_da_size_ = 0;
};

// Bytes FE FF and the UTF-16BE units of the text.
void pdf_encode_utf16be(const vl_widestring& text, vl_bytestring& out);

// The user-access permissions a certification signature still grants:
// -1033 (level 3, no DocMDP reference, no "Reference"), -1065 (level 2, or
// a DocMDP reference without "P"), -1321 (level 1).
int32_t pdf_get_doc_mdp_permissions(const pdf_object_dictionary* signature);
// The DocMDP level P of a signature dictionary: the smallest P of its
// DocMDP references ("TransformParams" followed; 2 without "P"), clamped to
// 1..3; 3 when it declares none.
int32_t GetDocMDPPermissions(const pdf_object_dictionary* signature);
// Whether the catalog's "Perms" holds a "DocMDP" signature; with one, its
// signer ("Name"), the document's "RZBH" metadata value, its "M" and its
// permissions.
bool pdf_get_doc_mdp_info(pdf_document* document, vl_widestring& signer, vl_widestring& rzbh,
                          vl_bytestring& signing_time, int32_t& permissions);
