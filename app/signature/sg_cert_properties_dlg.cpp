/*
 * Shows one X.509 certificate in a dialog with three tabs (summary, full field list, issuer chain)
 * and exports it as DER or PEM. The constructor builds the widgets first, then fills each tab from
 * the certificate, and connects the named slots last. The chain tab is built by looking up issuers
 * in the reader's certificate store, and a click on an issuer opens another dialog of the same
 * kind for it. The certificate pointers are borrowed: no code here takes a reference or frees one,
 * so the owner must keep them alive while a dialog is open.
 */
#include "app/signature/sg_cert_properties_dlg.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

// The length is passed along, so the text is not cut at an embedded null character.
QString FromWide(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
QString FromBytes(const vl_bytestring& text) { return QString::fromUtf8(text.c_str(), text.get_length()); }

// Two-digit lower-case hexadecimal bytes separated by single blanks.
QString SpacedHex(const unsigned char* bytes, int count) {
  // The bytes 0x0A 0xFF become "0a ff"; a null pointer or a count of zero or less gives an empty
  // text.
  if (!bytes || count <= 0) return QString();
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), count).toHex(' '));
}

// The encoded version counts from zero, so a stored 2 is shown as "3".
QString VersionText(X509* certificate) { return QString::number(X509_get_version(certificate) + 1); }

QString SignatureAlgorithmText(X509* certificate) {
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* algorithm = nullptr;
  // Both results point into the certificate and must not be freed.
  X509_get0_signature(&signature, &algorithm, certificate);
  const ASN1_OBJECT* object = nullptr;
  if (algorithm) X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  if (!object) return QString();
  // OpenSSL has a short name even for the undefined identifier, so a non-null name is not enough;
  // the identifier is compared too.
  if (const char* shortName = OBJ_nid2sn(OBJ_obj2nid(object)); shortName && OBJ_obj2nid(object) != NID_undef)
    return QString::fromLatin1(shortName);
  // An algorithm without a known name is shown as its dotted number. The call cuts the text to fit
  // and ends it with a null, and the zeroed buffer reads as empty if nothing is written.
  char text[128] = {};
  OBJ_obj2txt(text, sizeof(text), object, 1);
  return QString::fromLatin1(text);
}

QString SignatureValueText(X509* certificate) {
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* algorithm = nullptr;
  X509_get0_signature(&signature, &algorithm, certificate);
  if (!signature) return QString();
  return SpacedHex(ASN1_STRING_get0_data(signature), ASN1_STRING_length(signature));
}

// The key is borrowed from the certificate, while the encoded bytes are allocated by OpenSSL and
// belong to this function. The text is the bare key encoding, without the algorithm header that a
// certificate stores around it.
QString PublicKeyText(X509* certificate) {
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  if (!key) return QString();
  // Null tells the encoder to allocate the buffer itself; any other value would be taken as memory
  // to write into.
  unsigned char* der = nullptr;
  const int length = i2d_PublicKey(key, &der);
  if (length <= 0) return QString();
  QString text = SpacedHex(der, length);
  OPENSSL_free(der);
  return text;
}

// The detail list labels this value SHA1 with a fixed string, so a change of the digest used by
// GetThumbprint needs a change of that label.
QString FingerprintText(const CRF_Certificate& holder) {
  vl_binary_buf digest;
  if (!holder.GetThumbprint(digest)) return QString();
  return SpacedHex(digest.data, static_cast<int>(digest.size));
}

QString DateText(const ASN1_TIME* time) { return FromBytes(RF_FormatDisplayDate(RF_Asn1TimeToDateTime(time))); }

// The two lists are joined by a comma without a blank, and the comma is left out when there is no
// extended usage.
QString UsageText(const CRF_Certificate& holder) {
  QString usage = FromWide(holder.GetKeyUsageText());
  const QString extended = FromWide(holder.GetExtendedKeyUsageText());
  if (!extended.isEmpty()) usage += QLatin1Char(',') + extended;
  return usage;
}

// Rows, issuer lookup and the click handler all take names from here, so their comparisons see the
// same text.
QString CommonName(X509* certificate) {
  const CRF_Certificate holder(certificate, false);
  return FromWide(holder.GetCommonName());
}

