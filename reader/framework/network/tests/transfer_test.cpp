#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "engine/base/vl_stream_memory.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/network/crf_network.h"
#include "reader/framework/network/rf_network_app_p.h"
#include "reader/framework/network/rf_network_request_p.h"
#include "reader/framework/network/tests/net_test_support.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

constexpr char kFixedBoundary[] = "---------------------------190066228372804";

TestRoute Reply(const QByteArray& body, int status = 200, const QByteArray& reason = "OK",
                QList<QPair<QByteArray, QByteArray>> headers = {}) {
  TestRoute route;
  route.status = status;
  route.reason = reason;
  route.body = body;
  route.headers = std::move(headers);
  return route;
}

QStringList TempFiles() {
  return QDir(RF_GetPrivateTempDir()).entryList(QDir::Files | QDir::Hidden);
}

void FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogCapture::Clear();
    ASSERT_NE(RF_GetApp(), nullptr);
    manager = RF_GetApp()->GetDownloadNetworkAccessManager();
    ASSERT_FALSE(RF_GetPrivateTempDir().isEmpty());
    before = TempFiles();
  }
  QStringList NewFiles() const {
    QStringList now = TempFiles();
    for (const QString& name : before) now.removeAll(name);
    return now;
  }
  QNetworkAccessManager* manager = nullptr;
  QStringList before;
  TestHttpServer server;
};

// The signals of one transfer, recorded.
struct Outcome {
  explicit Outcome(CRF_Network* net)
      : success(net, &CRF_Network::Tabula_download_success),
        failed(net, &CRF_Network::Tabula_download_network_failed),
        canceled(net, &CRF_Network::Tabula_download_network_canceled),
        upSuccess(net, &CRF_Network::Tabula_upload_success),
        upFailed(net, &CRF_Network::Tabula_upload_network_failed),
        upCanceled(net, &CRF_Network::Tabula_upload_network_canceled) {}
  int Count() const {
    return success.count() + failed.count() + canceled.count() + upSuccess.count() +
           upFailed.count() + upCanceled.count();
  }
  bool WaitAny() { return WaitUntil([&] { return Count() > 0; }, 20000); }
  QSignalSpy success, failed, canceled, upSuccess, upFailed, upCanceled;
};

}  // namespace

TEST(CRF_NetworkProgress, PreparesTheBar) {
  QProgressBar bar;
  bar.hide();
  auto* download = new CRF_Network(&bar);
  download->ShowProgress(0);
  EXPECT_EQ(bar.format(), QStringLiteral("Downloading...%p%"));
  EXPECT_EQ(bar.minimum(), 0);
  EXPECT_EQ(bar.maximum(), 1);
  EXPECT_EQ(bar.value(), 0);
  EXPECT_TRUE(bar.isVisible());
  EXPECT_TRUE(download->IsRunning());
  auto* upload = new CRF_Network(&bar);
  upload->ShowProgress(1);
  EXPECT_EQ(bar.format(), QStringLiteral("Uploading...%p%"));
  auto* none = new CRF_Network(nullptr);
  none->ShowProgress(1);
  delete download;
  delete upload;
  delete none;
}

TEST(CRF_NetworkErrorText, EverySpellingOfTheAddressIsMasked) {
  const QUrl url(QStringLiteral("https://user:secret@example.org/forms/a%20b?key=%C3%A9t%C3%A9&q=1%2B1"));
  // As the toolkit writes the address in its texts: as typed, encoded, for
  // display, and with every escape decoded.
  const QStringList spellings = {
      QStringLiteral("https://user:secret@example.org/forms/a b?key=été&q=1%2B1"),
      QStringLiteral("https://user:secret@example.org/forms/a%20b?key=%C3%A9t%C3%A9&q=1%2B1"),
      QStringLiteral("https://user@example.org/forms/a b?key=été&q=1%2B1"),
      QStringLiteral("https://user:secret@example.org/forms/a b?key=été&q=1+1")};
  for (const QString& spelling : spellings) {
    const QString text = QStringLiteral("Error transferring ") + spelling + QStringLiteral(" - server replied: Gone");
    EXPECT_EQ(RF_NetCleanErrorText(text, url, QStringLiteral("<form address>")),
              QStringLiteral("Error transferring <form address> - server replied: Gone"))
        << spelling.toStdString();
  }
}

