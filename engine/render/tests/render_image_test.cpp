// Image objects in the renderer: transfer tables and the filtered bitmap
// that applies them, the page image cache, image masks, soft masks with a
// matte colour, colour modes, progressive drawing of rotated images and a
// comparison of generated image pages with outside renderers.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/vl_pause.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/graphics/vl_agg_driver.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_image_source.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/tests/parser_test_support.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_image_render.h"
#include "engine/render/pdf_pageobject.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"
#include "engine/render/tests/content_ops_support.h"
#include "engine/render/tests/parsed_page_support.h"
#include "tests/support/vl_forwarding_driver.h"
#include "tests/support/vl_render_oracle.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// ---- test documents ----

using pagetest::stream_obj;

// One page of w x h points; `streams` become objects 5, 6, ...
std::string build_pdf(int w, int h, const std::string& resources, const std::string& content,
                      const std::vector<stream_obj>& streams) {
  return pagetest::build_pdf(w, h, resources, content, {}, streams);
}

// Each int is narrowed to one byte, so values must lie in 0 to 255. 200 becomes the byte 0xC8 even
// where char is signed.
std::string pixels(std::initializer_list<int> bytes) {
  std::string out;
  for (int v : bytes) out += static_cast<char>(v);
  return out;
}

std::string repeat(const std::string& unit, size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// compressBound gives the worst-case size for the buffer. compress2 then overwrites size with the
// real length, so the resize afterwards is what removes the unused tail. The check is an EXPECT
// because an ASSERT cannot be used in a function that returns a value.
std::string deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                      static_cast<uLong>(data.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// The sizes are written as given, without a check, which lets a test ask for a width of 0. extra
// is appended last and carries optional entries such as /SMask, /Matte or /Filter.
std::string image_dict(int w, int h, const std::string& space, int bpc, const std::string& extra = "") {
  return "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
         " /ColorSpace " + space + " /BitsPerComponent " + std::to_string(bpc) + " " + extra;
}

// Sample functions written as PDF text.
const char* const fn_invert = "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>";
// A type 2 function yields C0 + x^N * (C1 - C0). With N 1 this one returns x, while the one above
// returns 1 - x.
const char* const fn_identity = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
// C0 equals C1, so the input has no effect. The constant 0.5 times 255 is 127.5, which the table
// tests expect as 128.
const char* const fn_half = "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [0.5] /N 1 >>";

// Asks for a pause at every poll, so a painter that polls it gives up control as often as it can.
struct always_pause final : vli_pause {
  bool need_to_pause_now() override { return true; }
};

// A driver over a bitmap that declines image jobs (so the renderer's own
// stretch and transformer paths run) and can claim to be a printer.
class plain_driver final : public vl_forwarding_driver {
 public:
  // The class is an arbitrary number handed back for VL_CAPS_DEVICE_CLASS. make_target uses 0 to
  // mean the AGG driver, so a plain driver made there has a non-zero class.
  plain_driver(vl_dib* target, int32_t device_class) : vl_forwarding_driver(target), class_(device_class) {}
  int32_t get_device_caps(int32_t id) const override {
    return id == VL_CAPS_DEVICE_CLASS ? class_ : inner_.get_device_caps(id);
  }
  // Returning false declines the job. The handle is nulled as well, so a caller never keeps a
  // stale value from before the call.
  bool start_dibits(const vl_dib_source*, int32_t, uint32_t, const vl_matrix*, int32_t, void*& handle, int32_t,
                    const vl_icc_transform*, int32_t) override {
    handle = nullptr;
    return false;
  }

 private:
  int32_t class_;
};

// Fixture that parses a generated one-page document, draws it into a bitmap and lets a test read
// the pixels. open() supplies file and page, make_target() the surface, and render() joins them;
// tests that look inside a painter build the context and status themselves.
class image_render_test : public vl_engine_test, public parsed_page {
 protected:
  void SetUp() override {
    vl_codec_register_hooks();
    vl_engine_test::SetUp();
    vl_render_register_content_hooks();
    pdf_color_register_ops();
    vl_render_register_color_hooks();
    pdf_image_install_hooks();
    pdf_image_render_install_hooks();
  }
  // The document is closed before the base fixture shuts down, the reverse of the set-up order.
  void TearDown() override {
    close();
    vl_engine_test::TearDown();
  }
  // Returns the first image in list order, or null when the page has none. The kind is checked
  // before the cast, and the pointer belongs to the page, so it must not be used after the next
  // open().
  const pdf_pageobject_image* first_image() const {
    for (auto* n = page->objects.head; n; n = n->next) {
      auto* object = static_cast<const pdf_pageobject*>(n->data);
      if (object && object->kind == pdf_pageobject_kind_image) return static_cast<const pdf_pageobject_image*>(object);
    }
    return nullptr;
  }

  struct target {
    // Declared before the device so that it is destroyed after it; the device's driver draws into
    // this bitmap to the end.
    vl_dib bitmap;
    vl_render_device device;
  };
  // A w x h RGB device cleared to `background`, with the AGG driver or a
  // plain driver of the given class.
  std::unique_ptr<target> make_target(int w, int h, uint32_t background = 0xFFFFFFFF, int32_t plain_class = 0) {
    // Held on the heap because the driver is given the bitmap's address, which has to stay the
    // same when the target is returned.
    auto t = std::make_unique<target>();
    EXPECT_TRUE(t->bitmap.create(w, h, VL_DIB_RGB));
    t->bitmap.clear(background);
    if (plain_class)
      t->device.set_device_driver(vl_new<plain_driver>(&t->bitmap, plain_class));
    else
      EXPECT_TRUE(t->device.attach(&t->bitmap, 0, 0, nullptr, false));
    return t;
  }
  // Fits the page to a w x h pixel area without rotation. A 100-point page on a 200-pixel target
  // is therefore scaled by 2.
  vl_matrix display_matrix(int w, int h) const {
    vl_matrix m;
    page->get_display_matrix(m, 0, 0, w, h, 0);
    return m;
  }
  // The whole page through a render status.
  void render(target& t, const pdf_render_options* options = nullptr) {
    // The context uses the page's own render cache, so images loaded here can still be inspected
    // in page->render_cache after render() returns. A failed ASSERT below leaves just this
    // function; the calling test goes on and reads an undrawn bitmap.
    pdf_render_context context(file.doc(), page->resources, page->render_cache);
    pdf_render_status status;
    ASSERT_TRUE(status.init(0, &context, &t.device, nullptr, nullptr, nullptr, nullptr, options, 0, false, false,
                            nullptr, 0));
    t.device.save_state();
    status.render_object_list(page.get(), display_matrix(t.bitmap.width, t.bitmap.height));
    t.device.restore_state(false);
  }
};

// Drops the top byte, so colours compare equal whatever alpha get_pixel reports.
uint32_t rgb_at(const vl_dib& b, int x, int y) { return b.get_pixel(x, y) & 0xFFFFFF; }

// Returns the largest difference of the three channels, not their sum. 0xFF7F7F against 0xFE8180
// differs by 1, 2 and 1, so the result is 2.
int channel_distance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int s = 0; s <= 16; s += 8)
    worst = std::max(worst, std::abs(static_cast<int>(a >> s & 0xFF) - static_cast<int>(b >> s & 0xFF)));
  return worst;
}

