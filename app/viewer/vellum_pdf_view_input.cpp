// The page canvas's input: every mouse, wheel, key, tablet, gesture and
// input-method event goes first to the document's current tool, then to the
// handler of the current annotation, then to the handler of the annotation
// under the pointer; a true answer ends the routing. What nobody takes
// becomes view behaviour: hand panning, scrolling, zooming, page keys.
#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QGestureEvent>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <QtDebug>

#include "app/viewer/vellum_pdf_view.h"
#include "engine/form/pdf_formfield.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"
#include "reader/modules/Signature/sg_annot_handler.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"

namespace {

// Gives the annotation's handler only if there is an annotation, it has a handler, and that
// handler's CanAnswer accepts it. A non-null result therefore also proves the annotation non-null,
// which is why callers pass both on without another check.
IRF_AnnotHandler* AnsweringHandler(CRF_Annot* annot) {
  IRF_AnnotHandler* handler = annot ? annot->GetAnnotHandler() : nullptr;
  return handler && handler->CanAnswer(annot) ? handler : nullptr;
}

// The lookup SignFocusedField falls back on when no findSignature call is registered. Without a
// reader or a registered signature module the answer is null, which the caller treats as nothing
// to sign.
IRF_SignatureEntry* DefaultFindSignature(CRF_Reader* reader, CRF_Annot* annot) {
  IRF_Module* module = reader ? reader->modules.value("module_signature", nullptr) : nullptr;
  return module ? CSG_AnnotHandler::FindSignature(annot, module) : nullptr;
}

// The cast also covers null and entries of another class: both count as unsigned here.
// SignFocusedField has its own null check before this call and casts again before it signs.
bool DefaultIsSigned(IRF_SignatureEntry* entry) {
  auto* signature = dynamic_cast<CSG_Signature*>(entry);
  return signature && signature->HasSignature();
}

// Keeps the routed event's pointer record in the view while tools and
// handlers are called, and puts back the one it replaced.
class PointerScope {
 public:
  // The initialiser reads the parameter named view, so the old record is copied before the body
  // overwrites it. With null flags the record in the view stays as it was, and the destructor
  // writes the same saved value back.
  PointerScope(CRF_DocView* view, const RF_PointerFlags* flags) : view(view), saved(view->pointerFlags) {
    if (flags) view->pointerFlags = *flags;
  }
  // Restoring in the destructor covers every early return in the routing code. Scopes nest: when a
  // handler causes a second event to be routed during the first, the inner scope puts back the
  // outer event's record, not a default one.
  ~PointerScope() { view->pointerFlags = saved; }
  PointerScope(const PointerScope&) = delete;
  PointerScope& operator=(const PointerScope&) = delete;

 private:
  CRF_DocView* view;
  RF_PointerFlags saved;
};

// Maps a Qt button value to the tool's matching method. A null tool and buttons other than left,
// middle and right (a Back button, say) count as not taken, so routing goes on to the annotations.
bool ToolDown(IRF_ToolHandler* tool, int button, CRF_PageView* pageView, uint32_t flags, int x, int y) {
  if (!tool) return false;
  switch (button) {
    case Qt::LeftButton: return tool->OnLButtonDown(pageView, flags, x, y);
    case Qt::MiddleButton: return tool->OnMButtonDown(pageView, flags, x, y);
    case Qt::RightButton: return tool->OnRButtonDown(pageView, flags, x, y);
    default: return false;
  }
}
bool ToolUp(IRF_ToolHandler* tool, int button, CRF_PageView* pageView, uint32_t flags, int x, int y) {
  if (!tool) return false;
  switch (button) {
    case Qt::LeftButton: return tool->OnLButtonUp(pageView, flags, x, y);
    case Qt::MiddleButton: return tool->OnMButtonUp(pageView, flags, x, y);
    case Qt::RightButton: return tool->OnRButtonUp(pageView, flags, x, y);
    default: return false;
  }
}
bool ToolDouble(IRF_ToolHandler* tool, int button, CRF_PageView* pageView, uint32_t flags, int x, int y) {
  if (!tool) return false;
  switch (button) {
    case Qt::LeftButton: return tool->OnLButtonDblClk(pageView, flags, x, y);
    case Qt::MiddleButton: return tool->OnMButtonDblClk(pageView, flags, x, y);
    case Qt::RightButton: return tool->OnRButtonDblClk(pageView, flags, x, y);
    default: return false;
  }
}
// Unlike the tool helpers, this one and its two siblings below dereference the handler unchecked.
// Callers pass what AnsweringHandler returned, after testing it for null.
bool AnnotDown(IRF_AnnotHandler* h, int button, CRF_PageView* pageView, CRF_Annot* a, uint32_t flags, int x, int y) {
  switch (button) {
    case Qt::LeftButton: return h->OnLButtonDown(pageView, a, flags, x, y);
    case Qt::MiddleButton: return h->OnMButtonDown(pageView, a, flags, x, y);
    case Qt::RightButton: return h->OnRButtonDown(pageView, a, flags, x, y);
    default: return false;
  }
}
bool AnnotUp(IRF_AnnotHandler* h, int button, CRF_PageView* pageView, CRF_Annot* a, uint32_t flags, int x, int y) {
  switch (button) {
    case Qt::LeftButton: return h->OnLButtonUp(pageView, a, flags, x, y);
    case Qt::MiddleButton: return h->OnMButtonUp(pageView, a, flags, x, y);
    case Qt::RightButton: return h->OnRButtonUp(pageView, a, flags, x, y);
    default: return false;
  }
}
bool AnnotDouble(IRF_AnnotHandler* h, int button, CRF_PageView* pageView, CRF_Annot* a, uint32_t flags, int x,
                 int y) {
  switch (button) {
    case Qt::LeftButton: return h->OnLButtonDblClk(pageView, a, flags, x, y);
    case Qt::MiddleButton: return h->OnMButtonDblClk(pageView, a, flags, x, y);
    case Qt::RightButton: return h->OnRButtonDblClk(pageView, a, flags, x, y);
    default: return false;
  }
}

}  // namespace

