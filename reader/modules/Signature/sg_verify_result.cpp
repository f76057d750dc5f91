/*
 * Turns the stored outcome of one signature verification into the translated texts, pictures and
 * overlay level shown for it. The getters read the public fields, mainly status, chainStatus,
 * valueVerified, sealMaskStatus and timeStampStatus, so these have to be filled in before a getter
 * is called. Status 7 is split by the chain check and status 8 by the seal mask, each into unknown
 * or invalid; summary, list icon and overlay level apply the same split and have to stay in step.
 * Signer names come from the first certificate of the signer store, and pictures are read from the
 * Qt resources on each call.
 */
#include "reader/modules/Signature/sg_verify_result.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <QCoreApplication>
#include <QImage>
#include <array>

#include "reader/framework/app/rf_utils.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/modules/Signature/sg_signature.h"

// The module's pictures live in a static library: register them before use.
static void SG_InitResources() {
  // The initializer of a function static runs once, at the first call, even with several threads.
  // The function stands outside the unnamed namespace below because Q_INIT_RESOURCE can't be used
  // inside a namespace.
  static const bool done = [] {
    Q_INIT_RESOURCE(sg_resources);
    return true;
  }();
  (void)done;
}

namespace {

// The first argument is the translation context: a text is found in a catalog only if it is filed
// under this same name.
QString Tr(const char* text) { return QCoreApplication::translate("CSG_VerifyResult", text); }

// The result has exactly the given size, because the aspect ratio is ignored. A missing picture
// gives a null pixmap.
QPixmap Load(const char* file, int width, int height) {
  SG_InitResources();
  QImage image(QStringLiteral(":/VellumReader/Resources/signature/") + QLatin1String(file));
  if (image.isNull()) return QPixmap();
  return QPixmap::fromImage(image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// The local time goes into a separate object, so the stored date keeps its own zone.
QString DisplayDate(const pdf_datetime& date) {
  pdf_datetime local;
  date.to_local(local);
  return QString::fromUtf8(RF_FormatDisplayDate(local).c_str());
}

QString Wide(const vl_widestring& text) { return QString::fromUtf8(text.to_utf8().c_str()); }

// The first certificate of a store, or null.
X509* FirstCertificate(X509_STORE* store) {
  // The object list belongs to the store, and so does the certificate returned: callers must not
  // free it or use it after the store is gone. A store can hold revocation lists too; for those
  // X509_OBJECT_get0_X509 gives null and the loop moves on.
  if (!store) return nullptr;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
    if (X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) return certificate;
  return nullptr;
}

}  // namespace

QPixmap CSG_Signature::GetStatusIcon(int code) {
  // The code is the index, so the order of the names matters. Codes 3 and 4 share one picture.
  static constexpr std::array<const char*, 9> files = {
      "signature_field.png",  "signature_unknown.png",      "signature_uncheck.png",
      "signature_valid.png",  "signature_valid.png",        "signature_cert_expired.png",
      "signature_invalid.png", "signatue_certifyok.png",    "signature_remove.png"};
  if (code < 0 || code >= static_cast<int>(files.size())) return QPixmap();
  // Code 0 is the one wide picture, 32 by 15; the others are square.
  return code == 0 ? Load(files[0], 32, 15) : Load(files[static_cast<size_t>(code)], 32, 32);
}

CSG_VerifyResult::CSG_VerifyResult() {
  // Until a verification sets them, both dates hold the time of construction.
  signingTime.set_now();
  timeStampTime.set_now();
}

CSG_VerifyResult::~CSG_VerifyResult() {
  // X509_STORE_free accepts null, so a result that never received certificates needs no check.
  // Copying is deleted in the class, which keeps two results from releasing the same store.
  X509_STORE_free(signerCertificates);
  X509_STORE_free(timeStampCertificates);
}

QPixmap CSG_VerifyResult::Icon(int kind) {
  switch (kind) {
    case 0: return Load("signature_valid.png", 32, 32);
    case 1: return Load("signature_unknown.png", 32, 32);
    default: return Load("signature_invalid.png", 32, 32);
  }
}

QString CSG_VerifyResult::GetSignerName(bool withEmail) const {
  X509* certificate = FirstCertificate(signerCertificates);
  return certificate ? CRF_Certificate::GetSignerName(certificate, withEmail) : QString();
}

// Looks the signer up in the reader's seal store by name, without the e-mail part. A missing
// reader, certificate, store or name counts as no match.
bool CSG_VerifyResult::IsSignerOwnSeal(CRF_Reader* reader) const {
  if (!reader || !FirstCertificate(signerCertificates)) return false;
  CRF_SealStore* seals = reader->GetCertificateStore();
  const QString name = GetSignerName(false);
  return seals && !name.isEmpty() && seals->Find(RF_QStringToWideString(name)) != nullptr;
}

// True if each signer certificate is also present in the reader's store. With three signer
// certificates of which the second is absent, all turns false at the second and the third is not
// looked at.
bool CSG_VerifyResult::IsSignerTrusted(CRF_Reader* reader) const {
  X509_STORE* trust = reader ? reader->GetX509Store() : nullptr;
  if (!trust || !signerCertificates) return false;
  STACK_OF(X509_OBJECT)* signers = X509_STORE_get0_objects(signerCertificates);
  int count = 0;
  bool all = true;
  // The lock is taken before the list is fetched and kept through the loop, because the list is
  // the store's own and another thread could add to it. Don't return between lock and unlock.
  X509_STORE_lock(trust);
  STACK_OF(X509_OBJECT)* trusted = X509_STORE_get0_objects(trust);
  for (int i = 0; i < sk_X509_OBJECT_num(signers) && all; ++i) {
    X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(signers, i));
    if (!certificate) continue;
    // Entries that aren't certificates are skipped without being counted, so a signer store
    // without a certificate ends with count 0 and the answer false, although all is still true.
    ++count;
    bool present = false;
    for (int k = 0; k < sk_X509_OBJECT_num(trusted) && !present; ++k) {
      X509* anchor = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(trusted, k));
      present = anchor && X509_cmp(anchor, certificate) == 0;
    }
    all = present;
  }
  X509_STORE_unlock(trust);
  return count > 0 && all;
}