TEST(CRF_NetworkNames, FromContentDisposition) {
  struct Case {
    const char* header;
    QString name;
  } cases[] = {
      {"attachment; filename=\"report 1.pdf\"", QStringLiteral("report 1.pdf")},
      {"attachment; filename=plain.pdf", QStringLiteral("plain.pdf")},
      {"attachment;filename=\"a\\\"b.pdf\"", QStringLiteral("a\"b.pdf")},
      {"attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A.pdf", QStringLiteral("报告.pdf")},
      {"attachment; filename=\"fallback.pdf\"; filename*=utf-8''%C3%BC.pdf", QStringLiteral("ü.pdf")},
      {"attachment; filename=\"../../x.pdf\"", QStringLiteral("x.pdf")},
      {"attachment; filename=\"..\\\\..\\\\y.pdf\"", QStringLiteral("y.pdf")},
      {"attachment; filename=\"..\"", QString()},
      {"attachment; filename=\"a\rb.pdf\"", QStringLiteral("ab.pdf")},
      {"inline", QString()},
      {"", QString()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CRF_Network::FileNameFromContentDisposition(c.header), c.name) << c.header;
}

TEST(CRF_NetworkUploadUrl, SerialNumberIsOneEncodedQueryItem) {
  struct Case {
    const char* saveUrl;
    QString serial;
    const char* expected;
  } cases[] = {
      {"https://trial.example/save", QStringLiteral("0A1B"), "https://trial.example/save?SerialNumber=0A1B"},
      {"https://trial.example/save?id=7", QStringLiteral("0A1B"), "https://trial.example/save?id=7&SerialNumber=0A1B"},
      {"https://trial.example/save?id=7", QStringLiteral("a&b#c"),
       "https://trial.example/save?id=7&SerialNumber=a%26b%23c"},
      {"https://trial.example/save", QStringLiteral("a&b#c"), "https://trial.example/save?SerialNumber=a%26b%23c"},
      {"https://trial.example/save", QStringLiteral("x+y z=%"), "https://trial.example/save?SerialNumber=x%2By%20z%3D%25"},
      {"https://trial.example/save?", QStringLiteral("1"), "https://trial.example/save?SerialNumber=1"},
      {"https://trial.example:8443/orb/save?id=7&v=a%26b#top", QStringLiteral("1"),
       "https://trial.example:8443/orb/save?id=7&v=a%26b&SerialNumber=1#top"},
      {"https://trial.example/save", QStringLiteral("\u00fc"), "https://trial.example/save?SerialNumber=%C3%BC"},
  };
  for (const Case& c : cases) {
    const QString url = CRF_Network::UploadUrlWithSerialNumber(QString::fromLatin1(c.saveUrl), c.serial);
    EXPECT_EQ(url, QString::fromLatin1(c.expected)) << c.saveUrl;
    // What a server reads back: the whole serial under its own key.
    EXPECT_EQ(QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("SerialNumber"), QUrl::FullyDecoded), c.serial)
        << c.saveUrl;
  }
}

TEST_F(TransferTest, DownloadToAPrivateFileWithTheServerName) {
  const QByteArray body = "%PDF-1.7 document bytes";
  server.SetRoute("/files/doc.pdf",
                  Reply(body, 200, "OK", {{"Content-Disposition", "attachment; filename=\"visit.pdf\""}}));
  QProgressBar bar;
  QPointer<CRF_Network> net = new CRF_Network(&bar);
  Outcome outcome(net);
  net->SetCookie(QStringLiteral("JSESSIONID=abc123"));
  net->SetSaveUrl(QStringLiteral("save-here"));
  net->SetSuffix(QStringLiteral(".pdf"));
  net->ShowProgress(0);
  ASSERT_TRUE(net->StartDownload(manager, server.Url("/files/doc.pdf").toString()));
  ASSERT_TRUE(outcome.WaitAny());
  ASSERT_EQ(outcome.success.count(), 1);
  const QList<QVariant> args = outcome.success.at(0);
  const QString path = args.at(0).toString();
  EXPECT_EQ(args.at(1).toString(), server.Url("/files/doc.pdf").toString());
  EXPECT_TRUE(args.at(2).toBool());
  EXPECT_EQ(args.at(3).toString(), QStringLiteral("visit.pdf"));
  EXPECT_EQ(args.at(4).toString(), QStringLiteral("save-here"));
  EXPECT_EQ(QFileInfo(path).absolutePath(), RF_GetPrivateTempDir());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.pdf$"))
                  .match(QFileInfo(path).fileName())
                  .hasMatch())
      << path.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), body);
  EXPECT_EQ(bar.value(), bar.maximum());
  ASSERT_EQ(server.Requests().size(), 1);
  EXPECT_EQ(server.Requests().at(0).headers.value("cookie"), QByteArray("JSESSIONID=abc123"));
  EXPECT_FALSE(LogCapture::Joined().contains(QStringLiteral("abc123")));  // never logged
  FlushDeletes();
  EXPECT_TRUE(net.isNull());
  QFile::remove(path);
}

TEST_F(TransferTest, DownloadNameWithoutHeaderAndCookieRules) {
  server.SetRoute("/files/doc.pdf", Reply("x"));
  // A cookie the shared jar holds for this host is never sent.
  manager->cookieJar()->setCookiesFromUrl({QNetworkCookie("jar", "JARVALUE")}, server.Url("/"));
  for (bool from_url : {true, false}) {
    auto* net = new CRF_Network(nullptr);
    Outcome outcome(net);
    net->SetCookie(QStringLiteral("   "));
    net->SetNameFromUrl(from_url);
    ASSERT_TRUE(net->StartDownload(manager, server.Url("/files/doc.pdf?x=1").toString()));
    ASSERT_TRUE(outcome.WaitAny());
    ASSERT_EQ(outcome.success.count(), 1);
    EXPECT_EQ(outcome.success.at(0).at(3).toString(), from_url ? QStringLiteral("doc.pdf") : QString());
    QFile::remove(outcome.success.at(0).at(0).toString());
  }
  for (const TestRequest& request : server.Requests()) EXPECT_FALSE(request.headers.contains("cookie"));
}

