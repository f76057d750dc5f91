/*
 * Answers what the web engine asks of a page: file choice, script boxes, certificate errors,
 * logins and permissions. The constructor routes the engine's signals to handlers, which ask
 * through UserPrompt::Current() or through the static prompts Certificates() and Credentials().
 * The rest ties the native bridge to the configured server's origin: SetBridgeChannel stores the
 * channel, acceptNavigationRequest attaches it before a server page loads, and the constructor's
 * follow lambda detaches it once the address is foreign. The guard script covers the time between.
 */
#include "app/browser/zor_web_page.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QSettings>
#include <QStyle>
#include <QSslCertificate>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "app/browser/corvid_program.h"
#include "app/browser/zor_user_prompt.h"
#include "app/browser/zor_webchannel_transport.h"
#include "reader/framework/app/imaging/rf_file_types.h"
#include "reader/framework/network/rf_websocket_gate.h"

namespace {

// One set for the whole process, shared by all pages. Only grants are entered, and they are held
// in memory until ForgetPermissions or the end of the program.
QSet<QString>& GrantedPermissions() {
  static QSet<QString> granted;
  return granted;
}

// The feature number is part of the key, so a grant for the camera does not cover the microphone
// of the same origin.
QString PermissionKey(const QUrl& origin, QWebEnginePage::Feature feature) {
  return CRF_WebSocketGate::NormalizeOrigin(origin.toString()) + QLatin1Char(' ') + QString::number(int(feature));
}

QString FeatureName(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture: return ZORWebPage::tr("the microphone");
    case QWebEnginePage::MediaVideoCapture: return ZORWebPage::tr("the camera");
    case QWebEnginePage::MediaAudioVideoCapture: return ZORWebPage::tr("the camera and the microphone");
    case QWebEnginePage::DesktopVideoCapture: return ZORWebPage::tr("the screen");
    case QWebEnginePage::DesktopAudioVideoCapture: return ZORWebPage::tr("the screen and its sound");
    case QWebEnginePage::Geolocation: return ZORWebPage::tr("your location");
    case QWebEnginePage::Notifications: return ZORWebPage::tr("notifications");
    default: return ZORWebPage::tr("a device feature");
  }
}

// The compiled "Authentication Required" form.
bool RunPasswordDialog(QWidget* parent, const QString& info, QString* user, QString* password) {
  QDialog dialog(parent);
  dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  dialog.resize(399, 148);
  dialog.setWindowTitle(QDialog::tr("Authentication Required"));
  auto* grid = new QGridLayout(&dialog);
  grid->setObjectName(QStringLiteral("gridLayout"));
  auto* icon = new QLabel(&dialog);
  icon->setObjectName(QStringLiteral("m_iconLabel"));
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, &dialog).pixmap(32, 32));
  grid->addWidget(icon, 0, 0);
  // QLabel detects rich text by itself, so the caller must pass server text already escaped, as
  // the two info text functions below do.
  auto* infoLabel = new QLabel(info, &dialog);
  infoLabel->setObjectName(QStringLiteral("m_infoLabel"));
  infoLabel->setWordWrap(true);
  grid->addWidget(infoLabel, 0, 1);
  grid->addWidget(new QLabel(QDialog::tr("Username:"), &dialog), 1, 0);
  auto* userEdit = new QLineEdit(&dialog);
  userEdit->setObjectName(QStringLiteral("m_userNameLineEdit"));
  grid->addWidget(userEdit, 1, 1);
  grid->addWidget(new QLabel(QDialog::tr("Password:"), &dialog), 2, 0);
  auto* passwordEdit = new QLineEdit(&dialog);
  passwordEdit->setObjectName(QStringLiteral("m_passwordLineEdit"));
  passwordEdit->setEchoMode(QLineEdit::Password);
  grid->addWidget(passwordEdit, 2, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  grid->addWidget(buttons, 3, 0, 1, 2);
  // On cancel the two output strings stay untouched; callers must go by the return value.
  if (dialog.exec() != QDialog::Accepted) return false;
  *user = userEdit->text();
  *password = passwordEdit->text();
  return true;
}

}  // namespace

