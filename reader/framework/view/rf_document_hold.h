// Holding back a document-wide recount or repaint over a run of changes
// that each ask for it. Each presence recount
// (CRF_PageAnnotList::UpdateAnnotPresence) walks every page list and every
// field of the form, and each repaint (CRF_Document::UpdateAllPageViews)
// goes to every page view, so loading all pages, or changing all fields, one
// after another cost pages x fields. While a hold of a kind lives on a
// document, that work of the document waits; when the last hold of the kind
// ends, it runs once if it was asked for, and leaves what the last of the
// held runs would have left. The document must outlive its holds. GUI
// thread.
#pragma once

class CRF_Document;

enum class RF_HeldWork { annot_presence, page_repaint };

class CRF_DocumentHold {
 public:
  CRF_DocumentHold(CRF_Document* document, RF_HeldWork work);
  ~CRF_DocumentHold();
  CRF_DocumentHold(const CRF_DocumentHold&) = delete;
  CRF_DocumentHold& operator=(const CRF_DocumentHold&) = delete;

  // True while that work of the document is held; it is then noted for the
  // end of the hold.
  static bool Defer(CRF_Document* document, RF_HeldWork work);

 private:
  CRF_Document* document;
  RF_HeldWork work;
};

// The annotation-presence recount itself (what UpdateAnnotPresence runs when
// nothing holds it).
void RF_RecountAnnotPresence(CRF_Document* document);
