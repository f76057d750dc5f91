#include "app/offline/window/zor_image_viewer.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFrame>
#include <QGestureEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QImageWriter>
#include <QMessageBox>
#include <QPinchGesture>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QSwipeGesture>
#include <QTransform>
#include <QVBoxLayout>
#include <cmath>

#include "app/offline/window/quillpad_widgets.h"
#include "app/offline/zor_store.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

// ---- the label ----------------------------------------------------------------------------------

ZORLabel::ZORLabel(QWidget* parent) : QLabel(parent) {
  setFrameShape(QFrame::NoFrame);
  setFrameShadow(QFrame::Plain);
  setLineWidth(1);
  setAlignment(Qt::AlignCenter);
  setMouseTracking(true);
  grabGesture(Qt::PinchGesture);
  grabGesture(Qt::SwipeGesture);
}

bool ZORLabel::event(QEvent* event) {
  if (event->type() != QEvent::Gesture) return QLabel::event(event);
  auto* gestures = static_cast<QGestureEvent*>(event);
  if (auto* swipe = static_cast<QSwipeGesture*>(gestures->gesture(Qt::SwipeGesture))) {
    if (swipe->state() == Qt::GestureFinished) {
      if (swipe->horizontalDirection() == QSwipeGesture::Left || swipe->verticalDirection() == QSwipeGesture::Up)
        emit leftAreaClicked();
      else
        emit rightAreaClicked();
    }
  } else if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
    if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
      scaleFactor = static_cast<float>(pinch->totalScaleFactor());
    if (pinch->state() == Qt::GestureFinished) {
      const float factor = scaleFactor;
      scaleFactor = 1.0f;
      emit pinchFinished(factor);
    }
  }
  return true;
}

void ZORLabel::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClicked(); }

// ---- saving -------------------------------------------------------------------------------------

bool ZOR_SaveImageFile(const QImage& image, const QString& path) {
  if (image.isNull()) return false;
  const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
  if (format.isEmpty()) return false;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&buffer, format);
  if (format == "jpg" || format == "jpeg") writer.setQuality(95);
  if (!writer.write(image)) return false;
  buffer.close();
  return RF_WriteFileAtomically(path, bytes);
}

// ---- the viewer ---------------------------------------------------------------------------------

namespace {

QPushButton* BarButton(QWidget* parent, const QString& icon, const QSize& iconSize) {
  auto* button = new QPushButton(parent);
  button->setIcon(QIcon(icon));
  button->setIconSize(iconSize);
  return button;
}

}  // namespace

