// Switch, add, edit and remove subjects, the synchronisation's sign-in and
// start, and the mark of an uploaded subject, on a project's subject list
// in the data tree; the dialogs are driven by their own buttons and keys.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/offline/window/quillpad_ui.h"
#include "app/offline/window/tests/window_test_support.h"
#include "app/offline/zor_store.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

// Both values go into the settings and into the data paths built in SetUp, so the window and the
// tests meet in the same project folder. Changing one of them in a single place would leave the
// window reading another folder.
const QString kUser = QStringLiteral("site01");
const QString kProject = QStringLiteral("p1");

// A file that cannot be opened gives an empty array, just as an empty file does. Comparisons
// against known non-empty content therefore still notice a list that has vanished.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A missing file and unparsable JSON both end as an empty list, because a failed parse gives a
// null document. Tests assert the size before they index into the result.
QVariantList ReadList(const QString& path) { return QJsonDocument::fromJson(FileBytes(path)).toVariant().toList(); }

// Answers every modal widget that opens with the function; message texts kept.
class Answerer {
 public:
  // A dialog's exec blocks the test inside a nested event loop, so the answer has to come from a
  // timer that runs in that loop. The connection belongs to the timer member and ends with it.
  explicit Answerer(std::function<void(QWidget*)> answer) : answer(std::move(answer)) {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // A dialog shown before its exec may not be on the modal stack.
      if (!modal)
        for (QWidget* top : QApplication::topLevelWidgets())
          if (top->isVisible() && (top->inherits("ZORSettingDialog") || top->inherits("QMessageBox"))) modal = top;
      // The timer keeps firing while a widget stays open, so the last one handled is remembered
      // and answered once. If another modal widget is handled in between, the first counts as new
      // again.
      if (!modal || modal == last) return;
      // Stored before the answer runs, since the answer may close and destroy the widget and leave
      // the raw pointer unusable.
      last = modal;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // Message boxes are handled here and don't reach the test's function. The text is taken
        // before the box closes, so a test can check which messages came and in which order.
        texts << box->text();
        // A box without an Ok button is rejected instead, so that it can't keep the test waiting
        // in its event loop.
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        return;
      }
      this->answer(modal);
    });
    timer.start(10);
  }
  QStringList texts;

 private:
  // The functions passed in capture test locals by reference. Each test declares its Answerer
  // after those locals, so the timer is destroyed before the variables it would write to.
  std::function<void(QWidget*)> answer;
  QTimer timer;
  // A QPointer turns null when its widget is destroyed. With a raw pointer, a later dialog
  // allocated at the same address would be taken for the one already answered and would stay open.
  QPointer<QWidget> last;
};

// Key clicks pass through the field's own input handling, which setText would bypass, and add to
// the text already there. A failed ASSERT returns from this helper alone; the caller goes on with
// its next line.
void Type(QWidget* dialog, const char* field, const QString& text) {
  auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(field));
  ASSERT_NE(edit, nullptr) << field;
  edit->setFocus();
  QTest::keyClicks(edit, text);
}

// A real mouse event is sent rather than calling a slot, so a disabled button does not react and
// the dialog's own connections are what gets tested.
void Click(QWidget* dialog, const char* button) {
  auto* b = dialog->findChild<QPushButton*>(QLatin1String(button));
  ASSERT_NE(b, nullptr) << button;
  QTest::mouseClick(b, Qt::LeftButton);
}

