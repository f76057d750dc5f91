/*
 * Answers whether an appearance stream has more than one reference from the form's widgets, using
 * counts taken once instead of a walk for each question. The constructor registers the pass so
 * that Active finds it by form, and the first BeginWidget or IsShared does the counting.
 * BeginWidget takes the widget's references out of the counts and EndWidget adds back those it has
 * by then, so the two must be called in pairs.
 */
#include "reader/framework/form/appearance/rf_appearance_pass.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_vt_writers.h"
#include "engine/pdf/pdf_field_tree.h"
#include "engine/pdf/pdf_object.h"

namespace {

std::vector<CRF_AppearancePass*>& ActivePasses() {
  static std::vector<CRF_AppearancePass*> passes;
  return passes;
}

struct SignedCounts {
  std::unordered_map<uint32_t, int32_t>& counts;
  int32_t sign;
};

}  // namespace

// The sharing check's own walk, so the counts answer as it does.
void RF_CountWidgetReferences(const pdf_object_dictionary* widget, std::unordered_map<uint32_t, int32_t>& counts,
                              int32_t sign) {
  SignedCounts into{counts, sign};
  pdf_visit_ap_references(
      widget,
      [](uint32_t objnum, void* context) {
        auto* target = static_cast<SignedCounts*>(context);
        target->counts[objnum] += target->sign;
      },
      &into);
}

CRF_AppearancePass::CRF_AppearancePass(pdf_interform* form) : form_(form) {
  // An inner pass for the same form is not registered and does not own the slot, so its destructor
  // leaves the outer pass in place.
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

// The widgets as the sharing check visits them.
void CRF_AppearancePass::Count() {
  counted_ = true;
  pdf_visit_form_widgets(
      form_,
      [](pdf_object_dictionary* widget, void* context) {
        auto* pass = static_cast<CRF_AppearancePass*>(context);
        // A widget listed twice counts twice, as in the check.
        pass->widgets_.push_back(widget);
        RF_CountWidgetReferences(widget, pass->counts_, 1);
        return true;
      },
      this);
  // Sorted for the binary search in BeginWidget, which must use the same order. std::less orders
  // unrelated pointers, which a plain < does not promise.
  std::sort(widgets_.begin(), widgets_.end(), std::less<const pdf_object_dictionary*>());
}

void CRF_AppearancePass::BeginWidget(pdf_object_dictionary* widget) {
  if (!counted_) Count();
  const bool listed =
      std::binary_search(widgets_.begin(), widgets_.end(), widget, std::less<const pdf_object_dictionary*>());
  // A widget the form does not list was never counted; taking its references out would push the
  // counts too low.
  current_ = listed ? widget : nullptr;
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
  // The current widget's references are read afresh because they change during its rebuild. One
  // from elsewhere and one of its own make 2, so shared; a single one of its own does not. Above 1
  // the answer is already known.
  if (current_ && count <= 1) {
    Counts own;
    RF_CountWidgetReferences(current_, own, 1);
    auto mine = own.find(objnum);
    if (mine != own.end()) count += mine->second;
  }
  return count > 1;
}
