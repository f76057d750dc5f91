// One page as shown in one document view: the page-to-device matrix of the
// view's current layout (computed afresh on every call, so zoom, scrolling
// and rotation take effect at once) and the point and rectangle conversions
// between page space (points) and device space (pixels, y downwards).
// Weak references (vlcore::ObservedPtr<CRF_PageView>) are cleared when it
// dies, so the form fillers' windows never outlive their page view.
#pragma once

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "reader/framework/rf_observable.h"

class CRF_DocView;
class CRF_PageAnnotList;
class pdf_page;

class CRF_PageView : public vlcore::Observable {
 public:
  CRF_PageView(CRF_DocView* view, CRF_PageAnnotList* list, int index) : docView(view), pageList(list), pageIndex(index) {}
  virtual ~CRF_PageView() = default;
  CRF_PageView(const CRF_PageView&) = delete;
  CRF_PageView& operator=(const CRF_PageView&) = delete;

  CRF_DocView* GetDocView() const { return docView; }
  CRF_PageAnnotList* GetPageAnnotList() const { return pageList; }
  int GetPageIndex() const { return pageIndex; }
  // The page shown (null when the index has none).
  pdf_page* GetPage() const;
  // Page space to device pixels; the identity without a page.
  vl_matrix GetPageMatrix() const;
  // Device coordinates are taken to the nearest integer, halves away from zero.
  void PageToDevicePoint(float x, float y, int& deviceX, int& deviceY) const;
  vl_rect PageToDeviceRect(const vl_float_rect& rect) const;
  void DeviceToPagePoint(int x, int y, float& pageX, float& pageY) const;
  // Normalised.
  vl_float_rect DeviceToPageRect(const vl_rect& rect) const;
  // Repaints the view.
  void Repaint();

  CRF_DocView* docView = nullptr;
  CRF_PageAnnotList* pageList = nullptr;
  int pageIndex = -1;
  int visible = 0;
  // The annotation under the pointer is marked; cleared when the document's
  // tool-active state changes.
  int hoverMark = 0;
  int viewState = 0;  // the view widget's own word
};

// Nearest integer, halves away from zero.
int RF_RoundHalfAway(float value);
