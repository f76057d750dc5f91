// A widget's trigger actions, run by the application's shared action handler.
// Kept apart so that linking a widget does not pull in the action handler.
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/view/rf_page_view.h"

int CRF_Widget::RunTriggerAction(int trigger, CRF_FieldEventData& data, CRF_PageView* pageView) {
  pdf_object_dictionary* dict = GetAAction(trigger);
  if (!dict) return 0;
  const pdf_action action(dict);
  if (action.get_type() == 0) return 0;
  CRF_ActionHandler* handler = RF_GetActionHandler();
  if (!handler) return 0;
  return handler->DoFieldAction(action, trigger, GetDocument(), pageView ? pageView->GetDocView() : nullptr,
                                GetField(), data)
             ? 1
             : 0;
}
