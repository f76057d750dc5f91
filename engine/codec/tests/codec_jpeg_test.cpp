// JPEG row decoder, header and attribute readers, piece-by-piece decoding
// and the encoder. Rows are compared with djpeg's output of the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_image_attribute.h"
#include "engine/codec/vl_jpeg.h"
#include "engine/graphics/vl_dib.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

using bytes = std::vector<uint8_t>;

// Holds the payload only; jpeg_write_marker adds the marker bytes and the length field.
struct marker {
  int code;
  bytes data;
};

// The default size is no multiple of 8, so the right and bottom blocks are partial. The two
// densities differ, so swapped axes would show up.
struct jpeg_recipe {
  int width = 37;
  int height = 29;
  int components = 3;
  J_COLOR_SPACE space = JCS_RGB;
  bool progressive = false;
  int density_unit = 1;
  int x_density = 300;
  int y_density = 150;
  std::vector<marker> markers;
};

// Smooth gradients with some edges: enough structure for the DCT to matter.
bytes test_pixels(const jpeg_recipe& s) {
  bytes px(static_cast<size_t>(s.width) * s.height * s.components);
  // The last term adds 90 in alternating 7 by 5 cells. In row 0, component 0 goes from 18 at x=6
  // to 111 at x=7, which is the kind of edge wanted here.
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      for (int c = 0; c < s.components; ++c)
        px[(static_cast<size_t>(y) * s.width + x) * s.components + c] =
            static_cast<uint8_t>((x * (3 + c) + y * (5 - c) + ((x / 7 + y / 5) % 2) * 90) & 0xFF);
  return px;
}

// Plain libjpeg writing into memory, as a reference encoder.
bytes make_jpeg(const jpeg_recipe& s) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager has to be set before jpeg_create_compress, which may already report errors
  // through it. The standard one ends the process on a fatal error.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output with malloc and leaves it to the caller, hence std::free at the
  // end.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(s.width);
  c.image_height = static_cast<JDIMENSION>(s.height);
  c.input_components = s.components;
  c.in_color_space = s.space;
  // Needs in_color_space to be set already, and it resets the density fields and the scan setup,
  // so those are changed only afterwards.
  jpeg_set_defaults(&c);
  c.density_unit = static_cast<UINT8>(s.density_unit);
  c.X_density = static_cast<UINT16>(s.x_density);
  c.Y_density = static_cast<UINT16>(s.y_density);
  if (s.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // Extra markers may be written only between jpeg_start_compress and the first scanline.
  for (const marker& m : s.markers)
    jpeg_write_marker(&c, m.code, m.data.data(), static_cast<unsigned>(m.data.size()));
  const bytes px = test_pixels(s);
  // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&px[static_cast<size_t>(c.next_scanline) * s.width * s.components]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  bytes result(out, out + size);
  std::free(out);
  return result;
}

// The process id keeps parallel test runs apart. Within one process the same names are reused and
// overwritten.
std::string temp_path(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("vl_jpeg_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// djpeg's rows of the file (PNM), optionally scaled.
std::vector<bytes> djpeg_rows(const bytes& jpeg, const std::string& scale) {
  const std::string in = temp_path("in.jpg");
  const std::string out = temp_path("out.pnm");
  {
    // The enclosing block closes the stream, so the file is complete on disk before djpeg opens
    // it.
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<long>(jpeg.size()));
  }
  std::string cmd = "djpeg -pnm ";
  if (!scale.empty()) cmd += "-scale " + scale + " ";
  cmd += "-outfile '" + out + "' '" + in + "' 2>/dev/null";
  // An empty result cannot equal the decoder's rows, so a djpeg failure shows up as a failed
  // comparison.
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(out, std::ios::binary);
  const bytes file((std::istreambuf_iterator<char>(f)), {});
  // "P6\n<w> <h>\n255\n" then the raster.
  int fields = 0;
  size_t pos = 0;
  int values[4] = {};
  std::string token;
  // Reads four tokens: type, width, height and maximum value. The single whitespace byte after the
  // last token is consumed with it, which leaves pos on the first raster byte.
  while (pos < file.size() && fields < 4) {
    const char ch = static_cast<char>(file[pos++]);
    if (std::isspace(static_cast<unsigned char>(ch))) {
      if (!token.empty()) {
        // The type token is turned into a component count, 3 for P6 and 1 otherwise. A header of
        // P6, 203, 77, 255 thus gives 3, 203, 77, 255.
        values[fields] = fields == 0 ? (token == "P6" ? 3 : 1) : std::stoi(token);
        ++fields;
        token.clear();
      }
    } else {
      token += ch;
    }
  }
  const int comps = values[0], w = values[1], h = values[2];
  std::vector<bytes> rows;
  const size_t row_bytes = static_cast<size_t>(w) * comps;
  for (int y = 0; y < h; ++y) {
    const size_t at = pos + y * row_bytes;
    rows.emplace_back(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + row_bytes));
  }
  return rows;
}

