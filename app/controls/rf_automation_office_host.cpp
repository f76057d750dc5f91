#include "app/controls/rf_automation_office_host.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLayout>
#include <QWidget>

namespace {

constexpr int kMaxWindowTitle = 259;

const char kWordOpen[] =
    "Open(const QVariant&, const QVariant&,const QVariant&, const QVariant&, const QVariant&, const QVariant&,"
    "const QVariant&)";
const char kPowerPointOpen[] = "Open(const QVariant&, const QVariant&)";
const char kExecuteMso[] = "ExecuteMso(const QString&)";

void AddToLayout(QWidget* container, QWidget* widget) {
  if (!container || !widget) return;
  if (QLayout* layout = container->layout()) layout->addWidget(widget);
}

}  // namespace

quintptr RF_FindWindowByTitle(const QList<RF_OfficeWindow>& windows, const QString& text) {
  for (const RF_OfficeWindow& window : windows) {
    const QString title = window.title.left(kMaxWindowTitle);
    if (title.isEmpty()) continue;
    if (title.contains(text, Qt::CaseSensitive)) return window.handle;
  }
  return 0;
}

RF_AutomationOfficeHost::RF_AutomationOfficeHost(std::unique_ptr<RF_OfficeAutomation> automation,
                                                 QWidget* container)
    : automation(std::move(automation)), container(container) {}

RF_AutomationOfficeHost::~RF_AutomationOfficeHost() {
  close();
  QuitOfficeApplications();
}

QWidget* RF_AutomationOfficeHost::widget() const {
  if (openKind == RF_OfficeKind::Excel && excelWidget) return excelWidget->widget();
  return documentContainer.data();
}

void RF_AutomationOfficeHost::InitWordApplication() {
  if (wordApp || !automation) return;
  wordApp = automation->createApplication(QStringLiteral("Word.Application"), wordLaunched);
  if (!wordApp) return;
  wordApp->setProperty("Visible", false);
  automation->connectExceptions(wordApp.get(), container);
}

void RF_AutomationOfficeHost::InitPowerPointApplication() {
  if (powerPointApp || !automation) return;
  powerPointApp = automation->createApplication(QStringLiteral("PowerPoint.Application"), powerPointLaunched);
  if (!powerPointApp) return;
  powerPointApp->setProperty("Visible", false);
  if (auto bars = powerPointApp->querySubObject("CommandBars"))
    bars->dynamicCall(kExecuteMso, {QStringLiteral("MinimizeRibbon")});
  automation->connectExceptions(powerPointApp.get(), container);
}

void RF_AutomationOfficeHost::QuitOfficeApplications() {
  // An instance we attached to is the user's program with the user's own
  // documents: it is let go, never quit.
  if (wordApp && wordLaunched) wordApp->dynamicCall("Quit()");
  wordApp.reset();
  wordLaunched = false;
  if (powerPointApp && powerPointLaunched) powerPointApp->dynamicCall("Quit()");
  powerPointApp.reset();
  powerPointLaunched = false;
}

bool RF_AutomationOfficeHost::open(const QString& path, RF_OfficeKind kind, bool readOnly) {
  switch (kind) {
    case RF_OfficeKind::Excel:
      return OpenExcel(path);
    case RF_OfficeKind::PowerPoint:
      return OpenPowerPoint(path, readOnly);
    case RF_OfficeKind::Word:
      return OpenWord(path, readOnly);
    case RF_OfficeKind::None:
      break;
  }
  return false;
}

bool RF_AutomationOfficeHost::OpenExcel(const QString& path) {
  // The workbook's server has no read-only switch: the control refuses the
  // save instead.
  if (!excelWidget && automation) {
    excelWidget = automation->createDocumentWidget(container);
    if (excelWidget) AddToLayout(container, excelWidget->widget());
  }
  if (!excelWidget) return false;
  openKind = RF_OfficeKind::Excel;
  if (!excelWidget->setControl(path)) {
    close();
    return false;
  }
  if (QWidget* w = excelWidget->widget()) w->show();
  return true;
}

