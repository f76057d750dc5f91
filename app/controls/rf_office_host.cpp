#include "app/controls/rf_office_host.h"

#include "app/controls/rf_automation_office_host.h"
#include "app/controls/rf_external_office_host.h"
#include "reader/framework/app/rf_environment.h"

#include <QSettings>

RF_OfficeKind RF_OfficeKindForType(const QString& fileType) {
  if (fileType == QLatin1String(".doc") || fileType == QLatin1String(".docx")) return RF_OfficeKind::Word;
  if (fileType == QLatin1String(".xls") || fileType == QLatin1String(".xlsx")) return RF_OfficeKind::Excel;
  if (fileType == QLatin1String(".ppt") || fileType == QLatin1String(".pptx")) return RF_OfficeKind::PowerPoint;
  return RF_OfficeKind::None;
}

std::unique_ptr<RF_OfficeHost> RF_MakeOfficeHost(QWidget* container) {
#ifdef Q_OS_WIN
  return std::make_unique<RF_AutomationOfficeHost>(RF_MakeAxOfficeAutomation(), container);
#else
  // "office_program": the editor to run instead of LibreOffice's "soffice".
  const QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Corvid"));
  const QString program = settings.value(QStringLiteral("office_program")).toString().trimmed();
  const QString profile = RF_GetAppDataDir().isEmpty() ? QString() : RF_GetAppDataDir() + QStringLiteral("/office_profile");
  return std::make_unique<RF_ExternalOfficeHost>(container, program.isEmpty() ? QStringLiteral("soffice") : program,
                                                 profile);
#endif
}