// The fixture runs a real window against a local HTTP server and a project folder on disk. Tests
// write subjects.json, call a slot directly and then check the file, the settings and the switch
// button. The slots read the list anew on each call, so a test may rewrite it while the window
// lives.
class SubjectActionsTest : public OfflineWindowTest {
 protected:
  // The order matters: the settings and projects.json must be in place before the window is built,
  // because its constructor fills the combo boxes from them.
  void SetUp() override {
    OfflineWindowTest::SetUp();
    Set("server", server.Url(QString()).toString());
    Set("user", kUser);
    Set("user_type", 0);
    Set("project_id", kProject);
    Set("center_id", "c1");
    Set("trial_group", "A");
    subjects = ZOR_GetProjectDataDir(Set("server"), kUser, kProject, true) + "/subjects.json";
    // The window's own navigation fills its lists from the downloaded
    // project list and keeps the stored choices.
    QFile projects(ZOR_GetUserDataDir(Set("server"), kUser, true) + "/projects.json");
    ASSERT_TRUE(projects.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The project offers two centres and two groups, written "A;B", so the stored choices c1 and A
    // are real selections among several and not the sole entries.
    projects.write(R"([{"project_id":"p1","STUDNAME":"P1","trial_group":"A;B","centers":[)"
                   R"({"tc_id":"c1","CENTID":"01","CENTNAME":"C1"},{"tc_id":"c2","CENTID":"02","CENTNAME":"C2"}]}])"
                   "\n");
    projects.close();
    window = std::make_unique<Quillpad>();
    // The subject slots depend on the chosen project, centre and group. These checks stop a test
    // early if the navigation did not take up the stored choices, instead of letting it fail later
    // for an unrelated-looking reason.
    ASSERT_EQ(window->projectComboBox->currentData().toMap().value("project_id").toString(), kProject);
    ASSERT_EQ(window->centerComboBox->currentData().toMap().value("tc_id").toString(), QStringLiteral("c1"));
    ASSERT_EQ(window->groupComboBox->currentData().toString(), QStringLiteral("A"));
    window->show();
  }
  void TearDown() override {
    // The window goes first, while the test server, a fixture member, still exists. A
    // synchronisation thread started by a test thus ends with its server still there.
    window.reset();
    OfflineWindowTest::TearDown();
  }
  // Writes when given a value and reads back in either case, so Set("dm_id") is a plain read. The
  // default QVariant is invalid, whereas 0 is valid and gets stored. A missing key reads as an
  // empty string. QSettings objects for the same names share their data within the process, so the
  // window sees a write at once.
  static QString Set(const char* key, const QVariant& value = QVariant()) {
    QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
    if (value.isValid()) settings.setValue(QLatin1String(key), value);
    return settings.value(QLatin1String(key)).toString();
  }
  void WriteSubjects(const QVariantList& list) {
    QFile file(subjects);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument::fromVariant(list).toJson(QJsonDocument::Compact) + "\n");
  }

  TestHttpServer server;
  QString subjects;
  std::unique_ptr<Quillpad> window;
};

TEST_F(SubjectActionsTest, SwitchingNeedsTwoSubjectsAndShowsTheChosenOne) {
  WriteSubjects({QVariantMap{{"dm_id", "d1"}, {"AD", "S01"}, {"NAME", "Li"}, {"tc_id", "c1"}, {"trial_group", "A"}},
                 QVariantMap{{"dm_id", "d2"}, {"AD", "S02"}, {"NAME", "Wu"}, {"tc_id", "c2"}, {"trial_group", "A"}}});
  int dialogs = 0;
  Answerer answerer([&](QWidget* modal) {
    ++dialogs;
    auto* list = modal->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    QListWidgetItem* item = list->item(0);
    // The row is found by dm_id, so the test does not depend on how the dialog sorts its subjects.
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->data(Qt::UserRole).toMap().value("dm_id") == "d1") item = list->item(i);
    // Item views take their mouse events on the viewport, and visualItemRect is given in viewport
    // coordinates, so the click is sent there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
  });
  window->on_btnSwitchSubject_clicked();  // one subject of centre c1 and group A
  EXPECT_EQ(dialogs, 0);
  // With d3 in the same centre and group as d1, two candidates remain after filtering and the
  // dialog has something to ask. In the first list d2 fell out because of its centre c2.
  WriteSubjects({QVariantMap{{"dm_id", "d1"}, {"AD", "S01"}, {"NAME", "Li"}, {"tc_id", "c1"}, {"trial_group", "A"}},
                 QVariantMap{{"dm_id", "d3"}, {"AD", "S03"}, {"NAME", "Ma"}, {"tc_id", "c1"}, {"trial_group", "A"}}});
  window->on_btnSwitchSubject_clicked();
  EXPECT_EQ(dialogs, 1);
  // A switch has to keep three places in step: the button's label, built as "[AD]NAME", the whole
  // subject map in the button's property, and the dm_id in the settings.
  EXPECT_EQ(window->btnSwitchSubject->text(), QStringLiteral("[S01]Li"));
  EXPECT_EQ(window->btnSwitchSubject->property("subject").toMap().value("dm_id").toString(), QStringLiteral("d1"));
  EXPECT_EQ(Set("dm_id"), QStringLiteral("d1"));
}

