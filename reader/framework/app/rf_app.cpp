/*
 * Builds, shares and tears down the one CRF_App of the process. RF_StartApp creates it or adds a
 * reference, RF_ReleaseApp drops one, and the last release runs the destructor. Preferences,
 * network managers, the security provider and the auto-save database are made on first request and
 * kept until then. Higher layers plug in through the security hooks and the reader notifier, which
 * live outside the object and outlast it. The mutex guards only the four manager slots.
 */
#include "reader/framework/app/rf_app.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMutexLocker>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSqlDatabase>
#include <QWidget>

#include "engine/base/vl_global_context.h"
#include "engine/form/vl_engine.h"
#include "reader/framework/app/rf_cache_database.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/app/rf_utils.h"

namespace {

CRF_App* g_app = nullptr;

// A function-local static is built on first use, so hooks can be installed even from another
// file's static initialiser.
CRF_SecurityProviderHooks& SecurityHooks() {
  static CRF_SecurityProviderHooks hooks;
  return hooks;
}

// Shared by addDatabase and removeDatabase, which must name the same connection.
const QString kAutoSaveConnection = QStringLiteral("zor_sqlite_connect");

}  // namespace

void CRF_NetworkAccessManagerHandler::sslErrors(QNetworkReply* reply, const QList<QSslError>& errors) {
  // Deliberately ignores none of the errors: the reply ends with its TLS error.
  Q_UNUSED(reply);
  Q_UNUSED(errors);
}

int WindowsDialogButtonLayoutStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                              QStyleHintReturn* returnData) const {
  // Only the button order is fixed here; every other hint comes from the proxied style.
  if (hint == QStyle::SH_DialogButtonLayout) return 0;  // QDialogButtonBox::WinLayout
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// The hooks are copied and looked up at each use. A provider made by one set is destroyed by
// whichever set is installed at teardown, so a later set must be able to destroy it.
void RF_SetSecurityProviderHooks(const CRF_SecurityProviderHooks& hooks) { SecurityHooks() = hooks; }

CRF_App::CRF_App(const QString& organisationName, const QString& settingsApplicationName,
                 const QString& applicationFolderPath)
    : organisation(organisationName),
      settingsApplication(settingsApplicationName),
      applicationFolder(applicationFolderPath) {
  // The application holds one reference to the engine context; a program
  // that started the engine itself shares its context.
  if (g_vl_context) {
    // Joins the running engine by hand. The flag is set here too, because the destructor gives
    // back either kind of reference through vl_engine_shutdown.
    ++g_vl_context->user_count;
    ownsEngineReference = true;
  } else {
    // On failure the object is still built, and the false flag keeps the destructor from releasing
    // a reference it never got.
    ownsEngineReference = vl_engine_startup();
  }
  if (!ownsEngineReference) qWarning("CRF_App: the engine could not start");
}

// The engine reference goes last, so everything released before it is still torn down with the
// engine held.
CRF_App::~CRF_App() {
  if (securityProvider && SecurityHooks().destroy) SecurityHooks().destroy(securityProvider);
  securityProvider = nullptr;
  {
    // The manager getters may run on other threads, so the slots are emptied under the same lock
    // that fills them.
    QMutexLocker locker(&lock);
    delete apiManager;
    delete streamManager;
    delete downloadManager;
    delete uploadManager;
    apiManager = streamManager = downloadManager = uploadManager = nullptr;
  }
  if (scriptRuntimeFactory) scriptRuntimeFactory->Release();
  scriptRuntimeFactory = nullptr;
  readerList.clear();
  activeReader = nullptr;
  if (actionHandler && actionHandlerDeleter) actionHandlerDeleter(actionHandler);
  actionHandler = nullptr;
  delete preferences;
  preferences = nullptr;
  if (autoSaveDatabase) {
    if (autoSaveDatabase->isOpen()) autoSaveDatabase->close();
    // The handle must be gone before removeDatabase, since Qt warns that a connection is still in
    // use while a QSqlDatabase refers to it.
    delete autoSaveDatabase;
    autoSaveDatabase = nullptr;
    QSqlDatabase::removeDatabase(kAutoSaveConnection);
  }
  if (ownsEngineReference) vl_engine_shutdown();
}

// The file is read on the first call only; later calls return the same store, which this object
// deletes.
CRF_Preferences* CRF_App::GetPreferences() {
  if (preferences) return preferences;
  const QString path = RF_GetAppDataDir() + QStringLiteral("/config.xml");
  const QByteArray local = path.toLocal8Bit();
  const vl_bytestring localPath = vl_bytestring::construct(local.constData(), local.size());
  preferences = RF_LoadPreferences(localPath);
  if (!preferences) preferences = new CRF_Preferences(nullptr, localPath);
  return preferences;
}

QString CRF_App::GetLanguage() const {
  QSettings settings(organisation, settingsApplication);
  return settings.value(QStringLiteral("lang"), QStringLiteral("zh_CN")).toString();
}

// Only stores the code. The translators in use change when LoadTranslators is called.
void CRF_App::SetLanguage(const QString& code) {
  QSettings settings(organisation, settingsApplication);
  settings.setValue(QStringLiteral("lang"), code);
}

// The three translators are members that get reused, so they are removed before they are loaded
// and installed again. The comparison is case-sensitive: "en" leaves none installed, while "EN"
// loads the Chinese files.
void CRF_App::LoadTranslators(const QString& code) {
  const QString base = applicationFolder + QStringLiteral("/langs");
  QCoreApplication::removeTranslator(&qtTranslator);
  QCoreApplication::removeTranslator(&appTranslator);
  QCoreApplication::removeTranslator(&webEngineTranslator);
  if (code == QLatin1String("en")) return;
  // Every other language selects the zh_CN translations.
  const struct {
    QTranslator* translator;
    const char* file;
  } files[] = {{&qtTranslator, "/zh_CN/qt_zh_CN.qm"},
               {&appTranslator, "/zh_CN/corvid_zh_CN.qm"},
               {&webEngineTranslator, "/zh_CN/webengine_zh_CN.qm"}};
  // Qt searches the translator installed last first, so this order makes web engine texts win over
  // application texts, and those over Qt's own.
  for (const auto& entry : files) {
    (void)entry.translator->load(base + QString::fromLatin1(entry.file));
    QCoreApplication::installTranslator(entry.translator);
  }
}

// Gives -1 for a reader that is not in the list.
int CRF_App::IndexOfReader(CRF_Reader* reader) const { return readerList.indexOf(reader); }

namespace {
// Not owned: nothing here deletes it, and null switches the notifications off.
IRF_ReaderNotifier* g_readerNotifier = nullptr;
}  // namespace

void RF_SetReaderNotifier(IRF_ReaderNotifier* notifier) { g_readerNotifier = notifier; }
IRF_ReaderNotifier* RF_GetReaderNotifier() { return g_readerNotifier; }

// With A active, activating B tells A false while activeReader is still A, then switches the
// pointer and tells B true. Each reader therefore finds itself active during its own call. Going
// back to A does not list it a second time.
void CRF_App::ActivateReader(CRF_Reader* reader) {
  if (!reader || reader == activeReader) return;
  if (!readerList.contains(reader)) readerList.append(reader);
  CRF_Reader* previous = activeReader;
  if (previous && g_readerNotifier) g_readerNotifier->Activate(previous, false);
  activeReader = reader;
  if (g_readerNotifier) g_readerNotifier->Activate(reader, true);
}

// The slot is a reference to one of the four manager members. Check and creation happen under one
// lock, so threads that ask at the same time get the same manager.
QNetworkAccessManager* CRF_App::MakeManager(QNetworkAccessManager*& slot) {
  QMutexLocker locker(&lock);
  if (!slot) {
    // Made without a parent, as Qt refuses to move an object that has one to another thread; the
    // destructor deletes it instead. The time-out is read here once, so a later change of
    // networkTimeout does not reach a manager that already exists.
    auto* manager = new QNetworkAccessManager();
    // The bearer configuration's connect time-out is gone from Qt's supported
    // API; the transfer time-out bounds a connection that makes no progress.
    manager->setTransferTimeout(networkTimeout);
    QObject::connect(manager, &QNetworkAccessManager::sslErrors, &sslHandler,
                     &CRF_NetworkAccessManagerHandler::sslErrors);
    // The shared managers serve the GUI thread: one first asked for by a
    // worker would otherwise belong to that worker (and die with it).
    if (QCoreApplication* application = QCoreApplication::instance();
        application && manager->thread() != application->thread())
      manager->moveToThread(application->thread());
    // Stored only when fully set up. Without an application object there is no move, and the
    // manager stays with the calling thread.
    slot = manager;
  }
  return slot;
}

QNetworkAccessManager* CRF_App::GetNetworkAccessManager() { return MakeManager(apiManager); }
QNetworkAccessManager* CRF_App::GetStreamNetworkAccessManager() { return MakeManager(streamManager); }
QNetworkAccessManager* CRF_App::GetDownloadNetworkAccessManager() { return MakeManager(downloadManager); }
QNetworkAccessManager* CRF_App::GetUploadNetworkAccessManager() { return MakeManager(uploadManager); }

CRF_SecurityProvider* CRF_App::GetSecurityProvider() {
  // A null result is not remembered, so the next call tries again.
  if (!securityProvider && SecurityHooks().create) securityProvider = SecurityHooks().create();
  return securityProvider;
}

// The pointer is kept even when opening fails, and later calls return it without another attempt,
// so callers have to check isOpen().
QSqlDatabase* CRF_App::GetAutoSaveDatabase() {
  if (autoSaveDatabase) return autoSaveDatabase;
  const QString folder = RF_GetAutoSaveDir();
  // SQLite creates a missing database file but not its folder.
  QDir().mkpath(folder);
  autoSaveDatabase = new QSqlDatabase(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kAutoSaveConnection));
  autoSaveDatabase->setDatabaseName(folder + QStringLiteral("/auto_save.sqlite"));
  RF_OpenCacheDatabase(*autoSaveDatabase);
  return autoSaveDatabase;
}

