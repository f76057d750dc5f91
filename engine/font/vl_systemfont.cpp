/*
 * Finds the fonts installed on the system and answers font requests from them. On first use the
 * folders are scanned with FreeType and one record is kept for each face; map_font picks a record
 * by name, charset and style and wraps it in a handle, through which get_font_data reads tables
 * from the font file until delete_font frees it. The scan results are guarded by lock_, which
 * nested calls enter again on the same thread, so it must be re-entrant. The free functions at the
 * end reach the same accessor through the font manager.
 */
#include "engine/font/vl_systemfont.h"

#include FT_TRUETYPE_TABLES_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <mutex>

#include "engine/base/vl_local_codepage_p.h"
#include "engine/base/vl_memory.h"
#include "engine/font/vl_font_manager.h"

namespace {

constexpr uint32_t k_tag_ttcf = 0x74746366;  // 'ttcf'
// The starting folder has depth 0, so folders up to eight levels below it are read. Since links
// are followed, this also ends a loop of linked folders.
constexpr int32_t k_max_depth = 8;
constexpr int32_t k_max_faces = 100000;

// Guards g_folders, which the setter below writes and the accessor's constructor reads.
std::mutex g_folder_mutex;
char g_folders[4096];  // empty: the defaults

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equal_no_case(vl_bytestring_view a, vl_bytestring_view b) {
  if (a.get_length() != b.get_length()) return false;
  for (int32_t i = 0; i < a.get_length(); ++i)
    if (lower(a.data()[i]) != lower(b.data()[i])) return false;
  return true;
}

// Case counts here, and an empty prefix matches any text.
bool begins_with(vl_bytestring_view text, vl_bytestring_view prefix) {
  return text.get_length() >= prefix.get_length() &&
         std::memcmp(text.data(), prefix.data(), static_cast<size_t>(prefix.get_length())) == 0;
}

// Compares raw bytes, so it also takes the double-byte patterns used further down. An empty word
// matches nothing.
bool contains(vl_bytestring_view text, const char* word) {
  size_t n = std::strlen(word);
  if (n == 0 || static_cast<size_t>(text.get_length()) < n) return false;
  for (size_t i = 0; i + n <= static_cast<size_t>(text.get_length()); ++i)
    if (std::memcmp(text.data() + i, word, n) == 0) return true;
  return false;
}

// Only the name is lowered, so the suffix must be given in lower case.
bool ends_with_no_case(const char* name, const char* suffix) {
  size_t n = std::strlen(name);
  size_t m = std::strlen(suffix);
  if (n < m) return false;
  for (size_t i = 0; i < m; ++i)
    if (lower(name[n - m + i]) != suffix[i]) return false;
  return true;
}

// GDI charsets of the OS/2 code-page bits (bit, charset).
constexpr int32_t k_codepage_bits[][2] = {
    {0, 0},    {1, 238},  {2, 204},  {3, 161},  {4, 162},  {5, 177},  {6, 178},  {7, 186},
    {8, 163},  {16, 222}, {17, 128}, {18, 134}, {19, 129}, {20, 136}, {21, 130}, {31, 2},
};

// Installed stand-ins answering to the Windows face names, in preference order.
struct stand_in {
  const char* windows_name;
  // Unfilled entries are null and end the list for choose.
  const char* families[5];
};
const stand_in k_stand_ins[] = {
    {"Arial", {"Liberation Sans", "Arimo", "Nimbus Sans"}},
    {"Times New Roman", {"Liberation Serif", "Tinos", "Nimbus Roman"}},
    {"Courier New", {"Liberation Mono", "Cousine", "Nimbus Mono PS"}},
    {"Symbol", {"Standard Symbols PS"}},
    // Broad-coverage faces the form layer falls back to for a character set.
    {"Arial Unicode MS", {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback"}},
    {"Microsoft Sans Serif", {"Liberation Sans", "Arimo", "DejaVu Sans"}},
    {"SimSun", {"AR PL UMing CN", "Noto Serif CJK SC", "WenQuanYi Zen Hei"}},
    {"NSimSun", {"AR PL UMing CN", "Noto Serif CJK SC", "WenQuanYi Zen Hei Mono"}},
    {"SimHei", {"WenQuanYi Zen Hei", "Noto Sans CJK SC", "WenQuanYi Micro Hei"}},
    {"KaiTi", {"AR PL UKai CN", "WenQuanYi Zen Hei"}},
    {"FangSong", {"AR PL UMing CN", "WenQuanYi Zen Hei"}},
    {"MingLiU", {"AR PL UMing TW", "Noto Serif CJK TC", "WenQuanYi Zen Hei Mono"}},
    {"PMingLiU", {"AR PL UMing TW", "Noto Serif CJK TC", "WenQuanYi Zen Hei"}},
    {"MS Gothic", {"Noto Sans Mono CJK JP", "WenQuanYi Zen Hei Mono"}},
    {"MS PGothic", {"Noto Sans CJK JP", "WenQuanYi Zen Hei"}},
    {"MS UI Gothic", {"Noto Sans CJK JP", "WenQuanYi Zen Hei"}},
    {"MS Mincho", {"Noto Serif CJK JP", "WenQuanYi Zen Hei Mono"}},
    {"MS PMincho", {"Noto Serif CJK JP", "WenQuanYi Zen Hei"}},
    {"Gulim", {"Noto Sans CJK KR", "WenQuanYi Zen Hei"}},
    {"Batang", {"Noto Serif CJK KR", "WenQuanYi Zen Hei"}},
    {"Dotum", {"Noto Sans CJK KR", "WenQuanYi Zen Hei"}},
};

// Ignores ASCII case; null when the name has no row in the table.
const stand_in* find_stand_in(vl_bytestring_view name) {
  for (const stand_in& s : k_stand_ins)
    if (equal_no_case(name, s.windows_name)) return &s;
  return nullptr;
}

struct standard_face {
  const char* requested;
  const char* face;
  bool bold;
  bool italic;
};
// Maps a standard name to a Windows face plus a style. Symbol needs no row: k_stand_ins already
// lists it under that name.
constexpr standard_face k_standard_faces[] = {
    {"Courier", "Courier New", false, false},
    {"Courier-Bold", "Courier New", true, false},
    {"Courier-BoldOblique", "Courier New", true, true},
    {"Courier-Oblique", "Courier New", false, true},
    {"Helvetica", "Arial", false, false},
    {"Helvetica-Bold", "Arial", true, false},
    {"Helvetica-BoldOblique", "Arial", true, true},
    {"Helvetica-Oblique", "Arial", false, true},
    {"Times-Roman", "Times New Roman", false, false},
    {"Times-Bold", "Times New Roman", true, false},
    {"Times-BoldItalic", "Times New Roman", true, true},
    {"Times-Italic", "Times New Roman", false, true},
};

// Reads `size` bytes at `offset` of a file; false on any shortfall.
bool read_file_part(const char* path, uint32_t offset, uint8_t* buffer, uint32_t size) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint32_t done = 0;
  while (done < size) {
    // pread may deliver less than asked, so the loop goes on from where it stopped; 0 means the
    // end of the file. On a false result the buffer may already be partly overwritten.
    ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset) + done);
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  ::close(fd);
  return done == size;
}

// Lower is better, and 0 is a perfect match; a weight of 0 or less counts as 400. The wrong slant
// costs more than any weight difference within 100 to 1000: for 700 italic, a 400 italic face
// scores 300 and a 700 upright face 1000, so the italic one wins.
int32_t style_distance(const vl_installed_face* face, int32_t weight, bool italic) {
  int32_t w = weight > 0 ? weight : 400;
  int32_t d = face->weight > w ? face->weight - w : w - face->weight;
  return d + (face->italic != italic ? 1000 : 0);
}

}  // namespace