TEST_F(TransferTest, DownloadFailuresLeaveNoFile) {
  const TestCertificates& certs = GetTestCertificates();
  VL_REQUIRE_TOOL("openssl");
  ASSERT_TRUE(certs.ok) << certs.error.toStdString();
  TestHttpServer self_signed(certs.selfSigned, certs.key);
  self_signed.SetRoute("/doc", Reply("x"));
  TestRoute cut;
  cut.generatedBodySize = 100000;
  cut.closeAfterBytes = 5000;
  server.SetRoute("/cut", cut);
  server.SetRoute("/twice", Reply("", 302, "Found", {{"Location", "/once"}}));
  server.SetRoute("/once", Reply("", 302, "Found", {{"Location", "/doc"}}));
  // Only 200 is a download: other successes, a redirect with nowhere to go and
  // errors that carry a page all fail with their status.
  server.SetRoute("/created", Reply("a body", 201, "Created"));
  server.SetRoute("/empty", Reply("", 204, "No Content"));
  server.SetRoute("/nowhere", Reply("moved", 302, "Found"));
  server.SetRoute("/unchanged", Reply("", 304, "Not Modified"));
  server.SetRoute("/forbidden", Reply("<html>no</html>", 403, "Forbidden"));
  server.SetRoute("/broken", Reply("<html>error</html>", 500, "Internal Server Error"));
  server.SetRoute("/unavailable", Reply("later", 503, "Service Unavailable"));
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  const QString refused = QStringLiteral("http://127.0.0.1:%1/doc").arg(probe.serverPort());
  probe.close();
  struct Case {
    QString url;
    int code;
    QString message;
  } cases[] = {
      {server.Url("/missing").toString(), 404, QStringLiteral("Not Found")},
      {refused, 600, QStringLiteral("Destination Unreachable.")},
      {self_signed.Url("/doc").toString(), 600, QStringLiteral("Destination Unreachable.")},
      {server.Url("/cut").toString(), 600, QStringLiteral("Destination Unreachable.")},
      {server.Url("/twice").toString(), 302, QStringLiteral("Found")},
      {server.Url("/created").toString(), 201, QStringLiteral("Created")},
      {server.Url("/empty").toString(), 204, QStringLiteral("No Content")},
      {server.Url("/nowhere").toString(), 302, QStringLiteral("Found")},
      {server.Url("/unchanged").toString(), 304, QStringLiteral("Not Modified")},
      {server.Url("/forbidden").toString(), 403, QStringLiteral("Forbidden")},
      {server.Url("/broken").toString(), 500, QStringLiteral("Internal Server Error")},
      {server.Url("/unavailable").toString(), 503, QStringLiteral("Service Unavailable")},
  };
  for (const Case& c : cases) {
    auto* net = new CRF_Network(nullptr);
    Outcome outcome(net);
    ASSERT_TRUE(net->StartDownload(manager, c.url));
    ASSERT_TRUE(outcome.WaitAny()) << c.url.toStdString();
    ASSERT_EQ(outcome.failed.count(), 1) << c.url.toStdString();
    EXPECT_EQ(outcome.failed.at(0).at(0).toString(), c.url);
    EXPECT_EQ(outcome.failed.at(0).at(1).toInt(), c.code) << c.url.toStdString();
    EXPECT_EQ(outcome.failed.at(0).at(2).toString(), c.message) << c.url.toStdString();
    EXPECT_EQ(outcome.Count(), 1);
    EXPECT_TRUE(NewFiles().isEmpty()) << c.url.toStdString();
  }
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("SSL Error: ")));
}

TEST_F(TransferTest, DownloadFollowsOneRedirect) {
  server.SetRoute("/doc", Reply("final body"));
  server.SetRoute("/moved", Reply("redirect page", 302, "Found", {{"Location", "/doc"}}));
  auto* net = new CRF_Network(nullptr);
  Outcome outcome(net);
  ASSERT_TRUE(net->StartDownload(manager, server.Url("/moved").toString()));
  ASSERT_TRUE(outcome.WaitAny());
  ASSERT_EQ(outcome.success.count(), 1);
  QFile file(outcome.success.at(0).at(0).toString());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("final body"));
  file.remove();
}

