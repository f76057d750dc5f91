// The document view as the reader core sees it: the content provider the
// page renderer reads a document through, then the view operations the
// core, the form filler, the tools and the signature module call. The page
// canvas implements it; every operation here has an empty or false body, so
// a view overrides what it offers. Slot order is declaration order.
#pragma once

#include <QByteArray>
#include <QList>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/rf_handlers.h"

class QPainter;
class QPoint;
class QRect;
class QWidget;
class CRF_Annot;
class CRF_Document;
class CRF_PageView;
class CRF_Reader;
class IRF_SignatureEntry;
class pdf_formfield;
class pdf_document;
class pdf_page;
struct pdf_object_array;

// The document tip bar above the pages, by slot.
class IRF_DocumentTip {
 public:
  virtual void SetSignaturesPresent(bool present) = 0;  // 0
  virtual void SetFieldsToFill(bool toFill) = 0;        // 1
  virtual void SetAnnotsHideable(bool hideable) = 0;    // 2
  virtual void SetSourceDocument(bool source) = 0;      // 3
  virtual void SetIcon(const vl_widestring& path) = 0;  // 4: a Qt resource path
  virtual void SetText(const vl_widestring& text) = 0;  // 5

 protected:
  ~IRF_DocumentTip() = default;
};

class IRF_PDFViewerContentProvider {
 public:
  virtual pdf_document* GetDocument() = 0;                                  // 0
  virtual pdf_page* GetPageOfView(int pageIndex) = 0;                       // 1
  // Parses the page's content when it is not parsed yet; 1.
  virtual int PreparePage(int pageIndex) = 0;                               // 2
  // Whether an invisible page keeps its parsed content.
  virtual int KeepPageCache(int pageIndex) = 0;                             // 3
  virtual int ViewQuery(int query) = 0;                                     // 4
  virtual int GetMaxZoomPercent() = 0;                                      // 5
  virtual bool GetPageSize(int pageIndex, float& width, float& height) = 0;  // 6
  virtual int DrawPage(int pageIndex, void* device) = 0;                    // 7
  virtual int PageQuery(int pageIndex) = 0;                                 // 8

 protected:
  ~IRF_PDFViewerContentProvider() = default;
};

class CRF_DocView : public IRF_PDFViewerContentProvider {
 public:
  CRF_DocView() = default;
  CRF_DocView(const CRF_DocView&) = delete;
  CRF_DocView& operator=(const CRF_DocView&) = delete;

  // ---- the content provider over the attached document
  pdf_document* GetDocument() override;
  pdf_page* GetPageOfView(int pageIndex) override;
  int PreparePage(int pageIndex) override;
  // 1 while the text tools hold the page's text model (it refers to the
  // parsed text objects).
  int KeepPageCache(int pageIndex) override;
  int ViewQuery(int) override { return 0; }
  int GetMaxZoomPercent() override { return 400; }
  bool GetPageSize(int pageIndex, float& width, float& height) override;
  int DrawPage(int, void*) override { return 0; }
  int PageQuery(int) override { return 0; }