// The list is separated by colons and read only when an accessor is constructed; one that already
// exists keeps its folders until set_font_folders. Null or an empty text brings back the defaults.
void vl_set_default_font_folders(const char* folders) {
  std::lock_guard<std::mutex> guard(g_folder_mutex);
  std::snprintf(g_folders, sizeof g_folders, "%s", folders ? folders : "");
}

// Charset 1 stands for "any" in requests and is never stored by the scan, so callers test for 1
// before asking here.
bool vl_installed_face::has_charset(int32_t charset) const {
  for (int32_t i = 0; i < charset_count; ++i)
    if (charsets[i] == charset) return true;
  return false;
}

// What the void* font of the accessor's calls points to. The face is borrowed from faces_, so a
// handle must not be used once set_font_folders or the destructor has deleted the records.
struct vl_win32_fontinfo::handle {
  const vl_installed_face* face = nullptr;
  vl_bytestring answered;  // the name the chosen face answers to
  int32_t charset = 0;
};

// Only builds the folder list; the disk is first read by ensure_scanned. A list given through
// vl_set_default_font_folders replaces the defaults altogether.
vl_win32_fontinfo::vl_win32_fontinfo() {
  std::lock_guard<std::mutex> guard(g_folder_mutex);
  if (g_folders[0]) {
    folders_ = vl_bytestring_view(g_folders);
    return;
  }
  // The freedesktop font folders.
  folders_ = vl_bytestring_view("/usr/share/fonts:/usr/local/share/fonts");
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  char buffer[1024];
  // XDG_DATA_HOME takes the place of ~/.local/share. Each added piece starts with the ":" that
  // separates it from the list so far: with only HOME=/home/u set, ":/home/u/.local/share/fonts"
  // and then ":/home/u/.fonts" are added.
  if (data_home && *data_home) {
    std::snprintf(buffer, sizeof buffer, ":%s/fonts", data_home);
    folders_ += vl_bytestring_view(buffer);
  } else if (home && *home) {
    std::snprintf(buffer, sizeof buffer, ":%s/.local/share/fonts", home);
    folders_ += vl_bytestring_view(buffer);
  }
  if (home && *home) {
    std::snprintf(buffer, sizeof buffer, ":%s/.fonts", home);
    folders_ += vl_bytestring_view(buffer);
  }
  // The XDG data folders' "fonts" (the two system ones are listed already).
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  for (const char* at = data_dirs; at && *at;) {
    const char* end = std::strchr(at, ':');
    const size_t length = end ? static_cast<size_t>(end - at) : std::strlen(at);
    const std::string_view dir(at, length);
    // A folder listed twice would be scanned twice and give duplicate records. The 8 bytes kept
    // back hold ":", "/fonts" and the final zero. For "/opt/share:/usr/share" only
    // ":/opt/share/fonts" is added.
    if (!dir.empty() && dir != "/usr/share" && dir != "/usr/share/" && dir != "/usr/local/share" &&
        dir != "/usr/local/share/" && length < sizeof buffer - 8) {
      std::snprintf(buffer, sizeof buffer, ":%.*s/fonts", static_cast<int>(length), at);
      folders_ += vl_bytestring_view(buffer);
    }
    // Null after the last piece ends the loop.
    at = end ? end + 1 : nullptr;
  }
}

vl_win32_fontinfo::~vl_win32_fontinfo() {
  for (int32_t i = 0; i < face_count_; ++i) vl_delete(faces_[i]);
  vl_free(faces_);
}

