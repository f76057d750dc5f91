/*
 * Fills text fields: it creates an edit window for a page view, feeds it keys and clicks, and
 * writes its text back to the field. Typing changes the window alone; SaveValue moves the text
 * into the field, and IsValueChanged decides whether there is anything to save by comparing with
 * the text the window first showed. Focus arrives in two stages: the widget's OnSetFocus focuses
 * the window, whose own report then connects undo and text input. Fields with a date or time
 * format, a configured option list or handwriting are served by the module's pop-ups on mouse
 * release instead.
 */
#include "reader/framework/widgets/filler/cpff_textfield.h"

#include <QDebug>

#include <cmath>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/widgets/filler/cpff_edit_input.h"
#include "reader/framework/widgets/filler/cpff_edit_line.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/cpff_popups.h"
#include "reader/framework/widgets/filler/cpff_text_overflow.h"
#include "reader/framework/widgets/filler/cpff_undo.h"
#include "reader/framework/widgets/filler/pff_field_values.h"
#include "reader/framework/edit/pdw_fontmap.h"
#include "reader/framework/widgets/wnd/pdw_controls.h"

namespace {

// Field flags (Ff) of text fields.
constexpr uint32_t kFfReadOnly = 0x1;
constexpr uint32_t kFfMultiline = 0x1000;
constexpr uint32_t kFfPassword = 0x2000;
constexpr uint32_t kFfDoNotSpellCheck = 0x400000;
constexpr uint32_t kFfDoNotScroll = 0x800000;
constexpr uint32_t kFfComb = 0x1000000;
constexpr uint32_t kFfRichText = 0x2000000;
constexpr int kTriggerKeystroke = pdf_aaction::key_stroke;
constexpr int kTriggerFormat = pdf_aaction::format;

bool Contains(const vl_widestring& text, char16_t unit) {
  const std::u16string units = PDW_ToU16(text);
  return units.find(unit) != std::u16string::npos;
}

// The decimal mark a number or percent format's separator style (its
// second argument) types with: "," for the comma-decimal styles 2 and 3.
char16_t DecimalMarkOf(const vl_widestring& script) {
  // Example: "AFNumber_Format(2, 3, 0)" has 3 after its first comma, so the mark is ","; with 0 or
  // 1 there it is ".". The search starts at the first bracket, so callers first check that the
  // script begins with the format's name.
  const std::u16string units = PDW_ToU16(script);
  const size_t open = units.find(u'(');
  const size_t comma = open == std::u16string::npos ? open : units.find(u',', open);
  // No bracket or no second argument falls back to the point.
  if (comma == std::u16string::npos) return u'.';
  size_t i = comma + 1;
  while (i < units.size() &&
         (units[i] == u' ' || units[i] == u'\t' || units[i] == u'\r' || units[i] == u'\n'))
    ++i;
  // The following character must not be a digit, so 20 or 31 is not mistaken for style 2 or 3.
  const bool commaStyle = i < units.size() && (units[i] == u'2' || units[i] == u'3') &&
                          (i + 1 >= units.size() || units[i + 1] < u'0' || units[i + 1] > u'9');
  return commaStyle ? u',' : u'.';
}

// Null without a reader, without a registered module, or when the registered module has another
// type; callers test for it.
CPFF_Module* ModuleOf(CRF_Reader* reader) {
  if (!reader) return nullptr;
  return dynamic_cast<CPFF_Module*>(reader->modules.value(QByteArray(PFF_MODULE_NAME), nullptr));
}

}  // namespace

