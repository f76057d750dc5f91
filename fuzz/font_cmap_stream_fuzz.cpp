// CMap and ToUnicode streams on hostile bytes: the CMap is loaded, the data
// itself is split into codes (each mapped to a CID and written back), and
// the ToUnicode map is loaded and queried both ways.
#include <cstddef>
#include <cstdint>

#include "engine/base/vl_global_context.h"
#include "engine/font/pdf_cmap.h"
#include "engine/font/pdf_tounicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    pdf_font_register_page_module_hooks();
    return vl_global_context_init();
  }();
  if (!started || size > (1u << 22)) return 0;
  const auto length = static_cast<uint32_t>(size);
  unsigned sum = 0;
  {
    pdf_cmap cmap;
    if (cmap.load_stream(data, length)) {
      int32_t position = 0;
      const int32_t n = static_cast<int32_t>(length);
      while (position < n) {
        const int32_t before = position;
        const uint32_t code = cmap.get_next_char(data, n, position);
        if (position <= before || position > n) __builtin_trap();
        sum += cmap.cid_from_char_code(code);
        uint8_t out[4];
        if (cmap.append_char(out, code) > 4) __builtin_trap();
      }
      sum += static_cast<unsigned>(cmap.count_chars(data, n));
    }
  }
  {
    pdf_tounicode_map map;
    map.load_data(data, length);
    for (uint32_t code = 0; code < 512; ++code) sum += static_cast<unsigned>(map.lookup(code).get_length());
    sum += map.reverse_lookup(u'A');
  }
  return static_cast<int>(sum & 0);
}