// Decoders are given back through their own release method, not through delete.
struct decoder_deleter {
  void operator()(vl_jpeg_decoder* d) const { d->release(); }
};
using decoder_ptr = std::unique_ptr<vl_jpeg_decoder, decoder_deleter>;

// Zero for width or components makes no demand on the header; other values are compared with it.
decoder_ptr make_decoder(const bytes& data, int width = 0, int components = 0, int transform = 1) {
  return decoder_ptr(vl_jpeg_create_decoder(data.data(), static_cast<uint32_t>(data.size()), width, 0, components, transform));
}

// Rows are copied because the decoder may reuse its buffer. A null row ends the list early, so
// truncated data gives fewer rows.
std::vector<bytes> decoder_rows(vl_jpeg_decoder* d) {
  std::vector<bytes> rows;
  for (int y = 0; y < d->output_height; ++y) {
    const uint8_t* row = d->get_scanline(y);
    if (!row) break;
    // The length comes from width and components, not from the pitch, so any padding at the end of
    // a row is left out.
    rows.emplace_back(row, row + static_cast<size_t>(d->output_width) * d->comps);
  }
  return rows;
}

class jpeg_test : public vl_engine_test {};

TEST_F(jpeg_test, rows_equal_djpeg_at_full_and_eighth_scale) {
  VL_REQUIRE_TOOL("djpeg");
  for (bool progressive : {false, true}) {
    for (int comps : {3, 1}) {
      jpeg_recipe s;
      s.width = 203;
      s.height = 77;
      s.components = comps;
      s.space = comps == 3 ? JCS_RGB : JCS_GRAYSCALE;
      s.progressive = progressive;
      const bytes jpeg = make_jpeg(s);
      auto d = make_decoder(jpeg);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->comps, comps);
      EXPECT_EQ(decoder_rows(d.get()), djpeg_rows(jpeg, "")) << progressive << comps;
      // The request is 25 by 9, rounded down, while the decoder's scaled size rounds up: 203 / 8
      // gives 26 and 77 / 8 gives 10.
      d->set_downscale_size(203 / 8, 77 / 8);
      EXPECT_EQ(d->scale, 8);
      EXPECT_EQ(d->output_width, 26);
      EXPECT_EQ(d->output_height, 10);
      EXPECT_EQ(decoder_rows(d.get()), djpeg_rows(jpeg, "1/8")) << progressive << comps;
      // From the cache the second time.
      EXPECT_EQ(decoder_rows(d.get()), djpeg_rows(jpeg, "1/8"));
    }
  }
}

