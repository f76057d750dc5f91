// Verifying a signature value: the byte range and contents checks, the
// detached PKCS#7 check and the signer's chain; pdfsig as outside oracle.
#include <gtest/gtest.h>

// Before any Qt header: the writer has a member named like a Qt macro.
#include "engine/pdf/pdf_creator.h"

#include <json/json.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QCryptographicHash>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <ctime>
#include <functional>

#include "engine/pdf/pdf_document.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/crf_modify_record_list.h"
#include "reader/modules/Signature/sg_annot_handler.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_revision_compare.h"
#include "reader/modules/Signature/sg_signature_handler.h"
#include "reader/modules/Signature/sg_verify_result.h"
#include "sg_test_support.h"
#include "tests/support/vl_oracle_tool.h"

using namespace sg_test;

namespace {

// A file that can't be opened gives the same empty array as an empty file, so a caller that joins
// the results into a trust store gets nothing added and no error. The destructor of QFile closes
// the handle.
QByteArray sg_test_read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The registry is built once, by the lambda, on the first call and lives until the process ends,
// so the handlers are registered a single time however many tests run. Callers get a reference to
// that one object, and a handler added to it would stay visible to later tests.
CSG_SignatureHandlerRegistry& Registry() {
  static CSG_SignatureHandlerRegistry registry = [] {
    CSG_SignatureHandlerRegistry r;
    r.RegisterHandlers();
    return r;
  }();
  return registry;
}

// ---- a small PKI made through the OpenSSL API, for dates the CLI cannot set

struct TestCert {
  // Both pointers are owned by this struct. The implicit copy would leave two owners of the same
  // key and certificate and free them twice, so the helpers take it by reference and the rows of
  // the tests hold pointers to it.
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  // Both free functions accept null, so a TestCert that MakeCert never filled is destroyed without
  // harm. X509_set_pubkey takes its own reference to the key, which is why the certificate and the
  // key are each freed here.
  ~TestCert() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// A certificate valid from now + `from` to now + `to` seconds, issued by
// `issuer` (self-signed when null).
void MakeCert(TestCert& out, const char* name, const TestCert* issuer, long from, long to, long serial, bool ca,
              const char* crlUrl = nullptr, const QByteArray& sealPicture = QByteArray()) {
  // Overwrites the pointers without freeing what was there, so `out` must be a freshly declared
  // TestCert.
  out.key = EVP_EC_gen("P-256");
  out.cert = X509_new();
  // The version field counts from zero: 2 means X.509 version 3, the first version that may carry
  // the extensions added below.
  X509_set_version(out.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial);
  // Both limits are offsets in seconds from the moment of the call. With day = 86400, `from` = -30
  // * day and `to` = -day give a certificate that became valid thirty days ago and ran out
  // yesterday, a state no fixed date would keep.
  X509_gmtime_adj(X509_getm_notBefore(out.cert), from);
  X509_gmtime_adj(X509_getm_notAfter(out.cert), to);
  X509_NAME* subject = X509_get_subject_name(out.cert);
  // The lengths of -1 let OpenSSL measure the string and append the entry at the end of the name.
  // The returned subject is a pointer into the certificate, so it needs no free and the entry
  // lands in the certificate at once.
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // The subject has to be filled in before this line, because a self-signed certificate copies it
  // as its issuer. For an issued one the issuer's subject is copied exactly, since chain building
  // finds the parent by that name.
  X509_set_issuer_name(out.cert, issuer ? X509_get_subject_name(issuer->cert) : subject);
  X509_set_pubkey(out.cert, out.key);
  X509V3_CTX context;
  // Extension builders may look at the issuer and the subject through this context, so a
  // self-signed certificate passes itself in both places. No request, no CRL and no flags are
  // involved.
  X509V3_set_ctx(&context, issuer ? issuer->cert : out.cert, out.cert, nullptr, nullptr, 0);
  // X509_add_ext stores a copy at the end of the list (-1), so the local extension is freed right
  // after it. The helper relies on `value` being valid configuration syntax for the given
  // extension.
  auto add = [&](int nid, const char* value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(out.cert, extension, -1);
    X509_EXTENSION_free(extension);
  };
  // The basic constraint is what lets a chain check accept a certificate as an issuer, and cRLSign
  // in the next line lets the same key sign the CRL made by MakeCrlPem. End-entity certificates
  // get neither.
  add(NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  add(NID_key_usage, ca ? "keyCertSign,cRLSign" : "digitalSignature,nonRepudiation");
  if (crlUrl) add(NID_crl_distribution_points, crlUrl);
  // The raw picture bytes become the value of a separate extension under a numeric identifier. It
  // is marked non-critical (the 0 in the create call), because a verifier must refuse a critical
  // extension it doesn't know. The extension copies the identifier and the data, and the
  // certificate copies the extension, so all three locals are freed here.
  if (!sealPicture.isEmpty()) {
    ASN1_OBJECT* oid = OBJ_txt2obj("2.16.840.1.411325.1.2", 1);
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char*>(sealPicture.constData()), sealPicture.size());
    X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, data);
    X509_add_ext(out.cert, extension, -1);
    X509_EXTENSION_free(extension);
    ASN1_OCTET_STRING_free(data);
    ASN1_OBJECT_free(oid);
  }
  // Signing comes last because the signature covers the names, dates, key and extensions set
  // above; a later change to any of them would make the certificate fail its own check. Without an
  // issuer the certificate's own key signs it.
  X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256());
}

// A CRL of `issuer` revoking `serial` at now + `revokedAt` seconds.
std::string MakeCrlPem(const TestCert& issuer, long serial, long revokedAt) {
  // The result is PEM text so that it can be joined to certificates in one trust file. Every
  // object allocated on the way is released before the return, except the revoked entry, which the
  // CRL owns by then.
  X509_CRL* crl = X509_CRL_new();
  // Counted from zero as for certificates: 1 stands for a version 2 CRL.
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.cert));
  // With a null first argument X509_gmtime_adj allocates a new time. The list claims to be an hour
  // old and good for another day, so it is current while a test runs and a verifier has no reason
  // to reject it as stale.
  ASN1_TIME* last = X509_gmtime_adj(nullptr, -3600);
  ASN1_TIME* next = X509_gmtime_adj(nullptr, 86400);
  X509_CRL_set1_lastUpdate(crl, last);
  X509_CRL_set1_nextUpdate(crl, next);
  // The serial number and the date are copied into the entry, so both are freed at the end. The
  // add0 call hands the entry itself to the CRL, and freeing `revoked` separately would release it
  // twice.
  X509_REVOKED* revoked = X509_REVOKED_new();
  ASN1_INTEGER* number = ASN1_INTEGER_new();
  ASN1_INTEGER_set(number, serial);
  X509_REVOKED_set_serialNumber(revoked, number);
  // A negative offset is a revocation that has already happened, a positive one lies ahead: -5 *
  // day puts it five days back, 3600 an hour from now. The chain tests use both to show which
  // point in time the check is made for.
  ASN1_TIME* when = X509_gmtime_adj(nullptr, revokedAt);
  X509_REVOKED_set_revocationDate(revoked, when);
  X509_CRL_add0_revoked(crl, revoked);
  // Entries are sorted by serial number before signing, since reordering them afterwards would
  // change the bytes the signature covers.
  X509_CRL_sort(crl);
  X509_CRL_sign(crl, issuer.key, EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509_CRL(bio, crl);
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating zero. The string is
  // therefore built from pointer and length, and before BIO_free releases the buffer.
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(length));
  BIO_free(bio);
  ASN1_INTEGER_free(number);
  ASN1_TIME_free(when);
  ASN1_TIME_free(last);
  ASN1_TIME_free(next);
  X509_CRL_free(crl);
  return pem;
}

// PEM blocks end with a line break, so the results for several certificates, and for a CRL, can be
// joined with plain string addition and still be read one after another from a single file.
std::string CertPem(const TestCert& c) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, c.cert);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(length));
  BIO_free(bio);
  return pem;
}

// Writes the certificate and key as PEM files for `openssl cms`.
Signer WriteSigner(const TestCert& c, const QString& dir, const QString& name) {
  // The name becomes the file name of both the certificate and the key, so two signers in one
  // directory need different names or the second replaces the first. The returned paths can be
  // given to SignedFileBy like those of the fixture's own signer.
  Signer out;
  out.cert = dir + "/" + name + ".crt";
  out.key = dir + "/" + name + ".key";
  WriteFile(out.cert, CertPem(c));
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher and no password callback are given, so the key is written unencrypted and the
  // openssl command can use it without asking for a passphrase.
  PEM_write_bio_PrivateKey(bio, c.key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  WriteFile(out.key, std::string(data, static_cast<size_t>(length)));
  BIO_free(bio);
  return out;
}

// "D:YYYYMMDDHHmmSSZ" for now + `offset` seconds.
std::string PdfDate(long offset) {
  // The time is taken in UTC, so the fixed offset written at the end is right wherever the test
  // runs. For 10:15:00 UTC on 19 December 2026 the text is D:20261219101500+00'00', 23 characters:
  // two for the prefix, fourteen digits and seven for the offset.
  const time_t at = time(nullptr) + offset;
  struct tm parts;
  gmtime_r(&at, &parts);
  char text[32];
  std::strftime(text, sizeof text, "D:%Y%m%d%H%M%S+00'00'", &parts);
  return text;
}

// Adapts SG_VerifySignature to the signature the verify hook needs. The module and the integer are
// ignored, which is why the tests can call Verify(nullptr, 1) on a signature dictionary and still
// reach the shared registry.
int VerifyWithRegistry(CSG_SignatureDict* dict, IRF_Module*, int) { return SG_VerifySignature(dict, Registry(), false); }

class VerifyTest : public SignatureTest {
 protected:
  // The base class runs first because `home`, `reader` and `module` are used right after it.
  // Without openssl no test signer can be made, so the test is skipped before a handler exists and
  // `handler` stays null. GTEST_SKIP only leaves this function: a derived SetUp goes on and has to
  // ask IsSkipped() itself.
  void SetUp() override {
    SignatureTest::SetUp();
    if (!vl_test::oracle_present("openssl")) GTEST_SKIP();
    ASSERT_TRUE(signer.Make(home->Root()));
    handler = new CSG_EventHandler(reader.get(), module);
    // The handler is entered both with the reader, as one of its document event handlers, and with
    // the module. Code that deletes it early has to undo both entries, as ClearingTest::TearDown
    // does.
    reader->docEventHandlers.append(handler);
    module->handler = handler;
    // The hook is global, not a part of the reader, so TearDown has to clear it again before the
    // reader's objects go away.
    SG_SetVerifyHook(&VerifyWithRegistry);
  }
  void TearDown() override {
    SG_SetVerifyHook(nullptr);
    SignatureTest::TearDown();
  }
  // Makes the fixture's signer the only trusted certificate. The directory is created first
  // because QFile::copy makes none, and copy doesn't replace an existing file, so a store written
  // earlier by TrustPem would stay. Call it before the first verification, as the store is read
  // only once.
  void Trust() {
    QDir().mkpath(home->Root() + "/program/certs");
    QFile::copy(signer.cert, home->Root() + "/program/certs/cacert.pem");
  }
  // A form signed once over its whole file.
  std::string SignedFile(const QStringList& extra = QStringList(), const std::string& subFilter = "adbe.pkcs7.detached") {
    return SignedFileBy(signer, extra, subFilter);
  }
  std::string SignedFileBy(const Signer& by, const QStringList& extra = QStringList(),
                           const std::string& subFilter = "adbe.pkcs7.detached", const std::string& claimedM = "") {
    // The base form is the first revision and the signature section the second. Everything that
    // differs between callers is changed in the section's text before Append, so the offsets and
    // the byte range come out of the final bytes.
    PdfWriter pdf(BaseForm());
    PdfWriter::Section section = SignatureSection(10, 11, "10 0 R");
    auto& value = section.objects[0].second;
    // objects[0] is the signature value, and 19 is the length of the text "adbe.pkcs7.detached"
    // being replaced. The new name may be longer or shorter, because nothing has been laid out
    // yet. Only the label changes here; the message made by Sign stays what `extra` asks for.
    value.replace(value.find("adbe.pkcs7.detached"), 19, subFilter);
    // Replaces the 23 characters of the default date, the same length PdfDate returns. An empty
    // `claimedM` keeps the default.
    if (!claimedM.empty()) value.replace(value.find("D:20261219101500+00'00'"), 23, claimedM);
    pdf.Append(section);
    // The range runs to the end of the last revision, so the whole file is signed. EXPECT is used
    // because a fatal assertion can't appear in a function that returns a value; the caller gets
    // the bytes even after a failure.
    EXPECT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), by, home->Root(), extra));
    return pdf.bytes;
  }
  // Writes the whole store, so one call has to hold everything the test trusts: join the
  // certificates and CRLs first. As with Trust, it must run before the first verification.
  void TrustPem(const std::string& pem) {
    QDir().mkpath(home->Root() + "/program/certs");
    WriteFile(home->Root() + "/program/certs/cacert.pem", pem);
  }
  // Opens the bytes under `name` and returns the verdict for the field in object 10. -1 means the
  // document didn't open and -2 that object 10 isn't listed; `out` is untouched in both cases. The
  // tests expect 0 for valid, 1 for altered or invalid, 3 for a format that isn't verified, 4 for
  // a bad byte range, 5 for permitted changes and 7 for a signer who can't be confirmed.
  int Verify(const std::string& bytes, const QString& name, CSG_SignatureDict** out = nullptr) {
    CRF_Document* document = Open(bytes, name);
    if (!document) return -1;
    CSG_SignatureList* list = handler->GetSignatureList(document);
    CSG_Signature* entry = list ? list->Find(pdf_object::get_dict(document->GetPDFDocument()->get_indirect_object(10))) : nullptr;
    if (!entry) return -2;
    CSG_SignatureDict* dict = entry->GetSignatureDict();
    if (out) *out = dict;
    return dict->Verify(nullptr, 1);
  }
  // Opens the file and verifies signature 10 in it: `status`, with `flags`
  // named as what changed since it was signed (call under
  // ASSERT_NO_FATAL_FAILURE).
  void VerifySignatureTen(const std::string& bytes, const QString& name, int status, uint32_t flags,
                          CRF_Document*& document, CSG_Signature*& entry) {
    document = Open(bytes, name);
    // A fatal assertion leaves this function only, not the calling test. A caller that went on
    // would use a null document or entry, hence the demand to wrap the call.
    ASSERT_NE(document, nullptr);
    CSG_SignatureList* list = handler->GetSignatureList(document);
    entry = list ? list->Find(pdf_object::get_dict(document->GetPDFDocument()->get_indirect_object(10))) : nullptr;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetSignatureDict()->Verify(nullptr, 1), status);
    // Verify fills the result, so its presence is checked after the call and before the flags are
    // read from it.
    ASSERT_NE(entry->GetSignatureDict()->result, nullptr);
    EXPECT_EQ(entry->GetSignatureDict()->result->modificationFlags, flags);
  }
  // pdfsig with an NSS database made here that trusts the test signer.
  std::string Pdfsig(const QString& name) {
    // The database is made on the first call in a test's home directory and reused by the later
    // ones. It trusts the fixture's own signer alone, so "Certificate is Trusted" can be expected
    // only for files signed by that one.
    const QString db = home->Root() + "/nssdb";
    if (!QDir(db).exists()) {
      QDir().mkpath(db);
      sg_test::Run("certutil", {"-N", "-d", "sql:" + db, "--empty-password"});
      sg_test::Run("certutil", {"-A", "-d", "sql:" + db, "-n", "ca", "-t", "CT,C,C", "-i", signer.cert});
    }
    QByteArray out;
    // The exit status is ignored on purpose of the callers' checks: a report on a damaged
    // signature is as useful as one on a good file, and the tests search its text. `name` must be
    // a file that was written before, for example by Verify.
    sg_test::Run("pdfsig", {"-nssdir", "sql:" + db, Path(name)}, &out);
    return out.toStdString();
  }
  // `openssl cms -verify` over the ranges and the signature taken from the
  // file's last value (the signer's chain is not the question here).
  bool CmsVerifies(const std::string& file) {
    // The search runs from the end, so in a file with several signatures the last one written is
    // checked. A range that doesn't start at 0 or lacks one of the three numbers gives false
    // without running openssl.
    const size_t range = file.rfind("/ByteRange [0 ");
    long a = 0, b = 0, c = 0;
    if (range == std::string::npos || std::sscanf(file.c_str() + range, "/ByteRange [0 %ld %ld %ld]", &a, &b, &c) != 3)
      return false;
    const QString dir = home->Root();
    // The signed content is both ranges joined without the gap. For [0 1000 9000 500] that is
    // bytes 0 to 999 followed by the 500 bytes from 9000, 1500 in all.
    WriteFile(dir + "/oracle_ranges.bin", file.substr(0, static_cast<size_t>(a)) + file.substr(static_cast<size_t>(b), static_cast<size_t>(c)));
    // The gap includes the angle brackets, so the hex starts one byte after `a` and is two shorter
    // than the gap. With a = 1000 and b = 9000 it begins at 1001 and has 7998 digits, which is
    // 3999 bytes of DER and padding.
    QByteArray hex = QByteArray::fromStdString(file.substr(static_cast<size_t>(a) + 1, static_cast<size_t>(b - a - 2)));
    QByteArray der = QByteArray::fromHex(hex);
    WriteFile(dir + "/oracle_sig.der", der.toStdString());
    // Trailing zero padding is not part of the DER: openssl reads one object.
    return sg_test::Run("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", dir + "/oracle_sig.der",
                                    "-content", dir + "/oracle_ranges.bin", "-noverify", "-out", dir + "/oracle_out.bin"});
  }
  Signer signer;
  // Null until SetUp has got past the openssl check, and null again in tests that delete the
  // handler themselves.
  CSG_EventHandler* handler = nullptr;
};