// Example: flags 0 with quadding 1 give a spell-checked, vertically centred, auto-scrolling,
// horizontally centred line with undo.
uint32_t PFF_TextFieldStyles(uint32_t ff, int32_t quadding) {
  uint32_t styles = 0;
  if (ff & kFfPassword) styles |= pdw_edit_style::password;
  // This flag and the scroll flag forbid something, so the style is set when the bit is absent.
  if (!(ff & kFfDoNotSpellCheck)) styles |= pdw_edit_style::spellcheck;
  if (ff & kFfMultiline) {
    styles |= pdw_edit_style::multiline | pdw_edit_style::top | pdw_edit_style::wordwrap;
    // A multi-line field that must not scroll gets no scroll bar, and so never counts as scrolling
    // in OnLeftButtonUp.
    if (!(ff & kFfDoNotScroll)) styles |= pdw_flag::vscroll | pdw_edit_style::autoscroll;
  } else {
    styles |= pdw_edit_style::middle;
    if (!(ff & kFfDoNotScroll)) styles |= pdw_edit_style::autoscroll;
  }
  if (ff & kFfComb) styles |= pdw_edit_style::comb;
  if (ff & kFfRichText) styles |= pdw_edit_style::richtext;
  styles |= pdw_edit_style::undo;
  switch (quadding) {
    case 1: styles |= pdw_edit_style::center; break;
    case 2: styles |= pdw_edit_style::right; break;
    // Any other quadding value counts as left.
    default: styles |= pdw_edit_style::left; break;
  }
  return styles;
}

bool PFF_FormatStartsWith(const vl_widestring& script, const char16_t* name) {
  // Searching backwards from position 0 can match only at the very start, so a script with a
  // leading space does not match.
  return PDW_ToU16(script).rfind(name, 0) == 0;
}

CPFF_TextField::CPFF_TextField(CRF_Reader* reader, CRF_Widget* widget) : CPFF_FormField(reader, widget) {}

CPFF_TextField::~CPFF_TextField() {
  // The windows go first: their focus reports still reach this filler.
  DestroyAllWindows();
  inputs.Clear();
  // The windows received this map as a raw pointer in GetCreateParams, so it may go only after
  // them.
  fontMap.reset();
}

// ---- helpers

CPDW_Edit* CPFF_TextField::GetEdit(CRF_PageView* pageView, bool create) {
  // Also null when the window is not an edit, so callers test the result even when they asked for
  // creation.
  return dynamic_cast<CPDW_Edit*>(GetWindow(pageView, create));
}

// Does not ask for a window to be created: a command on a closed field must not open one.
CPDW_Edit* CPFF_TextField::CurrentEdit() { return GetEdit(GetCurPageView(), false); }

// The value stored in the field, which differs from the window's text while the user is typing.
vl_widestring CPFF_TextField::FieldValue() const {
  vl_widestring value;
  if (pdf_formfield* field = widget ? widget->GetFormField() : nullptr) field->get_current_value(value);
  return value;
}

// This script steers the field's behaviour here: the number filter in OnChar, and which picker a
// click opens.
vl_widestring CPFF_TextField::FormatScript() const {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  return field ? RF_GetFieldEmbeddedScript(field, kTriggerFormat) : vl_widestring();
}

bool PFF_TextFieldTakesTyping(const CRF_Reader* reader, CRF_Widget* widget) {
  if (!reader) return false;
  // One of these rights is enough to go on; the document and field tests below can still refuse.
  const bool anyInput = reader->unlockPending || reader->editFormPermission || reader->editAnnotPermission ||
                        reader->editSignPermission || reader->markPermission;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!anyInput || !field) return false;
  CRF_Document* document = widget->GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  // Either permission bit is sufficient, but a signature on the document or a nonzero file status
  // blocks typing.
  if (!pdf || document->signature || pdf->get_file_status() != 0 ||
      (document->GetPermissions() & (RF_PERM_ANNOTATE | RF_PERM_FILL_FORM)) == 0)
    return false;
  if ((field->get_field_flags() & kFfReadOnly) || field->is_na() || field->is_void()) return false;
  // What is typed into a locked field could never be stored.
  CRF_InterForm* form = widget->GetInterForm();
  // Without an interactive form the lock cannot be checked, so typing is refused.
  return form && !form->IsFieldSignatureLocked(field->get_full_name());
}

