// The form filler module and its dispatcher: per-widget fillers by field
// type, the widget actions under the re-entry guard, pop-up placement and
// keystroke checks for the widget windows, and editing ended before undo.
#include "reader/framework/widgets/filler/cpff_formfiller.h"

#include <QMutexLocker>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_action.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/form/rf_widget_handler.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/cpff_button.h"
#include "reader/framework/widgets/filler/cpff_choice.h"
#include "reader/framework/widgets/filler/cpff_field_state.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "reader/framework/widgets/filler/cpff_textfield.h"
#include "reader/framework/widgets/filler/cpff_undo.h"
#include "reader/framework/widgets/wnd/pdw_edit.h"

namespace {

// Trigger indices of the additional actions.
constexpr int kEnter = pdf_aaction::cursor_enter, kExit = pdf_aaction::cursor_exit, kDown = pdf_aaction::button_down,
              kUp = pdf_aaction::button_up, kFocus = pdf_aaction::get_focus, kBlur = pdf_aaction::lose_focus,
              kKeystroke = pdf_aaction::key_stroke, kValidate = pdf_aaction::validate;

// Two of a widget's counters, copied before a script runs. Comparing the copy with the widget's
// counters afterwards shows whether the script reset the appearance, and whether it did so along
// with the value.
struct Ages {
  int appearance = 0;
  int value = 0;
};
Ages AgesOf(CRF_Widget* widget) { return {widget->appearanceResetCount, widget->valueAppearanceCount}; }

// Posts the widget's script to its document view (run later, event 1012).
void PostScript(CRF_PageView* pageView, CRF_Widget* widget, int kind, const vl_widestring& script) {
  // Without a page view or a document view the script is dropped silently, and the caller gets no
  // sign of it.
  if (CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr) view->PostRunFieldScript(widget, kind, script);
}

}  // namespace

// ---------------------------------------------------------------- module

IRF_Module* CPFF_Module::Create(CRF_Reader* reader) { return new CPFF_Module(reader); }

// The module owns the form filler; the reader gets plain pointers to it in three places. The
// filler is made even for a null reader, but is then registered nowhere.
CPFF_Module::CPFF_Module(CRF_Reader* owner) : reader(owner), formFiller(std::make_unique<CPFF_FormFiller>(owner)) {
  if (!reader) return;
  reader->formFiller = formFiller.get();
  reader->pageEventHandlers.append(formFiller.get());
  reader->undoEventHandlers.append(formFiller.get());
}

// The body runs before the owned filler is destroyed, so the reader's lists no longer point to it
// when it goes. Whatever the constructor registers has to be taken back here.
CPFF_Module::~CPFF_Module() {
  if (reader) {
    reader->undoEventHandlers.removeAll(formFiller.get());
    reader->UnregisterPageEventHandler(formFiller.get());
    // Cleared only if it still points to this module's filler, so that another one set in the
    // meantime stays in place.
    if (reader->formFiller == formFiller.get()) reader->formFiller = nullptr;
  }
}

void CPFF_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(PFF_MODULE_NAME); }

CPFF_FormFiller* PFF_GetFormFiller(CRF_Reader* reader) {
  if (!reader) return nullptr;
  // An unknown name gives null, and dynamic_cast turns both null and a module of another class
  // into null, so one test below covers every case.
  auto* module = dynamic_cast<CPFF_Module*>(reader->modules.value(QByteArray(PFF_MODULE_NAME), nullptr));
  return module ? module->GetFormFiller() : nullptr;
}

// ---------------------------------------------------------------- fillers

CPFF_FormFiller::CPFF_FormFiller(CRF_Reader* owner) : reader(owner) {}

// Defaulted here, where CPFF_FormField is a complete type, which unique_ptr needs to delete the
// fillers.
CPFF_FormFiller::~CPFF_FormFiller() = default;

// Scope guard placed at the start of the event handlers. It counts nesting, because a script run
// by one event can set off another; this is separate from reentry, which blocks nested actions.
CPFF_FormFiller::Busy::Busy(CPFF_FormFiller& owner) : filler(owner) { ++filler.depth; }

CPFF_FormFiller::Busy::~Busy() {
  // Released fillers are freed when the outermost event returns. At depth 2 an inner event brings
  // the count to 1 and frees nothing, as the outer event may still be running inside one of those
  // fillers.
  if (--filler.depth == 0) filler.retired.clear();
}

void CPFF_FormFiller::GetName(vl_bytestring& name) { name = vl_bytestring::construct("Form Filler"); }

