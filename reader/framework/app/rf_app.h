// The one process-wide object of the reader layer. Every program that hosts
// readers creates it at start-up (RF_StartApp) before any reader exists and
// releases its reference at exit (RF_ReleaseApp); the last release deletes
// it. It owns what all readers of the process share: settings names, the
// preference store, the interface language and translators, the shared
// network managers, the auto-save database connection, the reader list and
// the modal-widget list.
//
// Threads: created and destroyed on the GUI thread. The four network-manager
// getters may run on any thread (the recursive lock makes each manager once);
// everything else is GUI-thread only.
#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QProxyStyle>
#include <QRecursiveMutex>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QVariant>

class QNetworkAccessManager;
class QSqlDatabase;
class QWidget;
class CRF_ActionHandler;
class CRF_Preferences;
class CRF_Reader;
class CRF_SecurityProvider;
class IRF_JSRuntimeFactory;

// Receives the shared managers' "sslErrors" signals. Certificate
// verification stays in force: no error is ignored, so a peer that does not
// verify ends its reply with the TLS error.
class CRF_NetworkAccessManagerHandler : public QObject {
  Q_OBJECT
 public slots:
  void sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
};

// Puts dialog buttons in the Windows order on every platform, so dialogs
// look the same for every user of a trial.
class WindowsDialogButtonLayoutStyle : public QProxyStyle {
  Q_OBJECT
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
};

// The PKCS#11 module registry lives in the security layer, above this one;
// it installs these hooks at start-up (RF_SetSecurityProviderHooks).
struct CRF_SecurityProviderHooks {
  // Creates the registry and loads the configured modules.
  CRF_SecurityProvider* (*create)() = nullptr;
  // Finalises (C_Finalize with null) and unloads every module, frees the registry.
  void (*destroy)(CRF_SecurityProvider* provider) = nullptr;
};
void RF_SetSecurityProviderHooks(const CRF_SecurityProviderHooks& hooks);

// How the application tells the readers of its list that the active reader
// changed or that the preferences were saved with notification. The reader
// core, above this layer, registers it when it makes its first reader.
class IRF_ReaderNotifier {
 public:
  virtual ~IRF_ReaderNotifier() = default;
  virtual void Activate(CRF_Reader* reader, bool active) = 0;
  virtual void PreferencesChanged(CRF_Reader* reader, CRF_Preferences* preferences) = 0;
};
void RF_SetReaderNotifier(IRF_ReaderNotifier* notifier);
IRF_ReaderNotifier* RF_GetReaderNotifier();

class CRF_App {
 public:
  using ModalHook = void (*)(void* userData, int modal);
  using VisibilityHook = void (*)(void* userData, const QString& control, bool visible);
  using GeometryHook = void (*)(void* userData, const QString& control, int x, int y, int width, int height);
  using ActionHandlerDeleter = void (*)(CRF_ActionHandler* handler);

  // Starts the engine and holds one reference to its context. Does not
  // publish itself: RF_StartApp does.
  CRF_App(const QString& organisation, const QString& settingsApplication, const QString& applicationFolder);
  virtual ~CRF_App();
  CRF_App(const CRF_App&) = delete;
  CRF_App& operator=(const CRF_App&) = delete;

  // The preference store of RF_GetAppDataDir + "/config.xml"; an empty store
  // bound to that path when the file is missing or does not parse.
  CRF_Preferences* GetPreferences();

  // QSettings (organisation, settings application) "lang", default "zh_CN".
  QString GetLanguage() const;
  void SetLanguage(const QString& code);
  // Every code but "en" installs the zh_CN translations from
  // application folder + "/langs/zh_CN"; a file that does not load leaves
  // its translator empty (installed all the same).
  void LoadTranslators(const QString& code);

  int IndexOfReader(CRF_Reader* reader) const;
  // A reader window was shown: when it is not the active reader it joins the
  // reader list (once), the previous active reader's handlers hear
  // OnActivate(false) and its own OnActivate(true).
  void ActivateReader(CRF_Reader* reader);

  QNetworkAccessManager* GetNetworkAccessManager();          // server API calls and uploads
  QNetworkAccessManager* GetStreamNetworkAccessManager();    // reader control downloads into memory
  QNetworkAccessManager* GetDownloadNetworkAccessManager();  // "Open URL" downloads
  QNetworkAccessManager* GetUploadNetworkAccessManager();    // "Save URL" uploads

  // Null until the security layer installed its hooks.
  CRF_SecurityProvider* GetSecurityProvider();

  // The connection "zor_sqlite_connect" on RF_GetAutoSaveDir() +
  // "/auto_save.sqlite" (folder made with its parents). A database that
  // cannot be opened is still returned, closed.
  QSqlDatabase* GetAutoSaveDatabase();

  void InputMethodVisible(bool visible);