// The accessor must have been made with vl_new, and must not be touched after this call.
void vl_win32_fontinfo::release() { vl_delete(this); }

// Drops all that was learned from the old folders, including the remembered KaiTi and FangSong
// answers, and lets the next use scan again. Pointers from face_at and open handles become
// invalid. Null gives an empty list, hence no faces.
void vl_win32_fontinfo::set_font_folders(const char* folders) {
  vl_lock_guard guard(lock_);
  for (int32_t i = 0; i < face_count_; ++i) vl_delete(faces_[i]);
  vl_free(faces_);
  faces_ = nullptr;
  face_count_ = face_capacity_ = 0;
  scanned_ = false;
  kaiti_found_ = fangsong_found_ = false;
  folders_ = vl_bytestring_view(folders ? folders : "");
}

void vl_win32_fontinfo::ensure_scanned() {
  vl_lock_guard guard(lock_);
  if (scanned_) return;
  // Set before the work, so folders that cannot be read are not tried again on each call.
  scanned_ = true;
  const char* list = folders_.c_str();
  while (*list) {
    const char* end = std::strchr(list, ':');
    size_t n = end ? static_cast<size_t>(end - list) : std::strlen(list);
    char folder[4096];
    // Empty pieces, as in "a::b", and paths that do not fit the buffer are skipped.
    if (n > 0 && n < sizeof folder) {
      std::memcpy(folder, list, n);
      folder[n] = 0;
      scan_folder(folder, 0);
    }
    list += n;
    if (*list == ':') ++list;
  }
}

// Adds the fonts of one folder and, through recursion, of those below it. A folder that cannot be
// opened is passed over.
void vl_win32_fontinfo::scan_folder(const char* folder, int32_t depth) {
  if (depth > k_max_depth) return;
  DIR* dir = ::opendir(folder);
  if (!dir) return;
  // Entries in name order so that scans do not depend on the file system.
  vl_bytestring_array names;
  while (dirent* entry = ::readdir(dir)) {
    // Leaves out hidden entries and also "." and "..", which would send the recursion back into
    // this folder or up to its parent.
    if (entry->d_name[0] == '.') continue;
    // When memory runs out, the names collected so far are still scanned.
    if (!names.add(vl_bytestring(vl_bytestring_view(entry->d_name)))) break;
  }
  ::closedir(dir);
  // The directory is already closed here, so the recursion does not hold one descriptor open for
  // each level.
  int32_t count = names.get_size();
  // Indices are sorted instead of the strings. At least one element is requested, so an empty
  // folder does not depend on what a zero-sized allocation returns.
  auto* order = static_cast<int32_t*>(vl_alloc_array(static_cast<size_t>(count > 0 ? count : 1), sizeof(int32_t)));
  if (!order) return;
  for (int32_t i = 0; i < count; ++i) order[i] = i;
  for (int32_t i = 1; i < count; ++i)  // insertion sort: folders hold few entries
    for (int32_t j = i; j > 0 && names[order[j]].compare(names[order[j - 1]]) < 0; --j) {
      int32_t t = order[j];
      order[j] = order[j - 1];
      order[j - 1] = t;
    }
  for (int32_t i = 0; i < count; ++i) {
    char path[4096];
    int written = std::snprintf(path, sizeof path, "%s/%s", folder, names[order[i]].c_str());
    // snprintf returns the length it needed, so a value of 4096 or more means the path was cut
    // off.
    if (written <= 0 || static_cast<size_t>(written) >= sizeof path) continue;
    struct stat info;
    // stat follows links, so linked fonts and folders count too; a dangling link fails here and is
    // skipped.
    if (::stat(path, &info) != 0) continue;
    if (S_ISDIR(info.st_mode))
      scan_folder(path, depth + 1);
    else if (S_ISREG(info.st_mode))
      scan_file(path);
  }
  vl_free(order);
}

