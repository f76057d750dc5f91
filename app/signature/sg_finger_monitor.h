// The fingerprint monitor of the signing dialogs: the one the fingerprint
// layer installed, else a monitor for a machine without a reader that says
// so once and then only waits for its stop request.
#pragma once

#include "reader/framework/widgets/handwriting/rf_handwriting_dlg.h"

class SG_NoDeviceFingerMonitor : public RF_FingerMonitor {
  Q_OBJECT
 public:
  using RF_FingerMonitor::RF_FingerMonitor;

 protected:
  void run() override;
};

// Owned by the caller; never null.
RF_FingerMonitor* SG_CreateFingerMonitor(CRF_Reader* reader);
