// Seals and dictionaries the host delivers from the server: records against
// a loopback server serving PEM certificates of a throw-away openssl CA, the
// loader thread's queued hand-over, the allowed-seal list, the dictionary
// replies, and no secret in the log or in any file left behind.
#include "app/viewer/tests/window_test_support.h"

#include <openssl/pem.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "engine/base/rf_cipher.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/security/binding/rf_security_binding.h"
#include "reader/framework/security/rf_seal.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Succeeds when openssl starts, ends within 60 seconds and exits with 0; otherwise returns false
// and leaves out untouched. It runs inside dir, so the arguments can name files relative to it.
bool RunTool(const QString& dir, const QStringList& args, QByteArray* out = nullptr,
             const QByteArray& input = QByteArray()) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(QStringLiteral("openssl"), args);
  if (!p.waitForStarted()) return false;
  p.write(input);
  // Closing the channel tells openssl that its input has ended. Without it, a command reading
  // standard input, such as the cipher run in LegacyCipher, would wait for more until the
  // time-out.
  p.closeWriteChannel();
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return false;
  if (out) *out = p.readAllStandardOutput();
  return true;
}

// The static list owns each certificate until the program ends, so callers use the plain pointer
// and must not free it. Unparsable text gives null, which is stored and returned like any other
// result.
X509* ReadPem(const QByteArray& pem) {
  static std::vector<std::unique_ptr<X509, decltype(&X509_free)>> keep;
  // The memory BIO reads straight from pem's bytes without copying them, so it is freed here while
  // pem is still alive.
  BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  keep.emplace_back(cert, X509_free);
  return cert;
}

// A file that can't be opened gives the same empty array as an empty file, so callers that need
// the content must check for it.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The keyless older format the peers still write: 16 salt characters and
// Base64 of RC4 under the first 16 hex digits of MD5(hex16(MD5("mwrx")) + salt).
QByteArray LegacyCipher(const QString& dir, const QByteArray& plain) {
  const QByteArray salt("0123456789abcdef");
  const QByteArray h = QCryptographicHash::hash("mwrx", QCryptographicHash::Md5).toHex().left(16);
  // The hex digits themselves are the key, as text: 16 characters make 16 bytes.
  const QByteArray key = QCryptographicHash::hash(h + salt, QCryptographicHash::Md5).toHex().left(16);
  QByteArray body;
  // -K expects hex, so the 16 key characters become 32 digits, a 128-bit key. RC4 sits in
  // OpenSSL's legacy provider, and naming one provider stops the default one from loading by
  // itself, hence both are named.
  if (!RunTool(dir, {"enc", "-rc4", "-K", QString::fromLatin1(key.toHex()), "-provider", "legacy", "-provider",
                     "default"},
               &body, plain))
    return QByteArray();
  return salt + body.toBase64();
}

// The buffer is first sized by RF_StringEncryptedSize and then cut to the length RF_StringEncrypt
// returns, so no padding is left at the end.
std::string NewCipher(const std::string& plain, const std::string& key) {
  std::string out(RF_StringEncryptedSize(plain.size()), '\0');
  out.resize(RF_StringEncrypt(plain.data(), plain.size(), key.data(), key.size(), out.data()));
  return out;
}

