// The client's web page: script boxes, the chooser's filters, credentials,
// permissions and certificate errors.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineProfile>

#include <memory>

#include "app/browser/tests/browser_test_support.h"
#include "app/browser/zor_web_page.h"
#include "reader/framework/app/imaging/rf_file_types.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Opens the protected overrides to the test.
class TestPage : public ZORWebPage {
 public:
  using ZORWebPage::ZORWebPage;
  using ZORWebPage::certificateError;
  using ZORWebPage::chooseFiles;
  using ZORWebPage::javaScriptAlert;
  using ZORWebPage::javaScriptConfirm;
};

// Only the type header and the body are set here; a caller that wants another status changes it on
// the returned route, as the /secret handler below does for its 401.
TestRoute Html(const QByteArray& body) {
  TestRoute route;
  route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
  route.body = body;
  return route;
}

// runJavaScript answers through a callback, so this spins in WaitUntil until the callback has
// stored the value. After 20 seconds without an answer the result is still the invalid QVariant,
// which toBool() reads as false and toString() as empty.
QVariant RunScript(QWebEnginePage& page, const QString& script) {
  QVariant result;
  bool done = false;
  // The flag is kept apart from the value because a script without a result also calls back, with
  // an invalid QVariant that looks just like the initial `result`.
  page.runJavaScript(script, [&](const QVariant& value) {
    result = value;
    done = true;
  });
  WaitUntil([&] { return done; }, 20000);
  return result;
}

// Members are destroyed in reverse order, so the page goes before its profile, as Qt WebEngine
// demands, and both go before the server and the prompt they may still talk to. Keep the
// declarations in this order.
class WebPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetRoute("/", Html("<html><body>page</body></html>"));
    // Grants are kept in static state of the page class. One left by an earlier test would answer
    // without a question and upset the counts of `prompt.asked`.
    ZORWebPage::ForgetPermissions();
  }
  // True only if the load ended in time and reported success. The spy is set up before the load
  // starts so that an early signal is not lost, and the && keeps at(0) from being read when
  // nothing arrived.
  bool Load(const QString& path) {
    QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
    page.load(server.Url(path));
    return finished.wait(20000) && finished.at(0).at(0).toBool();
  }
  RecordingPrompt prompt;
  TestHttpServer server;
  QWebEngineProfile profile;
  TestPage page{&profile};
};

}  // namespace

// Walks the filter's cases: no types give an empty filter, one unknown extension serves as its own
// label, one unknown MIME type leaves empty brackets, and several types share one "Custom file"
// entry with their patterns joined by semicolons.
TEST(WebPageFilter, AcceptedTypesGiveTheChoosersFilter) {
  EXPECT_EQ(ZOR_FileChooserFilter({}), QString());
  EXPECT_EQ(ZOR_FileChooserFilter({QStringLiteral(".xyz")}), QStringLiteral("*.xyz(*.xyz)"));
  EXPECT_EQ(ZOR_FileChooserFilter({QStringLiteral("application/x-nothing-known")}), QStringLiteral("()"));
  // The lookup gives a text with parts split by '|'; section(..., 1) keeps what follows the first
  // bar, so "a|b" would give "b". The expected filter is built from the lookup itself and need not
  // repeat its patterns here.
  const QString aac = RF_LookupMimeType(QStringLiteral("audio/aac")).section(QLatin1Char('|'), 1);
  const QString png = RF_LookupMimeType(QStringLiteral(".png")).section(QLatin1Char('|'), 1);
  // With an empty pattern the expected text would shrink to "Custom file(;...)" and the comparison
  // would prove little, so the test stops here first.
  ASSERT_FALSE(aac.isEmpty());
  ASSERT_FALSE(png.isEmpty());
  EXPECT_EQ(ZOR_FileChooserFilter({QStringLiteral("audio/aac"), QStringLiteral(".png")}),
            QStringLiteral("Custom file(%1;%2)").arg(aac, png));
  // Unknown types without a dot are skipped among several.
  EXPECT_EQ(ZOR_FileChooserFilter({QStringLiteral("x/unknown"), QStringLiteral(".xyz")}),
            QStringLiteral("Custom file(*.xyz)"));
}

