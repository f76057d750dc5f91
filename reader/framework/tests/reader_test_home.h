// Shared by the reader-framework test programs: one offscreen QApplication
// per program, a per-test home (HOME and XDG_* in a temporary folder, put
// back afterwards) and a concrete reader with the window slots every reader
// must give.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include "reader/framework/rf_reader.h"

// Gives a test program its application object and gives each test its own environment. An
// application that already exists is returned as it is; otherwise one is built on the offscreen
// platform and named. A home object redirects its variables when constructed and restores them
// when destroyed, so it has to be alive before the reader under test looks up its folders and
// until that reader is done. The reader class answers its window slots with 0, false or nothing,
// so no real window is needed.
inline QApplication* RF_EnsureTestApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  // Qt picks its platform plugin inside the QApplication constructor, so this has to be set first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps a reference to argc and uses argv later, so both must live as long as the
  // application; hence the statics.
  static int argc = 1;
  static char name[] = "reader_framework_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("MORROW"));
  QCoreApplication::setApplicationName(QStringLiteral("VellumReader"));
  return app;
}

class RF_TestHome {
 public:
  RF_TestHome() {
    for (const char* name : kVariables) {
      // Saved in the order of kVariables, because the destructor pairs values with names by
      // position.
      saved.append(qgetenv(name));
      // XDG_DATA_HOME, for example, gets the folder xdg_data_home below the root.
      const QString folder = Path(QString::fromLatin1(name).toLower());
      QDir().mkpath(folder);
      // The XDG rules want the runtime folder open to its owner alone; the other folders get the
      // same mode.
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      qputenv(name, QFile::encodeName(folder));
    }
  }
  ~RF_TestHome() {
    int i = 0;
    for (const char* name : kVariables) qputenv(name, saved.value(i++));
  }
  RF_TestHome(const RF_TestHome&) = delete;
  RF_TestHome& operator=(const RF_TestHome&) = delete;

  bool IsValid() const { return dir.isValid(); }
  QString Root() const { return dir.path(); }
  QString Path(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }

 private:
  static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                               "XDG_RUNTIME_DIR"};
  // Members are destroyed after the destructor's body, so the variables are put back before this
  // folder is deleted.
  QTemporaryDir dir;
  QList<QByteArray> saved;
};

class RF_TestReader : public CRF_Reader {
 public:
  explicit RF_TestReader(bool restricted = false) : CRF_Reader(restricted) {}
  bool IsToolVisible(const QString&) override { return false; }
  bool SetToolVisible(const QString&, bool) override { return false; }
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
