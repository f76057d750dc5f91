/*
 * Turns a dictionary reply into a map the caller owns: the fetch gives the list as compact JSON
 * text, from which ParseDictionaryJson fills a new map.
 */
#include "reader/framework/serverdata/rf_dict_config.h"

#include <QByteArray>

#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/serverdata/rf_server_data.h"

std::unique_ptr<CRF_DictConfig::DictionaryMap> CRF_DictConfig::LoadFromURL(CRF_Reader* /*reader*/,
                                                                           const QString& url,
                                                                           QNetworkAccessManager* manager,
                                                                           QThread* thread,
                                                                           bool* replySucceeded) {
  QByteArray list;
  if (!RF_FetchDictionaryList(url, list, manager, thread, replySucceeded)) return nullptr;
  auto map = std::make_unique<DictionaryMap>();
  // When parsing fails, the map goes with its unique_ptr, so the caller gets a fully parsed map or
  // null.
  if (!ParseDictionaryJson(*map, list.constData(), static_cast<int32_t>(list.size()))) return nullptr;
  return map;
}
