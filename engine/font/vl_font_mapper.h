// Font substitution: choosing, for a font without its own program, a face
// among the installed fonts (through the system font accessor) or among the
// fourteen programs built into the engine.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_lock.h"
#include "engine/font/vl_freetype.h"

class vl_font_manager;
class vl_font_mapper;
struct vl_subst_font;

// Platform side of substitution (slot order is the declaration order).
class vli_systemfont_accessor {
 public:
  virtual ~vli_systemfont_accessor() = default;
  // Deletes the accessor.
  virtual void release() = 0;
  // Reports every installed face with each of its charsets to the mapper.
  virtual bool enum_fonts(vl_font_mapper* mapper) = 0;
  // A font handle for a request, or null; `exact` in: the name was found
  // installed, out: the chosen face answers to the requested name.
  virtual void* map_font(int32_t weight, bool italic, int32_t charset, int32_t pitch_family, const char* face,
                         bool& exact) = 0;
  virtual void* get_font(const char* face) = 0;
  // Table `table` (tag in natural order, 0 the whole font) into `buffer`
  // (null: just the size); the byte count, 0 on error.
  virtual uint32_t get_font_data(void* font, uint32_t table, uint8_t* buffer, uint32_t size) = 0;
  virtual bool get_face_name(void* font, vl_bytestring& name) = 0;
  virtual bool get_font_charset(void* font, int32_t& charset) = 0;
  virtual void delete_font(void* font) = 0;
  virtual void reserved_9(void*) {}
  virtual void reserved_10(void*) {}
};

class vli_fontmapper {
 public:
  virtual ~vli_fontmapper() = default;
  // A face for the request (the record filled), or null. Called under the
  // font manager's lock.
  virtual FT_Face find_substitute_font(vl_bytestring_view name, bool truetype, uint32_t pdf_flags, int32_t weight,
                                       int32_t italic_angle, int32_t code_page, vl_subst_font* subst) = 0;
  virtual void* get_font(vl_bytestring_view face_name) = 0;
};

// Standard (base-14) names: canonical name of an index 0 to 13, and the
// index an alias stands for (compared without regard to case), -1 if none.
const char* vl_standard_font_name(int32_t index);
int32_t vl_find_standard_font(vl_bytestring_view name);
// The standard face (0 to 11) for a font nothing else answers to, by its
// descriptor: fixed pitch (flag 1) Courier, serif (flag 2) Times, otherwise
// Helvetica; bold by ForceBold (flag 0x40000), a weight of 600 or more or
// the words "Bold", "Black", "Heavy" in the name; italic by the Italic flag
// (0x40), a non-zero angle or "Italic", "Oblique" in the name.
int32_t vl_standard_slot_for(vl_bytestring_view name, uint32_t pdf_flags, int32_t weight, int32_t italic_angle);

// Removes blanks, "-" and ","; keeps what follows a "+" that has at least
// one character before it; lowers ASCII letters.
vl_bytestring vl_normalize_font_name(vl_bytestring_view name);

class vl_font_mapper final : public vli_fontmapper {
 public:
  explicit vl_font_mapper(vl_font_manager* manager) : manager_(manager) {}
  // Releases the built-in faces and the accessor, then the lists.
  ~vl_font_mapper() override;

  FT_Face find_substitute_font(vl_bytestring_view name, bool truetype, uint32_t pdf_flags, int32_t weight,
                               int32_t italic_angle, int32_t code_page, vl_subst_font* subst) override;
  void* get_font(vl_bytestring_view face_name) override;

  // Replaces (and releases) the accessor; null leaves the mapper without one.
  void set_system_font_info(vli_systemfont_accessor* accessor);
  vli_systemfont_accessor* get_system_font_info() const { return accessor_; }

  vl_bytestring find_installed_face(vl_bytestring_view normalized_family);
  void add_installed_face(vl_bytestring_view name, int32_t charset);

  // The built-in face of a slot (0 to 13), made on first use; null on failure.
  FT_Face get_builtin_face(int32_t slot);

  const vl_bytestring_array& installed_faces() const { return faces_; }
  int32_t charset_count() const { return charsets_.get_size(); }
  int32_t charset_at(int32_t index) const { return charsets_[index]; }
  const vl_bytestring& charset_face_at(int32_t index) const { return charset_faces_.get_at(index); }

 private:
  void ensure_enumerated();
  vl_critical_section lock_;
  vl_font_manager* manager_;
  vl_bytestring_array faces_;
  bool enumerated_ = false;
  vl_bytestring last_face_;
  vl_array<int32_t> charsets_;
  vl_bytestring_array charset_faces_;
  vli_systemfont_accessor* accessor_ = nullptr;  // owned
  FT_Face builtin_[14] = {};
};
