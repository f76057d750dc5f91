// Structure edits of the field hierarchy: renaming a widget (splitting it out
// of its field or merging it into another), placing a widget under a dotted
// name, adding a widget to a field, deleting fields and controls. The file,
// the field tree and the control map change together.
#include "engine/form/pdf_interform.h"

#include "engine/base/vl_memory.h"
#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"

namespace {

// Edits the field hierarchy while keeping three views in step: the "Fields", "Kids" and "Parent"
// links of the dictionaries, the name tree, and the map from widgets to controls. rename_control
// validates the name, records the state, detaches the widget and then either joins it to the field
// of that name through add_control_to_field or builds a new one through create_field_logged. If
// that fails, pdf_form_edit_log is replayed backwards and the widget is attached again.
// Dictionaries become indirect objects before they are unlinked, because removing a direct entry
// from an array destroys it. New nodes of a failed edit stay in the document as unreferenced
// objects.
pdf_object_array* array_of(const pdf_object_dictionary* dict, const char* key) {
  return pdf_as_array(pdf_object_dictionary::get_element_value(dict, key));
}

// Looks for the byte order mark FE FF, which tells a UTF-16BE text string from one in the
// single-byte encoding.
bool starts_utf16(const vl_bytestring& bytes) {
  return bytes.get_length() >= 2 && bytes.at(0) == 0xFE && bytes.at(1) == 0xFF;
}

// Position of the first element that is the dictionary; -1 when none.
int32_t index_in(const pdf_object_array* list, const pdf_object_dictionary* dict) {
  // get_dict resolves references, so an entry is found whether it is stored directly or by
  // reference. A null dictionary matches nothing.
  for (int32_t i = 0; i < pdf_object_array::get_count(list); ++i)
    if (dict && pdf_object::get_dict(pdf_object_array::get_element(list, i)) == dict) return i;
  return -1;
}

// Keys a field owns rather than its widgets.
constexpr const char* field_keys[] = {"T", "FT", "Ff", "TU", "V", "DV", "Opt", "I", "MaxLen"};
// Additional actions of a field (keystroke, format, validate, calculate).
constexpr const char* field_actions[] = {"K", "F", "V", "C"};

}  // namespace

// Undo records of one structure edit: what was appended to or removed from
// which array, and snapshots of dictionaries and arrays changed in place.
// A failed edit replays them backwards.
class pdf_form_edit_log {
 public:
  explicit pdf_form_edit_log(pdf_document* document) : document_(document) {}
  // Frees the saved copies but undoes nothing: an edit whose log goes out of scope without undo()
  // stands.
  ~pdf_form_edit_log() {
    for (entry& e : entries_) pdf_object::destroy(e.saved);
  }
  // The entries own their saved copies, and a copied log would free them a second time.
  pdf_form_edit_log(const pdf_form_edit_log&) = delete;
  pdf_form_edit_log& operator=(const pdf_form_edit_log&) = delete;

  // Callers record before they append and pass the current count, which is the index the new
  // element will get: 3 for an array of three.
  [[nodiscard]] bool appended(pdf_object_array* array, int32_t index) {
    return add(entry{kind_appended, array, index, 0, nullptr, nullptr});
  }
  // Keeps the object number instead of the element, since the removal frees the reference. The
  // element must therefore be indirect; number 0 could not be put back.
  [[nodiscard]] bool removed(pdf_object_array* array, int32_t index, uint32_t objnum) {
    return add(entry{kind_removed, array, index, objnum, nullptr, nullptr});
  }
  // The stored value of one key (absent counts too).
  [[nodiscard]] bool save_key(pdf_object_dictionary* dict, const char* key) {
    // A reference is cloned as a reference, so the object behind it is not saved. An absent key is
    // recorded with a null copy.
    pdf_object* stored = pdf_object_dictionary::get_element(dict, key);
    pdf_object* copy = stored ? pdf_object::clone(stored, false) : nullptr;
    // A failed copy must not be recorded as null, or undo would treat the key as one that was
    // absent.
    if (stored && !copy) return false;
    if (!add(entry{kind_key, dict, 0, 0, key, copy})) {
      pdf_object::destroy(copy);
      return false;
    }
    return true;
  }
  // Every entry of a dictionary or array, restored in place.
  [[nodiscard]] bool snapshot(pdf_object* object) {
    // The copy does not follow references: changes inside an object that the target refers to need
    // a record of their own.
    pdf_object* copy = pdf_object::clone(object, false);
    if (!copy) return false;
    if (!add(entry{kind_snapshot, object, 0, 0, nullptr, copy})) {
      pdf_object::destroy(copy);
      return false;
    }
    return true;
  }