// Adds a record for each usable face of one file. The suffix decides whether a file is opened at
// all, and FreeType then decides whether its content is a font.
void vl_win32_fontinfo::scan_file(const char* path) {
  if (!ends_with_no_case(path, ".ttf") && !ends_with_no_case(path, ".otf") && !ends_with_no_case(path, ".ttc") &&
      !ends_with_no_case(path, ".otc"))
    return;
  struct stat info;
  // Twelve bytes are the length of the header read below. The upper limit keeps sizes and offsets
  // within 32 bits.
  if (::stat(path, &info) != 0 || info.st_size < 12 || info.st_size > 0x7FFFFFFF) return;
  auto file_size = static_cast<uint32_t>(info.st_size);
  uint8_t header[12];
  if (!read_file_part(path, 0, header, sizeof header)) return;
  bool collection = be32(header) == k_tag_ttcf;
  // A library private to this call: its faces are shared with no other thread, so they are opened
  // and closed without the engine lock or a face lock.
  FT_Library library = vl_ft_create_library();
  if (!library) return;
  // Corrected from num_faces once the first member is open, so a plain font runs once and a
  // collection once for each member.
  FT_Long members = 1;
  for (FT_Long index = 0; index < members && face_count_ < k_max_faces; ++index) {
    FT_Face face = nullptr;
    // A member that fails to open ends the file; records made from earlier members stay.
    if (FT_New_Face(library, path, index, &face) != 0) break;
    members = face->num_faces;
    // Only fonts built from tables are of use, since get_font_data reads a table directory.
    if (FT_IS_SFNT(face) && face->family_name) {
      auto* record = vl_new<vl_installed_face>();
      bool kept = false;
      if (record) {
        record->path = vl_bytestring_view(path);
        record->face_index = static_cast<int32_t>(index);
        record->file_size = file_size;
        record->collection = collection;
        // A collection has 12 header bytes followed by one 4-byte offset for each member; that of
        // member 2 is at 12 + 2 * 4 = 20. It tells get_font_data where the member's table
        // directory starts.
        if (collection) {
          uint8_t offset[4];
          if (read_file_part(path, 12 + static_cast<uint32_t>(index) * 4, offset, 4)) record->member_offset = be32(offset);
        }
        record->family = vl_bytestring_view(face->family_name);
        record->style = vl_bytestring_view(face->style_name ? face->style_name : "");
        const char* ps = FT_Get_Postscript_Name(face);
        record->postscript_name = vl_bytestring_view(ps ? ps : "");
        record->italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        record->fixed_pitch = FT_IS_FIXED_WIDTH(face);
        // A first estimate from the style flag, replaced below when the OS/2 table has a usable
        // weight.
        record->weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // FreeType marks a missing OS/2 table with version 0xFFFF.
        if (os2 && os2->version != 0xFFFF) {
          if (os2->usWeightClass >= 100 && os2->usWeightClass <= 1000) record->weight = os2->usWeightClass;
          // The high byte is the family class, the low byte a subclass: 0x0801 gives 8. choose_any
          // tells serif faces by it.
          record->family_class = os2->sFamilyClass >> 8;
          // Version 0 of the table has no code-page bits. A range value of 0x00020001 has bits 0
          // and 17 set and gives the charsets 0 and 128.
          if (os2->version >= 1)
            for (const auto& bit : k_codepage_bits)
              if (os2->ulCodePageRange1 & (1u << bit[0])) record->charsets[record->charset_count++] = bit[1];
        }
        // Ensures that a record has at least one charset, on which make_handle relies when it
        // reads charsets[0].
        if (record->charset_count == 0) {
          bool symbol = false;
          for (FT_Int i = 0; i < face->num_charmaps; ++i)
            symbol = symbol || face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL;
          record->charsets[record->charset_count++] = symbol ? 2 : 0;
        }
        // Capacity goes 64, 128, 256 and so on. If growing fails, the old block stays valid and
        // only this face is dropped.
        if (face_count_ == face_capacity_) {
          int32_t grown = face_capacity_ ? face_capacity_ * 2 : 64;
          void* block = vl_realloc(faces_, static_cast<size_t>(grown) * sizeof(vl_installed_face*));
          if (block) {
            faces_ = static_cast<vl_installed_face**>(block);
            face_capacity_ = grown;
          }
        }
        if (face_count_ < face_capacity_) {
          faces_[face_count_++] = record;
          kept = true;
        }
      }
      // A record that did not get into faces_ has no other owner.
      if (!kept) vl_delete(record);
    }
    FT_Done_Face(face);
  }
  vl_ft_destroy_library(library);
}

int32_t vl_win32_fontinfo::face_count() {
  ensure_scanned();
  return face_count_;
}

// Null outside the range. The record stays owned by the accessor and is valid until the folders
// are changed.
const vl_installed_face* vl_win32_fontinfo::face_at(int32_t index) {
  ensure_scanned();
  return index >= 0 && index < face_count_ ? faces_[index] : nullptr;
}

// Passes one name and charset on to the mapper. Empty names and names starting with "@", which
// Windows uses for vertical writing, are dropped. The first report of a name must be TrueType,
// either by the flag or by the font's first four bytes.
void vl_win32_fontinfo::on_enum_face(vl_bytestring_view name, int32_t charset, bool truetype,
                                     const uint8_t* first, uint32_t first_count) {
  if (!mapper_ || name.is_empty() || name.at(0) == '@') return;
  // This name was accepted just before, so its further charsets need no second test.
  if (!last_enumerated_.is_empty() && last_enumerated_.equal(name)) {
    mapper_->add_installed_face(name, charset);
    return;
  }
  bool record = truetype;
  if (!record && first && first_count >= 4) {
    uint32_t tag = be32(first);
    record = tag == 0x00010000 || tag == 0x00020000 || tag == 0x4F54544F /* OTTO */ ||
             tag == 0x74727565 /* true */ || tag == k_tag_ttcf;
  }
  if (!record) return;
  mapper_->add_installed_face(name, charset);
  last_enumerated_ = name;
}

// Reports to the mapper while holding lock_, so add_installed_face is called back under this lock.
bool vl_win32_fontinfo::enum_fonts(vl_font_mapper* mapper) {
  vl_lock_guard guard(lock_);
  ensure_scanned();
  mapper_ = mapper;
  // Forgets the last name of an earlier enumeration, which would otherwise skip the type test.
  last_enumerated_.release();
  // Each family once, with every charset of its faces.
  for (int32_t i = 0; i < face_count_; ++i) {
    const vl_installed_face* face = faces_[i];
    bool seen = false;
    // The first record of a family reports for all its faces; later ones find it and are skipped.
    // A charset that both the regular and the bold face have is reported twice.
    for (int32_t j = 0; j < i && !seen; ++j) seen = faces_[j]->family.equal(face->family);
    if (seen) continue;
    for (int32_t j = i; j < face_count_; ++j) {
      if (!faces_[j]->family.equal(face->family)) continue;
      for (int32_t k = 0; k < faces_[j]->charset_count; ++k) on_enum_face(face->family, faces_[j]->charsets[k], true, nullptr, 0);
    }
  }
  // The Windows names the installed stand-ins answer to.
  for (const stand_in& s : k_stand_ins) {
    vl_bytestring answered;
    // Asks for a regular upright face in any charset, just to learn whether the name can be
    // answered.
    const vl_installed_face* face = choose(vl_bytestring_view(s.windows_name), 400, false, 1, 0, answered);
    // A family installed under a different spelling of the name answers with its own spelling and
    // is left out, having been reported above.
    if (!face || !answered.equal(vl_bytestring_view(s.windows_name))) continue;
    for (int32_t k = 0; k < face->charset_count; ++k) on_enum_face(answered, face->charsets[k], true, nullptr, 0);
  }
  return true;
}