// ---- transfer tables ----

struct table_case {
  const char* name;
  // PDF source text that the test parses into a fresh object.
  std::string transfer;
  bool none;  // no table expected
  // Expected identity flag of the table; it is not looked at when none is set.
  int identity;
  // Sampled entries: {channel, index, value}.
  std::vector<std::array<int, 3>> entries;
};

// Covers the accepted shapes, a single function or an array of at least three, and the shapes that
// must yield no table. In the identities case the fourth function inverts, yet the flag must still
// be 1, so just the first three count. For -1 + 3x, index 128 gives -1 + 384/255 = 0.506, which is
// 129, while index 42 is negative and becomes 0.
TEST_F(image_render_test, transfer_tables_follow_their_functions_clamped) {
  const std::string inv = fn_invert, id = fn_identity, half = fn_half;
  const table_case cases[] = {
      {"three functions", "[" + inv + " " + id + " " + half + "]", false, 0,
       {{0, 0, 255}, {0, 255, 0}, {0, 100, 155}, {1, 128, 128}, {2, 0, 128}, {2, 255, 128}}},
      {"one function for all", inv, false, 0, {{0, 10, 245}, {1, 10, 245}, {2, 10, 245}}},
      {"identities", "[" + id + " " + id + " " + id + " " + inv + "]", false, 1, {{2, 77, 77}}},
      // -1 + 3x: clamped at both ends instead of wrapping.
      {"outputs outside 0..1", "<< /FunctionType 2 /Domain [0 1] /C0 [-1] /C1 [2] /N 1 >>", false, 0,
       {{0, 0, 0}, {0, 42, 0}, {0, 128, 129}, {0, 200, 255}, {0, 255, 255}}},
      {"identity name", "/Identity", true, 0, {}},
      {"two functions", "[" + inv + " " + inv + "]", true, 0, {}},
      {"a broken element", "[" + inv + " 5 " + inv + "]", true, 0, {}},
      {"two inputs", "<< /FunctionType 2 /Domain [0 1 0 1] /C0 [0] /C1 [1] /N 1 >>", true, 0, {}},
  };
  // Parsed objects stay alive until the loop is over because tables are remembered per object.
  // Destroying one early could let a later parse reuse its address and be answered with the
  // earlier case's table.
  std::vector<pdf_object*> kept;
  pdf_doc_render_data data(nullptr);
  for (const table_case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf_object* transfer = ops::parse(c.transfer);
    ASSERT_NE(transfer, nullptr);
    const pdf_transfer_table* table = data.get_transfer_table(transfer);
    // Computed once per object, failures included.
    EXPECT_EQ(data.get_transfer_table(transfer), table);
    if (c.none) {
      EXPECT_EQ(table, nullptr);
    } else {
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(table->identity, c.identity);
      // Each entry is {channel, index, value}; channel and index are printed on failure because
      // one case checks several.
      for (const auto& e : c.entries) EXPECT_EQ(table->tables[e[0]][e[1]], e[2]) << e[0] << " " << e[1];
    }
    kept.push_back(transfer);
  }
  for (pdf_object* o : kept) pdf_object::destroy(o);
}

