/*
 * Builds the form's model from the document's "AcroForm" dictionary: a tree of fields by full name
 * and a map from widget dictionary to control. The constructor loads "Fields" with an explicit
 * stack; a terminal dictionary becomes a field, or brings its widgets to the field that already
 * has its name. Lookups, counts and the completeness check then read that tree, through a cached
 * order or a depth-limited walk. The object owns its fields, controls and XFA data. Other methods
 * work on the document itself: new fields, UTF-16 names, extra fields and default-resource fonts.
 */
#include "engine/form/pdf_interform.h"

#include <cstdint>

#include "engine/base/vl_memory.h"
#include "engine/font/vl_systemfont.h"
#include "engine/form/pdf_dr_fonts.h"
#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_form_resources.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform_xfa.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_default_appearance.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"

namespace {

bool has_own(const pdf_object_dictionary* dict, const char* key) {
  return pdf_object_dictionary::key_exist(dict, key);
}

bool is_widget(const pdf_object_dictionary* dict) {
  return pdf_object_dictionary::get_string(dict, "Subtype").view() == vl_bytestring_view("Widget");
}

// The widgets of a terminal field: its widget kids, or the dictionary itself
// when it has no kids and is a widget.
void add_widgets(pdf_interform& form, pdf_formfield* field, pdf_object_dictionary* dict, pdf_object_array* kids) {
  if (!kids) {
    if (is_widget(dict)) (void)form.add_control(field, dict);
    return;
  }
  for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i) {
    pdf_object_dictionary* kid = pdf_object::get_dict(pdf_object_array::get_element(kids, i));
    if (kid && is_widget(kid)) (void)form.add_control(field, kid);
  }
}

// The number that identifies a dictionary for cycle checks: its own, or the
// stream's that holds it.
uint32_t number_of(const pdf_object_dictionary* dict) {
  if (!dict) return 0;
  if (dict->objnum) return dict->objnum;
  if (dict->parent && dict->parent->type == pdf_type_stream) return dict->parent->objnum;
  return 0;
}

// Depth-first over the tree, at most max_depth levels below `start` (the
// start has depth `depth0`): calls visit for each node that carries a field,
// without descending below it. Stops when visit returns false.
template <typename Visit>
void walk_fields(const pdf_field_tree_node* start, int32_t depth0, Visit&& visit) {
  if (!start || depth0 > pdf_interform::max_depth) return;
  struct frame {
    const pdf_field_tree_node* node;
    int32_t next;
  };
  if (start->field) {
    (void)visit(start->field);
    return;
  }
  vl_array<frame> path;
  if (!path.add(frame{start, 0})) return;
  while (!path.is_empty()) {
    frame& top = path[path.get_size() - 1];
    if (top.next >= top.node->children.get_size()) {
      path.remove_at(path.get_size() - 1);
      continue;
    }
    // The position is advanced while top is still valid: path.add below may move the frames, after
    // which top must not be used.
    const pdf_field_tree_node* child = top.node->children[top.next++];
    // The path length gives the level: with depth0 at 0 and only the start on the path, its
    // children have depth 1.
    const int32_t depth = depth0 + path.get_size();
    if (!child || depth > pdf_interform::max_depth) continue;
    if (child->field) {
      if (!visit(child->field)) return;
    } else if (!path.add(frame{child, 0})) {
      return;
    }
  }
}

}  // namespace

namespace {
// Buckets for maps keyed by widgets or field dictionaries: at least 17, and
// about one per object of the document so that large forms keep short chains.
uint32_t buckets_for(const pdf_document* document) {
  // The cap of 1048576 keeps a huge object number from asking for a huge table. Setting the last
  // bit makes the count odd: 5 gives 17, and 1000 gives 1001.
  uint32_t n = document ? document->get_last_objnum() : 0;
  if (n > (1u << 20)) n = 1u << 20;
  return (n < 17 ? 17 : n) | 1;
}
}  // namespace

pdf_interform::pdf_interform(pdf_document* document) : pdf_interform(document, nullptr, nullptr) {}

