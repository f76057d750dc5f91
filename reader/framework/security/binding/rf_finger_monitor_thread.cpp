/*
 * Matches captured fingers to seals on a worker thread and opens the matching seal on the GUI
 * thread. A timer compares the store's generation with that of the snapshot and rebuilds the
 * snapshot when they differ. The loop copies the snapshot for each capture and sends only a seal's
 * name through a queued signal. The slot then looks the seal up again, checks its password and
 * announces it. The mutex guards the snapshot, the only seal data both threads touch.
 */
#include "reader/framework/security/binding/rf_finger_monitor_thread.h"

#include <QCoreApplication>

#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_fingerprint_device.h"
#include "reader/framework/security/rf_seal.h"

namespace {

// Names make a round trip through FromWide and ToWide, so both must keep the text exactly or the
// later lookup fails.
QString FromWide(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.c_str()), text.get_length());
}

vl_widestring ToWide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

QString Text(const char* source) { return QCoreApplication::translate("RF_FingerMonitorThread", source); }

}  // namespace

RF_FingerMonitorThread::RF_FingerMonitorThread(CRF_Reader* owner) : reader(owner) { Init(); }

RF_FingerMonitorThread::RF_FingerMonitorThread(CRF_SealStore* seals) : store(seals) { Init(); }

// Asked anew each time, as the reader may create its store on this very call; use it from the GUI
// thread only.
CRF_SealStore* RF_FingerMonitorThread::Store() const { return reader ? reader->GetCertificateStore() : store; }

void RF_FingerMonitorThread::Init() {
  qRegisterMetaType<CRF_Seal*>("CRF_Seal*");
  // The signal is emitted in run, but this object lives in the thread that created it, so the
  // queued connection moves the slot there.
  connect(this, &RF_FingerMonitorThread::sealMatched, this, &RF_FingerMonitorThread::OnSealMatched,
          Qt::QueuedConnection);
  // Seals added or cleared by the page reach the snapshot within a moment.
  storeWatch.setInterval(200);
  connect(&storeWatch, &QTimer::timeout, this, &RF_FingerMonitorThread::CheckStore);
  storeWatch.start();
  RefreshSeals();
}

// The thread must end before the members go, since run still uses the snapshot and its mutex.
RF_FingerMonitorThread::~RF_FingerMonitorThread() {
  RequestStop();
  wait();
}

RF_FingerMonitor* RF_FingerMonitorThread::Create(CRF_Reader* reader) { return new RF_FingerMonitorThread(reader); }

void RF_FingerMonitorThread::CheckStore() {
  CRF_SealStore* seals = Store();
  // Without a store every tick refreshes, which keeps the snapshot empty.
  if (!seals || seals->GetGeneration() != snapshotGeneration) RefreshSeals();
}

void RF_FingerMonitorThread::RefreshSeals() {
  std::vector<Entry> entries;
  CRF_SealStore* seals = Store();
  uint64_t generation = ~uint64_t{0};
  if (seals) {
    // Read before the seals: a change made meanwhile leaves an older number here, so the next
    // check refreshes again.
    generation = seals->GetGeneration();
    const std::vector<vl_widestring> order = seals->GetNames();
    seals->WithSeals([&](const std::vector<CRF_Seal*>& seals) {
      for (const vl_widestring& name : order) {
        for (CRF_Seal* seal : seals) {
          if (!seal || !(seal->name == name)) continue;
          // Without a fingerprint password a seal is never opened by finger.
          if (seal->fingerprint_templates.empty() || seal->fingerprint_password.empty()) break;
          entries.push_back({FromWide(seal->name), seal->fingerprint_templates});
          break;
        }
      }
    });
  }
  // The list is built before locking, so the monitor thread waits only for the move.
  std::lock_guard<std::mutex> lock(snapshotMutex);
  snapshot = std::move(entries);
  snapshotGeneration = generation;
}

void RF_FingerMonitorThread::run() {
  RF_FingerprintSession session(RF_GetFingerprintDevice());
  auto report = [this](RF_FingerprintSession::Event event) {
    switch (event) {
      case RF_FingerprintSession::kEngineFailed: emit showMessage(Text("Finger engine init fail")); break;
      case RF_FingerprintSession::kEngineReady: emit showMessage(Text("Finger engine initialized ...")); break;
      case RF_FingerprintSession::kDeviceFailed: emit showMessage(Text("Open finger sensor fail")); break;
      case RF_FingerprintSession::kDeviceReady: emit showMessage(Text("Finger sensor ready ...")); break;
      case RF_FingerprintSession::kCacheFailed: emit showMessage(Text("Create finger library fail")); break;
      case RF_FingerprintSession::kFakeFinger: emit showMessage(Text("Fake finger?")); break;
    }
  };
  // The stop request is tested on both sides of the pause, so a stop during the sleep starts no
  // further device pass.
  while (!StopRequested()) {
    msleep(50);
    if (StopRequested()) break;
    RF_FingerprintSession::Capture capture;
    if (!session.Pass(report, capture)) continue;
    // The image is the capture's own copy.
    emit showImage(capture.image);
    std::vector<Entry> entries;
    {
      // Matching works on a copy, so it never holds up a refresh on the GUI thread.
      std::lock_guard<std::mutex> lock(snapshotMutex);
      entries = snapshot;
    }
    for (const Entry& entry : entries) {
      bool found = false;
      for (const std::string& templ : entry.templates) {
        if (templ.empty()) continue;
        if (session.Match(templ, capture.templ) > 0) {
          found = true;
          break;
        }
      }
      // The first seal in store order wins; a later one is not tried even
      // when its password would open it.
      if (found) {
        emit sealMatched(entry.name);
        break;
      }
    }
  }
  session.Close();
}

void RF_FingerMonitorThread::OnSealMatched(const QString& name) {
  CRF_SealStore* seals = Store();
  // Removed since the capture: nothing.
  CRF_Seal* seal = seals ? seals->Find(ToWide(name)) : nullptr;
  // The seal may have changed since the snapshot, so its templates and password are tested again.
  if (!seal || seal->fingerprint_password.empty() || seal->fingerprint_templates.empty()) return;
  if (!seal->VerifyPassword(seal->fingerprint_password)) return;
  emit fingerMatched(seal);
}