// Two threads request the same tables from one render data object. The first round makes them
// compete to create entries, and the later rounds read entries that exist.
TEST_F(image_render_test, transfer_tables_are_shared_safely_between_threads) {
  pdf_doc_render_data data(nullptr);
  std::vector<pdf_object*> objects;
  // The exponent cycles through 1, 2 and 3, so there are three distinct texts but 64 distinct
  // objects. The count of 64 checked below shows that entries belong to objects and not to equal
  // contents.
  for (int i = 0; i < 64; ++i)
    objects.push_back(ops::parse("<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N " + std::to_string(1 + i % 3) +
                                 " >>"));
  std::vector<const pdf_transfer_table*> seen[2];
  // Each thread appends to its own vector, so the render data is the one thing both of them
  // modify. Three rounds over 64 objects give 192 pointers per thread.
  auto worker = [&](int k) {
    for (int round = 0; round < 3; ++round)
      for (pdf_object* o : objects) seen[k].push_back(data.get_transfer_table(o));
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  // Pointers are compared, not table contents: if both threads had built a table for the same
  // object and kept their own, this would fail.
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(data.transfer_tables.get_count(), 64);
  for (const pdf_transfer_table* t : seen[0]) ASSERT_NE(t, nullptr);
  for (pdf_object* o : objects) pdf_object::destroy(o);
}

// ---- the filtered bitmap ----

pdf_transfer_table test_table() {
  // Each channel gets a different mapping so that a swapped channel shows up in the result. Red is
  // inverted, green is halved, and blue is moved up by 16 with wrap-around, so 250 becomes 10.
  pdf_transfer_table t{};
  for (int i = 0; i < 256; ++i) {
    t.tables[0][i] = static_cast<uint8_t>(255 - i);
    t.tables[1][i] = static_cast<uint8_t>(i / 2);
    t.tables[2][i] = static_cast<uint8_t>((i + 16) & 0xFF);
  }
  t.identity = 0;
  return t;
}

// One two-pixel source row with the format and bytes the filtered view must produce from it.
struct dib_case {
  const char* name;
  int32_t format;
  // When empty, no palette is set and the bitmap's default meaning of its indices applies.
  std::vector<uint32_t> palette;
  std::vector<uint8_t> row;  // first row bytes
  int32_t dest_format;
  std::vector<uint8_t> expected;  // empty: the table over a B G R copy
};

TEST_F(image_render_test, the_filtered_bitmap_translates_every_source_format) {
  const pdf_transfer_table t = test_table();
  // Takes a colour as red, green, blue and returns the expected bytes in memory order blue, green,
  // red, each through its own table. bgr(10, 20, 30) gives 46, 10, 245.
  auto bgr = [&](int r, int g, int b) {
    return std::vector<uint8_t>{t.tables[2][b], t.tables[1][g], t.tables[0][r]};
  };
  auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Masks go through the first table: in 0x80 the first pixel's bit is set and becomes 255 - 255 =
  // 0, and the clear second bit becomes 255. Bits are read from the high end, so 0x40 selects
  // palette entry 0 and then entry 1. In the alpha case the bytes 9 and 99 must come through
  // unchanged.
  const dib_case cases[] = {
      {"1-bit mask", VL_DIB_1BPP_MASK, {}, {0x80}, VL_DIB_8BPP_MASK, {0, 255}},
      {"8-bit mask", VL_DIB_8BPP_MASK, {}, {10, 200}, VL_DIB_8BPP_MASK, {245, 55}},
      {"1-bit with palette", VL_DIB_1BPP_RGB, {0xFF102030, 0xFF405060}, {0x40}, VL_DIB_RGB,
       join(bgr(0x10, 0x20, 0x30), bgr(0x40, 0x50, 0x60))},
      {"1-bit black and white", VL_DIB_1BPP_RGB, {}, {0x80}, VL_DIB_RGB, join(bgr(255, 255, 255), bgr(0, 0, 0))},
      {"8-bit palette", VL_DIB_8BPP_RGB, std::vector<uint32_t>(256, 0xFF0A141E), {3, 3}, VL_DIB_RGB,
       join(bgr(10, 20, 30), bgr(10, 20, 30))},
      {"8-bit gray", VL_DIB_8BPP_RGB, {}, {100, 7}, VL_DIB_RGB, join(bgr(100, 100, 100), bgr(7, 7, 7))},
      {"24-bit", VL_DIB_RGB, {}, {1, 2, 3, 4, 5, 6}, VL_DIB_RGB, join(bgr(3, 2, 1), bgr(6, 5, 4))},
      {"32-bit", VL_DIB_RGB32, {}, {1, 2, 3, 0, 4, 5, 6, 0}, VL_DIB_RGB, join(bgr(3, 2, 1), bgr(6, 5, 4))},
      {"32-bit alpha", VL_DIB_ARGB, {}, {1, 2, 3, 9, 4, 5, 6, 99}, VL_DIB_ARGB,
       {t.tables[2][1], t.tables[1][2], t.tables[0][3], 9, t.tables[2][4], t.tables[1][5], t.tables[0][6], 99}},
      {"CMYK", VL_DIB_CMYK, {}, {0, 255, 255, 0, 0, 0, 0, 0}, VL_DIB_RGB, {}},
  };
  for (const dib_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Allocated on the heap because the wrapper below is told, by its second argument, to own the
    // source.
    auto* source = vl_new<vl_dib>();
    ASSERT_TRUE(source->create(2, 1, c.format));
    // The whole pitch is cleared first, so row bytes that a case does not list, padding included,
    // have a known value.
    std::memset(source->buffer, 0, static_cast<size_t>(source->pitch));
    std::memcpy(source->buffer, c.row.data(), c.row.size());
    if (!c.palette.empty()) {
      ASSERT_TRUE(source->copy_palette(c.palette.data(), static_cast<int32_t>(c.palette.size())));
    }
    // The CMYK case lists no bytes because its result depends on the engine's own colour
    // conversion. The source is converted to RGB separately and the tables are applied to that
    // copy, so the test checks the filter and not the conversion. The copy is made before the view
    // takes over the source.
    std::vector<uint8_t> expected = c.expected;
    if (expected.empty()) {
      vl_dib_holder copy(source->clone_convert(VL_DIB_RGB));
      ASSERT_TRUE(copy);
      const uint8_t* p = copy->get_scanline(0);
      expected = join(bgr(p[2], p[1], p[0]), bgr(p[5], p[4], p[3]));
    }
    std::unique_ptr<pdf_transfered_dib, vl_dib_deleter> view(pdf_transfered_dib_wrap(source, true, &t));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->get_format(), c.dest_format);
    const uint8_t* row = view->get_scanline(0);
    ASSERT_NE(row, nullptr);
    // Only as many bytes as expected are compared, which leaves row padding out.
    EXPECT_EQ(std::vector<uint8_t>(row, row + expected.size()), expected);
    // Resampled rows carry the same pixels as whole rows.
    std::vector<uint8_t> sampled(16, 0xEE);
    // Two source pixels go to two destination pixels, so sampling must change nothing. The 0xEE
    // filling makes an unwritten byte visible, and 16 bytes are enough for two pixels of up to 4
    // bytes.
    view->downsample_scanline(0, sampled.data(), view->bpp, 2, false, 0, 2);
    EXPECT_EQ(std::vector<uint8_t>(sampled.begin(), sampled.begin() + static_cast<long>(expected.size())), expected);
  }
}

