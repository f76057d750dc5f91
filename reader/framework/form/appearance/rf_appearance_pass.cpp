#include "reader/framework/form/appearance/rf_appearance_pass.h"

#include <vector>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_field_tree.h"
#include "engine/pdf/pdf_object.h"

namespace {

std::vector<CRF_AppearancePass*>& ActivePasses() {
  static std::vector<CRF_AppearancePass*> passes;
  return passes;
}

// As the sharing walk: dictionaries entered once per widget (at most 64),
// down to the form's depth limit; every direct target with a number counts.
struct Visited {
  std::vector<const pdf_object_dictionary*> items;
  bool Enter(const pdf_object_dictionary* dict) {
    for (const pdf_object_dictionary* item : items)
      if (item == dict) return false;
    if (items.size() == 64) return false;
    items.push_back(dict);
    return true;
  }
};

void CountIn(const pdf_object_dictionary* dict, std::unordered_map<uint32_t, int32_t>& counts, int32_t sign,
             Visited& visited, int32_t depth) {
  if (!dict || depth > pdf_interform::max_depth || !visited.Enter(dict)) return;
  int32_t position = pdf_object_dictionary::get_start_position(dict);
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(dict, position, key, value);
    pdf_object* target = pdf_object::get_direct(value);
    if (!target) continue;
    if (target->objnum) counts[target->objnum] += sign;
    if (target->type == pdf_type_dictionary)
      CountIn(static_cast<pdf_object_dictionary*>(target), counts, sign, visited, depth + 1);
  }
}

}  // namespace

void RF_CountWidgetReferences(const pdf_object_dictionary* widget, std::unordered_map<uint32_t, int32_t>& counts,
                              int32_t sign) {
  pdf_object* ap = pdf_object_dictionary::get_element_value(widget, "AP");
  if (!ap) return;
  if (ap->type == pdf_type_dictionary) {
    Visited visited;
    CountIn(static_cast<pdf_object_dictionary*>(ap), counts, sign, visited, 0);
  } else if (ap->objnum) {
    counts[ap->objnum] += sign;
  }
}

CRF_AppearancePass::CRF_AppearancePass(pdf_interform* form) : form_(form) {
  if (!form_ || Active(form_)) return;
  owner_ = true;
  ActivePasses().push_back(this);
}

CRF_AppearancePass::~CRF_AppearancePass() {
  if (!owner_) return;
  std::vector<CRF_AppearancePass*>& passes = ActivePasses();
  for (size_t i = 0; i < passes.size(); ++i)
    if (passes[i] == this) {
      passes.erase(passes.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
}

CRF_AppearancePass* CRF_AppearancePass::Active(const pdf_interform* form) {
  for (CRF_AppearancePass* pass : ActivePasses())
    if (pass->form_ == form) return pass;
  return nullptr;
}

// The fields of the tree as the sharing walk visits them: a node holding a
// field ends its branch, depth at most the tree's limit.
void CRF_AppearancePass::Count() {
  counted_ = true;
  struct Item {
    const pdf_field_tree_node* node;
    int32_t depth;
  };
  std::vector<Item> stack{{form_->get_field_tree().get_root(), 0}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (!item.node || item.depth > pdf_field_tree::max_depth) continue;
    if (pdf_formfield* field = item.node->field) {
      for (int32_t c = 0; c < field->count_controls(); ++c) {
        pdf_formcontrol* control = field->get_control(c);
        if (!control || !control->get_widget()) continue;
        // A widget listed twice counts twice, as in the walk.
        widgets_.insert(control->get_widget());
        RF_CountWidgetReferences(control->get_widget(), counts_, 1);
      }
      continue;
    }
    for (int32_t i = item.node->children.get_size() - 1; i >= 0; --i)
      stack.push_back({item.node->children[i], item.depth + 1});
  }
}

void CRF_AppearancePass::BeginWidget(pdf_object_dictionary* widget) {
  if (!counted_) Count();
  current_ = widgets_.count(widget) ? widget : nullptr;
  if (current_) RF_CountWidgetReferences(current_, counts_, -1);
}

void CRF_AppearancePass::EndWidget() {
  if (current_) RF_CountWidgetReferences(current_, counts_, 1);
  current_ = nullptr;
}

bool CRF_AppearancePass::IsShared(uint32_t objnum) {
  if (!objnum) return false;
  if (!counted_) Count();
  auto found = counts_.find(objnum);
  int32_t count = found == counts_.end() ? 0 : found->second;
  if (current_ && count <= 1) {
    Counts own;
    RF_CountWidgetReferences(current_, own, 1);
    auto mine = own.find(objnum);
    if (mine != own.end()) count += mine->second;
  }
  return count > 1;
}
