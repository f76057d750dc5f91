/*
 * Registers the free-text tools and annotation handler with the reader and turns mouse input on a
 * page into new annotations. The factories hold no state: they find the module by name through the
 * document's reader, and a tool reads the module's parameters at the moment it creates. A text box
 * is made on release, a typewriter on the press, a callout on a later click or a double click. All
 * three end in Finish, which drops the tool before focusing the annotation. Callout preview and
 * creation share one layout function, so they agree.
 */
#include "reader/modules/FreeText/ft_module.h"

#include <QByteArray>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QString>
#include <algorithm>
#include <cmath>

#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

constexpr const char* kColorKey = "app.annot.common.color";
constexpr const char* kOpacityKey = "app.annot.common.opacity";
constexpr const char* kFontKey = "app.annot.common.font";
constexpr const char* kFontSizeKey = "app.annot.common.fontsize";
// Equal to Qt::Key_Escape, compared in OnKeyDown with the key as a plain integer.
constexpr uint32_t kEscape = 0x1000000;

// Null at any step gives null, and so does an object of another type registered under the name,
// because of the dynamic_cast.
CFT_Module* FindModule(CRF_Document* document) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  return reader ? dynamic_cast<CFT_Module*>(reader->modules.value(QByteArray(FT_MODULE_NAME), nullptr)) : nullptr;
}

// Each instantiation is a plain function with its own address, which the module's destructor
// compares to recognise its entries. Without a module it returns null, so no tool exists that
// lacks parameters.
template <typename Tool>
IRF_ToolHandler* MakeTool(CRF_Document* document) {
  CFT_Module* module = FindModule(document);
  return module ? new Tool(module->GetReader(), module) : nullptr;
}

// The page's "Rotate" and the view's quarter turns, 0..359.
int ViewRotation(CRF_PageView* pageView) {
  pdf_page* page = pageView ? pageView->GetPage() : nullptr;
  int rotate = page ? pdf_object::get_integer(page->get_page_attr("Rotate")) : 0;
  CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr;
  // The double modulo brings negative turns into 0..3: a view at -1 counts as 3 turns, so with a
  // page "Rotate" of 270 the sum is 540, which gives 180 below.
  if (view) rotate += 90 * (((view->GetRotation() % 4) + 4) % 4);
  rotate %= 360;
  return rotate < 0 ? rotate + 360 : rotate;
}

vl_float_rect PageBox(CRF_PageView* pageView) {
  pdf_page* page = pageView ? pageView->GetPage() : nullptr;
  // An empty or inverted box falls back to letter size, so callers get left < right and bottom <
  // top.
  if (!page || page->box.left >= page->box.right || page->box.bottom >= page->box.top)
    return vl_float_rect(0, 612, 0, 792);
  return page->box;
}

QPen RedPen() {
  return QPen(QBrush(QColor(255, 0, 0, 255), Qt::SolidPattern), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

}  // namespace

// ---------------------------------------------------------------- the module

IRF_Module* CFT_Module::Create(CRF_Reader* reader) { return reader ? new CFT_Module(reader) : nullptr; }

// The reader must not be null; Create checks that. The parameters are loaded before the tools are
// registered, and without preferences they keep the defaults of FT_CreateParams.
CFT_Module::CFT_Module(CRF_Reader* owner) : reader(owner) {
  CRF_App* app = RF_GetApp();
  OnPreferencesChanged(app ? app->GetPreferences() : nullptr);
  reader->appEventHandlers.append(this);
  RegisterHandlers();
}

void CFT_Module::RegisterHandlers() {
  reader->toolFactories.insert(QByteArray(FT_TEXTBOX_TOOL), MakeTool<CFT_TBToolHandler>);
  reader->toolFactories.insert(QByteArray(FT_CALLOUT_TOOL), MakeTool<CFT_COToolHandler>);
  reader->toolFactories.insert(QByteArray(FT_TYPEWRITER_TOOL), MakeTool<CFT_TWToolHandler>);
  reader->annotHandlerFactories.insert(QByteArray(FT_HANDLER_TYPE), CFT_AnnotHandler::Create);
}

CFT_Module::~CFT_Module() {
  if (!reader) return;
  // Only our own entries: a later module may have replaced one of them.
  const auto drop = [this](const char* name, RF_ToolFactory factory) {
    // Compares the stored pointer with our own instantiation, so an entry that someone else put
    // under the name stays.
    if (reader->toolFactories.value(QByteArray(name), nullptr) == factory) reader->toolFactories.remove(QByteArray(name));
  };
  drop(FT_TEXTBOX_TOOL, MakeTool<CFT_TBToolHandler>);
  drop(FT_CALLOUT_TOOL, MakeTool<CFT_COToolHandler>);
  drop(FT_TYPEWRITER_TOOL, MakeTool<CFT_TWToolHandler>);
  if (reader->annotHandlerFactories.value(QByteArray(FT_HANDLER_TYPE), nullptr) == CFT_AnnotHandler::Create)
    reader->annotHandlerFactories.remove(QByteArray(FT_HANDLER_TYPE));
  // Undoes the append in the constructor; otherwise the reader would keep a pointer to a destroyed
  // handler.
  reader->UnregisterAppEventHandler(this);
}

void CFT_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(FT_MODULE_NAME); }

