/*
 * Exercises a reader's settings through its public fields and setters: defaults, permissions, user
 * identity, certificate stores, cached form classes, icons and tiles, the progress bar, fonts and
 * input-method state. Tests run on a fixture that gives them a temporary home and a started
 * application, then build their own reader on top. Where outside services are involved, the test
 * installs hooks that count or log calls, and the fixture's teardown removes them again.
 * Certificates and images are built in memory, so expected results follow from values visible in
 * the test itself.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QImage>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <memory>

#include "engine/graphics/vl_dib.h"
#include "reader/framework/app/imaging/rf_draw_helpers.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_input_method.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader_fakes.h"

namespace {

using ReaderSettingsTest = ReaderTestBase;

TEST_F(ReaderSettingsTest, ResetRestoresEveryDefault) {
  TestReader reader(true);
  // Each row pairs a field, reached through a pointer to member, with the value Reset must give
  // it. The name is there only so that a failed check in the loop says which setting broke.
  struct IntSetting {
    const char* name;
    int CRF_Reader::*member;
    int value;
  } ints[] = {
      {"enableAutoVerifySignatures", &CRF_Reader::enableAutoVerifySignatures, 0},
      {"enableHighlight", &CRF_Reader::enableHighlight, 1},
      {"enableSignatureHighlight", &CRF_Reader::enableSignatureHighlight, 1},
      {"enableDataCheckHighlight", &CRF_Reader::enableDataCheckHighlight, 1},
      {"enableMarkHighlight", &CRF_Reader::enableMarkHighlight, 1},
      {"markMode", &CRF_Reader::markMode, 1},
      {"markFirst", &CRF_Reader::markFirst, 1},
      {"voiceInputMode", &CRF_Reader::voiceInputMode, 0},
      {"defaultSignWithDate", &CRF_Reader::defaultSignWithDate, 1},
      {"defaultHWSignWithDate", &CRF_Reader::defaultHWSignWithDate, 0},
      {"enablePastDate", &CRF_Reader::enablePastDate, 1},
      {"enableFutureDate", &CRF_Reader::enableFutureDate, 1},
      {"promptUnfilled", &CRF_Reader::promptUnfilled, 1},
      {"enableRequiredHighlight", &CRF_Reader::enableRequiredHighlight, 0},
      {"enableMouseOverHighlight", &CRF_Reader::enableMouseOverHighlight, 0},
      {"cacheUserPass", &CRF_Reader::cacheUserPass, 0},
      {"cachePassForOthers", &CRF_Reader::cachePassForOthers, 0},
      {"autoSave", &CRF_Reader::autoSave, 1},
      {"silentUpload", &CRF_Reader::silentUpload, 0},
      {"uploadASRAfterSaveSuccess", &CRF_Reader::uploadASRAfterSaveSuccess, 1},
      {"fullScreen", &CRF_Reader::fullScreen, 0},
      {"enableCopy", &CRF_Reader::enableCopy, 1},
      {"enablePrint", &CRF_Reader::enablePrint, 1},
      {"autoPrompt", &CRF_Reader::autoPrompt, 0},
      {"verifyCertWhenSign", &CRF_Reader::verifyCertWhenSign, 0},
      {"autoSaveWhenSign", &CRF_Reader::autoSaveWhenSign, 1},
      {"enableSignatureVerify", &CRF_Reader::enableSignatureVerify, 1},
      {"formLocked", &CRF_Reader::formLocked, 0},
      {"enableDSNameForMark", &CRF_Reader::enableDSNameForMark, 0},
      {"enableSystemJS", &CRF_Reader::enableSystemJS, 1},
      {"enableEmbeddedJS", &CRF_Reader::enableEmbeddedJS, 1},
      {"enableJSAlert", &CRF_Reader::enableJSAlert, 1},
      {"enableBrowserJSAlert", &CRF_Reader::enableBrowserJSAlert, 0},
      {"enableBrowserPlaySound", &CRF_Reader::enableBrowserPlaySound, 0},
      {"enableLogicalVerify", &CRF_Reader::enableLogicalVerify, 1},
      {"enableQuery", &CRF_Reader::enableQuery, 1},
      {"showFieldName", &CRF_Reader::showFieldName, 0},
      {"certifyNumberReadOnly", &CRF_Reader::certifyNumberReadOnly, 0},
      {"signatureAppearanceMode", &CRF_Reader::signatureAppearanceMode, 0},
      {"isNA", &CRF_Reader::isNA, 0},
      {"disableClearSignature", &CRF_Reader::disableClearSignature, 1},
      {"disableClearHandwriting", &CRF_Reader::disableClearHandwriting, 1},
      {"fieldMultiSelect", &CRF_Reader::fieldMultiSelect, 0},
      {"highlightAlpha", &CRF_Reader::highlightAlpha, 255},
  };
  // Colours as 0x00BBGGRR, from the (red, green, blue) triples.
  struct ColorSetting {
    const char* name;
    uint32_t CRF_Reader::*member;
    // For example 0xFFD7CC is blue 0xFF, green 0xD7, red 0xCC, so the triple was (204, 215, 255).
    // Reading it as the more usual RRGGBB would swap red and blue.
    uint32_t value;
  } colors[] = {
      {"highlightColor", &CRF_Reader::highlightColor, 0xFFD7CC},
      {"signatureHighlightColor", &CRF_Reader::signatureHighlightColor, 0xE7F6FB},
      {"dataCheckHighlightColor", &CRF_Reader::dataCheckHighlightColor, 0x4EADF0},
      {"markHighlightColor", &CRF_Reader::markHighlightColor, 0x4EADF0},
      {"requiredHighlightColor", &CRF_Reader::requiredHighlightColor, 0xC6E5BF},
      {"mouseOverHighlightColor", &CRF_Reader::mouseOverHighlightColor, 0xFF0000},
      {"naHighlightColor", &CRF_Reader::naHighlightColor, 0xF0F0F0},
      {"frozenHighlightColor", &CRF_Reader::frozenHighlightColor, 0xE5E5E5},
      {"fieldSelectedColor", &CRF_Reader::fieldSelectedColor, 0xFF8A00},
  };
  // 77 is not the default of any row (those are 0, 1 or 255), so a field that Reset fails to write
  // keeps 77 and is reported. A new row whose default is 77 would defeat this. The colour filler
  // 0x123456 works the same way.
  for (const auto& s : ints) reader.*(s.member) = 77;
  for (const auto& s : colors) reader.*(s.member) = 0x123456;
  // Non-scalar state is dirtied too: a list, the fetched flag and a script owned by another
  // object, which Reset has to reach through dataSpec.
  reader.visibleSeals = QStringList({"seal-1"});
  reader.formClassesFetched = 1;
  reader.dataSpec->initializeScript = vl_widestring(u"init();");
  reader.Reset();
  for (const auto& s : ints) EXPECT_EQ(reader.*(s.member), s.value) << s.name;
  for (const auto& s : colors) EXPECT_EQ(reader.*(s.member), s.value) << s.name;
  EXPECT_TRUE(reader.visibleSeals.isEmpty());
  EXPECT_EQ(reader.formClassesFetched, 0);
  EXPECT_TRUE(reader.dataSpec->initializeScript.is_empty());
  EXPECT_EQ(reader.restricted, 1);  // kept
  EXPECT_EQ(reader.maskColor, 0u);
}

TEST_F(ReaderSettingsTest, ResetClearsTheSealStoresCachedPasswords) {
  // Static, so that the hooks below can use it without capturing anything. Static data outlives
  // one run of the test, hence the clear before use.
  static QStringList calls;
  calls.clear();
  // Only the address of this int matters: it serves as an opaque store handle that the hooks pass
  // around and never dereference.
  static int store = 0;
  RF_SetSealStoreHooks({[](CRF_Reader*) {
                          calls << "create";
                          return reinterpret_cast<CRF_SealStore*>(&store);
                        },
                        [](CRF_SealStore*) { calls << "load"; }, [](CRF_SealStore*) { calls << "clear passwords"; },
                        [](CRF_SealStore*) { calls << "destroy"; }});
  {
    // The reader lives in its own block so that its destructor has run, and logged "destroy",
    // before the final comparison.
    TestReader reader;  // the constructor resets once
    EXPECT_EQ(calls, QStringList({"create", "load", "clear passwords"}));
    // The reader must hand out the very pointer that the create hook returned.
    EXPECT_EQ(reader.GetCertificateStore(), reinterpret_cast<CRF_SealStore*>(&store));
    reader.Reset();
  }
  // The first "clear passwords" comes from construction and the second from the explicit Reset.
  // Create and load are not repeated, so Reset keeps the existing store and only empties its
  // password cache.
  EXPECT_EQ(calls, QStringList({"create", "load", "clear passwords", "clear passwords", "destroy"}));
}

// A restricted reader never gains permissions from SetReadOnly; only its unlockPending flag moves.
// An open reader starts with its permissions and loses them. The four permission flags are summed,
// so 4 stands for all set to 1 and 0 for all cleared.
TEST_F(ReaderSettingsTest, ReadOnlyOnRestrictedAndOpenReaders) {
  TestReader restricted(true);
  EXPECT_EQ(restricted.unlockPending, 1);
  restricted.SetReadOnly(true);
  EXPECT_EQ(restricted.unlockPending, 0);
  EXPECT_EQ(restricted.editFormPermission + restricted.editAnnotPermission + restricted.editSignPermission +
                restricted.markPermission,
            0);
  // Leaving read-only mode makes the unlock pending again but grants nothing, which is why the sum
  // below stays 0.
  restricted.SetReadOnly(false);
  EXPECT_EQ(restricted.unlockPending, 1);
  EXPECT_EQ(restricted.editFormPermission + restricted.editAnnotPermission + restricted.editSignPermission +
                restricted.markPermission,
            0);
  TestReader open;
  EXPECT_EQ(open.unlockPending, 0);
  EXPECT_EQ(open.editFormPermission + open.editAnnotPermission + open.editSignPermission + open.markPermission, 4);
  open.SetReadOnly(true);
  EXPECT_EQ(open.editFormPermission + open.editAnnotPermission + open.editSignPermission + open.markPermission, 0);
}

TEST_F(ReaderSettingsTest, UserIdentity) {
  TestReader reader;
  reader.SetUserInfo(R"({"user_id":"u1","user_name":"N\u00e4me","user_roles":["pi","","crc",3]})");
  EXPECT_EQ(std::string(reader.userId.to_utf8().c_str()), "u1");
  EXPECT_EQ(std::string(reader.userName.to_utf8().c_str()), "N\xc3\xa4me");
  EXPECT_EQ(reader.roles, QStringList({"pi", "crc"}));
  // A missing user_id empties the stored id, whereas user_roles of the wrong type is ignored and
  // the earlier roles stay.
  reader.SetUserInfo(R"({"user_name":"Other","user_roles":"admin"})");
  EXPECT_TRUE(reader.userId.is_empty());
  EXPECT_EQ(reader.roles, QStringList({"pi", "crc"}));
  // An array, malformed text and a null string are each rejected as a whole, so the name from the
  // last good call survives all three.
  reader.SetUserInfo(R"(["not", "an object"])");
  reader.SetUserInfo("{broken");
  reader.SetUserInfo(QString());
  EXPECT_EQ(std::string(reader.userName.to_utf8().c_str()), "Other");

  // The layout is part of the expectation: three-space indent, spaces around the colons, keys in
  // alphabetical order and a final newline. Code that compares or stores this text would notice a
  // different JSON writer.
  const QString text = reader.GetUserInfo();
  EXPECT_TRUE(text.contains(QRegularExpression("^\\{\\n {3}\"user_id\" : \"\",\\n {3}\"user_name\" : \"Other\",\\n {3}"
                                               "\"user_roles\" : \\[ \"pi\", \"crc\" \\]\\n\\}\\n$")))
      << text.toStdString();
}

// Stands in for a real view and counts repaint requests. A null rectangle means the whole view,
// and wholeView reflects only the latest call.
struct RepaintCounter : CRF_DocView {
  void Invalidate(const vl_rect* rect) override {
    ++repaints;
    wholeView = rect == nullptr;
  }
  int repaints = 0;
  bool wholeView = false;
};

TEST_F(ReaderSettingsTest, HighlightSwitchRepaintsTheCurrentViewWhenItChanges) {
  TestReader reader;
  reader.SetEnableHighlight(0);  // no document: only the flag
  EXPECT_EQ(reader.enableHighlight, 0);
  auto* document = new CRF_Document(&reader);
  reader.documents.append(document);
  reader.currentDocument = 0;
  // The view is on the stack and is attached by address only, so the document does not own it.
  RepaintCounter view;
  document->docView = &view;
  // The flag is already 0, so setting it again must not ask for a repaint; only the change from 0
  // to 1 below does.
  reader.SetEnableHighlight(0);
  EXPECT_EQ(view.repaints, 0);
  reader.SetEnableHighlight(1);
  EXPECT_EQ(view.repaints, 1);
  EXPECT_TRUE(view.wholeView);
  // The view is declared after the reader and so is destroyed first. Detaching it here keeps the
  // document from holding a dangling pointer while the reader is torn down.
  document->docView = nullptr;
}

TEST_F(ReaderSettingsTest, VisibleSealsFilterCertificates) {
  TestReader reader;
  // An empty list means no filter, so every name passes; once the list has entries, only the names
  // in it do.
  EXPECT_EQ(reader.IsCertificateAllowed("anything"), 1);
  reader.visibleSeals = QStringList({"a", "b"});
  EXPECT_EQ(reader.IsCertificateAllowed("b"), 1);
  EXPECT_EQ(reader.IsCertificateAllowed("c"), 0);
}

// ---- CA store --------------------------------------------------------------

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Builds a certificate valid from an hour ago to an hour ahead and signs it with issuerKey. With a
// null issuer it is self-issued, and the caller then passes the subject's own key as issuerKey.
// The calls are unchecked, so a failure here surfaces later as a failed verification.
CertPtr MakeCertificate(EVP_PKEY* subjectKey, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
  CertPtr cert(X509_new(), &X509_free);
  // The version field counts from zero, so 2 means X.509 v3, the version that permits extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ca ? 1 : 2);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), subjectKey);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // Has to follow the subject name entry, because a self-issued certificate copies its own subject
  // as issuer.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(cert.get()));
  if (ca) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    // Marks the certificate as a CA. Chain verification refuses a v3 issuer without this
    // constraint.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(cert.get(), ext, -1);
    // X509_add_ext stores a copy, so the local extension is still ours to free.
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers every field set above; a later change would
  // invalidate it.
  X509_sign(cert.get(), issuerKey, EVP_sha256());
  return cert;
}

TEST_F(ReaderSettingsTest, CaStoreLoadsTheProgramsBundleUnlessHosted) {
  KeyPtr caKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
  KeyPtr leafKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
  ASSERT_TRUE(caKey && leafKey);
  CertPtr ca = MakeCertificate(caKey.get(), "Test CA", nullptr, caKey.get(), true);
  CertPtr leaf = MakeCertificate(leafKey.get(), "Site", ca.get(), caKey.get(), false);
  // The fixture has already started the application. This further start needs no matching release,
  // since teardown releases until no application is left.
  CRF_App* app = StartApp();
  // Checks the leaf against the given store alone, with no extra untrusted certificates. It
  // therefore succeeds only if the store itself holds the CA. A fresh context is made per call, as
  // one context serves one verification.
  auto verifies = [&leaf](X509_STORE* store) {
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    X509_STORE_CTX_init(ctx.get(), store, leaf.get(), nullptr);
    return X509_verify_cert(ctx.get()) == 1;
  };
  {
    TestReader reader;  // no bundle yet: empty
    ASSERT_NE(reader.GetX509Store(), nullptr);
    EXPECT_FALSE(verifies(reader.GetX509Store()));
  }
  const QString folder = app->applicationFolder + "/certs";
  ASSERT_TRUE(QDir().mkpath(folder));
  FILE* file = fopen(QFile::encodeName(folder + "/cacert.pem").constData(), "wb");
  ASSERT_NE(file, nullptr);
  PEM_write_X509(file, ca.get());
  // Closing flushes the buffered PEM text to disk; the next reader could otherwise find an
  // incomplete bundle.
  fclose(file);
  {
    TestReader reader;
    X509_STORE* store = reader.GetX509Store();
    // A repeated call returns the same store, so the reader builds it once and keeps it.
    EXPECT_EQ(reader.GetX509Store(), store);
    EXPECT_TRUE(verifies(store));
  }
  // The bundle is still on disk from the step above, so an empty store here can only come from the
  // hosted flag.
  app->hosted = 1;
  TestReader hosted;
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(hosted.GetX509Store())), 0);
  EXPECT_FALSE(verifies(hosted.GetX509Store()));
}

TEST_F(ReaderSettingsTest, FormClassesAreFetchedOncePerReset) {
  static int fetches = 0;
  static bool succeed = false;
  fetches = 0;
  succeed = false;
  // Counts each attempt, including failed ones, and echoes the URL into the result so that the
  // test can see which address was passed.
  RF_SetFormClassFetcher([](CRF_Reader*, const QString& url, QList<QVariantMap>& classes) {
    ++fetches;
    if (!succeed) return false;
    classes = {QVariantMap{{"id", 1}, {"url", url}}};
    return true;
  });
  TestReader reader;
  EXPECT_TRUE(reader.GetFormClassList().isEmpty());  // no URL: no fetch
  EXPECT_EQ(fetches, 0);
  reader.formClassURL = vl_widestring(u"https://srv.example/classes");
  EXPECT_TRUE(reader.GetFormClassList().isEmpty());
  // The fetcher would work from now on, yet the list stays empty until Reset, because a failed
  // attempt also marks the classes as fetched.
  succeed = true;
  EXPECT_TRUE(reader.GetFormClassList().isEmpty());  // the failure counted
  EXPECT_EQ(fetches, 1);
  reader.Reset();
  // Reset cleared the fetched mark but kept formClassURL, so this call makes the second fetch. The
  // call after it is answered from the cache, leaving the count at 2.
  const QList<QVariantMap> classes = reader.GetFormClassList();
  ASSERT_EQ(classes.size(), 1);
  EXPECT_EQ(classes[0].value("url").toString(), "https://srv.example/classes");
  reader.GetFormClassList();
  EXPECT_EQ(fetches, 2);
}

// ---- bitmaps ---------------------------------------------------------------

QImage Quadrants() {
  // One distinct colour per corner: red, green, blue and white with alpha 0x80. After scaling,
  // each corner still shows which source pixel it came from and whether its alpha survived.
  QImage image(2, 2, QImage::Format_ARGB32);
  image.setPixel(0, 0, 0xFFFF0000);
  image.setPixel(1, 0, 0xFF00FF00);
  image.setPixel(0, 1, 0xFF0000FF);
  image.setPixel(1, 1, 0x80FFFFFF);
  return image;
}

// The 2x2 source is stretched to 26x16 without keeping its proportions, so each source pixel
// should cover a quarter of the icon.
TEST_F(ReaderSettingsTest, StateIconsAreExactly26By16WithoutSmoothing) {
  StartApp();
  TestReader reader;
  reader.SetNAIcon(Quadrants());
  ASSERT_NE(reader.naIcon, nullptr);
  EXPECT_EQ(reader.naIcon->width, 26);
  EXPECT_EQ(reader.naIcon->height, 16);
  EXPECT_EQ(reader.naIcon->get_format(), VL_DIB_ARGB);
  EXPECT_EQ(reader.naIcon->get_pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(reader.naIcon->get_pixel(25, 0), 0xFF00FF00u);
  EXPECT_EQ(reader.naIcon->get_pixel(0, 15), 0xFF0000FFu);
  EXPECT_EQ(reader.naIcon->get_pixel(25, 15), 0x80FFFFFFu);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 26; ++x) {
      // Smooth scaling would blend colours along the borders between quarters, so any value
      // outside the four source colours fails.
      const uint32_t p = reader.naIcon->get_pixel(x, y);
      ASSERT_TRUE(p == 0xFFFF0000u || p == 0xFF00FF00u || p == 0xFF0000FFu || p == 0x80FFFFFFu) << x << "," << y;
    }
  vl_dib* previous = reader.naIcon;
  // Null images, whether empty or failed to load, leave the current icon in place instead of
  // clearing it.
  reader.SetNAIcon(QImage());
  reader.SetNAIcon(QImage(":/no/such/image.png"));
  EXPECT_EQ(reader.naIcon, previous);
  // The other three setters share the contract, so each is run with the field it should fill.
  for (auto [setter, slot] : {std::pair{&CRF_Reader::SetVoidIcon, &CRF_Reader::voidIcon},
                              std::pair{&CRF_Reader::SetFrozenIcon, &CRF_Reader::frozenIcon},
                              std::pair{&CRF_Reader::SetLockedIcon, &CRF_Reader::lockedIcon}}) {
    (reader.*setter)(Quadrants());
    ASSERT_NE(reader.*slot, nullptr);
    EXPECT_EQ((reader.*slot)->width, 26);
  }
}

TEST_F(ReaderSettingsTest, WatermarkTilesAre384WithAQuarterOfTheAlpha) {
  StartApp();
  TestReader reader;
  reader.SetNAWatermark(Quadrants());
  ASSERT_NE(reader.naWatermark, nullptr);
  EXPECT_EQ(reader.naWatermark->width, 384);
  EXPECT_EQ(reader.naWatermark->height, 384);
  // 255 * 64 / 255 = 64 (0x40); 128 * 64 / 255 = 32 (0x20).
  EXPECT_EQ(reader.naWatermark->get_pixel(0, 0) >> 24, 0x40u);
  EXPECT_EQ(reader.naWatermark->get_pixel(383, 383) >> 24, 0x20u);
  reader.SetVoidWatermark(Quadrants());
  ASSERT_NE(reader.voidWatermark, nullptr);
  vl_dib* previous = reader.voidWatermark;
  reader.SetVoidWatermark(QImage());
  EXPECT_EQ(reader.voidWatermark, previous);
}

TEST_F(ReaderSettingsTest, MaskTileRepeatCount) {
  StartApp();
  TestReader reader;
  struct Case {
    int width, height, repeat;
  } cases[] = {{100, 40, 3}, {300, 10, 1}, {256, 1, 1}, {255, 255, 2}, {1, 1, 257}};
  for (const Case& c : cases) {
    QImage image(c.width, c.height, QImage::Format_ARGB32);
    image.fill(0xFF0000FF);
    // A single red pixel marks the origin of each copy. For the 100x40 case with three copies, the
    // last one must start at (200, 80).
    image.setPixel(0, 0, 0xFFFF0000);
    reader.SetMaskImage(image);
    ASSERT_NE(reader.maskTile, nullptr);
    EXPECT_EQ(reader.maskTile->width, c.width * c.repeat) << c.width << "x" << c.height;
    EXPECT_EQ(reader.maskTile->height, c.height * c.repeat) << c.width << "x" << c.height;
    const int last = c.repeat - 1;
    EXPECT_EQ(reader.maskTile->get_pixel(last * c.width, last * c.height), 0xFFFF0000u);
    // A one-pixel-wide image has no blue neighbour: the next pixel would belong to another copy or
    // lie outside the tile.
    if (c.width > 1) {
      EXPECT_EQ(reader.maskTile->get_pixel(last * c.width + 1, last * c.height), 0xFF0000FFu);
    }
  }
}

TEST_F(ReaderSettingsTest, TileBitmapRepeatsFromTheTopLeft) {
  StartApp();
  EXPECT_EQ(RF_CreateTiledBitmap(10, 10, nullptr), nullptr);
  std::unique_ptr<vl_dib, vl_dib_deleter> source(vl_new<vl_dib>());
  ASSERT_TRUE(source->create(3, 2, VL_DIB_RGB));
  source->clear(0xFF000000);
  source->set_pixel(0, 0, 0xFFFFFFFF);
  // A missing source, a zero size and a negative size all yield null rather than an empty bitmap.
  EXPECT_EQ(RF_CreateTiledBitmap(0, 5, source.get()), nullptr);
  EXPECT_EQ(RF_CreateTiledBitmap(5, -1, source.get()), nullptr);
  // 7x5 is no multiple of 3x2, so the last column of copies and the last row are cut off. White
  // must appear where x is 0, 3 or 6 and y is 0, 2 or 4.
  vl_dib_holder tile = RF_CreateTiledBitmap(7, 5, source.get());
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->get_format(), VL_DIB_RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(tile->get_pixel(x, y) & 0xFFFFFF, (x % 3 == 0 && y % 2 == 0) ? 0xFFFFFFu : 0u) << x << "," << y;
}

TEST_F(ReaderSettingsTest, ProgressBarSizeStyleAndPlace) {
  CRF_App* app = StartApp();
  // Both factors are exact in binary (1.015625 is 65/64), so float and double arithmetic agree and
  // the half below is a true half.
  app->scaleX = 1.5f;
  app->scaleY = 1.015625f;  // 32 * 1.015625 = 32.5: rounds away from zero
  TestReader reader;
  QWidget main;
  main.resize(1000, 600);
  reader.mainWidget = &main;
  QProgressBar* bar = reader.CreateProgressBar();
  ASSERT_NE(bar, nullptr);
  // A second call returns the existing bar instead of stacking another one on the main widget.
  EXPECT_EQ(reader.CreateProgressBar(), bar);
  EXPECT_EQ(bar->parentWidget(), &main);
  EXPECT_EQ(bar->styleSheet(), "QProgressBar {border:2px solid #dbc23a;border-radius: 5px;} QProgressBar::chunk "
                               "{background-color: #05b8cc;width: 20px;}");
  const double dpiX = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
  const double dpiY = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
  // round(dpi / 96 x scale x 420) by round(dpi / 96 x scale x 32), halves away from zero.
  const int width = static_cast<int>(std::round(dpiX / 96.0 * 1.5 * 420.0));
  const int height = static_cast<int>(std::round(dpiY / 96.0 * 1.015625 * 32.0));
  // The expected sizes follow the screen's real DPI, so the fixed figure is only checked at 96.
  // There the bar is 630x33, and centring it in 1000x600 with integer division puts it at (185,
  // 283).
  if (dpiY == 96.0) {
    EXPECT_EQ(height, 33);  // 32.5 rounds up
  }
  EXPECT_EQ(bar->size(), QSize(width, height));
  EXPECT_EQ(bar->pos(), QPoint((1000 - width) / 2, (600 - height) / 2));
  EXPECT_TRUE(bar->isTextVisible());
  EXPECT_EQ(bar->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
}

TEST_F(ReaderSettingsTest, DefaultFontFromThePreferences) {
  CRF_App* app = StartApp();
  // These are the fallbacks seen before the test stores either preference. Later calls return the
  // new values at once, so the helpers do not hold on to an earlier answer.
  EXPECT_EQ(std::u16string(RF_GetDefaultFontName().c_str()), u"\u5B8B\u4F53");
  EXPECT_FLOAT_EQ(RF_GetDefaultFontSize(), 10.0f);
  app->GetPreferences()->SetString("app.form.common.font", u"Noto Sans");
  app->GetPreferences()->SetFloat("app.form.common.fontsize", 9.5f);
  EXPECT_EQ(std::u16string(RF_GetDefaultFontName().c_str()), u"Noto Sans");
  EXPECT_FLOAT_EQ(RF_GetDefaultFontSize(), 9.5f);
}

TEST_F(ReaderSettingsTest, InputMethodFollowsEnterAndExitUnlessVoiceInput) {
  StartApp();
  TestReader reader;
  QWidget widget;
  // Entering input keeps the view's width first.
  struct WidthView : CRF_DocView {
    // Only counts the calls, to show that entering input asks the view once to save its width.
    void SaveWidth() override { ++saved; }
    int saved = 0;
  } view;
  CRF_InputMethod method(&widget, &view, &reader);
  method.EnterInputStatus();
  EXPECT_TRUE(widget.testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_EQ(view.saved, 1);
  method.ExitInputStatus();
  EXPECT_FALSE(widget.testAttribute(Qt::WA_InputMethodEnabled));
  // The attribute is already off after the exit above, so finding it still off shows that entering
  // did not enable it. The mode is changed after the object was built, so it is read at the time
  // of entering.
  reader.voiceInputMode = 1;
  method.EnterInputStatus();
  EXPECT_FALSE(widget.testAttribute(Qt::WA_InputMethodEnabled));
  CRF_InputMethod noView(&widget, nullptr, &reader);
  // Voice input is switched off again so that the missing view is the only reason left for the
  // attribute to stay off.
  reader.voiceInputMode = 0;
  noView.EnterInputStatus();
  EXPECT_FALSE(widget.testAttribute(Qt::WA_InputMethodEnabled));
}

}  // namespace
