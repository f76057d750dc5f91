// The fingerprint sampler "ridgecap" over the simulated fingerprint device:
// enrolment texts, the "finger" JSON, the loop's texts while visible, the
// image shown, and who places the control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <json/json.h>

#include "app/controls/ridgecap.h"
#include "app/controls/tests/controls_test_support.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/rf_network_json.h"
#include "reader/framework/security/rf_fingerprint_device.h"

namespace {

using Sim = RF_SimulatedFingerprintDevice;

class RidgecapTest : public testing::Test {
 protected:
  void SetUp() override {
    app = RF_GetApp();
    ASSERT_NE(app, nullptr);
    RF_SetFingerprintDevice(device);
    control = std::make_unique<RidgecapActiveX>();
    window = control->window();
  }
  void TearDown() override {
    control.reset();
    RF_SetFingerprintDevice(nullptr);
    app->geometryHook = nullptr;
    app->visibilityHook = nullptr;
    app->hostScale = 1.0f;
  }
  QString Output() { return window->findChild<QLabel*>(QStringLiteral("outputLabel"))->text(); }
  QStringList Slots() {
    QStringList out;
    for (const char* name :
         {"firstFingerLabel", "secondFingerLabel", "thirdFingerLabel", "fourthFingerLabel", "fifthFingerLabel"})
      out << window->findChild<QLabel*>(QString::fromLatin1(name))->text();
    return out;
  }
  // Touches the finger once and waits for the text the enrolment shows.
  bool Touch(char finger, const QString& expected) {
    device->Push({Sim::Template(finger), QImage(), false});
    return WaitUntil([&] { return Output() == expected; }, 5000);
  }
  void Enrol(char finger) {
    ASSERT_TRUE(Touch(finger, QStringLiteral("Please continue use same finger 2 times"))) << Output().toStdString();
    ASSERT_TRUE(Touch(finger, QStringLiteral("Please continue use same finger 1 times"))) << Output().toStdString();
    ASSERT_TRUE(Touch(finger, QStringLiteral("Register success"))) << Output().toStdString();
  }
  void Start() {
    control->SetVisible(true);
    ASSERT_TRUE(WaitUntil([&] { return Output() == QStringLiteral("Finger sensor ready ..."); }, 5000))
        << Output().toStdString();
  }
  static QString EmptyJson() {
    return QStringLiteral("{\"finger1\":\"\",\"finger2\":\"\",\"finger3\":\"\",\"finger4\":\"\",\"finger5\":\"\"}\n");
  }