// Finds the widget's filler or, with create, makes the kind that fits its field type. The map owns
// the result; callers hold a borrowed pointer that ends with the widget's release. Null is a
// normal answer that callers have to test for.
CPFF_FormField* CPFF_FormFiller::GetFieldFiller(CRF_Widget* widget, bool create) {
  if (!widget) return nullptr;
  auto it = fillers.find(widget);
  if (it != fillers.end()) return it->second.get();
  // A widget without a form field gets no filler, and nothing is stored for it, so a later call
  // tries again.
  if (!create || !widget->GetFormField()) return nullptr;
  std::unique_ptr<CPFF_FormField> filler;
  switch (widget->GetFieldType()) {
    case pff_type::push_button:
      filler = std::make_unique<CPFF_PushButton>(reader, widget);
      break;
    case pff_type::check_box:
      filler = std::make_unique<CPFF_CheckBox>(reader, widget);
      break;
    case pff_type::radio_button:
      filler = std::make_unique<CPFF_RadioButton>(reader, widget);
      break;
    case pff_type::combo_box:
      filler = std::make_unique<CPFF_ComboBox>(reader, widget);
      break;
    case pff_type::list_box:
      filler = std::make_unique<CPFF_ListBox>(reader, widget);
      break;
    case pff_type::text:
      filler = std::make_unique<CPFF_TextField>(reader, widget);
      break;
    // The types unknown and signature end up here, as does any other number, and leave the filler
    // null.
    default:
      break;
  }
  if (!filler) return nullptr;
  // The plain pointer is taken before the move, since the unique_ptr is null once the map has
  // taken it over.
  CPFF_FormField* made = filler.get();
  fillers.emplace(widget, std::move(filler));
  return made;
}

// A filler is not made just for this notice; one made later, on demand, does not get it.
void CPFF_FormFiller::OnWidgetCreated(CRF_Widget* widget) {
  if (CPFF_FormField* filler = GetFieldFiller(widget, false)) filler->OnWidgetCreated(widget);
}

void CPFF_FormFiller::OnWidgetReleased(CRF_Widget* widget) {
  auto it = fillers.find(widget);
  if (it == fillers.end()) return;
  // The filler leaves the map before it is told of the release, so a lookup during the steps below
  // no longer finds it, while this local pointer keeps it alive.
  std::unique_ptr<CPFF_FormField> filler = std::move(it->second);
  fillers.erase(it);
  filler->OnWidgetReleased(widget);
  // The field-select tool's picks hold fillers; a released one leaves them.
  if (CRF_Document* document = widget->GetDocument()) document->RemovePendingFieldFiller(filler.get());
  // A script of this filler's own event may have removed the widget: the
  // filler is still on the stack and goes when the event returns.
  filler->DestroyAllWindows();
  // Done after the windows are destroyed, so the filler still has its widget while they go. From
  // here on GetWidget answers null, which tells code still running in the filler to leave the
  // widget alone.
  filler->MarkReleased();
  retired.push_back(std::move(filler));
  // Outside any event no filler code is on the stack, so the filler is freed at once. Otherwise
  // the last Busy guard does it.
  if (depth == 0) retired.clear();
}

// Looks up only; null means that no filler has been made for this widget yet.
IRF_WidgetFiller* CPFF_FormFiller::FindFieldFiller(CRF_Widget* widget) { return GetFieldFiller(widget, false); }

// Tells whether the widget survived a script. It looks the pointer up in the page view's
// annotation list and reads nothing from the widget itself, so it has to come before any further
// use of the widget. A null page view answers false.
bool CPFF_FormFiller::IsWidgetOnPageView(CRF_PageView* pageView, CRF_Widget* widget) {
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  return list && widget && list->GetAnnots().contains(widget);
}

// The document's current annotation and the widget's own flag must agree; either one alone does
// not count as having the focus.
bool CPFF_FormFiller::IsFocusWidget(CRF_Widget* widget) const {
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  return document && document->GetCurrentAnnot() == widget && widget->focused;
}

void CPFF_FormFiller::RepaintViews(CRF_Widget* widget) {
  if (CRF_Document* document = widget ? widget->GetDocument() : nullptr) document->UpdateAllPageViews();
}

// Brings the window up to date after a script. Say the counters were 3 and 5 before it: 3
// afterwards for the appearance means nothing to do; 4 and 5 recreate the window and restore the
// edited state; 4 and 6 recreate it without restoring, because the script gave the field a new
// value.
void CPFF_FormFiller::AfterScript(CRF_PageView* pageView, CRF_Widget* widget, int appearanceAge, int valueAge) {
  if (widget->appearanceResetCount == appearanceAge) return;
  if (CPFF_FormField* filler = GetFieldFiller(widget, false))
    filler->RecreateWindow(pageView, widget->valueAppearanceCount == valueAge);
}