TEST_F(TransferTest, CookieGoesOnlyToTheOriginItWasGivenFor) {
  // Another port on the same address, and another address on the same port
  // range: both are other origins.
  TestHttpServer other_port;
  TestHttpServer other_host(QHostAddress(QStringLiteral("127.0.0.2")));
  ASSERT_NE(other_host.Port(), 0) << "127.0.0.2 cannot be bound";
  for (TestHttpServer* s : {&server, &other_port, &other_host}) s->SetRoute("/doc", Reply("body"));
  server.SetRoute("/same", Reply("", 302, "Found", {{"Location", "/doc"}}));
  server.SetRoute("/port", Reply("", 302, "Found", {{"Location", other_port.Url("/doc").toEncoded()}}));
  server.SetRoute("/host", Reply("", 303, "See Other", {{"Location", other_host.Url("/doc").toEncoded()}}));
  struct Case {
    const char* path;
    TestHttpServer* target;
    bool cookieThere;
  } cases[] = {{"/same", &server, true}, {"/port", &other_port, false}, {"/host", &other_host, false}};
  for (const Case& c : cases) {
    auto* net = new CRF_Network(nullptr);
    Outcome outcome(net);
    net->SetCookie(QStringLiteral("JSESSIONID=trial-secret"));
    ASSERT_TRUE(net->StartDownload(manager, server.Url(QString::fromLatin1(c.path)).toString()));
    ASSERT_TRUE(outcome.WaitAny()) << c.path;
    ASSERT_EQ(outcome.success.count(), 1) << c.path;
    QFile::remove(outcome.success.at(0).at(0).toString());
    const TestRequest last = c.target->Requests().last();
    EXPECT_EQ(last.target, QByteArray("/doc")) << c.path;
    EXPECT_EQ(last.headers.value("cookie"), c.cookieThere ? QByteArray("JSESSIONID=trial-secret") : QByteArray())
        << c.path;
  }
  // The first hop always carried it; the other servers never saw it.
  for (const TestRequest& request : server.Requests())
    EXPECT_EQ(request.headers.value("cookie"), QByteArray("JSESSIONID=trial-secret"));
  for (TestHttpServer* s : {&other_port, &other_host}) {
    ASSERT_EQ(s->Requests().size(), 1);
    EXPECT_FALSE(s->Requests().at(0).headers.contains("cookie"));
    EXPECT_FALSE(s->Requests().at(0).headers.contains("authorization"));
  }
  EXPECT_FALSE(LogCapture::Joined().contains(QStringLiteral("trial-secret")));

  // The shared jar scopes by host only (any port); a redirected fetch to
  // another origin takes nothing from it either.
  QNetworkAccessManager jar_manager;
  jar_manager.cookieJar()->setCookiesFromUrl({QNetworkCookie("JSESSIONID", "jar-secret")},
                                             server.Url("/"));
  RF_FetchOptions options;
  options.logName = "jar";
  options.manager = &jar_manager;
  options.maxBytes = 1024;
  EXPECT_TRUE(RF_FetchGet(server.Url("/port"), options).ok);
  EXPECT_TRUE(RF_FetchGet(server.Url("/same"), options).ok);
  EXPECT_EQ(server.Requests().last().headers.value("cookie"), QByteArray("JSESSIONID=jar-secret"));
  ASSERT_EQ(other_port.Requests().size(), 2);
  EXPECT_FALSE(other_port.Requests().last().headers.contains("cookie"));
}

TEST_F(TransferTest, DownloadRedirectFromHttpsToHttpIsRefused) {
  const TestCertificates& certs = GetTestCertificates();
  VL_REQUIRE_TOOL("openssl");
  ASSERT_TRUE(certs.ok) << certs.error.toStdString();
  TrustTestCa trust;
  TestHttpServer secure(certs.good, certs.key);
  server.SetRoute("/doc", Reply("plain"));
  secure.SetRoute("/down", Reply("", 302, "Found", {{"Location", server.Url("/doc").toEncoded()}}));
  auto* net = new CRF_Network(nullptr);
  Outcome outcome(net);
  net->SetCookie(QStringLiteral("JSESSIONID=trial-secret"));
  ASSERT_TRUE(net->StartDownload(manager, secure.Url("/down").toString()));
  ASSERT_TRUE(outcome.WaitAny());
  ASSERT_EQ(outcome.failed.count(), 1);
  EXPECT_EQ(outcome.failed.at(0).at(1).toInt(), 302);
  EXPECT_EQ(secure.Requests().size(), 1);
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_TRUE(NewFiles().isEmpty());
}

TEST_F(TransferTest, AnnouncedLengthOrDigestMakesACutBodyAnError) {
  const QByteArray whole = "%PDF-1.7 the whole document, every byte of it";
  const QByteArray cut_at = QByteArray::number(whole.size() / 2);
  // Expected digests from the whole text, as a server computes them.
  const QByteArray sha256 = QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toBase64();
  const QByteArray sha512 = QCryptographicHash::hash(whole, QCryptographicHash::Sha512).toBase64();
  const QByteArray md5 = QCryptographicHash::hash(whole, QCryptographicHash::Md5).toBase64();
  const QByteArray wrong_md5 = QCryptographicHash::hash("other", QCryptographicHash::Md5).toBase64();
  struct Case {
    const char* name;
    bool length;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool cut;
    bool stored;
    bool unannouncedLogged;
  } cases[] = {
      {"length, whole", true, {}, false, true, false},
      {"length, cut", true, {}, true, false, false},
      {"content-digest, whole", false, {{"Content-Digest", "sha-256=:" + sha256 + ":"}}, false, true, false},
      {"content-digest, cut", false, {{"Content-Digest", "sha-256=:" + sha256 + ":"}}, true, false, false},
      {"repr-digest sha-512, cut", false, {{"Repr-Digest", "sha-512=:" + sha512 + ":"}}, true, false, false},
      {"digest, whole", false, {{"Digest", "SHA-256=" + sha256 + ",unknown=abc"}}, false, true, false},
      {"digest md5, cut", false, {{"Digest", "md5=" + md5}}, true, false, false},
      {"content-md5, whole", false, {{"Content-MD5", md5}}, false, true, false},
      {"content-md5 of other bytes", false, {{"Content-MD5", wrong_md5}}, false, false, false},
      {"nothing announced, whole", false, {}, false, true, true},
      {"nothing announced, cut", false, {}, true, true, true},
      {"unknown algorithm only, cut", false, {{"Content-Digest", "crc32c=:AAAAAA==:"}}, true, true, true},
  };
  for (const Case& c : cases) {
    LogCapture::Clear();
    TestRoute route = Reply(whole, 200, "OK", c.headers);
    route.sendContentLength = c.length;
    if (c.cut) route.closeAfterBytes = cut_at.toLongLong();
    server.SetRoute("/doc", route);
    for (bool to_memory : {false, true}) {
      auto* net = new CRF_Network(nullptr);
      Outcome outcome(net);
      QByteArray stored;
      int streams = 0;
      QObject::connect(net, &CRF_Network::Tabula_download_stream_success, net,
                       [&](vli_stream_writer* stream) {
                         ++streams;
                         stored = QByteArray(reinterpret_cast<const char*>(stream->get_buffer()),
                                             stream->get_size());
                       },
                       Qt::DirectConnection);
      const QString url = server.Url("/doc").toString();
      ASSERT_TRUE(to_memory ? net->BeginStreamDownload(manager, url) : net->StartDownload(manager, url));
      ASSERT_TRUE(WaitUntil([&] { return outcome.Count() + streams > 0; }, 20000)) << c.name;
      const bool success = outcome.success.count() + streams == 1;
      EXPECT_EQ(success, c.stored) << c.name << (to_memory ? " (memory)" : " (file)");
      if (!success) {
        ASSERT_EQ(outcome.failed.count(), 1) << c.name;
        EXPECT_EQ(outcome.failed.at(0).at(1).toInt(), 600) << c.name;
      }
      if (!to_memory && success) {
        QFile file(outcome.success.at(0).at(0).toString());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        stored = file.readAll();
        file.remove();
      }
      if (success) {
        EXPECT_EQ(stored, c.cut ? whole.left(cut_at.toInt()) : whole) << c.name;
      }
      EXPECT_TRUE(NewFiles().isEmpty()) << c.name;
    }
    EXPECT_EQ(LogCapture::Contains(QStringLiteral("length not announced")), c.unannouncedLogged) << c.name;
  }
}