  CRF_App* app = nullptr;
  std::shared_ptr<Sim> device = std::make_shared<Sim>();
  std::unique_ptr<RidgecapActiveX> control;
  Ridgecap* window = nullptr;
};

TEST_F(RidgecapTest, ThreeTouchesEnrolAFingerAndOtherFingersAreRefusedAsTheTextsSay) {
  Start();
  EXPECT_EQ(Slots()[0], QStringLiteral("Unsampled"));
  Enrol('A');
  ASSERT_TRUE(WaitUntil([&] { return Slots()[0] == QStringLiteral("Sampled"); }));
  EXPECT_EQ(Slots()[1], QStringLiteral("Unsampled"));
  // The enrolled finger again.
  EXPECT_TRUE(Touch('A', QStringLiteral("You have already registered this finger"))) << Output().toStdString();
  // One capture of B, then C: the count starts again.
  EXPECT_TRUE(Touch('B', QStringLiteral("Please continue use same finger 2 times")));
  EXPECT_TRUE(Touch('C', QStringLiteral("Please use the same finger when registering"))) << Output().toStdString();
  EXPECT_TRUE(Touch('C', QStringLiteral("Please continue use same finger 2 times")));
  EXPECT_TRUE(Touch('C', QStringLiteral("Please continue use same finger 1 times")));
  EXPECT_TRUE(Touch('C', QStringLiteral("Register success")));
  ASSERT_TRUE(WaitUntil([&] { return Slots()[1] == QStringLiteral("Sampled"); }));
  // A fake finger is named.
  device->Push({Sim::Template('D'), QImage(), true});
  EXPECT_TRUE(WaitUntil([&] { return Output() == QStringLiteral("Fake finger?"); }));
  control->SetVisible(false);
}

TEST_F(RidgecapTest, ASixthFingerIsRefusedAndTheFiveStay) {
  Start();
  for (char finger : {'A', 'B', 'C', 'D', 'E'}) Enrol(finger);
  ASSERT_TRUE(WaitUntil([&] { return Slots().count(QStringLiteral("Sampled")) == 5; }));
  EXPECT_TRUE(Touch('F', QStringLiteral("Five fingers are registered; clear them to register another")))
      << Output().toStdString();
  control->SetVisible(false);
  EXPECT_EQ(window->monitor()->CountTemplates(), 5);
  // All five come back, the first one first.
  Json::Value root;
  ASSERT_TRUE(RF_ParseJsonObject(control->GetFPParams().toUtf8(), root));
  for (int i = 1; i <= 5; ++i) EXPECT_FALSE(root["finger" + std::to_string(i)].asString().empty()) << i;
}

TEST_F(RidgecapTest, FingerJsonRoundTripsUnderTheSameUserOnly) {
  control->Clear();
  EXPECT_EQ(control->GetFPParams(), EmptyJson());
  control->SetUID(QStringLiteral("u-17"));
  const std::string one = Sim::Template('A', 40), two = Sim::Template('B', 40);
  window->monitor()->setTemplates({one, two});
  const QString json = control->GetFPParams();
  EXPECT_TRUE(json.startsWith(QStringLiteral("{\"finger1\":\""))) << json.toStdString();
  EXPECT_TRUE(json.endsWith(QStringLiteral("\",\"finger3\":\"\",\"finger4\":\"\",\"finger5\":\"\"}\n")));
  EXPECT_FALSE(json.contains(QLatin1Char(' ')));

  control->Clear();
  control->SetFPParams(json);
  EXPECT_EQ(window->monitor()->GetTemplates(), (std::vector<std::string>{one, two}));
  ASSERT_TRUE(WaitUntil([&] { return Output() == QStringLiteral("Loaded") && Slots()[1] == QStringLiteral("Sampled"); }));

  // Another user: "Loaded", nothing enrolled.
  control->SetUID(QStringLiteral("u-18"));
  control->SetFPParams(json);
  EXPECT_TRUE(window->monitor()->GetTemplates().empty());
  ASSERT_TRUE(WaitUntil([&] { return Slots()[0] == QStringLiteral("Unsampled"); }));

  // Not an object: nothing changes and nothing is shown.
  control->SetUID(QStringLiteral("u-17"));
  control->SetFPParams(json);
  ASSERT_EQ(window->monitor()->CountTemplates(), 2);
  QCoreApplication::processEvents();
  window->showMessage(QString());
  for (const char* text : {"[1, 2]", "finger1", "{\"finger1\": "}) {
    control->SetFPParams(QString::fromLatin1(text));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->monitor()->CountTemplates(), 2) << text;
    EXPECT_EQ(Output(), QString()) << text;
  }

  // A missing slot 1 with a valid slot 2: one template, in slot 1.
  Json::Value root;
  ASSERT_TRUE(RF_ParseJsonObject(json.toUtf8(), root));
  Json::Value packed(Json::objectValue);
  packed["finger2"] = root["finger2"];
  Json::StreamWriterBuilder builder;
  control->SetFPParams(QString::fromStdString(Json::writeString(builder, packed)));
  EXPECT_EQ(window->monitor()->GetTemplates(), (std::vector<std::string>{two}));
  ASSERT_TRUE(WaitUntil([&] { return Slots()[0] == QStringLiteral("Sampled") && Slots()[1] == QStringLiteral("Unsampled"); }));

  control->Clear();
  EXPECT_EQ(control->GetFPParams(), EmptyJson());
  EXPECT_EQ(Output(), QStringLiteral("Cleared"));
}