// One good file and one with a single changed byte go through the reader and then through two
// outside tools, so a reader that accepted everything or refused everything would disagree with
// them on one of the two.
TEST_F(VerifyTest, AGoodSignatureVerifiesAndAChangedByteDoesNot) {
  Trust();
  const std::string good = SignedFile();
  CSG_SignatureDict* dict = nullptr;
  EXPECT_EQ(Verify(good, "good.pdf", &dict), 0);
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->result->chainStatus, 0);
  EXPECT_EQ(dict->verified, 1);
  EXPECT_FALSE(dict->result->verifiedAt.is_empty());
  EXPECT_EQ(dict->result->GetSummaryText(false).toStdString(), "Signature is VALID, signed by Test Signer <signer@example.test>");
  std::string tampered = good;
  const size_t at = tampered.find("/Producer (test)");
  // "/Producer (" has 11 characters, so this is the first letter of "test". The new letter has the
  // same size, so no offset or length in the file moves and the digest is the only thing that no
  // longer fits.
  tampered[at + 11] = 'T';
  EXPECT_EQ(Verify(tampered, "tampered.pdf", &dict), 1);
  EXPECT_EQ(dict->result->GetModificationText(false),
            QStringLiteral("The document has been altered or corrupted since the Signature was applied."));
  // Both reports are read from the files that the two Verify calls above left on disk, so this
  // block has to come after them. It is skipped where either tool is missing.
  if (vl_test::oracle_present("pdfsig") && vl_test::oracle_present("certutil")) {
    const std::string goodReport = Pdfsig("good.pdf");
    EXPECT_NE(goodReport.find("Signature is Valid"), std::string::npos) << goodReport;
    EXPECT_NE(goodReport.find("Certificate is Trusted"), std::string::npos) << goodReport;
    EXPECT_NE(goodReport.find("Total document signed"), std::string::npos) << goodReport;
    EXPECT_NE(Pdfsig("tampered.pdf").find("Digest Mismatch"), std::string::npos);
  }
  // openssl over the same extracted ranges agrees on the digest.
  EXPECT_TRUE(CmsVerifies(good));
  // The changed letter lies in the information dictionary, outside the gap, so it is part of the
  // content that openssl hashes and its check must fail too.
  EXPECT_FALSE(CmsVerifies(tampered));
}

// Runs the same signing and checking for several key types, paddings and digests. Each row has a
// signer of its own, and each verdict of 0 is confirmed by openssl, so support for an algorithm
// isn't judged by the reader alone.
TEST_F(VerifyTest, SignerKeysAndDigests) {
  const QString dir = home->Root();
  struct Row {
    const char* name;
    QStringList key;    // openssl req -newkey arguments
    QStringList extra;  // openssl cms -sign arguments
    int status;
  };
  const std::vector<Row> rows = {
      {"RSA SHA-256", {"rsa:2048"}, {"-md", "sha256"}, 0},
      {"RSA-PSS SHA-256", {"rsa:2048"}, {"-md", "sha256", "-keyopt", "rsa_padding_mode:pss"}, 0},
      {"RSA-PSS SHA-512", {"rsa:2048"}, {"-md", "sha512", "-keyopt", "rsa_padding_mode:pss"}, 0},
      {"ECDSA P-256 SHA-256", {"ec", "-pkeyopt", "ec_paramgen_curve:P-256"}, {"-md", "sha256"}, 0},
      {"ECDSA P-256 SHA-384", {"ec", "-pkeyopt", "ec_paramgen_curve:P-256"}, {"-md", "sha384"}, 0},
      {"ECDSA P-256 SHA-512", {"ec", "-pkeyopt", "ec_paramgen_curve:P-256"}, {"-md", "sha512"}, 0},
  };
  // Every signer is trusted (the reader reads its store once).
  std::vector<Signer> signers(rows.size());
  std::string trusted;
  for (size_t i = 0; i < rows.size(); ++i) {
    signers[i].cert = dir + QString("/k%1.crt").arg(i);
    signers[i].key = dir + QString("/k%1.key").arg(i);
    // The row's key arguments go directly after -newkey. The ECDSA rows thus become "req -x509
    // -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes ...", while the RSA rows need the size
    // alone.
    ASSERT_TRUE(sg_test::Run("openssl", QStringList{"req", "-x509", "-newkey"} + rows[i].key +
                                            QStringList{"-nodes", "-keyout", signers[i].key, "-out", signers[i].cert,
                                                        "-subj", "/CN=Key Signer", "-days", "30"}));
    // All these certificates are self-signed with the same subject, "Key Signer", so the store
    // holds several under one name. Picking the right one takes more than a comparison of names.
    trusted += sg_test_read(signers[i].cert).toStdString();
  }
  TrustPem(trusted);
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = SignedFileBy(signers[static_cast<size_t>(n)], row.extra);
    CSG_SignatureDict* dict = nullptr;
    // `n` is raised inside this call. The signer for the row is chosen in the line before it and
    // must not be looked up by `n` any later in the loop body.
    EXPECT_EQ(Verify(file, QString("alg%1.pdf").arg(n++), &dict), row.status);
    if (row.status == 0) {
      EXPECT_EQ(dict->result->chainStatus, 0);
      EXPECT_TRUE(CmsVerifies(file));  // the outside verifier agrees
    }
  }
}

// In this kind of signature the message carries the SHA-1 digest of the signed bytes as its
// content, where a detached one carries no content. The test makes both kinds, puts each under the
// other's name, and finally replaces the message by something that isn't signed data.
TEST_F(VerifyTest, Sha1MessagesHaveTheirOwnHandler) {
  Trust();
  // Gives the 20 raw digest bytes of the signed ranges. Sign takes it as its last argument, and
  // together with -nodetach these bytes, not the file's, end up inside the message.
  auto sha1Of = [](const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha1).toStdString();
  };
  // The name is a parameter so that a correct message of this kind can also be written under the
  // detached name, which is the mismatch checked further down.
  auto sha1File = [&](const std::string& subFilter) {
    PdfWriter pdf(BaseForm());
    PdfWriter::Section section = SignatureSection(10, 11, "10 0 R");
    auto& value = section.objects[0].second;
    value.replace(value.find("adbe.pkcs7.detached"), 19, subFilter);
    pdf.Append(section);
    EXPECT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, home->Root(), {"-nodetach", "-md", "sha1"}, sha1Of));
    return pdf.bytes;
  };
  CSG_SignatureDict* dict = nullptr;
  const std::string good = sha1File("adbe.pkcs7.sha1");
  EXPECT_EQ(Verify(good, "sha1.pdf", &dict), 0);
  // A sound SHA-1 signature still gets status 0; its weakness is reported in this separate flag,
  // so a caller that looks at the status alone won't notice it.
  EXPECT_TRUE(dict->result->weakDigest);
  EXPECT_EQ(dict->result->chainStatus, 0);
  std::string tampered = good;
  tampered[tampered.find("/Producer (test)") + 11] = 'T';
  EXPECT_EQ(Verify(tampered, "sha1_tampered.pdf", &dict), 1);
  // Each handler takes its own kind only.
  EXPECT_EQ(Verify(sha1File("adbe.pkcs7.detached"), "sha1_as_detached.pdf", &dict), 1);
  // Both mismatches give 1 and not 3: each name belongs to a known handler, which then refuses a
  // message built the other way. Status 3 is kept for names that no handler takes.
  EXPECT_EQ(Verify(SignedFile({}, "adbe.pkcs7.sha1"), "detached_as_sha1.pdf", &dict), 1);
  CSG_AdobePPKLiteHandler detached;
  CSG_SHA1Handler sha1;
  EXPECT_FALSE(detached.SupportsSubFilter("adbe.pkcs7.sha1"));
  EXPECT_FALSE(sha1.SupportsSubFilter("adbe.pkcs7.detached"));
  EXPECT_TRUE(sha1.SupportsSubFilter("adbe.pkcs7.sha1"));
  // An enveloped message where signed data belongs.
  ASSERT_TRUE(sg_test::Run("openssl", {"cms", "-encrypt", "-binary", "-outform", "DER", "-in", signer.cert, "-out",
                                       home->Root() + "/env.der", signer.cert}));
  const QByteArray enveloped = sg_test_read(home->Root() + "/env.der").toHex().toUpper();
  for (const std::string& subFilter : {std::string("adbe.pkcs7.detached"), std::string("adbe.pkcs7.sha1")}) {
    std::string bytes = SignedFile({}, subFilter);
    // "/Contents <" has 11 characters, so `open` is the first hex digit. Searching from the end
    // finds the value that was just signed.
    const size_t open = bytes.rfind("/Contents <") + 11;
    bytes.replace(open, static_cast<size_t>(enveloped.size()), enveloped.constData());
    // The rest of the gap is overwritten with zeros up to the closing bracket, so no tail of the
    // old signature stays behind the new message. This keeps the file's length and byte range,
    // provided the new hex is no longer than the gap.
    std::fill(bytes.begin() + static_cast<long>(open) + enveloped.size(), bytes.begin() + static_cast<long>(bytes.find('>', open)),
              '0');
    EXPECT_EQ(Verify(bytes, QString("env_%1.pdf").arg(subFilter.c_str()), &dict), 1) << subFilter;
    EXPECT_EQ(dict->result->GetSignerName(false), QString()) << subFilter;
  }
}

// Each row puts a claimed signing date into the file that would look favourable if it were
// believed. The expected results show that the chain is judged at the time of the check and that
// this unsigned date has no say.
TEST_F(VerifyTest, TheSignersChainIsCheckedAtTheVerificationTime) {
  const QString dir = home->Root();
  const long day = 86400;
  TestCert ca, revoked, expired, direct, good, stranger;
  MakeCert(ca, "Test CA", nullptr, -30 * day, 365 * day, 1, true);
  // Serial 2 matters: the CRL below revokes that number, while the good signer of the same CA has
  // serial 3 and stays unaffected.
  MakeCert(revoked, "Revoked Signer", &ca, -10 * day, 30 * day, 2, false);
  MakeCert(good, "Good Signer", &ca, -10 * day, 30 * day, 3, false);
  MakeCert(expired, "Expired Signer", nullptr, -30 * day, -day, 4, false);
  MakeCert(stranger, "Untrusted CA", nullptr, -30 * day, 365 * day, 5, true);
  // Trusted itself; its issuer is not, and its CRL source is a closed port.
  MakeCert(direct, "Direct Signer", &stranger, -10 * day, 30 * day, 6, false, "URI:http://127.0.0.1:1/none.crl");
  // The CA vouches for the revoked and the good signer, so neither is listed. The expired and the
  // direct signer are listed themselves. The issuer of the direct one is left out, so only the
  // signer's own entry can make it trusted.
  TrustPem(CertPem(ca) + MakeCrlPem(ca, 2, -5 * day) + CertPem(expired) + CertPem(direct));
  struct Row {
    const char* name;
    const TestCert* cert;
    long claimedM;  // the file's unsigned "M", relative to now
    int status, chain;
  };
  // In the first row the key was revoked 5 days ago and the file claims to be signed 8 days ago; a
  // check at the claimed date would pass, yet -3 is expected. In the second, -20 days lies inside
  // the validity from -30 to -1 days, and the result is still -5 for an expired certificate. Both
  // lead to status 7.
  const std::vector<Row> rows = {
      {"revoked since, M claims before", &revoked, -8 * day, 7, -3},
      {"trusted itself but expired, M inside its dates", &expired, -20 * day, 7, -5},
      {"trusted itself: no issuer, no revocation check", &direct, -day, 0, 0},
      {"issued by the trusted CA", &good, -day, 0, 0},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Uses `n` before the Verify call below raises it, so the files c0, c1 and so on match
    // chain0.pdf, chain1.pdf of the same row.
    const Signer by = WriteSigner(*row.cert, dir, QString("c%1").arg(n));
    CSG_SignatureDict* dict = nullptr;
    EXPECT_EQ(Verify(SignedFileBy(by, {}, "adbe.pkcs7.detached", PdfDate(row.claimedM)), QString("chain%1.pdf").arg(n++),
                     &dict),
              row.status);
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->result->chainStatus, row.chain);
  }
}

TEST_F(VerifyTest, ARangeEndingAtAnEarlierEofOfItsRevisionIsAltered) {
  // The signed bytes stop at a "%%EOF" comment inside the signature's own
  // revision; the object after it, the cross-reference data and the trailer
  // are outside the signature. The digest matches, so only the range's end
  // tells the forgery apart.
  Trust();
  PdfWriter pdf(BaseForm());
  PdfWriter::Section section = SignatureSection(10, 11, "10 0 R");
  // In PDF syntax a percent sign starts a comment up to the end of the line. Object 12 therefore
  // parses as the plain dictionary after it, while a search for the marker finds an end of file in
  // the middle of the revision.
  section.objects.push_back({12, "%%EOF\n<< /Forged true >>"});
  pdf.Append(section);
  const size_t fake = pdf.bytes.find("%%EOF\n<< /Forged");
  ASSERT_NE(fake, std::string::npos);
  // "%%EOF" and its line break are 6 bytes, so the range ends exactly where a real revision could
  // end. Sign is given this position in place of the revision's true end.
  const long fakeEnd = static_cast<long>(fake + 6);
  ASSERT_TRUE(Sign(pdf.bytes, fakeEnd, signer, home->Root()));
  CSG_SignatureDict* dict = nullptr;
  EXPECT_EQ(Verify(pdf.bytes, "forged.pdf", &dict), 1);
}

