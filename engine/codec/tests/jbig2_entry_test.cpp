// The two entry points: decoding into the caller's bitmap, encoding a bitmap,
// and the outside decoders (jbig2dec, pdftoppm, mutool) on the encoder's output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/base/vl_memory.h"
#include "engine/codec/tests/jbig2_test_support.h"
#include "engine/codec/vl_jbig2.h"
#include "engine/codec/vl_jbig2_context.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

using namespace jbig2_test;

namespace {

// Drives the encode and decode entry points end to end: a bitmap model is packed into rows,
// encoded, then decoded back or handed to outside programs, and the result is compared pixel by
// pixel. Small wrappers around both calls prefill buffers and out parameters, so that a value left
// unwritten shows up. The fixture's memory counters are the shared state: a test sets the point at
// which allocation fails and compares the live block count before and after. Outside programs are
// used when installed and exchange data through temporary files. The last tests replay fuzz seeds
// under failing memory and parse standalone files with their own header.
class jbig2_entry_test : public vl_counted_engine_test {};

// Despite its name, rows_out is an input: when given, its bytes are encoded as they stand,
// otherwise the bitmap is packed here with 0xA5 as the padding fill.
bytes encode(const bitmap& b, int pitch, const bytes* rows_out = nullptr) {
  bytes rows = rows_out ? *rows_out : b.pack(pitch, 0xA5);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  // Both outputs start at values the encoder would not produce, so the checks after the call show
  // that it writes null and 0 itself: the stream needs no separate globals.
  uint8_t* global = reinterpret_cast<uint8_t*>(1);
  uint32_t global_size = 7;
  EXPECT_TRUE(vl_jbig2_encode_bitmap(rows.data(), b.w, b.h, pitch, &data, &size, &global, &global_size));
  EXPECT_EQ(global, nullptr);
  EXPECT_EQ(global_size, 0u);
  bytes out(data, data + size);
  // The encoded buffer belongs to the caller and comes from the engine's allocator, so it is
  // copied first and then released with vl_free, not with free or delete.
  vl_free(data);
  return out;
}

// The return code goes out through rc and the bitmap is returned even when decoding fails, so a
// test can look at either. Empty globals are passed as a null pointer with size 0.
bitmap decode(const bytes& data, int w, int h, int pitch, int32_t* rc, const bytes& globals = {}) {
  // The fill is neither all 0 nor all 1, so a decoder that relied on the caller to clear the
  // buffer would give wrong pixels.
  bytes buf(static_cast<size_t>(pitch) * h, 0x5A);
  *rc = vl_jbig2_decode(w, h, data.data(), static_cast<uint32_t>(data.size()),
                        globals.empty() ? nullptr : globals.data(), static_cast<uint32_t>(globals.size()),
                        buf.data(), pitch);
  return from_decoded(buf, w, h, pitch);
}

// A page with text-like strokes and repeated rows, as scanned pages have.
bitmap page_like(int w, int h, std::mt19937& rng) {
  bitmap b(w, h);
  std::uniform_int_distribution<int> d(0, 99);
  for (int y = 0; y < h; ++y) {
    // Rows 15 to 22 of each group of 23 stay blank, like the gap between text lines. In the other
    // rows the strokes move one 5-pixel cell every 3 rows, so neighbouring rows are equal except
    // for the 2 percent of noise.
    if (y % 23 > 14) continue;
    for (int x = 0; x < w; ++x)
      if ((x / 5 + y / 3) % 7 < 2 || d(rng) < 2) b.set(x, y, 1);
  }
  return b;
}

// The process id in the name keeps test processes that run at the same time from overwriting each
// other's files.
std::string temp_path(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/vl_jbig2_" + std::to_string(::getpid()) + "_" + name;
}

void write_file(const std::string& path, const bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bitmap inverted(const bitmap& b) {
  bitmap out = b;
  // Relies on px holding only 0 or 1, one pixel an element.
  for (auto& p : out.px) p ^= 1;
  return out;
}

// Netpbm P4 or P5 back to pixels (P5: dark = 1), sampling the centre of
// every scale x scale block.
bool read_pnm(const bytes& file, bitmap* out, int scale = 1) {
  size_t pos = 0;
  // Returns the next header word, skipping white space and # comments. At the end of the file it
  // returns an empty string, which atoi turns into 0, so a truncated header is refused by the size
  // check below.
  auto token = [&]() {
    std::string t;
    while (pos < file.size()) {
      if (file[pos] == '#') {
        while (pos < file.size() && file[pos] != '\n') ++pos;
      } else if (isspace(file[pos])) {
        // The white space that ends a word is not consumed. The single step over it before the
        // raster depends on this; taking it here would lose the first raster byte.
        if (!t.empty()) break;
        ++pos;
      } else {
        t += static_cast<char>(file[pos++]);
      }
    }
    return t;
  };
  const std::string magic = token();
  const int w = std::atoi(token().c_str());
  const int h = std::atoi(token().c_str());
  // P5 has a fourth header word, the maximum gray value, and P4 has none. The value is dropped:
  // the threshold of 128 below suits a maximum of 255.
  if (magic == "P5") (void)token();
  ++pos;  // the single white space before the raster
  if (w <= 0 || h <= 0) return false;
  // With scale 4 a 244x92 rendering becomes a 61x23 bitmap.
  bitmap b(w / scale, h / scale);
  if (magic == "P4") {
    // P4 rows are padded to whole bytes, so 61 pixels take 8 bytes. The leftmost pixel is the top
    // bit of its byte.
    const int row = (w + 7) / 8;
    if (file.size() < pos + static_cast<size_t>(row) * h) return false;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.set(x, y, (file[pos + y * row + x / 8] >> (7 - (x & 7))) & 1);
  } else if (magic == "P5") {
    if (file.size() < pos + static_cast<size_t>(w) * h) return false;
    // With scale 4, pixel (1, 0) is read at column 1 * 4 + 2 = 6 of row 2, away from the smoothed
    // borders of its block.
    for (int y = 0; y < b.h; ++y)
      for (int x = 0; x < b.w; ++x)
        b.set(x, y, file[pos + static_cast<size_t>(y * scale + scale / 2) * w + x * scale + scale / 2] < 128 ? 1 : 0);
  } else {
    return false;
  }
  *out = b;
  return true;
}

// One page showing one JBIG2 image XObject at one point a pixel.
bytes make_pdf(const bytes& jbig2, int w, int h) {
  std::string out = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  // The offset is noted before the object is written, because the xref table must point at its
  // first byte. Objects are numbered in call order, and the references in the bodies (2 0 R to 5 0
  // R) are fixed text, so the five calls below must keep their order.
  auto obj = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  // An image fills the unit square; the cm matrix stretches that to w by h points. With a MediaBox
  // of the same size, 72 dpi gives one output pixel for each image pixel.
  const std::string content = "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Im0 Do Q";
  obj("<< /Type /Catalog /Pages 2 0 R >>");
  obj("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
      "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>");
  obj("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  // The JBIG2Decode filter expects bare segments without a file header, so the encoder's output
  // goes in unchanged. The string is built from iterators, which keeps the zero bytes in the data.
  obj("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
      " /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0] /Filter /JBIG2Decode /Length " +
      std::to_string(jbig2.size()) + " >>\nstream\n" + std::string(jbig2.begin(), jbig2.end()) + "\nendstream");
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    // An xref entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, the letter n,
    // a space and the newline. The space before the newline is part of that count.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return bytes(out.begin(), out.end());
}

std::string describe(const bitmap& got, const bitmap& want) {
  // The size check comes first because the loop below indexes both pixel arrays with one index.
  if (got.w != want.w || got.h != want.h)
    return "size " + std::to_string(got.w) + "x" + std::to_string(got.h);
  int diff = 0;
  for (size_t i = 0; i < got.px.size(); ++i) diff += got.px[i] != want.px[i];
  return std::to_string(diff) + " of " + std::to_string(got.px.size()) + " pixels differ";
}

bool have_tool(const char* name) { return vl_test::oracle_present(name); }

}  // namespace

TEST_F(jbig2_entry_test, encoder_output_is_page_info_and_one_immediate_generic_region) {
  std::mt19937 rng(7);
  const bitmap b = bitmap::random(37, 11, rng);
  const bytes data = encode(b, 8);
  // Page information: segment 0, type 48, no references, page 1, 19 bytes.
  ASSERT_GE(data.size(), 30u + 11 + 26);
  const bytes head(data.begin(), data.begin() + 11);
  EXPECT_EQ(head, (bytes{0, 0, 0, 0, 48, 0, 1, 0, 0, 0, 19}));
  // The first segment takes 11 header bytes and 19 data bytes, so the second starts at 30. The
  // minimum size checked above adds its 11 header bytes and 26 bytes of data: 17 of region
  // information, 1 of flags and 8 of adaptive pixel positions.
  const uint8_t* g = data.data() + 30;
  EXPECT_EQ(g[3], 1);
  EXPECT_EQ(g[4], 38);  // immediate generic region
  // The data length is big-endian in bytes 7 to 10 of the header. Together with both headers it
  // must account for the whole output, so no end-of-page segment follows.
  const uint32_t length = (uint32_t{g[7]} << 24) | (g[8] << 16) | (g[9] << 8) | g[10];
  EXPECT_EQ(30 + 11 + length, data.size());  // nothing after the region
  EXPECT_EQ(g[11 + 17], 0x08);               // arithmetic, template 0, TPGDON
  // Four signed (x, y) pairs after the flags byte: (3, -1), (-3, -1), (2, -2) and (-2, -2), the
  // nominal positions for template 0.
  EXPECT_EQ(bytes(g + 29, g + 37), (bytes{3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE}));
  // FF AC is the marker that closes arithmetic-coded data.
  EXPECT_EQ(data[data.size() - 2], 0xFF);
  EXPECT_EQ(data[data.size() - 1], 0xAC);
}

TEST_F(jbig2_entry_test, encoded_bitmaps_decode_to_the_input_and_rows_stay_untouched) {
  std::mt19937 rng(11);
  struct shape { int w, h, pitch; };
  // The pitches include 6, 5 and 2, so the encoder may not assume rows aligned to 4 bytes. The
  // widths lie on and beside byte and word borders, and 9x200 is much taller than wide.
  const shape shapes[] = {{1, 1, 4}, {37, 19, 6}, {45, 9, 8}, {64, 30, 8}, {200, 3, 28}, {33, 40, 5}, {9, 200, 2}};
  for (const shape& s : shapes) {
    for (int kind = 0; kind < 3; ++kind) {
      // Kind 0 is noise, kind 1 has many repeated rows, and kind 2 is blank, so that each row
      // equals the one above it.
      bitmap b = kind == 0 ? bitmap::random(s.w, s.h, rng) : kind == 1 ? page_like(s.w, s.h, rng) : bitmap(s.w, s.h);
      const bytes rows = b.pack(s.pitch, 0xA5);  // junk in the padding bits must not matter
      const bytes before = rows;
      const bytes data = encode(b, s.pitch, &rows);
      EXPECT_EQ(rows, before) << "the caller's rows were changed";
      int32_t rc = 0;
      // The output pitch is rounded up to whole 32-bit words: a width of 33 gives (33 + 31) / 32 *
      // 4 = 8 bytes.
      const int out_pitch = (s.w + 31) / 32 * 4;
      const bitmap back = decode(data, s.w, s.h, out_pitch, &rc);
      EXPECT_EQ(rc, 1);
      EXPECT_TRUE(back == b) << s.w << "x" << s.h << " pitch " << s.pitch << " kind " << kind;
    }
  }
}

TEST_F(jbig2_entry_test, encoder_refuses_bad_arguments_with_null_data) {
  uint8_t rows[8] = {};
  // The pointer starts non-null so that the check after the first refusal proves it was cleared.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  uint32_t size = 5;
  uint8_t* g = nullptr;
  uint32_t gs = 0;
  EXPECT_FALSE(vl_jbig2_encode_bitmap(rows, 0, 1, 4, &data, &size, &g, &gs));
  EXPECT_EQ(data, nullptr);
  // A row of 40 pixels needs 5 bytes.
  EXPECT_FALSE(vl_jbig2_encode_bitmap(rows, 40, 1, 4, &data, &size, &g, &gs));  // pitch too small
  // fail_after is compared with the running allocation count, so setting it to the present count
  // makes the next allocation fail. The arguments of the following call are valid, which leaves
  // memory as the only reason for refusal.
  memory->fail_after = memory->allocations;
  EXPECT_FALSE(vl_jbig2_encode_bitmap(rows, 8, 1, 4, &data, &size, &g, &gs));
  EXPECT_EQ(data, nullptr);
}

TEST_F(jbig2_entry_test, decode_entry_edge_cases) {
  int32_t rc = 0;
  // Empty page data fails.
  decode({}, 8, 2, 4, &rc);
  EXPECT_EQ(rc, 0);
  // A page with default pixel 1 and no regions: all 0 bits after the inversion.
  const bytes page = segment(0, 48, page_info(8, 2, 0x04));
  bytes buf(8, 0x33);
  EXPECT_EQ(vl_jbig2_decode(8, 2, page.data(), static_cast<uint32_t>(page.size()), nullptr, 0, buf.data(), 4), 1);
  // All 8 bytes are compared, so the 3 padding bytes of each row must be 0 as well.
  EXPECT_EQ(buf, bytes(8, 0x00));
  // Page information of another size leaves the bitmap at the dictionary's size.
  std::mt19937 rng(3);
  const bitmap b = bitmap::random(20, 6, rng);
  // The page claims 500x900 while the caller asks for 20x6. This stream is reused for the globals
  // cases below, so any change there comes from the globals alone.
  bytes data = segment(0, 48, page_info(500, 900));
  append(data, segment(1, 38, generic_region_data(b, 0, nominal_at(0), false)));
  const bitmap back = decode(data, 20, 6, 4, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(back == b);
  // Empty globals (size 0) and a 1-10 byte globals block change nothing.
  for (size_t n : {size_t{1}, size_t{5}, size_t{10}}) {
    // A segment header takes at least 11 bytes, so a block of up to 10 cannot hold one and is
    // passed over instead of failing.
    const bitmap g = decode(data, 20, 6, 4, &rc, bytes(n, 0x30));
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(g == b);
  }
  // A failing globals block fails the decode.
  const bitmap bad = decode(data, 20, 6, 4, &rc, segment(0, 38, region_info(1, 1, 0, 0)));
  EXPECT_EQ(rc, 0);
  // End of page ends the decode: a second page's region is not drawn.
  bytes two = segment(0, 48, page_info(20, 6));
  // Type 49 is the end of page. The region behind it holds random pixels, so drawing it would
  // break the comparison with a blank bitmap.
  append(two, segment(1, 49, {}));
  append(two, segment(2, 48, page_info(20, 6)));
  append(two, segment(3, 38, generic_region_data(b, 0, nominal_at(0), false)));
  const bitmap first = decode(two, 20, 6, 4, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(first == bitmap(20, 6));
}

TEST_F(jbig2_entry_test, failure_leaves_the_decoded_part_uninverted) {
  std::mt19937 rng(5);
  const bitmap b = bitmap::random(16, 4, rng);
  bytes data = segment(0, 48, page_info(16, 4));
  // This region is valid and comes first, so its pixels are already in the caller's buffer when
  // the next segment fails.
  append(data, segment(1, 38, generic_region_data(b, 0, nominal_at(0), false)));
  append(data, segment(2, 42, region_info(4, 4, 0, 0), {9}));  // refers to a missing segment
  bytes buf(16, 0x77);
  EXPECT_EQ(vl_jbig2_decode(16, 4, data.data(), static_cast<uint32_t>(data.size()), nullptr, 0, buf.data(), 4), 0);
  // The buffer is compared directly with the source rows: inversion is a last step that only a
  // successful decode reaches. The 0x77 fill must be gone from the padding too, so the buffer was
  // cleared before drawing.
  EXPECT_EQ(buf, b.pack(4));
}

// The outside decoders read the encoder's segments as we do. In the PDF the
// "Decode" [1 0] array shows JBIG2's 1 pixels white: the rendering equals the
// source rows read the engine's one-bit way (1 = white).
TEST_F(jbig2_entry_test, oracles_decode_the_encoder_output_to_the_source) {
  std::mt19937 rng(21);
  struct shape { int w, h; };
  // Widths 61 and 300 end inside a byte; 128 ends on a byte border and takes the random bitmap.
  for (const shape s : {shape{61, 23}, shape{128, 64}, shape{300, 97}}) {
    const bitmap b = (s.w == 128) ? bitmap::random(s.w, s.h, rng) : page_like(s.w, s.h, rng);
    const bytes data = encode(b, (s.w + 7) / 8);
    if (have_tool("jbig2dec")) {
      // The encoder writes bare segments, so a standalone file needs the 8-byte id, a flags byte
      // for sequential order with a known page count, and the count of 1.
      bytes file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1};
      append(file, data);
      // Numbered 2 because the encoder used 0 and 1. It closes the page, which the encoder's
      // output leaves open.
      append(file, segment(2, 49, {}));
      const std::string in = temp_path("in.jb2"), out = temp_path("out.pbm");
      write_file(in, file);
      ASSERT_EQ(std::system(("jbig2dec -q -t pbm -o " + out + " " + in + " >/dev/null 2>&1").c_str()), 0);
      bitmap got;
      ASSERT_TRUE(read_pnm(read_file(out), &got));
      EXPECT_TRUE(got == b) << describe(got, b) << " jbig2dec " << s.w << "x" << s.h;
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
    // Both PDF renderers read this one file, so it is removed only after the second has run.
    const std::string pdf = temp_path("page.pdf");
    write_file(pdf, make_pdf(data, s.w, s.h));
    if (have_tool("pdftoppm")) {
      // pdftoppm adds the .pgm suffix itself, and -singlefile keeps a page number out of the name.
      const std::string base = temp_path("ppm");
      ASSERT_EQ(std::system(("pdftoppm -r 288 -gray -singlefile " + pdf + " " + base + " 2>/dev/null").c_str()), 0);
      bitmap got;
      // At 72 dpi poppler smooths the image edges; at 4 pixels a pixel the centres are exact.
      ASSERT_TRUE(read_pnm(read_file(base + ".pgm"), &got, 4));
      // A source 1 is drawn white and read_pnm reads white as 0, hence the comparison with the
      // inverted source.
      EXPECT_TRUE(got == inverted(b)) << describe(got, inverted(b)) << " pdftoppm " << s.w << "x" << s.h;
      std::remove((base + ".pgm").c_str());
    }
    if (have_tool("mutool")) {
      const std::string out = temp_path("mu.pgm");
      // At 72 dpi with antialiasing turned off one output pixel is one image pixel, so no block
      // sampling is needed.
      ASSERT_EQ(std::system(("mutool draw -q -r 72 -c gray -A 0 -o " + out + " " + pdf + " 1 2>/dev/null").c_str()), 0);
      bitmap got;
      ASSERT_TRUE(read_pnm(read_file(out), &got));
      EXPECT_TRUE(got == inverted(b)) << describe(got, inverted(b)) << " mutool " << s.w << "x" << s.h;
      std::remove(out.c_str());
    }
    std::remove(pdf.c_str());
  }
}

namespace {

std::vector<bytes> seed_inputs() {
  std::vector<bytes> seeds;
  const std::string dir = std::string(VL_TEST_SOURCE_DIR) + "/../../../fuzz/corpus/jbig2/";
  for (const char* name : {"generic_t0", "generic_t3", "mmr", "refine_striped", "text_arith", "text_globals",
                           "text_huffman_refine", "halftone_skip", "halftone_rotated"}) {
    bytes file = read_file(dir + name);
    // A seed that cannot be read is left out here. The test asks for at least 9 seeds, which is
    // the full list, so a missing file still fails it.
    if (!file.empty()) seeds.push_back(file);
  }
  return seeds;
}

// The fuzz seeds' layout: flags, width - 1, height - 1, [globals length, globals], page data.
int32_t decode_seed(const bytes& seed, bytes* out) {
  // The stored bytes are one less than the size, so 0 to 255 stands for 1 to 256 pixels.
  const int w = seed[1] + 1, h = seed[2] + 1;
  size_t pos = 3;
  const uint8_t* g = nullptr;
  uint32_t gn = 0;
  if (seed[0] & 1) {
    // The length is big-endian: bytes 1 and 2 give 258 bytes of globals, and the page data then
    // starts at 5 + 258 = 263. It is used without a range check, so seeds must be well formed.
    gn = static_cast<uint32_t>(seed[3] << 8 | seed[4]);
    g = seed.data() + 5;
    pos = 5 + gn;
  }
  const int pitch = (w + 31) / 32 * 4;
  // The zero fill gives every run the same starting buffer, so two results can be compared whole,
  // padding included.
  out->assign(static_cast<size_t>(pitch) * h, 0);
  return vl_jbig2_decode(w, h, seed.data() + pos, static_cast<uint32_t>(seed.size() - pos), g, gn, out->data(), pitch);
}

}  // namespace

// Every allocation failing in turn: a clear 0, no leak, and the full result once memory suffices.
TEST_F(jbig2_entry_test, allocation_failures_fail_cleanly_without_leaks) {
  const std::vector<bytes> seeds = seed_inputs();
  ASSERT_GE(seeds.size(), 9u);
  for (const bytes& seed : seeds) {
    bytes expect;
    const long base_blocks = memory->live_blocks;
    // This run, with no failure set, supplies the reference output.
    ASSERT_EQ(decode_seed(seed, &expect), 1);
    EXPECT_EQ(memory->live_blocks, base_blocks);
    bool recovered = false;
    // n is the number of allocations that succeed before one fails. The loop ends with the first
    // run that succeeds; the bound of 400 stops it if none does, and the check after the loop then
    // fails.
    for (long n = 0; n < 400 && !recovered; ++n) {
      memory->fail_after = memory->allocations + n;
      bytes got;
      const int32_t rc = decode_seed(seed, &got);
      // Failing is switched off before anything else runs, since the next seed's reference decode
      // needs all its memory.
      memory->fail_after = -1;
      EXPECT_EQ(memory->live_blocks, base_blocks) << n;
      if (rc == 1) {
        // Success must mean the complete picture: a decoder that lost an allocation but still
        // returned 1 with missing pixels would be caught here.
        EXPECT_EQ(got, expect);
        recovered = true;
      }
    }
    EXPECT_TRUE(recovered);
  }
}

TEST_F(jbig2_entry_test, standalone_files_sequential_and_random_access) {
  std::mt19937 rng(8);
  const bitmap b = bitmap::random(30, 7, rng);
  const bytes page = segment(0, 48, page_info(30, 7));
  const bytes region = segment(1, 38, generic_region_data(b, 0, nominal_at(0), true));
  const bytes id = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  {
    bytes file = id;
    // The flags byte 0x01 means sequential order with a known page count, so four bytes of count
    // follow.
    append(file, bytes{0x01, 0, 0, 0, 1});
    append(file, page);
    append(file, region);
    vl_jbig2_context ctx(nullptr, 0, file.data(), static_cast<uint32_t>(file.size()));
    EXPECT_EQ(ctx.parse_file_header(), VL_JBIG2_OK);
    EXPECT_EQ(ctx.organisation, 1);
    ASSERT_NE(ctx.page_image, nullptr);
    EXPECT_TRUE(from_image(ctx.page_image) == b);
  }
  {
    // Random access: every header first (ended by end of file), then the data parts.
    auto header_only = [](const bytes& seg, size_t data_size) { return bytes(seg.begin(), seg.end() - static_cast<long>(data_size)); };
    // Both segments have 11-byte headers, so what remains after 11 bytes is the data part.
    const size_t page_data = 19, region_data = region.size() - 11;
    bytes file = id;
    append(file, bytes{0x02});  // random access, page count unknown
    append(file, header_only(page, page_data));
    append(file, header_only(region, region_data));
    // The end-of-file segment has no data, so its header closes the header list and adds nothing
    // to the data parts, which must follow in the order of their headers.
    append(file, segment(2, 51, {}));
    append(file, bytes(page.end() - static_cast<long>(page_data), page.end()));
    append(file, bytes(region.end() - static_cast<long>(region_data), region.end()));
    vl_jbig2_context ctx(nullptr, 0, file.data(), static_cast<uint32_t>(file.size()));
    EXPECT_EQ(ctx.parse_file_header(), VL_JBIG2_OK);
    EXPECT_EQ(ctx.organisation, 2);
    ASSERT_NE(ctx.page_image, nullptr);
    EXPECT_TRUE(from_image(ctx.page_image) == b);
  }
  {
    bytes file = id;
    // One changed id byte is enough to make the header invalid.
    file[3] = 0x33;
    append(file, bytes{0x01});
    vl_jbig2_context ctx(nullptr, 0, file.data(), static_cast<uint32_t>(file.size()));
    EXPECT_EQ(ctx.parse_file_header(), VL_JBIG2_ERR_HEADER);
    // Five bytes cannot hold the 8-byte id. The altered byte is among them, yet the result is a
    // truncation error, so the length is tested before the id is compared.
    vl_jbig2_context tiny(nullptr, 0, file.data(), 5);
    EXPECT_EQ(tiny.parse_file_header(), VL_JBIG2_ERR_TRUNCATED);
  }
}
