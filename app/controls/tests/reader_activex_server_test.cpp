// The reader control's server side: the seal download chain and the trust
// store against a loopback HTTPS server, marks, dictionaries, file
// parameters, the certificate password and its upload, file N/A and void,
// and the event bridge's table.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "app/controls/tests/controls_test_support.h"
#include "app/controls/tests/reader_control_test_support.h"
#include "app/controls/tests/reader_log_tail.h"
#include "app/controls/vellum_reader_activex.h"
#include "app/viewer/vellum_reader.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/security/binding/rf_security_binding.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/modules/Signature/sg_module.h"

namespace {

// ---- certificates made here ----------------------------------------------------------------------

struct PkeyFree {
  // Both deleters are stateless functors, so the owning pointers release keys and certificates on
  // early returns too, such as the one a failed ASSERT makes in the middle of a test body.
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

// Writes into a memory BIO and copies the text out of it. BIO_get_mem_data hands back a pointer
// into the BIO's own buffer, so the QByteArray has to be built before BIO_free.
QByteArray Pem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  QByteArray out(data, static_cast<int>(size));
  BIO_free(bio);
  return out;
}

// Returns a P-256 key, or a null pointer when a step fails, because the local key stays null then.
// The setup calls are compared with > 0 since OpenSSL reports errors as 0 or as negative values,
// and a negative value would count as true.
std::unique_ptr<EVP_PKEY, PkeyFree> NewKey() {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
  EVP_PKEY* key = nullptr;
  if (context && EVP_PKEY_keygen_init(context) > 0 &&
      EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context, NID_X9_62_prime256v1) > 0)
    EVP_PKEY_keygen(context, &key);
  EVP_PKEY_CTX_free(context);
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// A self-signed certificate; without a common name when it is empty, with
// the seal-mask extension holding the picture bytes when given.
QByteArray SealCertificate(const QString& commonName, const QByteArray& mask = QByteArray(),
                           std::unique_ptr<X509, X509Free>* keep = nullptr) {
  // A fresh key for each call, so two certificates with the same name still differ.
  auto key = NewKey();
  std::unique_ptr<X509, X509Free> certificate(X509_new());
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions such
  // as the seal mask below.
  X509_set_version(certificate.get(), 2);
  // Static, so certificates made in one process get distinct serial numbers: 101 for the first,
  // 102 for the next.
  static long serial = 100;
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), ++serial);
  // Valid from one hour ago until one day ahead, in seconds relative to now. The backdating keeps
  // a certificate from being "not yet valid" at the moment it is made.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
  // This is the certificate's own name object, not a copy, so the entries added below change the
  // subject directly. The organisation entry is added in either case, which leaves a certificate
  // without a common name with a subject that is not empty.
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Trial Site"),
                             -1, -1, 0);
  if (!commonName.isEmpty()) {
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
  }
  // Copies the subject as it stands, so it must follow the last name entry; otherwise issuer and
  // subject would differ and the certificate would no longer be self-issued.
  X509_set_issuer_name(certificate.get(), name);
  X509_set_pubkey(certificate.get(), key.get());
  if (!mask.isEmpty()) {
    // OBJ_create registers the object for the whole process and the short name can be registered
    // once, so the lookup goes first and later calls reuse the number found.
    int nid = OBJ_sn2nid("mw_seal_mask");
    if (nid == NID_undef) nid = OBJ_create("2.16.840.1.411325.1.2", "mw_seal_mask", "mw_seal_mask");
    // The picture bytes become the extension's value as they are, with no further ASN.1 wrapping
    // inside it. The extension copies the octet string and the certificate copies the extension,
    // so both are freed here.
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>(mask.constData()), mask.size());
    X509_EXTENSION* extension = X509_EXTENSION_create_by_NID(nullptr, nid, 0, value);
    X509_add_ext(certificate.get(), extension, -1);
    X509_EXTENSION_free(extension);
    ASN1_OCTET_STRING_free(value);
  }
  // Signing comes last because the signature covers the fields and extensions set above; a change
  // after it would make the signature wrong.
  X509_sign(certificate.get(), key.get(), EVP_sha256());
  // Encoded before the certificate may be moved out to the caller. A test that passes keep gets
  // the very certificate whose PEM the server delivers, and can look for it in the trust store.
  const QByteArray pem = Pem(certificate.get());
  if (keep) *keep = std::move(certificate);
  return pem;
}

// A CRL of the certificate's issuer, signed by a key of its own (the store
// takes it as it is).
QByteArray Crl(X509* issuer) {
  auto key = NewKey();
  X509_CRL* crl = X509_CRL_new();
  // As with certificates the version counts from zero: 1 means a v2 CRL.
  X509_CRL_set_version(crl, 1);
  // The certificates made here are self-signed, so the subject of the one passed in is also its
  // issuer name. The list names no revoked certificates.
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer));
  // The set1 call copies the time, so the local one is freed right after it.
  ASN1_TIME* now = ASN1_TIME_set(nullptr, time(nullptr));
  X509_CRL_set1_lastUpdate(crl, now);
  ASN1_TIME_free(now);
  X509_CRL_sign(crl, key.get(), EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509_CRL(bio, crl);
  char* data = nullptr;
  // As in Pem, the data belongs to the BIO and is copied before the BIO goes.
  const long size = BIO_get_mem_data(bio, &data);
  QByteArray out(data, static_cast<int>(size));
  BIO_free(bio);
  X509_CRL_free(crl);
  return out;
}

// A PNG of the size, with the resolution in dots per metre (0: none).
QByteArray Png(int width, int height, int dotsPerMetre) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(QColor(200, 0, 0));
  if (dotsPerMetre) {
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // The zero case needs a file with no resolution in it at all, not one with a default value, so
  // that the reader's own fallback is what gets tested.
  if (!dotsPerMetre) {
    // Qt writes a pHYs chunk of its own: take it out.
    const int at = bytes.indexOf("pHYs");
    // A PNG chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC. The search finds
    // the type, so the cut starts 4 bytes earlier and takes 4 + 4 + 9 + 4 = 21 bytes. Each chunk
    // has its own CRC, so the others stay valid. When nothing is found the index is -1 and nothing
    // is cut.
    if (at >= 4) bytes.remove(at - 4, 4 + 4 + 9 + 4);
  }
  return bytes;
}

// Compares by content, so the store's copy parsed from PEM matches the test's original object. The
// store also holds CRLs; for those the getter returns null and the entry is passed over. Nothing
// is released, as the pointers stay the store's.
bool StoreHolds(X509_STORE* store, X509* certificate) {
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* held = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (held && X509_cmp(held, certificate) == 0) return true;
  }
  return false;
}

