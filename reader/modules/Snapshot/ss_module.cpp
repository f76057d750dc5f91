/*
 * Registers a tool factory with the reader; the tools it makes turn mouse events into a selection
 * and the selection into a clipboard image. The two corners are kept in page coordinates and
 * mapped back through the page view whenever they are drawn or copied, so they stay on the same
 * part of the page when the view changes. The left button and mouse moves set the corners, and a
 * right button release offers the copy. The factory looks the module up in the reader's module
 * table, so no tool can be made unless the module is listed there under its name.
 */
#include "reader/modules/Snapshot/ss_module.h"

#include <QAction>
#include <QByteArray>
#include <QClipboard>
#include <QColor>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/form/pdf_annot_list.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_render_context.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/system/cmw_message_box.h"

namespace {

constexpr int kCrossCursor = 6;

// Null when there is no document, when it has no reader, when the name is not in the module table,
// or when the entry there is of another type.
CSS_Module* FindModule(CRF_Document* document) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  return reader ? dynamic_cast<CSS_Module*>(reader->modules.value(QByteArray(SS_MODULE_NAME), nullptr)) : nullptr;
}

// The reader stores a plain function, which carries no module pointer, so the module is found
// through the document. The caller receives a newly allocated tool, or null without a module.
IRF_ToolHandler* MakeTool(CRF_Document* document) {
  CSS_Module* module = FindModule(document);
  return module ? new CSS_ToolHandler(module->GetReader(), document) : nullptr;
}

void SetCursor(CRF_Reader* reader, int kind) {
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(kind);
}

// Runs the page matrix backwards, from device pixels to page units. The page view must not be
// null; the callers check that.
vl_float_point PagePoint(CRF_PageView* pageView, int x, int y) {
  float px = static_cast<float>(x), py = static_cast<float>(y);
  pageView->GetPageMatrix().get_inverse().transform_point(px, py);
  return {px, py};
}

vl_rect PageRectInView(CRF_PageView* pageView) {
  vl_rect page;
  if (CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr) view->GetPageDeviceRect(page, pageView->GetPageIndex());
  return page;
}

// Half-open, so a box from 100 to 250 contains x = 100 but not x = 250.
bool Contains(const vl_rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Swaps the outer bytes and sets full alpha: 0xE7F6FB becomes 0xFFFBF6E7.
uint32_t OpaqueArgb(uint32_t bgr) {
  return 0xFF000000u | (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
}

// Covers masked fields' widgets as the page view does: the reader's mask
// tile stretched over the widget, else its mask colour.
void CoverMaskedWidgets(CRF_Reader* reader, CRF_PageView* pageView, vl_render_device* device, int left, int top,
                        double scale) {
  CRF_PageAnnotList* list = pageView->GetPageAnnotList();
  if (!reader || !list) return;
  list->LoadAnnots();
  for (CRF_Annot* annot : list->GetAnnots()) {
    auto* widget = dynamic_cast<CRF_Widget*>(annot);
    if (!widget || !widget->GetFormField() || !reader->IsMaskedField(widget->GetFormField())) continue;
    if (widget->GetFlags() & 0x23) continue;  // invisible, hidden, no view
    vl_float_rect rect;
    widget->GetRect(rect);
    const vl_rect device_box = pageView->PageToDeviceRect(rect);
    // Moves the box to the copy's origin and then scales it, as the page matrix does in
    // CopySnapshot. Rounding outwards keeps a fractional edge from leaving a strip of the value
    // uncovered: with left 10 and scale 0.5, a box at 13..20 becomes 1.5..5 and is widened to
    // 1..5.
    const vl_rect box(static_cast<int>(std::floor((device_box.left - left) * scale)),
                      static_cast<int>(std::floor((device_box.top - top) * scale)),
                      static_cast<int>(std::ceil((device_box.right - left) * scale)),
                      static_cast<int>(std::ceil((device_box.bottom - top) * scale)));
    if (box.right <= box.left || box.bottom <= box.top) continue;
    if (reader->maskTile)
      device->stretch_dibits(reader->maskTile, box.left, box.top, box.right - box.left, box.bottom - box.top);
    else
      device->fill_rect(box, OpaqueArgb(reader->maskColor));
  }
}

}  // namespace

IRF_Module* CSS_Module::Create(CRF_Reader* reader) { return new CSS_Module(reader); }

CSS_Module::CSS_Module(CRF_Reader* owner) : reader(owner) {
  if (reader) reader->toolFactories.insert(QByteArray(SS_TOOL_NAME), MakeTool);
}

CSS_Module::~CSS_Module() {
  // Removes the entry only while it is still this factory, so one registered later under the same
  // name is kept.
  if (reader && reader->toolFactories.value(QByteArray(SS_TOOL_NAME), nullptr) == MakeTool)
    reader->toolFactories.remove(QByteArray(SS_TOOL_NAME));
}

void CSS_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(SS_MODULE_NAME); }

