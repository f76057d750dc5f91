/*
 * Tests the shared application object from StartApp to the RF_ReleaseApp that brings its reference
 * count to zero. Between the two, they check the starting values and what the object makes on
 * request: preferences, network managers and the auto-save database, each handed out again as the
 * same pointer. Further tests cover the stored language, the data folder, the list of modal
 * widgets with its hook, and the dialog button style. The engine context is global and tied to the
 * application's life, so several tests depend on the order of start, use and release.
 */
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QThread>
#include <memory>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QProxyStyle>
#include <QWidget>

#include "app_test_support.h"
#include "engine/base/vl_global_context.h"
#include "engine/pdf/vl_xml_element.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/app/rf_preferences.h"

namespace {

using AppObjectTest = AppTestBase;

// The first assertion needs a process without an engine context, so an application still alive
// from an earlier test would fail here and not in the later checks.
TEST_F(AppObjectTest, ConstructionDefaultsAndEngineContext) {
  ASSERT_EQ(g_vl_context, nullptr);
  CRF_App* app = StartApp();
  ASSERT_NE(app, nullptr);
  ASSERT_NE(g_vl_context, nullptr);
  EXPECT_EQ(g_vl_context->user_count, 1);
  EXPECT_EQ(app->applicationName, "VellumReader");
  EXPECT_EQ(app->applicationVersion, "1.0.0.1");
  EXPECT_EQ(app->logFileName, "log.txt");
  EXPECT_EQ(app->enableFileAuditLogExceptSign, 1);
  EXPECT_EQ(app->enableStrongAudit, 0);
  EXPECT_EQ(app->encryptLog, 0);
  EXPECT_EQ(app->networkTimeout, 15000);
  EXPECT_EQ(app->uploadTimeout, 30000);
  EXPECT_EQ(app->tipColor, QColor(51, 51, 51, 255));
  EXPECT_EQ(app->tipBackgroundColor, QColor(255, 242, 157, 255));
  EXPECT_FLOAT_EQ(app->tipFontSize, 12.0f);
  EXPECT_FLOAT_EQ(app->browserRatio, 0.75f);
  EXPECT_EQ(app->scriptsEnabled, 1);
  EXPECT_EQ(app->inkOption, 1);
  EXPECT_EQ(app->editOption, 0);
  EXPECT_EQ(app->refCount, 1);
  EXPECT_EQ(RF_GetZoomTexts(), QStringList({"75%", "80%", "90%", "100%", "110%", "125%", "150%", "175%", "200%",
                                           "250%", "300%"}));
}

// Release only records the call and frees nothing, which lets the test keep the factory on its
// stack.
struct FakeRuntimeFactory : IRF_JSRuntimeFactory {
  IRF_JSRuntime* CreateRuntime(CRF_Document*) override { return nullptr; }
  void DestroyRuntime(IRF_JSRuntime*) override {}
  void Release() override {
    ++releases;
    // Sampled during the call, because once RF_ReleaseApp has returned the context is null
    // whichever was torn down first.
    engineAliveAtRelease = g_vl_context != nullptr;
  }
  int releases = 0;
  bool engineAliveAtRelease = false;
};

TEST_F(AppObjectTest, SecondStartCountsAndOnlyLastReleaseDeletes) {
  CRF_App* first = StartApp();
  CRF_App* second = StartApp(QStringLiteral("Corvid"));
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->refCount, 2);
  // The name given to the second start is ignored: the running application keeps the settings name
  // of the first.
  EXPECT_EQ(first->settingsApplication, "VellumReader");
  FakeRuntimeFactory factory;
  // The application keeps this bare pointer until its last release, so the factory must outlive
  // the second RF_ReleaseApp.
  first->scriptRuntimeFactory = &factory;
  // Takes the count from 2 to 1: the object, the factory and the engine context must all be
  // untouched.
  RF_ReleaseApp();
  EXPECT_EQ(RF_GetApp(), first);
  EXPECT_EQ(factory.releases, 0);
  ASSERT_NE(g_vl_context, nullptr);
  RF_ReleaseApp();
  EXPECT_EQ(RF_GetApp(), nullptr);
  EXPECT_EQ(factory.releases, 1);
  EXPECT_TRUE(factory.engineAliveAtRelease);
  EXPECT_EQ(g_vl_context, nullptr);
}

TEST_F(AppObjectTest, LanguageLivesInTheProgramsSettings) {
  CRF_App* app = StartApp(QStringLiteral("Corvid"));
  EXPECT_EQ(app->GetLanguage(), "zh_CN");
  app->SetLanguage(QStringLiteral("en"));
  EXPECT_EQ(app->GetLanguage(), "en");
  // Qt's native format on Linux: an INI file under the configuration folder.
  QSettings file(Path("xdg_config_home/MORROW/Corvid.conf"), QSettings::IniFormat);
  // The key has no group; the INI format keeps such keys under [General].
  EXPECT_EQ(file.value("lang").toString(), "en");
}