  // Runs from the newest record to the oldest, because each index holds only for the state right
  // after its change. Example: from [5, 7] object 5 is removed at 0, then 9 is appended at 1,
  // giving [7, 9]. Undo removes index 1 first, then puts 5 back at 0, giving [5, 7] again.
  void undo() {
    for (int32_t i = entries_.get_size() - 1; i >= 0; --i) {
      entry& e = entries_[i];
      switch (e.kind) {
        case kind_appended:
          pdf_object_array::remove_at(static_cast<pdf_object_array*>(e.target), e.index);
          break;
        case kind_removed: reinsert(static_cast<pdf_object_array*>(e.target), e.index, e.objnum); break;
        case kind_key: {
          auto* dict = static_cast<pdf_object_dictionary*>(e.target);
          (void)pdf_object_dictionary::set_at(dict, e.key, e.saved);
          e.saved = nullptr;  // taken over (or released) by set_at
          break;
        }
        case kind_snapshot: restore(e.target, e.saved); break;
      }
    }
    // Snapshots are cloned from, not handed over, so their copies are still owned here. Emptying
    // the list keeps the destructor from freeing them again.
    for (entry& e : entries_) pdf_object::destroy(e.saved);
    entries_.remove_all();
  }

 private:
  enum : int32_t { kind_appended, kind_removed, kind_key, kind_snapshot };
  // The target is borrowed and must outlive the log. The index serves the two array kinds, the
  // object number only a removal, and the key only a saved key.
  struct entry {
    int32_t kind;
    pdf_object* target;
    int32_t index;
    uint32_t objnum;
    const char* key;    // a literal
    pdf_object* saved;  // owned copy, direct
  };

  bool add(const entry& e) { return entries_.add(e); }

 public:
  // Room for the records of a deletion, so that unlinking never waits on memory.
  [[nodiscard]] bool reserve(int32_t count) {
    // Call this before the first record: it empties the list without freeing saved copies.
    if (!entries_.set_size(count)) return false;
    entries_.remove_at(0, count);  // keeps the capacity
    return true;
  }

 private:

  void reinsert(pdf_object_array* array, int32_t index, uint32_t objnum) {
    if (!array || objnum == 0) return;
    pdf_object_reference* ref = pdf_new_reference(document_, objnum);
    if (!ref) return;
    // An array shorter than it was at the time of the record takes the element at its end.
    if (index > array->elements.get_size()) index = array->elements.get_size();
    void* slot = array->elements.insert_space_at(index, 1);
    if (!slot) {
      pdf_object::destroy(ref);
      return;
    }
    // The slot is filled by hand, so the parent link and the modified mark have to be set here
    // too.
    ref->parent = array;
    *static_cast<pdf_object**>(slot) = ref;
    pdf_object::set_modified(array);
  }

  // Changes the contents and keeps the object itself, so pointers and references to it stay valid.
  // The saved object is a clone of the target and therefore of the same type, which the casts rely
  // on.
  static void restore(pdf_object* target, const pdf_object* saved) {
    if (pdf_object_array* array = pdf_as_array(target)) {
      while (pdf_object_array::get_count(array) > 0) pdf_object_array::remove_at(array, pdf_object_array::get_count(array) - 1);
      const auto* from = static_cast<const pdf_object_array*>(saved);
      for (int32_t i = 0; i < pdf_object_array::get_count(from); ++i)
        (void)pdf_object_array::add_object(array, pdf_object::clone(pdf_object_array::get_element(from, i), false));
      return;
    }
    auto* dict = pdf_as_dictionary(target);
    const auto* from = static_cast<const pdf_object_dictionary*>(saved);
    if (!dict || !from) return;
    // Keys that the snapshot lacks go first, then every saved key comes back.
    bool again = true;
    // A removal makes the position in the map unusable, so each one starts a new pass; the loop
    // ends with a pass that finds no surplus key.
    while (again) {
      again = false;
      int32_t pos = pdf_object_dictionary::get_start_position(dict);
      while (pos) {
        vl_bytestring_view key;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(dict, pos, key, value);
        if (!pdf_object_dictionary::key_exist(from, key)) {
          // The key is a view into the entry about to be removed, so the name is copied first.
          vl_bytestring name(key);
          (void)pdf_object_dictionary::remove_at(dict, name.view());
          again = true;
          break;
        }
      }
    }
    int32_t pos = pdf_object_dictionary::get_start_position(from);
    while (pos) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(from, pos, key, value);
      pdf_object* current = pdf_object_dictionary::get_element(dict, key);
      // A value that did not change keeps its object instead of being replaced by an equal copy.
      if (current && pdf_object::is_identical(current, value)) continue;
      (void)pdf_object_dictionary::set_at(dict, key, pdf_object::clone(value, false));
    }
  }

  pdf_document* document_;
  vl_array<entry> entries_;
};