CSS_ToolHandler::CSS_ToolHandler(CRF_Reader* owner, CRF_Document* doc) : reader(owner), document(doc) {
  if (reader) reader->pageEventHandlers.append(this);
}

CSS_ToolHandler::~CSS_ToolHandler() {
  // The reader's list holds a plain pointer to this tool, so the tool has to leave it before it is
  // destroyed.
  if (reader) reader->UnregisterPageEventHandler(this);
}

void CSS_ToolHandler::GetName(vl_bytestring& name) { name = vl_bytestring::construct(SS_TOOL_NAME); }

void CSS_ToolHandler::Repaint() const {
  if (CRF_DocView* view = document ? document->GetDocView() : nullptr) view->Invalidate(nullptr);
}

void CSS_ToolHandler::OnActivate() {
  // A drag cut short by a tool change does not resume. The corners keep their values.
  dragging = false;
  if (document) document->SetToolActive(1);
  SetCursor(reader, kCrossCursor);
}

void CSS_ToolHandler::OnDeactivate() {
  if (document) document->SetToolActive(0);
}

// Sorts the corners, so a drag may go in any direction: from (300, 500) to (100, 650) gives left
// 100, right 300, bottom 500 and top 650.
vl_float_rect CSS_ToolHandler::GetSelection() const {
  return vl_float_rect(std::min(start.x, end.x), std::max(start.x, end.x), std::min(start.y, end.y),
                       std::max(start.y, end.y));
}

bool CSS_ToolHandler::OnLButtonDown(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pageView) return false;
  // Both corners start at the same point, so a click without movement leaves an empty selection,
  // which is neither drawn nor offered for copying.
  start = end = PagePoint(pageView, x, y);
  dragging = true;
  return true;
}

bool CSS_ToolHandler::OnLButtonUp(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!dragging || !pageView) return false;
  end = PagePoint(pageView, x, y);
  // Cleared before the repaint, so that the next drawing uses the outline of a finished selection.
  dragging = false;
  Repaint();
  return true;
}

bool CSS_ToolHandler::OnMouseMove(CRF_PageView* pageView, uint32_t, int x, int y) {
  SetCursor(reader, kCrossCursor);
  if (dragging && pageView) {
    end = PagePoint(pageView, x, y);
    Repaint();
  }
  return true;
}

void CSS_ToolHandler::OnDraw(CRF_PageView* pageView, QPainter* painter, void*) {
  if (!pageView || !painter) return;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  pageView->PageToDevicePoint(start.x, start.y, x0, y0);
  pageView->PageToDevicePoint(end.x, end.y, x1, y1);
  const vl_rect page = PageRectInView(pageView);
  // Limits the drawn box to the page: on a page that spans 0..612, corners at 500 and 700 are
  // drawn as 500..612. The stored corners are not changed.
  const int left = std::max(std::min(x0, x1), page.left), right = std::min(std::max(x0, x1), page.right);
  const int top = std::max(std::min(y0, y1), page.top), bottom = std::min(std::max(y0, y1), page.bottom);
  if (right <= left || bottom <= top) return;
  const QRect box(left, top, right - left, bottom - top);
  painter->save();
  painter->fillRect(box, QColor(193, 210, 240, 128));
  const QColor outline(0, 0, 64, 255);
  if (dragging) {
    painter->setPen(QPen(outline, 1));
    painter->setBrush(Qt::NoBrush);
    // A one pixel pen draws one pixel past the rectangle's width and height, so the box is reduced
    // by one to keep the outline inside the fill.
    painter->drawRect(box.adjusted(0, 0, -1, -1));
  } else {
    painter->setPen(QPen(outline, 4));
    painter->setBrush(Qt::NoBrush);
    // The 4 pixel pen is centred on its path. Moving the path out by 2 puts the whole outline just
    // outside the fill.
    painter->drawRect(box.adjusted(-2, -2, 2, 2));
  }
  painter->restore();
}

