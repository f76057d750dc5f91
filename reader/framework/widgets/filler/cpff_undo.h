// Undo items of field edits. CPFF_EditUndoItem is one typing step of an
// open edit window, undone by the window's edit engine; the CPFF_UndoItem
// family records a committed value and is undone by writing the old value
// back, with its field state and modification record. Value items find
// their widget by its annotation dictionary on the page at every use, so
// they survive the re-creation of widget objects.
#pragma once

#include <QList>

#include "engine/base/vl_widestring.h"
#include "reader/framework/rf_undo.h"
#include "reader/framework/widgets/wnd/pdw_wnd.h"

class CPDW_Edit;
class CRF_Document;
class CRF_PageAnnotList;
class CRF_Reader;
class CRF_Widget;
struct pdf_object_dictionary;

class CPFF_EditUndoItem : public IRF_UndoItem {
 public:
  // The window is held weakly: once it is destroyed the item does nothing.
  CPFF_EditUndoItem(CPDW_Edit* edit, const vl_widestring& description = vl_widestring());
  void Undo() override;
  void Redo() override;
  // The description, else "Input".
  vl_widestring GetDescription() override;
  void Release() override { delete this; }
  // The window the step belongs to, null once it is gone.
  CPDW_Edit* GetEdit() const;

 private:
  CPDW_WndRef edit;
  vl_widestring description;
};

// Takes the typing steps of the window off the document's undo and redo
// stacks (the window goes away; its committed value has an item of its own).
void PFF_DropEditUndoItems(CRF_Document* document, CPDW_Wnd* window);

class CPFF_UndoItem : public IRF_UndoItem {
 public:
  CPFF_UndoItem(CRF_Reader* reader, CRF_PageAnnotList* page, pdf_object_dictionary* widgetDict);
  void Undo() override;
  void Redo() override;
  // The field's full name, longer than 10 characters shortened to its first
  // character, "..." and its last 9.
  vl_widestring GetDescription() override;
  void Release() override { delete this; }

  // The widget of the stored dictionary on the page, or null.
  CRF_Widget* FindWidget() const;
  static vl_widestring ShortName(const vl_widestring& fullName);

 protected:
  virtual void Apply(CRF_Widget* widget, bool undo) = 0;

  CRF_Reader* reader = nullptr;
  CRF_PageAnnotList* page = nullptr;
  pdf_object_dictionary* widgetDict = nullptr;
};

class CPFF_UndoItem_TextField : public CPFF_UndoItem {
 public:
  CPFF_UndoItem_TextField(CRF_Reader* reader, CRF_PageAnnotList* page, pdf_object_dictionary* widgetDict,
                          const vl_widestring& oldValue, const vl_widestring& newValue);

 protected:
  void Apply(CRF_Widget* widget, bool undo) override;

 private:
  vl_widestring oldValue, newValue;
};

class CPFF_UndoItem_ComboBox : public CPFF_UndoItem {
 public:
  // typed: the texts count; else the option indices (-1 none).
  CPFF_UndoItem_ComboBox(CRF_Reader* reader, CRF_PageAnnotList* page, pdf_object_dictionary* widgetDict, bool typed,
                         const vl_widestring& oldText, const vl_widestring& newText, int oldIndex, int newIndex);

 protected:
  void Apply(CRF_Widget* widget, bool undo) override;

 private:
  bool typed = false;
  vl_widestring oldText, newText;
  int oldIndex = -1, newIndex = -1;
};

class CPFF_UndoItem_ListBox : public CPFF_UndoItem {
 public:
  CPFF_UndoItem_ListBox(CRF_Reader* reader, CRF_PageAnnotList* page, pdf_object_dictionary* widgetDict,
                        const QList<int>& oldSelection, const QList<int>& newSelection, int oldTop, int newTop);

 protected:
  void Apply(CRF_Widget* widget, bool undo) override;

 private:
  QList<int> oldSelection, newSelection;
  int oldTop = 0, newTop = 0;
};

class CPFF_UndoItem_CheckRadio : public CPFF_UndoItem {
 public:
  // previousChecked: the widget dictionary of the field's control that was
  // checked before (null when none, or when this one is being unchecked).
  CPFF_UndoItem_CheckRadio(CRF_Reader* reader, CRF_PageAnnotList* page, pdf_object_dictionary* widgetDict,
                           bool oldChecked, pdf_object_dictionary* previousChecked, bool newChecked);

 protected:
  void Apply(CRF_Widget* widget, bool undo) override;

 private:
  bool oldChecked = false;
  pdf_object_dictionary* previousChecked = nullptr;
  bool newChecked = false;
};
