// CCITT fax decoder: parameter handling, row coding primitives, and Group 3
// / Group 4 data written by Ghostscript's fax devices against its own
// bitmap rendering of the same page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_fax_decoder.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

using bytes = std::vector<uint8_t>;

// MSB-first bit writer for hand-made code streams.
struct bit_writer {
  bytes data;
  int bits = 0;
  // Codes are written as text so that they can be read against the code tables; spaces are skipped
  // and take no bit. A zero byte is pushed only when the bit count is at a multiple of 8, so after
  // 10 bits data holds two bytes and the low six bits of the second are zero padding.
  void put(const char* pattern) {
    for (const char* p = pattern; *p; ++p) {
      if (*p == ' ') continue;
      if (bits % 8 == 0) data.push_back(0);
      if (*p == '1') data.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
      ++bits;
    }
  }
  // Rounds the count up to a byte boundary: 6 becomes 8, while 8 stays 8. The data needs no
  // change, because the skipped bits are already zero in the last byte and the next put() pushes a
  // new one.
  void align() { bits = (bits + 7) / 8 * 8; }
};

// Lets unique_ptr hand the decoder back through vl_delete instead of plain delete.
struct fax_deleter {
  void operator()(vl_fax_decoder* d) const { vl_delete(d); }
};
using fax_ptr = std::unique_ptr<vl_fax_decoder, fax_deleter>;

// The height passed here gives way to params.rows when that is set: height 10 with rows 3 yields a
// 3-row decoder, while height 9 with no rows yields 9.
fax_ptr make(const bytes& data, int32_t height, const vl_fax_params& params) {
  return fax_ptr(vl_create_fax_decoder(data.data(), static_cast<uint32_t>(data.size()), 0, height, params));
}

// Rows as bytes of (columns + 7) / 8, copied out of the decoder.
std::vector<bytes> decode_all(vl_fax_decoder* d, int32_t rows) {
  std::vector<bytes> out;
  // Leaves out the padding of the decoder's pitch: 16 columns copy 2 bytes although the pitch is
  // 4, so rows can be compared with literals and with PBM rows.
  const size_t row_bytes = (static_cast<size_t>(d->orig_width) + 7) / 8;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = d->get_scanline(y);
    // A null row ends the copy, so the result may be shorter than asked; callers check its size
    // before they index it.
    if (!row) break;
    out.emplace_back(row, row + row_bytes);
  }
  return out;
}

// k selects the coding: 0 for 1-D rows, positive for mixed 1-D and 2-D, negative for Group 4. The
// rows field keeps its default, and a test that needs it sets it afterwards.
vl_fax_params params_with(int32_t k, int32_t columns, bool eol = false, bool align = false,
                          bool black_is_1 = false) {
  vl_fax_params p;
  p.present = true;
  p.k = k;
  p.columns = columns;
  p.end_of_line = eol;
  p.byte_align = align;
  p.black_is_1 = black_is_1;
  return p;
}

class fax_test : public vl_engine_test {};

TEST_F(fax_test, defaults_without_parameters) {
  const bytes data(64, 0);
  vl_fax_params none;
  auto d = make(data, 9, none);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->k, 0);
  EXPECT_EQ(d->orig_width, 1728);
  EXPECT_EQ(d->output_width, 1728);
  EXPECT_EQ(d->orig_height, 9);
  // 1728 / 8 = 216, which is already a multiple of 4, so no padding is added.
  EXPECT_EQ(d->pitch, 216);
  EXPECT_EQ(d->comps, 1);
  EXPECT_EQ(d->bpc, 1);
}

TEST_F(fax_test, invalid_parameters_give_no_decoder) {
  const bytes data(4, 0);
  for (auto [columns, rows] : {std::pair{0, 0}, {-5, 0}, {8, -1}}) {
    vl_fax_params p = params_with(0, columns);
    p.rows = rows;
    EXPECT_FALSE(make(data, 4, p)) << columns << " " << rows;
  }
  vl_fax_params p = params_with(0, 16);
  p.rows = 3;
  auto d = make(data, 10, p);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->orig_height, 3);
  // 16 columns need 2 bytes, rounded up to a 4-byte pitch.
  EXPECT_EQ(d->pitch, 4);
}