bool CSS_ToolHandler::OnRButtonUp(CRF_PageView* pageView, uint32_t, int x, int y) {
  // Taken before the menu opens, so Copy uses the selection the user clicked on even if the
  // corners change while the menu is up.
  const vl_float_rect rect = GetSelection();
  if (!pageView || !reader || rect.right <= rect.left || rect.top <= rect.bottom) return false;
  if (!Contains(PageRectInView(pageView), x, y)) return false;
  vlcore::ObservedPtr<CRF_PageView> watchedView(pageView);
  CMW_Menu menu(reader, RF_GetReaderWidget(reader));
  menu.setObjectName(QStringLiteral("FrameMenu"));
  // The two texts as written, not translated.
  QAction* copy = menu.addAction(QStringLiteral("Copy"));
  QAction* all = menu.addAction(QStringLiteral("Select All"));
  // Copy is offered only for a click inside the selection; elsewhere on the page just Select All
  // is shown.
  if (!Contains(pageView->PageToDeviceRect(rect), x, y)) copy->setVisible(false);
  // Returns null when the menu is dismissed. Neither branch below then runs, but the event still
  // counts as handled.
  QAction* chosen = menu.exec(QCursor::pos());
  // exec spins the event loop: the page view may be gone.
  if (!watchedView) return true;
  if (chosen == copy) {
    CopySnapshot(watchedView.Get(), rect);
  } else if (chosen == all) {
    pdf_page* page = watchedView->GetPage();
    start = {0, 0};
    // Without a page both corners are (0, 0), which is an empty selection.
    end = page ? vl_float_point{page->width, page->height} : vl_float_point{0, 0};
    Repaint();
  }
  return true;
}

bool CSS_ToolHandler::CopySnapshot(CRF_PageView* pageView, const vl_float_rect& rect) {
  pdf_page* page = pageView ? pageView->GetPage() : nullptr;
  if (!page) return false;
  const vl_rect box = pageView->PageToDeviceRect(rect);
  // Widened to 64 bits before subtracting, so box edges that are far apart cannot overflow.
  const int64_t width = static_cast<int64_t>(box.right) - box.left;
  const int64_t height = static_cast<int64_t>(box.bottom) - box.top;
  if (width <= 0 || height <= 0) return false;
  // At high zoom a whole page is billions of pixels: scale the copy down to
  // the cap instead of asking for such a bitmap.
  double scale = 1;
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  // The square root is used because the factor applies to both sides: with a cap of 1,000,000, a
  // 2000 x 2000 box gets 0.5 and becomes 1000 x 1000. A cap of 0 turns the limit off.
  if (pixelCap > 0 && pixels > static_cast<double>(pixelCap)) scale = std::sqrt(static_cast<double>(pixelCap) / pixels);
  const double scaledWidth = std::floor(static_cast<double>(width) * scale);
  const double scaledHeight = std::floor(static_cast<double>(height) * scale);
  // A very thin box can shrink below one pixel here, and then nothing is copied.
  if (scaledWidth < 1 || scaledHeight < 1 || scaledWidth > INT32_MAX || scaledHeight > INT32_MAX) return false;
  const int w = static_cast<int>(scaledWidth), h = static_cast<int>(scaledHeight);
  auto bitmap = std::make_unique<vl_dib>();
  // 24-bit, the clipboard image's depth, so the copy out is one memcpy. A
  // bitmap that cannot be made copies nothing.
  if (!bitmap->create(w, h, VL_DIB_RGB)) return false;
  bitmap->clear(0xFFFFFFFF);
  vl_render_device device;
  if (!device.attach(bitmap.get(), 0, 0, nullptr, false)) return false;
  if (page->parse_state == 0) page->parse_content();
  vl_matrix matrix = pageView->GetPageMatrix();
  // Shifts the box's corner to the bitmap's origin. This comes before the scaling because the
  // offset is in unscaled device pixels.
  matrix.e -= static_cast<float>(box.left);
  matrix.f -= static_cast<float>(box.top);
  if (scale != 1) matrix.concat(vl_matrix(static_cast<float>(scale), 0, 0, static_cast<float>(scale), 0, 0));
  {
    CRF_Document* doc = document.Get();
    // Held by pointer because the lock is taken only if the document still exists. It covers
    // rendering and masking and is released before the clipboard is touched.
    std::unique_ptr<QMutexLocker> locker;
    if (doc) locker = std::make_unique<QMutexLocker>(&doc->lock);
    pdf_render_context context(page);
    if (!context.append_layer(page, &matrix)) return false;
    pdf_annotlist annots(page);
    annots.display_annots(page, &context, false, &matrix, true, nullptr);
    pdf_progressive_renderer renderer;
    // Rendering may stop in steps; the loop below runs it to the end, so the masks are painted
    // over finished content and not underneath it.
    renderer.start(&context, &device, nullptr, false);
    while (renderer.state == pdf_progressive_renderer::state_to_be_continued) renderer.continue_render(nullptr);
    // The stored appearances show masked values: cover them as on screen.
    CoverMaskedWidgets(reader, pageView, &device, box.left, box.top, scale);
  }
  // The bitmap's rows hold blue, green, red: 24-bit RGB in Qt's BGR888.
  const QImage wrapped(bitmap->get_buffer(), w, h, bitmap->pitch, QImage::Format_BGR888);
  // The wrapper only borrows the bitmap's memory, which is freed on return. The deep copy gives
  // the clipboard pixels of its own.
  const QImage image = wrapped.copy();
  if (image.isNull()) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setImage(image, QClipboard::Clipboard);
  return true;
}