// Rich text is ruled out here as well, so its window becomes read-only on a click.
bool CPFF_TextField::IsWritable() const {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  return field && !(field->get_field_flags() & kFfRichText) && PFF_TextFieldTakesTyping(reader, widget);
}

void CPFF_TextField::ReadConfig(vl_widestring& options, vl_widestring& fillUrl) {
  // Emptied first, so each early return leaves both results empty rather than holding old text.
  options = fillUrl = vl_widestring();
  CRF_InterForm* form = widget ? widget->GetInterForm() : nullptr;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  CRF_FormConfig* config = form ? form->GetFormConfig() : nullptr;
  if (!config || !field) return;
  const vl_widestring name = field->get_full_name();
  if (!config->FindField(name)) return;
  options = config->GetFieldAttribute(name, "options");
  fillUrl = config->GetFieldAttribute(name, "fillUrl");
}

void CPFF_TextField::GetCaretPosition(CRF_PageView* pageView, int32_t& x, int32_t& y) {
  // Without an open window the position reported is (0, 0).
  x = y = 0;
  CPDW_Edit* edit = GetEdit(pageView, false);
  if (!edit) return;
  CPFF_EditInput(edit).GetCaretPoint(x, y);
}

void CPFF_TextField::UpdateInputMethodPosition(CRF_PageView* pageView) {
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  if (!view) return;
  int32_t x = 0, y = 0;
  GetCaretPosition(pageView, x, y);
  view->SetInputMethodPosition(x, y);
}

// ---- creation

void CPFF_TextField::GetCreateParams(PDW_CreateParam& param) {
  CPFF_FormField::GetCreateParams(param);
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  const uint32_t ff = field ? field->get_field_flags() : 0;
  // Added to the base class's flags, not put in their place.
  param.flags |= PFF_TextFieldStyles(ff, control ? control->get_alignment() : 0);
  // Spell checking has no host widget of its own here.
  if (!(ff & kFfDoNotSpellCheck)) param.host_widget = nullptr;
  // Built once and kept for the life of the filler, so windows created later share the same map.
  if (!fontMap && widget) {
    CRF_InterForm* form = widget->GetInterForm();
    pdf_interform* engineForm = form ? form->GetEngineForm() : nullptr;
    if (engineForm) {
      fontMap = std::make_unique<CRF_FontMap>(engineForm, widget->GetAnnotDict(), "N");
      fontMap->Initialize(u" ");
    }
  }
  param.font_map = fontMap.get();
  // Makes the window report its focus changes to the OnSetFocus and OnKillFocus overloads that
  // take a window.
  param.focus_handler = this;
}

// The caller owns the returned window. Until the release at the end the smart pointer holds it, so
// a failed creation frees it and returns null.
CPDW_Wnd* CPFF_TextField::CreateWindow(const PDW_CreateParam& param, CRF_PageView*) {
  auto edit = std::make_unique<CPDW_Edit>();
  PDW_CreateParam p = param;
  // The spell-check style clears the host widget above; invalidation still
  // needs the view's widget.
  if (!p.host_widget && widget && widget->GetDocument() && widget->GetDocument()->GetDocView())
    p.host_widget = widget->GetDocument()->GetDocView()->GetWidget();
  edit->SetFontSize(widget ? widget->GetFontSize() : 0.0f);
  edit->Create(p);
  if (!edit->IsValid()) return nullptr;
  edit->SetFillerNotify(GetFormFiller());
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  // The stored value goes in before the limits: they bound what the user
  // types, and a longer stored value is shown whole.
  edit->SetText(FieldValue());
  // A limit of 0 means none. With a limit of 8, a comb field is divided into 8 cells, while
  // another field just stops accepting input at 8 characters.
  const int32_t maxLen = field ? field->get_max_len() : 0;
  if (maxLen > 0) {
    if (edit->HasFlag(pdw_edit_style::comb)) {
      // Comb cells are centred vertically, so the top alignment a multi-line field brings must go
      // first.
      edit->RemoveFlag(pdw_edit_style::top | 0x40);
      edit->AddFlag(pdw_edit_style::middle);
      edit->SetCharArray(maxLen);
    } else {
      edit->SetLimitChar(maxLen);
    }
  }
  // Comes after the limits, because setting them may alter what the window holds; IsValueChanged
  // needs the text as the user first sees it.
  RememberShownValue(edit.get());
  return edit.release();
}

