// Fixed colour conversions of the engine: device CMYK to RGB through a
// sampled 9x9x9x9 lattice with linear correction between levels, and CIE XYZ
// to sRGB. Pure functions over constant tables; no allocation.
#pragma once

#include <cstdint>

// Byte inks (0 = none, 255 = full) to RGB bytes: the nearest lattice colour,
// corrected linearly along each ink towards the neighbouring level.
void vl_cmyk_to_rgb(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t& r, uint8_t& g, uint8_t& b);

// A row of byte CMYK pixels (four bytes each) to B, G, R bytes (three each),
// every pixel exactly as vl_cmyk_to_rgb. dest may equal source: a pixel's
// output is written only after its inks are read and never over later pixels.
void vl_cmyk_row_to_bgr(uint8_t* dest, const uint8_t* source, int32_t pixels);

// The same for inks 0..1 (rounded half away from zero to bytes; values
// outside 0..1 and NaN are clamped); outputs are 0..1.
void vl_cmyk_to_rgb_f(float c, float m, float y, float k, float& r, float& g, float& b);

// CIE XYZ (D65) to sRGB 0..1: linear RGB clamped to 0..1, then the sRGB
// transfer curve sampled at 1024 steps. NaN components count as 0.
void vl_xyz_to_srgb(float x, float y, float z, float& r, float& g, float& b);

// The lattice cell at levels 0..8 (level l stands for ink value l * 32):
// three bytes R, G, B. Levels are clamped to 0..8.
const uint8_t* vl_cmyk_lattice_cell(int c, int m, int y, int k);

// The sRGB curve output byte for a linear value given as index 0..1023
// (value * 1023); indices are clamped.
uint8_t vl_srgb_curve_byte(int index);