TEST_F(VerifyTest, AnUntrustedSignerIsUnknownAndATamperedFileInvalid) {
  CSG_SignatureDict* dict = nullptr;
  const std::string good = SignedFile();
  // Trust isn't called, so the signature is intact and the signer alone is the problem: status 7
  // with chain status -2.
  EXPECT_EQ(Verify(good, "untrusted.pdf", &dict), 7);
  EXPECT_EQ(dict->result->chainStatus, -2);
  EXPECT_EQ(dict->result->GetSummaryText(false).toStdString(), "Signature validity is UNKNOWN");
  // Altered after signing, by an untrusted signer: the alteration is what the user hears.
  PdfWriter::Section later;
  // Rewrites the information dictionary and the page, whose MediaBox becomes 300 by 300. Both are
  // changes to signed content that no form filling explains.
  later.objects = {{5, "<< /Producer (forged) >>"}, {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"}};
  std::string tampered = good;
  {
    PdfWriter pdf(BaseForm());
    pdf.Append(SignatureSection(10, 11, "10 0 R"));
    ASSERT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, home->Root()));
    pdf.Append(later);
    tampered = pdf.bytes;
  }
  // Two things are wrong with this file, and the verdict is 1, not 7: an alteration outranks the
  // missing trust, also in the summary text.
  EXPECT_EQ(Verify(tampered, "untrusted_tampered.pdf", &dict), 1);
  EXPECT_EQ(dict->result->GetSummaryText(false).toStdString(), "Signature is INVALID");
  EXPECT_EQ(dict->result->GetModificationText(false),
            QStringLiteral("The document has been altered or corrupted since the Signature was applied."));
}

TEST_F(VerifyTest, DocMdpLevelFollowsReferencesAndClamps) {
  // `reference` is pasted into the signature value, `level` is what must be read back. The rules
  // behind the rows: no DocMDP reference means 3, one without a usable P means 2, values are
  // clamped to 1 to 3 (0 and -1 become 1, 4 and 7 become 3), FieldMDP entries don't count, and a
  // Reference that isn't an array is ignored.
  struct Row {
    const char* reference;
    int level;
  } rows[] = {
      {"", 3},
      {"/Reference [<< /TransformMethod /DocMDP >>]", 2},
      {"/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 2 >> >>]", 2},
      {"/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 3 >> >>]", 3},
      {"/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 0 >> >>]", 1},
      {"/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 7 >> >>]", 3},
      {"/Reference [<< /TransformMethod /FieldMDP /TransformParams << /P 1 >> >>]", 3},
      {"/Reference [<< /TransformMethod /FieldMDP >> << /TransformMethod /DocMDP /TransformParams << /P 1 >> >>]", 1},
      {"/Reference [8 0 R]", 1},
      {"/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 1 >> >>]", 1},
      {"/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 4 >> >>]", 3},
      {"/Reference [<< /TransformMethod /DocMDP /TransformParams << /P -1 >> >>]", 1},
      // The smaller level wins, whichever reference comes first.
      {"/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 2 >> >> << /TransformMethod /DocMDP "
       "/TransformParams << /P 3 >> >>]",
       2},
      {"/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 3 >> >> << /TransformMethod /DocMDP "
       "/TransformParams << /P 2 >> >>]",
       2},
      {"/Reference << /TransformMethod /DocMDP /TransformParams << /P 1 >> >>", 3},
  };
  for (const Row& row : rows) {
    // The smallest file that parses: a catalog, an empty page tree, the indirect reference object
    // that one row points to, and the signature value. No field and no real signature are needed,
    // because the level is read from the dictionary alone.
    PdfWriter::Section only;
    only.objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                    {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                    {8, "<< /TransformMethod /DocMDP /TransformParams << /P 1 >> >>"},
                    {9, SignatureValue(row.reference)}};
    PdfWriter pdf(only, 0);
    pdf_parser* parser = vl_new<pdf_parser>();
    auto* reader = vl_new<vl_memory_streamreader>(reinterpret_cast<const uint8_t*>(pdf.bytes.data()),
                                                  static_cast<int32_t>(pdf.bytes.size()), false);
    // The parser reads from `pdf.bytes`, so the writer has to stay alive for as long as the parser
    // is in use. Both belong to one pass of the loop.
    ASSERT_EQ(parser->start_parse(reader), pdf_parse_success) << row.reference;
    const pdf_object_dictionary* value = pdf_object::get_dict(parser->get_document()->get_indirect_object(9));
    EXPECT_EQ(GetDocMDPPermissions(value), row.level) << row.reference;
    // `value` belongs to the parser's document and is of no use after this, so the level is
    // compared before the parser is closed and deleted.
    parser->close_parser(false);
    vl_delete(parser);
  }
}

TEST_F(VerifyTest, DigestsOfEveryStrengthAndMd5Refused) {
  CSG_SignatureDict* dict = nullptr;
  Trust();
  // MD5 is refused outright with status 1 although the signature itself fits. SHA-1 is accepted
  // but flagged, and the SHA-512 file, checked last, shows that the flag isn't simply set for
  // every signature.
  EXPECT_EQ(Verify(SignedFile({"-md", "md5"}), "md5.pdf", &dict), 1);
  EXPECT_EQ(Verify(SignedFile({"-md", "sha1"}), "sha1.pdf", &dict), 0);
  EXPECT_TRUE(dict->result->weakDigest);
  EXPECT_EQ(Verify(SignedFile({"-md", "sha512"}), "sha512.pdf", &dict), 0);
  EXPECT_FALSE(dict->result->weakDigest);
}

TEST_F(VerifyTest, UnknownSubFiltersAreNeverVerified) {
  Trust();
  for (const char* subFilter : {"x.y", "Default", "ETSI.CAdES.detached", "ETSI.RFC3161", "adbe.x509.rsa_sha1"}) {
    CSG_SignatureDict* dict = nullptr;
    // The message inside is a correct detached one by a trusted signer; only the name written into
    // SubFilter differs. The result 3 thus comes from the name alone, before the question of
    // validity.
    EXPECT_EQ(Verify(SignedFile({}, subFilter), QString("sf_%1.pdf").arg(subFilter), &dict), 3) << subFilter;
    EXPECT_EQ(dict->result->verifiedAt, Wide("Never"));
    // `verified` stays 0 and the time reads "Never", so a format that can't be checked leaves the
    // same trace as a signature nobody has looked at.
    EXPECT_EQ(dict->verified, 0);
    // The verdict names the format.
    EXPECT_EQ(dict->result->GetFormatText(),
              QString("This signature's format (%1) is not verified by this program.").arg(subFilter));
  }
  // A verdict of a known format names none.
  CSG_VerifyResult known;
  // The text depends on the status as well as on the stored name: with status 1 it stays empty
  // even though unverifiedFormat is filled.
  known.status = 1;
  known.unverifiedFormat = vl_bytestring(vl_bytestring_view("x.y"));
  EXPECT_TRUE(known.GetFormatText().isEmpty());
}

// Starts from one good file and damages the byte range, then the signature bytes, then the end of
// the file. The edits to the range and the signature keep the file's length, so each result can be
// put down to the one value that was changed.
TEST_F(VerifyTest, ByteRangesAndContentsAreCheckedAgainstTheFile) {
  Trust();
  const std::string good = SignedFile();
  const size_t range = good.find("/ByteRange [0 ");
  const size_t close = good.find(']', range);
  long a = 0, b = 0, c = 0;
  // `a` is the length of the first range, `b` the start and `c` the length of the second. The
  // cases below are built from these numbers, so they differ from the correct range in exactly one
  // respect.
  ASSERT_EQ(std::sscanf(good.c_str() + range, "/ByteRange [0 %ld %ld %ld]", &a, &b, &c), 3);
  // Writes a new entry over the old one, from the key to its closing bracket, and fills up with
  // spaces so that no later byte moves. A text must be at least one character shorter than that
  // stretch: resize would cut a longer one, and the last character becomes a space in any case.
  auto withRange = [&](const std::string& text) {
    std::string bytes = good;
    std::string padded = text;
    padded.resize(close + 1 - range, ' ');
    padded.back() = ' ';
    bytes.replace(range, close + 1 - range, padded);
    return bytes;
  };
  char buffer[128];
  struct Case {
    std::string name, range;
    int status;
  };
  std::vector<Case> cases;
  // The first range ends 10 bytes early, so the gap would hold ten bytes of ordinary file content
  // besides the signature, and those bytes would be covered by nothing.
  std::snprintf(buffer, sizeof buffer, "/ByteRange [0 %ld %ld %ld]", a - 10, b, c);
  cases.push_back({"wrapped: the gap holds more", buffer, 4});
  std::snprintf(buffer, sizeof buffer, "/ByteRange [0 %ld %ld %ld]", a, b, c + 100000);
  cases.push_back({"past the end", buffer, 4});
  std::snprintf(buffer, sizeof buffer, "/ByteRange [0 %ld -5 %ld]", a, c);
  cases.push_back({"negative", buffer, 4});
  // 2147483647 is the largest signed 32-bit number, so adding the start `b` to it goes over in
  // 32-bit arithmetic. A check has to refuse it without relying on that sum.
  std::snprintf(buffer, sizeof buffer, "/ByteRange [0 %ld %ld 2147483647]", a, b);
  cases.push_back({"overflowing", buffer, 4});
  // The first length is shortened by the same 5 bytes, so the range still ends at the gap. Only
  // the uncovered start of the file is wrong.
  std::snprintf(buffer, sizeof buffer, "/ByteRange [5 %ld %ld %ld]", a - 5, b, c);
  cases.push_back({"not at 0", buffer, 4});
  // The additional pair 0 0 covers nothing and does no damage to the digest; the number of entries
  // is the sole reason for the refusal.
  std::snprintf(buffer, sizeof buffer, "/ByteRange [0 %ld %ld %ld 0 0]", a, b, c);
  cases.push_back({"three pairs", buffer, 4});
  cases.push_back({"no ByteRange array", "/ByteRangX [0 1 2 3]", 4});
  // Hostile ranges: a sum past 2^63, a nested entry, a range that stops
  // short of the file's end.
  std::snprintf(buffer, sizeof buffer, "/ByteRange [0 %ld 9223372036854775807 %ld]", a, c);
  cases.push_back({"2^63 overflow", buffer, 4});
  std::snprintf(buffer, sizeof buffer, "/ByteRange [0 %ld [%ld] %ld]", a, b, c);
  cases.push_back({"nested entry", buffer, 4});
  // Ends 7 bytes before the end of the file, inside the signed revision's tail, so the last bytes
  // would lie outside the signature.
  std::snprintf(buffer, sizeof buffer, "/ByteRange [0 %ld %ld %ld]", a, b, c - 7);
  cases.push_back({"shorter than the file", buffer, 4});
  int n = 0;
  // Whatever is wrong with the value, nobody is named as its signer.
  auto nobodyNamed = [](CSG_SignatureDict* dict) {
    ASSERT_NE(dict, nullptr);
    ASSERT_NE(dict->result, nullptr);
    EXPECT_EQ(dict->result->GetSummaryText(false), QStringLiteral("Signature is INVALID"));
    EXPECT_EQ(dict->result->GetIdentityText(), QStringLiteral("The Signer's identity is unknown."));
    EXPECT_EQ(dict->result->GetIdentityDetail(nullptr, false), QStringLiteral("The Signer's identity is unknown."));
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::string bytes = withRange(row.range);
    if (row.name == "no ByteRange array") {
      // Keep the value signed-looking to the list: a second, bogus ByteRange elsewhere is not read.
      bytes = good;
      // The two names have 10 characters each, so only the key changes. The text from withRange is
      // dropped for this case, and the original numbers stay in place under the other name.
      bytes.replace(range, 10, "/ByteRangX");
    }
    CSG_SignatureDict* dict = nullptr;
    const int status = Verify(bytes, QString("range%1.pdf").arg(n++), &dict);
    if (row.name == "no ByteRange array") {
      // Here Verify may also return -2, when the list doesn't take the field for a signed one.
      // Anything but 0 is right, and no result may exist, so nobodyNamed isn't called.
      EXPECT_NE(status, 0);  // not signed-looking: never verified as valid
    } else {
      EXPECT_EQ(status, row.status);
      nobodyNamed(dict);
    }
  }
  // Hostile signature values in the gap: DER nested past any depth a
  // signature has, and a length of 4 GiB; each in place of the signature.
  const size_t gap = good.find("/Contents <", range) + 11;
  const size_t gapEnd = good.find('>', gap);
  // The loop adds four digits while the text stays below 600, which stops at 596 digits, or 149
  // opened sequences inside one another. None of them is ever closed.
  std::string nested;
  while (nested.size() + 4 < 600) nested += "3080";
  const std::vector<std::pair<std::string, std::string>> values = {{"nested DER", nested},
                                                                   {"huge length", "3084FFFFFFF0020101"}};
  for (const auto& [name, hex] : values) {
    SCOPED_TRACE(name);
    std::string bytes = good;
    std::string filled = hex;
    // The rest of the gap is padded with zeros like a real signature, so the length of the file
    // and the byte range remain correct and the parser of the message is what gets tested.
    filled.resize(gapEnd - gap, '0');
    bytes.replace(gap, gapEnd - gap, filled);
    CSG_SignatureDict* dict = nullptr;
    const int status = Verify(bytes, QString("value%1.pdf").arg(n++), &dict);
    // Two verdicts are accepted, because the value may be refused while the gap is checked or
    // later when the message is read. What counts is that it comes back with a verdict and without
    // a signer's name.
    EXPECT_TRUE(status == 1 || status == 4) << status;
    nobodyNamed(dict);
  }
  // The gap's hex differs from this value's "Contents".
  std::string other = good;
  const size_t hex = other.find("/Contents <", range) + 11;
  // Swaps the first hex digit for another valid one, so the entry is still proper hexadecimal but
  // the message no longer begins as it should.
  other[hex] = other[hex] == '3' ? '4' : '3';
  EXPECT_NE(Verify(other, "otherhex.pdf"), 0);
  // Objects appended after the signed revision are not judged as unchanged.
  std::string appended = good + "12 0 obj\n(x)\nendobj\n";
  EXPECT_NE(Verify(appended, "appended.pdf"), 0);
}

// ---- changes after signing, one fixture per row

