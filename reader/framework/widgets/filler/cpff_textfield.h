// The per-widget filler of text fields: one edit window per page view with
// the edit styles of the field flags, the key filter of number fields,
// Return, Escape and "TAB"-target jumps, the reader's edit commands, the
// platform input method, and the click that opens a field's date, time or
// option pop-up or its handwriting pad instead of editing. GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/vl_widestring.h"
#include "reader/framework/widgets/filler/cpff_edit_line.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "reader/framework/widgets/wnd/pdw_edit.h"

class CRF_FontMap;
class CPFF_EditInput;

// Edit window styles from the field flags (Ff, inherited) and the control's
// quadding; exposed for the tests' table.
uint32_t PFF_TextFieldStyles(uint32_t fieldFlags, int32_t quadding);
// The format script (F action) starts with one of the names at its very
// first character.
bool PFF_FormatStartsWith(const vl_widestring& script, const char16_t* name);
// Whether the widget's text field takes the user's typing now: the reader
// lets its user edit, the document may be filled (its rights, its file
// status, not a signed revision), and the field is neither read-only, N/A,
// void nor locked by a signature. Every editor of a field's text asks here.
bool PFF_TextFieldTakesTyping(const CRF_Reader* reader, CRF_Widget* widget);

class CPFF_TextField : public CPFF_FormField, public IPDW_FocusHandler, public IPDW_Edit_Notify {
 public:
  CPFF_TextField(CRF_Reader* reader, CRF_Widget* widget);
  ~CPFF_TextField() override;

  // ---- IRF_WidgetFiller
  bool OnLeftButtonDown(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnLeftButtonUp(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnSetFocus(CRF_Widget* widget) override;
  bool OnKillFocus(CRF_Widget* widget) override;
  bool OnKeyDown(CRF_Widget* widget, uint32_t key, uint32_t modifiers) override;
  bool OnChar(CRF_Widget* widget, uint32_t ch, uint32_t modifiers) override;

  // ---- edit commands on the window of the current page view
  bool CanSelectAll(CRF_Document* document) override;
  bool CanDelete(CRF_Document* document) override;
  bool CanCopy(CRF_Document* document) override;
  bool CanCut(CRF_Document* document) override;
  bool CanPaste(CRF_Document* document) override;
  void SelectAll(CRF_Document* document) override;
  void DeleteSelection(CRF_Document* document) override;
  void Copy(CRF_Document* document) override;
  void Cut(CRF_Document* document) override;
  void Paste(CRF_Document* document) override;
  void Deselect(CRF_Document* document) override;
  void ReplaceSelection(const vl_widestring& text) override;
  void SetText(const vl_widestring& text) override;

  // ---- the per-widget table
  void GetActionData(CRF_PageView* pageView, int trigger, CRF_FieldEventData& data) override;
  void SetActionData(CRF_PageView* pageView, int trigger, CRF_FieldEventData& data) override;
  void SaveEditState(CRF_PageView* pageView) override;
  void RestoreEditState(CRF_PageView* pageView) override;
  CPDW_Wnd* RecreateWindow(CRF_PageView* pageView, bool restore) override;
  bool IsValueChanged(CRF_PageView* pageView) override;
  void SaveValue(CRF_PageView* pageView) override;
  bool IsTextFull(CRF_PageView* pageView) override;
  void GetCreateParams(PDW_CreateParam& param) override;
  CPDW_Wnd* CreateWindow(const PDW_CreateParam& param, CRF_PageView* pageView) override;
  // The caret's top point in device space, rounded; (0, 0) without a window.
  void GetCaretPosition(CRF_PageView* pageView, int32_t& x, int32_t& y);

  // ---- IPDW_FocusHandler (edit windows only)
  void OnSetFocus(CPDW_Wnd* window) override;
  void OnKillFocus(CPDW_Wnd* window) override;

  // ---- IPDW_Edit_Notify: every typing step is a document undo item
  void OnAddUndo(CPDW_Edit* edit, const vl_widestring& description) override;

  // The edit window of the page view, or null.
  CPDW_Edit* GetEdit(CRF_PageView* pageView, bool create);
  const std::vector<std::unique_ptr<CPFF_EditInput>>& GetInputList() const { return inputs.List(); }

 private:
  // The window of the page view the document view reports as current.
  CPDW_Edit* CurrentEdit();
  vl_widestring FieldValue() const;
  // Notes the window's text as the one it shows for the stored value.
  void RememberShownValue(CPDW_Edit* edit);
  vl_widestring FormatScript() const;
  // The field text-field flags that decide a read-only window.
  bool IsWritable() const;
  // The config entry's option list and fill URL of the field (empty when
  // none); the configuration is made empty in the template designer.
  void ReadConfig(vl_widestring& options, vl_widestring& fillUrl);
  void UpdateInputMethodPosition(CRF_PageView* pageView);
  void ShowHandwriting(CRF_PageView* pageView);

  std::unique_ptr<CRF_FontMap> fontMap;
  int32_t savedSelStart = 0;
  int32_t savedSelEnd = 0;
  vl_widestring savedText;
  CPFF_EditInputs inputs;
};