TEST_F(jpeg_test, garbage_before_soi_and_missing_eoi_change_nothing) {
  const bytes jpeg = make_jpeg(jpeg_recipe{});
  auto plain = make_decoder(jpeg);
  ASSERT_TRUE(plain);
  const auto want = decoder_rows(plain.get());
  ASSERT_EQ(want.size(), 29u);
  // The prefix holds FF 12 and FF D9, which look like markers but are not the start marker FF D8.
  // A search that stops at any FF byte would begin in the wrong place.
  bytes prefixed = {0x00, 0xFF, 0x12, 0xFF, 0xD9, 'x'};
  prefixed.insert(prefixed.end(), jpeg.begin(), jpeg.end());
  auto a = make_decoder(prefixed);
  ASSERT_TRUE(a);
  EXPECT_EQ(decoder_rows(a.get()), want);
  ASSERT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  ASSERT_EQ(jpeg[jpeg.size() - 1], 0xD9);
  // The two asserts above make sure that exactly the end marker FF D9 is dropped here.
  const bytes no_eoi(jpeg.begin(), jpeg.end() - 2);
  auto b = make_decoder(no_eoi);
  ASSERT_TRUE(b);
  EXPECT_EQ(decoder_rows(b.get()), want);
  // With no end marker the decoder has to run to the end of the data, and the offset must not go
  // beyond it.
  EXPECT_EQ(b->get_src_offset(), static_cast<int32_t>(no_eoi.size()));
  // Cut in the middle of the scan: no crash, rows come as far as they go.
  const bytes half(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  auto c = make_decoder(half);
  ASSERT_TRUE(c);
  (void)decoder_rows(c.get());
  // A start marker followed by half of another marker contains no header, so no decoder is
  // created.
  EXPECT_FALSE(make_decoder(bytes{0xFF, 0xD8, 0xFF}));
}

TEST_F(jpeg_test, colour_transform_flag_selects_raw_ycbcr_or_rgb) {
  const bytes jpeg = make_jpeg(jpeg_recipe{});
  // Reference: plain libjpeg asked for YCbCr output.
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  // The output colour space can be changed only between reading the header and starting
  // decompression. Asking for YCbCr returns the stored components without conversion.
  d.out_color_space = JCS_YCbCr;
  jpeg_start_decompress(&d);
  std::vector<bytes> ycc;
  bytes row(static_cast<size_t>(d.output_width) * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    ycc.push_back(row);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);

  auto raw = make_decoder(jpeg, 0, 0, 0);
  auto rgb = make_decoder(jpeg, 0, 0, 1);
  ASSERT_TRUE(raw && rgb);
  EXPECT_EQ(decoder_rows(raw.get()), ycc);
  // Guards against a flag that has no effect, in which case both decoders would return the same
  // rows.
  EXPECT_NE(decoder_rows(rgb.get()), ycc);
  // RGB output is close to the encoded pixels.
  const bytes px = test_pixels(jpeg_recipe{});
  const auto rows = decoder_rows(rgb.get());
  // Sums the absolute differences over 37 * 29 * 3 = 3219 samples. The coding is lossy, so only
  // the average is limited, to less than 20.
  double error = 0;
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t i = 0; i < rows[y].size(); ++i) error += std::abs(rows[y][i] - px[y * rows[y].size() + i]);
  EXPECT_LT(error / (37.0 * 29 * 3), 20.0);
}

TEST_F(jpeg_test, decode_scale_choice_and_refused_requests) {
  jpeg_recipe big;
  big.width = 1600;
  big.height = 1200;
  const bytes jpeg = make_jpeg(big);
  auto d = make_decoder(jpeg);
  ASSERT_TRUE(d);
  // The image is 16 times as wide and 12 times as high as requested, but 8 is the strongest
  // reduction expected. That gives 200 by 150, and 200 pixels of 3 bytes make the pitch of 600.
  d->set_decode_scale(100, 100);
  EXPECT_EQ(d->scale, 8);
  EXPECT_EQ(d->output_width, 200);
  EXPECT_EQ(d->output_height, 150);
  EXPECT_EQ(d->pitch, 600);
  // A scale of 4 would give 400 by 300, below the request in both directions, so 2 is chosen and
  // the result is 800 by 600.
  d->set_decode_scale(450, 450);
  EXPECT_EQ(d->scale, 2);
  EXPECT_EQ(d->get_scanline(149) != nullptr, true);
  d->set_decode_scale(1600, 1200);
  EXPECT_EQ(d->scale, 1);
  // Row 149 was decoded at the old scale. The position must go back to -1, or the next request
  // would continue in the middle of the image.
  EXPECT_EQ(d->next_line_index, -1);

  const bytes small = make_jpeg(jpeg_recipe{});
  EXPECT_TRUE(make_decoder(small, 37, 3));
  // The header says 37 pixels and 3 components. A caller expecting a wider image or a fourth
  // component is refused.
  EXPECT_FALSE(make_decoder(small, 38, 3));
  EXPECT_FALSE(make_decoder(small, 37, 4));
  EXPECT_FALSE(make_decoder(bytes{'n', 'o', 'p', 'e'}));
  EXPECT_FALSE(vl_jpeg_create_decoder(nullptr, 10, 0, 0, 0, 1));
}

