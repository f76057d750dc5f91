// The system and advanced settings dialogs, driven through their widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QDir>
#include <QFile>
#include <QFontComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QPointer>
#include <QTimer>
#include <QWebEngineProfile>

#include <cmath>
#include <functional>
#include <memory>

#include "app/browser/corvid.h"
#include "app/browser/corvid_setting_dialogs.h"
#include "app/browser/zor_browser_window.h"
#include "app/browser/tests/browser_test_support.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

// Clicks Save of the next settings dialog after choosing the language.
void SaveNextDialogWith(const QString& languageCode) {
  // The timer has to be set before the dialog opens: CORVID_RunSettingDialog blocks in the
  // dialog's own event loop, and the zero timeout fires inside that loop. The code is captured by
  // value because this function has returned by then.
  QTimer::singleShot(0, [languageCode] {
    auto* dialog = qobject_cast<CORVIDSettingDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialog->ServerComboBox()->setCurrentText(QStringLiteral("https://trial.example"));
    // The entry is found by the language code kept as its item data, so the test does not depend
    // on the names shown to the user.
    dialog->LanguageComboBox()->setCurrentIndex(dialog->LanguageComboBox()->findData(languageCode));
    dialog->OkButton()->click();
  });
}

// Application, language and stored settings outlive a single test, so the fixture puts back what
// the dialogs change. GoogleTest builds a new fixture for each test, which gives each one an empty
// list of recorded prompts.
class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { savedLanguage = RF_GetApp()->GetLanguage(); }
  void TearDown() override {
    RF_GetApp()->SetLanguage(savedLanguage);
    // AnEmptyServerKeepsTheDialogOpen reads the server without setting it first and expects
    // nothing there, so a value left behind here would fail it.
    SetCorvidSetting(QStringLiteral("server"), QVariant());
    SetCorvidSetting(QStringLiteral("default_font"), QVariant());
  }
  // Takes the place of real message boxes, which would block the test; "shown" holds one "title /
  // text" string for each.
  RecordingPrompt prompt;
  QString savedLanguage;
};

}  // namespace

TEST_F(SettingsDialogTest, TheServerIsStoredAsASecureWebAddress) {
  struct Row {
    const char* typed;
    const char* stored;
  };
  for (const Row& row : {Row{"example.org", "https://example.org"}, Row{"http:/host", "http://host"},
                         Row{"https://trial.example:8443/orb", "https://trial.example:8443/orb"}}) {
    CORVIDSettingDialog dialog;
    dialog.ServerComboBox()->setCurrentText(QString::fromLatin1(row.typed));
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << row.typed;
    EXPECT_EQ(CorvidSetting(QStringLiteral("server")), QString::fromLatin1(row.stored)) << row.typed;
  }
}

// An address without its scheme ("host:port") is not stored: the user is
// told that it needs "https://", and the dialog stays open.
TEST_F(SettingsDialogTest, AServerWithoutItsSchemeIsExplainedNotStored) {
  // A known earlier value makes a refused save visible: it must still be there after each attempt.
  SetCorvidSetting(QStringLiteral("server"), QStringLiteral("https://before.example"));
  // The ftp address has a scheme, but it is refused with the same hint as the two that have none.
  for (const char* typed : {"trial.example:8443", "localhost:8443/orb", "ftp://files.example"}) {
    prompt.shown.clear();
    CORVIDSettingDialog dialog;
    dialog.show();
    dialog.ServerComboBox()->setCurrentText(QString::fromLatin1(typed));
    dialog.OkButton()->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted) << typed;
    // A dialog never closed and one that was cancelled both have a result other than Accepted;
    // only the visibility tells them apart, which is why the dialog is shown first.
    EXPECT_TRUE(dialog.isVisible()) << typed;
    EXPECT_EQ(CorvidSetting(QStringLiteral("server")), QStringLiteral("https://before.example")) << typed;
    EXPECT_EQ(prompt.shown, QStringList{QStringLiteral("Tips / The server address needs \"https://\" in front of it, "
                                                       "for example \"https://") +
                                        QString::fromLatin1(typed) + QStringLiteral("\".")})
        << typed;
  }
  // With the scheme the same address is taken without a word.
  prompt.shown.clear();
  CORVIDSettingDialog dialog;
  dialog.ServerComboBox()->setCurrentText(QStringLiteral("https://trial.example:8443"));
  dialog.OkButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(CorvidSetting(QStringLiteral("server")), QStringLiteral("https://trial.example:8443"));
  EXPECT_TRUE(prompt.shown.isEmpty());
}

TEST_F(SettingsDialogTest, AnEmptyServerKeepsTheDialogOpen) {
  CORVIDSettingDialog dialog;
  dialog.show();
  dialog.ServerComboBox()->setCurrentText(QString());
  dialog.OkButton()->click();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(CorvidSetting(QStringLiteral("server")).isEmpty());
}

