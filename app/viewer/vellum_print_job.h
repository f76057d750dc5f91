// Printing: the placement of one page on the printer's paper, the page list
// typed into the print dialog, and the printer status texts. All in printer
// pixels or 1-based page numbers; nothing here touches a printer.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_matrix.h"

class CRF_Document;
class CRF_PageAnnotList;
class CRF_Reader;
class QObject;
class VellumPrintDevice;
class pdf_page;
class vl_render_device;

// One page as it prints and previews: the watermark under everything, the
// page contents, annotations other than widgets when asked for (printing
// ones only), the widgets, then a cover over every masked field. `matrix`
// maps the page onto the device; `left`, `top`, `width`, `height` give the
// page rectangle in device pixels.
void VellumComposePage(CRF_Reader* reader, CRF_Document* document, CRF_PageAnnotList* list,
                       vl_render_device* device, const vl_matrix& matrix, int left, int top, int width, int height,
                       bool annotations);

// Left, top, right, bottom; right and bottom are one past the last pixel.
struct VellumPrintRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const VellumPrintRect&) const = default;
};

class PrintJob {
 public:
  // Rows of one band: a page goes to the printer as strips of this height.
  static constexpr int kBandRows = 256;

  // Printer resolution (pixels per inch across and down).
  int dpiX = 0;
  int dpiY = 0;
  bool centre = true;
  bool annotations = false;
  bool richText = false;
  bool fit = true;
  float paperWidth = 0;  // inches
  float paperHeight = 0;
  float pageWidth = 0;  // inches, of the page being printed
  float pageHeight = 0;
  float scale = 1;
  VellumPrintRect paperRect;
  VellumPrintRect printableRect;
  VellumPrintRect outputRect;

  CRF_Reader* reader = nullptr;
  CRF_Document* document = nullptr;
  // The printer the rich-text fields go to, one document each (through the
  // print layer's printer source).
  QString printerName;
  // 1-based page numbers in printing order; numbers outside the document
  // are skipped.
  vl_array<int> pageList;
  // Receives the progress and end events; may be null.
  QObject* progress = nullptr;
  // Set by the GUI thread, read before each page.
  std::atomic<bool> cancel{false};
  uint32_t lastJobStatus = 0;

  // Places the current page on the paper from the fields above.
  void ComputeLayout();
  // Loads the listed pages and their annotations, and with rich text the
  // fields to print; on the GUI thread, before the job starts, since the
  // job thread only reads the document.
  void LoadPages();
  // The whole job onto `device`; false when it refuses the document.
  bool Run(VellumPrintDevice& device);
  // One page into the open device page, in bands.
  void PrintPage(CRF_PageAnnotList* list, VellumPrintDevice& device);
  // The rich-text fields' values (collected by LoadPages), each as a
  // document of its own on A4; a cancel stops before the next field.
  void PrintRichText();
  // The rich-text fields' values to print, masked fields left out.
  QList<QVariantMap> richTextFields;
  // Rows of the band that starts at `top` of the output (0 past the end).
  int BandRows(int top) const;
};

// x + 0.5 truncated, as the layout rounds.
int VellumPrintRound(double x);

// A page of the given pixel size placed in the printable area, for the print
// job and its preview alike: fit scales it into the area keeping its shape,
// else it keeps its size; centre centres what is smaller than the area, the
// rest starts at its top left. `scale` receives the factor (0 for a page
// without area under fit, which then places nothing).
VellumPrintRect VellumPlacePage(const VellumPrintRect& printable, int width, int height, bool fit, bool centre,
                                float& scale);

// The typed page text: pieces cut at commas, "a-b" an ascending range, any
// other piece one number (leading digits, optional sign, none gives 0).
// Range ends are clamped to the page count first, so an end beyond the
// integer range costs nothing; numbers outside 1 ... N stay for the job to
// skip. Appends to `out`.
void VellumParsePageRange(const QString& text, int pageCount, vl_array<int>& out);

enum VellumPageSubset : int { VELLUM_SUBSET_ALL = 0, VELLUM_SUBSET_ODD = 1, VELLUM_SUBSET_EVEN = 2 };
enum VellumPageChoice : int { VELLUM_PAGES_ALL = 0, VELLUM_PAGES_CURRENT = 1, VELLUM_PAGES_RANGE = 2 };

// The list to print: the chosen pages, kept by the subset (order and
// duplicates stay), repeated once per copy. The printer's own copy count
// stays 1, so copies are made here only.
void VellumBuildPageList(int choice, const QString& rangeText, int currentPage, int pageCount, int subset,
                         int copies, vl_array<int>& out);

// Printer status bits, as the spooler numbers them.
enum VellumPrinterStatus : uint32_t {
  VELLUM_PRINTER_PAUSED = 0x1,
  VELLUM_PRINTER_ERROR = 0x2,
  VELLUM_PRINTER_OFFLINE = 0x80,
  VELLUM_PRINTER_BUSY = 0x200,
  VELLUM_PRINTER_PRINTING = 0x400,
};

// "Ready" without bits, else the set bits' texts joined by commas.
QString VellumPrinterStatusText(uint32_t status);
