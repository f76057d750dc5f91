/*
 * Checks how pdf_image turns bitmaps and JPEG bytes into image streams, and how it reads an
 * existing stream back. Most tests make an image on the fixture's document, feed it pixels, and
 * compare the dictionary entries and the stored bytes with values worked out by hand. Many then
 * hand the stream to the document, which is saved and passed to qpdf. Ownership runs through all
 * of it: a stream with object number 0 still belongs to the test, while one added to the document
 * does not.
 */
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_jpeg.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_jpeg_maker.h"

namespace {

using dict_t = pdf_object_dictionary;

// Gives an empty string both for a missing key and for a value that is not a name, so comparing
// with "" also passes when the entry is absent.
std::string name_of(dict_t* dict, const char* key) {
  pdf_object_name* n = pdf_as_name(dict_t::get_element_value(dict, key));
  return n ? std::string(n->name.c_str(), size_t(n->name.get_length())) : std::string();
}

// The length is passed explicitly, so zero bytes in the pixel data do not cut the string short.
std::string data_of(pdf_object_stream* s) {
  return std::string(reinterpret_cast<const char*>(s->data_buffer), size_t(s->data_length));
}

// Frees the bitmap at scope end, including when a failed ASSERT returns early from the test.
struct bitmap_holder {
  vl_dib* dib = vl_new<vl_dib>();
  ~bitmap_holder() { vl_delete(dib); }
};

// A JPEG of the given component count made with libjpeg directly (so that
// counts the engine encoder never writes can be made too).
std::string make_jpeg(int components, J_COLOR_SPACE space, int w = 8, int h = 8) {
  return vl_make_jpeg(w, h, components, space, -1, [&](int, unsigned char* row) {
    std::memset(row, 128, static_cast<size_t>(w) * components);
  });
}

class image_create_test : public vl_engine_test {
 protected:
  // The base fixture starts first and stops last, so the document and the images are made and
  // freed while the engine is up.
  void SetUp() override {
    vl_engine_test::SetUp();
    doc = vl_new<pdf_document>();
    ASSERT_TRUE(doc->create_new_doc());
  }
  void TearDown() override {
    // Images go before the document they were made with. A stream that is still set is destroyed
    // here only if its object number is 0; a numbered one is left to the document. The hooks are
    // global and stay installed until the document is gone.
    for (pdf_image* image : made) {
      if (image->stream && image->stream->objnum == 0) pdf_object::destroy(image->stream);
      vl_delete(image);
    }
    made.clear();
    vl_delete(doc);
    pdf_get_doc_hooks().image_create = nullptr;
    pdf_get_doc_hooks().image_destroy = nullptr;
    vl_engine_test::TearDown();
  }
  // The fixture deletes what this returns, so a test must not call release() on it; tests that do
  // call it make their image with vl_new instead.
  pdf_image* image() {
    made.push_back(vl_new<pdf_image>(doc));
    return made.back();
  }
  // A page that draws the image at 1:1, saved and checked by qpdf.
  void expect_clean_document(pdf_image* img) {
    // Builds the chain from page to Resources to XObject to Im0 to the numbered stream, then adds
    // contents that draw it. The ASSERTs return from this helper only, so after a failure the
    // calling test runs on.
    pdf_object_dictionary* page = doc->create_new_page(doc->get_page_count());
    ASSERT_NE(page, nullptr);
    const uint32_t number = doc->add_indirect_object(img->stream);
    ASSERT_NE(number, 0u);
    dict_t* xobjects = pdf_new_dictionary();
    ASSERT_TRUE(dict_t::set_at_reference(xobjects, "Im0", doc, number));
    dict_t* resources = pdf_new_dictionary();
    ASSERT_TRUE(dict_t::set_at(resources, "XObject", xobjects));
    ASSERT_TRUE(dict_t::set_at(page, "Resources", resources));
    pdf_object_stream* contents = doc->prepare_page_contents(page);
    ASSERT_NE(contents, nullptr);
    // A 10 x 3 image gives "q 10 0 0 3 0 0 cm /Im0 Do Q", one unit of user space per pixel.
    const std::string ops = "q " + std::to_string(img->width) + " 0 0 " + std::to_string(img->height) + " 0 0 cm /Im0 Do Q";
    ASSERT_TRUE(pdf_object_stream::set_data(contents, reinterpret_cast<const uint8_t*>(ops.data()), int32_t(ops.size()), false));
    auto out = writertest::save(doc, 0);
    ASSERT_TRUE(out);
    EXPECT_QPDF_CLEAN(*out);
    img->stream = nullptr;  // now the document's
  }
  pdf_document* doc = nullptr;
  std::vector<pdf_image*> made;
};

TEST_F(image_create_test, one_bit_bitmaps_become_masks_or_two_colour_images) {
  struct row {
    int32_t format;
    std::vector<uint32_t> palette;
    bool mask;
    bool decode_1_0;
    std::string space;  // name, "indexed", or ""
  };
  // A palette entry with alpha 0 turns the bitmap into a stencil. With index 1 transparent, index
  // 0 paints, which is the default for masks, so no Decode is written. With index 0 transparent,
  // or both, Decode [1 0] makes the 1 bits paint. Two opaque colours stay an image with a
  // two-entry Indexed space.
  const row rows[] = {
      {VL_DIB_1BPP_MASK, {}, true, true, ""},
      {VL_DIB_1BPP_RGB, {}, false, false, "DeviceGray"},
      {VL_DIB_1BPP_RGB, {0xFFFF0000u, 0xFFFFFFFFu}, false, false, "indexed"},
      {VL_DIB_1BPP_RGB, {0xFF000000u, 0x00FFFFFFu}, true, false, ""},
      {VL_DIB_1BPP_RGB, {0x00000000u, 0xFFFFFFFFu}, true, true, ""},
      {VL_DIB_1BPP_RGB, {0x00000000u, 0x00FFFFFFu}, true, true, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.format);
    bitmap_holder bmp;
    ASSERT_TRUE(bmp.dib->create(10, 3, r.format));
    // Ten pixels need 2 bytes, but the whole pitch is filled, so padding copied into the stream
    // would show up in the length and data checks below.
    for (int y = 0; y < 3; ++y) std::memset(bmp.dib->get_scanline(y), 0xA0 + y, size_t(bmp.dib->pitch));
    if (!r.palette.empty()) {
      ASSERT_TRUE(bmp.dib->copy_palette(r.palette.data(), 2));
    }
    pdf_image* img = image();
    img->set_image(bmp.dib);
    ASSERT_NE(img->stream, nullptr);
    dict_t* d = img->stream->dict;
    EXPECT_EQ(dict_t::get_integer(d, "BitsPerComponent"), 1);
    EXPECT_EQ(dict_t::get_integer(d, "ImageMask"), r.mask ? 1 : 0);
    // This member follows the bitmap format alone: a stencil made from a palette has ImageMask in
    // its dictionary and still 0 here.
    EXPECT_EQ(img->image_mask, r.format == VL_DIB_1BPP_MASK ? 1 : 0);
    pdf_object_array* decode = dict_t::get_array(d, "Decode");
    if (r.decode_1_0) {
      ASSERT_NE(decode, nullptr);
      EXPECT_EQ(pdf_object_array::get_integer(decode, 0), 1);
      EXPECT_EQ(pdf_object_array::get_integer(decode, 1), 0);
    } else {
      EXPECT_EQ(decode, nullptr);
    }
    if (r.space == "indexed") {
      pdf_object_array* cs = dict_t::get_array(d, "ColorSpace");
      ASSERT_NE(cs, nullptr);
      EXPECT_EQ(pdftest::str(pdf_object_array::get_string(cs, 0)), "Indexed");
      EXPECT_EQ(pdftest::str(pdf_object_array::get_string(cs, 1)), "DeviceRGB");
      EXPECT_EQ(pdf_object_array::get_integer(cs, 2), 1);
      pdf_object_string* lookup = pdf_as_string(pdf_object_array::get_element(cs, 3));
      ASSERT_NE(lookup, nullptr);
      EXPECT_TRUE(lookup->hex);
      // Alpha is dropped and each entry is stored as R, G, B: 0xFFFF0000 becomes FF 00 00.
      EXPECT_EQ(pdftest::str(lookup->bytes), std::string("\xFF\x00\x00\xFF\xFF\xFF", 6));
    } else {
      EXPECT_EQ(name_of(d, "ColorSpace"), r.space);
    }
    EXPECT_EQ(dict_t::get_integer(d, "Length"), 2 * 3);
    EXPECT_EQ(data_of(img->stream), std::string("\xA0\xA0\xA1\xA1\xA2\xA2", 6));
    EXPECT_FALSE(dict_t::key_exist(d, "Filter"));
    expect_clean_document(img);
  }
}

TEST_F(image_create_test, eight_bit_gray_and_palette) {
  bitmap_holder gray;
  ASSERT_TRUE(gray.dib->create(5, 2, VL_DIB_8BPP_RGB));
  // Pixels are y * 10 + x, so the rows are 0 to 4 and 10 to 14, and the expected data has them
  // back to back without padding.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) gray.dib->get_scanline(y)[x] = uint8_t(y * 10 + x);
  pdf_image* img = image();
  img->set_image(gray.dib);
  dict_t* d = img->stream->dict;
  EXPECT_EQ(name_of(d, "ColorSpace"), "DeviceGray");
  EXPECT_EQ(dict_t::get_integer(d, "BitsPerComponent"), 8);
  EXPECT_EQ(data_of(img->stream), std::string("\x00\x01\x02\x03\x04\x0A\x0B\x0C\x0D\x0E", 10));
  expect_clean_document(img);

  bitmap_holder indexed;
  ASSERT_TRUE(indexed.dib->create(2, 1, VL_DIB_8BPP_RGB));
  indexed.dib->build_palette();
  ASSERT_NE(indexed.dib->palette, nullptr);
  // One entry that differs from the grey ramp makes the position and byte order visible: entry 7
  // starts at byte 21 of the lookup, and the untouched entry 10 at byte 30.
  indexed.dib->palette[7] = 0xFF123456u;
  pdf_image* img2 = image();
  img2->set_image(indexed.dib);
  // get_element returns the reference itself, while get_element_value follows it. The type check
  // needs the former, to prove that the colour space is a separate object.
  pdf_object* space_ref = dict_t::get_element(img2->stream->dict, "ColorSpace");
  ASSERT_EQ(space_ref->type, pdf_type_reference);
  pdf_object_array* cs = pdf_as_array(pdf_object::get_direct(space_ref));
  ASSERT_NE(cs, nullptr);
  EXPECT_NE(cs->objnum, 0u);
  EXPECT_EQ(pdf_object_array::get_integer(cs, 2), 255);
  pdf_object_stream* lookup = pdf_as_stream(pdf_object_array::get_element_value(cs, 3));
  ASSERT_NE(lookup, nullptr);
  EXPECT_NE(lookup->objnum, 0u);
  // 256 entries of 3 bytes each.
  ASSERT_EQ(lookup->data_length, 768);
  EXPECT_EQ(data_of(lookup).substr(21, 3), "\x12\x34\x56");
  EXPECT_EQ(data_of(lookup).substr(30, 3), "\x0A\x0A\x0A");
  expect_clean_document(img2);
}

TEST_F(image_create_test, true_colour_alpha_and_cmyk) {
  bitmap_holder argb;
  ASSERT_TRUE(argb.dib->create(2, 2, VL_DIB_ARGB));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      uint8_t* p = argb.dib->get_scanline(y) + x * 4;
      p[0] = 1;  // B
      p[1] = 2;  // G
      p[2] = 3;  // R
      // Alpha runs 100, 101, 102, 103, which is the 64 65 66 67 expected in the soft mask. The
      // colours are reversed on the way, from B, G, R in memory to R, G, B in the stream.
      p[3] = uint8_t(100 + y * 2 + x);
    }
  pdf_image* img = image();
  img->set_image(argb.dib);
  dict_t* d = img->stream->dict;
  EXPECT_EQ(name_of(d, "ColorSpace"), "DeviceRGB");
  EXPECT_EQ(data_of(img->stream), std::string("\x03\x02\x01\x03\x02\x01\x03\x02\x01\x03\x02\x01", 12));
  pdf_object* smask_ref = dict_t::get_element(d, "SMask");
  ASSERT_NE(smask_ref, nullptr);
  ASSERT_EQ(smask_ref->type, pdf_type_reference);
  pdf_object_stream* smask = pdf_as_stream(pdf_object::get_direct(smask_ref));
  ASSERT_NE(smask, nullptr);
  EXPECT_EQ(name_of(smask->dict, "ColorSpace"), "DeviceGray");
  EXPECT_EQ(data_of(smask), std::string("\x64\x65\x66\x67", 4));
  expect_clean_document(img);