const vl_installed_face* vl_win32_fontinfo::choose(vl_bytestring_view family, int32_t weight, bool italic,
                                                   int32_t charset, int32_t, vl_bytestring& answered) {
  const vl_installed_face* best = nullptr;
  int32_t best_distance = 0;
  auto consider = [&](vl_bytestring_view name) {
    for (int32_t i = 0; i < face_count_; ++i) {
      const vl_installed_face* face = faces_[i];
      if (!equal_no_case(face->family, name)) continue;
      if (charset != 1 && !face->has_charset(charset)) continue;
      int32_t distance = style_distance(face, weight, italic);
      // A strict comparison, so of equal faces the first in scan order wins, and that order
      // follows the sorted names.
      if (!best || distance < best_distance) {
        best = face;
        best_distance = distance;
      }
    }
  };
  consider(family);
  if (best) {
    answered = best->family;
    return best;
  }
  if (const stand_in* s = find_stand_in(family)) {
    for (const char* name : s->families) {
      if (!name) break;
      consider(vl_bytestring_view(name));
      if (best) {
        answered = vl_bytestring_view(s->windows_name);
        return best;
      }
    }
  }
  return nullptr;
}

// The last resort when no name fits: the nearest face that has the charset, whatever its family.
// Null only if no face qualifies.
const vl_installed_face* vl_win32_fontinfo::choose_any(int32_t weight, bool italic, int32_t charset,
                                                       int32_t pitch_family) {
  const vl_installed_face* best = nullptr;
  int32_t best_distance = 0;
  for (int32_t i = 0; i < face_count_; ++i) {
    const vl_installed_face* face = faces_[i];
    if (face->family.at(0) == '@') continue;
    if (charset != 1 && !face->has_charset(charset)) continue;
    int32_t distance = style_distance(face, weight, italic);
    // The penalties rank the criteria: pitch (4000), serif (2000), slant (1000), then weight. For
    // an upright fixed-pitch request at 400 without the roman flag, a fixed serif face at 700
    // scores 2000 + 300 = 2300 and a proportional sans face at 400 scores 4000, so the fixed one
    // is taken.
    if (((pitch_family & VL_FIXED_PITCH) != 0) != face->fixed_pitch) distance += 4000;
    // Classes 1 to 5 and 7 are the serif designs; 6 is reserved.
    bool serif = face->family_class >= 1 && face->family_class <= 7 && face->family_class != 6;
    if (((pitch_family & VL_FF_ROMAN) != 0) != serif) distance += 2000;
    if (!best || distance < best_distance) {
      best = face;
      best_distance = distance;
    }
  }
  return best;
}

// The caller owns the handle and gives it back through delete_font. A null face gives null, so
// map_font can pass its result on unchecked.
void* vl_win32_fontinfo::make_handle(const vl_installed_face* face, vl_bytestring_view answered, int32_t charset) {
  if (!face) return nullptr;
  auto* h = vl_new<handle>();
  if (!h) return nullptr;
  h->face = face;
  h->answered = answered;
  // Reports the requested charset only if the face really has it, otherwise the face's first one:
  // a request for 1 on a face with 0 and 238 yields 0.
  h->charset = charset != 1 && face->has_charset(charset) ? charset : face->charsets[0];
  return h;
}

vl_bytestring vl_win32_fontinfo::japanese_choice(vl_bytestring_view name, int32_t weight, int32_t pitch_family) {
  const char* choice;
  if (contains(name, "Gothic") || contains(name, "\x83\x53\x83\x56\x83\x62\x83\x4e")) {
    // The narrower words have to be tested first, since "PGothic" and "UI Gothic" also contain
    // "Gothic" and would end as "MS Gothic".
    if (contains(name, "PGothic") || contains(name, "\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e"))
      choice = "MS PGothic";
    else if (contains(name, "UI Gothic"))
      choice = "MS UI Gothic";
    else if (contains(name, "HGSGothicM") || contains(name, "HGMaruGothicMPRO"))
      choice = "MS PGothic";
    else
      choice = "MS Gothic";
  } else if (contains(name, "Mincho") || contains(name, "\x96\xbe\x92\xa9")) {
    choice = contains(name, "PMincho") || contains(name, "\x82\x6f\x96\xbe\x92\xa9") ? "MS PMincho" : "MS Mincho";
  } else if (equal_no_case(name, "Heiseimin-W3")) {
    choice = "MS Mincho";
  } else if (equal_no_case(name, "Jun101-Light")) {
    choice = "MS Gothic";
  } else {
    // map_font passes the roman flag for charset 128, so from there an unknown name gives "MS
    // PMincho" at any weight.
    choice = (pitch_family & VL_FF_ROMAN) || weight <= 400 ? "MS PMincho" : "MS PGothic";
  }
  return vl_bytestring(vl_bytestring_view(choice));
}

// Matches the family or the PostScript name but returns the family in both cases, because choose
// compares families. Empty when nothing matches.
vl_bytestring vl_win32_fontinfo::find_face_prefix(vl_bytestring_view prefix) {
  vl_lock_guard guard(lock_);
  ensure_scanned();
  for (int32_t i = 0; i < face_count_; ++i)
    if (begins_with(faces_[i]->family, prefix) || begins_with(faces_[i]->postscript_name, prefix)) return faces_[i]->family;
  return vl_bytestring();
}

