/*
 * Checks the encrypted file format from both sides: what RF_EncryptEncFile produces, and which
 * headers and bodies RF_DecryptEncFile accepts. The fixture installs a cipher setting shared by
 * the whole process before each test and clears it afterwards, so a test that needs the
 * unconfigured state clears it itself. Hand-made headers are joined to a genuinely encrypted body,
 * and one test compares the ciphertext with that of the openssl program.
 */
#include <QProcess>
#include <QStandardPaths>

#include "app_test_support.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_log.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Test settings only: a key text of 12 Base64 characters and an IV.
const QByteArray kKeyText = "q83vASNFZ4mr";  // decodes to ab cd ef 01 23 45 67 89 ab
const QByteArray kIv = QByteArray::fromHex("0102030405060708");

class EncFileTest : public AppTestBase {
 protected:
  void SetUp() override {
    AppTestBase::SetUp();
    ASSERT_TRUE(RF_SetEncFileCipher(kKeyText, kIv));
  }
  void TearDown() override {
    RF_ClearEncFileCipher();
    AppTestBase::TearDown();
  }
  // Builds the 16-byte header: six marker bytes, two zeros, then two big-endian 32-bit words.
  // Header(1, 0) ends in 00 00 00 01 00 00 00 00.
  static QByteArray Header(uint32_t first, uint32_t second, const char* marker = "mw.enc") {
    QByteArray header(marker, 6);
    header.append(2, '\0');
    for (uint32_t word : {first, second})
      for (int shift = 24; shift >= 0; shift -= 8) header.append(static_cast<char>((word >> shift) & 0xFF));
    return header;
  }
};

TEST_F(EncFileTest, LayoutAndRoundTrip) {
  const QByteArray five("hello", 5);
  const QByteArray file = RF_EncryptEncFile(five);
  ASSERT_EQ(file.size(), 24);
  EXPECT_EQ(file.left(16), QByteArray::fromHex("6d772e656e6300000000000100000000"));
  EXPECT_EQ(RF_DecryptEncFile(file), five + QByteArray(3, '\0'));
  // A whole number of blocks gets no extra one: 16 + 16 = 32.
  EXPECT_EQ(RF_EncryptEncFile(QByteArray(16, 'x')).size(), 32);
  EXPECT_TRUE(RF_EncryptEncFile(QByteArray()).isEmpty());
}

TEST_F(EncFileTest, HeaderWords) {
  // Skips the header to keep one encrypted block, which each case below reuses.
  const QByteArray body = RF_EncryptEncFile(QByteArray("12345678", 8)).mid(16);
  struct Case {
    uint32_t first, second;
    bool accepted;
  } cases[] = {{1, 0, true}, {1, 7, true}, {2, 0, true}, {2, 7, false}, {0, 1, false}};
  for (const Case& c : cases)
    EXPECT_EQ(RF_DecryptEncFile(Header(c.first, c.second) + body) == QByteArray("12345678", 8), c.accepted)
        << c.first << "/" << c.second;
  EXPECT_TRUE(RF_DecryptEncFile(Header(1, 0, "MW.ENC") + body).isEmpty());
  EXPECT_TRUE(RF_DecryptEncFile(Header(1, 0, "mw.Enc") + body).isEmpty());
  EXPECT_TRUE(RF_DecryptEncFile(Header(1, 0)).isEmpty());  // exactly 16 valid bytes
  EXPECT_TRUE(RF_DecryptEncFile(Header(1, 0).left(15)).isEmpty());
  // A damaged length decodes with its last block completed by zeros.
  EXPECT_EQ(RF_DecryptEncFile(Header(1, 0) + body.left(5)).size(), 8);
}

TEST_F(EncFileTest, WithoutSettingsNothingIsProducedAndOneLineLogged) {
  StartApp();
  RF_ClearEncFileCipher();
  const QByteArray made = RF_EncryptEncFile("data");
  EXPECT_TRUE(made.isEmpty());
  EXPECT_TRUE(RF_DecryptEncFile(Header(1, 0) + QByteArray(8, 'x')).isEmpty());
  const QByteArray log = RF_ReadFile(RF_GetLogDir() + "/log.txt");
  // One line for the failed encryption and one for the failed decryption.
  EXPECT_EQ(log.count("not configured"), 2);
  EXPECT_FALSE(log.contains(kKeyText));
  EXPECT_FALSE(RF_SetEncFileCipher("", kIv));
  EXPECT_FALSE(RF_SetEncFileCipher(kKeyText, "short"));
}

TEST_F(EncFileTest, CiphertextMatchesOpenSsl) {
  VL_REQUIRE_TOOL("openssl");
  const QString openssl = QStandardPaths::findExecutable("openssl");
  const QByteArray plain = "The quick brown fox jumps over the lazy dog";
  const QByteArray file = RF_EncryptEncFile(plain);
  QByteArray padded = plain;
  // The 43 characters leave 3 over, so 5 zeros bring them to 48. The outer remainder keeps a text
  // that already fits from gaining 8 more. With -nopad, openssl takes whole blocks only.
  padded.append((8 - padded.size() % 8) % 8, '\0');
  QProcess process;
  // The key is the first eight of the nine bytes kKeyText decodes to. DES sits in the legacy
  // provider, and naming a provider stops the default one from loading by itself, so both are
  // listed.
  process.start(openssl, {"enc", "-des-cbc", "-nopad", "-K", "abcdef0123456789", "-iv", kIv.toHex(), "-provider",
                          "legacy", "-provider", "default"});
  ASSERT_TRUE(process.waitForStarted(10000));
  process.write(padded);
  process.closeWriteChannel();
  ASSERT_TRUE(process.waitForFinished(10000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
  EXPECT_EQ(file.mid(16).toHex(), process.readAllStandardOutput().toHex());
}

}  // namespace