  bitmap_holder rgb32;
  ASSERT_TRUE(rgb32.dib->create(2, 2, VL_DIB_RGB32));
  rgb32.dib->clear(0xFF010203u);
  pdf_image* img2 = image();
  img2->set_image(rgb32.dib);
  EXPECT_FALSE(dict_t::key_exist(img2->stream->dict, "SMask"));
  // Four pixels of 3 bytes: the fourth byte of each pixel is dropped and does not become a soft
  // mask.
  EXPECT_EQ(img2->stream->data_length, 12);
  expect_clean_document(img2);

  // CMYK pixels keep their four ink bytes.
  bitmap_holder cmyk;
  ASSERT_TRUE(cmyk.dib->create(1, 1, VL_DIB_CMYK));
  std::memcpy(cmyk.dib->get_scanline(0), "\x0A\x14\x1E\x28", 4);
  pdf_image* img3 = image();
  img3->set_image(cmyk.dib);
  EXPECT_EQ(name_of(img3->stream->dict, "ColorSpace"), "DeviceCMYK");
  EXPECT_EQ(data_of(img3->stream), "\x0A\x14\x1E\x28");
  expect_clean_document(img3);
}

TEST_F(image_create_test, empty_bitmap_changes_nothing_and_set_image_replaces) {
  bitmap_holder empty;
  pdf_image* img = image();
  // create() was never called on this bitmap, so it has no pixels and the image stays without a
  // stream.
  img->set_image(empty.dib);
  EXPECT_EQ(img->stream, nullptr);
  bitmap_holder gray;
  ASSERT_TRUE(gray.dib->create(4, 4, VL_DIB_8BPP_RGB));
  gray.dib->clear(0xFF808080u);
  img->set_image(gray.dib);
  pdf_object_stream* first = img->stream;
  bitmap_holder mask;
  ASSERT_TRUE(mask.dib->create(3, 1, VL_DIB_1BPP_MASK));
  img->set_image(mask.dib);
  // The second call refills the same stream object, so pointers to it stay good, while size, mask
  // flag and data are all replaced. Three 1-bit pixels take one byte.
  EXPECT_EQ(img->stream, first);
  EXPECT_EQ(img->width, 3);
  EXPECT_EQ(img->height, 1);
  EXPECT_EQ(img->image_mask, 1);
  EXPECT_EQ(img->stream->data_length, 1);
  pdf_object::destroy(img->stream);
  // Must be cleared, because TearDown destroys any stream that is still set and has object number
  // 0.
  img->stream = nullptr;
}

