#include <zlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_color_convert.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_pause.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/codec/vl_jbig2.h"
#include "engine/codec/vl_jpeg.h"
#include "engine/codec/vl_scanline_decoder.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_colorspace.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_image_source.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/tests/parser_test_support.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// Colour spaces that follow the base rules for the device families and
// Indexed (a lookup of base-space bytes).
struct test_space : pdf_colorspace {
  test_space(int32_t family_code, int32_t n) : pdf_colorspace(family_code, n) {}
  bool get_rgb(const float* v, float& r, float& g, float& b) const override {
    switch (family) {
      case family_device_gray:
        r = g = b = v[0];
        return true;
      case family_device_rgb:
        r = v[0];
        g = v[1];
        b = v[2];
        return true;
      case family_device_cmyk: {
        uint8_t rr, gg, bb;
        // Clamps to 0..1 and rounds to a byte: 0.5 becomes 127.5 and then 128, and 1.5 becomes
        // 255.
        auto byte = [](float x) { return uint8_t(std::lround(std::clamp(x, 0.0f, 1.0f) * 255)); };
        vl_cmyk_to_rgb(byte(v[0]), byte(v[1]), byte(v[2]), byte(v[3]), rr, gg, bb);
        r = rr / 255.0f;
        g = gg / 255.0f;
        b = bb / 255.0f;
        return true;
      }
      case family_indexed: {
        // For an Indexed space the component is an entry number and not a 0..1 value. It is
        // rounded and held within 0..hival: with hival 3, a value of 5 reads entry 3, at byte 9.
        int index = int(std::lround(v[0]));
        if (index < 0) index = 0;
        if (index > hival) index = hival;
        const size_t at = size_t(index) * 3;
        // A lookup string too short for the entry fails the conversion instead of reading past its
        // end.
        if (at + 2 >= lookup.size()) return false;
        r = uint8_t(lookup[at]) / 255.0f;
        g = uint8_t(lookup[at + 1]) / 255.0f;
        b = uint8_t(lookup[at + 2]) / 255.0f;
        return true;
      }
      default:  // a two-component test family: grey of the first
        r = g = b = v[0];
        return true;
    }
  }
  // Used by the Indexed family alone and filled in by load_space; the lookup holds three bytes per
  // entry, read as R, G, B.
  int hival = 0;
  std::string lookup;
};

// One object per device family for the length of a test. Sources borrow them, and the fixture
// alone deletes them.
test_space* stock_gray = nullptr;
test_space* stock_rgb = nullptr;
test_space* stock_cmyk = nullptr;

pdf_colorspace* get_stock(const char* name, int32_t length) {
  // The name comes with a length, so it is cut to that length before comparing. Full and
  // abbreviated names are both known; any other gives null, which is how /Nonesuch makes a load
  // fail.
  const std::string n(name, size_t(length));
  if (n == "DeviceGray" || n == "G") return stock_gray;
  if (n == "DeviceRGB" || n == "RGB") return stock_rgb;
  if (n == "DeviceCMYK" || n == "CMYK") return stock_cmyk;
  return nullptr;
}

// Handles the array forms. Each call makes a new object, later deleted through colorspace_release;
// an unknown kind gives null.
pdf_colorspace* load_space(pdf_document*, pdf_object_array* array) {
  const std::string kind = pdftest::str(pdf_object_array::get_string(array, 0));
  if (kind == "Indexed") {
    auto* space = new test_space(pdf_colorspace::family_indexed, 1);
    space->hival = pdf_object_array::get_integer(array, 2);
    // get_element_value follows a reference, so the lookup may be a direct string or a separate
    // object.
    pdf_object* lookup = pdf_object_array::get_element_value(array, 3);
    space->lookup = pdftest::str(pdf_object::get_string(lookup));
    return space;
  }
  // Two components whatever the names array holds, which is what the 4-bit packing test relies on.
  if (kind == "DeviceN") return new test_space(pdf_colorspace::family_device_n, 2);
  return nullptr;
}

// Asks for a pause every time by default, so work that can be interrupted stops at the first point
// where it checks.
class recording_pause final : public vli_pause {
 public:
  bool need_to_pause_now() override {
    ++asked;
    return answer;
  }
  int asked = 0;
  bool answer = true;
};

