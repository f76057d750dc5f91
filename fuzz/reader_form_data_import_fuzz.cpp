// The server's form-data XML on hostile text: each input is imported into a
// freshly opened form of the shapes trial forms have (kid widgets, a radio
// group, a check box, coded choices, comb, read-only, multi-line, signature
// and rich-text fields), the form-data XML written back, and the document
// closed.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/reader_fuzz_support.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/form/export/rf_form_data_xml.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/tests/reader_test_home.h"

namespace {

// Numbered objects joined into a file with a correct cross-reference table.
std::string BuildPdf(const std::vector<std::string>& objects) {
  // Object numbers follow from the order of the vector: objects[0] is written as "1 0 obj".
  // References inside the bodies must be written with that in mind.
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object's text is appended, so it points at the first digit of the header.
    // The file header is 15 bytes long, which makes 15 the offset of object 1.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // The table has one entry more than there are objects, for the free entry 0 that heads it.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    // A cross-reference entry must be exactly 20 bytes, hence the padded numbers and the space
    // before the newline: offset 15 gives "0000000015 00000 n " and the newline. The buffer of 24
    // also holds the terminating zero.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  // /Size counts entry 0 as well, so 21 objects give 22. /Root is fixed at object 1, so the
  // catalog must be first in the vector.
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The bodies refer to each other by number, so a new object belongs at the end; inserting one
// earlier shifts all that follow. A new widget must also be listed in /Annots of object 3, and a
// new top-level field in /Fields of object 4. Object 20 is one empty appearance shared by every
// button state; the names that point to it, such as /Yes, /a and /b, are what tell the states
// apart.
std::string TrialForm() {
  // Appended to each widget as its link back to the page. Objects 11 and 15 go without it, being
  // fields that have their widgets as kids.
  const std::string page = " /P 3 0 R";
  return BuildPdf({
      /*1*/ "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      /*2*/ "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      /*3*/ "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R "
            "12 0 R 13 0 R 14 0 R 16 0 R 17 0 R 18 0 R 19 0 R 21 0 R] >>",
      /*4*/ "<< /Fields [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 15 0 R 17 0 R 18 0 R 19 0 R 21 0 R] "
            "/DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>",
      /*5*/ "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      /*6*/ "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [50 700 250 720]" + page + " >>",
      /*7*/ "<< /Type /Annot /Subtype /Widget /FT /Tx /T (pin) /MaxLen 4 /Ff 16777216 /Rect [50 670 150 690]" +
          page + " >>",
      /*8*/ "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (site) /Opt [(A) (B) [(c) (Third)]] "
            "/Rect [50 640 250 660]" + page + " >>",
      /*9*/ "<< /Type /Annot /Subtype /Widget /FT /Ch /T (codes) /Opt [[(1) (Yes)] [(2) (No)]] "
            "/Rect [50 560 250 630]" + page + " >>",
      /*10*/ "<< /Type /Annot /Subtype /Widget /FT /Btn /T (cb) /AS /Off /Rect [50 530 70 550]" + page +
          " /AP << /N << /Yes 20 0 R /Off 20 0 R >> >> >>",
      /*11*/ "<< /FT /Btn /Ff 49152 /T (arm) /Kids [12 0 R 13 0 R] >>",
      /*12*/ "<< /Type /Annot /Subtype /Widget /Parent 11 0 R /AS /Off /Rect [50 500 70 520]" + page +
          " /AP << /N << /a 20 0 R /Off 20 0 R >> >> >>",
      /*13*/ "<< /Type /Annot /Subtype /Widget /Parent 11 0 R /AS /Off /Rect [80 500 100 520]" + page +
          " /AP << /N << /b 20 0 R /Off 20 0 R >> >> >>",
      /*14*/ "<< /Type /Annot /Subtype /Widget /Parent 15 0 R /Rect [50 470 250 490]" + page + " >>",
      /*15*/ "<< /FT /Tx /T (visit) /Kids [16 0 R] /V (kept) >>",
      /*16*/ "<< /Type /Annot /Subtype /Widget /FT /Tx /T (date) /Parent 15 0 R /Rect [50 440 250 460]" + page +
          " >>",
      /*17*/ "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ro) /Ff 1 /Rect [50 410 250 430]" + page + " >>",
      /*18*/ "<< /Type /Annot /Subtype /Widget /FT /Tx /T (notes) /Ff 4096 /Rect [50 300 250 400]" + page + " >>",
      /*19*/ "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sign) /Rect [300 300 500 350]" + page + " >>",
      /*20*/ "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
      /*21*/ "<< /Type /Annot /Subtype /Widget /FT /Tx /T (remarks) /Ff 33554432 /DA (/Helv 10 Tf) "
             "/Rect [50 200 250 290]" + page + " >>",
  });
}

// The process's application, home folder, reader and form file; made once.
struct World {
  // Each step needs the one before it, and an early return leaves ready false, which makes the
  // entry function turn every input away.
  World() {
    RF_EnsureTestApplication();
    if (!home.IsValid() || !reader_fuzz::engine_started()) return;
    app = RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Path(QStringLiteral("program")));
    if (!app) return;
    reader = new RF_TestReader;
    const std::string bytes = TrialForm();
    path = home.Path(QStringLiteral("form.pdf"));
    QFile file(path);
    // True only if the whole form was written. The file is a local, so it is closed when the
    // constructor ends, before the first document is opened from it.
    ready = file.open(QIODevice::WriteOnly) &&
            file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
  }
  ~World() {
    // The reader goes before the application it was created under. After an early return it is
    // still null, and delete does nothing.
    delete reader;
    while (RF_GetApp()) RF_ReleaseApp();
  }
  // Not copyable, since a copy would delete the same reader a second time.
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  // Declared first, so it exists before the constructor body asks for paths, and it is destroyed
  // after the destructor body has let go of the reader and the application.
  RF_TestHome home;  // removed at exit
  CRF_App* app = nullptr;
  RF_TestReader* reader = nullptr;
  QString path;
  bool ready = false;
};

// The length passed is QString's size, which counts UTF-16 units and so matches the char16_t
// buffer without a search for a terminator.
vl_widestring Wide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

}  // namespace

// Builds the shared World on the first input, then opens the same form file anew for each one, so
// fields filled by one import do not carry over to the next. Without an interactive form only the
// import is skipped; the XML is still built.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (!world.ready || size > reader_fuzz::max_input) return 0;
  CRF_Document* document = world.reader->OpenDocument(Wide(world.path), 0);
  if (!document) return 0;
  if (CRF_InterForm* form = document->GetInterForm())
    (void)form->ImportFormDataXml(reinterpret_cast<const char*>(data), int(size));
  (void)BuildFormDataXml(document->GetPDFDocument(), vl_widestring(u"form.pdf"));
  // Reached whatever the import returned, so no document stays open in the shared reader from one
  // input to the next.
  world.reader->CloseDocument(document);
  return 0;
}
