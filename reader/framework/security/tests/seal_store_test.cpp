// The seal store: token seals from SoftHSM2, local seal files, host-delivered
// seals, the password caches, concurrent readers, and PNG pictures.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <atomic>
#include <thread>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_pkcs11.h"
#include "seal_test_support.h"
#include "security_test_support.h"

using namespace sec_test;

namespace {

// Keeps the store's order, which the tests compare as well as the names.
QStringList names_of(const CRF_SealStore& store) {
  QStringList names;
  for (const vl_widestring& name : store.GetNames()) names << qt(name);
  return names;
}

// Bitmaps from RF_LoadPngBitmap are released with vl_delete, so unique_ptr needs this in place of
// its default plain delete.
struct dib_free {
  void operator()(vl_dib* d) const { vl_delete(d); }
};

}  // namespace

class SealStoreTokens : public softhsm_test {};

// Covers both ways in which a token seal gets its picture, then a repeated load and the loss of
// the token. "seal" has the picture inside its certificate, while "valid" relies on a data object
// with its name.
TEST_F(SealStoreTokens, TokenCertificatesBecomeSealsWithPictures) {
  ASSERT_TRUE(token.write_identity(*pki, "seal", "01"));
  ASSERT_TRUE(token.write_identity(*pki, "valid", "02"));
  // The public picture object carries the certificate's common name.
  write_picture("valid", false, 7, 5, 0xFF00FF00u);
  // The provider is obtained only now, when the certificates, keys and picture are already on the
  // token.
  register_module();
  fake_seal_reader reader;
  reader.sources = RF_SEAL_SOURCE_TOKEN;
  reader.store.Load();

  QStringList names = names_of(reader.store);
  ASSERT_EQ(names.size(), 2) << names.join("|").toStdString();
  CRF_Seal* seal = nullptr;
  CRF_Seal* valid = nullptr;
  // Names contain the token's serial, which the test does not know beforehand, so the seals are
  // told apart by label.
  for (const vl_widestring& name : reader.store.GetNames()) {
    CRF_Seal* s = reader.store.Find(name);
    if (qt(s->label) == "seal") seal = s;
    if (qt(s->label) == "valid") valid = s;
  }
  ASSERT_TRUE(seal && valid);
  // "CN---label:serial" with the token's fixed-width fields as stored.
  const QString prefix = "seal---" + QString("Site Token").leftJustified(32, ' ') + ":";
  EXPECT_TRUE(qt(seal->name).startsWith(prefix)) << qt(seal->name).toStdString();
  EXPECT_EQ(qt(seal->name).size(), prefix.size() + 16);
  EXPECT_EQ(seal->kind, RF_SEAL_TOKEN);
  // The id is stored as the raw byte, not as the two hex digits "01" given to write_identity.
  EXPECT_EQ(std::string(seal->key_id.c_str(), 1), "\x01");
  EXPECT_EQ(seal->token_serial.get_length(), 16);
  ASSERT_TRUE(seal->GetImage());
  EXPECT_EQ(seal->GetImage()->width, 40);  // from the seal-mask extension
  ASSERT_TRUE(valid->GetImage());
  EXPECT_EQ(valid->GetImage()->width, 7);  // from the data object
  EXPECT_EQ(valid->GetImage()->get_pixel(0, 0), 0xFF00FF00u);

  // A second load keeps the same seals (no duplicates).
  reader.store.Load();
  EXPECT_EQ(names_of(reader.store), names);

  // The token goes: its seals go with it.
  RF_ReleaseSecurityProvider();
  ASSERT_TRUE(token.remove());
  // The provider was released before the token was deleted and is obtained anew here, so the next
  // load asks a module that starts without the token.
  ASSERT_TRUE(RF_GetSecurityProvider());
  reader.store.Load();
  EXPECT_TRUE(reader.store.GetNames().empty());
}

class SealStoreFiles : public pki_test {};