// Counts the CRLs in the store whatever their issuer, so a caller compares the number before and
// after a load and does not expect a fixed total.
int StoreCrls(X509_STORE* store) {
  int count = 0;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
    if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_CRL) ++count;
  return count;
}

// Request targets in the order of the server's request list. Tests compare the whole list, which
// checks order, repeats and absence at once.
QStringList Paths(const TestHttpServer& server) {
  QStringList paths;
  for (const TestRequest& request : server.Requests()) paths << QString::fromLatin1(request.target);
  return paths;
}

// A non-zero trickleMs slows the delivery of the body, which lets a test act while a transfer is
// still running.
TestRoute Body(const QByteArray& body, int trickleMs = 0) {
  TestRoute route;
  route.body = body;
  route.trickleMs = trickleMs;
  return route;
}

// The home directory and the trust set-up are plain members, so they exist before SetUp runs and
// outlast TearDown; the control and the HTTPS server live strictly inside that span. The
// application object is shared by the whole process, so the settings the tests change are saved
// here and put back.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // certificates being there.
    ASSERT_TRUE(GetTestCertificates().ok) << GetTestCertificates().error.toStdString();
    RF_InstallSecurityLayer();
    // A fixed key for scrambling, needed by the tests that compare a property or a log line with
    // RF_ScrambleForLog's result.
    ASSERT_TRUE(RF_SetLogScrambleKey("00112233445566778899aabbccddeeff"));
    CRF_App* app = RF_GetApp();
    savedTimeout = app->networkTimeout;
    savedEncrypt = app->encryptLog;
    savedBrowser = app->browserClient;
    control = std::make_unique<VellumReaderActiveX>();
    https = std::make_unique<TestHttpServer>(GetTestCertificates().good, GetTestCertificates().key);
  }
  void TearDown() override {
    // The control goes first, then the objects it left for deferred deletion are flushed, since no
    // event loop runs here to do it. The server is dropped last, while nothing of the control uses
    // it any more. For the tests that released the control the reset does nothing.
    control.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    https.reset();
    CRF_App* app = RF_GetApp();
    app->networkTimeout = savedTimeout;
    app->encryptLog = savedEncrypt;
    app->browserClient = savedBrowser;
    // The hook is static and would otherwise carry over into the next test.
    VellumReaderActiveX::SetFileStatusCall(nullptr);
  }
  // The reader window is found as a child of the control, so the pointer is borrowed and ends with
  // the control.
  VellumReader* Window() const { return control->findChild<VellumReader*>(); }
  // Null while the store or the seal does not exist yet, which makes it usable as a polling
  // condition. The tests look the seal up again by name and do not keep the pointer across a wait.
  CRF_Seal* Seal(const QString& name) {
    CRF_SealStore* store = Window()->GetCertificateStore();
    return store ? store->Find(RF_QStringToWideString(name)) : nullptr;
  }
  QString Url(const char* path) const { return https->Url(QString::fromLatin1(path)).toString(); }

  RF_TestHome home;
  TrustTestCa trust;
  std::unique_ptr<VellumReaderActiveX> control;
  std::unique_ptr<TestHttpServer> https;
  int savedTimeout = 0, savedEncrypt = 0;
  bool savedBrowser = false;
};

// ---- the download chain ---------------------------------------------------------------------------

TEST_F(ServerTest, ChainFillsOneDeliveredSealNamedByTheCommonName) {
  std::unique_ptr<X509, X509Free> root;
  const QByteArray rootPem = SealCertificate(QStringLiteral("Trial Root"), QByteArray(), &root);
  // Root certificate and CRL are joined into one PEM body; one load has to take both kinds.
  https->SetRoute("/roots", Body(rootPem + Crl(root.get())));
  https->SetRoute("/cert", Body(SealCertificate(QStringLiteral("Dr. Ada Lovelace"))));
  https->SetRoute("/key", Body("PKCS12 key bytes"));
  const QByteArray png = Png(40, 20, 5906);
  https->SetRoute("/image", Body(png));
  X509_STORE* store = Window()->GetX509Store();
  // Taken before the load, so the check below counts just what this load added.
  const int crlsBefore = StoreCrls(store);

  control->put_CURL(Url("/cert"));
  control->put_KURL(Url("/key"));
  control->put_IURL(Url("/image"));
  // The roots address comes last because setting it starts the chain; the three setters before it
  // only supply the addresses the chain will use.
  control->put_RURL(Url("/roots"));
  // Checked with no wait: the setter returns after the roots are loaded, while certificate, key
  // and image follow asynchronously.
  EXPECT_TRUE(StoreHolds(store, root.get()));
  EXPECT_EQ(StoreCrls(store), crlsBefore + 1);
  // The image is the last link of the chain, so once it is there the key has been stored as well.
  ASSERT_TRUE(WaitUntil([&] {
    CRF_Seal* seal = Seal(QStringLiteral("Dr. Ada Lovelace"));
    return seal && seal->image;
  }));
  CRF_Seal* seal = Seal(QStringLiteral("Dr. Ada Lovelace"));
  EXPECT_EQ(seal->kind, RF_SEAL_DELIVERED);
  ASSERT_NE(seal->certificate, nullptr);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(seal->key_file_bytes.get_bytestring().c_str()),
                       seal->key_file_bytes.get_bytestring().get_length()),
            QByteArray("PKCS12 key bytes"));
  EXPECT_EQ(seal->image->width, 40);
  EXPECT_EQ(seal->image->height, 20);
  // 5906 dots per metre / 39.37008.
  EXPECT_NEAR(seal->dpi_x, 150.01, 0.01);
  EXPECT_NEAR(seal->dpi_y, 150.01, 0.01);
  // The exact list shows that each address is asked for once, in chain order.
  EXPECT_EQ(Paths(*https), QStringList({"/roots", "/cert", "/key", "/image"}));
}

TEST_F(ServerTest, ImageWithoutResolutionCountsAs300) {
  // An empty roots body adds nothing to the trust store but still lets the chain go on to the
  // certificate.
  https->SetRoute("/roots", Body(""));
  https->SetRoute("/cert", Body(SealCertificate(QStringLiteral("Nurse B"))));
  https->SetRoute("/key", Body("k"));
  // Made with resolution 0, so the file has no pHYs chunk and the 300 checked below can only come
  // from the fallback.
  https->SetRoute("/image", Body(Png(10, 10, 0)));
  control->put_CURL(Url("/cert"));
  control->put_KURL(Url("/key"));
  control->put_IURL(Url("/image"));
  control->put_RURL(Url("/roots"));
  ASSERT_TRUE(
      WaitUntil([&] { return Seal(QStringLiteral("Nurse B")) && Seal(QStringLiteral("Nurse B"))->image; }));
  EXPECT_FLOAT_EQ(Seal(QStringLiteral("Nurse B"))->dpi_x, 300.0f);
}

