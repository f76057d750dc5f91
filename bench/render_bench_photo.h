// Shared by the render benchmarks of photo pages (they link libjpeg): the
// engine with codecs and image hooks, and the smooth photo-like 1200 x 900
// picture at quality 85 their pages carry, as an image XObject.
#pragma once

#include <cmath>
#include <string>

#include "engine/base/vl_global_context.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/font/vl_font_manager.h"
#include "engine/pdf/pdf_image.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_font_ops_register.h"
#include "engine/render/pdf_image_render.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "tests/support/vl_jpeg_maker.h"

namespace render_bench {

// The global context for the whole program with codecs, content, colour and
// image hooks, and the font layer when `fonts`.
struct photo_engine_session {
  explicit photo_engine_session(bool fonts) {
    vl_codec_register_hooks();
    if (fonts) vl_font_register_hooks();
    vl_global_context_init();
    vl_render_register_content_hooks();
    pdf_color_register_ops();
    vl_render_register_color_hooks();
    if (fonts) vl_render_register_font_ops();
    pdf_image_install_hooks();
    pdf_image_render_install_hooks();
  }
  ~photo_engine_session() { vl_global_context_shutdown(); }
  photo_engine_session(const photo_engine_session&) = delete;
  photo_engine_session& operator=(const photo_engine_session&) = delete;
};

inline std::string make_photo_jpeg() {
  const int w = 1200, h = 900;
  return vl_make_jpeg(w, h, 3, JCS_RGB, 85, [](int y, unsigned char* row) {
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<unsigned char>(128 + 100 * std::sin(x * 0.01 + y * 0.003));
      row[3 * x + 1] = static_cast<unsigned char>(x * 255 / w);
      row[3 * x + 2] = static_cast<unsigned char>((x * y / 97) & 0xFF);
    }
  });
}

// The picture's image XObject text.
inline std::string photo_xobject(const std::string& jpeg) {
  return "<< /Type /XObject /Subtype /Image /Width 1200 /Height 900 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
         std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream";
}

}  // namespace render_bench
