// The signature preview of the signing dialogs: the painting widget that owns
// the preview record, and the control around it with the two sliders that
// size the signature rectangle. Every change of the preview's settings ends
// with RefreshPreview, which refits the rectangle to the content.
#pragma once

#include <QWidget>
#include <memory>

#include "engine/base/vl_geometry.h"
#include "reader/framework/signature/rf_signature_preview.h"

class CSG_Module;
class CSG_SignOptions;
class QSlider;

class SG_SignaturePreviewWidget : public QWidget, public IRF_SignaturePreviewOwner {
  Q_OBJECT
 public:
  SG_SignaturePreviewWidget(CSG_Module* module, QWidget* parent);
  ~SG_SignaturePreviewWidget() override;

  CRF_SignaturePreview* GetPreview() const { return preview.get(); }

  // IRF_SignaturePreviewOwner: the whole widget repaints.
  QWidget* GetWidget() override { return this; }
  void RepaintPreview(const vl_float_rect& rect) override;

  // What paintEvent draws, at the widget's size and the given screen
  // factors (logical DPI / 72) and device pixel ratio.
  QImage Render(int width, int height, double dpiFactorX, double dpiFactorY, double pixelRatio) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CSG_Module* module = nullptr;
  std::unique_ptr<CRF_SignaturePreview> preview;
};

class SG_SignatureCtrl : public QWidget {
  Q_OBJECT
 public:
  SG_SignatureCtrl(CSG_Module* module, CSG_SignOptions* options, QWidget* parent);
  ~SG_SignatureCtrl() override;

  // Fits the preview rectangle to the content and repaints; nothing for an
  // existing field, whose rectangle is fixed.
  void RefreshPreview();

  SG_SignaturePreviewWidget* GetPreviewWidget() const { return previewWidget; }
  CRF_SignaturePreview* GetPreview() const { return previewWidget->GetPreview(); }
  QSlider* HorizontalSlider() const { return horiSlider; }
  QSlider* VerticalSlider() const { return vertSlider; }
  const vl_float_rect& StartRect() const { return startRect; }

 public slots:
  void on_horiSlider_valueChanged(int value);
  void on_vertSlider_valueChanged(int value);
  void on_horiSlider_sliderMoved(int value);
  void on_vertSlider_sliderMoved(int value);

 private:
  void Resize(int h, int v);

  CSG_SignOptions* options = nullptr;
  vl_float_rect startRect;
  SG_SignaturePreviewWidget* previewWidget = nullptr;
  QSlider* horiSlider = nullptr;
  QSlider* vertSlider = nullptr;
};