// keep gets the index of an entry in "Fields" and decides whether it is loaded; without keep they
// are all loaded. A document without a usable "AcroForm" gives an empty form, so other methods
// must allow for a null acroform_.
pdf_interform::pdf_interform(pdf_document* document, entry_filter keep, void* data) : document_(document) {
  if (!document_) return;
  pdf_object_dictionary* root = document_->get_root();
  pdf_object* form = pdf_object_dictionary::get_element_value(root, "AcroForm");
  if (!form || (form->type != pdf_type_dictionary && form->type != pdf_type_stream)) return;
  acroform_ = pdf_object::get_dict(form);
  // An "XFA" that is no array is passed over, and data that fails to load does not keep the
  // ordinary fields from loading.
  if (pdf_object_array* xfa = pdf_as_array(pdf_object_dictionary::get_element_value(acroform_, "XFA"))) {
    xfa_ = vl_new<pdf_xfa_datasets>();
    if (xfa_) (void)xfa_->load(xfa);
  }
  pdf_object_array* fields = pdf_object_dictionary::get_array(acroform_, "Fields");
  // Kids lists that name one dictionary several times would make loading
  // exponential: each dictionary is loaded once.
  vl_map_ptr_to_ptr visited(64);
  (void)visited.init_hash_table(buckets_for(document));
  // One visited map serves the whole list, so a numbered dictionary reached from two entries is
  // loaded under the first.
  for (int32_t i = 0; i < pdf_object_array::get_count(fields); ++i)
    if (!keep || keep(i, data)) load_field_node(pdf_object::get_dict(pdf_object_array::get_element(fields, i)), 0, visited);
}

// Controls are deleted through the map, which has one entry per widget, and fields through the
// tree. The tree's nodes must outlive that walk, so tree_.remove_all comes after the fields are
// gone.
pdf_interform::~pdf_interform() {
  int32_t pos = controls_.get_start_position();
  while (pos) {
    void* key = nullptr;
    void* value = nullptr;
    controls_.get_next_assoc(pos, key, value);
    vl_delete(static_cast<pdf_formcontrol*>(value));
  }
  // Fields: every node carrying one, however deep.
  vl_array<const pdf_field_tree_node*> stack;
  if (stack.add(tree_.get_root())) {
    while (!stack.is_empty()) {
      const pdf_field_tree_node* node = stack[stack.get_size() - 1];
      stack.remove_at(stack.get_size() - 1);
      vl_delete(node->field);
      for (pdf_field_tree_node* child : node->children)
        if (child && !stack.add(child)) break;
    }
  }
  tree_.remove_all();
  vl_delete(xfa_);
  controls_.remove_all();
  for (vl_widestring* path : user_files_) vl_delete(path);
}

// True when no field is left to fill, which is also the answer for a form without fields.
bool pdf_interform::are_fields_complete() {
  // Permissions that allow neither filling (0x100) nor changing annotations
  // (0x20): nothing is to be filled. Unencrypted allows everything; a
  // certification signature narrows what the file allows.
  pdf_parser* parser = document_ ? document_->get_parser() : nullptr;
  uint32_t mask = parser ? parser->get_permissions() : 0xFFFFFFFFu;
  vl_widestring signer;
  vl_widestring rzbh;
  vl_bytestring signing_time;
  int32_t certified = -1;
  // The AND can only take permissions away, and the initial -1 has all bits set, so it would
  // narrow nothing. A mask of 0x120 with a certified value of 0x20 leaves 0x20, and the fields are
  // still checked.
  if (pdf_get_doc_mdp_info(document_, signer, rzbh, signing_time, certified)) mask &= static_cast<uint32_t>(certified);
  if ((mask & (0x20u | 0x100u)) == 0) return true;
  // One walk in tree order (get_field by index would walk again per field).
  bool complete = true;
  walk_fields(subtree_of(vl_widestring()), 0, [&complete](const pdf_formfield* field) {
    // Fields with flag bit 1, read-only, cannot be filled and do not count; nor do those for which
    // is_na or is_void holds. Returning true goes on to the next field.
    if (!field || (field->get_field_flags() & 1u) || field->is_na() || field->is_void()) return true;
    if (field->get_kind() == pdf_formfield::kind_signature) {
      const pdf_sigfield signature(field->get_field_dict());
      complete = signature.is_signed() || signature.is_fake_field();
    } else {
      // Filled: a handwriting field whose recorded value is handwritten.
      complete = field->is_handwriting_field() && field->is_value_handwritten();
    }
    return complete;
  });
  return complete;
}

// Appends the fields in tree order. False when out cannot grow; it then holds the fields before
// that point.
bool pdf_interform::collect_fields(pdf_field_list& out) const {
  bool ok = true;
  walk_fields(subtree_of(vl_widestring()), 0, [&](pdf_formfield* field) {
    ok = out.add(field);
    return ok;
  });
  return ok;
}

