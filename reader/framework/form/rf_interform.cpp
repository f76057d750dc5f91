/*
 * Ties a document's engine form to the widget objects of its controls and holds back appearance
 * rebuilds until they are needed. Widgets are looked up in a map by control; a miss loads the
 * annotations of the control's page and looks again, relying on that load to register them through
 * AddWidget. Waiting rebuilds sit in a second map keyed by widget pointer, so a widget must leave
 * through RemoveWidget before it is deleted.
 */
#include "reader/framework/form/rf_interform.h"

#include "engine/base/vl_memory.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/appearance/rf_appearance_pass.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/view/rf_page_annot_list.h"

namespace {

// The index of the page whose "Annots" holds the widget: its "P" first,
// else every page's list; -1 when none does.
int PageOfWidget(pdf_document* document, pdf_object_dictionary* widget) {
  if (!document || !widget) return -1;
  pdf_object_dictionary* page = pdf_as_dictionary(pdf_object_dictionary::get_element_value(widget, "P"));
  // Object number 0 means a page without a number to look up. That case, and a page the document
  // does not find, falls through to the scan.
  if (page && page->objnum) {
    const int index = document->get_page_index(page->objnum);
    if (index >= 0) return index;
  }
  for (int i = 0; i < document->get_page_count(); ++i) {
    pdf_object_array* annots = pdf_object_dictionary::get_array(document->get_page(i), "Annots");
    // Compares pointers, not contents, so an equal copy of the widget dictionary does not match.
    for (int32_t j = 0; j < pdf_object_array::get_count(annots); ++j)
      if (pdf_object_array::get_dict(annots, j) == widget) return i;
  }
  return -1;
}

}  // namespace

CRF_InterForm::CRF_InterForm(CRF_Document* doc) : document(doc) {
  pdf_document* pdfDocument = doc ? doc->GetPDFDocument() : nullptr;
  // Without a PDF document the engine form stays null, and GetPDFInterForm then answers null.
  if (!pdfDocument) return;
  form = vl_new<pdf_interform>(pdfDocument);
  if (form) form->set_notify(this);
}

CRF_InterForm::~CRF_InterForm() {
  // Detached first, so that the engine form cannot call back into this half-destroyed object while
  // it is deleted.
  if (form) form->set_notify(nullptr);
  vl_delete(form);
  delete formConfig;
}

// The AcroForm is asked for on every call, so one made later is noticed without a new engine form.
pdf_interform* CRF_InterForm::GetPDFInterForm() const { return form && form->get_acroform() ? form : nullptr; }

CRF_Widget* CRF_InterForm::GetWidget(pdf_formcontrol* control) {
  if (!control) return nullptr;
  if (CRF_Widget* widget = widgets.value(control, nullptr)) return widget;
  const int pageIndex = PageOfWidget(document ? document->GetPDFDocument() : nullptr, control->get_widget());
  CRF_PageAnnotList* list = document ? document->GetPageAnnotList(pageIndex) : nullptr;
  if (!list) return nullptr;
  list->LoadAnnots();
  // Still null when loading the page registered no widget for this control.
  return widgets.value(control, nullptr);
}

void CRF_InterForm::AddWidget(pdf_formcontrol* control, CRF_Widget* widget) {
  // Inserting again for the same control replaces the earlier widget.
  if (control && widget) widgets.insert(control, widget);
}

void CRF_InterForm::RemoveWidget(pdf_formcontrol* control) {
  // The tab order must not keep a widget that is about to die.
  if (CRF_Widget* widget = widgets.take(control)) {
    widgetOrder.removeAll(widget);
    deferredAppearances.erase(widget);
  }
}

bool CRF_InterForm::DeferValueAppearance(CRF_Widget* widget, const vl_widestring* value, bool changed) {
  // False tells the caller that nothing was kept.
  if (!deferringAppearances || !widget) return false;
  DeferredAppearance& entry = deferredAppearances[widget];
  // A null value and an empty one are kept apart and reach the rebuild as such. A change to "5"
  // followed by an unchanged "7" waits as "7", still marked changed.
  entry.hasValue = value != nullptr;
  entry.value = value ? *value : vl_widestring();
  // A change stays a change until it is built.
  entry.changed = entry.changed || changed;
  return true;
}

void CRF_InterForm::DropDeferredAppearance(CRF_Widget* widget) {
  if (!deferredAppearances.empty()) deferredAppearances.erase(widget);
}

void CRF_InterForm::BuildDeferredAppearance(CRF_Widget* widget) {
  const auto it = deferredAppearances.find(widget);
  if (it == deferredAppearances.end()) return;
  // Taken out of the map before the rebuild, so a call back into the map from there can neither
  // meet this entry nor invalidate an iterator in use.
  const DeferredAppearance entry = std::move(it->second);
  deferredAppearances.erase(it);
  widget->ResetFieldAppearance(entry.hasValue ? &entry.value : nullptr, entry.changed);
}

void CRF_InterForm::BuildDeferredAppearancesOfPage(CRF_Widget* widget) {
  // Does nothing unless this very widget waits, even if others on its page do.
  if (!HasDeferredAppearance(widget)) return;
  const CRF_AppearancePass pass(GetPDFInterForm());
  BuildDeferredAppearance(widget);
  if (CRF_PageAnnotList* list = widget->GetPageAnnotList()) {
    // Walks a copy of the list, so a rebuild that alters the page's annotations does not disturb
    // the loop.
    for (CRF_Annot* annot : QList<CRF_Annot*>(list->GetAnnots()))
      if (auto* other = dynamic_cast<CRF_Widget*>(annot)) BuildDeferredAppearance(other);
  }
}

void CRF_InterForm::BuildDeferredAppearances() {
  if (deferredAppearances.empty()) return;
  // Counts taken once answer whether each rebuilt stream is shared.
  const CRF_AppearancePass pass(GetPDFInterForm());
  // In field-tree order, so new streams get the same numbers on every run.
  if (pdf_interform* engine = GetPDFInterForm()) {
    pdf_field_list fields;
    engine->collect_fields(fields);
    for (int32_t i = 0; i < fields.get_size() && !deferredAppearances.empty(); ++i) {
      pdf_formfield* field = fields[i];
      for (int32_t c = 0; field && c < field->count_controls(); ++c)
        if (CRF_Widget* widget = widgets.value(field->get_control(c), nullptr)) BuildDeferredAppearance(widget);
    }
  }
  // Whatever is left has no control of the form any more.
  std::vector<CRF_Widget*> rest;
  // The pointers are collected first because each build erases its entry from the map being
  // walked.
  for (const auto& [widget, entry] : deferredAppearances) rest.push_back(widget);
  for (CRF_Widget* widget : rest) BuildDeferredAppearance(widget);
}

CRF_FormConfig* CRF_InterForm::GetFormConfig() {
  // Only a non-null result is kept, so while there is none each call tries to load again. An
  // embedded configuration takes precedence over the designer's empty one.
  if (!formConfig) formConfig = CRF_FormConfig::Load(document ? document->GetPDFDocument() : nullptr);
  if (!formConfig && document && document->designer) formConfig = CRF_FormConfig::CreateEmpty();
  return formConfig;
}
