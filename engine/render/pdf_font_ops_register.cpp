#include "engine/render/pdf_font_ops_register.h"

#include "engine/font/pdf_font.h"
#include "engine/font/pdf_font_cid.h"
#include "engine/font/pdf_font_type3.h"
#include "engine/pdf/pdf_document.h"
#include "engine/render/pdf_font_seam.h"

namespace {

pdf_cid_font* as_cid(pdf_font* font) {
  return font && font->get_type() == PDF_FONT_CID ? static_cast<pdf_cid_font*>(font) : nullptr;
}

}  // namespace

void vl_render_register_font_ops() {
  pdf_font_ops& ops = pdf_get_font_ops();
  ops.count_char = [](pdf_font* f, const uint8_t* b, int32_t n) { return f->count_chars(b, n); };
  ops.get_next_char = [](pdf_font* f, const uint8_t* b, int32_t n, int32_t& o) {
    return f->get_next_char(b, n, o);
  };
  ops.get_char_size = [](pdf_font* f, uint32_t c) { return f->get_char_size(c); };
  ops.get_char_width = [](pdf_font* f, uint32_t c, int32_t l) { return f->get_char_width(c, l); };
  ops.get_char_bbox = [](pdf_font* f, uint32_t c, vl_rect& r, int32_t l) { f->get_char_bbox(c, r, l); };
  ops.unicode_from_char_code = [](pdf_font* f, uint32_t c) { return f->unicode_from_char_code(c); };
  ops.is_cid_font = [](pdf_font* f) { return as_cid(f) != nullptr; };
  ops.is_vert_writing = [](pdf_font* f) { return f->is_vertical(); };
  ops.cid_from_char_code = [](pdf_font* f, uint32_t c) -> uint16_t {
    pdf_cid_font* cid = as_cid(f);
    return cid ? cid->cid_from_char_code(c) : static_cast<uint16_t>(c & 0xFFFF);
  };
  ops.get_vert_origin = [](pdf_font* f, uint16_t cid, int16_t& vx, int16_t& vy) {
    vx = 0;
    vy = 0;
    if (pdf_cid_font* c = as_cid(f)) c->get_vertical_metrics(cid, vx, vy);
  };
  ops.get_vert_width = [](pdf_font* f, uint16_t cid) -> int16_t {
    pdf_cid_font* c = as_cid(f);
    return c ? c->get_vertical_origin(cid) : static_cast<int16_t>(-1000);
  };
  ops.load_font = [](pdf_document* document, pdf_object_dictionary* dict) -> pdf_font* {
    return document && dict ? document->load_font(dict) : nullptr;
  };
  ops.get_stock_font = [](pdf_document*, const char* name) -> pdf_font* {
    return name ? pdf_font::create_standard_font(vl_bytestring_view(name)) : nullptr;
  };
  ops.is_type3_font = [](pdf_font* f) { return f && f->get_type() == PDF_FONT_TYPE3; };
  ops.set_type3_resources = [](pdf_font* f, pdf_object_dictionary* resources) {
    if (f && f->get_type() == PDF_FONT_TYPE3) static_cast<pdf_type3_font*>(f)->set_page_resources(resources);
  };
  ops.current_type3_glyph = [] { return pdf_type3_current_glyph(); };
  // The parser hands "d0"/"d1" values already times 1000; the font scales
  // them by its matrix once the procedure is parsed.
  ops.store_type3_metrics = [](pdf_type3_char* glyph, int32_t colored, int32_t resource_missing, int32_t width,
                               const vl_rect& box) {
    if (!glyph) return;
    glyph->colored = colored;
    glyph->resource_missing = resource_missing;
    glyph->width = width;
    glyph->box = box;
  };
}
