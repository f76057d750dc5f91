// A one-page form with a combo box over a text field, for the tests of the
// combo box's list and keys, in process and through the reader program.
#pragma once

#include <string>

#include "reader/framework/tests/doc_test_support.h"

// A combo box "arm" at [100 600 300 620] with the choices A, B and C,
// holding `value`, over a text field "note" at [100 540 300 580] that the
// opened list covers.
inline std::string ComboPdf(const std::string& value = "A") {
  TestPdf pdf;
  const int catalog = pdf.Reserve(), root = pdf.Reserve(), acroform = pdf.Reserve(), page = pdf.Reserve();
  const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const int combo = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (arm) /V (" + value +
                            ") /Opt [(A) (B) (C)] /F 4 /P " + std::to_string(page) +
                            " 0 R /Rect [100 600 300 620] /DA (/Helv 12 Tf 0 g) >>");
  const int note = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (note) /F 4 /P " + std::to_string(page) +
                           " 0 R /Rect [100 540 300 580] /DA (/Helv 12 Tf 0 g) >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R /AcroForm " + std::to_string(acroform) +
                       " 0 R >>");
  pdf.Set(root, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  pdf.Set(page, "<< /Type /Page /Parent " + std::to_string(root) + " 0 R /MediaBox [0 0 612 792] /Annots [" +
                    std::to_string(combo) + " 0 R " + std::to_string(note) + " 0 R] >>");
  pdf.Set(acroform, "<< /Fields [" + std::to_string(combo) + " 0 R " + std::to_string(note) +
                        " 0 R] /DR << /Font << /Helv " + std::to_string(font) + " 0 R >> >> /DA (/Helv 0 Tf 0 g) >>");
  return pdf.Build(catalog);
}
