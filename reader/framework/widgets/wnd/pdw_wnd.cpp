/*
 * Runs a tree of windows inside a document view: creation and teardown, timers, focus and mouse
 * capture, event routing and drawing. Windows joined through a parent share one message control,
 * so a tree has a single focus window and a single capture holder. Key events travel from a window
 * to the focused descendant, pointer events to the capture holder or the topmost visible child
 * hit. A window writes its look as PDF content operators, which are either rendered onto a device
 * or parsed into page objects of a form. Parents own the children in their list and delete them in
 * Destroy, while other links between windows are weak handles that turn null when the window dies.
 */
#include "reader/framework/widgets/wnd/pdw_wnd.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_content_interpreter.h"
#include "engine/render/pdf_render_context.h"
#include "engine/font/pdf_font.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/edit/vle_fontmap.h"

// The explicit length carries embedded zero characters across, which a plain pointer conversion
// would cut off.
std::u16string PDW_ToU16(const vl_widestring& text) {
  return std::u16string(text.c_str(), static_cast<size_t>(text.get_length()));
}

vl_widestring PDW_FromU16(std::u16string_view text) {
  return vl_widestring(vl_widestring_view(text.data(), static_cast<int32_t>(text.size())));
}

// ---- weak handles

CPDW_WndRef::CPDW_WndRef(CPDW_Wnd* window) {
  // The handle shares the window's cell instead of the pointer itself; the window's destructor
  // nulls the cell, and so every handle at once. A null window leaves the handle without a cell.
  if (window) cell_ = window->self_;
}

// ---- timers

namespace {
// Live timers by platform id (GUI thread only).
std::map<int32_t, CPDW_Timer*>& timer_registry() {
  // A function-local static is built on first use, so timers don't depend on the initialization
  // order of other globals.
  static std::map<int32_t, CPDW_Timer*> registry;
  return registry;
}
}  // namespace

CPDW_Timer::CPDW_Timer(CPDW_TimerHandler* handler, IRF_SystemHandler* system_handler)
    : handler_(handler), system_handler_(system_handler) {}

// Killing here keeps the registry free of pointers to dead timers.
CPDW_Timer::~CPDW_Timer() { KillPDWTimer(); }

// A running timer is replaced, never doubled. Returns 0 without a system handler or when the
// platform gives no timer; only nonzero ids enter the registry, since 0 stands for "not running"
// in id_.
int32_t CPDW_Timer::SetPDWTimer(int32_t interval_ms) {
  KillPDWTimer();
  if (!system_handler_) return 0;
  id_ = system_handler_->SetTimer(interval_ms, &CPDW_Timer::TimerProc);
  if (id_ != 0) timer_registry()[id_] = this;
  return id_;
}

void CPDW_Timer::KillPDWTimer() {
  if (id_ == 0) return;
  // The entry goes before the platform timer does, so a tick that still arrives for this id finds
  // nothing in TimerProc.
  timer_registry().erase(id_);
  if (system_handler_) system_handler_->KillTimer(id_);
  id_ = 0;
}

// The platform callback carries only an id, so the registry leads back to the object; unknown ids
// are ignored. Nothing is touched after the handler call, which lets a handler end or restart its
// own timer from inside it.
void CPDW_Timer::TimerProc(int32_t timer_id) {
  auto& registry = timer_registry();
  auto it = registry.find(timer_id);
  if (it == registry.end()) return;
  it->second->handler_->TimerProc();
}

CPDW_TimerHandler::CPDW_TimerHandler() = default;
CPDW_TimerHandler::~CPDW_TimerHandler() = default;

// The timer object is made on first use and kept until EndTimer; a further call restarts it with
// the new interval. False when the platform timer could not be set.
bool CPDW_TimerHandler::BeginTimer(int32_t interval_ms) {
  if (!timer_) timer_ = std::make_unique<CPDW_Timer>(this, GetSystemHandler());
  return timer_->SetPDWTimer(interval_ms) != 0;
}

void CPDW_TimerHandler::EndTimer() { timer_.reset(); }

bool CPDW_TimerHandler::HasTimer() const { return timer_ && timer_->GetTimerID() != 0; }

// ---- focus and capture