std::string deflate(const std::string& raw) {
  // compressBound gives the worst case; compress() then writes the real length into size, and the
  // string is trimmed to it.
  uLongf size = compressBound(uLong(raw.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  out.resize(size);
  return out;
}

// Sources are made with vl_new, so the smart pointer has to free them with vl_delete and not with
// plain delete.
struct source_deleter {
  void operator()(pdf_image_source* s) const { vl_delete(s); }
};
using source_ptr = std::unique_ptr<pdf_image_source, source_deleter>;

class image_source_test : public vl_engine_test {
 protected:
  void SetUp() override {
    vl_codec_register_hooks();
    vl_engine_test::SetUp();
    stock_gray = new test_space(pdf_colorspace::family_device_gray, 1);
    stock_rgb = new test_space(pdf_colorspace::family_device_rgb, 3);
    stock_cmyk = new test_space(pdf_colorspace::family_device_cmyk, 4);
    pdf_doc_hooks& h = pdf_get_doc_hooks();
    h.colorspace_get_stock = get_stock;
    h.colorspace_get_family = [](const pdf_colorspace* s) { return s->family; };
    h.colorspace_load = load_space;
    h.colorspace_release = [](pdf_colorspace* s) { delete static_cast<test_space*>(s); };
    // Tells the borrowed stock spaces from those load_space made, so that the stock ones can be
    // kept from the release hook, which would delete them.
    h.colorspace_is_shared = [](const pdf_colorspace* s) {
      return s == stock_gray || s == stock_rgb || s == stock_cmyk;
    };
  }
  void TearDown() override {
    // The order matters: sources use the open files and the hooks, so they go first, then the
    // files. The hooks are reset next, and only then are the stock spaces deleted, when nothing
    // can reach them through a hook.
    sources.clear();
    files.clear();
    pdf_get_doc_hooks() = pdf_doc_hooks();
    delete stock_gray;
    delete stock_rgb;
    delete stock_cmyk;
    vl_engine_test::TearDown();
  }

  // A one-page document whose page draws image object 4 at 1:1; `extra`
  // adds objects 6 onwards.
  static std::string make_pdf(int w, int h, const std::string& image_dict, const std::string& data,
                              const std::map<int, std::string>& extra = {}) {
    pdftest::builder b("1.7");
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
                    "] /Resources << /XObject << /Im 4 0 R >> >> /Contents 5 0 R >>");
    // Width and Height are written before image_dict, so a test can override them by repeating the
    // key there.
    b.stream_object(4, "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                           std::to_string(h) + " " + image_dict, data);
    b.stream_object(5, "", "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Im Do Q");
    for (auto& [n, content] : extra) b.object(n, content);
    b.xref_table("/Root 1 0 R");
    return b.file();
  }

  // Loads image object 4 of the file; null when the load fails.
  pdf_image_source* load(const std::string& file, pdf_image_source** mask = nullptr, uint32_t* matte = nullptr) {
    // The opened file is kept in the fixture, since the source goes on using its document after
    // this function returns.
    files.push_back(std::make_unique<pdftest::opened>(pdftest::open_bytes(file)));
    pdftest::opened& doc = *files.back();
    // An EXPECT with a separate return, because a fatal ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_EQ(doc.code, 0);
    if (doc.code != 0) return nullptr;
    auto* stream = pdf_as_stream(doc.doc()->get_indirect_object(4));
    EXPECT_NE(stream, nullptr);
    source_ptr source(vl_new<pdf_image_source>());
    // On failure the smart pointer frees the half-loaded source, and the caller sees null.
    if (!source->load(doc.doc()->get_page_data(), stream, mask, matte, nullptr, false)) return nullptr;
    // The list holds pointers, so the address returned here stays valid when later loads make it
    // grow.
    sources.push_back(std::move(source));
    return sources.back().get();
  }
  pdf_image_source* load(int w, int h, const std::string& dict, const std::string& data) {
    return load(make_pdf(w, h, dict, data));
  }

  std::vector<std::unique_ptr<pdftest::opened>> files;
  // Declared after the files so that member destruction, which runs in reverse, also frees the
  // sources first.
  std::vector<source_ptr> sources;
};

TEST_F(image_source_test, load_rejects_bad_sizes_and_filters) {
  const std::string gray = "/ColorSpace /DeviceGray /BitsPerComponent 8";
  struct row {
    std::string dict;
    int w;
    int h;
    bool ok;
  };
  // The data is 8 bytes, exactly 4 x 2 grey pixels, so each failing row fails because of its
  // dictionary. 65536 is one past the largest accepted width: the wide-row test below loads 65535.
  const row rows[] = {
      {gray, 4, 2, true},
      {gray + " /Width 65536", 4, 2, false},  // the later key wins
      {gray + " /Width 0", 4, 2, false},
      {gray + " /Height 70000", 4, 2, false},
      {gray + " /Filter /FooDecode", 4, 2, false},
      // 65535 x 65535 x 4 x 16 bits does not fit 32 bits.
      {"/ColorSpace /DeviceCMYK /BitsPerComponent 16 /Width 65535 /Height 65535", 4, 2, false},
      {"/ColorSpace /Nonesuch /BitsPerComponent 8", 4, 2, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.dict);
    EXPECT_EQ(load(r.w, r.h, r.dict, std::string(8, '\x10')) != nullptr, r.ok);
  }
  EXPECT_EQ(load(4, 2, gray, ""), nullptr);  // no data
}

TEST_F(image_source_test, stencil_masks_and_decode) {
  // No colour space and no ImageMask: a stencil.
  pdf_image_source* plain = load(8, 2, "/BitsPerComponent 1", std::string("\x0F\xF0", 2));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->get_format(), 0x101);
  EXPECT_EQ(plain->image_mask, 1);
  // By default a 0 sample paints in a stencil, while the delivered row uses 1 for paint, so 0x0F
  // comes out as 0xF0. Decode [1 0] already makes 1 paint, and the bytes below pass through
  // unchanged.
  EXPECT_EQ(plain->get_scanline(0)[0], 0xF0);  // inverted: 1 = paint

  pdf_image_source* flipped = load(8, 2, "/ImageMask true /Decode [1 0]", std::string("\x0F\xF0", 2));
  ASSERT_NE(flipped, nullptr);
  EXPECT_EQ(flipped->get_scanline(0)[0], 0x0F);
  EXPECT_EQ(flipped->get_scanline(1)[0], 0xF0);

  pdf_image_source* explicit01 = load(8, 2, "/ImageMask true /Decode [0 1]", std::string("\x0F\xF0", 2));
  ASSERT_NE(explicit01, nullptr);
  EXPECT_EQ(explicit01->get_scanline(0)[0], 0xF0);

  uint8_t dest[8];
  // The arguments after the buffer are bits per destination pixel, full destination width,
  // mirroring, then the left edge and width of the clipped part. At 8 bits a stencil gives 0xFF
  // where it paints: the four clear bits of 0x0F come first.
  plain->downsample_scanline(0, dest, 8, 8, false, 0, 8);
  EXPECT_EQ(dest[0], 0xFF);  // clear bit paints
  EXPECT_EQ(dest[7], 0x00);
}

TEST_F(image_source_test, one_bit_palettes_and_colour_keys) {
  pdf_image_source* plain = load(8, 1, "/ColorSpace /DeviceGray /BitsPerComponent 1", "\x55");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->get_format(), 0x001);
  // Black for 0 and white for 1 is what a 1-bit bitmap means without a palette, so none is built.
  EXPECT_EQ(plain->palette, nullptr);
  EXPECT_EQ(plain->get_scanline(0)[0], 0x55);

  pdf_image_source* inverted = load(8, 1, "/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", "\x55");
  ASSERT_NE(inverted, nullptr);
  ASSERT_NE(inverted->palette, nullptr);
  // The reversed Decode shows up in the palette: index 0 is white and index 1 black.
  EXPECT_EQ(inverted->palette[0], 0xFFFFFFFFu);
  EXPECT_EQ(inverted->palette[1], 0xFF000000u);

  // The key range [0 0] makes sample 0 transparent. 0x55 is 01010101, so pixel 0 is keyed out and
  // pixel 1 stays opaque white.
  pdf_image_source* keyed = load(8, 1, "/ColorSpace /DeviceGray /BitsPerComponent 1 /Mask [0 0]", "\x55");
  ASSERT_NE(keyed, nullptr);
  EXPECT_EQ(keyed->get_format(), 0x220);
  const uint32_t* px = reinterpret_cast<const uint32_t*>(keyed->get_scanline(0));
  EXPECT_EQ(px[0], 0u);           // a 0 pixel: transparent
  EXPECT_EQ(px[1], 0xFFFFFFFFu);  // a 1 pixel: white
}

