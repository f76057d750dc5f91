// The fingerprint-device layer: the library loader (a library built by the
// tests, loaded by absolute path; names that would reach the search path
// refused) and one monitor session over the simulated device.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <vector>

#include "reader/framework/security/rf_fingerprint_device.h"

namespace {

using Session = RF_FingerprintSession;

std::vector<Session::Event> PassUntilCapture(Session& session, Session::Capture& capture, int passes = 5) {
  std::vector<Session::Event> events;
  for (int i = 0; i < passes; ++i)
    if (session.Pass([&](Session::Event e) { events.push_back(e); }, capture)) break;
  return events;
}

TEST(FingerprintLibrary, LoadedByAbsolutePathAndDriven) {
  QString error;
  std::unique_ptr<RF_FingerprintDevice> loaded = RF_OpenFingerprintLibrary(QStringLiteral(RF_FAKE_ZKFP), &error);
  ASSERT_NE(loaded, nullptr) << error.toStdString();
  Session session(std::shared_ptr<RF_FingerprintDevice>(std::move(loaded)));
  Session::Capture capture;
  const std::vector<Session::Event> events = PassUntilCapture(session, capture);
  EXPECT_EQ(events, (std::vector<Session::Event>{Session::kEngineReady, Session::kDeviceReady}));
  ASSERT_EQ(capture.image.width(), 5);
  ASSERT_EQ(capture.image.height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(qGray(capture.image.pixel(x, y)), 10 * y + x) << x << "," << y;
  EXPECT_EQ(capture.templ, std::string(20, 'L'));
  EXPECT_GT(session.Match(capture.templ, capture.templ), 0);
  std::string merged;
  EXPECT_TRUE(session.Merge(capture.templ, capture.templ, capture.templ, merged));
  EXPECT_EQ(merged.size(), 20u);
}

TEST(FingerprintLibrary, NamesThatWouldUseTheSearchPathAreRefused) {
  for (const char* name : {"libc.so.6", "../lib/libzkfp.so", "sub/libzkfp.so", ""}) {
    QString error;
    EXPECT_EQ(RF_OpenFingerprintLibrary(QString::fromLatin1(name), &error), nullptr) << name;
    EXPECT_FALSE(error.isEmpty()) << name;
  }
  // A library without the nine names.
  QString error;
  EXPECT_EQ(RF_OpenFingerprintLibrary(QStringLiteral(RF_PKCS11_DOUBLE), &error), nullptr);
  EXPECT_TRUE(error.contains(QStringLiteral("lacks"))) << error.toStdString();
}

TEST(FingerprintDevice, TheConfiguredLibraryIsLoadedOnceAndAnInstalledDeviceGoesFirst) {
  // The only test of this program that asks for the process's device.
  QSettings().setValue(QStringLiteral("fingerprint_library"), QStringLiteral(RF_FAKE_ZKFP));
  auto simulated = std::make_shared<RF_SimulatedFingerprintDevice>();
  RF_SetFingerprintDevice(simulated);
  EXPECT_EQ(RF_GetFingerprintDevice(), simulated);
  RF_SetFingerprintDevice(nullptr);
  std::shared_ptr<RF_FingerprintDevice> library = RF_GetFingerprintDevice();
  ASSERT_NE(library, nullptr);
  EXPECT_NE(library, simulated);
  // Loaded once: a changed setting is not read again.
  QSettings().setValue(QStringLiteral("fingerprint_library"), QStringLiteral("libc.so.6"));
  EXPECT_EQ(RF_GetFingerprintDevice(), library);
  RF_FingerprintSession session(library);
  RF_FingerprintSession::Capture capture;
  EXPECT_TRUE(session.Pass([](RF_FingerprintSession::Event) {}, capture));
  EXPECT_EQ(capture.templ, std::string(20, 'L'));
  QSettings().remove(QStringLiteral("fingerprint_library"));
}

class FingerprintSession : public ::testing::Test {
 protected:
  std::shared_ptr<RF_SimulatedFingerprintDevice> device = std::make_shared<RF_SimulatedFingerprintDevice>();
};

TEST_F(FingerprintSession, AnImageWidthNotAMultipleOfFourStaysUnsheared) {
  device->width = 7;
  device->height = 3;
  QImage scripted(7, 3, QImage::Format_Grayscale8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) scripted.scanLine(y)[x] = static_cast<uchar>(30 * y + 4 * x);
  device->Push({RF_SimulatedFingerprintDevice::Template('A'), scripted, false});
  Session session(device);
  Session::Capture capture;
  PassUntilCapture(session, capture);
  ASSERT_EQ(capture.image.size(), scripted.size());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(capture.image.constScanLine(y)[x], scripted.constScanLine(y)[x]);
}

struct FaultRow {
  const char* label;
  int width, height;
  bool init, attached, cache, fake;
  unsigned claimedLength;
  std::vector<Session::Event> events;  // of three passes
};

class FingerprintSessionFaults : public FingerprintSession, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(FingerprintSessionFaults, FailuresAreReportedAndNothingIsCaptured) {
  const FaultRow& row = GetParam();
  device->width = row.width;
  device->height = row.height;
  device->initWorks = row.init;
  device->deviceAttached = row.attached;
  device->cacheWorks = row.cache;
  device->reportedTemplateLength = row.claimedLength;
  for (int i = 0; i < 3; ++i) device->Push({RF_SimulatedFingerprintDevice::Template('A'), QImage(), row.fake});
  Session session(device);
  Session::Capture capture;
  std::vector<Session::Event> events;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(session.Pass([&](Session::Event e) { events.push_back(e); }, capture));
  EXPECT_EQ(events, row.events);
  EXPECT_TRUE(capture.templ.empty());
}

using E = Session::Event;
INSTANTIATE_TEST_SUITE_P(
    Faults, FingerprintSessionFaults,
    ::testing::Values(
        FaultRow{"NoLibraryEngine", 6, 5, false, true, true, false, 0,
                 {E::kEngineFailed, E::kEngineFailed, E::kEngineFailed}},
        FaultRow{"NoDevice", 6, 5, true, false, true, false, 0,
                 {E::kEngineReady, E::kDeviceFailed, E::kDeviceFailed, E::kDeviceFailed}},
        FaultRow{"ZeroWidth", 0, 5, true, true, true, false, 0,
                 {E::kEngineReady, E::kDeviceFailed, E::kDeviceFailed, E::kDeviceFailed}},
        FaultRow{"ZeroHeight", 6, 0, true, true, true, false, 0,
                 {E::kEngineReady, E::kDeviceFailed, E::kDeviceFailed, E::kDeviceFailed}},
        FaultRow{"NoCache", 6, 5, true, true, false, false, 0,
                 {E::kEngineReady, E::kDeviceReady, E::kCacheFailed, E::kCacheFailed, E::kCacheFailed}},
        FaultRow{"FakeFinger", 6, 5, true, true, true, true, 0,
                 {E::kEngineReady, E::kDeviceReady, E::kFakeFinger, E::kFakeFinger, E::kFakeFinger}},
        FaultRow{"TemplateTooLong", 6, 5, true, true, true, false, 2049, {E::kEngineReady, E::kDeviceReady}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FingerprintSession, NoDeviceCallAfterTerminate) {
  device->Push({RF_SimulatedFingerprintDevice::Template('A'), QImage(), false});
  Session session(device);
  Session::Capture capture;
  PassUntilCapture(session, capture);
  session.Close();
  EXPECT_EQ(device->terminateCalls, 1);
  const int matches = device->matchCalls;
  EXPECT_EQ(session.Match(capture.templ, capture.templ), 0);
  std::string merged;
  EXPECT_FALSE(session.Merge(capture.templ, capture.templ, capture.templ, merged));
  EXPECT_FALSE(session.Pass([](Session::Event) {}, capture));
  session.Close();
  EXPECT_EQ(device->matchCalls, matches);
  EXPECT_EQ(device->terminateCalls, 1);
  EXPECT_FALSE(device->callAfterTerminate);
}

}  // namespace