void CPDW_MsgControl::SetFocus(CPDW_Wnd* window) {
  // The old window is told through its own KillFocus, which clears the control and notifies its
  // focus handler, before the new window is recorded. The new window's handler is called by
  // CPDW_Wnd::SetFocus, not here.
  CPDW_Wnd* old = focus_.Get();
  if (old == window) return;
  if (old) old->KillFocus();
  focus_ = CPDW_WndRef(window);
}

void CPDW_MsgControl::KillFocus() { focus_ = CPDW_WndRef(); }

// ---- windows

CPDW_Wnd::CPDW_Wnd() : self_(std::make_shared<CPDW_Wnd*>(this)) {}

// Virtual calls made from here reach only the base versions, so a window whose derived class has
// teardown work needs Destroy before delete, the order Destroy itself uses for children.
CPDW_Wnd::~CPDW_Wnd() {
  // The derived part is already gone: the base's own Destroy (children are
  // still whole and are destroyed as themselves).
  if (created_) CPDW_Wnd::Destroy();
  // No weak handle sees a half-destroyed window.
  *self_ = nullptr;
  // Also covers a timer begun while the window was not created, when Destroy is skipped.
  EndTimer();
  if (resources_) pdf_object::release(resources_);
}

vl_bytestring CPDW_Wnd::GetClassName() const { return vl_bytestring(vl_bytestring_view("CPDW_Wnd")); }

// Works once until Destroy; a second call is ignored. It links the window to its parent but does
// not enter it in the parent's child list, which is AddChild's job.
void CPDW_Wnd::Create(const PDW_CreateParam& param) {
  if (created_) return;
  param_ = param;
  param_.rect.normalize();
  if (CPDW_Wnd* parent = param.parent_wnd) {
    parent_ = CPDW_WndRef(parent);
    // Sharing the parent's control is what gives the tree its one focus and one capture; a window
    // without a parent starts a new control.
    msg_control_ = parent->msg_control_;
  } else {
    msg_control_ = std::make_shared<CPDW_MsgControl>();
  }
  param_.msg_control = msg_control_.get();
  visible_ = HasFlag(pdw_flag::visible);
  // Set before the two hooks, because methods such as Move, SetFocus and InvalidateRect do nothing
  // on a window that is not created.
  created_ = true;
  CreateChildWnd(param_);
  OnCreated();
}

// OnDestroy runs while the window is still whole and linked. Focus and capture are given up before
// created_ is cleared, since KillFocus returns early on a window that is not created. A second
// call does nothing.
void CPDW_Wnd::Destroy() {
  if (!created_) return;
  OnDestroy();
  EndTimer();
  if (msg_control_) {
    if (msg_control_->GetFocusWnd() == this) KillFocus();
    if (msg_control_->GetCaptureWnd() == this) msg_control_->ReleaseCapture();
  }
  // Children first; each detaches itself from this window.
  std::vector<CPDW_Wnd*> children;
  // Taking the list out first means nothing called during teardown can change the vector being
  // walked. Clearing the child's parent link makes its own Destroy skip RemoveChild.
  children.swap(children_);
  for (CPDW_Wnd* child : children) {
    child->parent_ = CPDW_WndRef();
    child->Destroy();
    delete child;
  }
  // Reached with a parent only when this window is destroyed on its own: it leaves the parent's
  // list so the parent won't delete it again, and deleting it is then up to the caller.
  if (CPDW_Wnd* parent = parent_.Get()) parent->RemoveChild(this);
  parent_ = CPDW_WndRef();
  created_ = false;
  visible_ = false;
}

void CPDW_Wnd::Move(const vl_float_rect& rect, bool, bool refresh) {
  if (!created_) return;
  vl_float_rect normal = rect;
  normal.normalize();
  // Invalidated twice, before and after the change, so both the area left behind and the newly
  // covered one are repainted.
  if (refresh) InvalidateRect(nullptr);
  param_.rect = normal;
  if (refresh) InvalidateRect(nullptr);
}

// The rectangle is in window space; null means the whole window. Nothing happens without a system
// handler.
void CPDW_Wnd::InvalidateRect(const vl_float_rect* rect) {
  if (!created_ || !param_.system_handler) return;
  vl_float_rect area = rect ? *rect : GetWindowRect();
  area.normalize();
  // Anti-aliased edges reach one pixel further.
  const vl_rect pixels = WindowToDeviceRect(area);
  param_.system_handler->Invalidate(param_.host_widget, pixels.left - 1, pixels.top - 1, pixels.right + 1,
                                    pixels.bottom + 1);
}

