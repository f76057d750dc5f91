// The seal font-size table, the drawn seal mask and its BMP bytes.
#include "app/controls/rf_seal_mask.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QtEndian>

#include <cmath>

namespace {

// Checks four functions against values written out by hand: the getter and the lookup for seal
// font sizes, the renderer that draws text as a two-colour image, and the encoder that turns that
// image into BMP bytes. The tests share nothing but this font name, and each builds its own image.
// The expected height holds for this font alone.
const QString kFont = QStringLiteral("DejaVu Sans");

TEST(SealFontSizes, ThirtyTwoEntriesInTableOrder) {
  const QStringList names_expected = {
      "8",     "9",      "10",     "11",     "12",     "14",     "16",     "18",
      "20",    "22",     "24",     "26",     "28",     "36",     "48",     "72",
      "Chuhao", "Xiaochu", "Yihao", "Xiaoyi", "Erhao", "Xiaoer", "Sanhao", "Xiaosan",
      "Sihao", "Xiaosi", "Wuhao",  "Xiaowu", "Liuhao", "Xiaoliu", "Qihao",  "Bahao"};
  // Sizes pair with the names by index: entry 26 is Wuhao with 10.5. Sizes repeat, such as 36 at
  // entries 13 and 17, so only a name identifies an entry.
  const QList<float> sizes_expected = {8,  9,  10, 11, 12, 14, 16,   18, 20,  22,  24,  26, 28, 36, 48, 72,
                                       42, 36, 26, 24, 22, 18, 16,   15, 14,  12,  10.5f, 9, 7.5f, 6.5f, 5.5f, 5};
  // One stale entry in each list shows that the call replaces the contents; appending would leave
  // 33 entries.
  QStringList names = {"left over"};
  QList<float> sizes = {1.0f};
  RF_GetSealFontSizes(names, sizes);
  EXPECT_EQ(names, names_expected);
  EXPECT_EQ(sizes, sizes_expected);
}

struct LookupCase {
  const char* name;
  bool found;
  // The value expected after the call; for a name that is not found, the untouched start value 18.
  float size;
};

class SealFontLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(SealFontLookup, FindsTheFirstEntryOrLeavesTheStartValue) {
  const LookupCase& c = GetParam();
  float size = 18.0f;  // the callers' start value
  EXPECT_EQ(RF_LookupSealFontSize(QString::fromUtf8(c.name), size), c.found);
  EXPECT_EQ(size, c.size);
}

// No matching case expects 18, so a lookup that found the name but did not write the size would
// fail. Case counts ("wuhao" misses), and "10.5" misses because it is a size, not a name.
INSTANTIATE_TEST_SUITE_P(Table, SealFontLookup,
                         testing::Values(LookupCase{"Wuhao", true, 10.5f}, LookupCase{"Erhao", true, 22.0f},
                                         LookupCase{"Xiaochu", true, 36.0f}, LookupCase{"72", true, 72.0f},
                                         LookupCase{"Bahao", true, 5.0f}, LookupCase{"wuhao", false, 18.0f},
                                         LookupCase{"Nohao", false, 18.0f}, LookupCase{"", false, 18.0f},
                                         LookupCase{"10.5", false, 18.0f}));

TEST(SealMask, EmptyTextGivesNullImageAndNoBmp) {
  const QImage image = RF_RenderSealMask(QString(), kFont, 18, Qt::black);
  EXPECT_TRUE(image.isNull());
  EXPECT_TRUE(RF_ImageToBmp(image).isEmpty());
}

TEST(SealMask, OneBitWhiteAndInkAt300Dpi) {
  // With the font missing, Qt would substitute another one and the height expected below would no
  // longer apply.
  ASSERT_TRUE(QFontDatabase().families().contains(kFont)) << "fonts-dejavu-core is not installed";
  const QImage image = RF_RenderSealMask(QStringLiteral("Tabula"), kFont, 18, QColor(Qt::black));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.format(), QImage::Format_Mono);
  ASSERT_EQ(image.colorCount(), 2);
  EXPECT_EQ(image.color(0), qRgb(255, 255, 255));
  EXPECT_EQ(image.color(1), qRgb(0, 0, 0));
  // 300 dots per inch / 0.0254 metres per inch = 11811.02, kept as a whole number.
  EXPECT_EQ(image.dotsPerMeterX(), 11811);
  EXPECT_EQ(image.dotsPerMeterY(), 11811);
  // 18 points at 300 dpi are 75 pixels to the em, whatever the screen's
  // DPI; DejaVu Sans's ascent plus descent is 1.164 em (87 pixels).
  EXPECT_NEAR(image.height(), 87, 3);
  EXPECT_GT(image.width(), 2 * image.height());
  // Ink inside, white all round the first column's top corner.
  int ink = 0;
  // Ink has index 1 and white index 0, so adding up the indexes counts the ink pixels.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += image.pixelIndex(x, y);
  // A blank mask fails the 5 percent floor, one with ink and background swapped the 50 percent
  // ceiling.
  EXPECT_GT(ink, image.width() * image.height() / 20);
  EXPECT_LT(ink, image.width() * image.height() / 2);
  EXPECT_EQ(image.pixelIndex(image.width() - 1, 0), 0);
  EXPECT_EQ(image.pixelIndex(image.width() - 1, image.height() - 1), 0);
}

TEST(SealMask, InkColourIsTheSecondEntry) {
  const QImage image = RF_RenderSealMask(QStringLiteral("Ink"), kFont, 12, QColor(200, 0, 0));
  ASSERT_EQ(image.colorCount(), 2);
  EXPECT_EQ(image.color(0), qRgb(255, 255, 255));
  EXPECT_EQ(image.color(1), qRgb(200, 0, 0));
}

TEST(SealMask, BmpIsAOneBitFileOfItsOwnLength) {
  const QImage image = RF_RenderSealMask(QStringLiteral("张三 Tabula"), kFont, 16, QColor(Qt::black));
  const QByteArray bmp = RF_ImageToBmp(image);
  // 14 bytes of file header + 40 of info header + 2 colour entries of 4 bytes = 62. Passing this
  // also keeps the reads below, which end at byte 46, inside the array.
  ASSERT_GT(bmp.size(), 62);
  // The BMP header read by hand: "BM", the file size, 1 bit per pixel, the
  // image's size and resolution.
  EXPECT_EQ(bmp.left(2), QByteArray("BM"));
  const auto* raw = reinterpret_cast<const uchar*>(bmp.constData());
  EXPECT_EQ(qFromLittleEndian<quint32>(raw + 2), static_cast<quint32>(bmp.size()));
  EXPECT_EQ(qFromLittleEndian<qint32>(raw + 18), image.width());
  // A BMP whose rows run from the top down has a negative height, so either row order passes.
  EXPECT_EQ(std::abs(qFromLittleEndian<qint32>(raw + 22)), image.height());
  EXPECT_EQ(qFromLittleEndian<quint16>(raw + 28), 1);
  EXPECT_EQ(qFromLittleEndian<qint32>(raw + 38), 11811);
  EXPECT_EQ(qFromLittleEndian<qint32>(raw + 42), 11811);
}

}  // namespace
