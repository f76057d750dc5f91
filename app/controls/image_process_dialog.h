// The seal-mask processing dialog: crops, resizes and colours a seal image
// until its BMP form fits the seal-mask limit, and the image area with its
// rubber-band selection.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTransform>
#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class ImageProcessWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ImageProcessWidget(QWidget* parent = nullptr);

  // Shows the image fitted and centred; clears the selection.
  void setImage(const QImage& image);

  const QImage& image() const { return image_; }
  const QTransform& imageMatrix() const { return imageMatrix_; }
  // Inclusive widget coordinates; QRect() (0, 0, -1, -1) is no selection.
  const QRect& selectionRect() const { return selectionRect_; }
  int dragMode() const { return dragMode_; }

 signals:
  void selectionChanged(QRect rect);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<QRect, 8> handleRects() const;
  void dragSelection();

  QImage image_;
  QTransform imageMatrix_;
  QRect selectionRect_;
  QRect dragStartRect_;
  QPoint pressPoint_;
  QPoint currentPoint_;
  bool pressed_ = false;
  int dragMode_ = 0;
};

class ImageProcessDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ImageProcessDialog(QWidget* parent = nullptr);

  // The image to process; call before exec().
  void setImage(const QImage& image);

  // What Apply hands back.
  const QImage& currentImage() const { return currentImage_; }
  const QByteArray& currentBmp() const { return currentBmp_; }
  const QImage& baseImage() const { return baseImage_; }
  const QImage& givenImage() const { return givenImage_; }
  ImageProcessWidget* imageProcessWidget() const { return imageProcessWidget_; }

 private slots:
  void on_logicalWidthLineEdit_textEdited(const QString& text);
  void on_logicalHeightLineEdit_textEdited(const QString& text);
  void on_physicalWidthLineEdit_textEdited(const QString& text);
  void on_physicalHeightLineEdit_textEdited(const QString& text);
  void on_dpiLineEdit_textEdited(const QString& text);
  void on_imageColorComboBox_currentIndexChanged(int index);
  void on_imageProcessWidget_selectionChanged(QRect rect);
  void on_cropPushButton_clicked();
  void on_restorePushButton_clicked();
  void on_applyPushButton_clicked();

 private:
  void setCurrentImage(const QImage& image);
  void fillFields();
  int dpmFromField() const;
  // baseImage_ scaled to the width (or height), or the empty image when a
  // dimension would pass the largest size.
  void scaleBase(int width, int height, bool byWidth, int dpm);

  QImage givenImage_;
  QImage baseImage_;
  QImage currentImage_;
  QByteArray currentBmp_;

  ImageProcessWidget* imageProcessWidget_ = nullptr;
  QLineEdit* logicalWidth_ = nullptr;
  QLineEdit* logicalHeight_ = nullptr;
  QLineEdit* physicalWidth_ = nullptr;
  QLineEdit* physicalHeight_ = nullptr;
  QLineEdit* dpi_ = nullptr;
  QComboBox* color_ = nullptr;
  QLabel* tips_ = nullptr;
  QPushButton* crop_ = nullptr;
  QPushButton* restore_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