// Also called by the constructor for the first load. It changes just the parameters of later
// annotations; fill, bold, italic, alignment and spacing are not read from the preferences.
void CFT_Module::OnPreferencesChanged(CRF_Preferences* preferences) {
  if (!preferences) return;
  // The engine's face lookups take UTF-8 names (the default is SimSun).
  const vl_widestring font = preferences->GetString(kFontKey, u"\u5B8B\u4F53");
  if (!font.is_empty()) params.fontName = font.to_utf8();
  // The size preference is a Chinese size name, not a number. It is converted into a local so that
  // a failed lookup cannot disturb params.fontSize.
  const vl_widestring size = preferences->GetString(kFontSizeKey, u"\u4E94\u53F7");
  float points = 0;
  // A name of no known size keeps the size in force.
  if (RF_ChineseFontSizeToPoints(QString::fromUtf16(size.c_str(), size.get_length()), points)) params.fontSize = points;
  // One preference colours both text and border. The default 0x0000FF is red, since red sits in
  // the low byte.
  const uint32_t color = preferences->GetColor(kColorKey, 0x0000FF);
  params.textColor = color;
  params.borderColor = color;
  params.opacity = std::clamp(preferences->GetFloat(kOpacityKey, 1.0f), 0.0f, 1.0f);
}

// ---------------------------------------------------------------- shared tool parts

void CFT_LayoutNewCallout(CRF_PageView* pageView, FT_Point start, FT_Point anchor, vl_rect& box, FT_Point& knee,
                          FT_Point& end) {
  const vl_float_rect page = PageBox(pageView);
  // One unit in from each page edge, the area that both the tip and the box are held to.
  const vl_float_rect inner(page.left + 1, page.right - 1, page.bottom + 1, page.top - 1);
  vl_float_point s = FT_DeviceToPage(pageView, start);
  s.x = std::clamp(s.x, inner.left, inner.right);
  s.y = std::clamp(s.y, inner.bottom, inner.top);
  const vl_float_point a = FT_DeviceToPage(pageView, anchor);
  vl_float_rect r;
  // A box of 100 by 20 page units that runs from the anchor in the direction that appears as
  // rightwards on screen. Unrotated, an anchor at (300, 400) gives x 300..400 and y 390..410; at
  // 90 degrees the long side follows page y instead.
  switch (ViewRotation(pageView)) {
    case 0: r = vl_float_rect(a.x, a.x + 100, a.y - 10, a.y + 10); break;
    case 90: r = vl_float_rect(a.x - 10, a.x + 10, a.y, a.y + 100); break;
    case 180: r = vl_float_rect(a.x - 100, a.x, a.y - 10, a.y + 10); break;
    case 270: r = vl_float_rect(a.x - 10, a.x + 10, a.y - 100, a.y); break;
    default: break;
  }
  // Moves the box if it crosses the edge: on a 612 wide page an anchor at x = 560 gives 560..660,
  // which becomes 511..611.
  r = FT_FitRectInBox(r, false, inner);
  vl_float_point k, e;
  // Computed after the fit, because the line has to meet the box where it finally lies.
  FT_ComputeCalloutElbow(s, r, 10, k, e);
  box = pageView->PageToDeviceRect(r);
  knee = FT_PageToDevice(pageView, k);
  end = FT_PageToDevice(pageView, e);
}

CRF_Document* CFT_ToolBase::Document() const { return reader ? reader->GetCurrentDocument() : nullptr; }

void CFT_ToolBase::OnActivate() {
  if (CRF_Document* document = Document()) document->SetToolActive(1);
}

void CFT_ToolBase::OnDeactivate() {
  if (CRF_Document* document = Document()) document->SetToolActive(0);
}

// Works on the page view's document, not the reader's current one. A null annot, when nothing was
// created, still drops the tool but leaves the focus alone.
void CFT_ToolBase::Finish(CRF_PageView* pageView, CRF_Annot* annot) {
  CRF_Document* document = FT_DocumentOf(pageView);
  if (!document) return;
  document->SetCurrentToolHandler(nullptr);
  if (annot) document->SetFocusAnnot(annot);
}