// Packs the modifiers into the flag word that tools and handlers receive. Ctrl+Shift gives 2 | 1 =
// 3, so the key code's test for flags == 2 means Ctrl alone, with no other modifier and no keypad
// key.
uint32_t VellumPDFView::FlagsOf(Qt::KeyboardModifiers modifiers) {
  uint32_t flags = 0;
  if (modifiers & Qt::ShiftModifier) flags |= 1;
  if (modifiers & Qt::ControlModifier) flags |= 2;
  if (modifiers & Qt::AltModifier) flags |= 4;
  if (modifiers & Qt::MetaModifier) flags |= 8;
  if (modifiers & Qt::KeypadModifier) flags |= 16;
  return flags;
}

bool VellumPDFView::IsHostedNativeMode() const {
  // A reader inside a native host window: the browser-client flag without
  // the main-client flag.
  const CRF_App* app = RF_GetApp();
  return app && app->browserClient && !app->mainClient;
}

// ---- hover and the current annotation ---------------------------------------------------

CRF_PageView* VellumPDFView::PointerTarget(const QPoint& point) {
  if (document && document->pointerCapture && pressedPageView && OwnsPageView(pressedPageView)) return pressedPageView;
  return PageViewAt(point);
}

// The exit call goes out while the hover fields still hold the old pair, because it needs the page
// view stored with the annotation. Both fields are then cleared together, so a hover annotation is
// not left without its page.
void VellumPDFView::ClearHover() {
  if (!document) return;
  if (CRF_Annot* old = document->hoverAnnot) {
    if (IRF_AnnotHandler* handler = old->GetAnnotHandler()) handler->OnMouseExit(document->hoverPageView, old, 0);
  }
  document->hoverAnnot = nullptr;
  document->hoverPageView = nullptr;
}

// Turns pointer positions into paired enter and exit calls. Moving within one annotation returns
// early, so its handler gets a single enter; crossing from one to another sends the exit of the
// old before the enter of the new. Without an annotation list the earlier hover is left as it is.
void VellumPDFView::UpdateHover(CRF_PageView* pageView, const QPoint& point) {
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  if (!document || !list) return;
  if (!list->IsLoaded()) list->LoadAnnots();
  CRF_Annot* annot = list->GetAnnotAtPoint(pageView, point.x(), point.y());
  if (annot == document->hoverAnnot) return;
  ClearHover();
  document->hoverAnnot = annot;
  // An empty spot stores null in both fields, keeping the pair in step for ToolTipEvent, which
  // needs both.
  document->hoverPageView = annot ? pageView : nullptr;
  if (annot) {
    if (IRF_AnnotHandler* handler = annot->GetAnnotHandler()) handler->OnMouseEnter(pageView, annot, 0);
  }
}

// Deselects the current annotation unless it is the one passed in, so pressing on the selected
// annotation keeps its selection. The reader's keepCurrentAnnot turns this off altogether, and
// null as the argument spares nothing.
void VellumPDFView::ReleaseCurrentAnnot(CRF_Annot* except) {
  if (!document || !reader || reader->keepCurrentAnnot) return;
  CRF_Annot* current = document->GetCurrentAnnot();
  if (current && current != except) document->SelectAnnot(nullptr);
}

// ---- routing -------------------------------------------------------------------------------

bool VellumPDFView::PointerDown(int button, RF_PointerFlags* flags, const QPoint& point) {
  if (!document) return false;
  qDebug("pointerPressEvent");
  PointerScope scope(this, flags);
  const uint32_t word = flags ? flags->flags : 0;
  // Outside a native host the widget grabs the mouse so that moves and the release still arrive
  // when the pointer leaves it. In a host, enterEvent has the grab already, and the flag merely
  // tells leaveEvent not to give it up while a button is down.
  if (IsHostedNativeMode())
    hostedGrab = true;
  else
    grabMouse();
  CRF_PageView* pageView = nullptr;
  if (document->pointerCapture && pressedPageView && OwnsPageView(pressedPageView)) {
    pageView = pressedPageView;
  } else {
    pageView = PageViewAt(point);
    pressedPageView = pageView;
  }
  if (!pageView) {
    ClearHover();
    QToolTip::hideText();
  } else {
    UpdateHover(pageView, point);
  }
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  IRF_ToolHandler* tool = document->GetCurrentToolHandler();
  const int x = point.x(), y = point.y();
  if (button == Qt::LeftButton) {
    if (list) {
      if (!list->IsLoaded()) list->LoadAnnots();
      // A press the tool takes returns before the panning flag is set, so a drag with the tool
      // does not also scroll the page.
      if (ToolDown(tool, button, pageView, word, x, y)) return true;
      if (!skipAnnotations) {
        CRF_Annot* current = document->GetCurrentAnnot();
        IRF_AnnotHandler* handler = current ? current->GetAnnotHandler() : nullptr;
        // The current annotation is asked before the topmost one under the pointer, so a selected
        // annotation that lies beneath another still gets the press. HitTest keeps presses
        // elsewhere from reaching it.
        if (handler && handler->HitTest(pageView, current, x, y) && handler->CanAnswer(current) &&
            handler->OnLButtonDown(pageView, current, word, x, y))
          return true;
        if (CRF_Annot* under = list->GetAnnotAtPoint(pageView, x, y)) {
          // The old selection is dropped before the new target sees the press, so its handler
          // finds either itself or nothing as the current annotation, unless keepCurrentAnnot is
          // set.
          ReleaseCurrentAnnot(under);
          if (IRF_AnnotHandler* target = AnsweringHandler(under); target && target->OnLButtonDown(pageView, under, word, x, y))
            return true;
        } else {
          ReleaseCurrentAnnot(nullptr);
        }
      }
    }
    // A left press nobody took starts a hand pan, also outside the pages or when annotations are
    // skipped. The start position must be stored here because PointerMove scrolls by the
    // difference from it.
    panning = true;
    lastPanX = x;
    lastPanY = y;
  } else if (button == Qt::MiddleButton || button == Qt::RightButton) {
    if (!list) {
      UpdateCursor();
      return true;
    }
    if (!list->IsLoaded()) list->LoadAnnots();
    if (ToolDown(tool, button, pageView, word, x, y)) return true;
    if (CRF_Annot* under = list->GetAnnotAtPoint(pageView, x, y)) {
      ReleaseCurrentAnnot(under);
      IRF_AnnotHandler* target = AnsweringHandler(under);
      // A middle or right press on an annotation ends here whether or not its handler took it.
      // Empty page areas go on to drop the selection; neither case starts a pan.
      if (!target || !AnnotDown(target, button, pageView, under, word, x, y)) UpdateCursor();
      return true;
    }
    ReleaseCurrentAnnot(nullptr);
  }
  UpdateCursor();
  return true;
}