// Runs one widget action and answers whether the widget is still on the page view. False tells the
// caller to stop using the widget. True also covers the cases where nothing ran: no such action,
// or another action already running.
bool CPFF_FormFiller::RunTrigger(CRF_PageView* pageView, CRF_Widget* widget, int trigger, uint32_t modifiers) {
  if (reentry || !widget->GetAAction(trigger)) return true;
  reentry = 1;
  // Read before the action, since the script itself may raise the counters.
  const Ages ages = AgesOf(widget);
  CRF_FieldEventData data;
  data.rc = true;
  data.willCommit = false;
  data.shift = (modifiers & pff_mod::shift) != 0;
  data.modifier = (modifiers & pff_mod::control) != 0;
  data.control = widget->GetFormControl();
  widget->RunTriggerAction(trigger, data, pageView);
  // Cleared before the early return below; left set, it would block the actions of every later
  // event.
  reentry = 0;
  if (!IsWidgetOnPageView(pageView, widget)) return false;
  AfterScript(pageView, widget, ages.appearance, ages.value);
  return true;
}

// ---------------------------------------------------------------- pointer

void CPFF_FormFiller::GetViewRect(vl_rect& rect, CRF_PageView* pageView, CRF_Widget* widget) {
  // An existing filler decides the rectangle. Without one the widget's page rectangle is converted
  // to device space, and none is created just to measure.
  if (CPFF_FormField* filler = GetFieldFiller(widget, false)) return filler->GetViewRect(rect, pageView, widget);
  rect = vl_rect();
  if (!pageView || !widget) return;
  vl_float_rect area;
  widget->GetRect(area);
  rect = pageView->PageToDeviceRect(area);
  // One unit is added on each side: left 10, top 20, right 110, bottom 40 becomes 9, 19, 111, 41.
  rect.left -= 1;
  rect.top -= 1;
  rect.right += 1;
  rect.bottom += 1;
}

bool CPFF_FormFiller::OnMouseMove(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) {
  Busy busy(*this);
  // Moving over a widget is enough to create its filler. Double clicks and the wheel use an
  // existing one and answer false without it.
  CPFF_FormField* filler = GetFieldFiller(widget, true);
  return filler && filler->OnMouseMove(pageView, widget, modifiers, x, y);
}

bool CPFF_FormFiller::OnLeftButtonDblClk(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x,
                                         int y) {
  Busy busy(*this);
  CPFF_FormField* filler = GetFieldFiller(widget, false);
  return filler && filler->OnLeftButtonDblClk(pageView, widget, modifiers, x, y);
}

bool CPFF_FormFiller::OnRightButtonDblClk(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x,
                                          int y) {
  Busy busy(*this);
  CPFF_FormField* filler = GetFieldFiller(widget, false);
  return filler && filler->OnRightButtonDblClk(pageView, widget, modifiers, x, y);
}

bool CPFF_FormFiller::OnMouseWheel(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int delta, int x,
                                   int y) {
  Busy busy(*this);
  CPFF_FormField* filler = GetFieldFiller(widget, false);
  return filler && filler->OnMouseWheel(pageView, widget, modifiers, delta, x, y);
}

void CPFF_FormFiller::OnMouseEnter(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers) {
  Busy busy(*this);
  if (!widget) return;
  if (CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr) view->Invalidate(nullptr);
  // The action comes before the filler, because its script may remove the widget; the filler is
  // then not looked up or created again.
  if (!RunTrigger(pageView, widget, kEnter, modifiers)) return;
  if (CPFF_FormField* filler = GetFieldFiller(widget, true)) filler->OnMouseEnter(pageView, widget, modifiers);
}

void CPFF_FormFiller::OnMouseExit(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers) {
  Busy busy(*this);
  if (!widget) return;
  if (CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr) view->Invalidate(nullptr);
  if (!RunTrigger(pageView, widget, kExit, modifiers)) return;
  // Leaving needs no new filler: one that does not exist has no hover state to end.
  if (CPFF_FormField* filler = GetFieldFiller(widget, false)) filler->OnMouseExit(pageView, widget, modifiers);
}

// The order matters: take the focus, check that widget and focus are still there, let the filler
// handle the press, then run the button-down action. A press the filler refuses runs no action.
bool CPFF_FormFiller::OnLeftButtonDown(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) {
  Busy busy(*this);
  if (!widget) return false;
  CRF_Document* document = widget->GetDocument();
  if (document && !IsFocusWidget(widget)) document->SetFocusAnnot(widget);
  // Taking the focus runs scripts that may remove the widget, or refuse the
  // focus: a field without it is not edited (its edit window would keep a
  // keyboard focus the document does not know of).
  if (!IsWidgetOnPageView(pageView, widget)) return false;
  if (document && !IsFocusWidget(widget)) return false;
  CPFF_FormField* filler = GetFieldFiller(widget, true);
  if (!filler || !filler->OnLeftButtonDown(pageView, widget, modifiers, x, y)) return false;
  // The answer is ignored on purpose of the return value below: the filler has already handled the
  // press, so the event counts as used even if the action removed the widget.
  RunTrigger(pageView, widget, kDown, modifiers);
  return true;
}

