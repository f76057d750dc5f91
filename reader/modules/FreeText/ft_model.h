// Free-text annotations ("FreeText"): the text box, the typewriter
// ("FreeTextTypewriter") and the callout ("FreeTextCallout"). Every
// operation here is a free function over any reader annotation and touches
// only its dictionary (and the document it belongs to), so the signature
// module uses the colour, "RD" and callout operations on its own
// annotations.
//
// Rectangles are (left, right, bottom, top); "RD" margins are held the same
// way and stored in the file in rectangle order (left, bottom, right, top).
// Colours are packed 0x00BBGGRR.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"

class CRF_Annot;
class CRF_Document;
class CRF_PageView;
struct pdf_font;

enum FT_Intent : int {
  FT_INTENT_TEXTBOX = 0,
  FT_INTENT_TYPEWRITER = 1,
  FT_INTENT_CALLOUT = 2,
};

// The settings a new annotation is made from.
struct FT_CreateParams {
  vl_bytestring fontName = vl_bytestring::construct("Helvetica");
  float fontSize = 11;
  uint32_t textColor = 0xFF0000;
  uint32_t borderColor = 0x0000FF;
  uint32_t fillColor = 0xFFFFFF;
  int noFill = 1;
  int bold = 0;
  int italic = 0;
  int alignment = 0;
  float charSpacing = 0;
  int horzScale = 100;
  float leading = 0;
  float opacity = 1;
};

// ---- creation
// A new annotation on the page of the view at the device point; deviceRect
// is the dragged box of a text box (empty after a plain click), the laid-out
// box of a callout, ignored for a typewriter. Null when the view shows no page.
CRF_Annot* FT_CreateAnnot(CRF_PageView* pageView, int x, int y, int intent, const FT_CreateParams& params,
                          const vl_rect& deviceRect);
// The font name FT_GetFont is asked for (standard family, bold and italic suffixes).
vl_bytestring FT_MakeFontName(const FT_CreateParams& params);
// Whether the name contains a standard family; the family into out.
bool FT_GetBase14Family(const vl_bytestring& name, vl_bytestring& out);
// The font of that name: from the form's default resources, else a standard
// or installed face, which is then entered into them. resourceName is its
// key there (the name itself when none). Null when none can be made.
pdf_font* FT_GetFont(CRF_Document* document, const vl_bytestring& name, vl_bytestring& resourceName);

// ---- reading
int FT_GetIntent(CRF_Annot* annot);
int FT_GetRotate(CRF_Annot* annot);
int FT_GetAlignment(CRF_Annot* annot);
// True and the colour for a "C" of 1, 3 or 4 numbers; out untouched otherwise.
bool FT_GetFillColor(CRF_Annot* annot, uint32_t& color);
// "DA" colours; 255 (red) without one.
uint32_t FT_GetTextColor(CRF_Annot* annot);
uint32_t FT_GetBorderColor(CRF_Annot* annot);
float FT_GetCharSpacing(CRF_Annot* annot);
int FT_GetHorzScale(CRF_Annot* annot);
float FT_GetLeading(CRF_Annot* annot);
// The "DA" size, else the size that the normal appearance selects; 0.
float FT_GetFontSize(CRF_Annot* annot);
bool FT_HasRD(CRF_Annot* annot);
vl_float_rect FT_GetRD(CRF_Annot* annot);
void FT_SetRD(CRF_Annot* annot, const vl_float_rect& margins);
vl_float_rect FT_GetRectInsideRD(CRF_Annot* annot);
vl_float_rect FT_GetTextRect(CRF_Annot* annot);
float FT_GetMinBoxWidth(CRF_Annot* annot);
float FT_GetMinBoxHeight(CRF_Annot* annot);
float FT_GetMinRectWidth(CRF_Annot* annot);
float FT_GetMinRectHeight(CRF_Annot* annot);
// Border width 0..12 ("BS" "W", else the third "Border" number; 1).
int FT_GetBorderWidth(CRF_Annot* annot);
// "BS" "W" and a third "Border" element when there is one.
void FT_SetBorderWidth(CRF_Annot* annot, int width);
bool FT_IsDashed(CRF_Annot* annot);
bool FT_IsCloudy(CRF_Annot* annot);
int FT_GetCloudIntensity(CRF_Annot* annot);
// The page's visible box (crop box within the media box); the letter page
// when the annotation has no page.
vl_float_rect FT_GetPageBox(CRF_Annot* annot);