// Fixture with a running server and a directory for openssl's files. MakeCert and ServeKey fill
// the server's routes, and Record builds the JSON that points the window at them.
class SealsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    RF_InstallSecurityLayer();
    server = std::make_unique<TestHttpServer>();
    dir = Path(QStringLiteral("pki"));
    QDir().mkpath(dir);
  }
  // Undoes SetUp in reverse order: the server first, then the security layer, then the base
  // fixture.
  void TearDown() override {
    server.reset();
    RF_RemoveSecurityLayer();
    WindowTest::TearDown();
  }
  // A certificate of the test CA with the subject's common name, optionally
  // carrying the seal-mask extension with the PNG; served at /<file>.pem.
  bool MakeCert(const QString& file, const QString& cn, const QByteArray& png = QByteArray()) {
    // The CA is made by the first call and found again by later ones through its file, so all
    // certificates in one directory share an issuer.
    if (!QFile::exists(dir + "/ca.pem") &&
        !RunTool(dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                       "-days", "2", "-subj", "/CN=Test Seal CA"}))
      return false;
    // -nodes leaves the private key unencrypted. Otherwise openssl would ask for a pass phrase
    // that nobody can type here.
    QStringList args{"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", file + ".key", "-out",
                     file + ".csr", "-subj", "/O=Trial/CN=" + cn};
    if (!RunTool(dir, args)) return false;
    QStringList sign{"x509", "-req", "-in", file + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                     "-CAcreateserial", "-days", "2", "-out", file + ".pem"};
    if (!png.isEmpty()) {
      QFile ext(dir + "/" + file + ".cnf");
      if (!ext.open(QIODevice::WriteOnly)) return false;
      // DER: takes hex digits and puts the bytes in as they are, so the extension's value is the
      // PNG file itself with no ASN.1 wrapping around it.
      ext.write("[ ext_seal ]\nbasicConstraints = CA:FALSE\n2.16.840.1.411325.1.2 = DER:" + png.toHex() + "\n");
      ext.close();
      sign << "-extfile" << file + ".cnf" << "-extensions" << "ext_seal";
    }
    if (!RunTool(dir, sign)) return false;
    // The route is set after signing has worked, so a false result means nothing new is being
    // served under this name.
    server->SetRoute(("/" + file + ".pem").toLatin1(), Body(ReadAll(dir + "/" + file + ".pem")));
    return true;
  }
  // The common name as openssl reads it back.
  QString SubjectCn(const QString& file) {
    // With -nameopt multiline each part of the subject gets its own line under its long name. A
    // line such as "commonName = Seal One" is cut after the equals sign and trimmed to "Seal One".
    // Failure or a missing name gives an empty string.
    QByteArray out;
    if (!RunTool(dir, {"x509", "-noout", "-subject", "-nameopt", "multiline", "-in", file + ".pem"}, &out))
      return QString();
    for (const QByteArray& line : out.split('\n'))
      if (line.trimmed().startsWith("commonName")) return QString::fromUtf8(line.mid(line.indexOf('=') + 1).trimmed());
    return QString();
  }
  static TestRoute Body(const QByteArray& body) {
    TestRoute r;
    r.body = body;
    return r;
  }
  // Builds one seal record. An empty cert or key gives an empty URL. extra goes in just before the
  // closing brace, so it must begin with a comma. Values are not JSON-escaped and must be free of
  // quotes and backslashes.
  QString Record(const QString& cert, const QString& key, const QString& userId, const QString& userName,
                 const QString& extra = QString()) {
    // All five values go into a single arg call, which replaces them in one pass. With chained
    // calls, a percent sign followed by a digit in a URL could be taken for a place marker.
    return QStringLiteral("{\"cURL\":\"%1\",\"kURL\":\"%2\",\"user_id\":\"%3\",\"user_name\":\"%4\"%5}")
        .arg(cert.isEmpty() ? QString() : server->Url("/" + cert + ".pem").toString(),
             key.isEmpty() ? QString() : server->Url("/" + key).toString(), userId, userName, extra);
  }
  void ServeKey(const QString& name, const QByteArray& bytes) { server->SetRoute(("/" + name).toLatin1(), Body(bytes)); }
  // Copies the bytes, so the result stays valid when the seal is later updated or removed. The
  // seal must not be null.
  static QByteArray KeyOf(CRF_Seal* seal) {
    return QByteArray(reinterpret_cast<const char*>(seal->key_file_bytes.data),
                      static_cast<int>(seal->key_file_bytes.size));
  }
  // No secret in any file under the temporary home (log included).
  void ExpectNoSecret(const QList<QByteArray>& secrets) {
    // Hidden files are included and subdirectories are walked. The secrets may be prefixes:
    // "KEYBYTES-" catches every key that ServeKey was given.
    QDirIterator it(home.Root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (path.startsWith(dir)) continue;  // the test's own fixtures
      const QByteArray content = ReadAll(path);
      for (const QByteArray& s : secrets) EXPECT_FALSE(content.contains(s)) << path.toStdString();
    }
  }

  std::unique_ptr<TestHttpServer> server;
  QString dir;
};

