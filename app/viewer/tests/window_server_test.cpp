// The reader window's server documents against a loopback server: the
// download and its window, a failed download, and the upload with its
// digests, body and results.
#include "app/viewer/tests/window_test_support.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QApplication>
#include <QMdiArea>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTimer>
#include <QTest>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

struct HostEvent {
  QString name;
  QStringList arguments;
};
QList<HostEvent> Events;
void RecordEvent(void*, const QString& event, const QStringList& arguments) { Events.append({event, arguments}); }
int CountEvents(const QString& name) {
  int n = 0;
  for (const HostEvent& event : Events) n += event.name == name ? 1 : 0;
  return n;
}
const HostEvent* LastEvent(const QString& name) {
  for (int i = Events.size() - 1; i >= 0; --i)
    if (Events[i].name == name) return &Events[i];
  return nullptr;
}

template <typename Condition>
bool WaitFor(Condition condition, int milliseconds = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return condition();
}

class ServerTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Events.clear();
    server = std::make_unique<TestHttpServer>();
    pdf = QByteArray::fromStdString(PagesPdf({TestPage{}}));
    TestRoute download;
    download.body = pdf;
    download.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/pdf")));
    download.headers.append(qMakePair(QByteArray("Content-disposition"), QByteArray("attachment; filename=\"server-name.pdf\"")));
    server->SetRoute("/files/1", download);
  }
  void Open(TestWindow& window, const QString& url, const QString& saveUrl) {
    const int before = CountEvents(QStringLiteral("documentReady"));
    ASSERT_TRUE(window.OpenURL(url, saveUrl));
    ASSERT_TRUE(WaitFor([&] { return CountEvents(QStringLiteral("documentReady")) > before; }));
  }
  void TearDown() override {
    server.reset();
    WindowTest::TearDown();
  }
  // Made once the test's application exists.
  std::unique_ptr<TestHttpServer> server;
  QByteArray pdf;
};

TEST_F(ServerTest, DownloadOpensOneWindowTitledByTheParametersOrTheServer) {
  TestWindow window;
  window.SetHostCallback(RecordEvent, nullptr);
  const QString url = server->Url(QStringLiteral("/files/1")).toString();
  const QString save = server->Url(QStringLiteral("/save/1")).toString();
  Open(window, url, save);
  ASSERT_EQ(window.MdiArea()->subWindowList().size(), 1);
  EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("server-name.pdf"));
  CRF_Document* document = window.CurrentFrameDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->serverDigest, QString::fromLatin1(QCryptographicHash::hash(pdf, QCryptographicHash::Md5).toHex()));

  // The same URLs again: downloaded again, but the window comes forward.
  ASSERT_TRUE(window.OpenURL(url, save));
  ASSERT_TRUE(WaitFor([&] { return server->Requests().size() == 2; }));
  QTest::qWait(200);
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);

  // Another save URL is another document; the parameters' title names it.
  window.fileParams = QStringLiteral("{\"title\":\"Visit 2\"}");
  Open(window, url, save + QStringLiteral("?other"));
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 2);
  EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("Visit 2"));
}

TEST_F(ServerTest, UnreachableServerGives600InTheBrowserClient) {
  QString url;
  {
    TestHttpServer gone;
    url = gone.Url(QStringLiteral("/files/1")).toString();
  }
  RF_GetApp()->browserClient = true;
  TestWindow window;
  window.SetHostCallback(RecordEvent, nullptr);
  ASSERT_TRUE(window.OpenURL(url, QString()));
  ASSERT_TRUE(WaitFor([] { return CountEvents(QStringLiteral("warningMessageBox")) == 1; }));
  EXPECT_EQ(LastEvent(QStringLiteral("warningMessageBox"))->arguments,
            QStringList{QStringLiteral("Download failed: Destination Unreachable.")});
  EXPECT_TRUE(window.MdiArea()->subWindowList().isEmpty());
  RF_GetApp()->browserClient = false;
  EXPECT_FALSE(window.OpenURL(QString(), QString()));
}

