// The widget window layer: a field's editing interface as a tree of windows
// in widget space, made from creation parameters, mapped to the device
// through the owner's matrix, taking key and pointer events in window
// coordinates, holding focus and pointer capture per tree, running timers
// through the platform system handler and drawing itself as content
// operators (rendered onto a device or kept for a form XObject).
//
// Windows hold weak handles (CPDW_WndRef) to one another: a destroyed
// window is never reached through a stale pointer. GUI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_widestring.h"
#include "engine/widgets/pdw_color.h"

class QWidget;
class IRF_SystemHandler;
class CVLE_FontMap;
class CPDW_Wnd;
class CPDW_MsgControl;
class pdf_document;
class pdf_form_xobject;
class vl_render_device;
struct pdf_object_dictionary;

// Window flags (the low 23 bits are styles of the particular window kind).
namespace pdw_flag {
inline constexpr uint32_t border = 0x40000000;
inline constexpr uint32_t background = 0x20000000;
inline constexpr uint32_t vscroll = 0x08000000;
inline constexpr uint32_t visible = 0x04000000;
inline constexpr uint32_t readonly = 0x01000000;
inline constexpr uint32_t auto_font_size = 0x00800000;
}  // namespace pdw_flag

// Modifier bits of pointer and key events.
namespace pdw_mod {
inline constexpr uint32_t shift = 0x1;
inline constexpr uint32_t control = 0x2;
inline constexpr uint32_t alt = 0x4;
}  // namespace pdw_mod

// What a window asks its owner (the filler); slots in declaration order.
class IPDW_Provider {
 public:
  // 0: window space of a top window to device space, for its window data.
  virtual vl_matrix GetWindowMatrix(void* window_data) = 0;
  // 1: the text of a context-menu item (32751 "&Undo" .. 32758 "&Select All").
  virtual vl_widestring GetPopupMenuText(int32_t id) = 0;
  // 2 to 5: undo through the owner's undo stack.
  virtual bool CanUndo(CPDW_Wnd* window) = 0;
  virtual bool CanRedo(CPDW_Wnd* window) = 0;
  virtual void Undo(CPDW_Wnd* window) = 0;
  virtual void Redo(CPDW_Wnd* window) = 0;
  // 6.
  virtual ~IPDW_Provider() = default;
};

// Told when a window of the tree gets or loses the keyboard focus.
class IPDW_FocusHandler {
 public:
  virtual void OnSetFocus(CPDW_Wnd* window) = 0;
  virtual void OnKillFocus(CPDW_Wnd* window) = 0;
  virtual ~IPDW_FocusHandler() = default;
};

// What list, edit and combo windows ask the form filler; slots in
// declaration order. exit set: the window may have been destroyed and made
// anew, the caller returns at once without touching itself.
class IPDW_Filler_Notify {
 public:
  // A combo box opening its list: side 0 below, 1 above, and the height.
  virtual void QueryWherePopup(void* window_data, float min_height, float max_height, int32_t& side,
                               float& height) = 0;
  // Before a change of text or selection. rc false: the filler did the
  // edit, the window applies nothing.
  virtual void OnBeforeKeyStroke(bool from_edit, void* window_data, uint32_t modifiers,
                                 const vl_widestring& change, const vl_widestring& change_ex, int32_t sel_start,
                                 int32_t sel_end, bool key_down, bool& rc, bool& exit) = 0;
  virtual void OnListSelectionChanged(bool from_edit, void* window_data, bool& exit) = 0;
  virtual ~IPDW_Filler_Notify() = default;
};

