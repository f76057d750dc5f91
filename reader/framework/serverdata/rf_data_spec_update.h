// The reader's data specification refreshed from the server.
#pragma once

#include <QString>

class CRF_Reader;

// GET of the data-specification URL (RF_FetchDataSpec: status 200 and one
// JSON object, within the network time-out, logged "UpdateDataSpec"), then
// CRF_DataSpec::LoadJson of the body into the reader's specification. False,
// with the specification as it was, on any failure. GUI thread only: the
// specification is read there by the open documents.
bool UpdateDataSpec(CRF_Reader* reader, const QString& url);
