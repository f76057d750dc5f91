#include "engine/pdf/pdf_action.h"

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_field_tree.h"
#include "engine/pdf/pdf_filespec_path.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_name_tree.h"
#include "engine/pdf/pdf_object.h"

namespace {

constexpr const char* k_action_types[] = {
    "Unknown", "GoTo",        "GoToR",      "GoToE",    "Launch",   "Thread",      "URI",
    "Sound",   "Movie",       "Hide",       "Named",    "SubmitForm", "ResetForm", "ImportData",
    "JavaScript", "SetOCGState", "Rendition", "Trans",  "GoTo3DView", "",
};

constexpr const char* k_trigger_keys[] = {
    "E", "X", "D", "U", "Fo", "Bl", "PO", "PC", "PV", "PI", "O",
    "C", "K", "F", "V", "C",  "WC", "WS", "DS", "WP", "DP", "",
};

// Stores a new value; false (nothing changed) when it could not be made.
bool put(pdf_object_dictionary* dict, vl_bytestring_view key, pdf_object* value) {
  return value && pdf_object_dictionary::set_at(dict, key, value);
}

vl_bytestring type_name(const pdf_object_dictionary* dict) { return pdf_object_dictionary::get_string(dict, "S"); }

// Removes a key, destroying a direct value, and records the change; an
// absent key changes nothing.
void remove_key(pdf_object_dictionary* dict, vl_bytestring_view key) {
  if (!pdf_object_dictionary::key_exist(dict, key)) return;
  pdf_object_dictionary::remove_at(dict, key);
}

// An additional-actions dictionary holding `action` under some key.
bool holds_action(pdf_object_dictionary* additional, const pdf_object_dictionary* action) {
  if (!additional) return false;
  pdf_aaction aa(additional);
  int32_t position = pdf_object_dictionary::get_start_position(additional);
  while (position) {
    int32_t trigger = 0;
    pdf_action found;
    aa.get_next_action(position, trigger, found);
    if (found.get_dict() == action) return true;
  }
  return false;
}

// Walks every field of the form with its widgets; `test` answers true for a
// matching additional-actions dictionary.
template <typename Test>
bool any_other_user(pdf_action_form* form, const pdf_object_dictionary* excluded, Test test) {
  if (!form) return false;
  pdf_field_tree* tree = form->get_field_tree();
  if (!tree) return false;
  int32_t count = pdf_field_tree_node::count_fields(tree->get_root(), 0);
  for (int32_t i = 0; i < count; ++i) {
    int32_t index = i;
    pdf_formfield* field = pdf_field_tree_node::get_field_at(tree->get_root(), index);
    if (!field) continue;
    if (form->get_field_dict(field) != excluded && test(form->get_field_additional_action(field))) return true;
    int32_t controls = form->count_controls(field);
    for (int32_t c = 0; c < controls; ++c) {
      if (form->get_control_dict(field, c) == excluded) continue;
      if (test(form->get_control_additional_action(field, c))) return true;
    }
  }
  return false;
}

}  // namespace

// ---- pdf_action ----------------------------------------------------------------------------------

pdf_action pdf_action::create_javascript(pdf_indirect_objects* holder) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict) return {};
  if (holder && holder->add_indirect_object(dict) == 0) {
    pdf_object::destroy(dict);
    return {};
  }
  if (!put(dict, "Type", pdf_new_name(vl_bytestring(vl_bytestring_view("Action")))) ||
      !put(dict, "S", pdf_new_name(vl_bytestring(vl_bytestring_view("JavaScript"))))) {
    if (!holder) pdf_object::destroy(dict);
    return {};
  }
  return pdf_action(dict);
}

int32_t pdf_action::get_type() const {
  if (!dict) return unknown;
  vl_bytestring name = type_name(dict);
  if (name.is_empty()) return unknown;
  for (int32_t i = 1; k_action_types[i][0]; ++i)
    if (name.equal(k_action_types[i])) return i;
  return unknown;
}

