// The per-widget filler base: windows per page view, coordinates, creation
// parameters, the editing state and the commit chain.
#include "reader/framework/widgets/filler/cpff_formfield.h"

#include <QObject>
#include <algorithm>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_default_appearance.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/form/rf_widget_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/cpff_undo.h"
#include "reader/framework/widgets/wnd/pdw_edit.h"
#include "reader/framework/widgets/wnd/pdw_listbox.h"

namespace {

// Neither the pending-edit flag nor one of the four edit permissions.
bool IsReaderReadOnly(const CRF_Reader* reader) {
  // One of the five is enough to make the reader writable; a missing reader is read-only.
  return !reader || (!reader->unlockPending && !reader->editFormPermission && !reader->editAnnotPermission &&
                     !reader->editSignPermission && !reader->markPermission);
}

// An empty rectangle isn't skipped: uniting (50, 50, 80, 80) with (0, 0, 0, 0) gives (0, 0, 80,
// 80). The caller has to test for that first.
void Unite(vl_rect& into, const vl_rect& other) {
  into.left = std::min(into.left, other.left);
  into.top = std::min(into.top, other.top);
  into.right = std::max(into.right, other.right);
  into.bottom = std::max(into.bottom, other.bottom);
}

// A device rectangle from a transformed float rectangle (device y grows
// downwards, so the float bottom is the device top).
vl_rect RoundedDeviceRect(const vl_float_rect& device) {
  return vl_rect(RF_RoundHalfAway(device.left), RF_RoundHalfAway(device.bottom), RF_RoundHalfAway(device.right),
                 RF_RoundHalfAway(device.top));
}

// The alpha byte is dropped: 0xFFFF8000 gives red 1.0, green 128 / 255 = 0.502 and blue 0.
CPDW_Color ByteRgb(uint32_t argb) {
  return CPDW_Color(CPDW_Color::kind_rgb, static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                    static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f);
}

}  // namespace

CPFF_FormField::CPFF_FormField(CRF_Reader* owner, CRF_Widget* annot) : reader(owner), widget(annot) {
  // The document is held through an observer, so that DestroyEntry can tell whether it still
  // exists when the windows go.
  document.Reset(annot ? annot->GetDocument() : nullptr);
}

CPFF_FormField::~CPFF_FormField() { DestroyAllWindows(); }

IRF_SystemHandler* CPFF_FormField::GetSystemHandler() const { return reader ? reader->GetSystemHandler() : nullptr; }

// ---------------------------------------------------------------- windows

bool CPFF_FormField::IsLive(CRF_PageView* pageView) {
  // A page view counts only while its document view still lists it. The pointer is dereferenced
  // here, so it must not belong to a deleted page view.
  if (!pageView) return false;
  CRF_DocView* view = pageView->GetDocView();
  return view && view->IndexOfPageView(pageView) >= 0;
}

void CPFF_FormField::DropGoneViews() {
  // A page view destroyed without the page-event notification has emptied
  // its observers; its windows go now and are never reached through it.
  for (size_t i = 0; i < windows.size();) {
    // The index stays put after an erase, because the next entry has moved into this place.
    if (!windows[i].pageView) {
      DestroyEntry(windows[i]);
      windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// Even a plain lookup can destroy windows, since it clears out gone page views first. The returned
// pointer is good only until the list changes.
CPFF_FormField::WindowEntry* CPFF_FormField::FindEntry(CRF_PageView* pageView) {
  DropGoneViews();
  if (!pageView) return nullptr;
  for (WindowEntry& entry : windows)
    if (entry.pageView.Get() == pageView) return &entry;
  return nullptr;
}

void CPFF_FormField::DestroyEntry(WindowEntry& entry) {
  // The window leaves the entry first, so a second call on the same entry during the destruction
  // finds nothing to do.
  std::unique_ptr<CPDW_Wnd> window = std::move(entry.window);
  if (!window) return;
  // Its typing steps go with it: the committed value has an item of its own.
  if (document) PFF_DropEditUndoItems(document.Get(), window.get());
  // The window holds a plain pointer to the entry's data, so the data is freed only after the
  // window is gone.
  if (window->IsValid()) window->Destroy();
  window.reset();
  entry.data.reset();
}

void CPFF_FormField::DestroyAllWindows() {
  std::vector<WindowEntry> gone;
  // The list is emptied before the first window is destroyed, so code that runs during the
  // destruction finds no half-removed entries.
  gone.swap(windows);
  for (WindowEntry& entry : gone) DestroyEntry(entry);
}

void CPFF_FormField::DestroyWindowOf(CRF_PageView* pageView) {
  DropGoneViews();
  for (size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].pageView.Get() != pageView) continue;
    // Moved out and erased before it is destroyed: a lookup made meanwhile no longer finds the
    // window, and the vector isn't changed under a reference still in use.
    WindowEntry entry = std::move(windows[i]);
    windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(i));
    DestroyEntry(entry);
    return;
  }
}