// Routes a release: the tool first, then one annotation. The grab and the panning flag are undone
// before any routing, so a release that a tool takes, or one outside the pages, still ends the
// pan.
bool VellumPDFView::PointerUp(int button, RF_PointerFlags* flags, const QPoint& point) {
  if (!document) return false;
  qDebug("pointerReleaseEvent");
  PointerScope scope(this, flags);
  const uint32_t word = flags ? flags->flags : 0;
  if (IsHostedNativeMode())
    hostedGrab = false;
  else if (QWidget::mouseGrabber() == this)
    releaseMouse();
  // This has to come before the UpdateCursor calls below, which would otherwise still pick the
  // panning cursor.
  panning = false;
  CRF_PageView* pageView = PointerTarget(point);
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  if (!list) {
    UpdateCursor();
    return true;
  }
  if (!list->IsLoaded()) list->LoadAnnots();
  const int x = point.x(), y = point.y();
  bool taken = ToolUp(document->GetCurrentToolHandler(), button, pageView, word, x, y);
  // The skip flag affects the left button alone, as in PointerDown, so a right-button release
  // reaches annotations even while it is set.
  if (!taken && !(button == Qt::LeftButton && skipAnnotations)) {
    CRF_Annot* annot = document->GetCurrentAnnot();
    // The current annotation gets the release without a hit test, so a drag that began on it and
    // ended outside its box can still be finished by its handler. The one under the pointer is
    // asked only when none is current.
    if (!annot) annot = list->GetAnnotAtPoint(pageView, x, y);
    if (IRF_AnnotHandler* handler = AnsweringHandler(annot)) taken = AnnotUp(handler, button, pageView, annot, word, x, y);
  }
  if (!taken) UpdateCursor();
  return true;
}

// Routes a move, and pans if nobody takes it. Unlike a release, a move also keeps hover and the
// tool's page enter and exit calls up to date.
bool VellumPDFView::PointerMove(RF_PointerFlags* flags, const QPoint& point) {
  if (!document) return false;
  PointerScope scope(this, flags);
  const uint32_t word = flags ? flags->flags : 0;
  IRF_ToolHandler* tool = document->GetCurrentToolHandler();
  const int x = point.x(), y = point.y();
  CRF_PageView* pageView = nullptr;
  if (document->pointerCapture && pressedPageView && OwnsPageView(pressedPageView)) {
    pageView = pressedPageView;
  } else {
    pageView = PageViewAt(point);
    // Without capture, pressedPageView follows the pointer even when no button is down. That makes
    // it the record of the page the tool last entered, so exit goes to the old page before enter
    // goes to the new one. During capture the page is fixed and neither call is sent.
    if (pageView != pressedPageView) {
      if (tool && pressedPageView) tool->OnMouseExit(pressedPageView);
      pressedPageView = pageView;
      if (tool && pageView) tool->OnMouseEnter(pageView);
    }
  }
  if (pageView) {
    UpdateHover(pageView, point);
    if (tool && tool->OnMouseMove(pageView, word, x, y)) return true;
    if (!skipAnnotations) {
      CRF_Annot* annot = document->GetCurrentAnnot();
      // A current annotation receives moves wherever the pointer is on a page; the annotation
      // under the pointer is looked up only when there is none.
      if (!annot && pageView->GetPageAnnotList()) annot = pageView->GetPageAnnotList()->GetAnnotAtPoint(pageView, x, y);
      if (IRF_AnnotHandler* handler = AnsweringHandler(annot); handler && handler->OnMouseMove(pageView, annot, word, x, y))
        return true;
    }
  } else {
    ClearHover();
    QToolTip::hideText();
  }
  if (QWidget::mouseGrabber() == this && panning && (x != lastPanX || y != lastPanY)) {
    // The difference is old minus new, so the page follows the hand: from x = 100 to x = 90 the
    // view scrolls by +10 and the content moves left by 10. The last position is then renewed, so
    // the next move adds only its own distance.
    ScrollBy(lastPanX - x, lastPanY - y, 1);
    lastPanX = x;
    lastPanY = y;
  }
  UpdateCursor();
  return true;
}