TEST_F(ServerTest, SealMaskOfTheCertificateIsTheImage) {
  https->SetRoute("/roots", Body(""));
  // The two pictures differ in width, 30 in the certificate and 5 at the image address, so the
  // width tells which one the seal got.
  https->SetRoute("/cert", Body(SealCertificate(QStringLiteral("Masked"), Png(30, 12, 11811))));
  https->SetRoute("/key", Body("k"));
  https->SetRoute("/image", Body(Png(5, 5, 0)));
  control->put_CURL(Url("/cert"));
  control->put_KURL(Url("/key"));
  control->put_IURL(Url("/image"));
  control->put_RURL(Url("/roots"));
  ASSERT_TRUE(
      WaitUntil([&] { return Seal(QStringLiteral("Masked")) && Seal(QStringLiteral("Masked"))->image; }));
  EXPECT_EQ(Seal(QStringLiteral("Masked"))->image->width, 30);
  // Gives a late image request time to show up; checked at once, its absence would prove little.
  QTest::qWait(200);
  EXPECT_FALSE(Paths(*https).contains(QStringLiteral("/image")));
}

TEST_F(ServerTest, CertificateWithoutCommonNameMakesNoSeal) {
  https->SetRoute("/roots", Body(""));
  https->SetRoute("/cert", Body(SealCertificate(QString())));
  https->SetRoute("/key", Body("k"));
  control->put_CURL(Url("/cert"));
  control->put_KURL(Url("/key"));
  control->put_RURL(Url("/roots"));
  // Waits for the certificate request and then a little longer, because the end of the chain
  // leaves no seal or other sign to wait for.
  ASSERT_TRUE(WaitUntil([&] { return Paths(*https).contains(QStringLiteral("/cert")); }));
  QTest::qWait(300);
  // Without a common name there is no name to file a seal under, so the chain stops at the
  // certificate and does not ask for the key.
  EXPECT_FALSE(Paths(*https).contains(QStringLiteral("/key")));
  CRF_SealStore* store = Window()->GetCertificateStore();
  // The store may hold seals from other sources, so the test checks the kind of each one and does
  // not expect an empty list.
  for (const vl_widestring& name : store->GetNames()) EXPECT_NE(store->Find(name)->kind, RF_SEAL_DELIVERED);
}

TEST_F(ServerTest, RootsFirstAndCertificateAfterOnlyChangeTheTrustStore) {
  std::unique_ptr<X509, X509Free> root;
  https->SetRoute("/roots", Body(SealCertificate(QStringLiteral("Root Two"), QByteArray(), &root)));
  https->SetRoute("/cert", Body(SealCertificate(QStringLiteral("Late"))));
  // The reverse of the usual order. The chain starts from the roots setter with the certificate
  // address known by then; here there is none yet, and setting it afterwards starts nothing.
  control->put_RURL(Url("/roots"));
  control->put_CURL(Url("/cert"));
  EXPECT_TRUE(StoreHolds(Window()->GetX509Store(), root.get()));
  QTest::qWait(300);
  EXPECT_EQ(Paths(*https), QStringList({"/roots"}));
  EXPECT_EQ(Seal(QStringLiteral("Late")), nullptr);
}

TEST_F(ServerTest, EmptyRootAddressFetchesNothingAndEmptyImageAddressStillEmits) {
  QSignalSpy roots(control.get(), &VellumReaderActiveX::rURLChanged);
  QSignalSpy images(control.get(), &VellumReaderActiveX::iURLChanged);
  // The two setters treat an empty address differently: the roots setter emits no signal, the
  // image setter emits once. Neither sends a request.
  control->put_RURL(QString());
  control->put_IURL(QString());
  EXPECT_TRUE(roots.isEmpty());
  EXPECT_EQ(images.size(), 1);
  EXPECT_TRUE(https->Requests().isEmpty());
}

// Two chains back to back: the first one's key arrives after the second
// chain named its seal; each key and image still lands in its own seal.
TEST_F(ServerTest, OverlappingChainsKeepTheirOwnSeals) {
  https->SetRoute("/roots", Body(""));
  https->SetRoute("/cert1", Body(SealCertificate(QStringLiteral("First Signer"))));
  // Seven bytes at 40 ms each make 280 ms, long enough for the second chain to start and name its
  // seal while this key is still arriving.
  https->SetRoute("/key1", Body("key one", 40));  // about 0.3 s
  https->SetRoute("/image1", Body(Png(11, 11, 0)));
  https->SetRoute("/cert2", Body(SealCertificate(QStringLiteral("Second Signer"))));
  https->SetRoute("/key2", Body("key two"));
  https->SetRoute("/image2", Body(Png(22, 22, 0)));
  control->put_CURL(Url("/cert1"));
  control->put_KURL(Url("/key1"));
  control->put_IURL(Url("/image1"));
  control->put_RURL(Url("/roots"));
  // Waits only until the first seal has its name, not its key, so that the second chain really
  // overlaps the first.
  ASSERT_TRUE(WaitUntil([&] { return Seal(QStringLiteral("First Signer")) != nullptr; }));
  control->put_CURL(Url("/cert2"));
  control->put_KURL(Url("/key2"));
  control->put_IURL(Url("/image2"));
  // Setting the same roots address again starts a chain of its own, with the addresses set just
  // before.
  control->put_RURL(Url("/roots"));
  ASSERT_TRUE(WaitUntil([&] {
    CRF_Seal* first = Seal(QStringLiteral("First Signer"));
    CRF_Seal* second = Seal(QStringLiteral("Second Signer"));
    return first && second && first->image && second->image;
  }));
  auto key = [](CRF_Seal* seal) {
    const vl_bytestring bytes = seal->key_file_bytes.get_bytestring();
    return QByteArray(bytes.c_str(), bytes.get_length());
  };
  EXPECT_EQ(key(Seal(QStringLiteral("First Signer"))), QByteArray("key one"));
  EXPECT_EQ(key(Seal(QStringLiteral("Second Signer"))), QByteArray("key two"));
  // Widths 11 and 22 mark which chain an image came from, as the key texts do for the keys.
  EXPECT_EQ(Seal(QStringLiteral("First Signer"))->image->width, 11);
  EXPECT_EQ(Seal(QStringLiteral("Second Signer"))->image->width, 22);
}

// ---- transport rules --------------------------------------------------------------------------------