TEST_F(jpeg_test, read_info_reports_the_header) {
  struct row {
    int components;
    J_COLOR_SPACE space;
    int transform;
  };
  // libjpeg stores RGB input as YCbCr by default, so the transform is reported as 1. Gray and CMYK
  // are stored without one.
  for (row r : {row{3, JCS_RGB, 1}, row{1, JCS_GRAYSCALE, 0}, row{4, JCS_CMYK, 0}}) {
    jpeg_recipe s;
    s.components = r.components;
    s.space = r.space;
    bytes jpeg = {'j', 'u', 'n', 'k'};
    const bytes body = make_jpeg(s);
    jpeg.insert(jpeg.end(), body.begin(), body.end());
    // transform starts at -1, so a reported 0 can be told from a value that was not written.
    int32_t w = 0, h = 0, comps = 0, bits = 0, transform = -1;
    ASSERT_TRUE(vl_jpeg_read_info(jpeg.data(), static_cast<uint32_t>(jpeg.size()), &w, &h, &comps, &bits, &transform));
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 29);
    EXPECT_EQ(comps, r.components);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(transform, r.transform) << r.components;
  }
  int32_t w = 0;
  const bytes junk(100, 0xAB);
  EXPECT_FALSE(vl_jpeg_read_info(junk.data(), 100, &w, nullptr, nullptr, nullptr, nullptr));
}

bytes text_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

jpeg_recipe attribute_recipe() {
  jpeg_recipe s;
  // The lengths are given explicitly because the text contains zero bytes; a plain C string would
  // end at the first one.
  bytes exif1 = text_bytes(std::string("Exif\0\0", 6) + std::string("MM\0*ABCDEFG", 11));
  bytes exif2 = text_bytes(std::string("Exif\0\0", 6) + "second");
  bytes not_exif = text_bytes("http://ns.adobe.com/xap/1.0/");
  // APP3: n = 6, author "Writer" then the 20-byte date-time from n + 1.
  bytes app3 = {6};
  const std::string author = "Writer";
  app3.insert(app3.end(), author.begin(), author.end());
  const std::string when = "2026:12:19 03:04:05";
  app3.insert(app3.end(), when.begin(), when.end());
  // The date has 19 characters, and this zero makes up the 20 bytes of the field.
  app3.push_back(0);
  // The APP1 block without the Exif prefix sits between two that have it, so the reader must skip
  // it and still join the other two.
  s.markers = {{JPEG_APP0 + 1, exif1}, {JPEG_APP0 + 1, not_exif}, {JPEG_APP0 + 1, exif2}, {JPEG_APP0 + 3, app3}};
  return s;
}

void expect_attributes(const vl_image_attribute& a) {
  EXPECT_EQ(a.x_resolution, 300);
  EXPECT_EQ(a.y_resolution, 150);
  EXPECT_EQ(a.resolution_unit, 1);
  // The 6-byte prefix is removed from both blocks before they are joined, which leaves 11 + 6 = 17
  // bytes.
  const std::string exif = std::string("MM\0*ABCDEFG", 11) + "second";
  ASSERT_EQ(a.exif.length, exif.size());
  ASSERT_TRUE(a.exif.raw);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.exif.raw), a.exif.length), exif);
  EXPECT_EQ(std::string(a.author.c_str(), static_cast<size_t>(a.author.get_length())), std::string("Writer2026:12:19 03:04:05") + "\x06");
  // Compares all 20 bytes, so the terminating zero is checked too.
  EXPECT_EQ(std::string(a.date_time, 20), std::string("2026:12:19 03:04:05", 19) + '\0');
}

// A source manager over the whole block, for reading attributes directly.
TEST_F(jpeg_test, attributes_from_jfif_app1_and_app3) {
  const bytes jpeg = make_jpeg(attribute_recipe());
  auto d = make_decoder(jpeg);
  ASSERT_TRUE(d);
  vl_image_attribute attribute;
  vl_jpeg_read_attributes(&d->decompressor, &attribute);
  expect_attributes(attribute);
  vl_jpeg_read_attributes(&d->decompressor, nullptr);  // nothing to fill
}