// What the loader knows of a dictionary whose "Parent" chain ends within
// the levels that names and inheritance look at: its full name and its own
// or inherited "Ff", "FT" and "DA". A kid whose "Parent" is that dictionary
// takes them over instead of walking the chain again.
struct pdf_field_load_scope {
  pdf_object_dictionary* dict = nullptr;
  vl_widestring name;
  pdf_object* ff = nullptr;
  pdf_object* ft = nullptr;
  pdf_object* da = nullptr;
  int32_t levels = 0;  // dictionaries in the chain, the own one included
};

namespace {

pdf_object_dictionary* parent_dict(const pdf_object_dictionary* dict) {
  return pdf_object::get_dict(pdf_object_dictionary::get_element(dict, "Parent"));
}

// The loader's scopes, released with the load.
struct load_scopes {
  // Held by pointer and referred to by index from the loader's stack, so growth of the array
  // upsets neither.
  vl_array<pdf_field_load_scope*> items;
  load_scopes() = default;
  load_scopes(const load_scopes&) = delete;
  load_scopes& operator=(const load_scopes&) = delete;
  ~load_scopes() {
    for (pdf_field_load_scope* scope : items) vl_delete(scope);
  }
};

// The scope of `dict` from its chain; false when the chain does not end
// within the levels looked at (a loop, or too deep).
bool scope_from_chain(pdf_object_dictionary* dict, pdf_field_load_scope& out) {
  int32_t levels = 0;
  for (const pdf_object_dictionary* up = dict; up; up = parent_dict(up)) {
    // Tested before counting, so a chain of max_depth + 1 dictionaries passes and one more fails.
    // scope_from_parent keeps the same limit by refusing a parent that already has max_depth + 1
    // levels.
    if (levels > pdf_formfield::max_depth) return false;
    ++levels;
  }
  out.dict = dict;
  out.levels = levels;
  out.name = pdf_formfield::get_full_name(dict);
  out.ff = pdf_formfield::get_inheritable_attr(dict, "Ff", 0);
  out.ft = pdf_formfield::get_inheritable_attr(dict, "FT", 0);
  out.da = pdf_formfield::get_inheritable_attr(dict, "DA", 0);
  return true;
}

// The scope of `kid` from its parent's; false when the kid's "Parent" is not
// that dictionary or the chain would grow past the levels looked at.
bool scope_from_parent(pdf_object_dictionary* kid, const pdf_field_load_scope& up,
                       pdf_field_load_scope& out) {
  // A dictionary may be listed by one node and name another as its "Parent". Inheritance follows
  // "Parent", so the listing node's values would be wrong for it.
  if (up.levels > pdf_formfield::max_depth || parent_dict(kid) != up.dict) return false;
  out.dict = kid;
  out.levels = up.levels + 1;
  vl_widestring part = pdf_object_dictionary::get_unicode_text(kid, "T");
  // A dictionary without "T" goes by its parent's name, and a first name gets no leading dot: ""
  // and "a" give "a", "a" and "b" give "a.b", "a.b" and "" give "a.b".
  if (part.is_empty() || up.name.is_empty()) {
    out.name = part.is_empty() ? up.name : part;
  } else {
    // Summed in 64 bits, since two long names could exceed what a 32-bit length holds.
    const int64_t total = int64_t(up.name.get_length()) + 1 + part.get_length();
    if (total > INT32_MAX) return false;
    const auto length = static_cast<int32_t>(total);
    char16_t* buffer = out.name.get_buffer(length);
    if (!buffer) return false;
    const int32_t head = up.name.get_length();
    for (int32_t i = 0; i < head; ++i) buffer[i] = up.name.c_str()[i];
    buffer[head] = u'.';
    for (int32_t i = 0; i < part.get_length(); ++i) buffer[head + 1 + i] = part.c_str()[i];
    if (!out.name.release_buffer(length)) return false;
  }
  // The kid's own entry goes before the inherited one, key by key: a kid with "Ff" but no "FT"
  // keeps its flags and takes the parent's type.
  pdf_object* own = pdf_object_dictionary::get_element_value(kid, "Ff");
  out.ff = own ? own : up.ff;
  own = pdf_object_dictionary::get_element_value(kid, "FT");
  out.ft = own ? own : up.ft;
  own = pdf_object_dictionary::get_element_value(kid, "DA");
  out.da = own ? own : up.da;
  return true;
}

}  // namespace

