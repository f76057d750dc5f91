/*
 * Takes the program from its command line to its exit code. RunQuillpad sets what Qt must know
 * before the application object exists, creates that object, lets the instance guard decide,
 * starts the reader's application and then loops over login dialogs. An accepted login is gathered
 * into a QuillpadLogin, from the dialog's password and the stored settings, and passed to the
 * window factory. Once the reader's application has been started, each return goes through
 * Shutdown, which takes things down in a fixed order.
 */
#include "app/offline/startup/quillpad_startup.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>
#include <QSslSocket>
#include <QUrl>
#include <QWidget>
#include <QtWebView/QtWebView>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <unistd.h>

#include "app/offline/dialogs/zor_setting_dialog.h"
#include "app/offline/startup/app_init.h"
#include "app/offline/zor_store.h"
#include "app/startup/vl_command_line.h"
#include "app/startup/vl_reader_layers.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/network/rf_server_requests.h"
#include "reader/framework/network/rf_singleton_application.h"
#include "app/testhook/vl_test_hook.h"
#ifdef VL_TEST_HOOKS
#include "app/testhook/vl_test_script.h"
#endif

// Kept outside the anonymous namespace because Q_INIT_RESOURCE cannot be used inside a namespace.
static void InitStartupResources() { Q_INIT_RESOURCE(quillpad_startup); }

namespace {

const QString kOrganisation = QStringLiteral("MORROW");
const QString kApplication = QStringLiteral("Quillpad");

// Names organisation and application explicitly, so it works before the application object exists.
// QSettings cannot be copied; returning it by value relies on C++17 building it directly in the
// caller.
QSettings ProgramSettings() { return QSettings(kOrganisation, kApplication); }

// The canonical folder of the running executable (its path is read before
// any application object exists).
QString ProgramFolder() {
  // readlink() writes no terminator, hence the byte held back for it. On failure the folder is
  // empty and the caller adds no plugin path.
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return QString();
  path[length] = '\0';
  return QFileInfo(QFile::decodeName(path)).canonicalPath();
}

// Every way out after the application object was taken.
int Shutdown(std::unique_ptr<SingletonApplication>& application, int result) {
  // Order matters: the reader's parts are released while the application object still exists, and
  // that object goes last. It is taken by reference so that the caller's pointer is null
  // afterwards.
  VL_RemoveReaderLayers();
  RF_ReleaseApp();
  OPENSSL_thread_stop();
  application.reset();
  return result;
}

}  // namespace

bool QuillpadWarmUp() {
  const QString address = ProgramSettings().value(QStringLiteral("warmup_url")).toString();
  if (address.isEmpty()) return false;
  const QUrl url(address);
  // The host is tested as well, so "https:" followed by nothing usable is refused like a plain
  // http address.
  if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty()) {
    RF_WriteLog(RF_LOG_MAIN, "warmup_url: not an https address, no warm-up request");
    return false;
  }
  QByteArray dropped;
  // Redirects are not followed: one could lead to plain http.
  (void)GetServerFileData_Static(url.toString(), dropped, true);
  return true;
}

QString QuillpadUsage() {
  return QStringLiteral(
      "Usage: Quillpad\n"
      "The offline data-capture program: logs the user in, online or against the cached\n"
      "login, and opens the trial's records. A second start brings the running one to the\n"
      "front.\n"
      "  -h, --help  this text\n");
}