// The cast is unchecked and relies on the attached data being what GetWindow put into window_data.
CPFF_WindowData* CPFF_FormField::DataOf(CPDW_Wnd* window) {
  return window ? static_cast<CPFF_WindowData*>(window->GetAttachedData()) : nullptr;
}

CPDW_Wnd* CPFF_FormField::GetWindow(CRF_PageView* pageView, bool create) {
  WindowEntry* entry = FindEntry(pageView);
  // Without create this is a plain lookup: a window with an outdated appearance is returned as it
  // is.
  if (!create) return entry ? entry->window.get() : nullptr;
  // No new window is made for a page view that is no longer listed, but one that exists already is
  // still handed out.
  if (!IsLive(pageView) || !widget) return entry ? entry->window.get() : nullptr;
  if (entry) {
    // A changed appearance age means the window was built from old settings. If data holds the
    // ages 3 and 5 and the widget now has 4 and 5, the window is made anew with its edit state
    // kept; with 4 and 6 the value changed as well, and the state is dropped.
    if (entry->data && entry->data->appearanceAge != widget->appearanceResetCount)
      return RecreateWindow(pageView, entry->data->valueAge == widget->valueAppearanceCount);
    return entry->window.get();
  }
  PDW_CreateParam param;
  GetCreateParams(param);
  if (CRF_DocView* view = pageView->GetDocView()) param.host_widget = view->GetWidget();
  auto data = std::make_unique<CPFF_WindowData>();
  data->widget = widget;
  data->pageView.Reset(pageView);
  data->appearanceAge = widget->appearanceResetCount;
  data->valueAge = widget->valueAppearanceCount;
  // The window gets the bare address. Moving the unique_ptr into the entry below doesn't change
  // that address, and if CreateWindow fails the data is freed on return.
  param.window_data = data.get();
  CPDW_Wnd* window = CreateWindow(param, pageView);
  if (!window) return nullptr;
  WindowEntry added;
  added.pageView.Reset(pageView);
  added.data = std::move(data);
  added.window.reset(window);
  // The entry is added only after CreateWindow returns, so a lookup made during the creation
  // doesn't find the new window.
  windows.push_back(std::move(added));
  return window;
}

// Rebuilds nothing here and returns the existing window, whatever the flag says.
CPDW_Wnd* CPFF_FormField::RecreateWindow(CRF_PageView* pageView, bool) { return GetWindow(pageView, false); }

// Finds the page view through the document's own view and the page index of the widget's
// annotation list; null when one of these links is missing.
CRF_PageView* CPFF_FormField::GetCurPageView() {
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  CRF_PageAnnotList* list = widget ? widget->GetPageAnnotList() : nullptr;
  if (!view || !list) return nullptr;
  return view->GetPageView(list->GetPageIndex());
}

// ---------------------------------------------------------------- coordinates

