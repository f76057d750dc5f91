/*
 * Builds small PDFs as strings, checks the application log after rich text was shown, and
 * implements the fixture that puts a canvas over a real reader. The PDF builders reserve object
 * numbers first, so that objects can refer to ones whose text is set later, then hand the catalog
 * to the writer. A test passes such bytes to Open, which writes and opens them, and the document
 * to Attach, which creates a canvas the fixture owns. The module calls and print hook are
 * process-wide, so both setup and teardown clear them, and canvases go before the reader they
 * point at.
 */
#include "app/viewer/tests/canvas_test_support.h"

#include <QCoreApplication>
#include <QFile>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/form/rf_interform.h"

// The paragraph and the bold element count as two levels, so the loops add depth - 2 spans: depth
// 4 gives p, span, span, b. A depth of 2 or less adds none. Each span costs 13 characters, so
// 100,000 levels come to about 1.3 million.
std::string NestedRichText(int depth) {
  std::string html = "<p>";
  for (int i = 2; i < depth; ++i) html += "<span>";
  html += "<b>Zq7</b>";
  for (int i = 2; i < depth; ++i) html += "</span>";
  return html + "</p>";
}

// Answers an empty string when the log cannot be opened, so a snapshot taken before anything was
// logged still works as `logBefore`.
QString AppLogText() {
  QFile file(RF_GetLogDir() + QLatin1Char('/') + RF_GetApp()->logFileName);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void ExpectRichTextKept(CRF_Document* document, const char* name, const char* key, const std::string& value,
                        const QString& logBefore, bool laidOut) {
  // Cuts off the earlier text by length, which relies on the log only growing between the two
  // reads.
  const QString logged = AppLogText().mid(logBefore.size());
  EXPECT_EQ(logged.contains(QStringLiteral("Rich text of field %1 shown as plain text").arg(QLatin1String(name))),
            !laidOut)
      << logged.toStdString();
  EXPECT_FALSE(logged.contains(QStringLiteral("Zq7")));
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  pdf_formfield* field = form ? form->GetPDFInterForm()->get_field(0, Wide(QLatin1String(name))) : nullptr;
  // A null document or form also ends here as a null field, so the lines below may use both. The
  // assertion leaves this helper only; the calling test runs on.
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(pdf_object_dictionary::get_unicode_text(field->get_field_dict(), key) ==
              Wide(QString::fromStdString(value)));
  EXPECT_FALSE(document->IsModified());
}

std::string PagesPdf(const std::vector<TestPage>& pages, const std::string& info, const std::string& catalogExtra) {
  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int root = pdf.Reserve();
  // The information dictionary is added before the pages, so it takes object 3 and moves page i
  // from object 4 + 2i to 5 + 2i.
  const std::string trailerExtra = info.empty() ? std::string() : "/Info " + std::to_string(pdf.Add(info)) + " 0 R";
  std::string kids;
  for (const TestPage& page : pages) {
    const int stream = pdf.Add("<< /Length " + std::to_string(page.content.size()) + " >>\nstream\n" +
                               page.content + "\nendstream");
    const int number = pdf.Add("<< /Type /Page /Parent " + std::to_string(root) + " 0 R /MediaBox [" + page.box +
                               "] /Contents " + std::to_string(stream) + " 0 R " + page.extra + " >>");
    kids += std::to_string(number) + " 0 R ";
  }
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R " + catalogExtra + " >>");
  // The page tree can be written only now, since the kids' numbers are known after the loop.
  pdf.Set(root, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  return pdf.Build(catalog, trailerExtra);
}

// `formPage` indexes the reserved pages unchecked and must lie in 0 to pageCount - 1. The Square
// is listed in the page's annotations but not among the form's fields.
std::string FormPdf(int pageCount, int formPage, const std::string& trailerExtra) {
  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int root = pdf.Reserve();
  const int acroform = pdf.Reserve();
  std::vector<int> pages;
  // Pages are reserved before the widgets, because each widget names its page in /P while the page
  // lists the widgets in /Annots.
  for (int i = 0; i < pageCount; ++i) pages.push_back(pdf.Reserve());
  const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const std::string page = std::to_string(pages[formPage]);
  const int text = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /F 4 /P " + page +
                           " 0 R /Rect [100 650 300 680] /DA (/Helv 10 Tf 0 g) /Tabula << /DSName (AGE) >> >>");
  const int sig = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /F 4 /P " + page +
                          " 0 R /Rect [320 650 500 700] >>");
  // The box is as large as the annotation's rectangle, so the appearance is drawn unscaled. Green
  // 0.8 becomes 0.8 * 255 = 204 in the pixel tests.
  const std::string squareAp = "0 0.8 0 rg 0 0 100 100 re f";
  const int ap = pdf.Add("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length " +
                         std::to_string(squareAp.size()) + " >>\nstream\n" + squareAp + "\nendstream");
  const int square = pdf.Add("<< /Type /Annot /Subtype /Square /F 4 /P " + page +
                             " 0 R /Rect [100 300 200 400] /C [0 0.8 0] /AP << /N " + std::to_string(ap) + " 0 R >> >>");
  const std::string content = kShapes;
  std::string kids;
  for (int i = 0; i < pageCount; ++i) {
    const int stream =
        pdf.Add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const std::string annots = i == formPage ? "/Annots [" + std::to_string(text) + " 0 R " + std::to_string(sig) +
                                                   " 0 R " + std::to_string(square) + " 0 R]"
                                             : std::string();
    pdf.Set(pages[i], "<< /Type /Page /Parent " + std::to_string(root) +
                          " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(stream) + " 0 R " + annots + " >>");
    kids += std::to_string(pages[i]) + " 0 R ";
  }
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R /AcroForm " + std::to_string(acroform) +
                       " 0 R >>");
  pdf.Set(root, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
  pdf.Set(acroform, "<< /Fields [" + std::to_string(text) + " 0 R " + std::to_string(sig) +
                        " 0 R] /DR << /Font << /Helv " + std::to_string(font) + " 0 R >> >> /DA (/Helv 0 Tf 0 g) >>");
  return pdf.Build(catalog, trailerExtra);
}

void CanvasTest::SetUp() {
  ReaderTestBase::SetUp();
  reader = std::make_unique<RecordingReader>();
  frame.reader = reader.get();
  VellumSetModuleCalls({});
  VellumSetPrintHook(nullptr);
}

void CanvasTest::TearDown() {
  // The canvases are destroyed while the reader still exists; events they left posted are then
  // delivered before the reader goes.
  canvases.clear();
  QCoreApplication::sendPostedEvents();
  VellumSetModuleCalls({});
  VellumSetPrintHook(nullptr);
  reader.reset();
  ReaderTestBase::TearDown();
}

CRF_Document* CanvasTest::Open(const std::string& bytes, const QString& name) {
  // The path is kept so that a test can give the same file to another program.
  path = Path(name);
  if (!WriteFile(path, bytes)) return nullptr;
  document = reader->OpenDocument(Wide(path), 0);
  return document;
}

VellumPDFView* CanvasTest::Attach(CRF_Document* doc, int width, int height, VellumPDFView* source) {
  canvases.push_back(std::make_unique<VellumPDFView>());
  VellumPDFView* view = canvases.back().get();
  view->resize(width, height);
  view->SetDocument(&frame, doc, source);
  // The first canvas becomes the frame's current view; later ones leave it as it is.
  if (!frame.view) frame.view = view;
  view->show();
  return view;
}

// Grabbing paints the widget synchronously, so tests also call this just to bring the pages'
// visibility up to date.
QImage CanvasTest::Grab(VellumPDFView* view) { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }
