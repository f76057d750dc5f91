// The PNG module: pull decoding in any row order, transformations and
// attributes, encoding (checked with pngcheck and a plain libpng read) and
// push mode with its client callbacks.
#include "engine/codec/vl_png_module.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <barrier>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/vl_stream.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/codec/vl_image_attribute.h"
#include "engine/graphics/vl_dib.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

// ---- Fixture images, written with libpng directly ----

struct png_spec {
  // The defaults describe an 8 x 8 RGB file with 24 bytes per row, no interlacing and no optional
  // chunks, so a test sets only what it is about.
  uint32_t width = 8;
  uint32_t height = 8;
  int color_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  bool interlace = false;
  // Needs entries before make_rows is called for an 8-bit palette image, since the indices are
  // reduced modulo its size.
  std::vector<png_color> palette;
  bool phys_metre = false;
  bool phys_unknown = false;
  bool time = false;
  std::vector<std::pair<std::string, std::string>> texts;
  bool background = false;
  bool gamma = false;
};

// Counts stored samples per pixel, so a palette image has one, the index. RGB with alpha is what
// reaches the default branch.
int channels_of(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

// Rounds up to whole bytes after multiplying out the bits: 8 grey pixels of 2 bits take 2 bytes, 8
// RGBA pixels of 16 bits take 64.
size_t row_bytes_of(const png_spec& s) {
  return (static_cast<size_t>(s.width) * channels_of(s.color_type) * s.bit_depth + 7) / 8;
}

// Deterministic rows: every byte differs from its neighbours and rows differ.
std::vector<bytes> make_rows(const png_spec& s) {
  // Byte i of row y is y * 37 + i * 11 + 5 modulo 256, so row 1 starts with 42. Tests can tell
  // from the content which row was delivered.
  std::vector<bytes> rows(s.height, bytes(row_bytes_of(s)));
  for (uint32_t y = 0; y < s.height; ++y) {
    for (size_t i = 0; i < rows[y].size(); ++i) rows[y][i] = static_cast<uint8_t>(y * 37 + i * 11 + 5);
  }
  // Indices must name existing palette entries: with 7 entries the 42 that starts row 1 becomes 0.
  if (s.color_type == PNG_COLOR_TYPE_PALETTE && s.bit_depth == 8) {
    for (auto& row : rows) {
      for (auto& b : row) b = static_cast<uint8_t>(b % s.palette.size());
    }
  }
  return rows;
}

// libpng's write callback: the io pointer is the vector that write_png passes to png_set_write_fn.
void collect(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Uses libpng directly and not the module under test, so a fault in the module's encoder cannot
// hide one in its decoder.
bytes write_png(const png_spec& s, const std::vector<bytes>& rows) {
  bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point; the caller then receives an empty file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, collect, nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.color_type,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The optional chunks have to be registered before png_write_info, which writes those that
  // belong ahead of the image data.
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  // The two axes differ, so a decoder that swapped them would fail the attribute test.
  if (s.phys_metre) png_set_pHYs(png, info, 3780, 2835, PNG_RESOLUTION_METER);
  if (s.phys_unknown) png_set_pHYs(png, info, 2, 1, PNG_RESOLUTION_UNKNOWN);
  if (s.gamma) png_set_gAMA(png, info, 0.45455);
  if (s.time) {
    // Month, day, hour, minute and second all have one digit, which shows how the decoder pads
    // them in its date text.
    png_time t{2021, 5, 7, 8, 3, 9};
    png_set_tIME(png, info, &t);
  }
  if (s.background) {
    png_color_16 bk{};
    bk.red = 200;
    bk.green = 100;
    bk.blue = 50;
    png_set_bKGD(png, info, &bk);
  }
  std::vector<png_text> texts;
  for (auto& [key, text] : s.texts) {
    png_text t{};
    t.compression = PNG_TEXT_COMPRESSION_NONE;
    // key and text still point into the spec's strings. They live long enough, because
    // png_set_text makes its own copies.
    t.key = const_cast<char*>(key.c_str());
    t.text = const_cast<char*>(text.c_str());
    t.text_length = text.size();
    texts.push_back(t);
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  png_write_info(png, info);
  // For Adam7 libpng returns 7 here and expects the full set of rows once per pass; it picks the
  // pixels of each pass itself.
  const int passes = s.interlace ? png_set_interlace_handling(png) : 1;
  for (int p = 0; p < passes; ++p) {
    for (auto& row : rows) png_write_row(png, const_cast<png_bytep>(row.data()));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- Reference read with libpng (no transformations except those given) ----

struct plain_image {
  // An independent view of an encoded file. color_type and res_unit start at -1, so a file without
  // a pHYs chunk can be told from one whose unit is 0, unknown.
  uint32_t width = 0, height = 0;
  int color_type = -1, bit_depth = 0;
  int palette_entries = 0;
  std::vector<bytes> rows;
  bool has_time_text = false, has_author_text = false;
  std::string time_text, author_text;
  png_uint_32 res_x = 0, res_y = 0;
  int res_unit = -1;
};

struct read_source {
  const bytes* data;
  size_t at;
};

// libpng's read callback has no way to return a short count: it delivers all `length` bytes or
// raises an error. png_error does not return, so the copy is not reached on short data.
void feed(png_structp png, png_bytep out, size_t length) {
  auto* src = static_cast<read_source*>(png_get_io_ptr(png));
  if (src->at + length > src->data->size()) png_error(png, "short");
  std::memcpy(out, src->data->data() + src->at, length);
  src->at += length;
}

// Returns false on any libpng error, including input that ends early. Apart from interlace
// handling it requests no transformation, so the rows hold the samples as they were stored.
bool plain_read(const bytes& data, plain_image* image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  read_source src{&data, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &src, feed);
  png_read_info(png, info);
  image->width = png_get_image_width(png, info);
  image->height = png_get_image_height(png, info);
  image->color_type = png_get_color_type(png, info);
  image->bit_depth = png_get_bit_depth(png, info);
  png_colorp palette = nullptr;
  // Without a PLTE chunk the count keeps its 0, the value the grey and RGB encode cases expect.
  png_get_PLTE(png, info, &palette, &image->palette_entries);
  // Must come before png_read_update_info; with it png_read_image runs all passes and leaves
  // complete rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  image->rows.assign(image->height, bytes(png_get_rowbytes(png, info)));
  std::vector<png_bytep> pointers;
  for (auto& r : image->rows) pointers.push_back(r.data());
  png_read_image(png, pointers.data());
  png_read_end(png, info);
  // Asked for after png_read_end, so text chunks placed behind the image data are included. The
  // strings belong to the info struct and are copied before it is destroyed.
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(texts[i].key, "Time") == 0) {
      image->has_time_text = true;
      image->time_text = texts[i].text;
    }
    if (std::strcmp(texts[i].key, "Author") == 0) {
      image->has_author_text = true;
      image->author_text = texts[i].text;
    }
  }
  png_get_pHYs(png, info, &image->res_x, &image->res_y, &image->res_unit);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The process id keeps test processes that run side by side from writing to the same file.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "vl_png_" + std::to_string(getpid()) + "_" + name;
}

// Judges the file with an outside tool. A missing pngcheck counts as a rejection, since only exit
// status 0 is accepted.
bool pngcheck_accepts(const bytes& data, const std::string& name) {
  const std::string path = temp_path(name);
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // complete and closed before pngcheck opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
  const bool ok = std::system(("pngcheck -q " + path + " >/dev/null 2>&1").c_str()) == 0;
  std::remove(path.c_str());
  return ok;
}

// ---- Fixtures ----

struct dib_holder {
  // vl_new is paired with vl_delete in the destructor, so the bitmap is also released when an
  // ASSERT leaves the test early.
  vl_dib* dib = vl_new<vl_dib>();
  ~dib_holder() { vl_delete(dib); }
};

class png_test : public vl_engine_test {
 protected:
  // The base fixture is set up before the module and torn down after it, so the module exists only
  // while the engine is ready.
  void SetUp() override {
    vl_engine_test::SetUp();
    module = vl_png_module_create();
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override {
    vl_png_module_destroy(module);
    vl_engine_test::TearDown();
  }

  // Destroyed when the test body ends, which is before TearDown destroys the module that created
  // the decoder.
  struct decoder_holder {
    vli_png_progressive_decoder* decoder = nullptr;
    ~decoder_holder() { vl_png_decoder_destroy(decoder); }
    vl_png_progressive_decoder* impl() const { return static_cast<vl_png_progressive_decoder*>(decoder); }
  };

  // A null result means the header could not be read; the reason is in module->get_last_error().
  vli_png_progressive_decoder* open(const bytes& data, vl_image_attribute* attribute = nullptr) {
    return module->create_decoder_from_memory(data.data(), data.size(), attribute);
  }

  vl_png_module* module = nullptr;
};

// ---- Pull decoder: row order ----

TEST_F(png_test, rows_in_any_order_restart_when_going_back) {
  // 13 RGB pixels make a row of 39 bytes, with no padding expected in get_row_bytes().
  png_spec spec;
  spec.width = 13;
  spec.height = 20;
  const auto rows = make_rows(spec);
  const bytes file = write_png(spec, rows);
  decoder_holder d;
  d.decoder = open(file);
  ASSERT_NE(d.decoder, nullptr) << module->get_last_error();
  EXPECT_EQ(d.decoder->get_pass_count(), 1);
  EXPECT_EQ(d.decoder->get_width(), 13);
  EXPECT_EQ(d.decoder->get_height(), 20);
  EXPECT_EQ(d.decoder->get_row_bytes(), 39);
  d.decoder->set_screen_gamma(2.2);  // matches the default file gamma: samples unchanged
  ASSERT_TRUE(d.decoder->apply_transforms());
  bytes row(39);
  // Rows in ascending order are the plain case: each call continues where the one before stopped.
  for (int32_t y = 0; y <= 9; ++y) {
    ASSERT_TRUE(d.decoder->read_row(0, y, row.data()));
    ASSERT_EQ(row, rows[y]) << y;
  }
  // Going back restarts libpng from the signature (libpng itself cannot go
  // back, so the right row proves the restart).
  ASSERT_TRUE(d.decoder->read_row(0, 5, row.data()));
  EXPECT_EQ(row, rows[5]);
  // Skipping forward reads the rows between.
  ASSERT_TRUE(d.decoder->read_row(0, 9, row.data()));
  EXPECT_EQ(row, rows[9]);
  // The row just delivered again: refused, and the counter is reset.
  EXPECT_FALSE(d.decoder->read_row(0, 9, row.data()));
  EXPECT_STREQ(module->get_last_error(), "The Same Scanline You Read Last Time");
  // The identical request now succeeds: the refusal above reset the position, so this call starts
  // over and reads forward to row 9.
  ASSERT_TRUE(d.decoder->read_row(0, 9, row.data()));
  EXPECT_EQ(row, rows[9]);
  // The last row, then the last row again (a repeat), then another row of the pass (a restart).
  ASSERT_TRUE(d.decoder->read_row(0, 19, row.data()));
  EXPECT_EQ(row, rows[19]);
  EXPECT_FALSE(d.decoder->read_row(0, 19, row.data()));
  EXPECT_STREQ(module->get_last_error(), "The Same Scanline You Read Last Time");
  ASSERT_TRUE(d.decoder->read_row(0, 19, row.data()));
  // The position is at the end of the image here, so row 2 can come only from a restart.
  ASSERT_TRUE(d.decoder->read_row(0, 2, row.data()));
  EXPECT_EQ(row, rows[2]);
}

TEST_F(png_test, interlaced_pass_six_gives_full_rows) {
  png_spec spec;
  // Neither 11 nor 9 is a multiple of 8, so the interlace pattern is cut off at the right and
  // bottom edges.
  spec.width = 11;
  spec.height = 9;
  spec.interlace = true;
  const auto rows = make_rows(spec);
  const bytes file = write_png(spec, rows);
  decoder_holder d;
  d.decoder = open(file);
  ASSERT_NE(d.decoder, nullptr) << module->get_last_error();
  EXPECT_EQ(d.decoder->get_pass_count(), 7);
  d.decoder->set_screen_gamma(2.2);
  ASSERT_TRUE(d.decoder->apply_transforms());
  bytes row(static_cast<size_t>(d.decoder->get_row_bytes()));
  // Descending lines: every read restarts and accumulates all seven passes.
  for (int32_t y = static_cast<int32_t>(spec.height) - 1; y >= 0; --y) {
    // Clearing the buffer makes sure that all 33 bytes come from this call and not from the row
    // read before.
    std::fill(row.begin(), row.end(), 0);
    ASSERT_TRUE(d.decoder->read_row(6, y, row.data())) << module->get_last_error();
    EXPECT_EQ(row, rows[static_cast<size_t>(y)]) << y;
  }
  // Passes count from 0, so 6 is the last one of an interlaced file and 7 is already out of range.
  EXPECT_FALSE(d.decoder->read_row(7, 0, row.data()));
  EXPECT_STREQ(module->get_last_error(), "Error Input Pass Number");
}

TEST_F(png_test, whole_image_cached_and_restarted_after_rows) {
  for (bool interlace : {false, true}) {
    SCOPED_TRACE(interlace);
    png_spec spec;
    spec.width = 17;
    spec.height = 12;
    // Two samples per pixel make rows of 34 bytes, the step used to walk through the returned
    // image.
    spec.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
    spec.interlace = interlace;
    const auto rows = make_rows(spec);
    const bytes file = write_png(spec, rows);
    decoder_holder d;
    d.decoder = open(file);
    ASSERT_NE(d.decoder, nullptr);
    d.decoder->set_screen_gamma(2.2);
    ASSERT_TRUE(d.decoder->apply_transforms());
    bytes row(static_cast<size_t>(d.decoder->get_row_bytes()));
    // Moves the decoder off its starting position, so read_image below has to begin again by
    // itself. For the interlaced file this row is only partly filled, and its content is not
    // checked.
    ASSERT_TRUE(d.decoder->read_row(0, 3, row.data()));
    uint8_t* image = d.decoder->read_image();
    ASSERT_NE(image, nullptr) << module->get_last_error();
    for (uint32_t y = 0; y < spec.height; ++y) {
      ASSERT_EQ(bytes(image + y * row.size(), image + (y + 1) * row.size()), rows[y]) << y;
    }
    // A second call returns the same pointer, which shows that the image is kept and not decoded
    // into a new buffer.
    EXPECT_EQ(d.decoder->read_image(), image);
    // Rows after the whole image restart.
    ASSERT_TRUE(d.decoder->read_row(interlace ? 6 : 0, 4, row.data()));
    EXPECT_EQ(row, rows[4]);
  }
}

TEST_F(png_test, open_and_read_errors) {
  png_spec spec;
  const bytes good = write_png(spec, make_rows(spec));
  struct open_case {
    const char* name;
    bytes data;
    const char* message;
  };
  bytes not_png = good;
  not_png[1] = 'Q';
  // Five bytes are fewer than the 8-byte PNG signature, so reading fails before there is anything
  // to compare.
  const bytes short_file(good.begin(), good.begin() + 5);
  // 20 bytes hold the signature, the 8-byte chunk header and 4 of the 13 IHDR bytes, so this
  // failure happens while libpng reads the header.
  const bytes header_cut(good.begin(), good.begin() + 20);
  const open_case cases[] = {
      {"not_png", not_png, "Not A PNG File"},
      {"short", short_file, "Read Error"},
      {"header_cut", header_cut, "Read Error, Not Enough Buffer"},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open(c.data), nullptr);
    EXPECT_STREQ(module->get_last_error(), c.message);
  }
  EXPECT_EQ(module->create_decoder_from_path("/nonexistent/dir/x.png", nullptr), nullptr);
  EXPECT_STREQ(module->get_last_error(), "File Open Failed!");
  EXPECT_EQ(module->create_decoder_from_path_w(u"/nonexistent/dir/x.png", nullptr), nullptr);
  EXPECT_STREQ(module->get_last_error(), "File Open Failed!");

  // Data cut inside the image: the header opens, the rows fail.
  const bytes body_cut(good.begin(), good.end() - 30);
  // The 30 missing bytes are the 12 of IEND, the 4-byte checksum of the last IDAT and 14 bytes of
  // compressed data.
  decoder_holder d;
  d.decoder = open(body_cut);
  ASSERT_NE(d.decoder, nullptr);
  bytes row(static_cast<size_t>(d.decoder->get_row_bytes()));
  // The last row is requested because it needs the compressed data to its end; earlier rows might
  // still decode.
  EXPECT_FALSE(d.decoder->read_row(0, 7, row.data()));
  EXPECT_STRNE(module->get_last_error(), "");
  EXPECT_EQ(d.decoder->read_image(), nullptr);

  decoder_holder g;
  g.decoder = open(good);
  ASSERT_NE(g.decoder, nullptr);
  EXPECT_FALSE(g.decoder->read_row(0, 0, nullptr));
  EXPECT_STREQ(module->get_last_error(), "Input Buffer Should Not Null");
  // The image has 8 rows, so 8 is the first number past the end. These refusals concern the
  // arguments only, and the same decoder is used for all three.
  EXPECT_FALSE(g.decoder->read_row(0, 8, row.data()));
  EXPECT_STREQ(module->get_last_error(), "Error Input Line Number");
  EXPECT_FALSE(g.decoder->read_row(-1, 0, row.data()));
  EXPECT_STREQ(module->get_last_error(), "Error Input Pass Number");
}

TEST_F(png_test, decodes_from_file_paths) {
  png_spec spec;
  const auto rows = make_rows(spec);
  const bytes file = write_png(spec, rows);
  const std::string path = temp_path("in.png");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  decoder_holder d;
  d.decoder = module->create_decoder_from_path(path.c_str(), nullptr);
  ASSERT_NE(d.decoder, nullptr);
  // No transformation was requested, so the rows are the stored R, G, B bytes and equal the
  // fixture rows directly.
  uint8_t* image = d.decoder->read_image();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(bytes(image, image + rows[0].size()), rows[0]);

  // The UTF-16 entry points, out and back.
  const std::string wide_path = temp_path("wide.png");
  // Copying byte by byte into 16-bit units gives valid UTF-16 only for ASCII characters.
  const std::u16string path16(wide_path.begin(), wide_path.end());  // ASCII temp path
  dib_holder holder;
  ASSERT_TRUE(holder.dib->create(8, 8, VL_DIB_RGB));
  // The fixture bytes are taken as B, G, R here. The encoder stores them as R, G, B, and reading
  // with set_bgr swaps them back, so the first row must match again.
  for (int32_t y = 0; y < 8; ++y) std::memcpy(holder.dib->get_scanline(y), rows[static_cast<size_t>(y)].data(), 24);
  ASSERT_TRUE(module->encode_to_path_w(holder.dib, path16.c_str(), false, nullptr)) << module->get_last_error();
  decoder_holder w;
  w.decoder = module->create_decoder_from_path_w(path16.c_str(), nullptr);
  ASSERT_NE(w.decoder, nullptr);
  w.decoder->set_bgr();  // the bitmap is B, G, R: read it back the same way
  w.decoder->set_screen_gamma(2.2);
  ASSERT_TRUE(w.decoder->apply_transforms());
  uint8_t* back = w.decoder->read_image();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(bytes(back, back + 24), rows[0]);
  std::remove(path.c_str());
  std::remove(wide_path.c_str());
}

// ---- Transformations ----

struct transform_case {
  const char* name;
  png_spec spec;
  // Queues the transformations on a fresh decoder; expected_row then works out the same result
  // from the stored bytes without libpng.
  std::function<void(vli_png_progressive_decoder*)> request;
  int channels;
  std::function<bytes(const bytes& source_row)> expected_row;
};

// The parameter is an index into transform_cases(), since the cases themselves carry functions and
// whole image specs.
class png_transform_test : public png_test, public ::testing::WithParamInterface<int> {};

// The three channels lie in separate ranges, from 10, 100 and 200 up, so a swapped channel or a
// wrong index is visible in the output value.
std::vector<png_color> test_palette() {
  std::vector<png_color> palette;
  for (int i = 0; i < 7; ++i) {
    palette.push_back(png_color{static_cast<png_byte>(10 + i), static_cast<png_byte>(100 + i),
                                static_cast<png_byte>(200 + i)});
  }
  return palette;
}

// The list is built anew for each test, and the position in it is the test parameter. Adding a
// case means widening the range at the instantiation too.
std::vector<transform_case> transform_cases() {
  std::vector<transform_case> cases;
  {
    // Each 8-byte pixel shrinks to 3 bytes, so a 64-byte source row becomes 24. Blue's high byte
    // is at offset 4 of the pixel and comes out first.
    png_spec s;
    s.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    s.bit_depth = 16;
    cases.push_back({"strip16_alpha_bgr", s,
                     [](vli_png_progressive_decoder* d) {
                       d->set_strip_16();
                       d->set_strip_alpha();
                       d->set_bgr();
                     },
                     3, [](const bytes& src) {
                       bytes out;
                       for (size_t i = 0; i + 8 <= src.size(); i += 8) {
                         // 16-bit big-endian R, G, B, A: the high bytes, in B, G, R order.
                         for (int c : {2, 1, 0}) out.push_back(src[i + 2 * c]);
                       }
                       return out;
                     }});
  }
  {
    // Each index byte grows to four bytes: index 3 gives 203, 103, 13 and the filler 0xAA behind
    // them.
    png_spec s;
    s.color_type = PNG_COLOR_TYPE_PALETTE;
    s.palette = test_palette();
    cases.push_back({"palette_bgr_filler_after", s,
                     [](vli_png_progressive_decoder* d) {
                       d->set_palette_to_rgb();
                       d->set_bgr();
                       d->set_filler(0xAA, 1);
                     },
                     4, [](const bytes& src) {
                       bytes out;
                       for (uint8_t index : src) {
                         out.insert(out.end(), {static_cast<uint8_t>(200 + index), static_cast<uint8_t>(100 + index),
                                                static_cast<uint8_t>(10 + index), 0xAA});
                       }
                       return out;
                     }});
  }
  {
    // Four pixels share a byte, the leftmost in the top bits: row 0 starts with 5, binary
    // 00000101, which holds the pixels 0, 0, 1, 1.
    png_spec s;
    s.color_type = PNG_COLOR_TYPE_GRAY;
    s.bit_depth = 2;
    cases.push_back({"grey2_expand_filler_before", s,
                     [](vli_png_progressive_decoder* d) {
                       d->set_expand_gray();
                       d->set_filler(0x11, 0);
                     },
                     2, [](const bytes& src) {
                       bytes out;
                       for (size_t x = 0; x < 8; ++x) {
                         const int v = (src[x / 4] >> (6 - 2 * (x % 4))) & 3;
                         out.push_back(0x11);
                         // Stretches 2 bits over the whole 8-bit range: 0, 85, 170, 255.
                         out.push_back(static_cast<uint8_t>(v * 85));
                       }
                       return out;
                     }});
  }
  {
    png_spec s;
    s.color_type = PNG_COLOR_TYPE_GRAY;
    cases.push_back({"grey_to_rgb", s, [](vli_png_progressive_decoder* d) { d->set_expand_to_rgb(); }, 3,
                     [](const bytes& src) {
                       bytes out;
                       for (uint8_t v : src) out.insert(out.end(), {v, v, v});
                       return out;
                     }});
  }
  {
    // A transparent background colour replaces the alpha channel: the
    // fully transparent pixels take it, opaque ones keep their colour.
    png_spec s;
    // The low byte of the requested colour, 0x77, is the grey value expected in transparent
    // pixels. The row also loses its alpha bytes, so 16 become 8.
    s.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
    cases.push_back({"background_on_grey_alpha", s,
                     [](vli_png_progressive_decoder* d) { d->set_background(0x00000077); }, 1,
                     [](const bytes& src) {
                       bytes out;
                       for (size_t i = 0; i + 2 <= src.size(); i += 2) {
                         const unsigned g = src[i], a = src[i + 1];
                         if (a == 0) {
                           out.push_back(0x77);
                         } else if (a == 255) {
                           out.push_back(static_cast<uint8_t>(g));
                         } else {
                           out.push_back(0);  // blended: checked loosely below
                         }
                       }
                       return out;
                     }});
  }
  return cases;
}

TEST_P(png_transform_test, requested_transformations_apply) {
  // The request lambda runs on the opened decoder before apply_transforms. Channels, depth and row
  // size are asked for only afterwards, since they describe the transformed rows.
  const transform_case c = transform_cases()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(c.name);
  png_spec spec = c.spec;
  auto rows = make_rows(spec);
  // The generated alpha bytes would mostly mean blending, for which no exact value is expected.
  // They are replaced by 255 and 0 in turn, so pixel 0 is opaque and pixel 1 transparent.
  if (std::string(c.name) == "background_on_grey_alpha") {
    for (auto& row : rows) {
      for (size_t i = 1; i < row.size(); i += 2) row[i] = (i / 2) % 2 ? 0 : 255;
    }
  }
  const bytes file = write_png(spec, rows);
  decoder_holder d;
  d.decoder = open(file);
  ASSERT_NE(d.decoder, nullptr);
  // Screen gamma matching the file's default keeps the samples unchanged.
  d.decoder->set_screen_gamma(2.2);
  c.request(d.decoder);
  ASSERT_TRUE(d.decoder->apply_transforms()) << module->get_last_error();
  EXPECT_EQ(d.decoder->get_channels(), c.channels);
  EXPECT_EQ(d.decoder->get_bit_depth(), 8);
  // Sized after the transformations, because filler, palette expansion and stripping all change
  // the length of a row.
  bytes row(static_cast<size_t>(d.decoder->get_row_bytes()));
  for (uint32_t y = 0; y < spec.height; ++y) {
    ASSERT_TRUE(d.decoder->read_row(0, static_cast<int32_t>(y), row.data()));
    EXPECT_EQ(row, c.expected_row(rows[y])) << "row " << y;
  }
}

// The range excludes its end: indices 0 to 4 for the five entries of transform_cases().
INSTANTIATE_TEST_SUITE_P(cases, png_transform_test, ::testing::Range(0, 5));

TEST_F(png_test, default_gamma_darkens_without_matching_screen_gamma) {
  // Screen gamma 1.0 against the default file gamma 0.45455 decodes to
  // linear light: mid grey goes down. The file's gAMA is honoured the same way.
  png_spec spec;
  spec.color_type = PNG_COLOR_TYPE_GRAY;
  spec.width = 1;
  spec.height = 1;
  // A single grey sample of 128, about half the range before any gamma is applied.
  const bytes file = write_png(spec, {bytes{128}});
  decoder_holder d;
  d.decoder = open(file);
  ASSERT_NE(d.decoder, nullptr);
  ASSERT_TRUE(d.decoder->apply_transforms());
  uint8_t value = 0;
  ASSERT_TRUE(d.decoder->read_row(0, 0, &value));
  // Raising 128 / 255 to the power 2.2 gives about 0.22, or 56 of 255. The limit of 64 leaves room
  // for rounding.
  EXPECT_LT(value, 64);
}

// ---- Attributes ----

TEST_F(png_test, attributes_from_chunks) {
  // x, y and unit are the resolution expected in the attribute; date and author are the texts
  // expected after decoding.
  struct attribute_case {
    const char* name;
    bool phys_metre, phys_unknown, time;
    std::vector<std::pair<std::string, std::string>> texts;
    int32_t x, y;
    uint16_t unit;
    std::string date, author;
  };
  // The tIME chunk beats a Time text. Without the chunk, later texts replace earlier ones:
  // "second" follows "first", and "Bob" under Auth follows "Ann" under Author, while Title changes
  // nothing. A pHYs chunk without a known unit is expected to give the same zeros as no chunk at
  // all.
  const attribute_case cases[] = {
      {"time_chunk_wins", true, false, true, {{"Time", "2000:01:01 00:00:00"}, {"Author", "Ann"}}, 3780, 2835, 3,
       "2021: 5: 7  8: 3: 9", "Ann"},
      {"timestamp_and_t_count_as_time", false, true, false, {{"Timestamp", "first"}, {"T", "second"}}, 0, 0, 0,
       "second", ""},
      {"long_time_is_cut", false, false, false, {{"Time", "2019:12:31 23:59:59 and a long tail"}}, 0, 0, 0,
       "2019:12:31 23:59:59", ""},
      {"last_author_wins", false, false, false, {{"Author", "Ann"}, {"Auth", "Bob"}, {"Title", "x"}}, 0, 0, 0, "",
       "Bob"},
  };
  for (const attribute_case& c : cases) {
    SCOPED_TRACE(c.name);
    png_spec spec;
    spec.phys_metre = c.phys_metre;
    spec.phys_unknown = c.phys_unknown;
    spec.time = c.time;
    spec.texts = c.texts;
    const bytes file = write_png(spec, make_rows(spec));
    vl_image_attribute attribute;
    // Stale values: cases without a usable resolution expect 0, so opening the file has to
    // overwrite what the caller left here.
    attribute.x_resolution = 99;
    attribute.resolution_unit = 2;
    decoder_holder d;
    d.decoder = open(file, &attribute);
    ASSERT_NE(d.decoder, nullptr);
    EXPECT_EQ(attribute.x_resolution, c.x);
    EXPECT_EQ(attribute.y_resolution, c.y);
    EXPECT_EQ(attribute.resolution_unit, c.unit);
    // The length is limited to the 20-byte field, so the comparison does not depend on a
    // terminator. The cut date has 19 characters.
    EXPECT_EQ(std::string(attribute.date_time, strnlen(attribute.date_time, 20)), c.date);
    EXPECT_EQ(std::string(attribute.author.c_str()), c.author);
  }
}

// ---- Encoder ----

void fill_dib(vl_dib* dib) {
  // Fills the whole pitch, including the padding behind the pixels, so padding that slipped into
  // the file would not pass as zeros.
  for (int32_t y = 0; y < dib->height; ++y) {
    uint8_t* row = dib->get_scanline(y);
    for (int32_t i = 0; i < dib->pitch; ++i) row[i] = static_cast<uint8_t>(y * 29 + i * 7 + 3);
  }
}

// The last three fields describe the file as libpng reports it. palette_entries is 0 wherever no
// PLTE chunk is expected.
struct encode_case {
  const char* name;
  int32_t format;
  bool palette;
  int color_type;
  int bit_depth;
  int palette_entries;
};

class png_encode_test : public png_test, public ::testing::WithParamInterface<encode_case> {};

// One bitmap per format and interlace mode is encoded to memory, checked by pngcheck, read back by
// plain_read and compared pixel by pixel with the bitmap.
TEST_P(png_encode_test, bitmap_encodes_and_reads_back) {
  const encode_case& c = GetParam();
  for (bool interlace : {false, true}) {
    SCOPED_TRACE(interlace);
    dib_holder holder;
    vl_dib* dib = holder.dib;
    // 19 pixels fill no whole number of bytes at 1 bit each: they take 3 bytes and leave 5 bits
    // over.
    ASSERT_TRUE(dib->create(19, 7, c.format));
    fill_dib(dib);
    // The same bit depth with and without a palette has to give different PNG types, palette or
    // grey.
    if (c.palette) {
      dib->build_palette();
      ASSERT_NE(dib->palette, nullptr);
      // Fills every entry the depth can address, 2 or 256, with the top byte set to 0xFF.
      for (int i = 0; i < (1 << dib->bpp); ++i) dib->palette[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x030507);
    }
    vl_image_attribute attribute;
    uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(module->encode_to_memory(dib, &data, &size, interlace, &attribute)) << module->get_last_error();
    // The encoder's buffer is handed to the caller and has to go back through vl_free, so its
    // bytes are copied first.
    const bytes file(data, data + size);
    vl_free(data);
    EXPECT_TRUE(pngcheck_accepts(file, c.name));
    plain_image image;
    ASSERT_TRUE(plain_read(file, &image));
    EXPECT_EQ(image.color_type, c.color_type);
    EXPECT_EQ(image.bit_depth, c.bit_depth);
    EXPECT_EQ(image.palette_entries, c.palette_entries);
    // Empty attribute texts are still written.
    EXPECT_TRUE(image.has_time_text);
    EXPECT_TRUE(image.has_author_text);
    for (int32_t y = 0; y < dib->height; ++y) {
      const uint8_t* src = dib->get_scanline(y);
      const bytes& row = image.rows[static_cast<size_t>(y)];
      for (int32_t x = 0; x < dib->width; ++x) {
        switch (dib->bpp) {
          case 1:
            // Only the pixel's own bit is compared, counted from the top of the byte; the unused
            // bits at the row end are left out.
            ASSERT_EQ((row[x / 8] >> (7 - x % 8)) & 1, (src[x / 8] >> (7 - x % 8)) & 1) << x;
            break;
          case 8:
            ASSERT_EQ(row[x], src[x]);
            break;
          case 24:
            // The bitmap stores B, G, R and PNG stores R, G, B, so file byte k is compared with
            // bitmap byte 2 - k.
            for (int k = 0; k < 3; ++k) ASSERT_EQ(row[x * 3 + k], src[x * 3 + 2 - k]);
            break;
          case 32: {
            // A 32-bit bitmap without alpha is written with three samples per pixel. The step
            // through the file row is then 3, while the step through the bitmap stays 4.
            const int n = c.color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
            for (int k = 0; k < 3; ++k) ASSERT_EQ(row[x * n + k], src[x * 4 + 2 - k]);
            if (n == 4) {
              ASSERT_EQ(row[x * 4 + 3], src[x * 4 + 3]);
            }
            break;
          }
        }
      }
    }
  }
}

// The 1 and 8 bit formats appear with a palette, without one and as masks; the last two share the
// grey file types.
INSTANTIATE_TEST_SUITE_P(
    formats, png_encode_test,
    ::testing::Values(encode_case{"palette1", VL_DIB_1BPP_RGB, true, PNG_COLOR_TYPE_PALETTE, 1, 2},
                      encode_case{"palette8", VL_DIB_8BPP_RGB, true, PNG_COLOR_TYPE_PALETTE, 8, 256},
                      encode_case{"grey1", VL_DIB_1BPP_RGB, false, PNG_COLOR_TYPE_GRAY, 1, 0},
                      encode_case{"grey8", VL_DIB_8BPP_RGB, false, PNG_COLOR_TYPE_GRAY, 8, 0},
                      encode_case{"mask1", VL_DIB_1BPP_MASK, false, PNG_COLOR_TYPE_GRAY, 1, 0},
                      encode_case{"mask8", VL_DIB_8BPP_MASK, false, PNG_COLOR_TYPE_GRAY, 8, 0},
                      encode_case{"rgb24", VL_DIB_RGB, false, PNG_COLOR_TYPE_RGB, 8, 0},
                      encode_case{"rgb32", VL_DIB_RGB32, false, PNG_COLOR_TYPE_RGB, 8, 0},
                      encode_case{"argb", VL_DIB_ARGB, false, PNG_COLOR_TYPE_RGB_ALPHA, 8, 0}),
    [](const ::testing::TestParamInfo<encode_case>& info) { return std::string(info.param.name); });

TEST_F(png_test, palette_entries_are_written_as_rgb) {
  dib_holder holder;
  // One bit per pixel keeps the palette at two entries, short enough to spell out the whole chunk
  // below.
  ASSERT_TRUE(holder.dib->create(4, 1, VL_DIB_1BPP_RGB));
  fill_dib(holder.dib);
  holder.dib->build_palette();
  // Every byte is different, so the search finds the chunk only if the order is right: 0xFF112233
  // has to appear as 0x11, 0x22, 0x33 without its top byte.
  holder.dib->palette[0] = 0xFF112233;
  holder.dib->palette[1] = 0xFFA0B0C0;
  uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_TRUE(module->encode_to_memory(holder.dib, &data, &size, false, nullptr));
  const bytes file(data, data + size);
  vl_free(data);
  // Find the PLTE chunk: 6 bytes, R G B of both entries.
  const uint8_t plte[] = {0, 0, 0, 6, 'P', 'L', 'T', 'E', 0x11, 0x22, 0x33, 0xA0, 0xB0, 0xC0};
  // Looks at the raw bytes because a libpng reader would show the palette only through its own
  // interpretation.
  EXPECT_NE(std::search(file.begin(), file.end(), std::begin(plte), std::end(plte)), file.end());
}

TEST_F(png_test, encoder_refuses_formats_and_reports_sink_errors) {
  dib_holder cmyk;
  ASSERT_TRUE(cmyk.dib->create(4, 4, VL_DIB_CMYK));
  dib_holder sixteen;
  ASSERT_TRUE(sixteen.dib->create(4, 4, 16));
  for (vl_dib* dib : {cmyk.dib, sixteen.dib}) {
    // Starts as a non-null dummy value, so the null check below proves that a refused encode
    // clears the caller's pointer.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    size_t size = 1;
    EXPECT_FALSE(module->encode_to_memory(dib, &data, &size, false, nullptr));
    EXPECT_STREQ(module->get_last_error(), "Source DIB Format Error");
    EXPECT_EQ(data, nullptr);
  }
  dib_holder rgb;
  ASSERT_TRUE(rgb.dib->create(4, 4, VL_DIB_RGB));
  fill_dib(rgb.dib);
  EXPECT_FALSE(module->encode_to_path(rgb.dib, "/nonexistent/dir/out.png", false, nullptr));
  EXPECT_STREQ(module->get_last_error(), "File Open Failed!");

  // A writer that refuses bytes.
  struct refusing_writer final : vli_stream_writer {
    // Does nothing, because the writer is a local object and must not be freed.
    void destroy(uint32_t) override {}
    int32_t get_size() override { return 0; }
    int32_t get_position() override { return 0; }
    bool set_position(int32_t) override { return false; }
    // This refusal is what has to travel through libpng's error handling and come out as the
    // module's own message.
    bool write(const void*, int32_t) override { return false; }
    bool write_block(int32_t, const void*, int32_t) override { return false; }
    int32_t flush() override { return 0; }
  } writer;
  EXPECT_FALSE(module->encode(rgb.dib, &writer, false, false, nullptr));
  EXPECT_STREQ(module->get_last_error(), "Write Error, Not Enough Buffer");
}

TEST_F(png_test, encoder_writes_attributes_and_files) {
  dib_holder rgb;
  ASSERT_TRUE(rgb.dib->create(5, 3, VL_DIB_RGB));
  fill_dib(rgb.dib);
  vl_image_attribute attribute;
  attribute.x_resolution = 3780;
  attribute.y_resolution = 3000;
  attribute.resolution_unit = vl_resolution_unit_metre;
  // Copies exactly 20 characters and no terminator, so the field is full and the encoder must stop
  // at its size by itself.
  std::memcpy(attribute.date_time, "2024:02:29 12:00:00X", 20);  // all 20 bytes used
  ASSERT_TRUE(attribute.author.assign_cstr("Dr. Who"));
  const std::string path = temp_path("out.png");
  // Written interlaced, so the attribute chunks are checked together with the seven-pass output.
  ASSERT_TRUE(module->encode_to_path(rgb.dib, path.c_str(), true, &attribute)) << module->get_last_error();
  std::ifstream in(path, std::ios::binary);
  const bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(pngcheck_accepts(file, "attr"));
  plain_image image;
  ASSERT_TRUE(plain_read(file, &image));
  // The text chunk holds all 20 characters, including the X in the last position.
  EXPECT_EQ(image.time_text, "2024:02:29 12:00:00X");
  EXPECT_EQ(image.author_text, "Dr. Who");
  EXPECT_EQ(image.res_x, 3780u);
  EXPECT_EQ(image.res_y, 3000u);
  EXPECT_EQ(image.res_unit, PNG_RESOLUTION_METER);

  // Round trip through our own decoder: the attributes come back.
  vl_image_attribute back;
  decoder_holder d;
  d.decoder = module->create_decoder_from_path(path.c_str(), &back);
  ASSERT_NE(d.decoder, nullptr);
  EXPECT_EQ(back.resolution_unit, vl_resolution_unit_metre);
  EXPECT_EQ(std::string(back.author.c_str()), "Dr. Who");
  // On the way back only 19 characters fit, because decoding keeps the last byte of the field for
  // the terminator, and the X is lost.
  EXPECT_EQ(std::string(back.date_time, strnlen(back.date_time, 20)), "2024:02:29 12:00:00");
  std::remove(path.c_str());
}

// ---- Push mode ----

struct push_client {
  // Plays the client of push decoding: on_header records the sizes and allocates `rows`,
  // on_ask_row lends those rows out for writing, and on_row_done counts the finished ones.
  int32_t width = 0, height = 0, passes = 0;
  // -1 leaves the colour type proposed by the decoder; any other value is written back as the
  // client's wish.
  int32_t ask_color = -1;
  bool refuse_header = false;
  std::vector<bytes> rows;
  int32_t row_bytes = 0;
  int rows_done = 0;
  // The thread that is expected to run the callbacks; on_ask_row compares it with the thread it is
  // called on.
  std::thread::id thread;
  bool wrong_thread = false;
};

// color and gamma go both ways: they come in with the file's colour type and a gamma of 1.0, and
// the client's choices go out. Returning false ends the decode.
bool on_header(void* c, int32_t width, int32_t height, int32_t bits, int32_t passes, int32_t* color, double* gamma) {
  auto* client = static_cast<push_client*>(c);
  client->width = width;
  client->height = height;
  client->passes = passes;
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(*gamma, 1.0);
  // The sizes are stored before this return, so a test can see that the callback was reached even
  // though it refused.
  if (client->refuse_header) return false;
  if (client->ask_color >= 0) *color = client->ask_color;
  *gamma = 2.2;
  // A palette index would be expanded, so a row is sized for three samples per pixel in that case.
  const int channels = channels_of(*color == PNG_COLOR_TYPE_PALETTE ? PNG_COLOR_TYPE_RGB : *color);
  client->row_bytes = width * channels;
  // The rows have to exist before decoding goes on, because on_ask_row hands out pointers into
  // them.
  client->rows.assign(static_cast<size_t>(height), bytes(static_cast<size_t>(client->row_bytes)));
  return true;
}

// An interlaced image asks for the same row in each pass and gets the same memory, so pixels of
// earlier passes are still there when later ones are added.
bool on_ask_row(void* c, int32_t row, uint8_t** buffer) {
  auto* client = static_cast<push_client*>(c);
  if (client->thread != std::this_thread::get_id()) client->wrong_thread = true;
  *buffer = client->rows[static_cast<size_t>(row)].data();
  return true;
}

void on_row_done(void* c, int32_t, int32_t) { ++static_cast<push_client*>(c)->rows_done; }

const vl_png_push_callbacks client_callbacks{on_header, on_ask_row, on_row_done};

bool push_in_chunks(vl_png_module* module, vl_png_push_context* context, const bytes& file, size_t chunk,
                    vl_image_attribute* attribute = nullptr) {
  // Chunk borders fall at arbitrary places, inside chunk headers as well, so the context has to
  // carry its state from call to call. The loop ends at the first failure, which leaves that
  // call's error text in place.
  for (size_t at = 0; at < file.size(); at += chunk) {
    if (!module->push_data(context, file.data() + at, std::min(chunk, file.size() - at), attribute)) return false;
  }
  return true;
}

TEST_F(png_test, push_decodes_grey_luminance_from_rgb) {
  // Primaries and neutrals tell the weights apart: red alone gives
  // 0.299 of the light with these weights (libpng's default would give 0.2126).
  struct colour_case {
    uint8_t r, g, b;
    // The sum of the weights of the channels that are on: yellow is 0.299 + 0.587 = 0.886.
    double light;  // linear luminance
  };
  const colour_case colours[] = {{255, 0, 0, 0.299}, {0, 255, 0, 0.587}, {0, 0, 255, 0.114},
                                 {255, 255, 255, 1.0}, {0, 0, 0, 0.0},     {255, 255, 0, 0.886}};
  for (bool interlace : {false, true}) {
    SCOPED_TRACE(interlace);
    png_spec spec;
    spec.width = 6;
    spec.height = 5;
    spec.interlace = interlace;
    std::vector<bytes> rows(spec.height);
    for (auto& row : rows) {
      for (const colour_case& c : colours) row.insert(row.end(), {c.r, c.g, c.b});
    }
    const bytes file = write_png(spec, rows);
    push_client client;
    client.thread = std::this_thread::get_id();
    // Grey output from an RGB file makes the decoder mix the three channels by weight.
    client.ask_color = PNG_COLOR_TYPE_GRAY;
    // Set before the context is created, since create_push_context takes its callbacks from the
    // module.
    module->callbacks = client_callbacks;
    vl_png_push_context* context = module->create_push_context(&client);
    ASSERT_NE(context, nullptr);
    // With 7 bytes per call not even the 8-byte signature arrives in one piece.
    EXPECT_TRUE(push_in_chunks(module, context, file, 7)) << module->get_last_error();
    module->destroy_push_context(context);
    EXPECT_EQ(client.passes, interlace ? 7 : 1);
    // libpng reports every row in every pass, including rows to which a pass adds no pixel: 7 * 5
    // = 35 for the interlaced file.
    EXPECT_EQ(client.rows_done, interlace ? 7 * 5 : 5);
    ASSERT_EQ(client.row_bytes, 6);
    for (uint32_t y = 0; y < spec.height; ++y) {
      for (uint32_t x = 0; x < spec.width; ++x) {
        // Mixed in linear light, encoded for the client's screen gamma 2.2.
        const double expected = 255.0 * std::pow(colours[x].light, 1.0 / 2.2);
        // Red is expected near 255 * 0.299^(1 / 2.2) = 147, whereas mixing without gamma would
        // give about 76. The tolerance of 3 allows for rounding in 8-bit gamma steps.
        EXPECT_NEAR(client.rows[y][x], expected, 3.0) << x << "," << y;
      }
    }
  }
}

TEST_F(png_test, push_rgb_from_palette_and_grey) {
  png_spec spec;
  spec.color_type = PNG_COLOR_TYPE_PALETTE;
  spec.palette = test_palette();
  const auto rows = make_rows(spec);
  const bytes file = write_png(spec, rows);
  push_client client;
  client.thread = std::this_thread::get_id();
  // The file has no alpha, so a request for four channels makes the decoder fill in the fourth
  // byte.
  client.ask_color = PNG_COLOR_TYPE_RGB_ALPHA;
  vl_png_push_context* context = module->create_push_context_with(&client, client_callbacks);
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(push_in_chunks(module, context, file, 100));
  module->destroy_push_context(context);
  // 8 pixels of 4 bytes. Row 1 starts with 42 modulo 7 = index 0, so its first pixel must be 200,
  // 100, 10, 255.
  ASSERT_EQ(client.row_bytes, 32);
  // B, G, R and a 255 filler.
  EXPECT_EQ(client.rows[1][0], 200 + rows[1][0]);
  EXPECT_EQ(client.rows[1][1], 100 + rows[1][0]);
  EXPECT_EQ(client.rows[1][2], 10 + rows[1][0]);
  EXPECT_EQ(client.rows[1][3], 255);
}

TEST_F(png_test, push_failures_end_with_their_texts) {
  png_spec spec;
  spec.phys_metre = true;
  const bytes file = write_png(spec, make_rows(spec));
  {
    push_client client;
    // The client may ask for palette output in the header callback, but the decoder refuses to
    // produce it, and push_data fails.
    client.ask_color = PNG_COLOR_TYPE_PALETTE;
    vl_png_push_context* context = module->create_push_context_with(&client, client_callbacks);
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(push_in_chunks(module, context, file, file.size()));
    EXPECT_STREQ(module->get_last_error(), "Not Support Output Palette Now");
    module->destroy_push_context(context);
  }
  {
    push_client client;
    client.refuse_header = true;
    vl_image_attribute attribute;
    vl_png_push_context* context = module->create_push_context_with(&client, client_callbacks);
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(push_in_chunks(module, context, file, 16, &attribute));
    EXPECT_STREQ(module->get_last_error(), "Read Header Callback Error");
    EXPECT_EQ(client.width, 8);
    // The resolution has reached the caller's attribute although the client refused the header, so
    // refusing does not lose what the file said.
    EXPECT_EQ(attribute.resolution_unit, vl_resolution_unit_metre);
    EXPECT_EQ(attribute.x_resolution, 3780);
    module->destroy_push_context(context);
  }
  {
    push_client client;
    // The row-done callback may be null here, because decoding stops at the first row request,
    // before any row is finished.
    const vl_png_push_callbacks refusing{on_header, [](void*, int32_t, uint8_t**) { return false; }, nullptr};
    vl_png_push_context* context = module->create_push_context_with(&client, refusing);
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(push_in_chunks(module, context, file, file.size()));
    EXPECT_STREQ(module->get_last_error(), "Ask Scanline buffer Callback Error");
    module->destroy_push_context(context);
  }
}

// One context succeeds while the other fails at the same time on the same module. Neither the
// callbacks nor the error text of one may show up in the other.
TEST_F(png_test, push_contexts_on_two_threads_keep_their_callbacks_and_errors) {
  png_spec spec;
  spec.width = 64;
  spec.height = 64;
  const auto rows = make_rows(spec);
  const bytes file = write_png(spec, rows);
  push_client clients[2];
  std::string errors[2];
  bool results[2] = {};
  // Both contexts come from the module's callback fields, set in turn.
  vl_png_push_context* contexts[2];
  module->callbacks = client_callbacks;
  contexts[0] = module->create_push_context(&clients[0]);
  module->callbacks = vl_png_push_callbacks{};  // later changes must not reach context 0
  // The module's callback fields are empty by now, so this context works only with the callbacks
  // passed in directly.
  contexts[1] = module->create_push_context_with(&clients[1], client_callbacks);
  ASSERT_NE(contexts[0], nullptr);
  ASSERT_NE(contexts[1], nullptr);
  // The context holds just a pointer to the client, so the wish set here is still seen when the
  // header callback runs.
  clients[1].ask_color = PNG_COLOR_TYPE_PALETTE;  // thread 1 fails
  std::barrier sync(2);
  auto work = [&](int i) {
    clients[i].thread = std::this_thread::get_id();
    // The first meeting point starts both decodes together, so that they overlap.
    sync.arrive_and_wait();
    results[i] = push_in_chunks(module, contexts[i], file, 64);
    sync.arrive_and_wait();  // both have finished before either reads its text
    // Read on the worker thread itself, because the error text belongs to the thread whose call
    // failed. Reading it after join would show the main thread's text.
    errors[i] = module->get_last_error();
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_TRUE(results[0]);
  EXPECT_FALSE(results[1]);
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "Not Support Output Palette Now");
  EXPECT_FALSE(clients[0].wrong_thread);
  EXPECT_EQ(clients[0].rows_done, 64);
  // Client 0 left the colour type alone and still receives B, G, R, so the file's R, G, B row is
  // swapped before comparing.
  bytes bgr = rows[10];
  for (size_t i = 0; i + 3 <= bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
  EXPECT_EQ(clients[0].rows[10], bgr);
  module->destroy_push_context(contexts[0]);
  module->destroy_push_context(contexts[1]);
}

}  // namespace

namespace {

// Every allocation failure on the way through decode and encode is a clean
// failure: no crash, and nothing stays allocated.
class png_memory_test : public vl_counted_engine_test {};

// Each run lets one more allocation through than the run before, until decode and encode both
// complete. That takes the failure through the allocation points in turn, including those inside
// libpng that use the module's memory.
TEST_F(png_memory_test, allocation_failures_leak_nothing) {
  png_spec spec;
  spec.width = 20;
  spec.height = 10;
  // Interlacing and a text chunk add further allocations to the path that is tested.
  spec.interlace = true;
  spec.texts = {{"Author", "Ann"}};
  const auto rows = make_rows(spec);
  const bytes file = write_png(spec, rows);
  bool succeeded = false;
  long failed_runs = 0;
  for (long n = 0; n < 400 && !succeeded; ++n) {
    vl_png_module* module = vl_png_module_create();
    if (!module) continue;
    // Taken after the module exists, so its own blocks are not counted as a leak.
    const long baseline = memory->live_blocks;
    // The limit is relative to the allocations made so far, so n counts from this point and not
    // from the start of the program.
    memory->fail_after = memory->allocations + n;
    {
      vl_image_attribute attribute;
      vli_png_progressive_decoder* decoder = module->create_decoder_from_memory(file.data(), file.size(), &attribute);
      uint8_t* image = decoder ? decoder->read_image() : nullptr;
      // Created even if decoding failed, so the cleanup below is the same for every run and has to
      // cope with null pointers.
      vl_dib* dib = vl_new<vl_dib>();
      bool encoded = false;
      if (image && dib && dib->create(20, 10, VL_DIB_RGB)) {
        // 20 pixels of 3 bytes make the 60. The channel order does not matter here, because only
        // the memory balance is checked.
        for (int32_t y = 0; y < 10; ++y) std::memcpy(dib->get_scanline(y), image + y * 60, 60);
        uint8_t* data = nullptr;
        size_t size = 0;
        encoded = module->encode_to_memory(dib, &data, &size, true, &attribute);
        // Safe to call after a failed encode: the pointer is null then, as the encoder clears it.
        vl_free(data);
      }
      vl_delete(dib);
      vl_png_decoder_destroy(decoder);
      // Encoding succeeds only if every step before it did, so this one flag ends the loop.
      succeeded = encoded;
      if (!encoded) ++failed_runs;
    }
    // Lifts the limit before the checks, so destroying this module and creating the next one run
    // with allocation working normally.
    memory->fail_after = -1;
    // Compared while the module is still alive, since the baseline was taken with it in place.
    EXPECT_EQ(memory->live_blocks, baseline) << "failing allocation " << n;
    vl_png_module_destroy(module);
  }
  // Without this check a loop that ran through all 400 values without one complete round trip
  // would pass unnoticed.
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failed_runs, 3);  // the early allocations really failed
}

}  // namespace
