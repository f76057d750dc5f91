// The trial's dictionaries from the server. The loader thread fetches and
// parses; the parsed set reaches the GUI thread by a queued call, which
// replaces the reader's option lists under the specification's mutex and
// tells the current frame's dictionary panel to load again.
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <memory>
#include <mutex>

#include "app/viewer/vellum_reader.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/serverdata/rf_dict_config.h"

void VellumReader::LoadDictionaries(QThread* thread, const QString& url) { DownloadDictionaries(thread, url); }

bool VellumReader::DownloadDictionaries(QThread* thread, const QString& url) {
  if (url.isEmpty()) return false;
  // A manager of the loader's own thread; without a thread the shared one.
  std::unique_ptr<QNetworkAccessManager> own;
  if (thread) own = std::make_unique<QNetworkAccessManager>();
  bool succeeded = false;
  std::shared_ptr<CRF_DictConfig::DictionaryMap> map =
      CRF_DictConfig::LoadFromURL(this, url, own.get(), thread, &succeeded);
  if (!map) return succeeded;
  auto apply = [this, map]() { ReplaceDictionaries(*map); };
  if (thread)
    QMetaObject::invokeMethod(this, apply, Qt::QueuedConnection);
  else
    apply();
  return true;
}

void VellumReader::ReplaceDictionaries(const std::map<std::u16string, std::vector<std::u16string>>& map) {
  if (!dataSpec) return;
  {
    std::lock_guard<std::recursive_mutex> lock(dataSpec->mutex);
    dataSpec->optionLists.clear();
    for (const auto& [name, values] : map) dataSpec->optionLists[name] = values;
  }
  emit dictionariesReplaced();
}
