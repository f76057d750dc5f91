/*
 * Converts between page points and device pixels for a page as a view shows it. Each conversion
 * builds the matrix again from the page, the view's device rectangle and its rotation, so a caller
 * needs no refresh call. Without a page, a view or a page size the matrix stays as constructed,
 * and coordinates pass through with just the rounding.
 */
#include "reader/framework/view/rf_page_view.h"

#include "engine/pdf/pdf_page.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"

// The cast drops the fraction, so the half is added on the number's own side of zero: 2.5 gives 3
// and -2.5 gives -3.
int RF_RoundHalfAway(float value) {
  return static_cast<int>(value > 0 ? value + 0.5f : value - 0.5f);
}

pdf_page* CRF_PageView::GetPage() const { return pageList ? pageList->GetPage() : nullptr; }

vl_matrix CRF_PageView::GetPageMatrix() const {
  vl_matrix matrix;
  pdf_page* page = GetPage();
  if (!page || !docView || page->width == 0 || page->height == 0) return matrix;
  vl_rect box;
  docView->GetPageDeviceRect(box, pageIndex);
  // Brings negative turns into 0 to 3: -1 % 4 is -1 in C++, and adding 4 gives 3.
  const int rotation = ((docView->GetRotation() % 4) + 4) % 4;
  page->get_display_matrix(matrix, box.left, box.top, box.right - box.left, box.bottom - box.top, rotation);
  return matrix;
}

void CRF_PageView::PageToDevicePoint(float x, float y, int& deviceX, int& deviceY) const {
  GetPageMatrix().transform_point(x, y);
  deviceX = RF_RoundHalfAway(x);
  deviceY = RF_RoundHalfAway(y);
}

vl_rect CRF_PageView::PageToDeviceRect(const vl_float_rect& rect) const {
  vl_float_rect device = rect;
  GetPageMatrix().transform_rect(device);
  // transform_rect normalises: bottom is the smaller y, which is the device top.
  return vl_rect(RF_RoundHalfAway(device.left), RF_RoundHalfAway(device.bottom), RF_RoundHalfAway(device.right),
                 RF_RoundHalfAway(device.top));
}

void CRF_PageView::DeviceToPagePoint(int x, int y, float& pageX, float& pageY) const {
  pageX = static_cast<float>(x);
  pageY = static_cast<float>(y);
  GetPageMatrix().get_inverse().transform_point(pageX, pageY);
}

vl_float_rect CRF_PageView::DeviceToPageRect(const vl_rect& rect) const {
  vl_float_rect page(static_cast<float>(rect.left), static_cast<float>(rect.right), static_cast<float>(rect.top),
                     static_cast<float>(rect.bottom));
  GetPageMatrix().get_inverse().transform_rect(page);
  page.normalize();
  return page;
}

void CRF_PageView::Repaint() {
  if (docView) docView->Invalidate(nullptr);
}
