// The reader control's seal slots against a loopback HTTPS server (the
// certificates and keys it serves, a stalled route for the interruptions),
// the allowed seals, the marks, the page-defined actions and the keyboard
// layout layer.
#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <memory>
#include <string>

#include "app/controls/rf_keyboard_layout.h"
#include "app/controls/tests/controls_test_support.h"
#include "app/controls/tests/reader_log_tail.h"
#include "app/controls/vellum_reader_activex.h"
#include "app/viewer/vellum_reader.h"
#include "engine/base/rf_cipher.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/security/binding/rf_security_binding.h"
#include "reader/framework/security/rf_seal.h"

namespace {

QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
// utf16() yields 16-bit units of the same width as char16_t, and size() counts those units, so
// text and length agree.
vl_widestring W(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

// Makes the encrypted fingerprint members the tests send. The buffer is allocated at the size the
// cipher asks for and then cut to the number of bytes it reports as written.
std::string Cipher(const std::string& plain, const std::string& key) {
  std::string out(RF_StringEncryptedSize(plain.size()), '\0');
  out.resize(RF_StringEncrypt(plain.data(), plain.size(), key.data(), key.size(), out.data()));
  return out;
}

// Runs the control against a local HTTPS server whose request list shows what was really fetched.
// The window and its certificate store are borrowed from the control and end with it.
class ReaderSealsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TestCertificates& pki = GetTestCertificates();
    ASSERT_TRUE(pki.ok) << pki.error.toStdString();
    // The security layer goes in before the control is built and comes out last in TearDown, so it
    // is there for the control's whole life.
    RF_InstallSecurityLayer();
    trust = std::make_unique<TrustTestCa>();
    server = std::make_unique<TestHttpServer>(pki.good, pki.key);
    // The served seal certificates: common names "127.0.0.1" and "wrong.example".
    server->SetRoute("/a.pem", Body(pki.good.toPem()));
    // Both addresses serve one certificate and so one common name. This is how a test loads a
    // second seal under a name that is already taken.
    server->SetRoute("/b.pem", Body(pki.good.toPem()));
    server->SetRoute("/w.pem", Body(pki.wrongHost.toPem()));
    // The key files are plain text and no real PKCS#12 data: loading a seal stores these bytes
    // without opening them. The two differ, so a test can tell which one was kept.
    server->SetRoute("/one.p12", Body("first key file"));
    server->SetRoute("/two.p12", Body("second key file"));
    TestRoute stall;
    // The server records a request for this route but sends no answer, which lets a test see that
    // a batch has got this far and is now waiting.
    stall.stallBeforeHeaders = true;
    server->SetRoute("/stall", stall);
    // The timeout belongs to the application and not to this control, so it is kept here and put
    // back in TearDown for the tests that follow.
    timeout = RF_GetApp()->networkTimeout;
    control = std::make_unique<VellumReaderActiveX>();
    window = control->findChild<VellumReader*>();
    ASSERT_NE(window, nullptr);
    store = window->GetCertificateStore();
    ASSERT_NE(store, nullptr);
  }
  void TearDown() override {
    // The control goes first, while the server and the security layer its requests use still
    // exist.
    control.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    server.reset();
    trust.reset();
    RF_GetApp()->networkTimeout = timeout;
    RF_RemoveSecurityLayer();
  }
  static TestRoute Body(const QByteArray& body) {
    TestRoute route;
    route.body = body;
    return route;
  }
  QString Url(const char* path) const { return server->Url(QString::fromLatin1(path)).toString(); }
  // Builds the text AddSeal takes. The two addresses are inserted after the extra members and
  // would replace members of the same name.
  QString Seal(const char* cert, const char* key, const QJsonObject& extra = QJsonObject()) const {
    QJsonObject object = extra;
    object.insert(QStringLiteral("cURL"), Url(cert));
    object.insert(QStringLiteral("kURL"), Url(key));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
  }
  // Compares the whole request target. Tests use it both to wait until a request has arrived and
  // to show that one was never made.
  bool Requested(const char* path) const {
    for (const TestRequest& request : server->Requests())
      if (request.target == path) return true;
    return false;
  }
  // Returns the stored key file as text, one Latin-1 character per byte, with the size given
  // because the bytes carry no terminator. A name without a seal gives an empty string.
  QString KeyOf(const char* name) const {
    CRF_Seal* seal = store->Find(W(QString::fromLatin1(name)));
    if (!seal) return QString();
    return QString::fromLatin1(reinterpret_cast<const char*>(seal->key_file_bytes.data),
                               static_cast<int>(seal->key_file_bytes.size));
  }

