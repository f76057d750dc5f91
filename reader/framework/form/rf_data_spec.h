// The study's data specification held by each reader (made with the reader,
// deleted with it). Here: the initialisation and logical-control script texts
// of the reader window's slots, and the clear that CRF_Reader::Reset calls;
// the form layer grows the model itself.
#pragma once

#include "engine/base/vl_widestring.h"

class CRF_DataSpec {
 public:
  // Empties the specification.
  void Clear() {
    initializeScript.release();
    logicalControlScript.release();
  }

  vl_widestring initializeScript;
  vl_widestring logicalControlScript;
};