int RunQuillpad(int argc, char** argv, const QuillpadStartupOptions& options) {
  if (VL_AsksForHelp(argc, argv)) return VL_PrintUsage(QuillpadUsage());
  QCoreApplication::setOrganizationName(kOrganisation);
  QCoreApplication::setApplicationName(kApplication);
  // High-DPI scaling and context sharing take effect only if set before the application object is
  // constructed.
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
  const QString programFolder = ProgramFolder();
  // Added this early because the application's constructor already loads the platform plugin.
  if (!programFolder.isEmpty()) QCoreApplication::addLibraryPath(programFolder + QStringLiteral("/plugins"));
  const int multipleInstance = ProgramSettings().value(QStringLiteral("multiple_instance"), 0).toInt();

  auto application = std::make_unique<SingletonApplication>(argc, argv);
  // Has to wait for the application object: arguments() needs it, and Qt has by then taken out the
  // options it handles itself.
  if (const QString unknown = VL_UnknownOption(QCoreApplication::arguments(), {}); !unknown.isEmpty())
    return VL_RefuseOption(QStringLiteral("Quillpad"), unknown, QuillpadUsage());
  application->SetInstanceKey(options.instanceKey);
  if (options.applicationCreated) options.applicationCreated(*application);
  // Any non-zero "multiple_instance" setting skips the guard, and several copies can then run side
  // by side.
  if (multipleInstance == 0) {
    application->InitLocalServer();
    if (application->IsSecondary()) {
      // Shutdown is not used here, since the reader's application has not been started yet.
      application.reset();
      return -1;
    }
  }
  QtWebView::initialize();

  qDebug().noquote() << "Applcation path:\t" << QCoreApplication::applicationDirPath();
  qDebug().noquote() << "Supports SSL:\t\t" << QSslSocket::supportsSsl();
  qDebug().noquote() << "Run-time Library:\t" << QSslSocket::sslLibraryVersionString();
  qDebug().noquote() << "Run-time Library Version:\t" << QSslSocket::sslLibraryVersionNumber();
  qDebug().noquote() << "Build-time Library:\t" << QSslSocket::sslLibraryBuildVersionString();

  InitStartupResources();
  {
    QFile styleSheet(QStringLiteral(":/qss/Resources/qss/vellum.qss"));
    // The style sheet is optional; if it cannot be opened, the program runs on with the default
    // look.
    if (styleSheet.open(QIODevice::ReadOnly)) application->setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
  }
  // Installed on the application object, the filter sees the events of every object in the GUI
  // thread, not just those of one window.
  application->installEventFilter(AppInit::instance());
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);

  CRF_App* app = RF_StartApp(kOrganisation, kApplication, QCoreApplication::applicationDirPath());
  app->applicationName = QStringLiteral("ORB Offline Verizo Divi");
  app->applicationVersion = RF_GetFileVersion();
  VL_InstallReaderLayers();
  // The cached logins and the log are scrambled with the deployment's key;
  // without one no login is cached and offline logins are refused.
  if (!ZOR_ApplyScrambleKey(ZOR_DeploymentSettingsPath()))
    RF_WriteLog(RF_LOG_MAIN, "Quillpad: no valid scramble key, logins are not cached");

  qDebug().noquote() << "App directory:\t\t" << app->applicationFolder;
  qDebug().noquote() << "App data directory:\t\t" << ZOR_GetAppDataDir();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    qDebug().noquote() << "HDPI:" << screen->logicalDotsPerInchX() << "\t\t"
                       << "VDPI:" << screen->logicalDotsPerInchY();
  app->LoadTranslators(app->GetLanguage());
  (void)QuillpadWarmUp();

#ifdef VL_TEST_HOOKS
  // The end-to-end tests drive the program from here on: the login dialog,
  // then the main window, and what the guard receives from later starts.
  // The script goes with the application.
  if (VL_TestScript* script = VL_StartTestScript(QStringLiteral("quillpad"), application.get())) {
    QObject::connect(application.get(), &SingletonApplication::messageReceived, script,
                     [script](const QString& message) { script->NoteMessage(message); });
  }
#endif

  QuillpadLogin login;
  // Each round uses a fresh dialog. A dialog that ends neither accepted nor closed by the user
  // leads to another one.
  for (;;) {
    auto dialog = std::make_unique<ZORSettingDialog>();
    application->SetWindow(dialog.get());
    const int result = dialog->exec();
    // A dialog that ends its run still showing was not answered: the
    // application was asked to quit (by the session, say). Every further
    // dialog's run would return at once, so the loop ends here, as when the
    // user closes the dialog.
    const bool quitRequested = result != QDialog::Accepted && dialog->isVisible();
    const bool closedByUser = dialog->closedByUser || quitRequested;
    login.password = dialog->loginPassword();
    // The guard must let go of the dialog before it is destroyed, or it would be left holding a
    // dangling pointer. The password and the closing state are read above for the same reason.
    application->SetWindow(nullptr);
    dialog.reset();
    if (result == QDialog::Accepted) break;
    if (closedByUser) return Shutdown(application, -1);
  }
  {
    // Read only after the accepted login, so the values are those in force once the dialog has
    // closed; just the password comes from the dialog itself.
    const QSettings settings = ProgramSettings();
    login.server = settings.value(QStringLiteral("server")).toString();
    login.user = settings.value(QStringLiteral("user")).toString();
    login.userType = settings.value(QStringLiteral("user_type"), 0).toInt();
  }

  std::unique_ptr<QWidget> window = options.createMainWindow ? options.createMainWindow(login) : nullptr;
  // Drops this function's copy. The factory receives the login by reference and must copy what it
  // wants to keep during the call.
  login.password.clear();
  if (!window) {
    RF_WriteLog(RF_LOG_MAIN, "Quillpad: no main window");
    return Shutdown(application, -1);
  }
  application->SetWindow(window.get());
  window->show();
  if (options.mainWindowShown) options.mainWindowShown(window.get());
  const int result = application->exec();
  application->SetWindow(nullptr);
  // The window goes before Shutdown because no widget may outlive the application object, and the
  // reader's layers are removed there too.
  window.reset();
  return Shutdown(application, result);
}
