// The crop to the user's selection and the picture operations, on pictures
// made here; expected rectangles computed by hand from the preview geometry.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include "app/browser/capture/tests/capture_test_support.h"
#include "app/browser/capture/zor_capture_ocr.h"
#include "tests/support/vl_planted_link.h"

namespace {

struct CropCase {
  const char* name;
  QSize picture;
  QRectF client;
  QRectF selection;
  bool ok;
  QRect pixels;  // in the picture
};

class CropTable : public testing::TestWithParam<CropCase> {};

TEST_P(CropTable, GivesThePixelRectangleUnderTheSelection) {
  const CropCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/photo.png");
  ASSERT_TRUE(GradientPicture(c.picture.width(), c.picture.height()).save(path));
  QByteArray jpeg = "untouched";
  ASSERT_EQ(CropImageToSelection(path, c.client, c.selection, &jpeg), c.ok);
  if (!c.ok) {
    EXPECT_EQ(jpeg, QByteArray("untouched"));
    return;
  }
  ASSERT_TRUE(jpeg.startsWith("\xFF\xD8")) << "a JPEG";
  QImage crop;
  ASSERT_TRUE(crop.loadFromData(jpeg, "JPG"));
  EXPECT_EQ(crop.size(), c.pixels.size());
  // The gradient tells where the crop came from (JPEG keeps it within a few steps).
  const QRgb first = crop.pixel(4, 4);
  EXPECT_TRUE(Near(qRed(first), (c.pixels.left() + 4) / 2, 3)) << qRed(first);
  EXPECT_TRUE(Near(qGreen(first), (c.pixels.top() + 4) / 2, 3)) << qGreen(first);
}

INSTANTIATE_TEST_SUITE_P(
    Crop, CropTable,
    testing::Values(
        // 400 x 200 in 800 x 600: scale 2, shown 800 x 400 from y 100.
        CropCase{"inside", {400, 200}, {0, 0, 800, 600}, {100, 150, 200, 100}, true, {50, 25, 100, 50}},
        // The client rectangle's position is not used.
        CropCase{"client offset", {400, 200}, {40, 70, 800, 600}, {100, 150, 200, 100}, true, {50, 25, 100, 50}},
        // Partly right of and above the picture: cut to (700, 100, 100, 150).
        CropCase{"partly outside", {400, 200}, {0, 0, 800, 600}, {700, 50, 300, 200}, true, {350, 0, 50, 75}},
        // On the bar above the picture only.
        CropCase{"letterbox bar", {400, 200}, {0, 0, 800, 600}, {10, 10, 300, 80}, false, {}},
        // Touching the picture's top edge: zero height.
        CropCase{"touching edge", {400, 200}, {0, 0, 800, 600}, {10, 20, 300, 80}, false, {}},
        // 400 x 200 in 330 x 330: scale 0.825, shown 330 x 165 from y 82.5;
        // (10.5, 100, 50, 50) -> 12.73, 21.21, 60.61, 60.61, truncated.
        CropCase{"truncated", {400, 200}, {0, 0, 330, 330}, {10.5, 100, 50, 50}, true, {12, 21, 60, 60}},
        // 200 x 400 in 800 x 600: height bound, scale 1.5, shown 300 x 600 from x 250.
        CropCase{"pillarbox", {200, 400}, {0, 0, 800, 600}, {200, 300, 200, 150}, true, {0, 200, 100, 100}}),
    [](const testing::TestParamInfo<CropCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST(Crop, UnreadablePictureFails) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/photo.jpg");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a picture");
  file.close();
  QByteArray jpeg;
  EXPECT_FALSE(CropImageToSelection(path, {0, 0, 800, 600}, {0, 0, 400, 400}, &jpeg));
  EXPECT_FALSE(CropImageToSelection(dir.path() + QStringLiteral("/missing.jpg"), {0, 0, 800, 600},
                                    {0, 0, 400, 400}, &jpeg));
}

// A JPEG whose EXIF says "rotate 90 degrees clockwise to show" (orientation
// 6): an APP1 segment with one IFD entry, put right after SOI.
QByteArray JpegWithOrientation(const QImage& image, quint16 orientation) {
  QByteArray plain;
  QBuffer buffer(&plain);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 95);
  QByteArray tiff("II*\0\x08\0\0\0", 8);
  tiff += QByteArray("\x01\0", 2);                               // one entry
  tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);             // Orientation, SHORT, 1
  tiff += char(orientation & 0xFF);
  tiff += char(orientation >> 8);
  tiff += QByteArray("\0\0", 2);
  tiff += QByteArray("\0\0\0\0", 4);  // no next IFD
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  const int length = payload.size() + 2;
  QByteArray app1("\xFF\xE1", 2);
  app1 += char(length >> 8);
  app1 += char(length & 0xFF);
  app1 += payload;
  return plain.left(2) + app1 + plain.mid(2);
}

