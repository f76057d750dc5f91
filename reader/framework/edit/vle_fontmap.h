// The edit engine's font map: an ordered list of fonts (font object,
// resource name, character set, the name asked for) that the edit engine's
// layout addresses by index. Index 0 is the text font; fonts for characters
// the earlier ones cannot show are added on demand. Fonts are objects of the
// map's document (it owns and caches them); the map only refers to them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "engine/form/pdf_vt_fontmap.h"

class pdf_document;
struct pdf_font;

class CVLE_FontMap : public pdfi_vt_fontmapper {
 public:
  // Windows character sets the map passes on to the font layer.
  static constexpr int32_t charset_ansi = 0;
  static constexpr int32_t charset_default = 1;  // the system's own
  static constexpr int32_t charset_symbol = 2;

  explicit CVLE_FontMap(pdf_document* document = nullptr);
  ~CVLE_FontMap() override;
  CVLE_FontMap(const CVLE_FontMap&) = delete;
  CVLE_FontMap& operator=(const CVLE_FontMap&) = delete;

  // pdfi_vt_fontmapper: the font and resource name of an index; null and
  // empty for an index outside the list.
  pdf_font* get_font(int32_t font_index) override;
  void get_font_alias(vl_bytestring& out, int32_t font_index) override;

  int32_t GetFontCount() const { return static_cast<int32_t>(fonts_.size()); }
  int32_t GetCharset(int32_t font_index) const;
  vl_bytestring GetFontName(int32_t font_index) const;

  // The index of the font of that name (the name asked for, the resource
  // name or the base font), adding it when the map has none; "Helvetica"
  // when the name is empty. -1 when no font could be made.
  virtual int32_t FindFontIndex(const vl_bytestring& name);
  // The index of a font of that name and character set, made when the map
  // has none: a standard font for the 14 standard names, else an installed
  // face. flags (pitch and family) are kept for callers; installed faces
  // are chosen by name and character set here. -1 on failure.
  int32_t AddFont(const vl_bytestring& name, int32_t charset, uint32_t flags);
  // The first font (the preferred one first) that has a glyph code for the
  // character; when none has, a font of the character's character set is
  // added once per character set. -1 when no font shows it.
  // A character beyond the basic plane is looked up as its code point.
  int32_t GetWordFontIndex(char32_t ch, int32_t charset, int32_t preferred_font_index);

  // Empties the lists (the document keeps the font objects).
  void Clear();

  virtual pdf_document* GetDocument() { return document_; }
  // The resource name of the font in the "DR" "Font" of the document's
  // "AcroForm"; false without document, font or AcroForm, or when absent.
  virtual bool FindFontInDR(pdf_font* font, vl_bytestring& name);
  // Puts the font there under a fresh name; false when it cannot.
  virtual bool AddFontToDR(pdf_font* font, vl_bytestring& name);

  // One of the 14 standard font names.
  static bool IsStandardFont(vl_bytestring_view name);
  // A standard-14 font object in the document ("ZapfDingbats" without the
  // predefined encoding table); null for other names.
  static pdf_font* AddStandardFont(pdf_document* document, vl_bytestring_view name);
  // A font object for an installed face; an empty name takes the default
  // face of the character set, character set 1 the system's own.
  static pdf_font* AddSystemFont(pdf_document* document, vl_bytestring_view name, int32_t charset);

 protected:
  // Appends a font under its resource name; the index, or -1.
  int32_t AddFontEntry(pdf_font* font, const vl_bytestring& alias, int32_t charset, const vl_bytestring& name);
  // Called for every font that enters the list.
  virtual void OnFontAdded(int32_t font_index) {}

 private:
  struct entry {
    pdf_font* font = nullptr;
    vl_bytestring alias;
    vl_bytestring name;
    int32_t charset = 0;
  };
  vl_bytestring unique_alias(const vl_bytestring& base) const;

  pdf_document* document_;
  std::vector<entry> fonts_;
  // Character sets already searched for a fallback face, so a character no
  // installed face shows is not searched for again and again.
  std::vector<int32_t> charsets_tried_;
  // Characters no installed face shows, so the faces are not scanned again.
  std::vector<char32_t> uncovered_;
  // Off while a sample text is looked up: what no character set's face
  // shows then gets one covering face for all of it, not one per character.
  bool covering_search_ = true;

 protected:
  // For the characters of text that no font of the map shows: one installed
  // face that shows them all, added to the map (the engine's rule for saved
  // appearances). Then every character (a surrogate pair is one) goes
  // through GetWordFontIndex.
  void CoverSample(const char16_t* text);
};
