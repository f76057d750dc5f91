// Cost of our codec layers over the libraries: each pair decodes the same
// data, once through the engine and once through the bare library.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/codec/vl_fax_decoder.h"
#include "engine/codec/vl_flate.h"
#include "engine/codec/vl_jpeg.h"

#ifdef VL_BENCH_HAVE_TIFF
#include <tiffio.h>
#endif

namespace {

using bytes = std::vector<uint8_t>;

// The function-local static runs engine start-up once per process. The engine benchmarks call this
// ahead of their loops, so start-up is not timed.
void ensure_engine() {
  static const bool started = vl_global_context_init();
  (void)started;
}

// ---- Flate ---------------------------------------------------------------------

const bytes& flate_plain() {
  static const bytes data = [] {
    std::string text;
    std::mt19937 rng(1);
    // 4u << 20 is 4,194,304 bytes. The size is tested before a line is added, so the text ends on
    // a whole line slightly past that.
    while (text.size() < (4u << 20))
      text += "q 1 0 0 1 " + std::to_string(rng() % 600) + " " + std::to_string(rng() % 800) + " cm /Im" +
              std::to_string(rng() % 9) + " Do Q\n";
    return bytes(text.begin(), text.end());
  }();
  return data;
}

const bytes& flate_coded() {
  static const bytes data = [] {
    const bytes& plain = flate_plain();
    // compressBound gives the worst-case size, so compress2 cannot run out of room. size goes in
    // as the capacity and comes back as the length written, to which resize then cuts the buffer.
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    bytes out(size);
    compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 6);
    out.resize(size);
    return out;
  }();
  return data;
}

void BM_flate_whole_engine(benchmark::State& state) {
  ensure_engine();
  // Fetching the coded data here builds it before the loop starts, which keeps compression out of
  // the measured time.
  const bytes& z = flate_coded();
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t size = 0;
    uint32_t used = 0;
    if (!vl_inflate_to_buffer(z.data(), static_cast<uint32_t>(z.size()), 0, &out, &size, &used))
      state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out);
    // The caller owns the buffer the engine hands back, so it is released on each pass. The zlib
    // benchmark reuses one buffer instead, and the gap between the two includes this allocation.
    vl_free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * flate_plain().size()));
}
BENCHMARK(BM_flate_whole_engine);

// zlib's inflate alone, into a buffer of the known size.
void BM_flate_whole_zlib(benchmark::State& state) {
  const bytes& z = flate_coded();
  bytes out(flate_plain().size());
  for (auto _ : state) {
    // Value initialisation clears zalloc, zfree and opaque, which makes zlib use its default
    // allocator.
    z_stream s{};
    inflateInit(&s);
    s.next_in = const_cast<Bytef*>(z.data());
    s.avail_in = static_cast<uInt>(z.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    inflate(&s, Z_FINISH);
    inflateEnd(&s);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * flate_plain().size()));
}
BENCHMARK(BM_flate_whole_zlib);

// ---- JPEG ----------------------------------------------------------------------

constexpr int kJpegWidth = 1280;
constexpr int kJpegHeight = 960;

const bytes& jpeg_data() {
  static const bytes data = [] {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The standard error manager prints a message and exits the process on a fatal error. It has
    // to be in place before jpeg_create_compress, which can itself report errors.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Given a null out, libjpeg allocates the buffer with malloc and enlarges it as needed. out
    // and size are final after jpeg_finish_compress.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kJpegWidth;
    c.image_height = kJpegHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so the input fields have to be set first.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(kJpegWidth * 3);
    for (int y = 0; y < kJpegHeight; ++y) {
      // x counts bytes, not pixels, so the channels of a pixel differ. For x = 100, y = 1 the sum
      // is 700 + 3 + 7 = 710, stored as 198.
      for (int x = 0; x < kJpegWidth * 3; ++x) row[x] = static_cast<uint8_t>((x * 7 + y * 3 + (x * y) % 31) & 0xFF);
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    bytes result(out, out + size);
    std::free(out);
    return result;
  }();
  return data;
}

void BM_jpeg_rows_engine(benchmark::State& state) {
  ensure_engine();
  const bytes& j = jpeg_data();
  for (auto _ : state) {
    vl_jpeg_decoder* d = vl_jpeg_create_decoder(j.data(), static_cast<uint32_t>(j.size()), 0, 0, 0, 1);
    if (!d) {
      state.SkipWithError("no decoder");
      // Leaving the loop keeps the row loop below from dereferencing a null decoder.
      break;
    }
    for (int y = 0; y < d->output_height; ++y) benchmark::DoNotOptimize(d->get_scanline(y));
    d->release();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kJpegHeight));
}
BENCHMARK(BM_jpeg_rows_engine);

