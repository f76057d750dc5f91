// CropImageToSelection on a 12-megapixel (4000 x 3000) JPEG against its own
// parts done with QImage alone: load, copy of the same rectangle, JPEG save.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "app/browser/capture/zor_capture_ocr.h"

namespace {

struct Fixture {
  Fixture() {
    QImage photo(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
      for (int x = 0; x < photo.width(); ++x) line[x] = qRgb((x * 7) & 255, (y * 3) & 255, (x ^ y) & 255);
    }
    path = dir.path() + QStringLiteral("/photo.jpg");
    photo.save(path, "JPG");
  }
  QTemporaryDir dir;
  QString path;
  // 4000 x 3000 in 800 x 600: scale 0.2; the selection's pixels are
  // (1000, 750, 2000, 1500).
  QRectF client{0, 0, 800, 600};
  QRectF selection{200, 150, 400, 300};
  QRect pixels{1000, 750, 2000, 1500};
};

Fixture& Shared() {
  // Image plug-ins come through the application's library paths.
  static int argc = 1;
  static char name[] = "bench_photo_crop";
  static char* argv[] = {name, nullptr};
  static const bool platform = qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication application(argc, argv);
  static Fixture fixture;
  (void)platform;
  return fixture;
}

void BM_CropImageToSelection(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    QByteArray jpeg;
    if (!CropImageToSelection(f.path, f.client, f.selection, &jpeg)) state.SkipWithError("crop failed");
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(BM_CropImageToSelection)->Unit(benchmark::kMillisecond);

void BM_LoadCopySaveAlone(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    QImage photo(f.path);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.copy(f.pixels).save(&buffer, "JPG");
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(BM_LoadCopySaveAlone)->Unit(benchmark::kMillisecond);

}  // namespace
