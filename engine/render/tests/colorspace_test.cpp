/*
 * Checks PDF colour spaces from loading to conversion: which arrays the factory accepts, the RGB
 * values of single colours, and the byte rows written for images. Spaces are built from hand-made
 * object arrays, either without a document or through a document's page data, which also supplies
 * ICC profiles and caching. Expected values come from short arithmetic, from the engine's own
 * conversion helpers, from Little CMS profiles, and from transicc where it is installed. Image
 * rows come out as blue, green, red. An array has to outlive a space built from it, so its owner
 * is declared first.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/base/vl_color_convert.h"
#include "engine/base/vl_memory.h"
#include "engine/codec/vl_icc.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_function.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Registers the colour hooks before each test body, so that a document's page data creates the
// spaces under test.
class colorspace_test : public vl_engine_test {
 protected:
  colorspace_test() { vl_render_register_color_hooks(); }
};

pdf_object_array* arr() { return pdf_new_array(); }
// Returns the array it was given so that calls can be nested: add_name(add_name(arr(), "Pattern"),
// "DeviceRGB") builds [/Pattern /DeviceRGB].
pdf_object_array* add_name(pdf_object_array* a, const char* name) {
  pdf_object_array::add_name(a, vl_bytestring(vl_bytestring_view(name)));
  return a;
}

// Frees an object that no document owns. Locals are destroyed in reverse order, so an `owned`
// declared before its space is released after it.
struct owned {
  pdf_object* object;
  ~owned() { pdf_object::destroy(object); }
};

// Owns a space from pdf_colorspace_create. It may also hold a stock space, for which destroy does
// nothing.
struct space_ptr {
  pdf_colorspace_ext* space;
  ~space_ptr() { pdf_colorspace_destroy(space); }
  pdf_colorspace_ext* operator->() const { return space; }
};

// Copies the bytes into an engine allocation that goes to the stream together with the dictionary.
// Empty data still allocates one byte, while the stream length stays 0.
pdf_object_stream* make_stream(pdf_object_dictionary* dict, const std::vector<uint8_t>& data) {
  auto* buffer = static_cast<uint8_t*>(vl_alloc(data.size() ? data.size() : 1));
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return pdf_new_stream(buffer, static_cast<int32_t>(data.size()), dict);
}

// An exponential function without C0 and C1 uses their defaults 0 and 1. With N = 1 the result is
// 0 + t * (1 - 0) = t.
pdf_object_dictionary* exponential_rgb_of_tint() {
  pdf_object_dictionary* fn = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(fn, "FunctionType", 2);
  pdf_object_array* domain = arr();
  pdf_object_array::add_number(domain, 0);
  pdf_object_array::add_number(domain, 1);
  pdf_object_dictionary::set_at(fn, "Domain", domain);
  pdf_object_dictionary::set_at_number(fn, "N", 1);
  return fn;  // one output: t
}

TEST_F(colorspace_test, stock_names_and_factory_families) {
  struct {
    const char* name;
    int32_t family, n;
  } stock[] = {{"RGB", 2, 3}, {"DeviceRGB", 2, 3}, {"G", 1, 1}, {"DeviceGray", 1, 1},
               {"CMYK", 3, 4}, {"DeviceCMYK", 3, 4}, {"Pattern", 11, 1}};
  for (auto& s : stock) {
    // The short names used in inline images and the full names lead to the same families.
    pdf_colorspace_ext* space = pdf_colorspace_get_stock_colorspace(s.name);
    ASSERT_NE(space, nullptr) << s.name;
    EXPECT_EQ(space->family, s.family);
    EXPECT_EQ(space->components, s.n);
    EXPECT_TRUE(pdf_colorspace_is_stock(space));
    pdf_colorspace_destroy(space);  // ignored for stock spaces
    owned name{pdf_new_name(vl_bytestring(vl_bytestring_view(s.name)))};
    // Compares pointers: creating a space from a name object gives the shared stock instance, not
    // a new one.
    EXPECT_EQ(pdf_colorspace_create(nullptr, name.object), space);
  }
  // Names must match in full and in case, so neither a longer name nor a lower-case one finds a
  // stock space.
  EXPECT_EQ(pdf_colorspace_get_stock_colorspace("DeviceRGBX"), nullptr);
  EXPECT_EQ(pdf_colorspace_get_stock_colorspace("rgb"), nullptr);

  // Each array is tried without a document. A Pattern space has one component more than its base,
  // so [/Pattern /DeviceRGB] has 3 + 1 = 4 and a lone Pattern has 1. The second element "X" is no
  // parameter dictionary, yet the calibrated and Lab families still load.
  struct {
    pdf_object_array* array;
    int32_t family;  // 0: null
    int32_t n;
  } cases[] = {
      {add_name(add_name(arr(), "DeviceRGB"), "X"), 0, 0},  // read as DeviceN
      {add_name(add_name(arr(), "Pattern"), "DeviceRGB"), 11, 4},
      {add_name(arr(), "Pattern"), 11, 1},
      {add_name(add_name(arr(), "CalGray"), "X"), 4, 1},
      {add_name(add_name(arr(), "CalGXXX"), "X"), 4, 1},  // first four characters
      {add_name(add_name(arr(), "CalRGB"), "X"), 5, 3},
      {add_name(add_name(arr(), "Lab"), "X"), 6, 3},
      {add_name(add_name(arr(), "La"), "X"), 0, 0},
      {add_name(add_name(arr(), "Unknown"), "X"), 0, 0},
      {add_name(arr(), "Lab"), 0, 0},  // one element: stock lookup only
      {arr(), 0, 0},
  };
  for (auto& c : cases) {
    owned holder{c.array};
    // Declared after `holder`, so the space is gone before its array is freed.
    space_ptr space{pdf_colorspace_create(nullptr, c.array)};
    if (!c.family) {
      EXPECT_EQ(space.space, nullptr);
      continue;
    }
    ASSERT_NE(space.space, nullptr);
    EXPECT_EQ(space->family, c.family);
    EXPECT_EQ(space->components, c.n);
  }
  // [/Pattern] alone is the stock instance itself.
  owned lone{add_name(arr(), "Pattern")};
  EXPECT_EQ(pdf_colorspace_create(nullptr, lone.object), pdf_colorspace_get_stock(11));
}

TEST_F(colorspace_test, device_conversions) {
  pdf_colorspace_ext* gray = pdf_colorspace_get_stock(1);
  pdf_colorspace_ext* rgb = pdf_colorspace_get_stock(2);
  pdf_colorspace_ext* cmyk = pdf_colorspace_get_stock(3);
  float r, g, b;
  const float over[] = {1.5f, -1, 0.5f};
  // DeviceRGB clamps each component to 0..1: 1.5 becomes 1 and -1 becomes 0.
  ASSERT_TRUE(rgb->get_rgb(over, r, g, b));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0.5f);

  // The switch is a counter on the shared stock space, and the call returns the new count. Above
  // 0, CMYK is converted by plain arithmetic.
  EXPECT_EQ(cmyk->enable_std_conversion(true), 1);
  const float black[] = {0, 0, 0, 1};
  ASSERT_TRUE(cmyk->get_rgb(black, r, g, b));
  EXPECT_EQ(r + g + b, 0);
  const float mixed[] = {0.6f, 0, 0, 0.6f};
  // Each channel is 1 - min(1, ink + black). Red: 0.6 + 0.6 is over 1, so 0. Green and blue: 1 -
  // 0.6 = 0.4.
  ASSERT_TRUE(cmyk->get_rgb(mixed, r, g, b));
  EXPECT_FLOAT_EQ(r, 0);
  EXPECT_NEAR(g, 0.4f, 1e-6);
  EXPECT_NEAR(b, 0.4f, 1e-6);
  // The same colour in bytes: 0.6 * 255 = 153, so green and blue are 255 - 153 = 102. The second
  // pixel has no ink and must come out white.
  const uint8_t row_cmyk[] = {153, 0, 0, 153, 0, 0, 0, 0};
  uint8_t out[6];
  cmyk->translate_image_line(out, row_cmyk, 2, 2, 1);
  EXPECT_EQ(out[2], 0);    // red
  EXPECT_EQ(out[1], 102);  // green
  EXPECT_EQ(out[0], 102);  // blue
  EXPECT_EQ(out[3], 255);
  // Has to be undone here, because the stock space is shared and later conversions would still use
  // the plain arithmetic.
  EXPECT_EQ(cmyk->enable_std_conversion(false), 0);
  EXPECT_EQ(cmyk->enable_std_conversion(false), 0);  // not below 0
  // Count 0: the lattice.
  ASSERT_TRUE(cmyk->get_rgb(mixed, r, g, b));
  uint8_t lr, lg, lb;
  // Single colours and image rows must both agree with this lookup when given the same bytes.
  vl_cmyk_to_rgb(153, 0, 0, 153, lr, lg, lb);
  EXPECT_FLOAT_EQ(r, lr / 255.0f);
  EXPECT_FLOAT_EQ(g, lg / 255.0f);
  EXPECT_FLOAT_EQ(b, lb / 255.0f);
  cmyk->translate_image_line(out, row_cmyk, 1, 1, 1);
  EXPECT_EQ(out[0], lb);
  EXPECT_EQ(out[2], lr);

  float v[4] = {9, 9, 9, 9};
  // Gray can only take an RGB value whose three components are equal. Otherwise the call returns
  // false and leaves the output alone, as the filler 9 shows.
  EXPECT_FALSE(gray->set_rgb(v, 0.2f, 0.2f, 0.3f));
  EXPECT_EQ(v[0], 9);
  ASSERT_TRUE(gray->set_rgb(v, 0.5f, 0.5f, 0.5f));
  EXPECT_EQ(v[0], 0.5f);
  // Inks are 1 minus the channel: 0.8, 0.6 and 0.4. Black is the smallest of them, 0.4.
  ASSERT_TRUE(cmyk->set_rgb(v, 0.2f, 0.4f, 0.6f));
  EXPECT_FLOAT_EQ(v[0], 0.8f);
  EXPECT_FLOAT_EQ(v[2], 0.4f);
  EXPECT_FLOAT_EQ(v[3], 0.4f);  // k = min, c m y not reduced
  float c, m, y, k;
  // Device spaces without CMYK components refuse conversions to and from CMYK.
  EXPECT_FALSE(rgb->get_cmyk(v, c, m, y, k));
  EXPECT_FALSE(gray->set_cmyk(v, 0, 0, 0, 0));

  const uint8_t row_rgb[] = {1, 2, 3, 4, 5, 6};
  rgb->translate_image_line(out, row_rgb, 2, 2, 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  uint8_t in_place[6] = {10, 20, 30, 0, 0, 0};
  // Source and destination are the same buffer. Two gray bytes grow to six, so the 20 in the
  // second byte must be read before the first pixel is written over it.
  gray->translate_image_line(in_place, in_place, 2, 2, 1);
  EXPECT_EQ(std::vector<uint8_t>(in_place, in_place + 6), (std::vector<uint8_t>{10, 10, 10, 20, 20, 20}));
}

TEST_F(colorspace_test, calibrated_and_lab) {
  float x, y, z;
  // L = 100 with a = b = 0 is the white point, so Y must be 1.
  pdf_colorspace_lab::lab_to_xyz(100, 0, 0, x, y, z);
  EXPECT_NEAR(x, 0.957f, 1e-5);
  EXPECT_NEAR(y, 1.0f, 1e-5);
  EXPECT_NEAR(z, 1.0889f, 1e-5);

  // Lab with a Range: default values moved into the ranges.
  pdf_object_dictionary* params = pdf_new_dictionary();
  pdf_object_array* range = arr();
  // The pairs are the limits of a, 10 to 50, and of b, -80 to -20. Zero lies in neither, so the
  // defaults move to the nearest limit, 10 and -20. L keeps its upper limit of 100.
  for (float f : {10.0f, 50.0f, -80.0f, -20.0f}) pdf_object_array::add_number(range, f);
  pdf_object_dictionary::set_at(params, "Range", range);
  pdf_object_array* lab_array = add_name(arr(), "Lab");
  pdf_object_array::add_object(lab_array, params);
  owned lab_holder{lab_array};
  space_ptr lab{pdf_colorspace_create(nullptr, lab_array)};
  ASSERT_NE(lab.space, nullptr);
  float value, lo, hi;
  lab->get_default_value(0, value, lo, hi);
  EXPECT_EQ(hi, 100);
  lab->get_default_value(1, value, lo, hi);
  EXPECT_EQ(value, 10);
  lab->get_default_value(2, value, lo, hi);
  EXPECT_EQ(value, -20);
  float r, g, b;
  const float white[] = {100, 0, 0};
  // Here a and b are 0, outside the Range set above, and the result is still white: get_rgb
  // converts the components without moving them into the Range.
  ASSERT_TRUE(lab->get_rgb(white, r, g, b));
  EXPECT_NEAR(r, 1, 0.02);
  EXPECT_NEAR(g, 1, 0.02);
  EXPECT_NEAR(b, 1, 0.02);

  // CalGray passes components unchanged; Gamma 0 reads as 1.
  pdf_object_array* cg = add_name(arr(), "CalGray");
  pdf_object_dictionary* cgp = pdf_new_dictionary();
  pdf_object_dictionary::set_at_number(cgp, "Gamma", 0);
  pdf_object_array::add_object(cg, cgp);
  owned cg_holder{cg};
  space_ptr calgray{pdf_colorspace_create(nullptr, cg)};
  ASSERT_NE(calgray.space, nullptr);
  // Read from the space itself, since this family's get_rgb passes the components through and
  // would not show the gamma.
  EXPECT_EQ(static_cast<pdf_colorspace_calgray*>(calgray.space)->gamma, 1.0f);
  const float over = 1.5f;
  ASSERT_TRUE(calgray->get_rgb(&over, r, g, b));
  EXPECT_EQ(r, 1.5f);

  // CalRGB with gamma and an identity matrix: XYZ conversion of x^gamma.
  pdf_object_array* cr = add_name(arr(), "CalRGB");
  pdf_object_dictionary* crp = pdf_new_dictionary();
  pdf_object_array* gamma = arr();
  for (float f : {2.0f, 2.0f, 2.0f}) pdf_object_array::add_number(gamma, f);
  pdf_object_dictionary::set_at(crp, "Gamma", gamma);
  pdf_object_array* matrix = arr();
  // With the identity matrix, X, Y and Z are simply the three components after gamma.
  for (float f : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) pdf_object_array::add_number(matrix, f);
  pdf_object_dictionary::set_at(crp, "Matrix", matrix);
  pdf_object_array::add_object(cr, crp);
  owned cr_holder{cr};
  space_ptr calrgb{pdf_colorspace_create(nullptr, cr)};
  ASSERT_NE(calrgb.space, nullptr);
  const float half[] = {0.5f, 0.5f, 0.5f};
  ASSERT_TRUE(calrgb->get_rgb(half, r, g, b));
  float er, eg, eb;
  // 0.5 with gamma 2 is 0.25 for each of X, Y and Z, so the space must agree with the plain XYZ
  // conversion of that triple.
  vl_xyz_to_srgb(0.25f, 0.25f, 0.25f, er, eg, eb);
  EXPECT_FLOAT_EQ(r, er);
  EXPECT_FLOAT_EQ(b, eb);
}

TEST_F(colorspace_test, indexed_lookups) {
  // The table holds two RGB entries, red and green. An index is rounded, so 0.6 picks entry 1.
  // Indexes 2 and -1 lie outside 0..1 and leave the outputs at their filler of 7. Entry 1 needs
  // bytes 3 to 5, so the five-byte table is one short: that call also fails, but sets the outputs
  // to 0.
  struct {
    std::string table;
    float index;
    bool ok;
    float r, g, b;
  } cases[] = {
      {std::string("\xFF\x00\x00\x00\xFF\x00", 6), 0, true, 1, 0, 0},
      {std::string("\xFF\x00\x00\x00\xFF\x00", 6), 1, true, 0, 1, 0},
      {std::string("\xFF\x00\x00\x00\xFF\x00", 6), 0.6f, true, 0, 1, 0},
      {std::string("\xFF\x00\x00\x00\xFF\x00", 6), 2, false, 7, 7, 7},
      {std::string("\xFF\x00\x00\x00\xFF\x00", 6), -1, false, 7, 7, 7},
      {std::string("\xFF\x00\x00\x00\xFF", 5), 1, false, 0, 0, 0},
  };
  for (auto& c : cases) {
    pdf_object_array* a = add_name(add_name(arr(), "Indexed"), "DeviceRGB");
    // The highest valid index, which makes two entries.
    pdf_object_array::add_integer(a, 1);
    // The length is given explicitly because the table contains zero bytes, where a plain C string
    // would end.
    pdf_object_array::add_string(a, vl_bytestring(vl_bytestring_view(c.table.data(), int32_t(c.table.size()))), true);
    owned holder{a};
    space_ptr space{pdf_colorspace_create(nullptr, a)};
    ASSERT_NE(space.space, nullptr);
    EXPECT_EQ(space->get_base(), pdf_colorspace_get_stock(2));
    float r = 7, g = 7, b = 7;
    EXPECT_EQ(space->get_rgb(&c.index, r, g, b), c.ok) << c.index;
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
  }
  // Too short, self base, Indexed or Pattern base.
  pdf_object_array* short_array = add_name(add_name(arr(), "I"), "DeviceRGB");
  owned s{short_array};
  EXPECT_EQ(pdf_colorspace_create(nullptr, short_array), nullptr);
  pdf_object_array* nested = add_name(arr(), "Indexed");
  // The inner array is a complete Indexed space of its own, with three bytes for one RGB entry.
  // The outer one is therefore refused for the family of its base, not for a malformed one.
  pdf_object_array* inner = add_name(add_name(arr(), "Indexed"), "DeviceRGB");
  pdf_object_array::add_integer(inner, 0);
  pdf_object_array::add_string(inner, vl_bytestring(vl_bytestring_view("abc")));
  pdf_object_array::add_object(nested, inner);
  pdf_object_array::add_integer(nested, 0);
  pdf_object_array::add_string(nested, vl_bytestring(vl_bytestring_view("a")));
  owned n{nested};
  EXPECT_EQ(pdf_colorspace_create(nullptr, nested), nullptr);
}

TEST_F(colorspace_test, indexed_lab_base_scales_table_bytes) {
  pdf_object_array* a = add_name(arr(), "Indexed");
  pdf_object_array* lab = add_name(arr(), "Lab");
  pdf_object_array::add_object(lab, pdf_new_dictionary());
  pdf_object_array::add_object(a, lab);
  pdf_object_array::add_integer(a, 0);
  // One entry of three bytes: 255 for L and 128 for both a and b.
  pdf_object_array::add_string(a, vl_bytestring(vl_bytestring_view("\xFF\x80\x80", 3)));
  owned holder{a};
  space_ptr space{pdf_colorspace_create(nullptr, a)};
  ASSERT_NE(space.space, nullptr);
  auto* indexed = static_cast<pdf_colorspace_indexed*>(space.space);
  // Ranges are stored as pairs of minimum and extent, not minimum and maximum. L runs from 0 over
  // 100, and a from -100 over 200.
  EXPECT_EQ(indexed->ranges[0], 0);
  EXPECT_EQ(indexed->ranges[1], 100);
  EXPECT_EQ(indexed->ranges[2], -100);
  EXPECT_EQ(indexed->ranges[3], 200);
  float r, g, b;
  const float zero = 0;
  ASSERT_TRUE(space->get_rgb(&zero, r, g, b));
  float er, eg, eb;
  // A table byte becomes minimum + extent * byte / 255. For L that is 0 + 100 * 255 / 255 = 100,
  // and for a and b -100 + 200 * 128 / 255, about 0.39.
  const float lab_values[] = {100, 200 * 128 / 255.0f - 100, 200 * 128 / 255.0f - 100};
  ASSERT_TRUE(indexed->base->get_rgb(lab_values, er, eg, eb));
  EXPECT_FLOAT_EQ(r, er);
  EXPECT_FLOAT_EQ(g, eg);
}

TEST_F(colorspace_test, separation_and_devicen) {
  pdf_object_array* none = add_name(add_name(arr(), "Separation"), "None");
  owned n{none};
  space_ptr sep_none{pdf_colorspace_create(nullptr, none)};
  ASSERT_NE(sep_none.space, nullptr);
  float value, lo, hi;
  sep_none->get_default_value(0, value, lo, hi);
  EXPECT_EQ(value, 1.0f);
  float r = 5, g = 5, b = 5;
  const float t = 0.5f;
  // The colorant None has no RGB value: the call fails and the outputs keep their filler of 5.
  EXPECT_FALSE(sep_none->get_rgb(&t, r, g, b));
  EXPECT_EQ(r, 5);

  // A tint transform of one output into DeviceRGB: the other two read 0.
  pdf_object_array* sep = add_name(add_name(add_name(arr(), "Separation"), "Spot"), "DeviceRGB");
  pdf_object_array::add_object(sep, exponential_rgb_of_tint());
  owned s{sep};
  space_ptr separation{pdf_colorspace_create(nullptr, sep)};
  ASSERT_NE(separation.space, nullptr);
  ASSERT_TRUE(separation->get_rgb(&t, r, g, b));
  EXPECT_EQ(r, 0.5f);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
  // Without a tint transform every alternate component is the tint.
  pdf_object_array* plain = add_name(add_name(add_name(arr(), "Separation"), "Spot"), "DeviceRGB");
  owned p{plain};
  space_ptr sep_plain{pdf_colorspace_create(nullptr, plain)};
  ASSERT_TRUE(sep_plain->get_rgb(&t, r, g, b));
  EXPECT_EQ(b, 0.5f);

  // DeviceN: needs a names array, an alternate and a function.
  pdf_object_array* names = add_name(add_name(arr(), "Cyan"), "Spot");
  pdf_object_array* dn = add_name(arr(), "DeviceN");
  pdf_object_array::add_object(dn, names);
  add_name(dn, "DeviceGray");
  pdf_object_dictionary* fn = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(fn, "FunctionType", 4);
  pdf_object_array* domain = arr();
  // Two Domain pairs, one for each name. The calculator function also needs a Range, whose single
  // pair matches the one component of DeviceGray.
  for (float f : {0.0f, 1.0f, 0.0f, 1.0f}) pdf_object_array::add_number(domain, f);
  pdf_object_dictionary::set_at(fn, "Domain", domain);
  pdf_object_array* range = arr();
  pdf_object_array::add_number(range, 0);
  pdf_object_array::add_number(range, 1);
  pdf_object_dictionary::set_at(fn, "Range", range);
  const std::string program = "{ add 2 div }";
  pdf_object_array::add_object(dn, make_stream(fn, std::vector<uint8_t>(program.begin(), program.end())));
  owned d{dn};
  space_ptr devicen{pdf_colorspace_create(nullptr, dn)};
  ASSERT_NE(devicen.space, nullptr);
  EXPECT_EQ(devicen->components, 2);
  const float tints[] = {0.2f, 0.6f};
  // (0.2 + 0.6) / 2 = 0.4 is the gray level, which red then shows.
  ASSERT_TRUE(devicen->get_rgb(tints, r, g, b));
  EXPECT_FLOAT_EQ(r, 0.4f);
  EXPECT_EQ(tints[0], 0.2f);  // the caller's components are not clipped in place

  pdf_object_array* one = add_name(arr(), "DeviceN");
  owned o{one};
  EXPECT_EQ(pdf_colorspace_create(nullptr, one), nullptr);
  // The second element is a name where DeviceN needs an array of names. The alternate and the
  // function are there, so the load fails for that element.
  pdf_object_array* not_array = add_name(add_name(add_name(arr(), "DeviceN"), "Cyan"), "DeviceGray");
  pdf_object_array::add_object(not_array, exponential_rgb_of_tint());
  owned na{not_array};
  EXPECT_EQ(pdf_colorspace_create(nullptr, not_array), nullptr);
  // The names and the alternate are there, but the tint function is left out. Separation loads
  // without one, as shown above, and DeviceN does not.
  pdf_object_array* no_fn = add_name(arr(), "DeviceN");
  pdf_object_array::add_object(no_fn, add_name(arr(), "Cyan"));
  add_name(no_fn, "DeviceGray");
  owned nf{no_fn};
  EXPECT_EQ(pdf_colorspace_create(nullptr, no_fn), nullptr);
}

TEST_F(colorspace_test, pattern_record_conversion) {
  pdf_object_array* a = add_name(add_name(arr(), "Pattern"), "DeviceRGB");
  owned holder{a};
  space_ptr space{pdf_colorspace_create(nullptr, a)};
  ASSERT_NE(space.space, nullptr);
  // For a Pattern space the float pointer given to get_rgb leads to one of these records, not to
  // plain components. The space converts the record's components through its underlying space.
  pdf_pattern_color_record record;
  record.count = 3;
  record.components[0] = 0.25f;
  record.components[1] = 0.5f;
  record.components[2] = 1;
  float r, g, b;
  ASSERT_TRUE(space->get_rgb(reinterpret_cast<const float*>(&record), r, g, b));
  EXPECT_EQ(r, 0.25f);
  EXPECT_EQ(b, 1);
  // The stock Pattern space has nothing beneath it to convert with. It returns false, but still
  // writes 0.75 over the earlier red.
  EXPECT_FALSE(pdf_colorspace_get_stock(11)->get_rgb(reinterpret_cast<const float*>(&record), r, g, b));
  EXPECT_EQ(r, 0.75f);
}

TEST_F(colorspace_test, indirect_cycles_fail_to_load) {
  pdf_document doc;
  ASSERT_TRUE(doc.is_valid());
  pdf_doc_page_data* data = doc.get_page_data();
  // Makes two arrays of one family, each naming the other as its base or alternate, and returns
  // the first. The document owns both, so they are not freed here.
  auto cycle = [&](const char* family, bool indexed) {
    pdf_object_array* a = add_name(arr(), family);
    pdf_object_array* b = add_name(arr(), family);
    if (!indexed && std::strcmp(family, "Pattern") != 0) {
      // A Separation has its colorant name before the alternate. Indexed and Pattern have the
      // other space right after the family name.
      add_name(a, "SpotA");
      add_name(b, "SpotB");
    }
    // Both arrays need object numbers before either can refer to the other, so the references are
    // added afterwards.
    const uint32_t an = doc.add_indirect_object(a);
    const uint32_t bn = doc.add_indirect_object(b);
    pdf_object_array::add_reference(a, &doc, bn);
    pdf_object_array::add_reference(b, &doc, an);
    if (indexed) {
      // Completes the Indexed arrays with a highest index and a table, so that they have all four
      // elements and the cycle is what remains to refuse.
      for (pdf_object_array* x : {a, b}) {
        pdf_object_array::add_integer(x, 0);
        pdf_object_array::add_string(x, vl_bytestring(vl_bytestring_view("abc")));
      }
    } else if (std::strcmp(family, "Pattern") != 0) {
      pdf_object_array::add_object(a, exponential_rgb_of_tint());
      pdf_object_array::add_object(b, exponential_rgb_of_tint());
    }
    return a;
  };
  for (const char* family : {"Indexed", "Separation", "Pattern"}) {
    pdf_object_array* a = cycle(family, std::strcmp(family, "Indexed") == 0);
    // Loads the cycle through the document's cache first and then by direct creation. Both have to
    // end with null rather than recurse without limit.
    EXPECT_EQ(data->get_colorspace(a, nullptr), nullptr) << family;
    EXPECT_EQ(pdf_colorspace_create(data, a), nullptr) << family;
  }
  // DeviceN alternate leading back through another DeviceN.
  pdf_object_array* a = add_name(arr(), "DeviceN");
  pdf_object_array* b = add_name(arr(), "DeviceN");
  pdf_object_array::add_object(a, add_name(arr(), "X"));
  pdf_object_array::add_object(b, add_name(arr(), "Y"));
  const uint32_t an = doc.add_indirect_object(a);
  const uint32_t bn = doc.add_indirect_object(b);
  // The reference is added after the names and before the function, since DeviceN reads its
  // elements in that order.
  pdf_object_array::add_reference(a, &doc, bn);
  pdf_object_array::add_reference(b, &doc, an);
  pdf_object_array::add_object(a, exponential_rgb_of_tint());
  pdf_object_array::add_object(b, exponential_rgb_of_tint());
  EXPECT_EQ(pdf_colorspace_create(data, a), nullptr);
  // A direct self reference.
  pdf_object_array* self = add_name(add_name(arr(), "Separation"), "S");
  const uint32_t sn = doc.add_indirect_object(self);
  // The array is registered first to get its number and then takes a reference to itself as its
  // alternate.
  pdf_object_array::add_reference(self, &doc, sn);
  EXPECT_EQ(pdf_colorspace_create(data, self), nullptr);
  // A legitimate chain still loads: Indexed over a Separation over DeviceRGB.
  pdf_object_array* sep = add_name(add_name(add_name(arr(), "Separation"), "Spot"), "DeviceRGB");
  pdf_object_array* idx = add_name(arr(), "Indexed");
  // The Separation is reached by reference, as in the cycles above, which shows that nested
  // references alone are not refused.
  pdf_object_array::add_reference(idx, &doc, doc.add_indirect_object(sep));
  pdf_object_array::add_integer(idx, 0);
  pdf_object_array::add_string(idx, vl_bytestring(vl_bytestring_view("\x80")));
  doc.add_indirect_object(idx);
  pdf_colorspace* loaded = data->get_colorspace(idx, nullptr);
  ASSERT_NE(loaded, nullptr);
  float red, green, blue;
  const float zero = 0;
  // Index 0 reads byte 128, which gives the tint 128 / 255. The Separation has no tint function,
  // so red, green and blue all take that tint.
  EXPECT_TRUE(loaded->get_rgb(&zero, red, green, blue));
  EXPECT_NEAR(red, 128 / 255.0f, 1e-6);
  EXPECT_NEAR(blue, 128 / 255.0f, 1e-6);
}

// ---- ICCBased ----------------------------------------------------------------------------------

std::vector<uint8_t> profile_bytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  // With no buffer, the call only reports the size needed. The second call fills a buffer of that
  // size.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// An RGB profile with sRGB primaries and linear curves: its conversion to
// sRGB is not the identity.
std::vector<uint8_t> linear_rgb_profile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  // A gamma of 1 makes the curves straight lines. sRGB curves are not, so the transform has to
  // change mid-range values.
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  // One curve serves all three channels and is freed once. The profile holds its own data by now.
  cmsFreeToneCurve(linear);
  return profile_bytes(profile);
}

// Builds [/ICCBased stream] inside the document, which owns both objects. A negative `n` leaves
// the N entry out altogether, and a null `alternate` leaves out Alternate.
pdf_object_array* icc_array(pdf_document& doc, const std::vector<uint8_t>& profile, int32_t n, const char* alternate) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (n >= 0) pdf_object_dictionary::set_at_integer(dict, "N", n);
  if (alternate) pdf_object_dictionary::set_at_name(dict, "Alternate", vl_bytestring(vl_bytestring_view(alternate)));
  pdf_object_stream* stream = make_stream(dict, profile);
  pdf_object_array* a = add_name(arr(), "ICCBased");
  pdf_object_array::add_reference(a, &doc, doc.add_indirect_object(stream));
  doc.add_indirect_object(a);
  return a;
}

TEST_F(colorspace_test, iccbased_rows_match_the_transform) {
  pdf_document doc;
  pdf_doc_page_data* data = doc.get_page_data();
  const std::vector<uint8_t> profile = linear_rgb_profile();
  pdf_object_array* a = icc_array(doc, profile, 3, nullptr);
  auto* space = static_cast<pdf_colorspace_iccbased*>(pdf_colorspace_cast(data->get_colorspace(a, nullptr)));
  ASSERT_NE(space, nullptr);
  // A transform must exist, or the comparisons below would test a fallback space instead of the
  // profile.
  ASSERT_NE(space->transform(), nullptr);

  // The fixed seed gives the same rows on each run.
  std::mt19937 random(7);
  // The row is converted as part of an image of size * size pixels: 10,000 for 100 and 250,000 for
  // 500. The larger image must switch to the lookup cache and the smaller must not.
  for (int size : {100, 500}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> row(static_cast<size_t>(size) * 3);
    // Grid-aligned values (multiples of 5) for the exact comparison.
    for (auto& v : row) v = static_cast<uint8_t>((random() % 52) * 5);
    std::vector<uint8_t> direct(row.size()), ours(row.size());
    vl_icc_translate_pixels(space->transform(), row.data(), direct.data(), size);
    space->translate_image_line(ours.data(), row.data(), size, size, size);
    EXPECT_EQ(space->lookup_cache != nullptr, size == 500);
    // On these levels the cached and the direct path must both agree with the transform to within
    // 2.
    for (size_t i = 0; i < row.size(); ++i) ASSERT_NEAR(ours[i], direct[i], 2) << i;
    // Off-grid values: the direct path is exact; the cache gives the
    // transform of the level below (byte / 5 * 5).
    for (auto& v : row) v = static_cast<uint8_t>(random());
    std::vector<uint8_t> levels(row.size());
    // Rounds down as the cache does: byte 203 becomes 203 / 5 * 5 = 200. The smaller image has no
    // cache, so its bytes are compared as they are.
    for (size_t i = 0; i < row.size(); ++i) levels[i] = size == 500 ? static_cast<uint8_t>(row[i] / 5 * 5) : row[i];
    vl_icc_translate_pixels(space->transform(), levels.data(), direct.data(), size);
    space->translate_image_line(ours.data(), row.data(), size, size, size);
    for (size_t i = 0; i < row.size(); ++i) ASSERT_NEAR(ours[i], direct[i], 2) << i;
  }

  // Single colours against transicc.
  if (vl_test::oracle_present("transicc")) {
    char path[] = "/tmp/h17_iccXXXXXX";
    // Replaces the X characters in `path` with a unique name, which the command line and the final
    // remove both use.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* file = fdopen(fd, "wb");
    fwrite(profile.data(), 1, profile.size(), file);
    fclose(file);
    const int colours[][3] = {{255, 0, 0}, {10, 128, 240}, {200, 200, 200}, {0, 0, 0}};
    for (auto& c : colours) {
      // Feeds one colour as three byte values to transicc, with the test profile as input, sRGB as
      // output and perceptual intent.
      const std::string command = "printf '" + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
                                  std::to_string(c[2]) + "\\n' | transicc -i " + path + " -o '*sRGB' -t0 -n 2>/dev/null";
      FILE* pipe = popen(command.c_str(), "r");
      ASSERT_NE(pipe, nullptr);
      float er = -1, eg = -1, eb = -1;
      char line[256];
      while (std::fgets(line, sizeof line, pipe)) {
        // Takes the first line that reads as three numbers and skips other text. If there is none,
        // the expected values stay at -1 and the comparison fails.
        if (std::sscanf(line, "%f %f %f", &er, &eg, &eb) == 3) break;
      }
      pclose(pipe);
      // get_rgb works in 0..1 and transicc in 0..255, so the input is divided here and the result
      // multiplied below.
      const float in[] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
      float r, g, b;
      ASSERT_TRUE(space->get_rgb(in, r, g, b));
      EXPECT_NEAR(r * 255, er, 2.5);
      EXPECT_NEAR(g * 255, eg, 2.5);
      EXPECT_NEAR(b * 255, eb, 2.5);
    }
    std::remove(path);
  }
}

TEST_F(colorspace_test, iccbased_shortcut_fallbacks_and_refusals) {
  pdf_document doc;
  pdf_doc_page_data* data = doc.get_page_data();
  std::vector<uint8_t> srgb(3144, 0);
  // Copies the 17 characters of the name without a terminator. The rest of the buffer is zero, so
  // these bytes give no usable transform and the results below have to come from the shortcut.
  std::memcpy(srgb.data() + 400, "sRGB IEC61966-2.1", 17);

  // The sRGB shortcut copies components and swaps rows.
  auto* shortcut = pdf_colorspace_cast(data->get_colorspace(icc_array(doc, srgb, 3, nullptr), nullptr));
  ASSERT_NE(shortcut, nullptr);
  const float in[] = {1.5f, 0.25f, 0.5f};
  float r, g, b;
  // Components are passed through without clamping: 1.5 stays 1.5.
  ASSERT_TRUE(shortcut->get_rgb(in, r, g, b));
  EXPECT_EQ(r, 1.5f);
  EXPECT_EQ(g, 0.25f);
  const uint8_t row[] = {1, 2, 3};
  uint8_t out[3];
  shortcut->translate_image_line(out, row, 1, 1, 1);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[2], 1);

  // The same profile declared with one component: no shortcut, the stock gray.
  auto* gray = static_cast<pdf_colorspace_iccbased*>(
      pdf_colorspace_cast(data->get_colorspace(icc_array(doc, srgb, 1, nullptr), nullptr)));
  ASSERT_NE(gray, nullptr);
  EXPECT_FALSE(gray->is_srgb());
  // With the shortcut ruled out and no usable profile, the space falls back to the stock space for
  // one component.
  EXPECT_EQ(gray->alternate, pdf_colorspace_get_stock(1));
  const float half = 0.5f;
  ASSERT_TRUE(gray->get_rgb(&half, r, g, b));
  EXPECT_EQ(b, 0.5f);

  // An unreadable profile: the Alternate, or the stock space for N.
  const std::vector<uint8_t> junk(200, 0x41);
  // The Alternate wins over the choice by N: N is 4, but the space named here is DeviceRGB and
  // that is what gets used.
  auto* alt = static_cast<pdf_colorspace_iccbased*>(
      pdf_colorspace_cast(data->get_colorspace(icc_array(doc, junk, 4, "DeviceRGB"), nullptr)));
  ASSERT_NE(alt, nullptr);
  EXPECT_EQ(alt->alternate, pdf_colorspace_get_stock(2));
  auto* cmyk = static_cast<pdf_colorspace_iccbased*>(
      pdf_colorspace_cast(data->get_colorspace(icc_array(doc, junk, 4, nullptr), nullptr)));
  ASSERT_NE(cmyk, nullptr);
  EXPECT_EQ(cmyk->alternate, pdf_colorspace_get_stock(3));
  float c, m, y, k;
  const float inks[] = {0.1f, 0.2f, 0.3f, 0.4f};
  ASSERT_TRUE(cmyk->get_cmyk(inks, c, m, y, k));
  EXPECT_EQ(k, 0.4f);
  // The switch is handed on to the alternate, so the count goes up on the shared stock CMYK space.
  // It is lowered again below so that it does not stay on for other users of that space.
  EXPECT_EQ(cmyk->enable_std_conversion(true), 1);
  EXPECT_EQ(pdf_colorspace_get_stock(3)->std_conversion, 1);
  EXPECT_EQ(cmyk->enable_std_conversion(false), 0);

  // N missing, 0, negative or huge: refused.
  for (int32_t n : {-1, 0, -5, 70000}) {
    EXPECT_EQ(data->get_colorspace(icc_array(doc, srgb, n, nullptr), nullptr), nullptr) << n;
  }
  // Without a document there is no profile cache.
  pdf_object_array* orphan = icc_array(doc, srgb, 3, nullptr);
  // The array and the profile are the ones the shortcut accepts, but null is passed for the page
  // data, so there is nowhere to get the profile from.
  EXPECT_EQ(pdf_colorspace_create(nullptr, orphan), nullptr);
}

TEST_F(colorspace_test, document_cache_uses_the_real_spaces) {
  pdf_document doc;
  pdf_doc_page_data* data = doc.get_page_data();
  owned name{pdf_new_name(vl_bytestring(vl_bytestring_view("DeviceCMYK")))};
  EXPECT_EQ(data->get_colorspace(name.object, nullptr), pdf_colorspace_get_stock(3));
  pdf_object_array* cal = add_name(add_name(arr(), "CalRGB"), "X");
  // Makes the document the owner of the array, so no `owned` is needed here.
  doc.add_indirect_object(cal);
  pdf_colorspace* first = data->get_colorspace(cal, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->family, 5);
  // The same pointer comes back, so the second request builds no new space. The page data keeps
  // it, and the test must not destroy it.
  EXPECT_EQ(data->get_colorspace(cal, nullptr), first);  // cached
}

}  // namespace
