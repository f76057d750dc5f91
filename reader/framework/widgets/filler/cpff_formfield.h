// The per-widget filler base: one per widget the user touched. It owns the
// widget windows through which the widget is edited, one window tree per
// page view, made on demand from creation parameters derived from the
// widget's appearance characteristics; maps page-view points into window
// space; decides when the widget counts as being edited; and commits the
// edited value through the keystroke, validate and calculation chain.
// Subclasses give the window kind and the value handling. GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/form/rf_widget_delegates.h"
#include "reader/framework/rf_observable.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/wnd/pdw_wnd.h"

class CRF_Document;
class CRF_Reader;
class CRF_Widget;
class CPFF_FormFiller;
struct CRF_FieldEventData;

// The record every window of a filler carries from its creation (its
// PDW_CreateParam window data) and hands back in the window callbacks. The
// page view is observed: a page view destroyed behind the filler's back
// leaves it empty instead of dangling.
struct CPFF_WindowData {
  CRF_Widget* widget = nullptr;
  vlcore::ObservedPtr<CRF_PageView> pageView;
  int appearanceAge = 0;
  int valueAge = 0;
  // A text window's text as made from the stored value when it opened; the
  // user changed nothing while the text still equals it (the window's input
  // limits may have shortened the value, which is no change by the user).
  vl_widestring shownValue;
};

// Modifier bits of the filler events: the window layer's Shift, Control and
// Alt, and Meta and keypad.
namespace pff_mod {
using pdw_mod::alt;
using pdw_mod::control;
using pdw_mod::shift;
inline constexpr uint32_t meta = 0x8;
inline constexpr uint32_t keypad = 0x10;
}  // namespace pff_mod

// Qt key codes the fillers compare against.
namespace pff_key {
inline constexpr uint32_t escape = 0x01000000;
inline constexpr uint32_t tab = 0x01000001;
inline constexpr uint32_t backspace = 0x01000003;
inline constexpr uint32_t ret = 0x01000004;
inline constexpr uint32_t enter = 0x01000005;
inline constexpr uint32_t del = 0x01000007;
inline constexpr uint32_t space = 0x20;
}  // namespace pff_key

// Field types as the fillers number them.
namespace pff_type {
inline constexpr int unknown = 0;
inline constexpr int push_button = 1;
inline constexpr int check_box = 2;
inline constexpr int radio_button = 3;
inline constexpr int combo_box = 4;
inline constexpr int list_box = 5;
inline constexpr int text = 6;
inline constexpr int signature = 7;
}  // namespace pff_type

class CPFF_FormField : public IRF_WidgetFiller, public IPDW_Provider, public CPDW_TimerHandler {
 public:
  CPFF_FormField(CRF_Reader* reader, CRF_Widget* widget);
  // Destroys every window.
  ~CPFF_FormField() override;
  CPFF_FormField(const CPFF_FormField&) = delete;
  CPFF_FormField& operator=(const CPFF_FormField&) = delete;

  // ---- IRF_WidgetFiller (the base behaviour; subclasses override)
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
  bool OnSetFocus(CRF_Widget* widget) override;
  bool OnKillFocus(CRF_Widget* widget) override;
  bool OnKeyDown(CRF_Widget* widget, uint32_t key, uint32_t modifiers) override;
  bool OnChar(CRF_Widget* widget, uint32_t ch, uint32_t modifiers) override;
  void Draw(CRF_PageView* pageView, CRF_Widget* widget, vl_render_device* device, const vl_matrix* matrix) override;