vl_matrix CPFF_FormField::GetWidgetMatrix() {
  vl_float_rect rect;
  if (widget) widget->GetRect(rect);
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  int rotation = control ? control->get_rotation() % 360 : 0;
  // The remainder keeps its sign in C++, so -90 becomes 270 here. An angle that isn't a multiple
  // of 90 ends in the default case as unrotated.
  if (rotation < 0) rotation += 360;
  switch (rotation) {
    case 90:
      // For a widget from (100, 200) to (130, 280) the window is 80 wide and 30 high: its origin
      // goes to (130, 200) and its far corner (80, 30) to (130 - 30, 200 + 80) = (100, 280).
      return vl_matrix(0, 1, -1, 0, rect.right, rect.bottom);
    case 180:
      return vl_matrix(-1, 0, 0, -1, rect.right, rect.top);
    case 270:
      return vl_matrix(0, -1, 1, 0, rect.left, rect.top);
    default:
      return vl_matrix(1, 0, 0, 1, rect.left, rect.bottom);
  }
}

vl_float_point CPFF_FormField::PageViewToWindowPoint(CRF_PageView* pageView, int x, int y) {
  float px = static_cast<float>(x), py = static_cast<float>(y);
  // Undoes the page matrix first and the widget matrix second, the reverse of the order in
  // GetWindowMatrix. Without a page view the point is taken as page coordinates.
  if (pageView) pageView->GetPageMatrix().get_inverse().transform_point(px, py);
  GetWidgetMatrix().get_inverse().transform_point(px, py);
  return vl_float_point(px, py);
}

vl_matrix CPFF_FormField::GetWindowMatrix(void* windowData) {
  auto* data = static_cast<CPFF_WindowData*>(windowData);
  // An emptied observer: the page view is gone, nothing maps through it.
  if (!data || !data->pageView) return vl_matrix();
  // Window to page first, then page to device; swapping the two would place the window wrongly on
  // a scaled or rotated page.
  vl_matrix matrix = GetWidgetMatrix();
  matrix.concat(data->pageView->GetPageMatrix());
  return matrix;
}

void CPFF_FormField::GetFocusRect(vl_rect& rect, CRF_PageView* pageView) {
  // Stays empty when there is no window, which callers test with is_empty.
  rect = vl_rect();
  CPDW_Wnd* window = GetWindow(pageView, false);
  if (!window || !pageView) return;
  vl_float_rect focus = window->GetFocusRect();
  vl_matrix matrix = GetWidgetMatrix();
  matrix.concat(pageView->GetPageMatrix());
  matrix.transform_rect(focus);
  rect = RoundedDeviceRect(focus);
}

void CPFF_FormField::GetViewRect(vl_rect& rect, CRF_PageView* pageView, CRF_Widget*) {
  rect = vl_rect();
  if (!widget || !pageView) return;
  // The area is gathered in page coordinates: the widget's rectangle, then the window's and an
  // open list's once they have gone through the widget matrix. Only the sum is turned into device
  // pixels.
  vl_float_rect area;
  widget->GetRect(area);
  if (CPDW_Wnd* window = GetWindow(pageView, false)) {
    vl_float_rect own = window->GetWindowRect();
    // An open combo list lies outside the box: a click on one of its
    // entries belongs to this field, not to whatever lies beneath.
    if (auto* combo = dynamic_cast<CPDW_ComboBox*>(window); combo && combo->IsPopup() && combo->GetList()) {
      const vl_float_rect list = combo->GetList()->GetWindowRect();
      own.left = std::min(own.left, list.left);
      own.right = std::max(own.right, list.right);
      own.bottom = std::min(own.bottom, list.bottom);
      own.top = std::max(own.top, list.top);
    }
    GetWidgetMatrix().transform_rect(own);
    area.left = std::min(area.left, own.left);
    area.right = std::max(area.right, own.right);
    area.bottom = std::min(area.bottom, own.bottom);
    area.top = std::max(area.top, own.top);
  }
  rect = pageView->PageToDeviceRect(area);
  vl_rect focus;
  GetFocusRect(focus, pageView);
  // An empty focus rectangle has to be left out, or Unite would stretch the result to the device
  // origin.
  if (!focus.is_empty()) Unite(rect, focus);
  // Grows by one pixel on each side: (10, 10, 20, 20) becomes (9, 9, 21, 21).
  rect.left -= 1;
  rect.top -= 1;
  rect.right += 1;
  rect.bottom += 1;
}

