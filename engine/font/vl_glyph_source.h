// Glyph outlines, bitmaps, metrics and Unicode lookups for the graphics
// layer's text drawing, served from this layer's faces and face caches.
#pragma once

// Fills the graphics layer's font hooks (vl_get_font_seam_hooks).
void vl_font_register_glyph_source();
