/*
 * Paints function-based, axial and radial shadings straight into the words of an ARGB bitmap. The
 * three draw functions share one scheme: check the input, invert the matrix, then let
 * for_each_mapped_pixel hand each pixel and its mapped position to a lambda that overwrites the
 * pixel or leaves it. The function-based kind evaluates the colour functions at each pixel inside
 * its domain. The other two evaluate them 256 times up front, in build_table, and reduce each
 * position to one parameter s that lookup turns into a table entry.
 */
#include "engine/render/pdf_shading_raster.h"

#include <cmath>
#include <cstring>

#include "engine/base/vl_matrix.h"
#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_colorspace.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_function.h"

namespace {

// Single precision, as the shading coordinates are; a singular matrix maps
// by the identity.
vl_matrix invert(const vl_matrix& m) {
  const float det = m.a * m.d - m.b * m.c;
  if (det == 0) return vl_matrix();
  return vl_matrix(m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det,
                   (m.b * m.e - m.a * m.f) / det);
}

bool usable_bitmap(const vl_dib* bitmap) {
  return bitmap && bitmap->get_format() == VL_DIB_ARGB && bitmap->get_buffer() && bitmap->width > 0 &&
         bitmap->height > 0;
}

uint32_t* row_of(vl_dib* bitmap, int32_t y) {
  // pitch counts bytes, and y is widened first so that the product cannot overflow 32 bits on a
  // large bitmap.
  return reinterpret_cast<uint32_t*>(bitmap->get_buffer() + static_cast<ptrdiff_t>(y) * bitmap->pitch);
}

uint32_t pixel_word(int32_t alpha, float r, float g, float b) {
  return static_cast<uint32_t>(alpha & 0xFF) << 24 |
         static_cast<uint32_t>(pdf_shading_channel_byte(r)) << 16 |
         static_cast<uint32_t>(pdf_shading_channel_byte(g)) << 8 |
         static_cast<uint32_t>(pdf_shading_channel_byte(b));
}

// Half away from zero, then toward zero; the argument is already bounded.
int32_t round_away(float v) { return static_cast<int32_t>(v > 0 ? v + 0.5f : v - 0.5f); }

float element_number(pdf_object_array* array, int32_t index) {
  return pdf_object_array::get_number(array, index);
}

struct axial_params {
  float t0 = 0;
  float t1 = 1;
  bool extend_start = false;
  bool extend_end = false;
};

void read_domain_extend(pdf_object_dictionary* dict, axial_params& p) {
  if (pdf_object_array* domain = pdf_object_dictionary::get_array(dict, "Domain")) {
    p.t0 = element_number(domain, 0);
    p.t1 = element_number(domain, 1);
  }
  if (pdf_object_array* extend = pdf_object_dictionary::get_array(dict, "Extend")) {
    p.extend_start = pdf_object_array::get_integer(extend, 0) != 0;
    p.extend_end = pdf_object_array::get_integer(extend, 1) != 0;
  }
}

// The 256 colours at t0 + i (t1 - t0) / 256; false when no colour can be made.
bool build_table(uint32_t* table, const axial_params& p, pdf_function* const* functions, int32_t count,
                 const pdf_colorspace* colorspace, int32_t alpha) {
  for (int32_t i = 0; i < 256; ++i) {
    // The division is by 256, not 255: for a domain of 0..1 entry 128 holds t = 0.5 and the last
    // entry t = 255/256, so t1 itself is not evaluated.
    float t = p.t0 + static_cast<float>(i) * (p.t1 - p.t0) / 256.0f;
    float r = 0, g = 0, b = 0;
    if (!pdf_shading_function_rgb(functions, count, colorspace, &t, 1, r, g, b)) return false;
    table[i] = pixel_word(alpha, r, g, b);
  }
  return true;
}

// The table entry of parameter s, or null when the pixel is to be left.
// s is held to a small range first so that the index conversion is defined
// for any value (not-a-number paints nothing).
const uint32_t* lookup(const uint32_t* table, const axial_params& p, float s) {
  if (std::isnan(s)) return nullptr;
  // Both limits fall outside the table (indexes -255 and 510), so holding s to them does not
  // change which case below applies.
  if (s < -1.0f) s = -1.0f;
  if (s > 2.0f) s = 2.0f;
  // Rounding widens the range by half an entry: s = -0.001 gives -0.255 and so entry 0 even
  // without extension, while s = -0.002 gives -0.51, index -1, and needs extend_start.
  const int32_t index = round_away(s * 255.0f);
  if (index < 0) return p.extend_start ? &table[0] : nullptr;
  if (index > 255) return p.extend_end ? &table[255] : nullptr;
  return &table[index];
}

pdf_object_dictionary* shading_dict(pdf_object* object) { return pdf_object::get_dict(object); }

// The first count "Coords" numbers and the "Domain" and "Extend" of an axial
// or radial shading; false when there is nothing to draw or no "Coords".
bool read_coords(const vl_dib* bitmap, pdf_object* dictionary, const pdf_colorspace* colorspace,
                 float* coords, int32_t count, axial_params& p) {
  if (!usable_bitmap(bitmap) || !colorspace) return false;
  pdf_object_dictionary* dict = shading_dict(dictionary);
  pdf_object_array* array = pdf_object_dictionary::get_array(dict, "Coords");
  if (!array) return false;
  for (int32_t i = 0; i < count; ++i) coords[i] = element_number(array, i);
  read_domain_extend(dict, p);
  return true;
}

// Visits every pixel of the bitmap with its position mapped through
// to_space; a visit that returns false ends the walk.
template <typename Visit>
void for_each_mapped_pixel(vl_dib* bitmap, const vl_matrix& to_space, Visit&& visit) {
  for (int32_t y = 0; y < bitmap->height; ++y) {
    uint32_t* row = row_of(bitmap, y);
    const float fy = static_cast<float>(y);
    for (int32_t x = 0; x < bitmap->width; ++x) {
      const float fx = static_cast<float>(x);
      if (!visit(row[x], to_space.a * fx + to_space.c * fy + to_space.e,
                 to_space.b * fx + to_space.d * fy + to_space.f))
        return;
    }
  }
}

}  // namespace