TEST_F(AppObjectTest, PreferencesMissingOrBrokenGiveAnEmptyStoreOnTheSamePath) {
  // The null pointer stands for no file at all, as distinct from an empty one. Its cast is needed
  // because a braced list must deduce a single element type.
  for (const char* content : {static_cast<const char*>(nullptr), "", "not xml at all"}) {
    CRF_App* app = StartApp();
    const QString path = RF_GetAppDataDir() + "/config.xml";
    QFile::remove(path);
    if (content) {
      // QFile does not create missing folders, so the data folder has to exist before the open.
      QDir().mkpath(RF_GetAppDataDir());
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(content);
    }
    CRF_Preferences* store = app->GetPreferences();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetRoot(), nullptr);
    EXPECT_EQ(QString::fromLocal8Bit(store->GetPath().c_str()), path);
    // An empty store is kept like a loaded one: asking again gives the same object.
    EXPECT_EQ(app->GetPreferences(), store);
    // Ends this pass's application, so the next one starts with no store in memory and has to read
    // the new content.
    RF_ReleaseApp();
  }
}

TEST_F(AppObjectTest, PreferencesLoadFromTheDataFolder) {
  CRF_App* app = StartApp();
  QDir().mkpath(RF_GetAppDataDir());
  QFile file(RF_GetAppDataDir() + "/config.xml");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<app><form><common><font>Arial</font><fontsize>12.5</fontsize></common></form></app>\r\n");
  // Flushes the buffered text to disk before GetPreferences reads the file.
  file.close();
  CRF_Preferences* store = app->GetPreferences();
  ASSERT_NE(store->GetRoot(), nullptr);
  EXPECT_EQ(store->GetString("app.form.common.font", u"x").to_utf8().c_str(), std::string("Arial"));
  EXPECT_FLOAT_EQ(store->GetFloat("app.form.common.fontsize", 10.0f), 12.5f);
  // The document has no annot element, so the default passed in comes back.
  EXPECT_FLOAT_EQ(store->GetFloat("app.annot.common.opacity", 1.0f), 1.0f);
  EXPECT_NE(store->GetNodeByKey(vl_bytestring::construct("app.form.common"), false), nullptr);
}

TEST_F(AppObjectTest, DataFolderIsSharedAndEmptyWithoutApplication) {
  EXPECT_TRUE(RF_GetAppDataDir().isEmpty());
  StartApp();
  const QString expected = Path("xdg_data_home/MORROW/Corvid");
  EXPECT_EQ(RF_GetAppDataDir(), expected);
  EXPECT_EQ(RF_GetAutoSaveDir(), expected + "/auto_save");
  // The folder must not follow Qt's application name; the name is process-wide, hence it is put
  // back at the end for later tests.
  QCoreApplication::setApplicationName(QStringLiteral("Corvid"));
  EXPECT_EQ(RF_GetAppDataDir(), expected);
  QCoreApplication::setApplicationName(QStringLiteral("VellumReader"));
}

TEST_F(AppObjectTest, ManagersAreMadeOnceWithTheTimeoutOfTheirCreation) {
  CRF_App* app = StartApp();
  app->networkTimeout = 1234;
  QNetworkAccessManager* (CRF_App::*getters[])() = {
      &CRF_App::GetNetworkAccessManager, &CRF_App::GetStreamNetworkAccessManager,
      &CRF_App::GetDownloadNetworkAccessManager, &CRF_App::GetUploadNetworkAccessManager};
  QList<QNetworkAccessManager*> made;
  for (auto getter : getters) {
    QNetworkAccessManager* manager = (app->*getter)();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ((app->*getter)(), manager);
    // The upload manager is held to networkTimeout as well, not to the separate uploadTimeout.
    EXPECT_EQ(manager->transferTimeout(), 1234);
    EXPECT_FALSE(made.contains(manager));
    made.append(manager);
  }
  app->networkTimeout = 99;
  // A manager keeps the timeout it was made with: after the change to 99 all four still report
  // 1234.
  for (auto getter : getters) EXPECT_EQ((app->*getter)()->transferTimeout(), 1234);
}

TEST_F(AppObjectTest, AManagerFirstAskedForByAWorkerBelongsToTheGuiThread) {
  CRF_App* app = StartApp();
  QNetworkAccessManager* fromWorker = nullptr;
  std::unique_ptr<QThread> worker(QThread::create([&] { fromWorker = app->GetUploadNetworkAccessManager(); }));
  worker->start();
  // While it waits, this thread runs no event loop, so a getter that needed the GUI thread to
  // answer would hit the ten-second limit. The finished wait also makes it safe to read
  // fromWorker.
  ASSERT_TRUE(worker->wait(10000));
  ASSERT_NE(fromWorker, nullptr);
  EXPECT_EQ(fromWorker->thread(), QCoreApplication::instance()->thread());
  EXPECT_EQ(app->GetUploadNetworkAccessManager(), fromWorker);
}

