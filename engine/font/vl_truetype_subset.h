// A reduced copy of an installed TrueType program for embedding: every
// glyph id of the original stays (so character codes that name glyph ids,
// "CIDToGIDMap" "Identity", keep working as the subset grows), but only the
// outlines and advances of the wanted glyphs, of the glyphs they are
// composed of and of glyph 0 are kept; every other glyph is empty. The
// tables a renderer needs (head, hhea, maxp, loca, glyf, hmtx) are rebuilt,
// OS/2, name, post (as format 3), cvt, fpgm and prep are copied.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_binary_buf.h"

// path: the font file; directory: the offset of the face's table directory
// (0, or the member's offset in a collection). False (out emptied) when the
// file is no TrueType program with outlines or cannot be read.
bool vl_truetype_subset(const char* path, uint32_t directory, const vl_array<uint32_t>& glyphs, vl_binary_buf& out);
