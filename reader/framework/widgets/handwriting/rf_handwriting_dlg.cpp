/*
 * Sizes a pen pad to a form field, runs it in a modal dialog and hands the result back as a
 * bitmap. The constructor takes the pad size, pen width and scale from
 * RF_ComputeHandwritingGeometry, and an optional fingerprint monitor thread feeds messages and
 * images in through signals. The pad's hasInk and cleared flags carry the outcome: strokes,
 * clear_pressed and showImage set them, and RF_GetHandwriting reads them after exec() returns,
 * while the dialog still exists.
 */
#include "reader/framework/widgets/handwriting/rf_handwriting_dlg.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/dialogs/cmw_scale.h"
#include "reader/framework/widgets/handwriting/crf_psi_widget.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

// Read once in each dialog's constructor, so a change affects only dialogs created later.
RF_FingerMonitorFactory g_monitorFactory = nullptr;

int RoundHalfAway(double value) { return static_cast<int>(std::round(value)); }

}  // namespace

void RF_SetFingerMonitorFactory(RF_FingerMonitorFactory factory) { g_monitorFactory = factory; }
RF_FingerMonitorFactory RF_GetFingerMonitorFactory() { return g_monitorFactory; }

// The pad gets five pixels per field unit, times the screen factor: a 100 x 20 field at factor 1
// becomes 500 x 100. The field's top is the larger value, as its y axis points up.
RF_HandwritingGeometry RF_ComputeHandwritingGeometry(const vl_float_rect& field, double kx, double ky,
                                                     int availableWidth, int availableHeight) {
  double w = (double(field.right) - field.left) * 5 * kx;
  if (std::fabs(w) < 0.001) w = 187.5 * kx;
  double h = (double(field.top) - field.bottom) * 5 * ky;
  if (std::fabs(h) < 0.001) h = 187.5 * ky;
  const double maxW = availableWidth - 32;
  const double maxH = availableHeight - 79;
  double fit = 1;
  if (w > maxW || h > maxH) {
    // The side that overflows more sets the common factor, which keeps the proportions. A 400 x
    // 300 field on a 1920 x 1040 screen wants 2000 x 1500 but has 1888 x 961; height is tighter,
    // so the factor is 961 / 1500 and the pad 1281 x 961.
    if (w / maxW > h / maxH) {
      fit = maxW / w;
      h = h * maxW / w;
      w = maxW;
    } else {
      fit = maxH / h;
      w = w * maxH / h;
      h = maxH;
    }
  }
  RF_HandwritingGeometry geometry;
  // The rounding comes before the fit: at a factor of 1.5 the ratio is 8, from 7.5, while the pad
  // width still uses 7.5.
  geometry.scaleRatio = static_cast<float>(RoundHalfAway(5 * kx) * fit);
  geometry.padWidth = RoundHalfAway(w);
  geometry.padHeight = RoundHalfAway(h);
  // A ratio below 1 would truncate the pen to nothing: the pad would draw
  // no ink at all.
  geometry.penWidth = std::max(1, static_cast<int>(geometry.scaleRatio));
  return geometry;
}

