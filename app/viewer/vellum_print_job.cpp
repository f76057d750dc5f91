/*
 * Turns a list of page numbers into printed sheets, and also builds that list, the page placement
 * and the printer status text. LoadPages gathers annotations and rich-text values, then Run opens
 * the device job, reads its resolution and paper size, and passes each usable page to PrintPage.
 * There the page is laid out in device pixels and composed in horizontal bands, so no bitmap of
 * the whole page is needed. The document's renderLock is held while a page is parsed or composed.
 * Page numbers in the list start at 1, while GetPageAnnotList takes them from 0. Rich-text fields
 * follow as print jobs of their own.
 */
#include "app/viewer/vellum_print_job.h"

#include <QCoreApplication>
#include <QImage>
#include <QMutexLocker>
#include <QPrinter>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "app/viewer/vellum_events.h"
#include "app/viewer/vellum_print_layer.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"
#include "reader/framework/app/imaging/rf_draw_helpers.h"
#include "reader/framework/document/rf_document.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"

// Adding 0.5 and truncating rounds non-negative halves up, so 2.5 gives 3. Negative input moves
// toward zero, -1.2 giving 0, so this suits sizes rather than signed coordinates.
int VellumPrintRound(double x) { return static_cast<int>(x + 0.5); }

// Converts inches to device pixels, so the resolution, paper size and page size must be set before
// the call. At 600 dpi, paper of 8.5 by 11 inches gives 5100 x 6600; the margin of 0.2 inch is 120
// pixels on each side, leaving 4860 x 6360 printable.
void PrintJob::ComputeLayout() {
  paperRect = {0, 0, VellumPrintRound(dpiX * static_cast<double>(paperWidth)),
               VellumPrintRound(dpiY * static_cast<double>(paperHeight))};
  const int mx = VellumPrintRound(0.2 * dpiX);
  const int my = VellumPrintRound(0.2 * dpiY);
  printableRect = {paperRect.left + mx, paperRect.top + my, paperRect.right - mx, paperRect.bottom - my};
  const int gw = VellumPrintRound(dpiX * static_cast<double>(pageWidth));
  const int gh = VellumPrintRound(dpiY * static_cast<double>(pageHeight));
  outputRect = VellumPlacePage(printableRect, gw, gh, fit, centre, scale);
}

// Places a page of gw x gh pixels in the printable area and reports the scale used. Fitting 5100 x
// 6600 into 4860 x 6360 compares 0.953 with 0.964 and takes the smaller, giving 4860 x 6289.
// Centring then moves the top down by 71 / 2 = 35 pixels.
VellumPrintRect VellumPlacePage(const VellumPrintRect& printable, int gw, int gh, bool fit, bool centre,
                                float& scale) {
  const int freeW = printable.Width();
  const int freeH = printable.Height();
  int width = gw;
  int height = gh;
  int left = printable.left;
  int top = printable.top;
  if (fit) {
    if (gw <= 0 || gh <= 0) {
      // A page without area prints nothing.
      scale = 0;
      return {left, top, left, top};
    }
    const float x = static_cast<float>(freeW) / static_cast<float>(gw);
    const float y = static_cast<float>(freeH) / static_cast<float>(gh);
    // The smaller ratio wins, so the other side cannot overflow. The limiting side takes the free
    // size directly, which keeps rounding from leaving it a pixel short or long.
    if (x > y) {
      scale = y;
      width = VellumPrintRound(gw * static_cast<double>(y));
      height = freeH;
    } else {
      scale = x;
      width = freeW;
      height = VellumPrintRound(gh * static_cast<double>(x));
    }
    if (centre) {
      left += (freeW - width) / 2;
      top += (freeH - height) / 2;
    }
  } else {
    scale = 1;
    if (centre) {
      // A page larger than the free space keeps the printable left or top edge and runs past the
      // opposite one; centring it would give a negative offset.
      if (gw < freeW) left += (freeW - gw) / 2;
      if (gh < freeH) top += (freeH - gh) / 2;
    }
  }
  return {left, top, left + width, top + height};
}

