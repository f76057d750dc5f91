// PNG encoding of a vl_dib (vl_png_encode_dib, declared in vl_png_module.h).
#include <csetjmp>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream.h"
#include "engine/codec/vl_image_attribute.h"
#include "engine/codec/vl_png_guard_p.h"
#include "engine/codec/vl_png_module.h"
#include "engine/graphics/vl_dib.h"

namespace {

// The writer takes a signed 32-bit length, so a larger block is refused before the cast could turn
// it negative. vl_png_fail does not return: it jumps back to the setjmp in guarded_encode.
void write_callback(png_structp png, png_bytep data, size_t length) {
  auto* writer = static_cast<vli_stream_writer*>(png_get_io_ptr(png));
  if (length > 0x7FFFFFFF || !writer->write(data, static_cast<int32_t>(length))) {
    vl_png_fail(png, "Write Error, Not Enough Buffer");
  }
}

void flush_callback(png_structp png) {
  auto* writer = static_cast<vli_stream_writer*>(png_get_io_ptr(png));
  (void)writer->flush();
}

// Everything the libpng calls need, prepared outside the recovery point.
struct encode_plan {
  const vl_dib* dib;
  int color_type;
  int bit_depth;
  int interlace;
  int strip_filler;  // 32-bit without alpha: the fourth byte is dropped
  // Allocated, filled and freed by vl_png_encode_dib; stays null unless the colour type is
  // palette.
  png_colorp palette;
  int palette_entries;
  png_color_16 background;
  const vl_image_attribute* attribute;
  // Text chunk values, NUL-terminated copies.
  char date_time[vl_image_attribute::date_time_size + 1];
  // Borrowed from the attribute's own string, so the attribute must stay unchanged until the
  // encode ends.
  const char* author;
};

// A libpng error in any call below returns to the setjmp and comes out as false, with the message
// already stored by the error handler. The structures, writer and palette stay with the caller, so
// a jump leaves nothing to release here.
bool guarded_encode(png_structp png, png_infop info, vli_stream_writer* writer, encode_plan* plan) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, writer, write_callback, flush_callback);
  const vl_dib* dib = plan->dib;
  png_set_IHDR(png, info, static_cast<png_uint_32>(dib->width), static_cast<png_uint_32>(dib->height),
               plan->bit_depth, plan->color_type, plan->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (plan->palette) png_set_PLTE(png, info, plan->palette, plan->palette_entries);
  png_set_bKGD(png, info, &plan->background);
  if (plan->attribute) {
    // With an unknown unit the two numbers give only the pixel aspect ratio, not a physical size.
    png_set_pHYs(png, info, static_cast<png_uint_32>(plan->attribute->x_resolution),
                 static_cast<png_uint_32>(plan->attribute->y_resolution),
                 plan->attribute->resolution_unit == vl_resolution_unit_metre ? PNG_RESOLUTION_METER
                                                                             : PNG_RESOLUTION_UNKNOWN);
    // png_set_text copies keys and values, so this array may go out of scope before png_write_info
    // writes the chunks.
    png_text texts[2];
    std::memset(texts, 0, sizeof(texts));
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = const_cast<char*>("Time");
    texts[0].text = plan->date_time;
    texts[0].text_length = std::strlen(plan->date_time);
    texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[1].key = const_cast<char*>("Author");
    texts[1].text = const_cast<char*>(plan->author);
    texts[1].text_length = std::strlen(plan->author);
    png_set_text(png, info, texts, 2);
  }
  png_write_info(png, info);
  // The bitmap stores B, G, R.
  png_set_bgr(png);
  // png_set_filler checks the colour type that png_write_info has put into the write structure, so
  // it has to follow that call and precede the first row.
  if (plan->strip_filler) png_set_filler(png, 0, PNG_FILLER_AFTER);
  // Each Adam7 pass is fed the full set of rows and libpng picks out the pixels it needs: an
  // interlaced bitmap of 10 rows takes 70 png_write_row calls.
  const int passes = plan->interlace ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int32_t y = 0; y < dib->height; ++y) png_write_row(png, dib->get_scanline(y));
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

