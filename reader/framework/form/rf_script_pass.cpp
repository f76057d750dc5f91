#include "reader/framework/form/rf_script_pass.h"

#include <algorithm>
#include <unordered_set>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_field_tree.h"
#include "engine/pdf/pdf_object.h"

namespace {

std::vector<CRF_ScriptPass*>& ActivePasses() {
  static std::vector<CRF_ScriptPass*> passes;
  return passes;
}

// What the sharing walk reads of a field and its controls.
pdf_object_dictionary* FieldAdditional(pdf_formfield* field) { return field->get_additional_action(); }
pdf_object_dictionary* ControlWidget(pdf_formfield* field, int32_t index) {
  pdf_formcontrol* control = field->get_control(index);
  return control ? control->get_widget() : nullptr;
}

}  // namespace

CRF_ScriptPass::CRF_ScriptPass(pdf_interform* form) : form_(form) {
  if (!form_ || Active(form_)) return;
  owner_ = true;
  ActivePasses().push_back(this);
}

CRF_ScriptPass::~CRF_ScriptPass() {
  if (!owner_) return;
  std::vector<CRF_ScriptPass*>& passes = ActivePasses();
  passes.erase(std::remove(passes.begin(), passes.end(), this), passes.end());
}

CRF_ScriptPass* CRF_ScriptPass::Active(const pdf_interform* form) {
  for (CRF_ScriptPass* pass : ActivePasses())
    if (pass->form_ == form) return pass;
  return nullptr;
}

void CRF_ScriptPass::Read(User& user) {
  if (user.control < 0) {
    user.owner = user.field->get_field_dict();
    user.additional = FieldAdditional(user.field);
  } else {
    pdf_object_dictionary* widget = ControlWidget(user.field, user.control);
    user.owner = widget;
    user.additional = widget ? pdf_object_dictionary::get_dict(widget, vl_bytestring_view("AA")) : nullptr;
  }
  user.actions.clear();
  if (!user.additional) return;
  // Every key's action, as the walk's test visits them, each counted once.
  pdf_aaction additional(user.additional);
  int32_t position = pdf_object_dictionary::get_start_position(user.additional);
  while (position) {
    int32_t trigger = 0;
    pdf_action found;
    additional.get_next_action(position, trigger, found);
    Key action = found.get_dict();
    if (action && std::find(user.actions.begin(), user.actions.end(), action) == user.actions.end())
      user.actions.push_back(action);
  }
}

void CRF_ScriptPass::Add(const User& user, int32_t sign) {
  auto count = [&](std::unordered_map<Key, Counts>& map, Key object) {
    Counts& counts = map[object];
    counts.total += sign;
    counts.byOwner[user.owner] += sign;
  };
  if (user.additional) count(additionals_, user.additional);
  for (Key action : user.actions) count(actions_, action);
}

// The fields and controls in the walk's order.
void CRF_ScriptPass::Count() {
  counted_ = true;
  pdf_field_tree* tree = form_ ? &form_->get_field_tree() : nullptr;
  if (!tree) return;
  const int32_t fields = pdf_field_tree_node::count_fields(tree->get_root(), 0);
  for (int32_t i = 0; i < fields; ++i) {
    int32_t index = i;
    pdf_formfield* field = pdf_field_tree_node::get_field_at(tree->get_root(), index);
    if (!field) continue;
    for (int32_t c = -1; c < field->count_controls(); ++c) {
      User user;
      user.field = field;
      user.control = c;
      Read(user);
      const size_t at = users_.size();
      byOwner_[user.owner].push_back(at);
      if (user.additional) byAdditional_[user.additional].push_back(at);
      Add(user, 1);
      users_.push_back(std::move(user));
    }
  }
}

bool CRF_ScriptPass::SameStructure() const {
  pdf_field_tree* tree = form_ ? &form_->get_field_tree() : nullptr;
  if (!tree) return users_.empty();
  size_t at = 0;
  const int32_t fields = pdf_field_tree_node::count_fields(tree->get_root(), 0);
  for (int32_t i = 0; i < fields; ++i) {
    int32_t index = i;
    pdf_formfield* field = pdf_field_tree_node::get_field_at(tree->get_root(), index);
    if (!field) continue;
    for (int32_t c = -1; c < field->count_controls(); ++c) {
      if (at >= users_.size()) return false;
      const User& user = users_[at++];
      const Key owner = c < 0 ? field->get_field_dict() : ControlWidget(field, c);
      if (user.field != field || user.control != c || user.owner != owner) return false;
    }
  }
  return at == users_.size();
}

void CRF_ScriptPass::Check() {
  if (counted_ && SameStructure()) return;
  users_.clear();
  byOwner_.clear();
  byAdditional_.clear();
  additionals_.clear();
  actions_.clear();
  Count();
}

bool CRF_ScriptPass::Elsewhere(const std::unordered_map<Key, Counts>& map, Key object, Key excluded) {
  const auto found = map.find(object);
  if (found == map.end()) return false;
  const auto mine = found->second.byOwner.find(excluded);
  const int32_t own = mine == found->second.byOwner.end() ? 0 : mine->second;
  return found->second.total - own > 0;
}

bool CRF_ScriptPass::IsAdditionalUsedElsewhere(const pdf_object_dictionary* additional,
                                               const pdf_object_dictionary* excluded) {
  if (!additional || additional->objnum == 0) return false;
  Check();
  return Elsewhere(additionals_, additional, excluded);
}

bool CRF_ScriptPass::IsActionUsedElsewhere(const pdf_object_dictionary* action, const pdf_object_dictionary* excluded) {
  if (!action || action->objnum == 0) return false;
  Check();
  return Elsewhere(actions_, action, excluded);
}

void CRF_ScriptPass::Changed(const pdf_object_dictionary* owner, const pdf_object_dictionary* before,
                             const pdf_object_dictionary* after) {
  if (!counted_) return;  // counted later from the form as it is then
  if (!SameStructure()) {
    counted_ = false;  // counted afresh at the next question
    return;
  }
  // The users to read again: the owner's, and every user of the two
  // dictionaries (whose keys may have changed).
  std::unordered_set<size_t> touched;
  for (Key key : {owner, before, after}) {
    if (!key) continue;
    for (auto* index : {&byOwner_, &byAdditional_}) {
      const auto found = index->find(key);
      if (found != index->end()) touched.insert(found->second.begin(), found->second.end());
    }
  }
  for (size_t at : touched) {
    User& user = users_[at];
    Add(user, -1);
    Read(user);
    Add(user, 1);
    if (user.additional) {
      std::vector<size_t>& list = byAdditional_[user.additional];
      if (std::find(list.begin(), list.end(), at) == list.end()) list.push_back(at);
    }
  }
}
