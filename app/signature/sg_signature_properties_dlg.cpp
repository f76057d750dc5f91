/*
 * Shows one signature in a fixed-size form. BuildForm creates the empty widgets in the
 * constructor, Fill then loads them from the signature dictionary and its verification result, and
 * the two certificate buttons go back to that result at click time to find their certificate. Fill
 * hands the status rows to FillRows when the dictionary is marked verified.
 * SG_RunSignatureProperties, which the module's hook points to, runs the steps in their needed
 * order: construct, Fill, exec.
 */
#include "app/signature/sg_signature_properties_dlg.h"

#include <openssl/x509.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "app/signature/sg_cert_properties_dlg.h"
#include "engine/base/pdf_datetime.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"
#include "reader/modules/Signature/sg_annot_handler.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

constexpr char kUncheckedIcon[] = ":/VellumReader/Resources/signature/signature_uncheck.png";

QString FromWide(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// Returns the first certificate of the store. A store can also hold revocation lists, for which
// X509_OBJECT_get0_X509 gives null, so those entries are passed over. The pointer is borrowed, as
// get0 takes no reference: it lives as long as the store and must not be freed. A null store or
// one without certificates gives null.
X509* FirstCertificate(X509_STORE* store) {
  if (!store) return nullptr;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
    if (X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) return certificate;
  return nullptr;
}

// The result is 32 by 32 pixels whatever the screen's DPI. The row labels stretch it to their own
// scaled size, while signatueMarkLabel, a plain label, shows it as it is.
QPixmap Unchecked() {
  return QPixmap(QString::fromLatin1(kUncheckedIcon)).scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QLabel* TextLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Row texts carry signer names from the file: shown as text, never markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// The label has a fixed size and stretches its pixmap to fill it, so icons of different sizes
// still line up in one column.
QLabel* IconLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFixedSize(RF_ScaleSizeByDpi(QSize(32, 32)));
  label->setScaledContents(true);
  return label;
}

// Read-only rather than disabled, so the text can still be selected and copied; the grey
// background shows that it can't be edited.
QLineEdit* ReadOnlyLine(QWidget* parent, const char* name) {
  auto* line = new QLineEdit(parent);
  line->setObjectName(QString::fromLatin1(name));
  line->setReadOnly(true);
  line->setStyleSheet(QStringLiteral("background-color: rgb(240, 240, 240);"));
  return line;
}

}  // namespace

// A null module gives the base class a null reader. A null signature is accepted as well, since
// Fill and both slots test it before use.
SG_SignaturePropertiesDlg::SG_SignaturePropertiesDlg(CSG_Signature* signature, CSG_Module* module, QWidget* parent)
    : CMW_Dialog(module ? module->reader : nullptr, parent), signature(signature), module(module) {
  setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                   Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint));
  BuildForm();
  RF_FitWidgetToScreen(this);
  // Has to follow BuildForm, because it finds the children by object name: on_certButton_clicked
  // is joined to the button named certButton, on_timeStampCertButton_clicked to
  // timeStampCertButton. A button renamed without its slot loses its click.
  QMetaObject::connectSlotsByName(this);
}

SG_SignaturePropertiesDlg::~SG_SignaturePropertiesDlg() = default;