TEST_F(ServerTest, RootsOverPlainHttpAreRefused) {
  // Made without a certificate, so it speaks plain HTTP.
  TestHttpServer plain;
  std::unique_ptr<X509, X509Free> root;
  plain.SetRoute("/roots", Body(SealCertificate(QStringLiteral("Planted Root"), QByteArray(), &root)));
  // Opened before the call under test, so that the text read afterwards includes what that call
  // logged.
  LogTail log;
  control->put_RURL(plain.Url(QStringLiteral("/roots")).toString());
  EXPECT_TRUE(log.Text().contains(QStringLiteral("rURL refused, not https")));
  EXPECT_FALSE(StoreHolds(Window()->GetX509Store(), root.get()));
  // The refusal has to come before any connection: the log line and the unchanged store would not
  // show that, the empty request list does.
  EXPECT_TRUE(plain.Requests().isEmpty());
}

TEST_F(ServerTest, ServerCertificateThatDoesNotVerifyEndsTheTransfer) {
  TestHttpServer untrusted(GetTestCertificates().selfSigned, GetTestCertificates().key);
  std::unique_ptr<X509, X509Free> root;
  untrusted.SetRoute("/roots", Body(SealCertificate(QStringLiteral("Root Three"), QByteArray(), &root)));
  untrusted.SetRoute("/cert", Body(SealCertificate(QStringLiteral("Never"))));
  // The roots transfer fails at the TLS handshake, so the body with the root never reaches the
  // store.
  control->put_RURL(untrusted.Url(QStringLiteral("/roots")).toString());
  EXPECT_FALSE(StoreHolds(Window()->GetX509Store(), root.get()));

  // A chain transfer to it fails with its TLS error; the page hears of it.
  RF_GetApp()->browserClient = true;
  https->SetRoute("/roots", Body(""));
  QSignalSpy warnings(control.get(), &VellumReaderActiveX::warningMessageBox);
  control->put_CURL(untrusted.Url(QStringLiteral("/cert")).toString());
  // The roots come from the trusted server this time, so the chain gets past its first step and it
  // is the certificate transfer that fails.
  control->put_RURL(Url("/roots"));
  ASSERT_TRUE(WaitUntil([&] { return !warnings.isEmpty(); }));
  // Only the prefix is compared, since the rest is the TLS error's own text.
  EXPECT_TRUE(warnings.at(0).at(0).toString().startsWith(QStringLiteral("Download failed: ")));
  EXPECT_EQ(Seal(QStringLiteral("Never")), nullptr);
}

// ---- marks, file parameters, dictionaries -----------------------------------------------------------

TEST_F(ServerTest, Marks) {
  https->SetRoute("/marks", Body(R"({"status":"success","mark_list":[{"field":"A"}]})"));
  // The second list shape: another list name, and "name" in place of "field". Its entry with an
  // empty name is dropped, so two entries give one mark.
  https->SetRoute("/qrr", Body(R"({"status":"success","qrr_list":[{"name":"Q1"},{"name":""}]})"));
  QSignalSpy marks(control.get(), &VellumReaderActiveX::mkURLChanged);
  control->put_MKURL(Url("/marks"));
  EXPECT_EQ(Window()->marks.keys(), QStringList({"A"}));
  control->put_MKURL(Url("/qrr"));
  // A new load replaces the marks of the one before: "A" is gone and not merged with "Q1".
  EXPECT_EQ(Window()->marks.keys(), QStringList({"Q1"}));
  // A server that cannot be reached leaves no marks; the signal still comes.
  control->put_MKURL(QStringLiteral("https://127.0.0.1:1/m"));
  EXPECT_TRUE(Window()->marks.isEmpty());
  // Three setter calls give three signals, the failed load included, so a page waiting for the
  // signal is not left hanging.
  EXPECT_EQ(marks.size(), 3);

  QStringList order;
  QObject::connect(control.get(), &VellumReaderActiveX::mkURLChanged, [&] { order << "mk"; });
  QObject::connect(control.get(), &VellumReaderActiveX::qrURLChanged, [&] { order << "qr"; });
  // The QR setter goes through the same mark address: it emits the mark signal first, then its
  // own, and both getters return the one address.
  control->put_QRURL(Url("/marks"));
  EXPECT_EQ(order, QStringList({"mk", "qr"}));
  EXPECT_EQ(control->qrURL(), Url("/marks"));
  EXPECT_EQ(control->mkURL(), Url("/marks"));
}

TEST_F(ServerTest, FileParamsGiveTheServerName) {
  LogTail log;
  // Only the host is taken from the file address; port 8443 and the path are dropped.
  control->put_FileParams(QStringLiteral("{\"file_url\":\"https://h.example:8443/x\"}"));
  EXPECT_EQ(control->ntpServer(), QStringLiteral("h.example"));
  // Valid JSON, but an array and not an object, so it gives no file address and the server name
  // found earlier stays.
  control->put_FileParams(QStringLiteral("[1]"));
  EXPECT_EQ(control->ntpServer(), QStringLiteral("h.example"));
  control->put_Cookie(QStringLiteral("sid=abc"));
  // Reset clears the file parameters but leaves the server name derived from them.
  control->Reset();
  EXPECT_EQ(control->fileParams(), QString());
  EXPECT_EQ(control->ntpServer(), QStringLiteral("h.example"));
  const QString text = log.Text();
  // Two calls, two masked lines: the values may hold addresses or session data, so the log shows
  // that the setter ran but not with what.
  EXPECT_EQ(text.count(QStringLiteral("put_FileParams(###)")), 2);
  EXPECT_TRUE(text.contains(QStringLiteral("put_Cookie(###)")));
  EXPECT_FALSE(text.contains(QStringLiteral("h.example")));
  EXPECT_FALSE(text.contains(QStringLiteral("sid=abc")));
}

TEST_F(ServerTest, DictionaryLoadIsRestartedPromptly) {
  RF_GetApp()->networkTimeout = 3000;
  TestRoute stall;
  stall.stallBeforeHeaders = true;
  https->SetRoute("/dict-hang", stall);
  control->put_DictURL(Url("/dict-hang"));
  // A QPointer turns null when the thread object is destroyed, which lets the test see that the
  // old thread is really gone and not merely replaced.
  QPointer<QThread> first(Window()->LoadDictThread());
  ASSERT_TRUE(first);
  // The request has to reach the server first; only then is the thread known to be waiting on the
  // network, the case in which stopping it is hard.
  ASSERT_TRUE(WaitUntil([&] { return Paths(*https).contains(QStringLiteral("/dict-hang")); }));
  https->SetRoute("/dict", Body(R"({"status":"success","dict_list":[]})"));
  QElapsedTimer timer;
  timer.start();
  // The setter stops and deletes the running load before it starts the next. The limit checked
  // below is the 3000 ms network time-out plus 1000 ms of slack.
  control->put_DictURL(Url("/dict"));
  EXPECT_TRUE(first.isNull());
  EXPECT_LT(timer.elapsed(), 3000 + 1000);
  EXPECT_NE(Window()->LoadDictThread(), nullptr);
  // The second load is stopped here so that it does not run on into TearDown.
  Window()->StopLoadDictThread();
}