// Leaves the cursor alone while a tool or a current annotation exists. Otherwise kind 2 stands for
// a pan under way, 1 for the pointer inside this widget, and 0 for anywhere else. Panning is
// tested first because a pan may go on outside the widget.
void VellumPDFView::UpdateCursor() {
  if (!document || !reader || document->GetCurrentToolHandler() || document->GetCurrentAnnot()) return;
  int kind = 0;
  if (QWidget::mouseGrabber() == this && panning)
    kind = 2;
  else if (rect().contains(mapFromGlobal(QCursor::pos())))
    kind = 1;
  if (IRF_SystemHandler* handler = reader->GetSystemHandler()) handler->SetCursor(kind);
}

// ---- mouse and wheel -------------------------------------------------------------------------

void VellumPDFView::mousePressEvent(QMouseEvent* event) {
  if (CRF_App* app = RF_GetApp(); app && app->hosted && reader) {
    if (window() && !window()->isActiveWindow()) window()->activateWindow();
    // When several readers share a host, a press makes this one active. The former reader is told
    // it lost activation before the new one is stored and notified, so the two are not both told
    // they are active.
    if (app->activeReader != reader) {
      if (!app->readerList.contains(reader)) app->readerList.append(reader);
      if (CRF_Reader* previous = app->activeReader) previous->OnActivate(false);
      app->activeReader = reader;
      reader->OnActivate(true);
    }
  }
  // While a gesture is running, the gesture code calls PointerDown and PointerUp itself. Mouse
  // events arriving in that time are dropped, or one touch could be handled twice.
  if (gestureMode != 0) return;
  qDebug("mousePressEvent");
  // A real mouse's drag: a tap-and-hold the platform reads into a slow or
  // paused drag is no right click.
  if (event->button() == Qt::LeftButton && event->source() == Qt::MouseEventNotSynthesized) mouseDragging = true;
  RF_PointerFlags flags;
  flags.flags = FlagsOf(event->modifiers());
  PointerDown(static_cast<int>(event->button()), &flags, event->pos());
  QWidget::mousePressEvent(event);
}

void VellumPDFView::mouseReleaseEvent(QMouseEvent* event) {
  // Cleared before the gesture test, so that a release dropped during a gesture cannot leave the
  // flag set and block later tap-and-holds.
  if (event->button() == Qt::LeftButton) mouseDragging = false;
  if (gestureMode != 0) return;
  qDebug("mouseReleaseEvent");
  RF_PointerFlags flags;
  flags.flags = FlagsOf(event->modifiers());
  PointerUp(static_cast<int>(event->button()), &flags, event->pos());
  // The skip lasts for one press and release. PointerUp reads it, so it may be reset only after
  // that call.
  skipAnnotations = false;
  QWidget::mouseReleaseEvent(event);
}

void VellumPDFView::mouseMoveEvent(QMouseEvent* event) {
  if (gestureMode != 0) return;
  RF_PointerFlags flags;
  flags.flags = FlagsOf(event->modifiers());
  PointerMove(&flags, event->pos());
  QWidget::mouseMoveEvent(event);
}

