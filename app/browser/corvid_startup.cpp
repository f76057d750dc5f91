#include "app/browser/corvid_startup.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <cstring>
#include <unistd.h>

#include "app/browser/capture/zor_capture_widget.h"
#include "app/browser/corvid.h"
#include "app/browser/corvid_hooks.h"
#include "app/browser/corvid_program.h"
#include "app/browser/corvid_setting_dialogs.h"
#include "app/browser/download_manager_widget.h"
#include "app/browser/zor_browser_window.h"
#include "app/browser/zor_control_objects.h"
#include "app/browser/zor_web_page.h"
#include "app/browser/zor_web_view.h"
#include "app/startup/vl_command_line.h"
#include "app/startup/vl_reader_layers.h"
#include "app/startup/vl_termination.h"
#include "app/testhook/vl_test_hook.h"
#include "app/viewer/zor_about_dialog.h"
#ifdef VL_TEST_HOOKS
#include "app/testhook/vl_test_script.h"
#endif
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/network/rf_network_limits.h"
#include "reader/framework/network/rf_singleton_application.h"
#include "reader/framework/network/rf_websocket_server.h"

namespace {

QSettings CorvidSettings() { return CorvidProgramSettings(); }

// SIGTERM: every dialog and box still running its own loop is left the way
// its cancel leaves it, so that each loop unwinds and the code after it
// sees a refusal. Boxes of a window also go with it; a parentless one (the
// first-start settings, a tip without a window) would otherwise keep the
// process alive with no window.
void EndModalLoops() {
  QList<QPointer<QDialog>> open;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) open.append(dialog);
  for (const QPointer<QDialog>& dialog : open)
    if (dialog) dialog->reject();
}

QString ProgramFolder() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return QString();
  path[length] = '\0';
  return QFileInfo(QFile::decodeName(path)).canonicalPath();
}

}  // namespace

const QStringList& CorvidWebEngineSwitches() {
  static const QStringList switches = {
      QStringLiteral("--show-autofill-type-predictions"),
      QStringLiteral("--allow-insecure-localhost"),
      QStringLiteral("--touch-events=enabled"),
      QStringLiteral("--lang=zh-CN"),
      QStringLiteral("--off-screen-rendering-enabled"),
      QStringLiteral("--no-proxy-server"),
      QStringLiteral("--enable-media-stream=1"),
      QStringLiteral("--enable-system-flash=1"),
      QStringLiteral("--enable-speech-input=1"),
      QStringLiteral("--enable-audio-debug-recordings-from-extension"),
  };
  return switches;
}

CorvidArguments::CorvidArguments(int argc, char** argv) {
  auto add = [this](const char* text) {
    const size_t length = std::strlen(text);
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), text, length + 1);
    pointers.push_back(copy.get());
    storage.push_back(std::move(copy));
  };
  for (int i = 0; i < argc; ++i)
    if (argv[i]) add(argv[i]);
  for (const QString& option : CorvidWebEngineSwitches()) add(option.toLatin1().constData());
  count = static_cast<int>(pointers.size());
  pointers.push_back(nullptr);
}

QString CorvidDefaultFontFamily() {
  const QString family = CorvidSettings().value(QStringLiteral("default_font")).toString();
  if (!family.isEmpty()) return family;
  return QCoreApplication::translate("Corvid", "Microsoft YaHei");
}

void CorvidApplyDefaultWebSettings(QWebEngineSettings* settings, const QString& fontFamily) {
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
  settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
  // Insecure content is deliberately left off (see the header).
  for (QWebEngineSettings::FontFamily which : {QWebEngineSettings::StandardFont, QWebEngineSettings::FixedFont,
                                               QWebEngineSettings::SerifFont, QWebEngineSettings::SansSerifFont})
    settings->setFontFamily(which, fontFamily);
}

bool CorvidTrustBuiltInCa(const QString& resource) {
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
  if (certificates.isEmpty()) return false;
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  QList<QSslCertificate> cas = config.caCertificates();
  cas.append(certificates.first());
  config.setCaCertificates(cas);
  QSslConfiguration::setDefaultConfiguration(config);
  return true;
}

bool CorvidDispatchShortcut(QWidget* target, const QKeySequence& sequence) {
  if (!target || sequence.isEmpty()) return false;
  const int combined = sequence[0];
  const auto modifiers = Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask);
  QKeyEvent override(QEvent::ShortcutOverride, combined & ~Qt::KeyboardModifierMask, modifiers, QString(), false, 1);
  override.setAccepted(false);
  QCoreApplication::sendEvent(target, &override);
  if (override.isAccepted()) return false;  // the widget handles the key itself

  QWidget* top = target->window();
  for (QAction* action : top->findChildren<QAction*>()) {
    if (!action->isEnabled() || !action->shortcuts().contains(sequence)) continue;
    QShortcutEvent shortcut(sequence, 0, false);
    if (QCoreApplication::sendEvent(action, &shortcut)) return true;
  }
  for (QShortcut* object : top->findChildren<QShortcut*>()) {
    if (!object->isEnabled() || object->key() != sequence) continue;
    QShortcutEvent shortcut(sequence, object->id(), false);
    if (QCoreApplication::sendEvent(object, &shortcut)) return true;
  }
  return false;
}

