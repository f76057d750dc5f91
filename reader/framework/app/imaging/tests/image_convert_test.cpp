// Image text into JPEG bytes and image objects, bitmaps into data URLs, and
// the stamped date line.
// The engine's writer header first: Qt's "slots" keyword macro would break it.
#include "engine/pdf/pdf_creator.h"

#include <gtest/gtest.h>

#include "engine/base/rf_codec.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/base/vl_stream_memory.h"
#include "reader/framework/app/imaging/rf_image_convert.h"
#include "reader/framework/app/imaging/tests/imaging_test_support.h"
#include "reader/framework/app/imaging/rf_image_data.h"
#include "reader/framework/app/imaging/tests/image_fixtures.h"
#include "tests/support/vl_ppm.h"

namespace {

using namespace image_fixtures;
using namespace imaging_test;

class image_convert_test : public engine_test {};

bool IsJpeg(const QByteArray& bytes) {
  // QByteArray holds char, which may be signed; without the casts 0xFF would read as -1 and never
  // compare equal.
  return bytes.size() > 4 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8;
}

// Qt decodes the bytes here, which checks the JPEG independently of the engine's decoder. Bytes
// that fail to load leave a null image, and the callers' size check catches that.
QImage ReadBack(const QByteArray& jpeg) {
  QImage image;
  image.loadFromData(jpeg, "JPG");
  return image;
}

TEST_F(image_convert_test, convert_image_data) {
  // Opaque blue on the left, fully transparent black on the right: if alpha were dropped instead
  // of blended, the right half would come out black.
  const std::string png = make_png(12, 6, [](uint32_t x, uint32_t) { return x < 6 ? 0xFF0000FFu : 0x00000000u; });
  QImage image;
  const QByteArray from_png = RF_ConvertImageData(base64_of(png).c_str(), &image);
  ASSERT_TRUE(IsJpeg(from_png));
  ASSERT_EQ(image.size(), QSize(12, 6));
  // The returned image is compared exactly. The JPEG read back below is lossy, so it gets
  // thresholds and sample points away from the colour border at x = 6.
  EXPECT_EQ(image.pixel(1, 1), 0xFF0000FFu);
  EXPECT_EQ(image.pixel(10, 1), 0xFFFFFFFFu);  // transparent over white
  const QImage back = ReadBack(from_png);
  ASSERT_EQ(back.size(), QSize(12, 6));
  EXPECT_GT(qBlue(back.pixel(1, 3)), 200);
  EXPECT_LT(qRed(back.pixel(1, 3)), 60);
  EXPECT_GT(qRed(back.pixel(11, 3)), 220);  // white, not black

  const std::string jpeg = make_jpeg(16, 8, [](int x, int) { return x < 8 ? 0x00FF00u : 0x000000u; });
  // JPEG input must come back byte for byte; encoding it again would lose quality and change the
  // bytes.
  const QByteArray same = RF_ConvertImageData(("data:image/jpeg;base64," + base64_of(jpeg)).c_str(), &image);
  EXPECT_EQ(same, QByteArray(jpeg.data(), static_cast<int>(jpeg.size())));
  EXPECT_EQ(image.size(), QSize(16, 8));
  EXPECT_EQ(RF_ConvertImageData(("data:image/jpg;base64," + base64_of(jpeg)).c_str(), nullptr).size(),
            static_cast<int>(jpeg.size()));

  // The MIME type decides the codec, so JPEG bytes labelled as PNG are refused. The image still
  // held 16 x 8 pixels from the call above, so the null check proves that a failure clears it.
  EXPECT_TRUE(RF_ConvertImageData(("data:image/png;base64," + base64_of(jpeg)).c_str(), &image).isEmpty());
  EXPECT_TRUE(image.isNull());
  EXPECT_TRUE(RF_ConvertImageData("", &image).isEmpty());
  EXPECT_TRUE(RF_ConvertImageData(nullptr, &image).isEmpty());
  // Cutting 20 bytes removes the whole 12-byte IEND chunk, which the decoder's end check looks
  // for.
  EXPECT_TRUE(RF_ConvertImageData(base64_of(png.substr(0, png.size() - 20)).c_str(), &image).isEmpty());
}

TEST_F(image_convert_test, image_to_data_url_round_trip) {
  vl_dib ink;
  ASSERT_TRUE(ink.create(40, 20, VL_DIB_ARGB));
  ink.clear(0x00000000);  // transparent black, as ink strokes leave it
  for (int32_t x = 5; x < 35; ++x) ink.set_pixel(x, 10, 0xFF000000);
  const vl_bytestring url = RF_ImageToDataUrl(&ink);
  const std::string text(url.c_str(), static_cast<size_t>(url.get_length()));
  ASSERT_EQ(text.rfind("data:image/jpeg;base64,", 0), 0u);
  float h = 0, v = 0;
  vl_dib_holder decoded = DecodeImageDataUrl(url.view(), &h, &v);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->width, 40);
  EXPECT_EQ(decoded->height, 20);
  // Row 2 lies in a different 8 x 8 JPEG block from the ink in row 10, so compression noise around
  // the line does not reach it.
  EXPECT_GT(decoded->get_pixel(20, 2) & 0xFF, 0xF0u);   // transparent became white
  EXPECT_LT(decoded->get_pixel(20, 10) & 0xFF, 0x60u);  // the ink line
  // A 24-bit bitmap converts too.
  vl_dib rgb;
  ASSERT_TRUE(rgb.create(8, 8, VL_DIB_RGB));
  rgb.clear(0xFF336699);
  // The prefix "data:image/jpeg;base64," is 23 characters long, so a greater length means there is
  // a payload.
  EXPECT_GT(RF_ImageToDataUrl(&rgb).get_length(), 23);
  EXPECT_EQ(RF_ImageToDataUrl(nullptr).get_length(), 0);
}

