// Native form fonts over a temporary font folder with known faces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/vl_local_codepage_p.h"
#include "engine/font/pdf_font.h"
#include "engine/font/pdf_font_adder.h"
#include "engine/font/tests/font_test_support.h"
#include "engine/form/pdf_dr_fonts.h"
#include "engine/form/pdf_form_resources.h"
#include "engine/form/vl_engine.h"
#include "engine/form/tests/interform_test_support.h"
#include "tests/support/vl_oracle_tool.h"

using namespace formtest;

namespace {

// Starts the engine on a private font folder, so the faces it can find are the files a test names
// and not those of the machine. A test calls start() first and leaves at once if that skipped.
// TearDown() then shuts the engine down, resets the process-wide folder and codepage settings, and
// deletes the folder.
class native_font_test : public ::testing::Test {
 protected:
  // Stays empty until the directory exists, which is how TearDown() knows whether there is
  // anything to delete.
  std::filesystem::path folder;

  void start(const std::vector<std::string>& fonts) {
    // mkdtemp() writes the real name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vl_h32_fonts_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    for (const std::string& name : fonts) {
      std::string source = font_test_support::find_font(name);
      VL_REQUIRE_ORACLE(!source.empty(), "the test font " + name);
      std::filesystem::copy_file(source, folder / name);
    }
    // The folder and codepage are set before start-up. The path comes from a member, so the
    // pointer stays valid for the whole test.
    vl_set_default_font_folders(folder.c_str());
    vl_set_ansi_codepage(1252);
    ASSERT_TRUE(vl_engine_startup());
    started = true;
  }
  void TearDown() override {
    // A test skipped or failed inside start() before the engine ran must not shut it down.
    if (started) vl_engine_shutdown();
    vl_set_default_font_folders(nullptr);
    vl_set_ansi_codepage(0);
    // With an error code, a failed delete is reported there instead of thrown, so it cannot fail
    // the test.
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  bool started = false;
};

TEST_F(native_font_test, faces_for_charsets) {
  start({"LiberationSans-Regular.ttf", "wqy-zenhei.ttc"});
  // A skip inside start() only returns from that helper, so the test body has to leave by itself.
  if (IsSkipped()) return;
  pdf_logfont record;
  record.weight = 123;
  // Charset 0 is answered without filling the record: the marker weight 123 must survive the call.
  // Charset 134 below does write its charset and face name into it.
  EXPECT_EQ(bytes(get_native_font_face(0, record)), "Helvetica");
  EXPECT_EQ(record.weight, 123);  // untouched
  EXPECT_EQ(bytes(get_native_font_face(134, record)), "SimSun");
  EXPECT_EQ(record.charset, 134);
  EXPECT_EQ(std::string(record.face_name), "SimSun");
  // A vertical face name is never accepted.
  pdf_logfont vertical;
  vertical.charset = 134;
  std::strcpy(vertical.face_name, "@SimSun");
  EXPECT_FALSE(find_installed_font(vertical));
}

// Without a SimSun stand-in, charset 134 falls back to "Arial Unicode MS"
// when a face answering to it covers GB2312.
TEST_F(native_font_test, missing_simsun_falls_back_to_arial_unicode) {
  // Only the second font file differs from the test above, and that moves the answer for charset
  // 134 from "SimSun" to "Arial Unicode MS".
  start({"LiberationSans-Regular.ttf", "wqy-microhei.ttc"});
  if (IsSkipped()) return;
  pdf_logfont record;
  EXPECT_EQ(bytes(get_native_font_face(134, record)), "Arial Unicode MS");
  EXPECT_EQ(record.charset, 134);
}

// With a Latin face alone, charset 134 must fail at each level: an empty face name, no font added
// to the document, and no form font.
TEST_F(native_font_test, no_face_of_the_charset_gives_nothing) {
  start({"LiberationSans-Regular.ttf"});
  if (IsSkipped()) return;
  pdf_logfont record;
  EXPECT_EQ(bytes(get_native_font_face(134, record)), "");
  mem_form m;
  EXPECT_EQ(pdf_add_native_font(134, &m.doc), nullptr);
  pdf_object_dictionary* acroform = m.acroform;
  vl_bytestring name;
  EXPECT_EQ(pdf_get_native_form_font(acroform, &m.doc, 134, name, 0), nullptr);
}

TEST_F(native_font_test, native_form_font_is_added_once) {
  start({"LiberationSans-Regular.ttf", "wqy-zenhei.ttc"});
  if (IsSkipped()) return;
  mem_form m;
  pdf_object_dictionary* acroform = m.acroform;
  vl_bytestring name;
  pdf_font* font = pdf_get_native_form_font(acroform, &m.doc, 134, name, 0);
  ASSERT_NE(font, nullptr);
  EXPECT_FALSE(name.is_empty());
  pdf_object_dictionary* fonts = pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(acroform, "DR"), "Font");
  ASSERT_NE(fonts, nullptr);
  // Counted after the first call, so the repeat must return the same font and name without adding
  // an entry.
  const int32_t count = pdf_object_dictionary::get_count(fonts);
  vl_bytestring again;
  EXPECT_EQ(pdf_get_native_form_font(acroform, &m.doc, 134, again, 0), font);
  EXPECT_EQ(bytes(again), bytes(name));
  EXPECT_EQ(pdf_object_dictionary::get_count(fonts), count);
  // Charset 0 is the standard font.
  vl_bytestring western;
  pdf_font* helv = pdf_get_native_form_font(acroform, &m.doc, 0, western, 0);
  ASSERT_NE(helv, nullptr);
  EXPECT_EQ(bytes(helv->get_base_font()), "Helvetica");
}

}  // namespace

namespace {

TEST_F(native_font_test, font_by_face_name) {
  start({"LiberationSans-Regular.ttf"});
  if (IsSkipped()) return;
  mem_form m;
  EXPECT_EQ(pdf_add_font_by_face_name(vl_bytestring(), &m.doc, 0), nullptr);
  EXPECT_EQ(pdf_add_font_by_face_name(vl_bytestring(vl_bytestring_view("Arial")), nullptr, 0), nullptr);
  // No file named Arial is in the folder, only Liberation Sans, yet the request must still yield a
  // font with a dictionary.
  pdf_font* arial = pdf_add_font_by_face_name(vl_bytestring(vl_bytestring_view("Arial")), &m.doc, 1);
  ASSERT_NE(arial, nullptr);
  EXPECT_NE(arial->get_font_dict(), nullptr);
}

}  // namespace