// ---- keys

bool CPFF_TextField::OnKeyDown(CRF_Widget*, uint32_t key, uint32_t modifiers) {
  CRF_PageView* pageView = GetCurPageView();
  bool result = false;
  if (IsEditing()) {
    if (CPDW_Edit* edit = GetEdit(pageView, false)) result = edit->OnKeyDown(static_cast<int32_t>(key), modifiers);
  }
  // Sent even if the key was not handled, so the input method's position follows the caret.
  UpdateInputMethodPosition(pageView);
  return result;
}

bool CPFF_TextField::OnChar(CRF_Widget*, uint32_t ch, uint32_t modifiers) {
  CRF_PageView* pageView = GetCurPageView();
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (ch == pff_key::escape) {
    // Escape ends the edit before the focus is dropped, and this branch makes no CommitData call.
    EndEdit(pageView, true);
    if (document) document->SetFocusAnnot(nullptr);
    return true;
  }
  const bool multiline = field && (field->get_field_flags() & kFfMultiline);
  // In a multi-line field Return is an ordinary character and goes on to the edit window.
  if ((ch == pff_key::ret || ch == pff_key::enter) && !multiline) {
    // The first Return on an idle field opens it for editing and then carries on below, where the
    // new window is fetched.
    if (!IsEditing()) {
      SetEditing(true);
      InvalidateView(pageView);
      if (CPDW_Edit* edit = GetEdit(pageView, true)) edit->SetFocus();
    } else {
      if (CommitData(pageView, modifiers)) {
        // Editing is switched off before the focus is dropped, so OnKillFocus finds no edit in
        // progress and does not commit a second time.
        SetEditing(false);
        InvalidateView(pageView);
        EndEdit(pageView, true);
        // Read while the widget still has the focus; the jump comes last so that it sets the new
        // focus.
        const vl_widestring target = widget ? widget->GetTabTarget() : vl_widestring();
        if (document) {
          document->SetFocusAnnot(nullptr);
          if (!target.is_empty()) document->GotoField(target);
        }
      } else if (CPDW_Edit* edit = GetEdit(pageView, false)) {
        // Refused by the keystroke or validate script: the stored value
        // comes back, all of it selected.
        edit->SetText(FieldValue());
        RememberShownValue(edit);
        edit->SelectAll();
      }
      return true;
    }
  }
  // Fetched only now, as the Return branch above may just have created the window.
  CPDW_Edit* edit = GetEdit(pageView, false);
  const vl_widestring script = FormatScript();
  // Number and percent fields filter input before the window sees it. Returning true swallows the
  // character.
  if (PFF_FormatStartsWith(script, u"AFNumber_Format") || PFF_FormatStartsWith(script, u"AFPercent_Format")) {
    const vl_widestring text = edit ? edit->GetText() : vl_widestring();
    const char16_t mark = DecimalMarkOf(script);
    // Select all, copy, cut, undo and redo edit the text as in any field;
    // only what would enter characters is filtered.
    const bool editChord = (modifiers & pff_mod::control) &&
                           (ch == u'A' || ch == u'a' || ch == u'C' || ch == u'c' || ch == u'X' || ch == u'x' ||
                            ch == u'Z' || ch == u'z' || ch == u'Y' || ch == u'y');
    if (!editChord && ch == mark) {
      // A second mark is dropped: after "1.5" another "." has no effect, while the first one
      // passes to the window.
      if (Contains(text, mark)) return true;
    } else if (!editChord && (ch == 0x56 || ch == 0x76) && (modifiers & pff_mod::control)) {
      IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr;
      const vl_widestring clip =
          system && edit ? system->GetClipboardText(edit->GetCreationParam().host_widget) : vl_widestring();
      // A paste is refused only if it would bring in a second mark: with "1.5" in the field, "2.5"
      // is refused and "25" goes through.
      if (Contains(text, mark) && Contains(clip, mark)) return true;
    } else if (!editChord && !((ch >= u'0' && ch <= u'9') || ch == pff_key::backspace || ch == u'-')) {
      return true;
    }
  }
  bool result = false;
  if (IsEditing() && edit) result = edit->OnChar(static_cast<int32_t>(ch), modifiers);
  UpdateInputMethodPosition(pageView);
  return result;
}