TEST_F(image_source_test, rgb_colour_key_and_soft_mask_precedence) {
  std::string data;
  // A pixel is keyed out only if all three components lie within 250..255. The first two qualify;
  // the third has red 200 and stays opaque despite its two 255s.
  const uint8_t pixels[3][3] = {{255, 255, 255}, {252, 251, 250}, {200, 255, 255}};
  for (auto& p : pixels) data.append(reinterpret_cast<const char*>(p), 3);
  const std::string rgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [250 255 250 255 250 255]";
  pdf_image_source* keyed = load(3, 1, rgb, data);
  ASSERT_NE(keyed, nullptr);
  EXPECT_EQ(keyed->get_format(), 0x220);
  // Four bytes per pixel in the order B, G, R, alpha, so the alphas are at 3, 7 and 11.
  const uint8_t* row = keyed->get_scanline(0);
  EXPECT_EQ(row[3], 0);
  EXPECT_EQ(row[7], 0);
  EXPECT_EQ(row[11], 255);
  EXPECT_EQ(row[8], 255);  // B
  EXPECT_EQ(row[10], 200);  // R
  uint8_t dest[12];
  // The scaled path has to apply the colour key as well; here at 1:1 into 32-bit pixels.
  keyed->downsample_scanline(0, dest, 32, 3, false, 0, 3);
  EXPECT_EQ(dest[3], 0);
  EXPECT_EQ(dest[11], 255);

  // With a soft mask the key array is ignored and the mask comes back.
  const std::string smask_dict = "<< /Type /XObject /Subtype /Image /Width 3 /Height 1 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8 /Matte [0 0.5 1] /Length 3 >>\nstream\n\x10\x20\x30\nendstream";
  const std::string file = make_pdf(3, 1, rgb + " /SMask 6 0 R", data, {{6, smask_dict}});
  pdf_image_source* mask = nullptr;
  uint32_t matte = 0;
  pdf_image_source* soft = load(file, &mask, &matte);
  ASSERT_NE(soft, nullptr);
  // The mask comes back as a separate source that the caller owns.
  source_ptr owned_mask(mask);
  EXPECT_EQ(soft->color_key, 0);
  EXPECT_EQ(soft->get_format(), 0x018);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->get_format(), 0x008);
  EXPECT_EQ(mask->get_scanline(0)[1], 0x20);
  // Matte [0 0.5 1] goes through the colour space to bytes 00, 80 and FF, with the top byte left
  // 0; 0.5 * 255 rounds up to 128.
  EXPECT_EQ(matte, 0x000080FFu);

  pdf_image_source* no_mask_out = nullptr;
  uint32_t no_matte = 0;
  ASSERT_NE(load(make_pdf(3, 1, "/ColorSpace /DeviceRGB /BitsPerComponent 8", data), &no_mask_out, &no_matte), nullptr);
  EXPECT_EQ(no_mask_out, nullptr);
  // Without a soft mask the matte is still written, as all ones, so the caller's starting 0 does
  // not survive.
  EXPECT_EQ(no_matte, 0xFFFFFFFFu);
}