// ---- changing; none regenerates the appearance
void FT_SetFont(CRF_Annot* annot, const vl_bytestring& resourceName, float size);
void FT_SetTextColor(CRF_Annot* annot, uint32_t color);
void FT_SetBorderColor(CRF_Annot* annot, uint32_t color);
void FT_SetCharSpacing(CRF_Annot* annot, float spacing);
void FT_SetHorzScale(CRF_Annot* annot, int scale);
void FT_SetLeading(CRF_Annot* annot, float leading);
void FT_SetFillColor(CRF_Annot* annot, uint32_t color);
// "Rect", first grown to the smallest size.
void FT_SetRect(CRF_Annot* annot, const vl_float_rect& rect);

// ---- the callout line and the outer rectangle
vl_float_point FT_GetCalloutStart(CRF_Annot* annot);
vl_float_point FT_GetCalloutEnd(CRF_Annot* annot);
bool FT_HasCalloutKnee(CRF_Annot* annot);
vl_float_point FT_GetCalloutKnee(CRF_Annot* annot);
void FT_SetCalloutLine(CRF_Annot* annot, const vl_float_point& start, const vl_float_point& knee,
                       const vl_float_point& end);
void FT_SetCalloutLineNoKnee(CRF_Annot* annot, const vl_float_point& start, const vl_float_point& end);
float FT_GetKneeLength(CRF_Annot* annot);
void FT_ComputeCalloutElbow(const vl_float_point& start, const vl_float_rect& box, float kneeLength,
                            vl_float_point& knee, vl_float_point& end);
// The rectangle "Rect" needs around a text area (text box, callout) or box.
vl_float_rect FT_GetOuterRect(CRF_Annot* annot, const vl_float_rect& box, bool recomputeElbow);
// Arcs of a cloudy border: at least 2, at most 4096; 2 for sizes that are not finite.
int FT_GetCloudArcCount(const vl_float_rect& rect, int intensity);
// The path text and bounding box of a line ending (size 6 w); the point
// itself as the box when the shape is empty. False when no path is drawn.
bool FT_GetLineEndingPath(const vl_float_point& point, const vl_float_point& direction, int style, float width,
                          vl_bytestring& path, vl_float_rect& bbox);
// The rectangle moved (or with clipOnly, or when larger than the box, cut)
// into the box.
vl_float_rect FT_FitRectInBox(const vl_float_rect& rect, bool clipOnly, const vl_float_rect& box);
// Maps a callout's line by the matrix ("RD" too when it is not a translation).
void FT_TransformCallout(CRF_Annot* annot, const vl_matrix& matrix, const vl_float_rect& oldRect,
                         const vl_float_rect& newRect);
// "Rect", "RD" and, with refit, "CL" brought up to date before drawing.
void FT_UpdateCalloutGeometry(CRF_Annot* annot, bool refit);
// Moves a callout that left its page back; true when it wrote "Rect" and "RD".
bool FT_KeepCalloutInPage(CRF_Annot* annot, const vl_float_rect& rect, const vl_float_rect& rd);

// ---- appearance streams
// The normal appearance of the annotation's kind; refit first fits the
// rectangle to the laid-out text.
void FT_GenerateAppearance(CRF_Annot* annot, bool refit);
void FT_GenerateTextBoxAP(CRF_Annot* annot, bool refit);
void FT_GenerateTypewriterAP(CRF_Annot* annot, bool refit);
void FT_GenerateCalloutAP(CRF_Annot* annot, bool refit);
