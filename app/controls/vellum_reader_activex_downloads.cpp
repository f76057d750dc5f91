// The reader control's addresses whose setters start work at once: root
// certificates, data specification, global data, marks, dictionaries and
// the external script, and the certificate password.
#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_log.h"

using namespace vrax;

QString VellumReaderActiveX::certPass() const { return QString(); }

void VellumReaderActiveX::put_RURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_RURL(%s)", LogUrl(value).constData());
  rUrl = value;
  if (value.isEmpty()) return;
  emit rURLChanged(value);
}

void VellumReaderActiveX::put_DCURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_DCURL(%s)", LogUrl(value).constData());
  dcUrl = value;
  if (value.isEmpty()) return;
  emit dcURLChanged(value);
}

void VellumReaderActiveX::put_GVURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_GVURL(%s)", LogUrl(value).constData());
  gvUrl = value;
  if (value.isEmpty()) return;
  emit gvURLChanged(value);
  window->globalDataURL = value;
}

void VellumReaderActiveX::put_MKURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_MKURL(%s)", LogUrl(value).constData());
  window->ClearMarks();
  window->markURL = W(value);
  emit mkURLChanged(value);
}

void VellumReaderActiveX::put_QRURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_QRURL(%s)", LogUrl(value).constData());
  put_MKURL(value);
  emit qrURLChanged(value);
}

void VellumReaderActiveX::put_DictURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_DictURL(%s)", LogUrl(value).constData());
  dictUrl = value;
  if (value.isEmpty()) return;
  emit dictURLChanged(value);
}

void VellumReaderActiveX::put_EJSURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_EJSURL(%s)", LogUrl(value).constData());
  ejsUrl = value;
  emit ejsURLChanged(value);
  window->externalScript = vl_widestring();
}

// Stores nothing: the password comes from the seal store's cache.
void VellumReaderActiveX::put_CertPass(const QString& value) { emit certPassChanged(value); }
