// The reader window tests' fixtures: a window that records its state
// updates, its sub-window closes and runs a worker body that waits on a
// stalled request; a function that puts a document into a sub-window the
// way the opening flows will; and a per-test application and home.
#pragma once

#include "app/viewer/tests/canvas_test_support.h"

#include <QAtomicInt>
#include <QMessageBox>
#include <QSemaphore>
#include <QStringList>
#include <QUrl>

#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"

class TestWindow : public VellumReader {
 public:
  using VellumReader::VellumReader;
  // The workers run virtual work of this class: they end before it goes.
  ~TestWindow() override { StopWorkerThreads(); }

  void UpdateActionStates() override {
    log << QStringLiteral("UpdateActionStates");
    VellumReader::UpdateActionStates();
  }
  int CloseDocumentWindow(CRF_Document* document) override {
    closeRequests << document;
    return VellumReader::CloseDocumentWindow(document);
  }
  // Each body signals that it waits, then waits on the stalled URL.
  void AutoFill(QThread* thread, QNetworkAccessManager* manager, CRF_Document*) override { Wait(thread, manager); }
  void LoadSeals(QThread* thread, QNetworkAccessManager* manager, const QString&) override { Wait(thread, manager); }
  void LoadDictionaries(QThread* thread, const QString&) override { Wait(thread, nullptr); }

  void Wait(QThread* thread, QNetworkAccessManager* manager);

  QStringList log;
  QList<CRF_Document*> closeRequests;
  QUrl stallUrl;  // empty: the bodies return at once
  QSemaphore waiting;
  QAtomicInt finished = 0;
};

class WindowTest : public ReaderTestBase {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens the bytes in the window's reader and shows them in a new
  // sub-window with a frame; null on failure.
  VellumMdiSubWindow* AddDocument(VellumReader* window, const std::string& bytes, const QString& name);
  CRF_Document* DocumentOf(VellumMdiSubWindow* window) const;
};

// Answers the next modal box with the button.
void AnswerWindowBox(QMessageBox::StandardButton button, QString* text = nullptr);
