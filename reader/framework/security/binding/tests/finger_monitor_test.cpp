// The fingerprint matcher over the simulated device and a seal store of its
// own: which seal a finger opens, what is emitted, seals changing between
// capture and match, and a SoftHSM2 token seal opened by its PIN.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include "reader/framework/security/binding/rf_finger_monitor_thread.h"
#include "reader/framework/security/binding/rf_security_binding.h"
#include "reader/framework/security/rf_fingerprint_device.h"
#include "reader/framework/security/rf_pkcs11.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/security/tests/seal_test_support.h"
#include "reader/framework/security/tests/security_test_support.h"

namespace {

using Sim = RF_SimulatedFingerprintDevice;

bool WaitFor(const std::function<bool()>& condition, int milliseconds = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// PKCS#12 bytes of a fresh key and self-signed certificate under the password.
std::string MakePfx(const char* password) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("finger seal"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  PKCS12* p12 = PKCS12_create(password, "seal", key, cert, nullptr, 0, 0, 0, 0, 0);
  unsigned char* der = nullptr;
  const int length = p12 ? i2d_PKCS12(p12, &der) : 0;
  std::string bytes(reinterpret_cast<const char*>(der), length > 0 ? static_cast<size_t>(length) : 0);
  OPENSSL_free(der);
  PKCS12_free(p12);
  X509_free(cert);
  EVP_PKEY_free(key);
  return bytes;
}

class FingerMonitor : public ::testing::Test {
 protected:
  void SetUp() override { RF_SetFingerprintDevice(device); }
  void TearDown() override {
    monitor.reset();
    RF_SetFingerprintDevice(nullptr);
  }

  // A key-file seal opened by `password`, enrolled with the fingers.
  CRF_Seal* AddSeal(const char* name, const std::string& fingers, const char* fingerprintPassword,
                    const char* password = "right") {
    auto* seal = new CRF_Seal(sec_test::wide(QString::fromLatin1(name)), RF_SEAL_LOCAL);
    const std::string pfx = MakePfx(password);
    seal->key_file_bytes.append_bytes(pfx.data(), static_cast<uint32_t>(pfx.size()));
    for (char finger : fingers) seal->fingerprint_templates.push_back(Sim::Template(finger));
    seal->fingerprint_password = fingerprintPassword;
    reader.store.Add(seal);
    return seal;
  }

  void Start() {
    monitor = std::make_unique<RF_FingerMonitorThread>(&reader.store);
    // fingerMatched comes from the GUI side; the other two are collected here
    // in the GUI thread (a spy would record them in the monitor's thread).
    matched = std::make_unique<QSignalSpy>(monitor.get(), &RF_FingerMonitorThread::fingerMatched);
    QObject::connect(monitor.get(), &RF_FingerMonitor::showImage, &collector, [this](const QImage&) { ++imageCount; },
                     Qt::QueuedConnection);
    QObject::connect(monitor.get(), &RF_FingerMonitor::showMessage, &collector,
                     [this](const QString& text) { messageTexts << text; }, Qt::QueuedConnection);
    monitor->start();
  }

  // Touches the finger and lets the capture run through to the GUI side.
  void Touch(char finger) {
    const int seen = imageCount;
    device->Push({Sim::Template(finger), QImage(), false});
    ASSERT_TRUE(WaitFor([&] { return imageCount > seen; }));
    // The queued match reaches the GUI thread after the image.
    WaitFor([] { return false; }, 150);
  }

  CRF_Seal* MatchedSeal(int index) { return matched->at(index).at(0).value<CRF_Seal*>(); }

  QStringList Messages() { return messageTexts; }

  std::shared_ptr<Sim> device = std::make_shared<Sim>();
  sec_test::fake_seal_reader reader;
  std::unique_ptr<RF_FingerMonitorThread> monitor;
  std::unique_ptr<QSignalSpy> matched;
  QObject collector;
  int imageCount = 0;
  QStringList messageTexts;
};

TEST_F(FingerMonitor, TheFirstSealInStoreOrderWins) {
  // Added "zeta" first: store order is not name order.
  CRF_Seal* zeta = AddSeal("zeta", "AB", "right");
  AddSeal("alpha", "A", "right");
  Start();
  Touch('A');
  ASSERT_EQ(matched->count(), 1);
  EXPECT_EQ(MatchedSeal(0), zeta);
  // A second touch matches again.
  Touch('B');
  ASSERT_EQ(matched->count(), 2);
  EXPECT_EQ(MatchedSeal(1), zeta);
}

TEST_F(FingerMonitor, SealsWithoutFingerprintPasswordOrWithAWrongOneOpenNothing) {
  AddSeal("no password", "A", "");
  AddSeal("wrong", "B", "not the password");
  AddSeal("later", "B", "right");
  Start();
  Touch('A');
  Touch('B');
  EXPECT_EQ(matched->count(), 0);
  // A capture matching no seal only shows its image.
  Touch('Z');
  EXPECT_EQ(matched->count(), 0);
  EXPECT_EQ(imageCount, 3);
  EXPECT_EQ(Messages(), QStringList({"Finger engine initialized ...", "Finger sensor ready ..."}));
}

TEST_F(FingerMonitor, SealsAddedOrRemovedLaterAreSeen) {
  Start();
  Touch('A');
  EXPECT_EQ(matched->count(), 0);
  CRF_Seal* added = AddSeal("added", "A", "right");
  // The snapshot follows the store.
  WaitFor([] { return false; }, 400);
  Touch('A');
  ASSERT_EQ(matched->count(), 1);
  EXPECT_EQ(MatchedSeal(0), added);
  reader.store.Remove(sec_test::wide("added"));
  WaitFor([] { return false; }, 400);
  Touch('A');
  EXPECT_EQ(matched->count(), 1);
}

TEST_F(FingerMonitor, ASealRemovedBetweenCaptureAndMatchGivesNothing) {
  AddSeal("short-lived", "A", "right");
  Start();
  // The capture is matched in the monitor while the GUI thread is busy; the
  // seal goes before the GUI side looks it up.
  device->Push({Sim::Template('A'), QImage(), false});
  // No events are handled meanwhile: the match waits in the queue.
  for (int i = 0; i < 400; ++i) {
    {
      std::lock_guard<std::mutex> lock(device->mutex);
      if (device->matchCalls > 0) break;
    }
    QThread::msleep(5);
  }
  QThread::msleep(100);
  reader.store.Remove(sec_test::wide("short-lived"));
  WaitFor([] { return false; }, 150);
  EXPECT_EQ(imageCount, 1);
  EXPECT_EQ(matched->count(), 0);
}

struct DeviceRow {
  const char* label;
  bool init, attached, fake;
  const char* message;
};

class FingerMonitorDevice : public FingerMonitor, public ::testing::WithParamInterface<DeviceRow> {};

TEST_P(FingerMonitorDevice, StatusTextsAndAPromptStop) {
  const DeviceRow& row = GetParam();
  device->initWorks = row.init;
  device->deviceAttached = row.attached;
  if (row.fake) device->Push({Sim::Template('A'), QImage(), true});
  Start();
  ASSERT_TRUE(WaitFor([&] { return Messages().contains(QString::fromLatin1(row.message)); }))
      << Messages().join("|").toStdString();
  QElapsedTimer timer;
  timer.start();
  monitor->RequestStop();
  ASSERT_TRUE(monitor->wait(2000));
  EXPECT_LT(timer.elapsed(), 300);
  std::lock_guard<std::mutex> lock(device->mutex);
  EXPECT_FALSE(device->callAfterTerminate);
}

INSTANTIATE_TEST_SUITE_P(Devices, FingerMonitorDevice,
                         ::testing::Values(DeviceRow{"NoEngine", false, true, false, "Finger engine init fail"},
                                           DeviceRow{"NoReader", true, false, false, "Open finger sensor fail"},
                                           DeviceRow{"FakeFinger", true, true, true, "Fake finger?"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FingerMonitor, NoLibraryMeansTheEngineFails) {
  RF_SetFingerprintDevice(nullptr);
  Start();
  EXPECT_TRUE(WaitFor([&] { return Messages().contains(QStringLiteral("Finger engine init fail")); }));
}

TEST_F(FingerMonitor, TheDialogsGetTheMatcherFromTheSecurityLayer) {
  RF_InstallSecurityLayer();
  std::unique_ptr<RF_FingerMonitor> made(RF_FingerMonitorThread::Create(nullptr));
  EXPECT_NE(dynamic_cast<RF_FingerMonitorThread*>(made.get()), nullptr);
  RF_RemoveSecurityLayer();
}

// A token seal whose fingerprint password is its PIN.
class FingerMonitorToken : public sec_test::softhsm_test {
 protected:
  void TearDown() override {
    RF_SetFingerprintDevice(nullptr);
    sec_test::softhsm_test::TearDown();
  }
};

TEST_F(FingerMonitorToken, ATokenSealOpensWithItsPinAndIsReported) {
  ASSERT_TRUE(token.write_identity(*pki, "seal", "07"));
  register_module();
  sec_test::fake_seal_reader reader;
  reader.sources = RF_SEAL_SOURCE_TOKEN;
  reader.store.Load();
  ASSERT_EQ(reader.store.GetNames().size(), 1u);
  CRF_Seal* seal = reader.store.Find(reader.store.GetNames()[0]);
  seal->fingerprint_templates = {Sim::Template('T')};
  seal->fingerprint_password = "123456";
  auto device = std::make_shared<Sim>();
  RF_SetFingerprintDevice(device);
  {
    RF_FingerMonitorThread monitor(&reader.store);
    monitor.RefreshSeals();
    QSignalSpy matched(&monitor, &RF_FingerMonitorThread::fingerMatched);
    monitor.start();
    device->Push({Sim::Template('T'), QImage(), false});
    ASSERT_TRUE(WaitFor([&] { return matched.count() > 0; }));
    EXPECT_EQ(matched.at(0).at(0).value<CRF_Seal*>(), seal);
  }
}

}  // namespace
