// Coons (type 6) and tensor-product (type 7) patch meshes. Each patch is
// bounded by four cubic Bezier curves and coloured at its corners; it is
// subdivided until its pieces are under two pixels or nearly uniform in
// colour, and every piece is filled in one colour, every pixel it touches
// fully covered: through the render device, or, for opaque pieces up to 16
// pixels each way on an unclipped ARGB bitmap, written straight into it
// (the device's set-up per path would otherwise dominate a mesh). A tensor
// patch is drawn as the Coons patch of its boundary; its inner points only
// take part in the visibility test.
#pragma once

#include <cstdint>

#include "engine/base/vl_path_data.h"

class pdf_function;
class vl_dib;
class vl_render_device;
struct pdf_colorspace;
struct pdf_object;
struct vl_matrix;

struct pdf_patch_point {
  float x = 0;
  float y = 0;
};

// A cubic Bezier: start, two control points, end.
struct pdf_patch_curve {
  pdf_patch_point p[4];
};

struct pdf_patch_rgb {
  int32_t r = 0;
  int32_t g = 0;
  int32_t b = 0;
};

class pdf_patch_subdivider {
 public:
  // Splitting stops after this many halvings of one parameter, whatever the
  // curves (not-a-number or huge coordinates never pass the size test).
  static constexpr int32_t max_depth = 16;

  pdf_patch_subdivider() = default;
  pdf_patch_subdivider(const pdf_patch_subdivider&) = delete;
  pdf_patch_subdivider& operator=(const pdf_patch_subdivider&) = delete;

  // Prepares the 13-point outline path; false when memory runs out.
  [[nodiscard]] bool init(vl_render_device* target_device, int32_t fill_alpha, int32_t target_width,
                          int32_t target_height);

  // Draws the piece (i, j) of a division into nu x nv pieces bounded by C1
  // (u, v = 0), C2 (u, v = 1), D1 (u = 0, v) and D2 (u = 1, v). Pieces with
  // a coordinate that is not finite are dropped, and so are the smaller
  // pieces of a split that lie wholly outside the bitmap.
  void draw_patch(int32_t nu, int32_t nv, int32_t i, int32_t j, const pdf_patch_curve& c1,
                  const pdf_patch_curve& c2, const pdf_patch_curve& d1, const pdf_patch_curve& d2);
  // The colour at grid corner (i, j) of an nu x nv division, interpolated in
  // integers (divisions truncate toward zero).
  pdf_patch_rgb corner_color(int32_t i, int32_t j, int32_t nu, int32_t nv) const;

  // Fills made so far (one per drawn piece) and the finest division
  // reached along each parameter.
  int64_t fill_count = 0;
  int32_t finest_nu = 0;
  int32_t finest_nv = 0;

  // Corner colours at points 0, 3, 6 and 9.
  pdf_patch_rgb colors[4];
  vl_path_data outline;
  vl_render_device* device = nullptr;  // not owned
  vl_dib* direct = nullptr;            // the device's bitmap when small pieces are written directly
  int32_t alpha = 255;
  int32_t width = 0;
  int32_t height = 0;

 private:
  void fill_piece(const pdf_patch_curve& c1, const pdf_patch_curve& c2, const pdf_patch_curve& d1,
                  const pdf_patch_curve& d2, const pdf_patch_rgb& color, int32_t nu, int32_t nv, bool inside);
  // inside: the piece is known to lie within the bitmap (no more tests).
  void subdivide(int32_t nu, int32_t nv, int32_t i, int32_t j, const pdf_patch_curve& c1,
                 const pdf_patch_curve& c2, const pdf_patch_curve& d1, const pdf_patch_curve& d2,
                 bool inside);
  // False when the piece is to be dropped; sets inside.
  bool check_extent(int32_t nu, int32_t nv, const pdf_patch_curve& c1, const pdf_patch_curve& c2,
                    const pdf_patch_curve& d1, const pdf_patch_curve& d2, bool& inside) const;
  int32_t depth_of(int32_t n) const;
};

// Types 6 (tensor false, 12 points a patch) and 7 (tensor true, 16 points).
// Patches whose points all lie on one side outside the bitmap, or that hold
// a coordinate that is not finite, are not drawn but their colours are still
// decoded, so that a following patch that shares their edge inherits the
// right ones. Patches before the first flag 0 are skipped. Painted pixels
// receive whole words alpha << 24 | RGB (a translucent mesh is drawn opaque
// aside first, so that the pixels its pieces share are not composited twice).
// Returns the number of pieces filled (for tests and benchmarks).
int64_t pdf_draw_patch_mesh(bool tensor, vl_dib* bitmap, const vl_matrix& matrix, pdf_object* shading,
                            pdf_function* const* functions, int32_t function_count,
                            const pdf_colorspace* colorspace, int32_t alpha);
