// Image XObjects, inline images and the inline abbreviation tables.
#include <string>
#include <vector>

#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_content_image.h"
#include "engine/render/tests/content_ops_support.h"

namespace {

// Adds image helpers to the document fixture. Images are registered as page resources under a
// name, drawn by running content, and then read back from the page's object list.
class image_ops_test : public document_test {
 protected:
  // Keeps the page order and skips other kinds of object. The kind has to be tested before the
  // cast, because static_cast does not check it.
  std::vector<pdf_pageobject_image*> images() const {
    std::vector<pdf_pageobject_image*> out;
    for (pdf_pageobject* o : objects())
      if (o->kind == pdf_pageobject_kind_image) out.push_back(static_cast<pdf_pageobject_image*>(o));
    return out;
  }
  // Two gray samples of 8 bits make 2 bytes of data, and the string is given that length. The
  // object number is returned so that a test can register a second name for it or replace the
  // object behind it.
  uint32_t add_image(const char* name) {
    const uint32_t n = add_stream("<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8 >>",
                                  std::string("\x10\x20", 2));
    page_resource("XObject", name, n);
    return n;
  }
  // Gives the dictionary of the image's stream, not a copy. A wrong index throws through at()
  // instead of reading past the list.
  pdf_object_dictionary* image_dict(size_t i) const { return images().at(i)->image->stream->dict; }
};

TEST_F(image_ops_test, repeated_do_shares_the_image_record) {
  add_image("Im1");
  add_image("Im2");
  // The second draw repeats the image just used, while the fourth comes after a different one.
  // Remembering only the last image would pass the second and fail the fourth.
  run_in_doc("2 0 0 3 10 20 cm /Im1 Do /Im1 Do /Im2 Do /Im1 Do");
  auto list = images();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]->image, list[1]->image);
  EXPECT_NE(list[0]->image, list[2]->image);
  EXPECT_EQ(list[0]->image, list[3]->image);  // the document's cache
  EXPECT_EQ(list[0]->matrix, vl_matrix(2, 0, 0, 3, 10, 20));
  // An image fills the unit square, so the matrix makes it 2 wide and 3 high from (10, 20): x from
  // 10 to 12 and y from 20 to 23.
  const vl_float_rect box = list[0]->get_box();
  EXPECT_FLOAT_EQ(box.left, 10);
  EXPECT_FLOAT_EQ(box.right, 12);
  EXPECT_FLOAT_EQ(box.bottom, 20);
  EXPECT_FLOAT_EQ(box.top, 23);
  EXPECT_EQ(interpreter->resource_missing, 0);
  EXPECT_FALSE(list[0]->color_state);  // not a mask: no colour
}

