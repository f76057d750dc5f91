/*
 * Draws a signature appearance scaled into a widget and lets two sliders change the size of its
 * rectangle. A slider change goes through Resize, which writes options->rect, and then
 * RefreshPreview, which hands the fitted size to the preview and its window and schedules a
 * repaint; paintEvent then has Render draw a new image. options->rect is kept in page coordinates,
 * while the sliders work in the space that options->pageMatrix maps to. The options are borrowed
 * and shared with the caller, so they must be non-null and outlive the control.
 */
#include "app/signature/sg_signature_ctrl.h"

#include <QDebug>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <cmath>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/wnd/pdw_signature.h"
#include "reader/modules/Signature/sg_module.h"

namespace {

// The family the preview starts with; Qt substitutes an installed face.
const char16_t kDefaultFont[] = u"\u5b8b\u4f53";

// The rectangle is taken by value, so the caller's own one stays unchanged.
vl_float_rect Mapped(const vl_matrix& matrix, vl_float_rect rect) {
  matrix.transform_rect(rect);
  return rect;
}

// Undoes Mapped apart from float rounding, which requires a matrix that can be inverted.
vl_float_rect MappedBack(const vl_matrix& matrix, vl_float_rect rect) {
  matrix.get_inverse().transform_rect(rect);
  return rect;
}

}  // namespace

// ---- the painting widget ----------------------------------------------------

SG_SignaturePreviewWidget::SG_SignaturePreviewWidget(CSG_Module* signatureModule, QWidget* parent)
    : QWidget(parent), module(signatureModule) {
  preview = std::make_unique<CRF_SignaturePreview>(this, 0, nullptr);
}

SG_SignaturePreviewWidget::~SG_SignaturePreviewWidget() = default;

// The changed area is ignored and the whole widget repainted, because a new size can change the
// scale of everything. update() only schedules the paint, so several calls in a row can merge into
// one.
void SG_SignaturePreviewWidget::RepaintPreview(const vl_float_rect&) { update(); }

QImage SG_SignaturePreviewWidget::Render(int ww, int wh, double sx, double sy, double d) const {
  if (ww <= 0 || wh <= 0) return QImage();
  const vl_float_rect& rect = preview->GetRect();
  const double pw = double(rect.right) - rect.left;
  const double ph = double(rect.top) - rect.bottom;
  // One factor for both axes keeps the proportions, and it can shrink but not enlarge. A 200 x 100
  // rectangle at sx = sy = 96/72 and d = 1 needs about 267 x 133 pixels; in a 200 x 200 widget k
  // is min(0.75, 1.5) = 0.75, so fx and fy become 1. The checks on pw and ph prevent a division by
  // zero.
  double k = 1;
  if ((pw * sx * d > ww || ph * sy * d > wh) && pw > 0 && ph > 0)
    k = std::min(ww / (pw * sx * d), wh / (ph * sy * d));
  const double fx = k * sx * d;
  const double fy = k * sy * d;
  qDebug().noquote() << QString::asprintf("fScaleX = %f, fScaleY = %f", fx, fy);
  const double W = pw * fx;
  const double H = ph * fy;
  // The negative y scale turns the upward page axis into the downward image axis, and the offsets
  // centre the result. In the example above H is 100 and the y offset 150, so y = 0 lands on row
  // 150 and y = 100 on row 50.
  const vl_matrix matrix(float(fx), 0, 0, float(-fy), float((ww - W) / 2), float(H + (wh - H) / 2));

  vl_render_device device;
  if (!device.create(ww, wh, VL_DIB_RGB32, 0, nullptr) || !device.target) return QImage();
  device.fill_rect(vl_rect(0, 0, ww, wh), 0xFFF0F0F0);
  const int boxW = static_cast<int>(std::lround(W));
  const int boxH = static_cast<int>(std::lround(H));
  const int left = (ww - boxW) / 2;
  const int top = (wh - boxH) / 2;
  // The white box is drawn first so the appearance lies on top; without a valid, visible window it
  // stays blank.
  device.fill_rect(vl_rect(left, top, left + boxW, top + boxH), 0xFFFFFFFF);
  CPDW_SignatureAppearance* window = preview->GetWindow();
  if (window && window->IsValid() && window->IsVisible()) window->DrawAppearance(&device, &matrix);
  const vl_dib* bitmap = device.target;
  // The device dies with this scope: the image takes a copy.
  return QImage(bitmap->buffer, bitmap->width, bitmap->height, bitmap->pitch, QImage::Format_RGB32).copy();
}

