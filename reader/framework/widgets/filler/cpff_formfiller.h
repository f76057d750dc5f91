// The form filler module ("module_form_filler") and its dispatcher. The
// "Widget" annotation handler forwards every pointer, keyboard, focus and
// drawing event of an ordinary form widget to CPFF_FormFiller, which keeps
// one per-widget filler per touched widget and runs the widget's own
// actions (enter, exit, down, focus, keystroke) and the data-specification
// scripts (mouse up, blur, validate) under a re-entry guard. It ends
// editing before every undo and redo and drops the windows of a page view
// the reader's page-event notification hands it. GUI thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "reader/framework/form/rf_widget_delegates.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_undo.h"
#include "reader/framework/widgets/wnd/pdw_wnd.h"

class CRF_Annot;
class CRF_Document;
class CRF_PageView;
class CRF_Reader;
class CRF_Widget;
class CPFF_FormField;
class CPFF_FormFiller;
class QString;
class QWidget;
class vli_xml2_node;
class vl_dib;
struct CRF_FieldEventData;

inline constexpr const char* PFF_MODULE_NAME = "module_form_filler";

class CPFF_Module : public IRF_Module {
 public:
  // The module table's factory: the module and its filler, registered as
  // the reader's form filler, page-event and undo-event handler.
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CPFF_Module(CRF_Reader* reader);
  // Unregisters the filler and deletes it.
  ~CPFF_Module() override;
  // "module_form_filler".
  void GetName(vl_bytestring& name) override;

  CRF_Reader* GetReader() const { return reader; }
  CPFF_FormFiller* GetFormFiller() const { return formFiller.get(); }

  // ---- picker and handwriting launchers (cpff_popups.cpp): each opens
  // its pop-up modally at the focused widget, takes the focus away and
  // stores an accepted value that differs from the field's. 0: could not
  // run (no widget, no focus, a secondary view, no current document).
  int ShowDatePopup(CRF_PageView* pageView, CRF_Widget* widget, bool withTime);
  int ShowTimePopup(CRF_PageView* pageView, CRF_Widget* widget);
  int ShowOptionsPopup(CRF_PageView* pageView, CRF_Widget* widget, const vli_xml2_node* optionList);
  void ShowHandwritingPopup(CRF_PageView* pageView, CRF_Widget* widget);
  bool RunDateDialog(QWidget* host, CRF_Widget* widget, bool withTime, const QString& format, QString& text,
                     const vl_rect& deviceRect);
  bool RunTimeDialog(QWidget* host, CRF_Widget* widget, const QString& format, QString& text,
                     const vl_rect& deviceRect);
  // The page canvas's fill-text-field event (1011): kind 1 date (withTime
  // for date and time), 2 time, 3 the field's configured options, 4
  // handwriting. 0 when nothing ran.
  int OnFillTextField(int kind, CRF_PageView* pageView, CRF_Widget* widget, bool withTime);

 private:
  CRF_Reader* reader = nullptr;
  std::unique_ptr<CPFF_FormFiller> formFiller;
};

// The form filler of the reader's "module_form_filler", or null.
CPFF_FormFiller* PFF_GetFormFiller(CRF_Reader* reader);

