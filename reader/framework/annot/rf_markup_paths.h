// Path text for markup appearances: line endings, ellipses, turned
// rectangles, elliptical arcs and cloudy borders. Each generator writes
// path-construction operators only ("m", "l", "c", three decimals) and the
// bounding box of the points it used; degenerate input gives an empty path.
#pragma once

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"

struct RF_PathPoint {
  float x = 0;
  float y = 0;
};

void BuildEllipsePath(const vl_float_rect& rect, float angle, vl_bytestring& path, vl_float_rect& bbox);
void BuildRotatedRectPath(const vl_float_rect& rect, float angle, vl_bytestring& path, vl_float_rect& bbox);
void GetSquareEndingPath(RF_PathPoint p, RF_PathPoint d, float s, vl_bytestring& path, vl_float_rect& bbox);
void GetDiamondEndingPath(RF_PathPoint p, RF_PathPoint d, float s, vl_bytestring& path, vl_float_rect& bbox);
void GetArrowHeadPath(RF_PathPoint p, RF_PathPoint d, float s, vl_bytestring& path, vl_float_rect& bbox);
void GetClosedArrowPath(RF_PathPoint p, RF_PathPoint d, float s, vl_bytestring& path, vl_float_rect& bbox);
void GetReverseArrowPath(RF_PathPoint p, RF_PathPoint d, float s, vl_bytestring& path, vl_float_rect& bbox);
void GetReverseClosedArrowPath(RF_PathPoint p, RF_PathPoint d, float s, vl_bytestring& path, vl_float_rect& bbox);
void GetButtEndingPath(RF_PathPoint p, RF_PathPoint d, float s, vl_bytestring& path, vl_float_rect& bbox);
void GetSlashEndingPath(RF_PathPoint p, RF_PathPoint d, float s, vl_bytestring& path, vl_float_rect& bbox);
void BuildEllipseArcPath(const vl_float_rect& rect, float startAngle, float endAngle, bool moveTo,
                         vl_bytestring& path, vl_float_rect& bbox);
// `count` points around the box, made even and written back.
void BuildCloudyBorderPath(const vl_float_rect& rect, int& count, float angle, vl_bytestring& path,
                           vl_float_rect& bbox);