  std::unique_ptr<TrustTestCa> trust;
  std::unique_ptr<TestHttpServer> server;
  std::unique_ptr<VellumReaderActiveX> control;
  VellumReader* window = nullptr;
  CRF_SealStore* store = nullptr;
  int timeout = 0;
};

TEST_F(ReaderSealsTest, DescriptionsThatCannotLoadAreRefusedBeforeAnyRequest) {
  LogTail log;
  EXPECT_FALSE(control->AddSeal(QString()));
  // A proper object whose certificate could be fetched, but without a key address. It must be
  // refused before the certificate is asked for.
  QJsonObject certOnly;
  certOnly.insert(QStringLiteral("cURL"), Url("/a.pem"));
  EXPECT_FALSE(control->AddSeal(QString::fromUtf8(QJsonDocument(certOnly).toJson())));
  EXPECT_FALSE(control->AddSeal(QStringLiteral("[1, 2]")));
  EXPECT_FALSE(control->AddSeal(QStringLiteral("not json")));
  // The empty request list is what separates a refused description from a load that failed on the
  // way.
  EXPECT_TRUE(server->Requests().isEmpty());
  EXPECT_TRUE(store->GetNames().empty());
  // Refused calls are logged as well: four calls, four lines.
  EXPECT_EQ(log.With(QStringLiteral("AddSeal(")).size(), 4);
  EXPECT_FALSE(control->BatchAddSeals(QString()));
  // An empty batch text is refused without starting a thread.
  EXPECT_EQ(window->LoadCertsThread(), nullptr);
}