// The first store certificate with the issuer's common name that really
// issued `subject` (X509_check_issued: names and key identifiers). A name
// alone is no proof: anyone can make an authority with the same name.
X509* FindIssuer(X509_STORE* store, X509* subject, const QString& issuerName) {
  // Without a name to look for, the search would pair the subject with certificates that have no
  // common name either.
  if (!store || issuerName.isEmpty()) return nullptr;
  X509* found = nullptr;
  // The object list belongs to the store and is not a copy, so the lock is held for the whole
  // walk.
  X509_STORE_lock(store);
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects) && !found; ++i) {
    X509* candidate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    // A store also holds revocation lists, for which the candidate is null. The cheap name
    // comparison comes before the issuer check.
    if (!candidate || CommonName(candidate) != issuerName) continue;
    if (X509_check_issued(candidate, subject) == X509_V_OK) found = candidate;
  }
  X509_STORE_unlock(store);
  // No reference is added: the result is valid only as long as the store keeps the certificate.
  return found;
}

QLabel* ValueLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Names come from outside: never interpreted as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

SG_CertPropertiesDlg::SG_CertPropertiesDlg(CRF_Reader* reader, X509* certificate, QWidget* parent)
    : CMW_Dialog(reader, parent), certificate(certificate) {
  // The fill methods write into widgets that BuildForm creates, so it must run first.
  BuildForm();
  RF_FitWidgetToScreen(this);
  FillBasic();
  FillDetail();
  FillChain();
  // Connects the on_name_signal slots to children by object name. It must come after the widgets
  // exist and are named; a renamed button or tree would lose its slot without a compile error.
  QMetaObject::connectSlotsByName(this);
}

SG_CertPropertiesDlg::~SG_CertPropertiesDlg() = default;

