#include "app/controls/tabula_basic_auth.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>

#include <algorithm>
#include <vector>

#include "engine/base/rf_cipher.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"

namespace {

const QString kUserKey = QStringLiteral("cert_auth_user");
const QString kPasswordKey = QStringLiteral("cert_auth_password");
const QString kAllowHttpKey = QStringLiteral("cert_auth_allow_http");
// The string cipher's key text; the cipher hides the stored value from a
// casual look, it does not protect it.
constexpr char kCipherKey[] = "cert_auth_password";
// Marks a reply whose challenge was answered once already.
constexpr char kOfferedProperty[] = "tabula_cert_auth_offered";

QSettings AppSettings() {
  const CRF_App* app = RF_GetApp();
  if (!app) return QSettings();
  return QSettings(app->organisation, app->settingsApplication);
}

int DefaultPort(const QString& scheme) {
  if (scheme == QLatin1String("https")) return 443;
  if (scheme == QLatin1String("http")) return 80;
  return -1;
}

bool SameOrigin(const QUrl& a, const QUrl& b) {
  const QString scheme = a.scheme().toLower();
  return !a.host().isEmpty() && scheme == b.scheme().toLower() &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(DefaultPort(scheme)) == b.port(DefaultPort(scheme));
}

void Wipe(QByteArray& bytes) {
  std::fill(bytes.begin(), bytes.end(), '\0');
  bytes.clear();
}

}  // namespace

QString RF_CertAuthUser() {
  return AppSettings().value(kUserKey, QStringLiteral("Administrator")).toString();
}

QString RF_CertAuthPassword() {
  const QByteArray stored = AppSettings().value(kPasswordKey).toString().toLatin1();
  if (stored.isEmpty()) return QString();
  std::vector<char> plain(RF_StringDecryptedMaxSize(static_cast<size_t>(stored.size())) + 1);
  const size_t length = RF_StringDecrypt(stored.constData(), static_cast<size_t>(stored.size()),
                                         kCipherKey, sizeof kCipherKey - 1, plain.data());
  const QString password = QString::fromUtf8(plain.data(), static_cast<int>(length));
  std::fill(plain.begin(), plain.end(), '\0');
  return password;
}

void RF_SetCertAuthPassword(const QString& password) {
  QSettings settings = AppSettings();
  if (password.isEmpty()) {
    settings.remove(kPasswordKey);
    return;
  }
  QByteArray plain = password.toUtf8();
  QByteArray cipher(static_cast<int>(RF_StringEncryptedSize(static_cast<size_t>(plain.size()))), '\0');
  const size_t written = RF_StringEncrypt(plain.constData(), static_cast<size_t>(plain.size()),
                                          kCipherKey, sizeof kCipherKey - 1, cipher.data());
  Wipe(plain);
  if (written == 0) return;  // never stored in clear
  cipher.truncate(static_cast<int>(written));
  settings.setValue(kPasswordKey, QString::fromLatin1(cipher));
}

bool RF_CertAuthHttpAllowed() { return AppSettings().value(kAllowHttpKey).toInt() == 1; }

TabulaBasicAuth::TabulaBasicAuth(const QList<QUrl>& interfaces) : interfaces(interfaces) {}

void TabulaBasicAuth::Attach(QNetworkAccessManager* manager) {
  if (manager)
    connect(manager, &QNetworkAccessManager::authenticationRequired, this,
            &TabulaBasicAuth::slotAuthenticationRequired);
}

void TabulaBasicAuth::slotAuthenticationRequired(QNetworkReply* reply, QAuthenticator* authenticator) {
  Answer(interfaces, reply, authenticator);
}

bool TabulaBasicAuth::Answer(const QList<QUrl>& interfaces, QNetworkReply* reply,
                             QAuthenticator* authenticator) {
  if (!reply || !authenticator) return false;
  const QUrl url = reply->url();
  const QString shown = RF_LoggableUrl(url);
  if (reply->property(kOfferedProperty).toBool()) {
    RF_WriteLog(RF_LOG_MAIN, "TabulaBasicAuth: credentials refused, not offered again, url=%s",
                shown.toUtf8().constData());
    return false;
  }
  bool configured = false;
  for (const QUrl& candidate : interfaces) configured = configured || SameOrigin(candidate, url);
  if (!configured) {
    RF_WriteLog(RF_LOG_MAIN, "TabulaBasicAuth: challenge of a host that is no configured interface, url=%s",
                shown.toUtf8().constData());
    return false;
  }
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && RF_CertAuthHttpAllowed())) {
    RF_WriteLog(RF_LOG_MAIN, "TabulaBasicAuth: no credentials over plain http, url=%s",
                shown.toUtf8().constData());
    return false;
  }
  const QString password = RF_CertAuthPassword();
  if (password.isEmpty()) {
    RF_WriteLog(RF_LOG_MAIN, "TabulaBasicAuth: no password configured, url=%s", shown.toUtf8().constData());
    return false;
  }
  reply->setProperty(kOfferedProperty, true);
  authenticator->setUser(RF_CertAuthUser());
  authenticator->setPassword(password);
  return true;
}
