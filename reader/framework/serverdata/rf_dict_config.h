// The trial's dictionaries (named option lists) fetched from the server.
#pragma once

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CRF_Reader;
class QNetworkAccessManager;
class QThread;

class CRF_DictConfig {
 public:
  using DictionaryMap = std::map<std::u16string, std::vector<std::u16string>>;

  // GET of the dictionary URL, logged as "CRF_DictConfig::LoadFromURL": a
  // reply whose "status" is "success" and whose "dictionary_list" is an array
  // gives a new map of its dictionaries (ParseDictionaryJson); anything else
  // gives null. With a thread, the manager is that thread's own and the wait
  // ends when the thread is asked to stop (see RF_FetchDictionaryList).
  // replySucceeded (when given): the reply's "status" was "success".
  static std::unique_ptr<DictionaryMap> LoadFromURL(CRF_Reader* reader, const QString& url,
                                                    QNetworkAccessManager* manager = nullptr,
                                                    QThread* thread = nullptr, bool* replySucceeded = nullptr);
};
