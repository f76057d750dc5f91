/*
 * Decodes the packed bit data of mesh shadings and paints the triangle kinds into an ARGB bitmap.
 * pdf_mesh_reader::init checks the dictionary and loads the data; after that the read methods
 * consume flag, coordinates and colours strictly in stream order. They share one bit position, so
 * a read that is skipped or reordered shifts everything after it. The two draw functions turn
 * vertices into triangles for pdf_fill_gouraud_triangle, while pdf_shading_mesh_bbox walks the
 * same data for its extent and skips the colours. Because a read past the end yields 0 and not an
 * error, callers check the remaining bits first.
 */
#include "engine/render/pdf_mesh.h"

#include <cmath>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_colorspace.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_function.h"
#include "engine/render/pdf_shading_raster.h"

namespace {

// Upper limit of 1048576 for a lattice row, applied even when the stream holds enough data for a
// longer one.
constexpr int32_t max_vertices_per_row = 1 << 20;

bool is_allowed(int32_t value, const int32_t* allowed, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (allowed[i] == value) return true;
  return false;
}

// For example 13 becomes 16, and 16 stays 16. Values within 7 of the 32-bit limit wrap to a small
// number, which byte_align detects.
uint32_t round_up_to_byte(uint32_t bits) { return (bits + 7u) & ~7u; }

// Both results are computed before either is stored, since the second still needs the old x.
void map_point(const vl_matrix& m, float& x, float& y) {
  const float nx = m.a * x + m.c * y + m.e;
  const float ny = m.b * x + m.d * y + m.f;
  x = nx;
  y = ny;
}

// The fill writes each pixel as one 32-bit value, so no other format may pass.
bool usable_bitmap(const vl_dib* bitmap) {
  return bitmap && bitmap->get_format() == VL_DIB_ARGB && bitmap->get_buffer() && bitmap->width > 0 &&
         bitmap->height > 0;
}

// Where a pixel row crosses a triangle edge, with the colour interpolated at that point.
struct edge_point {
  float x, r, g, b;
};

// Holds a float inside [lo, hi] before it becomes an integer (not-a-number
// goes to lo).
float clamp_float(float v, float lo, float hi) {
  // Any comparison with not-a-number is false, so the negated test catches it; v <= lo would let
  // it through.
  if (!(v > lo)) return lo;
  return v < hi ? v : hi;
}

}  // namespace

// ---- bit reader -----------------------------------------------------------------------------

void pdf_bit_reader::init(const uint8_t* bytes, uint32_t size) {
  // The bytes are not copied and must stay valid as long as the reader is used. Null bytes give a
  // total of 0, which makes each read return 0.
  data = bytes;
  position = 0;
  total = bytes ? (size > max_bytes ? max_bytes : size) * 8u : 0;
}

uint32_t pdf_bit_reader::get_bits(uint32_t n) {
  // Testing n against total first keeps total - n from wrapping. A refused read leaves the
  // position where it was, and its 0 cannot be told from a real 0.
  if (n == 0 || n > 32 || n > total || position > total - n) return 0;
  uint32_t result = 0;
  uint32_t pos = position;
  uint32_t left = n;
  while (left > 0) {
    const uint32_t bit_in_byte = pos & 7u;
    const uint32_t available = 8u - bit_in_byte;
    const uint32_t take = left < available ? left : available;
    const uint32_t byte = data[pos >> 3];
    // Takes the wanted bits out of the current byte, highest first. Reading 5 bits at position 6
    // from 0xAB 0xCD takes the last 2 bits of the first byte (3), then the top 3 of the second
    // (6), giving 3 << 3 | 6 = 30.
    const uint32_t bits = (byte >> (available - take)) & ((1u << take) - 1u);
    result = take == 32 ? bits : (result << take) | bits;
    pos += take;
    left -= take;
  }
  position = pos;
  return result;
}

