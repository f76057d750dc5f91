// Image text into bitmaps: splitting, MIME types, resolutions, and damaged
// or oversized data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/codec/vl_codec_module_mgr.h"
#include "reader/framework/app/imaging/rf_image_data.h"
#include "reader/framework/app/imaging/tests/image_fixtures.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using namespace image_fixtures;

// Registers the codec hooks first and then lets the base class do its own set-up, in this order
// for every test below.
class image_data_test : public vl_engine_test {
 protected:
  void SetUp() override {
    vl_codec_register_hooks();
    vl_engine_test::SetUp();
  }
  // Takes the length from the string's size, so zero bytes inside a PNG or JPEG do not cut the
  // input short. Without h and v, null goes on to DecodeImageBytes, which the tests that look only
  // at the bitmap rely on.
  static vl_dib_holder Decode(const std::string& bytes, int32_t codec, float* h = nullptr, float* v = nullptr) {
    return DecodeImageBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), codec,
                            h, v);
  }
};

TEST_F(image_data_test, split_string_always_ends_with_the_trailing_piece) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  // n separators give n + 1 pieces: "a,b,,c" has three commas and gives four pieces, the third one
  // empty. Empty text still gives one empty piece.
  const Case cases[] = {
      {"", {""}},
      {"a,", {"a", ""}},
      {",", {"", ""}},
      {"a,b,,c", {"a", "b", "", "c"}},
      {"data:image/png;base64,AAAA", {"data:image/png;base64", "AAAA"}},
  };
  for (const Case& c : cases) {
    std::vector<vl_bytestring> pieces;
    SplitString(c.text, ',', pieces);
    // Has to be an ASSERT: the loop below indexes the expected pieces by the actual count, so a
    // longer result would read past their end.
    ASSERT_EQ(pieces.size(), c.pieces.size()) << c.text;
    for (size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(std::string(pieces[i].c_str()), c.pieces[i]) << c.text;
  }
}

TEST_F(image_data_test, mime_type_of_the_header) {
  struct Case {
    const char* text;
    const char* mime;
    const char* payload;
  };
  // The type is what stands between ":" and ";", with image/png when there is no such stretch. The
  // payload is the second comma-separated piece, so ",rest" is dropped; text without a comma is
  // payload as a whole.
  const Case cases[] = {
      {"AAAA", "image/png", "AAAA"},
      {"data:image/jpeg;base64,QUJD", "image/jpeg", "QUJD"},
      {"data:image/jpg;base64,QUJD,rest", "image/jpg", "QUJD"},
      {"image/jpeg;x:y,QUJD", "image/png", "QUJD"},  // ";" before ":"
      {"data:image/jpeg,QUJD", "image/png", "QUJD"},  // no ";"
  };
  for (const Case& c : cases) {
    const RF_ImageText parts = RF_SplitImageText(c.text);
    EXPECT_STREQ(parts.mime_type.c_str(), c.mime) << c.text;
    EXPECT_STREQ(parts.payload.c_str(), c.payload) << c.text;
  }
  EXPECT_TRUE(RF_IsJpegMimeType("image/jpg"));
  // The comparison is case-sensitive.
  EXPECT_FALSE(RF_IsJpegMimeType("image/JPEG"));
}

TEST_F(image_data_test, jpeg_decodes_only_when_announced_as_jpeg) {
  // Black in columns 0 to 11 and white from 12 on, with a density of 150 per inch.
  const std::string jpeg = make_jpeg(24, 10, [](int x, int) { return x < 12 ? 0x000000u : 0xFFFFFFu; }, 1, 150);
  const std::string b64 = base64_of(jpeg);
  float h = 0, v = 0;
  vl_dib_holder bitmap = DecodeImageDataUrl(("data:image/jpeg;base64," + b64).c_str(), &h, &v);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->get_format(), VL_DIB_ARGB);
  EXPECT_EQ(bitmap->width, 24);
  EXPECT_EQ(bitmap->height, 10);
  EXPECT_EQ(bitmap->pitch, 24 * 4);
  EXPECT_EQ(h, 150.0f);
  EXPECT_EQ(v, 150.0f);
  // JPEG is lossy, so colours are held to bounds, not exact values. Columns 2 and 20 lie outside
  // the 8-pixel block (8 to 15) that contains the edge at 12, where ringing would be strongest.
  EXPECT_LT(bitmap->get_pixel(2, 5) & 0xFFFFFF, 0x202020u);
  EXPECT_EQ(bitmap->get_pixel(2, 5) >> 24, 0xFFu);
  EXPECT_GT(bitmap->get_pixel(20, 5) & 0xFF, 0xE0u);
  float untouched = -1;
  // The announced type picks the decoder and the bytes are not sniffed: the same JPEG under
  // image/png gives null and leaves both resolutions as they were.
  EXPECT_EQ(DecodeImageDataUrl(("data:image/png;base64," + b64).c_str(), &untouched, &untouched), nullptr);
  EXPECT_EQ(untouched, -1.0f);
  EXPECT_EQ(DecodeImageDataUrl(b64.c_str(), nullptr, nullptr), nullptr);  // bare Base64 means PNG
  EXPECT_EQ(DecodeImageDataUrl("", &untouched, &untouched), nullptr);
}

