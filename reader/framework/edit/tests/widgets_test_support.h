// Shared set-up of the widget-layer tests: the engine started over a
// private font folder with known faces, and a form with a "Helv" default
// font and text-field widgets.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_local_codepage_p.h"
#include "engine/font/tests/font_test_support.h"
#include "engine/font/vl_systemfont.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/tests/interform_test_support.h"
#include "engine/form/vl_engine.h"
#include "engine/pdf/pdf_object.h"
#include "tests/support/vl_oracle_tool.h"

namespace widgettest {

using formtest::bytes;
using formtest::mem_form;

inline vl_bytestring b(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

// The engine over a temporary folder holding DejaVu Sans and WenQuanYi
// Zen Hei (the SimSun stand-in of the CJK character sets).
class engine_fonts_test : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vl_widgets_fonts_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    for (const char* name : {"DejaVuSans.ttf", "wqy-zenhei.ttc"}) {
      const std::string source = font_test_support::find_font(name);
      VL_REQUIRE_ORACLE(!source.empty(), std::string("the test font ") + name);
      std::filesystem::copy_file(source, folder_ / name);
    }
    vl_set_default_font_folders(folder_.c_str());
    vl_set_ansi_codepage(1252);
    ASSERT_TRUE(vl_engine_startup());
    started_ = true;
  }
  void TearDown() override {
    form.reset();
    m.reset();
    if (started_) vl_engine_shutdown();
    vl_set_default_font_folders(nullptr);
    vl_set_ansi_codepage(0);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // A document whose AcroForm has "DR" "Font" "Helv" (Helvetica,
  // WinAnsiEncoding) and "DA" "/Helv 12 Tf 0 g", and its form.
  void make_form() {
    m = std::make_unique<mem_form>();
    pdf_object_dictionary* dr = pdf_new_dictionary();
    pdf_object_dictionary* fonts = pdf_new_dictionary();
    helv = pdf_new_dictionary();
    mem_form::set_name(helv, "Type", "Font");
    mem_form::set_name(helv, "Subtype", "Type1");
    mem_form::set_name(helv, "BaseFont", "Helvetica");
    mem_form::set_name(helv, "Encoding", "WinAnsiEncoding");
    (void)m->doc.add_indirect_object(helv);
    (void)pdf_object_dictionary::set_at_reference(fonts, "Helv", &m->doc, helv->objnum);
    (void)pdf_object_dictionary::set_at(dr, "Font", fonts);
    (void)pdf_object_dictionary::set_at(m->acroform, "DR", dr);
    (void)pdf_object_dictionary::set_at_string(m->acroform, "DA", b("/Helv 12 Tf 0 g"));
  }
  // A text-field widget (a new form object sees it).
  pdf_object_dictionary* text_widget(const char* name, vl_float_rect rect, const char* value = nullptr,
                                     int32_t flags = 0, int32_t max_len = 0) {
    pdf_object_dictionary* w = m->text_field(nullptr, name);
    (void)pdf_object_dictionary::set_at_rect(w, "Rect", rect);
    if (value) (void)pdf_object_dictionary::set_at_string(w, "V", b(value));
    if (flags) (void)pdf_object_dictionary::set_at_integer(w, "Ff", flags);
    if (max_len) (void)pdf_object_dictionary::set_at_integer(w, "MaxLen", max_len);
    return w;
  }
  pdf_interform* load_form() {
    form = std::make_unique<pdf_interform>(&m->doc);
    return form.get();
  }

  std::unique_ptr<mem_form> m;
  std::unique_ptr<pdf_interform> form;
  pdf_object_dictionary* helv = nullptr;

 private:
  std::filesystem::path folder_;
  bool started_ = false;
};

}  // namespace widgettest