TEST_F(jpeg_test, progressive_context_resumes_across_chunks_with_pending_skips) {
  jpeg_recipe s = attribute_recipe();
  s.progressive = true;
  s.width = 120;
  s.height = 90;
  // A large marker that is not saved: libjpeg skips it, across chunks.
  s.markers.push_back({JPEG_APP0 + 9, bytes(20000, 0x55)});
  const bytes jpeg = make_jpeg(s);
  auto whole = make_decoder(jpeg);
  ASSERT_TRUE(whole);
  const auto want = decoder_rows(whole.get());

  vl_jpeg_progressive_context* c = vl_jpeg_progressive_create();
  ASSERT_TRUE(c);
  // The source manager keeps raw pointers into this vector, so it must outlive the calls that read
  // from it and may change only when the pointers are set again.
  bytes pending;  // bytes libjpeg left unread plus the next chunk
  size_t fed = 0;
  auto feed = [&]() {
    const size_t unread = c->source_mgr.bytes_in_buffer;
    // The unread bytes still lie inside pending, so they are copied out before pending is
    // replaced.
    bytes next(c->source_mgr.next_input_byte, c->source_mgr.next_input_byte + unread);
    const size_t n = std::min<size_t>(4096, jpeg.size() - fed);
    bytes chunk(jpeg.begin() + static_cast<long>(fed), jpeg.begin() + static_cast<long>(fed + n));
    fed += n;
    // With nothing left over, the chunk goes in through the normal input call. Otherwise the
    // leftover is put in front of the chunk and the source manager is pointed at the joined block,
    // so libjpeg sees one continuous stream.
    if (unread == 0) {
      pending = chunk;
      (void)vl_jpeg_progressive_input(c, pending.data(), pending.size());
    } else {
      next.insert(next.end(), chunk.begin(), chunk.end());
      pending = next;
      c->source_mgr.next_input_byte = pending.data();
      c->source_mgr.bytes_in_buffer = pending.size();
    }
  };
  int32_t w = 0, h = 0, comps = 0;
  vl_image_attribute attribute;
  int rc = 2;
  int rounds = 0;
  bool saw_pending_skip = false;
  // A result of 2 asks for more data, 0 means the header is complete and 1 is an error. The first
  // call is made before anything has been fed.
  while ((rc = vl_jpeg_progressive_read_header(c, &w, &h, &comps, &attribute)) == 2 && fed < jpeg.size()) {
    // Looked at before feeding, since the next chunk may use up the rest of the skip.
    saw_pending_skip |= c->pending_skip > 0;
    feed();
    ++rounds;
  }
  ASSERT_EQ(rc, 0) << c->error.pub.msg_code << " after " << fed;
  // Four chunks hold 16384 bytes, fewer than the 20000 of the large marker alone, so the header
  // cannot be finished in four rounds.
  EXPECT_GT(rounds, 4);
  EXPECT_TRUE(saw_pending_skip);
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 90);
  EXPECT_EQ(comps, 3);
  expect_attributes(attribute);
  // Hand over the rest at once, then decode.
  {
    // Same joining as in feed, but with all the remaining data, so decoding does not have to stop
    // for input.
    const size_t unread = c->source_mgr.bytes_in_buffer;
    bytes rest(c->source_mgr.next_input_byte, c->source_mgr.next_input_byte + unread);
    rest.insert(rest.end(), jpeg.begin() + static_cast<long>(fed), jpeg.end());
    pending = rest;
    c->source_mgr.next_input_byte = pending.data();
    c->source_mgr.bytes_in_buffer = pending.size();
  }
  ASSERT_TRUE(vl_jpeg_progressive_start(c, 1));
  bytes row(120 * 3);
  std::vector<bytes> got;
  while (vl_jpeg_progressive_read_row(c, row.data())) got.push_back(row);
  EXPECT_EQ(got, want);
  vl_jpeg_progressive_destroy(c);

  // Junk is an error, not a request for more data.
  vl_jpeg_progressive_context* j = vl_jpeg_progressive_create();
  ASSERT_TRUE(j);
  const bytes junk(64, 0x11);
  (void)vl_jpeg_progressive_input(j, junk.data(), junk.size());
  // Returning 2 here would keep a caller feeding data that can never become an image.
  EXPECT_EQ(vl_jpeg_progressive_read_header(j, &w, &h, &comps, nullptr), 1);
  vl_jpeg_progressive_destroy(j);
}

struct dib_deleter {
  void operator()(vl_dib* d) const { vl_delete(d); }
};

