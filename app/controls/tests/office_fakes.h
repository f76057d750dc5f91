// Fake office programs for the office-document control's tests: a host that
// records what the control asks of it and lets a test play the user editing
// the document, and a fake automation server under the real automation
// host. No real office suite takes part.
#pragma once

#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <map>
#include <memory>

#include "app/controls/rf_automation_office_host.h"
#include "app/controls/rf_office_host.h"

// The user's unsaved edits live in the "program" until save() writes them.
class FakeOfficeHost : public RF_OfficeHost {
 public:
  explicit FakeOfficeHost(QWidget* container) : container(container) {}
  ~FakeOfficeHost() override { delete shown.data(); }

  bool open(const QString& path, RF_OfficeKind kind, bool readOnly) override {
    calls << QStringLiteral("open %1 %2 %3").arg(path).arg(static_cast<int>(kind)).arg(readOnly);
    if (failOpen || !QFile::exists(path)) return false;
    openPath = path;
    shown = new QLabel(QStringLiteral("document"), container);
    if (container && container->layout()) container->layout()->addWidget(shown);
    return true;
  }
  QWidget* widget() const override { return shown.data(); }
  bool save() override {
    calls << QStringLiteral("save");
    if (openPath.isEmpty()) return false;
    if (!unsaved.isEmpty()) {
      QFile file(openPath);
      if (!file.open(QIODevice::WriteOnly)) return false;
      file.write(unsaved);
      unsaved.clear();
    }
    return true;
  }
  void print() override { calls << QStringLiteral("print"); }
  void close() override {
    calls << QStringLiteral("close");
    unsaved.clear();  // closing discards what was not saved
    openPath.clear();
    delete shown.data();
  }
  void quit() override { calls << QStringLiteral("quit"); }
  QString unavailableReason(RF_OfficeKind) const override { return missing; }
  QString lastError() const override { return failOpen ? openError : QString(); }

  // The user types: the program holds new contents, not yet in the file.
  void Type(const QByteArray& contents) { unsaved = contents; }
  // The user types and saves in the program.
  bool TypeAndSave(const QByteArray& contents) {
    Type(contents);
    const QStringList before = calls;
    const bool saved = save();
    calls = before;
    return saved;
  }

  QStringList calls;
  QString openPath;
  QByteArray unsaved;
  bool failOpen = false;
  // No program for any kind: the reason the host gives.
  QString missing;
  // What a failed open reports.
  QString openError;

 private:
  QPointer<QWidget> container;
  QPointer<QLabel> shown;
};

// One fake automation server for both programs; every call is recorded as
// "<object> <call>" in order.
struct FakeOffice {
  QStringList calls;
  int applicationsMade = 0;
  int failCollections = 0;          // the next so many "Documents"/"Presentations" requests fail
  bool failOpen = false;            // Open of the collection fails
  bool powerPointRunning = false;   // PowerPoint already ran: attach, do not launch
  QList<RF_OfficeWindow> windows;   // the desktop's top-level windows
  quintptr activeWindowHwnd = 0;    // Word's "ActiveWindow" "Hwnd"
  // The open document in each program: path and unsaved contents.
  std::map<QString, QString> openPaths;
  std::map<QString, QByteArray> unsaved;
  bool excelControlFails = false;
  int embedded = 0;
};

class FakeOfficeObject : public RF_OfficeObject {
 public:
  FakeOfficeObject(FakeOffice* office, QString program, QString name)
      : office(office), program(std::move(program)), name(std::move(name)) {}

  std::unique_ptr<RF_OfficeObject> querySubObject(const char* sub) override {
    const QString subName = QString::fromLatin1(sub);
    office->calls << name + QStringLiteral(" sub ") + subName;
    if (subName == QLatin1String("Documents") || subName == QLatin1String("Presentations")) {
      if (office->failCollections > 0) {
        --office->failCollections;
        return nullptr;
      }
    }
    if ((subName == QLatin1String("ActiveDocument") || subName == QLatin1String("ActivePresentation") ||
         subName == QLatin1String("ActiveWindow")) &&
        office->openPaths.count(program) == 0)
      return nullptr;
    return std::make_unique<FakeOfficeObject>(office, program, subName);
  }
  QVariant dynamicCall(const char* function, const QVariantList& arguments) override {
    QStringList texts;
    for (const QVariant& a : arguments) texts << a.toString();
    const QString call = QString::fromLatin1(function);
    office->calls << name + QLatin1Char(' ') + call.left(call.indexOf(QLatin1Char('('))) + QLatin1Char('(') +
                         texts.join(QLatin1Char(',')) + QLatin1Char(')');
    if (call.startsWith(QLatin1String("Open("))) {
      if (office->failOpen) return {};
      office->openPaths[program] = arguments.value(0).toString();
      return QVariant(1);
    }
    if (call == QLatin1String("Save()")) {
      auto it = office->unsaved.find(program);
      if (it != office->unsaved.end()) {
        QFile file(office->openPaths[program]);
        if (file.open(QIODevice::WriteOnly)) file.write(it->second);
        office->unsaved.erase(it);
      }
    } else if (call == QLatin1String("Close(boolean)")) {
      office->unsaved.erase(program);
      office->openPaths.erase(program);
    }
    return {};
  }
  bool setProperty(const char* property, const QVariant& value) override {
    office->calls << name + QLatin1Char(' ') + QString::fromLatin1(property) + QLatin1Char('=') + value.toString();
    return true;
  }
  QVariant property(const char* property) override {
    if (QByteArray(property) == "Hwnd") return QVariant(static_cast<qulonglong>(office->activeWindowHwnd));
    return {};
  }

 protected:
  FakeOffice* office;
  QString program;
  QString name;
};

class FakeWorkbookWidget : public FakeOfficeObject {
 public:
  FakeWorkbookWidget(FakeOffice* office, QWidget* parent)
      : FakeOfficeObject(office, QStringLiteral("Excel"), QStringLiteral("Workbook")), shown(new QWidget(parent)) {}
  ~FakeWorkbookWidget() override { delete shown.data(); }
  QWidget* widget() override { return shown.data(); }
  bool setControl(const QString& path) override {
    office->calls << QStringLiteral("Workbook setControl(%1)").arg(path);
    if (office->excelControlFails) return false;
    office->openPaths[program] = path;
    return true;
  }
  void clearControl() override { office->calls << QStringLiteral("Workbook clear"); }

 private:
  QPointer<QWidget> shown;
};

class FakeAutomation : public RF_OfficeAutomation {
 public:
  explicit FakeAutomation(FakeOffice* office) : office(office) {}
  std::unique_ptr<RF_OfficeObject> createApplication(const QString& progId, bool& launched) override {
    ++office->applicationsMade;
    const QString program = progId.section(QLatin1Char('.'), 0, 0);
    launched = !(program == QLatin1String("PowerPoint") && office->powerPointRunning);
    office->calls << QStringLiteral("create %1 launched=%2").arg(progId).arg(launched);
    return std::make_unique<FakeOfficeObject>(office, program, program);
  }
  std::unique_ptr<RF_OfficeObject> createDocumentWidget(QWidget* parent) override {
    office->calls << QStringLiteral("create Workbook");
    return std::make_unique<FakeWorkbookWidget>(office, parent);
  }
  QList<RF_OfficeWindow> topLevelWindows() override { return office->windows; }
  QWidget* embedWindow(quintptr handle, QWidget* parent) override {
    office->calls << QStringLiteral("embed %1").arg(handle);
    ++office->embedded;
    return new QWidget(parent);
  }
  void connectExceptions(RF_OfficeObject*, QObject*) override {}

 private:
  FakeOffice* office;
};
