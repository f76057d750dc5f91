// Fills the content layer's font operations (pdf_font_seam.h) from the PDF
// font classes, so parsed pages measure and decode text with real fonts.
// The Type 3 glyph calls stay with the Type 3 renderer.
#pragma once

void vl_render_register_font_ops();
