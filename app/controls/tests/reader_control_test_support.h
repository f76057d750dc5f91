// Shared by the reader-control tests: small form PDFs written by the test
// (numbered objects, a classic cross-reference table), and a document put
// into the control's reader window the way the opening flows show it.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QMdiArea>
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"

// Letter pages with widget fields (merged field and widget dictionaries).
class TestFormPdf {
 public:
  struct Field {
    int page = 0;
    std::string entries;  // besides /Type /Annot /Subtype /Widget /P
  };
  explicit TestFormPdf(int pages = 1) : pageCount(pages) {}
  void AddField(int page, const std::string& entries) { fields.push_back({page, entries}); }
  // Text field: /FT /Tx with the name and extra entries.
  void AddText(int page, const std::string& name, const std::string& extra = std::string()) {
    AddField(page, "/FT /Tx /T (" + name + ") /Rect [100 600 300 630] " + extra);
  }
  std::string Build(const std::string& infoEntries = std::string()) const {
    std::vector<std::string> objects;
    // 1 catalog, 2 pages, 3 acroform, 4 info, then pages, then fields.
    const int firstPage = 5;
    const int firstField = firstPage + pageCount;
    std::string kids, fieldRefs;
    for (int i = 0; i < pageCount; ++i) kids += std::to_string(firstPage + i) + " 0 R ";
    for (size_t i = 0; i < fields.size(); ++i)
      fieldRefs += std::to_string(firstField + static_cast<int>(i)) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
    objects.push_back("<< /Fields [" + fieldRefs + "] /DA (/Helv 10 Tf 0 g) >>");
    objects.push_back("<< /Producer (reader control tests) " + infoEntries + " >>");
    for (int i = 0; i < pageCount; ++i) {
      std::string annots;
      for (size_t f = 0; f < fields.size(); ++f)
        if (fields[f].page == i) annots += std::to_string(firstField + static_cast<int>(f)) + " 0 R ";
      objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
    }
    for (const Field& field : fields)
      objects.push_back("<< /Type /Annot /Subtype /Widget /P " + std::to_string(firstPage + field.page) +
                        " 0 R " + field.entries + " >>");
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

  int pageCount;
  std::vector<Field> fields;
};

// Writes the bytes to the path; false when that fails.
inline bool WriteBytes(const QString& path, const std::string& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// Opens the file in the window's reader and shows it in a new active
// sub-window with its frame; the document, or null.
inline CRF_Document* ShowDocument(VellumReader* window, const QString& path) {
  CRF_Document* document = window->OpenDocument(RF_QStringToWideString(path), 0);
  if (!document) return nullptr;
  auto* sub = new VellumMdiSubWindow;
  auto* frame = new VellumPDFViewer;
  sub->setWidget(frame);
  window->MdiArea()->addSubWindow(sub);
  sub->setWindowTitle(path);
  frame->SetDocument(window, document, nullptr);
  sub->show();
  window->MdiArea()->setActiveSubWindow(sub);
  QCoreApplication::processEvents();
  return document;
}