TEST_F(SealsTest, RecordsAddUpdateAndKeepDeliveredSeals) {
  VL_REQUIRE_TOOL("openssl");
  QImage picture(40, 20, QImage::Format_ARGB32);
  picture.fill(QColor(200, 0, 0));
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
  }
  // Two certificates with separate keys share the name Seal One, so a later record can update the
  // first seal, while the mask certificate carries the picture.
  ASSERT_TRUE(MakeCert("one", "Seal One"));
  ASSERT_TRUE(MakeCert("one_again", "Seal One"));
  ASSERT_TRUE(MakeCert("mask", "Seal Mask", png));
  const QString one = SubjectCn("one");
  ASSERT_EQ(one, QStringLiteral("Seal One"));
  ServeKey("k1", "KEYBYTES-FIRST");
  ServeKey("k2", "KEYBYTES-SECOND");
  ServeKey("k3", "KEYBYTES-MASK");

  const QByteArray fpPass = "fp-secret-pass";
  const QByteArray legacy = LegacyCipher(dir, fpPass);
  ASSERT_FALSE(legacy.isEmpty());
  const std::string uid = "uid-77";
  // Opens the user_fp object, which stays open while the loop adds fingers and is closed with the
  // empty second finger.
  QString fingers = QStringLiteral(",\"fp_pass\":\"%1\",\"user_fp\":{\"uid\":\"%2\"").arg(QString::fromLatin1(legacy),
                                                                                     QString::fromStdString(uid));
  // Finger 2 is left out here and added empty afterwards. The seal is then expected to hold
  // templates 1, 3, 4 and 5, with no gap entry. Each template is encrypted with the uid that is
  // sent beside it.
  for (int i = 1; i <= 5; ++i)
    if (i != 2)
      fingers += QStringLiteral(",\"finger%1\":\"%2\"")
                     .arg(i)
                     .arg(QString::fromStdString(NewCipher("TEMPLATE-" + std::to_string(i), uid)));
  fingers += QStringLiteral(",\"finger2\":\"\"}");

  VellumReader window;
  CRF_SealStore* store = window.GetCertificateStore();
  ASSERT_NE(store, nullptr);

  struct Row {
    const char* what;
    QString record;
    bool result;
  };
  // The order matters: the third record meets the seal that the second one created.
  const std::vector<Row> rows = {
      {"no kURL", Record("one", QString(), "u1", "Name"), false},
      {"empty user name", Record("one", "k1", "u1", QString()), true},
      {"same common name again", Record("one_again", "k2", "u2", "Other", fingers), true},
      {"seal mask", Record("mask", "k3", "u3", "Masked"), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const int before = server->Requests().size();
    EXPECT_EQ(window.AddSeal(row.record), row.result);
    // A refused record must be turned down before any download, so the server's request count
    // stays as it was.
    if (!row.result) {
      EXPECT_EQ(server->Requests().size(), before);
    }
  }

  CRF_Seal* seal = store->Find(vl_widestring::from_utf8("Seal One"));
  ASSERT_NE(seal, nullptr);
  EXPECT_EQ(seal->kind, RF_SEAL_DELIVERED);
  // The owner is still u1 although the update carried u2, while the key, certificate and
  // fingerprint data below come from the second record.
  EXPECT_EQ(QString::fromUtf16(seal->owner.c_str(), seal->owner.get_length()), QStringLiteral("u1"));
  EXPECT_EQ(QString::fromUtf16(seal->label.c_str(), seal->label.get_length()), one);
  EXPECT_EQ(KeyOf(seal), QByteArray("KEYBYTES-SECOND"));
  EXPECT_EQ(seal->fingerprint_password, fpPass.toStdString());
  EXPECT_EQ(seal->fingerprint_templates,
            (std::vector<std::string>{"TEMPLATE-1", "TEMPLATE-3", "TEMPLATE-4", "TEMPLATE-5"}));
  const QByteArray againPem = ReadAll(dir + "/one_again.pem");
  ASSERT_NE(seal->certificate, nullptr);
  EXPECT_EQ(X509_cmp(seal->certificate, ReadPem(againPem)), 0);

  CRF_Seal* masked = store->Find(vl_widestring::from_utf8("Seal Mask"));
  ASSERT_NE(masked, nullptr);
  ASSERT_NE(masked->GetImage(), nullptr);
  // The size matches the 40 by 20 picture drawn above, which shows that the image came out of the
  // certificate's extension.
  EXPECT_EQ(masked->GetImage()->width, 40);
  EXPECT_EQ(masked->GetImage()->height, 20);
  EXPECT_TRUE(masked->fingerprint_password.empty());

  // A record without a fingerprint password replaces the old one.
  EXPECT_TRUE(window.AddSeal(Record("one", "k1", "u9", "X")));
  // This reads the pointer found before the last AddSeal, so it also relies on the update changing
  // the existing seal in place.
  EXPECT_TRUE(seal->fingerprint_password.empty());
  EXPECT_TRUE(seal->fingerprint_templates.empty());

  // The store's reload keeps host-delivered seals; ClearSeals removes them.
  store->Load();
  EXPECT_NE(store->Find(vl_widestring::from_utf8("Seal One")), nullptr);
  window.ClearSeals();
  EXPECT_EQ(store->Find(vl_widestring::from_utf8("Seal One")), nullptr);
  EXPECT_EQ(store->Find(vl_widestring::from_utf8("Seal Mask")), nullptr);

  ExpectNoSecret({"KEYBYTES-", fpPass, "TEMPLATE-"});
}