// A page that draws the image 100 x 100 at the bottom-left corner.
std::string SaveWithImage(pdf_document* doc, pdf_object_stream* image) {
  pdf_object_dictionary* page = doc->create_new_page(0);
  if (!page) return {};
  using dict_t = pdf_object_dictionary;
  dict_t* xobjects = pdf_new_dictionary();
  // The page refers to the image by object number, so the image must already be registered in the
  // document.
  dict_t::set_at_reference(xobjects, "Im0", doc, image->objnum);
  dict_t* resources = pdf_new_dictionary();
  dict_t::set_at(resources, "XObject", xobjects);
  dict_t::set_at(page, "Resources", resources);
  pdf_object_stream* contents = doc->prepare_page_contents(page);
  // PDF draws an image in the unit square; this matrix scales it to 100 x 100 points at the
  // origin.
  const std::string ops = "q 100 0 0 100 0 0 cm /Im0 Do Q";
  if (!contents ||
      !pdf_object_stream::set_data(contents, reinterpret_cast<const uint8_t*>(ops.data()), int32_t(ops.size()), false))
    return {};
  vl_memory_streamwriter sink;
  pdf_creator writer(doc);
  writer.set_sink(&sink);
  if (!writer.create(0)) return {};
  // The bytes are copied out because the sink and its buffer end with this function. Earlier
  // failures return an empty string, which the caller checks.
  return std::string(reinterpret_cast<const char*>(sink.buffer.data), sink.buffer.size);
}

// The caller owns the stream and must release it with pdf_object::destroy.
pdf_object_stream* TextStream(const std::string& text) {
  auto* stream = vl_new<pdf_object_stream>();
  pdf_object_stream::init_stream(stream, pdf_new_dictionary());
  EXPECT_TRUE(pdf_object_stream::set_data(stream, reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<int32_t>(text.size()), false));
  return stream;
}