bool CPFF_FormFiller::OnLeftButtonUp(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) {
  Busy busy(*this);
  CPFF_FormField* filler = GetFieldFiller(widget, false);
  if (!filler) return false;
  // Kept before the check below, because the filler's own handling can already run scripts.
  bool answer = filler->OnLeftButtonUp(pageView, widget, modifiers, x, y);
  // The release may have committed and run scripts that removed the widget.
  if (!IsWidgetOnPageView(pageView, widget)) return true;
  // The button-up action needs both a release the filler accepted and a widget that still has the
  // focus.
  if (answer && IsFocusWidget(widget)) {
    bool reset = false, exit = false;
    RunButtonUpAction(widget, pageView, modifiers, reset, exit);
    if (exit) answer = true;
  }
  return answer;
}

bool CPFF_FormFiller::OnRightButtonDown(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x,
                                        int y) {
  Busy busy(*this);
  // A field with a value picker gets no context menu.
  if (!widget || CRF_Widget::HasValuePicker(widget)) return false;
  CRF_Document* document = widget->GetDocument();
  if (document && !IsFocusWidget(widget)) document->SetFocusAnnot(widget);
  if (!IsWidgetOnPageView(pageView, widget)) return false;
  // Created on demand as for the left button, because a right click can be the first event a
  // widget gets.
  CPFF_FormField* filler = GetFieldFiller(widget, true);
  return filler && filler->OnRightButtonDown(pageView, widget, modifiers, x, y);
}

bool CPFF_FormFiller::OnRightButtonUp(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) {
  Busy busy(*this);
  // The same test as on the press, so that a release is not handled where its press was turned
  // away.
  if (!widget || CRF_Widget::HasValuePicker(widget)) return false;
  CPFF_FormField* filler = GetFieldFiller(widget, false);
  return filler && filler->OnRightButtonUp(pageView, widget, modifiers, x, y);
}

void CPFF_FormFiller::RunButtonUpAction(CRF_Widget* widget, CRF_PageView* pageView, uint32_t, bool& reset,
                                        bool& exit) {
  // Both flags are only ever raised here and stay untouched on the early returns, so the caller
  // has to pass them in as false.
  if (reentry || !widget) return;
  CRF_InterForm* form = widget->GetInterForm();
  // A missing form gives an empty script, which ends the call just below.
  const vl_widestring script = form ? form->GetControlScript(widget->GetFormControl(), kUp) : vl_widestring();
  if (script.is_empty()) return;
  reentry = 1;
  const Ages ages = AgesOf(widget);
  PostScript(pageView, widget, kUp, script);
  reentry = 0;
  if (!IsWidgetOnPageView(pageView, widget)) {
    exit = true;
    return;
  }
  if (widget->appearanceResetCount != ages.appearance) {
    AfterScript(pageView, widget, ages.appearance, ages.value);
    reset = true;
  }
}

// ---------------------------------------------------------------- focus

bool CPFF_FormFiller::OnSetFocus(CRF_Widget* widget) {
  // Answers whether the widget may go on with the focus. First its focus action runs, then the
  // document's focus is compared with what it was before, and last the filler is asked. False
  // comes from a removed widget, a focus that moved, or a filler that refused.
  Busy busy(*this);
  if (!widget) return true;
  CRF_Document* document = widget->GetDocument();
  CRF_Annot* focusBefore = document ? document->GetCurrentAnnot() : nullptr;
  // The action is skipped inside another action, and when the focus is being given back to this
  // widget after its own action had taken it away.
  if (!reentry && widget != givingFocusBack && widget->GetAAction(kFocus)) {
    reentry = 1;
    const Ages ages = AgesOf(widget);
    CRF_FieldEventData data;
    data.control = widget->GetFormControl();
    // The filler is created before the action runs, as it supplies both the page view and the
    // event data for it.
    CPFF_FormField* filler = GetFieldFiller(widget, true);
    CRF_PageView* pageView = filler ? filler->GetCurPageView() : nullptr;
    if (filler) {
      filler->GetActionData(pageView, kFocus, data);
      widget->RunTriggerAction(kFocus, data, pageView);
    }
    reentry = 0;
    // Without a filler no action ran, so there is nothing to check or refresh.
    if (filler) {
      if (!IsWidgetOnPageView(pageView, widget)) return false;
      AfterScript(pageView, widget, ages.appearance, ages.value);
    }
  }
  // With this widget focused before: still focused goes on below; no focus at all is given back;
  // another annotation focused answers false. If the focus was not on this widget beforehand, any
  // change answers false.
  if (document && document->GetCurrentAnnot() != focusBefore) {
    // The action only took the focus away, as a box it opens does (a script
    // alert removes the focus): the user came to this field, so once the
    // box is closed the field gets the focus back, without its action
    // running again. An action that moved the focus elsewhere keeps it there.
    if (document->GetCurrentAnnot() || focusBefore != widget || givingFocusBack) return false;
    // While this is set, a nested OnSetFocus for the widget skips the action and does not try to
    // give the focus back a second time, so the two calls cannot go on calling each other.
    givingFocusBack = widget;
    document->SetFocusAnnot(widget);
    givingFocusBack = nullptr;
    // Setting the focus can fail, so the answer is the state actually reached.
    return IsFocusWidget(widget);
  }
  if (CPFF_FormField* filler = GetFieldFiller(widget, true)) {
    if (!filler->OnSetFocus(widget)) return false;
  }
  if (document) document->UpdateAllPageViews();
  return true;
}