bool RF_AutomationOfficeHost::OpenPowerPoint(const QString& path, bool readOnly) {
  InitPowerPointApplication();
  std::unique_ptr<RF_OfficeObject> presentations = powerPointApp ? powerPointApp->querySubObject("Presentations") : nullptr;
  if (!presentations) {
    // A program that went away leaves a dead application object: one new try.
    powerPointApp.reset();
    powerPointLaunched = false;
    InitPowerPointApplication();
    if (powerPointApp) presentations = powerPointApp->querySubObject("Presentations");
  }
  if (!presentations) return false;
  const QVariant presentation = presentations->dynamicCall(kPowerPointOpen, {path, readOnly});
  // Nothing of ours opened: the active presentation, if any, is the user's
  // and is left alone.
  if (!presentation.isValid()) return false;
  openKind = RF_OfficeKind::PowerPoint;
  if (auto window = powerPointApp->querySubObject("ActiveWindow")) {
    if (automation) Embed(RF_FindWindowByTitle(automation->topLevelWindows(), QFileInfo(path).fileName()));
  }
  HideRibbon(powerPointApp.get());
  powerPointApp->setProperty("Visible", true);
  return true;
}

bool RF_AutomationOfficeHost::OpenWord(const QString& path, bool readOnly) {
  InitWordApplication();
  std::unique_ptr<RF_OfficeObject> documents = wordApp ? wordApp->querySubObject("Documents") : nullptr;
  if (!documents) {
    wordApp.reset();
    wordLaunched = false;
    InitWordApplication();
    if (wordApp) documents = wordApp->querySubObject("Documents");
  }
  if (!documents) return false;
  const QVariant document = documents->dynamicCall(
      kWordOpen, {path, false, readOnly, false, QString(), QString(), false});
  if (!document.isValid()) return false;
  openKind = RF_OfficeKind::Word;
  if (auto window = wordApp->querySubObject("ActiveWindow")) {
    bool ok = false;
    const qlonglong handle = window->property("Hwnd").toLongLong(&ok);
    if (ok && handle > 0) Embed(static_cast<quintptr>(handle));
  }
  HideRibbon(wordApp.get());
  wordApp->setProperty("Visible", true);
  return true;
}

void RF_AutomationOfficeHost::Embed(quintptr handle) {
  if (!handle || !automation) return;
  delete documentContainer.data();
  documentContainer = automation->embedWindow(handle, container);
  AddToLayout(container, documentContainer);
}

void RF_AutomationOfficeHost::HideRibbon(RF_OfficeObject* application) {
  if (!application) return;
  if (auto bars = application->querySubObject("CommandBars")) bars->dynamicCall(kExecuteMso, {QStringLiteral("HideRibbon")});
}

std::unique_ptr<RF_OfficeObject> RF_AutomationOfficeHost::ActiveDocument() {
  if (openKind == RF_OfficeKind::Word && wordApp) return wordApp->querySubObject("ActiveDocument");
  if (openKind == RF_OfficeKind::PowerPoint && powerPointApp) return powerPointApp->querySubObject("ActivePresentation");
  return nullptr;
}

bool RF_AutomationOfficeHost::save() {
  if (openKind == RF_OfficeKind::Excel) {
    if (!excelWidget) return false;
    excelWidget->dynamicCall("Save()");
    return true;
  }
  auto document = ActiveDocument();
  if (!document) return false;
  document->dynamicCall("Save()");
  return true;
}

void RF_AutomationOfficeHost::print() {
  if (openKind == RF_OfficeKind::Excel) {
    if (excelWidget) excelWidget->dynamicCall("PrintOut()");
    return;
  }
  if (auto document = ActiveDocument()) document->dynamicCall("PrintOut()", {true, 1});
}

void RF_AutomationOfficeHost::close() {
  switch (openKind) {
    case RF_OfficeKind::Excel:
      if (excelWidget) {
        excelWidget->dynamicCall("Close(boolean)", {false});
        excelWidget->clearControl();
        excelWidget.reset();
      }
      break;
    case RF_OfficeKind::PowerPoint:
    case RF_OfficeKind::Word: {
      RF_OfficeObject* application = openKind == RF_OfficeKind::Word ? wordApp.get() : powerPointApp.get();
      if (application) {
        if (auto document = ActiveDocument()) document->dynamicCall("Close(boolean)", {false});
        application->setProperty("Visible", false);
      }
      break;
    }
    case RF_OfficeKind::None:
      break;
  }
  delete documentContainer.data();
  documentContainer = nullptr;
  openKind = RF_OfficeKind::None;
}
