// The environment the browser programs run in under a process test: home,
// XDG folders and temporary folder in the test's own folder, the offscreen
// platform with software drawing and the web engine without its sandbox
// (tests run as root), and the test script.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

inline QProcessEnvironment ClientEnvironment(const QTemporaryDir& home, const QString& script) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.filePath("home"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath("data"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath("cache"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath("run"));
  env.insert(QStringLiteral("TMPDIR"), home.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
  env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  env.insert(QStringLiteral("VL_TEST_SCRIPT"), script);
  return env;
}
