// The environment the stand-alone programs run in under an end-to-end
// test: the offscreen platform, home, XDG folders and temporary folder in
// the test's own folder, and the test script.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

inline QProcessEnvironment ScriptEnvironment(const QTemporaryDir& home, const QString& script) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
  env.insert(QStringLiteral("TMPDIR"), home.path());
  env.insert(QStringLiteral("VL_TEST_SCRIPT"), script);
  return env;
}