namespace {

// A direct dictionary standing in a list becomes an object of the document
// in place (the list then refers to it), so that it can be unlinked without
// being destroyed and referred to from elsewhere. A free-standing one is
// registered. False when that is impossible.
bool make_indirect(pdf_document* document, pdf_object_dictionary* dict) {
  if (!dict) return false;
  if (dict->objnum != 0) return true;
  if (!document) return false;
  pdf_object_array* list = pdf_as_array(dict->parent);
  // Only an array slot can be switched to a reference here; a dictionary held by any other
  // container is refused.
  if (dict->parent && !list) return false;
  int32_t index = -1;
  if (list) {
    for (int32_t i = 0; i < list->elements.get_size(); ++i)
      if (list->elements[i] == dict) index = i;
    if (index < 0) return false;
  }
  // The reference is made before anything changes, with number 0 until the dictionary has its own.
  // After registration no step is left that can fail.
  pdf_object_reference* ref = list ? pdf_new_reference(document, 0) : nullptr;
  if (list && !ref) return false;
  // An indirect object has no parent container. The link is cleared before registration and set
  // again if that fails.
  dict->parent = nullptr;
  {
    vl_lock_guard guard(document->get_lock());
    if (document->add_indirect_object(dict) == 0) {
      dict->parent = list;
      pdf_object::destroy(ref);
      return false;
    }
  }
  if (list) {
    ref->ref_objnum = dict->objnum;
    ref->parent = list;
    // Overwrites the slot without destroying what it held: the dictionary now belongs to the
    // document.
    list->elements[index] = ref;
    pdf_object::set_modified(list);
  }
  return true;
}

// A copy of the stored value of a key into another dictionary; true when
// the key is absent or the copy was stored.
bool copy_key(pdf_object_dictionary* from, pdf_object_dictionary* to, const char* key) {
  // An absent key leaves the target as it is, including a value it already has under that key. A
  // reference is copied as a reference, so both dictionaries then share the object.
  pdf_object* stored = pdf_object_dictionary::get_element(from, key);
  if (!stored) return true;
  pdf_object* copy = pdf_object::clone(stored, false);
  return copy && pdf_object_dictionary::set_at(to, key, copy);
}

// The dictionary of the chain that holds "Opt" itself.
pdf_object_dictionary* opt_holder(pdf_object_dictionary* dict) {
  // The nearest holder on the way up wins, as for any inherited key. The depth limit ends the walk
  // when "Parent" links form a loop.
  for (int32_t depth = 0; dict && depth <= pdf_formfield::max_depth; ++depth) {
    if (pdf_object_dictionary::key_exist(dict, "Opt")) return dict;
    dict = pdf_object::get_dict(pdf_object_dictionary::get_element(dict, "Parent"));
  }
  return nullptr;
}

// The node carrying the field, found without memory of its own (the walk
// follows parent links): the name may not be at hand when memory runs out.
pdf_field_tree_node* node_of(pdf_field_tree_node* root, const pdf_formfield* field) {
  // Visits each node before its children. With A and B under the root and C under A, the order is
  // A, C, B: from C the walk climbs to A, finds B as the next sibling and goes on there.
  pdf_field_tree_node* node = root;
  while (node) {
    if (node != root && node->field == field) return node;
    if (!node->children.is_empty()) {
      node = node->children[0];
      continue;
    }
    // Up to the next unvisited sibling.
    while (node != root) {
      pdf_field_tree_node* up = node->parent;
      int32_t at = 0;
      while (at < up->children.get_size() && up->children[at] != node) ++at;
      if (at + 1 < up->children.get_size()) {
        node = up->children[at + 1];
        break;
      }
      node = up;
    }
    // Back at the root, no sibling is left and the whole tree has been seen.
    if (node == root) return nullptr;
  }
  return nullptr;
}

// The two kinds whose export value and checked state rename_control has to carry over.
bool is_button(int32_t kind) {
  return kind == pdf_formfield::kind_check_box || kind == pdf_formfield::kind_radio_button;
}

}  // namespace

// ---- name validation -------------------------------------------------------------------------

bool pdf_interform::validate_field_name(vl_widestring& name, int32_t type, const pdf_formfield* field,
                                        const pdf_formcontrol* control) const {
  // Cleans the name first, then compares it with the names of the existing fields. Leading dots
  // and spaces of a part and trailing spaces go, while inner spaces stay: " .a . b.. c" becomes
  // "a.b.c" with three parts. The caller's string is replaced only when every check passes.
  if (name.is_empty()) return false;
  const char16_t* units = name.c_str();
  const int32_t length = name.get_length();
  vl_widestring result;
  int32_t parts = 0;
  int32_t pos = 0;
  while (pos < length) {
    while (pos < length && (units[pos] == u'.' || units[pos] == u' ')) ++pos;
    if (pos >= length) break;
    // The separator is added once another part is known to follow, so trailing dots in the input
    // leave none in the result.
    if (!result.is_empty()) result += vl_widestring_view(u".");
    const int32_t start = pos;
    while (pos < length && units[pos] != u'.') ++pos;
    result += vl_widestring_view(units + start, pos - start);
    int32_t keep = result.get_length();
    while (keep > 0 && (result.at(keep - 1) == u' ' || result.at(keep - 1) == u'.')) --keep;
    if (keep != result.get_length()) result = result.left(keep);
    ++parts;
  }
  if (result.is_empty()) return false;
  // The loader stops below that depth: a deeper name would not come back.
  if (parts > max_depth + 1) return false;

  pdf_field_list all;
  if (!collect_fields(all)) return false;
  // A field with two or more widgets survives when one of them is renamed, so its own name still
  // counts. One widget of "a" cannot become "a.b" while "a" remains; if it is the only widget, "a"
  // disappears and the name is allowed.
  const bool compare_self = control && field && field->count_controls() >= 2;
  const vl_widestring_view wanted = result.view();
  for (const pdf_formfield* other : all) {
    if (!other || (other == field && !compare_self)) continue;
    const vl_widestring existing = other->get_full_name();
    const vl_widestring_view have = existing.view();
    if (have == wanted) {
      // The same name is allowed when the types match, because the widget then joins that field.
      if (other->get_field_type() != type) return false;
      continue;
    }
    // Neither name may be an ancestor of the other.
    const vl_widestring_view& shorter = have.get_length() < wanted.get_length() ? have : wanted;
    const vl_widestring_view& longer = have.get_length() < wanted.get_length() ? wanted : have;
    // The dot must stand right at the end of the shorter name: "ab" conflicts with "ab.c" but not
    // with "abc.d".
    if (longer.get_length() > shorter.get_length() && longer.at(shorter.get_length()) == u'.' &&
        vl_widestring_view(longer.data(), shorter.get_length()) == shorter)
      return false;
  }
  name = result;
  return true;
}

