// How the form filler draws a widget with the clinical state of its field
// laid over it: fillable or handwritten, failing its data check or carrying
// a query, marked, masked, frozen, locked, N/A or void, locked in a signed
// revision, and the overflow mark of multi-line text. Also the data check's
// "$name$" substitution. GUI thread.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_widestring.h"

class CPFF_FormFiller;
class CRF_PageView;
class CRF_Reader;
class CRF_Widget;
class vl_dib;
class vl_render_device;

// The tint of fields under the lock of the signature a revision was opened
// from (ARGB with its own alpha).
inline constexpr uint32_t PFF_SIGNED_REVISION_TINT = 0x804EB8CA;

// Draws the widget (its live window while it is edited, else its
// appearance) and its field-state tints, images and outlines.
void PFF_DrawWidget(CPFF_FormFiller* filler, CRF_PageView* pageView, CRF_Widget* widget, vl_render_device* device,
                    const vl_matrix* matrix);

// Fills the device rectangle with the colour through Multiply blending (the
// appearance stays visible under it).
void PFF_TintRect(vl_render_device* device, const vl_rect& rect, uint32_t argb);

// Replaces every "$name$" token of the script by the value lookup gives for
// the name. A plain number goes in as it is; any other value as JavaScript
// string text: escaped inside a quoted string, a quoted literal where the
// token stands bare, so that a value never runs as code. False (script
// left partly done) when lookup does not know a name.
using PFF_ValueLookup = bool (*)(void* context, const vl_widestring& name, vl_widestring& value);
bool PFF_SubstituteScriptValues(vl_widestring& script, PFF_ValueLookup lookup, void* context);

// Forgets the cached data-check results (tests and benchmarks).
void PFF_ClearDataCheckCache();
// How many check scripts ran since the process started (tests).
int PFF_DataCheckRuns();
