// Form tests that look at pixels: page 1 of a saved file with its
// annotations drawn by our renderer onto white at 72 dpi.
#pragma once

#include <string>

#include "engine/form/pdf_annot_list.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/tests/parser_test_support.h"

namespace formtest {

// False when the file does not open or the bitmap cannot be made.
inline bool draw_first_page_annotations(const std::string& bytes, int width, int height, vl_dib& bitmap) {
  pdftest::opened file = pdftest::open_bytes(bytes);
  if (!file.doc()) return false;
  pdf_page page;
  page.load(file.doc(), file.doc()->get_page(0), true);
  if (!bitmap.create(width, height, VL_DIB_RGB)) return false;
  bitmap.clear(0xFFFFFFFF);
  vl_render_device device;
  if (!device.attach(&bitmap, 0, 0, nullptr, false)) return false;
  vl_matrix display;
  page.get_display_matrix(display, 0, 0, width, height, 0);
  pdf_annotlist list(&page);
  list.display_on_device(&page, &device, &display);
  return true;
}

}  // namespace formtest