TEST_F(VerifyTest, ChangesAfterSigningAreJudgedDefaultDeny) {
  // Each row signs the same base file, lets `change` add something after the signed revision and
  // compares the verdict with the expected one. The signature always fits its bytes, so the
  // results come from comparing the signed revision with the current one. A change that no rule
  // allows must end in status 1.
  Trust();
  const bool haveQpdf = vl_test::oracle_present("qpdf");
  // `reference` carries the limits set by the signature, DocMDP or FieldMDP, and `flags` says what
  // kind of change is reported. A permitted change has status 5, a forbidden one 1; the same
  // change may appear with both, depending on `reference`.
  struct Row {
    const char* name;
    std::string reference;  // in the signature value
    std::function<void(PdfWriter&)> change;
    int status;
    // Bits as the rows use them: 0x01 a field filled, 0x02 an annotation added, 0x04 a field's
    // attributes or the set of fields changed, 0x08 a signature added, 0x10 other content changed,
    // 0x20 a signature cleared, 0x40 an attachment changed. They add up: 0x18 is a later signature
    // together with a change of other content.
    uint32_t flags;
  };
  const std::string widget = " /Type /Annot /Subtype /Widget /Rect [0 0 50 20] /P 3 0 R";
  // Writes object 6 again with a value and a normal appearance in the new object 20. Nothing else
  // is touched, which makes it the plain case that the locks and levels are tried against.
  auto fill = [widget](PdfWriter& pdf) {
    PdfWriter::Section s;
    s.objects = {{20, "<< /Type /XObject /Subtype /Form /BBox [0 0 50 20] /Length 3 >>\nstream\nq Q\nendstream"},
                 {6, "<< /FT /Tx /T (name) /V (Ann) /AP << /N 20 0 R >>" + widget + " >>"}};
    pdf.Append(s);
  };
  const std::string lockName =
      "/Reference [<< /TransformMethod /FieldMDP /TransformParams << /Action /Include /Fields [(name)] >> >>]";
  auto docmdp = [](int p) {
    return "/Reference [<< /TransformMethod /DocMDP /TransformParams << /P " + std::to_string(p) + " >> >>]";
  };
  // Turns a list of objects into a change for a row. The returned function holds its own copy of
  // the list, since it runs long after the braces in the table are gone.
  auto section = [](std::vector<std::pair<int, std::string>> objects) {
    return [objects](PdfWriter& pdf) {
      PdfWriter::Section s;
      s.objects = objects;
      pdf.Append(s);
    };
  };
  // The signed catalog and the changed ones come from the same text, so a row that passes an extra
  // entry differs from the signed revision in that entry and in nothing else.
  auto catalog = [](const std::string& extra) {
    return "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /Names << /EmbeddedFiles 40 0 R >> /Metadata 52 0 R" + extra +
           " >>";
  };
  // A save after a fill also rewrites the field states and the XMP packet.
  auto fillWithAudit = [widget](PdfWriter& pdf) {
    PdfWriter::Section s;
    s.objects = {{20, "<< /Type /XObject /Subtype /Form /BBox [0 0 50 20] /Length 3 >>\nstream\nq Q\nendstream"},
                 {6, "<< /FT /Tx /T (name) /V (Ann) /AP << /N 20 0 R >>" + widget + " >>"},
                 {51, "<< /b068931cc450442b63f5b3d276ea4297 << /Name (name) /Value (Ann) >> >>"},
                 {52, "<< /Type /Metadata /Subtype /XML /Length 4 >>\nstream\n<y/>\nendstream"}};
    pdf.Append(s);
  };
  const auto addNote =
      section({{30, "<< /Type /Annot /Subtype /FreeText /Rect [10 10 100 40] /Contents (note) /DA (/Helv 12 Tf 0 g) >>"},
               {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Annots [6 0 R 30 0 R] >>"}});
  // Gives the empty signature field 12 a value. The value holds no real message: what is judged is
  // the change to the older signature's document, not the validity of this one.
  const auto signSecond =
      section({{13, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Contents <00> >>"},
               {12, "<< /FT /Sig /T (second) /V 13 0 R" + widget + " >>"}});
  // The older signature's field loses its value, whose object is freed.
  auto clearOlder = [widget](PdfWriter& pdf) {
    PdfWriter::Section s;
    s.objects = {{15, "<< /FT /Sig /T (older)" + widget + " >>"}};
    // Marks object 16 as free in the new cross-reference section. Removing V from the field in
    // object 15 alone would leave the old value in place as an unused object.
    s.extra = {{16, {0, 'f'}}};
    pdf.Append(s);
  };
  // Another program signs after the signed revision: a new signature value,
  // its widget on the page alone, its appearance drawing with the shared
  // resources, whose font dictionary gets `added` after "/F1", and "/F1"
  // naming `first` (empty: dropped).
  auto laterSignature = [](const std::string& added, const std::string& first = "9 0 R") {
    // Both arguments are captured by value for the same reason as in `section`. With `first` empty
    // the F1 entry disappears, so one helper covers adding, changing and dropping a font.
    return [added, first](PdfWriter& pdf) {
      PdfWriter::Section s;
      s.objects = {
          {70, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
          {8, "<< /Font <<" + (first.empty() ? std::string() : " /F1 " + first) + added +
                  " >> /ProcSet [/PDF /Text] >>"},
          {71, "<< /Type /XObject /Subtype /Form /BBox [0 0 0 0] /Resources 8 0 R /Length 0 >>\nstream\n\nendstream"},
          {73, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Contents <00> >>"},
          {72, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (approval) /V 73 0 R /Rect [0 0 0 0] /F 132 /P 3 0 R "
               "/AP << /N 71 0 R >> >>"},
          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Annots [6 0 R 72 0 R] "
              "/Resources 8 0 R >>"}};
      pdf.Append(s);
    };
  };
  // A new field added to the form's field list and to the page.
  auto addField = [widget](const std::string& keys) {
    return [keys, widget](PdfWriter& pdf) {
      PdfWriter::Section s;
      // A signature field needs a value to point to, so object 73 is added when the keys speak of
      // one. For a text field the same helper writes the field, the page and the form without it.
      if (keys.find("/Sig") != std::string::npos)
        s.objects.push_back({73, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Contents <00> >>"});
      s.objects.insert(s.objects.end(), {
          {74, "<< " + keys + widget + " >>"},
          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Annots [6 0 R 74 0 R] >>"},
          {4, "<< /Fields [6 0 R 10 0 R 12 0 R 15 0 R 74 0 R] /SigFlags 3 >>"}});
      pdf.Append(s);
    };
  };
  const std::string lockOlder =
      "/Reference [<< /TransformMethod /FieldMDP /TransformParams << /Action /Include /Fields [(older)] >> >>]";
  // Many rows come in pairs with one difference, such as P 2 against P 1 or a locked field against
  // an open one. Keep both halves when changing a rule: one shows that the change is allowed, the
  // other that the limit still holds.
  const std::vector<Row> rows = {
      {"nothing after signing", "", [](PdfWriter&) {}, 0, 0},
      {"fill an unlocked field", "", fill, 5, 0x01},
      {"fill a locked field", lockName, fill, 1, 0x01},
      {"fill under DocMDP P 1", docmdp(1), fill, 1, 0x01},
      {"fill under DocMDP P 2", docmdp(2), fill, 5, 0x01},
      {"fill saved with its field states and a new XMP packet", "", fillWithAudit, 5, 0x01},
      {"fill with audit entries of a locked field", lockName, fillWithAudit, 1, 0x01},
      {"information dictionary that a page draws with rewritten", "",
       section({{5, "<< /Producer (test) /FieldStates 51 0 R /CA 0 >>"}}), 1, 0x10},
      {"field states that a page draws with rewritten", "",
       section({{51, "<< /CA 0 >>"}}), 1, 0x10},
      {"page content rewritten under its number",
       "",
       [](PdfWriter& pdf) {
         // Object 7 is the content stream of the first page. Its number and the page stay the
         // same, so only a comparison of the stream's own data shows that the page now draws
         // something else.
         PdfWriter::Section s;
         s.objects = {{7, "<< /Length 7 >>\nstream\n0 0 m S\nendstream"}};
         pdf.Append(s);
       },
       1, 0x10},
      {"field renamed",
       "",
       [widget](PdfWriter& pdf) {
         // The field keeps its number and widget but takes another name, which locks refer to. It
         // is reported as a change of attributes, not as a fill.
         PdfWriter::Section s;
         s.objects = {{6, "<< /FT /Tx /T (other)" + widget + " >>"}};
         pdf.Append(s);
       },
       1, 0x04},
      {"SigFlags changed",
       "",
       [](PdfWriter& pdf) {
         // SigFlags goes from 3 to 1 and an empty resource dictionary is added. The update counts
         // as a permitted one and no kind of change is named, hence 5 with flags 0.
         PdfWriter::Section s;
         s.objects = {{4, "<< /Fields [6 0 R 10 0 R 12 0 R 15 0 R] /SigFlags 1 /DR << /Font << >> >> >>"}};
         pdf.Append(s);
       },
       5, 0},
      // The signed form's other fields are asked about only here: the
      // dropped one is still named and reported as removed.
      {"field dropped from Fields", "", section({{4, "<< /Fields [6 0 R 10 0 R 15 0 R] /SigFlags 3 >>"}}), 1, 0x04},
      {"NeedAppearances changed", "", section({{4, "<< /Fields [6 0 R 10 0 R 12 0 R 15 0 R] /SigFlags 3 /NeedAppearances true >>"}}), 1, 0x10},
      {"free-text annotation added, no certification", "", addNote, 5, 0x02},
      {"free-text annotation added under P 3", docmdp(3), addNote, 5, 0x02},
      {"free-text annotation added under P 2", docmdp(2), addNote, 1, 0x02},
      {"page Resources XObject swapped", "",
       section({{31, "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] /Length 3 >>\nstream\nq Q\nendstream"},
                {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Annots [6 0 R] "
                    "/Resources << /XObject << /X 31 0 R >> >> >>"}}),
       1, 0x10},
      {"page removed from Kids", "", section({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}}), 1, 0x10},
      {"catalog OpenAction added", "",
       section({{32, "<< /S /JavaScript /JS (app.alert(1)) >>"}, {1, catalog(" /OpenAction 32 0 R")}}), 1, 0x10},
      {"catalog Names JavaScript added", "",
       section({{32, "<< /S /JavaScript /JS (app.alert(1)) >>"},
                {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /Names << /EmbeddedFiles 40 0 R "
                    "/JavaScript << /Names [(a) 32 0 R] >> >> >>"}}),
       1, 0x10},
      {"locked field's widget AP replaced, V kept", lockName,
       section({{20, "<< /Type /XObject /Subtype /Form /BBox [0 0 50 20] /Length 3 >>\nstream\n0 g\nendstream"},
                {6, "<< /FT /Tx /T (name) /AP << /N 20 0 R >>" + widget + " >>"}}),
       1, 0x04},  // a new look over the signed value is no fill: a change of the field's attributes
      {"DocMDP P 1 as an indirect Reference element", "/Reference [33 0 R]", fill, 1, 0x01},
      {"attachment data changed, file specification untouched", "",
       section({{42, "<< /Type /EmbeddedFile /Length 5 >>\nstream\nforge\nendstream"}}), 1, 0x40},
      {"second signature on the empty field under P 2", docmdp(2), signSecond, 5, 0x08},
      {"second signature on the empty field under P 1", docmdp(1), signSecond, 1, 0x0C},
      {"clearing an older signature, no certification", "", clearOlder, 5, 0x20},
      {"clearing a locked signature field", lockOlder, clearOlder, 1, 0x20},
      {"a field's value kept in a stream of its own rewritten", "",
       section({{60, "<< /Length 3 >>\nstream\nBob\nendstream"}}), 5, 0x01},
      {"a locked field's value kept in a stream of its own rewritten", lockName,
       section({{60, "<< /Length 3 >>\nstream\nBob\nendstream"}}), 1, 0x01},
      {"objects after the last %%EOF without a section",
       "",
       [](PdfWriter& pdf) { pdf.bytes += "7 0 obj\n<< /Length 1 >>\nstream\nX\nendstream\nendobj\n"; },
       1, 0x10},
      // LibreOffice Writer's forms share one resource dictionary between the
      // pages and the form's "DR"; a save that rewrites "DR" appends it again.
      {"shared resource dictionary re-appended byte for byte", "",
       section({{8, "<< /Font << /F1 9 0 R >> /ProcSet [/PDF /Text] >>"}}), 5, 0},
      {"shared resource dictionary re-appended with a font more", "",
       section({{8, "<< /Font << /F1 9 0 R /F2 9 0 R >> /ProcSet [/PDF /Text] >>"}}), 1, 0x10},
      // A later signature of another program: its widget on the page alone
      // (not in Fields), its font added to the shared resources for its
      // appearance. Only new entries naming new objects are its own.
      {"shared resource dictionary: a later signature adds its font, P 3", docmdp(3), laterSignature(" /F7 70 0 R"),
       5, 0x08},
      {"shared resource dictionary: a later signature adds its font, P 2", docmdp(2), laterSignature(" /F7 70 0 R"),
       1, 0x08},
      {"shared resource dictionary: a later signature adds a font naming a signed one", docmdp(3),
       laterSignature(" /F7 9 0 R"), 1, 0x18},
      {"shared resource dictionary: a later signature changes a font", docmdp(3), laterSignature("", "70 0 R"), 1,
       0x18},
      {"shared resource dictionary: a later signature drops a font", docmdp(3), laterSignature(" /F7 70 0 R", ""), 1,
       0x18},
      {"shared resource dictionary: a font added without a signature", docmdp(3),
       section({{70, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                {8, "<< /Font << /F1 9 0 R /F7 70 0 R >> /ProcSet [/PDF /Text] >>"}}),
       1, 0x10},
      {"signature field added to Fields under P 3", docmdp(3), addField("/FT /Sig /T (approval) /V 73 0 R"), 5, 0x08},
      {"signature field added to Fields under P 2", docmdp(2), addField("/FT /Sig /T (approval) /V 73 0 R"), 1, 0x08},
      {"text field added to Fields under P 2", docmdp(2), addField("/FT /Tx /T (forged) /V (x)"), 1, 0x04},
      {"a signed object freed",
       "",
       [](PdfWriter& pdf) {
         // The page still names object 7 as its content after it has been freed, so what was
         // signed can no longer be shown. The file is damaged by this and is left out of the qpdf
         // check below.
         PdfWriter::Section s;
         s.extra = {{7, {0, 'f'}}};
         s.objects = {{30, "(x)"}};
         pdf.Append(s);
       },
       1, 0x10},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A text field, an empty signature field, an older signature and an attachment.
    PdfWriter::Section base = BaseForm("6 0 R 12 0 R 15 0 R");
    // The indexes rely on the order in which BaseForm lists its objects: catalog, page tree, page,
    // form, information dictionary. If that order changes, these lines overwrite the wrong
    // objects.
    base.objects[0].second = catalog("");
    base.objects[1].second = "<< /Type /Pages /Kids [3 0 R 34 0 R] /Count 2 >>";
    // In the rows named so, the second page draws with the information
    // dictionary (and through it the field states) as a graphics state:
    // rewriting them changes what it shows.
    const bool pageDrawsInfo = std::string(row.name).find("that a page draws with") != std::string::npos;
    base.objects.push_back({34, pageDrawsInfo ? "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                                "/Resources << /ExtGState << /I 5 0 R >> >> >>"
                                              : "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
    base.objects[4].second = "<< /Producer (test) /FieldStates 51 0 R >>";
    base.objects.push_back({51, "<< >>"});
    base.objects.push_back({52, "<< /Type /Metadata /Subtype /XML /Length 4 >>\nstream\n<x/>\nendstream"});
    const bool sharedResources = std::string(row.name).find("shared resource dictionary") != std::string::npos;
    // The page names object 8 only in the rows about shared resources. In the others object 8
    // doesn't exist, and the page has no resources at all.
    base.objects[2].second = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Annots [6 0 R]" +
                             std::string(sharedResources ? " /Resources 8 0 R" : "") + " >>";
    if (sharedResources) {
      base.objects.push_back({8, "<< /Font << /F1 9 0 R >> /ProcSet [/PDF /Text] >>"});
      base.objects.push_back({9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
    }
    // In the rows named so, the text field's value is a stream of its own
    // (as handwritten values are kept).
    const bool valueStream = std::string(row.name).find("value kept in a stream") != std::string::npos;
    base.objects.push_back({6, "<< /FT /Tx /T (name)" + std::string(valueStream ? " /V 60 0 R" : "") + widget + " >>"});
    if (valueStream) base.objects.push_back({60, "<< /Length 3 >>\nstream\nAda\nendstream"});
    base.objects.push_back({7, "<< /Length 3 >>\nstream\nq Q\nendstream"});
    base.objects.push_back({12, "<< /FT /Sig /T (second)" + widget + " >>"});
    base.objects.push_back({16, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Contents <00> >>"});
    base.objects.push_back({15, "<< /FT /Sig /T (older) /V 16 0 R" + widget + " >>"});
    base.objects.push_back({40, "<< /Names [(a.txt) 41 0 R] >>"});
    base.objects.push_back({41, "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 42 0 R >> >>"});
    base.objects.push_back({42, "<< /Type /EmbeddedFile /Length 5 >>\nstream\nhello\nendstream"});
    PdfWriter pdf(base);
    PdfWriter::Section signing;
    // Object 33 is the target of the row whose Reference array holds an indirect reference. It is
    // part of the signed revision in every row, so the other rows aren't affected by it.
    signing.objects = {{33, "<< /TransformMethod /DocMDP /TransformParams << /P 1 >> >>"},
                       {11, SignatureValue(row.reference)},
                       {10, "<< /FT /Sig /T (sig) /V 11 0 R" + widget + " >>"},
                       {4, "<< /Fields [6 0 R 10 0 R 12 0 R 15 0 R] /SigFlags 3" +
                               std::string(sharedResources ? " /DR 8 0 R /NeedAppearances true" : "") + " >>"}};
    pdf.Append(signing);
    // Signing happens before the change, over the revision that is last at this point. Whatever
    // `change` appends lies behind the range and can't disturb the digest.
    ASSERT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, home->Root()));
    row.change(pdf);
    CSG_SignatureDict* dict = nullptr;
    const QString name = QString("change%1.pdf").arg(n++);
    EXPECT_EQ(Verify(pdf.bytes, name, &dict), row.status);
    // Every fixture but the two damaged on purpose is a sound file.
    const std::string what = row.name;
    // The two names must match the table exactly; these files are broken by design. For all others
    // qpdf confirms that the fixture is valid, so a bad verdict can't be blamed on a malformed
    // test file.
    if (what != "objects after the last %%EOF without a section" && what != "a signed object freed" && haveQpdf) {
      QByteArray report;
      EXPECT_TRUE(sg_test::Run("qpdf", {"--check", Path(name)}, &report)) << report.toStdString();
    }
    // `dict` is still null if Verify returned early with a negative number. No check is lost then,
    // because that number already failed the comparison with row.status.
    if (dict && dict->result) {
      EXPECT_EQ(dict->result->modificationFlags, row.flags);
    }
  }
}

// A fill is judged by the fields it touches, whichever trees of the form
// hold the others: a tree with kids, a merged field, a kid widget under its
// field, a tree listed twice, and a lock naming one of them. The expected
// verdicts are the change rules': a fill is permitted unless its field is
// locked.
TEST_F(VerifyTest, FillsAreJudgedByTheirFieldsInFormsOfManyTrees) {
  Trust();
  const std::string widget = " /Type /Annot /Subtype /Widget /Rect [0 0 50 20] /P 3 0 R";
  // The lock uses the full name, made of the parent's name, a dot and the kid's own. Object 22
  // itself says only "site".
  const std::string lockSite =
      "/Reference [<< /TransformMethod /FieldMDP /TransformParams << /Action /Include /Fields [(visit.site)] >> >>]";
  struct Row {
    const char* name;
    std::string fields;     // the signed AcroForm's list besides the signature field
    std::string reference;  // in the signature value
    std::vector<std::pair<int, std::string>> fill;
    int status;
    const char* filled;  // the field the change records name
    const char* before;
    const char* after;
  };
  // Each list rewrites the smallest set of objects for its fill: the kid with its new value, the
  // merged field with a new appearance stream, or the parent whose kid widget has no value of its
  // own. Object 25 isn't written in the last case, although what it shows changes.
  const auto site = std::vector<std::pair<int, std::string>>{
      {22, "<< /Parent 20 0 R /T (site) /FT /Tx /V (Paris)" + widget + " >>"}};
  const auto name = std::vector<std::pair<int, std::string>>{
      {6, "<< /FT /Tx /T (name) /V (Bob) /AP << /N 7 0 R >>" + widget + " >>"},
      {7, "<< /Type /XObject /Subtype /Form /BBox [0 0 50 20] /Length 3 >>\nstream\nq Q\nendstream"}};
  const auto other = std::vector<std::pair<int, std::string>>{{24, "<< /T (other) /FT /Tx /V (y) /Kids [25 0 R] >>"}};
  // In the fourth row object 21 is reached twice, as a kid of 20 and directly from the list of
  // fields. This must neither count as a second field nor disturb the judgement of the field that
  // was filled.
  const std::vector<Row> rows = {
      {"a kid of a tree with kids", "6 0 R 20 0 R 24 0 R", "", site, 5, "visit.site", "Lyon", "Paris"},
      {"a merged field beside trees with kids", "6 0 R 20 0 R 24 0 R", "", name, 5, "name", "Ada", "Bob"},
      {"a field whose value its kid widget inherits", "6 0 R 20 0 R 24 0 R", "", other, 5, "other", "x", "y"},
      {"a field beside a tree whose kid is listed again", "6 0 R 20 0 R 24 0 R 21 0 R", "", name, 5, "name", "Ada", "Bob"},
      {"the locked kid of a tree", "6 0 R 20 0 R 24 0 R", lockSite, site, 1, "visit.site", "Lyon", "Paris"},
      {"a field beside the locked one", "6 0 R 20 0 R 24 0 R", lockSite, name, 5, "name", "Ada", "Bob"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PdfWriter::Section base = BaseForm(row.fields);
    base.objects[2].second =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 21 0 R 22 0 R 25 0 R 10 0 R] >>";
    base.objects.push_back({6, "<< /FT /Tx /T (name) /V (Ada) /AP << /N 7 0 R >>" + widget + " >>"});
    // The signed stream is empty and the fill writes one of 3 bytes under the same number, so the
    // appearance changes along with the value, as it does in a normal fill.
    base.objects.push_back({7, "<< /Type /XObject /Subtype /Form /BBox [0 0 50 20] /Length 0 >>\nstream\n\nendstream"});
    base.objects.push_back({20, "<< /T (visit) /Kids [21 0 R 22 0 R] >>"});
    base.objects.push_back({21, "<< /Parent 20 0 R /T (date) /FT /Tx /V (2026-01-01)" + widget + " >>"});
    base.objects.push_back({22, "<< /Parent 20 0 R /T (site) /FT /Tx /V (Lyon)" + widget + " >>"});
    base.objects.push_back({24, "<< /T (other) /FT /Tx /V (x) /Kids [25 0 R] >>"});
    // The widget has a parent but no name, type or value, so all three are inherited from object
    // 24. The change record has to carry the parent's name, "other".
    base.objects.push_back({25, "<< /Parent 24 0 R" + widget + " >>"});
    PdfWriter pdf(base);
    PdfWriter::Section signing;
    signing.objects = {{11, SignatureValue(row.reference)},
                       {10, "<< /FT /Sig /T (sig) /V 11 0 R" + widget + " >>"},
                       {4, "<< /Fields [" + row.fields + " 10 0 R] /SigFlags 3 >>"}};
    pdf.Append(signing);
    ASSERT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, home->Root()));
    PdfWriter::Section fill;
    fill.objects = row.fill;
    pdf.Append(fill);
    CRF_Document* document = nullptr;
    CSG_Signature* entry = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        VerifySignatureTen(pdf.bytes, QString("trees%1.pdf").arg(n++), row.status, 0x01u, document, entry));
    // A second comparison through the comparer itself gives access to the records behind the
    // flags. Its result has to agree with the verdict: 5 goes with permitted, 1 with not
    // permitted.
    CSG_RevisionComparer comparer;
    EXPECT_EQ(comparer.CompareSignatureWithCurrent(document, entry),
              row.status == 5 ? CSG_RevisionComparer::kPermitted : CSG_RevisionComparer::kNotPermitted);
    // The size is a fatal check because the next line takes the first element, which an empty
    // collection doesn't have. Exactly one is expected, so a fill that also reported a
    // neighbouring field fails here.
    ASSERT_EQ(comparer.GetFieldsFilledIn().size(), 1u);
    const auto& record = comparer.GetFieldsFilledIn().begin()->second;
    EXPECT_EQ(record.name, vl_widestring::from_utf8(row.filled));
    EXPECT_EQ(record.oldValue, vl_widestring::from_utf8(row.before));
    EXPECT_EQ(record.newValue, vl_widestring::from_utf8(row.after));
    // Together with the flags this shows that the fill was recognised as a fill alone: no changed
    // attributes and no change in the structure of the form.
    EXPECT_TRUE(comparer.GetFieldsWithPropertyChanges().empty());
    EXPECT_FALSE(comparer.IsStructureChanged());
  }
}

// A signed check box as a form that leaves the drawing to viewers may hold
// it: its value and state "Yes" while its looks are named "on" and "Off",
// so its widget shows no state the value names. An added update that sets
// value and state "Off" is a fill of it, named with the value the file held
// and the empty value of an unchecked box; one that sets the state alone
// leaves the value and changes what the page shows: a property change. A
// box whose state is one of its looks is judged as ever.
TEST_F(VerifyTest, ASignedCheckBoxIsJudgedByItsValueWhereItsWidgetShowsNoState) {
  Trust();
  const std::string widget = " /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R /F 4";
  // The names of the two looks are "on" and "Off". A state of "Yes" matches neither, so a widget
  // with that state selects no appearance.
  const std::string looks = " /AP << /N << /on 20 0 R /Off 21 0 R >> >>";
  // Writes the whole check box with a given value and state. The signed revision and the update
  // both use it, so they can differ in these two names and nowhere else.
  auto box = [&](const char* value, const char* state) {
    return "<< /FT /Btn /T (consent) /V /" + std::string(value) + " /AS /" + state + looks + widget + " >>";
  };
  struct Row {
    const char* name;
    const char* signedValue;  // value and state of the signed revision
    const char* value;        // after the update
    const char* state;
    int status;
    uint32_t flags;
    const char* before;  // the fill's values, when a fill
    const char* after;
  };
  // The second row changes only what is shown and keeps the value, which makes it forbidden with
  // 0x04. The last writes the object again unchanged: an update exists, so the status is 5 and not
  // 0, but there is nothing to name.
  const Row rows[] = {
      {"value and state set Off", "Yes", "Off", "Off", 5, 0x01, "Yes", ""},
      {"state alone set Off", "Yes", "Yes", "Off", 1, 0x04, nullptr, nullptr},
      {"a box showing its look, value and state set Off", "on", "Off", "Off", 5, 0x01, "on", ""},
      // Written again, changing nothing: permitted, with no change named.
      {"rewritten as it was", "Yes", "Yes", "Yes", 5, 0, nullptr, nullptr},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PdfWriter::Section base = BaseForm("6 0 R");
    base.objects[2].second = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 10 0 R] >>";
    // In the signed file the value and the state are always the same name, taken from signedValue.
    // The update below sets them separately.
    base.objects.push_back({6, box(row.signedValue, row.signedValue)});
    base.objects.push_back({20, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 9 >>\nstream\n0 0 9 9 re\nendstream"});
    base.objects.push_back({21, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream"});
    PdfWriter pdf(base);
    PdfWriter::Section signing;
    signing.objects = {{11, SignatureValue()},
                       {10, "<< /FT /Sig /T (sig) /V 11 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>"},
                       {4, "<< /Fields [6 0 R 10 0 R] /SigFlags 3 /NeedAppearances true >>"}};
    pdf.Append(signing);
    ASSERT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, home->Root()));
    PdfWriter::Section update;
    update.objects = {{6, box(row.value, row.state)}};
    pdf.Append(update);
    CRF_Document* document = nullptr;
    CSG_Signature* entry = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        VerifySignatureTen(pdf.bytes, QString("box%1.pdf").arg(n++), row.status, row.flags, document, entry));
    CSG_RevisionComparer comparer;
    // The return value isn't needed, since the verdict was checked above. The call fills the
    // records that the following lines read.
    comparer.CompareSignatureWithCurrent(document, entry);
    // A null `before` marks a row without a fill, in which no record may exist. The size is
    // checked in both cases, and the first record is touched only when there is one.
    ASSERT_EQ(comparer.GetFieldsFilledIn().size(), row.before ? 1u : 0u);
    if (row.before) {
      const auto& record = comparer.GetFieldsFilledIn().begin()->second;
      EXPECT_EQ(record.name, vl_widestring::from_utf8("consent"));
      EXPECT_EQ(record.pageIndex, 0);
      // The old value is the one the file held, "Yes" or "on", without regard to what the widget
      // showed. The new value of a box set to "Off" is the empty text.
      EXPECT_EQ(record.oldValue, vl_widestring::from_utf8(row.before));
      EXPECT_EQ(record.newValue, vl_widestring::from_utf8(row.after));
    }
  }
}

// Signature values where other producers put them: on a kid widget whose
// parent carries "FT", on the parent of a single kid, and on a widget that
// only a page's "Annots" reaches. Each is listed signed and verified as
// pdfsig verifies it; a fill after signing is then judged like any other.
// pdfsig (22.12) reports the field whose value sits on the parent of its
// only widget as unsigned, though "V" is inherited by that widget: there
// `openssl cms` over the ranges is the oracle.
TEST_F(VerifyTest, SignaturesWhereverTheirValueSitsAreListedAndVerified) {
  Trust();
  const bool havePdfsig = vl_test::oracle_present("pdfsig") && vl_test::oracle_present("certutil");
  const std::string widgetKeys = "/Type /Annot /Subtype /Widget /Rect [300 600 500 660] /P 3 0 R /F 132";
  struct Row {
    const char* name;
    std::vector<std::pair<int, std::string>> objects;  // the signing section besides the value 11
    // The object number that the signature list is searched for. Where the value sits on a parent
    // this is the kid, 12, and not the field that carries the value.
    int widget;                                         // the listed widget
    bool pdfsigSees;
    // Empty for files with ordinary objects. When it is filled, the whole file is written with
    // cross-reference streams, because a classic table can't describe an object that lives inside
    // an object stream.
    std::vector<std::pair<int, std::string>> packed = {};  // in an object stream of the signing section
    std::string reference = "";                            // in the signature value
  };
  // The signature value, object 11, is never among the packed objects: Sign patches its range and
  // contents in the file's bytes, which isn't possible inside a packed stream.
  const std::vector<Row> rows = {
      {"value on the kid widget, FT on its parent",
       {{10, "<< /FT /Sig /T (sig) /Kids [12 0 R] >>"},
        {12, "<< /Parent 10 0 R /V 11 0 R " + widgetKeys + " >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 12 0 R] >>"},
        {4, "<< /Fields [6 0 R 10 0 R] /SigFlags 3 >>"}},
       12, true},
      {"value on the parent of a single kid",
       {{10, "<< /FT /Sig /T (sig) /V 11 0 R /Kids [12 0 R] >>"},
        {12, "<< /Parent 10 0 R " + widgetKeys + " >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 12 0 R] >>"},
        {4, "<< /Fields [6 0 R 10 0 R] /SigFlags 3 >>"}},
       12, false},
      {"widget in the page's Annots, missing from Fields",
       {{10, "<< /FT /Sig /T (sig) /V 11 0 R " + widgetKeys + " >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 10 0 R] >>"}},
       10, true},
      // As Acrobat and pdf-lib save: the field, the page and the form in an
      // object stream, the value (whose bytes are patched) outside it.
      {"field, page and form in an object stream, the widget missing from Fields",
       {},
       10, true,
       {{10, "<< /FT /Sig /T (sig) /V 11 0 R " + widgetKeys + " >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 10 0 R] >>"}}},
      {"certification, field and form in an object stream",
       {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /Perms << /DocMDP 11 0 R >> >>"}},
       10, true,
       {{10, "<< /FT /Sig /T (sig) /V 11 0 R " + widgetKeys + " >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 10 0 R] >>"},
        {4, "<< /Fields [6 0 R 10 0 R] /SigFlags 3 >>"}},
       "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P 2 /V /1.2 >> >>]"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PdfWriter::Section base = BaseForm("6 0 R");
    base.objects[2].second = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] >>";
    base.objects.push_back({6, "<< /FT /Tx /T (name) /V (Ada) /Type /Annot /Subtype /Widget /Rect [0 0 50 20] /P 3 0 R >>"});
    if (!row.packed.empty()) {
      // The base is switched to a cross-reference stream too, so all sections of the file are of
      // one kind. The numbers 29 to 32 are used by no other object here, and each stream needs one
      // of its own.
      base.xrefStream = true;
      base.xrefNumber = 29;
    }
    PdfWriter pdf(base);
    PdfWriter::Section signing;
    signing.objects = {{11, SignatureValue(row.reference)}};
    signing.objects.insert(signing.objects.end(), row.objects.begin(), row.objects.end());
    if (!row.packed.empty()) {
      signing.packed = row.packed;
      signing.packedNumber = 30;
      signing.xrefStream = true;
      signing.xrefNumber = 31;
    }
    pdf.Append(signing);
    ASSERT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, home->Root()));
    // The first pass checks the file as signed. The second appends a fill to the same bytes and
    // checks again, so the signed revision in both is the very same one.
    for (int filled = 0; filled < 2; ++filled) {
      if (filled) {
        PdfWriter::Section fill;
        fill.objects = {{6, "<< /FT /Tx /T (name) /V (Bob) /Type /Annot /Subtype /Widget /Rect [0 0 50 20] /P 3 0 R >>"}};
        if (!row.packed.empty()) {
          fill.xrefStream = true;
          fill.xrefNumber = 32;
        }
        pdf.Append(fill);
      }
      const QString name = QString("where%1-%2.pdf").arg(n).arg(filled);
      CRF_Document* document = Open(pdf.bytes, name);
      ASSERT_NE(document, nullptr);
      CSG_SignatureList* list = handler->GetSignatureList(document);
      ASSERT_NE(list, nullptr);
      // One signature is in the file, so a second entry would mean that a field and its widget had
      // been listed separately.
      ASSERT_EQ(list->signedEntries.size(), 1);
      CSG_Signature* entry = list->Find(pdf_object::get_dict(document->GetPDFDocument()->get_indirect_object(row.widget)));
      ASSERT_NE(entry, nullptr);
      EXPECT_TRUE(list->signedEntries.contains(entry));
      EXPECT_EQ(entry->GetSignatureDict()->Verify(nullptr, 1), filled ? 5 : 0);
      EXPECT_EQ(entry->GetSignatureDict()->result->modificationFlags, filled ? 0x01u : 0u);
      // Holds in both passes: the fill is appended behind the signed ranges, which keep their
      // bytes.
      EXPECT_TRUE(CmsVerifies(pdf.bytes));
      if (havePdfsig && row.pdfsigSees) {
        const std::string report = Pdfsig(name);
        EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
        // The two phrases differ in the case of one letter, so a search for "Total document
        // signed" doesn't match "Not total document signed". After the fill, the signature no
        // longer reaches to the end of the file.
        EXPECT_NE(report.find(filled ? "Not total document signed" : "Total document signed"), std::string::npos)
            << report;
      }
    }
    // Raised after both passes, so the two files of a row share the first number, for example
    // where0-0.pdf and where0-1.pdf.
    ++n;
  }
}

// The same question as for appended fills, asked of a change that exists in memory only. The file
// on disk is still exactly what was signed, so a check that compared files alone would answer 0.
TEST_F(VerifyTest, UnsavedChangesCountLikeSavedOnes) {
  Trust();
  const std::string widget = " /Type /Annot /Subtype /Widget /Rect [0 0 50 20] /P 3 0 R";
  const std::string lock =
      "/Reference [<< /TransformMethod /FieldMDP /TransformParams << /Action /Include /Fields [(name)] >> >>]";
  struct Row {
    const char* name;
    std::string reference;
    int status;
    uint32_t flags;
  } rows[] = {{"unlocked field filled in memory", "", 5, 0x01}, {"locked field filled in memory", lock, 1, 0x01}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PdfWriter::Section base = BaseForm("6 0 R");
    base.objects[2].second = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] >>";
    base.objects.push_back({6, "<< /FT /Tx /T (name)" + widget + " >>"});
    PdfWriter pdf(base);
    PdfWriter::Section signing;
    signing.objects = {{11, SignatureValue(row.reference)},
                       {10, "<< /FT /Sig /T (sig) /V 11 0 R" + widget + " >>"},
                       {4, "<< /Fields [6 0 R 10 0 R] /SigFlags 3 >>"}};
    pdf.Append(signing);
    ASSERT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, home->Root()));
    CRF_Document* document = Open(pdf.bytes, QString("unsaved%1.pdf").arg(n++));
    ASSERT_NE(document, nullptr);
    pdf_document* pdfDocument = document->GetPDFDocument();
    pdf_object_dictionary* field = pdf_object::get_dict(pdfDocument->get_indirect_object(6));
    ASSERT_NE(field, nullptr);
    pdf_object_dictionary::set_at(field, "V", pdf_object_string::create_from_unicode(Wide("Ann").view()));
    // set_at changes the dictionary and this call marks the object as modified. Both happen before
    // the signature is verified, so the verdict is about the document as it stands in memory.
    pdf_object::set_modified(field);
    CSG_SignatureList* list = handler->GetSignatureList(document);
    CSG_Signature* entry = list ? list->Find(pdf_object::get_dict(pdfDocument->get_indirect_object(10))) : nullptr;
    ASSERT_NE(entry, nullptr);
    CSG_SignatureDict* dict = entry->GetSignatureDict();
    EXPECT_EQ(dict->Verify(nullptr, 1), row.status);
    EXPECT_EQ(dict->result->modificationFlags, row.flags);
  }
}

TEST_F(VerifyTest, TheSealPictureIsComparedWithTheCertificatesMask) {
  // A 3 by 2 seal: opaque red, opaque white (made transparent), half blue;
  // opaque black, transparent, opaque green. Its alpha, by hand:
  const std::string alpha("\xFF\x00\x80\xFF\x00\xFF", 6);
  QImage picture(3, 2, QImage::Format_ARGB32);
  const QRgb pixels[6] = {0xFFFF0000, 0xFFFFFFFF, 0x800000FF, 0xFF000000, 0x00000000, 0xFF00FF00};
  for (int i = 0; i < 6; ++i) picture.setPixel(i % 3, i / 3, pixels[i]);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // PNG keeps every pixel as it is. With a lossy format the alpha values computed from the
  // certificate could differ from those written by hand above.
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  TestCert sealed, plain;
  MakeCert(sealed, "Seal Signer", nullptr, -86400, 30 * 86400, 7, false, nullptr, png);
  MakeCert(plain, "Plain Signer", nullptr, -86400, 30 * 86400, 8, false);
  TrustPem(CertPem(sealed) + CertPem(plain));
  // Three by two pixels of one 8-bit gray value are 6 bytes, the number stated as Length, so each
  // argument has to be exactly 6 bytes long. These include zero bytes, so callers pass strings
  // built with a length.
  auto image = [](const std::string& bytes) {
    return "<< /Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 6 >>\nstream\n" +
           bytes + "\nendstream";
  };
  struct Row {
    const char* name;
    const TestCert* cert;
    std::string xobjects;  // of the normal appearance
    int flags;             // the widget's "F"
    // As the rows show it: 0 when the widget is hidden and nothing is compared, 1 when the
    // certificate has no picture, 2 when the picture on the page matches its mask, 3 when it
    // doesn't or when there are more images than expected.
    int sealMaskStatus;
  };
  // Image 21 is the handwriting, 22 the right seal and 23 a different one. The flags value 4 lets
  // a widget be printed and 2 hides it, which is the only change in the row about the hidden
  // widget.
  const std::vector<Row> rows = {
      {"handwriting and the seal", &sealed, "/H 21 0 R /S 22 0 R", 4, 2},
      {"three images", &sealed, "/H 21 0 R /S 22 0 R /T 23 0 R", 4, 3},
      {"another seal", &sealed, "/H 21 0 R /S 23 0 R", 4, 3},
      {"the seal inside a nested form", &sealed, "/H 21 0 R /F 24 0 R", 4, 2},
      {"hidden widget", &sealed, "/H 21 0 R /S 22 0 R", 2, 0},
      {"certificate without a mask", &plain, "/H 21 0 R /S 22 0 R", 4, 1},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Signer by = WriteSigner(*row.cert, home->Root(), QString("seal%1").arg(n));
    PdfWriter pdf(BaseForm());
    PdfWriter::Section section;
    section.objects = {
        {21, image(std::string("\x10\x20\x30\x40\x50\x60", 6))},
        {22, image(alpha)},
        {23, image(std::string("\xFF\x00\x81\xFF\x00\xFF", 6))},
        {24, "<< /Type /XObject /Subtype /Form /BBox [0 0 50 20] /Resources << /XObject << /S 22 0 R >> >> /Length 3 >>\nstream\nq Q\nendstream"},
        {20, "<< /Type /XObject /Subtype /Form /BBox [0 0 50 20] /Resources << /XObject << " + row.xobjects +
                 " >> >> /Length 3 >>\nstream\nq Q\nendstream"},
        {11, SignatureValue("/Tabula << /HWReason 21 0 R >>")},
        {10, "<< /FT /Sig /T (sig) /V 11 0 R /Type /Annot /Subtype /Widget /Rect [0 0 50 20] /P 3 0 R /F " +
                 std::to_string(row.flags) + " /AP << /N 20 0 R >> >>"},
        {4, "<< /Fields [10 0 R] /SigFlags 3 >>"}};
    pdf.Append(section);
    ASSERT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), by, home->Root()));
    CSG_SignatureDict* dict = nullptr;
    // Every row is a valid signature, also those with another seal or three images. The state of
    // the seal is reported beside the verdict and doesn't change it.
    EXPECT_EQ(Verify(pdf.bytes, QString("seal%1.pdf").arg(n++), &dict), 0);
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->result->sealMaskStatus, row.sealMaskStatus);
  }
}