// Places a root widget of fixed, DPI-scaled size in the dialog and builds the three tabs and the
// button row in it. Object names set here are used by the slots connected by name and by the style
// sheets, so they must change together.
void SG_CertPropertiesDlg::BuildForm() {
  setWindowTitle(tr("Cert Attributes"));
  setWindowIcon(QIcon(QStringLiteral(":/VellumReader/Resources/vellum.png")));
  const QSize size = RF_ScaleSizeByDpi(QSize(564, 608));

  auto* root = new QWidget(this);
  root->setObjectName(QStringLiteral("__tabula_dialog_root_widget__"));
  root->setFixedSize(size);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(root, 0, Qt::AlignCenter);
  setFixedSize(size);

  auto* column = new QVBoxLayout(root);
  tagWidget = new QTabWidget(root);
  tagWidget->setObjectName(QStringLiteral("tagWidget"));
  column->addWidget(tagWidget);

  // Created without a parent; addTab below hands the page to the tab widget, which then owns it.
  auto* summaryView = new QWidget();
  summaryView->setObjectName(QStringLiteral("summaryView"));
  auto* summaryColumn = new QVBoxLayout(summaryView);
  auto* grid = new QGridLayout();
  // Each row holds the address of a label member, so the loop can create the value label and store
  // it in the dialog in one step. A row missing here would leave its member unset for FillBasic.
  const struct {
    const char* labelName;
    const char* title;
    QLabel** value;
    const char* valueName;
  } rows[] = {
      {"label_12", QT_TR_NOOP("Issued To:"), &issueToLabel, "issueToLabel"},
      {"label_13", QT_TR_NOOP("Issuer:"), &issueByLabel, "issueByLabel"},
      {"label_14", QT_TR_NOOP("Not Before:"), &notBeforeLabel, "notBeforeLabel"},
      {"label_15", QT_TR_NOOP("Not After:"), &notAfterLabel, "notAfterLabel"},
      {"label_16", QT_TR_NOOP("Usage:"), &purposeLabel, "purposeLabel"},
  };
  int row = 0;
  for (const auto& entry : rows) {
    // The table only marks its titles for translation; the lookup happens here.
    auto* title = new QLabel(tr(entry.title), summaryView);
    title->setObjectName(QString::fromLatin1(entry.labelName));
    *entry.value = ValueLabel(summaryView, entry.valueName);
    grid->addWidget(title, row, 0);
    grid->addWidget(*entry.value, row, 1);
    ++row;
  }
  purposeLabel->setWordWrap(true);
  // The value column takes four fifths of the stretch, the titles one fifth.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 4);
  summaryColumn->addLayout(grid);
  auto* sealTitle = new QLabel(tr("Seal Mask:"), summaryView);
  sealTitle->setObjectName(QStringLiteral("label_17"));
  summaryColumn->addWidget(sealTitle);
  sealMaskLabel = new QLabel(summaryView);
  sealMaskLabel->setObjectName(QStringLiteral("sealMaskLabel"));
  sealMaskLabel->setAlignment(Qt::AlignCenter);
  sealMaskLabel->setScaledContents(false);
  // The stretch of 1 gives the spare height of the page to the seal picture.
  summaryColumn->addWidget(sealMaskLabel, 1);
  tagWidget->addTab(summaryView, tr("Basic"));

  auto* detailsView = new QWidget();
  detailsView->setObjectName(QStringLiteral("detailsView"));
  auto* detailsColumn = new QVBoxLayout(detailsView);
  detailsTextEdit = new QTextEdit(detailsView);
  detailsTextEdit->setObjectName(QStringLiteral("detailsTextEdit"));
  detailsTextEdit->setStyleSheet(QStringLiteral("QTextEdit#detailsTextEdit {background:#f0f0f0;border:0px}"));
  detailsTextEdit->setReadOnly(true);
  detailsColumn->addWidget(detailsTextEdit);
  tagWidget->addTab(detailsView, tr("Detail"));

  auto* certPathView = new QWidget();
  certPathView->setObjectName(QStringLiteral("certPathView"));
  auto* pathColumn = new QVBoxLayout(certPathView);
  certPathTreeWidget = new QTreeWidget(certPathView);
  certPathTreeWidget->setObjectName(QStringLiteral("certPathTreeWidget"));
  // The selector names the widget by its object name, so the style applies only while the two
  // agree.
  certPathTreeWidget->setStyleSheet(QStringLiteral("QTreeView#certPathTreeWidget {background:#f0f0f0;border:0px}"));
  certPathTreeWidget->setHeaderHidden(true);
  certPathTreeWidget->setExpandsOnDoubleClick(false);
  pathColumn->addWidget(certPathTreeWidget);
  tagWidget->addTab(certPathView, tr("Cert Chain"));
  tagWidget->setCurrentIndex(0);

  auto* buttons = new QHBoxLayout();
  auto* exportDERButton = new QPushButton(tr("Export DER"), root);
  exportDERButton->setObjectName(QStringLiteral("exportDERButton"));
  auto* exportPEMButton = new QPushButton(tr("Export PEM"), root);
  exportPEMButton->setObjectName(QStringLiteral("exportPEMButton"));
  auto* okButton = new QPushButton(tr("OK"), root);
  okButton->setObjectName(QStringLiteral("okButton"));
  // Makes Enter close the dialog instead of starting an export.
  okButton->setDefault(true);
  buttons->addWidget(exportDERButton);
  buttons->addWidget(exportPEMButton);
  buttons->addStretch(1);
  buttons->addWidget(okButton);
  column->addLayout(buttons);
  // Connected by hand, since no slot here is named after this button.
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Fills the summary page. Without a certificate the labels stay empty, and without a seal mask
// only the picture is missing.
void SG_CertPropertiesDlg::FillBasic() {
  if (!certificate) return;
  const CRF_Certificate holder(certificate, false);
  QString issuedTo = FromWide(holder.GetCommonName());
  const QString email = FromWide(holder.GetEmail());
  // A common name N with the e-mail address E is shown as N<E>; the label is plain text, so the
  // angle brackets appear as typed.
  if (!email.isEmpty()) issuedTo += QLatin1Char('<') + email + QLatin1Char('>');
  issueToLabel->setText(issuedTo);
  issueByLabel->setText(FromWide(holder.GetIssuerCommonName()));
  notBeforeLabel->setText(DateText(X509_get0_notBefore(certificate)));
  notAfterLabel->setText(DateText(X509_get0_notAfter(certificate)));
  purposeLabel->setText(UsageText(holder));

  float dpiX = 0, dpiY = 0;
  vl_dib* mask = holder.GetSealMask(&dpiX, &dpiY);
  if (!mask) return;
  QImage image(mask->width, mask->height, QImage::Format_ARGB32);
  // New image memory is not initialised; the fill makes any row the mask cannot supply
  // transparent.
  image.fill(Qt::transparent);
  // Four bytes a pixel means the mask must be a 32-bit bitmap. A mask 100 pixels wide copies 400
  // bytes a row, and going row by row keeps any padding in the mask's lines out of the image.
  const int rowBytes = mask->width * 4;
  for (int y = 0; y < mask->height; ++y) {
    const uint8_t* line = mask->get_scanline(y);
    if (line) memcpy(image.scanLine(y), line, static_cast<size_t>(rowBytes));
  }
  // The mask belongs to this method once returned. The image has its own pixels by now, so the
  // mask can go before the pixmap is made.
  vl_delete(mask);
  sealMaskLabel->setPixmap(QPixmap::fromImage(image));
}

// Builds the list from the certificate passed in, not from the dialog's member of the same name,
// which the parameter hides.
QString SG_CertPropertiesDlg::BuildDetailText(X509* certificate) {
  if (!certificate) return QString();
  const CRF_Certificate holder(certificate, false);
  // The order here is the order shown. A field the certificate lacks keeps its heading and gets an
  // empty paragraph.
  const QString sections[][2] = {
      {tr("Version"), VersionText(certificate)},
      {tr("Serial Number"), FromBytes(holder.GetSerialNumber())},
      {tr("Signature Algorithm"), SignatureAlgorithmText(certificate)},
      {tr("Issued to"), holder.GetSubjectName()},
      {tr("Issued by"), holder.GetIssuerName()},
      {tr("Not Before"), DateText(X509_get0_notBefore(certificate))},
      {tr("Not After"), DateText(X509_get0_notAfter(certificate))},
      {tr("Public Key"), PublicKeyText(certificate)},
      {tr("Key ID"), FromBytes(holder.GetSubjectKeyIdText())},
      {tr("Authority Key ID"), FromBytes(holder.GetAuthorityKeyIdText())},
      {tr("Authority Info Access"), FromWide(holder.GetAuthorityInfoAccessText())},
      {tr("Key Usage"), FromWide(holder.GetKeyUsageText())},
      {tr("Extend Key Usage"), FromWide(holder.GetExtendedKeyUsageText())},
      {tr("CRL Distribution Points"), FromWide(holder.GetCrlDistributionPointsText())},
      {tr("Signature"), SignatureValueText(certificate)},
      {tr("Fingerprint Algorithm"), QStringLiteral("SHA1")},
      {tr("Fingerprint"), FingerprintText(holder)},
  };
  QString text;
  for (const auto& section : sections) {
    // Escaped: subject and issuer names come from signatures in received
    // files, and markup in them would fake rows of this list.
    text += QStringLiteral("<h3>") + section[0].toHtmlEscaped() + QStringLiteral("</h3>\r\n");
    // The value is escaped like its heading, so a less-than sign in a name is displayed as that
    // character.
    text += QStringLiteral("<p>") + section[1].toHtmlEscaped() + QStringLiteral("</p>\r\n");
  }
  return text;
}

void SG_CertPropertiesDlg::FillDetail() {
  detailsTextEdit->setHtml(BuildDetailText(certificate));
  detailsTextEdit->setReadOnly(true);
}

// Walks from the certificate up to its issuers and returns them in that order, the certificate
// itself first. For L issued by M, M by R and R by itself the result is L, M, R. With a null store
// it is just the certificate, and with a null certificate it is empty.
std::vector<X509*> SG_CertPropertiesDlg::CollectChain(X509* certificate, X509_STORE* store) {
  std::vector<X509*> chain;
  if (!certificate) return chain;
  chain.push_back(certificate);
  QStringList names{CommonName(certificate)};
  X509* current = certificate;
  for (;;) {
    const CRF_Certificate holder(current, false);
    const QString issuerName = FromWide(holder.GetIssuerCommonName());
    // A self-issued certificate ends the chain, and so does a name met before: if A names B as
    // issuer and B names A, the walk stops after A and B. As each step must add a new name, the
    // loop ends.
    if (issuerName == FromWide(holder.GetCommonName()) || names.contains(issuerName)) break;
    X509* issuer = FindIssuer(store, current, issuerName);
    // No matching issuer in the store is a normal end, which leaves a partial chain. The
    // comparison of pointers also keeps one certificate from being listed twice.
    if (!issuer || std::find(chain.begin(), chain.end(), issuer) != chain.end()) break;
    chain.push_back(issuer);
    names.append(CommonName(issuer));
    current = issuer;
  }
  return chain;
}

void SG_CertPropertiesDlg::FillChain() {
  certPathTreeWidget->clear();
  const std::vector<X509*> chain = CollectChain(certificate, GetReader() ? GetReader()->GetX509Store() : nullptr);
  QTreeWidgetItem* parentItem = nullptr;
  // The chain runs from the certificate upwards, the tree from the top down, so it is read
  // backwards. L, M, R becomes R at the top, M below it and L innermost, each item being the
  // parent of the next.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(certPathTreeWidget);
    item->setText(0, CommonName(*it));
    // The exact certificate of the row: a second authority with the same
    // name must not answer for it.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(*it)));
    item->setExpanded(true);
    parentItem = item;
  }
  // Runs once all rows exist, so the whole chain is open down to the shown certificate.
  certPathTreeWidget->expandAll();
}