void VellumPDFView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (gestureMode != 0) return;
  if (!document) {
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  const QPoint point = event->pos();
  CRF_PageView* pageView = PageViewAt(point);
  pressedPageView = pageView;
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  if (!list) {
    // Qt's base double-click handler calls mousePressEvent, which is overridden here. A double
    // click that no tool or annotation takes therefore becomes an ordinary second press, with its
    // own routing and panning; one that is taken returns without it.
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  if (!list->IsLoaded()) list->LoadAnnots();
  RF_PointerFlags flags;
  flags.flags = FlagsOf(event->modifiers());
  PointerScope scope(this, &flags);
  const int button = static_cast<int>(event->button());
  if (ToolDouble(document->GetCurrentToolHandler(), button, pageView, flags.flags, point.x(), point.y())) return;
  if (CRF_Annot* under = list->GetAnnotAtPoint(pageView, point.x(), point.y())) {
    ReleaseCurrentAnnot(under);
    IRF_AnnotHandler* handler = AnsweringHandler(under);
    if (handler && AnnotDouble(handler, button, pageView, under, flags.flags, point.x(), point.y())) return;
  } else {
    ReleaseCurrentAnnot(nullptr);
  }
  QWidget::mouseDoubleClickEvent(event);
}

void VellumPDFView::wheelEvent(QWheelEvent* event) {
  if (!document || !viewer) return;
  const int delta = static_cast<int16_t>(event->angleDelta().y());
  // An exact comparison: Ctrl+Shift with the wheel scrolls instead of zooming.
  if (event->modifiers() == Qt::ControlModifier) {
    if (delta < 0) ZoomOut();
    if (delta > 0) ZoomIn();
    return;
  }
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  // When the content fits the height there is nothing to scroll, and the early return also keeps
  // the wheel from the tool below.
  if (layout->GetContentHeight() <= height()) return;
  if (scrollEnabled) {
    const int old = layout->GetScrollY();
    // Qt gives a positive delta when the wheel turns away from the user, so a usual notch of 120
    // scrolls by -120, towards the top. The old position is read first because OnVScrolled needs
    // it after the layout has moved.
    layout->ScrollBy(0, -delta, false);
    OnVScrolled(old);
  }
  if (document->GetCurrentToolHandler()) {
    RF_PointerFlags flags;
    flags.flags = FlagsOf(event->modifiers());
    PointerScope scope(this, &flags);
    const QPoint point = event->position().toPoint();
    for (CRF_PageView* pageView : ToolPageViews())
      document->OnMouseWheel(pageView, flags.flags, delta, point.x(), point.y());
  }
}

// ---- keys -------------------------------------------------------------------------------------

bool VellumPDFView::TabToWidget(bool backwards) {
  if (!document) return true;
  CRF_Annot* current = document->GetCurrentAnnot();
  CRF_InterForm* form = document->GetInterForm(1);
  if (!form) return true;
  CRF_Widget* next = nullptr;
  if (!current) {
    // Passing null asks for the end of the order to start from, which is also how the wrap-round
    // below gets its field.
    next = backwards ? form->GetPrevTabWidget(nullptr) : form->GetNextTabWidget(nullptr);
  } else if (auto* widget = dynamic_cast<CRF_Widget*>(current); widget && widget->focused) {
    next = backwards ? form->GetPrevTabWidget(widget) : form->GetNextTabWidget(widget);
    // No other field to go to: the tab order wraps round to this field.
    // Leaving it and taking it again commits what was typed, as leaving it
    // for another field does (taking the focus it has would do nothing).
    if (!next) {
      next = backwards ? form->GetPrevTabWidget(nullptr) : form->GetNextTabWidget(nullptr);
      if (next == widget) document->SetFocusAnnot(nullptr);
    }
  }
  if (next) document->GotoAnnot(next);
  return true;
}

// Signs the signature field behind an annotation if it is not signed yet. Each step uses the
// registered call from VellumGetModuleCalls when there is one and the built-in way otherwise; the
// signature module must be registered with the reader in both cases.
void VellumPDFView::SignFocusedField(CRF_Annot* annot) {
  CRF_PageView* pageView = GetCurrentPageView();
  if (!pageView || !annot || !reader || !reader->modules.value("module_signature", nullptr)) return;
  const VellumModuleCalls& calls = VellumGetModuleCalls();
  IRF_SignatureEntry* entry = (calls.findSignature ? calls.findSignature : DefaultFindSignature)(reader, annot);
  if (!entry || (calls.isSigned ? calls.isSigned : DefaultIsSigned)(entry)) return;
  if (calls.signField) {
    calls.signField(reader, pageView, entry);
  } else if (CSG_Module* module = SG_GetModule(reader)) {
    if (auto* signature = dynamic_cast<CSG_Signature*>(entry)) module->SignField(pageView, signature);
  }
}

// Needs a document, which the callers in keyPressEvent and inputMethodEvent have checked. Typed
// characters go to the tool, then to the current annotation; the one under the pointer is not
// asked, so the mouse position has no effect on typing.
bool VellumPDFView::RouteChar(uint32_t code, uint32_t repeat, uint32_t flags) {
  if (IRF_ToolHandler* tool = document->GetCurrentToolHandler(); tool && tool->OnChar(code, repeat, flags)) return true;
  CRF_Annot* annot = document->GetCurrentAnnot();
  IRF_AnnotHandler* handler = AnsweringHandler(annot);
  return handler && handler->OnChar(annot, code, repeat, flags);
}

bool VellumPDFView::RouteKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
  if (IRF_ToolHandler* tool = document->GetCurrentToolHandler(); tool && tool->OnKeyDown(key, repeat, flags))
    return true;
  CRF_Annot* annot = document->GetCurrentAnnot();
  IRF_AnnotHandler* handler = AnsweringHandler(annot);
  return handler && handler->OnKeyDown(annot, key, repeat, flags);
}

// Splits keys by whether an annotation is current. Without one, the canvas keys scroll and zoom;
// with one, the same keys edit, so the arrows move within the annotation instead of scrolling the
// view.
void VellumPDFView::keyPressEvent(QKeyEvent* event) {
  if (!document) {
    QWidget::keyPressEvent(event);
    return;
  }
  const uint32_t flags = FlagsOf(event->modifiers());
  const uint32_t key = static_cast<uint32_t>(event->key());
  // Handlers get a repeat count of at least 1, even if the event reports 0.
  const uint32_t repeat = static_cast<uint32_t>(std::max(1, event->count()));
  qDebug("keyPressEvent : nKeyCode=0x%04x, flags=0x%04x, text_code: %s", key, flags,
         event->text().toLocal8Bit().constData());
  // The editing chords, Redo with them.
  static const QString kEditKeys = QStringLiteral("CVXAZYcvxazy");
  // Qt's letter keys equal their ASCII capitals, but its special keys lie far above. The 0x80
  // limit must come before the narrowing cast: F18 is 0x01000041, and cut to 16 bits it would be
  // 0x41, making Ctrl+F18 look like Ctrl+A.
  const bool editChord = flags == 2 && key < 0x80 && kEditKeys.contains(QChar(static_cast<char16_t>(key)));
  if (!document->GetCurrentAnnot()) {
    // The current tool's own chords come first (the Select tool's Ctrl+C
    // copies its selection); what it leaves goes to the canvas's keys.
    IRF_ToolHandler* tool = document->GetCurrentToolHandler();
    if (editChord && tool && tool->OnChar(key, 1, 2)) return;
    CanvasKey(event, flags);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    // These four go through OnChar, as typed characters do, carrying the Qt key value; the
    // navigation keys below go through OnKeyDown.
    case Qt::Key_Enter: RouteChar(key, repeat, flags); return;
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: RouteKeyDown(key, repeat, flags); return;
    // Saving is not blocked by a focused field or annotation.
    case Qt::Key_S:
      if (flags == 2) {
        if (reader) reader->SaveCurrentDocument();
        return;
      }
      // S without Ctrl alone falls through to the text handling below, so the letter can still be
      // typed into a field.
      break;
    default: break;
  }
  const QString text = event->text();
  if (text.isEmpty()) return;
  // Plain, Shift and keypad input count as typing. The sums do not: Shift with a keypad key gives
  // 17 and is not routed as text.
  if (flags == 0 || flags == 1 || flags == 16) {
    // Every character, in order (an input may carry several).
    for (const uint code : text.toUcs4()) RouteChar(code, 1, flags);
    return;
  }
  // Sends the key value, not the event's text, since with Ctrl held the text is usually a control
  // character: Ctrl+C arrives as 3 but is routed as 0x43 with flag 2.
  if (editChord) RouteChar(key, 1, 2);
  // Other modifier combinations reach nobody.
}

