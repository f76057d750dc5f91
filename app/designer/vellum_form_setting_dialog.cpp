#include "app/designer/vellum_form_setting_dialog.h"

#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "app/designer/gw_dialogs.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

constexpr const char* kFontKey = "app.form.common.font";
constexpr const char* kSizeKey = "app.form.common.fontsize";
const QString kDefaultFont = QStringLiteral("\u5B8B\u4F53");

QFont FamilyFont(const QString& family) { return QFont(family, -1, -1, false); }

}  // namespace

VellumFormSettingDialog::VellumFormSettingDialog(CRF_Reader* reader, QWidget* parent) : CMW_Dialog(reader, parent) {
  setObjectName(QStringLiteral("VellumFormSettingDialog"));
  const QSize size(528, 217);
  resize(size);
  setMinimumSize(size);
  setMaximumSize(size);
  setWindowTitle(QStringLiteral("\u8BBE\u7F6E"));
  setWindowIcon(QIcon(QStringLiteral(":/VellumReader/Resources/vellum.png")));
  groupBox = new QGroupBox(QStringLiteral("\u8868\u5355\u8BBE\u7F6E"), this);
  groupBox->setObjectName(QStringLiteral("groupBox"));
  groupBox->setGeometry(10, 20, 511, 131);
  auto* fontLabel = new QLabel(QStringLiteral("\u5B57\u4F53\uFF1A"), groupBox);
  fontLabel->setObjectName(QStringLiteral("label_2"));
  fontLabel->setGeometry(30, 30, 41, 32);
  fontComboBox = new QFontComboBox(groupBox);
  fontComboBox->setObjectName(QStringLiteral("fontComboBox"));
  fontComboBox->setGeometry(80, 30, 401, 32);
  fontComboBox->setEditable(false);
  auto* sizeLabel = new QLabel(QStringLiteral("\u5B57\u53F7\uFF1A"), groupBox);
  sizeLabel->setObjectName(QStringLiteral("label_3"));
  sizeLabel->setGeometry(30, 80, 41, 32);
  fontSizeLineEdit = new QLineEdit(groupBox);
  fontSizeLineEdit->setObjectName(QStringLiteral("fontSizeLineEdit"));
  fontSizeLineEdit->setGeometry(80, 80, 401, 32);
  fontSizeLineEdit->setInputMethodHints(Qt::ImhDigitsOnly);
  resetButton = new QPushButton(QStringLiteral("\u7CFB\u7EDF\u9ED8\u8BA4"), this);
  resetButton->setObjectName(QStringLiteral("resetButton"));
  resetButton->setGeometry(70, 170, 100, 32);
  cancelButton = new QPushButton(QStringLiteral("\u53D6\u6D88"), this);
  cancelButton->setObjectName(QStringLiteral("cancelButton"));
  cancelButton->setGeometry(254, 170, 100, 32);
  saveButton = new QPushButton(QStringLiteral("\u4FDD\u5B58"), this);
  saveButton->setObjectName(QStringLiteral("saveButton"));
  saveButton->setGeometry(360, 170, 100, 32);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  QMetaObject::connectSlotsByName(this);

  setMinimumSize(RF_ScaleSizeByDpi(minimumSize()));
  setMaximumSize(RF_ScaleSizeByDpi(maximumSize()));
  resize(RF_ScaleSizeByDpi(this->size()));
  for (QWidget* child : {static_cast<QWidget*>(groupBox), static_cast<QWidget*>(fontLabel),
                         static_cast<QWidget*>(fontComboBox), static_cast<QWidget*>(sizeLabel),
                         static_cast<QWidget*>(fontSizeLineEdit), static_cast<QWidget*>(resetButton),
                         static_cast<QWidget*>(cancelButton), static_cast<QWidget*>(saveButton)})
    RF_ScaleWidgetByDpi(child);
  RF_FitWidgetToScreen(this);

  CRF_App* app = RF_GetApp();
  CRF_Preferences* preferences = app ? app->GetPreferences() : nullptr;
  QString family = kDefaultFont;
  float points = 10.0f;
  if (preferences) {
    const vl_widestring stored = preferences->GetString(kFontKey, reinterpret_cast<const char16_t*>(kDefaultFont.utf16()));
    family = QString::fromUtf16(stored.c_str(), stored.get_length());
    points = preferences->GetFloat(kSizeKey, 10.0f);
  }
  SelectFamily(family);
  fontSizeLineEdit->setText(QString::number(points, 'g', 6));
}

void VellumFormSettingDialog::SelectFamily(const QString& family) {
  // A family this system lacks ("宋体" on most Linux systems) is listed
  // as it is, so that saving keeps it instead of a substitute.
  fontComboBox->setCurrentFont(FamilyFont(family));
  if (fontComboBox->currentText() == family) return;
  if (fontComboBox->findText(family, Qt::MatchExactly) < 0) fontComboBox->insertItem(0, family);
  fontComboBox->setCurrentIndex(fontComboBox->findText(family, Qt::MatchExactly));
}

void VellumFormSettingDialog::on_resetButton_clicked() {
  SelectFamily(kDefaultFont);
  fontSizeLineEdit->setText(QStringLiteral("10"));
}

void VellumFormSettingDialog::on_saveButton_clicked() {
  bool parsed = false;
  double points = fontSizeLineEdit->text().toDouble(&parsed);
  if (!parsed) points = 10.0;
  // Every new field's "DA" takes this size: 0 (automatic) to 1000 points
  // only; a negative or endless size would make fields no viewer can show.
  if (!std::isfinite(points) || points < 0.0 || points > kMaxFontSize) {
    GW_Warning(GetReader(), tr("Prompt"), tr("The font size must be a number from 0 to 1000."));
    fontSizeLineEdit->setFocus();
    return;
  }
  CRF_App* app = RF_GetApp();
  CRF_Preferences* preferences = app ? app->GetPreferences() : nullptr;
  if (!preferences) return;
  const QString family = fontComboBox->currentText();
  preferences->SetString(kFontKey, vl_widestring::construct(reinterpret_cast<const char16_t*>(family.utf16()), family.size()));
  preferences->SetFloat(kSizeKey, static_cast<float>(points));
  // The shared data folder may not exist yet on a first run.
  RF_MakePrivatePath(QFileInfo(QFile::decodeName(preferences->GetPath().c_str())).absolutePath());
  // A settings file that could not be written is reported; closing as
  // saved would lose the values at the next start.
  if (!preferences->Save(true)) {
    GW_Warning(GetReader(), tr("Prompt"), tr("The settings could not be saved."));
    return;
  }
  accept();
}