bool CPFF_FormFiller::OnKillFocus(CRF_Widget* widget) {
  Busy busy(*this);
  CPFF_FormField* filler = GetFieldFiller(widget, false);
  if (!filler) return true;
  // Fetched before the filler ends its editing, because the blur action below still needs it.
  CRF_PageView* pageView = filler->GetCurPageView();
  // The filler can refuse to let go. The blur action then does not run, and the caller gets false.
  if (!filler->OnKillFocus(widget)) return false;
  CRF_Document* document = widget->GetDocument();
  if (document) document->UpdateAllPageViews();
  // When the focus is lost through a running action, the filler has finished its part but the blur
  // action is left out.
  if (reentry) return true;
  CRF_InterForm* form = widget->GetInterForm();
  const vl_widestring script = form ? form->GetControlScript(widget->GetFormControl(), kBlur) : vl_widestring();
  // Read after the filler's own handling, so the comparison at the end covers only what the blur
  // action did to the focus.
  CRF_Annot* focusBefore = document ? document->GetCurrentAnnot() : nullptr;
  if (!script.is_empty()) {
    PostScript(pageView, widget, kBlur, script);
  } else if (pdf_object_dictionary* action = widget->GetAAction(kBlur);
             action && pdf_action(action).get_type() != pdf_action::javascript) {
    // A blur action of another kind (reset or submit the form, a named
    // action, ...) has no script to post: it runs now, as the other
    // triggers' actions do. A script action stays off when the reader's
    // embedded scripts are.
    RunTrigger(pageView, widget, kBlur, 0);
  } else {
    // No blur action to run, or one made of a script that is switched off: the focus is simply
    // gone, and the checks below do not apply.
    return true;
  }
  if (!IsWidgetOnPageView(pageView, widget)) return false;
  if (document && document->GetCurrentAnnot() != focusBefore) return false;
  return true;
}

void CPFF_FormFiller::OnSelected(CRF_Widget* widget) { RepaintViews(widget); }

void CPFF_FormFiller::OnDeselected(CRF_Widget* widget) { RepaintViews(widget); }

// ---------------------------------------------------------------- keys

bool CPFF_FormFiller::OnKeyDown(CRF_Widget* widget, uint32_t key, uint32_t modifiers) {
  Busy busy(*this);
  // Keys go to the focused widget alone, and to an existing filler; a key press does not create
  // one.
  if (!IsFocusWidget(widget)) return false;
  CPFF_FormField* filler = GetFieldFiller(widget, false);
  return filler && filler->OnKeyDown(widget, key, modifiers);
}

bool CPFF_FormFiller::OnChar(CRF_Widget* widget, uint32_t ch, uint32_t modifiers) {
  Busy busy(*this);
  if (!IsFocusWidget(widget)) return false;
  // Tab moves between fields in the view; it never reaches a window.
  if (ch == pff_key::tab) return true;
  CPFF_FormField* filler = GetFieldFiller(widget, false);
  return filler && filler->OnChar(widget, ch, modifiers);
}

void CPFF_FormFiller::Draw(CRF_PageView* pageView, CRF_Widget* widget, vl_render_device* device,
                           const vl_matrix* matrix) {
  // The widget with its field-state tints, images and outlines.
  PFF_DrawWidget(this, pageView, widget, device, matrix);
}

// ---------------------------------------------------------------- edit commands

