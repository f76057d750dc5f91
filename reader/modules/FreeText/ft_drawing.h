// Small writers and painters shared by the free-text handlers: content
// operators for the editing frame and the selection grips.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"

class CPDW_Wnd;
class CRF_Annot;
class vl_render_device;

// "%f" without the locale's separator; exactly 0 as "0".
std::string FT_Number(float value);
// x y width height.
std::string FT_RectOperands(const vl_float_rect& rect);
std::string FT_Text(const vl_bytestring& bytes);
// The packed colour as an "rg" (fill) or "RG" operation with its line feed.
std::string FT_ColorOperator(uint32_t packed, bool fill);
// The annotation's dash pattern as a "d" operation.
std::string FT_DashOperator(CRF_Annot* annot);
// Renders page-space content with the window's document and fonts.
void FT_DrawContent(CPDW_Wnd* window, vl_render_device* device, const std::string& content, const vl_matrix& matrix);
// A grip: a circle inscribed in the square, filled in the colour when the
// annotation is focused, else white with an outline in the colour.
void FT_DrawGrip(vl_render_device* device, const vl_rect& square, uint32_t color, bool focused);
