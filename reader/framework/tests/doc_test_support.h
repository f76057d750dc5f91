// Small PDFs written by the document tests, and the recording reader they
// open them in.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "reader_fakes.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_handlers.h"

// Numbered objects written out with a classic cross-reference table.
class TestPdf {
 public:
  // Returns the new object's number, which is its index plus one: the first body added becomes
  // object 1. Build writes the objects in this order, so numbers stay valid as more are added.
  int Add(const std::string& body) {
    objects.push_back(body);
    return static_cast<int>(objects.size());
  }
  // at() throws for number 0 or a number not yet handed out.
  void Set(int number, const std::string& body) { objects.at(number - 1) = body; }
  // Takes a number now and leaves a null object as its body, so that other objects can refer to it
  // before Set supplies the real one.
  int Reserve() { return Add("null"); }
  std::string Build(int root, const std::string& trailerExtra = std::string()) const {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
      // Taken before the object is written, so it points at its "N 0 obj" line. The header is 15
      // bytes long, so object 1 starts at 15.
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // The count is one more than the objects because entry 0, the head of the free list, belongs
    // to the table. The trailer's /Size follows the same rule.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
      char line[32];
      // An entry has to be exactly 20 bytes, newline included, since readers find it by
      // multiplication. Offset 15 gives "0000000015 00000 n " and the newline.
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " + std::to_string(root) + " 0 R " +
           trailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }
  std::vector<std::string> objects;
};

// A form: pages with merged field/widget dictionaries and other annotations.
struct TestField {
  std::string body;  // the dictionary's entries besides /Type /Annot /P
  int page = 0;
};

class TestForm {
 public:
  // Reserves the structural objects first: catalog 1, page tree 2, form 3 and pages from 4, so the
  // first annotation on a one-page form is object 5. The loop overwrites the zeros in pages with
  // those numbers.
  explicit TestForm(int pageCount = 1) : pages(pageCount) {
    catalog = pdf.Reserve();
    pagesRoot = pdf.Reserve();
    acroform = pdf.Reserve();
    for (int& page : pages) page = pdf.Reserve();
  }
  // Adds an annotation dictionary on a page; fields go into /Fields.
  int AddAnnot(int page, const std::string& body, bool field) {
    const int number = pdf.Add("<< /Type /Annot /P " + std::to_string(pages.at(page)) + " 0 R " + body + " >>");
    annots.push_back({number, page});
    if (field) fields.push_back(number);
    return number;
  }
  // The name goes unescaped into a PDF literal string, so keep backslashes and unbalanced
  // parentheses out of it.
  int AddField(int page, const std::string& name, const std::string& extra) {
    return AddAnnot(page, "/Subtype /Widget /T (" + name + ") /Rect [100 100 200 120] " + extra, true);
  }
  // Fills the reserved objects and returns the file. A caller that needs trailer entries ignores
  // the result and calls pdf.Build afterwards. Without withForm the form object is still written,
  // but the catalog does not point to it.
  std::string Build(const std::string& catalogExtra = std::string(), bool withForm = true) {
    std::string kids;
    for (int page : pages) kids += std::to_string(page) + " 0 R ";
    pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pagesRoot) + " 0 R " +
                         (withForm ? "/AcroForm " + std::to_string(acroform) + " 0 R " : std::string()) +
                         catalogExtra + " >>");
    pdf.Set(pagesRoot, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    std::string fieldRefs;
    for (int field : fields) fieldRefs += std::to_string(field) + " 0 R ";
    pdf.Set(acroform, "<< /Fields [" + fieldRefs + "] " + acroformExtra + " >>");
    for (size_t i = 0; i < pages.size(); ++i) {
      std::string refs;
      for (const auto& [number, page] : annots)
        if (page == static_cast<int>(i)) refs += std::to_string(number) + " 0 R ";
      pdf.Set(pages[i], "<< /Type /Page /Parent " + std::to_string(pagesRoot) +
                            " 0 R /MediaBox [0 0 612 792] /Annots [" + refs + "] " + pageExtra + " >>");
    }
    return pdf.Build(catalog);
  }
  // More entries of the AcroForm and of every page dictionary.
  std::string acroformExtra;
  std::string pageExtra;
  TestPdf pdf;
  int catalog = 0;
  int pagesRoot = 0;
  int acroform = 0;
  std::vector<int> pages;
  // Pairs of object number and zero-based page index; Build sorts them into the pages' /Annots by
  // the index.
  std::vector<std::pair<int, int>> annots;
  std::vector<int> fields;
};

// A short write counts as failure. The file is closed on return, so the caller can open it at
// once.
inline bool WriteFile(const QString& path, const std::string& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  return file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

inline vl_widestring Wide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

// A reader that records its window callbacks and host events in FakeLog.
class RecordingReader : public TestReader {
 public:
  RecordingReader() { SetHostCallback(&RecordingReader::Host, this); }
  void OnDocModifiedStateChanged(CRF_Document*, bool modified) override {
    FakeLog() << QStringLiteral("modified state %1").arg(modified ? 1 : 0);
  }
  void UpdateToolState() override { FakeLog() << QStringLiteral("UpdateToolState"); }
  void UpdateUIState() override { FakeLog() << QStringLiteral("UpdateUIState"); }
  // An event with arguments "a" and "b" is logged as "event a,b", one without arguments as its
  // bare name.
  static void Host(void*, const QString& event, const QStringList& arguments) {
    FakeLog() << (arguments.isEmpty() ? event : event + QLatin1Char(' ') + arguments.join(QLatin1Char(',')));
  }
};

// The lines do not name the document, so with several open a test can tell the order of events but
// not whose they are.
struct RecordingDocHandler : IRF_DocEventHandler {
  void OnDocWillOpen(CRF_Document*) override { FakeLog() << QStringLiteral("will open"); }
  void OnDocOpened(CRF_Document*) override { FakeLog() << QStringLiteral("opened"); }
  void OnDocWillClose(CRF_Document*) override { FakeLog() << QStringLiteral("will close"); }
  void OnDocClosed(CRF_Document*) override { FakeLog() << QStringLiteral("closed"); }
  void OnDocModified(CRF_Document*) override { FakeLog() << QStringLiteral("doc modified"); }
  void OnDocPermissionsChanged(CRF_Document*) override { FakeLog() << QStringLiteral("permissions changed"); }
};
