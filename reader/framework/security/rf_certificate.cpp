/*
 * Reads X.509 certificates through OpenSSL and turns their names, extensions, times and embedded
 * seal picture into the reader's own types, then judges whether a chain can be trusted. The
 * CRF_Certificate getters go through the small helpers at the top, which give an empty result when
 * a field is absent. A wrapper may own its X509 or only borrow it, and the trust store lends out
 * certificates it keeps. Chain checking runs in a fixed order: OpenSSL's path check, the signer's
 * validity at the given time, CRLs, and then OCSP if online checks are allowed.
 */
#include "reader/framework/security/rf_certificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QImage>
#include <QImageReader>
#include <cstring>
#include <ctime>
#include <mutex>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/vl_sha.h"
#include "reader/framework/security/rf_revocation.h"

namespace {

// Null and non-positive lengths both give an empty string, so callers can pass a failed OpenSSL
// length straight in.
vl_widestring utf8_to_wide(const char* bytes, int32_t length) {
  if (!bytes || length <= 0) return vl_widestring();
  return vl_widestring::from_utf8(bytes, length);
}

// The search starts at -1, which means before the first entry, so a name that repeats the
// attribute yields its first value only.
vl_widestring entry_by_nid(const X509_NAME* name, int nid) {
  if (!name) return vl_widestring();
  int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return vl_widestring();
  const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
  return RF_Asn1StringToWide(X509_NAME_ENTRY_get_data(entry));
}

// Joins the entries in the order the certificate stores them, for example "C=US,O=Mill,CN=Ann". A
// type OpenSSL has no NID for appears as "UNDEF".
QString name_text(const X509_NAME* name) {
  QString text;
  if (!name) return text;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    if (i) text += QLatin1Char(',');
    text += QString::fromLatin1(OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry))));
    text += QLatin1Char('=');
    vl_bytestring utf8 = RF_Asn1StringToWide(X509_NAME_ENTRY_get_data(entry)).to_utf8();
    text += QString::fromUtf8(utf8.c_str(), utf8.get_length());
  }
  return text;
}

// The extension returned still belongs to the certificate and must not be freed. The NID_undef
// test matters for RF_SealMaskNid, which returns that value when its registration fails.
X509_EXTENSION* find_extension(X509* certificate, int nid) {
  if (!certificate || nid == NID_undef) return nullptr;
  int index = X509_get_ext_by_NID(certificate, nid, -1);
  return index < 0 ? nullptr : X509_get_ext(certificate, index);
}

// Uses OpenSSL's own printer, so the wording and line layout are OpenSSL's. With flags 0 an
// extension it cannot interpret fails to print and gives an empty text.
vl_widestring extension_text(X509* certificate, int nid) {
  X509_EXTENSION* extension = find_extension(certificate, nid);
  if (!extension) return vl_widestring();
  rf_ossl_ptr<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || X509V3_EXT_print(bio.get(), extension, 0, 0) <= 0) return vl_widestring();
  char* data = nullptr;
  // The pointer leads into the BIO's own memory, so the text must be copied before the BIO is
  // released on return.
  long length = BIO_get_mem_data(bio.get(), &data);
  return utf8_to_wide(data, static_cast<int32_t>(length));
}

// Dumps the raw extension value, including the DER tag and length inside it. Bytes 04 14 AB give
// "04 14 ab", or "0414AB" with upper_no_blanks.
vl_bytestring extension_hex(X509* certificate, int nid, bool upper_no_blanks) {
  X509_EXTENSION* extension = find_extension(certificate, nid);
  if (!extension) return vl_bytestring();
  const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
  const unsigned char* bytes = ASN1_STRING_get0_data(value);
  int length = ASN1_STRING_length(value);
  std::string text;
  char digits[4];
  for (int i = 0; i < length; ++i) {
    if (upper_no_blanks) {
      std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    } else {
      if (i) text += ' ';
      std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    }
    text += digits;
  }
  return vl_bytestring(vl_bytestring_view(text));
}