TEST_F(ReaderSealsTest, ALoadedSealIsReplacedAndKeepsItsFirstOwner) {
  // The templates are encrypted with the uid, which travels in the same object as they do.
  const std::string uid = "finger-key";
  const std::string firstFinger = Cipher("template one", uid);
  QJsonObject fingers;
  fingers.insert(QStringLiteral("uid"), QString::fromStdString(uid));
  // Only finger2 is given. The seal packs the templates it finds, so this one ends up at index 0
  // and not at a place for the second finger.
  fingers.insert(QStringLiteral("finger2"), QString::fromStdString(firstFinger));
  QJsonObject first;
  first.insert(QStringLiteral("user_id"), QStringLiteral("u-1"));
  first.insert(QStringLiteral("user_name"), QStringLiteral("First Owner"));
  first.insert(QStringLiteral("fp_pass"), QStringLiteral("cipher-of-the-password"));
  first.insert(QStringLiteral("user_fp"), fingers);
  LogTail log;
  // AddSeal loads before it returns, so the seal can be looked up at once, with no waiting as for
  // a batch.
  ASSERT_TRUE(control->AddSeal(Seal("/a.pem", "/one.p12", first)));
  // The store's key is the certificate's common name, not the user_id.
  CRF_Seal* seal = store->Find(W(QStringLiteral("127.0.0.1")));
  ASSERT_NE(seal, nullptr);
  EXPECT_EQ(seal->kind, RF_SEAL_DELIVERED);
  EXPECT_EQ(Q(seal->owner), QStringLiteral("u-1"));
  EXPECT_EQ(Q(seal->label), QStringLiteral("First Owner"));
  EXPECT_EQ(KeyOf("127.0.0.1"), QStringLiteral("first key file"));
  ASSERT_EQ(seal->fingerprint_templates.size(), 1u);
  EXPECT_EQ(seal->fingerprint_templates[0], "template one");

  // Neither the password nor a fingerprint member reaches the log.
  const QStringList lines = log.With(QStringLiteral("AddSeal("));
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains(QStringLiteral("\"fp_pass\":\"###\""))) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("\"finger2\":\"###\""))) << lines[0].toStdString();
  // The uid is masked like the fingers, since it is the key that decrypts them.
  EXPECT_TRUE(lines[0].contains(QStringLiteral("\"uid\":\"###\""))) << lines[0].toStdString();
  EXPECT_FALSE(lines[0].contains(QStringLiteral("cipher-of-the-password")));
  EXPECT_FALSE(lines[0].contains(QString::fromStdString(firstFinger)));
  EXPECT_FALSE(lines[0].contains(QString::fromStdString(uid)));

  QJsonObject otherFingers;
  otherFingers.insert(QStringLiteral("uid"), QString::fromStdString(uid));
  // Fingers 1 and 4 this time, with neither finger2 nor fp_pass, so anything left over from the
  // first seal would show.
  otherFingers.insert(QStringLiteral("finger1"), QString::fromStdString(Cipher("template A", uid)));
  otherFingers.insert(QStringLiteral("finger4"), QString::fromStdString(Cipher("template B", uid)));
  QJsonObject second;
  second.insert(QStringLiteral("user_id"), QStringLiteral("u-2"));
  second.insert(QStringLiteral("user_name"), QStringLiteral("Second Owner"));
  second.insert(QStringLiteral("user_fp"), otherFingers);
  ASSERT_TRUE(control->AddSeal(Seal("/b.pem", "/two.p12", second)));
  // Looked up again, as the second load may have replaced the object behind the old pointer.
  seal = store->Find(W(QStringLiteral("127.0.0.1")));
  ASSERT_NE(seal, nullptr);
  EXPECT_EQ(store->GetNames().size(), 1u);
  // Owner and label stay those of the first load, while the key file, the templates and the
  // password follow the second.
  EXPECT_EQ(Q(seal->owner), QStringLiteral("u-1"));
  EXPECT_EQ(Q(seal->label), QStringLiteral("First Owner"));
  EXPECT_EQ(KeyOf("127.0.0.1"), QStringLiteral("second key file"));
  // The old "template one" is gone, so the templates are replaced and not merged. They stand in
  // finger order, without gaps for fingers 2 and 3.
  EXPECT_EQ(seal->fingerprint_templates, (std::vector<std::string>{"template A", "template B"}));
  // The second description has no fp_pass, and the first one's must not carry over.
  EXPECT_TRUE(seal->fingerprint_password.empty());
  EXPECT_NE(seal->certificate, nullptr);

  // An empty owner name takes the certificate's common name.
  ASSERT_TRUE(control->AddSeal(Seal("/w.pem", "/one.p12")));
  CRF_Seal* other = store->Find(W(QStringLiteral("wrong.example")));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Q(other->label), QStringLiteral("wrong.example"));
}

