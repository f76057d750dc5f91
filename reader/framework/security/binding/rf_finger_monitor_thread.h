// The fingerprint matcher of the signing and handwriting dialogs: a monitor
// thread that drives the fingerprint device and matches every captured
// finger against the templates of the reader's seals, and the GUI-side half
// that opens the matched seal with its fingerprint password.
//
// The thread never reads the seal store: the GUI thread hands it a snapshot
// (seal name and templates, in store order, only seals with a fingerprint
// password), taken under the store's mutex and taken again whenever the
// store changes. The thread matches with its own cache handle and reports
// the seal's name; the GUI thread looks the seal up by that name (gone:
// nothing), opens it and emits fingerMatched.
#pragma once

#include <QImage>
#include <QString>
#include <QTimer>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "reader/framework/security/rf_seal.h"
#include "reader/framework/widgets/handwriting/rf_handwriting_dlg.h"

class CRF_Reader;

// fingerMatched may reach a dialog queued.
Q_DECLARE_METATYPE(CRF_Seal*)
class RF_FingerprintDevice;

class RF_FingerMonitorThread : public RF_FingerMonitor {
  Q_OBJECT
 public:
  // No parent: the owning dialog stops and deletes it.
  explicit RF_FingerMonitorThread(CRF_Reader* reader);
  // Over a seal store of its own (not owned).
  explicit RF_FingerMonitorThread(CRF_SealStore* store);
  // Stops the loop and joins the thread.
  ~RF_FingerMonitorThread() override;

  // The factory the dialogs run (RF_SetFingerMonitorFactory).
  static RF_FingerMonitor* Create(CRF_Reader* reader);

  // Takes the snapshot of the seals anew (GUI thread).
  void RefreshSeals();

 signals:
  void fingerMatched(CRF_Seal* seal);
  // From the monitor thread, queued to the GUI thread: the name of the first
  // seal in store order whose template matched.
  void sealMatched(const QString& name);

 protected:
  void run() override;

 private slots:
  void OnSealMatched(const QString& name);
  void CheckStore();

 private:
  struct Entry {
    QString name;
    std::vector<std::string> templates;
  };

  void Init();
  CRF_SealStore* Store() const;

  CRF_Reader* reader = nullptr;
  CRF_SealStore* store = nullptr;
  std::mutex snapshotMutex;
  std::vector<Entry> snapshot;
  uint64_t snapshotGeneration = ~uint64_t{0};
  QTimer storeWatch;
};