// Builds a file dialog filter of the form "name(patterns)". The lookup result is read as
// "name|patterns": "Images|*.png" becomes "Images(*.png)". An extension the lookup does not know,
// say ".abc", becomes "*.abc(*.abc)". An empty list gives an empty filter, which restricts
// nothing.
QString ZOR_FileChooserFilter(const QStringList& acceptedTypes) {
  if (acceptedTypes.isEmpty()) return {};
  if (acceptedTypes.size() == 1) {
    const QString& type = acceptedTypes.first();
    const QString known = RF_LookupMimeType(type);
    if (!known.isEmpty()) {
      const QStringList parts = known.split(QLatin1Char('|'));
      return parts.value(0) + QLatin1Char('(') + parts.value(1) + QLatin1Char(')');
    }
    if (type.startsWith(QLatin1Char('.'))) return QStringLiteral("*%1(*%1)").arg(type);
    return QStringLiteral("()");
  }
  // Several types are merged into one entry, so the user sees all of them at once: ".abc" and
  // ".xyz", both unknown to the lookup, give "Custom file(*.abc;*.xyz)". A type that is neither
  // known nor an extension adds no pattern.
  QStringList patterns;
  for (const QString& type : acceptedTypes) {
    const QString known = RF_LookupMimeType(type);
    if (!known.isEmpty())
      patterns.append(known.section(QLatin1Char('|'), 1));
    else if (type.startsWith(QLatin1Char('.')))
      patterns.append(QLatin1Char('*') + type);
  }
  return ZORWebPage::tr("Custom file") + QLatin1Char('(') + patterns.join(QLatin1Char(';')) + QLatin1Char(')');
}

// Both values go into a single arg() call. With two chained calls a "%2" inside the realm would be
// taken for the placeholder of the URL.
QString ZOR_AuthenticationInfoText(const QString& realm, const QUrl& url) {
  // The realm is the server's text too: escaped like the URL, so that no
  // markup of the server's dresses up the dialog.
  return ZORWebPage::tr("Enter username and password for \"%1\" at %2")
      .arg(realm.toHtmlEscaped(), url.toString().toHtmlEscaped());
}

QString ZOR_ProxyInfoText(const QString& proxyHost) {
  return ZORWebPage::tr("Connect to proxy \"%1\" using:").arg(proxyHost.toHtmlEscaped());
}

// The two authentication handlers fill in the QAuthenticator behind the pointer before the signal
// returns, so their connections must stay direct; a queued call would come too late.
ZORWebPage::ZORWebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::authenticationRequired, this, &ZORWebPage::handleAuthenticationRequired);
  connect(this, &QWebEnginePage::featurePermissionRequested, this, &ZORWebPage::handleFeaturePermissionRequested);
  connect(this, &QWebEnginePage::proxyAuthenticationRequired, this, &ZORWebPage::handleProxyAuthenticationRequired);
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          &ZORWebPage::handleRegisterProtocolHandlerRequested);
  connect(this, &QWebEnginePage::selectClientCertificate, this, &ZORWebPage::handleSelectClientCertificate);
  // Once the main frame shows another origin, the channel goes (checked
  // when the address changed and when a load ended).
  auto follow = [this] {
    if (!m_bridge) return;
    QWebChannel* wanted = IsServerOrigin(url()) ? m_bridge.data() : nullptr;
    // Runs on each address change and load end, so the channel is set only when it differs from
    // the wanted one.
    if (webChannel() != wanted) setWebChannel(wanted);
  };
  connect(this, &QWebEnginePage::urlChanged, this, follow);
  connect(this, &QWebEnginePage::loadFinished, this, follow);
}

