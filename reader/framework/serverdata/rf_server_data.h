// The trial server's study data as the reader refreshes it: the data
// specification, the global, subject and SAS data, and the dictionaries.
// Each request is one GET of a JSON object (at most 16 MiB) within the
// application's network time-out; any failure answers false and hands the
// caller nothing, so the data the reader holds stays as it was.
//
// A thread given: the manager must be one of that thread (the worker's own)
// and the worker watchdog waits, ending early when the thread is asked to
// stop. No thread: the manager (null: the application's API manager) must be
// the calling thread's and a local event loop waits.
#pragma once

#include <QByteArray>
#include <QString>

class QNetworkAccessManager;
class QThread;

// The body of a data-specification reply: status 200 and a body that is one
// JSON object. Logged as "UpdateDataSpec".
bool RF_FetchDataSpec(const QString& url, QByteArray& body, QNetworkAccessManager* manager = nullptr,
                      QThread* thread = nullptr);

// The three texts of a global-data reply whose "status" is "success":
// "global_data", "subject_data" and "sas_data" each written as compact JSON
// text, an empty text for a missing member. Logged as "UpdateGlobalVarSet".
struct RF_GlobalVarSet {
  QString globalData;
  QString subjectData;
  QString sasData;
};
bool RF_FetchGlobalVarSet(const QString& url, RF_GlobalVarSet& out, QNetworkAccessManager* manager = nullptr,
                          QThread* thread = nullptr);

// The "dictionary_list" array of a dictionary reply whose "status" is
// "success", as compact JSON text (UTF-8); false when the member is missing or
// not an array. Logged as "CRF_DictConfig::LoadFromURL". replySucceeded
// (when given) says whether the reply itself was a "success", with or
// without the list.
bool RF_FetchDictionaryList(const QString& url, QByteArray& arrayText, QNetworkAccessManager* manager = nullptr,
                            QThread* thread = nullptr, bool* replySucceeded = nullptr);