// Opens the clicked issuer in a dialog of its own. Rows that carry the shown certificate's name do
// nothing, which keeps a click on the last row from opening the same certificate again.
void SG_CertPropertiesDlg::on_certPathTreeWidget_itemClicked(QTreeWidgetItem* item, int) {
  if (!item || item->text(0).isEmpty() || item->text(0) == CommonName(certificate)) return;
  auto* issuer = reinterpret_cast<X509*>(item->data(0, Qt::UserRole).value<quintptr>());
  // Only a certificate the reader's store still holds.
  X509_STORE* store = GetReader() ? GetReader()->GetX509Store() : nullptr;
  if (!issuer || !store) return;
  // The stored pointer may have outlived its certificate, so until it is found in the store it is
  // only compared as an address and never followed.
  bool held = false;
  X509_STORE_lock(store);
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects) && !held; ++i)
    held = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)) == issuer;
  // The lock must be released before the dialog opens: the new dialog collects its own chain and
  // takes the same lock.
  X509_STORE_unlock(store);
  if (!held) return;
  // Runs until the user closes it, with this dialog as parent; its own chain tab allows a further
  // step upwards.
  SG_CertPropertiesDlg dialog(GetReader(), issuer, this);
  dialog.exec();
}

// An empty result stands for both a null certificate and a failed encoding; WriteFileBytes refuses
// it either way.
QByteArray SG_CertPropertiesDlg::DerBytes(X509* certificate) {
  if (!certificate) return QByteArray();
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  if (length <= 0) return QByteArray();
  // Copies the bytes, so OpenSSL's buffer can be freed right after.
  QByteArray bytes(reinterpret_cast<const char*>(der), length);
  OPENSSL_free(der);
  return bytes;
}

