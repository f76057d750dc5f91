// Rows of a large Flate RGB image through pdf_image_source::get_scanline
// against the Flate row decoder alone, and a progressive JPEG load at 1/8
// into a bitmap against libjpeg's scaled decode alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/codec/vl_flate.h"
#include "engine/codec/vl_jpeg.h"
#include "engine/codec/vl_progressive_decoder.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_colorspace.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_filters.h"
#include "engine/pdf/pdf_image_source.h"
#include "engine/pdf/pdf_object.h"

namespace {

// Passes the three components straight through as red, green and blue, so colour conversion adds
// next to nothing to the row timings. v must hold at least three floats.
struct rgb_space final : pdf_colorspace {
  rgb_space() : pdf_colorspace(family_device_rgb, 3) {}
  bool get_rgb(const float* v, float& r, float& g, float& b) const override {
    r = v[0];
    g = v[1];
    b = v[2];
    return true;
  }
};

// Connects the codecs, starts the engine context and then supplies the colour space hooks, all
// within one static initializer, so it happens once. A failed context start returns before the
// document hooks are set.
bool engine_started() {
  static const bool ok = [] {
    vl_codec_register_hooks();
    if (!vl_global_context_init()) return false;
    static rgb_space rgb;
    pdf_get_doc_hooks().colorspace_get_stock = [](const char* name, int32_t length) -> pdf_colorspace* {
      // The length is compared first, so memcmp reads nine bytes only from a name that has nine.
      // Any other name yields null.
      return length == 9 && std::memcmp(name, "DeviceRGB", 9) == 0 ? &rgb : nullptr;
    };
    // Answers true for any space. The one handed out above is a static object and must not be
    // freed.
    pdf_get_doc_hooks().colorspace_is_shared = [](const pdf_colorspace*) { return true; };
    return true;
  }();
  return ok;
}

constexpr int32_t kSide = 2000;

std::vector<uint8_t> deflated_photo() {
  std::vector<uint8_t> raw(size_t(kSide) * kSide * 3);
  uint32_t seed = 7;
  for (size_t i = 0; i < raw.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    // A left-to-right ramp plus noise from the top three bits, 0 to 7, so that the data compresses
    // but not to almost nothing. Column 1000 gives 127 plus noise. At the right edge 254 + 7 = 261
    // wraps to 5 in the byte.
    raw[i] = uint8_t((i / 3 % kSide) * 255 / kSide + (seed >> 29));
  }
  // compressBound is the worst case, so the output is sure to fit. compress then replaces size
  // with the real length, and the resize drops the unused tail.
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> out(size);
  compress(out.data(), &size, raw.data(), uLong(raw.size()));
  out.resize(size);
  return out;
}

void BM_image_source_flate_rgb_rows(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("no engine");
  const std::vector<uint8_t> data = deflated_photo();
  auto* doc = vl_new<pdf_document>();
  // Describes the data just as deflated_photo made it: 2000 x 2000, 8 bits, three components. A
  // mismatch would change the row length of 6000 bytes and the rows would no longer line up.
  auto* dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(dict, "Width", kSide);
  pdf_object_dictionary::set_at_integer(dict, "Height", kSide);
  pdf_object_dictionary::set_at_integer(dict, "BitsPerComponent", 8);
  pdf_object_dictionary::set_at_name(dict, "ColorSpace", vl_bytestring(vl_bytestring_view("DeviceRGB")));
  pdf_object_dictionary::set_at_name(dict, "Filter", vl_bytestring(vl_bytestring_view("FlateDecode")));
  // The stream gets its own copy from vl_alloc, together with dict. This function releases neither
  // on its own, just the stream at the end.
  auto* buffer = static_cast<uint8_t*>(vl_alloc(data.size()));
  std::memcpy(buffer, data.data(), data.size());
  pdf_object_stream* stream = pdf_new_stream(buffer, int32_t(data.size()), dict);
  dict->parent = stream;
  auto* source = vl_new<pdf_image_source>();
  if (!source->load(doc->get_page_data(), stream, nullptr, nullptr, nullptr, false)) {
    // Skips the loop but doesn't return, so the clean-up below runs in both cases.
    state.SkipWithError("load failed");
  } else {
    for (auto _ : state) {
      for (int32_t y = 0; y < kSide; ++y) benchmark::DoNotOptimize(source->get_scanline(y));
    }
  }
  // The source goes first because it was loaded from the stream and the document's page data, then
  // the stream, then the document.
  vl_delete(source);
  pdf_object::destroy(stream);
  vl_delete(doc);
}
BENCHMARK(BM_image_source_flate_rgb_rows)->Unit(benchmark::kMillisecond);

void BM_flate_row_decoder_alone(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("no engine");
  const std::vector<uint8_t> data = deflated_photo();
  vl_flate_scanline_decoder* decoder =
      pdf_create_flate_decoder(data.data(), uint32_t(data.size()), kSide, kSide, 3, 8, nullptr);
  if (!decoder) return state.SkipWithError("no decoder");
  for (auto _ : state) {
    for (int32_t y = 0; y < kSide; ++y) benchmark::DoNotOptimize(decoder->get_scanline(y));
  }
  vl_delete(decoder);
}
BENCHMARK(BM_flate_row_decoder_alone)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> photo_jpeg() {
  auto* d = vl_new<vl_dib>();
  std::vector<uint8_t> bytes;
  if (d->create(kSide, kSide, VL_DIB_RGB)) {
    for (int32_t y = 0; y < kSide; ++y) {
      uint8_t* row = d->get_scanline(y);
      // x counts bytes, so x / 3 is the pixel column and its three channels are equal: a grey
      // diagonal ramp. Pixel (1000, 1000) gives 2000 * 255 / 4000 = 127, and the largest value is
      // 254, so nothing wraps.
      for (int32_t x = 0; x < kSide * 3; ++x) row[x] = uint8_t((x / 3 + y) * 255 / (2 * kSide));
    }
    uint8_t* out = nullptr;
    uint32_t size = 0;
    // assign copies the encoded bytes into the vector, so the encoder's buffer can be released
    // right after. A failed bitmap or encode leaves the vector empty.
    if (vl_jpeg_encode(d, &out, &size)) bytes.assign(out, out + size);
    vl_free(out);
  }
  vl_delete(d);
  return bytes;
}

void BM_progressive_jpeg_eighth(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("no engine");
  const std::vector<uint8_t> jpeg = photo_jpeg();
  auto* target = vl_new<vl_dib>();
  if (!target->create(kSide / 8, kSide / 8, VL_DIB_RGB)) return state.SkipWithError("no bitmap");
  for (auto _ : state) {
    vl_memory_streamreader reader(jpeg.data(), int32_t(jpeg.size()), false);
    // Declared after the reader and so destroyed before it, which keeps the reader valid for the
    // decoder's whole life.
    vl_progressive_decoder decoder(vl_codec_modules());
    int32_t frames = 0;
    // The target is 2000 / 8 = 250 pixels square, so the decoder has to shrink the picture as it
    // loads. The checks run in order, and a result other than 0, 2, 3 and 4 in turn ends the
    // benchmark.
    if (decoder.load_image_info(&reader, 2, nullptr) != 0 || decoder.get_frames(&frames) != 2 ||
        decoder.start_decode(target, 0, 0, kSide / 8, kSide / 8, 0, false) != 3 ||
        decoder.continue_decode(nullptr) != 4) {
      state.SkipWithError("decode failed");
      // SkipWithError doesn't leave the loop by itself. break, unlike return, still reaches the
      // vl_delete below.
      break;
    }
  }
  vl_delete(target);
}
BENCHMARK(BM_progressive_jpeg_eighth)->Unit(benchmark::kMillisecond);

void BM_libjpeg_scaled_eighth(benchmark::State& state) {
  const std::vector<uint8_t> jpeg = photo_jpeg();
  std::vector<uint8_t> row(kSide * 3);
  for (auto _ : state) {
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    // Must come before jpeg_create_decompress, which already reports its errors through c.err. The
    // standard handler ends the process on a fatal error, so no return codes are checked here.
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, jpeg.data(), jpeg.size());
    jpeg_read_header(&c, TRUE);
    // Has to sit between the two calls around it: reading the header resets the scale to its
    // default, and starting the decompression fixes the output size from it. The output is 250
    // rows of 750 bytes, well within the row buffer.
    c.scale_num = 1;
    c.scale_denom = 8;
    jpeg_start_decompress(&c);
    // jpeg_read_scanlines advances output_scanline itself. All rows have to be read, because
    // jpeg_finish_decompress treats an early stop as an error.
    while (c.output_scanline < c.output_height) {
      JSAMPROW r = row.data();
      jpeg_read_scanlines(&c, &r, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
  }
}
BENCHMARK(BM_libjpeg_scaled_eighth)->Unit(benchmark::kMillisecond);

}  // namespace