// Creates the children without data. Qt deletes them with the dialog through their parents, so the
// members are plain pointers that nothing here has to free.
void SG_SignaturePropertiesDlg::BuildForm() {
  setWindowTitle(tr("Signature Attributes"));
  setWindowIcon(QIcon(QStringLiteral(":/VellumReader/Resources/vellum.png")));
  const QSize size = RF_ScaleSizeByDpi(QSize(560, 648));
  auto* root = new QWidget(this);
  root->setObjectName(QStringLiteral("__tabula_dialog_root_widget__"));
  root->setFixedSize(size);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(root, 0, Qt::AlignCenter);
  setFixedSize(size);

  auto* column = new QVBoxLayout(root);
  auto* grid = new QGridLayout();
  auto title = [root](const QString& text, const char* name) {
    auto* label = new QLabel(text, root);
    label->setObjectName(QString::fromLatin1(name));
    return label;
  };
  approverLineEdit = ReadOnlyLine(root, "approverLineEdit");
  dateLineEdit = ReadOnlyLine(root, "dateLineEdit");
  timeStampAuthorityLineText = ReadOnlyLine(root, "timeStampAuthorityLineText");
  reasonTextEdit = new QTextEdit(root);
  reasonTextEdit->setObjectName(QStringLiteral("reasonTextEdit"));
  reasonTextEdit->setReadOnly(true);
  reasonTextEdit->setTextInteractionFlags(Qt::TextSelectableByMouse);
  reasonTextEdit->setFrameShape(QFrame::Panel);
  reasonTextEdit->setFrameShadow(QFrame::Sunken);
  // The fixed size matters beyond looks: Fill measures this editor before the dialog is shown,
  // when a size left to the layout would not be settled yet.
  reasonTextEdit->setFixedSize(RF_ScaleSizeByDpi(QSize(420, 120)));
  certButton = new QPushButton(tr("Cert"), root);
  certButton->setObjectName(QStringLiteral("certButton"));
  timeStampCertButton = new QPushButton(tr("Timestamp Cert"), root);
  timeStampCertButton->setObjectName(QStringLiteral("timeStampCertButton"));

  grid->addWidget(title(tr("Signer:"), "approverLabel"), 0, 0);
  grid->addWidget(approverLineEdit, 0, 1);
  grid->addWidget(certButton, 0, 2);
  grid->addWidget(title(tr("Signed time:"), "dateLabel"), 1, 0);
  grid->addWidget(dateLineEdit, 1, 1);
  grid->addWidget(title(tr("Reason:"), "reasonLabel"), 2, 0, Qt::AlignTop);
  grid->addWidget(reasonTextEdit, 2, 1, 1, 2);
  grid->addWidget(title(tr("Timestamp:"), "approverLabel_2"), 3, 0);
  grid->addWidget(timeStampAuthorityLineText, 3, 1);
  grid->addWidget(timeStampCertButton, 3, 2);
  column->addLayout(grid);

  auto* overall = new QHBoxLayout();
  signatueMarkLabel = new QLabel(root);
  signatueMarkLabel->setObjectName(QStringLiteral("signatueMarkLabel"));
  signatureValidLabel = TextLabel(root, "signatureValidLabel");
  overall->addWidget(signatueMarkLabel);
  overall->addWidget(signatureValidLabel, 1);
  column->addLayout(overall);

  auto* groupBox = new QGroupBox(tr("Verify Status"), root);
  groupBox->setObjectName(QStringLiteral("groupBox"));
  auto* rows = new QGridLayout(groupBox);
  modifyMarkLabel = IconLabel(groupBox, "modifyMarkLabel");
  modifyDetailLabel = TextLabel(groupBox, "modifyDetailLabel");
  signerMarkLabel = IconLabel(groupBox, "signerMarkLabel");
  signerDetailLabel = TextLabel(groupBox, "signerDetailLabel");
  sealMaskMarkLabel = IconLabel(groupBox, "sealMaskMarkLabel");
  sealMaskDetailLabel = TextLabel(groupBox, "sealMaskDetailLabel");
  timeStampMarkLabel = IconLabel(groupBox, "timeStampMarkLabel");
  timeStampDetailLabel = TextLabel(groupBox, "timeStampDetailLabel");
  // The order of this table is the order of the rows on screen. A further row needs its labels
  // created above, an entry here and its content set in FillRows.
  const std::pair<QLabel*, QLabel*> pairs[] = {{modifyMarkLabel, modifyDetailLabel},
                                               {signerMarkLabel, signerDetailLabel},
                                               {sealMaskMarkLabel, sealMaskDetailLabel},
                                               {timeStampMarkLabel, timeStampDetailLabel}};
  int row = 0;
  for (const auto& [icon, text] : pairs) {
    rows->addWidget(icon, row, 0, Qt::AlignTop);
    rows->addWidget(text, row, 1);
    ++row;
  }
  rows->setColumnStretch(1, 1);
  column->addWidget(groupBox, 1);

  auto* buttons = new QHBoxLayout();
  auto* closeButton = new QPushButton(tr("OK"), root);
  closeButton->setObjectName(QStringLiteral("closeButton"));
  // As the default button it also answers the Enter key.
  closeButton->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(closeButton);
  column->addLayout(buttons);
  connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Relies on Fill having ruled out a null signature and a null dictionary. The certified flag goes
// to the summary, modification and identity texts alike, so that the three speak of the same kind
// of signature.
void SG_SignaturePropertiesDlg::FillRows() {
  CSG_SignatureDict* dict = signature->GetSignatureDict();
  CSG_VerifyResult* result = dict ? dict->result.get() : nullptr;
  // The verified flag and the result are stored separately, so a missing result has to be handled
  // here; the texts then stay empty, as BuildForm left them.
  if (!result) {
    for (QLabel* icon : {signatueMarkLabel, signerMarkLabel, sealMaskMarkLabel, timeStampMarkLabel})
      icon->setPixmap(Unchecked());
    return;
  }
  const bool certified = dict->IsCertification();
  signatureValidLabel->setText(result->GetSummaryText(certified));
  // The overall mark comes from the signature itself, whereas the row icons come from the result.
  signatueMarkLabel->setPixmap(signature->GetStatusPixmap());
  modifyDetailLabel->setText(result->GetModificationDetail(certified));
  modifyMarkLabel->setPixmap(result->GetValidityIcon());
  signerDetailLabel->setText(result->GetIdentityDetail(module ? module->reader : nullptr, certified));
  signerMarkLabel->setPixmap(result->GetIdentityIcon());
  sealMaskDetailLabel->setText(result->GetSealMaskText());
  sealMaskMarkLabel->setPixmap(result->GetSealMaskIcon());
  timeStampDetailLabel->setText(result->GetTimeDetail());
  timeStampMarkLabel->setPixmap(result->GetTimeIcon());
}

// Without a signature or a dictionary the form stays as built. Meant for a single call: the
// handwriting is inserted at the end of the reason editor without clearing it, so a second call
// would add the picture again.
void SG_SignaturePropertiesDlg::Fill() {
  CSG_SignatureDict* dict = signature ? signature->GetSignatureDict() : nullptr;
  if (!dict) return;
  if (dict->verified) {
    FillRows();
  } else {
    modifyDetailLabel->setText(tr("The integrity of the document that was signed has not yet been verified."));
    signatueMarkLabel->setPixmap(Unchecked());
    modifyMarkLabel->setPixmap(Unchecked());
  }

  pdf_datetime signingTime;
  dict->GetSigningTime(signingTime);
  const vl_bytestring date = RF_FormatDisplayDate(signingTime);
  dateLineEdit->setText(QString::fromUtf8(date.c_str(), date.get_length()));

  CSG_VerifyResult* result = dict->result.get();
  // The signer's name comes from the certificate when the result holds one, and from the
  // dictionary's Name entry otherwise. The button stays disabled in the second case, as there is
  // no certificate to show.
  certButton->setEnabled(false);
  QString signer;
  if (result && FirstCertificate(result->signerCertificates)) {
    certButton->setEnabled(true);
    signer = result->GetSignerName(true);
  } else {
    vl_widestring name;
    dict->GetString("Name", name);
    signer = FromWide(name);
  }
  approverLineEdit->setText(signer);

  // Handwriting takes precedence: when there is a picture, the text reason is not read at all.
  const QImage handwriting = dict->GetHWReasonImage();
  if (!handwriting.isNull()) {
    // Leaves 5 pixels of room on each side. At a scale of 1 the editor is 420 by 120 and the box
    // 410 by 110, so a picture of 820 by 110 is halved to 410 by 55 to keep its proportions.
    const QSize box = reasonTextEdit->size() - QSize(10, 10);
    const QImage scaled = handwriting.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The name is the key between the stored picture and the insertion below, so both strings must
    // match, and the resource has to be there when the image is laid out.
    reasonTextEdit->document()->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("image")), scaled);
    QTextCursor cursor = reasonTextEdit->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertImage(QStringLiteral("image"));
    reasonTextEdit->setAlignment(Qt::AlignCenter);
  } else {
    // A missing reason and an empty one are shown alike.
    vl_widestring reason;
    if (dict->GetReason(reason) && !reason.is_empty())
      reasonTextEdit->setPlainText(FromWide(reason));
    else
      reasonTextEdit->setPlainText(tr("Not available"));
  }

  // Disabled first and enabled again once a time-stamp certificate is found, so a missing result
  // needs no branch of its own.
  timeStampCertButton->setEnabled(false);
  X509* authority = result ? FirstCertificate(result->timeStampCertificates) : nullptr;
  if (authority) {
    timeStampCertButton->setEnabled(true);
    timeStampAuthorityLineText->setText(CRF_Certificate::GetSignerName(authority, false));
  } else {
    timeStampAuthorityLineText->setText(tr("Not available"));
  }
}

