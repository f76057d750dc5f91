// pdf-lib (the npm package, run by node) as an outside writer and reader of
// PDF files in the Qt tests: a script given to `node -e` with pdf-lib's
// folder as NODE_PATH. Whether node and pdf-lib are there is the caller's
// check (VL_REQUIRE_TOOL("node"), VL_PdfLibNodePath()).
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The node_modules folder holding pdf-lib (VL_PDFLIB_NODE_PATH); empty when
// it is not set.
inline QByteArray VL_PdfLibNodePath() { return qgetenv("VL_PDFLIB_NODE_PATH"); }

// How a run of a pdf-lib script ended.
struct VL_PdfLibRun {
  bool ended = false;  // node ran and exited by itself within the wait
  int exitCode = -1;   // meaningful when ended
  QByteArray out;      // standard output, trimmed
  QByteArray err;      // standard error, trimmed

  bool ok() const { return ended && exitCode == 0; }
};

// Runs `node -e script arguments...` (process.argv[1] is the first
// argument) and waits for it up to a minute, a guard against a hung node,
// not a measure. Not ended when VL_PDFLIB_NODE_PATH is unset, node cannot
// start, crashes or hangs.
inline VL_PdfLibRun VL_RunPdfLib(const QString& script, const QStringList& arguments) {
  VL_PdfLibRun run;
  const QByteArray nodePath = VL_PdfLibNodePath();
  if (nodePath.isEmpty()) return run;
  QProcess node;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("NODE_PATH"), QString::fromLocal8Bit(nodePath));
  node.setProcessEnvironment(environment);
  node.start(QStringLiteral("node"), QStringList({QStringLiteral("-e"), script}) + arguments);
  const bool finished = node.waitForFinished(60000);  // false too when node cannot start
  if (!finished) {
    node.kill();
    node.waitForFinished(5000);
  }
  run.ended = finished && node.exitStatus() == QProcess::NormalExit;
  run.exitCode = node.exitCode();
  run.out = node.readAllStandardOutput().trimmed();
  run.err = node.readAllStandardError().trimmed();
  return run;
}
