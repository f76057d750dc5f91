// The certificate maker control "keywright": its page calls, the user list
// of the loopback authority, the seal import, the checks of "Make Cert" and
// the result events of its pipeline.
#include "app/controls/keywright.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/controls/image_process_dialog.h"
#include "app/controls/rf_seal_mask.h"
#include "app/controls/tests/controls_test_support.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// The status defaults to 200 because the refusals in these tests travel in the JSON body ("status"
// or "code"), not in the HTTP status.
TestRoute Answer(const QByteArray& body, int status = 200) {
  TestRoute route;
  route.status = status;
  route.body = body;
  return route;
}

// Signs the request that arrives in the form field "CertRequest" while the test runs. A fixed
// reply would not do, since the request is only known once the pipeline has posted it. An empty
// result from the test authority becomes a code 1 reply, the same shape as a refusal.
TestRoute SignApply(const TestRequest& request) {
  const QByteArray certificate = TestCa::Get().Sign(FormValue(request.body, "CertRequest").toUtf8());
  if (certificate.isEmpty()) return Answer(R"({"code":1,"message":"cannot sign"})");
  Json::Value reply(Json::objectValue);
  reply["code"] = 0;
  reply["cert"] = certificate.toStdString();
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Answer(QByteArray::fromStdString(Json::writeString(writer, reply)));
}

// One ordinary user and two official ones, so each kind gives a different list and the official
// list has a second entry to choose. Every form field differs between the users, so a value left
// over from another user or put in the wrong field shows up in a comparison.
const char kUsers[] = R"({"status":"success","users":[
  {"CID":"u1","is_official":0,"CommonName":"Alice","EmailAddress":"alice@example.org","OrgName":"Site A",
   "OrgUnitName":"Cardiology","CountryName":"DE","ProvinceName":"Berlin","LocalityName":"Mitte"},
  {"CID":"o1","is_official":1,"CommonName":"Office One","EmailAddress":"one@example.org","OrgName":"Org One",
   "OrgUnitName":"Unit One","CountryName":"FR","ProvinceName":"IDF","LocalityName":"Paris"},
  {"CID":"o2","is_official":1,"CommonName":"Office Two","EmailAddress":"two@example.org","OrgName":"Org Two",
   "OrgUnitName":"Unit Two","CountryName":"IT","ProvinceName":"Lazio","LocalityName":"Roma"}]})";

// Answers every message box (recording its text) and rejects the seal
// dialog; notes whether the make buttons were usable while a pipeline ran.
class ModalCloser {
 public:
  // Must exist before the call that opens a dialog: that call blocks in a nested event loop, and
  // only this timer, which the nested loop still serves, gets the test out again. The connection
  // ends with timer_, so no tick can reach a destroyed closer.
  explicit ModalCloser(Keywright* window) : window_(window) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(10);
  }
  QStringList messages;
  int sealDialogs = 0;
  bool buttonUsableWhileRunning = false;
  bool sawRun = false;

 private:
  void Tick() {
    if (window_->pipelineRunning()) {
      // Without this flag a run that no tick happened to sample would leave
      // buttonUsableWhileRunning false and look like a pass.
      sawRun = true;
      buttonUsableWhileRunning |= window_->makeCertButton->isEnabled() || window_->makeTestCertButton->isEnabled() ||
                                  window_->makeCertCSRButton->isEnabled();
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
      // A box that was already accepted can stay in the list, hidden, until it is destroyed.
      // Skipping it keeps its text from being recorded twice.
      if (!top->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(top)) {
        messages << box->text();
        box->accept();
      } else if (auto* dialog = qobject_cast<ImageProcessDialog*>(top)) {
        ++sealDialogs;
        dialog->reject();
      }
    }
  }
  Keywright* window_;
  QTimer timer_;
};

