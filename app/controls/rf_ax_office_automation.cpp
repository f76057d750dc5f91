// The office programs' automation on Windows: ActiveQt objects for the
// applications and the workbook widget, EnumWindows for the document
// window, QWindow::fromWinId to embed it. Built on Windows only.
#include "app/controls/rf_automation_office_host.h"

#ifdef Q_OS_WIN

#include <ActiveQt/QAxObject>
#include <ActiveQt/QAxWidget>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <QWindow>

#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>

namespace {

// The running processes of one executable, to tell a program we start from
// one that already ran (PowerPoint serves every client from one process).
QSet<DWORD> ProcessesNamed(const wchar_t* exe) {
  QSet<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (_wcsicmp(entry.szExeFile, exe) == 0) ids.insert(entry.th32ProcessID);
  CloseHandle(snapshot);
  return ids;
}

class AxObject : public RF_OfficeObject {
 public:
  explicit AxObject(QAxObject* object) : object(object) {}
  ~AxObject() override { delete object.data(); }
  std::unique_ptr<RF_OfficeObject> querySubObject(const char* name) override {
    if (!object) return nullptr;
    QAxObject* sub = object->querySubObject(name);
    return sub ? std::make_unique<AxObject>(sub) : nullptr;
  }
  QVariant dynamicCall(const char* function, const QVariantList& arguments) override {
    if (!object) return {};
    QList<QVariant> list = arguments;
    return object->dynamicCall(function, list);
  }
  bool setProperty(const char* name, const QVariant& value) override {
    return object && object->setProperty(name, value);
  }
  QVariant property(const char* name) override { return object ? object->property(name) : QVariant(); }
  QAxObject* ax() const { return object.data(); }

 private:
  QPointer<QAxObject> object;
};

class AxWidget : public RF_OfficeObject {
 public:
  explicit AxWidget(QAxWidget* widget) : ax(widget) {}
  ~AxWidget() override { delete ax.data(); }
  std::unique_ptr<RF_OfficeObject> querySubObject(const char* name) override {
    if (!ax) return nullptr;
    QAxObject* sub = ax->querySubObject(name);
    return sub ? std::make_unique<AxObject>(sub) : nullptr;
  }
  QVariant dynamicCall(const char* function, const QVariantList& arguments) override {
    if (!ax) return {};
    QList<QVariant> list = arguments;
    return ax->dynamicCall(function, list);
  }
  bool setProperty(const char* name, const QVariant& value) override { return ax && ax->setProperty(name, value); }
  QVariant property(const char* name) override { return ax ? ax->property(name) : QVariant(); }
  QWidget* widget() override { return ax.data(); }
  bool setControl(const QString& path) override { return ax && ax->setControl(path); }
  void clearControl() override {
    if (ax) ax->clear();
  }
  QAxWidget* axWidget() const { return ax.data(); }

 private:
  QPointer<QAxWidget> ax;
};

BOOL CALLBACK FindWindowTitleProc(HWND window, LPARAM context) {
  auto* windows = reinterpret_cast<QList<RF_OfficeWindow>*>(context);
  wchar_t title[260] = {};
  const int length = GetWindowTextW(window, title, 260);
  if (length > 0)
    windows->append({reinterpret_cast<quintptr>(window), QString::fromWCharArray(title, length)});
  return TRUE;
}

class AxAutomation : public RF_OfficeAutomation {
 public:
  std::unique_ptr<RF_OfficeObject> createApplication(const QString& progId, bool& launched) override {
    const wchar_t* exe = progId.startsWith(QLatin1String("Word")) ? L"WINWORD.EXE" : L"POWERPNT.EXE";
    const QSet<DWORD> before = ProcessesNamed(exe);
    auto* object = new QAxObject(progId);
    if (object->isNull()) {
      delete object;
      launched = false;
      return nullptr;
    }
    launched = !(ProcessesNamed(exe) - before).isEmpty();
    return std::make_unique<AxObject>(object);
  }
  std::unique_ptr<RF_OfficeObject> createDocumentWidget(QWidget* parent) override {
    return std::make_unique<AxWidget>(new QAxWidget(parent));
  }
  QList<RF_OfficeWindow> topLevelWindows() override {
    QList<RF_OfficeWindow> windows;
    EnumWindows(FindWindowTitleProc, reinterpret_cast<LPARAM>(&windows));
    return windows;
  }
  QWidget* embedWindow(quintptr handle, QWidget* parent) override {
    if (!IsWindow(reinterpret_cast<HWND>(handle))) return nullptr;
    QWindow* window = QWindow::fromWinId(static_cast<WId>(handle));
    return window ? QWidget::createWindowContainer(window, parent) : nullptr;
  }
  void connectExceptions(RF_OfficeObject* object, QObject* receiver) override {
    auto* ax = dynamic_cast<AxObject*>(object);
    if (!ax || !ax->ax() || !receiver) return;
    QObject::connect(ax->ax(), SIGNAL(exception(int, QString, QString, QString)), receiver,
                     SLOT(onAxWidgetException(int, QString, QString, QString)));
  }
};

}  // namespace

std::unique_ptr<RF_OfficeAutomation> RF_MakeAxOfficeAutomation() { return std::make_unique<AxAutomation>(); }

#endif
