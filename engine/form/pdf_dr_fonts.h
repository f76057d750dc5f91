// Fonts of a form's default resources ("DR" "Font"): creating the AcroForm
// and its resources, putting a font there under a fresh resource name, and
// finding fonts by dictionary, resource name or base name. The AcroForm is
// passed by reference: a missing one is created and handed back.
#pragma once

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class pdf_document;
struct pdf_font;
struct pdf_object_dictionary;

// Creates a missing AcroForm (indirect, referred to by the catalog), a
// missing "DR" with a default font, and a missing "DA". native_charset is
// the system's character set (GetNativeCharset()).
void pdf_init_form_dict(pdf_object_dictionary*& acroform, pdf_document* document, int32_t native_charset);

// The resource name under which the font stands in DR ("name" is the wanted
// prefix in, the name used out); false when nothing could be put there. With
// no name or the font's base name wanted, a DR font of the same program and
// encoding is reused.
bool pdf_add_font_to_dr(pdf_document* document, pdf_object_dictionary*& acroform, pdf_font* font,
                        vl_bytestring& name, int32_t native_charset);

// The AcroForm's "DR" "Font", both made when missing (dr_out, when given,
// gets "DR"); null when no memory.
pdf_object_dictionary* pdf_make_dr_fonts(pdf_object_dictionary* acroform, pdf_object_dictionary** dr_out = nullptr);

// The key of the font in DR: its own dictionary, or one of the same kind,
// base font, encoding and font program.
bool pdf_find_font_in_dr(const pdf_object_dictionary* acroform, const pdf_font* font, vl_bytestring& name);
pdf_font* pdf_get_form_font_by_name(const vl_bytestring& name, const pdf_object_dictionary* acroform,
                                    pdf_document* document);
bool pdf_find_form_font_by_base_name(const pdf_object_dictionary* acroform, pdf_document* document,
                                     const vl_bytestring& base_name, pdf_font*& font, vl_bytestring& name);

// The first DR font whose substitute face has the charset, with its key.
pdf_font* pdf_find_form_font_by_charset(const pdf_object_dictionary* acroform, pdf_document* document, int32_t charset,
                                        vl_bytestring& name);
// A DR font for the charset (by charset, then by the charset's face name),
// else the native font added to DR under a new name; null when none.
pdf_font* pdf_get_native_form_font(pdf_object_dictionary*& acroform, pdf_document* document, int32_t charset,
                                   vl_bytestring& name, int32_t native_charset);

// A font that shows every character of text at or above U+0080 that no
// charset's form font has (U+20A3, for one): a DR font that already shows
// them, else an installed face whose character map has them all, added as
// a TrueType font whose encoding places them from code 128 on by glyph
// name, and put into DR. Null when no face has them all (at most 128).
pdf_font* pdf_get_covering_form_font(pdf_object_dictionary*& acroform, pdf_document* document,
                                     const vl_widestring& text, vl_bytestring& name, int32_t native_charset);

// A name in PDF name syntax (without the solidus): bytes at or above 0x80,
// white space, delimiters and "#" as "#" and two upper-case hex digits.
vl_bytestring pdf_encode_name_syntax(vl_bytestring_view name);