class KeywrightTest : public testing::Test {
 protected:
  void SetUp() override {
    // The application object comes from RF_GetApp() and is not made here, so whatever a test sets
    // on it would outlast that test unless TearDown puts it back.
    app = RF_GetApp();
    ASSERT_NE(app, nullptr);
    control = std::make_unique<KeywrightActiveX>();
    control->resize(1161, 579);
    w = control->window();
  }
  void TearDown() override {
    // The placement test hands the hooks a pointer to a local variable. Clearing them here, before
    // the control member is destroyed, keeps later calls from writing to that dead variable.
    app->geometryHook = nullptr;
    app->visibilityHook = nullptr;
    app->hostScale = 1.0f;
  }
  QString Url(const char* path) const { return server.Url(QString::fromLatin1(path)).toString(); }
  // The order matches the user object: CommonName, EmailAddress, OrgName, OrgUnitName,
  // CountryName, ProvinceName, LocalityName. The password is left out because it is generated and
  // has no fixed value to compare.
  QStringList Fields() const {
    return {w->domainLineEdit->text(),  w->emailLineEdit->text(),    w->companyNameLineEdit->text(),
            w->departmentLineEdit->text(), w->countryLineEdit->text(), w->provinceLineEdit->text(),
            w->cityLineEdit->text()};
  }
  QStringList Entries() const {
    QStringList entries;
    for (int i = 0; i < w->certUIDComboBox->count(); ++i) entries << w->certUIDComboBox->itemText(i);
    return entries;
  }

  CRF_App* app = nullptr;
  // Declared before the control so that it is destroyed after it: members go in reverse order, and
  // the control holds URLs that point at this server.
  TestHttpServer server;
  std::unique_ptr<KeywrightActiveX> control;
  // Borrowed from the control and valid only as long as it lives.
  Keywright* w = nullptr;
};

TEST_F(KeywrightTest, StartsWithTheFormsValuesAndADrawnSeal) {
  EXPECT_EQ(w->domainLineEdit->text(), QStringLiteral("TestCert"));
  EXPECT_EQ(w->departmentLineEdit->text(), QStringLiteral("Tabula"));
  EXPECT_EQ(w->countryLineEdit->text(), QStringLiteral("CN"));
  EXPECT_EQ(w->sealMaskFontSizeComboBox->currentText(), QStringLiteral("Erhao"));
  EXPECT_EQ(w->sealMaskFontSizeComboBox->count(), 32);
  // The password is random, so only its form can be checked: exactly eight letters or digits.
  EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{8}$").match(w->certPasswordLineEdit->text()).hasMatch());
  EXPECT_FALSE(w->sealImage.isNull());
  EXPECT_EQ(w->sealImage.depth(), 1);
  EXPECT_TRUE(w->exitButton->isHidden());
  EXPECT_TRUE(w->makeTestCertButton->isHidden());
  EXPECT_TRUE(w->makeCertCSRButton->isHidden());
  const QMetaObject* meta = control->metaObject();
  EXPECT_STREQ(meta->classInfo(meta->indexOfClassInfo("MIME")).value(), "application/npKeywright");
  EXPECT_STREQ(meta->classInfo(meta->indexOfClassInfo("ClassID")).value(), "{C5B994E1-9D4D-43A7-8A1E-CBE0CB0C743C}");
}

TEST_F(KeywrightTest, LockDisablesBothListsButNotMakeCert) {
  control->put_LockParams(true);
  EXPECT_TRUE(control->property("lockParams").toBool());
  EXPECT_FALSE(w->certUIDComboBox->isEnabled());
  EXPECT_FALSE(w->certTypeComboBox->isEnabled());
  EXPECT_TRUE(w->makeCertButton->isEnabled());
  // Goes through the property system where the first half used the setter. If "lockParams" were
  // not a declared property, Qt would just store a dynamic one and lockParams() would stay true,
  // which the next line would catch.
  control->setProperty("lockParams", false);
  EXPECT_FALSE(control->lockParams());
  EXPECT_TRUE(w->certUIDComboBox->isEnabled());
}

