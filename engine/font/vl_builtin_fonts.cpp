#include "engine/font/vl_builtin_fonts.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <string>

namespace {

constexpr const char* k_programs[14] = {
    "NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic",
    "NimbusSans-Regular",   "NimbusSans-Bold",   "NimbusSans-BoldItalic",   "NimbusSans-Italic",
    "NimbusRoman-Regular",  "NimbusRoman-Bold",  "NimbusRoman-BoldItalic",  "NimbusRoman-Italic",
    "StandardSymbolsPS",    "D050000L"};
constexpr const char* k_licence_file = "/usr/share/doc/fonts-urw-base35/copyright";
constexpr const char* k_package = "fonts-urw-base35";

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// One folder's programs, all fourteen or none.
struct folder_set {
  std::string folder;
  std::string data[14];
  vl_builtin_font fonts[14] = {};
  std::string error;
  bool loaded = false;

  void load() {
    for (int i = 0; i < 14; ++i) {
      const std::string path = folder + "/" + k_programs[i] + ".otf";
      if (!read_file(path, data[i]) || data[i].size() < 4) {
        error = "standard font program " + path + " is missing or unreadable (install the package " + k_package +
                " or set the standard font folder)";
        for (std::string& d : data) std::string().swap(d);
        return;
      }
      fonts[i] = {reinterpret_cast<const uint8_t*>(data[i].data()), static_cast<uint32_t>(data[i].size()),
                  k_programs[i]};
    }
    loaded = true;
  }
};

// Process-wide on purpose: faces made from these bytes may outlive any one
// engine context, so they live on the runtime heap and are never moved
// (std::list keeps every element in place).
struct store {
  std::mutex lock;
  std::string folder = k_builtin_font_default_folder;
  std::list<folder_set> sets;
  std::string licence;
  bool licence_read = false;

  // The current folder's set, read on its first use; a failed read is kept
  // (and its error) until the folder is set again.
  folder_set& current() {
    for (folder_set& s : sets)
      if (s.folder == folder) return s;
    folder_set& s = sets.emplace_back();
    s.folder = folder;
    s.load();
    return s;
  }
};

store& the_store() {
  static store s;
  return s;
}

}  // namespace

void vl_set_builtin_font_folder(const char* folder) {
  store& s = the_store();
  std::lock_guard<std::mutex> guard(s.lock);
  s.folder = folder && *folder ? folder : k_builtin_font_default_folder;
  // Forget a failed read of this folder so that a later install is seen.
  s.sets.remove_if([&](const folder_set& set) { return set.folder == s.folder && !set.loaded; });
}

const char* vl_builtin_font_folder() {
  store& s = the_store();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.folder.c_str();
}

int32_t vl_builtin_font_count() { return 14; }

const vl_builtin_font* vl_builtin_font_program(int32_t slot) {
  if (slot < 0 || slot >= 14) return nullptr;
  store& s = the_store();
  std::lock_guard<std::mutex> guard(s.lock);
  folder_set& set = s.current();
  if (!set.loaded) return nullptr;
  return &set.fonts[slot];
}

const char* vl_builtin_font_error() {
  store& s = the_store();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.current().error.c_str();
}

const char* vl_builtin_font_licence() {
  store& s = the_store();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.licence_read) {
    s.licence_read = true;
    if (!read_file(k_licence_file, s.licence)) s.licence.clear();
  }
  return s.licence.c_str();
}