void pdf_bit_reader::byte_align() {
  const uint32_t aligned = round_up_to_byte(position);
  // A wrapped or too large result moves to the end of the data, so the position never jumps
  // backwards.
  position = aligned < position || aligned > total ? total : aligned;
}

// ---- mesh reader ----------------------------------------------------------------------------

bool pdf_mesh_reader::init(pdf_object* shading_stream, pdf_function* const* shading_functions,
                           int32_t shading_function_count, const pdf_colorspace* shading_colorspace,
                           int32_t shading_type) {
  // The functions and the colour space are only borrowed and must outlive the reader. When this
  // method returns false the fields may be partly set, and the reader must not be used.
  pdf_object_stream* source = pdf_as_stream(pdf_object::get_direct(shading_stream));
  if (!source || !shading_colorspace) return false;
  functions = shading_functions;
  function_count = shading_function_count;
  colorspace = shading_colorspace;
  const pdf_object_dictionary* dict = source->dict;
  bits_per_coordinate = pdf_object_dictionary::get_integer(dict, "BitsPerCoordinate");
  bits_per_component = pdf_object_dictionary::get_integer(dict, "BitsPerComponent");
  bits_per_flag = pdf_object_dictionary::get_integer(dict, "BitsPerFlag");
  static constexpr int32_t coordinate_widths[] = {1, 2, 4, 8, 12, 16, 24, 32};
  static constexpr int32_t component_widths[] = {1, 2, 4, 8, 12, 16};
  static constexpr int32_t flag_widths[] = {0, 2, 4, 8};
  // Restricting the widths also keeps the shifts below and the reads in get_bits within 32 bits.
  if (!is_allowed(bits_per_coordinate, coordinate_widths, 8) ||
      !is_allowed(bits_per_component, component_widths, 6))
    return false;
  // Lattice data carries no flags, so any width given in the dictionary is overridden.
  if (shading_type == 5)
    bits_per_flag = 0;
  else if (!is_allowed(bits_per_flag, flag_widths, 4))
    return false;

  // With functions, a vertex stores one parameter that the functions turn into a colour; without
  // them it stores one value per colour space component. The limit protects the fixed array in
  // read_color.
  const int64_t components = function_count != 0 ? 1 : colorspace->components;
  if (components < 1 || components > max_components) return false;
  component_count = static_cast<uint32_t>(components);
  // Shifting a 32-bit one by 32 is undefined, so the full width is handled apart. A width of 8
  // gives 255.
  coordinate_max = bits_per_coordinate == 32 ? 0xFFFFFFFFu : (1u << bits_per_coordinate) - 1u;
  component_max = (1u << bits_per_component) - 1u;

  pdf_object_array* decode = pdf_object_dictionary::get_array(dict, "Decode");
  // Two pairs of limits for x and y, then one pair per component: 6 numbers with functions, 10 for
  // three components without.
  if (!decode || pdf_object_array::get_count(decode) != 4 + 2 * static_cast<int32_t>(component_count))
    return false;
  xmin = pdf_object_array::get_number(decode, 0);
  xmax = pdf_object_array::get_number(decode, 1);
  ymin = pdf_object_array::get_number(decode, 2);
  ymax = pdf_object_array::get_number(decode, 3);
  for (uint32_t j = 0; j < component_count; ++j) {
    component_min[j] = pdf_object_array::get_number(decode, static_cast<int32_t>(4 + 2 * j));
    component_max_value[j] = pdf_object_array::get_number(decode, static_cast<int32_t>(5 + 2 * j));
  }

  // Must come before the lattice check, which compares against the number of bits loaded.
  stream.load_all_data(source);
  bit_reader.init(stream.get_data(), stream.get_size());

  if (shading_type == 5) {
    vertices_per_row = pdf_object_dictionary::get_integer(dict, "VerticesPerRow");
    // A row length of 0 or 1 still lets init succeed; pdf_draw_lattice_mesh turns it away itself.
    if (vertices_per_row > 1) {
      // The row buffers are sized by this number: it must describe data that
      // is really there.
      const uint64_t aligned = round_up_to_byte(vertex_bits(false));
      // The last vertex counts without its padding. With 20-bit vertices padded to 24 and 3 per
      // row, 24 * 2 + 20 = 68 bits are needed. The 64-bit arithmetic keeps a huge row length from
      // wrapping.
      const uint64_t needed = aligned * static_cast<uint64_t>(vertices_per_row - 1) + vertex_bits(false);
      if (vertices_per_row > max_vertices_per_row || needed > bit_reader.total) return false;
    }
  }
  return true;
}