// Keys go straight to the focused descendant, not level by level. When this window is itself the
// focus the answer is false; forwarding would call the same method again without end.
bool CPDW_Wnd::OnKeyDown(int32_t key, uint32_t flags) {
  CPDW_Wnd* target = FocusTarget();
  return target && target != this ? target->OnKeyDown(key, flags) : false;
}

bool CPDW_Wnd::OnKeyUp(int32_t key, uint32_t flags) {
  CPDW_Wnd* target = FocusTarget();
  return target && target != this ? target->OnKeyUp(key, flags) : false;
}

bool CPDW_Wnd::OnChar(int32_t ch, uint32_t flags) {
  CPDW_Wnd* target = FocusTarget();
  return target && target != this ? target->OnChar(ch, flags) : false;
}

bool CPDW_Wnd::OnLButtonDblClk(const vl_float_point& p, uint32_t f) { return ForwardPointer(pointer_event::ldblclk, p, f); }
bool CPDW_Wnd::OnLButtonDown(const vl_float_point& p, uint32_t f) { return ForwardPointer(pointer_event::ldown, p, f); }
bool CPDW_Wnd::OnLButtonUp(const vl_float_point& p, uint32_t f) { return ForwardPointer(pointer_event::lup, p, f); }
bool CPDW_Wnd::OnRButtonDblClk(const vl_float_point& p, uint32_t f) { return ForwardPointer(pointer_event::rdblclk, p, f); }
bool CPDW_Wnd::OnRButtonDown(const vl_float_point& p, uint32_t f) { return ForwardPointer(pointer_event::rdown, p, f); }
bool CPDW_Wnd::OnRButtonUp(const vl_float_point& p, uint32_t f) { return ForwardPointer(pointer_event::rup, p, f); }
bool CPDW_Wnd::OnMouseMove(const vl_float_point& p, uint32_t f) { return ForwardPointer(pointer_event::move, p, f); }
bool CPDW_Wnd::OnMouseWheel(int32_t delta, const vl_float_point& p, uint32_t f) {
  return ForwardPointer(pointer_event::wheel, p, f, delta);
}

// Turns the event kind back into the matching handler call on the target, so the target's own
// overrides run. Only the wheel event uses delta.
bool CPDW_Wnd::Deliver(CPDW_Wnd* w, pointer_event kind, const vl_float_point& p, uint32_t f, int32_t delta) {
  switch (kind) {
    case pointer_event::ldblclk: return w->OnLButtonDblClk(p, f);
    case pointer_event::ldown: return w->OnLButtonDown(p, f);
    case pointer_event::lup: return w->OnLButtonUp(p, f);
    case pointer_event::rdblclk: return w->OnRButtonDblClk(p, f);
    case pointer_event::rdown: return w->OnRButtonDown(p, f);
    case pointer_event::rup: return w->OnRButtonUp(p, f);
    case pointer_event::move: return w->OnMouseMove(p, f);
    case pointer_event::wheel: return w->OnMouseWheel(delta, p, f);
  }
  return false;
}

// The point is in this window's space and is mapped into the receiver's. Just the topmost visible
// child under the point is asked: if it returns false, siblings beneath it don't get the event.
bool CPDW_Wnd::ForwardPointer(pointer_event kind, const vl_float_point& point, uint32_t flags, int32_t delta) {
  if (!created_ || !visible_) return false;
  if (CPDW_Wnd* capture = msg_control_ ? msg_control_->GetCaptureWnd() : nullptr) {
    // The capture holder gets every pointer event until it releases.
    if (capture == this) return false;
    return Deliver(capture, kind, MapPointTo(capture, point), flags, delta);
  }
  // The last child is drawn on top, so it is asked first.
  std::vector<CPDW_WndRef> children;
  // Weak handles instead of raw pointers: a child destroyed during the walk reads as null and is
  // skipped.
  for (CPDW_Wnd* child : children_) children.emplace_back(child);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    CPDW_Wnd* child = it->Get();
    if (!child || !child->IsVisible()) continue;
    const vl_float_point local = MapPointTo(child, point);
    if (!child->WndHitTest(local)) continue;
    return Deliver(child, kind, local, flags, delta);
  }
  return false;
}