// ---- pointer

bool CPFF_TextField::OnLeftButtonDown(CRF_PageView* pageView, CRF_Widget*, uint32_t modifiers, int x, int y) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field) return false;
  // Handled without creating an edit window, since a handwriting field shows no text caret.
  if (field->is_handwriting_field() || (reader && reader->handwritingMode && !CRF_Widget::HasValuePicker(widget)))
    return true;  // the pad opens on release
  CPDW_Edit* edit = GetEdit(pageView, true);
  if (!edit) return false;
  // The window still opens for a field that cannot be written, so its text can be viewed.
  if (!IsWritable()) edit->SetReadOnly(true);
  const vl_widestring script = FormatScript();
  bool picked = PFF_FormatStartsWith(script, u"AFDate_Format") || PFF_FormatStartsWith(script, u"AFTime_Format");
  // A field without a format script counts as picked if the form configuration lists it.
  if (!picked && script.is_empty()) {
    CRF_InterForm* form = widget->GetInterForm();
    CRF_FormConfig* config = form ? form->GetFormConfig() : nullptr;
    picked = config && config->FindField(field->get_full_name());
  }
  // Picked fields are filled through their pop-ups: no caret.
  if (picked) edit->OnSetCaret(false, vl_float_point(), vl_float_point());
  const float size = widget->GetFontSize();
  CRF_App* app = RF_GetApp();
  CVLE_Edit* engine = edit->GetEdit();
  // Measures whether the text fits at the widget's own size and shrinks it if not. Skipped for
  // size 0, which stands for automatic sizing in PDF, and for windows that already size
  // themselves.
  if (std::fabs(size) >= 0.0001f && app && app->shrinkToFit && engine && !edit->HasFlag(pdw_flag::auto_font_size)) {
    // The trial layout runs on a copy, so the visible text does not reflow. If no copy can be
    // made, the text is taken to fit.
    std::unique_ptr<CVLE_Edit> copy = engine->Clone();
    bool fits = true;
    if (copy) {
      copy->SetAutoFontSize(false, false);
      copy->SetFontSize(size, true);
      const vl_float_rect content = copy->GetContentRect();
      const vl_float_rect client = edit->GetClientRect();
      // The tolerance absorbs rounding: a content height of 30.0005 in a client height of 30 still
      // fits, 30.01 does not.
      fits = content.right - content.left <= client.right - client.left + 0.001f &&
             content.top - content.bottom <= client.top - client.bottom + 0.001f;
    }
    if (!fits) {
      edit->SetAutoFontSize(true);
    } else {
      edit->SetAutoFontSize(false);
      edit->SetFontSize(size);
    }
  }
  // Passed on after the font size is settled, so the click is matched against the layout the user
  // will see.
  edit->OnLButtonDown(PageViewToWindowPoint(pageView, x, y), modifiers);
  UpdateInputMethodPosition(pageView);
  return true;
}