void CPFF_FormField::InvalidateView(CRF_PageView* pageView) {
  // A live page view has a document view, so GetDocView can be used below without a test.
  if (!IsLive(pageView)) return;
  vl_rect rect;
  GetViewRect(rect, pageView, widget);
  pageView->GetDocView()->Invalidate(&rect);
}

// ---------------------------------------------------------------- parameters

void CPFF_FormField::GetCreateParams(PDW_CreateParam& param) {
  // Starts from default values, so anything the caller put into param before is lost.
  param = PDW_CreateParam();
  param.provider = this;
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  vl_float_rect rect;
  if (widget) widget->GetRect(rect);
  float w = rect.right - rect.left, h = rect.top - rect.bottom;
  int rotation = control ? control->get_rotation() % 360 : 0;
  if (rotation < 0) rotation += 360;
  // The window works unrotated, so a quarter turn swaps its sides: a widget 30 wide and 80 high at
  // 90 degrees gives a window of 80 by 30. GetWidgetMatrix turns it back.
  if ((rotation / 90) % 2 == 1) std::swap(w, h);
  param.rect = vl_float_rect(0, w, 0, h);
  param.flags = pdw_flag::border | pdw_flag::background | pdw_flag::visible;
  // Either side can make the window read-only: the reader through its permissions, or the field
  // through its own read-only, N/A or void state.
  if (IsReaderReadOnly(reader) || (field && (field->is_read_only() || field->is_na() || field->is_void())))
    param.flags |= pdw_flag::readonly;
  if (control) {
    int32_t type = 0;
    if (control->has_mk_entry("BG")) {
      const uint32_t argb = control->get_mk_color("BG", type);
      // A type of 0 means that the entry gave no colour; the default stays. The border colour is
      // handled the same way.
      if (type != 0) param.background_color = ByteRgb(argb);
    }
    if (control->has_mk_entry("BC")) {
      const uint32_t argb = control->get_mk_color("BC", type);
      if (type != 0) param.border_color = ByteRgb(argb);
    }
  }
  // Black is the fallback and is replaced only when the default appearance carries a colour.
  param.text_color = CPDW_Color(CPDW_Color::kind_gray, 0);
  if (control) {
    const pdf_default_appearance da(control->get_default_appearance());
    if (da.has_color(false)) {
      uint32_t argb = 0;
      int32_t type = 0;
      da.get_color(argb, type);
      param.text_color = ByteRgb(argb);
    }
  }
  param.font_size = widget ? widget->GetFontSize() : 0;
  if (widget) {
    param.border_width = widget->GetBorderArrayWidth();
    // Beveled and inset borders are drawn twice as wide by the window
    // itself (CPDW_Wnd::GetBorderWidth), so the width goes in unchanged.
    param.border_style = widget->GetBorderStyle();
    if (param.border_style == RF_BORDER_DASHED) param.dash = CPDW_Dash{3, 3, 0};
  }
  // A size of zero or less is kept in param, and the flag tells the window to choose a size
  // itself.
  if (param.font_size <= 0) param.flags |= pdw_flag::auto_font_size;
  param.system_handler = reader ? reader->GetSystemHandler() : nullptr;
}

