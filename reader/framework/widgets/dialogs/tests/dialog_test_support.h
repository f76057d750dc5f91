// The application and reader the dialog and picker tests run against: a
// started CRF_App in a temporary home, a reader without modules, and the
// offscreen QApplication.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/rf_reader.h"

class TestReader : public CRF_Reader {
 public:
  bool IsToolVisible(const QString&) override { return false; }
  void SetToolVisible(const QString&, bool) override {}
  int OpenFile(const QString&, int) override { return 0; }
  int SaveCurrentDocument() override { return 0; }
  int SaveAs(const QString&) override { return 0; }
  int CloseDocumentWindow(CRF_Document*) override { return 0; }
  int ActivateFrameWindow(void*) override { return 0; }
  int ActivateDocumentWindow(CRF_Document*) override { return 0; }
  void OnDocModifiedStateChanged(CRF_Document*, bool) override {}
  void SetFullScreen(bool) override {}
  void UpdateToolState() override {}
  void UpdateUIState() override {}
  bool PostCommand(const QString&) override { return false; }
};

class ReaderAppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "widget_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
      qputenv(name, QFile::encodeName(home.path()));
    app = RF_StartApp("MORROW", "VellumReader", home.path());
    reader = std::make_unique<TestReader>();
  }
  void TearDown() override {
    reader.reset();
    while (RF_GetApp()) RF_ReleaseApp();
  }
  QTemporaryDir home;
  CRF_App* app = nullptr;
  std::unique_ptr<TestReader> reader;
};
