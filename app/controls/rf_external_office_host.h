// The office program as an outside editor: LibreOffice started as a child
// process of ours ("--nologo --norestore [--view] <file>") on the control's
// file, in its own window. Nothing is embedded: the control shows a note
// that the document is open there. The user saves in the office program,
// so "save" only tells whether that program still runs; the file's MD5
// decides what changed.
//
// Each child runs in a process group of its own with a private user
// profile, so it never hands the file to an office program the user runs,
// and closing ends exactly our children and what they started.
#pragma once

#include "app/controls/rf_office_host.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QLabel;
class QProcess;
class QWidget;

class RF_ExternalOfficeHost : public RF_OfficeHost {
 public:
  // program: the office program to run ("soffice" found on PATH, or a
  // path); profileFolder: its private user profile (made 0700 when
  // missing); empty for the program's default profile.
  RF_ExternalOfficeHost(QWidget* container, const QString& program, const QString& profileFolder);
  ~RF_ExternalOfficeHost() override;

  bool open(const QString& path, RF_OfficeKind kind, bool readOnly) override;
  QWidget* widget() const override;
  // True while the editing program runs.
  bool save() override;
  // "-p <file>" as one more child; the running editor prints it.
  void print() override;
  void close() override;
  void quit() override;
  // The program is neither on PATH (a bare name) nor an executable file.
  QString unavailableReason(RF_OfficeKind kind) const override;
  QString lastError() const override { return error; }
  qint64 officeProcessId() const override;

  // Process IDs of the children still running.
  QList<qint64> runningChildren() const;

 private:
  bool Start(const QStringList& arguments, bool editor);
  void EndChildren();
  QStringList ProfileArguments() const;

  QPointer<QWidget> container;
  QString program;
  QString profileFolder;
  QString openPath;
  QString error;
  QPointer<QLabel> note;
  QPointer<QProcess> editor;
  std::vector<std::unique_ptr<QProcess>> children;
};