ZORMultiImageViewer::ZORMultiImageViewer(QWidget* parent) : QWidget(parent) {
  QuillpadInitResources();
  const int barHeight = QuillpadScaleY(32);
  const QSize iconSize = RF_ScaleSizeByDpi(QSize(32, 32));

  m_scrollArea = new QScrollArea(this);
  m_scrollArea->setFrameShape(QFrame::NoFrame);
  m_scrollArea->setWidgetResizable(true);
  auto* content = new QWidget(m_scrollArea);
  auto* grid = new QGridLayout(content);
  grid->setSpacing(6);
  grid->setContentsMargins(2, 2, 2, 2);
  m_label = new ZORLabel(content);
  m_label->setObjectName(QStringLiteral("imageLabel"));
  grid->addWidget(m_label, 0, 1);
  m_scrollArea->setWidget(content);

  auto* bar = new QFrame(this);
  bar->setFrameShape(QFrame::StyledPanel);
  bar->setFrameShadow(QFrame::Raised);
  auto* row = new QHBoxLayout(bar);
  row->setSpacing(6);
  row->setContentsMargins(0, 0, 0, 0);
  row->addItem(new QSpacerItem(6, barHeight, QSizePolicy::Fixed, QSizePolicy::Minimum));
  m_positionLabel = new QLabel(bar);
  QFont font = m_positionLabel->font();
  font.setPointSize(13);
  m_positionLabel->setFont(font);
  row->addWidget(m_positionLabel);
  row->addItem(new QSpacerItem(40, barHeight, QSizePolicy::Expanding, QSizePolicy::Minimum));
  m_previousBtn = BarButton(bar, QStringLiteral(":/image/image_previous.png"), iconSize);
  m_nextBtn = BarButton(bar, QStringLiteral(":/image/image_next.png"), iconSize);
  auto* line = new QFrame(bar);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  m_deleteBtn = BarButton(bar, QStringLiteral(":/image/image_delete.png"), iconSize);
  row->addWidget(m_previousBtn);
  row->addWidget(m_nextBtn);
  row->addWidget(line);
  row->addWidget(m_deleteBtn);
  row->addItem(new QSpacerItem(40, barHeight, QSizePolicy::Expanding, QSizePolicy::Minimum));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_scrollArea);
  layout->addWidget(bar);

  connect(m_previousBtn, &QPushButton::clicked, this, &ZORMultiImageViewer::on_previousBtn_clicked);
  connect(m_nextBtn, &QPushButton::clicked, this, &ZORMultiImageViewer::on_nextBtn_clicked);
  connect(m_deleteBtn, &QPushButton::clicked, this, &ZORMultiImageViewer::on_deleteBtn_clicked);
  connect(m_label, &ZORLabel::leftAreaClicked, this, &ZORMultiImageViewer::on_previousBtn_clicked);
  connect(m_label, &ZORLabel::rightAreaClicked, this, &ZORMultiImageViewer::on_nextBtn_clicked);
  connect(m_label, &ZORLabel::doubleClicked, this, &ZORMultiImageViewer::on_refreshBtn_clicked);
  connect(m_label, &ZORLabel::pinchFinished, this, &ZORMultiImageViewer::on_pinchFinished);
}

QString ZORMultiImageViewer::imageFilePath(const QVariantMap& record) const {
  return ZOR_GetImageFilePath(server, user, projectId, record.value(QStringLiteral("save_name")).toString(), false);
}

void ZORMultiImageViewer::showImageAt(int index) {
  if (index < 0 || index >= imageRecordList.size()) {
    currentImage = QImage();
    m_label->setPixmap(QPixmap());
    currentIndex = -1;
    return;
  }
  currentIndex = index;
  const QVariantMap record = imageRecordList.at(index);
  emit imageRecordSelected(record);
  // The signal's slot may have changed the list.
  if (currentIndex != index || index >= imageRecordList.size()) return;

  QImageReader reader(imageFilePath(record));
  reader.setAutoTransform(true);
  QImage image;
  if (!reader.canRead() || !reader.read(&image) || image.isNull()) {
    currentImage = QImage();
    m_label->setPixmap(QPixmap());
    return;
  }
  currentImage = image;
  const float w = static_cast<float>(image.width());
  const float h = static_cast<float>(image.height());
  const float m = static_cast<float>(m_label->width()) / w;
  const float n = static_cast<float>(m_label->height()) / h;
  const float t = (m >= 1.0f && n >= 1.0f) ? 1.0f : std::min(m, n);
  displayWidth = w * t;
  displayHeight = h * t;
  applyDisplaySize();
}

void ZORMultiImageViewer::applyDisplaySize() {
  if (currentImage.isNull()) return;
  const int width = std::max(1, static_cast<int>(displayWidth));
  const int height = std::max(1, static_cast<int>(displayHeight));
  m_label->setPixmap(
      QPixmap::fromImage(currentImage.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  m_label->repaint();
}

void ZORMultiImageViewer::updatePositionLabel() {
  m_positionLabel->setText(QString::number(currentIndex + 1) + QLatin1Char('/') +
                           QString::number(imageRecordList.size()));
}

void ZORMultiImageViewer::on_firstBtn_clicked() {
  if (!imageRecordList.isEmpty()) showImageAt(0);
  updatePositionLabel();
}

void ZORMultiImageViewer::on_previousBtn_clicked() {
  if (currentIndex > 0) showImageAt(currentIndex - 1);
  updatePositionLabel();
}

void ZORMultiImageViewer::on_nextBtn_clicked() {
  if (currentIndex < imageRecordList.size() - 1) showImageAt(currentIndex + 1);
  updatePositionLabel();
}

void ZORMultiImageViewer::on_lastBtn_clicked() {
  if (!imageRecordList.isEmpty()) showImageAt(imageRecordList.size() - 1);
  updatePositionLabel();
}

void ZORMultiImageViewer::on_refreshBtn_clicked() {
  if (!imageRecordList.isEmpty()) showImageAt(currentIndex);
  updatePositionLabel();
}

void ZORMultiImageViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!imageRecordList.isEmpty()) showImageAt(currentIndex);
}