CPDW_Wnd* CPDW_Wnd::FocusTarget() {
  if (!created_ || !msg_control_) return nullptr;
  CPDW_Wnd* focus = msg_control_->GetFocusWnd();
  // Only a descendant takes keys from here.
  for (CPDW_Wnd* w = focus; w; w = w->GetParentWindow())
    if (w == this) return focus;
  return nullptr;
}

// The handler is told after the control has switched, so IsFocused is already true inside
// OnSetFocus.
void CPDW_Wnd::SetFocus() {
  if (!created_ || !msg_control_) return;
  if (msg_control_->GetFocusWnd() == this) return;
  msg_control_->SetFocus(this);
  if (param_.focus_handler) param_.focus_handler->OnSetFocus(this);
  InvalidateRect(nullptr);
}

// The control is cleared before the handler is told, so a nested KillFocus from the handler
// returns at the first check.
void CPDW_Wnd::KillFocus() {
  if (!created_ || !msg_control_ || msg_control_->GetFocusWnd() != this) return;
  msg_control_->KillFocus();
  if (param_.focus_handler) param_.focus_handler->OnKillFocus(this);
  InvalidateRect(nullptr);
}

// The flag bit follows visible_ so that tests of either agree. Repainting is asked for when hiding
// too, to uncover what lay beneath.
void CPDW_Wnd::SetVisible(bool visible) {
  if (!created_ || visible_ == visible) return;
  visible_ = visible;
  if (visible) AddFlag(pdw_flag::visible);
  else RemoveFlag(pdw_flag::visible);
  InvalidateRect(nullptr);
}

vl_float_rect CPDW_Wnd::GetWindowRect() const { return param_.rect; }

// Beveled and inset borders take twice the width, leaving room for the edge colors from
// BorderColors: a width of 2 gives 4. Negative widths count as 0.
float CPDW_Wnd::GetBorderWidth() const {
  if (!HasFlag(pdw_flag::border)) return 0;
  const float width = static_cast<float>(std::max(param_.border_width, 0));
  return param_.border_style == pdf_border_beveled || param_.border_style == pdf_border_inset ? width * 2 : width;
}

vl_float_rect CPDW_Wnd::GetClientRect() const {
  const float w = GetBorderWidth();
  // The constructor takes left, right, bottom, top. With a border of 4, a window of 0..100 by
  // 0..50 has the client area 4..96 by 4..46.
  vl_float_rect r(param_.rect.left + w, param_.rect.right - w, param_.rect.bottom + w, param_.rect.top - w);
  r.normalize();
  return r;
}

vl_float_rect CPDW_Wnd::GetFocusRect() const { return GetWindowRect(); }

vl_widestring CPDW_Wnd::GetText() const { return vl_widestring(); }
void CPDW_Wnd::SetText(const vl_widestring&) {}

CPDW_Wnd* CPDW_Wnd::GetRootWindow() {
  CPDW_Wnd* w = this;
  while (CPDW_Wnd* parent = w->GetParentWindow()) w = parent;
  return w;
}

// Matrices are joined from the inside out, own first and then each ancestor's, because a point
// leaves the innermost space first.
vl_matrix CPDW_Wnd::GetChildToRoot() const {
  vl_matrix m = param_.matrix;
  for (const CPDW_Wnd* p = GetParentWindow(); p; p = p->GetParentWindow()) m.concat(p->param_.matrix);
  return m;
}

// Adds the provider's matrix of the root to reach device space; without a provider, root space is
// taken as device space.
vl_matrix CPDW_Wnd::GetWindowMatrix() const {
  vl_matrix m = GetChildToRoot();
  const CPDW_Wnd* root = this;
  while (const CPDW_Wnd* p = root->GetParentWindow()) root = p;
  if (IPDW_Provider* provider = root->param_.provider) m.concat(provider->GetWindowMatrix(root->param_.window_data));
  return m;
}

vl_float_point CPDW_Wnd::DeviceToWindow(const vl_float_point& device_point) const {
  vl_float_point p = device_point;
  GetWindowMatrix().get_inverse().transform_point(p.x, p.y);
  return p;
}