// Picks a face name for a simplified Chinese request, by words in the name and then by weight.
vl_bytestring vl_win32_fontinfo::chinese_choice(vl_bytestring_view name, int32_t weight, int32_t pitch_family) {
  if (contains(name, "KaiTi") || contains(name, "\xbf\xac")) {
    // The flag says that the search was made, even if it ended in "SimSun", so the faces are
    // searched once until set_font_folders clears it.
    if (!kaiti_found_) {
      kaiti_ = find_face_prefix("KaiTi");
      if (kaiti_.is_empty()) kaiti_ = vl_bytestring_view("SimSun");
      kaiti_found_ = true;
    }
    return kaiti_;
  }
  // Must come before the SimSun test: the byte pattern here ends in the two bytes looked for
  // there, so such a name would be taken for SimSun.
  if (contains(name, "FangSong") || contains(name, "\xb7\xc2\xcb\xce")) {
    if (!fangsong_found_) {
      fangsong_ = find_face_prefix("FangSong");
      if (fangsong_.is_empty()) fangsong_ = vl_bytestring_view("SimSun");
      fangsong_found_ = true;
    }
    return fangsong_;
  }
  if (contains(name, "SimSun") || contains(name, "\xcb\xce")) return vl_bytestring(vl_bytestring_view("SimSun"));
  if (contains(name, "SimHei") || contains(name, "\xba\xda")) return vl_bytestring(vl_bytestring_view("SimHei"));
  // map_font passes pitch 0 for charset 134, so weight alone decides there: 400 gives SimSun, 700
  // gives SimHei.
  return vl_bytestring(vl_bytestring_view((pitch_family & VL_FF_ROMAN) || weight <= 550 ? "SimSun" : "SimHei"));
}

// Tries the requested name first and, for a specific charset, a fallback name typical of it and
// then any face that covers it. exact is set for the standard names and otherwise left as the
// caller passed it. The returned handle is released with delete_font.
void* vl_win32_fontinfo::map_font(int32_t weight, bool italic, int32_t charset, int32_t pitch_family,
                                  const char* face_name, bool& exact) {
  vl_lock_guard guard(lock_);
  ensure_scanned();
  vl_bytestring name(vl_bytestring_view(face_name ? face_name : ""));
  // A standard name also overrides the requested style: "Helvetica-Bold" becomes Arial at 700,
  // upright, whatever weight and slant came in.
  for (const standard_face& s : k_standard_faces) {
    if (!name.equal(vl_bytestring_view(s.requested))) continue;
    name = vl_bytestring_view(s.face);
    weight = s.bold ? 700 : 400;
    italic = s.italic;
    exact = true;
    break;
  }
  // Charsets 0 and 2 are widened to "any", so a face found by name is not refused for lacking
  // them.
  if (charset == 0 || charset == 2) charset = 1;
  if (charset == 128)
    pitch_family = VL_FF_ROMAN;
  else if (charset == 129 || charset == 134 || charset == 136)
    pitch_family = 0;

  vl_bytestring answered;
  const vl_installed_face* chosen = choose(name, weight, italic, charset, pitch_family, answered);
  if (!chosen) {
    chosen = choose_any(weight, italic, charset, pitch_family);
    if (chosen) answered = chosen->family;
  }
  // A face from choose passes, since answered is then the name itself apart from case. One from
  // choose_any has a different family and goes on to the fallback.
  if (chosen && equal_no_case(answered, name)) return make_handle(chosen, answered, charset);
  // Without a specific charset an unrelated face is of no use, so the caller gets null.
  if (charset == 1) return nullptr;

  vl_bytestring fallback;
  switch (charset) {
    case 128: fallback = japanese_choice(name, weight, pitch_family); break;
    case 129: fallback = vl_bytestring_view("Gulim"); break;
    case 134: fallback = chinese_choice(name, weight, pitch_family); break;
    case 136: fallback = vl_bytestring_view(contains(name, "MSung") ? "MingLiU" : "PMingLiU"); break;
    // Other charsets, such as 204, have no typical name; the same name fails again and choose_any
    // supplies a face with that charset.
    default: fallback = name; break;
  }
  chosen = choose(fallback, weight, italic, charset, pitch_family, answered);
  if (!chosen) {
    chosen = choose_any(weight, italic, charset, pitch_family);
    if (chosen) answered = chosen->family;
  }
  return make_handle(chosen, answered, charset);
}

void* vl_win32_fontinfo::get_font(const char*) { return nullptr; }

// Reads from the font file on each call, using the record behind the handle. Any failure, an
// unknown table and an empty table all give 0.
uint32_t vl_win32_fontinfo::get_font_data(void* font, uint32_t table, uint8_t* buffer, uint32_t size) {
  auto* h = static_cast<handle*>(font);
  if (!h || !h->face) return 0;
  const vl_installed_face* face = h->face;
  uint32_t offset = 0;
  uint32_t length = 0;
  if (table == 0) {
    // For a collection the data runs from the member's directory to the end of the file: with 1000
    // bytes and a member at 200, the length is 800.
    offset = face->collection ? face->member_offset : 0;
    if (offset >= face->file_size) return 0;
    length = face->file_size - offset;
  } else if (table == k_tag_ttcf) {
    if (!face->collection) return 0;
    length = face->file_size;
  } else {
    uint8_t header[12];
    uint32_t directory = face->collection ? face->member_offset : 0;
    if (!read_file_part(face->path.c_str(), directory, header, sizeof header)) return 0;
    uint32_t tables = be16(header + 4);
    // The limit keeps the directory allocation at 4096 * 16 = 65536 bytes at most.
    if (tables == 0 || tables > 4096) return 0;
    uint32_t bytes = tables * 16;
    auto* records = static_cast<uint8_t*>(vl_alloc(bytes));
    if (!records) return 0;
    bool ok = read_file_part(face->path.c_str(), directory + 12, records, bytes);
    for (uint32_t i = 0; ok && i < tables; ++i) {
      const uint8_t* r = records + i * 16;
      if (be32(r) != table) continue;
      // Each record is tag, checksum, offset and length. Offsets count from the start of the file
      // even in a collection, so the member's offset is not added.
      offset = be32(r + 8);
      length = be32(r + 12);
      break;
    }
    vl_free(records);
    // length stays 0 when the tag was not found. The range is checked by subtraction because
    // offset + length could wrap: offset 900 and length 200 in a file of 1000 bytes fail, as 200 >
    // 100.
    if (length == 0 || offset > face->file_size || length > face->file_size - offset) return 0;
  }
  if (!buffer) return length;
  // A smaller buffer receives the first bytes only, and the result is the count read, so callers
  // compare it with the size they need.
  uint32_t wanted = size < length ? size : length;
  if (wanted == 0) return 0;
  return read_file_part(face->path.c_str(), offset, buffer, wanted) ? wanted : 0;
}

