// Temporary installation trees for the updater tests: an installation folder
// X with its program, an update folder X/update holding the updater, the new
// files and update.xml, and folders outside both.
#pragma once

#include "app/updater/updater.h"
#include "tests/support/vl_oracle_tool.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace updater_test {

inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = ::pclose(p);
    if (status) *status = rc;
  } else if (status) {
    *status = -1;
  }
  return out;
}

inline std::string Quote(const QString& s) {
  std::string q = "'";
  for (char c : s.toStdString()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The reference digest: sha256sum, not the code under test.
inline QString Sha256sum(const QString& path) {
  return QString::fromStdString(Shell("sha256sum " + Quote(path)).substr(0, 64));
}

inline void WriteFile(const QString& path, const QByteArray& bytes, QFile::Permissions mode = {}) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
  f.close();
  if (mode) f.setPermissions(mode);
}

inline QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline const QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                               QFile::ExeOther;

struct Tree {
  QTemporaryDir root;
  QString install;  // X
  QString update;   // X/update
  QString outside;  // a folder beside X
  std::map<QString, QString> listed;  // path -> sha256 written into update.xml

  Tree() {
    install = root.path() + "/X";
    update = install + "/update";
    outside = root.path() + "/outside";
    QDir().mkpath(update);
    QDir().mkpath(outside);
    // The restarted program leaves a note of who started it.
    WriteProgram("Corvid");
    WriteFile(update + "/update", "updater", kExecutable);
  }

  void WriteProgram(const QString& name) {
    WriteFile(install + '/' + name,
              "#!/bin/sh\nid -u > '" + (root.path() + "/notes/" + name).toUtf8() + "'\n", kExecutable);
    QDir().mkpath(root.path() + "/notes");
  }
  QString Note(const QString& name) const { return root.path() + "/notes/" + name; }

  // A new file of the update, listed in update.xml with its real SHA-256.
  void AddUpdateFile(const QString& path, const QByteArray& bytes) {
    WriteFile(update + '/' + path, bytes);
    listed[path] = Sha256sum(update + '/' + path);
  }

  QByteArray Description(const QString& extra_entries = {}) const {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>\n <app><version>2.0.0.1</version></app>\n <files>\n";
    for (const auto& [path, sha] : listed) {
      xml += "  <file path=\"" + path.toHtmlEscaped().toUtf8() + "\" version=\"20261219120000\" size=\"1\" md5=\"0\" sha256=\"" +
             sha.toUtf8() + "\"/>\n";
    }
    xml += extra_entries.toUtf8();
    xml += " </files>\n</update>\n";
    return xml;
  }
  void WriteDescription(const QString& extra_entries = {}) { WriteFile(update + "/update.xml", Description(extra_entries)); }

  UpdaterSettings Settings() const {
    UpdaterSettings s;
    s.updater_file = update + "/update";
    s.installation_folder = install;
    s.plugin_folder = root.path() + "/plugins";
    s.vendor_domain = "morrow.com";
    s.stop_timeout_ms = 1500;
    return s;
  }

  QStringList LogLines() const {
    const QString text = QString::fromUtf8(ReadFile(install + "/log/duv_iduzez.uve"));
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
  // The texts of the log lines, without time and line end.
  QStringList LogTexts() const {
    QStringList texts;
    for (const QString& line : LogLines()) texts << line.mid(24).chopped(1);
    return texts;
  }
  bool RunFolderLeft() const {
    return !QDir(install).entryList({".update-run-*"}, QDir::AllEntries | QDir::Hidden).isEmpty();
  }
};

// Waits up to `ms` for a file to appear with content.
inline QByteArray WaitForFile(const QString& path, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 20) {
    const QByteArray bytes = ReadFile(path);
    if (!bytes.isEmpty()) return bytes;
    QThread::msleep(20);
  }
  return {};
}

// Waits until `pid` runs `exe` and, when asked, ignores SIGTERM.
inline bool WaitUntilRunning(pid_t pid, const QString& exe, bool ignoring_term = false) {
  for (int waited = 0; waited < 10000; waited += 10) {
    const QString link = QFile::symLinkTarget(QString("/proc/%1/exe").arg(pid));
    bool ready = link == QFileInfo(exe).canonicalFilePath();
    if (ready && ignoring_term) {
      const QString status = QString::fromLatin1(ReadFile(QString("/proc/%1/status").arg(pid)));
      const int at = status.indexOf("SigIgn:");
      const qulonglong ignored = status.mid(at + 7, status.indexOf('\n', at) - at - 7).trimmed().toULongLong(nullptr, 16);
      ready = at >= 0 && (ignored & (1ULL << (SIGTERM - 1)));
    }
    if (ready) return true;
    QThread::msleep(10);
  }
  return false;
}

inline bool Contains(const QStringList& texts, const QString& text) { return texts.contains(text); }

}  // namespace updater_test
