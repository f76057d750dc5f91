// Background refresh of a widget's normal appearance.
#pragma once

#include "engine/base/vl_bytestring.h"
#include "engine/widgets/pdw_color.h"

// The background of a field that a reviewer has checked: (255, 243, 123).
inline constexpr CPDW_Color kRF_CheckedColor(CPDW_Color::kind_rgb, 1.0f, 0.9529412f, 0.48235294f);

// The content with its first background block (a filled rectangle in "q" ...
// " re f" "Q" at the start of a line, at most 128 characters between) replaced
// by block. Each match ends at the first " re f\nQ" after its "q", so content
// between two blocks survives.
//
// Other producers paint their own background in forms the pattern misses
// ("q " with a space, "re" and "f" on lines of their own, fill and stroke in
// one, several fills): a block put in front of such content is painted over.
// So, with checked set, every filled rectangle that covers most of the
// block's rectangle before the first text object (after the replaced block,
// when there was one) is painted again in the block's colour, inside a "q"
// "Q" of its own so its stroke and what follows keep their look. Those
// additions are marked ("%checked" comment lines) and taken out first on
// every call, so unchecking (checked clear) gives back the producer's own
// content. Content with neither gets the block in front; with checked clear
// nothing is put in front.
vl_bytestring RF_SpliceBackgroundBlock(const vl_bytestring& content, const vl_bytestring& block, bool checked = true);
