// The per-widget fillers of choice fields: the combo box (an edit line, a
// drop button and a drop-down list; typed text or a chosen option) and the
// list box (single or multiple selection with its scroll position). Their
// options are the data specification's code list of the field, else its
// "Opt" entries. GUI thread.
#pragma once

#include <QList>
#include <QSet>

#include <cstdint>
#include <memory>

#include "engine/base/vl_widestring.h"
#include "reader/framework/widgets/filler/cpff_edit_line.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "reader/framework/widgets/wnd/pdw_edit.h"

class CRF_FontMap;
class CPDW_ComboBox;
class CPDW_ListBox;
class CPFF_EditInput;

// Escape, Return and Enter of the choice fillers: Escape ends editing
// without commit and drops the focus; Return toggles editing, committing
// (and moving to the "TAB" target) when editing ends.
class CPFF_ChoiceField : public CPFF_FormField {
 public:
  using CPFF_FormField::CPFF_FormField;
  ~CPFF_ChoiceField() override;
  bool OnChar(CRF_Widget* widget, uint32_t ch, uint32_t modifiers) override;
  // Saves the state (restore), re-creates the window and refreshes the
  // field's widgets.
  CPDW_Wnd* RecreateWindow(CRF_PageView* pageView, bool restore) override;

 protected:
  // The font map of the filler's windows, made on first use.
  CRF_FontMap* FontMap();
  int OptionCount() const;
  vl_widestring OptionText(int index) const;
  // The field's current option, -1 when its value is none of them.
  int CurrentOption() const;
  vl_widestring FieldValue() const;
  uint32_t FieldFlags() const;

 private:
  std::unique_ptr<CRF_FontMap> fontMap;
};

class CPFF_ComboBox : public CPFF_ChoiceField, public IPDW_FocusHandler, public IPDW_Edit_Notify {
 public:
  CPFF_ComboBox(CRF_Reader* reader, CRF_Widget* widget);
  ~CPFF_ComboBox() override;

  // The edit commands act on the combo box's edit line.
  bool CanSelectAll(CRF_Document*) override;
  bool CanDelete(CRF_Document*) override;
  bool CanCopy(CRF_Document*) override;
  bool CanCut(CRF_Document*) override;
  bool CanPaste(CRF_Document*) override;
  void SelectAll(CRF_Document*) override;
  void DeleteSelection(CRF_Document*) override;
  void Copy(CRF_Document*) override;
  void Cut(CRF_Document*) override;
  void Paste(CRF_Document*) override;
  void Deselect(CRF_Document*) override;

  void GetActionData(CRF_PageView* pageView, int trigger, CRF_FieldEventData& data) override;
  void SetActionData(CRF_PageView* pageView, int trigger, CRF_FieldEventData& data) override;
  void SaveEditState(CRF_PageView* pageView) override;
  void RestoreEditState(CRF_PageView* pageView) override;
  void CommitOnSelChange(bool& exit) override;
  bool IsValueChanged(CRF_PageView* pageView) override;
  void SaveValue(CRF_PageView* pageView) override;
  bool IsTextFull(CRF_PageView* pageView) override;
  void GetCreateParams(PDW_CreateParam& param) override;
  CPDW_Wnd* CreateWindow(const PDW_CreateParam& param, CRF_PageView* pageView) override;

  // IPDW_FocusHandler (edit lines only)
  void OnSetFocus(CPDW_Wnd* window) override;
  void OnKillFocus(CPDW_Wnd* window) override;
  using CPFF_FormField::OnKillFocus;
  using CPFF_FormField::OnSetFocus;
  // IPDW_Edit_Notify: every typing step is a document undo item
  void OnAddUndo(CPDW_Edit* edit, const vl_widestring& description) override;

  CPDW_ComboBox* GetCombo(CRF_PageView* pageView, bool create);
  const std::vector<std::unique_ptr<CPFF_EditInput>>& GetInputList() const { return inputs.List(); }

 private:
  CPDW_Edit* CurrentEditLine();
  bool IsEditable() const;

  int savedIndex = -1;
  int32_t savedSelStart = 0;
  int32_t savedSelEnd = 0;
  vl_widestring savedText;
  CPFF_EditInputs inputs;
};

class CPFF_ListBox : public CPFF_ChoiceField {
 public:
  CPFF_ListBox(CRF_Reader* reader, CRF_Widget* widget);
  ~CPFF_ListBox() override;

  void GetActionData(CRF_PageView* pageView, int trigger, CRF_FieldEventData& data) override;
  void SaveEditState(CRF_PageView* pageView) override;
  void RestoreEditState(CRF_PageView* pageView) override;
  void CommitOnSelChange(bool& exit) override;
  bool IsValueChanged(CRF_PageView* pageView) override;
  void SaveValue(CRF_PageView* pageView) override;
  void GetCreateParams(PDW_CreateParam& param) override;
  CPDW_Wnd* CreateWindow(const PDW_CreateParam& param, CRF_PageView* pageView) override;

  CPDW_ListBox* GetList(CRF_PageView* pageView, bool create);

 private:
  bool IsMultiSelect() const;
  // The option indexes the field has selected, in index order.
  QList<int> FieldSelection() const;

  QSet<int> initialSelection;
  QList<int> savedSelection;
};