TEST_F(TransferTest, CancelledDownloadRemovesItsFile) {
  TestRoute stall;
  stall.generatedBodySize = 1000000;
  stall.trickleMs = 5;
  server.SetRoute("/slow", stall);
  QPointer<CRF_Network> net = new CRF_Network(nullptr);
  Outcome outcome(net);
  QObject::connect(net, &CRF_Network::Tabula_download_success, [] {});
  ASSERT_TRUE(net->StartDownload(manager, server.Url("/slow").toString()));
  ASSERT_TRUE(WaitUntil([&] { return !NewFiles().isEmpty() && QFileInfo(RF_GetPrivateTempDir() + "/" + NewFiles().first()).size() > 0; }));
  net->Cancel();
  ASSERT_TRUE(outcome.WaitAny());
  ASSERT_EQ(outcome.canceled.count(), 1);
  EXPECT_EQ(outcome.canceled.at(0).at(0).toString(), server.Url("/slow").toString());
  EXPECT_EQ(outcome.Count(), 1);
  EXPECT_TRUE(NewFiles().isEmpty());
  FlushDeletes();
  EXPECT_TRUE(net.isNull());
}

TEST_F(TransferTest, WriteErrorFailsAndRemovesTheFile) {
  TestRoute big;
  big.generatedBodySize = 4 * 1024 * 1024;
  server.SetRoute("/big", big);
  // Files of this process may not grow past 256 KiB: writes then fail as on
  // a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 256 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto* net = new CRF_Network(nullptr);
  Outcome outcome(net);
  const bool started = net->StartDownload(manager, server.Url("/big").toString());
  const bool finished = started && outcome.WaitAny();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(finished);
  EXPECT_EQ(outcome.success.count(), 0);
  ASSERT_EQ(outcome.failed.count(), 1);
  EXPECT_FALSE(outcome.failed.at(0).at(2).toString().isEmpty());
  EXPECT_TRUE(NewFiles().isEmpty());
}

TEST_F(TransferTest, DownloadWithoutAWritableFolderReturnsFalse) {
  // A plain file where the private folder belongs: no folder can be made
  // there, for root either.
  const QString folder = RF_GetPrivateTempDir();
  ASSERT_FALSE(folder.isEmpty());
  const QString aside = folder + QStringLiteral(".aside");
  ASSERT_TRUE(QDir().rename(folder, aside));
  QFile blocker(folder);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  QPointer<CRF_Network> net = new CRF_Network(nullptr);
  Outcome outcome(net);
  const bool started = net->StartDownload(manager, server.Url("/doc").toString());
  ASSERT_TRUE(QFile::remove(folder));
  ASSERT_TRUE(QDir().rename(aside, folder));
  EXPECT_FALSE(started);
  FlushDeletes();
  EXPECT_TRUE(net.isNull());
  EXPECT_EQ(outcome.Count(), 0);
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_TRUE(NewFiles().isEmpty());
}

