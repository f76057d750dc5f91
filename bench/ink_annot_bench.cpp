/*
 * Times drawing an ink overlay through the ink tool against a bare QPainter::drawImage, and
 * building a stroke's path string against printing its numbers alone. The drawing pair puts the
 * same black band into a 1920 x 1080 overlay and draws it onto a white target. Both need a
 * QGuiApplication first, and the tool also needs the engine. The string pair shares one
 * 10000-point stroke and reuses its output string between iterations.
 */
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/form/vl_engine.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/modules/Ink/ia_annot.h"
#include "reader/modules/Ink/ia_module.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

bool Started() {
  static const bool ok = vl_engine_startup();
  return ok;
}

QGuiApplication* EnsureApplication() {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return app;
  // Has to be set before the application is constructed, since the platform plugin is chosen
  // there. offscreen lets the benchmarks run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps references to argc and argv for its whole life, so they are static
  // rather than local.
  static int argc = 1;
  static char name[] = "bench_ink_annot";
  static char* argv[] = {name, nullptr};
  return new QGuiApplication(argc, argv);
}

// A stroke's worth of ink: an opaque black band across the image.
void PaintBand(uint8_t* pixels, int pitch) {
  // 20 rows of 1700 pixels are 34,000 of about 2.07 million, so some 98 percent of the overlay
  // stays transparent, much like a page with one stroke on it.
  for (int y = 500; y < 520; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * pitch);
    for (int x = 100; x < 1800; ++x) row[x] = 0xFF000000u;
  }
}

void BM_BareDrawImage(benchmark::State& state) {
  EnsureApplication();
  QImage source(kWidth, kHeight, QImage::Format_ARGB32);
  source.fill(0);
  PaintBand(source.bits(), static_cast<int>(source.bytesPerLine()));
  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  QPainter painter(&target);
  for (auto _ : state) {
    painter.drawImage(0, 0, source);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_BareDrawImage)->Unit(benchmark::kMicrosecond);

void BM_InkToolOverlayDraw(benchmark::State& state) {
  EnsureApplication();
  if (!Started()) {
    state.SkipWithError("engine start-up failed");
    return;
  }
  // A page view without a page has the identity matrix, which the resize
  // caches, so every paint takes the drawing path.
  CRF_PageView pageView(nullptr, nullptr, 0);
  CIA_ToolHandler tool(nullptr, nullptr);
  // Must run before GetOverlay, since it sizes the overlay to the view.
  tool.OnOverlayResized(&pageView, kWidth, kHeight);
  // The const_cast allows the band to be painted straight into the overlay, so no pen input has to
  // be simulated.
  vl_dib* overlay = const_cast<vl_dib*>(tool.GetOverlay());
  if (!overlay || !overlay->buffer) {
    state.SkipWithError("no overlay");
    return;
  }
  PaintBand(overlay->buffer, overlay->pitch);
  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  QPainter painter(&target);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tool.OnDrawOverlay(&pageView, &painter, nullptr));
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_InkToolOverlayDraw)->Unit(benchmark::kMicrosecond);

// x runs from 100 to about 400 while y swings between 350 and 450, so most numbers need their
// three decimals.
CIA_Stroke MakeStroke() {
  CIA_Stroke stroke;
  for (int i = 0; i < 10000; ++i) {
    const float t = static_cast<float>(i) * 0.01f;
    stroke.push_back({100 + t * 3, 400 + 50 * std::sin(t)});
  }
  return stroke;
}

void BM_FormatNumbersOnly(benchmark::State& state) {
  const CIA_Stroke stroke = MakeStroke();
  std::string out;
  char buffer[32];
  for (auto _ : state) {
    out.clear();
    for (const vl_float_point& p : stroke) {
      // snprintf fills buffer and returns the length while the arguments are evaluated, before
      // append reads it. The longest number here takes seven characters, far below 32, so nothing
      // is cut and the returned length is what was written.
      out.append(buffer, static_cast<size_t>(std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(p.x))));
      out.append(buffer, static_cast<size_t>(std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(p.y))));
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FormatNumbersOnly)->Unit(benchmark::kMicrosecond);

// Same stroke as BM_FormatNumbersOnly, so the gap between the two shows what CIA_AppendStrokePath
// costs relative to plain number printing.
void BM_InkVectorPath(benchmark::State& state) {
  const CIA_Stroke stroke = MakeStroke();
  std::string out;
  for (auto _ : state) {
    out.clear();
    CIA_AppendStrokePath(out, stroke);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_InkVectorPath)->Unit(benchmark::kMicrosecond);

}  // namespace