  virtual ~CRF_DocView();                                                   // 9
  // The document's current tool changed: refresh tool-dependent state.
  virtual void RefreshCommands() {}                                         // 10
  virtual int GetScrollBarPosition(int) { return 0; }                       // 11
  virtual void SetScrollBarValue(int, int) {}                               // 12
  virtual void UpdateScrollBars() {}                                        // 13
  virtual void SetVerticalScrollPosition(int) {}                            // 14
  virtual void NotifyPageChanged() {}                                       // 15
  virtual void PushViewHistory() {}                                         // 16
  virtual void ShowDocumentTip(bool) {}                                     // 17
  virtual IRF_DocumentTip* GetDocumentTip() { return nullptr; }             // 18
  virtual bool IsNavigationPanelVisible() { return false; }                 // 19
  virtual QWidget* GetNavigationPanel() { return nullptr; }                 // 20
  virtual void SelectNavigationPanel(int) {}                                // 21
  virtual void RefreshSignaturePanel() {}                                   // 22
  virtual int GetPageArrangement() { return 0; }                            // 23
  virtual int GetZoomMode() { return 0; }                                   // 24
  virtual int GetRotation() { return 0; }                                   // 25
  virtual float GetZoom() { return 1.0f; }                                  // 26
  virtual void GetScrollPosition(int& x, int& y) { x = y = 0; }             // 27
  virtual int GetCurrentPage() { return -1; }                               // 28
  virtual CRF_PageView* GetCurrentPageView() { return nullptr; }            // 29
  // A destination array: go there.
  virtual bool GoToDestination(pdf_object_array*) { return false; }         // 30
  virtual int ViewOperation31() { return 0; }                               // 31
  virtual void GoToPage(int) {}                                             // 32
  // Scroll so that the page point lies at the view's top left.
  virtual void GoToPagePosition(int, float, float) {}                       // 33
  virtual bool IsFirstPage() { return false; }                              // 34
  virtual void GoToFirstPage() {}                                           // 35
  virtual bool IsLastPage() { return false; }                               // 36
  virtual void GoToLastPage() {}                                            // 37
  virtual bool HasNextPage() { return false; }                              // 38
  virtual void GoToNextPage() {}                                            // 39
  virtual bool HasPreviousPage() { return false; }                          // 40
  virtual void GoToPreviousPage() {}                                        // 41
  virtual bool CanGoBack() { return false; }                                // 42
  virtual void GoBack() {}                                                  // 43
  virtual bool CanGoForward() { return false; }                             // 44
  virtual void GoForward() {}                                               // 45
  virtual void ZoomIn() {}                                                  // 46
  virtual void ZoomOut() {}                                                 // 47
  virtual void SetZoom(float) {}                                            // 48
  virtual void ZoomAtPoint(float, int, int) {}                              // 49
  virtual void RotateClockwise() {}                                         // 50
  virtual void RotateCounterclockwise() {}                                  // 51
  virtual void SetPageArrangement(int) {}                                   // 52
  virtual void SetZoomMode(int) {}                                          // 53
  // Repaints the rectangle (device pixels), all of the view for null.
  virtual void Invalidate(const vl_rect*) {}                                // 54
  virtual void InvalidateOverlay(const vl_rect*) {}                         // 55
  virtual void ViewOperation56() {}                                         // 56
  virtual QWidget* GetWidget() { return nullptr; }                          // 57
  virtual QWidget* GetOverlayWidget() { return nullptr; }                   // 58
  virtual void ShowOverlay(bool) {}                                         // 59
  virtual void GetClientRect(vl_rect& rect) { rect = vl_rect(); }           // 60
  // The page's rectangle in device pixels.
  virtual void GetPageDeviceRect(vl_rect& rect, int) { rect = vl_rect(); }  // 61
  // The visible part of the page, in page space; false when none.
  virtual bool GetVisiblePageRect(vl_float_rect& rect, int) {               // 62
    rect = vl_float_rect();
    return false;
  }
  virtual void CopyRectToClipboard(const vl_rect&) {}                       // 63
  virtual void Print() {}                                                   // 64
  // The view's input method (null when it has none).
  virtual IRF_InputMethod* GetInputMethod() { return nullptr; }             // 65
  // Places the input-method caret at a device point of the view.
  virtual void SetInputMethodPosition(int x, int y) {                       // 66
    if (IRF_InputMethod* inputMethod = GetInputMethod()) inputMethod->SetCaretPosition(x, y);
  }
  // Posts a widget's script (kind: the trigger index, 3 mouse up, 5 blur)
  // to run later on the GUI thread as the execute-script event (1012).
  virtual void PostRunFieldScript(CRF_Annot*, int, const vl_widestring&) {}  // 67
  // Posts the jump-and-focus event (1013) for the field's widget to the view
  // itself, so the focus moves once the running script has finished.
  virtual void FocusFieldWidget(const vl_widestring&, int) {}               // 68
  // The signing requests, posted as the signature event (1010): certify or
  // sign a new signature in a page-space rectangle, sign an existing
  // signature field, sign a form field at a page point with the
  // requester's items (records of 32 bytes, carried unchanged).
  virtual void PostCertify(CRF_PageView*, const vl_float_rect&) {}          // 69
  virtual void PostSignInRect(CRF_PageView*, const vl_float_rect&) {}       // 70
  virtual void PostSignField(CRF_PageView*, IRF_SignatureEntry*) {}         // 71
  virtual void PostSignFieldWithData(CRF_PageView*, const vl_float_point&, const vl_float_rect&, pdf_formfield*,
                                     const QByteArray&) {}                  // 72
  // The field pickers, posted as the fill-text-field event (1011).
  virtual void PostDateTimePicker(CRF_PageView*, CRF_Annot*, int, int) {}   // 73
  virtual void PostTimePicker(CRF_PageView*, CRF_Annot*, int) {}            // 74
  virtual void PostMultiLevelSelect(CRF_PageView*, CRF_Annot*, int, int, int) {}  // 75
  virtual void PostHandwriting(CRF_PageView*, CRF_Annot*) {}                // 76
  // Posts the jump-and-focus event (1013) for the widget annotation.
  virtual void PostFocusWidget(CRF_Annot*) {}                               // 77
  virtual void ShowRichTextEditor(CRF_PageView*, CRF_Annot*) {}             // 78
  virtual void HideRichTextEditor() {}                                      // 79
  virtual void EnablePenInput(int) {}                                       // 80
  // show, point in view pixels, the area that keeps the tip, the text.
  virtual void ShowToolTip(int, const QPoint&, const QRect&, const QString&) {}  // 81
  virtual int GetSavedWidth() { return 0; }                                 // 82
  virtual void SaveWidth() {}                                               // 83

  // The page view at an index (null outside the array) and the index of one
  // (-1 when absent).
  CRF_PageView* GetPageView(int index) const { return pageViews.value(index, nullptr); }
  int IndexOfPageView(CRF_PageView* pageView) const { return pageViews.indexOf(pageView); }

  // The attached document and reader, and one page view per page index.
  CRF_Reader* reader = nullptr;
  CRF_Document* document = nullptr;
  QList<CRF_PageView*> pageViews;
  // The scroll actions and keyboard scrolling do nothing while 0.
  int scrollEnabled = 1;
  // Whether the view takes pen input.
  int penInput = 0;
  // The page view under the last pointer press (pointer capture).
  CRF_PageView* pressedPageView = nullptr;
  // The pointer event being routed to the tools and handlers.
  RF_PointerFlags pointerFlags;
};