// ---- creating a field for a widget ---------------------------------------------------------

pdf_formfield* pdf_interform::create_field_for_widget(pdf_object_dictionary* widget, const vl_widestring& name) {
  // The log covers just this one edit. rename_control calls create_field_logged itself, since its
  // log already holds earlier steps that must be undone together with these.
  pdf_form_edit_log log(document_);
  pdf_formfield* field = create_field_logged(widget, name, &log);
  if (!field) log.undo();
  return field;
}

pdf_formfield* pdf_interform::create_field_logged(pdf_object_dictionary* widget, const vl_widestring& name,
                                                  pdf_form_edit_log* log) {
  // Walks the parts of the name down from "Fields", enters dictionaries whose "T" matches, adds
  // nodes for missing parts and uses the widget as the last one. For "a.b.c" with "a" present, "a"
  // is entered, a node "b" is made and the widget gets "T" c. A null result can leave the links
  // half changed, and the caller has to call undo().
  if (!widget || name.is_empty() || !document_ || !log) return nullptr;
  // The lists and "Parent" links below refer to the widget by object number, so it needs one
  // first.
  if (!make_indirect(document_, widget)) return nullptr;
  init_form_dict(acroform_, document_);
  if (!acroform_) return nullptr;
  bool utf16 = name_needs_utf16(name);

  struct part {
    const char16_t* units;
    int32_t length;
  };
  vl_array<part> parts;
  {
    pdf_field_name_extractor names(name.view());
    while (!names.at_end()) {
      part p{nullptr, 0};
      names.get_next(p.units, p.length);
      if (p.length == 0) break;
      if (!parts.add(p)) return nullptr;
    }
  }
  if (parts.is_empty()) return nullptr;

  pdf_object_array* level = array_of(acroform_, "Fields");
  pdf_object_dictionary* parent = acroform_;
  pdf_object_dictionary* top_match = nullptr;
  auto set_parent = [&](pdf_object_dictionary* node, pdf_object_dictionary* to) {
    // Only the widget existed before the edit; the other nodes passed in are new and need no
    // record.
    if (node == widget && !log->save_key(widget, "Parent")) return false;
    if (to == acroform_) {
      // A top-level field has no "Parent", so an old link is removed instead of being pointed at
      // the form dictionary.
      if (node == widget) (void)pdf_object_dictionary::remove_at(node, "Parent");
      return true;
    }
    return pdf_object_dictionary::set_at_reference(node, "Parent", document_, to->objnum);
  };
  for (int32_t i = 0; i < parts.get_size(); ++i) {
    const vl_widestring_view text(parts[i].units, parts[i].length);
    const bool last = i == parts.get_size() - 1;
    pdf_object_dictionary* match = nullptr;
    int32_t match_index = -1;
    for (int32_t k = 0; k < pdf_object_array::get_count(level); ++k) {
      pdf_object_dictionary* d = pdf_object::get_dict(pdf_object_array::get_element(level, k));
      // A kid without "T" is a plain widget of its parent and no part of the name. The widget
      // being placed must not match itself.
      if (d && d != widget && pdf_object_dictionary::key_exist(d, "T") &&
          pdf_object_dictionary::get_unicode_text(d, "T").view() == text) {
        match = d;
        match_index = k;
        break;
      }
    }
    if (match && parent == acroform_) {
      top_match = match;
      // One UTF-16 name below the matched top-level field is enough to have the new parts written
      // in UTF-16 as well.
      if (!utf16) utf16 = subtree_has_utf16_names(match, 0);
    }
    vl_bytestring encoded = pdf_encode_text(text.data(), text.get_length());
    if (utf16 && !starts_utf16(encoded)) pdf_encode_utf16be(vl_widestring(text), encoded);

    if (match && last) {
      // A dictionary of that name that is no registered field: a new node
      // takes its place and holds it and the widget.
      if (!make_indirect(document_, match)) return nullptr;
      pdf_object_dictionary* node = pdf_new_indirect_dictionary(document_);
      if (!node) return nullptr;
      // The node is filled before any list changes, so a failure up to here leaves just an
      // unreferenced object.
      pdf_object_array* kids = pdf_new_array();
      if (!kids || !pdf_object_dictionary::set_at(node, "Kids", kids) ||
          !pdf_object_dictionary::set_at_string(node, "T", encoded) || !set_parent(node, parent) ||
          !pdf_object_array::add_reference(kids, document_, match->objnum) ||
          !pdf_object_array::add_reference(kids, document_, widget->objnum))
        return nullptr;
      if (!log->removed(level, match_index, match->objnum)) return nullptr;
      // The match is indirect by now, so this drops the reference and not the dictionary. The node
      // then goes to the end: with a match at index 1 of three entries, the append is recorded at
      // index 2.
      pdf_object_array::remove_at(level, match_index);
      if (!log->appended(level, pdf_object_array::get_count(level)) ||
          !pdf_object_array::add_reference(level, document_, node->objnum))
        return nullptr;
      // The node carries the name from here on. If the match kept its "T" as a kid, its full name
      // would repeat the part, as in "a.a".
      if (!log->save_key(match, "T") || !log->save_key(match, "Parent")) return nullptr;
      (void)pdf_object_dictionary::remove_at(match, "T");
      if (!pdf_object_dictionary::set_at_reference(match, "Parent", document_, node->objnum) ||
          !set_parent(widget, node))
        return nullptr;
      break;
    }
    if (match) {
      parent = match;
      // The match may have no "Kids"; the list is then null and is created when the next part is
      // added.
      level = array_of(match, "Kids");
      continue;
    }
    // The widget stands for the last part itself, so field and widget share one dictionary.
    pdf_object_dictionary* node = last ? widget : pdf_new_indirect_dictionary(document_);
    if (!node) return nullptr;
    if (node == widget && !log->save_key(widget, "T")) return nullptr;
    if (!pdf_object_dictionary::set_at_string(node, "T", encoded) || !set_parent(node, parent)) return nullptr;
    if (!level) {
      const char* key = parent == acroform_ ? "Fields" : "Kids";
      // Recorded before the append below, so undo takes the element out of the new list first and
      // only then gives the key its old state, which releases that list.
      if (!log->save_key(parent, key)) return nullptr;
      level = pdf_new_array();
      if (!level || !pdf_object_dictionary::set_at(parent, key, level)) return nullptr;
    }
    if (!log->appended(level, pdf_object_array::get_count(level)) ||
        !pdf_object_array::add_reference(level, document_, node->objnum))
      return nullptr;
    parent = node;
    level = array_of(node, "Kids");
  }
  pdf_formfield* field = add_terminal_field(widget);
  // The field can come back without a control for this widget. It is freed only if it has no other
  // control; the dictionary links are left to the caller's undo.
  if (field && get_control(widget) == nullptr) {
    // Registered without its widget: the field goes again with the links.
    if (field->count_controls() == 0) {
      drop_field_from_tree(field, field->get_full_name());
      vl_delete(field);
    }
    field = nullptr;
  }
  if (!field) return nullptr;
  // The names under one top-level field keep one form.
  if (utf16 && top_match) rename_subtree_names(top_match, 0);
  set_changed();
  return field;
}