RF_HandwrittingDlg::RF_HandwrittingDlg(CRF_Reader* reader, bool ruled, const vl_dib* background, QWidget* parent,
                                       const vl_float_rect& field, float lineSpacing)
    : CMW_Dialog(reader, parent) {
  if (g_monitorFactory) fingerMonitor = g_monitorFactory(reader);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  const double kx = CMW_FactorX();
  const double ky = CMW_FactorY();
  QRect available(0, 0, 1920, 1080);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) available = screen->availableGeometry();
  const RF_HandwritingGeometry geometry =
      RF_ComputeHandwritingGeometry(field, kx, ky, available.width(), available.height());
  ratio = geometry.scaleRatio;
  float spacing = ruled ? lineSpacing : field.top - field.bottom;
  // Without ruling, or with a spacing near zero, one line step spans the whole field height.
  if (std::fabs(spacing) < 0.001f) spacing = field.top - field.bottom;

  padWidget = new CRF_PSIWidget(this);
  padWidget->StartPenStroke();
  // The filter is installed on the application, which does not own it; the pad's destructor
  // removes it.
  QCoreApplication::instance()->installNativeEventFilter(padWidget);
  padWidget->setFixedSize(geometry.padWidth, geometry.padHeight);
  padWidget->penWidth = geometry.penWidth;
  // StartPenStroke ran before penWidth was known and built the brush from the default of 5. The
  // computed width is therefore put into that brush, which is then given to the stroke again.
  if (CRF_InkBrush* brush = padWidget->currentBrush()) {
    brush->size = geometry.penWidth;
    if (padWidget->penStroke()) padWidget->penStroke()->SetBrush(brush);
  }
  padWidget->ruled = ruled;
  padWidget->lineSpacing = spacing;
  padWidget->scale = ratio;
  // Must be set before the dialog is shown. Qt holds a hidden widget's resize event back until
  // then, and the pad copies the background into its bitmap only in that event.
  padWidget->background = background;

  const int barHeight = RoundHalfAway(31 * ky);
  auto* bar = new QWidget(this);
  bar->setFixedHeight(barHeight);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setSpacing(RoundHalfAway(6 * kx));
  barLayout->setContentsMargins(RoundHalfAway(6 * kx), 0, 0, 0);
  label = new QLabel(bar);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QFont font;
  // "SimSun" first, then the CJK faces a Linux system has.
  font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")});
  font.setPointSize(9);
  label->setFont(font);
  label->setFixedHeight(barHeight);
  barLayout->addWidget(label);
  barLayout->addSpacerItem(new QSpacerItem(0, barHeight, QSizePolicy::Expanding, QSizePolicy::Minimum));
  clear = new QPushButton(tr("Clear"), bar);
  auto* complete = new QPushButton(tr("Complete"), bar);
  auto* cancel = new QPushButton(tr("Cancel"), bar);
  complete->setDefault(true);
  for (QPushButton* button : {clear, complete, cancel}) barLayout->addWidget(button);
  connect(clear, &QPushButton::pressed, this, &RF_HandwrittingDlg::clear_pressed);
  connect(complete, &QPushButton::pressed, this, &QDialog::accept);
  connect(cancel, &QPushButton::pressed, this, &QDialog::reject);

  auto* root = new QWidget(this);
  // The name lets the style sheet match this widget alone; a plain QWidget rule would also restyle
  // the pad and the buttons.
  root->setObjectName(QStringLiteral("__tabula_dialog_root_widget__"));
  root->setStyleSheet(
      QStringLiteral("QWidget#__tabula_dialog_root_widget__  {background-color:#e5e5e5;border:2px solid #e3e3e3;}"));
  auto* column = new QVBoxLayout(root);
  column->setSpacing(0);
  column->setContentsMargins(0, 0, 0, 0);
  auto* padRow = new QHBoxLayout();
  padRow->setContentsMargins(0, 0, 0, 0);
  padRow->addWidget(padWidget);
  column->addLayout(padRow);
  column->addWidget(bar);
  root->setFixedSize(geometry.padWidth, barHeight + geometry.padHeight);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(root, 0, Qt::AlignCenter);
  setFixedSize(root->size());

  setWindowTitle(QObject::tr("Scale ratio: %1").arg(double(ratio)));
  RF_FitWidgetToScreen(this);
  clear->setVisible(!(reader && reader->disableClearHandwriting));

  if (fingerMonitor) {
    connect(fingerMonitor, &RF_FingerMonitor::showMessage, this, &RF_HandwrittingDlg::showMessage);
    connect(fingerMonitor, &RF_FingerMonitor::showImage, this, &RF_HandwrittingDlg::showImage);
    // The thread starts last, once the label and pad its signals act on exist. The stop request is
    // cleared first, or the thread could end at its first poll.
    fingerMonitor->ClearStop();
    fingerMonitor->start(QThread::InheritPriority);
  }
}

RF_HandwrittingDlg::~RF_HandwrittingDlg() {
  if (!fingerMonitor) return;
  fingerMonitor->RequestStop();
  // A monitor that outlives the dialog must not call its slots.
  disconnect(fingerMonitor, nullptr, this, nullptr);
  // A device call that hangs must not freeze the window: wait a bounded
  // time, then leave the thread to end on its own and delete itself.
  if (fingerMonitor->wait(kMonitorStopWaitMs)) {
    delete fingerMonitor;
    return;
  }
  RF_WriteLog(RF_LOG_MAIN, "RF_HandwrittingDlg: fingerprint monitor still running after %lu ms; left to finish",
              kMonitorStopWaitMs);
  connect(fingerMonitor, &QThread::finished, fingerMonitor, &QObject::deleteLater);
  // Covers a thread that ended between the timed-out wait and the connect: its finished signal
  // came too early to trigger deleteLater.
  if (fingerMonitor->isFinished()) delete fingerMonitor;
}

