// The button fillers: hover and pressed tracking with push highlighting,
// and the check-box, radio-button and push-button behaviour.
#include "reader/framework/widgets/filler/cpff_button.h"

#include <QObject>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/cpff_undo.h"
#include "reader/framework/widgets/filler/pff_field_values.h"
#include "reader/framework/widgets/wnd/pdw_controls.h"

namespace {

// The one highlighting mode in which hover and press change the appearance.
constexpr int kPushHighlighting = 3;  // "H" /P

bool IsActivationKey(uint32_t ch) { return ch == pff_key::space || ch == pff_key::ret || ch == pff_key::enter; }

bool IsFocusWidget(CRF_Widget* widget) {
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  // Being the document's current annotation is not enough; the widget must carry its own focus
  // mark as well.
  return document && document->GetCurrentAnnot() == widget && widget->focused;
}

vl_widestring Wide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

}  // namespace

// ---------------------------------------------------------------- base

void CPFF_Button::OnMouseEnter(CRF_PageView* pageView, CRF_Widget*, uint32_t) {
  hover = 1;
  InvalidateView(pageView);
}

// pressed is left set. A check box released after losing editing this way clears pressed and
// repaints but keeps its state.
void CPFF_Button::OnMouseExit(CRF_PageView* pageView, CRF_Widget*, uint32_t) {
  hover = 0;
  // A press that leaves a widget without focus before its release does not
  // toggle it.
  if (!IsFocusWidget(widget)) editing = 0;
  InvalidateView(pageView);
}

bool CPFF_Button::OnLeftButtonDown(CRF_PageView* pageView, CRF_Widget*, uint32_t, int, int) {
  pressed = 1;
  // The release and PassChar look at this flag; without it neither acts on the button's window.
  editing = 1;
  InvalidateView(pageView);
  return true;
}

bool CPFF_Button::OnMouseMove(CRF_PageView*, CRF_Widget*, uint32_t, int, int) {
  if (IRF_SystemHandler* system = GetSystemHandler()) system->SetCursor(7);
  return true;
}

// Returns 2 for Down, 1 for Rollover and 0 for the normal appearance. Pressed and hovered without
// a Down appearance, a check box gives 0, while a push button that has a Rollover one gives 1.
int CPFF_Button::AppearanceMode() {
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  if (!control || control->get_highlighting_mode() != kPushHighlighting) return 0;
  const bool push = widget->GetFieldType() == pff_type::push_button;
  if (pressed) {
    if (widget->HasAppearanceForMode(2)) return 2;
    // A push button without a Down appearance falls to its Rollover one.
    if (!push) return 0;
  }
  if (hover && widget->HasAppearanceForMode(1)) return 1;
  return 0;
}

bool CPFF_Button::PassChar(uint32_t ch, uint32_t modifiers) {
  if (!editing) return false;
  // The window is only looked up, not created, so a character without a window is reported as
  // unhandled.
  CPDW_Wnd* window = GetWindow(GetCurPageView(), false);
  return window && window->OnChar(static_cast<int32_t>(ch), modifiers);
}

// True means the caller may go on. A missing form filler, a reset or exit asked for by the action,
// or the release of this object while it ran all give false.
bool CPFF_Button::RunActivation(CRF_PageView* pageView, uint32_t modifiers) {
  CPFF_FormFiller* filler = GetFormFiller();
  if (!filler) return false;
  bool reset = false, exit = false;
  filler->RunButtonUpAction(widget, pageView, modifiers, reset, exit);
  return !reset && !exit && !IsReleased();
}

void CPFF_Button::Draw(CRF_PageView*, CRF_Widget*, vl_render_device* device, const vl_matrix* matrix) {
  if (widget) widget->PaintAppearance(device, matrix, AppearanceMode(), nullptr);
}

void CPFF_Button::DrawInactive(CRF_PageView* pageView, CRF_Widget* annot, vl_render_device* device,
                               const vl_matrix* matrix) {
  Draw(pageView, annot, device, matrix);
}

// ---------------------------------------------------------------- check box

CPDW_Wnd* CPFF_CheckBox::CreateWindow(const PDW_CreateParam& param, CRF_PageView*) {
  auto* window = new CPDW_CheckBox;
  window->Create(param);
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  // The window starts from the field's state, so IsValueChanged sees no difference until the user
  // flips it. A missing control counts as unchecked.
  window->SetCheck(control && control->is_checked());
  return window;
}