QByteArray SG_CertPropertiesDlg::PemBytes(X509* certificate) {
  if (!certificate) return QByteArray();
  // The memory BIO is released on each return through the deleter.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) return QByteArray();
  char* data = nullptr;
  // The pointer leads into the BIO's own memory, so the bytes are copied into the result before
  // the BIO is freed.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return length > 0 ? QByteArray(data, static_cast<int>(length)) : QByteArray();
}

bool SG_CertPropertiesDlg::WriteFileBytes(const QString& path, const QByteArray& bytes) {
  // Empty bytes are refused before the file is opened, because opening truncates: a failed
  // encoding must not wipe an existing file.
  if (path.isEmpty() || bytes.isEmpty()) return false;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const bool written = file.write(bytes) == bytes.size();
  // Closing flushes what is still buffered, so a full disk may show only now; the error is
  // therefore read after the close, in addition to the count written.
  file.close();
  return written && file.error() == QFileDevice::NoError;
}

// The flag chooses both the file filter and the encoding, so the two stay in step.
void SG_CertPropertiesDlg::Export(bool pem) {
  const QString chosen = RF_GetSaveFileName(GetReader(), tr("Save As"), QString(),
                                            pem ? QStringLiteral("PEM File(*.pem)") : QStringLiteral("DER File(*.der)"));
  // An empty name means nothing was chosen, so nothing is encoded or written.
  if (chosen.isEmpty()) return;
  // A file that cannot be written is left silently, as a cancelled dialog.
  WriteFileBytes(QDir::toNativeSeparators(chosen), pem ? PemBytes(certificate) : DerBytes(certificate));
}

// Both slots are found by name, from the object names exportDERButton and exportPEMButton.
void SG_CertPropertiesDlg::on_exportDERButton_clicked() { Export(false); }
void SG_CertPropertiesDlg::on_exportPEMButton_clicked() { Export(true); }