// ---- certificate password ----------------------------------------------------------------------------

TEST_F(ServerTest, CertPassIsTheCachedPasswordScrambled) {
  EXPECT_EQ(control->certPass(), QString());
  https->SetRoute("/roots", Body(""));
  https->SetRoute("/cert", Body(SealCertificate(QStringLiteral("Pass Holder"))));
  // No key address is set: the seal is made from the certificate alone, and that is enough to
  // attach a password to.
  control->put_CURL(Url("/cert"));
  control->put_RURL(Url("/roots"));
  ASSERT_TRUE(WaitUntil([&] { return Seal(QStringLiteral("Pass Holder")) != nullptr; }));
  // A seal without a cached password still gives an empty text, just as no seal did above.
  EXPECT_EQ(control->certPass(), QString());
  LogTail log;
  Window()->GetCertificateStore()->SetCachedPassword(RF_QStringToWideString(QStringLiteral("Pass Holder")),
                                                     "s3cret+pw");
  const QString scrambled = control->certPass();
  EXPECT_EQ(scrambled, RF_ScrambleForLog(QStringLiteral("s3cret+pw")));
  // Guards the comparison above, which would also hold if both sides were empty.
  EXPECT_FALSE(scrambled.isEmpty());
  QSignalSpy spy(control.get(), &VellumReaderActiveX::certPassChanged);
  // Setting the property emits the change signal but does not store the text; the getter goes on
  // reading the cached password.
  control->put_CertPass(QStringLiteral("other"));
  EXPECT_EQ(spy.size(), 1);
  EXPECT_EQ(control->certPass(), scrambled);
  EXPECT_FALSE(log.Text().contains(QStringLiteral("s3cret")));
  // Even the scrambled form is kept out of the log, since whoever has the scrambling key could
  // turn it back.
  EXPECT_FALSE(log.Text().contains(scrambled));
}

TEST_F(ServerTest, UrlSettersLogTheScrambledAddressWhileEncryptLogIsOn) {
  RF_GetApp()->encryptLog = 1;
  const QString url = QStringLiteral("https://secret.example/hist?id=7");
  LogTail log;
  control->put_HURL(url);
  control->put_IURL(url);
  const QString text = log.Text();
  // With an empty scramble the checks below would look for "put_HURL()" and could pass for the
  // wrong reason.
  ASSERT_FALSE(RF_ScrambleForLog(url).isEmpty());
  EXPECT_TRUE(text.contains(QStringLiteral("put_HURL(") + RF_ScrambleForLog(url) + QLatin1Char(')')));
  EXPECT_TRUE(text.contains(QStringLiteral("put_IURL(") + RF_ScrambleForLog(url) + QLatin1Char(')')));
  EXPECT_FALSE(text.contains(QStringLiteral("secret.example")));
}

// The page's upload of a verified password: what the server receives.
struct UploadRow {
  // The server's answer, as status and body, and whether SaveCertPass should return true for it.
  int status;
  QByteArray body;
  bool accepted;
};

TEST_F(ServerTest, CertPassUploadReply) {
  // An upload counts as accepted only when both parts agree: HTTP status 200 and a JSON body whose
  // status is "success". A success body with status 500, text that is not JSON and an object
  // without a status are all refusals.
  const std::vector<UploadRow> rows = {
      {200, R"({"status":"success"})", true},
      {200, R"({"status":"failed"})", false},
      {200, "not json", false},
      {500, R"({"status":"success"})", false},
      {200, R"({"message":"x"})", false},
  };
  for (const UploadRow& row : rows) {
    SCOPED_TRACE(row.body.toStdString() + " " + std::to_string(row.status));
    TestRoute route = Body(row.body);
    route.status = row.status;
    // Setting the route again replaces the previous row's answer, so one address serves the whole
    // table.
    https->SetRoute("/pass", route);
    control->put_CertPassURL(Url("/pass"));
    // The name holds form separators on purpose: sent unescaped, "A&B=C" would split into a field
    // A and a field B with the value C.
    EXPECT_EQ(control->SaveCertPass(QStringLiteral("A&B=C"), QStringLiteral("p+w/")), row.accepted);
  }
  const TestRequest request = https->Requests().last();
  EXPECT_EQ(request.method, QByteArray("PUT"));
  EXPECT_EQ(request.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
  // A conforming form decoder gives both texts back.
  QProcess python;
  // An independent decoder is used, so an encoding mistake cannot be hidden by a matching mistake
  // in the test.
  python.start(QStringLiteral("python3"),
               {QStringLiteral("-c"), QStringLiteral("import sys, urllib.parse\n"
                                                     "q = urllib.parse.parse_qs(sys.stdin.read(), "
                                                     "keep_blank_values=True)\n"
                                                     "print(q['cert_name'][0]); print(q['cert_pass'][0])")});
  ASSERT_TRUE(python.waitForStarted());
  python.write(request.body);
  // The script reads its input to the end, so it waits until this channel is closed.
  python.closeWriteChannel();
  ASSERT_TRUE(python.waitForFinished());
  const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'));
  // The two print calls end in line breaks, so the split leaves an empty last piece as well; only
  // the first two matter.
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("A&B=C"));
  // The password travels scrambled, not in plain text, and its scrambled form survives the form
  // encoding unchanged.
  EXPECT_EQ(lines[1], RF_ScrambleForLog(QStringLiteral("p+w/")));
  EXPECT_FALSE(lines[1].isEmpty());
}

TEST_F(ServerTest, CertPassUploadRefusesWhatItMustNotSend) {
  TestHttpServer plain;
  plain.SetRoute("/pass", Body(R"({"status":"success"})"));
  // With no address the upload is refused at once, which is the "not set up" case.
  control->put_CertPassURL(QString());
  EXPECT_FALSE(control->SaveCertPass(QStringLiteral("u"), QStringLiteral("p")));
  LogTail log;
  control->put_CertPassURL(plain.Url(QStringLiteral("/pass")).toString());
  EXPECT_FALSE(control->SaveCertPass(QStringLiteral("u"), QStringLiteral("p")));
  EXPECT_TRUE(plain.Requests().isEmpty());
  EXPECT_TRUE(log.Text().contains(QStringLiteral("SaveCertPass: refused, not https")));

  // A server that never answers ends the wait at the network time-out.
  RF_GetApp()->networkTimeout = 1000;
  TestRoute stall;
  stall.stallBeforeHeaders = true;
  https->SetRoute("/hang", stall);
  control->put_CertPassURL(Url("/hang"));
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(control->SaveCertPass(QStringLiteral("u"), QStringLiteral("p")));
  // The lower bound shows that the call really waited for the 1000 ms time-out, with 100 ms of
  // tolerance; the upper one shows that it ended by itself.
  EXPECT_GE(timer.elapsed(), 900);
  EXPECT_LT(timer.elapsed(), 4000);
}

