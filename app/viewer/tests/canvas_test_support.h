// The page canvas tests' fixtures: small PDFs built here (a form page with a
// text field, a signature field and an annotation; pages of mixed sizes; a
// rotated page), a recording frame, and a canvas attached to a real reader.
#pragma once

#include <gtest/gtest.h>

// Before Qt: the writer's tables use the word "slots".
#include "engine/pdf/pdf_creator.h"

#include <QApplication>
#include <QImage>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/viewer/vellum_pdf_view.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/tests/doc_test_support.h"
#include "reader/framework/view/rf_pdf_frame.h"

// A frame that records what the canvas asks of it.
class RecordingFrame : public CRF_PdfFrame {
 public:
  CRF_Reader* GetReader() override { return reader; }
  CRF_DocView* GetCurrentDocView() override { return view; }
  QWidget* GetCurrentViewWidget() override { return view ? view->GetWidget() : nullptr; }
  QString GetFilePath() override { return QString(); }
  void RefreshCommands() override { log << QStringLiteral("RefreshCommands"); }
  int GetScrollBarPosition(bool vertical) override { return vertical ? verticalBar : horizontalBar; }
  void SetScrollBarValue(bool vertical, int value) override {
    log << QStringLiteral("SetScrollBarValue %1 %2").arg(vertical ? 1 : 0).arg(value);
  }
  void UpdateScrollBars() override { log << QStringLiteral("UpdateScrollBars"); }
  void OnPageChanged() override { log << QStringLiteral("OnPageChanged"); }
  bool IsFullScreen() override { return fullScreen; }
  void ShowDocumentTip(bool show) override { log << QStringLiteral("ShowDocumentTip %1").arg(show ? 1 : 0); }
  void SelectNavigationPanel(int kind) override { log << QStringLiteral("SelectNavigationPanel %1").arg(kind); }
  void ShowRichTextEditor(CRF_PageView*, CRF_Annot*) override { log << QStringLiteral("ShowRichTextEditor"); }
  void HideRichTextEditor() override { log << QStringLiteral("HideRichTextEditor"); }

  CRF_Reader* reader = nullptr;
  CRF_DocView* view = nullptr;
  int verticalBar = 0;
  int horizontalBar = 0;
  bool fullScreen = false;
  QStringList log;
};

// Shapes on a letter page: a blue square top left, a red diagonal, a green box.
inline const char* kShapes =
    "0 0 1 rg 72 648 72 72 re f 1 0 0 RG 4 w 100 100 m 500 700 l S 0 0.5 0 rg 300 200 150 90 re f";

// Pages of the given boxes and contents, with extra page entries, and an
// information dictionary when `info` is given.
struct TestPage {
  std::string box = "0 0 612 792";
  std::string content = kShapes;
  std::string extra;
};
// Without an information dictionary, page i is object 4 + 2i.
std::string PagesPdf(const std::vector<TestPage>& pages, const std::string& info = std::string(),
                     const std::string& catalogExtra = std::string());

// A form page: a text field "name" (with a data-specification name "AGE"),
// an unsigned signature field "sig" and a green Square annotation with an
// appearance, over the shapes; `pages` letter pages in all, the form on
// page `formPage`. The widget rectangles, in page space:
//   text field [100 650 300 680], signature [320 650 500 700],
//   square [100 300 200 400].
std::string FormPdf(int pages = 1, int formPage = 0, const std::string& trailerExtra = std::string());

// Rich text `depth` elements deep: a paragraph of spans around a bold
// "Zq7". Up to 256 levels the toolkit lays it out; deeper, or past 1 MiB
// (100,000 levels), a viewer shows its text only.
std::string NestedRichText(int depth);
// The depths a viewer of rich text is tried with: both limits passed
// (100,000 levels are past 1 MiB), one level past the depth limit, and the
// limit itself, the only one laid out.
struct NestedRichTextCase {
  int depth;
  bool laidOut;
};
inline constexpr NestedRichTextCase kNestedRichTextCases[] = {{100000, false}, {30000, false}, {257, false}, {256, true}};
// What the application logged so far.
QString AppLogText();
// After the rich text of field `name` was shown or printed, with the log as
// it was before in `logBefore`: the log said it went out as plain text
// exactly when it was not laid out and never held the value's "Zq7", and
// the field's `key` entry still holds `value` in an unmodified document.
void ExpectRichTextKept(CRF_Document* document, const char* name, const char* key, const std::string& value,
                        const QString& logBefore, bool laidOut);

class CanvasTest : public ReaderTestBase {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes and opens the bytes; null on failure.
  CRF_Document* Open(const std::string& bytes, const QString& name = QStringLiteral("canvas.pdf"));
  // A shown canvas of the size attached to the document (no source view).
  VellumPDFView* Attach(CRF_Document* doc, int width = 400, int height = 300, VellumPDFView* source = nullptr);
  // Paints the canvas and answers its pixels.
  QImage Grab(VellumPDFView* view);

  std::unique_ptr<RecordingReader> reader;
  RecordingFrame frame;
  std::vector<std::unique_ptr<VellumPDFView>> canvases;
  CRF_Document* document = nullptr;
  QString path;
};
