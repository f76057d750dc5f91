// Shared by the signing-dialog tests: an offscreen application, a reader
// with the real signature module, a seal store the test fills, a small form
// written by hand, and a fingerprint monitor the test scripts.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "reader/framework/security/rf_seal.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/widgets/handwriting/rf_handwriting_dlg.h"
#include "reader/modules/Signature/sg_module.h"

class CRF_Widget;

namespace sgdlg_test {

// What the scripted monitor does: its messages, the seal it reports, and
// whether it ignores the stop request until released.
struct MonitorScript {
  std::atomic<CRF_Seal*> match{nullptr};
  std::atomic<bool> hold{false};
  std::atomic<bool> sawStop{false};
  std::atomic<bool> running{false};
};
MonitorScript& Script();

class ScriptedMonitor : public RF_FingerMonitor {
 protected:
  void run() override;
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A seal added to the store (kind RF_SEAL_LOCAL, _DELIVERED or _TOKEN).
  CRF_Seal* AddSeal(const QString& name, int32_t kind);
  // The hand-written form: text field "sex" (value "1", code list 1 Male /
  // 2 Female), check box "agree" (code list Yes / Agreed) and text field
  // "note" (value "hello"); made current.
  CRF_Document* OpenForm();
  CRF_Widget* Widget(const char* name);
  // Signing options over a 100 x 40 rectangle of the first page.
  void Prepare(CSG_SignOptions& options) const;

  std::unique_ptr<RF_TestHome> home;
  std::unique_ptr<RF_TestReader> reader;
  std::unique_ptr<CSG_Module> module;
  CRF_Document* document = nullptr;
};

// Lets queued signals arrive until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int ms = 3000);

}  // namespace sgdlg_test
