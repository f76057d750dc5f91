// The preview widget's paint at 1600 x 900 against its drawing steps alone.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <memory>

#include "app/signature/sg_signature_ctrl.h"
#include "bench/reader_bench_home.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/modules/Signature/sg_module.h"

namespace {

constexpr int kWidth = 1600, kHeight = 900;

// The preview's scale line goes to the debug stream on every paint.
void Quiet(QtMsgType type, const QMessageLogContext&, const QString& text) {
  // Only debug messages are dropped; warnings and errors still reach stderr.
  if (type != QtDebugMsg) fprintf(stderr, "%s\n", qPrintable(text));
}

struct BenchEnv {
  QTemporaryDir dir;
  RF_TestReader* reader = nullptr;
  CSG_Module* module = nullptr;
  std::unique_ptr<SG_SignaturePreviewWidget> widget;
  // A null widget is the one failure signal: a missing module returns early and a failed Create
  // resets the pointer, and the benchmark tests just that.
  BenchEnv() {
    RF_StartBenchReaderHome(dir.path());
    qInstallMessageHandler(&Quiet);
    reader = new RF_TestReader;
    module = static_cast<CSG_Module*>(CSG_Module::Create(reader));
    if (!module) return;
    widget = std::make_unique<SG_SignaturePreviewWidget>(module, nullptr);
    widget->resize(kWidth, kHeight);
    if (!widget->GetPreview()->Create(0, RF_QStringToWideString("Helvetica"), vl_float_rect(0, 300, 0, 120)))
      widget.reset();
  }
};

BenchEnv& Env() {
  // Built on first use and held by a plain pointer that is not deleted, so no destructor of the
  // widget or reader runs at exit.
  static BenchEnv* env = new BenchEnv();
  return *env;
}

void BM_sign_preview_widget_grab(benchmark::State& state) {
  BenchEnv& env = Env();
  if (!env.widget) {
    state.SkipWithError("no preview widget");
    return;
  }
  for (auto _ : state) {
    // grab() paints the widget into a pixmap at once, so the widget need not be shown.
    QPixmap pixmap = env.widget->grab();
    benchmark::DoNotOptimize(pixmap.cacheKey());
  }
}
BENCHMARK(BM_sign_preview_widget_grab)->Unit(benchmark::kMicrosecond);

void BM_sign_preview_device_fills_and_image_alone(benchmark::State& state) {
  for (auto _ : state) {
    QPixmap pixmap(kWidth, kHeight);
    vl_render_device device;
    // The device is made inside the loop, so its allocation is part of the measured time.
    if (!device.create(kWidth, kHeight, VL_DIB_RGB32, 0, nullptr)) {
      state.SkipWithError("no device");
      return;
    }
    device.fill_rect(vl_rect(0, 0, kWidth, kHeight), 0xFFF0F0F0);
    // A 400 x 320 white area centred on the grey: (1600 - 400) / 2 = 600 and (900 - 320) / 2 =
    // 290.
    device.fill_rect(vl_rect(600, 290, 1000, 610), 0xFFFFFFFF);
    const vl_dib* bitmap = device.target;
    // QImage wraps the device's pixels without copying them, so the device has to outlive the
    // image and the drawing.
    const QImage image(bitmap->buffer, bitmap->width, bitmap->height, bitmap->pitch, QImage::Format_RGB32);
    QPainter painter(&pixmap);
    painter.drawImage(0, 0, image);
    // Ends painting on the pixmap before its key is read.
    painter.end();
    benchmark::DoNotOptimize(pixmap.cacheKey());
  }
}
BENCHMARK(BM_sign_preview_device_fills_and_image_alone)->Unit(benchmark::kMicrosecond);

}  // namespace