TEST_F(SubjectActionsTest, AddingRefusesADuplicateOfAnyCentreAndCompletesANewSubject) {
  // The stored subject belongs to centre c2 and group B while c1 and A are selected. A duplicate
  // check that looked at the filtered subjects alone would miss it.
  WriteSubjects({QVariantMap{{"dm_id", "d2"}, {"AD", "S02"}, {"NAME", "Wu"}, {"tc_id", "c2"}, {"trial_group", "B"}}});
  const QByteArray before = FileBytes(subjects);
  // The answer function reads both by reference, so assigning new values below lets the same
  // Answerer fill the second dialog differently.
  QString ad = "S02", name = "Wu";
  Answerer answerer([&](QWidget* modal) {
    Type(modal, "patientNoLineEdit", ad);
    Type(modal, "nameLineEdit", name);
    Click(modal, "addPushButton");
  });
  window->on_btnAddSubject_clicked();
  QCoreApplication::processEvents();
  ASSERT_EQ(answerer.texts.size(), 1);
  EXPECT_EQ(answerer.texts.first(), QStringLiteral("Subject already exists!"));
  EXPECT_EQ(FileBytes(subjects), before);

  ad = "S05";
  name = "Zhao";
  const QDateTime start = QDateTime::currentDateTime();
  window->on_btnAddSubject_clicked();
  const QVariantList list = ReadList(subjects);
  ASSERT_EQ(list.size(), 2);
  // The new subject is appended, so it is the last entry and the older one keeps its place. It
  // takes its centre and group from the current selection, c1 and A, although the dialog was given
  // a number and a name alone.
  const QVariantMap added = list.last().toMap();
  EXPECT_EQ(added.value("AD").toString(), ad);
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(added.value("dm_id").toString()).hasMatch());
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(added.value("ps_id").toString()).hasMatch());
  // Both ids have the same form, 32 lower-case hex digits, so the pattern checks would pass if one
  // value had been used twice.
  EXPECT_NE(added.value("dm_id"), added.value("ps_id"));
  EXPECT_EQ(added.value("tc_id").toString(), QStringLiteral("c1"));
  EXPECT_EQ(added.value("trial_group").toString(), QStringLiteral("A"));
  EXPECT_EQ(added.value("is_local").toInt(), 1);
  EXPECT_EQ(added.value("is_modified").toInt(), 1);
  EXPECT_EQ(added.value("added_date").toString(), start.toString("yyyy-MM-dd"));
  const QDateTime modified = QDateTime::fromString(added.value("modify_date").toString(), "yyyy-MM-dd hh:mm:ss.zzz");
  // Needed beside the time check: msecsTo returns 0 when one of the times is invalid, so an
  // unreadable modify_date would pass the five-second limit on its own.
  EXPECT_TRUE(modified.isValid());
  EXPECT_LE(std::abs(start.msecsTo(modified)), 5000);
  EXPECT_TRUE(ZOR_IsFileMd5Changed(subjects, QString())) << "a side file was written";
}

TEST_F(SubjectActionsTest, EditReplacesEverySharedEntryWithTheEditTime) {
  const QVariantMap stored{{"dm_id", "d1"}, {"AD", "S01"}, {"NAME", "Li"}, {"tc_id", "c1"}, {"trial_group", "A"},
                           {"is_local", 1}, {"ps_id", "p"}, {"added_date", "2020-01-01"},
                           {"modify_date", "2020-01-01 00:00:00.000"}};
  // The same subject stands in the list twice. An edit that stopped at the first match would leave
  // the second copy with old data.
  WriteSubjects({stored, stored});
  // The edit slot takes its subject from this property, so setting it stands in for a choice in
  // the switch dialog.
  window->btnSwitchSubject->setProperty("subject", stored);
  Answerer answerer([&](QWidget* modal) {
    Type(modal, "phoneLineEdit", "123");
    Click(modal, "savePushButton");
  });
  const QDateTime start = QDateTime::currentDateTime();
  window->on_btnEditSubject_clicked();
  const QVariantList list = ReadList(subjects);
  ASSERT_EQ(list.size(), 2);
  for (const QVariant& entry : list) {
    const QVariantMap subject = entry.toMap();
    EXPECT_EQ(subject.value("phone").toString(), QStringLiteral("123"));
    EXPECT_EQ(subject.value("is_modified").toInt(), 1);
    // Fields that the dialog was not used to change must survive the edit: ps_id and added_date
    // keep their stored values, while modify_date moves from 2020 to the time of the edit.
    EXPECT_EQ(subject.value("ps_id").toString(), QStringLiteral("p"));
    EXPECT_EQ(subject.value("added_date").toString(), QStringLiteral("2020-01-01"));
    const QDateTime modified = QDateTime::fromString(subject.value("modify_date").toString(), "yyyy-MM-dd hh:mm:ss.zzz");
    EXPECT_LE(std::abs(start.msecsTo(modified)), 5000) << subject.value("modify_date").toString().toStdString();
  }
}