// Returns the prompt by reference, so assigning to the result replaces it for all pages. The
// prompt answers with an index into the subjects, or -1 when cancelled.
ZORWebPage::CertificatePrompt& ZORWebPage::Certificates() {
  static CertificatePrompt prompt = [](QWidget* parent, const QString& host, const QStringList& subjects) {
    bool ok = false;
    const QString chosen = QInputDialog::getItem(parent, ZORWebPage::tr("Select Certificate"),
                                                 ZORWebPage::tr("%1 asks for a certificate:").arg(host), subjects, 0,
                                                 false, &ok);
    return ok ? int(subjects.indexOf(chosen)) : -1;
  };
  return prompt;
}

ZORWebPage::CredentialsPrompt& ZORWebPage::Credentials() {
  static CredentialsPrompt prompt = RunPasswordDialog;
  return prompt;
}

// A cancelled dialog gives an empty list in multiple mode but a list with one empty string in
// single mode. chooseFiles keeps that shape for replaced prompts too.
ZORWebPage::FilePrompt& ZORWebPage::Files() {
  static FilePrompt prompt = [](const QString& filter, bool multiple) {
    if (multiple) return QFileDialog::getOpenFileNames(nullptr, ZORWebPage::tr("Open"), QString(), filter);
    return QStringList{QFileDialog::getOpenFileName(nullptr, ZORWebPage::tr("Open"), QString(), filter)};
  };
  return prompt;
}

// The setting is read again on each call, so a changed server counts from the next check on.
bool ZORWebPage::IsServerOrigin(const QUrl& url) {
  // The running program's own server (a project-management build has its
  // own settings file): the page it loads is that server's.
  const QString server =
      CRF_WebSocketGate::NormalizeOrigin(CorvidProgramSettings().value(QStringLiteral("server")).toString());
  // The test for an empty server comes first: otherwise a URL whose origin normalizes to nothing
  // would match a setting that is missing.
  return !server.isEmpty() && CRF_WebSocketGate::NormalizeOrigin(url.toString()) == server;
}

void ZORWebPage::ForgetPermissions() { GrantedPermissions().clear(); }

// Only main frame navigations move the channel, since a frame inside the page does not change
// which document owns it. The base class still decides whether the navigation goes ahead.
bool ZORWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (isMainFrame && m_bridge) {
    // Back to the server's origin: the bridge is there for its document.
    // Towards another origin the channel stays until the address changed
    // (a request that never commits, a download or a reply without
    // content, must not cut the shown page off its bridge); the guard
    // script keeps the new document from seeing it meanwhile.
    UpdateBridgeGuard();
    if (IsServerOrigin(url) && webChannel() != m_bridge) setWebChannel(m_bridge);
  }
  return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

// Stores the channel without attaching it; that happens at the next navigation to the server,
// address change or load end. The member is set before the guard is updated, because
// UpdateBridgeGuard reads it.
void ZORWebPage::SetBridgeChannel(QWebChannel* channel) {
  m_bridge = channel;
  UpdateBridgeGuard();
}

