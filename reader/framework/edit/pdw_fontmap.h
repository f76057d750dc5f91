// The font map of one form widget: the font of the widget's default
// appearance first, then the fallback fonts its text needs. Every font it
// takes in is entered by reference into "Resources" "Font" of the widget's
// "AP" stream of its appearance state, so a stream written later finds its
// fonts there.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "reader/framework/edit/vle_fontmap.h"

class pdf_interform;
struct pdf_object_dictionary;

class CRF_FontMap : public CVLE_FontMap {
 public:
  // state: "N", "R" or "D".
  CRF_FontMap(pdf_interform* form, pdf_object_dictionary* widget, vl_bytestring_view state);
  ~CRF_FontMap() override;

  // Loads the default-appearance font as index 0 ("Wingdings", "Wingdings2",
  // "Wingdings3" and "Webdings" with character set 2) and, for the
  // characters of sample (NUL-terminated, may be null) that it cannot show,
  // the fallback fonts.
  void Initialize(const char16_t* sample = nullptr);
  // Another appearance state: the lists are emptied and loaded again.
  void SetAPType(vl_bytestring_view state);
  const vl_bytestring& GetAPType() const { return state_; }

 protected:
  void OnFontAdded(int32_t font_index) override;

 private:
  // The "Resources" "Font" dictionary of the state's stream, made as needed;
  // null when the state's entry is a dictionary of states.
  pdf_object_dictionary* font_resources();

  pdf_interform* form_;
  pdf_object_dictionary* widget_;
  vl_bytestring state_;
};
