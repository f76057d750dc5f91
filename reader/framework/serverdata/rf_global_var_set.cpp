#include "reader/framework/serverdata/rf_global_var_set.h"

#include <QCoreApplication>
#include <QThread>

#include "reader/framework/rf_reader.h"
#include "reader/framework/serverdata/rf_server_data.h"

bool UpdateGlobalVarSet(QThread* thread, QNetworkAccessManager* manager, CRF_Reader* reader, const QString& url) {
  if (!reader) return false;
  RF_GlobalVarSet set;
  if (!RF_FetchGlobalVarSet(url, set, manager, thread)) return false;
  auto hand = [reader, set] {
    reader->SetGlobalData(set.globalData);
    reader->SetSubjectList(set.subjectData);
    reader->SetSASData(set.sasData);
  };
  // The setters run the open document's scripts, which live on the GUI
  // thread. From a worker the call is queued on the thread object (a GUI
  // thread object): it runs before the thread's finished signal is handled,
  // and is dropped with the thread object when the window goes first.
  QCoreApplication* application = QCoreApplication::instance();
  if (!application || QThread::currentThread() == application->thread()) {
    hand();
  } else if (thread && thread->thread() == application->thread()) {
    QMetaObject::invokeMethod(thread, hand, Qt::QueuedConnection);
  } else {
    QMetaObject::invokeMethod(application, hand, Qt::QueuedConnection);
  }
  return true;
}

bool UpdateGlobalVarSet(CRF_Reader* reader, const QString& url) {
  return UpdateGlobalVarSet(nullptr, nullptr, reader, url);
}