void RF_HandwrittingDlg::clear_pressed() {
  // Goes back to the pen even if the eraser was active. The new renderer has no target, hence the
  // TargetBitmap call below. The pad's background pointer stays set, so a pad that showed an
  // existing writing still refuses strokes.
  padWidget->StartPenStroke();
  if (padWidget->bitmap) {
    padWidget->bitmap->clear(0);
    padWidget->TargetBitmap();
    padWidget->hasInk = 0;
    padWidget->cleared = 1;
  }
  padWidget->repaint();
}

void RF_HandwrittingDlg::complete_pressed() { QDialog::accept(); }
void RF_HandwrittingDlg::cancel_pressed() { QDialog::reject(); }
void RF_HandwrittingDlg::showMessage(const QString& text) { label->setText(text); }

void RF_HandwrittingDlg::showImage(const QImage& image) {
  if (image.isNull()) return;
  const double dpmX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() : 3780;
  const double dpmY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() : 3780;
  // Converts pixels to points, one pad pixel per point. An image without a density counts as 3780
  // dots per metre, about 96 DPI, so 40 pixels give 29.996, truncated to 29.
  const int w = static_cast<int>(image.width() * 72 / (dpmX / 39.37008));
  const int h = static_cast<int>(image.height() * 72 / (dpmY / 39.37008));
  if (w <= 0 || h <= 0) return;
  QImage scaled = image.convertToFormat(QImage::Format_ARGB32).scaled(w, h, Qt::IgnoreAspectRatio,
                                                                       Qt::FastTransformation);
  vl_dib wrapped;
  if (!wrapped.create(scaled.width(), scaled.height(), VL_DIB_ARGB, scaled.bits(), scaled.bytesPerLine())) return;
  if (vl_dib* target = padWidget->bitmap) {
    // The image replaces what was on the pad. It is written straight to the bitmap, not through
    // AddPoint, so it also appears on a pad with a background.
    target->clear(0);
    vl_render_device device;
    if (device.attach(target, 0, 0, nullptr, false))
      device.set_dibits(&wrapped, (target->width - wrapped.width) / 2, (target->height - wrapped.height) / 2);
    padWidget->hasInk = 1;
  }
  padWidget->repaint();
}

vl_dib* RF_GetHandwriting(CRF_Reader* reader, QWidget* parent, const vl_float_rect& field, bool ruled, bool flatten,
                          const vl_dib* background, int* cleared, float* resolutionX, float* resolutionY,
                          float lineSpacing) {
  RF_HandwrittingDlg dialog(reader, ruled, background, parent, field, lineSpacing);
  const int result = dialog.exec();
  if (result != QDialog::Accepted) return nullptr;
  CRF_PSIWidget* pad = dialog.pad();
  if (!pad->hasInk) {
    // Written only as 1, so the caller must set its own starting value.
    if (background && pad->cleared && cleared) *cleared = 1;
    return nullptr;
  }
  if (!pad->bitmap) return nullptr;
  // A ratio of 5 pixels per unit, at 72 units to the inch, gives 360 DPI.
  const float resolution = dialog.scaleRatio() * 72;
  if (resolutionX) *resolutionX = resolution;
  if (resolutionY) *resolutionY = resolution;
  // The pad deletes its bitmap when the dialog goes out of scope, so the caller needs a copy.
  vl_dib_holder copy(pad->bitmap->clone());
  if (!copy) return nullptr;
  if (!flatten || !copy->has_alpha()) return copy.release();
  vl_dib_holder flat(vl_new<vl_dib>());
  if (!flat || !flat->create(copy->width, copy->height, VL_DIB_RGB)) return nullptr;
  // White goes down first, so that transparent pixels of the copy come out white instead of
  // keeping undefined content.
  flat->clear(0xFFFFFFFF);
  vl_render_device device;
  if (!device.attach(flat.get(), 0, 0, nullptr, false) || !device.set_dibits(copy.get(), 0, 0)) return nullptr;
  return flat.release();
}
