// The office programs behind the office-document control: open one Word,
// Excel or PowerPoint file, show it (embedded in the control where the
// platform can), save it in place, print it, close it without saving and
// quit the programs. The control decides what the file is and when it goes;
// a host only drives the office program.
//
// Hosts: RF_AutomationOfficeHost (the office programs' automation servers,
// embedded; Windows) and RF_ExternalOfficeHost (LibreOffice in its own
// window, a child process; elsewhere). RF_MakeOfficeHost picks the
// platform's. GUI thread only.
#pragma once

#include <QString>

#include <memory>

class QWidget;

enum class RF_OfficeKind { None, Word, Excel, PowerPoint };

// ".doc"/".docx" Word, ".xls"/".xlsx" Excel, ".ppt"/".pptx" PowerPoint,
// compared exactly (case included); None for anything else.
RF_OfficeKind RF_OfficeKindForType(const QString& fileType);

class RF_OfficeHost {
 public:
  virtual ~RF_OfficeHost() = default;

  // Opens the file in the kind's program, read-only when asked (where the
  // program allows it). False, with nothing left open, on failure.
  virtual bool open(const QString& path, RF_OfficeKind kind, bool readOnly) = 0;
  // What to put in the control's layout while a document is open (the
  // embedded document window, or a note); none otherwise. Owned by the host,
  // a child of the host's container widget.
  virtual QWidget* widget() const = 0;
  // Saves the open document into its file; false when there is none.
  virtual bool save() = 0;
  // Prints the open document; nothing without one.
  virtual void print() = 0;
  // Closes the open document without saving it and drops its widget.
  virtual void close() = 0;
  // Ends the office programs this host started (never one the user runs).
  virtual void quit() = 0;
  // Why the kind's program cannot run here, worded for the user; empty
  // when it can, or when only an attempt to open can tell. Asked before a
  // download, so nothing is fetched that no program could show.
  virtual QString unavailableReason(RF_OfficeKind) const { return QString(); }
  // Why the last open failed, worded for the user; empty when the host
  // cannot tell.
  virtual QString lastError() const { return QString(); }
  // The office process showing the open document, when the host started
  // one of its own (0 otherwise): it may outlive a killed host, so the
  // next start must know it.
  virtual qint64 officeProcessId() const { return 0; }
};

// The platform's host, its widgets children of the container.
std::unique_ptr<RF_OfficeHost> RF_MakeOfficeHost(QWidget* container);
