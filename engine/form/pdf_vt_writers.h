// Page-content writers of generated widget appearances: the text operators
// of laid-out variable text, border operators by style, and the readers of
// default-appearance colours, colour arrays and shared appearance streams.
// Numbers are written "%f", exactly zero as "0".
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/widgets/pdw_color.h"

class pdf_interform;
class vl_binary_buf;
class pdf_vt_iterator;
class pdfi_vt_fontmapper;
struct pdf_vt_range;
struct pdf_object_array;
struct pdf_object_dictionary;

// "n1 n2 ... literal" as one row of page content.
void pdf_append_number_row(vl_binary_buf& out, std::initializer_list<float> numbers, const char* literal);
void pdf_append_bytes(vl_binary_buf& out, const vl_bytestring& bytes);

// The font-select operator of a map's font index; empty without map, name
// or a positive size.
vl_bytestring pdf_vt_font_select_stream(pdfi_vt_fontmapper* map, int32_t font_index, float size);

// The bytes that show one character (a code point) in the map's font of the index. A
// substitute char (not 0) is written as its low byte, and so is every char
// in "Symbol" and "ZapfDingbats"; a char the font has no code for gives
// nothing.
vl_bytestring pdf_vt_get_word_string(pdfi_vt_fontmapper* map, int32_t font_index, char32_t ch,
                                     char16_t substitute_char);

// The text-showing operators of the iterator's text (without BT/ET), moved
// by offset. Continuous mode writes one string per run of a line in one
// font; otherwise (comb fields) each character is positioned on its own.
// With a range only the characters after range->begin up to range->end are
// written. A character spacing other than 0 or a horizontal scale other than
// 100 in the layout gives "Tc" and "Tz" before the first "Tj".
vl_bytestring pdf_generate_vt_text_stream(pdfi_vt_fontmapper* map, pdf_vt_iterator* iterator,
                                          const vl_float_point& offset, bool continuous, char16_t substitute_char,
                                          const pdf_vt_range* range = nullptr);

// Border operators of rect (CPDW_CoreUtils::GetBorderOperators; styles
// pdf_border_solid ... pdf_border_underline). Beveled and inset styles expect
// twice the border width: the frame keeps the border's width and the bevels
// fill the band of the same width inside it. dash is [on off phase] of the
// dashed style, (3, 0, 0) when null.
vl_bytestring pdf_generate_border_stream(const vl_float_rect& rect, float width, const CPDW_Color& border,
                                         const CPDW_Color& left_top, const CPDW_Color& right_bottom, int32_t style,
                                         const int32_t dash[3]);

// The first fill colour a default-appearance string sets (g, then rg, then
// k); transparent when there is none.
CPDW_Color pdf_da_get_color(vl_bytestring_view da);

// 1 number gray, 3 RGB, 4 CMYK, anything else transparent.
CPDW_Color pdf_color_from_array(const pdf_object_array* array);

// True when the form's widgets refer to the object more than once through
// their "AP" entries (so it must not be overwritten for one of them).
bool pdf_is_ap_stream_shared(pdf_interform* form, uint32_t objnum);

// The walk of that check, for callers that keep counts of their own.
// Every numbered object one widget's "AP" entry reaches: the entry itself
// when it is not a dictionary, else every direct target in its dictionaries
// (each dictionary entered once, at most 64 per widget, down to the form's
// depth limit), in entry order.
using pdf_ap_reference_visitor = void (*)(uint32_t objnum, void* context);
void pdf_visit_ap_references(const pdf_object_dictionary* widget, pdf_ap_reference_visitor visit, void* context);
// Every widget of the form's fields in the field tree's order (a node
// holding a field ends its branch; down to the tree's depth limit); a widget
// listed twice comes twice. The walk stops when visit returns false.
using pdf_form_widget_visitor = bool (*)(pdf_object_dictionary* widget, void* context);
void pdf_visit_form_widgets(pdf_interform* form, pdf_form_widget_visitor visit, void* context);