CPFF_FormField* CPFF_FormFiller::FocusFiller(CRF_Document* document, CRF_Widget* widget) {
  // Gate for the edit commands below. The widget has to have the focus and belong to the given
  // document; otherwise the Can... questions answer false and the commands do nothing.
  if (!document || !widget || !IsFocusWidget(widget) || widget->GetDocument() != document) return nullptr;
  return GetFieldFiller(widget, false);
}

bool CPFF_FormFiller::CanSelectAll(CRF_Document* document, CRF_Widget* widget) {
  CPFF_FormField* filler = FocusFiller(document, widget);
  return filler && filler->CanSelectAll(document);
}
void CPFF_FormFiller::SelectAll(CRF_Document* document, CRF_Widget* widget) {
  if (CPFF_FormField* filler = FocusFiller(document, widget)) filler->SelectAll(document);
}
bool CPFF_FormFiller::CanDelete(CRF_Document* document, CRF_Widget* widget) {
  CPFF_FormField* filler = FocusFiller(document, widget);
  return filler && filler->CanDelete(document);
}
void CPFF_FormFiller::DeleteSelection(CRF_Document* document, CRF_Widget* widget) {
  if (CPFF_FormField* filler = FocusFiller(document, widget)) filler->DeleteSelection(document);
}
bool CPFF_FormFiller::CanCopy(CRF_Document* document, CRF_Widget* widget) {
  CPFF_FormField* filler = FocusFiller(document, widget);
  return filler && filler->CanCopy(document);
}
void CPFF_FormFiller::Copy(CRF_Document* document, CRF_Widget* widget) {
  if (CPFF_FormField* filler = FocusFiller(document, widget)) filler->Copy(document);
}
bool CPFF_FormFiller::CanCut(CRF_Document* document, CRF_Widget* widget) {
  CPFF_FormField* filler = FocusFiller(document, widget);
  return filler && filler->CanCut(document);
}
void CPFF_FormFiller::Cut(CRF_Document* document, CRF_Widget* widget) {
  if (CPFF_FormField* filler = FocusFiller(document, widget)) filler->Cut(document);
}
void CPFF_FormFiller::Deselect(CRF_Document* document, CRF_Widget* widget) {
  if (CPFF_FormField* filler = FocusFiller(document, widget)) filler->Deselect(document);
}

bool CPFF_FormFiller::CanPaste(CRF_Document* document) {
  // Paste gets no widget, so the document's current annotation is used. One that is no widget
  // turns into null here, and FocusFiller refuses it.
  auto* widget = document ? dynamic_cast<CRF_Widget*>(document->GetCurrentAnnot()) : nullptr;
  CPFF_FormField* filler = FocusFiller(document, widget);
  return filler && filler->CanPaste(document);
}

void CPFF_FormFiller::Paste(CRF_Document* document) {
  auto* widget = document ? dynamic_cast<CRF_Widget*>(document->GetCurrentAnnot()) : nullptr;
  if (CPFF_FormField* filler = FocusFiller(document, widget)) filler->Paste(document);
}

void CPFF_FormFiller::DeselectAnnot(CRF_Document* document) {
  if (document) document->SelectAnnot(nullptr);
}

// ---------------------------------------------------------------- keystroke and validate

void CPFF_FormFiller::OnKeyStrokeCommit(CRF_Widget* widget, CRF_PageView* pageView, uint32_t modifiers, bool& rc,
                                        bool& exit) {
  // With no keystroke action, or inside another action, rc and exit keep the caller's values, so
  // they have to be initialised before the call.
  if (reentry || !widget || !widget->GetAAction(kKeystroke)) return;
  reentry = 1;
  CRF_FieldEventData data;
  data.rc = true;
  // Tells the script that this is the final check of the whole value. OnBeforeKeyStroke runs the
  // same action with false for a single edit.
  data.willCommit = true;
  data.shift = (modifiers & pff_mod::shift) != 0;
  data.modifier = (modifiers & pff_mod::control) != 0;
  data.control = widget->GetFormControl();
  if (CPFF_FormField* filler = GetFieldFiller(widget, false)) {
    filler->GetActionData(pageView, kKeystroke, data);
    filler->SaveEditState(pageView);
  }
  // Copied before the script runs, because the script may change data.value. The copy is the text
  // that was checked.
  const vl_widestring entered = data.value;
  widget->RunTriggerAction(kKeystroke, data, pageView);
  rc = data.rc;
  exit = !IsWidgetOnPageView(pageView, widget);
  reentry = 0;
  // The text passed its keystroke-commit script here: storing it must not
  // run that script once more.
  if (rc && !exit)
    if (CRF_InterForm* form = widget->GetInterForm()) {
      // Field and value are recorded together, so the pass holds for this text in this field. A
      // refused value, or a widget that is gone, leaves the earlier record as it is.
      form->keystrokeCommittedField = widget->GetFormField();
      form->keystrokeCommittedValue = entered;
    }
}