// The tests run from special to ordinary: handwriting, configured lists, date, time, and last a
// plain release in the edit window.
bool CPFF_TextField::OnLeftButtonUp(CRF_PageView* pageView, CRF_Widget*, uint32_t modifiers, int x, int y) {
  if (!reader || !reader->GetCurrentDocument() || !widget) return false;
  pdf_formfield* field = widget->GetFormField();
  if (!field) return false;
  CRF_Document* document = widget->GetDocument();
  if (field->is_handwriting_field() || (reader->handwritingMode && !CRF_Widget::HasValuePicker(widget))) {
    if (!CRF_Widget::CanTakeHandwriting(widget)) return false;
    if (CPFF_Module* module = ModuleOf(reader)) module->ShowHandwritingPopup(pageView, widget);
    return true;
  }
  CPDW_Edit* edit = GetEdit(pageView, false);
  if (!edit) return false;
  const vl_widestring script = FormatScript();
  const vl_rect square = GetOverflowMarkRect(pageView, widget);
  // Right and bottom are excluded: a mark from 84 to 100 takes x from 84 to 99.
  const bool inSquare = !square.is_empty() && x >= square.left && x < square.right && y >= square.top &&
                        y < square.bottom;
  CPDW_ScrollBar* bar = edit->HasFlag(pdw_flag::vscroll) ? edit->GetVScrollBar() : nullptr;
  // A release that ends a scroll bar click, or lands on the overflow mark, must not open a picker;
  // it goes to the window instead.
  const bool scrolling = bar && bar->IsClickScroll();
  CPFF_Module* module = ModuleOf(reader);
  if (script.is_empty() && !scrolling && !inSquare) {
    vl_widestring options, fillUrl;
    ReadConfig(options, fillUrl);
    CRF_App* app = RF_GetApp();
    // With a browser client, "fillUrl" takes precedence over "options" and the choice is left to
    // the host application.
    if (!fillUrl.is_empty() && app && app->browserClient) {
      reader->RaiseHostEvent(QStringLiteral("openOptionsURL"),
                             QStringList{QString::fromStdU16String(PDW_ToU16(fillUrl))});
      return true;
    }
    if (!options.is_empty()) {
      CRF_InterForm* form = widget->GetInterForm();
      CRF_FormConfig* config = form ? form->GetFormConfig() : nullptr;
      vl_xml2_node* list = config ? config->FindDict(options) : nullptr;
      // A missing list or module does not end the click; it continues as an ordinary release.
      if (list && module) {
        module->ShowOptionsPopup(pageView, widget, list);
        return true;
      }
    }
  }
  if (PFF_FormatStartsWith(script, u"AFDate_Format") && !scrolling && !inSquare) {
    if (module) module->ShowDatePopup(pageView, widget, PFF_IsDateTimeField(widget));
    return true;
  }
  if (PFF_FormatStartsWith(script, u"AFTime_Format") && !scrolling && !inSquare) {
    if (module) module->ShowTimePopup(pageView, widget);
    return true;
  }
  // Cleared so that the next release counts as a plain click. The picker branches above return
  // only when no scroll click was pending, so they have nothing to clear.
  if (bar) {
    bar->SetClickScroll(false);
    qDebug("SetClickScrollfalse");
  }
  // The focus may have moved between press and release; editing is then switched off before the
  // release is passed on.
  if (document && document->GetCurrentAnnot() != widget) {
    SetEditing(false);
    InvalidateView(pageView);
  }
  edit->OnLButtonUp(PageViewToWindowPoint(pageView, x, y), modifiers);
  // The input method gets the widget's rectangle, and only while some annotation has the focus.
  if (document && document->GetCurrentAnnot()) {
    CRF_DocView* view = document->GetDocView();
    IRF_InputMethod* inputMethod = view ? view->GetInputMethod() : nullptr;
    if (inputMethod && pageView) {
      vl_float_rect rect;
      widget->GetRect(rect);
      vl_rect device = pageView->PageToDeviceRect(rect);
      device.normalize();
      inputMethod->EnterInputStatusAt(device);
    }
  }
  return true;
}