// Resolution the picture file itself states, in dots per inch (0: none).
// Qt reports a screen default when a PNG has no pHYs chunk, so the chunk is
// read here.
void stated_resolution(const QByteArray& data, double* dpi_x, double* dpi_y) {
  *dpi_x = *dpi_y = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
  const qsizetype n = data.size();
  // Reads four bytes without a bounds check; the callers make sure that they lie inside the data.
  auto be32 = [p](qsizetype at) {
    return static_cast<uint32_t>(p[at]) << 24 | static_cast<uint32_t>(p[at + 1]) << 16 |
           static_cast<uint32_t>(p[at + 2]) << 8 | p[at + 3];
  };
  if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) {
    qsizetype at = 8;
    // A PNG chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12 bytes
    // besides the data. The loop condition guarantees that much is left.
    while (at + 12 <= n) {
      uint32_t length = be32(at);
      // A length running past the end of the data stops the walk before anything is read from the
      // chunk or the position moves.
      if (length > static_cast<uint64_t>(n - at - 12)) return;
      const unsigned char* type = p + at + 4;
      // PNG requires pHYs to come before the pixel data, so reaching IDAT means that no resolution
      // is stated.
      if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return;
      // The nine data bytes are x, y and a unit, so the unit sits at 8 + 8 = 16 from the chunk
      // start. Unit 1 means pixels per metre: 11811 / 39.37008 is about 300 dpi. Any other unit
      // states only an aspect ratio.
      if (std::memcmp(type, "pHYs", 4) == 0 && length == 9 && p[at + 16] == 1) {
        *dpi_x = be32(at + 8) / 39.37008;
        *dpi_y = be32(at + 12) / 39.37008;
        return;
      }
      at += 12 + static_cast<qsizetype>(length);
    }
    return;
  }
  // JPEG: the JFIF APP0 segment right after SOI.
  if (n >= 18 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && p[3] == 0xE0 &&
      std::memcmp(p + 6, "JFIF\0", 5) == 0) {
    // Unit 1 is dots per inch and unit 2 dots per centimetre, so 118 becomes 118 * 2.54 = 299.72.
    // Unit 0 carries only an aspect ratio, and both results stay 0.
    int units = p[13];
    double x = p[14] << 8 | p[15];
    double y = p[16] << 8 | p[17];
    if (units == 1) {
      *dpi_x = x;
      *dpi_y = y;
    } else if (units == 2) {
      *dpi_x = x * 2.54;
      *dpi_y = y * 2.54;
    }
  }
}

// Takes the fields as they stand, with no zone applied; RF_Asn1TimeToDateTime subtracts a stated
// offset itself.
int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second) {
  pdf_datetime fields;
  fields.year = static_cast<int16_t>(year);
  fields.month = static_cast<uint16_t>(month);
  fields.day = static_cast<uint16_t>(day);
  fields.hour = static_cast<uint16_t>(hour);
  fields.minute = static_cast<uint16_t>(minute);
  fields.second = static_cast<uint16_t>(second);
  return fields.to_seconds();
}

}  // namespace

// Bitmaps here come from vl_new, so they have to go back through vl_delete.
void RF_OpenSslDeleter::operator()(vl_dib* p) const { vl_delete(p); }

// A wrapper built with owned set to false leaves the certificate alone, which GetSignerName and
// FindByCommonName rely on for borrowed pointers.
CRF_Certificate::~CRF_Certificate() {
  if (owned && certificate) X509_free(certificate);
}