TEST_F(jpeg_test, encoder_rgb_cmyk_gray_and_fatal_errors) {
  struct row {
    int32_t format;
    int components;
  };
  // The fourth byte of RGB32 is not coded, so it gives 3 components like RGB. The 1-bit format is
  // written as gray.
  for (row r : {row{VL_DIB_RGB32, 3}, row{VL_DIB_RGB, 3}, row{VL_DIB_CMYK, 4}, row{VL_DIB_8BPP_RGB, 1},
                row{VL_DIB_1BPP_RGB, 1}}) {
    std::unique_ptr<vl_dib, dib_deleter> dib(vl_new<vl_dib>());
    ASSERT_TRUE(dib->create(40, 24, r.format));
    const int bytes_pp = dib->bpp / 8;
    for (int y = 0; y < 24; ++y) {
      uint8_t* p = dib->get_scanline(y);
      // Clears the padding as well, and the 1-bit case relies on it because it only sets bits.
      for (int i = 0; i < dib->pitch; ++i) p[i] = 0;
      // Neighbouring blocks differ by 30 in every channel, starting from 40, 90, 140. Values that
      // are flat within a block survive the lossy coding almost unchanged, which allows the narrow
      // tolerance of 3 below.
      for (int x = 0; x < 40; ++x) {
        if (dib->bpp == 1) {
          // Pixels are packed from the highest bit down: x=10 is bit 0x20 of byte 1. Blocks of 8
          // by 8 pixels alternate between clear and set.
          if ((x / 8 + y / 8) % 2) p[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
          continue;
        }
        // Flat colour per 8x8 block: B, G, R (or C, M, Y, K) known.
        for (int c = 0; c < bytes_pp; ++c) p[x * bytes_pp + c] = static_cast<uint8_t>(40 + 50 * c + ((x / 8) % 2) * 30);
      }
    }
    uint8_t* out = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(vl_jpeg_encode(dib.get(), &out, &size)) << r.format;
    const bytes jpeg(out, out + size);
    vl_free(out);
    int32_t w = 0, h = 0, comps = 0, bits = 0, transform = 0;
    ASSERT_TRUE(vl_jpeg_read_info(jpeg.data(), static_cast<uint32_t>(jpeg.size()), &w, &h, &comps, &bits, &transform));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 24);
    EXPECT_EQ(comps, r.components) << r.format;
    auto d = make_decoder(jpeg);
    ASSERT_TRUE(d);
    const auto rows = decoder_rows(d.get());
    ASSERT_EQ(rows.size(), 24u);
    // Pixel (4, 4) of the first block.
    const uint8_t* src = dib->get_scanline(4);
    const uint8_t* got = rows[4].data() + 4 * r.components;
    if (r.components == 3) {
      EXPECT_NEAR(got[0], src[4 * bytes_pp + 2], 3);  // R from byte 2
      EXPECT_NEAR(got[2], src[4 * bytes_pp + 0], 3);  // B from byte 0
    } else if (r.components == 4) {
      // CMYK comes back inverted, so a source value of 40 is read as about 215. Offset 16 is pixel
      // 4 at 4 bytes per pixel.
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], 255 - src[16 + c], 3) << c;
    } else if (dib->bpp == 8) {
      EXPECT_NEAR(got[0], src[4], 3);
    } else {
      // Column 4 lies in a clear block and column 12 in a set one, so they must come out near
      // black and near white.
      EXPECT_NEAR(rows[4][4], 0, 8);
      EXPECT_NEAR(rows[4][12], 255, 8);
    }
  }
  // A fatal libjpeg error (image too wide) comes back as failure.
  std::unique_ptr<vl_dib, dib_deleter> wide(vl_new<vl_dib>());
  // 70000 is more than the 16-bit width field of a JPEG can hold, so libjpeg raises its fatal
  // error. The encoder must catch it and return false instead of ending the process.
  ASSERT_TRUE(wide->create(70000, 1, VL_DIB_RGB));
  std::memset(wide->buffer, 0, static_cast<size_t>(wide->pitch));
  // Both outputs start with values that are neither null nor zero, so the checks prove that the
  // failing call cleared them.
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  uint32_t size = 9;
  EXPECT_FALSE(vl_jpeg_encode(wide.get(), &out, &size));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(size, 0u);
}

}  // namespace
