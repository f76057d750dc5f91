// Printing without a printer: page placement in printer pixels, the typed
// page list and the printer status texts.
#include <gtest/gtest.h>

#include <vector>

#include "app/viewer/vellum_print_job.h"
#include "app/viewer/vellum_print_layer.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

struct LayoutCase {
  const char* name;
  float paperW, paperH, pageW, pageH;
  bool fit, centre;
  VellumPrintRect printable;
  VellumPrintRect output;
  int lastBandRows;
};

class PrintLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Expected rectangles worked by hand at 600 dpi: margin round(0.2 * 600) = 120.
const LayoutCase kLayouts[] = {
    // Letter on Letter, fit and centre: x = 4860 / 5100 < y = 6360 / 6600, so
    // 4860 wide, round(6600 * x) = 6289 high, moved down by (6360 - 6289) / 2 = 35.
    {"LetterFitCentre", 8.5f, 11, 8.5f, 11, true, true, {120, 120, 4980, 6480}, {120, 155, 4980, 6444}, 145},
    // 10 x 14 inch page at actual size, no centre: top left of the printable
    // area, full 6000 x 8400 size reaching beyond it.
    {"LargeActualTopLeft", 8.5f, 11, 10, 14, false, false, {120, 120, 4980, 6480}, {120, 120, 6120, 8520}, 208},
    // Same with centre: larger in both directions, so still the top left.
    {"LargeActualCentre", 8.5f, 11, 10, 14, false, true, {120, 120, 4980, 6480}, {120, 120, 6120, 8520}, 208},
    // 4 x 5 inch page at actual size, centred: (4860 - 2400) / 2 = 1230 and
    // (6360 - 3000) / 2 = 1680.
    {"SmallActualCentre", 8.5f, 11, 4, 5, false, true, {120, 120, 4980, 6480}, {1350, 1800, 3750, 4800}, 184},
    // Landscape Letter page on portrait paper, fit: x = 4860 / 6600 < y =
    // 6360 / 5100, so 4860 wide, round(5100 * x) = 3755 high, down by 1302.
    {"WidePageOnPortrait", 8.5f, 11, 11, 8.5f, true, true, {120, 120, 4980, 6480}, {120, 1422, 4980, 5177}, 171},
    // Tall narrow page, fit without centre: x = 4860 / 1200 > y = 6360 / 6600,
    // so round(1200 * y) = 1156 wide, 6360 high, at the top left.
    {"NarrowFitNoCentre", 8.5f, 11, 2, 11, true, false, {120, 120, 4980, 6480}, {120, 120, 1276, 6480}, 216},
};

TEST_P(PrintLayoutTest, PlacesThePageOnThePaper) {
  const LayoutCase& c = GetParam();
  PrintJob job;
  job.dpiX = job.dpiY = 600;
  job.paperWidth = c.paperW;
  job.paperHeight = c.paperH;
  job.pageWidth = c.pageW;
  job.pageHeight = c.pageH;
  job.fit = c.fit;
  job.centre = c.centre;
  job.ComputeLayout();
  EXPECT_EQ(job.paperRect, (VellumPrintRect{0, 0, VellumPrintRound(600 * c.paperW), VellumPrintRound(600 * c.paperH)}));
  EXPECT_EQ(job.printableRect, c.printable);
  EXPECT_EQ(job.outputRect, c.output);
  if (!c.fit) {
    EXPECT_FLOAT_EQ(job.scale, 1.0f);
  }
  // Bands of 256 rows cover the output exactly, the last one shorter.
  int rows = 0;
  int last = 0;
  for (int t = 0; job.BandRows(t) > 0; t += PrintJob::kBandRows) {
    last = job.BandRows(t);
    if (t + PrintJob::kBandRows < job.outputRect.Height()) {
      EXPECT_EQ(last, 256);
    }
    rows += last;
  }
  EXPECT_EQ(rows, job.outputRect.Height());
  EXPECT_EQ(last, c.lastBandRows);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrintLayout, ZeroSizedPageNeitherDividesByZeroNorPrints) {
  PrintJob job;
  job.dpiX = job.dpiY = 300;
  job.paperWidth = 8.27f;
  job.paperHeight = 11.69f;
  job.ComputeLayout();
  EXPECT_EQ(job.outputRect.Height(), 0);
  EXPECT_EQ(job.BandRows(0), 0);
}

std::vector<int> Vec(const vl_array<int>& a) { return std::vector<int>(a.begin(), a.end()); }

struct ListCase {
  const char* name;
  int choice;
  const char* text;
  int current;
  int pageCount;
  int subset;
  int copies;
  std::vector<int> expected;
};

class PageListTest : public vl_engine_test, public ::testing::WithParamInterface<ListCase> {};