// ---- adding a widget to a field ------------------------------------------------------------

pdf_formcontrol* pdf_interform::add_control_to_field(pdf_formfield* field, pdf_object_dictionary* widget) {
  if (!field || !widget || !document_) return nullptr;
  pdf_object_dictionary* dict = field->get_field_dict();
  // A dictionary cannot be listed in its own "Kids", so the field's own dictionary is refused as
  // the new widget. Both must be indirect because they are linked by object number.
  if (!dict || dict == widget || !make_indirect(document_, widget) || !make_indirect(document_, dict)) return nullptr;
  if (!array_of(dict, "Kids")) {
    // A merged field and widget: a new parent takes the field's keys and
    // holds the old widget and the new one. Everything that can fail runs
    // before the old dictionary changes, so a failure leaves the field as it
    // was (the new node then stays an unreferenced object).
    pdf_object_dictionary* node = pdf_new_indirect_dictionary(document_);
    if (!node) return nullptr;
    pdf_object_array* kids = pdf_new_array();
    if (!kids || !pdf_object_dictionary::set_at(node, "Kids", kids)) return nullptr;
    // Without a parent the field is a top-level one, and the new node goes into "Fields" instead
    // of a "Kids" array.
    pdf_object_dictionary* up = pdf_object::get_dict(pdf_object_dictionary::get_element(dict, "Parent"));
    pdf_object_dictionary* holder = up;
    const char* key = "Kids";
    if (up) {
      if (!copy_key(dict, node, "Parent")) return nullptr;
    } else {
      init_form_dict(acroform_, document_);
      holder = acroform_;
      key = "Fields";
    }
    if (!holder) return nullptr;
    // Copied now and removed from the old dictionary only after the last step that can fail.
    for (const char* k : {"DA", "T", "FT", "Ff", "TU", "V", "DV", "Opt", "I", "MaxLen", "Tabula"})
      if (!copy_key(dict, node, k)) return nullptr;
    pdf_object_dictionary* actions = pdf_object::get_dict(pdf_object_dictionary::get_element(dict, "AA"));
    pdf_object_dictionary* moved = nullptr;
    for (const char* k : field_actions) {
      // Only the four field actions move to the node; other entries of "AA" stay with the old
      // widget. The node gets an "AA" only if there is something to put in it.
      if (!pdf_object_dictionary::key_exist(actions, k)) continue;
      if (!moved) {
        moved = pdf_new_dictionary();
        if (!moved || !pdf_object_dictionary::set_at(node, "AA", moved)) return nullptr;
      }
      if (!copy_key(actions, moved, k)) return nullptr;
    }
    if (!pdf_object_array::add_reference(kids, document_, dict->objnum)) return nullptr;
    pdf_object_array* list = array_of(holder, key);
    if (!list) {
      list = pdf_new_array();
      if (!list || !pdf_object_dictionary::set_at(holder, key, list)) return nullptr;
    }
    if (!pdf_object_array::add_reference(list, document_, node->objnum)) return nullptr;
    if (!pdf_object_dictionary::set_at_reference(dict, "Parent", document_, node->objnum)) {
      // The node was appended last, so removing the last entry restores the list.
      pdf_object_array::remove_at(list, pdf_object_array::get_count(list) - 1);
      return nullptr;
    }
    // Committed: the old dictionary leaves the list and loses the field keys.
    const int32_t at = index_in(list, dict);
    // The node is already in the list, so the field moves to its end: [x, old, y, node] becomes
    // [x, y, node].
    if (at >= 0) pdf_object_array::remove_at(list, at);
    for (const char* k : {"DA", "T", "FT", "Ff", "TU", "V", "DV", "Opt", "I", "MaxLen", "Tabula"})
      (void)pdf_object_dictionary::remove_at(dict, k);
    for (const char* k : field_actions) (void)pdf_object_dictionary::remove_at(actions, k);
    // From here on the field reads its keys from the node, while its existing control keeps the
    // old dictionary as its widget.
    field->set_field_dict(node);
    dict = node;
  }
  // The widget takes these values from the field through "Parent"; a copy left on it would
  // override them. During a rename, the snapshot taken beforehand brings them back if a later step
  // fails.
  for (const char* k : field_keys) (void)pdf_object_dictionary::remove_at(widget, k);
  if (pdf_object_dictionary* actions = pdf_object::get_dict(pdf_object_dictionary::get_element(widget, "AA")))
    for (const char* k : field_actions) (void)pdf_object_dictionary::remove_at(actions, k);
  (void)pdf_object_dictionary::remove_at(widget, "Tabula");
  pdf_object_array* kids = array_of(dict, "Kids");
  if (!kids || !pdf_object_array::add_reference(kids, document_, widget->objnum)) return nullptr;
  if (!pdf_object_dictionary::set_at_reference(widget, "Parent", document_, dict->objnum)) {
    pdf_object_array::remove_at(kids, pdf_object_array::get_count(kids) - 1);
    return nullptr;
  }
  // The links must be in place before the control is made, and the failure path takes them away
  // again in reverse.
  pdf_formcontrol* control = add_control(field, widget);
  if (!control) {
    pdf_object_array::remove_at(kids, pdf_object_array::get_count(kids) - 1);
    (void)pdf_object_dictionary::remove_at(widget, "Parent");
    return nullptr;
  }
  set_changed();
  return control;
}