// Goes through the rules for seal files: a certificate needs its key file beside it, the common
// name and not the file name becomes the seal's name, and a second file with the same common name
// is passed over.
TEST_F(SealStoreFiles, LocalSealsHostSealsAndReloads) {
  const QString seals = host.app_folder + "/seals";
  ASSERT_TRUE(QDir().mkpath(seals));
  auto place = [&](const QString& base, const QString& identity, bool with_pfx) {
    QFile::copy(pki->path(identity + ".pem"), seals + "/" + base + ".cer");
    if (with_pfx) {
      ASSERT_TRUE(make_pfx(*pki, identity, "pw", false, seals + "/" + base + ".pfx"));
    }
  };
  place("b", "valid", true);
  place("A", "seal", true);
  place("c", "both", false);      // no key file: no seal
  place("d", "valid", true);      // second file of CN "valid": ignored
  // Both files exist here, so it is the unreadable certificate that keeps this pair from becoming
  // a seal.
  write_file(seals + "/e.cer", "not a certificate");
  write_file(seals + "/e.pfx", "x");

  fake_seal_reader reader;
  reader.sources = RF_SEAL_SOURCE_LOCAL;
  // The store takes ownership in Add, so the test never deletes this seal. It has to survive a
  // load whose only source is local files.
  auto* delivered = new CRF_Seal(wide("host seal"), RF_SEAL_DELIVERED);
  delivered->key_file_bytes.append_bytes("p12", 3);
  reader.store.Add(delivered);
  reader.store.Load();

  EXPECT_EQ(names_of(reader.store), QStringList({"host seal", "seal", "valid"}));
  CRF_Seal* valid = reader.store.Find(wide("valid"));
  ASSERT_TRUE(valid);
  EXPECT_EQ(valid->kind, RF_SEAL_LOCAL);
  // Two exports of one identity differ because PKCS#12 salts them at random, so equal bytes prove
  // that b.pfx was taken and not d.pfx.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(valid->key_file_bytes.data), valid->key_file_bytes.size),
            read_file(seals + "/b.pfx"));
  EXPECT_FALSE(valid->GetImage());
  ASSERT_TRUE(reader.store.Find(wide("seal"))->GetImage());
  bool logged = false;
  // One and the same line must name both the file passed over and the file that was kept.
  for (const QString& line : host.log_lines()) logged |= line.contains("/d.cer") && line.contains("/b.cer");
  EXPECT_TRUE(logged) << host.log_lines().join("\n").toStdString();

  // Files go: their seals go; the host's seal stays until the store is cleared.
  QFile::remove(seals + "/b.cer");
  // d.cer carries the same common name, so it has to go as well before the seal can disappear.
  QFile::remove(seals + "/d.cer");
  reader.store.Load();
  EXPECT_EQ(names_of(reader.store), QStringList({"host seal", "seal"}));
  reader.store.Remove(wide("seal"));
  // An empty name removes nothing; the list below has lost only "seal".
  reader.store.Remove(vl_widestring());
  EXPECT_EQ(names_of(reader.store), QStringList({"host seal"}));
  reader.store.Clear();
  EXPECT_TRUE(reader.store.GetNames().empty());

  // Replacing a seal under its name destroys the old one and keeps one name.
  reader.store.Add(new CRF_Seal(wide("x"), RF_SEAL_DELIVERED));
  reader.store.Add(new CRF_Seal(wide("x"), RF_SEAL_DELIVERED));
  // Both seals had the same name, so a single entry must be left.
  EXPECT_EQ(names_of(reader.store), QStringList({"x"}));
}

// Passwords are kept by seal name and PINs by token serial, and GetPasswordEntryCount counts the
// two together.
TEST(SealStore, PasswordCaches) {
  fake_seal_reader reader;
  CRF_SealStore& store = reader.store;
  EXPECT_EQ(store.GetCachedPassword(wide("never")), "");
  EXPECT_EQ(store.GetPasswordEntryCount(), 1u);  // the lookup made the entry
  // An empty name gives an empty password and, unlike an unknown name, leaves no entry behind.
  EXPECT_EQ(store.GetCachedPassword(vl_widestring()), "");
  EXPECT_EQ(store.GetPasswordEntryCount(), 1u);
  store.SetCachedPassword(wide("seal"), "secret");
  store.SetCachedPin(vl_bytestring(vl_bytestring_view("SERIAL0000000001")), "1234");
  EXPECT_EQ(store.GetCachedPassword(wide("seal")), "secret");
  EXPECT_EQ(store.GetCachedPin(vl_bytestring(vl_bytestring_view("SERIAL0000000001"))), "1234");
  store.ClearPasswords();
  // Clearing blanks the secrets but keeps the entries: "never", "seal" and the serial make three.
  EXPECT_EQ(store.GetPasswordEntryCount(), 3u);
  EXPECT_EQ(store.GetCachedPassword(wide("seal")), "");
  EXPECT_EQ(store.GetCachedPin(vl_bytestring(vl_bytestring_view("SERIAL0000000001"))), "");
}

