// The installed fonts: an accessor that scans font folders with FreeType
// (no fontconfig), records each face's family, style, weight, pitch, family
// class and GDI charsets, and chooses faces for requests the way the
// Windows font mapper does, with Linux stand-ins answering to the Windows
// face names. Also the charset and face helpers of the form layers.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_lock.h"
#include "engine/base/vl_widestring.h"
#include "engine/font/vl_font_mapper.h"

// Pitch and family bits.
enum : int32_t {
  VL_FIXED_PITCH = 1,
  VL_FF_ROMAN = 0x10,
  VL_FF_SCRIPT = 0x40,
};

// One installed face, as the scan found it.
struct vl_installed_face {
  vl_bytestring path;
  int32_t face_index = 0;     // member of a collection
  uint32_t member_offset = 0; // offset of its table directory (collections)
  uint32_t file_size = 0;
  bool collection = false;
  vl_bytestring family;
  vl_bytestring style;
  vl_bytestring postscript_name;
  int32_t weight = 400;
  bool italic = false;
  bool fixed_pitch = false;
  int32_t family_class = 0;  // OS/2 sFamilyClass high byte
  int32_t charsets[24] = {};
  int32_t charset_count = 0;
  bool has_charset(int32_t charset) const;
};

// Sets the font folders of accessors made from now on: a list separated by
// ':'; null or "" returns to the defaults (the system's and the local
// system's share/fonts, $XDG_DATA_HOME/fonts or ~/.local/share/fonts, ~/.fonts).
void vl_set_default_font_folders(const char* folders);

class vl_win32_fontinfo final : public vli_systemfont_accessor {
 public:
  vl_win32_fontinfo();
  ~vl_win32_fontinfo() override;

  void release() override;
  bool enum_fonts(vl_font_mapper* mapper) override;
  void* map_font(int32_t weight, bool italic, int32_t charset, int32_t pitch_family, const char* face,
                 bool& exact) override;
  void* get_font(const char* face) override;
  uint32_t get_font_data(void* font, uint32_t table, uint8_t* buffer, uint32_t size) override;
  bool get_face_name(void* font, vl_bytestring& name) override;
  bool get_font_charset(void* font, int32_t& charset) override;
  void delete_font(void* font) override;

  // Replaces the folder list (':' separated) and forgets an earlier scan.
  void set_font_folders(const char* folders);
  // The enumeration callback: one face name with one charset, recorded into
  // the mapper of the latest enum_fonts.
  void on_enum_face(vl_bytestring_view name, int32_t charset, bool truetype, const uint8_t* first_bytes,
                    uint32_t first_count);
  // The first installed face whose name or PostScript name begins with `prefix`.
  vl_bytestring find_face_prefix(vl_bytestring_view prefix);

  // The scanned faces (scans on first use).
  int32_t face_count();
  const vl_installed_face* face_at(int32_t index);

 private:
  struct handle;
  void ensure_scanned();
  void scan_folder(const char* folder, int32_t depth);
  void scan_file(const char* path);
  const vl_installed_face* choose(vl_bytestring_view family, int32_t weight, bool italic, int32_t charset,
                                  int32_t pitch_family, vl_bytestring& answered);
  const vl_installed_face* choose_any(int32_t weight, bool italic, int32_t charset, int32_t pitch_family);
  void* make_handle(const vl_installed_face* face, vl_bytestring_view answered, int32_t charset);
  vl_bytestring japanese_choice(vl_bytestring_view name, int32_t weight, int32_t pitch_family);
  vl_bytestring chinese_choice(vl_bytestring_view name, int32_t weight, int32_t pitch_family);

  vl_critical_section lock_;
  vl_bytestring folders_;
  bool scanned_ = false;
  vl_installed_face** faces_ = nullptr;
  int32_t face_count_ = 0;
  int32_t face_capacity_ = 0;
  vl_font_mapper* mapper_ = nullptr;
  vl_bytestring last_enumerated_;
  vl_bytestring kaiti_;
  vl_bytestring fangsong_;
  bool kaiti_found_ = false;
  bool fangsong_found_ = false;
};

// The GDI charset of the process's ANSI code page.
int32_t GetNativeCharset();
// The charset to use for a character.
int32_t vl_get_charset_of_unicode(uint32_t character, int32_t default_charset);
// The first installed face of a charset whose name does not begin with "@".
vl_widestring vl_find_face_by_charset(int32_t charset);
bool vl_face_exists(int32_t charset, const vl_widestring& face_name);
vl_widestring vl_get_font_postscript_name(const vl_widestring& face_name);
// The face (family) name the system font of the family reports in its
// "name" table on East Asian systems (character sets 128, 129, 134, 136);
// the family name unchanged elsewhere or when the font has no such entry.
vl_widestring vl_get_system_font_face_name(const vl_widestring& family_name);
// The string of the first record with `name_id` in a "name" table (Macintosh
// Roman as bytes, Windows Unicode converted to the ANSI code page); empty
// when there is none or the table is malformed.
vl_bytestring vl_truetype_name_record(const uint8_t* table, uint32_t size, uint32_t name_id);