  void BeginModal(QWidget* widget);
  void EndModal(QWidget* widget);
  bool IsAppModal() const { return !modalWidgets.isEmpty(); }

  // The shared action handler: its maker hands it over with the function
  // that deletes it (through its virtual destructor).
  CRF_ActionHandler* GetActionHandler() const { return actionHandler; }
  void SetActionHandler(CRF_ActionHandler* handler, ActionHandlerDeleter deleter);

  void SetModalHook(ModalHook hook, void* userData) {
    modalHook = hook;
    modalHookData = userData;
  }

  // ---- members, in the order of the application record
  QString organisation;
  QString settingsApplication;
  QString applicationFolder;
  QString applicationName = QStringLiteral("VellumReader");
  QString applicationVersion = QStringLiteral("1.0.0.1");
  QString logFileName = QStringLiteral("log.txt");
  int encryptLog = 0;
  int enableEventLog = 0;
  int enableFileAuditLogExceptSign = 1;
  int enableStrongAudit = 0;
  QList<CRF_Reader*> readerList;  // not owned
  CRF_Reader* activeReader = nullptr;
  int refCount = 1;
  int hosted = 0;
  int nativeDialogsInHost = 0;
  int editOption = 0;
  int inkOption = 1;
  int networkTimeout = 15000;  // ms
  int uploadTimeout = 30000;   // ms
  QWidget* dialogParent = nullptr;
  // The offline program's main window, set by the window while it builds
  // itself and cleared when it goes; not owned.
  QWidget* mainWindow = nullptr;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  float hostScale = 1.0f;
  IRF_JSRuntimeFactory* scriptRuntimeFactory = nullptr;  // released at teardown
  int scriptsEnabled = 1;
  QString ocspUrl;
  QMap<QString, QString> domainMapping;
  QMap<QString, QVariant> autoSaveFileMap;
  QMap<QString, QVariant> globalParameters;
  QColor tipColor{51, 51, 51, 255};
  QColor tipBackgroundColor{255, 242, 157, 255};
  float tipFontSize = 12.0f;
  bool closing = false;
  VisibilityHook visibilityHook = nullptr;
  void* visibilityHookData = nullptr;
  GeometryHook geometryHook = nullptr;
  void* geometryHookData = nullptr;
  ModalHook modalHook = nullptr;
  void* modalHookData = nullptr;
  QList<QWidget*> modalWidgets;
  int browserState = 0;
  float browserRatio = 0.75f;
  // Do-not-scroll text fields whose text overflows at their fixed size are
  // laid out at automatic size while this is on.
  bool shrinkToFit = false;
  // Set only by the main browser client's start-up: a text field's "fillUrl"
  // goes to the web page instead of the option pop-up.
  bool browserClient = false;
  // Set with browserClient by the main client's start-up (and its
  // project-management builds and the browser plug-ins): the browser-client
  // flag alone, without this one, is a reader hosted in a native window.
  bool mainClient = false;

 private:
  QNetworkAccessManager* MakeManager(QNetworkAccessManager*& slot);

  CRF_ActionHandler* actionHandler = nullptr;
  ActionHandlerDeleter actionHandlerDeleter = nullptr;
  CRF_Preferences* preferences = nullptr;
  QNetworkAccessManager* apiManager = nullptr;
  QNetworkAccessManager* streamManager = nullptr;
  QNetworkAccessManager* downloadManager = nullptr;
  QNetworkAccessManager* uploadManager = nullptr;
  CRF_NetworkAccessManagerHandler sslHandler;
  QRecursiveMutex lock;
  CRF_SecurityProvider* securityProvider = nullptr;
  QSqlDatabase* autoSaveDatabase = nullptr;
  bool ownsEngineReference = false;
  QTranslator qtTranslator;
  QTranslator appTranslator;
  QTranslator webEngineTranslator;
};

// The process-wide object: null before RF_StartApp and after the last release.
CRF_App* RF_GetApp();

// Start-up steps every hosting program takes: with an object already there,
// one more reference; otherwise create it, publish it, rotate the main log
// and install WindowsDialogButtonLayoutStyle as the application style (when
// a QApplication exists); the first start of a process also removes what
// killed saves left in the private temporary folder (RF_RemoveStaleTempFiles).
// Returns the object.
CRF_App* RF_StartApp(const QString& organisation, const QString& settingsApplication,
                     const QString& applicationFolder);
// Drops one reference; the holder that brings the count below 1 deletes the
// object and clears the process-wide pointer.
void RF_ReleaseApp();

// The eleven zoom texts offered by zoom selectors.
const QStringList& RF_GetZoomTexts();

// Plain concatenation (callers append texts that begin with "/").
QString RF_QStringCatUtf8(const QString& text, const char* utf8);
QString RF_QStringCat(const QString& text, const QString& more);