// Size of one vertex without the padding that read_vertex skips afterwards. Callers pass it to
// fits so that no vertex is read halfway.
uint32_t pdf_mesh_reader::vertex_bits(bool with_flag) const {
  return (with_flag ? static_cast<uint32_t>(bits_per_flag) : 0u) + point_bits() + color_bits();
}

uint32_t pdf_mesh_reader::read_flag() {
  // Keeps the two low bits, so a stored 5 acts as 1. With a width of 0 get_bits returns 0, and
  // each element counts as a new start.
  return bit_reader.get_bits(static_cast<uint32_t>(bits_per_flag)) & 3u;
}

void pdf_mesh_reader::read_coordinates(float& x, float& y) {
  const uint32_t width = static_cast<uint32_t>(bits_per_coordinate);
  const uint32_t raw_x = bit_reader.get_bits(width);
  const uint32_t raw_y = bit_reader.get_bits(width);
  // A float holds only 24 significant bits, so 32-bit values are scaled in double. In both
  // branches raw 0 gives the minimum and the largest raw value the maximum; with 8 bits and limits
  // 0 to 100, raw 51 gives 20.
  if (bits_per_coordinate == 32) {
    x = static_cast<float>(xmin + (static_cast<double>(xmax) - xmin) * raw_x / coordinate_max);
    y = static_cast<float>(ymin + (static_cast<double>(ymax) - ymin) * raw_y / coordinate_max);
  } else {
    const float scale = static_cast<float>(coordinate_max);
    x = xmin + (xmax - xmin) * static_cast<float>(raw_x) / scale;
    y = ymin + (ymax - ymin) * static_cast<float>(raw_y) / scale;
  }
}

void pdf_mesh_reader::read_color(float& r, float& g, float& b) {
  // All components are read before any conversion, so a failed conversion yields black but leaves
  // the bit position correct for the next vertex.
  float values[max_components] = {};
  const float scale = static_cast<float>(component_max);
  for (uint32_t j = 0; j < component_count; ++j) {
    const uint32_t raw = bit_reader.get_bits(static_cast<uint32_t>(bits_per_component));
    values[j] =
        component_min[j] + (component_max_value[j] - component_min[j]) * static_cast<float>(raw) / scale;
  }
  r = g = b = 0;
  if (function_count != 0) {
    if (!pdf_shading_function_rgb(functions, function_count, colorspace, values, 1, r, g, b)) r = g = b = 0;
    return;
  }
  if (!colorspace->get_rgb(values, r, g, b)) r = g = b = 0;
}

// Does not read the flag; where the data has one, the caller must have taken it first. The
// alignment at the end skips the padding after each vertex.
void pdf_mesh_reader::read_vertex(pdf_mesh_vertex& vertex, const vl_matrix& matrix) {
  read_coordinates(vertex.x, vertex.y);
  map_point(matrix, vertex.x, vertex.y);
  read_color(vertex.r, vertex.g, vertex.b);
  bit_reader.byte_align();
}

// Returns false at the first vertex that does not fit. The array may then be partly overwritten,
// so its contents must not be drawn.
bool pdf_mesh_reader::read_lattice_row(pdf_mesh_vertex* vertices, int32_t count, const vl_matrix& matrix) {
  for (int32_t i = 0; i < count; ++i) {
    if (!fits(vertex_bits(false))) return false;
    read_vertex(vertices[i], matrix);
  }
  return true;
}