vl_widestring CPFF_FormField::GetPopupMenuText(int32_t id) {
  static const char* const kTexts[] = {"&Undo",   "&Redo",   "Cu&t",  "&Copy",
                                       "&Paste",  "&Delete", "Clear", "&Select All"};
  // The eight ids map to the table by position, so its order is fixed: 32753 gives index 2,
  // "Cu&t". An id outside the range gives an empty text.
  if (id < 32751 || id > 32758) return vl_widestring();
  const QString text = QObject::tr(kTexts[id - 32751]);
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

// ---------------------------------------------------------------- undo through the document

bool CPFF_FormField::CanUndo(CPDW_Wnd* window) {
  // Both the edit window and the document must have a step to take back. The document's stack also
  // holds other items, so it alone wouldn't show that this window has something to undo.
  auto* edit = dynamic_cast<CPDW_Edit*>(window);
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  return edit && !edit->IsReadOnly() && edit->CanUndo() && document && !document->GetUndoStack().isEmpty();
}

bool CPFF_FormField::CanRedo(CPDW_Wnd* window) {
  auto* edit = dynamic_cast<CPDW_Edit*>(window);
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  return edit && !edit->IsReadOnly() && edit->CanRedo() && document && !document->GetRedoStack().isEmpty();
}

void CPFF_FormField::Undo(CPDW_Wnd* window) {
  auto* edit = dynamic_cast<CPDW_Edit*>(window);
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  // The document performs the step, not the window, which keeps the undo and redo stacks of the
  // document in line with the edit.
  if (edit && !edit->IsReadOnly() && edit->CanUndo() && document) document->Undo();
}

void CPFF_FormField::Redo(CPDW_Wnd* window) {
  auto* edit = dynamic_cast<CPDW_Edit*>(window);
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  if (edit && !edit->IsReadOnly() && edit->CanRedo() && document) document->Redo();
}

// ---------------------------------------------------------------- events

bool CPFF_FormField::OnLeftButtonDown(CRF_PageView* pageView, CRF_Widget*, uint32_t modifiers, int x, int y) {
  // A press creates the window if needed, while the release and the double click only look up an
  // existing one and return false without it.
  CPDW_Wnd* window = GetWindow(pageView, true);
  if (!window) return false;
  editing = 1;
  InvalidateView(pageView);
  window->OnLButtonDown(PageViewToWindowPoint(pageView, x, y), modifiers);
  return true;
}

bool CPFF_FormField::OnLeftButtonUp(CRF_PageView* pageView, CRF_Widget*, uint32_t modifiers, int x, int y) {
  CPDW_Wnd* window = GetWindow(pageView, false);
  if (!window) return false;
  CRF_Document* document = widget->GetDocument();
  // If this widget isn't the current annotation by the time of the release, editing ends, yet the
  // window still gets the release that belongs to its press.
  if (!document || document->GetCurrentAnnot() != widget) {
    editing = 0;
    InvalidateView(pageView);
  }
  window->OnLButtonUp(PageViewToWindowPoint(pageView, x, y), modifiers);
  return true;
}

bool CPFF_FormField::OnLeftButtonDblClk(CRF_PageView* pageView, CRF_Widget*, uint32_t modifiers, int x, int y) {
  CPDW_Wnd* window = GetWindow(pageView, false);
  if (!window) return false;
  window->OnLButtonDblClk(PageViewToWindowPoint(pageView, x, y), modifiers);
  return true;
}

bool CPFF_FormField::OnRightButtonDown(CRF_PageView* pageView, CRF_Widget*, uint32_t modifiers, int x, int y) {
  CPDW_Wnd* window = GetWindow(pageView, true);
  if (!window) return false;
  window->OnRButtonDown(PageViewToWindowPoint(pageView, x, y), modifiers);
  return true;
}

bool CPFF_FormField::OnRightButtonUp(CRF_PageView* pageView, CRF_Widget*, uint32_t modifiers, int x, int y) {
  CPDW_Wnd* window = GetWindow(pageView, false);
  if (!window) return false;
  window->OnRButtonUp(PageViewToWindowPoint(pageView, x, y), modifiers);
  return true;
}

bool CPFF_FormField::OnRightButtonDblClk(CRF_PageView* pageView, CRF_Widget*, uint32_t modifiers, int x, int y) {
  CPDW_Wnd* window = GetWindow(pageView, false);
  if (!window) return false;
  window->OnRButtonDblClk(PageViewToWindowPoint(pageView, x, y), modifiers);
  return true;
}

bool CPFF_FormField::OnMouseMove(CRF_PageView* pageView, CRF_Widget*, uint32_t modifiers, int x, int y) {
  // Moving the mouse over the widget is enough to create its window; the editing state isn't
  // touched.
  CPDW_Wnd* window = GetWindow(pageView, true);
  if (!window) return false;
  window->OnMouseMove(PageViewToWindowPoint(pageView, x, y), modifiers);
  return true;
}

bool CPFF_FormField::OnMouseWheel(CRF_PageView* pageView, CRF_Widget*, uint32_t modifiers, int delta, int x,
                                  int y) {
  // A field that isn't being edited leaves the wheel to the caller.
  if (!editing) return false;
  CPDW_Wnd* window = GetWindow(pageView, true);
  return window && window->OnMouseWheel(delta, PageViewToWindowPoint(pageView, x, y), modifiers);
}

bool CPFF_FormField::OnSetFocus(CRF_Widget*) {
  CRF_PageView* pageView = GetCurPageView();
  if (CPDW_Wnd* window = GetWindow(pageView, true)) window->SetFocus();
  // Set even when no window could be made, for instance without a current page view, so code that
  // sees editing must still test the window.
  editing = 1;
  return true;
}

bool CPFF_FormField::OnKillFocus(CRF_Widget*) {
  // Without editing there is nothing to commit, and the loss of focus is simply accepted.
  if (!editing) return true;
  CRF_PageView* pageView = GetCurPageView();
  // The answer of the commit does not hold the focus.
  (void)CommitData(pageView, 0);
  // Looked up again because the scripts of the commit may have destroyed or replaced the window.
  if (CPDW_Wnd* window = GetWindow(pageView, false)) window->KillFocus();
  const int type = widget ? widget->GetFieldType() : 0;
  // These four types lose their window with the focus. The others keep theirs, and with it the
  // typing steps that DestroyEntry would drop from the document's undo.
  if (type == pff_type::push_button || type == pff_type::check_box || type == pff_type::radio_button ||
      type == pff_type::list_box) {
    EndEdit(pageView, true);
  } else {
    editing = 0;
    InvalidateView(pageView);
  }
  return true;
}

bool CPFF_FormField::OnKeyDown(CRF_Widget*, uint32_t key, uint32_t modifiers) {
  if (!editing) return false;
  // Keys go to the window on the document's current page view and never create one.
  CPDW_Wnd* window = GetWindow(GetCurPageView(), false);
  return window && window->OnKeyDown(static_cast<int32_t>(key), modifiers);
}

bool CPFF_FormField::OnChar(CRF_Widget*, uint32_t ch, uint32_t modifiers) {
  if (!editing) return false;
  CPDW_Wnd* window = GetWindow(GetCurPageView(), false);
  return window && window->OnChar(static_cast<int32_t>(ch), modifiers);
}

// ---------------------------------------------------------------- drawing

void CPFF_FormField::Draw(CRF_PageView* pageView, CRF_Widget*, vl_render_device* device, const vl_matrix* matrix) {
  if (CPDW_Wnd* window = GetWindow(pageView, false)) {
    // A window that is invalid or invisible draws nothing; the widget's appearance isn't used in
    // its place.
    if (!window->IsValid() || !window->IsVisible()) return;
    // The window maps itself through the page view; the given matrix may
    // differ from it (printing), so the difference goes on top.
    vl_matrix user;
    // If the page matrix scales by 2 and the given one by 6, user scales by 3, and the window's
    // own mapping supplies the 2. When both are equal the product is the identity and no extra
    // matrix is passed.
    if (matrix && pageView) {
      user = pageView->GetPageMatrix().get_inverse();
      user.concat(*matrix);
    }
    window->DrawAppearance(device, user.is_identity() ? nullptr : &user);
    return;
  }
  if (widget && !CRF_WidgetHandler::IsHidden(widget)) widget->PaintAppearance(device, matrix, 0, nullptr);
}

// Paints the widget's appearance even when a window exists, so text typed but not committed
// doesn't show.
void CPFF_FormField::DrawInactive(CRF_PageView*, CRF_Widget*, vl_render_device* device, const vl_matrix* matrix) {
  if (widget) widget->PaintAppearance(device, matrix, 0, nullptr);
}

// ---------------------------------------------------------------- commit

CPFF_FormFiller* CPFF_FormField::GetFormFiller() const { return PFF_GetFormFiller(reader); }

vl_widestring CPFF_FormField::GetFullName() const {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  return field ? field->get_full_name() : vl_widestring();
}

void CPFF_FormField::ReportFieldClicked() {
  if (!reader) return;
  const vl_widestring name = GetFullName();
  reader->RaiseHostEvent(QStringLiteral("fieldClicked"),
                         QStringList{QString::fromUtf16(name.c_str(), name.get_length())});
}

namespace {
// The mark the keystroke-commit run leaves for the store that follows it.
void ForgetCommittedKeystroke(CRF_InterForm* form) {
  if (!form) return;
  form->keystrokeCommittedField = nullptr;
  form->keystrokeCommittedValue = vl_widestring();
  form->validatedField = nullptr;
  form->validatedValue = vl_widestring();
}
}  // namespace

// True means stored, nothing to store, or cut short by exit; false means that a keystroke or
// validate step refused the value. The order is keystroke commit, validation, store and then the
// form's follow-up steps, and a refusal stops before the store.
bool CPFF_FormField::CommitData(CRF_PageView* pageView, uint32_t modifiers) {
  if (!IsValueChanged(pageView)) return true;
  CPFF_FormFiller* filler = GetFormFiller();
  if (!filler) return true;
  // The widget may go away inside a script: everything needed afterwards is
  // taken first and the widget is only touched while still on the page.
  CRF_Widget* self = widget;
  bool rc = true, exit = false;
  filler->OnKeyStrokeCommit(self, pageView, modifiers, rc, exit);
  // After exit the widget may be gone, so the function returns without touching it again.
  if (exit) return true;
  if (!rc) return false;
  rc = true;
  filler->OnValidate(self, pageView, modifiers, rc, exit);
  if (exit) return true;
  CRF_InterForm* form = self->GetInterForm();
  if (!rc) {
    // A refused value must not leave its marks behind, or a later store could take them for its
    // own.
    ForgetCommittedKeystroke(form);
    return false;
  }
  // Remembered before the store so that the comparison below can tell whether the store itself
  // already ran the follow-up steps.
  const int runsBefore = form ? form->afterChangeRuns : 0;
  SaveValue(pageView);
  // Left unused when nothing was stored (the same value, or a locked field).
  ForgetCommittedKeystroke(form);
  // Another run through the filler has taken place meanwhile, so the field is left alone from here
  // on.
  if (filler->IsReentered()) return true;
  pdf_formfield* field = self->GetFormField();
  // The engine's change notification (a check box's, a text's) already ran
  // the form's after-change steps for this commit: once is enough.
  if (form && field && form->afterChangeRuns == runsBefore) {
    form->OnLogicalControl(field);
    form->OnCalculate(field);
    form->OnLogicalVerify(field);
  }
  return true;
}

void CPFF_FormField::EndEdit(CRF_PageView* pageView, bool destroy) {
  editing = 0;
  // The repaint comes before the destruction because GetViewRect measures the window; afterwards
  // an open combo list would no longer be part of the area.
  InvalidateView(pageView);
  if (destroy) DestroyWindowOf(pageView);
}