// Even with the identity flag set, the view of a paletted source has to deliver palette colours
// and not raw indices.
TEST_F(image_render_test, identity_tables_keep_a_paletted_image) {
  pdf_transfer_table identity{};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) identity.tables[c][i] = static_cast<uint8_t>(i);
  identity.identity = 1;
  vl_dib source;
  ASSERT_TRUE(source.create(4, 1, VL_DIB_8BPP_RGB));
  std::vector<uint32_t> palette(256);
  // Colours differ from their indices, so a skipped palette lookup is noticed: index 17 maps to
  // 0x113355. For high indices the products carry into the next channel; at 255 the carry reaches
  // the top byte, where the bit is already set, leaving 0xFF0201FB.
  for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010305);
  ASSERT_TRUE(source.copy_palette(palette.data(), 256));
  const uint8_t indices[4] = {0, 17, 128, 255};
  std::memcpy(source.buffer, indices, 4);
  // The source lives on the stack, so the view must not own it. It is also declared earlier and
  // thus outlives the view.
  std::unique_ptr<pdf_transfered_dib, vl_dib_deleter> view(pdf_transfered_dib_wrap(&source, false, &identity));
  ASSERT_TRUE(view);
  const uint8_t* row = view->get_scanline(0);
  for (int x = 0; x < 4; ++x) {
    const uint32_t c = palette[indices[x]];
    EXPECT_EQ(row[3 * x], c & 0xFF);
    EXPECT_EQ(row[3 * x + 1], c >> 8 & 0xFF);
    EXPECT_EQ(row[3 * x + 2], c >> 16 & 0xFF);
  }
}

// ---- drawing image objects ----

struct page_case {
  const char* name;
  std::string resources;
  std::string content;
  std::vector<stream_obj> streams;
  // Copied into the render options as color_mode.
  int32_t color_mode;
  uint32_t background;
  // {x, y (top-down pixels), expected RGB, tolerance}
  std::vector<std::array<uint32_t, 4>> checks;
  int32_t plain_class = 0;  // non-zero: a driver without image jobs
};