TEST_F(KeywrightTest, OfficialTypeListsOnlyOfficialUsersAndFillsFromTheChosenOne) {
  server.SetRoute("/users", Answer(kUsers));
  // The route has to be in place first, because the list is expected to be filled when this call
  // returns; nothing below waits for it.
  control->put_UserAPI(Url("/users"));
  EXPECT_EQ(control->userAPI(), Url("/users"));
  EXPECT_EQ(Entries(), QStringList({"u1(Alice)"}));
  EXPECT_EQ(control->certID(), QStringLiteral("u1"));
  EXPECT_EQ(Fields(), QStringList({"Alice", "alice@example.org", "Site A", "Cardiology", "DE", "Berlin", "Mitte"}));

  // Switching the kind filters the same users again: u1 drops out, o1 and o2 come in, with no new
  // call to put_UserAPI.
  control->put_IsOfficial(true);
  EXPECT_TRUE(control->isOfficial());
  EXPECT_EQ(Entries(), QStringList({"o1(Office One)", "o2(Office Two)"}));
  const QString password = w->certPasswordLineEdit->text();
  w->certUIDComboBox->setCurrentIndex(1);
  EXPECT_EQ(control->certID(), QStringLiteral("o2"));
  EXPECT_EQ(Fields(), QStringList({"Office Two", "two@example.org", "Org Two", "Unit Two", "IT", "Lazio", "Roma"}));
  // Choosing another user also makes a new password. Two random passwords of eight characters
  // could in theory be equal, but the chance is negligible.
  EXPECT_NE(w->certPasswordLineEdit->text(), password);
  EXPECT_FALSE(w->certPasswordLineEdit->text().isEmpty());
}

TEST_F(KeywrightTest, UnreadableUserListLeavesTheListEmpty) {
  // Valid JSON whose status is not "success" and which has no users. certID() then has no entry to
  // report and gives an empty string.
  server.SetRoute("/users", Answer(R"({"status":"failed"})"));
  control->put_UserAPI(Url("/users"));
  EXPECT_TRUE(Entries().isEmpty());
  EXPECT_EQ(control->certID(), QString());
}

struct ParamsCase {
  const char* label;
  const char* json;
};
class KeywrightParams : public KeywrightTest, public testing::WithParamInterface<ParamsCase> {};

TEST_P(KeywrightParams, AnythingButAnObjectChangesNothing) {
  control->SetCertParams(R"({"CID":"c7","is_official":0,"CommonName":"Carol","CountryName":"NL"})");
  // Fatal on purpose: if the good object had not been taken, the "nothing changed" checks below
  // would compare an untouched form with itself and prove nothing.
  ASSERT_EQ(Entries(), QStringList({"c7(Carol)"}));
  const QStringList fields = Fields();
  control->SetCertParams(QString::fromUtf8(GetParam().json));
  EXPECT_EQ(Entries(), QStringList({"c7(Carol)"}));
  EXPECT_EQ(Fields(), fields);
}