TEST_F(ReaderSealsTest, PasswordsAndRemovals) {
  ASSERT_TRUE(control->AddSeal(Seal("/a.pem", "/one.p12")));
  {
    LogTail log;
    control->SetSealPass(QStringLiteral("127.0.0.1"), QStringLiteral("s3cret-pass"));
    // Setting a password writes no log line at all, not even a masked one.
    EXPECT_TRUE(log.Lines().isEmpty());
  }
  EXPECT_EQ(store->GetCachedPassword(W(QStringLiteral("127.0.0.1"))), "s3cret-pass");
  // An empty password clears the cached one.
  control->SetSealPass(QStringLiteral("127.0.0.1"), QString());
  EXPECT_EQ(store->GetCachedPassword(W(QStringLiteral("127.0.0.1"))), "");

  LogTail log;
  // Removing an unknown name changes nothing but is still logged.
  control->RemoveSeal(QStringLiteral("nobody"));
  EXPECT_EQ(log.With(QStringLiteral("RemoveSeal(nobody)")).size(), 1);
  EXPECT_EQ(store->GetNames().size(), 1u);
  control->RemoveSeal(QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(store->GetNames().empty());
  EXPECT_EQ(store->Find(W(QStringLiteral("127.0.0.1"))), nullptr);
}

TEST_F(ReaderSealsTest, ASecondBatchEndsTheFirstAfterItsCurrentElement) {
  QJsonArray first;
  // This element blocks on its key file, which keeps the first batch busy while the second one is
  // started. The element after it must never be begun.
  first.append(QJsonDocument::fromJson(Seal("/a.pem", "/stall").toUtf8()).object());
  first.append(QJsonDocument::fromJson(Seal("/b.pem", "/two.p12").toUtf8()).object());
  LogTail log;
  ASSERT_TRUE(control->BatchAddSeals(QString::fromUtf8(QJsonDocument(first).toJson())));
  // A batch is logged without its contents, so none of the addresses in it may appear.
  EXPECT_EQ(log.With(QStringLiteral("BatchAddSeals(...)")).size(), 1);
  EXPECT_FALSE(log.Lines().join(QLatin1Char('\n')).contains(QStringLiteral("/stall")));
  // The second batch must arrive while the first is inside the stalled request. Without this wait
  // the first might not have started yet, and the test would show nothing.
  ASSERT_TRUE(WaitUntil([&] { return Requested("/stall"); }));

  QJsonArray second;
  second.append(QJsonDocument::fromJson(Seal("/w.pem", "/one.p12").toUtf8()).object());
  ASSERT_TRUE(control->BatchAddSeals(QString::fromUtf8(QJsonDocument(second).toJson())));
  // A batch loads on its own thread, so its result has to be waited for.
  ASSERT_TRUE(WaitUntil([&] { return store->Find(W(QStringLiteral("wrong.example"))) != nullptr; }));
  // The first batch never reached its second element.
  EXPECT_FALSE(Requested("/b.pem"));
  // The interrupted element never got its key file, so no seal is stored under its certificate's
  // name.
  EXPECT_EQ(store->Find(W(QStringLiteral("127.0.0.1"))), nullptr);
  EXPECT_EQ(KeyOf("wrong.example"), QStringLiteral("first key file"));
}

TEST_F(ReaderSealsTest, ClearSealsEndsABatchWhoseServerNeverAnswers) {
  // A seal that is already loaded gives ClearSeals something to remove besides the running batch.
  ASSERT_TRUE(control->AddSeal(Seal("/a.pem", "/one.p12")));
  // Set before the batch starts, so that its request runs under the short limit.
  RF_GetApp()->networkTimeout = 3000;
  QJsonArray batch;
  batch.append(QJsonDocument::fromJson(Seal("/w.pem", "/stall").toUtf8()).object());
  ASSERT_TRUE(control->BatchAddSeals(QString::fromUtf8(QJsonDocument(batch).toJson())));
  ASSERT_TRUE(WaitUntil([&] { return Requested("/stall"); }));
  QElapsedTimer timer;
  timer.start();
  LogTail log;
  control->ClearSeals();
  // ClearSeals may wait until the running request gives up, so the bound is the 3000 ms timeout
  // plus a second of slack.
  EXPECT_LT(timer.elapsed(), 3000 + 1000);
  EXPECT_EQ(log.With(QStringLiteral("ClearSeals()")).size(), 1);
  EXPECT_EQ(window->LoadCertsThread(), nullptr);
  // Delivers whatever the ended batch may still have queued for this thread; a late result must
  // not bring a seal back after the clearing.
  QCoreApplication::processEvents();
  EXPECT_TRUE(store->GetNames().empty());
}

TEST_F(ReaderSealsTest, AllowedSeals) {
  struct Step {
    const char* call;  // "set" with the text, or "clear"
    const char* text;
    bool allowedB;
  };
  // The steps build on each other, each starting from the list the one before it left. A list
  // naming only "a" shuts out "b", while an empty list allows every name. An array without names
  // and a text that is no array both lead to the empty list.
  const Step steps[] = {
      {"set", R"(["a", "", 3, "a"])", false},
      {"set", "", false},  // an empty text keeps the list
      {"set", "[]", true},
      {"set", R"(["a"])", false},
      {"set", R"({"b": 1})", true},
      {"set", R"(["a"])", false},
      {"clear", "", true},
  };
  for (const Step& step : steps) {
    // Wrapped in a QByteArray to compare the characters; == on two char pointers would compare
    // addresses.
    if (QByteArray(step.call) == "set")
      control->SetVisibleSeals(QString::fromUtf8(step.text));
    else
      control->ClearVisibleSeals();
    EXPECT_EQ(window->IsCertificateAllowed(QStringLiteral("b")) != 0, step.allowedB) << step.call << step.text;
    // "a" is allowed at every step, either because the list names it or because the list is empty.
    EXPECT_EQ(window->IsCertificateAllowed(QStringLiteral("a")), 1) << step.call << step.text;
  }
}

// ---- marks, actions and the keyboard layout --------------------------------------------------------

class ReaderMarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control = std::make_unique<VellumReaderActiveX>();
    window = control->findChild<VellumReader*>();
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    control.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::unique_ptr<VellumReaderActiveX> control;
  VellumReader* window = nullptr;
};