TEST_F(image_create_test, jpeg_images) {
  struct row {
    int components;
    J_COLOR_SPACE space;
    const char* name;
    bool color_transform_0;
  };
  // One and four components get an explicit ColorTransform of 0. Three get no DecodeParms, which
  // leaves the DCT filter's default in force.
  const row rows[] = {{1, JCS_GRAYSCALE, "DeviceGray", true},
                      {3, JCS_RGB, "DeviceRGB", false},
                      {4, JCS_CMYK, "DeviceCMYK", true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string jpeg = make_jpeg(r.components, r.space, 16, 9);
    pdf_image* img = image();
    img->set_jpeg_image(reinterpret_cast<const uint8_t*>(jpeg.data()), uint32_t(jpeg.size()));
    ASSERT_NE(img->stream, nullptr);
    dict_t* d = img->stream->dict;
    EXPECT_EQ(name_of(d, "ColorSpace"), r.name);
    EXPECT_EQ(name_of(d, "Filter"), "DCTDecode");
    EXPECT_EQ(dict_t::get_integer(d, "Width"), 16);
    EXPECT_EQ(dict_t::get_integer(d, "Height"), 9);
    EXPECT_EQ(dict_t::get_integer(d, "BitsPerComponent"), 8);
    EXPECT_EQ(dict_t::get_integer(d, "Length"), int32_t(jpeg.size()));
    dict_t* parms = dict_t::get_dict(d, "DecodeParms");
    if (r.color_transform_0) {
      ASSERT_NE(parms, nullptr);
      // Presence is checked apart from the value, because get_integer also gives 0 for a key that
      // is not there.
      EXPECT_TRUE(dict_t::key_exist(parms, "ColorTransform"));
      EXPECT_EQ(dict_t::get_integer(parms, "ColorTransform"), 0);
    } else {
      EXPECT_EQ(parms, nullptr);
    }
    // The JPEG file is embedded byte for byte, without decoding it again.
    EXPECT_EQ(data_of(img->stream), jpeg);
    EXPECT_EQ(img->width, 16);
    EXPECT_EQ(img->image_mask, 0);
    if (r.components == 4) expect_clean_document(img);
    else {
      pdf_object::destroy(img->stream);
      img->stream = nullptr;
    }
  }
  const std::string two = make_jpeg(2, JCS_UNKNOWN);
  pdf_image* img = image();
  // Two components match no device colour space, so no dictionary is built and the image keeps its
  // null stream.
  EXPECT_EQ(img->build_jpeg_dict(reinterpret_cast<const uint8_t*>(two.data()), uint32_t(two.size())), nullptr);
  img->set_jpeg_image(reinterpret_cast<const uint8_t*>(two.data()), uint32_t(two.size()));
  EXPECT_EQ(img->stream, nullptr);
  const uint8_t junk[] = {1, 2, 3, 4};
  img->set_jpeg_image(junk, 4);
  EXPECT_EQ(img->stream, nullptr);
}

TEST_F(image_create_test, info_ownership_and_document_cache) {
  pdf_image_install_hooks();
  dict_t* dict = pdf_new_dictionary();
  ASSERT_TRUE(dict_t::set_at_integer(dict, "Width", 7));
  ASSERT_TRUE(dict_t::set_at_integer(dict, "Height", 3));
  ASSERT_TRUE(dict_t::set_at_integer(dict, "Interpolate", 1));
  dict_t* oc = pdf_new_dictionary();
  ASSERT_TRUE(dict_t::set_at(dict, "OC", oc));
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, dict);
  dict->parent = stream;
  const uint32_t number = doc->add_indirect_object(stream);
  ASSERT_NE(number, 0u);

  pdf_image* cached = doc->load_image(stream);
  ASSERT_NE(cached, nullptr);
  // The same stream gives the same image object, so the document holds one per stream and
  // release() below must not free it.
  EXPECT_EQ(doc->load_image(stream), cached);
  EXPECT_EQ(cached->width, 7);
  EXPECT_EQ(cached->height, 3);
  EXPECT_EQ(cached->interpolate, 1);
  // The dictionary has no ImageMask entry either; a missing colour space is enough to make the
  // image a mask.
  EXPECT_EQ(cached->image_mask, 1);  // no "ColorSpace"
  EXPECT_EQ(cached->optional_content, oc);
  cached->release();  // the cache's: left intact
  EXPECT_EQ(cached->width, 7);
  EXPECT_EQ(doc->load_image(stream), cached);

  // An inline image owns its direct stream and dictionary.
  dict_t* inline_dict = pdf_new_dictionary();
  ASSERT_TRUE(dict_t::set_at_name(inline_dict, "CS", vl_bytestring(vl_bytestring_view("G"))));
  ASSERT_TRUE(dict_t::set_at_name(inline_dict, "ColorSpace", vl_bytestring(vl_bytestring_view("DeviceGray"))));
  pdf_object_stream* inline_stream = pdf_new_stream(nullptr, 0, inline_dict);
  inline_dict->parent = inline_stream;
  // Made without the fixture's list, since release() deletes the image as well as its stream and
  // dictionary.
  pdf_image* inl = vl_new<pdf_image>(doc);
  ASSERT_TRUE(inl->load_image_info(inline_stream, true));
  inl->inline_dict = inline_dict;
  EXPECT_EQ(inl->image_mask, 0);
  inl->release();  // frees both; ASan reports a double free or a leak

  pdf_image* bare = vl_new<pdf_image>(doc);
  // A null stream is accepted: loading reports success and, with no colour space to find, sets the
  // mask flag.
  ASSERT_TRUE(bare->load_image_info(nullptr, false));
  EXPECT_EQ(bare->image_mask, 1);
  bare->release();
}

}  // namespace