CPDW_CheckedButton* CPFF_CheckBox::CheckedWindow(CRF_PageView* pageView, bool create) {
  // The cast gives null for no window and for a window of another kind, so callers test the
  // result.
  return dynamic_cast<CPDW_CheckedButton*>(GetWindow(pageView, create));
}

bool CPFF_CheckBox::CommitChecked(CRF_PageView* pageView, uint32_t modifiers) {
  if (CommitData(pageView, modifiers)) return true;
  // Refused: the window shows the field's state again instead of the flip
  // that was not saved (it would otherwise be committed again at focus loss).
  if (!IsReleased()) {
    pdf_formcontrol* control = widget->GetFormControl();
    if (CPDW_CheckedButton* window = CheckedWindow(pageView, false)) window->SetCheck(control && control->is_checked());
  }
  return false;
}

bool CPFF_CheckBox::OnLeftButtonUp(CRF_PageView* pageView, CRF_Widget*, uint32_t modifiers, int, int) {
  // A release whose press did not start on this check box is not handled.
  if (!pressed) return false;
  pressed = 0;
  InvalidateView(pageView);
  if (editing) {
    CPDW_CheckedButton* window = CheckedWindow(pageView, true);
    // The flip exists only in the window until SaveValue writes it to the field; a refused commit
    // takes it back.
    if (window) window->SetCheck(!window->IsChecked());
    if (!CommitChecked(pageView, modifiers)) return false;
    // Committing can release this object, and then the click is no longer reported.
    if (IsReleased()) return true;
    ReportFieldClicked();
  }
  return true;
}

bool CPFF_CheckBox::OnKeyDown(CRF_Widget* annot, uint32_t key, uint32_t modifiers) {
  // The character event of these keys does the work.
  if (IsActivationKey(key)) return true;
  return CPFF_FormField::OnKeyDown(annot, key, modifiers);
}

bool CPFF_CheckBox::OnChar(CRF_Widget*, uint32_t ch, uint32_t modifiers) {
  if (!IsActivationKey(ch)) return PassChar(ch, modifiers);
  CRF_PageView* pageView = GetCurPageView();
  // The field's action runs before the toggle. When it stops the sequence, the key counts as
  // handled and the box keeps its state.
  if (!RunActivation(pageView, modifiers)) return true;
  if (editing) {
    if (CPDW_CheckedButton* window = CheckedWindow(pageView, false)) {
      // The window toggles on Space; Return and Enter toggle the same way.
      if (ch == pff_key::space)
        window->OnChar(static_cast<int32_t>(ch), modifiers);
      else if (!window->IsReadOnly())
        window->SetCheck(!window->IsChecked());
    }
  }
  if (!CommitChecked(pageView, modifiers)) return false;
  if (!IsReleased()) ReportFieldClicked();
  return true;
}

bool CPFF_CheckBox::IsValueChanged(CRF_PageView* pageView) {
  CPDW_CheckedButton* window = CheckedWindow(pageView, false);
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  // Without a window or a control there is nothing to compare, and the value counts as unchanged.
  return window && control && window->IsChecked() != control->is_checked();
}

void CPFF_CheckBox::SaveValue(CRF_PageView* pageView) {
  CPDW_CheckedButton* window = CheckedWindow(pageView, false);
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!window || !control || !field) return;
  const bool oldChecked = control->is_checked();
  const bool newChecked = window->IsChecked();
  pdf_object_dictionary* previous = nullptr;
  if (newChecked) {
    // Looks for the control of this field that is checked now, and must run before PFF_SetCheck,
    // which may clear it. When B is checked while A was on, previous is A's dictionary, and the
    // undo item receives it. Unchecking leaves previous null.
    for (int32_t i = 0; i < field->count_controls(); ++i) {
      pdf_formcontrol* other = field->get_control(i);
      if (other && other->is_checked()) {
        previous = other->get_widget();
        break;
      }
    }
  }
  // A refused change neither marks the form as modified nor adds an undo step.
  if (!PFF_SetCheck(widget, newChecked)) return;
  PFF_SetFormModified(widget);
  if (CRF_Document* owner = widget->GetDocument())
    owner->AddUndoItem(new CPFF_UndoItem_CheckRadio(reader, widget->GetPageAnnotList(), widget->GetAnnotDict(),
                                                    oldChecked, previous, newChecked));
}

// ---------------------------------------------------------------- radio button

CPDW_Wnd* CPFF_RadioButton::CreateWindow(const PDW_CreateParam& param, CRF_PageView*) {
  auto* window = new CPDW_RadioButton;
  window->Create(param);
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  window->SetCheck(control && control->is_checked());
  return window;
}

