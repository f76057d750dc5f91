/*
 * Lets the user choose how a document is certified and writes the choice into the caller's
 * options. The constructor builds the form on top of the widgets the base class supplies, fills
 * fonts, seals and certify number, then starts the preview and last the fingerprint monitor. Two
 * paths end the dialog with success: the Certify button with the selected seal, and a seal matched
 * by fingerprint. Both go through FillAndAccept, which reads the widgets once and accepts. Until
 * then this class leaves the certification fields of the options as the caller set them.
 */
#include "app/signature/sg_certify_doc_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/signature/sg_signature_ctrl.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/rf_reader.h"
#include "reader/modules/Signature/sg_module.h"

namespace {

const char kContext[] = "SG_CertifyDocDlg";

// Reads the characters as 16-bit units, so it holds only where vl_widestring stores such units.
// Passing the length keeps an embedded zero from cutting the text short.
QString ToQt(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const ushort*>(text.c_str()), text.get_length());
}

}  // namespace

SG_CertifyDocDlg::SG_CertifyDocDlg(CSG_SignOptions* signOptions, CSG_Module* signatureModule, QWidget* parent)
    : SG_SigningDlgBase(signatureModule, signOptions, parent, kContext) {
  // Comes first because the lines below use widgets that exist only after BuildForm and its call
  // of CreateCommonWidgets.
  BuildForm();
  readHandwrittingButton->hide();
  CRF_Reader* reader = GetReader();
  showDatetimeCheckBox->setChecked(reader && reader->defaultSignWithDate);
  // BuildForm has already checked permission3RadioButton, so with these two disabled a user's run
  // ends with permission 3.
  permission1RadioButton->setEnabled(false);
  permission2RadioButton->setEnabled(false);
  reasonTextEdit->setPlaceholderText(Tr("Please input your reason!"));
  CreatePreview();
  SetUpFonts();
  FillSeals();
  // Without a reader the number starts empty and editable, and the date box above starts
  // unchecked.
  if (reader) {
    certifySNLineEdit->setText(ToQt(reader->certifyNumber));
    if (reader->certifyNumberReadOnly) {
      certifySNLineEdit->setReadOnly(true);
      certifySNLineEdit->setEnabled(false);
    }
  }
  // There is no field review when certifying, so the review flag is off and the review text empty.
  InitPreview(false, QString());
  previewCtrl->RefreshPreview();
  initialised = true;
  // Started last: a matched seal leads straight to FillAndAccept, which needs the finished form
  // and the preview.
  StartMonitor();
}

SG_CertifyDocDlg::~SG_CertifyDocDlg() = default;

