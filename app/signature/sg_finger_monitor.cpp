/*
 * Picks the fingerprint monitor for a dialog; an installed factory that returns null counts as
 * none.
 */
#include "app/signature/sg_finger_monitor.h"

#include "reader/framework/security/rf_seal.h"

void SG_NoDeviceFingerMonitor::run() {
  // Sent once, before the loop, whose 50 ms sleep bounds how late a stop request is noticed.
  emit showMessage(QStringLiteral("Finger engine init fail"));
  while (!StopRequested()) QThread::msleep(50);
}

RF_FingerMonitor* SG_CreateFingerMonitor(CRF_Reader* reader) {
  // Seals travel queued from the monitor thread to the dialogs.
  static const int sealType = qRegisterMetaType<CRF_Seal*>("CRF_Seal*");
  (void)sealType;
  if (RF_FingerMonitorFactory factory = RF_GetFingerMonitorFactory())
    if (RF_FingerMonitor* monitor = factory(reader)) return monitor;
  return new SG_NoDeviceFingerMonitor();
}