// Runs in every new document before its own scripts: a document or frame
// of another origin than the server's loses the transport object, should
// the channel still be set when it is made; the server's own documents get
// the transport that keeps QObject's members from the page.
void ZORWebPage::UpdateBridgeGuard() {
  // The origin as a document's location spells it (host in its ASCII form).
  const QUrl configured(CorvidProgramSettings().value(QStringLiteral("server")).toString());
  // Scheme and host come from the configured URL, but the port is the part after the last colon of
  // the normalized origin. An empty server stays empty and equals no document's origin in the
  // script, so each document then loses the transport.
  QString server = CRF_WebSocketGate::NormalizeOrigin(configured.toString());
  if (!server.isEmpty())
    server = QStringLiteral("%1://%2:%3")
                 .arg(configured.scheme().toLower(), configured.host(QUrl::FullyEncoded).toLower(),
                      server.section(QLatin1Char(':'), -1));
  // The server is put in as a JSON string, which is also a valid script literal: the array text
  // ["x"] loses its first and last character and leaves "x" with its quotes and escapes. A
  // location's port is empty when it is the scheme's default, so the script fills in 443 or 80
  // before comparing. Where window.qt cannot be deleted, it is overwritten with undefined.
  const QString source =
      QStringLiteral(
          "(function() {"
          " var l = window.location, s = l.protocol.replace(':', '').toLowerCase();"
          " var p = l.port || (s === 'https' || s === 'wss' ? '443' : (s === 'http' || s === 'ws' ? '80' : ''));"
          " if (s + '://' + l.hostname.toLowerCase() + ':' + p === %1) { %2 return; }"
          " try { delete window.qt; } catch (e) {}"
          " if (typeof window.qt !== 'undefined') try { window.qt = undefined; } catch (e) {}"
          "})();")
          .arg(QString::fromUtf8(QJsonDocument(QJsonArray{server}).toJson(QJsonDocument::Compact)).mid(1).chopped(1),
               ZORChannelMemberFilter::PageScript());
  const QString name = QStringLiteral("corvid-bridge-guard");
  QWebEngineScriptCollection& collection = scripts();
  const QList<QWebEngineScript> existing = collection.findScripts(name);
  // This method runs on each main frame navigation while a bridge is set; an unchanged script
  // stays in place instead of being removed and inserted again. A new server setting changes the
  // source and so replaces the script.
  if (existing.size() == 1 && existing.first().sourceCode() == source) return;
  for (const QWebEngineScript& old : existing) collection.remove(old);
  if (!m_bridge) return;
  QWebEngineScript guard;
  guard.setName(name);
  guard.setSourceCode(source);
  guard.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // The guard has to share the world of the page's own scripts: in an isolated world it would
  // change a window.qt that the page does not see.
  guard.setWorldId(QWebEngineScript::MainWorld);
  guard.setRunsOnSubFrames(true);  // a frame of another origin inside it as well
  collection.insert(guard);
}

// Null while no view shows the page; the prompts then open without a parent.
QWidget* ZORWebPage::ViewWindow() const {
  QWidget* view = this->view();
  return view ? view->window() : nullptr;
}

// Every mode except FileSelectOpenMultiple is treated as a single choice and returns exactly one
// entry, whatever the prompt gave: an empty list becomes one empty string, and "a", "b" becomes
// "a".
QStringList ZORWebPage::chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList& acceptedMimeTypes) {
  const bool multiple = mode == FileSelectOpenMultiple;
  QStringList chosen = Files()(ZOR_FileChooserFilter(acceptedMimeTypes), multiple);
  if (!multiple && chosen.size() != 1) chosen = QStringList{chosen.value(0)};
  return chosen;
}

void ZORWebPage::javaScriptAlert(const QUrl&, const QString& msg) {
  UserPrompt::Current().ScriptBox(tr("Javascript Alert"), msg, QMessageBox::Ok);
}

