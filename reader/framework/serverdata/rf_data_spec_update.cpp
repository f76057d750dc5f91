/*
 * Fetches the data specification and loads its bytes into the reader's existing one; a failed
 * fetch or empty body never reaches LoadJson.
 */
#include "reader/framework/serverdata/rf_data_spec_update.h"

#include <QByteArray>

#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/serverdata/rf_server_data.h"

bool UpdateDataSpec(CRF_Reader* reader, const QString& url) {
  if (!reader || !reader->dataSpec) return false;
  QByteArray body;
  if (!RF_FetchDataSpec(url, body) || body.isEmpty()) return false;
  return reader->dataSpec->LoadJson(body);
}