// The array row wraps a well-formed user, so it fails only for not being an object itself. The
// labels become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, KeywrightParams,
                         testing::Values(ParamsCase{"Array", R"([{"CID":"x","CommonName":"X"}])"},
                                         ParamsCase{"NotJson", "CID=x"}, ParamsCase{"Empty", ""},
                                         ParamsCase{"Truncated", R"({"CID":"x")"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(KeywrightTest, ObjectOfTheOtherKindEmptiesTheListAndKeepsTheFields) {
  const QStringList fields = Fields();
  // The control starts with the ordinary kind, so a user with is_official 1 is filtered out. With
  // no entry to select, nothing fills the form and it keeps its starting values.
  control->SetCertParams(R"({"CID":"o9","is_official":1,"CommonName":"Office Nine"})");
  EXPECT_TRUE(Entries().isEmpty());
  EXPECT_EQ(Fields(), fields);
}

TEST_F(KeywrightTest, ImportedColourImageTurnsBlackBelow193AndNameRedrawsTheSeal) {
  QTemporaryDir folder;
  // One pixel for each side of the threshold. A pixel turns to ink as soon as any single channel
  // is below 193, so (192, 255, 255) is black although it looks almost white. PNG is lossless, so
  // these exact values reach the import.
  QImage colour(4, 1, QImage::Format_RGB32);
  colour.setPixel(0, 0, qRgb(192, 255, 255));  // red below 193: ink
  colour.setPixel(1, 0, qRgb(193, 193, 193));  // none below: white
  colour.setPixel(2, 0, qRgb(255, 255, 0));    // blue below: ink
  colour.setPixel(3, 0, qRgb(200, 250, 210));  // white
  const QString path = folder.filePath(QStringLiteral("seal.png"));
  ASSERT_TRUE(colour.save(path));
  ASSERT_TRUE(w->importSealImage(path));
  ASSERT_EQ(w->sealImage.size(), QSize(4, 1));
  EXPECT_EQ(w->sealImage.depth(), 1);
  const QList<QRgb> expected = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 255, 255)};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(w->sealImage.pixel(x, 0), expected[x]) << x;
  // sealBmp has to follow sealImage at each change, since the size limit is checked against these
  // bytes.
  EXPECT_EQ(w->sealBmp, RF_ImageToBmp(w->sealImage));
  EXPECT_EQ(w->imageTipsLabel->text(), QString());

  // A failed import returns false and leaves the earlier seal in place.
  EXPECT_FALSE(w->importSealImage(folder.filePath(QStringLiteral("missing.png"))));
  EXPECT_EQ(w->sealImage.size(), QSize(4, 1));

  // Setting the name redraws the seal from text, which throws away an imported picture. Code that
  // needs a particular seal must therefore set it after the name.
  w->domainLineEdit->setText(QStringLiteral("Dr Name"));
  EXPECT_GT(w->sealImage.width(), 4);
  float size = 0;
  ASSERT_TRUE(RF_LookupSealFontSize(QStringLiteral("Erhao"), size));
  EXPECT_EQ(w->sealImage, RF_RenderSealMask(QStringLiteral("Dr Name"), w->sealMaskFontComboBox->currentFont().family(),
                                            size, Qt::black));
}

TEST_F(KeywrightTest, OversizeImportOpensTheSealDialog) {
  QTemporaryDir folder;
  // At one bit per pixel a row of 400 pixels takes 50 bytes, padded to 52 in a BMP, so 400 rows
  // need 20800 bytes, far over the limit of 4096.
  QImage big(400, 400, QImage::Format_RGB32);
  big.fill(Qt::black);
  const QString path = folder.filePath(QStringLiteral("big.png"));
  ASSERT_TRUE(big.save(path));
  ModalCloser closer(w);
  // Does not return until the closer has rejected the dialog. The import still counts as
  // successful, and the tip stays because the seal was not made smaller.
  ASSERT_TRUE(w->importSealImage(path));
  EXPECT_EQ(closer.sealDialogs, 1);
  EXPECT_EQ(w->imageTipsLabel->text(), QStringLiteral("Seal mask size exceed 4K! Please process!"));
}