// Goes up to root space and down into the other window, so both must belong to the same tree.
vl_float_point CPDW_Wnd::MapPointTo(const CPDW_Wnd* other, const vl_float_point& point) const {
  vl_float_point p = point;
  GetChildToRoot().transform_point(p.x, p.y);
  other->GetChildToRoot().get_inverse().transform_point(p.x, p.y);
  return p;
}

// All four edges count as inside, so a point on an edge shared by two siblings hits both, and the
// later child gets it.
bool CPDW_Wnd::WndHitTest(const vl_float_point& p) const {
  const vl_float_rect& r = param_.rect;
  return p.x >= r.left && p.x <= r.right && p.y >= r.bottom && p.y <= r.top;
}

bool CPDW_Wnd::IsFocused() const { return msg_control_ && msg_control_->GetFocusWnd() == this; }
bool CPDW_Wnd::IsCaptureMouse() const { return msg_control_ && msg_control_->GetCaptureWnd() == this; }
void CPDW_Wnd::SetCapture() {
  if (msg_control_) msg_control_->SetCapture(this);
}
void CPDW_Wnd::ReleaseCapture() {
  if (IsCaptureMouse()) msg_control_->ReleaseCapture();
}

// Rounds outwards so partly covered pixels are included: x from 10.2 to 20.1 gives 10..21.
vl_rect CPDW_Wnd::WindowToDeviceRect(const vl_float_rect& rect) const {
  vl_float_rect r = rect;
  GetWindowMatrix().transform_rect(r);
  vl_rect out;
  out.left = static_cast<int32_t>(std::floor(r.left));
  out.right = static_cast<int32_t>(std::ceil(r.right));
  // Device space grows downwards: the smaller y is the top.
  out.top = static_cast<int32_t>(std::floor(std::min(r.bottom, r.top)));
  out.bottom = static_cast<int32_t>(std::ceil(std::max(r.bottom, r.top)));
  return out;
}

// Other border styles get transparent colors. A beveled border derives its dark edge from the
// background, and uses mid gray when the background is transparent.
void CPDW_Wnd::BorderColors(CPDW_Color& left_top, CPDW_Color& right_bottom) const {
  left_top = right_bottom = CPDW_Color();
  if (param_.border_style == pdf_border_beveled) {
    left_top = CPDW_Color(CPDW_Color::kind_gray, 1.0f);
    right_bottom = param_.background_color.is_transparent()
                       ? CPDW_Color(CPDW_Color::kind_rgb, 0.5f, 0.5f, 0.5f)
                       : CPDW_CoreUtils::DivideColor(param_.background_color, 2.0f);
  } else if (param_.border_style == pdf_border_inset) {
    left_top = CPDW_Color(CPDW_Color::kind_gray, 0.5f);
    right_bottom = CPDW_Color(CPDW_Color::kind_gray, 0.75f);
  }
}

// The background comes first so the border is painted over it.
void CPDW_Wnd::GetThisAppearanceStream(std::string& out) const {
  if (HasFlag(pdw_flag::background))
    PDW_AppendBytes(out, CPDW_CoreUtils::GetRectFillStream(param_.rect, param_.background_color));
  if (HasFlag(pdw_flag::border)) {
    CPDW_Color left_top, right_bottom;
    BorderColors(left_top, right_bottom);
    CPDW_Dash dash = param_.dash;
    PDW_AppendBytes(out, CPDW_CoreUtils::GetBorderStream(param_.rect, GetBorderWidth(), param_.border_color,
                                                         left_top, right_bottom, param_.border_style, dash));
  }
}

namespace {
void append_number(std::string& out, float v) {
  // The size fits the longest float in %f form: sign, 39 digits, point, 6 decimals and the
  // terminator make 48. %f also avoids exponents, which PDF numbers don't allow; negative zero is
  // written as 0.
  char buf[48];
  std::snprintf(buf, sizeof(buf), v == 0 ? "0" : "%f", static_cast<double>(v));
  out += buf;
}
}  // namespace

