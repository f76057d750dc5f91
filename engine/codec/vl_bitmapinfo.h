// Windows bitmap export: a BITMAPINFO block (40-byte little-endian
// BITMAPINFOHEADER and, for 1- and 8-bit bitmaps, the palette) built
// without platform headers, and a scope guard for a native graphics handle.
#pragma once

#include <cstddef>
#include <cstdint>

class vl_dib;

inline constexpr size_t vl_bitmapinfo_header_size = 40;

// Engine block (free with vl_free): header with the bitmap's width, negative
// height (top-down rows), 1 plane, its bits per pixel, the rest 0, followed
// by 2 or 256 four-byte entries (palette words, B, G, R, A in memory) for 1-
// and 8-bit bitmaps: the palette, or black/white and the gray ramp without one. Null when memory
// runs out or the bitmap has no geometry. *size (optional) gets the length.
[[nodiscard]] uint8_t* vl_dib_make_bitmapinfo(const vl_dib* dib, size_t* size = nullptr);

// Holds a native graphics handle and deletes it through its deleter when the
// scope ends (printing binds it to its toolkit's graphics object).
class vl_gdiplus_graphics_guard {
 public:
  using deleter = void (*)(void* graphics);
  vl_gdiplus_graphics_guard(void* graphics, deleter release) : graphics_(graphics), release_(release) {}
  ~vl_gdiplus_graphics_guard() {
    if (graphics_ && release_) release_(graphics_);
  }
  vl_gdiplus_graphics_guard(const vl_gdiplus_graphics_guard&) = delete;
  vl_gdiplus_graphics_guard& operator=(const vl_gdiplus_graphics_guard&) = delete;
  void* get() const { return graphics_; }

 private:
  void* graphics_;
  deleter release_;
};