bool vl_win32_fontinfo::get_face_name(void* font, vl_bytestring& name) {
  auto* h = static_cast<handle*>(font);
  if (!h) return false;
  name = h->answered.left(100);
  return true;
}

bool vl_win32_fontinfo::get_font_charset(void* font, int32_t& charset) {
  auto* h = static_cast<handle*>(font);
  if (!h) return false;
  charset = h->charset;
  return true;
}

void vl_win32_fontinfo::delete_font(void* font) { vl_delete(static_cast<handle*>(font)); }

// ---- charset and face helpers ---------------------------------------------------

int32_t GetNativeCharset() {
  // Translates the ANSI code page into its charset, 936 into 134 for example; pages not listed,
  // such as 1252, give 0.
  switch (vl_get_ansi_codepage()) {
    case 874: return 222;
    case 932: return 128;
    case 936: return 134;
    case 949: return 129;
    case 950: return 136;
    case 1250: return 238;
    case 1251: return 204;
    case 1253: return 161;
    case 1254: return 162;
    case 1255: return 177;
    case 1256: return 178;
    case 1257: return 186;
    case 1258: return 163;
    case 1361: return 130;
    default: return 0;
  }
}

// Guesses the charset needed for a character. Codes below 0x7F are in every charset and give 0;
// beyond them a default other than 1 is returned unexamined, and only 1 leads to the range tests.
int32_t vl_get_charset_of_unicode(uint32_t c, int32_t default_charset) {
  if (c < 0x7F) return 0;
  if (default_charset != 1) return default_charset;
  auto in = [c](uint32_t low, uint32_t high) { return c >= low && c <= high; };
  // Ideographs and their punctuation are shared by several languages, so the code page decides:
  // U+4E2D gives 128 under code page 932, but 134 under 1252, which is not East Asian.
  if (in(0x2E80, 0x2EFF) || in(0x3000, 0x303F) || in(0x3200, 0x33FF) || in(0x3400, 0x4DBF) ||
      in(0x4E00, 0x9FFF) || in(0xF900, 0xFAFF) || in(0xFE30, 0xFE4F)) {
    int32_t native = GetNativeCharset();
    return native == 128 || native == 129 || native == 134 || native == 136 ? native : 134;
  }
  if (in(0x3040, 0x30FF) || in(0x31F0, 0x31FF)) return 128;
  if (in(0x1100, 0x11FF) || in(0x3130, 0x318F) || in(0xAC00, 0xD7AF)) return 129;
  if (in(0x0E00, 0x0E7F)) return 222;
  if (in(0x0370, 0x03FF) || in(0x1F00, 0x1FFF)) return 161;
  if (in(0x0600, 0x06FF) || in(0xFB50, 0xFDFF)) return 178;
  if (in(0x0100, 0x024F)) return 238;
  if (in(0x0400, 0x052F)) return 204;
  if (in(0x0590, 0x05FF)) return 177;
  if (in(0xFE70, 0xFEFF)) return 178;
  if (in(0x1E00, 0x1EFF)) return 163;
  // Codes 0x80 to 0x9F are left out here and fall through to the native charset.
  if (c == 0x7F || in(0xA0, 0xFF)) return 0;
  return GetNativeCharset();
}

namespace {

vl_win32_fontinfo* engine_fontinfo() {
  vl_font_manager* manager = vl_get_font_manager();
  if (!manager || !manager->default_mapper) return nullptr;
  // Null when another kind of accessor is installed; the callers then return their default. The
  // pointer is borrowed.
  return dynamic_cast<vl_win32_fontinfo*>(manager->default_mapper->get_system_font_info());
}

}  // namespace

// Returns the first family in scan order with a face in the charset, or an empty string.
vl_widestring vl_find_face_by_charset(int32_t charset) {
  vl_win32_fontinfo* info = engine_fontinfo();
  if (!info) return vl_widestring();
  for (int32_t i = 0, n = info->face_count(); i < n; ++i) {
    const vl_installed_face* face = info->face_at(i);
    if (face->family.at(0) != '@' && face->has_charset(charset))
      return vl_widestring::from_utf8(face->family.c_str(), face->family.get_length());
  }
  return vl_widestring();
}

