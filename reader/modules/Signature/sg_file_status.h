// Marking a whole document N/A or void, or unmarking it, sealed with an
// automatic signature of the current user; the page geometry it needs.
#pragma once

#include <QString>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_widestring.h"

class CRF_Document;
class CRF_SignatureSettings;
class pdf_document;
struct pdf_object;
struct pdf_object_dictionary;

struct CSG_FileStatusParams {
  float x = 0, y = 0, width = 0, height = 0;
  bool visible = false;
  vl_widestring reason;
};

// Reads "x", "y", "width", "height", "visible" and "reason". An empty text
// gives the defaults; a text that is not a JSON object is refused (false,
// defaults) so that the caller changes nothing.
bool RF_ParseFileStatusParams(const QString& json, CSG_FileStatusParams& out);

// The key in the dictionary or the nearest "Parent" that has it; null on a
// missing or non-dictionary parent, a parent equal to the dictionary, or
// after 999 levels.
pdf_object* RF_GetInheritedPageAttr(const pdf_object_dictionary* dict, const char* key);
// Page space to the displayed page (rotation and crop box); the identity
// without document or page.
vl_matrix RF_GetPageDisplayMatrix(pdf_document* document, const pdf_object_dictionary* page);
// Height of the displayed page (width and height swapped for quarter turns).
float RF_GetPageDisplayHeight(pdf_document* document, const pdf_object_dictionary* page);
// The smallest rectangle of at least the given size the appearance needs;
// empty when not visible.
vl_float_rect RF_MeasureSignatureAppearance(CRF_Document* document, const CRF_SignatureSettings& settings,
                                            const vl_float_rect& rect, bool visible);
// The signature rectangle in display space for the parameters: all zero
// when not visible; centred on (x, H - y) with the measured size when width
// or height is 0; else the measured size kept at the given top-left corner.
// `measure` gives the measured size for a rectangle.
vl_float_rect SG_FileStatusDisplayRect(const CSG_FileStatusParams& params, float displayHeight,
                                       vl_float_rect (*measure)(const vl_float_rect& rect, void* data), void* data);