bool CPFF_RadioButton::OnLeftButtonUp(CRF_PageView* pageView, CRF_Widget*, uint32_t modifiers, int, int) {
  pressed = 0;
  InvalidateView(pageView);
  if (editing) {
    // The state is set and not flipped, so clicking a checked radio button leaves it checked.
    if (CPDW_CheckedButton* window = CheckedWindow(pageView, true)) window->SetCheck(true);
    if (!CommitChecked(pageView, modifiers)) return false;
    if (!IsReleased()) ReportFieldClicked();
  }
  return true;
}

bool CPFF_RadioButton::OnChar(CRF_Widget*, uint32_t ch, uint32_t modifiers) {
  if (!IsActivationKey(ch)) return PassChar(ch, modifiers);
  CRF_PageView* pageView = GetCurPageView();
  if (!RunActivation(pageView, modifiers)) return true;
  if (editing) {
    if (CPDW_Wnd* window = GetWindow(pageView, false)) window->OnChar(static_cast<int32_t>(ch), modifiers);
  }
  // The window may have handled the character in its own way or not exist yet, so the check is set
  // in any case, creating the window if needed.
  if (CPDW_CheckedButton* window = CheckedWindow(pageView, true)) window->SetCheck(true);
  if (!CommitChecked(pageView, modifiers)) return false;
  if (!IsReleased()) ReportFieldClicked();
  return true;
}

// Clicks and keys in this class only switch a radio button on, so this menu offers the way to
// clear it. It opens only over a window that exists and is checked; otherwise the click is left to
// the caller.
bool CPFF_RadioButton::OnRightButtonUp(CRF_PageView* pageView, CRF_Widget*, uint32_t modifiers, int x, int y) {
  IRF_SystemHandler* system = GetSystemHandler();
  CPDW_CheckedButton* window = CheckedWindow(pageView, false);
  if (!system || !window || !window->IsChecked()) return false;
  RF_PopupMenu* menu = system->CreatePopupMenu();
  if (!menu) return false;
  system->AppendMenuItem(menu, PFF_CMD_CLEAR_RADIO, Wide(QObject::tr("Clear")));
  QWidget* host = pageView && pageView->GetDocView() ? pageView->GetDocView()->GetWidget() : nullptr;
  int screenX = x, screenY = y;
  // The coordinates are converted in place, which is why copies of x and y are used; the menu is
  // placed in screen coordinates.
  system->ClientToScreen(host, screenX, screenY);
  system->SetCursor(0);
  const int32_t chosen = system->TrackPopupMenu(menu, screenX, screenY, host);
  if (chosen == PFF_CMD_CLEAR_RADIO) {
    // The menu ran an event loop: the window may have gone meanwhile.
    if (CPDW_CheckedButton* still = CheckedWindow(pageView, false)) {
      still->SetCheck(false);
      // A refused commit puts the check mark back through CommitChecked.
      CommitChecked(pageView, modifiers);
    }
  }
  // Reached whether or not an entry was chosen, so the menu is freed on both paths.
  system->DestroyMenu(menu);
  return true;
}

// ---------------------------------------------------------------- push button

CPDW_Wnd* CPFF_PushButton::CreateWindow(const PDW_CreateParam& param, CRF_PageView*) {
  auto* window = new CPDW_PushButton;
  window->Create(param);
  return window;
}

bool CPFF_PushButton::OnLeftButtonDown(CRF_PageView* pageView, CRF_Widget*, uint32_t, int, int) {
  pressed = 1;
  editing = 1;
  InvalidateView(pageView);
  return true;
}

bool CPFF_PushButton::OnLeftButtonUp(CRF_PageView* pageView, CRF_Widget*, uint32_t, int, int) {
  pressed = 0;
  InvalidateView(pageView);
  // A push button has no value to save, so the release only reports the click.
  ReportFieldClicked();
  return true;
}

bool CPFF_PushButton::OnChar(CRF_Widget*, uint32_t ch, uint32_t modifiers) {
  CPFF_FormFiller* filler = GetFormFiller();
  // Space and the other characters go to the window through PassChar, and so do Return and Enter
  // when there is no form filler.
  if ((ch == pff_key::ret || ch == pff_key::enter) && filler) {
    bool reset = false, exit = false;
    filler->RunButtonUpAction(widget, GetCurPageView(), modifiers, reset, exit);
    // Unlike RunActivation, a reset alone does not stop the report; only an exit or the release of
    // this object does, and the key then counts as unhandled.
    if (exit || IsReleased()) return false;
    ReportFieldClicked();
    return true;
  }
  return PassChar(ch, modifiers);
}