// An image drawn once is known by its number: another name for it gives the
// same record. The record holds only while the number holds its stream:
// replaced by a form the number draws the form, replaced by another image
// the record reads that one, deleted it draws nothing.
TEST_F(image_ops_test, a_drawn_images_number_follows_its_object) {
  const char* const rows[] = {"form", "image", "deleted"};
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    const std::string name = std::string("Im") + row;
    const uint32_t n = add_image(name.c_str());
    page_resource("XObject", (name + "Again").c_str(), n);
    run_in_doc("/" + name + " Do /" + name + "Again Do");
    ASSERT_EQ(images().size(), 2u);
    pdf_image* record = images()[0]->image;
    EXPECT_EQ(images()[1]->image, record);
    // Empties the page so that the next counts see only the next run. The record is compared and
    // read again in the image row, so it must outlive the page objects that used it.
    holder->release_objects();

    const std::string replace = row;
    if (replace == "form") {
      ASSERT_TRUE(doc->insert_indirect_object(n, ops::stream("<< /Subtype /Form /BBox [0 0 1 1] >>", "")));
    } else if (replace == "image") {
      // The new image has 5 x 7 gray samples of 8 bits, which is 35 bytes. Its size differs from
      // the first image's 2 x 1, so old values left in the record would show.
      ASSERT_TRUE(doc->insert_indirect_object(
          n,
          ops::stream("<< /Subtype /Image /Width 5 /Height 7 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                      std::string(35, '\x40'))));
    } else {
      ASSERT_TRUE(doc->delete_indirect_object(n));
    }
    run_in_doc("/" + name + "Again Do");
    if (replace == "form") {
      ASSERT_EQ(objects().size(), 1u);
      EXPECT_EQ(objects()[0]->kind, pdf_pageobject_kind_form);
    } else if (replace == "image") {
      ASSERT_EQ(images().size(), 1u);
      EXPECT_EQ(images()[0]->image, record);
      // The record itself is kept, but its stream must now be the new object, because the old one
      // was replaced in the document.
      EXPECT_EQ(record->stream, doc->get_indirect_object(n));
      EXPECT_EQ(record->width, 5);
      EXPECT_EQ(record->height, 7);
    } else {
      EXPECT_TRUE(objects().empty());
      EXPECT_EQ(interpreter->resource_missing, 1);
    }
    holder->release_objects();
  }
}

// The cache finds every number it holds, small and large (an array answers
// up to a bound, a map past it), tells absent numbers apart, and forgets
// everything when cleared.
TEST_F(image_ops_test, the_image_cache_finds_every_number_it_holds) {
  pdf_doc_page_data* cache = doc->get_page_data();
  ASSERT_NE(cache, nullptr);
  std::vector<uint32_t> numbers;
  for (uint32_t n = 1; n <= 100000; ++n) numbers.push_back(n);
  // These numbers lie just below, at and just above 1 << 18, then far beyond it, up to nearly the
  // largest 32-bit value.
  for (uint32_t n : {(1u << 18) - 1, 1u << 18, (1u << 18) + 1, (1u << 20), 1u << 30, 0xFFFFFFF0u})
    numbers.push_back(n);
  std::vector<pdf_image*> made;
  for (uint32_t n : numbers) {
    made.push_back(vl_new<pdf_image>(doc));
    ASSERT_TRUE(cache->add_image(n, made.back())) << n;
  }
  // The lookups start only after every insertion, so entries that had to move while the cache grew
  // are checked too.
  for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(cache->find_image(numbers[i]), made[i]) << numbers[i];
  // The absent numbers include 0, the one right after the consecutive run, and close neighbours of
  // large numbers that are held. An empty slot or a near match must give null.
  for (uint32_t n : {0u, 100001u, (1u << 18) + 2, (1u << 20) + 1, (1u << 30) - 1, 0xFFFFFFFFu})
    EXPECT_EQ(cache->find_image(n), nullptr) << n;
  // The images in made were handed to the cache, so their pointers are not used after this. Both
  // small and large numbers are looked up again below.
  cache->clear(doc);
  for (uint32_t n : {1u, 100000u, 1u << 18, 1u << 30}) EXPECT_EQ(cache->find_image(n), nullptr) << n;
}

TEST_F(image_ops_test, do_failures) {
  pdf_object_dictionary* x = pdf_new_dictionary();
  pdf_object_dictionary::set_at(page_res, "XObject", x);
  pdf_object_dictionary::set_at(x, "Dict", pdf_new_dictionary());
  page_resource("XObject", "PS", add_stream("<< /Subtype /PS >>", "x"));
  const struct {
    const char* content;
    // A missing name, an entry that is not a stream and a missing operand all count as a missing
    // resource. The PS stream is found, so it is not counted, though it draws nothing either.
    int32_t missing;
  } rows[] = {{"/Nope Do", 1}, {"/Dict Do", 1}, {"/PS Do", 0}, {"Do", 1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.content);
    run_in_doc(r.content);
    EXPECT_EQ(interpreter->resource_missing, r.missing);
    EXPECT_TRUE(images().empty());
  }
}

TEST_F(image_ops_test, inline_image_dictionaries) {
  // The highest index is 1, so the table holds two colours of three bytes each, six bytes in all.
  pdf_object_array* indexed = pdf_as_array(ops::parse("[/Indexed /DeviceRGB 1 <000000FFFFFF>]"));
  page_resource("ColorSpace", "CS0", add(indexed));
  struct row {
    std::string content;
    const char* key;
    const char* expect;  // the value written as the test reads it back
  };
  // Short names are expanded in keys, in values and inside arrays, and a value is expanded even
  // under an unknown key such as Foo. A repeated key keeps its last value, CS0 is looked up in the
  // page resources, and Unknown stays a name. The key W#31 is kept as written, so it does not
  // collide with W.
  const std::vector<row> rows = {
      {"BI /W 2 /H 1 /CS /G /BPC 8 ID \x10\x20 EI", "ColorSpace", "DeviceGray"},
      {"BI /W 1 /H 1 /CS /RGB /BPC 8 ID abc EI", "ColorSpace", "DeviceRGB"},
      {"BI /W 1 /H 1 /F /AHx /BPC 8 /CS /G ID 41> EI", "Filter", "ASCIIHexDecode"},
      {"BI /W 2 /H 1 /CS /G /BPC 8 /I true ID xy EI", "Interpolate", "true"},
      {"BI /W 9 /W 2 /H 1 /CS /G /BPC 8 ID xy EI", "Width", "2"},
      {"BI /W 1 /H 1 /BPC 8 /CS [/I /RGB 1 <000000FFFFFF>] ID x EI", "ColorSpace", "[Indexed DeviceRGB]"},
      {"BI /W 1 /H 1 /BPC 8 /CS /CS0 ID x EI", "ColorSpace", "[Indexed DeviceRGB]"},
      {"BI /W 1 /H 1 /BPC 8 /CS /Unknown ID x EI", "ColorSpace", "Unknown"},
      {"BI /W 1 /H 1 /BPC 8 /CS /G /Foo /G ID x EI", "Foo", "DeviceGray"},
      {"BI /W#31 1 /W 1 /H 1 /BPC 8 /CS /G ID x EI", "W#31", "1"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.content);
    holder->release_objects();
    run_in_doc(r.content);
    ASSERT_EQ(images().size(), 1u);
    pdf_object* value = pdf_object_dictionary::get_element_value(image_dict(0), r.key);
    ASSERT_NE(value, nullptr);
    std::string got;
    if (pdf_object_array* a = pdf_as_array(value)) {
      // Only the first two elements are read, which is enough to tell the kind and the base of an
      // indexed colour space.
      got = "[" + std::string(pdf_object_array::get_string(a, 0).c_str()) + " " +
            pdf_object_array::get_string(a, 1).c_str() + "]";
    } else {
      got = pdf_object::get_string(value).c_str();
    }
    EXPECT_EQ(got, r.expect);
    // The content does not give a Subtype, so it must have been added when the image was made.
    EXPECT_EQ(pdf_object_dictionary::get_string(image_dict(0), "Subtype").view(), vl_bytestring_view("Image"));
    EXPECT_TRUE(images()[0]->image->is_inline);
  }
}

TEST_F(image_ops_test, inline_image_keeps_its_written_dictionary) {
  run_in_doc("BI /W 2 /H 1 /CS /G /BPC 8 ID \x10\x20 EI");
  ASSERT_EQ(images().size(), 1u);
  // The image keeps two dictionaries: this one with the short keys as written, and the stream's
  // own with the expanded names that the previous test reads.
  pdf_object_dictionary* written = images()[0]->image->inline_dict;
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_string(written, "CS").view(), vl_bytestring_view("G"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(written, "ColorSpace"));
}

TEST_F(image_ops_test, inline_image_data_boundaries) {
  // "EI" bytes inside the data do not end it; the decoder measures filtered data.
  const struct {
    std::string content;
    // The length counts bytes as they are stored. The hex data "4 1>" takes 4 bytes although it
    // decodes to one, while the unfiltered rows follow from width x height: 2 and 4.
    uint32_t data_length;
  } rows[] = {
      {"BI /W 2 /H 1 /CS /G /BPC 8 ID EI EI 0 0 1 1 re f", 2},
      {"BI /W 4 /H 1 /CS /G /BPC 8 ID xEIx EI 0 0 1 1 re f", 4},
      {"BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 4 1> EI 0 0 1 1 re f", 4},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.content);
    holder->release_objects();
    run_in_doc(r.content);
    auto list = objects();
    // The path after the image shows where reading resumed. Stopping at an EI inside the data, or
    // running past the real one, would lose or damage the rectangle.
    ASSERT_EQ(list.size(), 2u);
    ASSERT_EQ(list[0]->kind, pdf_pageobject_kind_image);
    EXPECT_EQ(list[1]->kind, pdf_pageobject_kind_path);
    EXPECT_EQ(static_cast<uint32_t>(images()[0]->image->stream->data_length), r.data_length);
  }
}

TEST_F(image_ops_test, inline_image_masks_take_the_colour_and_bad_data_places_nothing) {
  // An image mask has no colours of its own and is painted with the current fill colour, so it
  // must carry a colour state, unlike the ordinary image drawn with Do.
  run_in_doc("0.5 g BI /W 1 /H 1 /IM true ID x EI");
  ASSERT_EQ(images().size(), 1u);
  EXPECT_TRUE(images()[0]->color_state);
  holder->release_objects();
  // Here the content ends right after ID, and in the next run before ID is reached. Neither may
  // leave a half-made image on the page.
  run_in_doc("BI /W 1 /H 1 ID");
  EXPECT_TRUE(images().empty());
  run_in_doc("BI /W 1 /H 1");
  EXPECT_TRUE(images().empty());
}

TEST_F(image_ops_test, abbreviation_tables) {
  const auto* keys = pdf_inline_key_abbreviations;
  const auto* values = pdf_inline_value_abbreviations;
  const int32_t nk = pdf_inline_key_abbreviation_count;
  const int32_t nv = pdf_inline_value_abbreviation_count;
  EXPECT_EQ(nk, 9);
  EXPECT_EQ(nv, 11);
  EXPECT_EQ(pdf_inline_expand_name(keys, nk, "I").view(), vl_bytestring_view("Interpolate"));
  EXPECT_EQ(pdf_inline_expand_name(values, nv, "I").view(), vl_bytestring_view("Indexed"));
  EXPECT_EQ(pdf_inline_abbreviate_name(values, nv, "FlateDecode").view(), vl_bytestring_view("Fl"));
  // A lookup needs the whole name and gives an empty string when nothing matches. "Fla" is no
  // entry, and "Fl" is not a full name that could be shortened.
  EXPECT_TRUE(pdf_inline_expand_name(values, nv, "Fla").is_empty());
  EXPECT_TRUE(pdf_inline_abbreviate_name(values, nv, "Fl").is_empty());

  pdf_object* object = ops::parse("<< /F [/AHx /Fl] /DP [null << /K -1 >>] /CS /CMYK /Other /DCT >>");
  // The object is changed in place, through its nested arrays. Keys without a short form, like
  // Other, stay as they are, but their values are still expanded.
  pdf_inline_expand_object(object);
  auto* d = pdf_as_dictionary(object);
  pdf_object_array* filters = pdf_object_dictionary::get_array(d, "Filter");
  ASSERT_NE(filters, nullptr);
  EXPECT_EQ(pdf_object_array::get_string(filters, 1).view(), vl_bytestring_view("FlateDecode"));
  EXPECT_NE(pdf_object_dictionary::get_array(d, "DecodeParms"), nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_string(d, "ColorSpace").view(), vl_bytestring_view("DeviceCMYK"));
  EXPECT_EQ(pdf_object_dictionary::get_string(d, "Other").view(), vl_bytestring_view("DCTDecode"));
  // The entry is renamed, not added a second time under the long key.
  EXPECT_FALSE(pdf_object_dictionary::key_exist(d, "F"));
  pdf_inline_abbreviate_object(object);
  EXPECT_EQ(pdf_object_array::get_string(pdf_object_dictionary::get_array(d, "F"), 0).view(),
            vl_bytestring_view("AHx"));
  EXPECT_EQ(pdf_object_dictionary::get_string(d, "CS").view(), vl_bytestring_view("CMYK"));
  // F, DP, CS and Other are still four entries after both passes, so renaming neither lost nor
  // doubled one.
  EXPECT_EQ(pdf_object_dictionary::get_count(d), 4);
  pdf_object::destroy(object);
}

}  // namespace