TEST_F(SubjectActionsTest, ADamagedSubjectListIsNeverWrittenOver) {
  const QVariantMap stored{{"dm_id", "d1"}, {"AD", "S01"}, {"NAME", "Li"}, {"tc_id", "c1"}, {"trial_group", "A"}};
  // Cut short: the subject in it is still the site's data.
  const QByteArray damaged = R"([{"dm_id":"d1","AD":"S01","NAME":"Li","tc_id":"c1","trial_group":"A"},{"dm_id":)";
  {
    QFile file(subjects);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(damaged);
  }
  window->btnSwitchSubject->setProperty("subject", stored);
  Answerer answerer([&](QWidget* modal) {
    auto* add = modal->findChild<QPushButton*>("addPushButton");
    // One function serves both dialogs and tells them apart by the add button. isHidden looks at
    // the button's own state, so the answer does not depend on whether its dialog is already on
    // screen.
    if (add && !add->isHidden()) {
      Type(modal, "patientNoLineEdit", "S05");
      Type(modal, "nameLineEdit", "Zhao");
      Click(modal, "addPushButton");
    } else {
      Type(modal, "phoneLineEdit", "123");
      Click(modal, "savePushButton");
    }
  });
  window->on_btnAddSubject_clicked();
  QCoreApplication::processEvents();
  EXPECT_EQ(FileBytes(subjects), damaged);
  window->on_btnEditSubject_clicked();
  QCoreApplication::processEvents();
  EXPECT_EQ(FileBytes(subjects), damaged);
  // Add says so before its dialog opens; the edit after its dialog.
  EXPECT_EQ(answerer.texts, QStringList({"The subject list subjects.json is damaged: no subject can be added until it "
                                         "is repaired. Ask your administrator to repair it; the program leaves it as "
                                         "it is.",
                                         "The subject list could not be written."}));
  EXPECT_EQ(window->btnSwitchSubject->property("subject").toMap(), stored) << "an edit not stored is not shown";
}

TEST_F(SubjectActionsTest, ASubjectWhoseWriteFailedComesBackInTheAddDialog) {
  // A folder where the list goes: every write of it fails.
  ASSERT_TRUE(QDir().mkpath(subjects));
  QStringList shown;
  int dialogs = 0;
  Answerer answerer([&](QWidget* modal) {
    auto* number = modal->findChild<QLineEdit*>("patientNoLineEdit");
    auto* name = modal->findChild<QLineEdit*>("nameLineEdit");
    if (!number || !name) return;
    // The first dialog is filled and submitted. The second, which opens after the failure message,
    // is read and then cancelled; cancelling ends the cycle of failed write and reopened dialog.
    if (++dialogs == 1) {
      Type(modal, "patientNoLineEdit", "S05");
      Type(modal, "nameLineEdit", "Zhao");
      Type(modal, "phoneLineEdit", "13800002222");
      Click(modal, "addPushButton");
      return;
    }
    shown << number->text() << name->text() << modal->findChild<QLineEdit*>("phoneLineEdit")->text();
    Click(modal, "cancelPushButton");
  });
  window->on_btnAddSubject_clicked();
  QCoreApplication::processEvents();
  EXPECT_EQ(answerer.texts, QStringList({"The subject list could not be written. The subject stays in the dialog: add "
                                         "it again once the project folder can be written, or cancel."}));
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(shown, QStringList({"S05", "Zhao", "13800002222"}));
}