// ---------------------------------------------------------------- text box

IRF_ToolHandler* CFT_TBToolHandler::Create(CRF_Document* document) { return MakeTool<CFT_TBToolHandler>(document); }

void CFT_TBToolHandler::GetName(vl_bytestring& name) { name = vl_bytestring::construct(FT_TEXTBOX_TOOL); }

void CFT_TBToolHandler::OnDeactivate() {
  CFT_ToolBase::OnDeactivate();
  // A drag cut short by a change of tool must not go on when the tool is used again.
  tracking = false;
}

// The box between the press and the given point, for a drag in any direction, cut to the page. A
// press at (120, 80) dragged to (40, 200) gives left 40, top 80, right 120, bottom 200. A plain
// click gives an empty rectangle.
vl_rect CFT_TBToolHandler::Spanned(CRF_PageView* pageView, FT_Point to) const {
  vl_rect r(press.x, press.y, to.x, to.y);
  r.normalize();
  r.intersect(FT_PageDeviceRect(pageView));
  return r.is_empty() ? vl_rect() : r;
}

bool CFT_TBToolHandler::OnLButtonDown(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pageView || tracking || !FT_InsidePage(pageView, x, y)) return false;
  press = current = FT_Point{x, y};
  tracking = true;
  return true;
}

bool CFT_TBToolHandler::OnMouseMove(CRF_PageView* pageView, uint32_t, int x, int y) {
  FT_SetCursor(reader, 0);
  // Until the mouse leaves the press point there is no box to show.
  if (!tracking || FT_Point{x, y} == press) return false;
  current = FT_Point{x, y};
  FT_RepaintView(pageView);
  return true;
}

void CFT_TBToolHandler::OnDraw(CRF_PageView* pageView, QPainter* painter, void*) {
  if (!tracking || !pageView || !painter) return;
  const vl_rect r = Spanned(pageView, current);
  if (r.is_empty()) return;
  painter->save();
  painter->setPen(RedPen());
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  painter->restore();
}

bool CFT_TBToolHandler::OnLButtonUp(CRF_PageView* pageView, uint32_t, int x, int y) {
  // A release off the page is not taken: tracking stays set and the box keeps following the mouse.
  if (!pageView || !tracking || !FT_InsidePage(pageView, x, y)) return false;
  const vl_rect rect = Spanned(pageView, FT_Point{x, y});
  CRF_Annot* annot = module ? FT_CreateAnnot(pageView, x, y, FT_INTENT_TEXTBOX, module->GetParams(), rect) : nullptr;
  // Cleared before the repaint below, so that the preview box is not drawn over the new
  // annotation.
  tracking = false;
  Finish(pageView, annot);
  FT_RepaintView(pageView);
  return true;
}

// ---------------------------------------------------------------- typewriter

IRF_ToolHandler* CFT_TWToolHandler::Create(CRF_Document* document) { return MakeTool<CFT_TWToolHandler>(document); }

void CFT_TWToolHandler::GetName(vl_bytestring& name) { name = vl_bytestring::construct(FT_TYPEWRITER_TOOL); }

// Creates on the press, with no drag. The busy flag turns away a press that arrives while creation
// or Finish is still running; it is reset after Finish, so the handler must still exist then.
bool CFT_TWToolHandler::OnLButtonDown(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pageView || busy || !FT_InsidePage(pageView, x, y)) return false;
  busy = true;
  CRF_Annot* annot =
      module ? FT_CreateAnnot(pageView, x, y, FT_INTENT_TYPEWRITER, module->GetParams(), vl_rect()) : nullptr;
  Finish(pageView, annot);
  busy = false;
  FT_RepaintView(pageView);
  return true;
}

bool CFT_TWToolHandler::OnMouseMove(CRF_PageView*, uint32_t, int, int) {
  FT_SetCursor(reader, 0);
  return true;
}

// ---------------------------------------------------------------- callout

IRF_ToolHandler* CFT_COToolHandler::Create(CRF_Document* document) { return MakeTool<CFT_COToolHandler>(document); }

void CFT_COToolHandler::GetName(vl_bytestring& name) { name = vl_bytestring::construct(FT_CALLOUT_TOOL); }

void CFT_COToolHandler::OnDeactivate() {
  CFT_ToolBase::OnDeactivate();
  armed = false;
  doubleClick = false;
}

bool CFT_COToolHandler::OnLButtonDown(CRF_PageView* pageView, uint32_t, int x, int y) {
  // Once armed, a further press is refused, so the tip stays where the first press put it; the
  // release that follows does the placing.
  if (!pageView || armed || !FT_InsidePage(pageView, x, y)) return false;
  armed = true;
  doubleClick = false;
  press = FT_Point{x, y};
  // Kept in page space, so the tip stays on its spot if the view scrolls or zooms before the next
  // click.
  spot = current = FT_DeviceToPage(pageView, press);
  return true;
}

