// Rasterisers of the smooth shadings that are defined by functions of the
// position: function-based (type 1), axial (type 2) and radial (type 3).
//
// Every rasteriser paints into a 32-bit ARGB bitmap (format 0x220) that the
// caller has sized and cleared (to the background or to transparent). Pixel
// (x, y) is sampled at the integer point (x, y) mapped through the inverse of
// `matrix` (shading space to bitmap pixels). Painted pixels receive a whole
// word alpha << 24 | R << 16 | G << 8 | B; every other pixel is left alone.
// Nothing is reported: a shading that cannot be drawn paints nothing.
#pragma once

#include <cstdint>

class pdf_function;
class vl_dib;
struct pdf_colorspace;
struct pdf_object;
struct vl_matrix;

// Colours of the functions' outputs handed to the colour space at once.
inline constexpr int32_t pdf_shading_fixed_outputs = 16;

// The RGB colour (0..1 each) of a shading parameter: the inputs go to every
// non-empty function slot in order, their outputs are laid one after another
// and, zero-filled to at least the colour space's component count, converted
// by the colour space. False when no slot holds a function, when there is no
// colour space or when memory runs out.
[[nodiscard]] bool pdf_shading_function_rgb(pdf_function* const* functions, int32_t function_count,
                                            const pdf_colorspace* colorspace, float* inputs,
                                            int32_t input_count, float& r, float& g, float& b);

// Rounds a channel in 0..1 to a byte (half away from zero; out-of-range
// values are held to 0..255 so that they never spill into a neighbour).
int32_t pdf_shading_channel_byte(float value);

// Type 1. Keys: "Domain" [xmin xmax ymin ymax] (default 0 1 0 1), "Matrix".
// Only pixels whose domain point lies within the Domain (bounds included)
// are painted; each evaluates the functions.
void pdf_draw_function_shading(vl_dib* bitmap, const vl_matrix& matrix, pdf_object* dictionary,
                               pdf_function* const* functions, int32_t function_count,
                               const pdf_colorspace* colorspace, int32_t alpha);

// Type 2. Keys: "Coords" [x0 y0 x1 y1], "Domain" [t0 t1], "Extend" [b0 b1].
// A table of 256 colours at t0 + i (t1 - t0) / 256 is looked up with
// round(s * 255); a start and end point that coincide paint nothing.
void pdf_draw_axial_shading(vl_dib* bitmap, const vl_matrix& matrix, pdf_object* dictionary,
                            pdf_function* const* functions, int32_t function_count,
                            const pdf_colorspace* colorspace, int32_t alpha);

// Type 3. Keys: "Coords" [x0 y0 r0 x1 y1 r1], "Domain", "Extend"; same table
// as type 2. Pixels outside every circle of the family are left alone.
void pdf_draw_radial_shading(vl_dib* bitmap, const vl_matrix& matrix, pdf_object* dictionary,
                             pdf_function* const* functions, int32_t function_count,
                             const pdf_colorspace* colorspace, int32_t alpha);
