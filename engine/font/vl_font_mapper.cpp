#include "engine/font/vl_font_mapper.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/font/vl_builtin_fonts.h"
#include "engine/font/vl_font.h"
#include "engine/font/vl_font_manager.h"
#include "engine/font/vl_systemfont.h"

namespace {

constexpr const char* k_standard_names[14] = {
    "Courier",   "Courier-Bold",      "Courier-BoldOblique",   "Courier-Oblique",
    "Helvetica", "Helvetica-Bold",    "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Times-Roman", "Times-Bold",      "Times-BoldItalic",      "Times-Italic",
    "Symbol",    "ZapfDingbats"};

struct alias {
  const char* name;
  int32_t index;
};

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

constexpr int compare_no_case(const char* a, int32_t a_length, const char* b, int32_t b_length) {
  for (int32_t i = 0; i < a_length && i < b_length; ++i) {
    char x = lower(a[i]);
    char y = lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a_length == b_length ? 0 : (a_length < b_length ? -1 : 1);
}

constexpr int32_t length_of(const char* s) {
  int32_t n = 0;
  while (s[n]) ++n;
  return n;
}

constexpr std::array<alias, 88> k_aliases_unsorted = {{
    {"Courier", 0}, {"CourierNew", 0}, {"CourierNewPSMT", 0}, {"CourierStd", 0},
    {"Courier,Bold", 1}, {"Courier-Bold", 1}, {"CourierBold", 1}, {"CourierNew,Bold", 1}, {"CourierNew-Bold", 1},
    {"CourierNewBold", 1}, {"CourierNewPS-BoldMT", 1}, {"CourierStd-Bold", 1},
    {"Courier,BoldItalic", 2}, {"Courier-BoldOblique", 2}, {"CourierBoldItalic", 2}, {"CourierNew,BoldItalic", 2},
    {"CourierNew-BoldItalic", 2}, {"CourierNewBoldItalic", 2}, {"CourierNewPS-BoldItalicMT", 2},
    {"CourierStd-BoldOblique", 2},
    {"Courier,Italic", 3}, {"Courier-Oblique", 3}, {"CourierItalic", 3}, {"CourierNew,Italic", 3},
    {"CourierNew-Italic", 3}, {"CourierNewItalic", 3}, {"CourierNewPS-ItalicMT", 3}, {"CourierStd-Oblique", 3},
    {"Arial", 4}, {"ArialMT", 4}, {"Helvetica", 4},
    {"Arial,Bold", 5}, {"Arial-Bold", 5}, {"Arial-BoldMT", 5}, {"ArialBold", 5}, {"ArialMT,Bold", 5},
    {"Helvetica,Bold", 5}, {"Helvetica-Bold", 5}, {"HelveticaBold", 5},
    {"Arial,BoldItalic", 6}, {"Arial-BoldItalic", 6}, {"Arial-BoldItalicMT", 6}, {"ArialBoldItalic", 6},
    {"ArialMT,BoldItalic", 6}, {"Helvetica,BoldItalic", 6}, {"Helvetica-BoldItalic", 6},
    {"Helvetica-BoldOblique", 6}, {"HelveticaBoldItalic", 6},
    {"Arial,Italic", 7}, {"Arial-Italic", 7}, {"Arial-ItalicMT", 7}, {"ArialItalic", 7}, {"ArialMT,Italic", 7},
    {"Helvetica,Italic", 7}, {"Helvetica-Italic", 7}, {"Helvetica-Oblique", 7}, {"HelveticaItalic", 7},
    {"Times-Roman", 8}, {"TimesNewRoman", 8}, {"TimesNewRomanPS", 8}, {"TimesNewRomanPSMT", 8},
    {"Times-Bold", 9}, {"TimesBold", 9}, {"TimesNewRoman,Bold", 9}, {"TimesNewRoman-Bold", 9},
    {"TimesNewRomanBold", 9}, {"TimesNewRomanPS-Bold", 9}, {"TimesNewRomanPS-BoldMT", 9},
    {"TimesNewRomanPSMT,Bold", 9},
    {"Times-BoldItalic", 10}, {"TimesBoldItalic", 10}, {"TimesNewRoman,BoldItalic", 10},
    {"TimesNewRoman-BoldItalic", 10}, {"TimesNewRomanBoldItalic", 10}, {"TimesNewRomanPS-BoldItalic", 10},
    {"TimesNewRomanPS-BoldItalicMT", 10}, {"TimesNewRomanPSMT,BoldItalic", 10},
    {"Times-Italic", 11}, {"TimesItalic", 11}, {"TimesNewRoman,Italic", 11}, {"TimesNewRoman-Italic", 11},
    {"TimesNewRomanItalic", 11}, {"TimesNewRomanPS-Italic", 11}, {"TimesNewRomanPS-ItalicMT", 11},
    {"TimesNewRomanPSMT,Italic", 11},
    {"Symbol", 12}, {"SymbolMT", 12},
    {"ZapfDingbats", 13},
}};

// Sorted for the binary search, comparing without regard to case.
constexpr std::array<alias, 88> k_aliases = [] {
  std::array<alias, 88> sorted = k_aliases_unsorted;
  std::sort(sorted.begin(), sorted.end(), [](const alias& a, const alias& b) {
    return compare_no_case(a.name, length_of(a.name), b.name, length_of(b.name)) < 0;
  });
  return sorted;
}();

bool is(vl_bytestring_view a, const char* b) { return a == vl_bytestring_view(b); }

}  // namespace

const char* vl_standard_font_name(int32_t index) { return index >= 0 && index < 14 ? k_standard_names[index] : nullptr; }

int32_t vl_find_standard_font(vl_bytestring_view name) {
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(k_aliases.size()) - 1;
  while (low <= high) {
    int32_t mid = (low + high) / 2;
    int c = compare_no_case(name.data(), name.get_length(), k_aliases[mid].name, length_of(k_aliases[mid].name));
    if (c == 0) return k_aliases[mid].index;
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return -1;
}

int32_t vl_standard_slot_for(vl_bytestring_view name, uint32_t pdf_flags, int32_t weight, int32_t italic_angle) {
  auto has = [&](const char* word) {
    const int32_t n = length_of(word);
    for (int32_t at = 0; at + n <= name.get_length(); ++at)
      if (compare_no_case(name.data() + at, n, word, n) == 0) return true;
    return false;
  };
  const int32_t base = (pdf_flags & 0x1) ? 0 : (pdf_flags & 0x2) ? 8 : 4;
  const bool bold = (pdf_flags & 0x40000) || weight >= 600 || has("Bold") || has("Black") || has("Heavy");
  const bool italic = (pdf_flags & 0x40) || italic_angle != 0 || has("Italic") || has("Oblique");
  return base + (bold ? (italic ? 2 : 1) : (italic ? 3 : 0));
}

vl_bytestring vl_normalize_font_name(vl_bytestring_view name) {
  const char* p = name.data();
  int32_t n = name.get_length();
  // Subset tags: "ABCDEF+Name" keeps Name.
  for (int32_t i = 1; i < n; ++i)
    if (p[i] == '+') {
      p += i + 1;
      n -= i + 1;
      break;
    }
  vl_bytestring out;
  char* buffer = n > 0 ? out.get_buffer(n) : nullptr;
  if (!buffer) return out;
  int32_t written = 0;
  for (int32_t i = 0; i < n; ++i) {
    char c = p[i];
    if (c == ' ' || c == '-' || c == ',') continue;
    buffer[written++] = lower(c);
  }
  (void)out.release_buffer(written);
  return out;
}

vl_font_mapper::~vl_font_mapper() {
  for (FT_Face& face : builtin_) {
    vl_ft_done_face(face);
    face = nullptr;
  }
  if (accessor_) accessor_->release();
  accessor_ = nullptr;
}

void vl_font_mapper::set_system_font_info(vli_systemfont_accessor* accessor) {
  vl_lock_guard guard(lock_);
  if (accessor_ && accessor_ != accessor) accessor_->release();
  accessor_ = accessor;
  enumerated_ = false;
  faces_.remove_all();
  charsets_.remove_all();
  charset_faces_.remove_all();
  last_face_.release();
}

void* vl_font_mapper::get_font(vl_bytestring_view face_name) {
  if (!accessor_) return nullptr;
  vl_bytestring name(face_name);
  return accessor_->get_font(name.c_str());
}

FT_Face vl_font_mapper::get_builtin_face(int32_t slot) {
  if (slot < 0 || slot >= 14) return nullptr;
  vl_lock_guard guard(lock_);
  if (!builtin_[slot]) {
    const vl_builtin_font* program = vl_builtin_font_program(slot);
    if (program && manager_) builtin_[slot] = manager_->load_memory_face(program->data, program->size, 0);
  }
  return builtin_[slot];
}

void vl_font_mapper::ensure_enumerated() {
  vl_lock_guard guard(lock_);
  if (enumerated_ || !accessor_) return;
  enumerated_ = true;
  accessor_->enum_fonts(this);
}

vl_bytestring vl_font_mapper::find_installed_face(vl_bytestring_view normalized_family) {
  for (int32_t i = faces_.get_size() - 1; i >= 0; --i) {
    if (!vl_normalize_font_name(faces_[i]).equal(normalized_family)) continue;
    if (faces_[i].at(0) == ' ') return faces_[i + 1];
    return faces_[i];
  }
  return vl_bytestring();
}

void vl_font_mapper::add_installed_face(vl_bytestring_view name, int32_t charset) {
  bool known = false;
  for (int32_t i = 0; i < charsets_.get_size() && !known; ++i) known = charsets_[i] == charset;
  if (!known && charsets_.add(charset)) {
    if (!charset_faces_.add(vl_bytestring(name))) charsets_.remove_at(charsets_.get_size() - 1);
  }
  if (last_face_.equal(name)) return;
  bool high = false;
  for (int32_t i = 0; i < name.get_length() && !high; ++i) high = name.at(i) > 128;
  if (high && accessor_) {
    vl_bytestring zname(name);
    void* font = accessor_->get_font(zname.c_str());
    if (!font) {
      bool exact = false;
      font = accessor_->map_font(0, false, 1, 0, zname.c_str(), exact);
    }
    if (font) {
      uint32_t size = accessor_->get_font_data(font, 0x6E616D65 /* name */, nullptr, 0);
      auto* table = size ? static_cast<uint8_t*>(vl_alloc(size)) : nullptr;
      if (table && accessor_->get_font_data(font, 0x6E616D65, table, size) == size) {
        vl_bytestring entry(vl_bytestring_view(" "));
        entry += vl_truetype_name_record(table, size, 6).view();
        if (!faces_.add(entry)) {
          // Without the entry the face still counts under its own name.
        }
      }
      vl_free(table);
      accessor_->delete_font(font);
    }
  }
  if (faces_.add(vl_bytestring(name))) last_face_ = name;
}

FT_Face vl_font_mapper::find_substitute_font(vl_bytestring_view base_name, bool truetype, uint32_t pdf_flags,
                                             int32_t given_weight, int32_t given_angle, int32_t code_page,
                                             vl_subst_font* subst) {
  if (!subst) return nullptr;
  vl_bytestring working(base_name);
  if (truetype) {
    if (working.at(0) == '@') working = working.right(working.get_length() - 1);
    int32_t canonical = vl_find_standard_font(working);
    if (canonical >= 0) working = vl_bytestring_view(k_standard_names[canonical]);
  } else if (is(working, "Symbol") || is(working, "ZapfDingbats")) {
    bool symbol = is(working, "Symbol");
    subst->family = vl_bytestring_view(symbol ? "StandardSymL" : "Dingbats");
    subst->charset = 2;
    return get_builtin_face(symbol ? 12 : 13);
  }

  int32_t standard = 12;
  for (int32_t i = 0; i < 12; ++i)
    if (is(working, k_standard_names[i])) {
      standard = i;
      break;
    }

  vl_bytestring family;
  bool bold = false;
  bool italic = false;
  int32_t pitch_family = 0;
  if (standard < 12) {
    family = working;
    bold = standard % 4 == 1 || standard % 4 == 2;
    italic = standard % 4 == 2 || standard % 4 == 3;
    pitch_family = standard < 4 ? 1 : standard >= 8 ? 0x10 : 0;
  } else {
    int32_t cut = working.find(",");
    if (cut < 0) cut = working.find("-");
    family = working;
    if (cut >= 0) {
      vl_bytestring style = working.mid(cut + 1, working.get_length() - cut - 1);
      bool known = true;
      if (is(style, "Bold")) {
        bold = true;
      } else if (is(style, "BoldItalic")) {
        bold = italic = true;
      } else if (is(style, "Italic")) {
        italic = true;
      } else if (!is(style, "Regular") && !is(style, "Reg")) {
        known = false;
      }
      if (known) family = working.left(cut);
    }
    if (pdf_flags & 0x1) pitch_family |= 1;
    if (pdf_flags & 0x2) pitch_family |= 0x10;
    if (pdf_flags & 0x8) pitch_family |= 0x40;
    if (pdf_flags & 0x40000) bold = true;
  }
  int32_t weight = given_weight ? given_weight : (bold ? 700 : 400);
  int32_t italic_angle = given_angle;

  int32_t charset;
  switch (code_page) {
    case 0: charset = standard == 12 && (pdf_flags & 0x4) ? 2 : 0; break;
    case 932: charset = 128; break;
    case 936: charset = 134; break;
    case 949: charset = 129; break;
    case 950: charset = 136; break;
    default: charset = 1; break;
  }

  FT_Face face = nullptr;
  void* font = nullptr;
  auto builtin_or_none = [&]() { return standard < 12 ? get_builtin_face(standard) : nullptr; };
  if (!accessor_) {
    face = builtin_or_none();
  } else {
    ensure_enumerated();
    vl_bytestring found = find_installed_face(vl_normalize_font_name(family));
    bool have_found = !found.is_empty();
    if (have_found || standard < 12) {
      subst->flags |= VL_SUBST_EXACT;
      if (have_found) family = found;
      italic_angle = 0;
      weight = bold ? 700 : 400;
    } else if (pdf_flags & 0x40) {
      italic = true;
    }
    bool exact = have_found;
    font = accessor_->map_font(weight, italic, charset, pitch_family, family.c_str(), exact);
    if (exact) subst->flags |= VL_SUBST_EXACT;
    if (!font) {
      if (have_found) {
        font = accessor_->get_font(family.c_str());
        if (!font) face = builtin_or_none();
      } else if (charset == 2) {
        subst->flags |= VL_SUBST_NONSYMBOLIC;
        return find_substitute_font(family, truetype, pdf_flags & ~0x4u, given_weight, given_angle, 0, subst);
      } else if (charset == 0) {
        face = builtin_or_none();
      } else {
        for (int32_t i = 0; i < charsets_.get_size(); ++i)
          if (charsets_[i] == charset) {
            font = accessor_->get_font(charset_faces_[i].c_str());
            break;
          }
      }
    }
  }

  if (font) {
    vl_bytestring chosen;
    if (accessor_->get_face_name(font, chosen) && !chosen.is_empty()) working = chosen;
    if (charset == 1) (void)accessor_->get_font_charset(font, charset);
    uint32_t collection_size = accessor_->get_font_data(font, 0x74746366 /* ttcf */, nullptr, 0);
    uint32_t font_size = accessor_->get_font_data(font, 0, nullptr, 0);
    if (collection_size && font_size && font_size <= collection_size) {
      uint8_t head[1024] = {};
      uint32_t got = accessor_->get_font_data(font, 0x74746366, head, sizeof head);
      uint32_t checksum = 0;
      for (int i = 0; i < 256; ++i)
        checksum += static_cast<uint32_t>(head[i * 4]) << 24 | static_cast<uint32_t>(head[i * 4 + 1]) << 16 |
                    static_cast<uint32_t>(head[i * 4 + 2]) << 8 | head[i * 4 + 3];
      if (got) {
        char key[32];
        std::snprintf(key, sizeof key, "%d:%d", static_cast<int>(collection_size), static_cast<int>(checksum));
        uint32_t member_offset = collection_size - font_size;
        vl_lock_guard guard(manager_->lock);
        bool cached = false;
        face = manager_->find_cached_collection(vl_bytestring_view(key), member_offset, cached);
        if (!cached) {
          auto* data = static_cast<uint8_t*>(vl_alloc(collection_size));
          if (data && accessor_->get_font_data(font, 0x74746366, data, collection_size) == collection_size) {
            face = manager_->add_cached_collection(vl_bytestring_view(key), data, collection_size, member_offset);
          } else {
            vl_free(data);
          }
        }
      }
    } else if (font_size) {
      int32_t cache_weight = bold ? 700 : 400;
      const uint8_t* data = nullptr;
      face = manager_->find_cached_face(working, cache_weight, italic, data);
      if (!face) {
        auto* bytes = static_cast<uint8_t*>(vl_alloc(font_size));
        if (bytes && accessor_->get_font_data(font, 0, bytes, font_size) == font_size) {
          face = manager_->add_cached_face(working, cache_weight, italic, bytes, font_size);
        } else {
          vl_free(bytes);
        }
      }
    }
    accessor_->delete_font(font);
  }

  if (face) {
    subst->family = working;
    subst->charset = charset;
    if (bold && !(face->style_flags & FT_STYLE_FLAG_BOLD)) subst->weight = 700;
    if (italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC)) {
      if (italic_angle == 0)
        subst->italic_angle = -12;
      else if (std::abs(italic_angle) < 5)
        subst->italic_angle = 0;
      else
        subst->italic_angle = italic_angle;
    }
  }
  return face;
}