// Checks the bitmap and builds the plan before any libpng structure exists, so the early returns
// have only the writer to release. module must not be null, as failures are reported through it.
bool vl_png_encode_dib(bool interlace, const vl_dib* dib, vl_png_module* module, vli_stream_writer* writer,
                       bool owns_writer, const vl_image_attribute* attribute) {
  // Each return goes through here, so an owned writer is destroyed exactly once, whether the
  // encode succeeds or not.
  auto finish = [&](bool result) {
    if (owns_writer && writer) writer->destroy(vl_destroy_free);
    return result;
  };
  if (!writer) {
    module->set_error("Write Error, Not Enough Buffer");
    return finish(false);
  }
  if (!dib || !dib->buffer || dib->width <= 0 || dib->height <= 0) {
    module->set_error("Source DIB Format Error");
    return finish(false);
  }
  encode_plan plan{};
  plan.dib = dib;
  plan.interlace = interlace ? 1 : 0;
  plan.attribute = attribute;
  const bool is_mask = (dib->kind & VL_DIB_KIND_MASK) != 0;
  if (dib->kind & VL_DIB_KIND_CMYK) {
    module->set_error("Source DIB Format Error");
    return finish(false);
  }
  switch (dib->bpp) {
    case 1:
    case 8:
      plan.bit_depth = dib->bpp;
      // A mask is written as gray even when it carries a palette: 8 bpp with a palette gives
      // palette colour, the same bitmap with the mask flag gives gray.
      plan.color_type = dib->palette && !is_mask ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY;
      break;
    case 24:
      plan.bit_depth = 8;
      plan.color_type = PNG_COLOR_TYPE_RGB;
      break;
    case 32:
      plan.bit_depth = 8;
      if (dib->kind & VL_DIB_KIND_ALPHA) {
        plan.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
      } else {
        plan.color_type = PNG_COLOR_TYPE_RGB;
        plan.strip_filler = 1;
      }
      break;
    default:
      module->set_error("Source DIB Format Error");
      return finish(false);
  }
  if (dib->height >= 0x40000000) {
    module->set_error("Image Too Large");
    return finish(false);
  }
  plan.background.index = 0;
  plan.background.red = plan.background.green = plan.background.blue = 255;
  // White is the largest sample value: 1 for a one-bit gray image, where 255 would not fit, and
  // 255 for eight bits.
  plan.background.gray = dib->bpp == 1 && !dib->palette ? 1 : 255;
  if (plan.color_type == PNG_COLOR_TYPE_PALETTE) {
    // dib->palette must hold 2 entries at 1 bpp and 256 at 8 bpp, since the loop below reads
    // exactly that many.
    plan.palette_entries = dib->bpp == 1 ? 2 : 256;
    plan.palette = static_cast<png_colorp>(vl_alloc_array(static_cast<size_t>(plan.palette_entries), sizeof(png_color)));
    if (!plan.palette) {
      module->set_error("Not Enough Memory");
      return finish(false);
    }
    for (int i = 0; i < plan.palette_entries; ++i) {
      // Red sits in bits 16 to 23, and the top byte is dropped: 0x00FF8000 gives red 255, green
      // 128, blue 0.
      const uint32_t entry = dib->palette[i];
      plan.palette[i].red = static_cast<png_byte>(entry >> 16);
      plan.palette[i].green = static_cast<png_byte>(entry >> 8);
      plan.palette[i].blue = static_cast<png_byte>(entry);
    }
  }
  if (attribute) {
    // The field may be full with no terminator, so the search is bounded by its size; the plan's
    // copy has one extra byte for the terminator.
    const void* end = std::memchr(attribute->date_time, 0, sizeof(attribute->date_time));
    const size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - attribute->date_time)
                              : sizeof(attribute->date_time);
    std::memcpy(plan.date_time, attribute->date_time, length);
    plan.date_time[length] = '\0';
    plan.author = attribute->author.c_str();
  }
  png_structp png = vl_png_create_write(module);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (!png || !info) {
    module->set_error("Not Enough Memory");
  } else {
    ok = guarded_encode(png, info, writer, &plan);
  }
  // Also reached when only the info structure could not be created; libpng then gets no info
  // pointer to free.
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  vl_free(plan.palette);
  return finish(ok);
}