// Gives a full band except at the bottom, where only the remaining rows count. A start outside the
// page gives 0.
int PrintJob::BandRows(int top) const {
  const int height = outputRect.Height();
  if (top < 0 || top >= height) return 0;
  return std::min(kBandRows, height - top);
}

namespace {

int RoundAway(float v) { return static_cast<int>(std::lround(v)); }

// Paints over the widgets of masked fields, so it has to run after the page and its fields are
// drawn. The matrix must be the one used for drawing, or the covers miss the values.
void CoverMaskedFields(CRF_Reader* reader, CRF_PageAnnotList* list, vl_render_device* device,
                       const vl_matrix& matrix) {
  if (!reader) return;
  for (CRF_Annot* annot : list->GetAnnots()) {
    auto* widget = dynamic_cast<CRF_Widget*>(annot);
    // Bit 4 must be set and bit 2 clear. In PDF annotation flags these are Print and Hidden, so
    // widgets that do not print get no cover.
    if (!widget || (widget->GetFlags() & 6) != 4) continue;
    pdf_formfield* field = widget->GetFormField();
    if (!field || !reader->IsMaskedField(field)) continue;
    vl_float_rect rect;
    widget->GetRect(rect);
    matrix.transform_rect(rect);
    // The transform can flip an axis, as PDF y runs upward and bitmap rows run downward, so the
    // edges are sorted before rounding.
    const int l = RoundAway(std::min(rect.left, rect.right)), r = RoundAway(std::max(rect.left, rect.right));
    const int t = RoundAway(std::min(rect.top, rect.bottom)), b = RoundAway(std::max(rect.top, rect.bottom));
    if (r <= l || b <= t) continue;
    // The tile takes precedence over the plain colour. The colour has its lowest and third bytes
    // swapped and full alpha added: 0x112233 becomes 0xFF332211.
    if (reader->maskTile)
      RF_DrawBitmap(device, l, t, r - l, b - t, 0, reader->maskTile);
    else
      device->fill_rect(vl_rect(l, t, r, b), 0xFF000000u | ((reader->maskColor & 0xFF) << 16) |
                                                 (reader->maskColor & 0xFF00) | ((reader->maskColor >> 16) & 0xFF));
  }
}

bool IsSpace(QChar c) { return c.isSpace(); }

QStringView Trimmed(QStringView text) {
  int begin = 0;
  int end = static_cast<int>(text.size());
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  // The result is a view into the caller's text, not a copy, and must not outlive it.
  return text.mid(begin, end - begin);
}

// Leading digits with an optional sign; none gives 0; saturates at the int
// range instead of overflowing.
int ToInt(QStringView text) {
  int i = 0;
  const int n = static_cast<int>(text.size());
  while (i < n && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  long long value = 0;
  for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i].unicode() - u'0');
    // Capping at every digit keeps the next multiplication by 10 within long long, however long
    // the input. The cap is one above INT_MAX so that INT_MIN can still be reached after negation.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

// Takes no lock itself; PrintPage calls it with renderLock held. The drawing order matters:
// watermark, page content with annotations, then the covers of masked fields.
void VellumComposePage(CRF_Reader* reader, CRF_Document* document, CRF_PageAnnotList* list,
                       vl_render_device* device, const vl_matrix& matrix, int left, int top, int width, int height,
                       bool annotations) {
  pdf_page* page = list ? list->GetPage() : nullptr;
  if (!page || !device) return;
  // The printed page shows every value: appearances left for a paint are built.
  if (CRF_InterForm* form = document ? document->GetInterForm(0) : nullptr) form->BuildDeferredAppearances();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  const int status = pdf ? pdf->get_file_status() : 0;
  vl_dib* watermark = nullptr;
  // Status 2 is tested first, so its watermark wins even when the reader's isNA is set.
  if (reader && status == 2)
    watermark = reader->voidWatermark;
  else if (reader && (reader->isNA || status == 1))
    watermark = reader->naWatermark;
  if (watermark) {
    // The lengths of the matrix's two axis vectors give the scale even when the page is rotated. A
    // mark 400 pixels wide at scale 4 becomes 400 * 4 * 0.75 = 1200 pixels.
    const double hs = std::hypot(matrix.a, matrix.b), vs = std::hypot(matrix.c, matrix.d);
    const int w = static_cast<int>(watermark->width * hs * 0.75);
    const int h = static_cast<int>(watermark->height * vs * 0.75);
    if (w >= 1 && h >= 1) {
      vl_dib_holder stretched(watermark->stretch_to(w, h));
      // Multiply: the mark darkens only what the page leaves white.
      if (stretched) RF_DrawBitmap(device, left, top, width, height, 1, stretched.get());
    }
  }
  if (page->parse_state == 0) page->parse_content();
  pdf_render_context context(page);
  if (!context.append_layer(page, &matrix)) return;
  pdf_annotlist annots(page);
  // This pass depends on the caller's choice; the one below, which differs only in its sixth
  // argument, runs for every page.
  if (annotations) annots.display_pass(page, nullptr, &context, true, &matrix, false, nullptr, nullptr);
  annots.display_pass(page, nullptr, &context, true, &matrix, true, nullptr, nullptr);
  pdf_progressive_renderer renderer;
  renderer.start(&context, device, nullptr, false);
  while (renderer.state == pdf_progressive_renderer::state_to_be_continued) renderer.continue_render(nullptr);
  list->LoadAnnots();
  CoverMaskedFields(reader, list, device, matrix);
}

namespace {

// A form's rich text reaches no file or other resource outside itself.
class RichTextDocument : public QTextDocument {
 protected:
  QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

QList<QVariantMap> RichTextFields(CRF_Reader* reader, CRF_Document* document) {
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  if (!form) return {};
  QList<QVariantMap> fields = form->GetFieldValueMap();
  pdf_interform* pdfForm = form->GetPDFInterForm();
  // A masked value must not reach paper, in the page covers or here.
  for (int i = static_cast<int>(fields.size()) - 1; i >= 0; --i) {
    const std::u16string name = fields[i].value(QStringLiteral("full_name")).toString().toStdU16String();
    pdf_formfield* field =
        pdfForm ? pdfForm->get_field(0, vl_widestring::construct(name.data(), static_cast<int32_t>(name.size())))
                : nullptr;
    // Walking from the last index down means a removal shifts only entries already checked.
    if (reader && field && reader->IsMaskedField(field)) fields.removeAt(i);
  }
  return fields;
}

}  // namespace

// Must run before Run when rich text is wanted, since PrintRichText reads the values gathered
// here. Numbers outside the document are skipped, just as Run skips them.
void PrintJob::LoadPages() {
  if (!document) return;
  if (richText) richTextFields = RichTextFields(reader, document);
  for (int p : pageList) {
    if (p < 1 || p > document->GetPageCount()) continue;
    CRF_PageAnnotList* list = document->GetPageAnnotList(p - 1);
    if (list && list->GetPage()) list->LoadAnnots();
  }
}

// Returns false only when the device document cannot be started; skipped pages or a cancel still
// give true. Both exits post the end event, without which the progress dialog would not be told to
// close.
bool PrintJob::Run(VellumPrintDevice& device) {
  cancel = false;
  lastJobStatus = 0;
  const int count = pageList.get_size();
  if (progress) VellumPostEvent(progress, new ProgressEvent(0, count));
  QString name;
  if (document) {
    const vl_widestring& from = !document->fileURL.is_empty() ? document->fileURL : document->path;
    name = QString::fromUtf16(reinterpret_cast<const char16_t*>(from.c_str()), from.get_length());
  }
  if (!device.StartDocument(name)) {
    if (progress) VellumPostEvent(progress, new EndDialogEvent());
    return false;
  }
  dpiX = device.DpiX();
  dpiY = device.DpiY();
  paperWidth = static_cast<float>(device.PaperWidth());
  paperHeight = static_cast<float>(device.PaperHeight());
  for (int i = 0; i < count && !cancel; ++i) {
    const int p = pageList[i] - 1;
    if (!document || p < 0 || p >= document->GetPageCount()) continue;
    CRF_PageAnnotList* list = document->GetPageAnnotList(p);
    if (!list || !list->GetPage()) continue;
    if (!device.StartPage()) continue;
    if (progress) VellumPostEvent(progress, new ProgressEvent(i, count));
    PrintPage(list, device);
    device.EndPage();
    uint32_t status = 0;
    if (device.JobStatus(status)) {
      // The first non-zero status only becomes the baseline; later ones are tested when they
      // differ from it. With 0x10 followed by 0x12, the second has the error bit 0x2 and ends the
      // loop.
      if (lastJobStatus == 0) {
        lastJobStatus = status;
      } else if (status != lastJobStatus) {
        // Error, deleting or deleted: stop after this page.
        if (status & (0x2 | 0x4 | 0x100)) {
          // Leaving here does not set cancel, so EndDocument and any requested rich text still
          // run.
          lastJobStatus = 0;
          break;
        }
        lastJobStatus = status;
      }
    }
  }
  device.EndDocument();
  // The rich-text fields print while the progress dialog still shows, so
  // closing it cancels them too; it ends once everything is done.
  if (richText && !cancel) PrintRichText();
  if (progress) VellumPostEvent(progress, new EndDialogEvent());
  return true;
}

// Each field gets a fresh printer and thus its own job, named after alt_name. Copies exist only as
// repeated page numbers in pageList, so they do not multiply these fields.
void PrintJob::PrintRichText() {
  const int count = static_cast<int>(richTextFields.size());
  if (count == 0) return;
  if (progress) VellumPostEvent(progress, new ProgressEvent(0, count));
  for (int i = 0; i < count && !cancel; ++i) {
    const QVariantMap& field = richTextFields[i];
    const QString altName = field.value(QStringLiteral("alt_name")).toString();
    const QString value = field.value(QStringLiteral("value")).toString();
    const int points = static_cast<int>(field.value(QStringLiteral("font_size")).toFloat());
    if (progress) VellumPostEvent(progress, new ProgressEvent(i, count));
    std::unique_ptr<QPrinter> printer = VellumGetPrinterSource().MakePrinter(printerName);
    if (!printer) return;
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setDocName(altName);
    printer->setCopyCount(1);
    RichTextDocument text;
    // An automatic size (0) keeps the default point size.
    QFont font(QStringLiteral("Helvetica"));
    // The size was truncated to whole points, so 10.5 prints at 10 and anything below 1 counts as
    // automatic.
    if (points >= 1) font.setPointSize(points);
    text.setDefaultFont(font);
    RF_SetRichTextHtml(text, value, field.value(QStringLiteral("full_name")).toString());
    text.print(printer.get());
  }
}

// Page sizes are in points, 72 to the inch. A page without area returns before drawing, yet Run
// has already started its sheet and still ends it.
void PrintJob::PrintPage(CRF_PageAnnotList* list, VellumPrintDevice& device) {
  pdf_page* page = list->GetPage();
  pageWidth = page->width / 72.0f;
  pageHeight = page->height / 72.0f;
  ComputeLayout();
  const int width = outputRect.Width();
  const int height = outputRect.Height();
  if (width <= 0 || height <= 0) return;
  {
    QMutexLocker guard(&document->renderLock);
    if (page->parse_state == 0) page->parse_content();
  }
  vl_matrix display;
  page->get_display_matrix(display, 0, 0, width, height, 0);
  for (int t = 0; t < height; t += kBandRows) {
    // The lock is taken anew for each band, so the canvas can paint between bands instead of
    // waiting for the whole page.
    const int rows = BandRows(t);
    vl_dib band;
    if (!band.create(width, rows, VL_DIB_RGB32)) return;
    band.clear(0xFFFFFFFF);
    {
      // The canvas may repaint the same document meanwhile.
      QMutexLocker guard(&document->renderLock);
      vl_render_device target;
      if (!target.attach(&band, 0, 0, nullptr, false)) return;
      // The band's bitmap is the device clip: objects wholly outside it are
      // skipped by the renderer.
      vl_matrix shifted = display;
      // Moves page row t to row 0 of the band: with a band starting at row 1000, page row 1030
      // lands on row 30. The watermark's top of -t follows the same shift.
      shifted.f -= static_cast<float>(t);
      VellumComposePage(reader, document, list, &target, shifted, 0, -t, width, height, annotations);
    }
    // QImage wraps the band's memory without copying it, so the band must stay alive until
    // DrawBand returns.
    const QImage image(band.get_buffer(), width, rows, band.pitch, QImage::Format_RGB32);
    device.DrawBand(image, outputRect.left, outputRect.top + t);
  }
}

// Order and duplicates are kept: "1-3,2" gives 1, 2, 3, 2. A reversed range such as "5-3" adds
// nothing, and neither does "7-", whose missing end reads as 0. Single numbers are not checked
// against the page count here; the job skips those out of range.
void VellumParsePageRange(const QString& text, int pageCount, vl_array<int>& out) {
  const QStringView all(text);
  int start = 0;
  while (true) {
    const int comma = static_cast<int>(all.indexOf(u',', start));
    const QStringView piece = all.mid(start, (comma < 0 ? all.size() : comma) - start);
    if (!piece.isEmpty()) {
      const int hyphen = static_cast<int>(piece.indexOf(u'-'));
      if (hyphen >= 0) {
        const int first = ToInt(Trimmed(piece.left(hyphen)));
        // Pages past the count would be skipped by the job anyway; clamping
        // bounds the expansion of an end such as 9999999999.
        const int last = std::min(ToInt(Trimmed(piece.mid(hyphen + 1))), std::max(pageCount, 0));
        // The wider counter can step past INT_MAX, where an int would overflow and the loop would
        // not end.
        for (long long p = first; p <= last; ++p) out.add(static_cast<int>(p));
      } else {
        out.add(ToInt(Trimmed(piece)));
      }
    }
    if (comma < 0) break;
    start = comma + 1;
  }
}

// Appends to out without clearing it. The subset tests the page number, not its place in the list,
// and copies repeat the whole sequence: "2-5" with odd pages and 2 copies gives 3, 5, 3, 5.
void VellumBuildPageList(int choice, const QString& rangeText, int currentPage, int pageCount, int subset,
                         int copies, vl_array<int>& out) {
  vl_array<int> pages;
  if (choice == VELLUM_PAGES_ALL) {
    for (int p = 1; p <= pageCount; ++p) pages.add(p);
  } else if (choice == VELLUM_PAGES_CURRENT) {
    // The current page counts from 0, the list from 1.
    pages.add(currentPage + 1);
  } else {
    VellumParsePageRange(rangeText, pageCount, pages);
  }
  vl_array<int> kept;
  for (int p : pages) {
    if (subset == VELLUM_SUBSET_ODD && p % 2 != 1) continue;
    if (subset == VELLUM_SUBSET_EVEN && (p & 1) != 0) continue;
    kept.add(p);
  }
  for (int c = 0; c < copies; ++c)
    for (int p : kept) out.add(p);
}

// Texts follow the table's order, not the bit values: 0x12 gives "Error,Lack paper". A status with
// none of the listed bits reads as Ready.
QString VellumPrinterStatusText(uint32_t status) {
  struct Bit {
    uint32_t bit;
    const char* text;
  };
  static constexpr Bit kBits[] = {
      {0x200, ",Busy"},
      {0x400000, ",Door in the open"},
      {0x2, ",Error"},
      {0x8000, ",Initializing"},
      {0x100, ",Active"},
      {0x20, ",Manual feed"},
      {0x40000, ",Toner has run out"},
      {0x1000, ",Not Available"},
      {0x80, ",OffLine"},
      {0x200000, ",Out Of Memory"},
      {0x800, ",The bin is full"},
      {0x80000, ",Unable to print this page"},
      {0x8, ",Card paper"},
      {0x10, ",Lack paper"},
      {0x40, ",Paper unknown problem"},
      {0x1, ",Paused"},
      {0x1000000, ",Power Saving Mode"},
      {0x400, ",Printing"},
      {0x4000, ",Printing Processing"},
      {0x800000, ",UNKNOWN"},
      {0x20000, ",Toner Low"},
      {0x2000, ",Waiting"},
      {0x10000, ",Warming"},
  };
  QString text;
  for (const Bit& b : kBits)
    if (status & b.bit) text += QCoreApplication::translate("printDialog", b.text);
  if (text.isEmpty()) return QCoreApplication::translate("printDialog", "Ready");
  // Drops the leading comma of the first text, so each translation must keep its one-character
  // separator. The comma is also part of the lookup key.
  return text.mid(1);
}