class CPFF_FormFiller : public IRF_WidgetFiller,
                        public IPDW_Filler_Notify,
                        public IRF_UndoEventHandler,
                        public IRF_PageEventHandler {
 public:
  explicit CPFF_FormFiller(CRF_Reader* reader);
  // Deletes every per-widget filler.
  ~CPFF_FormFiller() override;
  CPFF_FormFiller(const CPFF_FormFiller&) = delete;
  CPFF_FormFiller& operator=(const CPFF_FormFiller&) = delete;

  // ---- IRF_WidgetFiller
  void OnWidgetCreated(CRF_Widget* widget) override;
  void OnWidgetReleased(CRF_Widget* widget) override;
  IRF_WidgetFiller* FindFieldFiller(CRF_Widget* widget) override;
  void GetViewRect(vl_rect& rect, CRF_PageView* pageView, CRF_Widget* widget) override;
  bool OnLeftButtonDown(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnLeftButtonUp(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnLeftButtonDblClk(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnRightButtonDown(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnRightButtonUp(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnRightButtonDblClk(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnMouseWheel(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int delta, int x,
                    int y) override;
  void OnMouseEnter(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers) override;
  void OnMouseExit(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers) override;
  bool OnSetFocus(CRF_Widget* widget) override;
  bool OnKillFocus(CRF_Widget* widget) override;
  void OnSelected(CRF_Widget* widget) override;
  void OnDeselected(CRF_Widget* widget) override;
  bool OnKeyDown(CRF_Widget* widget, uint32_t key, uint32_t modifiers) override;
  bool OnChar(CRF_Widget* widget, uint32_t ch, uint32_t modifiers) override;
  void Draw(CRF_PageView* pageView, CRF_Widget* widget, vl_render_device* device, const vl_matrix* matrix) override;

  // ---- the filler's own operations
  // "Form Filler".
  void GetName(vl_bytestring& name);
  // Edit commands on the document's focus widget (its per-widget filler).
  bool CanSelectAll(CRF_Document* document, CRF_Widget* widget);
  void SelectAll(CRF_Document* document, CRF_Widget* widget);
  bool CanDelete(CRF_Document* document, CRF_Widget* widget);
  void DeleteSelection(CRF_Document* document, CRF_Widget* widget);
  bool CanCopy(CRF_Document* document, CRF_Widget* widget);
  void Copy(CRF_Document* document, CRF_Widget* widget);
  bool CanCut(CRF_Document* document, CRF_Widget* widget);
  void Cut(CRF_Document* document, CRF_Widget* widget);
  // Paste works on whatever widget has the document's focus.
  bool CanPaste(CRF_Document* document);
  void Paste(CRF_Document* document);
  bool CanDeselectAnnot(CRF_Document*) { return false; }
  void DeselectAnnot(CRF_Document* document);
  void Deselect(CRF_Document* document, CRF_Widget* widget);

  // The widget's per-widget filler; with create, a new one by field type
  // (null for signatures, unknown types and widgets without a field).
  CPFF_FormField* GetFieldFiller(CRF_Widget* widget, bool create);
  // The widget's mouse-up script, posted to the document view.
  void RunButtonUpAction(CRF_Widget* widget, CRF_PageView* pageView, uint32_t modifiers, bool& reset, bool& exit);
  // The keystroke action with will-commit set.
  void OnKeyStrokeCommit(CRF_Widget* widget, CRF_PageView* pageView, uint32_t modifiers, bool& rc, bool& exit);
  // The field's validate script, run at once.
  void OnValidate(CRF_Widget* widget, CRF_PageView* pageView, uint32_t modifiers, bool& rc, bool& exit);
  // The page view's annotation list still holds the widget.
  static bool IsWidgetOnPageView(CRF_PageView* pageView, CRF_Widget* widget);
  bool IsReentered() const { return reentry != 0; }

  // ---- IPDW_Filler_Notify
  void QueryWherePopup(void* windowData, float minHeight, float maxHeight, int32_t& side, float& height) override;
  void OnBeforeKeyStroke(bool fromEdit, void* windowData, uint32_t modifiers, const vl_widestring& change,
                         const vl_widestring& changeEx, int32_t selStart, int32_t selEnd, bool keyDown, bool& rc,
                         bool& exit) override;
  void OnListSelectionChanged(bool fromEdit, void* windowData, bool& exit) override;

  // ---- IRF_UndoEventHandler
  void OnBeforeUndo(IRF_UndoItem* item) override { OnBeforeUndoRedo(item); }
  void OnAfterUndo(IRF_UndoItem*) override {}
  void OnBeforeRedo(IRF_UndoItem* item) override { OnBeforeUndoRedo(item); }
  void OnAfterRedo(IRF_UndoItem*) override {}
  // Ends editing of the focused widget without committing and drops the
  // focus; a typing step of that widget's own window leaves it alone.
  void OnBeforeUndoRedo(IRF_UndoItem* item);

  // ---- IRF_PageEventHandler: the second notification hands over a page
  // view that goes away.
  void OnPageEvent2(CRF_PageView* pageView) override { OnPageViewGone(pageView); }
  void OnPageViewGone(CRF_PageView* pageView);

  // An optional mark drawn at the top-right corner of text widgets; not
  // owned, null unless the host sets one.
  vl_dib* pickerMark = nullptr;

 private:
  // Steps 1 to 4 of every widget action: false when the widget left the
  // page view while it ran.
  bool RunTrigger(CRF_PageView* pageView, CRF_Widget* widget, int trigger, uint32_t modifiers);
  // Re-creates the window after an appearance change (common step 4).
  void AfterScript(CRF_PageView* pageView, CRF_Widget* widget, int appearanceAge, int valueAge);
  bool IsFocusWidget(CRF_Widget* widget) const;
  // The existing filler of the focused widget, when it belongs to the document.
  CPFF_FormField* FocusFiller(CRF_Document* document, CRF_Widget* widget);
  void RepaintViews(CRF_Widget* widget);

  // Counts the dispatcher calls on the stack; fillers of widgets released
  // meanwhile wait in retired until the outermost call returns.
  struct Busy {
    explicit Busy(CPFF_FormFiller& owner);
    ~Busy();
    CPFF_FormFiller& filler;
  };
  friend struct Busy;

  CRF_Reader* reader = nullptr;
  std::map<CRF_Widget*, std::unique_ptr<CPFF_FormField>> fillers;
  std::vector<std::unique_ptr<CPFF_FormField>> retired;
  int depth = 0;
  int reentry = 0;
  // The widget whose focus is being given back after its focus action took
  // it away (a box the action opened): its focus action does not run again.
  CRF_Widget* givingFocusBack = nullptr;
};