TEST_F(image_data_test, bare_base64_png_over_white) {
  // Left half opaque red, right half fully transparent.
  const std::string png = make_png(8, 4, [](uint32_t x, uint32_t) { return x < 4 ? 0xFFFF0000u : 0x00000000u; });
  float h = 0, v = 0;
  vl_dib_holder bitmap = DecodeImageDataUrl(base64_of(png).c_str(), &h, &v);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width, 8);
  EXPECT_EQ(bitmap->get_pixel(1, 1), 0xFFFF0000u);
  // Transparent pixels end up as the white the bitmap was filled with.
  EXPECT_EQ(bitmap->get_pixel(6, 1), 0xFFFFFFFFu);
  // The PNG was made without a pHYs chunk, so the default of 300 is reported.
  EXPECT_EQ(h, 300.0f);  // no resolution
}

TEST_F(image_data_test, resolutions_in_dots_per_inch) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t codec;
    float dpi;
  };
  const auto white = [](int, int) { return 0xFFFFFFu; };
  // Metric densities are converted and rounded to whole dots per inch: 11811 x 0.0254 = 299.9994
  // gives 300, 3780 x 0.0254 = 96.012 gives 96, and 118 x 2.54 = 299.72 gives 300. Unit 0 carries
  // no real size, so the default of 300 applies.
  const Case cases[] = {
      {"11811 per metre", make_png(2, 2, gradient, 11811), kImageCodecPng, 300},
      {"3780 per metre", make_png(2, 2, gradient, 3780), kImageCodecPng, 96},
      {"118 per centimetre", make_jpeg(8, 8, white, 2, 118), kImageCodecJpeg, 300},
      {"72 per inch", make_jpeg(8, 8, white, 1, 72), kImageCodecJpeg, 72},
      {"aspect ratio only", make_jpeg(8, 8, white, 0, 1), kImageCodecJpeg, 300},
  };
  for (const Case& c : cases) {
    float h = 0, v = 0;
    ASSERT_NE(Decode(c.bytes, c.codec, &h, &v), nullptr) << c.name;
    EXPECT_EQ(h, c.dpi) << c.name;
    EXPECT_EQ(v, c.dpi) << c.name;
  }
}

TEST_F(image_data_test, damaged_and_oversized_data_gives_no_bitmap) {
  const std::string png = make_png(16, 16, gradient);
  const std::string jpeg = make_jpeg(32, 32, [](int x, int y) { return static_cast<uint32_t>(x * 8 << 8 | y * 8); });
  std::string bad_crc = png;
  // 8 bytes of signature, 8 of chunk length and type and 13 of IHDR data put the first CRC byte at
  // offset 29.
  bad_crc[8 + 8 + 13] ^= 0x01;  // IHDR's CRC
  std::string bad_idat_crc = png;
  // The closing IEND chunk has no data and takes 12 bytes, so the byte just before it is the last
  // one of IDAT's CRC.
  bad_idat_crc[bad_idat_crc.size() - 12 - 1] ^= 0x40;  // IDAT's CRC
  std::string garbage(300, '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 37 + 11);
  struct Case {
    const char* name;
    std::string bytes;
    int32_t codec;
  };
  // The 100000 x 100000 image would need 40,000,000,000 bytes at 4 per pixel. The wide one has
  // 67,108,863 pixels, whose 2,147,483,616 bits per row just fit a signed 32-bit integer. Both
  // files hold data for a single pixel.
  const Case cases[] = {
      {"cut PNG", png.substr(0, png.size() - 30), kImageCodecPng},
      {"PNG cut in the header", png.substr(0, 20), kImageCodecPng},
      {"cut JPEG", jpeg.substr(0, jpeg.size() / 2), kImageCodecJpeg},
      {"JPEG without its end", jpeg.substr(0, jpeg.size() - 2), kImageCodecJpeg},
      {"JPEG cut in the header", jpeg.substr(0, 40), kImageCodecJpeg},
      {"wrong header CRC", bad_crc, kImageCodecPng},
      {"wrong data CRC", bad_idat_crc, kImageCodecPng},
      {"100000 x 100000 PNG", png_claiming(100000, 100000), kImageCodecPng},
      {"wide PNG", png_claiming(0x7FFFFFE0 / 32, 1), kImageCodecPng},
      {"garbage as PNG", garbage, kImageCodecPng},
      {"garbage as JPEG", garbage, kImageCodecJpeg},
      {"PNG as JPEG", png, kImageCodecJpeg},
      {"one byte", std::string("\xFF", 1), kImageCodecJpeg},
  };
  for (const Case& c : cases) {
    // The sentinel shows that a failed decode does not write the resolution, even where the header
    // could still be read.
    float h = -1;
    EXPECT_EQ(Decode(c.bytes, c.codec, &h), nullptr) << c.name;
    EXPECT_EQ(h, -1.0f) << c.name;
  }
  EXPECT_EQ(DecodeImageBytes(nullptr, 10, kImageCodecPng, nullptr, nullptr), nullptr);
  EXPECT_EQ(DecodeImageBytes(reinterpret_cast<const uint8_t*>(png.data()), 0, kImageCodecPng, nullptr, nullptr),
            nullptr);
  // The whole files still decode.
  EXPECT_NE(Decode(png, kImageCodecPng), nullptr);
  // Guards against a decoder that rejects everything, which would pass all the cases above.
  EXPECT_NE(Decode(jpeg, kImageCodecJpeg), nullptr);
  // Text that is not Base64 at all.
  EXPECT_EQ(DecodeImageDataUrl("data:image/png;base64,!!!!", nullptr, nullptr), nullptr);
}

}  // namespace
