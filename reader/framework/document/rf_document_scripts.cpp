// Document-level scripts, the open action and the did-save action, run
// through the application's action handler.
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_name_tree.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"

// The name tree's scripts run first, in index order, and the reader's own form script runs last.
// Without an action handler or a PDF document neither part runs.
void CRF_Document::RunDocumentScripts() {
  CRF_ActionHandler* handler = RF_GetActionHandler();
  if (!handler || !pdfDocument) return;
  pdf_name_tree scripts(pdfDocument, "JavaScript");
  // A document without this tree still reaches the form script below.
  if (scripts.get_root()) {
    const int32_t count = scripts.get_count();
    for (int32_t i = 0; i < count; ++i) {
      vl_widestring name;
      pdf_object* value = scripts.get_value_at(i, name);
      // An entry whose value is no dictionary has no action.
      handler->DoDocumentJavaScript(pdf_action(pdf_as_dictionary(value)), name, this);
    }
  }
  CRF_Reader* reader = GetReader();
  if (reader && !reader->formScript.is_empty())
    handler->RunDocumentScript(this, vl_widestring::construct(u"mw_form"), reader->formScript);
}

// Returns 0 when the view, the handler or the catalog is missing. Otherwise it returns 1, even if
// "OpenAction" is absent or of another type and nothing was run.
int CRF_Document::RunOpenAction() {
  CRF_ActionHandler* handler = RF_GetActionHandler();
  pdf_object_dictionary* catalog = pdfDocument ? pdfDocument->get_root() : nullptr;
  if (!docView || !handler || !catalog) return 0;
  pdf_object* open = pdf_object_dictionary::get_element_value(catalog, "OpenAction");
  if (pdf_object_dictionary* action = pdf_object::get_dict(open)) {
    // The set starts empty on each call, so nothing carries over from an earlier run.
    RF_VisitedActions visited;
    handler->DoDocumentAction(pdf_action(action), this, docView, visited);
  } else if (pdf_object_array* destination = pdf_as_array(open)) {
    // A bare destination is no action, so it goes straight to the view and not through the
    // handler.
    docView->GoToDestination(destination);
  }
  return 1;
}

int CRF_Document::RunDidSaveAction() {
  pdf_object_dictionary* catalog = pdfDocument ? pdfDocument->get_root() : nullptr;
  pdf_object_dictionary* triggers = pdf_object::get_dict(pdf_object_dictionary::get_element_value(catalog, "AA"));
  if (!triggers) return 0;
  CRF_ActionHandler* handler = RF_GetActionHandler();
  if (!handler) return 0;
  const pdf_action didSave = pdf_aaction(triggers).get_action(pdf_aaction::document_saved);
  // This script comes from the catalog's "AA" triggers and not from the name tree, so it is passed
  // with an empty name.
  return handler->DoDocumentJavaScript(didSave, vl_widestring(), this) ? 1 : 0;
}