// For status 7, a chainStatus of -2 or -4 reads as unknown and another value, such as -1, as
// invalid. Certification changes the wording for the valid cases alone.
QString CSG_VerifyResult::GetSummaryText(bool certified) const {
  switch (status) {
    case 0:
    case 5:
      return (certified ? Tr("Document certification is VALID, signed by %1") : Tr("Signature is VALID, signed by %1"))
          .arg(GetSignerName(true));
    case 3: return Tr("Signature validity is UNKNOWN");
    case 6: return Tr("There is a leak in this digital signature document.");
    case 7: return ChainUndecided() ? Tr("Signature validity is UNKNOWN") : Tr("Signature is INVALID");
    case 8: return MaskUnextracted() ? Tr("Signature validity is UNKNOWN") : Tr("Signature is INVALID");
    case 1:
    case 2:
    case 4: return Tr("Signature is INVALID");
    default: return QString();
  }
}

QPixmap CSG_VerifyResult::GetListIcon(bool certified) const {
  switch (status) {
    case 0:
    case 5: return CSG_Signature::GetStatusIcon(certified ? 7 : 3);
    case 3: return Icon(1);
    case 7: return Icon(ChainUndecided() ? 1 : 2);
    case 8: return Icon(MaskUnextracted() ? 1 : 2);
    case 1:
    case 2:
    case 4:
    case 6: return Icon(2);
    default: return QPixmap();
  }
}

// CSG_AnnotHandler::OnDraw reads this level: 3 draws no mark, 6 the invalid mark and another value
// the unknown mark. A status outside the list gives 1, so it is never shown as valid.
int CSG_VerifyResult::GetOverlayLevel() const {
  switch (status) {
    case 0:
    case 5: return 3;
    case 3: return 1;
    case 7: return ChainUndecided() ? 1 : 6;
    case 8: return MaskUnextracted() ? 1 : 6;
    case 1:
    case 2:
    case 4:
    case 6: return 6;
    default: return 1;
  }
}

