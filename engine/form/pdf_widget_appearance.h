// Normal appearances of text, combo-box and list-box widgets, generated
// without any window: background and border by style, and the field's value
// laid out with the variable text in the field's font. Check boxes and radio
// buttons only take over their parent's "AS"; push buttons are left alone.
#pragma once

#include <cstdint>

class pdf_document;
class pdf_interform;
struct pdf_object_dictionary;

// Field kinds of pdf_generate_vt_appearance.
inline constexpr int32_t pdf_vt_appearance_text = 0;
inline constexpr int32_t pdf_vt_appearance_combo = 1;
inline constexpr int32_t pdf_vt_appearance_list = 2;

// True when a stream was written. form may be null (then shared streams are
// not detected and reviewer marks are not shown).
bool pdf_generate_widget_appearance(pdf_object_dictionary* widget, pdf_document* document, pdf_interform* form);

// The written "AP" "N" stream's dictionary, or null when nothing was written
// (no AcroForm, no default appearance, no usable font).
pdf_object_dictionary* pdf_generate_vt_appearance(pdf_document* document, pdf_interform* form,
                                                  pdf_object_dictionary* widget, int32_t kind);
