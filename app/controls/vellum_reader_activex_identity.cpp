// The reader control's user identity, version, network address and system
// information.
#include <QNetworkInterface>
#include <QSettings>

#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"

using namespace vrax;

QString VellumReaderActiveX::version() const {
  const CRF_App* app = RF_GetApp();
  return app ? app->applicationVersion : QString();
}

QString VellumReaderActiveX::macAddr() const {
  for (const QNetworkInterface& entry : QNetworkInterface::allInterfaces()) {
    const QNetworkInterface::InterfaceFlags flags = entry.flags();
    if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
        !flags.testFlag(QNetworkInterface::IsLoopBack))
      return entry.hardwareAddress();
  }
  return QString();
}

QString VellumReaderActiveX::systemInfo() const {
  if (!window) return QString();
  const QString server = QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid"))
                             .value(QStringLiteral("server"))
                             .toString();
  if (!server.isEmpty() && !RF_LoadServerList().contains(server)) RF_AddServerToList(server);
  return RF_GetSystemInfo();
}

QString VellumReaderActiveX::userID() const { return window ? Q(window->userId) : QString(); }
QString VellumReaderActiveX::userName() const { return window ? Q(window->userName) : QString(); }
QString VellumReaderActiveX::userInfo() const { return window ? window->GetUserInfo() : QString(); }

void VellumReaderActiveX::put_UserID(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_UserID(%s)", value.toUtf8().constData());
  window->userId = W(value);
  emit userIDChanged(value);
}

void VellumReaderActiveX::put_UserName(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_UserName(%s)", value.toUtf8().constData());
  window->userName = W(value);
  emit userNameChanged(value);
}

// Emitted also when the text changed nothing.
void VellumReaderActiveX::put_UserInfo(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_UserInfo(%s)", value.toUtf8().constData());
  window->SetUserInfo(value);
  emit userInfoChanged(value);
}
