// The normal appearance of a signed widget: a fresh form XObject into which
// the signature appearance window draws the seal, names, date and texts
// (over the review marks of a single-field review signature), drawn
// through the widget's rotation, with the "DA" font put into the form's
// default resources.
#pragma once

#include "reader/framework/signature/rf_signature_preview.h"

class CRF_Annot;
class CRF_PageView;
class IRF_Module;
class pdf_document;
class pdf_interform;
struct pdf_object_stream;

// Shows a preview in a page view's document view; needs no repaint.
class CSG_FlexiblePreviewOwner : public IRF_SignaturePreviewOwner {
 public:
  explicit CSG_FlexiblePreviewOwner(CRF_PageView* view) : pageView(view) {}
  ~CSG_FlexiblePreviewOwner() override = default;
  QWidget* GetWidget() override;
  void RepaintPreview(const vl_float_rect&) override {}

  CRF_PageView* pageView = nullptr;
};

// What building one widget's appearance reads of its signature entry.
class ISG_AppearanceEntry {
 public:
  virtual ~ISG_AppearanceEntry() = default;
  // The widget's annotation (its dictionary is the widget's).
  virtual CRF_Annot* GetAnnot() = 0;
  virtual pdf_document* GetPDFDocument() = 0;
  virtual pdf_interform* GetPDFInterForm() = 0;
  // Null when the page is not shown.
  virtual CRF_PageView* GetPageView() = 0;
  virtual CRF_SignatureSettings& GetAppearanceSettings() = 0;
  // A review signature that covers one field.
  virtual bool IsSingleFieldReview() = 0;
  // The reader's signature appearance mode (1 advanced).
  virtual int GetAppearanceMode(IRF_Module* module) = 0;
  virtual void MarkModified() = 0;
};

class CSG_SignatureAppearance {
 public:
  // Non-zero on success. Without a preview nothing changes (the old "AP"
  // stays); afterwards "AP" "N" refers to the fresh stream. The out-values
  // get the seal and handwriting image objects (null without them).
  static int BuildAppearance(ISG_AppearanceEntry& entry, IRF_Module* module, pdf_object_stream** sealMask,
                             pdf_object_stream** hwReason);
  // The preview for the widget, sized to its box (the inner box of a
  // single-field review), showing the entry's settings; null on failure.
  static CRF_SignaturePreview* CreatePreview(ISG_AppearanceEntry& entry, CRF_PageView* pageView,
                                             pdf_document* document, IRF_Module* module);
};