// The seal's "process" button runs the seal-mask dialog on the seal: "Apply"
// hands back the processed image, "Cancel" keeps the seal.
TEST_F(KeywrightTest, TheProcessButtonRunsTheSealDialogOnTheSeal) {
  for (const bool apply : {true, false}) {
    QImage seal(400, 200, QImage::Format_Mono);
    seal.fill(1);
    w->setSealImage(seal);
    const QImage before = w->sealImage;
    bool seen = false;
    // Queued before the click because the click does not return while the modal dialog is open.
    // The lambda runs inside that nested loop and polls until the dialog is the active modal
    // widget, for at most ten seconds.
    QTimer::singleShot(0, [&] {
      QDeadlineTimer deadline(10000);
      while (!qobject_cast<ImageProcessDialog*>(QApplication::activeModalWidget()) && !deadline.hasExpired())
        QApplication::processEvents();
      auto* dialog = qobject_cast<ImageProcessDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      seen = true;
      auto* width = dialog->findChild<QLineEdit*>(QStringLiteral("logicalWidthLineEdit"));
      if (width) {
        // Selecting the old text first makes the typed digits replace it instead of joining it.
        // Real key events are used because setText() would not emit textEdited, the signal a line
        // edit sends for user input.
        width->selectAll();
        QTest::keyClicks(width, QStringLiteral("100"));
      }
      auto* button = dialog->findChild<QPushButton*>(QLatin1String(apply ? "applyPushButton" : "cancelPushButton"));
      // If the button is not found the dialog is still closed, so the blocked click returns and,
      // in the "Apply" round, the size check fails instead of the test hanging.
      if (button)
        button->click();
      else
        dialog->reject();
    });
    QTest::mouseClick(w->sealMaskProcessPushButton, Qt::LeftButton);
    EXPECT_TRUE(seen) << apply;
    // 400 x 200 typed to width 100 keeps the aspect: 100 x 50.
    EXPECT_EQ(w->sealImage.size(), apply ? QSize(100, 50) : before.size()) << apply;
    if (!apply) {
      EXPECT_EQ(w->sealImage, before);
    }
  }
}

// A true flag means the item is present: the name and password keep their starting values, the two
// addresses are set, a user is given and the seal is too big. message is the one box text
// expected.
struct CheckCase {
  const char* label;
  bool name, password, apply, upload, user, oversize;
  const char* message;
};
class KeywrightChecks : public KeywrightTest, public testing::WithParamInterface<CheckCase> {};

