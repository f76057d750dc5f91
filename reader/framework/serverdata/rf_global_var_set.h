// The trial's global, subject and SAS data refreshed from the server into a
// reader.
#pragma once

#include <QString>

class CRF_Reader;
class QNetworkAccessManager;
class QThread;

// GET of the global-variable URL (RF_FetchGlobalVarSet: "status" "success");
// then "global_data", "subject_data" and "sas_data" go, as JSON texts and in
// that order, to CRF_Reader::SetGlobalData, SetSubjectList and SetSASData,
// and the answer is true. On a worker thread (thread given, with its own
// manager) the wait ends when the thread is asked to stop, and the texts
// reach the reader on the GUI thread by a queued call. Nothing is handed on
// any failure.
bool UpdateGlobalVarSet(QThread* thread, QNetworkAccessManager* manager, CRF_Reader* reader, const QString& url);
// The same on the GUI thread with the application's manager.
bool UpdateGlobalVarSet(CRF_Reader* reader, const QString& url);