void CorvidLoadConfiguredServer(ZORBrowserWindow* window) {
  const QString server = CorvidSettings().value(QStringLiteral("server")).toString();
  if (!server.isEmpty()) {
    window->SetUrl(QUrl(server));
    window->CheckForUpdate(true);
  } else {
    window->handleSettingActionTriggered();
  }
}

QString CorvidUsage(const QString& programName) {
  // Only what the program does: it opens no address of its command line, and
  // the running client takes the handed-over argument as a knock only.
  return QStringLiteral(
             "Usage: %1 [--disable-cache]\n"
             "Opens the trial's web client on the server of its settings, or asks for the\n"
             "server first. While it runs, a further start hands its last argument to it,\n"
             "which comes to the front, and ends with exit status 255 (-1); with the setting\n"
             "\"multiple_instance\" on, each start opens a window of its own.\n"
             "  --disable-cache  clear the web cache at start and remove it at exit\n"
             "  -h, --help       this text\n")
      .arg(programName);
}

int RunCorvid(int argc, char** argv, const CorvidProgram& program) {
  if (VL_AsksForHelp(argc, argv)) return VL_PrintUsage(CorvidUsage(program.name));
  CorvidSetRunningProgram(program);
  const QByteArray name = program.name.toUtf8();
  const QString programFolder = ProgramFolder();
  if (!programFolder.isEmpty()) QCoreApplication::addLibraryPath(programFolder + QStringLiteral("/plugins"));
  QCoreApplication::setOrganizationName(CorvidOrganisation());
  QCoreApplication::setApplicationName(program.name);
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  qDebug() << "TLS supported:" << QSslSocket::supportsSsl() << "built for"
           << QSslSocket::sslLibraryBuildVersionString() << "loaded" << QSslSocket::sslLibraryVersionString();

  // The web engine's renderer sandbox refuses to start as root; for any
  // other user it stays on.
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

  CorvidArguments arguments(argc, argv);
  const int multipleInstance = CorvidSettings().value(QStringLiteral("multiple_instance")).toInt();

  auto application = std::make_unique<SingletonApplication>(arguments.Count(), arguments.Values());
  {
    // The web-engine switches added above are the program's own.
    QStringList given = QCoreApplication::arguments();
    for (const QString& own : CorvidWebEngineSwitches()) given.removeOne(own);
    const QString unknown = VL_UnknownOption(given, {QStringLiteral("disable-cache")});
    if (!unknown.isEmpty()) return VL_RefuseOption(program.name, unknown, CorvidUsage(program.name));
  }
  application->SetInstanceKey(program.instanceKey);
  // The last argument the user gave, not the last web-engine switch.
  application->SetHandOver(argc > 1 && argv[argc - 1] ? QString::fromLocal8Bit(argv[argc - 1]) : QString());
  if (multipleInstance == 0) {
    application->InitLocalServer();
    if (application->IsSecondary()) return -1;
  }
#ifdef VL_TEST_HOOKS
  // The process tests also see what a later start handed over.
  if (VL_TestScript* script = VL_StartTestScript(program.name.toLower(), application.get())) {
    QObject::connect(application.get(), &SingletonApplication::messageReceived, script,
                     [script](const QString& message) { script->NoteMessage(message); });
  }
#endif
  QApplication::setWindowIcon(QIcon(program.logo));

  auto relay = std::make_unique<CRF_WebSocketServer>(QStringLiteral("ORB WebSocket Server"),
                                                     QWebSocketServer::NonSecureMode);
  relay->SetServerUrl(CorvidSettings().value(QStringLiteral("server")).toString());
  const bool relayListening = relay->Listen(rf_net::kRelayProductPort);
  if (relayListening) qDebug().noquote() << relay->ServerName() << " listening on port" << relay->ServerPort();

  ZOR_InitBrowserResources();
  {
    QFile styleSheet(QStringLiteral(":/qss/Resources/qss/vellum.qss"));
    if (styleSheet.open(QIODevice::ReadOnly)) application->setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
  }
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);

  CRF_App* rfApp = RF_StartApp(CorvidOrganisation(), program.name, QCoreApplication::applicationDirPath());
  rfApp->applicationName = program.title;
  rfApp->applicationVersion = RF_GetFileVersion();
  rfApp->hosted = 1;
  rfApp->nativeDialogsInHost = 1;
  rfApp->browserClient = true;
  rfApp->mainClient = true;
  VL_InstallReaderLayers();
  RF_WriteLog(RF_LOG_MAIN, "Starting %s", name.constData());
  // What this build adds, for whoever reads the log of a site's client.
  QStringList formats;
  for (int format = 0; format <= CRF_InterForm::kSubmitPdf; ++format)
    if (RF_SubmitFormatOffered(format)) formats.append(QString::number(format));
  if (formats != QStringList{QStringLiteral("0")})
    RF_WriteLog(RF_LOG_MAIN, "Form data submission formats: %s",
                formats.join(QStringLiteral(", ")).toUtf8().constData());
  if (Corvid::RetranslatesWebActions()) RF_WriteLog(RF_LOG_MAIN, "Web page actions: own texts");
  if (!relayListening)
    RF_WriteLog(RF_LOG_MAIN, "ORB WebSocket Server: cannot listen on port %d, going on without the relay",
                int(rf_net::kRelayProductPort));
  qDebug().noquote() << "App direcory:" << QCoreApplication::applicationDirPath();
  qDebug().noquote() << "App data diriecory:" << RF_GetAppDataDir();
  rfApp->LoadTranslators(rfApp->GetLanguage());
  CorvidTrustBuiltInCa(QStringLiteral(":/VellumReader/Resources/ca/server.pem"));
  CorvidApplyDefaultWebSettings(QWebEngineSettings::defaultSettings(), CorvidDefaultFontFamily());

  ZOR_RegisterProductionControls();
  // The reader window's camera command and capture panel.
  ZOR_InstallReaderCapture();
  Corvid_Hooks().createPage = [](QWebEngineProfile* profile, QObject* parent) -> QWebEnginePage* {
    return new ZORWebPage(profile, parent);
  };
  Corvid_Hooks().settingsDialog = [](ZORBrowserWindow* window) { return CORVID_RunSettingDialog(window); };
  // The same about box as the reader's, under the program's own name.
  Corvid_Hooks().aboutBox = [](ZORBrowserWindow* window) {
    ZorAboutDialog dialog(nullptr, window);
    dialog.exec();
  };
  Corvid_Hooks().advancedSettingsDialog = [](ZORBrowserWindow*) { return CORVIDAdvancedSettingDialog().exec(); };
  Corvid_Hooks().createDownloadList = [] { return new DownloadManagerWidget(); };
  Corvid_Hooks().downloadRequested = [](QWidget* list, QWebEngineDownloadItem* download) {
    if (auto* manager = qobject_cast<DownloadManagerWidget*>(list)) manager->acceptDownload(download);
  };
  // SIGTERM closes the windows the ordinary way, so open documents are saved
  // and the page hears its exit, and ends every dialog's loop, also before
  // the main loop runs and while the shutdown below closes windows. In force
  // before Corvid starts the crash-report thread, whose question may come up
  // while the window is still being made.
  std::unique_ptr<Corvid> corvid;
  auto termination = std::make_unique<VL_TerminationWatch>([&corvid] {
    if (corvid) corvid->CloseAllWindows(nullptr);
    EndModalLoops();
  });
  corvid = std::make_unique<Corvid>();
  auto* window = new ZORBrowserWindow(corvid.get(), QWebEngineProfile::defaultProfile());
  corvid->AddWindow(window);
  if (QScreen* screen = QGuiApplication::primaryScreen()) window->setGeometry(screen->availableGeometry());
  window->showMaximized();
  application->SetWindow(window);

  const QPointer<ZORBrowserWindow> first(window);
  // A SIGTERM while the window was being made (a box of it ran its loop)
  // found no window to close yet: it closes now instead of loading.
  if (VL_TerminationWatch::Requested())
    corvid->CloseAllWindows(nullptr);
  else
    CorvidLoadConfiguredServer(window);
  // A SIGTERM in the first-start dialog began the window's close: while it
  // runs (the page hears its exit first) the main loop runs and ends with
  // it; once the window is closed no loop would ever end.
  const bool open = first && first->isVisible();
  const int result = open ? application->exec() : 0;

  // A window closed outside the main loop is gone only once its deletion
  // ran: Corvid must not close it a second time.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  corvid.reset();
  // Windows closed above delete themselves later: before the profile goes.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  termination.reset();
  RF_WriteLog(RF_LOG_MAIN, "Terminating %s", name.constData());
  VL_RemoveReaderLayers();
  RF_ReleaseApp();
  OPENSSL_thread_stop();
  relay.reset();
  application.reset();
  return result;
}