// Left half red, right half blue.
QImage HalfAndHalf(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::blue);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width / 2; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
  return image;
}

bool IsRed(QRgb c) { return qRed(c) > 200 && qBlue(c) < 60; }
bool IsBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60; }

// Without the stored orientation: the pixels as they are in the file.
QImage ReadRaw(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(false);
  return reader.read();
}

TEST(ImageOperations, StoredOrientationBecomesPartOfThePixels) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/portrait.jpg");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(JpegWithOrientation(HalfAndHalf(80, 40), 6));
  file.close();
  ASSERT_EQ(ReadRaw(path).size(), QSize(80, 40)) << "the fixture is stored sideways";

  ASSERT_TRUE(ZOR_RemoveImageTransformation(path));
  const QImage upright = ReadRaw(path);
  // Turned clockwise: the left (red) half is now on top.
  ASSERT_EQ(upright.size(), QSize(40, 80));
  EXPECT_TRUE(IsRed(upright.pixel(20, 10)));
  EXPECT_TRUE(IsBlue(upright.pixel(20, 70)));
  // Nothing left to apply: the same size with the orientation honoured.
  QImageReader reader(path);
  reader.setAutoTransform(true);
  EXPECT_EQ(reader.read().size(), QSize(40, 80));
}

struct RotateCase {
  const char* name;
  int degrees;
  QPoint redAt, blueAt;  // in the 40 x 80 result
};

class RotateTable : public testing::TestWithParam<RotateCase> {};

TEST_P(RotateTable, TurnsThePictureInItsFile) {
  const RotateCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/photo.png");
  ASSERT_TRUE(HalfAndHalf(80, 40).save(path));
  ASSERT_TRUE(ZOR_RotateImage(path, c.degrees));
  const QImage turned = ReadRaw(path);
  ASSERT_EQ(turned.size(), QSize(40, 80));
  EXPECT_TRUE(IsRed(turned.pixel(c.redAt)));
  EXPECT_TRUE(IsBlue(turned.pixel(c.blueAt)));
}

INSTANTIATE_TEST_SUITE_P(Rotate, RotateTable,
                         testing::Values(
                             // Left (270): the left half goes to the bottom.
                             RotateCase{"left", 270, {20, 70}, {20, 10}},
                             // Right (90): the left half goes to the top.
                             RotateCase{"right", 90, {20, 10}, {20, 70}}),
                         [](const testing::TestParamInfo<RotateCase>& info) { return std::string(info.param.name); });

// A link planted at a picture's name (by whoever could write the folder):
// the turned picture replaces the link, the link's target keeps its bytes.
class ImageOperationsOverALink : public testing::TestWithParam<VL_LinkKind> {};

TEST_P(ImageOperationsOverALink, ReplaceTheLinkAndLeaveItsTargetAlone) {
  QTemporaryDir dir;
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(HalfAndHalf(80, 40).save(&buffer, "PNG"));
  for (const bool rotate : {true, false}) {
    const QString victim = dir.filePath(rotate ? QStringLiteral("victim-r.png") : QStringLiteral("victim-t.png"));
    const QString path = dir.filePath(rotate ? QStringLiteral("photo-r.png") : QStringLiteral("photo-t.png"));
    ASSERT_TRUE(VL_PlantLink(GetParam(), victim, path, png));
    ASSERT_TRUE(rotate ? ZOR_RotateImage(path, 90) : ZOR_RemoveImageTransformation(path));
    EXPECT_EQ(VL_FileBytes(victim), png) << rotate;
    EXPECT_FALSE(QFileInfo(path).isSymLink()) << rotate;
    EXPECT_EQ(ReadRaw(path).size(), rotate ? QSize(40, 80) : QSize(80, 40)) << rotate;
  }
}

INSTANTIATE_TEST_SUITE_P(Links, ImageOperationsOverALink, testing::Values(VL_LinkKind::symbolic, VL_LinkKind::hard));

TEST(ImageOperations, MissingFileIsLeftAlone) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/missing.jpg");
  EXPECT_FALSE(ZOR_RemoveImageTransformation(path));
  EXPECT_FALSE(ZOR_RotateImage(path, 90));
  EXPECT_FALSE(ZOR_RotateImage(path, 270));
  EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