TEST_F(image_convert_test, image_object_of_a_document) {
  struct Case {
    const char* name;
    uint32_t per_metre;
    float dpi;
  };
  // PNG stores pixels per metre: 3780 * 0.0254 = 96.012, rounded to 96. Without a resolution the
  // default of 300 applies.
  const Case cases[] = {{"no resolution", 0, 300.0f}, {"96 dpi", 3780, 96.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf_document* doc = vl_new<pdf_document>();
    ASSERT_TRUE(doc->create_new_doc());
    const std::string png = make_png(30, 20, [](uint32_t, uint32_t) { return 0xFFE01010u; }, c.per_metre);
    pdf_object_stream* text = TextStream("data:image/png;base64," + base64_of(png));
    pdf_object_stream* image = RF_GetImageInfo(doc, text);
    // The source text goes away before the image is examined, so the image object must not depend
    // on it.
    pdf_object::destroy(text);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image->objnum, 0u);
    EXPECT_EQ(doc->get_registered_object(image->objnum), image);
    using dict_t = pdf_object_dictionary;
    EXPECT_EQ(dict_t::get_integer(image->dict, "Width"), 30);
    EXPECT_EQ(dict_t::get_integer(image->dict, "Height"), 20);
    EXPECT_EQ(dict_t::get_number(image->dict, "HDPI"), c.dpi);
    EXPECT_EQ(dict_t::get_number(image->dict, "VDPI"), c.dpi);
    // The source is a PNG, yet the stream holds JPEG data: the pixels are encoded again for the
    // document.
    EXPECT_EQ(dict_t::get_string(image->dict, "Filter").c_str(), std::string("DCTDecode"));

    const std::string saved = SaveWithImage(doc, image);
    ASSERT_FALSE(saved.empty());
    temp_folder folder;
    write_file(folder.file("image.pdf"), saved);
    // The external tools are optional; where one is missing, its checks are skipped. The echoed rc
    // carries the exit status into the captured output.
    if (have_tool("qpdf")) {
      const std::string out = run("qpdf --check '" + folder.file("image.pdf") + "' 2>&1; echo rc=$?");
      EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
      EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    }
    if (have_tool("pdftoppm")) {
      // At 72 dpi one pixel is one point, so the image covers 100 x 100 pixels.
      run("pdftoppm -r 72 -f 1 -l 1 '" + folder.file("image.pdf") + "' '" + folder.file("page") + "'");
      int w = 0, h = 0;
      std::vector<uint8_t> rgb;
      std::string ppm = folder.file("page-1.ppm");
      ASSERT_TRUE(vl_read_ppm(ppm, w, h, rgb)) << ppm;
      // PPM rows run from the top, so row h - 50 is 50 pixels above the bottom edge. Column 50 is
      // then the middle of the image, and column 150 lies 50 pixels to its right.
      const size_t at = (static_cast<size_t>(h - 50) * static_cast<size_t>(w) + 50) * 3;
      EXPECT_GT(rgb[at], 200);      // the image's red
      EXPECT_LT(rgb[at + 1], 60);
      const size_t outside = (static_cast<size_t>(h - 50) * static_cast<size_t>(w) + 150) * 3;
      EXPECT_EQ(rgb[outside + 1], 255);  // white page beside it
    }
    // The image is registered in the document, so the test does not destroy it separately.
    vl_delete(doc);
  }
  pdf_document* doc = vl_new<pdf_document>();
  ASSERT_TRUE(doc->create_new_doc());
  // Well-formed Base64, but four characters give at most three bytes, far below the 45 a PNG needs
  // here.
  pdf_object_stream* junk = TextStream("data:image/png;base64,AAAA");
  EXPECT_EQ(RF_GetImageInfo(doc, junk), nullptr);
  EXPECT_EQ(RF_GetImageInfo(nullptr, junk), nullptr);
  EXPECT_EQ(RF_GetImageInfo(doc, nullptr), nullptr);
  pdf_object::destroy(junk);
  vl_delete(doc);
}

TEST_F(image_convert_test, date_line_is_centred_on_the_bottom_edge) {
  vl_dib bitmap;
  ASSERT_TRUE(bitmap.create(200, 40, VL_DIB_ARGB));
  // The background has zero alpha, so the alpha channel alone tells drawn pixels from untouched
  // ones.
  bitmap.clear(0x00FFFFFF);
  // "g" and "y" descend; size 100 gives 14.58-unit glyphs.
  RF_DrawTextToBitmap(&bitmap, vl_bytestring("2026-12-19 gy"), 100.0f);
  // The bounds start inverted, so right stays -1 when nothing is drawn. The alpha threshold below
  // leaves out faint antialiased edges.
  int32_t left = 200, right = -1, top = 40, bottom = -1;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 200; ++x)
      if (bitmap.get_pixel(x, y) >> 24 > 0x40) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, 0) << "nothing drawn";
  EXPECT_GE(bottom, 38);  // descenders reach the last row
  // Glyphs of about 15 units standing on the bottom edge of 40 rows begin near row 25.
  EXPECT_GT(top, 20);
  // Half the width of 200 is 100; the tolerance allows for the blank space beside the outer
  // glyphs.
  EXPECT_NEAR((left + right) / 2.0, 100.0, 3.0);
  EXPECT_EQ(bitmap.get_pixel((left + right) / 2, 0), 0x00FFFFFFu);
}

}  // namespace
