/*
 * Builds the client's two settings dialogs and stores what the user saves in the running program's
 * QSettings. Each constructor creates and names its widgets, scales them with FitToScreen and then
 * has connectSlotsByName tie buttons to slots, so both the object names and that order matter. The
 * Save slots write their values, sync through CORVID_SyncSettingsOrWarn and accept the dialog only
 * if the store reports no error. CORVID_RunSettingDialog wraps the system settings dialog and,
 * after an accepted run, gives the restart hint and hands the stored font to the window's page.
 */
#include "app/browser/corvid_setting_dialogs.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "app/browser/corvid.h"
#include "app/browser/corvid_program.h"
#include "app/browser/zor_browser_window.h"
#include "app/browser/zor_user_prompt.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

// The grey background needs both states at once: the button is held down and the pointer is still
// over it.
const char kButtonStyle[] = "QPushButton{border:1px solid #adadad;background:#ffffff;}QPushButton:hover:pressed { background:#eeeeee;}";

// The running program's store: Pallas and Castor keep their own settings.
QSettings CorvidSettings() { return CorvidProgramSettings(); }

// The object name is more than a label: connectSlotsByName finds the slot on_<objectName>_clicked
// by it, so renaming a button here without its slot cuts the connection at run time, not at
// compile time.
QPushButton* Button(QWidget* parent, const char* objectName, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(objectName));
  button->setStyleSheet(QString::fromLatin1(kButtonStyle));
  return button;
}

QLabel* Label(QWidget* parent, const char* objectName, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(objectName));
  return label;
}

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* objectName, const QString& text) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QString::fromLatin1(objectName));
  edit->setReadOnly(true);
  edit->setStyleSheet(QStringLiteral("background:#f5f5f5;"));
  return edit;
}

// Translated in the dialog's context, while CorvidDefaultFontFamily in the start-up translates the
// same text in the context "Corvid". A translator has to keep both entries alike, or the fallback
// font differs between start and dialog.
QString DefaultFontName() { return CORVIDSettingDialog::tr("Microsoft YaHei"); }

// The forms' sizes at 96 DPI: the dialogs, a row's control and a button.
constexpr QSize kSettingFormSize(420, 230);
constexpr QSize kAdvancedFormSize(560, 400);
constexpr int kRowHeight = 26;
constexpr QSize kButtonSize(80, 28);
const char kFormFont[] = "\xe5\xbe\xae\xe8\xbd\xaf\xe9\x9b\x85\xe9\xbb\x91";  // 微软雅黑

// List rows 32 pixels high, scaled.
class CRF_MenuItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The width stays the base class's, which depends on the item; only the height is replaced. The
  // 0 passed as width to the scaling is never used.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(RF_ScaleSizeByDpi(QSize(0, 32)).height());
    return size;
  }
};

void SetFormFont(QWidget* widget, int points) {
  QFont font = widget->font();
  // The name is held as UTF-8 bytes, so it has to go through fromUtf8; fromLatin1, used for the
  // object names, would turn every byte into a character of its own.
  font.setFamily(QString::fromUtf8(kFormFont));
  font.setPointSize(points);
  widget->setFont(font);
}

// Fits a dialog to the screen: its fixed form size and the root's scaled by
// the display scale, the root centred without margins, and each labelled
// control and button given its scaled size (the layouts place them).
void FitToScreen(QDialog* dialog, QWidget* root, QSize form) {
  // Equal minimum and maximum sizes keep the user from resizing the dialog. At a display scale of
  // 1.5 the 420 by 230 form becomes 630 by 345.
  const QSize scaled = RF_ScaleSizeByDpi(form);
  dialog->setMinimumSize(scaled);
  dialog->setMaximumSize(scaled);
  dialog->resize(scaled);
  root->setMinimumSize(scaled);
  root->setMaximumSize(scaled);
  root->resize(scaled);
  const int rowHeight = RF_ScaleSizeByDpi(QSize(0, kRowHeight)).height();
  const QSize button = RF_ScaleSizeByDpi(kButtonSize);
  // Walks the widgets that exist at this moment, at any depth, so the constructors call this after
  // the last row and button is in place; a control added later would keep its unscaled size.
  for (QWidget* child : root->findChildren<QWidget*>()) {
    // Buttons get a fixed width and height, the other controls a fixed height only, so that the
    // layout still decides their width. The line edit inside an editable combo box is a child of
    // that box and is passed over, since the box places it itself. Group boxes match none of the
    // types and grow with their content.
    if (qobject_cast<QPushButton*>(child))
      child->setFixedSize(button);
    else if (qobject_cast<QLabel*>(child) || qobject_cast<QLineEdit*>(child) || qobject_cast<QComboBox*>(child))
      if (!child->parentWidget() || !qobject_cast<QComboBox*>(child->parentWidget())) child->setFixedHeight(rowHeight);
  }
}

}  // namespace

