// The widget of a signature entry: its page, its annotation, its page view,
// and the appearance built for it over the appearance builder's entry.
#include "engine/form/pdf_sigfield.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/signature/rf_signature_settings.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_appearance.h"

namespace {

// The appearance builder's view of one signature entry.
class EntryAdapter : public ISG_AppearanceEntry {
 public:
  // Keeps a plain pointer and owns nothing, so the entry must outlive the adapter; both users
  // below create it on the stack for a single call.
  explicit EntryAdapter(CSG_Signature* entry) : signature(entry) {}
  CRF_Annot* GetAnnot() override { return signature->GetWidget(); }
  pdf_document* GetPDFDocument() override {
    CRF_Document* document = signature->GetDocument();
    return document ? document->GetPDFDocument() : nullptr;
  }
  pdf_interform* GetPDFInterForm() override { return signature->GetPDFInterForm(); }
  CRF_PageView* GetPageView() override { return signature->GetPageView(); }
  CRF_SignatureSettings& GetAppearanceSettings() override { return signature->GetAppearanceSettings(); }
  bool IsSingleFieldReview() override {
    // The cast gives null for a missing annotation as well as for one that is not a form widget,
    // so both answer false.
    auto* widget = dynamic_cast<CRF_Widget*>(signature->GetWidget());
    return widget && widget->IsSingleFieldReview();
  }
  // The module argument is ignored: the mode is read from the document's reader, and is 0 when
  // either is missing.
  int GetAppearanceMode(IRF_Module*) override {
    CRF_Document* document = signature->GetDocument();
    CRF_Reader* reader = document ? document->GetReader() : nullptr;
    return reader ? reader->signatureAppearanceMode : 0;
  }
  void MarkModified() override {
    if (CRF_Document* document = signature->GetDocument()) document->MarkModified();
  }

 private:
  CSG_Signature* signature;
};

}  // namespace

// Gives -1 without a document, which GetPage rejects together with other out-of-range indexes.
int CSG_Signature::GetPageIndex() {
  CRF_Document* document = GetDocument();
  return document ? pdf_sigfield(widgetDict).get_page_index(document->GetPDFDocument()) : -1;
}

CRF_PageAnnotList* CSG_Signature::GetPage() {
  CRF_Document* document = GetDocument();
  const int index = GetPageIndex();
  // With 3 pages, indexes 0 to 2 pass, while -1 and 3 give null.
  if (!document || index < 0 || index >= document->GetPageCount()) return nullptr;
  return document->GetPageAnnotList(index);
}

CRF_Annot* CSG_Signature::GetWidget() {
  CRF_PageAnnotList* page = GetPage();
  if (!page) return nullptr;
  // The load has to come before the list is read, or the search could miss the widget.
  page->LoadAnnots();
  // Matches by the dictionary's address, not its content: an equal copy of widgetDict, or one
  // parsed from another revision, finds nothing.
  for (CRF_Annot* annot : page->GetAnnots())
    if (annot && annot->GetAnnotDict() == widgetDict) return annot;
  return nullptr;
}

CRF_PageView* CSG_Signature::GetPageView() {
  CRF_PageAnnotList* page = GetPage();
  return page ? page->GetPageView() : nullptr;
}

CRF_SignatureSettings& CSG_Signature::GetAppearanceSettings() {
  // Created on first use, so callers always get a valid reference, and later calls return the same
  // settings while the member is kept.
  if (!appearanceSettings) appearanceSettings = std::make_unique<CRF_SignatureSettings>();
  return *appearanceSettings;
}

int CSG_Signature::BuildAppearance(IRF_Module* module, pdf_object_stream** sealMask, pdf_object_stream** hwReason) {
  EntryAdapter entry(this);
  return CSG_SignatureAppearance::BuildAppearance(entry, module, sealMask, hwReason);
}

CRF_SignaturePreview* CSG_Signature::CreatePreview(CRF_PageView* pageView, pdf_document* document,
                                                  IRF_Module* module) {
  // The adapter ends with this call, so the returned preview must not hold on to it.
  EntryAdapter entry(this);
  return CSG_SignatureAppearance::CreatePreview(entry, pageView, document, module);
}
