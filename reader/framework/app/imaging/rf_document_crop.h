// Straightening a photographed paper document: the sheet is found on a copy
// of the photo reduced to one eighth, its corners are scaled back, and the
// full-size photo is warped into an upright rectangle and written over the
// photo file. Runs on the GUI thread and keeps no state.
#pragma once

#include <string>
#include <vector>

#include "engine/base/vl_geometry.h"

// Corners of the sheet in full-size pixels (x right, y down), one per edge
// found, in edge order; empty when no sheet was found or two neighbouring
// edges are parallel (no corner between them).
std::vector<vl_float_point> RF_DetectDocumentCorners(const std::string& path);

// Moves the leftmost point (rounded) to the front and sorts the others by
// their slope from it, going round the quadrilateral. Coordinates are rounded.
void RF_OrderCorners(std::vector<vl_float_point>& corners);

// True when the sheet was found, straightened and written over the photo.
// Otherwise false and the file is left byte for byte as it was: the result
// goes to a temporary file in the photo's folder that replaces the photo only
// once it is completely written.
bool RF_AutoCropDocumentImage(const std::string& path);
