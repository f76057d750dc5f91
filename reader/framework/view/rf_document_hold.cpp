/*
 * Keeps one entry per document and kind of work in a shared list: nested holds raise its count,
 * Defer marks it as asked, and the destructor that brings the count to 0 runs the work.
 */
#include "reader/framework/view/rf_document_hold.h"

#include <vector>

#include "reader/framework/document/rf_document.h"

namespace {

struct Hold {
  CRF_Document* document;
  RF_HeldWork work;
  int holds;
  bool asked;
};

std::vector<Hold>& Holds() {
  static std::vector<Hold> holds;
  return holds;
}

Hold* Find(CRF_Document* document, RF_HeldWork work) {
  for (Hold& hold : Holds())
    if (hold.document == document && hold.work == work) return &hold;
  return nullptr;
}

}  // namespace

CRF_DocumentHold::CRF_DocumentHold(CRF_Document* held, RF_HeldWork heldWork) : document(held), work(heldWork) {
  if (!document) return;
  if (Hold* hold = Find(document, work))
    ++hold->holds;
  else
    Holds().push_back({document, work, 1, false});
}

CRF_DocumentHold::~CRF_DocumentHold() {
  Hold* hold = document ? Find(document, work) : nullptr;
  if (!hold || --hold->holds > 0) return;
  // The flag is copied because erasing invalidates the pointer. The entry goes before the work
  // runs, so a Defer made during that work no longer finds this hold.
  const bool asked = hold->asked;
  std::vector<Hold>& holds = Holds();
  holds.erase(holds.begin() + (hold - holds.data()));
  if (!asked) return;
  if (work == RF_HeldWork::annot_presence)
    RF_RecountAnnotPresence(document);
  else
    document->UpdateAllPageViews();
}

bool CRF_DocumentHold::Defer(CRF_Document* document, RF_HeldWork work) {
  Hold* hold = document ? Find(document, work) : nullptr;
  if (hold) hold->asked = true;
  return hold != nullptr;
}