TEST_F(ServerTest, UploadCarriesBothDigestsAndReportsEachOutcome) {
  TestWindow window;
  window.SetHostCallback(RecordEvent, nullptr);
  const QString url = server->Url(QStringLiteral("/files/1")).toString();
  Open(window, url, server->Url(QStringLiteral("/save/1")).toString());
  CRF_Document* document = window.CurrentFrameDocument();
  ASSERT_NE(document, nullptr);
  const QString opened = document->serverDigest;

  TestRoute accepted;
  accepted.body = "{\"status\":\"success\"}";
  accepted.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  server->SetRoute("/save/1", accepted);
  document->SetNeedSave(1);
  ASSERT_TRUE(window.SaveURL(reinterpret_cast<VL_LPCWSTR>(server->Url(QStringLiteral("/save/1?a=1")).toString().utf16()), false));
  const TestRequest upload = server->Requests().last();
  const QByteArray sent = QCryptographicHash::hash(pdf, QCryptographicHash::Md5).toHex();
  EXPECT_EQ(upload.target, "/save/1?a=1&new_md5=" + sent + "&md5=" + opened.toLatin1());
  EXPECT_TRUE(upload.headers.value("content-type").contains("---------------------------190066228372804"));
  EXPECT_TRUE(upload.body.contains("name=\"tabula_file\""));
  EXPECT_TRUE(upload.body.contains(pdf));
  EXPECT_EQ(window.editFormPermission + window.editSignPermission + window.editAnnotPermission + window.markPermission, 4);
  ASSERT_NE(LastEvent(QStringLiteral("urlSaveSuccess")), nullptr);
  EXPECT_EQ(LastEvent(QStringLiteral("urlSaveSuccess"))->arguments.value(0), QStringLiteral("0"));
  EXPECT_EQ(document->needSave, 0);

  // Refused with 20003: no dialog, the event still goes, marked for saving.
  TestRoute locked;
  locked.body = "{\"status\":\"fail\",\"code\":20003,\"message\":\"<b>locked</b>\"}";
  locked.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  server->SetRoute("/save/2", locked);
  EXPECT_FALSE(window.SaveURL(reinterpret_cast<VL_LPCWSTR>(server->Url(QStringLiteral("/save/2")).toString().utf16()), true));
  EXPECT_TRUE(server->Requests().last().target.startsWith("/save/2?new_md5="));
  ASSERT_NE(LastEvent(QStringLiteral("urlSaveFailed")), nullptr);
  EXPECT_EQ(LastEvent(QStringLiteral("urlSaveFailed"))->arguments,
            (QStringList{"1", "20003", "<b>locked</b>"}));
  EXPECT_EQ(document->needSave, 1);
  EXPECT_EQ(window.editFormPermission + window.editSignPermission + window.editAnnotPermission + window.markPermission, 4);
}

TEST_F(ServerTest, NestedUploadIsRefusedAndRefusalTextIsEscaped) {
  TestWindow window;
  window.SetHostCallback(RecordEvent, nullptr);
  Open(window, server->Url(QStringLiteral("/files/1")).toString(), server->Url(QStringLiteral("/save/1")).toString());
  // A slow refusal with code 2019: the page calls SaveURL again meanwhile.
  TestRoute refused;
  refused.body = "{\"status\":\"fail\",\"code\":2019,\"message\":\"<b>old</b>\"}";
  refused.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  refused.trickleMs = 5;
  server->SetRoute("/save/3", refused);
  const QString url = server->Url(QStringLiteral("/save/3")).toString();
  bool nested = true;
  int permissionsDuring = -1;
  QTimer::singleShot(30, [&] {
    permissionsDuring = window.editFormPermission + window.editSignPermission + window.editAnnotPermission +
                        window.markPermission;
    nested = window.SaveURL(reinterpret_cast<VL_LPCWSTR>(url.utf16()), false);
  });
  QString question;
  // The question box comes up after the reply; answer it when it shows.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      question = box->text();
      box->button(QMessageBox::No)->click();
    }
  });
  answer.start(20);
  EXPECT_FALSE(window.SaveURL(reinterpret_cast<VL_LPCWSTR>(url.utf16()), false));
  answer.stop();
  EXPECT_FALSE(nested);
  EXPECT_EQ(permissionsDuring, 0);
  EXPECT_EQ(window.editFormPermission + window.editSignPermission + window.editAnnotPermission + window.markPermission, 4);
  EXPECT_TRUE(question.contains(QStringLiteral("&lt;b&gt;old&lt;/b&gt;"))) << question.toStdString();
  EXPECT_EQ(LastEvent(QStringLiteral("urlSaveFailed"))->arguments, (QStringList{"0", "2019", "<b>old</b>"}));
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);
}

}  // namespace