// Handles the keys left over when no annotation is current. Scrolling requires this to be the
// active view with scrolling enabled; full screen, saving and zooming do not.
void VellumPDFView::CanvasKey(QKeyEvent* event, uint32_t flags) {
  const bool fullScreen = reader && reader->fullScreen;
  const bool active = IsActiveView() && scrollEnabled;
  switch (event->key()) {
    case Qt::Key_F11:
      if (reader) reader->SetFullScreen(!fullScreen);
      return;
    case Qt::Key_Escape:
      if (reader && fullScreen) reader->SetFullScreen(false);
      return;
    case Qt::Key_S:
      if (flags == 2 && reader) reader->SaveCurrentDocument();
      return;
    case Qt::Key_Home:
      if (active) VScrollAction(5);
      return;
    case Qt::Key_End:
      if (active) VScrollAction(6);
      return;
    case Qt::Key_Space:
      // Space shares its action codes with the page keys: 3 is what PageDown sends, and 4, chosen
      // when Shift is held, is what PageUp sends.
      if (active) VScrollAction(flags & 1 ? 4 : 3);
      return;
    case Qt::Key_PageDown:
      if (active) VScrollAction(3);
      return;
    case Qt::Key_PageUp:
      if (active) VScrollAction(4);
      return;
    case Qt::Key_Up:
      if (active) VScrollAction(2);
      return;
    case Qt::Key_Down:
      if (active) VScrollAction(1);
      return;
    case Qt::Key_Left:
      if (active) HScrollAction(2);
      return;
    case Qt::Key_Right:
      if (active) HScrollAction(1);
      return;
    default: break;
  }
  const QString text = event->text();
  // Zooming goes by the text typed, not the key, so it works wherever a keyboard layout puts these
  // signs. The unshifted partner on common layouts counts too: = zooms in like +.
  if (text == QLatin1String("+") || text == QLatin1String("=")) ZoomIn();
  if (text == QLatin1String("-") || text == QLatin1String("_")) ZoomOut();
}

// Releases follow the same order as presses, but what is left goes to the Qt base class, as do all
// releases when there is no document.
void VellumPDFView::keyReleaseEvent(QKeyEvent* event) {
  if (document) {
    const uint32_t flags = FlagsOf(event->modifiers());
    const uint32_t key = static_cast<uint32_t>(event->key());
    const uint32_t repeat = static_cast<uint32_t>(std::max(1, event->count()));
    if (IRF_ToolHandler* tool = document->GetCurrentToolHandler(); tool && tool->OnKeyUp(key, repeat, flags)) return;
    CRF_Annot* annot = document->GetCurrentAnnot();
    if (IRF_AnnotHandler* handler = AnsweringHandler(annot); handler && handler->OnKeyUp(annot, key, repeat, flags))
      return;
  }
  QWidget::keyReleaseEvent(event);
}

// ---- focus, enter, leave ----------------------------------------------------------------------

void VellumPDFView::focusInEvent(QFocusEvent* event) {
  qDebug("VellumPDFView::focusInEvent");
  QWidget::focusInEvent(event);
  if (!document) return;
  // Several views can show one document, which remembers the one in use. On a change the selection
  // made through the other view is dropped first, while docView still names that view; then this
  // view takes over and repaints in full.
  if (document->docView != this) {
    if (document->GetCurrentAnnot()) document->SelectAnnot(nullptr);
    document->docView = this;
    Invalidate(nullptr);
  }
  NotifyPageChanged();
  RefreshCommands();
}

void VellumPDFView::focusOutEvent(QFocusEvent* event) {
  qDebug("VellumPDFView::focusOutEvent");
  QWidget::focusOutEvent(event);
}

void VellumPDFView::enterEvent(QEvent* event) {
  // In a native host the grab follows the pointer: taken on entry, given back on leaving.
  // PointerDown relies on this and does not grab there itself.
  if (IsHostedNativeMode()) grabMouse();
  QWidget::enterEvent(event);
}

void VellumPDFView::leaveEvent(QEvent* event) {
  // A held button sets hostedGrab, which keeps the grab while a drag goes past the edge. Checking
  // mouseGrabber avoids releasing a grab that belongs to another widget.
  if (IsHostedNativeMode() && !hostedGrab && QWidget::mouseGrabber() == this) releaseMouse();
  QWidget::leaveEvent(event);
}

// ---- pen ----------------------------------------------------------------------------------------

bool VellumPDFView::IsInkToolCurrent() const {
  IRF_ToolHandler* tool = document ? document->GetCurrentToolHandler() : nullptr;
  vl_bytestring name;
  if (tool) tool->GetName(name);
  return tool && name == vl_bytestring("tool_ink");
}