// The creation parameters of a window (fields in this order).
struct PDW_CreateParam {
  vl_float_rect rect;                        // window rectangle, window space
  IRF_SystemHandler* system_handler = nullptr;
  CVLE_FontMap* font_map = nullptr;
  IPDW_Provider* provider = nullptr;
  IPDW_FocusHandler* focus_handler = nullptr;
  uint32_t flags = 0;
  CPDW_Color background_color;
  QWidget* host_widget = nullptr;            // invalidation target, parent of pop-ups
  pdf_document* document = nullptr;          // the image window's document; else unused
  int32_t border_style = 0;                  // 0 solid, 1 dashed, 2 beveled, 3 inset, 4 underline
  int32_t border_width = 1;
  CPDW_Color border_color;
  CPDW_Color text_color;
  CPDW_Color text_stroke_color;
  int32_t transparency = 255;
  float font_size = 9.0f;                    // 0 or less: automatic
  CPDW_Dash dash;                            // (3, 0, 0)
  void* window_data = nullptr;               // handed back unchanged in callbacks
  CPDW_Wnd* parent_wnd = nullptr;            // set by the window layer for children
  CPDW_MsgControl* msg_control = nullptr;    // made by the window layer when absent
  intptr_t reserved = 0;
  vl_matrix matrix;                          // child space to parent space
};

// A weak handle to a window: empty once the window is gone.
class CPDW_WndRef {
 public:
  CPDW_WndRef() = default;
  explicit CPDW_WndRef(CPDW_Wnd* window);
  CPDW_Wnd* Get() const {
    auto cell = cell_.lock();
    return cell ? *cell : nullptr;
  }
  explicit operator bool() const { return Get() != nullptr; }

 private:
  std::weak_ptr<CPDW_Wnd*> cell_;
};

class CPDW_Timer;

// The owner of one timer; the window base is one.
class CPDW_TimerHandler {
 public:
  CPDW_TimerHandler();
  virtual ~CPDW_TimerHandler();
  // Called on every tick of the timer.
  virtual void TimerProc() {}
  virtual IRF_SystemHandler* GetSystemHandler() const = 0;
  // Starts (or restarts) the timer; false when the system handler has none.
  bool BeginTimer(int32_t interval_ms);
  void EndTimer();
  bool HasTimer() const;

 private:
  std::unique_ptr<CPDW_Timer> timer_;
};

// A platform timer of a handler. The system handler's callback carries only
// the id, so ids are looked up in a registry: an unknown id (a timer already
// killed) is ignored.
class CPDW_Timer {
 public:
  CPDW_Timer(CPDW_TimerHandler* handler, IRF_SystemHandler* system_handler);
  ~CPDW_Timer();
  CPDW_Timer(const CPDW_Timer&) = delete;
  CPDW_Timer& operator=(const CPDW_Timer&) = delete;
  int32_t SetPDWTimer(int32_t interval_ms);
  void KillPDWTimer();
  int32_t GetTimerID() const { return id_; }
  // The system handler's callback.
  static void TimerProc(int32_t timer_id);

 private:
  CPDW_TimerHandler* handler_;
  IRF_SystemHandler* system_handler_;
  int32_t id_ = 0;
};

// Focus and capture of one window tree, shared by its windows.
class CPDW_MsgControl {
 public:
  CPDW_Wnd* GetFocusWnd() const { return focus_.Get(); }
  CPDW_Wnd* GetCaptureWnd() const { return capture_.Get(); }
  void SetFocus(CPDW_Wnd* window);
  void KillFocus();
  void SetCapture(CPDW_Wnd* window) { capture_ = CPDW_WndRef(window); }
  void ReleaseCapture() { capture_ = CPDW_WndRef(); }

 private:
  CPDW_WndRef focus_;
  CPDW_WndRef capture_;
};

class CPDW_Wnd : public CPDW_TimerHandler {
 public:
  CPDW_Wnd();
  // Destroys the window (and its children) when still created.
  ~CPDW_Wnd() override;
  CPDW_Wnd(const CPDW_Wnd&) = delete;
  CPDW_Wnd& operator=(const CPDW_Wnd&) = delete;