// The checks run in the order name, password, apply address, upload information, seal size. Each
// row satisfies the checks before its own, and every row carries the oversize seal, so a seal
// check moved forward would change the message of the earlier rows.
TEST_P(KeywrightChecks, MakeCertRefusesInOrderWithoutEvents) {
  const CheckCase& c = GetParam();
  // The user comes first because taking one fills the form; done later it would put a name back
  // into a field cleared on the next line.
  if (c.user) control->SetCertParams(R"({"CID":"c7","is_official":0,"CommonName":"Carol"})");
  if (!c.name) w->domainLineEdit->clear();
  if (!c.password) w->certPasswordLineEdit->clear();
  if (c.apply) control->put_CertApplyAPI(Url("/apply"));
  if (c.upload) control->put_CertUploadAPI(Url("/upload"));
  // Comes after every change of the name, since such a change redraws the seal and would replace
  // this one.
  if (c.oversize) {
    QImage big(400, 400, QImage::Format_Mono);
    big.fill(1);
    w->setSealImage(big);
  }
  QSignalSpy success(control.get(), &KeywrightActiveX::makeCertSuccess);
  QSignalSpy failed(control.get(), &KeywrightActiveX::makeCertFailed);
  ModalCloser closer(w);
  QTest::mouseClick(w->makeCertButton, Qt::LeftButton);
  // Comparing the whole list also proves that exactly one box appeared, so the checks stop at the
  // first refusal.
  EXPECT_EQ(closer.messages, QStringList({QString::fromUtf8(c.message)}));
  // Only the last check opens the seal dialog.
  EXPECT_EQ(closer.sealDialogs, std::string(c.label) == "Oversize" ? 1 : 0);
  EXPECT_TRUE(success.isEmpty());
  EXPECT_TRUE(failed.isEmpty());
  // A refusal happens before any network traffic, which is why neither result event is raised.
  EXPECT_TRUE(server.Requests().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeywrightChecks,
    testing::Values(
        CheckCase{"NoName", false, false, false, false, false, true, "Certificate subject name cannot be empty!"},
        CheckCase{"NoPassword", true, false, false, false, false, true, "Certificate password cannot be empty!"},
        CheckCase{"NoApply", true, true, false, false, false, true, "Certificate apply interface cannot be empty!"},
        CheckCase{"NoUpload", true, true, true, false, true, true, "Certificate upload information incomplete!"},
        CheckCase{"OrdinaryNoUser", true, true, true, true, false, true, "Certificate upload information incomplete!"},
        CheckCase{"Oversize", true, true, true, true, true, true, "Seal mask size exceed 4K! Please process!"}),
    [](const auto& info) { return std::string(info.param.label); });

// Member names of a compact object in the order written.
QStringList MemberOrder(const QString& json) {
  QStringList names;
  // Works only on compact text: a name counts when its quote directly follows "{" or "," and a
  // colon directly follows it. {"CID":"a","password":"b"} gives CID, password.
  const QRegularExpression member(QStringLiteral("[{,]\"([A-Za-z_]+)\":"));
  for (auto it = member.globalMatch(json); it.hasNext();) names << it.next().captured(1);
  return names;
}

// The order is by character code, as jsoncpp keeps object members sorted: upper-case names come
// before lower-case ones, so OrgName precedes error_code. Both the success and the failure event
// carry this same set.
const QStringList kMembers = {"CID",         "CommonName",   "CountryName", "EmailAddress",
                              "LocalityName", "OrgName",      "OrgUnitName", "ProvinceName",
                              "error_code",  "error_message", "is_official", "password"};

TEST_F(KeywrightTest, OfficialWithoutUserIsMadeUnderAGeneratedCid) {
  VL_REQUIRE_TOOL("openssl");
  ASSERT_TRUE(TestCa::Get().ok);
  server.SetHandler("/apply", SignApply);
  server.SetRoute("/upload", Answer(R"({"status":"success"})"));
  // No user list is loaded, so the control has no CID to take. The ordinary kind is refused in
  // this state, while the official kind goes ahead with a generated CID of 32 hex digits.
  control->put_IsOfficial(true);
  // The smaller font size brings the drawn seal within the limit. The assertion below makes sure
  // of it, because a bigger seal would open the dialog instead of starting the pipeline.
  w->sealMaskFontSizeComboBox->setCurrentText(QStringLiteral("10"));
  ASSERT_LE(w->sealBmp.size(), 4096);
  control->put_CertApplyAPI(Url("/apply"));
  control->put_CertUploadAPI(Url("/upload"));
  QSignalSpy success(control.get(), &KeywrightActiveX::makeCertSuccess);
  QSignalSpy failed(control.get(), &KeywrightActiveX::makeCertFailed);
  ModalCloser closer(w);
  QTest::mouseClick(w->makeCertButton, Qt::LeftButton);
  EXPECT_EQ(closer.messages, QStringList({"Make and upload certificate success!"}));
  ASSERT_EQ(success.size(), 1);
  EXPECT_TRUE(failed.isEmpty());
  const QString json = success.first().at(0).toString();
  EXPECT_TRUE(json.endsWith(QLatin1String("}\n")));
  EXPECT_FALSE(json.contains(QLatin1String(": ")));
  EXPECT_EQ(MemberOrder(json), kMembers);
  Json::Value object;
  ASSERT_TRUE(Json::Reader().parse(json.toStdString(), object));
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromStdString(object["CID"].asString())).hasMatch());
  EXPECT_EQ(object["error_code"].asInt(), 0);
  EXPECT_EQ(object["is_official"].asInt(), 1);
  EXPECT_EQ(QString::fromStdString(object["password"].asString()), w->certPasswordLineEdit->text());
  EXPECT_EQ(QString::fromStdString(object["CommonName"].asString()), QStringLiteral("TestCert"));
  const QList<TestRequest> requests = server.Requests();
  // A successful run makes two requests. The first already carries the CID reported in the event,
  // so the CID is generated before anything is sent and stays the same through the run.
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(FormValue(requests[0].body, "CID"), QString::fromStdString(object["CID"].asString()));
  EXPECT_TRUE(closer.sawRun);
  EXPECT_FALSE(closer.buttonUsableWhileRunning);
  EXPECT_TRUE(w->makeCertButton->isEnabled());
}

