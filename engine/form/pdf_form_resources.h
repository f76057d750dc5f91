// Resource names and standard fonts of a form's default resources ("DR").
// The form's own accessors forward here.
#pragma once

#include "engine/base/vl_bytestring.h"

class pdf_document;
struct pdf_font;
struct pdf_object_dictionary;

// Prefix of generated font resource names when none is given.
inline constexpr const char* pdf_default_font_name_prefix = "ZiTi";

// A key not yet in the resource dictionary's "Font" sub-dictionary, made
// from the prefix: its first four characters (digits of the position fill a
// shorter one), then every second remaining character, then position digits.
vl_bytestring pdf_generate_new_resource_name(const pdf_object_dictionary* resources, const vl_bytestring& prefix);

// The AcroForm's own "DA"; empty without AcroForm or "DA".
vl_bytestring pdf_get_form_default_appearance(const pdf_object_dictionary* acroform);

// A standard font for a form: "ZapfDingbats" without an encoding table, any
// other with WinAnsiEncoding. Null for an empty name or no document.
pdf_font* pdf_add_standard_form_font(const char* name, pdf_document* document);

struct pdf_logfont;

// Whether an installed TrueType face answers to the record's face name (any
// face of the record's charset when the name is empty); faces whose names
// begin with "@" never do. On success the record names the face found.
bool find_installed_font(pdf_logfont& record);

// The face for a charset: "Helvetica" for 0 (record untouched); else the
// charset's preferred face, then "Arial Unicode MS", "Microsoft Sans Serif"
// and any face of the charset. Empty when none is installed.
vl_bytestring get_native_font_face(int32_t charset, pdf_logfont& record);

// The font for a charset added to the document, or null.
pdf_font* pdf_add_native_font(int32_t charset, pdf_document* document);

// An installed font by face name for a charset (1: the native one), or null.
pdf_font* pdf_add_font_by_face_name(const vl_bytestring& face, pdf_document* document, int32_t charset);