  // Slots in declaration order; the numbers are those the callers use.
  virtual vl_bytestring GetClassName() const;
  // Takes the parameters, makes the tree's message control for a top
  // window and the children (CreateChildWnd).
  virtual void Create(const PDW_CreateParam& param);
  // Kills the timer, drops focus (telling the focus handler) and capture,
  // destroys and frees the children and detaches from the parent.
  virtual void Destroy();
  // A new rectangle; reset puts the content back, refresh repaints.
  virtual void Move(const vl_float_rect& rect, bool reset, bool refresh);
  // Repaints rect (window space; the whole window when null) through the
  // system handler.
  virtual void InvalidateRect(const vl_float_rect* rect = nullptr);
  virtual bool OnKeyDown(int32_t key, uint32_t flags);                            // 5
  virtual bool OnKeyUp(int32_t key, uint32_t flags);                              // 6
  virtual bool OnChar(int32_t ch, uint32_t flags);                                // 7
  virtual bool OnLButtonDblClk(const vl_float_point& point, uint32_t flags);      // 8
  virtual bool OnLButtonDown(const vl_float_point& point, uint32_t flags);        // 9
  virtual bool OnLButtonUp(const vl_float_point& point, uint32_t flags);          // 10
  virtual bool OnRButtonDblClk(const vl_float_point& point, uint32_t flags);      // 14
  virtual bool OnRButtonDown(const vl_float_point& point, uint32_t flags);        // 15
  virtual bool OnRButtonUp(const vl_float_point& point, uint32_t flags);          // 16
  virtual bool OnMouseMove(const vl_float_point& point, uint32_t flags);          // 17
  virtual bool OnMouseWheel(int32_t delta, const vl_float_point& point, uint32_t flags);
  virtual void SetFocus();                                                        // 19
  virtual void KillFocus();                                                       // 20
  virtual void SetVisible(bool visible);                                          // 24
  virtual vl_float_rect GetWindowRect() const;
  virtual vl_float_rect GetClientRect() const;                                    // 36
  virtual vl_float_rect GetFocusRect() const;
  virtual vl_widestring GetText() const;                                          // 47
  // Draws the window and its children onto the device; user_matrix maps
  // the top window's device space further (none: identity).
  virtual void DrawAppearance(vl_render_device* device, const vl_matrix* user_matrix);      // 52
  virtual void DrawThisAppearance(vl_render_device* device, const vl_matrix* user_matrix);  // 53
  // This window's content operators in window space.
  virtual void GetThisAppearanceStream(std::string& out) const;
  // The content of the window and its visible children (children under
  // their matrices), in the top window's space.
  virtual void GetAppearanceStream(std::string& out) const;
  virtual void SetText(const vl_widestring& text);                                // 64
  // Parts drawn as device fills after the content (caret, selection).
  virtual void DrawDeviceOverlay(vl_render_device* device, const vl_matrix& device_matrix) {}
  virtual void OnCreated() {}
  // A child's message to its parent (pdw_notify codes).
  virtual void OnChildNotify(CPDW_Wnd* child, uint32_t message, float value) {}
  virtual void OnDestroy() {}
  virtual void CreateChildWnd(const PDW_CreateParam& param) {}

  // ---- non-virtual helpers
  bool IsValid() const { return created_; }
  bool IsVisible() const { return visible_; }
  bool IsReadOnly() const { return (param_.flags & pdw_flag::readonly) != 0; }
  bool HasFlag(uint32_t flag) const { return (param_.flags & flag) != 0; }
  void AddFlag(uint32_t flag) { param_.flags |= flag; }
  void RemoveFlag(uint32_t flag) { param_.flags &= ~flag; }
  const PDW_CreateParam& GetCreationParam() const { return param_; }
  void* GetAttachedData() const { return param_.window_data; }
  IPDW_Provider* GetProvider() const { return param_.provider; }
  IRF_SystemHandler* GetSystemHandler() const override { return param_.system_handler; }
  CVLE_FontMap* GetFontMap() const { return param_.font_map; }
  CPDW_Wnd* GetParentWindow() const { return parent_.Get(); }
  CPDW_Wnd* GetRootWindow();
  CPDW_MsgControl* GetMsgControl() const { return msg_control_.get(); }
  const std::vector<CPDW_Wnd*>& GetChildren() const { return children_; }
  CPDW_WndRef GetWeakRef() { return CPDW_WndRef(this); }
  CPDW_Color GetBackgroundColor() const { return param_.background_color; }
  CPDW_Color GetTextColor() const { return param_.text_color; }
  void SetBackgroundColor(const CPDW_Color& color) { param_.background_color = color; }
  void SetTextColor(const CPDW_Color& color) { param_.text_color = color; }
  float GetBorderWidth() const;
  // The window's own transform through its parents (window to top window).
  vl_matrix GetChildToRoot() const;
  // Window space to device: GetChildToRoot, then the provider's matrix for
  // the window data.
  vl_matrix GetWindowMatrix() const;
  // A device point in window space.
  vl_float_point DeviceToWindow(const vl_float_point& device_point) const;
  // A point of this window's space in another window's space of the tree.
  vl_float_point MapPointTo(const CPDW_Wnd* other, const vl_float_point& point) const;
  bool WndHitTest(const vl_float_point& point) const;
  bool IsFocused() const;
  bool IsCaptureMouse() const;
  void SetCapture();
  void ReleaseCapture();
  // Rectangle in window space to device pixels (rounded outwards).
  vl_rect WindowToDeviceRect(const vl_float_rect& rect) const;