TEST_F(ReaderMarksTest, MarksAreOrderedByNameAndReadBackStyled) {
  // Without marks the text is empty, not an empty JSON array.
  EXPECT_EQ(control->GetMarks(), QString());
  LogTail log;
  control->AddMark(QStringLiteral("b"));
  control->AddMark(QStringLiteral("a"));
  control->AddMark(QStringLiteral("a"));
  control->AddMark(QString());
  // The second "a" and the empty name leave no trace, and the names are sorted, not kept in the
  // order they were added. The spaces and the closing newline belong to the styled output.
  EXPECT_EQ(control->GetMarks(), QStringLiteral("[ \"a\", \"b\" ]\n"));
  // The duplicate and the empty name are logged too, although they change nothing.
  EXPECT_EQ(log.With(QStringLiteral("AddMark(")).size(), 4);
  control->RemoveMark(QStringLiteral("never"));
  control->RemoveMark(QStringLiteral("b"));
  EXPECT_EQ(control->GetMarks(), QStringLiteral("[ \"a\" ]\n"));

  LogTail query;
  control->AddQueryMark(QStringLiteral("q"));
  // A query mark leaves two lines, its own and that of the plain AddMark. Neither pattern can
  // match the other's line, so 2 means one of each.
  EXPECT_EQ(query.Lines().filter(QRegularExpression(QStringLiteral("AddQueryMark\\(q\\)|AddMark\\(q\\)"))).size(), 2);
  control->RemoveQueryMark(QStringLiteral("q"));
  EXPECT_EQ(query.Lines().filter(QRegularExpression(QStringLiteral("RemoveQueryMark\\(q\\)|RemoveMark\\(q\\)"))).size(),
            2);

  LogTail cleared;
  control->ClearMarks();
  EXPECT_EQ(control->GetMarks(), QString());
  // The log line says RemoveMarks, not the name of the slot that was called.
  EXPECT_EQ(cleared.With(QStringLiteral("RemoveMarks()")).size(), 1);
}

QString PngBase64(const QColor& color) {
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The format must be named, since a buffer has no file name to take it from.
  image.save(&buffer, "PNG");
  return QString::fromLatin1(bytes.toBase64());
}

