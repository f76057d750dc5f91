#include "app/controls/image_process_dialog.h"

#include "app/controls/rf_seal_mask.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPerInch = 39.37008;
constexpr float kPerInchF = 39.37008f;
// A scaled image wider or higher than this is not made.
constexpr int kLargestSide = 10000;
// A new selection narrower and lower than this is dropped on release.
constexpr int kSmallestSelection = 12;

// The rule for every field the dialog writes: "0" and not-a-number (and,
// for an unknown density, infinity) read as an empty text.
QString FieldText(double value) {
  if (!std::isfinite(value) || value == 0.0) return QString();
  return QString::number(value, 'g', 6);
}

QString FieldText(int value) { return value == 0 ? QString() : QString::number(value); }

// side x to / from plus a half in single precision, the fraction cut off.
int ScaledSide(int side, int to, int from) {
  return static_cast<int>(static_cast<float>(side) * static_cast<float>(to) / static_cast<float>(from) + 0.5f);
}

double PhysicalCm(int pixels, int dpm) { return dpm <= 0 ? HUGE_VAL : pixels * 100.0 / dpm; }

}  // namespace

ImageProcessWidget::ImageProcessWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("imageProcessWidget"));
}

void ImageProcessWidget::setImage(const QImage& image) {
  image_ = image;
  imageMatrix_.reset();
  selectionRect_ = QRect();
  emit selectionChanged(selectionRect_);
  if (!image_.isNull()) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double screenX = screen ? screen->logicalDotsPerInchX() : 96.0;
    const double screenY = screen ? screen->logicalDotsPerInchY() : 96.0;
    // An unknown density is shown pixel for pixel rather than divided by 0.
    const int dpmX = image_.dotsPerMeterX();
    const int dpmY = image_.dotsPerMeterY();
    const double naturalW = dpmX > 0 ? image_.width() / (dpmX / kPerInch) * screenX : image_.width();
    const double naturalH = dpmY > 0 ? image_.height() / (dpmY / kPerInch) * screenY : image_.height();
    const double ww = width();
    const double wh = height();
    double k = 1.0;
    if (naturalW > ww || naturalH > wh) k = std::min(wh / naturalH, ww / naturalW);
    const double s = naturalW / image_.width() * k;
    imageMatrix_.translate((ww - image_.width() * s) / 2, (wh - image_.height() * s) / 2);
    imageMatrix_.scale(s, s);
  }
  update();
}

std::array<QRect, 8> ImageProcessWidget::handleRects() const {
  const int l = selectionRect_.left();
  const int t = selectionRect_.top();
  const int r = selectionRect_.right();
  const int b = selectionRect_.bottom();
  const int mx = (l + r) / 2;
  const int my = (t + b) / 2;
  const std::array<QPoint, 8> points = {QPoint(l, t), QPoint(mx, t), QPoint(r, t), QPoint(r, my),
                                        QPoint(r, b), QPoint(mx, b), QPoint(l, b), QPoint(l, my)};
  std::array<QRect, 8> rects;
  for (size_t i = 0; i < points.size(); ++i)
    rects[i] = QRect(QPoint(points[i].x() - 6, points[i].y() - 6), QPoint(points[i].x() + 5, points[i].y() + 5));
  return rects;
}

void ImageProcessWidget::dragSelection() {
  const int cx = currentPoint_.x();
  const int cy = currentPoint_.y();
  QRect r = selectionRect_;
  switch (dragMode_) {
    case 1: r = dragStartRect_.translated(currentPoint_ - pressPoint_); break;
    case 2: r.setLeft(cx); r.setTop(cy); break;
    case 3: r.setTop(cy); break;
    case 4: r.setRight(cx); r.setTop(cy); break;
    case 5: r.setRight(cx); break;
    case 6: r.setRight(cx); r.setBottom(cy); break;
    case 7: r.setBottom(cy); break;
    case 8: r.setLeft(cx); r.setBottom(cy); break;
    case 9: r.setLeft(cx); break;
    default: break;
  }
  selectionRect_ = r;
}

