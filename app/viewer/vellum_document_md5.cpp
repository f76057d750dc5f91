/*
 * Computes a stream's MD5 as hexadecimal text, from its memory buffer when it offers one and
 * otherwise block by block.
 */
#include "app/viewer/vellum_document_md5.h"

#include <QByteArray>

#include <algorithm>
#include <vector>

#include "engine/base/vl_md5.h"
#include "engine/base/vl_stream.h"

QString VellumDocumentMd5(vli_stream_reader* file) {
  if (!file) return QString();
  const int32_t size = file->get_size();
  if (size < 0) return QString();
  vl_md5_context context;
  vl_md5_start(&context);
  if (const uint8_t* bytes = file->get_buffer()) {
    vl_md5_update(&context, bytes, static_cast<uint32_t>(size));
  } else {
    // Blocks large enough that the digest, not the reads, sets the pace.
    constexpr int32_t kBlock = 1 << 20;
    // An empty stream gets an empty block and no reads, so the result is the digest of no data,
    // not an empty string.
    std::vector<uint8_t> block(static_cast<size_t>(std::min(size, kBlock)));
    for (int32_t offset = 0; offset < size;) {
      // The last block may be shorter: 2,500,000 bytes are read as 1,048,576, 1,048,576 and
      // 402,848.
      const int32_t n = std::min(kBlock, size - offset);
      if (!file->read_block(offset, block.data(), n)) return QString();
      vl_md5_update(&context, block.data(), static_cast<uint32_t>(n));
      offset += n;
    }
  }
  uint8_t digest[16];
  vl_md5_finish(&context, digest);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}