// Writes the visible subtree in this window's space. Each child's matrix is wrapped around its
// stream, so nested matrices add up; this window's own matrix is left to the caller. A hidden
// window hides its children too.
void CPDW_Wnd::GetAppearanceStream(std::string& out) const {
  if (!created_ || !visible_) return;
  GetThisAppearanceStream(out);
  for (const CPDW_Wnd* child : children_) {
    if (!child->IsVisible()) continue;
    std::string inner;
    child->GetAppearanceStream(inner);
    if (inner.empty()) continue;
    const vl_matrix& m = child->param_.matrix;
    if (m.is_identity()) {
      out += inner;
      continue;
    }
    out += "q\n";
    for (float v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
      append_number(out, v);
      out += ' ';
    }
    out += "cm\n";
    out += inner;
    out += "Q\n";
  }
}

// The font map's document comes first, because the fonts named in the content are objects of that
// document.
pdf_document* CPDW_Wnd::GetDocument() const {
  if (param_.font_map) return param_.font_map->GetDocument();
  return param_.document;
}

// Cached and rebuilt when the font count changes. The window owns the dictionary: callers must not
// release it, and it lasts until the next rebuild or the destructor. Null without a document or
// font map.
pdf_object_dictionary* CPDW_Wnd::GetResources() const {
  pdf_document* document = GetDocument();
  if (!document || !param_.font_map) return nullptr;
  const int32_t count = param_.font_map->GetFontCount();
  if (resources_ && resources_fonts_ == count) return resources_;
  if (resources_) pdf_object::release(resources_);
  resources_ = pdf_new_dictionary();
  resources_fonts_ = count;
  if (!resources_) return nullptr;
  pdf_object_dictionary* fonts = pdf_new_dictionary();
  if (!fonts || !pdf_object_dictionary::set_at(resources_, "Font", fonts)) return resources_;
  for (int32_t i = 0; i < count; ++i) {
    pdf_font* font = param_.font_map->get_font(i);
    vl_bytestring alias;
    param_.font_map->get_font_alias(alias, i);
    // Fonts are entered by reference, so one whose dictionary has no object number can't be
    // listed.
    if (!font || alias.get_length() == 0 || !font->get_font_dict() || font->get_font_dict()->objnum == 0) continue;
    (void)pdf_object_dictionary::set_at_reference(fonts, alias.view(), document, font->get_font_dict()->objnum);
  }
  return resources_;
}

// Finds or creates the category in the form's resources, and the resources themselves when
// missing. The result belongs to the form; a dictionary that could not be inserted has no owner
// yet and is released here.
pdf_object_dictionary* CPDW_Wnd::FormResources(pdf_form_xobject* form, const char* category) {
  if (!form) return nullptr;
  if (!form->resources) {
    pdf_object_dictionary* res = pdf_new_dictionary();
    if (!res) return nullptr;
    if (!form->dictionary || !pdf_object_dictionary::set_at(form->dictionary, "Resources", res)) {
      pdf_object::release(res);
      return nullptr;
    }
    form->resources = res;
  }
  pdf_object_dictionary* d = pdf_object_dictionary::get_dict(form->resources, category);
  if (d) return d;
  d = pdf_new_dictionary();
  if (d && !pdf_object_dictionary::set_at(form->resources, category, d)) {
    pdf_object::release(d);
    return nullptr;
  }
  return d;
}

bool CPDW_Wnd::AppendToForm(pdf_form_xobject* form, pdf_document* document, std::string content,
                            const vl_matrix& matrix) const {
  if (!form || !document) return false;
  // The text operators name the fonts by their resource names, which are
  // objects of the font map's document.
  if (CVLE_FontMap* map = param_.font_map) {
    // Object numbers mean something only within their own document, so a reference into another
    // one would point at an unrelated object.
    if (map->GetDocument() != document) return false;
    pdf_object_dictionary* fonts = FormResources(form, "Font");
    if (!fonts) return false;
    for (int32_t i = 0; i < map->GetFontCount(); ++i) {
      pdf_font* font = map->get_font(i);
      vl_bytestring alias;
      map->get_font_alias(alias, i);
      if (font && font->get_font_dict() && font->get_font_dict()->objnum && alias.get_length() > 0)
        (void)pdf_object_dictionary::set_at_reference(fonts, alias.view(), document, font->get_font_dict()->objnum);
    }
  }
  // Empty content is a success, with the fonts already registered.
  if (content.empty()) return true;
  // The q/Q pair confines the matrix to this content, so what is appended later is not moved by
  // it.
  if (!matrix.is_identity()) {
    std::string wrapped = "q\n";
    for (float v : {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f}) {
      append_number(wrapped, v);
      wrapped += ' ';
    }
    wrapped += "cm\n";
    content = wrapped + content + "Q\n";
  }
  // Makes sure the form has a resource dictionary before the interpreter is given one, even when
  // no font map created it above.
  if (!FormResources(form, "XObject")) return false;
  pdf_content_interpreter interpreter;
  if (!interpreter.start(document, form->page_resources, form, form->resources, 0, form->box)) return false;
  (void)interpreter.parse(reinterpret_cast<const uint8_t*>(content.data()), uint32_t(content.size()), 0);
  return true;
}