TEST_F(TransferTest, StreamDownloadHandsTheBytesOverDuringTheSignal) {
  server.SetRoute("/seal.png", Reply("PNG bytes here"));
  auto* net = new CRF_Network(nullptr);
  Outcome outcome(net);
  QByteArray seen;
  int streams = 0;
  QObject::connect(net, &CRF_Network::Tabula_download_stream_success, net,
                   [&](vli_stream_writer* stream) {
                     ++streams;
                     seen = QByteArray(reinterpret_cast<const char*>(stream->get_buffer()), stream->get_size());
                   },
                   Qt::DirectConnection);
  ASSERT_TRUE(net->BeginStreamDownload(manager, server.Url("/seal.png").toString()));
  ASSERT_TRUE(WaitUntil([&] { return streams == 1; }));
  EXPECT_EQ(seen, QByteArray("PNG bytes here"));

  auto* missing = new CRF_Network(nullptr);
  Outcome missing_outcome(missing);
  ASSERT_TRUE(missing->BeginStreamDownload(manager, server.Url("/nothing").toString()));
  ASSERT_TRUE(missing_outcome.WaitAny());
  ASSERT_EQ(missing_outcome.failed.count(), 1);
  EXPECT_EQ(missing_outcome.failed.at(0).at(1).toInt(), 404);
}

// ---- uploads

namespace {

QString WriteFile(const QString& folder, const QString& name, const QByteArray& data) {
  const QString path = folder + QLatin1Char('/') + name;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) return {};
  return path;
}

QByteArray SomeBytes(int size) {
  QByteArray data(size, '\0');
  for (int i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return data;
}

}  // namespace

TEST_F(TransferTest, UploadSendsOneMultipartPartWithTheExactBytes) {
  QTemporaryDir dir;
  const QByteArray data = SomeBytes(70000);
  const QString path = WriteFile(dir.path(), QStringLiteral("local.pdf"), data);
  server.SetRoute("/save", Reply(R"({"status":"success","message":"ok"})"));
  struct Title {
    QString title;
  } titles[] = {{QStringLiteral("Visit 1.pdf")}, {QStringLiteral("访视表 1.pdf")},
                {QStringLiteral("a\"b\r\nX-Injected: 1.pdf")}};
  int index = 0;
  for (const Title& t : titles) {
    QPointer<CRF_Network> net = new CRF_Network(nullptr);
    Outcome outcome(net);
    net->SetFileName(t.title);
    net->SetCookie(QStringLiteral("sid=42"));
    net->SetOpenUrl(QStringLiteral("tag-%1").arg(index));
    net->SetSignatureUpload(index == 1);
    EXPECT_TRUE(net->StartFileUpload(manager, server.Url("/save").toString(), path));
    // The result has arrived when the call returns; the object goes later.
    ASSERT_EQ(outcome.upSuccess.count(), 1);
    EXPECT_FALSE(net.isNull());
    EXPECT_EQ(outcome.upSuccess.at(0).at(0).toString(), server.Url("/save").toString());
    EXPECT_EQ(outcome.upSuccess.at(0).at(1).toString(), QStringLiteral("tag-%1").arg(index));
    EXPECT_EQ(outcome.upSuccess.at(0).at(2).toBool(), index == 1);
    FlushDeletes();
    EXPECT_TRUE(net.isNull());

    const TestRequest request = server.Requests().at(index++);
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.headers.value("content-type"),
              QByteArray("multipart/form-data; boundary=") + kFixedBoundary);
    EXPECT_EQ(request.headers.value("cookie"), QByteArray("sid=42"));
    EXPECT_FALSE(request.headers.contains("x-injected"));
    QList<TestMultipartPart> parts;
    ASSERT_TRUE(ParseTestMultipart(request.headers.value("content-type"), request.body, parts));
    ASSERT_EQ(parts.size(), 1);
    EXPECT_FALSE(parts[0].headers.contains("x-injected"));
    EXPECT_EQ(parts[0].name, QByteArray("tabula_file"));
    EXPECT_EQ(QString::fromUtf8(parts[0].filename), t.title);
    EXPECT_EQ(parts[0].data, data);
  }
}

TEST_F(TransferTest, UploadFromAStreamAndAFreshBoundaryWhenTheDataHoldsTheFixedOne) {
  const QByteArray data = QByteArray("head\r\n--") + kFixedBoundary + "--\r\ntail";
  server.SetRoute("/save", Reply(R"({"status":"success"})"));
  vl_memory_streamreader reader(reinterpret_cast<const uint8_t*>(data.constData()),
                                static_cast<int32_t>(data.size()), false);
  auto* net = new CRF_Network(nullptr);
  Outcome outcome(net);
  net->SetFileName(QStringLiteral("b.pdf"));
  EXPECT_TRUE(net->StartUpload(manager, server.Url("/save").toString(), &reader));
  EXPECT_EQ(outcome.upSuccess.count(), 1);
  const TestRequest request = server.Requests().value(0);
  const QByteArray type = request.headers.value("content-type");
  EXPECT_FALSE(type.endsWith(kFixedBoundary));
  QList<TestMultipartPart> parts;
  ASSERT_TRUE(ParseTestMultipart(type, request.body, parts));
  ASSERT_EQ(parts.size(), 1);
  EXPECT_EQ(parts[0].data, data);
}

