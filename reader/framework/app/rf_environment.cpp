#include "reader/framework/app/rf_environment.h"

#include <QStandardPaths>

#include "reader/framework/app/rf_app.h"

QString RF_GetAppDataDir() {
  if (!RF_GetApp()) return QString();
  QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const int cut = location.lastIndexOf(QLatin1Char('/'));
  if (cut >= 0) location.truncate(cut);
  return location + QStringLiteral("/Corvid");
}

QString RF_GetAutoSaveDir() { return RF_GetAppDataDir() + QStringLiteral("/auto_save"); }