// Draws one small page per case and samples single pixels. Cases with plain_class 1 run on the
// driver that declines image jobs, so the renderer's own drawing must reach the same colours as
// the driver's.
TEST_F(image_render_test, image_objects_draw_their_pixels) {
  const std::string inv = fn_invert, id = fn_identity;
  // Puts the image on an 80-point square that covers pixels 10 to 90 in both directions of the 100
  // x 100 target. A two-pixel image therefore has its halves centred at x = 30 and x = 70.
  const std::string place = "q 80 0 0 80 10 10 cm /Im Do Q";
  // In the stencils a 0 bit paints, so the four zero rows colour the top half. The transfer case
  // maps 200, 100, 50 to 55, 100, 205, which is 0x3764CD. With a black matte, 64 is first divided
  // by 128/255 to about 127, and blending that over white gives about 190; without a matte, 64 is
  // blended directly and gives about 159, or 0x9F.
  const page_case cases[] = {
      {"image mask takes the fill colour and alpha", "/XObject << /Im 5 0 R >> /ExtGState << /G << /ca 0.5 >> >>",
       "/G gs 1 0 0 rg " + place,
       {{"/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true /BitsPerComponent 1",
         std::string(4, '\0') + std::string(4, '\xFF')}},
       0,
       0xFFFFFFFF,
       {{50, 20, 0xFF7F7F, 2}, {50, 80, 0xFFFFFF, 0}}},
      {"negative a mirrors", "/XObject << /Im 5 0 R >>", "q -80 0 0 80 90 10 cm /Im Do Q",
       {{image_dict(2, 1, "/DeviceRGB", 8), pixels({255, 0, 0, 0, 0, 255})}},
       0,
       0xFFFFFFFF,
       {{30, 50, 0x0000FF, 0}, {70, 50, 0xFF0000, 0}}},
      {"negative a mirrors without image jobs", "/XObject << /Im 5 0 R >>", "q -80 0 0 80 90 10 cm /Im Do Q",
       {{image_dict(2, 1, "/DeviceRGB", 8), pixels({255, 0, 0, 0, 0, 255})}},
       0,
       0xFFFFFFFF,
       {{30, 50, 0x0000FF, 0}, {70, 50, 0xFF0000, 0}},
       1},
      {"image mask without image jobs", "/XObject << /Im 5 0 R >> /ExtGState << /G << /ca 0.5 >> >>",
       "/G gs 0 0 1 rg " + place,
       {{"/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true /BitsPerComponent 1",
         std::string(4, '\0') + std::string(4, '\xFF')}},
       0,
       0xFFFFFFFF,
       {{50, 20, 0x7F7FFF, 2}, {50, 80, 0xFFFFFF, 0}},
       1},
      {"fill alpha without image jobs", "/XObject << /Im 5 0 R >> /ExtGState << /G << /ca 0.5 >> >>", "/G gs " + place,
       {{image_dict(1, 1, "/DeviceRGB", 8), pixels({0, 0, 255})}},
       0,
       0xFFFFFFFF,
       {{50, 50, 0x7F7FFF, 2}},
       1},
      {"TR array: first to red, third to blue",
       "/XObject << /Im 5 0 R >> /ExtGState << /G << /TR [" + inv + " " + id + " " + inv + "] >> >>",
       "/G gs " + place,
       {{image_dict(1, 1, "/DeviceRGB", 8), pixels({200, 100, 50})}},
       0,
       0xFFFFFFFF,
       {{50, 50, 0x3764CD, 1}}},
      {"colour mode 1 recolours black and white", "/XObject << /Im 5 0 R >>", place,
       {{image_dict(2, 1, "/DeviceGray", 8), pixels({0, 255})}},
       1,
       0xFFFFFFFF,
       {{30, 50, 0x0000FF, 0}, {70, 50, 0xFFFF00, 0}}},
      {"matte colour is taken out", "/XObject << /Im 5 0 R >>", place,
       {{image_dict(1, 1, "/DeviceRGB", 8, "/SMask 6 0 R"), pixels({64, 64, 64})},
        {image_dict(1, 1, "/DeviceGray", 8, "/Matte [0 0 0]"), pixels({128})}},
       0,
       0xFFFFFFFF,
       {{50, 50, 0xBEBEBE, 3}}},
      {"no matte, plain soft mask", "/XObject << /Im 5 0 R >>", place,
       {{image_dict(1, 1, "/DeviceRGB", 8, "/SMask 6 0 R"), pixels({64, 64, 64})},
        {image_dict(1, 1, "/DeviceGray", 8), pixels({128})}},
       0,
       0xFFFFFFFF,
       {{50, 50, 0x9F9F9F, 3}}},
      {"alpha only: an opaque image covers its square", "/XObject << /Im 5 0 R >>", place,
       {{image_dict(1, 1, "/DeviceRGB", 8), pixels({10, 20, 30})}},
       3,
       0xFF000000,
       {{50, 50, 0xFFFFFF, 0}, {5, 5, 0x000000, 0}}},
      {"alpha only: a soft mask gives partial cover", "/XObject << /Im 5 0 R >>", place,
       {{image_dict(1, 1, "/DeviceRGB", 8, "/SMask 6 0 R"), pixels({10, 20, 30})},
        {image_dict(1, 1, "/DeviceGray", 8), pixels({128})}},
       3,
       0xFF000000,
       {{50, 50, 0x808080, 2}}},
  };
  for (const page_case& c : cases) {
    SCOPED_TRACE(c.name);
    open(build_pdf(100, 100, c.resources, c.content, c.streams));
    auto t = make_target(100, 100, c.background, c.plain_class);
    pdf_render_options options;
    options.color_mode = c.color_mode;
    // Blue and yellow are set for every case; the colour mode 1 case expects them in place of
    // black and white.
    options.fore_color = vl_make_colorref(0, 0, 255);
    options.back_color = vl_make_colorref(255, 255, 0);
    render(*t, &options);
    // The tolerance is per channel and leaves room for rounding in alpha blending; a value of 0
    // demands the exact colour.
    for (const auto& check : c.checks)
      EXPECT_LE(channel_distance(rgb_at(t->bitmap, static_cast<int>(check[0]), static_cast<int>(check[1])), check[2]),
                static_cast<int>(check[3]))
          << "at " << check[0] << "," << check[1] << std::hex << " got " << rgb_at(t->bitmap, check[0], check[1]);
  }
}