struct ModalRecorder {
  // Static, so that it fits a plain function pointer; the data pointer leads back to the recorder.
  static void Hook(void* data, int modal) { static_cast<ModalRecorder*>(data)->calls.append(modal); }
  QList<int> calls;
};

TEST_F(AppObjectTest, ModalListCallsTheHookOnFirstEntryAndWhenEmpty) {
  CRF_App* app = StartApp();
  ModalRecorder recorder;
  app->SetModalHook(&ModalRecorder::Hook, &recorder);
  QWidget a, b;
  app->EndModal(&a);  // never registered, empty list
  EXPECT_EQ(recorder.calls, QList<int>({0}));
  app->BeginModal(&a);
  // A repeated begin neither adds a second entry nor calls the hook, and one EndModal later
  // removes the widget.
  app->BeginModal(&a);
  EXPECT_EQ(recorder.calls, QList<int>({0, 1}));
  EXPECT_EQ(app->modalWidgets.size(), 1);
  EXPECT_TRUE(app->IsAppModal());
  app->BeginModal(&b);
  // With b still listed, ending a does not report 0; this and the begin of b together add a single
  // 1.
  app->EndModal(&a);
  EXPECT_TRUE(app->IsAppModal());
  EXPECT_EQ(recorder.calls, QList<int>({0, 1, 1}));
  app->EndModal(&b);
  EXPECT_FALSE(app->IsAppModal());
  EXPECT_EQ(recorder.calls, QList<int>({0, 1, 1, 0}));
  // Null is ignored both ways: the list is empty here, yet the hook is not called and the count
  // stays at 4.
  app->BeginModal(nullptr);
  app->EndModal(nullptr);
  EXPECT_EQ(recorder.calls.size(), 4);
}

// A base style with answers of its own, so the override and the pass-through show.
class MarkedBaseStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override {
    if (hint == QStyle::SH_DialogButtonLayout) return QDialogButtonBox::GnomeLayout;
    // Offsetting the hint's own number gives each hint a distinct answer, so a wrongly forwarded
    // hint shows too.
    return 1000 + static_cast<int>(hint);
  }
};

TEST_F(AppObjectTest, DialogButtonLayoutIsWindowsAndOtherHintsAreTheBaseStyles) {
  EXPECT_EQ(static_cast<int>(QStyle::SH_DialogButtonLayout), 68);
  WindowsDialogButtonLayoutStyle style(new MarkedBaseStyle);  // takes the base style
  EXPECT_EQ(style.styleHint(QStyle::SH_DialogButtonLayout), static_cast<int>(QDialogButtonBox::WinLayout));
  for (QStyle::StyleHint hint : {QStyle::SH_EtchDisabledText, QStyle::SH_ScrollBar_MiddleClickAbsolutePosition,
                                 QStyle::SH_Menu_SubMenuPopupDelay, QStyle::SH_MessageBox_TextInteractionFlags})
    EXPECT_EQ(style.styleHint(hint), 1000 + static_cast<int>(hint)) << hint;
}

TEST_F(AppObjectTest, AutoSaveDatabaseIsARealSqliteFileMadeOnce) {
  CRF_App* app = StartApp();
  QSqlDatabase* db = app->GetAutoSaveDatabase();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->connectionName(), "zor_sqlite_connect");
  ASSERT_TRUE(db->isOpen());
  EXPECT_EQ(app->GetAutoSaveDatabase(), db);
  QSqlQuery query(*db);
  // SQLite writes the file header only with the first change, so without a table the file could
  // still be empty when read below.
  ASSERT_TRUE(query.exec("CREATE TABLE t (a INTEGER)"));
  const QString path = RF_GetAutoSaveDir() + "/auto_save.sqlite";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The explicit length keeps the terminating zero byte, which belongs to the 16-byte header.
  EXPECT_EQ(file.read(16), QByteArray("SQLite format 3\0", 16));
  RF_ReleaseApp();
  EXPECT_FALSE(QSqlDatabase::contains("zor_sqlite_connect"));
}

TEST_F(AppObjectTest, AutoSaveDatabaseThatCannotOpenIsReturnedClosed) {
  CRF_App* app = StartApp();
  // A folder where the file should be: no open succeeds, also for root.
  ASSERT_TRUE(QDir().mkpath(RF_GetAutoSaveDir() + "/auto_save.sqlite"));
  QSqlDatabase* db = app->GetAutoSaveDatabase();
  ASSERT_NE(db, nullptr);
  // A failed open still yields a non-null pointer, so callers have to test isOpen() and not the
  // pointer.
  EXPECT_FALSE(db->isOpen());
  EXPECT_EQ(app->GetAutoSaveDatabase(), db);
}

}  // namespace
