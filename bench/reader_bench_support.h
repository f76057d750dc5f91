// Shared by the reader-level form benchmarks: an application and a test
// reader in a private home folder (HOME, XDG_* and TMPDIR inside one
// temporary folder), and a writer of the form file into it.
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "bench/reader_bench_home.h"
#include "reader/framework/document/rf_document.h"

namespace reader_bench {

struct reader_env {
  QTemporaryDir dir;
  RF_TestReader* reader = nullptr;
  reader_env() {
    // The benchmarks keep their environment to the end of the process and
    // never destroy it, so its folder goes at exit.
    folders_at_exit().append(dir.path());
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
  static QStringList& folders_at_exit() {
    static QStringList* folders = [] {
      auto* list = new QStringList;
      std::atexit([] {
        for (const QString& folder : folders_at_exit()) QDir(folder).removeRecursively();
      });
      return list;
    }();
    return *folders;
  }
  CRF_Document* open(const QString& path) {
    return reader->OpenDocument(vl_widestring::from_utf8(path.toUtf8().constData()), 0);
  }
};

}  // namespace reader_bench