TEST_F(SettingsDialogTest, OnlyAnotherLanguageGivesTheRestartHintOnce) {
  // Fixes the starting language, so that the first save chooses the one already in use and must
  // stay silent.
  RF_GetApp()->SetLanguage(QStringLiteral("en"));
  SaveNextDialogWith(QStringLiteral("en"));
  EXPECT_EQ(CORVID_RunSettingDialog(nullptr), QDialog::Accepted);
  EXPECT_TRUE(prompt.shown.isEmpty());
  SaveNextDialogWith(QStringLiteral("zh_CN"));
  EXPECT_EQ(CORVID_RunSettingDialog(nullptr), QDialog::Accepted);
  // The list is not cleared between the two runs, so one entry means that the second save alone
  // gave the hint.
  ASSERT_EQ(prompt.shown.size(), 1);
  EXPECT_EQ(prompt.shown.first(), QStringLiteral("Tips / You have changed the display language of client, Please "
                                                 "restart client to apply this change."));
  // The new language is already set in the application object, although the hint asks for a
  // restart.
  EXPECT_EQ(RF_GetApp()->GetLanguage(), QStringLiteral("zh_CN"));
}

TEST_F(SettingsDialogTest, AnEmptyFontStoresTheDefaultFamily) {
  CORVIDSettingDialog dialog;
  dialog.ServerComboBox()->setCurrentText(QStringLiteral("trial.example"));
  dialog.DefaultFontComboBox()->setCurrentText(QString());
  dialog.DefaultFontComboBox()->setEditText(QString());
  dialog.OkButton()->click();
  // Shows that the field stayed empty through the save, so the family checked next came from the
  // fallback and not from the widget.
  ASSERT_TRUE(dialog.DefaultFontComboBox()->currentText().isEmpty());
  EXPECT_EQ(CorvidSetting(QStringLiteral("default_font")), QStringLiteral("Microsoft YaHei"));
}

TEST_F(SettingsDialogTest, ASettingsWriteThatFailsWarnsInsteadOfClosingAsSaved) {
  SetCorvidSetting(QStringLiteral("server"), QStringLiteral("https://before.example"));
  // The temporary QSettings only tells where the settings file lies. The server was set just
  // before, so that there is a file to move: the rename fails on a missing one.
  const QString file = QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid")).fileName();
  const QString aside = file + QStringLiteral(".aside");
  ASSERT_TRUE(QFile::rename(file, aside));
  // A folder where the file belongs: no one, not even root, can write it.
  ASSERT_TRUE(QDir().mkdir(file));
  {
    CORVIDSettingDialog dialog;
    dialog.ServerComboBox()->setCurrentText(QStringLiteral("trial.example"));
    dialog.OkButton()->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_TRUE(prompt.shown.first().startsWith(QStringLiteral("Tips / The settings could not be saved")));
  }
  // rmdir removes only an empty folder, so this also shows that the failed save left nothing in
  // it. The real file must be back before TearDown writes settings again.
  ASSERT_TRUE(QDir().rmdir(file));
  ASSERT_TRUE(QFile::rename(aside, file));
}

TEST_F(SettingsDialogTest, BackupDaysTakeOnlyNumbersUpTo9999) {
  CORVIDAdvancedSettingDialog dialog;
  dialog.show();
  QLineEdit* days = dialog.BackupDaysLineEdit();
  days->clear();
  // Real key presses pass through the field's input check, which setText would not be held to. Of
  // "ab12c" only the two digits get in.
  QTest::keyClicks(days, QStringLiteral("ab12c"));
  EXPECT_EQ(days->text(), QStringLiteral("12"));
  days->clear();
  // The first four keys make 1000; the fifth would make 10000, over the limit, and is dropped.
  QTest::keyClicks(days, QStringLiteral("10000"));
  EXPECT_EQ(days->text(), QStringLiteral("1000"));
  dialog.OkButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(CorvidSetting(QStringLiteral("backup_days")), QStringLiteral("1000"));
  // The value is stored as text, and RF_GetBackupDays has to read the same number from it.
  EXPECT_EQ(RF_GetBackupDays(), 1000);
  // TearDown does not reset this key, so the test does it itself.
  SetCorvidSetting(QStringLiteral("backup_days"), QVariant());
}

TEST_F(SettingsDialogTest, ClearEmptiesTheCacheFolderAndTheDialogStaysOpen) {
  const QString folder = RF_GetBrowserDataDir();
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Cache")));
  QFile cached(folder + QStringLiteral("/Cache/data_1"));
  ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
  cached.write("cached");
  cached.close();
  CORVIDAdvancedSettingDialog dialog;
  dialog.show();
  dialog.ClearButton()->click();
  // Checked without waiting: the file has to be gone by the time the click returns.
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Cache/data_1")));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
}

