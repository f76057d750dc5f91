// The reader object of a free-text annotation: everything lives in its
// dictionary; resetting its appearance regenerates it from there.
#pragma once

#include "reader/framework/annot/rf_markup_annot.h"

class CFT_Annot : public CRF_MarkupAnnot {
 public:
  using CRF_MarkupAnnot::CRF_MarkupAnnot;
  void ResetAppearance() override;
};