TEST_F(RidgecapTest, LoopTextsAndAPromptStop) {
  // The thread starts only when shown.
  EXPECT_FALSE(window->monitor()->isRunning());
  device->initWorks = false;
  control->SetVisible(true);
  EXPECT_TRUE(window->monitor()->isRunning());
  ASSERT_TRUE(WaitUntil([&] { return Output() == QStringLiteral("Engine initialize failed"); }));
  int before = 0;
  {
    std::lock_guard<std::mutex> lock(device->mutex);
    before = device->initCalls;
  }
  QElapsedTimer timer;
  timer.start();
  WaitUntil([] { return false; }, 300);
  int after = 0;
  {
    std::lock_guard<std::mutex> lock(device->mutex);
    after = device->initCalls;
    device->initWorks = true;
    device->deviceAttached = false;
  }
  // Every 50 ms: about six passes in 300 ms.
  EXPECT_GE(after - before, 3);
  EXPECT_LE(after - before, 8);
  ASSERT_TRUE(WaitUntil([&] { return Output() == QStringLiteral("Finger sensor connect failed"); }));
  timer.restart();
  control->SetVisible(false);
  EXPECT_LT(timer.elapsed(), 500);
  EXPECT_FALSE(window->monitor()->isRunning());
  std::lock_guard<std::mutex> lock(device->mutex);
  EXPECT_FALSE(device->callAfterTerminate);
  EXPECT_GE(device->terminateCalls, 1);
}

TEST_F(RidgecapTest, WithoutALibraryTheEngineFailsEveryPass) {
  RF_SetFingerprintDevice(nullptr);
  control->SetVisible(true);
  // No library is configured in the tests' settings.
  EXPECT_TRUE(WaitUntil([&] { return Output() == QStringLiteral("Engine initialize failed"); }));
  control->SetVisible(false);
}

TEST_F(RidgecapTest, TheImageShownIsTheCapturedOneUnsheared) {
  device->width = 7;  // rows not a multiple of 4
  device->height = 4;
  QImage scripted(7, 4, QImage::Format_Grayscale8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) scripted.scanLine(y)[x] = static_cast<uchar>(20 * x + 50 * y);
  QLabel* label = window->findChild<QLabel*>(QStringLiteral("imageLabel"));
  ASSERT_NE(label, nullptr);
  Start();
  device->Push({Sim::Template('A'), scripted, false});
  ASSERT_TRUE(WaitUntil([&] { return !label->pixmap(Qt::ReturnByValue).isNull(); }));
  control->SetVisible(false);
  // Drawn 1:1: the label the image's size, rendered.
  label->setFixedSize(7, 4);
  label->setContentsMargins(0, 0, 0, 0);
  const QImage shown = label->grab().toImage();
  ASSERT_EQ(shown.size(), QSize(7, 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(qGray(shown.pixel(x, y)), scripted.constScanLine(y)[x]) << x << "," << y;
}

TEST_F(RidgecapTest, PlugInModePlacesItselfBrowserModeAsksTheHost) {
  control->SetGeometry(10, 20, 300, 200);
  EXPECT_EQ(control->geometry(), QRect(10, 20, 300, 200));
  control->SetVisible(true);
  EXPECT_TRUE(control->isVisible());
  control->SetVisible(false);
  EXPECT_FALSE(control->isVisible());

  struct Placed {
    QString control;
    QList<int> values;
    bool visible = false;
    int calls = 0;
  } placed;
  app->hostScale = 1.5f;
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
  control->SetGeometry(11, 20, 101, 50);
  EXPECT_EQ(placed.control, QStringLiteral("ridgecap"));
  EXPECT_EQ(placed.values, QList<int>({17, 30, 152, 75}));
  EXPECT_EQ(control->geometry(), QRect(10, 20, 300, 200));
  control->SetVisible(true);
  EXPECT_TRUE(placed.visible);
  EXPECT_FALSE(control->isVisible());
  EXPECT_TRUE(window->monitor()->isRunning());
  control->SetVisible(false);
  EXPECT_FALSE(window->monitor()->isRunning());
}

TEST_F(RidgecapTest, ThumbnailIsAPngAndTheClassInformationIsPublished) {
  const QByteArray png = QByteArray::fromBase64(control->GetThumbnail().toLatin1());
  EXPECT_TRUE(png.startsWith("\x89PNG"));
  const QMetaObject* meta = control->metaObject();
  EXPECT_STREQ(meta->classInfo(meta->indexOfClassInfo("MIME")).value(), "application/npRidgecap");
  EXPECT_STREQ(meta->classInfo(meta->indexOfClassInfo("ClassID")).value(), "{FCC6BAA4-E60B-4FCC-8070-E0D51D593171}");
}

}  // namespace