// Takes nodes from the top of the stack, sorts them into fields and inner nodes, and pushes the
// kids of inner nodes. visited and max_depth together end the work when "Kids" lists form a loop;
// dictionaries without a number cannot be marked and rely on the depth limit.
void pdf_interform::load_field_node(pdf_object_dictionary* dict, int32_t depth, vl_map_ptr_to_ptr& visited) {
  if (depth > max_depth || !dict) return;
  // Iterative over an explicit stack so that the loader never recurses.
  struct item {
    pdf_object_dictionary* dict;
    int32_t depth;
    int32_t scope;  // the listing dictionary's scope, or -1
  };
  vl_array<item> stack;
  if (!stack.add(item{dict, depth, -1})) return;
  load_scopes scopes;
  // A widget without a name of its own may copy "FT"/"Ff" onto its parent:
  // from then on the loader reads the chains afresh.
  bool use_scopes = true;
  while (!stack.is_empty()) {
    item current = stack[stack.get_size() - 1];
    stack.remove_at(stack.get_size() - 1);
    pdf_object_dictionary* node = current.dict;
    if (current.depth > max_depth || !node) continue;
    const uint32_t number = number_of(node);
    if (number) {
      // One probe marks and tests; when memory runs out the node still loads.
      if (void** seen = visited.get_value_slot(pdf_indirect_objects::key_of(number))) {
        if (*seen) continue;
        *seen = node;
      }
    }
    pdf_field_load_scope here;
    // Needs a scope left by the node that listed this one; a top-level entry has -1 and starts
    // from its own chain.
    const bool scoped = use_scopes && current.scope >= 0 &&
                        scope_from_parent(node, *scopes.items[current.scope], here);
    pdf_object_array* kids = pdf_as_array(pdf_object_dictionary::get_element_value(node, "Kids"));
    bool terminal = !kids;
    if (kids) {
      if (pdf_object_array::get_count(kids) == 0) continue;
      pdf_object_dictionary* first = pdf_object::get_dict(pdf_object_array::get_element(kids, 0));
      if (!first) continue;
      // The first kid decides for the whole list: no "T" and no "FT" but a "Subtype" makes it a
      // plain widget, so the node itself is the field. A first kid with "T" makes the node an
      // inner one that only adds to the names, like "a" in "a.b".
      terminal = !has_own(first, "T") && !has_own(first, "FT") && has_own(first, "Subtype");
    }
    if (terminal) {
      // A nameless widget must take the other way, where its parent becomes the field's
      // dictionary; add_scoped_field would make the widget itself the field.
      if (scoped && (has_own(node, "T") || !is_widget(node))) {
        (void)add_scoped_field(node, kids, here);
      } else {
        if (!has_own(node, "T")) use_scopes = false;
        (void)add_terminal_field(node);
      }
      continue;
    }
    // Stays -1 when the chain does not end in time or memory is short. The kids then load all the
    // same, each reading its own chain, only more slowly.
    int32_t scope = -1;
    if (use_scopes && (scoped || scope_from_chain(node, here))) {
      pdf_field_load_scope* kept = vl_new<pdf_field_load_scope>(static_cast<pdf_field_load_scope&&>(here));
      if (kept && scopes.items.add(kept))
        scope = scopes.items.get_size() - 1;
      else
        vl_delete(kept);
    }
    // Pushed in reverse so that kids load in their order.
    for (int32_t i = pdf_object_array::get_count(kids) - 1; i >= 0; --i) {
      pdf_object_dictionary* kid = pdf_object::get_dict(pdf_object_array::get_element(kids, i));
      if (!kid || number_of(kid) == node->objnum) continue;
      if (!stack.add(item{kid, current.depth + 1, scope})) return;
    }
  }
}

// As add_terminal_field for a dictionary that is its own field (it has a
// name, or is no widget), with its "Kids" (or null), name and attributes
// already known.
pdf_formfield* pdf_interform::add_scoped_field(pdf_object_dictionary* dict, pdf_object_array* kids,
                                               const pdf_field_load_scope& scope) {
  if (scope.name.is_empty()) return nullptr;
  pdf_formfield* field = tree_.get_field(scope.name);
  // Several dictionaries may share one full name: the first makes the field, and later ones only
  // bring their widgets to it.
  if (!field) {
    field = vl_new<pdf_formfield>(this, dict, scope.ff, scope.ft, scope.da);
    if (!field) return nullptr;
    // The tree owns the field once it is set there; when that fails, the field is still ours to
    // delete.
    if (!tree_.set_field(scope.name, field)) {
      vl_delete(field);
      return nullptr;
    }
  }
  add_widgets(*this, field, dict, kids);
  return field;
}

