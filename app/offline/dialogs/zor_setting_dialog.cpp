/*
 * Collects server, account, password and language, and decides whether the login is accepted.
 * on_okButton_clicked() runs the attempt: it checks the fields, asks the server for a token, and
 * on success refreshes the stored project list and the cached login. A message from the server
 * rejects the attempt, while silence hands the decision to the cached login. Both ways of success
 * end in acceptLogin(). The settings are written along the way, so the server and user of a failed
 * attempt are there for the next dialog to offer.
 */
#include "app/offline/dialogs/zor_setting_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

#include "app/offline/dialogs/zor_dialog_layout.h"
#include "app/offline/zor_api.h"
#include "app/offline/zor_store.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

// Q_INIT_RESOURCE must be expanded outside any namespace, so this function stands before the
// anonymous one.
static void InitDialogResources() { Q_INIT_RESOURCE(zor_dialogs); }

namespace {

// %1 is the drop-down width in pixels, filled in by applyLook() once the boxes have their scaled
// height.
const char kComboStyle[] =
    "QComboBox{padding:3px;border:1px solid #a5a5a5;background:#ffffff;color:#666666;font-size:16pt;}"
    "QComboBox::drop-down{width:%1px;}QComboBox::down-arrow{image: url(:/image/drop_arrow.png);}";

// The user name and password travel in the query of the token calls: over
// plain http they would cross the network readable.
bool RefusedPlainHttp(const QString& server) {
  if (QUrl(server).scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) return false;
  // A missing setting reads as 0 and refuses; only the value 1 lets plain http through.
  return ZOR_ProgramSettings().value(QStringLiteral("allow_http_login"), 0).toInt() != 1;
}

// Keeps a second Login or Exit from re-entering while a call to the server
// waits (up to the network time-out), and shows that it waits: the buttons
// look disabled, the waiting line shows and the cursor is busy.
class ButtonsDisabled {
 public:
  // Used as a local object whose block spans the server calls, so each way out of that block
  // restores the buttons. Override cursors form a stack, hence exactly one restore for this one
  // set.
  ButtonsDisabled(QPushButton* first, QPushButton* second, QLabel* waiting) : a(first), b(second), label(waiting) {
    a->setEnabled(false);
    b->setEnabled(false);
    label->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~ButtonsDisabled() {
    QApplication::restoreOverrideCursor();
    label->hide();
    a->setEnabled(true);
    b->setEnabled(true);
  }
  // A copy would restore the cursor and enable the buttons a second time.
  ButtonsDisabled(const ButtonsDisabled&) = delete;
  ButtonsDisabled& operator=(const ButtonsDisabled&) = delete;

 private:
  QPushButton* a;
  QPushButton* b;
  QLabel* label;
};

}  // namespace

ZORSettingDialog::ZORSettingDialog(QWidget* parent) : QDialog(parent) {
  // Must precede applyLook(), which loads its pictures from these resources.
  InitDialogResources();
  buildWidgets();

  ZOR_ScaleAndCentre(this, rootWidget);
  for (QWidget* child : {static_cast<QWidget*>(serverIcon), static_cast<QWidget*>(serverComboBox),
                         static_cast<QWidget*>(userIcon), static_cast<QWidget*>(userComboBox),
                         static_cast<QWidget*>(passwordIcon), static_cast<QWidget*>(passwordLineEdit),
                         static_cast<QWidget*>(languageComboBox), static_cast<QWidget*>(okButton),
                         static_cast<QWidget*>(cancelButton)})
    RF_ScaleWidgetByDpi(child);

  // Runs after the scaling because it derives the drop-down width from the height of each box.
  applyLook();
  QMetaObject::connectSlotsByName(this);
  showMaximized();
  fillFields();
}

// Only creates and places the widgets, in unscaled lengths. The names "okButton" and
// "cancelButton" are what connectSlotsByName() matches with the two click slots.
void ZORSettingDialog::buildWidgets() {
  setObjectName(QStringLiteral("ZORSettingDialog"));
  resize(650, 330);
  setWindowTitle(tr("System Login"));

  rootWidget = new QWidget(this);
  rootWidget->setObjectName(ZOR_DialogRootName());
  rootWidget->setGeometry(0, 0, 650, 330);
  rootWidget->setMinimumSize(650, 330);
  rootWidget->setMaximumSize(650, 330);

  const QFont labelFont(QStringLiteral("宋体"), 11);
  auto icon = [&](const char* name, const QRect& geometry) {
    auto* label = new QLabel(rootWidget);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFont(labelFont);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
  };
  auto combo = [&](const char* name, const QRect& geometry, bool editable) {
    auto* box = new QComboBox(rootWidget);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setEditable(editable);
    ZOR_UseRowDelegate(box);
    return box;
  };
  auto button = [&](const char* name, const QRect& geometry, const QString& text) {
    auto* push = new QPushButton(rootWidget);
    push->setObjectName(QLatin1String(name));
    push->setGeometry(geometry);
    push->setText(text);
    return push;
  };

  serverIcon = icon("label", QRect(70, 46, 36, 36));
  serverComboBox = combo("serverComboBox", QRect(140, 40, 410, 48), true);
  userIcon = icon("label_2", QRect(70, 116, 36, 36));
  userComboBox = combo("userComboBox", QRect(140, 110, 410, 48), true);
  passwordIcon = icon("label_3", QRect(70, 186, 36, 36));
  passwordLineEdit = new QLineEdit(rootWidget);
  passwordLineEdit->setObjectName(QStringLiteral("passwordLineEdit"));
  passwordLineEdit->setGeometry(140, 180, 271, 48);
  passwordLineEdit->setEchoMode(QLineEdit::Password);
  languageComboBox = combo("languageComboBox", QRect(430, 180, 120, 48), false);
  okButton = button("okButton", QRect(140, 250, 140, 50), tr("Login"));
  cancelButton = button("cancelButton", QRect(320, 250, 140, 50), tr("Exit"));
  // Return in a field logs in; Exit is never the default.
  okButton->setDefault(true);
  cancelButton->setAutoDefault(false);
  waitLabel = new QLabel(tr("Connecting to the server, please wait..."), rootWidget);
  waitLabel->setObjectName(QStringLiteral("waitLabel"));
  waitLabel->setGeometry(140, 302, 410, 24);
  waitLabel->setAlignment(Qt::AlignCenter);
  waitLabel->hide();
}

void ZORSettingDialog::applyLook() {
  rootWidget->setStyleSheet(
      QStringLiteral("QWidget#__tabula_dialog_root_widget__{border:2px solid #e3e3e3;background:#f8f8f8}"));
  setStyleSheet(QStringLiteral(
      "QDialog#ZORSettingDialog{border-image:url(:/image/big_bg.jpg) 0 0 0 0 stretch stretch;}"));
  for (QComboBox* box : {serverComboBox, userComboBox, languageComboBox}) {
    // The fraction is cut off: an unscaled height of 48 gives 29.664 and so 29 pixels, a height of
    // 72 gives 44.
    const int dropDownWidth = static_cast<int>(box->height() * 0.618);
    box->setStyleSheet(QString::fromLatin1(kComboStyle).arg(dropDownWidth));
  }
  passwordLineEdit->setStyleSheet(
      QStringLiteral("padding:3px;border:1px solid #a5a5a5;background:#ffffff;color:#666666;font-size:16pt;"));
  // The disabled rule is what makes the waiting state visible: without it the plain QPushButton
  // rule would keep the buttons blue while ButtonsDisabled holds them.
  const QString buttonStyle = QStringLiteral(
      "QPushButton{border:1px solid #adadad;background:#339afe;color:#ffffff;font-size:16pt;}"
      "QPushButton:hover:pressed { background:#3c89f0;}"
      "QPushButton:disabled{border:1px solid #c8c8c8;background:#b4bcc4;color:#eeeeee;}");
  okButton->setStyleSheet(buttonStyle);
  cancelButton->setStyleSheet(buttonStyle);
  for (auto [label, picture] : {std::pair{serverIcon, ":/image/icon_ip.png"}, std::pair{userIcon, ":/image/icon_user.png"},
                                std::pair{passwordIcon, ":/image/icon_pw.png"}}) {
    label->setPixmap(QPixmap(QLatin1String(picture)));
    // Stretches the picture to the label, so the icons follow the scaled label size.
    label->setScaledContents(true);
  }
}

void ZORSettingDialog::fillFields() {
  serverComboBox->addItems(RF_LoadServerList());
  userComboBox->addItems(ZOR_LoadUserList());
  const QSettings settings = ZOR_ProgramSettings();
  // addItems() has already made the first history entry current. Setting the text replaces it,
  // also with an empty one, so a first start shows an empty field; a server absent from the
  // history is shown as well, since the box is editable.
  serverComboBox->setCurrentText(settings.value(QStringLiteral("server")).toString());
  userComboBox->setCurrentText(settings.value(QStringLiteral("user")).toString());
  passwordLineEdit->clear();

  languageComboBox->addItem(tr("English"), QStringLiteral("en"));
  languageComboBox->addItem(tr("Chinese"), QStringLiteral("zh_CN"));
  const CRF_App* app = RF_GetApp();
  const int current = app ? languageComboBox->findData(app->GetLanguage()) : -1;
  // A language that is not offered, or no application object, falls back to row 0, English.
  languageComboBox->setCurrentIndex(current >= 0 ? current : 0);

  // The focus goes to the first field still to be filled; the password was just cleared, so it is
  // the last resort.
  if (serverComboBox->currentText().isEmpty())
    serverComboBox->setFocus();
  else if (userComboBox->currentText().isEmpty())
    userComboBox->setFocus();
  else
    passwordLineEdit->setFocus();
}

void ZORSettingDialog::closeEvent(QCloseEvent* event) {
  // Set before the base class runs, because its close handling rejects the dialog and the caller
  // then reads the flag. Escape calls reject() without a close event and so leaves it clear.
  closedByUser = true;
  QDialog::closeEvent(event);
}

void ZORSettingDialog::on_cancelButton_clicked() {
  closedByUser = true;
  reject();
}

void ZORSettingDialog::on_okButton_clicked() {
  // An empty field only takes the focus: the dialog stays open and nothing is stored or sent.
  if (serverComboBox->currentText().isEmpty()) {
    serverComboBox->setFocus();
    return;
  }
  if (userComboBox->currentText().isEmpty()) {
    userComboBox->setFocus();
    return;
  }
  if (passwordLineEdit->text().isEmpty()) {
    passwordLineEdit->setFocus();
    return;
  }
  // From here on this normalised address is used for the check, the settings, the server calls and
  // the cached login, so that they all agree on one spelling.
  const QString server = RF_EnsureHttpsUrl(serverComboBox->currentText());
  const QString user = userComboBox->currentText();
  const QString password = passwordLineEdit->text();
  if (RefusedPlainHttp(server)) {
    RF_MessageBoxInformation(nullptr, tr("Tips"),
                             tr("The server address must start with https://: a login over plain http "
                                "would send the password unencrypted."));
    serverComboBox->setFocus();
    return;
  }

  {
    // Stored before the attempt so that it survives a failure. The type 0 is provisional and is
    // replaced once the server or the cached login has named the account's kind. The block ends
    // the object's life, which writes the values out.
    QSettings settings = ZOR_ProgramSettings();
    settings.setValue(QStringLiteral("server"), server);
    settings.setValue(QStringLiteral("user"), user);
    settings.setValue(QStringLiteral("user_type"), 0);
  }

  QString token;
  QString message;
  int accountKind = 0;
  int result = 0;
  {
    // The inner block gives the buttons and cursor back before any message box opens.
    const ButtonsDisabled waiting(okButton, cancelButton, waitLabel);
    result = ZOR_FetchUserToken(server, user, password, token, message);
    // Only an unknown site user is tried as a trial subject; any other result, such as a failed
    // connection, ends the search with kind 0.
    if (result == ZOR_ERR_NO_SUCH_ACCOUNT) {
      accountKind = 1;
      result = ZOR_FetchSubjectToken(server, user, password, token, message);
      // The text also steers what follows: being non-empty, it leads to the rejection below, so an
      // account unknown to the server in both roles never reaches the cached login.
      if (result == ZOR_ERR_NO_SUCH_ACCOUNT) message = tr("Account does not exist!");
    }
  }

  if (result == ZOR_OK) {
    ZOR_ProgramSettings().setValue(QStringLiteral("user_type"), accountKind);
    {
      const ButtonsDisabled waiting(okButton, cancelButton, waitLabel);
      storeProjectList(server, user, token);
      // Comes after the project list, which still needs the token. Only a site user's token is
      // logged out, and a failure here does not affect the login.
      if (accountKind == 0) (void)ZOR_Logout(nullptr, nullptr, server, token);
    }
    int cachedKind = 0;
    QString keptCopy;
    // The cache is rewritten only when it would not admit this login offline with the same kind,
    // for instance after a password change or when an account cached as 1 now logs in as 0.
    if (!ZOR_VerifyCachedLogin(server, user, password, cachedKind) || cachedKind != accountKind)
      (void)ZOR_SaveCachedLogin(server, user, password, accountKind, &keptCopy);
    // Still empty when nothing was saved or the save set no name; then there is nothing to report.
    if (!keptCopy.isEmpty())
      RF_MessageBoxInformation(nullptr, tr("Tips"),
                               tr("The list of offline logins (user.dat) was damaged: the logins that could still be "
                                  "read are kept, and a copy of the damaged list was kept in the backup folder as "
                                  "%1. An account whose login is missing logs in online once again.")
                                   .arg(keptCopy));
    acceptLogin(server, user, password);
    return;
  }
  if (!message.isEmpty()) {
    // Rejecting first hides the maximised dialog behind the message. closedByUser stays clear,
    // which tells the caller to offer another attempt.
    reject();
    RF_MessageBoxInformation(nullptr, tr("Tips"), message);
    return;
  }
  // No usable reply: the login cached by the last online login decides.
  int cachedKind = 0;
  if (ZOR_VerifyCachedLogin(server, user, password, cachedKind)) {
    // The kind comes from the cache, not from accountKind, which may be a mere guess: if the site
    // user was unknown and the subject call then failed without a message, accountKind is 1 though
    // no login confirmed it.
    ZOR_ProgramSettings().setValue(QStringLiteral("user_type"), cachedKind);
    acceptLogin(server, user, password);
    return;
  }
  reject();
}

void ZORSettingDialog::storeProjectList(const QString& server, const QString& user, const QString& token) {
  QByteArray projects;
  // Each early return leaves the project list stored before untouched, and the login goes on
  // regardless.
  if (ZOR_FetchProjectList(nullptr, nullptr, server, token, projects) != ZOR_OK) return;
  const QString folder = ZOR_GetUserDataDir(server, user, true);
  if (folder.isEmpty()) return;
  const QString path = folder + QStringLiteral("/projects.json");
  const QString md5 =
      projects.isEmpty() ? QString()
                         : QString::fromLatin1(QCryptographicHash::hash(projects, QCryptographicHash::Md5).toHex());
  // The digest is handed over with the data so that the next login can compare against it and skip
  // an unchanged list.
  if (ZOR_IsFileMd5Changed(path, md5)) (void)ZOR_WriteFileWithMd5(path, projects, md5);
}

void ZORSettingDialog::acceptLogin(const QString& server, const QString& user, const QString& password) {
  RF_AddServerToList(server);
  (void)ZOR_AddUserToList(user);
  switchLanguage();
  acceptedPassword = password;
  // Last, so that the password and the language are in place before exec() returns to the caller.
  accept();
}

void ZORSettingDialog::switchLanguage() {
  CRF_App* app = RF_GetApp();
  if (!app) return;
  const QString code = languageComboBox->currentData().toString();
  // An unchanged language skips the reload of the translators.
  if (code == app->GetLanguage()) return;
  app->SetLanguage(code);
  app->LoadTranslators(app->GetLanguage());
}