// ---- time stamps

// The signature value of the file's CMS signature, a token from
// `openssl ts -reply` over `data`, and the CMS re-encoded with the token as
// the signer's unsigned attribute.
std::string WithTimeStamp(const std::string& file, const QString& dir, bool overSignatureValue, const QString& tsaCert,
                          const QString& tsaKey) {
  // Returns an empty string when the message can't be read, when openssl makes no token or when
  // the result is too long for the gap. Callers have to check for that before they verify.
  const size_t open = file.rfind("/Contents <") + 11;
  const size_t close = file.find('>', open);
  const QByteArray der = QByteArray::fromHex(QByteArray::fromStdString(file.substr(open, close - open)));
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.constData());
  // The decoded bytes still contain the zero padding of the gap. d2i_PKCS7 reads one complete
  // object and leaves the rest alone.
  PKCS7* p7 = d2i_PKCS7(nullptr, &cursor, der.size());
  if (!p7) return std::string();
  // The first signer, which belongs to `p7` and is freed together with it.
  PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
  // A time stamp on a signature has to cover the signature value itself, held in enc_digest. The
  // other branch makes a genuine token over unrelated data, whose imprint can't match.
  const QByteArray value = overSignatureValue ? QByteArray(reinterpret_cast<const char*>(info->enc_digest->data),
                                                           info->enc_digest->length)
                                              : QByteArray("something else");
  WriteFile(dir + "/value.bin", value.toStdString());
  const QString config = dir + "/ts.cnf";
  // A minimal configuration for the time-stamp command, with files inside the test's own
  // directory. The serial file named here has to exist, so it is written just below, anew on each
  // call.
  WriteFile(config, ("[ tsa ]\ndefault_tsa = t\n[ t ]\nserial = " + dir + "/tsaserial\nsigner_digest = sha256\n"
                     "default_policy = 1.2.3.4.1\ndigests = sha256\ness_cert_id_alg = sha256\n")
                        .toStdString());
  WriteFile(dir + "/tsaserial", "01\n");
  std::string out;
  // The query asks for the certificate to be included (-cert), so the token carries what is needed
  // to check it. The second command runs only if the first one worked, and -token_out writes the
  // bare token without the response around it.
  if (Run("openssl", {"ts", "-query", "-data", dir + "/value.bin", "-sha256", "-cert", "-out", dir + "/q.tsq"}) &&
      Run("openssl", {"ts", "-reply", "-config", config, "-queryfile", dir + "/q.tsq", "-inkey", tsaKey, "-signer",
                      tsaCert, "-token_out", "-out", dir + "/token.der"})) {
    QFile tokenFile(dir + "/token.der");
    tokenFile.open(QIODevice::ReadOnly);
    const QByteArray token = tokenFile.readAll();
    // The string holds the complete encoded token and is added as a ready-made sequence, not
    // encoded again. The attribute takes it over, so it isn't freed here.
    ASN1_STRING* sequence = ASN1_STRING_new();
    ASN1_STRING_set(sequence, token.constData(), token.size());
    // An unsigned attribute isn't covered by the signer's signature, and the gap isn't covered by
    // the byte range. Both the message and the file therefore still verify after the token has
    // been added.
    PKCS7_add_attribute(info, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, sequence);
    unsigned char* encoded = nullptr;
    const int length = i2d_PKCS7(p7, &encoded);
    // Each byte takes two hex digits: a message of 3000 bytes needs 6000 characters. If it doesn't
    // fit, `out` stays empty, since a wider gap would move the rest of the file and break the
    // signed range.
    if (length > 0 && static_cast<size_t>(length) * 2 <= close - open) {
      out = file;
      const QByteArray hex = QByteArray(reinterpret_cast<const char*>(encoded), length).toHex().toUpper();
      out.replace(open, close - open, std::string(hex.constData()) + std::string(close - open - hex.size(), '0'));
    }
    OPENSSL_free(encoded);
  }
  PKCS7_free(p7);
  return out;
}

