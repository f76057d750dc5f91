// Composite fonts a document adds with their font program: a Type0 font
// under "Identity-H" whose CIDFontType2 descendant embeds a reduced copy of
// an installed TrueType face (vl_truetype_subset). Character codes are the
// face's glyph ids ("CIDToGIDMap" "Identity"), two bytes each, so every
// character the face has can be written, those beyond the basic plane
// included; "W" holds the advances and a "ToUnicode" map gives the text back.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_bytestring.h"

class pdf_document;
struct pdf_object_dictionary;
struct vl_installed_face;

// The base name such a font of the face carries after its six-letter tag.
vl_bytestring pdf_embedded_font_face_name(const vl_installed_face& face);

// The font dictionary (added to the document with its descendant,
// descriptor, program and map) for the characters of code_points the face
// has; null when it has none of them or on any failure.
pdf_object_dictionary* pdf_make_embedded_cid_font(pdf_document* document, const vl_installed_face& face,
                                                  const vl_array<uint32_t>& code_points);