int32_t pdf_shading_channel_byte(float value) {
  if (!(value > 0)) return 0;  // also not-a-number
  if (value >= 1) return 255;
  return static_cast<int32_t>(value * 255.0f + 0.5f);
}

bool pdf_shading_function_rgb(pdf_function* const* functions, int32_t function_count,
                              const pdf_colorspace* colorspace, float* inputs, int32_t input_count, float& r,
                              float& g, float& b) {
  r = g = b = 0;
  if (!colorspace || !functions || function_count <= 0) return false;
  // Summed in 64 bits, since several 32-bit counts together could overflow.
  int64_t outputs = 0;
  bool any = false;
  for (int32_t i = 0; i < function_count; ++i) {
    if (!functions[i]) continue;
    any = true;
    if (functions[i]->output_count > 0) outputs += functions[i]->output_count;
  }
  if (!any) return false;
  const int64_t components = colorspace->components > 0 ? colorspace->components : 0;
  // The larger need wins: one function with 1 output and a colour space of 3 components take 3
  // values, the last two staying 0.
  const int64_t size = outputs > components ? outputs : components;
  if (size > (1 << 20)) return false;
  float fixed[pdf_shading_fixed_outputs];
  float* values = fixed;
  if (size > pdf_shading_fixed_outputs) {
    values = static_cast<float*>(vl_alloc_array(static_cast<size_t>(size), sizeof(float)));
    if (!values) return false;
  }
  std::memset(values, 0, sizeof(float) * static_cast<size_t>(size > 0 ? size : 1));
  int32_t position = 0;
  for (int32_t i = 0; i < function_count; ++i) {
    pdf_function* function = functions[i];
    if (!function || function->output_count <= 0) continue;
    // call clips its inputs in place; every slot sees the original values.
    float in[pdf_function::max_scratch_inputs] = {};
    const int32_t n =
        input_count < pdf_function::max_scratch_inputs ? input_count : pdf_function::max_scratch_inputs;
    std::memcpy(in, inputs, sizeof(float) * static_cast<size_t>(n));
    int32_t result_count = 0;
    // position grows by at most the output_count of each function passed, so the buffer still has
    // room for output_count values at each call. A call that fails or reports an impossible count
    // has that room zeroed again.
    if (function->call(in, n, values + position, result_count) && result_count > 0 &&
        result_count <= function->output_count) {
      position += result_count;
    } else {
      std::memset(values + position, 0, sizeof(float) * static_cast<size_t>(function->output_count));
    }
  }
  // A failed conversion yields black and still counts as a colour; false is kept for the cases
  // above, where nothing could be computed.
  if (!colorspace->get_rgb(values, r, g, b)) r = g = b = 0;
  if (values != fixed) vl_free(values);
  return true;
}

void pdf_draw_function_shading(vl_dib* bitmap, const vl_matrix& matrix, pdf_object* dictionary,
                               pdf_function* const* functions, int32_t function_count,
                               const pdf_colorspace* colorspace, int32_t alpha) {
  if (!usable_bitmap(bitmap) || !colorspace) return;
  pdf_object_dictionary* dict = shading_dict(dictionary);
  float xmin = 0, xmax = 1, ymin = 0, ymax = 1;
  if (pdf_object_array* domain = pdf_object_dictionary::get_array(dict, "Domain")) {
    xmin = element_number(domain, 0);
    xmax = element_number(domain, 1);
    ymin = element_number(domain, 2);
    ymax = element_number(domain, 3);
  }
  // Goes back in two steps, bitmap to shading space and then to the domain. With a matrix that
  // scales by 100 and an identity "Matrix", pixel (50, 25) is evaluated at (0.5, 0.25).
  vl_matrix to_domain = invert(matrix);
  to_domain.concat(invert(pdf_object_dictionary::get_matrix(dict, "Matrix")));
  for_each_mapped_pixel(bitmap, to_domain, [&](uint32_t& pixel, float u, float v) {
    float uv[2] = {u, v};
    // Written so that not-a-number falls outside.
    if (!(uv[0] >= xmin && uv[0] <= xmax && uv[1] >= ymin && uv[1] <= ymax)) return true;
    float r = 0, g = 0, b = 0;
    if (!pdf_shading_function_rgb(functions, function_count, colorspace, uv, 2, r, g, b)) return false;
    pixel = pixel_word(alpha, r, g, b);
    return true;
  });
}