// Only the inserted parts are escaped, not the sentence around them: the quotes about the realm
// stay plain while `<b>` becomes `&lt;b&gt;`. The address is escaped too, so `a=1&b=2` reads
// `a=1&amp;b=2`.
TEST(WebPageInfo, TheServersTextsShowLiterally) {
  EXPECT_EQ(ZOR_AuthenticationInfoText(QStringLiteral("<b>Trial</b> & co"), QUrl(QStringLiteral("http://h/?a=1&b=2"))),
            QStringLiteral("Enter username and password for \"&lt;b&gt;Trial&lt;/b&gt; &amp; co\" at "
                           "http://h/?a=1&amp;b=2"));
  EXPECT_EQ(ZOR_ProxyInfoText(QStringLiteral("<proxy>&")), QStringLiteral("Connect to proxy \"&lt;proxy&gt;&amp;\" using:"));
}

TEST_F(WebPageTest, ConfirmIsTrueOnlyForOkAndWindowOpenOpensNothing) {
  ASSERT_TRUE(Load(QStringLiteral("/")));
  prompt.answer = QMessageBox::NoButton;  // the box's close button
  // The whole way is covered: the script's confirm() reaches the page, the prompt gives the
  // prepared answer, and the boolean travels back into the script and out through RunScript.
  EXPECT_EQ(RunScript(page, QStringLiteral("confirm('Sure?')")).toBool(), false);
  prompt.answer = QMessageBox::Cancel;
  EXPECT_EQ(RunScript(page, QStringLiteral("confirm('Sure?')")).toBool(), false);
  prompt.answer = QMessageBox::Ok;
  EXPECT_EQ(RunScript(page, QStringLiteral("confirm('Sure?')")).toBool(), true);
  // The recording prompt keeps each box as "title / text", questions in `asked` and plain messages
  // in `shown`.
  EXPECT_EQ(prompt.asked.last(), QStringLiteral("Javascript Confirm / Sure?"));
  RunScript(page, QStringLiteral("alert('Saved')"));
  EXPECT_EQ(prompt.shown.last(), QStringLiteral("Javascript Alert / Saved"));
  // No window, and nothing is fetched for it.
  RunScript(page, QStringLiteral("window.open('/opened'); true"));
  // The condition never holds, so this is a half-second pause that gives a request for /opened
  // time to arrive before the log is read.
  WaitUntil([] { return false; }, 500);
  for (const TestRequest& request : server.Requests()) EXPECT_FALSE(request.target.contains("opened"));
}

// Runs the same protected address twice, first with the form refused and then accepted. The server
// answers 401 until a request carries the right Basic header, which is what makes the engine ask
// for credentials.
TEST_F(WebPageTest, CredentialsReachTheServerOnlyOnOk) {
  server.SetHandler("/secret", [](const TestRequest& request) {
    // Basic authentication sends user and password joined by a colon in Base64. The test server's
    // header map is asked with the lower-case name.
    if (request.headers.value("authorization") == "Basic " + QByteArray("ana:s3cret").toBase64())
      return Html("<html><body>in</body></html>");
    TestRoute denied = Html("<html><body>no</body></html>");
    denied.status = 401;
    denied.reason = "Unauthorized";
    // The realm carries markup on purpose: the form's text must show it escaped, which the first
    // expectation on `infos` checks.
    denied.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"<b>Trial</b>\"")));
    return denied;
  });
  // The hook is shared by every page, and the replacement refers to locals of this test, so the
  // former one is put back at the end.
  const auto saved = ZORWebPage::Credentials();
  QStringList infos;
  bool accept = false;
  // Both fields are filled even when the answer is a refusal. Only so does the first round show
  // that the page drops what was typed unless the hook returns true.
  ZORWebPage::Credentials() = [&](QWidget*, const QString& info, QString* user, QString* password) {
    infos.append(info);
    *user = QStringLiteral("ana");
    *password = QStringLiteral("s3cret");
    return accept;
  };
  Load(QStringLiteral("/secret"));
  // One entry means the refusal was final for this load; the page did not come back with a second
  // question.
  ASSERT_EQ(infos.size(), 1);
  EXPECT_TRUE(infos.first().contains(QStringLiteral("&lt;b&gt;Trial&lt;/b&gt;")));
  for (const TestRequest& request : server.Requests()) EXPECT_FALSE(request.headers.contains("authorization"));
  accept = true;
  ASSERT_TRUE(Load(QStringLiteral("/secret")));
  // The handler sends "in" only for a matching header, so this text proves that the credentials
  // arrived, beyond the mere success of the load.
  EXPECT_EQ(RunScript(page, QStringLiteral("document.body.textContent")).toString(), QStringLiteral("in"));
  ZORWebPage::Credentials() = saved;
}

