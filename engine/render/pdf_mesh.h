// Mesh shadings (types 4 to 7) keep their geometry and colours in the
// shading stream as packed bit fields. This header holds the bit reader, the
// mesh reader that decodes points and colours, the bounding box of a mesh,
// the Gouraud triangle filler and the free-form (type 4) and lattice-form
// (type 5) triangle mesh rasterisers. The patch meshes (types 6 and 7) use
// the same reader (pdf_patch.h).
//
// Hostile data: the reader refuses bit widths outside those the format
// allows, more than max_components colour components, a Decode array of the
// wrong length and a VerticesPerRow the data cannot hold. Drawing stops as
// soon as a whole vertex or patch no longer fits in the data, so truncated
// streams end instead of spinning on reads that do not advance.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/pdf/pdf_stream_acc.h"

class pdf_function;
class vl_dib;
struct pdf_colorspace;
struct pdf_object;

// Bits numbered from the most significant bit of the first byte. The data
// is not owned.
class pdf_bit_reader {
 public:
  // Data longer than this many bytes is read only up to it (the bit count
  // must fit 32 bits).
  static constexpr uint32_t max_bytes = 0x1FFFFFFFu;

  void init(const uint8_t* bytes, uint32_t size);
  // The next n bits (n <= 32), most significant first, advancing by n; 0
  // without moving when fewer than n bits are left (or n > 32). n = 0 gives 0.
  uint32_t get_bits(uint32_t n);
  // Rounds the position up to the next whole byte (not beyond the total).
  void byte_align();
  uint32_t bits_left() const { return position < total ? total - position : 0; }
  bool is_eof() const { return position >= total; }

  uint32_t position = 0;
  uint32_t total = 0;
  const uint8_t* data = nullptr;
};

// One vertex: position in bitmap pixels (after the matrix), colour 0..1.
struct pdf_mesh_vertex {
  float x = 0;
  float y = 0;
  float r = 0;
  float g = 0;
  float b = 0;
};

class pdf_mesh_reader {
 public:
  static constexpr int32_t max_components = 8;

  pdf_mesh_reader() = default;
  pdf_mesh_reader(const pdf_mesh_reader&) = delete;
  pdf_mesh_reader& operator=(const pdf_mesh_reader&) = delete;

  // Decodes the stream in full and reads the widths and ranges. Fails for a
  // non-stream, a missing colour space, widths outside the allowed sets
  // (coordinates 1 2 4 8 12 16 24 32, components 1 2 4 8 12 16, flags 2 4 8
  // or absent), zero or more than max_components components, and a Decode
  // array that is not exactly 4 + 2 x component count numbers. For
  // shading_type 5 it also reads "VerticesPerRow" and fails when one row of
  // that many vertices cannot fit in the data (the flag width is ignored).
  [[nodiscard]] bool init(pdf_object* shading_stream, pdf_function* const* functions, int32_t function_count,
                          const pdf_colorspace* colorspace, int32_t shading_type = 0);

  // The next pair of coordinates in shading space.
  void read_coordinates(float& x, float& y);
  // The next colour: components decoded, through the functions when there
  // are any, converted by the colour space to RGB 0..1 (black when the
  // conversion fails).
  void read_color(float& r, float& g, float& b);
  // The next flag (BitsPerFlag bits, low two kept).
  uint32_t read_flag();
  // Reads count vertices, each mapped by the matrix and starting on a byte.
  // False when a whole vertex no longer fits before the row is complete.
  [[nodiscard]] bool read_lattice_row(pdf_mesh_vertex* vertices, int32_t count, const vl_matrix& matrix);
  // Reads one free-form vertex (coordinates, colour, then byte alignment);
  // the flag has been read before.
  void read_vertex(pdf_mesh_vertex& vertex, const vl_matrix& matrix);

  // Bits of one point, of one colour, and of a byte-aligned vertex with or
  // without its flag (the bits it may occupy at most: rounded up to bytes).
  uint32_t point_bits() const { return 2u * static_cast<uint32_t>(bits_per_coordinate); }
  uint32_t color_bits() const { return component_count * static_cast<uint32_t>(bits_per_component); }
  uint32_t vertex_bits(bool with_flag) const;
  // True when `bits` more bits are left.
  bool fits(uint32_t bits) const { return bit_reader.bits_left() >= bits; }

  pdf_function* const* functions = nullptr;    // not owned
  const pdf_colorspace* colorspace = nullptr;  // not owned
  int32_t function_count = 0;
  int32_t bits_per_coordinate = 0;
  int32_t bits_per_component = 0;
  int32_t bits_per_flag = 0;
  uint32_t component_count = 0;
  uint32_t coordinate_max = 0;
  uint32_t component_max = 0;
  float xmin = 0;
  float xmax = 0;
  float ymin = 0;
  float ymax = 0;
  float component_min[max_components] = {};
  float component_max_value[max_components] = {};
  int32_t vertices_per_row = 0;  // type 5 only
  pdf_stream_acc stream;
  pdf_bit_reader bit_reader;
};

// Bounding box of every point of a type 4 to 7 mesh mapped by the matrix;
// all zero without stream, functions list or colour space, when the reader
// fails and when no whole element is present.
vl_float_rect pdf_shading_mesh_bbox(pdf_object* shading, int32_t shading_type, const vl_matrix& matrix,
                                    pdf_function* const* functions, int32_t function_count,
                                    const pdf_colorspace* colorspace);

// Fills the triangle with colours interpolated in RGB. Each row y is sampled
// at the integer y; where a row meets a vertex shared by two edges the
// intersections merge (the span runs from the least to the greatest x), so
// no row of a mesh is left out. A span from xl to xr paints columns
// floor(xl) to ceil(xr) - 1.
void pdf_fill_gouraud_triangle(vl_dib* bitmap, int32_t alpha, const pdf_mesh_vertex& v1,
                               const pdf_mesh_vertex& v2, const pdf_mesh_vertex& v3);

// Type 4. Vertices with flag 1 continue from the second and third vertex of
// the previous triangle, flags 2 and 3 from its first and third; vertices
// before the first flag 0 are skipped.
void pdf_draw_freeform_mesh(vl_dib* bitmap, const vl_matrix& matrix, pdf_object* shading,
                            pdf_function* const* functions, int32_t function_count,
                            const pdf_colorspace* colorspace, int32_t alpha);

// Type 5. Rows of "VerticesPerRow" (at least 2) vertices; each cell is split
// along the diagonal from previous[i + 1] to current[i].
void pdf_draw_lattice_mesh(vl_dib* bitmap, const vl_matrix& matrix, pdf_object* shading,
                           pdf_function* const* functions, int32_t function_count,
                           const pdf_colorspace* colorspace, int32_t alpha);
