// The reader's model of one page of an open document: the loaded engine
// page, the engine's annotation list of that page and one reader annotation
// per annotation, wrapped by the handler of its subtype. Widget annotations
// keep a dense order. Made by CRF_Document::GetPageAnnotList, deleted when
// the document closes. GUI thread.
#pragma once

#include <QList>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"

class QPainter;
class CRF_Annot;
class CRF_Document;
class CRF_PageView;
class CRF_TextPage;
class IRF_AnnotHandler;
class pdf_annot;
class pdf_annotlist;
class pdf_page;
class vl_render_device;
struct pdf_object_dictionary;
struct vl_matrix;

class CRF_PageAnnotList {
 public:
  CRF_PageAnnotList(CRF_Document* document, int pageIndex);
  // Releases the annotations through their handlers, then the engine list
  // and the page.
  ~CRF_PageAnnotList();
  CRF_PageAnnotList(const CRF_PageAnnotList&) = delete;
  CRF_PageAnnotList& operator=(const CRF_PageAnnotList&) = delete;

  // Binds the list and loads the page dictionary of the index.
  void LoadPage(CRF_Document* document, int pageIndex);
  // Wraps every "Annots" entry once; later calls change nothing.
  void LoadAnnots();
  // Adds an existing dictionary at the end of the list.
  CRF_Annot* NewAnnot(const char* subtype, pdf_object_dictionary* dict);
  CRF_Annot* AddAnnotFromDict(pdf_object_dictionary* dict);
  // A new annotation dictionary of the subtype over the page-space rectangle.
  CRF_Annot* CreateAnnot(const char* subtype, const vl_float_rect& rect);
  // Removes the annotation from the reader list, the engine list and "Annots".
  void RemoveAnnot(CRF_Annot* annot);
  // The topmost annotation under the device point (last in "Annots" first;
  // boxes half-open; a pop-up only while "Open" is true).
  CRF_Annot* GetAnnotAtPoint(CRF_PageView* pageView, int x, int y);
  // An annotation with a handler under the point, the current one first.
  CRF_Annot* GetWidgetAtPoint(CRF_PageView* pageView, int ignored, int x, int y);
  // Draws the annotations inside the page's device rectangle, the current
  // one last in the primary view; the device's state and clip come back.
  void DrawAnnots(CRF_PageView* pageView, vl_render_device* device, const vl_matrix* matrix);
  // The same walk, each handler painting with the painter.
  void PaintAnnots(CRF_PageView* pageView, QPainter* painter, void* extra);
  // Every view of the document repaints.
  void UpdateAllViews();
  // Places a widget in the widget order; answers its order number.
  int InsertAnnot(CRF_Annot* annot, int order);
  int UpdateOrderRange();
  void UpdateAnnotPresence();

  CRF_Document* GetDocument() const { return document; }
  int GetPageIndex() const { return pageIndex; }
  pdf_page* GetPage() const { return page; }
  pdf_annotlist* GetEngineList() const { return engineList; }
  // The first page view showing this page (null when none).
  CRF_PageView* GetPageView() const { return pageViews.isEmpty() ? nullptr : pageViews.first(); }
  bool IsLoaded() const { return loaded != 0; }
  int CountAnnots() const { return annots.size(); }
  CRF_Annot* GetAnnot(int index) const { return annots.value(index, nullptr); }
  const QList<CRF_Annot*>& GetAnnots() const { return annots; }
  const QList<CRF_Annot*>& GetWidgetOrder() const { return widgetOrder; }
  int GetLowestOrder() const { return lowestOrder; }
  int GetHighestOrder() const { return highestOrder; }

  // The page views showing this page, appended by the view widget.
  QList<CRF_PageView*> pageViews;
  // The page's text model, made by the text tools when they need it; owned.
  CRF_TextPage* textPage = nullptr;

 private:
  // The handler of the subtype; a subtype met first gains an empty entry.
  IRF_AnnotHandler* HandlerOf(vl_bytestring_view subtype);
  void ReleaseAnnotObject(CRF_Annot* annot);
  void RemoveFromOrder(CRF_Annot* annot);
  bool Hits(CRF_PageView* pageView, CRF_Annot* annot, int x, int y);
  // Whether the walk of DrawAnnots and PaintAnnots shows the annotation.
  bool IsShown(CRF_Annot* annot) const;

  CRF_Document* document = nullptr;
  int pageIndex = -1;
  pdf_page* page = nullptr;            // owned
  pdf_annotlist* engineList = nullptr;  // owned
  QList<CRF_Annot*> annots;             // owned, "Annots" order
  int loaded = 0;
  QList<CRF_Annot*> widgetOrder;  // sorted by order number, not owning
  int lowestOrder = -1;
  int highestOrder = -1;
};