// The serial is written in hexadecimal with whole bytes: 255 gives "FF" and 1 gives "01". A
// missing serial or a failed conversion gives an empty string.
vl_bytestring CRF_Certificate::GetSerialNumber() const {
  const ASN1_INTEGER* serial = certificate ? X509_get0_serialNumber(certificate) : nullptr;
  if (!serial) return vl_bytestring();
  BIGNUM* number = ASN1_INTEGER_to_BN(serial, nullptr);
  if (!number) return vl_bytestring();
  // BN_bn2hex already writes "-" for negative numbers and "0" for zero.
  char* hex = BN_bn2hex(number);
  BN_free(number);
  if (!hex) return vl_bytestring();
  vl_bytestring text(vl_bytestring_view{hex});
  OPENSSL_free(hex);
  return text;
}

vl_widestring CRF_Certificate::GetCommonName() const {
  return certificate ? entry_by_nid(X509_get_subject_name(certificate), NID_commonName) : vl_widestring();
}

vl_widestring CRF_Certificate::GetEmail() const {
  return certificate ? entry_by_nid(X509_get_subject_name(certificate), NID_pkcs9_emailAddress) : vl_widestring();
}

vl_widestring CRF_Certificate::GetIssuerCommonName() const {
  return certificate ? entry_by_nid(X509_get_issuer_name(certificate), NID_commonName) : vl_widestring();
}

QString CRF_Certificate::GetSubjectName() const {
  return certificate ? name_text(X509_get_subject_name(certificate)) : QString();
}

QString CRF_Certificate::GetIssuerName() const {
  return certificate ? name_text(X509_get_issuer_name(certificate)) : QString();
}

vl_widestring CRF_Certificate::GetKeyUsageText() const { return extension_text(certificate, NID_key_usage); }
vl_widestring CRF_Certificate::GetExtendedKeyUsageText() const {
  return extension_text(certificate, NID_ext_key_usage);
}
vl_widestring CRF_Certificate::GetAuthorityInfoAccessText() const {
  return extension_text(certificate, NID_info_access);
}
vl_widestring CRF_Certificate::GetCrlDistributionPointsText() const {
  return extension_text(certificate, NID_crl_distribution_points);
}
vl_bytestring CRF_Certificate::GetSubjectKeyIdText() const {
  return extension_hex(certificate, NID_subject_key_identifier, false);
}
vl_bytestring CRF_Certificate::GetAuthorityKeyIdText() const {
  return extension_hex(certificate, NID_authority_key_identifier, true);
}

// With a null output pointer i2d_X509 allocates the buffer itself, so it is freed here with
// OPENSSL_free. The caller's buffer is cleared only after the encoding succeeded and is otherwise
// left as it was.
bool CRF_Certificate::GetDer(vl_binary_buf& out) const {
  if (!certificate) return false;
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate, &der);
  if (length <= 0) return false;
  out.clear();
  bool ok = out.append_bytes(der, static_cast<uint32_t>(length));
  OPENSSL_free(der);
  return ok;
}

// SHA-1 over the whole DER encoding. The 20 bytes are appended without clearing, so a caller
// wanting the digest alone passes an empty buffer.
bool CRF_Certificate::GetThumbprint(vl_binary_buf& out) const {
  vl_binary_buf der;
  if (!GetDer(der)) return false;
  vl_sha1_context context;
  vl_sha1_init(&context);
  vl_sha1_update(&context, der.data, der.size);
  uint8_t digest[20];
  vl_sha1_finish(&context, digest);
  return out.append_bytes(digest, sizeof digest);
}