void SG_SignaturePreviewWidget::paintEvent(QPaintEvent*) {
  // Page units are 1/72 inch, so dpi / 72 gives pixels per unit. 96 dpi is the fallback when there
  // is no primary screen.
  double sx = 96.0 / 72, sy = 96.0 / 72, d = 1;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    sx = screen->logicalDotsPerInchX() / 72;
    sy = screen->logicalDotsPerInchY() / 72;
    d = screen->devicePixelRatio();
  }
  const QImage image = Render(width(), height(), sx, sy, d);
  if (image.isNull()) return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
  painter.drawImage(0, 0, image);
}

// ---- the control -------------------------------------------------------------

SG_SignatureCtrl::SG_SignatureCtrl(CSG_Module* module, CSG_SignOptions* signOptions, QWidget* parent)
    : QWidget(parent), options(signOptions) {
  // Taken once, since slider values are offsets from this rectangle; offsets from the current one
  // would add up with each move.
  startRect = Mapped(options->pageMatrix, options->rect);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  previewWidget = new SG_SignaturePreviewWidget(module, this);
  // Without a module or reader the mode is 0, and below any value other than 1 is also treated as
  // 0.
  const int mode = module && module->reader ? module->reader->signatureAppearanceMode : 0;
  const float w = startRect.right - startRect.left;
  const float h = startRect.top - startRect.bottom;
  (void)GetPreview()->Create(mode == 1 ? 1 : 0, vl_widestring(vl_widestring_view(kDefaultFont)),
                             vl_float_rect(0, w, 0, h));
  horiSlider = new QSlider(Qt::Horizontal, this);
  vertSlider = new QSlider(Qt::Vertical, this);
  grid->addWidget(previewWidget, 0, 0);
  grid->addWidget(vertSlider, 0, 1);
  grid->addWidget(horiSlider, 1, 0);
  horiSlider->setRange(-306, 306);
  horiSlider->setValue(0);
  vertSlider->setRange(-396, 396);
  vertSlider->setValue(0);
  // Connected last, so that setting up the sliders cannot trigger Resize, whose callers read both
  // of them.
  connect(horiSlider, &QSlider::valueChanged, this, &SG_SignatureCtrl::on_horiSlider_valueChanged);
  connect(horiSlider, &QSlider::sliderMoved, this, &SG_SignatureCtrl::on_horiSlider_sliderMoved);
  connect(vertSlider, &QSlider::valueChanged, this, &SG_SignatureCtrl::on_vertSlider_valueChanged);
  connect(vertSlider, &QSlider::sliderMoved, this, &SG_SignatureCtrl::on_vertSlider_sliderMoved);
}

SG_SignatureCtrl::~SG_SignatureCtrl() = default;

void SG_SignatureCtrl::on_horiSlider_valueChanged(int value) { Resize(value, vertSlider->value()); }
// sliderMoved can arrive before value() is updated, so the moved slider's position comes from the
// argument. A second call with the same position from valueChanged does no harm, as Resize starts
// from startRect.
void SG_SignatureCtrl::on_horiSlider_sliderMoved(int value) { Resize(value, vertSlider->value()); }
void SG_SignatureCtrl::on_vertSlider_valueChanged(int value) { Resize(horiSlider->value(), value); }
void SG_SignatureCtrl::on_vertSlider_sliderMoved(int value) { Resize(horiSlider->value(), value); }

void SG_SignatureCtrl::Resize(int h, int v) {
  // Relative to the starting rectangle; the edges stop at the current
  // opposite edge, so the rectangle never turns inside out.
  const vl_float_rect current = Mapped(options->pageMatrix, options->rect);
  vl_float_rect r;
  r.left = startRect.left;
  r.top = startRect.top;
  // With left 100, right 200 and h = -306 the sum is -106, so the edge stops at 100 and the width
  // is 0.
  r.right = std::max(startRect.right + float(h), current.left);
  // A positive v raises the bottom edge and makes the rectangle lower in height; a negative one
  // makes it taller.
  r.bottom = std::min(startRect.bottom + float(v), current.top);
  options->rect = MappedBack(options->pageMatrix, r);
  RefreshPreview();
}

void SG_SignatureCtrl::RefreshPreview() {
  if (options->keepPosition) return;
  CRF_SignaturePreview* preview = GetPreview();
  const vl_float_rect fitted = preview->FitRect(Mapped(options->pageMatrix, options->rect));
  // Only the fitted size is used, moved to the origin; options->rect is not changed by the
  // fitting.
  const vl_float_rect local(0, fitted.right - fitted.left, 0, fitted.top - fitted.bottom);
  preview->SetRect(local);
  // The window gets the same rectangle as the preview, because Render takes the scale from the
  // preview and the drawing from the window.
  if (CPDW_SignatureAppearance* window = preview->GetWindow()) window->Move(local, true, true);
  previewWidget->RepaintPreview(local);
}