void CRF_App::InputMethodVisible(bool visible) {
  qDebug().noquote() << QStringLiteral("CRF_App::InputMethodVisible(%1)").arg(visible ? "true" : "false");
  // QInputMethod needs a GUI application; a console host stops here.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  QInputMethod* inputMethod = QGuiApplication::inputMethod();
  if (!inputMethod) return;
  // Linux has no touch-keyboard window to close before hiding.
  inputMethod->setVisible(visible);
}

// The hook hears 1 for each newly added widget, before the widget is listed, but 0 only when the
// list is empty again. Opening A and B and closing both gives 1, 1, 0, so a hook must not count
// the calls as pairs.
void CRF_App::BeginModal(QWidget* widget) {
  if (!widget) return;
  if (!modalWidgets.contains(widget)) {
    if (modalHook) modalHook(modalHookData, 1);
    modalWidgets.append(widget);
  }
  qDebug().nospace() << "CRF_App::IsAppModal()=" << (IsAppModal() ? "true" : "false") << ",widget=" << widget;
}

void CRF_App::EndModal(QWidget* widget) {
  if (!widget) return;
  // A widget is listed once however often it was begun, so one EndModal ends it.
  modalWidgets.removeAll(widget);
  if (modalWidgets.isEmpty() && modalHook) modalHook(modalHookData, 0);
  qDebug().nospace() << "CRF_App::IsAppModal()=" << (IsAppModal() ? "true" : "false") << ",widget=" << widget;
}

void CRF_App::SetActionHandler(CRF_ActionHandler* handler, ActionHandlerDeleter deleter) {
  // Setting the same handler again must not delete it; only its deleter is replaced. A null
  // handler deletes the current one.
  if (actionHandler && actionHandlerDeleter && actionHandler != handler) actionHandlerDeleter(actionHandler);
  actionHandler = handler;
  actionHandlerDeleter = deleter;
}

CRF_App* RF_GetApp() { return g_app; }

CRF_App* RF_StartApp(const QString& organisation, const QString& settingsApplication,
                     const QString& applicationFolder) {
  // The names and folder of a later start are ignored; those of the first one stay.
  if (g_app) {
    ++g_app->refCount;
    return g_app;
  }
  g_app = new CRF_App(organisation, settingsApplication, applicationFolder);
  RF_RotateLogFile();
  // Once per process, at the program's start: what killed saves of earlier
  // runs left in the private temporary folder.
  static const bool swept = (RF_RemoveStaleTempFiles(), true);
  (void)swept;
  // Widget styles exist only under a QApplication, which takes ownership of the style.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    QApplication::setStyle(new WindowsDialogButtonLayoutStyle());
  return g_app;
}

// Two starts make a count of 2: the first release leaves 1 and returns, the second reaches 0 and
// deletes. A release with no object does nothing.
void RF_ReleaseApp() {
  if (!g_app) return;
  if (--g_app->refCount >= 1) return;
  CRF_App* app = g_app;
  // The global pointer is cleared only afterwards, so code called from the destructor still gets
  // the object from RF_GetApp.
  delete app;
  g_app = nullptr;
}

// Built once; the returned reference stays valid between calls.
const QStringList& RF_GetZoomTexts() {
  static const QStringList texts = {QStringLiteral("75%"),  QStringLiteral("80%"),  QStringLiteral("90%"),
                                    QStringLiteral("100%"), QStringLiteral("110%"), QStringLiteral("125%"),
                                    QStringLiteral("150%"), QStringLiteral("175%"), QStringLiteral("200%"),
                                    QStringLiteral("250%"), QStringLiteral("300%")};
  return texts;
}

// A null utf8 adds nothing, as fromUtf8 turns it into an empty string.
QString RF_QStringCatUtf8(const QString& text, const char* utf8) { return text + QString::fromUtf8(utf8); }

QString RF_QStringCat(const QString& text, const QString& more) { return text + more; }