// Draws the same CMYK image without and then with the inverting function and compares the two
// results, so no converted colour has to be written down here.
TEST_F(image_render_test, a_cmyk_image_through_a_transfer_function_is_inverted_exactly) {
  // The tables apply to the colours the image converts to.
  const std::string cmyk = pixels({0, 0, 0, 0, 0, 255, 255, 0, 200, 40, 0, 30, 0, 0, 0, 255});
  const std::string resources = "/XObject << /Im 5 0 R >> /ExtGState << /G << /TR " + std::string(fn_invert) + " >> >>";
  uint32_t plain[4], inverted[4];
  for (int with_transfer = 0; with_transfer < 2; ++with_transfer) {
    open(build_pdf(100, 100, resources, std::string(with_transfer ? "/G gs " : "") + "q 80 0 0 80 10 10 cm /Im Do Q",
                   {{image_dict(4, 1, "/DeviceCMYK", 8), cmyk}}));
    auto t = make_target(100, 100, 0xFF808080);
    render(*t);
    // Each of the four pixels is 20 points wide starting at x = 10, so 20, 40, 60 and 80 are their
    // centres.
    for (int i = 0; i < 4; ++i) (with_transfer ? inverted : plain)[i] = rgb_at(t->bitmap, 20 + 20 * i, 50);
  }
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Needed because the next check alone would pass if nothing were drawn: the inverse of the
    // background 0x808080 is 0x7F7F7F, just 1 away.
    EXPECT_NE(plain[i], 0x808080u);
    // The complement turns each channel c into 255 - c, which is what the inverting table does.
    EXPECT_LE(channel_distance(inverted[i], ~plain[i] & 0xFFFFFF), 1);
  }
}

TEST_F(image_render_test, identity_transfer_adds_no_wrapper) {
  const std::string id = fn_identity;
  open(build_pdf(100, 100, "/XObject << /Im 5 0 R >> /ExtGState << /G << /TR [" + id + " " + id + " " + id + "] >> >>",
                 "/G gs q 80 0 0 80 10 10 cm /Im Do Q", {{image_dict(1, 1, "/DeviceRGB", 8), pixels({1, 2, 3})}}));
  auto t = make_target(100, 100);
  pdf_render_context context(file.doc(), page->resources, page->render_cache);
  pdf_render_status status;
  ASSERT_TRUE(status.init(0, &context, &t->device, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, false,
                          nullptr, 0));
  pdf_image_painter painter;
  // The painter is driven by hand so that its fields can be read between start and the drawing
  // loop.
  const bool running = painter.start(&status, first_image(), display_matrix(100, 100), false, 0);
  EXPECT_EQ(painter.transfered, nullptr);
  // The painter must use the loaded bitmap itself, with no filtered view in between.
  EXPECT_EQ(painter.bitmap, painter.loaded.bitmap);
  // continue_draw is called only if start left work to do, and is repeated until it reports that
  // it is finished.
  while (running && painter.continue_draw(nullptr)) {
  }
  EXPECT_EQ(rgb_at(t->bitmap, 50, 50), 0x010203u);
}

// ---- the page render cache ----

TEST_F(image_render_test, the_page_cache_keeps_copies_below_the_size_rule_and_sources_above) {
  struct size_case {
    int width, height;
    bool keeps_source;
  };
  // 8-bit gray: pitch x height is the byte count.
  const size_case cases[] = {{100, 100, false}, {4000, 9999, false}, {4000, 10000, true}};
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.height);
    // A constant fill compresses very well, so even the 40 million byte image makes a small
    // document.
    const std::string data = deflate(std::string(static_cast<size_t>(c.width) * c.height, '\x40'));
    open(build_pdf(100, 100, "/XObject << /Im 5 0 R >>", "q 80 0 0 80 10 10 cm /Im Do Q",
                   {{image_dict(c.width, c.height, "/DeviceGray", 8, "/Filter /FlateDecode"), data}}));
    pdf_page_render_cache* cache = page->render_cache;
    ASSERT_NE(cache, nullptr);
    const pdf_image_load_result first = pdf_image_painter::load_image(first_image(), cache, false);
    ASSERT_NE(first.bitmap, nullptr);
    EXPECT_EQ(first.cached, 1);
    // The cast succeeds when the cache holds the image source itself and fails when it holds a
    // plain bitmap copied from it.
    EXPECT_EQ(dynamic_cast<pdf_image_source*>(first.bitmap) != nullptr, c.keeps_source);
    const pdf_image_load_result second = pdf_image_painter::load_image(first_image(), cache, false);
    // The same pointer and an unchanged count show that the second load was answered from the
    // cache.
    EXPECT_EQ(second.bitmap, first.bitmap);
    EXPECT_EQ(cache->get_count(), 1);
    cache->clear();
    EXPECT_EQ(cache->get_count(), 0);
    // Cleared caches fill again and clear again (the empty check must not
    // outlive the first clear).
    cache->clear();
    ASSERT_NE(pdf_image_painter::load_image(first_image(), cache, false).bitmap, nullptr);
    EXPECT_EQ(cache->get_count(), 1);
    cache->clear();
    EXPECT_EQ(cache->get_count(), 0);
  }
}

// The colour is checked first, so the empty cache means the image was drawn without an entry and
// not that it was skipped.
TEST_F(image_render_test, inline_images_draw_without_entering_the_cache) {
  open(build_pdf(100, 100, "", "q 80 0 0 80 10 10 cm BI /W 1 /H 1 /CS /RGB /BPC 8 ID " + pixels({0, 200, 0}) + " EI Q",
                 {}));
  auto t = make_target(100, 100);
  render(*t);
  EXPECT_EQ(rgb_at(t->bitmap, 50, 50), 0x00C800u);
  EXPECT_EQ(page->render_cache->get_count(), 0);
}