  // ---- the rest of the per-widget table
  virtual void DrawInactive(CRF_PageView* pageView, CRF_Widget* widget, vl_render_device* device,
                            const vl_matrix* matrix);
  virtual bool CanSelectAll(CRF_Document*) { return false; }
  virtual bool CanDelete(CRF_Document*) { return false; }
  virtual bool CanCopy(CRF_Document*) { return false; }
  virtual bool CanCut(CRF_Document*) { return false; }
  virtual bool CanPaste(CRF_Document*) { return false; }
  virtual void SelectAll(CRF_Document*) {}
  virtual void DeleteSelection(CRF_Document*) {}
  virtual void Copy(CRF_Document*) {}
  virtual void Cut(CRF_Document*) {}
  virtual void Paste(CRF_Document*) {}
  virtual void Deselect(CRF_Document*) {}
  virtual void ReplaceSelection(const vl_widestring&) {}
  virtual void SetText(const vl_widestring&) {}
  // The event data of a widget action (trigger index) from the window of
  // the page view, and back into it.
  virtual void GetActionData(CRF_PageView*, int, CRF_FieldEventData&) {}
  virtual void SetActionData(CRF_PageView*, int, CRF_FieldEventData&) {}
  virtual void SaveEditState(CRF_PageView*) {}
  virtual void RestoreEditState(CRF_PageView*) {}
  // A new window for the page view after an appearance change; restore
  // puts the edited state back. The base answers the existing window.
  virtual CPDW_Wnd* RecreateWindow(CRF_PageView* pageView, bool restore);
  virtual void CommitOnSelChange(bool&) {}
  virtual bool IsValueChanged(CRF_PageView*) { return false; }
  virtual void SaveValue(CRF_PageView*) {}
  virtual bool IsTextFull(CRF_PageView*) { return false; }
  virtual void GetCreateParams(PDW_CreateParam& param);
  // Makes the window kind of the subclass from the parameters (its window
  // data already set); null when it cannot be made. The filler owns it.
  virtual CPDW_Wnd* CreateWindow(const PDW_CreateParam& param, CRF_PageView* pageView) = 0;
  virtual void GetFocusRect(vl_rect& rect, CRF_PageView* pageView);

  // ---- IPDW_Provider
  vl_matrix GetWindowMatrix(void* windowData) override;
  vl_widestring GetPopupMenuText(int32_t id) override;
  bool CanUndo(CPDW_Wnd* window) override;
  bool CanRedo(CPDW_Wnd* window) override;
  void Undo(CPDW_Wnd* window) override;
  void Redo(CPDW_Wnd* window) override;

  // ---- CPDW_TimerHandler
  IRF_SystemHandler* GetSystemHandler() const override;

  // ---- shared by the subclasses and the form filler
  // The page view's window; with create, made (or re-made after an
  // appearance change) when needed. Null when none can be made.
  CPDW_Wnd* GetWindow(CRF_PageView* pageView, bool create);
  // The page view showing the widget's page in its document view.
  CRF_PageView* GetCurPageView();
  // A device point of the page view in window space.
  vl_float_point PageViewToWindowPoint(CRF_PageView* pageView, int x, int y);
  // The widget's rectangle turned by its MK rotation: widget to page space.
  vl_matrix GetWidgetMatrix();
  // False: the keystroke or validate script refused the value.
  bool CommitData(CRF_PageView* pageView, uint32_t modifiers);
  // Editing ends in the page view; destroy drops its window.
  void EndEdit(CRF_PageView* pageView, bool destroy);
  void DestroyAllWindows();
  // Destroys the window of the page view (the page-event notification).
  void DestroyWindowOf(CRF_PageView* pageView);
  // Repaints the widget's view rectangle in the page view's document view.
  void InvalidateView(CRF_PageView* pageView);
  // The module's form filler of the reader, or null.
  CPFF_FormFiller* GetFormFiller() const;
  // The field's full name (empty without a field).
  vl_widestring GetFullName() const;
  // Reports "fieldClicked" with the field's full name.
  void ReportFieldClicked();

  CRF_Reader* GetReader() const { return reader; }
  // Null once the widget was released (a script removed it) while this
  // filler was still running; the filler then touches nothing of it.
  CRF_Widget* GetWidget() const { return widget; }
  bool IsReleased() const { return widget == nullptr; }
  // The form filler forgets the widget: its filler may still be on the
  // stack and is deleted once the outermost event returns.
  void MarkReleased() { widget = nullptr; }
  bool IsEditing() const { return editing != 0; }
  void SetEditing(bool on) { editing = on ? 1 : 0; }
  // The window data of a window this filler made, or null.
  static CPFF_WindowData* DataOf(CPDW_Wnd* window);

 protected:
  // A window's page view can still be used: its observer did not empty and
  // its document view still lists it.
  static bool IsLive(CRF_PageView* pageView);

  CRF_Reader* reader = nullptr;
  CRF_Widget* widget = nullptr;
  // The widget's document, observed: windows are dropped from its undo
  // stacks also after the widget is gone.
  vlcore::ObservedPtr<CRF_Document> document;
  int editing = 0;

 private:
  struct WindowEntry {
    vlcore::ObservedPtr<CRF_PageView> pageView;
    std::unique_ptr<CPFF_WindowData> data;
    std::unique_ptr<CPDW_Wnd> window;
  };
  // Destroys the windows whose page view went away unannounced.
  void DropGoneViews();
  WindowEntry* FindEntry(CRF_PageView* pageView);
  void DestroyEntry(WindowEntry& entry);

  std::vector<WindowEntry> windows;
};
