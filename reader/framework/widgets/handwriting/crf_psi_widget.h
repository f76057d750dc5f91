// The pen pad: collects strokes from a pen or tablet (Qt tablet events; on
// Windows also the native pointer messages), a tablet eraser or the mouse,
// draws them with the stroke renderer into its own 32-bit ARGB bitmap and
// shows that over a white, optionally ruled, background. It can show an
// existing bitmap instead; it then takes no strokes.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QWidget>
#include <memory>

#include "reader/framework/widgets/ink/ink_renderer.h"

class vl_dib;

class CRF_PSIWidget : public QWidget, public QAbstractNativeEventFilter, public vlgi_notify {
  Q_OBJECT
 public:
  explicit CRF_PSIWidget(QWidget* parent = nullptr);
  ~CRF_PSIWidget() override;
  CRF_PSIWidget(const CRF_PSIWidget&) = delete;
  CRF_PSIWidget& operator=(const CRF_PSIWidget&) = delete;

  // A new renderer in pen mode (brush of the pen width) or eraser mode
  // (brush of its square); neither sets the canvas target.
  void StartPenStroke();
  void StartEraserStroke();
  // One sample: phase 4 down, 2 move, 8 up; pad pixels; pressure 0..1 from
  // Qt (a dab is the brush size times the pressure).
  void AddPoint(int phase, int x, int y, float pressure);
  // Binds the pad's bitmap as the current stroke's target.
  void TargetBitmap();

  void Invalidate(const vl_rect& rect) override;
  bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

  CRF_InkStroke* penStroke() const { return pen; }
  CRF_InkStroke* eraserStroke() const { return eraser; }
  CRF_InkBrush* currentBrush() const { return brush; }
  CRF_InkRenderer* renderer() const { return ink.get(); }

  int penWidth = 5;
  bool nativePenInput = true;
  vl_dib* bitmap = nullptr;  // owned; replaced, empty, at every resize
  bool ruled = false;
  float lineSpacing = 1.0f;
  float scale = 1.0f;
  const vl_dib* background = nullptr;  // the caller's
  uint8_t hasInk = 0;
  uint8_t cleared = 0;

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void tabletEvent(QTabletEvent* event) override;

 private:
  void StartStroke(int kind);

  std::unique_ptr<CRF_InkRenderer> ink;
  CRF_InkStroke* pen = nullptr;
  CRF_InkStroke* eraser = nullptr;
  CRF_InkBrush* brush = nullptr;
  bool penDown = false;
  int lastX = 0;
  int lastY = 0;
};