// One white row of 16 pixels in 1-D coding: white run 16 = "101010".
TEST_F(fax_test, black_is_1_inverts_rows) {
  bit_writer w;
  w.put("101010");
  for (bool black_is_1 : {false, true}) {
    auto d = make(w.data, 1, params_with(0, 16, false, false, black_is_1));
    ASSERT_TRUE(d);
    const uint8_t* row = d->get_scanline(0);
    ASSERT_TRUE(row);
    // Runs over the whole pitch, so the two padding bytes after the 16 pixels must be inverted
    // too.
    for (int i = 0; i < d->pitch; ++i) EXPECT_EQ(row[i], black_is_1 ? 0x00 : 0xFF) << i;
  }
}

// Rows: white 3 / black 2 / white 11, then white 16.
TEST_F(fax_test, end_of_line_codes_before_rows_change_nothing) {
  bit_writer ref;
  ref.put("1000");
  ref.put("11");
  ref.put("01000");
  ref.put("101010");
  bit_writer eol;
  eol.put("000000000001");
  eol.put("1000 11 01000");
  eol.put("000000000001");
  eol.put("101010");
  auto a = make(ref.data, 2, params_with(0, 16));
  // end_of_line is left false for this stream as well: the decoder has to skip the codes without
  // being told about them.
  auto b = make(eol.data, 2, params_with(0, 16));
  ASSERT_TRUE(a && b);
  const auto rows_a = decode_all(a.get(), 2);
  const auto rows_b = decode_all(b.get(), 2);
  ASSERT_EQ(rows_a.size(), 2u);
  EXPECT_EQ(rows_a, rows_b);
  // White is 1 by default, so white 3, black 2, white 3 is 11100111 = 0xE7, and the other eight
  // white pixels fill the second byte.
  EXPECT_EQ(rows_a[0], (bytes{0xE7, 0xFF}));
  EXPECT_EQ(rows_a[1], (bytes{0xFF, 0xFF}));
}

TEST_F(fax_test, single_v0_against_white_reference_is_white) {
  bit_writer w;
  // V0 puts the next change directly below b1. The row above the first one counts as all white, so
  // b1 is the end of the line, 40, and a single bit codes the whole row.
  w.put("1");
  auto d = make(w.data, 1, params_with(-1, 40));
  ASSERT_TRUE(d);
  const uint8_t* row = d->get_scanline(0);
  ASSERT_TRUE(row);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(row[i], 0xFF);
}

// Two byte-aligned 1-D rows; the padding after the second row has a 1 bit,
// so alignment is dropped and the third row starts right after it.
TEST_F(fax_test, padding_with_a_one_bit_drops_byte_alignment) {
  bit_writer w;
  w.put("101010");  // W16
  w.align();
  // Starts at bit 8 and ends at bit 19, which leaves five bits before the next byte boundary at
  // 24; the 1 that follows is the first of them.
  w.put("1000 11 01000");  // W3 B2 W11 (11 bits)
  w.put("1");             // a 1 bit in the padding...
  w.put("101010");        // ...and the next row follows unaligned
  auto d = make(w.data, 3, params_with(0, 16, false, true));
  ASSERT_TRUE(d);
  const auto rows = decode_all(d.get(), 3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (bytes{0xFF, 0xFF}));
  EXPECT_EQ(rows[1], (bytes{0xE7, 0xFF}));
  // The decoder changes this field itself while it decodes, so it is read after the rows have been
  // fetched.
  EXPECT_EQ(d->byte_align, 0);
  EXPECT_EQ(rows[2], (bytes{0xFF, 0xFF}));
}

TEST_F(fax_test, primitives_fill_and_find) {
  uint8_t row[4];
  std::memset(row, 0xFF, sizeof(row));
  // The span is half open, pixels 3 to 20: byte 0 keeps its top three bits (0xE0), byte 1 is
  // cleared, and byte 2 keeps its low three (0x07).
  vl_fax_fill_black(row, 30, 3, 21);
  EXPECT_EQ(row[0], 0xE0);
  EXPECT_EQ(row[1], 0x00);
  EXPECT_EQ(row[2], 0x07);
  EXPECT_EQ(row[3], 0xFF);
  vl_fax_fill_black(row, 30, 28, 40);  // clipped to the columns
  // Only pixels 28 and 29 turn black, giving 11110011; the two bits past column 30 stay as they
  // were.
  EXPECT_EQ(row[3], 0xF3);
  vl_fax_fill_black(row, 30, 10, 5);   // reversed span: nothing
  // The last argument is the bit value looked for, 0 for black and 1 for white, starting at the
  // given column. When there is none, or the start is past the end, the result is the column
  // count, 30.
  EXPECT_EQ(vl_fax_find_changing(row, 30, 0, 0), 3);
  EXPECT_EQ(vl_fax_find_changing(row, 30, 3, 1), 21);
  EXPECT_EQ(vl_fax_find_changing(row, 30, 21, 0), 28);
  EXPECT_EQ(vl_fax_find_changing(row, 30, 28, 1), 30);
  EXPECT_EQ(vl_fax_find_changing(row, 30, 99, 1), 30);
}