TEST_F(image_render_test, an_unreadable_image_draws_nothing_and_is_tried_again) {
  // A width of 0 makes the image unusable, whatever its data.
  open(build_pdf(100, 100, "/XObject << /Im 5 0 R >>", "q 80 0 0 80 10 10 cm /Im Do Q",
                 {{image_dict(0, 4, "/DeviceRGB", 8), "xx"}}));
  auto t = make_target(100, 100);
  render(*t);
  EXPECT_EQ(rgb_at(t->bitmap, 50, 50), 0xFFFFFFu);
  pdf_page_render_cache* cache = page->render_cache;
  // The failed load still leaves an entry, filed under the image's stream, whose bitmap is null.
  ASSERT_EQ(cache->get_count(), 1);
  void* value = nullptr;
  ASSERT_TRUE(cache->entries.lookup(first_image()->image->stream, value));
  EXPECT_EQ(static_cast<pdf_image_cache_entry*>(value)->bitmap, nullptr);
  // With a null cache there is no entry to consult, so this call loads the image itself and has to
  // fail in the same way.
  EXPECT_EQ(pdf_image_painter::load_image(first_image(), nullptr, false).bitmap, nullptr);
}

// ---- progressive drawing ----

TEST_F(image_render_test, rotated_images_continue_where_they_paused) {
  // A 30-degree turn: the transformer (state 2) on a driver without image
  // jobs, the driver's own job (state 3) on the anti-aliased driver.
  // A million pixels or more: smaller images are stretched in one go.
  std::string data;
  // Red follows the column, green the row and blue their XOR, so a row that is skipped or drawn
  // twice on resuming changes the pixels.
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1000; ++x) data += pixels({x & 0xFF, y & 0xFF, (x ^ y) & 0xFF});
  // The first vector (60, 34.64) has an angle of 30 degrees and a length of about 69.3 points; the
  // second is the same vector turned by 90 degrees, so the image stays square.
  const std::string content = "q 60 34.64 -34.64 60 45 5 cm /Im Do Q";
  struct driver_case {
    int32_t plain_class;
    int32_t state;
  };
  for (const driver_case c : {driver_case{0, 3}, driver_case{1, 2}}) {
    SCOPED_TRACE(c.state);
    open(build_pdf(100, 100, "/XObject << /Im 5 0 R >>", content, {{image_dict(1000, 1000, "/DeviceRGB", 8), data}}));
    // Index 0 is the run without a pause object, index 1 the run that pauses at every chance.
    std::vector<uint8_t> images[2];
    int calls[2] = {0, 0};
    for (int paused = 0; paused < 2; ++paused) {
      auto t = make_target(200, 200, 0xFFFFFFFF, c.plain_class);
      pdf_render_context context(file.doc(), page->resources, page->render_cache);
      pdf_render_status status;
      ASSERT_TRUE(status.init(0, &context, &t->device, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, false,
                              nullptr, 0));
      always_pause pause;
      // The status owns the painter here, and the reference below is only valid until
      // image_painter is reset.
      status.image_painter.reset(vl_new<pdf_image_painter>());
      pdf_image_painter& painter = *status.image_painter.get();
      bool running = painter.start(&status, first_image(), display_matrix(200, 200), false, 0);
      EXPECT_TRUE(running);
      EXPECT_EQ(painter.state, c.state);
      // The limit on calls ends the loop if the painter never reports completion, so the test
      // fails and does not hang.
      while (running && calls[paused] < 100000) {
        running = painter.continue_draw(paused ? &pause : nullptr);
        ++calls[paused];
      }
      EXPECT_EQ(painter.result, 1);
      status.image_painter.reset();
      // Copies the complete pixel buffer; the 200 rows match the height passed to make_target.
      images[paused].assign(t->bitmap.buffer, t->bitmap.buffer + static_cast<size_t>(t->bitmap.pitch) * 200);
      // The middle of the turned square shows the image, the corner not.
      EXPECT_NE(rgb_at(t->bitmap, 90, 100), 0xFFFFFFu);
      EXPECT_EQ(rgb_at(t->bitmap, 2, 2), 0xFFFFFFu);
    }
    // More calls in the paused run prove that it really stopped and resumed; otherwise equal
    // pixels would say nothing about continuing.
    EXPECT_GT(calls[1], calls[0]);
    EXPECT_EQ(images[0], images[1]);
  }
}