// Statuses 7 and 8 are worded like the valid ones, since their trouble lies in the chain or the
// seal mask and not in later changes. Statuses 2 and 3 give an empty text.
QString CSG_VerifyResult::GetModificationText(bool certified) const {
  switch (status) {
    case 0:
    case 5:
    case 7:
    case 8:
      if (modificationFlags) return Tr("The document has some permitted changes.");
      return certified ? Tr("The document has not been modified since this signature was certified.")
                       : Tr("The document has not been modified since this signature was applied.");
    case 1: return Tr("The document has been altered or corrupted since the Signature was applied.");
    case 4:
      return Tr("This signature is invalid because there are errors in the formatting or information contained "
                "in this signature.");
    case 6: return Tr("There is a leak in this digital signature document, please connect document provider.");
    default: return QString();
  }
}

QString CSG_VerifyResult::GetModificationDetail(bool certified) const {
  QString text;
  if (certified) {
    if (permission == 1)
      text += Tr("The certifier has specified that no changes to the document are permitted.");
    else if (permission == 2)
      text += Tr("The certifier has specified that only Form Fill-in and Signing are allowed for this document. No "
                 "other changes are permitted.");
    else if (permission == 3)
      text += Tr("The certifier has specified that only Form Fill-in, Signing and Commenting are allowed for this "
                 "document. No other changes are permitted.");
    // The blank line follows for a certified document even if permission is outside 1 to 3 and no
    // sentence was added.
    text += QStringLiteral("\r\n\r\n");
  }
  switch (status) {
    case 0:
    case 5:
    case 7:
    case 8:
      if (modificationFlags)
        text += Tr("The document has some permitted changes:") + QStringLiteral("\r\n") + GetModificationSummary();
      else
        text += GetModificationText(certified);
      break;
    case 1:
      text += Tr("The document has been altered or corrupted since the Signature was applied:") +
              QStringLiteral("\r\n") + GetModificationSummary();
      break;
    case 4:
    case 6: text += GetModificationText(certified); break;
    default: break;
  }
  // The range check keeps the digest note away from a status this class doesn't know.
  if (weakDigest && status >= 0 && status <= 8)
    text += QStringLiteral("\r\n\r\n") +
            Tr("The signature's digest algorithm SHA-1 is weak: the signed content could be forged.");
  return text;
}

// Lays the seven flags out in rows of tab-separated pairs. Flags 0x05, form data plus form
// attributes, show "Modified" for those two, "Unmodified" for annotations and other data, and "No"
// for the rest.
QString CSG_VerifyResult::GetModificationSummary() const {
  auto modified = [this](uint32_t flag) { return modificationFlags & flag ? Tr("Modified") : Tr("Unmodified"); };
  auto yes = [this](uint32_t flag) { return modificationFlags & flag ? Tr("Yes") : Tr("No"); };
  const QString tab = QStringLiteral("\t");
  const QString eol = QStringLiteral("\r\n");
  return tab + Tr("Form Attributes:") + tab + modified(SG_MOD_FORM_ATTRIBUTES) + tab + Tr("Form Data:") + tab +
         modified(SG_MOD_FORM_DATA) + eol + tab + Tr("Annots Data:") + tab + modified(SG_MOD_ANNOTS) + tab +
         Tr("Approve Sign:") + tab + yes(SG_MOD_APPROVE_SIGN) + eol + tab + Tr("Clear Sign:") + tab +
         yes(SG_MOD_CLEAR_SIGN) + tab + Tr("Attachments Data:") + tab + yes(SG_MOD_ATTACHMENTS) + eol + tab +
         Tr("Other Data:") + tab + modified(SG_MOD_OTHER);
}

// Pictures the document line, not the whole signature: statuses 7 and 8 show valid here, in step
// with GetModificationText, while GetListIcon shows them as unknown or invalid.
QPixmap CSG_VerifyResult::GetValidityIcon() const {
  switch (status) {
    case 1:
    case 2:
    case 4:
    case 6: return Icon(2);
    case 0:
    case 5:
    case 7:
    case 8: return Icon(0);
    default: return Icon(1);
  }
}

bool CSG_VerifyResult::SignerVerified() const {
  // Only a signature whose value verified names a signer: an altered,
  // malformed or unreadable one proves nobody's identity.
  return status == 0 || status == 5 || status == 8;
}

