/*
 * Checks how the browser program starts: the argument list it builds, the user agent, web
 * settings, shortcut dispatch, the default profile and the browser folder, and what happens when
 * no server is configured. The tests share process-wide state, namely the stored settings, the
 * default profile and the folder on disk, so each one sets the values it depends on before it
 * builds anything. The `Corvid` object does its work in its constructor and destructor, which is
 * why some tests put it in an inner scope and look at the disk on both sides. The last test
 * replaces the settings dialog with a hook, so nothing waits for a user.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QShortcut>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "app/browser/corvid.h"
#include "app/browser/corvid_startup.h"
#include "app/browser/tests/browser_test_support.h"
#include "app/browser/zor_browser_window.h"
#include "reader/framework/app/rf_environment.h"

// The two given arguments come first and the ten fixed switches follow, so Count() is 12. The
// nullptr that ends argv is not counted.
TEST(CorvidArguments, AreTheProgramsArgumentsThenTheTenSwitchesInOrder) {
  char program[] = "/opt/zor/Corvid";
  char option[] = "--disable-cache";
  char* argv[] = {program, option, nullptr};
  CorvidArguments arguments(2, argv);
  const std::vector<std::string> expected = {
      "/opt/zor/Corvid",
      "--disable-cache",
      "--show-autofill-type-predictions",
      "--allow-insecure-localhost",
      "--touch-events=enabled",
      "--lang=zh-CN",
      "--off-screen-rendering-enabled",
      "--no-proxy-server",
      "--enable-media-stream=1",
      "--enable-system-flash=1",
      "--enable-speech-input=1",
      "--enable-audio-debug-recordings-from-extension",
  };
  // Fatal on purpose: the loop below indexes Values() up to the expected size, which is only valid
  // if the counts agree.
  ASSERT_EQ(arguments.Count(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(arguments.Values()[i], expected[i]) << i;
  // As with a C argv, the slot after the last argument must hold a null pointer.
  EXPECT_EQ(arguments.Values()[expected.size()], nullptr);
}

struct AgentRow {
  const char* current;
  const char* expected;
};

class CorvidUserAgentTable : public ::testing::TestWithParam<AgentRow> {};

// With an empty current agent the result starts directly at "Corvid/1.0", without the space that
// otherwise separates the two parts.
TEST_P(CorvidUserAgentTable, AppendsTheClientAndSystemVersion) {
  EXPECT_EQ(CorvidUserAgent(QString::fromLatin1(GetParam().current), QStringLiteral("Debian GNU/Linux 12 (64-bit)")),
            QString::fromLatin1(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CorvidUserAgentTable,
    ::testing::Values(AgentRow{"Mozilla/5.0 (X11; Linux x86_64)",
                               "Mozilla/5.0 (X11; Linux x86_64) Corvid/1.0 (Debian GNU/Linux 12 (64-bit))"},
                      AgentRow{"", "Corvid/1.0 (Debian GNU/Linux 12 (64-bit))"}));

TEST(CorvidWebSettings, KeepInsecureContentOffAndUseTheDefaultFontInAllFourFamilies) {
  // An invalid QVariant stands for no configured font, so the expected family below is the
  // built-in default.
  SetCorvidSetting(QStringLiteral("default_font"), QVariant());
  // The profile is declared before the page because Qt requires a profile to outlive its pages;
  // locals are destroyed in reverse order.
  QWebEngineProfile profile;
  QWebEnginePage page(&profile);
  QWebEngineSettings* settings = page.settings();
  CorvidApplyDefaultWebSettings(settings, CorvidDefaultFontFamily());
  EXPECT_TRUE(settings->testAttribute(QWebEngineSettings::PluginsEnabled));
  EXPECT_TRUE(settings->testAttribute(QWebEngineSettings::ScreenCaptureEnabled));
  EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::AllowRunningInsecureContent));
  for (auto family : {QWebEngineSettings::StandardFont, QWebEngineSettings::FixedFont, QWebEngineSettings::SerifFont,
                      QWebEngineSettings::SansSerifFont})
    EXPECT_EQ(settings->fontFamily(family), QStringLiteral("Microsoft YaHei"));

  SetCorvidSetting(QStringLiteral("default_font"), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(CorvidDefaultFontFamily(), QStringLiteral("DejaVu Sans"));
  // Settings outlast this test, so the font is cleared again for whatever runs next in the
  // process.
  SetCorvidSetting(QStringLiteral("default_font"), QVariant());
}

// The return value tells whether the window handled the key: true with one trigger for an action
// or a QShortcut, false with no trigger if the focused widget wants the key or the matching action
// is disabled.
TEST(CorvidShortcuts, GoToTheWindowsActionUnlessTheFocusedWidgetClaimsTheKey) {
  QMainWindow window;
  auto* edit = new QLineEdit(&window);
  window.setCentralWidget(edit);
  int reloads = 0, shortcutHits = 0;
  auto* reload = new QAction(&window);
  reload->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
  QObject::connect(reload, &QAction::triggered, [&] { ++reloads; });
  window.addAction(reload);
  auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+J")), &window);
  QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutHits; });

  EXPECT_TRUE(CorvidDispatchShortcut(edit, QKeySequence(QStringLiteral("Ctrl+R"))));
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(CorvidDispatchShortcut(edit, QKeySequence(QStringLiteral("Ctrl+J"))));
  EXPECT_EQ(shortcutHits, 1);
  // A line edit claims Ctrl+A (select all) through shortcut override.
  auto* selectAll = new QAction(&window);
  selectAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
  int selects = 0;
  QObject::connect(selectAll, &QAction::triggered, [&] { ++selects; });
  window.addAction(selectAll);
  EXPECT_FALSE(CorvidDispatchShortcut(edit, QKeySequence(QStringLiteral("Ctrl+A"))));
  EXPECT_EQ(selects, 0);
  // A disabled action is passed over.
  reload->setEnabled(false);
  EXPECT_FALSE(CorvidDispatchShortcut(edit, QKeySequence(QStringLiteral("Ctrl+R"))));
  EXPECT_EQ(reloads, 1);
}

namespace {
// Puts a file inside Cache, so removing the folder has to be recursive: a plain rmdir fails on a
// folder with content. The 6 is the length of "cached", so a short write counts as failure.
bool MakeBrowserFolder() {
  const QString folder = RF_GetBrowserDataDir();
  if (!QDir().mkpath(folder + QStringLiteral("/Cache"))) return false;
  QFile file(folder + QStringLiteral("/Cache/data_0"));
  return file.open(QIODevice::WriteOnly) && file.write("cached") == 6;
}
}  // namespace

TEST(Corvid, DisableCacheRemovesTheBrowserFolderAtStartAndAtExit) {
  ASSERT_TRUE(MakeBrowserFolder());
  {
    Corvid corvid(QStringList{QStringLiteral("Corvid"), QStringLiteral("--disable-cache")});
    EXPECT_TRUE(corvid.DisableCache());
    EXPECT_FALSE(QDir(RF_GetBrowserDataDir() + QStringLiteral("/Cache")).exists());
    // The folder is made again while the object is alive; otherwise the check after the scope
    // would pass on the removal at start alone.
    ASSERT_TRUE(MakeBrowserFolder());
  }
  EXPECT_FALSE(QDir(RF_GetBrowserDataDir()).exists());

  // The counterpart without the switch: the same files must survive both construction and
  // destruction.
  ASSERT_TRUE(MakeBrowserFolder());
  {
    Corvid corvid(QStringList{QStringLiteral("Corvid")});
    EXPECT_FALSE(corvid.DisableCache());
  }
  EXPECT_TRUE(QDir(RF_GetBrowserDataDir() + QStringLiteral("/Cache")).exists());
}

TEST(Corvid, ConfiguresTheDefaultProfile) {
  Corvid corvid(QStringList{QStringLiteral("Corvid")});
  QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
  EXPECT_EQ(profile->httpCacheType(), QWebEngineProfile::DiskHttpCache);
  EXPECT_EQ(profile->persistentStoragePath(), RF_GetBrowserDataDir());
  EXPECT_EQ(profile->cachePath(), RF_GetBrowserDataDir());
  // Only the end of the agent is compared, since the part before it comes from the web engine and
  // changes with its version.
  EXPECT_TRUE(profile->httpUserAgent().endsWith(QStringLiteral("Corvid/1.0 (") + RF_GetSystemVersion() + ")"));
}

TEST(CorvidStart, WithoutServerOpensTheSettingsDialogBeforeAnythingLoadsAndExitLeavesTheWindowEmpty) {
  HooksScope hooks;
  SetCorvidSetting(QStringLiteral("server"), QVariant());
  Corvid corvid(QStringList{QStringLiteral("Corvid")});
  QWebEngineProfile profile;
  auto* window = new ZORBrowserWindow(&corvid, &profile);
  corvid.AddWindow(window);
  // Starts as a non-empty URL, so the isEmpty() check below also proves that the dialog hook ran.
  QUrl urlAtDialog(QStringLiteral("not-called:"));
  int updateChecks = 0;
  Corvid_Hooks().settingsDialog = [&](ZORBrowserWindow* w) {
    urlAtDialog = w->WebView()->url();
    return int(QDialog::Rejected);  // "Exit"
  };
  Corvid_Hooks().checkForUpdate = [&](ZORBrowserWindow*, bool) { ++updateChecks; };
  CorvidLoadConfiguredServer(window);
  EXPECT_TRUE(urlAtDialog.isEmpty());
  EXPECT_TRUE(window->WebView()->url().isEmpty());
  EXPECT_EQ(updateChecks, 0);
  // The window was given pointers to `profile` and `corvid`, both locals of this test, so it has
  // to go before they are destroyed.
  delete window;
}