// Covers the window and its visible children. The matrix must include the window's own placement,
// since the stream does not.
bool CPDW_Wnd::DrawToForm(pdf_form_xobject* form, const vl_matrix& matrix) {
  if (!created_ || !param_.font_map) return false;
  std::string content;
  GetAppearanceStream(content);
  return AppendToForm(form, param_.font_map->GetDocument(), std::move(content), matrix);
}

void CPDW_Wnd::DrawStream(vl_render_device* device, const std::string& content, const vl_matrix& matrix) const {
  if (!device || content.empty()) return;
  pdf_document* document = GetDocument();
  if (document) {
    pdf_render_context context(document, GetResources(), nullptr);
    context.draw_content(device, content.data(), static_cast<int32_t>(content.size()), &matrix);
    return;
  }
  // Windows without a document (bare scroll bars, buttons without
  // captions) draw through a private empty one.
  pdf_document scratch;
  if (!scratch.create_new_doc()) return;
  pdf_render_context context(&scratch, nullptr, nullptr);
  context.draw_content(device, content.data(), static_cast<int32_t>(content.size()), &matrix);
}

// Content goes from window to device space first and through the caller's matrix after that. The
// overlay uses the same combined matrix and is drawn last, on top.
void CPDW_Wnd::DrawThisAppearance(vl_render_device* device, const vl_matrix* user_matrix) {
  std::string content;
  GetThisAppearanceStream(content);
  vl_matrix m = GetWindowMatrix();
  if (user_matrix) m.concat(*user_matrix);
  DrawStream(device, content, m);
  DrawDeviceOverlay(device, m);
}

void CPDW_Wnd::DrawAppearance(vl_render_device* device, const vl_matrix* user_matrix) {
  if (!created_ || !visible_ || !device) return;
  DrawThisAppearance(device, user_matrix);
  // Children are drawn after the parent and in list order, which puts the last one on top, as
  // ForwardPointer assumes. Each works out its full matrix to the device itself, so user_matrix is
  // passed on unchanged. The copy keeps the loop valid if drawing changes the list.
  const std::vector<CPDW_Wnd*> children = children_;
  for (CPDW_Wnd* child : children) child->DrawAppearance(device, user_matrix);
}

// Hands ownership to this window, whose Destroy deletes the child, so it must come from new.
void CPDW_Wnd::AddChild(CPDW_Wnd* child) {
  if (child) children_.push_back(child);
}

// Only unlinks; the child is not deleted.
void CPDW_Wnd::RemoveChild(CPDW_Wnd* child) {
  children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

// Passes on the surroundings a child shares with its parent, such as handlers, fonts, document and
// text style. Matrix, border and background are not inherited and keep the defaults of
// PDW_CreateParam.
PDW_CreateParam CPDW_Wnd::ChildParam(const vl_float_rect& rect, uint32_t flags) const {
  PDW_CreateParam p;
  p.rect = rect;
  p.system_handler = param_.system_handler;
  p.font_map = param_.font_map;
  p.provider = param_.provider;
  p.focus_handler = param_.focus_handler;
  p.flags = flags;
  p.host_widget = param_.host_widget;
  p.document = param_.document;
  p.text_color = param_.text_color;
  p.font_size = param_.font_size;
  p.window_data = param_.window_data;
  p.parent_wnd = const_cast<CPDW_Wnd*>(this);
  p.msg_control = param_.msg_control;
  return p;
}