void BM_jpeg_rows_libjpeg(benchmark::State& state) {
  const bytes& j = jpeg_data();
  std::vector<uint8_t> row(kJpegWidth * 3);
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, j.data(), static_cast<unsigned long>(j.size()));
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    // jpeg_read_scanlines advances output_scanline, which ends the loop. jpeg_finish_decompress
    // expects the whole image to have been read, so the loop must not stop early.
    while (d.output_scanline < d.output_height) {
      JSAMPROW r = row.data();
      jpeg_read_scanlines(&d, &r, 1);
      benchmark::DoNotOptimize(row.data());
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kJpegHeight));
}
BENCHMARK(BM_jpeg_rows_libjpeg);

// ---- Group 4 -------------------------------------------------------------------

#ifdef VL_BENCH_HAVE_TIFF

constexpr int kFaxWidth = 1728;
constexpr int kFaxHeight = 2200;

// An in-memory file for libtiff.
struct memory_file {
  bytes data;
  // Offset of the next read or write, shared by the callbacks below. It must go back to 0 before
  // the file is opened again.
  toff_t position = 0;
};

tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t size) {
  auto* f = static_cast<memory_file*>(h);
  // Clamps at the end of the data: with 100 bytes stored and position 90, a request for 64 yields
  // 10. The inner min stops the unsigned subtraction from wrapping when position lies past the
  // end, where the result is 0.
  const tsize_t n = std::min<tsize_t>(size, static_cast<tsize_t>(f->data.size() - std::min<size_t>(f->position, f->data.size())));
  if (n > 0) std::memcpy(buf, f->data.data() + f->position, static_cast<size_t>(n));
  f->position += static_cast<toff_t>(n > 0 ? n : 0);
  return n;
}
tsize_t mem_write(thandle_t h, tdata_t buf, tsize_t size) {
  auto* f = static_cast<memory_file*>(h);
  // Grows the file only when the write ends past it, so libtiff can seek back and overwrite
  // offsets it wrote earlier. A gap before position is filled with zeros.
  if (f->position + static_cast<toff_t>(size) > f->data.size()) f->data.resize(f->position + static_cast<size_t>(size));
  std::memcpy(f->data.data() + f->position, buf, static_cast<size_t>(size));
  f->position += static_cast<toff_t>(size);
  return size;
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<memory_file*>(h);
  if (whence == SEEK_SET) f->position = off;
  if (whence == SEEK_CUR) f->position += off;
  if (whence == SEEK_END) f->position = f->data.size() + off;
  return f->position;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<memory_file*>(h)->data.size(); }
// Returning 0 reports that mapping is unavailable, so libtiff reads through mem_read.
int mem_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void mem_unmap(thandle_t, tdata_t, toff_t) {}

// f becomes the client handle of the callbacks, so it must stay alive at the same address until
// TIFFClose.
TIFF* open_memory(memory_file* f, const char* mode) {
  return TIFFClientOpen("memory", mode, f, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap);
}

// A page-like bitmap (text-ish strokes and blocks), as a one-strip G4 TIFF.
struct g4_page {
  memory_file tiff;
  bytes raw;  // the strip's coded bytes
};