// Reads the name from the "Parent" chain and also serves nameless widgets. For one of these the
// parent becomes the field's dictionary, so that a value is stored where sibling widgets inherit
// it.
pdf_formfield* pdf_interform::add_terminal_field(pdf_object_dictionary* dict) {
  vl_widestring name = pdf_formfield::get_full_name(dict);
  if (name.is_empty()) return nullptr;
  pdf_formfield* field = tree_.get_field(name);
  if (!field) {
    pdf_object_dictionary* field_dict = dict;
    if (!has_own(dict, "T") && is_widget(dict)) {
      pdf_object_dictionary* parent =
          pdf_object::get_dict(pdf_object_dictionary::get_element(dict, "Parent"));
      if (parent && parent != dict) {
        field_dict = parent;
        // The type may stand on the widget only. Once the parent is the field's dictionary it must
        // carry "FT" itself, as inheritance runs upwards and does not look at kids. The entries
        // are cloned so that both dictionaries have their own.
        if (!has_own(parent, "FT")) {
          for (const char* key : {"FT", "Ff"}) {
            pdf_object* own = pdf_object_dictionary::get_element(dict, key);
            if (!own) continue;
            pdf_object* copy = pdf_object::clone(own, false);
            if (copy) (void)pdf_object_dictionary::set_at(parent, key, copy);
          }
        }
      }
    }
    field = vl_new<pdf_formfield>(this, field_dict);
    if (!field) return nullptr;
    if (!tree_.set_field(name, field)) {
      vl_delete(field);
      return nullptr;
    }
  }
  // Given dict and not the field's dictionary: a nameless widget adds just itself, and its
  // siblings are not touched here.
  add_widgets(*this, field, dict, pdf_object_dictionary::get_array(dict, "Kids"));
  return field;
}

// May be called again for the same widget: the map gives back the control made first, whatever
// field is passed then.
pdf_formcontrol* pdf_interform::add_control(pdf_formfield* field, pdf_object_dictionary* widget) {
  if (!field || !widget) return nullptr;
  // One probe finds or reserves the widget's entry.
  void** slot = controls_.get_value_slot(widget);
  if (!slot) return nullptr;
  if (*slot) return static_cast<pdf_formcontrol*>(*slot);
  pdf_formcontrol* control = vl_new<pdf_formcontrol>(this, field, widget);
  // The reserved entry must go, or the map would hold the widget with a null control.
  if (!control) {
    (void)controls_.remove_key(widget);
    return nullptr;
  }
  *slot = control;
  // The map and the field's own list must agree, so a control that the field cannot take leaves
  // the map and is deleted.
  if (!field->add_control(control)) {
    (void)controls_.remove_key(widget);
    vl_delete(control);
    return nullptr;
  }
  return control;
}

pdf_formcontrol* pdf_interform::get_control(const pdf_object_dictionary* widget) const {
  void* value = nullptr;
  return widget && controls_.lookup(widget, value) ? static_cast<pdf_formcontrol*>(value) : nullptr;
}

// An empty name stands for the whole tree, so callers need no separate case for it.
const pdf_field_tree_node* pdf_interform::subtree_of(const vl_widestring& full_name) const {
  return full_name.is_empty() ? tree_.get_root() : tree_.find_node(full_name);
}

int32_t pdf_interform::count_fields(const vl_widestring& full_name) const {
  const pdf_field_tree_node* node = subtree_of(full_name);
  if (!node) return 0;
  pdf_formfield* const* first = nullptr;
  int32_t cached = 0;
  // The cached order serves inner nodes; a node that is a field itself is left to the walk, which
  // reports just that one.
  if (!node->field && tree_.get_order(node, true, first, cached)) return cached;
  int32_t depth = 0;
  // Counts the steps up to the root, because the walk's depth limit is measured from there: for
  // "a.b" the node of "b" has depth 2.
  for (const pdf_field_tree_node* up = node; up->parent; up = up->parent) ++depth;
  int32_t count = 0;
  walk_fields(node, depth, [&count](pdf_formfield*) {
    ++count;
    return true;
  });
  return count;
}