// ---- focus

bool CPFF_TextField::OnSetFocus(CRF_Widget*) {
  CRF_PageView* pageView = GetCurPageView();
  if (CPDW_Edit* edit = GetEdit(pageView, true)) {
    edit->SetFocus();
    SetEditing(true);
    // The whole value is selected, so typing replaces it.
    edit->SelectAll();
  }
  return true;
}

bool CPFF_TextField::OnKillFocus(CRF_Widget*) {
  if (IsEditing()) {
    CRF_PageView* pageView = GetCurPageView();
    // The result is not used: the edit ends whether or not the value was accepted. It must run
    // while the window still holds the text.
    CommitData(pageView, 0);
    // Fetched after the commit, so no window pointer is held across it.
    if (CPDW_Edit* edit = GetEdit(pageView, false)) edit->KillFocus();
    EndEdit(pageView, true);
  }
  return true;
}

void CPFF_TextField::OnSetFocus(CPDW_Wnd* window) {
  CPDW_Edit* edit = pff_edit::AsEditLine(window);
  if (!edit) return;
  CPFF_WindowData* data = DataOf(edit);
  // A window without data yields a null page view, for which GetEdit is asked instead of assuming
  // the current one.
  UpdateInputMethodPosition(data ? data->pageView.Get() : nullptr);
  edit->SetEditNotify(this);
  // Fields filled by a picker get undo reports but no text input connection.
  if (CRF_Widget::HasValuePicker(widget)) return;
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  inputs.Enter(edit, document ? document->GetDocView() : nullptr);
}

void CPFF_TextField::OnKillFocus(CPDW_Wnd* window) {
  CPDW_Edit* edit = pff_edit::AsEditLine(window);
  if (!edit) return;
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  // The last argument mirrors the picker test in OnSetFocus, where such fields returned before
  // Enter.
  inputs.Leave(edit, view, !CRF_Widget::HasValuePicker(widget));
  edit->SetEditNotify(nullptr);
  if (view) view->SetInputMethodPosition(0, 0);
}

void CPFF_TextField::OnAddUndo(CPDW_Edit* edit, const vl_widestring&) {
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  // This item holds the live edit window, for steps within an edit; SaveValue adds another kind,
  // holding the annotation and both values.
  if (document && edit) document->AddUndoItem(new CPFF_EditUndoItem(edit));
}

// ---- edit commands

bool CPFF_TextField::CanSelectAll(CRF_Document*) { return pff_edit::CanSelectAll(CurrentEdit()); }
// These commands ignore the document argument and act on the current page view's window; the
// helpers are handed null when none is open.
bool CPFF_TextField::CanDelete(CRF_Document*) { return pff_edit::CanDelete(CurrentEdit()); }
bool CPFF_TextField::CanCopy(CRF_Document*) { return pff_edit::CanCopy(CurrentEdit()); }
bool CPFF_TextField::CanCut(CRF_Document*) { return pff_edit::CanCut(CurrentEdit()); }
bool CPFF_TextField::CanPaste(CRF_Document*) { return pff_edit::CanPaste(CurrentEdit()); }
void CPFF_TextField::SelectAll(CRF_Document*) { pff_edit::SelectAll(CurrentEdit()); }
void CPFF_TextField::DeleteSelection(CRF_Document*) { pff_edit::DeleteSelection(CurrentEdit()); }
void CPFF_TextField::Copy(CRF_Document*) { pff_edit::Copy(CurrentEdit()); }
void CPFF_TextField::Cut(CRF_Document*) { pff_edit::Cut(CurrentEdit()); }
void CPFF_TextField::Paste(CRF_Document*) { pff_edit::Paste(CurrentEdit()); }
void CPFF_TextField::Deselect(CRF_Document*) { pff_edit::Deselect(CurrentEdit()); }

