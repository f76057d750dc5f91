// Shared set-up of the ink tests: the real script and form-filler modules
// (the fillers' set-up needs them) and the ink module.
#pragma once

#include <string>
#include <vector>

#include "engine/pdf/pdf_object.h"
#include "reader/modules/Ink/ia_annot.h"

inline std::string StreamText(pdf_object_stream* stream) {
  return stream ? std::string(reinterpret_cast<const char*>(stream->data_buffer),
                              static_cast<size_t>(stream->data_length))
                : std::string();
}

inline std::vector<float> ArrayNumbers(pdf_object_array* array) {
  std::vector<float> out;
  for (int i = 0; i < pdf_object_array::get_count(array); ++i) out.push_back(pdf_object_array::get_number(array, i));
  return out;
}

inline pdf_object_stream* NormalAppearance(CRF_Annot* annot) {
  pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(annot->GetAnnotDict(), "AP");
  return pdf_as_stream(pdf_object_dictionary::get_element_value(ap, "N"));
}