void CPFF_FormFiller::OnValidate(CRF_Widget* widget, CRF_PageView* pageView, uint32_t modifiers, bool& rc,
                                 bool& exit) {
  if (reentry || !widget) return;
  CRF_InterForm* form = widget->GetInterForm();
  pdf_formfield* field = widget->GetFormField();
  const vl_widestring script = form && field ? form->GetFieldScript(field, kValidate) : vl_widestring();
  // Also ends the call when the form or the field is null, since the script is then empty. The
  // code below relies on this when it uses both without a test.
  if (script.is_empty()) return;
  reentry = 1;
  CRF_FieldEventData data;
  data.rc = true;
  data.shift = (modifiers & pff_mod::shift) != 0;
  data.modifier = (modifiers & pff_mod::control) != 0;
  data.control = widget->GetFormControl();
  if (CPFF_FormField* filler = GetFieldFiller(widget, false)) {
    filler->GetActionData(pageView, kValidate, data);
    filler->SaveEditState(pageView);
  }
  const vl_widestring entered = data.value;
  // Without an action handler no script runs, data.rc stays true, and the value counts as
  // accepted.
  if (CRF_ActionHandler* handler = RF_GetActionHandler())
    handler->RunFieldJavaScript(widget->GetDocument(), field, kValidate, data, script);
  rc = data.rc;
  exit = !IsWidgetOnPageView(pageView, widget);
  reentry = 0;
  // The text passed its validate script here: storing it must not run that
  // script once more (an alert in it would show twice).
  if (rc && !exit) {
    form->validatedField = field;
    form->validatedValue = entered;
  }
}

// ---------------------------------------------------------------- window requests

void CPFF_FormFiller::QueryWherePopup(void* windowData, float minHeight, float maxHeight, int32_t& side,
                                      float& height) {
  auto* data = static_cast<CPFF_WindowData*>(windowData);
  // These answers stand when the window data lacks a widget or its page view is gone: side 0 with
  // no height.
  side = 0;
  height = 0;
  if (!data || !data->widget || !data->pageView) return;
  CRF_PageView* pageView = data->pageView.Get();
  CRF_DocView* view = pageView->GetDocView();
  vl_float_rect area;
  if (view) {
    vl_rect client, page;
    view->GetClientRect(client);
    view->GetPageDeviceRect(page, pageView->GetPageIndex());
    // Only the part of the page that shows in the view counts as room, so a pop-up is not placed
    // into a part scrolled out of sight.
    client.intersect(page);
    // Converted to page space, because the widget's rectangle is in page space too.
    area = pageView->DeviceToPageRect(client);
  }
  vl_float_rect rect;
  data->widget->GetRect(rect);
  pdf_formcontrol* control = data->widget->GetFormControl();
  // The remainder keeps its sign in C++, so -90 stays -90 and becomes 270 below, which selects
  // case 3; 450 becomes 90 and selects case 1.
  int rotation = control ? control->get_rotation() % 360 : 0;
  if (rotation < 0) rotation += 360;
  float below = 0, above = 0;
  switch (rotation / 90) {
    case 1:
      below = rect.left - area.left;
      above = area.right - rect.right;
      break;
    case 2:
      below = area.top - rect.top;
      above = rect.bottom - area.bottom;
      break;
    case 3:
      below = area.right - rect.right;
      above = rect.left - area.left;
      break;
    default:
      // Page space has y growing upwards. With the visible area from 0 to 800 and a widget from
      // 100 to 120, there is 100 below and 680 above.
      below = rect.bottom - area.bottom;
      above = area.top - rect.top;
      break;
  }
  // The height aimed for. A maximum of 100 is used as it is; a maximum of 300 gives 140 with a
  // minimum of 30, and 200 with a minimum of 200.
  float limit = maxHeight;
  if (maxHeight > 140) limit = minHeight > 140 ? minHeight : 140;
  // Side 0, below, is preferred when the height fits there, then side 1. With a limit of 140: 200
  // below gives side 0 and 140; 60 below and 200 above gives side 1 and 140; 60 below and 90 above
  // gives side 1 and a height cut to 90. Equal room goes below.
  if (below > limit) {
    side = 0;
    height = limit;
  } else if (above > limit) {
    side = 1;
    height = limit;
  } else if (above > below) {
    side = 1;
    height = above;
  } else {
    side = 0;
    height = below;
  }
}

