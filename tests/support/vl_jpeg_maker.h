// Test and benchmark support: JPEG files made with libjpeg directly, so that
// fixtures do not depend on the engine's own encoder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

// A w x h JPEG of `components` samples per pixel in `space` (JCS_UNKNOWN is
// kept as written, not converted). `fill(y, row)` writes row y; `quality`
// below 0 keeps libjpeg's default.
template <class Fill>
std::string vl_make_jpeg(int w, int h, int components, J_COLOR_SPACE space, int quality, Fill fill) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  if (space == JCS_UNKNOWN) jpeg_set_colorspace(&c, JCS_UNKNOWN);
  if (quality >= 0) jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(w) * components);
  while (c.next_scanline < c.image_height) {
    fill(static_cast<int>(c.next_scanline), row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  std::string bytes(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}