// A grant is keyed by origin and device together. The same pair asks once, while another origin or
// another device of the same origin asks again: one question after two video requests, two after
// the second origin, three after the microphone.
TEST_F(WebPageTest, AGrantedDeviceLastsForThatOriginAndThisRunOnly) {
  prompt.answer = QMessageBox::Yes;
  const QUrl first(QStringLiteral("https://trial.example"));
  const QUrl second(QStringLiteral("https://other.example"));
  page.handleFeaturePermissionRequested(first, QWebEnginePage::MediaVideoCapture);
  page.handleFeaturePermissionRequested(first, QWebEnginePage::MediaVideoCapture);
  EXPECT_EQ(prompt.asked.size(), 1);
  page.handleFeaturePermissionRequested(second, QWebEnginePage::MediaVideoCapture);
  EXPECT_EQ(prompt.asked.size(), 2);
  page.handleFeaturePermissionRequested(first, QWebEnginePage::MediaAudioCapture);
  EXPECT_EQ(prompt.asked.size(), 3);
  // A new run knows nothing of it: nothing was written anywhere.
  ZORWebPage::ForgetPermissions();
  page.handleFeaturePermissionRequested(first, QWebEnginePage::MediaVideoCapture);
  EXPECT_EQ(prompt.asked.size(), 4);
  // The store is checked as well as the questions: even after several grants the "permissions"
  // setting must be empty.
  EXPECT_TRUE(CorvidSetting(QStringLiteral("permissions")).isEmpty());
  // A refusal is not remembered as a grant.
  prompt.answer = QMessageBox::No;
  const QUrl third(QStringLiteral("https://third.example"));
  page.handleFeaturePermissionRequested(third, QWebEnginePage::MediaVideoCapture);
  page.handleFeaturePermissionRequested(third, QWebEnginePage::MediaVideoCapture);
  EXPECT_EQ(prompt.asked.size(), 6);
}

// Calls the override directly with made-up errors, so no TLS server is needed. The configured
// server is refused without a question, another host may be accepted by the user, and an error
// that cannot be overridden is refused whatever the answer would be.
TEST_F(WebPageTest, TheServersCertificateErrorsAreNeverWavedThrough) {
  SetCorvidSetting(QStringLiteral("server"), QStringLiteral("https://trial.example:8443/"));
  prompt.answer = QMessageBox::Yes;
  // The error is marked overridable and Yes is ready, so the refusal can only come from the
  // address being the configured server's. The path /orb differs from the setting's, so the whole
  // address need not match.
  const QWebEngineCertificateError own(QWebEngineCertificateError::CertificateAuthorityInvalid,
                                       QUrl(QStringLiteral("https://trial.example:8443/orb")), true,
                                       QStringLiteral("unknown issuer"));
  EXPECT_FALSE(page.certificateError(own));
  EXPECT_TRUE(prompt.asked.isEmpty());
  const QWebEngineCertificateError other(QWebEngineCertificateError::CertificateAuthorityInvalid,
                                         QUrl(QStringLiteral("https://other.example/")), true,
                                         QStringLiteral("unknown issuer"));
  EXPECT_TRUE(page.certificateError(other));
  EXPECT_EQ(prompt.asked.size(), 1);
  // The same host is asked about again after the earlier Yes: an acceptance holds for one error
  // and is not remembered.
  prompt.answer = QMessageBox::No;
  EXPECT_FALSE(page.certificateError(other));
  const QWebEngineCertificateError fatal(QWebEngineCertificateError::CertificateRevoked,
                                         QUrl(QStringLiteral("https://other.example/")), false,
                                         QStringLiteral("revoked"));
  prompt.answer = QMessageBox::Yes;
  EXPECT_FALSE(page.certificateError(fatal));
  // Still two questions, from the Yes and the No about the other host. The revoked certificate
  // added none.
  EXPECT_EQ(prompt.asked.size(), 2);
  // An invalid QVariant clears the setting, so later tests do not inherit this server.
  SetCorvidSetting(QStringLiteral("server"), QVariant());
}

