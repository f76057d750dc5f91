// The office programs through their automation servers ("Word.Application",
// "PowerPoint.Application", the workbook's document server for Excel), with
// the document window embedded in the control. The automation itself comes
// from an RF_OfficeAutomation: ActiveQt and the window list on Windows
// (RF_MakeAxOfficeAutomation), a fake office in the tests.
#pragma once

#include "app/controls/rf_office_host.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

class QObject;
class QWidget;

// One automation object (an application, a collection, a document, a
// window) or the in-place document widget. Calls of an object that failed
// give an invalid QVariant; the programs' exceptions are swallowed.
class RF_OfficeObject {
 public:
  virtual ~RF_OfficeObject() = default;
  // Null when the program has no such sub-object (or the call failed).
  virtual std::unique_ptr<RF_OfficeObject> querySubObject(const char* name) = 0;
  // The call's result; invalid for a void function and for a failure.
  virtual QVariant dynamicCall(const char* function, const QVariantList& arguments = {}) = 0;
  virtual bool setProperty(const char* name, const QVariant& value) = 0;
  virtual QVariant property(const char* name) = 0;
  // The in-place document widget only: the widget, its document server set
  // to the file (false when none opens it), and its server dropped.
  virtual QWidget* widget() { return nullptr; }
  virtual bool setControl(const QString&) { return false; }
  virtual void clearControl() {}
};

struct RF_OfficeWindow {
  quintptr handle = 0;
  QString title;
};

class RF_OfficeAutomation {
 public:
  virtual ~RF_OfficeAutomation() = default;
  // A new application object for the program; launched tells whether this
  // call started the program (false when it attached to one already
  // running). Null when the program cannot be reached.
  virtual std::unique_ptr<RF_OfficeObject> createApplication(const QString& progId, bool& launched) = 0;
  // The in-place document widget (the workbook's server), a child of parent.
  virtual std::unique_ptr<RF_OfficeObject> createDocumentWidget(QWidget* parent) = 0;
  // The top-level windows of the desktop in their z-order.
  virtual QList<RF_OfficeWindow> topLevelWindows() = 0;
  // A container child of parent around the foreign window; null when the
  // handle is no window.
  virtual QWidget* embedWindow(quintptr handle, QWidget* parent) = 0;
  // Routes the object's exception signal to receiver's
  // onAxWidgetException(int,QString,QString,QString).
  virtual void connectExceptions(RF_OfficeObject* object, QObject* receiver) = 0;
};

// The first window whose title (its first 259 characters) holds the text,
// case-sensitively; windows without a title are passed over. 0 for none.
quintptr RF_FindWindowByTitle(const QList<RF_OfficeWindow>& windows, const QString& text);

class RF_AutomationOfficeHost : public RF_OfficeHost {
 public:
  // The container is the control: parent of the widgets and the receiver of
  // the programs' exceptions.
  RF_AutomationOfficeHost(std::unique_ptr<RF_OfficeAutomation> automation, QWidget* container);
  ~RF_AutomationOfficeHost() override;

  bool open(const QString& path, RF_OfficeKind kind, bool readOnly) override;
  QWidget* widget() const override;
  bool save() override;
  void print() override;
  void close() override;
  // "Quit()" only to programs this host launched; one it attached to (the
  // user's own, with the user's other documents) is only let go.
  void quit() override { QuitOfficeApplications(); }

  void InitWordApplication();
  void InitPowerPointApplication();
  void QuitOfficeApplications();

 private:
  bool OpenExcel(const QString& path);
  bool OpenPowerPoint(const QString& path, bool readOnly);
  bool OpenWord(const QString& path, bool readOnly);
  void Embed(quintptr handle);
  void HideRibbon(RF_OfficeObject* application);
  // The application's active document ("ActiveDocument" or
  // "ActivePresentation" of the open kind); null without one.
  std::unique_ptr<RF_OfficeObject> ActiveDocument();

  std::unique_ptr<RF_OfficeAutomation> automation;
  QPointer<QWidget> container;
  RF_OfficeKind openKind = RF_OfficeKind::None;
  std::unique_ptr<RF_OfficeObject> wordApp;
  std::unique_ptr<RF_OfficeObject> powerPointApp;
  bool wordLaunched = false;
  bool powerPointLaunched = false;
  std::unique_ptr<RF_OfficeObject> excelWidget;
  QPointer<QWidget> documentContainer;
};

#ifdef Q_OS_WIN
// ActiveQt objects, EnumWindows and QWindow::fromWinId.
std::unique_ptr<RF_OfficeAutomation> RF_MakeAxOfficeAutomation();
#endif
