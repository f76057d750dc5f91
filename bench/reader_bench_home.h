// Shared by the benchmarks that open documents in a reader: the test
// application, HOME, TMPDIR and the XDG folders inside a temporary folder, and the
// reader application started with its program folder there.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/tests/reader_test_home.h"

inline void RF_StartBenchReaderHome(const QString& root) {
  // The folders before the application: it makes its runtime folder in the
  // real TMPDIR when none is set.
  for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
    const QString folder = root + "/" + QString::fromLatin1(var).toLower();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv(var, QFile::encodeName(folder));
  }
  RF_EnsureTestApplication();
  RF_StartApp("MORROW", "VellumReader", root + "/program");
}
