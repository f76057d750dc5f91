// Shared set-up of the script tests: one application, engine context and
// V8 per test binary (a global environment), and per test a temporary home,
// the application object, a reader with the script module and documents.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/modules/JavaScript/js_runtime.h"

// Debug lines seen since the binary started (qDebug and friends).
QStringList& CapturedMessages();
// Bytes and blocks the engine's memory manager handed out.
struct CountingStats {
  std::atomic<long long> allocations{0};
  std::atomic<long long> liveBlocks{0};
  std::atomic<long long> largest{0};
};
CountingStats& MemoryStats();

using ScriptTestReader = RF_TestReader;

struct HostEvent {
  QString name;
  QStringList arguments;
};

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  CRF_Document* NewDocument();
  CJS_Runtime* RuntimeOf(CRF_Document* document);
  // Runs the text through the engine in the runtime (no event context);
  // returns the completion value's text, or "ERROR:" and the exception.
  QString Eval(CJS_Runtime* runtime, const QString& script);
  // Runs String(expression) as a console event through the calling
  // protocol; "throw:" and the text when it threw.
  QString RunConsole(CJS_Runtime* runtime, const QString& expression);

  std::unique_ptr<RF_TestHome> home;
  std::unique_ptr<ScriptTestReader> reader;
  std::vector<std::unique_ptr<CRF_Document>> documents;
  std::vector<HostEvent> hostEvents;
};

// Timers the test fires by hand, beeps recorded.
class FakeSystemHandler : public IRF_SystemHandler {
 public:
  explicit FakeSystemHandler(CRF_Reader* reader) : reader_(reader) {}
  CRF_Reader* GetWidget() override { return reader_; }
  void Invalidate(QWidget*, int, int, int, int) override {}
  vl_widestring GetClipboardText(QWidget*) override { return {}; }
  int SetClipboardText(QWidget*, const vl_widestring&) override { return 0; }
  void ClientToScreen(QWidget*, int&, int&) override {}
  void ScreenToClient(QWidget*, int&, int&) override {}
  void SetCursor(int) override {}
  int ShowCursor(bool) override { return 0; }
  int Beep(int type) override {
    beeps.append(type);
    return 1;
  }
  RF_PopupMenu* CreatePopupMenu() override { return nullptr; }
  bool AppendMenuItem(RF_PopupMenu*, int32_t, const vl_widestring&) override { return false; }
  bool EnableMenuItem(RF_PopupMenu*, int32_t, bool) override { return false; }
  int32_t TrackPopupMenu(RF_PopupMenu*, int, int, QWidget*) override { return 0; }
  void DestroyMenu(RF_PopupMenu*) override {}
  int32_t SetTimer(int32_t interval, RF_TimerCallback callback) override {
    timers[++lastId] = {interval, callback};
    return lastId;
  }
  void KillTimer(int32_t id) override {
    killed.append(id);
    timers.erase(id);
  }
  RF_SystemTime GetLocalTime() override { return {}; }
  void Fire(int32_t id) {
    auto it = timers.find(id);
    if (it != timers.end()) it->second.second(id);
  }

  QList<int> beeps;
  QList<int32_t> killed;
  std::map<int32_t, std::pair<int32_t, RF_TimerCallback>> timers;
  int32_t lastId = 0;

 private:
  CRF_Reader* reader_;
};