TEST_F(ServerTest, CertPassVerifiedUploadsForTheReadersUserOnly) {
  https->SetRoute("/pass", Body(R"({"status":"success"})"));
  control->put_CertPassURL(Url("/pass"));
  control->put_CacheUserPass(true);
  control->put_UserName(QStringLiteral("alice"));
  QSignalSpy verified(control.get(), &VellumReaderActiveX::certPassVerified);
  // Another user's password is not uploaded although caching is on, but the event still reaches
  // the page; that is why two signals are expected below.
  control->FireEvent(QStringLiteral("certPassVerified"), {QStringLiteral("bob"), QStringLiteral("pw")});
  EXPECT_TRUE(https->Requests().isEmpty());
  control->FireEvent(QStringLiteral("certPassVerified"), {QStringLiteral("alice"), QStringLiteral("pw")});
  // Counted right after the call: the upload is finished before FireEvent returns.
  EXPECT_EQ(https->Requests().size(), 1);
  ASSERT_EQ(verified.size(), 2);
  EXPECT_EQ(verified.at(1).at(0).toString(), QStringLiteral("alice"));
  EXPECT_EQ(verified.at(1).at(1).toString(), QStringLiteral("pw"));
}

TEST_F(ServerTest, ControlDestroyedDuringTheUploadWaitNeitherCrashesNorEmits) {
  // Far longer than the 200 ms after which the control is deleted, so the deletion falls within
  // the wait and not after it.
  RF_GetApp()->networkTimeout = 5000;
  TestRoute stall;
  stall.stallBeforeHeaders = true;
  https->SetRoute("/hang", stall);
  control->put_CertPassURL(Url("/hang"));
  control->put_CacheUserPass(true);
  control->put_UserName(QStringLiteral("alice"));
  bool emitted = false;
  QObject::connect(control.get(), &VellumReaderActiveX::certPassVerified, [&] { emitted = true; });
  // Ownership is given up because the timer deletes the control; a pointer still owned by the
  // fixture would be deleted a second time in TearDown.
  VellumReaderActiveX* raw = control.release();
  // A page call arriving during the wait deletes the control.
  QTimer::singleShot(200, [raw] { delete raw; });
  // The timer fires in the event loop that runs during the upload wait, so the control is already
  // gone when this returns. From here on raw must not be used, and only the local flag is looked
  // at.
  raw->FireEvent(QStringLiteral("certPassVerified"), {QStringLiteral("alice"), QStringLiteral("pw")});
  EXPECT_FALSE(emitted);
}

TEST_F(ServerTest, ControlDestroyedWhileTheRootsArriveNeitherCrashesNorStartsTheChain) {
  // Thirty blanks at 20 ms each take about 600 ms, so the deletion at 100 ms falls in the middle
  // of the body.
  https->SetRoute("/roots", Body(QByteArray(30, ' '), 20));
  https->SetRoute("/cert", Body(SealCertificate(QStringLiteral("Late"))));
  control->put_CURL(Url("/cert"));
  VellumReaderActiveX* raw = control.release();
  // A page call arriving during the wait deletes the control; the roots
  // still arrive in full afterwards.
  QTimer::singleShot(100, [raw] { delete raw; });
  raw->put_RURL(Url("/roots"));
  // Leaves time for a chain wrongly started after the roots to show up as a request for the
  // certificate.
  QTest::qWait(200);
  EXPECT_EQ(Paths(*https), QStringList({"/roots"}));
}

// ---- file N/A and void -------------------------------------------------------------------------------

struct FileStatusCallRecord {
  // One call as the hook saw it. The flag voidStatus tells void from N/A, and flag is the value to
  // set.
  bool voidStatus = false, flag = false;
  QString reason, options;
  QByteArray password;
};
// Global because the hook is a plain function pointer and has no object to keep results in; the
// test clears it before use.
std::vector<FileStatusCallRecord> g_calls;

// Returns 1, which the control's slots turn into true. The texts are copied out, so the records
// stay valid after the call.
int RecordFileStatus(CRF_Reader*, CRF_PageView*, bool voidStatus, bool flag, const vl_widestring& reason,
                     const vl_bytestring& password, const QString& options) {
  g_calls.push_back({voidStatus, flag, QString::fromUtf16(reason.c_str(), reason.get_length()), options,
                     QByteArray(password.c_str(), password.get_length())});
  return 1;
}

// Answers to the signature module's name and does nothing more: the slots look the module up
// before they call the hook.
class NamedModule : public IRF_Module {
 public:
  void GetName(vl_bytestring& name) override { name = vl_bytestring::construct("module_signature"); }
};

TEST_F(ServerTest, FileStatusSlotsGoToTheSignatureModule) {
  TestFormPdf form;
  form.AddText(0, "name");
  const QString plainPath = home.Path(QStringLiteral("plain.pdf"));
  ASSERT_TRUE(WriteBytes(plainPath, form.Build()));
  control->resize(600, 500);
  control->show();
  ASSERT_NE(ShowDocument(Window(), plainPath), nullptr);
  // Without the signature module nothing changes.
  EXPECT_FALSE(control->SetFileNA(true, QStringLiteral("r"), QStringLiteral("pw")));
  EXPECT_FALSE(control->IsFileNA());
  EXPECT_FALSE(control->IsFileVoid());

  Window()->modules.insert("module_signature", new NamedModule);
  VellumReaderActiveX::SetFileStatusCall(&RecordFileStatus);
  g_calls.clear();
  LogTail log;
  // SetFileNA passes voidStatus false and no options; SetFileVoidEx below passes voidStatus true
  // and its options text unchanged. In both, the first argument becomes the flag.
  EXPECT_TRUE(control->SetFileNA(true, QStringLiteral("not done"), QStringLiteral("pw-1")));
  EXPECT_TRUE(control->SetFileVoidEx(false, QStringLiteral("wrong"), QStringLiteral("pw-2"),
                                     QStringLiteral("{\"visible\":true,\"x\":10}")));
  // Fatal on purpose, because the lines below index the records.
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_FALSE(g_calls[0].voidStatus);
  EXPECT_TRUE(g_calls[0].flag);
  EXPECT_EQ(g_calls[0].reason, QStringLiteral("not done"));
  EXPECT_EQ(g_calls[0].password, QByteArray("pw-1"));
  EXPECT_EQ(g_calls[0].options, QString());
  EXPECT_TRUE(g_calls[1].voidStatus);
  EXPECT_FALSE(g_calls[1].flag);
  EXPECT_EQ(g_calls[1].options, QStringLiteral("{\"visible\":true,\"x\":10}"));
  const QString text = log.Text();
  // The reason is logged in clear while password and options are masked, each as ### in its own
  // place.
  EXPECT_TRUE(text.contains(QStringLiteral("SetFileNA(true, not done, ###)")));
  EXPECT_TRUE(text.contains(QStringLiteral("SetFileVoidEx(false, wrong, ###, ###)")));
  EXPECT_FALSE(text.contains(QStringLiteral("pw-")));
  EXPECT_FALSE(text.contains(QStringLiteral("visible")));
  control->hide();
}