// ---- bounding box ---------------------------------------------------------------------------

vl_float_rect pdf_shading_mesh_bbox(pdf_object* shading, int32_t shading_type, const vl_matrix& matrix,
                                    pdf_function* const* functions, int32_t function_count,
                                    const pdf_colorspace* colorspace) {
  vl_float_rect box;
  // Unusable input returns the box as default constructed, as does data without a single finite
  // point.
  if (shading_type < 4 || shading_type > 7 || !functions || !colorspace) return box;
  pdf_mesh_reader reader;
  if (!reader.init(shading, functions, function_count, colorspace, shading_type)) return box;
  const bool patch = shading_type >= 6;
  // A type 7 patch has 16 control points and a type 6 patch 12, each with 4 colours; other types
  // are read one vertex at a time.
  const uint32_t full_points = shading_type == 7 ? 16 : (patch ? 12 : 1);
  bool any = false;
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  pdf_bit_reader& bits = reader.bit_reader;
  while (!bits.is_eof()) {
    uint32_t points = full_points, colors = patch ? 4 : 1;
    if (shading_type != 5) {
      if (!reader.fits(static_cast<uint32_t>(reader.bits_per_flag))) break;
      // The flag is read on the left of the test so that its bits are consumed for triangle meshes
      // too. A patch that continues another takes 4 points and 2 colours from it, leaving 12 or 8
      // points and 2 colours in the stream.
      if (reader.read_flag() != 0 && patch) {
        points -= 4;
        colors -= 2;
      }
    }
    const uint64_t element = static_cast<uint64_t>(points) * reader.point_bits() +
                             static_cast<uint64_t>(colors) * reader.color_bits();
    // The whole element is checked at once, so a truncated last one adds nothing to the box.
    if (element > bits.bits_left()) break;
    for (uint32_t k = 0; k < points; ++k) {
      float x = 0, y = 0;
      reader.read_coordinates(x, y);
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      if (!any) {
        min_x = max_x = x;
        min_y = max_y = y;
        any = true;
      } else {
        min_x = std::fmin(min_x, x);
        max_x = std::fmax(max_x, x);
        min_y = std::fmin(min_y, y);
        max_y = std::fmax(max_y, y);
      }
    }
    // Steps over the colours without decoding them; the check above ensures that this cannot pass
    // the end.
    bits.position += static_cast<uint32_t>(static_cast<uint64_t>(colors) * reader.color_bits());
    // Must match read_vertex, which aligns after every vertex. Patch elements are taken as
    // following each other without padding.
    if (!patch) bits.byte_align();
  }
  if (!any) return box;
  // The extent is gathered in the mesh's own coordinates and mapped once here, not point by point
  // as in read_vertex.
  box = vl_float_rect(min_x, max_x, min_y, max_y);
  matrix.transform_rect(box);
  return box;
}

// ---- Gouraud triangle -----------------------------------------------------------------------

