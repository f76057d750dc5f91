/*
 * Turns tablet, mouse and Windows pointer input into ink on a bitmap the widget owns, then paints
 * that bitmap over the optional ruled lines. Each input path ends in AddPoint, which feeds
 * whichever of pen or eraser is set; StartStroke replaces the renderer and leaves at most one of
 * the two non-null. The renderer writes into the bitmap, so a new renderer and a new bitmap both
 * need TargetBitmap before the next sample.
 */
#include "reader/framework/widgets/handwriting/crf_psi_widget.h"

#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QTabletEvent>
#include <cmath>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"

#if defined(_WIN32)
#include <windows.h>
#endif

CRF_PSIWidget::CRF_PSIWidget(QWidget* parent) : QWidget(parent) {}

CRF_PSIWidget::~CRF_PSIWidget() {
  // The filter goes first so the application stops calling into a dying widget; instance() is null
  // if the application is already gone. The renderer then goes before the bitmap its canvas
  // targets.
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  if (ink) ink->Reset();
  ink.reset();
  vl_delete(bitmap);
}

void CRF_PSIWidget::StartStroke(int kind) {
  if (ink) ink->Reset();
  ink = std::make_unique<CRF_InkRenderer>();
  // These pointers came from the renderer just replaced. If GetStroke then returns null, both
  // tools stay null and AddPoint drops every sample.
  pen = eraser = nullptr;
  brush = nullptr;
  CRF_InkStroke* stroke = ink->GetStroke(kind);
  if (!stroke) return;
  stroke->SetOwner(this);
  ink->canvas().SetListener(this);
  if (kind == kInkStrokePen) {
    ink->canvas().pen_color = CRF_InkColor::Rgb(0, 0, 0, 1);
    brush = ink->GetBrush(penWidth, 0.25f, 1.0f);
    pen = stroke;
  } else {
    ink->canvas().eraser_color = CRF_InkColor::Rgb(1, 1, 1, 0);
    // The eraser is much wider than the pen: a pen width of 10 gives a brush of 100.
    brush = ink->GetBrush(penWidth * penWidth, 0.25f, 1.0f);
    eraser = stroke;
  }
  stroke->SetBrush(brush);
}

void CRF_PSIWidget::StartPenStroke() { StartStroke(kInkStrokePen); }
void CRF_PSIWidget::StartEraserStroke() { StartStroke(kInkStrokeEraser); }

void CRF_PSIWidget::TargetBitmap() {
  if (ink) ink->canvas().SetTarget(bitmap);
}

void CRF_PSIWidget::AddPoint(int phase, int x, int y, float pressure) {
  CRF_InkStroke* stroke = pen ? pen : eraser;
  if (!stroke || background) return;
  if (!stroke->Prepare()) return;
  // Only moves are thinned out. The distance runs from the last accepted sample, so slow motion
  // adds up until it reaches 2 pixels instead of being lost.
  if (phase == kInkPhaseMove && std::hypot(double(x - lastX), double(y - lastY)) < 2.0) return;
  CRF_InkPoint point;
  point.phase = phase;
  point.x = static_cast<float>(x);
  point.y = static_cast<float>(y);
  point.pressure = pressure;
  stroke->AddPoint(point);
  stroke->Flush();
  lastX = x;
  lastY = y;
  // Set for an accepted sample of either tool, so it records input, not visible pixels.
  hasInk = 1;
}

void CRF_PSIWidget::Invalidate(const vl_rect& rect) {
  // The rectangle's right and bottom are exclusive, while QRect built from two points includes
  // both corners. Left 10 and right 20 must become columns 10 to 19.
  update(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)));
}

bool CRF_PSIWidget::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      // Touch does not write.
      e->ignore();
      return true;
    default:
      return QWidget::event(e);
  }
}

// The mouse has no pressure, so it writes at full width, with whichever tool the last pen or
// eraser event left active.
void CRF_PSIWidget::mousePressEvent(QMouseEvent* e) { AddPoint(kInkPhaseDown, e->x(), e->y(), 1.0f); }
void CRF_PSIWidget::mouseMoveEvent(QMouseEvent* e) { AddPoint(kInkPhaseMove, e->x(), e->y(), 1.0f); }
void CRF_PSIWidget::mouseReleaseEvent(QMouseEvent* e) { AddPoint(kInkPhaseUp, e->x(), e->y(), 1.0f); }

void CRF_PSIWidget::tabletEvent(QTabletEvent* e) {
  if (e->pointerType() == QTabletEvent::Pen) {
    // Starting one tool nulls the other, so turning the pen over builds a new renderer once, not
    // on every event.
    if (!pen) StartPenStroke();
  } else if (e->pointerType() == QTabletEvent::Eraser) {
    if (!eraser) StartEraserStroke();
  } else {
    e->ignore();
    return;
  }
  TargetBitmap();
  int phase = 0;
  switch (e->type()) {
    case QEvent::TabletPress: phase = kInkPhaseDown; break;
    case QEvent::TabletMove: phase = kInkPhaseMove; break;
    case QEvent::TabletRelease: phase = kInkPhaseUp; break;
    default: break;
  }
  if (phase) AddPoint(phase, e->pos().x(), e->pos().y(), static_cast<float>(e->pressure()));
  // Accepting keeps Qt from sending the same pen movement again as mouse events.
  e->accept();
}

