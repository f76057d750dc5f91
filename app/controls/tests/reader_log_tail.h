// The lines the reader's main log gains while a test step runs.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"

class LogTail {
 public:
  LogTail() : start(Read().size()) {}
  QString Text() const { return QString::fromUtf8(Read().mid(start)); }
  QStringList Lines() const {
    QStringList lines;
    for (const QString& line : QString::fromUtf8(Read().mid(start)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      if (!line.trimmed().isEmpty()) lines << line.trimmed();
    return lines;
  }
  // The lines holding the text, in order.
  QStringList With(const QString& text) const { return Lines().filter(text); }

 private:
  static QByteArray Read() {
    QFile file(RF_GetLogDir() + QLatin1Char('/') + RF_GetApp()->logFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  qint64 start;
};