TEST_F(WebPageTest, TheChooserReturnsOneEntryInSingleMode) {
  const auto saved = ZORWebPage::Files();
  QStringList filters;
  ZORWebPage::Files() = [&](const QString& filter, bool) {
    filters.append(filter);
    return QStringList{};
  };
  EXPECT_EQ(page.chooseFiles(QWebEnginePage::FileSelectOpen, {}, {QStringLiteral(".xyz")}), QStringList{QString()});
  EXPECT_EQ(page.chooseFiles(QWebEnginePage::FileSelectOpenMultiple, {}, {}), QStringList{});
  // The accepted types reach the hook already turned into a filter; without any, it gets an empty
  // string.
  EXPECT_EQ(filters, (QStringList{QStringLiteral("*.xyz(*.xyz)"), QString()}));
  ZORWebPage::Files() = saved;
}

// Against a TLS server whose certificate comes from a test CA the engine
// does not know: an overridable error.
TEST_F(WebPageTest, AnUntrustedCertificateOfTheServerStopsWithoutAQuestionAnotherHostAsks) {
  const TestCertificates& certs = GetTestCertificates();
  if (!certs.ok) {
    VL_REQUIRE_TOOL("openssl");
    FAIL() << certs.error.toStdString();
  }
  TestHttpServer tls(certs.good, certs.key);
  tls.SetRoute("/", Html("<html><body>secure</body></html>"));
  QWebChannel bridge;
  page.SetBridgeChannel(&bridge);
  prompt.answer = QMessageBox::Yes;
  // The fixture's Load resolves paths against the plain server, so this one takes a full address
  // and loads from the TLS server instead.
  auto load = [&](const QUrl& url) {
    QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
    page.load(url);
    return finished.wait(20000) && finished.at(0).at(0).toBool();
  };

  // The configured server: stopped, nobody asked, even with Yes ready.
  SetCorvidSetting(QStringLiteral("server"), tls.Url(QStringLiteral("/")).toString());
  EXPECT_FALSE(load(tls.Url(QStringLiteral("/"))));
  EXPECT_TRUE(prompt.asked.isEmpty()) << prompt.asked.join('|').toStdString();
  // The refusal falls in the handshake, before any HTTP is sent, so the page's own path must be
  // absent from the server's log.
  for (const TestRequest& request : tls.Requests()) EXPECT_NE(request.target, QByteArray("/"));

  // Another server configured: this host asks, and its page carries no bridge.
  SetCorvidSetting(QStringLiteral("server"), QStringLiteral("https://trial.example/"));
  prompt.answer = QMessageBox::Yes;
  page.setWebChannel(&bridge);  // as on the server's page before
  ASSERT_TRUE(load(tls.Url(QStringLiteral("/"))));
  EXPECT_EQ(prompt.asked.size(), 1);
  EXPECT_TRUE(prompt.asked.value(0).contains(QStringLiteral("127.0.0.1"))) << prompt.asked.value(0).toStdString();
  EXPECT_EQ(RunScript(page, QStringLiteral("document.body.textContent")).toString(), QStringLiteral("secure"));
  EXPECT_EQ(page.webChannel(), nullptr);
  // The same seen from inside the page: the null pointer tells of the page object, this of what
  // the loaded document can reach.
  EXPECT_EQ(RunScript(page, QStringLiteral("typeof qt === 'undefined' || !qt.webChannelTransport")).toBool(), true);
  SetCorvidSetting(QStringLiteral("server"), QVariant());
}