// The window's "Setting" command with the real dialog: saving reloads the
// server page even when nothing changed, and runs the update check.
TEST_F(SettingsDialogTest, SavingUnchangedSettingsReloadsTheServerPageAndChecksForUpdates) {
  HooksScope hooks;
  TestHttpServer server;
  TestRoute page;
  page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  page.body = "<html><body>zor</body></html>";
  server.SetRoute("/", page);
  const QString address = server.Url(QStringLiteral("/")).toString();
  SetCorvidSetting(QStringLiteral("server"), address);
  int checks = 0;
  // Counts the update checks instead of running one; a check after a save must be a silent one.
  Corvid_Hooks().checkForUpdate = [&](ZORBrowserWindow*, bool silent) {
    EXPECT_TRUE(silent);
    ++checks;
  };
  Corvid_Hooks().settingsDialog = [](ZORBrowserWindow* w) { return CORVID_RunSettingDialog(w); };
  Corvid corvid(QStringList{QStringLiteral("Corvid")});
  QWebEngineProfile profile;
  // The window is on the heap and watched through a QPointer, which turns null once it is deleted.
  QPointer<ZORBrowserWindow> window = new ZORBrowserWindow(&corvid, &profile);
  corvid.AddWindow(window);
  // Set before the command, because the command does not return until the dialog is closed.
  QTimer::singleShot(0, [] {
    if (auto* dialog = qobject_cast<CORVIDSettingDialog*>(QApplication::activeModalWidget())) dialog->OkButton()->click();
  });
  window->handleSettingActionTriggered();
  EXPECT_EQ(checks, 1);
  // The test itself loads no page, so a request can only come from the save. It arrives later,
  // through the event loop, hence the wait.
  EXPECT_TRUE(WaitUntil([&] { return !server.Requests().isEmpty(); }, 20000));
  EXPECT_EQ(CorvidSetting(QStringLiteral("server")), address);
  window->close();
  // The window uses the profile and the Corvid object, both locals of this test, so it has to be
  // gone before they are destroyed.
  WaitUntil([&] { return window.isNull(); }, 20000);
}

// Both dialogs at twice the width and one and a half times the height: the
// fixed form size, the root, the buttons and the list rows follow the scale.
TEST_F(SettingsDialogTest, BothDialogsScaleWithTheDisplay) {
  CRF_App* app = RF_GetApp();
  const float savedX = app->scaleX, savedY = app->scaleY;
  app->scaleX = 2.0f;
  app->scaleY = 1.5f;
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // The expected factor is the screen's logical DPI over 96 times the application's scale. At 96
  // DPI that is 2 by 1.5: the 420x230 form becomes 840x345, the 80x28 button 160x42.
  const double fx = screen->logicalDotsPerInchX() / 96.0 * 2.0, fy = screen->logicalDotsPerInchY() / 96.0 * 1.5;
  auto scaled = [&](int w, int h) { return QSize(int(std::lround(w * fx)), int(std::lround(h * fy))); };
  struct Row {
    // A factory rather than a finished dialog, so that each one is built after the scale has been
    // set.
    std::function<std::unique_ptr<QDialog>()> make;
    QSize form;
  };
  const Row rows[] = {{[] { return std::make_unique<CORVIDSettingDialog>(); }, QSize(420, 230)},
                      {[] { return std::make_unique<CORVIDAdvancedSettingDialog>(); }, QSize(560, 400)}};
  for (const Row& row : rows) {
    std::unique_ptr<QDialog> dialog = row.make();
    SCOPED_TRACE(dialog->objectName().toStdString());
    EXPECT_EQ(dialog->size(), scaled(row.form.width(), row.form.height()));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    auto* root = dialog->findChild<QWidget*>(QStringLiteral("__tabula_dialog_root_widget__"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->maximumSize(), scaled(row.form.width(), row.form.height()));
    QLayout* outer = dialog->layout();
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->contentsMargins(), QMargins(0, 0, 0, 0));
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->size(), scaled(80, 28));
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("label"));
    ASSERT_NE(label, nullptr);
    // The alignment may carry a vertical flag as well, so only the right-hand bit is tested.
    EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    EXPECT_EQ(label->height(), scaled(0, 26).height());
  }
  CORVIDSettingDialog dialog;
  // The list's row height comes from the combo box's delegate: 32 at normal scale, 48 at one and a
  // half times the height on 96 DPI.
  QAbstractItemDelegate* rows32 = dialog.ServerComboBox()->itemDelegate();
  ASSERT_NE(rows32, nullptr);
  QStyleOptionViewItem option;
  EXPECT_EQ(rows32->sizeHint(option, dialog.ServerComboBox()->model()->index(0, 0)).height(), scaled(0, 32).height());
  app->scaleX = savedX;
  app->scaleY = savedY;
}
