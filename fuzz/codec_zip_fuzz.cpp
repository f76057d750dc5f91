// The zip parser on hostile data: open, walk every entry, read each one.
#include <cstddef>
#include <cstdint>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/codec/vl_zip.h"

// Wraps the input in a stream reader, has the parser open it, then walks the entries by position
// and reads the first four bytes of each through a reader of its own. Each reader is destroyed
// before the next entry is fetched, and the parser is closed and destroyed even when open fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = vl_global_context_init();
  if (!started || size > 0x7FFFFFFF) return 0;
  vl_memory_streamreader archive(data, static_cast<int32_t>(size), false);
  auto* parser = vl_new<CVL_ZipParser>();
  if (!parser) return 0;
  if (parser->open(&archive) == 0) {
    CVL_Zip* zip = parser->get_zip();
    int read = 0;
    for (vl_map_position position = zip->get_start_position(); position && read < 64; ++read) {
      vl_bytestring name;
      CVL_ZipEntry* entry = nullptr;
      zip->get_next_entry(position, name, entry);
      // A skipped entry still counts towards the 64, since continue runs ++read.
      if (!entry || entry->get_size() > (32u << 20)) continue;
      vli_stream_reader* content = entry->open_reader();
      if (content) {
        uint8_t first[4];
        (void)content->read_block(0, first, 4);
        content->destroy(vl_destroy_free);
      }
    }
  }
  parser->close();
  parser->destroy(1);
  return 0;
}
