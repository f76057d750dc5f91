// The client's web page: alert and confirm boxes, the file chooser with
// filters from the accepted types, HTTP and proxy authentication,
// permission, protocol-handler and certificate questions. Everything else
// keeps the engine's behaviour (new windows are refused by the base class).
#pragma once

#include <QAuthenticator>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

#include <QSslCertificate>
#include <QVector>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineRegisterProtocolHandlerRequest>

#include <QWebChannel>

// The chooser's filter for the page's accepted MIME types or extensions.
QString ZOR_FileChooserFilter(const QStringList& acceptedTypes);
// The info texts of the credentials dialog: the URL, the realm and the
// proxy host are shown literally (never as markup).
QString ZOR_AuthenticationInfoText(const QString& realm, const QUrl& url);
QString ZOR_ProxyInfoText(const QString& proxyHost);

class ZORWebPage : public QWebEnginePage {
  Q_OBJECT

 public:
  ZORWebPage(QWebEngineProfile* profile, QObject* parent = nullptr);

  // The credentials dialog (parent, info text) -> accepted, with the user
  // and password typed; replaceable so that tests answer it.
  using CredentialsPrompt = std::function<bool(QWidget* parent, const QString& info, QString* user, QString* password)>;
  static CredentialsPrompt& Credentials();
  // The file dialog (filter, several) -> the chosen paths.
  using FilePrompt = std::function<QStringList(const QString& filter, bool multiple)>;
  static FilePrompt& Files();
  // The client-certificate choice (parent, host, the offered certificates'
  // subjects, the first preselected) -> the chosen index, -1 for none.
  using CertificatePrompt = std::function<int(QWidget* parent, const QString& host, const QStringList& subjects)>;
  static CertificatePrompt& Certificates();
  // The channel of the native bridge: the page carries it only while its
  // main frame shows the server's origin (the window checks the address;
  // every main-frame navigation request is checked here, and a guard
  // script keeps a document of another origin from the transport).
  void SetBridgeChannel(QWebChannel* channel);
  // The index of the offered certificate the user chose, -1 for none.
  int ChooseClientCertificate(const QString& host, const QVector<QSslCertificate>& offered);
  // The origin whose pages get the native bridge (the "server" setting):
  // its certificate errors are never waved through.
  static bool IsServerOrigin(const QUrl& url);
  // Forgets the granted feature permissions (they last for the running
  // program only and are never stored).
  static void ForgetPermissions();

 public slots:
  void handleAuthenticationRequired(const QUrl& requestUrl, QAuthenticator* auth);
  void handleFeaturePermissionRequested(const QUrl& securityOrigin, QWebEnginePage::Feature feature);
  void handleProxyAuthenticationRequired(const QUrl& requestUrl, QAuthenticator* auth, const QString& proxyHost);
  void handleRegisterProtocolHandlerRequested(QWebEngineRegisterProtocolHandlerRequest request);
  void handleSelectClientCertificate(QWebEngineClientCertificateSelection clientCertSelection);

 protected:
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;
  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
  bool certificateError(const QWebEngineCertificateError& error) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 private:
  QWidget* ViewWindow() const;
  void UpdateBridgeGuard();
  QPointer<QWebChannel> m_bridge;
};