// On a device that is not a display, the painter must finish the upright image itself with result
// 1, but end with result 0 for the turned one.
TEST_F(image_render_test, devices_that_are_not_displays_ask_for_the_buffer_for_turned_images) {
  struct matrix_case {
    const char* content;
    int result;
  };
  const matrix_case cases[] = {{"q 60 34.64 -34.64 60 45 5 cm /Im Do Q", 0}, {"q 80 0 0 80 10 10 cm /Im Do Q", 1}};
  for (const matrix_case& c : cases) {
    SCOPED_TRACE(c.content);
    open(build_pdf(100, 100, "/XObject << /Im 5 0 R >>", c.content,
                   {{image_dict(2, 2, "/DeviceRGB", 8), repeat(pixels({255, 0, 0}), 4)}}));
    // Device class 2 is what makes the status set not_display, which is asserted below before the
    // painter starts.
    auto t = make_target(100, 100, 0xFFFFFFFF, 2);
    pdf_render_context context(file.doc(), page->resources, page->render_cache);
    pdf_render_status status;
    ASSERT_TRUE(status.init(0, &context, &t->device, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, false,
                            nullptr, 0));
    ASSERT_TRUE(status.not_display);
    pdf_image_painter painter;
    bool running = painter.start(&status, first_image(), display_matrix(100, 100), false, 0);
    while (running) running = painter.continue_draw(nullptr);
    EXPECT_EQ(painter.result, c.result);
    // The pixel is checked only for result 1, since with result 0 the painter has not taken on the
    // drawing itself.
    if (c.result) {
      EXPECT_EQ(rgb_at(t->bitmap, 50, 50), 0xFF0000u);
    }
  }
}

// ---- outside renderers ----

TEST_F(image_render_test, image_pages_agree_with_outside_renderers) {
  // Either program is enough; the comparison then uses whichever renderers are installed.
  VL_REQUIRE_ORACLE(vl_test::any_oracle_present({"pdftoppm", "mutool"}), "pdftoppm or mutool");
  const std::vector<vl_oracle::renderer> renderers = vl_oracle::installed_renderers();
  // Blocky images (4 x 4 samples over 32 points) keep resampling edges few.
  std::string checker, ramp, mask;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Green grows with the column and blue with the row, so a mirrored or flipped image cannot
      // look like the plain one.
      checker += pixels({(x + y) % 2 ? 230 : 20, x * 60, y * 60});
      ramp += pixels({40 + 40 * x, 200 - 40 * y, 120});
      // The left two columns are opaque and the right two have a cover of 96/255, about 38
      // percent.
      mask += pixels({x < 2 ? 255 : 96});
    }
  // One byte per row, with 0 bits painting: the upper two rows colour the left half and the lower
  // two the right half.
  const std::string stencil = pixels({0x0F, 0x0F, 0xF0, 0xF0});  // 8 x 4, 1 bit
  // The page is first filled with a light tint, so partly transparent images are blended with
  // something other than paper white.
  const std::string content =
      "0.9 0.9 0.8 rg 0 0 144 144 re f "
      "q 32 0 0 32 8 104 cm /A Do Q "                            // plain
      "q -32 0 0 32 80 104 cm /A Do Q "                          // mirrored
      "q 0 0.7 0.2 rg 32 0 0 32 96 104 cm /S Do Q "              // stencil mask
      "q 32 0 0 32 8 56 cm /B Do Q "                             // soft mask
      "q /G gs 32 0 0 32 56 56 cm /A Do Q "                      // fill alpha
      "q 32 0 0 32 104 56 cm /B Do Q "                           // soft mask again, uncached
      "q 0.866 0.5 -0.5 0.866 40 8 cm 32 0 0 32 0 0 cm /A Do Q";  // turned
  // No transfer function here: MuPDF does not apply them to images.
  const std::string resources = "/XObject << /A 5 0 R /B 6 0 R /S 8 0 R >> /ExtGState << /G << /ca 0.6 >> >>";
  // The order sets the object numbers: 5 is the checker, 6 the ramp, 7 its soft mask and 8 the
  // stencil. The resources and the /SMask entry refer to these numbers, so new streams belong at
  // the end.
  const std::vector<stream_obj> streams = {
      {image_dict(4, 4, "/DeviceRGB", 8), checker},
      {image_dict(4, 4, "/DeviceRGB", 8, "/SMask 7 0 R"), ramp},
      {image_dict(4, 4, "/DeviceGray", 8), mask},
      {"/Type /XObject /Subtype /Image /Width 8 /Height 4 /ImageMask true /BitsPerComponent 1", stencil},
  };
  // The same bytes are opened here and written to disk for the other renderers, so all of them
  // draw an identical document.
  const std::string bytes = build_pdf(144, 144, resources, content, streams);
  open(bytes);
  vl_oracle::temp_dir dir("render_image_oracle");
  ASSERT_TRUE(dir.write("page.pdf", bytes));
  for (int dpi : {72, 150}) {
    SCOPED_TRACE(dpi);
    // Both resolutions divide evenly, giving 144 and 300 pixels, so no renderer has to round the
    // page size.
    const int size = 144 * dpi / 72;
    std::vector<vl_oracle::image> theirs;
    ASSERT_EQ(vl_oracle::draw_all(renderers, dir, dir.file("page.pdf"), dpi, size, size, theirs), "");
    auto t = make_target(size, size);
    render(*t);
    const vl_oracle::image ours = vl_oracle::to_image(t->bitmap);
    // Poppler paints images one device pixel wider and taller at their
    // right and bottom edges, so the mean is held against the closer one.
    EXPECT_LE(vl_oracle::closest_mean(ours, theirs), 3.0);
    // Besides the mean, 98 percent of the pixels must be near, which is 20321 of 20736 at 72 dpi
    // and 88200 of 90000 at 150 dpi. This catches a small area that is badly wrong but hardly
    // moves the mean.
    EXPECT_GE(vl_oracle::near_count(ours, theirs, 16), static_cast<size_t>(size * size * 98 / 100));
  }
}

}  // namespace