  // The content operators rendered onto a device in window space mapped by
  // matrix; text in the font map's fonts.
  void DrawStream(vl_render_device* device, const std::string& content, const vl_matrix& matrix) const;
  // The "Resources" for content of this window: the font map's fonts by
  // resource name. Null without font map or document; owned by the window.
  pdf_object_dictionary* GetResources() const;
  pdf_document* GetDocument() const;
  // Appends the window tree's drawing to a form XObject of the font map's
  // document as page objects (matrix maps window space to form space); the
  // fonts go into the form's resources. False without a font map of that
  // document.
  bool DrawToForm(pdf_form_xobject* form, const vl_matrix& matrix);
  // Parses content (names resolved in the form's resources, the font map's
  // fonts added there) into the form's page objects, under matrix.
  bool AppendToForm(pdf_form_xobject* form, pdf_document* document, std::string content,
                    const vl_matrix& matrix) const;
  // A category dictionary of the form's resources, made when missing.
  static pdf_object_dictionary* FormResources(pdf_form_xobject* form, const char* category);

 protected:
  enum class pointer_event { ldblclk, ldown, lup, rdblclk, rdown, rup, move, wheel };
  // Hands a pointer event to the capture holder or the child under the
  // point; false when none took it.
  bool ForwardPointer(pointer_event kind, const vl_float_point& point, uint32_t flags, int32_t delta = 0);
  static bool Deliver(CPDW_Wnd* window, pointer_event kind, const vl_float_point& point, uint32_t flags,
                      int32_t delta);
  // The focused descendant (or this) for keys; null when none.
  CPDW_Wnd* FocusTarget();
  void BorderColors(CPDW_Color& left_top, CPDW_Color& right_bottom) const;
  void RemoveChild(CPDW_Wnd* child);

 public:
  // Adds a child made by the caller; the window owns it from now on.
  void AddChild(CPDW_Wnd* child);
  // Parameters for a child: this window's services, no own flags.
  PDW_CreateParam ChildParam(const vl_float_rect& rect, uint32_t flags) const;

 protected:

  PDW_CreateParam param_;

 private:
  std::shared_ptr<CPDW_Wnd*> self_;
  bool created_ = false;
  bool visible_ = false;
  CPDW_WndRef parent_;
  std::vector<CPDW_Wnd*> children_;  // owned
  std::shared_ptr<CPDW_MsgControl> msg_control_;
  mutable pdf_object_dictionary* resources_ = nullptr;  // owned
  mutable int32_t resources_fonts_ = -1;
  friend class CPDW_WndRef;
};

// Reads the window text as UTF-16 (for tests and callers that want it).
std::u16string PDW_ToU16(const vl_widestring& text);
vl_widestring PDW_FromU16(std::u16string_view text);

// Appends stream bytes by their length: a two-byte glyph code may hold a zero byte.
inline void PDW_AppendBytes(std::string& out, vl_bytestring_view bytes) {
  out.append(bytes.ptr, static_cast<size_t>(bytes.length));
}
