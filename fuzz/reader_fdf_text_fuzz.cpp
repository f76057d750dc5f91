// FDF files on hostile bytes: each input is turned into the "T=V" text form
// that submissions send, through a file as the reader does.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include "fuzz/reader_fuzz_support.h"
#include "reader/framework/form/rf_interform.h"

namespace {

vl_widestring Wide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!reader_fuzz::engine_started() || size > reader_fuzz::max_input) return 0;
  static QTemporaryDir folder;  // removed at exit
  if (!folder.isValid()) return 0;
  const QString fdf = folder.filePath(QStringLiteral("in.fdf"));
  const QString text = folder.filePath(QStringLiteral("out.txt"));
  QFile file(fdf);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
  const bool written = file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
  file.close();
  if (!written) return 0;
  (void)RF_ConvertFdfToText(Wide(fdf), Wide(text));
  return 0;
}
