// One offscreen application for every test, under the offline program's
// names; each test takes a home of its own and starts the application
// object in it.
#include "app/offline/window/tests/window_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QGuiApplication>
#include <QMutex>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/widgets/system/rf_dialogs.h"

QuillpadScreen TestScreen::screen;

namespace {

QMutex g_debug_mutex;
QtMessageHandler g_previous = nullptr;

void Capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtDebugMsg) {
    QMutexLocker lock(&g_debug_mutex);
    DebugLines().append(message);
    return;
  }
  if (g_previous) g_previous(type, context, message);
}

int Nearest(QRgb pixel) {
  struct Named {
    int r, g, b;
  };
  static const Named colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  int best = 4;
  int bestDistance = 90 * 90;
  for (int i = 0; i < 4; ++i) {
    const int dr = qRed(pixel) - colours[i].r, dg = qGreen(pixel) - colours[i].g, db = qBlue(pixel) - colours[i].b;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

}  // namespace

QStringList& DebugLines() {
  static QStringList lines;
  return lines;
}

void OfflineWindowTest::SetUp() {
  ASSERT_TRUE(home.IsValid());
  RF_InstallCoreDialogs();
  app = RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Quillpad"), home.Root() + QStringLiteral("/program"));
  ASSERT_NE(app, nullptr);
  QSettings(QStringLiteral("MORROW"), QStringLiteral("Quillpad")).clear();
  QuillpadSetScreenSource(nullptr);
  SetScreenFactor(app, 1.0);
  DebugLines().clear();
}

void OfflineWindowTest::TearDown() {
  QSettings(QStringLiteral("MORROW"), QStringLiteral("Quillpad")).clear();
  QuillpadSetScreenSource(nullptr);
  QCoreApplication::sendPostedEvents();
  while (RF_GetApp()) RF_ReleaseApp();
}

QImage Quarters(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)]);
  return image;
}

QString QuarterColour(const QImage& image, int quarter) {
  static const char* names[] = {"red", "green", "blue", "yellow", "other"};
  const int x = (quarter % 2 == 0) ? image.width() / 4 : image.width() * 3 / 4;
  const int y = (quarter < 2) ? image.height() / 4 : image.height() * 3 / 4;
  return QString::fromLatin1(names[Nearest(image.pixel(x, y))]);
}

QStringList QuarterColours(const QImage& image) {
  QStringList colours;
  for (int i = 0; i < 4; ++i) colours << QuarterColour(image, i);
  return colours;
}

QByteArray JpegWithOrientation(const QImage& picture, int orientation, int quality) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpg");
  writer.setQuality(quality);
  if (!writer.write(picture)) return QByteArray();
  // APP1 "Exif": a big-endian TIFF header and one IFD with the orientation.
  QByteArray tiff = QByteArray::fromHex("4d4d002a00000008") + QByteArray::fromHex("0001") +
                    QByteArray::fromHex("011200030000000100") + QByteArray(1, char(orientation)) +
                    QByteArray::fromHex("0000") + QByteArray::fromHex("00000000");
  QByteArray segment = QByteArray("Exif", 4) + QByteArray(2, '\0') + tiff;
  const int length = segment.size() + 2;
  QByteArray app1 = QByteArray::fromHex("ffe1");
  app1.append(char(length >> 8)).append(char(length & 0xff)).append(segment);
  return jpeg.left(2) + app1 + jpeg.mid(2);
}

void SetScreenFactor(CRF_App* app, double factor) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  app->scaleX = static_cast<float>(factor * 96.0 / screen->logicalDotsPerInchX());
  app->scaleY = static_cast<float>(factor * 96.0 / screen->logicalDotsPerInchY());
}

void AnswerNextBox(QMessageBox::StandardButton button) {
  QTimer::singleShot(0, [button]() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box) box->button(button)->click();
  });
}

int main(int argc, char** argv) {
  RF_TestHome processHome;  // the process's own folders, before any settings are read
  testing::InitGoogleTest(&argc, argv);
  RF_EnsureTestApplication();
  QCoreApplication::setApplicationName(QStringLiteral("Quillpad"));
  g_previous = qInstallMessageHandler(Capture);
  return RUN_ALL_TESTS();
}
