#include "app/viewer/vellum_document_md5.h"

#include <openssl/evp.h>

#include <QByteArray>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/base/vl_stream.h"

QString VellumDocumentMd5(vli_stream_reader* file) {
  if (!file) return QString();
  const int32_t size = file->get_size();
  if (size < 0) return QString();
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return QString();
  if (const uint8_t* bytes = file->get_buffer()) {
    if (size > 0 && EVP_DigestUpdate(context.get(), bytes, static_cast<size_t>(size)) != 1) return QString();
  } else {
    // Blocks large enough that the digest, not the reads, sets the pace.
    constexpr int32_t kBlock = 1 << 20;
    std::vector<uint8_t> block(static_cast<size_t>(std::min(size, kBlock)));
    for (int32_t offset = 0; offset < size;) {
      const int32_t n = std::min(kBlock, size - offset);
      if (!file->read_block(offset, block.data(), n)) return QString();
      if (EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(n)) != 1) return QString();
      offset += n;
    }
  }
  unsigned char raw[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), raw, &length) != 1) return QString();
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), static_cast<int>(length)).toHex());
}
