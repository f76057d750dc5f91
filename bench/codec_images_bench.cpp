// Cost of our image and archive layers over the libraries: each pair decodes
// the same data once through the engine and once through the bare library.
#include <benchmark/benchmark.h>
#include <openjpeg.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/codec/vl_jpx_decoder.h"
#include "engine/codec/vl_png_module.h"
#include "engine/codec/vl_zip.h"

namespace {

using bytes = std::vector<uint8_t>;

// Start-up happens on the first call and is skipped on later ones. The engine benchmarks call it
// before timing starts.
void ensure_engine() {
  static const bool started = vl_global_context_init();
  (void)started;
}

// A photo-like RGB image: smooth gradients with some noise.
bytes make_pixels(uint32_t width, uint32_t height, uint32_t channels) {
  // Widening to size_t first makes the product a size_t calculation, not a 32-bit one.
  bytes pixels(size_t{width} * height * channels);
  std::mt19937 rng(5);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t c = 0; c < channels; ++c) {
        // The slope differs by channel, and the cast wraps at 256. For x = 8, y = 4, c = 0 the
        // base is (8 + 12) / 4 = 5, and noise makes it 5 to 12. 3 - c is unsigned, so channels
        // must not exceed 4.
        pixels[(size_t{y} * width + x) * channels + c] =
            static_cast<uint8_t>((x * (c + 1) + y * (3 - c)) / 4 + rng() % 8);
      }
    }
  }
  return pixels;
}

// ---- PNG ------------------------------------------------------------------------

constexpr uint32_t png_width = 2048;
constexpr uint32_t png_height = 2048;

