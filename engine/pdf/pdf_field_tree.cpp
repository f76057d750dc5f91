#include "engine/pdf/pdf_field_tree.h"

#include "engine/base/vl_memory.h"

void pdf_field_name_extractor::get_next(const char16_t*& part, int32_t& length) {
  part = current_;
  while (current_ < end_ && *current_ != u'.') ++current_;
  length = static_cast<int32_t>(current_ - part);
  if (current_ < end_) ++current_;  // past the "."
}

int32_t pdf_field_tree_node::count_fields(const pdf_field_tree_node* node, int32_t depth) {
  if (!node || depth > pdf_field_tree::max_depth) return 0;
  if (node->field) return 1;
  int32_t total = 0;
  for (pdf_field_tree_node* child : node->children) total += count_fields(child, depth + 1);
  return total;
}

pdf_formfield* pdf_field_tree_node::get_field_at(const pdf_field_tree_node* node, int32_t& index) {
  if (!node) return nullptr;
  // Depth-first with an explicit path (names may nest arbitrarily deep):
  // each entry is a node and the next child to visit.
  struct frame {
    const pdf_field_tree_node* node;
    int32_t next;
  };
  vl_array<frame> path;
  const pdf_field_tree_node* current = node;
  while (true) {
    if (current) {
      if (current->field) {
        if (index == 0) return current->field;
        --index;
        current = nullptr;
      } else {
        if (!path.add(frame{current, 0})) return nullptr;
        current = nullptr;
      }
    }
    if (path.is_empty()) return nullptr;
    frame& top = path[path.get_size() - 1];
    if (top.next < top.node->children.get_size()) {
      current = top.node->children[top.next++];
    } else {
      path.remove_at(path.get_size() - 1);
    }
  }
}

pdf_field_tree::~pdf_field_tree() { remove_all(); }

pdf_field_tree_node* pdf_field_tree::lookup_child(const pdf_field_tree_node* node, vl_widestring_view short_name) {
  if (!node) return nullptr;
  for (pdf_field_tree_node* child : node->children)
    if (child->short_name.view() == short_name) return child;
  return nullptr;
}

bool pdf_field_tree::set_field(const vl_widestring& full_name, pdf_formfield* field) {
  if (full_name.is_empty()) return false;
  pdf_field_name_extractor names(full_name.view());
  const char16_t* part = nullptr;
  int32_t length = 0;
  names.get_next(part, length);
  if (length == 0) return false;
  pdf_field_tree_node* node = &root_;
  while (length > 0) {
    vl_widestring_view name(part, length);
    pdf_field_tree_node* child = lookup_child(node, name);
    if (!child) {
      child = vl_new<pdf_field_tree_node>();
      if (!child) return false;
      child->parent = node;
      child->short_name = name;
      if (child->short_name.get_length() != length || !node->children.add(child)) {
        free_node(child);
        return false;
      }
    }
    node = child;
    names.get_next(part, length);
  }
  node->field = field;
  return true;
}

pdf_field_tree_node* pdf_field_tree::find_node(const vl_widestring& full_name) const {
  if (full_name.is_empty()) return nullptr;
  pdf_field_name_extractor names(full_name.view());
  const char16_t* part = nullptr;
  int32_t length = 0;
  names.get_next(part, length);
  auto* node = const_cast<pdf_field_tree_node*>(&root_);
  while (length > 0) {
    node = lookup_child(node, vl_widestring_view(part, length));
    if (!node) return nullptr;
    names.get_next(part, length);
  }
  return node;
}

pdf_formfield* pdf_field_tree::get_field(const vl_widestring& full_name) const {
  pdf_field_tree_node* node = find_node(full_name);
  return node ? node->field : nullptr;
}

pdf_formfield* pdf_field_tree::remove_field(const vl_widestring& full_name) {
  pdf_field_tree_node* node = find_node(full_name);
  if (!node || node == &root_) return nullptr;
  pdf_field_tree_node* parent = node->parent;
  for (int32_t i = 0; i < parent->children.get_size(); ++i) {
    if (parent->children[i] == node) {
      parent->children.remove_at(i);
      break;
    }
  }
  pdf_formfield* field = node->field;
  remove_node(node, 0);
  return field;
}

void pdf_field_tree::remove_node(pdf_field_tree_node* node, int32_t /*depth*/) {
  if (!node) return;
  // Post-order without recursion: descend into the last child, detaching
  // it, until a leaf is reached; free it and step back to its parent.
  pdf_field_tree_node* current = node;
  while (true) {
    int32_t count = current->children.get_size();
    if (count > 0) {
      pdf_field_tree_node* child = current->children[count - 1];
      current->children.remove_at(count - 1);
      current = child;
      continue;
    }
    pdf_field_tree_node* parent = current->parent;
    bool done = current == node;
    free_node(current);
    if (done) return;
    current = parent;
  }
}

void pdf_field_tree::free_node(pdf_field_tree_node* node) {
  if (!node) return;
  vl_delete(node);
}

void pdf_field_tree::remove_all() {
  for (pdf_field_tree_node* child : root_.children) remove_node(child, 1);
  root_.children.remove_all();
}
