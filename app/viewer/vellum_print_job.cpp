#include "app/viewer/vellum_print_job.h"

#include <QCoreApplication>
#include <algorithm>
#include <climits>

int VellumPrintRound(double x) { return static_cast<int>(x + 0.5); }

void PrintJob::ComputeLayout() {
  paperRect = {0, 0, VellumPrintRound(dpiX * static_cast<double>(paperWidth)),
               VellumPrintRound(dpiY * static_cast<double>(paperHeight))};
  const int mx = VellumPrintRound(0.2 * dpiX);
  const int my = VellumPrintRound(0.2 * dpiY);
  printableRect = {paperRect.left + mx, paperRect.top + my, paperRect.right - mx, paperRect.bottom - my};
  const int gw = VellumPrintRound(dpiX * static_cast<double>(pageWidth));
  const int gh = VellumPrintRound(dpiY * static_cast<double>(pageHeight));
  const int freeW = printableRect.Width();
  const int freeH = printableRect.Height();
  int width = gw;
  int height = gh;
  int left = printableRect.left;
  int top = printableRect.top;
  if (fit) {
    if (gw <= 0 || gh <= 0) {
      // A page without area prints nothing.
      scale = 0;
      outputRect = {left, top, left, top};
      return;
    }
    const float x = static_cast<float>(freeW) / static_cast<float>(gw);
    const float y = static_cast<float>(freeH) / static_cast<float>(gh);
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
      if (gw < freeW) left += (freeW - gw) / 2;
      if (gh < freeH) top += (freeH - gh) / 2;
    }
  }
  outputRect = {left, top, left + width, top + height};
}

int PrintJob::BandRows(int top) const {
  const int height = outputRect.Height();
  if (top < 0 || top >= height) return 0;
  return std::min(kBandRows, height - top);
}

namespace {

bool IsSpace(QChar c) { return c.isSpace(); }

QStringView Trimmed(QStringView text) {
  int begin = 0;
  int end = static_cast<int>(text.size());
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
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
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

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
        for (long long p = first; p <= last; ++p) out.add(static_cast<int>(p));
      } else {
        out.add(ToInt(Trimmed(piece)));
      }
    }
    if (comma < 0) break;
    start = comma + 1;
  }
}

void VellumBuildPageList(int choice, const QString& rangeText, int currentPage, int pageCount, int subset,
                         int copies, vl_array<int>& out) {
  vl_array<int> pages;
  if (choice == VELLUM_PAGES_ALL) {
    for (int p = 1; p <= pageCount; ++p) pages.add(p);
  } else if (choice == VELLUM_PAGES_CURRENT) {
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
  return text.mid(1);
}