TEST_F(image_source_test, packed_indices_and_palettes) {
  // Two 4-bit components: component 0 goes to the low nibble.
  const std::string devicen = "/ColorSpace 6 0 R /BitsPerComponent 4";
  pdf_image_source* two = load(make_pdf(2, 1, devicen, "\x12\x34", {{6, "[/DeviceN [/A /B] /DeviceGray 7 0 R]"}}));
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->get_format(), 0x008);
  // Byte 0x12 holds samples 1 and 2, and the index is 1 | 2 << 4 = 0x21. The order matters because
  // the palette is built with component 0 in the lowest bits.
  EXPECT_EQ(two->get_scanline(0)[0], 0x21);
  EXPECT_EQ(two->get_scanline(0)[1], 0x43);

  // 2-bit RGB: 64 entries, entry v has R = v & 3, G = (v >> 2) & 3, B = v >> 4.
  pdf_image_source* rgb2 = load(1, 1, "/ColorSpace /DeviceRGB /BitsPerComponent 2", "\x1B");  // R=0 G=1 B=2
  ASSERT_NE(rgb2, nullptr);
  ASSERT_NE(rgb2->palette, nullptr);
  // Two-bit levels are spread over 0..255 in steps of 85, so level 1 is 0x55, level 2 is 0xAA and
  // level 3 is 0xFF.
  EXPECT_EQ(rgb2->palette[1], 0xFF550000u);
  EXPECT_EQ(rgb2->palette[4], 0xFF005500u);
  EXPECT_EQ(rgb2->palette[16 * 3], 0xFF0000FFu);
  const uint8_t index = rgb2->get_scanline(0)[0];
  // 0x1B is 00 01 10 11 in binary; the first three pairs are the pixel, giving 0 + 4 + 32 = 36,
  // and the last pair is padding.
  EXPECT_EQ(index, 0 | 1 << 2 | 2 << 4);
  EXPECT_EQ(rgb2->palette[index], 0xFF0055AAu);

  // Indexed, 2 bits, its own default range 0..3 and the lookup colours.
  const std::string indexed = "/ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFFFF>] /BitsPerComponent 2";
  pdf_image_source* idx = load(4, 1, indexed, "\x1B");
  ASSERT_NE(idx, nullptr);
  ASSERT_NE(idx->palette, nullptr);
  EXPECT_EQ(idx->palette[0], 0xFFFF0000u);
  EXPECT_EQ(idx->palette[2], 0xFF0000FFu);
  const uint8_t* row = idx->get_scanline(0);
  // The same byte read as four separate pixels: one index byte each, in order from the high bits
  // down.
  EXPECT_EQ(std::vector<uint8_t>(row, row + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
  uint8_t bgr[12];
  // Mirroring puts source pixel 3, white, first. Red, source pixel 0, is last, and as the output
  // is B, G, R its red byte is at 9 + 2.
  idx->downsample_scanline(0, bgr, 24, 4, true, 0, 4);  // mirrored
  EXPECT_EQ(bgr[0], 255);  // white first
  EXPECT_EQ(bgr[9 + 2], 255);  // red last

  // 8-bit grey with the default decode needs no palette.
  pdf_image_source* gray = load(2, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8", "\x01\x02");
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(gray->palette, nullptr);
}

TEST_F(image_source_test, odd_depths_read_as_zero_and_missing_rows_are_white) {
  pdf_image_source* odd = load(2, 1, "/ColorSpace /DeviceGray /BitsPerComponent 12", "\xFF\xFF\xFF");
  ASSERT_NE(odd, nullptr);
  // A 12-bit depth does not make the load fail: the source offers 24-bit rows, and the set bits in
  // the data read as black.
  EXPECT_EQ(odd->get_format(), 0x018);
  const uint8_t* row = odd->get_scanline(0);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 6), std::vector<uint8_t>(6, 0));

  // Two rows of data for a four-row image.
  pdf_image_source* short_data = load(3, 4, "/ColorSpace /DeviceRGB /BitsPerComponent 8", std::string(18, '\x00'));
  ASSERT_NE(short_data, nullptr);
  // 18 bytes are two rows of 9, so row 1 is the last with data, and rows 2 and 3 are filled in.
  EXPECT_EQ(short_data->get_scanline(1)[0], 0);
  const uint8_t* missing = short_data->get_scanline(3);
  // The fill covers the whole pitch, padding included.
  for (int i = 0; i < short_data->pitch; ++i) EXPECT_EQ(missing[i], 255);
  uint8_t dest[9];
  // Scaling from a row without data gives white too, the same as reading it whole.
  short_data->downsample_scanline(2, dest, 24, 3, false, 0, 3);
  for (uint8_t b : dest) EXPECT_EQ(b, 255);

  pdf_image_source* sixteen = load(1, 1, "/ColorSpace /DeviceRGB /BitsPerComponent 16", std::string("\x12\x00\x34\x00\x56\x00", 6));
  ASSERT_NE(sixteen, nullptr);
  row = sixteen->get_scanline(0);
  // Only the high byte of each 16-bit sample is kept, and the order turns to B, G, R: 0x5600 gives
  // 0x56 first.
  EXPECT_EQ(row[0], 0x56);
  EXPECT_EQ(row[2], 0x12);
}