void CRF_PSIWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  vl_delete(bitmap);
  bitmap = vl_new<vl_dib>();
  if (bitmap && !bitmap->create(width(), height(), VL_DIB_ARGB)) {
    vl_delete(bitmap);
    bitmap = nullptr;
  }
  if (bitmap) bitmap->clear(0);
  // The canvas still refers to the bitmap deleted above, so it must be rebound before any further
  // sample.
  if (pen || eraser) TargetBitmap();
  if (bitmap && background) {
    vl_render_device device;
    if (device.attach(bitmap, 0, 0, nullptr, false)) device.stretch_dibits(background, 0, 0, width(), height());
  }
  hasInk = 0;
}

void CRF_PSIWidget::paintEvent(QPaintEvent* e) {
  if (!bitmap || !bitmap->get_buffer()) return;
  QPainter painter(this);
  painter.setClipRect(e->region().boundingRect());
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  if (!testAttribute(Qt::WA_TranslucentBackground)) painter.fillRect(rect(), QColor(255, 255, 255, 255));
  if (ruled) {
    QPen line(QColor(211, 212, 219, 255));
    line.setDashPattern({1, 2});
    line.setWidthF(scale * 0.5);
    painter.setPen(line);
    const double step = double(lineSpacing) * scale;
    if (step > 0) {
      // A height of 100 with a step of 20 gives five lines, the last at y = 100, whose antialiased
      // upper half falls on the bottom row.
      const int count = static_cast<int>(bitmap->height / step);
      const int left = static_cast<int>(5 * scale);
      const int right = static_cast<int>(bitmap->width - 5 * scale);
      for (int k = 1; k <= count; ++k) {
        const int y = static_cast<int>(std::round(k * step));
        painter.drawLine(left, y, right, y);
      }
    }
  }
  // The image wraps the bitmap's memory without copying; transparent pixels let the white and the
  // lines show through.
  const QImage ink(bitmap->get_buffer(), bitmap->width, bitmap->height, bitmap->pitch, QImage::Format_ARGB32);
  painter.drawImage(0, 0, ink);
}

bool CRF_PSIWidget::nativeEventFilter(const QByteArray& eventType, void* message, long* result) {
#if defined(_WIN32)
  // Windows pointer messages: the pen's pressure in 1/256 steps, so full
  // pressure (1024) is a width factor of 4.
  (void)eventType;
  (void)result;
  if (!nativePenInput || !message) return false;
  const MSG* msg = static_cast<const MSG*>(message);
  if (msg->hwnd != reinterpret_cast<HWND>(effectiveWinId())) return false;
  if (msg->message != 0x0245 && msg->message != 0x0246 && msg->message != 0x0247) return false;
  // Screen coordinates are signed: a monitor left of the primary one gives negative x, and 0xFFF6
  // has to read as -10.
  const QPoint screen(static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam)));
  const QPoint local = mapFromGlobal(screen);
  if (!rect().contains(local)) return false;
  const UINT32 id = LOWORD(msg->wParam);
  using GetTypeFn = BOOL(WINAPI*)(UINT32, POINTER_INPUT_TYPE*);
  using GetPenFn = BOOL(WINAPI*)(UINT32, POINTER_PEN_INFO*);
  // The functions are looked up once, at run time, so the program still starts where USER32 does
  // not export them.
  static HMODULE user32 = LoadLibraryW(L"USER32.dll");
  if (!user32) return false;
  static auto getType = reinterpret_cast<GetTypeFn>(GetProcAddress(user32, "GetPointerType"));
  static auto getPen = reinterpret_cast<GetPenFn>(GetProcAddress(user32, "GetPointerPenInfo"));
  if (!getType) return false;
  POINTER_INPUT_TYPE type = 0;
  getType(id, &type);
  if (type == 2) return true;  // touch does not write
  if (type != 3) return false;
  POINTER_PEN_INFO info = {};
  if (getPen) getPen(id, &info);
  const bool erasing = (info.penFlags & 4) != 0;
  if (erasing && !eraser) {
    StartEraserStroke();
    TargetBitmap();
  } else if (!erasing && !pen) {
    StartPenStroke();
    TargetBitmap();
  }
  const float pressure = static_cast<float>(info.pressure) * (1.0f / 256.0f);
  if (msg->message == 0x0246) {
    penDown = true;
    AddPoint(kInkPhaseDown, local.x(), local.y(), pressure);
  } else if (msg->message == 0x0245) {
    // A hovering pen also sends these updates; without the flag it would draw before touching the
    // surface.
    if (penDown) AddPoint(kInkPhaseMove, local.x(), local.y(), pressure);
  } else {
    penDown = false;
    AddPoint(kInkPhaseUp, local.x(), local.y(), pressure);
  }
  return true;
#else
  // Linux delivers pens as Qt tablet events (XInput2 under xcb): the
  // filter is installed but has nothing to handle.
  (void)eventType;
  (void)message;
  (void)result;
  (void)penDown;
  return false;
#endif
}