TEST_F(ServerTest, FileStatusIsReadFromTheDocument) {
  TestFormPdf form;
  form.AddText(0, "name");
  const QString path = home.Path(QStringLiteral("na.pdf"));
  // The extra entry puts status 1 into the file, which the control reads as N/A and not as void.
  ASSERT_TRUE(WriteBytes(path, form.Build("/FileStatus 1")));
  control->resize(600, 500);
  control->show();
  ASSERT_NE(ShowDocument(Window(), path), nullptr);
  EXPECT_TRUE(control->IsFileNA());
  EXPECT_FALSE(control->IsFileVoid());
  // The real signature module: the state already is N/A, so nothing is
  // signed and the file stays as it was.
  IRF_Module* module = CSG_Module::Create(Window());
  ASSERT_NE(module, nullptr);
  Window()->modules.insert("module_signature", module);
  // Kept to compare the file byte for byte afterwards, which shows that no signature or other
  // update was written.
  const QByteArray before = RF_ReadFile(path);
  QSignalSpy started(control.get(), &VellumReaderActiveX::signatureStarted);
  EXPECT_FALSE(control->SetFileNA(true, QStringLiteral("again"), QStringLiteral("pw")));
  EXPECT_TRUE(started.isEmpty());
  EXPECT_EQ(RF_ReadFile(path), before);
  EXPECT_TRUE(control->IsFileNA());
  control->hide();
}

// ---- the event bridge ---------------------------------------------------------------------------------

// Every signal of the control, in emission order, with its arguments.
class SignalRecorder : public QObject {
 public:
  // Connects each signal the source's own class declares, starting at methodOffset so that
  // inherited ones such as destroyed are left out. There is no real slot: the target index is
  // QObject's method count plus the signal's index, beyond the methods this class has, so calls
  // arrive in qt_metacall. The direct connection matters because the argument pointers are valid
  // only during the emission.
  explicit SignalRecorder(QObject* source) : source(source) {
    const QMetaObject* meta = source->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
      if (meta->method(i).methodType() == QMetaMethod::Signal)
        QMetaObject::connect(source, i, this, QObject::staticMetaObject.methodCount() + i,
                             Qt::DirectConnection);
  }
  int qt_metacall(QMetaObject::Call call, int id, void** arguments) override {
    // The base class handles its own methods and subtracts their count from the rest. With a count
    // of N, signal i arrives as N + i and comes out as i again, the index in the source's
    // meta-object.
    id = QObject::qt_metacall(call, id, arguments);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
    const QMetaMethod method = source->metaObject()->method(id);
    QStringList values;
    // Slot 0 of the argument array is for the return value, so parameter p is at p + 1. Each is
    // read by its declared type and turned into text, a bool as "true" or "false".
    for (int p = 0; p < method.parameterCount(); ++p)
      values << QVariant(method.parameterType(p), arguments[p + 1]).toString();
    seen << QString::fromLatin1(method.name()) + QLatin1Char('(') + values.join(QLatin1Char(',')) +
                QLatin1Char(')');
    // A negative result tells Qt that the call has been handled.
    return -1;
  }
  QStringList seen;

 private:
  QObject* source;
};

// One event by name with its text arguments, and the signals it should cause, written as the
// recorder writes them. An empty list means that nothing is emitted.
struct EventRow {
  const char* event;
  QStringList arguments;
  QStringList expected;
};

TEST_F(ServerTest, EventBridgeTable) {
  // No document is open, hence the zero counts. Some events first refresh properties, so the
  // change signals come before the event's own. Arguments are texts and are converted: "1" and " 2
  // " become true, "abc" false, and the sound number "loud" becomes 0. Missing ones take the
  // type's empty value, so urlSaveFailed without arguments gives false, 0 and an empty text. An
  // unknown event emits nothing.
  const std::vector<EventRow> rows = {
      {"documentReady",
       {},
       {"pageCountChanged(0)", "currentPageChanged(0)", "fileNameChanged()", "fileURLChanged()",
        "isModifiedChanged(false)", "isAnnotModifiedChanged(false)", "signatureCountChanged(0)",
        "attachmentCountChanged(0)", "fieldCountChanged(0)", "documentReady()"}},
      {"javascriptLog", {"x"}, {"javascriptLog(x)"}},
      {"javascriptError", {"bad"}, {"javascriptError(bad)"}},
      {"urlSaveFailed", {"1", "404", "Not Found"}, {"urlSaveFailed(true,404,Not Found)"}},
      {"urlSaveFailed", {"abc", "404", "Not Found"}, {"urlSaveFailed(false,404,Not Found)"}},
      {"urlSaveFailed", {}, {"urlSaveFailed(false,0,)"}},
      {"urlSaveSuccess", {" 2 ", "https://s/x"}, {"urlSaveSuccess(true,https://s/x)"}},
      {"signatureFinished", {"sig1"}, {"signatureCountChanged(0)", "signatureFinished(sig1)"}},
      {"signatureCleared", {"sig1"}, {"signatureCountChanged(0)", "signatureCleared(sig1)"}},
      {"isModifiedChanged", {"ignored"}, {"isModifiedChanged(false)", "isAnnotModifiedChanged(false)"}},
      {"execExternalEvent", {"e"}, {"execExternalEvent(e,)"}},
      {"imageCaptured", {"/p.jpg", "data"}, {"imageCaptured(/p.jpg,data)"}},
      {"playSound", {"3"}, {"playSound(3)"}},
      {"playSound", {"loud"}, {"playSound(0)"}},
      {"fieldChanged", {"f"}, {"fieldChanged(f)"}},
      {"externalBackClicked", {}, {"externalBackClicked()"}},
      {"richTextFieldDoubleClicked", {"r"}, {"richTextFieldDoubleClicked(r)"}},
      {"viewerLayoutChanged",
       {},
       {"showNavigateBarChanged(false)", "showNavigatePanelChanged(false)", "navigateModeChanged(0)",
        "showRightPanelChanged(false)"}},
      {"noSuchEvent", {"a"}, {}},
  };
  for (const EventRow& row : rows) {
    SCOPED_TRACE(row.event);
    // Made anew for each row: its list starts empty, and its connections end with the loop pass,
    // so a signal is recorded once.
    SignalRecorder recorder(control.get());
    LogTail log;
    // Raised by the reader, through the bridge the control installed.
    Window()->RaiseHostEvent(QString::fromLatin1(row.event), row.arguments);
    EXPECT_EQ(recorder.seen, row.expected);
    const bool logged =
        log.Text().contains(QStringLiteral("FireEvent(%1)").arg(QString::fromLatin1(row.event)));
    // Unknown events are logged too; the script log event is the one exception.
    EXPECT_EQ(logged, QString::fromLatin1(row.event) != QStringLiteral("javascriptLog"));
  }
}