// The choice among the certificates a request offers: listed by subject,
// the chosen one taken, a cancelled or impossible choice none.
TEST_F(WebPageTest, TheClientCertificateChoiceListsSubjectsAndCancelMeansNone) {
  const TestCertificates& certs = GetTestCertificates();
  if (!certs.ok) {
    VL_REQUIRE_TOOL("openssl");
    FAIL() << certs.error.toStdString();
  }
  const QVector<QSslCertificate> offered = {certs.good, certs.wrongHost};
  const auto saved = ZORWebPage::Certificates();
  QStringList hosts;
  QList<QStringList> lists;
  int answer = 1;
  ZORWebPage::Certificates() = [&](QWidget*, const QString& host, const QStringList& subjects) {
    hosts.append(host);
    lists.append(subjects);
    return answer;
  };
  EXPECT_EQ(page.ChooseClientCertificate(QStringLiteral("trial.example"), offered), 1);
  EXPECT_EQ(hosts, QStringList{QStringLiteral("trial.example")});
  EXPECT_EQ(lists.value(0), (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("wrong.example")}));
  answer = -1;
  EXPECT_EQ(page.ChooseClientCertificate(QStringLiteral("trial.example"), offered), -1);
  // With two certificates the valid answers are 0 and 1. The page checks the range itself and
  // turns 2 into -1, so a caller never indexes past the list.
  answer = 2;  // no such entry
  EXPECT_EQ(page.ChooseClientCertificate(QStringLiteral("trial.example"), offered), -1);
  // Nothing offered: nobody is asked.
  answer = 0;
  EXPECT_EQ(page.ChooseClientCertificate(QStringLiteral("trial.example"), {}), -1);
  // Three calls offered certificates and were recorded. The fourth offered none and returned -1
  // without reaching the hook, though 0 was ready as an answer.
  EXPECT_EQ(hosts.size(), 3);
  ZORWebPage::Certificates() = saved;
}