void pdf_fill_gouraud_triangle(vl_dib* bitmap, int32_t alpha, const pdf_mesh_vertex& v1,
                               const pdf_mesh_vertex& v2, const pdf_mesh_vertex& v3) {
  // Paints row by row: finds where the row crosses the edges, then blends the colour linearly
  // between the outermost crossings. Pixels are overwritten with the given alpha, not composited.
  if (!usable_bitmap(bitmap)) return;
  const pdf_mesh_vertex* v[3] = {&v1, &v2, &v3};
  for (const pdf_mesh_vertex* p : v)
    if (!std::isfinite(p->x) || !std::isfinite(p->y)) return;
  const float ymin = std::fmin(v1.y, std::fmin(v2.y, v3.y));
  const float ymax = std::fmax(v1.y, std::fmax(v2.y, v3.y));
  if (ymin == ymax) return;
  const float last_row = static_cast<float>(bitmap->height - 1);
  // Clamping happens in float because converting an out-of-range float to an integer is undefined.
  // The limits let a triangle outside the bitmap end up with first above end: with height 10, rows
  // 20 to 30 give 10 and 9, and rows -5 to -2 give 0 and -1.
  const float first_f = clamp_float(std::floor(ymin), 0.0f, last_row + 1);
  const float end_f = clamp_float(std::ceil(ymax), -1.0f, last_row);
  if (first_f > end_f) return;
  const int32_t first = static_cast<int32_t>(first_f), end = static_cast<int32_t>(end_f);
  const float width_f = static_cast<float>(bitmap->width);
  const uint32_t alpha_bits = static_cast<uint32_t>(alpha & 0xFF) << 24;
  for (int32_t y = first; y <= end; ++y) {
    const float fy = static_cast<float>(y);
    edge_point hits[3];
    int32_t count = 0;
    for (int32_t e = 0; e < 3; ++e) {
      const pdf_mesh_vertex& a = *v[e];
      const pdf_mesh_vertex& b = *v[(e + 1) % 3];
      // A horizontal edge would divide by zero below. Its end points are still found through the
      // other two edges.
      if (a.y == b.y) continue;
      if (fy < std::fmin(a.y, b.y) || fy > std::fmax(a.y, b.y)) continue;
      // For an edge from (10, 0) to (20, 10), row 4 gives t = 0.4 and x = 14; the colour uses the
      // same t.
      const float t = (fy - a.y) / (b.y - a.y);
      hits[count++] = {a.x + t * (b.x - a.x), a.r + t * (b.r - a.r), a.g + t * (b.g - a.g),
                       a.b + t * (b.b - a.b)};
    }
    // Rounding the range outwards can include a row the triangle does not touch: with a top at
    // 2.5, row 2 has no crossing.
    if (count < 2) continue;
    // A row through a vertex meets both of its edges there: the span runs
    // from the least to the greatest x, whatever the count.
    int32_t left = 0, right = 0;
    for (int32_t k = 1; k < count; ++k) {
      if (hits[k].x <= hits[left].x) left = k;
      if (hits[k].x > hits[right].x) right = k;
    }
    // With equal x values left takes the last hit and right the first, so they already differ.
    // They coincide only when an x is not a number, and the span test below then drops the row.
    if (left == right) right = left == 0 ? 1 : 0;
    const edge_point& l = hits[left];
    const edge_point& r = hits[right];
    const float xl = std::floor(l.x), xr = std::ceil(r.x);
    const float span = xr - xl;
    // Written so that a span that is not a number is skipped as well as an empty one.
    if (!(span > 0)) continue;
    const float step_r = (r.r - l.r) / span, step_g = (r.g - l.g) / span, step_b = (r.b - l.b) / span;
    const int32_t from = static_cast<int32_t>(clamp_float(xl, 0.0f, width_f));
    const int32_t to = static_cast<int32_t>(clamp_float(xr, 0.0f, width_f));
    uint32_t* row =
        reinterpret_cast<uint32_t*>(bitmap->get_buffer() + static_cast<ptrdiff_t>(y) * bitmap->pitch);
    // Steps count from the unclipped left end, so clipping does not shift the colours. Crossings
    // at 2.3 and 5.6 give a span from 2 to 6: pixels 2 to 5 take steps 1 to 4, and the last has
    // the right end's colour. If the span starts at -3, pixel 0 is at step 4.
    for (int32_t k = from; k < to; ++k) {
      // Each pixel is one step further than the one before it, the first one
      // step from the left end.
      const float steps = static_cast<float>(k) - xl + 1.0f;
      row[k] = alpha_bits | static_cast<uint32_t>(pdf_shading_channel_byte(l.r + steps * step_r)) << 16 |
               static_cast<uint32_t>(pdf_shading_channel_byte(l.g + steps * step_g)) << 8 |
               static_cast<uint32_t>(pdf_shading_channel_byte(l.b + steps * step_b));
    }
  }
}