// Returns a new ARGB bitmap that the caller must release with vl_delete, or null when the
// extension is missing or its picture is refused. The resolution outputs are optional and are
// written only on success.
vl_dib* CRF_Certificate::GetSealMask(float* dpi_x, float* dpi_y) const {
  X509_EXTENSION* extension = find_extension(certificate, RF_SealMaskNid());
  if (!extension) return nullptr;
  const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
  QByteArray bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value));

  // QBuffer refers to the byte array rather than copying it, so the array must outlive both the
  // buffer and the reader. It is also needed again below for the resolution.
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return nullptr;
  QImageReader reader(&buffer);
  // The format is detected from the content, and anything but PNG or JPEG is turned away before Qt
  // decodes it.
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  if (format != "png" && format != "jpeg") return nullptr;
  // The size comes from the header; a picture whose pixels would pass the
  // bound is refused before anything is decoded.
  const QSize size = reader.size();
  // Four bytes per ARGB pixel: 4000 by 3000 counts as 48,000,000 bytes. The width is widened to 64
  // bits first so that the product cannot overflow an int.
  if (!size.isValid() || size.isEmpty() ||
      static_cast<int64_t>(size.width()) * size.height() * 4 >
          static_cast<int64_t>(RF_SEAL_MASK_ALLOCATION_LIMIT_MB) * 1024 * 1024)
    return nullptr;
  QImage image = reader.read();
  // The bound was checked against the header's size, so a decoded picture of another size is
  // refused.
  if (image.isNull() || image.size() != size) return nullptr;
  // ARGB32 keeps colours unmultiplied by alpha, which the comparison with opaque white and the
  // alpha extraction in GetSealMaskAlpha depend on.
  image = image.convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return nullptr;

  rf_ossl_ptr<vl_dib> dib(vl_new<vl_dib>());
  // The bitmap is created with the QImage's own row length, so that each row can be copied whole.
  if (!dib || !dib->create(image.width(), image.height(), VL_DIB_ARGB, nullptr,
                           static_cast<int32_t>(image.bytesPerLine())))
    return nullptr;
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(dib->get_scanline(y));
    std::memcpy(row, image.constScanLine(y), static_cast<size_t>(image.bytesPerLine()));
    // Only exact opaque white becomes transparent, and it keeps its white colour bits. A nearly
    // white pixel such as 0xFFFEFEFE, common in JPEG, stays opaque.
    for (int x = 0; x < image.width(); ++x)
      if (row[x] == 0xFFFFFFFFu) row[x] = 0x00FFFFFFu;
  }
  double x = 0, y = 0;
  stated_resolution(bytes, &x, &y);
  // Each axis falls back to 300 dpi on its own when the picture states no usable value for it.
  if (dpi_x) *dpi_x = x > 0 ? static_cast<float>(x) : 300.0f;
  if (dpi_y) *dpi_y = y > 0 ? static_cast<float>(y) : 300.0f;
  return dib.release();
}

// Keeps just the alpha byte of every seal pixel: 0x00FFFFFF gives 0 and 0x80FF0000 gives 128.
// Paper white is therefore 0 in the mask. The caller owns the result.
vl_dib* CRF_Certificate::GetSealMaskAlpha() const {
  rf_ossl_ptr<vl_dib> mask(GetSealMask(nullptr, nullptr));
  if (!mask) return nullptr;
  rf_ossl_ptr<vl_dib> alpha(vl_new<vl_dib>());
  if (!alpha || !alpha->create(mask->width, mask->height, VL_DIB_8BPP_MASK)) return nullptr;
  for (int32_t y = 0; y < mask->height; ++y) {
    const auto* source = reinterpret_cast<const uint32_t*>(mask->get_scanline(y));
    uint8_t* target = alpha->get_scanline(y);
    for (int32_t x = 0; x < mask->width; ++x) target[x] = static_cast<uint8_t>(source[x] >> 24);
  }
  return alpha.release();
}

QString CRF_Certificate::GetSignerName(X509* certificate, bool with_email) {
  if (!certificate) return QString();
  CRF_Certificate holder(certificate, false);
  vl_bytestring name = holder.GetCommonName().to_utf8();
  QString text = QString::fromUtf8(name.c_str(), name.get_length());
  if (with_email) {
    vl_bytestring mail = holder.GetEmail().to_utf8();
    text += QStringLiteral(" <") + QString::fromUtf8(mail.c_str(), mail.get_length()) + QLatin1Char('>');
  }
  return text;
}