pdf_dest pdf_action::get_dest(pdf_document* document) const {
  if (!dict) return {};
  vl_bytestring name = type_name(dict);
  if (!name.equal("GoTo") && !name.equal("GoToR")) return {};
  pdf_object* dest = pdf_object_dictionary::get_element_value(dict, "D");
  if (pdf_as_string(dest) || pdf_as_name(dest)) {
    pdf_name_tree tree(document, "Dests");
    return pdf_dest(tree.lookup_named_dest(document, pdf_object::get_string(dest)));
  }
  return pdf_dest(pdf_as_array(dest));
}

vl_widestring pdf_action::get_file_path() const {
  int32_t type = get_type();
  if (type != go_to_r && type != launch && type != submit_form && type != import_data) return {};
  vl_widestring path;
  if (pdf_object_dictionary::key_exist(dict, "F")) {
    (void)pdf_filespec_get_path(pdf_object_dictionary::get_element_value(dict, "F"), path);
    return path;
  }
  if (type != launch) return {};
  pdf_object_dictionary* win = pdf_object_dictionary::get_dict(dict, "Win");
  return vl_widestring::from_local_bytestring(pdf_object_dictionary::get_string(win, "F"));
}

vl_bytestring pdf_action::get_uri(pdf_document* document) const {
  if (!dict || !type_name(dict).equal("URI")) return {};
  vl_bytestring uri = pdf_object_dictionary::get_string(dict, "URI");
  pdf_object_dictionary* catalog = document ? document->get_root() : nullptr;
  pdf_object_dictionary* uri_dict = pdf_object_dictionary::get_dict(catalog, "URI");
  if (!uri_dict) return uri;
  int32_t colon = uri.find(":");
  if (colon >= 1) return uri;
  vl_bytestring result = pdf_object_dictionary::get_string(uri_dict, "Base");
  result += uri.view();
  return result;
}

vl_widestring pdf_action::get_javascript() const {
  if (!dict) return {};
  return pdf_object::get_unicode_text(pdf_object_dictionary::get_element_value(dict, "JS"));
}

bool pdf_action::set_javascript(pdf_indirect_objects* holder, const vl_bytestring& script) {
  if (!dict) return false;
  int32_t length = script.get_length();
  if (length == 0) {
    remove_key(dict, "JS");
    return true;
  }
  if (length > javascript_threshold && holder) {
    auto* buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(length)));
    pdf_object_dictionary* stream_dict = buffer ? pdf_new_dictionary() : nullptr;
    if (!stream_dict) {
      vl_free(buffer);
      return false;
    }
    std::memcpy(buffer, script.bytes(), static_cast<size_t>(length));
    pdf_object_stream* stream = pdf_new_stream(buffer, length, stream_dict);
    if (!stream) {
      vl_free(buffer);
      pdf_object::destroy(stream_dict);
      return false;
    }
    stream_dict->parent = stream;
    if (!put(stream_dict, "Length", pdf_new_integer(length))) {
      pdf_object::destroy(stream);
      return false;
    }
    uint32_t number = holder->add_indirect_object(stream);
    if (number == 0) {
      pdf_object::destroy(stream);
      return false;
    }
    return put(dict, "JS", pdf_new_reference(holder, number));
  }
  pdf_object_string* text = pdf_new_string(script, false);
  return text && pdf_object_dictionary::set_at(dict, "JS", text);
}

bool pdf_action::set_javascript_w(pdf_indirect_objects* holder, const vl_widestring& script) {
  if (!dict) return false;
  if (script.is_empty()) {
    remove_key(dict, "JS");
    return true;
  }
  vl_bytestring encoded = pdf_encode_text(script.c_str(), script.get_length());
  if (encoded.is_empty()) return false;
  return set_javascript(holder, encoded);
}

