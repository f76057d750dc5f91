// The login dialog: its scaled and centred layout, the online logins of a
// site user and of a trial subject, the messages, the offline check against
// the cached verifier, the files it keeps, the wait and the language.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app/offline/dialogs/quillpad_item_delegate.h"
#include "app/offline/dialogs/tests/dialogs_test_support.h"
#include "app/offline/dialogs/zor_setting_dialog.h"
#include "app/offline/zor_store.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log_scramble.h"

namespace {

// The offline table's wrong password differs from this one only in the case of its last letter, so
// the comparison has to be case-sensitive.
const QString kPassword = QStringLiteral("s3cret&pw");
// These paths serve both as route keys of the loopback server and as the expected entries of
// Paths(), so they carry no query part.
const QByteArray kUserToken = "/qix/api/v1/token";
const QByteArray kSubjectToken = "/orb/api/v1/sv_token";
const QByteArray kProjects = "/orb/api/v1/record_project";

// Builds a complete canned reply. Only status 200 gets the reason "OK".
TestRoute Reply(const QByteArray& body, int status = 200) {
  TestRoute route;
  route.status = status;
  route.reason = status == 200 ? "OK" : "Error";
  route.body = body;
  return route;
}

// This reply sends the login on to the subject route. Another failure code, as in the
// "server_message" case, ends the attempt there.
const QByteArray kNoUser = R"({"status":"fail","code":20001,"message":"no user"})";
const QByteArray kNoSubject = R"({"status":"fail","code":2033,"message":"no subject"})";
const QByteArray kUserOk = R"({"status":"success","token":"tok-u"})";
// The subject token comes under "sv_token", the site user's under "token".
const QByteArray kSubjectOk = R"({"status":"success","sv_token":"tok-s"})";
// The members stand in another order here than in kStoredProjects because QJsonObject keeps its
// keys sorted: "name" is written before "project_id".
const QByteArray kProjectList = R"({"status":"success","project_list":[{"project_id":"p1","name":"Trial"}]})";
// The project list as the client stores it: compact JSON and a line feed.
const QByteArray kStoredProjects = "[{\"name\":\"Trial\",\"project_id\":\"p1\"}]\n";

QString Md5Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A file that is missing or cannot be opened reads as empty. Comparisons of a file before and
// after a step therefore also work when there is no file at all.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A loopback port nobody listens on.
quint16 ClosedPort() {
  // Listening on port 0 lets the system pick a free port. Once the probe is closed, a connection
  // to it is refused at once, so offline tests do not have to wait for a timeout.
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 1;
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

class SettingDialogTest : public DialogTest {
 protected:
  // The logging and project routes answer well by default, while the token routes are left to each
  // test, since they decide how a login ends. The base SetUp comes first because it clears the
  // settings and allows plain http.
  void SetUp() override {
    DialogTest::SetUp();
    server.SetRoute("/qix/api/v1/gcp_system_log", Reply(R"({"status":"success"})"));
    server.SetRoute("/orb/api/v1/gcp_sv_system_log", Reply(R"({"status":"success"})"));
    server.SetRoute(kProjects, Reply(kProjectList));
  }

  // The window is activated because focus checks and key presses need an active window. No show()
  // is called here: the tests expect the dialog to be visible and maximised once it is built.
  std::unique_ptr<ZORSettingDialog> Make() {
    auto dialog = std::make_unique<ZORSettingDialog>();
    QApplication::setActiveWindow(dialog.get());
    return dialog;
  }
  template <typename T>
  static T* Child(QWidget* dialog, const char* name) {
    return dialog->findChild<T*>(QLatin1String(name));
  }
  // Types the three fields as a user would and presses Login.
  static void Fill(ZORSettingDialog* dialog, const QString& serverText, const QString& user,
                   const QString& password) {
    // Only types; pressing is left to PressLogin, so a test can set up a timer or a box answerer
    // between the two.
    auto* serverBox = Child<QComboBox>(dialog, "serverComboBox");
    auto* userBox = Child<QComboBox>(dialog, "userComboBox");
    // The server and user boxes may be prefilled from the settings, so they are emptied before
    // typing. The password is typed into the field as it is, which works because a new dialog
    // starts with it empty.
    serverBox->lineEdit()->clear();
    QTest::keyClicks(serverBox->lineEdit(), serverText);
    userBox->lineEdit()->clear();
    QTest::keyClicks(userBox->lineEdit(), user);
    QTest::keyClicks(Child<QLineEdit>(dialog, "passwordLineEdit"), password);
  }
  // The login runs inside the click: when this returns, the calls to the server are over and
  // result() and the settings can be checked directly.
  static void PressLogin(ZORSettingDialog* dialog) {
    QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
  }
  // Presses Login and answers the information box it opens; its text.
  static QString PressLoginAndReadBox(ZORSettingDialog* dialog, QString* title = nullptr) {
    QString text;
    bool seen = false;
    // The answering timer has to run before the press, because the press blocks inside the message
    // box. The returned timer must be kept in a variable, as the answering stops when it is
    // destroyed.
    const auto answering = AnswerNextModal(
        [&](QWidget* modal) {
          auto* box = qobject_cast<QMessageBox*>(modal);
          // A modal widget of another kind is left open and the text stays empty, although `seen`
          // is already set.
          if (!box) return;
          text = box->text();
          if (title) *title = box->windowTitle();
          // Closing the box lets the blocked press return.
          box->accept();
        },
        &seen);
    PressLogin(dialog);
    EXPECT_TRUE(seen) << "no message box";
    return text;
  }
  // Turns the recorded requests into "METHOD /path" in the order of arrival. The query is cut off
  // at the first question mark because it holds values that differ from test to test.
  QList<QByteArray> Paths() const {
    QList<QByteArray> paths;
    for (const TestRequest& request : server.Requests()) {
      const int mark = request.target.indexOf('?');
      paths << request.method + " " + (mark < 0 ? request.target : request.target.left(mark));
    }
    return paths;
  }
  // The one file with the cached logins. Tests compare its bytes to find out whether a login
  // rewrote it.
  QString UserDat() const { return ZOR_GetDataDir(false) + QStringLiteral("/user.dat"); }
  // The project list is kept per server and user, next to a side file with the suffix ".md5".
  QString ProjectsPath(const QString& user) const {
    return ZOR_GetUserDataDir(Server(), user, false) + QStringLiteral("/projects.json");
  }
};

// A widget's object name and its rectangle before scaling.
struct Box {
  const char* name;
  QRect design;
};

TEST_F(SettingDialogTest, ScaledByOneAndAHalfAndCentredWhenMaximised) {
  // Has to come before Make(), because the layout is scaled while the dialog is built.
  SetTotalScale(1.5);
  auto dialog = Make();
  EXPECT_TRUE(dialog->isMaximized());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("System Login"));

  auto* root = Child<QWidget>(dialog.get(), "__tabula_dialog_root_widget__");
  ASSERT_NE(root, nullptr);
  // 650 * 1.5 = 975 and 330 * 1.5 = 495. The panel keeps this size however large the maximised
  // dialog becomes.
  EXPECT_EQ(root->minimumSize(), QSize(975, 495));
  EXPECT_EQ(root->maximumSize(), QSize(975, 495));

  // The password field is the one with an odd length: 271 * 1.5 = 406.5, which rounds to 407.
  const Box boxes[] = {
      {"label", {70, 46, 36, 36}},           {"serverComboBox", {140, 40, 410, 48}},
      {"label_2", {70, 116, 36, 36}},        {"userComboBox", {140, 110, 410, 48}},
      {"label_3", {70, 186, 36, 36}},        {"passwordLineEdit", {140, 180, 271, 48}},
      {"languageComboBox", {430, 180, 120, 48}}, {"okButton", {140, 250, 140, 50}},
      {"cancelButton", {320, 250, 140, 50}},
  };
  for (const Box& box : boxes) {
    auto* widget = Child<QWidget>(root, box.name);
    ASSERT_NE(widget, nullptr) << box.name;
    EXPECT_EQ(widget->geometry(), Scaled15(box.design.x(), box.design.y(), box.design.width(), box.design.height()))
        << box.name;
  }

  // The list rows: 44 scaled.
  auto* languages = Child<QComboBox>(root, "languageComboBox");
  // 44 * 1.5 = 66, asked from the delegate directly, so no list has to be opened.
  EXPECT_EQ(languages->itemDelegate()->sizeHint(QStyleOptionViewItem(), languages->model()->index(0, 0)).height(), 66);

  // The drop-down part of each combo box: its height 72 times 0.618, cut.
  for (const char* name : {"serverComboBox", "userComboBox", "languageComboBox"}) {
    auto* combo = Child<QComboBox>(root, name);
    // QComboBox::initStyleOption() is protected, so the option is filled by hand. initFrom()
    // copies the rectangle and the state but not whether the box is editable, which a style may
    // use to place the arrow.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
    // 48 * 1.5 = 72 is the height of the box, and 72 * 0.618 = 44.496 is cut to 44.
    EXPECT_EQ(arrow.width(), 44) << name;
    EXPECT_NE(qobject_cast<QuillpadItemDelegate*>(combo->itemDelegate()), nullptr) << name;
  }

  // The root panel sits in the middle of the maximised dialog.
  QTRY_VERIFY(dialog->isVisible());
  const QRect area = dialog->rect();
  const QRect panel = root->geometry();
  // One pixel of tolerance, since an odd remainder cannot be split evenly between the two sides.
  EXPECT_LE(std::abs(panel.center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(panel.center().y() - area.center().y()), 1);
}

TEST_F(SettingDialogTest, RendersTheCentredPanelOverTheBackgroundPicture) {
  auto dialog = Make();
  QTRY_VERIFY(dialog->isVisible());
  // Lets pending layout and paint events run, so that the geometry read below is the final one.
  QCoreApplication::processEvents();
  auto* root = Child<QWidget>(dialog.get(), "__tabula_dialog_root_widget__");
  const QRect panel = root->geometry();
  const QRect area = dialog->rect();
  // The plain design size, as the base SetUp sets a total scale of 1.0.
  EXPECT_EQ(panel.size(), QSize(650, 330));
  EXPECT_LE(std::abs(panel.center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(panel.center().y() - area.center().y()), 1);

  // The image has the dialog's coordinates. The first area counted below is 40 by 20, so a count
  // of 800 means that every pixel must match. The second has 200 pixels, of which more than 150
  // must match, because the picture is stretched.
  const QImage image = dialog->grab().toImage();
  // Inside the panel, clear of its widgets: the panel's own grey.
  EXPECT_EQ(CountColour(image, QRect(panel.x() + 10, panel.y() + 10, 40, 20), QColor("#f8f8f8"), 2), 800);
  // Outside it, the stretched background picture: blue at the top, grey
  // at the bottom.
  EXPECT_GT(CountColour(image, QRect(0, 0, 20, 10), QColor("#d6e9fb"), 12), 150);
  // The server icon is drawn in its label.
  auto* icon = Child<QLabel>(root, "label");
  // The label's geometry is relative to the panel, so its corner is mapped to the dialog before it
  // is used on the image.
  const QRect iconArea(root->mapTo(dialog.get(), icon->geometry().topLeft()), icon->size());
  EXPECT_GT(CountColour(image, iconArea, QColor("#339afe"), 20), 200);
  // The password field is always empty when shown, and the focus starts in
  // the first empty field.
  EXPECT_TRUE(Child<QLineEdit>(dialog.get(), "passwordLineEdit")->text().isEmpty());
  // The settings were cleared, so the server box is the first empty field.
  EXPECT_EQ(QApplication::focusWidget(), Child<QComboBox>(dialog.get(), "serverComboBox"));
}

TEST_F(SettingDialogTest, ASiteUserLogsInOnlineAndTheTokenIsLoggedOut) {
  server.SetRoute(kUserToken, Reply(kUserOk));
  // The subject route would accept as well; the list of paths below shows that it is not asked
  // once the site login has succeeded.
  server.SetRoute(kSubjectToken, Reply(kSubjectOk));
  auto dialog = Make();
  Fill(dialog.get(), Server(), QStringLiteral("zhang"), kPassword);
  PressLogin(dialog.get());

  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  // closedByUser tells a deliberate exit from other ends of the dialog, so a login must leave it
  // false.
  EXPECT_FALSE(dialog->closedByUser);
  EXPECT_EQ(dialog->loginPassword(), kPassword);
  EXPECT_EQ(ProgramSetting("server").toString(), Server());
  EXPECT_EQ(ProgramSetting("user").toString(), QStringLiteral("zhang"));
  EXPECT_EQ(ProgramSetting("user_type").toInt(), 0);
  // The order matters: the login is logged and the projects are fetched while the token is still
  // valid, and only then is the token given back with DELETE.
  EXPECT_EQ(Paths(), (QList<QByteArray>{"GET " + kUserToken, "POST /qix/api/v1/gcp_system_log",
                                         "GET " + kProjects, "DELETE " + kUserToken}));
  // Starts at -1, a value that is no account kind, so the check for 0 passes only if the call
  // really filled it in.
  int kind = -1;
  EXPECT_TRUE(ZOR_VerifyCachedLogin(Server(), QStringLiteral("zhang"), kPassword, kind));
  EXPECT_EQ(kind, 0);
  // Server and user are also added to the lists of known ones.
  EXPECT_TRUE(RF_LoadServerList().contains(Server()));
  EXPECT_TRUE(ZOR_LoadUserList().contains(QStringLiteral("zhang")));

  // The password stays in memory: no file of the home holds it.
  QDirIterator it(home.Root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    EXPECT_FALSE(ReadAll(path).contains(kPassword.toUtf8())) << path.toStdString();
  }
  // The settings file is checked by its own path, so the check does not depend on where the
  // settings are kept.
  EXPECT_FALSE(ReadAll(QSettings(QStringLiteral("MORROW"), QStringLiteral("Quillpad")).fileName())
                   .contains(kPassword.toUtf8()));
}

TEST_F(SettingDialogTest, ATrialSubjectLogsInWithTheIdCardNumberAndKeepsItsToken) {
  // The site route has to report a missing user first; that is what leads the login to the subject
  // route.
  server.SetRoute(kUserToken, Reply(kNoUser));
  server.SetRoute(kSubjectToken, Reply(kSubjectOk));
  auto dialog = Make();
  const QString idCard = QStringLiteral("11010519491231002X");
  Fill(dialog.get(), Server(), idCard, kPassword);
  PressLogin(dialog.get());

  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(ProgramSetting("user_type").toInt(), 1);
  // The same steps as for a site user but with the subject's own log route, and without a DELETE
  // at the end: the subject token is not given back.
  EXPECT_EQ(Paths(), (QList<QByteArray>{"GET " + kUserToken, "GET " + kSubjectToken,
                                         "POST /orb/api/v1/gcp_sv_system_log", "GET " + kProjects}));
  // Request 0 is the site attempt and request 1 the subject attempt, which sends the typed user
  // name as "id_card".
  EXPECT_EQ(QueryValueOf(server.Requests().at(1).target, "id_card"), idCard);
  int kind = -1;
  EXPECT_TRUE(ZOR_VerifyCachedLogin(Server(), idCard, kPassword, kind));
  // Kind 1 is stored with the verifier, so a later offline login knows the account is a subject's.
  EXPECT_EQ(kind, 1);
}

// What the two token routes answer and the text the message box must then show.
struct RefusalCase {
  const char* name;
  QByteArray userReply;
  int userStatus;
  QByteArray subjectReply;  // empty: no usable reply (HTTP 500)
  QString message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTable : public SettingDialogTest, public ::testing::WithParamInterface<RefusalCase> {};

// The server can be reached and says no, which has to win over a matching cached password. Only a
// login that gets no reply may fall back to the cache.
TEST_P(RefusalTable, TheBoxShowsTheMessageAndNoOfflineCheckIsMade) {
  const RefusalCase& c = GetParam();
  server.SetRoute(kUserToken, Reply(c.userReply, c.userStatus));
  // An empty subject reply in the table stands for a server error, whose body is not JSON.
  server.SetRoute(kSubjectToken, c.subjectReply.isEmpty() ? Reply("busy", 500) : Reply(c.subjectReply));
  // The right password is cached: a refusal by the server still refuses.
  ASSERT_TRUE(ZOR_SaveCachedLogin(Server(), QStringLiteral("li"), kPassword, 0));
  auto dialog = Make();
  Fill(dialog.get(), Server(), QStringLiteral("li"), kPassword);
  QString title;
  EXPECT_EQ(PressLoginAndReadBox(dialog.get(), &title), c.message);
  EXPECT_EQ(title, QStringLiteral("Tips"));
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_FALSE(dialog->closedByUser);
  // Server and user are remembered even though the login was refused, so the next dialog can offer
  // them again.
  EXPECT_EQ(ProgramSetting("server").toString(), Server());
  EXPECT_EQ(ProgramSetting("user").toString(), QStringLiteral("li"));
  // toInt() gives 0 for a stored 0 as well as for no value, so this says only that the account was
  // not taken for a subject's.
  EXPECT_EQ(ProgramSetting("user_type").toInt(), 0);
  EXPECT_TRUE(dialog->loginPassword().isEmpty());
}

// With both accounts missing the dialog shows its own text. Code 20002 ends the attempt with the
// server's text, although the subject route would have accepted. When the subject route fails with
// status 500, the message of the first reply is shown.
INSTANTIATE_TEST_SUITE_P(
    Login, RefusalTable,
    ::testing::Values(RefusalCase{"both_accounts_missing", kNoUser, 200, kNoSubject, "Account does not exist!"},
                      RefusalCase{"server_message", R"({"status":"fail","code":20002,"message":"Account locked"})",
                                  200, kSubjectOk, "Account locked"},
                      RefusalCase{"missing_then_no_reply", kNoUser, 200, QByteArray(), "no user"}),
    [](const auto& info) { return std::string(info.param.name); });

// What is cached before the attempt, what is typed, and whether that lets the user in. cachedKind
// counts only if `cached` is true.
struct OfflineCase {
  const char* name;
  bool cached;
  int cachedKind;
  QString typed;
  bool accepted;
};
void PrintTo(const OfflineCase& c, std::ostream* os) { *os << c.name; }

class OfflineTable : public SettingDialogTest, public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(OfflineTable, TheTypedPasswordIsCheckedAgainstTheCachedVerifier) {
  const OfflineCase& c = GetParam();
  // Nobody listens on this port, so the token call gets no reply and the dialog turns to the
  // cached verifier.
  const QString offline = QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort());
  const QString user = QStringLiteral("11010519491231002X");
  if (c.cached) {
    ASSERT_TRUE(ZOR_SaveCachedLogin(offline, user, kPassword, c.cachedKind));
  }
  // Empty in the "nothing_cached" case, where the comparison below then checks that no file was
  // created.
  const QByteArray cachedBefore = ReadAll(UserDat());
  {
    auto dialog = Make();
    Fill(dialog.get(), offline, user, c.typed);
    // No box may open: a box would block the press below until it timed out.
    bool boxSeen = false;
    const auto answering = AnswerNextModal([](QWidget* modal) { modal->close(); }, &boxSeen);
    PressLogin(dialog.get());
    EXPECT_EQ(dialog->result(), c.accepted ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_FALSE(dialog->closedByUser);
    // Without a server the account kind can come only from the cached record: 1 for the subject
    // and 0 for the site user. A refused login must not take it over.
    EXPECT_EQ(ProgramSetting("user_type").toInt(), c.accepted ? c.cachedKind : 0);
    // The typed password is handed out only after an accepted login.
    EXPECT_EQ(dialog->loginPassword(), c.accepted ? c.typed : QString());
    // The answering timer polls every 10 ms, so 50 ms are enough for it to notice a box opened
    // after the press returned.
    QTest::qWait(50);
    EXPECT_FALSE(boxSeen);
  }
  // The cached login is not touched offline.
  EXPECT_EQ(ReadAll(UserDat()), cachedBefore);
  // The rest concerns a second attempt, which only a refused login needs.
  if (c.accepted) return;
  // The fresh dialog of the next attempt offers the same server and user.
  auto again = Make();
  EXPECT_EQ(Child<QComboBox>(again.get(), "serverComboBox")->currentText(), offline);
  EXPECT_EQ(Child<QComboBox>(again.get(), "userComboBox")->currentText(), user);
  EXPECT_TRUE(Child<QLineEdit>(again.get(), "passwordLineEdit")->text().isEmpty());
  // Server and user are prefilled, which leaves the password as the first empty field.
  EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(again.get(), "passwordLineEdit"));
}

// Both account kinds get in with the right password. The wrong one ends in "W" instead of "w".
// With nothing cached even the right password is refused, as there is nothing to check it against.
INSTANTIATE_TEST_SUITE_P(
    Login, OfflineTable,
    ::testing::Values(OfflineCase{"right_password_of_a_subject", true, 1, kPassword, true},
                      OfflineCase{"right_password_of_a_site_user", true, 0, kPassword, true},
                      OfflineCase{"wrong_password", true, 1, QStringLiteral("s3cret&pW"), false},
                      OfflineCase{"nothing_cached", false, 0, kPassword, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A login cached by an earlier version keeps the password itself; one whose
// password is empty lets nobody in offline, whatever is typed, and stays as
// it was. The same record with a password still lets its owner in.
struct EarlierRecordCase {
  const char* name;
  const char* inner;  // the earlier record's text before scrambling
  QString typed;
  bool accepted;
};
void PrintTo(const EarlierRecordCase& c, std::ostream* os) { *os << c.name; }

class EarlierRecordTable : public SettingDialogTest, public ::testing::WithParamInterface<EarlierRecordCase> {};

TEST_P(EarlierRecordTable, AnEmptyStoredPasswordLetsNobodyInOffline) {
  const EarlierRecordCase& c = GetParam();
  const QString offline = QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort());
  const QString user = QStringLiteral("zhang");
  // Scrambled with the key that main() sets for the whole test program. An empty result would mean
  // that no record could be made, so the test stops there.
  const QString member = RF_ScrambleForLog(QString::fromUtf8(c.inner));
  ASSERT_FALSE(member.isEmpty());
  // QFile does not create folders, so the data folder must exist before user.dat is opened.
  ASSERT_TRUE(QDir().mkpath(ZOR_GetDataDir(true)));
  {
    QFile file(UserDat());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A record's name is the host with its dots turned into underscores, a bar and the user. The
    // port is not part of it, which is why a fixed name works although ClosedPort() returns a
    // different port each time.
    file.write("{\"127_0_0_1|zhang\":\"" + member.toLatin1() + "\"}\n");
  }
  const QByteArray before = ReadAll(UserDat());
  auto dialog = Make();
  Fill(dialog.get(), offline, user, c.typed);
  bool boxSeen = false;
  const auto answering = AnswerNextModal([](QWidget* modal) { modal->close(); }, &boxSeen);
  PressLogin(dialog.get());
  EXPECT_EQ(dialog->result() == QDialog::Accepted, c.accepted);
  EXPECT_EQ(dialog->loginPassword(), c.accepted ? c.typed : QString());
  if (c.accepted) {
    // The record holds the kind as the string "1"; the setting must read as the number 1.
    EXPECT_EQ(ProgramSetting("user_type").toInt(), 1);
  } else {
    EXPECT_FALSE(ProgramSetting("user_type").toInt() == 1);
    // The bytes are compared only after a refusal. For an accepted login the test makes no
    // statement about the file.
    EXPECT_EQ(ReadAll(UserDat()), before) << "a refused login rewrote the cached record";
  }
}

// An empty password must not match an empty input, and a missing password member counts the same
// as an empty one. The typed blank and the prefix "alt" show that the input is neither trimmed nor
// compared only in part: "alt-pw" alone matches "alt-pw".
INSTANTIATE_TEST_SUITE_P(
    Login, EarlierRecordTable,
    ::testing::Values(
        EarlierRecordCase{"empty_stored_nothing_typed", "{\"password\":\"\",\"user_type\":\"1\"}", "", false},
        EarlierRecordCase{"empty_stored_something_typed", "{\"password\":\"\",\"user_type\":\"1\"}", "x", false},
        EarlierRecordCase{"empty_stored_a_blank_typed", "{\"password\":\"\",\"user_type\":\"1\"}", " ", false},
        EarlierRecordCase{"none_stored_nothing_typed", "{\"user_type\":\"1\"}", "", false},
        EarlierRecordCase{"set_stored_nothing_typed", "{\"password\":\"alt-pw\",\"user_type\":\"1\"}", "", false},
        EarlierRecordCase{"set_stored_a_prefix_typed", "{\"password\":\"alt-pw\",\"user_type\":\"1\"}", "alt",
                          false},
        EarlierRecordCase{"set_stored_the_same_typed", "{\"password\":\"alt-pw\",\"user_type\":\"1\"}",
                          "alt-pw", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingDialogTest, AServerWithoutColonIsStoredAndUsedAsHttps) {
  // Offline, the cached login of the https address lets the user in: the
  // typed text became that address.
  ASSERT_TRUE(ZOR_SaveCachedLogin(QStringLiteral("https://127.0.0.1"), QStringLiteral("wang"), kPassword, 0));
  auto dialog = Make();
  // The typed text has no colon, hence no scheme and no port. The test needs the https port of the
  // loopback address to give no reply, so that the login is decided by the cache.
  Fill(dialog.get(), QStringLiteral("127.0.0.1"), QStringLiteral("wang"), kPassword);
  PressLogin(dialog.get());
  EXPECT_EQ(ProgramSetting("server").toString(), QStringLiteral("https://127.0.0.1"));
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(RF_LoadServerList().contains(QStringLiteral("https://127.0.0.1")));
}

TEST_F(SettingDialogTest, APlainHttpAddressIsRefusedUnlessAllowed) {
  // Takes back the permission that the base SetUp gives to all other tests.
  SetProgramSetting(QStringLiteral("allow_http_login"), 0);
  server.SetRoute(kUserToken, Reply(kUserOk));
  auto dialog = Make();
  Fill(dialog.get(), Server(), QStringLiteral("zhang"), kPassword);
  const QString text = PressLoginAndReadBox(dialog.get());
  EXPECT_TRUE(text.contains(QStringLiteral("https://"))) << text.toStdString();
  // The address is refused before anything is sent, so neither user name nor password leaves the
  // program over plain http.
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_TRUE(dialog->isVisible());
  // The dialog was not finished at all: it is still open, and nothing was stored, so the user can
  // correct the address.
  EXPECT_EQ(dialog->result(), 0);
  EXPECT_FALSE(ProgramSetting("server").isValid());

  // Switched on, the same address logs in.
  SetProgramSetting(QStringLiteral("allow_http_login"), 1);
  // The same dialog with its fields still filled in. This works only because the permission is
  // read at each press and not once when the dialog is built.
  PressLogin(dialog.get());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// The texts to type and the object name of the widget that must have the focus after the press.
struct EmptyCase {
  const char* name;
  QString serverText, user, password;
  const char* focused;
};
void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }

class EmptyFieldTable : public SettingDialogTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyFieldTable, OnlyMovesTheFocus) {
  const EmptyCase& c = GetParam();
  server.SetRoute(kUserToken, Reply(kUserOk));
  auto dialog = Make();
  // The server's address is known only while the test runs, so the table writes "@" for it.
  Fill(dialog.get(), c.serverText == QLatin1String("@") ? Server() : c.serverText, c.user, c.password);
  PressLogin(dialog.get());
  QWidget* expected = Child<QWidget>(dialog.get(), c.focused);
  EXPECT_EQ(QApplication::focusWidget(), expected);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_FALSE(ProgramSetting("server").isValid());
  // isValid() is used because a stored 0 would also read as 0: the setting must not exist at all.
  EXPECT_FALSE(ProgramSetting("user_type").isValid());
}

// One field is empty in each of the first three cases. In the last all are, and the focus goes to
// the first in the order server, user, password.
INSTANTIATE_TEST_SUITE_P(
    Login, EmptyFieldTable,
    ::testing::Values(EmptyCase{"server", "", "zhang", "pw", "serverComboBox"},
                      EmptyCase{"user", "@", "", "pw", "userComboBox"},
                      EmptyCase{"password", "@", "zhang", "", "passwordLineEdit"},
                      EmptyCase{"all", "", "", "", "serverComboBox"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingDialogTest, LoginAndExitAreDisabledWhileTheTokenCallWaits) {
  TestRoute stall;
  // The server takes the request but sends no headers, so the token call waits until its timeout.
  stall.stallBeforeHeaders = true;
  server.SetRoute(kUserToken, stall);
  const int savedTimeout = app->networkTimeout;
  // Long enough for the sample at 300 ms to fall into the wait, short enough to keep the test
  // quick.
  app->networkTimeout = 1500;
  auto dialog = Make();
  Fill(dialog.get(), Server(), QStringLiteral("zhang"), kPassword);
  auto* ok = Child<QPushButton>(dialog.get(), "okButton");
  auto* exitButton = Child<QPushButton>(dialog.get(), "cancelButton");
  // Both start as true, so the checks below pass only if the sampler ran and saw the buttons
  // disabled.
  bool okDuringWait = true, exitDuringWait = true, sampled = false;
  QTimer sampler;
  sampler.setSingleShot(true);
  // The timer can fire in the middle of the press only because the dialog runs an event loop while
  // it waits for the server. For the same reason the buttons must be disabled: a click in that
  // time would otherwise start a second login or close the dialog.
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    sampled = true;
    okDuringWait = ok->isEnabled();
    exitDuringWait = exitButton->isEnabled();
    // A second press in the wait does nothing.
    QTest::mouseClick(ok, Qt::LeftButton);
    QTest::mouseClick(exitButton, Qt::LeftButton);
  });
  sampler.start(300);
  PressLogin(dialog.get());
  // Restored before the first fatal check, because the application object is shared and a failed
  // test would otherwise leave the short timeout to the ones after it.
  app->networkTimeout = savedTimeout;
  ASSERT_TRUE(sampled);
  EXPECT_FALSE(okDuringWait);
  EXPECT_FALSE(exitDuringWait);
  EXPECT_FALSE(dialog->closedByUser);
  // A single request shows that the press made during the wait did not start a second login.
  EXPECT_EQ(Paths(), QList<QByteArray>{"GET " + kUserToken});
  // The wait ended without a reply and nothing is cached: rejected quietly,
  // and the buttons work again.
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_TRUE(exitButton->isEnabled());
}

// Escape goes straight to reject(), while the exit button and closing the window also set
// closedByUser. All three return Rejected, so the caller can tell them apart only by that flag.
TEST_F(SettingDialogTest, EscapeRejectsWithoutClosedByUserAndExitOrClosingSetIt) {
  {
    auto dialog = Make();
    // Queued with a zero timer, because exec() blocks and the key must arrive inside its event
    // loop.
    QTimer::singleShot(0, [&] { QTest::keyClick(dialog.get(), Qt::Key_Escape); });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    EXPECT_FALSE(dialog->closedByUser);
  }
  {
    auto dialog = Make();
    QTimer::singleShot(0, [&] {
      QTest::mouseClick(Child<QPushButton>(dialog.get(), "cancelButton"), Qt::LeftButton);
    });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    EXPECT_TRUE(dialog->closedByUser);
  }
  {
    auto dialog = Make();
    QTimer::singleShot(0, [&] { dialog->close(); });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    EXPECT_TRUE(dialog->closedByUser);
  }
}

TEST_F(SettingDialogTest, TheCachedLoginIsRewrittenOnlyWhenPasswordOrKindChanged) {
  server.SetRoute(kUserToken, Reply(kUserOk));
  const QString user = QStringLiteral("zhang");
  ASSERT_TRUE(ZOR_SaveCachedLogin(Server(), user, kPassword, 0));
  // Kept as bytes, since any rewrite would show even if password and kind stayed the same.
  const QByteArray first = ReadAll(UserDat());
  ASSERT_FALSE(first.isEmpty());

  // Each login uses a new dialog, so nothing kept in memory by the one before can influence the
  // result.
  auto login = [&](const QString& password) {
    auto dialog = Make();
    Fill(dialog.get(), Server(), user, password);
    PressLogin(dialog.get());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
  };
  login(kPassword);
  EXPECT_EQ(ReadAll(UserDat()), first);  // a fresh verifier would have a fresh salt

  const QString changed = QStringLiteral("new password");
  login(changed);
  EXPECT_NE(ReadAll(UserDat()), first);
  int kind = -1;
  EXPECT_TRUE(ZOR_VerifyCachedLogin(Server(), user, changed, kind));
  // The new verifier replaces the old one, so the previous password no longer gets in offline.
  EXPECT_FALSE(ZOR_VerifyCachedLogin(Server(), user, kPassword, kind));

  // The same password, now a subject account.
  server.SetRoute(kUserToken, Reply(kNoUser));
  server.SetRoute(kSubjectToken, Reply(kSubjectOk));
  const QByteArray beforeKindChange = ReadAll(UserDat());
  login(changed);
  // The password is unchanged and only the kind went from 0 to 1, which must be enough for a
  // rewrite.
  EXPECT_NE(ReadAll(UserDat()), beforeKindChange);
  EXPECT_TRUE(ZOR_VerifyCachedLogin(Server(), user, changed, kind));
  EXPECT_EQ(kind, 1);
}

TEST_F(SettingDialogTest, TheProjectListIsWrittenOnlyWhenItsMd5Changed) {
  server.SetRoute(kUserToken, Reply(kUserOk));
  const QString user = QStringLiteral("zhang");
  auto login = [&] {
    auto dialog = Make();
    Fill(dialog.get(), Server(), user, kPassword);
    PressLogin(dialog.get());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
  };
  login();
  const QString path = ProjectsPath(user);
  EXPECT_EQ(ReadAll(path), kStoredProjects);
  // The side file holds the MD5 of the stored bytes, final line feed included, not of the server's
  // reply.
  EXPECT_EQ(ReadAll(path + ".md5"), Md5Hex(kStoredProjects).toLatin1());

  // A file whose side file already names the reply's MD5 is left alone.
  {
    // Changes the list but not its side file. If the next login leaves "kept" in place, the dialog
    // compared the reply with the side file and not with the list itself.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("kept");
  }
  login();
  EXPECT_EQ(ReadAll(path), QByteArray("kept"));

  // Another reply replaces file and side file.
  const QByteArray other = R"({"status":"success","project_list":[{"project_id":"p2"}]})";
  server.SetRoute(kProjects, Reply(other));
  login();
  const QByteArray stored = "[{\"project_id\":\"p2\"}]\n";
  EXPECT_EQ(ReadAll(path), stored);
  EXPECT_EQ(ReadAll(path + ".md5"), Md5Hex(stored).toLatin1());

  // A failed fetch keeps the old file; the login goes on.
  server.SetRoute(kProjects, Reply("down", 500));
  // The helper also checks that the login is accepted, so a failing project route must not stop
  // it.
  login();
  EXPECT_EQ(ReadAll(path), stored);
}

// The "fr" setting has no entry in the list, so the choice falls back to row 0, which is "en".
TEST_F(SettingDialogTest, ASavedLanguageMissingFromTheListPreselectsEnglish) {
  SetProgramSetting(QStringLiteral("lang"), QStringLiteral("fr"));
  auto dialog = Make();
  auto* languages = Child<QComboBox>(dialog.get(), "languageComboBox");
  ASSERT_EQ(languages->count(), 2);
  EXPECT_EQ(languages->itemData(0).toString(), QStringLiteral("en"));
  EXPECT_EQ(languages->itemData(1).toString(), QStringLiteral("zh_CN"));
  EXPECT_EQ(languages->currentIndex(), 0);
  SetProgramSetting(QStringLiteral("lang"), QStringLiteral("zh_CN"));
  // The language is preselected while the dialog is built, so the changed setting needs a second
  // dialog to show.
  auto chinese = Make();
  EXPECT_EQ(Child<QComboBox>(chinese.get(), "languageComboBox")->currentIndex(), 1);
}

// Counts the language changes the application hears.
class LanguageChangeSpy : public QObject {
 public:
  int changes = 0;

 protected:
  // A filter on the application sees the events of every object, and widgets get language changes
  // too, so only those addressed to the application are counted. Returning false lets all events
  // go on to their receivers.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::LanguageChange) ++changes;
    return false;
  }
};

TEST_F(SettingDialogTest, AChangedLanguageIsStoredAndTheTranslatorsReloaded) {
  // The Qt translations of the system stand in for the program's own.
  const QString langs = TestApplicationFolder() + QStringLiteral("/langs/zh_CN");
  ASSERT_TRUE(QDir().mkpath(langs));
  // QFile::copy() does not overwrite, so a file left by an earlier run of this test in the same
  // process has to go first.
  QFile::remove(langs + QStringLiteral("/qt_zh_CN.qm"));
  const QString system = QStringLiteral("/usr/share/qt5/translations/qtbase_zh_CN.qm");
  ASSERT_TRUE(QFile::copy(system, langs + QStringLiteral("/qt_zh_CN.qm"))) << "needs qttranslations5-l10n";

  server.SetRoute(kUserToken, Reply(kUserOk));
  LanguageChangeSpy spy;
  qApp->installEventFilter(&spy);
  auto dialog = Make();
  auto* languages = Child<QComboBox>(dialog.get(), "languageComboBox");
  EXPECT_EQ(languages->currentIndex(), 0);  // "en" is stored
  languages->setFocus();
  QTest::keyClick(languages, Qt::Key_Down);
  EXPECT_EQ(languages->currentData().toString(), QStringLiteral("zh_CN"));
  // Taken after the choice in the list and before the login: only changes made by the login itself
  // count.
  const int before = spy.changes;
  Fill(dialog.get(), Server(), QStringLiteral("zhang"), kPassword);
  PressLogin(dialog.get());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(ProgramSetting("lang").toString(), QStringLiteral("zh_CN"));
  EXPECT_EQ(app->GetLanguage(), QStringLiteral("zh_CN"));
  // Lets events that were posted rather than sent arrive before they are counted.
  QCoreApplication::processEvents();
  EXPECT_GT(spy.changes, before);
  // translate() returns the source text when no translator knows it, so a different text proves
  // that the copied file was loaded.
  EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
  // The dialog's own texts stay as they were.
  EXPECT_EQ(Child<QPushButton>(dialog.get(), "okButton")->text(), QStringLiteral("Login"));

  // The filter is removed and English loaded again, because the application object lives on for
  // the tests that follow.
  qApp->removeEventFilter(&spy);
  app->LoadTranslators(QStringLiteral("en"));
}

TEST_F(SettingDialogTest, TheProgramRunsTheDialogModallyToTheEnd) {
  server.SetRoute(kUserToken, Reply(kUserOk));
  auto dialog = Make();
  QTimer::singleShot(0, [&] {
    Fill(dialog.get(), Server(), QStringLiteral("zhang"), kPassword);
    // Return in the password field must start the login just like a click on the button.
    QTest::keyClick(Child<QLineEdit>(dialog.get(), "passwordLineEdit"), Qt::Key_Return);
  });
  EXPECT_EQ(dialog->exec(), QDialog::Accepted);
  // The password can still be read after exec() has returned, as long as the dialog object exists.
  EXPECT_EQ(dialog->loginPassword(), kPassword);
}

}  // namespace