TEST_F(ReaderMarksTest, PageDefinedActionsTakeTextToolTipAndIcon) {
  struct Case {
    const char* slot;
    const char* action;
    const char* line;
  };
  const Case cases[] = {{"SetExternalCustomMode", "actionExternalCustom", "SetExternalCustomMode(Go, ...)"},
                        {"SetExternalBackMode", "actionExternalBack", "SetExternalBackMode(Go, ...)"},
                        {"SetMarkMode", "actionAnnotTool_Mark", "SetMarkMode(Go, ...)"}};
  const QString red = PngBase64(Qt::red);
  for (const Case& c : cases) {
    auto* action = window->findChild<QAction*>(QLatin1String(c.action));
    ASSERT_NE(action, nullptr) << c.action;
    LogTail log;
    // The slots are called by name, so one loop covers all three. The call returns false if no
    // slot has that name and takes two strings.
    ASSERT_TRUE(QMetaObject::invokeMethod(control.get(), c.slot, Q_ARG(QString, QStringLiteral("Go")),
                                          Q_ARG(QString, red)));
    EXPECT_EQ(log.With(QLatin1String(c.line)).size(), 1) << c.slot;
    // Sixteen base64 characters stand for twelve bytes, the PNG signature and the length of the
    // first chunk. Any PNG written to the log would match, not just this one.
    EXPECT_FALSE(log.Lines().join(QLatin1Char('\n')).contains(red.left(16)));
    EXPECT_EQ(action->text(), QStringLiteral("Go"));
    EXPECT_EQ(action->toolTip(), QStringLiteral("Go"));
    const QImage shown = action->icon().pixmap(QSize(8, 8)).toImage();
    ASSERT_FALSE(shown.isNull()) << c.slot;
    // A pixel from the middle of the 8 by 8 picture, away from any change scaling could make at
    // its edges.
    EXPECT_EQ(QColor(shown.pixel(4, 4)), QColor(Qt::red)) << c.slot;

    // No picture: text and tool tip, no icon.
    ASSERT_TRUE(QMetaObject::invokeMethod(control.get(), c.slot, Q_ARG(QString, QStringLiteral("Plain")),
                                          Q_ARG(QString, QString())));
    EXPECT_EQ(action->text(), QStringLiteral("Plain"));
    EXPECT_EQ(action->toolTip(), QStringLiteral("Plain"));
    // The red icon from the call before must be gone, so an empty picture clears the icon and does
    // not leave it alone.
    EXPECT_TRUE(action->icon().isNull()) << c.slot;
  }
}

TEST_F(ReaderMarksTest, ExternalActionsReachTheHost) {
  for (const char* name : {"actionExternalCustom", "actionExternalBack"}) {
    auto* action = window->findChild<QAction*>(QLatin1String(name));
    ASSERT_NE(action, nullptr);
    LogTail log;
    // trigger() does nothing on a disabled action, so the action is enabled first.
    action->setEnabled(true);
    action->trigger();
    const QString event = QByteArray(name) == "actionExternalCustom" ? QStringLiteral("externalCustomClicked")
                                                                      : QStringLiteral("externalBackClicked");
    // The event is observed through its log line, and one trigger must fire it exactly once.
    EXPECT_EQ(log.With(QStringLiteral("FireEvent(") + event + QLatin1Char(')')).size(), 1) << name;
  }
}

// Global because RecordLayout is installed as a plain function and has no object to record into.
// The test empties it first, so a repeated run starts afresh.
QStringList g_layouts;
bool RecordLayout(const QString& layout) {
  g_layouts << layout;
  return true;
}

TEST_F(ReaderMarksTest, KeyboardLayoutGoesThroughTheLayer) {
  g_layouts.clear();
  const RF_KeyboardLayoutActivator previous = RF_SetKeyboardLayoutActivator(&RecordLayout);
  LogTail log;
  control->LoadKeyboardLayout(QStringLiteral("00000409"));
  // Put back before the checks, so that a failure cannot leave the recorder installed. The
  // platform check below also needs the previous layer in place.
  RF_SetKeyboardLayoutActivator(previous);
  EXPECT_EQ(g_layouts, QStringList{QStringLiteral("00000409")});
  EXPECT_EQ(log.With(QStringLiteral("LoadKeyboardLayout(00000409)")).size(), 1);

#ifndef _WIN32
  // The platform's own layer on Linux: nothing switched, and the log says why.
  LogTail platform;
  EXPECT_FALSE(RF_ActivateKeyboardLayout(QStringLiteral("00000407")));
  EXPECT_EQ(platform.With(QStringLiteral("keyboard layout 00000407 not switched")).size(), 1);
#endif
}

}  // namespace