int32_t pdf_action::count_sub_actions() const {
  pdf_object* next = pdf_object_dictionary::get_element_value(dict, "Next");
  if (pdf_as_dictionary(next)) return 1;
  if (pdf_object_array* array = pdf_as_array(next)) return pdf_object_array::get_count(array);
  return 0;
}

pdf_action pdf_action::get_sub_action(int32_t index) const {
  pdf_object* next = pdf_object_dictionary::get_element_value(dict, "Next");
  if (pdf_object_dictionary* single = pdf_as_dictionary(next)) return index == 0 ? pdf_action(single) : pdf_action();
  if (pdf_object_array* array = pdf_as_array(next))
    return pdf_action(pdf_object::get_dict(pdf_object_array::get_element_value(array, index)));
  return {};
}

bool pdf_action::is_used_elsewhere(pdf_action_form* form, const pdf_object_dictionary* excluded) const {
  if (!dict || dict->objnum == 0) return false;
  const pdf_object_dictionary* action = dict;
  return any_other_user(form, excluded,
                        [action](pdf_object_dictionary* additional) { return holds_action(additional, action); });
}

// ---- pdf_aaction ---------------------------------------------------------------------------------

vl_bytestring_view pdf_aaction::get_trigger_key(int32_t trigger) {
  if (trigger < 0 || trigger >= trigger_count) return {};
  return vl_bytestring_view(k_trigger_keys[trigger]);
}

int32_t pdf_aaction::get_trigger_index(vl_bytestring_view key) {
  for (int32_t i = 0; i < trigger_count; ++i)
    if (key == vl_bytestring_view(k_trigger_keys[i])) return i;
  return trigger_count;
}

pdf_action pdf_aaction::get_action(int32_t trigger) const {
  vl_bytestring_view key = get_trigger_key(trigger);
  if (!dict || key.is_empty()) return {};
  return pdf_action(pdf_object::get_dict(pdf_object_dictionary::get_element_value(dict, key)));
}

bool pdf_aaction::set_action(pdf_indirect_objects* holder, int32_t trigger, pdf_action action) {
  pdf_object_dictionary* action_dict = action.get_dict();
  vl_bytestring_view key = get_trigger_key(trigger);
  if (!action_dict || key.is_empty()) return false;
  // Without a holder an indirect action could only be stored as a reference
  // nobody can resolve.
  if (!holder && action_dict->objnum != 0) return false;
  if (holder && action_dict->objnum == 0 && holder->add_indirect_object(action_dict) == 0) return false;
  if (!dict) {
    pdf_object_dictionary* created = pdf_new_dictionary();
    if (!created) return false;
    if (holder && holder->add_indirect_object(created) == 0) {
      pdf_object::destroy(created);
      return false;
    }
    dict = created;
  }
  if (holder) return put(dict, key, pdf_new_reference(holder, action_dict->objnum));
  return pdf_object_dictionary::set_at(dict, key, action_dict);
}

void pdf_aaction::remove_action(int32_t trigger) {
  vl_bytestring_view key = get_trigger_key(trigger);
  if (!dict || key.is_empty()) return;
  remove_key(dict, key);
}

void pdf_aaction::get_next_action(int32_t& position, int32_t& trigger, pdf_action& action) const {
  action = pdf_action();
  if (!dict || position == 0) {
    position = 0;
    return;
  }
  vl_bytestring_view key;
  pdf_object* value = nullptr;
  pdf_object_dictionary::get_next(dict, position, key, value);
  pdf_object_dictionary* found = pdf_as_dictionary(pdf_object::get_direct(value));
  if (!found) return;
  action = pdf_action(found);
  trigger = get_trigger_index(key);
}

bool pdf_aaction::is_used_elsewhere(pdf_action_form* form, const pdf_object_dictionary* excluded) const {
  if (!dict || dict->objnum == 0) return false;
  const pdf_object_dictionary* mine = dict;
  return any_other_user(form, excluded, [mine](pdf_object_dictionary* additional) { return additional == mine; });
}