// The identity line follows the certificate's check once the value
// verified, also when the document line says the file changed afterwards.
QString CSG_VerifyResult::GetIdentityText() const {
  // With status 1, a verified value and chainStatus -1 the identity is invalid; with chainStatus 0
  // it is verified. If the value did not verify, status 1 gives unknown.
  if (status == 7 || (valueVerified && chainStatus != 0))
    return ChainUndecided() ? Tr("The Signer's identity is unknown.") : Tr("The Signer's identity is invalid.");
  return SignerVerified() || valueVerified ? Tr("The Signer is verified!") : Tr("The Signer's identity is unknown.");
}

QString CSG_VerifyResult::GetIdentityDetail(CRF_Reader* reader, bool certified) const {
  // Has to match the first test of GetIdentityText, so that the chain's explanation is appended
  // just when that text reports a chain problem.
  const bool chainFailed = status == 7 || (valueVerified && chainStatus != 0);
  QString text = chainFailed ? GetIdentityText() + CRF_Certificate::GetChainStatusText(chainStatus) : GetIdentityText();
  if ((chainFailed || SignerVerified() || valueVerified) && IsSignerOwnSeal(reader))
    text += QStringLiteral("\r\n") + (certified ? Tr("Certified by the current user.") : Tr("Signed by the current user."));
  return text;
}

QPixmap CSG_VerifyResult::GetIdentityIcon() const {
  // chainStatus starts at 0, which would read as a good chain below. This test comes first so that
  // a result without a verified value shows unknown.
  if (status != 7 && !SignerVerified() && !valueVerified) return Icon(1);
  if (chainStatus == 0) return Icon(0);
  return Icon(ChainUndecided() ? 1 : 2);
}

QString CSG_VerifyResult::GetFormatText() const {
  if (status != 3 || unverifiedFormat.is_empty()) return QString();
  // The format is a byte string, so it is converted as Latin-1 with its explicit length.
  return Tr("This signature's format (%1) is not verified by this program.")
      .arg(QString::fromLatin1(unverifiedFormat.c_str(), unverifiedFormat.get_length()));
}

QString CSG_VerifyResult::GetSealMaskText() const {
  switch (sealMaskStatus) {
    case 0: return Tr("The seal mask is not supported.");
    case 1: return Tr("The seal mask couldn't be extracted.");
    case 2: return Tr("The seal mask is verified.");
    case 3: return Tr("The seal mask is not verified.");
    default: return QString();
  }
}

QPixmap CSG_VerifyResult::GetSealMaskIcon() const {
  switch (sealMaskStatus) {
    case 0:
    case 2: return Icon(0);
    case 1: return Icon(1);
    default: return Icon(2);
  }
}

QString CSG_VerifyResult::GetTimeText() const {
  switch (timeStampStatus) {
    case 0:
      // Without a timestamp the time comes from a clock: a known server address wins over the
      // client host. Passing both values to one arg call keeps a "%1" inside the address from
      // being replaced in turn.
      if (!serverAddress.is_empty())
        return Tr("The signature time is on the clock of server: %1(%2)")
            .arg(DisplayDate(signingTime), Wide(serverAddress));
      return Tr("The signature time is on the clock of signer computer: %1(%2)")
          .arg(DisplayDate(signingTime), Wide(clientHost));
    case 1: return Tr("The timestamp is verified.");
    case 2: return Tr("The timestamp can't be verified.");
    default: return QString();
  }
}

// The longer form of GetTimeText, one fact per line. Both switch on the same statuses and have to
// change together.
QString CSG_VerifyResult::GetTimeDetail() const {
  const QString eol = QStringLiteral("\r\n");
  switch (timeStampStatus) {
    case 1: return Tr("The timestamp is verified.") + eol + Tr("TimeStamp Time: %1").arg(DisplayDate(timeStampTime));
    case 2: return Tr("The timestamp can't be verified.");
    case 0:
      if (!serverAddress.is_empty())
        return Tr("The signature time is on the clock of server.") + eol +
               Tr("Server Time: %1").arg(DisplayDate(signingTime)) + eol +
               Tr("Server Address: %1").arg(Wide(serverAddress));
      return Tr("The signature time is on the clock of signer computer.") + eol +
             Tr("Local Time: %1").arg(DisplayDate(signingTime)) + eol + Tr("Client Host: %1").arg(Wide(clientHost));
    default: return QString();
  }
}

QPixmap CSG_VerifyResult::GetTimeIcon() const {
  return timeStampStatus == 0 || timeStampStatus == 1 ? Icon(0) : Icon(1);
}