// Takes pen and eraser input for the ink tool, because tablet events carry pressure and the eraser
// end, which mouse events here do not pass on. Everything is then routed as the left button.
void VellumPDFView::tabletEvent(QTabletEvent* event) {
  qDebug("VellumPDFView::tabletEvent");
  if (!document || !isActiveWindow()) return;
  const bool ink = IsInkToolCurrent();
  const bool pen = event->pointerType() == QTabletEvent::Pen || event->pointerType() == QTabletEvent::Eraser;
  if (!ink || !pen) {
    // Left to Qt, which delivers it as mouse input.
    event->ignore();
    return;
  }
  // Accepting the event keeps Qt from sending the same stroke again as mouse input.
  event->accept();
  RF_PointerFlags flags;
  flags.flags = FlagsOf(event->modifiers());
  flags.pressure = static_cast<float>(event->pressure());
  flags.eraser = event->pointerType() == QTabletEvent::Eraser ? 1 : 0;
  const QPoint point = event->pos();
  switch (event->type()) {
    case QEvent::TabletPress:
      penDown = true;
      // A cancelled tap may have left this set, and the pen's release does not go through
      // mouseReleaseEvent, which normally resets it.
      skipAnnotations = false;
      PointerDown(Qt::LeftButton, &flags, point);
      break;
    case QEvent::TabletMove:
      // Moves and releases count only after a press was seen, so a hovering pen draws nothing and
      // a release cannot arrive without its press.
      if (penDown) PointerMove(&flags, point);
      break;
    case QEvent::TabletRelease:
      if (penDown) {
        penDown = false;
        PointerUp(Qt::LeftButton, &flags, point);
      }
      break;
    default: break;
  }
}

// ---- tool tips ----------------------------------------------------------------------------------

bool VellumPDFView::ToolTipEvent(QHelpEvent* event) {
  CRF_Annot* annot = document ? document->hoverAnnot : nullptr;
  CRF_PageView* pageView = document ? document->hoverPageView : nullptr;
  vl_bytestring subtype;
  if (annot) annot->GetSubtype(subtype);
  if (!annot || !pageView || subtype != vl_bytestring("Widget")) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  vl_float_rect box;
  annot->GetRect(box);
  const vl_rect device = pageView->PageToDeviceRect(box);
  const QPoint centre((device.left + device.right) / 2, (device.top + device.bottom) / 2);
  // A QRect built from two points includes both corners, hence the -1: with left 10 and right 30
  // the corners are 10 and 29, which gives the true width of 20.
  const QRect area(QPoint(device.left, device.top), QPoint(device.right - 1, device.bottom - 1));
  const QString text = WidgetToolTip(annot);
  // Nothing to say: no tip at all rather than an empty box.
  if (text.isEmpty()) {
    QToolTip::hideText();
    return true;
  }
  if (CRF_DocView* view = pageView->GetDocView()) view->ShowToolTip(1, centre, area, text);
  return true;
}

// ---- gestures -------------------------------------------------------------------------------------

namespace {

const char* StateName(Qt::GestureState state) {
  switch (state) {
    case Qt::GestureStarted: return "::GestureStarted";
    case Qt::GestureUpdated: return "::GestureUpdated";
    case Qt::GestureFinished: return "::GestureFinished";
    case Qt::GestureCanceled: return "::GestureCanceled";
    default: return "";
  }
}

}  // namespace

// Translates touch gestures into the same routing the mouse uses. The value of gestureMode says
// which one is running, 1 for a tap, 2 for a hold and 4 for a pinch, and while it is not 0 the
// mouse handlers stand aside. Swipes and pans are only logged.
bool VellumPDFView::OnGesture(QGestureEvent* event) {
  if (QGesture* swipe = event->gesture(Qt::SwipeGesture)) qDebug("gestureEvent::SwipeGesture%s", StateName(swipe->state()));
  if (QGesture* pan = event->gesture(Qt::PanGesture)) qDebug("gestureEvent::PanGesture%s", StateName(pan->state()));
  if (QGesture* pinch = event->gesture(Qt::PinchGesture)) {
    qDebug("gestureEvent::PinchGesture%s", StateName(pinch->state()));
    OnPinchGesture(static_cast<QPinchGesture*>(pinch));
  }
  if (QGesture* tap = event->gesture(Qt::TapGesture)) {
    qDebug("gestureEvent::TapGesture%s", StateName(tap->state()));
    OnTapGesture(tap);
  }
  if (QGesture* hold = event->gesture(Qt::TapAndHoldGesture)) {
    qDebug("gestureEvent::TapAndHoldGesture%s", StateName(hold->state()));
    if (document) {
      // The position is in screen coordinates.
      const QPoint point = mapFromGlobal(static_cast<QTapAndHoldGesture*>(hold)->position().toPoint());
      RF_PointerFlags flags;
      // Leaving gestureMode untouched lets the drag's mouse moves through, and makes the finish
      // branch below skip this hold, as it asks for mode 2.
      if (hold->state() == Qt::GestureStarted && mouseDragging) {
        // Part of the mouse drag under way: the drag goes on.
      } else if (hold->state() == Qt::GestureStarted) {
        // A hold acts as the right button: pressed when the hold is recognised, released when the
        // finger lifts.
        gestureMode = 2;
        PointerDown(Qt::RightButton, &flags, point);
      } else if (hold->state() == Qt::GestureCanceled) {
        if (gestureMode == 2) gestureMode = 0;
      } else if (hold->state() == Qt::GestureFinished && gestureMode == 2) {
        gestureMode = 0;
        PointerUp(Qt::RightButton, &flags, point);
      }
    }
  }
  event->accept();
  return true;
}