void CPFF_FormFiller::OnBeforeKeyStroke(bool, void* windowData, uint32_t modifiers, const vl_widestring& change,
                                        const vl_widestring& changeEx, int32_t selStart, int32_t selEnd,
                                        bool keyDown, bool& rc, bool& exit) {
  Busy busy(*this);
  auto* data = static_cast<CPFF_WindowData*>(windowData);
  if (!data || !data->widget || !data->pageView) return;
  CRF_Widget* widget = data->widget;
  CRF_PageView* pageView = data->pageView.Get();
  // With no action to run, rc is left alone and the window carries on with the edit itself. exit
  // is still raised if the widget has gone.
  if (reentry || !widget->GetAAction(kKeystroke)) {
    if (!IsWidgetOnPageView(pageView, widget)) exit = true;
    return;
  }
  reentry = 1;
  const Ages ages = AgesOf(widget);
  CRF_FieldEventData event;
  event.rc = true;
  event.willCommit = false;
  event.change = change;
  event.changeEx = changeEx;
  event.selStart = selStart;
  event.selEnd = selEnd;
  event.keyDown = keyDown;
  event.control = widget->GetFormControl();
  CPFF_FormField* filler = GetFieldFiller(widget, false);
  if (filler) {
    // Called after the edit's own data is filled in, so that the filler can complete the event
    // from the window's state.
    filler->GetActionData(pageView, kKeystroke, event);
    // Saved before the script runs, so that a refused edit can be put back further down.
    filler->SaveEditState(pageView);
  }
  const int ran = widget->RunTriggerAction(kKeystroke, event, pageView);
  reentry = 0;
  if (!IsWidgetOnPageView(pageView, widget)) {
    exit = true;
    return;
  }
  // If no action ran, or there is no filler to apply the result, rc stays as the caller set it.
  if (!ran || !filler) return;
  if (widget->appearanceResetCount != ages.appearance) {
    filler->RecreateWindow(pageView, widget->valueAppearanceCount == ages.value);
    // The window that reported the keystroke may have been replaced just now, so its handler is
    // told to stop.
    exit = true;
  }
  // An accepted edit is applied from the event, including what the script changed in it; a refused
  // one restores the state saved before.
  if (event.rc)
    filler->SetActionData(pageView, kKeystroke, event);
  else
    filler->RestoreEditState(pageView);
  // The filler applied (or refused) the edit itself.
  rc = false;
  // The script moved the focus away, so the edit is committed now instead of waiting for further
  // input, and the window is told to stop.
  if (!IsFocusWidget(widget)) {
    filler->CommitData(pageView, modifiers);
    exit = true;
  }
}

void CPFF_FormFiller::OnListSelectionChanged(bool fromEdit, void* windowData, bool& exit) {
  Busy busy(*this);
  auto* data = static_cast<CPFF_WindowData*>(windowData);
  // Changes that come from the edit part are left out. The rest reach the filler, which decides
  // whether a new selection is committed at once and may raise exit.
  if (fromEdit || !data || !data->widget) return;
  if (CPFF_FormField* filler = GetFieldFiller(data->widget, false)) filler->CommitOnSelChange(exit);
}

// ---------------------------------------------------------------- undo and page views

void CPFF_FormFiller::OnBeforeUndoRedo(IRF_UndoItem* item) {
  Busy busy(*this);
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  if (!document) return;
  auto* widget = dynamic_cast<CRF_Widget*>(document->GetCurrentAnnot());
  // Only a focused widget with an existing filler can have editing to end; in all other cases the
  // focus is just dropped.
  CPFF_FormField* filler = widget && widget->focused ? GetFieldFiller(widget, false) : nullptr;
  CRF_DocView* view = document->GetDocView();
  CRF_PageView* pageView = view ? view->GetCurrentPageView() : nullptr;
  if (filler && pageView) {
    // A typing step of the focused window is undone by that window's own
    // engine: the window has to stay.
    if (auto* typing = dynamic_cast<CPFF_EditUndoItem*>(item)) {
      CPDW_Wnd* edit = typing->GetEdit();
      // The edit of a typing step may be a child of the filler's window, so the search goes up
      // through the parents. The window is looked up without creating one; if there is none,
      // nothing matches and editing ends below.
      for (CPDW_Wnd* window = edit; window; window = window->GetParentWindow())
        if (window == filler->GetWindow(pageView, false)) return;
    }
    // The window is dropped as well, so the next use builds a new one from whatever the undo or
    // redo leaves behind.
    filler->EndEdit(pageView, true);
  }
  // Reached without a filler too, so the focus is taken from an annotation of any kind before the
  // step is applied.
  document->SetFocusAnnot(nullptr);
}

void CPFF_FormFiller::OnPageViewGone(CRF_PageView* pageView) {
  // Each filler drops its window for this page view, while the fillers themselves stay for other
  // views. Nothing called here may release a widget, as that would erase from the map during the
  // loop.
  for (auto& [widget, filler] : fillers) filler->DestroyWindowOf(pageView);
}
