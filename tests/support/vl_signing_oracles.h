// Outside judges of signed documents for the process tests: a peer tool run
// to its end, and the audit records of a file as qpdf decodes them.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vl_test {

// Runs the tool to its end (two minutes at most); true when it exited with
// 0. Its standard output and error, merged, go to `out`.
inline bool Tool(const QString& program, const QStringList& arguments, QByteArray* out = nullptr) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished(10000);
    return false;
  }
  if (out) *out = process.readAll();
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The text of every record stream of the file's "ModRecords" (the Info
// entry, an array of streams, direct or behind a reference), in the
// array's order, as qpdf decodes them; empty when the file has none.
inline QByteArray ModRecords(const QString& pdf) {
  QByteArray out;
  QProcess qpdf;
  qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"),
                                      QStringLiteral("--json-stream-data=inline"),
                                      QStringLiteral("--decode-level=generalized"), pdf});
  if (!qpdf.waitForFinished(60000)) {
    qpdf.kill();
    qpdf.waitForFinished(10000);
    return out;
  }
  const QJsonObject objects =
      QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value("qpdf").toArray().at(1).toObject();
  const auto lookup = [&objects](const QJsonValue& reference) {
    return objects.value(QStringLiteral("obj:") + reference.toString()).toObject();
  };
  const QJsonValue infoRef = objects.value("trailer").toObject().value("value").toObject().value("/Info");
  QJsonValue records = lookup(infoRef).value("value").toObject().value("/ModRecords");
  if (records.isString()) records = lookup(records).value("value");
  for (const QJsonValue& stream : records.toArray())
    out += QByteArray::fromBase64(lookup(stream).value("stream").toObject().value("data").toString().toLatin1());
  return out;
}

}  // namespace vl_test
