// Background refresh of a widget's normal appearance.
#pragma once

#include "engine/base/vl_bytestring.h"
#include "engine/widgets/pdw_color.h"

// The background of a field that a reviewer has checked: (255, 243, 123).
inline constexpr CPDW_Color kRF_CheckedColor(CPDW_Color::kind_rgb, 1.0f, 0.9529412f, 0.48235294f);

// The content with its first background block (a filled rectangle in "q" ...
// " re f" "Q" at the start of a line, at most 128 characters between) replaced
// by block, or block put in front when there is none. Each match ends at the
// first " re f\nQ" after its "q", so content between two blocks survives.
vl_bytestring RF_SpliceBackgroundBlock(const vl_bytestring& content, const vl_bytestring& block);