void CPFF_TextField::ReplaceSelection(const vl_widestring& text) {
  CPDW_Edit* edit = CurrentEdit();
  if (!edit) return;
  edit->DeleteSelection();
  edit->InsertText(text);
}

// Changes the window only. The remembered text stays as it was, so IsValueChanged sees the new
// text as an edit.
void CPFF_TextField::SetText(const vl_widestring& text) {
  if (CPDW_Edit* edit = CurrentEdit()) edit->SetText(text);
}

// ---- action data and edit state

void CPFF_TextField::GetActionData(CRF_PageView* pageView, int trigger, CRF_FieldEventData& data) {
  // The stored value is passed beside the window, so the helper has both the old and the current
  // text at hand.
  pff_edit::GetActionData(GetEdit(pageView, false), trigger, FieldValue(), data);
}

void CPFF_TextField::SetActionData(CRF_PageView* pageView, int trigger, CRF_FieldEventData& data) {
  // Just the keystroke trigger may write back into the window; results of other triggers are not
  // applied here.
  if (trigger == kTriggerKeystroke) pff_edit::ApplyKeystroke(GetEdit(pageView, false), data);
}

// Keeps one saved state per filler, not per page view, so a later save replaces an earlier one.
void CPFF_TextField::SaveEditState(CRF_PageView* pageView) {
  CPDW_Edit* edit = GetEdit(pageView, false);
  if (!edit) return;
  edit->GetSel(savedSelStart, savedSelEnd);
  savedText = edit->GetText();
}

void CPFF_TextField::RestoreEditState(CRF_PageView* pageView) {
  CPDW_Edit* edit = GetEdit(pageView, true);
  if (!edit) return;
  // The text goes in before the selection, whose positions refer to that text.
  edit->SetText(savedText);
  edit->SetSel(savedSelStart, savedSelEnd);
}

CPDW_Wnd* CPFF_TextField::RecreateWindow(CRF_PageView* pageView, bool restore) {
  return pff_edit::RecreateWindow(this, pageView, restore);
}

// ---- value

void CPFF_TextField::RememberShownValue(CPDW_Edit* edit) {
  // Takes the window's text, not the field's. It is called whenever the stored value has just been
  // put into the window: on creation and after a refused commit.
  if (CPFF_WindowData* data = edit ? DataOf(edit) : nullptr) data->shownValue = edit->GetText();
}

bool CPFF_TextField::IsValueChanged(CRF_PageView* pageView) {
  CPDW_Edit* edit = GetEdit(pageView, false);
  if (!edit || edit->IsReadOnly()) return false;
  const vl_widestring text = edit->GetText();
  // Focus in and out without typing changes nothing, even where the window
  // could not hold the stored value as it is (MaxLen, comb, single line).
  if (const CPFF_WindowData* data = DataOf(edit); data && text == data->shownValue) return false;
  // Text that was edited and then typed back to the stored value counts as unchanged.
  return text.compare(FieldValue()) != 0;
}

void CPFF_TextField::SaveValue(CRF_PageView* pageView) {
  CPDW_Edit* edit = GetEdit(pageView, false);
  if (!edit || !widget) return;
  // Read before the commit overwrites it, since the undo item needs both values.
  const vl_widestring oldValue = FieldValue();
  const vl_widestring newValue = edit->GetText();
  if (!widget->CommitValue(newValue)) return;  // locked by a signature: nothing changed
  PFF_SetFormModified(widget);
  if (CRF_Document* document = widget->GetDocument())
    document->AddUndoItem(new CPFF_UndoItem_TextField(reader, widget->GetPageAnnotList(), widget->GetAnnotDict(),
                                                      oldValue, newValue));
}

// False when no window is open, as there is nothing being typed.
bool CPFF_TextField::IsTextFull(CRF_PageView* pageView) {
  CPDW_Edit* edit = GetEdit(pageView, false);
  return edit && edit->IsTextFull();
}