TEST_F(TransferTest, UploadResults) {
  QTemporaryDir dir;
  const QString path = WriteFile(dir.path(), QStringLiteral("f.pdf"), "data");
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  const QString refused = QStringLiteral("http://127.0.0.1:%1/save").arg(probe.serverPort());
  probe.close();
  server.SetRoute("/refused", Reply(R"({"status":"failed","code":2019,"message":"m"})"));
  server.SetRoute("/text_code", Reply(R"({"status":"failed","code":"20003","message":"locked"})"));
  server.SetRoute("/error", Reply(R"({"status":"success"})", 500, "Server Error"));
  server.SetRoute("/garbage", Reply("<html>"));
  // Only 200 with "status" "success" is accepted: other successes, redirects and
  // errors fail as network errors even with a success body; a wrong "status"
  // member is a refusal with its code and message.
  const QByteArray success = R"({"status":"success"})";
  server.SetRoute("/created", Reply(success, 201, "Created"));
  server.SetRoute("/empty", Reply("", 204, "No Content"));
  server.SetRoute("/nowhere", Reply(success, 302, "Found"));
  server.SetRoute("/forbidden", Reply(success, 403, "Forbidden"));
  server.SetRoute("/missing", Reply(R"({"status":"failed","code":1,"message":"m"})", 404, "Not Found"));
  server.SetRoute("/unavailable", Reply(success, 503, "Service Unavailable"));
  server.SetRoute("/capital", Reply(R"({"status":"Success","code":7,"message":"case"})"));
  server.SetRoute("/spaced", Reply(R"({"status":"success ","code":8,"message":"blank"})"));
  server.SetRoute("/boolean", Reply(R"({"status":true,"code":9,"message":"flag"})"));
  server.SetRoute("/array", Reply(R"(["success"])"));
  server.SetRoute("/empty_body", Reply(""));
  struct Case {
    QString url;
    int code;
    QString message;
  } cases[] = {
      {server.Url("/refused").toString(), 2019, QStringLiteral("m")},
      {server.Url("/text_code").toString(), 20003, QStringLiteral("locked")},
      {server.Url("/error").toString(), -1, QStringLiteral("Network error.")},
      {server.Url("/garbage").toString(), -1, QStringLiteral("Network error.")},
      {refused, -1, QStringLiteral("Network error.")},
      {server.Url("/created").toString(), -1, QStringLiteral("Network error.")},
      {server.Url("/empty").toString(), -1, QStringLiteral("Network error.")},
      {server.Url("/nowhere").toString(), -1, QStringLiteral("Network error.")},
      {server.Url("/forbidden").toString(), -1, QStringLiteral("Network error.")},
      {server.Url("/missing").toString(), -1, QStringLiteral("Network error.")},
      {server.Url("/unavailable").toString(), -1, QStringLiteral("Network error.")},
      {server.Url("/capital").toString(), 7, QStringLiteral("case")},
      {server.Url("/spaced").toString(), 8, QStringLiteral("blank")},
      {server.Url("/boolean").toString(), 9, QStringLiteral("flag")},
      {server.Url("/array").toString(), -1, QStringLiteral("Network error.")},
      {server.Url("/empty_body").toString(), -1, QStringLiteral("Network error.")},
  };
  for (const Case& c : cases) {
    auto* net = new CRF_Network(nullptr);
    Outcome outcome(net);
    net->SetOpenUrl(QStringLiteral("echo"));
    EXPECT_FALSE(net->StartFileUpload(manager, c.url, path));
    ASSERT_EQ(outcome.upFailed.count(), 1) << c.url.toStdString();
    EXPECT_EQ(outcome.Count(), 1);
    const QList<QVariant> args = outcome.upFailed.at(0);
    EXPECT_EQ(args.at(0).toString(), c.url);
    EXPECT_EQ(args.at(1).toString(), QStringLiteral("echo"));
    EXPECT_EQ(args.at(3).toInt(), c.code) << c.url.toStdString();
    EXPECT_EQ(args.at(4).toString(), c.message) << c.url.toStdString();
  }

  // An unreadable file: false and no signal.
  QPointer<CRF_Network> net = new CRF_Network(nullptr);
  Outcome outcome(net);
  EXPECT_FALSE(net->StartFileUpload(manager, server.Url("/refused").toString(), dir.path() + "/none"));
  EXPECT_EQ(outcome.Count(), 0);
  FlushDeletes();
  EXPECT_TRUE(net.isNull());
}

namespace {

// A small file to upload and a route that never answers.
QString StalledUpload(TestHttpServer& server, const QTemporaryDir& dir) {
  TestRoute stall;
  stall.stallBeforeHeaders = true;
  server.SetRoute("/stall", stall);
  return WriteFile(dir.path(), QStringLiteral("f.pdf"), "data");
}

}  // namespace

TEST_F(TransferTest, UploadCancelledDuringItsWait) {
  QTemporaryDir dir;
  const QString path = StalledUpload(server, dir);
  auto* net = new CRF_Network(nullptr);
  Outcome outcome(net);
  QTimer::singleShot(100, net, &CRF_Network::Cancel);
  EXPECT_FALSE(net->StartFileUpload(manager, server.Url("/stall").toString(), path));
  ASSERT_EQ(outcome.upCanceled.count(), 1);
  EXPECT_EQ(outcome.Count(), 1);
  // A second start on the same object is refused.
  EXPECT_FALSE(net->StartFileUpload(manager, server.Url("/stall").toString(), path));
  EXPECT_TRUE(server.WaitForClosed(1, 10000));
}

TEST_F(TransferTest, UploadObjectDeletedDuringItsWait) {
  QTemporaryDir dir;
  const QString path = StalledUpload(server, dir);
  auto* net = new CRF_Network(nullptr);
  QTimer::singleShot(100, [net] { delete net; });
  EXPECT_FALSE(net->StartFileUpload(manager, server.Url("/stall").toString(), path));
  EXPECT_TRUE(server.WaitForClosed(1, 10000));
}