// Looks the certificate up again instead of keeping a pointer from Fill, because the store inside
// the result owns it and the result may be absent.
void SG_SignaturePropertiesDlg::on_certButton_clicked() {
  CSG_SignatureDict* dict = signature ? signature->GetSignatureDict() : nullptr;
  X509* signer = dict && dict->result ? FirstCertificate(dict->result->signerCertificates) : nullptr;
  if (!signer) return;
  SG_CertPropertiesDlg dialog(GetReader(), signer, this);
  dialog.exec();
}

void SG_SignaturePropertiesDlg::on_timeStampCertButton_clicked() {
  CSG_SignatureDict* dict = signature ? signature->GetSignatureDict() : nullptr;
  if (!dict || !dict->result || !FirstCertificate(dict->result->signerCertificates)) return;
  X509* authority = FirstCertificate(dict->result->timeStampCertificates);
  if (!authority) return;
  SG_CertPropertiesDlg dialog(GetReader(), authority, this);
  dialog.exec();
}

// Blocks until the dialog is closed, so signature and module must stay alive for the whole call.
// The 1 says that the dialog ran, not how it was closed; with a null argument nothing is shown and
// the result is 0.
int SG_RunSignatureProperties(CSG_Signature* signature, CSG_Module* module, QWidget* parent) {
  if (!signature || !module) return 0;
  SG_SignaturePropertiesDlg dialog(signature, module, parent);
  dialog.Fill();
  dialog.exec();
  return 1;
}

void SG_InstallSignaturePropertiesDialog() { SG_SetPropertiesDialogHook(&SG_RunSignatureProperties); }