const ListCase kLists[] = {
    {"RangesAndNumbers", VELLUM_PAGES_RANGE, "1,3,5-8", 0, 10, VELLUM_SUBSET_ALL, 1, {1, 3, 5, 6, 7, 8}},
    {"DescendingRangeGivesNothing", VELLUM_PAGES_RANGE, "8-5", 0, 10, VELLUM_SUBSET_ALL, 1, {}},
    {"LeadingHyphenStartsAtZero", VELLUM_PAGES_RANGE, "-3", 0, 10, VELLUM_SUBSET_ALL, 1, {0, 1, 2, 3}},
    {"TrailingLetterIgnored", VELLUM_PAGES_RANGE, "2x", 0, 10, VELLUM_SUBSET_ALL, 1, {2}},
    {"LoneLetterIsZero", VELLUM_PAGES_RANGE, "a", 0, 10, VELLUM_SUBSET_ALL, 1, {0}},
    {"SecondHyphenEndsTheRange", VELLUM_PAGES_RANGE, "1-3-5", 0, 10, VELLUM_SUBSET_ALL, 1, {1, 2, 3}},
    {"OrderAndDuplicatesStay", VELLUM_PAGES_RANGE, "3,1,1", 0, 10, VELLUM_SUBSET_ALL, 1, {3, 1, 1}},
    {"EmptyPiecesSkipped", VELLUM_PAGES_RANGE, ",,2,,", 0, 10, VELLUM_SUBSET_ALL, 1, {2}},
    {"SpacesAndEvenSubset", VELLUM_PAGES_RANGE, "2, 4 - 6 ,9", 0, 10, VELLUM_SUBSET_EVEN, 1, {2, 4, 6}},
    {"OddSubsetOfRange", VELLUM_PAGES_RANGE, "-3", 0, 10, VELLUM_SUBSET_ODD, 1, {1, 3}},
    {"EvenSubsetKeepsZero", VELLUM_PAGES_RANGE, "-3", 0, 10, VELLUM_SUBSET_EVEN, 1, {0, 2}},
    {"CurrentOddOnPageTwo", VELLUM_PAGES_CURRENT, "", 1, 10, VELLUM_SUBSET_ODD, 1, {}},
    {"CurrentPage", VELLUM_PAGES_CURRENT, "", 4, 10, VELLUM_SUBSET_ALL, 1, {5}},
    {"AllPages", VELLUM_PAGES_ALL, "", 0, 4, VELLUM_SUBSET_ALL, 1, {1, 2, 3, 4}},
    {"AllOddPages", VELLUM_PAGES_ALL, "", 0, 5, VELLUM_SUBSET_ODD, 1, {1, 3, 5}},
    // Copies repeat the whole list, never the square of the count.
    {"TwoCopies", VELLUM_PAGES_RANGE, "1-3", 0, 10, VELLUM_SUBSET_ALL, 2, {1, 2, 3, 1, 2, 3}},
    {"NoCopies", VELLUM_PAGES_ALL, "", 0, 3, VELLUM_SUBSET_ALL, 0, {}},
    // An end beyond the integer range is clamped to the page count.
    {"HugeRangeEnd", VELLUM_PAGES_RANGE, "1-9999999999", 0, 3, VELLUM_SUBSET_ALL, 1, {1, 2, 3}},
    {"HugeRangeStart", VELLUM_PAGES_RANGE, "9999999999-9999999999", 0, 3, VELLUM_SUBSET_ALL, 1, {}},
    // A single number past the count stays for the job to skip.
    {"NumberPastTheCountStays", VELLUM_PAGES_RANGE, "7", 0, 3, VELLUM_SUBSET_ALL, 1, {7}},
};

TEST_P(PageListTest, BuildsTheListToPrint) {
  const ListCase& c = GetParam();
  vl_array<int> out;
  VellumBuildPageList(c.choice, QString::fromUtf8(c.text), c.current, c.pageCount, c.subset, c.copies, out);
  EXPECT_EQ(Vec(out), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageListTest, ::testing::ValuesIn(kLists),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrinterStatusText, JoinsTheSetBitsInTableOrder) {
  EXPECT_EQ(VellumPrinterStatusText(0), "Ready");
  EXPECT_EQ(VellumPrinterStatusText(VELLUM_PRINTER_BUSY | VELLUM_PRINTER_PRINTING), "Busy,Printing");
  EXPECT_EQ(VellumPrinterStatusText(VELLUM_PRINTER_PAUSED | VELLUM_PRINTER_OFFLINE), "OffLine,Paused");
  EXPECT_EQ(VellumPrinterStatusText(VELLUM_PRINTER_ERROR), "Error");
}

TEST(PrinterStatusText, QtPrinterStatesMapToStatusTexts) {
  EXPECT_EQ(VellumPrinterStatusText(VellumPrinterStatusBits(QPrinter::Idle, true)), "Ready");
  EXPECT_EQ(VellumPrinterStatusText(VellumPrinterStatusBits(QPrinter::Active, true)), "Printing");
  EXPECT_EQ(VellumPrinterStatusText(VellumPrinterStatusBits(QPrinter::Aborted, true)), "Error");
  EXPECT_EQ(VellumPrinterStatusText(VellumPrinterStatusBits(QPrinter::Error, false)), "Error,OffLine");
  EXPECT_EQ(VellumPrinterStatusText(VellumPrinterStatusBits(QPrinter::Idle, false)), "OffLine");
}

}  // namespace
