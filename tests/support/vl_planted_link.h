// A link another local user could have planted at the name a program is
// about to write (in a shared temporary folder, in a data folder): a
// symbolic or a hard link to a file of the test's own, the "victim", whose
// bytes must stay as they were.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <ostream>
#include <unistd.h>

enum class VL_LinkKind { symbolic, hard };

inline void PrintTo(VL_LinkKind kind, std::ostream* os) { *os << (kind == VL_LinkKind::symbolic ? "symbolic" : "hard"); }

// Writes the victim with its bytes and links name to it; false when either fails.
inline bool VL_PlantLink(VL_LinkKind kind, const QString& victim, const QString& name, const QByteArray& bytes) {
  QFile file(victim);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
  file.close();
  const QByteArray from = QFile::encodeName(victim), at = QFile::encodeName(name);
  return (kind == VL_LinkKind::symbolic ? ::symlink(from.constData(), at.constData())
                                        : ::link(from.constData(), at.constData())) == 0;
}

// The file's bytes, or a marker no written content equals when it cannot be read.
inline QByteArray VL_FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}
