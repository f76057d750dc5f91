// Mesh shadings (types 4 to 7) from hostile bytes. Five header bytes choose
// the type, the bit widths (allowed ones and a few refused ones), the
// component count, an optional colour function, VerticesPerRow and the
// matrix; the rest is the mesh data. Every draw and box must end, stay in
// the bitmap and leave memory balanced.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_colorspace.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_function.h"
#include "engine/render/pdf_mesh.h"
#include "engine/render/pdf_patch.h"

namespace {

// Copies the raw component values to red, green and blue, so what the mesh reader decodes reaches
// the pixels with no conversion between. Missing channels repeat the first one: with two
// components, v = {0.2, 0.9} gives r = 0.2, g = 0.9, b = 0.2.
class pass_through_space final : public pdf_colorspace {
 public:
  explicit pass_through_space(int32_t n) : pdf_colorspace(family_device_n, n) {}
  bool get_rgb(const float* v, float& r, float& g, float& b) const override {
    r = v[0];
    g = components > 1 ? v[1] : v[0];
    b = components > 2 ? v[2] : v[0];
    return true;
  }
};

// Returns null if the array cannot be made; the loop then adds nothing.
pdf_object_array* numbers(const float* values, int32_t count) {
  pdf_object_array* array = pdf_new_array();
  for (int32_t i = 0; i < count && array; ++i) pdf_object_array::add_number(array, values[i]);
  return array;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = vl_global_context_init();
  if (!started || size < 5 || size > (1u << 20)) return 0;
  static const int32_t coordinate_widths[] = {1, 2, 4, 8, 12, 16, 24, 32};
  // 3 and 32 are not component widths the PDF standard allows, nor are 0 and 1 flag widths; they
  // are here to reach the refusal paths.
  static const int32_t component_widths[] = {1, 2, 4, 8, 12, 16, 3, 32};
  static const int32_t flag_widths[] = {2, 4, 8, 0, 1, 2, 8, 8};
  const int32_t type = 4 + (data[0] & 3);
  const bool with_function = data[0] & 4;
  // For data[0] = 0x2D (binary 00101101) the type is 4 + 1 = 5, the function bit is set, and the
  // components are 1 + 5 + 0 = 6.
  const int32_t components = 1 + (data[0] >> 3 & 7) + (data[0] >> 7);  // 1 to 9
  const int32_t coordinate_bits = coordinate_widths[data[1] & 7];
  const int32_t component_bits = component_widths[data[1] >> 3 & 7];
  const int32_t flag_bits = flag_widths[data[2] & 7];
  const int32_t per_row = (data[2] >> 3) - 1;  // -1 to 30
  // Ranges from 0 to 15.9375; a zero byte flattens the whole mesh to one point.
  const float scale = static_cast<float>(data[3]) / 16.0f;
  const float shift = static_cast<float>(static_cast<int8_t>(data[4]));

  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(dict, "BitsPerCoordinate", coordinate_bits);
  pdf_object_dictionary::set_at_integer(dict, "BitsPerComponent", component_bits);
  pdf_object_dictionary::set_at_integer(dict, "BitsPerFlag", flag_bits);
  pdf_object_dictionary::set_at_integer(dict, "VerticesPerRow", per_row);
  // Sized for the largest component count, 9. The x and y ranges of -8 to 72 reach past the 64 by
  // 48 bitmap on every side, so clipping is exercised.
  float decode[4 + 2 * 9] = {-8, 72, -8, 72};
  // With a function each vertex carries a single parameter in place of its colour components, so
  // Decode holds one colour pair.
  const int32_t decoded = with_function ? 1 : components;
  for (int32_t j = 0; j < decoded; ++j) {
    decode[4 + 2 * j] = 0;
    decode[5 + 2 * j] = 1;
  }
  pdf_object_dictionary::set_at(dict, "Decode", numbers(decode, 4 + 2 * decoded));
  // The extra byte keeps the request above zero when the input is just the five header bytes.
  auto* buffer = static_cast<uint8_t*>(vl_alloc(size - 5 + 1));
  if (!buffer) {
    pdf_object::destroy(dict);
    return 0;
  }
  std::memcpy(buffer, data + 5, size - 5);
  pdf_object_stream* stream = pdf_new_stream(buffer, static_cast<int32_t>(size - 5), dict);
  // Until the stream exists, the buffer and the dictionary are still owned here; afterwards
  // destroying the stream is the only release they get.
  if (!stream) {
    vl_free(buffer);
    pdf_object::destroy(dict);
    return 0;
  }

  pdf_function* functions[1] = {nullptr};
  if (with_function) {
    // An exponential function with exponent 1, so a straight blend from C0 to C1: input 0.25 gives
    // 0.25, 0.5, 0.75. Its dictionary is destroyed right after loading, while the function stays
    // in use until the draws are done.
    pdf_object_dictionary* f = pdf_new_dictionary();
    pdf_object_dictionary::set_at_integer(f, "FunctionType", 2);
    const float domain[2] = {0, 1}, c0[3] = {0, 0.5f, 1}, c1[3] = {1, 0.5f, 0};
    pdf_object_dictionary::set_at(f, "Domain", numbers(domain, 2));
    pdf_object_dictionary::set_at(f, "C0", numbers(c0, 3));
    pdf_object_dictionary::set_at(f, "C1", numbers(c1, 3));
    pdf_object_dictionary::set_at_number(f, "N", 1);
    functions[0] = pdf_function::load(f);
    pdf_object::destroy(f);
  }
  pass_through_space space(components);
  // Scale / 4 adds a shear, and the two shifts have opposite signs: data[3] = 16 and data[4] = 10
  // give 1, 0, 0.25, 1, 10, -10.
  const vl_matrix matrix(scale, 0, scale / 4, scale, shift, -shift);

  (void)pdf_shading_mesh_bbox(stream, type, matrix, functions, with_function ? 1 : 0, &space);
  vl_dib* bitmap = vl_new<vl_dib>();
  if (bitmap && bitmap->create(64, 48, VL_DIB_ARGB)) {
    bitmap->clear(0);
    const int32_t count = with_function ? 1 : 0;
    if (type == 4) pdf_draw_freeform_mesh(bitmap, matrix, stream, functions, count, &space, 255);
    if (type == 5) pdf_draw_lattice_mesh(bitmap, matrix, stream, functions, count, &space, 200);
    if (type >= 6)
      (void)pdf_draw_patch_mesh(type == 7, bitmap, matrix, stream, functions, count, &space, 255);
  }
  vl_delete(bitmap);
  vl_delete(functions[0]);
  pdf_object::destroy(stream);
  return 0;
}