// ---- deleting ------------------------------------------------------------------------------

void pdf_interform::drop_field_from_tree(pdf_formfield* field, const vl_widestring& full_name) {
  // The field object stays alive and is the caller's to free. If the name leads to no node or to
  // that of another field, the node is searched by pointer instead.
  pdf_field_tree_node* node = tree_.find_node(full_name);
  if (!node || node->field != field) node = node_of(tree_.get_root(), field);
  if (!node || node == tree_.get_root()) return;
  if (!node->children.is_empty()) {
    // Fields below a field's name stay reachable.
    tree_.clear_node_field(node);
    return;
  }
  // Read before the node is freed, since the cleanup below starts from its parent.
  pdf_field_tree_node* up = node->parent;
  tree_.detach_node(node);
  pdf_field_tree::remove_node(node, 0);
  // Name parts that carry nothing any more go too.
  while (up && up != tree_.get_root() && !up->field && up->children.is_empty()) {
    // Deleting "a.b.c" also frees "b" and "a" if they carry no field and have no other child; the
    // climb stops at the first node still in use.
    pdf_field_tree_node* next = up->parent;
    tree_.detach_node(up);
    pdf_field_tree::free_node(up);
    up = next;
  }
}

// With no log the removals are not recorded and cannot be undone.
void pdf_interform::delete_field(pdf_formfield*& field) { delete_field_logged(field, nullptr); }

void pdf_interform::delete_field_logged(pdf_formfield*& field, pdf_form_edit_log* log) {
  if (!field) return;
  // Read while the dictionaries are still linked, because the full name is needed to find the tree
  // node at the end.
  const vl_widestring name = field->get_full_name();
  pdf_object_dictionary* dict = field->get_field_dict();
  // Runs backwards because each remove_control shortens the list.
  for (int32_t i = field->count_controls() - 1; i >= 0; --i) {
    pdf_formcontrol* control = field->get_control(i);
    if (!control) continue;
    pdf_object_dictionary* widget = control->get_widget();
    // A direct widget in "Kids" would be destroyed by its removal.
    (void)make_indirect(document_, widget);
    field->remove_control(control);
    (void)controls_.remove_key(widget);
    // Freed last, when neither the field nor the map points to the control any more. The widget
    // dictionary is not freed here, and rename_control goes on using it.
    vl_delete(control);
  }
  // Unlink upwards while the lists left behind are empty.
  pdf_object_dictionary* current = dict;
  (void)make_indirect(document_, current);
  // Takes the dictionary out of its parent's "Kids" and goes on with the parent only if that list
  // is now empty. Deleting "a.b" removes "a" from "Fields" when "b" was its only kid, but stops
  // there when "a.c" exists. The limit ends the walk on looped "Parent" links.
  for (int32_t depth = 0; current && depth <= max_depth + 1; ++depth) {
    pdf_object_dictionary* parent =
        pdf_object::get_dict(pdf_object_dictionary::get_element(current, "Parent"));
    // A dictionary that names itself as its parent is treated as a top-level one.
    if (!parent || parent == current) {
      pdf_object_array* fields = array_of(acroform_, "Fields");
      const int32_t at = index_in(fields, current);
      if (at >= 0 && (!log || log->removed(fields, at, current->objnum))) pdf_object_array::remove_at(fields, at);
      break;
    }
    pdf_object_array* kids = array_of(parent, "Kids");
    if (pdf_object_array::get_count(kids) > 0) {
      const int32_t at = index_in(kids, current);
      if (at < 0) break;
      // A removal that cannot be recorded is not made, since undo could not restore it.
      if (log && !log->removed(kids, at, current->objnum)) break;
      pdf_object_array::remove_at(kids, at);
      if (pdf_object_array::get_count(kids) > 0) break;
    }
    (void)make_indirect(document_, parent);
    current = parent;
  }
  // The tree still points to the field, so the node has to go before the object is freed.
  drop_field_from_tree(field, name);
  vl_delete(field);
  field = nullptr;
  set_changed();
}