bool CORVID_SyncSettingsOrWarn(QWidget* parent) {
  QSettings settings = CorvidSettings();
  // Values set through another QSettings object on the same store are already visible to this one
  // within the process, so a fresh object can flush what a Save slot has just written. The status
  // is meaningful only after the sync, which is what touches the file.
  settings.sync();
  if (settings.status() == QSettings::NoError) return true;
  RF_WriteLog(RF_LOG_MAIN, "Settings could not be written to %s", settings.fileName().toUtf8().constData());
  UserPrompt::Current().Information(parent, QObject::tr("Tips"),
                                    QObject::tr("The settings could not be saved to %1.").arg(settings.fileName()));
  return false;
}

CORVIDSettingDialog::CORVIDSettingDialog(ZORBrowserWindow*) : CMW_Dialog(nullptr, nullptr) {
  setObjectName(QStringLiteral("CORVIDSettingDialog"));
  setWindowTitle(tr("System Setting"));
  auto* root = new QWidget(this);
  root->setObjectName(QStringLiteral("__tabula_dialog_root_widget__"));
  // The selector names the root widget by its object name, which keeps the background picture and
  // the border off the labels and controls inside it.
  root->setStyleSheet(QStringLiteral(
      "QWidget#__tabula_dialog_root_widget__  {border-image:url(:/Corvid/Resources/setting_bg.png);border:2px solid "
      "#e3e3e3;}"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(root, 0, Qt::AlignCenter);
  auto* form = new QFormLayout(root);
  form->setLabelAlignment(Qt::AlignRight);
  m_serverComboBox = new QComboBox(root);
  m_serverComboBox->setObjectName(QStringLiteral("serverComboBox"));
  m_serverComboBox->setEditable(true);
  m_serverComboBox->addItems(RF_LoadServerList());
  // Set after the list is filled: the box is editable, so a stored server shows even if the list
  // does not contain it. Without a stored one the field is empty.
  m_serverComboBox->setCurrentText(CorvidSettings().value(QStringLiteral("server")).toString());
  form->addRow(Label(root, "label", tr("Server:")), m_serverComboBox);
  m_languageComboBox = new QComboBox(root);
  m_languageComboBox->setObjectName(QStringLiteral("languageComboBox"));
  m_languageComboBox->addItem(tr("English"), QStringLiteral("en"));
  m_languageComboBox->addItem(tr("Chinese"), QStringLiteral("zh_CN"));
  const QString language = RF_GetApp() ? RF_GetApp()->GetLanguage() : QString();
  // findData gives -1 for a language that is not in the list, and also without an app; the maximum
  // turns that into 0, English. "zh_CN" gives 1, Chinese.
  m_languageComboBox->setCurrentIndex(std::max(0, m_languageComboBox->findData(language)));
  form->addRow(Label(root, "label_2", tr("Language:")), m_languageComboBox);
  m_defaultFontComboBox = new QFontComboBox(root);
  m_defaultFontComboBox->setObjectName(QStringLiteral("defaultFontComboBox"));
  const QString font = CorvidSettings().value(QStringLiteral("default_font")).toString();
  m_defaultFontComboBox->setCurrentText(font.isEmpty() ? DefaultFontName() : font);
  form->addRow(Label(root, "label_3", tr("Default Font:")), m_defaultFontComboBox);
  auto* buttons = new QHBoxLayout();
  QPushButton* cancel = Button(root, "cancelButton", tr("Exit"));
  m_okButton = Button(root, "okButton", tr("Save"));
  m_okButton->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(m_okButton);
  form->addRow(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The box is the delegate's parent because setItemDelegate takes no ownership. The font box is
  // left out: it brings its own delegate, which draws the font list.
  for (QComboBox* box : {m_serverComboBox, m_languageComboBox}) box->setItemDelegate(new CRF_MenuItemDelegate(box));
  for (QLabel* label : root->findChildren<QLabel*>()) {
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetFormFont(label, 12);
  }
  for (QPushButton* button : {cancel, m_okButton}) SetFormFont(button, 12);
  FitToScreen(this, root, kSettingFormSize);
  // The drop-down width follows the scaled height.
  for (QComboBox* box : {m_serverComboBox, m_languageComboBox, static_cast<QComboBox*>(m_defaultFontComboBox)})
    box->setStyleSheet(QStringLiteral("QComboBox{border:1px solid #97cfe1;color:#333333;}QComboBox::drop-down "
                                      "{subcontrol-origin: padding;subcontrol-position: top right;width:%1px;}")
                           .arg(int(box->height() * 0.618)));
  // Has to follow the creation of the children, since it looks them up by name. Cancel has no slot
  // of that pattern and is connected by hand above.
  QMetaObject::connectSlotsByName(this);
}

void CORVIDSettingDialog::on_okButton_clicked() {
  // Giving up the focus ends the edit in the box, so its text is settled before it is read.
  if (m_serverComboBox->hasFocus()) m_serverComboBox->clearFocus();
  const QString typed = m_serverComboBox->currentText().trimmed();
  // Blank input, spaces included, puts the cursor back and leaves the dialog open with nothing
  // stored.
  if (typed.isEmpty()) {
    m_serverComboBox->setFocus();
    return;
  }
  QSettings settings = CorvidSettings();
  const QString old = settings.value(QStringLiteral("server")).toString();
  const QString server = RF_EnsureHttpsUrl(typed);
  // "host:8443" reads as an address of the scheme "host": stored so, the
  // window would show an empty page and never say why.
  const QUrl url(server);
  const QString scheme = url.scheme().toLower();
  if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty()) {
    UserPrompt::Current().Information(
        this, tr("Tips"),
        tr("The server address needs \"https://\" in front of it, for example \"https://%1\".").arg(typed));
    m_serverComboBox->setFocus();
    return;
  }
  // Compares the completed address with the stored one, not the text as typed, and relies on the
  // old value having been read before the next line replaces it.
  m_serverChanged = server != old;
  settings.setValue(QStringLiteral("server"), server);
  // Takes the code kept with the item, "en" or "zh_CN"; the visible text is translated and would
  // change with the language.
  const QString language = m_languageComboBox->currentData().toString();
  CRF_App* app = RF_GetApp();
  // Has to be worked out before SetLanguage, after which both sides would be equal. The start-up
  // loads the translators for the app's language, hence the restart hint for a change.
  m_languageChanged = app && language != app->GetLanguage();
  if (app) app->SetLanguage(language);
  QString font = m_defaultFontComboBox->currentText();
  if (font.isEmpty()) font = DefaultFontName();
  settings.setValue(QStringLiteral("default_font"), font);
  // These are the default profile's settings, the same object the start-up fills through
  // CorvidApplyDefaultWebSettings. All four families take the one font, so pages that ask for a
  // generic serif or fixed font get it as well.
  QWebEngineSettings* web = QWebEngineSettings::defaultSettings();
  for (auto family : {QWebEngineSettings::StandardFont, QWebEngineSettings::FixedFont, QWebEngineSettings::SerifFont,
                      QWebEngineSettings::SansSerifFont})
    web->setFontFamily(family, font);
  // A write that did not reach the disk must not look saved.
  if (!CORVID_SyncSettingsOrWarn(this)) return;
  accept();
}

CORVIDAdvancedSettingDialog::CORVIDAdvancedSettingDialog(QObject*) : CMW_Dialog(nullptr, nullptr) {
  setObjectName(QStringLiteral("CORVIDAdvancedSettingDialogClass"));
  setWindowTitle(tr("Advanced Setting"));
  auto* root = new QWidget(this);
  root->setObjectName(QStringLiteral("__tabula_dialog_root_widget__"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(root, 0, Qt::AlignCenter);
  auto* column = new QVBoxLayout(root);

  auto* paths = new QGroupBox(tr("Path Setting"), root);
  paths->setObjectName(QStringLiteral("pathSettingGroupBox"));
  auto* pathForm = new QFormLayout(paths);
  pathForm->setLabelAlignment(Qt::AlignRight);
  // These three rows only display folders; Save does not write them. Of this dialog's fields, only
  // the backup path and days are stored.
  pathForm->addRow(Label(paths, "label", tr("Browser Cache Path:")), ReadOnlyEdit(paths, "browserCachePathLineEdit", RF_GetBrowserDataDir()));
  pathForm->addRow(Label(paths, "label_2", tr("Auto Save Path:")), ReadOnlyEdit(paths, "autoSavePathLineEdit", RF_GetAutoSaveDir()));
  pathForm->addRow(Label(paths, "label_3", tr("Log Path:")), ReadOnlyEdit(paths, "logPathLineEdit", RF_GetLogDir()));
  m_clearButton = Button(paths, "clearBrowserCacheButton", tr("Clear"));
  m_clearButton->setDefault(true);
  pathForm->addRow(QString(), m_clearButton);
  column->addWidget(paths);

  auto* backup = new QGroupBox(tr("Local Backup"), root);
  backup->setObjectName(QStringLiteral("backupGroupBox"));
  auto* backupForm = new QFormLayout(backup);
  backupForm->setLabelAlignment(Qt::AlignRight);
  // Read-only, so a new path enters through the folder chooser and not by typing.
  m_backupPathLineEdit = ReadOnlyEdit(backup, "backupPathLineEdit", RF_GetBackupPath());
  backupForm->addRow(Label(backup, "label_4", tr("Backup Path:")), m_backupPathLineEdit);
  m_backupDaysLineEdit = new QLineEdit(QString::number(RF_GetBackupDays()), backup);
  m_backupDaysLineEdit->setObjectName(QStringLiteral("backupDaysLineEdit"));
  // Refuses letters, a minus sign and numbers above 9999 while typing: after 1234, a further 5 is
  // not taken.
  m_backupDaysLineEdit->setValidator(new QIntValidator(0, 9999, m_backupDaysLineEdit));
  backupForm->addRow(Label(backup, "label_5", tr("Backup Days:")), m_backupDaysLineEdit);
  QPushButton* choose = Button(backup, "chooseBackupPathButton", tr("Choose"));
  choose->setDefault(true);
  backupForm->addRow(QString(), choose);
  column->addWidget(backup);

  auto* buttons = new QHBoxLayout();
  QPushButton* cancel = Button(root, "cancelButton", tr("Cancel"));
  m_okButton = Button(root, "okButton", tr("Save"));
  // A dialog has one default button and the latest call wins, so this one has to come after those
  // for Clear and Choose: Enter then saves, unless another button has the focus.
  m_okButton->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(m_okButton);
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  for (QLabel* label : root->findChildren<QLabel*>()) {
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetFormFont(label, 9);
  }
  for (QPushButton* button : {m_clearButton, choose}) SetFormFont(button, 9);
  for (QPushButton* button : {cancel, m_okButton}) SetFormFont(button, 12);
  FitToScreen(this, root, kAdvancedFormSize);
  QMetaObject::connectSlotsByName(this);
}

// Acts at the click and does not wait for Save, so Cancel does not take it back.
void CORVIDAdvancedSettingDialog::on_clearBrowserCacheButton_clicked() { ClearBrowserCache(); }

void CORVIDAdvancedSettingDialog::on_chooseBackupPathButton_clicked() {
  const QString folder = QFileDialog::getExistingDirectory(this, tr("Choose Directory"), RF_GetBackupPath(),
                                                           QFileDialog::ShowDirsOnly);
  // A cancelled chooser returns an empty string and leaves the shown path alone. A chosen folder
  // is only displayed here; it reaches the settings with Save and is dropped with Cancel.
  if (!folder.isEmpty()) m_backupPathLineEdit->setText(folder);
}

void CORVIDAdvancedSettingDialog::on_okButton_clicked() {
  QSettings settings = CorvidSettings();
  // Both values are stored as the text shown in the fields, the days included.
  settings.setValue(QStringLiteral("backup_path"), m_backupPathLineEdit->text());
  settings.setValue(QStringLiteral("backup_days"), m_backupDaysLineEdit->text());
  if (!CORVID_SyncSettingsOrWarn(this)) return;
  accept();
}

int CORVID_RunSettingDialog(ZORBrowserWindow* window) {
  // The window may be closed and deleted while the dialog runs (SIGTERM).
  const QPointer<ZORBrowserWindow> owner(window);
  CORVIDSettingDialog dialog(window);
  const int result = dialog.exec();
  // Cancel ends here, and so does a SIGTERM, for which the start-up rejects every visible dialog:
  // no hint appears and the page is left alone.
  if (result != QDialog::Accepted) return result;
  window = owner.data();
  if (dialog.LanguageChanged())
    UserPrompt::Current().Information(
        nullptr, QObject::tr("Tips"),
        QObject::tr("You have changed the display language of client, Please restart client to apply this change."));
  // Read back from the store and not from the dialog: the Save slot has already replaced an empty
  // choice with the default font there.
  const QString font = CorvidSettings().value(QStringLiteral("default_font")).toString();
  if (window && window->WebView() && window->WebView()->page()) {
    // A font set on a page takes precedence over its profile's, so the page is given the new one
    // directly, in addition to the defaults set by the Save slot.
    QWebEngineSettings* web = window->WebView()->page()->settings();
    for (auto family : {QWebEngineSettings::StandardFont, QWebEngineSettings::FixedFont,
                        QWebEngineSettings::SerifFont, QWebEngineSettings::SansSerifFont})
      web->setFontFamily(family, font);
  }
  return result;
}
