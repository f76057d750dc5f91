// The field-select tool and its module.
#include "reader/modules/FieldSelect/fms_module.h"

#include "engine/form/pdf_formfield.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"

namespace {

// The sum of the bits 0x01, 0x02 and 0x20; one of them is enough to rule a widget out, so flags of
// 2 give 2 & 0x23 = 2, not zero.
constexpr int kHiddenFlags = 0x23;  // invisible, hidden, no view

// Gives no tool without a document, a reader or the registered module; the caller owns the tool it
// gets.
IRF_ToolHandler* MakeTool(CRF_Document* document) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  auto* module = reader ? dynamic_cast<CFMS_Module*>(reader->modules.value(QByteArray(FMS_MODULE_NAME), nullptr))
                        : nullptr;
  return module ? new CFMS_ToolHandler(reader, module) : nullptr;
}

void SetArrowCursor(CRF_Reader* reader) {
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(0);
}

}  // namespace

// The field-check tool picks through this function as well, so a change to its filters alters both
// tools. A missing view, list or annotation falls through to null.
CRF_Widget* FMS_PickWidget(CRF_PageView* pageView, int x, int y) {
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  CRF_Annot* annot = list ? list->GetWidgetAtPoint(pageView, 0, x, y) : nullptr;
  if (!annot || !annot->IsWidget() || (annot->GetFlags() & kHiddenFlags) != 0) return nullptr;
  auto* widget = dynamic_cast<CRF_Widget*>(annot);
  if (!widget || widget->GetFieldType() == pdf_formfield::type_push_button) return nullptr;
  return widget;
}

IRF_Module* CFMS_Module::Create(CRF_Reader* reader) { return new CFMS_Module(reader); }

CFMS_Module::CFMS_Module(CRF_Reader* owner) : reader(owner) {
  if (reader) reader->toolFactories.insert(QByteArray(FMS_TOOL_NAME), MakeTool);
}

CFMS_Module::~CFMS_Module() {
  if (reader) reader->toolFactories.remove(QByteArray(FMS_TOOL_NAME));
}

void CFMS_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(FMS_MODULE_NAME); }

void CFMS_ToolHandler::GetName(vl_bytestring& name) { name = vl_bytestring::construct(FMS_TOOL_NAME); }

// Without a current document nothing is switched. The mode is set per document, and the list is
// emptied so that picking starts from nothing.
void CFMS_ToolHandler::OnActivate() {
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  if (!document) return;
  SetArrowCursor(reader);
  document->fieldSelectMode = 1;
  document->ClearPendingFieldFillers();
}

// Undoes OnActivate in reverse order: the picks go while the mode is still on, then the mode ends.
void CFMS_ToolHandler::OnDeactivate() {
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  if (!document) return;
  document->ClearPendingFieldFillers();
  document->fieldSelectMode = 0;
}

// Each press toggles one field and leaves the other picks alone. The header sends double clicks
// here too, so a press followed by a double click leaves the selection as it was.
bool CFMS_ToolHandler::OnLButtonDown(CRF_PageView* pageView, uint32_t, int x, int y) {
  CRF_Widget* widget = FMS_PickWidget(pageView, x, y);
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  CPFF_FormFiller* filler = PFF_GetFormFiller(reader);
  // The document's list holds the picked widgets' fillers.
  IRF_WidgetFiller* picked = filler && widget ? filler->GetFieldFiller(widget, true) : nullptr;
  // One test covers a miss, an absent form filler and a widget without a filler; false reports the
  // click as unused.
  if (!document || !picked) return false;
  // The filler pointer is the key: a field already in the list is taken out, otherwise it is
  // appended, so it does not enter twice.
  if (document->IsFieldFillerPending(picked))
    document->RemovePendingFieldFiller(picked);
  else
    document->pendingFormFillers.append(picked);
  pageView->Repaint();
  return true;
}

// Renews the cursor at each move and reports the move as handled.
bool CFMS_ToolHandler::OnMouseMove(CRF_PageView*, uint32_t, int, int) {
  SetArrowCursor(reader);
  return true;
}