void pdf_interform::delete_control(pdf_formcontrol*& control) {
  if (!control) return;
  pdf_formfield* field = control->get_field();
  pdf_object_dictionary* widget = control->get_widget();
  // While the field has other widgets, only this control goes; the last one takes the whole field
  // with it.
  if (field && field->count_controls() > 1) {
    (void)make_indirect(document_, widget);
    field->remove_control(control);
    (void)controls_.remove_key(widget);
    vl_delete(control);
  } else if (field) {
    delete_field(field);  // frees the control with the field
  } else {
    (void)controls_.remove_key(widget);
    vl_delete(control);
  }
  control = nullptr;
  set_changed();
}

// ---- renaming a control --------------------------------------------------------------------

bool pdf_interform::rename_control(pdf_formcontrol*& control, vl_widestring& name) {
  // Both arguments are in and out. On success the control is a new object and the name is the
  // cleaned one. On failure the name is unchanged, but once the widget has been detached the old
  // control is freed and replaced by a new one, or by null if the widget could not be attached
  // again. Callers must not keep other pointers to the old control.
  if (!control || name.is_empty() || !document_) return false;
  pdf_formfield* field = control->get_field();
  pdf_object_dictionary* widget = control->get_widget();
  if (!field || !widget) return false;
  pdf_object_dictionary* old_dict = field->get_field_dict();
  const vl_widestring old_name = field->get_full_name();
  // An unchanged name succeeds without touching the form.
  if (old_name.equal(name.view())) return true;
  vl_widestring normalised = name;
  if (!validate_field_name(normalised, field->get_field_type(), field, control)) return false;

  const int32_t kind = field->get_kind();
  vl_widestring export_value;
  bool was_checked = false;
  bool was_default = false;
  if (is_button(kind)) {
    // Read now, because the control is freed before the widget gets its new place.
    export_value = control->get_export_value();
    was_checked = control->is_checked();
    was_default = control->is_default_checked();
  }
  // Everything that may be undone is recorded before it changes.
  if (!make_indirect(document_, widget) || !make_indirect(document_, old_dict)) return false;
  pdf_form_edit_log log(document_);
  // The upward walk of the deletion makes at most max_depth + 2 records; with the two snapshots
  // and the "Kids" record below, this stays within the reserve. The widget is saved whole because
  // both ways of placing it rewrite several of its keys.
  if (!log.reserve(2 * max_depth + 8) || !log.snapshot(widget)) return false;

  pdf_formfield* old_field = field;  // null once the field is deleted
  if (field->count_controls() > 1) {
    field->remove_control(control);
    (void)controls_.remove_key(widget);
    vl_delete(control);
  } else {
    // The whole field goes; what it loses from its lists is recorded so
    // that a failure can put it back as it was.
    if (old_dict != widget) {
      // The entry is recorded here because delete_field_logged itself records only the removals on
      // its way up, not the widgets taken from the field's own "Kids".
      pdf_object_array* kids = array_of(old_dict, "Kids");
      const int32_t at = index_in(kids, widget);
      if (at >= 0 && !log.removed(kids, at, widget->objnum)) return false;
    }
    if (is_button(kind)) {
      // "Opt" may be inherited, so the array to save can belong to an ancestor. It is looked up
      // while the "Parent" links still stand.
      pdf_object_dictionary* holder = opt_holder(old_dict);
      pdf_object_array* opt = array_of(holder, "Opt");
      if (opt && !log.snapshot(opt)) return false;
    }
    // Until here a failure could just return; from now on it has to pass through the undo below.
    // The call sets the local field pointer to null, but the old dictionary is indirect and can
    // still be read.
    delete_field_logged(field, &log);
    old_field = nullptr;
  }
  control = nullptr;

  bool ok = true;
  (void)pdf_object_dictionary::remove_at(widget, "T");
  (void)pdf_object_dictionary::remove_at(widget, "Parent");
  // The widget no longer inherits from the old dictionary, so an alignment set there is written
  // onto it unless it has its own.
  if (old_dict != widget && pdf_object_dictionary::key_exist(old_dict, "Q") &&
      !pdf_object_dictionary::key_exist(widget, "Q"))
    ok = pdf_object_dictionary::set_at_integer(widget, "Q", pdf_object_dictionary::get_integer(old_dict, "Q"));

  pdf_formcontrol* moved = nullptr;
  bool created = false;
  // If a step above failed, neither branch runs and control passes to the rollback.
  if (pdf_formfield* target = ok ? tree_.get_field(normalised) : nullptr) {
    moved = add_control_to_field(target, widget);
    if (moved && is_button(target->get_kind())) target->set_control_export_value(-1, vl_widestring());
  } else if (ok) {
    // When field and widget share one dictionary, the widget already holds these keys.
    if (old_dict != widget) {
      // The new field starts with the old field's own keys.
      for (const char* key : {"DA", "TU"}) {
        if (ok && pdf_object_dictionary::key_exist(old_dict, key))
          ok = pdf_object_dictionary::set_at_string(widget, key, pdf_object_dictionary::get_string(old_dict, key));
      }
      if (ok && pdf_object_dictionary::key_exist(old_dict, "FT"))
        ok = pdf_object_dictionary::set_at_name(widget, "FT", pdf_object_dictionary::get_string(old_dict, "FT"));
      for (const char* key : {"Ff", "MaxLen"}) {
        if (ok && pdf_object_dictionary::key_exist(old_dict, key))
          ok = pdf_object_dictionary::set_at_integer(widget, key, pdf_object_dictionary::get_integer(old_dict, key));
      }
      for (const char* key : {"V", "DV", "Opt", "I"}) {
        // Resolved before copying, so an indirect array or string gives the new field a value of
        // its own instead of one shared with the old field.
        pdf_object* value = pdf_object_dictionary::get_element_value(old_dict, key);
        if (!ok || !value) continue;
        // A stream (a handwritten value) is shared, not copied inline.
        pdf_object* copy = value->type == pdf_type_stream
                               ? pdf_object::clone(pdf_object_dictionary::get_element(old_dict, key), false)
                               : pdf_object::clone(value, false);
        ok = copy && pdf_object_dictionary::set_at(widget, key, copy);
      }
      if (ok) ok = copy_key(old_dict, widget, "A");
      if (pdf_object_dictionary* actions =
              pdf_object::get_dict(pdf_object_dictionary::get_element(old_dict, "AA"));
          ok && actions) {
        // The old field's actions are added to those the widget already has; where both have the
        // same key, the field's entry replaces the widget's.
        pdf_object_dictionary* own = pdf_object::get_dict(pdf_object_dictionary::get_element(widget, "AA"));
        if (!own) {
          own = pdf_new_dictionary();
          ok = own && pdf_object_dictionary::set_at(widget, "AA", own);
        }
        int32_t pos = pdf_object_dictionary::get_start_position(actions);
        while (ok && pos) {
          vl_bytestring_view key;
          pdf_object* value = nullptr;
          pdf_object_dictionary::get_next(actions, pos, key, value);
          pdf_object* copy = pdf_object::clone(value, false);
          ok = copy && pdf_object_dictionary::set_at(own, key, copy);
        }
      }
      if (ok && pdf_object::get_dict(pdf_object_dictionary::get_element(old_dict, "Tabula"))) {
        // The dictionary is resolved first, so the widget gets a copy of its own even if the old
        // field stored a reference.
        pdf_object* copy = pdf_object::clone(
            pdf_object::get_dict(pdf_object_dictionary::get_element(old_dict, "Tabula")), false);
        ok = copy && pdf_object_dictionary::set_at(widget, "Tabula", copy);
      }
    }
    // Uses the same log, so a failure inside is undone together with the detaching above.
    pdf_formfield* made = ok ? create_field_logged(widget, normalised, &log) : nullptr;
    if (made) {
      moved = get_control(widget);
      created = true;
    }
  }

  if (!moved) {
    // Put the widget back where it was before reporting failure.
    log.undo();
    // The old field still exists if it had other widgets. The undo has restored the widget's keys,
    // and attaching it puts it at the end of "Kids" with a new control.
    if (old_field) {
      moved = add_control_to_field(old_field, widget);
      if (moved && is_button(kind)) {
        old_field->set_control_export_value(-1, vl_widestring());
        // The export value lived in the freed control, so the value read at the start is written
        // back before the check state.
        moved->set_export_value(export_value);
        if (was_checked) (void)old_field->check_control(old_field->get_control_index(moved), true, false);
      }
    } else {
      (void)add_terminal_field(old_dict);
      // The old field object is gone. A new one is built from the restored dictionaries, so
      // earlier pointers to the field are no longer valid.
      moved = get_control(widget);
    }
    control = moved;
    set_changed();
    return false;
  }
  if (is_button(kind)) {
    moved->set_export_value(export_value);
    // A new field has this widget as its only control, hence index 0. When the widget joins an
    // existing field, that field's checked state stands and the old one is not carried over.
    if (created) {
      pdf_formfield* now = moved->get_field();
      (void)now->check_control(0, was_checked, false);
      (void)now->set_default_checked(0, was_default);
    }
  }
  control = moved;
  name = normalised;
  set_changed();
  return true;
}