TEST_F(fax_test, rewind_repeats_rows_and_src_offset_counts_bytes) {
  bit_writer g4;
  g4.put("001 1000 11");  // H: W3 B2
  g4.put("1");            // V0: b1 of the white reference = 16 -> a1 = 16
  g4.put("1 1 1");        // next row: V0 V0 V0 copy the edges
  auto e = make(g4.data, 2, params_with(-1, 16));
  ASSERT_TRUE(e);
  const auto first = decode_all(e.get(), 2);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], (bytes{0xE7, 0xFF}));
  EXPECT_EQ(first[1], (bytes{0xE7, 0xFF}));
  // The stream has 3 + 4 + 2 + 1 + 3 = 13 bits, so the offset rounds up to 2 bytes.
  EXPECT_EQ(e->get_src_offset(), static_cast<int32_t>(g4.data.size()));
  EXPECT_EQ(e->get_scanline(2), nullptr);
  // Asking for row 0 again restarts the decoder. Group 4 rows build on the row above, so equal
  // output needs both the read position and the reference row to be reset.
  const auto again = decode_all(e.get(), 2);
  EXPECT_EQ(first, again);
}

// ---- Ghostscript oracle ----------------------------------------------------------

std::string run_dir() {
  // The static is set up once per process, and the process id in the name keeps test processes
  // that run at the same time apart.
  static std::string dir = [] {
    auto p = std::filesystem::temp_directory_path() /
             ("vl_fax_oracle_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return dir;
}

// A file that cannot be opened gives an empty vector, which the callers' checks turn into a test
// failure.
bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

bool render(const std::string& device, const std::string& page, const std::string& out) {
  // At 72 dpi one PostScript point is one pixel, so the 216 by 160 page gives a bitmap of that
  // size from each device.
  const std::string cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -r72 -sDEVICE=" + device +
                          " -sOutputFile='" + out + "' '" + page + "' > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

struct pbm {
  int width = 0;
  int height = 0;
  std::vector<bytes> rows;  // 1 = black
};

pbm parse_pbm(const bytes& file) {
  pbm image;
  size_t pos = 0;
  auto token = [&]() {
    std::string t;
    while (pos < file.size()) {
      if (file[pos] == '#') {
        while (pos < file.size() && file[pos] != '\n') ++pos;
      } else if (std::isspace(file[pos])) {
        // Stops without consuming the white space. After the height, exactly one byte may be
        // skipped, since a raster byte can itself have the value of a space or newline.
        if (!t.empty()) break;
        ++pos;
      } else {
        t += static_cast<char>(file[pos++]);
      }
    }
    return t;
  };
  // Any other format returns an image of height 0, which the test rejects.
  if (token() != "P4") return image;
  image.width = std::stoi(token());
  image.height = std::stoi(token());
  ++pos;  // the single white-space byte before the raster
  const size_t row_bytes = (static_cast<size_t>(image.width) + 7) / 8;
  for (int y = 0; y < image.height && pos + row_bytes <= file.size(); ++y, pos += row_bytes)
    image.rows.emplace_back(file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos + row_bytes));
  return image;
}

// Mixes text, slanted strokes, a filled disc and bars along the bottom and right edges, so that
// runs of many lengths occur and some reach the last column.
const char* kTestPage = R"(%!PS
<< /PageSize [216 160] >> setpagedevice
/Helvetica findfont 14 scalefont setfont
20 110 moveto (Fax 123 test WMW) show
newpath 30 30 moveto 190 60 lineto 100 140 lineto closepath 2 setlinewidth stroke
newpath 160 40 25 0 360 arc fill
0 0 moveto 216 160 lineto 0.5 setlinewidth stroke
0 0 216 3 rectfill 210 0 6 160 rectfill
showpage
)";

// The device name also serves as the fax file's extension and as the test's name suffix, so it
// must stay alphanumeric.
struct oracle_case {
  const char* device;
  int32_t k;
  bool end_of_line;
  bool byte_align;
};

class fax_oracle_test : public vl_engine_test, public ::testing::WithParamInterface<oracle_case> {};

TEST_P(fax_oracle_test, decodes_like_ghostscript_renders) {
  VL_REQUIRE_TOOL("gs");
  const oracle_case c = GetParam();
  const std::string page = run_dir() + "/page.ps";
  {
    // The inner scope closes the file, and so flushes it, before Ghostscript reads it.
    std::ofstream out(page);
    out << kTestPage;
  }
  const std::string reference_path = run_dir() + "/page.pbm";
  const std::string fax_path = run_dir() + "/page." + c.device;
  ASSERT_TRUE(render("pbmraw", page, reference_path));
  ASSERT_TRUE(render(c.device, page, fax_path));
  const pbm reference = parse_pbm(read_file(reference_path));
  const bytes fax = read_file(fax_path);
  ASSERT_GT(reference.height, 0);
  ASSERT_FALSE(fax.empty());
  // PBM sets a bit for black, so the popcount counts black pixels. Without this check two blank
  // pages would match and prove nothing.
  long black = 0;
  for (const bytes& row : reference.rows)
    for (uint8_t b : row) black += __builtin_popcount(b);
  ASSERT_GT(black, 1000) << "the test page must have content";

  // black_is_1 gives the decoder's rows the same polarity as PBM.
  vl_fax_params p = params_with(c.k, reference.width, c.end_of_line, c.byte_align, true);
  auto d = make(fax, reference.height, p);
  ASSERT_TRUE(d);
  const auto rows = decode_all(d.get(), reference.height);
  ASSERT_EQ(rows.size(), reference.rows.size());
  // Keeps the used bits of the last byte: width 216 gives 0xFF, width 30 would give 0xFC. Padding
  // bits may differ without meaning anything.
  const uint8_t tail_mask = static_cast<uint8_t>(0xFF << ((8 - reference.width % 8) % 8));
  int differing = 0;
  for (size_t y = 0; y < rows.size(); ++y) {
    bytes got = rows[y];
    bytes want = reference.rows[y];
    got.back() &= tail_mask;
    want.back() &= tail_mask;
    // The counter moves only on a mismatch, so the first three bad rows are reported and the rest
    // are just counted.
    if (got != want && differing++ < 3) ADD_FAILURE() << c.device << " row " << y << " differs";
  }
  EXPECT_EQ(differing, 0);

  // The row primitive other decoders call (JBIG2's MMR regions) gives the
  // same rows from the bitmap of the previous row alone.
  if (c.k < 0) {
    const int64_t bit_count = static_cast<int64_t>(fax.size()) * 8;
    // Carried from call to call: each row starts at the bit where the last one ended.
    int64_t position = 0;
    const size_t row_bytes = (static_cast<size_t>(reference.width) + 7) / 8;
    // The first row is coded against an all-white row, and white is 1 for this primitive.
    bytes previous(row_bytes, 0xFF);
    for (size_t y = 0; y < rows.size(); ++y) {
      bytes row(row_bytes, 0xFF);
      vl_fax_decode_2d(fax.data(), bit_count, &position, row.data(), previous.data(), reference.width);
      // The primitive writes black as 0, while rows were decoded with black as 1, so a copy is
      // flipped for the comparison. The unflipped row must become the next reference.
      bytes inverted = row;
      for (auto& b : inverted) b = static_cast<uint8_t>(~b);
      inverted.back() &= tail_mask;
      bytes want = rows[y];
      want.back() &= tail_mask;
      ASSERT_EQ(inverted, want) << "row " << y;
      previous = row;
    }
  }

  // Cut the data inside a code: the decoder must stay within its buffer
  // (checked by the sanitizer build) and still deliver the rows before.
  for (size_t cut : {fax.size() / 3, fax.size() / 2, fax.size() - 1}) {
    bytes part(fax.begin(), fax.begin() + static_cast<long>(cut));
    // Asks for an allocation that ends at the cut, so that a read past it leaves the heap block
    // and the sanitizer can see it.
    part.shrink_to_fit();
    auto t = make(part, reference.height, p);
    ASSERT_TRUE(t);
    const auto some = decode_all(t.get(), reference.height);
    EXPECT_LE(some.size(), rows.size());
    EXPECT_LE(t->get_src_offset(), static_cast<int32_t>(cut));
  }
}

INSTANTIATE_TEST_SUITE_P(devices, fax_oracle_test,
                         ::testing::Values(oracle_case{"faxg3", 0, true, true},
                                           oracle_case{"faxg32d", 1, true, true},
                                           oracle_case{"faxg4", -1, false, false}),
                         [](const auto& info) { return std::string(info.param.device); });

}  // namespace
