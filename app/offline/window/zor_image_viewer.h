// The image-record viewer beside the embedded reader: the photographs of the
// current record one at a time, paged, zoomed, pinched, rotated (and saved)
// and deleted. Every change reaches the main window by a signal; the window
// keeps the record indexes.
#pragma once

#include <QImage>
#include <QLabel>
#include <QString>
#include <QVariantMap>
#include <QVector>
#include <QWidget>

class QPushButton;
class QScrollArea;

// The picture label: a swipe and a pinch become signals, so does a double
// click.
class ZORLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ZORLabel(QWidget* parent = nullptr);

  // The total factor of the pinch under way (1 when none runs).
  float scaleFactor = 1.0f;

 signals:
  void leftAreaClicked();
  void rightAreaClicked();
  void doubleClicked();
  void pinchFinished(float factor);

 protected:
  bool event(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class ZORMultiImageViewer : public QWidget {
  Q_OBJECT

 public:
  explicit ZORMultiImageViewer(QWidget* parent = nullptr);

  // The display never grows past this many pixels (64 megapixels): each
  // zoom step and each pinch multiplies the size, and a photo would ask for
  // gigabytes after a few.
  double maxDisplayPixels = 64.0 * 1000.0 * 1000.0;

  // Where the picture files are, and the records (set by the main window,
  // which then shows one with showImageAt and updatePositionLabel).
  QString server;
  QString user;
  QString projectId;
  QVector<QVariantMap> imageRecordList;

  int currentIndex = -1;
  // The current picture as read, at full resolution, upright.
  QImage currentImage;
  // The size the picture is drawn at.
  float displayWidth = 0.0f;
  float displayHeight = 0.0f;

  void showImageAt(int index);
  void updatePositionLabel();
  // Removes the record of the same "ea_id" without a signal.
  void removeImageRecord(const QVariantMap& record);
  // Shows the record of the same "ea_id".
  void selectImageRecord(const QVariantMap& record);
  // The file of a record's picture.
  QString imageFilePath(const QVariantMap& record) const;
  // Draws the current picture at the display size.
  void applyDisplaySize();

  ZORLabel* imageLabel() const { return m_label; }
  QLabel* positionLabel() const { return m_positionLabel; }
  QPushButton* previousButton() const { return m_previousBtn; }
  QPushButton* nextButton() const { return m_nextBtn; }
  QPushButton* deleteButton() const { return m_deleteBtn; }

 signals:
  void imageRecordSelected(QVariantMap record);
  void imageRecordRemoved(QVariantMap record);
  void imageReadyForOCR(QVariantMap record);
  void imageRecordModified(QVariantMap record);

 public slots:
  void on_firstBtn_clicked();
  void on_previousBtn_clicked();
  void on_nextBtn_clicked();
  void on_lastBtn_clicked();
  void on_zoomInBtn_clicked();
  void on_zoomOutBtn_clicked();
  void on_ocrBtn_clicked();
  void on_deleteBtn_clicked();
  void on_refreshBtn_clicked();
  void on_rotateLeftBtn_clicked();
  void on_rotateRightBtn_clicked();
  void on_pinchFinished(float factor);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool hasValidRecord() const { return currentIndex >= 0 && currentIndex < imageRecordList.size(); }
  // Multiplies the display size, kept within the pixel budget.
  void scaleDisplay(double factor);
  void rotate(int degrees);
  // After a removal at the current index: the record now there, or the one
  // before when the last went.
  void showAfterRemoval();

  QScrollArea* m_scrollArea = nullptr;
  ZORLabel* m_label = nullptr;
  QLabel* m_positionLabel = nullptr;
  QPushButton* m_previousBtn = nullptr;
  QPushButton* m_nextBtn = nullptr;
  QPushButton* m_deleteBtn = nullptr;
};

// Encodes the picture in the format its file name gives (JPEG at quality 95,
// so a document photo keeps its detail turn after turn) and replaces the
// file atomically; false leaves the file as it was.
bool ZOR_SaveImageFile(const QImage& image, const QString& path);