TEST_F(SubjectActionsTest, RemovalTakesTheFirstSharedEntryAndLeavesABackupCopy) {
  const QVariantMap stored{{"dm_id", "d1"}, {"AD", "S01"}, {"NAME", "Li"}, {"is_local", 1}, {"phone", "first"}};
  QVariantMap second = stored;
  // The entries share the dm_id and differ in the phone alone, which is how the checks below tell
  // the removed entry from the one that stays.
  second.insert("phone", "second");
  WriteSubjects({stored, second});
  window->btnSwitchSubject->setProperty("subject", stored);
  window->btnSwitchSubject->setText("[S01]Li");
  Answerer answerer([&](QWidget* modal) { Click(modal, "deletePushButton"); });
  window->on_btnEditSubject_clicked();
  const QVariantList list = ReadList(subjects);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list.first().toMap().value("phone").toString(), QStringLiteral("second"));
  // The window forgets the subject in its label, its property and the settings, even though
  // another entry with the same dm_id is still in the list.
  EXPECT_TRUE(window->btnSwitchSubject->text().isEmpty());
  EXPECT_TRUE(window->btnSwitchSubject->property("subject").toMap().isEmpty());
  EXPECT_TRUE(Set("dm_id").isEmpty());
  // The backup's file name starts with the subject's dm_id. Exactly one copy is expected, and it
  // must hold the removed entry, recognised by the phone "first".
  const QStringList backups = QDir(ZOR_GetBackupDir()).entryList({"d1_*.json"}, QDir::Files);
  ASSERT_EQ(backups.size(), 1);
  const QVariantMap copy = QJsonDocument::fromJson(FileBytes(ZOR_GetBackupDir() + "/" + backups.first())).toVariant().toMap();
  EXPECT_EQ(copy.value("phone").toString(), QStringLiteral("first"));
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  // The copy contains a subject's data, so neither the group nor other accounts may have any right
  // on it.
  EXPECT_EQ(QFileInfo(ZOR_GetBackupDir() + "/" + backups.first()).permissions() & others, 0);
}

TEST_F(SubjectActionsTest, SynchronisationSignsInWithTheLoginPasswordAndARefusalChangesNothing) {
  TestRoute refused;
  refused.body = R"({"status":"fail","code":20002,"message":"Account locked"})";
  server.SetRoute("/qix/api/v1/token", refused);
  // A site server without TLS, allowed for logins by its setting.
  Set("allow_http_login", 1);
  window->loginPassword = QStringLiteral("typed at login");
  Answerer answerer([](QWidget*) {});
  window->on_btnSyncSystem_clicked();
  QCoreApplication::processEvents();
  ASSERT_EQ(answerer.texts.size(), 1);
  EXPECT_EQ(answerer.texts.first(), QStringLiteral("Account locked"));
  // The button is disabled for the length of a run, so a refused sign-in has to enable it again or
  // the user could not retry.
  EXPECT_TRUE(window->findChild<QWidget*>("btnSyncSystem")->isEnabled());
  EXPECT_FALSE(window->syncThread.isRunning());
  bool sentPassword = false;
  // The password may travel in the address or in the body, so both are searched for its
  // percent-encoded form, "typed%20at%20login".
  for (const TestRequest& request : server.Requests())
    if (request.target.startsWith("/qix/api/v1/token") &&
        (request.target + request.body).contains(QUrl::toPercentEncoding("typed at login")))
      sentPassword = true;
  EXPECT_TRUE(sentPassword);

  TestRoute accepted;
  accepted.body = R"({"status":"success","token":"tok1"})";
  server.SetRoute("/qix/api/v1/token", accepted);
  window->on_btnSyncSystem_clicked();
  // This time the run has started: the button stays disabled and the thread holds the token from
  // the reply. Both are checked right after the slot returns, before the test processes further
  // events.
  EXPECT_FALSE(window->findChild<QWidget*>("btnSyncSystem")->isEnabled());
  EXPECT_EQ(window->syncThread.token, QStringLiteral("tok1"));
  bool started = false;
  // The request list still holds those of the refused attempt. The token tok1 exists only since
  // the second sign-in, so none of the earlier ones can match.
  for (const TestRequest& request : server.Requests())
    if (request.target.startsWith("/qix/api/v1/gcp_system_log") && request.target.contains("token=tok1") &&
        (request.target + request.body).contains("synchronize_system"))
      started = true;
  EXPECT_TRUE(started);
}

