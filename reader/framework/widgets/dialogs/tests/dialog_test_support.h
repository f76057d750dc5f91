// The application and reader the dialog and picker tests run against: a
// started CRF_App in a per-test home and a reader without modules.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/tests/reader_test_home.h"

class ReaderAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RF_EnsureTestApplication();
    ASSERT_TRUE(home.IsValid());
    app = RF_StartApp("MORROW", "VellumReader", home.Root());
    reader = std::make_unique<RF_TestReader>();
  }
  void TearDown() override {
    reader.reset();
    while (RF_GetApp()) RF_ReleaseApp();
  }
  RF_TestHome home;
  CRF_App* app = nullptr;
  std::unique_ptr<RF_TestReader> reader;
};