bool vl_face_exists(int32_t charset, const vl_widestring& face_name) {
  vl_win32_fontinfo* info = engine_fontinfo();
  if (!info || face_name.is_empty() || face_name.c_str()[0] == u'@') return false;
  vl_bytestring name = face_name.to_utf8();
  bool exact = false;
  void* font = info->map_font(400, false, charset == 0 ? 1 : charset, 0, name.c_str(), exact);
  if (!font) return false;
  vl_bytestring chosen;
  bool same = info->get_face_name(font, chosen) && equal_no_case(chosen, name);
  int32_t got = 0;
  // A handle reports another charset when its face lacks the requested one, so the two are
  // compared. Charsets 0 and 1 mean any and need no check.
  if (same && charset != 0 && charset != 1) same = info->get_font_charset(font, got) && got == charset;
  info->delete_font(font);
  return same;
}

// Changes names only under an East Asian code page and returns them as they are otherwise. The
// PostScript name is name record 6; if it cannot be read, the name the face answers to is used.
vl_widestring vl_get_font_postscript_name(const vl_widestring& face_name) {
  int32_t native = GetNativeCharset();
  if (native != 128 && native != 129 && native != 134 && native != 136) return face_name;
  vl_win32_fontinfo* info = engine_fontinfo();
  if (!info) return face_name;
  vl_bytestring name = face_name.to_utf8();
  bool exact = false;
  // Weight 0 is scored as 400 by style_distance.
  void* font = info->map_font(0, false, native, 0, name.c_str(), exact);
  if (!font) return face_name;
  vl_widestring result;
  uint32_t size = info->get_font_data(font, 0x6E616D65 /* name */, nullptr, 0);
  auto* table = size ? static_cast<uint8_t*>(vl_alloc(size)) : nullptr;
  // The first call measured the table; a different count now means a failed read, and the content
  // is ignored.
  if (table && info->get_font_data(font, 0x6E616D65, table, size) == size) {
    vl_bytestring ps = vl_truetype_name_record(table, size, 6);
    result = vl_widestring::from_utf8(ps.c_str(), ps.get_length());
  }
  vl_free(table);
  if (result.is_empty()) {
    vl_bytestring chosen;
    if (info->get_face_name(font, chosen)) result = vl_widestring::from_utf8(chosen.c_str(), chosen.get_length());
  }
  info->delete_font(font);
  return result;
}

// Works like vl_get_font_postscript_name but reads name record 1, the family, and falls back to
// the name passed in.
vl_widestring vl_get_system_font_face_name(const vl_widestring& family_name) {
  int32_t native = GetNativeCharset();
  if (native != 128 && native != 129 && native != 134 && native != 136) return family_name;
  vl_win32_fontinfo* info = engine_fontinfo();
  if (!info) return family_name;
  vl_bytestring name = family_name.to_utf8();
  bool exact = false;
  void* font = info->map_font(0, false, native, 0, name.c_str(), exact);
  if (!font) return family_name;
  vl_widestring result;
  uint32_t size = info->get_font_data(font, 0x6E616D65 /* name */, nullptr, 0);
  auto* table = size ? static_cast<uint8_t*>(vl_alloc(size)) : nullptr;
  if (table && info->get_font_data(font, 0x6E616D65, table, size) == size) {
    vl_bytestring face = vl_truetype_name_record(table, size, 1);
    result = vl_widestring::from_utf8(face.c_str(), face.get_length());
  }
  vl_free(table);
  info->delete_font(font);
  return result.is_empty() ? family_name : result;
}

// Returns the first record with the wanted id that is Macintosh Roman or Windows Unicode; records
// in other encodings are skipped. The table starts with 6 bytes of header, followed by 12 bytes
// for each record, and the texts lie in a storage area. A damaged table gives an empty string.
vl_bytestring vl_truetype_name_record(const uint8_t* table, uint32_t size, uint32_t name_id) {
  vl_bytestring result;
  if (!table || size < 6) return result;
  uint32_t count = be16(table + 2);
  uint32_t storage = be16(table + 4);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = 6 + i * 12;
    if (at + 12 > size) return result;
    const uint8_t* r = table + at;
    uint32_t platform = be16(r);
    uint32_t encoding = be16(r + 2);
    if (be16(r + 6) != name_id) continue;
    bool mac = platform == 1 && encoding == 0;
    bool windows = platform == 3 && encoding == 1;
    if (!mac && !windows) continue;
    uint32_t length = be16(r + 8);
    // Text offsets count from the storage area: storage 90 and offset 12 give byte 102 of the
    // table.
    uint32_t start = storage + be16(r + 10);
    if (start > size || length > size - start) return result;
    const uint8_t* text = table + start;
    // Macintosh text has one byte for each character and is taken over unconverted.
    if (mac) {
      result = vl_bytestring_view(text, static_cast<int32_t>(length));
      return result;
    }
    // Windows text is big-endian UTF-16, two bytes a unit; an odd last byte is ignored.
    uint32_t units = length / 2;
    if (units == 0) return result;
    auto* wide = static_cast<char16_t*>(vl_alloc_array(units, sizeof(char16_t)));
    if (!wide) return result;
    for (uint32_t u = 0; u < units; ++u) wide[u] = static_cast<char16_t>(be16(text + u * 2));
    vl_string_data* narrow = vl_utf16_to_codepage(vl_get_ansi_codepage(), wide, units);
    if (narrow) {
      result = vl_bytestring_view(narrow->units<char>(), narrow->length);
      // The converted text is held by reference and has to be dropped once the result is set.
      vl_string_data::drop(narrow);
    } else {
      // Characters the code page lacks become "?".
      char* out = result.get_buffer(static_cast<int32_t>(units));
      if (out) {
        for (uint32_t u = 0; u < units; ++u) out[u] = wide[u] < 0x80 ? static_cast<char>(wide[u]) : '?';
        (void)result.release_buffer(static_cast<int32_t>(units));
      }
    }
    vl_free(wide);
    return result;
  }
  return result;
}
