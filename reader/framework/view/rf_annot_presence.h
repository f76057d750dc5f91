// Holding back a document's annotation-presence recount over a run of page
// loads. Each recount (CRF_PageAnnotList::UpdateAnnotPresence) walks every
// page list and every field of the form, so loading the annotations of all
// pages one after another recounted pages x fields times. While a hold on a
// document lives, its recounts wait; when the last hold ends, one recount
// runs if any was asked for, and leaves the flag and the tip bar as the last
// of the held ones would have. The document must outlive its holds. GUI
// thread.
#pragma once

class CRF_Document;

class CRF_AnnotPresenceHold {
 public:
  explicit CRF_AnnotPresenceHold(CRF_Document* document);
  ~CRF_AnnotPresenceHold();
  CRF_AnnotPresenceHold(const CRF_AnnotPresenceHold&) = delete;
  CRF_AnnotPresenceHold& operator=(const CRF_AnnotPresenceHold&) = delete;

  // True while the document is held; the recount is then noted for the end
  // of the hold.
  static bool Defer(CRF_Document* document);

 private:
  CRF_Document* document;
};
