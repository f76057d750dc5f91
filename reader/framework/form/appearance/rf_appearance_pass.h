// One pass of appearance rebuilds over many widgets of a form. Whether a
// stream is shared (another "AP" reference to it) is then answered from
// reference counts taken once for the whole form, instead of walking every
// widget of the form for each stream a widget writes; the answers are the
// same as the walk's as long as the widgets' "AP" entries change only through
// CRF_Widget::ResetFieldAppearance while the pass runs. GUI thread; passes
// of one form do not nest (an inner pass leaves the outer one in charge).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

class pdf_interform;
struct pdf_object_dictionary;

class CRF_AppearancePass {
 public:
  explicit CRF_AppearancePass(pdf_interform* form);
  ~CRF_AppearancePass();
  CRF_AppearancePass(const CRF_AppearancePass&) = delete;
  CRF_AppearancePass& operator=(const CRF_AppearancePass&) = delete;

  // The pass running over the form, or null.
  static CRF_AppearancePass* Active(const pdf_interform* form);

  // Around one widget's rebuild: only that widget's "AP" changes meanwhile.
  void BeginWidget(pdf_object_dictionary* widget);
  void EndWidget();
  // More than one reference to the object from the form's widgets.
  bool IsShared(uint32_t objnum);

 private:
  using Counts = std::unordered_map<uint32_t, int32_t>;
  void Count();

  pdf_interform* form_;
  bool owner_ = false;
  bool counted_ = false;
  Counts counts_;  // every widget but the one being rebuilt, while one is
  // The form's widgets, sorted: one block for a form of thousands.
  std::vector<const pdf_object_dictionary*> widgets_;
  pdf_object_dictionary* current_ = nullptr;
};

// The references of one widget's "AP" by object number, added with sign
// (the same entries the form's sharing walk counts).
void RF_CountWidgetReferences(const pdf_object_dictionary* widget, std::unordered_map<uint32_t, int32_t>& counts,
                              int32_t sign);