void ImageProcessWidget::mousePressEvent(QMouseEvent* event) {
  grabMouse();
  pressed_ = true;
  pressPoint_ = currentPoint_ = event->pos();
  if (selectionRect_.isValid()) {
    const std::array<QRect, 8> handles = handleRects();
    for (size_t i = 0; i < handles.size(); ++i) {
      if (handles[i].contains(pressPoint_)) {
        dragMode_ = static_cast<int>(i) + 2;
        dragStartRect_ = selectionRect_;
        emit selectionChanged(selectionRect_);
        return;
      }
    }
    if (selectionRect_.contains(pressPoint_)) {
      dragMode_ = 1;
      dragStartRect_ = selectionRect_;
      emit selectionChanged(selectionRect_);
      return;
    }
  }
  dragMode_ = 0;
  selectionRect_ = QRect(pressPoint_, pressPoint_);
  emit selectionChanged(selectionRect_);
}

void ImageProcessWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  currentPoint_ = event->pos();
  if (dragMode_ == 0)
    selectionRect_ = QRect(pressPoint_, currentPoint_).normalized();
  else
    dragSelection();
  emit selectionChanged(selectionRect_);
  update();
}

void ImageProcessWidget::mouseReleaseEvent(QMouseEvent* event) {
  releaseMouse();
  if (!pressed_) return;
  pressed_ = false;
  currentPoint_ = event->pos();
  if (dragMode_ != 0) {
    dragSelection();
  } else if (std::abs(currentPoint_.x() - pressPoint_.x()) < kSmallestSelection ||
             std::abs(currentPoint_.y() - pressPoint_.y()) < kSmallestSelection) {
    selectionRect_ = QRect();
  } else {
    selectionRect_ = QRect(pressPoint_, currentPoint_).normalized();
  }
  emit selectionChanged(selectionRect_);
  pressPoint_ = currentPoint_;
  update();
}

void ImageProcessWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  setImage(image_);
}

void ImageProcessWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRegion(event->region());
  painter.fillRect(event->rect(), QColor(255, 255, 255, 0));
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  if (!image_.isNull()) {
    painter.setTransform(imageMatrix_);
    painter.drawImage(QPoint(0, 0), image_);
    painter.resetTransform();
  }
  if (!selectionRect_.isValid()) return;
  painter.setPen(QPen(QColor(255, 0, 0)));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(selectionRect_);
  painter.setBrush(QColor(255, 255, 255));
  for (const QRect& handle : handleRects()) painter.drawEllipse(handle);
}

