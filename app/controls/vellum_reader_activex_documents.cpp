// The reader control's document, view, print and tool slots.
#include <QByteArrayList>
#include <map>
#include <string>
#include <vector>

#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_log.h"

using namespace vrax;

namespace {

// The event signals whose native-host connections Reset drops; the two
// rich-text signals and the property change signals keep theirs.
const QByteArrayList& ResetSignals() {
  static const QByteArrayList names = {"documentReady",        "openOptionsURL",
                                       "certPassVerified",     "warningMessageBox",
                                       "markFieldClicked",     "markFieldDoubleClicked",
                                       "execExternalScript",   "execExternalEvent",
                                       "urlSaveSuccess",       "urlSaveFailed",
                                       "signatureStarted",     "signatureFinished",
                                       "signatureCleared",     "fieldSetFocus",
                                       "fieldKillFocus",       "fieldSelected",
                                       "fieldUnselected",      "fieldClicked",
                                       "fieldChanged",         "javascriptError",
                                       "javascriptLog",        "playSound",
                                       "imageCaptured",        "externalBackClicked",
                                       "externalCustomClicked"};
  return names;
}

}  // namespace

void VellumReaderActiveX::Reset() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "Reset()");
  // Only the connections native hosts made: "disconnect every receiver"
  // would also cut the WebChannel publisher and the browser client's
  // forwarding facade, and the page would never hear these events again.
  for (int i = hostConnections.size() - 1; i >= 0; --i) {
    if (!ResetSignals().contains(hostConnections[i].first.name())) continue;
    QObject::disconnect(hostConnections[i].second);
    hostConnections.removeAt(i);
  }
  // The reasons and the certify number outlive a reset of the control.
  const QStringList reasons = window->signatureReasons;
  const vl_widestring number = window->certifyNumber;
  window->Reset();
  window->signatureReasons = reasons;
  window->certifyNumber = number;
  window->cookie.clear();
  window->saveURLParams.clear();
  window->fileParams.clear();
  window->ReplaceDictionaries({});
}
