// Fakes of the reader core's collaborators: the module table (seventeen fake
// modules with the real names, in the real order), the "Link" handler, tool
// and annotation handlers that record their lifetimes, and a concrete
// reader. Everything records into one event log the tests read.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/tests/reader_test_home.h"

// Every fake appends what happens to it here.
QStringList& FakeLog();

// Per-test switches of the fake module table.
struct FakeTableSwitches {
  int nullModule = -1;  // this table index returns null
  // Extra factories the "module_text_select" fake registers.
  QMap<QByteArray, RF_ToolFactory> extraTools;
  QMap<QByteArray, RF_AnnotHandlerFactory> extraAnnots;
};
FakeTableSwitches& FakeTable();

class FakeToolHandler : public IRF_ToolHandler {
 public:
  explicit FakeToolHandler(QByteArray name) : name(std::move(name)) {}
  ~FakeToolHandler() override { FakeLog() << "~tool " + QString::fromLatin1(name); }
  void GetName(vl_bytestring& out) override { out = vl_bytestring::construct(name.constData(), name.size()); }
  QByteArray name;
};

class FakeAnnotHandler : public IRF_AnnotHandler {
 public:
  explicit FakeAnnotHandler(QByteArray type) : type(std::move(type)) {}
  ~FakeAnnotHandler() override { FakeLog() << "~annot " + QString::fromLatin1(type); }
  void GetType(vl_bytestring& out) override { out = vl_bytestring::construct(type.constData(), type.size()); }
  QByteArray type;
};

using TestReader = RF_TestReader;

// Per test: HOME and XDG_* in a temporary folder, the fake log and table
// switches cleared, and the application object released afterwards.
class ReaderTestBase : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  CRF_App* StartApp();
  QString Path(const QString& relative) const { return home.Path(relative); }

  RF_TestHome home;
};