ImageProcessDialog::ImageProcessDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ImageProcessDialogClass"));
  setWindowTitle(QCoreApplication::translate("ImageProcessDialogClass", "Seal Mask Processing"));
  setMinimumSize(940, 617);
  setMaximumSize(940, 617);
  resize(940, 617);
  const auto tr_form = [](const char* text) { return QCoreApplication::translate("ImageProcessDialogClass", text); };

  auto* frame = new QWidget(this);
  frame->setObjectName(QStringLiteral("imageProcessFrame"));
  frame->setGeometry(380, 20, 540, 540);
  auto* frameLayout = new QHBoxLayout(frame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  imageProcessWidget_ = new ImageProcessWidget(frame);
  frameLayout->addWidget(imageProcessWidget_);

  const auto makeEdit = [this](const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    return edit;
  };
  const auto addRow = [&tr_form](QGridLayout* grid, int row, const char* label, QLineEdit* edit, const char* unit) {
    grid->addWidget(new QLabel(tr_form(label)), row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(new QLabel(tr_form(unit)), row, 2);
  };

  auto* sample = new QGroupBox(tr_form("Sample Size"), this);
  sample->setObjectName(QStringLiteral("groupBox_2"));
  sample->setGeometry(20, 20, 340, 110);
  auto* sampleGrid = new QGridLayout(sample);
  logicalWidth_ = makeEdit("logicalWidthLineEdit");
  logicalHeight_ = makeEdit("logicalHeightLineEdit");
  addRow(sampleGrid, 0, "Width", logicalWidth_, "pixel");
  addRow(sampleGrid, 1, "Height", logicalHeight_, "pixel");

  auto* physical = new QGroupBox(tr_form("Physical Size"), this);
  physical->setObjectName(QStringLiteral("groupBox_3"));
  physical->setGeometry(20, 150, 340, 150);
  auto* physicalGrid = new QGridLayout(physical);
  physicalWidth_ = makeEdit("physicalWidthLineEdit");
  physicalHeight_ = makeEdit("physicalHeightLineEdit");
  dpi_ = makeEdit("dpiLineEdit");
  addRow(physicalGrid, 0, "Width", physicalWidth_, "cm");
  addRow(physicalGrid, 1, "Height", physicalHeight_, "cm");
  addRow(physicalGrid, 2, "DPI", dpi_, "pixels/inch");

  auto* other = new QGroupBox(tr_form("Other"), this);
  other->setObjectName(QStringLiteral("groupBox_4"));
  other->setGeometry(20, 320, 340, 80);
  auto* otherGrid = new QGridLayout(other);
  color_ = new QComboBox(other);
  color_->setObjectName(QStringLiteral("imageColorComboBox"));
  color_->addItem(tr_form("Black"));
  color_->addItem(tr_form("Red"));
  color_->setCurrentIndex(0);
  otherGrid->addWidget(new QLabel(tr_form("Color")), 0, 0);
  otherGrid->addWidget(color_, 0, 1);

  tips_ = new QLabel(this);
  tips_->setObjectName(QStringLiteral("imageTipsLabel"));
  tips_->setGeometry(370, 490, 561, 60);
  QFont tipFont = tips_->font();
  tipFont.setPointSize(12);
  tips_->setFont(tipFont);
  tips_->setAlignment(Qt::AlignCenter);
  QPalette tipPalette = tips_->palette();
  tipPalette.setColor(QPalette::WindowText, QColor(255, 0, 0));
  tips_->setPalette(tipPalette);

  const auto makeButton = [this, &tr_form](const char* name, const char* text, int x) {
    auto* button = new QPushButton(tr_form(text), this);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(x, 570, 100, 32);
    return button;
  };
  crop_ = makeButton("cropPushButton", "Crop", 400);
  crop_->setEnabled(false);
  restore_ = makeButton("restorePushButton", "Recover", 530);
  apply_ = makeButton("applyPushButton", "Apply", 660);
  cancel_ = makeButton("cancelPushButton", "Cancel", 790);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  QMetaObject::connectSlotsByName(this);
}

void ImageProcessDialog::setImage(const QImage& image) {
  givenImage_ = image;
  baseImage_ = image;
  setCurrentImage(image);
  fillFields();
}

void ImageProcessDialog::setCurrentImage(const QImage& image) {
  currentImage_ = image;
  currentBmp_ = RF_ImageToBmp(image);
  tips_->setText(currentBmp_.size() <= RF_SEAL_MASK_MAX_BMP_BYTES
                     ? QString()
                     : tr("Seal mask size exceed 4K! Please process!"));
  // An empty image is no seal mask: it is not handed back.
  apply_->setEnabled(!image.isNull());
  imageProcessWidget_->setImage(currentImage_);
}

void ImageProcessDialog::fillFields() {
  const int w = currentImage_.width();
  const int h = currentImage_.height();
  const int dpm = currentImage_.dotsPerMeterX();
  logicalWidth_->setText(FieldText(w));
  logicalHeight_->setText(FieldText(h));
  physicalWidth_->setText(FieldText(PhysicalCm(w, dpm)));
  physicalHeight_->setText(FieldText(PhysicalCm(h, dpm)));
  dpi_->setText(FieldText(dpm <= 0 ? 0 : static_cast<int>(dpm / kPerInch + 0.5)));
}

int ImageProcessDialog::dpmFromField() const {
  const int dpiValue = dpi_->text().toInt();
  return static_cast<int>(static_cast<float>(dpiValue) * kPerInchF + 0.5f);
}

void ImageProcessDialog::scaleBase(int width, int height, bool byWidth, int dpm) {
  QImage scaled;
  if (width <= kLargestSide && height <= kLargestSide && !baseImage_.isNull()) {
    const int side = byWidth ? width : height;
    if (side > 0) {
      scaled = byWidth ? baseImage_.scaledToWidth(side, Qt::FastTransformation)
                       : baseImage_.scaledToHeight(side, Qt::FastTransformation);
      // A density of 0 (an empty or unreadable DPI field) is unknown: the
      // base image's stays.
      scaled.setDotsPerMeterX(dpm > 0 ? dpm : baseImage_.dotsPerMeterX());
      scaled.setDotsPerMeterY(dpm > 0 ? dpm : baseImage_.dotsPerMeterY());
    }
  }
  setCurrentImage(scaled);
}

void ImageProcessDialog::on_logicalWidthLineEdit_textEdited(const QString& text) {
  const int dpm = dpmFromField();
  const int w = text.toInt();
  const int h = baseImage_.isNull() ? 0 : ScaledSide(baseImage_.height(), w, baseImage_.width());
  scaleBase(w, h, true, dpm);
  const int shownH = currentImage_.isNull() ? h : currentImage_.height();
  logicalHeight_->setText(FieldText(shownH));
  physicalWidth_->setText(FieldText(PhysicalCm(w, dpm)));
  physicalHeight_->setText(FieldText(PhysicalCm(shownH, dpm)));
}

void ImageProcessDialog::on_logicalHeightLineEdit_textEdited(const QString& text) {
  const int dpm = dpmFromField();
  const int h = text.toInt();
  const int w = baseImage_.isNull() ? 0 : ScaledSide(baseImage_.width(), h, baseImage_.height());
  scaleBase(w, h, false, dpm);
  const int shownW = currentImage_.isNull() ? w : currentImage_.width();
  logicalWidth_->setText(FieldText(shownW));
  physicalWidth_->setText(FieldText(PhysicalCm(shownW, dpm)));
  physicalHeight_->setText(FieldText(PhysicalCm(h, dpm)));
}

void ImageProcessDialog::on_physicalWidthLineEdit_textEdited(const QString& text) {
  const int dpm = dpmFromField();
  const int w = static_cast<int>(dpm * text.toDouble() / 100.0 + 0.5);
  const int h = baseImage_.isNull() ? 0 : ScaledSide(baseImage_.height(), w, baseImage_.width());
  scaleBase(w, h, true, dpm);
  const int shownH = currentImage_.isNull() ? h : currentImage_.height();
  logicalWidth_->setText(FieldText(w));
  logicalHeight_->setText(FieldText(shownH));
  physicalHeight_->setText(FieldText(PhysicalCm(shownH, dpm)));
}

void ImageProcessDialog::on_physicalHeightLineEdit_textEdited(const QString& text) {
  const int dpm = dpmFromField();
  const int h = static_cast<int>(dpm * text.toDouble() / 100.0 + 0.5);
  const int w = baseImage_.isNull() ? 0 : ScaledSide(baseImage_.width(), h, baseImage_.height());
  scaleBase(w, h, false, dpm);
  const int shownW = currentImage_.isNull() ? w : currentImage_.width();
  logicalWidth_->setText(FieldText(shownW));
  logicalHeight_->setText(FieldText(h));
  physicalWidth_->setText(FieldText(PhysicalCm(shownW, dpm)));
}

void ImageProcessDialog::on_dpiLineEdit_textEdited(const QString&) {
  const int dpm = dpmFromField();
  const int w = static_cast<int>(dpm * physicalWidth_->text().toDouble() / 100.0 + 0.5);
  const int h = baseImage_.isNull() ? 0 : ScaledSide(baseImage_.height(), w, baseImage_.width());
  scaleBase(w, h, true, dpm);
  logicalWidth_->setText(FieldText(w));
  logicalHeight_->setText(FieldText(currentImage_.isNull() ? h : currentImage_.height()));
}

void ImageProcessDialog::on_imageColorComboBox_currentIndexChanged(int index) {
  const QRgb ink = index == 1 ? qRgba(255, 0, 0, 255) : qRgba(0, 0, 0, 255);
  if (baseImage_.colorCount() > 1) baseImage_.setColor(1, ink);
  QImage current = currentImage_;
  if (current.colorCount() > 1) current.setColor(1, ink);
  setCurrentImage(current);
}

void ImageProcessDialog::on_imageProcessWidget_selectionChanged(QRect rect) {
  crop_->setEnabled(rect.isValid() && (rect.width() >= kSmallestSelection || rect.height() >= kSmallestSelection));
}

void ImageProcessDialog::on_cropPushButton_clicked() {
  const QRect selection = imageProcessWidget_->selectionRect();
  if (!selection.isValid()) return;
  const QRect normal = selection.normalized();
  bool invertible = false;
  const QTransform inverse = imageProcessWidget_->imageMatrix().inverted(&invertible);
  if (!invertible) return;
  const QPointF a = inverse.map(QPointF(normal.topLeft()));
  const QPointF b = inverse.map(QPointF(normal.bottomRight()));
  const QPoint pa(static_cast<int>(a.x() + 0.5), static_cast<int>(a.y() + 0.5));
  const QPoint pb(static_cast<int>(b.x() + 0.5), static_cast<int>(b.y() + 0.5));
  const QImage cropped = imageProcessWidget_->image().copy(QRect(pa, pb).normalized());
  baseImage_ = cropped;
  setCurrentImage(cropped);
  fillFields();
}

void ImageProcessDialog::on_restorePushButton_clicked() {
  baseImage_ = givenImage_;
  setCurrentImage(givenImage_);
  fillFields();
}

void ImageProcessDialog::on_applyPushButton_clicked() {
  if (currentImage_.isNull()) return;
  accept();
}
