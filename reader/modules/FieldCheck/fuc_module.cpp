// The field-check tool and its module.
#include "reader/modules/FieldCheck/fuc_module.h"

#include <QCoreApplication>

#include "engine/form/pdf_formfield.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/modules/FieldSelect/fms_module.h"

namespace {

// Stored in the reader's factory table and called per document. It looks the module up at each
// call, so there is no tool while the module is absent from the reader; the caller owns the
// result.
IRF_ToolHandler* MakeTool(CRF_Document* document) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  auto* module = reader ? dynamic_cast<CFUC_Module*>(reader->modules.value(QByteArray(FUC_MODULE_NAME), nullptr))
                        : nullptr;
  return module ? new CFUC_ToolHandler(reader, module) : nullptr;
}

void SetArrowCursor(CRF_Reader* reader) {
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(0);
}

}  // namespace

IRF_Module* CFUC_Module::Create(CRF_Reader* reader) { return new CFUC_Module(reader); }

// Registration and removal are paired with the module's life, so the table holds no factory for a
// module that is gone.
CFUC_Module::CFUC_Module(CRF_Reader* owner) : reader(owner) {
  if (reader) reader->toolFactories.insert(QByteArray(FUC_TOOL_NAME), MakeTool);
}

CFUC_Module::~CFUC_Module() {
  if (reader) reader->toolFactories.remove(QByteArray(FUC_TOOL_NAME));
}

void CFUC_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(FUC_MODULE_NAME); }

void CFUC_ToolHandler::GetName(vl_bytestring& name) { name = vl_bytestring::construct(FUC_TOOL_NAME); }

// Emptying the list on entry and again on exit keeps fields picked elsewhere from staying selected
// across a change of tool.
void CFUC_ToolHandler::OnActivate() {
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  if (!document) return;
  SetArrowCursor(reader);
  document->ClearPendingFieldFillers();
}

void CFUC_ToolHandler::OnDeactivate() {
  if (CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr) document->ClearPendingFieldFillers();
}

// False means that no checkable field was hit. Once one is hit the click counts as handled, even
// if nothing changes. FMS_PickWidget has already dropped push buttons and hidden widgets.
bool CFUC_ToolHandler::OnLButtonDown(CRF_PageView* pageView, uint32_t, int x, int y) {
  CRF_Widget* widget = FMS_PickWidget(pageView, x, y);
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  if (!field || !document) return false;
  // A field a signature locked keeps its mark: the refusal is no change,
  // so the document is not marked modified and the reviewer is told.
  CRF_InterForm* form = widget->GetInterForm();
  if (form && form->IsFieldSignatureLocked(field->get_full_name())) {
    RF_MessageBoxWarning(reader, QCoreApplication::translate("CFUC_ToolHandler", "Field Check"),
                         QCoreApplication::translate("CFUC_ToolHandler", "The field is locked by a signature."));
    return true;
  }
  // Asks for the opposite of the present state. If that is refused, the click ends before the
  // document is marked changed or the page repainted.
  if (!widget->SetUserChecked(!field->is_checked())) return true;
  document->SetChanged(1, 1);
  pageView->Repaint();
  return true;
}

// Sets the cursor again at each move, so one set by other code lasts until the next move over the
// page.
bool CFUC_ToolHandler::OnMouseMove(CRF_PageView*, uint32_t, int, int) {
  SetArrowCursor(reader);
  return true;
}