// During a pinch the view keeps a scaled snapshot, and the document is really zoomed once, at the
// end, so that no page has to be rendered anew for each small change of scale.
void VellumPDFView::OnPinchGesture(QPinchGesture* gesture) {
  if (!document || !gesture) return;
  const QPinchGesture::ChangeFlags changes = gesture->changeFlags();
  // Qt reports the centre in screen coordinates.
  const QPointF centre = mapFromGlobal(gesture->centerPoint().toPoint());
  qDebug("Pinch changes: scale={%s,%f}, rotation={%s,%f), center={%s,(%f,%f)}",
         changes & QPinchGesture::ScaleFactorChanged ? "true" : "false", gesture->totalScaleFactor(),
         changes & QPinchGesture::RotationAngleChanged ? "true" : "false", gesture->rotationAngle(),
         changes & QPinchGesture::CenterPointChanged ? "true" : "false", centre.x(), centre.y());
  switch (gesture->state()) {
    case Qt::GestureStarted: {
      gestureMode = 4;
      if (document->GetCurrentAnnot()) document->SetFocusAnnot(nullptr);
      pinching = true;
      pinchMatrix.reset();
      if (viewer) {
        if (viewer->dirty) {
          viewer->Render();
          // Rendering proceeds in steps, and ContinueRender is called until it gives 0. Copying
          // the bitmap earlier could freeze half-drawn pages into the snapshot for the whole
          // gesture.
          while (viewer->ContinueRender() != 0) {
          }
          viewer->dirty = false;
        }
        if (vl_dib* back = viewer->GetViewBitmap()) {
          // Annotations are drawn onto a clone, so the viewer's own bitmap stays free of them. The
          // clone may be null, in which case there is simply no snapshot.
          pinchSnapshot.reset(back->clone());
          if (pinchSnapshot) {
            vl_render_device device;
            if (device.attach(pinchSnapshot.get(), 0, 0, nullptr, false)) DrawAnnotations(device);
          }
        }
      }
      break;
    }
    case Qt::GestureUpdated: {
      const double f = gesture->totalScaleFactor();
      // Scales about the pinch centre, which stays in place. With f = 2 and the centre at (100,
      // 50) the shift is (-100, -50): (100, 50) maps to itself and (110, 50) to (120, 50). The
      // factor is the total since the start, so the matrix is replaced, not multiplied.
      pinchMatrix = QTransform(f, 0, 0, f, (1 - f) * centre.x(), (1 - f) * centre.y());
      update();
      break;
    }
    case Qt::GestureFinished: {
      // The preview is taken down before the real zoom, so that painting caused by ZoomAtPoint
      // does not scale the already zoomed view a second time.
      pinching = false;
      pinchMatrix.reset();
      pinchSnapshot.reset();
      const int point[2] = {static_cast<int>(centre.x()), static_cast<int>(centre.y())};
      CRF_PageView* pageView = PageViewAt(QPoint(point[0], point[1]));
      // The centre can fall between pages or beside them; the current page then serves as the
      // reference for the zoom.
      if (!pageView) pageView = GetCurrentPageView();
      ZoomAtPoint(pageView, point, point, static_cast<float>(gesture->totalScaleFactor()));
      gestureMode = 0;
      break;
    }
    case Qt::GestureCanceled:
      pinching = false;
      pinchMatrix.reset();
      pinchSnapshot.reset();
      if (gestureMode == 4) {
        gestureMode = 0;
        Invalidate(nullptr);
      }
      break;
    default: break;
  }
}

void VellumPDFView::OnTapGesture(QGesture* gesture) {
  if (!document || !gesture) return;
  // The position is in screen coordinates.
  const QPoint point = mapFromGlobal(static_cast<QTapGesture*>(gesture)->position().toPoint());
  CRF_PageView* pageView = PageViewAt(point);
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  if (list && !list->IsLoaded()) list->LoadAnnots();
  CRF_Annot* under = list ? list->GetAnnotAtPoint(pageView, point.x(), point.y()) : nullptr;
  RF_PointerFlags flags;
  switch (gesture->state()) {
    case Qt::GestureStarted: gestureMode = 1; break;
    case Qt::GestureCanceled:
      gestureMode = 0;
      // A tap that turns into something else continues as a left press. Unless it began on the
      // current annotation, annotations are skipped, so dragging a finger across them pans the
      // page instead of activating them.
      skipAnnotations = !(document->GetCurrentAnnot() && under == document->GetCurrentAnnot());
      penDown = true;
      PointerDown(Qt::LeftButton, &flags, point);
      break;
    case Qt::GestureFinished:
      // Ignores a finish whose tap was replaced by another gesture in the meantime, as that
      // gesture has put its own value in gestureMode.
      if (gestureMode != 1) break;
      gestureMode = 0;
      if (under) {
        skipAnnotations = false;
        PointerUp(Qt::LeftButton, &flags, point);
      } else {
        ClearHover();
        QToolTip::hideText();
        // A tap on an empty spot takes the focus away from the current field and clears hover,
        // since no pointer rests there afterwards.
        document->SetFocusAnnot(nullptr);
      }
      break;
    default: break;
  }
}

// ---- input method ---------------------------------------------------------------------------------

void VellumPDFView::inputMethodEvent(QInputMethodEvent* event) {
  if (!document) {
    QWidget::inputMethodEvent(event);
    return;
  }
  // The candidate window follows the caret through inputMethodQuery.
  const QString commit = event->commitString();
  if (!commit.isEmpty()) {
    qDebug("inputMethodEvent : text=\"%s\"", commit.toLocal8Bit().constData());
    // Going through UCS-4 joins surrogate pairs, so a character such as U+1F600, two units in the
    // string, arrives as one code.
    for (const uint code : commit.toUcs4()) RouteChar(code, 1, 0);
  }
  event->accept();
}