// The real credentials form: what is typed reaches the authenticator on OK
// only, and no file of the user's folders holds the password afterwards.
TEST_F(WebPageTest, ThePasswordDialogHandsItsFieldsOnOkOnlyAndStoresNothing) {
  // An unusual text, so that a hit in the file search below can only come from this test.
  const QString secret = QStringLiteral("Zq7-unlikely-secret");
  // Must be called before the call that opens the form, because that call blocks. The timer then
  // fires in the dialog's own event loop, fills the fields and presses the button. The inner
  // lambda copies what it needs, as it runs after this one has returned.
  auto answer = [&](bool ok) {
    QTimer::singleShot(0, [=] {
      WaitUntil([] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr; }, 10000);
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      dialog->findChild<QLineEdit*>(QStringLiteral("m_userNameLineEdit"))->setText(QStringLiteral("ana"));
      dialog->findChild<QLineEdit*>(QStringLiteral("m_passwordLineEdit"))->setText(secret);
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
  };
  QAuthenticator cancelled;
  // A name set beforehand shows that Cancel empties the authenticator and does not just leave it
  // alone.
  cancelled.setUser(QStringLiteral("old"));
  answer(false);
  page.handleAuthenticationRequired(QUrl(QStringLiteral("https://trial.example/x")), &cancelled);
  EXPECT_TRUE(cancelled.user().isEmpty());
  EXPECT_TRUE(cancelled.password().isEmpty());

  QAuthenticator accepted;
  answer(true);
  page.handleAuthenticationRequired(QUrl(QStringLiteral("https://trial.example/x")), &accepted);
  EXPECT_EQ(accepted.user(), QStringLiteral("ana"));
  EXPECT_EQ(accepted.password(), secret);

  // The proxy's request goes through the same form, so the same helper answers it by the same
  // field names.
  QAuthenticator proxy;
  answer(true);
  page.handleProxyAuthenticationRequired(QUrl(QStringLiteral("https://trial.example/x")), &proxy,
                                         QStringLiteral("proxy.example"));
  EXPECT_EQ(proxy.password(), secret);

  // Hidden files and subfolders are searched too, while links are not followed, which keeps the
  // search within the test's own folder.
  QDirIterator files(TestRoot(), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    if (!file.open(QIODevice::ReadOnly)) continue;
    EXPECT_FALSE(file.readAll().contains(secret.toUtf8())) << file.fileName().toStdString();
  }
}

// The real script boxes: no parent, the style, at least 450 pixels wide
// (scaled), Ok the default; a confirm closed by the window's close button
// is no confirmation.
TEST(WebPageScriptBoxes, AlertAndConfirmBoxesAsTheyAreShown) {
  QWebEngineProfile profile;
  TestPage page(&profile);
  // Copies of what the box showed, taken while it is open, because the box may be gone once the
  // call that opened it returns.
  struct Seen {
    QString title, text, style;
    bool parentless = false;
    // Stays -1 if no matching spacer is found, which can never equal the expected width.
    int spacer = -1;
    bool okDefault = false;
    int buttons = 0;
  };
  QList<Seen> seen;
  // Looks at the next box, then closes it the given way.
  auto answer = [&](std::function<void(QMessageBox*)> close) {
    QTimer::singleShot(0, [&seen, close] {
      WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 10000);
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      Seen one;
      one.title = box->windowTitle();
      one.text = box->text();
      one.style = box->styleSheet();
      one.parentless = box->parentWidget() == nullptr;
      // The minimum width is not set on the box itself; it comes from a spacer in the last grid
      // row that spans all columns. The search goes by that position, so other spacers in the
      // layout are passed over.
      if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        for (int i = 0; i < grid->count(); ++i) {
          int row = 0, column = 0, rows = 0, columns = 0;
          grid->getItemPosition(i, &row, &column, &rows, &columns);
          if (QSpacerItem* spacer = grid->itemAt(i)->spacerItem();
              spacer && row == grid->rowCount() - 1 && columns == grid->columnCount())
            one.spacer = spacer->sizeHint().width();
        }
      one.okDefault = box->defaultButton() == box->button(QMessageBox::Ok);
      one.buttons = box->buttons().size();
      seen.append(one);
      close(box);
    });
  };
  // Scaled with the same helper, so the expectation holds at whatever DPI the test runs.
  const int width = RF_ScaleSizeByDpi(QSize(450, 0)).width();

  answer([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
  page.javaScriptAlert(QUrl(), QStringLiteral("Saved"));
  answer([](QMessageBox* box) { box->close(); });
  EXPECT_FALSE(page.javaScriptConfirm(QUrl(), QStringLiteral("Sure?")));
  answer([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
  EXPECT_TRUE(page.javaScriptConfirm(QUrl(), QStringLiteral("Sure?")));
  answer([](QMessageBox* box) { box->button(QMessageBox::Cancel)->click(); });
  EXPECT_FALSE(page.javaScriptConfirm(QUrl(), QStringLiteral("Sure?")));

  // One entry for each box in the order opened: the alert, then the confirms that were closed,
  // accepted and cancelled. The fixed indices below rely on this.
  ASSERT_EQ(seen.size(), 4);
  EXPECT_EQ(seen[0].title, QStringLiteral("Javascript Alert"));
  EXPECT_EQ(seen[0].text, QStringLiteral("Saved"));
  EXPECT_EQ(seen[0].buttons, 1);
  EXPECT_EQ(seen[1].title, QStringLiteral("Javascript Confirm"));
  EXPECT_EQ(seen[1].buttons, 2);
  for (const Seen& one : seen) {
    EXPECT_TRUE(one.parentless);
    EXPECT_EQ(one.style, QStringLiteral("QLabel{font-size: 12px;} QPushButton{ width:72px; height:20px; }"));
    EXPECT_EQ(one.spacer, width);
    EXPECT_TRUE(one.okDefault);
  }
}
