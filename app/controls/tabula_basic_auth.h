// Answers HTTP authentication challenges of the certificate authority with
// the configured credentials, without asking the user.
//
// Settings of the application (QSettings organisation / settings application
// of the application object):
//   "cert_auth_user"        user name, default "Administrator"
//   "cert_auth_password"    the password, stored with the string cipher
//                           (RF_SetCertAuthPassword); none built in
//   "cert_auth_allow_http"  1: credentials may also go over plain http
//
// A challenge is answered only for a request to the scheme, host and port of
// one of the interface URLs the answerer was given, over https (or http when
// allowed), and at most once per request: credentials the server refuses are
// not offered again, and no other host ever sees them.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;

QString RF_CertAuthUser();
// The deciphered password; empty when none is stored or it does not decipher.
QString RF_CertAuthPassword();
// Stores the password ciphered; an empty one removes the setting.
void RF_SetCertAuthPassword(const QString& password);
bool RF_CertAuthHttpAllowed();

class TabulaBasicAuth : public QObject {
  Q_OBJECT

 public:
  // The interfaces whose origin may receive the credentials.
  explicit TabulaBasicAuth(const QList<QUrl>& interfaces);

  // Connects the manager's authenticationRequired signal to the slot; the
  // connection ends with this object.
  void Attach(QNetworkAccessManager* manager);

  // The answering rule, shared with the certificate-maker window's own slot:
  // true when credentials were given to the authenticator.
  static bool Answer(const QList<QUrl>& interfaces, QNetworkReply* reply,
                     QAuthenticator* authenticator);

 public slots:
  void slotAuthenticationRequired(QNetworkReply* reply, QAuthenticator* authenticator);

 private:
  QList<QUrl> interfaces;
};