TEST_F(VerifyTest, TimeStampsOverTheSignatureValue) {
  const QString dir = home->Root();
  // A time-stamp authority (timeStamping EKU) and the signer's own key
  // without it, both trusted.
  ASSERT_TRUE(sg_test::Run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/tsa.key", "-out",
                                       dir + "/tsa.crt", "-subj", "/CN=Test TSA", "-days", "30", "-addext",
                                       "extendedKeyUsage=critical,timeStamping"}));
  QDir().mkpath(dir + "/program/certs");
  // Both certificates have to be in the store: one for the signature, one for the token. Without
  // the second, no row could reach a time stamp status of 1.
  WriteFile(dir + "/program/certs/cacert.pem",
            (sg_test_read(signer.cert) + sg_test_read(dir + "/tsa.crt")).toStdString());
  // One signed file serves all rows. WithTimeStamp works on a copy, so the rows differ in the
  // token alone.
  const std::string signedFile = SignedFile();
  struct Row {
    const char* name;
    bool overValue;
    QString cert, key;
    int timeStampStatus;
  };
  const std::vector<Row> rows = {
      {"token over the signature value", true, dir + "/tsa.crt", dir + "/tsa.key", 1},
      {"imprint of other data", false, dir + "/tsa.crt", dir + "/tsa.key", 2},
      {"signed by the signer itself (no timeStamping EKU)", true, signer.cert, signer.key, 2},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string stamped = WithTimeStamp(signedFile, dir, row.overValue, row.cert, row.key);
    if (stamped.empty()) {
      // openssl itself refuses a signer without the EKU: nothing to verify.
      EXPECT_EQ(row.timeStampStatus, 2);
      continue;
    }
    CSG_SignatureDict* dict = nullptr;
    // A token that doesn't verify leaves the verdict at 0. It only shows in timeStampStatus, 1 for
    // a good one and 2 for a bad one.
    EXPECT_EQ(Verify(stamped, QString("ts%1.pdf").arg(n++), &dict), 0);
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->result->timeStampStatus, row.timeStampStatus);
  }
}

}  // namespace