const g4_page& g4_data() {
  static const g4_page page = [] {
    g4_page p;
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* t = open_memory(&p.tiff, "wm");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kFaxWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kFaxHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // One strip for the page makes strip 0 the complete Group 4 stream. With several strips,
    // coding would restart in each, and raw would hold just part of the page.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kFaxHeight);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    // Lines of "characters": random 5 x 7 cell patterns drawn 3 pixels per
    // cell, 18 pixels apart, like a scanned typed page; plus a ruled box.
    bytes row(kFaxWidth / 8);
    std::mt19937 rng(7);
    std::vector<uint8_t> glyphs(64 * 7);
    for (auto& g : glyphs) g = static_cast<uint8_t>(rng() & 0x1F);
    std::vector<int> text(200 * 90);
    for (auto& c : text) c = static_cast<int>(rng() % 64);
    for (int y = 0; y < kFaxHeight; ++y) {
      std::fill(row.begin(), row.end(), 0);
      const int line = y / 30;
      const int cell_row = (y % 30) / 3;
      if (y > 120 && y < kFaxHeight - 200 && cell_row < 7) {
        for (int x = 120; x < kFaxWidth - 120; ++x) {
          const int column = (x - 120) / 18;
          const int cell_x = ((x - 120) % 18) / 3;
          // Cell 5 is the space between characters. The second test leaves one column in nine
          // blank, like a word gap, and moves it by one column from line to line.
          if (cell_x >= 5 || (column + line) % 9 == 0) continue;
          const int glyph = text[static_cast<size_t>(line * 90 + column) % text.size()];
          // The shift binds before the &, so this tests bit cell_x of the glyph row. Pixels fill a
          // byte from the high bit down: x = 130 sets 0x20 in byte 16.
          if (glyphs[static_cast<size_t>(glyph * 7 + cell_row)] >> cell_x & 1) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
      if (y == 100 || y == kFaxHeight - 150 || (y > 100 && y < kFaxHeight - 150))
        for (int x : {100, 101, 102, kFaxWidth - 103, kFaxWidth - 102, kFaxWidth - 101}) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      if (y == 100 || y == kFaxHeight - 150)
        for (int x = 100; x < kFaxWidth - 100; ++x) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
    }
    // Closing writes out the pending strip and the directory; without it there is no complete file
    // to reopen below.
    TIFFClose(t);
    p.tiff.position = 0;
    TIFF* r = open_memory(&p.tiff, "rm");
    const tmsize_t raw_size = TIFFRawStripSize(r, 0);
    p.raw.resize(static_cast<size_t>(raw_size));
    // Copies the strip as stored, without decoding, because the engine's decoder takes the bare
    // coded data and not a TIFF.
    TIFFReadRawStrip(r, 0, p.raw.data(), raw_size);
    TIFFClose(r);
    return p;
  }();
  return page;
}

// Both decoders must agree before their times mean anything.
bool g4_outputs_agree(const g4_page& page, const vl_fax_params& params) {
  // Works on a copy because reading moves position and page is const.
  memory_file file = page.tiff;
  file.position = 0;
  TIFF* t = open_memory(&file, "rm");
  vl_fax_decoder* d = vl_create_fax_decoder(page.raw.data(), static_cast<uint32_t>(page.raw.size()), 0, 0, params);
  // 1728 / 8 = 216 bytes with no padding bits, so whole rows can be compared with memcmp.
  bytes row(kFaxWidth / 8);
  bool same = t && d;
  if (!same && std::getenv("VL_BENCH_DEBUG")) std::fprintf(stderr, "open: tiff %p ours %p\n", static_cast<void*>(t), static_cast<void*>(d));
  // Rows are read in order because Group 4 codes a row against the one above it. The first
  // mismatch ends the loop.
  for (int y = 0; same && y < kFaxHeight; ++y) {
    TIFFReadScanline(t, row.data(), static_cast<uint32_t>(y), 0);
    const uint8_t* ours = d->get_scanline(y);
    same = ours && std::memcmp(ours, row.data(), row.size()) == 0;
    if (!same && std::getenv("VL_BENCH_DEBUG")) {
      std::fprintf(stderr, "row %d differs (ours %p) at bit %ld of %zu bytes\n", y, static_cast<const void*>(ours),
                   static_cast<long>(d->bit_position), page.raw.size());
      for (size_t i = 0; ours && i < row.size(); ++i)
        if (ours[i] != row[i]) std::fprintf(stderr, "  byte %zu: ours %02x tiff %02x\n", i, ours[i], row[i]);
    }
  }
  if (t) TIFFClose(t);
  vl_delete(d);
  return same;
}

void BM_g4_rows_engine(benchmark::State& state) {
  ensure_engine();
  const g4_page& page = g4_data();
  vl_fax_params params;
  params.present = true;
  // A negative k selects Group 4, as K does for the PDF CCITTFaxDecode filter.
  params.k = -1;
  params.columns = kFaxWidth;
  params.rows = kFaxHeight;
  params.black_is_1 = true;
  if (!g4_outputs_agree(page, params)) {
    state.SkipWithError("decoders disagree");
    return;
  }
  for (auto _ : state) {
    vl_fax_decoder* d = vl_create_fax_decoder(page.raw.data(), static_cast<uint32_t>(page.raw.size()), 0, 0, params);
    for (int y = 0; y < kFaxHeight; ++y) benchmark::DoNotOptimize(d->get_scanline(y));
    vl_delete(d);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFaxHeight));
}
BENCHMARK(BM_g4_rows_engine);

void BM_g4_rows_libtiff(benchmark::State& state) {
  const g4_page& page = g4_data();
  memory_file file = page.tiff;
  bytes row(kFaxWidth / 8);
  for (auto _ : state) {
    // Rewinds the file, since the previous pass left position wherever libtiff last read.
    file.position = 0;
    TIFF* t = open_memory(&file, "rm");
    for (uint32_t y = 0; y < kFaxHeight; ++y) {
      TIFFReadScanline(t, row.data(), y, 0);
      benchmark::DoNotOptimize(row.data());
    }
    TIFFClose(t);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFaxHeight));
}
BENCHMARK(BM_g4_rows_libtiff);

#endif

}  // namespace
