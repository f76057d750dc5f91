// Shared by the reader-level form benchmarks: an application and a test
// reader in a private home folder (HOME, XDG_* and TMPDIR inside one
// temporary folder), and a writer of the form file into it.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "bench/reader_bench_home.h"
#include "reader/framework/document/rf_document.h"

namespace reader_bench {

struct reader_env {
  QTemporaryDir dir;
  RF_TestReader* reader = nullptr;
  reader_env() {
    RF_StartBenchReaderHome(dir.path());
    reader = new RF_TestReader;
    reader->autoSave = 0;
  }
  // The bytes as a file of the folder; its path.
  QString write(const QString& name, const std::string& bytes) {
    const QString path = dir.path() + "/" + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }
  CRF_Document* open(const QString& path) {
    return reader->OpenDocument(vl_widestring::from_utf8(path.toUtf8().constData()), 0);
  }
};

}  // namespace reader_bench