namespace {

TEST_F(VerifyTest, AVerifiedTimeStampDatesTheChainCheck) {
  const QString dir = home->Root();
  const long day = 86400;
  // The signer's key is revoked in an hour: at the token's time it was
  // good, while a check without a token counts the revocation.
  TestCert ca, tsa, revokedLater;
  MakeCert(ca, "Test CA", nullptr, -30 * day, 365 * day, 1, true);
  MakeCert(revokedLater, "Later Revoked", &ca, -10 * day, 30 * day, 2, false);
  ASSERT_TRUE(sg_test::Run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/tsa.key",
                                       "-out", dir + "/tsa.crt", "-subj", "/CN=Test TSA", "-days", "30", "-addext",
                                       "extendedKeyUsage=critical,timeStamping"}));
  // The revocation lies 3600 seconds ahead. The certificates of the CA and of the time-stamp
  // authority are both trusted, and the signer is trusted through the CA.
  TrustPem(CertPem(ca) + MakeCrlPem(ca, 2, 3600) + sg_test_read(dir + "/tsa.crt").toStdString());
  const Signer by = WriteSigner(revokedLater, dir, "later");
  const std::string plain = SignedFileBy(by);
  const std::string stamped = WithTimeStamp(plain, dir, true, dir + "/tsa.crt", dir + "/tsa.key");
  ASSERT_FALSE(stamped.empty());
  CSG_SignatureDict* dict = nullptr;
  // Without a token the listed serial counts as revoked even though the date is still to come.
  // With one, the date of the token, which is before the revocation, decides, and the same signer
  // passes.
  EXPECT_EQ(Verify(plain, "later_plain.pdf", &dict), 7);
  EXPECT_EQ(dict->result->chainStatus, -3);
  EXPECT_EQ(Verify(stamped, "later_stamped.pdf", &dict), 0);
  EXPECT_EQ(dict->result->timeStampStatus, 1);
  EXPECT_EQ(dict->result->chainStatus, 0);
}

}  // namespace

namespace {

// The store is made and destroyed by this pair through the hooks, so the reader gets an empty one
// that belongs to the test and not to the user. The reader passed in isn't used.
CRF_SealStore* CreateEmptySealStore(CRF_Reader*) { return new CRF_SealStore(nullptr); }
void DestroySealStore(CRF_SealStore* store) { delete store; }

TEST_F(VerifyTest, OnlyTheNewestOwnSignatureOnAPermittedFieldCanBeCleared) {
  Trust();
  CRF_SealStoreHooks hooks;
  hooks.create = &CreateEmptySealStore;
  hooks.destroy = &DestroySealStore;
  // The hooks are global, so the earlier ones are kept and put back at the end; otherwise later
  // tests would go on using these functions.
  const CRF_SealStoreHooks saved = RF_GetSealStoreHooks();
  RF_SetSealStoreHooks(hooks);
  // Two signatures by the same signer, one revision each.
  PdfWriter pdf(BaseForm());
  // Each section is signed before the next is appended. The first signature therefore covers the
  // file up to its own revision, and the second covers the first one as well.
  pdf.Append(SignatureSection(10, 11, "10 0 R"));
  ASSERT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, home->Root()));
  pdf.Append(SignatureSection(12, 13, "10 0 R 12 0 R"));
  ASSERT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, home->Root()));
  reader->editFormPermission = 1;
  reader->disableClearSignature = 0;  // the reader's default forbids clearing
  CRF_Document* document = Open(pdf.bytes, "two.pdf");
  ASSERT_NE(document, nullptr);
  document->ready = 1;
  CSG_SignatureList* list = handler->GetSignatureList(document);
  ASSERT_NE(list, nullptr);
  pdf_document* pdfDocument = document->GetPDFDocument();
  CSG_SignatureDict* older = list->Find(pdf_object::get_dict(pdfDocument->get_indirect_object(10)))->GetSignatureDict();
  CSG_SignatureDict* newer = list->Find(pdf_object::get_dict(pdfDocument->get_indirect_object(12)))->GetSignatureDict();
  // From here on, one condition after the other is met, and the answer changes only when the last
  // missing one is in place: a verified signer, a seal of that signer, no newer signed revision, a
  // right on the field and a reader that doesn't forbid clearing.
  EXPECT_FALSE(newer->CanClear());  // not verified yet: no signer known
  // The later signature field is a permitted change of the older signature.
  EXPECT_EQ(older->Verify(nullptr, 1), 5);
  EXPECT_EQ(older->result->modificationFlags, 0x08u);
  EXPECT_EQ(newer->Verify(nullptr, 1), 0);
  // The signer is not one of the user's seals.
  EXPECT_FALSE(newer->CanClear());
  CRF_SealStore* seals = reader->GetCertificateStore();
  ASSERT_NE(seals, nullptr);
  // The seal carries the same name as the signer of the file, "Test Signer". Adding it is the only
  // difference between the refusal above and the permission below.
  seals->Add(new CRF_Seal(Wide("Test Signer"), RF_SEAL_LOCAL));
  EXPECT_TRUE(newer->CanClear());
  EXPECT_FALSE(older->CanClear());  // a newer signed revision exists
  // The user's roles give no right on the field.
  reader->roles = QStringList{"site"};
  // The field lists "monitor" alone while the user has the role "site", so no role is shared and
  // clearing is refused. One role in common is enough, as the next insert shows.
  reader->fieldPermissions.insert("sig12", QStringList{"monitor"});
  EXPECT_FALSE(newer->CanClear());
  reader->fieldPermissions.insert("sig12", QStringList{"monitor", "site"});
  EXPECT_TRUE(newer->CanClear());
  reader->disableClearSignature = 1;
  EXPECT_FALSE(newer->CanClear());
  // The reader frees its seal store through the hooks: it goes first, after
  // the lists that read its documents' files.
  for (CSG_SignedRevisionList* revisionList : module->lists) delete revisionList;
  module->lists.clear();
  reader->docEventHandlers.removeAll(handler);
  delete handler;
  // Both pointers are cleared so that TearDown doesn't meet a deleted handler.
  module->handler = handler = nullptr;
  reader.reset();
  module = nullptr;
  RF_SetSealStoreHooks(saved);
}

}  // namespace

namespace {

// The empty field 12 is in the first revision; 10 is signed in the second
// (its value carries `reference10`), 12 in the third with a Locked,
// read-only widget and its own appearance stream.
std::string TwoSignatures(VerifyTest* test, const Signer& signer, const QString& dir, const std::string& reference10,
                          const std::string& extra12 = std::string()) {
  // The file has three revisions. Object 12 starts as an empty field and is signed in the last
  // one, so for the signature in object 10 the later signing is a change to a field it already
  // knew.
  const std::string widget = " /Type /Annot /Subtype /Widget /Rect [0 0 50 20] /P 3 0 R";
  PdfWriter::Section base = BaseForm("12 0 R");
  base.objects[2].second = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [12 0 R] >>";
  base.objects.push_back({12, "<< /FT /Sig /T (second)" + widget + " >>"});
  PdfWriter pdf(base);
  PdfWriter::Section first;
  first.objects = {{11, SignatureValue(reference10)},
                   {10, "<< /FT /Sig /T (first) /V 11 0 R" + widget + " >>"},
                   {4, "<< /Fields [12 0 R 10 0 R] /SigFlags 3 >>"}};
  pdf.Append(first);
  // The first signature has to be made before the second section is appended, since its range runs
  // to the end of the file as it is then.
  EXPECT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, dir));
  PdfWriter::Section second;
  // The flags value 132 is 128 for locked plus 4 for print, and Ff 1 makes the field read-only.
  // Clearing has to undo the lock and the read-only bit but keep the print bit. `extra12` goes
  // into the same dictionary and is covered by the second signature.
  second.objects = {{20, "<< /Type /XObject /Subtype /Form /BBox [0 0 50 20] /Length 3 >>\nstream\n0 g\nendstream"},
                    {13, SignatureValue()},
                    {12, "<< /FT /Sig /T (second) /V 13 0 R /Ff 1 /F 132 /AP << /N 20 0 R >>" + widget + " " + extra12 +
                             " >>"}};
  pdf.Append(second);
  EXPECT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, dir));
  (void)test;
  return pdf.bytes;
}

std::string SaveIncrementally(CRF_Document* document) {
  // Returns an empty string if the save fails. The inner scope ends the creator's life before the
  // sink is destroyed, and the bytes are copied out while the sink's buffer still exists.
  vl_memory_streamwriter* sink = vl_memory_streamwriter_create();
  std::string out;
  {
    pdf_creator creator(document->GetPDFDocument());
    creator.set_sink(sink);
    if (creator.create(pdf_creator_incremental))
      out.assign(reinterpret_cast<const char*>(sink->get_buffer()), static_cast<size_t>(sink->get_size()));
  }
  sink->destroy(vl_destroy_free);
  return out;
}

TEST_F(VerifyTest, ClearingASignatureInPlace) {
  Trust();
  CRF_Document* document = Open(TwoSignatures(this, signer, home->Root(), ""), "clear.pdf");
  ASSERT_NE(document, nullptr);
  CSG_SignatureList* list = handler->GetSignatureList(document);
  ASSERT_NE(list, nullptr);
  pdf_document* pdf = document->GetPDFDocument();
  CSG_Signature* newer = list->Find(pdf_object::get_dict(pdf->get_indirect_object(12)));
  ASSERT_NE(newer, nullptr);
  ASSERT_EQ(list->signedEntries.size(), 2);
  // Clear works on the open document and doesn't ask CanClear, a dialog or the host. The tests of
  // the menu command further down cover that path.
  newer->Clear();
  pdf_object_dictionary* field = pdf_object::get_dict(pdf->get_indirect_object(12));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(field, "V"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(field, "AP"));
  EXPECT_EQ(pdf_object_dictionary::get_integer(field, "Ff"), 0);
  // 132 without the lock bit 128 is 4: the widget can be moved again and is still printed.
  EXPECT_EQ(pdf_object_dictionary::get_integer(field, "F"), 4);
  // The objects that only served the signature are deleted, not just unlinked. If they stayed, a
  // save would keep an appearance and a value that no field refers to.
  EXPECT_EQ(pdf->get_indirect_object(20), nullptr);  // the signed appearance stream
  EXPECT_EQ(pdf->get_indirect_object(13), nullptr);  // the value
  EXPECT_TRUE(list->unsignedEntries.contains(newer));
  EXPECT_EQ(list->signedEntries.size(), 1);
  // The document remains signed because the older signature is still there. The last test of this
  // block shows the change to 0 once none is left.
  EXPECT_EQ(document->isSigned, 1);
  // Saved and opened again: the older signature names the signature added
  // after it and its clearing, both of which its level permits.
  const std::string saved = SaveIncrementally(document);
  ASSERT_FALSE(saved.empty());
  CSG_SignatureDict* dict = nullptr;
  CRF_Document* reopened = Open(saved, "cleared.pdf");
  ASSERT_NE(reopened, nullptr);
  CSG_SignatureList* again = handler->GetSignatureList(reopened);
  CSG_Signature* older = again->Find(pdf_object::get_dict(reopened->GetPDFDocument()->get_indirect_object(10)));
  ASSERT_NE(older, nullptr);
  dict = older->GetSignatureDict();
  EXPECT_EQ(dict->Verify(nullptr, 1), 5);
  // 0x28 is 0x08 for the signature added after the older one plus 0x20 for its removal. Both stay
  // visible since the revision with the second signature is still in the file.
  EXPECT_EQ(dict->result->modificationFlags, 0x28u);
  if (vl_test::oracle_present("qpdf")) {
    QByteArray out;
    EXPECT_TRUE(sg_test::Run("qpdf", {"--check", Path("cleared.pdf")}, &out)) << out.toStdString();
  }
}

// The panel's comparison, revision by revision: the first signed revision
// against the second (which signed the empty field), the last against the
// current document, and an index outside the list.
TEST_F(VerifyTest, EachSignedRevisionComparedWithTheNext) {
  Trust();
  CRF_Document* document = Open(TwoSignatures(this, signer, home->Root(), ""), "next.pdf");
  ASSERT_NE(document, nullptr);
  CSG_SignedRevisionList* revisions = CSG_SignedRevisionList::Get(document);
  ASSERT_NE(revisions, nullptr);
  ASSERT_EQ(revisions->GetCount(), 2);
  CSG_RevisionComparer comparer;
  // Index 0 compares the first signed revision with the second, index 1 the last signed one with
  // the current document. With two revisions index 2 is out of range and gives "cannot judge"
  // rather than a verdict.
  EXPECT_EQ(comparer.CompareWithNext(document, 0), CSG_RevisionComparer::kPermitted);
  EXPECT_TRUE(comparer.IsSignatureAdded());
  EXPECT_FALSE(comparer.IsStructureChanged());
  EXPECT_TRUE(comparer.GetFieldsWithPropertyChanges().empty());
  EXPECT_EQ(comparer.GetModificationFlags(), 0x08u);
  // The records model of the later revision is read on request.
  EXPECT_NE(comparer.GetModRecords(document), nullptr);
  EXPECT_EQ(comparer.CompareWithNext(document, 1), CSG_RevisionComparer::kNoChange);
  // The same object reported 0x08 just before, so a comparison has to start from an empty state
  // and not add to the last one.
  EXPECT_EQ(comparer.GetModificationFlags(), 0u);
  EXPECT_EQ(comparer.CompareWithNext(document, 2), CSG_RevisionComparer::kCannotJudge);
  // Reset leaves nothing of the last comparison.
  EXPECT_EQ(comparer.CompareWithNext(document, 0), CSG_RevisionComparer::kPermitted);
  comparer.Reset();
  EXPECT_FALSE(comparer.IsSignatureAdded());
  EXPECT_EQ(comparer.GetModificationFlags(), 0u);
}

TEST_F(VerifyTest, ClearingACertificationGivesItsLimitsBack) {
  Trust();
  const std::string certification =
      "/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 1 >> >>]";
  CRF_Document* document = Open(TwoSignatures(this, signer, home->Root(), certification), "certified.pdf");
  ASSERT_NE(document, nullptr);
  CSG_SignatureList* list = handler->GetSignatureList(document);
  ASSERT_NE(list, nullptr);
  // The certification with P 1 takes the bits 0x528 away, which are 0x400, 0x100, 0x20 and 0x8.
  // Opening the document and listing its signatures is enough for that; nothing has been verified
  // here.
  EXPECT_EQ(document->GetPermissions(), 0xFFFFFFFFu & ~0x528u);
  CSG_Signature* first = list->Find(pdf_object::get_dict(document->GetPDFDocument()->get_indirect_object(10)));
  ASSERT_NE(first, nullptr);
  first->Clear();
  // 0x528 back, then the remaining level-3 signature takes 0x408 again.
  EXPECT_EQ(document->GetPermissions(), 0xFFFFFFFFu & ~0x408u);
  // The last signed one cleared: the form says signatures may exist.
  list->Find(pdf_object::get_dict(document->GetPDFDocument()->get_indirect_object(12)))->Clear();
  EXPECT_TRUE(list->signedEntries.isEmpty());
  EXPECT_EQ(document->isSigned, 0);
  // The lowest bit of SigFlags remains set, while the second, part of the 3 written at signing, is
  // gone. With no signature left all permissions are back as well.
  EXPECT_EQ(pdf_object_dictionary::get_integer(list->GetInterForm()->get_acroform(), "SigFlags"), 1);
  EXPECT_EQ(document->GetPermissions(), 0xFFFFFFFFu);
}

}  // namespace