TEST_F(SealsTest, LoaderThreadHandsWholeSealsToTheGuiThread) {
  VL_REQUIRE_TOOL("openssl");
  ASSERT_TRUE(MakeCert("a", "Seal A"));
  ASSERT_TRUE(MakeCert("b", "Seal B"));
  ASSERT_TRUE(MakeCert("c", "Seal C"));
  ServeKey("ka", "KEYBYTES-A");
  ServeKey("kc", "KEYBYTES-C");
  // Seal B gets a valid certificate but a 404 for its key, so it must not show up half loaded.
  TestRoute missing;
  missing.status = 404;
  missing.reason = "Not Found";
  server->SetRoute("/kb", missing);
  // The closing 42 is not a record; the loader has to get past it and still finish.
  const QString list = "[" + Record("a", "ka", "1", "") + "," + Record("b", "kb", "2", "") + "," +
                       Record("c", "kc", "3", "") + ",42]";

  VellumReader window;
  CRF_SealStore* store = window.GetCertificateStore();
  ASSERT_NE(store, nullptr);
  // Empty, unparsable, or not an array.
  for (const char* text : {"", "[", "{}"}) EXPECT_FALSE(window.LoadSealList(nullptr, nullptr, text)) << text;

  window.StartLoadCertsThread(list);
  // wait blocks this thread without running its event loop, so whatever the loader queued for the
  // window is still pending afterwards.
  ASSERT_TRUE(window.LoadCertsThread()->wait(60000));
  // Nothing reached the store from the loader itself.
  EXPECT_EQ(store->Find(vl_widestring::from_utf8("Seal A")), nullptr);
  // Delivers the events posted to the window, and with them the seals whose downloads both worked.
  QCoreApplication::sendPostedEvents(&window);
  EXPECT_NE(store->Find(vl_widestring::from_utf8("Seal A")), nullptr);
  EXPECT_EQ(store->Find(vl_widestring::from_utf8("Seal B")), nullptr);
  ASSERT_NE(store->Find(vl_widestring::from_utf8("Seal C")), nullptr);
  EXPECT_EQ(KeyOf(store->Find(vl_widestring::from_utf8("Seal C"))), QByteArray("KEYBYTES-C"));

  // Cleared while a loader's hand-overs are still queued: nothing comes back.
  window.ClearSeals();
  window.StartLoadCertsThread(list);
  ASSERT_TRUE(window.LoadCertsThread()->wait(60000));
  // The loader has finished, but its hand-overs are still queued. The events sent below must then
  // store nothing.
  window.ClearSeals();
  EXPECT_EQ(window.LoadCertsThread(), nullptr);
  QCoreApplication::sendPostedEvents(&window);
  EXPECT_EQ(store->Find(vl_widestring::from_utf8("Seal A")), nullptr);
  EXPECT_EQ(store->Find(vl_widestring::from_utf8("Seal C")), nullptr);
}

