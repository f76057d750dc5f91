// The editing half of the free-text sub-handlers: opening the in-place
// editor over an annotation, passing pointer and key input to its window
// and writing the text back when editing ends.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/vl_geometry.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/rf_observable.h"
#include "reader/framework/widgets/wnd/pdw_edit.h"
#include "reader/modules/FreeText/ft_edit.h"

class CRF_Annot;
class CRF_Document;
class CRF_PageView;
class CRF_Reader;
class CFT_AnnotHandler;
class CFT_Module;

class CFT_BaseAnnotHandler : public IPDW_Edit_Notify {
 public:
  CFT_BaseAnnotHandler(CRF_Reader* reader, CFT_Module* module, CFT_AnnotHandler* owner)
      : reader(reader), module(module), owner(owner) {}
  // An open editor goes without writing (the handler's kill focus commits
  // before a document closes).
  ~CFT_BaseAnnotHandler() override;
  CFT_BaseAnnotHandler(const CFT_BaseAnnotHandler&) = delete;
  CFT_BaseAnnotHandler& operator=(const CFT_BaseAnnotHandler&) = delete;

  // IPDW_Edit_Notify: the editor's content changed; the view repaints.
  void OnContentChanged(CPDW_Edit* edit, const vl_float_rect& content) override;

  bool OnEditLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y);
  bool OnEditLButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y);
  bool OnEditLButtonDblClk(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y);
  bool OnEditMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y);
  bool OnEditRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y);
  bool OnEditRButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y);
  bool OnEditRButtonDblClk(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y);
  bool OnEditKeyDown(CRF_Annot* annot, uint32_t key, uint32_t flags);
  // Escape (0x1000000) or Control with a line feed ends the edit and keeps
  // the text; other characters go to the editor.
  bool OnEditChar(CRF_Annot* annot, uint32_t ch, uint32_t flags);
  // Opens the editor over the annotation in the view, with focus.
  bool BeginEdit(CRF_PageView* pageView, CRF_Annot* annot, int unused, bool visible);
  // Writes the open editor's text back and closes it.
  void EndEdit(CRF_Document* document);
  void CommitEdit(CRF_PageView* pageView, CRF_Annot* annot, CRF_Document* document);
  // Closes the editor without writing.
  void CancelEdit();

  CFT_Edit* GetEditor() const { return editAnnot.Get() ? editor.get() : nullptr; }
  bool IsEditing(CRF_Annot* annot) const { return annot && GetEditor() && editAnnot.Get() == annot; }
  bool IsEditingIn(CRF_PageView* pageView, CRF_Annot* annot) const {
    return IsEditing(annot) && editor->GetPageView() == pageView;
  }

 protected:
  enum class button { ldown, lup, ldbl, rdown, rup, rdbl };
  bool ForwardButton(button kind, CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y);
  void RepaintEditorView();

  CRF_Reader* reader = nullptr;
  CFT_Module* module = nullptr;
  CFT_AnnotHandler* owner = nullptr;
  std::unique_ptr<CFT_Edit> editor;
  // The edited annotation, forgotten when it goes away (its page released
  // or the annotation deleted) so the editor is never used on a dead one.
  vlcore::ObservedPtr<CRF_Annot> editAnnot;
};