namespace {

// Collects the text of each clearing event in order. ClearingTest::SetUp empties it, and the tests
// empty it again where they start a new count.
QStringList g_clearedEvents;
void RecordHostEvent(void*, const QString& event, const QStringList& arguments) {
  // Other events of the reader are dropped. value(0) gives an empty string when an event comes
  // without arguments, where indexing the list would not be allowed.
  if (event == "signatureCleared") g_clearedEvents << arguments.value(0);
}
QString g_clearReason;
// This and the reason keep their last value from one test to the next, because SetUp doesn't reset
// them. A test that sets the answer to 0 has to set it back to 1.
int g_clearAnswer = 1;
// Takes the place of the dialogs. For the clearing dialog it fills in the reason and returns the
// prepared answer; every other kind gets 0, as if the user had declined.
int ScriptedDialog(SG_DialogKind kind, CSG_SignOptions& options, CSG_Module*, QWidget*) {
  if (kind != SG_DIALOG_CLEAR) return 0;
  options.reason = Wide(g_clearReason);
  return g_clearAnswer;
}

class ClearingTest : public VerifyTest {
 protected:
  void SetUp() override {
    VerifyTest::SetUp();
    // A skipped base SetUp returns here normally but leaves no signer and no handler, so going on
    // would work on objects that were never made.
    if (IsSkipped()) return;
    Trust();
    // Saved first, and the store is asked for only after the new hooks are in place, in the last
    // line of this function. In the other order the reader would create its store with the old
    // ones.
    saved = RF_GetSealStoreHooks();
    CRF_SealStoreHooks hooks;
    hooks.create = &CreateEmptySealStore;
    hooks.destroy = &DestroySealStore;
    RF_SetSealStoreHooks(hooks);
    SG_DialogHooks dialogs;
    dialogs.run = &ScriptedDialog;
    SG_SetDialogHooks(dialogs);
    g_clearedEvents.clear();
    reader->SetHostCallback(&RecordHostEvent, nullptr);
    reader->editFormPermission = 1;
    reader->disableClearSignature = 0;
    reader->userId = Wide("u7");
    reader->userName = Wide("Site User");
    reader->GetCertificateStore()->Add(new CRF_Seal(Wide("Test Signer"), RF_SEAL_LOCAL));
  }
  // Runs after skipped tests too, hence the check of each pointer. The lists go before the reader
  // whose documents they read, the handler is taken out of the reader before it is deleted, and
  // the hooks are restored after the reader has released its seal store.
  void TearDown() override {
    SG_SetDialogHooks(SG_DialogHooks());
    // The seal store goes with the reader, through the hooks.
    if (module) {
      for (CSG_SignedRevisionList* revisionList : module->lists) delete revisionList;
      module->lists.clear();
    }
    if (handler) {
      reader->docEventHandlers.removeAll(handler);
      delete handler;
      if (module) module->handler = nullptr;
      handler = nullptr;
    }
    reader.reset();
    // The module goes with the reader, so the pointer is cleared before the base class does its
    // own cleanup.
    module = nullptr;
    RF_SetSealStoreHooks(saved);
    VerifyTest::TearDown();
  }
  // Verifies every signed entry, because a signer is known only after that and a signature of
  // unknown origin can't be cleared. Returns null if the file doesn't open.
  CRF_Document* OpenVerified(const std::string& bytes, const QString& name) {
    CRF_Document* document = Open(bytes, name);
    if (!document) return nullptr;
    document->ready = 1;
    for (CSG_Signature* entry : handler->GetSignatureList(document)->signedEntries) entry->GetSignatureDict()->Verify(nullptr, 1);
    return document;
  }
  CRF_SealStoreHooks saved;
};

TEST_F(ClearingTest, TheMenuCommandRecordsTheClearingAndTellsTheHost) {
  CRF_Document* document = OpenVerified(TwoSignatures(this, signer, home->Root(), ""), "menu.pdf");
  ASSERT_NE(document, nullptr);
  CSG_SignatureList* list = handler->GetSignatureList(document);
  CSG_Signature* newer = list->Find(pdf_object::get_dict(document->GetPDFDocument()->get_indirect_object(12)));
  ASSERT_NE(newer, nullptr);
  // Not accepted: nothing changes.
  g_clearAnswer = 0;
  EXPECT_EQ(CSG_AnnotHandler::ClearSignature(newer, module), 0);
  EXPECT_EQ(list->signedEntries.size(), 2);
  EXPECT_TRUE(g_clearedEvents.isEmpty());
  g_clearAnswer = 1;
  g_clearReason = "typed by mistake";
  // Taken before the clearing, this count is also the index of the record that the clearing adds.
  const int32_t recordsBefore = document->modifyRecords.GetCount();
  EXPECT_EQ(CSG_AnnotHandler::ClearSignature(newer, module), 1);
  // Cleared in place: the entry stays, unsigned.
  EXPECT_TRUE(list->unsignedEntries.contains(newer));
  ASSERT_EQ(document->modifyRecords.GetCount(), recordsBefore + 1);
  const CRF_ModifyRecord* record = document->modifyRecords.GetAt(recordsBefore);
  EXPECT_EQ(record->name, Wide("second"));
  EXPECT_EQ(record->reason, Wide("typed by mistake"));
  EXPECT_EQ(record->review, 0);
  EXPECT_EQ(record->signed_flag, 0);
  ASSERT_EQ(g_clearedEvents.size(), 1);
  const QString text = g_clearedEvents.front();
  EXPECT_TRUE(text.endsWith("\n"));
  Json::Value event;
  ASSERT_TRUE(Json::Reader().parse(text.toStdString(), event));
  // The size is compared as well as the names, so a new member in the event fails the test until
  // the list is extended. Its order is the one expected in the text.
  const std::vector<std::string> members = {"user_id", "user_name", "name", "reason", "review", "signer",
                                            "review_field", "review_fields", "sign_date", "lock_fields",
                                            "serial_number", "signature"};
  EXPECT_EQ(event.getMemberNames().size(), members.size());
  // Written in the order the host reads them.
  size_t at = 0;
  for (const std::string& member : members) {
    // Each search starts where the last one ended, so a member that comes too early isn't found.
    // The opening quote and the colon keep "name" from matching "user_name" and "review" from
    // matching "review_fields".
    const size_t found = text.toStdString().find("\"" + member + "\":", at);
    EXPECT_NE(found, std::string::npos) << member;
    // After a miss the position stays, so one missing member gives one failure and the rest are
    // still checked.
    at = found == std::string::npos ? at : found;
  }
  EXPECT_EQ(event["user_id"].asString(), "u7");
  EXPECT_EQ(event["user_name"].asString(), "Site User");
  EXPECT_EQ(event["name"].asString(), "second");
  EXPECT_EQ(event["review"].asInt(), 0);
  // The date in the signature value, D:20261219101500+00'00', is passed on in this readable form
  // with its offset.
  EXPECT_EQ(event["sign_date"].asString(), "2026-12-19 10:15:00+00:00");
  EXPECT_EQ(event["signature"].asString().substr(0, 4), "3082");
}

TEST_F(ClearingTest, AFormResetClearsTheUsersSignaturesNewestFirst) {
  CRF_Document* document = OpenVerified(TwoSignatures(this, signer, home->Root(), ""), "reset.pdf");
  ASSERT_NE(document, nullptr);
  CSG_SignatureList* list = handler->GetSignatureList(document);
  // Both signatures can go only in this order: the older one may not be cleared while a newer
  // signed revision exists, so the count of 2 depends on the newer one being handled first. The
  // two events below confirm it by their names.
  EXPECT_EQ(CSG_AnnotHandler::OnAfterFormReset(document->GetInterForm(), module), 2);
  EXPECT_TRUE(list->signedEntries.isEmpty());
  ASSERT_EQ(g_clearedEvents.size(), 2);
  Json::Value first, second;
  ASSERT_TRUE(Json::Reader().parse(g_clearedEvents[0].toStdString(), first));
  ASSERT_TRUE(Json::Reader().parse(g_clearedEvents[1].toStdString(), second));
  EXPECT_EQ(first["name"].asString(), "second");
  EXPECT_EQ(second["name"].asString(), "first");
  // A signer that is not the user's own is left alone.
  g_clearedEvents.clear();
  // With the seal gone the signer no longer counts as the user's. The file is the same as before,
  // so the result of 0 comes from the missing seal alone.
  reader->GetCertificateStore()->Remove(Wide("Test Signer"));
  CRF_Document* other = OpenVerified(TwoSignatures(this, signer, home->Root(), ""), "other.pdf");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(CSG_AnnotHandler::OnAfterFormReset(other->GetInterForm(), module), 0);
  EXPECT_EQ(handler->GetSignatureList(other)->signedEntries.size(), 2);
  EXPECT_TRUE(g_clearedEvents.isEmpty());
}

TEST_F(ClearingTest, ReviewsPlaceholdersAndNewlySignedFields) {
  // A review of three fields: one record each, from the reviewed value back.
  const std::string review =
      "/Tabula << /REVIEW [<< /Name (a) /ReviewVal (ra) /OldVal (oa) >> << /Name (b) /ReviewVal (rb) /OldVal (ob) "
      "/OldHW true >> << /Name (c) /ReviewVal (rc) /OldVal (oc) >>] >>";
  CRF_Document* reviewed = OpenVerified(TwoSignatures(this, signer, home->Root(), "", review), "review.pdf");
  ASSERT_NE(reviewed, nullptr);
  CSG_SignatureList* list = handler->GetSignatureList(reviewed);
  CSG_Signature* entry = list->Find(pdf_object::get_dict(reviewed->GetPDFDocument()->get_indirect_object(12)));
  ASSERT_NE(entry, nullptr);
  // The three records of this clearing follow at `before`, `before` + 1 and `before` + 2, in the
  // order of the review's entries.
  const int32_t before = reviewed->modifyRecords.GetCount();
  ASSERT_EQ(CSG_AnnotHandler::ClearSignature(entry, module), 1);
  ASSERT_EQ(reviewed->modifyRecords.GetCount(), before + 3);
  const char* names[] = {"a", "b", "c"};
  const char* reviewValues[] = {"ra", "rb", "rc"};
  const char* oldValues[] = {"oa", "ob", "oc"};
  for (int i = 0; i < 3; ++i) {
    const CRF_ModifyRecord* record = reviewed->modifyRecords.GetAt(before + i);
    EXPECT_EQ(record->name, Wide(names[i]));
    // Clearing a review takes it back: the reviewed value becomes the old one and the value from
    // before the review the new one. For the first field the record goes from "ra" to "oa".
    EXPECT_EQ(record->old_value, Wide(reviewValues[i]));
    EXPECT_EQ(record->new_value, Wide(oldValues[i]));
    // Only the second entry carries OldHW, so only its record says that the restored value is
    // handwriting.
    EXPECT_EQ(record->new_hw, i == 1 ? 1 : 0);
    EXPECT_EQ(record->review, 1);
  }
  Json::Value event;
  ASSERT_TRUE(Json::Reader().parse(g_clearedEvents.back().toStdString(), event));
  EXPECT_EQ(event["review"].asInt(), 1);
  // The names of the reviewed fields reach the host as one text, separated by semicolons, and not
  // as a list.
  EXPECT_EQ(event["review_fields"].asString(), "a;b;c");

  // A placeholder: no record, the field goes, the host still hears of it.
  g_clearedEvents.clear();
  CRF_Document* placeholder =
      OpenVerified(TwoSignatures(this, signer, home->Root(), "", "/Tabula << /FakeField true >>"), "fake.pdf");
  ASSERT_NE(placeholder, nullptr);
  list = handler->GetSignatureList(placeholder);
  entry = list->Find(pdf_object::get_dict(placeholder->GetPDFDocument()->get_indirect_object(12)));
  ASSERT_NE(entry, nullptr);
  const int32_t none = placeholder->modifyRecords.GetCount();
  ASSERT_EQ(CSG_AnnotHandler::ClearSignature(entry, module), 1);
  EXPECT_EQ(placeholder->modifyRecords.GetCount(), none);
  EXPECT_EQ(g_clearedEvents.size(), 1);
  EXPECT_EQ(list->entries.size(), 1);
  // A placeholder exists only for its signature, so the field itself is deleted and one entry
  // remains in the list. An ordinary field, like that in the menu test, stays and moves to the
  // unsigned ones.
  EXPECT_EQ(placeholder->GetPDFDocument()->get_indirect_object(12), nullptr);

  // Signed since opening: widget and field go, the saved file is sound.
  CRF_Document* fresh = OpenVerified(TwoSignatures(this, signer, home->Root(), ""), "fresh.pdf");
  ASSERT_NE(fresh, nullptr);
  // Marks the field as signed since the file was opened. Clearing then removes the field as well
  // as the signature, and the mark has to go with it, as the check after the clearing shows.
  fresh->AddNewlySignedField(Wide("second"));
  list = handler->GetSignatureList(fresh);
  entry = list->Find(pdf_object::get_dict(fresh->GetPDFDocument()->get_indirect_object(12)));
  ASSERT_EQ(CSG_AnnotHandler::ClearSignature(entry, module), 1);
  EXPECT_FALSE(fresh->IsNewlySignedField(Wide("second")));
  EXPECT_EQ(list->entries.size(), 1);
  vl_memory_streamwriter* sink = vl_memory_streamwriter_create();
  std::string saved;
  {
    pdf_creator creator(fresh->GetPDFDocument());
    creator.set_sink(sink);
    // The flag 0 asks for a complete save. An incremental one would keep the old revisions, and
    // with them the text searched for below.
    if (creator.create(0)) saved.assign(reinterpret_cast<const char*>(sink->get_buffer()), static_cast<size_t>(sink->get_size()));
  }
  sink->destroy(vl_destroy_free);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.find("/T (second)"), std::string::npos);
  ASSERT_TRUE(WriteFile(Path("fresh_saved.pdf"), saved));
  if (vl_test::oracle_present("qpdf")) {
    QByteArray out;
    EXPECT_TRUE(sg_test::Run("qpdf", {"--check", Path("fresh_saved.pdf")}, &out)) << out.toStdString();
  }
}

}  // namespace

namespace {

// A signed form that still says "NeedAppearances": filling a field and
// saving writes an incremental update that keeps the entry as the signed
// revision has it, so the signature stays valid and the change a permitted
// fill.
TEST_F(VerifyTest, FillingASignedFormKeepsNeedAppearancesAndTheSignature) {
  Trust();
  PdfWriter::Section base = BaseForm("6 0 R");
  base.objects[2].second = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] >>";
  // The entry sits in the unsigned base and again in the signed revision's form below, so the
  // signature covers it. Dropping it in a later update would be a change to signed content and no
  // longer a mere fill.
  base.objects[3].second = "<< /Fields [6 0 R] /NeedAppearances true /DA (/Helv 10 Tf 0 g) >>";
  base.objects.push_back({6, "<< /FT /Tx /T (name) /Type /Annot /Subtype /Widget /Rect [0 0 100 20] /P 3 0 R >>"});
  PdfWriter pdf(base);
  PdfWriter::Section signing = SignatureSection(10, 11, "6 0 R 10 0 R");
  signing.objects[2].second = "<< /Fields [6 0 R 10 0 R] /SigFlags 3 /NeedAppearances true /DA (/Helv 10 Tf 0 g) >>";
  pdf.Append(signing);
  ASSERT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, home->Root()));
  CRF_Document* document = Open(pdf.bytes, "signed_form.pdf");
  ASSERT_NE(document, nullptr);
  ASSERT_EQ(document->isSigned, 1);
  pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
  ASSERT_NE(form, nullptr);
  pdf_formfield* field = form->get_field(0, Wide("name"));
  ASSERT_NE(field, nullptr);
  // The value is committed through the widget of the field's first control, the way a user's input
  // arrives, and not by writing to the dictionary. Whatever the reader does around a fill is
  // therefore part of the test.
  CRF_Widget* widget = document->GetInterForm()->GetWidget(field->get_control(0));
  ASSERT_NE(widget, nullptr);
  ASSERT_TRUE(widget->CommitValue(Wide("Bob")));
  ASSERT_NE(document->SaveCopyAs(Wide(Path("signed_filled.pdf"))), 0);

  QFile file(Path("signed_filled.pdf"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string saved = file.readAll().toStdString();
  // The saved file has to begin with the signed bytes, unchanged to the last one. If the save had
  // written the file anew, the range and the digest would no longer fit.
  ASSERT_EQ(saved.compare(0, pdf.bytes.size(), pdf.bytes), 0) << "not an incremental update";
  // The update's AcroForm, if it writes one, still says so.
  const size_t update_acroform = saved.find("/SigFlags", pdf.bytes.size());
  if (update_acroform != std::string::npos) {
    EXPECT_NE(saved.find("/NeedAppearances true", pdf.bytes.size()), std::string::npos);
  }
  EXPECT_TRUE(CmsVerifies(saved));
  if (vl_test::oracle_present("pdfsig") && vl_test::oracle_present("certutil")) {
    const std::string report = Pdfsig("signed_filled.pdf");
    EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  }
}

}  // namespace
