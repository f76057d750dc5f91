// JBIG2 decoding of hostile data through the decode entry, with and without
// a globals block. Input: flags (bit 0: a globals block follows), width - 1,
// height - 1, then with globals its length (2 bytes) and its bytes, then the
// page data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/codec/vl_jbig2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = vl_global_context_init();
  if (!started || size < 3) return 0;
  const bool with_globals = data[0] & 1;
  const int32_t width = data[1] + 1;
  const int32_t height = data[2] + 1;
  size_t pos = 3;
  const uint8_t* globals = nullptr;
  uint32_t globals_size = 0;
  if (with_globals) {
    if (size < pos + 2) return 0;
    size_t n = size_t{data[pos]} << 8 | data[pos + 1];
    pos += 2;
    if (n > size - pos) n = size - pos;
    globals = data + pos;
    globals_size = static_cast<uint32_t>(n);
    pos += n;
  }
  const int32_t pitch = (width + 31) / 32 * 4;
  std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * height);
  const int32_t rc = vl_jbig2_decode(width, height, data + pos, static_cast<uint32_t>(size - pos), globals,
                                     globals_size, buffer.data(), pitch);
  return rc == 2 ? 1 : 0;  // keeps the result observed
}