TEST_F(image_source_test, row_decoders) {
  // CCITT G4: an all-white row is one V0 code; 1 bit forced over the 8 given.
  pdf_image_source* fax = load(8, 8, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /CCITTFaxDecode "
                               "/DecodeParms << /K -1 /Columns 8 /Rows 8 >>", "\xFF\x00\x10\x01");
  ASSERT_NE(fax, nullptr);
  // The depth follows the filter and not the dictionary, since CCITT data is always 1 bit per
  // pixel.
  EXPECT_EQ(fax->bpc, 1u);
  EXPECT_EQ(fax->get_format(), 0x001);
  ASSERT_NE(fax->decoder, nullptr);
  // 0xFF holds eight one-bit V0 codes, one for each of the 8 rows, so even the last row decodes to
  // white.
  EXPECT_EQ(fax->get_scanline(7)[0], 0xFF);

  // Flate with the PNG Up predictor goes through the row decoder.
  std::string raw;
  // Each row is a predictor tag and 4 bytes. Row 0 is 0, 10, 20, 30, and each later row adds 1 to
  // the one above, so row 5 is 5, 15, 25, 35. That comes out right only if all rows before it were
  // decoded in turn.
  for (int y = 0; y < 6; ++y) {
    raw += '\x02';  // Up
    for (int x = 0; x < 4; ++x) raw += char(y == 0 ? x * 10 : 1);
  }
  pdf_image_source* flate = load(4, 6, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
                                 "/DecodeParms << /Predictor 15 /Columns 4 >>", deflate(raw));
  ASSERT_NE(flate, nullptr);
  ASSERT_NE(flate->decoder, nullptr);
  const uint8_t* row = flate->get_scanline(5);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 4), (std::vector<uint8_t>{5, 15, 25, 35}));

  // Resumable skipping: one row per pause request.
  recording_pause pause;
  // True means paused with work left, so the caller has to call again with the same row. The
  // decoder stood past row 3 after reading row 5, hence the rewind.
  EXPECT_TRUE(flate->skip_to_scanline(3, &pause));  // rewound, one row, paused
  int calls = 1;
  while (flate->skip_to_scanline(3, &pause)) ++calls;
  EXPECT_GE(calls, 2);
  // Skipping stops with row 3 as the next to be decoded; get_scanline(3) then decodes it, and its
  // first value is 0 plus three steps of 1.
  EXPECT_EQ(flate->decoder->next_line_index, 3);
  EXPECT_EQ(flate->get_scanline(3)[0], 3);
  EXPECT_FALSE(flate->skip_to_scanline(4, &pause));  // next row already
  pdf_image_source* raw_rows = load(4, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8", "abcd");
  // Unfiltered data has no row decoder to move forward, so there is never anything to wait for.
  EXPECT_FALSE(raw_rows->skip_to_scanline(0, &pause));

  // DCT through the JPEG row decoder.
  vl_dib* dib = vl_new<vl_dib>();
  ASSERT_TRUE(dib->create(16, 8, VL_DIB_8BPP_RGB));
  dib->clear(0xFF808080u);
  uint8_t* jpeg = nullptr;
  uint32_t jpeg_size = 0;
  ASSERT_TRUE(vl_jpeg_encode(dib, &jpeg, &jpeg_size));
  vl_delete(dib);
  // The encoder's buffer is copied into the string and then freed with vl_free.
  const std::string jpeg_bytes(reinterpret_cast<char*>(jpeg), jpeg_size);
  vl_free(jpeg);
  pdf_image_source* dct = load(16, 8, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", jpeg_bytes);
  ASSERT_NE(dct, nullptr);
  ASSERT_NE(dct->decoder, nullptr);
  // JPEG is lossy, so the grey value may be off by 2.
  EXPECT_NEAR(dct->get_scanline(7)[15], 128, 2);
  // An image wider than its JPEG data is refused.
  EXPECT_EQ(load(32, 8, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", jpeg_bytes), nullptr);
}

TEST_F(image_source_test, jbig2_rows_clamp_to_the_last_row) {
  // Five rows of 4 bytes each; 16 pixels fill only the first 2 bytes of a row, and the rest is
  // padding.
  std::vector<uint8_t> rows(5 * 4, 0);
  rows[4 * 4] = 0xC0;  // last row: two black pixels
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint8_t* globals = nullptr;
  uint32_t global_size = 0;
  ASSERT_TRUE(vl_jbig2_encode_bitmap(rows.data(), 16, 5, 4, &data, &size, &globals, &global_size));
  const std::string bytes(reinterpret_cast<char*>(data), size);
  vl_free(data);
  pdf_image_source* jb = load(16, 5, "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", bytes);
  ASSERT_NE(jb, nullptr);
  ASSERT_NE(jb->decoded_bitmap, nullptr);
  EXPECT_EQ(jb->get_scanline(0)[0], 0xFF);  // white (0 = black after decoding)
  // JBIG2 uses 1 for black, while the delivered rows use 0 for it, so 0xC0 comes out inverted as
  // 0x3F.
  EXPECT_EQ(jb->get_scanline(4)[0], 0x3F);
  // Row 10 lies past the 5 rows, and the last one is given in its place.
  EXPECT_EQ(jb->get_scanline(10)[0], 0x3F);
}

TEST_F(image_source_test, jpx_rgb_is_delivered_as_bgr_without_conversion) {
  VL_REQUIRE_TOOL("opj_compress");
  const std::string ppm_path = pdftest::temp_path("h19_jpx.ppm");
  const std::string j2k_path = pdftest::temp_path("h19_jpx.j2k");
  std::string ppm = "P6\n4 2\n255\n";
  // Red and green are constant and different, so swapped channels show, and blue is 20 times the
  // pixel number, so a wrong position shows too.
  for (int i = 0; i < 8; ++i) ppm += std::string{char(200), char(100), char(i * 20)};
  pdftest::write_file(ppm_path, ppm);
  ASSERT_TRUE(pdftest::run("opj_compress -n 1 -i '" + ppm_path + "' -o '" + j2k_path + "' >/dev/null 2>&1"));
  const std::string j2k = pdftest::read_file(j2k_path);
  // Removed before the ASSERT, which would return and leave the files behind.
  std::remove(ppm_path.c_str());
  std::remove(j2k_path.c_str());
  ASSERT_FALSE(j2k.empty());
  pdf_image_source* jpx = load(4, 2, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode", j2k);
  ASSERT_NE(jpx, nullptr);
  ASSERT_NE(jpx->decoded_bitmap, nullptr);
  // The decoded pixels are already B, G, R, so the source keeps no colour space and the rows are
  // not converted a second time.
  EXPECT_EQ(jpx->colorspace, nullptr);
  const uint8_t* row = jpx->get_scanline(1);
  EXPECT_EQ(row[0], 4 * 20);  // B of pixel (0, 1) = pixel 4
  EXPECT_EQ(row[1], 100);
  EXPECT_EQ(row[2], 200);
  // Without a colour space the three components come out the same way.
  pdf_image_source* own = load(4, 2, "/Filter /JPXDecode", j2k);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->get_scanline(0)[2], 200);
  EXPECT_EQ(own->get_format(), 0x018);
}

TEST_F(image_source_test, downsample_wide_destinations_do_not_overflow) {
  std::string row(65535, '\0');
  // Each sample is its own position divided by 256, so a value read back tells which part of the
  // row it came from.
  for (int x = 0; x < 65535; ++x) row[size_t(x)] = char(x >> 8);
  pdf_image_source* wide = load(65535, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                deflate(row));
  ASSERT_NE(wide, nullptr);
  // Twice the source width. Position 131000 times 65535 is 8585085000, which does not fit 32 bits,
  // so the scaling has to multiply in a wider type.
  const int32_t dest_width = 65535 * 2;
  const int32_t clip_left = 131000;
  uint8_t one[16];
  // The buffer holds only the 16 clipped pixels, written from its start, although they are
  // positions 131000 to 131015 of the full row.
  wide->downsample_scanline(0, one, 8, dest_width, false, clip_left, 16);
  // Source x = (131000 + i) * 65535 / 131070 = 65500 + i / 2.
  EXPECT_EQ(one[0], 65500 >> 8);
  uint8_t three[48];
  wide->downsample_scanline(0, three, 24, dest_width, true, 0, 16);
  EXPECT_EQ(three[0], 0xFF);  // flipped: the right end first
  uint8_t four[64];
  wide->downsample_scanline(0, four, 32, dest_width, false, clip_left, 16);
  // 32-bit output from an image without alpha is filled in as opaque.
  EXPECT_EQ(four[3], 0xFF);
  EXPECT_EQ(four[0], 65500 >> 8);

  // RGB into each destination size, mirrored and clipped.
  pdf_image_source* rgb = load(4, 1, "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                               std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12));
  ASSERT_NE(rgb, nullptr);
  uint8_t d3[6];
  // The clip applies to destination positions 1 and 2, and mirroring maps these to source pixels 2
  // and 1. Pixel 2 is 7, 8, 9 and is written as 9, 8, 7.
  rgb->downsample_scanline(0, d3, 24, 4, true, 1, 2);  // pixels 2 and 1
  EXPECT_EQ(std::vector<uint8_t>(d3, d3 + 6), (std::vector<uint8_t>{9, 8, 7, 6, 5, 4}));
  uint8_t d4[8];
  // Destination pixels 2 and 3 of 8 map to 2 * 4 / 8 = 1 and 3 * 4 / 8 = 1, so source pixel 1
  // appears twice.
  rgb->downsample_scanline(0, d4, 32, 8, false, 2, 2);  // 2x zoom: pixel 1 twice
  EXPECT_EQ(std::vector<uint8_t>(d4, d4 + 8), (std::vector<uint8_t>{6, 5, 4, 255, 6, 5, 4, 255}));
}

// Renders the page of `file` (the image drawn at 1:1 in user space) with an
// outside tool as RGB, one sample per image pixel. pdftoppm blends
// neighbouring pixels at 72 dpi, so it renders at 720 dpi and the centre of
// every 10 x 10 block is taken.
std::string render_rgb(const std::string& file, const std::string& tool, int w, int h) {
  const std::string pdf = pdftest::temp_path("h19_oracle.pdf");
  const std::string out = pdftest::temp_path("h19_oracle");
  pdftest::write_file(pdf, file);
  std::string cmd;
  if (tool == "pdftoppm") {
    cmd = "pdftoppm -r 720 -singlefile '" + pdf + "' '" + out + "' >/dev/null 2>&1";
  } else {
    cmd = "mutool draw -r 72 -c rgb -o '" + out + ".ppm' '" + pdf + "' >/dev/null 2>&1";
  }
  std::string ppm;
  // If the tool fails, ppm stays empty and the function ends by returning an empty string, which
  // callers must check for.
  if (pdftest::run(cmd)) ppm = pdftest::read_file(out + ".ppm");
  std::remove(pdf.c_str());
  std::remove((out + ".ppm").c_str());
  // Drop the header: "P6", size, maxval, each ended by white space.
  size_t pos = 0;
  for (int field = 0; field < 4 && pos < ppm.size(); ++field) {
    while (pos < ppm.size() && std::isspace(uint8_t(ppm[pos]))) ++pos;
    while (pos < ppm.size() && !std::isspace(uint8_t(ppm[pos]))) ++pos;
  }
  if (pos >= ppm.size()) return std::string();
  // Exactly one white-space byte follows the maximum value. Skipping more would eat pixel bytes
  // that happen to look like white space.
  const std::string pixels = ppm.substr(pos + 1);
  const int scale = tool == "pdftoppm" ? 10 : 1;
  // Any other page size would shift the sampling, so it counts as a failure. For 6 x 4 pixels at
  // scale 10, 7200 bytes are expected.
  if (pixels.size() != size_t(w * h * 3 * scale * scale)) return std::string();
  std::string sampled;
  // Takes the middle of each block: at scale 10 and width 6, pixel (1, 0) is read from row 5,
  // column 15, at byte (5 * 60 + 15) * 3 = 945. At scale 1 it is the pixel itself.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      sampled += pixels.substr((size_t(y * scale + scale / 2) * w * scale + size_t(x * scale + scale / 2)) * 3, 3);
  return sampled;
}

TEST_F(image_source_test, rows_match_outside_renderers) {
  const int w = 6;
  const int h = 4;
  struct image_case {
    std::string name;
    std::string dict;
    std::string data;
    std::map<int, std::string> extra;
  };
  std::string gray8;
  std::string rgb8;
  std::string cmyk8;
  // i ends at 23, so the largest product is 230 and no value wraps around in a byte.
  for (int i = 0; i < w * h; ++i) {
    gray8 += char(i * 10);
    rgb8 += std::string{char(i * 10), char(255 - i * 10), char(i * 5)};
    cmyk8 += std::string{0, 0, 0, char(i % 3 ? 0 : 255)};  // white and black: every converter agrees
  }
  std::string indexed2;
  // Six 2-bit pixels take 12 bits, so a row is 2 bytes; 0x1B and 0xE4 give 0, 1, 2, 3, 3, 2.
  for (int y = 0; y < h; ++y) indexed2 += std::string{char(0x1B), char(0xE4)};
  std::string bits1;
  // The pattern moves one bit to the right on each row, so rows taken in the wrong order would not
  // match.
  for (int y = 0; y < h; ++y) bits1 += char(0xA4 >> y);
  vl_dib* dib = vl_new<vl_dib>();
  ASSERT_TRUE(dib->create(w, h, VL_DIB_8BPP_RGB));
  // Flat rows of 60, 100, 140 and 180. The encoding loss does not matter, since both sides decode
  // the same JPEG bytes.
  for (int y = 0; y < h; ++y) std::memset(dib->get_scanline(y), 60 + 40 * y, size_t(w));
  uint8_t* jpeg = nullptr;
  uint32_t jpeg_size = 0;
  ASSERT_TRUE(vl_jpeg_encode(dib, &jpeg, &jpeg_size));
  vl_delete(dib);
  const std::string jpeg_bytes(reinterpret_cast<char*>(jpeg), jpeg_size);
  vl_free(jpeg);
  const std::vector<image_case> cases = {
      {"gray flate", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode", deflate(gray8), {}},
      {"rgb", "/ColorSpace /DeviceRGB /BitsPerComponent 8", rgb8, {}},
      {"cmyk", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", cmyk8, {}},
      {"indexed", "/ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FF808080>] /BitsPerComponent 2", indexed2, {}},
      {"gray 1 bit", "/ColorSpace /DeviceGray /BitsPerComponent 1", bits1, {}},
      {"dct", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", jpeg_bytes, {}},
  };
  for (const std::string tool : {"pdftoppm", "mutool"}) {
    // A tool that is not installed is passed over without failing the test.
    if (!pdftest::have_tool(tool)) continue;
    for (const image_case& c : cases) {
      // mutool maps CMYK through its own profile (black is not 0x222022 there).
      if (tool == "mutool" && c.name == "cmyk") continue;
      SCOPED_TRACE(tool + ": " + c.name);
      const std::string file = make_pdf(w, h, c.dict, c.data, c.extra);
      const std::string rendered = render_rgb(file, tool, w, h);
      // Has to be fatal: on failure the string is empty, and the comparison below would read
      // outside it.
      ASSERT_EQ(rendered.size(), size_t(w * h * 3));
      pdf_image_source* source = load(file);
      ASSERT_NE(source, nullptr);
      for (int y = 0; y < h; ++y) {
        const uint8_t* row = source->get_scanline(y);
        for (int x = 0; x < w; ++x) {
          uint8_t r, g, b;
          // Turns the source's row into plain R, G, B. 24-bit rows hold B, G, R directly; other
          // depths hold an index, looked up in the palette if there is one.
          if (source->bpp == 24) {
            b = row[x * 3];
            g = row[x * 3 + 1];
            r = row[x * 3 + 2];
          } else {
            // The leftmost pixel is the highest bit: x = 2 is read by shifting the first byte
            // right by 5.
            uint32_t index = source->bpp == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x];
            // Without a palette, 1 bit means black or white and 8 bits mean grey; multiplying by
            // 0x010101 copies the value into all three channels, so 10 becomes 0x0A0A0A.
            uint32_t color = source->palette ? source->palette[index]
                                             : (source->bpp == 1 ? (index ? 0xFFFFFFFFu : 0xFF000000u)
                                                                 : 0xFF000000u | index * 0x010101u);
            r = uint8_t(color >> 16);
            g = uint8_t(color >> 8);
            b = uint8_t(color);
          }
          // The rendered rows are packed without padding, 3 bytes per pixel: (2, 1) starts at (1 *
          // 6 + 2) * 3 = 24.
          const uint8_t* o = reinterpret_cast<const uint8_t*>(rendered.data()) + (y * w + x) * 3;
          EXPECT_NEAR(r, o[0], 2) << x << "," << y;
          EXPECT_NEAR(g, o[1], 2) << x << "," << y;
          EXPECT_NEAR(b, o[2], 2) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
