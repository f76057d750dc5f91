// Shared set-up of the script tests: one application, engine context and
// V8 per test binary (a global environment), and per test a temporary home,
// the application object, a reader with the script module and documents.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <vector>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/rf_document.h"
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