void pdf_draw_axial_shading(vl_dib* bitmap, const vl_matrix& matrix, pdf_object* dictionary,
                            pdf_function* const* functions, int32_t function_count,
                            const pdf_colorspace* colorspace, int32_t alpha) {
  float c[4];
  axial_params p;
  if (!read_coords(bitmap, dictionary, colorspace, c, 4, p)) return;
  const float x0 = c[0], y0 = c[1], x1 = c[2], y1 = c[3];
  const float dx = x1 - x0, dy = y1 - y0;
  // This is the squared length, the divisor the projection needs, so no root is taken. The test
  // after it also turns away not-a-number and infinity.
  const float length = dx * dx + dy * dy;
  // Coinciding end points give no axis to project on.
  if (!(length > 0) || std::isinf(length)) return;
  uint32_t table[256];
  if (!build_table(table, p, functions, function_count, colorspace, alpha)) return;
  for_each_mapped_pixel(bitmap, invert(matrix), [&](uint32_t& pixel, float px, float py) {
    // Projection onto the axis, 0 at the start point and 1 at the end. For an axis from (0, 0) to
    // (100, 0) the point (25, 40) gives 25 * 100 / 10000 = 0.25, table entry 64.
    const float s = ((px - x0) * dx + (py - y0) * dy) / length;
    if (const uint32_t* color = lookup(table, p, s)) pixel = *color;
    return true;
  });
}

void pdf_draw_radial_shading(vl_dib* bitmap, const vl_matrix& matrix, pdf_object* dictionary,
                             pdf_function* const* functions, int32_t function_count,
                             const pdf_colorspace* colorspace, int32_t alpha) {
  float c[6];
  axial_params p;
  if (!read_coords(bitmap, dictionary, colorspace, c, 6, p)) return;
  const float x0 = c[0], y0 = c[1], r0 = c[2], x1 = c[3], y1 = c[4], r1 = c[5];
  uint32_t table[256];
  if (!build_table(table, p, functions, function_count, colorspace, alpha)) return;
  const float cdx = x1 - x0, cdy = y1 - y0, dr = r1 - r0;
  // Circle s of the family has centre (x0 + s * cdx, y0 + s * cdy) and radius r0 + s * dr. Asking
  // that the point lie on it gives qa * s * s + qb * s + qc = 0, where qa is the same for every
  // pixel.
  const float qa = cdx * cdx + cdy * cdy - dr * dr;
  for_each_mapped_pixel(bitmap, invert(matrix), [&](uint32_t& pixel, float px, float py) {
    const float qx = px - x0;
    const float qy = py - y0;
    const float qb = -2.0f * (qx * cdx + qy * cdy + r0 * dr);
    const float qc = qx * qx + qy * qy - r0 * r0;
    float s;
    if (qa == 0) {
      // Both circles touch in one point of the family: no quadratic term,
      // and without a linear one no parameter at all.
      if (qb == 0) return true;
      s = -qc / qb;
    } else {
      // Below zero no circle of the family passes through the point; the negated test also catches
      // not-a-number.
      const float disc = qb * qb - 4.0f * qa * qc;
      if (!(disc >= 0)) return true;
      const float root = std::sqrt(disc);
      float s_a = (-qb + root) / (2.0f * qa), s_b = (-qb - root) / (2.0f * qa);
      // qa may be negative, which makes s_a the smaller root, hence the sorting. Concentric
      // circles of radius 0 and 10 and a point 5 away give qa = -100, qb = 0, qc = 25 and the
      // roots -0.5 and 0.5.
      const float s_hi = s_a > s_b ? s_a : s_b, s_lo = s_a > s_b ? s_b : s_a;
      // Two circles can pass through one point. A shrinking family prefers the lower root, any
      // other the higher, and each falls back to the other root when the preferred one lies past
      // an end that is not extended. Roots 0.3 and 1.4 with r0 < r1 give 1.4 with extend_end and
      // 0.3 without.
      if (r0 > r1)
        s = (s_lo >= 0 || p.extend_start) ? s_lo : s_hi;
      else
        s = (s_hi <= 1 || p.extend_end) ? s_hi : s_lo;
      // A root with a negative radius solves the equation but belongs to no circle.
      if (r0 + s * dr < 0) return true;
    }
    if (const uint32_t* color = lookup(table, p, s)) pixel = *color;
    return true;
  });
}