// ---- outside oracles

TEST_F(TransferTest, CurlSendsAnEquivalentPart) {
  VL_REQUIRE_TOOL("curl");
  QTemporaryDir dir;
  const QByteArray data = SomeBytes(5000);
  const QString path = WriteFile(dir.path(), QStringLiteral("scan.pdf"), data);
  server.SetRoute("/save", Reply(R"({"status":"success"})"));
  auto* net = new CRF_Network(nullptr);
  net->SetFileName(QStringLiteral("scan.pdf"));
  ASSERT_TRUE(net->StartFileUpload(manager, server.Url("/save").toString(), path));
  QProcess curl;
  curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-F"),
                                      QStringLiteral("tabula_file=@") + path,
                                      server.Url("/save").toString()});
  ASSERT_TRUE(WaitUntil([&] { return curl.state() == QProcess::NotRunning; }, 20000));
  ASSERT_EQ(curl.exitCode(), 0);
  const QList<TestRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2);
  QList<TestMultipartPart> ours, theirs;
  ASSERT_TRUE(ParseTestMultipart(requests[0].headers.value("content-type"), requests[0].body, ours));
  ASSERT_TRUE(ParseTestMultipart(requests[1].headers.value("content-type"), requests[1].body, theirs));
  ASSERT_EQ(ours.size(), 1);
  ASSERT_EQ(theirs.size(), 1);
  EXPECT_EQ(ours[0].name, theirs[0].name);
  EXPECT_EQ(ours[0].filename, theirs[0].filename);
  EXPECT_EQ(ours[0].data, theirs[0].data);
  EXPECT_EQ(ours[0].headers.value("content-disposition"), theirs[0].headers.value("content-disposition"));
}

TEST_F(TransferTest, PythonEmailParserAcceptsTheBody) {
  VL_REQUIRE_TOOL("python3");
  const QByteArray data = SomeBytes(3000);
  QByteArray boundary;
  const QByteArray body = CRF_Network::BuildMultipartBody(QStringLiteral("访视 \"1\".pdf"), data, &boundary);
  QTemporaryDir dir;
  const QString message_path = WriteFile(
      dir.path(), QStringLiteral("message"),
      "Content-Type: multipart/form-data; boundary=" + boundary + "\r\nMIME-Version: 1.0\r\n\r\n" + body);
  const QString data_path = WriteFile(dir.path(), QStringLiteral("data"), data);
  const char* script =
      "import sys, email, email.policy\n"
      // message_from_binary_file would read through universal newlines and turn
      // a lone CR of the payload into LF; parse the bytes themselves.
      "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.HTTP)\n"
      "assert m.is_multipart() and not m.defects, m.defects\n"
      "parts = list(m.iter_parts())\n"
      "assert len(parts) == 1 and not parts[0].defects, parts[0].defects\n"
      "p = parts[0]\n"
      "assert p.get_param('name', header='content-disposition') == 'tabula_file'\n"
      "assert p.get_content_disposition() == 'form-data'\n"
      "payload, data = p.get_payload(decode=True), open(sys.argv[2], 'rb').read()\n"
      "assert payload == data, (len(payload), len(data), payload[:20], data[:20])\n"
      "print(p.get_param('filename', header='content-disposition'))\n";
  QProcess python;
  python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), message_path, data_path});
  ASSERT_TRUE(python.waitForFinished(20000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
            QStringLiteral("访视 %221%22.pdf"));
}

// A list of parts: in order, each with its own name and file name, a
// Content-Type header only where one is given, and the fixed boundary unless
// any part (not only the first) holds it.
TEST(CRF_NetworkMultipart, PartsInOrderBoundaryAvoidsEveryPart) {
  CRF_MultipartPart first{QStringLiteral("cert_files"), QStringLiteral("u1.cer"), "certificate", {}};
  CRF_MultipartPart second{QStringLiteral("cert_files"), QStringLiteral("u1.pfx"), QByteArray("\0\1bundle", 8),
                           "application/x-pkcs12"};
  QByteArray boundary;
  QByteArray body = CRF_Network::BuildMultipartBody(QList<CRF_MultipartPart>{first, second}, &boundary);
  EXPECT_EQ(boundary, QByteArray(kFixedBoundary));
  QList<TestMultipartPart> parts;
  ASSERT_TRUE(ParseTestMultipart("multipart/form-data; boundary=" + boundary, body, parts));
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[0].name, "cert_files");
  EXPECT_EQ(parts[0].filename, "u1.cer");
  EXPECT_EQ(parts[0].data, "certificate");
  EXPECT_EQ(parts[0].headers.keys(), QList<QByteArray>{"content-disposition"});
  EXPECT_EQ(parts[1].filename, "u1.pfx");
  EXPECT_EQ(parts[1].data, QByteArray("\0\1bundle", 8));
  EXPECT_EQ(parts[1].headers.value("content-type"), "application/x-pkcs12");

  second.data = QByteArray("x\r\n--") + kFixedBoundary + "\r\n";
  body = CRF_Network::BuildMultipartBody(QList<CRF_MultipartPart>{first, second}, &boundary);
  EXPECT_NE(boundary, QByteArray(kFixedBoundary));
  ASSERT_TRUE(ParseTestMultipart("multipart/form-data; boundary=" + boundary, body, parts));
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[1].data, second.data);
}