bool ZORWebPage::javaScriptConfirm(const QUrl&, const QString& msg) {
  // Only Ok confirms; Cancel and closing the box do not.
  return UserPrompt::Current().ScriptBox(tr("Javascript Confirm"), msg, QMessageBox::Ok | QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

bool ZORWebPage::certificateError(const QWebEngineCertificateError& error) {
  // The engine does not let such an error be accepted, so asking the user would be pointless.
  if (!error.isOverridable()) return false;
  // The server's pages carry the native bridge: a private server is trusted
  // through the client's built-in CA, never through a click.
  if (IsServerOrigin(error.url())) return false;
  // Only an explicit Yes continues. No is the default button, and a box taken away with its parent
  // returns NoButton, which counts as No.
  return UserPrompt::Current().Question(
             ViewWindow(), tr("Tips"),
             tr("The certificate of %1 is not trusted: %2\nContinue anyway?")
                 .arg(error.url().toString(), error.errorDescription()),
             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// A cancelled prompt resets the authenticator to a null one, which the engine takes as giving up
// the login. Leaving it as it came would not say so.
void ZORWebPage::handleAuthenticationRequired(const QUrl& requestUrl, QAuthenticator* auth) {
  QString user, password;
  if (Credentials()(ViewWindow(), ZOR_AuthenticationInfoText(auth->realm(), requestUrl), &user, &password)) {
    auth->setUser(user);
    auth->setPassword(password);
  } else {
    *auth = QAuthenticator();
  }
}

// Works like handleAuthenticationRequired, but the text names the proxy and not the requested
// page, since the credentials go to the proxy.
void ZORWebPage::handleProxyAuthenticationRequired(const QUrl&, QAuthenticator* auth, const QString& proxyHost) {
  QString user, password;
  if (Credentials()(ViewWindow(), ZOR_ProxyInfoText(proxyHost), &user, &password)) {
    auth->setUser(user);
    auth->setPassword(password);
  } else {
    *auth = QAuthenticator();
  }
}

void ZORWebPage::handleFeaturePermissionRequested(const QUrl& securityOrigin, QWebEnginePage::Feature feature) {
  const QString key = PermissionKey(securityOrigin, feature);
  bool granted = GrantedPermissions().contains(key);
  // A refusal is not remembered, so the same origin asks again at its next request; a grant is
  // stored and answers later requests without a box.
  if (!granted) {
    granted = UserPrompt::Current().Question(ViewWindow(), tr("Permission Request"),
                                             tr("Allow %1 to use %2?").arg(securityOrigin.host(), FeatureName(feature)),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    if (granted) GrantedPermissions().insert(key);
  }
  // Both outcomes must be reported back, for the page's request stays pending until the engine
  // gets an answer.
  setFeaturePermission(securityOrigin, feature,
                       granted ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
}

// The answer is not kept in GrantedPermissions, so each request that arrives here asks the user. A
// box closed without Yes rejects it.
void ZORWebPage::handleRegisterProtocolHandlerRequested(QWebEngineRegisterProtocolHandlerRequest request) {
  const bool yes = UserPrompt::Current().Question(
                       ViewWindow(), tr("Permission Request"),
                       tr("Allow %1 to open all %2 links?").arg(request.origin().host(), request.scheme()),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  if (yes)
    request.accept();
  else
    request.reject();
}

// Returns an index into the offered list, or -1 for none. The subjects must therefore keep the
// order and length of that list: one entry per certificate, even when its name is empty.
int ZORWebPage::ChooseClientCertificate(const QString& host, const QVector<QSslCertificate>& offered) {
  if (offered.isEmpty()) return -1;
  QStringList subjects;
  for (const QSslCertificate& certificate : offered) {
    const QString name = certificate.subjectDisplayName();
    subjects.append(name.isEmpty() ? certificate.subjectInfo(QSslCertificate::CommonName).join(QLatin1Char(' ')) : name);
  }
  const int chosen = Certificates()(ViewWindow(), host, subjects);
  // The prompt can be replaced, so its answer is checked against the range: with two certificates
  // offered, 0 and 1 pass, while 2 becomes -1.
  return chosen >= 0 && chosen < offered.size() ? chosen : -1;
}

void ZORWebPage::handleSelectClientCertificate(QWebEngineClientCertificateSelection clientCertSelection) {
  // The list is fetched once, so the chosen index refers to the same certificates that were shown.
  const QVector<QSslCertificate> offered = clientCertSelection.certificates();
  const int chosen = ChooseClientCertificate(clientCertSelection.host().host(), offered);
  if (chosen >= 0)
    clientCertSelection.select(offered.at(chosen));
  else
    clientCertSelection.selectNone();  // cancelled: no certificate is sent
}