void SG_CertifyDocDlg::BuildForm() {
  setWindowTitle(Tr("Certify"));
  auto* root = new QWidget(this);
  // Creates the shared widgets under root; the code below only moves them into its own group boxes
  // and sets their texts.
  CreateCommonWidgets(root);
  signButton->setText(Tr("Certify"));
  groupBox->setTitle(Tr("Certify Reason"));

  auto* certifyBox = new QGroupBox(Tr("Certify"), root);
  certifyBox->setObjectName(QStringLiteral("certifyGroupBox"));
  auto* sealLabel = new QLabel(Tr("Seal:"), certifyBox);
  sealLabel->setObjectName(QStringLiteral("label"));
  sealComboBox->setParent(certifyBox);
  auto* numberLabel = new QLabel(Tr("Certify Number:"), certifyBox);
  numberLabel->setObjectName(QStringLiteral("label_6"));
  certifySNLineEdit = new QLineEdit(certifyBox);
  certifySNLineEdit->setObjectName(QStringLiteral("certifySNLineEdit"));
  visibleCertifyCheckBox = new QCheckBox(Tr("Visible"), certifyBox);
  visibleCertifyCheckBox->setObjectName(QStringLiteral("visibleCertifyCheckBox"));
  visibleCertifyCheckBox->setChecked(true);
  auto* permissionLabel = new QLabel(Tr("Permissions after certified:"), certifyBox);
  permissionLabel->setObjectName(QStringLiteral("label_3"));
  permission1RadioButton = new QRadioButton(Tr("No changes allowed"), certifyBox);
  permission1RadioButton->setObjectName(QStringLiteral("permission1RadioButton"));
  permission2RadioButton = new QRadioButton(Tr("Form fill-in and digital signatues"), certifyBox);
  permission2RadioButton->setObjectName(QStringLiteral("permission2RadioButton"));
  permission3RadioButton = new QRadioButton(Tr("Annotations,form fill-in and digital signatues"), certifyBox);
  permission3RadioButton->setObjectName(QStringLiteral("permission3RadioButton"));
  permission3RadioButton->setChecked(true);
  auto* certifyLayout = new QGridLayout(certifyBox);
  certifyLayout->addWidget(sealLabel, 0, 0);
  certifyLayout->addWidget(sealComboBox, 0, 1);
  certifyLayout->addWidget(numberLabel, 1, 0);
  certifyLayout->addWidget(certifySNLineEdit, 1, 1);
  certifyLayout->addWidget(visibleCertifyCheckBox, 2, 0, 1, 2);
  certifyLayout->addWidget(permissionLabel, 3, 0, 1, 2);
  certifyLayout->addWidget(permission1RadioButton, 4, 0, 1, 2);
  certifyLayout->addWidget(permission2RadioButton, 5, 0, 1, 2);
  certifyLayout->addWidget(permission3RadioButton, 6, 0, 1, 2);

  // Mind the names: reasonGroupBox holds the font and appearance settings, while the reason editor
  // sits in groupBox.
  auto* fontLabel = new QLabel(Tr("Font:"), reasonGroupBox);
  fontLabel->setObjectName(QStringLiteral("label_2"));
  auto* sizeLabel = new QLabel(Tr("Font Size:"), reasonGroupBox);
  sizeLabel->setObjectName(QStringLiteral("label_4"));
  showDatetimeCheckBox->setParent(reasonGroupBox);
  auto* appearanceLayout = new QGridLayout(reasonGroupBox);
  appearanceLayout->addWidget(fontLabel, 0, 0);
  appearanceLayout->addWidget(fontComboBox, 0, 1);
  appearanceLayout->addWidget(sizeLabel, 1, 0);
  appearanceLayout->addWidget(fontSizeComboBox, 1, 1);
  appearanceLayout->addWidget(showDatetimeCheckBox, 2, 0, 1, 2);
  appearanceLayout->addWidget(horizontalAlignCheckBox, 3, 0, 1, 2);

  reasonTextEdit->setFixedSize(ScaleX(300), ScaleY(90));
  auto* reasonLayout = new QGridLayout(groupBox);
  reasonLayout->addWidget(reasonTextEdit, 0, 0, 1, 2);
  reasonLayout->addWidget(handwrittingButton, 1, 0);
  reasonLayout->addWidget(readHandwrittingButton, 1, 1);

  previewGroupBox->setFixedSize(ScaleX(320), ScaleY(190));
  auto* grid = new QGridLayout(root);
  auto* left = new QVBoxLayout();
  left->addWidget(certifyBox);
  left->addWidget(reasonGroupBox);
  left->addStretch(1);
  auto* right = new QVBoxLayout();
  right->addWidget(previewGroupBox);
  right->addWidget(groupBox);
  auto* finger = new QHBoxLayout();
  fingerImageLabel->setFixedSize(ScaleX(40), ScaleY(40));
  finger->addWidget(fingerImageLabel);
  finger->addWidget(fingerOutputLabel, 1);
  right->addLayout(finger);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(signButton);
  buttons->addWidget(cancelButton);
  grid->addLayout(left, 0, 0);
  grid->addLayout(right, 0, 1);
  grid->addLayout(buttons, 1, 0, 1, 2);
  FinishGeometry(root, QSize(676, 537));

  // The buttons report clicked rather than toggled, so setChecked calls, here or in CheckOnly, do
  // not run these slots again.
  connect(visibleCertifyCheckBox, &QCheckBox::clicked, this,
          &SG_CertifyDocDlg::on_visibleCertifyCheckBox_clicked);
  connect(permission1RadioButton, &QRadioButton::clicked, this,
          &SG_CertifyDocDlg::on_permission1RadioButton_clicked);
  connect(permission2RadioButton, &QRadioButton::clicked, this,
          &SG_CertifyDocDlg::on_permission2RadioButton_clicked);
  connect(permission3RadioButton, &QRadioButton::clicked, this,
          &SG_CertifyDocDlg::on_permission3RadioButton_clicked);
  connect(signButton, &QPushButton::clicked, this, [this]() { on_signButton_clicked(); });
}