pdf_formfield* pdf_interform::get_field(int32_t index, const vl_widestring& full_name) const {
  const pdf_field_tree_node* node = subtree_of(full_name);
  if (!node || index < 0) return nullptr;
  pdf_formfield* const* first = nullptr;
  int32_t cached = 0;
  if (!node->field && tree_.get_order(node, true, first, cached)) return index < cached ? first[index] : nullptr;
  int32_t depth = 0;
  for (const pdf_field_tree_node* up = node; up->parent; up = up->parent) ++depth;
  pdf_formfield* found = nullptr;
  walk_fields(node, depth, [&](pdf_formfield* field) {
    // Counts down per field: with index 2 the first two fields bring it to 1 and 0, and the third
    // is the one returned.
    if (index-- == 0) {
      found = field;
      return false;
    }
    return true;
  });
  return found;
}

// Goes by full name and not by identity, so another dictionary with the same name finds the same
// field, even one that the form never loaded.
pdf_formfield* pdf_interform::get_field_by_dict(const pdf_object_dictionary* dict) const {
  vl_widestring name = pdf_formfield::get_full_name(dict);
  return name.is_empty() ? nullptr : tree_.get_field(name);
}

// Enters one field after the form has been built: into the tree, into its parent's "Kids" or else
// the form's "Fields", and with its widget into the control map. The list is created where it is
// missing.
pdf_formcontrol* pdf_interform::load_field(pdf_object_dictionary* field_dict, pdf_object_dictionary* widget) {
  vl_widestring name = pdf_formfield::get_full_name(field_dict);
  if (name.is_empty()) return nullptr;
  pdf_formfield* field = tree_.get_field(name);
  if (!field) {
    field = vl_new<pdf_formfield>(this, field_dict);
    if (!field) return nullptr;
    if (!tree_.set_field(name, field)) {
      vl_delete(field);
      return nullptr;
    }
  }
  pdf_object_dictionary* parent =
      pdf_object::get_dict(pdf_object_dictionary::get_element(field_dict, "Parent"));
  pdf_object_dictionary* holder = parent ? parent : acroform_;
  const char* key = parent ? "Kids" : "Fields";
  if (!holder) return nullptr;
  pdf_object_array* list = pdf_as_array(pdf_object_dictionary::get_element_value(holder, key));
  if (!list) {
    list = pdf_new_array();
    if (!list || !pdf_object_dictionary::set_at(holder, key, list)) return nullptr;
  }
  if (field_dict->objnum)
    (void)pdf_object_array::add_reference(list, document_, field_dict->objnum);
  pdf_object::set_modified(list);
  const int32_t kind = field->get_kind();
  if (kind == pdf_formfield::kind_check_box || kind == pdf_formfield::kind_radio_button) {
    // Where "Opt" exists, the widget's state name is appended to it: the first key of the normal
    // appearance, or "Yes" when there is none. An appearance whose first key is "On" thus adds
    // "On".
    if (pdf_object_array* opt = pdf_as_array(pdf_object_dictionary::get_element_value(field_dict, "Opt"))) {
      vl_bytestring state;
      pdf_object_dictionary* normal =
          pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(widget, "AP"), "N");
      int32_t pos = pdf_object_dictionary::get_start_position(normal);
      if (pos) {
        vl_bytestring_view k;
        pdf_object* v = nullptr;
        pdf_object_dictionary::get_next(normal, pos, k, v);
        state = vl_bytestring(k);
      }
      if (state.is_empty()) state = vl_bytestring(vl_bytestring_view("Yes"));
      (void)pdf_object_array::add_string(opt, state);
    }
  }
  return add_control(field, widget);
}

// ---- UTF-16 names -------------------------------------------------------------------------

void pdf_encode_utf16be(const vl_widestring& text, vl_bytestring& out) {
  // Two bytes of byte order mark, then two per unit with the high byte first: "A" gives FE FF 00
  // 41. A character beyond 16 bits is already two units in the text and needs no special care.
  const int32_t n = text.get_length();
  char* buffer = out.get_buffer(2 + 2 * n);
  if (!buffer) return;
  buffer[0] = static_cast<char>(0xFE);
  buffer[1] = static_cast<char>(0xFF);
  for (int32_t i = 0; i < n; ++i) {
    const char16_t unit = text.c_str()[i];
    buffer[2 + 2 * i] = static_cast<char>(unit >> 8);
    buffer[3 + 2 * i] = static_cast<char>(unit & 0xFF);
  }
  (void)out.release_buffer(2 + 2 * n);
}