bool CFT_COToolHandler::OnLButtonDblClk(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pageView || !armed || !FT_InsidePage(pageView, x, y)) return false;
  // Just a note for the release that follows, which creates the callout.
  doubleClick = true;
  return true;
}

bool CFT_COToolHandler::OnMouseMove(CRF_PageView* pageView, uint32_t, int x, int y) {
  FT_SetCursor(reader, 0);
  if (!armed || !pageView) return false;
  current = FT_DeviceToPage(pageView, FT_Point{x, y});
  FT_RepaintView(pageView);
  return true;
}

// Both points are device pixels. The knee and end are not passed on; FT_CreateAnnot gets the tip
// and the box.
void CFT_COToolHandler::MakeCallout(CRF_PageView* pageView, FT_Point start, FT_Point anchor) {
  vl_rect box;
  FT_Point knee, end;
  CFT_LayoutNewCallout(pageView, start, anchor, box, knee, end);
  CRF_Annot* annot =
      module ? FT_CreateAnnot(pageView, start.x, start.y, FT_INTENT_CALLOUT, module->GetParams(), box) : nullptr;
  armed = false;
  doubleClick = false;
  Finish(pageView, annot);
  FT_RepaintView(pageView);
}

// A press and release at (100, 100) leaves the tool armed; a later release at (300, 160) makes a
// callout with its tip at (100, 100) and its box anchored at (300, 160). A first press dragged
// elsewhere places the box at once.
bool CFT_COToolHandler::OnLButtonUp(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pageView || !armed || !FT_InsidePage(pageView, x, y)) return false;
  const FT_Point release{x, y};
  if (!doubleClick) {
    // A click arms the tool; the next click places the box.
    if (release == press) return false;
    MakeCallout(pageView, FT_PageToDevice(pageView, spot), release);
    return true;
  }
  // After a double click the tip is the release point and the box is put at a fixed offset in page
  // units, whatever the zoom. Unrotated, a tip at (200, 500) gives the anchor (240, 490) and a box
  // of x 240..340, y 480..500.
  vl_float_point anchor = FT_DeviceToPage(pageView, release);
  switch (ViewRotation(pageView)) {
    case 0: anchor = {anchor.x + 40, anchor.y - 10}; break;
    case 90: anchor = {anchor.x - 10, anchor.y - 140}; break;
    case 180: anchor = {anchor.x - 140, anchor.y + 10}; break;
    case 270: anchor = {anchor.x + 10, anchor.y + 40}; break;
    default: break;
  }
  MakeCallout(pageView, release, FT_PageToDevice(pageView, anchor));
  return true;
}

bool CFT_COToolHandler::OnRButtonUp(CRF_PageView*, uint32_t, int, int) {
  if (!armed) return false;
  armed = false;
  doubleClick = false;
  return true;
}

// Escape disarms the tool.
bool CFT_COToolHandler::OnKeyDown(uint32_t key, uint32_t, uint32_t) {
  if (armed && key == kEscape) {
    armed = false;
    doubleClick = false;
  }
  // The key goes on to other receivers.
  return false;
}

void CFT_COToolHandler::OnDraw(CRF_PageView* pageView, QPainter* painter, void*) {
  if (!armed || !pageView || !painter) return;
  vl_rect box;
  FT_Point knee, end;
  const FT_Point start = FT_PageToDevice(pageView, spot);
  CFT_LayoutNewCallout(pageView, start, FT_PageToDevice(pageView, current), box, knee, end);
  painter->save();
  painter->setPen(RedPen());
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(box.left, box.top, box.right - box.left, box.bottom - box.top);
  painter->drawLine(start.x, start.y, knee.x, knee.y);
  painter->drawLine(knee.x, knee.y, end.x, end.y);
  const double dx = knee.x - start.x, dy = knee.y - start.y, length = std::hypot(dx, dy);
  // When the knee falls on the same pixel as the tip there is no direction, and the division below
  // would be by zero.
  if (length > 0) {
    // Plus and minus 30 degrees in radians. The unit vector from tip to knee is turned by each and
    // drawn 6 pixels long: with the knee straight to the right, the strokes end 5.2 right of the
    // tip and 3 below or above it.
    for (double angle : {0.5235988, -0.5235988}) {
      const double c = std::cos(angle), s = std::sin(angle);
      painter->drawLine(QPointF(start.x, start.y),
                        QPointF(start.x + 6 * (dx * c - dy * s) / length, start.y + 6 * (dx * s + dy * c) / length));
    }
  }
  painter->restore();
}