QString CRF_Certificate::GetChainStatusText(int32_t status) {
  switch (status) {
    case RF_CHAIN_INVALID:
      return QCoreApplication::translate(
          "CRF_Certificate", "This certificate or one of the certificates in the certificate chain is invalid.");
    case RF_CHAIN_NOT_TRUSTED:
      return QCoreApplication::translate(
          "CRF_Certificate",
          "The signer's identity is unknown because it has not been include in your list of trusted identities "
          "and none of its parent certificates is trust identities.");
    case RF_CHAIN_REVOKED:
      return QCoreApplication::translate(
          "CRF_Certificate",
          "Trust for this certificate or one of the certificates in the certificate chain has been revoked.");
    case RF_CHAIN_REVOCATION_UNKNOWN:
      return QCoreApplication::translate("CRF_Certificate",
                                         "The revocation status of the certificate or one of the certificates in "
                                         "the certificate chain is unknown.");
    case RF_CHAIN_NOT_TIME_VALID:
      return QCoreApplication::translate(
          "CRF_Certificate",
          "This certificate or one of the certificates in the certificate chain is not time-valid.");
    // A valid chain also ends here: an empty text means there is nothing to report.
    default:
      return QString();
  }
}

// The match is exact, and the first one in the store's order wins. The pointer is borrowed from
// the store, so a caller that outlives the store needs its own reference. An empty name is refused
// at the start, as it would otherwise match a certificate without a common name.
X509* CRF_TrustStore::FindByCommonName(const vl_widestring& name) const {
  if (!store || name.is_empty()) return nullptr;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
    // The store holds CRLs in the same list, and those have no subject to compare.
    if (X509_OBJECT_get_type(object) != X509_LU_X509) continue;
    X509* certificate = X509_OBJECT_get0_X509(object);
    CRF_Certificate holder(certificate, false);
    if (holder.GetCommonName() == name) return certificate;
  }
  return nullptr;
}

// Returns how many certificates and CRLs the store accepted, counted together; one PEM text may
// hold several of both.
int CRF_TrustStore::AddPemData(const QByteArray& pem) {
  if (!store || pem.isEmpty()) return 0;
  // This BIO reads the caller's bytes in place, without a copy, and is freed before they can go
  // away.
  BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
  if (!bio) return 0;
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  int added = 0;
  for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) ++added;
    if (info->crl && X509_STORE_add_crl(store, info->crl) == 1) ++added;
  }
  // The store takes its own references to what it accepts, so the parsed list can be freed
  // completely.
  if (infos) sk_X509_INFO_pop_free(infos, X509_INFO_free);
  // A damaged block ends the reading; its error is not the caller's.
  ERR_clear_error();
  return added;
}

// Gives the process-wide NID of the seal picture's extension type. The name is looked up first
// because OBJ_create fails for an object that already exists, and call_once keeps two threads from
// registering it together.
int RF_SealMaskNid() {
  static std::once_flag once;
  static int nid = NID_undef;
  std::call_once(once, [] {
    nid = OBJ_sn2nid("mw_seal_mask");
    if (nid == NID_undef) nid = OBJ_create("2.16.840.1.411325.1.2", "mw_seal_mask", "mw_seal_mask");
  });
  return nid;
}

vl_widestring RF_Asn1StringToWide(const ASN1_STRING* text) {
  if (!text) return vl_widestring();
  unsigned char* utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, text);
  // Failure is negative and leaves the pointer null, while an empty string may still have been
  // given a buffer. Freeing covers both, since OPENSSL_free accepts null.
  if (length <= 0) {
    OPENSSL_free(utf8);
    return vl_widestring();
  }
  vl_widestring wide = utf8_to_wide(reinterpret_cast<const char*>(utf8), length);
  OPENSSL_free(utf8);
  return wide;
}

