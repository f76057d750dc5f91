// Font resource names of the default resources, the form's default
// appearance and the standard form fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/form/pdf_form_resources.h"
#include "engine/form/vl_engine.h"
#include "engine/form/tests/interform_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace formtest;

namespace {

class form_resources_test : public vl_engine_test {};

vl_bytestring b(const std::string& text) { return vl_bytestring(vl_bytestring_view(text)); }

// Takes each generated name in turn and checks the sequence.
void expect_sequence(const char* prefix, const std::vector<std::string>& expected) {
  pdf_object_dictionary* res = pdf_new_dictionary();
  pdf_object_dictionary* fonts = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(res, "Font", fonts);
  for (const std::string& want : expected) {
    vl_bytestring name = pdf_generate_new_resource_name(res, b(prefix));
    EXPECT_EQ(bytes(name), want) << prefix;
    (void)pdf_object_dictionary::set_at_integer(fonts, name.view(), 1);
  }
  pdf_object::destroy(res);
}

TEST_F(form_resources_test, generated_names_skip_taken_keys) {
  expect_sequence("Helvetica", {"Helv", "Helve", "Helvei", "Helveia", "Helveia0", "Helveia01"});
  expect_sequence("", {"ZiTi", "ZiTi4", "ZiTi45", "ZiTi456"});
  expect_sequence("Ari", {"Ari3", "Ari34"});
  expect_sequence("AB", {"AB23"});
  {
    // A name that would pass 127 bytes: the first four characters and the
    // first free number instead.
    pdf_object_dictionary* res = pdf_new_dictionary();
    pdf_object_dictionary* fonts = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at(res, "Font", fonts);
    for (int i = 0; i < 130; ++i) {
      const vl_bytestring name = pdf_generate_new_resource_name(res, b("Arial"));
      EXPECT_LE(name.get_length(), 127) << i;
      ASSERT_FALSE(pdf_object_dictionary::key_exist(fonts, name.view())) << i;
      (void)pdf_object_dictionary::set_at_integer(fonts, name.view(), 1);
    }
    EXPECT_TRUE(pdf_object_dictionary::key_exist(fonts, "Aria1"));
    EXPECT_TRUE(pdf_object_dictionary::key_exist(fonts, "Aria6"));
    pdf_object::destroy(res);
  }
  // No resource dictionary, or one without "Font": the plain name.
  EXPECT_EQ(bytes(pdf_generate_new_resource_name(nullptr, b(""))), "ZiTi");
  pdf_object_dictionary* res = pdf_new_dictionary();
  EXPECT_EQ(bytes(pdf_generate_new_resource_name(res, b("Cour"))), "Cour");
  // "Font" as a stream's dictionary counts.
  pdf_object_dictionary* sd = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_integer(sd, "ZiTi", 1);
  (void)pdf_object_dictionary::set_at(res, "Font", pdf_new_stream(nullptr, 0, sd));
  EXPECT_EQ(bytes(pdf_generate_new_resource_name(res, b(""))), "ZiTi4");
  pdf_object::destroy(res);
}

// The font classes are wired by the whole-engine start.
TEST(form_resources, default_appearance_and_standard_fonts) {
  ASSERT_TRUE(vl_engine_startup());
  {
  mem_form m;
  EXPECT_EQ(bytes(pdf_get_form_default_appearance(nullptr)), "");
  EXPECT_EQ(bytes(pdf_get_form_default_appearance(m.acroform)), "");
  (void)pdf_object_dictionary::set_at_string(m.acroform, "DA", b("/Helv 0 Tf 0 g"));
  EXPECT_EQ(bytes(pdf_get_form_default_appearance(m.acroform)), "/Helv 0 Tf 0 g");

  EXPECT_EQ(pdf_add_standard_form_font("", &m.doc), nullptr);
  EXPECT_EQ(pdf_add_standard_form_font("Helvetica", nullptr), nullptr);
  pdf_font* zapf = pdf_add_standard_form_font("ZapfDingbats", &m.doc);
  pdf_font* helv = pdf_add_standard_form_font("Helvetica", &m.doc);
  ASSERT_NE(zapf, nullptr);
  ASSERT_NE(helv, nullptr);
  // Find the added font dictionaries among the document's objects.
  bool saw_zapf = false, saw_helv = false;
  for (uint32_t n = 1; n <= m.doc.get_last_objnum(); ++n) {
    pdf_object_dictionary* d = pdf_as_dictionary(m.doc.get_indirect_object(n));
    if (!d) continue;
    const std::string base = bytes(pdf_object_dictionary::get_string(d, "BaseFont"));
    if (base == "ZapfDingbats") {
      saw_zapf = true;
      EXPECT_FALSE(pdf_object_dictionary::key_exist(d, "Encoding"));
    } else if (base == "Helvetica") {
      saw_helv = true;
      EXPECT_TRUE(pdf_object_dictionary::key_exist(d, "Encoding"));
    }
  }
  EXPECT_TRUE(saw_zapf);
  EXPECT_TRUE(saw_helv);
  }
  vl_engine_shutdown();
}

}  // namespace
