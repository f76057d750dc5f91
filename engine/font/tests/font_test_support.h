// Test support of the font layer: each test gets a folder of its own with
// copies of a few packaged fonts, an accessor that scans only that folder,
// and a started engine with the font layer's hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_local_codepage_p.h"
#include "engine/font/vl_font_manager.h"
#include "engine/font/vl_font_mapper.h"
#include "engine/font/vl_systemfont.h"

namespace font_test_support {

inline std::vector<std::string> font_dirs() {
  std::vector<std::string> dirs;
  const char* env = std::getenv("VL_TEST_FONT_DIRS");
  std::string list = env && *env ? env
                                 : "/usr/share/fonts/truetype/dejavu:/usr/share/fonts/truetype/liberation2:"
                                   "/usr/share/fonts/truetype/wqy:/usr/share/fonts/opentype/urw-base35";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) dirs.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

// The packaged file of that name, or "" when it is not installed.
inline std::string find_font(const std::string& name) {
  for (const std::string& dir : font_dirs()) {
    std::filesystem::path p = std::filesystem::path(dir) / name;
    if (std::filesystem::exists(p)) return p.string();
  }
  return "";
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace font_test_support

// Fonts of the test folder: Liberation Sans regular and bold, Liberation
// Mono bold italic, Liberation Serif, DejaVu Sans and the WenQuanYi Zen Hei
// collection.
class font_test : public ::testing::Test {
 protected:
  std::filesystem::path folder;

  virtual std::vector<std::string> fonts() const {
    return {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationMono-BoldItalic.ttf",
            "LiberationSerif-Regular.ttf", "DejaVuSans.ttf", "wqy-zenhei.ttc"};
  }

  void SetUp() override {
    char pattern[] = "/tmp/vl_font_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    for (const std::string& name : fonts()) {
      std::string source = font_test_support::find_font(name);
      ASSERT_FALSE(source.empty()) << name << " is not installed (fonts-dejavu-core, fonts-liberation2, "
                                      "fonts-wqy-zenhei)";
      std::filesystem::copy_file(source, folder / name);
    }
    vl_set_default_font_folders(folder.c_str());
    vl_set_ansi_codepage(1252);
    vl_font_register_hooks();
    ASSERT_TRUE(vl_global_context_init());
  }

  void TearDown() override {
    vl_global_context_shutdown();
    vl_set_default_font_folders(nullptr);
    vl_set_ansi_codepage(0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string path_of(const std::string& name) const { return (folder / name).string(); }

  vl_font_manager* manager() const { return vl_get_font_manager(); }
  vl_font_mapper* mapper() const { return manager()->default_mapper; }
  vl_win32_fontinfo* fontinfo() const {
    return dynamic_cast<vl_win32_fontinfo*>(mapper()->get_system_font_info());
  }
};