TEST_F(KeywrightTest, FailedApplyRaisesMakeCertFailed) {
  // The HTTP exchange succeeds; only the code in the body refuses.
  server.SetRoute("/apply", Answer(R"({"code":1,"message":"no quota"})"));
  w->sealMaskFontSizeComboBox->setCurrentText(QStringLiteral("10"));
  // An ordinary certificate needs a user, otherwise the click would end in the upload check and
  // never reach the server.
  control->SetCertParams(R"({"CID":"c7","is_official":0,"CommonName":"Carol"})");
  control->put_CertApplyAPI(Url("/apply"));
  control->put_CertUploadAPI(Url("/upload"));
  QSignalSpy success(control.get(), &KeywrightActiveX::makeCertSuccess);
  QSignalSpy failed(control.get(), &KeywrightActiveX::makeCertFailed);
  ModalCloser closer(w);
  QTest::mouseClick(w->makeCertButton, Qt::LeftButton);
  ASSERT_EQ(failed.size(), 1);
  EXPECT_TRUE(success.isEmpty());
  const QString json = failed.first().at(0).toString();
  EXPECT_EQ(MemberOrder(json), kMembers);
  Json::Value object;
  ASSERT_TRUE(Json::Reader().parse(json.toStdString(), object));
  EXPECT_EQ(object["error_code"].asInt(), -1);
  EXPECT_EQ(object["CID"].asString(), "c7");
  EXPECT_EQ(object["CommonName"].asString(), "Carol");
  ASSERT_EQ(closer.messages.size(), 1);
  // The box and the event must give the same text, so the user and the page see one reason.
  EXPECT_EQ(closer.messages[0], QString::fromStdString(object["error_message"].asString()));
  EXPECT_FALSE(closer.messages[0].isEmpty());
  EXPECT_FALSE(closer.buttonUsableWhileRunning);
}

// Receives what the hooks report. They get its address through their void* argument, so the
// lambdas need no captures.
struct Placed {
  QString control;
  QList<int> values;
  bool visible = false;
  int calls = 0;
};

TEST_F(KeywrightTest, PlacementGoesThroughTheHostHooksScaled) {
  Placed placed;
  // Without hooks both calls must simply return. They also leave no trace in placed, which the
  // final count of two confirms.
  control->SetGeometry(10, 20, 100, 50);  // no hook: nothing
  control->SetVisible(true);
  app->hostScale = 1.25f;
  app->geometryHookData = &placed;
  app->geometryHook = [](void* data, const QString& name, int x, int y, int width, int height) {
    auto* p = static_cast<Placed*>(data);
    p->control = name;
    p->values = {x, y, width, height};
    ++p->calls;
  };
  app->visibilityHookData = &placed;
  app->visibilityHook = [](void* data, const QString& name, bool visible) {
    auto* p = static_cast<Placed*>(data);
    p->control = name;
    p->visible = visible;
    ++p->calls;
  };
  control->SetGeometry(10, 20, 100, 50);
  EXPECT_EQ(placed.control, QStringLiteral("keywright"));
  // Scaled by 1.25 with halves rounded up: 10 gives 12.5 and so 13, 20 gives 25, 100 gives 125,
  // and 50 gives 62.5 and so 63.
  EXPECT_EQ(placed.values, QList<int>({13, 25, 125, 63}));
  control->SetVisible(true);
  EXPECT_TRUE(placed.visible);
  EXPECT_EQ(placed.calls, 2);
}

TEST_F(KeywrightTest, ThumbnailIsAPngOfTheControl) {
  control->show();
  const QByteArray png = QByteArray::fromBase64(control->GetThumbnail().toLatin1());
  ASSERT_TRUE(png.startsWith("\x89PNG"));
  QImage image;
  ASSERT_TRUE(image.loadFromData(png, "PNG"));
  // The picture is in device pixels: at a ratio of 2 the control of 1161 x 579 gives an image of
  // 2322 x 1158.
  EXPECT_EQ(image.size(), control->size() * control->devicePixelRatioF());
}

}  // namespace