namespace {
bool starts_utf16(const vl_bytestring& bytes) {
  return bytes.get_length() >= 2 && bytes.at(0) == 0xFE && bytes.at(1) == 0xFF;
}
}  // namespace

// The dotted parts are encoded one by one, as each stands for a "T" of its own; one part that
// pdf_encode_text turns into marked UTF-16 is enough for true.
bool pdf_interform::name_needs_utf16(const vl_widestring& full_name) {
  pdf_field_name_extractor parts(full_name.view());
  while (!parts.at_end()) {
    const char16_t* part = nullptr;
    int32_t length = 0;
    parts.get_next(part, length);
    if (length > 0 && starts_utf16(pdf_encode_text(part, length))) return true;
  }
  return false;
}

// The depth limit also ends a loop in the "Kids" lists, which this recursion does not detect
// otherwise.
bool pdf_interform::subtree_has_utf16_names(const pdf_object_dictionary* dict, int32_t depth) {
  if (depth > max_depth || !dict) return false;
  if (starts_utf16(pdf_object_dictionary::get_string(dict, "T"))) return true;
  pdf_object_array* kids = pdf_object_dictionary::get_array(dict, "Kids");
  for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i)
    if (subtree_has_utf16_names(pdf_object::get_dict(pdf_object_array::get_element(kids, i)), depth + 1))
      return true;
  return false;
}

void pdf_interform::rename_subtree_names(pdf_object_dictionary* dict, int32_t depth) {
  if (depth > max_depth || !dict) return;
  // Only existing names are rewritten: giving a dictionary without "T" a
  // name of its own would turn widgets into named fields at the next load.
  if (pdf_as_string(pdf_object_dictionary::get_element_value(dict, "T"))) {
    vl_bytestring bytes = pdf_object_dictionary::get_string(dict, "T");
    // Names already in UTF-16 stay as they are, so a second run changes nothing. Others are
    // decoded and encoded anew: "A" stored as 41 becomes FE FF 00 41.
    if (!starts_utf16(bytes)) {
      vl_bytestring encoded;
      pdf_encode_utf16be(pdf_decode_text(bytes.bytes(), bytes.get_length()), encoded);
      (void)pdf_object_dictionary::set_at_string(dict, "T", encoded);
    }
  }
  pdf_object_array* kids = pdf_object_dictionary::get_array(dict, "Kids");
  for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i)
    rename_subtree_names(pdf_object::get_dict(pdf_object_array::get_element(kids, i)), depth + 1);
}

// ---- field states and extra fields ------------------------------------------------------------

void pdf_interform::set_field_state(const pdf_field_state& state) {
  (void)pdf_field_states::write_value(document_, state);
}

// False when nothing is recorded under the name; value and handwriting are then left as they came
// in.
bool pdf_interform::get_field_state_value(const vl_widestring& full_name, vl_widestring& value,
                                          bool& handwriting) const {
  pdf_object_dictionary* entry = pdf_field_states::find_entry(document_, full_name);
  if (!entry) return false;
  value = pdf_object_dictionary::get_unicode_text(entry, "Value");
  handwriting = pdf_private_dict::get_flag(entry, "HW");
  return true;
}

int32_t pdf_interform::count_extra_fields() const {
  pdf_object_dictionary* info = pdf_field_states::get_info(document_, false);
  return pdf_object_array::get_count(pdf_as_array(pdf_object_dictionary::get_element_value(info, "ExtraFields")));
}

pdf_object_dictionary* pdf_interform::get_extra_field(int32_t index) const {
  pdf_object_dictionary* info = pdf_field_states::get_info(document_, false);
  pdf_object_array* list = pdf_as_array(pdf_object_dictionary::get_element_value(info, "ExtraFields"));
  return pdf_object::get_dict(pdf_object_array::get_element(list, index));
}

pdf_object_dictionary* pdf_interform::find_extra_field(const vl_widestring& name) const {
  // Refused at once, as an entry without a "Name" may read as empty and would then match.
  if (name.is_empty()) return nullptr;
  const int32_t n = count_extra_fields();
  for (int32_t i = 0; i < n; ++i) {
    pdf_object_dictionary* entry = get_extra_field(i);
    if (entry && pdf_object_dictionary::get_unicode_text(entry, "Name").equal(name.view())) return entry;
  }
  return nullptr;
}