// Parses the text of both ASN.1 time types by hand. Input that cannot be read gives the moment at
// 0 seconds, 1 January 1970 UTC, rather than an error, so callers get a usable value either way.
pdf_datetime RF_Asn1TimeToDateTime(const ASN1_TIME* time) {
  pdf_datetime invalid;
  invalid.set_from_seconds_utc(0);
  if (!time) return invalid;
  const int type = ASN1_STRING_type(time);
  if (type != V_ASN1_UTCTIME && type != V_ASN1_GENERALIZEDTIME) return invalid;
  const char* text = reinterpret_cast<const char*>(ASN1_STRING_get0_data(time));
  const int length = ASN1_STRING_length(time);
  // OpenSSL ends string data with a NUL, so a shorter strlen means a NUL inside the value, and the
  // time is rejected.
  if (!text || length <= 0 || static_cast<int>(std::strlen(text)) != length) return invalid;

  int at = 0;
  // Consumes exactly count digits and checks their range, moving the shared position on. The
  // position is not restored on failure, so callers must give up at once, as all of them do here.
  auto digits = [&](int count, int low, int high, int* out) {
    int value = 0;
    for (int i = 0; i < count; ++i, ++at) {
      if (at >= length || text[at] < '0' || text[at] > '9') return false;
      value = value * 10 + (text[at] - '0');
    }
    *out = value;
    return value >= low && value <= high;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (type == V_ASN1_GENERALIZEDTIME) {
    if (!digits(4, 0, 9999, &year)) return invalid;
  } else {
    if (!digits(2, 0, 99, &year)) return invalid;
    // A two-digit year turns at 50: 49 means 2049 and 50 means 1950.
    year += year < 50 ? 2000 : 1900;
  }
  if (!digits(2, 1, 12, &month) || !digits(2, 1, 31, &day) || !digits(2, 0, 23, &hour) ||
      !digits(2, 0, 59, &minute))
    return invalid;
  // Seconds may be absent, in which case they stay 0. If a digit follows the minutes, though, two
  // valid ones are required.
  if (at < length && text[at] >= '0' && text[at] <= '9' && !digits(2, 0, 59, &second)) return invalid;

  pdf_datetime result;
  if (type == V_ASN1_GENERALIZEDTIME) {
    // Skips fractional seconds, so "20240101120000.5Z" continues at the Z with the fraction
    // dropped. This applies to GeneralizedTime alone; a UTCTime with a fraction matches none of
    // the endings below.
    while (at < length && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.' || text[at] == ','))
      ++at;
    if (at == length) {
      // No zone: the fields are local time.
      std::tm fields{};
      fields.tm_year = year - 1900;
      fields.tm_mon = month - 1;
      fields.tm_mday = day;
      fields.tm_hour = hour;
      fields.tm_min = minute;
      fields.tm_sec = second;
      // A value of -1 lets mktime decide whether daylight saving time applied on that date.
      fields.tm_isdst = -1;
      const std::time_t seconds = std::mktime(&fields);
      if (seconds == static_cast<std::time_t>(-1)) return invalid;
      result.set_from_seconds_utc(static_cast<int64_t>(seconds));
      return result;
    }
  }
  const int64_t seconds = utc_seconds(year, month, day, hour, minute, second);
  // The Z must be the last character, so trailing text makes the time invalid.
  if (at + 1 == length && text[at] == 'Z') {
    result.set_from_seconds_utc(seconds);
    return result;
  }
  // Needs a sign and exactly four digits up to the end. For 12:00 with "+0130" the offset is 3600
  // + 1800 = 5400 seconds, which gives 10:30 UTC.
  if (at + 5 == length && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int offset_hours = 0, offset_minutes = 0;
    if (!digits(2, 0, 12, &offset_hours) || !digits(2, 0, 59, &offset_minutes)) return invalid;
    // The fields are local to the offset: UTC lies the offset behind.
    result.set_from_seconds_utc(seconds - sign * (offset_hours * 3600 + offset_minutes * 60));
    return result;
  }
  return invalid;
}

// Returns one of the RF_CHAIN_ values that GetChainStatusText explains. Each stage runs only if
// the one before left the question open, and the first definite answer is returned. A missing
// store or certificate counts as invalid.
int32_t RF_VerifyCertificateChain(X509_STORE* store, X509* certificate, STACK_OF(X509)* untrusted,
                                  const pdf_datetime* verification_time, bool online_check) {
  if (!store || !certificate) return RF_CHAIN_INVALID;
  rf_ossl_ptr<X509_STORE_CTX> context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store, certificate, untrusted) != 1) return RF_CHAIN_INVALID;
  const int ret = X509_verify_cert(context.get());
  // Zero means the chain was rejected and a negative value that the check itself failed. Both are
  // sorted by the context's error code, and codes not listed count as invalid.
  if (ret <= 0) {
    const int error = X509_STORE_CTX_get_error(context.get());
    qDebug("X509_verify_cert: ret = %d, error_status = %d", ret, error);
    switch (error) {
      // OpenSSL reports this only when the store's flags ask it to check CRLs.
      case X509_V_ERR_UNABLE_TO_GET_CRL:
        return RF_CHAIN_REVOCATION_UNKNOWN;
      case X509_V_ERR_CERT_HAS_EXPIRED:
      case X509_V_ERR_CERT_NOT_YET_VALID:
        return RF_CHAIN_NOT_TIME_VALID;
      case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      case X509_V_ERR_INVALID_CA:
        return RF_CHAIN_NOT_TRUSTED;
      case X509_V_ERR_CERT_REVOKED:
        return RF_CHAIN_REVOKED;
      default:
        return RF_CHAIN_INVALID;
    }
  }
  // Only the signer's own certificate is compared with the given time. The path check above uses
  // the store's time setting, which is the current time by default. A date outside the period
  // yields RF_CHAIN_INVALID, not RF_CHAIN_NOT_TIME_VALID.
  if (verification_time) {
    const pdf_datetime not_before = RF_Asn1TimeToDateTime(X509_get0_notBefore(certificate));
    const pdf_datetime not_after = RF_Asn1TimeToDateTime(X509_get0_notAfter(certificate));
    if (verification_time->is_earlier_than(not_before) || verification_time->is_later_than(not_after))
      return RF_CHAIN_INVALID;
  }

  // Both revocation checks receive this record and the same context, whose verified chain exists
  // only while the context lives.
  RF_RevocationInfo info;
  const int32_t crl = RF_CheckCrl(context.get(), verification_time, &info);
  if (crl == 0) return RF_CHAIN_VALID;
  if (crl == -4) return RF_CHAIN_REVOKED;
  // A source the chain names that could not be consulted leaves the status
  // unknown; a chain that names none is valid, as outside verifiers report it.
  const bool source_unconsulted = info.crl_source_failed || info.ocsp_source_named;
  // Offline, OCSP is never asked, so a chain that merely names a responder is already unknown. One
  // that names no source and had no failed CRL source is valid.
  if (!online_check) return source_unconsulted ? RF_CHAIN_REVOCATION_UNKNOWN : RF_CHAIN_VALID;
  const int32_t ocsp = RF_CheckOcsp(context.get(), verification_time, &info);
  if (ocsp == 0) return RF_CHAIN_VALID;
  if (ocsp == -4) return RF_CHAIN_REVOKED;
  // The flags are read afresh instead of reusing source_unconsulted, because RF_CheckOcsp was also
  // given the record and may have changed it. Any other pair of results, such as -3 with a CRL
  // result of -1, falls through to invalid.
  if (ocsp == -3 && crl == -2) {
    return info.crl_source_failed || info.ocsp_source_named ? RF_CHAIN_REVOCATION_UNKNOWN : RF_CHAIN_VALID;
  }
  return RF_CHAIN_INVALID;
}