TEST_F(ServerTest, ScriptSlotTurnsTheArrayIntoTexts) {
  LogTail log;
  // Both calls return false here, so the log is what shows the conversion: 1 stays "1", 2.5
  // becomes "2.500000", and null becomes an empty text that still keeps its place.
  EXPECT_FALSE(control->ExecScript(QStringLiteral("f"), QStringLiteral("[1, 2.5, \"x\", true, null]")));
  EXPECT_FALSE(control->ExecScript(QStringLiteral("f"), QStringLiteral("oops")));
  const QString text = log.Text();
  EXPECT_TRUE(text.contains(QStringLiteral("ExecScript(f, [1,2.500000,x,true,])")));
  // Text that is not JSON gives an empty argument list, and the call is still logged.
  EXPECT_TRUE(text.contains(QStringLiteral("ExecScript(f, [])")));
}

}  // namespace

namespace {

// Signature fields whose values are signature dictionaries as a signing
// writes them (the bytes are not checked here).
std::string SignedField(const char* name, const char* signer, const char* reason, const char* extra = "") {
  // The field's name is repeated inside the user and serial entries, so each value read back shows
  // which signature it came from. The extra text follows the bracket that closes /V, so it belongs
  // to the field and not to the signature dictionary.
  return std::string("/FT /Sig /T (") + name +
         ") /Rect [300 100 400 150] /V << /Type /Sig /Filter /Adobe.PPKLite "
         "/SubFilter /adbe.pkcs7.detached /Name (" +
         signer + ") /Reason (" + reason +
         ") /M (D:20261220101112+08'00') /Contents <3082abcd> /ByteRange [0 10 20 30] "
         "/Tabula << /UserID (u-" +
         name + ") /UserName (User " + name + ") /SerialNumber (S-" + name + ") >> >> " + extra;
}

TEST_F(ServerTest, SignatureData) {
  TestFormPdf form;
  form.AddText(0, "name");
  form.AddText(0, "age");
  form.AddField(0, SignedField("sig1", "Dr A", "First"));
  // Same signer as the first, so a lookup by signer has to choose between two. The review list
  // sits at field level and names the two text fields above.
  form.AddField(0, SignedField("sig2", "Dr A", "Second",
                               "/Tabula << /REVIEW [ << /Name (name) >> << /Name (age) >> ] >>"));
  const QString path = home.Path(QStringLiteral("signed.pdf"));
  ASSERT_TRUE(WriteBytes(path, form.Build()));
  control->resize(600, 500);
  control->show();
  ASSERT_NE(ShowDocument(Window(), path), nullptr);
  // Without the signature module there is no list.
  EXPECT_EQ(control->GetSignatureData(QStringLiteral("Dr A")), QString());
  IRF_Module* module = CSG_Module::Create(Window());
  ASSERT_NE(module, nullptr);
  Window()->modules.insert("module_signature", module);

  const QString text = control->GetSignatureData(QStringLiteral("Dr A"));
  ASSERT_TRUE(text.endsWith(QLatin1Char('\n'))) << text.toStdString();
  const QJsonObject data = QJsonDocument::fromJson(text.toUtf8()).object();
  // The later signature's members.
  EXPECT_EQ(data.value("name").toString(), QStringLiteral("sig2"));
  EXPECT_EQ(data.value("reason").toString(), QStringLiteral("Second"));
  EXPECT_EQ(data.value("signer").toString(), QStringLiteral("Dr A"));
  EXPECT_EQ(data.value("user_id").toString(), QStringLiteral("u-sig2"));
  EXPECT_EQ(data.value("user_name").toString(), QStringLiteral("User sig2"));
  EXPECT_EQ(data.value("serial_number").toString(), QStringLiteral("S-sig2"));
  // The PDF date D:20261220101112+08'00' rewritten: the time is kept as written, with its offset
  // added, and not converted to another zone.
  EXPECT_EQ(data.value("sign_date").toString(), QStringLiteral("2026-12-20 10:11:12+08:00"));
  EXPECT_EQ(data.value("signature").toString(), QStringLiteral("3082ABCD"));
  // Flags are JSON integers; a review of several fields is no single review.
  EXPECT_TRUE(text.contains(QStringLiteral("\"review\":0")));
  EXPECT_TRUE(text.contains(QStringLiteral("\"new_hw\":0")));
  EXPECT_EQ(data.value("review_field").toString(), QString());
  EXPECT_EQ(data.value("old_val").toString(), QString());
  EXPECT_EQ(data.value("new_val").toString(), QString());
  // Several reviewed fields are joined with semicolons in document order, while the members for a
  // single review stay empty.
  EXPECT_EQ(data.value("review_fields").toString(), QStringLiteral("name;age"));

  EXPECT_EQ(control->GetSignatureData(QStringLiteral("nobody")), QStringLiteral("null\n"));
  const QJsonObject first =
      QJsonDocument::fromJson(control->GetSignatureDataByField(QStringLiteral("sig1")).toUtf8()).object();
  EXPECT_EQ(first.value("reason").toString(), QStringLiteral("First"));
  // A field that exists but is not a signature gives an empty text.
  EXPECT_EQ(control->GetSignatureDataByField(QStringLiteral("name")), QString());
  EXPECT_EQ(control->signatureCount(), 2);
  // Neither signature locks a field.
  EXPECT_EQ(control->GetFieldLockInfo(QStringLiteral("name")), QString());
  control->hide();
}

}  // namespace