// Takes over the entry. Without an info dictionary, or when no list can be made, the entry is
// released here and no result tells the caller, who must not rely on it afterwards.
void pdf_interform::add_extra_field(pdf_object_dictionary* entry) {
  if (!entry) return;
  pdf_object_dictionary* info = pdf_field_states::get_info(document_, false);
  if (!info) {
    pdf_object::release(entry);
    return;
  }
  pdf_object_array* list = pdf_as_array(pdf_object_dictionary::get_element_value(info, "ExtraFields"));
  if (!list) {
    list = pdf_new_array();
    if (!list || !pdf_object_dictionary::set_at(info, "ExtraFields", list)) {
      pdf_object::release(entry);
      return;
    }
  }
  (void)pdf_object_array::add_object(list, entry);
  pdf_object::set_modified(list);
}

vl_bytestring pdf_interform::get_extra_field_type(const vl_widestring& name) const {
  return pdf_object_dictionary::get_string(find_extra_field(name), "FieldType");
}

// ---- default-resource fonts ---------------------------------------------------------------

vl_bytestring pdf_interform::generate_new_resource_name(const pdf_object_dictionary* resources,
                                                        const vl_bytestring& prefix) {
  return pdf_generate_new_resource_name(resources, prefix);
}

pdf_font* pdf_interform::add_native_font(int32_t charset, pdf_document* document) {
  return pdf_add_native_font(charset, document);
}

void pdf_interform::init_form_dict(pdf_object_dictionary*& acroform, pdf_document* document) {
  pdf_init_form_dict(acroform, document, GetNativeCharset());
}

bool pdf_interform::add_font_to_dr(pdf_document* document, pdf_object_dictionary*& acroform, pdf_font* font,
                                   vl_bytestring& name) {
  return pdf_add_font_to_dr(document, acroform, font, name, GetNativeCharset());
}

pdf_font* pdf_interform::get_form_font_by_name(const vl_bytestring& name, const pdf_object_dictionary* acroform,
                                               pdf_document* document) {
  return pdf_get_form_font_by_name(name, acroform, document);
}

bool pdf_interform::find_form_font_by_base_name(const pdf_object_dictionary* acroform, pdf_document* document,
                                                const vl_bytestring& base_name, pdf_font*& font,
                                                vl_bytestring& name) {
  return pdf_find_form_font_by_base_name(acroform, document, base_name, font, name);
}

pdf_font* pdf_interform::find_form_font_by_charset(const pdf_object_dictionary* acroform, pdf_document* document,
                                                   int32_t charset, vl_bytestring& name) {
  return pdf_find_form_font_by_charset(acroform, document, charset, name);
}

pdf_font* pdf_interform::get_native_form_font(pdf_object_dictionary*& acroform, pdf_document* document,
                                              int32_t charset, vl_bytestring& name) {
  return pdf_get_native_form_font(acroform, document, charset, name, GetNativeCharset());
}

bool pdf_interform::get_form_font(const vl_bytestring& base_name, pdf_font*& font, vl_bytestring& name) const {
  return pdf_find_form_font_by_base_name(acroform_, document_, base_name, font, name);
}

bool pdf_interform::add_form_font(pdf_font* font, vl_bytestring& name) {
  const bool added = pdf_add_font_to_dr(document_, acroform_, font, name, GetNativeCharset());
  set_changed();
  return added;
}

vl_bytestring pdf_interform::get_default_appearance() const { return pdf_get_form_default_appearance(acroform_); }

// Keeps the last string parsed with its font and size, so that a run of calls with one default
// appearance parses it once: "/Helv 12 Tf" twice costs one parse, and "/Helv 10 Tf" after it
// replaces what is kept. size is set in either case.
vl_bytestring pdf_interform::get_appearance_font(const vl_bytestring& da, float& size) {
  // An empty last_da_ means that nothing is kept, so an empty da must not count as a match.
  if (da.is_empty() || !(da.view() == last_da_.view())) {
    float parsed = 0;
    vl_bytestring font = pdf_default_appearance(da).get_font(parsed);
    // The key goes last: a copy that fails leaves no key, never a stale one.
    last_da_ = vl_bytestring();
    last_da_font_ = font;
    last_da_size_ = parsed;
    last_da_ = da;
    size = parsed;
    return font;
  }
  size = last_da_size_;
  return last_da_font_;
}