// ---- triangle meshes ------------------------------------------------------------------------

void pdf_draw_freeform_mesh(vl_dib* bitmap, const vl_matrix& matrix, pdf_object* shading,
                            pdf_function* const* functions, int32_t function_count,
                            const pdf_colorspace* colorspace, int32_t alpha) {
  if (!usable_bitmap(bitmap)) return;
  pdf_mesh_reader reader;
  if (!reader.init(shading, functions, function_count, colorspace, 4)) return;
  const uint32_t vertex_bits = reader.vertex_bits(true);
  pdf_mesh_vertex triangle[3];
  bool have_previous = false;
  while (!reader.bit_reader.is_eof() && reader.fits(vertex_bits)) {
    const uint32_t flag = reader.read_flag();
    pdf_mesh_vertex vertex;
    // Read before the flag is acted on, so that a vertex dropped below still moves the position
    // forward.
    reader.read_vertex(vertex, matrix);
    // Starts a new triangle with two more vertices. Their flags are read only to advance the
    // position and have no effect.
    if (flag == 0) {
      triangle[0] = vertex;
      bool complete = true;
      for (int32_t k = 1; k < 3 && complete; ++k) {
        if (!reader.fits(vertex_bits)) {
          complete = false;
          break;
        }
        (void)reader.read_flag();
        reader.read_vertex(triangle[k], matrix);
      }
      if (!complete) break;
    } else {
      // A continuation needs a triangle to continue from.
      if (!have_previous) continue;
      // After triangle A B C, a new vertex D gives B C D with flag 1 and A C D with flag 2; 3 is
      // handled like 2.
      if (flag == 1) triangle[0] = triangle[1];
      triangle[1] = triangle[2];
      triangle[2] = vertex;
    }
    have_previous = true;
    pdf_fill_gouraud_triangle(bitmap, alpha, triangle[0], triangle[1], triangle[2]);
  }
}

void pdf_draw_lattice_mesh(vl_dib* bitmap, const vl_matrix& matrix, pdf_object* shading,
                           pdf_function* const* functions, int32_t function_count,
                           const pdf_colorspace* colorspace, int32_t alpha) {
  // Holds only two rows at a time, so memory depends on the row length and not on the size of the
  // mesh.
  if (!usable_bitmap(bitmap)) return;
  pdf_mesh_reader reader;
  if (!reader.init(shading, functions, function_count, colorspace, 5)) return;
  const int32_t n = reader.vertices_per_row;
  if (n < 2) return;
  auto* previous =
      static_cast<pdf_mesh_vertex*>(vl_alloc_array(static_cast<size_t>(n), sizeof(pdf_mesh_vertex)));
  auto* current =
      static_cast<pdf_mesh_vertex*>(vl_alloc_array(static_cast<size_t>(n), sizeof(pdf_mesh_vertex)));
  // One check covers both allocations, and both pointers reach the frees below whichever failed.
  // The first row draws nothing by itself.
  if (previous && current && reader.read_lattice_row(previous, n, matrix)) {
    // Ends at the first incomplete row, which is dropped.
    while (reader.read_lattice_row(current, n, matrix)) {
      for (int32_t i = 0; i + 1 < n; ++i) {
        // Each cell is split along the diagonal from previous[i + 1] to current[i], which both
        // triangles share. Rows of 3 vertices give 2 cells and so 4 triangles per pair of rows.
        pdf_fill_gouraud_triangle(bitmap, alpha, previous[i + 1], current[i], previous[i]);
        pdf_fill_gouraud_triangle(bitmap, alpha, previous[i + 1], current[i], current[i + 1]);
      }
      // The row just read becomes the upper row of the next strip, and the older buffer is reused.
      // The pointers only trade places, so each buffer is still freed once.
      pdf_mesh_vertex* swap = previous;
      previous = current;
      current = swap;
    }
  }
  vl_free(previous);
  vl_free(current);
}