// libpng hands over the file in pieces of varying length. The io pointer is the vector given to
// png_set_write_fn, which must live until writing ends.
void png_collect(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

const bytes& png_file() {
  static const bytes file = [] {
    const bytes pixels = make_pixels(png_width, png_height, 3);
    bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error jumps back to this point, and the result is then an empty file. The jump
    // target has to be set before the writing calls that may fail.
    if (setjmp(png_jmpbuf(png))) return bytes{};
    png_set_write_fn(png, &out, png_collect, nullptr);
    png_set_IHDR(png, info, png_width, png_height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are passed from top to bottom, 2048 * 3 = 6,144 bytes apart. They must come between
    // png_write_info and png_write_end.
    for (uint32_t y = 0; y < png_height; ++y) png_write_row(png, pixels.data() + size_t{y} * png_width * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
  }();
  return file;
}

struct memory_source {
  const bytes* data;
  size_t at;
};

// libpng expects exactly length bytes, with no way to report a short read. png_error therefore
// jumps to the setjmp point and does not return, so the copy below stays within the data.
void png_feed(png_structp png, png_bytep out, size_t length) {
  auto* src = static_cast<memory_source*>(png_get_io_ptr(png));
  if (src->at + length > src->data->size()) png_error(png, "short");
  std::memcpy(out, src->data->data() + src->at, length);
  src->at += length;
}

void BM_png_engine_read_image(benchmark::State& state) {
  ensure_engine();
  // The module is created once outside the loop, so the timing covers making a decoder, reading
  // the image and destroying the decoder.
  vl_png_module* module = vl_png_module_create();
  const bytes& file = png_file();
  for (auto _ : state) {
    vli_png_progressive_decoder* decoder = module->create_decoder_from_memory(file.data(), file.size(), nullptr);
    uint8_t* image = decoder ? decoder->read_image() : nullptr;
    benchmark::DoNotOptimize(image);
    if (!image) state.SkipWithError("decode failed");
    vl_png_decoder_destroy(decoder);
  }
  vl_png_module_destroy(module);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * png_width * png_height * 3);
}
BENCHMARK(BM_png_engine_read_image)->Unit(benchmark::kMillisecond);

void BM_png_libpng_read_image(benchmark::State& state) {
  const bytes& file = png_file();
  bytes pixels(size_t{png_width} * png_height * 3);
  std::vector<png_bytep> rows(png_height);
  // The row pointers refer into pixels, so that buffer must not be resized while they are in use.
  // Both are built once and overwritten by each decode.
  for (uint32_t y = 0; y < png_height; ++y) rows[y] = pixels.data() + size_t{y} * png_width * 3;
  for (auto _ : state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Reading starts at offset 8, just past the PNG signature. This must match png_set_sig_bytes
    // below, which tells libpng that those 8 bytes are already consumed.
    memory_source src{&file, 8};
    // The jump buffer belongs to the png struct, and a new struct is made on each pass, so the
    // target is set again each time.
    if (setjmp(png_jmpbuf(png))) {
      state.SkipWithError("libpng failed");
      break;
    }
    png_set_read_fn(png, &src, png_feed);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * png_width * png_height * 3);
}
BENCHMARK(BM_png_libpng_read_image)->Unit(benchmark::kMillisecond);

// ---- JPEG 2000 ------------------------------------------------------------------------

constexpr uint32_t jpx_width = 1024;
constexpr uint32_t jpx_height = 1024;

// The end of the vector serves as the write position, so a block is simply appended. Returning
// count tells OpenJPEG that it was written in full.
OPJ_SIZE_T collect_write(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* out = static_cast<bytes*>(user);
  out->insert(out->end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + count);
  return count;
}
// Skipped bytes become zeros, because resize fills the new elements.
OPJ_OFF_T collect_skip(OPJ_OFF_T count, void* user) {
  auto* out = static_cast<bytes*>(user);
  out->resize(out->size() + static_cast<size_t>(count));
  return count;
}
OPJ_BOOL collect_seek(OPJ_OFF_T position, void* user) {
  static_cast<bytes*>(user)->resize(static_cast<size_t>(position));
  return OPJ_TRUE;
}

const bytes& jpx_codestream() {
  static const bytes stream = [] {
    const bytes pixels = make_pixels(jpx_width, jpx_height, 3);
    opj_image_cmptparm_t params[3];
    // Clearing the structs leaves the origins at 0 and the samples unsigned; the loop fills in the
    // rest.
    std::memset(params, 0, sizeof(params));
    for (auto& p : params) {
      p.dx = p.dy = 1;
      p.w = jpx_width;
      p.h = jpx_height;
      p.prec = 8;
    }
    opj_image_t* image = opj_image_create(3, params, OPJ_CLRSPC_SRGB);
    // opj_image_create does not derive the image extent from the components, and the encoder takes
    // the image area from these fields.
    image->x1 = jpx_width;
    image->y1 = jpx_height;
    for (uint32_t c = 0; c < 3; ++c) {
      // OpenJPEG keeps one plane of 32-bit samples per component, so the interleaved pixels are
      // split: green of pixel 2 comes from index 2 * 3 + 1 = 7.
      for (size_t i = 0; i < size_t{jpx_width} * jpx_height; ++i) image->comps[c].data[i] = pixels[i * 3 + c];
    }
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // The rate is a compression ratio: 1024 * 1024 * 3 = 3,145,728 raw bytes at 20 to 1 aim at
    // about 157,000. cp_disto_alloc makes the encoder allocate by this rate.
    parameters.tcp_rates[0] = 20;  // lossy, as scanned pages usually are
    parameters.cp_disto_alloc = 1;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    bytes out;
    opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    opj_stream_set_user_data(s, &out, nullptr);
    opj_stream_set_write_function(s, collect_write);
    opj_stream_set_skip_function(s, collect_skip);
    opj_stream_set_seek_function(s, collect_seek);
    // The steps depend on one another in this order, and && stops at the first failure. A failed
    // encode gives an empty stream.
    const bool ok = opj_setup_encoder(codec, &parameters, image) && opj_start_compress(codec, image, s) &&
                    opj_encode(codec, s) && opj_end_compress(codec, s);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? out : bytes{};
  }();
  return stream;
}

void BM_jpx_engine_decode_and_pack(benchmark::State& state) {
  ensure_engine();
  const bytes& stream = jpx_codestream();
  const int32_t pitch = jpx_width * 3;
  bytes bitmap(size_t{jpx_height} * pitch);
  const int32_t offsets[3] = {2, 1, 0};
  for (auto _ : state) {
    vl_jpx_decoder* decoder = vl_jpx_decoder_create(1);
    // Packing runs only when decoding succeeded. It is part of the time measured here, while the
    // OpenJPEG benchmark stops at the decoded component planes.
    if (!decoder->decode(stream.data(), static_cast<int32_t>(stream.size())) ||
        !decoder->output(bitmap.data(), pitch, offsets)) {
      state.SkipWithError("decode failed");
    }
    decoder->destroy();
    benchmark::DoNotOptimize(bitmap.data());
  }
}
BENCHMARK(BM_jpx_engine_decode_and_pack)->Unit(benchmark::kMillisecond);

void BM_jpx_openjpeg_decode(benchmark::State& state) {
  const bytes& stream = jpx_codestream();
  for (auto _ : state) {
    vl_jpx_memory_record record{stream.data(), static_cast<int64_t>(stream.size()), 0};
    opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_stream_set_user_data(s, &record, nullptr);
    // The stream cannot learn its length from the callbacks, so it is set here for OpenJPEG to
    // work out how many bytes are left.
    opj_stream_set_user_data_length(s, stream.size());
    opj_stream_set_read_function(s, vl_jpx_memory_read);
    opj_stream_set_skip_function(s, vl_jpx_memory_skip);
    opj_stream_set_seek_function(s, vl_jpx_memory_seek);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    // opj_read_header allocates the image. Starting from null keeps opj_image_destroy valid when
    // the header cannot be read.
    opj_image_t* image = nullptr;
    if (!opj_setup_decoder(codec, &parameters) || !opj_read_header(s, codec, &image) ||
        !opj_decode(codec, s, image) || !opj_end_decompress(codec, s)) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(image);
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(s);
  }
}
BENCHMARK(BM_jpx_openjpeg_decode)->Unit(benchmark::kMillisecond);

// ---- Zip entry ------------------------------------------------------------------------

void put16(bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(bytes& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

const bytes& zip_plain() {
  static const bytes data = [] {
    std::string text;
    std::mt19937 rng(2);
    while (text.size() < (16u << 20)) {
      text += "<stroke t=\"" + std::to_string(rng() % 100000) + "\" x=\"" + std::to_string(rng() % 2000) +
              "\" y=\"" + std::to_string(rng() % 3000) + "\"/>\n";
    }
    return bytes(text.begin(), text.end());
  }();
  return data;
}

const bytes& zip_deflated() {
  static const bytes data = [] {
    const bytes& plain = zip_plain();
    z_stream s{};
    // Negative window bits select raw deflate with no zlib header or checksum, the form a zip
    // entry holds. The reading side must use -15 as well.
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound depends on the settings, so it follows deflateInit2. With that much room, one
    // Z_FINISH call completes the stream.
    bytes out(deflateBound(&s, plain.size()));
    s.next_in = const_cast<Bytef*>(plain.data());
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
  }();
  return data;
}

// One deflated entry "notes.xml".
const bytes& zip_archive() {
  static const bytes archive = [] {
    const bytes& plain = zip_plain();
    const bytes& packed = zip_deflated();
    const uint32_t crc = static_cast<uint32_t>(crc32(0, plain.data(), static_cast<uInt>(plain.size())));
    const std::string name = "notes.xml";
    bytes out;
    // The local header and the central directory record share most fields, so one loop writes
    // both. Pass 0 adds the name and packed data; pass 1 adds the fields found only in the central
    // record.
    for (int central = 0; central < 2; ++central) {
      put32(out, central ? 0x02014b50 : 0x04034b50);
      if (central) put16(out, 20);
      put16(out, 20);
      put16(out, 0);
      // Method 8 is deflate. The zero flags before it mean that the CRC and sizes stand in the
      // header itself, not in a descriptor after the data.
      put16(out, 8);
      put32(out, 0);
      put32(out, crc);
      put32(out, static_cast<uint32_t>(packed.size()));
      put32(out, static_cast<uint32_t>(plain.size()));
      put16(out, static_cast<uint32_t>(name.size()));
      put16(out, 0);
      if (central) {
        for (int i = 0; i < 3; ++i) put16(out, 0);  // comment length, disk, internal attributes
        put32(out, 0);
        // Offset of the local header, 0 because the entry starts the archive.
        put32(out, 0);
      }
      out.insert(out.end(), name.begin(), name.end());
      if (!central) out.insert(out.end(), packed.begin(), packed.end());
    }
    // The fixed part of a central record is 46 bytes, so with the 9-byte name it takes 55. The
    // offset below must be worked out before the end record is appended, while the central record
    // is still last in out.
    const uint32_t directory_size = 46 + static_cast<uint32_t>(name.size());
    const uint32_t directory_offset = static_cast<uint32_t>(out.size()) - directory_size;
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, 1);
    put16(out, 1);
    put32(out, directory_size);
    put32(out, directory_offset);
    put16(out, 0);
    return out;
  }();
  return archive;
}

void BM_zip_engine_open_reader(benchmark::State& state) {
  ensure_engine();
  const bytes& archive = zip_archive();
  vl_memory_streamreader reader(archive.data(), static_cast<int32_t>(archive.size()), false);
  auto* parser = vl_new<CVL_ZipParser>();
  // Opening and the entry lookup happen once, outside the loop, so the benchmark times entry reads
  // alone.
  if (parser->open(&reader) != 0) state.SkipWithError("open failed");
  CVL_ZipEntry* entry = parser->get_zip() ? parser->get_zip()->find_entry("notes.xml") : nullptr;
  for (auto _ : state) {
    vli_stream_reader* content = entry ? entry->open_reader() : nullptr;
    if (!content) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(content->get_buffer());
    content->destroy(vl_destroy_free);
  }
  // The parser goes before reader, which it was opened on and which lives until the function
  // returns.
  parser->destroy(1);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(zip_plain().size()));
}
BENCHMARK(BM_zip_engine_open_reader)->Unit(benchmark::kMillisecond);

void BM_zip_zlib_raw_inflate(benchmark::State& state) {
  const bytes& packed = zip_deflated();
  for (auto _ : state) {
    // The same work as an entry read: allocate the output, inflate, CRC.
    bytes out(zip_plain().size());
    z_stream s{};
    inflateInit2(&s, -15);
    s.next_in = const_cast<Bytef*>(packed.data());
    s.avail_in = static_cast<uInt>(packed.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    // Z_STREAM_END is the one result that means the stream was decoded to its end; Z_OK or
    // Z_BUF_ERROR would mean it stopped short.
    if (inflate(&s, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&s);
    benchmark::DoNotOptimize(crc32(0, out.data(), static_cast<uInt>(out.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(zip_plain().size()));
}
BENCHMARK(BM_zip_zlib_raw_inflate)->Unit(benchmark::kMillisecond);

}  // namespace