TEST_F(SealsTest, ClearSealsStopsARunningLoaderFirst) {
  VL_REQUIRE_TOOL("openssl");
  ASSERT_TRUE(MakeCert("a", "Seal A"));
  TestRoute stall;
  stall.stallBeforeHeaders = true;
  server->SetRoute("/stall", stall);
  VellumReader window;
  const QString list = "[" + Record("a", "stall", "1", "") + "]";
  window.StartLoadCertsThread(list);
  // Keeps events running for 300 ms, so the loader can fetch the certificate and get stuck on the
  // key's stalled route.
  QTest::qWait(300);
  // Guards the test itself: if the loader had already ended, ClearSeals would have nothing to
  // stop.
  ASSERT_TRUE(window.LoadCertsThread()->isRunning());
  window.ClearSeals();
  EXPECT_EQ(window.LoadCertsThread(), nullptr);
  QCoreApplication::sendPostedEvents(&window);
  EXPECT_EQ(window.GetCertificateStore()->Find(vl_widestring::from_utf8("Seal A")), nullptr);
}

TEST_F(SealsTest, VisibleSeals) {
  VellumReader window;
  struct Row {
    const char* text;
    QStringList expected;
  };
  // A preset entry shows that empty text leaves the list alone, whereas "not json" and "[]" both
  // empty it.
  window.visibleSeals = QStringList{"kept"};
  // Each row starts from the list the previous one left. In the second row the empty string and
  // the number are dropped, which leaves a and b.
  const std::vector<Row> rows = {
      {"", {"kept"}},
      {"[\"a\", \"\", 3, \"b\"]", {"a", "b"}},
      {"not json", {}},
      {"[\"c\"]", {"c"}},
      {"[]", {}},
  };
  for (const Row& row : rows) {
    window.SetVisibleSeals(QString::fromUtf8(row.text));
    EXPECT_EQ(window.visibleSeals, row.expected) << row.text;
  }
  // The last row emptied the list, and an empty list holds no name back.
  EXPECT_EQ(window.IsCertificateAllowed("anything"), 1);
}

TEST_F(SealsTest, DictionaryReplies) {
  VellumReader window;
  ASSERT_NE(window.dataSpec, nullptr);
  // Two entries share the name SEX and must end up as one list, M before F.
  const QByteArray good =
      R"({"status":"success","dictionary_list":[{"name":"SEX","item":"M"},{"name":"SEX","item":"F"}]})";
  struct Row {
    const char* what;
    int status;
    QByteArray body;
    bool result;
  };
  // The 500 reply carries a valid body, so its failure comes from the HTTP status alone. A success
  // reply without a list counts as true but replaces nothing.
  const std::vector<Row> rows = {
      {"no list", 200, R"({"status":"success"})", true},
      {"failed status", 200, R"({"status":"fail","dictionary_list":[]})", false},
      {"http error", 500, good, false},
      {"not json", 200, "<html>", false},
  };
  // OLD is a marker: it has to survive every row below and disappear once a full list arrives.
  window.dataSpec->optionLists[u"OLD"] = {u"x"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestRoute r;
    r.status = row.status;
    r.body = row.body;
    server->SetRoute("/dict", r);
    EXPECT_EQ(window.DownloadDictionaries(nullptr, server->Url("/dict").toString()), row.result);
    EXPECT_EQ(window.dataSpec->optionLists.count(u"OLD"), 1u);
  }
  EXPECT_FALSE(window.DownloadDictionaries(nullptr, QString()));

  server->SetRoute("/dict", Body(good));
  QSignalSpy replaced(&window, &VellumReader::dictionariesReplaced);
  window.StartLoadDictThread(server->Url("/dict").toString());
  ASSERT_TRUE(window.LoadDictThread()->wait(60000));
  // Handed over by a queued call: not yet replaced.
  EXPECT_EQ(replaced.count(), 0);
  EXPECT_EQ(window.dataSpec->optionLists.count(u"OLD"), 1u);
  QCoreApplication::sendPostedEvents(&window);
  ASSERT_EQ(replaced.count(), 1);
  // OLD is gone, so the new dictionaries take the place of the old ones instead of being merged
  // into them.
  EXPECT_EQ(window.dataSpec->optionLists.count(u"OLD"), 0u);
  EXPECT_EQ(window.dataSpec->optionLists[u"SEX"], (std::vector<std::u16string>{u"M", u"F"}));
}

}  // namespace