void ZORMultiImageViewer::scaleDisplay(double factor) {
  double width = displayWidth * factor;
  double height = displayHeight * factor;
  if (width * height > maxDisplayPixels) {
    const double fit = std::sqrt(maxDisplayPixels / (width * height));
    width *= fit;
    height *= fit;
  }
  displayWidth = static_cast<float>(width);
  displayHeight = static_cast<float>(height);
  applyDisplaySize();
}

void ZORMultiImageViewer::on_zoomInBtn_clicked() {
  if (!hasValidRecord() || displayWidth > 5000.0f) return;
  scaleDisplay(1.1);
}

void ZORMultiImageViewer::on_zoomOutBtn_clicked() {
  if (!hasValidRecord() || displayWidth < 10.0f) return;
  scaleDisplay(0.9);
}

void ZORMultiImageViewer::on_pinchFinished(float factor) {
  if (!hasValidRecord() || displayWidth < 10.0f || !(factor > 0.0f)) return;
  scaleDisplay(factor);
}

void ZORMultiImageViewer::rotate(int degrees) {
  if (!hasValidRecord() || currentImage.isNull()) return;
  std::swap(displayWidth, displayHeight);
  currentImage = currentImage.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
  applyDisplaySize();
  const QVariantMap record = imageRecordList.at(currentIndex);
  if (ZOR_SaveImageFile(currentImage, imageFilePath(record))) emit imageRecordModified(record);
}

void ZORMultiImageViewer::on_rotateLeftBtn_clicked() { rotate(270); }

void ZORMultiImageViewer::on_rotateRightBtn_clicked() { rotate(90); }

void ZORMultiImageViewer::on_ocrBtn_clicked() {
  if (!hasValidRecord()) return;
  const QVariantMap copy = imageRecordList.at(currentIndex);
  emit imageReadyForOCR(copy);
}

void ZORMultiImageViewer::showAfterRemoval() {
  if (imageRecordList.isEmpty())
    showImageAt(-1);
  else
    showImageAt(std::min(currentIndex, static_cast<int>(imageRecordList.size()) - 1));
  updatePositionLabel();
}

void ZORMultiImageViewer::on_deleteBtn_clicked() {
  if (RF_MessageBoxQuestion(nullptr, tr("Tips"), tr("Are you sure you want to delete this record?"),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  if (!hasValidRecord()) return;
  const QVariantMap copy = imageRecordList.at(currentIndex);
  imageRecordList.removeAt(currentIndex);
  showAfterRemoval();
  emit imageRecordRemoved(copy);
}

void ZORMultiImageViewer::removeImageRecord(const QVariantMap& record) {
  if (!hasValidRecord()) return;
  const QString id = record.value(QStringLiteral("ea_id")).toString();
  for (int i = 0; i < imageRecordList.size(); ++i) {
    if (imageRecordList.at(i).value(QStringLiteral("ea_id")).toString() != id) continue;
    imageRecordList.removeAt(i);
    showAfterRemoval();
    return;
  }
}

void ZORMultiImageViewer::selectImageRecord(const QVariantMap& record) {
  const QString id = record.value(QStringLiteral("ea_id")).toString();
  for (int i = 0; i < imageRecordList.size(); ++i) {
    if (imageRecordList.at(i).value(QStringLiteral("ea_id")).toString() != id) continue;
    if (i != currentIndex) {
      showImageAt(i);
      updatePositionLabel();
    }
    return;
  }
}