// One thread reads the list without pause while this one adds, loads and clears. Every seal has
// two templates and seals are added in pairs, so a missing template or an odd count shows that a
// reader got in halfway.
TEST(SealStore, ReadersOnAnotherThreadNeverSeeAHalfChangedList) {
  fake_seal_reader reader;
  // No sources, so Load works on the list without bringing in seals that would upset the pairs.
  reader.sources = 0;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::thread monitor([&] {
    while (!done) {
      reader.store.WithSeals([&](const std::vector<CRF_Seal*>& seals) {
        for (size_t i = 0; i < seals.size(); ++i) {
          if (!seals[i] || seals[i]->fingerprint_templates.size() != 2) ++torn;
        }
        if (seals.size() % 2) ++torn;  // seals come and go in pairs
      });
      ++reads;
    }
  });
  for (int round = 0; round < 300; ++round) {
    // Add is called while WithSeals is still running, so the store has to let the same thread in a
    // second time.
    reader.store.WithSeals([&](const std::vector<CRF_Seal*>&) {
      // Pairs are added inside one locked step.
      for (int k = 0; k < 2; ++k) {
        // Each name is used once. A repeated name would replace a seal instead of adding one and
        // make the count odd.
        auto* seal = new CRF_Seal(wide(QString("s%1-%2").arg(round).arg(k)), RF_SEAL_DELIVERED);
        seal->fingerprint_templates = {"a", "b"};
        reader.store.Add(seal);
      }
    });
    reader.store.Load();
    // Clears after rounds 2, 5, 8 and so on, so the list never holds more than 3 x 2 = 6 seals.
    if (round % 3 == 2) reader.store.Clear();
  }
  while (reads < 10) std::this_thread::yield();
  done = true;
  monitor.join();
  EXPECT_EQ(torn, 0);
}

TEST(SealPictures, PngDecodesLikeAnOutsideDecoder) {
  QImage rgba(5, 4, QImage::Format_ARGB32);
  // Alpha falls from 255 at x = 0 to 95 at x = 4, so lost or premultiplied transparency would
  // change the pixels compared below.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) rgba.setPixel(x, y, qRgba(x * 50, y * 60, 200, 255 - x * 40));
  QImage gray(3, 3, QImage::Format_Grayscale8);
  gray.fill(0x80);
  QImage indexed = rgba.convertToFormat(QImage::Format_Indexed8);
  struct row {
    const char* name;
    QByteArray png;
    // PNG stores dots per metre: 7874 x 0.0254 is about 200 dpi and 3937 about 100. The row
    // without the chunk expects 300 as the default.
    float dpi;
  } rows[] = {
      {"rgba with pHYs", encode_image(rgba, "PNG", 7874), 200.0f},
      {"rgba without pHYs", without_phys(encode_image(rgba, "PNG")), 300.0f},
      {"gray", encode_image(gray, "PNG", 3937), 100.0f},
      {"palette", encode_image(indexed, "PNG", 11811), 300.0f},
  };
  for (const row& r : rows) {
    float dpi_x = 0, dpi_y = 0;
    std::unique_ptr<vl_dib, dib_free> dib(RF_LoadPngBitmap(reinterpret_cast<const uint8_t*>(r.png.constData()),
                                                           static_cast<size_t>(r.png.size()), &dpi_x, &dpi_y));
    ASSERT_TRUE(dib) << r.name;
    EXPECT_EQ(dib->get_format(), 0x220) << r.name;
    EXPECT_NEAR(dpi_x, r.dpi, 0.05) << r.name;
    EXPECT_NEAR(dpi_y, r.dpi, 0.05) << r.name;
    // Qt decodes the same PNG bytes for the comparison. The source image would not do, as the
    // palette conversion may already have changed its colours.
    QImage expected = QImage::fromData(r.png, "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(dib->width, expected.width()) << r.name;
    ASSERT_EQ(dib->height, expected.height()) << r.name;
    // Differences are counted so that a bad picture gives one failure and not one per pixel.
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y)
      for (int x = 0; x < expected.width(); ++x)
        if (dib->get_pixel(x, y) != expected.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0) << r.name;
  }
  QImage jpeg_source(4, 4, QImage::Format_RGB32);
  jpeg_source.fill(Qt::red);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  jpeg_source.save(&buffer, "JPEG");
  EXPECT_EQ(RF_LoadPngBitmap(reinterpret_cast<const uint8_t*>(jpeg.constData()), jpeg.size(), nullptr, nullptr),
            nullptr);
  EXPECT_EQ(RF_LoadPngBitmap(nullptr, 0, nullptr, nullptr), nullptr);
  // The signature takes 8 bytes and the IHDR chunk 25, so a cut at 40 leaves a complete header and
  // ends 7 bytes into the next chunk.
  QByteArray truncated = encode_image(rgba, "PNG").left(40);
  EXPECT_EQ(RF_LoadPngBitmap(reinterpret_cast<const uint8_t*>(truncated.constData()), truncated.size(), nullptr,
                             nullptr),
            nullptr);
}
