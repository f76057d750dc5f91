// BM_autocrop straightens a 4000 x 3000 photo of a sheet (detection at one
// eighth, warp at full size, safe replace of the file); BM_opencv_warp is the
// floor: OpenCV's full-size read, the same perspective warp and a write.
// Both start from a fresh copy of the photo. BM_decode_image_bytes and
// BM_progressive_plain decode the same JPEG and PNG bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "engine/base/vl_stream_memory.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/codec/vl_image_attribute.h"
#include "engine/codec/vl_progressive_decoder.h"
#include "engine/form/vl_engine.h"
#include "reader/framework/app/imaging/rf_document_crop.h"
#include "reader/framework/app/imaging/rf_image_data.h"

namespace {

bool engine_started() {
  static const bool ok = vl_engine_startup();
  return ok;
}

// Owns a temporary folder with the untouched photo and the working copy that gets overwritten. An
// empty folder name means that creation failed, and the benchmarks test for exactly that before
// using the paths.
struct photo_files {
  std::string folder, original, work;
  photo_files() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vl_bench_crop_XXXXXX").string();
    // mkdtemp writes the generated name over the X characters in place, so it needs the string's
    // own writable buffer. folder is set only after it succeeds.
    if (!mkdtemp(pattern.data())) return;
    folder = pattern;
    original = folder + "/original.jpg";
    work = folder + "/photo.jpg";
    cv::Mat photo(3000, 4000, CV_8UC3, cv::Scalar(60, 50, 45));
    // A fixed seed puts the 400 background dots in the same places on each run, so timings are
    // taken on the same picture.
    cv::RNG rng(3);
    for (int i = 0; i < 400; ++i)
      cv::circle(photo, cv::Point(rng.uniform(0, 4000), rng.uniform(0, 3000)), rng.uniform(3, 12),
                 cv::Scalar(rng.uniform(40, 80), 55, 45), -1);
    const std::vector<cv::Point> sheet = {{420, 330}, {3580, 420}, {3500, 2700}, {480, 2620}};
    // Painted after the dots so that the sheet hides those beneath it. The 15 dark lines that
    // follow, from y = 700 to 2380, stand for text on the page.
    cv::fillConvexPoly(photo, sheet, cv::Scalar(235, 238, 240), cv::LINE_AA);
    for (int y = 700; y < 2400; y += 120) cv::line(photo, {800, y}, {3100, y + 40}, cv::Scalar(70, 70, 70), 6);
    cv::imwrite(original, photo);
  }
  ~photo_files() {
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  // Both crop benchmarks write their result over work, so each iteration needs the photo back
  // first. The copy is inside the timed region of both and adds the same cost to each.
  void fresh() const { std::filesystem::copy_file(original, work, std::filesystem::copy_options::overwrite_existing); }
};

// Built on first use, so the photo is drawn and encoded only when a crop benchmark runs. The
// folder is removed when the static is destroyed at exit.
const photo_files& files() {
  static const photo_files f;
  return f;
}

void BM_autocrop(benchmark::State& state) {
  const photo_files& f = files();
  if (f.folder.empty()) return state.SkipWithError("temp folder");
  for (auto _ : state) {
    f.fresh();
    if (!RF_AutoCropDocumentImage(f.work)) return state.SkipWithError("sheet not found");
  }
}
BENCHMARK(BM_autocrop)->Unit(benchmark::kMillisecond);

void BM_opencv_warp(benchmark::State& state) {
  const photo_files& f = files();
  if (f.folder.empty()) return state.SkipWithError("temp folder");
  const cv::Point2f from[4] = {{420, 330}, {3580, 420}, {3500, 2700}, {480, 2620}};
  // The target size comes from the sheet's longer edges, cut to whole pixels: the top is
  // sqrt(3160² + 90²) = 3161.3 and the left side sqrt(60² + 2290²) = 2290.8. Corners are in the
  // same order as in from, clockwise from the top left.
  const cv::Point2f to[4] = {{0, 0}, {3161, 0}, {3161, 2290}, {0, 2290}};
  const cv::Mat transform = cv::getPerspectiveTransform(from, to);
  for (auto _ : state) {
    f.fresh();
    const cv::Mat photo = cv::imread(f.work, cv::IMREAD_COLOR);
    // The Mat constructor takes rows before columns, while out.size() passes width before height
    // to the warp. Size and type already fit, so the warp writes into this buffer without
    // allocating another.
    cv::Mat out(2290, 3161, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::warpPerspective(photo, out, transform, out.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    cv::imwrite(f.work, out);
  }
}
BENCHMARK(BM_opencv_warp)->Unit(benchmark::kMillisecond);

std::string encoded(const char* extension) {
  cv::Mat image(1200, 1600, CV_8UC3);
  cv::randu(image, cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255));
  // Raw noise hardly compresses and looks like no real picture. The blur ties neighbouring pixels
  // together, which gives both codecs something to work on.
  cv::GaussianBlur(image, image, cv::Size(9, 9), 3);
  std::vector<uchar> bytes;
  cv::imencode(extension, image, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// The first call encodes both samples, whichever is asked for. Callers fetch the sample before
// their loop, which keeps the encoding out of the timing. Any codec other than JPEG gets the PNG
// bytes.
const std::string& sample(int64_t codec) {
  static const std::string jpeg = encoded(".jpg");
  static const std::string png = encoded(".png");
  return codec == kImageCodecJpeg ? jpeg : png;
}

void BM_decode_image_bytes(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("engine");
  const std::string& bytes = sample(state.range(0));
  for (auto _ : state) {
    float h = 0, v = 0;
    // The holder releases the bitmap at the end of each iteration, so allocation and release are
    // part of the measured cost.
    vl_dib_holder bitmap = DecodeImageBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            static_cast<int32_t>(bytes.size()), static_cast<int32_t>(state.range(0)), &h, &v);
    if (!bitmap) return state.SkipWithError("decode");
    benchmark::DoNotOptimize(bitmap->buffer);
  }
}
BENCHMARK(BM_decode_image_bytes)->Arg(kImageCodecJpeg)->Arg(kImageCodecPng)->Unit(benchmark::kMillisecond);

void BM_progressive_plain(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("engine");
  const std::string& bytes = sample(state.range(0));
  for (auto _ : state) {
    vl_memory_streamreader reader(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                                  false);
    vl_progressive_decoder* decoder = vl_new<vl_progressive_decoder>(vl_codec_modules());
    vl_image_attribute attribute;
    int32_t frames = 0;
    vl_dib bitmap;
    // The steps depend on each other and || runs them in order, stopping at the first unexpected
    // result. The bitmap can be created only once the header has given width and height. Expected
    // results are 0 from load_image_info, 2 from get_frames, 3 from start_decode and 4 from
    // continue_decode. Using the picture's own size means no scaling takes place.
    if (decoder->load_image_info(&reader, static_cast<int32_t>(state.range(0)), &attribute) != 0 ||
        decoder->get_frames(&frames) != 2 ||
        !bitmap.create(decoder->get_width(), decoder->get_height(), VL_DIB_ARGB) ||
        decoder->start_decode(&bitmap, 0, 0, bitmap.width, bitmap.height, 0, false) != 3 ||
        decoder->continue_decode(nullptr) != 4) {
      // The decoder is a raw pointer, so this exit has to release it too. On both paths it goes
      // before the reader it was loaded from, which lives until the iteration ends.
      vl_delete(decoder);
      return state.SkipWithError("decode");
    }
    vl_delete(decoder);
    benchmark::DoNotOptimize(bitmap.buffer);
  }
}
BENCHMARK(BM_progressive_plain)->Arg(kImageCodecJpeg)->Arg(kImageCodecPng)->Unit(benchmark::kMillisecond);

}  // namespace