// Takes the DocMDP level, 1 to 3; other values give null, which the caller has to check.
QRadioButton* SG_CertifyDocDlg::PermissionRadioButton(int level) const {
  switch (level) {
    case 1:
      return permission1RadioButton;
    case 2:
      return permission2RadioButton;
    case 3:
      return permission3RadioButton;
    default:
      return nullptr;
  }
}

// A seal is enough to certify; unlike in the sign dialog, the reason may stay empty.
void SG_CertifyDocDlg::UpdateSignButton() { signButton->setEnabled(sealComboBox->count() > 0); }

// Switches off what only matters for a visible mark; seal, number and reason stay usable. The two
// check boxes are set one by one as well as through their group, and a widget disabled that way
// does not come back with its parent, so both states must be handled here.
void SG_CertifyDocDlg::on_visibleCertifyCheckBox_clicked(bool checked) {
  reasonGroupBox->setEnabled(checked);
  previewGroupBox->setEnabled(checked);
  showDatetimeCheckBox->setEnabled(checked);
  horizontalAlignCheckBox->setEnabled(checked);
  previewCtrl->setVisible(checked);
}

// The buttons share one parent, so Qt already keeps them exclusive on a click. The loop gives the
// same result when a slot is called directly: with 3 checked and 1 chosen, 1 becomes checked and 3
// is cleared.
void SG_CertifyDocDlg::CheckOnly(QRadioButton* chosen) {
  for (QRadioButton* button : {permission1RadioButton, permission2RadioButton, permission3RadioButton})
    button->setChecked(button == chosen);
}

void SG_CertifyDocDlg::on_permission1RadioButton_clicked(bool) { CheckOnly(permission1RadioButton); }
void SG_CertifyDocDlg::on_permission2RadioButton_clicked(bool) { CheckOnly(permission2RadioButton); }
void SG_CertifyDocDlg::on_permission3RadioButton_clicked(bool) { CheckOnly(permission3RadioButton); }

// The only place that fills the options. An invisible certification skips StoreAppearance, so the
// appearance values already in the options stay, and it gets a default-constructed rectangle in
// place of the fitted one.
void SG_CertifyDocDlg::FillAndAccept(CRF_Seal* seal, bool unlocked) {
  options->seal = seal;
  options->sealUnlocked = unlocked;
  options->reason = RF_QStringToWideString(reasonTextEdit->toPlainText());
  const bool visible = visibleCertifyCheckBox->isChecked();
  if (visible) StoreAppearance();
  // DocMDP levels: 1 no changes, 2 form fill-in and signing, 3 also annotations.
  options->permission = permission1RadioButton->isChecked() ? 1 : permission3RadioButton->isChecked() ? 3 : 2;
  options->lockAll = false;
  options->certify = true;
  // text() also works on a disabled editor, so a read-only number preset by the reader is stored
  // like a typed one.
  options->certifyNumber = RF_QStringToWideString(certifySNLineEdit->text());
  options->rect = visible ? FittedRect() : vl_float_rect();
  accept();
}

void SG_CertifyDocDlg::on_signButton_clicked() {
  // The slot is public and can be called without a click, so the button's state is checked again
  // here.
  if (!signButton->isEnabled()) return;
  FillAndAccept(CurrentSeal(), false);
}

// Passes true for unlocked, whereas the button path passes false and leaves the seal marked as
// still locked.
void SG_CertifyDocDlg::SignWithMatchedSeal(CRF_Seal* seal) { FillAndAccept(seal, true); }