TEST_F(SubjectActionsTest, UploadedSubjectLosesItsMarkOnlyWhileUnchanged) {
  const QVariantMap a{{"dm_id", "d1"}, {"AD", "S01"}, {"NAME", "Li"}, {"is_modified", 1}};
  const QVariantMap b{{"dm_id", "d2"}, {"AD", "S02"}, {"NAME", "Wu"}, {"is_modified", 1}};
  WriteSubjects({a, b});
  QVariantMap sentA = a;
  // The uploaded copy carries a key that the stored entry lacks. The comparison with the list must
  // ignore it, or no subject would ever count as unchanged.
  sentA.insert("uploaded_md5", "x");
  window->uploadSubjectSuccess(sentA);
  QVariantMap sentB = b;
  // The name sent differs from the stored one, as if the subject had been edited while its upload
  // ran. Clearing the mark then would keep the newer name from being uploaded.
  sentB.insert("NAME", "Wu before the edit");
  window->uploadSubjectSuccess(sentB);
  const QVariantList list = ReadList(subjects);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].toMap().value("is_modified").toInt(), 0);
  EXPECT_EQ(list[1].toMap().value("is_modified").toInt(), 1) << "edited during the run: uploaded again next time";
}

}  // namespace

namespace {

// Switch Account: Escape is a failed attempt; three of them, or Exit, end
// the program; an accepted login rebuilds the navigation and checks for
// updates.
struct AccountCase {
  // Also becomes the last part of the test's name, where GoogleTest accepts letters, digits and
  // underscores.
  const char* name;
  QStringList actions;  // per dialog: "escape", "exit" or "login"
  bool quits;
};
// GoogleTest finds this overload by the argument's namespace and prints the case name in failures
// in place of the raw bytes of the struct.
void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.name; }

class SwitchAccountTest : public SubjectActionsTest, public ::testing::WithParamInterface<AccountCase> {};

TEST_P(SwitchAccountTest, EscapeCountsAsAFailedAttempt) {
  const AccountCase& c = GetParam();
  // Set for the length of this login and cleared right after the slot returns, so the key does not
  // carry over into later tests of the process.
  RF_SetLogScrambleKey("00112233445566778899aabbccddeeff");
  // A server that does not answer: the login is checked offline.
  const QString offline = QStringLiteral("https://127.0.0.1:9");
  ASSERT_TRUE(ZOR_SaveCachedLogin(offline, QStringLiteral("wang"), QStringLiteral("secret 1"), 0));
  int dialogs = 0;
  QStringList reloads;
  // The test process keeps running: the quit is recorded.
  bool quit = false;
  window->quitApplication = [&quit] { quit = true; };
  QObject::connect(window.get(), &Quillpad::projectListReloadRequested, [&] { reloads << "projects"; });
  Answerer answerer([&](QWidget* modal) {
    // Once the listed actions are used up, further dialogs are answered with Exit. A window that
    // asks too often thus ends with a wrong count instead of waiting forever.
    const QString action = dialogs < c.actions.size() ? c.actions[dialogs] : QStringLiteral("exit");
    ++dialogs;
    if (action == "escape") {
      QTest::keyClick(modal, Qt::Key_Escape);
    } else if (action == "exit") {
      Click(modal, "cancelButton");
    } else {
      modal->findChild<QComboBox*>("serverComboBox")->setCurrentText(offline);
      modal->findChild<QComboBox*>("userComboBox")->setCurrentText("wang");
      Type(modal, "passwordLineEdit", "secret 1");
      Click(modal, "okButton");
    }
  });
  window->on_btnConfig_clicked();
  RF_SetLogScrambleKey(QByteArray());
  // Three escapes use up the attempts and Exit ends at the first dialog, so the quitting cases
  // show 3 and 1 dialogs. The login case shows 3 as well: two failures and the accepted one.
  EXPECT_EQ(dialogs, c.quits ? std::min<int>(3, c.actions.size()) : c.actions.size());
  EXPECT_EQ(window->isVisible(), !c.quits);
  EXPECT_EQ(quit, c.quits);
  if (!c.quits) {
    // The accepted password replaces the window's loginPassword, which the synchronisation later
    // uses to sign in.
    EXPECT_EQ(window->loginPassword, QStringLiteral("secret 1"));
    EXPECT_EQ(reloads, QStringList{"projects"});
    EXPECT_TRUE(window->findChild<QWidget*>("btnAddSubject")->isHidden());
  } else {
    EXPECT_TRUE(reloads.isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, SwitchAccountTest,
    ::testing::Values(AccountCase{"three_escapes", {"escape", "escape", "escape"}, true},
                      AccountCase{"exit", {"exit"}, true},
                      AccountCase{"two_escapes_then_login", {"escape", "escape", "login"}, false}),
    [](const ::testing::TestParamInfo<AccountCase>& info) { return std::string(info.param.name); });

}  // namespace
